// Loading a document on the "docTranslate" job: the events of one load, the size checks, the host's
// confirmation, a second load during a load, aborted documents, and the passwords of a failed load.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "edr/docprops.h"
#include "engine_fixture.h"
#include "fs/file.h"
#include "pal/ustr.h"

namespace {

using edrtest::EngineTest;
using edrtest::eventually;

// A test format: content "QZTEST" scores 100 with the CSV file type; its translate blocks until released
// and then answers the configured result.
struct TestFormat {
  // Counts translate calls that got past the block, so zero means no load reached the end of
  // translate.
  std::atomic<int> translations{0};
  // While nonzero, testTranslate polls in its loop and the load stays unfinished.
  std::atomic<int> block{0};
  std::atomic<int> entered{0};
  // Returned as it stands by testTranslate, so a nonzero value here makes the load fail with that
  // code.
  std::atomic<long> result{0};
  std::atomic<int> setPassword{0};
};
// The agent functions are plain functions without a user pointer, so they share this global with
// the test. Its fields are atomic because translate runs on the load's job while the test thread
// reads and sets them.
TestFormat g_format;

// A score of 0 leaves the choice of agent to the contents check.
long testMime(WenaxContext *, DocumentAgent *, const char16_t *, int32_t *score) {
  *score = 0;
  return 0;
}

long testContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  // Six bytes is the length of "QZTEST". A shorter file can give fewer, so the size is checked
  // before the string is built from the bytes.
  long err = File_read(file, 6, &bytes, &got);
  if (err != 0) return err;
  if (got >= 6 && std::string(reinterpret_cast<const char *>(bytes), 6) == "QZTEST") {
    *score = 100;
    *fileType = 5;
  }
  // A successful read is closed with File_readDone whether or not the signature matched, and its
  // result becomes the answer.
  return File_readDone(file, 0);
}

// Sets entered before it waits and counts afterwards, so a test can tell a load held inside
// translate from one that has passed it. The file is closed here even when the configured result
// is an error.
long testTranslate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *doc, Edr_Object *) {
  g_format.entered = 1;
  while (g_format.block.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_format.translations++;
  // The password is set before the result is returned, so a load that fails still has one to drop.
  if (g_format.setPassword) Edr_setSourcePassword(doc, "opened-with");
  File_close(file);
  return g_format.result;
}

long testFinalise(WenaxContext *, DocumentAgent *) { return 0; }

long testInitialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = testMime;
  agent->evaluateContent = testContent;
  agent->translate = testTranslate;
  agent->finalise = testFinalise;
  agent->evaluatesContent = 1;
  return 0;
}

