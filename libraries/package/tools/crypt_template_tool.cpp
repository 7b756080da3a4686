// Makes the encrypted template: encrypts a given package with the template password through the library's
// own writer, taking its parameters from a seed description (SHA-512, AES-256, 100,000 rounds) and its
// layout from the seed's data-space storages.
//
// Usage: package_crypt_template <package.zip> <template.bin>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "crypt_internal.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/ole.h"
#include "package/ooxmlcrypt.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

// The seed's blobs are placeholders of the right lengths: the writer draws every value afresh.
constexpr char kSeedXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
    "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
    "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
    "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
    "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"AAAAAAAAAAAAAAAAAAAAAA==\"/>"
    "<dataIntegrity "
    "encryptedHmacKey=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\" "
    "encryptedHmacValue=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\"/>"
    "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
    "<p:encryptedKey spinCount=\"100000\" saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" "
    "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" "
    "saltValue=\"AAAAAAAAAAAAAAAAAAAAAA==\" encryptedVerifierHashInput=\"AAAAAAAAAAAAAAAAAAAAAA==\" "
    "encryptedVerifierHashValue="
    "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\" "
    "encryptedKeyValue=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"/></keyEncryptor></keyEncryptors></encryption>";

// Returns NULL when the path cannot be turned into a URL, which the callers report as error 1. The
// caller owns the result and releases it with Url_destroy.
Url *urlOf(const char *path) {
  Url *u = nullptr;
  return Url_fromFilename(path, &u, 0) == 0 ? u : nullptr;
}

