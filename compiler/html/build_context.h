// BuildContext: the state of one compile run. A build front end makes it as a
// local, the HTML converter's handlers fill it while the documents are
// converted, and the main build step reads it to write the book.
//
// It owns the two temporary text files the converter writes into (the book
// text and the slave-frame text: every stored position is a byte offset into
// one of them), the lists of link references and link targets, the embedding
// table of media files and the fix-ups that patch their record numbers into
// the text, the metadata records of the extended header, the guide text, the
// break positions, the documents and the index set. The fields are the build's record and
// are read and set directly by the front ends and the main build step; the
// operations below are the services with rules of their own.
//
// Failures are reported through the context's own Reportable header (errors
// 179, 184, 225, 232 make the build fail at its end; warnings 65, 66, 73-75,
// 82, 85, 97, 98, 106 do not) and give a false or empty result; nothing throws. The
// destructor deletes both temporary files, whatever happened. One thread;
// one build.
#ifndef COMPILER_HTML_BUILD_CONTEXT_H_
#define COMPILER_HTML_BUILD_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "build_records.h"
#include "core_string.h"
#include "file.h"
#include "filepos_ref.h"
#include "index_set.h"
#include "path_services.h"
#include "raw_storage.h"
#include "reportable.h"
#include "storage.h"
#include "string_scanner.h"

// Bits of BuildContext::flags, handed to the book writer.
enum : uint32_t {
  kContextAllScripting = 0x02,  // -allscript, or every stylesheet validly marked
  kContextStartReading = 0x08,  // the guide names a start-reading location
  kContextLanguageTags = 0x80,  // some element of the source carries "lang"
};

// Break kinds of BuildContext::breakKinds.
enum : uint8_t {
  kBreakPage = 0,          // a page break, or the end of a non-crossable section
  kBreakSectionStart = 1,  // the start of a non-crossable section
};

// An open tvx:section or tvx:frameset: the layout in force when it began,
// with the cursor and insertion index in it.
struct SectionStackEntry {
  uint32_t layout = 0;
  const LayoutNode* cursor = nullptr;
  int32_t insertion = -1;
};

class BuildContext : public Reportable {
 public:
  // Empty lists; reserves the names of the two temporary files in the
  // temporary folder (they stay unnamed when no name can be had, and
  // OpenTextFiles then fails).
  BuildContext();
  // Closes the files and deletes both temporary files.
  ~BuildContext();
  BuildContext(const BuildContext&) = delete;
  BuildContext& operator=(const BuildContext&) = delete;

  // ---- Lifetime ----

  // Before the first document: keeps the JPEG-allowed setting, empties the
  // link, media and document lists and opens the text files.
  bool ResetForBuild(bool jpeg_allowed);
  // Opens (creating anew) both text files for reading and writing; error 184
  // and false when either cannot be opened.
  bool OpenTextFiles();

  // ---- Documents and text ----

  // The current position in the book text, where the next byte written goes.
  uint32_t TextPosition() const;
  // A new document record with an empty name and zero positions; its name
  // for the caller to fill. Null when out of memory (error 14).
  String* AppendDocumentRecord();
  // The record named so (ignoring ASCII case), *is_new false; otherwise a new
  // record with the name, *is_new true. An empty name always makes a new
  // record. Null when out of memory (error 14). Records never move.
  DocumentRecord* FindOrAddDocument(const String& name, bool* is_new);
  // Before each document is converted: a fresh section layout starting at
  // the current position, and for a named document info 4 with the
  // file-name part and a link target at the current position for the
  // document's start (its path without any '#' part, no anchor).
  void BeginDocument(const String& file_name);
  // After the conversion: appends the slave-frame text to the book text at
  // its current position (which becomes the main text's length, the end of
  // document 0) and closes the slave-frame file. False when the copy failed
  // (error 23).
  bool LoadOutputText();
  // Where the slave-frame text begins in the book text once LoadOutputText
  // has appended it: the end of document 0.
  uint32_t SlaveTextOffset() const;

  // ---- Links ----

  // Where a place lies in the book text: its position, moved by
  // SlaveTextOffset() when it lies in the slave-frame text.
  uint32_t BookPosition(const FileposRef& place) const;
  // The book position of the first-added link target with the reference's
  // file and anchor (ignoring ASCII case); 0 when there is none.
  uint32_t FindLinkTarget(const FileposRef& reference) const;
  // Info 7. Gives every link reference the first-added target with its file
  // and anchor and marks that target referenced. Of the references that find
  // no target, only the first of each run of equal ones keeps its
  // report-if-unresolved word, unless it sorts after every target. Neither
  // list is reordered.
  void ResolveLinks();
  // Info 9. Writes each resolved target's position over the ten placeholder
  // digits of its reference, warns of the unresolved ones (65, then 66 once),
  // and writes every media fix-up's record number + 1 over its five digits.
  // Offsets and targets in the slave-frame text are moved by
  // SlaveTextOffset(). The text file's position is restored.
  void WriteHyperlinks();

