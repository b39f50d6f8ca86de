/*
 * Puts the text of a book into the build's output files: a head with the guide, the documents of
 * the package, and pages made up for single pictures. ConvertPackageDocument loads a document and
 * then copies it, converts it as mark-up or hands it to ConvertAspDocument, depending on the kind
 * found while loading. ASP pages go to the slave file, the rest to the text file. Positions taken
 * before and after a conversion become the ranges in document records and index entries, so
 * nothing else may be written in between. Author names are split and recorded separately.
 */
#include "book_text.h"

#include <cstring>

#include "html_converter.h"
#include "reporter.h"
#include "script_text.h"
#include "stack.h"
#include "string_scanner.h"
#include "text_codecs.h"

namespace {

// Both ends belong to the range of converter errors that do not make a document count as failed.
constexpr int32_t kFirstXmlParseError = 18;
constexpr int32_t kLastXmlParseError = 31;

// The bytes go out as they are, without regard to the book's encoding, so the text must be plain
// ASCII.
bool WriteAscii(File* file, const char* text, Reportable* owner) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (file->Write(length, text) == length) return true;
  Reporter::ReportError(23, owner);
  return false;
}

// A String of ASCII text in the encoding of `like`.
String AsciiLike(const char16_t* text, const String& like) {
  String out(text);
  // Text of no particular encoding gives nothing to adopt, and the result then stays UTF-16.
  if (like.kind() != kEncodingNone) out.AdoptEncodingOf(like);
  return out;
}

}  // namespace

void CollectAuthorRecords(BuildContext& context, const String& authors, int32_t code_page) {
  constexpr uint32_t kTypeAuthor = 100;
  if (authors.length() == 0) return;
  String separator(u";");
  // The separator takes the encoding of the list so that the two can be compared when splitting.
  separator.AdoptEncodingOf(authors);
  String list(authors);
  list.SelectAll();
  Stack<String> names;
  names.mute = true;
  list.Split(separator, &names);
  // Count() is one more than the number of names on the stack, hence the i + 1.
  for (uint32_t i = 0; i + 1 < names.Count(); ++i) {
    String name(names.GetOrDefault(i));
    name.mute = true;
    name.SetCursor(-1, 1);
    name.TrimSelection();
    name.CropToSelection();
    // Names that are empty after trimming are skipped, so "A; ;B" records two authors.
    if (name.length() != 0) context.CollectMetadataRecords(name, code_page, kTypeAuthor);
  }
}

bool WriteBookHead(File* text_file, BuildContext& context) {
  if (!WriteAscii(text_file, "<html><head><guide>", &context)) return false;
  // Without a guide text the guide element is still written, only empty.
  if (context.guideText.length() != 0) {
    HtmlConverter converter(&context);
    // The whole guide text, whatever its selection.
    StringScanner guide(String(context.guideText.data(), context.guideText.length(),
                               context.guideText.code_page()));
    guide.SetCursor(-1, 1);
    converter.Parse(guide);
    WriteNodeContent(0, converter, text_file);
  }
  return WriteAscii(text_file, "</guide></head>", &context);
}

bool StartBookWithFirstDocument(BuildContext& context, const String& path, int32_t code_page) {
  // Loading comes first, so a document that cannot be read leaves neither a record nor a book head
  // behind. The text is declared outside the block because it outlives the converter that loads
  // it.
  StringScanner text;
  {
    HtmlConverter reader(&context);
    if (!reader.LoadSourceText(path, &text, nullptr, code_page)) return false;
  }
  if (context.AppendDocumentRecord() == nullptr) return false;
  if (!WriteBookHead(&context.textFile, context)) return false;
  return ExtractHtmlBody(&context.textFile, text);
}

String ImagePageText(const String& picture) {
  String encoded;
  encoded.mute = true;
  // The picture's name ends up inside a quoted src attribute, so it is URL-encoded first. The
  // surrounding pieces take the encoding of `picture` to match it.
  ConvertUrlEncoding(picture, encoded, true);
  String page = AsciiLike(u"<html><body><p align=\"center\"><img src=\"", picture);
  page.Append(encoded);
  page.Append(AsciiLike(u"\"></p></body></html>", picture));
  page.SelectAll();
  return page;
}

