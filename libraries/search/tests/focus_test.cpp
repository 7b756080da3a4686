// The focus of laid-out documents: setting and querying it, its strength and events, stepping it link by
// link, through nested documents and by tab index, which objects take it, and geometric navigation.
#include "search/focus.h"

#include <array>
#include <climits>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/domevents.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/views.h"
#include "layout/gui.h"
#include "layoutstore/container.h"
#include "layoutstore/modelservices.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "pal/event.h"
#include "search/geonav.h"
#include "store_fixture.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

using storetest::StoreTest;

constexpr int32_t kUnit = 65536 / 8;  // an eighth of an inch

const Edr_VisualServices *focusVisualServices() {
  static const Edr_VisualServices table = [] {
    Edr_VisualServices t = *Edr_Layout_visualServices();
    Edr_Focus_fillVisualServices(&t);
    return t;
  }();
  return &table;
}

struct Seen {
  int32_t eventClass, type;
  Edr_Object *target;
  uint64_t key;
};

class Focus : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Edr_Services_installVisual(focusVisualServices());
    // The next link in document order and the mouse events' positions come through the DOM services.
    Edr_Services_installDom(Edr_Focus_domServices());
    ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
    // The document's own queue takes its DOM events.
    ASSERT_EQ(Event_initialise(ctx_, &domQueue_), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, domQueue_, Event_Type_Document, recordDom, this), 0);
    Edr_setDomEventQueue(doc_, domQueue_);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Request, recordRequest, this), 0);
    section_ = group(doc_, root_);
  }
  void TearDown() override {
    Event_waitQueueEmpty(ctx_->eventQueue);
    Event_waitQueueEmpty(domQueue_);
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(doc_, &v);
    Edr_Visual_internal_clearFocus(doc_, v);
    if (nested_ != nullptr) {
      Edr_getVisualData(nested_, &v);
      Edr_Visual_internal_clearFocus(nested_, v);
    }
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) Edr_Obj_releaseHandle(it->first, it->second);
    Event_waitQueueEmpty(domQueue_);
    Edr_setDomEventQueue(doc_, nullptr);
    if (nested_ != nullptr) {
      Edr_setDomEventQueue(nested_, nullptr);
      Edr_destroy(nested_);
    }
    EXPECT_EQ(Event_finalise(&domQueue_), 0);
    Layout_installWidgetOps(nullptr);
    Edr_Services_installDom(nullptr);
    StoreTest::TearDown();
  }

  Edr *ownerOf(Edr_Object *o) { return nestedObjects_.count(o) != 0 ? nested_ : doc_; }
  static void recordDom(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<Focus *>(user);
    const auto *e = static_cast<const Edr_DomEvent *>(event->data);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->dom_.push_back({e->eventClass, e->type, e->target, e->data.key.key.code});
    }
    if (e->holdsTarget) Edr_Obj_releaseHandle(self->ownerOf(e->target), e->target);
  }
  static void recordRequest(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<Focus *>(user);
    const auto *r = static_cast<const Edr_Event_Request *>(event->data);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->requests_.push_back({r->kind, 0, r->object, 0});
    }
    // A focus request carries its object claimed for whoever handles it.
    if (r->object != nullptr) Edr_Obj_releaseHandle(self->ownerOf(r->object), r->object);
  }
  std::vector<Seen> events() {
    Event_waitQueueEmpty(domQueue_);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Seen> out;
    out.swap(dom_);
    return out;
  }
  std::vector<Seen> requests() {
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Seen> out;
    out.swap(requests_);
    return out;
  }

  Edr_Object *group(Edr *doc, Edr_Object *parent) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back({doc, g});
    if (doc == nested_) nestedObjects_.insert(g);
    return g;
  }
  // A hyperlink group with a text in it, in the document's section.
  Edr_Object *link(Edr *doc, Edr_Object *section) {
    Edr_Object *g = group(doc, section);
    Url *url = Url_create(u"http://example.com/a");
    EXPECT_NE(url, nullptr);
    EXPECT_EQ(Edr_Obj_setHyperlink(doc, g, url, 0), 0);
    Url_destroy(url);
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc, g, Edr_InsertPosition_LastChild, &t, u"link", 4), 0);
    held_.push_back({doc, t});
    if (doc == nested_) nestedObjects_.insert(t);
    texts_[g] = t;
    return g;
  }
  Edr_Object *link() { return link(doc_, section_); }
  // A page container of the document; items are added to it before the page is stored.
  DisplayCont *page(Edr *doc, int32_t number) {
    DisplayCont_Header h = {doc, 0, number, {0, -766306, 0x84000, 0}, 0};
    DisplayCont *c = nullptr;
    EXPECT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    return c;
  }
  // Shows the object (a link's text for a link) on the container with the box, in x, y, width, height
  // eighths of an inch, y going down from the page's top.
  Edr_Layout_StaticObject *show(DisplayCont *c, Edr_Object *object, int32_t x, int32_t y, int32_t w = 4,
                                int32_t h = 2) {
    auto t = texts_.find(object);
    Edr_Layout_StaticObject *o =
        Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, t != texts_.end() ? t->second : object, nullptr, 0);
    o->box = {x * kUnit, -(y + h) * kUnit, (x + w) * kUnit, -y * kUnit};
    Edr_Layout_StaticObject **end = &c->first.objects;
    while (*end != nullptr) end = &(*end)->next;
    *end = o;
    return o;
  }
  long store(Edr *doc, DisplayCont *c, int32_t number) {
    Edr_Layout_PageInfo info = {};
    info.page = number;
    return Edr_Layout_addPage(doc, c, &info);
  }
  Edr_VisualData *visual(Edr *doc) {
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(doc, &v);
    return v;
  }
  Edr_Object *focused(Edr *doc) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Focus_get(doc, &o, nullptr, nullptr), 0);
    if (o != nullptr) Edr_Obj_releaseHandle(doc, o);
    return o;
  }
  // The focus shown on a link is on its text.
  Edr_Object *textOf(Edr_Object *link) { return texts_[link]; }
  bool focusOn(Edr *doc, Edr_Object *linkGroup) {
    Edr_Object *f = focused(doc);
    return f == linkGroup || f == textOf(linkGroup);
  }

  Edr_Object *section_ = nullptr;
  Edr *nested_ = nullptr;
  Event_Queue *domQueue_ = nullptr;
  std::vector<std::pair<Edr *, Edr_Object *>> held_;
  std::set<Edr_Object *> nestedObjects_;
  std::map<Edr_Object *, Edr_Object *> texts_;
  std::mutex mutex_;
  std::vector<Seen> dom_, requests_;
};

