// Running out of memory anywhere: each writer and reader of the library (ZIP archives, compound files, OPC
// packages, encrypted containers) is run with its first, second, third ... allocation failing in turn, until
// a run reaches no failure. Every run must end without a crash and hold exactly the memory it held before.
#include "testsupport/testsupport.h"
#include "opc_test_support.h"

#include "package/ole.h"
#include "crypt_internal.h"
#include "package/ooxmlcrypt.h"
#include "pal/memfault.h"

#include <cstring>
#include <functional>

using namespace opc_test;

namespace {

// The password list stands for the whole corpus: where it is missing, a test that needs corpus
// files skips instead of failing.
bool haveCorpus() { return std::filesystem::exists(qz_test::corpusDir() + "/PASSWORDS.tsv"); }

class AllocFailureTest : public OpcTest {
 protected:
  void SetUp() override {
    OpcTest::SetUp();
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
  }
  void TearDown() override {
    // Undoes the initialise of SetUp while ctx_ is still there, hence before the base class's own
    // tear-down.
    if (ctx_ != nullptr) OoxmlCrypt_finalise(ctx_);
    OpcTest::TearDown();
  }

  // A run first without a failure, which must succeed and also leaves behind what a context keeps from its
  // first use (the defaults the properties store remembers); then the sweep.
  void sweep(const char *what, const std::function<long()> &run) {
    ASSERT_EQ(run(), 0) << what;
    // In round n the n-th allocation of the run fails. A run that makes 5 allocations is done six
    // times: n = 1 to 5 each hit one, and at n = 6 the count comes back as 5, so 5 < 6 shows that
    // nothing failed and the loop ends.
    for (uint64_t n = 1;; ++n) {
      // Measured afresh for each round, so run has to give back whatever it took on every path,
      // also when a call in the middle failed.
      uint64_t before = Pal_MemFault_liveBytes();
      Pal_MemFault_arm(n);
      long err = run();
      uint64_t calls = Pal_MemFault_disarm();
      // After a failed allocation the balance alone is checked; the error is printed but may be 0.
      // A mismatch returns from sweep, not from the test that called it, so the test's own
      // clean-up after sweep still runs.
      ASSERT_EQ(Pal_MemFault_liveBytes(), before) << what << ": allocation " << n << " failed, error " << err;
      if (calls < n) {
        EXPECT_EQ(err, 0) << what;  // nothing failed this time
        break;
      }
    }
  }

  // A file to write is made anew: truncating one in place makes some file systems flush it at its close.
  File *open(const std::string &name, uint32_t flags) {
    if ((flags & File_Flag_Truncate) != 0) std::remove(path(name).c_str());
    Url *u = nullptr;
    if (Url_fromFilename(path(name).c_str(), &u, 0) != 0) return nullptr;
    File *f = nullptr;
    long err = File_open(u, flags, &f, nullptr, ctx_);
    Url_destroy(u);
    // The error code is dropped here: callers see a null file and report -1, which is enough for
    // sweep, as it compares a result with 0 and nothing else.
    return err == 0 ? f : nullptr;
  }

  // The caller keeps out and closes it after this returns. The relationship to media/image1.png is
  // written whatever withImage says, so without the image it points at a part the package does not
  // have.
  static long writePackage(WenaxContext *ctx, File *out, const Bytes &text, const std::u16string &image,
                           bool withImage) {
    Opc *opc = nullptr;
    long err = Opc_createFromFile(ctx, out, Opc_Flag_Write, &opc);
    if (err != 0) return err;
    err = writePart(opc, u"/word/document.xml", text);
    if (err == 0 && withImage) err = writePart(opc, u"/word/media/image1.png", "png");
    if (err == 0) err = Opc_addContentType(opc, Opc_ContentType_Default, u"image/png", u"png");
    Opc_Rels *rels = nullptr;
    if (err == 0) err = Opc_Rels_create(opc, u"/word/document.xml", &rels);
    if (err == 0) err = Opc_Rels_addRel(rels, u"media/image1.png", image.c_str(), 0, nullptr, nullptr);
    // A set that was opened is closed even when adding to it failed, or its memory would stay
    // behind. The first error wins; the one from closing counts if there was none before.
    if (rels != nullptr) {
      long relsErr = Opc_Rels_close(rels);
      if (err == 0) err = relsErr;
    }
    long destroyErr = Opc_destroy(opc);
    return err != 0 ? err : destroyErr;
  }

