/*
 * Stubs that refuse both requests with one constant failure code.
 */
#include "com/type_library.h"

HRESULT RegisterTypeLibrary() { return TYPE_E_CANTLOADLIBRARY; }

HRESULT UnregisterTypeLibrary() { return TYPE_E_CANTLOADLIBRARY; }
