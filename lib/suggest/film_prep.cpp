/*
 * Brings an X-ray film into the pixel frame of a reference film and measures structures there. The
 * results chain by type: EqualisedFilm gives an evened, padded image, MakeRegistrationLevels
 * reduces it, and RegisterToReference turns two such sets into a film-to-frame map. WarpToFrame
 * applies that map and builds the pyramid that Thumbnail, FindRing and ConstructGonion read, while
 * RegionalFit aligns a small patch on a single level. Nothing is kept between calls, so what one
 * step needs from another travels through arguments. Positions are pixel centres, which is why
 * half-pixel terms appear wherever the resolution changes.
 */
#include "suggest/film_prep.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace vx::suggest {

// Inverts the 2x2 part by its determinant, then sends the old translation back through that
// inverse. A nearly singular map yields a default-constructed Affine, with no sign of failure to
// the caller.
Affine Affine::Inverse() const {
  const double det = m[0] * m[4] - m[1] * m[3];
  Affine r;
  if (std::fabs(det) < 1e-12) return r;
  r.m[0] = m[4] / det;
  r.m[1] = -m[1] / det;
  r.m[3] = -m[3] / det;
  r.m[4] = m[0] / det;
  r.m[2] = -(r.m[0] * m[2] + r.m[1] * m[5]);
  r.m[5] = -(r.m[3] * m[2] + r.m[4] * m[5]);
  return r;
}

// The absolute determinant: doubling both axes gives 4, and a mirrored map still gives a positive
// value.
double Affine::AreaScale() const { return std::fabs(m[0] * m[4] - m[1] * m[3]); }

// Level pixel 0 at level 1 covers full pixels 0 and 1, whose common centre is 0.5, so ToLevel(0.5,
// 1) is 0 and FromLevel(0, 1) is 0.5. Plain division would shift positions by up to half a pixel.
double ToLevel(double full, int level) { return (full + 0.5) / (1 << level) - 0.5; }
double FromLevel(double at_level, int level) { return (at_level + 0.5) * (1 << level) - 0.5; }

namespace {

// Rounds up to a multiple of kFrameAlign; a value that is already a multiple stays as it is.
int Aligned(int v) { return (v + kFrameAlign - 1) / kFrameAlign * kFrameAlign; }

// The size is floored, so the scale equals `factor` exactly only when both sides are multiples of
// it; the half-pixel conversions assume that exact scale.
cv::Mat Shrink(const cv::Mat& image, int factor) {
  cv::Mat out;
  cv::resize(image, out, cv::Size(image.cols / factor, image.rows / factor), 0, 0, cv::INTER_AREA);
  return out;
}

// A map found at level `from` (1/2^from of full size) as a map of full pixels.
Affine LevelToFull(const cv::Mat& w, int from) {
  // full = s * (level + 0.5) - 0.5, level = (full + 0.5) / s - 0.5
  const double s = 1 << from;
  Affine a;
  const double a0 = w.at<float>(0, 0), a1 = w.at<float>(0, 1), a2 = w.at<float>(0, 2);
  const double b0 = w.at<float>(1, 0), b1 = w.at<float>(1, 1), b2 = w.at<float>(1, 2);
  const double h = 0.5 / s - 0.5;  // level = full / s + h
  a.m[0] = a0;
  a.m[1] = a1;
  // The linear part is the same at every scale; only the translation changes. A shift of one pixel
  // at level 3 has s = 8 and h = -0.4375, giving 8 * (-0.4375 + 1 + 0.5) - 0.5 = 8 full pixels.
  a.m[2] = s * (a0 * h + a1 * h + a2 + 0.5) - 0.5;
  a.m[3] = b0;
  a.m[4] = b1;
  a.m[5] = s * (b0 * h + b1 * h + b2 + 0.5) - 0.5;
  return a;
}

cv::Mat FullToLevel(const Affine& a, int to) {
  const double s = 1 << to;
  // level' = (a(full) + 0.5) / s - 0.5 with full = s * (level + 0.5) - 0.5
  cv::Mat w(2, 3, CV_32F);
  // The full-size position of level pixel 0, which the map carries before the result is scaled
  // down again.
  const double g = 0.5 * s - 0.5;
  w.at<float>(0, 0) = static_cast<float>(a.m[0]);
  w.at<float>(0, 1) = static_cast<float>(a.m[1]);
  w.at<float>(0, 2) = static_cast<float>((a.m[0] * g + a.m[1] * g + a.m[2] + 0.5) / s - 0.5);
  w.at<float>(1, 0) = static_cast<float>(a.m[3]);
  w.at<float>(1, 1) = static_cast<float>(a.m[4]);
  w.at<float>(1, 2) = static_cast<float>((a.m[3] * g + a.m[4] * g + a.m[5] + 0.5) / s - 0.5);
  return w;
}

// Refines `warp`, which takes reference pixels to film pixels. The work is done on a copy, so on
// failure the caller's starting map is untouched and can still be used.
bool Ecc(const cv::Mat& reference, const cv::Mat& film, cv::Mat& warp, int iterations) {
  cv::Mat trial = warp.clone();
  try {
    cv::findTransformECC(
        reference, film, trial, cv::MOTION_AFFINE,
        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, iterations, 1e-5),
        cv::noArray(), 3);
  } catch (const cv::Exception&) {
    // OpenCV throws when the correlation cannot be computed or the iteration does not converge;
    // here that is an ordinary failed fit.
    return false;
  }
  if (!cv::checkRange(trial)) return false;
  warp = trial;
  return true;
}

}  // namespace

