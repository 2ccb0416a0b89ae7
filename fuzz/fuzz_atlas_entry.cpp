// Fuzz target: the atlas index entry reader (files another workstation may
// have written, or a disk may have damaged).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "suggest/atlas_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto head = vx::suggest::DecodeAtlasEntry(bytes, false, "fuzz.atl");
  auto whole = vx::suggest::DecodeAtlasEntry(bytes, true, "fuzz.atl");
  // An entry read whole was read in its first part too, and what is written
  // back reads back the same.
  if (whole && !head) __builtin_trap();
  if (whole) {
    const auto again = vx::suggest::EncodeAtlasEntry(*whole);
    auto back = vx::suggest::DecodeAtlasEntry(again, true, "fuzz.atl");
    if (!back || vx::suggest::EncodeAtlasEntry(*back) != again) __builtin_trap();
  }
  return 0;
}
