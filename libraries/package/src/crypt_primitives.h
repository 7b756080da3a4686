// The cryptographic primitives of package encryption: the four hashes and their HMACs, AES in ECB and CBC
// mode, and random bytes from the system, over Mbed TLS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ocrypt {

// Hash algorithms as EncryptionInfo records them.
enum Hash : int32_t { Sha1 = 0, Sha256 = 1, Sha384 = 2, Sha512 = 3 };
constexpr size_t kMaxHashSize = 64;
constexpr size_t kBlockSize = 16;

// 20, 32, 48 or 64; 0 for anything else.
size_t hashSize(int32_t hash);

// hash(a + b + c) into out, which holds at least hashSize(hash) bytes; 39683 for an unknown hash.
long digest(int32_t hash, std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<const uint8_t> c,
            uint8_t *out);
inline long digest(int32_t hash, std::span<const uint8_t> a, std::span<const uint8_t> b, uint8_t *out) {
  return digest(hash, a, b, {}, out);
}

// The iterated password hash: H = hash(salt + password), then spinCount times H = hash(i + H).
// abortCheck, when given, is asked every few thousand iterations; its non-zero result ends the hashing.
long iteratedHash(int32_t hash, std::span<const uint8_t> salt, std::span<const uint8_t> password, uint32_t spinCount,
                  uint8_t *out, long (*abortCheck)(void *) = nullptr, void *abortData = nullptr);

// HMAC over the bytes fed to it, by the hash of the key data.
class Hmac {
 public:
  Hmac();
  ~Hmac();
  Hmac(const Hmac &) = delete;
  Hmac &operator=(const Hmac &) = delete;
  long start(int32_t hash, std::span<const uint8_t> key);
  long update(std::span<const uint8_t> data);
  long finish(uint8_t *out);

 private:
  void *ctx_;
  bool started_ = false;
};

// AES with a key of 16, 24 or 32 bytes; data in whole 16-byte blocks (39685 otherwise). In and out may be
// the same buffer. The IV is not changed.
long aesEcb(bool encrypt, std::span<const uint8_t> key, const uint8_t *in, uint8_t *out, size_t length);
long aesCbc(bool encrypt, std::span<const uint8_t> key, const uint8_t iv[kBlockSize], const uint8_t *in, uint8_t *out,
            size_t length);

// Fills the buffer from the system's random source.
long randomBytes(uint8_t *buffer, size_t length);

// Compares without leaking where the first difference lies.
bool equalConstantTime(const uint8_t *a, const uint8_t *b, size_t length);

}  // namespace ocrypt
