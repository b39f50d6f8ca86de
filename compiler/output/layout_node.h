// LayoutNode: one node of a frameset tree of the book's frame layout (the
// frames the reader shows side by side from a text position on). The HTML
// conversion builds the trees; the layout records (layout_records.h) write
// them. What the identifier, the values and most flag bits mean is the HTML
// conversion's business: they are carried through unchanged.
//
// A node owns its children (a Storage with pages of 2, made on the first
// insertion). Copies are deep. Not thread-safe.
#ifndef COMPILER_OUTPUT_LAYOUT_NODE_H_
#define COMPILER_OUTPUT_LAYOUT_NODE_H_

#include <cstdint>
#include <memory>

#include "core_string.h"
#include "storage.h"

struct LayoutNode {
  uint32_t kind = 0;           // identifier word (written as 16 bits)
  uint32_t value = 0;          // the node's 32-bit value
  uint32_t orientation = 0;    // switch: 0 marks a node with children with 0x0040
  String name;                 // frame name, in the book's code page
  uint16_t frameFlags = 0;     // flags word (bits 0x0001 and 0x0040 are set by the writer)
  int32_t contentNumber = -1;  // the flow section a frame shows; -1 none
  uint32_t flags = 0;          // top-level value, written for the top node
  std::unique_ptr<Storage<LayoutNode>> children;

  LayoutNode() = default;
  LayoutNode(const LayoutNode& other) { Assign(other); }
  LayoutNode& operator=(const LayoutNode& other) {
    Assign(other);
    return *this;
  }
  LayoutNode(LayoutNode&& other) noexcept { MoveAssign(other); }
  LayoutNode& operator=(LayoutNode&& other) noexcept {
    MoveAssign(other);
    return *this;
  }

  // Deep copy of the node with its children; false when memory ran out
  // (the copy then lacks some children).
  bool Assign(const LayoutNode& other);
  // Takes the other's fields and children; the other keeps no children.
  void MoveAssign(LayoutNode& other);
  // Inserts a copy of `node` as child `position` (-1 or past the end
  // appends; later children move up). False when memory runs out.
  bool InsertChild(const LayoutNode& node, int32_t position);

  uint32_t ChildCount() const { return children ? children->Count() : 0; }
  LayoutNode& Child(uint32_t i) { return (*children)[i]; }
  const LayoutNode& Child(uint32_t i) const { return (*children)[i]; }
};

#endif  // COMPILER_OUTPUT_LAYOUT_NODE_H_
