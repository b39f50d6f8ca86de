/*
 * Builds the bytes that follow a text record's stored data: the rest of a cut character, page
 * break distances and commands for the open index entries. The break and position builders keep a
 * cursor into lists for the whole book, so records must be built in increasing order; the position
 * builder also carries its stack of open entries from record to record. Both write their data
 * first and then let AppendEntrySize close it. Running out of room only ever sets *overflow,
 * nothing here clears it, so the caller must pass it in as false.
 */
#include "trailing_entries.h"

#include <cstring>

#include "var_int.h"

namespace {

// Commands a run or a list of other entries takes before a limit reset.
constexpr uint32_t kRunLimit = 10;
constexpr uint32_t kOtherLimit = 5;
// The most bytes one command takes (a reset position, entry and index
// numbers, a run byte); the room is checked for it before each command.
constexpr uint32_t kCommandBytes = 16;
// These marks go into the last byte of a command's first number. They fit because that number is a
// multiple of 8, which leaves the three low bits clear.
constexpr uint8_t kMarkPosition = 1;
constexpr uint8_t kMarkIndex = 2;
constexpr uint8_t kMarkRun = 4;
constexpr uint32_t kMostContinuation = 3;

uint32_t GroupsFor(uint64_t value) {
  uint32_t groups = 1;
  while (groups < 5 && value >= (uint64_t{1} << (7 * groups))) ++groups;
  return groups;
}

// Count() is taken to stand one above the number of values held, so an empty stack must report 1;
// 0 would wrap around.
uint32_t ElementCount(const Stack<uint32_t>& s) { return s.Count() - 1; }

}  // namespace

// The size includes the trailer itself, so n grows until the total fits in n groups: 126 data
// bytes give 127 in one byte (0xFF), 127 give 129 in two (0x81 0x01).
uint32_t AppendEntrySize(uint32_t dataLength, uint8_t* entry, uint32_t room, bool* overflow) {
  uint32_t n = 1;
  while (GroupsFor(uint64_t{dataLength} + n) > n) ++n;
  if (!entry || uint64_t{dataLength} + n > room) {
    *overflow = true;
    return 0;
  }
  const uint64_t value = uint64_t{dataLength} + n;
  for (uint32_t k = 0; k < n; ++k) {
    entry[dataLength + k] = static_cast<uint8_t>((value >> (7 * (n - 1 - k))) & 0x7F);
  }
  entry[dataLength] |= 0x80;
  return n;
}

// If a record ends after the first byte of a three-byte character, 2 bytes are copied and the low
// nibble is 2. The next record starts with the same 2 bytes, so its high nibble is 2.
uint32_t BuildMultibyteEntry(const uint8_t* text, uint64_t textLength, uint64_t start, uint64_t end,
                             uint8_t* out, uint32_t room, bool* overflow) {
  auto isContinuation = [&](uint64_t at) { return (text[at] & 0xC0) == 0x80; };
  uint32_t copied = 0;
  while (copied < kMostContinuation && end + copied < textLength && isContinuation(end + copied)) {
    ++copied;
  }
  uint32_t leading = 0;
  while (leading < kMostContinuation && start + leading < end && isContinuation(start + leading)) {
    ++leading;
  }
  if (!out || copied + 1 > room) {
    *overflow = true;
    return 0;
  }
  if (copied > 0) std::memcpy(out, text + end, copied);
  out[copied] = static_cast<uint8_t>(leading << 4 | copied);
  return copied + 1;
}

