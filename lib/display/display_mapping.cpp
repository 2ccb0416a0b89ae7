/*
 * Converts positions between image pixels and client pixels and works out the mapping of a zoomed
 * view. The scaled conversion builds on the unscaled one, so both truncate at the step division in
 * the same way.
 */
#include "display/display_mapping.h"

#include <cmath>

namespace vx::display {
namespace {

std::int32_t Step(const DisplayMapping& mapping) {
  return mapping.zoom_step < 1 ? 1 : mapping.zoom_step;
}

}  // namespace

std::int32_t TruncateToInt32(float v) {
  if (std::isnan(v)) return 0;
  // 2147483648.0f is exactly 2^31, while INT32_MAX has no exact float, so >= is needed to keep the
  // cast in range.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

ClientPoint ImageToClient(std::int32_t x, std::int32_t y, const DisplayMapping& mapping) {
  const std::int32_t step = Step(mapping);
  return {x / step - mapping.origin_x, y / step - mapping.origin_y};
}

ImagePoint ClientToImage(std::int32_t cx, std::int32_t cy, const DisplayMapping& mapping) {
  const std::int32_t step = Step(mapping);
  return {(cx + mapping.origin_x) * step, (cy + mapping.origin_y) * step};
}

ClientPoint ImageToClientScaled(std::int32_t x, std::int32_t y, const DisplayMapping& mapping,
                                float scale) {
  const ClientPoint p = ImageToClient(x, y, mapping);
  return {TruncateToInt32(scale * static_cast<float>(p.x)),
          TruncateToInt32(scale * static_cast<float>(p.y))};
}

DisplaySize DisplaySizeFor(bool maximized, DisplaySize recorded) {
  return maximized ? kMaximizedDisplaySize : recorded;
}

DisplayMapping ZoomInAtPoint(std::int32_t x, std::int32_t y, bool maximized, DisplaySize recorded) {
  const DisplaySize size = DisplaySizeFor(maximized, recorded);
  DisplayMapping m;
  m.zoom_step = 1;
  // Doubling treats (x, y) as a position in the normal view. With x = 300 and width 636 the origin
  // is 600 - 318 = 282, which puts image column 600 at client 318.
  m.origin_x = static_cast<std::int16_t>(2 * x - size.width / 2);
  m.origin_y = static_cast<std::int16_t>(2 * y - size.height / 2);
  return m;
}

}  // namespace vx::display
