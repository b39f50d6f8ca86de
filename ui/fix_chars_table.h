// CFixCharsTable: the grid table of wizard step 3 over t_chars of a job's
// extraction database. One row per extracted character (spaces left out),
// four columns: the glyph (a key into the table's glyph cache), the
// character or its replacement text, the action, and the font.
//
// Every edit is written to t_chars at once, through a connection of its own,
// in one transaction that also reloads the rows; a database error leaves
// t_chars and the rows as they were, without a message (the grid shows what
// could be read). The glyph images of a font are read from t_glyphs the first
// time one of its glyphs is asked for, and kept as long as the table.
//
// Owned by its grid (the toolkit's table base is also the client-data
// container); main thread only.
#pragma once

#include <wx/grid.h>
#include <wx/string.h>

#include <map>
#include <unordered_map>
#include <vector>

// The three actions of column 2, in flag order (translated).
wxString ActionText(int flag);
// The flag of an action text: its position among the three, 0 for any other
// text.
int ActionFlag(const wxString& text);

// Replaces every "U+" followed by exactly four upper-case hexadecimal digits
// by the character it names, left to right. U+0000 and the surrogates
// U+D800..U+DFFF stay as typed: neither is a character text can hold.
wxString ExpandUnicodeEscapes(const wxString& text);

// The font number of a font-choice entry "name(number)": the digits after the
// last '(' before the last ')', 0 when none begin there.
int FontNumberOfChoice(const wxString& entry);

// The fonts an edit of `font` reaches with "similar fonts" on: the font
// itself, then (in ascending number) every font of `names` whose name
// contains the family name (StripFontName) of `font`'s name. A font whose
// family name is empty reaches only itself.
std::vector<int> SimilarFonts(int font, const std::map<int, wxString>& names);

// The entries "name(number)" of the font choice, from t_fonts in the order
// the database gives them; the entries read before a database error.
wxArrayString ReadFontChoices(const wxString& databasePath);

// A glyph bitmap: width x height coverage bytes, row by row, and its colour.
struct GlyphImage {
  int width = 0;
  int height = 0;
  int color = 0;
  std::vector<unsigned char> coverage;
};

class CFixCharsTable : public wxGridTableBase {
 public:
  // Whether an edit reaches every font of the same family (the settings'
  // similar-fonts flag, read at each edit).
  explicit CFixCharsTable(const bool* similarFonts);

  // Replaces the rows with the characters of font `filter` (all fonts when
  // it is below 0) from the database at `databasePath`, which later edits
  // go to, and reads the font names. The number of rows; 0 after a database
  // error.
  int LoadChars(int filter, const wxString& databasePath);

  int GetNumberRows() override { return static_cast<int>(m_rows.size()); }
  int GetNumberCols() override { return 4; }
  bool IsEmptyCell(int, int) override { return false; }
  void Clear() override {}
  wxString GetTypeName(int row, int col) override;
  wxString GetColLabelValue(int col) override;
  // Only tell the view: the rows themselves come from LoadChars.
  bool AppendRows(size_t numRows) override;
  bool DeleteRows(size_t pos, size_t numRows) override;

  // Column 0 "g<font>-<smallest size>-<code>", 1 the replacement text or the
  // character ("U+%04x" for the space and control characters), 2 the action
  // (a flag outside 0..2 shows the glyph action), 3 "<font name>(<font>)".
  // "" for a row or column outside the table.
  wxString GetValue(int row, int col) override;
  // Column 1 stores a replacement text (flag 1), column 2 an action (the
  // extracted character also forgets the replacement); other columns and
  // rows outside the table do nothing.
  void SetValue(int row, int col, const wxString& value) override;

  // The glyph image of a column-0 key; null when there is none.
  const GlyphImage* FindGlyph(const wxString& key) const;

 private:
  struct CharRow {
    int charcode = 0;
    int fontNum = 0;
    int unicode = 0;
    int flag = 0;
    wxString fontSize;  // "%d " per captured size, ascending
    wxString newString;
  };

  // Reads the rows of the current filter through `db` (exceptions pass).
  void ReadRows(class wxSQLite3Database& db);
  // Loads every glyph of `font` (all glyphs for 0) into the cache.
  void LoadGlyphs(int font);
  // Runs `statement` (with `text` bound first when not null) and reloads the
  // rows, in one transaction.
  void Update(const wxString& statement, const wxString* text);
  // "=<font>", or " in (<fonts>)" with similar fonts on.
  wxString FontCondition(int font) const;

  const bool* m_similarFonts;
  std::vector<CharRow> m_rows;
  int m_filter = -1;
  wxString m_databasePath;
  std::map<int, wxString> m_fontNames;
  // Each font is read once; a key found once is found for good.
  std::map<int, bool> m_loadedFonts;
  std::unordered_map<std::wstring, GlyphImage> m_glyphs;
};
