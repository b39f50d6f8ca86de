// Records of the book model (the HTML conversion's build context and index
// set) that the book writer reads. They are declared here, below the HTML
// conversion, so both sides share one layout; the book model keeps them in
// its own lists and hands those lists to the writer.
#ifndef COMPILER_OUTPUT_BOOK_MODEL_RECORDS_H_
#define COMPILER_OUTPUT_BOOK_MODEL_RECORDS_H_

#include <cstdint>

#include "core_string.h"
#include "layout_node.h"

// A dictionary index entry whose span of book text is known: the index set's
// position list holds one per such entry, the writer copies the valid ones
// (BookWriter::CollectPositionEntries) and lists them in the trailing
// entries of the text records they cover.
struct IndexPosition {
  uint32_t textStart;   // byte offset into the book text
  uint32_t length;      // bytes of text the entry covers
  int32_t indexNumber;  // position in the index set's table list; -1 = invalid
  int32_t entryNumber;  // entry within that index
};
static_assert(sizeof(IndexPosition) == 16, "the index set stores 16-byte records");

// A frameset tree of the frame layout and the text position where it becomes
// active. A run whose text up to the next run holds only end tags and spaces
// is dropped, unless one of its keep flags is set.
struct FrameLayoutRun {
  LayoutNode tree;
  uint32_t position = 0;
  uint8_t keep[2] = {0, 0};
};

// A flow section of the book text. Entry 0 of the list ends where the flowing
// content begins; the others are relative to that point; the last entry is
// no section.
struct FlowSection {
  uint32_t start = 0;
  uint32_t end = 0;
};

// Media kinds of an image record.
constexpr int32_t kMediaImageToConvert = 34;  // any other kind: a media file copied as it is
constexpr int32_t kMediaGif = 37;             // what a converted image became
constexpr int32_t kMediaJpeg = 38;
constexpr int32_t kMediaBmp = 39;

// One image or media file of the book (the build context's embedding
// table): the book writer converts or copies it into media records.
struct ImageRecord {
  String fileName;
  uint8_t jpegAllowed = 1;
  uint32_t width = 0, height = 0;  // target size; both 0: keep the picture's
  int32_t kind = kMediaImageToConvert;
  int32_t recordNumber = -1;  // the image's number in the book; -1: not stored
};

#endif  // COMPILER_OUTPUT_BOOK_MODEL_RECORDS_H_
