/*
 * Counts the 16-bit greys in a histogram and walks it once from dark to bright to find both ends
 * of the window.
 */
#include "acquire/grey_image.h"

namespace vx::acquire {

GreyWindow PercentileWindow(const GreyImage& image) {
  std::vector<std::uint32_t> histogram(65536, 0);
  for (std::uint16_t v : image.pixels) ++histogram[v];
  const double n = static_cast<double>(image.pixels.size());
  if (n == 0) return {0, 1};
  const double low_rank = 0.005 * n, high_rank = 0.995 * n;
  double seen = 0;
  int low = -1, high = 65535;
  for (int v = 0; v < 65536; ++v) {
    seen += histogram[static_cast<std::size_t>(v)];
    // With 1000 pixels the ranks are 5 and 995: low is the 6th smallest grey, high the 995th.
    if (low < 0 && seen > low_rank) low = v;
    if (seen >= high_rank) {
      high = v;
      break;
    }
  }
  if (low < 0) low = 0;
  if (high < low) high = low;
  // The added 1 keeps low below high when both fall on one grey.
  return {static_cast<double>(low), static_cast<double>(high) + 1.0};
}

}  // namespace vx::acquire
