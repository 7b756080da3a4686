// Recognition of the real documents of the corpus by all fourteen agents in their order: each office
// document, image and metafile goes to the agent and file type its extension names, except the files listed
// here, which hold something else and are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

// Pairs an agent's initialise function with the name the tables below use for it; the name is the
// test's own label.
struct Registered {
  const char *name;
  DocumentAgent_InitialiseFn initialise;
};

// The order matters twice: SetUp registers the agents in it, and agentName() turns a position in
// the agent list back into a name through it. A new agent has to be put at the place where it is
// to be registered.
constexpr Registered kOrder[] = {
    {"Veviduze", DA_Veviduze_initialise}, {"Html", DA_Html_initialise},   {"MSWord", MSWord_initialise},
    {"Excel", DA_Excel_initialise},       {"Ppt", DA_Ppt_initialise},     {"Txt", DA_Txt_initialise},
    {"Wmf", DA_Wmf_initialise},           {"Image", DA_Image_initialise}, {"Hangul", DA_Hangul_initialise},
    {"Hwpx", DA_Hwpx_initialise},         {"Ooxml", DA_Ooxml_initialise}, {"Csv", DA_Csv_initialise},
    {"DrawFile", DA_DrawFile_initialise}, {"Xml", DA_Xml_initialise},
};

// Serves both as what a file should give and as what recognise() found. The name "none" goes with
// type 0; both pointers and literals outlive the test, so copies are cheap and safe to return.
struct Expected {
  const char *agent;
  int32_t fileType;
};

// Keys are lower case and have no dot, so callers must bring an extension to that form first. The
// table is built on the first call and shared afterwards. It also decides which files are tested:
// an extension not listed here is passed over.
const std::map<std::string, Expected> &byExtension() {
  static const std::map<std::string, Expected> table = {
      {"doc", {"MSWord", 6}}, {"docx", {"Ooxml", 47}}, {"docm", {"Ooxml", 48}}, {"dotx", {"Ooxml", 49}},
      {"odt", {"Ooxml", 46}}, {"xls", {"Excel", 35}},  {"xlsx", {"Ooxml", 57}}, {"xlsm", {"Ooxml", 58}},
      {"ppt", {"Ppt", 28}},   {"pptx", {"Ooxml", 51}}, {"pptm", {"Ooxml", 52}}, {"hwp", {"Hangul", 39}},
      {"hwpx", {"Hwpx", 40}}, {"wmf", {"Wmf", 34}},    {"emf", {"Wmf", 34}},    {"gif", {"Image", 10}},
      {"png", {"Image", 27}}, {"jpg", {"Image", 17}},  {"jpeg", {"Image", 17}}, {"bmp", {"Image", 4}},
      {"tif", {"Image", 68}}, {"tiff", {"Image", 68}},
  };
  return table;
}

// Files that are not what their names say, with what they are recognised as; "none" when no agent takes them.
struct Exception {
  // Path relative to the corpus directory, with forward slashes. It must match the path found in
  // the walk exactly, or the entry is never used and the final count fails.
  const char *file;
  const char *agent;
  int32_t fileType;
  // Only printed, never compared.
  const char *why;
};

// An entry replaces the expectation drawn from the extension; it does not excuse the file from the
// test. A file that starts to be recognised differently therefore fails until its entry is
// changed.
constexpr Exception kExceptions[] = {
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIHWPFFuzzer-5074346559012864.doc", "none", 0,
     "compound file whose document stream has no Word magic"},
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIXWPFFuzzer-5166796835258368.docx", "none", 0,
     "ZIP archive with a broken central directory"},
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIXWPFFuzzer-6061520554164224.docx", "none", 0,
     "ZIP archive without a usable end record"},
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIXWPFFuzzer-6442791109263360.docx", "none", 0,
     "ZIP archive with a broken central directory"},
    {"doc/poi--test-data_document_cpansearch.perl.org_src_tobyink_acme-rundoc-0.001_word-lib_hello_world.docm",
     "MSWord", 6, "a Word 97 compound file"},
    {"doc/poi--test-data_document_word2.doc", "none", 0, "a Word 2 file, older than either generation read"},
    {"doc/poi--test-data_integration_stress014.docx", "Ooxml", 49, "its main part is a template"},
    {"sheet/poi--test-data_integration_stress002.xlsx", "Ooxml", 58, "its main part is macro-enabled"},
    {"sheet/poi--test-data_integration_stress024.xlsx", "Ooxml", 58, "its main part is macro-enabled"},
    {"sheet/poi--test-data_spreadsheet_clusterfuzz-testcase-minimized-POIXSSFFuzzer-6448258963341312.xlsx", "none", 0,
     "ZIP archive with a broken central directory"},
    {"sheet/poi--test-data_spreadsheet_xlsx-corrupted.xlsx", "none", 0,
     "package without an officeDocument relationship"},
    {"slides/poi--test-data_integration_stress022.pptx", "Ooxml", 53, "its main part is a slide show"},
    {"slides/poi--test-data_slideshow_Divino_Revelado.pptx", "none", 0, "ZIP archive without a usable end record"},
    {"slides/poi--test-data_slideshow_PPT95.ppt", "none", 0,
     "a PowerPoint 95 file, whose current-user record is older"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIFuzzer-5205835528404992.pptx", "none", 0,
     "ZIP archive with a broken central directory"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIFuzzer-5681320547975168.ppt", "Ooxml", 28,
     "an encrypted OOXML container, typed by its name"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-4838893004128256.ppt", "Ooxml", 28,
     "an encrypted OOXML container, typed by its name"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-5231088823566336.ppt", "Ooxml", 28,
     "an encrypted OOXML container, typed by its name"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-6192650357112832.ppt", "none", 0,
     "current-user stream without a current-user record"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-6360479850954752.ppt", "none", 0,
     "empty current-user stream"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIXSLFFuzzer-5471515212382208.pptx", "none", 0,
     "ZIP archive with a broken central directory"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIXSLFFuzzer-6254434927378432.pptx", "none", 0,
     "ZIP archive without a usable end record"},
};

