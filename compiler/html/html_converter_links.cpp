// HtmlConverter: links, anchors and images. The attribute handlers see every
// "name", "id", "href", "src", "losrc" and "hisrc" attribute and the element
// handler every element that can be a link target.
//
// In this build links and anchors are kept as written: no placeholders are
// written and nothing is recorded for the link resolution.
#include "html_converter.h"

bool HtmlConverter::FilterIdAttribute(File* /*output*/, uint32_t /*attribute*/) { return true; }

bool HtmlConverter::HandleHref(File* /*output*/, uint32_t /*attribute*/) { return true; }

bool HtmlConverter::HandleImageSource(File* /*output*/, uint32_t /*attribute*/) { return true; }

bool HtmlConverter::HandleAnchorTargets(File* /*output*/, uint32_t /*element*/) { return true; }
