// Opening encrypted packages: the corpus's protected files with their passwords, EncryptionInfo versions and
// descriptions that are refused, tampered and mis-hashed packages, and the encrypted-package file system.
#include "testsupport/testsupport.h"
#include "crypt_test_support.h"
#include "peak_memory.h"

#include "package/limits.h"
#include "properties/properties.h"

using namespace crypt_test;

namespace {

// These paths start with a slash and are appended to corpusDir() as they are. The first and third
// open with the same password, which lets tests loop over both.
constexpr const char *kAgile = "/doc/poi--test-data_poifs_protected_agile.docx";
constexpr const char *kAgileMixedHashes = "/sheet/poi--test-data_poifs_60320-protected.xlsx";
constexpr const char *kStandard = "/sheet/poi--test-data_poifs_protect.xlsx";

bool haveCorpus() { return std::filesystem::exists(qz_test::corpusDir() + "/PASSWORDS.tsv"); }

// Changes the first match and no later one. Text that is not found is recorded as a test failure
// and s comes back unchanged, so an edit that did not take effect cannot pass unnoticed.
std::string replaceOnce(std::string s, const std::string &from, const std::string &to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

class CryptReadTest : public CryptTest {
 protected:
  // The corpus file's root streams written again with EncryptionInfo or EncryptedPackage changed.
  std::string rebuilt(const char *corpusFile, const std::function<void(std::string &, std::string &)> &change) {
    auto streams = readCompound(ctx_, qz_test::corpusDir() + corpusFile);
    // Indexing creates an empty string for a stream the file lacks. Both references stay valid, as
    // inserting into a std::map does not move its other elements.
    std::string &info = streams[u"EncryptionInfo"], &package = streams[u"EncryptedPackage"];
    change(info, package);
    std::string out = path("rebuilt.bin");
    // Just these two streams are written; whatever else the corpus file held is left out. Each
    // call replaces rebuilt.bin, so a file from an earlier call has to be used before the next
    // one.
    EXPECT_EQ(writeCompound(ctx_, out, {{u"EncryptionInfo", info}, {u"EncryptedPackage", package}}), 0);
    return out;
  }

  // The result may come from opening or from the password try; a test that must tell the two apart
  // calls them separately.
  long openAndTry(const std::string &fullPath, const char *password) {
    OoxmlCrypt *crypt = nullptr;
    long err = openCrypt(fullPath, &crypt);
    if (err == 0) err = OoxmlCrypt_tryPassword(crypt, password);
    OoxmlCrypt_closeFile(crypt);
    return err;
  }
};

TEST_F(CryptReadTest, EveryProtectedCorpusFileDecryptsIntoAPackageUnzipAccepts) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  // Without the tool the rest of the test still runs and the last check is left out.
  bool unzip = haveTool("unzip");
  for (const Protected &p : protectedCorpus()) {
    SCOPED_TRACE(p.path);
    OoxmlCrypt *crypt = nullptr;
    ASSERT_EQ(openCrypt(p.path, &crypt), 0);
    // The wrong password comes first on the same container, so the right one below must also work
    // after a failed try.
    EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "not the password"), OoxmlCrypt_Err_BadPassword);
    // extenxls_pwd123.xlsx declares a package stream longer than its sectors hold; the package fits in
    // what they do hold, and that is read.
    ASSERT_EQ(OoxmlCrypt_tryPassword(crypt, p.password.c_str()), 0);
    std::string package;
    ASSERT_EQ(readThroughFss(crypt, p.path, &package), 0);
    // Encryption fills the last cipher block up; those extra bytes must not come through the file
    // system.
    EXPECT_EQ(package.size(), crypt->packageSize);
    // The signature of a ZIP local file header, with which an ordinary archive begins.
    EXPECT_EQ(package.substr(0, 4), std::string("PK\x03\x04"));
    OoxmlCrypt_closeFile(crypt);
    if (unzip) {
      writeFile(path("package.zip"), package);
      // unzip -t unpacks each member and compares its CRC, so this covers the whole package and
      // not just its first bytes.
      EXPECT_EQ(runStatus("unzip -tq '" + path("package.zip") + "'"), 0);
    }
  }
}

