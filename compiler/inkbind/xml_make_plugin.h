// The contract between the item build (XmlMake, xml_make.h) and the plug-ins
// that generate a package's files before the book is compiled.
//
// A manifest item names its plug-in in its "plugin-id" attribute. XmlMake
// loads each named plug-in once, hands it every instance of every item that
// names it (the item element merged with one process step, in a work
// document) and asks it twice: Declare, for the files the instance reads and
// writes, and Execute, to write them when they are out of date. A plug-in
// reports through the XmlMakeSink it was given, never to the console.
//
// Ownership: XmlMake owns every plug-in it created and deletes it through the
// virtual destructor when it is destroyed itself; Term is never called. The
// sink and the item handed to a plug-in belong to XmlMake and stay valid only
// for the call (the sink for the plug-in's whole life).
#ifndef COMPILER_INKBIND_XML_MAKE_PLUGIN_H_
#define COMPILER_INKBIND_XML_MAKE_PLUGIN_H_

#include <cstdint>

#include "core_string.h"
#include "storage.h"

class XmlMake;
class XmlMakePlugin;
class XmlParser;

// One item instance as a plug-in sees it.
struct XmlMakeItem {
  XmlParser* parser = nullptr;  // the work document holding the instance element
  uint32_t node = 0;            // the instance element in parser
  String packagePath;           // relative file names of the package are relative to it
  String cacheFolder;           // the package's build cache folder; it exists
  XmlMake* host = nullptr;      // the item build that hands the item out
};

// Kinds of XmlMakeDependency records.
enum XmlMakeDependencyKind : int32_t {
  kXmlMakeProduct = 0,      // a file the instance writes
  kXmlMakePackageFile = 1,  // a manifest item no plug-in builds: the file simply exists
  kXmlMakeDependency = 2,   // a file the instance reads
};

// One file that an instance reads or writes. A dependency names its file
// either by file or by the id of the product that writes it; a product always
// has a file.
struct XmlMakeDependency {
  int32_t kind = kXmlMakeDependency;
  int32_t item = -1;      // manifest item node in the package document; set by XmlMake
  int32_t instance = -1;  // instance element in the work document; -1 for package files
  String id;              // product: its id; dependency: the id it names ("idref")
  String file;            // absolute path of the file; may be empty for a dependency
  String mediaType;
  // The plug-in that declared the record (null for package files); set by
  // XmlMake, which asks it before a rebuild deletes the file.
  XmlMakePlugin* declaredBy = nullptr;
};

// Where plug-ins send messages and progress. Levels of Message: 0 info,
// 1 warning, 2 error (the current stage of the build then fails); other
// levels are ignored.
class XmlMakeSink {
 public:
  virtual ~XmlMakeSink() = default;
  // item may be null: a message about the plug-in as a whole.
  virtual void Message(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t level,
                       const String& text) = 0;
  // False asks the plug-in to stop.
  virtual bool ReportProgress(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t position) = 0;
  virtual void SetProgressRange(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t total,
                                int32_t weight) = 0;
};

class XmlMakePlugin {
 public:
  XmlMakePlugin() = default;
  XmlMakePlugin(const XmlMakePlugin&) = delete;
  XmlMakePlugin& operator=(const XmlMakePlugin&) = delete;
  virtual ~XmlMakePlugin() = default;

  // Called once, right after SetSink; false: the plug-in cannot be used.
  virtual bool Init() { return true; }
  // End of use; the item build never calls it.
  virtual bool Term() { return true; }
  // Appends one record per file the instance reads or writes (item and
  // instance left at -1); false: the instance's files are unknown.
  virtual bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) = 0;
  // Announces the instance's amount of work through SetProgressRange; the
  // item build never calls it.
  virtual void EstimateWork(const XmlMakeItem& item) { (void)item; }
  // Writes the instance's products; false: the build of the instance failed.
  virtual bool Execute(const XmlMakeItem& item) = 0;
  // The sink for messages; null is allowed.
  virtual void SetSink(XmlMakeSink* sink) = 0;
  // Whether Execute writes the products it declares. A -rebuild deletes only
  // such products: a plug-in that merely expects its products to exist would
  // otherwise lose them for good.
  virtual bool WritesProducts() const { return true; }
};

#endif  // COMPILER_INKBIND_XML_MAKE_PLUGIN_H_
