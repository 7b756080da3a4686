// EncryptionInfo: the Standard header and verifier, the Agile XML description, and the key derivation that
// reading and writing share.
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "crypt_internal.h"
#include "crypt_primitives.h"
#include "fs/mime.h"
#include "package_limits.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "text/utf8.h"

using namespace crypt_format;

namespace ocrypt {

// Turns the EncryptionInfo stream into an OoxmlCrypt_EncryptionInfo and derives keys and
// initialisation vectors from it. parseEncryptionInfo picks the Standard binary or the Agile XML
// parser by version, and both fill the same record, whose blobs are owned heap copies.
// passwordHash must then run before agileKey or standardKey, since both start from the hash it
// leaves in the record. The initialisation vectors depend only on the key data's salt and hash,
// not on the password.
void freeBlob(OoxmlCrypt_Blob &blob) {
  Pal_Mem_free(blob.data);
  blob.data = nullptr;
  blob.length = 0;
}

// Copies before freeing the old content, so a failed allocation leaves the blob as it was and data
// may even point into it. Length 0 stores a null pointer.
long setBlob(OoxmlCrypt_Blob &blob, const uint8_t *data, uint32_t length) {
  uint8_t *copy = nullptr;
  if (length != 0) {
    copy = static_cast<uint8_t *>(Pal_Mem_malloc(length));
    if (copy == nullptr) return OoxmlCrypt_Err_NoMemory;
    std::memcpy(copy, data, length);
  }
  freeBlob(blob);
  blob.data = copy;
  blob.length = length;
  return 0;
}

// Needs a record that was zeroed or filled before, since it frees whatever the blob pointers hold.
// The cleared record is a valid empty one, so a second call does no harm.
void freeInfo(OoxmlCrypt_EncryptionInfo &info) {
  for (OoxmlCrypt_Blob *b :
       {&info.keySalt, &info.encryptedKeyValue, &info.encryptedVerifierHashInput, &info.encryptedVerifierHashValue,
        &info.keyDataSalt, &info.encryptedHmacKey, &info.encryptedHmacValue})
    freeBlob(*b);
  // The keys must not outlive the container in freed memory.
  std::memset(&info, 0, sizeof info);
}

// Makes a deep copy. The target is emptied first, so after a failure it is left empty and does not
// keep its former content.
long copyInfo(const OoxmlCrypt_EncryptionInfo &from, OoxmlCrypt_EncryptionInfo &to) {
  freeInfo(to);
  OoxmlCrypt_EncryptionInfo copy = from;
  // The plain assignment above also copied the source's blob pointers. They are cleared here so
  // that setBlob and the clean-up on failure cannot free memory the source still owns.
  for (OoxmlCrypt_Blob *b :
       {&copy.keySalt, &copy.encryptedKeyValue, &copy.encryptedVerifierHashInput, &copy.encryptedVerifierHashValue,
        &copy.keyDataSalt, &copy.encryptedHmacKey, &copy.encryptedHmacValue})
    *b = OoxmlCrypt_Blob{nullptr, 0};
  long err = 0;
  const std::pair<const OoxmlCrypt_Blob *, OoxmlCrypt_Blob *> pairs[] = {
      {&from.keySalt, &copy.keySalt},
      {&from.encryptedKeyValue, &copy.encryptedKeyValue},
      {&from.encryptedVerifierHashInput, &copy.encryptedVerifierHashInput},
      {&from.encryptedVerifierHashValue, &copy.encryptedVerifierHashValue},
      {&from.keyDataSalt, &copy.keyDataSalt},
      {&from.encryptedHmacKey, &copy.encryptedHmacKey},
      {&from.encryptedHmacValue, &copy.encryptedHmacValue}};
  for (const auto &[src, dst] : pairs)
    if (err == 0) err = setBlob(*dst, src->data, src->length);
  if (err != 0) {
    freeInfo(copy);
    return err;
  }
  // Ownership of the new blobs passes to the target; copy must not be freed after this.
  to = copy;
  return 0;
}

namespace {

// Copies n bytes of the stream into a blob.
long takeBlob(pal::Cursor &r, size_t n, OoxmlCrypt_Blob &blob) {
  std::span<const uint8_t> bytes;
  long err = r.bytes(n, &bytes);
  return err != 0 ? err : setBlob(blob, bytes.data(), uint32_t(bytes.size()));
}

// Reads the fixed binary layout in stream order: flags, header size, header, salt, encrypted
// verifier, verifier hash size and encrypted hash. On an error, blobs already taken stay in info
// for its owner to free.
long parseStandard(pal::Cursor &r, OoxmlCrypt_EncryptionInfo &info) {
  uint32_t flags = 0, headerSize = 0;
  long err = r.read(&flags, &headerSize);
  if (err != 0) return err;
  if (headerSize < 32 || headerSize > r.remaining()) return OoxmlCrypt_Err_Corrupt;
  size_t headerStart = r.position();
  uint32_t headerFlags = 0, sizeExtra = 0, algorithm = 0;
  if ((err = r.read(&headerFlags, &sizeExtra, &algorithm)) != 0) return err;
  // The flags must appear twice with the same value, and of bits 2 to 5 exactly 2 and 5 must be
  // set: 0x24 passes, 0x34 fails because bit 4 is set too.
  if (headerFlags != flags || (flags & 0x3C) != 0x24 || sizeExtra != 0) return OoxmlCrypt_Err_Corrupt;
  switch (algorithm) {
    case 0:
    case 0x660E:
      info.keyBits = 128;
      break;
    case 0x660F:
      info.keyBits = 192;
      break;
    case 0x6610:
      info.keyBits = 256;
      break;
    default:
      // An unknown algorithm is not refused here. Its key size of 0 makes standardKey return the
      // key length error later.
      info.keyBits = 0;
      break;
  }
  info.hashAlgorithm = Sha1;
  info.keyDataHashAlgorithm = Sha1;
  // The stream carries no count or hash name for this form, so both are fixed here for
  // passwordHash to use.
  info.spinCount = 50000;
  info.standardHeaderSize = headerSize;
  // Only the first 12 header bytes were read. The seek skips the rest by the declared size, so a
  // longer header still leaves the cursor on the salt size.
  if ((err = r.seek(headerStart + headerSize)) != 0) return err;
  uint32_t saltSize = 0, verifierHashSize = 0;
  if ((err = r.u32(&saltSize)) != 0) return err;
  if (saltSize != 16) return OoxmlCrypt_Err_Corrupt;
  if ((err = takeBlob(r, 16, info.keySalt)) != 0) return err;
  if ((err = takeBlob(r, 16, info.encryptedVerifierHashInput)) != 0) return err;
  if ((err = r.u32(&verifierHashSize)) != 0) return err;
  if (verifierHashSize != 20) return OoxmlCrypt_Err_Corrupt;
  // The 20-byte hash is stored encrypted in whole 16-byte blocks, hence 32 bytes.
  return takeBlob(r, 32, info.encryptedVerifierHashValue);
}

// What the Agile description's start-element handler gathers.
struct AgileParse {
  // Borrowed from parseAgile, which keeps both alive for the whole parse.
  OoxmlCrypt_EncryptionInfo *info;
  const OoxmlCrypt_Limits *limits;
  // An expat handler cannot return an error, so a failure is kept here and read once parsing ends.
  long error = 0;
  bool keyDataHashSeen = false;
  bool keyEncryptorSeen = false;
  bool keyDataSeen = false;
};

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The size test comes first because the subtraction would wrap for a string shorter than the
// suffix.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Splits an expat name "namespace:local"; the namespace itself may hold colons.
void splitName(const char *name, std::string_view *ns, std::string_view *local) {
  std::string_view full(name);
  // The last colon is the separator: "urn:a:keyData" gives "urn:a" and "keyData". A name without a
  // namespace, as most attributes have, gives an empty one.
  size_t colon = full.rfind(':');
  if (colon == std::string_view::npos) {
    *ns = {};
    *local = full;
  } else {
    *ns = full.substr(0, colon);
    *local = full.substr(colon + 1);
  }
}

long parseHash(std::string_view v, int32_t *hash) {
  if (equalsNoCase(v, "SHA-1") || equalsNoCase(v, "SHA1"))
    *hash = Sha1;
  else if (equalsNoCase(v, "SHA256"))
    *hash = Sha256;
  else if (equalsNoCase(v, "SHA384"))
    *hash = Sha384;
  else if (equalsNoCase(v, "SHA512"))
    *hash = Sha512;
  else
    return OoxmlCrypt_Err_Unsupported;
  return 0;
}

long parseKeyBits(std::string_view v, int32_t *bits) {
  if (v == "128")
    *bits = 128;
  else if (v == "192")
    *bits = 192;
  else if (v == "256")
    *bits = 256;
  else
    return OoxmlCrypt_Err_Unsupported;
  return 0;
}

// Accepts plain digits only, without sign or spaces. Ten digits at most keep the sum far inside 64
// bits, so the range check below sees the true number.
long parseDecimal(std::string_view v, uint32_t maximum, int32_t *out) {
  if (v.empty() || v.size() > 10) return OoxmlCrypt_Err_Corrupt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return OoxmlCrypt_Err_Corrupt;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > maximum) return OoxmlCrypt_Err_Corrupt;
  *out = int32_t(n);
  return 0;
}

long parseBase64(std::string_view v, uint32_t maximum, OoxmlCrypt_Blob &blob) {
  size_t length = 0;
  uint8_t *bytes = Mime_Base64_decode(v.data(), v.size(), &length);
  // A null result is fine only for empty text, which empties the blob; for other text it is
  // reported as corrupt.
  if (bytes == nullptr) return v.empty() ? setBlob(blob, nullptr, 0) : OoxmlCrypt_Err_Corrupt;
  // A Base64 value longer than the limit is refused before its bytes are kept.
  if (length > maximum) {
    Pal_Mem_free(bytes);
    return OoxmlCrypt_Err_Corrupt;
  }
  // The decoded buffer is handed to the blob without another copy, and freeBlob releases it later.
  freeBlob(blob);
  blob.data = bytes;
  blob.length = uint32_t(length);
  return 0;
}

enum class Element { Other, KeyEncryptor, KeyData, Integrity };

// Called by expat for each start tag. It sorts the tag into one of three known elements and stores
// their attributes in info; other tags and unknown attributes are ignored. If a known element
// occurs again, its values replace the earlier ones.
void XMLCALL startElement(void *userData, const XML_Char *name, const XML_Char **attributes) {
  auto *p = static_cast<AgileParse *>(userData);
  // Parsing goes on after a failure, but later elements no longer change anything.
  if (p->error != 0) return;
  std::string_view ns, local;
  splitName(name, &ns, &local);
  Element kind = Element::Other;
  // Only the end of the namespace is compared, so whatever precedes that path is accepted. The
  // same local name under another namespace is ignored.
  if (equalsNoCase(local, "encryptedKey") && endsWithNoCase(ns, "/office/2006/keyEncryptor/password"))
    kind = Element::KeyEncryptor;
  else if (equalsNoCase(local, "keyData") && endsWithNoCase(ns, "/office/2006/encryption"))
    kind = Element::KeyData;
  else if (equalsNoCase(local, "dataIntegrity") && endsWithNoCase(ns, "/office/2006/encryption"))
    kind = Element::Integrity;
  if (kind == Element::Other) return;
  OoxmlCrypt_EncryptionInfo &info = *p->info;
  if (kind == Element::KeyEncryptor) p->keyEncryptorSeen = true;
  if (kind == Element::KeyData) p->keyDataSeen = true;
  // The element's presence alone sets this, even if its attributes are absent.
  if (kind == Element::Integrity) info.hasIntegrity = 1;
  // Expat passes names and values in turn and ends the array with a null name, hence the step of
  // two.
  for (const XML_Char **a = attributes; a[0] != nullptr; a += 2) {
    std::string_view attrNs, attr;
    splitName(a[0], &attrNs, &attr);
    std::string_view value(a[1]);
    long err = 0;
    if (kind == Element::KeyEncryptor) {
      if (equalsNoCase(attr, "saltValue"))
        err = parseBase64(value, p->limits->maxBlob, info.keySalt);
      else if (equalsNoCase(attr, "encryptedVerifierHashInput"))
        err = parseBase64(value, p->limits->maxBlob, info.encryptedVerifierHashInput);
      else if (equalsNoCase(attr, "encryptedVerifierHashValue"))
        err = parseBase64(value, p->limits->maxBlob, info.encryptedVerifierHashValue);
      else if (equalsNoCase(attr, "encryptedKeyValue"))
        err = parseBase64(value, p->limits->maxBlob, info.encryptedKeyValue);
      else if (equalsNoCase(attr, "spinCount"))
        err = parseDecimal(value, p->limits->maxSpinCount, &info.spinCount);
      else if (equalsNoCase(attr, "keyBits"))
        err = parseKeyBits(value, &info.keyBits);
      else if (equalsNoCase(attr, "cipherAlgorithm"))
        err = equalsNoCase(value, "AES") ? 0 : OoxmlCrypt_Err_Unsupported;
      else if (equalsNoCase(attr, "hashAlgorithm"))
        err = parseHash(value, &info.hashAlgorithm);
    } else if (kind == Element::KeyData) {
      if (equalsNoCase(attr, "saltValue"))
        err = parseBase64(value, p->limits->maxBlob, info.keyDataSalt);
      else if (equalsNoCase(attr, "keyBits"))
        err = parseKeyBits(value, &info.keyDataKeyBits);
      else if (equalsNoCase(attr, "cipherAlgorithm"))
        err = equalsNoCase(value, "AES") ? 0 : OoxmlCrypt_Err_Unsupported;
      else if (equalsNoCase(attr, "hashAlgorithm")) {
        // The package's segments and its integrity HMAC use the key data's own hash.
        err = parseHash(value, &info.keyDataHashAlgorithm);
        // Records that the key data named its own hash; otherwise parseAgile falls back to the key
        // encryptor's.
        p->keyDataHashSeen = err == 0;
      }
    } else {
      if (equalsNoCase(attr, "encryptedHmacKey"))
        err = parseBase64(value, p->limits->maxBlob, info.encryptedHmacKey);
      else if (equalsNoCase(attr, "encryptedHmacValue"))
        err = parseBase64(value, p->limits->maxBlob, info.encryptedHmacValue);
    }
    if (err != 0) p->error = err;
  }
}

// Checks the reserved word, then hands the rest of the stream to expat in one piece. What the
// elements left out is settled only after parsing, so their order in the XML does not matter.
long parseAgile(pal::Cursor &r, const OoxmlCrypt_Limits &limits, OoxmlCrypt_EncryptionInfo &info) {
  uint32_t reserved = 0;
  long err = r.u32(&reserved);
  if (err != 0) return err;
  if (reserved != 64) return OoxmlCrypt_Err_Corrupt;
  info.agile = 1;
  info.hashAlgorithm = Sha1;
  static const XML_Memory_Handling_Suite kHeap = {Pal_Mem_malloc, Pal_Mem_realloc, Pal_Mem_free};
  // The ":" makes expat join namespace and local name into one string, which splitName takes apart
  // again.
  XML_Parser parser = XML_ParserCreate_MM(nullptr, &kHeap, ":");
  if (parser == nullptr) return OoxmlCrypt_Err_NoMemory;
  AgileParse p{&info, &limits};
  XML_SetUserData(parser, &p);
  XML_SetStartElementHandler(parser, startElement);
  // The description ends at the stream's end or at a terminating zero byte, whichever comes first.
  std::span<const uint8_t> text = r.rest();
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(text.data(), 0, text.size()));
  size_t length = zero != nullptr ? size_t(zero - text.data()) : text.size();
  // The final 1 marks this as the whole document, so XML that breaks off early is an error.
  XML_Status status = XML_Parse(parser, reinterpret_cast<const char *>(text.data()), int(length), 1);
  // Must be read before the parser is freed.
  XML_Error xmlError = XML_GetErrorCode(parser);
  XML_ParserFree(parser);
  if (status != XML_STATUS_OK) return xmlError == XML_ERROR_NO_MEMORY ? OoxmlCrypt_Err_NoMemory : OoxmlCrypt_Err_BadXml;
  if (p.error != 0) return p.error;
  // Both elements are required; a missing integrity element is accepted and leaves hasIntegrity as
  // it was.
  if (!p.keyEncryptorSeen || !p.keyDataSeen) return OoxmlCrypt_Err_Corrupt;
  // A key data element without its own hash or key size takes those of the key encryptor.
  if (!p.keyDataHashSeen) info.keyDataHashAlgorithm = info.hashAlgorithm;
  if (info.keyDataKeyBits == 0) info.keyDataKeyBits = info.keyBits;
  return 0;
}

}  // namespace

