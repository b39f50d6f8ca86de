#include "xsl_sandbox.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "native_path.h"
#include "xml_make_text.h"

namespace {

thread_local XslSandbox* t_current = nullptr;

// External entities are substituted (a document means what its entities
// say), CDATA sections become text (as stylesheets expect), the network is
// off even for the libraries' own loaders. No DTD validation, no huge mode.
constexpr int kOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOCDATA;

// "scheme:" at the start of a URL: a letter, then letters, digits, '+', '-'
// or '.', then ':'.
bool HasScheme(const std::string& url, std::string* scheme) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return false;
  }
  scheme->clear();
  for (size_t i = 0; i < colon; ++i) scheme->push_back(static_cast<char>(FoldAscii(url[i])));
  return true;
}

bool Exists(const std::string& native) {
  struct stat info;
  return stat(native.c_str(), &info) == 0;
}

// The UTF-8 name made absolute and normalised, as a String and natively.
bool AbsoluteName(const std::string& name, String* path, std::string* native) {
  *path = String(name.data(), static_cast<uint32_t>(name.size()), kCodePageUtf8);
  return MakeFullPath(path) && NativePathFromString(*path, native);
}

// Everything the libraries load passes here: the rules of the innermost
// sandbox, or, outside any, every local file and no network.
xmlParserInputPtr LoadEntity(const char* url, const char* id, xmlParserCtxtPtr context) {
  (void)id;
  if (url == nullptr) return nullptr;
  std::string native;
  if (t_current != nullptr) {
    if (!t_current->ResolveReadable(url, &native)) return nullptr;
  } else {
    XslSandbox rules{String()};
    if (!rules.ResolveReadable(url, &native)) return nullptr;
  }
  return xmlNewInputFromFile(context, native.c_str());
}

// The operations no stylesheet may do; each refusal says which it was.
struct Forbidden {
  const char* operation;
  const char* why;
};
constexpr Forbidden kFileWrite{"file write", "a stylesheet writes no file"};
constexpr Forbidden kFolder{"folder creation", "a stylesheet creates no folder"};
constexpr Forbidden kNetworkRead{"network read", "network access is not allowed"};
constexpr Forbidden kNetworkWrite{"network write", "network access is not allowed"};

template <const Forbidden& kWhat>
int Forbid(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* url) {
  XslSandbox::NoteRefusal(kWhat.operation, kWhat.why, url);
  return 0;
}

int CheckRead(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* url) {
  std::string native;
  if (t_current != nullptr) return t_current->ResolveReadable(url, &native) ? 1 : 0;
  XslSandbox rules{String()};
  return rules.ResolveReadable(url, &native) ? 1 : 0;
}

xsltSecurityPrefsPtr g_prefs = nullptr;

void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(LoadEntity);
    g_prefs = xsltNewSecurityPrefs();
    if (g_prefs != nullptr) {
      xsltSetSecurityPrefs(g_prefs, XSLT_SECPREF_READ_FILE, CheckRead);
      xsltSetSecurityPrefs(g_prefs, XSLT_SECPREF_WRITE_FILE, Forbid<kFileWrite>);
      xsltSetSecurityPrefs(g_prefs, XSLT_SECPREF_CREATE_DIRECTORY, Forbid<kFolder>);
      xsltSetSecurityPrefs(g_prefs, XSLT_SECPREF_READ_NETWORK, Forbid<kNetworkRead>);
      xsltSetSecurityPrefs(g_prefs, XSLT_SECPREF_WRITE_NETWORK, Forbid<kNetworkWrite>);
      // Includes and imports are checked while a stylesheet compiles, before
      // any transformation context exists: they go by the default.
      xsltSetDefaultSecurityPrefs(g_prefs);
    }
  });
}

}  // namespace

const int XslSandbox::kParseOptions = kOptions;

XslSandbox::XslSandbox(const String& read_root) : readRoot_(read_root), outer_(t_current) {
  InitLibraries();
  savedStructured_ = xmlStructuredError;
  savedStructuredContext_ = xmlStructuredErrorContext;
  savedGeneric_ = xmlGenericError;
  savedGenericContext_ = xmlGenericErrorContext;
  savedXsltGeneric_ = xsltGenericError;
  savedXsltGenericContext_ = xsltGenericErrorContext;
  xmlSetStructuredErrorFunc(this, OnStructuredError);
  xmlSetGenericErrorFunc(this, OnGenericError);
  xsltSetGenericErrorFunc(this, OnGenericError);
  t_current = this;
}

