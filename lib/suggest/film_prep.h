// How a film is prepared for the landmark suggestion: contrast equalised
// (CLAHE), registered by one affine map to the reference film of the root's
// atlas index, resampled into the reference's frame at full, 1/2 and 1/4
// resolution, and shrunk to a thumbnail for ranking. Internal to lib/suggest:
// the only header that shows OpenCV.
//
// Frames: film pixels (x right, y down) of the phase image; reference-frame
// pixels, the same for every film of one index; level L of a pyramid has
// pixel centres at full-resolution 2^L (i + 0.5) - 0.5.
#pragma once

#include <opencv2/core.hpp>

#include <string>

#include "image/phase_image.h"

namespace vx::suggest {

// x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5].
struct Affine {
  double m[6] = {1, 0, 0, 0, 1, 0};
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = m[0] * x + m[1] * y + m[2];
    oy = m[3] * x + m[4] * y + m[5];
  }
  Affine Inverse() const;
  // Scale of areas: |det| of the linear part.
  double AreaScale() const;
};

inline constexpr int kLevels = 3;  // full, 1/2, 1/4
// Sizes of the reference frame and of films before registration are padded
// to a multiple of this, so that every level is an exact block average.
inline constexpr int kFrameAlign = 16;

double ToLevel(double full, int level);
double FromLevel(double at_level, int level);

// The film's greys stretched to 0..255 and equalised by CLAHE, padded right
// and down to a multiple of kFrameAlign by repeating the edge.
cv::Mat EqualisedFilm(const PhaseImage& xray);

// Blurred float images at 1/4, 1/8 and 1/16 of an equalised film.
struct RegistrationLevels {
  cv::Mat quarter, eighth, sixteenth;
};
RegistrationLevels MakeRegistrationLevels(const cv::Mat& equalised);

// The affine map from film pixels to reference pixels: translation by phase
// correlation at 1/16, then ECC at 1/8 and 1/4. When ECC does not converge,
// the last map that did is kept.
Affine RegisterToReference(const RegistrationLevels& film, const RegistrationLevels& reference);

// The equalised film in the reference frame (`frame` pixels, a multiple of
// kFrameAlign) at the three levels, float.
// clang-tidy 14 flags the loop variable (__i0) of the copy that the compiler
// writes for the array member: a false positive.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
struct FramePyramid {
  cv::Mat level[kLevels];
};
FramePyramid WarpToFrame(const cv::Mat& equalised, const Affine& film_to_frame, cv::Size frame);

// A small 8-bit picture of the reference frame for ranking films by likeness.
inline constexpr int kThumbWidth = 64;
cv::Mat Thumbnail(const FramePyramid& pyramid);

// Likeness of two thumbnails: their normalised cross-correlation.
double ThumbnailLikeness(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

// The best bright ring (an ear rod) with centre in [cx - range, cx + range] x
// [cy - range, cy + range] and radius in [r0, r1], all in full-resolution
// pixels of `pyramid`'s frame: searched at 1/2, refined at full resolution.
// `score` is the ring's grey above its surroundings (0..255 scale).
inline constexpr double kRingMinScore = 20;
struct Ring {
  double x = 0, y = 0, radius = 0, score = 0;
};
Ring FindRing(const FramePyramid& pyramid, double cx, double cy, double range, double r0,
              double r1);

// A regional affine fit: where the centre pixel of `patch` (a square of
// `half`, 8-bit, row by row), placed at (cx, cy) of `level` by `prior`, lies
// once the patch is registered to `level` by ECC. Level pixels. False when
// ECC does not converge or the fit moves the point further than `limit`.
bool RegionalFit(const cv::Mat& level, const std::uint8_t* patch, int half, double cx, double cy,
                 double limit, double& fx, double& fy);

// Gonion by construction on a frame pyramid (full-resolution frame pixels):
// the tangents of the ramus's rear border and of the mandible's lower
// border are fitted to the strongest edges near the estimate `gonion`,
// found on lines across each border; their angle's bisector meets the
// contour of the angle at Gonion. `menton` gives the lower border's course,
// `mm` the frame's millimetres per pixel. False when a border cannot be
// fitted.
bool ConstructGonion(const FramePyramid& pyramid, double gx, double gy, double mx, double my,
                     double mm, double& ox, double& oy);

// The frame of an index: the reference film's size (aligned), its scale,
// its registration levels, and the patch sizes every entry is cut with.
struct ReferenceFrame {
  std::string name;  // "CASE/STEM" of the reference film
  std::string key;   // name, content hash and scheme: entries built against another are stale
  cv::Size size;
  double mm_per_pixel = 0;
  RegistrationLevels levels;
  int patch_half[kLevels] = {};
};

// Patch half-sides at full, 1/2 and 1/4 resolution, in millimetres: about
// 24, 36 and 48 pixels of each level on a film of 0.1 mm pixels.
inline constexpr double kPatchHalfMm[kLevels] = {2.4, 7.2, 19.2};

}  // namespace vx::suggest
