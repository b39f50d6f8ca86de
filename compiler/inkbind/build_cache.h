// BuildCache: what the item build remembers between runs, the file
// "build_parameters.xml" in the package's cache folder. For every item that
// was ever built it holds, under <item id="...">, a copy of each instance
// element as it was when that instance was last built; an instance whose
// element is unchanged and whose files are up to date is not built again.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <build-parameters><item id="a1"><item id="a1" href="a1.wav" .../></item>...
//
// Instances are stored and compared as compact markup, which the file gives
// back unchanged when it is read again. A missing, empty, unreadable or
// damaged file (another root, an element left open) counts as an empty cache (so everything is
// built again); nothing about it is reported. The cache is a local of one build run: the destructor
// writes the whole document back to the path in UTF-8, so the instances built before a failure are
// remembered too. Not thread-safe.
#ifndef COMPILER_INKBIND_BUILD_CACHE_H_
#define COMPILER_INKBIND_BUILD_CACHE_H_

#include <cstdint>

#include "core_string.h"
#include "sorted_dictionary.h"
#include "xml_parser.h"

class BuildCache {
 public:
  BuildCache() = default;
  // Writes the document to the path given to Load, when there was one.
  ~BuildCache();
  BuildCache(const BuildCache&) = delete;
  BuildCache& operator=(const BuildCache&) = delete;

  // Reads the file (or starts a new document when it cannot be used); true
  // when the file's content was taken.
  bool Load(const String& path);
  // The markup of the ordinal-th stored instance of the item (from 0), in
  // the file's encoding; false with an empty text when there is none.
  bool GetStored(const String& itemId, uint32_t ordinal, String& markup);
  // Stores a copy of the instance element of `work` as the item's
  // ordinal-th instance.
  void Store(const String& itemId, uint32_t ordinal, XmlParser& work, uint32_t instance);

 private:
  // The item element for the id, kXmlNoNode when there is none.
  uint32_t FindItem(const String& itemId) const;
  // The ordinal-th direct child element, kXmlNoNode when there is none.
  uint32_t ChildElement(uint32_t parent, uint32_t ordinal);
  uint32_t AddElement(uint32_t parent, const char16_t* name);
  void StartNewDocument();
  void Index(uint32_t item);

  String path_;
  XmlParser document_;
  uint32_t root_ = kXmlNoNode;
  SortedValueDictionary items_;  // UTF-16 bytes of an item id -> its element
};

#endif  // COMPILER_INKBIND_BUILD_CACHE_H_
