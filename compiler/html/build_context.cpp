// BuildContext: lifetime, the text files, documents and break positions.
#include "build_context.h"

#include <cstring>
#include <memory>
#include <new>

#include "path_services.h"
#include "reporter.h"
#include "warning_count.h"

namespace {

// Create-always empties a file that already exists, so each opening starts both texts at offset 0.
// Read access is needed as well as write: LoadOutputText reads the slave text back through the
// same handle.
constexpr uint32_t kOpenReadWriteCreate =
    kFileAccessRead | kFileAccessWrite | kFileCreateAlways | kFileShareRead;  // 0x37
constexpr uint32_t kCopyChunk = 65536;
// The converter writes the text a tag or a character at a time.
constexpr uint32_t kTextWriteBuffer = 65536;
// Largest document text kept for a spine that names it again: enough for
// ordinary chapters, while a huge one is not held twice.
constexpr uint32_t kSourceMemoLimit = 1u << 20;

// An exact match, unlike the case-ignoring lookup of documents: paths that differ only in case, or
// in code page, count as different. Empty strings are settled by length alone, so memcmp is not
// reached for them.
bool SameBytes(const String& a, const String& b) {
  return a.length() == b.length() && a.code_page() == b.code_page() &&
         (a.length() == 0 || std::memcmp(a.data(), b.data(), a.length()) == 0);
}

// Reserves a new temporary file name; empty when none can be had.
void ReserveTempName(String* path) {
  char16_t buffer[261];
  uint32_t capacity = 261;
  if (CreateTempFileNameInTempDir(buffer, &capacity)) path->InitFromWide(buffer);
}

}  // namespace

BuildContext::BuildContext() : warningsAtStart(WarningsWritten()) {
  ReserveTempName(&textPath);
  ReserveTempName(&slavePath);
}

BuildContext::~BuildContext() {
  // Both handles are closed before the paths are deleted, because the files are opened sharing
  // reads only, and Windows refuses to delete a file held open that way.
  textFile.Close();
  slaveFile.Close();
  if (!textPath.empty()) DeleteTree(textPath);
  if (!slavePath.empty()) DeleteTree(slavePath);
}

// Empties only what is listed here. Break positions, metadata, the index set, the form name
// counter and the remembered source text keep their contents, so a context used again still
// carries them.
bool BuildContext::ResetForBuild(bool jpeg_allowed) {
  jpegAllowed = jpeg_allowed ? 1 : 0;
  linkReferences.Clear();
  linkTargets.Clear();
  embeddedFiles.Clear();
  // The map holds positions in embeddedFiles, so it and its count must be emptied together with
  // that list.
  embeddedIndex_.clear();
  indexedEmbeddedFiles_ = 0;
  mediaFixups.Clear();
  nextMediaRecord = 0;
  sectionLayouts.Clear();
  // The cursor points into a tree owned by sectionLayouts, which has just been cleared, so it must
  // not outlive that list.
  layoutCursor = nullptr;
  layoutInsertion = -1;
  sectionStack.Clear();
  openForm = FormRef();
  documents.Clear();
  // Record 0 stands for the main text and stays unnamed here, so the first named document gets
  // index 1. A failure is reported but does not stop the opening of the files.
  if (documents.AppendNew() == nullptr) Reporter::ReportError(14, this);
  return OpenTextFiles();
}

bool BuildContext::OpenTextFiles() {
  String text(textPath), slave(slavePath);
  bool opened = !textPath.empty() && !slavePath.empty() &&
                textFile.Open(text.AsWideCStringOrEmpty(), kOpenReadWriteCreate) &&
                slaveFile.Open(slave.AsWideCStringOrEmpty(), kOpenReadWriteCreate);
  if (!opened) {
    Reporter::ReportError(184, this);
    return false;
  }
  // Without a buffer the text is written as before, only slower.
  textFile.BufferWrites(kTextWriteBuffer);
  slaveFile.BufferWrites(kTextWriteBuffer);
  return true;
}

