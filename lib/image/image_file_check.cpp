#include "image/image_file_check.h"

#include <algorithm>
#include <span>

namespace vx {

bool RleBitmapIsWhole(std::span<const std::uint8_t> file, std::uint64_t offset, std::uint64_t rows,
                      bool rle4) {
  std::uint64_t i = offset, row = 0;
  const std::uint64_t n = file.size();
  while (row < rows) {
    if (i + 2 > n) return false;
    const std::uint8_t count = file[i], code = file[i + 1];
    i += 2;
    if (count != 0) continue;  // a run of `count` pixels
    if (code == 0) {           // end of the row
      ++row;
    } else if (code == 1) {  // end of the bitmap: the rows left stay blank
      return true;
    } else if (code == 2) {  // a jump right and down
      if (i + 2 > n) return false;
      row += file[i + 1];
      i += 2;
    } else {  // `code` pixels as they are, padded to whole 16-bit words
      const std::uint64_t bytes = rle4 ? (code + 1u) / 2 : code;
      i += (bytes + 1) / 2 * 2;
    }
  }
  return true;
}

bool PngChunksFit(std::span<const std::uint8_t> file) {
  std::uint64_t i = 8;
  while (i + 12 <= file.size()) {
    const std::uint64_t length = static_cast<std::uint64_t>(file[i]) << 24 |
                                 static_cast<std::uint64_t>(file[i + 1]) << 16 |
                                 static_cast<std::uint64_t>(file[i + 2]) << 8 | file[i + 3];
    if (i + 12 + length > file.size()) return false;
    if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(i + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(i + 8), "IEND"))
      return true;
    i += 12 + length;
  }
  return false;
}

std::uint64_t JpegMaxPixels(std::span<const std::uint8_t> file) {
  std::size_t i = 2;
  while (i + 3 < file.size()) {
    if (file[i] != 0xFF) return 0;
    const std::uint8_t marker = file[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;  // a scan or the end before any frame
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (marker >= 0xC9) return 0;  // arithmetic coding
      // A bit a block is 512 pixels a byte; the file's bytes bound the coded data's.
      return static_cast<std::uint64_t>(file.size()) * 512;
    }
    i += 2 + (static_cast<std::size_t>(file[i + 2]) << 8 | file[i + 3]);
  }
  return 0;
}

std::uint64_t DecodeMemoryBudget(std::uint64_t file_bytes) {
  return std::max<std::uint64_t>(std::uint64_t{240} << 20, file_bytes * 256);
}

}  // namespace vx
