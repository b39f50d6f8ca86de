// ExtractionWriter on real SQLite files: whole batches, rollback on failure,
// and re-runs on an existing database.
#include "extraction_writer.h"

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include "device_fixtures.h"
#include "device_harness.h"
#include "sqlite_database.h"

namespace {

// Each test gets a fresh folder with its own schema file and keeps one connection, db_, open from
// SetUp to TearDown. Results are read back through QueryText by path, so a test sees what reached
// the database and not what the writer believes it wrote. dir_ is declared before db_ and is
// therefore destroyed after it.
class ExtractionWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = PathIn(dir_, "data.sqlite");
    // The schema has to exist before db_ opens the file. A fatal failure in SetUp makes gtest skip
    // the test body, so no test runs against a database without tables.
    ASSERT_TRUE(CreateExtractionSchema(wxString::FromUTF8(path_.c_str())));
    db_.open(wxString::FromUTF8(path_.c_str()));
  }
  void TearDown() override { db_.close(); }

  // The values start over with every call: two batches of 3 and 2 both begin with code 97 ('a')
  // and character 128512, so only the ids tell their rows apart.
  static std::vector<RawCharRecord> RawChars(int n) {
    std::vector<RawCharRecord> v(n);
    for (int i = 0; i < n; ++i) {
      v[i].charcode = static_cast<uint16_t>('a' + i);
      v[i].unicode = 0x1F600 + i;  // kept whole
      v[i].page = 1;
    }
    return v;
  }

  TestDir dir_;
  std::string path_;
  SqliteDatabase db_;
};

TEST_F(ExtractionWriterTest, RawCharsRunOnTheirIds) {
  ExtractionWriter w(&db_);
  // The caller owns the id counter and passes it to each batch: 0 becomes 3, then 5, and the
  // second batch gets ids 3 and 4. 0x1F600 is 128512, which does not fit in 16 bits; cut to them,
  // it would read back as 62976.
  int64_t next = 0;
  ASSERT_TRUE(w.writeRawChars(RawChars(3), &next));
  ASSERT_TRUE(w.writeRawChars(RawChars(2), &next));
  EXPECT_EQ(next, 5);
  EXPECT_EQ(QueryText(path_, "select id,charcode,unicode from t_raw_chars order by rowid"),
            "0,97,128512;1,98,128513;2,99,128514;3,97,128512;4,98,128513");
}

// The characters go in several rows to a statement: batches of every size
// around a statement's rows keep each record's values, in order, with ids
// running on from batch to batch.
TEST_F(ExtractionWriterTest, RawCharsOfEveryBatchSizeKeepTheirOrderAndValues) {
  // The sizes lie just below, on and above 32 and 64, and go on to 100. The empty batch must
  // succeed and leave the counter alone, so that the last seven records continue at id 326.
  const int sizes[] = {1, 31, 32, 33, 64, 65, 100, 0, 7};
  ExtractionWriter w(&db_);
  int64_t next = 0;
  std::string expected;
  for (int n : sizes) {
    std::vector<RawCharRecord> batch(n);
    for (int i = 0; i < n; ++i) {
      // k is the record's place over all batches and so its expected id. Each field is computed
      // from k with its own formula, so that a swapped column or a shifted row shows up in the
      // comparison.
      const int k = static_cast<int>(next) + i;
      RawCharRecord& r = batch[i];
      r.charcode = static_cast<uint16_t>(k * 7);
      r.font_num = k % 5;
      r.unicode = 0x10000 + k;
      r.flag = k % 3;
      r.x = k + 0.25;
      r.y = k * 2 + 0.5;
      r.w = k * 0.125;
      r.h = 10.75;
      r.page = 1 + k / 40;
      r.font_size = 9 + k % 4;
      // 65793 is 0x010101, so from k = 256 on the value exceeds 24 bits and still has to come back
      // whole.
      r.color = k * 65793;
      r.baseline = k * 2 + 9.5;
      if (!expected.empty()) expected += ";";
      // std::to_string prints a double with six decimals, as SQL's '%f' does. The fractions are
      // exact in binary, so no rounding gets in the way. For k = 1 the row is
      // 1,7,1,65537,1,1.250000,2.500000,0.125000,10.75,1,10,65793,11.500000.
      expected += std::to_string(k) + "," + std::to_string(k * 7) + "," + std::to_string(k % 5) +
                  "," + std::to_string(0x10000 + k) + "," + std::to_string(k % 3) + "," +
                  std::to_string(k + 0.25) + "," + std::to_string(k * 2 + 0.5) + "," +
                  std::to_string(k * 0.125) + ",10.75," + std::to_string(1 + k / 40) + "," +
                  std::to_string(9 + k % 4) + "," + std::to_string(k * 65793) + "," +
                  std::to_string(k * 2 + 9.5);
    }
    ASSERT_TRUE(w.writeRawChars(batch, &next)) << "batch of " << n << ": " << w.lastError();
  }
  EXPECT_EQ(next, 333);
  // Reals printed as the expectation prints them.
  EXPECT_EQ(QueryText(path_,
                      "select id,charcode,font_num,unicode,flag,printf('%f',x),printf('%f',y),"
                      "printf('%f',w),h,page,font_size,color,printf('%f',baseline) "
                      "from t_raw_chars order by rowid"),
            expected);
}

