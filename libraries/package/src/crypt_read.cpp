// Encrypted package containers: opening, reference counting, password checks and decrypting the package.
#include <algorithm>
#include <cstring>

#include "crypt_internal.h"
#include "crypt_primitives.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"

using namespace crypt_limits;

namespace {

constexpr char16_t kInfoName[] = u"EncryptionInfo";
constexpr char16_t kPackageName[] = u"EncryptedPackage";

void destroy(OoxmlCrypt *crypt) {
  if (crypt == nullptr) return;
  if (crypt->mutexMade) Pal_Thread_doMutexDestroy(&crypt->mutex);
  if (crypt->ole != nullptr) Ole_docFile_close(&crypt->ole);
  if (crypt->file != nullptr) File_close(crypt->file);
  Pal_Mem_free(crypt->package);
  Pal_Mem_free(crypt->buffer);
  Pal_Mem_free(crypt->segment);
  ocrypt::freeInfo(crypt->info);
  Pal_Mem_free(crypt);
}

// The whole of a small stream under the root.
long readSmallStream(Ole_docFile *ole, const char16_t *name, uint8_t **data, uint32_t *size) {
  *data = nullptr;
  *size = 0;
  Ole_stream *s = nullptr;
  long err = Ole_stream_openByName(ole, &s, 0, name);
  if (err != 0) return err;
  uint32_t length = Ole_stream_size(s);
  if (length < kInfoMin || length > kInfoMax) {
    Ole_stream_close(&s);
    return OoxmlCrypt_Err_Corrupt;
  }
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(length));
  if (bytes == nullptr) {
    Ole_stream_close(&s);
    return 1;
  }
  uint32_t got = 0;
  err = Ole_stream_readBlock(s, length, &got, bytes);
  Ole_stream_close(&s);
  if (err == 0 && got != length) err = OoxmlCrypt_Err_Corrupt;
  if (err != 0) {
    Pal_Mem_free(bytes);
    return err;
  }
  *data = bytes;
  *size = length;
  return 0;
}

long openForReading(OoxmlCrypt *crypt) {
  long err = File_setPos(crypt->file, 0);
  if (err == 0) err = Ole_docFile_openByFileHandle(crypt->file, &crypt->ole);
  if (err != 0) return err;
  uint8_t *stream = nullptr;
  uint32_t size = 0;
  err = readSmallStream(crypt->ole, kInfoName, &stream, &size);
  if (err != 0) return err;
  err = ocrypt::parseEncryptionInfo({stream, size}, crypt->info);
  Pal_Mem_free(stream);
  return err;
}

long openForWriting(OoxmlCrypt *crypt) {
  crypt->writeMode = 1;
  long err = Ole_docFile_createFromFileHandle(crypt->file, &crypt->ole);
  if (err != 0) return err;
  crypt->buffer = static_cast<uint8_t *>(Pal_Mem_calloc(1, kWriteBufferStart));
  crypt->segment = static_cast<uint8_t *>(Pal_Mem_malloc(kSegment));
  if (crypt->buffer == nullptr || crypt->segment == nullptr) return 1;
  crypt->capacity = kWriteBufferStart;
  return 0;
}

