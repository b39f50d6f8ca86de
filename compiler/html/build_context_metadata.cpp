// BuildContext: metadata records of the extended header, with their 30 KB
// budget and their report, and the guide text.
#include <cstdio>

#include "build_context.h"
#include "reporter.h"

namespace {

// Metadata other than the cover may take this many bytes in a book: the
// text values' bytes plus four for every numeric record.
constexpr uint64_t kMetadataBudget = 30720;
constexpr uint32_t kTypeDescription = 103;
constexpr uint32_t kTypeReview = 107;
constexpr uint32_t kTypeStartReading = 116;
constexpr uint32_t kLabelWidth = 16;

struct MetadataLabel {
  uint32_t type;
  const char16_t* label;
};

const MetadataLabel kLabels[] = {
    {99, u"dc:Title"},         {100, u"dc:Creator"},     {101, u"dc:Publisher"},
    {102, u"Imprint"},         {103, u"dc:Description"}, {104, u"ISBN"},
    {105, u"dc:Subject"},      {106, u"dc:Date"},        {107, u"Review"},
    {108, u"dc:Contributor"},  {109, u"dc:Rights"},      {110, u"BASICCode"},
    {111, u"dc:Type"},         {112, u"dc:Source"},      {116, u"Start reading"},
    {117, u"Adult only"},      {118, u"Retail price"},   {119, u"Retail currency"},
    {200, u"Short dic label"},
};

// The label of the type padded to 16 characters; empty for an unlisted type.
String LabelOf(uint32_t type) {
  String label(u"");
  for (const MetadataLabel& entry : kLabels) {
    if (entry.type != type) continue;
    label.AppendWide(entry.label);
    while (label.CharCount() < kLabelWidth) label.AppendChar(' ');
  }
  return label;
}

// Cuts the text to at most `length` bytes without splitting a character.
void CutToLength(String& text, uint32_t length) {
  const uint8_t* bytes = text.data();
  if (text.code_page() == kCodePageUtf8) {
    while (length > 0 && length < text.length() && (bytes[length] & 0xC0) == 0x80) --length;
  } else if (text.IsUtf16()) {
    length &= ~1u;
  }
  text.SetSelection(0, length);
  text.CropToSelection();
}

}  // namespace

// Characters the book's code page lacks became '?'; the text is named.
constexpr int32_t kWarningCharactersLost = 124;

int32_t OutputCodePage(int32_t code_page) {
  return code_page == kCodePageWindows1252 ? kCodePageWindows1252 : kCodePageUtf8;
}

String CopyInCodePage(const String& text, int32_t code_page) {
  String copy(text.data(), text.length(), text.code_page());
  copy.mute = true;
  if (copy.kind() != kEncodingNone && copy.code_page() != code_page) {
    copy.ConvertToCodePage(code_page);
  }
  copy.SelectAll();
  return copy;
}

bool ConvertForBook(String& text, int32_t code_page, Reportable* owner) {
  if (text.code_page() == code_page || text.kind() == kEncodingNone) return true;
  // The text as it was, for the message: what is lost cannot be shown from
  // the converted text.
  String original(text.data(), text.length(), text.code_page());
  original.mute = true;
  const bool muted = text.mute;
  text.mute = true;
  const bool converted = text.ConvertToCodePage(code_page);
  text.mute = muted;
  if (converted && text.last_warning == 3) {
    text.last_warning = 0;
    original.SelectAll();
    if (original.ConvertToUtf16()) {
      constexpr uint32_t kShownUnits = 60;
      const uint32_t units = original.length() / 2;
      const auto* wide = reinterpret_cast<const char16_t*>(original.data());
      uint32_t shown = units < kShownUnits ? units : kShownUnits;
      // A surrogate pair is never cut in two.
      if (shown < units && shown > 0 && wide[shown - 1] >= 0xD800 && wide[shown - 1] < 0xDC00)
        --shown;
      Reporter::ReportWarning(kWarningCharactersLost, owner,
                              Reporter::RegisterWideText(wide, shown, kSlotKindText));
    } else {
      Reporter::ReportWarning(kWarningCharactersLost, owner);
    }
  }
  return converted;
}

