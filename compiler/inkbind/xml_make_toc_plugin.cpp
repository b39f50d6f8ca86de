/*
 * Merges the headings of a package's HTML documents and the products of its generated items into
 * one XML table, in spine order. Declare and Execute both start with PrepareTocItem, so the files
 * announced and the files processed come from the same rules and the same source list. Execute
 * then takes one source at a time, fills a tree that is reset for each, and writes it to the open
 * file before the next. Extracting headings can also change the source document, because entries
 * link to ids that may first have to be added. Between calls the object keeps just its constant
 * names and the sink.
 */
#include "xml_make_toc_plugin.h"

#include <string>
#include <vector>

#include "apply_xsl_plugin.h"
#include "file.h"
#include "merge_sort.h"
#include "string_scanner.h"
#include "text_codecs.h"
#include "text_encoding.h"
#include "xml_make.h"
#include "xml_make_text.h"
#include "xml_parser.h"
#include "xml_write_context.h"

namespace {

String Utf8Text(const char* text) {
  return String(text, std::char_traits<char>::length(text), kCodePageUtf8);
}

// The instance element's attribute, XML escapes decoded; empty when absent.
String AttributeOf(XmlParser& parser, uint32_t node, const char16_t* name) {
  String value;
  if (!parser.GetAttribute(node, String(name), value, true)) return String(u"");
  return value;
}

// The sources' entries in spine order; equal positions keep their order.
std::vector<uint32_t> SpineOrder(const Storage<SelectedItem>& items) {
  // Indices are sorted rather than the items, so the storage stays untouched and the caller can
  // walk two such orders side by side.
  std::vector<uint32_t> order(items.Count()), scratch(items.Count());
  for (uint32_t i = 0; i < items.Count(); ++i) order[i] = i;
  MergeSortRange(order.data(), 0, items.Count(), scratch.data(), [&](uint32_t a, uint32_t b) {
    return items[a].spinePosition < items[b].spinePosition;
  });
  return order;
}

bool StartsWithFolded(const String& text, const String& prefix) {
  const std::u16string units = Utf16Units(text), start = Utf16Units(prefix);
  // The length test comes first so that substr yields a full-length piece to compare. An empty
  // prefix matches every text.
  return units.size() >= start.size() && EqualsFolded(units.substr(0, start.size()), start);
}

// A table element: written with an end tag when it gets children, as
// "<item .../>" when it has none.
uint32_t AddItemElement(XmlParser& tree, uint32_t parent, const String& name) {
  XmlNode element;
  element.kind = kXmlElement;
  element.text = name;
  element.closed = 1;
  element.self_closed = 1;
  return XmlParser::AppendChildNode(element, tree, parent);
}

}  // namespace

// sink_ starts at the object's own nullSink_, and SetSink puts it back there for null, so the
// methods report without testing the pointer. The base class forbids copying, so no copy can point
// into another object's nullSink_.
XmlMakeTocPlugin::XmlMakeTocPlugin()
    : idPrefix_(Utf8Text("tvx_toc_")),
      idName_(Utf8Text("id")),
      itemName_(Utf8Text("item")),
      hrefName_(Utf8Text("href")),
      titleName_(Utf8Text("title")),
      sink_(&nullSink_) {}

void XmlMakeTocPlugin::SetSink(XmlMakeSink* sink) { sink_ = sink != nullptr ? sink : &nullSink_; }

void XmlMakeTocPlugin::ReadTocLevels(const XmlMakeItem& item, Storage<TocLevel>& rules) {
  rules.Clear();
  XmlParser& parser = *item.parser;
  const XmlNode& element = parser.NodeAt(item.node);
  std::vector<uint32_t> levels;
  for (uint32_t c = 0; c < element.ChildCount(); ++c) {
    const XmlNode& child = parser.NodeAt(element.Child(c));
    if (child.kind == kXmlElement && child.text.EqualsWide(u"level"))
      levels.push_back(element.Child(c));
  }
  // With n level elements, a depth above n + 1 leaves some level up to n + 1
  // without a rule, and the first such level is what gets reported: the
  // rules never need to reach further, whatever depth a package names.
  const uint32_t limit = static_cast<uint32_t>(levels.size()) + 1;
  for (uint32_t node : levels) {
    String depth_text;
    if (!parser.GetAttribute(node, String(u"depth"), depth_text, true)) continue;
    depth_text.SelectAll();
    const uint32_t depth = depth_text.ParseUnsigned(10);
    if (depth == 0) continue;
    // With two level elements of depth 1 and 900, limit is 3: the second grows the rules to three
    // entries but stores nothing. Entry 2 is then blank, and PrepareTocItem reports level 2
    // instead of 900 entries being allocated.
    const uint32_t stored = depth < limit ? depth : limit;
    while (rules.Count() < stored) rules.AppendNew();
    if (depth > limit) continue;
    TocLevel& rule = rules[depth - 1];
    String value;
    if (parser.GetAttribute(node, String(u"tag"), value, true)) rule.tag = value;
    if (parser.GetAttribute(node, String(u"attribute"), value, true)) rule.attribute = value;
    if (parser.GetAttribute(node, String(u"value"), value, true)) rule.value = value;
  }
}

