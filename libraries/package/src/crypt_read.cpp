// Encrypted package containers: opening, reference counting, password checks and decrypting the package.
#include <algorithm>
#include <cstring>

#include "crypt_internal.h"
#include "crypt_primitives.h"
#include "package_limits.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "pal/cursor.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"

using namespace crypt_format;

namespace {

constexpr char16_t kInfoName[] = u"EncryptionInfo";
constexpr char16_t kPackageName[] = u"EncryptedPackage";

// Copes with a half-built container: the record starts zeroed, and whatever was not made yet is
// skipped. The compound file closes before the file handle it was opened on.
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

// The whole of a small stream under the root, of at most maximum bytes.
long readSmallStream(Ole_docFile *ole, const char16_t *name, uint32_t maximum, uint8_t **data, uint32_t *size) {
  *data = nullptr;
  *size = 0;
  Ole_stream *s = nullptr;
  long err = Ole_stream_openByName(ole, &s, 0, name);
  if (err != 0) return err;
  uint32_t length = Ole_stream_size(s);
  // The size is checked before the allocation, so a stream that claims too much costs no memory.
  if (length < kInfoMin || length > maximum) {
    Ole_stream_close(&s);
    return OoxmlCrypt_Err_Corrupt;
  }
  // The caller gets this buffer, and must free it, only on success; the failure paths below free
  // it here.
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(length));
  if (bytes == nullptr) {
    Ole_stream_close(&s);
    return OoxmlCrypt_Err_NoMemory;
  }
  uint32_t got = 0;
  err = Ole_stream_readBlock(s, length, &got, bytes);
  Ole_stream_close(&s);
  // A stream shorter than its declared size is corrupt here, unlike in readPiece(), which accepts
  // an early end.
  if (err == 0 && got != length) err = OoxmlCrypt_Err_Corrupt;
  if (err != 0) {
    Pal_Mem_free(bytes);
    return err;
  }
  *data = bytes;
  *size = length;
  return 0;
}

// Reads only the encryption parameters; the package stays untouched until
// OoxmlCrypt_tryPassword(). On failure, what was opened stays in crypt for destroy() to release.
long openForReading(OoxmlCrypt *crypt) {
  long err = File_setPos(crypt->file, 0);
  if (err == 0) err = Ole_docFile_openByFileHandle(crypt->file, &crypt->ole);
  if (err != 0) return err;
  uint8_t *stream = nullptr;
  uint32_t size = 0;
  err = readSmallStream(crypt->ole, kInfoName, crypt->limits.maxInfo, &stream, &size);
  if (err != 0) return err;
  err = ocrypt::parseEncryptionInfo({stream, size}, crypt->limits, crypt->info);
  Pal_Mem_free(stream);
  return err;
}

long openForWriting(OoxmlCrypt *crypt) {
  // Makes OoxmlCrypt_tryPassword() refuse this container, which has no encryption parameters read
  // from a file.
  crypt->writeMode = 1;
  long err = Ole_docFile_createFromFileHandle(crypt->file, &crypt->ole);
  if (err != 0) return err;
  crypt->buffer = static_cast<uint8_t *>(Pal_Mem_calloc(1, kWriteBufferStart));
  crypt->segment = static_cast<uint8_t *>(Pal_Mem_malloc(kSegment));
  // If one allocation worked and the other did not, destroy() frees the one that did.
  if (crypt->buffer == nullptr || crypt->segment == nullptr) return OoxmlCrypt_Err_NoMemory;
  crypt->capacity = kWriteBufferStart;
  return 0;
}

