// XmlMake: the item build of an OPF package. Before a book is compiled, it
// generates the manifest items that name a plug-in ("plugin-id"): it reads
// the items and their process descriptions, loads each named plug-in once,
// makes the item instances (the item element merged with each process step,
// with star patterns filled in), asks the plug-ins for the files each
// instance reads and writes, computes a build order, and builds what is out
// of date, remembering what it built in "<package>_opfcache/
// build_parameters.xml" beside the package document.
//
// The package document is addressed only through requests of the request
// engine (XmlMakeParameters), so no element layout is fixed here. Stages, in
// order: ReadPackage, CollectDependencies, then (unless the compiler skips
// it) RemoveGeneratedFiles for a rebuild and BuildItems. LoadPackage and
// BuildDependencies run them as an OPF package does.
//
// Ownership: the package document belongs to the caller and must outlive the
// XmlMake; the XmlMake owns every plug-in it loaded and deletes them when it
// is destroyed. Work documents are locals of the operations that make
// instances. Not thread-safe; one thread runs a build and its plug-ins.
//
// Failures are reported with numbered messages in XmlMake's own name (its
// Reportable header; component "xmlmake") and answered as false: 24 bad
// request, 252 plug-in cannot be created (any unknown plugin-id), 253 a text
// request selecting several nodes, 254 an instance failed to build, 255 an
// item whose files are unknown (it then counts as a plain package file), 256
// dependencies without product, 257/258 bad declarations, 259 a product file
// or id used twice, 260 a dependency on an unknown id, 261 no build order
// (a cycle), 262 a plug-in refused to start, 263 an id used twice, 265 a bad
// or cyclic process reference, 266-268 bad star patterns.
//
// Plug-ins are package code in effect, and packages come from anywhere: the
// products they declare must lie below the product root (PlaceProduct),
// and when the build confines its reads (ReadRoot, an unpacked container's
// work folder) they read nothing outside it.
#ifndef COMPILER_INKBIND_XML_MAKE_H_
#define COMPILER_INKBIND_XML_MAKE_H_

#include <cstdint>

#include "core_string.h"
#include "reportable.h"
#include "sorted_dictionary.h"
#include "stack.h"
#include "storage.h"
#include "stylesheet_include_scanner.h"
#include "xml_make_plugin.h"
#include "xsl_parser.h"

// The requests through which XmlMake reads a package, by role. The first
// twelve are the texts of XmlMakeParameters; the last three are fixed.
// ORDER XMLMAKE REQUESTS: kStandardRequestTexts in xml_make_package.cpp.
enum XmlMakeRequest : int32_t {
  kXmlMakeSpineRequest = 0,             // spine entries (SelectItems)
  kXmlMakeItemsRequest = 1,             // manifest items, from the document node
  kXmlMakeManifestsRequest = 2,         // manifest elements holding process descriptions
  kXmlMakeHrefRequest = 3,              // an item's file
  kXmlMakeItemDependenciesRequest = 4,  // an instance's dependency children ("xmm:prev")
  kXmlMakeProductsRequest = 5,          // compiled, never evaluated
  kXmlMakePluginRequest = 6,            // an element's plug-in id
  kXmlMakeIdRequest = 7,                // an element's id
  kXmlMakeTypeRequest = 8,              // compiled, never evaluated
  kXmlMakeMediaTypeRequest = 9,         // an item's media type
  kXmlMakeIdrefRequest = 10,            // a spine entry's idref
  kXmlMakeSpareRequest = 11,            // compiled, never evaluated
  kXmlMakeParameterCount = 12,
  kXmlMakeProcessDescriptionRequest = 12,  // "process-description"
  kXmlMakeProcessReferenceRequest = 13,    // "process|@process-id"
  kXmlMakeAttributesRequest = 14,          // "@*"
  kXmlMakeRequestCount = 15,
};

// The twelve request texts with which an item build reads its package.
struct XmlMakeParameters {
  String texts[kXmlMakeParameterCount];