long verifyAgile(OoxmlCrypt_EncryptionInfo &info) {
  using namespace ocrypt;
  const OoxmlCrypt_Blob &input = info.encryptedVerifierHashInput;
  if (input.length > kMaxVerifierInput || input.length == 0 || input.length % kBlockSize != 0)
    return OoxmlCrypt_Err_Corrupt;
  size_t n = hashSize(info.hashAlgorithm);
  if (n == 0) return OoxmlCrypt_Err_Unsupported;
  size_t padded = n <= 32 ? 32 : n;
  if (info.encryptedVerifierHashValue.length != padded) return OoxmlCrypt_Err_Corrupt;
  uint8_t iv[16], key[64];
  size_t keyLength = 0;
  padIv({info.keySalt.data, info.keySalt.length}, iv);
  long err = agileKey(info, kBlockVerifierInput, key, &keyLength);
  uint8_t plain[kMaxVerifierInput], hash[kMaxHashSize];
  if (err == 0) err = aesCbc(false, {key, keyLength}, iv, input.data, plain, input.length);
  if (err == 0) err = digest(info.hashAlgorithm, {plain, input.length}, {}, hash);
  if (err == 0) err = agileKey(info, kBlockVerifierHash, key, &keyLength);
  // Comparing the decrypted stored hash accepts any padding the writer chose after it.
  uint8_t stored[64];
  if (err == 0) err = aesCbc(false, {key, keyLength}, iv, info.encryptedVerifierHashValue.data, stored, padded);
  if (err != 0) return err;
  if (!equalConstantTime(stored, hash, n)) return OoxmlCrypt_Err_BadPassword;
  const OoxmlCrypt_Blob &wrapped = info.encryptedKeyValue;
  size_t packageKey = packageKeyLength(info);
  if (wrapped.length > kMaxKeyValue || wrapped.length % kBlockSize != 0 || wrapped.length < packageKey ||
      packageKey == 0)
    return OoxmlCrypt_Err_Corrupt;
  if ((err = agileKey(info, kBlockKeyValue, key, &keyLength)) != 0) return err;
  std::memset(info.packageKey, 0, sizeof info.packageKey);
  return aesCbc(false, {key, keyLength}, iv, wrapped.data, info.packageKey, wrapped.length);
}

long verifyStandard(OoxmlCrypt_EncryptionInfo &info) {
  using namespace ocrypt;
  size_t keyLength = 0;
  long err = standardKey(info, &keyLength);
  if (err != 0) return err;
  if (info.encryptedVerifierHashInput.length != 16 || info.encryptedVerifierHashValue.length != 32)
    return OoxmlCrypt_Err_Corrupt;
  uint8_t verifier[16], hash[20], stored[32];
  err = aesEcb(false, {info.packageKey, keyLength}, info.encryptedVerifierHashInput.data, verifier, 16);
  if (err == 0) err = digest(Sha1, verifier, {}, hash);
  if (err == 0) err = aesEcb(false, {info.packageKey, keyLength}, info.encryptedVerifierHashValue.data, stored, 32);
  if (err != 0) return err;
  return equalConstantTime(stored, hash, sizeof hash) ? 0 : OoxmlCrypt_Err_BadPassword;
}

// Reads the next piece of the stream. Some writers declare a stream longer than its sector chain: the
// chain's end then ends the stream, and what it held is all there is.
long readPiece(Ole_stream *s, uint8_t *buffer, uint32_t want, uint32_t *got, bool *ended) {
  *got = 0;
  long err = Ole_stream_readBlock(s, want, got, buffer);
  if (err == Ole_Err_ChainEnded || err == Ole_Err_EndOfStream || (err == 0 && *got != want)) {
    *got = std::min(*got, want);
    *ended = true;
    return 0;
  }
  return err;
}