// ---- Setting and querying ----

TEST_F(Focus, SettingSendsFocusEventsAndTheQueriesFollowIt) {
  Edr_Object *a = link(), *b = link();
  DisplayCont *c = page(doc_, 0);
  show(c, a, 8, 8);
  show(c, b, 8, 16);
  ASSERT_EQ(store(doc_, c, 0), 0);

  ASSERT_EQ(Edr_Focus_set(doc_, a, nullptr, 0), 0);
  EXPECT_EQ(focused(doc_), a);
  EXPECT_EQ(Edr_Focus_anyActive(doc_), 1);
  std::vector<Seen> e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].type, 16);  // onmouseover
  EXPECT_EQ(e[1].eventClass, 4);
  EXPECT_EQ(e[1].type, 8);  // onfocus
  // Setting it again the same way changes nothing and sends nothing.
  ASSERT_EQ(Edr_Focus_set(doc_, a, nullptr, 0), 0);
  EXPECT_TRUE(events().empty());

  // The box without the highlight is the highlight box moved in by 1820 on every side: the item's box.
  int32_t pageNo = -2;
  BoundingBox box{};
  Edr *fd = nullptr;
  Edr_Object *fo = nullptr;
  ASSERT_EQ(Edr_Focus_getEdrNoHighlight(doc_, &pageNo, &box, &fd, &fo, nullptr, nullptr), 0);
  const BoundingBox h = visual(doc_)->highlightBox;
  EXPECT_EQ(box.x0, h.x0 + 1820);
  EXPECT_EQ(box.y0, h.y0 + 1820);
  EXPECT_EQ(box.x1, h.x1 - 1820);
  EXPECT_EQ(box.y1, h.y1 - 1820);
  EXPECT_EQ(box.x0, 8 * kUnit);
  EXPECT_EQ(box.y1, -8 * kUnit);
  EXPECT_EQ(pageNo, 0);
  EXPECT_EQ(fd, doc_);
  EXPECT_EQ(fo, a);
  Edr_Obj_releaseHandle(fd, fo);
  Edr_destroy(fd);

  int32_t linkClass = -1, ordinal = -2;
  Url *url = nullptr;
  uint32_t flags = 0;
  ASSERT_EQ(Edr_Focus_getInfo(doc_, &linkClass, &url, &ordinal, &flags), 0);
  EXPECT_EQ(linkClass, 2);
  ASSERT_NE(url, nullptr);
  Url_destroy(url);
  EXPECT_EQ(ordinal, 1);  // a link's text is counted before the link
  ASSERT_EQ(Edr_Focus_getUrl(doc_, &url), 0);
  EXPECT_NE(url, nullptr);
  Url_destroy(url);
  EXPECT_EQ(Edr_Focus_isFocus(doc_, a, nullptr), 1);
  EXPECT_EQ(Edr_Focus_isFocus(doc_, b, nullptr), 0);

  // Moving on blurs the old object and focuses the new one.
  ASSERT_EQ(Edr_Focus_set(doc_, b, nullptr, 0), 0);
  e = events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].type, 19);  // onmouseout
  EXPECT_EQ(e[0].target, a);
  EXPECT_EQ(e[1].type, 9);  // onblur
  EXPECT_EQ(e[2].type, 16);
  EXPECT_EQ(e[3].type, 8);
  EXPECT_EQ(e[3].target, b);

  ASSERT_EQ(Edr_Focus_remove(doc_), 0);
  EXPECT_EQ(focused(doc_), nullptr);
  EXPECT_EQ(Edr_Focus_anyActive(doc_), 0);
  ASSERT_EQ(Edr_Focus_getInfo(doc_, &linkClass, &url, &ordinal, &flags), 0);
  EXPECT_EQ(linkClass, 0);
  EXPECT_EQ(ordinal, -1);
}

