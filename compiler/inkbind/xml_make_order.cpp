// XmlMake: declaring every item's files, the product tables and the build
// order.

#include <cstdio>
#include <vector>

#include "console_output.h"
#include "path_services.h"
#include "text_codecs.h"
#include "xml_make.h"
#include "xml_make_text.h"

namespace {

// Asks the plug-ins which files each instance reads and writes, and sorts the instances so that
// each product is made before it is needed. CollectDependencies gathers the records item by item
// through DeclareItem, turns items that no plug-in declares into package files, and hands the
// whole list to ComputeBuildOrder. That method numbers the products, groups the records by
// instance and schedules the groups level by level. The lookups at the end read the records and
// tables left behind, so they give results only after a collection, and pointers they return hold
// only until the records change.
bool IsProductKind(int32_t kind) { return kind == kXmlMakeProduct || kind == kXmlMakePackageFile; }

// The extension after the last '.' of the file name is "xsl" (letter case
// ignored; "xslt" does not count).
bool HasXslExtension(const String& file) {
  const std::u16string units = Utf16Units(file);
  const size_t name = units.find_last_of(u"/\\");
  const size_t dot = units.rfind(u'.');
  // A dot before the last separator belongs to a folder: "styles.xsl/readme" has no extension
  // here.
  if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name)) return false;
  return EqualsFolded(units.substr(dot + 1), u"xsl");
}

// Null means no product or more than one. A step with two products therefore cannot be referred to
// by "xmm:prev" in the next step, as it would be unclear which file is meant.
const XmlMakeDependency* SingleProductIn(const Storage<XmlMakeDependency>& records,
                                         XmlMakeRecordRange range) {
  const XmlMakeDependency* found = nullptr;
  for (int32_t r = range.first; r < range.end; ++r) {
    if (records[static_cast<uint32_t>(r)].kind != kXmlMakeProduct) continue;
    if (found != nullptr) return nullptr;
    found = &records[static_cast<uint32_t>(r)];
  }
  return found;
}

// A record's file, or its id when it has none: what messages name it by.
const String& RecordName(const XmlMakeDependency& record) {
  return record.file.empty() ? record.id : record.file;
}

// How much of an overlong item id a message shows.
constexpr size_t kShownIdUnits = 64;

}  // namespace

void XmlMake::ReportLimit(const String& itemId, const char* line) {
  // The id may be the overlong text itself: the message shows its start.
  std::u16string shown = Utf16Units(itemId);
  // An id of 70 units is shown as its first 64 followed by "...", one of exactly 64 in full.
  if (shown.size() > kShownIdUnits) shown = shown.substr(0, kShownIdUnits) + u"...";
  Reporter::ReportError(255, this, Reporter::RegisterText(String(shown.c_str()), kSlotKindText));
  // The catalogue's message does not say why; a limit passed is worth
  // knowing.
  PrintText(line);
}

// What false leads to depends on the caller. DeclareItem gives the item up, which then counts as a
// package file, while CollectDependencies stops altogether.
bool XmlMake::FitsTables(const String& itemId, const char* what, const String& text) {
  const TextKey key(text);
  if (key.fits()) return true;
  // No file of the system has such a name anyway.
  char line[160];
  std::snprintf(line, sizeof line,
                "     the %s is %zu characters long, more than %zu (the limit of %s length)\n",
                what, key.units.size(), TextKey::kMaxKeyUnits, what);
  ReportLimit(itemId, line);
  return false;
}

