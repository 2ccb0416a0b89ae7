/*
 * Runs the horizontal pass and, if asked, the vertical one, then lays photo pixels over whatever a
 * projection must leave unchanged. One entry point works in the display and falls back on a saved
 * copy; the other builds the result in a separate buffer. Both carry one status through the steps,
 * so a failed horizontal pass skips the callback and the vertical pass.
 */
#include "warp/projection_warp.h"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

// Casts the sizes unchecked, so it runs only after the passes have accepted them. With the clamp,
// a negative limit copies no full rows and one beyond the height copies the whole image.
void PutBackUnwarped(const WarpParams& params, unsigned char* display,
                     const unsigned char* saved_photo) {
  const std::size_t W = static_cast<std::size_t>(params.width);
  const std::int32_t H = params.height;
  const std::int32_t lip = std::clamp<std::int32_t>(params.lip_limit_y, 0, H);
  std::memcpy(display, saved_photo, W * static_cast<std::size_t>(lip));
  const std::size_t left = static_cast<std::size_t>(unwarped_columns(params.width));
  for (std::int32_t y = lip; y < H; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W;
    std::memcpy(display + row, saved_photo + row, left);
  }
}

}  // namespace

// For 636 the product is about 300.33, cut to 300. The passes start 90 columns further left, at
// 210, so the put-back also overwrites those warped columns.
std::int32_t unwarped_columns(std::int32_t width) {
  return static_cast<std::int32_t>(width * 0.4722222222222222);
}

Status apply_projection_warp(const WarpParams& params, const float* GridSrcX, const float* GridSrcY,
                             const float* GridDstX, const float* GridDstY, unsigned char* display,
                             unsigned char* projected, const unsigned char* saved_photo,
                             const std::function<void()>& before_vertical_pass) {
  // Negative sides count as 0 because xwarp has yet to check them and the error path still copies
  // this many bytes.
  const std::size_t bytes = static_cast<std::size_t>(std::max(params.width, 0)) *
                            static_cast<std::size_t>(std::max(params.height, 0));
  Status warped = xwarp(params, GridSrcX, GridSrcY, GridDstX, GridDstY, display, projected);
  if (warped && params.vertical_pass) {
    if (before_vertical_pass) before_vertical_pass();
    warped = ywarp(params, GridSrcX, GridSrcY, GridDstX, GridDstY, projected, display);
  } else if (warped) {
    std::memcpy(display, projected, bytes);
  }
  if (!warped) {
    std::memcpy(display, saved_photo, bytes);
    return warped;
  }
  PutBackUnwarped(params, display, saved_photo);
  return Status::Ok();
}

Status project_photo(const WarpParams& params, const float* GridSrcX, const float* GridSrcY,
                     const float* GridDstX, const float* GridDstY, const unsigned char* photo,
                     unsigned char* projection, unsigned char* scratch,
                     const std::function<void()>& before_vertical_pass) {
  Status warped = xwarp(params, GridSrcX, GridSrcY, GridDstX, GridDstY, photo,
                        params.vertical_pass ? scratch : projection);
  if (warped && params.vertical_pass) {
    if (before_vertical_pass) before_vertical_pass();
    warped = ywarp(params, GridSrcX, GridSrcY, GridDstX, GridDstY, scratch, projection);
    // Rows between the lip limit and the vertical pass's first row are
    // neither warped nor put back: the in-place warp leaves the photo there.
    const std::size_t W = static_cast<std::size_t>(params.width);
    const std::int32_t lip = std::clamp<std::int32_t>(params.lip_limit_y, 0, params.height);
    const std::int32_t first = ywarp_first_row(params);
    // A limit of 10 starts the pass at |10 - 45| = 35, so rows 10 to 34 come from the photo; a
    // limit of 100 starts it at 55 and leaves no gap.
    if (warped && first > lip)
      std::memcpy(projection + W * static_cast<std::size_t>(lip),
                  photo + W * static_cast<std::size_t>(lip),
                  W * static_cast<std::size_t>(first - lip));
  }
  if (!warped) return warped;
  // Everything else the passes did not write lies in the rows above the lip
  // limit or the columns left of the unwarped edge, which come back here.
  PutBackUnwarped(params, projection, photo);
  return Status::Ok();
}

}  // namespace vx
