// One colour of a logical or device palette: red, green, blue and flags, one
// byte each, in that order.
#pragma once

#include <cstdint>

namespace vx {

// The flag every entry of the image window's palette carries so that its
// colour can be changed in place (palette animation) without re-rendering.
inline constexpr std::uint8_t kPcReserved = 1;

struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

}  // namespace vx
