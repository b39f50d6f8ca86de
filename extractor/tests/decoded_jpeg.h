// Reading back the JPEG files that the tests make, with libjpeg's decoder.
#pragma once

#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <vector>

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, `components` bytes per pixel

  // The pixel's components at (x, y).
  std::vector<uint8_t> at(int x, int y) const {
    const size_t i = (size_t(y) * width + x) * components;
    return std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + components);
  }
};

// Decodes the whole file; an empty result when it cannot be opened. libjpeg's
// default error handler ends the test program on a broken file, which fails
// the test loudly enough.
inline DecodedJpeg DecodeJpeg(const std::string& path) {
  DecodedJpeg d;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return d;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  d.width = cinfo.output_width;
  d.height = cinfo.output_height;
  d.components = cinfo.output_components;
  d.pixels.resize(size_t(d.width) * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.pixels.data() + size_t(cinfo.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(f);
  return d;
}
