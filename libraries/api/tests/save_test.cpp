// Saving and PDF export through the library API: the temporary file and the move into place with its
// backup, the refusals before a job starts, the modified flag, and the synchronous wait.
#include <chrono>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "agents/agent_list.h"
#include "display/displaycont.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/save.h"
#include "edr/services.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "layoutstore/container.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using tavelotest::Watchdog;

constexpr char kMagic[] = "\x01\x02QZSAVE\x03\n";

// The save step of the test format: writes "new" to the target; a closed gate holds it back first.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  int saves = 0;
};
Gate gate;
// A closed load gate holds the translation back after its pages are counted, as a loaded machine may.
Gate loadGate;
// What the target held when the save step began, "-" when it did not exist.
std::string targetBefore;
// What the save step answers after writing: a failure leaves "partial" in what it was given.
long writeResult = 0;

long writeNew(WenaxContext *ctx, Edr *, const Url *url) {
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [] { return gate.open; });
    gate.saves++;
  }
  char16_t *wide = nullptr;
  long err = File_getLocalFilename(url, &wide, ctx);
  if (err != 0) return err;
  char *path = Ustring_unicodeToUtf8(wide);
  Pal_Mem_free(wide);
  {
    std::ifstream in(path, std::ios::binary);
    targetBefore = in ? std::string(std::istreambuf_iterator<char>(in), {}) : "-";
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << (writeResult == 0 ? "new" : "partial");
  Pal_Mem_free(path);
  return writeResult;
}

long magicContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  const uint8_t *window = nullptr;
  size_t got = 0;
  *score = 0;
  if (File_read(file, sizeof kMagic - 1, &window, &got) != 0) return 0;
  if (got >= sizeof kMagic - 1 && std::memcmp(window, kMagic, sizeof kMagic - 1) == 0) {
    *score = 100;
    *fileType = 31;
  }
  File_readDone(file, 0);
  return 0;
}
long noMime(WenaxContext *, DocumentAgent *, const char16_t *, int32_t *score) {
  *score = 0;
  return 0;
}
// A document of two laid-out pages of 4 by 3 inches that saves with writeNew.
long translate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *doc, Edr_Object *) {
  File_close(file);
  long err = Edr_setSaveAsCallback(doc, writeNew);
  for (int32_t page = 0; page < 2 && err == 0; ++page) {
    DisplayCont_Header h = {doc, 0, page, {0, -3 * 0x10000, 4 * 0x10000, 0}, 0};
    DisplayCont *root = nullptr;
    err = Layout_Container_create(&root, &h, nullptr);
    Edr_Layout_PageInfo info = {};
    info.page = page;
    if (err == 0) err = Edr_Layout_addPage(doc, root, &info);
  }
  if (err == 0) err = Edr_Event_dispatchInfo(doc, 17, 0);
  std::unique_lock<std::mutex> lock(loadGate.mutex);
  loadGate.changed.wait(lock, [] { return loadGate.open; });
  return err;
}
long finalise(WenaxContext *, DocumentAgent *) { return 0; }
long initialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = noMime;
  agent->evaluateContent = magicContent;
  agent->translate = translate;
  agent->finalise = finalise;
  agent->evaluatesContent = 1;
  return 0;
}

using tavelotest::Completion;
using tavelotest::onSaved;

std::string read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Save : public tavelotest::Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    ASSERT_EQ(AgentList_initialiseAgent(lib_->context, initialise), 0);
    // The test format lays out its own pages; the engine's layout would lay the empty model out over them
    // (the next engine start installs it again).
    Edr_Services_installLayout(nullptr);
    base_ = (fs::temp_directory_path() / ("tavelo-save-" + std::to_string(getpid()))).string();
    fs::remove_all(base_);
    fs::create_directories(base_ + "/d");
    fs::create_directories(base_ + "/tmp");
    ASSERT_EQ(TaveloLib_setTempPath(lib_, (base_ + "/tmp").c_str()), 0);
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.saves = 0;
    setLoadGate(true);
  }
  static void setLoadGate(bool open) {
    std::lock_guard<std::mutex> lock(loadGate.mutex);
    loadGate.open = open;
    loadGate.changed.notify_all();
  }
  void TearDown() override {
    if (doc_ != nullptr) TaveloDoc_destroy(doc_);
    Library::TearDown();
    fs::remove_all(base_);
  }
  TaveloDoc *load() {
    std::string path = tempFile("doc.qzs", kMagic);
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
    Watchdog watchdog("TaveloDoc_getNumPages");
    int count = 0;
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &count), 0);
    return doc_;
  }
  long saveSync(const std::string &path, int flags, Completion &c) {
    long err = TaveloDoc_save(doc_, path.c_str(), flags, onSaved, &c);
    if (err != 0) return err;
    Watchdog watchdog("save");
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait(lock, [&] { return c.called; });
    return 0;
  }
  void setGate(bool open) {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = open;
    gate.changed.notify_all();
  }

  std::string base_;
  TaveloDoc *doc_ = nullptr;
};

