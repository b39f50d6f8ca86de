// AudioConvertPlugin: the plug-in for the plugin-id "audio-convert". It
// declares, for an item with an "href" and an "id", the audio file named by
// the href as input and the same name with the extension "ogg" as product
// (media type "audio/x-ogg"), both under the item's id and both resolved
// against the package document's folder.
//
// Converting is not supported: Execute succeeds without writing anything, so
// the OGG file must already exist or come from elsewhere. For the same reason
// WritesProducts answers false and a -rebuild leaves the OGG in place.
#ifndef COMPILER_INKBIND_AUDIO_CONVERT_PLUGIN_H_
#define COMPILER_INKBIND_AUDIO_CONVERT_PLUGIN_H_

#include "xml_make_plugin.h"

class AudioConvertPlugin : public XmlMakePlugin {
 public:
  // False, declaring nothing, for an item without "href" or "id"; false too
  // when a record cannot be appended.
  bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) override;
  // The input's size (low 32 bits; 0 for a missing file or a folder) as both
  // total and weight of the work; nothing without a sink.
  void EstimateWork(const XmlMakeItem& item) override;
  bool Execute(const XmlMakeItem&) override { return true; }
  // Stores the sink as given, null included.
  void SetSink(XmlMakeSink* sink) override { sink_ = sink; }
  bool WritesProducts() const override { return false; }

 private:
  XmlMakeSink* sink_ = nullptr;
};

#endif  // COMPILER_INKBIND_AUDIO_CONVERT_PLUGIN_H_
