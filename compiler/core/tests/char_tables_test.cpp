/*
 * Pins the Latin character tables and the functions built on them: mapping to Windows-1252, case
 * and accent folding, ligature spelling and byte comparison. Most tests run one function over rows
 * of literals. Two of them read the generated tables directly, checking single rows, the range of
 * values and the strict order of codes that a sorted search needs.
 */
#include "char_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The expected value has 16 bits because a result may lie outside the code page: StripAccentLatin
// turns U+00B5 into U+03BC.
struct UnitCase {
  uint16_t unit;
  uint16_t expected;
};

// A unit without an exact byte gets a look-alike, as U+0101 gives 'a' (0x61), and one with neither
// gives the bullet 0x95. U+0080 and U+0085 end as bullets too, while U+0081 keeps its number.
TEST(CharTables, UnicodeToCp1252Approx) {
  const UnitCase cases[] = {
      {0x0000, 0x00}, {0x0041, 0x41}, {0x007F, 0x7F}, {0x00A0, 0xA0}, {0x00FF, 0xFF},
      {0x2014, 0x97}, {0x20AC, 0x80}, {0x0081, 0x81}, {0x2011, 0x2D}, {0x2122, 0x99},
      {0x0101, 0x61}, {0x0100, 0x41}, {0x226F, 0x3E}, {0x01D5, 0xDC}, {0x0152, 0x8C},
      {0x4E2D, 0x95}, {0x0085, 0x95}, {0x0080, 0x95}, {0xFFFF, 0x95}, {0x0131, 0x95},
  };
  for (const UnitCase& c : cases) {
    EXPECT_EQ(UnicodeToCp1252Approx(c.unit), c.expected) << std::hex << "U+" << c.unit;
  }
}

// A miss is reported through the result and leaves the unit alone: U+4E2D stays 0x4E2D, where
// UnicodeToCp1252Approx would answer with the bullet.
TEST(CharTables, TryMapToCp1252) {
  struct Case {
    uint16_t unit;
    bool mapped;
    uint16_t after;
  };
  const Case cases[] = {
      {0x0000, true, 0x00},  {0x0065, true, 0x65},  {0x00E9, true, 0xE9},
      {0x2026, true, 0x85},  {0x1E9A, true, 0x61},  {0x4E2D, false, 0x4E2D},
      {0x0085, false, 0x85}, {0x009F, false, 0x9F}, {0x0130, true, 0x49},
  };
  for (const Case& c : cases) {
    // The call rewrites its argument, so it works on a copy and c.unit stays intact for the
    // messages.
    uint16_t unit = c.unit;
    EXPECT_EQ(TryMapToCp1252(unit), c.mapped) << std::hex << "U+" << c.unit;
    EXPECT_EQ(unit, c.after) << std::hex << "U+" << c.unit;
  }
}

// Both functions map to Windows-1252 as well as changing case: U+0153 gives 0x8C and 0x9C, and
// U+0101 loses its accent to become 'A' or 'a'. Units without a form there come back unchanged.
// The upper case of U+00B5 is U+039C, outside the code page.
TEST(CharTables, CaseForms) {
  struct Case {
    uint16_t unit;
    uint16_t upper;
    uint16_t lower;
  };
  const Case cases[] = {
      {0x0061, 0x41, 0x61},     {0x0041, 0x41, 0x61}, {0x00E9, 0xC9, 0xE9},
      {0x00FF, 0x9F, 0xFF},     {0x0178, 0x9F, 0xFF}, {0x0153, 0x8C, 0x9C},
      {0x0101, 0x41, 0x61},     {0x00DF, 0xDF, 0xDF}, {0x00B5, 0x039C, 0xB5},
      {0x4E2D, 0x4E2D, 0x4E2D}, {0x0031, 0x31, 0x31}, {0x0000, 0x00, 0x00},
      {0x0085, 0x0085, 0x0085},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUpperLatin(c.unit), c.upper) << std::hex << "U+" << c.unit;
    EXPECT_EQ(ToLowerLatin(c.unit), c.lower) << std::hex << "U+" << c.unit;
  }
}