TEST_F(CryptReadTest, IsEncryptedTellsContainersFromOtherCompoundFiles) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  // Neither possible answer, so that the first check shows the call really set it.
  int encrypted = -1;
  File *f = openFile(qz_test::corpusDir() + kAgile, File_Flag_Read);
  ASSERT_EQ(OoxmlCrypt_isEncrypted(ctx_, f, &encrypted), 0);
  EXPECT_EQ(encrypted, 1);
  // Asking leaves the file with the caller, unlike OoxmlCrypt_openFile, which takes it over.
  File_close(f);

  ASSERT_EQ(writeCompound(ctx_, path("plain.bin"), {{u"WordDocument", std::string(600, 'x')}}), 0);
  f = openFile(path("plain.bin"), File_Flag_Read);
  ASSERT_EQ(OoxmlCrypt_isEncrypted(ctx_, f, &encrypted), 0);
  EXPECT_EQ(encrypted, 0);
  File_close(f);

  // With 604 bytes the file is longer than the 512-byte header of a compound file, so it is the
  // signature that gets it refused and not its length.
  writeFile(path("zip.bin"), std::string("PK\x03\x04") + std::string(600, '\0'));
  f = openFile(path("zip.bin"), File_Flag_Read);
  EXPECT_EQ(OoxmlCrypt_isEncrypted(ctx_, f, &encrypted), Ole_Err_Signature);
  EXPECT_EQ(encrypted, 0);
  File_close(f);
}

TEST_F(CryptReadTest, EncryptionInfoSizesAndVersionsAreChecked) {
  // The first four bytes are the major and minor version, two bytes each with the low one first:
  // 04 00 03 00 is 4.3. An agile description (4.4) has a four-byte word next, 0x40 where it is
  // accepted, and then XML. The last case is standard 4.2 and announces a header of 0xFF = 255
  // bytes of which none follow.
  struct Case {
    const char *name;
    // Built with an explicit length, because the bytes contain zeros at which a plain literal
    // would end.
    std::string info;
    long expected;
  } cases[] = {
      {"three bytes", std::string("\x04\x00\x04", 3), OoxmlCrypt_Err_Corrupt},
      {"16,385 bytes", std::string("\x04\x00\x04\x00", 4) + std::string(16381, ' '), OoxmlCrypt_Err_Corrupt},
      {"extensible 3.3", std::string("\x03\x00\x03\x00", 4) + std::string(60, '\0'), OoxmlCrypt_Err_Unsupported},
      {"extensible 4.3", std::string("\x04\x00\x03\x00", 4) + std::string(60, '\0'), OoxmlCrypt_Err_Unsupported},
      {"version 1.1", std::string("\x01\x00\x01\x00", 4) + std::string(60, '\0'), OoxmlCrypt_Err_BadVersion},
      {"agile reserved word", std::string("\x04\x00\x04\x00\x40\x00\x00\x01<a/>", 12), OoxmlCrypt_Err_Corrupt},
      {"agile not xml", std::string("\x04\x00\x04\x00\x40\x00\x00\x00<a>", 11), OoxmlCrypt_Err_BadXml},
      {"standard header cut", std::string("\x04\x00\x02\x00\x24\x00\x00\x00\xFF\x00\x00\x00", 12),
       OoxmlCrypt_Err_Corrupt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The package stream is the same in each case, so the differing results come from
    // EncryptionInfo alone.
    ASSERT_EQ(writeCompound(ctx_, path("c.bin"), {{u"EncryptionInfo", c.info}, {u"EncryptedPackage", "12345678"}}), 0);
    OoxmlCrypt *crypt = nullptr;
    EXPECT_EQ(openCrypt(path("c.bin"), &crypt), c.expected);
    // A refused open hands out no container, so there is nothing to close here.
    EXPECT_EQ(crypt, nullptr);
  }
}

TEST_F(CryptReadTest, AgileDescriptionsWithUnsupportedValuesAreRefused) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char *name;
    // The same attributes occur in more than one element and the first match is taken, so the text
    // carries its neighbours along: a spinCount or the start of a salt pins it to one element. In
    // the base64 case one character is swapped for one outside the alphabet, which leaves the
    // length as it was.
    std::string from, to;
    long expected;
  } cases[] = {
      {"key bits 512", "spinCount=\"100000\" saltSize=\"16\" blockSize=\"16\" keyBits=\"128\"",
       "spinCount=\"100000\" saltSize=\"16\" blockSize=\"16\" keyBits=\"512\"", OoxmlCrypt_Err_Unsupported},
      {"unknown hash",
       "hashSize=\"20\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\" "
       "saltValue=\"O5",
       "hashSize=\"20\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"MD5\" "
       "saltValue=\"O5",
       OoxmlCrypt_Err_Unsupported},
      {"cipher", "keyBits=\"128\" hashSize=\"20\" cipherAlgorithm=\"AES\"",
       "keyBits=\"128\" hashSize=\"20\" cipherAlgorithm=\"DES\"", OoxmlCrypt_Err_Unsupported},
      {"bad base64", "saltValue=\"O5QxNo7HhQVxuRiEp3DJnA==\"", "saltValue=\"O5Qx*o7HhQVxuRiEp3DJnA==\"",
       OoxmlCrypt_Err_Corrupt},
      {"unbalanced", "</keyEncryptors>", "</keyEncryptor>", OoxmlCrypt_Err_BadXml},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file =
        rebuilt(kAgile, [&](std::string &info, std::string &) { info = replaceOnce(info, c.from, c.to); });
    OoxmlCrypt *crypt = nullptr;
    // The refusal is expected on opening, before a password is tried.
    EXPECT_EQ(openCrypt(file, &crypt), c.expected);
    OoxmlCrypt_closeFile(crypt);
  }
}

