// Fuzz target: the XML parser in every mode and code page, then the tree
// operations and the serializer over whatever tree came out.
//
// Input: one control byte, then the text. The control byte picks the mode
// (0, 3, 4, 6, 7 or 9), the code page the text is labelled with (UTF-8,
// Windows-1252, UTF-16, Shift-JIS) and the serializer's option bits.
// A chunked parse that fails to finish within one call per byte aborts: that
// is a hang.
#include <cstdint>
#include <cstdlib>

#include "reporter.h"
#include "string_scanner.h"
#include "text_encoding.h"
#include "xml_node_walker.h"
#include "xml_parser.h"
#include "xml_write_context.h"

namespace {

// A reporter that prints nothing, so reported codes cost no output.
Reporter& Silent() {
  static Reporter* silent = new Reporter;
  return *silent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  Silent();
  static const int32_t kModes[] = {0, 3, 4, 6, 7, 9};
  static const int32_t kCodePages[] = {kCodePageUtf8, 1252, kCodePageUtf16, 932};
  const uint8_t control = data[0];
  const int32_t mode = kModes[control % 6];
  const int32_t code_page = kCodePages[(control / 6) % 4];
  const uint8_t options = uint8_t(control >> 2) & 0x3F;
  const uint32_t n = uint32_t(size - 1);

  StringScanner text(String(data + 1, n, code_page));
  XmlParser parser;
  parser.SetMode(mode);
  if (mode == kXmlModeChunked) parser.AddWholeElementName(String(u"table"));
  uint32_t calls = 0;
  while (!parser.Parse(text)) {
    if (++calls > n + 2) abort();  // every call but the last consumes something
  }

  // Queries over every node.
  String out;
  Stack<uint32_t> texts;
  for (uint32_t i = 0; i < parser.NodeCount() && i < 64; ++i) {
    parser.GetInnerText(out, i, -1, (i & 1) != 0);
    parser.GetNodeMarkup(-1, i, out, true);
    parser.GetAttribute(i, String(u"id"), out, true);
    parser.GetChildElementText(i, String(u"title"), out);
    parser.CollectTextNodes(texts, i);
  }
  XmlNodeWalker walker;
  uint32_t walked = 0;
  for (uint32_t w = walker.Start(parser, 0, kXmlAnyKind, true); w != kXmlNoNode;
       w = walker.Next(kXmlAnyKind, true)) {
    if (++walked > parser.NodeCount()) abort();
  }

  // Serialize into a String and count-only, under the option bits.
  String written;
  XmlWriteContext to_text(&parser, nullptr, String(), &written, -1, options);
  parser.BeginOutput(to_text, String(u"\n"));
  parser.WriteNode(to_text, 0);
  XmlWriteContext counted(&parser, nullptr, String(), nullptr, kCodePageUtf8, options);
  parser.WriteNode(counted, 0);

  // Edits: copy the tree into itself and into another parser, move and
  // delete nodes, and write it again.
  XmlParser other;
  other.CopySubtree(0, 0, parser, true, -1);
  if (parser.NodeCount() > 2) {
    uint32_t a = 1 + control % (parser.NodeCount() - 1);
    uint32_t b = 1 + (n * 7) % (parser.NodeCount() - 1);
    parser.CopySubtree(a, b, parser, false, -1);
    parser.MoveNode(a, b);
    parser.ReplaceWithCopy(b, 0, other);
    parser.DeleteChildNodes(a);
    parser.DeleteNode(b);
  }
  XmlWriteContext again(&parser, nullptr, String(), nullptr, -1, options);
  parser.WriteNode(again, 0);

  // Encoding detection reads the same bytes as each kind of document.
  StringScanner loaded(String(data + 1, n, kCodePageRaw7Bit));
  DetectTextEncoding(control % 3, loaded);
  return 0;
}
