#include "acquire/grey_image.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vx::acquire {

GreyWindow PercentileWindow(const GreyImage& image) {
  const std::uint16_t* p = image.data();
  const std::size_t n = image.size();
  // A large image is counted in parts on up to four threads, each into a
  // histogram of its own, added up after: the same counts in any order.
  constexpr std::size_t kWorthAThread = std::size_t{4} << 20;
  const std::size_t parts =
      std::min<std::size_t>({std::size_t{std::clamp(std::thread::hardware_concurrency(), 1u, 4u)},
                             std::max<std::size_t>(n / kWorthAThread, 1)});
  std::vector<std::vector<std::uint32_t>> counts(parts, std::vector<std::uint32_t>(65536, 0));
  auto count = [&](std::size_t t) {
    std::uint32_t* h = counts[t].data();
    for (std::size_t i = n * t / parts, end = n * (t + 1) / parts; i < end; ++i) ++h[p[i]];
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts);  // nothing to throw once a thread runs
  std::size_t begun = 1;
  try {
    for (; begun < parts; ++begun) helpers.emplace_back(count, begun);
  } catch (const std::system_error&) {
    // Fewer threads: the parts not begun are counted here.
  }
  count(0);
  for (std::size_t t = begun; t < parts; ++t) count(t);
  for (std::thread& h : helpers) h.join();
  std::vector<std::uint32_t>& histogram = counts[0];
  for (std::size_t t = 1; t < parts; ++t)
    for (std::size_t v = 0; v < histogram.size(); ++v) histogram[v] += counts[t][v];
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
