// BookWriter: the state of one "tavr" book being written, from the settings
// of the build to the finished Palm database (type "BOOK", creator "TAVR").
//
// The build step creates one writer as a local, stores its settings in the
// public fields below, creates the output database, lets the image, index,
// text and layout stages fill the six temporary databases, and ends with
// the assembly, which copies everything into the output database in book
// order. The writer owns every database and their files: the temporary
// files (named from one reserved "qbt" name in the temporary folder, which
// stays reserved until the writer ends) are deleted by the destructor, also
// after a failure.
//
// Failures are reported through the writer's own Reportable header (the
// build step treats a non-zero last_error as a failed build); nothing is
// thrown. Not thread-safe: one build runs on one thread.
#ifndef COMPILER_OUTPUT_BOOK_WRITER_H_
#define COMPILER_OUTPUT_BOOK_WRITER_H_

#include <cstdint>
#include <memory>

#include "book_model_records.h"
#include "compression_codes.h"
#include "core_string.h"
#include "exth_block.h"
#include "palm_doc.h"
#include "raw_storage.h"
#include "record_database.h"
#include "reportable.h"
#include "storage.h"
#include "unicode_range_set.h"

// Trailing-entry flags (record 0 offset 240): which entries every text
// record carries after its data.
constexpr uint32_t kTrailingMultibyte = 1;  // UTF-8 characters run over the record end
constexpr uint32_t kTrailingPositions = 2;  // dictionary entries open in the record
constexpr uint32_t kTrailingBreaks = 4;     // page breaks in the record

// Messages of the writer.
constexpr int32_t kErrorCannotWriteOutput = 182;
constexpr int32_t kErrorCannotOpenFile = 183;
constexpr int32_t kErrorNotEnoughMemory = 222;
constexpr int32_t kErrorTooMuchText = 224;
constexpr int32_t kErrorTrailingBytes = 227;
// Huffdic: a text longer than this has its dictionary chosen on a sample
// of so many bytes (compress_huffdic.cpp).
constexpr uint32_t kHuffdicSampleLength = 1u << 21;
constexpr int32_t kInfoRecordCount = 13;
constexpr int32_t kInfoRecordProgress = 14;
constexpr int32_t kInfoHuffdicImpossible = 61;
constexpr int32_t kErrorHuffdicTooDeep = 247;      // entries nested too deep to decode
constexpr int32_t kErrorHuffdicNotVerified = 248;  // a record did not decode to its text

// One media file of the book as the build step lists it.
struct BookMediaEntry {
  int32_t kind;         // media kind of the embedding table
  int32_t firstRecord;  // first media record, relative to the first image record
  int32_t endRecord;    // one past its last record
  uint32_t words[2];    // the entry's two further words, carried as they are
};

// What the layout records step found, in numbers inside the layout database.
struct LayoutResult {
  uint16_t fcisFirst = 0xFFFF, fcisCount = 0;  // 0xFFFF: none
  uint16_t flisFirst = 0xFFFF, flisCount = 0;
  uint16_t fdstFirst = 0xFFFF, fdstCount = 0;
  uint32_t flowSections = 0;
};

class BookWriter : public Reportable {
 public:
  // Reserves the temporary name and creates the six temporary databases; a
  // database that cannot be created stays null (its stage reports it).
  BookWriter();
  // Destroys the temporary databases and deletes their files and the
  // reserved name; an output database still open is saved (error 182 when
  // that fails).
  ~BookWriter();
  BookWriter(const BookWriter&) = delete;
  BookWriter& operator=(const BookWriter&) = delete;

  // Creates the output database at `path` and keeps the compression code.
  // Error 182 with the path, and false, when it cannot be created. A staged
  // database is written under a fresh temporary name in the path's folder
  // and takes the path's place only when SaveOutputDatabase is called (the
  // destructor drops it unsaved), so a book that fails never replaces an
  // earlier one nor leaves half a book; messages still name the path.
  bool CreateOutputDatabase(const String& path, uint32_t compression, bool staged = false);
  // Writes the output database to its file (a staged one then replaces the
  // file at the path) and destroys it. Error 182 with the path, and false,
  // when the file cannot be written whole or put in place; a staged file is
  // then removed.
  bool SaveOutputDatabase();
  // Drops the output database without writing it; a staged file is removed.
  void DiscardOutputDatabase();

  // Copies the valid entries (index number not -1) of the index set's
  // position list, sorted by text start (equal starts: the longer first;
  // otherwise in list order), and sets kTrailingPositions when there is one.
  // True on failure (memory).
  bool CollectPositionEntries(const Storage<IndexPosition>& positions);
  // Copies the break positions (ascending text offsets) and their flag
  // bytes (non-zero: round the break up) and sets kTrailingBreaks when there
  // are any. True on failure (memory).
  bool CollectBreakPositions(const Storage<uint32_t>& positions, const Storage<uint8_t>& flags);

