#include "align/photo_align.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "math/kel_math.h"
#include "mem/kel_mem.h"

namespace vx {
namespace {

struct IntPoint {
  std::int64_t x, y;
};

// Exact test on integer pixels: true when all points lie on one line,
// including the case that they all coincide.
bool OnOneLine(const std::array<IntPoint, 4>& p) {
  std::size_t other = 1;
  while (other < p.size() && p[other].x == p[0].x && p[other].y == p[0].y) ++other;
  if (other == p.size()) return true;
  std::int64_t dx = p[other].x - p[0].x, dy = p[other].y - p[0].y;
  for (const IntPoint& q : p) {
    if ((q.x - p[0].x) * dy - (q.y - p[0].y) * dx != 0) return false;
  }
  return true;
}

KelMath_Matrix* PointSet(const std::array<IntPoint, 4>& p) {
  KelMath_Matrix* m = kelmath_PolyPointCreate(4, 2);
  if (m == nullptr) return nullptr;
  for (int k = 0; k < 4; ++k) {
    m->Data[2 * k] = static_cast<float>(p[static_cast<std::size_t>(k)].x);
    m->Data[2 * k + 1] = static_cast<float>(p[static_cast<std::size_t>(k)].y);
  }
  return m;
}

// One output row: the sequential per-pixel accumulation of the reference,
// with the index formed in integers (exact, as the floating-point form is for
// every size an int16 image can have).
void ResampleRow(float sx, float sy, float a, float c, const std::uint8_t* scan,
                 std::int32_t scan_width, float fw, float fh, std::int32_t out_width,
                 std::uint8_t* out) {
  const std::size_t stride = static_cast<std::size_t>(scan_width);
  for (std::int32_t i = 0; i < out_width; ++i) {
    if (sx >= 0.0f && sx < fw && sy >= 0.0f && sy < fh) {
      out[i] = scan[stride * static_cast<std::size_t>(sy) + static_cast<std::size_t>(sx)];
    } else {
      out[i] = kOutsideScanPixel;
    }
    sx += a;
    sy += c;
  }
}

// Below this many output pixels threads cost more than they save.
constexpr std::int64_t kThreadedPixels = 1 << 16;
constexpr std::int32_t kRowsPerTask = 16;

}  // namespace

const char* AlignmentFailureCaption(const std::string& message) {
  if (message == kAlignPointsDegenerateMessage) return kAlignPointsDegenerateCaption;
  if (message == kAlignLandmarksDegenerateMessage) return kAlignLandmarksDegenerateCaption;
  if (message == kAlignNoMemoryMessage) return kAlignNoMemoryCaption;
  return "PHOTO ALIGNMENT ERROR";
}

Result<AlignmentFit> FitPhotoAlignment(const CephPointSet& set0,
                                       const std::array<CephMarkPoint, 4>& align_points) {
  std::array<IntPoint, 4> xray{}, clicks{};
  for (std::size_t k = 0; k < 4; ++k) {
    const CephMarkPoint& l = set0[static_cast<std::size_t>(kAlignmentLandmarks[k])];
    xray[k] = {l.X, l.Y};
    clicks[k] = {align_points[k].X, align_points[k].Y};
  }
  if (OnOneLine(xray)) return Result<AlignmentFit>::Error(kAlignLandmarksDegenerateMessage);
  if (OnOneLine(clicks)) return Result<AlignmentFit>::Error(kAlignPointsDegenerateMessage);

  KelMath_Matrix* q = PointSet(clicks);
  KelMath_Matrix* p = PointSet(xray);
  KelMath_AffTrans* t = nullptr;
  kel_boolean ok = 0;
  if (p != nullptr && q != nullptr) t = kelmath_AffTransLSqFit(p, q, &ok);
  AlignmentFit fit;
  if (t != nullptr && ok) {
    const float* l = t->Linear->Data;  // by columns: (0,0), (1,0), (0,1), (1,1)
    fit.a = l[0];
    fit.c = l[1];
    fit.b = l[2];
    fit.d = l[3];
    fit.t0 = t->Translation->Data[0];
    fit.t1 = t->Translation->Data[1];
  }
  kelmath_AffTransDelete(t);
  kelmath_PolyPointDelete(p);
  kelmath_PolyPointDelete(q);
  if (t == nullptr) return Result<AlignmentFit>::Error(kAlignNoMemoryMessage);
  // Not reached for points off one line; kept so a zero transform never passes.
  if (!ok) return Result<AlignmentFit>::Error(kAlignLandmarksDegenerateMessage);
  return fit;
}

void ResampleAlignedPhotoReference(const AlignmentFit& fit, const std::uint8_t* scan,
                                   std::int32_t scan_width, std::int32_t scan_height,
                                   std::int32_t out_width, std::int32_t out_height,
                                   std::uint8_t* out) {
  if (out_width <= 0 || out_height <= 0) return;
  std::size_t o = 0;
  float row_x = 0.0f, row_y = 0.0f;
  for (std::int32_t j = 0; j < out_height; ++j) {
    float sx = fit.t0 + row_x;
    float sy = fit.t1 + row_y;
    for (std::int32_t i = 0; i < out_width; ++i) {
      if (sx >= 0.0f && sx < static_cast<float>(scan_width) && sy >= 0.0f &&
          sy < static_cast<float>(scan_height)) {
        double index = static_cast<double>(scan_width) * std::trunc(static_cast<double>(sy)) +
                       std::trunc(static_cast<double>(sx));
        out[o] = scan[static_cast<std::size_t>(index)];
      } else {
        out[o] = kOutsideScanPixel;
      }
      ++o;
      sx += fit.a;
      sy += fit.c;
    }
    row_x += fit.b;
    row_y += fit.d;
  }
}

void ResampleAlignedPhoto(const AlignmentFit& fit, const std::uint8_t* scan, std::int32_t scan_width,
                          std::int32_t scan_height, std::int32_t out_width, std::int32_t out_height,
                          std::uint8_t* out) {
  if (out_width <= 0 || out_height <= 0) return;
  const float fw = static_cast<float>(scan_width);
  const float fh = static_cast<float>(scan_height);
  const std::size_t row_bytes = static_cast<std::size_t>(out_width);
  const std::int64_t pixels = static_cast<std::int64_t>(out_width) * out_height;
  unsigned hardware = std::thread::hardware_concurrency();

  // The row starts depend on every earlier row; form them in order first.
  float* starts = nullptr;
  if (pixels >= kThreadedPixels && hardware > 1) {
    starts = static_cast<float*>(
        KEL_ALLOCATE_MEMORY(static_cast<std::uint32_t>(sizeof(float) * 2u * static_cast<std::size_t>(out_height))));
  }
  if (starts == nullptr) {
    float row_x = 0.0f, row_y = 0.0f;
    for (std::int32_t j = 0; j < out_height; ++j) {
      ResampleRow(fit.t0 + row_x, fit.t1 + row_y, fit.a, fit.c, scan, scan_width, fw, fh, out_width,
                  out + row_bytes * static_cast<std::size_t>(j));
      row_x += fit.b;
      row_y += fit.d;
    }
    return;
  }
  float row_x = 0.0f, row_y = 0.0f;
  for (std::int32_t j = 0; j < out_height; ++j) {
    starts[2 * j] = fit.t0 + row_x;
    starts[2 * j + 1] = fit.t1 + row_y;
    row_x += fit.b;
    row_y += fit.d;
  }

  std::int32_t tasks = (out_height + kRowsPerTask - 1) / kRowsPerTask;
  std::atomic<std::int32_t> next{0};
  auto work = [&]() {
    for (std::int32_t task = next.fetch_add(1); task < tasks; task = next.fetch_add(1)) {
      std::int32_t end = std::min(out_height, (task + 1) * kRowsPerTask);
      for (std::int32_t j = task * kRowsPerTask; j < end; ++j) {
        ResampleRow(starts[2 * j], starts[2 * j + 1], fit.a, fit.c, scan, scan_width, fw, fh,
                    out_width, out + row_bytes * static_cast<std::size_t>(j));
      }
    }
  };
  unsigned helpers = std::min<unsigned>(hardware, 16u) - 1u;
  helpers = std::min<unsigned>(helpers, static_cast<unsigned>(tasks - 1));
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (unsigned k = 0; k < helpers; ++k) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers than hoped: the tasks are shared among those that started.
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : threads) t.join();
  KEL_FREE_MEMORY(starts);
}

