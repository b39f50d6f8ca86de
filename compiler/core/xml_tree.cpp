// XmlParser: queries and edits of the node tree.

#include "reporter.h"
#include "text_codecs.h"
#include "xml_node_walker.h"
#include "xml_parser.h"

namespace {

// Answers queries on the node tree and edits it. Nodes live in nodes_ and are named by index, 0
// being the document. A link is recorded twice, in the parent's child list and in the child's
// parent field, so an edit has to update both. Queries scan a child list or use XmlNodeWalker, and
// decode escapes through Unescape. New nodes come from AppendChildNode and CopySubtree, and
// ReplaceWithCopy joins a deletion to a copy. Deleting marks the record kXmlDeleted and leaves its
// slot in place, so the indexes of other nodes stay valid.
bool IsContainer(const XmlNode& node) {
  return node.kind == kXmlElement || node.kind == kXmlDocument;
}

// Decoding into a local first means out is not overwritten while in is still being read. The whole
// result is left selected for later operations that work on the selection.
void Unescape(const String& in, String& out) {
  String decoded;
  ConvertHtmlEscapes(in, decoded, false);
  out = std::move(decoded);
  out.SelectAll();
}

}  // namespace

// The first child of the kind whose name (an attribute's second text, an
// element's text) equals `name`, ignoring ASCII case.
static uint32_t FindNamedChild(const String& name, XmlParser& parser, const XmlNode& node,
                               int32_t kind) {
  if (!IsContainer(node)) return kXmlNoNode;
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    uint32_t child = node.Child(i);
    const XmlNode& c = parser.NodeAt(child);
    if (!parser.IsNode(child) || c.kind != kind) continue;
    if ((kind == kXmlAttribute ? c.second_text() : c.text).Equals(name)) return child;
  }
  return kXmlNoNode;
}

uint32_t XmlParser::FindAttributeOfNode(const String& name, XmlParser& parser,
                                        const XmlNode& node) {
  return FindNamedChild(name, parser, node, kXmlAttribute);
}

// When the attribute is missing this returns false and leaves out untouched, so a caller can tell
// that from an empty value, which returns true.
bool XmlParser::GetAttributeOfNode(const XmlNode& node, XmlParser& parser, String& out,
                                   const String& name, bool unescape) {
  uint32_t attribute = FindAttributeOfNode(name, parser, node);
  if (attribute == kXmlNoNode) return false;
  const String& value = parser.NodeAt(attribute).text;
  if (unescape)
    Unescape(value, out);
  else
    out.Assign(value);
  return true;
}

// Takes the wide string directly, so a caller with a literal name need not build a String.
uint32_t XmlParser::FindAttributeWide(uint32_t node, const char16_t* name) {
  const XmlNode& element = NodeAt(node);
  if (!IsContainer(element)) return kXmlNoNode;
  for (uint32_t i = 0; i < element.ChildCount(); ++i) {
    const uint32_t child = element.Child(i);
    if (IsNode(child) && nodes_[child].kind == kXmlAttribute &&
        nodes_[child].second_text().EqualsWide(name)) {
      return child;
    }
  }
  return kXmlNoNode;
}

bool XmlParser::GetAttribute(uint32_t node, const String& name, String& out, bool unescape) {
  return GetAttributeOfNode(NodeAt(node), *this, out, name, unescape);
}

bool XmlParser::SetAttribute(bool escape, const String& name, uint32_t node, const String& value) {
  if (!IsNode(node)) return false;
  // The new value is finished before the tree is touched, so value is not read again once nodes_
  // may have grown.
  String stored;
  if (escape)
    ConvertHtmlEscapes(value, stored, true);
  else
    stored.Assign(value);
  stored.SelectAll();
  uint32_t attribute = FindAttributeOfNode(name, *this, nodes_[node]);
  if (attribute != kXmlNoNode) {
    // An existing attribute keeps its index and its place among the children. Setting the same
    // name twice therefore changes the value and adds no second attribute.
    nodes_[attribute].text = std::move(stored);
    return true;
  }
  // The texts go straight into the new node: a record holding them would
  // be copied whole once more (the converter numbers every item of an
  // ordered list this way).
  XmlNode record;
  record.kind = kXmlAttribute;
  record.line = nodes_[node].line;
  const uint32_t added = AppendChildNode(record, *this, node);
  if (added == kXmlNoNode) return false;
  XmlNode& attribute_node = nodes_[added];
  attribute_node.text.CopyConstruct(stored);
  attribute_node.mutable_second_text().Assign(name);
  return true;
}

uint32_t XmlParser::FindChildElementOfNode(const String& name, XmlParser& parser,
                                           const XmlNode& node) {
  return FindNamedChild(name, parser, node, kXmlElement);
}

