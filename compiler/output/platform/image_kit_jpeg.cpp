// JPEG decoding and encoding of the image kit, over libjpeg. libjpeg's
// errors jump back here (never exit) and print nothing.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>  // needs size_t and FILE declared before it
// clang-format on

#include "image_kit.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
// Nothing printed; warnings (corrupt or cut data) are counted, and a picture
// that had any is refused.
void Silent(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}
void SilentOutput(j_common_ptr) {}

}  // namespace

bool DecodeJpeg(const uint8_t* data, uint32_t length, ImageKit* image) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.emit_message = Silent;
  errors.base.output_message = SilentOutput;
  // Nothing with a destructor is made after setjmp: a jump back would skip
  // it. The one buffer of our own is a plain pointer freed here.
  uint8_t* volatile cmykRow = nullptr;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    delete[] cmykRow;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, length);
  jpeg_read_header(&info, TRUE);
  // Sized from the header, before libjpeg allocates anything for pixels.
  if (!ImageKit::SizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool gray = info.num_components == 1;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  if (!image->SetPicture(info.output_width, info.output_height, gray ? 8 : 24)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  uint8_t* out = image->mutablePixels();
  if (cmyk) {
    cmykRow = ImageKit::Allocate(uint64_t{info.output_width} * 4).release();
    if (!cmykRow) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  while (info.output_scanline < info.output_height) {
    const uint64_t y = info.output_scanline;
    JSAMPROW row = cmyk ? cmykRow : out + y * info.output_width * (gray ? 1 : 3);
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) {
      // Stored inverted, as the usual writers of CMYK JPEGs do.
      for (uint32_t x = 0; x < info.output_width; ++x) {
        const uint8_t* p = cmykRow + 4 * x;
        for (int k = 0; k < 3; ++k)
          out[(y * info.output_width + x) * 3 + k] = uint8_t(p[k] * p[3] / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  const bool damaged = errors.base.num_warnings > 0;
  jpeg_destroy_decompress(&info);
  delete[] cmykRow;
  if (damaged) return false;
  if (gray) {
    for (uint32_t i = 0; i < 256; ++i)
      image->SetPaletteColor(i, uint8_t(i), uint8_t(i), uint8_t(i));
  }
  image->SetFormat(kImageJpeg, 1);
  return true;
}

bool EncodeJpeg(const ImageKit& image, int quality, std::unique_ptr<uint8_t[]>* bytes,
                uint32_t* length) {
  const bool gray = image.IsGrayScale();
  // A paletted picture is written in true colour.
  ImageKit expanded;
  const ImageKit* source = &image;
  if (image.bpp() == 8 && !gray) {
    if (!expanded.Copy(image) || !expanded.IncreaseBpp24()) return false;
    source = &expanded;
  }
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.emit_message = Silent;
  errors.base.output_message = SilentOutput;
  // Filled by libjpeg; plain, so a jump back skips no destructor.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.width();
  info.image_height = image.height();
  info.input_components = gray ? 1 : 3;
  info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const uint32_t stride = image.width() * (gray ? 1 : 3);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(source->pixels() + uint64_t{info.next_scanline} * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bool ok = size > 0 && size <= UINT32_MAX;
  if (ok) {
    *bytes = ImageKit::Allocate(size);
    ok = *bytes != nullptr;
    if (ok) {
      std::memcpy(bytes->get(), buffer, size);
      *length = uint32_t(size);
    }
  }
  std::free(buffer);
  return ok;
}
