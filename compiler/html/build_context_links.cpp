// BuildContext: link resolution and the patching of placeholders in the text.
#include <cstdio>
#include <memory>
#include <new>

#include "build_context.h"
#include "reporter.h"
#include "text_codecs.h"

namespace {

constexpr uint32_t kPositionDigits = 10;
constexpr uint32_t kRecordDigits = 5;
constexpr uint32_t kMaxRecordValue = 99999;  // what five digits can hold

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
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", BookPosition(*reference.resolvedTarget));
    PatchText(reference.position + (reference.mainFlow == 0 ? slave_offset : 0), digits,
              kPositionDigits);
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
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05u", value);
    PatchText(fixup.textOffset + (fixup.mainFlow == 0 ? slave_offset : 0), digits, kRecordDigits);
  }
  if (too_many) Reporter::ReportError(179, this);
  // Moving back hands the last patch to the disk.
  if (!textFile.SetPosition(restore)) Reporter::ReportError(23, this);
}

uint32_t BuildContext::BookPosition(const FileposRef& place) const {
  return place.position + (place.mainFlow == 0 ? SlaveTextOffset() : 0);
}

void BuildContext::PatchText(uint32_t offset, const char* digits, uint32_t count) {
  if (!textFile.SetPosition(offset) || textFile.Write(count, digits) != count) {
    Reporter::ReportError(23, this);
  }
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
