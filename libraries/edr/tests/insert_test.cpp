// Linking new objects at every insert position, moving runs, removal and the text and drawing primitives.
#include <string>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/services.h"
#include "edr_fixture.h"
#include "pal/mem.h"
#include "text/utf8.h"

namespace {

using InsertTest = EdrTest;

// One insertion into a parent P that holds A and B. The expected lists are strings with one letter
// per object, N being the new one, so "ANB" means that N landed between the two.
struct PositionCase {
  int32_t position;
  char target;  // 'P' the parent, 'A' or 'B' a child
  long result;
  const char *children;  // P's children afterwards
  // Whether P itself ends with its changed bit set. Inserting after a child leaves it clear
  // although P's children differ, while inserting before one sets it.
  bool parentChanged;
  const char *unattached;  // the unattached list afterwards, front first
};

class InsertPositionTest : public EdrTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(InsertPositionTest, LinksChainsChangedBitsAndTheUnattachedList) {
  const PositionCase &c = GetParam();
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *a = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(p, Edr_InsertPosition_LastChild);
  // Adding A and B has marked P as changed, so the bit is cleared to show only what the insertion
  // under test does.
  p->header &= ~edr_hdr::kChanged;
  Edr_Object *target = c.target == 'P' ? p : c.target == 'A' ? a : b;

  // A pointer that is neither null nor real, so that the null expected after a refusal proves that
  // the call wrote to it. It is not to be dereferenced.
  Edr_Object *n = reinterpret_cast<Edr_Object *>(0x1);
  EXPECT_EQ(Edr_Primitive_group(doc_, target, c.position, 0, &n), c.result);

  // Captures by reference, so N is matched against the pointer the call has just returned. An
  // object that is none of the three shows up as a question mark and fails the comparison.
  auto name = [&](Edr_Object *o) { return o == a ? 'A' : o == b ? 'B' : o == n ? 'N' : '?'; };
  std::string kids;
  Edr_Object *previous = nullptr;
  for (Edr_Object *o : children(p)) {
    kids += name(o);
    EXPECT_EQ(o->parent, p);
    previous = o;
  }
  EXPECT_EQ(kids, c.children);
  // The walk leaves the last child visited in previous, which must be the one the group has
  // stored. An insertion at the end that forgot to update the stored pointer would fail here.
  EXPECT_EQ(Edr_getGroupData(p)->lastChild, previous);
  EXPECT_EQ((p->header & edr_hdr::kChanged) != 0, c.parentChanged);
  std::string loose;
  for (Edr_Object *o : unattached()) {
    loose += name(o);
    EXPECT_EQ(o->parent, nullptr);
  }
  EXPECT_EQ(loose, c.unattached);

  if (c.result == 0) {
    ASSERT_NE(n, nullptr);
    // A new object carries one count, the handle given to the caller, which is released right
    // after.
    EXPECT_EQ(count(n), 1u);
    Edr_Obj_releaseHandle(doc_, n);
  } else {
    EXPECT_EQ(n, nullptr);
  }
  Edr_Obj_releaseHandle(doc_, a);
  Edr_Obj_releaseHandle(doc_, b);
  Edr_Obj_releaseHandle(doc_, p);
}

// Code 6 on A gives "NB" with A on the unattached list: the new object takes its target's place.
// Code 1 on A puts N inside A, so P's children and its changed bit stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Positions, InsertPositionTest,
    ::testing::Values(PositionCase{0, 'A', 0, "AB", false, "N"}, PositionCase{1, 'P', 0, "NAB", true, ""},
                      PositionCase{2, 'P', 0, "ABN", true, ""},
                      // Codes that name no place are refused and the new object freed.
                      PositionCase{3, 'P', edr_err::kBadArgument, "AB", false, ""},
                      PositionCase{4, 'B', 0, "ANB", true, ""}, PositionCase{5, 'A', 0, "ANB", false, ""},
                      PositionCase{5, 'B', 0, "ABN", false, ""}, PositionCase{6, 'A', 0, "NB", true, "A"},
                      PositionCase{7, 'P', edr_err::kBadArgument, "AB", false, ""},
                      PositionCase{-1, 'P', edr_err::kBadArgument, "AB", false, ""},
                      PositionCase{1, 'A', 0, "AB", false, ""}),
    [](const ::testing::TestParamInfo<PositionCase> &info) {
      // Test names may hold only letters, digits and underscores, so the position -1 is written as
      // 99, which gives Code99TargetP.
      return "Code" + std::to_string(info.param.position < 0 ? 99 : info.param.position) + "Target" +
             std::string(1, info.param.target);
    });

