#include "display/display_render.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::display {
namespace {

struct IndexRange {
  std::int64_t lo = 0;  // first display index whose source lies inside
  std::int64_t hi = 0;  // one past the last
};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Display indices k in [0, count) with 0 <= origin + k * step < size. The set
// is contiguous for every step, so the inner loops need no bounds checks.
IndexRange InsideRange(std::int64_t origin, std::int64_t step, std::int64_t size,
                       std::int64_t count) {
  IndexRange r;
  if (size <= 0 || count <= 0) return r;
  if (step > 0) {
    r.lo = -FloorDiv(origin, step);  // ceil(-origin / step)
    r.hi = -FloorDiv(origin - size, step);
  } else if (step < 0) {
    const std::int64_t a = -step;
    r.lo = FloorDiv(origin - size, a) + 1;
    r.hi = FloorDiv(origin, a) + 1;
  } else if (origin >= 0 && origin < size) {
    r.hi = count;
  }
  r.lo = std::clamp<std::int64_t>(r.lo, 0, count);
  r.hi = std::clamp<std::int64_t>(r.hi, r.lo, count);
  return r;
}

// out[k] = src[origin + k * step] + add for k in [lo, hi) stepping by
// `stride`; the fixed steps let the compiler vectorise the common zoom levels.
template <int kStep>
void CopyRun(std::uint8_t* __restrict out, const std::uint8_t* __restrict src, std::int64_t origin,
             std::int64_t lo, std::int64_t hi, std::uint8_t add) {
  for (std::int64_t k = lo; k < hi; ++k)
    out[k] = static_cast<std::uint8_t>(src[origin + k * kStep] + add);
}

void CopyRunAnyStep(std::uint8_t* __restrict out, const std::uint8_t* __restrict src,
                    std::int64_t origin, std::int64_t lo, std::int64_t hi, std::int64_t step,
                    std::int64_t stride, std::uint8_t add) {
  for (std::int64_t k = lo; k < hi; k += stride)
    out[k] = static_cast<std::uint8_t>(src[origin + k * step] + add);
}

// One display row of a single source; `src_row` is source column 0 of the row.
void RenderRow(std::uint8_t* out, const std::uint8_t* src_row, std::int64_t origin,
               std::int64_t step, const IndexRange& cols, std::uint8_t add) {
  if (step == 1) {
    CopyRun<1>(out, src_row, origin, cols.lo, cols.hi, add);
  } else if (step == 2) {
    CopyRun<2>(out, src_row, origin, cols.lo, cols.hi, add);
  } else {
    CopyRunAnyStep(out, src_row, origin, cols.lo, cols.hi, step, 1, add);
  }
}

// Every second display pixel from `first` on, from one source (0 when the
// source is missing).
void RenderInterlaced(std::uint8_t* out, const std::uint8_t* src_row, std::int64_t origin,
                      std::int64_t step, std::int64_t first, std::int64_t hi, std::uint8_t add) {
  if (src_row == nullptr) {
    for (std::int64_t k = first; k < hi; k += 2) out[k] = 0;
    return;
  }
  CopyRunAnyStep(out, src_row, origin, first, hi, step, 2, add);
}

// Both sources present: every pixel takes the X-ray or the photo by the parity
// of i + j, selected with a mask so that the loop has no branch.
template <int kStep>
void MeldRun(std::uint8_t* __restrict out, const std::uint8_t* __restrict xray,
             const std::uint8_t* __restrict photo, std::int64_t origin, std::int64_t lo,
             std::int64_t hi, std::uint32_t row_parity) {
  for (std::int64_t k = lo; k < hi; ++k) {
    const std::int64_t t = origin + k * kStep;
    const auto x = static_cast<std::uint8_t>(xray[t] + kXRayIndexOffset);
    const auto p = static_cast<std::uint8_t>(photo[t] + kPhotoIndexOffset);
    const auto odd =
        static_cast<std::uint8_t>(0u - ((static_cast<std::uint32_t>(k) + row_parity) & 1u));
    out[k] = static_cast<std::uint8_t>((x & ~odd) | (p & odd));
  }
}

bool HasPixels(const std::uint8_t* block, std::int32_t width, std::int32_t height) {
  return block != nullptr && width > 0 && height > 0;
}

// Source index of every display index at a scale: the pixel under each
// display pixel's centre, -1 outside the source. Monotone, so the inside
// indices are one run.
std::vector<std::int64_t> ScaledSamples(std::int64_t origin, std::int64_t num, std::int64_t den,
                                        std::int64_t size, std::int64_t count, IndexRange& inside) {
  std::vector<std::int64_t> at(static_cast<std::size_t>(count), -1);
  inside = {count, count};
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t t = FloorDiv((2 * (origin + k) + 1) * den, 2 * num);
    if (t < 0 || t >= size) continue;
    at[static_cast<std::size_t>(k)] = t;
    if (inside.lo == count) inside.lo = k;
    inside.hi = k + 1;
  }
  if (inside.lo == count) inside = {0, 0};
  return at;
}

