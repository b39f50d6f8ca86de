// BuildContext: link resolution and the patching of placeholders in the text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "build_context.h"
#include "reporter.h"
#include "text_codecs.h"

namespace {

constexpr uint32_t kPositionDigits = 10;
constexpr uint32_t kRecordDigits = 5;
constexpr uint32_t kMaxRecordValue = 99999;  // what five digits can hold
// Bytes of text read, patched and written back at a time.
constexpr uint64_t kPatchWindow = 64 * 1024;

// "file#anchor" of a reference, "global" standing for a missing file.
String DescribeReference(const FileposRef& reference) {
  String text(u"");
  if (reference.targetFile.length() == 0) {
    text.AppendWide(u"global");
  } else {
    text.Append(reference.targetFile);
  }
  text.AppendWide(u"#");
  text.Append(reference.targetAnchor);
  return text;
}

}  // namespace

String LinkAnchorOf(const String& href) {
  String anchor;
  anchor.mute = true;
  if (!href.GetUrlFragment(&anchor)) anchor.InitFromWide(u"");
  anchor.ConvertToUtf16();
  anchor.SelectAll();
  if (anchor.CountMatches(String(u"%"), true) == 0) return anchor;
  // The decoder reads '+' as a blank and drops a '%' that ends the text, as
  // in a query; in an anchor both stand for themselves.
  String escaped(anchor);
  escaped.mute = true;
  escaped.SelectAll();
  escaped.Replace(String(u"+"), String(u"%2B"));
  const uint8_t* units = escaped.data();
  const uint32_t length = escaped.length();
  if (length >= 2 && units[length - 2] == '%' && units[length - 1] == 0) {
    escaped.AppendWide(u"25");
  }
  escaped.SelectAll();
  String decoded;
  decoded.mute = true;
  if (!ConvertUrlEncoding(escaped, decoded, false) || !decoded.IsUtf16()) return anchor;
  decoded.SelectAll();
  return decoded;
}

uint32_t BuildContext::FindLinkTarget(const FileposRef& reference) const {
  for (uint32_t i = 0; i < linkTargets.Count(); ++i) {
    if (FileposRef::CompareTargets(linkTargets[i], reference) == 0) {
      return BookPosition(linkTargets[i]);
    }
  }
  return 0;
}

void BuildContext::ResolveLinks() {
  Reporter::ReportInfo(7, this);
  const uint32_t reference_count = linkReferences.Count();
  const uint32_t target_count = linkTargets.Count();
  // Both walks go through index permutations in target order; the lists keep
  // the order in which things were added, which later steps rely on (the
  // first-added of several equal targets is the one a link lands on).
  std::unique_ptr<uint32_t[]> references(new (std::nothrow) uint32_t[reference_count + 1]);
  std::unique_ptr<uint32_t[]> targets(new (std::nothrow) uint32_t[target_count + 1]);
  if (!references || !targets || !linkReferences.SortByTarget(references.get()) ||
      !linkTargets.SortByTarget(targets.get())) {
    Reporter::ReportError(14, this);
    return;
  }
  uint32_t t = 0;
  for (uint32_t r = 0; r < reference_count && t < target_count; ++r) {
    LinkRef& reference = linkReferences[references[r]];
    int order = FileposRef::CompareTargets(reference, linkTargets[targets[t]]);
    while (order > 0 && ++t < target_count) {
      order = FileposRef::CompareTargets(reference, linkTargets[targets[t]]);
    }
    if (t == target_count) break;  // the rest sort after every target
    if (order == 0) {
      FileposRef& target = linkTargets[targets[t]];
      reference.resolvedTarget = &target;
      target.referenced = 1;
    } else if (r > 0 &&
               FileposRef::CompareTargets(reference, linkReferences[references[r - 1]]) == 0) {
      // Each missing target is reported once, at its first reference.
      reference.reportIfUnresolved = 0;
    }
  }
}

