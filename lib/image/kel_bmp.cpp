/*
 * Checks an indexed bitmap file held in memory and unpacks it to one byte per pixel, top row
 * first. ParseBmpImage validates the headers, then the colour table, the pixel offset and the row
 * data, and each check makes the reads or subtractions after it valid. The sums are done in 64
 * bits, and the pixel array is allocated only once the file is known to hold all rows.
 * ReadBmpImage only adds loading the file.
 */
#include "image/kel_bmp.h"

#include "mem/atomic_file.h"

namespace vx {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kMinInfoHeaderBytes = 40;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `p`
// matters.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t ReadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadU32(p)); }

}  // namespace

std::uint64_t BmpRowBytes(std::int64_t width, std::uint32_t bits) {
  // Rounds the bits up to whole 32-bit words: 5 pixels of 4 bits are 20 bits, so 4 bytes; 33
  // pixels of 1 bit take 8.
  return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
}

Result<BmpImage> ParseBmpImage(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  using R = Result<BmpImage>;
  const std::uint64_t size = bytes.size();
  // Covers all the fixed-offset header reads below and keeps size - kFileHeaderBytes from
  // wrapping.
  if (size < kFileHeaderBytes + kMinInfoHeaderBytes)
    return R::Error(name + ": bitmap header is cut short");
  const std::uint8_t* d = bytes.data();
  if (d[0] != 'B' || d[1] != 'M') return R::Error(name + ": not a bitmap file");
  std::uint32_t info_bytes = ReadU32(d + 14);
  if (info_bytes < kMinInfoHeaderBytes || info_bytes > size - kFileHeaderBytes)
    return R::Error(name + ": bitmap information header size " + std::to_string(info_bytes) +
                    " is not valid");

  // Bit count and compression together: any compression makes this >= 65536.
  std::uint32_t b = ReadU32(d + 28);
  if (b > 8)
    return R::Error(name + ": only uncompressed bitmaps of up to 8 bits per pixel are supported");
  if (b != 1 && b != 4 && b != 8)
    return R::Error(name + ": bit count " + std::to_string(b) + " is not supported");

  BmpImage image;
  image.width = ReadI32(d + 18);
  image.height = ReadI32(d + 22);
  image.bit_count = b;
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxBmpSide ||
      image.height > kMaxBmpSide) {
    return R::Error(name + ": bitmap size " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " is not valid");
  }

  // The table is taken to have its full 2^b entries; the header's own colour count is not read. An
  // 8-bit file with a 40-byte information header thus needs its pixels at 14 + 40 + 1024 = 1078 or
  // later.
  const std::uint64_t colours = std::uint64_t{1} << b;
  const std::uint64_t table_at = kFileHeaderBytes + info_bytes;
  const std::uint64_t table_end = table_at + 4 * colours;
  if (table_end > size) return R::Error(name + ": bitmap colour table is cut short");

  const std::uint64_t bits_at = ReadU32(d + 10);
  if (bits_at < table_end)
    return R::Error(name + ": bitmap pixel data offset " + std::to_string(bits_at) +
                    " lies inside the headers");
  // Must precede the length check below, whose unsigned size - bits_at would otherwise wrap.
  if (bits_at > size)
    return R::Error(name + ": bitmap pixel data offset " + std::to_string(bits_at) +
                    " lies beyond the end of the file");

  const std::uint64_t row_bytes = BmpRowBytes(image.width, b);
  const std::uint64_t image_bytes = row_bytes * static_cast<std::uint64_t>(image.height);
  if (size - bits_at < image_bytes) {
    return R::Error(name + ": bitmap pixel data is cut short (" + std::to_string(image.width) +
                    " x " + std::to_string(image.height) + " pixels expected)");
  }

  image.palette.resize(colours);
  for (std::uint64_t i = 0; i < colours; ++i) {
    const std::uint8_t* e = d + table_at + 4 * i;
    image.palette[i] = PaletteEntry{e[2], e[1], e[0], kPcReserved};
  }

  const auto w = static_cast<std::size_t>(image.width);
  const auto h = static_cast<std::size_t>(image.height);
  image.indices.resize(w * h);
  // With 4 bits there are 2 pixels per byte and the mask is 15: byte 0xA7 gives shift 4 and index
  // 10 for the left pixel, then shift 0 and index 7.
  const std::uint32_t per_byte = 8 / b;
  const std::uint8_t mask = static_cast<std::uint8_t>((1u << b) - 1);
  for (std::size_t r = 0; r < h; ++r) {
    // Stored bottom row first.
    const std::uint8_t* row = d + bits_at + (h - 1 - r) * row_bytes;
    std::uint8_t* out = image.indices.data() + r * w;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t byte = row[x / per_byte];
      // The leftmost pixel sits in the highest bits.
      unsigned shift = 8 - b * (static_cast<unsigned>(x % per_byte) + 1);
      // The mask keeps the index below 2^b, so it is within the palette whatever the file holds.
      out[x] = static_cast<std::uint8_t>((byte >> shift) & mask);
    }
  }
  return image;
}

Result<BmpImage> ReadBmpImage(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  return ParseBmpImage(*bytes, path);
}

}  // namespace vx
