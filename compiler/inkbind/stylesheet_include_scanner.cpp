/*
 * Reads a stylesheet and, depth first, those it includes or imports, then lists them as build
 * dependencies. Scan gives each path an index in stylesheets_; the same index in ranges_ selects
 * the slice of includeList_ that holds the indexes of its direct includes. AddIncludeDependencies
 * walks these tables without reading files, so the path must have been scanned first.
 */
#include "stylesheet_include_scanner.h"

#include "string_scanner.h"
#include "text_codecs.h"
#include "xml_make_text.h"
#include "xml_parser.h"

StylesheetIncludeScanner::StylesheetIncludeScanner() {
  StringScanner scanner(String(u"//(xsl:include|xsl:import)/@href"));
  scanner.SelectAll();
  request_ = engine_.ParseRequest(kNoArgument, scanner, kXmlNoNode);
}

bool StylesheetIncludeScanner::ScanIncludes(const String& path) { return Scan(path, 0); }

bool StylesheetIncludeScanner::Scan(const String& path, int depth) {
  const TextKey key(path);
  if (stylesheets_.Find(key.bytes(), key.length()) >= 0) return true;
  // Entered before the file is read, so that a stylesheet including itself, directly or through
  // others, finds its key above and the recursion ends.
  const int32_t n = stylesheets_.Insert(key.bytes(), key.length(), false);
  if (n < 0 || ranges_.Append(IncludeRange()) != n) return false;
  if (depth >= kMaxDepth || request_ < 0 || !MayReadBelow(readRoot_, path)) return false;

  // The references first, then the parser goes: a deep chain of includes
  // must not hold a parsed tree per level.
  Stack<String> hrefs;
  {
    XmlParser parser;
    const String wide(Utf16Units(path).c_str());
    if (parser.ParseFile(wide) < 0 || parser.last_error != 0) return false;
    Stack<uint32_t> attributes;
    engine_.ExecuteRequest(&engine_, kNoArgument, kNoArgument, parser, request_, 0, attributes, -1,
                           kXslChildren);
    // The engine is shared by all scans; an error left set could be taken for a failure of the
    // next file.
    if (engine_.last_error != 0) {
      engine_.last_error = 0;
      return false;
    }
    String base(wide);
    for (uint32_t i = 0; i + 1 < attributes.Count(); ++i) {
      String value, href;
      ConvertHtmlEscapes(parser.NodeAt(attributes.GetOrDefault(i)).text, value, false);
      value.ConvertToUtf16();
      if (value.empty()) return false;
      ConvertUrlEncoding(value, href, false);
      href.ConvertToUtf16();
      if (href.empty() || base.ResolveRelativePath(&href)) return false;
      hrefs.Append(href);
    }
  }
  for (uint32_t i = 0; i + 1 < hrefs.Count(); ++i)
    if (!Scan(hrefs.GetOrDefault(i), depth + 1)) return false;

  // Taken after the recursion, which appends to the same list, so that each slice is contiguous.
  // If the first root includes a and b, and a includes c, the slices are c {0,0}, a {0,1}, b {1,1}
  // and root {1,3}.
  const int32_t first = static_cast<int32_t>(includeList_.Count());
  for (uint32_t i = 0; i + 1 < hrefs.Count(); ++i) {
    const TextKey href(hrefs.GetOrDefault(i));
    if (includeList_.Append(stylesheets_.Find(href.bytes(), href.length())) < 0) return false;
  }
  ranges_[static_cast<uint32_t>(n)] = {first, static_cast<int32_t>(includeList_.Count())};
  return true;
}

bool StylesheetIncludeScanner::AddIncludeDependencies(const String& path,
                                                      Storage<XmlMakeDependency>& list,
                                                      bool skipRoot) {
  const TextKey key(path);
  const int32_t n = stylesheets_.Find(key.bytes(), key.length());
  if (n < 0) return false;
  std::vector<uint8_t> visited(stylesheets_.Count(), 0);
  return Add(static_cast<uint32_t>(n), list, skipRoot, visited, 0);
}

bool StylesheetIncludeScanner::Add(uint32_t n, Storage<XmlMakeDependency>& list, bool skipRoot,
                                   std::vector<uint8_t>& visited, int depth) {
  const IncludeRange range = ranges_[n];
  // One level looser than Scan: a stylesheet read at depth kMaxDepth - 1 may name an already
  // scanned one, which is met here at kMaxDepth.
  if (range.first < 0 || depth > kMaxDepth) return false;
  if (!skipRoot) {
    uint32_t length = 0;
    const uint8_t* bytes = stylesheets_.GetKey(n, &length);
    std::u16string units;
    // Key bytes are UTF-16, low byte first: 0x41 0x04 gives 0x0441.
    for (uint32_t b = 0; b + 1 < length; b += 2)
      units.push_back(static_cast<char16_t>(bytes[b] | (bytes[b + 1] << 8)));
    XmlMakeDependency record;
    record.kind = kXmlMakeDependency;
    record.file = StringFromUnits(units, kCodePageUtf16);
    if (list.Append(record) < 0) return false;
  }
  // Tested after the record is appended: a stylesheet included twice is listed twice, but its own
  // includes are followed once, which also ends cycles.
  if (visited[n]) return true;
  visited[n] = 1;
  for (int32_t i = range.first; i < range.end; ++i)
    if (!Add(static_cast<uint32_t>(includeList_[static_cast<uint32_t>(i)]), list, false, visited,
             depth + 1))
      return false;
  return true;
}