// Needs the password hash already in info. It decrypts the verifier input, hashes it and compares
// that with the decrypted stored hash. Only after a match is the package key unwrapped, each step
// using a key derived with its own block constant.
long verifyAgile(OoxmlCrypt_EncryptionInfo &info) {
  using namespace ocrypt;
  const OoxmlCrypt_Blob &input = info.encryptedVerifierHashInput;
  // The upper bound is the size of plain below, which receives the decrypted input.
  if (input.length > kMaxVerifierInput || input.length == 0 || input.length % kBlockSize != 0)
    return OoxmlCrypt_Err_Corrupt;
  size_t n = hashSize(info.hashAlgorithm);
  if (n == 0) return OoxmlCrypt_Err_Unsupported;
  // The stored hash fills whole 16-byte blocks: SHA-1's 20 bytes take 32, while 32, 48 and 64
  // already fit.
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
  // The upper bound is the size of info.packageKey, which takes the whole unwrapped value. That
  // value may be longer than the key: a 24-byte key needs 32 bytes to fill its blocks.
  if (wrapped.length > kMaxKeyValue || wrapped.length % kBlockSize != 0 || wrapped.length < packageKey ||
      packageKey == 0)
    return OoxmlCrypt_Err_Corrupt;
  if ((err = agileKey(info, kBlockKeyValue, key, &keyLength)) != 0) return err;
  // Clears the full array so that no bytes of an earlier key remain behind a shorter one.
  std::memset(info.packageKey, 0, sizeof info.packageKey);
  return aesCbc(false, {key, keyLength}, iv, wrapped.data, info.packageKey, wrapped.length);
}

// Here the key derived from the password is the package key itself, so nothing has to be
// unwrapped. After a wrong password info.packageKey holds a useless key, and keyReady staying 0
// marks it so.
long verifyStandard(OoxmlCrypt_EncryptionInfo &info) {
  using namespace ocrypt;
  size_t keyLength = 0;
  long err = standardKey(info, &keyLength);
  if (err != 0) return err;
  // One block of verifier, and a 20-byte SHA-1 hash rounded up to two blocks. The fixed buffers
  // below rely on these exact lengths.
  if (info.encryptedVerifierHashInput.length != 16 || info.encryptedVerifierHashValue.length != 32)
    return OoxmlCrypt_Err_Corrupt;
  uint8_t verifier[16], hash[20], stored[32];
  err = aesEcb(false, {info.packageKey, keyLength}, info.encryptedVerifierHashInput.data, verifier, 16);
  if (err == 0) err = digest(Sha1, verifier, {}, hash);
  if (err == 0) err = aesEcb(false, {info.packageKey, keyLength}, info.encryptedVerifierHashValue.data, stored, 32);
  if (err != 0) return err;
  // Compares the 20 hash bytes only; the 12 bytes of padding in stored are ignored.
  return equalConstantTime(stored, hash, sizeof hash) ? 0 : OoxmlCrypt_Err_BadPassword;
}

// Reads the next piece of the stream. Some writers declare a stream longer than its sector chain: the
// chain's end then ends the stream, and what it held is all there is.
long readPiece(Ole_stream *s, uint8_t *buffer, uint32_t want, uint32_t *got, bool *ended) {
  *got = 0;
  // A short read counts as the end and not as an error, so callers must look at ended and got as
  // well as the result.
  long err = Ole_stream_readBlock(s, want, got, buffer);
  if (err == Ole_Err_ChainEnded || err == Ole_Err_EndOfStream || (err == 0 && *got != want)) {
    *got = std::min(*got, want);
    *ended = true;
    return 0;
  }
  return err;
}

// The decrypted package as it grows: its room is what the stream has delivered so far, doubled as needed up to
// the size the package declares, so a declared size the stream does not hold costs no memory.
struct PackageBuffer {
  uint8_t *data = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  ~PackageBuffer() { Pal_Mem_free(data); }

