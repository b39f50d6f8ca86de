/*
 * Brings pictures to a format and byte size a book can hold, and makes scaled thumbnails. Loading
 * reads the whole file, decodes it and keeps the original bytes if they already fit; otherwise the
 * decoded image goes to a JPEG or GIF encoder loop that lowers quality or dimensions until the
 * result fits. Thumbnails skip that loop: they are scaled once to the requested box and fail if
 * too large. Results pass through a buffer and length pair owned by the caller, and the kind
 * reported may differ from that of the source file.
 */
#include "image_preparation.h"

#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>  // needs size_t and FILE declared before it
// clang-format on
#include <string>

#include "file.h"

namespace {

constexpr uint32_t kMostAttempts = 16;
// The encoder loops give up once the sides would shrink below a twentieth of the original.
constexpr double kSmallestScale = 0.05;

struct CleanerErrors {
  // Must stay the first member: libjpeg hands back a pointer to it, which PrintAndJumpBack casts
  // to the whole struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Stands in for libjpeg's default error exit, which ends the process. libjpeg does not expect this
// handler to return, hence the jump.
void PrintAndJumpBack(j_common_ptr info) {
  (*info->err->output_message)(info);  // libjpeg's message, on standard error
  std::longjmp(reinterpret_cast<CleanerErrors*>(info->err)->jump, 1);
}

// The path as zero-terminated UTF-16 in `wide`; false when it cannot be.
bool WidePath(const String& path, String* wide) {
  *wide = String(path.data(), path.length(), path.code_page());
  wide->mute = true;
  return !path.empty() && wide->ConvertToUtf16() && wide->AsWideCString() != nullptr;
}

// The whole file in a new buffer of the kit's; at most 64 MiB, not empty.
bool ReadWholeFile(const String& path, std::unique_ptr<uint8_t[]>* data, uint32_t* length) {
  String wide;
  if (!WidePath(path, &wide)) return false;
  File file;
  if (!file.Open(wide.AsWideCString(), kFileAccessRead | kFileOpenExisting | kFileShareRead)) {
    return false;
  }
  const int64_t size = file.GetSize();
  // Checked before the casts below, so the size fits in 32 bits.
  if (size <= 0 || uint64_t(size) > ImageKit::kMaxFileBytes) return false;
  *data = ImageKit::Allocate(uint64_t(size));
  // A short read counts as failure, and `length` is set only once every byte is in.
  if (!*data || file.Read(uint32_t(size), data->get()) != uint32_t(size)) return false;
  *length = uint32_t(size);
  return true;
}

// Both helpers give at least 1, so a very narrow image never ends up with a side of zero.
uint32_t Rounded(double value) { return value < 1 ? 1 : uint32_t(value + 0.5); }
uint32_t Truncated(double value) { return value < 1 ? 1 : uint32_t(value); }

}  // namespace

// Rewrites the JPEG in place from its DCT coefficients, without decoding to pixels, so the picture
// loses no quality. Returns the new length, or 0 when the data is left as it was, which includes a
// result that is not smaller.
uint32_t CleanJpeg(uint32_t length, uint8_t* data) {
  if (!data || length == 0) return 0;
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  CleanerErrors errors;
  in.err = jpeg_std_error(&errors.base);
  out.err = in.err;
  errors.base.error_exit = PrintAndJumpBack;
  // Plain locals only after setjmp: a jump back would skip destructors.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool compressing = false;
  if (setjmp(errors.jump)) {
    if (compressing) jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(buffer);
    return 0;
  }
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, data, length);
  // No jpeg_save_markers: APPn and COM segments are not kept.
  jpeg_read_header(&in, TRUE);
  // Tested from the header alone, before the coefficients of the whole image are read into memory.
  if (!ImageKit::SizeAllowed(in.image_width, in.image_height)) {
    jpeg_destroy_decompress(&in);
    return 0;
  }
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  jpeg_create_compress(&out);
  compressing = true;
  jpeg_mem_dest(&out, &buffer, &size);
  jpeg_copy_critical_parameters(&in, &out);
  jpeg_write_coefficients(&out, coefficients);
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  // The coefficient arrays belong to `in`, and the compressor reads them until
  // jpeg_finish_compress, so the decompressor has to be finished after it.
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  uint32_t result = 0;
  // Requiring a smaller result also guarantees that it fits in the caller's buffer.
  if (buffer && size > 0 && size < length) {
    std::memcpy(data, buffer, size);
    result = uint32_t(size);
  }
  std::free(buffer);
  return result;
}

