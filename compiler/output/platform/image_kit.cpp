/*
 * Keeps one picture as a pixel buffer with its size, depth and palette, and decodes, scales,
 * recolours, pads and encodes it. Decode empties the object and picks a decoder by the leading
 * bytes; the BMP decoder then calls back into SetPicture for its buffer. Operations that make new
 * pixels fill a separate buffer and move it into pixels_ last, since they read the old one until
 * then. Pixel values mean palette indexes at 8 bits and channel bytes at 24, so bpp_, paletteSize_
 * and transparent_ have to change together with the buffer.
 */
#include "image_kit.h"

#include <cmath>
#include <cstring>
#include <new>

#include "file.h"

namespace {

uint64_t largestAllocation = 0;

// Per 15-bit colour (5 bits a channel) the colour reduction keeps counts and
// sums; the palette comes from cutting the populated cells at their medians.
constexpr uint32_t kCells = 1u << 15;

// Keeps the top five bits of each channel: (255, 128, 8) gives 31 << 10 | 16 << 5 | 1 = 32257.
uint32_t Cell(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
}

// The boxes split the cell list into adjoining slices. A cut reorders cells only inside its own
// slice, so the ranges of the other boxes stay valid.
struct Box {
  uint32_t first, count;  // a range of the cell list
  uint32_t range;         // the widest channel range of its cells
  int channel;            // and that channel
};

// Undoes Cell for one channel: ch 0, 1 and 2 shift by 10, 5 and 0, giving red, green or blue from
// 0 to 31.
uint32_t CellChannel(uint32_t cell, int ch) { return (cell >> (10 - 5 * ch)) & 31; }

// Must be called again whenever a box's slice changes. A tie between channels goes to the earlier
// one, and a box with a single cell gets range 0, which keeps it from being cut.
void MeasureBox(Box* box, const uint32_t* cells) {
  box->range = 0;
  box->channel = 0;
  for (int ch = 0; ch < 3; ++ch) {
    uint32_t lo = 31, hi = 0;
    for (uint32_t k = 0; k < box->count; ++k) {
      uint32_t v = CellChannel(cells[box->first + k], ch);
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    // For an empty box lo stays 31 and hi 0, so hi > lo also keeps the unsigned difference from
    // wrapping.
    if (hi > lo && hi - lo > box->range) {
      box->range = hi - lo;
      box->channel = ch;
    }
  }
}

// The picture's distinct colours when there are at most `limit`, in order
// of appearance; false when there are more.
bool ExactColours(const uint8_t* rgb, uint64_t count, uint32_t limit, ImageColor* palette,
                  uint32_t* size, uint8_t* indexes) {
  constexpr uint32_t kSlots = 1024;  // open addressing, at most 256 used
  uint32_t keys[kSlots];
  int16_t values[kSlots];
  // -1 marks a free slot; keys needs no initial value because it is read only where values is not
  // negative.
  for (uint32_t i = 0; i < kSlots; ++i) values[i] = -1;
  *size = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t key = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    // The shift leaves the top 10 bits of the 32-bit product, a slot from 0 to 1023. Because the
    // table never fills, the probe below always reaches the key or a free slot.
    uint32_t slot = (key * 2654435761u) >> 22;
    while (values[slot] >= 0 && keys[slot] != key) slot = (slot + 1) % kSlots;
    if (values[slot] < 0) {
      // By now palette and size hold the first `limit` colours; the median cut in DecreaseBpp
      // writes both anew.
      if (*size == limit) return false;
      keys[slot] = key;
      values[slot] = int16_t(*size);
      palette[(*size)++] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    }
    indexes[i] = uint8_t(values[slot]);
  }
  return true;
}

}  // namespace