XslSandbox::~XslSandbox() {
  t_current = outer_;
  xmlSetStructuredErrorFunc(savedStructuredContext_, savedStructured_);
  xmlSetGenericErrorFunc(savedGenericContext_, savedGeneric_);
  xsltSetGenericErrorFunc(savedXsltGenericContext_, savedXsltGeneric_);
}

xsltSecurityPrefsPtr XslSandbox::SecurityPrefs() {
  InitLibraries();
  return g_prefs;
}

void XslSandbox::ClearErrors() {
  firstError_ = XmlLibraryError();
  messages_.clear();
  refusal_.clear();
  refused_ = false;
}

void XslSandbox::NoteRefusal(const char* operation, const char* why, const char* target) {
  if (t_current != nullptr) t_current->Note(operation, why, target);
}

void XslSandbox::Note(const char* operation, const char* why, const char* target) {
  if (refusal_.empty())
    refusal_ =
        std::string(operation) + " refused (" + why + "): " + (target != nullptr ? target : "");
}

bool XslSandbox::ResolveReadable(const char* url, std::string* native) {
  const std::string text(url != nullptr ? url : "");
  if (text.empty()) {
    Refuse("file read", url, "no file named");
    return false;
  }
  std::string scheme;
  String path;
  if (HasScheme(text, &scheme)) {
    xmlURIPtr uri = scheme == "file" ? xmlParseURI(text.c_str()) : nullptr;
    const bool local = uri != nullptr && uri->path != nullptr &&
                       (uri->server == nullptr || *uri->server == 0 ||
                        xmlStrcasecmp(reinterpret_cast<const xmlChar*>(uri->server),
                                      reinterpret_cast<const xmlChar*>("localhost")) == 0);
    const bool named = local && AbsoluteName(uri->path, &path, native);
    xmlFreeURI(uri);
    if (!local) {
      Refuse("network read", url, "network access is not allowed");
      return false;
    }
    if (!named) {
      Refuse("file read", url, "not a file name");
      return false;
    }
  } else {
    if (!AbsoluteName(text, &path, native)) {
      Refuse("file read", url, "not a file name");
      return false;
    }
    if (!Exists(*native)) {
      char* unescaped = xmlURIUnescapeString(text.c_str(), 0, nullptr);
      String decoded;
      std::string decoded_native;
      if (unescaped != nullptr && text != unescaped &&
          AbsoluteName(unescaped, &decoded, &decoded_native) && Exists(decoded_native)) {
        path = decoded;
        *native = decoded_native;
      }
      xmlFree(unescaped);
    }
  }
  if (!MayReadBelow(readRoot_, path)) {
    Refuse("file read", url, "the file lies outside the book's folder");
    return false;
  }
  return true;
}

void XslSandbox::Refuse(const char* operation, const char* url, const char* why) {
  // Not among the messages: libxslt reports its refused reads itself, and a
  // load reports firstError.
  refused_ = true;
  Note(operation, why, url);
  if (firstError_.code == 0) {
    firstError_.code = XML_IO_LOAD_ERROR;
    firstError_.reason =
        std::string("access to \"") + (url != nullptr ? url : "") + "\" refused: " + why;
  }
}

void XslSandbox::OnStructuredError(void* context, xmlErrorPtr error) {
  XslSandbox* self = static_cast<XslSandbox*>(context);
  if (self == nullptr || error == nullptr) return;
  std::string reason = error->message != nullptr ? error->message : "";
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  self->Collect(reason + "\n");
  // Warnings do not make a parse fail. A refusal recorded by the loader
  // stays first: the library's "failed to load" after it says less.
  if (error->level < XML_ERR_ERROR || self->firstError_.code != 0) return;
  self->firstError_.code = error->code;
  self->firstError_.line = error->line;
  self->firstError_.column = error->int2;
  self->firstError_.file = error->file != nullptr ? error->file : "";
  self->firstError_.reason = reason;
}

void XslSandbox::OnGenericError(void* context, const char* format, ...) {
  XslSandbox* self = static_cast<XslSandbox*>(context);
  if (self == nullptr || format == nullptr) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  self->Collect(buffer);
}

void XslSandbox::Collect(const std::string& text) {
  // A stylesheet can emit messages without end (xsl:message in a loop).
  if (messages_.size() < kMaxMessageBytes) messages_ += text;
}