bool XmlMake::CollectDependencies() {
  if (document_ == nullptr) return false;
  Stack<uint32_t> items;
  if (!Select(kXmlMakeItemsRequest, *document_, 0, items)) return false;
  pluginError_ = false;
  records_.Clear();
  // The id index holds record numbers, so it must be emptied together with the records; old
  // entries would point at unrelated records of the new collection.
  recordIds_.Clear();
  indexedRecords_ = 0;

  for (uint32_t i = 0; i + 1 < items.Count(); ++i) {
    const uint32_t item = items.GetOrDefault(i);
    String plugin_id;
    GetRequestText(plugin_id, item, kXmlMakePluginRequest);
    if (plugin_id.EqualsWide(u"xmlmake")) continue;

    // Declarations are collected apart and copied over only on success, so an item that fails at
    // its second step leaves no records of its first one behind.
    Storage<XmlMakeDependency> declared;
    if (DeclareItem(item, declared)) {
      for (uint32_t r = 0; r < declared.Count(); ++r) {
        if (records_.Append(declared[r]) < 0) {
          Reporter::ReportError(252, this);
          return false;
        }
      }
      continue;
    }
    // A package whose processes or patterns are wrong cannot be read at all
    // (the messages said why); only an item that no plug-in declares is a
    // plain package file.
    if (instancesFailed_) return false;

    // Not built by a plug-in: the item's file simply exists.
    String href;
    GetRequestText(href, item, kXmlMakeHrefRequest);
    if (href.empty()) return false;
    XmlMakeDependency record;
    record.kind = kXmlMakePackageFile;
    record.item = static_cast<int32_t>(item);
    ConvertUrlEncoding(href, record.file, false);
    GetRequestText(record.id, item, kXmlMakeIdRequest);
    // A package file without an id gets no record. One without an href, just above, ends the
    // collection instead.
    if (record.id.empty()) continue;
    if (!FitsTables(record.id, "href", record.file)) return false;
    GetRequestText(record.mediaType, item, kXmlMakeMediaTypeRequest);
    if (records_.Append(record) < 0) {
      Reporter::ReportError(252, this);
      return false;
    }
  }
  // An error message sent by a plug-in fails the collection here, after all items were read, even
  // if the item itself was taken as a package file.
  if (pluginError_) return false;
  return ComputeBuildOrder();
}

bool XmlMake::DeclareItem(uint32_t item, Storage<XmlMakeDependency>& out) {
  String item_id;
  GetRequestText(item_id, item, kXmlMakeIdRequest);
  const int32_t id_slot = Reporter::RegisterText(item_id, kSlotKindText);
  out.Clear();
  // Points into `out` and may dangle once `out` grows. It is therefore used before Declare appends
  // anything and set again after the last append of the same round.
  const XmlMakeDependency* previous = nullptr;

  XmlParser work;
  // The flag tells CollectDependencies apart the two meanings of false: instances that could not
  // be made end the collection, while a missing plug-in or a refused declaration only makes the
  // item a package file.
  instancesFailed_ = !BuildItemInstances(item, work, false);
  if (instancesFailed_) return false;
  for (uint32_t c = 0; c < work.NodeAt(0).ChildCount(); ++c) {
    const uint32_t instance = work.NodeAt(0).Child(c);
    if (work.NodeAt(instance).kind != kXmlElement) continue;
    XmlMakePlugin* plugin = FindLoadedPlugin(instance, work);
    if (plugin == nullptr) return false;
    const XmlMakeItem handed = HandOut(work, instance);
    // Has to happen before Declare, so that the plug-in sees the previous step's file and not the
    // text "xmm:prev". The handed item refers to the work document itself, so it shows the change.
    if (!ReplacePreviousProduct(instance, work, previous)) return false;

    const uint32_t first = out.Count();
    if (!plugin->Declare(handed, out)) {
      Reporter::ReportError(255, this, id_slot);
      return false;
    }
    // Products stay inside the package: a rebuild deletes them, and a
    // package from elsewhere must not make the build write over the user's
    // files.
    for (uint32_t r = first; r < out.Count(); ++r) {
      if (out[r].kind != kXmlMakeProduct) continue;
      // On success the file is now absolute and normalised, the form in which product files serve
      // as table keys.
      if (!PlaceProduct(out[r].file)) {
        Reporter::ReportError(255, this, id_slot);
        return false;
      }
      if (!FitsTables(item_id, "href", out[r].file) || !FitsTables(item_id, "id", out[r].id))
        return false;
    }
    // The end is fixed before the loop, because AddStylesheetIncludes appends to the same storage.
    // What it adds already covers nested includes and need not be scanned again.
    const uint32_t declared_end = out.Count();
    for (uint32_t r = first; r < declared_end; ++r) {
      if (out[r].kind == kXmlMakeDependency && HasXslExtension(out[r].file)) {
        // A copy, since appending to `out` may move the record whose file is being passed.
        const String stylesheet(out[r].file);
        AddStylesheetIncludes(stylesheet, out);
      }
    }
    // Runs to the current end, so the added includes get their instance and plug-in too. Records
    // that lacked them would fall into a group of their own.
    for (uint32_t r = first; r < out.Count(); ++r) {
      out[r].instance = static_cast<int32_t>(instance);
      out[r].declaredBy = plugin;
    }
    previous =
        SingleProductIn(out, {static_cast<int32_t>(first), static_cast<int32_t>(out.Count())});
  }

  // Tested over the whole item and not per step: a step that only reads is accepted as long as
  // some step of the item has a product. An item with no records at all passes as well.
  bool has_dependency = false, has_other = false;
  for (uint32_t r = 0; r < out.Count(); ++r) {
    out[r].item = static_cast<int32_t>(item);
    (out[r].kind == kXmlMakeDependency ? has_dependency : has_other) = true;
  }
  if (has_dependency && !has_other) {
    Reporter::ReportError(256, this, id_slot);
    return false;
  }
  return true;
}

