#include "com/com_module.h"

#include <new>

#include "com/class_registry.h"
#include "com/plugin_host_objects.h"
#include "com/plugin_libraries.h"

// REGCLS_MULTIPLEUSE: one class object serves every creation request.
constexpr uint32_t kRegisterMultipleUse = 1;

const HostClass kHostClasses[] = {
    // ORDER HOST CLASSES: the plug-in host classes, each {&class id, ProgID,
    // factory maker}, in the order they are registered. They have no ProgID:
    // only the plug-in bridge creates them.
    {&CLSID_PluginItem, nullptr, MakePluginItemFactory},
    {&CLSID_PluginMessageSink, nullptr, MakePluginMessageSinkFactory},
    {&CLSID_PluginDependencyList, nullptr, MakePluginDependencyListFactory},
    {nullptr, nullptr, nullptr},
};

ComModule::~ComModule() { Stop(); }

bool ComModule::Start(const HostClass* table) {
  for (const HostClass* entry = table; entry->make_factory != nullptr; ++entry) {
    IClassFactory* factory = entry->make_factory();
    uint32_t cookie = 0;
    HRESULT hr = E_OUTOFMEMORY;
    if (factory != nullptr) {
      hr = CoRegisterClassObject(*entry->clsid, entry->prog_id, factory, CLSCTX_INPROC_SERVER,
                                 kRegisterMultipleUse, &cookie);
      // The registration holds its own reference now (or none on failure).
      factory->Release();
    }
    if (Succeeded(hr)) {
      try {
        cookies_.push_back(cookie);
        continue;
      } catch (const std::bad_alloc&) {
        CoRevokeClassObject(cookie);
      }
    }
    Stop();
    return false;
  }
  return true;
}

void ComModule::AddPluginLibraries(const std::vector<std::string>& folders) {
  RegisterPluginLibraries(folders, &cookies_);
}

void ComModule::Stop() {
  while (!cookies_.empty()) {
    CoRevokeClassObject(cookies_.back());
    cookies_.pop_back();
  }
}
