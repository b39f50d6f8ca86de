// XmlWriteContext: one serialisation of an XmlParser tree (or of anything a
// hook writes while the tree is written).
//
// The output goes to a File when there is one, else it is appended to an
// output String, else only its size is counted (byte_count). Neither the File
// nor the String is owned. Write failures are reported on the owner (may be
// null): error 23 for a file that cannot be opened or a short write, error 24
// when the collapse buffer cannot be had; the serialisation goes on. Not
// thread-safe.
#ifndef COMPILER_CORE_XML_WRITE_CONTEXT_H_
#define COMPILER_CORE_XML_WRITE_CONTEXT_H_

#include <cstdint>

#include "core_string.h"
#include "reportable.h"

class File;

// Option bits of a write context. ORDER XML WRITE OPTIONS: the flags below.
enum XmlWriteOption : uint8_t {
  kXmlWriteSlashUnclosed = 0x01,   // <br/> for elements without their closed flag
  kXmlWriteSkipMarked = 0x02,      // leave out output mark 2 with its subtree
  kXmlWriteSkipMarkedTags = 0x04,  // leave out the tags of output mark 1
  kXmlWriteLowerNames = 0x08,      // lower-case names in the tree first
  kXmlWriteCollapse = 0x10,        // collapse white space (not in attribute values)
  kXmlWriteNoSlashEmpty = 0x20,    // <br> for self-closed elements with attributes only
};

class XmlWriteContext {
 public:
  // code_page -1 takes the code page of the first String written. The file
  // name is copied (as UTF-16) for OpenFile.
  XmlWriteContext(Reportable* owner, File* output, const String& file_name, String* output_text,
                  int32_t code_page, uint8_t options);
  XmlWriteContext(const XmlWriteContext&) = delete;
  XmlWriteContext& operator=(const XmlWriteContext&) = delete;

  // Without an output file: true. Otherwise (re)opens the file under the file
  // name, created anew; false and error 23 on failure.
  bool OpenFile();
  // The whole text of the String in the context's code page (converted on a
  // copy when it differs), white space collapsed when asked.
  void WriteString(const String& text, bool collapse);
  // One character: two bytes little-endian for 65002, else its low byte.
  void WriteChar(uint32_t c, int32_t code_page);

  Reportable* owner;
  File* output;
  String file_name;
  String* output_text;
  int32_t code_page;
  // The last character written, for collapsing: 'A' = no white space before,
  // ' ' = white space before (the next text's leading blanks are dropped).
  uint16_t last_char = 0;
  uint32_t byte_count = 0;
  // Bits 0-5 of the option byte.
  uint8_t option[6];

 private:
  void Emit(const void* data, uint32_t n, int32_t code_page);
};

#endif  // COMPILER_CORE_XML_WRITE_CONTEXT_H_
