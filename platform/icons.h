// Icons are pixel tables, registered by name before windows ask for them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx::platform {

struct IconTemplate {
  const char* name;  // e.g. "VX_Icon"
  int width;
  int height;
  const char* const* rows;   // `height` strings of `width` palette keys
  const char* keys;          // palette keys, one character per colour
  const std::uint32_t* rgb;  // 0xRRGGBB per key; a key of '.' is transparent
};

void RegisterIcon(const IconTemplate& icon);

}  // namespace vx::platform
