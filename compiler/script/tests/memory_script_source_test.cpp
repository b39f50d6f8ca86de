/*
 * Checks that text added piece by piece reads back as one run of positions, with a page for a
 * piece that holds text. A test adds slices, reads a position into a ScriptPage and compares the
 * start, length and identifier it gets. A read past the added text asks the provider for more, and
 * the total length stays unknown until the provider is done. An inner source can stand behind the
 * list; its pages come back under inverted identifiers, so that a release reaches the source that
 * owns the page.
 */
#include "memory_script_source.h"

#include <gtest/gtest.h>

#include "script_test_util.h"

namespace {

// Hands out the pieces of a list one call at a time, then ends the text.
class ListProvider : public ScriptTextProvider {
 public:
  explicit ListProvider(std::vector<std::u16string> pieces, int* calls)
      : pieces_(std::move(pieces)), calls_(calls) {}
  bool AddMore(MemoryScriptSource& source) override {
    ++*calls_;
    // The call that finds the list used up counts too, so two pieces take three calls to reach the
    // end.
    if (next_ == pieces_.size()) return false;
    source.AddText(Slice(pieces_[next_++]));
    return true;
  }

 private:
  std::vector<std::u16string> pieces_;
  size_t next_ = 0;
  int* calls_;
};

// A provider that claims more is coming but never adds anything.
class StuckProvider : public ScriptTextProvider {
 public:
  bool AddMore(MemoryScriptSource&) override { return true; }
};

TEST(MemoryScriptSource, PagesArePieces) {
  MemoryScriptSource source;
  AddPieces(source, u"abcdefghij", {3, 5, 2});
  ASSERT_EQ(source.PieceCount(), 3u);
  EXPECT_EQ(source.TotalLength(), 10);

  // The cases share one source and their order matters: the step from position 3 back to 2 has to
  // reach page 0 although page 1 was found just before.
  const struct {
    int64_t position;
    bool found;
    int64_t start;
    uint32_t length;
    uint32_t id;
  } cases[] = {
      {7, true, 3, 5, 1},
      {0, true, 0, 3, 0},
      {9, true, 8, 2, 2},
      {3, true, 3, 5, 1},
      {2, true, 0, 3, 0},  // before the page found last: searched from the
                           // start
      {10, false, 0, 0, 0},
      {-1, false, 0, 0, 0},
      {100, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ScriptPage page;
    EXPECT_EQ(source.ReadPage(c.position, &page, false, false), c.found) << c.position;
    if (!c.found) continue;
    EXPECT_EQ(page.start, c.start) << c.position;
    EXPECT_EQ(page.length, c.length) << c.position;
    EXPECT_EQ(page.span, c.length) << c.position;
    EXPECT_EQ(page.id, c.id) << c.position;
    // The data begins at the page, not at the text: for position 7 in the page starting at 3,
    // data[4] is 'h', which is 'a' + 7.
    EXPECT_EQ(page.data[c.position - c.start], u'a' + c.position) << c.position;
    EXPECT_EQ(source.MapPosition(page.start, 1, 0), page.start + 1);
    // Unmapping undoes MapPosition by taking off the page start: position 9 in the page at 8 gives
    // offset 1.
    EXPECT_EQ(source.UnmapPosition(page.start, c.position, 0), c.position - page.start);
  }
  ScriptPage page;
  EXPECT_FALSE(source.ReadPage(0, &page, false, true)) << "no-load reads nothing";
}

TEST(MemoryScriptSource, SharesTheAddedText) {
  MemoryScriptSource source;
  TextSlice text = Slice(u"shared");
  EXPECT_TRUE(source.AddText(text));
  EXPECT_EQ(text.RefCount(), 2);
  ScriptPage page;
  ASSERT_TRUE(source.ReadPage(0, &page, false, false));
  // Equal pointers show that the page looks straight into the buffer of the added slice.
  EXPECT_EQ(page.data, text.Data());
}

TEST(MemoryScriptSource, EmptyPiecesHoldNoPosition) {
  MemoryScriptSource source;
  EXPECT_TRUE(source.AddText(TextSlice())) << "the list is not empty";
  source.AddText(Slice(u"ab"));
  source.AddText(TextSlice());
  source.AddText(Slice(u"c"));
  EXPECT_EQ(source.TotalLength(), 3);
  ScriptPage page;
  ASSERT_TRUE(source.ReadPage(2, &page, false, false));
  EXPECT_EQ(page.start, 2);
  // Empty pieces still use up an identifier: the list is "", "ab", "", "c", so position 2 lies in
  // piece 3.
  EXPECT_EQ(page.id, 3u);
}

TEST(MemoryScriptSource, ProviderAddsPiecesOnDemand) {
  MemoryScriptSource source;
  int calls = 0;
  source.AddText(Slice(u"ab"));
  source.SetProvider(new ListProvider({u"cde", u"f"}, &calls));
  EXPECT_EQ(source.TotalLength(), -1) << "the provider may still add";

  ScriptPage page;
  ASSERT_TRUE(source.ReadPage(1, &page, false, false));
  EXPECT_EQ(calls, 0) << "the position lies in the text already";
  ASSERT_TRUE(source.ReadPage(3, &page, false, false));
  EXPECT_EQ(page.start, 2);
  // Position 3 lies past "ab", so one call brings "cde", which covers positions 2 to 4.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(source.TotalLength(), -1);
  // This read takes two more calls: one adds "f" at position 5, the next reports the end and so
  // fixes the length at 2 + 3 + 1 = 6.
  EXPECT_FALSE(source.ReadPage(6, &page, false, false));
  EXPECT_EQ(calls, 3) << "asked until it signalled the end";
  EXPECT_EQ(source.TotalLength(), 6);
  EXPECT_FALSE(source.ReadPage(7, &page, false, false));
  EXPECT_EQ(calls, 3) << "never asked again";
}

// Regression: a provider that adds nothing must not keep a reader waiting.
TEST(MemoryScriptSource, ProviderThatAddsNothingEndsTheText) {
  MemoryScriptSource source;
  source.AddText(Slice(u"ab"));
  source.SetProvider(new StuckProvider);
  ScriptPage page;
  EXPECT_FALSE(source.ReadPage(5, &page, false, false));
  // A provider that answers true without adding text is taken to be done, so the length settles at
  // 2 instead of staying -1.
  EXPECT_EQ(source.TotalLength(), 2);
}

TEST(MemoryScriptSource, InnerPagesHaveInvertedIdentifiers) {
  CountingSource inner(u"0123456789", 4);
  MemoryScriptSource source;
  source.AddText(Slice(u"outer"));
  ScriptPage page;
  EXPECT_FALSE(source.ReadPage(0, &page, true, false)) << "no inner source yet";

  source.SetInnerSource(&inner, 7);
  ASSERT_TRUE(source.ReadPage(5, &page, true, false));
  EXPECT_EQ(page.start, 4);
  // The inner source knows the page starting at 4 as number 2. Inverted, that is 0xFFFFFFFD, far
  // away from the list's own numbers, which count up from 0.
  EXPECT_EQ(page.id, ~2u);
  EXPECT_EQ(inner.Held(2), 1);
  // The release takes the inverted identifier as it was handed out; the source turns it back into
  // 2 for the inner source.
  source.ReleasePage(page.id);
  EXPECT_EQ(inner.Held(2), 0);

  ASSERT_TRUE(source.ReadPage(0, &page, false, false));
  EXPECT_EQ(page.id, 0u);
  source.ReleasePage(page.id);
  EXPECT_EQ(inner.releases, 1) << "own pages need no release";
}

TEST(MemoryScriptSource, TitleAndInformation) {
  MemoryScriptSource source;
  DocumentInfoEntry entry;
  // The title counts as one entry even while it is unset, so a count of 1 does not promise that
  // GetInfo succeeds.
  EXPECT_EQ(source.InfoCount(kDocumentInfoTitle), 1);
  EXPECT_EQ(source.InfoCount(kDocumentInfoNone), -1);
  EXPECT_EQ(source.InfoCount(kDocumentInfoGuide), 0);
  EXPECT_EQ(source.InfoCount(5), 0);
  EXPECT_FALSE(source.GetInfo(0, kDocumentInfoTitle, entry)) << "no title";
  TextSlice title;
  EXPECT_FALSE(source.GetTitle(title));

  source.SetTitle(Slice(u"Chapter one"));
  ASSERT_TRUE(source.GetInfo(0, kDocumentInfoTitle, entry));
  EXPECT_EQ(entry.kind, kDocumentInfoTitle);
  EXPECT_EQ(Units(entry.type), u"Title");
  EXPECT_EQ(Units(entry.value), u"Chapter one");
  EXPECT_FALSE(source.GetInfo(1, kDocumentInfoTitle, entry));
  ASSERT_TRUE(source.GetTitle(title));
  EXPECT_EQ(Units(title), u"Chapter one");
  ASSERT_TRUE(source.ShortTitle(title));
  EXPECT_EQ(Units(title), u"Cha");

  DocumentInfoEntry guide;
  guide.kind = kDocumentInfoGuide;
  guide.type = Slice(u"toc");
  guide.link = Slice(u"#toc");
  guide.filePosition = 12;
  ASSERT_TRUE(source.AddInfoEntry(guide));
  EXPECT_EQ(source.InfoCount(kDocumentInfoGuide), 1);
  ASSERT_TRUE(source.GetInfo(0, kDocumentInfoGuide, entry));
  EXPECT_EQ(Units(entry.link), u"#toc");
  EXPECT_EQ(entry.filePosition, 12);
  EXPECT_EQ(source.Language(), 0);
  source.SetLanguage(0x409);
  EXPECT_EQ(source.Language(), 0x409);

  // Searching by type text asks an inner source for a start.
  EXPECT_FALSE(source.FindInfo(u"toc", 3, kDocumentInfoGuide, entry)) << "no inner source";
  CountingSource inner(u"x", 1);
  source.SetInnerSource(&inner, 1);
  // The entry sits in the source's own list, yet the same search failed until an inner source was
  // set.
  EXPECT_TRUE(source.FindInfo(u"toc", 3, kDocumentInfoGuide, entry));
  EXPECT_EQ(Units(entry.link), u"#toc");
  // A prefix is no match, so "to" misses "toc". The miss also resets the entry, and the link of
  // the previous hit does not survive it.
  EXPECT_FALSE(source.FindInfo(u"to", 2, kDocumentInfoGuide, entry));
  EXPECT_TRUE(entry.link.IsEmpty());
  EXPECT_EQ(entry.filePosition, -1);
  EXPECT_FALSE(source.FindInfo(u"toc", 3, kDocumentInfoNone, entry));
}

}  // namespace