TEST_F(InsertTest, TargetsThatCannotTakeThePositionAreRefused) {
  Edr_Object *t = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &t, u"x", 1), 0);
  // Child positions need a target that can hold children, so null and the text object give 0x604.
  // Sibling positions need a target with a parent, so null and the root give 0x608.
  struct {
    Edr_Object *target;
    int32_t position;
    long result;
  } cases[] = {{nullptr, 1, 0x604}, {nullptr, 2, 0x604}, {t, 1, 0x604},     {nullptr, 4, 0x608},
               {nullptr, 5, 0x608}, {nullptr, 6, 0x608}, {root_, 4, 0x608}, {root_, 6, 0x608}};
  for (auto &c : cases) {
    Edr_Object *out = reinterpret_cast<Edr_Object *>(0x1);
    EXPECT_EQ(Edr_Primitive_group(doc_, c.target, c.position, 0, &out), c.result) << c.position;
    EXPECT_EQ(out, nullptr);
  }
  // A refused insertion must not leave its new object behind in either list; the text made at the
  // start is still the root's only child.
  EXPECT_TRUE(unattached().empty());
  EXPECT_EQ(children(root_).size(), 1u);
  Edr_Obj_releaseHandle(doc_, t);
}

TEST_F(InsertTest, ADeadTargetOrAClosedDocumentIsRefused) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  // Giving up the only handle leaves the group linked in the tree, but it no longer counts as a
  // live target, so the insertion below is refused with 0x601.
  Edr_Obj_releaseHandle(doc_, g);
  EXPECT_EQ(Edr_Primitive_group(doc_, g, Edr_InsertPosition_LastChild, 0, nullptr), 0x601);
  doc_->noMoreInsertions = 1;
  EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, nullptr), 0x60A);
  doc_->noMoreInsertions = 0;
  // Neither refused call has added a child. The group can still be read without a handle because
  // the tree holds it.
  EXPECT_EQ(children(g).size(), 0u);
}

