// Fuzz target: bmp reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/kel_bmp.h"

// Parses the input as a whole BMP file and traps unless an accepted image holds exactly one index
// per pixel; a refusal passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto image = vx::ParseBmpImage(bytes, "ABOUT_VX.BMP");
  if (image && image->indices.size() != static_cast<std::size_t>(image->width) * image->height)
    __builtin_trap();
  return 0;
}
