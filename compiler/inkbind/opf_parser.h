// OpfParser: the reader of an OPF package document. It loads the document
// that lists a book's files (manifest), their reading order (spine), the
// navigation entry points (guide) and the book's metadata, and answers the
// build's questions about them. Both layouts are read: OEB 1 (a "metadata"
// element holding "dc-metadata" and "x-metadata") and OPF 2 (elements named
// "dc:..." directly inside "metadata", which then serves as dc-metadata).
//
// Element and attribute names compare ignoring ASCII case and must match
// whole: "opf:manifest" is not the manifest. The reader never writes the
// package file; it changes the parsed tree in two ways only: documents that
// the spine forgets join it at its end (CompleteSpine), and a spine entry can
// be moved to the end (MoveSpineItemToEnd).
//
// The three virtual operations are the manifest as the build sees it; the
// package object (opf_package.h) widens them with the products of the item
// build, and every operation here goes through them.
//
// Loading reports errors 169-172 on the parser's own Reportable header (parse
// errors are the XmlParser's); queries never report and answer false, -1 or
// empty outputs. One thread; one package.
#ifndef COMPILER_INKBIND_OPF_PARSER_H_
#define COMPILER_INKBIND_OPF_PARSER_H_

#include <cstdint>

#include "core_string.h"
#include "sorted_dictionary.h"
#include "storage.h"
#include "xml_parser.h"

// The audio settings a package may state (ReadOutputOptions); the caller
// sets the defaults and only what the package states is overwritten.
struct AudioOutputSettings {
  bool oggPassThrough = true;
  int32_t maxChannels = 2;    // 1 or 2
  int32_t maxFrequency = -1;  // Hz; -1: no limit
  int32_t maxBitRate = -1;    // -1: no limit
};

struct StringPair {
  String first;
  String second;
};

// The book type code of a content-type value: -1 for an empty value, and
// for an unknown one, which also gives warning 62 on `report`.
int32_t BookTypeOfContentType(const String& value, Reportable* report);

class OpfParser : public XmlParser {
 public:
  OpfParser();
  OpfParser(const OpfParser&) = delete;
  OpfParser& operator=(const OpfParser&) = delete;

  // ---- Loading, in this order (OpfPackage::Load) ----

  // Empties the tree, the section indexes, the item table and the cursor.
  void ClearPackage();
  // Finds the section elements (the last of each name wins); always true.
  bool FindSections();
  // Appends an itemref for every manifest document that no itemref names.
  void CompleteSpine();
  // Errors 169, 170, 171 (no manifest, spine, dc-metadata) and false; else
  // the items by id (the later of two equal ids wins).
  bool BuildItemTable();
  // Error 172 with the first idref that names no item, and false.
  bool ResolveSpine();

  // ---- The manifest ----

  // The item element with that id (compared byte for byte), or -1.
  int32_t FindManifestNodeById(const String& id);
  // The item's href (URL-decoded) and media type. Unknown id: false, the
  // outputs as they were.
  virtual bool FindManifestItemById(const String& id, String& href, String& mediaType);
  // The first item whose "type" equals the value; its node, or -1.
  int32_t FindManifestItemByType(const String& type, String& mediaType, String& href);
  // Items with a non-empty media type.
  virtual int32_t CountManifestItems();
  // The index-th of them (sequential calls resume where the last stopped).
  virtual bool GetManifestItem(int32_t index, String& id, String& href, String& mediaType);

  // ---- Spine and guide ----

  int32_t CountSpineItems();
  // The itemref at or after *position (other children skipped); *position
  // moves past it. False at the end, or when the item is unknown (the id and
  // linear outputs are filled all the same). id and linear may be null.
  bool NextSpineItem(uint32_t* position, String& href, String& mediaType, String* id,
                     String* linear);
  bool MoveSpineItemToEnd(const String& id);
  // The file of the item the spine's "toc" attribute names.
  bool GetTocHref(String& href);
  int32_t CountGuideReferences();
  // Each output empty when its attribute is absent; href URL-decoded.
  bool GetGuideReference(int32_t index, String& title, String& href, String& type, String& onclick);

  // ---- Metadata ----

  // "dc:..." names among dc-metadata's children, others among
  // x-metadata's. The index-th element of the name (counting only those
  // whose attribute, unescaped, equals attributeValue when attributeName is
  // given): its inner text, unescaped and trimmed; empty when it has none.
  bool GetMetadataText(const String& name, String& text, int32_t index,
                       const String* attributeName = nullptr,
                       const String& attributeValue = String());
  // The index-th element of the name that carries the attribute: its value,
  // unescaped.
  bool GetMetadataAttribute(const String& name, const String& attributeName, String& value,
                            int32_t index);
  // The content of the first "meta" child of metadata with that name.
  bool GetMetaContent(const String& name, String& content);
  // Reads the options that are asked for (null: not read).
  void ReadOutputOptions(bool* keepDynamicFolders, bool* aspAsBinary, int32_t* contentType,
                         AudioOutputSettings* audio);
  // 1252 or 65001: the x-metadata output element's encoding; 1252 by
  // default and for anything else.
  int32_t GetOutputEncoding();

  // ---- Collections (through the virtual manifest) ----

  // Items whose media type is neither text/ nor application/: their hrefs,
  // absolute (UTF-16), and media types. `paths` is emptied first.
  void CollectMediaFiles(Storage<String>& paths, Storage<String>& mediaTypes);
  // Items of media type text/asp, absolute; `paths` is emptied first.
  void CollectAspPages(Storage<String>& paths);
  // The spine's audio items: {href, title or the file's base name}. True
  // when the list is not empty afterwards.
  bool CollectAudioItems(Storage<StringPair>& pairs);

  // The element sections; 0 when absent (node 0 is the document node).
  uint32_t manifestNode = 0;
  uint32_t spineNode = 0;
  uint32_t metadataNode = 0;
  uint32_t dcMetadataNode = 0;
  uint32_t xMetadataNode = 0;
  uint32_t guideNode = 0;
  // The package document's path; relative references resolve against it.
  String packagePath;
  int32_t documentCodePage = -1;

  // The href made absolute against the package document (UTF-16); an empty
  // href stays empty.
  String AbsolutePath(const String& href) const;

 protected:
  // The direct child elements of `parent` named `name`, in order.
  void ChildElements(uint32_t parent, const char16_t* name, Stack<uint32_t>& out);
  // The attribute's value, URL-decoded.
  bool GetDecodedAttribute(uint32_t node, const char16_t* name, String& out);

 private:
  // The section whose direct children a metadata name is looked for among.
  uint32_t MetadataSection(const String& name) const;
  // The index-th element of the name among its section's children, counting
  // only those that carry attributeName (when given) with a value equal to
  // attributeValue (when given); 0 when there is none.
  uint32_t NthMetadataElement(const String& name, int32_t index, const String* attributeName,
                              const String* attributeValue);
  void AppendAbsolute(const String& href, Storage<String>& paths);
  void ResetCursor();

  SortedValueDictionary itemTable_;  // UTF-16 id bytes -> item node
  int32_t cursorIndex_ = -1;
  uint32_t cursorPosition_ = 0;
  uint32_t cursorNode_ = 0;
};

#endif  // COMPILER_INKBIND_OPF_PARSER_H_
