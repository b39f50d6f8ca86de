/*
 * Turns the converted text and the filled build context into the finished book. BuildBook first
 * closes the text and settles links, start location and table of contents, then hands metadata,
 * media, index data and finally the text to one BookWriter. Several helpers record a failure in
 * the context or the writer instead of stopping, so the last_error of both is checked again before
 * the output is saved. Order matters: the start location and the table of contents come before the
 * link lists are cleared, and the text file is flushed and closed before BookText reads it back by
 * path.
 */
#include "build_book.h"

#include <memory>
#include <new>

#include "book_writer.h"
#include "image_preparation.h"
#include "index_stage.h"
#include "mapped_file.h"
#include "ncx_document.h"
#include "path_services.h"
#include "reporter.h"
#include "warning_count.h"
#include "text_codecs.h"

namespace {

// Messages of the main build step.
constexpr int32_t kErrorNoTitle = 185;
constexpr int32_t kErrorNoContiguousMemory = 231;
constexpr int32_t kErrorTocNotBuilt = 233;
constexpr int32_t kWarningStartNotResolved = 67;
constexpr int32_t kWarningNoCover = 77;
constexpr int32_t kWarningCoverMissing = 78;
constexpr int32_t kWarningCoverInvalid = 79;
constexpr int32_t kWarningCoverSmall = 80;
constexpr int32_t kWarningTocTooDeep = 111;
constexpr int32_t kInfoResolvingStart = 8;
constexpr int32_t kInfoBuildingToc = 40;
constexpr int32_t kInfoImageFile = 11;
constexpr int32_t kInfoMediaFile = 12;
constexpr int32_t kInfoSaving = 26;
constexpr int32_t kInfoBuilt = 27;
constexpr int32_t kInfoBuiltWithWarnings = 28;
constexpr int32_t kInfoFailed = 29;

// The comparison is strict and either side can trigger it: 500 x 500 passes, 499 x 800 counts as
// small.
constexpr uint32_t kCoverMinimum = 500;     // pixels a side below which a cover is small
constexpr uint32_t kThumbnailHeight = 240;  // pixels

const char kClosingTags[] = "</body></html>";
// Seven characters for each of the two tags, without the terminating zero; it must change together
// with kClosingTags, since the write in BuildBook is checked against it.
constexpr uint32_t kClosingTagsLength = 14;

// The start-reading href of the guide as a link target: its file made
// absolute against the package, its anchor after '#'.
void ResolveStartReading(BuildContext& context) {
  Reporter::ReportInfo(kInfoResolvingStart, &context);
  String href(context.startReadingHref.data(), context.startReadingHref.length(),
              context.startReadingHref.code_page());
  href.mute = true;
  href.ConvertToUtf16();
  href.SelectAll();
  String decoded;
  decoded.mute = true;
  // Entities are decoded before the anchor is looked for, because a numeric entity such as "&#38;"
  // contains a '#' itself. "a&#38;b.html#s2" becomes "a&b.html#s2", which then splits into the
  // file "a&b.html" and the anchor part "s2".
  DecodeHtmlEntities(href, decoded);
  decoded.SelectAll();
  FileposRef target;
  target.targetAnchor = LinkAnchorOf(decoded);
  decoded.RemoveUrlFragment();
  decoded.SelectAll();
  String file;
  file.mute = true;
  // The URL encoding is converted only after the fragment is gone, so a '#' that this conversion
  // yields belongs to the file name and cannot start an anchor.
  ConvertUrlEncoding(decoded, file, false);
  file.SelectAll();
  // An absolute path, or a relative one in a context without a package folder, is looked up as it
  // stands.
  if (!IsAbsolutePath(file) && context.packageFolder.length() != 0) {
    String absolute(context.packageFolder.data(), context.packageFolder.length(),
                    context.packageFolder.code_page());
    absolute.mute = true;
    absolute.ConvertToUtf16();
    absolute.CombinePath(file, context.packageFolderIsFile != 0);
    absolute.NormalizePath();
    file = std::move(absolute);
  }
  target.targetFile = std::move(file);
  const uint32_t position = context.FindLinkTarget(target);
  // Position 0 stands for "not found"; the build then goes on with a warning and without a
  // start-reading position.
  if (position != 0) {
    context.ReadStartReadingPosition(position);
  } else {
    Reporter::ReportWarning(kWarningStartNotResolved, &context);
  }
}

// The NCX file of the package as the book's table of contents; error 233
// when the file records an error on any of its steps.
bool BuildTableOfContents(BuildContext& context, uint32_t text_end) {
  Reporter::ReportInfo(kInfoBuildingToc, &context,
                       Reporter::RegisterText(context.tocPath, kSlotKindFileName));
  NcxDocument toc;
  MediaRecordResolver resolver(&context);
  // A file outside what the build may read counts as one that is not there.
  const bool loaded = context.MayRead(context.tocPath) && toc.LoadFile(context.tocPath);
  // A file nested past the parser's depth limit used to lose its table
  // without a word.
  if (toc.too_deep()) {
    Reporter::ReportWarning(kWarningTocTooDeep, &context,
                            Reporter::RegisterText(context.tocPath, kSlotKindFileName));
  }
  // Both steps need a loaded file without errors, and the targets are resolved before the index is
  // written from them. When the file was not loaded but recorded no error, both are skipped and
  // the result is still true: the book is built without this table.
  if (toc.last_error == 0 && loaded) toc.ResolveTargets(context.tocPath, context, text_end);
  if (toc.last_error == 0 && loaded) toc.WriteTocIndex(context.indexSet.get(), resolver);
  if (toc.last_error == 0) return true;
  Reporter::ReportError(kErrorTocNotBuilt, &context);
  return false;
}

// Copies what the context and the settings know into the writer's header fields. Optional values
// are assigned only when present, so the writer otherwise keeps its own defaults.
void WriteHeaderData(BuildContext& context, const BookSettings& settings, uint32_t text_length,
                     BookWriter& writer) {
  writer.title = context.title;
  if (context.databaseName.length() != 0) writer.databaseName = context.databaseName;
  // One language is enough to set both fields, so the other may be written as 0.
  if (context.dictionaryInputLanguage != 0 || context.dictionaryOutputLanguage != 0) {
    writer.inputLanguage = context.dictionaryInputLanguage;
    writer.outputLanguage = context.dictionaryOutputLanguage;
  }
  writer.textLength = text_length;
  writer.textCodePage = settings.codePage;
  writer.bookType = settings.bookType;
  writer.locale = settings.language;
  if (settings.codePage == kCodePageUtf8) {
    writer.utf8Flag = 1;
    writer.trailingFlags |= kTrailingMultibyte;
  }
  // Types and values are parallel lists: index i of one belongs to index i of the other. The same
  // holds for the numeric lists below.
  for (uint32_t i = 0; i < context.textMetadataValues.Count(); ++i) {
    writer.exth.SetRecord(context.textMetadataTypes[i], context.textMetadataValues[i], true);
  }
  for (uint32_t i = 0; i < context.numericMetadataValues.Count(); ++i) {
    const uint32_t value = context.numericMetadataValues[i];
    // Numbers are stored as four bytes, the highest first, whatever the byte order of the machine:
    // 258 becomes 0, 0, 1, 2.
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    writer.exth.SetRecordBytes(context.numericMetadataTypes[i], bytes, 4, true);
  }
}

// The cover is checked, then embedded twice: at its size and as a thumbnail.
void EmbedCover(BuildContext& context, BookWriter& writer) {
  const String& path = context.coverPath;
  if (path.length() == 0) {
    Reporter::ReportWarning(kWarningNoCover, &context);
    return;
  }
  PathAttributeData data;
  uint32_t width = 0, height = 0;
  const int32_t slot = Reporter::RegisterText(path, kSlotKindFileName);
  // MayRead comes first, so that a path outside what the build may read is not even asked for its
  // attributes. The checks form one chain, so at most one of the three warnings is given for a
  // cover.
  if (!context.MayRead(path) || !GetPathAttributes(path, &data) ||
      (data.attributes & kPathAttributeDirectory) != 0 || data.size == 0) {
    Reporter::ReportWarning(kWarningCoverMissing, &context, slot);
  } else if (!ReadImageDimensions(path, &width, &height)) {
    Reporter::ReportWarning(kWarningCoverInvalid, &context, slot);
  } else if (width < kCoverMinimum || height < kCoverMinimum) {
    Reporter::ReportWarning(kWarningCoverSmall, &context, slot);
  }
  const String no_media_type;
  int32_t cover = -1, thumbnail = -1;
  // A warning above does not end the function: embedding is still tried, and the numbers handed to
  // the writer start from -1. The two calls differ in their last argument, 0 for the cover and 240
  // for the thumbnail.
  context.EmbedMediaFile(path, no_media_type, &cover, true, true, 0, 0);
  context.EmbedMediaFile(path, no_media_type, &thumbnail, true, true, 0, kThumbnailHeight);
  writer.coverNumber = cover;
  writer.thumbnailNumber = thumbnail;
  // The file name pattern alone decides this flag: a path such as "x.fake.jpg" sets it to 1.
  writer.generatedCover = path.CountMatches(String(u".fake."), true) > 0 ? 1 : 0;
}

// Every embedded file with records becomes its media records, in table
// order, so that each lands on the record number its placeholders carry.
void WriteMedia(BuildContext& context, const BookSettings& settings, BookWriter& writer) {
  for (uint32_t i = 0; i < context.embeddedFiles.Count(); ++i) {
    const EmbeddedFileEntry& entry = context.embeddedFiles[i];
    // An entry with -1 here owns no record numbers, so skipping it shifts nothing.
    if (entry.firstRecord == -1) continue;
    Reporter::ReportInfo(entry.kind == kMediaImage ? kInfoImageFile : kInfoMediaFile, &context,
                         Reporter::RegisterText(entry.fileName, kSlotKindFileName));
    ImageRecord record;
    record.fileName = entry.fileName;
    record.jpegAllowed = entry.jpegAllowed;
    record.width = entry.thumbnailWidth;
    record.height = entry.thumbnailHeight;
    record.kind = static_cast<int32_t>(entry.kind);
    record.recordNumber = entry.firstRecord;
    writer.AddImageFile(record, settings.resizeImages);
    // A file that could not be read again (it went away during the build)
    // leaves placeholder records, so the files after it keep their numbers.
    while (writer.mediaDatabase && writer.mediaDatabase->GetRecordCount() < entry.endRecord) {
      // endRecord is one past the entry's last record. With firstRecord 5 and endRecord 7, a file
      // that added nothing gets placeholders 5 and 6. The count is compared before and after,
      // because a placeholder that could not be added would otherwise keep the loop running
      // forever.
      const uint32_t before = writer.mediaDatabase->GetRecordCount();
      writer.AddInvalidImageRecord(entry.fileName);
      if (writer.mediaDatabase->GetRecordCount() == before) break;
    }
    if (context.hasMedia != 0) {
      EmbeddingRecord embedding;
      embedding.kind = entry.kind;
      embedding.start = entry.firstRecord;
      embedding.end = static_cast<int32_t>(entry.endRecord);
      embedding.extra = entry.extra;
      context.RegisterDocumentInIndex(embedding, entry.fileName);
    }
    BookMediaEntry* media = writer.mediaList.AppendNew();
    if (media == nullptr) {
      Reporter::ReportError(14, &context);
      continue;
    }
    *media = BookMediaEntry{static_cast<int32_t>(entry.kind),
                            entry.firstRecord,
                            static_cast<int32_t>(entry.endRecord),
                            {entry.spare2, entry.extra}};
  }
}

// The book text, mapped, or read whole when it cannot be mapped.
class BookText {
 public:
  // On success data() points into the mapping or into the buffer, both owned by this object, so
  // the pointer must not outlive it.
  bool Load(const String& path) {
    String wide(path.data(), path.length(), path.code_page());
    wide.mute = true;
    if (!wide.ConvertToUtf16() || wide.AsWideCString() == nullptr) return false;
    constexpr uint32_t kReadExisting = kFileAccessRead | kFileOpenExisting | kFileShareRead;
    if (mapped_.Open(wide.AsWideCString(), kReadExisting) && mapped_.data() != nullptr &&
        mapped_.size() <= UINT32_MAX) {
      data_ = mapped_.data();
      size_ = static_cast<uint32_t>(mapped_.size());
      return true;
    }
    // Reached also when a mapping opened but gave no data or was too large; it is released before
    // the file is opened a second time.
    mapped_.Close();
    File file;
    if (!file.Open(wide.AsWideCString(), kReadExisting)) return false;
    const int64_t size = file.GetSize();
    // The size is checked as a 64-bit value before it is narrowed to the 32-bit size_. An empty
    // file fails here, and a short read fails below.
    if (size <= 0 || size > UINT32_MAX) return false;
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer_ || file.Read(static_cast<uint32_t>(size), buffer_.get()) != size) return false;
    data_ = buffer_.get();
    size_ = static_cast<uint32_t>(size);
    return true;
  }
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  MappedFile mapped_;
  std::unique_ptr<uint8_t[]> buffer_;
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace

int ReportBuildFailure(BuildContext& context) {
  Reporter::ReportInfo(kInfoFailed, &context);
  return 2;
}

bool MakeLayoutRuns(BuildContext& context, Storage<FrameLayoutRun>* runs,
                    Storage<FlowSection>* sections) {
  // One section with frames is enough to produce runs for all sections, including those without;
  // the first loop therefore looks at every layout before anything is appended.
  bool frames = false;
  for (uint32_t i = 0; i < context.sectionLayouts.Count(); ++i) {
    frames |= context.sectionLayouts[i].hasFrames != 0;
  }
  if (!frames) return true;
  for (uint32_t i = 0; i < context.sectionLayouts.Count(); ++i) {
    const SectionLayout& layout = context.sectionLayouts[i];
    FrameLayoutRun* run = runs->AppendNew();
    if (run == nullptr || !run->tree.Assign(layout.tree)) return false;
    run->position = layout.start;
    run->keep[0] = layout.hasFrames;
    run->keep[1] = layout.reachable;
  }
  for (uint32_t i = 0; i < context.documents.Count(); ++i) {
    const DocumentRecord& document = context.documents[i];
    // The first section starts at 0 instead of at its document's start, so it also covers the text
    // before that document. With documents at 120 to 900 and 900 to 1500, the sections are 0 to
    // 900 and 900 to 1500.
    const FlowSection section{i == 0 ? 0 : document.start, document.end};
    if (sections->Append(section) < 0) return false;
  }
  return sections->AppendNew() != nullptr;  // the closing entry is no section
}

int BuildBook(BuildContext& context, const BookSettings& settings) {
  // Checked before any output database exists, so there is nothing to discard on this way out.
  if (context.title.length() == 0) {
    Reporter::ReportError(kErrorNoTitle, &context);
    context.textFile.Close();
    return 2;
  }
  if (settings.bookType != kBookTypePlainText &&
      context.textFile.Write(kClosingTagsLength, kClosingTags) != kClosingTagsLength) {
    Reporter::ReportError(23, &context);
  }
  context.LoadOutputText();
  // Taken after the closing tags were written, so the text length in the header and the limit
  // given to the table of contents include them.
  const uint32_t text_end = context.TextPosition();
  IndexSet* index_set = context.indexSet.get();
  // First stop for errors collected during the conversion, and for a failed write of the closing
  // tags just above.
  if (context.last_error != 0 || (index_set && index_set->last_error != 0)) {
    return ReportBuildFailure(context);
  }
  context.ResolveLinks();
  context.MarkReachableSections();
  context.WriteHyperlinks();
  if (context.startReadingHref.length() != 0) ResolveStartReading(context);
  if (context.tocPath.length() != 0 && !BuildTableOfContents(context, text_end)) {
    return ReportBuildFailure(context);
  }
  // Start location and table of contents have been settled by now.
  context.linkReferences.Clear();
  context.linkTargets.Clear();

  BookWriter writer;
  for (uint32_t i = 0; i < context.palmDatabases.Count(); ++i) {
    writer.mergedFiles.Append(context.palmDatabases[i]);
  }
  writer.layoutFlag = context.frameFlag;
  writer.unicodeIndexFlag = index_set && index_set->UsesUnicodeKeys() ? 1 : 0;
  // From here on an output database exists, and the failure returns before the final save discard
  // it first.
  if (!writer.CreateOutputDatabase(settings.outputPath, settings.compression, true)) {
    return ReportBuildFailure(context);
  }
  WriteHeaderData(context, settings, text_end, writer);
  // Goes before WriteMedia, which walks the table of embedded files once: an entry added after
  // that walk would get no media record.
  EmbedCover(context, writer);
  WriteMedia(context, settings, writer);
  writer.headerFlags |= context.flags;

  if (index_set) {
    int32_t results[kIndexResultCount];
    if (WriteIndexSet(*index_set, writer.indexDatabase.get(), context.defaultLookupIndex,
                      context.defaultLookupKey, results) ||
        index_set->last_error != 0) {
      writer.DiscardOutputDatabase();
      return ReportBuildFailure(context);
    }
    for (int32_t i = 0; i < kIndexResultCount; ++i) writer.indexRecords[i] = results[i];
  }
  // An empty list stands in for a book without an index set, so break positions are collected
  // either way.
  Storage<IndexPosition> no_positions;
  if (writer.CollectPositionEntries(index_set ? index_set->positions : no_positions) ||
      writer.CollectBreakPositions(context.breakPositions, context.breakKinds)) {
    Reporter::ReportError(kErrorTrailingBytes, &context);
  }
  context.breakPositions.Clear();
  context.breakKinds.Clear();
  // The tables are checked while the index set still exists; the result is kept and only turns the
  // final outcome into "built with warnings".
  const int32_t index_result = index_set ? index_set->CheckTables() : 0;
  context.indexSet.reset();
  index_set = nullptr;

  // BookText opens the file anew by its path, so buffered text has to reach it first.
  if (!context.textFile.Flush()) Reporter::ReportError(23, &context);
  context.textFile.Close();
  BookText text;
  if (context.last_error != 0) {
    // Nothing more is written for a book that has failed already.
  } else if (!text.Load(context.textPath)) {
    Reporter::ReportError(kErrorNoContiguousMemory, &context);
  } else {
    writer.WriteTextRecords(text.data(), text.size());
    if (writer.last_error == 0) {
      Storage<FrameLayoutRun> runs;
      Storage<FlowSection> sections;
      // Without frames both lists stay empty and the call still succeeds, so the layout step runs
      // with empty lists.
      if (MakeLayoutRuns(context, &runs, &sections)) {
        writer.WriteLayoutRecords(runs, sections, text.data(), text.size());
      }
    }
    if (writer.last_error == 0 &&
        writer.AssembleBook(settings.minimiseVersion, text.data(), text.size())) {
      Reporter::ReportInfo(kInfoSaving, &context);
    }
  }

  if (writer.last_error != 0 || context.last_error != 0) {
    writer.DiscardOutputDatabase();
    return ReportBuildFailure(context);
  }
  if (!writer.SaveOutputDatabase()) return ReportBuildFailure(context);
  // Three sources can lower the result to 1: a warning recorded in the context, the index table
  // check, and any change in the global warning count since the build started, which also catches
  // warnings reported elsewhere than in this context.
  if (context.last_warning != 0 || index_result != 0 ||
      WarningsWritten() != context.warningsAtStart) {
    Reporter::ReportInfo(kInfoBuiltWithWarnings, &context);
    return 1;
  }
  Reporter::ReportInfo(kInfoBuilt, &context);
  return 0;
}
