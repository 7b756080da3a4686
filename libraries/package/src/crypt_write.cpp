// Writing encrypted packages: a writing container takes the layout and algorithms of an unlocked source,
// fresh salts, keys and verifier for the new password, and is written as a compound file whose
// EncryptionInfo describes the package just encrypted.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "crypt_internal.h"
#include "crypt_primitives.h"
#include "fs/file.h"
#include "fs/mime.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"

using namespace crypt_format;
using namespace ocrypt;

namespace {

// Gives an encrypted document a new password and writes it out again. OoxmlCrypt_setPassword must
// succeed first: it copies the source's description into the writer, replaces the salts, verifier
// and keys, and sets keyReady, without which OoxmlCrypt_writeDocument refuses to run. Writing
// encrypts the writer's buffer, then walks the source's compound file and recreates its storages
// and streams in the writer's, putting new content in the two root streams named here. The
// writer's info is the state both steps share. OoxmlCrypt_openGenericSource supplies a built-in
// document as the source when the caller has none of its own.
constexpr char16_t kInfoName[] = u"EncryptionInfo";
constexpr char16_t kPackageName[] = u"EncryptedPackage";

// Rounds n up to a multiple of to, which must not be zero: 20 rounded to 16 gives 35 / 16 * 16 =
// 32, while 32 stays 32 and 0 stays 0.
uint32_t roundUp(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

// Owned heap bytes for the scope.
struct HeapBytes {
  // Set this back to nullptr to hand the bytes to someone else, as buildEncryptionInfo does;
  // otherwise they are freed when the scope ends.
  uint8_t *data = nullptr;
  ~HeapBytes() { Pal_Mem_free(data); }
};

// Refills the blob in place, so its length stays the one copied from the source. The sizes stated
// elsewhere in the copied description therefore still hold.
long randomBlob(OoxmlCrypt_Blob &blob) { return randomBytes(blob.data, blob.length); }

// Expects passwordHash to have run on the new salt, because agileKey derives three separate keys
// from that state, one per block constant. On success the package key is in info.packageKey and
// also wrapped in encryptedKeyValue. The integrity value stays empty until encryptPackage fills
// it.
long setAgilePassword(OoxmlCrypt_EncryptionInfo &info) {
  const size_t n = hashSize(info.hashAlgorithm);
  const size_t keyLength = packageKeyLength(info);
  const size_t macSize = hashSize(info.keyDataHashAlgorithm);
  if (n == 0 || macSize == 0) return OoxmlCrypt_Err_Unsupported;
  // The upper bound is the 32 bytes of an AES-256 key, so the rounded wrappedLength further down
  // is at most 32 as well.
  if (keyLength == 0 || keyLength > 32) return OoxmlCrypt_Err_Unsupported;
  uint8_t iv[16], key[64];
  size_t kekLength = 0;
  // The three values encrypted under password keys share this IV, made from the key salt. It is
  // overwritten only later, when the integrity key needs an IV of its own.
  padIv({info.keySalt.data, info.keySalt.length}, iv);

  // A new verifier: random input, its hash, both encrypted under keys of the new password.
  uint32_t inputLength = std::max<uint32_t>(kBlockSize, roundUp(info.encryptedVerifierHashInput.length, kBlockSize));
  // Keeps the input within plain. The length follows the source's verifier but is at least one
  // block, so an empty source value gives 16 bytes.
  if (inputLength > kMaxVerifierInput) return OoxmlCrypt_Err_Corrupt;
  uint8_t plain[kMaxVerifierInput], hash[64] = {};
  long err = randomBytes(plain, inputLength);
  if (err == 0) err = digest(info.hashAlgorithm, {plain, inputLength}, {}, hash);
  if (err == 0) err = setBlob(info.encryptedVerifierHashInput, plain, inputLength);
  if (err == 0) err = agileKey(info, kBlockVerifierInput, key, &kekLength);
  // The setBlob call before this one gives the blob its length, and the cipher then overwrites its
  // content with the encrypted form of plain. The later pairs of setBlob and aesCbc work the same
  // way.
  if (err == 0) err = aesCbc(true, {key, kekLength}, iv, plain, info.encryptedVerifierHashInput.data, inputLength);
  // CBC needs whole blocks, and hash starts zeroed, so a short digest is padded with zeros: 20
  // bytes of SHA-1 become 32, while 48 and 64 are already multiples of 16.
  const uint32_t hashPadded = n <= 32 ? 32 : uint32_t(n);
  if (err == 0) err = setBlob(info.encryptedVerifierHashValue, hash, hashPadded);
  if (err == 0) err = agileKey(info, kBlockVerifierHash, key, &kekLength);
  if (err == 0) err = aesCbc(true, {key, kekLength}, iv, hash, info.encryptedVerifierHashValue.data, hashPadded);
  if (err != 0) return err;

  // A new package key, wrapped under the third key.
  const uint32_t wrappedLength = roundUp(uint32_t(keyLength), kBlockSize);
  // Clearing the whole array first makes the bytes past keyLength zero. A 24-byte key is wrapped
  // as 32 bytes, and the last 8 must be this padding rather than remains of the copied key.
  std::memset(info.packageKey, 0, sizeof info.packageKey);
  err = randomBytes(info.packageKey, keyLength);
  if (err == 0) err = setBlob(info.encryptedKeyValue, info.packageKey, wrappedLength);
  if (err == 0) err = agileKey(info, kBlockKeyValue, key, &kekLength);
  if (err == 0) err = aesCbc(true, {key, kekLength}, iv, info.packageKey, info.encryptedKeyValue.data, wrappedLength);
  if (err != 0) return err;

  // A new integrity key, kept wrapped under the new package key until the package is written.
  const uint32_t macPadded = roundUp(uint32_t(macSize), kBlockSize);
  // macPadded random bytes are stored, but encryptPackage keys the HMAC with only the first
  // macSize of them: for SHA-1, 20 out of 32.
  uint8_t macKey[kMaxHashSize];
  err = randomBytes(macKey, macPadded);
  if (err == 0) err = setBlob(info.encryptedHmacKey, macKey, macPadded);
  if (err == 0) err = integrityIv(info, kBlockHmacKey, iv);
  if (err == 0) err = aesCbc(true, {info.packageKey, keyLength}, iv, macKey, info.encryptedHmacKey.data, macPadded);
  std::memset(macKey, 0, sizeof macKey);
  // The value depends on the encrypted package, which does not exist yet, so the copied one is
  // dropped here.
  if (err == 0) err = setBlob(info.encryptedHmacValue, nullptr, 0);
  info.hasIntegrity = 1;
  return err;
}

// The Standard scheme has no random package key: the key that standardKey derives from the
// password encrypts both the verifier and the package. A new password therefore always means
// encrypting the package again.
long setStandardPassword(OoxmlCrypt_EncryptionInfo &info) {
  size_t keyLength = 0;
  long err = standardKey(info, &keyLength);
  if (err != 0) return err;
  // SHA-1 fills 20 of the 32 bytes and the other 12 stay zero, which makes two whole AES blocks
  // for the ECB call below.
  uint8_t verifier[16], hash[32] = {};
  err = randomBytes(verifier, sizeof verifier);
  if (err == 0) err = digest(Sha1, verifier, {}, hash);
  if (err == 0) err = setBlob(info.encryptedVerifierHashInput, verifier, 16);
  if (err == 0) err = setBlob(info.encryptedVerifierHashValue, hash, 32);
  if (err == 0) err = aesEcb(true, {info.packageKey, keyLength}, verifier, info.encryptedVerifierHashInput.data, 16);
  if (err == 0) err = aesEcb(true, {info.packageKey, keyLength}, hash, info.encryptedVerifierHashValue.data, 32);
  return err;
}

// Encrypts the writer's package in place (its buffer is zero beyond the package and holds whole segments)
// and, for Agile, computes the integrity values over the stream to be written.
long encryptPackage(OoxmlCrypt *writer, const uint8_t header[8], uint32_t *encryptedLength) {
  // Works on writer->buffer itself, so the plain package is gone from it afterwards. The padding
  // counts in encryptedLength, and a reader needs the real size from header to cut it off.
  OoxmlCrypt_EncryptionInfo &info = writer->info;
  const size_t keyLength = packageKeyLength(info);
  std::span<const uint8_t> key(info.packageKey, keyLength);
  const uint32_t size = writer->size;
  // Agile output is padded to whole segments and Standard output to whole AES blocks: a Standard
  // package of 100 bytes becomes 112, and an Agile one of kSegment + 1 bytes becomes two segments.
  const uint32_t length = size == 0 ? 0 : roundUp(size, info.agile ? kSegment : kBlockSize);
  if (length > writer->capacity) return OoxmlCrypt_Err_Corrupt;
  long err = 0;
  // Standard encryption carries no integrity values, so it is finished after this one pass.
  if (!info.agile) {
    err = aesEcb(true, key, writer->buffer, writer->buffer, length);
    *encryptedLength = length;
    return err;
  }
  for (uint32_t at = 0, segment = 0; err == 0 && at < length; at += kSegment, ++segment) {
    // Asked once per segment so that a long encryption can be stopped. The buffer is then partly
    // encrypted, and the error makes OoxmlCrypt_writeDocument give up without syncing.
    if ((err = Pal_Thread_testShutdown()) != 0) break;
    uint8_t iv[16];
    // The IV depends on the segment number, so CBC chaining starts afresh in each segment and a
    // reader can decrypt one without those before it.
    err = segmentIv(info, segment, iv);
    if (err == 0) err = aesCbc(true, key, iv, writer->buffer + at, writer->buffer + at, kSegment);
  }
  if (err != 0) return err;
  *encryptedLength = length;

  const size_t macSize = hashSize(info.keyDataHashAlgorithm);
  const uint32_t macPadded = roundUp(uint32_t(macSize), kBlockSize);
  // The lower bound ensures there are macSize key bytes for the HMAC, and the upper one keeps the
  // decryption within macKey.
  if (info.encryptedHmacKey.length < macSize || info.encryptedHmacKey.length > kMaxHashSize)
    return OoxmlCrypt_Err_Corrupt;
  uint8_t iv[16], macKey[kMaxHashSize], mac[kMaxHashSize] = {};
  // The same block constant as in setAgilePassword gives the same IV, which is needed to unwrap
  // the integrity key stored there.
  err = integrityIv(info, kBlockHmacKey, iv);
  if (err == 0) err = aesCbc(false, key, iv, info.encryptedHmacKey.data, macKey, info.encryptedHmacKey.length);
  Hmac hmac;
  if (err == 0) err = hmac.start(info.keyDataHashAlgorithm, {macKey, macSize});
  std::memset(macKey, 0, sizeof macKey);
  // The HMAC covers the stream as stored: the 8 size bytes, then the ciphertext with its padding.
  // Any change to either after this point would make the value wrong.
  if (err == 0) err = hmac.update({header, 8});
  if (err == 0) err = hmac.update({writer->buffer, length});
  if (err == 0) err = hmac.finish(mac);
  if (err == 0) err = setBlob(info.encryptedHmacValue, mac, macPadded);
  if (err == 0) err = integrityIv(info, kBlockHmacValue, iv);
  if (err == 0) err = aesCbc(true, key, iv, mac, info.encryptedHmacValue.data, macPadded);
  writer->encryptedWritten = length;
  return err;
}

// Folds only the ASCII letters, so the result does not depend on the locale; other bytes must
// match exactly.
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

// Drops a namespace prefix, so "p:encryptedKey" is matched as "encryptedKey" whatever prefix the
// source chose.
std::string_view localName(std::string_view qualified) {
  size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// A colon counts as a name character, which keeps a prefixed name in one piece for localName.
bool isNameChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '=' && c != '>' && c != '/'; }

// The new Base64 value of an attribute of an element, or NULL to keep the source's.
const OoxmlCrypt_Blob *replacementFor(const OoxmlCrypt_EncryptionInfo &info, std::string_view element, bool password,
                                      std::string_view attribute) {
  // Returns pointers into info, so they last as long as it does. An encryptedKey element is
  // changed only when password is set; one belonging to another kind of key encryptor keeps its
  // own salt and values.
  if (equalsNoCase(element, "keyData") && equalsNoCase(attribute, "saltValue")) return &info.keyDataSalt;
  if (equalsNoCase(element, "dataIntegrity")) {
    if (equalsNoCase(attribute, "encryptedHmacKey")) return &info.encryptedHmacKey;
    if (equalsNoCase(attribute, "encryptedHmacValue")) return &info.encryptedHmacValue;
  }
  if (equalsNoCase(element, "encryptedKey") && password) {
    if (equalsNoCase(attribute, "saltValue")) return &info.keySalt;
    if (equalsNoCase(attribute, "encryptedVerifierHashInput")) return &info.encryptedVerifierHashInput;
    if (equalsNoCase(attribute, "encryptedVerifierHashValue")) return &info.encryptedVerifierHashValue;
    if (equalsNoCase(attribute, "encryptedKeyValue")) return &info.encryptedKeyValue;
  }
  return nullptr;
}

// Appends bytes to a bounded output buffer.
struct Out {
  // Borrowed, not owned: buildEncryptionInfo allocates it and either frees it or hands it to its
  // caller.
  uint8_t *data;
  size_t capacity;
  size_t length = 0;
  bool put(const void *p, size_t n) {
    // Comparing with the room left avoids computing length + n, which could wrap. It relies on
    // length never exceeding capacity, which this test maintains.
    if (n > capacity - length) return false;
    std::memcpy(data + length, p, n);
    length += n;
    return true;
  }
};

// The Agile description with the writer's values in the attributes that carry them. Only start tags are
// rewritten; text, comments and the values of other attributes pass through unchanged.
long rewriteAgile(const OoxmlCrypt_EncryptionInfo &info, std::string_view xml, Out &out) {
  size_t at = 0;
  while (at < xml.size()) {
    size_t lt = xml.find('<', at);
    // No further tag: the rest of the text is copied and the loop ends.
    if (lt == std::string_view::npos) lt = xml.size();
    if (!out.put(xml.data() + at, lt - at)) return OoxmlCrypt_Err_Corrupt;
    at = lt;
    if (at >= xml.size()) break;
    size_t gt = xml.find('>', at);
    if (gt == std::string_view::npos) return OoxmlCrypt_Err_BadXml;
    std::string_view tag = xml.substr(at, gt + 1 - at);
    at = gt + 1;
    if (tag.size() < 3 || tag[1] == '/' || tag[1] == '?' || tag[1] == '!') {
      if (!out.put(tag.data(), tag.size())) return OoxmlCrypt_Err_Corrupt;
      continue;
    }
    size_t nameEnd = 1;
    while (nameEnd < tag.size() && isNameChar(tag[nameEnd])) ++nameEnd;
    std::string_view element = localName(tag.substr(1, nameEnd - 1));
    // The password key encryptor is the encrypted key that carries a verifier.
    bool password = tag.find("encryptedVerifierHashInput") != std::string_view::npos;
    // copied marks the first byte of the tag not yet written. For a replaced value, the bytes up
    // to and including its opening quote go out, then the new Base64 text, and copied moves to the
    // closing quote. The old value is thus skipped, and the quote goes out with the next piece.
    size_t copied = 0, i = nameEnd;
    while (i < tag.size()) {
      while (i < tag.size() && !isNameChar(tag[i])) ++i;
      size_t attrStart = i;
      while (i < tag.size() && isNameChar(tag[i])) ++i;
      std::string_view attribute = localName(tag.substr(attrStart, i - attrStart));
      while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
      if (i >= tag.size() || tag[i] != '=') continue;
      ++i;
      while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
      if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return OoxmlCrypt_Err_BadXml;
      char quote = tag[i];
      size_t valueStart = ++i;
      size_t valueEnd = tag.find(quote, valueStart);
      if (valueEnd == std::string_view::npos) return OoxmlCrypt_Err_BadXml;
      i = valueEnd + 1;
      const OoxmlCrypt_Blob *blob = replacementFor(info, element, password, attribute);
      // copied stays where it is, so this attribute goes out unchanged with the next piece
      // written.
      if (blob == nullptr) continue;
      size_t textLength = 0;
      char *text = Mime_Base64_encode(blob->data, blob->length, &textLength, 0);
      if (text == nullptr) return OoxmlCrypt_Err_NoMemory;
      bool ok = out.put(tag.data() + copied, valueStart - copied) && out.put(text, textLength);
      Pal_Mem_free(text);
      if (!ok) return OoxmlCrypt_Err_Corrupt;
      copied = valueEnd;
    }
    if (!out.put(tag.data() + copied, tag.size() - copied)) return OoxmlCrypt_Err_Corrupt;
  }
  return 0;
}

// The writer's EncryptionInfo: the source's stream with the writer's salts, verifier, keys and integrity
// values put in.
long buildEncryptionInfo(OoxmlCrypt *source, OoxmlCrypt *writer, Ole_stream *from, uint8_t **data, uint32_t *size) {
  *data = nullptr;
  *size = 0;
  const uint32_t length = Ole_stream_size(from);
  // Checked before allocating, so the size of the source's stream cannot ask for more than the
  // limit.
  if (length < kInfoMin || length > writer->limits.maxInfo) return OoxmlCrypt_Err_Corrupt;
  HeapBytes in;
  in.data = static_cast<uint8_t *>(Pal_Mem_malloc(length));
  if (in.data == nullptr) return OoxmlCrypt_Err_NoMemory;
  uint32_t got = 0;
  long err = Ole_stream_readBlock(from, length, &got, in.data);
  if (err == 0 && got != length) err = OoxmlCrypt_Err_Corrupt;
  if (err != 0) return err;
  const OoxmlCrypt_EncryptionInfo &info = writer->info;
  if (!info.agile) {
    // The verifier follows 12 fixed bytes and the header. Its 72 bytes are a 4-byte salt size, the
    // salt at 4, the encrypted verifier at 20, a 4-byte hash size at 36 and the encrypted hash at
    // 40. Only the three values are overwritten; the two size fields keep the source's content.
    const uint32_t verifier = 12 + info.standardHeaderSize;
    if (verifier > length || length - verifier < 72) return OoxmlCrypt_Err_Corrupt;
    std::memcpy(in.data + verifier + 4, info.keySalt.data, 16);
    std::memcpy(in.data + verifier + 20, info.encryptedVerifierHashInput.data, 16);
    std::memcpy(in.data + verifier + 40, info.encryptedVerifierHashValue.data, 32);
    *data = in.data;
    *size = length;
    // The caller owns the bytes now, and clearing the pointer stops the destructor from freeing
    // them.
    in.data = nullptr;
    return 0;
  }
  (void)source;
  if (length < 8) return OoxmlCrypt_Err_Corrupt;
  // Each replaced value is at most the Base64 of its blob.
  size_t room = length;
  // Runs after encryptPackage, so the blobs have their final lengths. A 16-byte salt adds 2 * (18
  // / 3 * 4) = 48 bytes of room. Should the text need more, Out refuses the write and the result
  // is an error, not an overrun.
  for (const OoxmlCrypt_Blob *b :
       {&info.keySalt, &info.keyDataSalt, &info.encryptedHmacKey, &info.encryptedHmacValue,
        &info.encryptedVerifierHashInput, &info.encryptedVerifierHashValue, &info.encryptedKeyValue})
    room += 2 * ((size_t(b->length) + 2) / 3 * 4);  // a blob's attribute may appear more than once
  Out out{static_cast<uint8_t *>(Pal_Mem_malloc(room)), room};
  if (out.data == nullptr) return OoxmlCrypt_Err_NoMemory;
  // The first 8 bytes precede the XML and are kept as they are. This cannot fail, since room is at
  // least length and length is at least 8.
  out.put(in.data, 8);
  std::string_view xml(reinterpret_cast<const char *>(in.data + 8), length - 8);
  // The XML ends at the first zero byte, so zero padding at the end of the stream is not carried
  // over.
  size_t zero = xml.find('\0');
  if (zero != std::string_view::npos) xml = xml.substr(0, zero);
  err = rewriteAgile(info, xml, out);
  if (err == 0 && out.length > writer->limits.maxInfo) err = OoxmlCrypt_Err_Corrupt;
  if (err != 0) {
    Pal_Mem_free(out.data);
    return err;
  }
  *data = out.data;
  *size = uint32_t(out.length);
  return 0;
}

// Copies one stream in pieces of at most kSegment bytes. A read that returns less than asked is an
// error, so a truncated source stream is not passed off as a complete copy.
long copyStream(Ole_docFile *from, int32_t entry, Ole_docFile *to, int32_t parent, const char16_t *name) {
  Ole_stream *in = nullptr, *out = nullptr;
  long err = Ole_stream_open(from, &in, entry);
  if (err == 0) err = Ole_stream_createByName(to, &out, parent, name);
  uint8_t block[kSegment];
  uint32_t left = in != nullptr ? Ole_stream_size(in) : 0;
  while (err == 0 && left > 0) {
    uint32_t got = 0;
    uint32_t want = std::min<uint32_t>(left, sizeof block);
    err = Ole_stream_readBlock(in, want, &got, block);
    if (err == 0 && got != want) err = OoxmlCrypt_Err_Corrupt;
    if (err == 0) err = Ole_stream_writeGeneric(out, block, got);
    left -= got;
  }
  Ole_stream_close(&in);
  Ole_stream_close(&out);
  return err;
}

// Writes a and then b as one stream, which lets the size header and the ciphertext be joined
// without copying them into one buffer. Empty parts are skipped.
long writeStream(Ole_docFile *to, int32_t parent, const char16_t *name, std::span<const uint8_t> a,
                 std::span<const uint8_t> b) {
  Ole_stream *out = nullptr;
  long err = Ole_stream_createByName(to, &out, parent, name);
  if (err == 0 && !a.empty()) err = Ole_stream_writeGeneric(out, a.data(), uint32_t(a.size()));
  if (err == 0 && !b.empty()) err = Ole_stream_writeGeneric(out, b.data(), uint32_t(b.size()));
  Ole_stream_close(&out);
  return err;
}

// Carried through the recursion of copyDirectory. header and encryptedLength must be final before
// the walk starts, and the two flags tell OoxmlCrypt_writeDocument which of the special streams
// the source had.
struct WriteState {
  OoxmlCrypt *source;
  OoxmlCrypt *writer;
  uint8_t header[8];
  uint32_t encryptedLength;
  bool infoWritten = false;
  bool packageWritten = false;
};

long copyDirectory(WriteState &w, int32_t storage, int32_t parent, int depth) {
  // Storages nested deeper than the limit are refused rather than copied by recursion.
  if (uint32_t(depth) > w.writer->limits.maxStorageDepth) return OoxmlCrypt_Err_Corrupt;
  Ole_docFile *from = w.source->ole, *to = w.writer->ole;
  int32_t entry = 0;
  long err = Ole_entry_first(from, storage, &entry);
  for (; err == 0; err = Ole_entry_next(from, storage, &entry)) {
    if (entry == storage) continue;  // the root is listed among its own children
    int32_t type = 0;
    const char16_t *name = nullptr;
    if ((err = Ole_entry_readType(from, entry, &type)) != 0) return err;
    if ((err = Ole_entry_readName(from, entry, &name)) != 0) return err;
    if (type == Ole_Type_Root) continue;
    if (type == Ole_Type_Storage) {
      uint8_t classId[16] = {};
      int32_t made = 0;
      if ((err = Ole_entry_readClassId(from, entry, classId)) != 0) return err;
      if ((err = Ole_entry_createDirectory(to, parent, name, classId, &made)) != 0) return err;
      // made is the storage just created in the target, and it becomes the parent of whatever the
      // source storage contains.
      if ((err = copyDirectory(w, entry, made, depth + 1)) != 0) return err;
      continue;
    }
    if (type != Ole_Type_Stream) continue;
    // The two names are special only directly under the root, which is entry 0. A stream of the
    // same name in a nested storage is copied like any other.
    bool atRoot = storage == 0;
    if (atRoot && ustrcasecmp(name, kPackageName) == 0) {
      // The source's own package stream is not read: the writer's encrypted buffer takes its
      // place.
      err = writeStream(to, parent, kPackageName, {w.header, 8}, {w.writer->buffer, w.encryptedLength});
      w.packageWritten = true;
    } else if (atRoot && ustrcasecmp(name, kInfoName) == 0) {
      Ole_stream *in = nullptr;
      uint8_t *info = nullptr;
      uint32_t infoSize = 0;
      err = Ole_stream_open(from, &in, entry);
      if (err == 0) err = buildEncryptionInfo(w.source, w.writer, in, &info, &infoSize);
      Ole_stream_close(&in);
      if (err == 0) err = writeStream(to, parent, kInfoName, {info, infoSize}, {});
      // buildEncryptionInfo passed ownership here, so the bytes are freed whether or not the write
      // succeeded.
      Pal_Mem_free(info);
      w.infoWritten = true;
    } else {
      err = copyStream(from, entry, to, parent, name);
    }
    // Returning here keeps errors of the loop body apart from the two end-of-list codes below,
    // which can then come only from stepping through the entries.
    if (err != 0) return err;
  }
  return err == Ole_Err_NoChild || err == Ole_Err_NoMoreEntries ? 0 : err;
}

}  // namespace

long OoxmlCrypt_setPassword(OoxmlCrypt *source, OoxmlCrypt *writer, const char *password) {
  if (source == nullptr || writer == nullptr || password == nullptr) return OoxmlCrypt_Err_BadArgument;
  if (source->writeMode || !source->info.keyReady || !writer->writeMode) return OoxmlCrypt_Err_Unsupported;
  OoxmlCrypt_EncryptionInfo &info = writer->info;
  long err = copyInfo(source->info, info);
  if (err != 0) return err;
  // Stays 0 until the last step succeeds, so a writer whose password change failed halfway is
  // refused by OoxmlCrypt_writeDocument.
  info.keyReady = 0;
  std::memcpy(info.previousPackageKey, source->info.packageKey, sizeof info.previousPackageKey);
  // Nothing of the source's secrets is reused: only its algorithms, sizes and spin count.
  if (info.keySalt.length == 0 || (info.agile && info.keyDataSalt.length == 0)) return OoxmlCrypt_Err_Corrupt;
  // The fresh salt has to be in place before passwordHash, since the hash and the keys derived
  // from it depend on the salt that will be stored.
  err = randomBlob(info.keySalt);
  if (err == 0 && info.agile) err = randomBlob(info.keyDataSalt);
  if (err == 0) err = passwordHash(info, password);
  if (err == 0) err = info.agile ? setAgilePassword(info) : setStandardPassword(info);
  if (err != 0) return err;
  info.keyReady = 1;
  return 0;
}

long OoxmlCrypt_writeDocument(OoxmlCrypt *source, OoxmlCrypt *writer) {
  if (source == nullptr || writer == nullptr) return OoxmlCrypt_Err_BadArgument;
  if (source->writeMode || !writer->writeMode || writer->ole == nullptr || source->ole == nullptr)
    return OoxmlCrypt_Err_Unsupported;
  WriteState w{source, writer, {}, 0};
  const uint32_t size = writer->size;
  // The size is stored as 8 little-endian bytes, of which the upper four stay zero: 5000 is 0x1388
  // and gives 88 13 00 00 00 00 00 00.
  for (int i = 0; i < 4; ++i) w.header[i] = uint8_t(size >> (8 * i));
  long err = writer->info.keyReady ? 0 : OoxmlCrypt_Err_Unsupported;
  // The package is encrypted first so that EncryptionInfo carries the integrity values of this package.
  if (err == 0) err = encryptPackage(writer, w.header, &w.encryptedLength);
  if (err == 0) err = copyDirectory(w, 0, 0, 0);
  if (err == 0 && !w.packageWritten)
    err = writeStream(writer->ole, 0, kPackageName, {w.header, 8}, {writer->buffer, w.encryptedLength});
  // A missing package stream can be created from the writer's buffer, but a missing EncryptionInfo
  // cannot, because it is made by editing the source's.
  if (err == 0 && !w.infoWritten) err = OoxmlCrypt_Err_Corrupt;
  // The file is synced only when everything before succeeded, but closed either way. An earlier
  // error takes precedence over one from the sync.
  long syncErr = err == 0 ? Ole_docFile_sync(writer->ole) : 0;
  Ole_docFile_close(&writer->ole);
  return err != 0 ? err : syncErr;
}

// On success the caller owns the unlocked container and closes it; on failure *out stays null. The
// password comes from the context's properties, with a default if none is set there.
long OoxmlCrypt_openGenericSource(WenaxContext *ctx, OoxmlCrypt **out) {
  if (out == nullptr) return OoxmlCrypt_Err_BadArgument;
  *out = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  std::span<const uint8_t> bytes = ocrypt::genericEncryptedDocument();
  long err = File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &file, &granted, ctx);
  if (err != 0) return err;
  OoxmlCrypt *crypt = nullptr;
  if ((err = OoxmlCrypt_openFile(ctx, file, &crypt)) != 0) return err;  // the file went with the container
  crypt->isTemplate = 1;
  char *password =
      Pal_Properties_getStringChar(ctx, ctx != nullptr ? ctx->properties : nullptr,
                                   OoxmlCrypt_Property_TemplatePassword, OoxmlCrypt_DefaultTemplatePassword);
  // A null password counts as a failure through the value 1, so the container is closed below
  // instead of being returned locked.
  err = password != nullptr ? OoxmlCrypt_tryPassword(crypt, password) : 1;
  Pal_Mem_free(password);
  if (err != 0) {
    OoxmlCrypt_closeFile(crypt);
    return err;
  }
  *out = crypt;
  return 0;
}
