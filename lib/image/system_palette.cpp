/*
 * Lays out an 8-bit display's palette from fixed colours and a window's own entries, and finds the
 * closest match for a colour in a list of entries. Both functions work on the spans they are given
 * and keep no state.
 */
#include "image/system_palette.h"

#include <algorithm>

namespace vx {

// Array index and device position part after element 9: element 10 belongs at position 246.
const std::array<PaletteEntry, kStaticColourCount> kSystemStaticColours = {{
    {0, 0, 0, 0},        // 0 black
    {128, 0, 0, 0},      // 1 dark red
    {0, 128, 0, 0},      // 2 dark green
    {128, 128, 0, 0},    // 3 dark yellow
    {0, 0, 128, 0},      // 4 dark blue
    {128, 0, 128, 0},    // 5 dark magenta
    {0, 128, 128, 0},    // 6 dark cyan
    {192, 192, 192, 0},  // 7 light grey
    {192, 220, 192, 0},  // 8 money green
    {166, 202, 240, 0},  // 9 sky blue
    {255, 251, 240, 0},  // 246 cream
    {160, 160, 164, 0},  // 247 medium grey
    {128, 128, 128, 0},  // 248 dark grey
    {255, 0, 0, 0},      // 249 red
    {0, 255, 0, 0},      // 250 green
    {255, 255, 0, 0},    // 251 yellow
    {0, 0, 255, 0},      // 252 blue
    {255, 0, 255, 0},    // 253 magenta
    {0, 255, 255, 0},    // 254 cyan
    {255, 255, 255, 0},  // 255 white
}};

std::array<PaletteEntry, kDevicePaletteSize> BuildDevicePalette(
    std::span<const PaletteEntry> logical) {
  std::array<PaletteEntry, kDevicePaletteSize> device{};
  for (int i = 0; i < kStaticColourCount; ++i)
    device[StaticColourPosition(i)] = kSystemStaticColours[i];
  // Clamped so that a longer palette cannot run into the static colours: entry 235 lands at 245,
  // the last free position.
  std::size_t n = std::min<std::size_t>(logical.size(), kWindowPaletteEntries);
  for (std::size_t k = 0; k < n; ++k) device[k + kFirstWindowDevicePosition] = logical[k];
  return device;
}

int NearestPaletteIndex(std::span<const PaletteEntry> entries, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue) {
  int best = -1;
  long best_distance = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Widened to signed long so that a difference can be negative before it is squared.
    long dr = long{entries[i].red} - red;
    long dg = long{entries[i].green} - green;
    long db = long{entries[i].blue} - blue;
    long d = dr * dr + dg * dg + db * db;
    // The strict comparison leaves the earlier entry in place on a tie; best < 0 admits the first
    // entry whatever its distance.
    if (best < 0 || d < best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  return best;
}

}  // namespace vx
