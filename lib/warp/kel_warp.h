// The two-pass mesh warp of a treatment projection: an 11 x 11 mesh laid
// regularly over the image (source) and a copy with some interior points
// displaced (destination); the horizontal pass moves pixels along rows, the
// vertical pass along columns, so that the source mesh lands on the
// destination mesh. Pixels are copied, never mixed.
//
// Frames and layout: image pixels, x to the right, y down; an image is
// width x height bytes, top row first, no row padding. Mesh arrays hold 121
// floats indexed row*11 + column (row 0 at the top, column 0 at the left).
#pragma once

#include <cstdint>

#include "mem/result.h"

namespace vx {

inline constexpr int kMeshSide = 11;
inline constexpr int kMeshPoints = kMeshSide * kMeshSide;

// What a pass needs to know of its projection.
struct WarpParams {
  std::int32_t width = 636;
  std::int32_t height = 664;
  // Row above the upper lip: the passes leave the rows above it (less a
  // 45-row working margin) alone.
  std::int16_t lip_limit_y = 0;
  // Whether this projection runs the vertical pass; moves the first row of
  // the horizontal pass up by the margin.
  bool vertical_pass = false;
};

// Processing window of the passes. c0 = max(0, trunc(width * 17/36) - 90);
// r0x = |lip_limit_y - 45| with the vertical pass, lip_limit_y without;
// r0y = |lip_limit_y - 45|. Rows are clamped to [0, height].
std::int32_t warp_first_column(std::int32_t width);
std::int32_t xwarp_first_row(const WarpParams& params);
std::int32_t ywarp_first_row(const WarpParams& params);

// Regular mesh: point (row i, column j) at ((j / 10f) * (width - 1),
// (i / 10f) * (height - 1)) in both source and destination; mask all 0.
void grid_control_points(std::int32_t width, std::int32_t height, float* GridSrcX, float* GridSrcY,
                         float* GridDstX, float* GridDstY, unsigned char* GridMask);

// Resets only the destination mesh to the regular positions.
void regrid_control_points(std::int32_t width, std::int32_t height, float* GridDstX,
                           float* GridDstY);

// Horizontal pass: for rows r0x ... height-1 and columns c0 ... width-1 writes
// `out` from `in`; every other pixel of `out` is neither read nor written, and
// `in` is not read outside the window. `in` and `out` may be the same buffer.
// Vertical pass (ywarp): the same for columns c0 ... width-1 and rows
// r0y ... height-1.
//
// The source mesh is normally the regular one. The border of the destination
// mesh must stay where the source's is, so every row and column map covers its
// line. A folded destination mesh (a map that stops increasing) gives a
// distorted picture but never a read outside the row or column.
//
// Errors (no buffer is left allocated; `out` is untouched when a pass buffer
// fails, and holds the lines done so far when a spline fails): "warp: image size W x H is not
// supported" unless both sides lie in 2 ... 32767; "memory allocation - NAME" for the pass's
// buffers (x_indices, y_indices, xrow1, yrow1, xrow2, yrow2, spline1, spline2, src, dst, then
// SRCvs, DSTvs for xwarp or SRChs, DSThs for ywarp, then the spline work arrays Yderiv, A, B,
// C, F that every spline call of the pass shares; nothing is allocated after these); the spline
// range messages when the destination border has moved. A spline status of -1 (coincident
// destination knots) is not an error: the pass goes on as for any folded mesh.
Status xwarp(const WarpParams& params, const float* srcX, const float* srcY, const float* dstX,
             const float* dstY, const unsigned char* in, unsigned char* out);
Status ywarp(const WarpParams& params, const float* srcX, const float* srcY, const float* dstX,
             const float* dstY, const unsigned char* in, unsigned char* out);

}  // namespace vx