bool EncodeJpegWithinBudget(const ImageKit& image, uint32_t budget,
                            std::unique_ptr<uint8_t[]>* data, uint32_t* length) {
  // The target is 90% of the budget and anything from 80% to 100% is a hit: for 100000 bytes, aim
  // at 90000 and accept 80000 to 100000.
  const double aim = 0.9 * budget;
  const uint32_t least = uint32_t(0.8 * budget);
  double quality = 80, scale = 1.0;
  int smallRetries = 0;
  for (uint32_t attempt = 0; attempt < kMostAttempts && scale >= kSmallestScale; ++attempt) {
    ImageKit copy;
    // Each attempt starts from the untouched image, so losses from earlier tries do not add up.
    if (!copy.Copy(image)) return false;
    copy.SetJpegQuality(int(quality));
    if (scale < 1 &&
        !copy.Resample(Truncated(image.width() * scale), Truncated(image.height() * scale))) {
      return false;
    }
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    if (!copy.Encode(kImageJpeg, &bytes, &size)) return false;
    // Never above the budget; below the aim only when it cannot grow.
    if (size <= budget && (size >= least || scale >= 1 || quality >= 80 || smallRetries >= 2)) {
      *data = std::move(bytes);
      *length = size;
      return true;
    }
    // Quality goes first, down to 40, and only then do the dimensions shrink. With an aim of
    // 90000, 180000 bytes at quality 80 lead to quality 40; if that gives 120000 bytes, the scale
    // becomes sqrt(0.75), about 0.87. The root is there because size follows the area, not the
    // side.
    if (quality > 40) {
      quality = quality * aim / size;
      quality = quality < 40 ? 40 : quality > 80 ? 80 : quality;
    } else {
      scale *= std::sqrt(aim / size);
      if (scale > 1) scale = 1;
    }
    if (size < least) ++smallRetries;
  }
  return false;
}

bool EncodeGifWithinBudget(const ImageKit& image, uint32_t budget, uint32_t startSize,
                           std::unique_ptr<uint8_t[]>* data, uint32_t* length) {
  const double aim = 0.9 * budget;
  const uint32_t least = uint32_t(0.8 * budget);
  // GIF has no quality setting, so scale is the only control, and `startSize` saves attempts by
  // predicting the first one: an aim of 90000 against 360000 bytes starts at 0.5. Zero means no
  // estimate and starts at full size.
  double scale = startSize > 0 ? std::sqrt(aim / startSize) : 1.0;
  if (scale > 1) scale = 1;
  int smallRetries = 0;
  for (uint32_t attempt = 0; attempt < kMostAttempts && scale >= kSmallestScale; ++attempt) {
    ImageKit copy;
    if (!copy.Copy(image)) return false;
    if (scale < 1 &&
        !copy.Resample(Truncated(image.width() * scale), Truncated(image.height() * scale))) {
      return false;
    }
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    // Colours are reduced after resampling, which blends pixels and would make new colours.
    if (!copy.DecreaseBpp(256) || !copy.Encode(kImageGif, &bytes, &size)) return false;
    if (size <= budget && (size >= least || scale >= 1 || smallRetries >= 2)) {
      *data = std::move(bytes);
      *length = size;
      return true;
    }
    scale *= std::sqrt(aim / size);
    if (scale > 1) scale = 1;
    if (size < least) ++smallRetries;
  }
  return false;
}

// `data` and `length` go in as the file and come out as the result. The early returns keep the
// file's own bytes; past them the buffer is released and holds something again only on success.
bool PrepareImageForBook(std::unique_ptr<uint8_t[]>* data, uint32_t* length, int32_t* kind,
                         uint32_t budget, bool jpegAllowed) {
  ImageKit image;
  if (!image.Decode(data->get(), *length)) {
    *kind = kImageUnknown;
    return false;
  }
  *kind = image.format();
  if (*kind == kImageBmp && *length <= budget && image.bpp() == 8) return true;
  if (*kind == kImageJpeg && jpegAllowed) {
    // Cleaning comes before the budget test because dropping metadata may be enough to make the
    // file fit. A result of 0 keeps the old length.
    if (uint32_t cleaned = CleanJpeg(*length, data->get())) *length = cleaned;
    if (*length <= budget) return true;
  }
  // The room is held back for bytes added to the GIF later; the 64-bit sum cannot wrap.
  if (*kind == kImageGif && image.frames() == 1 &&
      uint64_t{*length} + kPaletteBlockRoom <= budget) {
    return true;
  }
  // Saved before the length is cleared, as the first size estimate for the GIF encoder.
  uint32_t startSize = *length;
  data->reset();
  *length = 0;
  if (*kind == kImageGif && image.frames() > 1) {
    // The first frame alone, encoded again.
    ImageKit frame;
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    if (frame.Copy(image) && frame.DecreaseBpp(256) && frame.Encode(kImageGif, &bytes, &size)) {
      if (uint64_t{size} + kPaletteBlockRoom <= budget) {
        *data = std::move(bytes);
        *length = size;
        return true;
      }
      // One frame predicts the final size better than the whole animation did.
      startSize = size;
    }
  }
  // Resampling needs full colours rather than palette indexes; grey images are left as they are.
  if (!image.IsGrayScale() && !image.IncreaseBpp24()) return false;
  if (jpegAllowed) {
    *kind = kImageJpeg;
    return EncodeJpegWithinBudget(image, budget, data, length);
  }
  const bool wasGif = *kind == kImageGif;
  *kind = kImageGif;
  // Without this test the subtraction below could wrap round to a huge budget.
  if (budget <= kPaletteBlockRoom) return false;
  // The length of a file in another format says little about its size as a GIF, so a third of a
  // byte per pixel is assumed: 600 by 300 gives 60000.
  if (!wasGif) startSize = uint32_t(uint64_t{image.width()} * image.height() / 3);
  return EncodeGifWithinBudget(image, budget - kPaletteBlockRoom, startSize, data, length);
}

