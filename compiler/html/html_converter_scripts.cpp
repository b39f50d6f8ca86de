// HtmlConverter: event attributes and script blocks, checked and compiled
// by the script engine.
//
// In this build scripts are kept as written and not checked.
#include "html_converter.h"

bool HtmlConverter::HandleEventAttribute(File* /*output*/, uint32_t /*attribute*/) { return true; }

bool HtmlConverter::HandleScript(File* /*output*/, uint32_t /*element*/) { return true; }