// A failed position query gives 0, which callers cannot tell from the start of the text. The
// 64-bit position is cut to 32 bits.
uint32_t BuildContext::TextPosition() const {
  int64_t position = textFile.GetPosition();
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

String* BuildContext::AppendDocumentRecord() {
  const uint32_t index = documents.Count();
  DocumentRecord* record = documents.AppendNew();
  if (record == nullptr) {
    Reporter::ReportError(14, this);
    return nullptr;
  }
  record->index = static_cast<int32_t>(index);
  return &record->name;
}

// A linear search in which unnamed records are passed over, so record 0 is not matched while it
// has no name.
DocumentRecord* BuildContext::FindOrAddDocument(const String& name, bool* is_new) {
  *is_new = false;
  if (name.length() != 0) {
    for (uint32_t i = 0; i < documents.Count(); ++i) {
      if (documents[i].name.length() != 0 && documents[i].name.Equals(name)) return &documents[i];
    }
  }
  String* record_name = AppendDocumentRecord();
  if (record_name == nullptr) return nullptr;
  record_name->Assign(name);
  *is_new = true;
  return documents.Last();
}

void BuildContext::BeginDocument(const String& file_name) {
  // The document's layout starts where its text does: the layout runs of
  // the book go forward through the text.
  SectionLayout* layout = AppendFreshLayout();
  if (layout != nullptr) layout->start = TextPosition();
  if (file_name.length() == 0) return;
  String name(file_name.data(), file_name.length(), file_name.code_page());
  name.mute = true;
  name.SelectByLastSeparator(u'/', u'\\', true, true);
  name.CropToSelection();
  Reporter::ReportInfo(4, this, Reporter::RegisterText(name, kSlotKindFileName));

  FileposRef* target = linkTargets.AppendNew();
  if (target == nullptr) {
    Reporter::ReportError(14, this);
    return;
  }
  String path(file_name.data(), file_name.length(), file_name.code_page());
  path.mute = true;
  path.RemoveUrlFragment();
  path.ConvertToUtf16();
  target->targetFile = std::move(path);
  target->targetAnchor.InitFromWide(u"");
  target->position = TextPosition();
  target->mainFlow = 1;
}

void BuildContext::RememberSourceText(const String& path, int32_t target_code_page,
                                      const StringScanner& text, int32_t detected_code_page) {
  // An empty path marks the memo as unused. It is cleared first and set last, so each early return
  // below leaves nothing to recall instead of a half-filled entry.
  sourceMemo_.path = String();
  if (text.length() > kSourceMemoLimit || path.length() == 0) return;
  // Muted: a copy that finds no room is simply not kept.
  String key;
  key.mute = sourceMemo_.text.mute = true;
  if (!key.AssignBytesWithCodePage(path.length(), path.data(), path.code_page())) return;
  sourceMemo_.text = text;
  // A copy that ran out of memory shows up as a different length.
  if (sourceMemo_.text.length() != text.length()) return;
  static_cast<Reportable&>(sourceMemo_.text) = text;
  sourceMemo_.cursor = text.cursor();
  sourceMemo_.cursorCharLength = text.cursor_char_length();
  sourceMemo_.targetCodePage = target_code_page;
  sourceMemo_.detectedCodePage = detected_code_page;
  sourceMemo_.path = std::move(key);
}

bool BuildContext::RecallSourceText(const String& path, int32_t target_code_page,
                                    StringScanner* text, int32_t* detected_code_page) const {
  if (sourceMemo_.path.length() == 0 || sourceMemo_.targetCodePage != target_code_page ||
      !SameBytes(sourceMemo_.path, path))
    return false;
  *text = sourceMemo_.text;
  static_cast<Reportable&>(*text) = sourceMemo_.text;
  text->SetCursor(sourceMemo_.cursor, sourceMemo_.cursorCharLength);
  // The load registered the file name for the text's messages; so does this,
  // so the slot holds that name whatever was registered since.
  text->set_file_slot(Reporter::RegisterText(path, kSlotKindFileName));
  if (detected_code_page != nullptr) *detected_code_page = sourceMemo_.detectedCodePage;
  return true;
}

bool BuildContext::LoadOutputText() {
  if (documents.Count() == 0 && documents.AppendNew() == nullptr) {
    Reporter::ReportError(14, this);
  }
  // The end must be taken before the copy moves the text position. With 1000 bytes of main text it
  // becomes 1000, and slave offset 50 then lies at book offset 1050.
  if (documents.Count() > 0) documents[0].end = TextPosition();
  if (!slaveFile.IsOpen()) return true;
  // The size is the current write position, not the file's length, so the slave file must still
  // stand at the end of its text when this runs.
  const int64_t size = slaveFile.GetPosition();
  bool ok = size >= 0 && slaveFile.SetPosition(0);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
  ok = ok && buffer != nullptr;
  // A slave text of 70000 bytes goes over as 65536 and then 4464. A read that yields nothing
  // counts as a failure, which also keeps the loop from running forever.
  for (int64_t left = size; ok && left > 0;) {
    const uint32_t want = left < kCopyChunk ? static_cast<uint32_t>(left) : kCopyChunk;
    const uint32_t got = slaveFile.Read(want, buffer.get());
    ok = got > 0 && textFile.Write(got, buffer.get()) == got;
    left -= got;
  }
  slaveFile.Close();
  if (!ok) Reporter::ReportError(23, this);
  return ok;
}

uint32_t BuildContext::SlaveTextOffset() const {
  return documents.Count() > 0 ? documents[0].end : 0;
}

SectionLayout* BuildContext::AppendFreshLayout() {
  SectionLayout* layout = sectionLayouts.AppendNew();
  if (layout == nullptr || !StartFreshLayout(&layout->tree, &layoutCursor, &layoutInsertion)) {
    Reporter::ReportError(14, this);
    return layout;
  }
  layout->start = 0;
  layout->hasFrames = 0;
  return layout;
}

// Turns the node into a root container (content number -1) with a single child container (content
// number 0, value 1). The cursor is reset before the old children are released, since it may point
// at one of them.
bool StartFreshLayout(LayoutNode* node, LayoutNode** cursor, int32_t* insertion) {
  *cursor = nullptr;
  *insertion = -1;
  node->children.reset();
  node->kind = kLayoutContainer;
  node->value = 0;
  node->orientation = 0;
  node->frameFlags = kLayoutContainerFlags;
  node->contentNumber = -1;
  LayoutNode flow;
  flow.kind = kLayoutContainer;
  flow.value = 1;
  flow.frameFlags = kLayoutContainerFlags;
  flow.contentNumber = 0;
  return node->InsertChild(flow, -1);
}

void BuildContext::AddBreakPosition(uint32_t position, uint8_t kind) {
  // The two lists run in parallel: the kind at an index belongs to the position at the same index.
  if (breakPositions.Append(position) < 0 || breakKinds.Append(kind) < 0) {
    Reporter::ReportError(14, this);
  }
}