TEST_F(InsertTest, InsertMovesTheFollowingSiblingsAndMoveOnlyTheObject) {
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *q = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *a = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *c = group(p, Edr_InsertPosition_LastChild);

  // Inserting b takes its following sibling c along, so p keeps a alone and q receives b and c in
  // their old order. Both groups' last child pointers have to follow.
  ASSERT_EQ(Edr_insertObject(doc_, q, Edr_InsertPosition_LastChild, b, nullptr), 0);
  EXPECT_EQ(children(p), (std::vector<Edr_Object *>{a}));
  EXPECT_EQ(children(q), (std::vector<Edr_Object *>{b, c}));
  EXPECT_EQ(Edr_getGroupData(p)->lastChild, a);

  // Moving takes c alone, although b stands before it in the same group, and so turns b, c into c,
  // b.
  ASSERT_EQ(Edr_moveObject(doc_, q, Edr_InsertPosition_FirstChild, c, nullptr), 0);
  EXPECT_EQ(children(q), (std::vector<Edr_Object *>{c, b}));
  EXPECT_EQ(Edr_getGroupData(q)->lastChild, b);

  // Detached objects always move alone.
  ASSERT_EQ(Edr_moveObject(doc_, nullptr, Edr_InsertPosition_Unattached, c, nullptr), 0);
  // Objects join the unattached list at the front: c went first and b second, so the list reads b,
  // c.
  ASSERT_EQ(Edr_moveObject(doc_, nullptr, Edr_InsertPosition_Unattached, b, nullptr), 0);
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{b, c}));
  ASSERT_EQ(Edr_insertObject(doc_, a, Edr_InsertPosition_After, c, nullptr), 0);
  EXPECT_EQ(children(p), (std::vector<Edr_Object *>{a, c}));
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{b}));

  // A group cannot be moved into its own subtree, nor a childless group into itself.
  EXPECT_EQ(Edr_moveObject(doc_, a, Edr_InsertPosition_LastChild, p, nullptr), edr_err::kBadArgument);
  EXPECT_EQ(Edr_moveObject(doc_, a, Edr_InsertPosition_After, a, nullptr), edr_err::kBadArgument);
  EXPECT_EQ(Edr_moveObject(doc_, a, Edr_InsertPosition_LastChild, a, nullptr), edr_err::kBadArgument);
  EXPECT_EQ(Edr_moveObject(doc_, q, Edr_InsertPosition_FirstChild, q, nullptr), edr_err::kBadArgument);
  // A missing object is answered like a dead one, with 0x601, before the position matters.
  EXPECT_EQ(Edr_moveObject(doc_, p, Edr_InsertPosition_Before, nullptr, nullptr), 0x601);

  for (Edr_Object *o : {a, b, c, p, q}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(InsertTest, DestroyMovesToTheUnattachedListAndGivesUpTheHandle) {
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *a = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(p, Edr_InsertPosition_LastChild);
  // Takes b out of the DOM, which is what spares it when the group is emptied further down.
  ASSERT_EQ(Edr_Obj_setDomStatus(doc_, b, 0), 0);
  Edr_Object *c = group(p, Edr_InsertPosition_LastChild);
  uint16_t before = Edr_Internal_treeChangeCounter(doc_);
  // Destroying unlinks the object and takes the caller's handle, but the memory stays until the
  // document purges it. That is why a can still be examined below, and why a second destroy finds
  // no live object.
  ASSERT_EQ(Edr_Obj_destroy(doc_, a), 0);
  EXPECT_EQ(count(a), 0u);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{a}));
  EXPECT_NE(Edr_Internal_treeChangeCounter(doc_), before);
  EXPECT_EQ(Edr_Obj_destroy(doc_, a), 0x601);
  EXPECT_EQ(Edr_Obj_destroy(doc_, nullptr), 0);
  // This call hands out a handle of its own, released below once the refusal has been checked.
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_getRoot(doc_, &root), 0);
  EXPECT_EQ(Edr_Obj_destroy(doc_, root), 0x608);
  Edr_Obj_releaseHandle(doc_, root);

  // Emptying keeps the children that are not DOM members.
  ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, p), 0);
  EXPECT_EQ(children(p), (std::vector<Edr_Object *>{b}));
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{c, a}));
  // a is left out because destroying it already gave up its handle. c is released here, as
  // emptying its parent moved it to the unattached list without touching the handle the test
  // holds.
  for (Edr_Object *o : {b, c, p}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(InsertTest, TextIsNormalisedAndCounted) {
  Edr_Object *t = nullptr;
  // The length is passed because the text holds a zero character. Its 8 units become 7: the pair
  // \r\n shrinks to one \n, the lone \r turns into \n, and the zero becomes U+FFFD.
  ASSERT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &t, u"a\r\nb\rc\0d", 8), 0);
  Edr_TextData *data = Edr_getTextData(t);
  EXPECT_EQ(data->count, 7);
  EXPECT_EQ(std::u16string(data->characters, 7), std::u16string(u"a\nb\nc\uFFFDd"));
  Edr_Obj_releaseHandle(doc_, t);
  // A null text with a length other than 0 is refused with 16.
  EXPECT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, nullptr, nullptr, 3), 16);
}

std::string g_sent;
int32_t g_kind = -1;
// Stands in for the document's text output. It appends, so a test sees several calls as one string
// and must clear g_sent to start afresh; the kind kept is that of the last call.
long captureText(void *, int32_t kind, const char *utf8) {
  g_sent += utf8;
  g_kind = kind;
  return 0;
}

