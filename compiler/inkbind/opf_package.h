// OpfPackage: the package of one OPF build, an OpfParser joined with the
// package's item build (XmlMake). It loads the package, builds its items on
// request and answers the manifest questions with the generated files
// included: each product of the item build counts as one more manifest item
// after the real ones, and a file is looked up among the item build's
// records (products and package files) before the manifest.
//
// Owns its XmlMake, which owns the plug-ins it loaded; the XmlMake goes
// first when the package is destroyed. Failures answer false after the
// messages of the failing step. One thread; one build.
#ifndef COMPILER_INKBIND_OPF_PACKAGE_H_
#define COMPILER_INKBIND_OPF_PACKAGE_H_

#include <cstdint>
#include <memory>

#include "core_string.h"
#include "opf_parser.h"
#include "xml_make.h"

class OpfPackage : public OpfParser {
 public:
  // An empty package; `itemBuild` null makes a plain XmlMake (tests hand in
  // one with plug-ins of their own).
  explicit OpfPackage(std::unique_ptr<XmlMake> itemBuild = nullptr);
  ~OpfPackage();

  // Parses the package document, finds its sections, completes the spine,
  // builds the item table, reads the item build (loading every plug-in the
  // package names and asking each item for its files, also when the items
  // will not be built) and checks the spine. False on the first failure.
  bool Load(const String& path);
  // Removes the generated files first when rebuilding, then builds what is
  // out of date.
  bool BuildDependencies(bool rebuild);

  bool FindManifestItemById(const String& id, String& href, String& mediaType) override;
  int32_t CountManifestItems() override;
  bool GetManifestItem(int32_t index, String& id, String& href, String& mediaType) override;

  XmlMake& itemBuild() { return *itemBuild_; }

 private:
  // Manifest items with a media type, counted on first use; -1 until then.
  int32_t ManifestCount();

  std::unique_ptr<XmlMake> itemBuild_;
  int32_t manifestCount_ = -1;
};

#endif  // COMPILER_INKBIND_OPF_PACKAGE_H_
