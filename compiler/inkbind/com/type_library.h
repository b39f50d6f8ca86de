// Registration of the "ZAZODavado" type library, the interface description
// that plug-in writers build against (-regserver and -unregserver). The
// description is a text file of ours, "<program name>.tlb" beside the
// program (inkbind.tlb); its "library" line names the library, its GUID and
// its version. Registering records, in the user's data folder
// ($XDG_DATA_HOME/inkbind/, see DataHomeFolder), where the description lies
// and the program's folder as its help folder; unregistering removes that
// record.
//
// Both answer an HRESULT, negative on failure: TYPE_E_CANTLOADLIBRARY when
// the description is missing or is not one, TYPE_E_REGISTRYACCESS when the
// record cannot be written, or (unregistering) there is none to remove.
#ifndef COMPILER_INKBIND_COM_TYPE_LIBRARY_H_
#define COMPILER_INKBIND_COM_TYPE_LIBRARY_H_

#include <string>

#include "com/hresult.h"

// What the "library" line of a description says.
struct TypeLibraryInfo {
  std::string name;
  std::string guid;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  std::string version;
};

// The description of this program, registered in the user's data folder.
HRESULT RegisterTypeLibrary();
HRESULT UnregisterTypeLibrary();

// The same for a description and a data folder given.
HRESULT LoadTypeLibrary(const std::string& path, TypeLibraryInfo* info);
HRESULT RegisterTypeLibraryIn(const std::string& path, const std::string& help_folder,
                              const std::string& data_home);
HRESULT UnregisterTypeLibraryIn(const std::string& path, const std::string& data_home);
// The record file that registering the library writes.
std::string TypeLibraryRecordPath(const TypeLibraryInfo& info, const std::string& data_home);

#endif  // COMPILER_INKBIND_COM_TYPE_LIBRARY_H_
