// The agent registry comes up in the second start-up stage and goes with the tear-down; the ROM the
// library carries holds exactly the files of its source trees.
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "agent_table.h"
#include "agents/agent_list.h"
#include "api/engine.h"
#include "api/register_agents.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// Counts fakeFinalise calls across the whole program, so a test must set it to 0 before the part
// it measures.
int finalised = 0;

long fakeMime(WenaxContext *, DocumentAgent *, const char16_t *, int32_t *) { return 0; }
long fakeContent(WenaxContext *, DocumentAgent *, File *, int32_t *, int32_t *) { return 0; }
long fakeTranslate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *, Edr *, Edr_Object *) { return 0; }
long fakeFinalise(WenaxContext *, DocumentAgent *) {
  ++finalised;
  return 0;
}
// Fills every slot that registration asks for. A record with an empty one is refused, as the rows
// test shows by clearing translate after this call.
long fakeInitialise(WenaxContext *, DocumentAgent *record) {
  record->evaluateMimeType = fakeMime;
  record->evaluateContent = fakeContent;
  record->translate = fakeTranslate;
  record->finalise = fakeFinalise;
  record->evaluatesContent = 1;
  return 0;
}

// Gives each test an engine that has been through both start-up stages, so the built-in agents are
// registered. finaliseWenax takes down what the context holds but not the context itself, which
// has to be freed after it.
class EngineAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Wenax_createEngine(&ctx_), 0);
    ASSERT_EQ(Wenax_startEngine(&ctx_), 0);
  }
  void TearDown() override {
    finaliseWenax(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
};

// Checks the list at three points: absent after creation, filled after the start, and gone after
// the tear-down. The registering flag is set by the start and is still set once it has returned.
TEST(EngineAgentList, ComesUpWithTheAgentsThatAreBuiltAndGoesWithTheTearDown) {
  WenaxContext *ctx = nullptr;
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  EXPECT_EQ(ctx->agentList, nullptr);
  EXPECT_EQ(ctx->flags & kWenaxFlagAgentsRegistering, 0);
  ASSERT_EQ(Wenax_startEngine(&ctx), 0);
  ASSERT_NE(ctx->agentList, nullptr);
  EXPECT_NE(ctx->flags & kWenaxFlagAgentsRegistering, 0);
  size_t registered = 0;
  for (AgentList_Node *n = ctx->agentList->head; n != nullptr; n = n->next) registered++;
  EXPECT_EQ(registered, 14u) << "every format's agent, each with its recognition";
  finalised = 0;
  // A fifteenth agent joins the live list only to be counted on the way out: one call of its
  // finaliser shows that the tear-down visits the registered agents before dropping the list.
  ASSERT_EQ(AgentList_initialiseAgent(ctx, fakeInitialise), 0);
  finaliseWenax(ctx);
  EXPECT_EQ(finalised, 1);
  // The context is still readable here because only the next line frees it.
  EXPECT_EQ(ctx->agentList, nullptr);
  Pal_Mem_free(ctx);
}

// The MIME type the whole choice gives a file of the corpus.
std::u16string chosenMime(WenaxContext *ctx, const char *relative) {
  std::string path = qz_test::corpusDir() + "/" + relative;
  char16_t *text = Ustring_utf8ToUnicode(("file://" + path).c_str());
  Url *u = Url_create(text);
  Pal_Mem_free(text);
  File *f = nullptr;
  uint32_t out = 0;
  EXPECT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx), 0) << path;
  Url_destroy(u);
  if (f == nullptr) return u"unopened";
  const char16_t *mime = nullptr;
  DocumentAgent *agent = nullptr;
  long err = AgentList_evaluateContentAndExt(ctx, f, &mime, &agent);
  File_close(f);
  if (err != 0) {
    std::string code = std::to_string(err);
    // The digits are plain ASCII, so widening them one by one gives valid UTF-16.
    return u"error " + std::u16string(code.begin(), code.end());
  }
  return mime != nullptr ? std::u16string(mime) : u"none";
}

TEST_F(EngineAgents, TheRegisteredAgentsChooseByContentThenName) {
  // The corpus may be absent from a checkout; the test is then reported as skipped, not failed.
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(chosenMime(ctx_, "doc/mammoth.js--test_test-data_comments.docx"),
            u"application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // A workbook whose content type says macro-enabled keeps the type its content gives.
  EXPECT_EQ(chosenMime(ctx_, "sheet/poi--test-data_integration_stress002.xlsx"),
            std::u16string(u"application/vnd.ms-excel.sheet.macroEnabled.12"));
}

TEST_F(EngineAgents, AnEmptyPageGoesByItsMimeType) {
  Url *u = Url_create(u"about:blank");
  File *f = nullptr;
  uint32_t out = 0;
  ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0);
  Url_destroy(u);
  const char16_t *mime = nullptr;
  DocumentAgent *agent = nullptr;
  long err = AgentList_evaluateContentAndExt(ctx_, f, &mime, &agent);
  File_close(f);
  // The blank page is empty, which no agent takes for a document by its content; as the engine's own page
  // it goes by its MIME type.
  EXPECT_EQ(err, 0);
  // A null type becomes an empty string, so a missing answer fails the comparison instead of
  // crashing the test.
  EXPECT_EQ(mime != nullptr ? std::u16string(mime) : u"", u"text/html");
}

