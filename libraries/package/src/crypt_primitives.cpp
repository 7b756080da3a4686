// Hashes, HMACs, AES and random bytes for package encryption, through Mbed TLS and the system's random source.
#include "crypt_primitives.h"

#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

#include <cstring>

#include "fs/file_disk.h"
#include "package/ooxmlcrypt.h"
#include "pal/mem.h"

namespace ocrypt {

namespace {

// Null for an unknown number, which Hmac::start() turns into the unsupported error.
const mbedtls_md_info_t *mdInfo(int32_t hash) {
  switch (hash) {
    case Sha1:
      return mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
    case Sha256:
      return mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    case Sha384:
      return mbedtls_md_info_from_type(MBEDTLS_MD_SHA384);
    case Sha512:
      return mbedtls_md_info_from_type(MBEDTLS_MD_SHA512);
    default:
      return nullptr;
  }
}

// One running hash of any of the four kinds, on the stack.
class Digest {
 public:
  // An unknown hash or a failed start leaves ok_ false, and finish() reports it, so a caller can
  // construct, update and finish without checking in between.
  explicit Digest(int32_t hash) : hash_(hash) {
    switch (hash_) {
      case Sha1:
        mbedtls_sha1_init(&sha1_);
        ok_ = mbedtls_sha1_starts_ret(&sha1_) == 0;
        break;
      case Sha256:
        mbedtls_sha256_init(&sha256_);
        // The 0 selects SHA-256; a 1 would give SHA-224.
        ok_ = mbedtls_sha256_starts_ret(&sha256_, 0) == 0;
        break;
      case Sha384:
      case Sha512:
        mbedtls_sha512_init(&sha512_);
        // SHA-384 is SHA-512 with other starting values and a shorter result, so both share one
        // context type and this flag tells them apart.
        ok_ = mbedtls_sha512_starts_ret(&sha512_, hash_ == Sha384 ? 1 : 0) == 0;
        break;
      default:
        break;
    }
  }
  // Only the union member that hash_ names was initialised, so the same switch picks the one to
  // free. An unknown hash initialised none.
  ~Digest() {
    switch (hash_) {
      case Sha1:
        mbedtls_sha1_free(&sha1_);
        break;
      case Sha256:
        mbedtls_sha256_free(&sha256_);
        break;
      case Sha384:
      case Sha512:
        mbedtls_sha512_free(&sha512_);
        break;
      default:
        break;
    }
  }
  Digest(const Digest &) = delete;
  Digest &operator=(const Digest &) = delete;

  // Empty parts are skipped, which lets digest() callers pass {} for the ones they do not need.
  // After a first failure the later calls do nothing and finish() returns the error.
  void update(std::span<const uint8_t> data) {
    if (!ok_ || data.empty()) return;
    switch (hash_) {
      case Sha1:
        ok_ = mbedtls_sha1_update_ret(&sha1_, data.data(), data.size()) == 0;
        break;
      case Sha256:
        ok_ = mbedtls_sha256_update_ret(&sha256_, data.data(), data.size()) == 0;
        break;
      // SHA-384 and SHA-512 both land here. An unknown hash cannot, because its ok_ never became
      // true.
      default:
        ok_ = mbedtls_sha512_update_ret(&sha512_, data.data(), data.size()) == 0;
        break;
    }
  }
  long finish(uint8_t *out) {
    if (!ok_) return OoxmlCrypt_Err_Unsupported;
    int rc;
    switch (hash_) {
      case Sha1:
        rc = mbedtls_sha1_finish_ret(&sha1_, out);
        break;
      case Sha256:
        rc = mbedtls_sha256_finish_ret(&sha256_, out);
        break;
      case Sha384: {
        // Mbed TLS declares a 64-byte output, while a SHA-384 caller need only offer the 48 bytes
        // hashSize() names, so the result passes through a local buffer.
        uint8_t full[64];
        rc = mbedtls_sha512_finish_ret(&sha512_, full);
        std::memcpy(out, full, 48);
        break;
      }
      default:
        rc = mbedtls_sha512_finish_ret(&sha512_, out);
        break;
    }
    return rc == 0 ? 0 : OoxmlCrypt_Err_Unsupported;
  }

