// XmlMake: the build run, the up-to-date test, the cache folder and the
// rebuild clean-up.

#include "build_cache.h"
#include "path_services.h"
#include "system_services.h"
#include "xml_make.h"
#include "xml_make_text.h"

// Runs the stages of an item build and decides, step by step, what has to be built again.
// LoadPackage must come first, because it fills the records and the build order that the other
// stages read. BuildItems walks that order, makes each item's instances anew, and runs the plug-in
// where the instance's markup differs from the cached one or IsOutOfDate finds its files stale.
// RemoveGeneratedFiles works from the same records and takes the cache file away too, so it has to
// run before BuildItems loads the cache.
bool XmlMake::LoadPackage(XmlParser& document, const String& packagePath) {
  return ReadPackage(document, XmlMakeParameters::ForOpfPackage(), packagePath) &&
         CollectDependencies();
}

bool XmlMake::BuildDependencies(bool rebuild) {
  if (rebuild) RemoveGeneratedFiles();
  return BuildItems();
}

void XmlMake::SetProductRoot(const String& folder) { productRoot_ = folder; }

void XmlMake::CacheFolderPath(String& path) const {
  std::u16string units = Utf16Units(packagePath_);
  const size_t name = units.find_last_of(u"/\\");
  const size_t dot = units.rfind(u'.');
  // Only a dot inside the file name starts an extension. "/b/book.opf" gives "/b/book_opfcache",
  // while "/my.books/package" has its last dot in a folder name and gives
  // "/my.books/package_opfcache".
  if (dot != std::u16string::npos && (name == std::u16string::npos || dot > name))
    units.resize(dot);
  units += u"_opfcache";
  path = String(units.c_str());
}

bool XmlMake::GetCacheFolder(String& path) {
  if (cacheFolder_.empty()) {
    CacheFolderPath(cacheFolder_);
    CreateDirectoryAtPath(cacheFolder_);  // an existing folder is kept
  }
  path = cacheFolder_;
  return true;
}

bool XmlMake::GetBuildParametersPath(String& path) {
  GetCacheFolder(path);
  path.AppendWide(u"/build_parameters.xml");
  path.SelectAll();
  return true;
}

bool XmlMake::BuildItems() {
  // Nothing to build: no cache is read or written, and no folder is made.
  if (buildOrder_.Count() == 0) return true;
  pluginError_ = false;
  String cache_path;
  GetBuildParametersPath(cache_path);
  BuildCache cache;
  cache.Load(cache_path);
  XmlParser work;

  for (uint32_t k = 0; k < buildOrder_.Count(); ++k) {
    const XmlMakeInstanceKey key = buildOrder_[k];
    const uint32_t item = static_cast<uint32_t>(key.item);
    const uint32_t instance = static_cast<uint32_t>(key.instance);
    String item_id;
    GetRequestText(item_id, item, kXmlMakeIdRequest);
    // Each entry of the order makes all instances of its item again, even when the entry before
    // belonged to the same item, since the work document is shared by all entries and changed
    // below.
    if (!BuildItemInstances(item, work, true)) return false;

    // The instances come out as they did when they were declared, so the
    // element recorded then is there again.
    int32_t ordinal = -1;
    // The loop finds two things: the instance's position among the element children, which
    // together with the item id is its key in the cache, and the element just before it, which is
    // the previous process step.
    uint32_t previous = kXmlNoNode;
    const XmlNode& top = work.NodeAt(0);
    for (uint32_t c = 0, position = 0; c < top.ChildCount(); ++c) {
      const uint32_t child = top.Child(c);
      if (work.NodeAt(child).kind != kXmlElement) continue;
      if (child == instance) {
        ordinal = static_cast<int32_t>(position);
        break;
      }
      previous = child;
      ++position;
    }
    if (ordinal < 0) return false;
    const XmlMakeDependency* previous_product =
        previous == kXmlNoNode ? nullptr : FindPreviousProduct(item, previous);
    // This comes before the markup is taken, so the text compared with the cache holds the real
    // file name instead of "xmm:prev", and a renamed product of the previous step causes a
    // rebuild.
    if (!ReplacePreviousProduct(instance, work, previous_product)) return false;

    String current, stored;
    work.GetNodeMarkup(documentCodePage_, instance, current, true);
    cache.GetStored(item_id, static_cast<uint32_t>(ordinal), stored);
    // Both texts are compared as UTF-16 units, so a mere difference of encoding builds nothing.
    // The file times are looked at only when the markup is unchanged.
    if (Utf16Units(current) == Utf16Units(stored) && !IsOutOfDate(item, instance)) continue;

    XmlMakePlugin* plugin = FindLoadedPlugin(instance, work);
    if (plugin == nullptr) return false;
    const XmlMakeItem handed = HandOut(work, instance);
    String instance_id, plugin_id;
    GetRequestText(instance_id, instance, kXmlMakeIdRequest, &work);
    GetRequestText(plugin_id, instance, kXmlMakePluginRequest, &work);
    if (!plugin->Execute(handed) || pluginError_) {
      Reporter::ReportError(254, this, Reporter::RegisterText(instance_id, kSlotKindText));
      return false;
    }
    Reporter::ReportInfo(79, this, Reporter::RegisterText(instance_id, kSlotKindText),
                         Reporter::RegisterText(plugin_id, kSlotKindText));
    // Stored only after success, so the markup of an instance that failed is never recorded as
    // built.
    cache.Store(item_id, static_cast<uint32_t>(ordinal), work, instance);
  }
  return true;
}