TEST_F(ExtractionWriterTest, AFailedBatchRollsBackAsAWhole) {
  // The trigger refuses id 5, so ids 0 to 4 come before the failure. In SQLite, raise(abort)
  // undoes only the statement that failed; rows of earlier statements in the batch disappear only
  // if the whole transaction is rolled back.
  db_.execute(
      "create trigger fail_raw before insert on t_raw_chars when new.id = 5 "
      "begin select raise(abort, 'refused'); end;");
  ExtractionWriter w(&db_);
  int64_t next = 0;
  EXPECT_FALSE(w.writeRawChars(RawChars(10), &next));
  // The counter moves only when a batch succeeds. That is why the batch of three further down
  // starts at id 0 again and stays below the id that the trigger refuses.
  EXPECT_EQ(next, 0);
  // A batch that goes in several rows to a statement rolls back whole too.
  EXPECT_FALSE(w.writeRawChars(RawChars(70), &next));
  EXPECT_EQ(next, 0);
  EXPECT_NE(w.lastError().Find("t_raw_chars"), wxNOT_FOUND) << w.lastError();
  EXPECT_EQ(QueryText(path_, "select count(*) from t_raw_chars"), "0");
  // The connection is usable again: a later batch goes through.
  EXPECT_TRUE(w.writeRawChars(RawChars(3), &next));
  EXPECT_EQ(QueryText(path_, "select count(*) from t_raw_chars"), "3");
}

TEST_F(ExtractionWriterTest, EveryWriterReportsAMissingTable) {
  for (const char* table :
       {"t_raw_chars", "t_glyphs", "t_fonts", "t_chars", "t_colors", "t_images"}) {
    // A table is dropped in each round, so each round builds its own database instead of using the
    // fixture's.
    TestDir dir;
    std::string path = PathIn(dir, "data.sqlite");
    ASSERT_TRUE(CreateExtractionSchema(wxString::FromUTF8(path.c_str())));
    SqliteDatabase db;
    db.open(wxString::FromUTF8(path.c_str()));
    db.execute((std::string("drop table ") + table + ";").c_str());
    ExtractionWriter w(&db);
    int64_t next = 0;
    int number = 0;
    FontMap fonts = {{{7, 12}, {"F", false, false, 1}}};
    CharMap chars = {{{65, 7}, CharEntry()}};
    std::vector<uint8_t> pixels(30 * 30 * 3, 255);
    // The view holds a pointer into `pixels`, which must outlive the writeImages call. 90 is the
    // length of a row in bytes: 30 pixels of 3 bytes.
    RgbBitmapView view{pixels.data(), 30, 30, 90};
    std::vector<DrawnRegion> regions = {{1, 1, 5, 5, 1}};
    // The chain stops at the first writer that fails, so lastError() still holds that writer's
    // message when it is checked. Every writer gets at least one record, because a missing table
    // can only be noticed by a batch that has something to insert.
    bool ok =
        w.writeRawChars(RawChars(1), &next) && w.writeGlyphs({GlyphRecord()}) &&
        w.writeFontsAndChars(fonts, chars) && w.writeColors({{0, 1}}) &&
        w.writeImages(regions, 1, view, wxString::FromUTF8((dir.path() + "/").c_str()), &number);
    EXPECT_FALSE(ok) << table;
    // Fonts and characters are written by one call, which reports both tables together. A missing
    // t_chars must therefore give "t_fonts/t_chars", while "t_fonts" is found as a part of that
    // text.
    EXPECT_NE(w.lastError().Find(table == std::string("t_chars") ? "t_fonts/t_chars" : table),
              wxNOT_FOUND)
        << table << ": " << w.lastError();
    db.close();
  }
}

