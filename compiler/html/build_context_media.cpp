// BuildContext: the embedding table of media files and their fix-ups.
#include "build_context.h"
#include "path_services.h"
#include "reporter.h"

namespace {

// Keeps the table of embedded media files, hands out their record numbers and notes where the text
// must receive them. EmbedMediaFile is the centre: it looks up a key of name, JPEG flag and
// thumbnail size, and for a new usable file takes the next numbers from nextMediaRecord. The
// resolver, AddLinkFixup and EmbedPackageMediaFile go through it with different settings.
// AddLinkFixup also leaves a fixup that WriteHyperlinks turns into digits.
constexpr uint32_t kMaxEmbeddedFiles = 99999;
// Media that are not images are cut into records of this many bytes.
constexpr uint32_t kMediaChunkBytes = 64512;

struct KindName {
  const char16_t* name;
  uint32_t kind;
};

// ORDER MEDIA KINDS
const KindName kMediaTypes[] = {
    {u"audio/wma", kMediaWma},
    {u"audio/mpeg", kMediaMpeg},
    {u"audio/midi", kMediaMidi},
    {u"audio/x-ogg", kMediaOgg},
};
const KindName kExtensions[] = {
    {u"gif", kMediaImage}, {u"jpg", kMediaImage}, {u"jpeg", kMediaImage}, {u"bmp", kMediaImage},
    {u"png", kMediaImage}, {u"wma", kMediaWma},   {u"mid", kMediaMidi},   {u"ogg", kMediaOgg},
};

}  // namespace

// The media type decides first, and the file extension is consulted when the type matches nothing.
// A file that neither identifies is kMediaOther.
uint32_t MediaKindOf(const String& media_type, const String& file_name) {
  if (media_type.StartsWithWide(u"image/")) return kMediaImage;
  for (const KindName& type : kMediaTypes) {
    if (media_type.EqualsWide(type.name)) return type.kind;
  }
  String extension(file_name.data(), file_name.length(), file_name.code_page());
  extension.mute = true;
  extension.SelectExtension(false);
  for (const KindName& type : kExtensions) {
    if (extension.EqualsWide(type.name)) return type.kind;
  }
  return kMediaOther;
}

bool BuildContext::EmbedMediaFile(const String& file_name, const String& media_type,
                                  int32_t* record_number, bool warn_if_not_image, bool jpeg_allowed,
                                  uint32_t width, uint32_t height) {
  *record_number = -1;
  const uint8_t jpeg = jpeg_allowed ? 1 : 0;
  String name(file_name.data(), file_name.length(), file_name.code_page());
  name.mute = true;
  name.ConvertToUtf16();
  const int32_t found = FindEmbeddedFile(EmbeddingKey(name, jpeg, width, height));
  if (found >= 0) {
    const EmbeddedFileEntry& entry = embeddedFiles[static_cast<uint32_t>(found)];
    *record_number = entry.firstRecord;
    // An entry whose firstRecord is -1 failed its file check earlier, so the caller gets false
    // again without a second warning.
    return entry.firstRecord != -1;
  }
  if (embeddedFiles.Count() >= kMaxEmbeddedFiles) {
    Reporter::ReportError(179, this, Reporter::RegisterText(file_name, kSlotKindFileName));
    return false;
  }
  EmbeddedFileEntry* entry = embeddedFiles.AppendNew();
  if (entry == nullptr) {
    Reporter::ReportError(14, this);
    return false;
  }
  entry->fileName = std::move(name);
  entry->jpegAllowed = jpeg;
  entry->thumbnailWidth = width;
  entry->thumbnailHeight = height;
  entry->kind = MediaKindOf(media_type, file_name);

  PathAttributeData data;
  if (!MayRead(entry->fileName) || !GetPathAttributes(entry->fileName, &data) ||
      (data.attributes & kPathAttributeDirectory) != 0 || data.size == 0) {
    // Entered all the same, without records, so the warning comes once.
    Reporter::ReportWarning(73, this, Reporter::RegisterText(file_name, kSlotKindFileName));
    return false;
  }
  uint32_t records = 1;
  if (entry->kind != kMediaImage && resizeImages != 0) {
    // Rounds up: 64512 bytes give 1 record and 64513 give 2. The subtraction cannot wrap, because
    // a size of 0 was turned away above.
    records = static_cast<uint32_t>((data.size - 1) / kMediaChunkBytes + 1);
  }
  entry->firstRecord = static_cast<int32_t>(nextMediaRecord);
  nextMediaRecord += records;
  // endRecord is one past the last record: starting at 5 with 2 records, firstRecord is 5, while
  // endRecord and the next free number are 7.
  entry->endRecord = nextMediaRecord;
  if (warn_if_not_image && entry->kind != kMediaImage) {
    Reporter::ReportWarning(75, this, Reporter::RegisterText(file_name, kSlotKindFileName));
  }
  *record_number = entry->firstRecord;
  return true;
}

// Builds the lookup key from five fixed units followed by the name. Sizes are split into 16-bit
// halves so that none is cut: width 70000 becomes 4464 and 1. The name must be UTF-16, since its
// bytes are read in pairs, low byte first; names that FoldAscii maps alike share one entry.
std::u16string BuildContext::EmbeddingKey(const String& utf16_name, uint8_t jpeg, uint32_t width,
                                          uint32_t height) {
  std::u16string key{char16_t(jpeg),         char16_t(width & 0xFFFF), char16_t(width >> 16),
                     char16_t(height & 0xFFFF), char16_t(height >> 16)};
  const uint8_t* bytes = utf16_name.data();
  for (uint32_t i = 0; bytes != nullptr && i + 1 < utf16_name.length(); i += 2) {
    key.push_back(static_cast<char16_t>(FoldAscii(bytes[i] | (bytes[i + 1] << 8))));
  }
  return key;
}

