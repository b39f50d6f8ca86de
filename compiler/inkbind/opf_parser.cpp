/*
 * Reads an OPF package document as a tree of nodes and answers questions about its manifest,
 * spine, guide and metadata. FindSections records the node number of each section, 0 standing for
 * a missing one; CompleteSpine then adds itemrefs, BuildItemTable maps ids to manifest nodes, and
 * ResolveSpine checks the idrefs against them. The queries work on those node numbers, so they
 * depend on these steps having run in that order. Lookups by id and the manifest count go through
 * virtual methods, so a derived package can add generated items to the answers.
 */
#include "opf_parser.h"

#include "build_context.h"
#include "reporter.h"
#include "text_codecs.h"
#include "text_encoding.h"
#include "xml_make_text.h"
#include "xsl_parser.h"

namespace {

constexpr int32_t kErrorNoManifest = 169;
constexpr int32_t kErrorNoSpine = 170;
constexpr int32_t kErrorNoDcMetadata = 171;
constexpr int32_t kErrorUnknownIdref = 172;
constexpr int32_t kWarningUnknownContentType = 62;

// Media types of the documents that belong in the spine.
const char16_t* const kDocumentTypes[] = {u"text/x-oeb1-document", u"text/html",
                                          u"application/xhtml+xml", u"application/x-dtbook+xml"};

struct ContentType {
  const char16_t* value;
  int32_t code;
  bool prefix;
};

// The first match wins, and only the entries marked as prefixes match a longer value: "image/png"
// gives 513, while "application/x-tavrel-subscription-feed" gives 258 and is not caught by the
// shorter 257 entry.
const ContentType kContentTypes[] = {
    {u"text/x-oeb1-document", 2, false},
    {u"application/x-tavrel-subscription", 257, false},
    {u"application/x-tavrel-subscription-feed", 258, false},
    {u"application/x-tavrel-subscription-magazine", 259, false},
    {u"image/", 513, true},
    {u"application/msword", 514, false},
    {u"application/vnd.ms-excel", 515, false},
    {u"application/vnd.ms-powerpoint", 516, false},
    {u"text/plain", 517, false},
    {u"text/html", 518, false},
    {u"application/vnd.tavrel-game", 102, false},
    {u"application/vnd.tavrel-franklin-ua-game", 101, false},
    {u"audio/", 4, true},
};

bool IsElement(XmlParser& parser, uint32_t node, const char16_t* name) {
  const XmlNode& n = parser.NodeAt(node);
  return n.kind == kXmlElement && n.text.EqualsWide(name);
}

// The attribute's value (unescaped when asked); empty when absent.
String Attribute(XmlParser& parser, uint32_t node, const String& name, bool unescape = false) {
  String value;
  value.mute = true;
  // An absent attribute and an empty one look the same to the caller; code that must tell them
  // apart calls GetAttribute itself.
  if (!parser.GetAttribute(node, name, value, unescape)) value = String();
  value.SelectAll();
  return value;
}
String Attribute(XmlParser& parser, uint32_t node, const char16_t* name, bool unescape = false) {
  return Attribute(parser, node, String(name), unescape);
}

// Narrows the selection to the text without its surrounding blanks, cuts the text down to that
// selection and selects what is left.
void Trim(String& text) {
  text.SetCursor(-1, 1);
  text.TrimSelection();
  text.CropToSelection();
  text.SelectAll();
}

// A UTF-16 copy of the whole text, empty ones labelled too (paths are
// combined only with texts of their own encoding).
String Utf16Path(const String& text) {
  String copy = CopyInCodePage(text, kCodePageUtf16);
  if (copy.empty()) copy.InitFromWide(u"");
  return copy;
}

// The value read as a decimal number.
uint32_t NumberOf(const String& value) {
  String copy(value);
  copy.SelectAll();
  return copy.ParseUnsigned(10);
}

}  // namespace

