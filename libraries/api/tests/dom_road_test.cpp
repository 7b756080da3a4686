// The DOM events and frames of an HTML page loaded through the library: the focus events reach the page's
// own DOM event queue and its handlers, and a new frame starts loading its blank page.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "edr/dom.h"
#include "edr/domevents.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/traverse.h"
#include "edr/views.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "search/focus.h"
#include "tavelo_fixture.h"
#include "tavelo_internal.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

// One call of the script handler. The group pointer is kept for comparison only and holds no
// reference of its own.
struct Ran {
  Edr_Object *group;
  int32_t phase, type;
  std::string text;
};
// Taken by both recordHandler() and takeRan() around each use of ran.
std::mutex ranMutex;
std::vector<Ran> ran;

// Stands in for the script engine. The signature has no user pointer, so the calls are gathered in
// a variable at file level. A null text is stored as an empty string.
void recordHandler(Edr *, Edr_Object *group, int32_t phase, int32_t type, const char16_t *text, int32_t) {
  std::lock_guard<std::mutex> lock(ranMutex);
  ran.push_back({group, phase, type, text != nullptr ? qz_test::utf8(text) : ""});
}

// Returns the calls made since the previous takeRan() and leaves the list empty. The queue is
// drained before the mutex is taken; waiting with it held would deadlock against a handler that
// needs it to record.
std::vector<Ran> takeRan(Edr *doc) {
  Event_waitQueueEmpty(Edr_getDomEventQueue(doc));
  std::lock_guard<std::mutex> lock(ranMutex);
  std::vector<Ran> out;
  out.swap(ran);
  return out;
}

// Appends each hyperlink group in the order the traversal meets it. The data pointer must be the
// vector that linksOf() passes.
long collectLinks(Edr *, Edr_Object *o, int *, int *skip, void *data) {
  if (Edr_getObjectType(o) == Edr_ObjectType_Group && Edr_Object_isHyperlink(o)) {
    static_cast<std::vector<Edr_Object *> *>(data)->push_back(o);
    *skip = 1;
  }
  return 0;
}

// The references are claimed while the read lock is still held, so the pointers stay valid after
// it is released. The caller has to release each with Edr_Obj_releaseHandle().
std::vector<Edr_Object *> linksOf(Edr *doc) {
  std::vector<Edr_Object *> links;
  Edr_readLockDocument(doc);
  Edr_traverse(doc, collectLinks, nullptr, &links, 1, Edr_getRootGroup(doc));
  for (Edr_Object *l : links) EXPECT_EQ(Edr_Object_claimReference(doc, l), 0);
  Edr_readUnlockDocument(doc);
  return links;
}

class DomRoad : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/"});
  }
  void TearDown() override {
    // The engine's own table again, as start-up installed it.
    Edr_Services_installDom(Edr_Focus_domServices());
    // The document goes before the library that loaded it; it is null if loading failed.
    if (doc_ != nullptr) TaveloDoc_destroy(doc_);
    tavelotest::Library::TearDown();
  }
  // Returns the engine document inside doc_, which TearDown() destroys, so callers must not free
  // it. Call it once per test, as a second call would overwrite doc_. The page count is asked for
  // so that layout is done before the tests look at boxes and links.
  Edr *load(const std::string &html) {
    std::string path = tempFile("dom-road.html", html);
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
    if (doc_ == nullptr) return nullptr;
    int pages = -1;
    tavelotest::Watchdog watchdog("layout");
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
    return doc_->edr;
  }
  TaveloDoc *doc_ = nullptr;
};