class LoaderTest : public EngineTest {
 protected:
  // The globals are cleared first because they outlive each test. The agent needs the context made
  // by EngineTest::SetUp, and the document comes last.
  void SetUp() override {
    g_format.translations = 0;
    g_format.block = 0;
    g_format.entered = 0;
    g_format.result = 0;
    g_format.setPassword = 0;
    EngineTest::SetUp();
    ASSERT_EQ(AgentList_initialiseAgent(ctx_, testInitialise), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
  }
  void TearDown() override {
    // A test that stops at a failed assertion may leave translate blocked. Its loop looks at
    // nothing but this flag, so it must be cleared before Edr_destroy, which joins a running
    // loader.
    g_format.block = 0;
    Edr_destroy(doc_);
    for (const std::string &path : files_) std::remove(path.c_str());
    EngineTest::TearDown();
  }
  // Writes the contents to a temporary file and returns its file URL, or null if the file cannot
  // be opened. The process id in the name keeps test processes running side by side apart, and the
  // stored path lets TearDown delete the file.
  Url *file(const std::string &name, const std::string &contents) {
    std::string path = ::testing::TempDir() + "qz_loader_" + std::to_string(::getpid()) + "_" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return nullptr;
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    files_.push_back(path);
    std::string url = "file://" + path;
    return Url_createFromUtf8(url.c_str());
  }
  // Waits until the load has reported its end.
  std::vector<edrtest::Seen> loadEvents() {
    // A load ends with an error event or with information code 10. Events of an earlier load count
    // too, so a test that loads twice must call clearEvents between the loads or this returns at
    // once.
    uint32_t id = Edr_getId(doc_);
    EXPECT_TRUE(eventually([&] {
      for (const edrtest::Seen &s : eventsFor(id))
        if (s.type == Event_Type_Error || (s.type == Event_Type_Information && s.code == 10)) return true;
      return false;
    }));
    return eventsFor(id);
  }
  // The event that ended the load (the manager's completion report may follow it).
  static edrtest::Seen ending(const std::vector<edrtest::Seen> &events) {
    for (const edrtest::Seen &s : events)
      if (s.type == Event_Type_Error || (s.type == Event_Type_Information && s.code == 10)) return s;
    // With no ending event the fields are -1, which matches none of the codes or levels the tests
    // expect.
    return edrtest::Seen{-1, -1, -1, 0};
  }
  // Counts rather than finds, so a load that reported both an error and a finish would give 2 and
  // fail the test.
  static int enders(const std::vector<edrtest::Seen> &events) {
    int n = 0;
    for (const edrtest::Seen &s : events)
      n += s.type == Event_Type_Error || (s.type == Event_Type_Information && s.code == 10);
    return n;
  }

  Edr *doc_ = nullptr;
  std::vector<std::string> files_;
};

TEST_F(LoaderTest, OneLoadSendsStartedThenTheMimeTypeThenFinished) {
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("ok.qz", "QZTEST data"), nullptr, 0), 0);
  std::vector<edrtest::Seen> events = loadEvents();
  std::vector<int32_t> codes;
  // Other information codes are skipped but the order is kept, so the comparison below checks the
  // sequence 0, 40, 10 as well as the presence of each.
  for (const edrtest::Seen &s : events)
    if (s.type == Event_Type_Information && (s.code == 0 || s.code == 40 || s.code == 10)) codes.push_back(s.code);
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 40, 10}));
  EXPECT_EQ(enders(events), 1);
  EXPECT_EQ(g_format.translations, 1);
  // The host is asked once, and the default offered with the question is 1, which lets the load go
  // on.
  EXPECT_EQ(questions_, 1);
  EXPECT_EQ(lastQuestionKind_, edr_event::kConfirmLoad);
  EXPECT_EQ(lastDefault_, 1);
  char16_t *mime = nullptr;
  int32_t type = 0;
  ASSERT_EQ(Edr_getMime(doc_, &mime, &type), 0);
  EXPECT_EQ(type, 5);
  // The MIME string and the source URL below are handed to the caller, who must free them.
  Pal_Mem_free(mime);
  Url *source = nullptr;
  ASSERT_EQ(Edr_getSourceUrl(doc_, &source), 0);
  EXPECT_NE(source, nullptr);
  Url_destroy(source);
}

TEST_F(LoaderTest, AnEmptyFileIsAnErrorOfLevelThree) {
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("empty.qz", ""), nullptr, 0), 0);
  std::vector<edrtest::Seen> events = loadEvents();
  ASSERT_EQ(enders(events), 1);
  const edrtest::Seen last = ending(events);
  EXPECT_EQ(last.type, Event_Type_Error);
  EXPECT_EQ(last.code, 783);
  EXPECT_EQ(last.level, 3);
  // The start event is still sent before the error, while the zero translations show that the load
  // ended before translate.
  EXPECT_EQ(events.front().code, 0);
  EXPECT_EQ(g_format.translations, 0);
}

// The contents lack the signature and testMime scores 0, so the test format makes no claim on this
// file.
TEST_F(LoaderTest, AFileNoAgentKnowsIsRefusedAtLevelZero) {
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("unknown.qz", "nothing known"), nullptr, 0), 0);
  std::vector<edrtest::Seen> events = loadEvents();
  ASSERT_EQ(enders(events), 1);
  EXPECT_EQ(ending(events).code, 20737);
  EXPECT_EQ(ending(events).level, 0);
}

TEST_F(LoaderTest, ASecondLoadDuringALoadIsDroppedAndSendsNothing) {
  g_format.block = 1;
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("first.qz", "QZTEST one"), nullptr, 0), 0);
  // The second load must come while the first is inside translate. Events are cleared after this
  // wait, so that those already sent by the first load do not spoil the empty check.
  ASSERT_TRUE(eventually([] { return g_format.entered.load() == 1; }));
  clearEvents();
  Wenax_AgentLoadData *data = Wenax_AgentLoadData_create();
  // The URL and load data become the loader's and are freed (the sanitizer build sees no leak).
  EXPECT_EQ(Cde_loadDoc(ctx_, doc_, file("second.qz", "QZTEST two"), data, 0), 0);
  EXPECT_TRUE(eventsFor(Edr_getId(doc_)).empty());
  g_format.block = 0;
  std::vector<edrtest::Seen> events = loadEvents();
  EXPECT_EQ(enders(events), 1);
  EXPECT_EQ(g_format.translations, 1);
}