 private:
  int32_t hash_;
  bool ok_ = false;
  // hash_ tells which member is live; it is set once in the constructor and must not change
  // afterwards.
  union {
    mbedtls_sha1_context sha1_;
    mbedtls_sha256_context sha256_;
    mbedtls_sha512_context sha512_;
  };
};

bool keyUsable(std::span<const uint8_t> key) { return key.size() == 16 || key.size() == 24 || key.size() == 32; }

}  // namespace

// The 0 doubles as the test for an unknown hash, so callers must check it before using the size as
// a length.
size_t hashSize(int32_t hash) {
  switch (hash) {
    case Sha1:
      return 20;
    case Sha256:
      return 32;
    case Sha384:
      return 48;
    case Sha512:
      return 64;
    default:
      return 0;
  }
}

// The parts go one after another into a single running hash, so no joined copy is needed. The
// boundaries leave no trace: "ab" + "c" hashes the same as "a" + "bc".
long digest(int32_t hash, std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<const uint8_t> c,
            uint8_t *out) {
  if (hashSize(hash) == 0) return OoxmlCrypt_Err_Unsupported;
  Digest d(hash);
  d.update(a);
  d.update(b);
  d.update(c);
  return d.finish(out);
}

// out carries the running H. With a spinCount of 2 it holds hash(salt + password), then hash(0 +
// H), then hash(1 + H). A spinCount of 0 leaves the first hash as the result. After an error or an
// abort, out holds no usable hash.
long iteratedHash(int32_t hash, std::span<const uint8_t> salt, std::span<const uint8_t> password, uint32_t spinCount,
                  uint8_t *out, long (*abortCheck)(void *), void *abortData) {
  size_t n = hashSize(hash);
  if (n == 0) return OoxmlCrypt_Err_Unsupported;
  long err = digest(hash, salt, password, out);
  for (uint32_t i = 0; err == 0 && i < spinCount; ++i) {
    // A few thousand iterations take well under a millisecond: often enough for a cancel to be felt.
    if (abortCheck != nullptr && (i & 4095) == 0 && (err = abortCheck(abortData)) != 0) break;
    // The counter is written low byte first whatever the machine's byte order: i = 258 gives 02 01
    // 00 00.
    const uint8_t counter[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
    uint8_t next[kMaxHashSize];
    err = digest(hash, counter, {out, n}, next);
    std::memcpy(out, next, n);
  }
  return err;
}

Hmac::Hmac() : ctx_(nullptr) {}

// Also cleans up after a start() that failed halfway, since ctx_ is set before the setup is tried.
Hmac::~Hmac() {
  if (ctx_ != nullptr) {
    mbedtls_md_free(static_cast<mbedtls_md_context_t *>(ctx_));
    Pal_Mem_free(ctx_);
  }
}

// An object serves one HMAC only: ctx_ stays set after finish(), so a second start() is refused.
long Hmac::start(int32_t hash, std::span<const uint8_t> key) {
  const mbedtls_md_info_t *info = mdInfo(hash);
  if (info == nullptr || ctx_ != nullptr) return OoxmlCrypt_Err_Unsupported;
  auto *md = static_cast<mbedtls_md_context_t *>(Pal_Mem_malloc(sizeof(mbedtls_md_context_t)));
  if (md == nullptr) return OoxmlCrypt_Err_NoMemory;
  mbedtls_md_init(md);
  // Stored before anything below can fail, so the early returns leave the freeing to the
  // destructor.
  ctx_ = md;
  // The 1 asks for the extra buffers HMAC needs; without them the HMAC calls cannot work.
  int rc = mbedtls_md_setup(md, info, 1);
  if (rc == MBEDTLS_ERR_MD_ALLOC_FAILED) return OoxmlCrypt_Err_NoMemory;
  if (rc != 0 || mbedtls_md_hmac_starts(md, key.data(), key.size()) != 0) return OoxmlCrypt_Err_Unsupported;
  started_ = true;
  return 0;
}

long Hmac::update(std::span<const uint8_t> data) {
  if (!started_) return OoxmlCrypt_Err_Unsupported;
  if (data.empty()) return 0;
  return mbedtls_md_hmac_update(static_cast<mbedtls_md_context_t *>(ctx_), data.data(), data.size()) == 0
             ? 0
             : OoxmlCrypt_Err_Unsupported;
}

// Writes the full hash size of the algorithm given to start(). started_ is cleared first, so a
// later update() or finish() fails instead of continuing a closed HMAC.
long Hmac::finish(uint8_t *out) {
  if (!started_) return OoxmlCrypt_Err_Unsupported;
  started_ = false;
  return mbedtls_md_hmac_finish(static_cast<mbedtls_md_context_t *>(ctx_), out) == 0 ? 0 : OoxmlCrypt_Err_Unsupported;
}

long aesEcb(bool encrypt, std::span<const uint8_t> key, const uint8_t *in, uint8_t *out, size_t length) {
  if (!keyUsable(key)) return OoxmlCrypt_Err_Unsupported;
  if (length % kBlockSize != 0) return OoxmlCrypt_Err_Corrupt;
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  unsigned bits = unsigned(key.size() * 8);
  // AES decryption needs its own key schedule, so the direction matters here as well as in the
  // block calls. If the key setup fails, rc keeps the loop from running, and the context is still
  // freed.
  int rc = encrypt ? mbedtls_aes_setkey_enc(&aes, key.data(), bits) : mbedtls_aes_setkey_dec(&aes, key.data(), bits);
  for (size_t at = 0; rc == 0 && at < length; at += kBlockSize)
    rc = mbedtls_aes_crypt_ecb(&aes, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, in + at, out + at);
  mbedtls_aes_free(&aes);
  return rc == 0 ? 0 : OoxmlCrypt_Err_Unsupported;
}

long aesCbc(bool encrypt, std::span<const uint8_t> key, const uint8_t iv[kBlockSize], const uint8_t *in, uint8_t *out,
            size_t length) {
  if (!keyUsable(key)) return OoxmlCrypt_Err_Unsupported;
  if (length % kBlockSize != 0) return OoxmlCrypt_Err_Corrupt;
  if (length == 0) return 0;
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  unsigned bits = unsigned(key.size() * 8);
  int rc = encrypt ? mbedtls_aes_setkey_enc(&aes, key.data(), bits) : mbedtls_aes_setkey_dec(&aes, key.data(), bits);
  // Mbed TLS overwrites the IV it is given while chaining. Working on a copy lets verifyAgile()
  // use one IV for three separate decryptions.
  uint8_t chain[kBlockSize];
  std::memcpy(chain, iv, kBlockSize);
  if (rc == 0)
    rc = mbedtls_aes_crypt_cbc(&aes, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, length, chain, in, out);
  mbedtls_aes_free(&aes);
  return rc == 0 ? 0 : OoxmlCrypt_Err_Unsupported;
}

long randomBytes(uint8_t *buffer, size_t length) { return length == 0 ? 0 : FileVeneer_randomBytes(buffer, length); }

bool equalConstantTime(const uint8_t *a, const uint8_t *b, size_t length) {
  uint8_t diff = 0;
  // Differences are only ORed in, so a bit once set stays set: 0x12 against 0x10 leaves 0x02 in
  // diff whatever follows. There is no early exit, so the time depends on length alone.
  for (size_t i = 0; i < length; ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace ocrypt