// The path is made absolute and normalised before it is compared, so parent steps cannot hide
// where it leads. For a package "/b/book.opf" the product "out/x.html" becomes "/b/out/x.html" and
// is accepted, while "out/../../x.html" becomes "/x.html" and is refused. An empty file is refused
// too.
bool XmlMake::PlaceProduct(String& file) const {
  String base(packagePath_);
  base.ConvertToUtf16();
  MakeFullPath(&base);
  String path(file);
  path.ConvertToUtf16();
  if (path.empty()) return false;
  base.ResolveRelativePath(&path);
  if (!MakeFullPath(&path)) return false;

  String root;
  if (!productRoot_.empty()) {
    // A root set by SetProductRoot changes only the limit; relative products are still resolved
    // against the package document.
    root = productRoot_;
    root.ConvertToUtf16();
    MakeFullPath(&root);
  } else {
    base.SelectDirectory(false);
    root = base;
  }
  // Strictly below the folder: the folder itself is no product.
  if (!PathLiesBelow(Utf16Units(path), Utf16Units(root))) return false;
  file = path;
  return true;
}

bool XmlMake::MayRead(const String& file) const { return MayReadBelow(productRoot_, file); }

bool XmlMake::AddStylesheetIncludes(const String& stylesheet, Storage<XmlMakeDependency>& records) {
  // Set before each scan, because SetProductRoot may have been called since the last one.
  includeScanner_.SetReadRoot(productRoot_);
  return includeScanner_.ScanIncludes(stylesheet) &&
         includeScanner_.AddIncludeDependencies(stylesheet, records, true);
}

bool XmlMake::ReplacePreviousProduct(uint32_t instance, XmlParser& work,
                                     const XmlMakeDependency* previous) {
  Stack<uint32_t> nodes;
  if (!Select(kXmlMakeItemDependenciesRequest, work, instance, nodes)) return false;
  // The instance joins its dependency children, as its own "href" may also say "xmm:prev".
  nodes.InsertAt(0, instance);
  const String href_name(u"href");
  for (uint32_t i = 0; i + 1 < nodes.Count(); ++i) {
    const uint32_t node = nodes.GetOrDefault(i);
    String value;
    if (!work.GetAttribute(node, href_name, value, true) || !value.EqualsWide(u"xmm:prev"))
      continue;
    // The first step of an item has no previous product, and neither has a step after one with
    // several.
    if (previous == nullptr) return false;
    // Hrefs are read URL-decoded, as the idrefs resolved to product files
    // are written.
    String href;
    ConvertUrlEncoding(previous->file, href, true);
    // The new value takes the encoding of the one it replaces, which keeps the attributes of the
    // work document uniform.
    if (value.code_page() != -1) href.ConvertToCodePage(value.code_page());
    work.SetAttribute(false, href_name, node, href);
  }
  return true;
}

// Clears only what ComputeBuildOrder derives. The records themselves and the id index belong to
// CollectDependencies, which fills them before the order is computed.
void XmlMake::ClearTables() {
  buildOrder_.Clear();
  ranges_.Clear();
  productFiles_.Clear();
  productIds_.Clear();
  instanceKeys_.Clear();
  productRecords_.Clear();
  recordProducts_.Clear();
}

