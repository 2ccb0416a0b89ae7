// Photo alignment: the affine fit that carries four X-ray landmarks onto the
// four points clicked on the scanned profile photo, the resampling of the
// scan into the X-ray's pixel grid, and the aligned photo file.
//
// Frames: X-ray pixels and aligned-photo pixels are the same grid (x to the
// right, y down, origin at the top-left pixel); clicks are scanned-photo
// pixels. The fit maps X-ray pixels to scanned-photo pixels, so each aligned
// pixel looks up the scan pixel its own position maps to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ceph/landmarks.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx {

// The X-ray landmark matched by alignment point k (clicked in this order).
inline constexpr std::array<int, 4> kAlignmentLandmarks = {kTipOfNose, kSubNasale,
                                                           kSoftTissuePogonion, kEarCanal};

// Pixel value of aligned pixels whose source lies outside the scan.
inline constexpr std::uint8_t kOutsideScanPixel = 58;
// The aligned photo carries palette entries 64 .. 235, always 172 colours.
inline constexpr int kAlignedPhotoFirstPaletteEntry = 64;
inline constexpr int kAlignedPhotoColourCount = 172;

// Messages of a refused fit, with the caption of their message box; the
// failure's kind tells them apart.
inline constexpr const char* kAlignPointsDegenerateMessage =
    "Transformation points lie on one line or coincide:\nre-enter them before selecting ALIGN";
inline constexpr const char* kAlignPointsDegenerateCaption = "TRANS POINTS INVALID";
inline constexpr const char* kAlignLandmarksDegenerateMessage =
    "Ceph points Tip of Nose, Sub-Nasale, Soft Tissue Pogonion\nand Ear Canal lie on one line: "
    "photo cannot be aligned";
inline constexpr const char* kAlignLandmarksDegenerateCaption = "CEPH POINTS INVALID";
inline constexpr const char* kAlignNoMemoryMessage = "Not enough memory to compute re-sized photo";
inline constexpr const char* kAlignNoMemoryCaption = "GLOBAL_ALLOC ERROR";

// Caption for a failure of FitPhotoAlignment or ComputeAlignedPhoto, by its kind.
const char* AlignmentFailureCaption(ErrorKind kind);

// Aligned pixel (i, j) takes the scan pixel at
// (t0 + a i + b j, t1 + c i + d j), accumulated step by step in float.
struct AlignmentFit {
  float a = 0, b = 0, c = 0, d = 0;
  float t0 = 0, t1 = 0;
};

// Least-squares affine fit (single precision, kelmath_AffTransLSqFit) from
// landmarks 0, 1, 4, 5 of `set0` (X-ray pixels) onto `align_points`
// (scanned-photo pixels; point k matches kAlignmentLandmarks[k]). Valid flags
// are not looked at: the caller has checked them.
// Refused, with the message and caption above, when the four landmarks
// (kAlignLandmarksDegenerate) or the four clicks (kAlignPointsDegenerate) lie
// on one line (coinciding points included): the fit would then be singular
// or squash the photo onto a line. Fails with kAlignNoMemoryMessage (kNoMemory)
// when the work matrices cannot be allocated.
Result<AlignmentFit> FitPhotoAlignment(const CephPointSet& set0,
                                       const std::array<CephMarkPoint, 4>& align_points);

// Fills `out` (out_width x out_height bytes, rows top first, no padding) from
// `scan` (scan_width x scan_height bytes, same layout) through `fit`:
// per row sx = t0 + rowX, sy = t1 + rowY, then per pixel the scan byte at
// row trunc(sy), column trunc(sx) when 0 <= sx < scan_width and
// 0 <= sy < scan_height (the unrounded floats), else kOutsideScanPixel,
// followed by sx += a, sy += c; after each row rowX += b, rowY += d.
// The output is walked in tiles (each row carrying its position from tile to
// tile) and several rows advance together to hide the latency of the
// additions; every byte equals ResampleAlignedPhotoReference's. Output sizes <= 0 leave `out`
// untouched; an empty scan gives kOutsideScanPixel everywhere.
void ResampleAlignedPhoto(const AlignmentFit& fit, const std::uint8_t* scan,
                          std::int32_t scan_width, std::int32_t scan_height, std::int32_t out_width,
                          std::int32_t out_height, std::uint8_t* out);

// The same, one pixel at a time with the index formed in double: the plain
// reading the fast path is held to.
void ResampleAlignedPhotoReference(const AlignmentFit& fit, const std::uint8_t* scan,
                                   std::int32_t scan_width, std::int32_t scan_height,
                                   std::int32_t out_width, std::int32_t out_height,
                                   std::uint8_t* out);

// Fit and resampling together: the aligned photo of `width` x `height` (the
// X-ray's size, both > 0) from `scan`, coloured with entries 64 .. 235 of
// `palette` (the window's palette, in which scan colour i is entry 64 + i).
// Fails as FitPhotoAlignment does (the same kinds), with kAlignNoMemoryMessage
// (kNoMemory), or for a size <= 0.
Result<PhaseImage> ComputeAlignedPhoto(const CephPointSet& set0,
                                       const std::array<CephMarkPoint, 4>& align_points,
                                       const PhaseImage& scan, std::int32_t width,
                                       std::int32_t height, const std::array<Rgb, 256>& palette);

// Writes the aligned photo file: zero header but for the low 16 bits of the
// width and height, the pixels, the count 172 and the colours. Atomic: on
// failure the previous file stays and the message names the file.
Status WriteAlignedPhoto(const std::string& path, const PhaseImage& aligned);

}  // namespace vx
