// Message layouts of the reporter: which fragments and arguments follow the
// catalogue text of each code. A message is a list of pointers to constant
// texts, so formatting allocates nothing. The code ranges below are part of
// the console interface; keep them in step with message_catalogue.cpp.
#include "reporter.h"

#include <atomic>

#include "warning_count.h"

namespace {

// Fragment entries of the catalogue (1-based entry numbers).
enum FragmentEntry {
  kLineBreak = 505,
  kLinePrefix = 506,  // "line: "
  kDigit0 = 507,      // "0" .. "9" at 507-516
  kSpaces7 = 517,
  kSpaces5 = 518,
  kSpaces2 = 519,
  kSpace1 = 520,
  kInFile = 521,
  kIndexName = 522,
  kKeyType = 523,
  kUrl = 524,
  kInternetError = 525,
  kPercent = 526,
  kDot = 527,
  kBytes = 528,
  kEntries = 529,
  kRecords = 530,
  kQuote = 531,
  kKiloBytes = 532,
  kMegaBytes = 533,
  kInPattern = 534,
  kPlugin = 535,
  kLess = 536,
  kGreater = 537,
};

struct Range {
  int32_t first, last;
};

template <std::size_t N>
bool InRanges(int32_t code, const Range (&ranges)[N]) {
  // Both ends of a range count, so a single code is written as {172, 172}. The table needs no
  // sorted order.
  for (const Range& r : ranges) {
    if (code >= r.first && code <= r.last) return true;
  }
  return false;
}

}  // namespace

// Collects the pieces of one message in the reporter's piece list.
class Reporter::PieceList {
 public:
  explicit PieceList(Reporter* reporter) : reporter_(reporter) {}

  void Add(const char16_t* piece) {
    // Null pieces are skipped and pieces past kMaxPieces are dropped, so an overlong message loses
    // its end instead of writing past pieces_.
    if (piece != nullptr && count_ < kMaxPieces) reporter_->pieces_[count_++] = piece;
  }
  void Add(FragmentEntry fragment) { Add(reporter_->Fragment(fragment)); }
  // A(x): the slot's text, only when x is a valid slot.
  void Arg(int32_t slot) { Add(reporter_->SlotText(slot)); }
  // Lets a caller leave out a label such as kInFile when its argument is missing; Arg alone would
  // skip only the argument.
  bool IsSlot(int32_t slot) const { return reporter_->SlotText(slot) != nullptr; }
  // x modulo 10^digits, written with exactly that many digits.
  void Number(uint32_t value, int digits) {
    // With digits = 7 the divisor becomes 1000000, so 42 is written as 0000042, and 12345678 loses
    // its leading 1 and gives 2345678. Nine digits is the limit: for ten, divisor * 10 would
    // overflow 32 bits.
    uint32_t divisor = 1;
    for (int i = 1; i < digits; ++i) divisor *= 10;
    value %= divisor * 10;
    for (; divisor > 0; divisor /= 10) {
      // Relies on the ten digit fragments having consecutive entry numbers: digit 7 is entry 514.
      Add(static_cast<FragmentEntry>(kDigit0 + (value / divisor) % 10));
    }
  }
  // The pieces sit in the reporter, not in this object, so only one PieceList per reporter may be
  // in use at a time; a second one would start at index 0 and overwrite them.
  void Flush() { reporter_->Write(reporter_->pieces_, count_); }

 private:
  Reporter* reporter_;
  int count_ = 0;
};

