// HtmlConverter: sections, framesets, page breaks and slave frames, recorded
// in the build context's section layouts and break positions.
//
// tvx:section and tvx:frameset stay in the text and open a section layout
// (a break at each end of a section that may not be crossed); tvx:pagebreak
// stays without its "crossable" attribute, which becomes a break position.
// A tvx:slave-frame leaves nothing in the main text: the document its src
// names (converted once, however many frames show it) or its own content is
// converted into the slave-frame file, and the frame takes its place in the
// section's frame layout. While the converter writes slave-frame text its
// main-flow byte is 0, so the places it records lie in that text.
#include "html_converter.h"
#include "reporter.h"

namespace {

constexpr int32_t kErrorContentNotFound = 175;
constexpr int32_t kErrorEmptyTag = 202;
constexpr int32_t kErrorFramesetInFrame = 223;
constexpr int32_t kWarningNoBreadth = 87;
constexpr int32_t kWarningNoDisplay = 88;
constexpr int32_t kWarningBadScrolling = 89;
constexpr int32_t kWarningBadUserSelection = 90;
constexpr int32_t kWarningBadDevice = 95;
constexpr int32_t kInfoParsingFile = 4;

const char kBodyEnd[] = "</body>";
constexpr uint32_t kBodyEndLength = 7;

uint32_t OutputPosition(File* output) {
  const int64_t position = output->GetPosition();
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

bool IsSectionElement(const String& name) {
  return name.EqualsWide(u"tvx:section") || name.EqualsWide(u"tvx:frameset");
}

// The text in the code page (ASCII mark-up built in UTF-16).
String InCodePage(String text, int32_t code_page) {
  text.mute = true;
  if (code_page != kCodePageNone && code_page != kCodePageUtf16) text.ConvertToCodePage(code_page);
  text.mute = false;
  return text;
}

bool WriteText(File* output, const String& text) {
  return output->Write(text.length(), text.data()) == text.length();
}

// The value of the first name the text equals (ignoring case); false when
// there is none.
template <size_t N>
bool LookUp(const NamedValue (&table)[N], const String& text, uint32_t* value) {
  for (const NamedValue& entry : table) {
    if (text.EqualsWide(entry.name)) {
      *value = entry.value;
      return true;
    }
  }
  return false;
}

const NamedValue kDisplays[] = {{u"top", 0}, {u"left", 1}, {u"right", 2}, {u"bottom", 3}};
const NamedValue kDevices[] = {{u"all", 6}, {u"pc", 0}, {u"", 0}, {u"pda", 2}, {u"ua", 20}};
const NamedValue kScrollings[] = {{u"", 0}, {u"no", 0}, {u"yes", 1}, {u"auto", 1}};
const NamedValue kUserSelections[] = {{u"", 0}, {u"no", 0}, {u"yes", 1}};
const NamedValue kBreadthUnits[] = {{u"px", kBreadthPixels},
                                    {u"pt", kBreadthPixels},
                                    {u"%", kBreadthPercent},
                                    {u"em", kBreadthEm},
                                    {u"*", kBreadthShare}};

// ORDER BODY MARGINS: the margin attributes of an inline frame's body tag,
// with their place in SlaveFrame::margins.
const NamedValue kBodyMargins[] = {
    {u"topmargin", 0}, {u"leftmargin", 1}, {u"rightmargin", 3}, {u"bottommargin", 2}};

}  // namespace

// ---- Sections and page breaks ----

bool HtmlConverter::HandleSectionStart(File* output, uint32_t element) {
  const XmlNode& node = NodeAt(element);
  if (!IsSectionElement(node.text)) return true;
  if (mainFlow == 0) {
    if (node.text.EqualsWide(u"tvx:frameset")) Reporter::ReportError(kErrorFramesetInFrame, this);
    return true;
  }
  if (node.self_closed != 0) {
    Reporter::ReportError(kErrorEmptyTag, this, node.line, IndexFileSlot());
    return false;
  }
  String crossable, additive;
  GetAttributeText(element, &crossable, u"crossable", false);
  GetAttributeText(element, &additive, u"additive", false);
  context->BeginSection(OutputPosition(output), !crossable.EqualsWide(u"no"),
                        !additive.EqualsWide(u"no"));
  return true;
}

void HtmlConverter::HandleSectionEnd(XmlWriteContext& writer, uint32_t node) {
  // A self-closed one opened no section (error 202).
  if (!IsSectionElement(NodeAt(node).text) || NodeAt(node).self_closed != 0) return;
  if (mainFlow == 0) return;
  context->EndSection(OutputPosition(writer.output));
  writer.last_char = ' ';
}

bool HtmlConverter::FilterPageBreakAttribute(File* /*output*/, uint32_t attribute) {
  const XmlNode& node = NodeAt(attribute);
  if (!node.second_text().EqualsWide(u"crossable")) return true;
  return !(IsNode(node.parent) && NodeAt(node.parent).text.EqualsWide(u"tvx:pagebreak"));
}

void HtmlConverter::HandlePageBreakEnd(XmlWriteContext& writer, uint32_t element) {
  if (!NodeAt(element).text.EqualsWide(u"tvx:pagebreak")) return;
  String crossable;
  GetAttributeText(element, &crossable, u"crossable", false);
  // A break in slave-frame text would land on a main-text position.
  if (crossable.EqualsWide(u"no") && mainFlow != 0) {
    context->AddBreakPosition(OutputPosition(writer.output) - 1, kBreakPage);
  }
  writer.last_char = ' ';
}

// ---- Slave frames ----

bool HtmlConverter::HandleSlaveFrame(File* output, uint32_t element) {
  if (!NodeAt(element).text.EqualsWide(u"tvx:slave-frame")) return true;
  if (mainFlow == 0) return false;
  const int32_t line = NodeAt(element).line;
  SlaveFrame frame;
  frame.position = OutputPosition(output);
  frame.resolvedValue = NodeAt(element).text.code_page();
  frame.mainFlow = mainFlow;
  frame.targetFile = documentPath;
  frame.targetFile.mute = true;
  frame.targetFile.RemoveUrlFragment();
  frame.targetFile.SelectAll();
  String display, breadth, device, scrolling, selection, source;
  GetAttributeText(element, &frame.name, u"name", false);
  GetAttributeText(element, &display, u"display", false);
  GetAttributeText(element, &breadth, u"breadth", false);
  GetAttributeText(element, &device, u"device", false);
  GetAttributeText(element, &scrolling, u"scrolling", false);
  GetAttributeText(element, &selection, u"user-selection", false);
  for (const NamedValue& margin : kBodyMargins) {
    GetAttributeText(element, &frame.margins[margin.value], margin.name, false);
  }
  ParseFrameDisplay(&frame, display, line);
  ParseFrameDevice(&frame, device, line);
  ParseFrameScrolling(&frame, scrolling, line);
  ParseFrameBreadth(&frame, breadth, line);
  ParseFrameUserSelection(&frame, selection, line);

  GetAttributeText(element, &source, u"src", false);
  source.mute = true;
  source.RemoveUrlFragment();
  source.SelectAll();
  if (source.length() != 0) {
    source.ConvertToUtf16();
    source.SelectAll();
    frame.sourcePath = ResolveAgainstDocument(source);
    frame.hasSource = 1;
  } else {
    frame.parser = this;
    frame.element = element;
  }
  if (!ConvertSlaveFrame(frame)) {
    Reporter::ReportError(kErrorContentNotFound, this,
                          Reporter::RegisterText(frame.sourcePath, kSlotKindFileName));
  }
  return false;
}

bool HtmlConverter::ConvertSlaveFrame(const SlaveFrame& frame) {
  bool is_new = false;
  DocumentRecord* record = context->FindOrAddDocument(frame.sourcePath, &is_new);
  if (record == nullptr) return false;
  if (!is_new) {
    // Converted for an earlier frame: this one shows the same text.
    context->AddSlaveFrameToLayout(record->index, frame);
    return true;
  }
  File* slave = &context->slaveFile;
  record->start = OutputPosition(slave);
  bool converted = false;
  if (frame.hasSource != 0) {
    HtmlConverter nested(context);
    nested.mainFlow = 0;
    String name(frame.sourcePath);
    name.mute = true;
    name.SelectByLastSeparator(u'/', u'\\', true, true);
    name.CropToSelection();
    Reporter::ReportInfo(kInfoParsingFile, &nested,
                         Reporter::RegisterText(name, kSlotKindFileName));
    // Links to the frame's document land on its start.
    FileposRef* start = context->linkTargets.AppendNew();
    if (start != nullptr) {
      start->targetFile = frame.sourcePath;
      start->targetAnchor.InitFromWide(u"");
      start->position = record->start;
      start->mainFlow = 0;
    }
    StringScanner text;
    int32_t code_page = kCodePageNone;
    if (nested.LoadSourceText(frame.sourcePath, &text, &code_page, -1)) {
      converted = nested.ParseSource(slave, text, code_page, true);
    }
    // What the frame's document did wrong fails this document.
    if (nested.last_error != 0) last_error = nested.last_error;
  } else {
    const uint8_t main_flow = mainFlow;
    mainFlow = 0;
    // Only what goes wrong while the content is written counts against it,
    // not what the document reported before.
    const int32_t earlier_error = frame.parser->last_error;
    frame.parser->last_error = 0;
    converted = WriteText(slave, MakeBodyOpenTag(frame)) &&
                WriteNodeContent(frame.element, *frame.parser, slave);
    if (frame.parser->last_error == 0) frame.parser->last_error = earlier_error;
    mainFlow = main_flow;
    SkipChildContent(frame.element, *frame.parser);
    converted = WriteText(slave, MakeBodyCloseTag(frame)) && converted;
  }
  if (frame.hasSource != 0 && slave->Write(kBodyEndLength, kBodyEnd) != kBodyEndLength) {
    converted = false;
  }
  record->end = OutputPosition(slave);
  context->AddSlaveFrameToLayout(record->index, frame);
  return converted;
}

String MakeBodyOpenTag(const SlaveFrame& frame) {
  String tag(u"<body ");
  for (const NamedValue& margin : kBodyMargins) {
    const String& value = frame.margins[margin.value];
    if (value.length() == 0) continue;
    tag.AppendWide(margin.name);
    tag.AppendWide(u"=\"");
    tag.Append(value);
    tag.AppendWide(u"\" ");
  }
  tag.AppendWide(u">");
  return InCodePage(std::move(tag), frame.resolvedValue);
}

String MakeBodyCloseTag(const SlaveFrame& frame) {
  return InCodePage(String(u"</body>"), frame.resolvedValue);
}

void HtmlConverter::SkipChildContent(uint32_t node, XmlParser& parser) {
  for (uint32_t i = 0; i < parser.NodeAt(node).ChildCount(); ++i) {
    const uint32_t child = parser.NodeAt(node).Child(i);
    if (parser.IsNode(child) && parser.NodeAt(child).kind != kXmlAttribute) {
      parser.NodeAt(child).output_mark = kXmlOutputSkipAll;
    }
  }
}

bool HtmlConverter::ParseFrameDisplay(SlaveFrame* frame, const String& value, int32_t line) {
  if (LookUp(kDisplays, value, &frame->display)) return true;
  Reporter::ReportWarning(kWarningNoDisplay, this, line, IndexFileSlot());
  return false;
}

bool HtmlConverter::ParseFrameDevice(SlaveFrame* frame, const String& value, int32_t line) {
  if (LookUp(kDevices, value, &frame->device)) return true;
  Reporter::ReportWarning(kWarningBadDevice, this, line, IndexFileSlot());
  return false;
}

bool HtmlConverter::ParseFrameScrolling(SlaveFrame* frame, const String& value, int32_t line) {
  return ParseFrameSwitch(kScrollings, value, &frame->scrolling, kWarningBadScrolling, line);
}

bool HtmlConverter::ParseFrameUserSelection(SlaveFrame* frame, const String& value, int32_t line) {
  return ParseFrameSwitch(kUserSelections, value, &frame->userSelection, kWarningBadUserSelection,
                          line);
}

template <size_t N>
bool HtmlConverter::ParseFrameSwitch(const NamedValue (&table)[N], const String& value,
                                     uint8_t* field, int32_t warning, int32_t line) {
  uint32_t on = 0;
  const bool known = LookUp(table, value, &on);
  *field = static_cast<uint8_t>(on);
  if (!known) Reporter::ReportWarning(warning, this, line, IndexFileSlot());
  return known;
}

bool HtmlConverter::ParseFrameBreadth(SlaveFrame* frame, const String& value, int32_t line) {
  if (value.EqualsWide(u"auto")) {
    frame->autoBreadth = 1;
    frame->breadth = 0;
    frame->breadthUnit = kBreadthPixels;
    return true;
  }
  String wide(value);
  wide.mute = true;
  wide.ConvertToUtf16();
  const char16_t* units = reinterpret_cast<const char16_t*>(wide.data());
  const uint32_t n = wide.length() / 2;
  uint32_t i = 0;
  uint64_t number = 0;
  for (; i < n && units[i] >= u'0' && units[i] <= u'9'; ++i) {
    number = number * 10 + static_cast<uint32_t>(units[i] - u'0');
    if (number > UINT32_MAX) number = UINT32_MAX;
  }
  frame->breadth = static_cast<uint32_t>(number);
  String unit;
  unit.InitFromWide(u"");
  if (i < n) unit.AppendRaw(kCodePageUtf16, units + i, (n - i) * 2);
  if (!LookUp(kBreadthUnits, unit, &frame->breadthUnit)) frame->breadthUnit = kBreadthPercent;
  if (frame->breadth != 0) return true;
  if (frame->display == 1 || frame->display == 2) {
    // A side frame needs a breadth.
    Reporter::ReportWarning(kWarningNoBreadth, this, line, IndexFileSlot());
    return false;
  }
  frame->autoBreadth = 1;
  frame->breadthUnit = kBreadthPixels;
  return true;
}
