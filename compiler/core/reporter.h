// Reporter: the numbered-message reporter of the compiler.
//
// Every core object reports through the static entry points below (see
// reportable.h for the contract seen by callers). They record the code in the
// target's Reportable and, unless the target is muted, hand the code and its
// arguments to the process-wide current reporter, which looks the text up in
// its catalogue, assembles the message as a list of pointers to constant
// pieces (catalogue texts, fixed fragments, one fragment per decimal digit and
// the texts of message-argument slots), filters it and writes it.
//
// Ownership and lifetime: a reporter becomes current when it is constructed
// and hands the role back to the one that was current before it when it is
// destroyed, so reporters must be destroyed in the reverse order of their
// construction. One static ConsoleReporter (console_reporter.h) is current for
// the whole run of the program.
//
// Thread safety: the entry points may be called from any thread. Each message
// is formatted and written under the reporter's recursive mutex; a report that
// cannot take it within 100 ms is dropped (its code stays recorded), so that a
// stuck writer never blocks the compiler. The piece list and the slot table
// are only touched under the mutex.
//
// Failure: a reporter whose mutex could not be created stays silent; codes are
// still recorded in the targets.
//
// Size: the slot table makes a reporter about 245 KB; keep it static or on
// the heap rather than on a thread's stack.
#ifndef COMPILER_CORE_REPORTER_H_
#define COMPILER_CORE_REPORTER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform_mutex.h"
#include "report_log_file.h"
#include "reportable.h"

class String;

class Reporter {
 public:
  // Catalogue layout: error c at entry c + 1, warning w at w + 286, info i at
  // i + 422, fragments at 505-537 (entry numbers count from 1).
  static constexpr int kCatalogueEntries = 537;
  static constexpr int kErrorBase = 1;
  static constexpr int kWarningBase = 286;
  static constexpr int kInfoBase = 422;
  static constexpr int kFirstFragment = 505;

  // Highest codes the formatters accept; anything above is ignored.
  static constexpr int32_t kMaxErrorCode = 283;
  static constexpr int32_t kMaxWarningCode = 134;
  static constexpr int32_t kMaxInfoCode = 81;

  static constexpr int kSlotCount = 400;
  static constexpr int kSlotUnits = 300;  // 299 characters and a terminating zero
  static constexpr int kMaxPieces = 100;
  static constexpr uint32_t kDefaultLogSizeCap = 1232896;
  static constexpr int kLockWaitMs = 100;

  // Remembers the current reporter and becomes current; creates the mutex and,
  // only when that succeeds, enables itself and loads the catalogue.
  Reporter();
  // Closes the log file; the previously current reporter becomes current.
  virtual ~Reporter();

  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Muted target: nothing at all. Otherwise the code becomes the target's last
  // error and the message is written through the current reporter.
  static void ReportError(int32_t code, Reportable* target, int32_t a = kNoArgument,
                          int32_t b = kNoArgument, int32_t c = kNoArgument);
  // The code becomes the target's last warning even when it is muted; muted
  // target or code 2 (end of text): nothing is written.
  static void ReportWarning(int32_t code, Reportable* target, int32_t a = kNoArgument,
                            int32_t b = kNoArgument, int32_t c = kNoArgument);
  // The code becomes the target's last info even when it is muted; muted
  // target: nothing is written.
  static void ReportInfo(int32_t code, Reportable* target, int32_t a = kNoArgument,
                         int32_t b = kNoArgument);

  // Stores a copy of the String's text (at most 299 characters) in a
  // message-argument slot of the current reporter and returns the slot, or -1
  // when there is no enabled current reporter, the lock is not had within
  // 100 ms, or the text cannot be converted to UTF-16. kind is
  // kSlotKindFileName or kSlotKindText.
  static int32_t RegisterText(const String& text, int kind);
  // The same for UTF-16 text already at hand (units need not be terminated).
  static int32_t RegisterWideText(const char16_t* text, std::size_t units, int kind);

  // Reports made so far by the three entry points above, on any thread,
  // leaving out those that can write nothing (a muted target, warning 2): a
  // caller compares two readings to tell that a step reported nothing.
  static uint64_t ReportsMade();

