// Writing encrypted packages from the built-in template and from opened sources: read back by the reader
// and by msoffcrypto-tool, fresh secrets on every save, stream sizes, and the template password setting.
#include "crypt_test_support.h"
#include "properties/properties.h"

using namespace crypt_test;

namespace {

// Round trips through the encryptor: encryptTo pairs a source container, which lends the
// encryption parameters, with a new writer, and decrypt opens the finished file from scratch so
// that the plain bytes can be compared. The source is either the built-in template, whose key is
// ready once it opens, or a corpus file unlocked with its password. It stays open across saves and
// the test closes it, while encryptTo closes the writer itself. Tests that need a real package
// take it from the corpus and skip without it; the others make their bytes in place.
constexpr const char *kAgile = "/doc/poi--test-data_poifs_protected_agile.docx";
constexpr const char *kStandard = "/sheet/poi--test-data_poifs_protect.xlsx";

bool haveCorpus() { return std::filesystem::exists(qz_test::corpusDir() + "/PASSWORDS.tsv"); }

class CryptWriteTest : public CryptTest {
 protected:
  // Writes package into a new writing container on target through the file system, then encrypts it with
  // source's parameters.
  long encryptTo(OoxmlCrypt *source, const std::string &target, const std::string &package, const char *password) {
    std::remove(target.c_str());
    File *f = openFile(target, File_Flag_Truncate);
    OoxmlCrypt *writer = nullptr;
    long err = OoxmlCrypt_openFile(ctx_, f, &writer);
    if (err != 0) return err;
    Url *u = nullptr;
    Url_fromFilename(target.c_str(), &u, 0);
    // With the writer's archive on the URL, the open below reaches the package inside the
    // container instead of the target file itself.
    Url_setArchiveInfo(u, &writer->archive);
    File *plain = nullptr;
    uint32_t granted = 0;
    err = File_open(u, File_Flag_Truncate, &plain, &granted, ctx_);
    Url_destroy(u);
    // From here each step runs only while err is 0, but the closing calls run either way, so the
    // first error is the one returned.
    if (err == 0) err = File_writeBuffer(plain, package.data(), package.size());
    if (plain != nullptr) File_close(plain);
    // The password has to be set before the document is written: writeDocument refuses a writer
    // that has no key.
    if (err == 0) err = OoxmlCrypt_setPassword(source, writer, password);
    if (err == 0) err = OoxmlCrypt_writeDocument(source, writer);
    OoxmlCrypt_closeFile(writer);
    return err;
  }

  // The package our reader decrypts from a file, or the error.
  long decrypt(const std::string &file, const char *password, std::string *package) {
    OoxmlCrypt *crypt = nullptr;
    long err = openCrypt(file, &crypt);
    if (err == 0) err = OoxmlCrypt_tryPassword(crypt, password);
    // Copied before closeFile because the bytes belong to the container. On an error the caller's
    // string is left as it was.
    if (err == 0) package->assign(reinterpret_cast<const char *>(crypt->package), crypt->packageSize);
    OoxmlCrypt_closeFile(crypt);
    return err;
  }

  // A real package to encrypt: the one inside the Agile corpus file.
  std::string samplePackage() {
    std::string package;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // after a failure the package comes back empty.
    EXPECT_EQ(decrypt(qz_test::corpusDir() + kAgile, "VelvetSweatshop", &package), 0);
    return package;
  }

  // msoffcrypto-tool's decryption of a file into out, checked with unzip.
  void checkWithMsoffcrypto(const std::string &file, const char *password, const std::string &expected) {
    std::string python = msoffcryptoPython();
    if (python.empty()) {
      // A plain return, because GTEST_SKIP would mark the calling test as skipped although its own
      // checks have run.
      std::printf("msoffcrypto-tool is not installed: the cross-check is skipped\n");
      return;
    }
    std::string out = file + ".plain";
    // The single quotes keep a password with a space, such as "Secret 2", in one shell argument;
    // neither password nor path may contain a single quote.
    std::string command = python + " -m msoffcrypto -p '" + password + "' '" + file + "' '" + out + "'";
    ASSERT_EQ(runStatus(command), 0) << command;
    EXPECT_EQ(readFile(out), expected);
    if (haveTool("unzip")) {
      EXPECT_EQ(runStatus("unzip -tq '" + out + "'"), 0);
    }
  }
};

TEST_F(CryptWriteTest, TheTemplateOpensWithItsPasswordAndDerivesItsKeyOnly) {
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  EXPECT_EQ(source->isTemplate, 1);
  // There is no tryPassword call before this: opening the template derives its key.
  EXPECT_EQ(source->info.keyReady, 1);
  EXPECT_EQ(source->info.agile, 1);
  // The template lends parameters and a key, so no package is decrypted for it.
  EXPECT_EQ(source->package, nullptr);
  OoxmlCrypt_closeFile(source);
}

TEST_F(CryptWriteTest, TheTemplatePasswordIsASetting) {
  Pal_Properties *set = Pal_Properties_initialise(ctx_, u"CryptWriteTest");
  ASSERT_NE(set, nullptr);
  ctx_->properties = set;
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  OoxmlCrypt_closeFile(source);
  // The setting is read at each opening, through ctx_->properties: the same call that succeeded
  // above now fails on the changed value.
  Pal_Properties_setStringChar(ctx_, set, OoxmlCrypt_Property_TemplatePassword, "another", 0);
  EXPECT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), OoxmlCrypt_Err_BadPassword);
  // source still held the container closed above, so this also shows that a failed opening clears
  // the caller's pointer.
  EXPECT_EQ(source, nullptr);
  Pal_Properties_finalise(ctx_, set);
}

