// CFixCharsTable over a fixture database: what each column shows, every
// kind of edit and the t_chars rows after it, similar fonts, the font filter
// and the glyph cache; the text rules (escapes, choice entries, similar
// fonts) as tables.
#include "fix_chars_table.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include "fix_chars_fixture.h"

namespace {

TEST(FixCharsRules, UnicodeEscapes) {
  const struct {
    const char* typed;
    wxString stored;
  } cases[] = {
      {"U+000A", "\n"},
      {"U+000a", "U+000a"},  // lower-case digits are no escape
      {"AU+0042C", "ABC"},
      {"U+0041U+0042", "AB"},
      {"U+U+0041", "U+A"},
      {"U+004", "U+004"},  // three digits
      {"U+00410", "A0"},   // exactly four digits are read
      {"u+0041", "u+0041"},
      {"'", "'"},
      {"U+00E9t\xC3\xA9", wxString::FromUTF8("\xC3\xA9t\xC3\xA9")},
      {"U+D800", "U+D800"},  // a lone surrogate is no character
      {"U+DFFFx", "U+DFFFx"},
      {"U+0000", "U+0000"},  // nor is NUL, in a text column
      {"U+D7FF", wxString(wxUniChar(0xD7FF))},
      {"U+E000", wxString(wxUniChar(0xE000))},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandUnicodeEscapes(wxString::FromUTF8(c.typed)), c.stored) << c.typed;
  }
}

TEST(FixCharsRules, ChoiceEntriesAndActions) {
  const struct {
    const char* entry;
    int font;
  } entries[] = {
      {"Times-Roman(12)", 12}, {"Odd(name)(7)", 7}, {"A(3x)", 3}, {"A(x3)", 0},
      {"NoNumber", 0},         {"A)(", 0},          {"(42)", 42},
  };
  for (const auto& e : entries) EXPECT_EQ(FontNumberOfChoice(e.entry), e.font) << e.entry;

  for (int flag = 0; flag < 3; ++flag) EXPECT_EQ(ActionFlag(ActionText(flag)), flag);
  EXPECT_EQ(ActionText(0), "Use extracted character");
  EXPECT_EQ(ActionText(1), "Overwrite with custom character");
  EXPECT_EQ(ActionText(2), "Use glyph (character image) in PDF");
  EXPECT_EQ(ActionText(7), ActionText(2));
  EXPECT_EQ(ActionFlag("something typed"), 0);
}

TEST(FixCharsRules, SimilarFonts) {
  const std::map<int, wxString> names{
      {1, "ABCDEF+Times-Roman"}, {2, "Times-Bold"}, {3, "Arial"}, {4, "BoldItalic"}, {5, ""}};
  const struct {
    int font;
    std::vector<int> reached;
  } cases[] = {
      {1, {1, 1, 2}},                         // the font itself first, then every match in order
      {2, {2, 1, 2}}, {3, {3, 3}}, {4, {4}},  // empty family name: not every font
      {5, {5}},       {9, {9}},               // a font without a name
  };
  for (const auto& c : cases) EXPECT_EQ(SimilarFonts(c.font, names), c.reached) << c.font;
}

class FixCharsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = MakeFixCharsDatabase();
    ASSERT_EQ(table.LoadChars(-1, path), 6);
  }

  wxString path;
  bool similar = false;
  CFixCharsTable table{&similar};
};

TEST_F(FixCharsTableTest, ShowsEachColumn) {
  const struct {
    int row, col;
    const char* value;
  } cells[] = {
      {0, 0, "g1-10-10"},
      {0, 1, "U+000a"},
      {0, 2, "Use extracted character"},
      {0, 3, "ABCDEF+Times-Roman(1)"},
      {1, 0, "g1-10-65"},  // the smallest of "10 12 "
      {1, 1, "A"},
      {2, 3, "Times-Bold(2)"},
      {5, 0, "g4-9-66"},
      {5, 2, "Use glyph (character image) in PDF"},  // flag 7
      {5, 3, "BoldItalic(4)"},
      {6, 1, ""},
      {-1, 1, ""},
      {0, 4, ""},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(table.GetValue(c.row, c.col), c.value) << c.row << "," << c.col;
  }
  EXPECT_EQ(table.GetNumberCols(), 4);
  const char* types[] = {"G", "E", "W", "F"};
  const char* labels[] = {"Glyph in PDF (read only)", "Extracted character",
                          "Action on extracted character?", "Font name (read only)"};
  for (int col = 0; col < 4; ++col) {
    EXPECT_EQ(table.GetTypeName(0, col), types[col]);
    EXPECT_EQ(table.GetColLabelValue(col), labels[col]);
  }
}