TEST_F(CryptReadTest, NamesAndValuesOfTheDescriptionCompareWithoutRegardToCase) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string file = rebuilt(kAgile, [](std::string &info, std::string &) {
    info = replaceOnce(info, "p:encryptedKey spinCount=", "p:ENCRYPTEDKEY SPINCOUNT=");
    // The hash name differs by a hyphen as well as by case, so sha-1 has to be understood as SHA1.
    info = replaceOnce(
        info, "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\" saltValue=\"O5",
        "cipherAlgorithm=\"aes\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"sha-1\" saltValue=\"O5");
  });
  // Decrypting proves that the values were read and not just skipped: without the right spin
  // count, hash and salt the password would not fit.
  EXPECT_EQ(openAndTry(file, "VelvetSweatshop"), 0);
}

TEST_F(CryptReadTest, ATamperedPackageIsReportedNotDecryptedIntoGarbage) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  // This byte lies in the ciphertext, well past the length at the front. In CBC mode one changed
  // bit garbles its own block and flips a bit in the next, which decryption alone would not
  // notice.
  std::string file = rebuilt(kAgile, [](std::string &, std::string &package) { package[5000] ^= 0x01; });
  EXPECT_EQ(openAndTry(file, "VelvetSweatshop"), OoxmlCrypt_Err_Corrupt);
  // A whole AES block is added and the length at the front stays as it was, so neither block
  // alignment nor that length gives the change away.
  file = rebuilt(kAgile, [](std::string &, std::string &package) { package += std::string(16, 'x'); });
  EXPECT_EQ(openAndTry(file, "VelvetSweatshop"), OoxmlCrypt_Err_Corrupt);
  // A description without the dataIntegrity element is refused too, rather than read with the
  // check left out.
  file = rebuilt(kAgile, [](std::string &info, std::string &) {
    info = replaceOnce(info, "<dataIntegrity ", "<dataIntegrityX ");
  });
  EXPECT_EQ(openAndTry(file, "VelvetSweatshop"), OoxmlCrypt_Err_Corrupt);
}

