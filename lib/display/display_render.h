// Rendering of the image window's view into its display buffer.
//
// The display buffer holds device palette indices, one byte per pixel, top row
// first, rows `width` bytes long with no padding. The window's logical palette
// entries 0-235 sit at device positions 10-245, so an X-ray grey level v is
// stored as (v + 10) & 0xff, a photo value v (logical entry 64 + v) as
// (v + 74) & 0xff, and everything outside the image as 0. Recolouring the
// palette entries then changes the picture without rendering again.
#pragma once

#include <cstdint>

namespace vx::display {

// ViewMode values of the image window.
enum ViewMode : std::int16_t {
  kViewXRay = 0,
  kViewPhoto = 1,
  kViewMeld = 2,
  kViewScan = 4,
};

inline constexpr std::uint8_t kXRayIndexOffset = 10;
inline constexpr std::uint8_t kPhotoIndexOffset = 74;

// The images a view is rendered from. Pixel blocks are borrowed, never freed;
// a block is width x height bytes, top row first, in image pixels (x right,
// y down). A null block (or a size <= 0) is treated as having no pixels.
struct RenderSources {
  const std::uint8_t* xray = nullptr;   // ImageWidth x ImageHeight
  const std::uint8_t* photo = nullptr;  // aligned photo, same size as the X-ray
  std::int32_t image_width = 0;
  std::int32_t image_height = 0;
  const std::uint8_t* scan = nullptr;  // scanned photo, ScanWidth x ScanHeight
  std::int32_t scan_width = 0;
  std::int32_t scan_height = 0;
};

// Where the view samples its source: display pixel (j, i) shows source column
// origin_x + j * step and row origin_y + i * step (the image window keeps the
// origin 0 at step 2, where this and the display mapping agree). The scanned photo is always
// sampled with step 1 and the same origin. With a scale (scale_num / scale_den display pixels per
// image pixel, the wheel's finer levels) the pixel shows the image pixel under its centre,
// floor((origin + j + 1/2) * scale_den / scale_num), as ClientToImage maps.
struct RenderView {
  std::int16_t view_mode = kViewXRay;
  std::int16_t zoom_step = 2;
  std::int16_t origin_x = 0;
  std::int16_t origin_y = 0;
  std::int16_t scale_num = 0;  // 0: the step alone
  std::int16_t scale_den = 0;
};

// False when the window must leave its display untouched: the aligned-photo
// view without an aligned photo, or the X-ray view without an X-ray. Every
// other combination renders (a missing image simply renders as 0).
bool ViewIsRenderable(std::int16_t view_mode, bool has_xray, bool has_photo);

// ZoomStep after a rendering: the scanned-photo view always leaves 2 behind,
// every other view keeps `zoom_step`.
std::int16_t ZoomStepAfterRender(std::int16_t view_mode, std::int16_t zoom_step);

// Overwrites all width x height bytes of `bits` (owned by the caller) with the
// view. Source rows or columns outside the image, and pixels of a missing
// image, become 0; any view mode other than 0, 1, 2 and 4 gives all 0. The
// melded view takes the X-ray where i + j is even and the photo where it is
// odd. Nothing is written when width or height is <= 0. Cannot fail.
void RenderDisplayBits(const RenderSources& sources, const RenderView& view, std::uint8_t* bits,
                       std::int32_t width, std::int32_t height);

}  // namespace vx::display
