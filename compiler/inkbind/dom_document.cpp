#include "dom_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "com/error_info.h"
#include "file.h"
#include "native_path.h"
#include "xml_make_text.h"
#include "xsl_sandbox.h"

namespace {

// Enough of a file to show the line of an error; a longer document is
// shown from its first part only.
constexpr int64_t kMaxErrorSourceBytes = 64 << 20;
// What the error information of a failed transformation names as its source.
constexpr char16_t kTransformationSource[] = u"XSL transformation";
// Longest description of a failed transformation, in characters: the
// message that carries it must keep room for its source.
constexpr size_t kMaxDescription = 200;

std::string Utf8Of(const String& text) {
  String copy(text);
  if (copy.empty() || !copy.ConvertToCodePage(kCodePageUtf8)) return std::string();
  return std::string(reinterpret_cast<const char*>(copy.data()), copy.length());
}

std::u16string UnitsOfUtf8(const std::string& bytes) {
  if (bytes.empty()) return std::u16string();
  return Utf16Units(String(bytes.data(), static_cast<uint32_t>(bytes.size()), kCodePageUtf8));
}

// A document's bytes as text: by its byte-order mark, else as UTF-8 (what
// the parser assumes without a declaration; a declared single-byte text
// shows its ASCII right, which is all an error line needs).
std::u16string DecodeDocument(const std::string& bytes) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little = byte(0) == 0xFF;
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(little ? byte(i) | (byte(i + 1) << 8)
                                                   : (byte(i) << 8) | byte(i + 1)));
    return units;
  }
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
    return UnitsOfUtf8(bytes.substr(3));
  return UnitsOfUtf8(bytes);
}

// Up to kMaxErrorSourceBytes of a file the sandbox lets us read.
std::string ReadForError(XslSandbox& sandbox, const std::string& name) {
  std::string native;
  if (name.empty() || !sandbox.ResolveReadable(name.c_str(), &native)) return std::string();
  File file;
  if (!file.OpenNative(native, kFileAccessRead | kFileOpenExisting | kFileShareRead)) return "";
  int64_t size = file.GetSize();
  if (size <= 0) return std::string();
  if (size > kMaxErrorSourceBytes) size = kMaxErrorSourceBytes;
  std::string bytes(static_cast<size_t>(size), '\0');
  bytes.resize(file.Read(static_cast<uint32_t>(size), bytes.data()));
  return bytes;
}

// The UTF-8 length of units, as the offset of a line is counted.
int32_t Utf8Length(const std::u16string& units, size_t from, size_t to) {
  int32_t length = 0;
  for (size_t i = from; i < to; ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      length += 1;
    } else if (u < 0x800) {
      length += 2;
    } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < to) {
      length += 4;
      ++i;
    } else {
      length += 3;
    }
  }
  return length;
}

xmlNodePtr RootOf(xmlDocPtr doc) { return doc != nullptr ? xmlDocGetRootElement(doc) : nullptr; }

// The first message of the libraries as one line: libxslt writes the place
// ("runtime error: file ... line 4 element x") on one line and the reason on
// the next; what follows (template stacks, further errors) is left out.
std::u16string Describe(const std::string& messages) {
  std::string line;
  int lines = 0;
  for (char c : messages) {
    if (c == '\n' && ++lines == 2) break;
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line.push_back(c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.empty()) line = "the transformation failed";
  std::u16string units = UnitsOfUtf8(line);
  if (units.size() > kMaxDescription)
    units.replace(kMaxDescription - 3, std::u16string::npos, u"...");
  return units;
}

}  // namespace

DomDocument::~DomDocument() { Free(); }

void DomDocument::Free() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
  doc_ = nullptr;
}

bool DomDocument::Load(const String& path) {
  XslSandbox sandbox(readRoot_);
  Free();
  parseError_ = DomParseError();
  const std::string url = Utf8Of(path);
  xmlParserCtxtPtr context = url.empty() ? nullptr : xmlNewParserCtxt();
  if (context != nullptr) {
    doc_ = xmlCtxtReadFile(context, url.c_str(), nullptr, XslSandbox::kParseOptions);
    // Well-formed but with an undeclared prefix: as broken as any other
    // error for a stylesheet, whose instructions are found by namespace. An
    // entity the rules refused would leave a hole the author did not mean.
    if (doc_ != nullptr && (!context->nsWellFormed || sandbox.refused())) Free();
    xmlFreeParserCtxt(context);
  }
  if (doc_ != nullptr) return true;
  const XmlLibraryError& error = sandbox.firstError();
  FillParseError(error, ReadForError(sandbox, error.file.empty() ? url : error.file));
  return false;
}

bool DomDocument::LoadXml(const String& text) {
  XslSandbox sandbox(readRoot_);
  Free();
  parseError_ = DomParseError();
  String wide(text);
  wide.ConvertToUtf16();
  const std::string bytes = Utf8Of(wide);
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context != nullptr) {
    doc_ = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                             "UTF-8", XslSandbox::kParseOptions | XML_PARSE_IGNORE_ENC);
    if (doc_ != nullptr && (!context->nsWellFormed || sandbox.refused())) Free();
    xmlFreeParserCtxt(context);
  }
  if (doc_ != nullptr) return true;
  const XmlLibraryError& error = sandbox.firstError();
  // An error inside an external entity is on a line of that file.
  FillParseError(error, error.file.empty() ? bytes : ReadForError(sandbox, error.file));
  return false;
}

