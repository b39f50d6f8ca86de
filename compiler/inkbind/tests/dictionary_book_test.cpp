// Dictionaries through the real inkbind: pages and packages with index
// mark-up that the tests write, built on the html and opf roads, their index
// records read back by the independent checker (tavr_inspect.py); the
// messages and exit codes of faulty mark-up; the default lookup index and
// key and the dictionary languages of a package; the medical tables of its
// drug-interaction files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "book_road_test_util.h"
#include "image_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Lists the book's indexes as the checker reads them: one line per index
// (its master record counted from the first index record, the header slots
// that point at it, its name), then one line per entry: the key and its
// tags (tag numbers as the record carries them: 1 is 257, 6 is 518 ...).
// Wide keys are shown as text, other keys as Windows-1252 text.
const char kIndexScript[] = R"(import json, subprocess, sys
sys.stdout.reconfigure(encoding="utf-8")
tool, book = sys.argv[1:3]
run = subprocess.run([sys.executable, tool, "--compact", book], capture_output=True, text=True)
print("checker %d" % run.returncode)
summary = json.loads(run.stdout)
for v in summary.get("violations", []):
    print("violation " + v)
r0 = summary.get("record0", {})
first = summary.get("sections", {}).get("index", [0, 0])[0]
slots = {}
for n in range(1, 14):
    value = r0.get("index_slot_%d" % n, -1)
    if value != -1:
        slots.setdefault(value, []).append(str(n))
print("text positions %s" % json.dumps(summary.get("text", {}).get("positions", [])))
print("languages %d %d" % (r0.get("input_language", 0), r0.get("output_language", 0)))
def show(index, depth):
    pad = "  " * depth
    print("%sindex %d slots [%s] name '%s' entries %d%s" % (pad, index["master"] - first,
          ",".join(slots.get(index["master"], [])), index["name"], len(index["entries"]),
          " exact" if index.get("exact") else ""))
    wide = index.get("characters") or index.get("encoding") == 65002
    for e in index["entries"]:
        key = bytes.fromhex(e["key"])
        key = key.decode("utf-16-be" if wide else "cp1252", "replace")
        tags = " ".join("%s=%s" % (t, ",".join(str(v) for v in values))
                        for t, values in sorted(e["tags"].items(), key=lambda kv: int(kv[0])))
        print("%s  '%s' %s" % (pad, key, tags))
    if "companion" in index:
        show(index["companion"], depth + 1)
for index in summary.get("indexes", []):
    show(index, 0)
)";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Repeat(int count, const std::string& before, const std::string& after) {
  std::string out;
  for (int i = 0; i < count; ++i) out += before + std::to_string(i) + after;
  return out;
}

class DictionaryBook : public book_road::BookRoad {
 protected:
  // Writes the page "dict.html" around the body and builds it; with_cover
  // puts a cover beside it, so that nothing else warns.
  RunResult Build(const std::string& body, std::vector<std::string> options = {},
                  bool with_cover = false, const std::string& head = "") {
    if (with_cover) Write("c.jpg", MakeJpeg(600, 800, 0, 70));
    Write("dict.html", "<html><head><title>Tiny dictionary</title>" + head +
                           (with_cover ? "<meta name=\"cover\" content=\"c.jpg\">" : "") +
                           "</head><body>" + body + "</body></html>");
    options.insert(options.begin(), "dict.html");
    return Run(options);
  }

  // Writes the files of a package and builds "dict.opf".
  RunResult BuildPackage(const std::map<std::string, std::string>& files,
                         std::vector<std::string> options = {}) {
    for (const auto& [name, bytes] : files) Write(name, bytes);
    options.insert(options.begin(), "dict.opf");
    return Run(options);
  }

  // The checker's listing of the book's indexes (see kIndexScript).
  std::string Indexes() {
    Write(".indexes.py", kIndexScript);
    const RunResult run =
        RunProgram({"/usr/bin/python3", Path(".indexes.py"),
                    std::string(FOLIVANE_SOURCE_DIR) + "/compiler/output/tools/tavr_inspect.py",
                    Path("dict.tavr")},
                   dir_.path());
    EXPECT_EQ(run.err, "");
    return run.out;
  }
};