  // Marks the section layouts that referenced link targets lie in as
  // reachable (targets in the order added, layouts in the order made).
  void MarkReachableSections();

  // Whether the build may read the file (see readRoot).
  bool MayRead(const String& file) const { return MayReadBelow(readRoot, file); }

  // The last document text HtmlConverter::LoadSourceText read and decoded
  // without reporting anything, kept (when small) so that a spine naming one
  // document many times reads and decodes it once. RecallSourceText gives
  // it for the same path and target code page: the text as it was loaded,
  // its file name registered again as the load registered it, and the code
  // page detected; false when it is not the one kept.
  void RememberSourceText(const String& path, int32_t target_code_page, const StringScanner& text,
                          int32_t detected_code_page);
  bool RecallSourceText(const String& path, int32_t target_code_page, StringScanner* text,
                        int32_t* detected_code_page) const;

  // ---- Media ----

  // Finds or adds the embedding-table entry {file name, JPEG allowed, width,
  // height} and gives its first media record number in *record_number (-1
  // when the file has no records); true when it has records. A missing,
  // empty or folder file: warning 73 once per entry. Error 179 at 99,999
  // entries. Warning 75 for a file that is no image when warn_if_not_image.
  bool EmbedMediaFile(const String& file_name, const String& media_type, int32_t* record_number,
                      bool warn_if_not_image, bool jpeg_allowed, uint32_t width, uint32_t height);
  // Embeds the reference's image and records where its record number goes in
  // the text; true when the fix-up was recorded, so the caller writes the
  // placeholder.
  bool AddLinkFixup(const ImageRef& reference);
  // Embeds a media file the package lists: warning 74 and false when the path
  // names no existing, non-empty file.
  bool EmbedPackageMediaFile(const String& path, const String& media_type, bool jpeg_allowed);
  // The name under which a file is known in the book's embedding index, in
  // `code_page` with '/' between folders: its path relative to the package
  // folder while keepDynamicFolders is set (warning 97 and false for a file
  // outside that folder), else only its file name.
  bool RegisterEmbeddedFileName(String* out, const String& file_name, int32_t code_page);

  // ---- The index set (build_context_index.cpp) ----

  // Replaces the index set by a new one for the code page and language and
  // keeps the default lookup index and key names; false when it cannot be
  // made (memory).
  bool CreateIndexSet(int32_t code_page, int32_t language, const String& default_index,
                      const String& default_key);
  // Enters a file or document of the book in the embedding index under its
  // registered name (see RegisterEmbeddedFileName; its warning 97 ends it):
  // its kind, its range and extra word, and its text position (or, for a
  // document without one, a position entry). Warning 98 for a name that is
  // there already. Nothing without an index set.
  void RegisterDocumentInIndex(const EmbeddingRecord& record, const String& file_name);
  // An anchor other books and the reading system may name: the newest
  // section layout becomes reachable, and the anchor's name a key of the
  // external-anchor table with its text position (tag 257). A name used
  // before: warning 106, and the entry keeps both positions, the first
  // first.
  void AddExternalAnchor(const FileposRef& anchor);
  // A global script function of the book, under the key "{" + name of the
  // global-name table: its two text ranges (tags 520 and 521; relative to
  // the newest document's start unless in the main text), 0 (tag 259) and,
  // outside the main text, the document's index (tag 260). A name used
  // before: error 225 (the tags are still added).
  void AddGlobalScriptFunction(const String& name, int32_t start1, int32_t end1, int32_t start2,
                               int32_t end2, bool in_main_text);

  // ---- Metadata and guide ----

  // Adds a text metadata record of the type (the value converted to the code
  // page), applies the 30 KB budget and reports it (info 38).
  void CollectMetadataRecords(const String& value, int32_t code_page, uint32_t type);
  // Info 38: the record's label (padded to 16 characters) and the value in
  // double quotes.
  void ReportMetadataRecord(const String& value, uint32_t type);
  // Adds the numeric record 116 (start reading) with the position, under the
  // same budget, and reports it.
  void ReadStartReadingPosition(uint32_t position);
  // Adds one reference element to the guide text; warning 82 and nothing
  // added for an empty title.
  void ReadGuideReferences(const String& title, const String& type, const String& href,
                           const String& onclick, int32_t code_page);

