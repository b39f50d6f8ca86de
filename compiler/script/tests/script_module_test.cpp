/*
 * Checks that compiled scripts become an exact run of module bytes and load back unchanged, and
 * that damaged modules are refused with the expected status. Scripts come from compiled text or
 * are built by hand, Write turns them into bytes, and Load feeds bytes to a new ScriptModuleLoader
 * in pieces of a chosen size, so the same module can be cut at different places. The loader
 * carries its state from one Feed to the next, so the pieces of a module must reach the same
 * loader in order. The round-trip and refusal tests also store their inputs as fuzz seeds.
 */
#include "script_module.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "code_page.h"
#include "fuzz_seed_util.h"
#include "script_compile_util.h"
#include "script_status.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Uses EXPECT because gtest's ASSERT macros return without a value, which a function returning
// bytes cannot do. A failed write is reported, but the caller still gets whatever the stream
// holds.
Bytes Write(const CompiledScript& script, int32_t codePage) {
  ByteStream stream;
  EXPECT_TRUE(WriteCompiledScript(stream, script, codePage));
  EXPECT_TRUE(stream.Ok());
  Bytes bytes(stream.Count());
  if (!bytes.empty()) stream.ReadRange(0, stream.Count(), bytes.data());
  return bytes;
}

std::string Hex(const Bytes& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", b);
    out += buffer;
  }
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  // Steps by three, two digits and a separator, so exactly one space must stand between bytes. The
  // bound i + 1 lets the last pair end the text: "00 00 00 02" has 11 characters and i takes 0, 3,
  // 6 and 9.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Status 0 alone does not mean that the module is whole: a loader still waiting for bytes reports
// 0 too, so completeness is kept apart from it.
struct Loaded {
  int32_t status;
  bool complete;
};

// The module target's input: two bytes that seed the slicing, then the
// module.
void WriteModuleSeed(const std::string& name, const Bytes& bytes) {
  // The explicit length 2 keeps the zero byte; built from the literal alone, the string would end
  // before it.
  WriteFuzzSeed("script_module", name,
                std::string("\x01\x00", 2) + std::string(bytes.begin(), bytes.end()));
}

// Feeds the bytes in pieces of `piece` units (0: all at once).
Loaded Load(const Bytes& bytes, CompiledScript& target, size_t piece = 0,
            int32_t callerCodePage = kCodePageUtf16) {
  ScriptModuleLoader loader;
  Loaded loaded{0, false};
  size_t step = piece == 0 ? std::max<size_t>(bytes.size(), 1) : piece;
  for (size_t at = 0; at < bytes.size() && loaded.status == 0; at += step) {
    size_t n = std::min(step, bytes.size() - at);
    loaded.status =
        loader.Feed(target, bytes.data() + at, static_cast<uint32_t>(n), callerCodePage);
  }
  // The loop does not run for empty input, so this call makes the status come from the loader and
  // not from the initial 0.
  if (bytes.empty()) loaded.status = loader.Feed(target, nullptr, 0, callerCodePage);
  loaded.complete = loader.Complete();
  return loaded;
}

TEST(ScriptModule, EmptyScript) {
  CompiledScript script;
  // Numbers are stored in groups of seven bits, lowest first, and the high bit marks the last
  // byte: 80 is 0, and 64 89 is 100 + 9 * 128 = 1252, the code page. Four version bytes come
  // first, then the four counts, the code page and the total string length.
  EXPECT_EQ(Hex(Write(script, 1252)), "00 00 00 01 80 80 80 80 64 89 80");
}

TEST(ScriptModule, EventAssignmentBytes) {
  Compiled compiled = Compile(u"x = 1", true);
  ASSERT_TRUE(compiled.ok);
  Bytes bytes = Write(*compiled.script, 1252);
  // The counts are 1 declaration, 1 range, 9 code words and 2 strings with 6 bytes in total. The
  // declaration has no owner (7F 7F 7F 7F 8F is 0xFFFFFFFF), kind 2, name 0 and range 0. The range
  // 80 89 spans the nine words, which take four bytes each, highest first. The strings "event" and
  // "x" follow their lengths.
  EXPECT_EQ(Hex(bytes),
            "00 00 00 01 81 81 89 82 64 89 86 "
            "7F 7F 7F 7F 8F 82 80 80 "
            "80 89 "
            "01 00 00 09 00 00 00 01 00 00 00 03 01 00 00 07 00 00 00 01 "
            "01 00 00 02 00 00 00 1E 01 00 00 04 00 00 00 01 "
            "85 65 76 65 6E 74 81 78");
  EXPECT_EQ(bytes.size(), 65u);
}

