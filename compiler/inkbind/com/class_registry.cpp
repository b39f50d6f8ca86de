/*
 * Keeps class factories in one vector and finds them by a linear scan over class id or ProgID.
 * Registering adds an entry and a factory reference and hands out a cookie; revoking by that
 * cookie removes both. Creation looks up the entry and passes the request to its factory. The free
 * functions at the end forward to the single process-wide table and ignore the context and flag
 * words they are given.
 */
#include "com/class_registry.h"

#include <new>

namespace {

// ASCII letters folded, every other unit compared as it is.
bool EqualsIgnoringCase(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    // b has no length, so its terminator is tested before comparing; this stops the loop from
    // reading past a shorter b.
    if (y == 0) return false;
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  // A longer b still has units here, so "Ink" against "Ink.Tool" is unequal.
  return b[i] == 0;
}

}  // namespace

ClassRegistry::~ClassRegistry() { RevokeAll(); }

ClassRegistry& ClassRegistry::Process() {
  static ClassRegistry registry;
  return registry;
}

HRESULT ClassRegistry::Register(const Guid& clsid, const char16_t* prog_id, IClassFactory* factory,
                                uint32_t* cookie) {
  if (factory == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  const bool has_prog_id = prog_id != nullptr && prog_id[0] != 0;
  if (FindClass(clsid) != nullptr || (has_prog_id && FindProgId(prog_id) != nullptr)) {
    return CO_E_OBJISREG;
  }
  try {
    // The entry goes in before the reference is taken and the cookie used up, so a failed
    // allocation leaves the factory's count and the next cookie as they were.
    entries_.push_back(
        {clsid, has_prog_id ? std::u16string(prog_id) : std::u16string(), factory, next_cookie_});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  factory->AddRef();
  *cookie = next_cookie_++;
  return S_OK;
}

HRESULT ClassRegistry::Revoke(uint32_t cookie) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->cookie != cookie) continue;
    // erase destroys the entry, so the pointer is copied first. Releasing last means the table is
    // already consistent if the release deletes the factory.
    IClassFactory* factory = it->factory;
    entries_.erase(it);
    factory->Release();
    return S_OK;
  }
  return CO_E_OBJNOTREG;
}

void ClassRegistry::RevokeAll() {
  // Newest first, the reverse of registration, like a module's stop.
  while (!entries_.empty()) Revoke(entries_.back().cookie);
}

HRESULT ClassRegistry::ClassIdFromProgId(const char16_t* prog_id, Guid* clsid) const {
  if (prog_id == nullptr || clsid == nullptr) return E_POINTER;
  const Entry* entry = FindProgId(prog_id);
  if (entry == nullptr) return CO_E_CLASSSTRING;
  *clsid = entry->clsid;
  return S_OK;
}

HRESULT ClassRegistry::CreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid,
                                      void** object) const {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const Entry* entry = FindClass(clsid);
  if (entry == nullptr) return REGDB_E_CLASSNOTREG;
  HRESULT hr = entry->factory->CreateInstance(outer, iid, object);
  // Clears whatever a failing factory may have left, so callers can test the pointer alone.
  if (Failed(hr)) *object = nullptr;
  return hr;
}

const ClassRegistry::Entry* ClassRegistry::FindClass(const Guid& clsid) const {
  for (const Entry& entry : entries_) {
    if (entry.clsid == clsid) return &entry;
  }
  return nullptr;
}

const ClassRegistry::Entry* ClassRegistry::FindProgId(const char16_t* prog_id) const {
  if (prog_id == nullptr || prog_id[0] == 0) return nullptr;
  for (const Entry& entry : entries_) {
    if (!entry.prog_id.empty() && EqualsIgnoringCase(entry.prog_id, prog_id)) return &entry;
  }
  return nullptr;
}

HRESULT CoRegisterClassObject(const Guid& clsid, const char16_t* prog_id, IClassFactory* factory,
                              uint32_t /*context*/, uint32_t /*flags*/, uint32_t* cookie) {
  return ClassRegistry::Process().Register(clsid, prog_id, factory, cookie);
}

HRESULT CoRevokeClassObject(uint32_t cookie) { return ClassRegistry::Process().Revoke(cookie); }

HRESULT CLSIDFromProgID(const char16_t* prog_id, Guid* clsid) {
  return ClassRegistry::Process().ClassIdFromProgId(prog_id, clsid);
}

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, uint32_t /*context*/, const Guid& iid,
                         void** object) {
  return ClassRegistry::Process().CreateInstance(clsid, outer, iid, object);
}