// After a layout run the focus is shown again where it was, with its strength, and nobody is told.
TEST_F(Focus, ReapplyingShowsTheFocusAgainWithoutEvents) {
  Edr_Object *a = link();
  DisplayCont *c = page(doc_, 0);
  show(c, a, 8, 8);
  ASSERT_EQ(store(doc_, c, 0), 0);
  ASSERT_EQ(Edr_Focus_set(doc_, a, nullptr, 1), 0);
  events();
  DisplayCont *shown = visual(doc_)->pages->root;
  Edr_Layout_destroyDecorations(shown);
  ASSERT_EQ(Edr_Focus_reapply(doc_), 0);
  EXPECT_NE(shown->decorations, nullptr);
  EXPECT_EQ(focused(doc_), a);
  EXPECT_EQ(Edr_Focus_getStrength(doc_), 1);
  EXPECT_TRUE(events().empty());
  // The visual services' entry does the same for the document manager.
  Edr_Layout_destroyDecorations(shown);
  focusVisualServices()->focusReapply(doc_);
  EXPECT_NE(shown->decorations, nullptr);
}

TEST_F(Focus, ARootDocumentTakesNoFocus) {
  Edr_Object *a = link();
  DisplayCont *c = page(doc_, 0);
  show(c, a, 8, 8);
  ASSERT_EQ(store(doc_, c, 0), 0);
  // A top-level document of no format is the wrapper that shows top-level documents.
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kUnknown), 0);
  EXPECT_EQ(Edr_Focus_set(doc_, a, nullptr, 0), 0);
  EXPECT_EQ(focused(doc_), nullptr);
  EXPECT_EQ(visual(doc_)->pages->root->decorations, nullptr);
  EXPECT_TRUE(events().empty());
}

