// The agent registry with agents of the tests' own: registration, the content stage, the MIME type and
// extension stages, the empty-file rules and the load data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "agents/agent_list.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "fs/memfss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "url/url.h"

namespace {

// What a test agent answers, and what was asked of it.
struct Fake {
  int32_t content = 0;
  int32_t type = 0;
  long contentError = 0;
  std::vector<std::pair<std::u16string, int32_t>> mimeScores;
  long mimeError = 0;
  int32_t evaluatesContent = 1;
  long initialiseError = 0;
  bool leaveTranslateEmpty = false;
  int contentCalls = 0;
  int mimeCalls = 0;
  int finalised = 0;
  std::vector<std::u16string> mimesAsked;
};

Fake *fakeOf(DocumentAgent *agent) { return static_cast<Fake *>(agent->privateData); }

long evaluateMimeType(WenaxContext *, DocumentAgent *agent, const char16_t *mime, int32_t *score) {
  Fake *f = fakeOf(agent);
  ++f->mimeCalls;
  f->mimesAsked.emplace_back(mime);
  if (f->mimeError != 0) return f->mimeError;
  for (const auto &[m, s] : f->mimeScores) {
    if (m == mime) *score = s;
  }
  return 0;
}

long evaluateContent(WenaxContext *, DocumentAgent *agent, File *, int32_t *score, int32_t *type) {
  Fake *f = fakeOf(agent);
  ++f->contentCalls;
  if (f->contentError != 0) return f->contentError;
  *score = f->content;
  *type = f->type;
  return 0;
}

long translate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *, Edr *, Edr_Object *) { return 0; }

long finalise(WenaxContext *, DocumentAgent *agent) {
  ++fakeOf(agent)->finalised;
  return 0;
}

Fake *pending = nullptr;

long initialiseFake(WenaxContext *, DocumentAgent *record) {
  record->evaluateMimeType = evaluateMimeType;
  record->evaluateContent = evaluateContent;
  record->translate = pending->leaveTranslateEmpty ? nullptr : translate;
  record->finalise = finalise;
  record->privateData = pending;
  record->evaluatesContent = pending->evaluatesContent;
  return pending->initialiseError;
}

// A file system whose one file is empty and came with status 205.
long emptyRead(File *, size_t, const uint8_t **w, size_t *got) {
  *w = nullptr;
  *got = 0;
  return 0;
}
long emptyReadDone(File *, size_t) { return 0; }
long emptyClose(File *) { return 0; }
long status205(File *, uint32_t key, void *value) {
  if (key == File_Info_Status) {
    *static_cast<int32_t *>(value) = 205;
    return 0;
  }
  if (key == File_Info_Size) {
    *static_cast<uint64_t *>(value) = 0;
    return 0;
  }
  return File_Err_UnknownInfo;
}

class AgentListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"AgentListTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
  }
  void TearDown() override {
    AgentList_finalise(ctx_, ctx_->agentList);
    EXPECT_EQ(ctx_->agentList, nullptr);
    for (File *f : files_) File_close(f);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  long add(Fake &fake) {
    pending = &fake;
    return AgentList_initialiseAgent(ctx_, initialiseFake);
  }

  // A memory file over text, with a MIME type when one is given.
  File *memoryFile(const std::string &text, const char16_t *mime = nullptr) {
    // The handle owns a copy: the caller's text may be a temporary.
    void *copy = Pal_Mem_malloc(text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    File *f = nullptr;
    EXPECT_EQ(File_openMemFss(copy, text.size(), 1, File_Flag_Read, &f, nullptr, ctx_), 0);
    if (mime != nullptr) {
      EXPECT_EQ(File_setInfo(f, File_Info_MimeType, mime), 0);
    }
    files_.push_back(f);
    return f;
  }

  long choose(File *f, DocumentAgent **agent, const char16_t **mime = nullptr) {
    const char16_t *ignored = nullptr;
    return AgentList_evaluateContentAndExt(ctx_, f, mime != nullptr ? mime : &ignored, agent);
  }

  // Empties the agent list when it goes out of scope, before the agents of a round do.
  struct ListReset {
    explicit ListReset(AgentListTest *t) : t_(t) {}
    ~ListReset() {
      AgentList_finalise(t_->ctx_, t_->ctx_->agentList);
      EXPECT_EQ(AgentList_initialise(t_->ctx_, &t_->ctx_->agentList), 0);
    }
    AgentListTest *t_;
  };

  WenaxContext *ctx_ = nullptr;
  std::vector<File *> files_;
};

const char16_t kTestMime[] = u"application/x-qz-test";

TEST_F(AgentListTest, TheFirstOfEqualContentScoresWinsAndOnlyAStrictlyBetterMimeScoreOverrules) {
  struct Case {
    int32_t mimeScore;
    int winner;  // index of the expected agent
  };
  for (Case c : {Case{80, 0}, Case{81, 2}, Case{0, 0}, Case{100, 2}}) {
    SCOPED_TRACE(c.mimeScore);
    Fake fakes[3];
    // The agents die with this round: the list goes before them.
    ListReset reset(this);
    fakes[0].content = fakes[1].content = 80;
    fakes[0].type = 5;
    fakes[1].type = 11;
    fakes[2].mimeScores = {{kTestMime, c.mimeScore}};
    for (Fake &f : fakes) ASSERT_EQ(add(f), 0);
    File *f = memoryFile("content", kTestMime);
    int32_t score = 0, type = 0;
    DocumentAgent *agent = nullptr;
    ASSERT_EQ(AgentList_evaluateContentOnly(ctx_, f, &score, &type, &agent), 0);
    EXPECT_EQ(fakeOf(agent), &fakes[0]);
    EXPECT_EQ(score, 80);
    EXPECT_EQ(type, 5);
    const char16_t *mime = nullptr;
    ASSERT_EQ(choose(f, &agent, &mime), 0);
    EXPECT_EQ(fakeOf(agent), &fakes[c.winner]);
    const char16_t *expected = nullptr;
    File_getMimeStringFromType(c.winner == 0 ? 5 : File_getTypeFromMimeString(kTestMime, ustrlen(kTestMime)),
                               &expected);
    EXPECT_EQ(mime, expected);
    // The content stage left the file where it was.
    uint64_t pos = 1;
    ASSERT_EQ(File_getPos(f, &pos), 0);
    EXPECT_EQ(pos, 0u);
  }
}

TEST_F(AgentListTest, ACertainContentScoreEndsTheWalk) {
  Fake fakes[4];
  ListReset reset(this);  // the list goes before the agents do
  fakes[0].content = 50;
  fakes[1].content = 100;
  fakes[1].type = 47;
  fakes[2].content = 100;
  fakes[3].mimeScores = {{kTestMime, 100}};
  for (Fake &f : fakes) ASSERT_EQ(add(f), 0);
  File *f = memoryFile("x", kTestMime);
  DocumentAgent *agent = nullptr;
  const char16_t *mime = nullptr;
  ASSERT_EQ(choose(f, &agent, &mime), 0);
  EXPECT_EQ(fakeOf(agent), &fakes[1]);
  EXPECT_EQ(fakes[0].contentCalls, 1);
  EXPECT_EQ(fakes[1].contentCalls, 1);
  EXPECT_EQ(fakes[2].contentCalls, 0);
  EXPECT_EQ(fakes[3].contentCalls, 0);                // after the certain one: never asked
  for (Fake &fk : fakes) EXPECT_EQ(fk.mimeCalls, 0);  // neither MIME type nor extension consulted
  const char16_t *docx = nullptr;
  File_getMimeStringFromType(47, &docx);
  EXPECT_EQ(mime, docx);
}

TEST_F(AgentListTest, TheMimeStageAloneAsksEveryAgentAndTheFirstBestWins) {
  Fake fakes[3];
  ListReset reset(this);  // the list goes before the agents do
  fakes[0].content = 100;  // certain about any content, which this stage never looks at
  fakes[1].mimeScores = {{kTestMime, 70}};
  fakes[1].evaluatesContent = 0;
  fakes[2].mimeScores = {{kTestMime, 70}};
  for (Fake &fk : fakes) ASSERT_EQ(add(fk), 0);
  int32_t score = -1;
  DocumentAgent *agent = nullptr;
  ASSERT_EQ(AgentList_evaluateMimeTypeOnly(ctx_, kTestMime, &score, &agent), 0);
  EXPECT_EQ(fakeOf(agent), &fakes[1]);
  EXPECT_EQ(score, 70);
  for (Fake &fk : fakes) EXPECT_EQ(fk.contentCalls, 0);
  ASSERT_EQ(AgentList_evaluateMimeTypeOnly(ctx_, u"application/x-nobody", &score, &agent), 0);
  EXPECT_EQ(agent, nullptr);
  EXPECT_EQ(score, 0);
  EXPECT_EQ(AgentList_evaluateMimeTypeOnly(ctx_, nullptr, &score, &agent), AgentList_Err_MissingSlot);
}

TEST_F(AgentListTest, TheExtensionOverrulesAWeakerChoice) {
  // A named memory block: its URL's extension says CSV, its MIME type says HTML.
  static const char kBytes[] = "a,b\n1,2\n";
  Url *u = nullptr;
  ASSERT_EQ(FileFss_registerMemoryFile(ctx_, kBytes, 8, "csv", &u), 0);
  File *f = nullptr;
  uint32_t out = 0;
  ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0);
  Url_destroy(u);
  files_.push_back(f);
  ASSERT_EQ(File_setInfo(f, File_Info_MimeType, u"text/html"), 0);
  const char16_t *csvMime = nullptr;
  int32_t csvType = File_getTypeFromFileExtension(u"x.csv", &csvMime);
  Fake fakes[3];
  ListReset reset(this);  // the list goes before the agents do
  fakes[0].content = 20;
  fakes[1].mimeScores = {{u"text/html", 60}};
  fakes[2].mimeScores = {{csvMime, 90}};
  fakes[2].evaluatesContent = 0;  // left out of the content stage, asked about MIME types all the same
  for (Fake &fk : fakes) ASSERT_EQ(add(fk), 0);
  DocumentAgent *agent = nullptr;
  const char16_t *mime = nullptr;
  ASSERT_EQ(choose(f, &agent, &mime), 0);
  EXPECT_EQ(fakeOf(agent), &fakes[2]);
  EXPECT_EQ(fakes[2].contentCalls, 0);
  const char16_t *expected = nullptr;
  File_getMimeStringFromType(csvType, &expected);
  EXPECT_EQ(mime, expected);
  ASSERT_EQ(fakes[0].mimesAsked.size(), 2u);
  EXPECT_EQ(fakes[0].mimesAsked[0], u"text/html");
  EXPECT_EQ(fakes[0].mimesAsked[1], std::u16string(csvMime));
}