uint32_t XmlParser::FindChildElement(uint32_t node, const String& name) {
  return FindChildElementOfNode(name, *this, NodeAt(node));
}

// Looks at direct children only, so text inside a nested element is not found. The child indexes
// are resolved in this parser, so node must belong to it. On false, out is unchanged.
bool XmlParser::GetFirstText(const XmlNode& node, String& out) {
  if (!IsContainer(node)) return false;
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    uint32_t child = node.Child(i);
    if (IsNode(child) && nodes_[child].kind == kXmlText) {
      Unescape(nodes_[child].text, out);
      return true;
    }
  }
  return false;
}

// The node itself is tried first: if it bears the name and has a text child, that text is the
// answer. Otherwise the first child element of that name is used, and only if a text node is its
// sole child. A title child holding "Hi" gives "Hi"; one holding "Hi" and a b element gives an
// empty out, yet still returns true.
bool XmlParser::GetChildElementText(uint32_t node, const String& name, String& out) {
  const XmlNode& e = NodeAt(node);
  if (e.kind != kXmlElement || e.ChildCount() == 0) return false;
  if (e.text.Equals(name)) {
    for (uint32_t i = 0; i < e.ChildCount(); ++i) {
      uint32_t child = e.Child(i);
      if (IsNode(child) && nodes_[child].kind == kXmlText) {
        Unescape(nodes_[child].text, out);
        return true;
      }
    }
  }
  uint32_t match = FindChildElementOfNode(name, *this, e);
  if (match == kXmlNoNode) return false;
  const XmlNode& m = nodes_[match];
  out.MakeEmpty();
  out.ResetCursor();
  if (m.ChildCount() == 1 && IsNode(m.Child(0)) && nodes_[m.Child(0)].kind == kXmlText)
    out.Assign(nodes_[m.Child(0)].text);
  // out is both source and destination, so the input is a temporary copy.
  Unescape(String(out), out);
  return true;
}

void XmlParser::CollectTextNodes(Stack<uint32_t>& out, uint32_t node) {
  if (!IsNode(node)) return;
  int32_t kind = nodes_[node].kind;
  // An attribute passed as the starting node contributes its value. Attributes met further down do
  // not, as the walk takes text nodes only.
  if (kind == kXmlText || kind == kXmlAttribute) out.Append(node);
  XmlNodeWalker walker;
  for (uint32_t n = walker.Start(*this, node, kXmlAnyKind, true); n != kXmlNoNode;
       n = walker.Next(kXmlAnyKind, true)) {
    if (nodes_[n].kind == kXmlText) out.Append(n);
  }
}

// The texts are joined with nothing between them, so "a" and "b" in neighbouring elements give
// "ab". Escapes are decoded after joining, on the complete text.
bool XmlParser::GetInnerText(String& out, uint32_t node, int32_t code_page, bool unescape) {
  Stack<uint32_t> texts;
  CollectTextNodes(texts, node);
  if (texts.Count() == 1) {
    out.MakeEmpty();
    return false;
  }
  String joined;
  for (uint32_t i = 0; i + 1 < texts.Count(); ++i)
    joined.Append(nodes_[texts.GetOrDefault(i)].text);
  // Appending leaves the selection where it was; the unescaping below reads
  // the selection.
  joined.SelectAll();
  // An empty String takes the encoding of the first text appended, so the
  // code page asked for is applied to the joined text.
  if (code_page != -1 && joined.code_page() != code_page) joined.ConvertToCodePage(code_page);
  if (unescape)
    Unescape(joined, out);
  else
    out = std::move(joined);
  out.SelectAll();
  return true;
}

void XmlParser::GetNodeMarkup(int32_t code_page, uint32_t node, String& out, bool with_tags) {
  out = String();
  if (node == kXmlNoNode) return;
  const XmlNode& n = NodeAt(node);
  switch (n.kind) {
    case kXmlElement:
      // The encoding is set before the first append, falling back on that of the element's name. A
      // document with no code page requested leaves it to whatever is appended.
      out.SetCodePage(code_page != -1 ? code_page : n.text.code_page());
      out.set_file_slot(n.text.file_slot());
      AppendNodeMarkup(*this, n, out, with_tags);
      break;
    case kXmlDocument:
      if (code_page != -1) out.SetCodePage(code_page);
      AppendNodeMarkup(*this, n, out, false);
      break;
    case kXmlText:
    case kXmlAttribute:
    case kXmlMarkup:
      // These kinds come back as stored: code_page is not applied, an attribute gives its value
      // without the name, and markup comes without its angle brackets.
      out.Assign(n.text);
      break;
    default:
      break;
  }
  out.SelectAll();
}