TEST_F(LoaderTest, TheHostsRefusalEndsTheLoadAtLevelFive) {
  // The answer 0 refuses the load. The question comes before translate, which is why the
  // translation count stays 0.
  answerWith_ = 0;
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("refused.qz", "QZTEST"), nullptr, 0), 0);
  std::vector<edrtest::Seen> events = loadEvents();
  ASSERT_EQ(enders(events), 1);
  EXPECT_EQ(ending(events).code, 21250);
  EXPECT_EQ(ending(events).level, 5);
  EXPECT_EQ(g_format.translations, 0);
}

TEST_F(LoaderTest, AnAbortedDocumentRefusesEveryLaterLoad) {
  // The later Cde_loadDoc still returns 0. The refusal arrives as an event, with the same code and
  // level as a refusal by the host.
  ASSERT_EQ(Edr_abortDa(doc_), 0);
  EXPECT_TRUE(Edr_isAbortedDa(doc_));
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("aborted.qz", "QZTEST"), nullptr, 0), 0);
  std::vector<edrtest::Seen> events = loadEvents();
  ASSERT_EQ(enders(events), 1);
  EXPECT_EQ(ending(events).code, 21250);
  EXPECT_EQ(ending(events).level, 5);
}

TEST_F(LoaderTest, AFailedLoadDropsThePasswordsItWasGiven) {
  g_format.setPassword = 1;
  g_format.result = 3846;
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("encrypted.qz", "QZTEST"), nullptr, 0), 0);
  std::vector<edrtest::Seen> events = loadEvents();
  ASSERT_EQ(enders(events), 1);
  EXPECT_EQ(ending(events).code, 3846);
  EXPECT_EQ(ending(events).level, 4);
  // Starts as a non-null marker, so the null found afterwards must have been written by the call.
  char *password = reinterpret_cast<char *>(1);
  ASSERT_EQ(Edr_getSourcePassword(doc_, &password), 0);
  EXPECT_EQ(password, nullptr);
}

TEST_F(LoaderTest, TwoLoadsInTurnBothRunAndTheFirstJobIsJoined) {
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("a.qz", "QZTEST a"), nullptr, 0), 0);
  loadEvents();
  // Without this the wait for the second load would be satisfied by the end of the first.
  clearEvents();
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, file("b.qz", "QZTEST b"), nullptr, 0), 0);
  EXPECT_EQ(enders(loadEvents()), 1);
  EXPECT_EQ(g_format.translations, 2);
}

TEST_F(LoaderTest, BadArgumentsAreRefusedAndTheirUrlFreed) {
  // Neither call's argument is freed here: the loader takes over the URL and the load data even
  // when it refuses with 8.
  EXPECT_EQ(Cde_loadDoc(ctx_, nullptr, Url_create(u"file:///x"), nullptr, 0), 8);
  EXPECT_EQ(Cde_loadDoc(nullptr, doc_, nullptr, Wenax_AgentLoadData_create(), 0), 8);
}

TEST_F(LoaderTest, TheFileTypeCanBeToldFromTheContents) {
  Url *url = file("type.qz", "QZTEST");
  int32_t type = 0;
  ASSERT_EQ(Cde_getFileTypeFromFileContents(ctx_, url, &type), 0);
  EXPECT_EQ(type, 5);
  // Unlike Cde_loadDoc, the type query leaves the URL with the caller.
  Url_destroy(url);
}

TEST_F(LoaderTest, AnchorsNamingAPageOfAWordDocument) {
  // The anchor's page number starts at 1 and the answer at 0, so "page-3" gives 2. "page-0" and a
  // missing number both give -1 while the call still returns 0; a null document gives 16.
  ASSERT_EQ(Edr_setDocType(doc_, 322), 0);
  int32_t box[4];
  int32_t page = 0;
  EXPECT_EQ(Cde_getAnchorBboxAndPage(doc_, u"page-3", box, &page), 0);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(Cde_getAnchorBboxAndPage(doc_, u"page-0", box, &page), 0);
  EXPECT_EQ(page, -1);
  EXPECT_EQ(Cde_getAnchorBboxAndPage(doc_, u"page-", box, &page), 0);
  EXPECT_EQ(page, -1);
  EXPECT_EQ(Cde_getAnchorBboxAndPage(nullptr, u"page-1", box, &page), 16);
}

}  // namespace
