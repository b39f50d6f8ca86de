// The type library: loading the description, recording and removing its
// registration (through the real program: inkbind_command_line_test.cpp).

#include "com/type_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "file_test_util.h"

namespace {

// FOLIVANE_BIN overrides the build's own bin folder; an empty value counts as not set.
std::string BinFolder() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return bin != nullptr && *bin ? bin : FOLIVANE_BINARY_DIR "/bin";
}

std::string ShippedDescription() { return BinFolder() + "/inkbind.tlb"; }

TEST(TypeLibrary, TheShippedDescriptionLoads) {
  TypeLibraryInfo info;
  // An assertion, because the checks below read what the load filled in.
  ASSERT_EQ(LoadTypeLibrary(ShippedDescription(), &info), S_OK);
  EXPECT_EQ(info.name, "ZAZODavado");
  EXPECT_EQ(info.guid, "{7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35}");
  EXPECT_EQ(info.version, "1.0");
  ScratchDir dir;
  // The text entries each break one part of the first line: the library name, the braces around
  // the GUID, the version or the leading word. The binary entry gives its length of 10 because it
  // starts with a zero byte, where a plain C string would end.
  struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"another library", "library Other {7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35} 1.0\n"},
      {"no GUID", "library ZAZODavado 7A9C1E52 1.0\n"},
      {"no version", "library ZAZODavado {7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35}\n"},
      {"something else first", "interface IPluginItem {493FCFBE-A00D-4726-B7A4-9F8C06498546}\n"},
      {"binary", std::string("\x00\x01\x02library", 10)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(dir / "x.tlb", c.text));
    EXPECT_EQ(LoadTypeLibrary(dir / "x.tlb", &info), TYPE_E_CANTLOADLIBRARY);
  }
  EXPECT_EQ(LoadTypeLibrary(dir / "missing.tlb", &info), TYPE_E_CANTLOADLIBRARY);
}

TEST(TypeLibrary, RegisteringRecordsUnregisteringRemoves) {
  ScratchDir dir;
  const std::string data = dir / "new/data";  // made with its parents
  TypeLibraryInfo info;
  ASSERT_EQ(LoadTypeLibrary(ShippedDescription(), &info), S_OK);
  // The path is made from the GUID and version in the description, below the data folder.
  const std::string record = TypeLibraryRecordPath(info, data);
  EXPECT_EQ(record, data + "/inkbind/typelib-{7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35}-1.0");

  EXPECT_EQ(RegisterTypeLibraryIn(ShippedDescription(), "/help", data), S_OK);
  EXPECT_EQ(ReadBytes(record),
            "name=ZAZODavado\nguid={7A9C1E52-4D3B-4F1A-9E0C-2B6D8F4A1C35}\nversion=1.0\n"
            "locale=0\npath=" +
                ShippedDescription() + "\nhelpdir=/help\n");
  // Registering over an existing record succeeds.
  EXPECT_EQ(RegisterTypeLibraryIn(ShippedDescription(), "/help", data), S_OK);  // again
  EXPECT_EQ(UnregisterTypeLibraryIn(ShippedDescription(), data), S_OK);
  EXPECT_FALSE(Exists(record));
  // The description still loads, but there is no record left to remove, which is an error of its
  // own.
  EXPECT_EQ(UnregisterTypeLibraryIn(ShippedDescription(), data), TYPE_E_REGISTRYACCESS);

  // A plain file stands where the data folder should be, so no folders can be made below it.
  ASSERT_TRUE(WriteBytes(dir / "file", "x"));
  EXPECT_EQ(RegisterTypeLibraryIn(ShippedDescription(), "/help", dir / "file"),
            TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(RegisterTypeLibraryIn(ShippedDescription(), "/help", ""), TYPE_E_REGISTRYACCESS);
  // The data folder is usable here; the description that cannot be loaded decides the error code.
  EXPECT_EQ(RegisterTypeLibraryIn(dir / "missing.tlb", "/help", data), TYPE_E_CANTLOADLIBRARY);
  // The last registration failed without leaving a record behind.
  EXPECT_FALSE(Exists(record));
}

}  // namespace
