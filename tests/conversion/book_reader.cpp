/*
 * Takes e-book files apart with plain string searches for angle brackets instead of an XML parser,
 * enough for regular markup. ReadSpine works on the entries ReadZip loaded and gives page paths
 * relative to the package folder, so a caller puts packageDir before them to find the page in the
 * zip. ParsePage turns one page into blocks, images, labels and code lines, and AppendPage joins
 * such pages into one book. Tokens prepares texts for SequenceSimilarity. A missing archive,
 * container or package document gives an empty or partial result, not an error.
 */
#include "book_reader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "utf8_bytes.h"

ZipEntries ReadZip(const std::string& path) {
  ZipEntries zip;
  unzFile file = unzOpen64(path.c_str());
  if (!file) return zip;
  for (int status = unzGoToFirstFile(file); status == UNZ_OK; status = unzGoToNextFile(file)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      break;
    }
    std::string bytes;
    // An entry that cannot be opened is still listed, with empty data. A read returns 0 at the end
    // and a negative value on an error; both end the loop and keep the bytes read so far.
    if (unzOpenCurrentFile(file) == UNZ_OK) {
      char buffer[65536];
      int n;
      while ((n = unzReadCurrentFile(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
      unzCloseCurrentFile(file);
    }
    // If a name occurs twice in the archive, order holds it twice while data keeps the last
    // content.
    zip.order.push_back(name);
    zip.data[name] = bytes;
  }
  unzClose(file);
  return zip;
}

namespace {

void AppendUtf8(std::string& out, uint32_t cp) { out += EncodeUtf8Bytes(wxString(wxUniChar(cp))); }

// Text with its tags removed, references decoded and blanks collapsed.
std::string PlainText(const std::string& markup) {
  // Tags vanish without leaving a blank, so "a<b>b</b>" reads "ab". Tag removal and decoding share
  // one pass, so a "<" decoded from "&lt;" is never taken for the start of a tag.
  std::string text;
  bool inTag = false;
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      inTag = true;
    } else if (c == '&') {
      const size_t end = markup.find(';', i);
      // Without any later semicolon the ampersand is ordinary text.
      if (end == std::string::npos) {
        text += c;
        continue;
      }
      const std::string name = markup.substr(i + 1, end - i - 1);
      if (name == "amp")
        text += '&';
      else if (name == "lt")
        text += '<';
      else if (name == "gt")
        text += '>';
      else if (name == "quot")
        text += '"';
      else if (name == "apos")
        text += '\'';
      else if (!name.empty() && name[0] == '#')
        AppendUtf8(text, static_cast<uint32_t>(name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                                                   ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                   : std::strtoul(name.c_str() + 1, nullptr, 10)));
      // Continues after the semicolon, so decoded text is not decoded again: "&amp;lt;" gives
      // "&lt;". A named reference outside the five above adds nothing.
      i = end;
    } else {
      text += c;
    }
  }
  std::string collapsed;
  // Starting as if after a blank drops leading blanks; runs shrink to one, so at most one trailing
  // blank is left to remove. Only ASCII blanks count: a decoded no-break space stays in the text.
  bool blank = true;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!blank) collapsed += ' ';
      blank = true;
    } else {
      collapsed += c;
      blank = false;
    }
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

// The value of `attribute` inside the tag text `tag` ("<img src=... />").
std::string Attribute(const std::string& tag, const std::string& attribute) {
  const std::string key = attribute + "=\"";
  // The blank before the name keeps "src" from matching inside "data-src". An absent attribute and
  // an empty one both give an empty string.
  size_t at = tag.find(" " + key);
  if (at == std::string::npos) return std::string();
  at += key.size() + 1;
  const size_t end = tag.find('"', at);
  return end == std::string::npos ? std::string() : tag.substr(at, end - at);
}

}  // namespace

