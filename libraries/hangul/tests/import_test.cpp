// The HWP import driver over compound files made here: the version table, the password flag, a file that is
// no compound file, and the release steps that run after a failing step; and the dispatcher's answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "fs/file.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul_fixture.h"
#include "package/ole.h"
#include "url/url.h"

namespace {

using hangul_test::HangulTest;

// The signature text starts at byte 0, and the version and the flags follow at 32 and 36, lowest
// byte first. Version 0x05010003 becomes the bytes 03 00 01 05.
std::string fileHeader(uint32_t version, uint32_t flags) {
  std::string h = "HWP Document File";
  // The text is 17 characters long; the zero padding fills the gap up to byte 32 and the rest of
  // the 256 bytes.
  h.resize(256, '\0');
  for (int i = 0; i < 4; i++) {
    h[32 + i] = static_cast<char>((version >> (8 * i)) & 0xFF);
    h[36 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  }
  return h;
}

// What the steps saw.
struct Seen {
  int docInfoReads = 0, fontReleases = 0, docInfoReleases = 0;
  uint32_t version = 0, compressed = 0;
  bool hadDocInfo = false;
  // An input rather than an observation: the replaced document information step returns it, so a
  // test can make that step fail.
  long slot1Result = 0;
};
// The hooks are plain function pointers and can capture nothing, so they reach the running fixture
// through this pointer. It is valid between SetUp and TearDown.
Seen *gSeen = nullptr;

class ImportTest : public HangulTest {
 protected:
  void SetUp() override {
    HangulTest::SetUp();
    saved_ = *Hangul_importHooks();
    gSeen = &seen_;
    Hangul_ImportHooks *h = Hangul_importHooks();
    // The driver alone: the body text is read by tests of its own.
    h->parseContent = nullptr;
    h->readDocInfo = [](Hangul_Import *s) {
      gSeen->docInfoReads++;
      gSeen->version = s->version;
      gSeen->compressed = s->compressed;
      // The step may rely on a document information object that already points at the document and
      // at the same file as the import state.
      gSeen->hadDocInfo = s->docInfo != nullptr && s->docInfo->document != nullptr && s->docInfo->file == s->file;
      return gSeen->slot1Result;
    };
    h->releaseFontProperties = [](Hangul_Import *) {
      gSeen->fontReleases++;
      return 0L;
    };
    h->releaseDocInfo = [](Hangul_Import *) {
      gSeen->docInfoReleases++;
      return 0L;
    };
  }
  void TearDown() override {
    *Hangul_importHooks() = saved_;
    gSeen = nullptr;
    HangulTest::TearDown();
  }

  // Writes a compound file whose one stream is the header, and returns its path. The counter gives
  // each file of a test its own name, so the cases of a loop don't overwrite one another.
  std::string compound(uint32_t version, uint32_t flags) {
    std::string p = path("h" + std::to_string(files_++) + ".hwp");
    Url *url = urlOf(p);
    Ole_docFile *w = nullptr;
    EXPECT_EQ(Ole_docFile_create(url, &w, ctx_), 0);
    Url_destroy(url);
    std::string header = fileHeader(version, flags);
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_createByName(w, &s, 0, u"FileHeader"), 0);
    EXPECT_EQ(Ole_stream_writeGeneric(s, header.data(), static_cast<uint32_t>(header.size())), 0);
    EXPECT_EQ(Ole_stream_close(&s), 0);
    EXPECT_EQ(Ole_docFile_sync(w), 0);
    EXPECT_EQ(Ole_docFile_close(&w), 0);
    return p;
  }

  // The -1 for a file that does not open is none of the codes the tests expect, so it can't pass
  // for a refusal by the driver.
  long translate(const std::string &p) {
    File *file = openFile(p, File_Flag_Read);
    if (file == nullptr) return -1;
    return Hangul_translateFile(ctx_, nullptr, nullptr, file, doc_, root_);
  }

  Seen seen_;
  Hangul_ImportHooks saved_{};
  int files_ = 0;
};

TEST_F(ImportTest, VersionsAndFlags) {
  struct Case {
    const char *name;
    uint32_t version, flags;
    long err;
    uint32_t code;
    int reads;
  };
  // Flag bit 0 marks compression and bit 1 a password, so flags 3 sets both and the password
  // decides. A refused file has 0 reads, since the check comes before the steps.
  const Case cases[] = {
      {"5.1.0.3", 0x05010003, 0, 0, 7, 1},
      {"5.0.5.0", 0x05000500, 1, 0, 8, 1},
      {"5.0.0.7", 0x05000007, 0, 0, 2, 1},
      {"5.1.1.0", 0x05010100, 0, 0, 9, 1},
      {"5.0.6.0", 0x05000600, 0, Hangul_Err_Version, 0, 0},
      {"4.0.0.0", 0x04000000, 0, Hangul_Err_Version, 0, 0},
      {"password and compressed", 0x05010003, 3, Hangul_Err_Encrypted, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so gSeen still points at the same object.
    seen_ = Seen{};
    EXPECT_EQ(translate(compound(c.version, c.flags)), c.err);
    EXPECT_EQ(seen_.docInfoReads, c.reads);
    if (c.reads != 0) {
      EXPECT_EQ(seen_.version, c.code);
      EXPECT_EQ(seen_.compressed, c.flags & 1);
      EXPECT_TRUE(seen_.hadDocInfo);
      EXPECT_EQ(seen_.fontReleases, 1);
      EXPECT_EQ(seen_.docInfoReleases, 1);
    }
  }
  // The cases share one document, so this looks at what the whole series of imports left on it.
  int32_t type = 0;
  ASSERT_EQ(Edr_getDocType(doc_, &type), 0);
  EXPECT_EQ(type, 329);
  EXPECT_NE(Edr_Class_test(doc_, 1), 0);
  EXPECT_NE(Edr_Class_test(doc_, 16), 0);
  uint32_t rootType = 0;
  ASSERT_EQ(Edr_Obj_getGroupType(doc_, root_, &rootType), 0);
  EXPECT_EQ(rootType, Hangul_Group_Document);
}

TEST_F(ImportTest, AFailingStepStillRunsTheReleaseSteps) {
  // The step's own code has to come out of the driver unchanged, although both release steps run
  // after it and return 0.
  seen_.slot1Result = 27904;
  EXPECT_EQ(translate(compound(0x05010003, 1)), 27904);
  EXPECT_EQ(seen_.docInfoReads, 1);
  EXPECT_EQ(seen_.fontReleases, 1);
  EXPECT_EQ(seen_.docInfoReleases, 1);
}

TEST_F(ImportTest, AFileThatIsNoCompoundFile) {
  // The file is long enough to hold a header but lacks the compound signature, so the code of the
  // compound file reader is passed on.
  std::string p = path("plain.hwp");
  qz_test::writeFile(p, std::string(2048, 'x'));
  EXPECT_EQ(translate(p), Ole_Err_Signature);
  EXPECT_EQ(seen_.docInfoReads, 0);
  // Without a header stream, the reader's code.
  std::string q = path("noheader.hwp");
  // This one is a valid compound file with a BodyText directory and no FileHeader stream.
  Url *url = urlOf(q);
  Ole_docFile *w = nullptr;
  ASSERT_EQ(Ole_docFile_create(url, &w, ctx_), 0);
  Url_destroy(url);
  int32_t body = 0;
  ASSERT_EQ(Ole_entry_createDirectory(w, 0, u"BodyText", nullptr, &body), 0);
  ASSERT_EQ(Ole_docFile_sync(w), 0);
  ASSERT_EQ(Ole_docFile_close(&w), 0);
  EXPECT_EQ(translate(q), Ole_Err_NoChild);
}

// Every HWP file of the corpus passes the header checks with a known version, or is refused as
// password-protected; the steps see the compressed flag the file declares.
TEST_F(ImportTest, CorpusFileHeaders) {
  std::string dir = qz_test::corpusPath("hangul");
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  std::map<long, int> answers;
  int compressed = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".hwp") continue;
    SCOPED_TRACE(entry.path().string());
    seen_ = Seen{};
    long err = translate(entry.path().string());
    EXPECT_TRUE(err == 0 || err == Hangul_Err_Encrypted) << err;
    answers[err]++;
    if (err == 0) {
      EXPECT_EQ(seen_.docInfoReads, 1);
      EXPECT_NE(seen_.version, 0u);
      // The flag arrives as 0 or 1, so the sum counts the compressed files.
      compressed += static_cast<int>(seen_.compressed);
    }
  }
  // Without this the test would pass on a folder that holds no readable HWP file.
  EXPECT_GT(answers[0], 0);
  std::printf("corpus HWP headers: %d read (%d compressed), %d password-protected\n", answers[0], compressed,
              answers[Hangul_Err_Encrypted]);
}

