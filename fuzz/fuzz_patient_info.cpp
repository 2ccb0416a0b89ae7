// Fuzz target: patient info reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/patient_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vx::ParsePatientInfo(text, "patinfo.dat");
  (void)vx::ParseCaseListEntry(text, "patinfo.dat");
  return 0;
}