TEST(ScriptModule, LongCountsTakeSeveralBytes) {
  std::u16string text;
  for (int i = 0; i < 60; ++i) text += u"x;";
  Compiled compiled = Compile(text);
  ASSERT_TRUE(compiled.ok);
  ASSERT_EQ(compiled.script->CodeCount(), 300u);
  Bytes bytes = Write(*compiled.script, 1252);
  // 300 is 44 + 2 * 128, hence 2C 82 after the two zero counts. The string count is 1 because the
  // sixty uses of x share one string.
  EXPECT_EQ(Hex(Bytes(bytes.begin() + 4, bytes.begin() + 9)), "80 80 2C 82 81");
}

// Every compiled case is written, read back in pieces of any size and
// written again to the same bytes.
TEST(ScriptModule, RoundTrips) {
  const char16_t* texts[] = {
      u"",
      u"x = 1",
      u"if (a) b(); else { c = 'it\\'s' + 1.5; }",
      u"function f(a, b) { var s = 0; for (var i = a; i < b; i++) s += i; return s; }",
      u"while (x) { if (y) break; continue; }\r\ndo z--; while (z > 0)",
      u"new a.b(1, 'two', 3e300); this.x = -2147483648; t = \"\u00E9\u4E2D\"",
      u"x = 'a'; y = 'a'; z = 'b'; w = 'c'; v = 'a'",
  };
  const int32_t codePages[] = {1252, kCodePageUtf8, kCodePageUtf16};
  int seed = 0;
  for (const char16_t* text : texts) {
    for (bool event : {false, true}) {
      Compiled compiled = Compile(text, event);
      ASSERT_TRUE(compiled.ok) << Printable(text) << " " << compiled.error.code;
      for (int32_t codePage : codePages) {
        if (codePage == 1252 && std::u16string(text).find(u'\u4E2D') != std::u16string::npos) {
          continue;  // not a character of that code page
        }
        Bytes bytes = Write(*compiled.script, codePage);
        WriteModuleSeed("module" + std::to_string(codePage) + "_" + std::to_string(seed++), bytes);
        for (size_t piece : {0, 1, 3}) {
          CompiledScript loaded;
          Loaded result = Load(bytes, loaded, piece);
          ASSERT_EQ(result.status, 0) << Printable(text) << " " << codePage << " " << piece;
          EXPECT_TRUE(result.complete);
          EXPECT_EQ(Write(loaded, codePage), bytes) << Printable(text) << " " << codePage;
          EXPECT_EQ(DescribeCode(loaded), DescribeCode(*compiled.script));
          ASSERT_EQ(loaded.StringCount(), compiled.script->StringCount());
          for (uint32_t i = 0; i < loaded.StringCount(); ++i) {
            EXPECT_EQ(Units(loaded.String(i)), Units(compiled.script->String(i)));
          }
        }
      }
    }
  }
}

TEST(ScriptModule, Utf8StringKeepsItsByteLength) {
  Compiled compiled = Compile(u"t = '\u00E9\u4E2D\U0001F600'");
  ASSERT_TRUE(compiled.ok);
  Bytes bytes = Write(*compiled.script, kCodePageUtf8);
  // The last string: 9 bytes of UTF-8 after its length.
  ASSERT_GE(bytes.size(), 10u);
  EXPECT_EQ(bytes[bytes.size() - 10], 0x89);
  CompiledScript loaded;
  // Pieces of two bytes split a character wherever the string starts: the first one at an odd
  // offset, the second at an even one. The caller passes 1252 and the text still comes out right,
  // so the code page named in the module decides.
  ASSERT_EQ(Load(bytes, loaded, 2, 1252).status, 0);
  EXPECT_EQ(Units(loaded.String(1)), u"\u00E9\u4E2D\U0001F600");
}

// Regression (fuzz finding): the pool's chunk size grows with the bytes
// read, and a string must never be copied into a chunk made smaller.
TEST(ScriptModule, PoolChunksGrowWhileStringsArrive) {
  CompiledScript script;
  const std::u16string texts[] = {u"ab", std::u16string(30, u'c'), u"d", std::u16string(50, u'e')};
  for (const auto& text : texts) script.AddString(Slice(text), false, false);
  Bytes bytes = Write(script, kCodePageUtf16);
  for (size_t piece : {0, 1, 7}) {
    CompiledScript loaded;
    ASSERT_EQ(Load(bytes, loaded, piece, kCodePageUtf16).status, 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Units(loaded.String(i)), texts[i]) << i;
  }
}

