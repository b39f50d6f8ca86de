// Helpers of the script engine's tests: texts, memory sources cut into
// pieces, and a fake source that counts what a reader asks of it.
#ifndef FOLIVANE_COMPILER_SCRIPT_TESTS_SCRIPT_TEST_UTIL_H_
#define FOLIVANE_COMPILER_SCRIPT_TESTS_SCRIPT_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// ScratchDir, WriteBytes and Wide (UTF-8 test text to UTF-16) come from the
// core library's test helpers.
#include "file_test_util.h"
#include "memory_script_source.h"
#include "script_source.h"
#include "text_slice.h"

inline TextSlice Slice(const std::u16string& text) {
  TextSlice slice;
  slice.InitFromUnits(static_cast<uint32_t>(text.size()), text.data());
  return slice;
}

inline std::u16string Units(const TextSlice& slice) {
  return slice.Length() == 0 ? std::u16string() : std::u16string(slice.Data(), slice.Length());
}

// For failure messages: the units below 128 as they are, others as \uXXXX.
inline std::string Printable(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 32 && unit < 127) {
      out += static_cast<char>(unit);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
      out += buffer;
    }
  }
  return out;
}

// Adds the text to the source as pieces of the given lengths (the last one
// repeated until the text is used up).
inline void AddPieces(MemoryScriptSource& source, const std::u16string& text,
                      const std::vector<uint32_t>& lengths) {
  size_t at = 0;
  for (size_t i = 0; at < text.size(); ++i) {
    size_t n = lengths.empty() ? text.size() : lengths[std::min(i, lengths.size() - 1)];
    n = std::min(n, text.size() - at);
    source.AddText(Slice(text.substr(at, n)));
    at += n;
  }
}

// A source over one text in pages of a fixed length, counting the pages it
// hands out and gets back. Page identifiers are page numbers + 1.
class CountingSource : public ScriptSource {
 public:
  CountingSource(const std::u16string& text, uint32_t pageLength)
      : text_(text), pageLength_(pageLength) {}

  void Close() override {}
  bool ReadPage(int64_t position, ScriptPage* page, bool, bool noLoad) override {
    if (noLoad || position < 0 || position >= static_cast<int64_t>(text_.size())) return false;
    uint32_t number = static_cast<uint32_t>(position / pageLength_);
    page->start = int64_t{number} * pageLength_;
    page->data = text_.data() + page->start;
    page->length = static_cast<uint32_t>(
        std::min<int64_t>(pageLength_, static_cast<int64_t>(text_.size()) - page->start));
    page->span = page->length;
    page->id = number + 1;
    ++reads;
    ++held[page->id];
    return true;
  }
  void ReleasePage(uint32_t id) override {
    ++releases;
    --held[id];
  }
  int64_t MapPosition(int64_t pageStart, uint32_t offset, int32_t) override {
    return pageStart + offset;
  }
  uint32_t UnmapPosition(int64_t pageStart, int64_t position, int32_t) override {
    return static_cast<uint32_t>(position - pageStart);
  }
  int64_t TotalLength() override { return static_cast<int64_t>(text_.size()); }
  int32_t SourceType() override { return kSourceTypePlain; }
  int32_t Language() override { return 0; }

  // Pages handed out and not yet given back, by identifier.
  int Held(uint32_t id) { return held[id]; }
  int HeldPages() {
    int pages = 0;
    for (const auto& [id, count] : held) pages += count != 0;
    return pages;
  }

  int reads = 0;
  int releases = 0;
  std::map<uint32_t, int> held;

 private:
  std::u16string text_;
  uint32_t pageLength_;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_TESTS_SCRIPT_TEST_UTIL_H_
