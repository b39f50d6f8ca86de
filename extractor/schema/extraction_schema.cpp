#include "extraction_schema.h"

#include <sqlite3.h>

#include "sqlite_database.h"

// The statements are part of the file format: tables 1 to 10 and 14 end with a
// semicolon, 11 to 13 do not. The v_ tables are ordinary tables, not views.
const ExtractionTable kExtractionTables[14] = {
    {"t_general",
     "create table t_general(pdf_path TEXT,page_width INTEGER,page_height INTEGER,page_count "
     "INTEGER,text_rect_left REAL,text_rect_right REAL,text_rect_top REAL,text_rect_bottom "
     "REAL);"},
    {"t_strings",
     "create table t_strings(id INTEGER PRIMARY KEY NOT NULL,str TEXT,str_len INTEGER,x REAL,y "
     "REAL,w REAL,h REAL,baseline REAL,font_num INTEGER,font_size INTEGER,color INTEGER,page "
     "INTEGER,render_order INTEGER,is_word INTEGER);"},
    {"t_fonts",
     "create table t_fonts(id INTEGER PRIMARY KEY NOT NULL,font_num INTEGER,font_name TEXT,bold "
     "INTEGER,italic INTEGER,font_size INTEGER,count INTEGER,page_count INTEGER,dup_page_count "
     "INTEGER,avg_page REAL,space REAL,line_width REAL,stripped_fontname TEXT,fontname_hash "
     "INTEGER);"},
    {"t_raw_chars",
     "create table t_raw_chars(id INTEGER,charcode INTEGER,font_num INTEGER,unicode INTEGER,flag "
     "INTEGER,x REAL,y REAL,w REAL,h REAL,page INTEGER,font_size INTEGER,color INTEGER,baseline "
     "REAL);"},
    {"t_chars",
     "create table t_chars(charcode INTEGER,font_num INTEGER,unicode INTEGER,flag INTEGER,x "
     "REAL,y REAL,w REAL,h REAL,page INTEGER,font_size TEXT,new_string TEXT,PRIMARY KEY "
     "(charcode,font_num));"},
    {"t_glyphs",
     "create table t_glyphs(charcode INTEGER,font_num INTEGER,font_size INTEGER,color INTEGER,w "
     "INTEGER,h INTEGER,data TEXT);"},
    {"t_bookmarks", "create table t_bookmarks(level INTEGER,title TEXT,page INTEGER);"},
    {"t_colors",
     "create table t_colors(color INTEGER PRIMARY KEY NOT NULL,count INTEGER,hexcolor TEXT);"},
    {"t_images",
     "create table t_images(filename TEXT,x INTEGER,y INTEGER,w INTEGER,h INTEGER,page "
     "INTEGER,type INTEGER);"},
    {"t_processed_strings",
     "create table t_processed_strings(id INTEGER PRIMARY KEY NOT NULL,str TEXT,str_len "
     "INTEGER,x REAL,y REAL,w REAL,h REAL,baseline REAL,font_num INTEGER,font_size INTEGER,color "
     "INTEGER,page INTEGER,render_order INTEGER,flag INTEGER);"},
    {"v_strings_with_margin",
     "create table v_strings_with_margin(id INTEGER PRIMARY KEY NOT NULL,margin INTEGER)"},
    {"v_strings_with_indent",
     "create table v_strings_with_indent(id INTEGER PRIMARY KEY NOT NULL,indent "
     "INTEGER,left_indent "
     "INTEGER)"},
    {"v_lines_indent",
     "create table v_lines_indent(xdiff INTEGER PRIMARY KEY NOT NULL,count INTEGER)"},
    {"t_document_info", "create table t_document_info(key TEXT,value TEXT);"},
};

bool CreateExtractionSchema(const wxString& path) {
  // The library is initialised here but never shut down: in folivane other
  // connections may be open at this moment, and SQLite allows its shutdown only
  // when none is. The process-wide initialiser of each program shuts it down at exit.
  sqlite3_initialize();
  SqliteDatabase db;
  try {
    db.open(path);
    // Both programs create the schema only in a new scratch file that an
    // import then fills: a sync to disk after each table is time lost.
    db.execute("pragma synchronous=off;");
    for (const ExtractionTable& table : kExtractionTables) {
      if (!db.tableExists(table.name)) db.execute(table.statement);
    }
    db.close();
    return true;
  } catch (const SqliteError&) {
    return false;  // the connection closes with db
  }
}

wxString MakePageImageName(int page) { return wxString::Format("page%d.jpg", page); }

wxString StripFontName(const wxString& name) {
  wxString result = name;
  int plus = result.Find('+');
  if (plus != wxNOT_FOUND) result = result.Mid(plus + 1);
  int dash = result.Find('-');
  if (dash != wxNOT_FOUND) result = result.Left(dash);
  if (result.empty()) result = name;
  result.Replace("Bold", "");
  result.Replace("Italic", "");
  return result;
}

int32_t HashFontName(const wxString& name) {
  // The hash is defined over UTF-16 units; wxString holds UTF-32 here, so
  // characters beyond the BMP count as their two surrogates.
  uint32_t hash = 0;
  bool first = true;
  auto add = [&](uint32_t unit) {
    if (first) {
      hash = unit << 10;
      first = false;
    } else {
      hash += unit;
    }
  };
  for (wxUniChar ch : name) {
    uint32_t c = ch.GetValue();
    if (c >= 0x10000) {
      c -= 0x10000;
      add(0xD800 + (c >> 10));
      add(0xDC00 + (c & 0x3FF));
    } else {
      add(c);
    }
  }
  return static_cast<int32_t>(hash);
}

std::string InsertRowsSql(const char* table, int columns, int rows) {
  std::string row = "(?";
  for (int c = 1; c < columns; ++c) row += ",?";
  row += ")";
  std::string sql = std::string("insert into ") + table + " values " + row;
  for (int r = 1; r < rows; ++r) sql += "," + row;
  return sql + ";";
}