  // Cuts the book text into records, stores them compressed as the
  // compression code says, and saves and closes the text database. Sets
  // the font signature (extended-header record 300) and the record size.
  // Errors: 224 for more than 3,963,617,280 bytes (no records), 183 when
  // the text database is missing or cannot be saved, 222 per record that
  // cannot be made.
  void WriteTextRecords(const uint8_t* text, uint32_t length);
  // Appends one text record holding `length` bytes of text.
  void WriteTextRecord(uint32_t length, const uint8_t* data);
  // Stores one image or media file in the media database. An image (kind 34)
  // goes through AddImageRecord, which replaces its kind; any other file is
  // copied as it is into records of at most 64,512 bytes (`limit`) or one
  // record. A media file that cannot be read or stored: warning 74 with its
  // name; the records already added stay.
  void AddImageFile(ImageRecord& record, bool limit);
  // Converts an image for the book within 64,512 bytes (`limit`) or without
  // bound, and stores it as one media record (a GIF with its palette block,
  // a BMP with its palette mapped); *kind becomes 37 (GIF), 38 (JPEG) or 39
  // (BMP). An image that cannot be made: AddInvalidImageRecord.
  void AddImageRecord(bool limit, ImageRecord& record, int32_t* kind);
  // A 4-byte zero record, so that the image numbers after it stay right,
  // and warning 76 with the file name.
  void AddInvalidImageRecord(const String& fileName);
  // Writes the layout records (FDST, FLIS, FCIS) of the frame layout into
  // the layout database and fills layoutResult: section 0 runs to the end of
  // flow section 0 of the list, the others count from there; runs showing
  // only end tags and spaces are left out unless flagged. Empties both lists
  // and closes the layout database. A failure (a section not defined, a tree
  // without frames, a record too large, memory) discards the layout
  // database: the book then has no layout records. Nothing is reported.
  void WriteLayoutRecords(Storage<FrameLayoutRun>& runs, Storage<FlowSection>& sections,
                          const uint8_t* text, uint32_t size);
  // Huffdic compression of the text (huffdic_compressor.h): fills the text,
  // CDIC and HUFF databases and the huffdic record lengths. True when it is
  // impossible (info 61: the text is then written with PalmDOC) or failed
  // (error 246: a code longer than 32 bits; 249: the code file; no fallback).
  bool CompressHuffdic(const uint8_t* text, uint32_t length);
  // Decodes text records 1 .. textCount of the output database with the HUFF
  // record at `huffRecord` and the CDIC records after it (huffdicCount
  // records in all), each without its trailing entries, and compares them
  // with the text in turn; decodedLengths[r] gets record r + 1's decoded
  // length. True, with info 62, when every record gave its text; otherwise
  // error 248 once (or 247 for entries nested too deep) and every record is
  // still decoded.
  bool VerifyHuffdicText(uint32_t huffRecord, uint32_t huffdicCount, uint32_t textCount,
                         const uint8_t* text, uint32_t length, RecordDatabase* output,
                         uint32_t* decodedLengths);

  // Writes the book: record 0 and every record of the temporary databases
  // (saved first when a stage left one open) and of the merged databases, in
  // book order, with the trailing entries of the text records, which read
  // `text` (the book text, `length` bytes). With `minimise` the file format
  // version is the lowest the book's features allow, else 7. The unique id
  // comes from the tick count. False after an error: 183 (a database that
  // cannot be opened), 222 (a record that cannot be made, the record limits
  // included), 227 (trailing entries beyond their 32,768-byte room); the
  // records copied so far stay. No output database: false, no message.
  bool AssembleBook(bool minimise, const uint8_t* text, uint32_t length);
  // The file format version by the settings (see AssembleBook).
  uint32_t ChooseFileVersion(bool minimise) const;
  // The database name made of the text: spaces become '_', characters above
  // U+0100 a letter, letters lose their accents, digits, '_', '.' and '-'
  // stay, everything else goes; more than 27 characters keep the first 12,
  // '-' and the last 14. NUL-terminated in `name`. True when it differs from
  // the text.
  static bool MakeDatabaseName(char name[32], const String& text);

  // Saves a temporary database, reports error 183 with its file name when
  // the save fails, and destroys it. True when it was written (or absent).
  bool CloseTemporaryDatabase(std::unique_ptr<RecordDatabase>& database, const String& fileName);

  // The record size of a book text of `length` bytes under the compression
  // code; 0 when the text is too long for any.
  static uint32_t ChooseRecordSize(uint32_t compression, uint64_t length);

