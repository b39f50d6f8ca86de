#include "ncx_document.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "reporter.h"
#include "text_codecs.h"

namespace {

constexpr int32_t kErrorTocLinkNotResolved = 234;
constexpr int32_t kErrorTocScope = 235;

// Tags of a table-of-contents entry.
constexpr uint32_t kTagPosition = 257;
constexpr uint32_t kTagLength = 258;
constexpr uint32_t kTagLabel = 259;
constexpr uint32_t kTagLevel = 260;
constexpr uint32_t kTagClass = 261;
constexpr uint32_t kTagParent = 277;
constexpr uint32_t kTagFirstChild = 278;
constexpr uint32_t kTagLastChild = 279;
// Property types of the table's named properties.
constexpr int32_t kPropertyText = 0;
constexpr int32_t kPropertyImage = 5;
// Low bytes of the property tags.
constexpr uint32_t kFirstPropertyTag = 69;
constexpr uint32_t kLastPropertyTag = 100;

bool IsElement(XmlParser& parser, uint32_t node, const char16_t* name) {
  const XmlNode& n = parser.NodeAt(node);
  return n.kind == kXmlElement && n.text.EqualsWide(name);
}

// The first child element of that name; kXmlNoNode when none. The names
// are compared in place: a String made of the name for each look-up cost
// more than the look-up, several times for every point of the file.
uint32_t ChildNamed(XmlParser& parser, uint32_t node, const char16_t* name) {
  const XmlNode& parent = parser.NodeAt(node);
  if (parent.kind != kXmlElement && parent.kind != kXmlDocument) return kXmlNoNode;
  for (uint32_t i = 0; i < parent.ChildCount(); ++i) {
    const uint32_t child = parent.Child(i);
    if (parser.IsNode(child) && IsElement(parser, child, name)) return child;
  }
  return kXmlNoNode;
}

// The attribute's value with its references decoded; false when absent.
bool Attribute(XmlParser& parser, uint32_t node, const char16_t* name, String* out) {
  const uint32_t attribute = parser.FindAttributeWide(node, name);
  if (attribute == kXmlNoNode) return false;
  String decoded;
  ConvertHtmlEscapes(parser.NodeAt(attribute).text, decoded, false);
  decoded.SelectAll();
  *out = std::move(decoded);
  return true;
}

// A UTF-16 copy of the whole text with its character references decoded.
String DecodedUtf16(const String& text) {
  String wide = CopyInCodePage(text, kCodePageUtf16);
  if (wide.empty()) wide.InitFromWide(u"");
  String decoded;
  decoded.mute = true;
  DecodeHtmlEntities(wide, decoded);
  decoded.SelectAll();
  return decoded;
}

// A reference without its '#' part, URL-decoded and made absolute against
// the base file.
String ResolveFile(String reference, const String& base) {
  reference.RemoveUrlFragment();
  reference.SelectAll();
  String file;
  file.mute = true;
  ConvertUrlEncoding(reference, file, false);
  file.SelectAll();
  if (file.empty()) file.InitFromWide(u"");
  String folder = CopyInCodePage(base, kCodePageUtf16);
  folder.ResolveRelativePath(&file);
  file.SelectAll();
  return file;
}

// The indexes 0..n-1 ordered by the comparison (ties keep their order).
template <typename Less>
std::vector<uint32_t> SortIndexes(const Storage<NcxNavPoint>& list, Less less) {
  std::vector<uint32_t> order(list.Count());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return less(list[a], list[b]); });
  return order;
}

bool ComparePosition(const NcxNavPoint& a, const NcxNavPoint& b) {
  return a.textPosition < b.textPosition;
}

bool CompareTocOrder(const NcxNavPoint& a, const NcxNavPoint& b) {
  if (a.level != b.level) return a.level < b.level;
  return a.textPosition < b.textPosition;
}

bool CompareTargetOrder(const NcxNavPoint& a, const NcxNavPoint& b) { return a.level < b.level; }

}  // namespace

