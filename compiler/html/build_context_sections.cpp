// BuildContext: section layouts, the section stack and the frame layout
// trees that slave frames build up.
//
// A section layout is the frame layout in force from its start position on.
// Its tree is made of containers (kind 3, flags word 6) and frame leaves; the
// one container with content 0 stands for the main flow. The layout cursor is
// the container new frames go into, and the insertion index the place of
// the main flow among its children: frames at the top or left go before it,
// frames at the right or bottom after it.
#include "build_context.h"
#include "reporter.h"

namespace {

constexpr int32_t kErrorMemory = 14;
constexpr uint32_t kNotCrossable = 1;  // bit 0 of a section layout root's flags

LayoutNode Container(uint32_t value, uint32_t orientation, int32_t content) {
  LayoutNode node;
  node.kind = kLayoutContainer;
  node.value = value;
  node.orientation = orientation;
  node.frameFlags = kLayoutContainerFlags;
  node.contentNumber = content;
  return node;
}

// Frames at the top or left come before the main flow.
bool GoesFirst(uint32_t placement) { return placement == 0 || placement == 1; }

// A container of the orientation holding the leaf beside a fresh main flow;
// *insertion becomes the main flow's index in it.
bool MakeFrameContainer(LayoutNode* node, const LayoutNode& leaf, uint32_t placement,
                        int32_t* insertion) {
  const LayoutNode flow = Container(1, 0, 0);
  if (GoesFirst(placement)) {
    *insertion = 1;
    return node->InsertChild(leaf, -1) && node->InsertChild(flow, -1);
  }
  *insertion = 0;
  return node->InsertChild(flow, -1) && node->InsertChild(leaf, -1);
}

}  // namespace

void BuildContext::BeginSection(uint32_t position, bool crossable, bool additive) {
  if (sectionLayouts.Count() == 0 && AppendFreshLayout() == nullptr) return;
  const uint32_t current = sectionLayouts.Count() - 1;
  if (sectionLayouts[current].start == position) {
    // Nothing is shown under the layout it replaces at once.
    sectionLayouts[current].hasFrames = 0;
    sectionLayouts[current].reachable = 0;
  }
  SectionStackEntry* entry = sectionStack.AppendNew();
  SectionLayout* layout = sectionLayouts.AppendNew();
  if (entry == nullptr || layout == nullptr) {
    Reporter::ReportError(kErrorMemory, this);
    return;
  }
  *entry = {current, layoutCursor, layoutInsertion};
  const SectionLayout& before = sectionLayouts[current];
  layout->reachable = 1;
  bool made;
  if (additive) {
    made = layout->tree.Assign(before.tree);
    RelocateLayoutCursor(&layout->tree, &before.tree, entry->cursor, entry->insertion);
    layout->hasFrames = before.hasFrames;
  } else {
    made = StartFreshLayout(&layout->tree, &layoutCursor, &layoutInsertion);
    layout->hasFrames = 0;
  }
  if (!made) Reporter::ReportError(kErrorMemory, this);
  layout->tree.flags = 0;
  layout->start = position;
  if (!crossable) {
    AddBreakPosition(position, kBreakSectionStart);
    layout->tree.flags |= kNotCrossable;
  }
}

void BuildContext::EndSection(uint32_t position) {
  if (sectionStack.Count() == 0) return;
  if ((sectionLayouts.Last()->tree.flags & kNotCrossable) != 0) {
    AddBreakPosition(position - 1, kBreakPage);
  }
  const SectionStackEntry entry = *sectionStack.Last();
  sectionStack.RemoveLast();
  SectionLayout* layout = sectionLayouts.AppendNew();
  if (layout == nullptr) {
    Reporter::ReportError(kErrorMemory, this);
    return;
  }
  const SectionLayout& saved = sectionLayouts[entry.layout];
  if (!layout->tree.Assign(saved.tree)) Reporter::ReportError(kErrorMemory, this);
  if (entry.cursor != nullptr) {
    RelocateLayoutCursor(&layout->tree, &saved.tree, entry.cursor, entry.insertion);
  } else {
    layoutCursor = nullptr;
    layoutInsertion = entry.insertion;
  }
  layout->start = position;
  layout->hasFrames = saved.hasFrames;
}

void BuildContext::RelocateLayoutCursor(LayoutNode* copy, const LayoutNode* source,
                                        const LayoutNode* saved, int32_t insertion) {
  layoutInsertion = insertion;
  if (saved == nullptr) {
    layoutCursor = nullptr;
    return;
  }
  while (source != saved) {
    // The frame trees have at most one container with children per level:
    // the one the cursor went down into.
    uint32_t i = 0;
    while (i < source->ChildCount() && source->Child(i).ChildCount() == 0) ++i;
    if (i == source->ChildCount() || i >= copy->ChildCount()) {
      layoutCursor = nullptr;
      return;
    }
    source = &source->Child(i);
    copy = &copy->Child(i);
  }
  layoutCursor = copy;
}

void BuildContext::AddSlaveFrameToLayout(int32_t document, const SlaveFrame& frame) {
  if (sectionLayouts.Count() == 0 && AppendFreshLayout() == nullptr) return;
  LayoutNode leaf;
  leaf.kind = frame.breadthUnit;
  leaf.value = frame.breadth;
  leaf.name = frame.name;
  leaf.frameFlags = frame.FrameFlags();
  leaf.contentNumber = document;
  if ((leaf.frameFlags & kFrameAutoBreadth) != 0) frameFlag = 1;
  const uint32_t placement = frame.display;
  const uint32_t orientation = placement == 0 || placement == 3 ? 0 : 1;

  bool made = true;
  if (layoutCursor != nullptr && layoutCursor->orientation == orientation) {
    if (GoesFirst(placement)) {
      made = layoutCursor->InsertChild(leaf, layoutInsertion);
      ++layoutInsertion;
    } else {
      made = layoutCursor->InsertChild(leaf, layoutInsertion + 1);
    }
  } else if (layoutCursor != nullptr) {
    // The main flow is split the other way: a container in its place holds
    // the frame and the flow.
    LayoutNode container = Container(1, orientation, -1);
    const int32_t flow = layoutInsertion;
    made = MakeFrameContainer(&container, leaf, placement, &layoutInsertion);
    if (flow >= 0 && static_cast<uint32_t>(flow) < layoutCursor->ChildCount()) {
      LayoutNode& replaced = layoutCursor->Child(static_cast<uint32_t>(flow));
      replaced.MoveAssign(container);
      layoutCursor = &replaced;
    } else {
      made = false;
    }
  } else {
    SectionLayout& layout = *sectionLayouts.Last();
    LayoutNode root = Container(0, orientation, -1);
    made = MakeFrameContainer(&root, leaf, placement, &layoutInsertion);
    root.flags = layout.tree.flags;
    layout.tree.MoveAssign(root);
    layoutCursor = &layout.tree;
    layout.hasFrames = 1;
  }
  if (!made) Reporter::ReportError(kErrorMemory, this);
}