// An empty value gives -1 silently; a value that no table entry matches gives -1 with warning 62.
int32_t BookTypeOfContentType(const String& value, Reportable* report) {
  if (value.empty()) return -1;
  String whole(value);
  whole.SelectAll();
  for (const ContentType& type : kContentTypes) {
    if (type.prefix ? whole.StartsWithWide(type.value) : whole.EqualsWide(type.value)) {
      return type.code;
    }
  }
  Reporter::ReportWarning(kWarningUnknownContentType, report);
  return -1;
}

OpfParser::OpfParser() { ClearPackage(); }

// Node numbers, item table and cursor all refer to the parsed tree, so they are dropped together
// with it; a number kept from an earlier package would point at an unrelated node of the next one.
void OpfParser::ClearPackage() {
  Reset();
  manifestNode = spineNode = metadataNode = dcMetadataNode = xMetadataNode = guideNode = 0;
  documentCodePage = -1;
  itemTable_.Clear();
  ResetCursor();
}

// Index -1 marks the cursor as unset, which makes the next GetManifestItem count from the first
// child.
void OpfParser::ResetCursor() {
  cursorIndex_ = -1;
  cursorPosition_ = 0;
  cursorNode_ = 0;
}

// Looks at direct children only and appends to out without clearing it, so callers pass a fresh
// stack.
void OpfParser::ChildElements(uint32_t parent, const char16_t* name, Stack<uint32_t>& out) {
  const XmlNode& node = NodeAt(parent);
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    const uint32_t child = node.Child(i);
    if (IsElement(*this, child, name)) out.Append(child);
  }
}

// Answers true for an absent attribute as well, with out emptied, so an item without an href still
// counts as found and no earlier value is left in out.
bool OpfParser::GetDecodedAttribute(uint32_t node, const char16_t* name, String& out) {
  const String raw = Attribute(*this, node, name);
  out = String();
  if (raw.empty()) return true;
  out.mute = true;
  ConvertUrlEncoding(raw, out, false);
  out.SelectAll();
  return true;
}

bool OpfParser::FindSections() {
  // Starts at 1 because 0 means "no such section". Elements are found at any depth, and where a
  // name occurs more than once the last one in node order is kept.
  for (uint32_t i = 1; i < NodeCount(); ++i) {
    const XmlNode& node = NodeAt(i);
    if (node.kind != kXmlElement) continue;
    if (node.text.EqualsWide(u"metadata")) metadataNode = i;
    if (node.text.EqualsWide(u"dc-metadata")) dcMetadataNode = i;
    if (node.text.EqualsWide(u"x-metadata")) xMetadataNode = i;
    if (node.text.EqualsWide(u"spine")) spineNode = i;
    if (node.text.EqualsWide(u"manifest")) manifestNode = i;
    if (node.text.EqualsWide(u"guide")) guideNode = i;
  }
  // Packages may put their dc: elements straight into metadata without a dc-metadata element. One
  // such child is enough to make metadata itself the dc section; otherwise the section stays 0 and
  // BuildItemTable reports it.
  if (dcMetadataNode == 0 && metadataNode != 0) {
    const XmlNode& metadata = NodeAt(metadataNode);
    for (uint32_t i = 0; i < metadata.ChildCount(); ++i) {
      const XmlNode& child = NodeAt(metadata.Child(i));
      if (child.kind == kXmlElement && child.text.StartsWithWide(u"dc:")) {
        dcMetadataNode = metadataNode;
        break;
      }
    }
  }
  return true;
}

