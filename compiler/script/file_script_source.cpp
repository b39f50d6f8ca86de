#include "file_script_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checked_alloc.h"
#include "code_page.h"
#include "file.h"
#include "record_view.h"
#include "text_position_index.h"

namespace {

// Room of a page buffer: a page of a byte code page keeps at most
// kPageUnits bytes plus the trail bytes of the character that holds its last
// unit, and no byte gives more than one UTF-16 unit.
constexpr uint32_t kMaxTrail = 3;
constexpr uint32_t kPageRoom = FileScriptSource::kPageUnits + kMaxTrail + 1;

// The view through which a page's text is written: the page buffer as a
// record of its own.
class PageView : public RecordView {
 public:
  PageView(char16_t* units, uint32_t capacity) : units_(units), capacity_(capacity) {}
  const uint8_t* Lock() override { return reinterpret_cast<const uint8_t*>(units_); }
  void Unlock() override {}
  uint8_t* LockForWrite() override { return reinterpret_cast<uint8_t*>(units_); }
  bool Write(uint32_t offset, const void* bytes, uint32_t n) override {
    if (offset > Size() || n > Size() - offset) return false;
    std::memcpy(LockForWrite() + offset, bytes, n);
    return true;
  }
  uint32_t Index() const override { return 0; }
  uint32_t Size() const override { return capacity_ * 2; }

 private:
  char16_t* units_;
  uint32_t capacity_;
};

// Converts n bytes of a code page into the view as UTF-16 and gives the
// units written; UTF-8 through the indexed converter, which fills `index`.
bool ConvertIntoView(RecordView& view, const uint8_t* bytes, uint32_t n, int32_t codePage,
                     TextPositionIndex* index, uint32_t* units) {
  uint8_t* target = view.LockForWrite();
  uint32_t size = view.Size();
  bool failed;
  if (target == nullptr) {
    failed = true;
  } else if (codePage == kCodePageUtf8) {
    // The converter needs a unit of room for every byte.
    failed = size / 2 < n || ConvertFromUtf8Indexed(&size, index, bytes, n, kCodePageUtf16, target);
  } else {
    failed = MultiByteToUtf16(n, bytes, codePage, reinterpret_cast<char16_t*>(target), &size);
  }
  view.Unlock();
  *units = failed ? 0 : size / 2;
  return !failed;
}

}  // namespace

void FileScriptSource::Page::Free() {
  delete[] data;
  data = nullptr;
  delete index;
  index = nullptr;
  delete[] unitOffsets;
  unitOffsets = nullptr;
  id = 0;
  references = 0;
}

FileScriptSource::FileScriptSource() = default;

FileScriptSource::~FileScriptSource() {
  Close();
  delete[] input_;
}

bool FileScriptSource::Attach(File* file, bool owned, int64_t textOffset, int32_t codePage,
                              bool byteSwapped, int32_t sourceType) {
  Close();
  cache_.Clear();
  pageStarts_.Clear();
  bufferedStart_ = -1;
  totalLength_ = 0;
  file_ = file;
  ownsFile_ = owned;
  codePage_ = codePage;
  utf16_ = codePage == kCodePageUtf16;
  byteSwapped_ = byteSwapped;
  sourceType_ = sourceType;
  leadBytes_.SetCodepage(codePage);
  maxTrail_ = 0;
  for (uint32_t b = 0; b < 256; ++b) maxTrail_ = std::max(maxTrail_, TrailCount(uint8_t(b)));
  multiByte_ = !utf16_ && maxTrail_ > 0;

  int64_t size = file != nullptr && file->IsOpen() ? file->GetSize() : -1;
  if (input_ == nullptr) input_ = AllocateArray<uint8_t>(2 * kPageRoom);
  if (size < 0 || textOffset < 0 || input_ == nullptr ||
      (multiByte_ && pageStarts_.Append(0) < 0)) {
    Close();
    return false;
  }
  textOffset_ = textOffset;
  int64_t bytes = std::max<int64_t>(0, size - textOffset);
  // An odd last byte of UTF-16 text is no unit.
  totalLength_ = utf16_ ? bytes / 2 : bytes;
  return true;
}

bool FileScriptSource::OpenNative(const std::string& path, int64_t textOffset, int32_t codePage,
                                  bool byteSwapped, int32_t sourceType) {
  File* file = new (std::nothrow) File();
  if (file == nullptr) return false;
  if (!file->OpenNative(path, kFileAccessRead | kFileOpenExisting | kFileShareRead)) {
    delete file;
    return false;
  }
  return Attach(file, true, textOffset, codePage, byteSwapped, sourceType);
}