bool NcxDocument::LoadFile(const String& path) {
  XmlParser parser;
  parser.mute = true;
  if (parser.ParseFile(path) == -1) return false;
  // Muted, the parser records no error 30 for the elements it leaves out.
  too_deep_ = parser.elements_past_limit() > 0;
  if (parser.last_error != 0) return false;
  const uint32_t ncx = ChildNamed(parser, 0, u"ncx");
  if (ncx == kXmlNoNode) return false;
  const uint32_t map = ChildNamed(parser, ncx, u"navMap");
  if (map != kXmlNoNode) {
    const XmlNode& node = parser.NodeAt(map);
    for (uint32_t i = 0; i < node.ChildCount(); ++i) {
      const uint32_t child = node.Child(i);
      if (IsElement(parser, child, u"navPoint") &&
          !ReadNavPoint(parser, child, kMapMode, 0, nullptr)) {
        return false;
      }
    }
  }
  const XmlNode& node = parser.NodeAt(ncx);
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    const uint32_t child = node.Child(i);
    if (IsElement(parser, child, u"navList") &&
        !ReadNavPoint(parser, child, kListMode, 0, nullptr)) {
      return false;
    }
  }
  return true;
}

// Recursion follows the element nesting, which the parser bounds
// (XmlParser::kMaxOpenElements), so a deep file cannot exhaust the stack.
bool NcxDocument::ReadNavPoint(XmlParser& parser, uint32_t element, Mode mode, int32_t level,
                               NcxNavPoint* parent) {
  NcxNavPoint point;
  Attribute(parser, element, u"class", &point.pointClass);
  if (mode == kMapMode || level > 0) {
    const uint32_t content = ChildNamed(parser, element, u"content");
    if (content == kXmlNoNode || !Attribute(parser, content, u"src", &point.src)) return false;
    const XmlNode& node = parser.NodeAt(element);
    for (uint32_t i = 0; i < node.ChildCount(); ++i) {
      const uint32_t child = node.Child(i);
      NcxText item;
      if (IsElement(parser, child, u"tvx:meta")) {
        if (!Attribute(parser, child, u"name", &item.name) ||
            !parser.GetFirstText(parser.NodeAt(child), item.value)) {
          return false;
        }
        item.value.SelectAll();
        point.metadata.push_back(std::move(item));
      } else if (IsElement(parser, child, u"tvx:meta-img")) {
        if (!Attribute(parser, child, u"name", &item.name) ||
            !Attribute(parser, child, u"src", &item.value)) {
          return false;
        }
        point.imageMetadata.push_back(std::move(item));
      }
    }
  }
  const uint32_t label = ChildNamed(parser, element, u"navLabel");
  if (label == kXmlNoNode) return false;
  String text;
  text.mute = true;
  if (!parser.GetChildElementText(label, String(u"text"), text)) return false;
  text.SetCursor(-1, 1);
  text.TrimSelection();
  text.CropToSelection();
  text.SelectAll();
  point.label = std::move(text);
  point.level = level;
  point.parent = parent;

  NcxNavPoint* stored = (mode == kMapMode ? points_ : targets_).AppendNew();
  if (stored == nullptr) return false;
  *stored = std::move(point);
  if (parent != nullptr) {
    if (parent->firstChild == nullptr) parent->firstChild = stored;
    parent->lastChild = stored;
  }
  const XmlNode& node = parser.NodeAt(element);
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    const uint32_t child = node.Child(i);
    if (mode == kMapMode && IsElement(parser, child, u"navPoint")) {
      if (!ReadNavPoint(parser, child, kMapMode, level + 1, stored)) return false;
    } else if (mode == kListMode && level == 0 && IsElement(parser, child, u"navTarget")) {
      if (!ReadNavPoint(parser, child, kListMode, 1, stored)) return false;
    }
  }
  return true;
}

bool NcxDocument::ResolveTarget(NcxNavPoint& point, const BuildContext& context,
                                const std::vector<uint32_t>& byTarget, const String& base,
                                std::unordered_map<std::string, uint32_t>& found_at) {
  // Tables of contents name the same few documents over and over: a src
  // already resolved (the same bytes in the same code page) has its place.
  std::string key(reinterpret_cast<const char*>(point.src.data()), point.src.length());
  const int32_t code_page = point.src.code_page();
  key.append(reinterpret_cast<const char*>(&code_page), sizeof code_page);
  const auto known = found_at.find(key);
  if (known != found_at.end()) {
    point.textPosition = known->second;
    point.src = String();
    return ResolveImages(point, base);
  }
  ++resolved_sources_;
  const String src = DecodedUtf16(point.src);
  FileposRef target;
  target.targetAnchor = LinkAnchorOf(src);
  target.targetFile = ResolveFile(src, base);
  // The first-added target with that file and anchor: the index is a stable
  // sort of the targets, so the first equal one in it is that one.
  const Storage<FileposRef>& targets = context.linkTargets;
  const auto found = std::lower_bound(byTarget.begin(), byTarget.end(), target,
                                      [&targets](uint32_t i, const FileposRef& key) {
                                        return FileposRef::CompareTargets(targets[i], key) < 0;
                                      });
  point.textPosition =
      found != byTarget.end() && FileposRef::CompareTargets(targets[*found], target) == 0
          ? context.BookPosition(targets[*found])
          : 0;
  point.src = String();
  if (point.textPosition != 0) found_at.emplace(std::move(key), point.textPosition);
  if (point.textPosition == 0) {
    String where(target.targetFile);
    where.AppendWide(u"#");
    where.Append(target.targetAnchor);
    where.SelectAll();
    Reporter::ReportError(kErrorTocLinkNotResolved, this,
                          Reporter::RegisterText(where, kSlotKindText));
    return false;
  }
  return ResolveImages(point, base);
}

