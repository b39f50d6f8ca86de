// The reporter's entry points: what they record on their target, the
// message-argument slots, the lock and its bounded wait, the current-reporter
// chain and the base reporter's size-capped log file.
#include "reporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "console_capture.h"
#include "core_string.h"
#include "reportable.h"

namespace {

TEST(Reporter, StaticConsoleReporterIsCurrentAndGetsTheRoleBack) {
  EXPECT_EQ(Reporter::GetCurrent(), &TheConsoleReporter());
  {
    ConsoleCapture outer;
    EXPECT_EQ(Reporter::GetCurrent(), &outer.reporter());
    {
      ConsoleCapture inner;
      EXPECT_EQ(Reporter::GetCurrent(), &inner.reporter());
    }
    EXPECT_EQ(Reporter::GetCurrent(), &outer.reporter());
  }
  EXPECT_EQ(Reporter::GetCurrent(), &TheConsoleReporter());
}

// Regression: a reporter destroyed out of order left the next one to hand
// the role back to a reporter that was already gone.
TEST(Reporter, OutOfOrderDestructionLeavesTheCurrentReporterAlone) {
  auto* first = new ConsoleCapture;
  auto* second = new ConsoleCapture;
  delete first;
  EXPECT_EQ(Reporter::GetCurrent(), &second->reporter());
  delete second;
  EXPECT_EQ(Reporter::GetCurrent(), &TheConsoleReporter());
}

struct RecordCase {
  const char* name;
  bool mute;
  char kind;  // 'E', 'W', 'I'
  int32_t code;
  int32_t error, warning, info;  // header afterwards, from {11, 12, 13}
  bool printed;
};

const RecordCase kRecordCases[] = {
    {"error", false, 'E', 7, 7, 12, 13, true},
    {"error on a muted target", true, 'E', 7, 11, 12, 13, false},
    {"warning", false, 'W', 3, 11, 3, 13, true},
    {"warning on a muted target", true, 'W', 3, 11, 3, 13, false},
    {"end of text", false, 'W', 2, 11, 2, 13, false},
    {"info", false, 'I', 27, 11, 12, 27, true},
    {"info on a muted target", true, 'I', 27, 11, 12, 27, false},
    {"error the console drops", false, 'E', 29, 29, 12, 13, false},
};

TEST(Reporter, RecordsCodesAndHonoursMute) {
  ConsoleCapture console;
  for (const RecordCase& t : kRecordCases) {
    SCOPED_TRACE(t.name);
    Reportable target;
    target.mute = t.mute;
    target.last_error = 11;
    target.last_warning = 12;
    target.last_info = 13;
    if (t.kind == 'E') Reporter::ReportError(t.code, &target, -1, -1, -1);
    if (t.kind == 'W') Reporter::ReportWarning(t.code, &target, -1, -1, -1);
    if (t.kind == 'I') Reporter::ReportInfo(t.code, &target, -1, -1);
    EXPECT_EQ(target.last_error, t.error);
    EXPECT_EQ(target.last_warning, t.warning);
    EXPECT_EQ(target.last_info, t.info);
    EXPECT_EQ(!console.Take().empty(), t.printed);
  }
}

TEST(Reporter, NoCurrentReporterStillRecords) {
  Reporter* saved = Reporter::GetCurrent();
  Reporter::SetCurrent(nullptr);
  Reportable target;
  Reporter::ReportError(7, &target);
  Reporter::ReportWarning(3, &target);
  Reporter::ReportInfo(27, &target);
  const char16_t text[] = u"x";
  int32_t slot = Reporter::RegisterWideText(text, 1, kSlotKindText);
  Reporter::SetCurrent(saved);
  EXPECT_EQ(target.last_error, 7);
  EXPECT_EQ(target.last_warning, 3);
  EXPECT_EQ(target.last_info, 27);
  EXPECT_EQ(slot, -1);
}

TEST(Reporter, SlotKeepsAtMost299Characters) {
  ConsoleCapture console;
  std::u16string long_text(400, u'a');
  long_text[298] = u'z';
  int32_t slot = Reporter::RegisterWideText(long_text.data(), long_text.size(), kSlotKindText);
  ASSERT_GE(slot, 0);
  std::u16string stored(console.reporter().SlotText(slot));
  EXPECT_EQ(stored.size(), 299u);
  EXPECT_EQ(stored.back(), u'z');
}

TEST(Reporter, RejectsUnknownSlotKinds) {
  ConsoleCapture console;
  for (int kind : {0, 3, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(RegisterAscii("x", kind), -1);
  }
  EXPECT_EQ(RegisterAscii("x", kSlotKindText), 0);
}

TEST(Reporter, FullSlotTableRecyclesOtherTextsBeforeFileNames) {
  ConsoleCapture console;
  Reporter& r = console.reporter();
  // Slots 0-9 hold texts, 10-399 file names.
  for (int i = 0; i < Reporter::kSlotCount; ++i) {
    int kind = i < 10 ? kSlotKindText : kSlotKindFileName;
    ASSERT_EQ(RegisterAscii(("t" + std::to_string(i)).c_str(), kind), i);
  }
  // Texts are recycled round-robin among the text slots only.
  const int32_t kExpected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1};
  for (int32_t expected : kExpected) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(RegisterAscii("new", kSlotKindText), expected);
  }
  // A file name takes the next text slot too, and keeps it from then on.
  EXPECT_EQ(RegisterAscii("name", kSlotKindFileName), 2);
  EXPECT_EQ(r.SlotKind(2), kSlotKindFileName);
  EXPECT_EQ(Narrow(r.SlotText(2)), "name");
  EXPECT_EQ(RegisterAscii("new", kSlotKindText), 3);
  for (int i = 4; i < 10; ++i) ASSERT_EQ(RegisterAscii("new", kSlotKindText), i);
  EXPECT_EQ(RegisterAscii("new", kSlotKindText), 0);
  EXPECT_EQ(RegisterAscii("new", kSlotKindText), 1);
  EXPECT_EQ(RegisterAscii("new", kSlotKindText), 3) << "slot 2 now holds a file name";
  EXPECT_EQ(Narrow(r.SlotText(10)), "t10");
}