  // Waits at most 100 ms for the reporter's mutex; false on time-out, for a
  // null or disabled reporter, or one without a mutex. The mutex is recursive.
  static bool Lock(Reporter* reporter);
  static void Unlock(Reporter* reporter);

  static void SetCurrent(Reporter* reporter);
  static Reporter* GetCurrent();

  // Build the message of a code and pass it to Write; nothing happens when the
  // reporter is disabled, the code is above the limit or the filter drops it.
  // Callers hold the lock (the Report* entry points do).
  virtual void FormatError(int32_t code, int32_t a, int32_t b, int32_t c);
  virtual void FormatWarning(int32_t code, int32_t a, int32_t b, int32_t c);
  virtual void FormatInfo(int32_t code, int32_t a, int32_t b);

  // Catalogue entry by its 1-based number; null for entries without text and
  // for numbers outside 1-537.
  const char16_t* CatalogueEntry(int entry) const;
  const char16_t* ErrorText(int32_t code) const;
  const char16_t* WarningText(int32_t code) const;
  const char16_t* InfoText(int32_t code) const;

  // Slot text, or null when the slot is not valid (outside 0-399 or free).
  const char16_t* SlotText(int32_t slot) const;
  int SlotKind(int32_t slot) const;
  // Entries of the slot index looked at by registrations so far: the
  // measure of a registration's work, which tests hold to a constant.
  uint64_t slot_probes() const { return slot_probes_; }

  bool enabled() const { return enabled_; }

  // Log file of the base reporter's Write. Nothing in the compiler attaches
  // one; the seam exists so that a reporter can keep a size-capped log.
  bool OpenLogFile(const char* path);
  void CloseLogFile();
  void SetLogging(bool on) { logging_ = on; }
  void SetLogSizeCap(uint32_t bytes) { log_size_cap_ = bytes; }

 protected:
  // Writes the pieces of one message (null pieces are skipped). The base
  // reporter appends them to the log file as UTF-16 units while logging is on,
  // rewinding and truncating the file first once it has reached the size cap.
  virtual void Write(const char16_t* const* pieces, int count);
  // true = drop the code.
  virtual bool IsWarningFiltered(int32_t code) const;
  virtual bool IsErrorFiltered(int32_t code) const;
  virtual bool IsInfoFiltered(int32_t code) const;

  // Clears and fills the catalogue, clears the slot kinds and cursors.
  void LoadCatalogue();

  const char16_t* Fragment(int entry) const { return catalogue_[entry - 1]; }

  bool enabled_ = false;

 private:
  class PieceList;
  int32_t StoreText(const char16_t* text, std::size_t units, int kind);
  // The first slot of the kind at or after `from`, wrapping round; -1 when
  // no slot has that kind.
  int32_t NextSlotOfKind(int kind, int32_t from);
  void SetSlotKind(int32_t slot, int kind);

  // A slot is taken for good once used, so the free slots are always
  // [used_slots_, kSlotCount); the other kinds are kept as bit sets, so that
  // a registration costs the same however many slots are taken (a build
  // registers a file name per document, many thousands of them).
  static constexpr int kSlotWords = (kSlotCount + 63) / 64;
  static_assert(kSlotKindFileName == 1 && kSlotKindText == 2, "kind_bits_ is indexed by kind - 1");
  const char16_t* catalogue_[kCatalogueEntries];
  const char16_t* pieces_[kMaxPieces];
  char16_t slot_texts_[kSlotCount][kSlotUnits];
  int32_t slot_kinds_[kSlotCount];
  int32_t used_slots_ = 0;
  uint64_t kind_bits_[2][kSlotWords];  // [kind - 1]: bit i set when slot i has the kind
  uint64_t slot_probes_ = 0;
  int32_t text_cursor_ = 0;       // recycling cursor for kind-2 slots
  int32_t file_name_cursor_ = 0;  // recycling cursor for kind-1 slots
  std::unique_ptr<PlatformMutex> mutex_;
  ReportLogFile log_file_;
  bool logging_ = false;
  uint32_t log_size_cap_ = kDefaultLogSizeCap;
  Reporter* previous_ = nullptr;
};

#endif  // COMPILER_CORE_REPORTER_H_
