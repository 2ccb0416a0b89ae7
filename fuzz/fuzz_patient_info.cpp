// Fuzz target: patient info reader, and the reading of its text as UTF-8 or
// Windows-1252.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/patient_info.h"
#include "casefiles/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vx::ParsePatientInfo(text, "patinfo.dat");
  (void)vx::ParseCaseListEntry(text, "patinfo.dat");

  // Whatever the bytes, what reaches the screen or a CSV file is UTF-8, and a
  // cut never splits a character.
  const std::string utf8 = vx::TextToUtf8(text);
  if (!vx::IsUtf8(utf8)) std::abort();
  if (vx::IsUtf8(text) && utf8 != text) std::abort();
  const std::size_t chars = vx::CountCharacters(text);
  const std::size_t cut = vx::CharacterPrefixLength(text, chars / 2, size);
  if (cut > size) std::abort();
  if (vx::IsUtf8(text) && !vx::IsUtf8(text.substr(0, cut))) std::abort();
  return 0;
}