TEST(Reporter, AllFileNamesThenATextReplacesTheFileNameAtTheCursor) {
  ConsoleCapture console;
  Reporter& r = console.reporter();
  for (int i = 0; i < Reporter::kSlotCount; ++i) {
    ASSERT_EQ(RegisterAscii("f", kSlotKindFileName), i);
  }
  EXPECT_EQ(RegisterAscii("text one", kSlotKindText), 0);
  EXPECT_EQ(r.SlotKind(0), kSlotKindText);
  // Slot 0 is now the only text slot, so the next text goes there again.
  EXPECT_EQ(RegisterAscii("text two", kSlotKindText), 0);
  EXPECT_EQ(Narrow(r.SlotText(0)), "text two");
  // A file name also takes the text slot first; with none left, the
  // file-name cursor moves on past slot 0.
  EXPECT_EQ(RegisterAscii("name", kSlotKindFileName), 0);
  EXPECT_EQ(RegisterAscii("name", kSlotKindFileName), 1);
  EXPECT_EQ(RegisterAscii("name", kSlotKindFileName), 2);
}

// The slot a registration takes, by the rule itself: the first free slot from
// 0, else the first text slot from the text cursor, else the first file-name
// slot from the file-name cursor, looked for one slot at a time.
class SlotModel {
 public:
  int32_t Take(int kind) {
    int32_t slot = -1;
    for (int32_t i = 0; i < Reporter::kSlotCount && slot < 0; ++i) {
      if (kinds_[i] == kSlotKindFree) slot = i;
    }
    for (int k : {kSlotKindText, kSlotKindFileName}) {
      int32_t& cursor = k == kSlotKindText ? text_cursor_ : file_cursor_;
      for (int32_t n = 0; n < Reporter::kSlotCount && slot < 0; ++n) {
        const int32_t i = (cursor + n) % Reporter::kSlotCount;
        if (kinds_[i] == k) slot = i, cursor = (i + 1) % Reporter::kSlotCount;
      }
    }
    kinds_[slot] = kind;
    return slot;
  }

 private:
  int kinds_[Reporter::kSlotCount] = {};
  int32_t text_cursor_ = 0, file_cursor_ = 0;
};

