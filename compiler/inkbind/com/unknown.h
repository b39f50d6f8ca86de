// The two interfaces every class of the in-process registry speaks, as
// abstract C++ classes with COM's slot order, so an outside plug-in built
// against these headers calls through the same table layout.
//
// IUnknown: reference counting and interface lookup. An object starts with
// one reference owned by its creator and destroys itself when Release brings
// the count to 0. QueryInterface answers S_OK with an added reference, or
// E_NOINTERFACE with *object null (E_POINTER for a null out pointer).
//
// IClassFactory: makes instances of one class. CreateInstance answers S_OK
// with *object holding the requested interface, CLASS_E_NOAGGREGATION when
// `outer` is given and the class cannot be aggregated, E_OUTOFMEMORY, or the
// QueryInterface failure. LockServer keeps nothing alive here (the classes
// live in the program itself) and answers S_OK.
//
// Objects are used on the compiler's one thread only.
#ifndef COMPILER_INKBIND_COM_UNKNOWN_H_
#define COMPILER_INKBIND_COM_UNKNOWN_H_

#include <cstdint>

#include "com/guid.h"
#include "com/hresult.h"

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Objects go only through Release.
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

#endif  // COMPILER_INKBIND_COM_UNKNOWN_H_