TEST_F(AgentListTest, ADiskFileIsChosenForByItsTypeWhenTheContentIsUnsure) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qzagents.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string path = pattern + "/sheet.csv";
  {
    std::ofstream out(path, std::ios::binary);
    out << "a,b\n1,2\n";
  }
  Url *u = nullptr;
  ASSERT_EQ(Url_fromFilename(path.c_str(), &u, 0), 0);
  File *f = nullptr;
  long err = File_open(u, File_Flag_Read, &f, nullptr, ctx_);
  Url_destroy(u);
  ASSERT_EQ(err, 0);
  files_.push_back(f);
  const char16_t *csvMime = nullptr;
  const int32_t csvType = File_getTypeFromFileExtension(u"x.csv", &csvMime);
  Fake fakes[2];
  ListReset reset(this);  // the list goes before the agents do
  fakes[0].content = 30;
  fakes[0].type = 5;
  fakes[1].mimeScores = {{csvMime, 90}};
  for (Fake &fk : fakes) ASSERT_EQ(add(fk), 0);
  DocumentAgent *agent = nullptr;
  const char16_t *mime = nullptr;
  ASSERT_EQ(choose(f, &agent, &mime), 0);
  EXPECT_EQ(fakeOf(agent), &fakes[1]);
  const char16_t *expected = nullptr;
  File_getMimeStringFromType(csvType, &expected);
  EXPECT_EQ(mime, expected);
  // Asked once for the file's own MIME type, and once more for its name's, as 90 is short of certain.
  EXPECT_EQ(fakes[1].mimesAsked, (std::vector<std::u16string>{csvMime, csvMime}));
  std::filesystem::remove_all(pattern);
}

