// CmdPlugin: the plug-in made for every plugin-id that starts with "cmd:".
// Running commands is not supported: it initialises, but neither declares
// nor builds anything, so every item naming it fails its declaration and is
// then taken as a plain package file (error 255 from XmlMake; nothing from
// the plug-in itself).
#ifndef COMPILER_INKBIND_CMD_PLUGIN_H_
#define COMPILER_INKBIND_CMD_PLUGIN_H_

#include "xml_make_plugin.h"

class CmdPlugin : public XmlMakePlugin {
 public:
  bool Declare(const XmlMakeItem&, Storage<XmlMakeDependency>&) override { return false; }
  bool Execute(const XmlMakeItem&) override { return false; }
  void SetSink(XmlMakeSink*) override {}
};

#endif  // COMPILER_INKBIND_CMD_PLUGIN_H_
