// The records a build context keeps about the book being compiled: image
// references handed in by the converter, embedded media files, the fix-ups
// that patch their record numbers into the text, and the documents.
#ifndef COMPILER_HTML_BUILD_RECORDS_H_
#define COMPILER_HTML_BUILD_RECORDS_H_

#include <cstdint>

#include "core_string.h"
#include "filepos_ref.h"
#include "layout_node.h"
#include "reportable.h"
#include "storage.h"

// Media kinds of embedded files. ORDER MEDIA KINDS: the kinds the book's
// media records and the embedding index carry.
enum MediaKind : uint32_t {
  kMediaOther = 33,
  kMediaImage = 34,
  kMediaWma = 40,
  kMediaMpeg = 41,
  kMediaMidi = 42,
  kMediaOgg = 43,
};

// A reference from the book text to an image: position is the offset of the
// first of the five placeholder digits, targetFile the image's path. Made by
// the image and link handlers and handed to BuildContext::AddLinkFixup; not
// kept.
struct ImageRef : FileposRef {
  int32_t spare = -1;
  uint32_t thumbnailWidth = 0;  // both 0 unless a thumbnail is asked for
  uint32_t thumbnailHeight = 0;
  uint8_t thumbnail = 0;  // 1: embed a thumbnail of the given size
};

// One distinct media file of the book (the embedding table). A file that
// could not be read keeps firstRecord -1 and endRecord 0.
struct EmbeddedFileEntry {
  String fileName;
  uint32_t spare = 0;
  uint8_t jpegAllowed = 1;
  uint32_t thumbnailWidth = 0;
  uint32_t thumbnailHeight = 0;
  uint32_t kind = kMediaOther;
  uint32_t spare2 = 0;
  int32_t firstRecord = -1;  // media record numbers, counted from the first media record
  uint32_t endRecord = 0;    // one past the last
  // Set by the main build step for Ogg audio; tag 326 of the embedding index.
  uint32_t extra = 0;
};

// A place in the text where "XXXXX" stands for a media record number + 1.
struct MediaFixup {
  int32_t recordNumber = -1;  // relative to the first media record
  uint32_t textOffset = 0;    // of the first placeholder digit, in its own text
  uint8_t mainFlow = 1;       // 0: the offset is into the slave-frame text
};

// What the embedding index records of an embedded file or a document
// (BuildContext::RegisterDocumentInIndex): its kind (documents 0-3: markup,
// text, ASP page, compiled ASP page; media the MediaKind values), its text
// position, its range (media: first and one past the last record;
// documents: start and end in their text, 0 and -1 for none) and the extra
// word of the embedding table.
struct EmbeddingRecord {
  uint32_t kind = 0;
  uint32_t position = 0;
  int32_t start = 0;
  int32_t end = -1;
  uint32_t extra = 0;
};

// A document of the book. Record 0 stands for the main text (its end is the
// main text's length once the conversion is over); the others are documents
// whose text went to the slave-frame file, between start and end.
struct DocumentRecord : Reportable {
  int32_t index = 0;
  String name;
  uint32_t start = 0;
  uint32_t end = 0;
};

// Control kinds of a form control (FormControlRef::kind).
enum FormControlKind : uint32_t {
  kControlText = 2,  // input of type text, of an unknown type, or without type
  kControlCheckbox = 4,
  kControlFile = 5,
  kControlButtonInput = 6,
  kControlHidden = 7,
  kControlReset = 8,
  kControlSubmit = 9,
  kControlImage = 10,
  kControlRadio = 11,
  kControlSelect = 12,
  kControlTextarea = 13,
  kControlButton = 14,
};

// A control of a form: position is the text position of its start tag.
struct FormControlRef : FileposRef {
  uint32_t kind = kControlText;
  String name;
  String value;
  uint8_t checked = 0;        // an input with a "checked" attribute
  int32_t selectedIndex = 0;  // of a select: its last selected option
};

constexpr uint32_t kNoFormPosition = 0xFFFFFFFF;

// A form: position is the text position of its start tag (kNoFormPosition
// while no form is open), mainFlow the converter's main-flow byte.
struct FormRef : FileposRef {
  FormRef() { position = kNoFormPosition; }
  uint32_t end = 0;
  String name;
  String action;
  String method;
  String enctype;
  String onsubmit;
  Storage<FormControlRef> controls{4};
  uint8_t autoSubmit = 0;
  uint8_t persistent = 0;
};

class XmlParser;

// Breadth units of a slave frame (SlaveFrame::breadthUnit), which become the
// kind word of its layout leaf; containers are "1*" of their parent.
enum FrameBreadthUnit : uint32_t {
  kBreadthPercent = 0,
  kBreadthPixels = 1,
  kBreadthEm = 2,
  kBreadthShare = 3,  // "*"
};

// Bits of a frame leaf's flags word beside the device in the low byte.
enum : uint16_t {
  kFrameAutoBreadth = 0x08,
  kFrameScrolling = 0x100,
  kFrameUserSelection = 0x200,
};

// One tvx:slave-frame element. position is the text position of the element
// in the text being written, targetFile the path of its document without a
// '#' part, resolvedValue the document's code page.
struct SlaveFrame : FileposRef {
  uint32_t display = 0;  // top 0, left 1, right 2, bottom 3
  uint32_t breadth = 0;
  uint8_t autoBreadth = 0;
  String name;
  uint32_t device = 0;  // all 6, pc 0, pda 2, ua 20
  String margins[4];    // top, left, bottom, right
  uint8_t scrolling = 0;
  uint8_t userSelection = 0;
  uint8_t hasSource = 0;  // 0: the frame's own content is its text
  String sourcePath;      // absolute
  XmlParser* parser = nullptr;  // inline content: the tree holding the element
  uint32_t element = 0;
  uint32_t breadthUnit = kBreadthPercent;

  // The flags word of the frame's layout leaf.
  uint16_t FrameFlags() const {
    return static_cast<uint16_t>((device & 0xFF) | (autoBreadth ? kFrameAutoBreadth : 0) |
                                 (scrolling ? kFrameScrolling : 0) |
                                 (userSelection ? kFrameUserSelection : 0));
  }
};

// The frame layout in force from a text position on: a tree of containers
// and frames (bit 0 of the root's flags: the section may not be crossed),
// whether it has frames, and whether a link lands in it.
struct SectionLayout {
  LayoutNode tree;
  uint32_t start = 0;
  uint8_t hasFrames = 0;
  uint8_t reachable = 0;
};

// Frame layout node kinds and words used by the context.
constexpr uint32_t kLayoutContainer = 3;
constexpr uint16_t kLayoutContainerFlags = 6;

// Makes `node` an empty root container (second word 0, orientation 0, no
// content) holding one empty container (second word 1, content 0, the main
// flow); the node's flags word is kept. The layout cursor becomes null and
// the insertion index -1. False when memory ran out.
bool StartFreshLayout(LayoutNode* node, LayoutNode** cursor, int32_t* insertion);

#endif  // COMPILER_HTML_BUILD_RECORDS_H_