  // ---- Settings and products, in the order the build step meets them ----
  String outputPath;
  std::unique_ptr<RecordDatabase> outputDatabase;
  String huffFileName;
  std::unique_ptr<RecordDatabase> huffDatabase;
  String textFileName;
  std::unique_ptr<RecordDatabase> textDatabase;
  String cdicFileName;
  std::unique_ptr<RecordDatabase> cdicDatabase;
  String indexFileName;
  std::unique_ptr<RecordDatabase> mediaDatabase;
  String mediaFileName;
  std::unique_ptr<RecordDatabase> indexDatabase;
  String layoutFileName;
  std::unique_ptr<RecordDatabase> layoutDatabase;

  uint32_t recordSize = 0;       // uncompressed bytes of a text record
  uint32_t huffdicSampleLength = kHuffdicSampleLength;  // lowered by tests
  RawStorage huffdicLengths{4};  // uncompressed length of each huffdic text record
  uint32_t textLength = 0;       // bytes of the whole book text
  int32_t indexRecords[13];      // index slots 1-13 as the index build returns them
  int32_t textCodePage = 1252;   // 1252 or 65001
  uint32_t bookType = 2;
  uint16_t locale = 9;
  uint32_t compression = kCompressionNone;
  uint32_t headerFlags = 0;    // record 0 offset 128
  uint16_t inputLanguage = 0;  // dictionary languages
  uint16_t outputLanguage = 0;
  uint32_t trailingFlags = 0;  // kTrailing* bits
  Storage<IndexPosition> positionEntries;
  Storage<uint32_t> breakPositions;
  Storage<uint8_t> breakFlags;
  ExthBlock exth;
  uint8_t layoutFlag = 0;        // the book has frame-layout content
  uint8_t unicodeIndexFlag = 0;  // the index keys are Unicode
  uint8_t utf8Flag = 0;          // the text is UTF-8
  String title;                  // in the book's code page
  String databaseName;           // empty: made from the title
  int32_t coverNumber = -1;      // image numbers relative to the first image record
  int32_t thumbnailNumber = -1;
  uint8_t generatedCover = 0;  // the cover's file name holds ".fake."
  LayoutResult layoutResult;
  Storage<String> mergedFiles;  // Palm databases whose records are appended
  Storage<BookMediaEntry> mediaList;

 private:
  // Opens one temporary database named prefix + extension.
  void CreateTemporary(const String& prefix, const char* extension, uint32_t flags,
                       String* fileName, std::unique_ptr<RecordDatabase>* database);
  // Appends the three pieces as one output record, zero-padded to a multiple
  // of padTo, with warning 108 above 64,512 bytes; error 222 when it cannot.
  bool AddOutputRecord(const uint8_t* first, uint32_t firstLength, const uint8_t* second,
                       uint32_t secondLength, const uint8_t* third, uint32_t thirdLength,
                       uint32_t padTo, uint32_t* written);
  // A source record appended padded to a multiple of 4 (images, layout).
  bool CopyRecordPadded(RecordDatabase* source, uint32_t number, uint32_t* written);
  // A source record appended with the multibyte entry and the other
  // trailing bytes after it, unpadded (also with none: index and merged
  // records).
  bool CopyTextRecordWithTrailer(RecordDatabase* source, uint32_t number, const uint8_t* multibyte,
                                 uint32_t multibyteCount, const uint8_t* trailing,
                                 uint32_t trailingCount, uint32_t* written);
  // Saves a stage's database when still open, then opens its file for
  // reading; error 183 with the file name when it cannot be read.
  std::unique_ptr<RecordDatabase> ReopenTemporary(std::unique_ptr<RecordDatabase>& open,
                                                  const String& fileName);
  // A Palm database opened for reading; error 183 with the path when it
  // cannot be.
  std::unique_ptr<RecordDatabase> OpenForReading(const String& path);
  // Saves the database, reports `error` with the file name when that fails,
  // and destroys it. True when it was written (or absent).
  bool SaveAndClose(std::unique_ptr<RecordDatabase>& database, const String& fileName,
                    int32_t error);
  // Discards a temporary database and deletes its file.
  static void DropTemporary(std::unique_ptr<RecordDatabase>& database, const String& fileName);

  // Removes the staged output file, when there is one.
  void RemoveStagedOutput();

  String stagedPath_;    // the staged output's file; empty when not staged
  String reservedName_;  // the "qbt" file that keeps the names this run's
  UnicodeRangeSet fontSignature_;
  PalmDocEncoder palmDoc_;
};

#endif  // COMPILER_OUTPUT_BOOK_WRITER_H_
