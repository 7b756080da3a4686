// DOM references and the queries by name, id, link order and type.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "edr/dom.h"
#include "edr/domevents.h"
#include "edr/groupdata.h"
#include "edr/notes.h"
#include "edr_fixture.h"
#include "services_internal.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

// The areas the stand-in layout reports, in the order a page lists them (not document order).
std::vector<Edr_Object *> areas;

// Calls fn for the areas in list order, all with the same box. An error or a stop request ends the
// walk; after a plain stop the returned value is 0.
long traverseAreas(Edr *doc, Edr_FocusableAreaFn fn, int32_t, void *data) {
  const int32_t box[4] = {0, 0, 10, 10};
  for (Edr_Object *o : areas) {
    int stop = 0;
    long err = fn(doc, o, box, data, &stop);
    if (err != 0 || stop) return err;
  }
  return 0;
}

// Only hyperlink groups can take the focus, which is what keeps plain groups out of the link steps
// below.
int linksMayFocus(Edr *, Edr_Object *group) { return Edr_Object_isHyperlink(group); }

// The laid-out boxes the stand-in layout knows, all on page 2; page 0's box.
std::vector<std::pair<Edr_Object *, std::array<int32_t, 4>>> boxes;
// An object without an entry in boxes gets an empty box and page -1, still with success, so
// callers have to tell "not laid out" from the page number.
long objBox(Edr *, Edr_Object *object, int32_t box[4], int32_t *page) {
  box[0] = box[1] = box[2] = box[3] = 0;
  *page = -1;
  for (const auto &[o, b] : boxes)
    if (o == object) {
      std::copy(b.begin(), b.end(), box);
      *page = 2;
    }
  return 0;
}
// Only section 0, page 0 exists; other requests fail with 4097.
long pageBox(Edr *, int32_t section, int32_t page, int32_t box[4]) {
  if (section != 0 || page != 0) return 4097;
  const int32_t first[4] = {0, -100, 50, 0};
  std::copy(first, first + 4, box);
  return 0;
}

class DomRefTest : public EdrTest {
 protected:
  void SetUp() override {
    EdrTest::SetUp();
    // The visual services that were installed before are remembered and put back in TearDown. The
    // DOM services are simply removed there.
    savedVisual_ = edr_services::visual.load();
    visual_.mayReceiveFocus = linksMayFocus;
    visual_.getPageBox = pageBox;
    dom_.getObjBox = objBox;
    Edr_Services_installVisual(&visual_);
    dom_.traverseFocusableAreas = traverseAreas;
    Edr_Services_installDom(&dom_);
  }
  void TearDown() override {
    areas.clear();
    boxes.clear();
    Edr_Services_installDom(nullptr);
    Edr_Services_installVisual(savedVisual_);
    // The handles belong to doc_, so they are released before the base fixture takes the document
    // down.
    for (Edr_Object *h : handles_) Edr_Obj_releaseHandle(doc_, h);
    EdrTest::TearDown();
  }
  // Appends a group with an optional name and id. The handle stays in handles_ until TearDown, so
  // callers use the returned pointer without releasing it.
  Edr_Object *named(Edr_Object *parent, const char16_t *name, const char16_t *id, uint32_t type = 0) {
    Edr_Object *g = group(parent, Edr_InsertPosition_LastChild, type);
    if (name != nullptr) {
      EXPECT_EQ(Edr_Obj_setGroupNameString(doc_, g, name, std::char_traits<char16_t>::length(name)), 0);
    }
    if (id != nullptr) {
      EXPECT_EQ(Edr_Obj_setGroupIdString(doc_, g, id, std::char_traits<char16_t>::length(id)), 0);
    }
    handles_.push_back(g);
    return g;
  }
  Edr_Object *link(Edr_Object *parent) {
    Edr_Object *g = named(parent, nullptr, nullptr);
    Url *url = Url_create(u"http://example.com/");
    EXPECT_EQ(Edr_Obj_setHyperlink(doc_, g, url, 0), 0);
    // Edr_Obj_setHyperlink leaves the caller its URL, so it is destroyed here.
    Url_destroy(url);
    return g;
  }
  // Searches with length 0, which stands for the whole string. The claimed handle is released at
  // once, so the result serves only for comparison; the tests keep the objects alive through
  // handles_.
  Edr_Object *search(const char16_t *s, uint32_t type = 0) {
    Edr_Object *found = nullptr;
    EXPECT_EQ(Edr_Dom_searchByString(doc_, &found, type, s, 0), 0);
    if (found != nullptr) Edr_Obj_releaseHandle(doc_, found);
    return found;
  }

