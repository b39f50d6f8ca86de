// Section layouts, break positions and frame layout trees of the build
// context.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_context.h"
#include "html_test_util.h"

namespace {

// A tree as text: a container "C<value>/<orientation>[...]" (content -1),
// the main flow "F", a frame leaf "L<kind>:<value>:<flags in hex>:<content>"
// with its name after '@' when it has one.
std::string Tree(const LayoutNode& node) {
  // Two kinds of node have no children: the main flow, recognised by its content number 0, and a
  // frame leaf. The flow is therefore tested for first; otherwise it would be printed as an "L"
  // leaf.
  char head[64];
  if (node.kind == kLayoutContainer && node.contentNumber == 0 && node.ChildCount() == 0) {
    EXPECT_EQ(node.value, 1u);
    EXPECT_EQ(node.frameFlags, kLayoutContainerFlags);
    return "F";
  }
  if (node.ChildCount() > 0) {
    EXPECT_EQ(node.kind, kLayoutContainer);
    EXPECT_EQ(node.frameFlags, kLayoutContainerFlags);
    EXPECT_EQ(node.contentNumber, -1);
    std::snprintf(head, sizeof head, "C%u/%u[", node.value, node.orientation);
    std::string out = head;
    // Children are printed in tree order, so a text such as "C0/0[L1:20:0:2,F]" pins the position
    // of each frame relative to the flow as well as the nesting.
    for (uint32_t i = 0; i < node.ChildCount(); ++i) out += (i ? "," : "") + Tree(node.Child(i));
    return out + "]";
  }
  std::snprintf(head, sizeof head, "L%u:%u:%x:%d", node.kind, node.value, node.frameFlags,
                node.contentNumber);
  std::string out = head;
  if (node.name.length() != 0) out += "@" + ToUtf8(node.name);
  return out;
}

// The cases below show the sides: display 0 is placed above the flow, 1 to its left, 2 to its
// right and 3 below it. Fields not set here keep their defaults, so a plain frame has frame flags
// 0.
SlaveFrame Frame(uint32_t display, uint32_t breadth, uint32_t unit) {
  SlaveFrame frame;
  frame.display = display;
  frame.breadth = breadth;
  frame.breadthUnit = unit;
  return frame;
}

struct Placed {
  uint32_t display;
  int32_t document;
};

TEST(BuildContextSections, FramesEnterTheLayoutTree) {
  struct Case {
    const char* what;
    std::vector<Placed> frames;
    const char* tree;
    int32_t insertion;
  };
  // In the five-frame case the left and right frames share the root. The top frame 3 runs across
  // that direction, so the flow is replaced by a container C1/0 holding the frame and the flow,
  // and frame 4 stacks there. The last left frame crosses again and wraps the flow in C1/1. The
  // root has value 0, nested containers 1.
  const Case cases[] = {
      {"a top frame goes before the flow", {{0, 2}}, "C0/0[L1:20:0:2,F]", 1},
      {"a bottom frame after it", {{3, 2}}, "C0/0[F,L1:20:0:2]", 0},
      {"a left frame splits the other way", {{1, 2}}, "C0/1[L1:20:0:2,F]", 1},
      {"frames of one side stack towards the flow",
       {{0, 2}, {0, 3}, {3, 4}, {3, 5}},
       "C0/0[L1:20:0:2,L1:20:0:3,F,L1:20:0:5,L1:20:0:4]",
       2},
      {"a frame across the cursor splits the flow",
       {{1, 2}, {2, 2}, {0, 3}, {0, 4}, {1, 2}},
       "C0/1[L1:20:0:2,C1/0[L1:20:0:3,L1:20:0:4,C1/1[L1:20:0:2,F]],L1:20:0:2]",
       1},
      {"a bottom frame across the cursor",
       {{2, 2}, {3, 3}},
       "C0/1[C1/0[F,L1:20:0:3],L1:20:0:2]",
       0},
  };
  for (const Case& c : cases) {
    BuildContext context;
    // Frames go into the last section layout, so one has to exist before the first frame is added.
    context.AppendFreshLayout();
    for (const Placed& placed : c.frames) {
      context.AddSlaveFrameToLayout(placed.document, Frame(placed.display, 20, kBreadthPixels));
    }
    const SectionLayout& layout = *context.sectionLayouts.Last();
    EXPECT_EQ(Tree(layout.tree), c.tree) << c.what;
    // The insertion index is the flow's index in the innermost container: 2 in "L,L,F,L,L", and 0
    // in the nested C1/0[F,L].
    EXPECT_EQ(context.layoutInsertion, c.insertion) << c.what;
    EXPECT_EQ(layout.hasFrames, 1) << c.what;
    EXPECT_EQ(context.frameFlag, 0) << c.what;
  }
}

TEST(BuildContextSections, LeafWordsAndTheFrameFlag) {
  BuildContext context;
  context.AppendFreshLayout();
  context.sectionLayouts.Last()->tree.flags = 1;  // a section that may not be crossed
  SlaveFrame side = Frame(2, 12, kBreadthEm);
  side.name = Utf8String("menu");
  side.device = 2;
  side.scrolling = 1;
  side.userSelection = 1;
  context.AddSlaveFrameToLayout(4, side);
  EXPECT_EQ(context.frameFlag, 0);  // no auto breadth yet
  // Display 0 after display 2 forces a nested container, so this also shows that the root's flag
  // survives a split of the flow.
  SlaveFrame top = Frame(0, 0, kBreadthPixels);
  top.autoBreadth = 1;
  top.device = 20;
  context.AddSlaveFrameToLayout(5, top);
  EXPECT_EQ(context.frameFlag, 1);
  const SectionLayout& layout = *context.sectionLayouts.Last();
  // The flag words add up from the fields: auto breadth gives 8 and device 20 is hex 14, together
  // 1c. For the other leaf, device 2 gives 2, while scrolling and user selection give 300.
  EXPECT_EQ(Tree(layout.tree), "C0/1[C1/0[L1:0:1c:5,F],L2:12:302:4@menu]");
  EXPECT_EQ(layout.tree.flags, 1u);  // the root keeps the section's flags
}

struct Break {
  uint32_t position;
  uint8_t kind;
  // EXPECT_EQ on two vectors of Break compares their elements through this operator.
  bool operator==(const Break& other) const {
    return position == other.position && kind == other.kind;
  }
};

// Lets gtest print the breaks of a failed comparison. The kind is a uint8_t, which a stream would
// write as a character, hence the int.
std::ostream& operator<<(std::ostream& out, const Break& b) {
  return out << "(" << b.position << ", " << int(b.kind) << ")";
}

// Pairs up two arrays that run in step: entry i of breakKinds belongs to entry i of
// breakPositions.
std::vector<Break> Breaks(const BuildContext& context) {
  std::vector<Break> breaks;
  for (uint32_t i = 0; i < context.breakPositions.Count(); ++i) {
    breaks.push_back({context.breakPositions[i], context.breakKinds[i]});
  }
  return breaks;
}

TEST(BuildContextSections, NonAdditiveSectionStartsWithoutFrames) {
  BuildContext context;
  context.AppendFreshLayout();
  context.AddSlaveFrameToLayout(2, Frame(1, 30, kBreadthPercent));
  context.BeginSection(100, false, false);
  ASSERT_EQ(context.sectionLayouts.Count(), 2u);
  const SectionLayout& inside = context.sectionLayouts[1];
  EXPECT_EQ(Tree(inside.tree), "C0/0[F]");
  EXPECT_EQ(inside.hasFrames, 0);
  EXPECT_EQ(inside.reachable, 1);
  EXPECT_EQ(inside.start, 100u);
  EXPECT_EQ(inside.tree.flags, 1u);
  EXPECT_EQ(context.layoutCursor, nullptr);
  context.AddSlaveFrameToLayout(3, Frame(0, 10, kBreadthPixels));
  EXPECT_EQ(Tree(context.sectionLayouts[1].tree), "C0/0[L1:10:0:3,F]");
  context.EndSection(200);
  // Ending the section at 200 puts its closing break one position earlier, at 199, while the
  // layout that follows starts at 200 itself.
  EXPECT_EQ(Breaks(context), (std::vector<Break>{{100, 1}, {199, 0}}));
  // After the section the layout from before it is back, its cursor too: a
  // new left frame goes beside the first one.
  ASSERT_EQ(context.sectionLayouts.Count(), 3u);
  EXPECT_EQ(context.sectionLayouts[2].start, 200u);
  EXPECT_EQ(context.sectionLayouts[2].hasFrames, 1);
  EXPECT_EQ(context.sectionLayouts[2].tree.flags, 0u);
  context.AddSlaveFrameToLayout(4, Frame(1, 30, kBreadthPercent));
  EXPECT_EQ(Tree(context.sectionLayouts[2].tree), "C0/1[L0:30:0:2,L0:30:0:4,F]");
  // The restored layout is a deep copy of the first one: the frame just added to layout 2 must not
  // show up in layout 0.
  EXPECT_EQ(Tree(context.sectionLayouts[0].tree), "C0/1[L0:30:0:2,F]");
  context.EndSection(300);  // no section open: nothing
  EXPECT_EQ(context.sectionLayouts.Count(), 3u);
}

TEST(BuildContextSections, AdditiveSectionAddsToACopy) {
  BuildContext context;
  context.AppendFreshLayout();
  context.AddSlaveFrameToLayout(2, Frame(1, 30, kBreadthPercent));
  context.AddSlaveFrameToLayout(3, Frame(0, 5, kBreadthPixels));
  context.BeginSection(50, true, true);
  ASSERT_EQ(context.sectionLayouts.Count(), 2u);
  EXPECT_EQ(context.sectionLayouts[1].hasFrames, 1);
  EXPECT_TRUE(Breaks(context).empty());
  // The cursor moved into the copy: the new frame joins the inner container.
  context.AddSlaveFrameToLayout(4, Frame(3, 5, kBreadthPixels));
  EXPECT_EQ(Tree(context.sectionLayouts[1].tree), "C0/1[L0:30:0:2,C1/0[L1:5:0:3,F,L1:5:0:4]]");
  // If the cursor still pointed into the tree that was copied, frame 4 would have landed here
  // instead of in the section's layout.
  EXPECT_EQ(Tree(context.sectionLayouts[0].tree), "C0/1[L0:30:0:2,C1/0[L1:5:0:3,F]]");
  context.EndSection(80);
  EXPECT_EQ(Tree(context.sectionLayouts[2].tree), "C0/1[L0:30:0:2,C1/0[L1:5:0:3,F]]");
  EXPECT_EQ(context.layoutInsertion, 1);
  ASSERT_NE(context.layoutCursor, nullptr);
  // Ending the section moves the cursor again, now to the inner container of the third layout,
  // where the flow has index 1 behind frame 3.
  EXPECT_EQ(context.layoutCursor, &context.sectionLayouts[2].tree.Child(1));
}

TEST(BuildContextSections, SectionsBeginningTogether) {
  BuildContext context;
  context.AppendFreshLayout();
  context.BeginSection(0, true, false);  // where the document's layout starts
  context.BeginSection(0, true, false);
  ASSERT_EQ(context.sectionLayouts.Count(), 3u);
  // The second section starts at the same position, so no text lies in the first one's layout and
  // it is left unmarked.
  EXPECT_EQ(context.sectionLayouts[1].reachable, 0);
  EXPECT_EQ(context.sectionLayouts[2].reachable, 1);
  context.EndSection(10);
  context.EndSection(20);
  // Three layouts stood before the two ends, and each end appended one more for the text after it.
  EXPECT_EQ(context.sectionLayouts.Count(), 5u);
  EXPECT_EQ(context.sectionStack.Count(), 0u);
}

}  // namespace

