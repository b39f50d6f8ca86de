// FileScriptSource: a script source that reads a text file page by page in
// any supported code page, converting each page to UTF-16 when it is first
// read. Whoever makes one tells it the code page, where the text starts in
// the file and whether UTF-16 text is stored big-endian.
//
// Positions count the file's units from the text offset: 16-bit units for
// UTF-16 (65002), bytes for every other code page. A page covers at most
// 4,096 of those units, and for a multi-byte code page it ends after the
// character that holds its last unit, so a character never straddles two
// pages: the page after it starts where it ended (pages are found by the
// byte ranges they cover, which the source learns as it reads on). Positions
// inside such a page map to and from unit offsets through a position index
// kept with the page.
//
// Pages are shared by reference count: each ReadPage of a cached page adds
// one, each ReleasePage drops one, and a page goes at 0. Every failure (a
// position past the end, a short read, a failed conversion, no memory) is an
// answer of false. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_FILE_SCRIPT_SOURCE_H_
#define FOLIVANE_COMPILER_SCRIPT_FILE_SCRIPT_SOURCE_H_

#include <cstdint>
#include <string>

#include "lead_byte_table.h"
#include "script_source.h"
#include "storage.h"
#include "text_slice.h"

class File;
class TextPositionIndex;

class FileScriptSource : public ScriptSource {
 public:
  // Source units a page covers at most.
  static constexpr uint32_t kPageUnits = 4096;

  FileScriptSource();
  ~FileScriptSource() override;

  // Reads the text of an open file from byte `textOffset` on, in the code
  // page (65002: UTF-16, big-endian when `byteSwapped`). An owned file is
  // deleted by Close. False when the file is not open or its size cannot be
  // read (the source then holds nothing).
  bool Attach(File* file, bool owned, int64_t textOffset, int32_t codePage, bool byteSwapped,
              int32_t sourceType);
  // Opens the file at a UTF-8 path for reading and attaches it, owned.
  bool OpenNative(const std::string& path, int64_t textOffset, int32_t codePage, bool byteSwapped,
                  int32_t sourceType);
  void SetTitle(const TextSlice& title) { title_ = title; }
  // Pages held now (a test's view of the cache).
  uint32_t CachedPageCount() const;

  // Deletes an owned file and forgets it; cached pages stay until released.
  void Close() override;
  bool ReadPage(int64_t position, ScriptPage* page, bool inner, bool noLoad) override;
  void ReleasePage(uint32_t id) override;
  int64_t MapPosition(int64_t pageStart, uint32_t offset, int32_t context) override;
  uint32_t UnmapPosition(int64_t pageStart, int64_t position, int32_t context) override;
  // Units of the file's encoding from the text offset to the end.
  int64_t TotalLength() override { return totalLength_; }
  // The title entry {3, "Title", title}, for index 0 of any type.
  bool GetInfo(int32_t index, int32_t type, DocumentInfoEntry& out) override;
  int32_t SourceType() override { return sourceType_; }
  int32_t Language() override { return 0; }

 private:
  struct Page {
    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { Free(); }
    void Free();

    int64_t start = 0;
    int64_t span = 0;
    char16_t* data = nullptr;  // owned; null: a free record
    uint32_t length = 0;
    uint32_t id = 0;
    int32_t references = 0;
    // How unit offsets map to source positions when they differ: UTF-8
    // pages keep a position index, other multi-byte pages the source offset
    // of each unit (length + 1 entries). Neither: one unit per position.
    TextPositionIndex* index = nullptr;
    uint16_t* unitOffsets = nullptr;
  };

  // The trail bytes a lead byte of the code page announces.
  uint32_t TrailCount(uint8_t lead) const;
  // The start of the page holding `position`; learns page ends on the way.
  bool FindPageStart(int64_t position, int64_t* start);
  // Reads the units of the page at `start` into the input buffer and finds
  // where the page ends (bufferedStart_, bufferedEnd_).
  bool ReadPageBytes(int64_t start);
  // Fills a free record with the page whose units are in the input buffer.
  bool LoadPage(Page& page);
  bool ConvertBytes(Page& page);
  Page* FindLoadedPage(int64_t start);
  uint32_t NextId();

  File* file_ = nullptr;
  bool ownsFile_ = false;
  int64_t textOffset_ = 0;
  int64_t totalLength_ = 0;
  int32_t codePage_ = 0;
  bool utf16_ = false;
  bool byteSwapped_ = false;
  // Code pages whose characters may take several bytes: pages end on
  // character boundaries, found by walking lead bytes.
  bool multiByte_ = false;
  LeadByteTable leadBytes_;
  uint32_t maxTrail_ = 0;
  int32_t sourceType_ = kSourceTypePlain;
  TextSlice title_;
  uint32_t nextId_ = 1;
  Storage<Page> cache_{2};
  // Multi-byte code pages: the starts of the pages found so far, in order;
  // the last is the start of the first page whose end is not yet known.
  Storage<int64_t> pageStarts_{8};
  // The raw bytes of the page read last: its start (-1 none) and the units
  // it keeps; the units after them belong to the next page.
  uint8_t* input_ = nullptr;
  int64_t bufferedStart_ = -1;
  uint32_t bufferedEnd_ = 0;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_FILE_SCRIPT_SOURCE_H_