TEST_F(CryptWriteTest, APackageEncryptedFromTheTemplateDecryptsHereAndWithMsoffcrypto) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string package = samplePackage();
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  // The bytes C3 A9 are é in UTF-8, so this password covers a character outside ASCII as well as a
  // space.
  ASSERT_EQ(encryptTo(source, path("new.docx"), package, "n\xC3\xA9w pass"), 0);
  OoxmlCrypt_closeFile(source);
  std::string back;
  EXPECT_EQ(decrypt(path("new.docx"), "Qelvar", &back), OoxmlCrypt_Err_BadPassword);
  ASSERT_EQ(decrypt(path("new.docx"), "n\xC3\xA9w pass", &back), 0);
  EXPECT_EQ(back, package);
  // The template's data-space storages, which tell readers how the package is encrypted, come along.
  Url *u = nullptr;
  ASSERT_EQ(Url_fromFilename(path("new.docx").c_str(), &u, 0), 0);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(Ole_docFile_open(u, &doc, ctx_), 0);
  Url_destroy(u);
  int32_t spaces = 0, info = 0, type = 0;
  // The name is split in two because a hex escape takes in every hex digit that follows: written
  // in one piece, the D and a of DataSpaces would become part of the \x06 character. Entry 0, the
  // parent searched, is the root.
  ASSERT_EQ(Ole_entry_find(doc, 0, &spaces,
                           u"\x06"
                           u"DataSpaces"),
            0);
  EXPECT_EQ(Ole_entry_readType(doc, spaces, &type), 0);
  EXPECT_EQ(type, Ole_Type_Storage);
  EXPECT_EQ(Ole_entry_find(doc, spaces, &info, u"DataSpaceMap"), 0);
  Ole_docFile_close(&doc);
  checkWithMsoffcrypto(path("new.docx"), "n\xC3\xA9w pass", package);
}

TEST_F(CryptWriteTest, OpenedSourcesLendTheirLayoutAndAlgorithms) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string package = samplePackage();
  for (const char *file : {kAgile, kStandard}) {
    SCOPED_TRACE(file);
    std::string sourcePath = qz_test::corpusDir() + file;
    OoxmlCrypt *source = nullptr;
    ASSERT_EQ(openCrypt(sourcePath, &source), 0);
    ASSERT_EQ(OoxmlCrypt_tryPassword(source, "VelvetSweatshop"), 0);
    ASSERT_EQ(encryptTo(source, path("resaved.bin"), package, "Secret 2"), 0);
    OoxmlCrypt_closeFile(source);
    std::string back;
    ASSERT_EQ(decrypt(path("resaved.bin"), "Secret 2", &back), 0);
    EXPECT_EQ(back, package);
    auto before = readCompound(ctx_, sourcePath), after = readCompound(ctx_, path("resaved.bin"));
    // The stream holds new salts and keys after the save, so its bytes differ and only its size
    // can show that the layout was kept.
    EXPECT_EQ(after[u"EncryptionInfo"].size(), before[u"EncryptionInfo"].size());
    // The two skipped streams change with every save; the others must come through byte for byte.
    // A stream missing from after reads as empty here and so fails against one with content.
    for (const auto &[name, bytes] : before)
      if (name != u"EncryptionInfo" && name != u"EncryptedPackage") {
        EXPECT_EQ(after[name], bytes);
      }
    checkWithMsoffcrypto(path("resaved.bin"), "Secret 2", package);
  }
}

