/*
 * Loads a package and answers manifest queries from two sources, the parser's own items and the
 * records of the item build. Load has to run first: it fills those records and then indexes them
 * by id. Lookups try the index before the parser, and item numbers run through the parser's items
 * first, then the products.
 */
#include "opf_package.h"

#include <string>

#include "xml_make_text.h"

OpfPackage::OpfPackage(std::unique_ptr<XmlMake> itemBuild)
    : itemBuild_(itemBuild ? std::move(itemBuild) : std::make_unique<XmlMake>()) {}

OpfPackage::~OpfPackage() { itemBuild_.reset(); }

bool OpfPackage::Load(const String& path) {
  ClearPackage();
  manifestCount_ = -1;
  packagePath = path;
  packagePath.SelectAll();
  documentCodePage = ParseFile(packagePath);
  if (last_error != 0 || documentCodePage == -1) return false;
  FindSections();
  CompleteSpine();
  if (!BuildItemTable()) return false;
  if (!itemBuild_->LoadPackage(*this, packagePath)) return false;
  // The index stores positions in the record table, so it is built only after LoadPackage has
  // filled that table.
  IndexRecordIds();
  if (!ResolveSpine()) return false;
  // Drops any count cached during the steps above, so the next query counts afresh.
  manifestCount_ = -1;
  return true;
}

namespace {

// An id's UTF-16 units with ASCII letters folded, as the key bytes.
std::u16string FoldedId(const String& id) {
  std::u16string units = Utf16Units(id);
  for (char16_t& c : units) c = static_cast<char16_t>(FoldAscii(c));
  return units;
}

}  // namespace

void OpfPackage::IndexRecordIds() {
  recordIds_.Clear();
  const Storage<XmlMakeDependency>& records = itemBuild_->records();
  for (uint32_t r = 0; r < records.Count(); ++r) {
    if (records[r].kind != kXmlMakeProduct && records[r].kind != kXmlMakePackageFile) continue;
    const std::u16string key = FoldedId(records[r].id);
    // The first record with an id wins: after folding, "Cover" and "cover" are one key. The length
    // is in bytes, two per UTF-16 unit.
    recordIds_.AddIfAbsent(reinterpret_cast<const uint8_t*>(key.data()),
                           static_cast<uint32_t>(key.size() * 2), r);
  }
}

bool OpfPackage::BuildDependencies(bool rebuild) { return itemBuild_->BuildDependencies(rebuild); }

int32_t OpfPackage::ManifestCount() {
  // The qualified call matters: this class's own CountManifestItems calls back here and would
  // recurse without end.
  if (manifestCount_ < 0) manifestCount_ = OpfParser::CountManifestItems();
  return manifestCount_;
}

bool OpfPackage::FindManifestItemById(const String& id, String& href, String& mediaType) {
  // XmlMake::FindProductById, through the index.
  const std::u16string key = FoldedId(id);
  const int32_t entry = recordIds_.Find(reinterpret_cast<const uint8_t*>(key.data()),
                                        static_cast<uint32_t>(key.size() * 2));
  if (entry >= 0) {
    const XmlMakeDependency& record = itemBuild_->records()[recordIds_.Value(entry)];
    href = record.file;
    mediaType = record.mediaType;
    return true;
  }
  return OpfParser::FindManifestItemById(id, href, mediaType);
}

int32_t OpfPackage::CountManifestItems() { return ManifestCount() + itemBuild_->CountProducts(); }

bool OpfPackage::GetManifestItem(int32_t index, String& id, String& href, String& mediaType) {
  const int32_t count = ManifestCount();
  if (index < 0) return false;
  if (index < count) {
    String item_id, item_href, item_type;
    if (!OpfParser::GetManifestItem(index, item_id, item_href, item_type)) return false;
    // Looks the id up again so that a record with the same id replaces the parser's href and type.
    if (!FindManifestItemById(item_id, item_href, item_type)) return false;
    id = std::move(item_id);
    href = std::move(item_href);
    mediaType = std::move(item_type);
    return true;
  }
  // With 10 manifest items, index 12 asks for product 2.
  return itemBuild_->GetProduct(index - count, id, href, mediaType);
}
