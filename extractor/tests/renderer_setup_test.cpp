/*
 * Checks what SetUpRenderer leaves in Poppler's globalParams: quiet errors, built-in glyph names,
 * and names added from a data folder. The object is global, so when both tests share a process,
 * the second also shows that a new setup drops the names loaded earlier.
 */
#include "renderer_setup.h"

#include <GlobalParams.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_dir.h"

namespace {

// Glyph names the built-in tables do not know, mapped by a data folder.
TEST(RendererSetup, DataFolderSuppliesNameToUnicode) {
  TestDir dir;
  // The subfolder and the malformed line must not keep the valid entries around them from loading.
  std::filesystem::create_directories(dir.path() + "/nameToUnicode/ignored_folder");
  std::ofstream(dir.path() + "/nameToUnicode/extra") << "E001 folivaneone\n"
                                                     << "not a line of the table\n"
                                                     << "E002\tfolivanetwo\n";
  SetUpRenderer(wxString::FromUTF8(dir.path()));
  ASSERT_TRUE(globalParams);
  EXPECT_TRUE(globalParams->getErrQuiet());
  EXPECT_EQ(0xE001u, globalParams->mapNameToUnicodeText("folivaneone"));
  EXPECT_EQ(0xE002u, globalParams->mapNameToUnicodeText("folivanetwo"));
  EXPECT_EQ(0x41u, globalParams->mapNameToUnicodeText("A")) << "built-in names stay";
}

TEST(RendererSetup, FolderWithoutEncodingDataChangesNothing) {
  for (const char* which : {"empty", "missing", "default"}) {
    TestDir dir;
    // Stays an empty string in the "default" case; "empty" names an existing folder without
    // nameToUnicode.
    wxString data_dir;
    if (std::string(which) == "empty") data_dir = wxString::FromUTF8(dir.path());
    if (std::string(which) == "missing") data_dir = wxString::FromUTF8(dir.path() + "/none");
    SetUpRenderer(data_dir);
    ASSERT_TRUE(globalParams) << which;
    EXPECT_TRUE(globalParams->getErrQuiet()) << which;
    EXPECT_EQ(0x41u, globalParams->mapNameToUnicodeText("A")) << which;
    EXPECT_EQ(0u, globalParams->mapNameToUnicodeText("folivaneone")) << which;
  }
}

}  // namespace