// Scans from tag to tag. A recognised block is consumed up to its first closing tag, so a
// paragraph inside an aside belongs to the aside's text and is not reported again; other tags are
// stepped over and their contents scanned.
PageContent ParsePage(const std::string& markup) {
  PageContent page;
  static const char* const kBlocks[] = {"h1", "h2", "h3", "h4", "h5", "h6", "p", "aside", "tr"};
  size_t pos = 0;
  while ((pos = markup.find('<', pos)) != std::string::npos) {
    const size_t close = markup.find('>', pos);
    if (close == std::string::npos) break;
    const std::string tag = markup.substr(pos, close - pos + 1);
    if (tag.rfind("<img", 0) == 0) {
      if (Attribute(tag, "class") != "glyph") {
        page.images.push_back(Attribute(tag, "src"));
        page.imageAt.push_back(page.blocks.size());
      }
      pos = close + 1;
      continue;
    }
    if (tag == "<div class=\"labels\">") {
      const size_t stop = markup.find("</div>", close);
      if (stop == std::string::npos) break;
      page.labels.push_back(PlainText(markup.substr(close + 1, stop - close - 1)));
      pos = stop;
      continue;
    }
    bool matched = false;
    for (const char* name : kBlocks) {
      const std::string open = std::string("<") + name;
      // The character after the name must end it, or "<p" would also match "<pre>". The index is
      // valid because the tag text always ends in ">".
      if (tag.rfind(open, 0) == 0 && (tag[open.size()] == '>' || tag[open.size()] == ' ')) {
        const std::string end = std::string("</") + name + ">";
        const size_t stop = markup.find(end, close);
        // Leaves only the loop over names; the unclosed tag is then skipped like an unknown one.
        if (stop == std::string::npos) break;
        const std::string inner = markup.substr(close + 1, stop - close - 1);
        // Images inside the block still count, before it.
        const PageContent nested = ParsePage(inner);
        page.images.insert(page.images.end(), nested.images.begin(), nested.images.end());
        // Runs before the block is pushed, so the images get the index of the block that contains
        // them.
        page.imageAt.insert(page.imageAt.end(), nested.images.size(), page.blocks.size());
        // A table's row reads as its cells' texts one after the other.
        std::string text = inner;
        if (std::string(name) == "tr") {
          // "<td>a</td><td>b</td>" becomes "a b" instead of "ab". The search resumes at cell + 6,
          // just past the inserted blank; PlainText trims the last one.
          for (size_t cell = text.find("</td>"); cell != std::string::npos;
               cell = text.find("</td>", cell + 6))
            text.insert(cell + 5, " ");
        }
        page.blocks.push_back({name, PlainText(text)});
        if (Attribute(tag, "class") == "code") page.code.push_back(page.blocks.back().text);
        pos = stop + end.size();
        matched = true;
        break;
      }
    }
    if (!matched) pos = close + 1;
  }
  return page;
}

void AppendPage(const PageContent& page, PageContent* book) {
  // Must run before the blocks are appended, while the book's size is still the page's offset: an
  // image at 2 in a page added to 10 blocks lands at 12.
  for (size_t at : page.imageAt) book->imageAt.push_back(book->blocks.size() + at);
  book->images.insert(book->images.end(), page.images.begin(), page.images.end());
  book->blocks.insert(book->blocks.end(), page.blocks.begin(), page.blocks.end());
  book->labels.insert(book->labels.end(), page.labels.begin(), page.labels.end());
  book->code.insert(book->code.end(), page.code.begin(), page.code.end());
}

std::vector<std::string> AttributeValues(const std::string& xml, const std::string& tag,
                                         const std::string& attribute) {
  std::vector<std::string> values;
  // The trailing blank keeps "item" from matching "<itemref ".
  const std::string open = "<" + tag + " ";
  size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string::npos) {
    const size_t close = xml.find('>', pos);
    if (close == std::string::npos) break;
    // An element without the attribute adds an empty string, so lists taken for different
    // attributes of the same tag stay aligned by index.
    values.push_back(Attribute(xml.substr(pos, close - pos + 1), attribute));
    pos = close;
  }
  return values;
}

