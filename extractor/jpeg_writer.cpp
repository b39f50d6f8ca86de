#include "jpeg_writer.h"

#include <jpeglib.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// Jumping back to WriteJpeg keeps the process alive; only plain C data lives
// between the setjmp and the jump, so no destructor is skipped.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings (corrupt-data notes) are of no use when compressing; keep stderr clean.
void OnJpegMessage(j_common_ptr) {}

// Returns 0 on success, 1 when libjpeg failed (message in err->message).
int WriteJpeg(FILE* file, const uint8_t* pixels, int width, int height, int quality, int smoothing,
              bool optimize_coding, ErrorManager* err) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->pub);
  err->pub.error_exit = OnJpegError;
  err->pub.output_message = OnJpegMessage;
  if (setjmp(err->jump)) {
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = optimize_coding ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, quality, FALSE);
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.smoothing_factor = smoothing;
  jpeg_stdio_dest(&cinfo, file);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row pointer is not const, but it only reads the input rows.
    JSAMPROW row = const_cast<uint8_t*>(pixels + cinfo.next_scanline * row_bytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

JpegWriter::JpegWriter(int width, int height, int quality, int smoothing, bool optimize_coding)
    : width_(width),
      height_(height),
      quality_(quality),
      smoothing_(smoothing),
      optimize_coding_(optimize_coding) {}

JpegWriter::~JpegWriter() = default;

int JpegWriter::writeFile(const char* path, const uint8_t* pixels) {
  last_error_.clear();
  if (width_ < 1 || height_ < 1 || pixels == nullptr) {
    last_error_ = std::string(path) + ": no pixels to write";
    return -1;
  }
  FILE* file = fopen(path, "wb");
  if (file == nullptr) {
    last_error_ = std::string(path) + ": " + strerror(errno);
    return -1;
  }
  ErrorManager err;
  err.message[0] = '\0';
  const int jpeg_failed =
      WriteJpeg(file, pixels, width_, height_, quality_, smoothing_, optimize_coding_, &err);
  // A full disk shows up only when the buffered bytes are flushed.
  const bool write_failed = ferror(file) != 0;
  const bool close_failed = fclose(file) != 0;
  if (jpeg_failed || write_failed || close_failed) {
    last_error_ = std::string(path) + ": " +
                  (jpeg_failed ? std::string(err.message) : std::string(strerror(errno)));
    // Only a regular file is ours to remove (never a device such as /dev/full).
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) remove(path);
    return -1;
  }
  return 0;
}
