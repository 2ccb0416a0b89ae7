// Fuzz target: the case lock reader (another workstation writes the file).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "casefiles/case_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vx::CaseLockHolder holder;
  if (vx::ParseCaseLock(text, holder)) {
    // What the question shows of a foreign lock must be formattable too.
    (void)vx::FormatLockTime(holder.time);
    (void)vx::FormatCaseLock(holder);
  }
  return 0;
}
