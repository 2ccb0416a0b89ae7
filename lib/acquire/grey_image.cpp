#include "acquire/grey_image.h"

namespace vx::acquire {

GreyWindow PercentileWindow(const GreyImage& image) {
  std::vector<std::uint32_t> histogram(65536, 0);
  const std::uint16_t* p = image.data();
  const std::size_t n = image.size();
  for (std::size_t i = 0; i < n; ++i) ++histogram[p[i]];
  return PercentileWindow(histogram);
}

GreyWindow PercentileWindow(const std::vector<std::uint32_t>& histogram) {
  double n = 0;
  for (std::uint32_t c : histogram) n += c;
  if (n == 0) return {0, 1};
  const double low_rank = 0.005 * n, high_rank = 0.995 * n;
  double seen = 0;
  int low = -1, high = 65535;
  for (int v = 0; v < 65536; ++v) {
    seen += histogram[static_cast<std::size_t>(v)];
    if (low < 0 && seen > low_rank) low = v;
    if (seen >= high_rank) {
      high = v;
      break;
    }
  }
  if (low < 0) low = 0;
  if (high < low) high = low;
  return {static_cast<double>(low), static_cast<double>(high) + 1.0};
}

}  // namespace vx::acquire