TEST_F(CryptReadTest, TheKeyDataHashServesThePackageAndTheKeyEncryptorHashThePassword) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  // This file derives its password key with SHA-512 and encrypts its package under SHA-1 IVs.
  std::string original = rebuilt(kAgileMixedHashes, [](std::string &, std::string &) {});
  // The control: written again without a change, the file still opens, so the failure below comes
  // from the changed hash and not from rebuilding.
  EXPECT_EQ(openAndTry(original, "Test001!!"), 0);
  std::string misHashed = rebuilt(kAgileMixedHashes, [](std::string &info, std::string &) {
    info = replaceOnce(
        info, "hashSize=\"20\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\"",
        "hashSize=\"20\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\"");
  });
  // Corrupt and not BadPassword, because the edit touches the hash that serves the package; the
  // key encryptor names SHA-512 itself and keeps it.
  EXPECT_EQ(openAndTry(misHashed, "Test001!!"), OoxmlCrypt_Err_Corrupt);
}

TEST_F(CryptReadTest, AContainerTakesAnotherPasswordAfterAWrongOne) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  for (const char *file : {kAgile, kStandard}) {
    SCOPED_TRACE(file);
    OoxmlCrypt *crypt = nullptr;
    ASSERT_EQ(openCrypt(qz_test::corpusDir() + file, &crypt), 0);
    EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, ""), OoxmlCrypt_Err_BadPassword);
    // Passwords are compared with regard to case, unlike the names in the description.
    EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "velvetsweatshop"), OoxmlCrypt_Err_BadPassword);
    // A failed try must not leave a key marked as ready, or the package could be taken for
    // unlocked.
    EXPECT_EQ(crypt->info.keyReady, 0);
    EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop"), 0);
    EXPECT_EQ(crypt->info.keyReady, 1);
    OoxmlCrypt_closeFile(crypt);
  }
}

// The spin count a key may ask for is bounded by a property, checked before any hashing; and a try is
// ended by its abort check, whose result it returns, while a check that lets it go changes nothing.
TEST_F(CryptReadTest, PasswordTriesAreBoundedAndCanBeAborted) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  OoxmlCrypt *crypt = nullptr;
  ASSERT_EQ(openCrypt(qz_test::corpusDir() + kAgile, &crypt), 0);
  // The limit of 1000 set below refuses this file only if the file asks for more than that.
  ASSERT_GT(crypt->info.spinCount, 1000);
  ctx_->properties = Pal_Properties_initialise(ctx_, u"CryptSpinLimit");
  ASSERT_NE(ctx_->properties, nullptr);
  Pal_Properties_setInt(ctx_, ctx_->properties, OoxmlCrypt_MaxSpinCountKey, 1000, 0);
  EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop"), OoxmlCrypt_Err_Corrupt);
  // A limit equal to the file's count lets it through, so the bound is inclusive.
  Pal_Properties_setInt(ctx_, ctx_->properties, OoxmlCrypt_MaxSpinCountKey, uint32_t(crypt->info.spinCount), 0);

  struct Check {
    int calls = 0;
    int abortAt = 0;  // 0: never
  } check;
  auto checkFn = [](void *data) -> long {
    auto *c = static_cast<Check *>(data);
    // calls is raised before it is compared and so starts at 1, which is why an abortAt of 0 never
    // matches. 4242 is simply a nonzero value to recognise in the result.
    return ++c->calls == c->abortAt ? 4242 : 0;
  };
  check.abortAt = 3;
  OoxmlCrypt_setAbortCheck(crypt, checkFn, &check);
  EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop"), 4242);
  // Exactly three calls: once the check has returned nonzero it is not asked again.
  EXPECT_EQ(check.calls, 3);
  EXPECT_EQ(crypt->info.keyReady, 0);
  // The container still holds the address of check, so clearing it in place resets the counter and
  // turns the abort off without registering again. For the same reason check has to outlive the
  // container.
  check = {};
  EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop"), 0);
  // The check has to come round at least once in 4096 spins; with the 100000 of this file that is
  // 24 calls or more.
  EXPECT_GE(check.calls, crypt->info.spinCount / 4096);
  OoxmlCrypt_closeFile(crypt);
  // The store was made by this test, so it is released here, after the container is closed, and
  // the pointer is cleared so that tear-down does not meet a store that is gone.
  Pal_Properties_finalise(ctx_, ctx_->properties);
  ctx_->properties = nullptr;
}

