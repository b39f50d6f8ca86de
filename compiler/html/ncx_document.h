// NcxDocument: the NCX file of a package turned into the book's table of
// contents, an index table with the empty name in the book's IndexSet. Each
// navigation point of the navMap becomes an entry with its label, level,
// parent and children and the range of book text it covers; navList
// elements and their navTargets become entries of their own, keyed after a
// '|'. Two extension elements attach named properties to an entry:
// tvx:meta (a text) and tvx:meta-img (a picture, embedded as a media
// record).
//
// The main build step calls LoadFile, ResolveTargets and WriteTocIndex in
// this order and tests the document's last error after each: only
// ResolveTargets records errors (234 a content reference that names no place
// of the book, 235 a point not inside its parent); the others answer false
// without a message. Owns its points. One thread; one build.
#ifndef COMPILER_HTML_NCX_DOCUMENT_H_
#define COMPILER_HTML_NCX_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "build_context.h"
#include "core_string.h"
#include "index_set.h"
#include "reportable.h"
#include "storage.h"
#include "xml_parser.h"

// A named property of a point: tvx:meta {name, text} or tvx:meta-img
// {name, picture path}, with the property tag its name got in the table.
struct NcxText {
  String name;
  String value;
  int32_t tag = 0;
};

struct NcxNavPoint {
  String label;  // the navLabel's text, trimmed
  int32_t level = 0;
  NcxNavPoint* parent = nullptr;
  NcxNavPoint* firstChild = nullptr;
  NcxNavPoint* lastChild = nullptr;
  uint32_t textPosition = 0;  // 0 until resolved; also "not found"
  uint32_t length = 0;        // bytes of text covered, 0 until computed
  String pointClass;          // the "class" attribute
  int32_t entryNumber = -1;   // in the table, -1 until written
  String src;                 // the content's "src", emptied once resolved
  std::vector<NcxText> metadata;
  std::vector<NcxText> imageMetadata;
};

class NcxDocument : public Reportable {
 public:
  NcxDocument() = default;
  NcxDocument(const NcxDocument&) = delete;
  NcxDocument& operator=(const NcxDocument&) = delete;

  // Reads the navMap's points and the navList targets; false for a file
  // that does not parse, has no "ncx" element, or holds a point without
  // its parts (the points read before it stay).
  bool LoadFile(const String& path);
  // Gives every point and target its text position (the first link target
  // of the context with its file and anchor; src resolved against `base`,
  // the NCX file's path), then every point its length: up to the next
  // point, in text order, of its level or above, else up to `textEnd`.
  // Errors 234 and 235 (recorded here) and false.
  bool ResolveTargets(const String& base, const BuildContext& context, uint32_t textEnd);
  // Writes the entries into the set's unnamed table: points keyed by their
  // rank in (level, position) order, targets by '|' and their rank in
  // (level, list) order; then their tags. False when anything could not be
  // written, and when there are points but no targets (after the points
  // were written).
  bool WriteTocIndex(IndexSet* set, MediaRecordResolver& resolver);

  const Storage<NcxNavPoint>& points() const { return points_; }
  const Storage<NcxNavPoint>& targets() const { return targets_; }
  // Whether the file nests elements deeper than the parser reads
  // (XmlParser::kMaxOpenElements): what lies deeper is left out, and a point
  // that loses its content makes LoadFile fail. The caller tells the user.
  bool too_deep() const { return too_deep_; }
  // How many distinct content references ResolveTargets worked out (each
  // is resolved once, however many points share it).
  uint32_t resolved_sources() const { return resolved_sources_; }

 private:
  enum Mode { kMapMode, kListMode };

  bool ReadNavPoint(XmlParser& parser, uint32_t element, Mode mode, int32_t level,
                    NcxNavPoint* parent);
  // `byTarget`: the context's link targets in target order (stable);
  // `found_at`: the places of the srcs resolved so far, by their bytes.
  bool ResolveTarget(NcxNavPoint& point, const BuildContext& context,
                     const std::vector<uint32_t>& byTarget, const String& base,
                     std::unordered_map<std::string, uint32_t>& found_at);
  // The point's pictures made absolute against `base`.
  bool ResolveImages(NcxNavPoint& point, const String& base);
  bool AddTocEntry(IndexSet& set, const String& key, int32_t tableNumber, NcxNavPoint& point);
  bool WriteEntryTags(IndexTable& table, MediaRecordResolver& resolver, NcxNavPoint& point);
  // Keys and entries for the list in the order given, then their tags.
  bool WriteList(IndexSet& set, int32_t tableNumber, MediaRecordResolver& resolver,
                 Storage<NcxNavPoint>& list, const std::vector<uint32_t>& order, const char* prefix,
                 uint32_t width);

  Storage<NcxNavPoint> points_;   // from the navMap, in document order
  Storage<NcxNavPoint> targets_;  // navList elements and their navTargets
  uint32_t resolved_sources_ = 0;
  bool too_deep_ = false;
};

#endif  // COMPILER_HTML_NCX_DOCUMENT_H_