bool XmlMakeTocPlugin::PrepareTocItem(const XmlMakeItem& item, Storage<TocLevel>& rules,
                                      String& outputPath, String& itemId,
                                      Storage<TocSource>& sources) {
  sources.Clear();
  if (item.parser == nullptr) return false;
  ReadTocLevels(item, rules);
  // Gaps left by ReadTocLevels show up here as entries with neither tag nor attribute. Only the
  // first is reported, counted from 1 like the depth attribute. An empty rule list passes, and the
  // table then holds generated items alone.
  for (uint32_t i = 0; i < rules.Count(); ++i) {
    if (!rules[i].tag.empty() || !rules[i].attribute.empty()) continue;
    String text(u"XmlMakeTocPlugin: level for TOC extraction defined incorrectly: ");
    text.AppendNumber(i + 1);
    text.SelectAll();
    sink_->Message(this, &item, 2, text);
    return false;
  }
  itemId = AttributeOf(*item.parser, item.node, u"id");

  String output(item.cacheFolder);
  output.ConvertToUtf16();
  output.AppendWide(u"/toc-");
  String id(itemId);
  id.ConvertToUtf16();
  output.Append(id);
  output.AppendWide(u".xml");
  output.SelectAll();
  String base(item.packagePath);
  base.ConvertToUtf16();
  // A true result counts as failure here. The path is resolved in place, so outputPath is set only
  // after this succeeds.
  if (base.ResolveRelativePath(&output)) return false;
  outputPath = output;

  if (item.host == nullptr) return false;
  Storage<SelectedItem> generated, documents;
  const String href_request(u"@href");
  // Two separate queries keep the origin of an entry known: it decides the source's kind below,
  // and with it whether headings are extracted or a finished product is taken over.
  if (!item.host->SelectItems(
          String(u"/package/manifest/item[@media-type='text/x-tvx-manifest-item' "
                 u"and @ui-item-type and @href]"),
          href_request, generated) ||
      !item.host->SelectItems(
          String(u"/package/manifest/item[@media-type='text/x-oeb1-document' and @href]"),
          href_request, documents))
    return false;

  const std::vector<uint32_t> a = SpineOrder(generated), b = SpineOrder(documents);
  size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    // An ordinary merge of two sorted lists. The comparison is strict, so a generated item goes
    // before a document at the same position: generated 2 with documents 1 and 2 gives document 1,
    // generated 2, document 2.
    const bool from_b = ia == a.size() || (ib < b.size() && documents[b[ib]].spinePosition <
                                                                generated[a[ia]].spinePosition);
    const SelectedItem& entry = from_b ? documents[b[ib++]] : generated[a[ia++]];
    // Entries at position -1 or without an href text are dropped, after the index has already
    // moved past them, so the loop still advances.
    if (entry.spinePosition == -1 || entry.text.empty()) continue;
    TocSource* source = sources.AppendNew();
    if (source == nullptr) return false;
    source->id = entry.id;
    ConvertUrlEncoding(entry.text, source->href, false);
    source->kind = from_b ? 0 : 1;
  }
  return true;
}