TEST(Reporter, SlotsAreTakenAsTheRuleSaysWhateverTheMixOfKinds) {
  // Runs of each kind, long and short, so that both cursors wrap several
  // times and slots change kind back and forth.
  struct Mix {
    const char* name;
    int text_every;  // every n-th registration is a text, the others file names
  };
  const Mix kMixes[] = {{"texts only", 1},
                        {"alternating", 2},
                        {"few texts", 37},
                        {"rare texts", 401},
                        {"file names only", 0}};
  for (const Mix& mix : kMixes) {
    SCOPED_TRACE(mix.name);
    ConsoleCapture console;
    SlotModel model;
    for (int i = 0; i < 3000; ++i) {
      const int kind =
          mix.text_every != 0 && i % mix.text_every == 0 ? kSlotKindText : kSlotKindFileName;
      const int32_t expected = model.Take(kind);
      ASSERT_EQ(RegisterAscii("x", kind), expected) << "registration " << i;
      ASSERT_EQ(console.reporter().SlotKind(expected), kind);
    }
  }
}

// Regression: with every slot taken, each registration scanned the slot
// table up to three times over; a build registers a file name per document,
// so a spine of many thousand documents cost their square.
TEST(Reporter, RegistrationWorkStaysConstantWhenEverySlotIsTaken) {
  struct Case {
    const char* name;
    int file_names_first;  // file names registered before the counted run
    int text_every;        // as above
  };
  const Case kCases[] = {{"all file names, then texts", Reporter::kSlotCount, 1},
                         {"all file names, then file names", Reporter::kSlotCount, 0},
                         {"one text among file names", Reporter::kSlotCount - 1, 500}};
  constexpr int kRegistrations = 4000;
  // One probe for the free-slot test and at most every index word twice over
  // for each kind looked at.
  constexpr uint64_t kMaxProbes = 1 + 2 * (Reporter::kSlotCount / 64 + 2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    for (int i = 0; i < c.file_names_first; ++i) RegisterAscii("f", kSlotKindFileName);
    const uint64_t before = console.reporter().slot_probes();
    for (int i = 0; i < kRegistrations; ++i) {
      const int kind =
          c.text_every != 0 && i % c.text_every == 0 ? kSlotKindText : kSlotKindFileName;
      ASSERT_GE(RegisterAscii("x", kind), 0);
    }
    EXPECT_LE(console.reporter().slot_probes() - before, kRegistrations * kMaxProbes);
  }
}

// Holds a reporter's lock on another thread until released.
class LockHolder {
 public:
  explicit LockHolder(Reporter* reporter)
      : thread_([this, reporter] {
          bool locked = Reporter::Lock(reporter);
          {
            std::lock_guard<std::mutex> guard(m_);
            locked_ = locked;
            state_ = 1;
          }
          cv_.notify_all();
          std::unique_lock<std::mutex> lock(m_);
          cv_.wait(lock, [this] { return state_ == 2; });
          if (locked) Reporter::Unlock(reporter);
        }) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return state_ == 1; });
  }
  ~LockHolder() { Release(); }

  bool locked() const { return locked_; }
  void Release() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(m_);
      state_ = 2;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int state_ = 0;
  bool locked_ = false;
  std::thread thread_;
};

TEST(Reporter, MessageIsDroppedWhenAnotherThreadHoldsTheLock) {
  ConsoleCapture console;
  LockHolder holder(&console.reporter());
  ASSERT_TRUE(holder.locked());

  Reportable target;
  auto start = std::chrono::steady_clock::now();
  Reporter::ReportError(7, &target);
  auto waited = std::chrono::steady_clock::now() - start;
  // About 100 ms; the bounds only tell a bounded wait from none or a hang.
  EXPECT_GE(waited, std::chrono::milliseconds(80));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(target.last_error, 7);
  EXPECT_EQ(RegisterAscii("late", kSlotKindText), -1);

  holder.Release();
  EXPECT_EQ(console.Take(), "");
  Reporter::ReportError(7, &target);
  EXPECT_EQ(console.Take(), "Error(core): Could not access file.\n");
}

TEST(Reporter, LockIsRecursiveForItsOwner) {
  ConsoleCapture console;
  ASSERT_TRUE(Reporter::Lock(&console.reporter()));
  Reportable target;
  Reporter::ReportInfo(27, &target);
  Reporter::Unlock(&console.reporter());
  EXPECT_EQ(console.Take(), "Info(quirebuild): TAVR File successfully generated!\n");
}

TEST(Reporter, LockAbandonedByAnEndedThreadCountsAsAcquired) {
  ConsoleCapture console;
  std::thread([&] { ASSERT_TRUE(Reporter::Lock(&console.reporter())); }).join();
  Reportable target;
  Reporter::ReportInfo(27, &target);
  EXPECT_EQ(console.Take(), "Info(quirebuild): TAVR File successfully generated!\n");
}

