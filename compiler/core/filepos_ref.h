// FileposRef and LinkRef: references to places in the book text, which the
// HTML conversion collects (link targets and link references) and resolves by
// sorting both lists on their target and walking them side by side. The
// target order is defined once, by FileposRef::CompareTargets, so the sorts
// and the resolution walk agree.
#pragma once

#include <cstdint>

#include "core_string.h"
#include "storage.h"

struct FileposRef {
  // Byte offset into the text the place lies in: of the place itself for a
  // link target, of the first placeholder digit for a reference.
  uint32_t position = 0;
  String targetFile;    // path of the target document; empty for global anchors
  String targetAnchor;  // anchor name; empty for the document's start
  // 1 when the place lies in the main book text, 0 in the slave-frame text.
  uint8_t mainFlow = 1;
  // A word for the record's owner: -1 unless set (frame references keep the
  // code page of their document here).
  int32_t resolvedValue = -1;
  uint32_t referenced = 0;  // a link target that some reference resolved to

  // Order of two references by target: file first, then anchor, each compared
  // ignoring ASCII letter case (file and anchor names are case-insensitive).
  // Negative, 0 or positive.
  static int CompareTargets(const FileposRef& a, const FileposRef& b);
};

// A link reference: the place a link points to, and what became of it.
struct LinkRef : FileposRef {
  uint32_t reportIfUnresolved = 1;             // cleared for repeats of a missing target
  const FileposRef* resolvedTarget = nullptr;  // the link target found, if any
};

// Index permutations in target order (stable: references with equal targets
// keep their order). The caller passes Count() words in `indexes`; they are
// filled with 0 .. Count()-1 and sorted, the storage is not touched. False when
// `indexes` is null or the scratch array cannot be allocated.
template <>
bool Storage<LinkRef>::SortByTarget(uint32_t* indexes) const;
template <>
bool Storage<FileposRef*>::SortByTarget(uint32_t* indexes) const;
template <>
bool Storage<FileposRef>::SortByTarget(uint32_t* indexes) const;