OoxmlCrypt_Limits limitsOf(WenaxContext *ctx) {
  using package_limits::value;
  // The values are assigned by position, so their order must match the fields of
  // OoxmlCrypt_Limits.
  return OoxmlCrypt_Limits{uint32_t(value(ctx, package_limits::kCryptMaxInfoBytes)),
                           uint32_t(value(ctx, package_limits::kCryptMaxPackageBytes)),
                           uint32_t(value(ctx, package_limits::kCryptMaxSpinCount)),
                           uint32_t(value(ctx, package_limits::kCryptMaxBlobBytes)),
                           uint32_t(value(ctx, package_limits::kCryptMaxStorageDepth))};
}

// Chooses the parser by the version pair: 2.2, 3.2 and 4.2 are Standard and 4.4 is Agile. Versions
// 3.3 and 4.3 are reported as unsupported, and any other pair as a bad version. The size limits
// are checked before anything is read.
long parseEncryptionInfo(std::span<const uint8_t> stream, const OoxmlCrypt_Limits &limits,
                         OoxmlCrypt_EncryptionInfo &info) {
  if (stream.size() < kInfoMin || stream.size() > limits.maxInfo) return OoxmlCrypt_Err_Corrupt;
  pal::Cursor r(stream, OoxmlCrypt_Err_Corrupt);
  uint16_t major = 0, minor = 0;
  long err = r.read(&major, &minor);
  if (err != 0) return err;
  if (major >= 2 && major <= 4 && minor == 2) return parseStandard(r, info);
  if ((major == 3 || major == 4) && minor == 3) return OoxmlCrypt_Err_Unsupported;
  if (major == 4 && minor == 4) return parseAgile(r, limits, info);
  return OoxmlCrypt_Err_BadVersion;
}