TEST(Reporter, LockFailsWithoutReporter) { EXPECT_FALSE(Reporter::Lock(nullptr)); }

// A temporary folder removed with its files at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/reporter_test.XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) path_.clear();
  }
  ~TempFolder() {
    if (!path_.empty()) {
      std::remove(File("report.log").c_str());
      rmdir(path_.c_str());
    }
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-16LE bytes of ASCII text.
std::string Utf16Le(const std::string& ascii) {
  std::string bytes;
  for (char ch : ascii) {
    bytes += ch;
    bytes += '\0';
  }
  return bytes;
}

TEST(Reporter, BaseReporterLogsUtf16AndRestartsAtTheSizeCap) {
  TempFolder folder;
  std::string log = folder.File("report.log");
  Reporter reporter;
  ASSERT_TRUE(reporter.OpenLogFile(log.c_str()));
  Reportable target;
  Reporter::ReportInfo(27, &target);
  EXPECT_EQ(ReadFile(log), "") << "nothing is written before logging is on";

  reporter.SetLogging(true);
  const std::string kInfo27 = Utf16Le("Info(quirebuild): TAVR File successfully generated!\r\n");
  const std::string kError7 = Utf16Le("Error(core): Could not access file.\r\n");
  Reporter::ReportInfo(27, &target);
  Reporter::ReportError(7, &target);
  // The base reporter drops error 91 and warning 27 (the console keeps them).
  Reporter::ReportError(91, &target);
  Reporter::ReportWarning(27, &target);
  EXPECT_EQ(ReadFile(log), kInfo27 + kError7);

  // Once the file has reached the cap it starts again with the next message.
  reporter.SetLogSizeCap(static_cast<uint32_t>(kInfo27.size() + kError7.size()));
  Reporter::ReportError(7, &target);
  EXPECT_EQ(ReadFile(log), kError7);
  Reporter::ReportInfo(27, &target);
  EXPECT_EQ(ReadFile(log), kError7 + kInfo27);
}

TEST(Reporter, ConsoleWritesUtf8) {
  ConsoleCapture console;
  const char16_t kText[] = u"caf\u00e9 \u20ac \U0001F600 \xD800!";
  int32_t slot =
      Reporter::RegisterWideText(kText, std::char_traits<char16_t>::length(kText), kSlotKindText);
  Reportable target;
  Reporter::ReportInfo(37, &target, slot);
  EXPECT_EQ(console.Take(),
            "Info(quirebuild): Found UNICODE range: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 "
            "\xEF\xBF\xBD!\n");
}

struct RegisterCase {
  const char* name;
  std::string bytes;
  int32_t code_page;
  std::string expected;  // UTF-8 of the slot text as the console prints it
};

TEST(Reporter, RegisterTextConvertsStringsToUtf16) {
  std::string long_utf8;
  for (int i = 0; i < 400; ++i) long_utf8 += "\xE2\x82\xAC";  // 1200 bytes, beyond 600
  std::string euros_299;
  for (int i = 0; i < 299; ++i) euros_299 += "\xE2\x82\xAC";
  const RegisterCase kCases[] = {
      {"Windows-1252", "caf\xE9.opf", 1252, "caf\xC3\xA9.opf"},
      {"no code page reads as ANSI", "caf\xE9", -1, "caf\xC3\xA9"},
      {"UTF-8 beyond the fixed buffer", long_utf8, 65001, euros_299},
      {"UTF-16", std::string("a\0\xAC\x20", 4), 65002, "a\xE2\x82\xAC"},
      {"empty", "", 1252, ""},
  };
  ConsoleCapture console;
  for (const RegisterCase& t : kCases) {
    SCOPED_TRACE(t.name);
    String text(t.bytes.data(), static_cast<uint32_t>(t.bytes.size()), t.code_page);
    int32_t slot = Reporter::RegisterText(text, kSlotKindFileName);
    ASSERT_GE(slot, 0);
    Reporter::ReportError(7, &text, slot);
    EXPECT_EQ(console.Take(),
              "Error(core): Could not access file.\n      in file: " + t.expected + "\n");
    EXPECT_EQ(text.last_error, 7);
  }
}

}  // namespace