std::vector<NavPoint> ParseNcx(const std::string& ncx) {
  std::vector<NavPoint> points;
  // Each opening navPoint raises the depth before it is stored, so the first one gets 0.
  int depth = -1;
  size_t pos = 0;
  while ((pos = ncx.find('<', pos)) != std::string::npos) {
    const size_t close = ncx.find('>', pos);
    if (close == std::string::npos) break;
    const std::string tag = ncx.substr(pos, close - pos + 1);
    if (tag.rfind("<navPoint", 0) == 0) {
      ++depth;
      points.push_back({depth, "", ""});
    } else if (tag == "</navPoint>") {
      --depth;
    } else if (tag == "<text>" && !points.empty() && points.back().label.empty() && depth >= 0) {
      const size_t end = ncx.find("</text>", close);
      points.back().label = PlainText(ncx.substr(close + 1, end - close - 1));
    } else if (tag.rfind("<content", 0) == 0 && !points.empty()) {
      points.back().src = Attribute(tag, "src");
    }
    pos = close + 1;
  }
  return points;
}

EpubSpine ReadSpine(const ZipEntries& zip) {
  EpubSpine spine;
  const auto container = zip.data.find("META-INF/container.xml");
  if (container == zip.data.end()) return spine;
  const std::vector<std::string> roots =
      AttributeValues(container->second, "rootfile", "full-path");
  if (roots.empty()) return spine;
  const std::string opfPath = roots[0];
  const size_t slash = opfPath.rfind('/');
  // Keeps the slash: "OEBPS/content.opf" gives "OEBPS/", and a package document at the root gives
  // an empty folder.
  spine.packageDir = slash == std::string::npos ? "" : opfPath.substr(0, slash + 1);
  const auto opf = zip.data.find(opfPath);
  if (opf == zip.data.end()) return spine;
  const std::vector<std::string> ids = AttributeValues(opf->second, "item", "id");
  const std::vector<std::string> hrefs = AttributeValues(opf->second, "item", "href");
  const std::vector<std::string> types = AttributeValues(opf->second, "item", "media-type");
  std::map<std::string, std::string> hrefOf;
  for (size_t i = 0; i < ids.size() && i < hrefs.size(); ++i) {
    hrefOf[ids[i]] = hrefs[i];
    if (i < types.size() && types[i] == "application/x-dtbncx+xml") spine.ncxHref = hrefs[i];
  }
  for (const std::string& idref : AttributeValues(opf->second, "itemref", "idref")) {
    // An idref with no manifest item adds an empty href, so the page keeps its place in the spine.
    spine.pages.push_back(hrefOf[idref]);
  }
  return spine;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) tokens.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence, so characters are never split.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string ch = text.substr(i, len);
    i += len;
    if (ch == " " || ch == "\n" || ch == "\t" || ch == "\r") {
      flush();
    } else if (len == 3 && c >= 0xE3) {
      // U+3000 and above in three bytes: CJK characters and punctuation.
      flush();
      // "ab", two CJK characters and "c" without blanks give four tokens, as the pending word is
      // flushed first.
      tokens.push_back(ch);
    } else {
      word += ch;
    }
  }
  flush();
  return tokens;
}

// For x y z against x z the common length is 2, giving 2 x 2 / 5 = 0.8. One empty sequence against
// a filled one gives 0.
double SequenceSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() && b.empty()) return 1.0;
  // Longest common subsequence, two rows of the table at a time.
  std::vector<int> previous(b.size() + 1, 0), current(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      current[j] =
          a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    }
    // After the swap the finished row is in previous, which is why the result is read there; the
    // old row is overwritten from left to right before its values are used.
    std::swap(previous, current);
  }
  return 2.0 * previous[b.size()] / static_cast<double>(a.size() + b.size());
}