// The Mat wraps the caller's pixels without copying, hence the const_cast; they are only read.
cv::Mat EqualisedFilm(const PhaseImage& xray) {
  cv::Mat grey(xray.height, xray.width, CV_8U, const_cast<std::uint8_t*>(xray.pixels.data()));
  double lo = 0, hi = 0;
  cv::minMaxLoc(grey, &lo, &hi);
  cv::Mat stretched;
  // The floor of 63 limits the gain on very dark films: a maximum of 200 is stretched to 255, but
  // a maximum of 30 only to about 121, so noise is not blown up to full range.
  grey.convertTo(stretched, CV_8U, 255.0 / std::max(63.0, hi));
  cv::Mat equalised;
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  clahe->apply(stretched, equalised);
  cv::Mat padded;
  // Padding goes on the right and bottom only, so film pixel coordinates stay valid in the padded
  // image.
  cv::copyMakeBorder(equalised, padded, 0, Aligned(xray.height) - xray.height, 0,
                     Aligned(xray.width) - xray.width, cv::BORDER_REPLICATE);
  return padded;
}

// The sixteenth level serves the phase correlation, the eighth the first affine fit and the
// quarter the final one. Each is reduced from full size, not from the level before it.
RegistrationLevels MakeRegistrationLevels(const cv::Mat& equalised) {
  cv::Mat f;
  equalised.convertTo(f, CV_32F);
  RegistrationLevels levels;
  levels.quarter = Shrink(f, 4);
  cv::GaussianBlur(levels.quarter, levels.quarter, cv::Size(5, 5), 1.0);
  levels.eighth = Shrink(f, 8);
  cv::GaussianBlur(levels.eighth, levels.eighth, cv::Size(5, 5), 1.0);
  levels.sixteenth = Shrink(f, 16);
  return levels;
}