TEST_F(Save, ASaveOverAFileLeavesOnlyTheNewFile) {
  load();
  std::string target = base_ + "/d/f";
  std::ofstream(target) << "old";
  std::ofstream(base_ + "/d/~f") << "someone's file";  // a name the backup must not take
  std::ofstream(base_ + "/tmp/f") << "a file of the temporary directory";
  Completion c;
  ASSERT_EQ(saveSync(target, 0, c), 0);
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(c.error, 0);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(listing(base_ + "/d"), (std::vector<std::string>{"f", "~f"}));
  EXPECT_EQ(read(base_ + "/d/~f"), "someone's file");
  EXPECT_EQ(listing(base_ + "/tmp"), (std::vector<std::string>{"f"})) << "no temporary file is left";
  EXPECT_EQ(read(base_ + "/tmp/f"), "a file of the temporary directory");
}

// The saved file has the permissions of the file it replaces, or those of any new file of the process.
TEST_F(Save, TheSavedFileKeepsTheTargetsPermissionsOrAFreshFilesOnes) {
  load();
  const mode_t mask = umask(022);
  const std::string kept = base_ + "/d/kept", fresh = base_ + "/d/fresh";
  std::ofstream(kept) << "old";
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  for (const std::string &target : {kept, fresh}) {
    Completion c;
    ASSERT_EQ(saveSync(target, 0, c), 0);
    EXPECT_EQ(c.state, 0) << target;
  }
  umask(mask);
  struct stat st = {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read(fresh), "new");
}

// A name without a folder is a file of the working directory, not one the save refuses.
TEST_F(Save, ARelativeTargetIsAFileOfTheWorkingDirectory) {
  load();
  const fs::path before = fs::current_path();
  fs::current_path(base_ + "/d");
  Completion c;
  ASSERT_EQ(saveSync("no-slash", 0, c), 0);
  fs::current_path(before);
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(read(base_ + "/d/no-slash"), "new");
}

// Written straight to the path the document came from, spelled otherwise, the writer still finds the source;
// a direct save writes a new file beside its target and puts it in place only once the save succeeded.
TEST_F(Save, ADirectSaveReplacesItsTargetOnlyWhenItSucceeds) {
  std::string source = base_ + "/d/f.qzs";
  std::ofstream(source, std::ios::binary) << kMagic;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
  {
    Watchdog watchdog("TaveloDoc_getNumPages");
    int count = 0;
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &count), 0);
  }
  targetBefore.clear();
  Completion c;
  ASSERT_EQ(saveSync(base_ + "/d/../d/f.qzs", kTaveloSaveDirect, c), 0);
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(targetBefore, "") << "the writer fills a new file";
  EXPECT_EQ(read(source), "new");
  // A failed direct save leaves another target as it was, and nothing beside it.
  std::ofstream(base_ + "/d/other") << "old";
  writeResult = 77;
  Completion failed;
  ASSERT_EQ(saveSync(base_ + "/d/other", kTaveloSaveDirect, failed), 0);
  writeResult = 0;
  EXPECT_NE(failed.state, 0);
  EXPECT_EQ(read(base_ + "/d/other"), "old");
  Completion second;
  ASSERT_EQ(saveSync(base_ + "/d/other", kTaveloSaveDirect, second), 0);
  EXPECT_EQ(second.state, 0);
  EXPECT_EQ(read(base_ + "/d/other"), "new");
  EXPECT_EQ(listing(base_ + "/d"), (std::vector<std::string>{"f.qzs", "other"}));
}

TEST_F(Save, RefusalsBeforeTheJobStarts) {
  load();
  Completion c;
  // The temporary directory is the target's own: the temporary file would stand beside the target.
  ASSERT_EQ(TaveloLib_setTempPath(lib_, (base_ + "/d/").c_str()), 0);
  EXPECT_EQ(TaveloDoc_save(doc_, (base_ + "/d/f").c_str(), 0, onSaved, &c), 8);
  EXPECT_FALSE(c.called);
  EXPECT_EQ(listing(base_ + "/d"), std::vector<std::string>{});
  // Written straight to the path neither rule applies.
  ASSERT_EQ(saveSync(base_ + "/d/f", kTaveloSaveDirect, c), 0);
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(read(base_ + "/d/f"), "new");
  EXPECT_EQ(TaveloDoc_save(nullptr, "/x", 0, nullptr, nullptr), 16);
}