uint32_t BreakEntryBuilder::Build(uint64_t start, uint64_t end, uint8_t* out, uint32_t room,
                                  bool* overflow) {
  const uint32_t count = positions_.Count();
  if (cursor_ < count) {
    uint64_t need = 0;
    for (uint32_t c = cursor_; c < count && positions_[c] < end; ++c) need += 2;
    if (!out || room == 0 || room < need) {
      *overflow = true;
      return 0;
    }
  }
  uint32_t written = 0;
  uint64_t reference = start;
  while (cursor_ < count && positions_[cursor_] < end) {
    // A break before the reference (one close behind a break rounded up)
    // stands at distance 0; nothing wraps.
    uint64_t distance = positions_[cursor_] > reference ? positions_[cursor_] - reference : 0;
    // The reference moves by whole units and not to the break itself, so rounding does not add up.
    // From start 0, an unflagged break at 20 gives 2 and moves the reference to 16; a flagged one
    // at 30 gives (14 + 7) / 8 = 2 and moves it to 32; one at 31 then gives 0.
    uint64_t units = (distance + (flags_[cursor_] ? 7 : 0)) / 8;
    uint32_t n = WriteVarIntForward(static_cast<uint32_t>(units), out + written, room - written);
    if (n == 0) {
      *overflow = true;
      return 0;
    }
    written += n;
    reference += units * 8;
    ++cursor_;
  }
  uint32_t trailer = AppendEntrySize(written, out, room, overflow);
  return *overflow ? 0 : written + trailer;
}

bool PositionEntryBuilder::Spans(uint32_t s) const {
  return entries_[s].textStart <= start_ && End(s) >= end_;
}

// Relies on the list being sorted by start: an open entry that ends at or before this start cannot
// hold a later one either, so it can be dropped for good.
void PositionEntryBuilder::Push(uint32_t s) {
  const uint64_t start = entries_[s].textStart;
  while (ElementCount(open_) > 0) {
    const uint32_t top = open_.GetOrDefault(ElementCount(open_) - 1);
    if (start >= entries_[top].textStart && start < End(top)) break;
    open_.RemoveAt(ElementCount(open_) - 1);
  }
  open_.last_error = 0;
  open_.Append(s);
  if (open_.last_error != 0) *overflow_ = true;
}

void PositionEntryBuilder::PutNumber(uint64_t value) {
  // Entry and index numbers beyond 32 bits cannot be written; failing the
  // book beats listing a wrong entry.
  uint32_t n = value <= UINT32_MAX ? WriteVarIntForward(static_cast<uint32_t>(value),
                                                        out_ + written_, room_ - written_)
                                   : 0;
  if (n == 0) {
    *overflow_ = true;
    return;
  }
  written_ += n;
}

void PositionEntryBuilder::CommandStep(uint32_t s) {
  const IndexPosition& entry = entries_[s];
  // The difference form below could still encode a negative number (from 2 to -1 gives 3 * 16 +
  // 8), so it has to fail here.
  if (entry.entryNumber < 0 || entry.indexNumber < 0) {
    *overflow_ = true;
    return;
  }
  if (previous_ < 0 ||
      entries_[static_cast<uint32_t>(previous_)].indexNumber != entry.indexNumber) {
    PutNumber(uint64_t(entry.entryNumber) * 8);
    if (*overflow_) return;
    lastCommand_ = written_ - 1;
    out_[lastCommand_] |= kMarkIndex;
    PutNumber(uint64_t(entry.indexNumber));
    return;
  }
  const int64_t before = entries_[static_cast<uint32_t>(previous_)].entryNumber;
  const int64_t now = entry.entryNumber;
  // Going from entry 7 to 10 writes 48, from 10 back to 7 writes 56.
  PutNumber(now >= before ? uint64_t(now - before) * 16 : uint64_t(before - now) * 16 + 8);
  if (*overflow_) return;
  lastCommand_ = written_ - 1;
}

// Writes without a room check of its own and counts on the one in Command. Entries 5, 6 and 7 of
// index 0 become 0xAE (5 * 8 with marks 2 and 4, and the end bit), 0x80 for the index and the run
// byte 3.
void PositionEntryBuilder::RunStep() {
  if ((out_[lastCommand_] & kMarkRun) == 0) {
    out_[lastCommand_] |= kMarkRun;
    out_[written_++] = 1;
  }
  ++out_[written_ - 1];  // the run byte counts the command it follows too
}

