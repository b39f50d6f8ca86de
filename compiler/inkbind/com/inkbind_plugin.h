// The interface of inkbind's outside plug-ins: what a shared library written
// by anybody implements so that a package can build items with it, and what
// the compiler hands it. Together with com/guid.h, com/hresult.h and
// com/unknown.h (include the folder that holds com/), this header is all a
// plug-in writer needs; it depends on nothing else of the compiler.
//
// A package names an outside plug-in as plugin-id="com:<ProgID>". The
// compiler finds it only as a library "<ProgID>.so" in one of two folders,
// $XDG_DATA_HOME/inkbind/plugins/ (normally ~/.local/share/inkbind/plugins/)
// and lib/inkbind/plugins/ of the installed tree (beside bin/); a ProgID is
// letters, digits, '.', '_' and '-' only, never "..". The library exports one
// C function, InkbindCreatePlugin (below), which makes the plug-in object for
// the ProgID: an IXmlMakePlugin that also answers IDispatch and IUnknown.
//
// The conventions are COM's, with the same slot order in every interface:
// objects are reference counted (AddRef/Release), QueryInterface answers the
// interfaces an object has, every method answers an HRESULT (negative is
// failure), and texts are BSTRs, UTF-16 strings that carry their length.
// [in] BSTRs stay the caller's; a BSTR handed back belongs to the receiver,
// who frees it with SysFreeString. Calls come on the compiler's one thread,
// only while the compiler is inside Declare or Execute; the objects handed to
// a plug-in must not be used after the call returns.
//
// To explain a failure, call the host's SetErrorInfo (InkbindHost) before
// returning the failure HRESULT: the compiler prints "Error code: <hr>,
// Description: <description>, Source: <source>".
#ifndef COMPILER_INKBIND_COM_INKBIND_PLUGIN_H_
#define COMPILER_INKBIND_COM_INKBIND_PLUGIN_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"

// ---- Texts ----

// A UTF-16 text preceded by its length in bytes (32 bits) and followed by a
// zero unit; the pointer is to the first unit. Null is the empty text. The
// functions are inline, so the compiler and every plug-in allocate from the
// same process heap.
using BSTR = char16_t*;

inline BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  if (length > (UINT32_MAX - 8) / 2) return nullptr;
  char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (length + 1) * 2));
  if (block == nullptr) return nullptr;
  const uint32_t bytes = length * 2;
  std::memcpy(block, &bytes, sizeof bytes);
  BSTR units = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  if (text != nullptr && length > 0) std::memcpy(units, text, bytes);
  units[length] = 0;
  return units;
}

inline BSTR SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

inline uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / 2;
}

inline void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

// ---- IDispatch ----

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Automation's late binding. The compiler calls its plug-ins only through
// their own slots; its objects answer the IDispatch slots without a type
// description (no type information, no names).
class ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const Guid& iid, char16_t** names, uint32_t count, uint32_t locale,
                                int32_t* ids) = 0;
  virtual HRESULT Invoke(int32_t id, const Guid& iid, uint32_t locale, uint16_t flags,
                         DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                         uint32_t* argument_error) = 0;

 protected:
  ~IDispatch() = default;
};

// ---- What the compiler hands a plug-in ----
// Slots 0-2 are IUnknown's, 3-6 IDispatch's; a method's comment gives its
// slot. Every out pointer that is null gives E_POINTER.

constexpr Guid IID_IPluginItem = {
    0x493FCFBE, 0xA00D, 0x4726, {0xB7, 0xA4, 0x9F, 0x8C, 0x06, 0x49, 0x85, 0x46}};
constexpr Guid IID_IPluginSink = {
    0xDE722642, 0x04BF, 0x461F, {0xBC, 0x76, 0xCA, 0x58, 0x5A, 0x36, 0x8A, 0xAB}};
constexpr Guid IID_IDependencyList = {
    0x90555A4C, 0xD0EE, 0x4DDE, {0x80, 0x62, 0x2D, 0x46, 0x03, 0x45, 0xA4, 0x63}};
constexpr Guid IID_IXmlMakePlugin = {
    0x90555A4B, 0xD0EE, 0x4DDE, {0x80, 0x62, 0x2D, 0x46, 0x03, 0x45, 0xA4, 0x63}};