// Works from coarse to fine: a pure shift, then an affine fit at 1/8, then one at 1/4. A failed
// fit leaves the estimate of the step before it in force, so a map is returned in any case.
Affine RegisterToReference(const RegistrationLevels& film, const RegistrationLevels& reference) {
  // Phase correlation needs equal sizes: both on the reference's grid.
  cv::Mat film16;
  // The film is cropped or zero-padded at its right and bottom; keeping the top left corner fixed
  // means the measured shift needs no offset.
  cv::Mat placed(reference.sixteenth.size(), CV_32F, cv::Scalar(0));
  film.sixteenth(cv::Rect(0, 0, std::min(film.sixteenth.cols, placed.cols),
                          std::min(film.sixteenth.rows, placed.rows)))
      .copyTo(placed(cv::Rect(0, 0, std::min(film.sixteenth.cols, placed.cols),
                              std::min(film.sixteenth.rows, placed.rows))));
  cv::Mat window;
  cv::createHanningWindow(window, placed.size(), CV_32F);
  // The shift is in 1/16 pixels and is doubled for the 1/8 level: 3 here becomes 6 there, or 48
  // full pixels.
  const cv::Point2d shift = cv::phaseCorrelate(reference.sixteenth, placed, window);
  // Reference pixel p shows what the film shows at p + shift.
  cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, static_cast<float>(2 * shift.x), 0, 1,
                  static_cast<float>(2 * shift.y));
  // The result is ignored on purpose of the fallback: after a failure `warp` still holds the phase
  // correlation's shift.
  Ecc(reference.eighth, film.eighth, warp, 60);
  Affine ref_to_film = LevelToFull(warp, 3);
  cv::Mat quarter = FullToLevel(ref_to_film, 2);
  if (Ecc(reference.quarter, film.quarter, quarter, 30)) ref_to_film = LevelToFull(quarter, 2);
  // The fits map reference to film, while callers get film to reference.
  return ref_to_film.Inverse();
}

FramePyramid WarpToFrame(const cv::Mat& equalised, const Affine& film_to_frame, cv::Size frame) {
  cv::Mat m = (cv::Mat_<double>(2, 3) << film_to_frame.m[0], film_to_frame.m[1], film_to_frame.m[2],
               film_to_frame.m[3], film_to_frame.m[4], film_to_frame.m[5]);
  cv::Mat warped;
  // Without WARP_INVERSE_MAP, warpAffine expects the source-to-destination map and inverts it
  // itself, so film_to_frame is passed as it is.
  cv::warpAffine(equalised, warped, m, frame, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  FramePyramid p;
  warped.convertTo(p.level[0], CV_32F);
  for (int l = 1; l < kLevels; ++l) p.level[l] = Shrink(p.level[0], 1 << l);
  return p;
}

// The height follows from the frame's proportions, so films warped to the same frame give
// thumbnails of equal size, as the pixel-by-pixel ThumbnailLikeness needs.
cv::Mat Thumbnail(const FramePyramid& pyramid) {
  const cv::Mat& full = pyramid.level[kLevels - 1];
  const int h =
      std::max(1, static_cast<int>(std::lround(full.rows * double(kThumbWidth) / full.cols)));
  cv::Mat small, out;
  cv::resize(full, small, cv::Size(kThumbWidth, h), 0, 0, cv::INTER_AREA);
  small.convertTo(out, CV_8U);
  return out;
}

// Pearson correlation from sums gathered in one pass, so brightness and contrast differences drop
// out: {0, 10} against {100, 120} gives 100 / sqrt(50 * 200) = 1. A flat image has no variance and
// scores 0.
double ThumbnailLikeness(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sa += a[i];
    sb += b[i];
    saa += double(a[i]) * a[i];
    sbb += double(b[i]) * b[i];
    sab += double(a[i]) * b[i];
  }
  const double dn = static_cast<double>(n);
  const double va = saa - sa * sa / dn, vb = sbb - sb * sb / dn;
  if (va <= 0 || vb <= 0) return 0;
  return (sab - sa * sb / dn) / std::sqrt(va * vb);
}

