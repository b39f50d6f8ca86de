// ComPluginBridge: the XmlMakePlugin that stands for an outside plug-in,
// made for every plugin-id "com:<ProgID>". It creates the outside object
// through the in-process registry (where module start put the libraries of
// the plug-in folders, com_module.h), hands it the three host objects
// (plugin_host_objects.h) through which it sees the item, reports and
// declares, and translates its answers: a failure HRESULT is reported with
// the error information the plug-in set ("Error code: ..., Description: ...,
// Source: ...") and fails the call.
//
// A ProgID outside letters, digits, '.', '_' and '-', or one holding "..",
// names nothing: Init fails (and XmlMake reports error 262) without any
// library being looked up or loaded.
//
// Ownership: the bridge holds one reference on each host object and on the
// outside object, released when it is deleted (XmlMake deletes it with the
// build). Single-threaded.
#ifndef COMPILER_INKBIND_COM_COM_PLUGIN_BRIDGE_H_
#define COMPILER_INKBIND_COM_COM_PLUGIN_BRIDGE_H_

#include "com/inkbind_plugin.h"
#include "com/plugin_host_objects.h"
#include "core_string.h"
#include "xml_make_plugin.h"

class ComPluginBridge : public XmlMakePlugin {
 public:
  // The bridge for a plugin-id starting with "com:"; null when out of memory.
  static ComPluginBridge* Create(const String& pluginId);
  ~ComPluginBridge() override;

  // Creates the host objects and the outside object and hands the sink on.
  bool Init() override;
  // Releases the outside object.
  bool Term() override;
  // The outside plug-in's declaration; when it declares nothing (or answers
  // E_NOTIMPL) the item's own input, dependency, product and output
  // children. Relative files are taken from the package document's folder.
  bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) override;
  bool Execute(const XmlMakeItem& item) override;
  void SetSink(XmlMakeSink* sink) override;

  // Sends the thread's error information for the HRESULT, when there is
  // some, to the sink as an error about the item (may be null); false.
  bool ReportPluginComError(const XmlMakeItem* item, HRESULT hr);

  // True for a ProgID that may name a library.
  static bool IsValidProgId(const std::u16string& progId);

 private:
  ComPluginBridge() = default;

  IPluginItemSetup* itemObject_ = nullptr;
  IPluginSinkSetup* sinkObject_ = nullptr;
  IXmlMakePlugin* plugin_ = nullptr;
  IDependencyListSetup* dependencyObject_ = nullptr;
  XmlMakeSink* sink_ = nullptr;
  String progId_;  // UTF-16
};

#endif  // COMPILER_INKBIND_COM_COM_PLUGIN_BRIDGE_H_
