/*
 * Carries XmlMake's plug-in calls over to a COM object and brings its results back. Create keeps
 * the ProgID, Init makes the host objects and the outside plug-in, and SetSink connects them to
 * the reporter. Declare and Execute then point the shared host objects at the current item before
 * calling the plug-in, so one call must finish before the next begins. ReportPluginComError reads
 * the thread's error record, which is why both clear it just before calling out.
 */
#include "com/com_plugin_bridge.h"

#include <new>

#include "com/class_registry.h"
#include "com/error_info.h"
#include "xml_make.h"
#include "xml_make_text.h"

namespace {

template <typename Interface>
void ReleaseAndClear(Interface*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

}  // namespace

ComPluginBridge* ComPluginBridge::Create(const String& pluginId) {
  ComPluginBridge* bridge = new (std::nothrow) ComPluginBridge;
  if (bridge == nullptr) return nullptr;
  const std::u16string units = Utf16Units(pluginId);
  // Drops the four units of "com:", so "com:Ink.Tool" becomes "Ink.Tool". With nothing after the
  // prefix the ProgID is empty, which IsValidProgId refuses in Init.
  bridge->progId_ = String(units.size() > 4 ? units.substr(4).c_str() : u"");
  return bridge;
}

ComPluginBridge::~ComPluginBridge() {
  ReleaseAndClear(itemObject_);
  ReleaseAndClear(sinkObject_);
  ReleaseAndClear(plugin_);
  ReleaseAndClear(dependencyObject_);
}

bool ComPluginBridge::IsValidProgId(const std::u16string& progId) {
  if (progId.empty() || progId.find(u"..") != std::u16string::npos) return false;
  for (char16_t c : progId) {
    const bool valid = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!valid) return false;
  }
  return true;
}

bool ComPluginBridge::Init() {
  // These three results are not tested here: a failed creation leaves its pointer null, and the
  // return at the end checks all of them.
  CoCreateInstance(CLSID_PluginItem, nullptr, CLSCTX_INPROC_SERVER, IID_IPluginItemSetup,
                   reinterpret_cast<void**>(&itemObject_));
  CoCreateInstance(CLSID_PluginMessageSink, nullptr, CLSCTX_INPROC_SERVER, IID_IPluginSinkSetup,
                   reinterpret_cast<void**>(&sinkObject_));
  CoCreateInstance(CLSID_PluginDependencyList, nullptr, CLSCTX_INPROC_SERVER,
                   IID_IDependencyListSetup, reinterpret_cast<void**>(&dependencyObject_));

  // Whatever an earlier failure left in the record is not this plug-in's.
  ClearErrorInfo();
  const std::u16string prog_id = Utf16Units(progId_);
  Guid clsid{};
  HRESULT hr = IsValidProgId(prog_id) ? CLSIDFromProgID(prog_id.c_str(), &clsid) : CO_E_CLASSSTRING;
  if (Failed(hr)) return ReportPluginComError(nullptr, hr);
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch));
  if (Failed(hr)) return ReportPluginComError(nullptr, hr);
  // The object is created as IDispatch and then asked for the plug-in interface; plugin_ holds its
  // own reference, so the first one can go.
  hr = dispatch->QueryInterface(IID_IXmlMakePlugin, reinterpret_cast<void**>(&plugin_));
  dispatch->Release();
  if (Failed(hr)) {
    plugin_ = nullptr;
    return ReportPluginComError(nullptr, hr);
  }
  // A sink given before Init was only stored, as no object existed to take it; now it is handed
  // on.
  SetSink(sink_);
  return itemObject_ != nullptr && plugin_ != nullptr && sinkObject_ != nullptr &&
         dependencyObject_ != nullptr;
}

bool ComPluginBridge::Term() {
  ReleaseAndClear(plugin_);
  return true;
}

void ComPluginBridge::SetSink(XmlMakeSink* sink) {
  sink_ = sink;
  if (sinkObject_ != nullptr) {
    sinkObject_->SetSink(sink);
    sinkObject_->SetPlugin(this);
  }
  if (plugin_ == nullptr || sinkObject_ == nullptr) return;
  IPluginSink* public_sink = nullptr;
  if (Succeeded(
          sinkObject_->QueryInterface(IID_IPluginSink, reinterpret_cast<void**>(&public_sink)))) {
    plugin_->SetSink(public_sink);  // its answer changes nothing
    public_sink->Release();
  }
}

bool ComPluginBridge::Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) {
  if (plugin_ == nullptr || itemObject_ == nullptr || sinkObject_ == nullptr ||
      dependencyObject_ == nullptr)
    return false;
  itemObject_->SetItem(&item);
  sinkObject_->SetItem(&item);
  // The list object is reused from item to item, so records of the previous one must go first.
  dependencyObject_->Clear();

  IPluginItem* public_item = nullptr;
  IDependencyList* public_list = nullptr;
  itemObject_->QueryInterface(IID_IPluginItem, reinterpret_cast<void**>(&public_item));
  dependencyObject_->QueryInterface(IID_IDependencyList, reinterpret_cast<void**>(&public_list));
  ClearErrorInfo();
  const HRESULT hr = plugin_->Declare(public_item, public_list);
  ReleaseAndClear(public_item);
  ReleaseAndClear(public_list);

  // The object is a PluginDependencyList: the bridge made it through its own
  // class, and its setup interface starts the object.
  const Storage<XmlMakeDependency>& declared =
      static_cast<PluginDependencyList*>(dependencyObject_)->records();
  // The record count decides before the HRESULT does: E_FAIL with two records is reported and
  // fails, while E_FAIL with none falls through to the item's own children, as E_NOTIMPL does in
  // either case.
  if (hr != E_NOTIMPL && declared.Count() > 0) {
    if (Failed(hr)) return ReportPluginComError(&item, hr);
    String base(item.packagePath);
    base.ConvertToUtf16();
    for (uint32_t r = 0; r < declared.Count(); ++r) {
      // Works on a copy, so resolving the path leaves the plug-in's list as declared. A failure
      // midway returns false with the earlier records already appended.
      XmlMakeDependency record = declared[r];
      // Relative names are the package's, as in the item's own children.
      if (!record.file.empty() && base.ResolveRelativePath(&record.file)) return false;
      if (dependencies.Append(record) < 0) return false;
    }
    return true;
  }
  if (item.parser == nullptr ||
      !XmlMake::ReadItemDependencies(*item.parser, item.node, dependencies, &item.packagePath,
                                     item.host))
    return false;
  return dependencies.Count() > 0;
}

bool ComPluginBridge::Execute(const XmlMakeItem& item) {
  if (plugin_ == nullptr || itemObject_ == nullptr || sinkObject_ == nullptr) return false;
  itemObject_->SetItem(&item);
  sinkObject_->SetItem(&item);
  IPluginItem* public_item = nullptr;
  itemObject_->QueryInterface(IID_IPluginItem, reinterpret_cast<void**>(&public_item));
  ClearErrorInfo();
  const HRESULT hr = plugin_->Execute(public_item);
  ReleaseAndClear(public_item);
  if (Failed(hr)) return ReportPluginComError(&item, hr);
  return true;
}

// Returns false in every case so that callers can return its result directly. Without a sink the
// record is not taken; without a record nothing is sent.
bool ComPluginBridge::ReportPluginComError(const XmlMakeItem* item, HRESULT hr) {
  String text;
  if (sink_ != nullptr && FormatComError(text, hr)) sink_->Message(this, item, 2, text);
  return false;
}
