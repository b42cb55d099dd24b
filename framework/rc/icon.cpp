// Icon files: directory, bitmap headers and pixels.
#include "framework/rc/icon.h"

#include <algorithm>
#include <stdexcept>

namespace rc {

namespace {

// Checks .ico files and turns their bitmap images into ARGB pixels. ReadIconDirectory walks the
// directory entries, verifies that each image lies inside the file and, for bitmaps, that header,
// palette, colour rows and mask rows fit in the image's size. DecodeIconImage takes one of those
// entries with the same bytes, works out the same layout again and reads the pixels. U16 and U32
// assemble little-endian numbers without a bounds check, so the length has to be established
// before a field is read.
uint32_t U16(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
  return U16(b, at) | (U16(b, at + 2) << 16);
}

constexpr size_t kDirectoryHeader = 6, kEntry = 16, kBitmapHeader = 40;

}  // namespace

std::vector<IconImage> ReadIconDirectory(const std::vector<unsigned char>& ico) {
  if (ico.size() < kDirectoryHeader) throw std::runtime_error("too short for an icon file");
  if (U16(ico, 0) != 0 || U16(ico, 2) != 1) throw std::runtime_error("not an icon file");
  size_t count = U16(ico, 4);
  if (count == 0) throw std::runtime_error("the icon file holds no image");
  if (ico.size() < kDirectoryHeader + count * kEntry)
    throw std::runtime_error("the icon directory is cut short");
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; ++i) {
    size_t e = kDirectoryHeader + i * kEntry;
    IconImage img;
    img.width = ico[e] == 0 ? 256 : ico[e];
    img.height = ico[e + 1] == 0 ? 256 : ico[e + 1];
    img.colour_count = ico[e + 2];
    img.size = U32(ico, e + 8);
    img.offset = U32(ico, e + 12);
    // Comparing the size with what is left after the offset avoids a sum that could wrap; the
    // minimum of 8 bytes covers the four that the signature test reads.
    if (img.offset > ico.size() || img.size > ico.size() - img.offset || img.size < 8)
      throw std::runtime_error("image " + std::to_string(i + 1) + " lies outside the file");
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
    img.png = std::equal(kPng, kPng + 4, ico.begin() + img.offset);
    if (img.png) {
      img.bit_count = static_cast<int>(U16(ico, e + 6));
    } else {
      if (img.size < kBitmapHeader || U32(ico, img.offset) < kBitmapHeader)
        throw std::runtime_error("image " + std::to_string(i + 1) + " has no bitmap header");
      img.bit_count = static_cast<int>(U16(ico, img.offset + 14));
      int32_t w = static_cast<int32_t>(U32(ico, img.offset + 4));
      int32_t h = static_cast<int32_t>(U32(ico, img.offset + 8));
      // The bitmap's height counts colour rows and mask rows together, so a 32-pixel icon has to
      // say 64 here.
      if (w != img.width || h != 2 * img.height)
        throw std::runtime_error("image " + std::to_string(i + 1) +
                                 ": bitmap size does not match the directory");
      int b = img.bit_count;
      if (b != 1 && b != 4 && b != 8 && b != 24 && b != 32)
        throw std::runtime_error("image " + std::to_string(i + 1) + ": unsupported " +
                                 std::to_string(b) + " bits per pixel");
      if (U32(ico, img.offset + 16) != 0)
        throw std::runtime_error("image " + std::to_string(i + 1) + " is compressed");
      // A zero colour count in the header stands for the full palette, 16 entries at 4 bits.
      size_t colours =
          b <= 8 ? (U32(ico, img.offset + 32) ? U32(ico, img.offset + 32) : 1u << b) : 0;
      // Rows are padded to whole 32-bit units. A 32x32 image at 4 bits has 16 colour bytes and 4
      // mask bytes per row, so with a 40-byte header and 16 palette entries it needs 40 + 64 + 20
      // * 32 = 744 bytes.
      size_t xor_stride = ((static_cast<size_t>(w) * b + 31) / 32) * 4;
      size_t and_stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
      size_t need = U32(ico, img.offset) + colours * 4 + (xor_stride + and_stride) * img.height;
      if (need > img.size)
        throw std::runtime_error("image " + std::to_string(i + 1) + " is cut short");
    }
    images.push_back(img);
  }
  return images;
}

// Expects an image that ReadIconDirectory returned for these same bytes: header fields are read
// before the size check, and bit_count is not checked again.
std::vector<uint32_t> DecodeIconImage(const std::vector<unsigned char>& ico,
                                      const IconImage& image) {
  if (image.png) throw std::runtime_error("PNG icon images are not decoded here");
  const size_t at = image.offset;
  const size_t header = U32(ico, at);
  const int b = image.bit_count, w = image.width, h = image.height;
  const size_t colours = b <= 8 ? (U32(ico, at + 32) ? U32(ico, at + 32) : 1u << b) : 0;
  const size_t palette = at + header;
  const size_t xor_bits = palette + colours * 4;
  const size_t xor_stride = ((static_cast<size_t>(w) * b + 31) / 32) * 4;
  const size_t and_bits = xor_bits + xor_stride * h;
  const size_t and_stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  if (and_bits + and_stride * h > at + image.size || at + image.size > ico.size())
    throw std::runtime_error("icon image is cut short");

  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row) {
    // Bitmaps store the bottom row first.
    size_t src = xor_bits + xor_stride * (h - 1 - row);
    size_t mask = and_bits + and_stride * (h - 1 - row);
    for (int x = 0; x < w; ++x) {
      uint32_t argb = 0;
      if (b <= 8) {
        size_t bit = static_cast<size_t>(x) * b;
        unsigned byte = ico[src + bit / 8];
        // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12: byte 1
        // with a shift of 0, the low half.
        unsigned index = (byte >> (8 - b - bit % 8)) & ((1u << b) - 1);
        if (index >= colours) throw std::runtime_error("icon pixel outside its palette");
        size_t p = palette + index * 4;
        argb = 0xFF000000u | (ico[p + 2] << 16) | (ico[p + 1] << 8) | ico[p];
      } else if (b == 24) {
        size_t p = src + static_cast<size_t>(x) * 3;
        argb = 0xFF000000u | (ico[p + 2] << 16) | (ico[p + 1] << 8) | ico[p];
      } else {
        argb = U32(ico, src + static_cast<size_t>(x) * 4);
      }
      // The mask holds one bit per pixel, the leftmost in the high bit; a set bit wins over the
      // colour, even over the alpha of a 32-bit pixel.
      bool transparent = (ico[mask + x / 8] >> (7 - x % 8)) & 1;
      pixels[static_cast<size_t>(row) * w + x] = transparent ? 0 : argb;
    }
  }
  return pixels;
}

}  // namespace rc
