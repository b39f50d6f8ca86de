// Outside plug-in libraries in the in-process registry. At module start
// every file "<ProgID>.so" in the plug-in folders is registered under its
// ProgID (a class id derived from it), with a class object that loads the
// library only when an instance is asked for: a library is loaded when a
// package names it, never before. Only these folders are looked at, so no
// library is ever loaded from a path a package, a plugin-id or the current
// folder could name.
//
// The folders, in this order (the first of two libraries of one ProgID wins,
// letter case ignored): $XDG_DATA_HOME/inkbind/plugins (XDG_DATA_HOME when it
// is an absolute path, else $HOME/.local/share), then lib/inkbind/plugins of
// the installed tree (beside the program's bin/ folder). A name outside
// letters, digits, '.', '_' and '-', or one holding "..", is not registered.
//
// A library exports InkbindCreatePlugin (inkbind_plugin.h). Loading failures
// (not a library, no such function, the function failing) answer
// REGDB_E_CLASSNOTREG or the function's HRESULT, with the reason in the
// thread's error information. Libraries stay loaded until the process ends.
// Single-threaded.
#ifndef COMPILER_INKBIND_COM_PLUGIN_LIBRARIES_H_
#define COMPILER_INKBIND_COM_PLUGIN_LIBRARIES_H_

#include <cstdint>
#include <string>
#include <vector>

// The user's data folder ($XDG_DATA_HOME, else $HOME/.local/share); empty
// when neither tells.
std::string DataHomeFolder();
// The running program's file, and its folder; empty when it cannot be told.
std::string ProgramPath();
std::string ProgramFolder();
// The plug-in folders, in the order they are searched.
std::vector<std::string> PluginFolders();

// Registers the libraries of the folders in the process registry and adds
// the registration cookies to `cookies`. Unreadable folders are skipped.
void RegisterPluginLibraries(const std::vector<std::string>& folders,
                             std::vector<uint32_t>* cookies);

#endif  // COMPILER_INKBIND_COM_PLUGIN_LIBRARIES_H_
