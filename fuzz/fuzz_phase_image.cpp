// Fuzz target: phase image reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/phase_image.h"

// Parses the same bytes as each of three image kinds and traps when an accepted image's pixel
// count is not width times height.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  for (vx::PhaseImageKind kind :
       {vx::PhaseImageKind::kXRay, vx::PhaseImageKind::kPhoto, vx::PhaseImageKind::kAuto}) {
    // A refusal as one kind does not end the run; the remaining kinds are still tried.
    auto image = vx::ParsePhaseImage(bytes, "start.kel", kind);
    if (image && image->pixels.size() != static_cast<std::size_t>(image->width) * image->height)
      __builtin_trap();
  }
  return 0;
}
