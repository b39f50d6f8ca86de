// HtmlConverter: forms and their controls, recorded in the build context for
// the book's global names.
//
// In this build forms and controls are kept as written and not recorded.
#include "html_converter.h"

bool HtmlConverter::HandleFormStart(File* /*output*/, uint32_t /*element*/) { return true; }

bool HtmlConverter::HandleFormControl(File* /*output*/, uint32_t /*element*/) { return true; }

void HtmlConverter::HandleFormEnd(File* /*output*/, uint32_t /*node*/) {}