TEST_F(CryptReadTest, AStandardPackageLargerThanItsStreamIsRefusedAfterTheRightPassword) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string file = rebuilt(kStandard, [](std::string &, std::string &package) {
    uint32_t size = uint32_t(package.size());
    // Writes the size of the whole stream, low byte first, over the package length at its front.
    // That length field takes up 8 bytes of the stream itself, so a stream of 8008 bytes now
    // claims 8008 where 8000 at most can follow.
    for (int i = 0; i < 4; ++i) package[i] = char(size >> (8 * i));
  });
  OoxmlCrypt *crypt = nullptr;
  // Opening still succeeds; the length is refused by the try with the right password.
  ASSERT_EQ(openCrypt(file, &crypt), 0);
  EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop"), OoxmlCrypt_Err_Corrupt);
  OoxmlCrypt_closeFile(crypt);
  // The fifth byte of a 64-bit length counts units of 4 GiB. The low four bytes keep their true
  // value, so reading just those would miss the claim.
  file = rebuilt(kStandard, [](std::string &, std::string &package) { package[4] = 1; });
  EXPECT_EQ(openAndTry(file, "VelvetSweatshop"), OoxmlCrypt_Err_Corrupt);
}

// The corpus's 12,968-byte Standard container with its EncryptedPackage entry claiming 2 GiB, and the package
// inside claiming nearly as much: unlocking it costs what the file holds, not what it claims.
TEST_F(CryptReadTest, APackageClaimingGibibytesCostsWhatTheFileHolds) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string bytes = readFile(qz_test::corpusDir() + kStandard);
  std::u16string name = u"EncryptedPackage";
  // Names in the directory of a compound file are UTF-16 with the low byte first, so the raw bytes
  // of the name can be searched for directly.
  std::string pattern(reinterpret_cast<const char *>(name.data()), name.size() * 2);
  size_t entry = bytes.find(pattern);
  ASSERT_NE(entry, std::string::npos);
  // The header takes 512 bytes and directory entries are 128 bytes each with the name in front, so
  // a match at any other offset would not be the entry.
  ASSERT_EQ((entry - 512) % 128, 0u);
  auto get32 = [&](size_t at) {
    // The casts to uint8_t keep a byte of 0x80 or more from being widened as a negative number.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
  };
  // In a directory entry the first sector stands at offset 116 and the stream size at 120.
  uint32_t start = get32(entry + 116);
  put32(entry + 120, 0x80000000u);
  // Sector n begins at 512 + n * 512, sector 3 for example at 2048. The length written there is
  // 256 bytes below the 2 GiB of the entry, so the two claims agree and only the sectors really
  // present contradict them.
  put32(512 + size_t(start) * 512, 0x7FFFFF00u);
  writeFile(path("claims.bin"), bytes);

  // Set up before the container is opened, so that opening counts as well as the try.
  package_test::PeakMemory peak;
  OoxmlCrypt *crypt = nullptr;
  ASSERT_EQ(openCrypt(path("claims.bin"), &crypt), 0);
  EXPECT_NE(OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop"), 0);
  OoxmlCrypt_closeFile(crypt);
  EXPECT_LT(peak.bytes(), package_test::kPeakBudget);
  // The compound file reports what the stream's sectors can hold.
  auto streams = readCompound(ctx_, path("claims.bin"));
  // readCompound allocates its buffer from the size the stream reports, so a size taken straight
  // from the entry would ask for 2 GiB here.
  EXPECT_LE(streams[u"EncryptedPackage"].size(), bytes.size());
}

