/*
 * Converts between image pixels and client pixels and works out the origins used for zooming and
 * panning. A mapping with a positive scale fraction multiplies by it at pixel centres; any other
 * divides by a whole zoom step. The origin is subtracted after scaling, so it counts client
 * pixels. MappingAtLevel builds the mapping for a zoom level, and the extent, zoom-at-pointer and
 * fit calculations rest on it or on ImageToClient, so their rounding agrees. Results depend on the
 * arguments alone.
 */
#include "display/display_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx::display {
namespace {

// A step below 1 counts as 1, which also keeps the divisions by it away from zero.
std::int32_t Step(const DisplayMapping& mapping) {
  return mapping.zoom_step < 1 ? 1 : mapping.zoom_step;
}

// Both parts must be positive, since one conversion divides by scale_den and the other by
// scale_num.
bool HasScale(const DisplayMapping& m) { return m.scale_num > 0 && m.scale_den > 0; }

// C++ division rounds toward zero, so the quotient is lowered by one when the signs differ and
// something remains: -1 / 2 gives 0 but floors to -1. Otherwise the pixels on both sides of zero
// would fall together.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The client pixel holding image pixel v's centre: floor((2v + 1) num / 2 den).
std::int32_t ScaledToClient(std::int32_t v, std::int32_t origin, const DisplayMapping& m) {
  // At 3/2 with origin 0, image pixel 1 gives floor(3 * 3 / 4) = 2. The doubling keeps the half
  // pixel of the centre in whole numbers.
  return Saturate(FloorDiv((2 * static_cast<std::int64_t>(v) + 1) * m.scale_num,
                           2 * static_cast<std::int64_t>(m.scale_den)) -
                  origin);
}

// The image pixel under client pixel c's centre: floor((2 (c + o) + 1) den / 2 num).
std::int32_t ScaledToImage(std::int32_t c, std::int32_t origin, const DisplayMapping& m) {
  // At 3/2 with origin 0, client pixels 1 and 2 both give image pixel 1: floor(6 / 6) and floor(10
  // / 6).
  return Saturate(FloorDiv((2 * (static_cast<std::int64_t>(c) + origin) + 1) * m.scale_den,
                           2 * static_cast<std::int64_t>(m.scale_num)));
}

std::int32_t ClampToInt16(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

// Converting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// settled first. The upper bound is 2^31 because INT32_MAX has no exact float value.
std::int32_t TruncateToInt32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

ClientPoint ImageToClient(std::int32_t x, std::int32_t y, const DisplayMapping& mapping) {
  if (HasScale(mapping))
    return {ScaledToClient(x, mapping.origin_x, mapping),
            ScaledToClient(y, mapping.origin_y, mapping)};
  // Whole steps lose the remainder: at step 2 with origin 0, image pixel 7 goes to client 3, and
  // ClientToImage brings that back as 6.
  const std::int32_t step = Step(mapping);
  return {x / step - mapping.origin_x, y / step - mapping.origin_y};
}

ImagePoint ClientToImage(std::int32_t cx, std::int32_t cy, const DisplayMapping& mapping) {
  if (HasScale(mapping))
    return {ScaledToImage(cx, mapping.origin_x, mapping),
            ScaledToImage(cy, mapping.origin_y, mapping)};
  const std::int32_t step = Step(mapping);
  return {(cx + mapping.origin_x) * step, (cy + mapping.origin_y) * step};
}

ClientPoint ImageToClientScaled(std::int32_t x, std::int32_t y, const DisplayMapping& mapping,
                                float scale) {
  const ClientPoint p = ImageToClient(x, y, mapping);
  // The factor applies to the client position, after the origin is taken off, and the fraction is
  // cut: 3 at a scale of 1.5 becomes 4.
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
  // At step 1 this puts image pixel 2x in the middle of the view, so x and y count in units of two
  // image pixels. With x = 500 and a width of 800 the origin is 600, and pixel 1000 appears at
  // client 400.
  m.origin_x = static_cast<std::int16_t>(2 * x - size.width / 2);
  m.origin_y = static_cast<std::int16_t>(2 * y - size.height / 2);
  return m;
}

const char* ZoomLevelName(int level) {
  static constexpr const char* kNames[kZoomLevelCount] = {"1", "1.5", "2", "3", "4", "6", "8"};
  return kNames[std::clamp(level, 0, kZoomLevelCount - 1)];
}

DisplayMapping MappingAtLevel(int level, std::int32_t origin_x, std::int32_t origin_y) {
  level = std::clamp(level, 0, kZoomLevelCount - 1);
  DisplayMapping m;
  // Clamped before the narrowing cast, or a large origin would wrap round to the opposite sign.
  m.origin_x = static_cast<std::int16_t>(ClampToInt16(origin_x));
  m.origin_y = static_cast<std::int16_t>(ClampToInt16(origin_y));
  if (level == kNormalZoomLevel) {
    m.zoom_step = 2;
  } else if (level == kStepOneZoomLevel) {
    m.zoom_step = 1;
  } else {
    m.zoom_step = 1;
    m.scale_num = kZoomLevels[level].num;
    m.scale_den = kZoomLevels[level].den;
  }
  return m;
}

DisplaySize ScaledImageSize(std::int32_t image_width, std::int32_t image_height,
                            const DisplayMapping& mapping) {
  if (image_width <= 0 || image_height <= 0) return {0, 0};
  DisplayMapping at_zero = mapping;
  at_zero.origin_x = 0;
  at_zero.origin_y = 0;
  // The size is the last pixel's position plus one, taken with the origin at zero so that panning
  // does not count: 101 pixels at step 2 give 100 / 2 + 1 = 51.
  const ClientPoint last = ImageToClient(image_width - 1, image_height - 1, at_zero);
  return {last.x + 1, last.y + 1};
}

std::int32_t ClampPanOrigin(std::int32_t wanted, std::int32_t current, std::int32_t extent,
                            std::int32_t view) {
  const std::int32_t hi = std::max(0, extent - view);
  // The usual range, 0 to extent - view, is stretched to take in the current origin, so a view
  // already outside can stay or move back but not go further out. With extent 1000, view 800 and
  // current 250, a wanted 300 gives 250.
  return std::clamp(wanted, std::min(0, current), std::max(hi, current));
}

ClientPoint OriginForZoomAt(const DisplayMapping& from, int to_level, ClientPoint at,
                            std::int32_t image_width, std::int32_t image_height, DisplaySize view) {
  const DisplayMapping to = MappingAtLevel(to_level, 0, 0);
  // Client pixels per image pixel, so step 2 counts as 0.5.
  const double from_scale =
      HasScale(from) ? static_cast<double>(from.scale_num) / from.scale_den : 1.0 / Step(from);
  const double to_scale =
      HasScale(to) ? static_cast<double>(to.scale_num) / to.scale_den : 1.0 / Step(to);
  const DisplaySize extent = ScaledImageSize(image_width, image_height, to);
  const auto axis = [&](std::int32_t c, std::int32_t origin, std::int32_t ext, std::int32_t v) {
    // The continuous image position under the pointer's centre stays there.
    const double u = (c + origin + 0.5) / from_scale;
    // One half is the pixel's centre, the other rounds to nearest. From step 2 to step 1 at client
    // 100 with origin 0, u is 100.5 / 0.5 = 201 and the new origin 101, if the extent allows it.
    const auto o = static_cast<std::int32_t>(std::floor(u * to_scale - c - 0.5 + 0.5));
    return std::clamp(o, 0, std::max(0, ext - v));
  };
  return {axis(at.x, from.origin_x, extent.width, view.width),
          axis(at.y, from.origin_y, extent.height, view.height)};
}

bool LevelFits(int level, std::int32_t image_width, std::int32_t image_height, DisplaySize view) {
  const DisplaySize extent =
      ScaledImageSize(image_width, image_height, MappingAtLevel(level, 0, 0));
  // Origins are stored in 16 bits, so the longer image side plus the longer view side must stay
  // within 32767: 30000 + 1920 fits, 31000 + 1920 does not. The sum is taken in 64 bits because an
  // extent may be saturated.
  return static_cast<std::int64_t>(std::max(extent.width, extent.height)) +
             std::max(view.width, view.height) <=
         INT16_MAX;
}

}  // namespace vx::display