// Hashes the password as UTF-16 with the key salt, spinCount times, into info.passwordHash. It
// needs a parsed record, and the abort callback is passed on to the hashing loop.
long passwordHash(OoxmlCrypt_EncryptionInfo &info, const char *password, OoxmlCrypt_AbortFn abortCheck,
                  void *abortData) {
  if (password == nullptr) return OoxmlCrypt_Err_BadArgument;
  if (hashSize(info.hashAlgorithm) == 0) return OoxmlCrypt_Err_Unsupported;
  char16_t *wide = Ustring_utf8ToUnicode(password);
  if (wide == nullptr) return OoxmlCrypt_Err_NoMemory;
  size_t units = 0;
  while (wide[units] != 0) ++units;
  // The extra byte keeps the request above zero for an empty password.
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(units * 2 + 1));
  if (bytes == nullptr) {
    Pal_Mem_free(wide);
    return OoxmlCrypt_Err_NoMemory;
  }
  for (size_t i = 0; i < units; ++i) {
    // Low byte first whatever the machine's byte order: "ab" becomes 61 00 62 00, without the
    // terminator.
    bytes[2 * i] = uint8_t(wide[i]);
    bytes[2 * i + 1] = uint8_t(wide[i] >> 8);
  }
  long err = iteratedHash(info.hashAlgorithm, {info.keySalt.data, info.keySalt.length}, {bytes, units * 2},
                          uint32_t(info.spinCount), info.passwordHash, abortCheck, abortData);
  std::memset(bytes, 0, units * 2);
  std::memset(wide, 0, units * 2);
  Pal_Mem_free(bytes);
  Pal_Mem_free(wide);
  return err;
}