// Little-endian words and length-prefixed UTF-16 names padded to four bytes, as the data-space streams
// hold them.
void put32(std::string &s, uint32_t v) {
  // Shifting the value out byte by byte keeps the order independent of the host: 0x12345678 is
  // appended as 78 56 34 12.
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// The length word counts bytes, not characters, and leaves out both the terminator and the
// padding. StrongEncryptionDataSpace has 25 characters, so the word holds 50 and two zero bytes
// follow, 56 bytes in all. Padding is measured on the whole string, so s must already be a
// multiple of four long when the name is added.
void putName(std::string &s, const char16_t *name) {
  std::string units;
  for (const char16_t *p = name; *p != 0; ++p) {
    units += char(*p & 0xFF);
    units += char(*p >> 8);
  }
  put32(s, uint32_t(units.size()));
  s += units;
  while (s.size() % 4 != 0) s += '\0';
}

void putVersions(std::string &s) {
  // Each word holds two 16-bit halves, major first: 1 is stored as 01 00 00 00, which reads as
  // major 1, minor 0.
  for (int i = 0; i < 3; ++i) put32(s, 1);  // reader, updater and writer version 1.0
}

// The data-space storages that tell readers the package is encrypted by the strong encryption transform.
struct Stream {
  const char16_t *storage;  // NULL: the data-space storage itself
  // Both name pointers refer to string literals, so a Stream can be copied and returned freely.
  const char16_t *name;
  std::string data;
};

// Builds the contents of the four streams in memory only; writeDataSpaces decides which directory
// each one goes into.
std::vector<Stream> dataSpaceStreams() {
  std::string version;
  putName(version, u"Microsoft.Container.DataSpaces");
  putVersions(version);

  // The entry is built apart from the map because its length has to be written ahead of it.
  std::string entry;
  put32(entry, 1);  // one reference component
  put32(entry, 0);  // a stream
  putName(entry, u"EncryptedPackage");
  putName(entry, u"StrongEncryptionDataSpace");
  std::string map;
  // 8 is the length of the header, made of this word and the entry count after it.
  put32(map, 8);
  put32(map, 1);
  // The entry's length includes the length word itself, hence the 4: the entry body is 4 + 4 + 36
  // + 56 = 100 bytes, so 104 is written.
  put32(map, uint32_t(entry.size() + 4));
  map += entry;

  std::string definition;
  put32(definition, 8);
  put32(definition, 1);
  putName(definition, u"StrongEncryptionTransform");

  std::string id;
  putName(id, u"{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}");
  std::string primary;
  // The 8 covers this word and the type word after it. The braced identifier takes 4 + 76 bytes,
  // so the header length is 88; the transform's name and the versions are not counted.
  put32(primary, uint32_t(8 + id.size()));  // the header up to the transform's name
  put32(primary, 1);
  primary += id;
  putName(primary, u"Microsoft.Container.EncryptionTransform");
  putVersions(primary);
  put32(primary, 0);  // no encryption name
  put32(primary, 0);  // block size
  put32(primary, 0);  // cipher mode
  put32(primary, 4);  // reserved
  return {{nullptr, u"Version", version},
          {nullptr, u"DataSpaceMap", map},
          {u"DataSpaceInfo", u"StrongEncryptionDataSpace", definition},
          {u"TransformInfo",
           u"\x06"
           u"Primary",
           primary}};
}

// The first error sticks in err and turns each later step into a no-op, so the directory ids are
// used only once they have been filled in.
long writeDataSpaces(Ole_docFile *doc) {
  const uint8_t noClass[16] = {};
  int32_t spaces = 0, info = 0, transforms = 0, transform = 0;
  // The name is split in two because a hex escape takes in every hex digit that follows: written
  // as one literal, the D and a of DataSpaces would become part of the character code.
  long err = Ole_entry_createDirectory(doc, 0,
                                       u"\x06"
                                       u"DataSpaces",
                                       noClass, &spaces);
  if (err == 0) err = Ole_entry_createDirectory(doc, spaces, u"DataSpaceInfo", noClass, &info);
  if (err == 0) err = Ole_entry_createDirectory(doc, spaces, u"TransformInfo", noClass, &transforms);
  if (err == 0) err = Ole_entry_createDirectory(doc, transforms, u"StrongEncryptionTransform", noClass, &transform);
  for (const Stream &s : dataSpaceStreams()) {
    // Streams labelled TransformInfo go one level deeper, into its StrongEncryptionTransform
    // directory. Any other new label would land there too, so a new storage needs its own case
    // here.
    int32_t parent = s.storage == nullptr                                 ? spaces
                     : std::u16string_view(s.storage) == u"DataSpaceInfo" ? info
                                                                          : transform;
    Ole_stream *stream = nullptr;
    if (err == 0) err = Ole_stream_createByName(doc, &stream, parent, s.name);
    if (err == 0) err = Ole_stream_writeGeneric(stream, s.data.data(), uint32_t(s.data.size()));
    Ole_stream_close(&stream);
  }
  return err;
}

long writeSeed(WenaxContext *ctx, const char *path) {
  // The explicit length is needed because the header contains zero bytes; without it the string
  // would end after the first byte.
  std::string info("\x04\x00\x04\x00\x40\x00\x00\x00", 8);
  info += kSeedXml;
  Url *u = urlOf(path);
  Ole_docFile *doc = nullptr;
  long err = u != nullptr ? Ole_docFile_create(u, &doc, ctx) : 1;
  Url_destroy(u);
  if (err == 0) err = writeDataSpaces(doc);
  // The package stream holds just its 64-bit size field, set to zero, with no encrypted data
  // behind it.
  const std::pair<const char16_t *, std::string> streams[] = {{u"EncryptionInfo", info},
                                                              {u"EncryptedPackage", std::string(8, '\0')}};
  for (const auto &[name, data] : streams) {
    Ole_stream *s = nullptr;
    if (err == 0) err = Ole_stream_createByName(doc, &s, 0, name);
    if (err == 0) err = Ole_stream_writeGeneric(s, data.data(), uint32_t(data.size()));
    Ole_stream_close(&s);
  }
  if (doc != nullptr) {
    // Sync is tried only when every stream was written, but the document is closed either way, and
    // a sync failure is reported after the close.
    long syncErr = err == 0 ? Ole_docFile_sync(doc) : 0;
    Ole_docFile_close(&doc);
    if (err == 0) err = syncErr;
  }
  return err;
}

// Once the file is open it is handed to OoxmlCrypt_openFile and is not closed here.
long openCrypt(WenaxContext *ctx, const char *path, uint32_t flags, OoxmlCrypt **crypt) {
  Url *u = urlOf(path);
  File *f = nullptr;
  uint32_t granted = 0;
  long err = u != nullptr ? File_open(u, flags, &f, &granted, ctx) : 1;
  Url_destroy(u);
  return err != 0 ? err : OoxmlCrypt_openFile(ctx, f, crypt);
}

long fillWriter(WenaxContext *ctx, OoxmlCrypt *writer, const char *path, const std::string &package) {
  Url *u = urlOf(path);
  if (u == nullptr) return 1;
  // The archive info must be attached before File_open: it is what sets this open apart from the
  // plain open of the same path in openCrypt.
  Url_setArchiveInfo(u, &writer->archive);
  File *f = nullptr;
  uint32_t granted = 0;
  long err = File_open(u, File_Flag_Truncate, &f, &granted, ctx);
  Url_destroy(u);
  if (err == 0) err = File_writeBuffer(f, package.data(), package.size());
  if (f != nullptr) File_close(f);
  return err;
}

long run(WenaxContext *ctx, const char *packagePath, const char *outPath) {
  std::ifstream in(packagePath, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or unreadable package also ends up empty, so it gives the same error 16.
  if (package.empty()) return 16;
  std::string seedPath = std::string(outPath) + ".seed";
  OoxmlCrypt *seed = nullptr, *writer = nullptr;
  long err = writeSeed(ctx, seedPath.c_str());
  if (err == 0) err = openCrypt(ctx, seedPath.c_str(), File_Flag_Read, &seed);
  // The seed has no secret to unlock; it lends only its layout and parameters.
  if (err == 0) seed->info.keyReady = 1;
  // Runs whatever err holds, so an earlier template is removed even when making the seed failed.
  std::remove(outPath);
  if (err == 0) err = openCrypt(ctx, outPath, File_Flag_Truncate, &writer);
  // The plain package goes in first, then the password is set, and writeDocument comes last,
  // drawing on both the seed and the writer.
  if (err == 0) err = fillWriter(ctx, writer, outPath, package);
  if (err == 0) err = OoxmlCrypt_setPassword(seed, writer, OoxmlCrypt_DefaultTemplatePassword);
  if (err == 0) err = OoxmlCrypt_writeDocument(seed, writer);
  // The writer is closed before the check below reopens the output, and the seed before its file
  // is deleted.
  OoxmlCrypt_closeFile(writer);
  OoxmlCrypt_closeFile(seed);
  std::remove(seedPath.c_str());
  if (err != 0) return err;
  // The template must open with its password.
  OoxmlCrypt *check = nullptr;
  err = openCrypt(ctx, outPath, File_Flag_Read, &check);
  if (err == 0) err = OoxmlCrypt_tryPassword(check, OoxmlCrypt_DefaultTemplatePassword);
  // Sizes are compared first, so memcmp runs only over equal lengths.
  if (err == 0 && (check->packageSize != package.size() || std::memcmp(check->package, package.data(), package.size())))
    err = OoxmlCrypt_Err_Corrupt;
  OoxmlCrypt_closeFile(check);
  return err;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <package.zip> <template.bin>\n", argv[0]);
    return 2;
  }
  WenaxContext *ctx = Wenax_newContext();
  // The chain stops at the first failure, so each service starts only after those before it
  // succeeded.
  if (ctx == nullptr || Pal_Thread_initialise(ctx) != 0 || Fs_initialise(ctx, Fs_Systems_registerLegacy) != 0 ||
      OoxmlCrypt_initialise(ctx) != 0) {
    std::fprintf(stderr, "cannot start the engine\n");
    return 1;
  }
  long err = run(ctx, argv[1], argv[2]);
  // Services are shut down in the reverse of their starting order, and the context record that
  // holds their state is freed last.
  OoxmlCrypt_finalise(ctx);
  Fs_finalise(ctx, Fs_Systems_registerLegacy);
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
  if (err != 0) std::fprintf(stderr, "failed: %ld\n", err);
  return err == 0 ? 0 : 1;
}
