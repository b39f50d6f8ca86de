// sheetmine end to end in database mode: the consistency of the tables on a
// realistic document, agreement of the recorded characters with an
// independent extractor (poppler-utils' pdftotext), and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "device_fixtures.h"
#include "device_harness.h"
#include "text_agreement.h"

namespace {

// A multi-page document in the hand-made fixture fonts: lines of body text in
// four fonts and three colours, kerned TJ arrays, sheared text, a rotated
// page and a line of Type 3 text.
std::vector<FixturePage> BodyTextPages() {
  const char* fonts[] = {"F1", "F4", "F5", "F6"};
  const char* colors[] = {"0 0 0 rg", "1 0 0 rg", "0.2 0.4 0.6 rg"};
  std::vector<FixturePage> pages;
  for (int p = 0; p < 3; ++p) {
    std::string c = "BT 72 740 Td 14 TL ";
    for (int line = 0; line < 40; ++line) {
      int i = p * 40 + line;
      c += std::string("/") + fonts[i % 4] + " " + std::to_string(9 + i % 4) + " Tf " +
           colors[i % 3] + " ";
      if (i % 5 == 0) {
        c += "[(Kerned) -120 (line) 250 (number) -80 (" + std::to_string(i) + ")] TJ T* ";
      } else {
        c +=
            "(Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.) Tj T* ";
      }
    }
    c += "ET BT /F1 12 Tf 1 0 0.3 1 72 60 Tm (Sheared words stay in order) Tj ET";
    pages.push_back({c, p == 1 ? 90 : 0});
  }
  pages.push_back(
      {"BT /F3 24 Tf 72 700 Td (BAB) Tj /F1 12 Tf 0 -40 Td (After the Type 3 line) Tj ET"});
  return pages;
}

// Runs `argv` with a time limit; -1 for a crash (a signal), -2 for a hang,
// -3 for a sanitizer report.
RunResult RunLimited(const std::vector<std::string>& argv, const std::string& scratch,
                     int seconds = 120) {
  return RunProgram(argv, scratch, "", false, seconds);
}

// The non-blank characters of t_raw_chars in drawing order.
std::u32string RecordedText(const std::string& db) {
  std::u32string text;
  for (const auto& row : QueryRows(db, "select unicode from t_raw_chars order by id")) {
    char32_t c = static_cast<char32_t>(std::stoul(row[0]));
    if (!IsBlank(c)) text += c;
  }
  return text;
}

std::u32string PdftotextRaw(const std::string& pdf, const std::string& scratch) {
  std::string out = scratch + "/pdftotext.txt";
  RunResult r = RunProgram({"/usr/bin/pdftotext", "-raw", pdf, out}, scratch);
  if (r.exit_code != 0) return U"<pdftotext failed>";
  return NonBlank(ReadFileText(out));
}

TEST(SheetmineExtraction, RealisticDocumentIsConsistent) {
  TestDir dir;
  std::string pdf = MakeFixture(dir.path(), "sample", "sample.pdf", {"--pages", "12"});
  RunResult r = RunLimited({SheetminePath(), "-d", dir.path(), pdf}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string db = PathIn(dir, "data.sqlite");
  struct Check {
    const char* what;
    const char* sql;
    const char* expected;
  };
  const Check checks[] = {
      {"every raw character has its t_chars row",
       "select count(*) from t_raw_chars r where not exists (select 1 from t_chars c where "
       "c.charcode = r.charcode and c.font_num = r.font_num)",
       "0"},
      {"font counts add up to the raw rows",
       "select (select sum(count) from t_fonts) = (select count(*) from t_raw_chars)", "1"},
      {"colour counts add up to the raw rows",
       "select (select sum(count) from t_colors) = (select count(*) from t_raw_chars)", "1"},
      {"every raw font and size has its t_fonts row",
       "select count(*) from t_raw_chars r where not exists (select 1 from t_fonts f where "
       "f.font_num = r.font_num and f.font_size = r.font_size)",
       "0"},
      {"every non-space glyph size is captured",
       "select count(*) from t_raw_chars r where r.unicode <> 32 and not exists (select 1 from "
       "t_glyphs g where g.charcode = r.charcode and g.font_num = r.font_num and g.font_size = "
       "r.font_size)",
       "0"},
      {"ids run from 0 without gaps",
       "select min(id) = 0 and max(id) = count(*) - 1 from t_raw_chars", "1"},
      {"every page has text", "select count(distinct page) from t_raw_chars", "12"},
      {"several fonts", "select count(distinct font_num) >= 3 from t_fonts", "1"},
      {"both region kinds on every page",
       "select count(*) from (select page from t_images group by page having count(distinct "
       "type) = 2)",
       "12"},
      {"region names are unique", "select count(distinct filename) = count(*) from t_images", "1"},
      {"outline rows", "select count(*) > 0 from t_bookmarks", "1"},
      {"general row", "select page_count from t_general", "12"},
      // The generator's placeholders, as its Info dictionary holds them
      // (its empty Keywords are left out).
      {"document information",
       "select group_concat(key || '=' || value, ';') from (select * from t_document_info "
       "where key <> 'Creator' and key <> 'Producer' order by rowid)",
       "Title=untitled;Author=anonymous;Subject=unspecified"},
  };
  for (const Check& c : checks) EXPECT_EQ(QueryText(db, c.sql), c.expected) << c.what;
  auto images = QueryRows(db, "select filename,w,h from t_images");
  ASSERT_FALSE(images.empty());
  for (const auto& row : images) {
    auto [w, h] = JpegSize(PathIn(dir, "images/" + row[0]));
    EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), row[1] + "x" + row[2]) << row[0];
  }
}