// Derives one key per purpose, told apart by blockKey, from the hash passwordHash left in info.
// The result is keyBits / 8 bytes at the start of key.
long agileKey(const OoxmlCrypt_EncryptionInfo &info, std::span<const uint8_t> blockKey, uint8_t key[64],
              size_t *keyLength) {
  size_t n = hashSize(info.hashAlgorithm);
  if (n == 0) return OoxmlCrypt_Err_Unsupported;
  if (info.keyBits != 128 && info.keyBits != 192 && info.keyBits != 256) return OoxmlCrypt_Err_Unsupported;
  // The filler matters when the hash is shorter than the key: SHA-1 with 256 bits gives 20 hash
  // bytes followed by 12 bytes of 0x36.
  std::memset(key, 0x36, 64);
  long err = digest(info.hashAlgorithm, {info.passwordHash, n}, blockKey, key);
  *keyLength = size_t(info.keyBits) / 8;
  return err;
}

// Fits any length to 16 bytes: longer input is cut, shorter input is filled up with 0x36.
void padIv(std::span<const uint8_t> bytes, uint8_t iv[16]) {
  std::memset(iv, 0x36, 16);
  // An empty salt from the file leaves the padding alone (its span may hold no address at all).
  if (!bytes.empty()) std::memcpy(iv, bytes.data(), std::min<size_t>(16, bytes.size()));
}

