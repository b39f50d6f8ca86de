// BookWriter: the layout records of books with frame layout.
#include "book_writer.h"
#include "layout_records.h"

void BookWriter::WriteLayoutRecords(Storage<FrameLayoutRun>& runs, Storage<FlowSection>& sections,
                                    const uint8_t* text, uint32_t size) {
  layoutResult = LayoutResult{};
  LayoutRecordWriter layout;
  layout.codePage = textCodePage;
  bool ok = layoutDatabase != nullptr;

  // Section 0 runs to where the flowing content begins; the other sections
  // were counted from there. The last entry is no section.
  const uint32_t count = sections.Count();
  const uint32_t base = count > 0 ? sections[0].end : size;
  if (ok && count > 0) ok = layout.SetSection(0, 0, base);
  for (uint32_t i = 1; ok && i + 1 < count; ++i) {
    const uint64_t start = uint64_t{sections[i].start} + base;
    const uint64_t end = uint64_t{sections[i].end} + base;
    ok = start <= UINT32_MAX && end <= UINT32_MAX &&
         layout.SetSection(i, uint32_t(start), uint32_t(end));
  }
  // A run whose text up to the next run is only end tags and spaces shows
  // nothing and is left out, unless it asks to be kept; the first one stays.
  for (uint32_t r = 0; ok && r < runs.Count(); ++r) {
    FrameLayoutRun& run = runs[r];
    uint32_t from = run.position < size ? run.position : size;
    uint32_t to = r + 1 < runs.Count() ? runs[r + 1].position : base;
    if (to > size) to = size;
    bool keep = r == 0 || run.keep[0] || run.keep[1] ||
                (from < to && text && !IsOnlyEndTagsAndSpaces(to - from, text + from));
    if (keep) ok = layout.AddNodeAt(run.tree, run.position);
  }
  layout.textLength = base;
  layout.textSize = size;
  runs.Clear();
  sections.Clear();

  if (ok) ok = layout.WriteFdst(layoutDatabase.get());
  if (ok && layout.RunCount() > 0) {
    const uint32_t flisAt = layout.fdstCount == 0 ? 0 : layout.fdstFirst + layout.fdstCount;
    ok = layout.PrepareTables() && layout.WriteFlis(layoutDatabase.get(), flisAt) &&
         layout.WriteFcis(layoutDatabase.get(), flisAt + layout.flisCount);
  }
  layoutResult.fdstFirst = layout.fdstFirst;
  layoutResult.fdstCount = layout.fdstCount;
  layoutResult.flisFirst = layout.flisFirst;
  layoutResult.flisCount = layout.flisCount;
  layoutResult.fcisFirst = layout.fcisFirst;
  layoutResult.fcisCount = layout.fcisCount;
  layoutResult.flowSections = layout.sectionCount;
  if (!ok) {
    // No layout records reach the book, and record 0 must not promise any.
    layoutResult.fcisCount = 0;
    if (layoutDatabase) layoutDatabase->Discard();
    layoutDatabase.reset();
    return;
  }
  CloseTemporaryDatabase(layoutDatabase, layoutFileName);
}