bool XmlMakeTocPlugin::Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) {
  Storage<TocLevel> rules;
  Storage<TocSource> sources;
  String output, id;
  if (!PrepareTocItem(item, rules, output, id, sources)) return false;
  XmlMakeDependency record;
  record.kind = kXmlMakeProduct;
  record.file = output;
  record.id = id;
  record.mediaType = String(u"text/xml");
  if (dependencies.Append(record) < 0) return false;
  // The record is reused, so it is reset before each dependency. Otherwise the product's id, file
  // and media type would carry over.
  record = XmlMakeDependency();
  record.kind = kXmlMakeDependency;
  record.file = item.packagePath;
  if (dependencies.Append(record) < 0) return false;
  for (uint32_t i = 0; i < sources.Count(); ++i) {
    // Mirrors the skip in Execute: without level rules no HTML document is opened, so none is
    // declared. The two conditions have to change together.
    if (sources[i].kind == 0 && rules.Count() == 0) continue;
    record = XmlMakeDependency();
    record.kind = kXmlMakeDependency;
    record.id = sources[i].id;
    if (dependencies.Append(record) < 0) return false;
  }
  return true;
}

bool XmlMakeTocPlugin::Execute(const XmlMakeItem& item) {
  Storage<TocLevel> rules;
  Storage<TocSource> sources;
  String output, id;
  if (!PrepareTocItem(item, rules, output, id, sources)) return false;
  // The table goes only where the build may put products.
  if (!item.host->PlaceProduct(output)) return false;
  ReportFileMessage(sink_, this, &item, output, 2);

  XmlParser tree;
  File file;
  XmlWriteContext context(&tree, &file, output, nullptr, kCodePageUtf8, kXmlWriteSlashUnclosed);
  tree.BeginOutput(context, Utf8Text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<toc>\n"));
  // Tested only after BeginOutput, once the context has been given the path and the opening text
  // has been sent.
  if (!file.IsOpen()) return false;

  bool result = true;
  String base(item.packagePath);
  base.ConvertToUtf16();
  for (uint32_t i = 0; i < sources.Count(); ++i) {
    const TocSource& source = sources[i];
    String href(source.href);
    href.ConvertToUtf16();
    base.ResolveRelativePath(&href);
    // Each source starts with an empty tree, so WriteNode below writes this source's entries
    // alone. A failed source's partial entries are discarded, while the loop goes on and only the
    // result turns false.
    tree.Reset();
    bool ok;
    if (source.kind == 0) {
      if (rules.Count() == 0) continue;
      ok = ExtractTocFromDocument(item, href, rules, tree);
    } else {
      ok = AddItemProductToToc(tree, href, item, source);
    }
    if (ok)
      tree.WriteNode(context, 0);
    else
      result = false;
  }
  // Written even after a source has failed, so the root element is closed in every table that was
  // opened.
  context.WriteString(Utf8Text("\n</toc>\n"), false);
  file.Close();
  ReportFileMessage(sink_, this, &item, output, 3);
  return result;
}

bool XmlMakeTocPlugin::ExtractTocFromDocument(const XmlMakeItem& item, const String& path,
                                              const Storage<TocLevel>& rules, XmlParser& tree) {
  ReportFileMessage(sink_, this, &item, path, 1);
  StringScanner text;
  // A document the build may not read counts as unreadable: it is parsed
  // as empty and contributes nothing.
  if (item.host == nullptr || item.host->MayRead(path)) path.LoadFromFile(&text);

  // The document is parsed twice. The first pass, in head mode, is for finding the charset it
  // declares; the second reads the whole text once the code page is settled. The cursor is rewound
  // before both.
  XmlParser document;
  text.ResetCursor();
  document.SetMode(kXmlModeHead);
  document.Parse(text);
  if (document.ApplyMetaCharset(text) != 0) text.SetCodePage(kAnsiCodePage);
  // Kept for SaveFile at the end, so a changed document is written back in the code page it was
  // read in.
  const int32_t code_page = text.code_page();

  document.Reset();
  document.mute = true;
  text.ResetCursor();
  text.SelectAll();
  document.Parse(text);
  ReportFileMessage(sink_, this, &item, path, 0);

  // depth is the number of heading levels now open, and parent is the tree node of the innermost
  // one, 0 being the root. The two move together.
  int32_t depth = 0;
  uint32_t parent = 0;
  uint32_t counter = 0;
  bool changed = false;
  for (uint32_t n = 0; n < document.NodeCount(); ++n) {
    const XmlNode& element = document.NodeAt(n);
    if (element.kind != kXmlElement) continue;
    int32_t matched = -1;
    // Rules are tried from the outermost level down to one below the current depth, and the first
    // match wins. With rules h1, h2 and h3, an h3 directly after an h1 is tested against the first
    // two only, so it gets no entry.
    for (int32_t j = 0; j <= depth && j < static_cast<int32_t>(rules.Count()) && matched < 0; ++j) {
      const TocLevel& rule = rules[static_cast<uint32_t>(j)];
      if (!rule.tag.empty() && !rule.tag.Equals(element.text)) continue;
      if (!rule.attribute.empty()) {
        String value;
        if (!document.GetAttribute(n, rule.attribute, value, false)) continue;
        if (!rule.value.empty() && !rule.value.Equals(value)) continue;
      }
      matched = j;
    }

    String existing;
    document.GetAttribute(n, idName_, existing, true);
    if (matched < 0) {
      // An id this plug-in once gave an element that is no heading any more.
      if (StartsWithFolded(existing, idPrefix_)) {
        document.DeleteNode(XmlParser::FindAttributeOfNode(idName_, document, document.NodeAt(n)));
        changed = true;
      }
      continue;
    }

    String id;
    if (!existing.empty() && !StartsWithFolded(existing, idPrefix_)) {
      id = existing;
    } else {
      // The counter advances only for headings without an id of their own, so the eleventh such
      // heading gets "tvx_toc_A". Numbering restarts for each document, so an unchanged document
      // yields the same ids again and is not marked changed.
      id = idPrefix_;
      id.AppendNumber(counter++, 16);
      id.SelectAll();
      if (!EqualsFolded(Utf16Units(id), Utf16Units(existing))) {
        document.SetAttribute(false, idName_, n, id);
        changed = true;
      }
    }

    ++depth;
    // After h1, h2 and h3, depth is 3. A new h2 has matched 1, so depth becomes 4 and parent
    // climbs two steps, from the h3 entry to the h1 entry, where the new entry belongs; depth is
    // then set to 2. A heading one level deeper climbs nowhere.
    if (depth > matched + 1) {
      for (int32_t up = depth - (matched + 1); up > 0 && parent != 0; --up)
        parent = tree.NodeAt(parent).parent;
      depth = matched + 1;
    }
    const uint32_t entry = AddItemElement(tree, parent, itemName_);
    if (entry == kXmlNoNode) return false;
    parent = entry;

    String href;
    ConvertUrlEncoding(path, href, true);
    // Appended after the path has been URL-encoded, so this character still separates the file
    // from the id.
    href.AppendChar('#');
    href.Append(id);
    href.SelectAll();
    tree.SetAttribute(true, hrefName_, entry, href);
    String inner, title;
    document.GetInnerText(inner, n, -1, false);
    DecodeHtmlEntities(inner, title);
    tree.SetAttribute(true, titleName_, entry, title);
  }

  // Only the package's own documents are written back: the ids of any other
  // document stay as they are (its entries still link to them).
  String place(path);
  // PlaceProduct gets the copy because path is const and is still needed for saving. A document
  // whose ids did not change is not rewritten, which leaves its file time alone.
  if (changed && item.host != nullptr && item.host->PlaceProduct(place)) {
    ReportFileMessage(sink_, this, &item, path, 2);
    document.SaveFile(code_page, path, String());
    ReportFileMessage(sink_, this, &item, path, 3);
  }
  return true;
}

bool XmlMakeTocPlugin::AddItemProductToToc(XmlParser& tree, const String& path,
                                           const XmlMakeItem& item, const TocSource& source) {
  ReportFileMessage(sink_, this, &item, path, 1);
  const bool readable = item.host == nullptr || item.host->MayRead(path);
  if (readable) tree.ParseFile(path);
  // The table already begins with its own declaration, and XML allows none further inside a
  // document.
  tree.RemoveXmlDeclaration();
  ReportFileMessage(sink_, this, &item, path, 0);
  if (!readable || tree.last_error != 0) return false;

  const XmlNode& top = tree.NodeAt(0);
  // Only direct children of the root are looked at, and the function returns at the first item
  // element. For source id "index" its href becomes "index.html"; a product without such an
  // element counts as failed and is left out.
  for (uint32_t c = 0; c < top.ChildCount(); ++c) {
    const uint32_t child = top.Child(c);
    const XmlNode& node = tree.NodeAt(child);
    if (node.kind != kXmlElement || !node.text.Equals(itemName_)) continue;
    String href(source.id);
    href.ConvertToCodePage(kCodePageUtf8);
    href.Append(Utf8Text(".html"));
    href.SelectAll();
    return tree.SetAttribute(false, hrefName_, child, href);
  }
  return false;
}