TEST_F(InsertTest, TextExtractionBuildsNoObject) {
  doc_->textOutput = captureText;
  g_sent.clear();
  Edr_Object *t = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &t, u"h\u00e9", 2), 0);
  // With a text output set the insertion succeeds but yields no object, so there is no handle to
  // release.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(g_sent, "h\xc3\xa9");
  EXPECT_EQ(g_kind, 0);
  EXPECT_EQ(children(root_).size(), 0u);
  ASSERT_EQ(Edr_Primitive_textExport(doc_, 3, u"!"), 0);
  EXPECT_EQ(g_sent, "h\xc3\xa9!");
  EXPECT_EQ(g_kind, 3);
  EXPECT_EQ(Edr_Primitive_textExport(doc_, 3, nullptr), 16);
  EXPECT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, nullptr, nullptr, 0), 16);
  doc_->textOutput = nullptr;
}

// Short texts are encoded on the stack and long ones on the heap: both sides of the boundary, with units of
// one, two and three bytes, surrogate pairs, an unpaired surrogate and ASCII runs ended by a wider unit, give
// what the heap's encoder gives.
TEST_F(InsertTest, TextExtractionEncodesShortAndLongTextsAlike) {
  doc_->textOutput = captureText;
  const std::u16string pieces[] = {
      u"a", u"\u00e9", u"\u20ac", u"\U0001F600", std::u16string(1, char16_t(0xD800)), u"1234567\u20ac"};
  for (const std::u16string &piece : pieces) {
    // Covers the empty text, the lengths around the boundary one by one, and one far beyond it.
    for (size_t units : {0u, 1u, 83u, 84u, 85u, 86u, 200u}) {
      std::u16string text;
      while (text.size() < units) text += piece;
      // For the surrogate pair and 83 units the loop stops at 84, and the cut leaves a lone first
      // half at the end.
      text.resize(units);  // may cut a pair in half, which reads as one replacement character
      // The reference result comes from the heap encoder and belongs to the test, which frees it
      // after the comparison.
      char *expected = Ustring_unicodeNToUtf8(text.data(), text.size());
      ASSERT_NE(expected, nullptr);
      g_sent.clear();
      ASSERT_EQ(Edr_Primitive_textExportN(doc_, 2, text.data(), text.size()), 0) << units;
      EXPECT_EQ(g_sent, expected) << "piece " << int(piece[0]) << ", " << units << " units";
      EXPECT_EQ(g_kind, 2);
      Pal_Mem_free(expected);
    }
  }
  doc_->textOutput = nullptr;
}

TEST_F(InsertTest, CompactObjectsKeepTheirBytesAndSharedPaths) {
  const char bytes[] = "abc";
  Edr_Object *ct = nullptr;
  ASSERT_EQ(Edr_Primitive_compactText(doc_, root_, Edr_InsertPosition_LastChild, &ct, bytes, 3, 9), 0);
  EXPECT_EQ(Edr_getCompactTextData(ct)->byteLength, 3);
  EXPECT_EQ(Edr_getCompactTextData(ct)->attribute, 9);
  Edr_Obj_releaseHandle(doc_, ct);

  const uint32_t words[] = {1, 2, 3, 4};
  Edr_Object *owner = nullptr;
  ASSERT_EQ(Edr_Primitive_compactPath(doc_, root_, Edr_InsertPosition_LastChild, &owner, words, 4), 0);
  Edr_CompactPathShared *shared = Edr_getCompactPathData(owner)->shared;
  // One path object accounts for two references to the shared words, and the object that reuses
  // them adds two more, which makes 4.
  EXPECT_EQ(shared->referenceCount, 2);
  Edr_Object *reuse = nullptr;
  ASSERT_EQ(Edr_Primitive_compactPathReuse(doc_, root_, Edr_InsertPosition_LastChild, &reuse, owner), 0);
  EXPECT_EQ(Edr_getCompactPathData(reuse)->shared, shared);
  EXPECT_EQ(shared->referenceCount, 4);
  // Matching answers 0 for equal words, like memcmp, and something else when the length differs.
  EXPECT_EQ(Edr_Primitive_compactPathMatches(words, 4, reuse), 0);
  EXPECT_NE(Edr_Primitive_compactPathMatches(words, 3, reuse), 0);
  // Each object gives back one of its two references, so the count falls from 4 to 2 and each
  // keeps one.
  ASSERT_EQ(Edr_compactPath_refChange(doc_, owner, -1), 0);
  ASSERT_EQ(Edr_compactPath_refChange(doc_, reuse, -1), 0);
  EXPECT_EQ(shared->referenceCount, 2);

  // The path that reuses the shared words outlives the object that made them.
  ASSERT_EQ(Edr_Obj_destroy(doc_, owner), 0);
  Edr_Object *list = nullptr;
  // Destroying only unlinked the owner. Collecting the purgeable objects and destroying that list
  // is what frees it and drops its last reference, from 2 to 1.
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &list), 0);
  ASSERT_EQ(Edr_destroyObjectList(doc_, list), 0);
  EXPECT_EQ(shared->referenceCount, 1);
  EXPECT_EQ(Edr_Primitive_compactPathMatches(words, 4, reuse), 0);
  Edr_Obj_releaseHandle(doc_, reuse);
}