std::unique_ptr<uint8_t[]> ImageKit::Allocate(uint64_t bytes) {
  // Recorded before the limit test, so a refused request counts as the largest too.
  if (bytes > largestAllocation) largestAllocation = bytes;
  if (bytes == 0 || bytes > kMaxAllocation) return nullptr;
  // The bytes are not initialised, so whoever asks for them has to write each one before it is
  // read.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

uint64_t ImageKit::LargestAllocation() { return largestAllocation; }

void ImageKit::ResetLargestAllocation() { largestAllocation = 0; }

bool ImageKit::SizeAllowed(uint64_t width, uint64_t height) {
  // The sides are tested first, so the product stays small and cannot overflow. 16384 x 4096 is
  // exactly 64 << 20 pixels and still passes.
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

bool ImageKit::SetPicture(uint32_t width, uint32_t height, uint32_t bpp) {
  if (!SizeAllowed(width, height) || (bpp != 8 && bpp != 24)) return false;
  auto pixels = Allocate(uint64_t{width} * height * (bpp / 8));
  // Nothing has been changed up to here, so a refused size or a failed allocation keeps the old
  // picture.
  if (!pixels) return false;
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  // An 8-bit picture keeps the old palette count, so the caller has to set the palette itself, as
  // Copy and DecodeBmp do.
  if (bpp == 24) paletteSize_ = 0;
  return true;
}

bool ImageKit::Decode(const uint8_t* data, uint32_t length) {
  // Cleared before any test, so unrecognised data leaves an empty object rather than the previous
  // picture. The JPEG quality is a setting, not part of the picture, and survives.
  pixels_.reset();
  width_ = height_ = bpp_ = paletteSize_ = frames_ = 0;
  format_ = kImageUnknown;
  transparent_ = -1;
  // Four bytes cover the BMP, GIF and JPEG tests; the PNG signature needs eight and checks for
  // them itself.
  if (!data || length < 4) return false;
  if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, length, this);
  if (std::memcmp(data, "GIF", 3) == 0) return DecodeGif(data, length, this);
  if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, length, this);
  if (length >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
    return DecodePng(data, length, this);
  }
  return false;
}

bool ImageKit::Load(const char16_t* path) {
  File file;
  if (!file.Open(path, kFileAccessRead | kFileOpenExisting | kFileShareRead)) return false;
  int64_t size = file.GetSize();
  // The limit also makes the casts to uint32_t below lossless. A failure before Decode leaves the
  // current picture as it was.
  if (size <= 0 || uint64_t(size) > kMaxFileBytes) return false;
  auto bytes = Allocate(uint64_t(size));
  if (!bytes || file.Read(uint32_t(size), bytes.get()) != uint32_t(size)) return false;
  return Decode(bytes.get(), uint32_t(size));
}

bool ImageKit::Copy(const ImageKit& other) {
  if (&other == this) return true;
  if (!other.pixels_) return false;
  // SetPicture has to come first: it sets the width_, height_ and bpp_ from which the copy length
  // below is computed.
  if (!SetPicture(other.width_, other.height_, other.bpp_)) return false;
  std::memcpy(pixels_.get(), other.pixels_.get(), uint64_t{width_} * height_ * (bpp_ / 8));
  std::memcpy(palette_, other.palette_, sizeof palette_);
  paletteSize_ = other.paletteSize_;
  format_ = other.format_;
  // Only one frame's pixels are held, so the copy counts one whatever the source reported.
  frames_ = 1;
  transparent_ = other.transparent_;
  quality_ = other.quality_;
  return true;
}

bool ImageKit::IsGrayScale() const {
  if (bpp_ != 8 || paletteSize_ == 0) return false;
  // Only the entries in use are compared, so a 16-entry palette running from (0, 0, 0) to (15, 15,
  // 15) passes as well.
  for (uint32_t i = 0; i < paletteSize_; ++i) {
    const ImageColor& c = palette_[i];
    if (c.red != i || c.green != i || c.blue != i) return false;
  }
  return true;
}

ImageColor ImageKit::GetPaletteColor(uint32_t index) const {
  // The bound is the array's size, not paletteSize_, so entries past the used ones can be read;
  // beyond 255 the answer is black.
  return index < 256 ? palette_[index] : ImageColor{};
}

void ImageKit::SetPaletteColor(uint32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  if (index >= 256) return;
  palette_[index] = {red, green, blue};
  // Setting entry 9 of a 4-entry palette raises the count to 10, and entries 4 to 8 keep whatever
  // they held.
  if (index >= paletteSize_) paletteSize_ = index + 1;
}