// Copies record into a new slot at the end of nodes_ and links it under parent, whatever parent
// the record itself named. If linking fails the slot remains but is marked kXmlDeleted, so no live
// node is left that its parent does not list.
uint32_t XmlParser::AppendChildNode(const XmlNode& record, XmlParser& parser, uint32_t parent) {
  if (!parser.IsNode(parent)) {
    Reporter::ReportError(19, &parser);
    return kXmlNoNode;
  }
  XmlNode* node = parser.nodes_.AppendNew();
  if (!node) {
    Reporter::ReportError(14, &parser);
    return kXmlNoNode;
  }
  uint32_t index = parser.nodes_.Count() - 1;
  *node = record;
  node->parent = parent;
  if (!parser.LinkChild(parent, index)) {
    node->kind = kXmlDeleted;
    return kXmlNoNode;
  }
  return index;
}

// A live node counts as inside its own subtree, so node equal to root gives true. MoveNode relies
// on this to refuse putting a node under itself.
bool XmlParser::IsInSubtree(uint32_t node, uint32_t root) {
  // Walk up from node; trees are acyclic, but bound the walk all the same.
  for (uint32_t steps = 0; IsNode(node) && steps <= nodes_.Count(); ++steps) {
    if (node == root) return true;
    node = nodes_[node].parent;
  }
  return false;
}

// position is the index the copy takes in the parent's list, from 0 up to and including
// ChildCount(), or -1 to append. The result is the index of the copied top node. With
// children_only, or with the document as source, no such node is made, so kXmlNoNode can come back
// although children were copied.
uint32_t XmlParser::CopySubtree(uint32_t parent, uint32_t source, XmlParser& source_parser,
                                bool children_only, int32_t position) {
  if (!source_parser.IsNode(source) || !IsNode(parent) ||
      (position != -1 && (position < 0 || uint32_t(position) > nodes_[parent].ChildCount()))) {
    Reporter::ReportError(19, this);
    return kXmlNoNode;
  }
  if (&source_parser == this && IsInSubtree(parent, source)) {
    // Copying a node into its own subtree: take a snapshot first, or the copy
    // would keep finding the nodes it has just added.
    XmlParser snapshot;
    uint32_t copy = snapshot.CopySubtree(0, source, *this, false, -1);
    if (copy == kXmlNoNode) return kXmlNoNode;
    return CopySubtree(parent, copy, snapshot, children_only, position);
  }
  uint32_t target = parent;
  uint32_t result = kXmlNoNode;
  int32_t next = position;
  if (source != 0 && !children_only) {
    XmlNode* node = nodes_.AppendNew();
    if (!node) {
      Reporter::ReportError(14, this);
      return kXmlNoNode;
    }
    result = nodes_.Count() - 1;
    *node = source_parser.nodes_[source];
    // The record copy also brought the source's parent and child indexes. Those describe the
    // source's place in its own tree, so both are replaced before the new node is linked.
    node->parent = parent;
    node->children.Clear();
    XmlNode& p = nodes_[parent];
    if (!p.children.InsertAt(position == -1 ? p.ChildCount() : uint32_t(position), result)) {
      // The parent's list could not grow: the copy stays unlinked and unused.
      Reporter::ReportError(14, this);
      node->kind = kXmlDeleted;
      return kXmlNoNode;
    }
    // From here the children go into the new node, whose list is empty, starting at index 0.
    target = result;
    next = 0;
  }
  // The source's child count is read once: the source may be this tree.
  const uint32_t count = source_parser.nodes_[source].ChildCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t child = source_parser.nodes_[source].Child(i);
    if (!source_parser.IsNode(child)) continue;
    CopySubtree(target, child, source_parser, false, next);
    // Moving on by one keeps the source order: three children copied at position 2 land at 2, 3
    // and 4, where a fixed 2 would reverse them. With -1 each one is appended, which keeps the
    // order too.
    if (next != -1) ++next;
  }
  return result;
}

