// Reading .ico files: the icon directory with its images, and the pixels of an image in the
// bitmap form (1, 4, 8, 24 or 32 bits per pixel with an AND mask), so that the compiler can check
// icon files and the windows can draw them without an image plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct IconImage {
  int width = 0, height = 0;  // pixels
  int colour_count = 0;       // from the directory entry; 0 means 256 or more
  int bit_count = 0;          // bits per pixel of the image itself (its bitmap header)
  bool png = false;           // the image is stored as PNG, not as a bitmap
  size_t offset = 0, size = 0;
};

// The images of an icon file. Throws std::runtime_error with a plain reason when `ico` is not a
// well-formed icon file.
std::vector<IconImage> ReadIconDirectory(const std::vector<unsigned char>& ico);

// The pixels of a bitmap image of `ico`, top row first, as 0xAARRGGBB; pixels the AND mask marks
// transparent are 0. Throws std::runtime_error for PNG images or a damaged bitmap.
std::vector<uint32_t> DecodeIconImage(const std::vector<unsigned char>& ico,
                                      const IconImage& image);

}  // namespace rc
