// GIF decoding and encoding of the image kit, over giflib. Only the first
// frame is decoded; later frames are walked block by block to count them,
// so an animation never costs more than one picture.
#include <gif_lib.h>

#include <cstring>

#include "byte_buffer.h"
#include "image_kit.h"

namespace {

struct Reader {
  const uint8_t* data;
  uint32_t length;
  uint32_t at;
};

int ReadBytes(GifFileType* gif, GifByteType* buffer, int n) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  uint32_t left = reader->length - reader->at;
  uint32_t take = n < 0 ? 0 : uint32_t(n) < left ? uint32_t(n) : left;
  std::memcpy(buffer, reader->data + reader->at, take);
  reader->at += take;
  return int(take);
}

int WriteBytes(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<ByteBuffer*>(gif->UserData);
  if (n < 0) return 0;
  out->PutBytes(bytes, uint32_t(n));
  return out->failed() ? 0 : n;
}

bool ReadFirstImage(GifFileType* gif, ImageKit* image) {
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 ||
      !ImageKit::SizeAllowed(uint32_t(desc.Width), uint32_t(desc.Height))) {
    return false;
  }
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return false;
  if (!image->SetPicture(uint32_t(desc.Width), uint32_t(desc.Height), 8)) return false;
  for (int i = 0; i < map->ColorCount; ++i) {
    image->SetPaletteColor(uint32_t(i), map->Colors[i].Red, map->Colors[i].Green,
                           map->Colors[i].Blue);
  }
  image->SetPaletteSize(uint32_t(map->ColorCount));
  uint8_t* out = image->mutablePixels();
  const uint32_t width = uint32_t(desc.Width), height = uint32_t(desc.Height);
  if (desc.Interlace) {
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (uint32_t y = kStart[pass]; y < height; y += kStep[pass]) {
        if (DGifGetLine(gif, out + uint64_t{y} * width, int(width)) != GIF_OK) return false;
      }
    }
  } else {
    for (uint32_t y = 0; y < height; ++y) {
      if (DGifGetLine(gif, out + uint64_t{y} * width, int(width)) != GIF_OK) return false;
    }
  }
  // Indexes past the palette would read beyond it later.
  for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
    if (out[i] >= map->ColorCount) out[i] = 0;
  }
  return true;
}

}  // namespace

bool DecodeGif(const uint8_t* data, uint32_t length, ImageKit* image) {
  Reader reader{data, length, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadBytes, &error);
  if (!gif) return false;
  bool decoded = false, done = false;
  uint32_t frames = 0;
  int32_t transparent = -1;
  while (!done) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      ++frames;
      if (!decoded) {
        if (!ReadFirstImage(gif, image)) break;
        decoded = true;
        continue;
      }
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) break;
      while (block) {
        if (DGifGetCodeNext(gif, &block) != GIF_OK) {
          done = true;
          break;
        }
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && !decoded && block && block[0] >= 4) {
        transparent = (block[1] & 1) ? block[4] : -1;
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          done = true;
          break;
        }
      }
    } else if (type == TERMINATE_RECORD_TYPE) {
      done = true;
    }
  }
  DGifCloseFile(gif, &error);
  if (!decoded) return false;
  image->SetFormat(kImageGif, frames);
  image->SetTransparentIndex(transparent < int32_t(image->paletteSize()) ? transparent : -1);
  return true;
}

bool EncodeGif(const ImageKit& image, std::unique_ptr<uint8_t[]>* bytes, uint32_t* length) {
  if (image.bpp() != 8 || image.paletteSize() == 0) return false;
  int colours = 2;
  while (colours < int(image.paletteSize())) colours *= 2;
  ColorMapObject* map = GifMakeMapObject(colours, nullptr);
  if (!map) return false;
  for (int i = 0; i < colours; ++i) {
    ImageColor c = image.GetPaletteColor(uint32_t(i));
    map->Colors[i] = {c.red, c.green, c.blue};
  }
  ByteBuffer out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteBytes, &error);
  bool ok = gif != nullptr;
  if (ok) {
    EGifSetGifVersion(gif, true);
    ok = EGifPutScreenDesc(gif, int(image.width()), int(image.height()), 8, 0, map) == GIF_OK;
    if (ok && image.transparentIndex() >= 0) {
      const GifByteType control[4] = {1, 0, 0, GifByteType(image.transparentIndex())};
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, int(image.width()), int(image.height()), false,
                                nullptr) == GIF_OK;
    for (uint32_t y = 0; ok && y < image.height(); ++y) {
      ok = EGifPutLine(gif, const_cast<GifPixelType*>(image.pixels() + uint64_t{y} * image.width()),
                       int(image.width())) == GIF_OK;
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  }
  GifFreeMapObject(map);
  if (!ok || out.failed()) return false;
  *bytes = ImageKit::Allocate(out.size());
  if (!*bytes) return false;
  std::memcpy(bytes->get(), out.data(), out.size());
  *length = out.size();
  return true;
}