// The recorded characters agree with pdftotext's on every generated fixture:
// those of the extractor's tests, the hand-made document above, and the books
// and column pages that the conversion and layout tests generate.
TEST(SheetmineExtraction, AgreesWithPdftotext) {
  struct Fixture {
    const char* script;  // generator in tests/fixtures; nullptr for the hand-made document
    std::vector<std::string> args;  // "OUT" stands for the fixture's path
  };
  const Fixture fixtures[] = {
      {nullptr, {}},
      {"make_pdf.py", {"text", "OUT", "--pages", "6"}},
      {"make_pdf.py", {"embedded", "OUT", "--pages", "3"}},
      {"make_pdf.py", {"drawing", "OUT", "--pages", "3"}},
      {"make_pdf.py", {"sample", "OUT", "--pages", "4"}},
      {"make_pdf.py", {"outline", "OUT"}},
      {"make_pdf.py", {"outlineloop", "OUT"}},
      {"make_pdf.py", {"badxref", "OUT"}},
      {"make_book_pdf.py", {"chapters", "OUT", "--pages", "4"}},
      {"make_book_pdf.py", {"columns", "OUT"}},
      {"make_book_pdf.py", {"figures", "OUT"}},
      {"make_book_pdf.py", {"hyphens", "OUT"}},
      {"make_book_pdf.py", {"cyrillic", "OUT"}},
      {"make_book_pdf.py", {"cjk", "OUT"}},
      {"make_columns_pdf.py", {"OUT", "--pages", "2"}},
      {"make_columns_pdf.py", {"OUT", "--table", "4x20"}},
  };
  for (const Fixture& f : fixtures) {
    TestDir dir;
    std::string pdf = PathIn(dir, "fixture.pdf");
    std::string what = f.script ? f.script + (" " + f.args[0]) : "hand-made";
    if (!f.script) {
      ASSERT_TRUE(WriteFixture(pdf, BodyTextPages()));
    } else {
      std::vector<std::string> args = f.args;
      for (std::string& a : args) {
        if (a == "OUT") a = pdf;
      }
      const int generated = RunFixtureScript(f.script, args, dir.path());
      // make_book_pdf.py cjk exits with 3 when no CJK font is installed.
      if (generated == 3) continue;
      ASSERT_EQ(generated, 0) << what;
    }
    RunResult r = RunLimited({SheetminePath(), "-d", dir.path(), pdf}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << what << ": " << r.err;
    std::u32string ours = RecordedText(PathIn(dir, "data.sqlite"));
    std::u32string theirs = PdftotextRaw(pdf, dir.path());
    EXPECT_GT(theirs.size(), 10u) << what;
    EXPECT_GE(Agreement(ours, theirs), 0.995)
        << what << ": " << ours.size() << " recorded, " << theirs.size() << " from pdftotext";
  }
}

// Broken files: no crash, no hang, a defined exit code, and a message naming
// the file whenever the run is refused.
TEST(SheetmineExtraction, BadInput) {
  struct Case {
    const char* kind;  // make_pdf.py kind, or "random" for random bytes
    int exit_code;
    const char* message;  // expected on standard error; nullptr: none at all
  };
  const Case cases[] = {
      {"truncated", 1, "damaged"}, {"garbage", 1, "damaged"},
      {"random", 1, "damaged"},    {"empty", 1, "damaged"},
      {"nopages", 1, "no pages"},  {"badxref", 0, nullptr},  // the reader rebuilds the table
  };
  for (const Case& c : cases) {
    TestDir dir;
    std::string pdf = PathIn(dir, "bad.pdf");
    if (std::string(c.kind) == "random") {
      std::string bytes;
      uint32_t seed = 12345;
      for (int i = 0; i < 4096; ++i) {
        seed = seed * 214013 + 2531011;
        bytes += static_cast<char>((seed >> 16) & 0xFF);
      }
      ASSERT_TRUE(PdfBuilder::WriteFile(pdf, bytes));
    } else {
      MakeFixture(dir.path(), c.kind, "bad.pdf");
    }
    RunResult r = RunLimited({SheetminePath(), "-d", dir.path(), pdf}, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.kind << ": " << r.err;
    if (c.message) {
      EXPECT_NE(r.err.find(pdf), std::string::npos) << c.kind << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.kind << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, "") << c.kind;
    }
  }
}

// Mutated copies of an uncompressed fixture with text, Type 3 text, images
// and drawings: byte changes, cuts, and inserted PDF tokens, from a fixed seed.
class Mutations {
 public:
  explicit Mutations(const std::string& dir) {
    std::vector<FixturePage> pages = BodyTextPages();
    pages.resize(1);  // small, so that many mutations fit in the test's time
    pages.push_back(
        {"q 100 0 0 50 200 300 cm /Im1 Do Q q 80 0 0 40 100 100 cm /Im2 Do Q "
         "0 0 1 rg 72 72 144 36 re f 2 w 10 10 m 500 500 l S BT /F3 20 Tf 72 600 Td "
         "(ABAB) Tj /F2 12 Tf (AAA) Tj ET"});
    std::string path = dir + "/original.pdf";
    ok_ = WriteFixture(path, pages);
    original_ = ReadFileText(path);
  }
  bool ok() const { return ok_ && !original_.empty(); }

  // The i-th mutated copy.
  std::string get(int i) const {
    uint32_t seed = 20261212u + 7919u * static_cast<uint32_t>(i);
    auto next = [&seed] {
      seed = seed * 214013 + 2531011;
      return (seed >> 16) & 0x7FFF;
    };
    static const char* const kTokens[] = {"0",  "-1",   "999999999", "R",         "obj", "(",
                                          ")",  "[",    "<<",        "/Length 5", "Tj",  "TJ",
                                          "Do", "re f", "cm",        "BT",        "ET"};
    std::string bytes = original_;
    int edits = 1 + next() % 8;
    for (int e = 0; e < edits; ++e) {
      size_t at = (static_cast<size_t>(next()) << 15 | next()) % bytes.size();
      switch (next() % 4) {
        case 0:
          bytes[at] = static_cast<char>(next() & 0xFF);
          break;
        case 1:
          bytes.erase(at, 1 + next() % 16);
          break;
        case 2:
          bytes.insert(at, kTokens[next() % (sizeof kTokens / sizeof *kTokens)]);
          break;
        case 3:
          bytes.resize(std::max<size_t>(at, bytes.size() / 2));
          break;
      }
      if (bytes.empty()) bytes = "%PDF";
    }
    return bytes;
  }

 private:
  bool ok_ = false;
  std::string original_;
};

// Every mutated copy runs through the device without a crash (the sanitizers
// watch its memory); any other outcome is acceptable for the device.
TEST(SheetmineExtraction, MutatedFixturesThroughTheDevice) {
  TestDir dir;
  Mutations mutations(dir.path());
  ASSERT_TRUE(mutations.ok());
  for (int i = 0; i < 300; ++i) {
    TestDir run_dir;
    std::string pdf = PathIn(run_dir, "mutated.pdf");
    ASSERT_TRUE(PdfBuilder::WriteFile(pdf, mutations.get(i)));
    RunDevice(pdf, run_dir.path());
  }
}

// Every mutated copy through sheetmine, a few at a time: no crash, no hang
// (the runner's time limit), no sanitizer report, an exit code of 0, 1 or 2,
// and a message whenever the run did not succeed (naming the file when it
// was refused).
TEST(SheetmineExtraction, MutatedFixturesThroughSheetmine) {
  TestDir dir;
  Mutations mutations(dir.path());
  ASSERT_TRUE(mutations.ok());
  constexpr int kCopies = 300;
  constexpr int kParallel = 4;
  std::vector<RunResult> results(kCopies);
  std::vector<std::string> paths(kCopies);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i = next++; i < kCopies; i = next++) {
      const std::string sub = dir.path() + "/m" + std::to_string(i);
      paths[i] = sub + "/mutated.pdf";
      try {
        std::filesystem::create_directory(sub);
        if (PdfBuilder::WriteFile(paths[i], mutations.get(i))) {
          results[i] = RunLimited({SheetminePath(), "-d", sub, paths[i]}, sub);
        }
      } catch (const std::exception& e) {
        results[i].err = e.what();
      }
      std::error_code ec;
      std::filesystem::remove_all(sub, ec);
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kParallel; ++w) workers.emplace_back(work);
  for (std::thread& t : workers) t.join();
  int refused = 0;
  for (int i = 0; i < kCopies; ++i) {
    const RunResult& r = results[i];
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 2)
        << "mutation " << i << " exit " << r.exit_code << ": " << r.err;
    if (r.exit_code != 0) {
      EXPECT_NE(r.err.find("sheetmine: "), std::string::npos) << "mutation " << i << ": " << r.err;
    }
    if (r.exit_code == 1) {
      ++refused;
      EXPECT_NE(r.err.find(paths[i]), std::string::npos) << "mutation " << i << ": " << r.err;
    }
  }
  // Both outcomes occur, so the copies reach the pages as well as the opening.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, kCopies);
}

}  // namespace