// One display row of a scaled view from `src_row` (source column 0), or the
// melded chequerboard of two rows when `photo_row` is given (either may be
// null there: 0 in its pixels).
void RenderScaledRow(std::uint8_t* out, const std::uint8_t* src_row, const std::uint8_t* photo_row,
                     bool melded, const std::vector<std::int64_t>& cols, const IndexRange& inside,
                     std::uint8_t add, std::int64_t row_index) {
  if (!melded) {
    for (std::int64_t k = inside.lo; k < inside.hi; ++k)
      out[k] = static_cast<std::uint8_t>(src_row[cols[static_cast<std::size_t>(k)]] + add);
    return;
  }
  for (std::int64_t k = inside.lo; k < inside.hi; ++k) {
    const std::int64_t t = cols[static_cast<std::size_t>(k)];
    if (((k + row_index) & 1) == 0) {
      out[k] = src_row ? static_cast<std::uint8_t>(src_row[t] + kXRayIndexOffset) : 0;
    } else {
      out[k] = photo_row ? static_cast<std::uint8_t>(photo_row[t] + kPhotoIndexOffset) : 0;
    }
  }
}

}  // namespace

bool ViewIsRenderable(std::int16_t view_mode, bool has_xray, bool has_photo) {
  if (view_mode == kViewPhoto && !has_photo) return false;
  if (view_mode == kViewXRay && !has_xray) return false;
  return true;
}

std::int16_t ZoomStepAfterRender(std::int16_t view_mode, std::int16_t zoom_step) {
  return view_mode == kViewScan ? std::int16_t{2} : zoom_step;
}