bool WriteImagePage(const String& picture, BuildContext& context, int32_t code_page) {
  String page = ImagePageText(picture);
  // Windows-1252 has its own conversion, which has no failure path here. Another code page is
  // converted only if the page is not in it yet, and a failure stops before the document is begun.
  if (code_page == kCodePageWindows1252) {
    ToWindows1252WithCharRefs(page);
  } else if (code_page != kCodePageNone && page.code_page() != code_page &&
             !page.ConvertToCodePage(code_page)) {
    Reporter::ReportError(189, &context);
    return false;
  }

  context.BeginDocument(picture);
  HtmlConverter converter(&context);
  converter.documentPath.Assign(picture);
  converter.documentPath.SelectAll();
  StringScanner text(page);
  const bool converted =
      converter.ParseSource(&context.textFile, text, kCodePageWindows1252, false);
  // The page break follows even after a failed conversion; the return value speaks of the
  // conversion alone.
  WriteAscii(&context.textFile, "<tvx:pagebreak/>", &context);
  return converted;
}

bool ConvertAspDocument(const String& path, BuildContext& context, const String& text,
                        int32_t* number) {
  bool is_new = false;
  DocumentRecord* record = context.FindOrAddDocument(path, &is_new);
  if (record == nullptr) return false;
  // A page met before already has its record, so it is not converted a second time and counts as
  // success.
  if (!is_new) return true;
  *number = record->index;
  String relative(path);
  relative.mute = true;
  if (context.packageFolder.length() != 0) {
    if (context.packageFolder.code_page() != kCodePageNone) {
      relative.ConvertToCodePage(context.packageFolder.code_page());
    }
    // True means that no relative path could be made; the message then shows the full path. The
    // relative form serves the message only, while the record is found by `path`.
    if (relative.MakeRelativePath(context.packageFolder, context.packageFolderIsFile != 0)) {
      relative = path;
    }
  }
  Reporter::ReportInfo(4, &context, Reporter::RegisterText(relative, kSlotKindFileName));
  // Start and end are taken directly around the conversion, so the record covers exactly this
  // page's bytes in the slave file.
  record->start = static_cast<uint32_t>(context.slaveFile.GetPosition());
  ConvertAspPage(text, &context.slaveFile, context.aspAsBinary != 0, &context);
  if (context.last_error != 0) return false;
  record->end = static_cast<uint32_t>(context.slaveFile.GetPosition());
  return true;
}

bool ConvertPackageDocument(BuildContext& context, const String& path, int32_t code_page,
                            bool write_body_start, bool page_break) {
  HtmlConverter converter(&context);
  StringScanner text;
  const uint32_t start = context.TextPosition();
  int32_t detected = kCodePageNone;
  int32_t number = 0;  // the document record of an ASP page
  if (!converter.LoadSourceText(path, &text, &detected, code_page)) return false;
  // ASP pages are left out because ConvertAspDocument finds or adds their record itself.
  if (converter.documentKind != kSourceAsp) context.BeginDocument(path);

  bool done = false;
  switch (converter.documentKind) {
    case kSourceText:
      done = context.textFile.Write(text.length(), text.data()) == text.length();
      if (!done) Reporter::ReportError(23, &context);
      break;
    case kSourceMarkup:
      done = converter.ParseSource(&context.textFile, text, detected, write_body_start);
      break;
    default:
      text.set_file_slot(Reporter::RegisterText(path, kSlotKindFileName));
      done = ConvertAspDocument(path, context, text, &number);
      break;
  }
  // XML parse errors are tolerated if the conversion itself went through: with error 20 the
  // document still counts as converted, with error 32 it does not.
  const int32_t error = converter.last_error;
  const bool converted =
      done && (error == 0 || (error >= kFirstXmlParseError && error <= kLastXmlParseError));
  if (page_break && converter.mainFlow != 0) {
    WriteAscii(&context.textFile, "<tvx:pagebreak/>", &context);
  }
  if (converted && context.hasMedia != 0) {
    // Books with media or pages keep an index of their files, documents
    // included.
    EmbeddingRecord record{static_cast<uint32_t>(converter.documentKind), 0,
                           static_cast<int32_t>(start),
                           static_cast<int32_t>(context.TextPosition()), 0};
    if (converter.documentKind == kSourceAsp) {
      // A page lives in the slave-frame text, named by its document record.
      record = EmbeddingRecord{context.aspAsBinary != 0 ? 3u : 2u, static_cast<uint32_t>(number), 0,
                               -1, 0};
    }
    context.RegisterDocumentInIndex(record, path);
  }
  return converted;
}
