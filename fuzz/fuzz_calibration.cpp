// Fuzz target: calibration reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/calibration_file.h"

// Hands arbitrary text to the calibration parser and drops the result, so only a crash or
// sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view has no terminating zero; its length is the only bound.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vx::ParseCalibration(text, "startx.cal");
  return 0;
}