// Returns the position in embeddedFiles, or -1. Entries are indexed here and not when appended,
// because EmbedMediaFile fills in the key fields after AppendNew.
int32_t BuildContext::FindEmbeddedFile(const std::u16string& key) {
  // The table only grows between clearings; entries added since the last
  // look are indexed now, a cleared table starts the index again.
  if (embeddedFiles.Count() < indexedEmbeddedFiles_) {
    embeddedIndex_.clear();
    indexedEmbeddedFiles_ = 0;
  }
  for (; indexedEmbeddedFiles_ < embeddedFiles.Count(); ++indexedEmbeddedFiles_) {
    const EmbeddedFileEntry& entry = embeddedFiles[indexedEmbeddedFiles_];
    String name(entry.fileName.data(), entry.fileName.length(), entry.fileName.code_page());
    name.mute = true;
    name.ConvertToUtf16();
    embeddedIndex_.emplace(EmbeddingKey(name, entry.jpegAllowed, entry.thumbnailWidth,
                                        entry.thumbnailHeight),
                           indexedEmbeddedFiles_);
  }
  const auto found = embeddedIndex_.find(key);
  return found == embeddedIndex_.end() ? -1 : static_cast<int32_t>(found->second);
}

// 0xFFFF stands for no record, whether the context is null or the embedding fails.
uint32_t MediaRecordResolver::Resolve(const String& file_name) {
  int32_t record = -1;
  if (context_ == nullptr ||
      !context_->EmbedMediaFile(file_name, String(), &record, true, true, 0, 0) || record < 0) {
    return 0xFFFF;
  }
  return static_cast<uint32_t>(record);
}

// Thumbnails pass their size and disallow JPEG, while other images pass 0 by 0, so one file can
// have several entries. The file is embedded before the fixup is made, and stays in the table if
// that append fails.
bool BuildContext::AddLinkFixup(const ImageRef& reference) {
  int32_t record = -1;
  const String no_media_type;
  bool embedded = reference.thumbnail != 0
                      ? EmbedMediaFile(reference.targetFile, no_media_type, &record, true, false,
                                       reference.thumbnailWidth, reference.thumbnailHeight)
                      : EmbedMediaFile(reference.targetFile, no_media_type, &record, true,
                                       jpegAllowed != 0, 0, 0);
  if (!embedded) return false;
  MediaFixup* fixup = mediaFixups.AppendNew();
  if (fixup == nullptr) {
    Reporter::ReportError(14, this);
    return false;
  }
  // The number is kept counting from 0; WriteHyperlinks adds 1, so record 6 appears in the text as
  // 00007.
  fixup->recordNumber = record;
  fixup->textOffset = reference.position;
  fixup->mainFlow = reference.mainFlow;
  return true;
}

// Checks the file first to give a warning of its own; a file that fails here gets no table entry
// from this call, unlike one that fails inside EmbedMediaFile.
bool BuildContext::EmbedPackageMediaFile(const String& path, const String& media_type,
                                         bool jpeg_allowed) {
  PathAttributeData data;
  if (!MayRead(path) || !GetPathAttributes(path, &data) || (data.attributes & kPathAttributeDirectory) != 0 ||
      data.size == 0) {
    Reporter::ReportWarning(74, this, Reporter::RegisterText(path, kSlotKindFileName));
    return false;
  }
  int32_t record = -1;
  return EmbedMediaFile(path, media_type, &record, false, jpeg_allowed, 0, 0);
}

// Derives the index name and writes it to out on success alone. With keepDynamicFolders the path
// is made relative to packageFolder, and a file outside that folder is refused with a warning;
// otherwise the name is cut at its last separator.
bool BuildContext::RegisterEmbeddedFileName(String* out, const String& file_name,
                                            int32_t code_page) {
  String name(file_name.data(), file_name.length(), file_name.code_page());
  name.mute = true;
  if (keepDynamicFolders != 0) {
    if (packageFolder.code_page() != kCodePageNone)
      name.ConvertToCodePage(packageFolder.code_page());
    const bool failed = name.MakeRelativePath(packageFolder, packageFolderIsFile != 0);
    if (failed || IsAbsolutePath(name) || name.StartsWithWide(u"../") ||
        name.StartsWithWide(u"..\\")) {
      Reporter::ReportWarning(97, this, kNoArgument,
                              Reporter::RegisterText(file_name, kSlotKindFileName));
      return false;
    }
  } else {
    name.SelectByLastSeparator(u'/', u'\\', true, true);
    name.CropToSelection();
  }
  if (code_page != kCodePageNone) name.ConvertToCodePage(code_page);
  String backslash(u"\\"), slash(u"/");
  // Both separators take the encoding of name, which may just have been converted, so that Replace
  // can match them; img\a.gif becomes img/a.gif.
  backslash.AdoptEncodingOf(name);
  slash.AdoptEncodingOf(name);
  name.SelectAll();
  name.Replace(backslash, slash);
  name.SelectAll();
  out->Assign(name);
  return true;
}