  // Reads in pieces smaller than the member, so that reading resumes many times: 20000 bytes take
  // at least 29 reads of up to 700. The end is a read that succeeds with 0 bytes; the content
  // itself is not compared.
  static long readWhole(Zip_Zipped_File *m) {
    char buffer[700];
    for (;;) {
      size_t got = 0;
      long err = Zip_Zipped_File_read(m, buffer, sizeof buffer, &got);
      if (err != 0 || got == 0) return err;
    }
  }
};

constexpr size_t kTextSize = 20000;

long writeZip(WenaxContext *ctx, File *file, const Bytes &text) {
  Zip_File *zf = nullptr;
  long err = Zip_File_create(ctx, file, &zf);
  if (err != 0) return err;
  // The second name has a folder and a letter outside ASCII, the first has neither.
  for (const char16_t *name : {u"one.xml", u"two/\u00e9.txt"}) {
    Zip_Zipped_File *m = nullptr;
    err = Zip_Zipped_File_create(zf, name, &m);
    if (err == 0) err = Zip_Zipped_File_write(m, text.data(), text.size());
    // Closed on the failure path too, before the break below; an error from closing must not hide
    // an earlier one.
    long closeErr = Zip_Zipped_File_close(m);
    if (err == 0) err = closeErr;
    if (err != 0) break;
  }
  // Reached after a break as well, since zf is still open then.
  long closeErr = Zip_File_close(zf);
  return err != 0 ? err : closeErr;
}

TEST_F(AllocFailureTest, ZipArchives) {
  Bytes text = sampleText(kTextSize);
  sweep("ZIP", [&]() -> long {
    File *out = open("a.zip", File_Flag_Truncate);
    if (out == nullptr) return -1;
    long err = writeZip(ctx_, out, text);
    File_close(out);
    if (err != 0) return err;
    File *in = open("a.zip", File_Flag_Read);
    if (in == nullptr) return -1;
    Zip_File *zf = nullptr;
    err = Zip_File_open(ctx_, in, &zf);
    // An error from the open above falls through to the break in the first round, so zf is not
    // read. Without an error, a null entry marks the end of the directory.
    for (;;) {
      const Zip_Entry *entry = nullptr;
      if (err == 0) err = Zip_File_readDir(zf, &entry);
      if (err != 0 || entry == nullptr) break;
      Zip_Zipped_File *m = nullptr;
      err = Zip_Zipped_File_open(zf, Zip_File_getEntryName(entry), &m);
      if (err == 0) err = readWhole(m);
      long closeErr = Zip_Zipped_File_close(m);
      if (err == 0) err = closeErr;
    }
    // A raw copy into a second archive reads the first while writing the second.
    File *copy = err == 0 ? open("b.zip", File_Flag_Truncate) : nullptr;
    if (err == 0 && copy == nullptr) err = -1;
    Zip_File *target = nullptr;
    if (err == 0) err = Zip_File_create(ctx_, copy, &target);
    if (err == 0) err = Zip_Zipped_File_copyRaw(zf, target, u"one.xml");
    // Each archive is closed before the file it was given, target before copy and zf before in.
    // These lines run on failure too, when some of the pointers are still null.
    long closeErr = Zip_File_close(target);
    if (err == 0) err = closeErr;
    File_close(copy);
    Zip_File_close(zf);
    File_close(in);
    return err;
  });
}

TEST_F(AllocFailureTest, CompoundFiles) {
  // In the compound file format a stream under 4096 bytes lives in the mini stream and a larger
  // one in sectors of its own; 20000 and 300 bytes lie on either side of that limit.
  Bytes big = sampleText(kTextSize), small = sampleText(300, 1);
  sweep("compound file", [&]() -> long {
    std::remove(path("c.bin").c_str());
    Url *u = nullptr;
    long err = Url_fromFilename(path("c.bin").c_str(), &u, 0);
    if (err != 0) return err;
    Ole_docFile *doc = nullptr;
    err = Ole_docFile_create(u, &doc, ctx_);
    int32_t storage = 0;
    if (err == 0) err = Ole_entry_createDirectory(doc, 0, u"Storage", nullptr, &storage);
    const std::pair<const char16_t *, const Bytes *> streams[] = {{u"Big", &big}, {u"Small", &small}};
    for (const auto &[name, data] : streams) {
      Ole_stream *s = nullptr;
      // The address of the data picks the parent: Small goes into the new storage, Big under the
      // root, which is entry 0.
      if (err == 0) err = Ole_stream_createByName(doc, &s, data == &small ? storage : 0, name);
      if (err == 0) err = Ole_stream_writeGeneric(s, data->data(), uint32_t(data->size()));
      Ole_stream_close(&s);
    }
    if (err == 0) err = Ole_docFile_sync(doc);
    long closeErr = Ole_docFile_close(&doc);
    if (err == 0) err = closeErr;
    if (err == 0) err = Ole_docFile_open(u, &doc, ctx_);
    Url_destroy(u);
    if (err != 0) return err;
    int32_t entry = 0;
    std::vector<char> buffer(kTextSize);
    // The walk has a result of its own because it also ends with a nonzero code when there are no
    // more entries, and that must not count as an error of the run.
    for (long walk = Ole_entry_first(doc, 0, &entry); err == 0 && walk == 0; walk = Ole_entry_next(doc, 0, &entry)) {
      int32_t type = 0;
      Ole_entry_readType(doc, entry, &type);
      if (type != Ole_Type_Stream) continue;
      Ole_stream *s = nullptr;
      err = Ole_stream_open(doc, &s, entry);
      uint32_t got = 0;
      if (err == 0) err = Ole_stream_readBlock(s, uint32_t(buffer.size()), &got, buffer.data());
      Ole_stream_close(&s);
    }
    Ole_stream *s = nullptr;
    // Small lies inside the storage, outside the walk over entry 0. The entry number dates from
    // writing, so this relies on it being the same after the file is reopened.
    if (err == 0) err = Ole_stream_openByName(doc, &s, storage, u"Small");
    uint32_t got = 0;
    if (err == 0) err = Ole_stream_readBlock(s, 300, &got, buffer.data());
    Ole_stream_close(&s);
    closeErr = Ole_docFile_close(&doc);
    return err != 0 ? err : closeErr;
  });
}

TEST_F(AllocFailureTest, OpcPackagesWritten) {
  const std::u16string image = utf16(kOfficeDocument + "image");
  Bytes text = "<w:document xmlns:w=\"urn:w\">" + sampleText(1000) + "</w:document>";
  sweep("OPC write", [&]() -> long {
    File *out = open("p.docx", File_Flag_Truncate);
    if (out == nullptr) return -1;
    long err = writePackage(ctx_, out, text, image, false);
    File_close(out);
    return err;
  });
}

TEST_F(AllocFailureTest, OpcPackagesRead) {
  const std::u16string image = utf16(kOfficeDocument + "image");
  Bytes text = "<w:document xmlns:w=\"urn:w\">" + sampleText(1000) + "</w:document>";
  // Written once, before any failure is armed: the sweep covers reading and copying, not the
  // making of its input. The image is included because the copy below follows the relationship to
  // it.
  File *out = open("p.docx", File_Flag_Truncate);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(writePackage(ctx_, out, text, image, true), 0);
  File_close(out);
  sweep("OPC read", [&]() -> long {
    File *in = open("p.docx", File_Flag_Read);
    if (in == nullptr) return -1;
    Opc *opc = nullptr;
    long err = Opc_createFromFile(ctx_, in, Opc_Flag_Read, &opc);
    Bytes data;
    if (err == 0) err = readPart(opc, u"/word/document.xml", &data);
    // A spelling the archive does not hold goes through the folded index of the member names.
    if (err == 0) err = readPart(opc, u"/WORD/Document.xml", &data);
    char16_t *type = nullptr;
    if (err == 0) err = Opc_getContentType(opc, u"/word/media/image1.png", &type);
    // The string belongs to the caller; left unfreed, it would show as a difference in live bytes.
    Pal_Mem_free(type);
    char16_t *names = nullptr;
    if (err == 0) err = Opc_getAllPartNames(opc, &names);
    Pal_Mem_free(names);
    Opc_Rels *rels = nullptr;
    if (err == 0) err = Opc_Rels_open(opc, u"/word/document.xml", &rels);
    Opc_Rel *rel = nullptr;
    if (err == 0) err = Opc_Rels_readRel(rels, &rel);
    if (rels != nullptr) Opc_Rels_close(rels);
    // Copying the document's relationships and what they reach walks them with a stack of open sets.
    File *copy = err == 0 ? open("q.docx", File_Flag_Truncate) : nullptr;
    Opc *target = nullptr;
    if (err == 0) err = copy == nullptr ? -1 : Opc_createFromFile(ctx_, copy, Opc_Flag_Write, &target);
    if (err == 0) err = Opc_copyPartRels(opc, target, u"/word/document.xml", 1);
    // The target goes first, then its file, and the source package and its file last. An error
    // from destroying the target counts, as the copy may fail as late as that.
    long destroyErr = target != nullptr ? Opc_destroy(target) : 0;
    if (err == 0) err = destroyErr;
    if (copy != nullptr) File_close(copy);
    destroyErr = opc != nullptr ? Opc_destroy(opc) : 0;
    if (err == 0) err = destroyErr;
    File_close(in);
    return err;
  });
}

TEST_F(AllocFailureTest, EncryptedContainersRead) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  for (const char *file : {"/doc/poi--test-data_poifs_protected_agile.docx", "/sheet/poi--test-data_poifs_protect.xlsx"}) {
    std::string full = qz_test::corpusDir() + file;
    sweep(file, [&]() -> long {
      Url *u = nullptr;
      long err = Url_fromFilename(full.c_str(), &u, 0);
      if (err != 0) return err;
      File *f = nullptr;
      err = File_open(u, File_Flag_Read, &f, nullptr, ctx_);
      Url_destroy(u);
      if (err != 0) return err;
      OoxmlCrypt *crypt = nullptr;
      err = OoxmlCrypt_openFile(ctx_, f, &crypt);  // takes the file over
      if (err == 0) err = OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop");
      // Runs after a failed open as well, with crypt still null. The file is not closed here, as
      // the container has taken it over.
      OoxmlCrypt_closeFile(crypt);
      return err;
    });
  }
}

