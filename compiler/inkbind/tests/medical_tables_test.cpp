// The drug-interaction tables: definitions and interactions documents merged
// into the tables an index set prepared, read back as the links they left.
#include "medical_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "html_test_util.h"
#include "index_set.h"
#include "string_test_util.h"
#include "xml_test_util.h"

namespace {

// The result points into the string's own buffer. A literal passed here becomes a temporary string
// that lives to the end of the full expression, so the pointer may be used inside the same call
// but not stored. The length travels separately, as the 5 beside "drugs".
const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Copies the key by its length rather than up to a zero byte. A null key reads as the empty text,
// so a missing key shows up as an empty name in the expected string.
std::string Key(const IndexTable& table, uint32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = table.GetKey(entry, &length);
  return std::string(reinterpret_cast<const char*>(key), key == nullptr ? 0 : length);
}

// "drug>class" for every class link in the order added, then
// "class1>class2[description]" for every interaction.
std::string Links(const IndexSet& set) {
  // Three tables take part: drug names, classes, and the working table whose keys are the
  // descriptions. A link stores entry numbers only, so the table that resolves a number has to
  // match the side of the link it came from.
  const IndexTable& drugs = *set.drugDefinitions;
  const IndexTable& classes = *set.drugInteractions;
  const IndexTable& working = *set.medicalWorkingTable;
  std::string out;
  // The mask keeps the low byte of the tag, 296 - 256 = 40. The entry of such a link is a drug and
  // its target is a class.
  for (uint32_t i = 0; i < drugs.LinkCount(296 & 0xFF); ++i) {
    const IndexLink link = drugs.LinkAt(296 & 0xFF, i);
    out += (out.empty() ? "" : " ") + Key(drugs, link.entry) + ">" + Key(classes, link.target);
  }
  // An interaction is stored as two links, one under 279 & 0xFF = 23 for the other class and one
  // under 293 & 0xFF = 37 for the description. They are paired by index alone, so the counts have
  // to agree before the loop reads both.
  EXPECT_EQ(classes.LinkCount(279 & 0xFF), classes.LinkCount(293 & 0xFF));
  for (uint32_t i = 0; i < classes.LinkCount(279 & 0xFF); ++i) {
    const IndexLink other = classes.LinkAt(279 & 0xFF, i);
    const IndexLink desc = classes.LinkAt(293 & 0xFF, i);
    // Both halves of a pair must start at the same class1 entry; otherwise a description would be
    // shown with the wrong interaction.
    EXPECT_EQ(other.entry, desc.entry);
    out += (out.empty() ? "" : " ") + Key(classes, other.entry) + ">" + Key(classes, other.target) +
           "[" + Key(working, desc.target) + "]";
  }
  return out;
}

// The search resumes one character after a match, not behind its end, so overlapping matches count
// too: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One row of the table test: two input documents, whether the tables exist beforehand, and what
// must be left in the tables and on the console.
struct Case {
  const char* what;
  const char* definitions;
  const char* interactions;
  bool merged;  // both tables merged into tables that exist already
  const char* links;
  int drugs;  // entries of the definitions table
  int new_drug_warnings;
  int new_class_warnings;
};

TEST(MedicalTables, DefinitionsAndInteractions) {
  // In the br row the description is "two", the text behind the element, and the second desc is
  // ignored. In the warning 127 row, three of the four interactions lack a class1 or a class2 and
  // leave no link, so only K7 is reported. In the last row Known and C exist already; Fresh and D
  // warn once each, although Fresh has two classes.
  const Case kCases[] = {
      {"one drug, three classes in document order",
       "<db><id_Specialite><Name>Zed</Name><ClassName>K2</ClassName><x/>"
       "<ClassName>K1</ClassName><ClassName>K3</ClassName></id_Specialite></db>",
       "<db/>", false, "Zed>K2 Zed>K1 Zed>K3", 1, 0, 0},
      {"the same name twice is one drug",
       "<db><id_Specialite><Name>Zed</Name><ClassName>K1</ClassName></id_Specialite>"
       "<id_Specialite><Name>Zed</Name><ClassName>K2</ClassName></id_Specialite></db>",
       "<db/>", false, "Zed>K1 Zed>K2", 1, 0, 0},
      {"names and classes without a text first child, a Name elsewhere",
       "<db><Name>Out</Name><id_Specialite><Name><b>Bold</b></Name><ClassName>K1</ClassName>"
       "</id_Specialite><id_Specialite><Name>Ok</Name><ClassName></ClassName>"
       "<CLASSNAME>K2</CLASSNAME></id_Specialite></db>",
       "<db/>", false, "Ok>K2", 1, 0, 0},
      {"texts are kept as they stand",
       "<id_Specialite><Name> A &amp; B </Name><ClassName>K\t</ClassName></id_Specialite>", "<db/>",
       false, " A &amp; B >K\t", 1, 0, 0},
      {"an interaction with its description",
       "<id_Specialite><Name>Zed</Name><ClassName>K1</ClassName><ClassName>K2</ClassName>"
       "</id_Specialite>",
       "<db><interaction><class1>K1</class1><class2>K2</class2><desc>Avoid</desc></interaction>"
       "<interaction><class2>K1</class2><class1>K2</class1><desc>Avoid</desc></interaction></db>",
       false, "Zed>K1 Zed>K2 K1>K2[Avoid] K2>K1[Avoid]", 1, 0, 0},
      {"without desc the empty text; only the first class1, class2 and desc count",
       "<id_Specialite><Name>Zed</Name><ClassName>K1</ClassName><ClassName>K2</ClassName>"
       "</id_Specialite>",
       "<interaction><class1>K1</class1><class1>K9</class1><class2>K2</class2></interaction>"
       "<interaction><class1>K2</class1><class2>K1</class2><desc>one<br/>two</desc>"
       "<desc>three</desc></interaction>",
       false, "Zed>K1 Zed>K2 K1>K2[] K2>K1[two]", 1, 0, 0},
      {"a class only the interactions know: warning 127, still added",
       "<id_Specialite><Name>Zed</Name><ClassName>K1</ClassName></id_Specialite>",
       "<interaction><class1>K1</class1><class2>K7</class2><desc>d</desc></interaction>"
       "<interaction><class1>K1</class1><desc>lost</desc></interaction>"
       "<interaction><class2>K1</class2></interaction><interaction/>",
       false, "Zed>K1 K1>K7[d]", 1, 0, 1},
      {"merged tables: warnings 126 and 127 for what is new",
       "<id_Specialite><Name>Known</Name><ClassName>C</ClassName></id_Specialite>"
       "<id_Specialite><Name>Fresh</Name><ClassName>C</ClassName><ClassName>D</ClassName>"
       "</id_Specialite>",
       "<db/>", true, "Known>C Fresh>C Fresh>D", 2, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Capture and index set are made anew for each row, so neither warnings nor keys carry over to
    // the next one.
    ConsoleCapture console;
    auto set = IndexSet::Create(kCodePageWindows1252, 0x409);
    ASSERT_TRUE(set);
    int32_t merged_into = kMedicalOwnTable;
    if (c.merged) {
      // Tables that hold "Known" and "C" already.
      const int32_t drugs = set->GetTable(Bytes("drugs"), 5);
      int32_t tag = 0;
      // The class table is created beneath the drug table, whose number it takes, so the drug
      // table has to come first.
      const int32_t classes = set->GetKeyTable(Bytes("classes"), 7, drugs, &tag);
      int32_t entry = -1;
      set->Table(drugs)->AddKeyIfNew(Bytes("Known"), 5, false, &entry);
      set->KeyTable(classes)->AddKeyIfNew(Bytes("C"), 1, false, &entry);
      merged_into = kMedicalNamedTable;
    }
    // False is the success result here, as with the merge calls below. The row stops on true,
    // because the table pointers read afterwards are set up by this call.
    ASSERT_FALSE(set->PrepareMedicalTables(Utf8String("drugs"), merged_into, Utf8String("classes"),
                                           c.merged ? kMedicalKeyTable : kMedicalOwnTable,
                                           kCodePageWindows1252));
    ASSERT_EQ(set->definitionsMerged, c.merged ? 1 : 0);
    // Drops whatever the preparation printed, so that the warning counts below cover the two
    // merges alone.
    console.Take();

    Reportable report;
    XmlParser definitions, interactions;
    ParseText(definitions, c.definitions, kXmlModeFull);
    ParseText(interactions, c.interactions, kXmlModeFull);
    // Definitions go in before interactions. K1 and K2 of the description row are then known
    // classes; in the reverse order they would be new to the interactions and raise warnings the
    // row does not expect.
    EXPECT_FALSE(MergeDrugDefinitions(&report, definitions, set->drugDefinitions,
                                      set->drugInteractions, set->definitionsMerged != 0,
                                      set->interactionsMerged != 0));
    EXPECT_FALSE(MergeDrugInteractions(&report, interactions, set->drugInteractions,
                                       set->medicalWorkingTable.get()));
    EXPECT_EQ(Links(*set), c.links);
    EXPECT_EQ(static_cast<int>(set->drugDefinitions->KeyCount()), c.drugs);
    // Taking the output empties the capture, so it is kept in a variable for both counts and for
    // the failure message.
    const std::string out = console.Take();
    EXPECT_EQ(Count(out,
                    "Warning(quirebuild/medic_interact): Added a drug definition that did "
                    "not exist previously (this should not happen)."),
              c.new_drug_warnings)
        << out;
    EXPECT_EQ(Count(out,
                    "Warning(quirebuild/medic_interact): Added a class definition that did "
                    "not exist previously (this should not happen)."),
              c.new_class_warnings)
        << out;
  }
}

// The description is a text key of the working table, written whole: no cut
// at the 255 bytes of an index key.
TEST(MedicalTables, LongDescriptionsStayWhole) {
  ConsoleCapture console;
  auto set = IndexSet::Create(kCodePageWindows1252, 0x409);
  ASSERT_TRUE(set);
  ASSERT_FALSE(set->PrepareMedicalTables(Utf8String("d"), kMedicalOwnTable, Utf8String("i"),
                                         kMedicalOwnTable, kCodePageWindows1252));
  // 3000 bytes is far beyond 255, so a cut at the key limit would change the text compared below.
  const std::string desc(3000, 'x');
  XmlParser interactions;
  ParseText(
      interactions,
      "<interaction><class1>A</class1><class2>B</class2><desc>" + desc + "</desc></interaction>",
      kXmlModeFull);
  Reportable report;
  // No definitions are merged first, so A and B are new classes here. The drug table has no links,
  // and the expected text therefore begins with the interaction itself.
  EXPECT_FALSE(MergeDrugInteractions(&report, interactions, set->drugInteractions,
                                     set->medicalWorkingTable.get()));
  EXPECT_EQ(Links(*set), "A>B[" + desc + "]");
  EXPECT_EQ(set->medicalWorkingTable->EntryCount(), 1u);
}

}  // namespace
