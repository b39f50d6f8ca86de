// ClassRegistry: the in-process table of class objects that stands in for
// the COM run time on Linux. A class object (an IClassFactory) is registered
// under its class id and, when it has one, a program identifier ("ProgID");
// callers find a class id by ProgID and create instances by class id, as they
// would with CLSIDFromProgID and CoCreateInstance. Nothing is written to disk
// and nothing outlives the process: what the run registers at module start it
// revokes at module stop, and whatever is still registered when the process
// ends is released then.
//
// Ownership: a registration holds one reference on its factory, dropped when
// it is revoked. Program identifiers compare ignoring ASCII letter case, as
// the Windows registry's keys do. A class id can be registered only once at a
// time (CO_E_OBJISREG for a second registration), and so can a ProgID.
//
// Results are HRESULTs with the Windows numbers; nothing throws and nothing
// is reported. Not thread-safe: the compiler runs on one thread (its single
// apartment).
#ifndef COMPILER_INKBIND_COM_CLASS_REGISTRY_H_
#define COMPILER_INKBIND_COM_CLASS_REGISTRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"

// Server contexts of a creation request. Every class lives in the process, so
// the registry accepts any of them.
enum : uint32_t {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_ALL = 0x17,
};

class ClassRegistry {
 public:
  ClassRegistry() = default;
  // Releases every registration still held.
  ~ClassRegistry();
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  // The registry of the process.
  static ClassRegistry& Process();

  // Registers the factory under the class id and, unless prog_id is null or
  // empty, the ProgID; *cookie receives the number that revokes it. E_POINTER
  // for a null factory or cookie, CO_E_OBJISREG when the class id or the
  // ProgID is registered already, E_OUTOFMEMORY.
  HRESULT Register(const Guid& clsid, const char16_t* prog_id, IClassFactory* factory,
                   uint32_t* cookie);
  // Drops the registration; CO_E_OBJNOTREG for a cookie that names none.
  HRESULT Revoke(uint32_t cookie);
  // Drops every registration.
  void RevokeAll();

  // The class id registered under the ProgID; CO_E_CLASSSTRING when none is
  // (E_POINTER for null arguments).
  HRESULT ClassIdFromProgId(const char16_t* prog_id, Guid* clsid) const;
  // Asks the class's factory for a new instance answering `iid`.
  // REGDB_E_CLASSNOTREG for a class id that is not registered; otherwise the
  // factory's answer. *object is null on failure.
  HRESULT CreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object) const;

  uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }

 private:
  struct Entry {
    Guid clsid;
    std::u16string prog_id;  // empty when registered by class id only
    IClassFactory* factory;
    uint32_t cookie;
  };

  const Entry* FindClass(const Guid& clsid) const;
  const Entry* FindProgId(const char16_t* prog_id) const;

  std::vector<Entry> entries_;
  uint32_t next_cookie_ = 1;
};

// The COM entry points over the process registry, with COM's argument order.
// CoRegisterClassObject takes the program identifier in addition (COM kept it
// in the system registry); the context and flag words are accepted and
// ignored.
HRESULT CoRegisterClassObject(const Guid& clsid, const char16_t* prog_id, IClassFactory* factory,
                              uint32_t context, uint32_t flags, uint32_t* cookie);
HRESULT CoRevokeClassObject(uint32_t cookie);
HRESULT CLSIDFromProgID(const char16_t* prog_id, Guid* clsid);
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, uint32_t context, const Guid& iid,
                         void** object);

#endif  // COMPILER_INKBIND_COM_CLASS_REGISTRY_H_
