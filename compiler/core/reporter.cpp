#include "reporter.h"

#include <bit>
#include <cstring>
#include <mutex>

#include "console_reporter.h"
#include "message_catalogue.h"

namespace {

// The current reporter. Zero-initialised before any constructor runs, so the
// static console reporter can take the role during static initialisation.
std::atomic<Reporter*> g_current{nullptr};

std::atomic<uint64_t> g_reports_made{0};

// Guards the chain of previously current reporters while reporters are made
// and destroyed (rare, so one process-wide lock is enough). constinit: it
// must be usable by the static console reporter's constructor.
constinit std::mutex g_chain_mutex;

// The program's reporter, defined here rather than beside its class so that
// every program that reports links it in. Constructed before main (and so
// current from the start); destroyed at exit.
ConsoleReporter g_console_reporter;

}  // namespace

Reporter::Reporter() {
  {
    std::lock_guard<std::mutex> guard(g_chain_mutex);
    previous_ = g_current.load();
    g_current.store(this);
  }
  std::memset(catalogue_, 0, sizeof(catalogue_));
  std::memset(pieces_, 0, sizeof(pieces_));
  std::memset(slot_kinds_, 0, sizeof(slot_kinds_));
  std::memset(kind_bits_, 0, sizeof(kind_bits_));
  mutex_ = PlatformMutex::Create();
  if (mutex_ != nullptr) {
    enabled_ = true;
    LoadCatalogue();
  }
}

Reporter::~Reporter() {
  log_file_.Close();
  // Unlink this reporter from the chain of previously current ones. In order
  // (the usual case) it is the current one and hands the role back; out of
  // order, the reporter that remembered it remembers its predecessor instead,
  // so that no destroyed reporter can become current again.
  std::lock_guard<std::mutex> guard(g_chain_mutex);
  if (g_current.load() == this) {
    g_current.store(previous_);
    return;
  }
  for (Reporter* r = g_current.load(); r != nullptr; r = r->previous_) {
    if (r->previous_ == this) {
      r->previous_ = previous_;
      break;
    }
  }
}

ConsoleReporter& TheConsoleReporter() { return g_console_reporter; }

void Reporter::SetCurrent(Reporter* reporter) { g_current.store(reporter); }

Reporter* Reporter::GetCurrent() { return g_current.load(); }

uint64_t Reporter::ReportsMade() { return g_reports_made.load(std::memory_order_relaxed); }

bool Reporter::Lock(Reporter* reporter) {
  if (reporter == nullptr || !reporter->enabled_ || reporter->mutex_ == nullptr) return false;
  return reporter->mutex_->LockFor(kLockWaitMs);
}

void Reporter::Unlock(Reporter* reporter) {
  if (reporter != nullptr && reporter->enabled_ && reporter->mutex_ != nullptr) {
    reporter->mutex_->Unlock();
  }
}

void Reporter::ReportError(int32_t code, Reportable* target, int32_t a, int32_t b, int32_t c) {
  if (target != nullptr) {
    if (target->mute) return;
    target->last_error = code;
  }
  g_reports_made.fetch_add(1, std::memory_order_relaxed);
  Reporter* reporter = GetCurrent();
  if (Lock(reporter)) {
    reporter->FormatError(code, a, b, c);
    Unlock(reporter);
  }
}

void Reporter::ReportWarning(int32_t code, Reportable* target, int32_t a, int32_t b, int32_t c) {
  if (target != nullptr) {
    target->last_warning = code;
    if (target->mute) return;
  }
  // Warning 2 (end of text) is raised by every walk that reaches the end; it
  // is a state, not news.
  if (code == 2) return;
  g_reports_made.fetch_add(1, std::memory_order_relaxed);
  Reporter* reporter = GetCurrent();
  if (Lock(reporter)) {
    reporter->FormatWarning(code, a, b, c);
    Unlock(reporter);
  }
}

void Reporter::ReportInfo(int32_t code, Reportable* target, int32_t a, int32_t b) {
  if (target != nullptr) {
    target->last_info = code;
    if (target->mute) return;
  }
  g_reports_made.fetch_add(1, std::memory_order_relaxed);
  Reporter* reporter = GetCurrent();
  if (Lock(reporter)) {
    reporter->FormatInfo(code, a, b);
    Unlock(reporter);
  }
}

int32_t Reporter::RegisterWideText(const char16_t* text, std::size_t units, int kind) {
  if (text == nullptr && units > 0) return -1;
  Reporter* reporter = GetCurrent();
  if (!Lock(reporter)) return -1;
  int32_t slot = reporter->StoreText(text, units, kind);
  Unlock(reporter);
  return slot;
}

