// The container record of package encryption and the helpers its reading, file-system and writing parts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "package/limits.h"
#include "package/ole.h"
#include "package/ooxmlcrypt.h"
#include "pal/thread.h"
#include "url/url.h"

// Sizes the format and this module fix; the resource limits are in package_limits.h.
namespace crypt_format {
// An EncryptionInfo stream holds at least its version.
constexpr uint32_t kInfoMin = 4;
constexpr uint32_t kSegment = 4096;
constexpr uint32_t kWriteBufferStart = 4u << 20;
// Package sizes and positions are kept in 32 bits.
constexpr uint32_t kMaxPackage = 0x7FFFFFFF;
constexpr uint32_t kMaxVerifierInput = 128;
constexpr uint32_t kMaxKeyValue = 64;
constexpr uint32_t kMaxKeyDataSalt = 508;
// The decrypted package starts in a buffer of this size at most and grows with what the stream holds.
constexpr uint32_t kFirstPackageBuffer = 64u << 10;
}  // namespace crypt_format

struct WenaxContext;

// The resource limits in force for one container, read from its context when it is made.
struct OoxmlCrypt_Limits {
  uint32_t maxInfo;
  uint32_t maxPackage;
  uint32_t maxSpinCount;
  uint32_t maxBlob;
  uint32_t maxStorageDepth;
};

// An owned byte string.
struct OoxmlCrypt_Blob {
  uint8_t *data;
  uint32_t length;
};

struct OoxmlCrypt_EncryptionInfo {
  OoxmlCrypt_Blob keySalt;  // the password key encryptor's salt; Standard: the verifier salt
  OoxmlCrypt_Blob encryptedKeyValue;
  int32_t spinCount;
  int32_t keyBits;
  int32_t hashAlgorithm;  // of the password key encryptor
  OoxmlCrypt_Blob encryptedVerifierHashInput;
  OoxmlCrypt_Blob encryptedVerifierHashValue;
  uint8_t packageKey[64];
  uint8_t previousPackageKey[64];
  OoxmlCrypt_Blob keyDataSalt;
  int32_t keyDataKeyBits;
  int32_t keyDataHashAlgorithm;  // of the package's segments and its integrity HMAC
  uint8_t passwordHash[64];
  int32_t keyReady;
  OoxmlCrypt_Blob encryptedHmacKey;
  OoxmlCrypt_Blob encryptedHmacValue;
  int32_t agile;
  int32_t hasIntegrity;         // Agile: a dataIntegrity element was read
  uint32_t standardHeaderSize;  // Standard: where the verifier follows the header
};

struct OoxmlCrypt {
  // First, so that the container is the archive object its URLs carry.
  Url_ArchiveInfo archive;
  int32_t refCount;
  WenaxContext *context;
  File *file;
  Ole_docFile *ole;
  OoxmlCrypt_EncryptionInfo info;
  OoxmlCrypt_Limits limits;
  int32_t writeMode;
  int32_t isTemplate;
  // Reading.
  uint8_t *package;
  uint32_t packageSize;
  // Writing.
  uint8_t *buffer;
  uint32_t capacity;
  uint32_t size;
  uint32_t encryptedWritten;
  uint8_t *segment;
  Pal_Mutex mutex;
  int32_t mutexMade;
  // Asked every few thousand hash iterations of a password try; non-zero stops the try with that result.
  OoxmlCrypt_AbortFn abortCheck;
  void *abortData;
};

namespace ocrypt {

void freeBlob(OoxmlCrypt_Blob &blob);
long setBlob(OoxmlCrypt_Blob &blob, const uint8_t *data, uint32_t length);
long copyInfo(const OoxmlCrypt_EncryptionInfo &from, OoxmlCrypt_EncryptionInfo &to);
void freeInfo(OoxmlCrypt_EncryptionInfo &info);

OoxmlCrypt_Limits limitsOf(WenaxContext *ctx);

// Parsing EncryptionInfo (the whole stream).
long parseEncryptionInfo(std::span<const uint8_t> stream, const OoxmlCrypt_Limits &limits,
                         OoxmlCrypt_EncryptionInfo &info);

// Key derivation shared by reading and writing.
long passwordHash(OoxmlCrypt_EncryptionInfo &info, const char *password, OoxmlCrypt_AbortFn abortCheck = nullptr,
                  void *abortData = nullptr);
// hash(H + blockKey), padded with 0x36 to keyBits / 8 bytes.
long agileKey(const OoxmlCrypt_EncryptionInfo &info, std::span<const uint8_t> blockKey, uint8_t key[64],
              size_t *keyLength);
// The first 16 bytes of a salt (or of hash(salt + blockKey)), padded with 0x36.
void padIv(std::span<const uint8_t> bytes, uint8_t iv[16]);
long segmentIv(const OoxmlCrypt_EncryptionInfo &info, uint32_t segment, uint8_t iv[16]);
long integrityIv(const OoxmlCrypt_EncryptionInfo &info, std::span<const uint8_t> blockKey, uint8_t iv[16]);
// Standard: the package key from H, and its length in bytes.
long standardKey(OoxmlCrypt_EncryptionInfo &info, size_t *keyLength);
size_t packageKeyLength(const OoxmlCrypt_EncryptionInfo &info);

constexpr uint8_t kBlockVerifierInput[8] = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr uint8_t kBlockVerifierHash[8] = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr uint8_t kBlockKeyValue[8] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
constexpr uint8_t kBlockHmacKey[8] = {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
constexpr uint8_t kBlockHmacValue[8] = {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

// Container references.
void addReference(Url_ArchiveInfo *object);
void dropReference(Url_ArchiveInfo *object);

// The decrypted package of an unlocked reading container.
inline std::span<const uint8_t> package(const OoxmlCrypt *crypt) { return {crypt->package, crypt->packageSize}; }

// The encrypted template compiled into the library.
std::span<const uint8_t> genericEncryptedDocument();

// Grows a writing container's package buffer, doubling and zero-filling, until it holds size bytes.
long growBuffer(OoxmlCrypt *crypt, uint64_t size);

}  // namespace ocrypt