  // ---- Breaks ----

  // Appends a break position with its kind.
  void AddBreakPosition(uint32_t position, uint8_t kind);
  // Appends a section layout made empty by StartFreshLayout, starting at 0;
  // null when memory ran out (error 14).
  SectionLayout* AppendFreshLayout();

  // ---- Forms (build_context_forms.cpp) ----

  // Takes the form as the open form. A form open already: warning 101 and
  // nothing else. A form without a name, or whose name the global-name
  // table holds already (warning 107 with the old name), gets a generated
  // one ("1__form", "2__form", ... counted in base 36 over the build),
  // which `form` keeps too; the rest of it moves into the open form.
  void OpenForm(FormRef& form);
  // Appends the control to the open form; warning 104 without one.
  void AddFormControl(FormControlRef&& control);
  // Ends the open form at `end` and writes it with its controls into the
  // global-name table; warning 105 without an open form. Nothing without an
  // index set.
  void CloseForm(uint32_t end);
  bool FormIsOpen() const { return openForm.position != kNoFormPosition; }

  // ---- Sections and frames (build_context_sections.cpp) ----

  // A tvx:section or tvx:frameset starting at `position`: a new section
  // layout, fresh or (additive) a copy of the one in force; a section that
  // may not be crossed also gets a break (position, kBreakSectionStart).
  void BeginSection(uint32_t position, bool crossable, bool additive);
  // Its end: the layout from before the section comes back from
  // `position` on; a section that may not be crossed gets a break
  // (position - 1, kBreakPage). Nothing without an open section.
  void EndSection(uint32_t position);
  // Puts the layout cursor at the node of `copy` that stands where
  // `saved` stands in `source`, and the insertion index back to `insertion`.
  void RelocateLayoutCursor(LayoutNode* copy, const LayoutNode* source, const LayoutNode* saved,
                            int32_t insertion);
  // Places the frame, showing document `document`, in the newest section
  // layout's tree (see build_context_sections.cpp).
  void AddSlaveFrameToLayout(int32_t document, const SlaveFrame& frame);

  // ---- The build's record (see the class comment) ----

  String title;         // in the output code page; must not be empty for a book
  String databaseName;  // empty when the package names none
  File textFile;
  String textPath;
  // WarningsWritten() when the build began: every warning printed
  // since makes it a build with warnings, also one raised on an object other
  // than the context (a converter, an image).
  uint32_t warningsAtStart = 0;
  File slaveFile;
  String slavePath;
  String guideText;
  String defaultLookupIndex;
  String defaultLookupKey;
  String coverPath;                    // empty without a cover
  String tocPath;                      // the NCX file; empty without one
  std::unique_ptr<IndexSet> indexSet;  // null until CreateIndexSet
  Storage<LinkRef> linkReferences{6};
  Storage<FileposRef> linkTargets{6};
  Storage<uint32_t> numericMetadataValues;
  Storage<uint32_t> numericMetadataTypes;
  Storage<String> textMetadataValues;
  Storage<uint32_t> textMetadataTypes;
  Storage<EmbeddedFileEntry> embeddedFiles{6};
  Storage<MediaFixup> mediaFixups{6};
  uint32_t nextMediaRecord = 0;
  // Document 0 is the main text; see DocumentRecord.
  Storage<DocumentRecord> documents;
  uint32_t flags = 0;
  uint16_t dictionaryInputLanguage = 0;  // both 0 unless the book is a dictionary
  uint16_t dictionaryOutputLanguage = 0;
  uint8_t frameFlag = 0;
  uint8_t aspAsBinary = 0;
  uint8_t hasMedia = 0;  // the package has ASP pages or audio media
  String packageFolder;
  // Set for a package of unknown origin (an unpacked container): every file
  // the build reads must lie below it, and one that does not counts as
  // missing. Empty: any file may be read.
  String readRoot;
  uint8_t packageFolderIsFile = 0;  // packageFolder names a file whose folder counts
  uint8_t keepDynamicFolders = 1;
  uint8_t resizeImages = 1;
  uint8_t jpegAllowed = 1;
  Storage<String> palmDatabases;
  // Section layouts in the order made, the layout cursor (a node inside the
  // newest layout's tree, null when none, with the child index where the
  // next frame goes) and the section stack (three words per open section:
  // the layout index current when it began, the saved cursor node and
  // insertion index).
  Storage<SectionLayout> sectionLayouts;
  LayoutNode* layoutCursor = nullptr;
  int32_t layoutInsertion = -1;
  Storage<SectionStackEntry> sectionStack;
  Storage<uint32_t> breakPositions;
  Storage<uint8_t> breakKinds;
  String startReadingHref;
  uint32_t formNameCounter = 0;  // the last generated form name's number
  FormRef openForm;              // position kNoFormPosition between forms

