/*
 * Builds complete bitmap and PNG files in memory from indexed or RGB pixels. The bitmap encoders
 * start from Headers and append the rows in the order given, since input and file both run
 * bottom-up, with zero bytes to fill each row. The PNG encoders first put the top row first,
 * indexed pixels also passing through the colour table, and then share EncodePng. Only the PNG
 * path reports errors through a Result.
 */
#include "image/bitmap_file.h"

#include <png.h>

#include <algorithm>
#include <cctype>

namespace vx {

namespace {

// Shifting out the low byte first gives the little-endian order of bitmap files on any host: 1078,
// or 0x0436, becomes 36 04.
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xff));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>((v >> (8 * k)) & 0xff));
}

constexpr std::uint32_t kPixelsPerMetre72Dpi = 2835;

std::vector<std::uint8_t> Headers(int width, int height, std::uint16_t bits, std::uint32_t colours,
                                  std::uint32_t row_bytes) {
  // The pixels start after both headers and the table: 14 + 40 + 256 * 4 = 1078 for 8 bits, and 54
  // for 24 bits, which has no table.
  const std::uint32_t offset = 14 + 40 + colours * 4;
  const std::uint32_t image = row_bytes * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> b;
  // Reserves room for the whole file, so that the callers' appends need not reallocate.
  b.reserve(offset + image);
  b.push_back('B');
  b.push_back('M');
  Put32(b, offset + image);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);  // no compression
  Put32(b, image);
  Put32(b, kPixelsPerMetre72Dpi);
  Put32(b, kPixelsPerMetre72Dpi);
  Put32(b, colours);
  Put32(b, 0);
  return b;
}

Result<std::vector<std::uint8_t>> EncodePng(int width, int height,
                                            const std::vector<std::uint8_t>& rgb_top_down,
                                            const std::string& name) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer given, libpng only works out the size. A row stride of 0 means rows packed
  // without padding, so the input must hold width * 3 * height bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgb_top_down.data(), 0, nullptr))
    return Result<std::vector<std::uint8_t>>::Error(name + ": cannot encode the PNG image (" +
                                                    png.message + ")");
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgb_top_down.data(), 0, nullptr))
    return Result<std::vector<std::uint8_t>>::Error(name + ": cannot encode the PNG image (" +
                                                    png.message + ")");
  // The second call leaves in size the number of bytes written, so the vector ends where the PNG
  // does.
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeIndexedBmp(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           const ColourTable& colours) {
  // Adding 3 and clearing the two low bits rounds up to a multiple of 4: width 5 gives 8, so each
  // row ends in three zero bytes.
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) + 3u) & ~3u;
  std::vector<std::uint8_t> b = Headers(width, height, 8, 256, row_bytes);
  for (const PaletteEntry& c : colours) {
    b.push_back(c.blue);
    b.push_back(c.green);
    b.push_back(c.red);
    b.push_back(0);
  }
  for (int r = 0; r < height; ++r) {
    const auto row =
        indices.subspan(static_cast<std::size_t>(r) * width, static_cast<std::size_t>(width));
    b.insert(b.end(), row.begin(), row.end());
    b.insert(b.end(), row_bytes - static_cast<std::uint32_t>(width), 0);
  }
  return b;
}

std::vector<std::uint8_t> EncodeRgbBmp(int width, int height, std::span<const std::uint8_t> rgb) {
  // The rounding works on bytes, not pixels: width 5 is 15 bytes and becomes 16.
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * 3u + 3u) & ~3u;
  std::vector<std::uint8_t> b = Headers(width, height, 24, 0, row_bytes);
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* row = rgb.data() + static_cast<std::size_t>(r) * width * 3;
    for (int x = 0; x < width; ++x) {
      const auto px = static_cast<std::size_t>(x) * 3;
      b.push_back(row[px + 2]);
      b.push_back(row[px + 1]);
      b.push_back(row[px]);
    }
    b.insert(b.end(), row_bytes - static_cast<std::uint32_t>(width) * 3u, 0);
  }
  return b;
}

std::vector<std::uint8_t> IndexedToRgbTopDown(int width, int height,
                                              std::span<const std::uint8_t> indices,
                                              const ColourTable& colours) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int r = 0; r < height; ++r) {
    // Picture row 0 comes from buffer row height - 1, the last one stored.
    const std::uint8_t* src = indices.data() + static_cast<std::size_t>(height - 1 - r) * width;
    std::uint8_t* dst = rgb.data() + static_cast<std::size_t>(r) * width * 3;
    for (int x = 0; x < width; ++x) {
      // A byte index cannot exceed 255, so it stays inside the 256-entry table.
      const PaletteEntry& c = colours[src[x]];
      const auto px = static_cast<std::size_t>(x) * 3;
      dst[px] = c.red;
      dst[px + 1] = c.green;
      dst[px + 2] = c.blue;
    }
  }
  return rgb;
}

Result<std::vector<std::uint8_t>> EncodeIndexedPng(int width, int height,
                                                   std::span<const std::uint8_t> indices,
                                                   const ColourTable& colours,
                                                   const std::string& name) {
  return EncodePng(width, height, IndexedToRgbTopDown(width, height, indices, colours), name);
}

Result<std::vector<std::uint8_t>> EncodeRgbPng(int width, int height,
                                               std::span<const std::uint8_t> rgb,
                                               const std::string& name) {
  std::vector<std::uint8_t> top_down(rgb.size());
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // Only the row order changes, as the samples are already red, green, blue. The copy covers
  // height full rows, so rgb must hold at least that many.
  for (int r = 0; r < height; ++r)
    std::copy_n(rgb.data() + static_cast<std::size_t>(height - 1 - r) * row, row,
                top_down.data() + static_cast<std::size_t>(r) * row);
  return EncodePng(width, height, top_down, name);
}

bool HasPngSuffix(const std::string& path) {
  // For a shorter path, size() - 4 would wrap around and substr would throw.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // The lambda takes unsigned char because tolower is undefined for most negative values, which a
  // plain char can hold.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".png";
}

}  // namespace vx