  // The texts for an OPF package document ("/package/manifest/item"...).
  static XmlMakeParameters ForOpfPackage();
};

// One entry of XmlMake::SelectItems.
struct SelectedItem {
  String id;
  String text;
  int32_t spinePosition = -1;  // -1: the id is not in the spine
};

// An instance of the build: its manifest item node in the package document
// and its instance element in the work document (-1 for a package file).
struct XmlMakeInstanceKey {
  int32_t item = -1;
  int32_t instance = -1;
};
static_assert(sizeof(XmlMakeInstanceKey) == 8, "instance keys are 8-byte dictionary keys");

// A run of records [first, end) of one instance.
struct XmlMakeRecordRange {
  int32_t first = 0;
  int32_t end = 0;
};

class ApplyXslPlugin;

class XmlMake : public XmlMakeSink, public Reportable {
 public:
  XmlMake();
  // Deletes every loaded plug-in (without Term).
  ~XmlMake() override;
  XmlMake(const XmlMake&) = delete;
  XmlMake& operator=(const XmlMake&) = delete;

  // ---- Reading the package (xml_make_package.cpp) ----

  // Compiles the requests, registers the ids of the manifest items and the
  // process descriptions and loads every plug-in they name. False after the
  // first failure (24, 252, 262, 263).
  bool ReadPackage(XmlParser& document, const XmlMakeParameters& parameters,
                   const String& packagePath);
  // The text of the single node the request selects from the context node
  // of `document` (null: the package document), XML escapes decoded. No
  // node: false with an empty text; several: error 253, false.
  bool GetRequestText(String& out, uint32_t node, int32_t request, XmlParser* document = nullptr);
  // The node of a manifest item or process description by its id; -1.
  int32_t FindIdNode(const String& id) const;
  // The process steps of an element, in order (firstOnly: the one step that
  // holds an item's star patterns, or none). Error 265 for a reference that
  // names no process description or closes a cycle; 255 with a line naming
  // the limit for processes nested too deep or with too many steps.
  bool ExpandProcess(uint32_t node, Stack<uint32_t>& steps, bool firstOnly);
  // The part of the item's attribute that the star of its pattern stands
  // for (the whole value without pattern; left as it is without process).
  // Errors 267 and 268.
  bool MatchPattern(uint32_t item, const char16_t* attribute, String& star);
  // Empties the work document and fills it with the item's instances, one
  // direct child of its document node per step (the item itself without
  // process). With resolveIdrefs, input and dependency elements naming a
  // product id get that product's file as "href". Error 266.
  bool BuildItemInstances(uint32_t item, XmlParser& work, bool resolveIdrefs);
  // The nodes the request selects in the package document, each with its id,
  // the text of the text request (may be empty) and its spine position.
  bool SelectItems(const String& request, const String& textRequest, Storage<SelectedItem>& out);

  // ---- Plug-ins and messages (xml_make.cpp) ----

  // Loads the plug-in the element's "plugin-id" names, once per id (ASCII
  // case ignored). No id, an empty one or "xmlmake": nothing to load, true.
  bool GetPlugin(uint32_t node);
  // The loaded plug-in named by the element's "plugin-id", or null.
  XmlMakePlugin* FindLoadedPlugin(uint32_t node, XmlParser& document);
  // The standard declaration: one record per "input"/"dependency" (kind 2)
  // and "product"/"output" (kind 0) element below the element. With a base
  // path the hrefs are URL-decoded and made absolute against it. Errors 257
  // and 258 go to `report`; false at the first.
  static bool ReadItemDependencies(XmlParser& document, uint32_t node,
                                   Storage<XmlMakeDependency>& dependencies, const String* basePath,
                                   Reportable* report);
  // True when the apply-xsl plug-in was created and the items declared with
  // it named at least one stylesheet, each carrying a valid marker.
  bool StylesheetsGrantScripting() const;