namespace {

// Bilinear reading of a float image with at least two rows and columns. The 1.001 keeps the right
// and lower neighbours inside: at 100 columns x stops at 98.999, so ix + 1 is 99. Points outside
// take the edge's grey.
double Sample(const cv::Mat& m, double x, double y) {
  x = std::clamp(x, 0.0, m.cols - 1.001);
  y = std::clamp(y, 0.0, m.rows - 1.001);
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const double fx = x - ix, fy = y - iy;
  const float* r0 = m.ptr<float>(iy);
  const float* r1 = m.ptr<float>(iy + 1);
  return (1 - fy) * ((1 - fx) * r0[ix] + fx * r0[ix + 1]) +
         fy * ((1 - fx) * r1[ix] + fx * r1[ix + 1]);
}

// The ring's mean grey minus the mean of the greys just inside and outside it.
double RingScore(const cv::Mat& m, double cx, double cy, double r, double gap) {
  constexpr int kAngles = 36;
  double on = 0, off = 0;
  for (int k = 0; k < kAngles; ++k) {
    const double a = 2 * 3.141592653589793 * k / kAngles;
    const double ux = std::cos(a), uy = std::sin(a);
    on += Sample(m, cx + r * ux, cy + r * uy);
    // Averaging both sides cancels an even brightness slope across the ring. With 200 on the ring,
    // 50 inside and 100 outside, the score is 200 - 75 = 125.
    off += 0.5 * (Sample(m, cx + (r - gap) * ux, cy + (r - gap) * uy) +
                  Sample(m, cx + (r + gap) * ux, cy + (r + gap) * uy));
  }
  return (on - off) / kAngles;
}

}  // namespace

// Aligns the patch to the level with an affine fit, starting at the prior (cx, cy), and reports
// where the patch centre lands. fx and fy are also written when the fit succeeds but moved beyond
// `limit`, so they count only on true.
bool RegionalFit(const cv::Mat& level, const std::uint8_t* patch, int half, double cx, double cy,
                 double limit, double& fx, double& fy) {
  const int side = 2 * half + 1;
  cv::Mat t8(side, side, CV_8U, const_cast<std::uint8_t*>(patch)), t;
  t8.convertTo(t, CV_32F);
  // The target around the prior, large enough for the fit to move in.
  const int margin = static_cast<int>(std::ceil(limit)) + 2;
  const int x0 = static_cast<int>(std::floor(cx)) - half - margin;
  const int y0 = static_cast<int>(std::floor(cy)) - half - margin;
  const cv::Rect want(x0, y0, side + 2 * margin + 1, side + 2 * margin + 1);
  const cv::Rect inside = want & cv::Rect(0, 0, level.cols, level.rows);
  // At least a patch's worth of real pixels must remain; the rest of the window is filled by
  // repeating the edge.
  if (inside.area() < side * side) return false;
  cv::Mat crop;
  cv::copyMakeBorder(level(inside), crop, inside.y - want.y, want.br().y - inside.br().y,
                     inside.x - want.x, want.br().x - inside.br().x, cv::BORDER_REPLICATE);
  // Patch pixel (u, v) -> crop pixel.
  cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, static_cast<float>(cx - half - x0), 0, 1,
                  static_cast<float>(cy - half - y0));
  if (!Ecc(t, crop, warp, 10)) return false;
  // Only the patch centre is carried through the fitted map; adding x0 and y0 turns crop pixels
  // back into level pixels.
  const double u = half, v = half;
  fx = warp.at<float>(0, 0) * u + warp.at<float>(0, 1) * v + warp.at<float>(0, 2) + x0;
  fy = warp.at<float>(1, 0) * u + warp.at<float>(1, 1) * v + warp.at<float>(1, 2) + y0;
  return std::hypot(fx - cx, fy - cy) <= limit;
}