// Appends an itemref for every manifest document the spine does not name, in manifest order. With
// documents a and b and an image c in the manifest and only a in the spine, the spine becomes a,
// b. A missing section is left for BuildItemTable to report.
void OpfParser::CompleteSpine() {
  if (manifestNode == 0 || spineNode == 0) return;
  // The idrefs of the spine's children (compared exactly), so that a long
  // manifest is not matched against the whole spine item by item.
  SortedDictionary named;
  const XmlNode& spine = NodeAt(spineNode);
  for (uint32_t s = 0; s < spine.ChildCount(); ++s) {
    const uint32_t child = spine.Child(s);
    if (NodeAt(child).kind != kXmlElement) continue;
    const TextKey key(Attribute(*this, child, u"idref"));
    named.Insert(key.bytes(), key.length(), false);
  }
  const XmlNode& manifest = NodeAt(manifestNode);
  const uint32_t count = manifest.ChildCount();
  for (uint32_t i = 0; i < count; ++i) {
    // Appending an itemref below adds a node to the same tree, so the manifest node is fetched
    // again in each round instead of relying on a reference taken before the append.
    const uint32_t item = NodeAt(manifestNode).Child(i);
    if (NodeAt(item).kind != kXmlElement) continue;
    const String type = Attribute(*this, item, u"media-type");
    bool document = false;
    for (const char16_t* t : kDocumentTypes) document |= type.EqualsWide(t);
    if (!document) continue;
    const String id = Attribute(*this, item, u"id");
    const TextKey key(id);
    if (named.Find(key.bytes(), key.length()) >= 0) continue;
    XmlNode record;
    record.kind = kXmlElement;
    record.text = String(u"itemref");
    // The new element takes its encoding from the id it will carry, or from the spine element's
    // name when the id has none.
    record.text.AdoptEncodingOf(id.kind() != kEncodingNone ? id : NodeAt(spineNode).text);
    record.closed = 1;
    record.self_closed = 1;
    const uint32_t itemref = AppendChildNode(record, *this, spineNode);
    if (itemref == kXmlNoNode) return;
    SetAttribute(false, String(u"idref"), itemref, id);
    // Remembering the id keeps a second manifest item with the same id from adding another
    // itemref.
    named.Insert(key.bytes(), key.length(), false);
  }
}

// Reports the first missing section only, in the order manifest, spine, dc metadata. The table it
// fills is what FindManifestNodeById searches, so a lookup by id finds no manifest item before
// this has run.
bool OpfParser::BuildItemTable() {
  if (manifestNode == 0) {
    Reporter::ReportError(kErrorNoManifest, this);
    return false;
  }
  if (spineNode == 0) {
    Reporter::ReportError(kErrorNoSpine, this);
    return false;
  }
  if (dcMetadataNode == 0) {
    Reporter::ReportError(kErrorNoDcMetadata, this);
    return false;
  }
  itemTable_.Clear();
  Stack<uint32_t> items;
  ChildElements(manifestNode, u"item", items);
  // Count() is one more than the number of nodes collected, hence the "+ 1" here and in the other
  // loops over a Stack, and the "- 1" where a count is returned.
  for (uint32_t i = 0; i + 1 < items.Count(); ++i) {
    const uint32_t item = items.GetOrDefault(i);
    const TextKey key(Attribute(*this, item, u"id"));
    itemTable_.Set(key.bytes(), key.length(), item);
  }
  ResetCursor();
  return true;
}

// Stops at the first idref that names nothing and reports it with its text. Callers that walk the
// spine rely on this check, because NextSpineItem answers an unknown idref as it answers the end.
bool OpfParser::ResolveSpine() {
  if (spineNode == 0) return true;
  Stack<uint32_t> itemrefs;
  ChildElements(spineNode, u"itemref", itemrefs);
  for (uint32_t i = 0; i + 1 < itemrefs.Count(); ++i) {
    const String idref = Attribute(*this, itemrefs.GetOrDefault(i), u"idref");
    String href, type;
    if (!FindManifestItemById(idref, href, type)) {
      Reporter::ReportError(kErrorUnknownIdref, this, Reporter::RegisterText(idref, kSlotKindText));
      return false;
    }
  }
  return true;
}

// Searches the real manifest items only and never generated ones; the result is a node number of
// the tree, not an index for GetManifestItem.
int32_t OpfParser::FindManifestNodeById(const String& id) {
  const TextKey key(id);
  const int32_t entry = itemTable_.Find(key.bytes(), key.length());
  return entry < 0 ? -1 : static_cast<int32_t>(itemTable_.Value(entry));
}