TEST_F(Focus, ARefusedStrongFocusKeepsTheStrengthAndSendsTheTabKey) {
  Edr_Object *a = link();
  DisplayCont *c = page(doc_, 0);
  show(c, a, 8, 8);
  ASSERT_EQ(store(doc_, c, 0), 0);
  ASSERT_EQ(Edr_Focus_set(doc_, a, nullptr, 0), 0);
  events();
  ASSERT_EQ(Edr_Focus_setStrength(doc_, 2), 0);
  EXPECT_EQ(Edr_Focus_getStrength(doc_), 0);
  std::vector<Seen> e = events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].eventClass, 4);
  EXPECT_EQ(e[0].type, 28);  // onhardfocusgn
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(e[i + 1].type, 12 + i);  // onkeydown, onkeypress, onkeyup
    EXPECT_EQ(e[i + 1].key, 9u);
    EXPECT_EQ(e[i + 1].target, a);
  }
  // Back to normal strength is allowed and, being no change, sends nothing.
  ASSERT_EQ(Edr_Focus_setStrength(doc_, 0), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(Focus, ItemInfoAndBoxesOfObjects) {
  int32_t linkClass = -1;
  EXPECT_EQ(Edr_Layout_getItemInfo(doc_, nullptr, &linkClass, nullptr, nullptr, nullptr), 1537);
  EXPECT_EQ(linkClass, 0);
  EXPECT_EQ(Edr_Layout_getItemInfo(nullptr, section_, &linkClass, nullptr, nullptr, nullptr), 1537);

  Edr_Object *a = link(), *unlaid = link();
  BoundingBox box{1, 1, 1, 1};
  int32_t at = -2;
  // No pages yet: a zero box and page -1.
  ASSERT_EQ(Edr_Layout_getObjBox(doc_, a, &box, &at), 0);
  EXPECT_EQ(box.x1, 0);
  EXPECT_EQ(at, -1);
  DisplayCont *c = page(doc_, 0);
  show(c, a, 8, 8);
  ASSERT_EQ(store(doc_, c, 0), 0);
  ASSERT_EQ(Edr_Layout_getObjBox(doc_, a, &box, &at), 0);
  EXPECT_EQ(box.x0, 8 * kUnit);
  EXPECT_EQ(box.x1, 12 * kUnit);
  EXPECT_EQ(at, 0);
  ASSERT_EQ(Edr_Layout_getObjBox(doc_, unlaid, &box, &at), 0);
  EXPECT_EQ(box.x1, 0);
  EXPECT_EQ(at, -1);
  // Nothing laid out to show the focus: it goes to the next sibling, here none, and is no error.
  EXPECT_EQ(Edr_Focus_set(doc_, unlaid, nullptr, 0), 0);
  EXPECT_EQ(focused(doc_), nullptr);
}

TEST_F(Focus, TabIndexesAreStoredThroughTheModel) {
  Edr_Object *a = link();
  Edr_Services_installFocus(nullptr);
  EXPECT_EQ(Edr_Focus_setTabIndex(doc_, a, 5), 0x6FF);
  Edr_Services_installFocus(Edr_Focus_services());
  const struct { int32_t index, stored; } cases[] = {{5, 5}, {32767, 32767}, {32768, 0}, {40000, 0}, {-1, 0}, {0, 0}};
  for (const auto &k : cases) {
    ASSERT_EQ(Edr_Focus_setTabIndex(doc_, a, k.index), 0) << k.index;
    EXPECT_EQ(static_cast<int16_t>(Edr_getGroupData(a)->extras->reserved), k.stored) << k.index;
  }
  Edr_Services_installFocus(nullptr);
}

// ---- Stepping in document order ----

TEST_F(Focus, SteppingWrapsPassesOverUnlaidLinksAndStopsWithoutWrapping) {
  Edr_Object *a = link(), *hidden = link(), *b = link(), *c = link();
  DisplayCont *p = page(doc_, 0);
  show(p, a, 8, 8);
  show(p, b, 8, 16);
  show(p, c, 8, 24);
  ASSERT_EQ(store(doc_, p, 0), 0);
  (void)hidden;
  ASSERT_EQ(Edr_Focus_set(doc_, a, nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, b));  // the link that is not laid out is passed over
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, c));
  // From the last link without wrapping: nothing, result code 2.
  int32_t code = -1;
  ASSERT_EQ(Edr_Focus_stepWithCheck(doc_, edr_focus::kRight | edr_focus::kNoWrap, nullptr, nullptr, nullptr, &code), 0);
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(focusOn(doc_, c));
  // With wrapping, back to the first.
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, a));
  // Backwards from the first wraps to the last; a count of 2 moves two links.
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kLeft, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, c));
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kUp | 2, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, a));
}