namespace {

struct Line {
  double px, py, dx, dy;  // a point and a unit direction
};

// The line through the most points within `keep` of the line through some
// two of them, fitted to those points by their principal axis. False when
// fewer than five agree.
bool FitLine(const std::vector<cv::Point2d>& pts, double keep, Line& line) {
  // Tries every pair of points as a candidate line, which is cubic in the point count;
  // BorderPoints supplies at most 13. On a tie the earlier pair wins.
  std::vector<cv::Point2d> best;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    for (std::size_t j = i + 1; j < pts.size(); ++j) {
      const double dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y, l = std::hypot(dx, dy);
      if (l < 1e-9) continue;
      std::vector<cv::Point2d> near;
      for (const auto& p : pts)
        if (std::fabs((p.x - pts[i].x) * dy - (p.y - pts[i].y) * dx) / l <= keep) near.push_back(p);
      if (near.size() > best.size()) best.swap(near);
    }
  }
  if (best.size() < 5) return false;
  double mx = 0, my = 0;
  for (const auto& p : best) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(best.size());
  my /= static_cast<double>(best.size());
  double sxx = 0, sxy = 0, syy = 0;
  for (const auto& p : best) {
    sxx += (p.x - mx) * (p.x - mx);
    sxy += (p.x - mx) * (p.y - my);
    syy += (p.y - my) * (p.y - my);
  }
  // The principal axis treats x and y alike, so upright lines work too: sxx = sxy = 0 gives an
  // angle of 90 degrees. The direction's sign is arbitrary, and ConstructGonion turns it as
  // needed.
  const double a = 0.5 * std::atan2(2 * sxy, sxx - syy);
  line = {mx, my, std::cos(a), std::sin(a)};
  return true;
}

// Edge points of a border running from a to b: on each line across it the
// strongest rise of grey in direction (nx, ny) within +-band.
std::vector<cv::Point2d> BorderPoints(const cv::Mat& m, cv::Point2d a, cv::Point2d b, double nx,
                                      double ny, double band) {
  std::vector<cv::Point2d> pts;
  constexpr int kStations = 12;
  for (int k = 0; k <= kStations; ++k) {
    const double t = static_cast<double>(k) / kStations;
    const double cx = a.x + t * (b.x - a.x), cy = a.y + t * (b.y - a.y);
    double best = 0, at = 0;
    for (double s = -band; s <= band; s += 0.5) {
      const double d = Sample(m, cx + (s + 1) * nx, cy + (s + 1) * ny) -
                       Sample(m, cx + (s - 1) * nx, cy + (s - 1) * ny);
      if (d > best) {
        best = d;
        at = s;
      }
    }
    // Stations without a rise above 4 grey levels add no point, so the result may be short or
    // empty; FitLine then refuses it.
    if (best > 4) pts.push_back({cx + at * nx, cy + at * ny});
  }
  return pts;
}

}  // namespace

