// Fuzz target: preparing a picture for the book. The input is probed (both
// probe walks), its palette block or BMP mapping copied when the probe finds
// it usable (the copy must stay inside its buffer), decoded by the image
// kit, and, when it decodes to a small picture, prepared within a budget as
// JPEG and as GIF.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image_info.h"
#include "image_kit.h"
#include "image_preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  ImageInfo info;
  info.Parse(bytes.data(), uint32_t(size), true);
  if (info.ParseGifOrBmp(bytes.data(), uint32_t(size)) && info.IsUsable()) {
    std::vector<uint8_t> copy(size + info.PaletteBlockSize());
    if (info.CopyWithPaletteMapping(copy.data()) > copy.size()) std::abort();
  }
  ImageKit image;
  if (!image.Decode(data, uint32_t(size))) return 0;
  if (ImageKit::LargestAllocation() > ImageKit::kMaxAllocation) std::abort();
  if (uint64_t{image.width()} * image.height() > 256 * 256) return 0;
  for (bool jpeg : {true, false}) {
    auto buffer = std::make_unique<uint8_t[]>(size);
    std::copy(data, data + size, buffer.get());
    uint32_t length = uint32_t(size);
    int32_t kind = 0;
    const uint32_t budget = 4000;
    if (PrepareImageForBook(&buffer, &length, &kind, budget, jpeg) && length > budget) std::abort();
  }
  return 0;
}
