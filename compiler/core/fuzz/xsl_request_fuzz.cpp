// Fuzz target: the request engine. The input up to the first line feed is a
// request; what follows, when present, is the document it runs over
// (otherwise a fixed package document). The request is compiled, run from
// the document node and from the first element along both axes, with and
// without counters, and through SelectXmlNodes.
#include <cstdint>
#include <cstring>

#include "reporter.h"
#include "string_scanner.h"
#include "xsl_parser.h"

namespace {

Reporter& Silent() {
  static Reporter* silent = new Reporter;
  return *silent;
}

const char kPackage[] =
    "<?xml version='1.0' encoding='utf-8'?><package version='2.0'>"
    "<metadata><dc:title>T &amp; U</dc:title><meta name='cover' content='c'/></metadata>"
    "<manifest><item id='a' href='a.html'/><item id='b' href='b.html'/>"
    "<item id='c' href='c.jpg' media-type='image/jpeg'/></manifest>"
    "<spine toc='ncx'><itemref idref='a'/><itemref idref='b'/></spine>"
    "<guide><reference type='text' href='a.html'/></guide></package>";

void Parse(XmlParser& parser, const uint8_t* data, uint32_t n) {
  StringScanner text(String(data, n, kCodePageUtf8));
  parser.Parse(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Silent();
  static XmlParser* package = [] {
    XmlParser* p = new XmlParser;
    Parse(*p, reinterpret_cast<const uint8_t*>(kPackage), uint32_t(std::strlen(kPackage)));
    return p;
  }();
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  const uint32_t request_size = uint32_t(end ? end - data : size);
  XmlParser document;
  XmlParser* source = package;
  if (end) {
    Parse(document, end + 1, uint32_t(size - request_size - 1));
    source = &document;
  }

  XslParser engine;
  StringScanner request(String(data, request_size, kCodePageUtf8));
  request.SelectAll();
  int32_t first = engine.ParseRequest(0, request, kXmlNoNode);
  request.ResetCursor();
  request.SelectAll();
  int32_t second = engine.ParseRequest(0, request, kXmlNoNode);
  engine.ClearCounters();
  Stack<uint32_t> result;
  for (int32_t entry : {first, second}) {
    for (int32_t axis : {kXslDescendants, kXslChildren}) {
      engine.ExecuteRequest(&engine, 0, 0, *source, entry, 0, result, -1, axis);
      engine.ExecuteRequest(&engine, 0, 0, *source, entry, 1, result, -1, axis);
    }
    if (entry >= 0) engine.run_counters().SlotAt(uint32_t(entry)) += 1;
  }
  String text(data, request_size, kCodePageUtf8);
  text.SelectAll();
  SelectXmlNodes(text, *source, 0, result);
  return 0;
}
