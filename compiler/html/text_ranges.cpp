// CoalesceTextRanges: fitting the text ranges of an index entry's short
// parts to the visible text of the entry's block, so that mark-up and blanks
// between or after the parts do not split them.
#include <memory>
#include <new>

#include "html_converter.h"
#include "reporter.h"

namespace {

// Whether the bytes of [from, to) (book-text positions, clipped to the block)
// hold a visible byte.
bool HasVisible(const uint8_t* visible, uint32_t block_start, uint32_t block_end, int64_t from,
                int64_t to) {
  if (from < block_start) from = block_start;
  if (to > block_end) to = block_end;
  for (int64_t p = from; p < to; ++p) {
    if (visible[p - block_start]) return true;
  }
  return false;
}

bool IsUsable(const IndexNodeRecord& r) { return r.start >= 0 && r.end >= r.start; }

}  // namespace

void CoalesceTextRanges(XmlWriteContext& context, Stack<IndexNodeRecord>& ranges,
                        uint32_t block_start, uint32_t block_length) {
  for (uint32_t i = 0; i + 1 < ranges.Count();) {
    const IndexNodeRecord& r = ranges.GetOrDefault(i);
    if (r.start == r.end) {
      ranges.RemoveAt(i);
    } else {
      ++i;
    }
  }
  const uint32_t count = ranges.Count() - 1;
  File* file = context.output;
  if (count == 0 || file == nullptr) return;

  // Read the block back and mark its visible bytes: outside tags, and not a
  // tab, blank, no-break space, 0x10 or 0x13.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[block_length + 1]);
  if (!bytes) {
    Reporter::ReportError(14, context.owner);
    return;
  }
  const int64_t restore = file->GetPosition();
  uint32_t read = 0;
  if (file->SetPosition(block_start)) read = file->Read(block_length, bytes.get());
  file->SetPosition(restore < 0 ? 0 : static_cast<uint64_t>(restore));
  const uint32_t block_end = block_start + read;
  bool in_tag = false;
  for (uint32_t i = 0; i < read; ++i) {
    const uint8_t b = bytes[i];
    bool shown = false;
    if (b == '<') {
      in_tag = true;
    } else if (b == '>') {
      in_tag = false;
    } else if (!in_tag) {
      shown = b != 0x09 && b != 0x10 && b != 0x13 && b != 0x20 && b != 0xA0;
    }
    bytes[i] = shown ? 1 : 0;
  }

  // A range with nothing visible before it (since the previous range, or the
  // block start) starts where that gap starts.
  int64_t gap_start = block_start;
  for (uint32_t i = 0; i < count; ++i) {
    IndexNodeRecord& r = ranges.SlotAt(i);
    if (!IsUsable(r)) continue;
    if (r.start >= gap_start &&
        !HasVisible(bytes.get(), block_start, block_end, gap_start, r.start)) {
      r.start = static_cast<int32_t>(gap_start);
    }
    gap_start = r.end;
  }
  // The last range reaches the block end when nothing visible follows it.
  IndexNodeRecord& last = ranges.SlotAt(count - 1);
  if (IsUsable(last) && !HasVisible(bytes.get(), block_start, block_end, last.end, block_end) &&
      last.end <= static_cast<int64_t>(block_start + block_length)) {
    last.end = static_cast<int32_t>(block_start + block_length);
  }
  // Ranges that now touch become one.
  for (uint32_t i = 0; i + 2 < ranges.Count();) {
    IndexNodeRecord& r = ranges.SlotAt(i);
    const IndexNodeRecord& next = ranges.GetOrDefault(i + 1);
    if (IsUsable(r) && IsUsable(next) && r.end == next.start) {
      r.end = next.end;
      ranges.RemoveAt(i + 1);
    } else {
      ++i;
    }
  }
}