TEST(HangulDispatcher, SlotsAndTheirAnswers) {
  // A zeroed state has no dispatcher yet. Calls on it, or on a null state, answer 1 instead of
  // crashing.
  Hangul_Import state{};
  EXPECT_EQ(Hangul_Dispatcher_call(&state, 0, &state), 1);
  EXPECT_EQ(Hangul_Dispatcher_call(nullptr, 0, nullptr), 1);
  EXPECT_EQ(Hangul_Dispatcher_isHandlerRegistered(&state, 0), 0);
  ASSERT_EQ(Hangul_Dispatcher_initialize(&state), 0);
  EXPECT_EQ(state.dispatcher->count, Hangul_DispatcherSlots);
  EXPECT_EQ(Hangul_Dispatcher_call(&state, 2, &state), 0);
  // A null handler unregisters the slot; the handler set next shows that its result is returned as
  // it is.
  Hangul_Dispatcher_setHandler(&state, 2, nullptr);
  EXPECT_EQ(Hangul_Dispatcher_isHandlerRegistered(&state, 2), 0);
  Hangul_Dispatcher_setHandler(&state, 2, [](Hangul_Import *) { return 42L; });
  EXPECT_EQ(Hangul_Dispatcher_isHandlerRegistered(&state, 2), 1);
  EXPECT_EQ(Hangul_Dispatcher_call(&state, 2, &state), 42);
  // Destroying clears the pointer in the state, and both release functions accept null.
  Hangul_Dispatcher_destroy(&state);
  EXPECT_EQ(state.dispatcher, nullptr);
  Hangul_Dispatcher_destroy(nullptr);
  cleanupHwpDocInfo(nullptr);
}

}  // namespace
