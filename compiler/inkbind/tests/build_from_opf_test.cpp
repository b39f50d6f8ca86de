// The opf road through the real inkbind, on packages the tests write, each
// book read back by the independent checker (tavr_inspect.py).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "book_road_test_util.h"
#include "image_fixtures.h"

namespace {

namespace fs = std::filesystem;
using book_road::Book;

// An OPF 2 package: dc: elements directly in metadata.
std::string Opf2(const std::string& metadata, const std::string& manifest, const std::string& spine,
                 const std::string& rest = "") {
  // The parts are pasted in as they are, so callers escape their own text. The rest goes behind
  // the spine, which is where a guide belongs. The spine tag is written without attributes, and
  // tests that need a toc attribute replace the exact text "<spine>".
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<package version=\"2.0\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         metadata + "</metadata>\n<manifest>\n" + manifest + "</manifest>\n<spine>" + spine +
         "</spine>\n" + rest + "</package>\n";
}

// Ends with a newline, so items can be chained with '+'. Items that need more attributes than
// these three are written out by the tests.
std::string Item(const std::string& id, const std::string& href, const std::string& type) {
  return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + type + "\"/>\n";
}

// The page declares UTF-8, so bytes beyond ASCII in the body have to be valid UTF-8.
std::string Page(const std::string& body) {
  return "<html><head><meta charset=\"utf-8\"><title>p</title></head><body>" + body +
         "</body></html>";
}

// The language belongs to the smallest package that builds: without it the run stops with an
// error, as a row of PackageTable shows.
const char kTitle[] = "<dc:title>T</dc:title><dc:language>en</dc:language>";
// Tests add further items behind this one, so the id c1 is taken in each manifest that starts with
// it.
const std::string kOneChapter = Item("c1", "c1.html", "application/xhtml+xml");

// Adds the package side to the shared fixture. Build writes the files and runs inkbind, HasBook
// and ExpectPrinted judge the result, and Forget clears the folder between the rows of a table,
// because Build itself deletes nothing.
class OpfRoad : public book_road::BookRoad {
 protected:
  // Writes the files, runs inkbind on book.opf with the options and removes
  // the book it made.
  RunResult Build(const std::map<std::string, std::string>& files,
                  std::vector<std::string> options = {}) {
    for (const auto& [name, bytes] : files) {
      // A name such as "sub/c2.html" needs its folder first. For a name without a folder this is
      // the test folder itself, and creating a folder that exists is no error.
      fs::create_directories(fs::path(Path(name)).parent_path());
      Write(name, bytes);
    }
    // The package comes first on the command line and the options follow it.
    options.insert(options.begin(), "book.opf");
    // The book stays in the folder after the run, so callers can read it; a later build in the
    // same test meets it unless it is removed first.
    return Run(options);
  }
  bool HasBook() { return fs::exists(Path("book.tavr")); }
  // The texts printed in this order (each found after the start of the one
  // before), and the others not at all.
  static void ExpectPrinted(const std::string& out, const std::vector<std::string>& printed,
                            const std::vector<std::string>& not_printed = {}) {
    // The search goes on from the start of the last hit, not from its end. A row can therefore
    // name a message and then a file name in the same line, but two equal entries would be
    // satisfied by one occurrence.
    size_t at = 0;
    for (const std::string& line : printed) {
      const size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << out;
      // After a miss the position stays at the last hit, so the entries that follow are still
      // checked.
      if (found != std::string::npos) at = found;
    }
    for (const std::string& text : not_printed) {
      EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    }
  }
  // Removes the whole folder, the temporary folder included. That one has to be made again because
  // the next run needs it, and create_directories also makes the parents that are missing.
  void Forget() {
    fs::remove_all(dir_.path());
    fs::create_directories(tmp_);
  }
};

// One row of PackageTable: the files to write, the options, and what the run must return, print
// and leave on the disk.
struct PackageCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> options;
  int exit_code;
  std::vector<std::string> printed;      // lines (or line starts) in this order
  std::vector<std::string> not_printed;  // texts that must not appear
  // Whether book.tavr exists afterwards. The exit code does not settle this: with -onlydeps the
  // run returns 0 and makes no book.
  bool book;
};