TEST_F(Save, ASecondSaveDuringOneIsRefused) {
  load();
  setGate(false);
  Completion first, second;
  ASSERT_EQ(TaveloDoc_save(doc_, (base_ + "/d/one").c_str(), 0, onSaved, &first), 0);
  EXPECT_EQ(TaveloDoc_save(doc_, (base_ + "/d/two").c_str(), 0, onSaved, &second), 8);
  int state = -1;
  EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc_, (base_ + "/d/three.pdf").c_str(), 0, &state), 8);
  setGate(true);
  {
    Watchdog watchdog("save");
    std::unique_lock<std::mutex> lock(first.mutex);
    first.changed.wait(lock, [&] { return first.called; });
  }
  EXPECT_EQ(first.state, 0);
  EXPECT_FALSE(second.called);
  EXPECT_EQ(listing(base_ + "/d"), (std::vector<std::string>{"one"}));
  // Once it is over the document saves again.
  Completion again;
  ASSERT_EQ(saveSync(base_ + "/d/two", 0, again), 0);
  EXPECT_EQ(again.state, 0);
}

// After a save elsewhere the document's source is the new file: the next save checks that file's time, not
// the time of the file it was loaded from.
TEST_F(Save, ASaveAfterASaveElsewhereChecksTheNewFilesTime) {
  std::string path = tempFile("old.qzs", kMagic);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
  {
    Watchdog watchdog("TaveloDoc_getNumPages");
    int count = 0;
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &count), 0);
  }
  for (const char *name : {"/d/one", "/d/two"}) {
    SCOPED_TRACE(name);
    Completion c;
    ASSERT_EQ(saveSync(base_ + name, 0, c), 0);
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(c.error, 0);
  }
}

// A save made while the load is still at work after counting its pages: the load's end must not put the
// time of the file it read back, or the next save would find the new file changed on disk.
struct LoadEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
};
void onLoadInformation(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  if (static_cast<const Edr_Event_Information *>(event->data)->code != edr_event::kInfoLoadFinished) return;
  auto *end = static_cast<LoadEnd *>(user);
  std::lock_guard<std::mutex> lock(end->mutex);
  end->finished = true;
  end->changed.notify_all();
}

TEST_F(Save, ASaveBeforeTheLoadEndsKeepsTheNewFilesTime) {
  std::string path = tempFile("late.qzs", kMagic);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  LoadEnd end;
  ASSERT_EQ(Event_registerHandler(lib_->context, lib_->context->eventQueue, Event_Type_Information, onLoadInformation,
                                  &end),
            0);
  setLoadGate(false);
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
  {
    Watchdog watchdog("TaveloDoc_getNumPages");
    int count = 0;
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &count), 0);
  }
  Completion first;
  ASSERT_EQ(saveSync(base_ + "/d/one", 0, first), 0);
  EXPECT_EQ(first.state, 0);
  setLoadGate(true);
  {
    Watchdog watchdog("the load's end");
    std::unique_lock<std::mutex> lock(end.mutex);
    end.changed.wait(lock, [&] { return end.finished; });
  }
  Completion second;
  ASSERT_EQ(saveSync(base_ + "/d/two", 0, second), 0);
  EXPECT_EQ(second.state, 0);
  EXPECT_EQ(second.error, 0);
  Event_deregisterHandler(lib_->context->eventQueue, Event_Type_Information, onLoadInformation, &end);
}

TEST_F(Save, AnExportKeepsTheModifiedFlagAndASaveClearsIt) {
  load();
  doc_->modified = 1;
  int state = -1;
  std::string pdf = base_ + "/d/out.pdf";
  {
    Watchdog watchdog("export");
    EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc_, pdf.c_str(), 0, &state), 0);
  }
  EXPECT_EQ(state, 0);
  EXPECT_EQ(doc_->modified, 1);
  EXPECT_EQ(read(pdf).rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_EQ(listing(base_ + "/tmp"), std::vector<std::string>{});
  Completion c;
  ASSERT_EQ(saveSync(base_ + "/d/saved", 0, c), 0);
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(doc_->modified, 0);
}

TEST_F(Save, APageListExportWritesTheListedPages) {
  load();
  int state = -1;
  int pages[] = {2};
  std::string pdf = base_ + "/d/second.pdf";
  {
    Watchdog watchdog("export");
    EXPECT_EQ(TaveloDoc_exportPagesAsPDFSync(doc_, pdf.c_str(), kTaveloSaveDirect, pages, 1, &state), 0);
  }
  EXPECT_EQ(state, 0);
  std::string file = read(pdf);
  EXPECT_NE(file.find("/Count 1\n"), std::string::npos) << file;
  if (system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
  EXPECT_EQ(system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
}

}  // namespace
