// The warp of a treatment projection on the projection window's display
// buffer: the passes, then the unwarped pixels put back where a projection
// must not change the photo (above the lip limit and left of the profile).
#pragma once

#include <cstdint>
#include <functional>

#include "mem/result.h"
#include "warp/kel_warp.h"

namespace vx {

// First column of every row at or below the lip limit that is put back
// unwarped: trunc(width * 17/36), 300 for the 636-pixel projection.
std::int32_t unwarped_columns(std::int32_t width);

// `display` (width x height bytes, top row first) holds the unwarped photo on
// entry and the projection on return; `projected` is the caller's buffer of
// the same size that the horizontal pass writes into; `saved_photo` is a copy
// of `display` taken before the call. The meshes are 121 floats each
// (kel_warp.h). Steps:
//   1. xwarp display -> projected; with params.vertical_pass ywarp
//      projected -> display (calling before_vertical_pass first, e.g. for a
//      status text), otherwise projected is copied whole into display;
//   2. rows 0 ... lip_limit_y - 1 and the first unwarped_columns(width)
//      pixels of every later row are copied back from saved_photo
//      (lip_limit_y clamped to [0, height]).
// On an error of a pass (messages of xwarp/ywarp) display is restored from
// saved_photo, so the screen keeps the unwarped photo, and `projected` holds
// no valid projection. None of the buffers may overlap.
Status apply_projection_warp(const WarpParams& params, const float* GridSrcX, const float* GridSrcY,
                             const float* GridDstX, const float* GridDstY, unsigned char* display,
                             unsigned char* projected, const unsigned char* saved_photo,
                             const std::function<void()>& before_vertical_pass = {});

// The same projection without touching the photo: `photo` is only read,
// `projection` receives exactly the display apply_projection_warp would
// leave, and `scratch` (same size) holds the horizontal pass when the
// vertical pass runs. No copy of the photo is needed. On an error of a pass
// `projection` holds no valid projection. None of the buffers may overlap.
Status project_photo(const WarpParams& params, const float* GridSrcX, const float* GridSrcY,
                     const float* GridDstX, const float* GridDstY, const unsigned char* photo,
                     unsigned char* projection, unsigned char* scratch,
                     const std::function<void()>& before_vertical_pass = {});

}  // namespace vx