TEST(ScriptModule, WriterRefusesWhatItCannotWrite) {
  Compiled compiled = Compile(u"t = 'x'");
  ByteStream stream;
  EXPECT_FALSE(WriteCompiledScript(stream, *compiled.script, 12345)) << "unknown code page";
  EXPECT_EQ(stream.Count(), 0u);
  compiled.script->SetFailed();
  EXPECT_FALSE(WriteCompiledScript(stream, *compiled.script, 1252));
  EXPECT_EQ(stream.Count(), 0u);
}

// Damaged and hostile modules: each is refused with its status, whatever
// the slicing, and reading them never takes memory the bytes do not hold.
TEST(ScriptModule, LoaderRefusals) {
  // Header fields as hex after the version: D R W S code-page total.
  const std::string v = "00 00 00 01 ";
  // A code word has its operand count in the top byte and the operation in the lowest, so 01 00 00
  // 0B is operation 11 with one operand; in the refused jump that operand is 3 while the code has
  // 2 words. A fifth number byte of 9F carries five bits, but four groups of seven leave room for
  // 4 of the 32. In the unknown code page, 39 E0 is 57 + 96 * 128 = 12345, which the writer
  // refuses too.
  const struct {
    const char* what;
    std::string hex;
    int32_t status;
  } cases[] = {
      {"version 2", "00 00 00 02 80 80 80 80 64 89 80", kStatusFormatTooRecent},
      {"one byte more", v + "80 80 80 80 64 89 80 80", kStatusCorrupted},
      {"six-byte number", v + "00 00 00 00 00 80", kStatusCorrupted},
      {"fifth byte with five bits", v + "7F 7F 7F 7F 9F", kStatusCorrupted},
      {"owner beyond the ranges", v + "81 81 80 81 64 89 81 81 81 80 80 80 80 81 61",
       kStatusCorrupted},
      {"kind 3", v + "81 80 80 81 64 89 81 7F 7F 7F 7F 8F 83 80 7F 7F 7F 7F 8F 81 61",
       kStatusCorrupted},
      {"name beyond the strings",
       v + "81 80 80 81 64 89 81 7F 7F 7F 7F 8F 81 81 7F 7F 7F 7F 8F 81 61", kStatusCorrupted},
      {"variable with a range", v + "81 81 80 81 64 89 81 7F 7F 7F 7F 8F 81 80 80 80 80 81 61",
       kStatusCorrupted},
      {"function without its range", v + "81 80 80 81 64 89 81 7F 7F 7F 7F 8F 82 80 80 81 61",
       kStatusCorrupted},
      {"range past the code", v + "80 81 81 80 64 89 80 80 82 00 00 00 03", kStatusCorrupted},
      {"string longer than the total", v + "80 80 80 81 64 89 81 82 61 62", kStatusCorrupted},
      {"strings short of the total", v + "80 80 80 81 64 89 83 81 61", kStatusCorrupted},
      {"total without strings", v + "80 80 80 80 64 89 81", kStatusCorrupted},
      {"odd UTF-16 length", v + "80 80 80 81 6A 7B 83 83 83 61 00 62", kStatusCorrupted},
      {"operation 15", v + "80 80 81 80 64 89 80 00 00 00 0F", kStatusCorrupted},
      {"operation 0", v + "80 80 81 80 64 89 80 00 00 00 00", kStatusCorrupted},
      {"operand count wrong", v + "80 80 82 80 64 89 80 02 00 00 03 00 00 00 00", kStatusCorrupted},
      {"operands past the code", v + "80 80 81 80 64 89 80 01 00 00 07", kStatusCorrupted},
      {"jump past the code", v + "80 80 82 80 64 89 80 01 00 00 0B 00 00 00 03", kStatusCorrupted},
      {"string number beyond the strings", v + "80 80 82 80 64 89 80 01 00 00 08 00 00 00 00",
       kStatusCorrupted},
      {"unknown code page", v + "80 80 80 81 39 E0 81 81 61", kStatusNoMemory},
  };
  int seed = 0;
  for (const auto& c : cases) {
    WriteModuleSeed("refused" + std::to_string(seed++), FromHex(c.hex));
    for (size_t piece : {0, 1, 3}) {
      CompiledScript target;
      Loaded loaded = Load(FromHex(c.hex), target, piece);
      EXPECT_EQ(loaded.status, c.status) << c.what << " in pieces of " << piece;
      // For "one byte more" in pieces of 1, the first eleven bytes are the whole empty module, so
      // the extra byte has to undo a finished load.
      EXPECT_FALSE(loaded.complete) << c.what;
    }
  }

  // Accepted edge cases: a jump to the end of the code, a range that ends
  // there.
  const std::string accepted[] = {
      v + "80 80 82 80 64 89 80 01 00 00 0B 00 00 00 02",
      v + "81 81 82 81 64 89 81 7F 7F 7F 7F 8F 82 80 80 80 82 01 00 00 0B 00 00 00 02 81 66",
  };
  // Both modules have two code words, so jump target 2 and the range 80 82 name the position just
  // past the last word, the highest one allowed.
  for (const std::string& hex : accepted) {
    CompiledScript target;
    Loaded loaded = Load(FromHex(hex), target);
    EXPECT_EQ(loaded.status, 0) << hex;
    EXPECT_TRUE(loaded.complete) << hex;
  }
}