TEST_F(DomRoad, FocusEventsReachThePagesHandlers) {
  Edr *edr = load(
      "<html><body><p><a id=\"first\" href=\"a.html\" onmouseover=\"over()\" onfocus=\"first()\" onblur=\"left()\">one</a> and "
      "<a href=\"b.html\" onfocus=\"second()\" onmouseout=\"out()\">two</a></p></body></html>");
  ASSERT_NE(edr, nullptr);
  ASSERT_NE(Edr_getDomEventQueue(edr), nullptr) << "every document of the engine has its DOM event queue";
  // The engine's DOM services answer with the laid-out boxes.
  int32_t box[4] = {0, 0, 0, 0}, page = -1;
  ASSERT_EQ(Edr_Dom_getAnchorBox(edr, u"first", box, &page), 0);
  EXPECT_EQ(page, 0);
  EXPECT_LT(box[0], box[2]);
  EXPECT_LT(box[1], box[3]);
  // The engine's table with a script engine that records what it is asked to run.
  static Edr_DomServices recording = *Edr_Focus_domServices();
  // Only this entry of the copied table changes, so the other services go on working. The copy is
  // static because it is installed by address and stays in use until TearDown() puts the engine's
  // table back.
  recording.runHandler = recordHandler;
  Edr_Services_installDom(&recording);
  std::vector<Edr_Object *> links = linksOf(edr);
  ASSERT_EQ(links.size(), 2u);
  // Throws away whatever loading caused to run, so the next list holds the focus events alone.
  takeRan(edr);

  ASSERT_EQ(Edr_Focus_set(edr, links[0], nullptr, 0), 0);
  std::vector<Ran> r = takeRan(edr);
  // Two calls because the first link has both onmouseover and onfocus; the order of the two is
  // checked as well.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "over()");
  EXPECT_EQ(r[0].type, 16);  // onmouseover
  EXPECT_EQ(r[1].text, "first()");
  EXPECT_EQ(r[1].type, edr_dom::kOnfocus);
  for (const Ran &x : r) {
    EXPECT_EQ(x.group, links[0]);
    EXPECT_EQ(x.phase, 0);
  }

  // Stepping on blurs the first link and focuses the second, through the next link in document order.
  ASSERT_EQ(Edr_Focus_step(edr, edr_focus::kRight, nullptr), 0);
  // The first link has no onmouseout and the second no onmouseover, so of the events of this step
  // only left() and second() have a handler, blur before focus.
  r = takeRan(edr);
  std::vector<std::string> texts;
  for (const Ran &x : r) texts.push_back(x.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"left()", "second()"}));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].group, links[0]);
  EXPECT_EQ(r[0].type, edr_dom::kOnblur);
  EXPECT_EQ(r[1].group, links[1]);

  // The second link has onmouseout but no onblur, so removing the focus runs a single handler.
  ASSERT_EQ(Edr_Focus_remove(edr), 0);
  r = takeRan(edr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, "out()");
  for (Edr_Object *l : links) Edr_Obj_releaseHandle(edr, l);
}

struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, int32_t>> transitions;
};
// The URL string belongs to this function: it is copied into the record first and then freed. A
// null URL is recorded as an empty string.
void onTransition(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *seen = static_cast<Seen *>(user);
  const auto *t = static_cast<const Edr_Event_Transition *>(event->data);
  char *url = Url_toUtf8String(t->url, Url_Segment_All);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->transitions.push_back({url != nullptr ? url : "", t->flags});
  Pal_Mem_free(url);
}

TEST_F(DomRoad, ANewFrameStartsLoadingItsBlankPage) {
  Edr *edr = load("<html><body><p>frames</p></body></html>");
  ASSERT_NE(edr, nullptr);
  WenaxContext *ctx = Edr_getWenaxContext(edr);
  Seen seen;
  // Registered before the frame is made, so its transition cannot be missed. The handler keeps the
  // address of a local variable and must be taken off before the test returns.
  ASSERT_EQ(Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Transition, onTransition, &seen), 0);
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(edr, Edr_getRootGroup(edr), Edr_InsertPosition_LastChild, 0, &group), 0);
  EXPECT_EQ(Edr_Primitive_htmlView(edr, group), 0);
  // Draining the queue first means the transition has been delivered by the time the handler is
  // removed; after that the record is read without its mutex.
  Event_waitQueueEmpty(ctx->eventQueue);
  EXPECT_EQ(Event_deregisterHandler(ctx->eventQueue, Event_Type_Transition, onTransition, &seen), 0);
  ASSERT_EQ(seen.transitions.size(), 1u);
  EXPECT_EQ(seen.transitions[0].first, "about:blank");
  EXPECT_EQ(seen.transitions[0].second, 16);
  Edr_Object *view = Edr_getViewFromFrame(edr, group);
  EXPECT_NE(view, nullptr) << "the group shows the frame's document";
  // The view comes with a handle of its own, released separately from the group's.
  if (view != nullptr) Edr_Obj_releaseHandle(edr, view);
  Edr_Obj_releaseHandle(edr, group);
}

}  // namespace