// Picks one layout by code; the groups do not overlap, so the order of the branches is free here.
// The meaning of a, b and c depends on the group: a is a line number in the line group but a file
// slot in the in-file group.
void Reporter::FormatError(int32_t code, int32_t a, int32_t b, int32_t c) {
  // The range test comes before the filter lookup, so IsErrorFiltered only sees codes from 0 to
  // kMaxErrorCode.
  if (!enabled_ || code < 0 || code > kMaxErrorCode || IsErrorFiltered(code)) return;
  static const Range kInFileGroup[] = {{2, 12}, {146, 153}, {174, 192}};
  static const Range kLineGroup[] = {{18, 46},   {50, 59},   {65, 82},
                                     {154, 163}, {193, 207}, {277, 283}};
  static const Range kTextGroup[] = {{172, 172}, {225, 225}, {234, 235}, {251, 265}, {270, 271}};
  PieceList p(this);
  const char16_t* text = ErrorText(code);
  if (code >= 117 && code <= 131) {
    p.Add(kInternetError);
    p.Add(text);
    p.Add(kLineBreak);
    p.Add(kSpaces5);
    p.Add(kUrl);
    p.Arg(a);
    p.Add(kLineBreak);
  } else if (InRanges(code, kInFileGroup)) {
    p.Add(text);
    p.Add(kLineBreak);
    if (p.IsSlot(a)) {
      p.Add(kSpaces5);
      p.Add(kInFile);
      p.Arg(a);
      p.Add(kLineBreak);
    }
  } else if (InRanges(code, kLineGroup)) {
    p.Add(text);
    p.Add(kLineBreak);
    // Records whether anything followed the first line break. The closing break is added only
    // then, so a message without arguments does not end in an empty line.
    bool second_line = false;
    if (p.IsSlot(c)) {
      p.Add(kSpaces5);
      p.Add(kLess);
      p.Arg(c);
      p.Add(kGreater);
      second_line = true;
    }
    if (a != kNoArgument) {
      p.Add(kSpaces5);
      p.Add(kLinePrefix);
      p.Number(static_cast<uint32_t>(a), 7);
      second_line = true;
    }
    if (p.IsSlot(b)) {
      p.Add(kInFile);
      p.Arg(b);
      second_line = true;
    }
    if (second_line) p.Add(kLineBreak);
  } else if (code >= 109 && code <= 116) {
    p.Add(text);
    p.Add(kLineBreak);
    bool second_line = false;
    if (p.IsSlot(a)) {
      p.Add(kLinePrefix);
      p.Arg(a);
      second_line = true;
    }
    if (b != kNoArgument) {
      p.Add(kSpaces5);
      p.Number(static_cast<uint32_t>(b), 7);
      second_line = true;
    }
    if (second_line) p.Add(kLineBreak);
  } else if (InRanges(code, kTextGroup) || (code >= 266 && code <= 269)) {
    p.Add(text);
    p.Arg(a);
    p.Add(kLineBreak);
    if (code >= 266 && code <= 268 && p.IsSlot(b)) {
      p.Add(kSpaces5);
      p.Add(kInPattern);
      p.Arg(b);
      p.Add(kLineBreak);
    } else if (code == 269 && p.IsSlot(b)) {
      p.Add(kSpaces5);
      p.Arg(b);
      p.Add(kLineBreak);
    }
  } else {
    p.Add(text);
    p.Add(kLineBreak);
  }
  p.Flush();
}

namespace {
// One count shared by all reporters, atomic so that concurrent warnings are not lost from it.
std::atomic<uint32_t> warnings_written{0};
}  // namespace

uint32_t WarningsWritten() { return warnings_written.load(); }

// Unlike in FormatError, arguments follow the text on the same line unless a branch adds a break,
// and one closing break at the end serves every branch.
void Reporter::FormatWarning(int32_t code, int32_t a, int32_t b, int32_t c) {
  if (!enabled_ || code < 0 || code > kMaxWarningCode || IsWarningFiltered(code)) return;
  // Counted only after the guard, so warnings that are disabled, out of range or filtered do not
  // show in WarningsWritten.
  warnings_written.fetch_add(1);
  static const Range kLineGroup[] = {{7, 10}, {13, 25}, {29, 38}, {57, 60}, {68, 71}, {86, 99}};
  static const Range kTextGroup[] = {{64, 67},   {72, 85},   {100, 105},
                                     {107, 111}, {121, 121}, {123, 124}};
  PieceList p(this);
  p.Add(WarningText(code));
  if (code == 3 || code == 11 || code == 12) {
    if (p.IsSlot(a)) {
      p.Add(kSpaces7);
      p.Add(kInFile);
      p.Arg(a);
    }
  } else if (code == 40 && b >= 117 && b <= 131) {
    // An internet error passed on as a warning: the error's own text.
    p.Add(kSpace1);
    // This branch must stand before the 39 to 43 test, which would also take code 40 and treat a
    // as an address. A code 40 whose b lies outside 117 to 131 still goes there.
    p.Add(ErrorText(b));
  } else if (code >= 39 && code <= 43) {
    if (p.IsSlot(a)) {
      p.Add(kSpaces7);
      p.Add(kUrl);
      p.Arg(a);
    }
  } else if (code == 6) {
    if (a != kNoArgument) {
      uint32_t size = static_cast<uint32_t>(a);
      // The size is rounded down to its unit: 1024 stays in bytes, 1025 gives 1 kilobyte, 1049599
      // gives 1024 kilobytes, and 1049600, which is 1025 * 1024, gives 1 megabyte.
      if (size < 1025) {
        p.Number(size, 7);
        p.Add(kBytes);
      } else if (size < 1049600) {
        p.Number(size >> 10, 7);
        p.Add(kKiloBytes);
      } else {
        p.Number(size >> 20, 7);
        p.Add(kMegaBytes);
      }
    }
    p.Add(kSpaces2);
    if (b != kNoArgument) {
      p.Add(kPercent);
      p.Number(static_cast<uint32_t>(b), 3);
    }
  } else if (InRanges(code, kLineGroup)) {
    if (p.IsSlot(c)) {
      // Codes 17 to 20 lie inside the 13 to 25 range of the line group but keep c on the message
      // line; the rest of the group puts it on a new one.
      if (code >= 17 && code <= 20) {
        p.Add(kSpaces5);
        p.Add(kLess);
        p.Arg(c);
        p.Add(kGreater);
      } else {
        p.Add(kLineBreak);
        p.Arg(c);
      }
    }
    if (a != kNoArgument) {
      p.Add(kSpaces7);
      p.Add(kLinePrefix);
      p.Number(static_cast<uint32_t>(a), 7);
    }
    if (p.IsSlot(b)) {
      p.Add(kInFile);
      p.Arg(b);
    }
  } else if (code == 106) {
    if (p.IsSlot(b)) {
      p.Arg(b);
      p.Add(kLineBreak);
    }
    if (p.IsSlot(a)) {
      p.Add(kInFile);
      p.Arg(a);
    }
  } else if (code == 130) {
    p.Arg(a);
    if (p.IsSlot(b)) {
      p.Add(kLineBreak);
      p.Add(kSpaces5);
      p.Arg(b);
    }
  } else if (InRanges(code, kTextGroup)) {
    if (p.IsSlot(a)) {
      p.Add(kSpaces2);
      p.Arg(a);
    }
  }
  p.Add(kLineBreak);
  p.Flush();
}

