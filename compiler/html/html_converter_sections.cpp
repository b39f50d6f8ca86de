// HtmlConverter: sections, framesets, page breaks and slave frames, recorded
// in the build context's section layouts and break positions.
//
// In this build these elements are kept as written and not recorded.
#include "html_converter.h"

bool HtmlConverter::FilterPageBreakAttribute(File* /*output*/, uint32_t /*attribute*/) {
  return true;
}

bool HtmlConverter::HandleSlaveFrame(File* /*output*/, uint32_t /*element*/) { return true; }

bool HtmlConverter::HandleSectionStart(File* /*output*/, uint32_t /*element*/) { return true; }

void HtmlConverter::HandlePageBreakEnd(XmlWriteContext& /*context*/, uint32_t /*element*/) {}

void HtmlConverter::HandleSectionEnd(XmlWriteContext& /*context*/, uint32_t /*node*/) {}