TEST(ScriptModule, LoaderNeedsAnEmptyTargetAndStopsAfterAFailure) {
  CompiledScript target;
  target.EmitWord(CodeWord(kOpLookup, 0));
  Bytes empty = FromHex("00 00 00 01 80 80 80 80 64 89 80");
  EXPECT_EQ(Load(empty, target).status, kStatusUnhandledException);

  CompiledScript fresh;
  ScriptModuleLoader loader;
  Bytes bad = FromHex("00 00 00 02");
  EXPECT_EQ(loader.Feed(fresh, bad.data(), 4, kCodePageUtf16), kStatusFormatTooRecent);
  // These seven bytes would complete a well-formed module, but the loader keeps its first failure
  // and answers with it again.
  EXPECT_EQ(loader.Feed(fresh, empty.data() + 4, 7, kCodePageUtf16), kStatusFormatTooRecent);
  EXPECT_FALSE(loader.Complete());
}

// Counts that promise far more than the bytes hold are never taken on
// trust: the loader just waits for more.
TEST(ScriptModule, HostileCountsReserveNothing) {
  Bytes header = FromHex(
      "00 00 00 01 7F 7F 7F 7F 8F 7F 7F 7F 7F 8F 7F 7F 7F 7F 8F 7F 7F 7F 7F 8F "
      "64 89 7F 7F 7F 7F 8F");
  CompiledScript target;
  ScriptModuleLoader loader;
  ASSERT_EQ(loader.Feed(target, header.data(), static_cast<uint32_t>(header.size()), 1252), 0);
  // A million declarations' worth of bytes goes in one by one.
  Bytes declaration = FromHex("7F 7F 7F 7F 8F 81 80 7F 7F 7F 7F 8F");
  for (int i = 0; i < 1000; ++i) {
    // The twelve bytes say no owner, kind 1, name 0 and no range. Each call completes one
    // declaration, so 1000 turns give the count checked below.
    ASSERT_EQ(
        loader.Feed(target, declaration.data(), static_cast<uint32_t>(declaration.size()), 1252),
        0);
  }
  EXPECT_EQ(target.DeclarationCount(), 1000u);
  EXPECT_FALSE(loader.Complete());

  // A string that claims 4 GB holds only what arrived.
  Bytes strings = FromHex("00 00 00 01 80 80 80 81 64 89 7F 7F 7F 7F 8F 7F 7F 7F 7F 8F 61 62 63");
  CompiledScript other;
  ScriptModuleLoader stringLoader;
  EXPECT_EQ(stringLoader.Feed(other, strings.data(), static_cast<uint32_t>(strings.size()), 1252),
            0);
  EXPECT_FALSE(stringLoader.Complete());
}

// The shift does not rise steadily with the count: 8, 64 and 1024 expect their exact exponents 3,
// 6 and 10, while 20 and 100 expect 2 and 3. It stays at 10 from 1000 up to the largest 32-bit
// count in the table.
TEST(ScriptModule, PageShiftChoice) {
  const struct {
    uint32_t n;
    uint8_t shift;
  } cases[] = {{0, 1},  {1, 1},     {7, 1},     {8, 3},     {20, 2},         {100, 3},
               {64, 6}, {1000, 10}, {1024, 10}, {4096, 10}, {0xFFFFFFFF, 10}};
  for (const auto& c : cases) EXPECT_EQ(ModulePageShift(c.n), c.shift) << c.n;
}

}  // namespace
