// Helpers of the HTML reader's tests: a page's events as short strings.
#ifndef FOLIVANE_COMPILER_SCRIPT_TESTS_HTML_TEST_UTIL_H_
#define FOLIVANE_COMPILER_SCRIPT_TESTS_HTML_TEST_UTIL_H_

#include <string>
#include <vector>

#include "html_name_table.h"
#include "html_tag_reader.h"
#include "script_test_util.h"

// One event as text: "<LI>", "</LI>", "<BR/>" (self-contained), attributes
// as " NAME=value"; "t:word" text, "_" white space, "r:piece" raw text,
// "c:text" CDATA, "!" nothing to report.
inline std::string DescribeEvent(HtmlTagReader& reader, int32_t event) {
  switch (event) {
    case kHtmlEventTag: {
      HtmlTag tag = reader.CurrentTag();
      uint32_t n = 0;
      const char* name = HtmlNameText(tag.number, &n);
      std::string out = tag.closing ? "</" : "<";
      out.append(name, n);
      for (uint32_t i = 0; i < reader.AttributeCount(); ++i) {
        const HtmlAttribute& attribute = reader.AttributeEntry(i);
        const char* attributeName = HtmlNameText(attribute.number, &n);
        out += " ";
        out.append(attributeName, n);
        out += "=" + Printable(Units(attribute.value));
      }
      return out + (tag.selfContained ? "/>" : ">");
    }
    case kHtmlEventText:
      return "t:" + Printable(Units(reader.Text()));
    case kHtmlEventSpace:
      return "_";
    case kHtmlEventRaw:
      return "r:" + Printable(Units(reader.Text()));
    case kHtmlEventCdata:
      return "c:" + Printable(Units(reader.Text()));
    case kHtmlEventNothing:
      return "!";
    default:
      return "?" + std::to_string(event);
  }
}

inline std::string JoinEvents(const std::vector<std::string>& events) {
  std::string out;
  for (const std::string& e : events) out += (out.empty() ? "" : " ") + e;
  return out;
}

// Every event up to the end, from a reader already set up.
inline std::string ReadAll(HtmlTagReader& reader, int limit = 10000) {
  std::vector<std::string> events;
  for (int32_t event; (event = reader.Next()) != kHtmlEventEnd && limit-- > 0;) {
    events.push_back(DescribeEvent(reader, event));
  }
  return JoinEvents(events);
}

// The events of a page held in pieces of the given lengths.
inline std::string PageEvents(const std::u16string& page, std::vector<uint32_t> pieces = {},
                              bool reportCdata = false) {
  MemoryScriptSource source;
  AddPieces(source, page, pieces);
  HtmlTagReader reader;
  reader.SetSource(&source, 0);
  reader.SetReportCdata(reportCdata);
  return ReadAll(reader);
}

#endif  // FOLIVANE_COMPILER_SCRIPT_TESTS_HTML_TEST_UTIL_H_
