// Presentations opened through the library: every corpus PPT and PPTX file that loads whole carries its
// editing operations (editable once, and not at all in a viewer), and a slide duplicated through them is
// saved as a slide of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/save.h"
#include "edr/text.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/xmlpart.h"

namespace {

namespace fs = std::filesystem;
using tavelotest::Completion;
using tavelotest::Watchdog;

// The information code that marks a load as finished; together with error events it decides when
// load() stops waiting.
constexpr int32_t kLoaded = 10;

// The information events by document: how often each became editable, and which loads ended. A load may
// end before its caller learns which document it made, so every document's events are kept.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  // A count rather than a flag, so that a document announced as editable twice fails the test.
  std::map<uint32_t, int> editable;
  std::set<uint32_t> ended;
};

// Registered for information and error events alone. Whatever is not an information event is read
// as an Edr_Event_Error, so registering it for a third type needs a branch of its own here.
void onEvent(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *e = static_cast<Events *>(user);
  int32_t code = -1;
  uint32_t id = 0;
  if (event->type == Event_Type_Information) {
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    code = info->code;
    id = Edr_getIdWeak(info->document);
  } else {
    id = Edr_getIdWeak(static_cast<const Edr_Event_Error *>(event->data)->document);
  }
  std::lock_guard<std::mutex> lock(e->mutex);
  if (event->type == Event_Type_Information && code == edr_edit::kInfoEditable) e->editable[id]++;
  // An error ends the load as well; otherwise load() would wait for a document that never reports
  // kLoaded.
  if (event->type == Event_Type_Error || code == kLoaded) e->ended.insert(id);
  e->changed.notify_all();
}

class PresentationEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
    base_ = (fs::temp_directory_path() / ("tavelo-pptedit-" + std::to_string(getpid()))).string();
    fs::remove_all(base_);
    fs::create_directories(base_ + "/tmp");
  }
  // Runs after a skipped SetUp too, when base_ is still empty and nothing was created. lib_ is
  // still set when a test does not call stop() itself or leaves early on a failed assertion.
  void TearDown() override {
    if (lib_ != nullptr) stop();
    if (!base_.empty()) fs::remove_all(base_);
  }

  // Opens a library for editing or for viewing and listens to its events. The handlers are in
  // place before any document is loaded, so load() can rely on seeing how each load ends.
  void start(bool editable) {
    ASSERT_EQ(editable ? TaveloLib_create(&lib_, nullptr) : TaveloLib_createForViewer(&lib_, nullptr), 0);
    ASSERT_EQ(TaveloLib_setTempPath(lib_, (base_ + "/tmp").c_str()), 0);
    for (const char *dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/"})
      if (fs::exists(dir)) TaveloLib_installFonts(lib_, dir);
    {
      // Each library numbers its documents afresh.
      std::lock_guard<std::mutex> lock(events_.mutex);
      events_.editable.clear();
      // An id left over from an earlier library would match a new document with the same number,
      // and load() would return before that document had ended its load.
      events_.ended.clear();
    }
    WenaxContext *ctx = lib_->context;
    ASSERT_EQ(Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Information, onEvent, &events_), 0);
    ASSERT_EQ(Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Error, onEvent, &events_), 0);
  }
  // The handlers hold a pointer to events_ and sit in a queue reached through the library's
  // context, so they are taken off before the library is destroyed. Clearing lib_ lets start() be
  // called again and keeps TearDown from destroying it twice.
  void stop() {
    WenaxContext *ctx = lib_->context;
    Event_deregisterHandler(ctx->eventQueue, Event_Type_Information, onEvent, &events_);
    Event_deregisterHandler(ctx->eventQueue, Event_Type_Error, onEvent, &events_);
    TaveloLib_destroy(lib_);
    lib_ = nullptr;
  }

  // Loads the file and waits for its load to end; NULL when it did not load.
  TaveloDoc *load(const std::string &path) {
    TaveloDoc *doc = nullptr;
    if (TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0 ||
        doc == nullptr)
      return nullptr;
    // The same number that onEvent reads from the event's document, which is how the two sides are
    // matched.
    const uint32_t id = Edr_getId(doc->edr);
    Watchdog watchdog("presentation load");
    int pages = 0;
    TaveloDoc_getNumPages(doc, &pages);
    std::unique_lock<std::mutex> lock(events_.mutex);
    // The ending may have come in before this point. Since ended keeps the ids, the condition is
    // then already true and no notification is needed.
    events_.changed.wait(lock, [this, id] { return events_.ended.count(id) != 0; });
    // The lock must go before the queue is drained: events still waiting there run onEvent, which
    // takes the same mutex, and holding it here would block both sides.
    lock.unlock();
    // An editable event can still be queued behind the one that ended the load; after this the
    // counts read by editableEvents() are complete.
    Event_waitQueueEmpty(lib_->context->eventQueue);
    return doc;
  }
  int editableEvents(TaveloDoc *doc) {
    std::lock_guard<std::mutex> lock(events_.mutex);
    auto it = events_.editable.find(Edr_getId(doc->edr));
    return it != events_.editable.end() ? it->second : 0;
  }

  // Gives 0 only when the request was accepted and the callback reported neither an error nor a
  // state other than 0. The callback writes to c on this stack frame, so an accepted save has to
  // be waited for before returning.
  long save(TaveloDoc *doc, const std::string &target) {
    Completion c;
    Watchdog watchdog("presentation save");
    long err = TaveloDoc_save(doc, target.c_str(), 0, tavelotest::onSaved, &c);
    if (err != 0) return err;
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait(lock, [&] { return c.called; });
    return c.error != 0 ? c.error : c.state;
  }

  // Opens the file afresh, so for a saved file it shows that the save can be read back. The result
  // is -1 when there is no document or no count was given.
  int pagesOf(const std::string &path) {
    TaveloDoc *doc = load(path);
    if (doc == nullptr) return -1;
    int pages = -1;
    TaveloDoc_getNumPages(doc, &pages);
    TaveloDoc_destroy(doc);
    return pages;
  }

  // The text of each page of the file's PDF export.
  std::vector<std::string> pageTexts(const std::string &path, const std::string &name) {
    TaveloDoc *doc = load(path);
    if (doc == nullptr) return {};
    const std::string pdf = base_ + "/" + name + ".pdf";
    int state = -1;
    {
      Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
    }
    TaveloDoc_destroy(doc);
    int status = -1;
    // Error output is thrown away so that warnings do not end up in the text of a page.
    std::string text = qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null", &status);
    std::vector<std::string> pages;
    size_t at = 0;
    // pdftotext closes each page with a form feed, so "A\fB\f" gives the two pages "A" and "B",
    // and a blank page still gives an empty entry that keeps the indexes right.
    for (size_t feed; (feed = text.find('\f', at)) != std::string::npos; at = feed + 1)
      pages.push_back(text.substr(at, feed - at));
    return pages;
  }

  // Keeps a copy of a save where QZ_KEEP_SAVES names a directory, for checks with other tools.
  void keep(const std::string &path) {
    if (!fs::exists(path)) return;
    const char *dir = std::getenv("QZ_KEEP_SAVES");
    // An existing copy is overwritten, as copy_file would otherwise throw on the second run with
    // the same directory.
    if (dir != nullptr && *dir != '\0')
      fs::copy_file(path, fs::path(dir) / fs::path(path).filename(), fs::copy_options::overwrite_existing);
  }

  // The extensions asked for must be lower case and include the dot, since the file's own is
  // lowered before the lookup. Sorting gives a stable order, which directory_iterator does not
  // promise.
  std::vector<std::string> corpus(const std::set<std::string> &extensions) {
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(qz_test::corpusPath("slides"))) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (extensions.count(ext) != 0) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TaveloLib *lib_ = nullptr;
  Events events_;
  std::string base_;
};

