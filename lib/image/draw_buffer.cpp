/*
 * Turns an overlay colour into a pixel value and stamps lines of 13-pixel dots into a bottom-up
 * buffer. draw_line finds the value once, draw_line_value walks the line, and draw_pixel does the
 * bounds check and row flip for each dot, so the walk needs no clipping.
 */
#include "image/draw_buffer.h"

#include "image/system_palette.h"

namespace vx {

std::uint8_t OverlayColourValue(ColourRef colour, std::span<const PaletteEntry> device_head) {
  int index = NearestPaletteIndex(device_head, static_cast<std::uint8_t>(colour & 0xff),
                                  static_cast<std::uint8_t>((colour >> 8) & 0xff),
                                  static_cast<std::uint8_t>((colour >> 16) & 0xff));
  // A negative result is taken as entry 0, so the value does not fall below 236.
  if (index < 0) index = 0;
  return static_cast<std::uint8_t>(index + 236);
}

void draw_pixel(std::uint8_t* buffer, long width, long height, long x, long y, std::uint8_t value) {
  if (x < 2 || x >= width - 2 || y < 2 || y >= height - 2) return;
  auto put = [&](long px, long py) {
    buffer[static_cast<std::size_t>(height - 1 - py) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(px)] = value;
  };
  for (long dy = -1; dy <= 1; ++dy)
    for (long dx = -1; dx <= 1; ++dx) put(x + dx, y + dy);
  put(x - 2, y);
  put(x + 2, y);
  put(x, y - 2);
  put(x, y + 2);
}

void draw_line_value(std::uint8_t* buffer, int width, int height, long x1, long y1, long x2,
                     long y2, std::uint8_t value) {
  long dx = x2 > x1 ? x2 - x1 : x1 - x2;
  long dy = y2 > y1 ? y2 - y1 : y1 - y2;
  long sx = x2 >= x1 ? 1 : -1;
  long sy = y2 >= y1 ? 1 : -1;
  long x = x1;
  long y = y1;
  if (dx > dy) {
    // Starting at half the major span centres the steps: (0,0) to (4,2) puts dots at (0,0), (1,0),
    // (2,1), (3,1) and (4,2).
    long e = dx >> 1;
    while (x != x2) {
      draw_pixel(buffer, width, height, x, y, value);
      e += dy;
      if (e > dx) {
        e -= dx;
        y += sy;
      }
      x += sx;
    }
  } else {
    // Equal spans come here too; for a single point the loop does not run and only the final dot
    // is drawn.
    long e = dy >> 1;
    while (y != y2) {
      draw_pixel(buffer, width, height, x, y, value);
      e += dx;
      if (e > dy) {
        e -= dy;
        x += sx;
      }
      y += sy;
    }
  }
  draw_pixel(buffer, width, height, x2, y2, value);
}

void draw_line(std::uint8_t* buffer, int width, int height, long x1, long y1, long x2, long y2,
               ColourRef colour, std::span<const PaletteEntry> device_head) {
  draw_line_value(buffer, width, height, x1, y1, x2, y2, OverlayColourValue(colour, device_head));
}

}  // namespace vx