int32_t Reporter::StoreText(const char16_t* text, std::size_t units, int kind) {
  if (kind != kSlotKindFileName && kind != kSlotKindText) return -1;
  int32_t slot = -1;
  ++slot_probes_;
  if (used_slots_ < kSlotCount) {
    slot = used_slots_++;
  } else {
    // All taken: recycle other texts first, round-robin, so that file names,
    // which later messages of a whole file refer to, survive longest.
    int32_t* cursors[] = {&text_cursor_, &file_name_cursor_};
    const int kinds[] = {kSlotKindText, kSlotKindFileName};
    for (int k = 0; k < 2 && slot < 0; ++k) {
      slot = NextSlotOfKind(kinds[k], *cursors[k]);
      if (slot >= 0) *cursors[k] = (slot + 1) % kSlotCount;
    }
  }
  if (slot < 0) return -1;  // unreachable: every slot has one of the kinds
  SetSlotKind(slot, kind);
  std::size_t n = 0;
  for (; n < units && n < kSlotUnits - 1 && text[n] != 0; ++n) slot_texts_[slot][n] = text[n];
  slot_texts_[slot][n] = 0;
  return slot;
}

int32_t Reporter::NextSlotOfKind(int kind, int32_t from) {
  const uint64_t* bits = kind_bits_[kind - 1];
  // The words from the one holding `from` to the last, then from the first
  // round to that one again, its bits below `from` included.
  const int first_word = from / 64;
  for (int n = 0; n <= kSlotWords; ++n) {
    const int w = (first_word + n) % kSlotWords;
    uint64_t word = bits[w];
    ++slot_probes_;
    if (n == 0) word &= ~uint64_t{0} << (from % 64);
    if (word != 0) return w * 64 + std::countr_zero(word);
  }
  return -1;
}

void Reporter::SetSlotKind(int32_t slot, int kind) {
  const uint64_t bit = uint64_t{1} << (slot % 64);
  if (slot_kinds_[slot] != kSlotKindFree) kind_bits_[slot_kinds_[slot] - 1][slot / 64] &= ~bit;
  kind_bits_[kind - 1][slot / 64] |= bit;
  slot_kinds_[slot] = kind;
}

const char16_t* Reporter::CatalogueEntry(int entry) const {
  if (entry < 1 || entry > kCatalogueEntries) return nullptr;
  return catalogue_[entry - 1];
}

const char16_t* Reporter::ErrorText(int32_t code) const {
  return code < 0 || code > kMaxErrorCode ? nullptr : CatalogueEntry(code + kErrorBase);
}

const char16_t* Reporter::WarningText(int32_t code) const {
  return code < 0 || code > kMaxWarningCode ? nullptr : CatalogueEntry(code + kWarningBase);
}

const char16_t* Reporter::InfoText(int32_t code) const {
  return code < 0 || code > kMaxInfoCode ? nullptr : CatalogueEntry(code + kInfoBase);
}

const char16_t* Reporter::SlotText(int32_t slot) const {
  if (slot < 0 || slot >= kSlotCount || slot_kinds_[slot] == kSlotKindFree) return nullptr;
  return slot_texts_[slot];
}

int Reporter::SlotKind(int32_t slot) const {
  return slot < 0 || slot >= kSlotCount ? kSlotKindFree : slot_kinds_[slot];
}

void Reporter::LoadCatalogue() {
  std::memset(catalogue_, 0, sizeof(catalogue_));
  std::memset(slot_kinds_, 0, sizeof(slot_kinds_));
  std::memset(kind_bits_, 0, sizeof(kind_bits_));
  used_slots_ = 0;
  text_cursor_ = 0;
  file_name_cursor_ = 0;
  FillMessageCatalogue(catalogue_);
}

bool Reporter::OpenLogFile(const char* path) { return log_file_.Open(path); }

void Reporter::CloseLogFile() { log_file_.Close(); }

void Reporter::Write(const char16_t* const* pieces, int count) {
  if (!logging_ || !log_file_.IsOpen()) return;
  if (log_file_.Size() >= log_size_cap_) log_file_.Truncate();
  for (int i = 0; i < count; ++i) {
    const char16_t* piece = pieces[i];
    if (piece == nullptr) continue;
    // UTF-16 little-endian whatever the host order, a few units at a time so
    // that writing allocates nothing.
    unsigned char bytes[128];
    std::size_t used = 0;
    for (; *piece != 0; ++piece) {
      bytes[used++] = static_cast<unsigned char>(*piece & 0xFF);
      bytes[used++] = static_cast<unsigned char>(*piece >> 8);
      if (used == sizeof(bytes)) {
        log_file_.Write(bytes, used);
        used = 0;
      }
    }
    if (used > 0) log_file_.Write(bytes, used);
  }
}

bool Reporter::IsErrorFiltered(int32_t code) const { return code == 91; }

bool Reporter::IsWarningFiltered(int32_t code) const { return code == 2 || code == 27; }

bool Reporter::IsInfoFiltered(int32_t) const { return false; }
