// Fuzz target: analysis definition files (a clinic writes them by hand), and
// the evaluation of what parses.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/evaluate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto d = vx::analysis::ParseDefinition(text, "clinic.txt");
  if (!d) return 0;
  // Every landmark placed but a few, some of them on top of each other.
  vx::analysis::LandmarkPositions at{};
  for (int i = 0; i < vx::kAllLandmarkCount; ++i)
    if (i % 7 != 3)
      at[static_cast<std::size_t>(i)] = vx::analysis::Point2{i % 5 * 9.0, i / 3 * -4.0};
  for (const auto& who : {vx::analysis::Subject{'f', 12.5}, vx::analysis::Subject{}}) {
    const auto e = vx::analysis::Evaluate(*d, at, {false, 0}, who);
    for (const auto& r : e.rows) {
      if (!std::isfinite(r.value) || (r.deviation && !std::isfinite(*r.deviation)))
        __builtin_trap();
      if (!r.valid) (void)vx::analysis::InvalidReason(r);
    }
  }
  return 0;
}