long decryptPackage(OoxmlCrypt *crypt) {
  using namespace ocrypt;
  OoxmlCrypt_EncryptionInfo &info = crypt->info;
  Ole_stream *s = nullptr;
  long err = Ole_stream_openByName(crypt->ole, &s, 0, kPackageName);
  if (err != 0) return err;
  struct StreamGuard {
    Ole_stream **s;
    ~StreamGuard() { Ole_stream_close(s); }
  } guard{&s};
  const uint32_t streamSize = Ole_stream_size(s);
  uint8_t header[8];
  uint32_t got = 0;
  if (streamSize < 8) return OoxmlCrypt_Err_Corrupt;
  bool ended = false;
  if ((err = readPiece(s, header, 8, &got, &ended)) != 0) return err;
  if (ended) return OoxmlCrypt_Err_Corrupt;
  const uint32_t size =
      uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
  const uint32_t high =
      uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
  if (high != 0 || size > kMaxPackage || size > streamSize - 8) return OoxmlCrypt_Err_Corrupt;
  // Whole cipher blocks must cover the package.
  if ((uint64_t(size) + kBlockSize - 1) / kBlockSize * kBlockSize > streamSize - 8) return OoxmlCrypt_Err_Corrupt;
  const size_t keyLength = packageKeyLength(info);
  std::span<const uint8_t> key(info.packageKey, keyLength);

  Hmac hmac;
  uint8_t expected[kMaxHashSize];
  const size_t macSize = hashSize(info.keyDataHashAlgorithm);
  if (info.agile) {
    // The integrity check proves that the key data's hash and the package are what was written.
    if (!info.hasIntegrity || macSize == 0) return macSize == 0 ? OoxmlCrypt_Err_Unsupported : OoxmlCrypt_Err_Corrupt;
    const OoxmlCrypt_Blob &k = info.encryptedHmacKey, &v = info.encryptedHmacValue;
    if (k.length < macSize || v.length < macSize || k.length % kBlockSize != 0 || v.length % kBlockSize != 0 ||
        k.length > kMaxHashSize + kBlockSize || v.length > kMaxHashSize + kBlockSize)
      return OoxmlCrypt_Err_Corrupt;
    uint8_t iv[16], macKey[kMaxHashSize + kBlockSize];
    err = integrityIv(info, kBlockHmacKey, iv);
    if (err == 0) err = aesCbc(false, key, iv, k.data, macKey, k.length);
    if (err == 0) err = integrityIv(info, kBlockHmacValue, iv);
    if (err == 0) err = aesCbc(false, key, iv, v.data, expected, std::min<size_t>(v.length, kMaxHashSize));
    if (err == 0) err = hmac.start(info.keyDataHashAlgorithm, {macKey, macSize});
    if (err == 0) err = hmac.update({header, 8});
    if (err != 0) return err;
  }

  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(std::max<uint32_t>(size, 1)));
  auto *piece = static_cast<uint8_t *>(Pal_Mem_malloc(kSegment));
  if (out == nullptr || piece == nullptr) {
    Pal_Mem_free(out);
    Pal_Mem_free(piece);
    return 1;
  }
  uint32_t done = 0, position = 8;
  for (uint32_t segment = 0; err == 0 && position < streamSize && !ended; ++segment) {
    if ((err = Pal_Thread_testShutdown()) != 0) break;
    const uint32_t want = std::min(kSegment, streamSize - position);
    if (!info.agile && done >= size) break;  // Standard has no integrity value to feed
    if ((err = readPiece(s, piece, want, &got, &ended)) != 0) break;
    position += got;
    if (info.agile && (err = hmac.update({piece, got})) != 0) break;
    if (done >= size) continue;
    const uint32_t keep = std::min(size - done, got);
    const uint32_t blocks = (keep + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (blocks > got) {
      err = OoxmlCrypt_Err_Corrupt;  // the stream ended inside a cipher block
      break;
    }
    if (info.agile) {
      uint8_t iv[16];
      err = segmentIv(info, segment, iv);
      if (err == 0) err = aesCbc(false, key, iv, piece, piece, blocks);
    } else {
      err = aesEcb(false, key, piece, piece, blocks);
    }
    if (err == 0) {
      std::memcpy(out + done, piece, keep);
      done += keep;
    }
  }
  Pal_Mem_free(piece);
  if (err == 0 && done != size) err = OoxmlCrypt_Err_Corrupt;
  if (err == 0 && info.agile) {
    uint8_t actual[kMaxHashSize];
    err = hmac.finish(actual);
    if (err == 0 && !equalConstantTime(actual, expected, macSize)) err = OoxmlCrypt_Err_Corrupt;
  }
  if (err != 0) {
    Pal_Mem_free(out);
    return err;
  }
  Pal_Mem_free(crypt->package);
  crypt->package = out;
  crypt->packageSize = size;
  return 0;
}

}  // namespace

namespace ocrypt {

void addReference(Url_ArchiveInfo *object) {
  auto *crypt = reinterpret_cast<OoxmlCrypt *>(object);
  pal::MutexGuard lock(&crypt->mutex);
  ++crypt->refCount;
}

void dropReference(Url_ArchiveInfo *object) {
  auto *crypt = reinterpret_cast<OoxmlCrypt *>(object);
  bool last;
  {
    pal::MutexGuard lock(&crypt->mutex);
    last = --crypt->refCount == 0;
  }
  if (last) destroy(crypt);
}

}  // namespace ocrypt

long OoxmlCrypt_initialise(WenaxContext *ctx) { return OoxmlCryptFss_register(ctx, 1); }

