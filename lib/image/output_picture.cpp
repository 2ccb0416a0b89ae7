/*
 * Turns top-down image bytes into bottom-up pictures of logical palette indices, and builds the
 * colour table those indices are looked up in. One path renders stored image blocks for a chosen
 * view, the other translates bytes already in device numbering. Both leave window colours at
 * 0-235, and the table puts the static colours behind them at 236-255. Input that cannot be drawn
 * gives an empty picture rather than an error.
 */
#include "image/output_picture.h"

#include <algorithm>

#include "image/system_palette.h"

namespace vx {

namespace {

constexpr int kPhotoFirst = 64;
constexpr std::uint8_t kLastWindowEntry = kWindowPaletteEntries - 1;

// The bound is tested before the sum is narrowed: 171 becomes 235, while 200 would give 264 and
// wrap to 8, an X-ray grey, so it becomes 235 instead.
std::uint8_t PhotoIndex(std::uint8_t v) {
  return v <= kLastWindowEntry - kPhotoFirst ? static_cast<std::uint8_t>(kPhotoFirst + v)
                                             : kLastWindowEntry;
}

}  // namespace

OutputPicture RenderOutputPicture(const OutputSources& s, int view_mode) {
  OutputPicture out;
  const bool scan = view_mode == 4;
  const int w = scan ? s.scan_width : s.width;
  const int h = scan ? s.scan_height : s.height;
  if (w <= 0 || h <= 0) return out;
  const bool need_xray = view_mode == 0 || view_mode == 2;
  const bool need_photo = view_mode == 1 || view_mode == 2;
  // Returns while width and height are still 0, so empty() holds; view 3 and other unlisted
  // numbers end here too.
  if ((scan && s.scan == nullptr) || (need_xray && s.xray == nullptr) ||
      (need_photo && s.photo == nullptr) || (!scan && !need_xray && !need_photo))
    return out;
  out.width = w;
  out.height = h;
  out.indices.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // Source row 0 lands in buffer row h - 1, which flips the picture.
    std::uint8_t* dst = out.indices.data() + static_cast<std::size_t>(h - 1 - y) * w;
    const std::size_t row = static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      std::uint8_t v = 0;
      if (scan) {
        v = PhotoIndex(s.scan[row + x]);
      } else if (view_mode == 0 || (view_mode == 2 && (x + y) % 2 == 0)) {
        v = s.xray[row + x];
      } else {
        v = PhotoIndex(s.photo[row + x]);
      }
      dst[x] = v;
    }
  }
  return out;
}

OutputPicture OutputPictureFromDisplay(std::span<const std::uint8_t> bits, int width, int height) {
  OutputPicture out;
  if (width <= 0 || height <= 0 || bits.size() < static_cast<std::size_t>(width) * height)
    return out;
  out.width = width;
  out.height = height;
  out.indices.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = bits.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* dst = out.indices.data() + static_cast<std::size_t>(height - 1 - y) * width;
    for (int x = 0; x < width; ++x) {
      const int d = src[x];
      if (d < kFirstWindowDevicePosition) {
        // Device 0-9 become 236-245, so they join 246-255, which already have the right numbers;
        // window colours 10-245 become 0-235.
        dst[x] = static_cast<std::uint8_t>(kWindowPaletteEntries + d);
      } else if (d >= kFirstWindowDevicePosition + kWindowPaletteEntries) {
        dst[x] = static_cast<std::uint8_t>(d);  // static colours 10-19 keep their numbers
      } else {
        dst[x] = static_cast<std::uint8_t>(d - kFirstWindowDevicePosition);
      }
    }
  }
  return out;
}

ColourTable OutputColourTable(std::span<const PaletteEntry> display_palette) {
  ColourTable t{};
  const std::size_t n = std::min<std::size_t>(display_palette.size(), kWindowPaletteEntries);
  for (std::size_t k = 0; k < n; ++k)
    t[k] =
        PaletteEntry{display_palette[k].red, display_palette[k].green, display_palette[k].blue, 0};
  for (int i = 0; i < kStaticColourCount; ++i)
    t[static_cast<std::size_t>(kWindowPaletteEntries) + static_cast<std::size_t>(i)] =
        kSystemStaticColours[static_cast<std::size_t>(i)];
  return t;
}

}  // namespace vx
