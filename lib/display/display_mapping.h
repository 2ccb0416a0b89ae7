// The mapping between X-ray image pixels and the image window's client area.
//
// Image pixels: x from the left edge, y down from the top row. Client pixels:
// the window's client area, (0, 0) at its top-left corner, y down. ZoomStep is
// 2 in the normal view (origin 0) and 1 when zoomed; the origin is the image
// column and row shown at client (0, 0). All divisions truncate toward zero.
#pragma once

#include <cstdint>

namespace vx::display {

struct DisplayMapping {
  std::int16_t zoom_step = 2;  // a step below 1 is taken as 1
  std::int16_t origin_x = 0;
  std::int16_t origin_y = 0;
};

struct ClientPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ClientPoint&, const ClientPoint&) = default;
};

struct ImagePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

// Window size in pixels.
struct DisplaySize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

// The image window's creation size, and the display size while maximized.
inline constexpr DisplaySize kImageWindowSize{636, 664};
inline constexpr DisplaySize kMaximizedDisplaySize{1024, 720};

// Truncation toward zero that is defined for every float: values beyond the
// 32-bit range saturate, NaN gives 0.
std::int32_t TruncateToInt32(float v);

// Image -> client: (x div step - OriginX, y div step - OriginY).
ClientPoint ImageToClient(std::int32_t x, std::int32_t y, const DisplayMapping& mapping);

// Client -> image: ((cx + OriginX) * step, (cy + OriginY) * step).
ImagePoint ClientToImage(std::int32_t cx, std::int32_t cy, const DisplayMapping& mapping);

// Image -> client with the overlay's scale factor: each coordinate is
// trunc(scale * (v div step - origin)), the product in single precision. A
// product beyond the 32-bit range saturates; NaN gives 0. Scale 1.0f equals
// ImageToClient.
ClientPoint ImageToClientScaled(std::int32_t x, std::int32_t y, const DisplayMapping& mapping,
                                float scale);

// Size of the display buffer: 1024 x 720 while the window is maximized, else
// the recorded window size (the creation size, updated on every resize while
// not maximized).
DisplaySize DisplaySizeFor(bool maximized, DisplaySize recorded);

// The mapping after zooming in at client (x, y): step 1, and the origin that
// brings image point (2x, 2y) to the middle of the display: (2x - 512,
// 2y - 360) when maximized, else (2x - W div 2, 2y - H div 2) with the recorded
// size. Not clamped to the image. The origin is stored in 16 bits, as the
// window keeps it; client positions inside any window fit.
DisplayMapping ZoomInAtPoint(std::int32_t x, std::int32_t y, bool maximized, DisplaySize recorded);

// The normal view: step 2, origin (0, 0).
inline constexpr DisplayMapping kZoomedOut{2, 0, 0};

}  // namespace vx::display