// Gives each package segment its own vector by hashing the key data salt with the segment number.
long segmentIv(const OoxmlCrypt_EncryptionInfo &info, uint32_t segment, uint8_t iv[16]) {
  if (info.keyDataSalt.length > kMaxKeyDataSalt) return OoxmlCrypt_Err_Corrupt;
  // The number is hashed low byte first: segment 258 becomes 02 01 00 00.
  const uint8_t counter[4] = {uint8_t(segment), uint8_t(segment >> 8), uint8_t(segment >> 16), uint8_t(segment >> 24)};
  uint8_t h[kMaxHashSize];
  long err = digest(info.keyDataHashAlgorithm, {info.keyDataSalt.data, info.keyDataSalt.length}, counter, h);
  if (err == 0) padIv({h, hashSize(info.keyDataHashAlgorithm)}, iv);
  return err;
}

// Works like segmentIv, but hashes a block key in place of the segment number.
long integrityIv(const OoxmlCrypt_EncryptionInfo &info, std::span<const uint8_t> blockKey, uint8_t iv[16]) {
  if (info.keyDataSalt.length > kMaxKeyDataSalt) return OoxmlCrypt_Err_Corrupt;
  uint8_t h[kMaxHashSize];
  long err = digest(info.keyDataHashAlgorithm, {info.keyDataSalt.data, info.keyDataSalt.length}, blockKey, h);
  if (err == 0) padIv({h, hashSize(info.keyDataHashAlgorithm)}, iv);
  return err;
}

