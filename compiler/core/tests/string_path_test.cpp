// String path operations: selections, URL fragments, combining, normalising,
// relativising and resolving paths, extensions and safe file names. Each
// path table runs in UTF-16 (how the compiler holds paths) and in UTF-8.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core_string.h"
#include "crc32_table.h"
#include "file_test_util.h"
#include "string_test_util.h"

namespace {

const int32_t kEncodings[] = {kCodePageUtf16, kCodePageUtf8};

// The text is given as UTF-8 bytes in both cases, so one table row serves both encodings.
String Make(const std::string& text, int32_t code_page) {
  return code_page == kCodePageUtf16 ? WidePath(text) : Text(text, code_page);
}

// One row: the operation to run on the text and the part it must leave selected. The label only
// tells failures apart, as several rows share a text.
struct SelectionCase {
  const char* text;
  std::function<void(String&)> op;
  const char* label;
  const char* selected;
};

TEST(StringPath, SelectionsTable) {
  // Both slashes count as separators, and a dot only starts an extension after the last of them,
  // so "/a.b/file" and "dir.x\\file" have none. With several dots the last one decides: "x.tar.gz"
  // gives "gz". A lone "/" is kept when the trailing separator is left out, because without it the
  // root would become an empty path.
  const SelectionCase kCases[] = {
      {"x.tar.gz", [](String& s) { s.SelectExtension(false); }, "ext", "gz"},
      {"x.tar.gz", [](String& s) { s.SelectExtension(true); }, "ext+dot", ".gz"},
      {"/a.b/file", [](String& s) { s.SelectExtension(false); }, "ext", ""},
      {"dir.x\\file", [](String& s) { s.SelectExtension(true); }, "ext+dot", ""},
      {"/a/b/c.htm", [](String& s) { s.SelectDirectory(false); }, "dir", "/a/b"},
      {"/a/b/c.htm", [](String& s) { s.SelectDirectory(true); }, "dir+sep", "/a/b/"},
      {"c.htm", [](String& s) { s.SelectDirectory(true); }, "dir+sep", ""},
      {"/c.htm", [](String& s) { s.SelectDirectory(true); }, "dir+sep", "/"},
      {"/a/b/c.tar.gz", [](String& s) { s.SelectBaseName(false, false); }, "base", "c.tar"},
      {"/a/b/c.tar.gz", [](String& s) { s.SelectBaseName(false, true); }, "base+ext", "c.tar.gz"},
      {"/a/b/c.tar.gz", [](String& s) { s.SelectBaseName(true, false); }, "whole", "/a/b/c.tar"},
      {"/a.b/c", [](String& s) { s.SelectBaseName(true, false); }, "whole", "/a.b/c"},
      {"/a/b/", [](String& s) { s.SelectWithoutTrailingBackslash(); }, "no-trail", "/a/b"},
      {"/", [](String& s) { s.SelectWithoutTrailingBackslash(); }, "no-trail", "/"},
      {"a", [](String& s) { s.SelectWithoutTrailingBackslash(); }, "no-trail", "a"},
      {"/a/b", [](String& s) { s.SelectToFirstBackslash(); }, "root", "/"},
      {"a/b/c", [](String& s) { s.SelectToFirstBackslash(); }, "root", "a/"},
      {"abc", [](String& s) { s.SelectToFirstBackslash(); }, "root", "abc"},
  };
  for (int32_t code_page : kEncodings) {
    for (const SelectionCase& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.label << " of " << c.text << " cp " << code_page);
      String s = Make(c.text, code_page);
      // The cursor is set away from -1 so that the check below proves the operation resets it.
      s.SetCursor(2, 1);
      c.op(s);
      EXPECT_EQ(Sel(s), c.selected);
      EXPECT_EQ(s.cursor(), -1);
    }
  }
  String s = Make("/a/", kCodePageUtf16);
  // This shortens the text itself, where SelectWithoutTrailingBackslash only narrows the
  // selection.
  s.DropTrailingBackslash();
  EXPECT_EQ(All(s), "/a");
  EXPECT_EQ(Sel(s), "/a");
  s = Make("/", kCodePageUtf16);
  s.DropTrailingBackslash();
  EXPECT_EQ(All(s), "/");  // the root stays
}