  // Capacity starts at 64 KiB and doubles. With 100 KiB declared it goes from 64 KiB straight to
  // 100 KiB, since the cap cuts the doubling short. The cap never falls below need, because a need
  // above declared was already refused.
  long append(const uint8_t *bytes, uint32_t n, uint32_t declared) {
    // Summed in 64 bits so that two large 32-bit values cannot wrap past the check.
    uint64_t need = uint64_t(length) + n;
    if (need > declared) return OoxmlCrypt_Err_Corrupt;
    if (need > capacity) {
      uint64_t grown = std::max<uint64_t>(capacity == 0 ? kFirstPackageBuffer : uint64_t(capacity) * 2, need);
      grown = std::min<uint64_t>(grown, declared);
      // Kept apart from data until it is known to be good: a failed realloc leaves the old block
      // allocated, and the destructor must still free it.
      auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(data, size_t(grown)));
      if (bigger == nullptr) return OoxmlCrypt_Err_NoMemory;
      data = bigger;
      capacity = uint32_t(grown);
    }
    if (n != 0) std::memcpy(data + length, bytes, n);
    length += n;
    return 0;
  }
};

// The stream is an 8-byte size header followed by ciphertext in 4096-byte segments. Each segment
// is read, fed to the HMAC if Agile, and decrypted in place. The result replaces crypt->package
// only after every check has passed, so a failure leaves the earlier package as it was.
long decryptPackage(OoxmlCrypt *crypt) {
  using namespace ocrypt;
  OoxmlCrypt_EncryptionInfo &info = crypt->info;
  Ole_stream *s = nullptr;
  long err = Ole_stream_openByName(crypt->ole, &s, 0, kPackageName);
  if (err != 0) return err;
  // Closes the stream on each of the many returns below.
  struct StreamGuard {
    Ole_stream **s;
    ~StreamGuard() { Ole_stream_close(s); }
  } guard{&s};
  // The compound-file layer never reports more than the stream's sectors can hold.
  const uint32_t streamSize = Ole_stream_size(s);
  uint8_t header[8];
  uint32_t got = 0;
  // Also keeps the streamSize - 8 below from wrapping around.
  if (streamSize < 8) return OoxmlCrypt_Err_Corrupt;
  bool ended = false;
  if ((err = readPiece(s, header, 8, &got, &ended)) != 0) return err;
  if (ended) return OoxmlCrypt_Err_Corrupt;
  uint32_t size = 0, high = 0;
  pal::Cursor fields(header, sizeof header, OoxmlCrypt_Err_Corrupt);
  if ((err = fields.read(&size, &high)) != 0) return err;
  // Sizes are kept in 32 bits, so a non-zero upper half cannot be represented and is refused.
  if (high != 0 || size > crypt->limits.maxPackage || size > streamSize - 8) return OoxmlCrypt_Err_Corrupt;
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
    // Room for the largest hash plus one block of padding, matching the length limit just checked.
    uint8_t iv[16], macKey[kMaxHashSize + kBlockSize];
    err = integrityIv(info, kBlockHmacKey, iv);
    if (err == 0) err = aesCbc(false, key, iv, k.data, macKey, k.length);
    if (err == 0) err = integrityIv(info, kBlockHmacValue, iv);
    // Decryption stops at what expected can hold. CBC decrypts leading blocks without the later
    // ones, and a hash never exceeds 64 bytes, so only padding is lost.
    if (err == 0) err = aesCbc(false, key, iv, v.data, expected, std::min<size_t>(v.length, kMaxHashSize));
    // Only the first macSize bytes are the key; for SHA-1 that is 20 of at least 32 decrypted
    // bytes.
    if (err == 0) err = hmac.start(info.keyDataHashAlgorithm, {macKey, macSize});
    // The size header is part of the authenticated bytes, so a changed size fails the comparison
    // at the end.
    if (err == 0) err = hmac.update({header, 8});
    if (err != 0) return err;
  }

  PackageBuffer out;
  pal::MemPtr<uint8_t> piece(static_cast<uint8_t *>(Pal_Mem_malloc(kSegment)));
  if (!piece) return OoxmlCrypt_Err_NoMemory;
  uint32_t position = 8;
  // The segment number goes into the IV, so it must advance with every piece read and pieces must
  // stay 4096 bytes long, except the last.
  for (uint32_t segment = 0; err == 0 && position < streamSize && !ended; ++segment) {
    if ((err = Pal_Thread_testShutdown()) != 0) break;
    const uint32_t want = std::min(kSegment, streamSize - position);
    if (!info.agile && out.length >= size) break;  // Standard has no integrity value to feed
    if ((err = readPiece(s, piece.get(), want, &got, &ended)) != 0) break;
    position += got;
    // The HMAC covers the ciphertext, so this has to come before the decryption, which overwrites
    // piece.
    if (info.agile && (err = hmac.update({piece.get(), got})) != 0) break;
    // Agile reads on past the last package byte because its HMAC runs to the end of the stream,
    // padding included.
    if (out.length >= size) continue;
    // For a size of 5000, segment 0 keeps 4096 bytes. Segment 1 keeps 904 but decrypts 912, the
    // next multiple of 16, and append() drops the 8 bytes of padding.
    const uint32_t keep = std::min(size - out.length, got);
    const uint32_t blocks = (keep + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (blocks > got) {
      err = OoxmlCrypt_Err_Corrupt;  // the stream ended inside a cipher block
      break;
    }
    if (info.agile) {
      uint8_t iv[16];
      err = segmentIv(info, segment, iv);
      if (err == 0) err = aesCbc(false, key, iv, piece.get(), piece.get(), blocks);
    } else {
      err = aesEcb(false, key, piece.get(), piece.get(), blocks);
    }
    if (err == 0) err = out.append(piece.get(), keep, size);
  }
  // Catches a stream that ended early but on a block boundary, which the check inside the loop
  // lets through.
  if (err == 0 && out.length != size) err = OoxmlCrypt_Err_Corrupt;
  if (err == 0 && info.agile) {
    uint8_t actual[kMaxHashSize];
    err = hmac.finish(actual);
    if (err == 0 && !equalConstantTime(actual, expected, macSize)) err = OoxmlCrypt_Err_Corrupt;
  }
  if (err != 0) return err;
  // An empty package still gets a buffer of its own, so that an unlocked container always holds one.
  if (out.data == nullptr) {
    out.data = static_cast<uint8_t *>(Pal_Mem_malloc(1));
    if (out.data == nullptr) return OoxmlCrypt_Err_NoMemory;
  }
  // Unlocking again frees the earlier package, so a span taken from ocrypt::package() before that
  // no longer points at valid memory.
  Pal_Mem_free(crypt->package);
  crypt->package = out.data;
  crypt->packageSize = size;
  // The container owns the bytes now; without this the destructor of out would free them.
  out.data = nullptr;
  return 0;
}

}  // namespace