TEST_F(CryptWriteTest, EverySaveDrawsFreshSaltsKeysAndVerifier) {
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  // An end-of-archive record of 4 + 18 = 22 bytes, which is a complete empty ZIP. Package and
  // password are the same for both saves, so differences can come only from what each save draws.
  const std::string package = "PK\x05\x06" + std::string(18, '\0');
  ASSERT_EQ(encryptTo(source, path("a.bin"), package, "same"), 0);
  ASSERT_EQ(encryptTo(source, path("b.bin"), package, "same"), 0);
  OoxmlCrypt *a = nullptr, *b = nullptr;
  ASSERT_EQ(openCrypt(path("a.bin"), &a), 0);
  ASSERT_EQ(openCrypt(path("b.bin"), &b), 0);
  auto bytes = [](const OoxmlCrypt_Blob &blob) {
    return std::string(reinterpret_cast<char *>(blob.data), blob.length);
  };
  // Differing from b shows that secrets are drawn per save; differing from source shows that the
  // template's own are not carried over.
  for (const OoxmlCrypt *other : {static_cast<const OoxmlCrypt *>(b), static_cast<const OoxmlCrypt *>(source)}) {
    EXPECT_NE(bytes(a->info.keySalt), bytes(other->info.keySalt));
    EXPECT_NE(bytes(a->info.keyDataSalt), bytes(other->info.keyDataSalt));
    EXPECT_NE(bytes(a->info.encryptedKeyValue), bytes(other->info.encryptedKeyValue));
    EXPECT_NE(bytes(a->info.encryptedVerifierHashInput), bytes(other->info.encryptedVerifierHashInput));
    EXPECT_NE(bytes(a->info.encryptedHmacKey), bytes(other->info.encryptedHmacKey));
  }
  // The package keys compared next exist in a and b only once the password has been accepted;
  // source has had its key since it was opened.
  EXPECT_EQ(OoxmlCrypt_tryPassword(a, "same"), 0);
  EXPECT_EQ(OoxmlCrypt_tryPassword(b, "same"), 0);
  EXPECT_NE(std::memcmp(a->info.packageKey, b->info.packageKey, 32), 0);
  EXPECT_NE(std::memcmp(a->info.packageKey, source->info.packageKey, 32), 0);
  OoxmlCrypt_closeFile(a);
  OoxmlCrypt_closeFile(b);
  OoxmlCrypt_closeFile(source);
}

TEST_F(CryptWriteTest, AgilePackagesFillWholeSegments) {
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  // A stream is an 8-byte length and then the package rounded up to 4096-byte segments: 4097 bytes
  // need two segments, 8 + 8192, while 4096 bytes and 1 byte need one each, and an empty package
  // has none.
  struct Case {
    size_t size;
    size_t stream;
  } cases[] = {{4097, 8 + 8192}, {4096, 8 + 4096}, {1, 8 + 4096}, {0, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::string package(c.size, '\0');
    // The bytes run 0, 7, 14 and so on modulo 256. As 7 is odd, a value returns only after 256
    // bytes, so data shifted by less than that is noticed.
    for (size_t i = 0; i < c.size; ++i) package[i] = char(i * 7);
    ASSERT_EQ(encryptTo(source, path("s.bin"), package, "p"), 0);
    EXPECT_EQ(readCompound(ctx_, path("s.bin"))[u"EncryptedPackage"].size(), c.stream);
    std::string back;
    ASSERT_EQ(decrypt(path("s.bin"), "p", &back), 0);
    // Comparing whole strings also checks the length: the padding that fills up the last segment
    // must not come back.
    EXPECT_EQ(back, package);
  }
  OoxmlCrypt_closeFile(source);
}

TEST_F(CryptWriteTest, ContainersUsedTheWrongWayRoundAreRefused) {
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  File *f = openFile(path("w.bin"), File_Flag_Truncate);
  OoxmlCrypt *writer = nullptr;
  ASSERT_EQ(OoxmlCrypt_openFile(ctx_, f, &writer), 0);
  // The source goes first and the writer second. These refused calls leave writer without a key,
  // which the last check of this test depends on.
  EXPECT_EQ(OoxmlCrypt_setPassword(writer, source, "p"), OoxmlCrypt_Err_Unsupported);
  EXPECT_EQ(OoxmlCrypt_setPassword(source, source, "p"), OoxmlCrypt_Err_Unsupported);
  EXPECT_EQ(OoxmlCrypt_writeDocument(nullptr, writer), OoxmlCrypt_Err_BadArgument);
  EXPECT_EQ(OoxmlCrypt_writeDocument(writer, source), OoxmlCrypt_Err_Unsupported);
  // A writer without a password has no key to encrypt with.
  EXPECT_EQ(OoxmlCrypt_writeDocument(source, writer), OoxmlCrypt_Err_Unsupported);
  OoxmlCrypt_closeFile(writer);
  OoxmlCrypt_closeFile(source);
}

}  // namespace