TEST(StringPath, UrlFragmentsTable) {
  const struct {
    const char* text;
    bool has_fragment;
    const char* fragment;
    bool removed;
    const char* after_remove;
  } kCases[] = {
      {"a.htm?x#y", false, "", true, "a.htm?x"},  // '?' first: no fragment
      {"a.htm#y", true, "y", true, "a.htm"},     {"#top", true, "top", true, ""},
      {"a.htm", false, "", false, "a.htm"},      {"a#b#c", true, "b#c", true, "a"},
  };
  for (int32_t code_page : kEncodings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.text << " cp " << code_page);
      String s = Make(c.text, code_page);
      s.SetSelection(1, 2);
      // Old text in the output shows that it is emptied when there is no fragment, and not just
      // left alone.
      String out = Make("stale", code_page);
      EXPECT_EQ(s.GetUrlFragment(&out), c.has_fragment);
      EXPECT_EQ(All(out), c.fragment);
      EXPECT_EQ(out.code_page(), code_page);
      EXPECT_EQ(s.selection_start(), 1u);  // kept
      // Cursor and selection end both sit at the end of the text, so a cut must pull them back. In
      // UTF-8, "a.htm#y" shrinks from 7 bytes to 5, and either one left at 7 would point past the
      // text.
      s.SetCursor(static_cast<int32_t>(s.length()), 1);
      s.SelectAll();
      EXPECT_EQ(s.RemoveUrlFragment(), c.removed);
      EXPECT_EQ(All(s), c.after_remove);
      EXPECT_LE(s.selection_end(), s.length());
      EXPECT_LE(s.cursor(), static_cast<int32_t>(s.length()));
    }
  }
}

TEST(StringPath, CombinePathTable) {
  const struct {
    const char* base;
    const char* relative;
    bool base_is_file;
    const char* expected;
  } kCases[] = {
      {"/a/b/f.htm", "../c/x.htm", true, "/a/c/x.htm"},
      {"/a/b/f.htm", "./x.htm", true, "/a/b/x.htm"},
      {"/a/b/f.htm", "./../x.htm", true, "/a/x.htm"},
      {"/a/b/", "x.htm", false, "/a/b/x.htm"},
      {"/a/b", "x.htm", false, "/a/b/x.htm"},
      {"/f.htm", "x.htm", true, "/x.htm"},          // the root is a folder too
      {"/a", "../../x", false, "/x"},               // never above the root
      {"f.htm", "x.htm", true, "x.htm"},            // a file without folder
      {"a/f.htm", "../../x", true, "../x"},         // steps a relative base lacks stay
      {"/a/b/f.htm", "..x/y", true, "/a/b/..x/y"},  // "..x" is a name, no step
      {"/a/b/f.htm", "..\\c\\x.htm", true, "/a/c\\x.htm"},
      {"/a/b/f.htm", "..", true, "/a/"},
      {"", "x", false, "x"},
  };
  for (int32_t code_page : kEncodings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.base << " + " << c.relative << " cp " << code_page);
      String base = Make(c.base, code_page);
      String relative = Make(c.relative, code_page);
      // False is the result of a combination that worked.
      EXPECT_FALSE(base.CombinePath(relative, c.base_is_file));
      EXPECT_EQ(All(base), c.expected);
      EXPECT_EQ(Sel(base), c.expected);
      EXPECT_EQ(base.last_error, 0);
    }
  }
}