bool OpfParser::FindManifestItemById(const String& id, String& href, String& mediaType) {
  const int32_t node = FindManifestNodeById(id);
  if (node < 0) return false;
  GetDecodedAttribute(node, u"href", href);
  mediaType = Attribute(*this, node, u"media-type");
  return true;
}

// Compares the item's "type" attribute, not its media-type, and returns the node number of the
// first match. Note that mediaType comes before href here, the reverse of FindManifestItemById;
// with no match both stay untouched.
int32_t OpfParser::FindManifestItemByType(const String& type, String& mediaType, String& href) {
  if (manifestNode == 0) return -1;
  Stack<uint32_t> items;
  ChildElements(manifestNode, u"item", items);
  for (uint32_t i = 0; i + 1 < items.Count(); ++i) {
    const uint32_t item = items.GetOrDefault(i);
    if (!Attribute(*this, item, u"type").Equals(type)) continue;
    mediaType = Attribute(*this, item, u"media-type");
    GetDecodedAttribute(item, u"href", href);
    return static_cast<int32_t>(item);
  }
  return -1;
}

int32_t OpfParser::CountManifestItems() {
  if (manifestNode == 0) return 0;
  Stack<uint32_t> selected;
  // Must select the same items that GetManifestItem walks, those with a non-empty media-type, or
  // indexes below the count would find nothing. A failed selection counts as 0.
  if (SelectXmlNodes(String(u"item[@media-type!='']"), *this, manifestNode, selected) != 0) {
    return 0;
  }
  return static_cast<int32_t>(selected.Count() - 1);
}

bool OpfParser::GetManifestItem(int32_t index, String& id, String& href, String& mediaType) {
  if (index < 0 || manifestNode == 0) return false;
  const XmlNode& manifest = NodeAt(manifestNode);
  int32_t counted = 0;
  uint32_t position = 0;
  // Resumes at the item returned last, so asking for rising indexes does not rescan the manifest
  // each time. The stored node must still stand at the stored position; if not, or when a smaller
  // index is asked for, counting starts over.
  if (cursorIndex_ >= 0 && index >= cursorIndex_ && cursorPosition_ < manifest.ChildCount() &&
      manifest.Child(cursorPosition_) == cursorNode_) {
    counted = cursorIndex_;
    position = cursorPosition_;
  }
  for (; position < manifest.ChildCount(); ++position) {
    const uint32_t child = manifest.Child(position);
    if (!IsElement(*this, child, u"item")) continue;
    String type = Attribute(*this, child, u"media-type");
    if (type.empty()) continue;
    // The cursor points at the returned item itself, which is therefore counted again: after index
    // 2, a request for 3 starts with counted 2, passes that item, making it 3, and stops at the
    // next item with a type.
    if (counted++ < index) continue;
    id = Attribute(*this, child, u"id");
    GetDecodedAttribute(child, u"href", href);
    mediaType = std::move(type);
    cursorIndex_ = index;
    cursorPosition_ = position;
    cursorNode_ = child;
    return true;
  }
  return false;
}

int32_t OpfParser::CountSpineItems() {
  if (spineNode == 0 || manifestNode == 0) return 0;
  Stack<uint32_t> itemrefs;
  ChildElements(spineNode, u"itemref", itemrefs);
  return static_cast<int32_t>(itemrefs.Count() - 1);
}

// *position is a child position of the spine, not an item number: start with 0 and pass it back
// unchanged. It has already moved past the itemref, and id and linear are set, when false comes
// from an unknown idref rather than from the end.
bool OpfParser::NextSpineItem(uint32_t* position, String& href, String& mediaType, String* id,
                              String* linear) {
  if (spineNode == 0 || manifestNode == 0) return false;
  const XmlNode& spine = NodeAt(spineNode);
  while (*position < spine.ChildCount() && !IsElement(*this, spine.Child(*position), u"itemref")) {
    ++*position;
  }
  if (*position >= spine.ChildCount()) return false;
  const uint32_t itemref = spine.Child(*position);
  ++*position;
  const String idref = Attribute(*this, itemref, u"idref");
  if (id != nullptr) *id = idref;
  if (linear != nullptr) *linear = Attribute(*this, itemref, u"linear");
  return FindManifestItemById(idref, href, mediaType);
}