TEST_F(ExtractionWriterTest, FontsAndCharsRows) {
  FontMap fonts;
  // The key is the font number and size. Font 9 is entered first, yet font 3 gets id 0, because
  // rows follow the map's key order. The stripped name loses the subset prefix and the style:
  // "ABCDEF+Times-Bold" becomes "Times".
  fonts[{9, 12}] = {"ABCDEF+Times-Bold", true, false, 40};
  fonts[{3, 10}] = {"caf\xE9-Italic", false, true, 2};  // not UTF-8: read byte by byte
  CharMap chars;
  CharEntry a;
  a.unicode = 0x41;
  a.x = 1.5;
  a.page = 2;
  // The sizes are stored in ascending order with a space after each one, so 12 and 10 become "10
  // 12 ". The comma that ends the expected row belongs to an empty last column.
  a.sizes = {12, 10};
  chars[{65, 9}] = a;
  ExtractionWriter w(&db_);
  ASSERT_TRUE(w.writeFontsAndChars(fonts, chars)) << w.lastError();
  EXPECT_EQ(QueryText(path_,
                      "select id,font_num,hex(font_name),bold,italic,font_size,count,page_count,"
                      "dup_page_count,avg_page,space,line_width,stripped_fontname,fontname_hash "
                      "from t_fonts order by id"),
            "0,3,636166E92D4974616C6963,0,1,10,2,0,0,0.0,0.0,0.0,caf\xC3\xA9,"
            "101808;1,9,4142434445462B54696D65732D426F6C64,1,0,12,40,0,0,0.0,0.0,0.0,Times,86446");
  EXPECT_EQ(QueryText(path_, "select * from t_chars"), "65,9,65,0,1.5,0.0,0.0,0.0,2,10 12 ,");
}

// A second document in the same database: the first row of a character or a
// colour stays, font ids continue, and nothing fails.
TEST_F(ExtractionWriterTest, ReRunKeepsFirstRowsAndAddsTheRest) {
  ExtractionWriter w(&db_);
  FontMap fonts = {{{5, 12}, {"Helvetica", false, false, 3}}};
  CharMap first = {{{65, 5}, CharEntry()}};
  first[{65, 5}].sizes = {12};
  CharMap second = first;
  // Character 65 comes again with another size, but its stored "12 " must stay and 18 must not be
  // added. Character 66 is new and has no sizes, hence its empty field.
  second[{65, 5}].sizes = {18};
  second[{66, 5}] = CharEntry();
  ASSERT_TRUE(w.writeFontsAndChars(fonts, first));
  ASSERT_TRUE(w.writeColors({{0xFF0000, 7}}));
  ASSERT_TRUE(w.writeFontsAndChars(fonts, second)) << w.lastError();
  // Red is already stored with count 7. The second count is neither added (9) nor put in its place
  // (2); only green gives a new row.
  ASSERT_TRUE(w.writeColors({{0xFF0000, 2}, {0x00FF00, 1}})) << w.lastError();
  EXPECT_EQ(QueryText(path_, "select id,font_num from t_fonts order by id"), "0,5;1,5");
  EXPECT_EQ(QueryText(path_, "select charcode,font_size from t_chars order by charcode"),
            "65,12 ;66,");
  EXPECT_EQ(QueryText(path_, "select * from t_colors order by color"),
            "65280,1,00FF00;16711680,7,FF0000");
}

TEST(HexColor, UpperCaseRedFirst) {
  const struct {
    // Zero shows the padding to six digits. 0x336699 has three different bytes, so a reversed
    // order would show as "996633".
    int color;
    const char* hex;
  } cases[] = {{0, "000000"}, {0xFF0000, "FF0000"}, {0x336699, "336699"}, {0xABCDEF, "ABCDEF"}};
  for (const auto& c : cases) EXPECT_EQ(HexColor(c.color), c.hex) << c.color;
}

// Device level: a failing page batch reaches endDocument's result.
TEST(PDFParserDevWrites, FailedPageBatchFailsTheRun) {
  TestDir dir;
  std::string pdf = PathIn(dir, "doc.pdf");
  ASSERT_TRUE(WriteFixture(pdf, {{"BT /F1 12 Tf 72 700 Td (abc) Tj ET"}}));
  std::string db = PathIn(dir, "data.sqlite");
  ASSERT_TRUE(CreateExtractionSchema(wxString::FromUTF8(db.c_str())));
  {
    // The trigger goes in before the run. RunDevice creates a schema only where no file exists, so
    // it takes this database over with the trigger in place.
    wxSQLite3Database d;
    d.Open(wxString::FromUTF8(db.c_str()));
    d.ExecuteUpdate(
        "create trigger fail_glyph before insert on t_glyphs "
        "begin select raise(abort, 'refused'); end;");
    d.Close();
  }
  DeviceRun run = RunDevice(pdf, dir.path());
  EXPECT_FALSE(run.end_ok);
  EXPECT_EQ(QueryText(db, "select count(*) from t_glyphs"), "0");
  // The other tables are complete.
  EXPECT_EQ(QueryText(db,
                      "select (select count(*) from t_raw_chars) || ' ' || "
                      "(select count(*) from t_chars) || ' ' || (select count(*) from t_fonts)"),
            "3 3 1");
}

