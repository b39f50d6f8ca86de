// HtmlConverter: event attributes and script blocks. The book keeps both;
// the script engine checks their syntax (warning 96 when they do not
// compile), and the functions a script block defines become global script
// functions of the book. A script block reaches the book text cleaned, in
// the book's block form:
//   <SCRIPT TYPE="text/javascript" ENDFILEPOS=+N >cleaned text</SCRIPT>
// where N counts the bytes from the '<' of the tag to the '<' of its end.
#include <cstdio>

#include "html_converter.h"
#include "reporter.h"
#include "script_text.h"
#include "text_codecs.h"

namespace {

constexpr int32_t kWarningNotJavascript = 91;

const char16_t* const kEventAttributes[] = {u"onclick", u"onchange", u"onload", u"onreset",
                                            u"onsubmit"};

const char kScriptTagStart[] = "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+";
const char kScriptTagEnd[] = " >";
const char kScriptEnd[] = "</SCRIPT>";
constexpr uint32_t kScriptTagFixed = 45;  // the tag without its digits
constexpr uint32_t kScriptTagLongest = 51;

uint32_t DecimalDigits(uint32_t value) {
  uint32_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

uint32_t OutputPosition(File* output) {
  const int64_t position = output->GetPosition();
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

}  // namespace

std::string ScriptBlockTag(uint32_t length) {
  const uint32_t digits = DecimalDigits(length + kScriptTagLongest);
  const uint32_t total = length + kScriptTagFixed + digits;
  char number[16];
  std::snprintf(number, sizeof number, "%0*u", static_cast<int>(digits), total);
  return std::string(kScriptTagStart) + number + kScriptTagEnd;
}

bool HtmlConverter::HandleEventAttribute(File* /*output*/, uint32_t attribute) {
  const XmlNode& node = NodeAt(attribute);
  bool event = false;
  for (const char16_t* name : kEventAttributes) event |= node.second_text().EqualsWide(name);
  if (!event) return true;
  // The reader runs the value as the browser would: references decoded.
  String value;
  value.mute = true;
  String raw(node.text);
  raw.SelectAll();
  DecodeHtmlEntities(raw, value);
  int32_t line = node.line;
  if (line == 0 && IsNode(node.parent)) line = NodeAt(node.parent).line;
  CheckScriptText(value, this, documentPath, line - 1, true);
  return true;
}

bool HtmlConverter::HandleScript(File* output, uint32_t element) {
  if (!NodeAt(element).text.EqualsWide(u"script")) return true;
  const int32_t element_line = NodeAt(element).line;
  String type;
  GetAttributeText(element, &type, u"type", false);
  if (!type.EqualsWide(u"text/javascript")) {
    Reporter::ReportWarning(kWarningNotJavascript, this, element_line, IndexFileSlot());
    return false;
  }
  String source;
  GetNodeMarkup(NodeAt(element).text.code_page(), element, source, false);
  source.set_file_slot(IndexFileSlot());
  ScriptBlockScan scan;
  int32_t line = element_line;
  ExtractScriptFunctions(source, &scan, &line, this);
  DeleteChildNodes(element);

  const std::string tag = ScriptBlockTag(scan.text.length());
  bool written = output->Write(static_cast<uint32_t>(tag.size()), tag.data()) == tag.size();
  const uint32_t block_start = OutputPosition(output);
  written = written && output->Write(scan.text.length(), scan.text.data()) == scan.text.length();
  const uint32_t block_end = OutputPosition(output);
  for (uint32_t i = 0; i < scan.functions.Count(); ++i) {
    const ScriptFunction& function = scan.functions[i];
    context->AddGlobalScriptFunction(
        function.name, static_cast<int32_t>(block_start + function.start),
        static_cast<int32_t>(block_start + function.end), static_cast<int32_t>(block_start),
        static_cast<int32_t>(block_end), mainFlow != 0);
  }
  written = written && output->Write(sizeof kScriptEnd - 1, kScriptEnd) == sizeof kScriptEnd - 1;
  if (!written) Reporter::ReportError(23, this);
  CheckScriptText(scan.text, this, documentPath, line - 1, false);
  return false;
}