TEST_F(DictionaryBook, Golden) {
  const RunResult run = Build(
      "<idx:exclude-keys value=\"the\"/><idx:compound-keys value=\"ice\"/>"
      "<idx:entry name=\"words\" id=\"run\" scriptable=\"yes\">"
      "<idx:orth value=\"run\"><idx:infl><idx:iform name=\"past\" value=\"ran\"/>"
      "<idx:iform name=\"ing\" value=\"running\"/></idx:infl></idx:orth>"
      "<idx:orth value=\"sprint\"/><idx:gramgrp value=\"verb\"/><idx:gramgrp value=\"noun\"/>"
      "<b>run</b>: to move fast."
      "<idx:key name=\"topic\" each-word=\"yes\" value=\"The ice skating race\"/>"
      "<idx:key name=\"code\" exact=\"yes\" value=\"R-1\"/>"
      " <idx:subentry name=\"usage\">Often with off.</idx:subentry>"
      "<idx:string name=\"level\" value=\"A1\"/></idx:entry>"
      "<idx:entry name=\"words\"><idx:orth value=\"go\" infl=\"goes, went\"/>"
      "<idx:short><b>go</b>: to leave.</idx:short></idx:entry>"
      "<idx:entry name=\"words\"><idx:orth value=\"walk\" infl=\"walks, w\"/>"
      "<idx:gramgrp value=\"verb\" infl=\"walked\"/><idx:short>walk</idx:short>, on foot: "
      "<idx:short>a stroll</idx:short></idx:entry>"
      "<idx:ext-subentry name=\"note\" extends=\"run\" scriptable=\"yes\">See also jog."
      "</idx:ext-subentry>");
  // Built with the one warning of a book without a cover.
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(Count(run.out, "Warning("), 1) << run.out;
  EXPECT_NE(run.out.find("Warning(quirebuild): Cover not specified"), std::string::npos);
  // Tag numbers as the records carry them: 1 position (257), 2 text length
  // (258), 6 short part (518, and in the naming index a table using a key),
  // 8 the short part covering the entry (520), 22 main entry (278), 25 base
  // of an older inflected form (281), 37 key tag (293), 40 grammar groups
  // (296), 42 rule group (298), 69 and 70 the subentry and the string (325,
  // 326), 101 the external subentry (613), 11 a property in the naming
  // index (779). Links hold key ranks.
  EXPECT_EQ(Indexes(),
            "checker 0\n"
            "text positions [[[0, 1]]]\n"
            "languages 0 0\n"
            // The default lookup index, slot 1.
            "index 0 slots [1] name 'words' entries 6\n"
            "  'go' 1=81 8=81,20\n"
            "  'run' 1=40 2=41 40=6,8 42=0 69=26 70=0 101=124,13\n"
            "  'sprint' 22=1 40=6,8\n"
            "  'walk' 1=101 6=101,4,116,8 40=8\n"
            "  'walked' 25=3\n"
            "  'walks' 25=3\n"
            // "The" excluded, "ice" a compound word.
            "index 3 slots [2] name 'topic' entries 2\n"
            "  'ice skating' 37=1\n"
            "  'race' 37=1\n"
            "index 5 slots [] name 'code' entries 1 exact\n"
            "  'R-1' 37=1\n"
            // The inflection rules: the rule group, the edit programs of
            // idx:infl, the older suffix rules and the names of rules and
            // groups.
            "index 7 slots [4] name '' entries 9\n"
            "  '' 5=0,2 26=2,1\n"
            "  '\x2gnin' 27=0\n"
            "  '\x2na\x3nu' 27=0\n"
            "  'ing' \n"
            "  'ked' 7=1,0\n"
            "  'ks' 7=1,0\n"
            "  'noun' \n"
            "  'past' \n"
            "  'verb' \n"
            // The naming index: tables, keys and properties with their
            // records and tags.
            "index 10 slots [5] name '' entries 6\n"
            "  'code' 2=5 6=0,37\n"
            "  'level' 11=0,0,70\n"
            "  'note' 11=4,0,101\n"
            "  'topic' 2=3 6=0,37\n"
            "  'usage' 11=1,0,69\n"
            "  'words' 1=0\n")
      << run.out;
}

