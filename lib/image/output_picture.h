// The picture of a phase that the bitmap files and the print-outs show: the
// image window's view at full image resolution. Pixels are logical palette
// indices (X-ray level v as v, photo value v as 64 + v), so that a colour
// table of the display palette at 0-235 shows them as the window does; the
// overlay goes on top as 236 + the index of one of the 20 static colours.
//
// Layout: width x height bytes, rows bottom-up (buffer row 0 is the bottom
// picture row), the layout of the overlay buffer routines and of bitmap files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/bitmap_file.h"
#include "image/palette_entry.h"

namespace vx {

struct OutputPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  bool empty() const { return width <= 0 || height <= 0; }
};

// Image blocks are width x height bytes, top row first (null = none).
struct OutputSources {
  const std::uint8_t* xray = nullptr;
  const std::uint8_t* photo = nullptr;  // aligned photo, the X-ray's size
  int width = 0;
  int height = 0;
  const std::uint8_t* scan = nullptr;
  int scan_width = 0;
  int scan_height = 0;
};

// View 0 the X-ray, 1 the aligned photo, 2 both interlaced like the display
// (the X-ray where x + y is even), 4 the scanned photo at its own size. Empty
// when the view's images are missing. Photo values above 171 (which the
// display cannot show in the photo's colours either) are stored as 235.
OutputPicture RenderOutputPicture(const OutputSources& sources, int view_mode);

// A picture of display bytes (device indices, `width` x `height`, rows top
// first), such as the projection window's display: device index d becomes
// logical d - 10; the static colours at device 0-9 and 246-255 become the
// overlay positions 236 + their static index, where the colour table holds
// them too.
OutputPicture OutputPictureFromDisplay(std::span<const std::uint8_t> display_bits, int width,
                                       int height);

// Entries 0-235 from `display_palette` (missing ones black), 236-255 the 20
// static colours in their device order (0-9, then 246-255); flags 0.
ColourTable OutputColourTable(std::span<const PaletteEntry> display_palette);

}  // namespace vx