bool XmlMake::ComputeBuildOrder() {
  ClearTables();
  const uint32_t count = records_.Count();
  if (count == 0) return true;

  // First pass: product numbers, product ids and the instance groups.
  uint32_t group_first = 0;
  // Closes the group [group_first, end). The key and the range are added together, so a key's
  // number in instanceKeys_ is also its index in ranges_. Records of the instances (5,1), (5,1),
  // (5,3), (7,-1) give the ranges [0,2), [2,3) and [3,4). This relies on the records of one
  // instance standing next to each other.
  auto close_group = [&](uint32_t end) {
    const XmlMakeDependency& first = records_[group_first];
    const XmlMakeInstanceKey key{first.item, first.instance};
    if (instanceKeys_.Insert(reinterpret_cast<const uint8_t*>(&key), sizeof key, false) < 0 ||
        ranges_.Append({static_cast<int32_t>(group_first), static_cast<int32_t>(end)}) < 0) {
      Reporter::ReportError(252, this);
      return false;
    }
    group_first = end;
    return true;
  };
  for (uint32_t r = 0; r < count; ++r) {
    const XmlMakeDependency& record = records_[r];
    if (r > 0 &&
        (record.item != records_[r - 1].item || record.instance != records_[r - 1].instance) &&
        !close_group(r))
      return false;
    // Stays -1 for a dependency until the second pass, as its product may come later in the
    // records.
    int32_t number = -1;
    if (IsProductKind(record.kind)) {
      const TextKey file(record.file);
      bool is_new = false;
      // The number is the entry's position in the table. A record is added to productRecords_ only
      // for a new file, which keeps both numberings the same.
      number = productFiles_.Insert(file.bytes(), file.length(), false, &is_new);
      if (number < 0 || (is_new && productRecords_.Append(static_cast<int32_t>(r)) < 0)) {
        Reporter::ReportError(252, this);
        return false;
      }
      // Two plug-in products must not share a file, nor may a product use the file of an earlier
      // package file. A package-file record that repeats a known file is accepted and shares its
      // number.
      if (!is_new && record.kind != kXmlMakePackageFile) {
        Reporter::ReportError(259, this, Reporter::RegisterText(record.file, kSlotKindText));
        return false;
      }
      if (!record.id.empty()) {
        const TextKey id(record.id);
        if (productIds_.Find(id.bytes(), id.length()) >= 0) {
          Reporter::ReportError(259, this, Reporter::RegisterText(record.id, kSlotKindText));
          return false;
        }
        if (productIds_.Set(id.bytes(), id.length(), static_cast<uint32_t>(number))) {
          Reporter::ReportError(252, this);
          return false;
        }
      }
    }
    // One entry for each record, so recordProducts_ can be indexed by record number.
    if (recordProducts_.Append(number) < 0) {
      Reporter::ReportError(252, this);
      return false;
    }
  }
  if (!close_group(count)) return false;

  // Second pass: the product each dependency needs.
  for (uint32_t r = 0; r < count; ++r) {
    const XmlMakeDependency& record = records_[r];
    if (record.kind != kXmlMakeDependency) continue;
    // A file decides before an id. A file that no record produces gives -1 and is simply taken as
    // present, for example a source lying beside the package. An id has no such way out: without a
    // product it names nothing, hence error 260.
    if (!record.file.empty()) {
      const TextKey file(record.file);
      recordProducts_[r] = productFiles_.Find(file.bytes(), file.length());
    } else if (!record.id.empty()) {
      const TextKey id(record.id);
      const int32_t entry = productIds_.Find(id.bytes(), id.length());
      if (entry < 0) {
        Reporter::ReportError(260, this, Reporter::RegisterText(record.id, kSlotKindText));
        return false;
      }
      recordProducts_[r] = static_cast<int32_t>(productIds_.Value(static_cast<uint32_t>(entry)));
    }
  }

  // Scheduling by levels: a level takes every waiting group whose inputs
  // are all available, and its products serve the next level.
  const uint32_t groups = ranges_.Count();
  // Indexed by product number, not by group or record.
  std::vector<uint8_t> available(productRecords_.Count(), 0);
  std::vector<uint8_t> scheduled(groups, 0);
  uint32_t remaining = groups;
  std::vector<uint32_t> ready;
  while (remaining > 0) {
    ready.clear();
    for (uint32_t g = 0; g < groups; ++g) {
      if (scheduled[g]) continue;
      bool inputs_available = true;
      for (int32_t r = ranges_[g].first; r < ranges_[g].end && inputs_available; ++r) {
        // Only a dependency with a product number can hold its group back. A group that needs its
        // own product is never ready and ends up among the cycles below.
        const int32_t need = recordProducts_[static_cast<uint32_t>(r)];
        if (records_[static_cast<uint32_t>(r)].kind == kXmlMakeDependency && need >= 0 &&
            !available[static_cast<uint32_t>(need)])
          inputs_available = false;
      }
      // Ready groups are gathered first and marked afterwards, so none relies on a product of its
      // own level. If group 0 needs "y" and group 1 makes it, the first level takes group 1 and
      // the second group 0. Within a level the order of the records is kept.
      if (inputs_available) ready.push_back(g);
    }
    // Each round schedules at least one group or ends the loop here, so it cannot run forever.
    // Whatever remains waits on a cycle.
    if (ready.empty()) break;
    for (uint32_t g : ready) {
      scheduled[g] = 1;
      --remaining;
      const XmlMakeDependency& first = records_[static_cast<uint32_t>(ranges_[g].first)];
      // A package file has nothing to build and stays out of the order, but it is still scheduled
      // so that its file becomes available to others.
      if (first.kind != kXmlMakePackageFile &&
          buildOrder_.Append({first.item, first.instance}) < 0) {
        Reporter::ReportError(252, this);
        return false;
      }
      for (int32_t r = ranges_[g].first; r < ranges_[g].end; ++r)
        if (IsProductKind(records_[static_cast<uint32_t>(r)].kind))
          available[static_cast<uint32_t>(recordProducts_[static_cast<uint32_t>(r)])] = 1;
    }
  }
  if (remaining == 0) return true;

  // A cycle: name every product still waiting, each once.
  for (uint32_t r = 0; r < count; ++r) {
    const XmlMakeDependency& record = records_[r];
    const int32_t product = recordProducts_[r];
    // Products that merely depend on a cycle are named too, since they never became available
    // either.
    if (product < 0 || available[static_cast<uint32_t>(product)]) continue;
    Reporter::ReportError(261, this, Reporter::RegisterText(RecordName(record), kSlotKindText));
    // Scheduling is over, so the flag now serves to mark the product as reported.
    available[static_cast<uint32_t>(product)] = 1;
  }
  // A partial order must not be left behind, or BuildItems would build the part in front of the
  // cycle.
  buildOrder_.Clear();
  return false;
}

