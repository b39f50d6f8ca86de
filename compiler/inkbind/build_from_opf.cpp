// The opf road, first the package and the book's settings (metadata,
// languages, guide and cover), then the book text (documents, media, medical
// tables, table of contents) and the main build step.
#include "build_from_opf.h"

#include <string>

#include "book_text.h"
#include "book_writer.h"
#include "build_book.h"
#include "build_context.h"
#include "language_tags.h"
#include "medical_tables.h"
#include "opf_package.h"
#include "reporter.h"
#include "text_codecs.h"
#include "xml_make_text.h"

namespace {

constexpr int32_t kErrorNoLanguage = 212;
constexpr int32_t kErrorUnknownLanguage = 213;
constexpr int32_t kErrorMedicalTables = 211;
constexpr int32_t kWarningUnknownLanguage = 83;
constexpr int32_t kInfoParsingFiles = 3;
constexpr int32_t kInfoParsingFile = 4;
constexpr int32_t kInfoMergingFile = 6;
constexpr int32_t kInfoMedicalTablesBuilt = 71;
constexpr uint32_t kTypeTitle = 99;
constexpr uint32_t kBookTypeAudio = 4;

// Metadata copied into extended-header records, in this order.
struct MetadataField {
  const char16_t* name;
  uint32_t type;
  bool every;      // every occurrence, else the first
  bool keepEmpty;  // added also with an empty text
};
const MetadataField kMetadataBefore[] = {
    {u"dc:Date", 106, false, false},
};
const MetadataField kMetadataAfter[] = {
    {u"dc:Publisher", 101, false, false},
    {u"Imprint", 102, false, false},
};
const MetadataField kMetadataLater[] = {
    {u"dc:Subject", 105, true, false},      {u"dc:Contributor", 108, false, false},
    {u"dc:Rights", 109, false, false},      {u"dc:Type", 111, false, false},
    {u"dc:Source", 112, false, false},      {u"DictionaryVeryShortName", 200, false, true},
    {u"dc:Description", 103, false, false}, {u"Review", 107, false, false},
    {u"Adult", 117, false, false},
};

// Guide reference types that name pictures.
const char16_t* const kPictureTypes[] = {u"other.ms-coverimage-standard",
                                         u"other.ms-coverimage",
                                         u"other.ms-thumbimage-standard",
                                         u"other.ms-thumbimage",
                                         u"other.ms-titleimage-standard",
                                         u"other.ms-titleimage",
                                         u"cover"};

// The state of one build from a package.
struct OpfBuild {
  OpfPackage package;
  BuildContext context;
  BuildOptions options;
  String output;
  String readRoot;
  int32_t codePage = kCodePageWindows1252;
  uint32_t bookType = kBookTypeBook;
  uint16_t language = 0;
  bool startGiven = false;  // the guide names a "start" reference
};

String Wide(const char16_t* text) { return String(text); }

// The href made absolute against the package document (UTF-16).
String Absolute(const OpfBuild& build, const String& href) {
  return build.package.AbsolutePath(href);
}

// The file exists, is no folder and is not empty, and the build may read it.
bool IsReadableFile(const OpfBuild& build, const String& path, uint32_t* size) {
  *size = 0;
  return build.context.MayRead(path) && GetFileSizeOfPath(path, size);
}

// The locale identifier of a language tag (lower-cased); 0 when unknown.
uint16_t LcidOf(const String& tag) {
  std::u16string units = Utf16Units(tag);
  for (char16_t& c : units) c = static_cast<char16_t>(FoldAscii(c));
  return LanguageTagToLcid(static_cast<int>(units.size()), units.c_str());
}

void AddRecord(OpfBuild& build, const String& value, uint32_t type, bool keepEmpty) {
  if (value.empty() && !keepEmpty) return;
  build.context.CollectMetadataRecords(value, build.codePage, type);
}

void CopyField(OpfBuild& build, const MetadataField& field) {
  String text;
  for (int32_t i = 0; build.package.GetMetadataText(Wide(field.name), text, i); ++i) {
    AddRecord(build, text, field.type, field.keepEmpty);
    if (!field.every) break;
  }
}

// Title, database name and the metadata records, in their order.
void ReadMetadata(OpfBuild& build) {
  OpfPackage& package = build.package;
  BuildContext& context = build.context;
  String text;
  if (package.GetMetadataText(Wide(u"dc:Title"), text, 0) && !text.empty()) {
    context.title = CopyInCodePage(text, build.codePage);
    context.ReportMetadataRecord(context.title, kTypeTitle);
  }
  if (package.GetMetadataText(Wide(u"DatabaseName"), text, 0) && !text.empty()) {
    context.databaseName = CopyInCodePage(text, build.codePage);
  }
  for (const MetadataField& field : kMetadataBefore) CopyField(build, field);
  const String scheme(u"scheme");
  if (package.GetMetadataText(Wide(u"dc:Identifier"), text, 0, &scheme, Wide(u"ISBN"))) {
    AddRecord(build, text, 104, false);
  }
  for (int32_t i = 0; package.GetMetadataText(Wide(u"dc:Creator"), text, i); ++i) {
    CollectAuthorRecords(context, text, build.codePage);
  }
  for (const MetadataField& field : kMetadataAfter) CopyField(build, field);
  const String basic(u"BASICCode");
  for (int32_t i = 0; package.GetMetadataAttribute(Wide(u"dc:Subject"), basic, text, i); ++i) {
    AddRecord(build, text, 110, false);
  }
  for (const MetadataField& field : kMetadataLater) CopyField(build, field);
  if (package.GetMetadataText(Wide(u"SRP"), text, 0) && !text.empty()) {
    AddRecord(build, text, 118, false);
    if (package.GetMetadataAttribute(Wide(u"SRP"), Wide(u"Currency"), text, 0)) {
      AddRecord(build, text, 119, false);
    }
  }
}

// A dictionary language: its identifier (warning 83 and 0 when unknown);
// false when the element is absent.
bool ReadDictionaryLanguage(OpfBuild& build, const char16_t* name, uint16_t* lcid) {
  String text;
  if (!build.package.GetMetadataText(Wide(name), text, 0)) return false;
  *lcid = LcidOf(text);
  if (*lcid == 0) Reporter::ReportWarning(kWarningUnknownLanguage, &build.context);
  return true;
}

// The book's language: the text of dc:Language, or its "id" attribute when
// the text is empty (an XML id such as "lang1" is no language tag). A tag
// known only by its first two letters gives warning 83. False after error
// 212 or 213.
bool ReadBookLanguage(OpfBuild& build) {
  String tag;
  if (!build.package.GetMetadataText(Wide(u"dc:Language"), tag, 0) || tag.empty()) {
    String id;
    if (build.package.GetMetadataAttribute(Wide(u"dc:Language"), Wide(u"id"), id, 0)) {
      tag = std::move(id);
    }
  }
  if (tag.empty()) {
    Reporter::ReportError(kErrorNoLanguage, &build.context);
    return false;
  }
  build.language = LcidOf(tag);
  if (build.language != 0) return true;
  const std::u16string units = Utf16Units(tag);
  if (units.size() >= 3) {
    const std::u16string two = units.substr(0, 2);
    build.language = LcidOf(String(two.c_str()));
  }
  if (build.language == 0) {
    Reporter::ReportError(kErrorUnknownLanguage, &build.context);
    return false;
  }
  Reporter::ReportWarning(kWarningUnknownLanguage, &build.context);
  return true;
}

// The cover picture the metadata names: EmbeddedCover, then the item a meta
// "cover" names.
void ReadMetadataCover(OpfBuild& build) {
  String text;
  if (build.package.GetMetadataText(Wide(u"EmbeddedCover"), text, 0)) {
    build.context.coverPath = Absolute(build, text);
  }
  String id;
  if (!build.package.GetMetaContent(Wide(u"cover"), id)) return;
  String href, type;
  // Products of the item build first, then the manifest.
  if (build.package.FindManifestItemById(id, href, type)) {
    build.context.coverPath = Absolute(build, href);
  }
}

bool HasExtension(const String& path, const char16_t* extension) {
  String copy(path);
  copy.SelectExtension(false);
  return copy.EqualsWide(extension);
}

// The guide: its references into the guide text, the start-reading flag and
// reference, the picture that competes for the cover, and the cover
// document, whose spine entry moves to the end when it is not linear.
void ReadGuide(OpfBuild& build) {
  OpfPackage& package = build.package;
  BuildContext& context = build.context;
  String picture, coverDocument;
  uint32_t pictureSize = 0;
  bool pictureIsJpeg = false;
  const int32_t count = package.CountGuideReferences();
  for (int32_t i = 0; i < count; ++i) {
    String title, href, type, onclick;
    if (!package.GetGuideReference(i, title, href, type, onclick)) continue;
    const String written = href;
    const String absolute = Absolute(build, href);
    if (type.EqualsWide(u"start")) {
      context.flags |= kContextStartReading;
      build.startGiven = true;
    }
    bool isPicture = false;
    for (const char16_t* picture_type : kPictureTypes) isPicture |= type.EqualsWide(picture_type);
    if (isPicture) {
      if (type.EqualsWide(u"cover")) coverDocument = absolute;
      const bool jpeg = HasExtension(absolute, u"jpg") || HasExtension(absolute, u"jpeg");
      const bool other = HasExtension(absolute, u"bmp") || HasExtension(absolute, u"gif") ||
                         HasExtension(absolute, u"png");
      uint32_t size = 0;
      if ((jpeg || other) && IsReadableFile(build, absolute, &size)) {
        const bool larger = size > pictureSize;
        if ((jpeg && (larger || !pictureIsJpeg)) || (other && larger && !pictureIsJpeg)) {
          picture = absolute;
          pictureSize = size;
          pictureIsJpeg = jpeg;
        }
      }
      continue;
    }
    if (type.EqualsWide(u"text")) context.startReadingHref = written;
    context.ReadGuideReferences(title, type, absolute, onclick, build.codePage);
  }

  if (!coverDocument.empty()) {
    const int32_t items = package.CountManifestItems();
    for (int32_t i = 0; i < items; ++i) {
      String id, href, type;
      if (!package.GetManifestItem(i, id, href, type)) continue;
      if (Absolute(build, href).Compare(coverDocument, false, false) != 0) continue;
      uint32_t position = 0;
      String spineHref, spineType, spineId, linear;
      while (package.NextSpineItem(&position, spineHref, spineType, &spineId, &linear)) {
        if (spineId.Compare(id, false, true) == 0 && linear.EqualsWide(u"no")) {
          package.MoveSpineItemToEnd(id);
          break;
        }
      }
      break;
    }
  }
  if (context.coverPath.empty() && !picture.empty()) context.coverPath = picture;
}

// Phase 1: the package, its items and the book's settings. False ends the
// build with 2; *done with the result when it ends early otherwise
// (-onlydeps).
bool ReadPackage(OpfBuild& build, const String& source, int* done) {
  OpfPackage& package = build.package;
  BuildContext& context = build.context;
  const BuildOptions& options = build.options;
  if (!build.readRoot.empty()) package.itemBuild().SetProductRoot(build.readRoot);
  if (!package.Load(source)) return false;
  if (!options.noDeps && !package.BuildDependencies(options.rebuild)) return false;
  if (options.onlyDeps) {
    *done = 0;
    return true;
  }
  const bool allScripting = options.allScript || package.itemBuild().StylesheetsGrantScripting();
  bool keepDynamicFolders = true, aspAsBinary = false;
  int32_t contentType = -1;
  package.ReadOutputOptions(&keepDynamicFolders, &aspAsBinary, &contentType, nullptr);
  if (contentType != -1) build.bookType = static_cast<uint32_t>(contentType);
  context.keepDynamicFolders = keepDynamicFolders ? 1 : 0;
  context.aspAsBinary = aspAsBinary ? 1 : 0;
  context.resizeImages = options.resizeImages ? 1 : 0;
  build.codePage = package.GetOutputEncoding() == kCodePageWindows1252 && !options.forceUnicode
                       ? kCodePageWindows1252
                       : kCodePageUtf8;
  if (!context.ResetForBuild(options.jpegAllowed)) return false;
  if (allScripting) context.flags |= kContextAllScripting;

  ReadMetadata(build);
  uint16_t dictionaryIn = 0, dictionaryOut = 0;
  const bool hasIn = ReadDictionaryLanguage(build, u"DictionaryInLanguage", &dictionaryIn);
  const bool hasOut = ReadDictionaryLanguage(build, u"DictionaryOutLanguage", &dictionaryOut);
  String defaultIndex, defaultKey;
  package.GetMetadataText(Wide(u"DefaultLookupIndex"), defaultIndex, 0);
  package.GetMetadataText(Wide(u"DefaultLookupKey"), defaultKey, 0);
  ReadMetadataCover(build);
  if (!ReadBookLanguage(build)) return false;

  int32_t indexLanguage = build.language;
  if (hasIn) {
    indexLanguage = dictionaryIn;
    context.dictionaryInputLanguage = dictionaryIn;
    context.dictionaryOutputLanguage = hasOut ? dictionaryOut : build.language;
  }
  if (!context.CreateIndexSet(build.codePage, indexLanguage,
                              CopyInCodePage(defaultIndex, build.codePage),
                              CopyInCodePage(defaultKey, build.codePage))) {
    Reporter::ReportError(kErrorNotEnoughMemory, &context);
    return false;
  }
  ReadGuide(build);
  return true;
}

// An HTML- and script-escaped copy of the text in the code page.
String EscapedForScript(const String& text, int32_t code_page) {
  String html;
  html.mute = true;
  ConvertHtmlEscapes(CopyInCodePage(text, code_page), html, true);
  html.SelectAll();
  String script;
  script.mute = true;
  EscapeScriptString(html, script);
  script.SelectAll();
  return script;
}

// The start of an audio book: a guide reference whose onclick plays the
// spine's audio items in order. False when a name cannot be registered.
bool AddAudioStart(OpfBuild& build) {
  Storage<StringPair> pairs;
  if (build.startGiven || build.bookType != kBookTypeAudio ||
      !build.package.CollectAudioItems(pairs)) {
    return true;
  }
  String onclick = CopyInCodePage(String(u"audio.show('"), build.codePage);
  for (uint32_t i = 0; i < pairs.Count(); ++i) {
    String name;
    if (!build.context.RegisterEmbeddedFileName(&name, Absolute(build, pairs[i].first),
                                                build.codePage)) {
      return false;
    }
    if (i != 0) onclick.Append(String(u";"));
    onclick.Append(String(u"$eo="));
    onclick.Append(EscapedForScript(name, build.codePage));
    onclick.Append(String(u"|"));
    onclick.Append(EscapedForScript(pairs[i].second, build.codePage));
  }
  onclick.Append(String(u"')"));
  onclick.SelectAll();
  build.context.ReadGuideReferences(String(u" "), String(u"start"), String(), onclick,
                                    build.codePage);
  return true;
}

bool IsTextDocument(const String& type) {
  return type.empty() || (type.StartsWithWide(u"text/") && !type.EqualsWide(u"text/asp"));
}

// The head of the book and its body start tag, from the first textual
// document of the spine, or a plain "<body>" when there is none.
bool StartBookText(OpfBuild& build) {
  // Loading made sure that every spine entry names an item.
  uint32_t position = 0;
  String href, type;
  while (build.package.NextSpineItem(&position, href, type, nullptr, nullptr)) {
    if (IsTextDocument(type)) {
      return StartBookWithFirstDocument(build.context, Absolute(build, href), build.codePage);
    }
  }
  BuildContext& context = build.context;
  if (context.AppendDocumentRecord() == nullptr || !WriteBookHead(&context.textFile, context)) {
    return false;
  }
  if (context.textFile.Write(6, "<body>") != 6) {
    Reporter::ReportError(23, &context);
    return false;
  }
  return true;
}

// Every spine entry into the book text, by media type.
bool ConvertSpine(OpfBuild& build) {
  BuildContext& context = build.context;
  uint32_t position = 0;
  String href, type;
  while (build.package.NextSpineItem(&position, href, type, nullptr, nullptr)) {
    const String path = Absolute(build, href);
    if (IsTextDocument(type) || type.EqualsWide(u"application/xhtml+xml") ||
        type.EqualsWide(u"application/x-dtbook+xml")) {
      if (!ConvertPackageDocument(context, path, build.codePage, false, true)) return false;
    } else if (type.EqualsWide(u"application/x-pilot") ||
               type.EqualsWide(u"application/vnd.palm")) {
      if (!context.MayRead(path)) {
        // Outside what the build may read: as a database that cannot be
        // opened, which fails the book.
        Reporter::ReportError(kErrorCannotOpenFile, &context,
                              Reporter::RegisterText(path, kSlotKindFileName));
      } else {
        context.palmDatabases.Append(path);
      }
    } else if (type.StartsWithWide(u"image/")) {
      WriteImagePage(path, context, build.codePage);
    } else {
      context.EmbedPackageMediaFile(path, type, build.options.jpegAllowed);
    }
  }
  return true;
}

// The merge target of a medical item: "merge-into-key" (kind 2), else
// "merge-into" (kind 1), else none (kind 0).
int32_t MergeTarget(OpfPackage& package, int32_t item, String& target) {
  target = String();
  if (package.GetAttribute(static_cast<uint32_t>(item), String(u"merge-into-key"), target, true)) {
    return kMedicalKeyTable;
  }
  if (package.GetAttribute(static_cast<uint32_t>(item), String(u"merge-into"), target, true)) {
    return kMedicalNamedTable;
  }
  return kMedicalOwnTable;
}

// Parses a medical file after info 4 with its name; false when it cannot be
// read.
bool ParseMedicalFile(BuildContext& context, const String& path, XmlParser& parser) {
  String name(path);
  name.SelectByLastSeparator(u'/', u'\\', true, true);
  name.CropToSelection();
  Reporter::ReportInfo(kInfoParsingFile, &context, Reporter::RegisterText(name, kSlotKindFileName));
  if (!context.MayRead(path)) return false;
  return parser.ParseFile(path) != -1 && parser.last_error == 0;
}

bool BuildMedicalTables(BuildContext& context, const String& definitions,
                        const String& definitionsTarget, int32_t definitionsKind,
                        const String& interactions, const String& interactionsTarget,
                        int32_t interactionsKind) {
  auto fail = [&context]() {
    Reporter::ReportError(kErrorMedicalTables, &context);
    return false;
  };
  auto merging = [&context](const String& path) {
    String name(path);
    name.SelectByLastSeparator(u'/', u'\\', true, true);
    name.CropToSelection();
    Reporter::ReportInfo(kInfoMergingFile, &context,
                         Reporter::RegisterText(name, kSlotKindFileName));
  };
  XmlParser definitionsDocument;
  if (!ParseMedicalFile(context, definitions, definitionsDocument) || !context.indexSet) {
    return fail();
  }
  IndexSet& set = *context.indexSet;
  if (set.PrepareMedicalTables(definitionsTarget, definitionsKind, interactionsTarget,
                               interactionsKind, set.codePage)) {
    return fail();
  }
  merging(definitions);
  if (MergeDrugDefinitions(&context, definitionsDocument, set.drugDefinitions, set.drugInteractions,
                           set.definitionsMerged != 0, set.interactionsMerged != 0)) {
    return fail();
  }
  XmlParser interactionsDocument;
  if (!ParseMedicalFile(context, interactions, interactionsDocument)) return fail();
  merging(interactions);
  if (MergeDrugInteractions(&context, interactionsDocument, set.drugInteractions,
                            set.medicalWorkingTable.get())) {
    return fail();
  }
  Reporter::ReportInfo(kInfoMedicalTablesBuilt, &context);
  return true;
}

// The medical tables, when the package has both of their items.
bool AddMedicalTables(OpfBuild& build) {
  OpfPackage& package = build.package;
  String definitionsType, definitionsHref, interactionsType, interactionsHref;
  const int32_t definitions = package.FindManifestItemByType(
      String(u"tvx-special-medicinteract-definitions"), definitionsType, definitionsHref);
  const int32_t interactions = package.FindManifestItemByType(
      String(u"tvx-special-medicinteract-interactions"), interactionsType, interactionsHref);
  if (definitions < 0 || interactions < 0 || definitionsHref.empty() || interactionsHref.empty()) {
    return true;
  }
  String definitionsTarget, interactionsTarget;
  const int32_t definitionsKind = MergeTarget(package, definitions, definitionsTarget);
  const int32_t interactionsKind = MergeTarget(package, interactions, interactionsTarget);
  return BuildMedicalTables(build.context, Absolute(build, definitionsHref),
                            CopyInCodePage(definitionsTarget, build.codePage), definitionsKind,
                            Absolute(build, interactionsHref),
                            CopyInCodePage(interactionsTarget, build.codePage), interactionsKind);
}

// Phase 2: the book text, the media, the tables and the main build step.
int WriteBook(OpfBuild& build) {
  OpfPackage& package = build.package;
  BuildContext& context = build.context;
  Storage<String> aspPages, mediaFiles, mediaTypes;
  package.CollectAspPages(aspPages);
  package.CollectMediaFiles(mediaFiles, mediaTypes);
  bool hasAudio = false;
  for (uint32_t i = 0; i < mediaTypes.Count(); ++i) {
    hasAudio |= mediaTypes[i].StartsWithWide(u"audio/");
  }
  context.hasMedia = aspPages.Count() != 0 || hasAudio ? 1 : 0;
  context.packageFolder = CopyInCodePage(package.packagePath, kCodePageUtf16);
  context.packageFolderIsFile = 1;
  Reporter::ReportInfo(kInfoParsingFiles, &context,
                       static_cast<int32_t>(aspPages.Count()) + package.CountSpineItems());

  if (!AddAudioStart(build) || !StartBookText(build) || !ConvertSpine(build)) {
    return ReportBuildFailure(context);
  }
  for (uint32_t i = 0; i < aspPages.Count(); ++i) {
    if (!ConvertPackageDocument(context, aspPages[i], build.codePage, true, false)) {
      return ReportBuildFailure(context);
    }
  }
  for (uint32_t i = 0; i < mediaFiles.Count(); ++i) {
    context.EmbedPackageMediaFile(mediaFiles[i], mediaTypes[i], build.options.jpegAllowed);
  }
  if (!AddMedicalTables(build)) return ReportBuildFailure(context);
  String toc;
  if (package.GetTocHref(toc)) context.tocPath = Absolute(build, toc);

  BookSettings settings;
  settings.outputPath = build.output;
  settings.compression = build.options.compression;
  settings.bookType = build.bookType;
  settings.language = build.language;
  settings.codePage = build.codePage;
  settings.resizeImages = build.options.resizeImages;
  settings.minimiseVersion = build.options.minimiseVersion;
  return BuildBook(context, settings);
}

}  // namespace

int BuildFromOpfConfined(const String& source, const String& output, const BuildOptions& options,
                         const String& readRoot) {
  OpfBuild build;
  build.options = options;
  build.output = output;
  build.readRoot = readRoot;
  build.context.readRoot = readRoot;
  int done = -1;
  if (!ReadPackage(build, source, &done)) return 2;
  if (done >= 0) return done;
  return WriteBook(build);
}

int BuildFromOpf(const String& source, const String& output, const BuildOptions& options) {
  return BuildFromOpfConfined(source, output, options, String());
}