 private:
  // Shortens the Review, then the Description, while the metadata exceed
  // 30 KB (warning 85 each time); error 232 and false when that is not
  // enough.
  bool ApplyMetadataBudget();
  void ReportNumericMetadata(uint32_t value, uint32_t type);
  // Digits to write over a placeholder of the text file.
  struct TextPatch {
    uint32_t offset;
    uint32_t count;
    char digits[16];  // an ASCII number of `count` digits
  };
  // Writes each patch's digits at its offset of the text file, the patches
  // made earlier first where two overlap (error 23 where the text cannot
  // be read or written).
  void PatchText(std::vector<TextPatch>& patches);
  // The embedding table's entry for the file and the embedding asked (the
  // first such), through an index of embeddedFiles; -1 for none.
  int32_t FindEmbeddedFile(const std::u16string& key);
  // The index key of a UTF-16 file name and an embedding: the JPEG flag, the
  // thumbnail size and the name with ASCII letters folded.
  static std::u16string EmbeddingKey(const String& utf16_name, uint8_t jpeg, uint32_t width,
                                     uint32_t height);

  // Key -> entry of embeddedFiles[0, indexedEmbeddedFiles_).
  std::unordered_map<std::u16string, uint32_t> embeddedIndex_;
  uint32_t indexedEmbeddedFiles_ = 0;

  // What RememberSourceText keeps; the path empty when nothing is.
  struct SourceMemo {
    String path;
    int32_t targetCodePage = -1;
    int32_t detectedCodePage = -1;
    StringScanner text;
    // A copy starts with the cursor unset; the loaded text's is kept here.
    int32_t cursor = -1;
    uint8_t cursorCharLength = 1;
  };
  SourceMemo sourceMemo_;
};

// Embeds the pictures the table of contents names (tvx:meta-img) as media
// of the book and gives their record numbers. A seam for the table's tests.
class MediaRecordResolver {
 public:
  explicit MediaRecordResolver(BuildContext* context) : context_(context) {}
  virtual ~MediaRecordResolver() = default;
  // The picture's media record number (embedded once, warning 75 when it is
  // no picture); 0xFFFF when it has none.
  virtual uint32_t Resolve(const String& file_name);

 private:
  BuildContext* context_;
};

// The output code page of the front ends: 1252 stays, every other code page
// gives UTF-8 (65001).
int32_t OutputCodePage(int32_t code_page);

// The form's name as a key of the global-name table; true when it was new
// there (it stays either way). False for an empty name.
bool AddFormNameIfNew(IndexTable& names, const FormRef& form);
// Gives the form the first free generated name: the counter raised by one
// and written in base 36 before "__form", at most 1000 tries; true when a
// free one was found.
bool MakeUniqueFormName(FormRef& form, IndexTable& names, uint32_t* counter);
// Writes the form and its controls as entries of the global-name table.
bool AddFormToIndex(const FormRef& form, IndexTable& names);

// A muted copy of the whole text (whatever its selection) converted to the
// code page, selected whole; a text without encoding is copied as it is.
String CopyInCodePage(const String& text, int32_t code_page);

// Converts the text to the book's code page. When the code page lacks some
// of its characters (they become '?'), warning 124 names the text (its first
// 60 characters) and says that -unicode keeps them, on `owner`; the
// converter's own unnamed warning 3 stays silent. False when the text could
// not be converted at all.
bool ConvertForBook(String& text, int32_t code_page, Reportable* owner);

// The anchor a link names: the text after the first '#' that comes before any
// '?', with its %XX escapes decoded as UTF-8 (how writers spell ids with
// blanks or letters beyond ASCII) and '+' kept as a plus; the text as written
// when it does not decode. UTF-16, selected whole; empty without a '#'.
String LinkAnchorOf(const String& href);

// The media kind of a file by its media type (compared ignoring case,
// "image/" as a prefix) or, when that names no kind, its extension.
uint32_t MediaKindOf(const String& media_type, const String& file_name);

#endif  // COMPILER_HTML_BUILD_CONTEXT_H_
