// The text of laid-out runs as extraction gives it, the model text behind a run, the walk over a document's
// family, and a match carried between laid-out and model positions.
#include "search/extract.h"

#include <string>
#include <vector>

#include "display/staticobject.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/nodelist.h"
#include "edr/primitives.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "store_fixture.h"

namespace {

using storetest::StoreTest;

std::u16string bufferOf(const Layout_ExtractState *s) {
  return s->buffer.text != nullptr ? std::u16string(s->buffer.text) : std::u16string();
}

Layout_TextAttrs collapsing() {
  Layout_TextAttrs a{};
  a.textFlags = layout_text::kCollapseSpace;
  return a;
}

// A text run over count characters at chars, showing the model object (none for a cell's text).
Edr_Layout_StaticObject *run(Edr_Object *model, const char16_t *chars, uint32_t count, Layout_TextAttrs *attrs,
                             BoundingBox box = {0, 0, 100, 10}) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, model, nullptr, 0);
  o->u.text.characters = const_cast<char16_t *>(chars);
  o->u.text.count = count;
  o->u.text.attrs = attrs;
  o->box = box;
  return o;
}

TEST(Extract, SegmentsAsAReaderSeesThem) {
  Layout_TextAttrs plain{}, collapse = collapsing();
  struct Case {
    const char16_t *full;
    int32_t from, count;
    bool collapses, withFull;
    std::u16string text;
    int32_t trailing;
  } cases[] = {
      // A word ending a line, followed by one space in the model text.
      {u"hello world", 0, 5, false, true, u"hello ", 1},
      // Three spaces inside a collapsing run are one.
      {u"a   b", 0, 5, true, true, u"a b", 0},
      // Three undrawn spaces after a collapsing run: one space, counted once.
      {u"word   next", 0, 4, true, true, u"word ", 1},
      // Without collapsing every undrawn unit is a space of its own; a tab and U+3000 are white space too.
      {u"x\t\u3000y", 0, 1, false, true, u"x  ", 2},
      // Without the full text only the run's own characters.
      {u"hello world", 0, 5, false, false, u"hello", 0},
      // The last run of the text has nothing after it.
      {u"hello world", 6, 5, false, true, u"world", 0},
  };
  for (const Case &c : cases) {
    Edr_Layout_StaticObject *o = run(nullptr, c.full + c.from, c.count, c.collapses ? &collapse : &plain);
    Layout_ExtractState *s = nullptr;
    ASSERT_EQ(Layout_extractStart(&s, o), 0);
    const int64_t length = std::char_traits<char16_t>::length(c.full);
    EXPECT_EQ(Layout_extractText(s, c.withFull ? c.full : nullptr, c.withFull ? length : 0), 0);
    EXPECT_EQ(bufferOf(s), c.text) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(s->trailing, c.trailing);
    EXPECT_EQ(Layout_extractCountSubstrings(o), 1);
    Layout_extractFinish(s);
    Edr_Layout_StaticObject_destroy(o);
  }
}

TEST(Extract, RestartPointsAtAnotherRunAndTheBoxIsOnThePage) {
  Layout_TextAttrs plain{};
  Edr_Layout_StaticObject *a = run(nullptr, u"one", 3, &plain), *b = run(nullptr, u"two", 3, &plain, {5, 6, 25, 16});
  b->offsetX = 100;
  b->offsetY = -50;
  Layout_ExtractState *s = nullptr;
  ASSERT_EQ(Layout_extractStart(&s, a), 0);
  ASSERT_EQ(Layout_extractText(s, nullptr, 0), 0);
  EXPECT_EQ(bufferOf(s), u"one");
  EXPECT_EQ(Layout_extractRestart(s, b), 0);
  EXPECT_EQ(bufferOf(s), u"");
  ASSERT_EQ(Layout_extractText(s, nullptr, 0), 0);
  EXPECT_EQ(bufferOf(s), u"two");
  BoundingBox box{};
  EXPECT_EQ(Layout_extractTextBox(s, &box), 0);
  EXPECT_EQ(box, (BoundingBox{105, -44, 125, -34}));
  Layout_extractFinish(s);
  Layout_extractFinish(nullptr);
  Edr_Layout_StaticObject_destroy(a);
  Edr_Layout_StaticObject_destroy(b);
}

