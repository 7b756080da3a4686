// Handle arrays, node lists over a small tree with every filter kind, and node trails with their string form.
#include <string>

#include "edr/groupdata.h"
#include "edr/nodelist.h"
#include "edr/text.h"
#include "edr_fixture.h"
#include "url/url.h"

namespace {

namespace el = edr_element;
namespace f = nodelist_filter;

// Keeps the low byte of each unit, which is right for the ASCII text used here. Null gives an
// empty string, so the failure messages can pass a filter's missing name.
std::string utf8(const char16_t *s) {
  std::string out;
  for (; s != nullptr && *s != 0; s++) out += static_cast<char>(*s);
  return out;
}

class HandleArrays : public EdrTest {};

// Follows the claims an array holds on its items through adding, inserting, removing, copying and
// finalising. Each count is the test's own handle plus one for every place the object has in an
// array.
TEST_F(HandleArrays, GrowClaimAndReleaseLastFirst) {
  Edr_Object *a = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(root_, Edr_InsertPosition_LastChild);
  Edr_HandleArray arr;
  Edr_HandleArray_initialise(&arr);
  EXPECT_EQ(arr.items, nullptr);
  // Seventeen items go one past 16, and the capacity ends at 32. Even indexes 0 to 16 take a, so a
  // is in the array nine times and b eight times.
  for (int i = 0; i < 17; i++) ASSERT_EQ(Edr_HandleArray_addItem(doc_, &arr, i % 2 ? b : a), 0);
  EXPECT_EQ(arr.count, 17u);
  EXPECT_EQ(arr.capacity, 32u);
  EXPECT_EQ(count(a), 1u + 9u);
  EXPECT_EQ(Edr_HandleArray_addItem(doc_, &arr, nullptr), 8);
  // Inserting moves the later items up.
  ASSERT_EQ(Edr_HandleArray_addItemAtPos(doc_, &arr, b, 0), 0);
  EXPECT_EQ(arr.items[0], b);
  EXPECT_EQ(arr.items[1], a);
  // The removed item's claim passes to the caller, who must release it. An index past the end
  // returns null and changes nothing.
  Edr_Object *removed = Edr_HandleArray_removeItem(doc_, &arr, 1);
  EXPECT_EQ(removed, a);
  EXPECT_EQ(Edr_HandleArray_removeItem(doc_, &arr, 99), nullptr);
  Edr_Obj_releaseHandle(doc_, removed);
  // After the insertion at the front and the removal of index 1, the last item is still the one
  // added at i = 16, which is a. Popping hands over its claim just as removing does.
  Edr_Object *popped = Edr_HandleArray_popItem(doc_, &arr);
  EXPECT_EQ(popped, a);
  Edr_Obj_releaseHandle(doc_, popped);
  EXPECT_TRUE(Edr_HandleArray_isIn(&arr, b));

  Edr_HandleArray copy;
  ASSERT_EQ(Edr_HandleArray_copy(doc_, &arr, &copy), 0);
  EXPECT_EQ(copy.count, arr.count);
  // The eight b items plus the inserted one make nine in the array and nine more in the copy. With
  // the test's own handle that is 19.
  EXPECT_EQ(count(b), 1u + 2u * 9u);
  // Finalising gives back the array's claims, so once both arrays are finalised the counts below
  // are down to the test's own handles.
  Edr_HandleArray_finalise(doc_, &copy);
  Edr_HandleArray_finalise(doc_, &arr);
  EXPECT_EQ(arr.count, 0u);
  EXPECT_EQ(count(a), 1u);
  EXPECT_EQ(count(b), 1u);
  Edr_HandleArray empty{};
  // The copy was finalised above, so its record can be filled again. An empty source leaves the
  // items pointer null.
  ASSERT_EQ(Edr_HandleArray_copy(doc_, &empty, &copy), 0);
  EXPECT_EQ(copy.items, nullptr);
  Edr_Obj_releaseHandle(doc_, a);
  Edr_Obj_releaseHandle(doc_, b);
}

// Bringing an item to a position exchanges two items and does not shift those between. From g0,
// g1, g2 the first call gives g2, g1, g0, and the reversal restores the first order.
TEST_F(HandleArrays, BringToPosSwapsAndReverseTurns) {
  Edr_Object *g[3] = {group(root_, 2), group(root_, 2), group(root_, 2)};
  Edr_HandleArray arr{};
  for (Edr_Object *o : g) ASSERT_EQ(Edr_HandleArray_addItem(doc_, &arr, o), 0);
  Edr_HandleArray_bringToPos(&arr, g[0], 99);  // beyond the end: swaps with the last
  EXPECT_EQ(arr.items[2], g[0]);
  EXPECT_EQ(arr.items[0], g[2]);
  Edr_HandleArray_bringToPos(&arr, root_, 0);  // absent: nothing
  EXPECT_EQ(arr.items[0], g[2]);
  Edr_HandleArray_reverse(&arr);
  EXPECT_EQ(arr.items[0], g[0]);
  EXPECT_EQ(arr.items[2], g[2]);
  // A null array is accepted.
  Edr_HandleArray_reverse(nullptr);
  Edr_HandleArray_finalise(doc_, &arr);
  for (Edr_Object *o : g) Edr_Obj_releaseHandle(doc_, o);
}

// A small HTML-like tree: BODY with three IMG groups, a form with controls, anchors, frames and named groups.
class NodeLists : public EdrTest {
 protected:
  // The images are added in order under the body, so the tests can expect them at indexes 0, 1 and
  // 2.
  void SetUp() override {
    EdrTest::SetUp();
    body_ = keep(group(root_, Edr_InsertPosition_LastChild, 1000));
    for (int i = 0; i < 3; i++) images_[i] = keep(group(body_, Edr_InsertPosition_LastChild, el::kImg));
  }
  void TearDown() override {
    // The handles belong to the document, so they are released before the base fixture takes it
    // down.
    for (Edr_Object *o : kept_) Edr_Obj_releaseHandle(doc_, o);
    EdrTest::TearDown();
  }
  // Hands the test's claim on a new object to the fixture, so a test does not release a kept
  // object itself. A claim remains even on an object the test has destroyed in the tree.
  Edr_Object *keep(Edr_Object *o) {
    kept_.push_back(o);
    return o;
  }
  Edr_Object *add(Edr_Object *parent, uint32_t type) { return keep(group(parent, Edr_InsertPosition_LastChild, type)); }
  // Makes a list with the given filters. Matching has not been asked for yet, so the tests can
  // watch the list fill; the caller destroys it.
  NodeList *list(Edr_Object *root, std::initializer_list<NodeList_Request> requests) {
    NodeList *l = nullptr;
    EXPECT_EQ(NodeList_create(doc_, root, &l), 0);
    for (const NodeList_Request &r : requests) EXPECT_EQ(NodeList_addFilter(l, &r), 0);
    return l;
  }
  int32_t length(NodeList *l) {
    // Starts at -1 so that a call which wrote nothing is not taken for an empty list.
    int32_t n = -1;
    EXPECT_EQ(NodeList_getLength(l, &n), 0);
    return n;
  }
  Edr_Object *at(NodeList *l, int32_t i) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(NodeList_getNodeAtIdx(l, i, &o), 0);
    // The claim from the list is dropped at once, so the returned pointer is meant for comparison.
    // The objects the tests compare stay alive through the handles kept by the fixture.
    if (o != nullptr) Edr_Obj_releaseHandle(doc_, o);
    return o;
  }