  const Edr_VisualServices *savedVisual_ = nullptr;
  Edr_VisualServices visual_{};
  Edr_DomServices dom_{};
  std::vector<Edr_Object *> handles_;
};

TEST_F(DomRefTest, EqualityOfReferences) {
  Edr_Object *g = named(root_, u"g", nullptr);
  Edr_Object *claim = nullptr;
  // Edr_setDomRef takes over the claim it is given. A second claim is made here because the first
  // one is released by TearDown.
  ASSERT_EQ(Edr_Obj_claimHandle(doc_, g, &claim), 0);
  Edr_DomRef made{};
  ASSERT_EQ(Edr_setDomRef(&made, doc_, claim), 0);
  EXPECT_TRUE(Edr_isDomRef(&made, edr_domref::kTopLevel));
  Edr_DomRef copy{};
  ASSERT_EQ(Edr_copyDomRef(&made, &copy), 0);
  Edr_DomRef invalid{}, invalid2{}, root{}, root2{};
  Edr_setInvalidDomRef(&invalid);
  Edr_setInvalidDomRef(&invalid2);
  Edr_setNewRootDomRef(&root);
  Edr_setNewRootDomRef(&root2);
  Edr_DomRef frameRef{};
  ASSERT_EQ(Edr_Dom_getFrameRef(doc_, &frameRef), 0);
  struct Case {
    const char *what;
    const Edr_DomRef *a;
    const Edr_DomRef *b;
    int equal;
  } cases[] = {
      {"two invalid references", &invalid, &invalid2, 1},
      {"two new-root references", &root, &root2, 1},
      {"the constants", Edr_getDomRef(0), &invalid, 1},
      {"the new-root constant", Edr_getDomRef(1), &root, 1},
      {"new root and a root document's object", &root, &made, 0},
      {"invalid and new root", &invalid, &root, 0},
      {"a reference and its copy", &made, &copy, 1},
      {"the frame of a document without parent and new root", &frameRef, &root, 1},
  };
  // Invalid and new-root references equal their own kind without naming an object, while the
  // reference to a real object equals only its copy.
  for (const Case &c : cases) EXPECT_EQ(Edr_areDomRefsEqual(c.a, c.b), c.equal) << c.what;
  Edr_Dom_getWeakRef(&made) == nullptr ? ADD_FAILURE() : (void)0;
  // The copy has its own claim and weak reference, so both references are destroyed separately.
  Edr_destroyDomRef(&copy);
  Edr_destroyDomRef(&made);
}

