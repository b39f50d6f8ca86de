// Helpers of the XML tests: parsing a byte text in a mode and describing the
// tree as a compact one-line dump that tables can compare.
//
// Dump: nodes separated by spaces; a text node as "text" in quotes, a markup
// node as <markup>, an attribute as @name=value, an end-tag node as </name>,
// an element as its name followed by '~' when its closed flag is clear, '/'
// when it was written self-closed, and its children in parentheses.
#ifndef COMPILER_CORE_TESTS_XML_TEST_UTIL_H_
#define COMPILER_CORE_TESTS_XML_TEST_UTIL_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_seed_util.h"
#include "string_test_util.h"
#include "xml_parser.h"

inline std::string DumpNode(XmlParser& p, uint32_t index);

inline std::string DumpChildren(XmlParser& p, uint32_t index) {
  std::string out;
  const XmlNode& n = p.NodeAt(index);
  for (uint32_t i = 0; i < n.ChildCount(); ++i) {
    std::string child = DumpNode(p, n.Child(i));
    if (child.empty()) continue;
    if (!out.empty()) out += ' ';
    out += child;
  }
  return out;
}

inline std::string DumpNode(XmlParser& p, uint32_t index) {
  const XmlNode& n = p.NodeAt(index);
  switch (n.kind) {
    case kXmlText:
      return "\"" + All(n.text) + "\"";
    case kXmlAttribute:
      return "@" + All(n.second_text()) + "=" + All(n.text);
    case kXmlMarkup:
      return "<" + All(n.text) + ">";
    case kXmlEndTag:
      return "</" + All(n.text) + ">";
    case kXmlDocument:
      return DumpChildren(p, index);
    case kXmlElement: {
      std::string out = All(n.text);
      if (!n.closed) out += '~';
      if (n.self_closed) out += '/';
      std::string children = DumpChildren(p, index);
      if (!children.empty()) out += "(" + children + ")";
      return out;
    }
    default:
      return "";
  }
}

inline std::string Dump(XmlParser& p) { return DumpChildren(p, 0); }

// Parses the UTF-8 (or other code page) bytes once in the mode.
inline void ParseText(XmlParser& p, const std::string& bytes, int32_t mode,
                      int32_t code_page = kCodePageUtf8) {
  StringScanner s(Text(bytes, code_page));
  p.SetMode(mode);
  p.Parse(s);
}

// Writes `bytes` to a fresh file under the temporary folder; returns its path.
inline std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/folivane_xml_test_" +
                    std::to_string(::getpid());
  std::string mk = "mkdir -p '" + dir + "'";
  if (std::system(mk.c_str()) != 0) return "";
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Removes a file of WriteTempFile and, once empty, its folder.
inline void RemoveTempFile(const std::string& path) {
  std::remove(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

// A UTF-16 String holding the ASCII text.
inline String Utf16Text(const std::string& ascii) {
  std::u16string w(ascii.begin(), ascii.end());
  return String(w.c_str());
}

#endif  // COMPILER_CORE_TESTS_XML_TEST_UTIL_H_