// The two paths must share an encoding. The relative part is not converted, unlike the extension
// passed to OverwriteExtension.
TEST(StringPath, CombinePathOfAnotherEncodingIsError11) {
  String base = Make("/a/f.htm", kCodePageUtf16);
  String relative = Make("x.htm", kCodePageUtf8);
  base.CombinePath(relative, true);
  EXPECT_EQ(base.last_error, 11);
}

TEST(StringPath, NormalizePathTable) {
  const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"\\a\\b\\..\\c", "/a/c"},
      {"/a//b///c", "/a/b/c"},
      {"/../x", "/x"},
      {"a/../../b", "../b"},
      {"a/./b/", "a/b/"},
      {"../../x", "../../x"},
      {"/a/b/..", "/a/"},
      {"", ""},
      {"/", "/"},
      {"./", ""},
      {"a/b/../../c", "c"},
  };
  for (int32_t code_page : kEncodings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.path << " cp " << code_page);
      String s = Make(c.path, code_page);
      s.NormalizePath();
      EXPECT_EQ(All(s), c.expected);
      EXPECT_EQ(Sel(s), c.expected);
    }
  }
}

TEST(StringPath, CombineThenNormalizeResolvesADocumentLink) {
  String base = WidePath("/a/b/f.htm");
  base.CombinePath(WidePath("../c/x.htm"), true);
  // CombinePath has already used up the "..", so normalising must leave this path as it is.
  base.NormalizePath();
  EXPECT_EQ(All(base), "/a/c/x.htm");
}

TEST(StringPath, MakeRelativePathTable) {
  const struct {
    const char* path;
    const char* base;
    bool base_is_file;
    bool result;
    const char* expected;
  } kCases[] = {
      {"/a/b/x.htm", "/a/b/", false, false, "x.htm"},
      {"/a/b/x.htm", "/a/b", false, false, "x.htm"},
      {"/a/b/x.htm", "/a/b/book.opf", true, false, "x.htm"},
      {"/a/c/x.htm", "/a/b/book.opf", true, false, "../c/x.htm"},
      {"/a/bc/x", "/a/b/", false, false, "../bc/x"},  // a common prefix inside a name
      {"/x/y", "/a/b/c/", false, false, "../../../x/y"},
      {"/A/x", "/a/", false, false, "../A/x"},  // letter case counts
      {"rel/x", "/a/", false, true, "rel/x"},   // not absolute: left alone
      {"/a/x", "rel/", false, false, "/a/x"},   // no common root: left alone
  };
  for (int32_t code_page : kEncodings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.path << " against " << c.base << " cp " << code_page);
      String path = Make(c.path, code_page);
      EXPECT_EQ(path.MakeRelativePath(Make(c.base, code_page), c.base_is_file), c.result);
      EXPECT_EQ(All(path), c.expected);
      EXPECT_EQ(path.code_page(), code_page);
    }
  }
}

TEST(StringPath, ResolveRelativePathTable) {
  const struct {
    const char* relative;
    const char* expected;
  } kCases[] = {
      {"../c/x.htm", "/a/c/x.htm"},
      {"HTTP://host/y", "HTTP://host/y"},
      {"https://host", "https://host"},
      {"/abs/y", "/abs/y"},
      {"", "/a/b/f.htm"},
      {"img\\p.jpg", "/a/b/img/p.jpg"},
      {"./x/../y.htm", "/a/b/y.htm"},
      {"#top", "/a/b/#top"},
  };
  for (int32_t code_page : kEncodings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.relative << " cp " << code_page);
      String base = Make("/a/b/f.htm", code_page);
      String relative = Make(c.relative, code_page);
      EXPECT_FALSE(base.ResolveRelativePath(&relative));
      EXPECT_EQ(All(relative), c.expected);
      // The result goes into the argument, and the base can be used again for the next link.
      EXPECT_EQ(All(base), "/a/b/f.htm");
    }
  }
  String base = Make("/a/f.htm", kCodePageUtf16);
  String relative = Make("x.htm", kCodePageUtf8);
  EXPECT_TRUE(base.ResolveRelativePath(&relative));  // error 11 recorded
}

