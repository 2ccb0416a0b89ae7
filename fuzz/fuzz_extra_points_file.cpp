// Fuzz target: reader of the further landmarks (stem + ".lmk").
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "casefiles/extra_points_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto points = vx::ParseExtraPointsFile(text, "start.lmk");
  // What is written back reads back the same.
  if (points) {
    auto again = vx::ParseExtraPointsFile(vx::EncodeExtraPointsFile(*points), "start.lmk");
    if (!again || !(*again == *points)) __builtin_trap();
  }
  return 0;
}
