/*
 * Checks how glyph data kept as text becomes coverage bytes, and how those become PNG files. A
 * table of strings goes straight through DecodeGlyphData, with no database involved. The other
 * tests start from a fresh database and an empty images folder, add character and glyph rows, run
 * ExportGlyphImages, and judge it by its result (the number of files written, or -1 on failure)
 * and by what is in the folder.
 */
#include "glyph_image.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/wxsqlite3.h>

#include "extraction_schema.h"
#include "shell_tools.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

// Makes one character per number, so that a case can spell out units above 0xff, such as the 0x100
// that stands for coverage 0.
wxString Units(std::initializer_list<unsigned> codes) {
  wxString s;
  for (unsigned c : codes) s += wxUniChar(c);
  return s;
}

TEST(DecodeGlyphData, Table) {
  struct Case {
    const char* what;
    wxString data;
    int w, h;
    std::vector<unsigned char> expected;
  };
  // The result holds w x h bytes however long the data is, or none when a dimension is zero or
  // negative. Only the low byte of a unit counts: 0x141 gives 0x41, and 0x100 gives 0.
  const Case cases[] = {
      {"3x2 with zero stand-ins",
       Units({0x100, 0xff, 0x80, 0x100, 0x100, 0x07}),
       3,
       2,
       {0, 255, 128, 0, 0, 7}},
      {"low byte of other units", Units({0x1ff, 0x141}), 2, 1, {0xff, 0x41}},
      {"units beyond w x h unused", Units({1, 2, 3, 4, 5}), 2, 1, {1, 2}},
      {"short data padded with 0", Units({9}), 2, 2, {9, 0, 0, 0}},
      {"empty data", wxString(), 1, 2, {0, 0}},
      {"width 0", Units({1, 2}), 0, 2, {}},
      {"negative height", Units({1, 2}), 2, -1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeGlyphData(c.data, c.w, c.h), c.expected) << c.what;
  }
}

class ExportGlyphImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::EnsureWx();
    m_db = dir / "data.sqlite";
    ASSERT_TRUE(CreateExtractionSchema(m_db));
    // The slash at the end matters: file names are appended to this string as it stands.
    m_images = dir / "images/";
    ASSERT_EQ(mkdir((dir / "images").utf8_str(), 0700), 0);
  }

  // Of the flags used here, only 2 selects a character for export; 0 and 1 leave it out.
  void AddChar(int charcode, int fontNum, int flag) {
    wxSQLite3Database db;
    db.Open(m_db);
    db.ExecuteUpdate(wxString::Format("insert into t_chars values(%d,%d,65,%d,0,0,1,1,1,'10 ','');",
                                      charcode, fontNum, flag));
  }

  void AddGlyph(int charcode, int fontNum, int fontSize, int w, int h, const wxString& data) {
    wxSQLite3Database db;
    db.Open(m_db);
    // Bound values need no quoting, so data may hold control characters such as 0x07.
    wxSQLite3Statement st = db.PrepareStatement("insert into t_glyphs values(?,?,?,?,?,?,?);");
    st.Bind(1, charcode);
    st.Bind(2, fontNum);
    st.Bind(3, fontSize);
    st.Bind(4, 0xff0000);  // the stored colour is not used: images are black
    st.Bind(5, w);
    st.Bind(6, h);
    st.Bind(7, data);
    st.ExecuteUpdate();
  }

  fixture::TempTree dir;
  wxString m_db, m_images;
};