// In bytes. The Agile form may give the package key a size other than that of the password-derived
// key, while the Standard form has just one.
size_t packageKeyLength(const OoxmlCrypt_EncryptionInfo &info) {
  return size_t(info.agile ? info.keyDataKeyBits : info.keyBits) / 8;
}

// Derives the package key straight from the password hash, with no stored key to decrypt, and
// leaves it in info.packageKey.
long standardKey(OoxmlCrypt_EncryptionInfo &info, size_t *keyLength) {
  size_t length = size_t(info.keyBits) / 8;
  if (length > 64) return OoxmlCrypt_Err_Corrupt;
  // The two digests below yield 40 bytes in all, so no longer key can be served.
  if (length < 1 || length > 40) return OoxmlCrypt_Err_KeyLength;
  const uint8_t block0[4] = {0, 0, 0, 0};
  uint8_t final[20];
  long err = digest(Sha1, {info.passwordHash, 20}, block0, final);
  if (err != 0) return err;
  uint8_t x[40];
  // Each round hashes a 64-byte block of one filler value with the 20 hash bytes XORed into its
  // start. A 192-bit key takes all 20 bytes of the first digest and 4 of the second.
  for (int half = 0; half < 2; ++half) {
    uint8_t pad[64];
    std::memset(pad, half == 0 ? 0x36 : 0x5C, sizeof pad);
    for (size_t i = 0; i < sizeof final; ++i) pad[i] ^= final[i];
    if ((err = digest(Sha1, {pad, sizeof pad}, {}, x + 20 * half)) != 0) return err;
  }
  // Clears what an earlier, longer key may have left behind the new one.
  std::memset(info.packageKey, 0, sizeof info.packageKey);
  std::memcpy(info.packageKey, x, length);
  *keyLength = length;
  return 0;
}

}  // namespace ocrypt