  // XmlMakeSink: level 0, 1, 2 become info 80, warning 130, error 269 with
  // the prefix "plugin(<id>), item(<id>): "; an error also fails the stage.
  void Message(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t level,
               const String& text) override;
  bool ReportProgress(XmlMakePlugin*, const XmlMakeItem*, int32_t) override { return true; }
  void SetProgressRange(XmlMakePlugin*, const XmlMakeItem*, int32_t, int32_t) override {}

  // ---- Declarations and build order (xml_make_order.cpp) ----

  // Declares every item and computes the build order. An item that its
  // plug-in cannot declare becomes a package file; an item whose instances
  // cannot be made (process or pattern errors) fails the whole collection.
  bool CollectDependencies();
  // The records of every instance of the item, each with its item and
  // instance. False when an instance has no plug-in, cannot name its
  // previous step's product, or its plug-in cannot declare (255), or when a
  // product lies outside the package (255), or with dependencies but no
  // product (256).
  bool DeclareItem(uint32_t item, Storage<XmlMakeDependency>& out);
  // Gives every "href" of "xmm:prev" on the instance and its dependency
  // children the previous product's file; false when there is one and no
  // previous product.
  bool ReplacePreviousProduct(uint32_t instance, XmlParser& work,
                              const XmlMakeDependency* previous);
  // Product numbers, instance groups and the order (259, 260, 261).
  bool ComputeBuildOrder();

  int32_t CountProducts() const;
  bool GetProduct(int32_t n, String& id, String& file, String& mediaType) const;
  bool FindProductById(const String& id, String& file, String& mediaType) const;
  // The only product record of the range; null for none or several.
  const XmlMakeDependency* FindSingleProduct(XmlMakeRecordRange range) const;
  const XmlMakeDependency* FindPreviousProduct(uint32_t item, uint32_t instance) const;

  // ---- Build run and cache (xml_make_build.cpp) ----

  // Builds every instance of the build order that changed or is out of date
  // (info 79 for each), and records it in the cache. False at the first
  // failure (254), the cache keeping what was built before it. With an
  // empty order nothing at all is read or written.
  bool BuildItems();
  // True when a product is missing or an input is at least as new as a
  // product; false as soon as an input is missing.
  bool IsOutOfDate(uint32_t item, uint32_t instance);
  // The clean-up of a rebuild: deletes every product that its plug-in
  // writes, then the cache file. Package files are never touched.
  void RemoveGeneratedFiles();
  // "<package path without extension>_opfcache", created the first time.
  bool GetCacheFolder(String& path);
  bool GetBuildParametersPath(String& path);

  // ---- What an OPF package asks of its item build ----

  // ReadPackage with XmlMakeParameters::ForOpfPackage, then
  // CollectDependencies.
  bool LoadPackage(XmlParser& document, const String& packagePath);
  // RemoveGeneratedFiles first when rebuilding, then BuildItems.
  bool BuildDependencies(bool rebuild);
  // The folder that products must lie below; by default the package
  // document's folder. An unpacked container sets its work folder, which
  // then also confines what the build reads (ReadRoot).
  void SetProductRoot(const String& folder);
  // Makes the file absolute and normalised and answers whether it lies
  // strictly below the product root; false leaves it as it was.
  bool PlaceProduct(String& file) const;
  // The folder every file the build reads must lie below; empty (a package
  // of the user's own) when any local file may be read.
  const String& ReadRoot() const { return productRoot_; }
  bool MayRead(const String& file) const;

  // ---- State, for the package object and tests ----

  const Storage<XmlMakeDependency>& records() const { return records_; }
  uint32_t BuildOrderCount() const { return buildOrder_.Count(); }
  XmlMakeInstanceKey BuildOrderKey(uint32_t i) const { return buildOrder_[i]; }
  XmlParser* document() const { return document_; }
  const String& packagePath() const { return packagePath_; }

 protected:
  // Makes the plug-in for an id (never called for one already loaded); null
  // for an unknown id.
  virtual XmlMakePlugin* CreatePlugin(const String& id);