// Moves only the first itemref with this idref. Child positions change with the move, so a walk
// with NextSpineItem should not be under way.
bool OpfParser::MoveSpineItemToEnd(const String& id) {
  if (spineNode == 0) return false;
  Stack<uint32_t> itemrefs;
  ChildElements(spineNode, u"itemref", itemrefs);
  for (uint32_t i = 0; i + 1 < itemrefs.Count(); ++i) {
    const uint32_t itemref = itemrefs.GetOrDefault(i);
    if (Attribute(*this, itemref, u"idref").Compare(id, false, true) != 0) continue;
    MoveNode(itemref, spineNode);
    return true;
  }
  return false;
}

bool OpfParser::GetTocHref(String& href) {
  if (spineNode == 0 || manifestNode == 0) return false;
  String toc;
  toc.mute = true;
  // Asks for the attribute directly, so that a spine without toc answers false instead of looking
  // up an empty id.
  if (!GetAttribute(spineNode, String(u"toc"), toc, true)) return false;
  toc.SelectAll();
  String type;
  return FindManifestItemById(toc, href, type);
}

int32_t OpfParser::CountGuideReferences() {
  if (guideNode == 0) return 0;
  Stack<uint32_t> references;
  ChildElements(guideNode, u"reference", references);
  return static_cast<int32_t>(references.Count() - 1);
}

bool OpfParser::GetGuideReference(int32_t index, String& title, String& href, String& type,
                                  String& onclick) {
  if (guideNode == 0 || index < 0) return false;
  Stack<uint32_t> references;
  ChildElements(guideNode, u"reference", references);
  // With 3 references Count() is 4, so index 2 passes and index 3 is refused. The cast relies on
  // negative indexes having been turned away above.
  if (static_cast<uint32_t>(index) + 1 >= references.Count()) return false;
  const uint32_t reference = references.GetOrDefault(index);
  title = Attribute(*this, reference, u"title");
  type = Attribute(*this, reference, u"type");
  onclick = Attribute(*this, reference, u"onclick");
  GetDecodedAttribute(reference, u"href", href);
  return true;
}

// Names starting with "dc:" are looked for in the dc section, all others in x-metadata; the result
// is 0 when that section is missing.
uint32_t OpfParser::MetadataSection(const String& name) const {
  return name.StartsWithWide(u"dc:") ? dcMetadataNode : xMetadataNode;
}

// The index counts only elements that pass the filter: if the first of three lacks the attribute,
// index 0 is the second. A null attributeName switches the filter off, and a null attributeValue
// accepts any value as long as the attribute is present. Returns 0 when there is no such element.
uint32_t OpfParser::NthMetadataElement(const String& name, int32_t index,
                                       const String* attributeName, const String* attributeValue) {
  const uint32_t section = MetadataSection(name);
  if (section == 0 || index < 0) return 0;
  const XmlNode& parent = NodeAt(section);
  int32_t counted = 0;
  for (uint32_t i = 0; i < parent.ChildCount(); ++i) {
    const uint32_t child = parent.Child(i);
    const XmlNode& node = NodeAt(child);
    if (node.kind != kXmlElement || !node.text.Equals(name)) continue;
    if (attributeName != nullptr) {
      String value;
      value.mute = true;
      if (!GetAttribute(child, *attributeName, value, true)) continue;
      value.SelectAll();
      if (attributeValue != nullptr && !value.Equals(*attributeValue)) continue;
    }
    if (counted++ == index) return child;
  }
  return 0;
}

