// Fuzz target: projection params reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/projection_params.h"

// Parses the same text once with the mandibular and once with the dental count, and traps if a
// successful parse returns any other number of values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t count : {vx::kMandibularParamCount, vx::kDentalParamCount}) {
    auto values = vx::ParseProjectionParams(text, count, "startd.dat");
    if (values && values->size() != count) __builtin_trap();
  }
  return 0;
}