class Positions : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &section_), 0);
    ASSERT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &text_, kText, 18), 0);
    chars_ = Edr_getTextData(text_)->characters;
  }
  void TearDown() override {
    Edr_Obj_releaseHandle(doc_, text_);
    Edr_Obj_releaseHandle(doc_, section_);
    StoreTest::TearDown();
  }
  // A page of the document holding the runs "Hello " and "search world" of the text object.
  void addPage(int32_t section, int32_t page) {
    DisplayCont *c = root(section, page);
    Edr_Layout_StaticObject *first = run(text_, chars_, 6, &attrs_), *second = run(text_, chars_ + 6, 12, &attrs_);
    c->first.objects = first;
    first->next = second;
    second_ = second;
    ASSERT_EQ(add(section, page, c), 0);
  }
  static constexpr const char16_t *kText = u"Hello search world";
  Edr_Object *section_ = nullptr, *text_ = nullptr;
  const char16_t *chars_ = nullptr;
  Layout_TextAttrs attrs_{};
  Edr_Layout_StaticObject *second_ = nullptr;
};

TEST_F(Positions, TheFullTextOfARunIsItsTextObjects) {
  addPage(0, 0);
  const char16_t *text = nullptr;
  int64_t length = -1;
  EXPECT_EQ(Layout_extractObjectFullText(second_, &text, &length, nullptr), 1);
  EXPECT_EQ(text, chars_);
  EXPECT_EQ(length, 18);
  // A run without a model object, and no cell cursor: no text, still a usable answer.
  Layout_TextAttrs plain{};
  Edr_Layout_StaticObject *loose = run(nullptr, u"x", 1, &plain);
  EXPECT_EQ(Layout_extractObjectFullText(loose, &text, &length, nullptr), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0);
  Edr_Layout_StaticObject_destroy(loose);
}

TEST_F(Positions, AMatchGoesToModelTermsAndIsFoundAgainAfterARelayout) {
  addPage(0, 0);
  auto *result = static_cast<Layout_SearchResult *>(Pal_Mem_calloc(1, sizeof(Layout_SearchResult)));
  ASSERT_NE(result, nullptr);
  Edr_VisualData *v = nullptr;
  ASSERT_EQ(Edr_getVisualData(doc_, &v), 0);
  // "search": characters 0 to 5 of the second run.
  result->start = {doc_, 0, v->pages, v->pages->root, second_, 0, 0, 0};
  result->end = {doc_, 0, v->pages, v->pages->root, second_, 0, 5, 0};
  ASSERT_EQ(Layout_convertDisplayListResultToEdr(doc_, result), 0);
  EXPECT_EQ(result->valid, 1);
  EXPECT_EQ(result->modelStart.object, text_);
  EXPECT_EQ(result->modelStart.offset, 6);
  EXPECT_EQ(result->modelEnd.offset, 11);
  EXPECT_EQ(result->updateId, Edr_Visual_getUpdateId(doc_));

  // Nothing laid out since: the positions still hold.
  result->pageIndex = -1;
  ASSERT_EQ(Layout_convertEdrResultToDisplayList(doc_, result), 0);
  EXPECT_EQ(result->pageIndex, 0);
  EXPECT_EQ(result->start.object, second_);

  // A relayout put the text on a second page: the match is found there.
  addPage(0, 1);
  Edr_Layout_Page *first = v->pages;
  // The first page's runs no longer show the text object.
  for (Edr_Layout_StaticObject *o = first->root->first.objects; o != nullptr; o = o->next) o->object = nullptr;
  ASSERT_EQ(Layout_convertEdrResultToDisplayList(doc_, result), 0);
  EXPECT_EQ(result->start.object, second_);
  EXPECT_EQ(result->start.offset, 0);
  EXPECT_EQ(result->end.offset, 5);
  EXPECT_EQ(result->pageIndex, 1);
  EXPECT_EQ(result->start.page, first->next);

  // Once no page shows it the match is on no page.
  for (Edr_Layout_StaticObject *o = first->next->root->first.objects; o != nullptr; o = o->next) o->object = nullptr;
  Edr_Visual_incrementUpdateId(doc_);
  EXPECT_EQ(Layout_convertEdrResultToDisplayList(doc_, result), search_err::kNotOnPage);
  Layout_destroySearchResult(result);
  Layout_destroySearchResult(nullptr);
}

