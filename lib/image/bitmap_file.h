// Writing pictures as Windows bitmap files (8-bit with a colour table, or
// 24-bit) and as PNG files. Everything is encoded in memory; writing the bytes
// (atomically) is the caller's part.
//
// Pixel layout of the inputs: `width` x `height`, rows bottom-up (buffer row
// 0 is the bottom picture row, as bitmap files store them), no padding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/palette_entry.h"
#include "mem/result.h"

namespace vx {

using ColourTable = std::array<PaletteEntry, 256>;

// An uncompressed 8-bit bitmap file: 14-byte file header, 40-byte
// information header (72 dpi), the 256 colours (blue, green, red, 0) of
// `colours` (flags ignored), the rows padded to 4 bytes. `indices` holds
// width * height bytes.
std::vector<std::uint8_t> EncodeIndexedBmp(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           const ColourTable& colours);
// An uncompressed 24-bit bitmap file of `rgb` (three bytes red, green, blue
// per pixel, rows bottom-up).
std::vector<std::uint8_t> EncodeRgbBmp(int width, int height, std::span<const std::uint8_t> rgb);

// A PNG of the same pictures (8-bit RGB samples, rows as seen: top first in
// the file). `name` is used in the message when encoding fails.
Result<std::vector<std::uint8_t>> EncodeIndexedPng(int width, int height,
                                                   std::span<const std::uint8_t> indices,
                                                   const ColourTable& colours,
                                                   const std::string& name);
Result<std::vector<std::uint8_t>> EncodeRgbPng(int width, int height,
                                               std::span<const std::uint8_t> rgb,
                                               const std::string& name);

// The indexed picture (rows bottom-up) as RGB, rows top first.
std::vector<std::uint8_t> IndexedToRgbTopDown(int width, int height,
                                              std::span<const std::uint8_t> indices,
                                              const ColourTable& colours);

// True when `path` ends in ".png" (any letter case).
bool HasPngSuffix(const std::string& path);

}  // namespace vx