void Reporter::FormatInfo(int32_t code, int32_t a, int32_t b) {
  if (!enabled_ || code < 0 || code > kMaxInfoCode || IsInfoFiltered(code)) return;
  static const Range kUrlGroup[] = {{1, 2},   {4, 10},  {20, 23}, {26, 29},
                                    {33, 34}, {36, 36}, {39, 41}};
  static const Range kCountGroup[] = {{3, 3},   {13, 14}, {16, 17}, {19, 19},
                                      {35, 35}, {51, 60}, {74, 75}};
  static const Range kQuotedGroup[] = {{11, 12}, {24, 25}, {31, 31}};
  PieceList p(this);
  p.Add(InfoText(code));
  if (InRanges(code, kUrlGroup)) {
    if (p.IsSlot(a)) {
      p.Add(kSpaces5);
      p.Add(kUrl);
      p.Arg(a);
    }
  } else if (InRanges(code, kCountGroup)) {
    p.Add(kSpaces2);
    // There is no kNoArgument test here, so callers must pass a count: whatever a holds is printed
    // as seven digits.
    p.Number(static_cast<uint32_t>(a), 7);
  } else if (InRanges(code, kQuotedGroup)) {
    p.Add(kSpace1);
    p.Add(kQuote);
    p.Arg(a);
    p.Add(kQuote);
  } else if (code == 15 || code == 18) {
    p.Add(kSpaces2);
    if (a != kNoArgument) p.Number(static_cast<uint32_t>(a), 7);
    if (p.IsSlot(b)) {
      p.Add(code == 15 ? kIndexName : kKeyType);
      p.Arg(b);
    }
  } else if (code == 30 || code == 63) {
    p.Add(kSpaces2);
    // b counts hundredths: 12.5 percent is a = 12 and b = 50, written as 012 and 50 around kDot,
    // while b = 5 gives 05.
    p.Number(static_cast<uint32_t>(a), 3);
    p.Add(kDot);
    p.Number(static_cast<uint32_t>(b), 2);
    p.Add(kPercent);
  } else if (code == 32) {
    // The guard keeps the sum within the ten digit fragments; another value of a would pick an
    // unrelated fragment, so it is dropped.
    if (a >= 0 && a <= 9) p.Add(static_cast<FragmentEntry>(kDigit0 + a));
  } else if (code == 37 || code == 38) {
    p.Arg(a);
  } else if (code >= 42 && code <= 50) {
    p.Add(kSpaces2);
    p.Number(static_cast<uint32_t>(a), 9);
    p.Add(kBytes);
    p.Number(static_cast<uint32_t>(b), 9);
    p.Add(kRecords);
  } else if (code == 64) {
    p.Add(kSpaces2);
    p.Number(static_cast<uint32_t>(a), 9);
    p.Add(kBytes);
    p.Number(static_cast<uint32_t>(b), 9);
    p.Add(kEntries);
  } else if (code == 79) {
    p.Arg(a);
    if (p.IsSlot(b)) {
      p.Add(kPlugin);
      p.Arg(b);
    }
  } else if (code == 80) {
    p.Arg(a);
    if (p.IsSlot(b)) {
      p.Add(kLineBreak);
      p.Add(kSpaces5);
      p.Arg(b);
    }
  }
  p.Add(kLineBreak);
  p.Flush();
}
