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

#include "core_string.h"
#include "stack.h"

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

struct XmlNode {
  XmlNode() = default;
  XmlNode(const XmlNode& other) { *this = other; }
  XmlNode& operator=(const XmlNode& other);

  // Element and end-tag node: the tag name as written. Text node: the text as
  // in the source (references undecoded; a CDATA section with its
  // "<![CDATA[" and "]]>"). Markup node: everything between '<' and '>'.
  // Attribute node: the VALUE.
  String text;
  // Attribute node: the NAME; empty for the other kinds.
  String second_text;
  // Child indexes in document order; an element's attributes come first.
  // Allocated on the first child: most nodes (texts, attributes, empty
  // elements) never get one.
  Stack<uint32_t> children{Stack<uint32_t>::DeferArray{}};
  uint32_t parent = kXmlNoNode;
  int32_t kind = kXmlDocument;
  uint8_t closed = 0;       // closed by its end tag or by "/>"
  uint8_t self_closed = 0;  // written <name .../> in the source
  uint8_t output_mark = kXmlOutputNormal;
  int32_t loop_value = -1;  // never set by this library; read by the request engine
  uint32_t start_offset = 0;
  uint32_t end_offset = 0;
  int32_t line = 0;

  // Number of children and child i (kXmlNoNode past the end).
  uint32_t ChildCount() const { return children.Count() - 1; }
  uint32_t Child(uint32_t i) const {
    return i < ChildCount() ? children.GetOrDefault(i) : kXmlNoNode;
  }
};

#endif  // COMPILER_CORE_XML_NODE_H_