// The item being declared or built: one instance of a manifest item (the
// item element merged with one process step).
class IPluginItem : public IDispatch {
 public:
  // 7: VARIANT_TRUE.
  virtual HRESULT GetValid(VARIANT_BOOL* valid) = 0;
  // 8: frees *text and sets it to the empty text.
  virtual HRESULT GetEmptyText(BSTR* text) = 0;
  // 9: E_NOTIMPL.
  virtual HRESULT ReservedA(int32_t value) = 0;
  // 10: frees *xml and sets it to the instance element with its own tags,
  // attributes and content; E_UNEXPECTED outside Declare and Execute.
  virtual HRESULT GetItemXml(BSTR* xml) = 0;
  // 11: E_UNEXPECTED.
  virtual HRESULT ReservedB(int32_t value) = 0;
  // 12: the path of the package document, which the item's relative file
  // names are relative to. *path is not freed first.
  virtual HRESULT GetPackagePath(BSTR* path) = 0;
  // 13: E_UNEXPECTED.
  virtual HRESULT ReservedC(int32_t first, int32_t second, int32_t* out) = 0;
  // 14: the build's cache folder (it exists), for files of the plug-in's own.
  virtual HRESULT GetCacheFolder(BSTR* folder) = 0;
  // 15: E_NOTIMPL.
  virtual HRESULT ReservedD(int32_t value, int32_t* out) = 0;

 protected:
  ~IPluginItem() = default;
};

// Messages and progress. A message of level 2 makes the current stage of the
// build fail once the plug-in returns.
class IPluginSink : public IDispatch {
 public:
  // 7: level 0 info, 1 warning, 2 error; E_INVALIDARG above 2.
  virtual HRESULT Message(uint32_t level, BSTR text) = 0;
  // 8: E_ABORT asks the plug-in to stop; E_INVALIDARG for a negative position.
  virtual HRESULT ReportProgress(int32_t position) = 0;
  // 9: E_INVALIDARG when either is negative.
  virtual HRESULT SetProgressRange(int32_t total, int32_t weight) = 0;

 protected:
  ~IPluginSink() = default;
};

// The files an item instance reads and writes, declared during Declare.
// Files are absolute, or relative to the package document's folder.
class IDependencyList : public IDispatch {
 public:
  // 7: a file the instance reads.
  virtual HRESULT AddDependencyFile(BSTR file) = 0;
  // 8: the product (of another item) with this id, which the instance reads.
  virtual HRESULT AddDependencyId(BSTR id) = 0;
  // 9: a file the instance writes, with the id other items may name it by
  // (may be empty) and its media type.
  virtual HRESULT AddProduct(BSTR file, BSTR id, BSTR media_type) = 0;

 protected:
  ~IDependencyList() = default;
};

// ---- What a plug-in implements ----

class IXmlMakePlugin : public IDispatch {
 public:
  // 7: declares the instance's files through `list`. E_NOTIMPL, or any
  // answer with nothing declared, lets the compiler read them from the
  // item's input, dependency, product and output children instead.
  virtual HRESULT Declare(IPluginItem* item, IDependencyList* list) = 0;
  // 8: the sink for messages, to keep (with AddRef) for later calls.
  virtual HRESULT SetSink(IPluginSink* sink) = 0;
  // 9: builds the instance's products; a failure HRESULT fails the item.
  virtual HRESULT Execute(IPluginItem* item) = 0;

 protected:
  ~IXmlMakePlugin() = default;
};

// ---- The library ----

// What the compiler offers a plug-in library; valid for the whole run.
struct InkbindHost {
  uint32_t size;  // bytes of this record: fields are only ever added at the end
  // COM's SetErrorInfo: the calling thread's error information becomes
  // (source, description), to explain the failure HRESULT returned next.
  // Null texts clear it.
  void (*SetErrorInfo)(const char16_t* source, const char16_t* description);
};

// The exported function: a new object for the ProgID with one reference,
// answering IUnknown, IDispatch and IXmlMakePlugin, in *object; or a failure
// HRESULT with *object null.
#define INKBIND_CREATE_PLUGIN "InkbindCreatePlugin"
using InkbindCreatePluginFunction = HRESULT (*)(const InkbindHost* host, const char16_t* prog_id,
                                                IUnknown** object);

#endif  // COMPILER_INKBIND_COM_INKBIND_PLUGIN_H_