namespace ocrypt {

// The cast holds because archive is the first member of OoxmlCrypt; moving it would break both
// reference functions.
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
    // The decision is taken under the lock, so of several threads dropping references exactly one
    // sees zero. destroy() runs after the lock is released because it destroys the mutex itself.
    last = --crypt->refCount == 0;
  }
  if (last) destroy(crypt);
}

}  // namespace ocrypt

long OoxmlCrypt_initialise(WenaxContext *ctx) { return OoxmlCryptFss_register(ctx, 1); }

void OoxmlCrypt_finalise(WenaxContext *ctx) { OoxmlCryptFss_register(ctx, 0); }

// Looks only for a stream named EncryptionInfo under the root; its contents are not parsed, so a
// yes does not promise that opening will work. A storage of that name does not count.
long OoxmlCrypt_isEncrypted(WenaxContext *, File *file, int *encrypted) {
  if (file == nullptr || encrypted == nullptr) return OoxmlCrypt_Err_BadArgument;
  *encrypted = 0;
  long err = File_setPos(file, 0);
  Ole_docFile *ole = nullptr;
  if (err == 0) err = Ole_docFile_openByFileHandle(file, &ole);
  // A file that does not open as a compound file returns that error, with *encrypted left at 0, so
  // callers must tell it apart from a plain no.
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
  // Zeroed memory is what lets destroy() tell the parts that were made from those that were not.
  auto *crypt = static_cast<OoxmlCrypt *>(Pal_Mem_calloc(1, sizeof(OoxmlCrypt)));
  // The file is the container's whatever happens, so that no caller has to tell the failures apart.
  if (crypt == nullptr) {
    File_close(file);
    return OoxmlCrypt_Err_NoMemory;
  }
  // destroy() is not used here: crypt->file is not set yet, so the file has to be closed by hand.
  if (Pal_Thread_mutexInit(ctx, &crypt->mutex) != 0) {
    Pal_Mem_free(crypt);
    File_close(file);
    return OoxmlCrypt_Err_NoMemory;
  }
  crypt->mutexMade = 1;
  crypt->archive.addReference = ocrypt::addReference;
  crypt->archive.dropReference = ocrypt::dropReference;
  crypt->archive.fileSystemSlot = Fs_Slot_OoxmlCrypt;
  // This reference belongs to the caller, who gives it back through OoxmlCrypt_closeFile().
  crypt->refCount = 1;
  crypt->context = ctx;
  crypt->limits = ocrypt::limitsOf(ctx);
  crypt->file = file;  // the container's from here on
  uint32_t flags = 0;
  File_getFlags(file, &flags);
  // The mode the file was opened in decides the container's: any write flag makes a new compound
  // file in it, otherwise the existing one is read.
  long err = (flags & File_Flag_WriteMask) != 0 ? openForWriting(crypt) : openForReading(crypt);
  if (err != 0) {
    destroy(crypt);
    return err;
  }
  *out = crypt;
  return 0;
}

