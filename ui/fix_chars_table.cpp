/*
 * Serves the rows of the extraction database to a grid and writes each edit straight back.
 * LoadChars sets the filter and the database path that ReadRows, Update and LoadGlyphs use later,
 * so it comes before any edit or glyph lookup. SetValue builds an SQL statement, and Update runs
 * it and reads the rows again, so the cells show what the database holds. Glyph images are read
 * font by font when a glyph cell is first asked for, and are found by the key text that GetValue
 * returns. The free functions translate between texts shown to the user and stored values.
 */
#include "fix_chars_table.h"

#include <wx/intl.h>
#include <wx/wxsqlite3.h>

#include "extraction_schema.h"
#include "glyph_image.h"
#include "sqlite_initializer.h"
#include "sqlite_rollback.h"

namespace {

// The columns: label, type name. ORDER FIX COLUMNS: the renderers and
// editors registered for the type names follow this order (fix_chars_page.cpp).
struct Column {
  // wxTRANSLATE only marks the text for the catalogue; GetColLabelValue translates it at run time,
  // when the language is known.
  const char* label;
  const char* type;
};
const Column kColumns[4] = {
    {wxTRANSLATE("Glyph in PDF (read only)"), "G"},
    {wxTRANSLATE("Extracted character"), "E"},
    {wxTRANSLATE("Action on extracted character?"), "W"},
    {wxTRANSLATE("Font name (read only)"), "F"},
};

// The index is the value stored in the flag column of t_chars, so reordering the entries would
// change the meaning of existing databases.
const char* const kActions[3] = {
    wxTRANSLATE("Use extracted character"),
    wxTRANSLATE("Overwrite with custom character"),
    wxTRANSLATE("Use glyph (character image) in PDF"),
};

// Uppercase digits only: 'B' gives 11, while 'b' gives -1 and leaves the escape as typed.
int HexDigit(wxUniChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Zero would act as a string end in C strings, and D800 to DFFF are surrogate halves, which are no
// characters of their own.
bool IsStorableCharacter(int code) { return code != 0 && (code < 0xD800 || code > 0xDFFF); }

}  // namespace

wxString ActionText(int flag) {
  // A flag outside 0 to 2 shows as the last action; in the other direction ActionFlag turns an
  // unknown text into 0.
  if (flag < 0 || flag > 2) flag = 2;
  return wxGetTranslation(kActions[flag]);
}

int ActionFlag(const wxString& text) {
  for (int flag = 0; flag < 3; ++flag) {
    if (text == ActionText(flag)) return flag;
  }
  return 0;
}

wxString ExpandUnicodeEscapes(const wxString& text) {
  wxString result;
  const size_t length = text.length();
  size_t i = 0;
  while (i < length) {
    // An escape is exactly six characters long, so "U+00E91" becomes the character 233 (14 * 16 +
    // 9) followed by "1". Text too short for that is copied character by character.
    if (i + 6 <= length && text[i] == 'U' && text[i + 1] == '+') {
      int code = 0;
      bool digits = true;
      for (size_t k = 2; k < 6 && digits; ++k) {
        const int digit = HexDigit(text[i + k]);
        digits = digit >= 0;
        code = code * 16 + digit;
      }
      if (digits && IsStorableCharacter(code)) {
        result += wxUniChar(code);
        i += 6;
        continue;
      }
      if (digits) {  // the escape stays as typed, as a whole
        result += text.Mid(i, 6);
        i += 6;
        continue;
      }
    }
    result += text[i];
    ++i;
  }
  return result;
}

int FontNumberOfChoice(const wxString& entry) {
  // Both searches run from the end, so parentheses within the font name do no harm:
  // "Times(Bold)(12)" gives 12. An entry without a closed pair gives 0.
  const int open = entry.Find('(', true);
  const int close = entry.Find(')', true);
  if (open == wxNOT_FOUND || close == wxNOT_FOUND || close <= open) return 0;
  int number = 0;
  for (size_t i = open + 1; i < static_cast<size_t>(close); ++i) {
    const wxUniChar c = entry[i];
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::vector<int> SimilarFonts(int font, const std::map<int, wxString>& names) {
  // The font itself is in the list even when its name is unknown. The loop may add it a second
  // time, which makes no difference in an SQL "in" list.
  std::vector<int> fonts{font};
  const auto own = names.find(font);
  const wxString family = StripFontName(own == names.end() ? wxString() : own->second);
  // Every name contains the empty text: such a font reaches only itself.
  if (family.empty()) return fonts;
  for (const auto& [number, name] : names) {
    // A plain, case-sensitive substring match: the family "Arial" also reaches "Arial Narrow".
    if (name.Contains(family)) fonts.push_back(number);
  }
  return fonts;
}

wxArrayString ReadFontChoices(const wxString& databasePath) {
  wxArrayString entries;
  CSQLiteInitializer::Get();
  try {
    wxSQLite3Database db;
    db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    wxSQLite3ResultSet rows = db.ExecuteQuery("select distinct font_num,font_name from t_fonts;");
    while (rows.NextRow()) {
      // FontNumberOfChoice reads the number back out of this form, so the two have to change
      // together.
      entries.Add(wxString::Format("%s(%d)", rows.GetString(1), rows.GetInt(0)));
    }
  } catch (const wxSQLite3Exception&) {
  }
  return entries;
}

CFixCharsTable::CFixCharsTable(const bool* similarFonts) : m_similarFonts(similarFonts) {}

void CFixCharsTable::ReadRows(wxSQLite3Database& db) {
  // Grouping leaves one row for each character code of a font, and the space (32) is left out.
  // Neither depends on the columns SetValue changes, so an edit keeps the row count.
  const wxString query =
      m_filter < 0 ? wxString(
                         "select c.* from t_chars as c where unicode<>32 group by "
                         "font_num,charcode;")
                   : wxString::Format(
                         "select c.* from t_chars as c where c.font_num=%d and unicode<>32 "
                         "group by font_num,charcode;",
                         m_filter);
  // Collected aside and swapped in at the end: an exception halfway leaves the rows shown so far
  // untouched.
  std::vector<CharRow> rows;
  wxSQLite3ResultSet result = db.ExecuteQuery(query);
  while (result.NextRow()) {
    CharRow row;
    row.charcode = result.GetInt("charcode");
    row.fontNum = result.GetInt("font_num");
    row.unicode = result.GetInt("unicode");
    row.flag = result.GetInt("flag");
    row.fontSize = result.GetString("font_size");
    row.newString = result.GetString("new_string");
    rows.push_back(row);
  }
  m_rows.swap(rows);
}

int CFixCharsTable::LoadChars(int filter, const wxString& databasePath) {
  m_filter = filter;
  m_databasePath = databasePath;
  CSQLiteInitializer::Get();
  // When the rows cannot be read, the earlier ones stay and the result is 0; ReloadFixTable
  // therefore sizes the grid by GetNumberRows.
  try {
    wxSQLite3Database db;
    db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    ReadRows(db);
    wxSQLite3ResultSet fonts =
        db.ExecuteQuery("select font_num,font_name from t_fonts group by font_num;");
    while (fonts.NextRow()) m_fontNames[fonts.GetInt(0)] = fonts.GetString(1);
  } catch (const wxSQLite3Exception&) {
    return 0;
  }
  return GetNumberRows();
}

wxString CFixCharsTable::GetTypeName(int, int col) {
  // wxGrid picks the renderer and editor registered under this name in SetUpFixGrid.
  return col >= 0 && col < 4 ? wxString(kColumns[col].type) : wxString();
}

wxString CFixCharsTable::GetColLabelValue(int col) {
  return col >= 0 && col < 4 ? wxGetTranslation(kColumns[col].label) : wxString();
}

bool CFixCharsTable::AppendRows(size_t numRows) {
  // The rows themselves were already replaced by LoadChars; the message only makes the grid adjust
  // its own count. DeleteRows works the same way.
  if (GetView()) {
    wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, numRows);
    GetView()->ProcessTableMessage(message);
  }
  return true;
}

bool CFixCharsTable::DeleteRows(size_t pos, size_t numRows) {
  if (GetView()) {
    wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, pos, numRows);
    GetView()->ProcessTableMessage(message);
  }
  return true;
}

wxString CFixCharsTable::GetValue(int row, int col) {
  if (row < 0 || row >= GetNumberRows()) return wxString();
  const CharRow& c = m_rows[row];
  switch (col) {
    case 0: {
      if (!m_loadedFonts[c.fontNum]) LoadGlyphs(c.fontNum);
      // The smallest captured size stands for the character.
      return wxString::Format("g%d-%s-%d", c.fontNum, c.fontSize.BeforeFirst(' '), c.charcode);
    }
    case 1:
      if (!c.newString.empty()) return c.newString;
      // The space and control characters show as codes.
      if (c.unicode > 32) return wxString(wxUniChar(c.unicode));
      return wxString::Format("U+%04x", c.unicode);
    case 2:
      return ActionText(c.flag);
    case 3:
      return wxString::Format("%s(%d)", m_fontNames[c.fontNum], c.fontNum);
    default:
      return wxString();
  }
}

wxString CFixCharsTable::FontCondition(int font) const {
  // Completes a statement that ends in "font_num": "=3" for one font, " in (3,3,7)" with similar
  // fonts.
  if (!*m_similarFonts) return wxString::Format("=%d", font);
  wxString list;
  for (int number : SimilarFonts(font, m_fontNames)) {
    list += wxString::Format(list.empty() ? "%d" : ",%d", number);
  }
  return " in (" + list + ")";
}

void CFixCharsTable::SetValue(int row, int col, const wxString& value) {
  if (row < 0 || row >= GetNumberRows()) return;
  const int charcode = m_rows[row].charcode;
  const int font = m_rows[row].fontNum;
  if (col == 1) {
    const wxString text = ExpandUnicodeEscapes(value);
    // The text is bound to the placeholder rather than pasted in, so quotes in it need no
    // escaping. Flag 1 switches the row to the custom character.
    Update(wxString::Format("update t_chars set new_string=?,flag=1 where charcode=%d and font_num",
                            charcode) +
               FontCondition(font),
           &text);
  } else if (col == 2) {
    const int flag = ActionFlag(value);
    // Going back to the extracted character forgets the replacement.
    const wxString extra = flag == 0 ? ",new_string=''" : "";
    Update(wxString::Format("update t_chars set flag=%d %s where charcode=%d and font_num", flag,
                            extra, charcode) +
               FontCondition(font),
           nullptr);
  }
}

void CFixCharsTable::Update(const wxString& statement, const wxString* text) {
  CSQLiteInitializer::Get();
  // Declared outside the try block so that the handler can still roll back on the open connection.
  wxSQLite3Database db;
  try {
    db.Open(m_databasePath, wxEmptyString, WXSQLITE_OPEN_READWRITE);
    db.Begin();
    wxSQLite3Statement update = db.PrepareStatement(statement);
    if (text) update.Bind(1, *text);
    update.ExecuteUpdate();
    update.Finalize();
    // Read on the same connection, which already sees the uncommitted change. If this read fails,
    // the edit is rolled back and the earlier rows stay.
    ReadRows(db);
    db.Commit();
  } catch (const wxSQLite3Exception&) {
    if (db.IsOpen()) RollBackQuietly(db);
  }
}

void CFixCharsTable::LoadGlyphs(int font) {
  // Marked first: a font that cannot be read is not asked for at every cell.
  m_loadedFonts[font] = true;
  CSQLiteInitializer::Get();
  try {
    wxSQLite3Database db;
    db.Open(m_databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
    wxSQLite3ResultSet rows = db.ExecuteQuery(
        font == 0 ? wxString("select * from t_glyphs;")
                  : wxString::Format("select * from t_glyphs where font_num=%d;", font));
    while (rows.NextRow()) {
      GlyphImage glyph;
      glyph.width = rows.GetInt("w");
      glyph.height = rows.GetInt("h");
      glyph.color = rows.GetInt("color");
      glyph.coverage = DecodeGlyphData(rows.GetString("data"), glyph.width, glyph.height);
      const wxString key = wxString::Format("g%d-%d-%d", rows.GetInt("font_num"),
                                            rows.GetInt("font_size"), rows.GetInt("charcode"));
      m_glyphs[key.ToStdWstring()] = std::move(glyph);
    }
  } catch (const wxSQLite3Exception&) {
  }
}

// Null when the database gave no glyph for the key. The image stays the table's own, and a later
// LoadGlyphs may overwrite it.
const GlyphImage* CFixCharsTable::FindGlyph(const wxString& key) const {
  const auto it = m_glyphs.find(key.ToStdWstring());
  return it == m_glyphs.end() ? nullptr : &it->second;
}