TEST_F(Focus, ACheckedStepPassesOverAndStops) {
  Edr_Object *a = link(), *b = link(), *c = link();
  DisplayCont *p = page(doc_, 0);
  show(p, a, 8, 8);
  show(p, b, 8, 16);
  show(p, c, 8, 24);
  ASSERT_EQ(store(doc_, p, 0), 0);
  ASSERT_EQ(Edr_Focus_set(doc_, a, nullptr, 0), 0);
  struct Check {
    std::vector<Edr_Object *> asked;
    long answer;
    Edr_Object *passOver;
  } check{{}, 0, nullptr};
  auto fn = [](Edr *, Edr *, Edr_Object *candidate, const BoundingBox *, uint32_t, void *user) -> long {
    auto *k = static_cast<Check *>(user);
    k->asked.push_back(candidate);
    return candidate == k->passOver ? 1 : k->answer;
  };
  // Passing over b goes on to c, which is taken.
  check.passOver = b;
  int32_t code = -1;
  ASSERT_EQ(Edr_Focus_stepWithCheck(doc_, edr_focus::kRight, nullptr, fn, &check, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(focusOn(doc_, c));
  // An answer other than 0 and 1 stops with that answer and leaves the focus.
  check.answer = 7;
  check.passOver = nullptr;
  ASSERT_EQ(Edr_Focus_stepWithCheck(doc_, edr_focus::kRight, nullptr, fn, &check, &code), 0);
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(focusOn(doc_, c));
}

TEST_F(Focus, FromTheLastLinkOfANestedDocumentTheStepGoesOnAfterTheFrame) {
  Edr_Object *nestedRoot = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &nested_, &nestedRoot), 0);
  held_.push_back({nested_, nestedRoot});
  nestedObjects_.insert(nestedRoot);
  Edr_setDomEventQueue(nested_, domQueue_);
  ASSERT_EQ(Edr_setDocType(nested_, edr_doctype::kWordml), 0);
  Edr_Object *nestedSection = group(nested_, nestedRoot);
  Edr_Object *n1 = link(nested_, nestedSection), *n2 = link(nested_, nestedSection);

  Edr_Object *a = link();
  Edr_Object *frame = group(doc_, section_);
  Edr_Object *view = nullptr;
  ASSERT_EQ(Edr_Primitive_view(doc_, frame, Edr_InsertPosition_LastChild, &view, nested_, 0, nullptr, 0), 0);
  held_.push_back({doc_, view});
  Edr_Object *b = link();

  DisplayCont *np = page(nested_, 0);
  show(np, n1, 1, 1);
  show(np, n2, 1, 5);
  ASSERT_EQ(store(nested_, np, 0), 0);
  DisplayCont *p = page(doc_, 0);
  show(p, a, 8, 8);
  DisplayCont_Header h = {doc_, 0, 0, {8 * kUnit, -40 * kUnit, 40 * kUnit, -16 * kUnit}, 0};
  DisplayCont *viewCont = nullptr;
  ASSERT_EQ(Layout_Container_create(&viewCont, &h, view), 0);
  p->next = viewCont;
  DisplayCont *after = page(doc_, 0);
  viewCont->next = after;
  show(after, b, 8, 48);
  ASSERT_EQ(store(doc_, p, 0), 0);

  // Focusing the nested link focuses the frame in the parent; the queries follow the frame into the
  // nested document, whose box lies at the frame's corner.
  ASSERT_EQ(Edr_Focus_set(nested_, n2, nullptr, 0), 0);
  EXPECT_EQ(focused(doc_), frame);
  EXPECT_TRUE(focusOn(nested_, n2));
  Edr *fd = nullptr;
  Edr_Object *fo = nullptr;
  BoundingBox box{};
  ASSERT_EQ(Edr_Focus_getEdrNoHighlight(doc_, nullptr, &box, &fd, &fo, nullptr, nullptr), 0);
  EXPECT_EQ(fd, nested_);
  EXPECT_EQ(fo, n2);
  EXPECT_EQ(box.x0, 8 * kUnit + 1 * kUnit);
  EXPECT_EQ(box.y1, -16 * kUnit - 5 * kUnit);
  Edr_Obj_releaseHandle(fd, fo);
  Edr_destroy(fd);
  EXPECT_EQ(Edr_Focus_anyActive(doc_), 1);

  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, b));
  EXPECT_EQ(focused(nested_), nullptr);
}