// Compares names in sequence, so moving a row fails as surely as dropping one. A new agent needs
// its name here and a higher count in the test that expects 14 registered agents.
TEST(EngineAgentTable, HoldsTheFourteenAgentsInTheirOrder) {
  const std::vector<std::string> expected = {
      "DA_Veviduze_initialise", "DA_Html_initialise", "MSWord_initialise",   "DA_Excel_initialise",
      "DA_Ppt_initialise",      "DA_Txt_initialise",  "DA_Wmf_initialise",   "DA_Image_initialise",
      "DA_Hangul_initialise",   "DA_Hwpx_initialise", "DA_Ooxml_initialise", "DA_Csv_initialise",
      "DA_DrawFile_initialise", "DA_Xml_initialise",
  };
  std::vector<std::string> names;
  for (const Wenax_AgentRow &row : Wenax_agentTable()) names.emplace_back(row.name);
  EXPECT_EQ(names, expected);
}

// Rows whose agents note the order in which they were initialised; row 3 leaves translate empty.
std::vector<int> initialised;
// An initialiser receives no argument that tells which row it serves, so the number is a template
// parameter and each row gets a function of its own. It is also stored in privateData, where the
// test reads it back from the list; it is a number and not memory, so nothing may free it.
template <int N>
long rowInitialise(WenaxContext *ctx, DocumentAgent *record) {
  initialised.push_back(N);
  // This must run before the row's own changes, because it sets all the slots and would fill
  // translate again.
  fakeInitialise(ctx, record);
  record->privateData = reinterpret_cast<void *>(static_cast<intptr_t>(N));
  if (N == 3) record->translate = nullptr;
  return 0;
}

// Row one registers, the row without an initialiser is passed over without an error, and row two
// registers. Row three runs but is refused for its empty translate slot, so row four never runs.
// The two agents accepted before the failure stay in the list.
TEST_F(EngineAgents, RowsRegisterInOrderUntilTheFirstFailure) {
  const Wenax_AgentRow rows[] = {
      {"one", rowInitialise<1>},   {"unbuilt", nullptr},       {"two", rowInitialise<2>},
      {"three", rowInitialise<3>}, {"four", rowInitialise<4>},
  };
  // A list of these rows alone, without the engine's own agents.
  AgentList_finalise(ctx_, ctx_->agentList);
  ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
  initialised.clear();
  finalised = 0;
  EXPECT_EQ(Wenax_registerAgentRows(ctx_, rows), AgentList_Err_MissingSlot);
  EXPECT_EQ(initialised, (std::vector<int>{1, 2, 3}));  // the failure ends the registration
  EXPECT_EQ(finalised, 1);                              // the refused agent let go of its data
  std::vector<intptr_t> listed;
  // Walking from the head must give 1 and then 2, so agents are appended and the list keeps the
  // order of registration.
  for (AgentList_Node *n = ctx_->agentList->head; n != nullptr; n = n->next)
    listed.push_back(reinterpret_cast<intptr_t>(n->agent.privateData));
  EXPECT_EQ(listed, (std::vector<intptr_t>{1, 2}));
}

// Every file of the ROM's source trees, as ROM paths, without the READMEs that describe the trees.
std::set<std::string> romSources() {
  std::set<std::string> out;
  for (const char *tree : {"libraries/font/library", "libraries/image/resource", "libraries/css/resource"}) {
    std::filesystem::path root = std::filesystem::path(qz_test::sourceDir()) / tree;
    // The walk throws if a tree is missing, so all three directories must exist in the sources.
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      // The path is relative to the tree, so the comparison below leaves out only a README.md
      // directly at its root; one in a subdirectory would count as a ROM file.
      std::string rel = std::filesystem::relative(e.path(), root).string();
      if (rel != "README.md") out.insert(std::string(tree) + "/" + rel);
    }
  }
  return out;
}

// Works in both directions: each source file must open from the ROM with the same bytes, and the
// ROM's listing must then equal the set of sources, which catches a packed file that no longer has
// a source.
TEST_F(EngineAgents, TheRomHoldsExactlyTheFilesOfItsSourceTrees) {
  std::set<std::string> sources = romSources();
  for (const std::string &path : sources) {
    char16_t *text = Ustring_utf8ToUnicode(("rom:/" + path).c_str());
    Url *u = Url_create(text);
    Pal_Mem_free(text);
    File *f = nullptr;
    uint32_t out = 0;
    ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0) << path;
    Url_destroy(u);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(File_readAll(f, &data, &size), 0);
    std::ifstream in(qz_test::sourceDir() + "/" + path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the binary content of
    // both files.
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(data), size) == expected) << path;
    File_close(f);
  }
  Url *u = Url_create(u"rom:/libraries");
  File *dir = nullptr;
  uint32_t out = 0;
  long err = File_open(u, File_Flag_Directory, &dir, &out, ctx_);
  Url_destroy(u);
  if (sources.empty()) {
    EXPECT_EQ(err, File_Err_NotFound);  // nothing packed yet: no directory either
    return;
  }
  ASSERT_EQ(err, 0);
  std::set<std::string> listed;
  // The end of the directory is a null name with a return of 0, not an error. Names are relative
  // to the opened directory and reach down into subdirectories, so putting "libraries/" in front
  // gives the same form as the source paths.
  for (;;) {
    const char16_t *name = nullptr;
    ASSERT_EQ(File_enumerateDirectory(dir, &name), 0);
    if (name == nullptr) break;
    char *name8 = Ustring_unicodeToUtf8(name);
    listed.insert("libraries/" + std::string(name8));
    Pal_Mem_free(name8);
  }
  File_close(dir);
  EXPECT_EQ(listed, sources);
}

}  // namespace
