// NullXmlMakeSink: a message target that drops everything. Built-in plug-ins
// that report embed one and point at it until XmlMake hands them a real sink,
// so that they can always report without testing for a missing sink.
#ifndef COMPILER_INKBIND_NULL_XML_MAKE_SINK_H_
#define COMPILER_INKBIND_NULL_XML_MAKE_SINK_H_

#include "xml_make_plugin.h"

class NullXmlMakeSink : public XmlMakeSink {
 public:
  void Message(XmlMakePlugin*, const XmlMakeItem*, int32_t, const String&) override {}
  // Always "go on": nothing here can cancel a build.
  bool ReportProgress(XmlMakePlugin*, const XmlMakeItem*, int32_t) override { return true; }
  void SetProgressRange(XmlMakePlugin*, const XmlMakeItem*, int32_t, int32_t) override {}
};

#endif  // COMPILER_INKBIND_NULL_XML_MAKE_SINK_H_