// Fits tangents to the lower border and the ramus, then follows their bisector from the crossing
// to the bone's contour. `mm` is millimetres per pixel and must be positive: at 0.1, the 10 mm
// band is 100 pixels. ox and oy are set only on success.
bool ConstructGonion(const FramePyramid& pyramid, double gx, double gy, double mx, double my,
                     double mm, double& ox, double& oy) {
  cv::Mat m;
  cv::GaussianBlur(pyramid.level[0], m, cv::Size(0, 0), 0.6 / mm);
  // The lower border runs from the angle towards Menton; the ramus rises
  // from the angle square to it, behind the face.
  double bx = mx - gx, by = my - gy;
  const double bl = std::hypot(bx, by);
  if (bl < 10 / mm) return false;
  bx /= bl;
  by /= bl;
  // Up the ramus: the border's direction turned towards the top of the film.
  double rx = by, ry = -bx;
  // Image y grows downwards, so up means a negative ry. This makes the direction right whether the
  // face looks left or right.
  if (ry > 0) {
    rx = -rx;
    ry = -ry;
  }
  const double band = 10 / mm;
  // Bone lies above the lower border and in front of the ramus's rear border.
  std::vector<cv::Point2d> lower =
      BorderPoints(m, {gx + 8 / mm * bx, gy + 8 / mm * by},
                   {gx + 0.6 * bl * bx, gy + 0.6 * bl * by}, rx, ry, band);
  const double fx = bx, fy = by;  // towards the face
  std::vector<cv::Point2d> ramus =
      BorderPoints(m, {gx + 8 / mm * rx, gy + 8 / mm * ry}, {gx + 28 / mm * rx, gy + 28 / mm * ry},
                   fx, fy, band);
  Line lo, ra;
  if (!FitLine(lower, 1 / mm, lo) || !FitLine(ramus, 1 / mm, ra)) return false;
  // The tangents' meeting point.
  const double det = lo.dx * (-ra.dy) - lo.dy * (-ra.dx);
  // Both directions have unit length, so det is the sine of the angle between them up to sign; 0.2
  // is about 11.5 degrees.
  if (std::fabs(det) < 0.2) return false;  // nearly parallel: no angle to bisect
  const double qx = ra.px - lo.px, qy = ra.py - lo.py;
  const double u = (qx * (-ra.dy) - qy * (-ra.dx)) / det;
  const double ix = lo.px + u * lo.dx, iy = lo.py + u * lo.dy;
  // Both tangents pointed away from the angle, into the mandible.
  double ldx = lo.dx, ldy = lo.dy, rdx = ra.dx, rdy = ra.dy;
  // The sum below bisects the intended angle only if both directions point into the bone; one
  // reversed tangent would give the bisector of the neighbouring angle.
  if (ldx * bx + ldy * by < 0) {
    ldx = -ldx;
    ldy = -ldy;
  }
  if (rdx * rx + rdy * ry < 0) {
    rdx = -rdx;
    rdy = -rdy;
  }
  double sx = ldx + rdx, sy = ldy + rdy;
  const double sl = std::hypot(sx, sy);
  if (sl < 1e-6) return false;
  sx /= sl;
  sy /= sl;
  // The contour: the strongest rise into the bone along the bisector.
  double best = 0, at = -1;
  for (double s = 0; s <= 15 / mm; s += 0.5) {
    const double d = Sample(m, ix + (s + 1) * sx, iy + (s + 1) * sy) -
                     Sample(m, ix + (s - 1) * sx, iy + (s - 1) * sy);
    if (d > best) {
      best = d;
      at = s;
    }
  }
  if (at < 0 || best < 8) return false;
  ox = ix + at * sx;
  oy = iy + at * sy;
  return true;
}

// Scans centre and radius coarsely at half resolution, then in half-pixel steps around the winner
// at full resolution. A Ring is returned even where there is none, so its score has to be judged
// by the caller.
Ring FindRing(const FramePyramid& pyramid, double cx, double cy, double range, double r0,
              double r1) {
  Ring best{cx, cy, r0, -1e9};
  const cv::Mat& half = pyramid.level[1];
  const double hx = ToLevel(cx, 1), hy = ToLevel(cy, 1), hr = range / 2;
  for (double y = hy - hr; y <= hy + hr; y += 1) {
    for (double x = hx - hr; x <= hx + hr; x += 1) {
      for (double r = r0 / 2; r <= r1 / 2; r += 0.5) {
        const double s = RingScore(half, x, y, r, 1.5);
        // Centres convert with the half-pixel offset, but a radius is a length and just doubles: x
        // = 10 becomes 20.5, r = 12.5 becomes 25.
        if (s > best.score) best = {FromLevel(x, 1), FromLevel(y, 1), 2 * r, s};
      }
    }
  }
  const cv::Mat& full = pyramid.level[0];
  Ring fine = best;
  // Scores from the two resolutions use different gaps and are not comparable, so the fine search
  // starts afresh.
  fine.score = -1e9;
  for (double y = best.y - 2; y <= best.y + 2; y += 0.5)
    for (double x = best.x - 2; x <= best.x + 2; x += 0.5)
      for (double r = best.radius - 1.5; r <= best.radius + 1.5; r += 0.5) {
        const double s = RingScore(full, x, y, r, 2.5);
        if (s > fine.score) fine = {x, y, r, s};
      }
  return fine;
}

}  // namespace vx::suggest
