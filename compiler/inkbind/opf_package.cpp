/*
 * Joins the parsed package with the files its item build generates, so that callers see one
 * manifest. Load runs the parser's steps in a fixed order and stops at the first that fails.
 * Lookups by id ask the item build first and fall back to the manifest.
 */
#include "opf_package.h"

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
  // Comes after the item table, which lookups by id need, and before the spine check, so that an
  // idref may also name a generated product.
  if (!itemBuild_->LoadPackage(*this, packagePath)) return false;
  if (!ResolveSpine()) return false;
  manifestCount_ = -1;
  return true;
}

bool OpfPackage::BuildDependencies(bool rebuild) { return itemBuild_->BuildDependencies(rebuild); }

int32_t OpfPackage::ManifestCount() {
  if (manifestCount_ < 0) manifestCount_ = OpfParser::CountManifestItems();
  return manifestCount_;
}

bool OpfPackage::FindManifestItemById(const String& id, String& href, String& mediaType) {
  if (itemBuild_->FindProductById(id, href, mediaType)) return true;
  return OpfParser::FindManifestItemById(id, href, mediaType);
}

int32_t OpfPackage::CountManifestItems() { return ManifestCount() + itemBuild_->CountProducts(); }

bool OpfPackage::GetManifestItem(int32_t index, String& id, String& href, String& mediaType) {
  const int32_t count = ManifestCount();
  if (index < 0) return false;
  // With 5 counted manifest items, index 4 is the last of them and index 6 is product 1.
  if (index < count) {
    String item_id, item_href, item_type;
    if (!OpfParser::GetManifestItem(index, item_id, item_href, item_type)) return false;
    if (!FindManifestItemById(item_id, item_href, item_type)) return false;
    id = std::move(item_id);
    href = std::move(item_href);
    mediaType = std::move(item_type);
    return true;
  }
  return itemBuild_->GetProduct(index - count, id, href, mediaType);
}