TEST_F(Focus, TabbingFollowsTabIndexes) {
  Edr_Object *links[3] = {link(), link(), link()};
  const int32_t indexes[3] = {3, 1, 2};
  Edr_Services_installFocus(Edr_Focus_services());
  for (int i = 0; i < 3; i++) ASSERT_EQ(Edr_Focus_setTabIndex(doc_, links[i], indexes[i]), 0);
  Edr_Services_installFocus(nullptr);
  // From 1 to 2, from 2 to 3, and from 3 nothing: 1547.
  ASSERT_EQ(Edr_Focus_tabForward(doc_, links[1]), 0);
  ASSERT_EQ(Edr_Focus_tabForward(doc_, links[2]), 0);
  EXPECT_EQ(Edr_Focus_tabForward(doc_, links[0]), edr_focus::kNoTabTarget);
  std::vector<Seen> r = requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].eventClass, 3);
  EXPECT_EQ(r[0].target, links[2]);
  EXPECT_EQ(r[1].target, links[0]);
  // Backwards from 3 to 2; an object that is not focusable has no place.
  ASSERT_EQ(Edr_Focus_tabBack(doc_, links[0]), 0);
  EXPECT_EQ(requests()[0].target, links[2]);
  EXPECT_EQ(Edr_Focus_tabForward(doc_, section_), edr_focus::kNoTabTarget);
  ASSERT_EQ(Edr_Focus_blur(doc_), 0);
  r = requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].eventClass, 4);
}

TEST_F(Focus, WhichObjectsMayTakeTheFocus) {
  // Outside HTML only hyperlinks do.
  Edr_Object *a = link(), *plain = group(doc_, section_);
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, a), 1);
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, plain), 0);
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, root_), 0);
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, textOf(a)), 0);

  // HTML form controls by their widget state: bits 8, 9 and 14 all.
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHtml), 0);
  Ustrdict *dict = Ustrdict_create("");
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(Edr_setStringDictionary(doc_, dict), 0);
  Edr_Object *input = group(doc_, section_);
  ASSERT_EQ(Edr_Obj_setGroupType(doc_, input, Ustrdict_addCharString(dict, "INPUT")), 0);
  static uint32_t state = 0;
  static const Layout_WidgetOps ops = {[](Widget *, uint32_t *s) -> long {
    *s = state;
    return 0;
  }};
  Layout_installWidgetOps(&ops);
  int widget = 0;
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, input, Edr_ManagerType_Widget, &widget), 0);
  state = 0x4300;
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, input), 1);
  state = 0x0300;
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, input), 0);
  // A control whose state lacks bit 9 does not take the focus at all.
  state = 0x4100;
  EXPECT_EQ(Edr_Focus_set(doc_, input, nullptr, 0), 0);
  EXPECT_EQ(focused(doc_), nullptr);
  EXPECT_TRUE(events().empty());
  ASSERT_EQ(Edr_Obj_unsetGroupManager(doc_, input), 0);

  // Other elements by their handlers: a click handler always, a mouse-over handler only without focusable
  // groups below; BODY never.
  Edr_Object *clickable = group(doc_, section_), *hover = group(doc_, section_);
  ASSERT_EQ(Edr_Object_createGroupOptional(clickable), 0);
  ASSERT_EQ(Edr_Object_createGroupOptional(hover), 0);
  Edr_EventHandlerNode click{20, 0, 0, nullptr, 0, nullptr}, over{16, 0, 0, nullptr, 0, nullptr};
  Edr_getGroupData(clickable)->extras->eventHandlers = &click;
  Edr_getGroupData(hover)->extras->eventHandlers = &over;
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, clickable), 1);
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, hover), 1);
  Edr_Object *inner = group(doc_, hover);
  ASSERT_EQ(Edr_Object_createGroupOptional(inner), 0);
  Edr_getGroupData(inner)->extras->eventHandlers = &click;
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, hover), 0);
  Edr_Object *body = group(doc_, section_);
  ASSERT_EQ(Edr_Obj_setGroupType(doc_, body, Ustrdict_addCharString(dict, "BODY")), 0);
  EXPECT_EQ(Edr_Focus_mayReceiveFocus(doc_, body), 0);
  for (Edr_Object *g : {clickable, hover, inner}) Edr_getGroupData(g)->extras->eventHandlers = nullptr;
}