// U+0160 and its Windows-1252 byte 0x8A both fold to 'S' (0x53), so either form may be passed in.
// Superscript 0xB9 becomes the digit '1' and the no-break space a plain one, but 0xE6 stays whole.
TEST(CharTables, StripAccentLatin) {
  const UnitCase cases[] = {
      {0x00E9, 0x65},
      {0x00C5, 0x41},
      {0x0160, 0x53},
      {0x008A, 0x53},
      {0x00E6, 0xE6},
      {0x00AA, 0x61},
      {0x00B9, 0x31},
      {0x00A0, 0x20},
      {0x00B5, 0x03BC},
      {0x0101, 0x61},
      {0x1EA4, 0x41},
      {0x0000, 0x00},
      {0x0041, 0x41},
      // Regression: a unit with no Windows-1252 form used to come back as the
      // bullet 0x95; folding must leave it alone.
      {0x4E2D, 0x4E2D},
      {0x0416, 0x0416},
  };
  for (const UnitCase& c : cases) {
    EXPECT_EQ(StripAccentLatin(c.unit), c.expected) << std::hex << "U+" << c.unit;
  }
}

// The rows the documented exceptions and examples pin, read straight from the
// generated table.
TEST(CharTables, Cp1252Rows) {
  struct Case {
    uint8_t byte;
    // The values stand in the order class, lower, upper, base. Byte 0x8A is thus class 0, lower
    // case 0x9A, its own upper case, and 'S' (0x53) without the accent.
    Cp1252CharInfo row;
  };
  const Case cases[] = {
      {0x8A, {0, 0x9A, 0x8A, 0x53}},  {0xFF, {1, 0xFF, 0x9F, 0x79}},
      {0xDF, {1, 0xDF, 0xDF, 0xDF}},  {0xC6, {0, 0xE6, 0xC6, 0xC6}},
      {0xE6, {1, 0xE6, 0xC6, 0xE6}},  {0x85, {21, 0x85, 0x85, 0x85}},
      {0x88, {12, 0x88, 0x88, 0x88}}, {0xA7, {29, 0xA7, 0xA7, 0xA7}},
      {0xB6, {29, 0xB6, 0xB6, 0xB6}}, {0xAA, {1, 0xAA, 0xAA, 0x61}},
      {0xBA, {1, 0xBA, 0xBA, 0x6F}},  {0xAD, {20, 0xAD, 0xAD, 0xAD}},
      {0xA0, {9, 0xA0, 0xA0, 0x20}},  {0xB8, {28, 0xB8, 0xB8, 0x20}},
      {0xB2, {8, 0xB2, 0xB2, 0x32}},  {0xB3, {8, 0xB3, 0xB3, 0x33}},
      {0xB9, {8, 0xB9, 0xB9, 0x31}},  {0xB5, {1, 0xB5, 0x039C, 0x03BC}},
      {0x81, {12, 0x81, 0x81, 0x81}}, {0x30, {6, 0x30, 0x30, 0x30}},
      {0x5F, {19, 0x5F, 0x5F, 0x5F}}, {0x80, {27, 0x80, 0x80, 0x80}},
      {0x20, {9, 0x20, 0x20, 0x20}},  {0x9F, {0, 0xFF, 0x9F, 0x59}},
  };
  for (const Case& c : cases) {
    const Cp1252CharInfo& row = kCp1252CharTable[c.byte];
    // The conversion to int makes the byte print as a number; a uint8_t would go into the message
    // as a character.
    SCOPED_TRACE(testing::Message() << std::hex << "byte 0x" << int{c.byte});
    EXPECT_EQ(row.char_class, c.row.char_class);
    EXPECT_EQ(row.lower, c.row.lower);
    EXPECT_EQ(row.upper, c.row.upper);
    EXPECT_EQ(row.base, c.row.base);
  }
  // Every class is one of the listed ones and every case form stays in the
  // code page (the micro sign's upper case excepted).
  const uint8_t classes[] = {0, 1, 6, 8, 9, 12, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  for (int b = 0; b < 256; ++b) {
    const Cp1252CharInfo& row = kCp1252CharTable[b];
    // memchr counts bytes, so sizeof(classes) is the right length only while the entries are one
    // byte wide.
    EXPECT_NE(std::memchr(classes, row.char_class, sizeof(classes)), nullptr) << b;
    // Both the upper case 0x039C and the base 0x03BC of this byte lie above 0xFF. Its lower case
    // does fit and is checked below.
    if (b != 0xB5) {
      EXPECT_LE(row.upper, 0xFF) << b;
      EXPECT_LE(row.base, 0xFF) << b;
    }
    EXPECT_LE(row.lower, 0xFF) << b;
  }
}

TEST(CharTables, SortedTablesAreSearchable) {
  const struct {
    const char* name;
    const CodeByteRow* rows;
    int count;
  } tables[] = {{"exact", kCp1252ExactTable, kCp1252ExactRowCount},
                {"approx", kCp1252ApproxTable, kCp1252ApproxRowCount}};
  for (const auto& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      // The search below passes 0 as its not-found answer, so a row holding the byte 0 would look
      // the same as a miss.
      EXPECT_NE(t.rows[i].byte, 0) << t.name << " row " << i;
      if (i > 0) {
        // Strictly less, so that a duplicate code fails as well as a wrong order.
        EXPECT_LT(t.rows[i - 1].code, t.rows[i].code) << t.name << " row " << i;
      }
      // Every row must be reachable through the search, first and last included.
      EXPECT_EQ(FindByteInSortedTable(t.rows, t.count, t.rows[i].code, 0), t.rows[i].byte)
          << t.name << " row " << i;
    }
  }
}

