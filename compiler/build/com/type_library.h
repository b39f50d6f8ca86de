// Registration of the "ZAZODavado" type library, the interface description
// that plug-in writers build against (-regserver and -unregserver). The
// description is a file of ours shipped beside the program; registering
// records where it lies in the user's data folder, unregistering removes that
// record.
//
// Both answer an HRESULT, negative on failure. Until the description ships
// with the program there is nothing to register: both answer
// TYPE_E_CANTLOADLIBRARY and change nothing.
#ifndef COMPILER_BUILD_COM_TYPE_LIBRARY_H_
#define COMPILER_BUILD_COM_TYPE_LIBRARY_H_

#include "com/hresult.h"

HRESULT RegisterTypeLibrary();
HRESULT UnregisterTypeLibrary();

#endif  // COMPILER_BUILD_COM_TYPE_LIBRARY_H_
