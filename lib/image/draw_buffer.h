// Overlay drawing into an 8-bit pixel buffer (the bitmap output of the image
// window), as opposed to drawing on a window.
//
// Buffer layout: `width` x `height` bytes, rows bottom-up: picture row r (y
// down from the top) is buffer row height - 1 - r. Coordinates are buffer
// pixels, x to the right, y down. The caller owns the buffer; nothing here
// allocates or fails.
#pragma once

#include <cstdint>
#include <span>

#include "image/palette_entry.h"

namespace vx {

// A colour as a 32-bit value 0x00BBGGRR.
using ColourRef = std::uint32_t;

constexpr ColourRef MakeColourRef(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return ColourRef{red} | (ColourRef{green} << 8) | (ColourRef{blue} << 16);
}

// Pixel value that shows `colour` in an output bitmap whose colour table holds
// `device_head` at positions 236-255: 236 + NearestPaletteIndex(device_head,
// colour). `device_head` is the first 20 entries of the device palette as the
// display holds them (device positions 0-19); it must not be empty.
std::uint8_t OverlayColourValue(ColourRef colour, std::span<const PaletteEntry> device_head);

// Writes `value` to the 13-pixel dot centred on (x, y): the 3 x 3 block around
// it and the four pixels two away horizontally and vertically. The dot is
// drawn only when 2 <= x < width - 2 and 2 <= y < height - 2, otherwise not at
// all, so it never touches the buffer's border or outside it.
void draw_pixel(std::uint8_t* buffer, long width, long height, long x, long y, std::uint8_t value);

// Dots along the line from (x1, y1) to (x2, y2) by integer Bresenham stepping,
// one dot per step along the major axis, and always a last dot at (x2, y2).
void draw_line_value(std::uint8_t* buffer, int width, int height, long x1, long y1, long x2,
                     long y2, std::uint8_t value);

// draw_line_value with the value OverlayColourValue(colour, device_head),
// looked up once for the whole line.
void draw_line(std::uint8_t* buffer, int width, int height, long x1, long y1, long x2, long y2,
               ColourRef colour, std::span<const PaletteEntry> device_head);

}  // namespace vx