// Without a default named (the html road names none), the first named index
// is the default lookup index; entries of the mark-up in the unnamed index
// then need it to be the default.
TEST_F(DictionaryBook, DefaultLookupIndex) {
  const std::string main = "<idx:entry name=\"main\"><idx:orth value=\"a\"/>a</idx:entry>";
  RunResult run = Build(main, {"-verbose"}, true);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Info(quirebuild): The default lookup index is: \"main\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(Indexes().find("index 0 slots [1] name 'main'"), std::string::npos);

  run = Build("<idx:entry><idx:orth value=\"z\"/>z</idx:entry>" + main, {}, true);
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("Error(quirebuild): index with no name is not the default lookup index. "
                         "Name all your indexes and use <DefaultLookupIndex> in the .OPF"),
            std::string::npos)
      << run.out;
}

// A UTF-8 dictionary: 16-bit keys (their length byte counts bytes), text
// ranges in bytes of the UTF-8 text.
TEST_F(DictionaryBook, UnicodeKeys) {
  const RunResult run = Build(
      "<idx:entry name=\"w\"><idx:orth value=\"Stra\xC3\x9F"
      "e\"/><idx:short>Stra\xC3\x9F"
      "e</idx:short> x <idx:short>y</idx:short></idx:entry><idx:entry name=\"w\" id=\"e\">"
      "<idx:orth value=\"\xE6\x97\xA5\xE6\x9C\xAC\"/><idx:string name=\"n\" value=\"\xC3\xBC\"/>"
      "</idx:entry><idx:ext-subentry name=\"x\" extends=\"e\">z</idx:ext-subentry>",
      {}, true, "<meta charset=\"utf-8\">");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string listing = Indexes();
  EXPECT_NE(listing.find("checker 0\n"), std::string::npos) << listing;
  // "Straße" is 7 bytes.
  EXPECT_NE(listing.find(" 1=40 6=40,7,50,1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  '\xE6\x97\xA5\xE6\x9C\xAC' 1=51 69=0 70=51\n"), std::string::npos)
      << listing;
}

// Scriptable entries in the text records' position entries: each record
// lists the entries open in it by index record and key rank; a run of
// consecutive entries takes one command.
TEST_F(DictionaryBook, PositionEntries) {
  const std::string long_text(6000, 'x');
  const RunResult run =
      Build("<idx:entry name=\"w\" scriptable=\"yes\"><idx:orth value=\"a\"/>" + long_text +
                "</idx:entry><p>between</p>" +
                Repeat(3, "<idx:entry name=\"w\" scriptable=\"yes\"><idx:orth value=\"b",
                       "\"/>text</idx:entry>") +
                "<p>" + long_text + "</p>",
            {"-c0"}, true);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string listing = Indexes();
  EXPECT_NE(listing.find("text positions [[[0, 0]], [[0, 0], [0, 1], [0, 2], [0, 3]], []]\n"),
            std::string::npos)
      << listing;
}

// A package: its x-metadata, its extra manifest items and one page "p.html"
// in the spine, with a cover.
std::string Package(const std::string& x_metadata, const std::string& items = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<package version=\"2.0\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>D</dc:title>"
         "<dc:language>en</dc:language><meta name=\"cover\" content=\"cover\"/><x-metadata>" +
         x_metadata +
         "</x-metadata></metadata>\n<manifest>\n"
         "<item id=\"p\" href=\"p.html\" media-type=\"application/xhtml+xml\"/>\n"
         "<item id=\"cover\" href=\"c.jpg\" media-type=\"image/jpeg\"/>\n" +
         items + "</manifest>\n<spine><itemref idref=\"p\"/></spine>\n</package>\n";
}

