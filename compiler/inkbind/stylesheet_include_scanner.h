// StylesheetIncludeScanner: follows the xsl:include and xsl:import
// references of a stylesheet, transitively, so that an item built with it is
// rebuilt when any stylesheet it pulls in changes. XmlMake owns one for its
// whole life; each stylesheet file is parsed at most once per build.
//
// Stylesheets are numbered by their absolute path (as UTF-16 bytes) in the
// order they are first met; for each, the numbers of the stylesheets it
// names directly are kept in the order of its references. A cycle of
// includes is scanned once: a stylesheet already known is not read again.
//
// Failure: an unreadable stylesheet (missing, parse error, or outside the read
// root), an empty href or a chain of includes deeper than kMaxDepth makes
// ScanIncludes false for it and every stylesheet that includes it, and
// AddIncludeDependencies then adds nothing for them. Not thread-safe.
#ifndef COMPILER_INKBIND_STYLESHEET_INCLUDE_SCANNER_H_
#define COMPILER_INKBIND_STYLESHEET_INCLUDE_SCANNER_H_

#include <cstdint>
#include <vector>

#include "core_string.h"
#include "sorted_dictionary.h"
#include "storage.h"
#include "xml_make_plugin.h"
#include "xsl_parser.h"

class StylesheetIncludeScanner {
 public:
  // Deepest chain of includes followed: far beyond real stylesheets, and it
  // bounds the recursion a hostile package can cause.
  static constexpr int kMaxDepth = 256;

  StylesheetIncludeScanner();
  StylesheetIncludeScanner(const StylesheetIncludeScanner&) = delete;
  StylesheetIncludeScanner& operator=(const StylesheetIncludeScanner&) = delete;

  // Stylesheets outside the folder count as unreadable (empty: none do).
  void SetReadRoot(const String& folder) { readRoot_ = folder; }

  // Scans the stylesheet (an absolute path) and, recursively, everything it
  // includes or imports; true at once for a stylesheet already known.
  bool ScanIncludes(const String& path);
  // Appends the stylesheet (unless skipRoot) and every stylesheet it
  // includes, transitively, as dependency records (kind 2, file only, item
  // and instance -1): one record per reference, so a stylesheet named twice
  // gives two. Each stylesheet's own references are followed once per call,
  // which ends cycles. False when the stylesheet was not scanned, or its
  // scan failed, or a record cannot be appended.
  bool AddIncludeDependencies(const String& path, Storage<XmlMakeDependency>& list, bool skipRoot);

 private:
  // The slice of includeList_ that holds a stylesheet's direct references;
  // {-1, -1} while it is being scanned, and for good when its scan failed.
  struct IncludeRange {
    int32_t first = -1;
    int32_t end = -1;
  };

  bool Scan(const String& path, int depth);
  bool Add(uint32_t n, Storage<XmlMakeDependency>& list, bool skipRoot,
           std::vector<uint8_t>& visited, int depth);

  XslParser engine_;
  int32_t request_ = -2;
  Storage<int32_t> includeList_;  // pages of 16
  Storage<IncludeRange> ranges_;  // by stylesheet number
  SortedDictionary stylesheets_;  // absolute path as UTF-16 bytes -> number
  String readRoot_;
};

#endif  // COMPILER_INKBIND_STYLESHEET_INCLUDE_SCANNER_H_
