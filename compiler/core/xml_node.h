// XmlNode: one node of an XmlParser tree (xml_parser.h).
//
// Nodes live in the parser's paged node store and refer to each other by
// index (uint32_t, kXmlNoNode = none), never by pointer, so a tree can be
// copied between parsers and indexes survive growth of the store. A node owns
// its two texts and its child list; copying a node copies both texts and the
// child list (the indexes, not the children).
#ifndef COMPILER_CORE_XML_NODE_H_
#define COMPILER_CORE_XML_NODE_H_

#include <cstdint>
#include <memory>

#include "core_string.h"

constexpr uint32_t kXmlNoNode = 0xFFFFFFFFu;

// Node kinds. ORDER XML NODE KIND: the serializer and the request engine
// switch on these numbers.
enum XmlNodeKind : int32_t {
  kXmlText = 0,
  kXmlAttribute = 1,
  kXmlMarkup = 2,  // comment, declaration or processing instruction
  kXmlElement = 3,
  kXmlEndTag = 4,  // a stray end tag kept by chunked parsing
  kXmlDocument = 5,
  kXmlDeleted = 6,
  kXmlAnyKind = 7,  // in walker and query requests only
};

// Output marks read by the serializer under its option bits.
enum XmlOutputMark : uint8_t {
  kXmlOutputNormal = 0,
  kXmlOutputSkipTags = 1,
  kXmlOutputSkipAll = 2,
};

// The child indexes of one node, in order. Two are held in place: in a
// table of contents or a page most elements have one or two children (a
// label and its text, a link and its attribute), and most nodes none, so
// only the few nodes with more children allocate an array. Copies are
// explicit (CopyFrom); the list is not thread-safe.
class XmlChildList {
 public:
  XmlChildList() = default;
  XmlChildList(const XmlChildList&) = delete;
  XmlChildList& operator=(const XmlChildList&) = delete;
  ~XmlChildList() { Clear(); }

  uint32_t Count() const { return count_; }
  // Child i; kXmlNoNode past the end.
  uint32_t At(uint32_t i) const { return i < count_ ? Items()[i] : kXmlNoNode; }
  // Slots of the allocated array; 0 while the children are held in place.
  uint32_t Capacity() const { return capacity_; }
  // Inserts the child at position i (the end when i is past it). False,
  // and nothing changed, when the array cannot grow.
  bool InsertAt(uint32_t i, uint32_t child);
  bool Append(uint32_t child) { return InsertAt(count_, child); }
  // Removes child i (nothing when i is past the end).
  void RemoveAt(uint32_t i);
  // Empties the list and frees its array.
  void Clear();
  // Makes this list a copy of the other. False, and nothing changed, when
  // the array cannot be allocated.
  bool CopyFrom(const XmlChildList& other);

 private:
  static constexpr uint32_t kInPlace = 2;
  const uint32_t* Items() const { return capacity_ != 0 ? heap_ : in_place_; }
  uint32_t* Items() { return capacity_ != 0 ? heap_ : in_place_; }

  union {
    uint32_t in_place_[kInPlace] = {0, 0};  // while capacity_ is 0
    uint32_t* heap_;                        // capacity_ slots
  };
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// A node's record. Its size is what a large document costs (a table of
// contents of 100,000 entries makes 600,000 nodes): the attribute name,
// which only attribute nodes have, is therefore held apart, and the child
// list keeps its first two children in place.
struct XmlNode {
  XmlNode() = default;
  XmlNode(const XmlNode& other) { *this = other; }
  XmlNode& operator=(const XmlNode& other);

  // Attribute node: the NAME; an empty String for the other kinds.
  const String& second_text() const { return second_text_ ? *second_text_ : EmptyText(); }
  // The name for writing, made on first use. When it cannot be allocated
  // (error 14 on the result), a spare String outside the node that the next
  // such failure reuses.
  String& mutable_second_text();
  // Moves the name in; false (nothing changed) when it cannot be allocated.
  bool SetSecondText(String&& name);

  // Element and end-tag node: the tag name as written. Text node: the text as
  // in the source (references undecoded; a CDATA section with its
  // "<![CDATA[" and "]]>"). Markup node: everything between '<' and '>'.
  // Attribute node: the VALUE.
  String text;
  // Child indexes in document order; an element's attributes come first.
  XmlChildList children;
  uint32_t parent = kXmlNoNode;
  int32_t kind = kXmlDocument;
  uint8_t closed = 0;       // closed by its end tag or by "/>"
  uint8_t self_closed = 0;  // written <name .../> in the source
  uint8_t output_mark = kXmlOutputNormal;
  int32_t loop_value = -1;  // never set by this library; read by the request engine
  uint32_t start_offset = 0;
  uint32_t end_offset = 0;
  int32_t line = 0;

  // Makes the node as a new one, releasing its texts and child array.
  // Cheaper than assigning a new node, which copies one: chunked parsing
  // empties a node or two after every item of a page.
  void Renew();

  // Number of children and child i (kXmlNoNode past the end).
  uint32_t ChildCount() const { return children.Count(); }
  uint32_t Child(uint32_t i) const { return children.At(i); }

 private:
  static const String& EmptyText();
  std::unique_ptr<String> second_text_;  // null until an attribute name is set
};

#endif  // COMPILER_CORE_XML_NODE_H_