bool OpfParser::GetMetadataText(const String& name, String& text, int32_t index,
                                const String* attributeName, const String& attributeValue) {
  // The value is passed along in every case but has an effect only together with an attribute
  // name.
  const uint32_t element = NthMetadataElement(name, index, attributeName, &attributeValue);
  if (element == 0) return false;
  text = String();
  text.mute = true;
  // An element whose text cannot be read gives an empty text and still true; false is kept for an
  // element that is not there.
  if (!GetInnerText(text, element, -1, true)) text = String();
  Trim(text);
  return true;
}

bool OpfParser::GetMetadataAttribute(const String& name, const String& attributeName, String& value,
                                     int32_t index) {
  // Elements without the attribute are not counted, so false means that fewer than index + 1
  // elements carry it.
  const uint32_t element = NthMetadataElement(name, index, &attributeName, nullptr);
  if (element == 0) return false;
  value = Attribute(*this, element, attributeName, true);
  return true;
}

// Considers only meta elements directly below metadata and takes the first with this name; a meta
// without content still answers true, with an empty content.
bool OpfParser::GetMetaContent(const String& name, String& content) {
  if (metadataNode == 0) return false;
  Stack<uint32_t> metas;
  ChildElements(metadataNode, u"meta", metas);
  for (uint32_t i = 0; i + 1 < metas.Count(); ++i) {
    const uint32_t meta = metas.GetOrDefault(i);
    if (!Attribute(*this, meta, u"name").Equals(name)) continue;
    content = Attribute(*this, meta, u"content");
    return true;
  }
  return false;
}

// A null pointer skips its option. The two flags and the content type are written whether or not
// the package sets them, while an audio field keeps the caller's value when its attribute is
// absent.
void OpfParser::ReadOutputOptions(bool* keepDynamicFolders, bool* aspAsBinary, int32_t* contentType,
                                  AudioOutputSettings* audio) {
  // The first selected node's value; false when the request selects nothing
  // or fails.
  auto select = [this](const char16_t* request, String* value) {
    Stack<uint32_t> selected;
    // A count below 2 means nothing was selected, because of the extra slot in Stack.
    if (SelectXmlNodes(String(request), *this, 0, selected) != 0 || selected.Count() < 2) {
      return false;
    }
    if (value != nullptr) {
      *value = NodeAt(selected.GetOrDefault(0)).text;
      value->SelectAll();
    }
    return true;
  };
  String value;
  if (aspAsBinary != nullptr) {
    *aspAsBinary = select(u"/package/metadata/x-metadata/output[@asp-as-binary='yes']", nullptr);
  }
  // The attribute asks for the opposite, so folders are kept unless it is exactly requested to
  // flatten them.
  if (keepDynamicFolders != nullptr) {
    *keepDynamicFolders =
        !select(u"/package/metadata/x-metadata/output[@flatten-dynamic-dir='yes']", nullptr);
  }
  if (contentType != nullptr) {
    *contentType = select(u"/package/metadata/x-metadata/output/@content-type", &value)
                       ? BookTypeOfContentType(value, this)
                       : -1;
  }
  if (audio == nullptr) return;
  if (select(u"/package/metadata/x-metadata/audio-output/@max-bit-rate", &value)) {
    const uint32_t rate = NumberOf(value);
    // A rate of 0 is stored as -1.
    audio->maxBitRate = rate == 0 ? -1 : static_cast<int32_t>(rate);
  }
  if (select(u"/package/metadata/x-metadata/audio-output/@max-frequency", &value)) {
    // Both bounds are included: 44100 is kept, while 8000 and 96000 both become -1.
    const uint32_t frequency = NumberOf(value);
    audio->maxFrequency =
        frequency >= 8001 && frequency <= 48000 ? static_cast<int32_t>(frequency) : -1;
  }
  if (select(u"/package/metadata/x-metadata/audio-output/@max-channels", &value)) {
    const uint32_t channels = NumberOf(value);
    // Any number but 1 or 2 becomes 2, so "6" gives 2 rather than the -1 used for rate and
    // frequency.
    audio->maxChannels = channels == 1 || channels == 2 ? static_cast<int32_t>(channels) : 2;
  }
  if (select(u"/package/metadata/x-metadata/audio-output/@ogg-pass-through", &value)) {
    // Once the attribute is there, every value other than "no" turns this on.
    audio->oggPassThrough = !value.EqualsWide(u"no");
  }
}