// ---- Geometric navigation ----

class Navigation : public Focus {
 protected:
  void SetUp() override {
    Focus::SetUp();
    ctx_->loader->navigationSetting = 1;
  }
  // Links at the boxes (x, y, width, height in eighths of an inch), all on page 0.
  std::vector<Edr_Object *> layOut(std::initializer_list<std::array<int32_t, 4>> boxes) {
    std::vector<Edr_Object *> out;
    DisplayCont *p = page(doc_, 0);
    for (const auto &b : boxes) {
      out.push_back(link());
      show(p, out.back(), b[0], b[1], b[2], b[3]);
    }
    EXPECT_EQ(store(doc_, p, 0), 0);
    return out;
  }
};

TEST_F(Navigation, StraightAheadWinsOverANearerDiagonal) {
  // The origin; one far to the right at the same height; one nearer but well below.
  std::vector<Edr_Object *> l = layOut({{{0, 0, 4, 2}}, {{40, 0, 4, 2}}, {{8, 20, 4, 2}}});
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, l[1]));
  // Down from the origin reaches the one below; left of the origin is nothing.
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kDown, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, l[2]));
  int32_t code = -1;
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_stepWithCheck(doc_, edr_focus::kLeft, nullptr, nullptr, nullptr, &code), 0);
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(focusOn(doc_, l[0]));
}

TEST_F(Navigation, EqualDistancesGoToTheNearerCrossCentreThenTheLater) {
  // Both 8 ahead at the same distance (a cross gap of 1 each), one nearer the origin's centre.
  std::vector<Edr_Object *> l = layOut({{{0, 10, 4, 4}}, {{12, 15, 4, 2}}, {{12, 5, 4, 4}}});
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, l[1]));  // its centre 4 from the origin's, against 5

  // With equal offsets the one met later wins.
  std::vector<Edr_Object *> m;
  DisplayCont *p = page(doc_, 1);
  for (int32_t y : {26, 34}) {
    m.push_back(link());
    show(p, m.back(), 12, y, 4, 2);
  }
  m.push_back(link());
  show(p, m.back(), 0, 30, 4, 2);
  ASSERT_EQ(store(doc_, p, 1), 0);
  ASSERT_EQ(Edr_Focus_set(doc_, m[2], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, m[1]));
}

TEST_F(Navigation, ABlockedCandidateIsPassedForOneBeyondOrKeptWhenOnlyPartlyHidden) {
  // Eighths of an inch, y up in the navigation frame: the origin at [4, 8] x [0, 4]; the target below to
  // the right at [40, 44] x [-30, -26]; an area from left of the origin to the target's edge spans the
  // corridor between them; a link far ahead on the origin's row lies beyond.
  auto at = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return std::array<int32_t, 4>{x0, -y1, x1 - x0, y1 - y0};
  };
  std::vector<Edr_Object *> l = layOut({at(4, 0, 8, 4), at(40, -30, 44, -26), at(0, -32, 38, -2), at(70, 0, 74, 4)});
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, l[3]));

  // Only partly in the way (its top below the corridor's upper edge), with nothing beyond: the target.
  Edr_Layout_Page *first = visual(doc_)->pages;
  Edr_Layout_StaticObject *items = first->root->first.objects;
  Edr_Layout_StaticObject *blocker = items->next->next, *beyond = blocker->next;
  blocker->box.y1 = -26 * kUnit;
  beyond->box = {};
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, l[1]));

  // Obstruction on its own: clear, partly, blocked.
  const BoundingBox o = {4 * kUnit, 0, 8 * kUnit, 4 * kUnit}, t = {40 * kUnit, -30 * kUnit, 44 * kUnit, -26 * kUnit};
  int32_t state = -1;
  ASSERT_EQ(GeoNav_isObstructed(doc_, &o, &t, -1, edr_focus::kRight, nullptr, &state), 0);
  EXPECT_EQ(state, 1);
  blocker->box.y1 = -2 * kUnit;
  ASSERT_EQ(GeoNav_isObstructed(doc_, &o, &t, -1, edr_focus::kRight, nullptr, &state), 0);
  EXPECT_EQ(state, 2);
  blocker->box.y1 = -31 * kUnit;
  ASSERT_EQ(GeoNav_isObstructed(doc_, &o, &t, -1, edr_focus::kRight, nullptr, &state), 0);
  EXPECT_EQ(state, 0);
}

