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
  // The wheel's finer levels: client pixels per image pixel = scale_num /
  // scale_den, the origin then in client pixels of that scale. 0 (the
  // default) takes 1 / zoom_step and the step's own formulas.
  std::int16_t scale_num = 0;
  std::int16_t scale_den = 0;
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

// Image -> client: (x div step - OriginX, y div step - OriginY). At a scale
// of the wheel's finer levels: the client pixel that holds the centre of the
// image pixel, floor((x + 1/2) * scale) - origin.
ClientPoint ImageToClient(std::int32_t x, std::int32_t y, const DisplayMapping& mapping);

// Client -> image: ((cx + OriginX) * step, (cy + OriginY) * step). At a
// scale of the wheel's finer levels: the image pixel under the client
// pixel's centre, floor((cx + origin + 1/2) / scale); a landmark placed there
// keeps every image pixel the scale can show, and maps back to the client
// pixel clicked (or, above full resolution, the middle of the pixel's block).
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

// The wheel's zoom levels, as client pixels per image pixel (num / den): 1,
// 1.5, 2, 3, 4, 6 and 8 times the normal view. Level 0 is the normal view
// (step 2), level 2 the right button's zoom (step 1).
struct ZoomScale {
  std::int16_t num = 1;
  std::int16_t den = 2;
};
inline constexpr int kZoomLevelCount = 7;
inline constexpr ZoomScale kZoomLevels[kZoomLevelCount] = {{1, 2}, {3, 4}, {1, 1}, {3, 2},
                                                           {2, 1}, {3, 1}, {4, 1}};
inline constexpr int kNormalZoomLevel = 0;
inline constexpr int kStepOneZoomLevel = 2;
// "1", "1.5", ... "8": the level as a magnification of the normal view.
const char* ZoomLevelName(int level);

// The mapping of zoom level `level` (clamped to 0-6) with `origin`: levels
// 0 and 2 as the steps 2 and 1 map, the others through their scale.
DisplayMapping MappingAtLevel(int level, std::int32_t origin_x, std::int32_t origin_y);

// The image's size in client pixels at `mapping` (the client pixel after the
// last image pixel's).
DisplaySize ScaledImageSize(std::int32_t image_width, std::int32_t image_height,
                            const DisplayMapping& mapping);

// Origins a pan may reach along one axis: [0, extent - view] when the image
// (extent client pixels) is larger than the view, else just 0, widened to
// hold `current` so that a view the right button put off the image is not
// pulled back until the user pans toward the image.
std::int32_t ClampPanOrigin(std::int32_t wanted, std::int32_t current, std::int32_t extent,
                            std::int32_t view);

// The origin of zoom level `to_level` that keeps the image point under
// client position `at` where it is, from `from` (a mapping of any level),
// then held in [0, extent - view] (0 when the image fits). The image's
// scaled size at `to_level` must fit 16 bits (LevelFits).
ClientPoint OriginForZoomAt(const DisplayMapping& from, int to_level, ClientPoint at,
                            std::int32_t image_width, std::int32_t image_height, DisplaySize view);

// Whether the image at `level`, and a window's width beyond it, stays inside
// the 16-bit origin the window keeps.
bool LevelFits(int level, std::int32_t image_width, std::int32_t image_height, DisplaySize view);

}  // namespace vx::display
