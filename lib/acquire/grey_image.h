// A decoded radiograph before import: one grey value per pixel, kept at the
// source's depth (up to 16 bits) until the final mapping onto the X-ray's 64
// levels, and what the file says about its pixel spacing.
//
// Frame: source pixels, x right, y down, top row first, as the file stores
// them (before any flip or rotation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "casefiles/spacing.h"

namespace vx::acquire {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> pixels;  // width * height values, top row first
  // Or, instead of `pixels`, the greys where the decoder found them (in the
  // file's bytes), not owned: whoever made the image says how long they live;
  // or in a decoder's buffer, which `keep` then holds.
  const std::uint16_t* borrowed = nullptr;
  std::shared_ptr<const void> keep;

  const std::uint16_t* data() const { return borrowed != nullptr ? borrowed : pixels.data(); }
  std::size_t size() const {
    return borrowed != nullptr ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                               : pixels.size();
  }
};

// How the grey values become the 64 levels: values at or below `low` are
// level 0, at or above `high` level 63, linear between (low < high).
struct GreyWindow {
  double low = 0;
  double high = 255;
};

// The spacing a file states, per file pixel (PixelFrame::kFile); 0 and
// SpacingSource::kNone when it states none.
struct StatedSpacing : Spacing {
  bool at_detector = false;  // imager spacing with no magnification correction
};

// A decoded source: its greys, how to window them, and its stated spacing.
struct Radiograph {
  GreyImage grey;
  GreyWindow window;
  StatedSpacing spacing;
};

// A grey radiograph saved in colour (a JPEG's colour transform leaves the
// channels a few levels apart) is still grey; a colour picture is not. The
// same test and the same grey for every reader, so that a picture gives the
// same greys whether it comes as DICOM or as an image file.
inline constexpr int kGreyChannelTolerance = 12;  // of 255

inline bool NearlyGreyPixel(int r, int g, int b) {
  auto apart = [](int a, int c) { return a > c ? a - c : c - a; };
  return apart(r, g) <= kGreyChannelTolerance && apart(g, b) <= kGreyChannelTolerance &&
         apart(r, b) <= kGreyChannelTolerance;
}

// The grey of an 8-bit colour pixel: Qt's documented qGray luminance,
// (11 r + 16 g + 5 b) / 32, in integers.
inline int GreyOfRgb(int r, int g, int b) { return (r * 11 + g * 16 + b * 5) / 32; }

// How often each of the 65536 values occurs among n, counted in parts on up
// to four threads: count(first, end, h) adds those of [first, end) into h,
// the part's own (zero at first); the parts are added up after, the same
// counts in any order. For a pass that makes the values as it counts them.
std::vector<std::uint32_t> CountInParts(
    std::size_t n, const std::function<void(std::size_t, std::size_t, std::uint32_t*)>& count);

// The window from the 0.5th to the 99.5th percentile of the values (ends
// included); a flat image gets a window one value wide.
GreyWindow PercentileWindow(const GreyImage& image);
// The same from the count of each of the 65536 values (`histogram`, whose
// counts sum to the number of pixels).
GreyWindow PercentileWindow(const std::vector<std::uint32_t>& histogram);

}  // namespace vx::acquire