bool XmlMake::IsOutOfDate(uint32_t item, uint32_t instance) {
  const XmlMakeInstanceKey key{static_cast<int32_t>(item), static_cast<int32_t>(instance)};
  const int32_t group = instanceKeys_.Find(reinterpret_cast<const uint8_t*>(&key), sizeof key);
  // An instance without a group has no known files and counts as out of date.
  if (group < 0) return true;
  const XmlMakeRecordRange range = ranges_[static_cast<uint32_t>(group)];
  // The two limits start as far apart as they can and move towards each other as records are read.
  // With inputs of times 10 and 30 and a product of time 20, the second input reaches 30 >= 20 and
  // the answer is true. Equal times count as out of date, and so does an input dated in the
  // future.
  uint64_t newest_input = kFileTimeOf1970;
  uint64_t oldest_output = GetSystemTimeAsFileTime();
  for (int32_t r = range.first; r < range.end; ++r) {
    const XmlMakeDependency& record = records_[static_cast<uint32_t>(r)];
    // Package-file records are neither read nor written by a plug-in and do not take part.
    if (record.kind != kXmlMakeDependency && record.kind != kXmlMakeProduct) continue;
    const String* file = RecordFile(record);
    PathAttributeData info;
    const bool exists = file != nullptr && GetPathAttributes(*file, &info) &&
                        (info.attributes & kPathAttributeDirectory) == 0;
    if (record.kind == kXmlMakeDependency) {
      // A missing input cannot be built from: leave the decision to the
      // comparison of the instance with the cache.
      if (!exists) return false;
      if (info.last_write_time > newest_input) {
        newest_input = info.last_write_time;
        if (newest_input >= oldest_output) return true;
      }
    } else {
      if (!exists) return true;
      if (info.last_write_time < oldest_output) {
        oldest_output = info.last_write_time;
        if (newest_input >= oldest_output) return true;
      }
    }
  }
  return false;
}

void XmlMake::RemoveGeneratedFiles() {
  for (uint32_t r = 0; r < records_.Count(); ++r) {
    const XmlMakeDependency& record = records_[r];
    // Package files have no declaring plug-in, and a plug-in may also declare products that it
    // does not write itself; the files of both are kept.
    if (record.kind == kXmlMakeProduct && record.declaredBy != nullptr &&
        record.declaredBy->WritesProducts() && !record.file.empty())
      DeleteTree(record.file);
  }
  // The cache's path without making its folder: a package with nothing
  // generated keeps nothing beside it.
  String cache_file;
  if (cacheFolder_.empty())
    CacheFolderPath(cache_file);
  else
    cache_file = cacheFolder_;
  cache_file.AppendWide(u"/build_parameters.xml");
  cache_file.SelectAll();
  DeleteTree(cache_file);
}