// The page tree claims five pages but holds two: the rows are still written.
TEST(PDFParserDevWrites, StatedPageCountAboveTheRealPages) {
  TestDir dir;
  std::string pdf = PathIn(dir, "doc.pdf");
  ASSERT_TRUE(WriteFixture(
      pdf, {{"BT /F1 12 Tf 72 700 Td (ab) Tj ET"}, {"BT /F1 12 Tf 72 700 Td (cd) Tj ET"}}, 5));
  DeviceRun run = RunDevice(pdf, dir.path());
  ASSERT_TRUE(run.opened);
  EXPECT_TRUE(run.end_ok);
  EXPECT_EQ(QueryText(run.db_path, "select group_concat(unicode || '@' || page) from t_raw_chars"),
            "97@1,98@1,99@2,100@2");
  EXPECT_EQ(QueryText(run.db_path, "select count(*) from t_glyphs"), "4");
}

// Running twice into one database keeps every table's rows of both runs where
// the table has no key, and the first row where it has one.
TEST(PDFParserDevWrites, SecondRunIntoTheSameDatabase) {
  TestDir dir;
  std::string pdf = PathIn(dir, "doc.pdf");
  ASSERT_TRUE(
      WriteFixture(pdf, {{"72 72 100 20 re f BT 1 0 0 rg /F1 12 Tf 72 700 Td (ab) Tj ET"}}));
  // The second run finds the file of the first and adds to it. Raw characters and glyphs double
  // from 2 to 4 and the font gets a second row, while the two characters and the one colour stay
  // single.
  ASSERT_TRUE(RunDevice(pdf, dir.path()).end_ok);
  DeviceRun second = RunDevice(pdf, dir.path());
  EXPECT_TRUE(second.end_ok);
  EXPECT_EQ(QueryText(second.db_path,
                      "select (select count(*) from t_raw_chars) || ' ' || (select count(*) from "
                      "t_chars) || ' ' || (select count(*) from t_fonts) || ' ' || (select "
                      "count(*) from t_colors) || ' ' || (select count(*) from t_glyphs)"),
            "4 2 2 1 4");
}

}  // namespace

namespace {

// When the batches reach the database: more than 8192 characters at the end of
// their page (the one glyph of that page waits), small batches only after the
// last page this run renders.
TEST(PDFParserDevWrites, BatchesAreWrittenWhenFullOrAfterTheLastPage) {
  // TL sets a line step of 5 and the ' operator moves down one line before it shows its text. 125
  // lines thus end at y = 155, so all 10,000 characters stay on the page.
  std::string big = "BT /F1 4 Tf 10 780 Td 5 TL ";
  for (int line = 0; line < 125; ++line) big += "(" + std::string(80, 'x') + ") ' ";
  big += "ET";  // 10,000 characters
  const std::string small = "BT /F1 12 Tf 72 700 Td (" + std::string(40, 'y') + ") Tj ET";
  struct Case {
    const char* name;
    std::vector<FixturePage> pages;
    int last_page;
    // In the first case the full page writes 10,000 characters at once, and its glyph waits with
    // the small pages until page 3: 10,080 characters, glyphs x and y. In the last case page 3 is
    // still drawn, but its 40 characters are not in the table when the counts are read.
    const char* counts_after_each_page;  // t_raw_chars rows, then t_glyphs rows
  };
  const Case cases[] = {
      {"a full page is written at its end",
       {{big}, {small}, {small}},
       0,
       "10000/0 10000/0 10080/2 "},
      {"small pages wait for the last page", {{small}, {small}, {small}}, 0, "0/0 0/0 120/1 "},
      {"the last page of the run, not of the document",
       {{small}, {small}, {small}},
       2,
       "0/0 80/1 80/1 "},
  };
  for (const Case& c : cases) {
    TestDir dir;
    std::string pdf = PathIn(dir, "doc.pdf");
    ASSERT_TRUE(WriteFixture(pdf, c.pages));
    std::string counts;
    DeviceRun run = RunDevice(
        pdf, dir.path(), "database",
        [&](int, PDFParserDev&) {
          // This reads the file by path between pages while the device still has it open, so a
          // batch must be committed and its lock released by then.
          counts += QueryText(PathIn(dir, "data.sqlite"),
                              "select (select count(*) from t_raw_chars) || '/' || (select "
                              "count(*) from t_glyphs)") +
                    " ";
        },
        c.last_page);
    EXPECT_TRUE(run.end_ok) << c.name;
    EXPECT_EQ(counts, c.counts_after_each_page) << c.name;
  }
}

}  // namespace
