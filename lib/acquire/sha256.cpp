/*
 * Computes SHA-256 through OpenSSL, over a whole block or piece by piece, both ending in HexOf.
 * The piecewise path carries its state in ok_: once a step fails, later updates do nothing and Hex
 * returns an empty string.
 */
#include "acquire/sha256.h"

#include <openssl/evp.h>

namespace vx::acquire {

namespace {

std::string HexOf(const unsigned char* digest, unsigned int length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return {};
  return HexOf(digest, length);
}

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  ok_ = context_->ctx != nullptr && EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1;
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
  if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_->ctx, data, size) == 1;
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1) return {};
  // The context is finished: a second Hex gives "" and later updates are ignored.
  ok_ = false;
  return HexOf(digest, length);
}

}  // namespace vx::acquire
