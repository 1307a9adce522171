/*
 * Computes a SHA-256 digest with the Windows CNG library. The constructor opens the provider and a
 * hash object, update feeds it in any number of calls, and finish ends it. A failing CNG call in
 * these steps aborts the process instead of giving a wrong digest.
 */
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

namespace platform {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Without a hash object nothing can be verified; going on would accept any file.
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) != 0)
    std::abort();
}

Sha256::~Sha256() {
  // The hash object goes before the provider it was created from.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // BCryptHashData takes a 32-bit length, so larger input goes in parts of 1 GiB: 2.5 GiB takes
    // three calls.
    const ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), part, 0) != 0) std::abort();
    bytes += part;
    size -= part;
  }
}

// Call it once, after the last update: the hash object was not created as reusable, so CNG refuses
// further use of it.
std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  if (BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0) std::abort();
  return digest;
}

}  // namespace platform