TEST_F(Positions, CollapsedWhiteSpaceMapsBothWays) {
  Edr_Object *spaced = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &spaced, u"a   bc", 6), 0);
  const char16_t *chars = Edr_getTextData(spaced)->characters;
  Layout_TextAttrs collapse = collapsing();
  DisplayCont *c = root(0, 0);
  c->first.objects = run(spaced, chars, 6, &collapse);
  ASSERT_EQ(add(0, 0, c), 0);
  auto *result = static_cast<Layout_SearchResult *>(Pal_Mem_calloc(1, sizeof(Layout_SearchResult)));
  Edr_VisualData *v = nullptr;
  ASSERT_EQ(Edr_getVisualData(doc_, &v), 0);
  // "bc" is at 2 and 3 of the collapsed "a bc", at 4 and 5 of the model text.
  result->start = {doc_, 0, v->pages, v->pages->root, c->first.objects, 0, 2, 0};
  result->end = {doc_, 0, v->pages, v->pages->root, c->first.objects, 0, 3, 0};
  ASSERT_EQ(Layout_convertDisplayListResultToEdr(doc_, result), 0);
  EXPECT_EQ(result->modelStart.offset, 4);
  EXPECT_EQ(result->modelEnd.offset, 5);
  Edr_Visual_incrementUpdateId(doc_);
  ASSERT_EQ(Layout_convertEdrResultToDisplayList(doc_, result), 0);
  EXPECT_EQ(result->start.offset, 2);
  EXPECT_EQ(result->end.offset, 3);
  Layout_destroySearchResult(result);
  Edr_Obj_releaseHandle(doc_, spaced);
}

long countDocs(Edr *doc, void *user, int32_t depth, uint32_t *) {
  static_cast<std::vector<std::pair<Edr *, int32_t>> *>(user)->push_back({doc, depth});
  return 0;
}

long countRuns(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
               uint32_t *) {
  if (o->kind == LayoutObject_Text) ++*static_cast<int *>(user);
  return 0;
}

// A page of the document shows a second document through a view: the family walk reaches the second
// document's runs too, and each document once however many views show it.
TEST_F(Positions, TheFamilyWalkReachesDocumentsShownThroughViews) {
  addPage(0, 0);
  Edr *nested = nullptr;
  Edr_Object *nestedRoot = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &nested, &nestedRoot), 0);
  Layout_TextAttrs plain{};
  {
    DisplayCont_Header h = {nested, 0, 0, {0, -766306, 0x84000, 0}, 0};
    DisplayCont *c = nullptr;
    ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    c->first.objects = run(nullptr, u"inner", 5, &plain);
    Edr_Layout_PageInfo info = {};
    ASSERT_EQ(Edr_Layout_addPage(nested, c, &info), 0);
  }
  Edr_Object *view = nullptr;
  const int32_t identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
  ASSERT_EQ(Edr_Primitive_view(doc_, section_, Edr_InsertPosition_LastChild, &view, nested, 0, identity, 0), 0);
  Edr_VisualData *v = nullptr;
  ASSERT_EQ(Edr_getVisualData(doc_, &v), 0);
  for (int i = 0; i < 2; i++) {
    DisplayCont *shown = nullptr;
    ASSERT_EQ(Layout_Container_create(&shown, v->pages->root, view), 0);
    Layout_Container_add(v->pages->root, shown);
  }
  std::vector<std::pair<Edr *, int32_t>> docs;
  ASSERT_EQ(Edr_Layout_traverseDocs(doc_, countDocs, &docs, nullptr), 0);
  EXPECT_EQ(docs, (std::vector<std::pair<Edr *, int32_t>>{{doc_, 0}, {nested, 1}}));
  int runs = 0;
  uint32_t flags = 0;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInDocFamily(doc_, countRuns, &runs, -1, &flags), 0);
  EXPECT_EQ(runs, 3);
  Edr_Obj_releaseHandle(doc_, view);
  Edr_Obj_releaseHandle(nested, nestedRoot);
  Edr_destroy(nested);
}

