// Resampling a grey source onto the phase image's grid through an axis-
// aligned map, and the mapping of the result onto the X-ray's 64 levels.
//
// The map sends source pixel coordinates (x, y), continuous, pixel (i, j)
// covering [i, i+1) x [j, j+1), to image coordinates (sx * x + ox,
// sy * y + oy) with sx, sy > 0. Along each axis an image pixel takes the
// area average of the source it covers where the map shrinks (scale < 1)
// and the bilinear interpolation of the four nearest source centres where
// it enlarges; source beyond the edges counts as 0.
#pragma once

#include <cstdint>
#include <vector>

#include "acquire/grey_image.h"

namespace vx::acquire {

struct AxisMap {
  double scale = 1;   // image pixels per source pixel, > 0
  double offset = 0;  // image coordinate of source coordinate 0
};

// Per image pixel of one axis: the source samples it reads and their weights
// (outside samples are left out, so the weights of an edge pixel sum to less
// than 1). Exposed for the tests and the benchmark.
struct AxisTaps {
  std::vector<std::int32_t> first;  // first source index of each image pixel
  std::vector<std::int32_t> start;  // index into weights, size n + 1
  std::vector<float> weights;
};
AxisTaps BuildAxisTaps(const AxisMap& map, int source_size, int image_size);

// The source resampled to width x height image pixels, values in the
// source's units (not yet mapped to levels), top row first.
std::vector<float> ResampleGrey(const GreyImage& source, const AxisMap& x, const AxisMap& y,
                                int width, int height);

// ResampleGrey then MapToLevels, the same levels to the bit, a row at a time
// (no buffer of the whole image's values), in bands of rows on up to four
// threads when the source read is large.
std::vector<std::uint8_t> ResampleToLevels(const GreyImage& source, const AxisMap& x,
                                           const AxisMap& y, int width, int height,
                                           const GreyWindow& window);

// Grey value to level 0..63 through `window`.
std::uint8_t GreyLevel(float value, const GreyWindow& window);
std::vector<std::uint8_t> MapToLevels(const std::vector<float>& values, const GreyWindow& window);

// A plain box filter of `box` x `box` source pixels over the whole source
// (one output value per input pixel, edges clamped) into `out`, with
// `scratch` for the first pass (both resized here, so that a caller that
// keeps them pays no allocation): the yardstick the area-average resampling
// is timed against.
void BoxFilter(const GreyImage& source, int box, std::vector<float>& scratch,
               std::vector<float>& out);

}  // namespace vx::acquire