// Hashes the password, checks it against the verifier and then decrypts the whole package. It can
// be called again after a wrong password. keyReady is 1 afterwards only if every step succeeded.
long OoxmlCrypt_tryPassword(OoxmlCrypt *crypt, const char *password) {
  if (crypt == nullptr || password == nullptr) return OoxmlCrypt_Err_BadArgument;
  if (crypt->writeMode) return OoxmlCrypt_Err_Unsupported;
  OoxmlCrypt_EncryptionInfo &info = crypt->info;
  info.keyReady = 0;
  // Checked before the hashing, whose cost grows with the count. The cast turns a negative count
  // into a huge one, -1 into 4294967295.
  if (uint32_t(info.spinCount) > OoxmlCrypt_getMaxSpinCount(crypt->context)) return OoxmlCrypt_Err_Corrupt;
  long err = ocrypt::passwordHash(info, password, crypt->abortCheck, crypt->abortData);
  if (err == 0) err = info.agile ? verifyAgile(info) : verifyStandard(info);
  if (err != 0) return err;
  info.keyReady = 1;
  // A template needs only its key, so its package is not decrypted and crypt->package is not set
  // here.
  if (crypt->isTemplate) return 0;
  err = decryptPackage(crypt);
  // The password was right but the package could not be used, so the container does not count as
  // unlocked.
  if (err != 0) info.keyReady = 0;
  return err;
}

void OoxmlCrypt_setAbortCheck(OoxmlCrypt *crypt, OoxmlCrypt_AbortFn check, void *data) {
  if (crypt == nullptr) return;
  // Both values are only stored and are used during later tries, so data must stay valid until the
  // check is replaced or the container is gone. A null check drops data too.
  crypt->abortCheck = check;
  crypt->abortData = check != nullptr ? data : nullptr;
}

uint32_t OoxmlCrypt_getMaxSpinCount(WenaxContext *ctx) {
  return uint32_t(package_limits::value(ctx, package_limits::kCryptMaxSpinCount));
}

// Gives up one reference only. The container lives on while others, such as those taken through
// addReference(), remain. Null is accepted.
long OoxmlCrypt_closeFile(OoxmlCrypt *crypt) {
  if (crypt != nullptr) ocrypt::dropReference(&crypt->archive);
  return 0;
}
