// The three classes through which an outside plug-in sees the item build:
// PluginItem (the item instance), PluginMessageSink (messages and progress)
// and PluginDependencyList (the files it declares). Their class objects are
// registered in the in-process registry for the whole run (module start,
// com_module.cpp), by class id only: nothing outside the compiler can name
// them, and only ComPluginBridge creates them.
//
// Each object has two interfaces: its setup interface first (the bridge
// gives it the current item, sink and plug-in; the object pointer is the
// setup pointer), then its public interface from inkbind_plugin.h, which
// also answers IUnknown's and IDispatch's queries for the plug-in. Objects
// are reference counted and delete themselves at 0. A public method called
// before the bridge set the object up answers E_UNEXPECTED; the item and sink
// stay set after a call returns, so a plug-in must not use them later.
// Single-threaded.
#ifndef COMPILER_INKBIND_COM_PLUGIN_HOST_OBJECTS_H_
#define COMPILER_INKBIND_COM_PLUGIN_HOST_OBJECTS_H_

#include "com/inkbind_plugin.h"
#include "storage.h"
#include "xml_make_plugin.h"

constexpr Guid CLSID_PluginItem = {
    0xF56A8949, 0xB584, 0x43A6, {0x89, 0x7C, 0xB7, 0xB1, 0x0A, 0x1C, 0x40, 0x2C}};
constexpr Guid CLSID_PluginMessageSink = {
    0xF56A894A, 0xB584, 0x43A6, {0x89, 0x7C, 0xB7, 0xB1, 0x0A, 0x1C, 0x40, 0x2C}};
constexpr Guid CLSID_PluginDependencyList = {
    0xF56A894B, 0xB584, 0x43A6, {0x89, 0x7C, 0xB7, 0xB1, 0x0A, 0x1C, 0x40, 0x2C}};
constexpr Guid IID_IPluginItemSetup = {
    0x25557F41, 0xE267, 0x4731, {0xB0, 0x66, 0x07, 0xC6, 0xEA, 0x84, 0xED, 0x9C}};
constexpr Guid IID_IPluginSinkSetup = {
    0x25557F42, 0xE267, 0x4731, {0xB0, 0x66, 0x07, 0xC6, 0xEA, 0x84, 0xED, 0x9C}};
constexpr Guid IID_IDependencyListSetup = {
    0x25557F43, 0xE267, 0x4731, {0xB0, 0x66, 0x07, 0xC6, 0xEA, 0x84, 0xED, 0x9C}};

// Slot 7 (dual: IDispatch's slots before it).
class IPluginItemSetup : public IDispatch {
 public:
  virtual HRESULT SetItem(const XmlMakeItem* item) = 0;

 protected:
  ~IPluginItemSetup() = default;
};

// Slots 3 to 5.
class IPluginSinkSetup : public IUnknown {
 public:
  virtual HRESULT SetPlugin(XmlMakePlugin* plugin) = 0;
  virtual HRESULT SetSink(XmlMakeSink* sink) = 0;
  virtual HRESULT SetItem(const XmlMakeItem* item) = 0;

 protected:
  ~IPluginSinkSetup() = default;
};

// Slot 3.
class IDependencyListSetup : public IUnknown {
 public:
  virtual HRESULT Clear() = 0;

 protected:
  ~IDependencyListSetup() = default;
};

// Reference counting, and the queries for the two interfaces (IUnknown gives
// the setup interface, IDispatch the public one).
template <typename Setup, typename Public>
class HostObject : public Setup, public Public {
 public:
  HostObject(const Guid& setup_iid, const Guid& public_iid)
      : setupIid_(setup_iid), publicIid_(public_iid) {}
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** object) override;
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;

  // IDispatch: no type information and no names.
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t, uint32_t, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const Guid&, char16_t**, uint32_t, uint32_t, int32_t*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(int32_t, const Guid&, uint32_t, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  virtual ~HostObject() = default;

 private:
  const Guid& setupIid_;
  const Guid& publicIid_;
  uint32_t references_ = 1;
};

class PluginItem final : public HostObject<IPluginItemSetup, IPluginItem> {
 public:
  PluginItem() : HostObject(IID_IPluginItemSetup, IID_IPluginItem) {}

  HRESULT SetItem(const XmlMakeItem* item) override;

  HRESULT GetValid(VARIANT_BOOL* valid) override;
  HRESULT GetEmptyText(BSTR* text) override;
  HRESULT ReservedA(int32_t) override { return E_NOTIMPL; }
  HRESULT GetItemXml(BSTR* xml) override;
  HRESULT ReservedB(int32_t) override { return E_UNEXPECTED; }
  HRESULT GetPackagePath(BSTR* path) override;
  HRESULT ReservedC(int32_t, int32_t, int32_t* out) override;
  HRESULT GetCacheFolder(BSTR* folder) override;
  HRESULT ReservedD(int32_t, int32_t* out) override;

 private:
  const XmlMakeItem* item_ = nullptr;
};

class PluginMessageSink final : public HostObject<IPluginSinkSetup, IPluginSink> {
 public:
  PluginMessageSink() : HostObject(IID_IPluginSinkSetup, IID_IPluginSink) {}

  HRESULT SetPlugin(XmlMakePlugin* plugin) override;
  HRESULT SetSink(XmlMakeSink* sink) override;
  HRESULT SetItem(const XmlMakeItem* item) override;

  HRESULT Message(uint32_t level, BSTR text) override;
  HRESULT ReportProgress(int32_t position) override;
  HRESULT SetProgressRange(int32_t total, int32_t weight) override;

 private:
  XmlMakeSink* sink_ = nullptr;
  XmlMakePlugin* plugin_ = nullptr;
  const XmlMakeItem* item_ = nullptr;
};

class PluginDependencyList final : public HostObject<IDependencyListSetup, IDependencyList> {
 public:
  PluginDependencyList() : HostObject(IID_IDependencyListSetup, IID_IDependencyList) {}

  HRESULT Clear() override;

  HRESULT AddDependencyFile(BSTR file) override;
  HRESULT AddDependencyId(BSTR id) override;
  HRESULT AddProduct(BSTR file, BSTR id, BSTR media_type) override;

  // What was declared since the last Clear, item and instance -1.
  const Storage<XmlMakeDependency>& records() const { return records_; }

 private:
  HRESULT Add(int32_t kind, BSTR file, BSTR id, BSTR media_type);

  Storage<XmlMakeDependency> records_;  // pages of 16
};

// The class objects that module start registers (a new one with one
// reference each; null when out of memory).
IClassFactory* MakePluginItemFactory();
IClassFactory* MakePluginMessageSinkFactory();
IClassFactory* MakePluginDependencyListFactory();

#endif  // COMPILER_INKBIND_COM_PLUGIN_HOST_OBJECTS_H_