  Edr_Object *body_ = nullptr;
  Edr_Object *images_[3] = {};
  std::vector<Edr_Object *> kept_;
};

// Asks for the length before and after the tree changes. The list is not told of the change, yet
// its second answer must be 2 and the last image must have moved from index 2 to index 1.
TEST_F(NodeLists, ImagesSeeADestroyedOneThroughTheCounter) {
  NodeList *l = list(nullptr, {{f::kImages, nullptr, nullptr}});
  EXPECT_EQ(length(l), 3);
  // One claim is the fixture's and one the list's; the second goes when the list is destroyed.
  EXPECT_EQ(count(images_[0]), 2u);  // every item is claimed
  ASSERT_EQ(Edr_Obj_destroy(doc_, images_[1]), 0);
  EXPECT_EQ(length(l), 2);
  EXPECT_EQ(at(l, 1), images_[2]);
  int32_t index = 0;
  EXPECT_EQ(NodeList_getIndexForNode(l, images_[2], &index), 0);
  EXPECT_EQ(index, 1);
  // A node outside the list is no error: the call returns 0 and the index is -1. In the same way
  // an index past the end gives a null node.
  EXPECT_EQ(NodeList_getIndexForNode(l, body_, &index), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(at(l, 5), nullptr);
  NodeList_destroy(l);
  EXPECT_EQ(count(images_[0]), 1u);
}

// The three images of the fixture and seven more make ten matches. The quick length needs no more
// than two of them, and the full length asked for later carries on to ten.
TEST_F(NodeLists, QuickLengthStopsAtTwo) {
  for (int i = 0; i < 7; i++) add(body_, el::kImg);
  NodeList *l = list(body_, {{f::kImages, nullptr, nullptr}});
  int32_t quick = 0;
  ASSERT_EQ(NodeList_getQuickLengthToCompare(l, &quick), 0);
  EXPECT_EQ(quick, 2);
  EXPECT_EQ(l->items.count, 2u);
  // The value -1 marks a length that is not known, so the two items found so far are not taken for
  // the whole list.
  EXPECT_EQ(l->length, -1);  // not known yet
  EXPECT_EQ(length(l), 10);
  NodeList_destroy(l);
}

TEST_F(NodeLists, SearchModeOneTellsNoneOneOrMany) {
  NodeList *all = list(nullptr, {});
  // Expected outcome for each name: no match gives neither result, one match gives the object, and
  // several give a list.
  struct Case {
    uint32_t tag;
    bool object;
    bool list;
  } cases[] = {{el::kForm, false, false}, {el::kOption, true, false}, {el::kImg, false, true}};
  Edr_Object *option = add(body_, el::kOption);
  uint32_t atoms[3] = {};
  ASSERT_EQ(Edr_Dict_addString(doc_, u"FORM", &atoms[0]), 0);
  ASSERT_EQ(Edr_Dict_addString(doc_, u"OPTION", &atoms[1]), 0);
  ASSERT_EQ(Edr_Dict_addString(doc_, u"IMG", &atoms[2]), 0);
  // The tags are looked up as strings: give the groups the atoms the strings got.
  for (Edr_Object *img : images_) Edr_getGroupData(img)->groupType = atoms[2];
  Edr_getGroupData(option)->groupType = atoms[1];
  const char16_t *names[3] = {u"FORM", u"OPTION", u"IMG"};
  for (int i = 0; i < 3; i++) {
    NodeList_Request r = {f::kByTag, names[i], nullptr};
    Edr_Object *object = nullptr;
    NodeList *found = nullptr;
    // Mode 1 fills at most one of the two results, so both start null and are checked each time.
    ASSERT_EQ(NodeList_search(all, &r, 1, &object, &found), 0);
    EXPECT_EQ(object != nullptr, cases[i].object) << i;
    EXPECT_EQ(found != nullptr, cases[i].list) << i;
    if (object != nullptr) {
      EXPECT_EQ(object, option);
      // A single match comes back claimed, so the caller releases it.
      Edr_Obj_releaseHandle(doc_, object);
    }
    if (found != nullptr) {
      EXPECT_EQ(length(found), 3);
    }
    // When there was no list this passes null, which NodeList_destroy accepts.
    NodeList_destroy(found);
  }
  NodeList_Request r = {f::kByTag, u"IMG", nullptr};
  NodeList *found = nullptr;
  // Mode 0 is asked for the list alone, so no place for an object is given.
  ASSERT_EQ(NodeList_search(all, &r, 0, nullptr, &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(length(found), 3);
  NodeList_destroy(found);
  NodeList_destroy(all);
}

// A matching frame is represented by its first child, not by itself. That child may be a group or
// a text, and the third frame adds nothing, so the length is 2.
TEST_F(NodeLists, FramesListTheirFirstChild) {
  Edr_Object *frame = add(body_, el::kFrame);
  Edr_Object *iframe = add(body_, el::kIframe);
  add(body_, el::kFrame);  // no children: no match
  Edr_Object *inFrame = add(frame, 7);
  Edr_Object *inIframe = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, iframe, Edr_InsertPosition_LastChild, &inIframe, u"x", 1), 0);
  keep(inIframe);
  NodeList *l = list(nullptr, {{f::kFrames, nullptr, nullptr}});
  EXPECT_EQ(length(l), 2);
  EXPECT_EQ(at(l, 0), inFrame);
  EXPECT_EQ(at(l, 1), inIframe);
  NodeList_destroy(l);
}

TEST_F(NodeLists, NamesAndIdsMatchAsRequested) {
  Edr_Object *named = images_[0];
  Edr_Object *withId = images_[1];
  // The name and the id are the same string on two different objects, so a filter that confused
  // the two would return the wrong image.
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, named, u"pic", 3), 0);
  ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, withId, u"pic", 3), 0);
  // The named anchor is what kAnchors lists, while the kNamed and kWithIdOrName cases expect it to
  // be left out. A search for its name "top" does find it, as the end of this test shows.
  Edr_Object *anchor = add(body_, el::kA);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, anchor, u"top", 3), 0);
  struct Case {
    int32_t kind;
    const char16_t *first;
    std::vector<Edr_Object *> want;
  } cases[] = {
      {f::kByName, u"pic", {named}},
      {f::kById, u"pic", {withId}},
      {f::kByNameOrId, u"pic", {named, withId}},
      {f::kByName, u"nothing", {}},
      {f::kById, u"nothing", {}},
      {f::kById, u"#pic", {}},  // the id is looked up with its number sign added
      {f::kNamed, nullptr, {named}},
      {f::kWithId, nullptr, {withId}},
      {f::kWithIdOrName, nullptr, {named, withId}},
      {f::kAnchors, nullptr, {anchor}},
  };
  for (const Case &c : cases) {
    NodeList *l = list(nullptr, {{c.kind, c.first, nullptr}});
    // Stops the test on a wrong length before the items are compared, and the message gives the
    // filter kind and the name.
    ASSERT_EQ(length(l), static_cast<int32_t>(c.want.size())) << c.kind << " " << utf8(c.first);
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(at(l, static_cast<int32_t>(i)), c.want[i]) << c.kind;
    NodeList_destroy(l);
  }
  // Single and multiple searches over the body.
  NodeList_Request r = {f::kByName, u"top", nullptr};
  Edr_Object *one = nullptr;
  // The single search returns a claimed object to release, while the multiple search returns a
  // list to destroy even for one match.
  ASSERT_EQ(Edr_searchSingle(doc_, body_, &r, &one), 0);
  EXPECT_EQ(one, anchor);
  Edr_Obj_releaseHandle(doc_, one);
  NodeList *many = nullptr;
  ASSERT_EQ(Edr_searchMultiple(doc_, body_, &r, &many), 0);
  EXPECT_EQ(length(many), 1);
  NodeList_destroy(many);
}