bool LoadImageForBook(const String& path, std::unique_ptr<uint8_t[]>* data, uint32_t* length,
                      int32_t* kind, uint32_t budget, bool jpegAllowed) {
  *kind = kImageUnknown;
  if (!ReadWholeFile(path, data, length)) return false;
  // On failure the buffer is emptied, but `kind` keeps whatever the preparation last set.
  if (PrepareImageForBook(data, length, kind, budget, jpegAllowed)) return true;
  data->reset();
  *length = 0;
  return false;
}

bool MakeScaledImage(String* path, std::unique_ptr<uint8_t[]>* data, uint32_t* length, int32_t kind,
                     uint32_t budget, uint32_t width, uint32_t height) {
  *length = 0;
  data->reset();
  ImageKit image;
  {
    std::unique_ptr<uint8_t[]> file;
    uint32_t size = 0;
    if (!ReadWholeFile(*path, &file, &size) || !image.Decode(file.get(), size)) return false;
  }
  if (!image.IsGrayScale() && !image.IncreaseBpp24()) return false;
  if (kind == kImageJpeg) image.SetJpegQuality(80);
  const uint32_t w = image.width(), h = image.height();
  bool pad = false, resampled = false;
  // A zero side is worked out from the other to keep the proportions: 800 by 600 with height 300
  // becomes 400 by 300. Two zeros leave the size alone.
  if (width == 0 && height != 0) {
    if (!image.Resample(Rounded(double(w) * height / h), height)) return false;
    if (kind == kImageGif && !image.DecreaseBpp(256)) return false;
  } else if (height == 0 && width != 0) {
    if (!image.Resample(width, Rounded(double(h) * width / w))) return false;
    if (kind == kImageGif && !image.DecreaseBpp(256)) return false;
  } else if (width != 0 && height != 0) {
    const double rw = double(width) / w, rh = double(height) / h;
    // The smaller ratio decides, so the image fits inside the box. For 800 by 600 in 200 by 200
    // the ratios are 0.25 and 0.33, which gives 200 by 150 and leaves 50 rows to pad.
    if (rh > rw) {
      if (width != w) {
        if (!image.Resample(width, Rounded(h * rw))) return false;
        resampled = true;
        pad = image.height() != height;
      }
    } else if (height != h) {
      if (!image.Resample(Rounded(w * rh), height)) return false;
      resampled = true;
      pad = image.width() != width;
    }
  }
  if (pad) {
    // Reducing to 255 colours keeps entry 255 free for the transparent colour set below.
    if (!image.DecreaseBpp(255)) return false;
    const uint32_t dx = width > image.width() ? width - image.width() : 0;
    const uint32_t dy = height > image.height() ? height - image.height() : 0;
    // An odd remainder goes to the second side: 51 splits into 25 and 26.
    if (!image.Expand(dx / 2, dy / 2, dx - dx / 2, dy - dy / 2, image.GetPaletteColor(0))) {
      return false;
    }
    image.SetPaletteColor(255, 0, 0, 0);
    image.SetTransparentIndex(255);
  } else if (resampled && !image.DecreaseBpp(256)) {
    return false;
  }
  if (!image.Encode(kind, data, length) || *length > budget) {
    data->reset();
    *length = 0;
    return false;
  }

  // name_thumbWxH.ext, in the path's own encoding.
  String wide;
  if (!WidePath(*path, &wide)) return false;
  std::u16string name(wide.AsWideCString());
  size_t slash = name.find_last_of(u"/\\");
  size_t dot = name.rfind(u'.');
  std::u16string extension;
  // A dot counts only after the last slash, so a dot in a folder name is not taken for an
  // extension.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
    extension = name.substr(dot);
    name.resize(dot);
  }
  // The name carries the requested sides, zeros included: "a/b.png" with width 200 and height 0
  // becomes "a/b_thumb200x0.png".
  std::string size = "_thumb" + std::to_string(width) + "x" + std::to_string(height);
  name += std::u16string(size.begin(), size.end()) + extension;
  String result(name.c_str());
  if (path->kind() != 2 && path->code_page() > 0) result.ConvertToCodePage(path->code_page());
  *path = std::move(result);
  return true;
}

bool ReadImageDimensions(const String& path, uint32_t* width, uint32_t* height) {
  String wide;
  ImageKit image;
  // Both outputs stay untouched when the path cannot be converted or the image does not load.
  if (!WidePath(path, &wide) || !image.Load(wide.AsWideCString())) return false;
  *width = image.width();
  *height = image.height();
  return true;
}