bool listsSlides(const std::string &package) {
  // The space after the name matters: without it the enclosing "<p:sldIdLst>" would match too,
  // even with no slide in it.
  return qz_test::zipMember(package, "ppt/presentation.xml").find("<p:sldId ") != std::string::npos;
}

// Every presentation that loads whole, in an editable library and in a viewer.
TEST_F(PresentationEdit, CorpusPresentationsCarryTheirEditingOperations) {
  for (bool editable : {true, false}) {
    SCOPED_TRACE(editable ? "editable" : "viewer");
    start(editable);
    int ppt = 0, pptx = 0;
    for (const std::string &file : corpus({".ppt", ".pptx", ".pptm", ".ppsx", ".potx"})) {
      const bool binary = fs::path(file).extension() == ".ppt";
      if (!binary && !listsSlides(file)) continue;
      TaveloDoc *doc = load(file);
      if (doc == nullptr) continue;
      // A binary presentation is whole when it can be saved: a drawing that could not be read keeps it from
      // both saving and editing.
      const bool whole = binary ? Edr_isSavable(doc->edr) != 0 : Edr_getSectionCount(doc->edr) > 0;
      // Zeroed first, so an operation that is not filled in reads as null in the checks below.
      Edr_DocumentEditCallbacks table{};
      EXPECT_EQ(Edr_getDocumentEditCallback(doc->edr, &table), 0);
      if (whole) {
        (binary ? ppt : pptx)++;
        EXPECT_NE(table.deleteObject, nullptr) << file;
        EXPECT_NE(table.duplicateSection, nullptr) << file;
        // A viewer's document still has the operations in its table; what differs is this flag and
        // the missing editable event.
        EXPECT_EQ(table.editable, editable ? 1u : 0u) << file;
        EXPECT_EQ(editableEvents(doc), editable ? 1 : 0) << file;
      } else {
        EXPECT_EQ(table.duplicateSection, nullptr) << file;
      }
      TaveloDoc_destroy(doc);
    }
    std::printf("%s: %d PPT files and %d PPTX packages carry the operations\n", editable ? "editable" : "viewer", ppt,
                pptx);
    // Without these two checks the test would pass even if no file had loaded whole.
    EXPECT_GT(ppt, 0);
    EXPECT_GT(pptx, 0);
    stop();
  }
}