TEST_F(NodeLists, KindsOverChildrenFormsLinksAndNamespaces) {
  Edr_Object *form = add(body_, el::kForm);
  Edr_getGroupData(form)->groupType = el::kForm;
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, form, Edr_ManagerType_Form, nullptr), 0);
  Edr_Object *input = add(form, el::kInput);
  Edr_Object *select = add(form, el::kSelect);
  // A plain group inside the form is no control, and the button below lies outside it. That leaves
  // the input and the select, in tree order.
  add(form, 1000);
  add(body_, el::kButton);  // outside the form
  Edr_Object *link = add(body_, el::kArea);
  Url *url = Url_create(u"http://example.invalid/");
  ASSERT_NE(url, nullptr);
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, link, url, 0), 0);
  // The test made this URL and destroys it itself once the link has been set.
  Url_destroy(url);
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, body_, Edr_InsertPosition_LastChild, &text, u"t", 1), 0);
  keep(text);
  uint32_t tag = 0;
  // The tag filter takes a string, so the groups need the number the document's dictionary gives
  // for "svg".
  ASSERT_EQ(Edr_Dict_addString(doc_, u"svg", &tag), 0);
  Edr_Object *svg = add(body_, tag);
  ASSERT_EQ(Edr_Obj_setNamespace(doc_, svg, u"urn:svg", 7), 0);
  // Has the same tag but no namespace: the tag alone finds two groups, the tag with the namespace
  // just the first.
  Edr_Object *plain = add(body_, tag);

  NodeList *controls = list(form, {{f::kFormControls, nullptr, nullptr}});
  EXPECT_EQ(length(controls), 2);
  EXPECT_EQ(at(controls, 0), input);
  EXPECT_EQ(at(controls, 1), select);
  NodeList_destroy(controls);

  NodeList *links = list(nullptr, {{f::kLinks, nullptr, nullptr}});
  EXPECT_EQ(length(links), 1);
  NodeList_destroy(links);

  NodeList *children = list(body_, {{f::kChildren, nullptr, nullptr}});
  NodeList *elements = list(body_, {{f::kChildElements, nullptr, nullptr}});
  // The body has nine direct children: three images, the form, the button, the area, the text and
  // two svg groups. Without the text eight are left; what lies inside the form belongs to neither
  // list.
  EXPECT_EQ(length(children), length(elements) + 1);  // the text counts only as a child
  NodeList_destroy(children);
  NodeList_destroy(elements);

  NodeList *all = list(body_, {{f::kAll, nullptr, nullptr}});
  EXPECT_EQ(at(all, 0), images_[0]);  // the root itself is no match
  NodeList_destroy(all);

  NodeList *tagged = list(nullptr, {{f::kByTag, u"svg", nullptr}});
  EXPECT_EQ(length(tagged), 2);
  NodeList_destroy(tagged);
  NodeList *spaced = list(nullptr, {{f::kByTagAndNamespace, u"svg", u"urn:svg"}});
  EXPECT_EQ(length(spaced), 1);
  EXPECT_EQ(at(spaced, 0), svg);
  NodeList_destroy(spaced);
  (void)plain;
}

