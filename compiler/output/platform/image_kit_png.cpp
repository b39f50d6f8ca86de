// PNG decoding of the image kit, over libpng's simplified reader: the header
// is read first and the size checked before the pixels are. Transparent
// pixels are laid on white.
#include <png.h>

#include <cstring>

#include "image_kit.h"

bool DecodePng(const uint8_t* data, uint32_t length, ImageKit* image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, length)) return false;
  if (!ImageKit::SizeAllowed(png.width, png.height)) {
    png_image_free(&png);
    return false;
  }
  const bool gray = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  if (!image->SetPicture(png.width, png.height, gray ? 8 : 24)) {
    png_image_free(&png);
    return false;
  }
  png_color white = {255, 255, 255};
  if (!png_image_finish_read(&png, &white, image->mutablePixels(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  if (gray) {
    for (uint32_t i = 0; i < 256; ++i)
      image->SetPaletteColor(i, uint8_t(i), uint8_t(i), uint8_t(i));
  }
  image->SetFormat(kImagePng, 1);
  return true;
}