bool NcxDocument::ResolveImages(NcxNavPoint& point, const String& base) {
  for (NcxText& image : point.imageMetadata)
    image.value = ResolveFile(DecodedUtf16(image.value), base);
  return true;
}

bool NcxDocument::ResolveTargets(const String& base, const BuildContext& context,
                                 uint32_t textEnd) {
  if (points_.Count() == 0) return true;
  // A book has a link target for every anchor and document: each point looks
  // its target up in an index rather than walking them all.
  std::vector<uint32_t> byTarget(context.linkTargets.Count());
  if (!byTarget.empty() && !context.linkTargets.SortByTarget(byTarget.data())) return false;
  std::unordered_map<std::string, uint32_t> found_at;
  for (uint32_t i = 0; i < points_.Count(); ++i) {
    if (!ResolveTarget(points_[i], context, byTarget, base, found_at)) return false;
  }
  for (uint32_t i = 0; i < targets_.Count(); ++i) {
    if (targets_[i].level > 0 &&
        !ResolveTarget(targets_[i], context, byTarget, base, found_at)) {
      return false;
    }
  }
  const std::vector<uint32_t> order = SortIndexes(points_, ComparePosition);
  // Walked from the end with the points still waiting for their end, whose
  // levels rise towards the top: the first one of a level not above the
  // point's is the next such point in text order (a deep table would
  // otherwise look at every point after each one).
  std::vector<uint32_t> waiting;
  for (size_t k = order.size(); k-- > 0;) {
    NcxNavPoint& point = points_[order[k]];
    while (!waiting.empty() && points_[waiting.back()].level > point.level) waiting.pop_back();
    if (!waiting.empty()) {
      point.length = points_[waiting.back()].textPosition - point.textPosition;
    } else if (point.length == 0 && textEnd > point.textPosition) {
      point.length = textEnd - point.textPosition;
    }
    waiting.push_back(order[k]);
  }
  for (uint32_t i = 0; i < points_.Count(); ++i) {
    const NcxNavPoint& point = points_[i];
    const NcxNavPoint* parent = point.parent;
    if (parent == nullptr) continue;
    const uint64_t end = uint64_t{point.textPosition} + point.length;
    const uint64_t parentEnd = uint64_t{parent->textPosition} + parent->length;
    if (point.textPosition < parent->textPosition || end > parentEnd) {
      Reporter::ReportError(kErrorTocScope, this,
                            Reporter::RegisterText(point.label, kSlotKindText));
      return false;
    }
  }
  return true;
}

bool NcxDocument::AddTocEntry(IndexSet& set, const String& key, int32_t tableNumber,
                              NcxNavPoint& point) {
  IndexTable* table = set.Table(static_cast<uint32_t>(tableNumber));
  if (table == nullptr) return false;
  const uint32_t before = table->EntryCount();
  int32_t entry = -1;
  if (table->AddKey(false, nullptr, 0, &entry, key.length(), key.data()) || entry < 0 ||
      static_cast<uint32_t>(entry) < before) {
    return false;
  }
  point.entryNumber = entry;
  if (point.length != 0 && set.positions.Append(IndexPosition{point.textPosition, point.length,
                                                              kPositionUnnamedIndex, entry}) < 0) {
    return false;
  }
  auto define = [&](std::vector<NcxText>& items, int32_t type) {
    for (NcxText& item : items) {
      const String name = CopyInCodePage(item.name, set.codePage);
      int32_t tag = 0, property = 0;
      const int32_t code =
          set.DefineProperty(name.data(), name.length(), tableNumber, type, &tag, &property);
      if (code != 0) {
        Reporter::ReportError(code, &set);
        return false;
      }
      item.tag = tag;
    }
    return true;
  };
  return define(point.metadata, kPropertyText) && define(point.imageMetadata, kPropertyImage);
}