TEST_F(NodeLists, CopiesKeepFiltersAndAGoneDocumentAnswers0x600) {
  NodeList *l = list(nullptr, {{f::kImages, nullptr, nullptr}});
  // Asking for index 0 finds one item and leaves the rest of the search undone. The copy starts
  // with that one item, and as it also has the filter it can go on to find all three.
  ASSERT_EQ(at(l, 0), images_[0]);
  NodeList *copy = nullptr;
  ASSERT_EQ(NodeList_copy(l, &copy), 0);
  EXPECT_EQ(copy->items.count, 1u);
  EXPECT_EQ(length(copy), 3);
  NodeList_destroy(copy);
  // Cuts the list off from its document. It keeps its items, but from here the length can no
  // longer be brought up to date and the call answers 0x600.
  NodeList_clearEdr(l);
  int32_t n = 0;
  EXPECT_EQ(NodeList_getLength(l, &n), 0x600);
  // With the document forgotten the handles are only dropped: give the counts back here.
  for (uint64_t i = 0; i < l->items.count; i++) Edr_Obj_releaseHandle(doc_, l->items.items[i]);
  NodeList_destroy(l);
  NodeList_destroy(nullptr);
  NodeList_ensureObjectIsLinkedIntoCdeLibrary();
}

// ---------------------------------------------------------------------------------------------------------

