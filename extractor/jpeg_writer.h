// JpegWriter: writes an RGB pixel buffer as a baseline JPEG file through
// libjpeg. sheetmine uses it for page images (quality 75, smoothing 0) and
// region images (quality 75, smoothing 10).
//
// Settings: 3 components, RGB input, libjpeg's defaults, then optimised
// Huffman tables (unless the writer is told otherwise), the given quality
// without baseline forcing, the floating-point DCT and the given smoothing
// factor. Optimised tables only make the file smaller: the pixels it decodes
// to are the same either way, and a file that is read once and thrown away
// is written a third faster without them.
//
// libjpeg's default error handler ends the process; this writer replaces it,
// so a failing write (a path that cannot be created, a full disk, a bad size)
// comes back from writeFile as a non-zero result with the library's or the
// system's message in lastError(). One object, one thread; it may write
// several files of the same size one after another.
#pragma once

#include <cstdint>
#include <string>

struct jpeg_compress_struct;

class JpegWriter {
 public:
  JpegWriter(int width, int height, int quality, int smoothing, bool optimize_coding = true);
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // Writes `pixels` (width x height x 3 bytes, rows top to bottom, R, G, B per
  // pixel) to `path` (bytes of the file name as the file system takes them).
  // Returns 0 when the file was written; otherwise -1, lastError() says why,
  // and a partly written file is removed.
  int writeFile(const char* path, const uint8_t* pixels);

  // The reason of the last failed writeFile; empty after a success.
  const std::string& lastError() const { return last_error_; }

 private:
  int width_;
  int height_;
  int quality_;
  int smoothing_;
  bool optimize_coding_;
  std::string last_error_;
};
