/*
 * Computes a SHA-256 digest piece by piece through OpenSSL's EVP interface: the constructor starts
 * the hash, update() adds bytes in call order and finish() closes it. A failing digest call aborts
 * the process.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // Without a digest context nothing can be verified; going on would accept any file.
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(state_->context, data, size) != 1) std::abort();
}

// Finalizes the context and never restarts it, so this must be the last call, made once.
std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) std::abort();
  return digest;
}

}  // namespace platform