TEST_F(DomRefTest, ACopyAfterItsDocumentDiedIsInvalid) {
  Edr *other = nullptr;
  Edr_Object *otherRoot = nullptr;
  ASSERT_NO_FATAL_FAILURE(qz_test::makeDocument(ctx_, &other, &otherRoot));
  Edr_Object *g = nullptr;
  ASSERT_EQ(Edr_Primitive_group(other, otherRoot, Edr_InsertPosition_LastChild, 0, &g), 0);
  Edr_DomRef ref{};
  ASSERT_EQ(Edr_setDomRef(&ref, other, g), 0);  // the claim passes to the reference
  Edr *doc = nullptr;
  Edr_Object *obj = nullptr;
  ASSERT_EQ(Edr_Dom_getDocHandle(&ref, &doc, &obj), 0);
  EXPECT_EQ(doc, other);
  EXPECT_EQ(obj, g);
  // Edr_Dom_getDocHandle returned a claimed handle and a strong reference. Both go back before
  // dropDocument, or the document would survive it and the copy below would still be valid.
  Edr_Obj_releaseHandle(doc, obj);
  Edr_destroy(doc);
  qz_test::dropDocument(&other, &otherRoot);

  // The odd kind 7 shows that copying overwrites the target even when the result is invalid.
  Edr_DomRef copy{7, nullptr, nullptr};
  ASSERT_EQ(Edr_copyDomRef(&ref, &copy), 0);
  EXPECT_TRUE(Edr_isDomRef(&copy, edr_domref::kInvalid));
  EXPECT_EQ(copy.document, nullptr);
  EXPECT_EQ(Edr_Dom_getDocHandle(&ref, &doc, &obj), edr_err::kDeadHandle);
  Edr_destroyDomRef(&ref);  // only the weak reference is left to drop
}

TEST_F(DomRefTest, SearchesFindTheFirstNameOrIdInDocumentOrder) {
  Edr_Object *byId = named(root_, nullptr, u"x");
  Edr_Object *byName = named(root_, u"x", nullptr);
  EXPECT_EQ(search(u"x"), byId) << "the id comes first";
  Edr_Object *frame = named(root_, u"x", nullptr, edr_element::kFrame);
  // A type narrows the search: the two groups before the frame match the string but not the type.
  // With the iframe type no object is left.
  EXPECT_EQ(search(u"x", edr_element::kFrame), frame);
  EXPECT_EQ(search(u"x", edr_element::kIframe), nullptr);
  (void)byName;
  // A string that is neither a name nor an id is not looked for.
  EXPECT_EQ(search(u"nowhere"), nullptr);
  Edr_Object *found = reinterpret_cast<Edr_Object *>(1);
  // Only the first character of "xy" counts, so this looks for "x".
  EXPECT_EQ(Edr_Dom_searchByString(doc_, &found, 0, u"xy", 1), 0);
  EXPECT_EQ(found, byId) << "the length limits the string";
  Edr_Obj_releaseHandle(doc_, found);
}

TEST_F(DomRefTest, AnAnchorOnlyInAFootnoteIsFoundAfterTheBody) {
  Edr_Object *content = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, Edr_Note_AnchorGroup, &content), 0);
  Edr_Object *inNote = named(content, nullptr, u"fn");
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, 1, content), 0);
  Edr_Obj_releaseHandle(doc_, content);
  EXPECT_EQ(search(u"fn"), inNote);
  // The body group is made after the note, yet wins the second search, so the order of creation
  // plays no part.
  Edr_Object *inBody = named(root_, nullptr, u"fn");
  EXPECT_EQ(search(u"fn"), inBody) << "the body is searched before the notes";
}

TEST_F(DomRefTest, NextLinkStepsThroughTheFocusableGroupsInDocumentOrder) {
  Edr_Object *first = link(root_);
  // A group that is no link, as the frame a step climbs back to from the document it shows.
  Edr_Object *between = named(root_, nullptr, nullptr);
  Edr_Object *second = link(root_);
  Edr_Object *inner = named(second, nullptr, nullptr);
  Edr_Object *third = link(root_);
  // The layout meets them out of order, and an area inside a link stands for the link.
  areas = {third, inner, first, second};
  struct Case {
    Edr_Object *current;
    uint32_t direction;
    uint32_t steps;
    Edr_Object *expected;
  } cases[] = {
      {nullptr, 0, 0, first}, {nullptr, 0, 1, first}, {nullptr, 0, 3, third}, {nullptr, 0, 4, nullptr},
      {first, 0, 1, second},  {first, 0, 2, third},   {third, 0, 1, nullptr}, {third, 4, 1, second},
      {third, 8, 2, first},   {nullptr, 4, 0, third}, {nullptr, 8, 3, first}, {second, 1, 1, third},
      // From inside a link the steps count from that link; from between two links, from that place.
      {inner, 0, 1, third},   {inner, 4, 1, first},   {between, 0, 1, second}, {between, 0, 2, third},
      {between, 4, 1, first}, {between, 8, 2, nullptr},
  };
  // Directions 0 and 1 step forward, 4 and 8 backward. Without a current object, steps 0 and 1
  // both give the first link, and three steps back from the end give third, second, first. The
  // link second is met twice in areas, by itself and through inner, but counts once.
  for (const Case &c : cases) {
    Edr_Object *next = nullptr;
    int found = -1;
    // The direction sits above the low eight bits that hold the steps: direction 4 with 1 step is
    // 4 * 256 + 1 = 1025.
    ASSERT_EQ(Edr_Dom_nextLink(doc_, c.current, &next, (c.direction << 8) | c.steps, &found), 0);
    EXPECT_EQ(next, c.expected) << c.direction << " " << c.steps;
    EXPECT_EQ(found, c.expected != nullptr ? 1 : 0);
    if (next != nullptr) Edr_Obj_releaseHandle(doc_, next);
  }
}