int32_t OpfParser::GetOutputEncoding() {
  String name;
  if (!GetMetadataAttribute(String(u"output"), String(u"encoding"), name, 0)) {
    return kCodePageWindows1252;
  }
  String probe;
  probe.mute = true;
  // The name is applied to an empty text just to see which code page results. A name that is not
  // recognised, or one that leads to another code page, falls back to Windows-1252 without a
  // message.
  if (ApplyCharsetName(probe, name) == 0 &&
      (probe.code_page() == kCodePageWindows1252 || probe.code_page() == kCodePageUtf8)) {
    return probe.code_page();
  }
  return kCodePageWindows1252;
}

// Resolves against the package document's own path, with both sides in UTF-16 first. An empty href
// stays empty, so it never turns into a path of its own.
String OpfParser::AbsolutePath(const String& href) const {
  if (href.empty()) return String();
  String path = Utf16Path(href);
  String base = Utf16Path(packagePath);
  base.ResolveRelativePath(&path);
  path.SelectAll();
  return path;
}

// Adds nothing for a blank href, so a caller that needs to know compares the count before and
// after.
void OpfParser::AppendAbsolute(const String& href, Storage<String>& paths) {
  String trimmed(href);
  trimmed.mute = true;
  Trim(trimmed);
  if (trimmed.empty()) return;
  paths.Append(AbsolutePath(trimmed));
}

void OpfParser::CollectMediaFiles(Storage<String>& paths, Storage<String>& mediaTypes) {
  paths.Clear();
  // This virtual count includes generated items in a derived package, so their files are collected
  // too.
  const int32_t count = CountManifestItems();
  for (int32_t i = 0; i < count; ++i) {
    String id, href, type;
    if (!GetManifestItem(i, id, href, type)) continue;
    if (type.StartsWithWide(u"text/") || type.StartsWithWide(u"application/") || type.IsBlank()) {
      continue;
    }
    const uint32_t before = paths.Count();
    AppendAbsolute(href, paths);
    // A type is added only when its path was, so a blank href does not leave a type without a
    // path.
    if (paths.Count() != before) mediaTypes.Append(type);
  }
}

void OpfParser::CollectAspPages(Storage<String>& paths) {
  paths.Clear();
  const int32_t count = CountManifestItems();
  for (int32_t i = 0; i < count; ++i) {
    String id, href, type;
    if (GetManifestItem(i, id, href, type) && type.EqualsWide(u"text/asp")) {
      AppendAbsolute(href, paths);
    }
  }
}

bool OpfParser::CollectAudioItems(Storage<StringPair>& pairs) {
  // Loading made sure that every spine entry names an item.
  uint32_t position = 0;
  String href, type, id;
  while (NextSpineItem(&position, href, type, &id, nullptr)) {
    if (!type.StartsWithWide(u"audio/")) continue;
    StringPair* pair = pairs.AppendNew();
    if (pair == nullptr) break;
    pair->first = href;
    // Generated items have no manifest node, so they take the name from the href like manifest
    // items without a title attribute.
    const int32_t node = FindManifestNodeById(id);
    String title;
    title.mute = true;
    if (node >= 0 && GetAttribute(static_cast<uint32_t>(node), String(u"title"), title, true)) {
      title.SelectAll();
      pair->second = std::move(title);
    } else {
      String name(href);
      name.mute = true;
      name.SelectBaseName(false, false);
      name.CropToSelection();
      pair->second = std::move(name);
    }
  }
  // Pairs are appended without clearing, so the answer covers whatever the caller's list already
  // held.
  return pairs.Count() != 0;
}