TEST_F(InsertTest, ViewsAreRefusedPastTheNestingLimitAndLinkTheNestedDocument) {
  Edr *nested = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &nested, nullptr), 0);
  Edr_Object *view = nullptr;
  ASSERT_EQ(Edr_Primitive_view(doc_, root_, Edr_InsertPosition_LastChild, &view, nested, 0, nullptr, 0), 0);
  EXPECT_EQ(nested->parent, doc_);
  EXPECT_EQ(nested->nestedDepth, 1);
  EXPECT_EQ(Edr_isTop(nested), 0);
  // The top document comes back with a reference of its own, so the Edr_destroy below only gives
  // that one up and doc_ lives on. The same holds for the parent.
  Edr *top = nullptr;
  ASSERT_EQ(Edr_getTop(nested, &top), 0);
  EXPECT_EQ(top, doc_);
  Edr_destroy(top);
  Edr *parent = nullptr;
  ASSERT_EQ(Edr_getParent(nested, &parent), 0);
  EXPECT_EQ(parent, doc_);
  Edr_destroy(parent);
  Edr_Obj_releaseHandle(doc_, view);
  Edr_destroy(nested);  // the view keeps its own reference

  // The nested document is still usable here because the view holds it. Its depth is set by hand,
  // which spares building a chain of nested documents to reach the limit.
  nested->nestedDepth = 7;
  EXPECT_EQ(Edr_Primitive_view(nested, nullptr, Edr_InsertPosition_Unattached, nullptr, nullptr, 0, nullptr, 0),
            edr_err::kTooDeep);
  nested->nestedDepth = 1;
}

// Any nonzero result makes the drawing fail; 19 is recognisable when the insertion passes it on
// unchanged.
long failShapeId(Edr *, Edr_Object *, Edr_Object *) { return 19; }

TEST_F(InsertTest, ADrawingThatCannotBeBuiltIsUnlinkedAndDestroyed) {
  Edr_VisualServices visual{};
  visual.drawingAssignShapeId = failShapeId;
  Edr_Services_installVisual(&visual);
  Edr_Object *out = reinterpret_cast<Edr_Object *>(0x1);
  EXPECT_EQ(Edr_Primitive_drawing(doc_, root_, Edr_InsertPosition_LastChild, &out, "rect", nullptr, 1, 2), 19);
  // The table lives on this test's stack, so it is withdrawn before anything else runs. The second
  // drawing then succeeds without a visual service.
  Edr_Services_installVisual(nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(children(root_).empty());
  EXPECT_TRUE(unattached().empty());

  ASSERT_EQ(Edr_Primitive_drawing(doc_, root_, Edr_InsertPosition_LastChild, &out, "rect", nullptr, 1, 2), 0);
  uint32_t type = 0;
  ASSERT_EQ(Edr_Obj_getGroupType(doc_, out, &type), 0);
  uint32_t rect = 0;
  // A group's type is the dictionary number of its name, so looking up "rect" must give the same
  // number.
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "rect", &rect), 0);
  EXPECT_EQ(type, rect);
  Edr_Obj_releaseHandle(doc_, out);
}