TEST_F(OpfRoad, PackageTable) {
  // The rows share this chapter; the one that leaves it out tests a document missing from the
  // disk.
  const std::string chapter = Page("<p>one</p>");
  // Rows with exit code 1 and no other complaint get it from the cover, which no package here
  // names. An empty spine is accepted, a package without a spine element is not. For the language,
  // the text of the element counts, and the id serves when the element is empty: "de" is taken
  // from the id there. A code such as "eng" passes with a warning, while "xx" stops the run.
  const PackageCase cases[] = {
      {"no manifest",
       {{"book.opf", "<package><metadata><dc:title>T</dc:title></metadata><spine/></package>"}},
       {},
       2,
       {"Error(opfparser): No MANIFEST tag found in opf file\n"},
       {"TAVR File"},
       false},
      {"no spine",
       {{"book.opf", "<package><metadata><dc:title>T</dc:title></metadata><manifest/></package>"}},
       {},
       2,
       {"Error(opfparser): No SPINE tag found in opf file\n"},
       {},
       false},
      {"metadata without dc: elements",
       {{"book.opf",
         "<package><metadata><title>T</title></metadata><manifest/><spine/></package>"}},
       {},
       2,
       {"Error(opfparser): No DC-METADATA tag found in opf file\n"},
       {},
       false},
      {"a namespaced manifest is no manifest",
       {{"book.opf",
         "<package><metadata><dc:title>T</dc:title></metadata><opf:manifest/><spine/></package>"}},
       {},
       2,
       {"Error(opfparser): No MANIFEST tag found in opf file\n"},
       {},
       false},
      {"spine naming nothing",
       {{"book.opf", Opf2(kTitle, kOneChapter, "<itemref idref=\"c1\"/><itemref idref=\"gone\"/>")},
        {"c1.html", chapter}},
       {},
       2,
       {"Error(opfparser): the id in the spine does not match any item in the manifest: gone\n"},
       {},
       false},
      {"unknown content type",
       {{"book.opf",
         "<package><metadata><dc-metadata><dc:Title>T</dc:Title><dc:Language>en</dc:Language>"
         "</dc-metadata><x-metadata><output content-type=\"text/x-weird\"/></x-metadata>"
         "</metadata><manifest>" +
             kOneChapter + "</manifest><spine><itemref idref=\"c1\"/></spine></package>"},
        {"c1.html", chapter}},
       {},
       1,
       {"Warning(opfparser): the source media type is unknown, defaulting to "
        "text/x-oeb1-document\n",
        "Info(quirebuild): TAVR File generated with WARNINGS!\n"},
       {},
       true},
      {"en-us",
       {{"book.opf",
         Opf2("<dc:title>T</dc:title><dc:language>en-us</dc:language>", kOneChapter, "")},
        {"c1.html", chapter}},
       {},
       1,
       {"Warning(quirebuild): Cover not specified\n"},
       {"Unrecognized language"},
       true},
      {"eng known by its first two letters",
       {{"book.opf", Opf2("<dc:title>T</dc:title><dc:language>eng</dc:language>", kOneChapter, "")},
        {"c1.html", chapter}},
       {},
       1,
       {"Warning(quirebuild): Unrecognized language code in dc:Language metadata field.\n"},
       {},
       true},
      {"xx unknown",
       {{"book.opf", Opf2("<dc:title>T</dc:title><dc:language>xx</dc:language>", kOneChapter, "")},
        {"c1.html", chapter}},
       {},
       2,
       {"Error(quirebuild): Language not recognized in metadata. The dc:Language field is "
        "mandatory. Aborting.\n"},
       {"TAVR File"},
       false},
      {"no language",
       {{"book.opf", Opf2("<dc:title>T</dc:title>", kOneChapter, "")}, {"c1.html", chapter}},
       {},
       2,
       {"Error(quirebuild): Language not specified in metadata. The dc:Language field is "
        "mandatory. Aborting.\n"},
       {},
       false},
      {"language text with an XML id",
       {{"book.opf",
         Opf2("<dc:title>T</dc:title><dc:language id=\"lang1\">fr</dc:language>", kOneChapter, "")},
        {"c1.html", chapter}},
       {},
       1,
       {"Warning(quirebuild): Cover not specified\n"},
       {"Language not", "Unrecognized language"},
       true},
      {"language in the id of an empty element",
       {{"book.opf", Opf2("<dc:title>T</dc:title><dc:language id=\"de\"/>", kOneChapter, "")},
        {"c1.html", chapter}},
       {},
       1,
       {"Warning(quirebuild): Cover not specified\n"},
       {"Language not", "Unrecognized language"},
       true},
      {"-onlydeps builds the items only",
       {{"book.opf", Opf2(kTitle, kOneChapter, "")}, {"c1.html", chapter}},
       {"-onlydeps"},
       0,
       {"opt onlydeps: won't build actual book, only dependencies\n"},
       {"TAVR File", "Parsing files"},
       false},
      {"a document missing from the disk",
       {{"book.opf", Opf2(kTitle, kOneChapter, "")}},
       {},
       2,
       {"Error(core): Could not access file.", "c1.html"},
       {"TAVR File successfully"},
       false},
      {"a missing media file",
       {{"book.opf", Opf2(kTitle, kOneChapter + Item("s", "sound.mp3", "audio/mpeg"), "")},
        {"c1.html", chapter}},
       {},
       1,
       {"Warning(quirebuild): media file not found", "sound.mp3"},
       {},
       true},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing has to come before each row. The row with the missing document would otherwise find
    // the c1.html of an earlier row, and an old book.tavr would spoil the rows that expect no
    // book.
    Forget();
    const RunResult run = Build(c.files, c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    ExpectPrinted(run.out, c.printed, c.not_printed);
    EXPECT_EQ(HasBook(), c.book);
    if (c.book) {
      // Being there is not enough: the checker must also find nothing to object to in the book.
      EXPECT_TRUE(Read("book.tavr").violations.empty());
    }
  }
}

// OEB 1 keeps its Dublin Core in dc-metadata and the rest in x-metadata; the
// records come in their fixed order whatever the package's order.
TEST_F(OpfRoad, Oeb1MetadataInItsOrder) {
  // The package gives its fields in an order far from the expected one: the subjects come first
  // and the title after the creators. The odd cases are a creator field with two names,
  // identifiers of two schemes, two contributors and an empty dictionary label.
  const std::string opf =
      "<package><metadata><dc-metadata>"
      "<dc:Subject BASICCode=\"FIC000\">Fiction</dc:Subject><dc:Subject>Travel</dc:Subject>"
      "<dc:Creator>Ann One; Bob Two</dc:Creator><dc:Creator>Cy</dc:Creator>"
      "<dc:Title>The &amp; Title</dc:Title><dc:Language>en-gb</dc:Language>"
      "<dc:Identifier scheme=\"DOI\">10.1/x</dc:Identifier>"
      "<dc:Identifier scheme=\"ISBN\">978-0</dc:Identifier>"
      "<dc:Date>2020</dc:Date><dc:Publisher>Pub</dc:Publisher>"
      "<dc:Contributor>C1</dc:Contributor><dc:Contributor>C2</dc:Contributor>"
      "<dc:Description>About it</dc:Description>"
      "</dc-metadata><x-metadata><DatabaseName>db-name</DatabaseName>"
      "<SRP Currency=\"EUR\">9.90</SRP><Imprint>Imp</Imprint>"
      "<DictionaryVeryShortName></DictionaryVeryShortName>"
      "</x-metadata></metadata><manifest>" +
      kOneChapter + "</manifest><spine><itemref idref=\"c1\"/></spine></package>";
  // The run is verbose, and the lines about added metadata are what the order is read from.
  const RunResult run = Build({{"book.opf", opf}, {"c1.html", Page("<p>x</p>")}}, {"-verbose"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // The order the lines must have. The creator with ';' gives two lines, the attributes BASICCode
  // and Currency get lines of their own, and the empty label is still reported, as "". Labels are
  // padded to 16 columns.
  const std::vector<std::string> lines = {"dc:Title        \"The & Title\"",
                                          "dc:Date         \"2020\"",
                                          "ISBN            \"978-0\"",
                                          "dc:Creator      \"Ann One\"",
                                          "dc:Creator      \"Bob Two\"",
                                          "dc:Creator      \"Cy\"",
                                          "dc:Publisher    \"Pub\"",
                                          "Imprint         \"Imp\"",
                                          "BASICCode       \"FIC000\"",
                                          "dc:Subject      \"Fiction\"",
                                          "dc:Subject      \"Travel\"",
                                          "dc:Contributor  \"C1\"",
                                          "Short dic label \"\"",
                                          "dc:Description  \"About it\"",
                                          "Retail price    \"9.90\"",
                                          "Retail currency \"EUR\""};
  size_t at = 0;
  for (const std::string& line : lines) {
    // The newline is part of the search, so the whole value is compared to its end. As in
    // ExpectPrinted the search continues from the last hit, but here the first missing line ends
    // the test.
    const size_t found = run.out.find("Info(quirebuild): Added metadata " + line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.out;
    at = found;
  }
  // Only the first contributor is taken; the second one must not turn up in the output at all.
  EXPECT_EQ(run.out.find("C2"), std::string::npos);
  const Book book = Read("book.tavr");
  EXPECT_EQ(book.name, "The & Title");
  // The ISBN ends up in record 104 of the book.
  EXPECT_TRUE(book.HasExth("104 978-0"));
  // Three creators from two elements: Ann One and Bob Two from the first, Cy from the second.
  EXPECT_EQ(book.CountExth(100), 3);
}

// OPF 2: dc: names are found in metadata itself; x-metadata names are not.
TEST_F(OpfRoad, Opf2Metadata) {
  // Imprint stands directly in metadata here, next to the dc: elements, and not in an x-metadata
  // element as in the OEB 1 package above.
  const RunResult run =
      Build({{"book.opf", Opf2("<dc:title>Two</dc:title><dc:language>en</dc:language>"
                               "<dc:creator>Ann</dc:creator><Imprint>not read</Imprint>",
                               kOneChapter, "<itemref idref=\"c1\"/>")},
             {"c1.html", Page("<p>x</p>")}});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  const Book book = Read("book.tavr");
  EXPECT_EQ(book.name, "Two");
  EXPECT_TRUE(book.HasExth("100 Ann"));
  // Record 102 would show that the Imprint had been read after all.
  EXPECT_EQ(book.CountExth(102), 0);
}

TEST_F(OpfRoad, CodePageFromThePackageAndUnicode) {
  // The package itself is written in UTF-8; the encoding attribute of its output element names the
  // code page of the book, not that of the source.
  const std::string opf =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><package><metadata><dc-metadata>"
      "<dc:Title>Caf\xC3\xA9</dc:Title><dc:Language>fr</dc:Language></dc-metadata>"
      "<x-metadata><output encoding=\"Windows-1252\"/></x-metadata></metadata><manifest>" +
      kOneChapter + "</manifest><spine/></package>";
  // Without an option the package decides and gives 1252; -unicode overrules it and gives 65001.
  const struct {
    std::vector<std::string> options;
    int code_page;
  } cases[] = {{{}, 1252}, {{"-unicode"}, 65001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    const RunResult run =
        Build({{"book.opf", opf}, {"c1.html", Page("<p>d\xC3\xA9j\xC3\xA0</p>")}}, c.options);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    const Book book = Read("book.tavr");
    EXPECT_EQ(book.code_page, c.code_page);
    // The title reads the same for both code pages, since the checker gives the name in UTF-8.
    EXPECT_EQ(book.name, "Caf\xC3\xA9");
    // The text is compared in the bytes of the book: é and à are E9 and E0 in windows-1252, but C3
    // A9 and C3 A0 in UTF-8.
    EXPECT_NE(book.text.find(c.code_page == 1252 ? "d\xE9j\xE0" : "d\xC3\xA9j\xC3\xA0"),
              std::string::npos);
  }
}

// The guide's pictures compete for the cover (a JPEG beats a larger PNG, the
// larger of two JPEGs wins); the cover document, not linear, ends the book.
TEST_F(OpfRoad, GuideCoverAndANonLinearCoverDocumentMovedLast) {
  // The three pictures are named by the guide alone and not by the manifest. The cover document is
  // in the manifest, and it is also the first entry of the spine.
  const std::string guide =
      "<guide><reference type=\"other.ms-thumbimage\" title=\"t\" href=\"big.png\"/>"
      "<reference type=\"other.ms-coverimage\" title=\"c\" href=\"small.jpg\"/>"
      "<reference type=\"other.ms-coverimage-standard\" title=\"c\" href=\"large.jpg\"/>"
      "<reference type=\"cover\" title=\"Cover\" href=\"cover.html\"/>"
      "<reference type=\"toc\" title=\"Contents\" href=\"c1.html\"/></guide>";
  const RunResult run =
      Build({{"book.opf", Opf2(kTitle,
                               Item("cv", "cover.html", "application/xhtml+xml") + kOneChapter +
                                   Item("c2", "c2.html", "application/xhtml+xml"),
                               "<itemref idref=\"cv\" linear=\"no\"/><itemref idref=\"c1\"/>"
                               "<itemref idref=\"c2\"/>",
                               guide)},
             {"cover.html", Page("<p>COVERPAGE</p>")},
             {"c1.html", Page("<p>FIRST</p>")},
             {"c2.html", Page("<p>SECOND</p>")},
             {"big.png", std::string(60000, 'x')},
             {"small.jpg", MakeJpeg(600, 800, 0, 60)},
             {"large.jpg", MakeJpeg(700, 900, 40, 95)}});
  // No warning at all: 700 x 900 is large enough for a cover, and the pictures that were passed
  // over raise no complaint.
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const Book book = Read("book.tavr");
  // The cover is the first image of the book, so the front entry shows which picture was chosen.
  EXPECT_EQ(book.images.front(), "jpeg 700x900");
  const size_t first = book.text.find("FIRST"), second = book.text.find("SECOND"),
               cover = book.text.find("COVERPAGE");
  // The chapters keep the order of the spine, and only the cover document leaves its place for the
  // end.
  EXPECT_LT(first, second);
  EXPECT_LT(second, cover);
  // Of the guide, the toc reference stays in the book, with its title written before its type.
  EXPECT_NE(book.text.find("<reference title=\"Contents\" type=\"toc\""), std::string::npos)
      << book.text;
  // One search covers both kinds of cover reference, since "ms-coverimage" is also the start of
  // "ms-coverimage-standard".
  EXPECT_EQ(book.text.find("ms-coverimage"), std::string::npos);
}

// A spine of pictures only: the book starts with the head and a plain body.
TEST_F(OpfRoad, ImageOnlySpine) {
  // The spine names the pictures directly, without a page around them.
  const RunResult run =
      Build({{"book.opf",
              Opf2(kTitle, Item("p1", "p1.jpg", "image/jpeg") + Item("p2", "p2.jpg", "image/jpeg"),
                   "<itemref idref=\"p1\"/><itemref idref=\"p2\"/>")},
             {"p1.jpg", MakeJpeg(100, 80, 0, 70)},
             {"p2.jpg", MakeJpeg(90, 70, 0, 70)}});
  EXPECT_EQ(run.exit_code, 1) << run.out;  // no cover
  const Book book = Read("book.tavr");
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // text starts with the given string. The guide is there but empty.
  EXPECT_EQ(book.text.rfind("<html><head><guide></guide></head><body>", 0), 0u) << book.text;
  // The pictures keep the order of the spine, and no thumbnail joins them because neither one is a
  // cover.
  EXPECT_EQ(book.images, (std::vector<std::string>{"jpeg 100x80", "jpeg 90x70"}));
  EXPECT_NE(book.text.find("<img recindex=\"00002\">"), std::string::npos) << book.text;
}

// A Palm database in the spine is not converted but its records join the
// book's.
TEST_F(OpfRoad, APalmDatabaseIsAppended) {
  // A one-record database made by inkbind itself, from a page.
  Write("extra.html", Page("<p>EXTRA</p>"));
  // Exit code 1 stands for the absent cover. The test stops on any other result, as the rename
  // below throws when there is no file to rename.
  ASSERT_EQ(Run({"extra.html", "-c0"}).exit_code, 1);
  fs::rename(Path("extra.tavr"), Path("extra.pdb"));
  const RunResult run = Build(
      {{"book.opf", Opf2(kTitle, kOneChapter + Item("db", "extra.pdb", "application/vnd.palm"),
                         "<itemref idref=\"c1\"/><itemref idref=\"db\"/>")},
       {"c1.html", Page("<p>MAIN</p>")}},
      {"-verbose"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // The verbose output reports the merge, and this line is the sign that the database was taken
  // in.
  EXPECT_NE(run.out.find("Info(quirebuild): Merging file"), std::string::npos) << run.out;
  const Book book = Read("book.tavr");
  EXPECT_NE(book.text.find("MAIN"), std::string::npos);
  // Merged records do not become text: the words of the other book must stay out of this one's
  // text.
  EXPECT_EQ(book.text.find("EXTRA"), std::string::npos);
}

// The item build as inkbind runs it: a plug-in id that is unknown stops the
// run; a cmd: item whose files are unknown is a plain package file and the
// build goes on; an audio item is built once and then left alone.
TEST_F(OpfRoad, ItemBuildThroughInkbind) {
  const std::string chapter = Page("<p>x</p>");
  // The items of each row are added behind c1, which is why a second item named c1 collides. The
  // files of the first three rows are never written, as those runs must already fail on the ids.
  // In the last row an Error line is printed and the book is built all the same.
  const struct {
    const char* name;
    std::string items;
    int exit_code;
    std::string printed;
  } cases[] = {
      {"an unknown plug-in id",
       "<item id=\"a\" href=\"a.html\" plugin-id=\"foo\" media-type=\"text/html\"/>\n", 2,
       "Error(xmlmake): Failed memory allocation\n"},
      {"two items with one id", "<item id=\"c1\" href=\"b.html\" media-type=\"text/html\"/>\n", 2,
       "Error(xmlmake): Item or process id already used: c1\n"},
      {"a process id naming nothing",
       "<item id=\"s\" href=\"s.wav\" plugin-id=\"audio-convert\" process-id=\"nowhere\" "
       "media-type=\"audio/x-wav\"/>\n",
       2, "Error(xmlmake): Bad process id (not a process or not a valid id): nowhere\n"},
      {"a cmd: item is a plain package file and the build goes on",
       "<item id=\"m\" href=\"m.html\" plugin-id=\"cmd:make\" media-type=\"text/html\"/>\n", 1,
       "Error(xmlmake): could not find dependencies for item m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    // The file m.html is written for each row, but only the last row names it in its manifest.
    const RunResult run = Build({{"book.opf", Opf2(kTitle, kOneChapter + c.items, "")},
                                 {"c1.html", chapter},
                                 {"m.html", Page("<p>MADE</p>")}});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
    EXPECT_EQ(HasBook(), c.exit_code != 2);
    if (c.exit_code != 2) {
      // The spine is empty, so MADE in the text shows that a page listed in the manifest alone
      // still joins the book.
      EXPECT_NE(Read("book.tavr").text.find("MADE"), std::string::npos);
    }
  }
  // The files and the book of the table must not take part in the audio runs below.
  Forget();
  // The sounds are stubs of four bytes, and the converted s.ogg already lies beside its source.
  const std::map<std::string, std::string> audio = {
      {"book.opf", Opf2(kTitle,
                        kOneChapter + "<item id=\"s\" href=\"s.wav\" plugin-id=\"audio-"
                                      "convert\" media-type=\"audio/x-wav\"/>\n",
                        "")},
      {"c1.html", chapter},
      {"s.wav", "RIFF"},
      {"s.ogg", "OggS"}};
  // Written directly and run with Run instead of Build, because Build would write the files again
  // and so undo the file times set below.
  for (const auto& [name, bytes] : audio) Write(name, bytes);
  // The converted sound is newer than its source.
  const auto now = fs::file_time_type::clock::now();
  // Both times lie in the past and a full hour apart, so neither a coarse file clock nor the
  // running time of the test can swap their order.
  fs::last_write_time(Path("s.wav"), now - std::chrono::hours(2));
  fs::last_write_time(Path("s.ogg"), now - std::chrono::hours(1));
  const RunResult first = Run({"book.opf", "-verbose"});
  EXPECT_NE(first.out.find("Info(xmlmake): Built item s plugin: audio-convert\n"),
            std::string::npos)
      << first.out;
  // The second run starts with nothing changed in between, so the item must count as built.
  const RunResult second = Run({"book.opf", "-verbose"});
  EXPECT_EQ(second.out.find("Built item"), std::string::npos) << second.out;
  // Leaving the item alone must not change the outcome of the run.
  EXPECT_EQ(first.exit_code, second.exit_code);
}

}  // namespace

namespace {

// The NCX file the spine names becomes the table of contents; a reference
// that names no place fails the book (234, then 233), and so does a point
// outside its chapter (235); a file without navList builds.
TEST_F(OpfRoad, TableOfContents) {
  // The documents and the NCX file lie in different folders, so a path resolved against the wrong
  // folder would miss its file.
  const std::string manifest = kOneChapter + Item("c2", "sub/c2.html", "application/xhtml+xml") +
                               Item("ncx", "nav/toc.ncx", "application/x-dtbncx+xml");
  auto ncx = [](const std::string& points) {
    return "<?xml version=\"1.0\"?><ncx><navMap>" + points + "</navMap></ncx>";
  };
  // The inner points go behind the content element, which makes them children of this point.
  auto point = [](const std::string& label, const std::string& src, const std::string& inner) {
    return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src +
           "\"/>" + inner + "</navPoint>";
  };
  // Opens all the levels first and closes them afterwards, so the nesting is complete and well
  // formed whatever the depth.
  auto deep = [](int levels) {
    std::string nested;
    for (int i = 0; i < levels; ++i)
      nested += "<navPoint><navLabel><text>x</text></navLabel><content src=\"../c1.html\"/>";
    for (int i = 0; i < levels; ++i) nested += "</navPoint>";
    return nested;
  };
  // The point "Early" fails because its parent starts at c2.html, while c1.html comes before that
  // in the spine. The 1100 levels of the last row are more than the 1000 named in the warning;
  // that row still gives a book, whereas the two bad references stop the build.
  const struct {
    const char* name;
    std::string ncx;
    int exit_code;
    std::vector<std::string> printed;
  } cases[] = {
      {"points resolved against the NCX file's folder",
       ncx(point("One", "../c1.html", point("Here", "../c1.html#here", "")) +
           point("Two", "../sub/c2.html", "")),
       1,
       {"Info(quirebuild): TAVR File generated with WARNINGS!\n"}},
      {"an anchor that names nothing",
       ncx(point("One", "../c1.html#gone", "")),
       2,
       {"Error(quirebuild): Hyperlink not resolved in toc:" + Path("c1.html") + "#gone\n",
        "Error(quirebuild): The table of content could not be built.\n"}},
      {"a point outside its chapter",
       ncx(point("One", "../sub/c2.html", point("Early", "../c1.html", ""))),
       2,
       {"Error(quirebuild): TOC section scope is not included in the parent chapter:Early\n",
        "Error(quirebuild): The table of content could not be built.\n"}},
      // Regression: past the parser's depth limit the inner points lose
      // their parts and the table was dropped without a word.
      {"points nested deeper than the parser reads", ncx(deep(1100)), 1,
       {"Warning(quirebuild): The table of content is nested deeper than 1000 levels and was cut "
        "there, or not built :   " + Path("nav/toc.ncx") + "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round writes all its files again, so only the old book has to go. Removing a file that
    // is not there is no error, which matters in the first round.
    fs::remove(Path("book.tavr"));
    std::string opf = Opf2(kTitle, manifest, "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>");
    // The 7 is the length of "<spine>". If Opf2 wrote the tag in another way, find would give npos
    // and replace would throw.
    opf.replace(opf.find("<spine>"), 7, "<spine toc=\"ncx\">");
    const RunResult run = Build({{"book.opf", opf},
                                 {"c1.html", Page("<p>one</p><p id=\"here\">here</p>")},
                                 {"sub/c2.html", Page("<p>two</p>")},
                                 {"nav/toc.ncx", c.ncx}},
                                {"-unicode"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    ExpectPrinted(run.out, c.printed);
    EXPECT_EQ(HasBook(), c.exit_code != 2);
    if (c.exit_code != 2) {
      // A table of contents that was cut, like a complete one, must leave a book the checker
      // accepts.
      EXPECT_TRUE(Read("book.tavr").violations.empty());
    }
  }
}

// Writers spell anchors with blanks or letters beyond ASCII as %XX escapes
// (UTF-8) in the links that name them: each link lands on its anchor, in a
// page and in the table of contents; '+' and a lone '%' stand for
// themselves, and an escape that names nothing still leaves its link open.
TEST_F(OpfRoad, EscapedAnchorsInLinks) {
  // Each label appears once and serves to find its link in the book later. The table pairs an
  // escaped and a plain spelling of one anchor, so "c++" and "c%2B%2B" must give the same
  // position.
  const struct {
    const char* link;
    const char* href;
    const char* target;  // the paragraph that carries the anchor; "" = none
  } cases[] = {
      {"blank", "c2.html#sec%201", "<p>Sec</p>"},
      {"letter", "c2.html#caf%C3%A9", "<p>Cafe</p>"},
      {"plain", "c2.html#c++", "<p>Plus</p>"},
      {"escaped plus", "c2.html#c%2B%2B", "<p>Plus</p>"},
      {"lone percent", "c2.html#100%", "<p>All</p>"},
      {"escaped percent", "c2.html#100%25", "<p>All</p>"},
      {"same page", "#top%20of%20one", "<p>One</p>"},
      {"no such anchor", "c2.html#sec%202", ""},
  };
  // The links all go into c1.html. Most lead to c2.html, and the one that starts with '#' stays on
  // the page.
  std::string links;
  for (const auto& c : cases) {
    links += std::string("<a href=\"") + c.href + "\">" + c.link + "</a> ";
  }
  const std::string manifest = kOneChapter + Item("c2", "c2.html", "application/xhtml+xml") +
                               Item("ncx", "toc.ncx", "application/x-dtbncx+xml");
  std::string opf = Opf2(kTitle, manifest, "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>");
  opf.replace(opf.find("<spine>"), 7, "<spine toc=\"ncx\">");
  const RunResult run = Build(
      {{"book.opf", opf},
       {"c1.html", Page("<p id=\"top of one\">One</p><p>" + links + "</p>")},
       {"c2.html", Page("<p>two</p><p id=\"sec 1\">Sec</p><p id=\"caf\xC3\xA9\">Cafe</p>"
                        "<p id=\"c++\">Plus</p><p id=\"100%\">All</p>")},
       {"toc.ncx",
        "<?xml version=\"1.0\"?><ncx><navMap><navPoint><navLabel><text>One</text></navLabel>"
        "<content src=\"c1.html\"/><navPoint><navLabel><text>In one</text></navLabel>"
        "<content src=\"c1.html#top%20of%20one\"/></navPoint></navPoint>"
        "<navPoint><navLabel><text>Two</text></navLabel><content src=\"c2.html\"/>"
        "<navPoint><navLabel><text>Cafe</text></navLabel>"
        "<content src=\"c2.html#caf%C3%A9\"/></navPoint></navPoint></navMap></ncx>"}},
      {"-unicode"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // Only one warning is due, for "sec 2", and it prints the anchor with its escape decoded. The
  // texts that must not appear stand for the other anchors and for a failure in the table of
  // contents.
  ExpectPrinted(run.out,
                {"Warning(quirebuild): Hyperlink not resolved:  " + Path("c2.html") + "#sec 2\n",
                 "Info(quirebuild): TAVR File generated with WARNINGS!\n"},
                {"#sec%20", "#caf", "#c", "#100", "#top", "in toc"});
  const Book book = Read("book.tavr");
  EXPECT_TRUE(book.violations.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // A link reads "<a filepos=0000000123 >blank</a>", so the match begins at the blank after the
    // digits and the ten characters before it are the position.
    const size_t link = book.text.find(std::string(" >") + c.link + "</a>");
    // Without a match the subtraction below would start from npos, and substr would throw.
    ASSERT_NE(link, std::string::npos) << book.text;
    const std::string digits = book.text.substr(link - 10, 10);
    // An empty target marks the link that must stay open, and it has no paragraph to look for.
    if (*c.target == '\0') {
      EXPECT_EQ(digits, "XXXXXXXXXX");
      continue;
    }
    // The ids are gone from the text of the book, so the paragraph is searched without one; each
    // target paragraph has words of its own.
    const size_t target = book.text.find(c.target);
    ASSERT_NE(target, std::string::npos) << book.text;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%010zu", target);
    EXPECT_EQ(digits, expected) << book.text;
  }
}

}  // namespace

namespace {

// The medical tables of a package: both items build them (infos 4, 6 and 71
// with the file names); a definitions item alone builds nothing and no
// error; a definitions file that does not parse fails the book (211).
TEST_F(OpfRoad, MedicalTables) {
  // The class name K1 ties the two files together: the interaction names it for both of its
  // classes.
  const std::string definitions =
      "<db><id_Specialite><Name>Zed</Name><ClassName>K1</ClassName></id_Specialite></db>";
  const std::string interactions =
      "<db><interaction><class1>K1</class1><class2>K1</class2><desc>Avoid</desc></interaction>"
      "</db>";
  // Unlike Item this adds a type attribute, and that is what marks the two files as medical
  // tables; their media type is plain text/xml.
  auto item = [](const std::string& id, const std::string& href, const std::string& type) {
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"text/xml\" type=\"" + type +
           "\"/>\n";
  };
  const std::string both = item("d", "med/defs.xml", "tvx-special-medicinteract-definitions") +
                           item("i", "med/inter.xml", "tvx-special-medicinteract-interactions");
  // The second row forbids any text with "medic_interact", which rules out the report of success
  // as well as the one of failure. Exit code 1 again comes from the cover that is not given.
  const struct {
    const char* name;
    std::string items;
    std::string definitions;
    int exit_code;
    std::vector<std::string> printed;
    std::vector<std::string> not_printed;
  } cases[] = {
      {"both files",
       both,
       definitions,
       1,
       {"Info(quirebuild): Parsing file     URL: defs.xml\n",
        "Info(quirebuild): Merging file     URL: defs.xml\n",
        "Info(quirebuild): Parsing file     URL: inter.xml\n",
        "Info(quirebuild): Merging file     URL: inter.xml\n",
        "Info(quirebuild/medic_interact): Medical interactions database built successfully.\n"},
       {}},
      {"definitions alone",
       item("d", "med/defs.xml", "tvx-special-medicinteract-definitions"),
       definitions,
       1,
       {},
       {"medic_interact"}},
      {"definitions that are no file",
       both,
       "",
       2,
       {"Error(quirebuild/medic_interact): Failed to build the medical interactions database. "
        "Aborting.\n"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the defs.xml of the row before would still lie in the folder, and the last row
    // would find its definitions.
    Forget();
    std::map<std::string, std::string> files = {
        {"book.opf", Opf2(kTitle, kOneChapter + c.items, "")},
        {"c1.html", Page("<p>x</p>")},
        {"med/inter.xml", interactions}};
    // An empty string means that the file is not written at all, not that an empty file is
    // written.
    if (!c.definitions.empty()) files["med/defs.xml"] = c.definitions;
    const RunResult run = Build(files, {"-verbose"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    ExpectPrinted(run.out, c.printed, c.not_printed);
    EXPECT_EQ(HasBook(), c.exit_code != 2);
  }
}

}  // namespace

namespace {

// An audio book without a start reference starts by playing the spine's
// audio items: a guide reference whose onclick names each by its registered
// name and title (escaped for HTML, then for a script string); the item
// without title is named by its file.
TEST_F(OpfRoad, AudioBookStart) {
  // The content type of the output element is audio, and the spine mixes a page with two sounds.
  // The first title holds an apostrophe and an ampersand, one character for each of the two
  // escapes.
  const std::string opf =
      "<package><metadata><dc-metadata><dc:Title>A</dc:Title><dc:Language>en</dc:Language>"
      "</dc-metadata><x-metadata><output content-type=\"audio/mpeg\"/></x-metadata></metadata>"
      "<manifest>" +
      kOneChapter +
      "<item id=\"t1\" href=\"sound/t1.mp3\" media-type=\"audio/mpeg\" title=\"It's &amp; one\"/>"
      "<item id=\"t2\" href=\"sound/track02.mp3\" media-type=\"audio/mpeg\"/></manifest>"
      "<spine><itemref idref=\"c1\"/><itemref idref=\"t1\"/><itemref idref=\"t2\"/></spine>"
      "</package>";
  const RunResult run = Build({{"book.opf", opf},
                               {"c1.html", Page("<p>x</p>")},
                               {"sound/t1.mp3", "ID3 one"},
                               {"sound/track02.mp3", "ID3 two"}},
                              {"-c0"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // Entries have the form "$eo=file|title" and are joined by ';'. The title It's & one becomes
  // It\'s &amp; one, and track02.mp3 without a title gives track02. The page c1 is in the spine
  // but not in the list. The search spans the whole guide element, so no other reference may be in
  // it.
  EXPECT_NE(Read("book.tavr")
                .text.find("<guide><reference title=\" \" type=\"start\" onclick=\"audio.show("
                           "'$eo=sound/t1.mp3|It\\'s &amp; one;$eo=sound/track02.mp3|track02')\"/>"
                           "</guide>"),
            std::string::npos);
}

}  // namespace

namespace {

// The item build's order errors as inkbind reports them, with an outside
// plug-in (the test library under "Test.NotImpl", which leaves its items
// to the standard declaration) found in the user's plug-in folder.
TEST_F(OpfRoad, ItemBuildOrderThroughInkbind) {
  fs::create_directories(Path("data/inkbind/plugins"));
  // The file name without ".so" is the name the items use behind "com:" in their plug-in id.
  fs::copy_file(INKBIND_TEST_PLUGIN, Path("data/inkbind/plugins/Test.NotImpl.so"));
  // Kept in a named string so that the pointer handed on in the next line stays valid to the end
  // of the test.
  const std::string data = Path("data");
  // Has to be set before the first run, and it stays in scope for the whole table, so each row
  // finds the plug-in.
  ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
  // Starts with a blank, so it can be put directly behind the closing quote of the href.
  const std::string plugin = " plugin-id=\"com:Test.NotImpl\" media-type=\"text/plain\"";
  // The rows share one outcome, exit code 2 and no book, so they hold just the items and the
  // message. In the last row a needs b.out, which b makes, and b needs a.out, which a makes;
  // neither can come first, and the message names b.out.
  const struct {
    const char* name;
    std::string items;
    std::string printed;
  } cases[] = {
      {"the same product file twice",
       "<item id=\"a\" href=\"a.txt\"" + plugin + "><product href=\"x.out\"/></item>\n" +
           "<item id=\"b\" href=\"b.txt\"" + plugin + "><product href=\"x.out\"/></item>\n",
       "Error(xmlmake): Same product(=output) for several items, file is " + Path("x.out") + "\n"},
      {"a dependency on an unknown id",
       "<item id=\"a\" href=\"a.txt\"" + plugin +
           "><input idref=\"nobody\"/><product href=\"a.out\"/></item>\n",
       "Error(xmlmake): Bad dependency on nobody\n"},
      {"two items reading each other's product",
       "<item id=\"a\" href=\"a.txt\"" + plugin +
           "><input href=\"b.out\"/><product href=\"a.out\"/></item>\n"
           "<item id=\"b\" href=\"b.txt\"" +
           plugin + "><input href=\"a.out\"/><product href=\"b.out\"/></item>\n",
       "Error(xmlmake): Could not find build order, following product may cycle: " + Path("b.out") +
           "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the book is removed here. Forget would clear the whole folder and take the plug-in in
    // data/ with it, and the rows after the first would then fail for another reason.
    fs::remove(Path("book.tavr"));
    const RunResult run = Build(
        {{"book.opf", Opf2(kTitle, kOneChapter + c.items, "")}, {"c1.html", Page("<p>x</p>")}});
    EXPECT_EQ(run.exit_code, 2) << run.out;
    ExpectPrinted(run.out, {c.printed});
    // An error in the order of the items ends the run before a book is written.
    EXPECT_FALSE(HasBook());
  }
}

}  // namespace