TEST_F(PresentationEdit, ADuplicatedPptSlideIsSavedAndShowsTheCopysText) {
  if (!qz_test::haveCommand("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string source = qz_test::corpusPath("slides/poi--test-data_slideshow_SampleShow.ppt");
  if (!fs::exists(source)) GTEST_SKIP() << "no such corpus file";
  start(true);
  const std::vector<std::string> before = pageTexts(source, "before");
  ASSERT_GE(before.size(), 2u);
  TaveloDoc *doc = load(source);
  ASSERT_NE(doc, nullptr);
  const int32_t slides = Edr_getSectionCount(doc->edr);
  // Sections count from 0: the second slide is copied to index 2, right behind itself. Slides A,
  // B, C become A, B, B, C.
  ASSERT_EQ(Edr_Document_Edit_duplicateSection(doc->edr, 1, 2), 0);
  EXPECT_EQ(Edr_getSectionCount(doc->edr), slides + 1);
  const std::string saved = base_ + "/duplicated.ppt";
  EXPECT_EQ(save(doc, saved), 0);
  TaveloDoc_destroy(doc);
  keep(saved);
  EXPECT_EQ(pagesOf(saved), int(before.size()) + 1);
  const std::vector<std::string> after = pageTexts(saved, "after");
  ASSERT_EQ(after.size(), before.size() + 1);
  // Two empty texts would compare equal and prove nothing about the copy.
  EXPECT_FALSE(before[1].empty());
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[1]) << "the copy shows the text of its source";
  // Pages behind the copy move up by one: before[2] is expected at after[3], which the message
  // calls page 4.
  for (size_t i = 2; i < before.size(); ++i) EXPECT_EQ(after[i + 1], before[i]) << "page " << i + 2;
}

TEST_F(PresentationEdit, ADuplicatedPptxSlideIsSavedWithEveryReferenceResolved) {
  const std::string source = qz_test::corpusPath("slides/poi--test-data_slideshow_SampleShow.pptx");
  if (!fs::exists(source)) GTEST_SKIP() << "no such corpus file";
  start(true);
  TaveloDoc *doc = load(source);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(Edr_Document_Edit_duplicateSection(doc->edr, 1, 2), 0);
  const std::string saved = base_ + "/duplicated.pptx";
  EXPECT_EQ(save(doc, saved), 0);
  TaveloDoc_destroy(doc);
  keep(saved);
  const std::regex sldId("<p:sldId ");
  auto count = [&](const std::string &package) {
    const std::string xml = qz_test::zipMember(package, "ppt/presentation.xml");
    return std::distance(std::sregex_iterator(xml.begin(), xml.end(), sldId), std::sregex_iterator());
  };
  EXPECT_EQ(count(saved), count(source) + 1);

  // Every relationship id a part names is one of its relationships, and every part is well-formed.
  int status = -1;
  std::string members = qz_test::runCommand("unzip -Z1 '" + saved + "' 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  const std::regex reference("\\br:(?:id|embed|link|pict|dm|lo|qs|cs)=\"([^\"]*)\"");
  int checked = 0;
  for (size_t at = 0, end; (end = members.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string name = members.substr(at, end - at);
    if (name.size() < 4 || (name.substr(name.size() - 4) != ".xml" && name.substr(name.size() - 5) != ".rels"))
      continue;
    const std::string xml = qz_test::zipMember(saved, name);
    const std::string part = base_ + "/part.xml";
    qz_test::writeFile(part, xml);
    qz_test::runCommand("xmllint --noout '" + part + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << name;
    const size_t slash = name.rfind('/');
    // The relationships of a part lie in a _rels folder beside it: "ppt/slides/slide2.xml" has
    // "ppt/slides/_rels/slide2.xml.rels", and a part at the root, with no slash in its name, has
    // "_rels/" directly in front.
    const std::string relsName = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + "_rels/" +
                                 name.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
    const std::string rels = qz_test::zipMember(saved, relsName);
    for (auto m = std::sregex_iterator(xml.begin(), xml.end(), reference); m != std::sregex_iterator(); ++m) {
      // An empty id points to no relationship, so there is nothing to look up.
      if ((*m)[1].str().empty()) continue;
      // The closing quote is part of the search, so that "rId1" is not taken as found because
      // "rId12" exists.
      EXPECT_NE(rels.find("Id=\"" + (*m)[1].str() + "\""), std::string::npos) << name << " names " << (*m)[1];
      checked++;
    }
  }
  // Guards against a pattern or a listing that matches nothing, which would leave the loop without
  // a single check.
  EXPECT_GT(checked, 0);
  EXPECT_EQ(pagesOf(saved), int(count(source)) + 1);
}

}  // namespace
