// Importing a profile photo as a phase's scanned photo: mirrored when asked,
// shrunk (area average) to fit within the image window's 636 x 664 keeping
// its aspect, and quantised with dithering to at most 172 colours, the
// photo's share of the window palette (entries 64..235).
//
// Frame: photo pixels, x right, y down, top row first, already turned
// upright (EXIF orientation applied by the decoder).
#pragma once

#include <cstdint>
#include <vector>

#include "image/phase_image.h"
#include "mem/result.h"

namespace vx::acquire {

inline constexpr int kPhotoMaxWidth = 636;
inline constexpr int kPhotoMaxHeight = 664;
inline constexpr int kPhotoMaxColours = 172;
// A photo is cut down to the size above, so a source larger than the largest
// camera pictures (about 100 megapixels) is refused rather than decoded at
// eight bytes a pixel.
inline constexpr std::uint64_t kMaxPhotoPixels = 100'000'000;

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, straight (not premultiplied) alpha
};

// The photo's size after fitting: unchanged when it fits, else the largest
// size of its aspect within 636 x 664 (at least 1 x 1).
void FitPhotoSize(int width, int height, int& fitted_width, int& fitted_height);

// The photo as a phase photo image: pixels index `colours` (at most 172).
// Transparent parts are laid on white. Fails on an empty or inconsistent
// image or when the quantiser gives up; libimagequant is C and reports
// running out of memory that way too. Throws only std::bad_alloc, when the
// channel and resampling buffers cannot be had.
Result<PhaseImage> ImportPhoto(const RgbaImage& photo, bool flip);

}  // namespace vx::acquire