bool PositionEntryBuilder::Command(uint32_t s, bool limitReset, bool continued) {
  const IndexPosition& entry = entries_[s];
  const uint64_t key = uint64_t(uint32_t(entry.indexNumber)) << 32 | uint32_t(entry.entryNumber);
  for (uint32_t k = 0; k + 1 < keys_.Count(); ++k) {
    if (keys_.GetOrDefault(k) == key) return false;
  }
  keys_.last_error = 0;
  keys_.Append(key);
  // Asking for the largest command up front covers the bytes written below, the run byte included.
  if (keys_.last_error != 0 || uint64_t{written_} + kCommandBytes > room_) {
    *overflow_ = true;
    previous_ = s;
    return false;
  }
  const IndexPosition* before =
      previous_ >= 0 ? &entries_[static_cast<uint32_t>(previous_)] : nullptr;
  const bool consecutive = continued && before && before->indexNumber == entry.indexNumber &&
                           int64_t{entry.entryNumber} == int64_t{before->entryNumber} + 1;
  // A run byte stops at 255: the next entry starts a command of its own.
  const bool runFull =
      lastCommand_ >= 0 && (out_[lastCommand_] & kMarkRun) != 0 && out_[written_ - 1] == 0xFF;
  bool run = false;
  if (consecutive && counter_ < kRunLimit) {
    run = true;
  } else if (counter_ >= (consecutive ? kRunLimit : kOtherLimit)) {
    // With five commands counted, a sixth that continues no run gets here. In a record starting at
    // 4096, an entry at 4196 is then preceded by the number 100. Where no reset is allowed, the
    // listing simply goes on past the limit.
    if (limitReset && lastCommand_ >= 0) {
      out_[lastCommand_] |= kMarkPosition;
      PutNumber(entry.textStart > start_ ? entry.textStart - start_ : 0);
      counter_ = 0;
      keys_.Reset();
    } else {
      run = consecutive;
    }
  }
  if (*overflow_) return false;
  if (run && !runFull) {
    RunStep();
  } else {
    CommandStep(s);
    if (*overflow_) return false;
  }
  ++counter_;
  previous_ = s;
  return true;
}

uint32_t PositionEntryBuilder::Build(uint64_t start, uint64_t end, uint8_t* out, uint32_t room,
                                     bool* overflow) {
  start_ = start;
  end_ = end;
  out_ = out;
  // A null buffer counts as having no room, so the first command overflows instead of writing.
  room_ = out ? room : 0;
  written_ = 0;
  overflow_ = overflow;
  keys_.Reset();
  counter_ = 0;
  previous_ = -1;
  lastCommand_ = -1;
  bool continued = true;
  const uint32_t count = entries_.Count();

  // An entry starting exactly with the record is opened first, so that the pass over spanning
  // entries can see it.
  if (cursor_ < count && entries_[cursor_].textStart == start) Push(cursor_++);

  // Entries spanning the whole record, closed by a zero position.
  bool any = false;
  for (uint32_t i = 0; i < ElementCount(open_) && !*overflow; ++i) {
    const uint32_t s = open_.GetOrDefault(i);
    if (Spans(s)) any |= Command(s, false, true);
  }
  if (any && !*overflow) {
    // The zero position now follows the last command, so a run byte is no longer the last byte
    // written; clearing continued keeps the next entry from extending that run.
    out_[lastCommand_] |= kMarkPosition;
    PutNumber(0);
    continued = false;
  }
  // Entries begun before the record that end inside it.
  for (uint32_t i = 0; i < ElementCount(open_) && !*overflow; ++i) {
    const uint32_t s = open_.GetOrDefault(i);
    // The stack may still hold entries that ended before this record, since only Push removes
    // them; the test on End skips those.
    if (entries_[s].textStart <= start && start < End(s) && !Spans(s)) {
      Command(s, false, continued);
      continued = true;
    }
  }
  // Entries beginning in the record.
  while (cursor_ < count && !*overflow) {
    const uint32_t s = cursor_;
    if (entries_[s].textStart >= end) break;
    Push(s);
    ++cursor_;
    if (End(s) > start) {
      bool enclosedBySpanning = true;
      // Stops before the top of the stack, which is the entry just pushed: only those around it
      // matter, and with none around it a reset is allowed.
      for (uint32_t i = 0; i + 1 < ElementCount(open_); ++i) {
        enclosedBySpanning = enclosedBySpanning && Spans(open_.GetOrDefault(i));
      }
      Command(s, enclosedBySpanning, continued);
    }
    continued = true;
  }
  if (*overflow) return 0;
  uint32_t trailer = AppendEntrySize(written_, out_, room_, overflow);
  return *overflow ? 0 : written_ + trailer;
}
