// Which interior points of the 11 x 11 warp mesh lie inside a convex polygon:
// the region of the face a projection may move.
#pragma once

#include <cstdint>

#include "warp/kel_2d.h"

namespace vx {

// Scan-converts the convex polygon of n vertices (image pixels, y down, either
// winding; coordinates truncated toward zero, exactly as int16 truncation
// within its range and without wrapping beyond it, saturating at 2^52) into
// horizontal pixel spans and sets mask[k*11 + l] = 1 for every mesh point of rows and columns
// 1 ... 9 whose truncated (meshX, meshY) is a covered pixel. Rows and columns
// 0 and 10 are never marked; mask bytes are only ever set to 1 (clear the
// mask beforehand). A flat top row is covered; a pointed top vertex's row,
// the bottom row and pixels exactly on the right edges are not.
//
// meshX, meshY and mask hold 121 entries indexed row*11 + column.
// Returns 1 when the polygon covers no scan line (n <= 0, all vertices on
// one row, or no row between top and bottom) and marks nothing; otherwise 0.
// When the span list cannot be allocated it returns 0 without marking. Only
// the spans of the rows mesh points lie on are computed, so a polygon of any
// size costs the same.
// Reentrant: it keeps no state between calls.
std::int16_t TEST_POLYGON(std::int16_t n, const point_type* polygon, const float* meshX,
                          const float* meshY, unsigned char* mask);

}  // namespace vx