class NodeTrails : public EdrTest {
 protected:
  // The string is allocated for the caller, so it is converted first and then freed.
  std::string str(const Edr_NodeTrail *t) {
    char16_t *s = nullptr;
    EXPECT_EQ(Edr_NodeTrail_toString(doc_, t, &s), 0);
    std::string out = utf8(s);
    Pal_Mem_free(s);
    return out;
  }
};

// The first number stands for the root, and each later one is a child's index counted from 0. The
// target is child 0 of b, and b is child 1 of the root, which gives "0,1,0".
TEST_F(NodeTrails, SecondChildsFirstChildRoundTrips) {
  Edr_Object *a = group(root_, 2), *b = group(root_, 2);
  Edr_Object *target = group(b, 2);
  Edr_NodeTrail *t = nullptr;
  Edr *start = nullptr;
  ASSERT_EQ(Edr_NodeTrail_createFromHandle(doc_, target, &t, &start, 1), 0);
  EXPECT_EQ(start, doc_);
  // The call handed out a further reference to the document. This drops that reference and no
  // more, as doc_ is still used below; the same goes for the one returned with the handle.
  Edr_destroy(start);
  EXPECT_EQ(str(t), "0,1,0");
  Edr_Object *back = nullptr;
  Edr *reached = nullptr;
  ASSERT_EQ(Edr_NodeTrail_getHandle(doc_, t, &back, &reached), 0);
  EXPECT_EQ(back, target);
  EXPECT_EQ(reached, doc_);
  Edr_Obj_releaseHandle(doc_, back);
  Edr_destroy(reached);
  Edr_NodeTrail *copy = Edr_NodeTrail_copy(t);
  EXPECT_EQ(str(copy), "0,1,0");
  Edr_NodeTrail_destroy(copy);
  Edr_NodeTrail_destroy(t);
  for (Edr_Object *o : {a, b, target}) Edr_Obj_releaseHandle(doc_, o);
}