void RenderDisplayBits(const RenderSources& sources, const RenderView& view, std::uint8_t* bits,
                       std::int32_t width, std::int32_t height) {
  if (bits == nullptr || width <= 0 || height <= 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(width);
  const auto clear_rows = [&](std::int64_t from, std::int64_t to) {
    if (to > from)
      std::memset(bits + static_cast<std::size_t>(from) * row_bytes, 0,
                  static_cast<std::size_t>(to - from) * row_bytes);
  };

  // The sources of the view; for the melded view `second` is the photo.
  const std::uint8_t* first = nullptr;
  const std::uint8_t* second = nullptr;
  std::int32_t src_w = sources.image_width;
  std::int32_t src_h = sources.image_height;
  std::int64_t step = view.zoom_step;
  std::uint8_t add = 0;
  switch (view.view_mode) {
    case kViewXRay:
      first = sources.xray;
      add = kXRayIndexOffset;
      break;
    case kViewPhoto:
      first = sources.photo;
      add = kPhotoIndexOffset;
      break;
    case kViewMeld:
      first = sources.xray;
      second = sources.photo;
      add = kXRayIndexOffset;
      break;
    case kViewScan:
      first = sources.scan;
      src_w = sources.scan_width;
      src_h = sources.scan_height;
      step = 1;
      add = kPhotoIndexOffset;
      break;
    default:
      clear_rows(0, height);
      return;
  }
  const bool melded = view.view_mode == kViewMeld;
  if (melded) {
    if (!HasPixels(first, src_w, src_h)) first = nullptr;
    if (!HasPixels(second, src_w, src_h)) second = nullptr;
    if (first == nullptr && second == nullptr) {
      clear_rows(0, height);
      return;
    }
  } else if (!HasPixels(first, src_w, src_h)) {
    clear_rows(0, height);
    return;
  }

  if (view.view_mode != kViewScan && view.scale_num > 0 && view.scale_den > 0) {
    IndexRange rows, cols;
    const std::vector<std::int64_t> row_at =
        ScaledSamples(view.origin_y, view.scale_num, view.scale_den, src_h, height, rows);
    const std::vector<std::int64_t> col_at =
        ScaledSamples(view.origin_x, view.scale_num, view.scale_den, src_w, width, cols);
    if (cols.lo >= cols.hi) {
      clear_rows(0, height);
      return;
    }
    clear_rows(0, rows.lo);
    clear_rows(rows.hi, height);
    for (std::int64_t i = rows.lo; i < rows.hi; ++i) {
      std::uint8_t* out = bits + static_cast<std::size_t>(i) * row_bytes;
      std::memset(out, 0, static_cast<std::size_t>(cols.lo));
      std::memset(out + cols.hi, 0, static_cast<std::size_t>(width - cols.hi));
      const std::size_t row_offset = static_cast<std::size_t>(row_at[static_cast<std::size_t>(i)]) *
                                     static_cast<std::size_t>(src_w);
      RenderScaledRow(out, first ? first + row_offset : nullptr,
                      second ? second + row_offset : nullptr, melded, col_at, cols, add, i);
    }
    return;
  }

  const std::int64_t origin_x = view.origin_x;
  const std::int64_t origin_y = view.origin_y;
  const IndexRange rows = InsideRange(origin_y, step, src_h, height);
  const IndexRange cols = InsideRange(origin_x, step, src_w, width);
  if (cols.lo >= cols.hi) {
    clear_rows(0, height);
    return;
  }
  clear_rows(0, rows.lo);
  clear_rows(rows.hi, height);
  for (std::int64_t i = rows.lo; i < rows.hi; ++i) {
    std::uint8_t* out = bits + static_cast<std::size_t>(i) * row_bytes;
    std::memset(out, 0, static_cast<std::size_t>(cols.lo));
    std::memset(out + cols.hi, 0, static_cast<std::size_t>(width - cols.hi));
    const std::int64_t m = origin_y + i * step;
    const std::size_t row_offset = static_cast<std::size_t>(m) * static_cast<std::size_t>(src_w);
    if (!melded) {
      RenderRow(out, first + row_offset, origin_x, step, cols, add);
      continue;
    }
    // Chequerboard: X-ray where i + j is even, photo where it is odd.
    const auto row_parity = static_cast<std::uint32_t>(i & 1);
    if (first != nullptr && second != nullptr && (step == 1 || step == 2)) {
      if (step == 1)
        MeldRun<1>(out, first + row_offset, second + row_offset, origin_x, cols.lo, cols.hi,
                   row_parity);
      else
        MeldRun<2>(out, first + row_offset, second + row_offset, origin_x, cols.lo, cols.hi,
                   row_parity);
      continue;
    }
    const std::int64_t even = cols.lo + ((i + cols.lo) & 1);
    const std::int64_t odd = cols.lo + 1 - ((i + cols.lo) & 1);
    RenderInterlaced(out, first ? first + row_offset : nullptr, origin_x, step, even, cols.hi,
                     kXRayIndexOffset);
    RenderInterlaced(out, second ? second + row_offset : nullptr, origin_x, step, odd, cols.hi,
                     kPhotoIndexOffset);
  }
}

}  // namespace vx::display