TEST_F(AgentListTest, AFileWithoutNameOrMimeTypeIsAskedAboutAsUnknownData) {
  Fake fakes[2];
  ListReset reset(this);  // the list goes before the agents do
  fakes[0].content = 30;
  fakes[1].mimeScores = {{u"application/octet-stream", 31}};
  for (Fake &fk : fakes) ASSERT_EQ(add(fk), 0);
  File *f = memoryFile("\x01\x02");
  DocumentAgent *agent = nullptr;
  ASSERT_EQ(choose(f, &agent), 0);
  EXPECT_EQ(fakeOf(agent), &fakes[1]);
}

TEST_F(AgentListTest, EvaluationErrors) {
  struct Case {
    long contentError;
    long mimeError;
    long result;
  };
  const Case cases[] = {
      {783, 0, 0},    // passed over
      {1, 0, 1},      // out of memory ends the choice
      {51, 0, 51},    // so does a stop
      {0, 12345, 0},  // a failing MIME test only loses its say
      {0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.contentError * 100000 + c.mimeError);
    Fake failing, fine;
    ListReset reset(this);
    failing.contentError = c.contentError;
    failing.mimeError = c.mimeError;
    failing.content = 90;
    fine.content = 40;
    ASSERT_EQ(add(failing), 0);
    ASSERT_EQ(add(fine), 0);
    DocumentAgent *agent = reinterpret_cast<DocumentAgent *>(1);
    long err = choose(memoryFile("data", kTestMime), &agent);
    EXPECT_EQ(err, c.result);
    if (err == 0) {
      EXPECT_EQ(fakeOf(agent), c.contentError != 0 ? &fine : &failing);
    } else {
      EXPECT_EQ(agent, nullptr);
    }
  }
}

TEST_F(AgentListTest, NoAgentThatRecognisesTheFile) {
  Fake zero;
  ListReset reset(this);                 // the list goes before the agents do
  zero.mimeScores = {{kTestMime, 100}};  // a MIME type alone cannot choose
  ASSERT_EQ(add(zero), 0);
  DocumentAgent *agent = nullptr;
  EXPECT_EQ(choose(memoryFile("data", kTestMime), &agent), AgentList_Err_NoAgent);
  EXPECT_EQ(choose(memoryFile("", kTestMime), &agent), AgentList_Err_NoAgent) << "an empty file is no document";
  // The engine's own about pages go by the MIME type they are served with, if any agent takes it.
  File *blank = memoryFile("", kTestMime);
  blank->url = Url_create(u"about:blank");
  ASSERT_EQ(choose(blank, &agent), 0);
  EXPECT_EQ(fakeOf(agent), &zero);
  File *unnamed = memoryFile("");
  unnamed->url = Url_create(u"about:nothing");
  EXPECT_EQ(choose(unnamed, &agent), AgentList_Err_NoAgent);
  AgentList_finalise(ctx_, ctx_->agentList);
  ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
  EXPECT_EQ(choose(memoryFile("data"), &agent), AgentList_Err_NoAgent);
}

