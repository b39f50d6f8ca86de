// DomDocument: the XML document object the apply-xsl plug-in drives, on
// libxml2 and libxslt. It offers the members the plug-in calls and nothing
// more: load a file, load text, transform with a stylesheet document, save,
// the parse error of the last load, and the move of a fragment's top-level
// nodes into the document element.
//
// Every call runs inside an XslSandbox (xsl_sandbox.h) whose reads are
// confined below the document's read root: documents come from packages
// and are untrusted. Loading never validates against a DTD; a document that
// is not namespace-well-formed (an undeclared prefix) does not load.
//
// Ownership: the document owns its libxml2 tree; copies are not allowed.
// Not thread-safe.
#ifndef COMPILER_INKBIND_DOM_DOCUMENT_H_
#define COMPILER_INKBIND_DOM_DOCUMENT_H_

#include <cstdint>
#include <string>

#include "com/hresult.h"
#include "core_string.h"

struct _xmlDoc;

// The parse error of the last load, with the fields of a DOM parse-error
// object.
struct DomParseError {
  int32_t errorCode = 0;  // libxml2's error number
  int32_t line = 0;       // 1-based; 0 when unknown
  int32_t linepos = 0;    // 1-based column in characters; 0 when unknown
  // The byte offset of the line in the text (as UTF-8) plus the column; 0
  // when the line is unknown.
  int32_t filepos = 0;
  std::u16string reason;
  std::u16string srcText;  // the line the error is on, without its line break
};

class DomDocument {
 public:
  DomDocument() = default;
  ~DomDocument();
  DomDocument(const DomDocument&) = delete;
  DomDocument& operator=(const DomDocument&) = delete;

  // Reads are confined below the folder from now on (empty: any local file).
  void SetReadRoot(const String& folder) { readRoot_ = folder; }

  // "load": replaces the document by the file's (the path may also be a
  // "file:" URL or %XX-escaped); false, with parseError set and the document
  // emptied, when it cannot be read or parsed.
  bool Load(const String& path);
  // "loadXML": the same from text (converted to UTF-16 first: an encoding
  // its declaration names is ignored). Relative references in it resolve
  // against the current folder.
  bool LoadXml(const String& text);
  const DomParseError& parseError() const { return parseError_; }

  // "transformNode": applies the stylesheet document (compiled from a copy,
  // so the stylesheet stays as loaded) to this document. The result is the
  // serialised output as UTF-16 text, whatever encoding the stylesheet's
  // output names (a declaration or meta element written says UTF-16). E_FAIL
  // when the stylesheet does not compile or the transformation fails, every
  // refused read or write included; the thread's error information
  // (com/error_info.h) then holds the libraries' first message.
  HRESULT TransformNode(DomDocument& stylesheet, std::u16string* result);

  // "save": the document serialised in its own encoding, written over the
  // file by the compiler's own file layer (never the library's output).
  // False when there is no document or the file cannot be written.
  bool Save(const String& path);

  // "documentElement" can be read.
  bool HasDocumentElement() const;
  // The top-level nodes of the fragment's document element, in order, moved
  // to the end of this document's element (the fragment loses them). False
  // when either has no document element or a node cannot be moved.
  bool AppendChildrenOfRoot(DomDocument& fragment);

 private:
  bool Parse(const std::string& bytes, const char* url, bool utf8);
  void FillParseError(const struct XmlLibraryError& error, const std::string& text);
  void Free();

  _xmlDoc* doc_ = nullptr;
  String readRoot_;
  DomParseError parseError_;
};

#endif  // COMPILER_INKBIND_DOM_DOCUMENT_H_