// The copy gets a new index and node's own slot is marked deleted, so callers must go on with the
// returned index and not with node.
uint32_t XmlParser::ReplaceWithCopy(uint32_t node, uint32_t source, XmlParser& source_parser) {
  if (!IsNode(node) || !source_parser.IsNode(source)) {
    Reporter::ReportError(19, this);
    return kXmlNoNode;
  }
  if (&source_parser == this) {
    // The source may lie inside the node being replaced: copy it out first.
    XmlParser snapshot;
    uint32_t copy = source == 0 ? 0 : snapshot.CopySubtree(0, source, *this, false, -1);
    // The document gets no copy of its own: its children go under the snapshot's document, which
    // is why copy is 0 in that case.
    if (source == 0) snapshot.CopySubtree(0, 0, *this, true, -1);
    if (copy == kXmlNoNode) return kXmlNoNode;
    return ReplaceWithCopy(node, copy, snapshot);
  }
  if (node == 0) {
    DeleteNode(0);
    return CopySubtree(0, source, source_parser, false, -1);
  }
  // The position has to be found before DeleteNode takes the entry out of the list. Replacing
  // child 1 of three leaves two children, and inserting at 1 puts the copy where the old node was.
  uint32_t parent = nodes_[node].parent;
  uint32_t position = kXmlNoNode;
  if (IsNode(parent)) {
    const XmlNode& p = nodes_[parent];
    for (uint32_t i = 0; i < p.ChildCount(); ++i)
      if (p.Child(i) == node) {
        position = i;
        break;
      }
  }
  if (position == kXmlNoNode) {
    Reporter::ReportError(24, this);
    return kXmlNoNode;
  }
  DeleteNode(node);
  return CopySubtree(parent, source, source_parser, false, int32_t(position));
}

void XmlParser::MoveNode(uint32_t node, uint32_t new_parent) {
  // A new parent inside the moved subtree would close a cycle and cut the subtree off from the
  // document.
  if (node == 0 || !IsNode(node) || !IsNode(new_parent) || IsInSubtree(new_parent, node)) {
    Reporter::ReportError(19, this);
    return;
  }
  uint32_t parent = nodes_[node].parent;
  // A true result means the old parent did not list the node; it is then left as it was, with its
  // parent field unchanged.
  if (!IsNode(parent) || RemoveChildIndex(parent, node)) {
    Reporter::ReportError(24, this);
    return;
  }
  nodes_[node].parent = new_parent;
  LinkChild(new_parent, node);
}

void XmlParser::DeleteNode(uint32_t node) {
  if (node == 0) {
    Clear();
    return;
  }
  if (!IsNode(node)) return;
  // The subtree is listed before anything is marked, because the walk needs the child lists that
  // the loop below clears. It also means that a failed append leaves the tree unchanged.
  Stack<uint32_t> doomed;
  doomed.Append(node);
  XmlNodeWalker walker;
  for (uint32_t n = walker.Start(*this, node, kXmlAnyKind, true); n != kXmlNoNode;
       n = walker.Next(kXmlAnyKind, true))
    doomed.Append(n);
  if (doomed.last_error != 0) {
    Reporter::ReportError(14, this);
    return;
  }
  for (uint32_t i = doomed.Count() - 1; i-- > 0;) {
    XmlNode& n = nodes_[doomed.GetOrDefault(i)];
    n.kind = kXmlDeleted;
    n.children.Clear();
  }
  // Marking does not reset the parent field, so it still names the list that has to lose this
  // entry.
  RemoveChildIndex(nodes_[node].parent, node);
}

// Attributes are kept, except that for the document everything is cleared.
void XmlParser::DeleteChildNodes(uint32_t node) {
  if (node == 0) {
    Clear();
    return;
  }
  if (!IsNode(node)) return;
  // DeleteNode takes each entry out of the real list, so the loop runs over a copy whose positions
  // do not shift.
  XmlChildList children;
  if (!children.CopyFrom(nodes_[node].children)) {
    Reporter::ReportError(14, this);
    return;
  }
  for (uint32_t i = children.Count(); i-- > 0;) {
    uint32_t child = children.At(i);
    if (IsNode(child) && nodes_[child].kind != kXmlAttribute) DeleteNode(child);
  }
}

// Returns false when the entry was removed, and true when parent is not a node or does not list
// the child. Only the list changes; the child's parent field is left to the caller.
bool XmlParser::RemoveChildIndex(uint32_t parent, uint32_t child) {
  if (!IsNode(parent)) return true;
  XmlNode& p = nodes_[parent];
  for (uint32_t i = 0; i < p.ChildCount(); ++i) {
    if (p.Child(i) == child) {
      p.children.RemoveAt(i);
      return false;
    }
  }
  return true;
}

void XmlParser::RemoveXmlDeclaration() {
  const XmlNode& document = nodes_[0];
  for (uint32_t i = 0; i < document.ChildCount(); ++i) {
    uint32_t child = document.Child(i);
    if (!IsNode(child) || nodes_[child].kind != kXmlMarkup) continue;
    // Markup is stored without its angle brackets, so a declaration starts with "?xml". Only the
    // first markup child is examined, and returning here also avoids walking on through a list
    // that DeleteNode has just changed.
    if (nodes_[child].text.StartsWithWide(u"?xml")) DeleteNode(child);
    return;
  }
}
