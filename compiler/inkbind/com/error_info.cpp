/*
 * Holds one error record per thread and turns it into a line of text. SetErrorInfo fills it, and
 * reading it through GetErrorInfo or FormatComError empties it, so a second read finds nothing.
 */
#include "com/error_info.h"

#include "xml_make_text.h"

namespace {

struct ErrorRecord {
  bool set = false;
  std::u16string source;
  std::u16string description;
};

thread_local ErrorRecord t_record;

}  // namespace

void SetErrorInfo(const char16_t* source, const char16_t* description) {
  if (source == nullptr && description == nullptr) {
    ClearErrorInfo();
    return;
  }
  t_record.set = true;
  t_record.source = source != nullptr ? source : u"";
  t_record.description = description != nullptr ? description : u"";
}

void ClearErrorInfo() { t_record = ErrorRecord(); }

bool GetErrorInfo(std::u16string* source, std::u16string* description) {
  if (!t_record.set) return false;
  *source = std::move(t_record.source);
  *description = std::move(t_record.description);
  ClearErrorInfo();
  return true;
}

bool FormatComError(String& text, HRESULT hr) {
  std::u16string source, description;
  if (!GetErrorInfo(&source, &description)) return false;
  std::u16string line = u"Error code: %1, Description: %2, Source: %3";
  ReplaceAllUnits(line, u"%1", UpperHexUnits(static_cast<uint32_t>(hr)));
  ReplaceAllUnits(line, u"%3", source);
  // The description goes in last, so a "%3" inside it is printed as it stands and not replaced by
  // the source.
  ReplaceAllUnits(line, u"%2", description);
  String formatted(line.c_str());
  // The record is already gone here, yet text keeps its old value.
  if (formatted.last_error != 0) return false;
  text = std::move(formatted);
  return true;
}
