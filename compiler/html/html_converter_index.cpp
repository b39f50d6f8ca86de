// HtmlConverter: the index mark-up of dictionaries (the "idx" and "tei-ms"
// elements), turned into entries of the index set.
//
// In this build index mark-up is kept as written and no entries are made.
#include "html_converter.h"

void HtmlConverter::RunIndexStartActions(File* /*output*/, uint32_t /*element*/) {}

bool HtmlConverter::HandleIndexEntry(File* /*output*/, uint32_t /*element*/) { return true; }

bool HtmlConverter::HandleExternalSubentry(File* /*output*/, uint32_t /*element*/) { return true; }

bool HtmlConverter::CheckIndexChild(File* /*output*/, uint32_t /*element*/) { return true; }

bool HtmlConverter::CheckIndexKey(File* /*output*/, uint32_t /*element*/) { return true; }

void HtmlConverter::RunIndexEndTagActions(File* /*output*/, uint32_t /*element*/) {}

void HtmlConverter::RunIndexAfterEndActions(XmlWriteContext& /*context*/, uint32_t /*element*/) {}

void HtmlConverter::EndExternalSubentry(XmlWriteContext& /*context*/, uint32_t /*element*/) {}
