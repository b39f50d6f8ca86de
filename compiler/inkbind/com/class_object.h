// ClassObject: the IUnknown part that every class object of the compiler
// shares. It answers IUnknown and IClassFactory, counts references from 1
// and deletes itself at 0; LockServer keeps nothing alive, since every class
// lives in the process itself. Derived classes implement CreateInstance.
#ifndef COMPILER_INKBIND_COM_CLASS_OBJECT_H_
#define COMPILER_INKBIND_COM_CLASS_OBJECT_H_

#include "com/unknown.h"

class ClassObject : public IClassFactory {
 public:
  ClassObject() = default;
  ClassObject(const ClassObject&) = delete;
  ClassObject& operator=(const ClassObject&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    if (--references_ > 0) return references_;
    delete this;
    return 0;
  }
  HRESULT LockServer(bool) override { return S_OK; }

 protected:
  virtual ~ClassObject() = default;

 private:
  uint32_t references_ = 1;
};

#endif  // COMPILER_INKBIND_COM_CLASS_OBJECT_H_