void BuildContext::CollectMetadataRecords(const String& value, int32_t code_page, uint32_t type) {
  String record(value.data(), value.length(), value.code_page());
  if (record.code_page() != code_page) ConvertForBook(record, code_page, this);
  if (textMetadataValues.Append(record) < 0 || textMetadataTypes.Append(type) < 0) {
    Reporter::ReportError(14, this);
    return;
  }
  if (ApplyMetadataBudget()) ReportMetadataRecord(record, type);
}

void BuildContext::ReadStartReadingPosition(uint32_t position) {
  if (numericMetadataValues.Append(position) < 0 ||
      numericMetadataTypes.Append(kTypeStartReading) < 0) {
    Reporter::ReportError(14, this);
    return;
  }
  if (ApplyMetadataBudget()) ReportNumericMetadata(position, kTypeStartReading);
}

bool BuildContext::ApplyMetadataBudget() {
  auto total = [this] {
    uint64_t sum = uint64_t{4} * numericMetadataValues.Count();
    for (uint32_t i = 0; i < textMetadataValues.Count(); ++i) sum += textMetadataValues[i].length();
    return sum;
  };
  uint64_t sum = total();
  for (uint32_t type : {kTypeReview, kTypeDescription}) {
    if (sum <= kMetadataBudget) return true;
    // The last record of the type is the one shortened.
    for (uint32_t i = textMetadataTypes.Count(); i-- > 0;) {
      if (textMetadataTypes[i] != type) continue;
      String& text = textMetadataValues[i];
      const uint64_t excess = sum - kMetadataBudget;
      CutToLength(text, excess < text.length() ? text.length() - static_cast<uint32_t>(excess) : 0);
      Reporter::ReportWarning(85, this);
      sum = total();
      break;
    }
  }
  if (sum <= kMetadataBudget) return true;
  Reporter::ReportError(232, this);
  return false;
}

void BuildContext::ReportMetadataRecord(const String& value, uint32_t type) {
  String message = LabelOf(type);
  message.AppendWide(u"\"");
  message.Append(value);
  message.AppendWide(u"\"");
  Reporter::ReportInfo(38, this, Reporter::RegisterText(message, kSlotKindText));
}

void BuildContext::ReportNumericMetadata(uint32_t value, uint32_t type) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", value);
  String text;
  text.InitFromMultiByte(hex, kCodePageWindows1252);
  ReportMetadataRecord(text, type);
}

void BuildContext::ReadGuideReferences(const String& title, const String& type, const String& href,
                                       const String& onclick, int32_t code_page) {
  if (guideText.length() == 0 && guideText.code_page() == kCodePageNone) {
    guideText.SetCodePage(code_page);
  }
  if (title.length() == 0) {
    Reporter::ReportWarning(82, this);
    return;
  }
  // Characters the book's code page lacks are named with the title alone;
  // the element built around it then converts silently.
  String shown(title.data(), title.length(), title.code_page());
  ConvertForBook(shown, code_page, this);
  String element(u"<reference");
  auto attribute = [&element](const char16_t* name, const String& value) {
    element.AppendWide(u" ");
    element.AppendWide(name);
    element.AppendWide(u"=\"");
    element.Append(value);
    element.AppendWide(u"\"");
  };
  attribute(u"title", title);
  attribute(u"type", type);
  if (href.length() != 0) attribute(u"href", href);
  if (onclick.length() != 0) attribute(u"onclick", onclick);
  element.AppendWide(u" />");
  element.mute = true;
  element.ConvertToCodePage(code_page);
  element.mute = false;
  guideText.Append(element);
}