// A match kept by node trail whose object is gone: the conversion answers the trail's 1547.
TEST_F(Positions, AMatchWhoseTrailLeadsNowhereIsGone) {
  addPage(0, 0);
  static int destroyed = 0;
  static const Layout_NodeTrailServices kTrails = {
      nullptr, [](Edr *, const Edr_NodeTrail *, Edr_Object **) -> long { return 1547; },
      [](Edr_NodeTrail *trail) {
        destroyed++;
        Pal_Mem_free(trail);
      }};
  Layout_installNodeTrailServices(&kTrails);
  auto *result = static_cast<Layout_SearchResult *>(Pal_Mem_calloc(1, sizeof(Layout_SearchResult)));
  result->valid = 1;
  result->updateId = -1;
  result->modelStart.document = result->modelEnd.document = doc_;
  result->modelStart.trail = static_cast<Edr_NodeTrail *>(Pal_Mem_malloc(8));
  result->modelEnd.trail = static_cast<Edr_NodeTrail *>(Pal_Mem_malloc(8));
  EXPECT_EQ(Layout_convertEdrResultToDisplayList(doc_, result), 1547);
  Layout_destroySearchResult(result);
  EXPECT_EQ(destroyed, 2);
  Layout_installNodeTrailServices(nullptr);
}

// The model's trails, as engine start-up installs them: made through the view into the top document and
// followed back to the object of the nested one; the top document is not where the object lives, and an
// object removed since leaves the trail leading nowhere.
TEST_F(Positions, TheModelsTrailsComeBackThroughAView) {
  const Layout_NodeTrailServices *t = Layout_modelNodeTrailServices();
  Edr *nested = nullptr;
  Edr_Object *nestedRoot = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &nested, &nestedRoot), 0);
  Edr_Object *view = nullptr;
  ASSERT_EQ(Edr_Primitive_view(doc_, section_, Edr_InsertPosition_LastChild, &view, nested, 0, nullptr, 0), 0);
  Edr_Object *object = nullptr;
  ASSERT_EQ(Edr_Primitive_group(nested, nestedRoot, Edr_InsertPosition_LastChild, 0, &object), 0);
  Edr_NodeTrail *trail = nullptr;
  ASSERT_EQ(t->createFromHandle(nested, object, &trail), 0);
  ASSERT_NE(trail, nullptr);
  EXPECT_GT(trail->count, 3);  // it starts in the top document
  Edr_Object *back = nullptr;
  ASSERT_EQ(t->getHandle(nested, trail, &back), 0);
  EXPECT_EQ(back, object);
  Edr_Obj_releaseHandle(nested, back);
  EXPECT_EQ(t->getHandle(doc_, trail, &back), 1547);
  EXPECT_EQ(back, nullptr);
  ASSERT_EQ(Edr_Obj_destroy(nested, object), 0);
  EXPECT_EQ(t->getHandle(nested, trail, &back), 1547);
  t->destroy(trail);
  Edr_Obj_releaseHandle(nested, object);
  Edr_Obj_releaseHandle(doc_, view);
  Edr_Obj_releaseHandle(nested, nestedRoot);
  Edr_destroy(nested);
}

}  // namespace