TEST_F(AgentListTest, EmptyFiles) {
  Fake any;
  ListReset reset(this);  // the list goes before the agents do
  any.content = 10;
  ASSERT_EQ(add(any), 0);
  DocumentAgent *agent = nullptr;
  File *empty = memoryFile("");
  ASSERT_EQ(choose(empty, &agent), 0);  // allowed by default
  Pal_Properties_setInt(ctx_, ctx_->properties, AgentList_AllowEmptyFilesKey, 0, 0);
  EXPECT_EQ(choose(empty, &agent), AgentList_Err_EmptyFile);
  int32_t score = 0, type = 0;
  EXPECT_EQ(AgentList_evaluateContentOnly(ctx_, empty, &score, &type, &agent), AgentList_Err_EmptyFile);
  EXPECT_EQ(any.contentCalls, 1);
  ASSERT_EQ(choose(memoryFile("x"), &agent), 0);
  // An "about" URL goes on to the agents even when empty.
  File *about = memoryFile("");
  about->url = Url_create(u"about:nothing");
  ASSERT_EQ(choose(about, &agent), 0);
  EXPECT_EQ(fakeOf(agent), &any);
}

TEST_F(AgentListTest, AnEmptyAnswerWithStatus205) {
  Fake any;
  ListReset reset(this);  // the list goes before the agents do
  any.content = 10;
  ASSERT_EQ(add(any), 0);
  Fss fake{};
  fake.name = "Status205";
  fake.read = emptyRead;
  fake.readDone = emptyReadDone;
  fake.getInfo = status205;
  fake.close = emptyClose;
  constexpr int kSlot = 9;
  ASSERT_EQ(Fs_registerSlot(ctx_, 1, kSlot, fake), 0);
  File *f = nullptr;
  ASSERT_EQ(fs_createFcb(nullptr, &f), 0);
  f->context = ctx_;
  f->fssIndex = kSlot;
  f->flags = File_Flag_Read;
  DocumentAgent *agent = nullptr;
  EXPECT_EQ(choose(f, &agent), AgentList_Err_Empty205);
  EXPECT_EQ(any.contentCalls, 0);
  fs_destroyFcb(f);
  Fs_registerSlot(ctx_, 0, kSlot, fake);
  ctx_->fileSystems->slots[kSlot] = Fss{};
}

TEST_F(AgentListTest, RegistrationRefusesIncompleteAgentsAndKeepsTheOthers) {
  Fake first, incomplete, failing, last;
  ListReset reset(this);  // the list goes before the agents do
  incomplete.leaveTranslateEmpty = true;
  failing.initialiseError = 4321;
  ASSERT_EQ(add(first), 0);
  EXPECT_EQ(add(incomplete), AgentList_Err_MissingSlot);
  EXPECT_EQ(incomplete.finalised, 1);
  EXPECT_EQ(add(failing), 4321);
  EXPECT_EQ(failing.finalised, 1);
  ASSERT_EQ(add(last), 0);
  std::vector<Fake *> listed;
  for (AgentList_Node *n = ctx_->agentList->head; n != nullptr; n = n->next) listed.push_back(fakeOf(&n->agent));
  EXPECT_EQ(listed, (std::vector<Fake *>{&first, &last}));
  EXPECT_EQ(ctx_->agentList->tail->agent.privateData, &last);
  AgentList_finalise(ctx_, ctx_->agentList);
  EXPECT_EQ(first.finalised, 1);
  EXPECT_EQ(last.finalised, 1);
  EXPECT_EQ(incomplete.finalised, 1);
  ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
  AgentList_finalise(ctx_, nullptr);
}

TEST(AgentLoadData, CopiesEveryFieldAndDestroysThroughItsOwnFinalise) {
  Wenax_AgentLoadData *data = Wenax_AgentLoadData_create();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data1, 0);
  EXPECT_EQ(data->data2, 0);
  EXPECT_EQ(data->value, 0);
  data->data1 = 0x280000001800;
  data->value = 96;
  Wenax_AgentLoadData *copy = data->copy(data);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data1, 0x280000001800);
  EXPECT_EQ(copy->value, 96);
  EXPECT_EQ(copy->copy, data->copy);
  static int finalised = 0;
  copy->finalise = [](Wenax_AgentLoadData *) { ++finalised; };
  Wenax_AgentLoadData_destroy(&copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(finalised, 1);
  Wenax_AgentLoadData_destroy(&data);
  Wenax_AgentLoadData_destroy(&data);
  Wenax_AgentLoadData_destroy(nullptr);
}

}  // namespace
