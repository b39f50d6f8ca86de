// HtmlConverter: the index mark-up of dictionaries (the "idx" and "tei-ms"
// elements), turned into entries of the index set.
//
// In this build the mark-up's own tags never reach the book text (their
// content does), and the exclude and compound word lists fill the index
// set's dictionaries; entries, keys and their parts are not made yet.
#include <initializer_list>

#include "html_converter.h"
#include "index_name_table.h"
#include "index_set.h"
#include "reporter.h"

namespace {

bool NameIsOneOf(const String& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* candidate : names) {
    if (name.EqualsWide(candidate)) return true;
  }
  return false;
}

bool IsEntryName(const String& name) { return NameIsOneOf(name, {u"idx:entry", u"tei-ms:entry"}); }

}  // namespace

void HtmlConverter::RunIndexStartActions(File* /*output*/, uint32_t /*element*/) {}

bool HtmlConverter::HandleIndexEntry(File* /*output*/, uint32_t element) {
  IndexSet* set = context->indexSet.get();
  if (set == nullptr) return true;
  const String& name = NodeAt(element).text;
  const bool exclude = name.EqualsWide(u"idx:exclude-keys");
  if (exclude || name.EqualsWide(u"idx:compound-keys")) {
    String words;
    GetAttributeText(element, &words, u"value", false);
    if (!AddCommaListToDictionary(words, exclude ? &set->excludeKeys : &set->compoundKeys)) {
      Reporter::ReportError(14, this);
    }
    return false;
  }
  return !IsEntryName(name);
}

bool HtmlConverter::HandleExternalSubentry(File* /*output*/, uint32_t /*element*/) { return true; }

// The elements that belong to an entry: read when the entry starts, their
// own tags never written.
bool HtmlConverter::CheckIndexChild(File* /*output*/, uint32_t element) {
  return !NameIsOneOf(NodeAt(element).text,
                      {u"idx:orth", u"tei-ms:orth", u"idx:gramgrp", u"tei-ms:gramgrp", u"idx:short",
                       u"tei-ms:short", u"idx:subentry", u"idx:string", u"idx:ext-subentry",
                       u"idx:infl", u"idx:iform", u"idx:link", u"idx:uint", u"idx:int"});
}

bool HtmlConverter::CheckIndexKey(File* /*output*/, uint32_t element) {
  return !NameIsOneOf(NodeAt(element).text, {u"idx:key", u"tei-ms:key"});
}

void HtmlConverter::RunIndexEndTagActions(File* /*output*/, uint32_t /*element*/) {}

void HtmlConverter::RunIndexAfterEndActions(XmlWriteContext& context, uint32_t element) {
  // As after white space: the leading blanks of the text that follows the
  // entry are dropped.
  if (IsEntryName(NodeAt(element).text)) context.last_char = ' ';
}

void HtmlConverter::EndExternalSubentry(XmlWriteContext& /*context*/, uint32_t /*element*/) {}
