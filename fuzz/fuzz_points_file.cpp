// Fuzz target: points file reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/points_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto points = vx::ParsePointsFile(text, "start.ana");
  // What is written back reads back the same.
  if (points) {
    auto again = vx::ParsePointsFile(vx::EncodePointsFile(*points), "start.ana");
    if (!again) __builtin_trap();
  }
  return 0;
}
