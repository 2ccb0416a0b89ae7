/*
 * Derives a grey window from how often each 16-bit value occurs. The image overload of
 * PercentileWindow counts pixels through CountInParts, then hands the histogram to the other
 * overload, which finds both ends in one rising pass. Each counting part fills a table of its own,
 * and the tables are added only after the threads are joined.
 */
#include "acquire/grey_image.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vx::acquire {

std::vector<std::uint32_t> CountInParts(
    std::size_t n, const std::function<void(std::size_t, std::size_t, std::uint32_t*)>& count) {
  // One part per whole 2^20 values: 3,000,000 values make two parts, given two hardware threads.
  constexpr std::size_t kWorthAThread = std::size_t{1} << 20;
  const std::size_t parts =
      std::min<std::size_t>({std::size_t{std::clamp(std::thread::hardware_concurrency(), 1u, 4u)},
                             std::max<std::size_t>(n / kWorthAThread, 1)});
  std::vector<std::vector<std::uint32_t>> counts(parts, std::vector<std::uint32_t>(65536, 0));
  auto part = [&](std::size_t t) { count(n * t / parts, n * (t + 1) / parts, counts[t].data()); };
  std::vector<std::thread> helpers;
  helpers.reserve(parts);  // nothing to throw once a thread runs
  std::size_t begun = 1;
  try {
    for (; begun < parts; ++begun) helpers.emplace_back(part, begun);
  } catch (const std::system_error&) {
    // Fewer threads: the parts not begun are counted here.
  }
  part(0);
  for (std::size_t t = begun; t < parts; ++t) part(t);
  for (std::thread& h : helpers) h.join();
  std::vector<std::uint32_t>& histogram = counts[0];
  for (std::size_t t = 1; t < parts; ++t)
    for (std::size_t v = 0; v < histogram.size(); ++v) histogram[v] += counts[t][v];
  // `histogram` is a reference into `counts`, so without the move the vector would be copied.
  return std::move(histogram);
}

GreyWindow PercentileWindow(const GreyImage& image) {
  const std::uint16_t* p = image.data();
  return PercentileWindow(
      CountInParts(image.size(), [p](std::size_t first, std::size_t end, std::uint32_t* h) {
        for (std::size_t i = first; i < end; ++i) ++h[p[i]];
      }));
}

GreyWindow PercentileWindow(const std::vector<std::uint32_t>& histogram) {
  double n = 0;
  for (std::uint32_t c : histogram) n += c;
  if (n == 0) return {0, 1};
  // Of 1000 pixels, low is the 6th smallest value (more than 5 seen), high the 995th.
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
  // The added 1 keeps low < high: an image of only 100s gives {100, 101}.
  return {static_cast<double>(low), static_cast<double>(high) + 1.0};
}

}  // namespace vx::acquire