// Compares squared RGB distances, at most 3 * 255 * 255 = 195075. The lowest index wins a tie, and
// an empty palette gives 0.
uint8_t ImageKit::NearestIndex(ImageColor c) const {
  uint32_t best = 0, bestDistance = UINT32_MAX;
  for (uint32_t i = 0; i < paletteSize_; ++i) {
    int dr = palette_[i].red - c.red, dg = palette_[i].green - c.green,
        db = palette_[i].blue - c.blue;
    uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return uint8_t(best);
}

bool ImageKit::IncreaseBpp24() {
  if (!pixels_) return false;
  if (bpp_ == 24) return true;
  const uint64_t count = uint64_t{width_} * height_;
  auto rgb = Allocate(count * 3);
  if (!rgb) return false;
  for (uint64_t i = 0; i < count; ++i) {
    // The index is a byte and palette_ has 256 entries, so the access stays in bounds even for an
    // index past paletteSize_.
    const ImageColor& c = palette_[pixels_[i]];
    rgb[3 * i] = c.red;
    rgb[3 * i + 1] = c.green;
    rgb[3 * i + 2] = c.blue;
  }
  pixels_ = std::move(rgb);
  bpp_ = 24;
  paletteSize_ = 0;
  // A transparent index has no meaning once the pixels are no longer indexes.
  transparent_ = -1;
  return true;
}

bool ImageKit::Resample(uint32_t width, uint32_t height) {
  if (!pixels_ || !SizeAllowed(width, height)) return false;
  // In a grey palette the index is the intensity, so indexes can be averaged directly. In other
  // palettes the mean of two indexes is an unrelated colour, hence the step to 24 bits.
  const bool gray = IsGrayScale();
  if (!gray && bpp_ == 8 && !IncreaseBpp24()) return false;
  const uint32_t channels = gray ? 1 : 3;
  auto out = Allocate(uint64_t{width} * height * channels);
  if (!out) return false;
  // Taken only now because IncreaseBpp24 replaces the buffer.
  const uint8_t* in = pixels_.get();
  const double sx = double(width_) / width, sy = double(height_) / height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t ch = 0; ch < channels; ++ch) {
        double value;
        // One shrinking axis is enough to choose averaging for both.
        if (sx > 1 || sy > 1) {
          // Shrinking: the average of the source pixels the target covers.
          uint32_t x0 = uint32_t(x * sx), x1 = uint32_t((x + 1) * sx);
          uint32_t y0 = uint32_t(y * sy), y1 = uint32_t((y + 1) * sy);
          // On an axis that grows, the span can be empty: from 2 to 4 pixels sx is 0.5, and x = 0
          // gives x0 = x1 = 0. One source pixel is then taken, which also keeps the division below
          // from having a zero divisor.
          if (x1 <= x0) x1 = x0 + 1;
          if (y1 <= y0) y1 = y0 + 1;
          if (x1 > width_) x1 = width_;
          if (y1 > height_) y1 = height_;
          // 64 bits are needed: 64 megapixels of 255 reduced to one pixel add up to about 17
          // billion.
          uint64_t sum = 0;
          for (uint32_t yy = y0; yy < y1; ++yy) {
            for (uint32_t xx = x0; xx < x1; ++xx) {
              sum += in[(uint64_t{yy} * width_ + xx) * channels + ch];
            }
          }
          value = double(sum) / (uint64_t{x1 - x0} * (y1 - y0));
        } else {
          // Growing: bilinear between the four nearest source pixels.
          double fx = (x + 0.5) * sx - 0.5, fy = (y + 0.5) * sy - 0.5;
          // Sampling at pixel centres starts before the first one: from 2 to 4 pixels, x = 0 gives
          // -0.25. A negative value must not reach the unsigned conversion below.
          if (fx < 0) fx = 0;
          if (fy < 0) fy = 0;
          uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
          // The last column and row have no further neighbour and use themselves.
          uint32_t jx = ix + 1 < width_ ? ix + 1 : ix, jy = iy + 1 < height_ ? iy + 1 : iy;
          double ax = fx - ix, ay = fy - iy;
          auto at = [&](uint32_t px, uint32_t py) {
            return double(in[(uint64_t{py} * width_ + px) * channels + ch]);
          };
          value = (at(ix, iy) * (1 - ax) + at(jx, iy) * ax) * (1 - ay) +
                  (at(ix, jy) * (1 - ax) + at(jx, jy) * ax) * ay;
        }
        // Adding 0.5 rounds to nearest; a value of 255 becomes 255.5 and is cut back to 255.
        out[(uint64_t{y} * width + x) * channels + ch] = uint8_t(value + 0.5);
      }
    }
  }
  pixels_ = std::move(out);
  width_ = width;
  height_ = height;
  if (gray) {
    // The grey palette maps each index to its own intensity.
    for (uint32_t i = 0; i < 256; ++i) palette_[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    paletteSize_ = 256;
  }
  return true;
}

