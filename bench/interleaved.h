// Two ways of doing the same work timed pass by pass in alternating order,
// so that load from other programs (a shared cache they evict, a core they
// take) falls on both alike. The ratio to compare with a goal is the median
// of the per-pass ratios; the iteration time is ours.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vx::bench {

template <typename Ours, typename Theirs>
void RunInterleaved(benchmark::State& state, Ours ours, Theirs theirs) {
  auto seconds = [](auto&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> ratios;
  double ours_s = 0, theirs_s = 0;
  bool ours_first = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (ours_first) {
      a = seconds(ours);
      b = seconds(theirs);
    } else {
      b = seconds(theirs);
      a = seconds(ours);
    }
    ours_first = !ours_first;
    ours_s += a;
    theirs_s += b;
    if (b > 0) ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_p90"] = ratios[ratios.size() * 9 / 10];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours_s / n * 1e6;
  state.counters["theirs_us"] = theirs_s / n * 1e6;
}

}  // namespace vx::bench
