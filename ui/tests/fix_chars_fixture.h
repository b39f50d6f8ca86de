// A small extraction database for the fix-characters tests: the schema,
// four fonts (ABCDEF+Times-Roman 1, Times-Bold 2, Arial 3, BoldItalic 4,
// whose family name is empty), characters with a line feed, a space and a
// flag outside 0..2, and the glyphs of font 1.
#pragma once

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include "extraction_schema.h"
#include "gui_harness.h"
#include "sqlite_initializer.h"

// The rows, in the grid's order (the key's: code, then font): index = row.
//   0  font 1, line feed         3  font 3, 'A'
//   1  font 1, 'A' (glyph 8x10)  4  font 1, 'B'
//   2  font 2, 'A'               5  font 4, 'B', flag 7
// plus a space of font 1, never shown.
inline wxString MakeFixCharsDatabase() {
  const wxString path = gui::CasePath("fix.sqlite");
  EXPECT_TRUE(CreateExtractionSchema(path));
  CSQLiteInitializer::Get();
  wxSQLite3Database db;
  db.Open(path);
  db.ExecuteUpdate(
      "insert into t_fonts(id,font_num,font_name,font_size) values"
      "(0,1,'ABCDEF+Times-Roman',10),(1,1,'ABCDEF+Times-Roman',12),(2,2,'Times-Bold',12),"
      "(3,3,'Arial',12),(4,4,'BoldItalic',9);");
  db.ExecuteUpdate(
      "insert into t_chars(charcode,font_num,unicode,flag,page,font_size,new_string) values"
      "(10,1,10,0,1,'10 ',''),(65,1,65,0,1,'10 12 ',''),(66,1,66,0,1,'10 ',''),"
      "(32,1,32,0,1,'10 ',''),(65,2,65,0,2,'12 ',''),(65,3,65,0,2,'12 ',''),"
      "(66,4,66,7,3,'9 ','');");
  // 'A' of font 1 at size 10: an 8 x 10 block of full coverage; at 12 a
  // 3 x 2 glyph with coverage 0 (U+0100), 255, 128 / 0, 0, 7.
  wxString block;
  for (int i = 0; i < 80; ++i) block += wxUniChar(255);
  wxSQLite3Statement glyph = db.PrepareStatement("insert into t_glyphs values(?,1,?,0,?,?,?);");
  const struct {
    int code, size, w, h;
    wxString data;
  } glyphs[] = {
      {65, 10, 8, 10, block},
      {65, 12, 3, 2, wxString::FromUTF8("\xC4\x80\xC3\xBF\xC2\x80\xC4\x80\xC4\x80\x07")},
      {66, 10, 2, 2, wxString::FromUTF8("\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF")},
  };
  for (const auto& g : glyphs) {
    glyph.Bind(1, g.code);
    glyph.Bind(2, g.size);
    glyph.Bind(3, g.w);
    glyph.Bind(4, g.h);
    glyph.Bind(5, g.data);
    glyph.ExecuteUpdate();
    glyph.Reset();
  }
  glyph.Finalize();
  db.Close();
  return path;
}

// "flag|new_string" of one character of t_chars, "missing" without a row.
inline wxString CharState(const wxString& path, int charcode, int font) {
  wxSQLite3Database db;
  db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
  wxSQLite3ResultSet rows = db.ExecuteQuery(wxString::Format(
      "select flag,new_string from t_chars where charcode=%d and font_num=%d;", charcode, font));
  if (!rows.NextRow()) return "missing";
  return wxString::Format("%d|%s", rows.GetInt(0), rows.GetString(1));
}