TEST_F(FixCharsTableTest, EditsReachTChars) {
  const wxString glyph = "Use glyph (character image) in PDF";
  // Row 1 is 'A' of font 1; 'A' also stands in fonts 2 and 3. Each edit
  // then the states of fonts 1, 2, 3.
  const struct {
    bool similar;
    int col;
    wxString typed;
    const char* font1;
    const char* font2;
    const char* font3;
  } edits[] = {
      {false, 1, "U+000A", "1|\n", "0|", "0|"},
      {false, 1, "U+000a", "1|U+000a", "0|", "0|"},
      {false, 1, "AU+0042C", "1|ABC", "0|", "0|"},
      {false, 1, "'", "1|'", "0|", "0|"},
      {false, 1, "U+D800", "1|U+D800", "0|", "0|"},
      {false, 1, "U+0000", "1|U+0000", "0|", "0|"},
      {false, 2, glyph, "2|U+0000", "0|", "0|"},  // the replacement stays
      {false, 2, "Overwrite with custom character", "1|U+0000", "0|", "0|"},
      {false, 2, "Use extracted character", "0|", "0|", "0|"},  // and is forgotten
      {true, 1, "x", "1|x", "1|x", "0|"},  // Times-Bold is of the family, Arial not
      {true, 2, glyph, "2|x", "2|x", "0|"},
      {true, 2, "typed nonsense", "0|", "0|", "0|"},
      {false, 0, "g9-9-9", "0|", "0|", "0|"},  // read-only columns change nothing
      {false, 3, "Arial(3)", "0|", "0|", "0|"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(testing::Message() << e.col << " " << e.typed << (e.similar ? " similar" : ""));
    similar = e.similar;
    table.SetValue(1, e.col, e.typed);
    EXPECT_EQ(CharState(path, 65, 1), e.font1);
    EXPECT_EQ(CharState(path, 65, 2), e.font2);
    EXPECT_EQ(CharState(path, 65, 3), e.font3);
    // The rows were reloaded: the grid shows what is stored.
    EXPECT_EQ(table.GetValue(1, 2), ActionText(wxAtoi(wxString(e.font1).BeforeFirst('|'))));
  }
  similar = false;
  table.SetValue(1, 1, "AU+0042C");
  EXPECT_EQ(table.GetValue(1, 1), "ABC");
  EXPECT_EQ(table.GetNumberRows(), 6);
}

TEST_F(FixCharsTableTest, EmptyFamilyNameReachesOnlyItsFont) {
  similar = true;
  table.SetValue(5, 1, "y");  // 'B' of BoldItalic
  EXPECT_EQ(CharState(path, 66, 4), "1|y");
  EXPECT_EQ(CharState(path, 66, 1), "0|");
  table.SetValue(4, 1, "z");  // 'B' of Times-Roman: Times fonts only
  EXPECT_EQ(CharState(path, 66, 1), "1|z");
  EXPECT_EQ(CharState(path, 66, 4), "1|y");
  // Rows outside the table write nothing.
  table.SetValue(6, 1, "w");
  table.SetValue(-1, 2, "Use extracted character");
  EXPECT_EQ(CharState(path, 66, 4), "1|y");
}

TEST_F(FixCharsTableTest, FontFilterAndReload) {
  EXPECT_EQ(table.LoadChars(1, path), 3);  // line feed, A, B; never the space
  EXPECT_EQ(table.GetValue(2, 1), "B");
  EXPECT_EQ(table.GetValue(2, 3), "ABCDEF+Times-Roman(1)");
  EXPECT_EQ(table.LoadChars(3, path), 1);
  EXPECT_EQ(table.GetValue(0, 3), "Arial(3)");
  EXPECT_EQ(table.LoadChars(99, path), 0);
  // An edit under a filter reloads the same filter.
  EXPECT_EQ(table.LoadChars(2, path), 1);
  table.SetValue(0, 1, "q");
  EXPECT_EQ(table.GetNumberRows(), 1);
  EXPECT_EQ(CharState(path, 65, 2), "1|q");
  EXPECT_EQ(table.LoadChars(-1, path), 6);
  for (int row = 0; row < 6; ++row) EXPECT_NE(table.GetValue(row, 1), "U+0020");
}

TEST_F(FixCharsTableTest, GlyphCache) {
  EXPECT_EQ(table.FindGlyph("g1-10-65"), nullptr);  // nothing read before it is asked for
  EXPECT_EQ(table.GetValue(1, 0), "g1-10-65");
  const GlyphImage* big = table.FindGlyph("g1-10-65");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 8);
  EXPECT_EQ(big->height, 10);
  EXPECT_EQ(big->coverage, std::vector<unsigned char>(80, 255));
  const GlyphImage* small = table.FindGlyph("g1-12-65");  // the whole font was read
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->coverage, (std::vector<unsigned char>{0, 255, 128, 0, 0, 7}));
  EXPECT_EQ(table.FindGlyph("g4-9-66"), nullptr);  // font 4 has no glyphs
  EXPECT_EQ(table.GetValue(5, 0), "g4-9-66");
  EXPECT_EQ(table.FindGlyph("g4-9-66"), nullptr);
  // Still found after other fonts were loaded.
  for (int row = 0; row < 6; ++row) table.GetValue(row, 0);
  EXPECT_NE(table.FindGlyph("g1-10-65"), nullptr);
  EXPECT_NE(table.FindGlyph("g1-10-66"), nullptr);
}

TEST_F(FixCharsTableTest, DatabaseErrorsChangeNothing) {
  const wxString moved = path + ".away";
  ASSERT_TRUE(wxRenameFile(path, moved));
  table.SetValue(1, 1, "lost");  // no database: nothing happens, no file is made
  EXPECT_FALSE(wxFileExists(path));
  EXPECT_EQ(table.GetValue(1, 1), "A");
  EXPECT_EQ(table.GetValue(1, 0), "g1-10-65");  // glyphs cannot be read: no image
  EXPECT_EQ(table.FindGlyph("g1-10-65"), nullptr);
  EXPECT_EQ(table.LoadChars(-1, path), 0);
  ASSERT_TRUE(wxRenameFile(moved, path));
  EXPECT_EQ(CharState(path, 65, 1), "0|");
}

}  // namespace