TEST_F(AllocFailureTest, EncryptedContainersWritten) {
  Bytes package = sampleText(5000);
  // The source is made once; its spin count is cut so that each run does not spend its time hashing.
  OoxmlCrypt *source = nullptr;
  ASSERT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
  source->info.spinCount = 1;
  sweep("encrypted write", [&]() -> long {
    File *f = open("e.bin", File_Flag_Truncate);
    OoxmlCrypt *writer = nullptr;
    // The file was just truncated to nothing, and a container opened on an empty file is one for
    // writing.
    long err = f == nullptr ? -1 : OoxmlCrypt_openFile(ctx_, f, &writer);
    File *plain = nullptr;
    if (err == 0) {
      Url *u = nullptr;
      err = Url_fromFilename(path("e.bin").c_str(), &u, 0);
      if (err == 0) {
        // With the writer's archive attached, the URL leads to the package held by the container
        // and not to e.bin on disk, so truncating here does not touch that file.
        Url_setArchiveInfo(u, &writer->archive);
        err = File_open(u, File_Flag_Truncate, &plain, nullptr, ctx_);
      }
      Url_destroy(u);
    }
    if (err == 0) err = File_writeBuffer(plain, package.data(), package.size());
    // The plain package has to be complete and its handle closed before writeDocument encrypts it;
    // the password comes between the two, as the key must exist by then.
    if (plain != nullptr) File_close(plain);
    if (err == 0) err = OoxmlCrypt_setPassword(source, writer, "secret");
    if (err == 0) err = OoxmlCrypt_writeDocument(source, writer);
    OoxmlCrypt_closeFile(writer);
    return err;
  });
  // The source was made before the sweep, so its memory is in both counts of each round and does
  // not upset the comparison.
  OoxmlCrypt_closeFile(source);
}

}  // namespace
