// XmlMakeTocPlugin: the plug-in for the plugin-id "toc". It writes a table of
// contents, "toc-<item id>.xml" in the build's cache folder, from the
// package's HTML documents in reading order (spine order):
//
//   EF BB BF <?xml version="1.0" encoding="utf-8"?>\n<toc>\n
//     <item href="chapter.html#tvx_toc_0" title="Heading"><item .../></item>
//     ...the product document of each generated item with a user-interface
//        type, its first top-level item carrying href="<id>.html"...
//   \n</toc>\n
//
// The item's level rules say which elements are headings:
//   <level depth="1" tag="h1"/>  <level depth="2" attribute="class" value="sub"/>
// Rule n describes level n; a heading may open at most one level deeper than
// the current one. Matched elements without an id of their own get
// "tvx_toc_<counter in upper-case hex>" (counting from 0 in each document),
// and the document is written back when its ids changed; generated ids that
// no longer match are removed again. Documents are written back only when
// they lie below the product root of the build (the package), and, when the
// build confines its reads, read only below that.
//
// Failures are false results: a bad level rule is reported ("XmlMakeTocPlugin:
// level for TOC extraction defined incorrectly: <n>"); a document or product
// that fails leaves the table without it. Nothing survives between items.
// Not thread-safe.
#ifndef COMPILER_INKBIND_XML_MAKE_TOC_PLUGIN_H_
#define COMPILER_INKBIND_XML_MAKE_TOC_PLUGIN_H_

#include <cstdint>

#include "core_string.h"
#include "null_xml_make_sink.h"
#include "storage.h"
#include "xml_make_plugin.h"

class XmlParser;

// One level rule: an element named `tag` (any name when empty) that has the
// attribute (when not empty) with the value (any value when empty).
struct TocLevel {
  String tag;
  String attribute;
  String value;
};

// One source of the table, in reading order.
struct TocSource {
  String id;
  String href;       // URL-decoded
  int32_t kind = 0;  // 0 an HTML document of the package, 1 a generated item
};

class XmlMakeTocPlugin : public XmlMakePlugin {
 public:
  XmlMakeTocPlugin();

  // The table (product), the package document and every source read
  // (dependencies by id; documents only when there are level rules).
  bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) override;
  // Writes the table. False when it cannot be opened, or when a source
  // failed (the table is written without it).
  bool Execute(const XmlMakeItem& item) override;
  void SetSink(XmlMakeSink* sink) override;

  // The item's "level" children: rule depth - 1 gets tag, attribute and
  // value, each only when given, so a later level of the same depth
  // overrides what it names. Depth 0 or absent: skipped.
  void ReadTocLevels(const XmlMakeItem& item, Storage<TocLevel>& rules);
  // What Declare and Execute share: the rules (a rule with neither tag nor
  // attribute is reported), the output path, the item's id and the sources.
  bool PrepareTocItem(const XmlMakeItem& item, Storage<TocLevel>& rules, String& outputPath,
                      String& itemId, Storage<TocSource>& sources);
  // Adds the headings of one HTML document to the tree and writes the
  // document back when its ids changed.
  bool ExtractTocFromDocument(const XmlMakeItem& item, const String& path,
                              const Storage<TocLevel>& rules, XmlParser& tree);
  // Parses a generated item's product into the tree and points its first
  // top-level item at "<id>.html".
  bool AddItemProductToToc(XmlParser& tree, const String& path, const XmlMakeItem& item,
                           const TocSource& source);

 private:
  String idPrefix_;   // "tvx_toc_"
  String idName_;     // "id"
  String itemName_;   // "item"
  String hrefName_;   // "href"
  String titleName_;  // "title"
  NullXmlMakeSink nullSink_;
  XmlMakeSink* sink_;
};

#endif  // COMPILER_INKBIND_XML_MAKE_TOC_PLUGIN_H_
