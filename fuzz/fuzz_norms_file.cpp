// Fuzz target: norms file reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/norms_file.h"

// Parses arbitrary text as norms and traps if more than kReportNormCount entries come back; fewer,
// or none at all, passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (vx::ParseNormsText(text).size() > static_cast<std::size_t>(vx::kReportNormCount))
    __builtin_trap();
  return 0;
}
