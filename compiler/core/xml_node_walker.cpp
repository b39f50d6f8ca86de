// XmlNodeWalker: document-order walk with an explicit stack of positions.

#include "xml_node_walker.h"

#include "xml_parser.h"

uint32_t XmlNodeWalker::Start(XmlParser& parser, uint32_t start, int32_t kind, bool descend) {
  parser_ = &parser;
  saved_.Reset();
  last_ = kXmlNoNode;
  walking_ = parser.IsNode(start) ? start : kXmlNoNode;
  next_child_ = 0;
  return Next(kind, descend);
}

uint32_t XmlNodeWalker::Next(int32_t kind, bool descend) {
  while (parser_ && walking_ != kXmlNoNode) {
    const XmlNode& node = parser_->NodeAt(walking_);
    if (next_child_ < node.ChildCount()) {
      uint32_t child = node.Child(next_child_++);
      // next_child_ has already moved on, so an index that is not a node is passed over once.
      if (!parser_->IsNode(child)) continue;
      const XmlNode& c = parser_->NodeAt(child);
      const bool match = kind == kXmlAnyKind || c.kind == kind;
      // Entering an element does not depend on its kind, so matches below a non-matching element
      // are found; a matching element is returned before its children.
      if (descend && c.kind == kXmlElement) {
        saved_.Append(next_child_);
        walking_ = child;
        next_child_ = 0;
      }
      if (match) return last_ = child;
      continue;
    }
    // Count() is one more than the levels saved, so depth 0 means the start node's own children
    // are used up.
    uint32_t depth = saved_.Count() - 1;
    if (depth == 0) break;
    next_child_ = saved_.GetOrDefault(depth - 1);
    saved_.RemoveAt(depth - 1);
    walking_ = node.parent;
  }
  walking_ = kXmlNoNode;
  return last_ = kXmlNoNode;
}
