// SHA-256 of a byte block, as 64 lower-case hex digits (OpenSSL's digest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::acquire {

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace vx::acquire