bool NcxDocument::WriteEntryTags(IndexTable& table, MediaRecordResolver& resolver,
                                 NcxNavPoint& point) {
  const int32_t entry = point.entryNumber;
  auto put = [&](uint32_t tag, uint32_t value) {
    return !table.SetEntryTagValue(&value, entry, tag);
  };
  auto intern = [&](uint32_t tag, const String& text, bool counted) {
    const int32_t reference = counted ? table.InternCountedString(text) : table.InternString(text);
    return reference >= 0 && put(tag, static_cast<uint32_t>(reference));
  };
  // A label the book's code page cannot hold whole is named (the table
  // would only say that some conversion was inexact).
  String label(point.label);
  if (table.code_page() != -1 && label.code_page() != -1)
    ConvertForBook(label, table.code_page(), this);
  if (!intern(kTagLabel, label, true) || !put(kTagLevel, static_cast<uint32_t>(point.level))) {
    return false;
  }
  if (point.parent != nullptr &&
      !put(kTagParent, static_cast<uint32_t>(point.parent->entryNumber))) {
    return false;
  }
  if (point.firstChild != nullptr &&
      (!put(kTagFirstChild, static_cast<uint32_t>(point.firstChild->entryNumber)) ||
       !put(kTagLastChild, static_cast<uint32_t>(point.lastChild->entryNumber)))) {
    return false;
  }
  if (point.textPosition != 0 && !put(kTagPosition, point.textPosition)) return false;
  if (point.length != 0 && !put(kTagLength, point.length)) return false;
  if (!point.pointClass.empty() && !intern(kTagClass, point.pointClass, false)) return false;
  for (const NcxText& item : point.metadata) {
    const uint32_t low = static_cast<uint32_t>(item.tag) & 0xFF;
    if (low < kFirstPropertyTag || low > kLastPropertyTag ||
        !intern(static_cast<uint32_t>(item.tag), item.value, false)) {
      return false;
    }
  }
  for (const NcxText& item : point.imageMetadata) {
    const uint32_t record = resolver.Resolve(item.value);
    if (record == 0xFFFF || !put(static_cast<uint32_t>(item.tag), record)) return false;
  }
  return true;
}

bool NcxDocument::WriteList(IndexSet& set, int32_t tableNumber, MediaRecordResolver& resolver,
                            Storage<NcxNavPoint>& list, const std::vector<uint32_t>& order,
                            const char* prefix, uint32_t width) {
  for (uint32_t rank = 0; rank < order.size(); ++rank) {
    String key;
    key.InitFromMultiByte(prefix, kCodePageWindows1252);
    key.AppendPaddedNumber(rank, 16, width);
    key.SelectAll();
    if (!AddTocEntry(set, key, tableNumber, list[order[rank]])) return false;
  }
  IndexTable* table = set.Table(static_cast<uint32_t>(tableNumber));
  for (const uint32_t i : order) {
    if (table == nullptr || !WriteEntryTags(*table, resolver, list[i])) return false;
  }
  return true;
}

bool NcxDocument::WriteTocIndex(IndexSet* set, MediaRecordResolver& resolver) {
  if (points_.Count() == 0) return true;
  if (set == nullptr) return false;
  const int32_t table = set->GetUnnamedTable();
  if (table < 0 || set->Table(static_cast<uint32_t>(table)) == nullptr) return false;
  // The collations ignore '|', so "|0" would meet "0" as the same key: ties
  // are broken by the bytes. (A table that already holds keys of the book's
  // own mark-up keeps its mode.)
  set->Table(static_cast<uint32_t>(table))->SetExactKeys();
  // One key digit for every 16 entries of the longer list, so the keys of
  // both lists have one width.
  const uint32_t width = (std::max(points_.Count(), targets_.Count()) - 1) / 16 + 1;
  if (!WriteList(*set, table, resolver, points_, SortIndexes(points_, CompareTocOrder), "",
                 width)) {
    return false;
  }
  if (targets_.Count() == 0) return false;
  return WriteList(*set, table, resolver, targets_, SortIndexes(targets_, CompareTargetOrder), "|",
                   width);
}