bool ImageKit::DecreaseBpp(uint32_t colours) {
  if (!pixels_) return false;
  if (colours == 0 || colours > 256) colours = 256;
  if (bpp_ == 8 && paletteSize_ <= colours) return true;
  // Paletted input takes the same path as true colour. From here on a failure leaves the picture
  // at 24 bits, no longer in its former palette.
  if (!IncreaseBpp24()) return false;
  const uint64_t count = uint64_t{width_} * height_;
  // Points into pixels_, which may therefore be replaced only after the last read of rgb.
  const uint8_t* rgb = pixels_.get();
  auto indexes = Allocate(count);
  if (!indexes) return false;
  if (ExactColours(rgb, count, colours, palette_, &paletteSize_, indexes.get())) {
    pixels_ = std::move(indexes);
    bpp_ = 8;
    transparent_ = -1;
    return true;
  }

  // Per cell: pixel count and channel sums.
  std::unique_ptr<uint32_t[]> counts(new (std::nothrow) uint32_t[kCells]());
  // A cell can hold all 64 megapixels, whose channel sum exceeds 32 bits, while its count still
  // fits.
  std::unique_ptr<uint64_t[]> sums(new (std::nothrow) uint64_t[3 * kCells]());
  std::unique_ptr<int16_t[]> map(new (std::nothrow) int16_t[kCells]);
  std::unique_ptr<uint32_t[]> cells(new (std::nothrow) uint32_t[kCells]);
  if (!counts || !sums || !map || !cells) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t c = Cell(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    ++counts[c];
    sums[3 * c] += rgb[3 * i];
    sums[3 * c + 1] += rgb[3 * i + 1];
    sums[3 * c + 2] += rgb[3 * i + 2];
  }
  uint32_t used = 0;
  for (uint32_t c = 0; c < kCells; ++c) {
    if (counts[c]) cells[used++] = c;
  }

  // Cut the box with the widest channel range at its median until there
  // are enough boxes (or no box can be cut).
  Box boxes[256];
  uint32_t boxCount = 1;
  boxes[0] = {0, used, 0, 0};
  MeasureBox(&boxes[0], cells.get());
  // Scratch space for one sort; no box has more than the `used` cells of the first.
  std::unique_ptr<uint32_t[]> sorted(new (std::nothrow) uint32_t[used > 0 ? used : 1]);
  if (!sorted) return false;
  while (boxCount < colours) {
    int bestBox = -1;
    uint32_t bestRange = 0;
    for (uint32_t b = 0; b < boxCount; ++b) {
      // The cells in the list are distinct, so a box of two or more has a range above zero; the
      // loop ends early only when each box is down to one cell.
      if (boxes[b].count >= 2 && boxes[b].range > bestRange) {
        bestRange = boxes[b].range;
        bestBox = int(b);
      }
    }
    if (bestBox < 0) break;
    Box& box = boxes[bestBox];
    const int ch = box.channel;
    // Counting sort of the box's cells by the channel, then the median.
    uint32_t* list = cells.get() + box.first;
    // Counts go one place up, so the running sums turn buckets[v] into the first position for
    // value v. For values 3, 5, 3, buckets[3] becomes 0 and buckets[5] becomes 2.
    uint32_t buckets[33] = {};
    for (uint32_t k = 0; k < box.count; ++k) ++buckets[CellChannel(list[k], ch) + 1];
    for (int v = 1; v < 33; ++v) buckets[v] += buckets[v - 1];
    uint64_t total = 0;
    for (uint32_t k = 0; k < box.count; ++k) {
      sorted[buckets[CellChannel(list[k], ch)]++] = list[k];
      total += counts[list[k]];
    }
    std::memcpy(list, sorted.get(), box.count * sizeof(uint32_t));
    uint64_t half = 0;
    uint32_t split = 0;
    // The median is taken over pixels, not cells. Counts 1, 1, 6 split after the second cell;
    // counts 6, 1, 1 stop at once with split 0, which the next step raises to 1. Both halves thus
    // get at least one cell.
    while (split + 1 < box.count && half + counts[list[split]] <= total / 2) {
      half += counts[list[split++]];
    }
    if (split == 0) split = 1;
    // Must precede the change to box.count, from which the new box's size is taken.
    boxes[boxCount] = {box.first + split, box.count - split, 0, 0};
    box.count = split;
    MeasureBox(&box, cells.get());
    MeasureBox(&boxes[boxCount], cells.get());
    ++boxCount;
  }

  paletteSize_ = 0;
  for (uint32_t b = 0; b < boxCount; ++b) {
    uint64_t n = 0, r = 0, g = 0, bl = 0;
    for (uint32_t k = 0; k < boxes[b].count; ++k) {
      uint32_t c = cells[boxes[b].first + k];
      n += counts[c];
      r += sums[3 * c];
      g += sums[3 * c + 1];
      bl += sums[3 * c + 2];
    }
    if (n == 0) continue;
    // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4.
    palette_[paletteSize_++] = {uint8_t((r + n / 2) / n), uint8_t((g + n / 2) / n),
                                uint8_t((bl + n / 2) / n)};
  }
  for (uint32_t c = 0; c < kCells; ++c) map[c] = -1;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t c = Cell(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    // The palette search runs once per occupied cell, not per pixel. It uses the cell's mean
    // colour, so a cell may get the entry of a neighbouring box if that is nearer. The count
    // cannot be zero, as this very pixel was counted.
    if (map[c] < 0) {
      map[c] = int16_t(
          NearestIndex({uint8_t(sums[3 * c] / counts[c]), uint8_t(sums[3 * c + 1] / counts[c]),
                        uint8_t(sums[3 * c + 2] / counts[c])}));
    }
    indexes[i] = uint8_t(map[c]);
  }
  pixels_ = std::move(indexes);
  bpp_ = 8;
  transparent_ = -1;
  return true;
}

