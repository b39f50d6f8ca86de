// Reading the books the conversion wrote, for the end-to-end tests: the
// entries of an EPUB, the text blocks and images of an XHTML or HTML page,
// the spine and table of contents of a package, and a sequence similarity
// to compare the text with the source.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

// A zip container's entries by name, and the names in archive order. Empty
// when the file cannot be read as a zip.
struct ZipEntries {
  std::vector<std::string> order;
  std::map<std::string, std::string> data;
};
ZipEntries ReadZip(const std::string& path);

// One text block of a page: its tag ("h1".."h6", "p", "aside" for a
// footnote, whose paragraph it holds, "tr" for a table's row, its cells'
// texts apart by a blank) and its text with
// the markup removed and character references decoded, blanks collapsed.
struct TextBlock {
  std::string tag;
  std::string text;
};
inline bool operator==(const TextBlock& a, const TextBlock& b) {
  return a.tag == b.tag && a.text == b.text;
}
inline std::ostream& operator<<(std::ostream& out, const TextBlock& block) {
  return out << "<" << block.tag << "> " << block.text;
}

struct PageContent {
  std::vector<TextBlock> blocks;
  std::vector<std::string> images;  // src of every <img> outside the glyph class
  std::vector<size_t> imageAt;      // per image, the number of blocks before it
  std::vector<std::string> labels;  // text of every picture's labels (<div class="labels">)
  std::vector<std::string> code;    // text of every listing's line (<p class="code">), in order
};
PageContent ParsePage(const std::string& markup);
// Adds `page` at the end of `book` (the pages of an EPUB in spine order).
void AppendPage(const PageContent& page, PageContent* book);

// The value of `attribute` in every element `tag` of `xml`, in order.
std::vector<std::string> AttributeValues(const std::string& xml, const std::string& tag,
                                         const std::string& attribute);

// One entry of a nested table of contents.
struct NavPoint {
  int depth = 0;  // 0 for the top level
  std::string label;
  std::string src;
};
std::vector<NavPoint> ParseNcx(const std::string& ncx);

// The book's pages in spine order (their hrefs relative to the package) and
// the package's folder inside the zip ("OEBPS/").
struct EpubSpine {
  std::string packageDir;
  std::vector<std::string> pages;
  std::string ncxHref;
};
EpubSpine ReadSpine(const ZipEntries& zip);

// Words for comparing texts: split at blanks; each CJK character is a word
// of its own, since those scripts put no blanks between words.
std::vector<std::string> Tokens(const std::string& text);
// 2 x (longest common subsequence) / (total length): 1 for equal sequences.
double SequenceSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
