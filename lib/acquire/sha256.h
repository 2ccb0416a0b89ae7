// SHA-256 of a byte block, as 64 lower-case hex digits (OpenSSL's digest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx::acquire {

std::string Sha256Hex(std::span<const std::uint8_t> bytes);

// The same digest taken piece by piece, as the bytes arrive.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const std::uint8_t* data, std::size_t size);
  // The digest of everything given so far; "" when OpenSSL failed.
  std::string Hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = true;
};

}  // namespace vx::acquire
