// ComModule: the start and stop of inkbind's own classes in the in-process
// registry. At start every host class of the table is registered (its class
// object made and handed to CoRegisterClassObject), then the outside plug-in
// libraries of the plug-in folders; plug-ins reach the host classes only
// through the registry, for the life of the run. At stop the registrations
// are revoked, newest first.
//
// HostClass tables end with an entry whose make_factory is null. The table
// of the program is kHostClasses (com_module.cpp); tests pass their own.
//
// Failure: Start stops at the first class that cannot be made or registered,
// revokes what it registered, and answers false (the caller prints "Failed to
// start COM objects handling."). Not thread-safe; one module per run.
#ifndef COMPILER_INKBIND_COM_COM_MODULE_H_
#define COMPILER_INKBIND_COM_COM_MODULE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/unknown.h"

struct HostClass {
  const Guid* clsid;
  const char16_t* prog_id;  // null for a class reached by class id only
  // A new class object holding one reference (the caller's), or null when
  // out of memory.
  IClassFactory* (*make_factory)();
};

// The program's host classes, ended by {nullptr, nullptr, nullptr}.
extern const HostClass kHostClasses[];

class ComModule {
 public:
  ComModule() = default;
  // Stop.
  ~ComModule();
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  // Registers every class of the table; true when all are registered.
  bool Start(const HostClass* table = kHostClasses);
  // Registers the outside plug-in libraries of the folders (plugin_libraries.h);
  // Stop revokes them with the rest.
  void AddPluginLibraries(const std::vector<std::string>& folders);
  // Revokes what Start registered; nothing when it registered nothing.
  void Stop();

  uint32_t RegisteredCount() const { return static_cast<uint32_t>(cookies_.size()); }

 private:
  std::vector<uint32_t> cookies_;  // in registration order
};

#endif  // COMPILER_INKBIND_COM_COM_MODULE_H_