TEST_F(Navigation, MovingRightInATableKeepsTheRow) {
  // The origin cell; the next cell of its row; the next cell of the row below lies a little nearer.
  auto at = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return std::array<int32_t, 4>{x0, -y1, x1 - x0, y1 - y0};
  };
  std::vector<Edr_Object *> l = layOut({at(0, 0, 10, 4), at(14, 0, 24, 4), at(12, -5, 22, -1)});
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  ASSERT_EQ(Edr_Focus_step(doc_, edr_focus::kRight, nullptr), 0);
  EXPECT_TRUE(focusOn(doc_, l[1]));
}

TEST_F(Navigation, ItemsNearbyReportsEachPossibleDirectionAndMovesNothing) {
  // The origin with neighbours above, below and to the right; nothing to its left.
  std::vector<Edr_Object *> l = layOut({{{10, 10, 4, 2}}, {{10, 2, 4, 2}}, {{10, 18, 4, 2}}, {{20, 10, 4, 2}}});
  uint32_t found = 99;
  auto accept = [](Edr *, Edr *, Edr_Object *, const BoundingBox *, uint32_t, void *) -> long { return 0; };
  EXPECT_EQ(Edr_FocusItemsNearby(doc_, 15, nullptr, accept, nullptr, &found), 0);  // nothing focused yet
  ASSERT_EQ(Edr_Focus_set(doc_, l[0], nullptr, 0), 0);
  EXPECT_EQ(Edr_FocusItemsNearby(doc_, 15, nullptr, accept, nullptr, &found), 1);
  EXPECT_EQ(found, 1u | 2u | 8u);
  EXPECT_TRUE(focusOn(doc_, l[0]));
  EXPECT_EQ(Edr_FocusItemsNearby(doc_, 4, nullptr, accept, nullptr, &found), 1);
  EXPECT_EQ(found, 0u);
}

TEST(GeoNavFrame, DirectionsSwapAndMirror) {
  const BoundingBox b = {1, 2, 3, 4};
  const struct {
    uint32_t direction;
    BoundingBox out;
  } cases[] = {{edr_focus::kRight, {1, 2, 3, 4}},
               {edr_focus::kLeft, {-3, 2, -1, 4}},
               {edr_focus::kUp, {2, 1, 4, 3}},
               {edr_focus::kDown, {-4, 1, -2, 3}}};
  for (const auto &c : cases) {
    BoundingBox out{};
    GeoNav_transformCoords(&out, &b, c.direction);
    EXPECT_EQ(out.x0, c.out.x0) << c.direction;
    EXPECT_EQ(out.y0, c.out.y0) << c.direction;
    EXPECT_EQ(out.x1, c.out.x1) << c.direction;
    EXPECT_EQ(out.y1, c.out.y1) << c.direction;
  }
  EXPECT_EQ(GeoNav_getNavigationSetting(nullptr), 0);
}

TEST(GeoNavFrame, SufficientlyInside) {
  const BoundingBox limit = {0, 0, 100, 100};
  const struct {
    BoundingBox area;
    int inside;
  } cases[] = {{{10, 10, 20, 20}, 1},  {{100, 10, 120, 20}, 0}, {{95, 10, 120, 20}, 0},
               {{85, 10, 120, 20}, 1}, {{-30, 10, 10, 20}, 1},  {{-30, 10, 5, 20}, 0},
               {{10, -30, 20, 10}, 1}, {{10, -30, 20, 5}, 0},   {{10, 95, 20, 130}, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(GeoNav_isSufficientlyInside(&limit, &c.area), c.inside)
        << c.area.x0 << "," << c.area.y0 << "," << c.area.x1 << "," << c.area.y1;
}

}  // namespace