TEST_F(ExportGlyphImagesTest, WritesBlackPngWithCoverageAsAlpha) {
  AddChar(65, 7, 2);
  AddGlyph(65, 7, 12, 3, 2, Units({0x100, 0xff, 0x80, 0x100, 0x100, 0x07}));
  AddChar(66, 7, 2);
  AddGlyph(66, 7, 12, 2, 2, Units({0x100, 0x100, 0x100, 0x100}));  // coverage 0 everywhere
  AddChar(67, 7, 2);
  AddGlyph(67, 7, 12, 2, 2, Units({0x40}));  // short data
  AddChar(68, 7, 2);
  AddGlyph(68, 7, 12, 0, 5, wxString());  // nothing to draw: skipped
  AddChar(69, 7, 0);
  AddGlyph(69, 7, 12, 1, 1, Units({0xff}));  // not marked for the glyph image
  // Character 65 is marked 2 in font 7, so a lookup by character code alone would wrongly export
  // this glyph too.
  AddChar(65, 8, 1);
  AddGlyph(65, 8, 12, 1, 1, Units({0xff}));  // marked "replace", not "glyph image"

  ASSERT_EQ(ExportGlyphImages(m_db, m_images), 3);

  struct Expect {
    const char* name;
    int w, h;
    std::vector<unsigned char> alpha;
  };
  // Names are built as font, size, character code, unlike the argument order of AddGlyph: (65, 7,
  // 12) becomes g7-12-65.
  const Expect expects[] = {
      {"g7-12-65.png", 3, 2, {0, 255, 128, 0, 0, 7}},
      {"g7-12-66.png", 2, 2, {0, 0, 0, 0}},
      {"g7-12-67.png", 2, 2, {0x40, 0, 0, 0}},
  };
  for (const Expect& e : expects) {
    wxImage image;
    ASSERT_TRUE(image.LoadFile(m_images + e.name, wxBITMAP_TYPE_PNG)) << e.name;
    ASSERT_EQ(image.GetWidth(), e.w) << e.name;
    ASSERT_EQ(image.GetHeight(), e.h) << e.name;
    ASSERT_TRUE(image.HasAlpha()) << e.name;
    for (int y = 0; y < e.h; ++y) {
      for (int x = 0; x < e.w; ++x) {
        // Alpha runs row by row: in the 3 x 2 image, pixel (2,1) is index 1 * 3 + 2 = 5, coverage
        // 7.
        EXPECT_EQ(image.GetAlpha(x, y), e.alpha[y * e.w + x]) << e.name << " at " << x << "," << y;
        // The OR is 0 only if all three channels are 0; fully transparent pixels must be black as
        // well.
        EXPECT_EQ(image.GetRed(x, y) | image.GetGreen(x, y) | image.GetBlue(x, y), 0)
            << e.name << " is not black at " << x << "," << y;
      }
    }
  }
  for (const char* absent : {"g7-12-68.png", "g7-12-69.png", "g8-12-65.png"}) {
    EXPECT_FALSE(fixture::PathExists(dir / ("images/" + std::string(absent)))) << absent;
  }
}

TEST_F(ExportGlyphImagesTest, ReplacesAnOlderFile) {
  // These bytes are no PNG, so loading the file afterwards proves that it was replaced.
  fixture::WriteBytes(dir / "images/g7-12-65.png", "old");
  AddChar(65, 7, 2);
  AddGlyph(65, 7, 12, 1, 1, Units({0xff}));
  ASSERT_EQ(ExportGlyphImages(m_db, m_images), 1);
  wxImage image;
  EXPECT_TRUE(image.LoadFile(m_images + "g7-12-65.png", wxBITMAP_TYPE_PNG));
}

// Glyphs of characters none of which is marked for the glyph image: nothing
// is written, and nothing fails.
TEST_F(ExportGlyphImagesTest, NoCharacterMarkedWritesNothing) {
  AddChar(65, 7, 0);
  AddGlyph(65, 7, 12, 1, 1, Units({0xff}));
  AddChar(66, 7, 1);
  AddGlyph(66, 7, 12, 1, 1, Units({0xff}));
  EXPECT_EQ(ExportGlyphImages(m_db, m_images), 0);
  EXPECT_TRUE(ListRegularFiles(m_images).empty());
}

TEST_F(ExportGlyphImagesTest, FailuresAreReported) {
  // A database without the tables, one without the glyphs, and an images
  // folder that is missing.
  EXPECT_EQ(ExportGlyphImages(dir / "missing.sqlite", m_images), -1);
  {
    wxSQLite3Database db;
    db.Open(dir / "chars.sqlite");
    db.ExecuteUpdate("create table t_chars(charcode,font_num,flag);");
  }
  EXPECT_EQ(ExportGlyphImages(dir / "chars.sqlite", m_images), -1);
  // A marked glyph is needed here, so that there is a file to write into the missing folder.
  AddChar(65, 7, 2);
  AddGlyph(65, 7, 12, 1, 1, Units({0xff}));
  EXPECT_EQ(ExportGlyphImages(m_db, dir / "no-such-folder/"), -1);
}

}  // namespace