TEST_F(CryptReadTest, StandardKeyLengthsOutsideTheTableAreRefused) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  // An algorithm id outside the table leaves no key length.
  std::string file = rebuilt(kStandard, [](std::string &info, std::string &) { info[20] = 0x01; });
  // The version, the flags and the header size take 12 bytes, the header's own flags and extra
  // size 8 more, so byte 20 is the low byte of the algorithm id.
  EXPECT_EQ(openAndTry(file, "VelvetSweatshop"), OoxmlCrypt_Err_KeyLength);
}

TEST_F(CryptReadTest, ATryOnAWritingContainerIsMisuse) {
  File *f = openFile(path("out.bin"), File_Flag_Truncate);
  OoxmlCrypt *writer = nullptr;
  // The empty file makes this a container for writing, which has no stored key to try a password
  // on. No corpus is needed.
  ASSERT_EQ(OoxmlCrypt_openFile(ctx_, f, &writer), 0);
  EXPECT_EQ(writer->writeMode, 1);
  EXPECT_EQ(OoxmlCrypt_tryPassword(writer, "x"), OoxmlCrypt_Err_Unsupported);
  OoxmlCrypt_closeFile(writer);
  // Closing null is allowed and succeeds; openAndTry relies on this when opening has failed.
  EXPECT_EQ(OoxmlCrypt_closeFile(nullptr), 0);
}

// The file system over a container whose package is set by hand.
class CryptFssTest : public CryptTest {
 protected:
  void SetUp() override {
    CryptTest::SetUp();
    // Taken zeroed from the library's allocator, because OoxmlCrypt_closeFile releases it in
    // TearDown; fields a test does not set are therefore null or 0.
    crypt_ = static_cast<OoxmlCrypt *>(Pal_Mem_calloc(1, sizeof(OoxmlCrypt)));
    ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &crypt_->mutex), 0);
    crypt_->mutexMade = 1;
    // The two functions let URLs and handles hold and drop the container, and the slot names the
    // file system that serves it.
    crypt_->archive = {ocrypt::addReference, ocrypt::dropReference, Fs_Slot_OoxmlCrypt};
    // The fixture's own reference, given up by the close in TearDown.
    crypt_->refCount = 1;
  }
  void TearDown() override {
    OoxmlCrypt_closeFile(crypt_);
    CryptTest::TearDown();
  }
  File *open(uint32_t flags) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(path("pkg").c_str(), &u, 0), 0);
    // Nothing was written at the path pkg; the attached archive is what leads File_open to the
    // container.
    Url_setArchiveInfo(u, &crypt_->archive);
    File *f = nullptr;
    uint32_t granted = 0;
    EXPECT_EQ(File_open(u, flags, &f, &granted, ctx_), 0);
    // Granted without being asked for: the file system reports it by itself.
    EXPECT_NE(granted & File_Flag_SeekExpensive, 0u);
    Url_destroy(u);
    return f;
  }
  OoxmlCrypt *crypt_ = nullptr;
};

TEST_F(CryptFssTest, ReadingHandsOutTheRestOfThePackage) {
  crypt_->packageSize = 100000;
  crypt_->package = static_cast<uint8_t *>(Pal_Mem_calloc(1, 100000));
  crypt_->package[99999] = 7;
  File *f = open(File_Flag_Read);
  EXPECT_GT(crypt_->refCount, 1);  // the handle and its URL copy hold it
  const uint8_t *window = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 10, &window, &got), 0);
  // The 10 asked for is no upper bound. The window is the rest of the package, lent straight from
  // the container's memory without a copy.
  EXPECT_EQ(got, 100000u);
  EXPECT_EQ(window, crypt_->package);
  uint64_t position = 0;
  // While a window is out the position cannot be asked for; it is settled by readDone.
  EXPECT_EQ(File_getPos(f, &position), File_Err_WindowLent);
  EXPECT_EQ(File_readDone(f, 10), 0);
  EXPECT_EQ(File_readDone(f, 10), File_Err_NoWindow);
  EXPECT_EQ(File_getPos(f, &position), 0);
  // The position moves by what was reported as used, 10 bytes, not by the 100000 lent.
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(File_setPos(f, 100000), 0);
  ASSERT_EQ(File_read(f, 10, &window, &got), 0);
  EXPECT_EQ(got, 0u);
  // A read at the end succeeds with 0 bytes but still lends a window, which has to be handed back.
  EXPECT_EQ(File_readDone(f, 0), 0);
  // The position may stand at the end, 100000, but not one past it.
  EXPECT_EQ(File_setPos(f, 100001), File_Err_Seek);
  uint64_t size = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
  EXPECT_EQ(size, 100000u);
  EXPECT_EQ(File_getInfo(f, 0x8, &size), File_Err_UnknownInfo);
  File_close(f);
  EXPECT_EQ(crypt_->refCount, 1);
}