void DomDocument::FillParseError(const XmlLibraryError& error, const std::string& text) {
  parseError_.errorCode = error.code != 0 ? error.code : XML_ERR_DOCUMENT_EMPTY;
  parseError_.line = error.line;
  parseError_.linepos = error.column;
  parseError_.reason = UnitsOfUtf8(
      error.reason.empty() ? std::string("the document could not be loaded") : error.reason);
  if (error.line <= 0) return;
  const std::u16string units = DecodeDocument(text);
  size_t start = 0;
  for (int32_t line = 1; line < error.line && start <= units.size(); ++line) {
    const size_t end = units.find(u'\n', start);
    if (end == std::u16string::npos) {
      start = units.size() + 1;
      break;
    }
    start = end + 1;
  }
  if (start > units.size()) return;
  size_t end = units.find(u'\n', start);
  if (end == std::u16string::npos) end = units.size();
  if (end > start && units[end - 1] == u'\r') --end;
  parseError_.srcText = units.substr(start, end - start);
  parseError_.filepos = Utf8Length(units, 0, start) + error.column;
}

HRESULT DomDocument::TransformNode(DomDocument& stylesheet, std::u16string* result) {
  XslSandbox sandbox(readRoot_);
  result->clear();
  const auto fail = [&](const char* why) {
    // What the rules refused is why it failed; the stylesheet's own
    // xsl:message lines may come first among the messages and say nothing
    // of it.
    const std::u16string description = Describe(!sandbox.refusal().empty()   ? sandbox.refusal()
                                                : sandbox.messages().empty() ? why
                                                                             : sandbox.messages());
    SetErrorInfo(kTransformationSource, description.c_str());
    return E_FAIL;
  };
  if (doc_ == nullptr || stylesheet.doc_ == nullptr) return fail("no document is loaded");

  // Compiling takes the tree over and changes it: the loaded stylesheet must
  // stay as it is for "save".
  xmlDocPtr copy = xmlCopyDoc(stylesheet.doc_, 1);
  if (copy == nullptr) return fail("out of memory");
  xsltStylesheetPtr style = xsltParseStylesheetDoc(copy);
  if (style == nullptr) {
    xmlFreeDoc(copy);
    return fail("the stylesheet does not compile");
  }
  if (style->errors != 0) {
    xsltFreeStylesheet(style);
    return fail("the stylesheet does not compile");
  }
  // The text comes back as UTF-16, so that is the encoding a declaration or
  // a meta element of the output names; the serialiser then writes UTF-8,
  // which is converted below.
  if (style->encoding != nullptr) xmlFree(style->encoding);
  style->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-16"));

  bool ok = false;
  xsltTransformContextPtr context = xsltNewTransformContext(style, doc_);
  if (context != nullptr) {
    xsltSetCtxtSecurityPrefs(XslSandbox::SecurityPrefs(), context);
    context->maxTemplateDepth = XslSandbox::kMaxTemplateDepth;
    xmlDocPtr output = xsltApplyStylesheetUser(style, doc_, nullptr, nullptr, nullptr, context);
    // A refused read or write, xsl:message with terminate and runaway
    // recursion all leave the context in an error state.
    if (output != nullptr && context->state == XSLT_STATE_OK) {
      xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
      if (buffer != nullptr) {
        if (xsltSaveResultTo(buffer, output, style) >= 0) {
          const char* bytes = reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer));
          *result = UnitsOfUtf8(std::string(bytes, xmlOutputBufferGetSize(buffer)));
          ok = true;
        }
        xmlOutputBufferClose(buffer);
      }
    }
    if (output != nullptr) xmlFreeDoc(output);
    xsltFreeTransformContext(context);
  }
  xsltFreeStylesheet(style);
  return ok ? S_OK : fail("the transformation failed");
}

bool DomDocument::Save(const String& path) {
  if (doc_ == nullptr) return false;
  XslSandbox sandbox(readRoot_);
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc_, &bytes, &size);
  if (bytes == nullptr) return false;
  String name(path);
  name.ConvertToUtf16();
  File file;
  bool ok = file.Open(name.AsWideCStringOrEmpty(), kFileAccessWrite | kFileCreateAlways) &&
            file.Write(static_cast<uint32_t>(size), bytes) == static_cast<uint32_t>(size);
  file.Close();
  xmlFree(bytes);
  return ok;
}

bool DomDocument::HasDocumentElement() const { return RootOf(doc_) != nullptr; }

bool DomDocument::AppendChildrenOfRoot(DomDocument& fragment) {
  xmlNodePtr target = RootOf(doc_);
  xmlNodePtr source = RootOf(fragment.doc_);
  if (target == nullptr || source == nullptr) return false;
  XslSandbox sandbox(readRoot_);
  for (xmlNodePtr child = source->children, next; child != nullptr; child = next) {
    next = child->next;
    // Nodes carry their own document's name dictionary: a copy made for this
    // document replaces the original. A namespace declared outside the copy
    // is declared again on it.
    xmlNodePtr copy = xmlDocCopyNode(child, doc_, 1);
    if (copy == nullptr) return false;
    xmlUnlinkNode(child);
    xmlFreeNode(child);
    if (xmlAddChild(target, copy) == nullptr) {
      xmlFreeNode(copy);
      return false;
    }
  }
  return true;
}