void FileScriptSource::Close() {
  if (ownsFile_) delete file_;
  file_ = nullptr;
  ownsFile_ = false;
}

uint32_t FileScriptSource::CachedPageCount() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < cache_.Count(); ++i) count += cache_[i].data != nullptr;
  return count;
}

uint32_t FileScriptSource::TrailCount(uint8_t lead) const {
  // The table gives 51932 only its two-byte forms; its single-shift forms
  // take one (0x8E) and two (0x8F) trail bytes.
  if (codePage_ == 51932 && (lead == 0x8E || lead == 0x8F)) return lead - 0x8D;
  return static_cast<uint32_t>(leadBytes_.TrailCount(lead));
}

bool FileScriptSource::ReadPageBytes(int64_t start) {
  bufferedStart_ = -1;
  if (file_ == nullptr) return false;
  const uint32_t unitBytes = utf16_ ? 2 : 1;
  int64_t left = totalLength_ - start;
  uint32_t units = static_cast<uint32_t>(std::min<int64_t>(left, kPageUnits + maxTrail_));
  uint32_t bytes = units * unitBytes;
  if (!file_->SetPosition(static_cast<uint64_t>(textOffset_ + start * unitBytes)) ||
      file_->Read(bytes, input_) != bytes) {
    return false;
  }
  // The page ends after the character that holds unit kPageUnits - 1, as
  // the lead bytes count characters (the converters read them so too).
  uint32_t end = std::min(units, kPageUnits);
  if (multiByte_) {
    uint32_t at = 0;
    while (at < end) at += 1 + TrailCount(input_[at]);
    end = std::min(at, units);
  }
  bufferedStart_ = start;
  bufferedEnd_ = end;
  return true;
}

bool FileScriptSource::FindPageStart(int64_t position, int64_t* start) {
  if (!multiByte_) {
    *start = position - position % kPageUnits;
    return true;
  }
  // Walk on from the first page whose end is unknown until one holds the
  // position; each such page's end is the next page's start.
  while (position >= *pageStarts_.Last()) {
    int64_t frontier = *pageStarts_.Last();
    if (!ReadPageBytes(frontier) || pageStarts_.Append(frontier + bufferedEnd_) < 0) return false;
  }
  uint32_t low = 0, high = pageStarts_.Count() - 1;  // starts[low] <= position < starts[high]
  while (high - low > 1) {
    uint32_t middle = low + (high - low) / 2;
    (pageStarts_[middle] <= position ? low : high) = middle;
  }
  *start = pageStarts_[low];
  return true;
}

FileScriptSource::Page* FileScriptSource::FindLoadedPage(int64_t start) {
  for (uint32_t i = 0; i < cache_.Count(); ++i) {
    if (cache_[i].data != nullptr && cache_[i].start == start) return &cache_[i];
  }
  return nullptr;
}

uint32_t FileScriptSource::NextId() {
  // Identifiers run from 1 to 65535 and wrap; one still in use is passed
  // over, so ReleasePage never meets two pages of one identifier.
  for (;;) {
    uint32_t id = nextId_;
    nextId_ = nextId_ == 0xFFFF ? 1 : nextId_ + 1;
    bool used = false;
    for (uint32_t i = 0; i < cache_.Count() && !used; ++i) used = cache_[i].id == id;
    if (!used) return id;
  }
}

bool FileScriptSource::ReadPage(int64_t position, ScriptPage* page, bool, bool noLoad) {
  if (position < 0 || position >= totalLength_) return false;
  int64_t start;
  if (!FindPageStart(position, &start)) return false;
  Page* record = FindLoadedPage(start);
  if (record == nullptr) {
    if (noLoad) return false;
    for (uint32_t i = cache_.Count(); i-- > 0 && record == nullptr;) {
      if (cache_[i].data == nullptr) record = &cache_[i];
    }
    if (record == nullptr && (record = cache_.AppendNew()) == nullptr) return false;
    if ((bufferedStart_ != start && !ReadPageBytes(start)) || !LoadPage(*record)) {
      record->Free();
      return false;
    }
  }
  ++record->references;
  page->start = record->start;
  page->data = record->data;
  page->length = record->length;
  page->span = record->span;
  page->id = record->id;
  return true;
}