TEST_F(CryptFssTest, WritingDoublesTheBufferAndLeavesGapsZero) {
  crypt_->writeMode = 1;
  // Exactly 4 MiB, so that the write near the end of the buffer below has to make it grow.
  crypt_->capacity = 4u << 20;
  crypt_->buffer = static_cast<uint8_t *>(Pal_Mem_calloc(1, crypt_->capacity));
  crypt_->segment = static_cast<uint8_t *>(Pal_Mem_malloc(4096));
  File *f = open(File_Flag_Truncate);
  ASSERT_EQ(File_writeBuffer(f, "abc", 3), 0);
  EXPECT_EQ(crypt_->size, 3u);
  // When writing, the position may go past the 3 bytes written so far; bytes 3 to 9 become a gap
  // that has to read as zeros.
  ASSERT_EQ(File_setPos(f, 10), 0);
  ASSERT_EQ(File_writeBuffer(f, "z", 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(crypt_->buffer), 11), std::string("abc\0\0\0\0\0\0\0z", 11));
  // 4096 bytes from 100 before the 4 MiB mark end 3996 past it, beyond the capacity, so the buffer
  // doubles to 8 MiB.
  ASSERT_EQ(File_setPos(f, (4u << 20) - 100), 0);
  uint8_t *window = nullptr;
  size_t room = 0;
  ASSERT_EQ(File_write(f, 4096, &window, &room), 0);
  EXPECT_EQ(room, 4096u);
  std::memset(window, 0x5A, 4096);
  ASSERT_EQ(File_writeDone(f, 4096), 0);
  EXPECT_EQ(crypt_->capacity, 8u << 20);
  EXPECT_EQ(crypt_->size, (4u << 20) + 3996);
  EXPECT_EQ(crypt_->buffer[(4u << 20) + 3995], 0x5A);
  // The first byte after the data: the part added by growing must be zero too, or a later gap
  // would show old memory.
  EXPECT_EQ(crypt_->buffer[(4u << 20) + 3996], 0);
  EXPECT_EQ(File_setPos(f, 0x80000000u), File_Err_Seek);
  File_close(f);
}

}  // namespace

namespace {

TEST_F(CryptReadTest, TruncatedContainersAreRefusedWithoutCrashing) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  for (const char *file : {kAgile, kStandard}) {
    SCOPED_TRACE(file);
    std::string bytes = readFile(qz_test::corpusDir() + file);
    // The step is a little less than a sector of 512 bytes, so the cut falls at a different place
    // within a sector each time: 0, 509, then 506 into the second. The first round is an empty
    // file.
    for (size_t length = 0; length < bytes.size(); length += 509) {
      writeFile(path("cut.bin"), bytes.substr(0, length));
      OoxmlCrypt *crypt = nullptr;
      long err = openCrypt(path("cut.bin"), &crypt);
      if (err == 0) {
        err = OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop");
        OoxmlCrypt_closeFile(crypt);
      }
      // Only the unused end of the last sector may go missing without the package failing its checks.
      if (length + 512 < bytes.size()) {
        EXPECT_NE(err, 0) << length;
      }
    }
  }
}

}  // namespace