// The style services' drawing anchor and frame borders, as the model installs them.
class InsertStyleTest : public EdrTest {
 protected:
  void SetUp() override {
    EdrTest::SetUp();
    // A fatal assertion in the base class only leaves that function, so this one has to check for
    // it before it goes on.
    if (HasFatalFailure()) return;
    Edr_Style_installServices();
  }
  // The rule comes with a reference for the caller, who must destroy it after use.
  Edr_StyleRule *attributeRule(Edr_Object *group) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule), 0);
    return rule;
  }
};

TEST_F(InsertStyleTest, AnInsertedDrawingIsAnchoredAtXMinusYWithTheUnitSizeTwo) {
  Edr_Object *out = nullptr;
  ASSERT_EQ(Edr_Primitive_drawing(doc_, root_, Edr_InsertPosition_LastChild, &out, "rect", nullptr, 300, 200), 0);
  Edr_StyleRule *rule = attributeRule(out);
  ASSERT_NE(rule, nullptr);
  const Edr_Style_Property *pos = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  const Edr_Style_Property *size = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize);
  ASSERT_NE(pos, nullptr);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(pos->value, Edr_Style_PropertyValue_Kind_PositionedOrigins);
  EXPECT_EQ(pos->data.position[0], 300);
  // The y value is negated because the layout counts upwards: 300, 200 is stored as 300, -200.
  EXPECT_EQ(pos->data.position[1], -200);
  EXPECT_EQ(size->value, Edr_Style_PropertyValue_Kind_PositionedOrigins);
  // 0x20000 is 2 * 65536, the number two in 16.16 fixed point.
  EXPECT_EQ(size->data.position[0], 0x20000);
  EXPECT_EQ(size->data.position[1], 0x20000);
  Edr_StyleRule_destroy(rule);
  Edr_Obj_releaseHandle(doc_, out);
}

TEST_F(InsertStyleTest, AFrameGetsFourGreySidesAndKeepsASideOfItsOwn) {
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &group), 0);
  Edr_StyleRule *own = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&own), 0);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  const Edr_Style_Color red = {255, 0, 0, 255};
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_BorderTopColor, &red);
  ASSERT_EQ(Edr_StyleRule_addProperty(own, &p), 0);
  // The group has a top colour of its own before the frame is made, so that the call below must
  // merge its borders into the existing rule instead of replacing it.
  ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, group, own), 0);
  ASSERT_EQ(Edr_Primitive_htmlView(doc_, group), 0);
  Edr_StyleRule *rule = attributeRule(group);
  ASSERT_NE(rule, nullptr);
  struct Side {
    int32_t style, width, colour;
    // The grey level expected in the side's colour; 0 marks the top side, which is checked against
    // the group's own red instead.
    uint8_t grey;
  } sides[] = {{Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderTopWidth,
                Edr_Style_PropertyType_BorderTopColor, 0},
               {Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyType_BorderLeftWidth,
                Edr_Style_PropertyType_BorderLeftColor, 128},
               {Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyType_BorderBottomWidth,
                Edr_Style_PropertyType_BorderBottomColor, 160},
               {Edr_Style_PropertyType_BorderRightStyle, Edr_Style_PropertyType_BorderRightWidth,
                Edr_Style_PropertyType_BorderRightColor, 160}};
  for (const Side &side : sides) {
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, side.style), Edr_Style_PropertyValue_Solid);
    const Edr_Style_Property *w = Edr_StyleRule_getProperty(rule, side.width);
    ASSERT_NE(w, nullptr);
    // The width must be present and 0: a missing property would not do, which is why the pointer
    // is checked first.
    EXPECT_EQ(w->data.number, 0);
    const Edr_Style_Property *c = Edr_StyleRule_getProperty(rule, side.colour);
    ASSERT_NE(c, nullptr);
    if (side.grey == 0) {
      EXPECT_EQ(c->data.color.r, 255) << "the frame's own top colour stays";
      EXPECT_EQ(c->data.color.g, 0);
    } else {
      EXPECT_EQ(c->data.color.r, side.grey);
      EXPECT_EQ(c->data.color.b, side.grey);
      EXPECT_EQ(c->data.color.a, 255);
    }
  }
  Edr_StyleRule_destroy(rule);
  Edr_Obj_releaseHandle(doc_, group);
}

}  // namespace
