// Preparing pictures for the book's image records: keep the bytes when they
// may go in as they are, strip a JPEG of its metadata, or re-encode as JPEG
// or GIF within a byte budget; make scaled copies (thumbnails) with a name of
// their own. Kinds are the image kit's format numbers: 1 BMP, 2 GIF, 3 JPEG.
//
// Budget loops aim at 90 % of the budget and accept nothing above it; they
// give up after 16 attempts in all or below a scale of 0.05 (the picture
// cannot be made to fit). Files above 64 MiB are not read, and pictures above
// the kit's size limits are refused from their headers (image_kit.h).
//
// Nothing here reports through the message reporter; the book writer decides
// what to report. The JPEG cleaner prints libjpeg's messages on standard
// error. Not thread-safe (the image kit's allocation record).
#ifndef COMPILER_OUTPUT_IMAGE_PREPARATION_H_
#define COMPILER_OUTPUT_IMAGE_PREPARATION_H_

#include <cstdint>
#include <memory>

#include "core_string.h"
#include "image_kit.h"

// The budget of a record that may be as large as it likes.
constexpr uint32_t kUnlimitedBudget = 2147483647;
// The room kept for the "TVXW" block of a GIF.
constexpr uint32_t kPaletteBlockRoom = 266;

// Rewrites a JPEG without its APPn and COM segments. When the result is
// shorter it replaces the start of `data` and its length is returned;
// otherwise 0 (the data unchanged), also for a JPEG libjpeg cannot read.
uint32_t CleanJpeg(uint32_t length, uint8_t* data);

// Reads the file whole and prepares it (PrepareImageForBook). False when the
// path is missing, a folder, empty or above 64 MiB, or when the picture
// cannot be decoded or made to fit.
bool LoadImageForBook(const String& path, std::unique_ptr<uint8_t[]>* data, uint32_t* length,
                      int32_t* kind, uint32_t budget, bool jpegAllowed);
// Decides on the bytes of a picture file: a paletted BMP within the budget,
// a cleaned JPEG within it (when JPEG is allowed) and a one-frame GIF that
// fits with its palette block stay; anything else is re-encoded as JPEG
// (allowed) or GIF. `data` is replaced by what the book gets.
bool PrepareImageForBook(std::unique_ptr<uint8_t[]>* data, uint32_t* length, int32_t* kind,
                         uint32_t budget, bool jpegAllowed);
bool EncodeJpegWithinBudget(const ImageKit& image, uint32_t budget,
                            std::unique_ptr<uint8_t[]>* data, uint32_t* length);
bool EncodeGifWithinBudget(const ImageKit& image, uint32_t budget, uint32_t startSize,
                           std::unique_ptr<uint8_t[]>* data, uint32_t* length);
// A copy of the picture at width x height (0 for one of them keeps the
// proportions; both given: scaled to fit and padded, centred), encoded as
// `kind`; `path` becomes the copy's name (name_thumbWxH.ext). False when the
// file cannot be read or decoded or the result passes the budget.
bool MakeScaledImage(String* path, std::unique_ptr<uint8_t[]>* data, uint32_t* length, int32_t kind,
                     uint32_t budget, uint32_t width, uint32_t height);
// The size of a picture file; false when it is no readable picture.
bool ReadImageDimensions(const String& path, uint32_t* width, uint32_t* height);

#endif  // COMPILER_OUTPUT_IMAGE_PREPARATION_H_