void OoxmlCrypt_finalise(WenaxContext *ctx) { OoxmlCryptFss_register(ctx, 0); }

long OoxmlCrypt_isEncrypted(WenaxContext *, File *file, int *encrypted) {
  if (file == nullptr || encrypted == nullptr) return OoxmlCrypt_Err_BadArgument;
  *encrypted = 0;
  long err = File_setPos(file, 0);
  Ole_docFile *ole = nullptr;
  if (err == 0) err = Ole_docFile_openByFileHandle(file, &ole);
  if (err != 0) return err;
  int32_t entry = 0;
  if (Ole_entry_find(ole, 0, &entry, kInfoName) == 0) {
    int32_t type = 0;
    *encrypted = Ole_entry_readType(ole, entry, &type) == 0 && type == Ole_Type_Stream ? 1 : 0;
  }
  return Ole_docFile_close(&ole);
}

long OoxmlCrypt_openFile(WenaxContext *ctx, File *file, OoxmlCrypt **out) {
  if (out == nullptr) return OoxmlCrypt_Err_BadArgument;
  *out = nullptr;
  if (file == nullptr) return OoxmlCrypt_Err_BadArgument;
  auto *crypt = static_cast<OoxmlCrypt *>(Pal_Mem_calloc(1, sizeof(OoxmlCrypt)));
  // The file is the container's whatever happens, so that no caller has to tell the failures apart.
  if (crypt == nullptr) {
    File_close(file);
    return 1;
  }
  if (Pal_Thread_mutexInit(ctx, &crypt->mutex) != 0) {
    Pal_Mem_free(crypt);
    File_close(file);
    return 1;
  }
  crypt->mutexMade = 1;
  crypt->archive.addReference = ocrypt::addReference;
  crypt->archive.dropReference = ocrypt::dropReference;
  crypt->archive.fileSystemSlot = Fs_Slot_OoxmlCrypt;
  crypt->refCount = 1;
  crypt->context = ctx;
  crypt->file = file;  // the container's from here on
  uint32_t flags = 0;
  File_getFlags(file, &flags);
  long err = (flags & File_Flag_WriteMask) != 0 ? openForWriting(crypt) : openForReading(crypt);
  if (err != 0) {
    destroy(crypt);
    return err;
  }
  *out = crypt;
  return 0;
}

long OoxmlCrypt_tryPassword(OoxmlCrypt *crypt, const char *password) {
  if (crypt == nullptr || password == nullptr) return OoxmlCrypt_Err_BadArgument;
  if (crypt->writeMode) return OoxmlCrypt_Err_Unsupported;
  OoxmlCrypt_EncryptionInfo &info = crypt->info;
  info.keyReady = 0;
  if (uint32_t(info.spinCount) > OoxmlCrypt_getMaxSpinCount(crypt->context)) return OoxmlCrypt_Err_Corrupt;
  long err = ocrypt::passwordHash(info, password, crypt->abortCheck, crypt->abortData);
  if (err == 0) err = info.agile ? verifyAgile(info) : verifyStandard(info);
  if (err != 0) return err;
  info.keyReady = 1;
  if (crypt->isTemplate) return 0;
  err = decryptPackage(crypt);
  if (err != 0) info.keyReady = 0;
  return err;
}

void OoxmlCrypt_setAbortCheck(OoxmlCrypt *crypt, OoxmlCrypt_AbortFn check, void *data) {
  if (crypt == nullptr) return;
  crypt->abortCheck = check;
  crypt->abortData = check != nullptr ? data : nullptr;
}

uint32_t OoxmlCrypt_getMaxSpinCount(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->properties == nullptr) return OoxmlCrypt_DefaultMaxSpinCount;
  uint32_t limit = Pal_Properties_getInt(ctx, ctx->properties, OoxmlCrypt_MaxSpinCountKey, OoxmlCrypt_DefaultMaxSpinCount);
  return limit != 0 ? limit : OoxmlCrypt_DefaultMaxSpinCount;
}

long OoxmlCrypt_closeFile(OoxmlCrypt *crypt) {
  if (crypt != nullptr) ocrypt::dropReference(&crypt->archive);
  return 0;
}
