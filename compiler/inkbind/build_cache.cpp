#include "build_cache.h"

#include "path_services.h"
#include "xml_make_text.h"

BuildCache::~BuildCache() {
  if (!path_.empty()) document_.SaveFile(kCodePageUtf8, path_, String());
}

bool BuildCache::Load(const String& path) {
  path_ = path;
  document_.Reset();
  items_.Clear();
  bool loaded = false;
  // A cache that cannot be read is simply rebuilt: its problems are nobody's
  // concern, so the parser stays quiet.
  document_.mute = true;
  PathAttributeData info;
  if (GetPathAttributes(path, &info) && (info.attributes & kPathAttributeDirectory) == 0 &&
      info.size != 0)
    loaded = document_.ParseFile(path) != -1;
  document_.mute = false;

  root_ = kXmlNoNode;
  const XmlNode& top = document_.NodeAt(0);
  for (uint32_t i = 0; i < top.ChildCount() && root_ == kXmlNoNode; ++i) {
    const XmlNode& child = document_.NodeAt(top.Child(i));
    if (child.kind == kXmlElement && child.text.EqualsWide(u"build-parameters"))
      root_ = top.Child(i);
  }
  // The file is ours and always complete: an element left open (a file cut
  // short) or a stray end tag means it was damaged, and writing it back
  // would nest later items inside the open one.
  for (uint32_t i = 0; loaded && i < document_.NodeCount(); ++i) {
    const XmlNode& node = document_.NodeAt(i);
    if ((node.kind == kXmlElement && !node.closed) || node.kind == kXmlEndTag) loaded = false;
  }
  if (!loaded || document_.last_error != 0 || root_ == kXmlNoNode) {
    StartNewDocument();
    return false;
  }
  const XmlNode& root = document_.NodeAt(root_);
  for (uint32_t i = 0; i < root.ChildCount(); ++i)
    if (document_.NodeAt(root.Child(i)).kind == kXmlElement) Index(root.Child(i));
  return true;
}

void BuildCache::StartNewDocument() {
  document_.Reset();
  items_.Clear();
  XmlNode declaration;
  declaration.kind = kXmlMarkup;
  declaration.text = String(u"?xml version=\"1.0\" encoding=\"utf-8\"?");
  XmlParser::AppendChildNode(declaration, document_, 0);
  root_ = AddElement(0, u"build-parameters");
}

uint32_t BuildCache::AddElement(uint32_t parent, const char16_t* name) {
  XmlNode element;
  element.kind = kXmlElement;
  element.text = String(name);
  element.closed = 1;  // written with its end tag, so that it reads back as it was
  return XmlParser::AppendChildNode(element, document_, parent);
}

void BuildCache::Index(uint32_t item) {
  String id;
  if (!document_.GetAttribute(item, String(u"id"), id, true)) return;
  const TextKey key(id);
  items_.Set(key.bytes(), key.length(), item);
}

uint32_t BuildCache::FindItem(const String& itemId) const {
  const TextKey key(itemId);
  const int32_t entry = items_.Find(key.bytes(), key.length());
  return entry < 0 ? kXmlNoNode : items_.Value(static_cast<uint32_t>(entry));
}

uint32_t BuildCache::ChildElement(uint32_t parent, uint32_t ordinal) {
  const XmlNode& node = document_.NodeAt(parent);
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    const uint32_t child = node.Child(i);
    if (document_.NodeAt(child).kind == kXmlElement && ordinal-- == 0) return child;
  }
  return kXmlNoNode;
}

bool BuildCache::GetStored(const String& itemId, uint32_t ordinal, String& markup) {
  markup = String();
  const uint32_t item = FindItem(itemId);
  if (item == kXmlNoNode) return false;
  const uint32_t stored = ChildElement(item, ordinal);
  if (stored == kXmlNoNode) return false;
  document_.GetNodeMarkup(-1, stored, markup, true);
  return true;
}

void BuildCache::Store(const String& itemId, uint32_t ordinal, XmlParser& work, uint32_t instance) {
  uint32_t item = FindItem(itemId);
  if (item == kXmlNoNode) {
    item = AddElement(root_, u"item");
    if (item == kXmlNoNode) return;
    document_.SetAttribute(true, String(u"id"), item, itemId);
    Index(item);
  }
  const uint32_t stored = ChildElement(item, ordinal);
  if (stored != kXmlNoNode) {
    document_.ReplaceWithCopy(stored, instance, work);
    return;
  }
  // Instances of one item can be built out of order (an order level at a
  // time): empty places keep each stored instance at its own position.
  uint32_t present = 0;
  while (ChildElement(item, present) != kXmlNoNode) ++present;
  for (; present < ordinal; ++present) AddElement(item, u"not-built");
  document_.CopySubtree(item, instance, work, false, -1);
}
