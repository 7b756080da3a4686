// Hit testing on laid-out pages (exact hits of paths at the test pixel, out-of-date pages, distances and
// ties, the content criterion, the directional modes, neighbour pages) and the page queries that read runs
// without measuring them (page text, titles, bounds, decoration limits).
#include "search/hittest.h"

#include <climits>
#include <string>
#include <vector>

#include "display/render_types.h"
#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "layoutstore/container.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "renderer/object_renderers.h"
#include "renderer/raster_hooks.h"
#include "renderer/renderer.h"
#include "search/decorations.h"
#include "search/visual.h"
#include "store_fixture.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"
#include "wasp/transform.h"

namespace {

using storetest::StoreTest;
// Page coordinates count 65536 to the inch and y grows upwards from the page's top at 0, so a box
// in the first inch of a page runs from -kInch to 0. The divisions are whole-number ones: kInch /
// 20 is 3276.
constexpr int32_t kInch = 65536;

// Sets up a document with one section group, the renderer and a tiny screen to draw test pixels
// on. Text objects made by text() are held until TearDown, but pages claimed by page() are not
// released there: a test that uses them has to call releasePages itself before it ends.
class HitTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
    ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &section_), 0);
    // One 16-bit value for each of the 10 x 10 pixels. The screen is handed a pointer into this
    // vector, so the vector must not be resized while the screen exists.
    pixels_.assign(100, 0);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, 10, 10, Wasp_Format_B5G6R5, 96, pixels_.data()), 0);
  }
  // Runs against the order of SetUp: the object handles go while the document still exists, and
  // the screen goes before Wasp is finalised. Installing null clears the renderer's hooks, so none
  // stays in place for a later test.
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    Edr_Obj_releaseHandle(doc_, section_);
    Wasp_Screen_destroy(screen_);
    Edr_Renderer_finalise(ctx_);
    Edr_Layout_installRendererServices(nullptr);
    Renderer_installRaster(nullptr);
    CompactPath_installDisplayHooks(nullptr);
    Wasp_finalise(ctx_);
    StoreTest::TearDown();
  }
  // Each call appends to the same section, so objects created one after another are following
  // siblings. The out-of-date test depends on that.
  Edr_Object *text(const char16_t *s) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &t, s,
                                 static_cast<int32_t>(std::char_traits<char16_t>::length(s))),
              0);
    // An exact hit test refuses a page when one of its objects, or a following sibling, carries
    // this bit. Clearing it lets every test start with objects that count as laid out.
    Edr_Object_clearHeaderBits(t, edr_hdr::kChanged);
    held_.push_back(t);
    return t;
  }
  // A run of the whole text object at the page box.
  Edr_Layout_StaticObject *run(Edr_Object *model, BoundingBox box) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, model, nullptr, 0);
    const Edr_TextData *t = Edr_getTextData(model);
    // The run points into the model object's own characters instead of copying them, so the text
    // must outlive the run. It also lets a test cut a run to one line by moving the pointer and
    // the count.
    o->u.text.characters = t->characters;
    o->u.text.count = static_cast<uint32_t>(t->count);
    o->box = box;
    o->flags &= ~edr_layout_flag::kFocusMask;
    return o;
  }
  // A rectangle outlined with a stroke of a tenth of an inch.
  Edr_Layout_StaticObject *outline(Edr_Object *model, BoundingBox box) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Path, model, nullptr, 0);
    EXPECT_EQ(Wasp_Path_create(&o->u.path.path, Wasp_Path_DefaultResolution), 0);
    EXPECT_EQ(Wasp_Path_box(o->u.path.path, &box), 0);
    // Hands the path over to the layout object, which is why nothing in the fixture destroys it.
    o->u.path.ownsPath = 1;
    o->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
    o->u.path.attrs->stroked = 1;
    o->u.path.attrs->paint.stroke.width = kInch / 10;
    o->u.path.fill.kind = edr_layout_fill::kSolid;
    o->u.path.fill.value.colour = {0, 0, 0, 255};
    // A stroke lies half on either side of its path, so the box grows by half the stroke width, a
    // twentieth of an inch or 3276 units, on every side. With the bare rectangle as its box, the
    // outer half of the stroke would lie outside it.
    o->box = {box.x0 - kInch / 20, box.y0 - kInch / 20, box.x1 + kInch / 20, box.y1 + kInch / 20};
    o->flags &= ~edr_layout_flag::kFocusMask;
    return o;
  }
  // A page of the objects in order, not held.
  void addOnly(int32_t index, std::vector<Edr_Layout_StaticObject *> objects) {
    DisplayCont *c = root(0, index);
    // Each object is pushed at the head of the list, so going from the last to the first leaves
    // the list in the vector's order. That order matters because the later object wins a tie. An
    // empty vector skips the loop and gives an empty page.
    for (size_t i = objects.size(); i-- > 0;) {
      objects[i]->next = c->first.objects;
      c->first.objects = objects[i];
    }
    EXPECT_EQ(add(0, index, c), 0);
  }
  // A page of the objects in order, held until releasePages.
  Edr_Layout_Page *page(int32_t index, std::vector<Edr_Layout_StaticObject *> objects) {
    DisplayCont *c = root(0, index);
    for (size_t i = objects.size(); i-- > 0;) {
      objects[i]->next = c->first.objects;
      c->first.objects = objects[i];
    }
    EXPECT_EQ(add(0, index, c), 0);
    Edr_Layout_Page *p = nullptr;
    // Claims the stored page for reading. releasePages has to give it back with the same access
    // kind.
    EXPECT_EQ(Edr_Layout_getPage(&p, doc_, 0, index, Edr_Layout_Access_Read), 0);
    pages_.push_back(p);
    return p;
  }
  void releasePages() {
    for (Edr_Layout_Page *p : pages_) Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
    pages_.clear();
  }
  // What one hit test gave back. The object is there to be compared only, since its reference has
  // already been released.
  struct Result {
    Edr_Object *object = nullptr;
    Wasp_Point point{};
    uint32_t criteria = 0;
    BoundingBox box{};
  };
  // Runs one hit test and checks that it succeeds; finding nothing is also a success and leaves
  // the object null. With pixel set, the screen, transform and pixel are passed too, so that a
  // path can be tested by drawing it; otherwise all three are null.
  Result hit(Edr_Layout_Page *p, Wasp_Point at, uint32_t flags, const BoundingBox *limit = nullptr,
             bool pixel = false) {
    Result r;
    // The point goes in as a place on the page and comes back relative to the box of the object
    // that was hit.
    r.point = at;
    // The point falls on pixel (5, 5) of the ten-pixel screen.
    Wasp_Transform t;
    Wasp_Transform_setId(&t);
    Wasp_Transform_translate(&t, -at.x, -at.y);
    Renderer_Target target = {screen_, nullptr, 5, 5};
    const Wasp_Point five = {5, 5};
    EXPECT_EQ(
        Edr_Layout_hitTestObject(doc_, &r.object, &r.point, nullptr, &r.box, nullptr, &r.criteria, p, limit, flags,
                                 pixel ? &target : nullptr, pixel ? &t : nullptr, pixel ? &five : nullptr, nullptr),
        0);
    // The hit comes back with a reference that belongs to the caller. The pointer can still be
    // compared afterwards because held_ keeps the object alive.
    if (r.object != nullptr) Edr_Object_releaseReference(doc_, r.object);
    return r;
  }
  Edr_Object *section_ = nullptr;
  std::vector<Edr_Object *> held_;
  std::vector<Edr_Layout_Page *> pages_;
  std::vector<uint16_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
};