std::string PackagePage(const std::string& body) {
  return "<html><head><meta charset=\"utf-8\"><title>p</title></head><body>" + body +
         "</body></html>";
}

// An entry with an href points at the start of the document it names (its
// anchor left aside), here a chapter before the dictionary's page.
TEST_F(DictionaryBook, AnEntryTakesItsPositionFromItsHref) {
  Write("c.jpg", MakeJpeg(600, 800, 0, 70));
  std::string opf = Package("",
                            "<item id=\"ch\" href=\"sub/ch.html\" "
                            "media-type=\"application/xhtml+xml\"/>\n");
  opf.replace(opf.find("<spine>"), 7, "<spine><itemref idref=\"ch\"/>");
  fs::create_directory(Path("sub"));
  const RunResult run = BuildPackage(
      {{"dict.opf", opf},
       {"sub/ch.html", PackagePage("<p>chapter</p><p id=\"x\">more</p>")},
       {"p.html", PackagePage("<idx:entry name=\"w\" href=\"sub/ch.html#x\"><idx:orth "
                              "value=\"a\"/>a</idx:entry><idx:entry name=\"w\"><idx:orth "
                              "value=\"b\"/>b</idx:entry>")}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string listing = Indexes();
  // The chapter starts where the book's body starts; the second entry where
  // it stands in the page.
  const size_t a = listing.find("  'a' 1=");
  const size_t b = listing.find("  'b' 1=");
  ASSERT_NE(a, std::string::npos) << listing;
  ASSERT_NE(b, std::string::npos) << listing;
  const int a_position = std::stoi(listing.substr(a + 8));
  const int b_position = std::stoi(listing.substr(b + 8));
  EXPECT_GT(a_position, 0);
  EXPECT_GT(b_position, a_position + static_cast<int>(std::string("<p>chapter</p>").size()));
  const book_road::Book book = Read("dict.tavr");
  EXPECT_EQ(book.text.substr(a_position, 14), "<p>chapter</p>") << book.text;
  EXPECT_EQ(book.text.substr(b_position, 1), "b") << book.text;
}

// The default lookup index and key a package names, and its dictionary
// languages.
TEST_F(DictionaryBook, PackageDefaultsAndLanguages) {
  const std::string words =
      "<idx:entry name=\"words\"><idx:orth value=\"a\"/><idx:key name=\"alias\" value=\"b\"/>a"
      "</idx:entry><idx:entry name=\"more\"><idx:orth value=\"c\"/>c</idx:entry>";
  Write("c.jpg", MakeJpeg(600, 800, 0, 70));
  const struct {
    const char* what;
    std::string x_metadata;
    std::string body;
    int exit_code;
    std::vector<std::string> messages;
    std::string listing;  // lines of the listing that must appear
  } cases[] = {
      {"the default index and key named, with the dictionary languages",
       "<DefaultLookupIndex>MORE</DefaultLookupIndex><DefaultLookupKey>Alias</DefaultLookupKey>"
       "<DictionaryInLanguage>fr</DictionaryInLanguage>"
       "<DictionaryOutLanguage>de</DictionaryOutLanguage>",
       words,
       0,
       {"Info(quirebuild): The default lookup index is: \"more\"",
        "Info(quirebuild): The default lookup key is: \"alias\""},
       "languages 1036 1031\nindex 0 slots [] name 'words' entries 1\n  'a' 1=40\n"
       "index 2 slots [1] name 'more' entries 1\n  'c' 1=41\n"
       "index 4 slots [2,3] name 'alias' entries 1\n  'b' 37=0\n"},
      {"a default index that names no index",
       "<DefaultLookupIndex>gone</DefaultLookupIndex>",
       words,
       1,
       {"Warning(quirebuild): The default lookup index you specified was not found:  gone",
        "Info(quirebuild): The default lookup index is: \"words\""},
       "index 0 slots [1] name 'words'"},
      {"a default key that names no key table",
       "<DefaultLookupKey>gone</DefaultLookupKey>",
       words,
       1,
       {"Warning(quirebuild): The default lookup key you specified was not found:  gone"},
       "index 4 slots [2] name 'alias'"},
      {"an unnamed index that is not the default",
       "<DefaultLookupIndex>words</DefaultLookupIndex>",
       words + "<idx:entry><idx:orth value=\"z\"/>z</idx:entry>",
       2,
       {"Error(quirebuild): index with no name is not the default lookup index. Name all your "
        "indexes and use <DefaultLookupIndex> in the .OPF"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("dict.tavr"));
    const RunResult run = BuildPackage(
        {{"dict.opf", Package(c.x_metadata)}, {"p.html", PackagePage(c.body)}}, {"-verbose"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    for (const std::string& message : c.messages) {
      EXPECT_NE(run.out.find(message), std::string::npos) << message << "\n" << run.out;
    }
    if (c.exit_code == 2) {
      EXPECT_FALSE(fs::exists(Path("dict.tavr")));
      continue;
    }
    const std::string listing = Indexes();
    EXPECT_NE(listing.find(c.listing), std::string::npos) << listing;
  }

  // The table of contents of an NCX lives in the unnamed index: a book that
  // names its dictionary the default builds.
  fs::remove(Path("dict.tavr"));
  std::string opf = Package("<DefaultLookupIndex>words</DefaultLookupIndex>",
                            "<item id=\"ncx\" href=\"toc.ncx\" "
                            "media-type=\"application/x-dtbncx+xml\"/>\n");
  opf.replace(opf.find("<spine>"), 7, "<spine toc=\"ncx\">");
  const RunResult run =
      BuildPackage({{"dict.opf", opf},
                    {"p.html", PackagePage(words)},
                    {"toc.ncx",
                     "<?xml version=\"1.0\"?><ncx><navMap><navPoint><navLabel><text>All</text>"
                     "</navLabel><content src=\"p.html\"/></navPoint></navMap></ncx>"}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string listing = Indexes();
  EXPECT_NE(listing.find("index 0 slots [1] name 'words'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("slots [12] name ''"), std::string::npos) << listing;
}

const char kDefinitions[] =
    "<?xml version=\"1.0\"?><drugs><id_Specialite><Name>Zolpra</Name><ClassName>Sedative"
    "</ClassName><ClassName>Antacid</ClassName><ClassName>Nitrate</ClassName></id_Specialite>"
    "<id_Specialite><Name>Zolpra</Name><ClassName>Beta</ClassName></id_Specialite>"
    "<id_Specialite><Name>Aspro</Name><ClassName>Antacid</ClassName></id_Specialite>"
    "<other><Name>Stray</Name></other></drugs>";
const char kInteractions[] =
    "<?xml version=\"1.0\"?><list><interaction><class1>Sedative</class1><class2>Nitrate</class2>"
    "<desc>Drowsy.<b/>Very drowsy.</desc></interaction><interaction><class1>Antacid</class1>"
    "<class2>Orphan</class2></interaction><interaction><class1>Beta</class1></interaction></list>";

std::string MedicalItems(const std::string& definitions_attributes,
                         const std::string& interactions_attributes) {
  return "<item id=\"md\" href=\"defs.xml\" media-type=\"text/xml\" "
         "type=\"tvx-special-medicinteract-definitions\"" +
         definitions_attributes +
         "/>\n<item id=\"mi\" href=\"inter.xml\" media-type=\"text/xml\" "
         "type=\"tvx-special-medicinteract-interactions\"" +
         interactions_attributes + "/>\n";
}

// The drug definitions and interactions a package names become the three
// medical tables (slots 7, 8 and 9), tables of their own or merged into the
// book's.
TEST_F(DictionaryBook, MedicalTables) {
  Write("c.jpg", MakeJpeg(600, 800, 0, 70));
  Write("defs.xml", kDefinitions);
  Write("inter.xml", kInteractions);
  RunResult run = BuildPackage(
      {{"dict.opf", Package("", MedicalItems("", ""))}, {"p.html", PackagePage("<p>x</p>")}},
      {"-verbose"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(Count(run.out, "Warning("), 1) << run.out;
  EXPECT_NE(run.out.find("Warning(quirebuild/medic_interact): Added a class definition that did "
                         "not exist previously (this should not happen)."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Info(quirebuild/medic_interact): Medical interactions database built "
                         "successfully."),
            std::string::npos)
      << run.out;
  // Drugs: their classes as ranks in the interactions table, in document
  // order (Zolpra: Sedative, Antacid, Nitrate, then Beta from its second
  // definition); "Stray" is no drug. Classes: the interacting class (279)
  // and the description (293) in pairs; Antacid's interaction has no desc
  // (the empty text), Sedative's desc two texts (the second one). The
  // working table holds the descriptions.
  EXPECT_EQ(Indexes(),
            "checker 0\n"
            "text positions []\n"
            "languages 0 0\n"
            "index 0 slots [7] name '' entries 2\n"
            "  'Aspro' 40=0\n"
            "  'Zolpra' 40=4,0,2,1\n"
            "index 2 slots [8] name '' entries 5\n"
            "  'Antacid' 23=3 37=0\n"
            "  'Beta' \n"
            "  'Nitrate' \n"
            "  'Orphan' \n"
            "  'Sedative' 23=2 37=2\n"
            "index 4 slots [9] name '' entries 3\n"
            "  '' \n"
            "  'Drowsy.' \n"
            "  'Very drowsy.' \n")
      << run.out;

  // Merged into two indexes of the book: each written once, named in both
  // its slots; what the book's indexes lacked is reported.
  fs::remove(Path("dict.tavr"));
  run = BuildPackage(
      {{"dict.opf", Package("<DefaultLookupIndex>drugs</DefaultLookupIndex>",
                            MedicalItems(" merge-into=\"drugs\"", " merge-into=\"classes\""))},
       {"p.html", PackagePage("<idx:entry name=\"drugs\"><idx:orth value=\"Aspro\"/>Aspro"
                              "</idx:entry><idx:entry name=\"classes\"><idx:orth "
                              "value=\"Antacid\"/>Antacid</idx:entry>")}},
      {"-verbose"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(Count(run.out,
                  "Warning(quirebuild/medic_interact): Added a drug definition that did "
                  "not exist previously (this should not happen)."),
            1)  // Zolpra
      << run.out;
  EXPECT_EQ(Count(run.out,
                  "Warning(quirebuild/medic_interact): Added a class definition that did "
                  "not exist previously (this should not happen)."),
            4)  // Sedative, Nitrate, Beta; Orphan
      << run.out;
  EXPECT_NE(run.out.find("Info(quirebuild/medic_interact): Drug definitions database will be "
                         "merged into an existing table."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Indexes(),
            "checker 0\n"
            "text positions []\n"
            "languages 0 0\n"
            "index 0 slots [1,7] name 'drugs' entries 2\n"
            "  'Aspro' 1=40 40=0\n"
            "  'Zolpra' 40=4,0,2,1\n"
            "index 2 slots [8] name 'classes' entries 5\n"
            "  'Antacid' 1=45 23=3 37=0\n"
            "  'Beta' \n"
            "  'Nitrate' \n"
            "  'Orphan' \n"
            "  'Sedative' 23=2 37=2\n"
            "index 4 slots [5] name '' entries 2\n"
            "  'classes' 1=2\n"
            "  'drugs' 1=0\n"
            "index 6 slots [9] name '' entries 3\n"
            "  '' \n"
            "  'Drowsy.' \n"
            "  'Very drowsy.' \n")
      << run.out;

  // A definitions item alone makes no tables and no message.
  fs::remove(Path("dict.tavr"));
  const std::string alone =
      MedicalItems("", "").substr(0, MedicalItems("", "").find("<item id=\"mi\""));
  run = BuildPackage({{"dict.opf", Package("", alone)}, {"p.html", PackagePage("<p>x</p>")}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.find("medic_interact"), std::string::npos) << run.out;
  EXPECT_EQ(Indexes().find("index "), std::string::npos);

  // A file that does not parse fails the build.
  fs::remove(Path("dict.tavr"));
  Write("inter.xml", "<list><<<");
  run = BuildPackage(
      {{"dict.opf", Package("", MedicalItems("", ""))}, {"p.html", PackagePage("<p>x</p>")}});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("Error(quirebuild/medic_interact): Failed to build the medical "
                         "interactions database. Aborting."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(Path("dict.tavr")));
}

struct MessageCase {
  const char* what;
  std::string body;
  std::vector<std::string> messages;
  int exit_code;
};

// Faulty mark-up: each case's messages with the catalogue's texts, and the
// exit code (1: built with warnings, 2: failed).
TEST_F(DictionaryBook, MessagesAndExitCodes) {
  const std::string entry = "<idx:entry name=\"w\"><idx:orth value=\"a\"/></idx:entry>";
  const MessageCase cases[] = {
      {"an empty key",
       "<idx:entry><idx:orth value=\"a\"/><idx:key name=\"k\" value=\"\"/>a</idx:entry>",
       {"Warning(quirebuild): encountered an empty \"idx:key\" tag."},
       1},
      {"a form without value",
       "<idx:entry><idx:orth value=\"run\"><idx:infl><idx:iform name=\"p\"/><idx:iform "
       "value=\"runs\"/></idx:infl></idx:orth></idx:entry>",
       {"Warning(quirebuild): Missing value attribute on <idx:iform> tag."},
       1},
      {"an inflection group without forms",
       "<idx:entry><idx:orth value=\"run\"><idx:infl></idx:infl></idx:orth></idx:entry>",
       {"Warning(quirebuild): No inflections found in inflections group tag <idx:infl>."},
       1},
      {"an entry without headword",
       "<idx:entry><idx:orth value=\"a\"/></idx:entry><idx:entry><idx:orth value=\" \"/>x"
       "</idx:entry>",
       {"Warning(quirebuild): encountered an \"idx:entry\" definition without an \"idx:orth\" "
        "parameter."},
       1},
      {"a blank before a separator of a format label",
       "<idx:entry><idx:orth value=\"a\" format=\"orth |, |\"/></idx:entry>",
       {"Warning(quirebuild): A space has been found between an identifier and the separator "
        "character"},
       1},
      {"an external subentry of an entry that does not exist",
       "<idx:entry id=\"a\"><idx:orth value=\"a\"/></idx:entry><idx:ext-subentry name=\"n\" "
       "extends=\"b\">x</idx:ext-subentry>",
       {"Warning(index build): The entry referenced in the \"extends\" attribute does not exist:"},
       1},
      {"an index without entries",
       entry + "<idx:entry name=\"empty\">x</idx:entry>",
       {"Warning(index build): This index is empty and has been skipped."},
       1},
      {"a headword, an inflected form and a key beyond the limits of the tables",
       "<idx:entry><idx:orth value=\"" + std::string(300, 'a') + "\"><idx:infl><idx:iform " +
           "value=\"" + std::string(300, 'b') + "\"/></idx:infl></idx:orth><idx:key name=\"k\" " +
           "value=\"" + std::string(300, 'c') + "\"/>x</idx:entry>",
       {"Warning(index build): string too long (max=255). Truncated.",
        "Warning(index build): inflection rule or rule group too long (max=255). Discarded."},
       1},
      {"two entries with one id",
       "<idx:entry id=\"a\"><idx:orth value=\"a\"/></idx:entry><idx:entry id=\"a\"><idx:orth "
       "value=\"b\"/></idx:entry>",
       {"Error(quirebuild): Two <idx:entry> tags cannot have the same id."},
       2},
      {"short parts beside a nested entry",
       "<idx:entry><idx:orth value=\"a\"/><idx:short>a</idx:short><idx:entry><idx:orth "
       "value=\"b\"/>b</idx:entry></idx:entry>",
       {"Error(quirebuild): nested entries (<idx:entry> in <idx:entry>) and short entries "
        "(<idx:short>) are incompatible."},
       2},
      {"a subentry without name",
       "<idx:entry><idx:orth value=\"a\"/><idx:subentry>s</idx:subentry></idx:entry>",
       {"Error(quirebuild): Unnamed subentry: <idx:subentry> taggs must have a \"name\" "
        "attribute."},
       2},
      {"an external subentry without extends",
       entry + "<idx:ext-subentry name=\"n\">x</idx:ext-subentry>",
       {"Error(quirebuild): Mandatory \"extends\" attribute missing. External subentries must be "
        "linked to an entry."},
       2},
      {"a string without value",
       "<idx:entry><idx:orth value=\"a\"/><idx:string name=\"s\"/></idx:entry>",
       {"Error(quirebuild): The <idx:string> tag must have both \"name\" and \"value\" "
        "attributes."},
       2},
      {"a subentry named url",
       "<idx:entry><idx:orth value=\"a\"/><idx:subentry name=\"url\">s</idx:subentry></idx:entry>",
       {"Error(quirebuild): Property name error: the name is already used (by idx:key, "
        "idx:subentry or idx:string) or is a reserved word (recordset property)."},
       2},
      {"spell set on one entry of a table only",
       "<idx:entry name=\"w\" spell=\"yes\"><idx:orth value=\"a\"/></idx:entry>" + entry,
       {"Error(quirebuild): \"spell\" or \"wild\" attributes are not consistent with the first "
        "entry of this table.",
        "Error(quirebuild): Fatal indexing errors: aborting."},
       2},
      {"a format label that does not parse",
       "<idx:entry><idx:orth value=\"a\" format=\"orth|open\"/></idx:entry>",
       {"Error(quirebuild): A syntax error has been found in the format label"},
       2},
      {"exact keys mixed with others",
       "<idx:entry><idx:orth value=\"a\"/><idx:key name=\"k\" value=\"x\"/><idx:key name=\"k\" "
       "value=\"y\" exact=\"yes\"/></idx:entry>",
       {"Error(quirebuild): Inconsistent exact=\"yes\" usage on <idx:key>. Keys of the same name "
        "must all have the same \"exact\" setting."},
       2},
      {"one key in seventeen indexes",
       Repeat(17, "<idx:entry name=\"t",
              "\"><idx:orth value=\"a\"/><idx:key name=\"k\" "
              "value=\"x\"/></idx:entry>"),
       {"Error(quirebuild): key limit reached: a foreign key may be used in at most 16 different "
        "indexes.",
        "Error(quirebuild): unknown error while building index."},
       2},
      {"33 properties in one index",
       "<idx:entry><idx:orth value=\"a\"/>" +
           Repeat(33, "<idx:string value=\"v\" name=\"s", "\"/>") + "</idx:entry>",
       {"Error(quirebuild): property limit reached: an index entry can contain at most 32 named "
        "properties (<idx:subentry> or <idx:string>)."},
       2},
      {"nine external subentries of one entry",
       "<idx:entry id=\"a\"><idx:orth value=\"a\"/></idx:entry>" +
           Repeat(9, "<idx:ext-subentry extends=\"a\" scriptable=\"yes\" name=\"n",
                  "\">x</idx:ext-subentry>"),
       {"Error(quirebuild): external subentry limit reached: an index entry can be referenced by "
        "at most 8 different external subentries <idx:ext-subentry>."},
       2},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Build(c.body, {}, true);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    for (const std::string& message : c.messages) {
      EXPECT_NE(run.out.find(message), std::string::npos) << message << "\n" << run.out;
    }
    EXPECT_EQ(fs::exists(Path("dict.tavr")), c.exit_code == 1) << run.out;
    fs::remove(Path("dict.tavr"));
  }
}

}  // namespace