Result<PhaseImage> ComputeAlignedPhoto(const CephPointSet& set0,
                                       const std::array<CephMarkPoint, 4>& align_points,
                                       const PhaseImage& scan, std::int32_t width,
                                       std::int32_t height, const std::array<Rgb, 256>& palette) {
  auto fit = FitPhotoAlignment(set0, align_points);
  if (!fit) return fit.status();
  PhaseImage aligned;
  aligned.width = width;
  aligned.height = height;
  try {
    aligned.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    aligned.colours.assign(palette.begin() + kAlignedPhotoFirstPaletteEntry,
                           palette.begin() + kAlignedPhotoFirstPaletteEntry + kAlignedPhotoColourCount);
  } catch (const std::bad_alloc&) {
    return Result<PhaseImage>::Error(kAlignNoMemoryMessage);
  }
  ResampleAlignedPhoto(*fit, scan.pixels.data(), scan.width, scan.height, width, height,
                       aligned.pixels.data());
  return aligned;
}

Status WriteAlignedPhoto(const std::string& path, const PhaseImage& aligned) {
  if (aligned.colours.size() != static_cast<std::size_t>(kAlignedPhotoColourCount)) {
    return Status::Error(path + ": an aligned photo carries 172 colours, not " +
                         std::to_string(aligned.colours.size()));
  }
  return WritePhaseImage(path, aligned, true);
}

}  // namespace vx