// The box alone would accept the middle of the rectangle, so only drawing at the pixel can tell.
// The stroke reaches 3276 units to either side of the path. The point an eighth of an inch inside
// is 8192 units from it, about seven pixels clear of the stroke at 96 to the inch, and so misses.
TEST_F(HitTest, APathCoveringThePointOnlyWithItsStrokeIsHitOnlyOnTheStroke) {
  Edr_Object *model = text(u"shape");
  Edr_Layout_Page *p = page(0, {outline(model, {kInch, -2 * kInch, 2 * kInch, -kInch})});
  const uint32_t exact = edr_hit::mode(edr_hit::kModeExact);
  struct Case {
    const char *what;
    Wasp_Point at;
    bool hit;
  } cases[] = {
      {"the middle, inside the outline", {3 * kInch / 2, -3 * kInch / 2}, false},
      {"the left edge", {kInch, -3 * kInch / 2}, true},
      {"the top edge", {3 * kInch / 2, -kInch}, true},
      {"just inside the stroke", {kInch + kInch / 8, -3 * kInch / 2}, false},
      {"outside the box", {4 * kInch, -3 * kInch / 2}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = hit(p, c.at, exact, nullptr, true);
    EXPECT_EQ(r.object != nullptr, c.hit);
  }
  releasePages();
}

TEST_F(HitTest, AnOutOfDatePageGivesNoExactHit) {
  Edr_Object *a = text(u"first");
  Edr_Object *b = text(u"second");
  Edr_Layout_Page *p = page(0, {run(a, {0, -kInch, kInch, 0})});
  const uint32_t exact = edr_hit::mode(edr_hit::kModeExact);
  EXPECT_EQ(hit(p, {kInch / 2, -kInch / 2}, exact).object, a);
  // A following sibling that changed makes the page out of date too.
  Edr_Object_setHeaderBits(b, edr_hdr::kChanged);
  // Only b changed and b is not even on this page, yet a is no longer hit.
  EXPECT_EQ(hit(p, {kInch / 2, -kInch / 2}, exact).object, nullptr);
  Edr_Object_clearHeaderBits(b, edr_hdr::kChanged);
  // Other modes do not look.
  Edr_Object_setHeaderBits(a, edr_hdr::kChanged);
  // The bit is now on the object under the point itself, and a mode other than exact still returns
  // it.
  EXPECT_EQ(hit(p, {kInch / 2, -kInch / 2}, 0).object, a);
  Edr_Object_clearHeaderBits(a, edr_hdr::kChanged);
  releasePages();
}

TEST_F(HitTest, DistancesAddBothAxesAndALaterObjectWinsATie) {
  Edr_Object *a = text(u"left");
  Edr_Object *b = text(u"right");
  Edr_Object *c = text(u"far");
  // Centres at x 1 and 3 inches, both an inch from the point at x 2; the third is further in y.
  Edr_Layout_Page *p =
      page(0, {run(a, {kInch / 2, -kInch, 3 * kInch / 2, 0}), run(b, {5 * kInch / 2, -kInch, 7 * kInch / 2, 0}),
               run(c, {3 * kInch / 2, -4 * kInch, 5 * kInch / 2, -3 * kInch})});
  const uint32_t nearest = edr_hit::mode(edr_hit::kModeNearest);
  // The point is level with a and b and half an inch from the near edge of each, so they tie and
  // b, later in the list, wins. The far run spans the point's x but starts two and a half inches
  // below it.
  Result r = hit(p, {2 * kInch, -kInch / 2}, nearest);
  EXPECT_EQ(r.object, b);
  // The point comes back relative to the hit's box origin, the box on the page.
  EXPECT_EQ(r.point.x, 2 * kInch - 5 * kInch / 2);
  // The box origin is its lower left corner, x0 and y0. The y comes back as -0.5 + 1 inch, or
  // 32768, and the x as 2 - 2.5 inches, or -32768.
  EXPECT_EQ(r.point.y, -kInch / 2 - -kInch);
  EXPECT_EQ(r.box.x0, 5 * kInch / 2);
  // Inside a box is distance 0.
  EXPECT_EQ(hit(p, {kInch, -kInch / 2}, nearest).object, a);
  // Further down the point lies in the far run.
  EXPECT_EQ(hit(p, {2 * kInch, -7 * kInch / 2}, nearest).object, c);
  releasePages();
}

// All three runs share one box, so every distance ties and the last in the list would win. The
// word is placed first so that it can be found only if the space and the paragraph separator are
// both passed over.
TEST_F(HitTest, ASingleSpaceIsNoContent) {
  Edr_Object *space = text(u" ");
  Edr_Object *mark = text(u"\u2029");
  Edr_Object *word = text(u"word");
  Edr_Layout_Page *p =
      page(0, {run(word, {0, -kInch, kInch, 0}), run(space, {0, -kInch, kInch, 0}), run(mark, {0, -kInch, kInch, 0})});
  const uint32_t flags = edr_hit::mode(edr_hit::kModeNearest) | edr_hit::kContent;
  Result r = hit(p, {kInch / 2, -kInch / 2}, flags);
  EXPECT_EQ(r.object, word);
  // The criteria come back as the bits that the hit meets, here the one that was asked for.
  EXPECT_EQ(r.criteria, edr_hit::kContent);
  // Without the criterion the last of the three wins.
  EXPECT_EQ(hit(p, {kInch / 2, -kInch / 2}, edr_hit::mode(edr_hit::kModeNearest)).object, mark);
  // Leaves: a text object has no children; the section group does.
  Result leaf = hit(p, {kInch / 2, -kInch / 2}, edr_hit::mode(edr_hit::kModeNearest) | edr_hit::kLeaf);
  EXPECT_EQ(leaf.criteria, edr_hit::kLeaf);
  releasePages();
}

TEST_F(HitTest, RightPicksTheNearestLeftEdgeAmongThoseCentredInTheLimitBox) {
  Edr_Object *a = text(u"a"), *b = text(u"b"), *c = text(u"c"), *d = text(u"d");
  Edr_Layout_Page *p =
      page(0, {run(a, {3 * kInch, -kInch, 4 * kInch, 0}), run(b, {2 * kInch, -kInch, 5 * kInch / 2, 0}),
               // Nearer, but centred below the limit box.
               run(c, {kInch + kInch / 2, -3 * kInch, 2 * kInch, -2 * kInch}),
               // Ends beyond the limit box.
               run(d, {kInch + kInch / 4, -kInch, 9 * kInch, 0})});
  // The limit runs from 1 to 8 inches across and from 1.5 below to 0.5 above the page's top. Run c
  // is centred at y -2.5 and falls out; d is centred inside but ends at 9 and falls out too. Of
  // the two left, b starts at 2 and a at 3, so b is nearer.
  const BoundingBox limit = {kInch, -kInch - kInch / 2, 8 * kInch, kInch / 2};
  Result r = hit(p, {0, 0}, edr_hit::mode(edr_hit::kModeRight) | edr_hit::kLimitBox, &limit);
  EXPECT_EQ(r.object, b);
  releasePages();
}

TEST_F(HitTest, NothingOnThePageLooksAtTheNextPage) {
  Edr_Object *a = text(u"above"), *b = text(u"next");
  // Page 1 is stored but not claimed, so the hit test has to fetch the neighbour page by itself.
  addOnly(1, {run(b, {0, -kInch, kInch, 0})});
  Edr_Layout_Page *first = page(0, {run(a, {0, -kInch, kInch, 0})});
  // Below everything of the first page: with bit 15 the first page's object above the point is passed over
  // and the next page's first object is found.
  const uint32_t flags = edr_hit::mode(edr_hit::kModeNearest) | edr_hit::kNextPage;
  EXPECT_EQ(hit(first, {kInch / 2, -5 * kInch}, flags).object, b);
  EXPECT_EQ(hit(first, {kInch / 2, -5 * kInch}, flags | edr_hit::kThisPageOnly).object, nullptr);
  // Without the next-page flag the object above the point still counts, although it is four inches
  // away.
  EXPECT_EQ(hit(first, {kInch / 2, -5 * kInch}, edr_hit::mode(edr_hit::kModeNearest)).object, a);
  releasePages();
}

TEST_F(HitTest, MissingArgumentsGiveAnErrorAndNothingElse) {
  Edr_Layout_Page *p = page(0, {});
  // A marker that is not null and is never dereferenced. It shows that the failing call itself
  // sets the result to null.
  Edr_Object *o = reinterpret_cast<Edr_Object *>(1);
  Wasp_Point at{};
  EXPECT_EQ(Edr_Layout_hitTestObject(nullptr, &o, &at, nullptr, nullptr, nullptr, nullptr, p, nullptr, 0, nullptr,
                                     nullptr, nullptr, nullptr),
            edr_hit::kBadArgument);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(Edr_Layout_hitTestObject(doc_, &o, nullptr, nullptr, nullptr, nullptr, nullptr, p, nullptr, 0, nullptr,
                                     nullptr, nullptr, nullptr),
            edr_hit::kBadArgument);
  EXPECT_EQ(Edr_Layout_hitTestObject(doc_, nullptr, &at, nullptr, nullptr, nullptr, nullptr, p, nullptr, 0, nullptr,
                                     nullptr, nullptr, nullptr),
            edr_hit::kBadArgument);
  EXPECT_EQ(Edr_Layout_hitTestObject(doc_, &o, &at, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, nullptr),
            edr_hit::kBadArgument);
  releasePages();
}

// Page text and titles read the runs' characters.
class PageQueries : public HitTest {
 protected:
  // The title comes back as an allocated string that the caller frees. No title is a success with
  // a null string, turned into a visible marker here so that it can't be confused with an empty
  // title.
  std::u16string title(int32_t position, int32_t max) {
    char16_t *t = nullptr;
    EXPECT_EQ(Edr_Visual_getPageTitle(doc_, position, max, &t), 0);
    std::u16string s = t != nullptr ? t : u"<none>";
    Pal_Mem_free(t);
    return s;
  }
  // Works like title(), for the whole page's text. A maximum of -1 sets no limit, while 0 gives no
  // text at all.
  std::u16string pageText(int32_t position, int32_t max) {
    char16_t *t = nullptr;
    EXPECT_EQ(Edr_Visual_getPageText(doc_, position, max, &t), 0);
    std::u16string s = t != nullptr ? t : u"<none>";
    Pal_Mem_free(t);
    return s;
  }
  // Releases the page at once, because these queries find it by its position and need no claim
  // held by the test.
  void addPage(int32_t index, std::vector<Edr_Layout_StaticObject *> objects) {
    page(index, std::move(objects));
    releasePages();
  }
};

TEST_F(PageQueries, TheTitleSkipsABulletAndSpacesAndIsCutToTheMaximum) {
  Edr_Object *bullet = text(u"\u2022  ");
  Edr_Object *word = text(u"Heading");
  Edr_Object *body = text(u"Body text");
  // The body comes first in the list but lies two inches down, so the title has to be chosen by
  // place on the page, not by list order.
  addPage(0, {run(body, {0, -3 * kInch, 3 * kInch, -2 * kInch}), run(bullet, {0, -kInch, kInch / 4, 0}),
              run(word, {kInch / 4, -kInch, 2 * kInch, 0})});
  EXPECT_EQ(title(0, 100), u"Heading");
  Edr_Object *six = text(u"Sixish");
  addPage(1, {run(six, {0, -kInch, kInch, 0})});
  EXPECT_EQ(title(1, 5), u"Sixis");
  EXPECT_EQ(title(1, 0), u"<none>");
}

TEST_F(PageQueries, ATitleGoesOnOverTheLinesOfItsParagraph) {
  Edr_Object *heading = text(u"Long heading text");
  Edr_Layout_StaticObject *first = run(heading, {0, -kInch, 3 * kInch, 0});
  // Makes two lines out of one text object: the first run keeps 13 characters and the second takes
  // the remaining 4.
  first->u.text.count = 13;  // "Long heading "
  Edr_Layout_StaticObject *second = run(heading, {0, -2 * kInch, kInch, -kInch});
  second->u.text.characters += 13;
  second->u.text.count = 4;
  // The start index has to agree with the moved pointer, as it tells where in the object's text
  // the run begins.
  second->u.text.firstIndex = 13;
  addPage(0, {first, second});
  EXPECT_EQ(title(0, 100), u"Long heading text");
  // The maximum counts over both lines: 13 characters from the first and one from the second.
  EXPECT_EQ(title(0, 14), u"Long heading t");
}

TEST_F(PageQueries, TextExcludedFromSearchGivesNoTitleAndNoText) {
  Edr_Object *hidden = text(u"Secret");
  // The exclusion is set on the model object, not on its run, and both queries respect it. They
  // still succeed and simply give no string.
  Edr_Object_setHeaderBits(hidden, edr_hdr::kExcludedFromSearch);
  addPage(0, {run(hidden, {0, -kInch, kInch, 0})});
  EXPECT_EQ(title(0, 100), u"<none>");
  EXPECT_EQ(pageText(0, -1), u"<none>");
}

TEST_F(PageQueries, PageTextJoinsTheRunsUpToTheMaximum) {
  Edr_Object *a = text(u"Hello "), *b = text(u"world"), *h = text(u"gone");
  Edr_Layout_StaticObject *hiddenRun = run(h, {0, -kInch, kInch, 0});
  // Hides just this run; its text object stays an ordinary one. It stands between the other two in
  // the list, so the joined text shows that it is skipped.
  hiddenRun->flags |= edr_layout_flag::kHidden;
  addPage(0, {run(a, {0, -kInch, kInch, 0}), hiddenRun, run(b, {kInch, -kInch, 2 * kInch, 0})});
  EXPECT_EQ(pageText(0, -1), u"Hello world");
  // All 6 characters of the first run fit, space included, which leaves 2 for the second.
  EXPECT_EQ(pageText(0, 8), u"Hello wo");
  EXPECT_EQ(pageText(0, 0), u"<none>");
  char16_t *t = nullptr;
  // A position without a page has its own error code, distinct from the one for a null document or
  // a null result pointer.
  EXPECT_EQ(Edr_Visual_getPageText(doc_, 5, -1, &t), edr_visual::kNoPage);
  EXPECT_EQ(Edr_Visual_getPageTitle(doc_, 5, 10, &t), edr_visual::kNoPage);
  EXPECT_EQ(Edr_Visual_getPageText(nullptr, 0, -1, &t), edr_visual::kNullArgument);
  EXPECT_EQ(Edr_Visual_getPageTitle(doc_, 0, 10, nullptr), edr_visual::kNullArgument);
}

TEST_F(PageQueries, BoundsAndAnchorsOfObjectsThatAreNotText) {
  Edr_Object *model = text(u"shape");
  Edr_Layout_StaticObject *o = outline(model, {kInch, -2 * kInch, 2 * kInch, -kInch});
  // Moves the object without touching its box, so the bounds have to add the two: 65536 - 3276
  // from the box and 32768 from the offset give 95028.
  o->offsetX = kInch / 2;
  addPage(0, {o});
  BoundingBox box{};
  ASSERT_EQ(Edr_Visual_getSingleObjBounds(doc_, model, &box), 0);
  EXPECT_EQ(box.x0, kInch + kInch / 2 - kInch / 20);
  Edr_Object *absent = text(u"nowhere");
  // The object is in the document but on no page, which is reported differently from a null
  // object.
  EXPECT_EQ(Edr_Visual_getSingleObjBounds(doc_, absent, &box), edr_visual::kNotFound);
  EXPECT_EQ(Edr_Visual_getSingleObjBounds(doc_, nullptr, &box), edr_visual::kNullArgument);
}

// With nothing decorated, the start point stays at the largest integer and the end point at the
// smallest, values that any real position would replace in a minimum or maximum. A caller must
// therefore look at hasStart and hasEnd before using the points.
TEST_F(PageQueries, DecorationLimitsStartEmptyAndAbsentPagesAreReported) {
  addPage(0, {});
  // Starting from -1 shows that the call writes both flags even when it finds nothing.
  int32_t hasStart = -1, hasEnd = -1;
  Wasp_Point s{}, e{};
  BoundingBox b{};
  ASSERT_EQ(Edr_Visual_getDecorationLimits(doc_, 0, 0, 0, &hasStart, &hasEnd, &s, &e, nullptr, &b), 0);
  EXPECT_EQ(hasStart, 0);
  EXPECT_EQ(hasEnd, 0);
  EXPECT_EQ(s.x, INT_MAX);
  EXPECT_EQ(e.x, INT_MIN);
  EXPECT_EQ(b.x0, INT_MAX);
  // Only page 0 was stored, so asking for page 3 is an error and not an empty result.
  EXPECT_EQ(Edr_Visual_getDecorationLimits(doc_, 0, 3, 0, &hasStart, &hasEnd, &s, &e, nullptr, nullptr), 4097);
  EXPECT_EQ(Edr_Visual_getDecorationLimits(nullptr, 0, 0, 0, &hasStart, &hasEnd, &s, &e, nullptr, nullptr),
            edr_visual::kNullArgument);
}

}  // namespace