// A path as the path of a file URL: bytes outside the unreserved set and '/' are escaped.
std::string escaped(const std::string &path) {
  std::string out;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which a
  // plain char above 0x7F can be.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for the percent sign, two digits and the terminator. A space becomes %20, and a '#',
      // which would otherwise begin a fragment and cut the path short, becomes %23.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

class CorpusRecognitionTest : public qz_test::EngineTest {
 protected:
  CorpusRecognitionTest() : qz_test::EngineTest("qzrecognise") {}
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the context is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
    for (const Registered &r : kOrder) ASSERT_EQ(AgentList_initialiseAgent(ctx_, r.initialise), 0) << r.name;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp failed, so the context may be null. The list goes
    // first because finalising it needs the context that the base class then takes down.
    if (ctx_ != nullptr) AgentList_finalise(ctx_, ctx_->agentList);
    qz_test::EngineTest::TearDown();
  }

  // Finds the agent by address and counts the nodes on the way: the third node is the third entry
  // of kOrder, "MSWord". This holds only while the list contains exactly the agents of kOrder in
  // the same order. A null agent matches no node and gives "none".
  const char *agentName(const DocumentAgent *agent) const {
    int i = 0;
    for (AgentList_Node *n = ctx_->agentList->head; n != nullptr; n = n->next, i++)
      if (&n->agent == agent) return kOrder[i].name;
    return "none";
  }

  // The agent and file type the content stage chooses for the file; the file must stay at its start.
  Expected recognise(const std::filesystem::path &path) {
    Url *url = Url_createFromUtf8(("file://" + escaped(path.string())).c_str());
    File *file = nullptr;
    uint32_t flags = 0;
    long err = File_open(url, File_Flag_Read, &file, &flags, ctx_);
    Url_destroy(url);
    // Not an ASSERT, since that returns no value and this method must return one. The name
    // "unopened" matches no expectation, so the caller's comparison fails as well and the walk
    // goes on to the next file.
    EXPECT_EQ(err, 0) << path;
    if (err != 0) return {"unopened", 0};
    int32_t score = 0;
    int32_t type = 0;
    DocumentAgent *agent = nullptr;
    EXPECT_EQ(AgentList_evaluateContentOnly(ctx_, file, &score, &type, &agent), 0) << path;
    uint64_t position = 1;
    EXPECT_EQ(File_getPos(file, &position), 0);
    EXPECT_EQ(position, 0u) << path;
    File_close(file);
    // Without an agent the type is forced to 0, so the "none" entries do not depend on what the
    // evaluation left in it.
    return {agentName(agent), agent != nullptr ? type : 0};
  }
};

TEST_F(CorpusRecognitionTest, EveryOfficeDocumentImageAndMetafileGoesToItsAgent) {
  std::filesystem::path corpus(qz_test::corpusDir());
  // The corpus is optional: a machine without it skips the test and does not fail it.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext.empty()) continue;
    ext = ext.substr(1);
    // Names such as REPORT.DOC count too. The lambda takes an unsigned char because std::tolower
    // is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (byExtension().count(ext) != 0) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the printed report the same from run to
  // run.
  std::sort(files.begin(), files.end());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(files.empty());

  std::map<std::string, const Exception *> exceptions;
  for (const Exception &e : kExceptions) exceptions[e.file] = &e;
  size_t reported = 0;
  for (const std::filesystem::path &path : files) {
    std::string ext = path.extension().string().substr(1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string relative = std::filesystem::relative(path, corpus).string();
    // Cannot throw, since the walk kept only files whose extension is in the table.
    Expected want = byExtension().at(ext);
    auto it = exceptions.find(relative);
    if (it != exceptions.end()) {
      want = {it->second->agent, it->second->fileType};
      std::printf("not what its name says: %s (%s) -> %s, type %d\n", relative.c_str(), it->second->why, want.agent,
                  want.fileType);
      reported++;
    }
    Expected got = recognise(path);
    EXPECT_STREQ(got.agent, want.agent) << relative;
    EXPECT_EQ(got.fileType, want.fileType) << relative;
  }
  // Each listed file met in the walk adds one, so a file that was renamed or removed leaves the
  // count short and exposes its stale entry.
  EXPECT_EQ(reported, exceptions.size()) << "every listed file is in the corpus";
}

}  // namespace