int32_t XmlMake::CountProducts() const {
  int32_t products = 0;
  for (uint32_t r = 0; r < records_.Count(); ++r)
    if (records_[r].kind == kXmlMakeProduct) ++products;
  return products;
}

bool XmlMake::GetProduct(int32_t n, String& id, String& file, String& mediaType) const {
  for (uint32_t r = 0; r < records_.Count(); ++r) {
    // The order of the two tests matters: n is counted down only at product records. With a
    // package file, product A and product B, n = 0 gives A and n = 1 gives B. Package files are
    // skipped just as in CountProducts, so valid numbers run from 0 to its result less one.
    if (records_[r].kind != kXmlMakeProduct || n-- > 0) continue;
    id = records_[r].id;
    file = records_[r].file;
    mediaType = records_[r].mediaType;
    return true;
  }
  return false;
}

bool XmlMake::FindProductById(const String& id, String& file, String& mediaType) const {
  // Records are only ever added after the last clearing: the new ones join
  // the index, the first of equal ids keeping its place.
  for (; indexedRecords_ < records_.Count(); ++indexedRecords_) {
    const XmlMakeDependency& record = records_[indexedRecords_];
    if (!IsProductKind(record.kind)) continue;
    // Lookup here ignores letter case through folded keys, and the length is given in bytes, two
    // for each UTF-16 unit. Of the ids "Nav" and "nav" the earlier record answers for both.
    const std::u16string key = FoldedUnits(record.id);
    recordIds_.AddIfAbsent(reinterpret_cast<const uint8_t*>(key.data()),
                           static_cast<uint32_t>(key.size() * 2), indexedRecords_);
  }
  const std::u16string key = FoldedUnits(id);
  const int32_t entry = recordIds_.Find(reinterpret_cast<const uint8_t*>(key.data()),
                                        static_cast<uint32_t>(key.size() * 2));
  if (entry < 0) return false;
  const XmlMakeDependency& record = records_[recordIds_.Value(static_cast<uint32_t>(entry))];
  file = record.file;
  mediaType = record.mediaType;
  return true;
}

const XmlMakeDependency* XmlMake::FindSingleProduct(XmlMakeRecordRange range) const {
  return SingleProductIn(records_, range);
}

// Takes the previous step's instance, not the one being built. BuildItems finds that element first
// and passes it in.
const XmlMakeDependency* XmlMake::FindPreviousProduct(uint32_t item, uint32_t instance) const {
  const XmlMakeInstanceKey key{static_cast<int32_t>(item), static_cast<int32_t>(instance)};
  const int32_t group = instanceKeys_.Find(reinterpret_cast<const uint8_t*>(&key), sizeof key);
  if (group < 0) return nullptr;
  return FindSingleProduct(ranges_[static_cast<uint32_t>(group)]);
}

// A record with a file of its own answers directly; one that has only an id goes from the id to
// the product number and on to the first record of that product. Null means that no file is known,
// which IsOutOfDate treats as a missing file.
const String* XmlMake::RecordFile(const XmlMakeDependency& record) const {
  if (!record.file.empty()) return &record.file;
  if (record.id.empty()) return nullptr;
  const TextKey id(record.id);
  const int32_t entry = productIds_.Find(id.bytes(), id.length());
  if (entry < 0) return nullptr;
  const uint32_t product = productIds_.Value(static_cast<uint32_t>(entry));
  if (product >= productRecords_.Count()) return nullptr;
  return &records_[static_cast<uint32_t>(productRecords_[product])].file;
}
