// The extraction device's text side, driven through poppler exactly as
// sheetmine drives it, over small generated documents: one query per case on
// the resulting database.
#include "pdf_parser_dev.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "device_fixtures.h"
#include "device_harness.h"
#include "glyph_text.h"

// fontconfig keeps a small cache for the life of the process that the leak
// checker reports when poppler has looked up a base-14 font in this process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct TextCase {
  const char* name;
  std::vector<FixturePage> pages;
  const char* sql;
  const char* expected;
};

std::string RunCase(const std::vector<FixturePage>& pages, const char* sql, const TestDir& dir) {
  std::string pdf = PathIn(dir, "case.pdf");
  if (!WriteFixture(pdf, pages)) return "<cannot write fixture>";
  DeviceRun run = RunDevice(pdf, dir.path());
  if (!run.opened) return "<cannot open>";
  if (!run.end_ok) return "<endDocument failed>";
  return QueryText(run.db_path, sql);
}

const char* kFlags = "select flag from t_raw_chars order by id";

TEST(PDFParserDevText, RecordsTable) {
  const TextCase cases[] = {
      {"Tj flags", {{"BT /F1 12 Tf 72 700 Td (abc) Tj ET"}}, kFlags, "1;0;0"},
      {"TJ flags", {{"BT /F1 12 Tf 72 700 Td [(ab) -250 (cd)] TJ ET"}}, kFlags, "1;0;2;0"},
      {"two operators", {{"BT /F1 12 Tf 72 700 Td (ab) Tj (cd) Tj ET"}}, kFlags, "1;0;1;0"},
      // (xy) lies left of the page: nothing of it is recorded, so its mark
      // passes to (cd).
      {"unrecorded string passes its mark",
       {{"BT /F1 12 Tf 72 700 Td [80000 (xy) -80000 (cd)] TJ ET"}},
       "select unicode,flag from t_raw_chars order by id",
       "99,1;100,0"},
      {"unrecorded middle string",
       {{"BT /F1 12 Tf 72 700 Td [(ab) 80000 (xy) -80000 (cd)] TJ ET"}},
       "select unicode,flag from t_raw_chars order by id",
       "97,1;98,0;99,2;100,0"},
      {"unicode from the encoding",
       {{"BT /F1 12 Tf 72 700 Td (A) Tj ET"}},
       "select unicode from t_raw_chars",
       "65"},
      {"unicode from a ToUnicode map",
       {{"BT /F2 12 Tf 72 700 Td (A) Tj ET"}},
       "select unicode from t_raw_chars",
       "1046"},
      // Regression: a ligature glyph used to keep only its first character,
      // so every "fi" of a typeset book read "f".
      {"a ligature offers its whole text as the replacement",
       {{"BT /F2 12 Tf 72 700 Td (AB) Tj ET"}},
       "select t_raw_chars.unicode,t_chars.unicode,t_chars.flag,t_chars.new_string from "
       "t_raw_chars join t_chars using (charcode,font_num) order by id",
       "1046,1046,0,;102,102,1,fi"},
      // Glyphs without text of their own inside an /ActualText span: the
      // first carries the span's text, the others none; a glyph met again
      // in another span keeps the text of the first.
      {"actual text replaces glyphs without text",
       {{"BT /F7 12 Tf 72 700 Td /Span << /ActualText (ffl) >> BDC (CD) Tj EMC "
         "/Span << /ActualText <FEFF00E6> >> BDC (DC) Tj EMC ET"}},
       "select t_raw_chars.charcode,t_chars.flag,t_chars.new_string from t_raw_chars join "
       "t_chars using (charcode,font_num) order by id",
       "67,1,ffl;68,1,;68,1,;67,1,ffl"},
      // Regression: a glyph that the font maps to a code of no script (a
      // "tt" ligature read as a Linear B syllable) was stored with that
      // code. Where its name spells letters they are its text; a name that
      // spells nothing, or again a code of no script, leaves the code.
      {"glyph names spell codes of no script",
       {{"BT /F8 12 Tf 72 700 Td (ABCDEFGHIJK) Tj ET"}},
       "select t_raw_chars.unicode,t_chars.unicode,t_chars.flag,t_chars.new_string from "
       "t_raw_chars join t_chars using (charcode,font_num) order by id",
       "116,116,1,tt;84,84,1,Th;102,102,1,ff;49,49,0,;63723,63723,0,;57349,57349,0,;"
       "120,120,0,;102,102,1,fi;97,97,0,;119964,54428,0,;102,102,1,ffi"},
      // Regression: a font without a ToUnicode map whose glyph names the
      // renderer does not know (a TeX symbol font's) had each such glyph
      // stored as its code, so the angle brackets of "<cmd>" read "h" and
      // "i". The names spell their symbols; a size of the extension font's
      // symbol, a name known to nobody and a plain letter keep the code.
      {"names of TeX symbols spell their symbols",
       {{"BT /F9 12 Tf 72 700 Td <1C305061626869> Tj ET"}},
       "select t_raw_chars.unicode,t_chars.unicode,t_chars.flag from "
       "t_raw_chars join t_chars using (charcode,font_num) order by id",
       "8810,8810,0;8242,8242,0;80,80,0;97,97,0;98,98,0;10216,10216,0;10217,10217,0"},
      {"an actual text span goes before the glyph's name",
       {{"BT /F8 12 Tf 72 700 Td /Span << /ActualText (xy) >> BDC (H) Tj EMC ET"}},
       "select t_raw_chars.unicode,t_chars.flag,t_chars.new_string from t_raw_chars join "
       "t_chars using (charcode,font_num)",
       "65533,1,xy"},
      {"glyphs with text of their own keep it inside an actual text span",
       {{"BT /F1 12 Tf 72 700 Td /Span << /ActualText (xy) >> BDC (ab) Tj EMC ET"}},
       "select flag,new_string from t_chars order by charcode",
       "0,;0,"},
      {"outside a span a glyph without text keeps none",
       {{"BT /F7 12 Tf 72 700 Td /Span << /MCID 0 >> BDC (C) Tj EMC (D) Tj ET"}},
       "select flag,new_string from t_chars order by charcode",
       "0,;0,"},
      {"unicode of an unmapped code is the code",
       {{"BT /F3 12 Tf 72 700 Td (AB) Tj ET"}},
       "select charcode,unicode from t_raw_chars order by id",
       "65,65;66,66"},
      {"invisible text",
       {{"BT /F1 12 Tf 3 Tr 72 700 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "0"},
      {"invisible clipping text",
       {{"BT /F1 12 Tf 7 Tr 72 700 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "0"},
      {"stroke-only text",
       {{"BT /F1 12 Tf 1 Tr 72 700 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "0"},
      {"fill and stroke text",
       {{"BT /F1 12 Tf 2 Tr 72 700 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "2"},
      {"spaces need no glyph",
       {{"BT /F1 12 Tf 72 700 Td (a b) Tj ET"}},
       "select unicode from t_raw_chars order by id",
       "97;32;98"},
      {"left of the page",
       {{"BT /F1 12 Tf -50 700 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "0"},
      {"string top above the page",
       {{"BT /F1 12 Tf 72 795 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "0"},
      {"string below the page",
       {{"BT /F1 12 Tf 72 -30 Td (ab) Tj ET"}},
       "select count(*) from t_raw_chars",
       "0"},
      {"geometry at 72 dpi",
       {{"BT /F1 10 Tf 100 692 Td (H) Tj ET"}},
       "select x,round(y,3),round(w,3),round(h,3),baseline,font_size,page from t_raw_chars",
       "100.0,92.82,7.22,9.25,100.0,10,1"},
      {"character spacing is not part of the width",
       {{"BT /F1 10 Tf 5 Tc 100 692 Td (HH) Tj ET"}},
       "select round(w,3) from t_raw_chars order by id",
       "7.22;7.22"},
      {"font sizes of t_chars",
       {{"BT /F1 12 Tf 72 700 Td (A) Tj /F1 10 Tf 0 -20 Td (A) Tj /F1 12 Tf 0 -20 Td (A) Tj ET"}},
       "select font_size,new_string,flag from t_chars",
       "10 12 ,,0"},
      {"rotated 12 pt text has size 12",
       {{"BT /F1 12 Tf 72 700 Td (A) Tj ET", 90}},
       "select font_size from t_chars",
       "12 "},
      {"scaled text size is truncated",
       {{"BT /F1 1 Tf 12.9 0 0 12.9 72 700 Tm (A) Tj ET"}},
       "select font_size from t_raw_chars",
       "12"},
      {"red text in two strings",
       {{"BT /F1 12 Tf 1 0 0 rg 72 700 Td (abc) Tj (defg) Tj ET"}},
       "select color,count,hexcolor from t_colors",
       "16711680,7,FF0000"},
      {"colour components",
       {{"BT /F1 12 Tf 0.2 0.4 0.6 rg 72 700 Td (ab) Tj 0 0 0 rg (c) Tj ET"}},
       "select color,count,hexcolor from t_colors order by color",
       "0,1,000000;3368601,2,336699"},
      {"Hello twice at 12 and once at 18",
       {{"BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (Hello) Tj /F1 18 Tf 0 -30 Td (Hello) Tj ET"}},
       "select (select count(*) from t_raw_chars) || ' ' || (select count(*) from t_glyphs) || ' ' "
       "||"
       " group_concat(unicode || ':' || font_size, ' ') from t_chars",
       "15 8 72:12 18  101:12 18  108:12 18  111:12 18 "},
      {"glyph outside the clip is still captured",
       {{"0 0 1 1 re W n BT /F1 12 Tf 72 700 Td (Q) Tj ET"}},
       "select count(*) from t_glyphs where charcode=81",
       "1"},
      {"font counts per size",
       {{"BT /F1 12 Tf 72 700 Td (abc) Tj /F1 9 Tf (de) Tj /F4 12 Tf (f) Tj ET"}},
       "select font_size,count,bold,italic from t_fonts order by id",
       "9,2,0,0;12,3,0,0;12,1,1,0"},
      {"descriptor flags and font names",
       {{"BT /F4 12 Tf 72 700 Td (a) Tj /F5 12 Tf (b) Tj /F6 12 Tf (c) Tj ET"}},
       "select font_name,bold,italic,stripped_fontname,fontname_hash from t_fonts order by id",
       "Helvetica-Bold,1,0,Helvetica,74573;Helvetica-Oblique,0,1,Helvetica,74573;"
       "Times-Roman,0,0,Times,86446"},
      {"sheared text is italic",
       {{"BT /F1 12 Tf 1 0 0.3 1 72 700 Tm (a) Tj ET"}},
       "select italic from t_fonts",
       "1"},
      {"upright text on a rotated page is not italic",
       {{"BT /F1 12 Tf 72 700 Td (a) Tj ET", 90}},
       "select italic from t_fonts",
       "0"},
      {"upright text under a rotating cm is not italic",
       {{"0.6 0.8 -0.8 0.6 300 300 cm BT /F1 12 Tf 0 0 Td (a) Tj ET"}},
       "select italic from t_fonts",
       "0"},
      {"font without a name",
       {{"BT /F3 12 Tf 72 700 Td (A) Tj ET"}},
       "select font_name like 'Unknown%' and font_name = 'Unknown' || font_num from t_fonts",
       "1"},
      {"Type 3 text is recorded with glyphs",
       {{"BT /F3 20 Tf 72 700 Td (ABA) Tj ET"}},
       "select (select count(*) from t_raw_chars) || ' ' || (select group_concat(charcode) "
       "from t_glyphs) || ' ' || (select group_concat(font_size) from t_chars)",
       "3 65,66 20 ,20 "},
  };
  for (const TextCase& c : cases) {
    TestDir dir;
    EXPECT_EQ(RunCase(c.pages, c.sql, dir), c.expected) << c.name;
  }
}

// Regression: a font written directly in a font list has no object number;
// the renderer makes one up from its place in the list (or a hash), and the
// extraction took that for the font's identity: two such fonts in two lists
// became one, or one with a real font of that number, under the first one's
// name, with its characters and glyphs. Each font now keeps a number of its
// own: Courier its object number (1), the listed ones numbers past the
// file's objects.
TEST(PDFParserDevText, FontsWrittenInTheirListKeepNumbersOfTheirOwn) {
  TestDir dir;
  std::string pdf = PathIn(dir, "listed fonts.pdf");
  PdfBuilder b;
  auto font = [](const std::string& name) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /Encoding /WinAnsiEncoding >>";
  };
  const int courier = b.addStandardFont("Courier");
  ASSERT_EQ(courier, 1);
  const int first = b.add("<< /F1 " + font("Times-Bold") + " >>");
  const int second = b.add("<< /F1 " + font("Courier-Bold") + " >>");
  const int mixed = b.add("<< /F0 1 0 R /F1 " + font("Helvetica-Oblique") + " >>");
  auto page = [&b](const std::string& fonts, const std::string& text) {
    PdfBuilder::Page p;
    p.resources = "/Font " + fonts;
    p.content = "BT 72 700 Td " + text + " ET";
    b.addPage(p);
  };
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  page("<< /F1 " + font("Helvetica") + " >>", "/F1 12 Tf (plain) Tj");
  page(ref(first), "/F1 12 Tf (bold) Tj");
  page(ref(second), "/F1 12 Tf (fixed bold) Tj");
  page(ref(mixed), "/F0 12 Tf (fixed) Tj /F1 12 Tf (slanted) Tj");
  ASSERT_TRUE(PdfBuilder::WriteFile(pdf, b.finish()));
  DeviceRun run = RunDevice(pdf, dir.path());
  ASSERT_TRUE(run.end_ok);
  // Each page's characters, by the name of the font they are written in.
  const char* by_page =
      "select page,font_name,count(*) from t_raw_chars join t_fonts using (font_num,font_size) "
      "group by page,font_num order by page,min(t_raw_chars.id)";
  EXPECT_EQ(QueryText(run.db_path, by_page),
            "1,Helvetica,5;2,Times-Bold,4;3,Courier-Bold,10;4,Courier,5;4,Helvetica-Oblique,7");
  const char* numbers = "select font_name,font_num=1,font_num>=8388608 from t_fonts order by id";
  EXPECT_EQ(QueryText(run.db_path, numbers),
            "Courier,1,0;Helvetica,0,1;Times-Bold,0,1;Courier-Bold,0,1;Helvetica-Oblique,0,1");
  // Each font that draws an "e" gives its own glyph of it.
  EXPECT_EQ(QueryText(run.db_path, "select count(*) from t_glyphs where charcode=101"), "3");
}

// Every glyph row decodes to exactly w x h coverage values with ink in them.
TEST(PDFParserDevText, GlyphBitmapsDecode) {
  TestDir dir;
  std::string pdf = PathIn(dir, "glyphs.pdf");
  ASSERT_TRUE(WriteFixture(pdf, {{"BT /F1 12 Tf 72 700 Td (Hello, World) Tj /F6 30 Tf 0 -50 Td "
                                  "(gq) Tj /F3 24 Tf 0 -40 Td (AB) Tj ET"}}));
  DeviceRun run = RunDevice(pdf, dir.path());
  ASSERT_TRUE(run.end_ok);
  auto rows = QueryRows(run.db_path, "select charcode,w,h,data from t_glyphs");
  ASSERT_EQ(rows.size(), 12u);  // H e l o , W r d g q A B
  for (const auto& row : rows) {
    int w = std::stoi(row[1]), h = std::stoi(row[2]);
    std::vector<uint8_t> coverage;
    ASSERT_TRUE(DecodeGlyphText(row[3], &coverage)) << "code " << row[0];
    EXPECT_GT(w, 0) << "code " << row[0];
    EXPECT_GT(h, 0) << "code " << row[0];
    EXPECT_EQ(coverage.size(), static_cast<size_t>(w) * h) << "code " << row[0];
    int inked = 0;
    for (uint8_t c : coverage) inked += c > 128;
    EXPECT_GT(inked, 0) << "code " << row[0];
  }
}

// Regression: every character asked the rasteriser for its glyph, and every
// text operator brought the rasteriser's font up to date first, so a book's
// glyphs were rendered again each time they had left the rasteriser's small
// caches. A glyph is now asked once per font, transform, code and phase.
TEST(PDFParserDevText, RepeatedGlyphsAreAskedOfTheRasteriserOnce) {
  TestDir dir;
  std::string pdf = PathIn(dir, "repeated.pdf");
  constexpr int kPages = 3, kLines = 30;
  std::vector<FixturePage> pages;
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    for (int line = 0; line < kLines; ++line) {
      content +=
          "BT /F1 12 Tf 72 " + std::to_string(750 - 20 * line) + " Td (abcd abcd abcd) Tj ET\n";
    }
    pages.push_back({content});
  }
  ASSERT_TRUE(WriteFixture(pdf, pages));
  int64_t renders = 0, updates = 0;
  DeviceRun run = RunDevice(pdf, dir.path(), "database", [&](int, PDFParserDev& dev) {
    renders = dev.glyphRenders();
    updates = dev.fontUpdates();
  });
  ASSERT_TRUE(run.end_ok);
  EXPECT_EQ(QueryText(run.db_path, "select count(*) from t_raw_chars"),
            std::to_string(kPages * kLines * 14));
  EXPECT_EQ(QueryText(run.db_path, "select count(*) from t_glyphs"), "4");
  // Four letters at up to 16 quarter-pixel phases each, and their four
  // captures; the characters are 1,080 apart from the spaces.
  EXPECT_LE(renders, 4 * 16 + 4);
  EXPECT_LE(updates, 4 * 16 + 4);
}

// Regression: the glyph test was asked again at each quarter-pixel height
// of a line, though the rasteriser places glyphs at quarter pixels across
// only; a book's lines fall at every height, so most glyphs were rendered
// four times over. Lines that differ only in height ask once per glyph.
TEST(PDFParserDevText, LineHeightsDoNotAskForGlyphsAgain) {
  TestDir dir;
  std::string pdf = PathIn(dir, "heights.pdf");
  std::string content;
  // Lines 10.25 points apart at 72 dpi: every vertical quarter-pixel phase.
  for (int line = 0; line < 16; ++line) {
    char y[32];
    snprintf(y, sizeof y, "%.2f", 700 - 10.25 * line);
    content += std::string("BT /F1 12 Tf 72 ") + y + " Td (ab) Tj ET\n";
  }
  ASSERT_TRUE(WriteFixture(pdf, {{content}}));
  int64_t renders = 0;
  DeviceRun run = RunDevice(pdf, dir.path(), "database",
                            [&](int, PDFParserDev& dev) { renders = dev.glyphRenders(); });
  ASSERT_TRUE(run.end_ok);
  EXPECT_EQ(QueryText(run.db_path, "select count(*) from t_raw_chars"), "32");
  // Each letter's test and its capture.
  EXPECT_LE(renders, 2 * 2);
}

// Database mode paints no text; image mode paints it, Type 3 included.
TEST(PDFParserDevText, TextIsPaintedOnlyInImageMode) {
  TestDir dir;
  std::string pdf = PathIn(dir, "paint.pdf");
  ASSERT_TRUE(
      WriteFixture(pdf, {{"BT /F1 30 Tf 72 700 Td (HH) Tj /F3 40 Tf 0 -100 Td (AA) Tj ET"}}));
  for (const char* mode : {"database", "image"}) {
    int dark_top = 0, dark_bottom = 0;
    RunDevice(pdf, dir.path(), mode, [&](int, PDFParserDev& dev) {
      SplashBitmap* bm = dev.getBitmap();
      for (int y = 0; y < bm->getHeight(); ++y) {
        const uint8_t* row = bm->getDataPtr() + y * bm->getRowSize();
        for (int x = 0; x < bm->getWidth(); ++x) {
          if (row[3 * x] < 128) (y < 100 ? dark_top : dark_bottom)++;
        }
      }
    });
    bool image = std::string(mode) == "image";
    EXPECT_EQ(dark_top > 100, image) << mode << " Helvetica";
    EXPECT_EQ(dark_bottom > 100, image) << mode << " Type 3";
  }
}

}  // namespace