// 0xEE is the not-found answer and stands in no row. The misses lie below the first code (9),
// above the last (31) and in a gap (15). A count of 1 must hide the row for 20, and a count of 0
// hides them all.
TEST(CharTables, FindByteInSortedTable) {
  const CodeByteRow rows[] = {{10, 1}, {20, 2}, {30, 3}};
  const struct {
    int count;
    uint16_t code;
    uint8_t expected;
  } cases[] = {{3, 10, 1},    {3, 30, 3}, {3, 20, 2},    {3, 9, 0xEE}, {3, 31, 0xEE},
               {3, 15, 0xEE}, {1, 10, 1}, {1, 20, 0xEE}, {0, 10, 0xEE}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindByteInSortedTable(rows, c.count, c.code, 0xEE), c.expected)
        << "count " << c.count << " code " << c.code;
  }
}

TEST(CharTables, FindLigature) {
  const struct {
    uint16_t unit;
    const char* letters;  // null: no ligature
  } cases[] = {{0xFB01, "fi"},    {0xFB03, "ffi"},   {0x0132, "IJ"},
               {0x01F2, "Dz"},    {0xF241, "qp"},    {0xFB06, "st"},
               {0x0041, nullptr}, {0xFB07, nullptr}, {0x00E6, nullptr}};
  for (const auto& c : cases) {
    const char* letters = "unchanged";
    // This odd value must survive a miss, because FindLigature sets the length only when it finds
    // something.
    int length = -7;
    bool found = FindLigature(c.unit, letters, length);
    EXPECT_EQ(found, c.letters != nullptr) << std::hex << c.unit;
    if (c.letters != nullptr) {
      EXPECT_EQ(std::string(letters, length), c.letters) << std::hex << c.unit;
    } else {
      EXPECT_EQ(length, -7);
    }
  }
}

// The sign is the reverse of memcmp's: the result is b minus a at the first differing byte, so
// "abc" against "abd" gives 0x64 - 0x63 = 1. Bytes count as unsigned, which makes 0x01 against
// 0xFF give 254 and not -2.
TEST(CharTables, CompareBytesReversed) {
  const struct {
    const char* a;
    const char* b;
    size_t length;
    int expected;
  } cases[] = {{"abc", "abc", 3, 0}, {"abc", "abd", 3, 1},     {"abd", "abc", 3, -1},
               {"abc", "abd", 2, 0}, {"\x01", "\xff", 1, 254}, {"", "", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CompareBytesReversed(reinterpret_cast<const uint8_t*>(c.a),
                                   reinterpret_cast<const uint8_t*>(c.b), c.length),
              c.expected)
        << c.a << " vs " << c.b;
  }
}

}  // namespace
