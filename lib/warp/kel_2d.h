// Moving single points and point lists: whole-pixel translation, rotation and
// scaling about a whole-pixel centre. Coordinates are image or window pixels,
// x to the right, y down. Every step is rounded to float, so results are
// reproducible to the bit.
#pragma once

#include <cstdint>

namespace vx {

struct point_type {
  float x = 0.0f;
  float y = 0.0f;
};

// p += (dx, dy).
void translate_point(std::int16_t dx, std::int16_t dy, point_type& p);

// Rotation about (cx, cy) by the angle whose sine and cosine are s and c:
// with u = p.x - cx, v = p.y - cy, p = (u*c - v*s + cx, v*c + u*s + cy).
// With y down, a positive s turns the point clockwise on the screen.
void rotate_point(std::int16_t cx, std::int16_t cy, float s, float c, point_type& p);

// Scaling about (cx, cy): p = ((p.x - cx)*k + cx, (p.y - cy)*k + cy).
void scale_point(std::int16_t cx, std::int16_t cy, float k, point_type& p);

// translate_point on each of the n points; n <= 0 does nothing.
void translate_polygon(std::int16_t n, point_type* points, std::int16_t dx, std::int16_t dy);

// Rotates the n points by `degrees` about their whole-pixel centroid (see
// polygon_centroid). A positive angle turns them counter-clockwise on the
// screen (y down). n <= 0 does nothing.
void rotate_polygon(std::int16_t n, point_type* points, float degrees);

// Scales the n points by k about their whole-pixel centroid; n <= 0 does nothing.
void scale_polygon(std::int16_t n, point_type* points, float k);

struct centroid_type {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// Whole-pixel centroid: int16 running sums truncated toward zero after every
// addition, then divided by n truncating toward zero. n must be > 0.
centroid_type polygon_centroid(std::int16_t n, const point_type* points);

}  // namespace vx