namespace {

// An inline frame written after the document reported an XML error of its
// own: the frame converts, and the earlier error stays the converter's.
TEST(SlaveFrames, InlineFrameAfterAnEarlierError) {
  ScratchDir dir;
  WriteBytes(dir / "page.html",
             "<html><body>a<tvx:slave-frame display=\"bottom\" leftmargin=\"3\">"
             "<b>in</b></tvx:slave-frame>b</body></html>");
  BuildContext context;
  context.ResetForBuild(true);
  HtmlConverter converter(&context);
  StringScanner source;
  int32_t code_page = -1;
  ASSERT_TRUE(converter.LoadSourceText(Utf8String(dir / "page.html"), &source, &code_page, -1));
  // Set after loading and before parsing, so that it stands for an error recorded earlier in the
  // same document. ParseSource must neither fail because of it nor clear it.
  converter.last_error = 28;
  ASSERT_TRUE(converter.ParseSource(&context.textFile, source, code_page, false));
  EXPECT_EQ(converter.last_error, 28);
  // The frame's element leaves the main text; its content goes to the slave file, wrapped in a
  // body tag that carries the margin attribute.
  EXPECT_EQ(ReadOpenFile(context.textFile), "ab ");
  EXPECT_EQ(ReadOpenFile(context.slaveFile), "<body leftmargin=\"3\" ><b>in</b></body>");
  ASSERT_EQ(context.documents.Count(), 2u);
  // Document 0 is the main text and document 1 the frame, whose end is the length of the slave
  // text just compared, 38 bytes.
  EXPECT_EQ(context.documents[1].end, 38u);
  EXPECT_EQ(Tree(context.sectionLayouts[0].tree), "C0/0[F,L1:0:8:1]");  // auto breadth
  EXPECT_EQ(context.frameFlag, 1);
}

}  // namespace

namespace {

// A target in the slave-frame text lies behind the main text in the book:
// the start-reading location and the table of contents find it there.
TEST(SlaveFrames, TargetsInFrameTextAreBookPositions) {
  BuildContext context;
  ASSERT_TRUE(context.ResetForBuild(true));
  FileposRef* target = context.linkTargets.AppendNew();
  target->targetFile = Utf8String("/b/frame.html");
  target->targetAnchor = Utf8String("here");
  target->position = 5;
  target->mainFlow = 0;
  context.documents[0].end = 100;  // the main text's length, once it is closed
  FileposRef probe;
  probe.targetFile = Utf8String("/b/FRAME.html");
  probe.targetAnchor = Utf8String("here");
  // Position 5 counts from the start of the frame text, which lies behind the 100 bytes of main
  // text, giving 105. The name is found although its case differs.
  EXPECT_EQ(context.FindLinkTarget(probe), 105u);
  EXPECT_EQ(context.BookPosition(*target), 105u);
  // The same target counted as main text needs no offset, so its own position 5 comes back.
  target->mainFlow = 1;
  EXPECT_EQ(context.FindLinkTarget(probe), 5u);
}

}  // namespace
