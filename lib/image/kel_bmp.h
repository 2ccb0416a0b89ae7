// Reading a device-independent bitmap file (uncompressed, 1, 4 or 8 bits per
// pixel) into a plain indexed image and its colour table. Turning the result
// into a device bitmap and palette is the platform layer's part.
//
// File layout read: "BM" file header of 14 bytes (pixel-data offset, uint32 at
// 10), information header from offset 14 (its size, uint32 at 14, at least 40;
// width int32 at 18, height int32 at 22, bit count and compression read
// together as one uint32 at 28), then the colour table of 2^b four-byte entries
// (blue, green, red, reserved) right behind the information header, then the
// rows, each ((width * b + 31) div 32) * 4 bytes, bottom row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/palette_entry.h"
#include "mem/result.h"

namespace vx {

inline constexpr std::int32_t kMaxBmpSide = 32767;

struct BmpImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t bit_count = 0;        // 1, 4 or 8
  std::vector<PaletteEntry> palette;  // 2^bit_count entries, flags kPcReserved
  std::vector<std::uint8_t> indices;  // width * height palette indices, top row first
};

// Bytes in one stored row of `width` pixels of `bits` bits each (padded to 4 bytes).
std::uint64_t BmpRowBytes(std::int64_t width, std::uint32_t bits);

// Decodes a bitmap file held in memory; `name` is used in messages. Refuses
// (message "NAME: ...") files without the "BM" signature, shorter than the
// headers, whose bit count and compression read as b > 8 (24-bit and every
// compressed file) or b other than 1, 4, 8, whose width or height is <= 0 or
// above kMaxBmpSide (top-down bitmaps with negative height are refused too),
// whose colour table or rows are cut short, or whose pixel-data offset lies
// inside the headers and colour table or beyond the end of the file. The rows
// are read from the pixel-data offset, which may leave a gap behind the table.
// Throws only std::bad_alloc, for the colour table and the rows.
Result<BmpImage> ParseBmpImage(const std::vector<std::uint8_t>& bytes, const std::string& name);

// ParseBmpImage on the file's contents; a file that cannot be read is refused
// with a message naming it. Nothing is kept or leaked on a refusal. Throws
// only std::bad_alloc.
Result<BmpImage> ReadBmpImage(const std::string& path);

}  // namespace vx
