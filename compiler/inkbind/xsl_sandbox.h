// XslSandbox: the rules under which the item build runs the XML and XSLT
// libraries (libxml2, libxslt) over a package's stylesheets and documents.
// Packages come from anywhere (an EPUB is read like a package), so a
// stylesheet is untrusted code:
//   - nothing is ever fetched from the network, by any scheme but a local
//     file;
//   - a stylesheet can write nothing and create no folder (libxslt's security
//     preferences forbid it; only the plug-in itself writes its product);
//   - reading is allowed, and confined below a read root when the build has
//     one (an unpacked container: its work folder);
//   - one entity loader applies the same rules to everything the libraries
//     load (documents, external entities, xsl:include, xsl:import,
//     document()), and libxslt's read check applies them again;
//   - the libraries print nothing: their messages are collected here.
// Parse options leave out DTD validation and the libraries' huge-input mode,
// so entity expansion stays bounded; templates nest at most
// kMaxTemplateDepth deep.
//
// A sandbox is a scope on the calling thread: construct one around every
// call into the libraries; scopes may nest (the innermost rules). Not
// thread-safe across threads sharing one scope; each thread has its own.
#ifndef COMPILER_INKBIND_XSL_SANDBOX_H_
#define COMPILER_INKBIND_XSL_SANDBOX_H_

#include <libxml/xmlerror.h>
#include <libxslt/security.h>

#include <string>

#include "core_string.h"

// The first error a parse raised, as the libraries give it.
struct XmlLibraryError {
  int code = 0;        // the library's error number; 0: none recorded
  int line = 0;        // 1-based; 0 when unknown
  int column = 0;      // 1-based characters; 0 when unknown
  std::string file;    // the document or entity it was raised in; may be empty
  std::string reason;  // the message, without its final line break
};

class XslSandbox {
 public:
  // Deepest nesting of template calls (and their variables) a transformation
  // may reach: far beyond what a stylesheet needs, and every level costs
  // stack, so a runaway recursion ends as an error instead.
  static constexpr int kMaxTemplateDepth = 1000;
  // libxml2 and libxslt parse options for every document of the build.
  static const int kParseOptions;

  // Enters the rules for this thread; `read_root` empty: any local file may
  // be read.
  explicit XslSandbox(const String& read_root);
  ~XslSandbox();
  XslSandbox(const XslSandbox&) = delete;
  XslSandbox& operator=(const XslSandbox&) = delete;

  // The local file a URL or path names when these rules let it be read, as a
  // native path; false (with the refusal recorded) otherwise. "file:" URLs
  // are unescaped; any other scheme is the network and refused; a relative
  // path is taken from the current folder. A name that does not exist as
  // written but does once %XX escapes are decoded is read decoded, as the
  // libraries themselves would.
  bool ResolveReadable(const char* url, std::string* path);

  // The preferences every transformation context gets.
  static xsltSecurityPrefsPtr SecurityPrefs();

  // The first parse error since the scope began (or ClearErrors), or, when
  // none was raised but a read was refused, that refusal.
  const XmlLibraryError& firstError() const { return firstError_; }
  // Every message of the libraries since then, lines as they came.
  const std::string& messages() const { return messages_; }
  // A read was refused since the scope began (or ClearErrors).
  bool refused() const { return refused_; }
  // The first operation these rules refused since then (a read, a write, a
  // folder made, the network), with why and its target, as one line; empty
  // when nothing was refused. A transformation that fails after a refusal
  // fails for it, whatever the stylesheet printed before.
  const std::string& refusal() const { return refusal_; }
  void ClearErrors();
  // Records a refusal on this thread's innermost sandbox (none: nothing).
  // `operation` names what was refused ("file write"), `target` the URL.
  static void NoteRefusal(const char* operation, const char* why, const char* target);

 private:
  static void OnStructuredError(void* context, xmlErrorPtr error);
  static void OnGenericError(void* context, const char* format, ...);
  void Refuse(const char* operation, const char* url, const char* why);
  void Note(const char* operation, const char* why, const char* target);
  void Collect(const std::string& text);

  static constexpr size_t kMaxMessageBytes = 65536;

  String readRoot_;
  XmlLibraryError firstError_;
  std::string messages_;
  std::string refusal_;
  bool refused_ = false;
  XslSandbox* outer_;
  // What the libraries' error handlers were before the scope began.
  xmlStructuredErrorFunc savedStructured_;
  void* savedStructuredContext_;
  xmlGenericErrorFunc savedGeneric_;
  void* savedGenericContext_;
  xmlGenericErrorFunc savedXsltGeneric_;
  void* savedXsltGenericContext_;
};

#endif  // COMPILER_INKBIND_XSL_SANDBOX_H_
