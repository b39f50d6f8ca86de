/*
 * Copies, moves and inserts nodes of an owned tree: Assign and InsertChild call each other to copy
 * a subtree level by level, while MoveAssign hands the child storage over without copying.
 */
#include "layout_node.h"

#include <new>
#include <utility>

bool LayoutNode::Assign(const LayoutNode& other) {
  if (&other == this) return true;
  kind = other.kind;
  value = other.value;
  orientation = other.orientation;
  name = String(other.name.data(), other.name.length(), other.name.code_page());
  frameFlags = other.frameFlags;
  contentNumber = other.contentNumber;
  flags = other.flags;
  children.reset();
  bool ok = true;
  for (uint32_t i = 0; i < other.ChildCount(); ++i) ok = InsertChild(other.Child(i), -1) && ok;
  return ok;
}

void LayoutNode::MoveAssign(LayoutNode& other) {
  if (&other == this) return;
  kind = other.kind;
  value = other.value;
  orientation = other.orientation;
  name = std::move(other.name);
  frameFlags = other.frameFlags;
  contentNumber = other.contentNumber;
  flags = other.flags;
  children = std::move(other.children);
}

bool LayoutNode::InsertChild(const LayoutNode& node, int32_t position) {
  if (!children) {
    children.reset(new (std::nothrow) Storage<LayoutNode>(1));
    if (!children) return false;
  }
  // The copy is complete before the list grows, so a failure here adds no slot, and `node` may
  // itself be one of these children.
  LayoutNode copy;
  if (!copy.Assign(node)) return false;
  const uint32_t count = children->Count();
  LayoutNode* slot = children->AppendNew();
  if (!slot) return false;
  uint32_t at = position < 0 || uint32_t(position) > count ? count : uint32_t(position);
  // Runs from the end down: with 3 children and at = 1, slot 3 takes 2, then slot 2 takes 1.
  for (uint32_t i = count; i > at; --i) (*children)[i].MoveAssign((*children)[i - 1]);
  (*children)[at].MoveAssign(copy);
  return true;
}