bool ImageKit::Expand(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                      ImageColor fill) {
  if (!pixels_) return false;
  // Added in 64 bits so that huge margins are refused by SizeAllowed instead of wrapping to a
  // small canvas.
  const uint64_t width = uint64_t{width_} + left + right, height = uint64_t{height_} + top + bottom;
  if (!SizeAllowed(width, height)) return false;
  const uint32_t channels = bpp_ / 8;
  auto out = Allocate(width * height * channels);
  if (!out) return false;
  if (channels == 1) {
    std::memset(out.get(), NearestIndex(fill), width * height);
  } else {
    for (uint64_t i = 0; i < width * height; ++i) {
      out[3 * i] = fill.red;
      out[3 * i + 1] = fill.green;
      out[3 * i + 2] = fill.blue;
    }
  }
  for (uint32_t y = 0; y < height_; ++y) {
    // Rows keep their bytes, so palette indexes and the transparent index stay valid.
    std::memcpy(out.get() + ((y + top) * width + left) * channels,
                pixels_.get() + uint64_t{y} * width_ * channels, uint64_t{width_} * channels);
  }
  pixels_ = std::move(out);
  width_ = uint32_t(width);
  height_ = uint32_t(height);
  return true;
}

bool ImageKit::Encode(int32_t format, std::unique_ptr<uint8_t[]>* bytes, uint32_t* length) const {
  *length = 0;
  if (!pixels_) return false;
  if (format == kImageGif) return EncodeGif(*this, bytes, length);
  // Only JPEG uses the quality; a format other than these two gives false with length 0.
  if (format == kImageJpeg) return EncodeJpeg(*this, quality_, bytes, length);
  return false;
}