void BuildContext::WriteHyperlinks() {
  Reporter::ReportInfo(9, this);
  const uint32_t restore = TextPosition();
  const uint32_t slave_offset = SlaveTextOffset();
  std::vector<TextPatch> patches;
  bool warned = false;
  for (uint32_t i = 0; i < linkReferences.Count(); ++i) {
    const LinkRef& reference = linkReferences[i];
    if (reference.resolvedTarget == nullptr) {
      if (reference.reportIfUnresolved != 0) {
        Reporter::ReportWarning(
            65, this, Reporter::RegisterText(DescribeReference(reference), kSlotKindText));
        warned = true;
      }
      continue;
    }
    TextPatch patch{reference.position + (reference.mainFlow == 0 ? slave_offset : 0),
                    kPositionDigits, {}};
    std::snprintf(patch.digits, sizeof patch.digits, "%010u",
                  BookPosition(*reference.resolvedTarget));
    patches.push_back(patch);
  }
  if (warned) Reporter::ReportWarning(66, this);
  bool too_many = false;
  for (uint32_t i = 0; i < mediaFixups.Count(); ++i) {
    const MediaFixup& fixup = mediaFixups[i];
    if (fixup.recordNumber < 0) continue;
    const uint32_t value = static_cast<uint32_t>(fixup.recordNumber) + 1;
    if (value > kMaxRecordValue) {
      // A sixth digit would overwrite the text after the placeholder.
      too_many = true;
      continue;
    }
    TextPatch patch{fixup.textOffset + (fixup.mainFlow == 0 ? slave_offset : 0), kRecordDigits,
                    {}};
    std::snprintf(patch.digits, sizeof patch.digits, "%05u", value);
    patches.push_back(patch);
  }
  PatchText(patches);
  if (too_many) Reporter::ReportError(179, this);
  // Moving back hands the last patch to the disk.
  if (!textFile.SetPosition(restore)) Reporter::ReportError(23, this);
}

void BuildContext::PatchText(std::vector<TextPatch>& patches) {
  // One read and one write per stretch of text that holds patches, not a
  // move and a write per patch: a book of 100,000 links would otherwise
  // make 200,000 calls into the system.
  std::vector<uint32_t> order(patches.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&patches](uint32_t a, uint32_t b) {
    return patches[a].offset < patches[b].offset;
  });
  const int64_t size = textFile.GetSize();
  std::vector<uint8_t> window;
  std::vector<uint32_t> group;
  for (size_t first = 0; first < order.size();) {
    // A stretch from the first patch on; a patch that overlaps one in it
    // joins it, so overlapping patches land in the order they were made.
    const uint64_t start = patches[order[first]].offset;
    uint64_t end = start;
    group.clear();
    size_t next = first;
    while (next < order.size()) {
      const TextPatch& patch = patches[order[next]];
      if (patch.offset >= start + kPatchWindow && patch.offset >= end) break;
      end = std::max<uint64_t>(end, uint64_t{patch.offset} + patch.count);
      group.push_back(order[next]);
      ++next;
    }
    first = next;
    std::sort(group.begin(), group.end());
    // Bytes past the end of the text read as the zeros a write there would
    // leave before the digits.
    window.assign(end - start, 0);
    const uint64_t stored =
        size <= static_cast<int64_t>(start) ? 0 : std::min<uint64_t>(end, size) - start;
    if (!textFile.SetPosition(start) ||
        textFile.Read(static_cast<uint32_t>(stored), window.data()) != stored) {
      Reporter::ReportError(23, this);
      continue;
    }
    for (uint32_t i : group)
      std::memcpy(window.data() + (patches[i].offset - start), patches[i].digits,
                  patches[i].count);
    if (!textFile.SetPosition(start) ||
        textFile.Write(static_cast<uint32_t>(window.size()), window.data()) != window.size()) {
      Reporter::ReportError(23, this);
    }
  }
}

uint32_t BuildContext::BookPosition(const FileposRef& place) const {
  return place.position + (place.mainFlow == 0 ? SlaveTextOffset() : 0);
}

void BuildContext::MarkReachableSections() {
  const uint32_t layouts = sectionLayouts.Count();
  if (layouts == 0) return;
  uint32_t bound = sectionLayouts[0].start;
  uint32_t j = 0;
  for (uint32_t i = 0; i < linkTargets.Count(); ++i) {
    const FileposRef& target = linkTargets[i];
    // Section layouts lie in the main text only.
    if (target.referenced == 0 || target.mainFlow == 0 || target.position < bound) continue;
    // The newest layout that starts at or before the target.
    ++j;
    while (j < layouts && target.position >= sectionLayouts[j].start) ++j;
    sectionLayouts[j - 1].reachable = 1;
    if (j >= layouts) return;
    bound = sectionLayouts[j].start;
  }
}