bool FileScriptSource::LoadPage(Page& page) {
  const uint32_t end = bufferedEnd_;
  page.data = AllocateArray<char16_t>(kPageRoom);
  if (page.data == nullptr) return false;
  page.start = bufferedStart_;
  page.span = end;
  if (utf16_) {
    std::memcpy(page.data, input_, end * 2);
    if (byteSwapped_) {
      for (uint32_t i = 0; i < end; ++i) {
        page.data[i] = static_cast<char16_t>((page.data[i] << 8) | (page.data[i] >> 8));
      }
    }
    page.length = end;
  } else if (!ConvertBytes(page)) {
    return false;
  }
  page.id = NextId();
  return true;
}

bool FileScriptSource::ConvertBytes(Page& page) {
  const uint32_t end = bufferedEnd_;
  PageView view(page.data, kPageRoom);
  if (codePage_ == kCodePageUtf8) {
    try {
      page.index = new TextPositionIndex(end);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return ConvertIntoView(view, input_, end, codePage_, page.index, &page.length);
  }
  if (!ConvertIntoView(view, input_, end, codePage_, nullptr, &page.length)) return false;
  if (!multiByte_ && page.length == end) return true;  // one unit per byte

  // Where characters take several bytes (or a byte did not give one unit),
  // each unit remembers the offset of its character's first byte.
  page.unitOffsets = AllocateArray<uint16_t>(kPageRoom + 1);
  if (page.unitOffsets == nullptr) return false;
  uint32_t characters = 0;
  for (uint32_t at = 0; at < end; at += 1 + TrailCount(input_[at])) ++characters;
  uint32_t unit = 0;
  for (uint32_t at = 0; at < end;) {
    uint32_t bytes = std::min(1 + TrailCount(input_[at]), end - at);
    uint32_t units = 1;
    if (characters != page.length) {
      // Some character gave other than one unit: convert one at a time to
      // learn which.
      uint32_t size = (kPageRoom - unit) * 2;
      if (MultiByteToUtf16(bytes, input_ + at, codePage_, page.data + unit, &size)) return false;
      units = size / 2;
    }
    for (uint32_t k = 0; k < units; ++k) page.unitOffsets[unit + k] = static_cast<uint16_t>(at);
    unit += units;
    at += bytes;
  }
  page.length = unit;
  page.unitOffsets[unit] = static_cast<uint16_t>(end);
  return true;
}

void FileScriptSource::ReleasePage(uint32_t id) {
  bool referenced = false;
  for (uint32_t i = 0; i < cache_.Count(); ++i) {
    Page& page = cache_[i];
    if (page.data != nullptr && page.id == id && --page.references <= 0) page.Free();
    referenced = referenced || page.data != nullptr;
  }
  if (!referenced) cache_.Clear();
}

int64_t FileScriptSource::MapPosition(int64_t pageStart, uint32_t offset, int32_t) {
  Page* page = FindLoadedPage(pageStart);
  if (page == nullptr) return pageStart + offset;
  uint32_t at = std::min(offset, page->length);
  if (page->index != nullptr) {
    TextPositionIndex::MapOffset(true, page->index, at, &at);
  } else if (page->unitOffsets != nullptr) {
    at = page->unitOffsets[at];
  }
  return pageStart + at;
}

uint32_t FileScriptSource::UnmapPosition(int64_t pageStart, int64_t position, int32_t) {
  Page* page = FindLoadedPage(pageStart);
  int64_t distance = position - pageStart;
  if (page == nullptr) return static_cast<uint32_t>(distance);
  uint32_t at = static_cast<uint32_t>(std::clamp<int64_t>(distance, 0, page->span));
  if (page->index != nullptr) {
    TextPositionIndex::MapOffset(false, page->index, at, &at);
  } else if (page->unitOffsets != nullptr) {
    at = static_cast<uint32_t>(
        std::lower_bound(page->unitOffsets, page->unitOffsets + page->length + 1, at) -
        page->unitOffsets);
  }
  return std::min(at, page->length);
}

bool FileScriptSource::GetInfo(int32_t index, int32_t, DocumentInfoEntry& out) {
  // One entry: answering every index of type 3 would keep a search for
  // another name asking for ever.
  if (index != 0) return false;
  return DocumentInfoEntry::GiveTitle(title_, out);
}