// Accepts whole numbers, also negative ones, with commas between them; the empty string is a valid
// empty trail. A trailing comma, a letter, a space or a minus without digits gives 2.
TEST_F(NodeTrails, StringsParseOrGive2) {
  struct Case {
    const char *text;
    long err;
    // Null where parsing must fail; otherwise the text the trail must turn back into.
    const char *back;
  } cases[] = {{"0,1,0", 0, "0,1,0"}, {"", 0, ""},        {"0,-3", 0, "0,-3"}, {"0,1,", 2, nullptr},
               {"0,a", 2, nullptr},   {"1 ", 2, nullptr}, {",", 2, nullptr},   {"-", 2, nullptr}};
  for (const Case &c : cases) {
    Edr_NodeTrail *t = nullptr;
    EXPECT_EQ(Edr_NodeTrail_createFromString(doc_, c.text, &t), c.err) << c.text;
    if (c.back != nullptr && t != nullptr) {
      EXPECT_EQ(str(t), c.back);
    }
    Edr_NodeTrail_destroy(t);
  }
  Edr_NodeTrail *t = nullptr;
  // A missing document or string gives 16, which sets it apart from the 2 for badly formed text.
  EXPECT_EQ(Edr_NodeTrail_createFromString(nullptr, "0", &t), 16);
  EXPECT_EQ(Edr_NodeTrail_createFromString(doc_, nullptr, &t), 16);
}

TEST_F(NodeTrails, StepsThatLeadNowhereGive0x60B) {
  Edr_Object *g = group(root_, 2);
  // These parse without error and fail when followed. The root's one child rules out index 5, -2
  // names no child, there is no second root, the group has no children, and the empty trail has no
  // first step.
  for (const char *text : {"0,5", "0,-2", "1", "0,0,0", ""}) {
    Edr_NodeTrail *t = nullptr;
    ASSERT_EQ(Edr_NodeTrail_createFromString(doc_, text, &t), 0);
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_NodeTrail_getHandle(doc_, t, &o, nullptr), 0x60B) << text;
    EXPECT_EQ(o, nullptr);
    Edr_NodeTrail_destroy(t);
  }
  // A detached object reaches no root.
  Edr_Object *loose = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, &loose), 0);
  Edr_NodeTrail *t = nullptr;
  // The loose group has no parent, so climbing from it never arrives at the root. A null object is
  // a bad argument instead and gives 16.
  EXPECT_EQ(Edr_NodeTrail_createFromHandle(doc_, loose, &t, nullptr, 0), 0x60B);
  EXPECT_EQ(Edr_NodeTrail_createFromHandle(doc_, nullptr, &t, nullptr, 0), 16);
  Edr_Obj_releaseHandle(doc_, loose);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(NodeTrails, SixtyFourLevelsAreTooDeep) {
  std::vector<Edr_Object *> chain;
  Edr_Object *at = root_;
  // Each group becomes the parent of the next, so chain[i] lies i + 1 levels below the root:
  // chain[61] is 62 levels down and chain[62] is 63.
  for (int i = 0; i < 63; i++) {
    at = group(at, 2);
    chain.push_back(at);
  }
  Edr_NodeTrail *t = nullptr;
  // The root and 62 levels below it make 63 entries; one more level is one too many.
  ASSERT_EQ(Edr_NodeTrail_createFromHandle(doc_, chain[61], &t, nullptr, 0), 0);
  EXPECT_EQ(t->count, 63);
  Edr_NodeTrail_destroy(t);
  EXPECT_EQ(Edr_NodeTrail_createFromHandle(doc_, chain[62], &t, nullptr, 0), 0x60F);
  // The pointer still held the destroyed trail before the failing call, so null here shows that
  // the call cleared it.
  EXPECT_EQ(t, nullptr);
  for (Edr_Object *o : chain) Edr_Obj_releaseHandle(doc_, o);
}

}  // namespace
