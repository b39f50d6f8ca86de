#include "page_band.h"

#include <wx/filefn.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// clang-format off
#include <jpeglib.h>  // needs size_t and FILE declared before it
// clang-format on

namespace {

// The widest block of a JPEG (a chroma sample covers two pixels, a block
// eight samples): a band this much wider than its crops on each side has
// them away from its edges.
constexpr long kBlockPixels = 16;

struct Errors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }
// Warnings (data cut short, a bad marker) print nothing; the decoder goes on
// as it does for the toolkit.
void Silent(j_common_ptr) {}

// The band's pixels go into a buffer of malloc's that the wxImage takes over.
// Nothing with a destructor is made after setjmp: a jump back would skip it.
struct Decoded {
  unsigned char* pixels = nullptr;
  long pageWidth = 0, pageHeight = 0;
  long left = 0, top = 0, width = 0, height = 0;
};

bool Decode(FILE* file, long left, long top, long right, long bottom, Decoded* out) {
  jpeg_decompress_struct info;
  Errors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.output_message = Silent;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(out->pixels);
    out->pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    // (Our pages are RGB; the toolkit turns these to RGB its own way.)
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->pageWidth = info.output_width;
  out->pageHeight = info.output_height;
  const long first = std::max(0L, top);
  const long end = std::min(out->pageHeight, bottom);
  const long from = std::max(0L, left);
  const long to = std::min(out->pageWidth, right);
  if (end > first && to > from) {
    JDIMENSION x = static_cast<JDIMENSION>(std::max(0L, from - kBlockPixels));
    JDIMENSION width = static_cast<JDIMENSION>(std::min(out->pageWidth, to + kBlockPixels)) - x;
    // (It moves the band's left edge to a block's and widens it to match.)
    if (width < info.output_width) jpeg_crop_scanline(&info, &x, &width);
    if (first > 0) jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(first));
    out->left = x;
    out->top = first;
    out->width = info.output_width;
    out->height = end - first;
    out->pixels = static_cast<unsigned char*>(std::malloc(size_t(out->width) * out->height * 3));
    if (!out->pixels) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    while (info.output_scanline < static_cast<JDIMENSION>(end)) {
      JSAMPROW row = out->pixels + size_t(info.output_scanline - first) * out->width * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
  }
  // The rows under the band are not read.
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool DecodePageBand(const wxString& path, long left, long top, long right, long bottom,
                    PageBand* band) {
  *band = PageBand();
  FILE* file = wxFopen(path, "rb");
  if (!file) return false;
  Decoded decoded;
  const bool read = Decode(file, left, top, right, bottom, &decoded);
  std::fclose(file);
  if (!read) return false;
  band->pageWidth = static_cast<int>(decoded.pageWidth);
  band->pageHeight = static_cast<int>(decoded.pageHeight);
  band->left = static_cast<int>(decoded.left);
  band->top = static_cast<int>(decoded.top);
  if (decoded.pixels) {
    // Taken over: the image frees it.
    band->pixels.Create(static_cast<int>(decoded.width), static_cast<int>(decoded.height),
                        decoded.pixels);
  }
  return true;
}
