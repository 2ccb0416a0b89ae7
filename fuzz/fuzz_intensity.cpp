// Fuzz target: intensity reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/intensity_palette.h"

// Parses arbitrary text on top of default settings and drops the result, so only a crash or
// sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)vx::ParseIntensitySettings(text, vx::IntensitySettings{});
  return 0;
}
