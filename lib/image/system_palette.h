// The 256-entry device palette of an 8-bit display: 20 static colours at device
// positions 0-9 and 246-255, the window's logical entries 0-235 at 10-245.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/palette_entry.h"

namespace vx {

inline constexpr int kDevicePaletteSize = 256;
inline constexpr int kStaticColourCount = 20;
// Logical entries that fit between the two runs of static colours.
inline constexpr int kWindowPaletteEntries = 236;
// Device position of logical entry 0.
inline constexpr int kFirstWindowDevicePosition = 10;

// The static colours in the order of their device positions (0-9, then
// 246-255); flags are 0. Position of element i: StaticColourPosition(i).
extern const std::array<PaletteEntry, kStaticColourCount> kSystemStaticColours;

// Device position of static colour i (0 <= i < 20): i for i < 10, else 236 + i.
constexpr int StaticColourPosition(int i) { return i < 10 ? i : 236 + i; }

// The device palette after the window's palette is realized in the foreground:
// static colours at 0-9 and 246-255, logical entry k at device position k + 10.
// `logical` supplies entries 0..n-1 (n <= 236; entries past 236 are ignored);
// device positions of missing logical entries are left zero.
std::array<PaletteEntry, kDevicePaletteSize> BuildDevicePalette(
    std::span<const PaletteEntry> logical);

// Index in `entries` of the colour nearest to (red, green, blue): the smallest
// squared distance (dr^2 + dg^2 + db^2), the lowest index among equals; flags
// are not compared. Returns -1 only when `entries` is empty.
int NearestPaletteIndex(std::span<const PaletteEntry> entries, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue);

}  // namespace vx
