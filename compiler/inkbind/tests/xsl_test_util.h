// Helpers of the apply-xsl and table-of-contents tests: a scratch folder with
// a package in it, runs of the compiler's item build over it, UTF-16 product
// files read back, and signed stylesheet markers.
#ifndef COMPILER_INKBIND_TESTS_XSL_TEST_UTIL_H_
#define COMPILER_INKBIND_TESTS_XSL_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "apply_xsl_plugin.h"
#include "crc32_table.h"
#include "item_build_test_util.h"

inline const char kXslNamespace[] = "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";

// A stylesheet around the templates given.
inline std::string Stylesheet(const std::string& body, const std::string& version = "1.0") {
  return "<xsl:stylesheet version=\"" + version + "\" " + kXslNamespace + ">\n" + body +
         "\n</xsl:stylesheet>\n";
}

// The text with its "[[CHECKSUM:00000000]]" marker filled in, as a stylesheet
// author's signing tool would (upper-case digits).
inline std::string Signed(std::string text) {
  const size_t at = text.find("[[CHECKSUM:00000000]]");
  if (at == std::string::npos) return text;
  std::string zeroed = text;
  for (size_t i = at + 11; i < at + 19; ++i) zeroed[i] = '\0';
  Crc32Table table;
  const uint32_t value = table.Compute(zeroed.data(), zeroed.size()) ^ kStylesheetMarkerKey;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", value);
  text.replace(at + 11, 8, digits);
  return text;
}

// A UTF-16 file with its FF FE mark as UTF-8; "<no mark>" or "<missing>".
inline std::string ReadUtf16File(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  if (bytes == "<missing>") return bytes;
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF ||
      static_cast<uint8_t>(bytes[1]) != 0xFE)
    return "<no mark>";
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return Narrow(String(units.c_str()));
}

// A folder holding "book.opf" and whatever the test writes beside it; runs
// of the compiler over it, each a fresh XmlMake, their output with the
// folder written as "DIR".
class BookFolder : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteBytes(dir_ / name, text)) << name;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // Loads and builds the package (the manifest given, in "book.opf" or the
  // name given) and answers what was printed. The build's products, and
  // its reads, are confined below `root` when one is given.
  std::string Run(const std::string& manifest, bool rebuild = false, const std::string& root = "",
                  const std::string& spine = "", const std::string& package = "book.opf") {
    Write(package, PackageText(manifest, spine));
    CompilerRun run(Path(package));
    if (!root.empty()) run.make().SetProductRoot(WidePath(root));
    ok_ = run.LoadAndBuild(rebuild);
    lastError_ = run.make().last_error;
    grantsScripting_ = run.make().StylesheetsGrantScripting();
    return Output();
  }

  std::string Output() {
    std::string text = capture_.Take();
    for (size_t at; (at = text.find(dir_.path())) != std::string::npos;)
      text.replace(at, dir_.path().size(), "DIR");
    return text;
  }

  ScratchDir dir_;
  ConsoleCapture capture_;
  bool ok_ = false;
  int32_t lastError_ = 0;
  bool grantsScripting_ = false;
};

inline std::string BuiltLine(const std::string& id, const std::string& plugin) {
  return "Info(xmlmake): Built item " + id + " plugin: " + plugin + "\n";
}

// What XmlMake prints for a plug-in's message about an item.
inline std::string PluginLine(const char* level, const std::string& plugin, const std::string& item,
                              const std::string& text) {
  return std::string(level) + "(xmlmake plugin): plugin(" + plugin + "), item(" + item +
         "): \n     " + text + "\n";
}

#endif  // COMPILER_INKBIND_TESTS_XSL_TEST_UTIL_H_
