// Fuzz target: projected photo reader. The first two bytes give the
// projection's size (signed, so sizes that no image has are tried too) and
// keep whole files within the fuzzer's input length; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/projected_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t width = static_cast<std::int8_t>(data[0]);
  const std::int32_t height = static_cast<std::int8_t>(data[1]);
  const std::vector<std::uint8_t> bytes(data + 2, data + size);
  auto photo = vx::ParseProjectedPhoto(bytes, "startd.kel", width, height);
  if (!photo) return 0;
  if (photo->pixels.size() != static_cast<std::size_t>(width) * height ||
      photo->colours.size() > static_cast<std::size_t>(vx::kMaxPhotoColours))
    __builtin_trap();
  // What loaded saves as a file that loads back the same.
  auto again =
      vx::ParseProjectedPhoto(vx::EncodeProjectedPhoto(*photo), "startd.kel", width, height);
  if (!again || again->pixels != photo->pixels || again->colours != photo->colours)
    __builtin_trap();
  return 0;
}