TEST_F(DomRefTest, AllElementsOfATypeInDocumentOrder) {
  Edr_Object *a = named(root_, nullptr, nullptr, 48);
  Edr_Object *other = named(a, nullptr, nullptr, 60);
  // This match lies inside another match, with a group of another type between them, so the walk
  // has to go on below both.
  Edr_Object *b = named(other, nullptr, nullptr, 48);
  Edr_HandleArray all;
  ASSERT_EQ(Edr_Dom_returnAllElements(doc_, 48, &all), 0);
  ASSERT_EQ(all.count, 2u);
  EXPECT_EQ(all.items[0], a);
  EXPECT_EQ(all.items[1], b);
  // The array holds claimed handles, which finalising gives back.
  Edr_HandleArray_finalise(doc_, &all);
}

TEST_F(DomRefTest, AnchorBoxesWalkForwardThenBackToALaidOutObject) {
  Edr_Object *before = named(root_, nullptr, nullptr);
  named(root_, nullptr, u"a");
  named(root_, nullptr, nullptr);
  Edr_Object *later = named(root_, nullptr, nullptr);
  Edr_Object *section = named(root_, nullptr, nullptr);
  named(section, nullptr, nullptr);
  named(section, nullptr, u"z");
  // The two boxes differ, so an answer taken from before instead of later would show. From later's
  // box, x0 goes from -5 up to 0 and y1 from 10 down to 0.
  boxes = {{before, {1, -30, 5, -20}}, {later, {-5, -40, 30, 10}}};
  struct Case {
    const char16_t *name;
    std::array<int32_t, 4> box;
    int32_t page;
  } cases[] = {
      // Forward past an empty sibling into the next subtree; x0 and y1 are held to 0.
      {u"a", {0, -40, 30, 0}, 2},
      // Nothing follows the last object: backwards through its siblings, then its ancestor's.
      {u"z", {0, -40, 30, 0}, 2},
      {u"", {0, -100, 50, 0}, 0},
      {u"TOP", {0, -100, 50, 0}, 0},
      {u"missing", {0, 0, 0, 0}, -1},
  };
  for (const Case &c : cases) {
    // The nines show that every case writes its outputs. A missing name is no error: it gives an
    // empty box and page -1.
    int32_t box[4] = {9, 9, 9, 9};
    int32_t page = 9;
    ASSERT_EQ(Edr_Dom_getAnchorBox(doc_, c.name, box, &page), 0);
    EXPECT_EQ((std::array<int32_t, 4>{box[0], box[1], box[2], box[3]}), c.box) << qz_test::utf8(c.name);
    EXPECT_EQ(page, c.page) << qz_test::utf8(c.name);
  }
  int32_t box[4];
  int32_t page;
  EXPECT_EQ(Edr_Dom_getAnchorBox(doc_, nullptr, box, &page), edr_err::kBadArgument);
}

}  // namespace