TEST(StringPath, OverwriteExtensionTable) {
  const struct {
    const char* name;
    const char* extension;
    const char* expected;
  } kCases[] = {
      {"index.htm", "xml", "index.xml"},
      {"index.htm", "x", "index.x"},  // shorter: no padding left behind
      {"index.htm", "xhtml", "index.xhtml"},
      {"/a.b/file", "ogg", "/a.b/file.ogg"},  // no extension: one is added
      {"/d/x.tar.gz", "zip", "/d/x.tar.zip"},
  };
  for (int32_t code_page : kEncodings) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << " cp " << code_page);
      String name = Make(c.name, code_page);
      name.OverwriteExtension(Make(c.extension, code_page));
      EXPECT_EQ(All(name), c.expected);
      EXPECT_EQ(Sel(name), c.expected);
    }
  }
  String name = Make("song.wav", kCodePageUtf16);
  name.OverwriteExtension(Make("ogg", kCodePageUtf8));  // converted to the name's encoding
  EXPECT_EQ(All(name), "song.ogg");
  // The name keeps its own encoding whatever the extension came in.
  EXPECT_TRUE(name.IsUtf16());
}

// The checksum suffix of a changed name: CRC-32 (from 0, not inverted) of the
// source in UTF-16, as 8 upper-case hex digits.
std::string Suffix(const std::string& utf8_source) {
  // Hashing the UTF-16 form makes the suffix independent of the encoding the source is held in.
  std::u16string wide = Wide(utf8_source);
  Crc32Table crc;
  // Eight digits and the terminating zero.
  char hex[9];
  // The length is passed in bytes, two for each UTF-16 unit.
  std::snprintf(hex, sizeof hex, "%08X", crc.Compute(wide.data(), wide.size() * 2));
  return hex;
}

TEST(StringPath, MakeSafeFileNameTable) {
  const struct {
    const char* source;  // UTF-8
    const char* kept;
    bool changed;
  } kCases[] = {
      {"My Book", "My_Book", true},
      {"Book1", "Book1", false},
      {" lead", "lead", true},  // a leading space is dropped
      {"Caf\xC3\xA9", "Cafe", true},
      {"a/b\\c:d*?", "abcd", true},
      {"x.tar-gz_1", "x.tar-gz_1", false},
      {"..", "..", true},  // a folder name must not come out as is
      {"", "", false},
      {"***", "", true},  // nothing kept: the checksum alone, no '_'
  };
  for (int32_t code_page : {kCodePageUtf16, kCodePageUtf8, kCodePageWindows1252}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "'" << c.source << "' cp " << code_page);
      // The table holds UTF-8 bytes, so the 1252 source has to be converted. Labelling the bytes
      // 1252 would turn the two bytes of the accented letter into two characters.
      String source = code_page == kCodePageWindows1252 ? Text(c.source, kCodePageUtf8)
                                                        : Make(c.source, code_page);
      if (code_page == kCodePageWindows1252) {
        ASSERT_TRUE(source.ConvertToCodePage(code_page));
      }
      String name;
      EXPECT_EQ(name.MakeSafeFileName(source), c.changed);
      std::string expected = c.kept;
      if (c.changed) expected += (expected.empty() ? "" : "_") + Suffix(c.source);
      EXPECT_EQ(All(name), expected);
      EXPECT_EQ(Sel(name), expected);
      EXPECT_EQ(name.code_page(), code_page);
    }
  }
}

TEST(StringPath, MakeSafeFileNameReadsOnlyTheSelection) {
  String source = Text("[My Book]");
  // Offsets 1 to 8, end excluded, cover "My Book". The brackets must affect neither the kept text
  // nor the checksum.
  source.SetSelection(1, 8);
  String name;
  EXPECT_TRUE(name.MakeSafeFileName(source));
  EXPECT_EQ(All(name), "My_Book_" + Suffix("My Book"));
}

}  // namespace
