#include "extraction_schema.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A fresh folder for each test, removed with its files when the test ends:
// test programs of several build folders may run at the same time, and a
// shared fixed name would let one remove the other's database.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (wxFileName::GetTempDir() + "/schema_test_XXXXXX").ToStdString();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // `name` inside the folder.
  wxString file(const char* name) const { return wxString::FromUTF8(path_ + "/" + name); }
  wxString path() const { return wxString::FromUTF8(path_); }

 private:
  std::string path_;
};

std::vector<std::string> TablesInOrder(const wxString& path) {
  wxSQLite3Database db;
  db.Open(path);
  wxSQLite3ResultSet rs =
      db.ExecuteQuery("select name from sqlite_master where type='table' order by rowid");
  std::vector<std::string> names;
  while (rs.NextRow()) names.push_back(rs.GetAsString(0).ToStdString());
  rs.Finalize();
  db.Close();
  return names;
}

TEST(ExtractionSchema, CreatesThirteenTablesInOrderAndIsIdempotent) {
  TempFolder folder;
  wxString path = folder.file("fresh.sqlite");
  ASSERT_TRUE(CreateExtractionSchema(path));
  std::vector<std::string> expected;
  for (const auto& t : kExtractionTables) expected.push_back(t.name);
  EXPECT_EQ(TablesInOrder(path), expected);

  // The stored statements are exactly ours. SQLite keeps them without the
  // semicolon and writes the leading keywords "CREATE TABLE" in upper case.
  wxSQLite3Database db;
  db.Open(path);
  for (const auto& t : kExtractionTables) {
    std::string want = t.statement;
    if (want.back() == ';') want.pop_back();
    want.replace(0, 12, "CREATE TABLE");
    wxSQLite3Statement st = db.PrepareStatement("select sql from sqlite_master where name=?");
    st.Bind(1, wxString(t.name));
    wxSQLite3ResultSet rs = st.ExecuteQuery();
    ASSERT_TRUE(rs.NextRow()) << t.name;
    EXPECT_EQ(rs.GetAsString(0).ToStdString(), want) << t.name;
  }
  db.ExecuteUpdate("insert into t_bookmarks values (0,'kept',3)");
  db.Close();

  EXPECT_TRUE(CreateExtractionSchema(path));
  EXPECT_EQ(TablesInOrder(path), expected);
  db.Open(path);
  EXPECT_EQ(db.ExecuteScalar("select count(*) from t_bookmarks"), 1);
  db.Close();
}

TEST(ExtractionSchema, CreatesOnlyMissingTables) {
  TempFolder folder;
  wxString path = folder.file("partial.sqlite");
  {
    wxSQLite3Database db;
    db.Open(path);
    // An existing t_chars with another layout must stay untouched.
    db.ExecuteUpdate("create table t_chars(odd INTEGER)");
    db.ExecuteUpdate("create table v_lines_indent(xdiff INTEGER)");
    db.Close();
  }
  ASSERT_TRUE(CreateExtractionSchema(path));
  EXPECT_EQ(TablesInOrder(path).size(), std::size(kExtractionTables));
  wxSQLite3Database db;
  db.Open(path);
  EXPECT_TRUE(db.ExecuteQuery("select odd from t_chars").GetColumnCount() == 1);
  db.Close();
}

TEST(ExtractionSchema, FailsOnAPathThatIsNoDatabase) {
  TempFolder folder;
  wxString path = folder.file("garbage.sqlite");
  FILE* f = std::fopen(path.utf8_str(), "wb");
  std::fputs("this is not an SQLite database, just some text long enough to fail the header", f);
  std::fclose(f);
  EXPECT_FALSE(CreateExtractionSchema(path));
  EXPECT_FALSE(CreateExtractionSchema(folder.path()));  // a folder
}

TEST(ExtractionSchema, PageImageName) {
  EXPECT_EQ(MakePageImageName(1), "page1.jpg");
  EXPECT_EQ(MakePageImageName(12), "page12.jpg");
}

TEST(ExtractionSchema, StripFontName) {
  const struct {
    const char* name;
    const char* stripped;
  } cases[] = {
      {"ABCDEF+Times-Bold", "Times"},
      {"Times-Roman", "Times"},
      {"ArialBoldItalic", "Arial"},
      {"BoldFace", "Face"},
      {"+", "+"},
      {"-Bold", "-"},  // nothing before the dash: the whole name reaches the removal
      {"A+B+C-D", "B+C"},
      {"", ""},
      {"Helvetica", "Helvetica"},
      {"XYZ+Italic", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripFontName(c.name), wxString(c.stripped)) << c.name;
}

TEST(ExtractionSchema, HashFontName) {
  EXPECT_EQ(HashFontName(""), 0);
  EXPECT_EQ(HashFontName("A"), 65 * 1024);
  EXPECT_EQ(HashFontName("AB"), 66626);
  EXPECT_EQ(HashFontName("Times"), 'T' * 1024 + 'i' + 'm' + 'e' + 's');
  // Beyond the BMP the name counts as UTF-16 surrogates.
  EXPECT_EQ(HashFontName(wxString::FromUTF8("\xF0\x9D\x90\x80")), (0xD835 << 10) + 0xDC00);
}

}  // namespace
