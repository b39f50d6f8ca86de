#include "source_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const String& text) {
  String copy(text.data(), text.length(), text.code_page());
  copy.ConvertToCodePage(kCodePageUtf8);
  return std::string(reinterpret_cast<const char*>(copy.data()), copy.length());
}

String FromUtf8(const std::string& text) {
  String s;
  s.InitFromMultiByte(text.c_str(), kCodePageUtf8);
  return s;
}

TEST(SourceLookup, OutputPathBesideTheSource) {
  const struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"/books/book.opf", "/books/book.tavr"},
      {"/books/Book.EPUB", "/books/Book.tavr"},
      {"/books/my.book.html", "/books/my.book.tavr"},
      {"/books.d/book", "/books.d/book.tavr"},  // a dot in a folder is not the extension
      {"/books/book.", "/books/book.tavr"},
      {"/books/.opf", "/books/.tavr"},
      {"/b/x.longextension", "/b/x.tavr"},
  };
  for (const auto& c : cases) {
    String output;
    MakeOutputPath(FromUtf8(c.source), &output);
    EXPECT_EQ(Utf8(output), c.output) << c.source;
  }
}

TEST(SourceLookup, ExtensionOfTheFileName) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/a/b.opf", "opf"},       {"/a/b.HTM", "HTM"}, {"/a.d/b", ""},
      {"/a/b.tar.epub", "epub"}, {"/a/b.", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(SourceExtension(FromUtf8(c.path))), c.extension) << c.path;
  }
}

// Runs in a folder holding b.html, a.html, A.htm, notes.txt and sub/c.opf;
// relative names are looked up from there.
TEST(SourceLookup, FindsTheSourceAsTyped) {
  TestDir dir;
  for (const char* name : {"b.html", "a.html", "A.htm", "notes.txt"}) {
    std::ofstream(dir.path() + "/" + name) << "x";
  }
  fs::create_directory(dir.path() + "/sub");
  std::ofstream(dir.path() + "/sub/c.opf") << "x";
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  const std::string base = fs::canonical(dir.path()).string();
  const struct {
    const char* typed;
    const char* found;  // null: not found
  } cases[] = {
      {"a.html", "/a.html"},
      {"./sub/../b.html", "/b.html"},
      {"sub/c.opf", "/sub/c.opf"},
      {"sub", "/sub"},        // a folder is found; its driver refuses it
      {"A.html", nullptr},    // the file system is case-sensitive
      {"*.html", "/a.html"},  // the first match in name order
      {"?.HTM*", "/A.htm"},   // letter case is ignored in patterns; "A" sorts before "a"
      {"sub/*.*", "/sub/c.opf"},
      {"*.opf", nullptr},
      {"nosuch/*.html", nullptr},
      {"missing.opf", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    String absolute;
    bool found = FindSourceFile(FromUtf8(c.typed), &absolute);
    EXPECT_EQ(found, c.found != nullptr) << c.typed;
    if (found && c.found != nullptr) {
      EXPECT_EQ(Utf8(absolute), base + c.found) << c.typed;
    }
  }
  String absolute;
  EXPECT_TRUE(FindSourceFile(FromUtf8(dir.path() + "/sub/c.opf"), &absolute));
  EXPECT_EQ(Utf8(absolute), base + "/sub/c.opf");
  fs::current_path(old);
}

}  // namespace