 private:
  struct LoadedPlugin {
    XmlMakePlugin* plugin = nullptr;
    String id;
  };

  // Runs a compiled request; an error of the engine is reported again in
  // XmlMake's name and answers false.
  bool Select(int32_t request, XmlParser& document, uint32_t context, Stack<uint32_t>& result);
  bool CompileRequests();
  bool RegisterElements(const Stack<uint32_t>& elements);
  // Hrefs and ids are keys of the item build's tables, which hold at most
  // TextKey::kMaxKeyUnits characters: false, with error 255 for the item
  // and a line naming the limit, for a longer one.
  bool FitsTables(const String& itemId, const char* what, const String& text);
  // Error 255 for the item (its id shortened when long) and the line that
  // says which limit it passed.
  void ReportLimit(const String& itemId, const char* line);
  // `itemId`: the id of the manifest item or description being read, named
  // when its processes nest past kMaxProcessNesting.
  bool LoadProcessPlugins(uint32_t node, int depth, const String& itemId);
  // `item`: the element being expanded, named when a limit is passed.
  bool ExpandInto(uint32_t item, uint32_t node, Stack<uint32_t>& steps, bool firstOnly,
                  Stack<uint32_t>& chain);
  // The description a process reference names (-1: it names none) and the
  // reference's text; false with error 265 for a name that is no process
  // description.
  bool ResolveProcessReference(uint32_t reference, int32_t* description, String* text);
  bool SubstituteStars(XmlParser& work, uint32_t copy, const String& itemId,
                       const String (&stars)[3]);
  void ResolveIdrefs(XmlParser& work);
  const String* PluginId(const XmlMakePlugin* plugin) const;
  // The item handed to a plug-in for an instance of the work document.
  XmlMakeItem HandOut(XmlParser& work, uint32_t instance);
  // Adds the stylesheets a declared stylesheet includes or imports,
  // transitively, as further dependencies of the instance.
  bool AddStylesheetIncludes(const String& stylesheet, Storage<XmlMakeDependency>& records);
  // The file of a record, or of the product carrying its id.
  const String* RecordFile(const XmlMakeDependency& record) const;
  void CacheFolderPath(String& path) const;
  void ClearTables();

  XmlParser* document_ = nullptr;
  String packagePath_;
  String cacheFolder_;
  String productRoot_;
  int32_t packagePathText_ = kNoArgument;
  int32_t documentCodePage_ = -1;

  Storage<XmlMakeDependency> records_;
  Storage<XmlMakeInstanceKey> buildOrder_;
  SortedDictionary productFiles_;       // UTF-16 file bytes -> product number
  SortedValueDictionary productIds_;    // UTF-16 id bytes -> product number
  SortedValueDictionary ids_;           // UTF-16 id bytes -> node in the package document
  // Folded UTF-16 id bytes -> the first product or package-file record of
  // that id, for FindProductById; records_[0, indexedRecords_) are in it.
  mutable SortedValueDictionary recordIds_;
  mutable uint32_t indexedRecords_ = 0;
  SortedDictionary instanceKeys_;       // XmlMakeInstanceKey bytes -> group number
  Storage<XmlMakeRecordRange> ranges_;  // by group number
  Storage<int32_t> productRecords_;     // product number -> its first record
  Storage<int32_t> recordProducts_;     // record -> product number it has or needs

  XmlMakeParameters parameters_;
  XslParser engine_;
  int32_t requests_[kXmlMakeRequestCount];

  Storage<LoadedPlugin> plugins_;
  bool pluginError_ = false;
  bool instancesFailed_ = false;  // the last DeclareItem could not make the instances
  ApplyXslPlugin* applyXslPlugin_ = nullptr;
  ApplyXslPlugin* createdApplyXsl_ = nullptr;  // made by CreatePlugin, not yet started
  StylesheetIncludeScanner includeScanner_;
};

#endif  // COMPILER_INKBIND_XML_MAKE_H_
