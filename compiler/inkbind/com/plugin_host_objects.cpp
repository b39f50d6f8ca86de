/*
 * Wraps the compiler's item, message sink and dependency records in reference-counted objects that
 * a plug-in calls through COM-style interfaces. A factory creates an object, queries it for the
 * requested interface and drops its own reference, which leaves the caller as owner. The setup
 * calls store borrowed pointers that the public methods read later, so they have to come first.
 * Texts are converted at the border by ToBstr and FromBstr, and declared files are copied into
 * records that pile up until Clear.
 */
#include "com/plugin_host_objects.h"

#include <new>

#include "com/class_object.h"
#include "xml_make_text.h"
#include "xml_parser.h"

namespace {

// A String as a new BSTR in *out; E_UNEXPECTED when it cannot be had as
// UTF-16, E_OUTOFMEMORY when the BSTR cannot.
HRESULT ToBstr(const String& text, BSTR* out) {
  String wide(text);
  if (!wide.empty() && !wide.ConvertToUtf16()) return E_UNEXPECTED;
  const std::u16string units = Utf16Units(wide);
  *out = SysAllocStringLen(units.data(), static_cast<uint32_t>(units.size()));
  // An empty text still gets a block (4 length bytes plus a 2-byte zero unit), so null here means
  // that no BSTR could be made, not that the text was empty.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A BSTR as a UTF-16 String (null: empty); false when it cannot be stored.
bool FromBstr(BSTR text, String* out) {
  *out = String(u"");
  if (text == nullptr || SysStringLen(text) == 0) return true;
  // AppendRaw is given bytes while SysStringLen counts units, so 3 units go in as 6 bytes. The
  // length comes from the BSTR's prefix, so a zero unit inside the text doesn't end it.
  if (!out->AppendRaw(kCodePageUtf16, text, SysStringLen(text) * 2)) return false;
  out->SelectAll();
  return out->last_error == 0;
}

// Works for a class with a default constructor whose reference count starts at 1, as HostObject's
// does.
template <typename Object>
class HostClassFactory final : public ClassObject {
 public:
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Object* created = new (std::nothrow) Object;
    if (created == nullptr) return E_OUTOFMEMORY;
    // A successful query raises the count from 1 to 2 and the Release below brings it back to 1,
    // the caller's. After a failed query the same Release takes it from 1 to 0 and deletes the
    // object, with *object still null.
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
};

}  // namespace

template <typename Setup, typename Public>
HRESULT HostObject<Setup, Public>::QueryInterface(const Guid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Setup and Public each bring their own IUnknown base, at different addresses. The cast must
  // come before the pointer is stored as void*, or the caller would use the wrong method table.
  // IUnknown gives the same pointer from either interface, so callers can compare identities.
  if (iid == IID_IUnknown || iid == setupIid_) {
    *object = static_cast<Setup*>(this);
  } else if (iid == IID_IDispatch || iid == publicIid_) {
    *object = static_cast<Public*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

template <typename Setup, typename Public>
uint32_t HostObject<Setup, Public>::Release() {
  if (--references_ > 0) return references_;
  // No member may be touched after this, hence the literal 0 below.
  delete this;
  return 0;
}

template <typename Setup, typename Public>
HRESULT HostObject<Setup, Public>::GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

template <typename Setup, typename Public>
HRESULT HostObject<Setup, Public>::GetTypeInfo(uint32_t, uint32_t, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // The count is reported as 0, so every index is out of range.
  return DISP_E_BADINDEX;
}

// The template's longer members are defined only in this source file. A new Setup and Public pair
// needs its own line here, or other files using it may fail to link.
template class HostObject<IPluginItemSetup, IPluginItem>;
template class HostObject<IPluginSinkSetup, IPluginSink>;
template class HostObject<IDependencyListSetup, IDependencyList>;

// ---- PluginItem ----

HRESULT PluginItem::SetItem(const XmlMakeItem* item) {
  // Only the pointer is kept, so the item must outlive its use here. Setting null brings back the
  // E_UNEXPECTED answers.
  item_ = item;
  return S_OK;
}

HRESULT PluginItem::GetValid(VARIANT_BOOL* valid) {
  if (valid == nullptr) return E_POINTER;
  *valid = VARIANT_TRUE;
  return S_OK;
}

HRESULT PluginItem::GetEmptyText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  // The variable must hold null or a valid BSTR on entry, since an uninitialised pointer would be
  // handed to free.
  SysFreeString(*text);
  *text = nullptr;
  return S_OK;
}

HRESULT PluginItem::GetItemXml(BSTR* xml) {
  if (xml == nullptr) return E_POINTER;
  SysFreeString(*xml);
  *xml = nullptr;
  if (item_ == nullptr || item_->parser == nullptr) return E_UNEXPECTED;
  String markup;
  // The markup is requested in the code page of the node's own text; ToBstr then converts it to
  // UTF-16.
  item_->parser->GetNodeMarkup(item_->parser->NodeAt(item_->node).text.code_page(), item_->node,
                               markup, true);
  return ToBstr(markup, xml);
}

HRESULT PluginItem::GetPackagePath(BSTR* path) {
  if (path == nullptr) return E_POINTER;
  *path = nullptr;
  if (item_ == nullptr) return E_UNEXPECTED;
  return ToBstr(item_->packagePath, path);
}

HRESULT PluginItem::ReservedC(int32_t, int32_t, int32_t* out) {
  return out == nullptr ? E_POINTER : E_UNEXPECTED;
}

HRESULT PluginItem::GetCacheFolder(BSTR* folder) {
  if (folder == nullptr) return E_POINTER;
  *folder = nullptr;
  if (item_ == nullptr) return E_UNEXPECTED;
  return ToBstr(item_->cacheFolder, folder);
}

HRESULT PluginItem::ReservedD(int32_t, int32_t* out) {
  return out == nullptr ? E_POINTER : E_NOTIMPL;
}

// ---- PluginMessageSink ----

HRESULT PluginMessageSink::SetPlugin(XmlMakePlugin* plugin) {
  plugin_ = plugin;
  return S_OK;
}

HRESULT PluginMessageSink::SetSink(XmlMakeSink* sink) {
  sink_ = sink;
  return S_OK;
}

HRESULT PluginMessageSink::SetItem(const XmlMakeItem* item) {
  item_ = item;
  return S_OK;
}

HRESULT PluginMessageSink::Message(uint32_t level, BSTR text) {
  // item_ isn't checked: a message without a current item is passed on with a null item.
  if (sink_ == nullptr || plugin_ == nullptr) return E_UNEXPECTED;
  if (level > 2) return E_INVALIDARG;
  String message;
  if (!FromBstr(text, &message)) return E_OUTOFMEMORY;
  sink_->Message(plugin_, item_, static_cast<int32_t>(level), message);
  return S_OK;
}

HRESULT PluginMessageSink::ReportProgress(int32_t position) {
  if (sink_ == nullptr || plugin_ == nullptr) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  // A false answer from the sink is how a stop request reaches the plug-in.
  return sink_->ReportProgress(plugin_, item_, position) ? S_OK : E_ABORT;
}

HRESULT PluginMessageSink::SetProgressRange(int32_t total, int32_t weight) {
  if (sink_ == nullptr || plugin_ == nullptr) return E_UNEXPECTED;
  if (total < 0 || weight < 0) return E_INVALIDARG;
  sink_->SetProgressRange(plugin_, item_, total, weight);
  return S_OK;
}

// ---- PluginDependencyList ----

HRESULT PluginDependencyList::Clear() {
  // Without this, declarations made for an earlier item instance would still be in the list for
  // the next one.
  records_.Clear();
  return S_OK;
}

HRESULT PluginDependencyList::AddDependencyFile(BSTR file) {
  return Add(kXmlMakeDependency, file, nullptr, nullptr);
}

HRESULT PluginDependencyList::AddDependencyId(BSTR id) {
  return Add(kXmlMakeDependency, nullptr, id, nullptr);
}

HRESULT PluginDependencyList::AddProduct(BSTR file, BSTR id, BSTR media_type) {
  return Add(kXmlMakeProduct, file, id, media_type);
}

// Null arguments become empty texts, so a dependency by id is a record with an empty file. Nothing
// is appended unless all three texts convert.
HRESULT PluginDependencyList::Add(int32_t kind, BSTR file, BSTR id, BSTR media_type) {
  XmlMakeDependency record;
  record.kind = kind;
  if (!FromBstr(file, &record.file) || !FromBstr(id, &record.id)) return E_UNEXPECTED;
  if (!FromBstr(media_type, &record.mediaType)) return E_OUTOFMEMORY;
  return records_.Append(record) >= 0 ? S_OK : E_OUTOFMEMORY;
}

IClassFactory* MakePluginItemFactory() { return new (std::nothrow) HostClassFactory<PluginItem>; }

IClassFactory* MakePluginMessageSinkFactory() {
  return new (std::nothrow) HostClassFactory<PluginMessageSink>;
}

IClassFactory* MakePluginDependencyListFactory() {
  return new (std::nothrow) HostClassFactory<PluginDependencyList>;
}
