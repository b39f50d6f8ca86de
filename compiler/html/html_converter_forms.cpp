// HtmlConverter: forms and their controls, kept in the book text as written
// and recorded in the build context, which enters them into the book's
// global names when the form closes.
#include "html_converter.h"
#include "reporter.h"
#include "text_codecs.h"

namespace {

constexpr int32_t kWarningNotDecoded = 93;
constexpr int32_t kWarningMultipleSelection = 94;
constexpr int32_t kWarningFormWithoutName = 102;
constexpr int32_t kWarningControlWithoutName = 103;

// Pairs a word of the type attribute with the control kind it stands for; InputKind is the one
// reader of the table built from it.
struct InputType {
  const char16_t* type;
  FormControlKind kind;
};

// ORDER INPUT TYPES: the input types with a kind of their own; any other type
// is a text field.
const InputType kInputTypes[] = {
    {u"checkbox", kControlCheckbox}, {u"file", kControlFile},   {u"button", kControlButtonInput},
    {u"hidden", kControlHidden},     {u"reset", kControlReset}, {u"submit", kControlSubmit},
    {u"image", kControlImage},       {u"radio", kControlRadio},
};

// Searches the table in order and falls through to the text kind. An input without a type
// attribute, or with one that is not listed, ends there too: "radio" gives kControlRadio, "email"
// gives kControlText.
uint32_t InputKind(const String& type) {
  for (const InputType& known : kInputTypes) {
    if (type.EqualsWide(known.type)) return known.kind;
  }
  return kControlText;
}

// The position comes back signed. A negative one would turn into a huge offset in the cast (-1
// into 4294967295), so it is recorded as 0.
uint32_t OutputPosition(File* output) {
  const int64_t position = output->GetPosition();
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

}  // namespace

// Tests presence, whatever the value, so "checked" written without a value counts.
bool HtmlConverter::HasAttribute(uint32_t element, const char16_t* name) {
  const uint32_t attribute = FindAttributeOfNode(String(name), *this, NodeAt(element));
  return IsNode(attribute) && NodeAt(attribute).kind == kXmlAttribute;
}

// Returns true on each path, so the form's tag stays in the book text; the work here is the record
// given to the context and, if need be, a changed name.
bool HtmlConverter::HandleFormStart(File* output, uint32_t element) {
  if (!NodeAt(element).text.EqualsWide(u"form")) return true;
  FormRef form;
  GetAttributeText(element, &form.name, u"name", false);
  if (form.name.length() == 0) {
    Reporter::ReportWarning(kWarningFormWithoutName, this);
    // A form without a name is still opened: it goes on with an empty name in the code page of its
    // tag.
    form.name = String();
    form.name.SetCodePage(NodeAt(element).text.code_page());
  }
  GetAttributeText(element, &form.action, u"action", false);
  GetAttributeText(element, &form.method, u"method", false);
  GetAttributeText(element, &form.enctype, u"enctype", false);
  GetAttributeText(element, &form.onsubmit, u"onsubmit", false);
  form.autoSubmit = HasYesAttribute(element, u"tvx:auto-submit") ? 1 : 0;
  form.persistent = HasYesAttribute(element, u"tvx:persistent") ? 1 : 0;
  form.position = OutputPosition(output);
  form.mainFlow = mainFlow;
  // OpenForm may put another name into the record it is given, so the name is copied first;
  // without the copy the comparison below would have nothing to compare with.
  const String before(form.name);
  context->OpenForm(form);
  // The book text carries the name the global names use.
  if (form.name.Compare(before, false, true) != 0) {
    SetAttribute(false, String(u"name"), element, form.name);
  }
  return true;
}

// Returns true for every element, so controls stay in the text whether or not they are recorded.
// One without a name gets a warning and no record.
bool HtmlConverter::HandleFormControl(File* output, uint32_t element) {
  const XmlNode& node = NodeAt(element);
  const bool input = node.text.EqualsWide(u"input");
  const bool select = node.text.EqualsWide(u"select");
  if (!input && !select && !node.text.EqualsWide(u"textarea") && !node.text.EqualsWide(u"button")) {
    return true;
  }
  const int32_t line = node.line;
  FormControlRef control;
  GetAttributeText(element, &control.name, u"name", false);
  if (control.name.length() == 0) {
    Reporter::ReportWarning(kWarningControlWithoutName, this);
    return true;
  }
  String value;
  if (input) {
    String type;
    GetAttributeText(element, &type, u"type", false);
    control.kind = InputKind(type);
    GetAttributeText(element, &value, u"value", false);
    control.checked = HasAttribute(element, u"checked") ? 1 : 0;
  } else if (select) {
    control.kind = kControlSelect;
    if (HasAttribute(element, u"multiple")) {
      Reporter::ReportWarning(kWarningMultipleSelection, this, line, IndexFileSlot());
    }
    ReadSelectedOption(element, &control, &value);
  } else {
    control.kind = NodeAt(element).text.EqualsWide(u"textarea") ? kControlTextarea : kControlButton;
    GetAttributeText(element, &value, u"value", false);
  }
  // The raw value is decoded into the record's own string. An inexact result is reported here,
  // with the control's line, unless the value was empty. The record's string is unmuted again
  // before it is handed over.
  value.mute = true;
  control.value.mute = true;
  value.SelectAll();
  const bool exact = DecodeHtmlEntities(value, control.value);
  control.value.mute = false;
  if (!exact && value.length() != 0) {
    Reporter::ReportWarning(kWarningNotDecoded, this, line, IndexFileSlot());
  }
  control.position = OutputPosition(output);
  control.mainFlow = mainFlow;
  context->AddFormControl(std::move(control));
  return true;
}

// The first option counts as chosen until one marked "selected" is met. With options a, b
// (selected) and c, the first pass stores index 0 and the value of a, the second replaces them
// with 1 and the value of b, and c is skipped. A select without options leaves both outputs as
// they came in.
void HtmlConverter::ReadSelectedOption(uint32_t select, FormControlRef* control, String* value) {
  // The options in document order, nested groups included.
  std::vector<uint32_t> options;
  // An explicit stack stands in for recursion. Children are pushed last to first, so they are
  // popped in document order, which the option index depends on.
  std::vector<uint32_t> stack{select};
  while (!stack.empty()) {
    const uint32_t node = stack.back();
    stack.pop_back();
    if (node != select && NodeAt(node).text.EqualsWide(u"option")) options.push_back(node);
    for (uint32_t i = NodeAt(node).ChildCount(); i-- > 0;) {
      const uint32_t child = NodeAt(node).Child(i);
      if (IsNode(child) && NodeAt(child).kind == kXmlElement) stack.push_back(child);
    }
  }
  bool selected_seen = false;
  for (uint32_t i = 0; i < options.size(); ++i) {
    const uint32_t option = options[i];
    const bool selected = HasAttribute(option, u"selected");
    if (!selected && i != 0) continue;
    if (selected && selected_seen) {
      Reporter::ReportWarning(kWarningMultipleSelection, this, NodeAt(option).line,
                              IndexFileSlot());
    }
    control->selectedIndex = static_cast<int32_t>(i);
    if (!selected_seen) {
      // Presence decides, not length: an option written with an empty value has that as its value
      // and must not fall back to its label. Without the attribute the trimmed text of the option
      // is taken.
      if (HasAttribute(option, u"value")) {
        GetAttributeText(option, value, u"value", false);
      } else {
        GetInnerText(*value, option, -1, false);
        value->SetCursor(-1, 1);
        value->SelectAll();
        value->TrimSelection();
        value->CropToSelection();
      }
    }
    selected_seen |= selected;
  }
}

// End tags of other elements pass through here without effect; the form's own records where the
// form ends in the output.
void HtmlConverter::HandleFormEnd(File* output, uint32_t node) {
  if (NodeAt(node).text.EqualsWide(u"form")) context->CloseForm(OutputPosition(output));
}
