// Fuzz target: the clinic details reader (any workstation of the clinic may
// have written the file).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "casefiles/clinic_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vx::Result<vx::ClinicDetails> d = vx::ParseClinicDetails(text, "clinic.txt");
  // What was taken must write back and read back the same.
  if (d.ok()) {
    const vx::Result<vx::ClinicDetails> again =
        vx::ParseClinicDetails(vx::FormatClinicDetails(*d), "clinic.txt");
    if (!again.ok() || again->name != d->name || again->address != d->address ||
        again->doctor != d->doctor)
      __builtin_trap();
  }
  return 0;
}
