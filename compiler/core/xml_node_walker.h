// XmlNodeWalker: visits the nodes below a start node of an XmlParser tree in
// document order, one per call, optionally descending into child elements.
//
// The walker keeps its place (the node whose children it is walking, the
// next child index, and one saved child index per level descended), so it
// needs no recursion. It reads the tree as it is at each call: a caller may
// change nodes it has already passed. The start node itself is never
// returned; only elements are descended into. Not thread-safe.
#ifndef COMPILER_CORE_XML_NODE_WALKER_H_
#define COMPILER_CORE_XML_NODE_WALKER_H_

#include <cstdint>

#include "stack.h"

class XmlParser;

class XmlNodeWalker {
 public:
  XmlNodeWalker() = default;
  XmlNodeWalker(const XmlNodeWalker&) = delete;
  XmlNodeWalker& operator=(const XmlNodeWalker&) = delete;

  // Sets the walker on the start node and returns Next. kind 7 = any kind.
  uint32_t Start(XmlParser& parser, uint32_t start, int32_t kind, bool descend);
  // The next node below the start node whose kind is `kind` (7 = any), in
  // document order; kXmlNoNode (-1) at the end, and from then on.
  uint32_t Next(int32_t kind, bool descend);

  uint32_t last() const { return last_; }

 private:
  XmlParser* parser_ = nullptr;
  uint32_t last_ = 0xFFFFFFFFu;     // last node returned
  uint32_t walking_ = 0xFFFFFFFFu;  // node whose children are walked
  uint32_t next_child_ = 0;
  Stack<uint32_t> saved_{16};  // child index to resume at, per level descended
};

#endif  // COMPILER_CORE_XML_NODE_WALKER_H_
