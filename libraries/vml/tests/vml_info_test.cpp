// The VML reader: its stacks, the element dispatch (objects into groups, shape types kept for later
// drawings, child elements on the object on top), malformed and deep nesting, pending drawings, and
// out-of-memory failures while it is made and fed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pal/memfault.h"
#include "vml/limits.h"
#include "vml/vml_formula.h"
#include "vml_reader_fixture.h"

namespace {

using namespace vml_test;

// A zeroed stack is a valid empty one, so neither stack needs an initialising call before its
// first append.
TEST(VmlStacks, GrowByDoublingAndReadTheirTop) {
  Vml_StackType types = {};
  EXPECT_EQ(Vml_StackType_getLastData(&types), Vml_NoTag);
  // A pop on an empty stack must leave the count at 0 and not take it to -1, since an end element
  // can arrive with nothing open.
  Vml_StackType_popData(&types);
  EXPECT_EQ(types.count, 0);
  for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(Vml_StackType_appendData(&types, 0x22000000 + i), 0);
  EXPECT_EQ(types.count, 6);
  // The first five appends fill the first five slots; the sixth finds none free and doubles the
  // room to 10, which leaves count 6 and free 4.
  EXPECT_EQ(types.count + types.free, 10) << "five slots, then twice the entries";
  EXPECT_EQ(Vml_StackType_getLastData(&types), 0x22000005u);
  EXPECT_TRUE(Vml_StackType_hasParent(&types, 0x22000003));
  EXPECT_FALSE(Vml_StackType_hasParent(&types, 0x22000000)) << "the bottom entry does not count";
  Vml_StackType_popData(&types);
  EXPECT_EQ(Vml_StackType_getLastData(&types), 0x22000004u);
  Vml_StackType_cleanup(&types);
  EXPECT_EQ(types.data, nullptr);

  Vml_StackObj objects = {};
  EXPECT_EQ(Vml_StackObj_getLastData(&objects), nullptr);
  Vml_Obj *o = nullptr;
  ASSERT_EQ(Vml_Obj_create(Vml_Kind_Rect, &o), 0);
  ASSERT_EQ(Vml_StackObj_appendData(&objects, o), 0);
  EXPECT_EQ(Vml_StackObj_getLastData(&objects), o);
  // The object stack only borrows its entries. Cleaning it up frees the array and not the records,
  // so the record is still alive here and needs its own cleanup.
  Vml_StackObj_cleanup(&objects);
  Vml_Obj_cleanup(nullptr, o);
}

// Looks into the reader's two object stacks. top() is the record that child elements act on,
// pending() the group of the drawing under way. Both pointers are borrowed from the reader, and
// top() is also null when the slot's record has been freed by an emission.
class VmlInfo : public ReaderTest {
 protected:
  Vml_Obj *top() { return Vml_StackObj_getLastData(&reader_->objects); }
  Vml_Obj *pending() { return Vml_StackObj_getLastData(&reader_->pending); }
};

TEST_F(VmlInfo, ObjectsNestInGroupsAndShapeTypesGoToTheRoot) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Group, {"style", "width:10pt;height:10pt"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_ShapeType, {"id", "_x0000_t75", "path", "m0,0l1000,0,1000,1000xe"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Rect), 0);
  ASSERT_EQ(end(), 0);
  // The pending drawing is a group of its own around the markup: its single child is the v:group,
  // and the rect is the child of that. The shape type is in neither, as it went to the root.
  Vml_Obj *p = pending();
  ASSERT_EQ(p->u.group.childCount, 1);
  EXPECT_EQ(p->u.group.children[0]->u.group.childCount, 1);
  EXPECT_EQ(reader_->root->u.group.shapeTypeCount, 1);
  EXPECT_EQ(top(), p);
  // Emitting also takes the drawing off the object stack, so the next top is the root and a second
  // drawing can start from there.
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(top(), reader_->root);
  EXPECT_EQ(reader_->types.count, 1);

  // A later drawing's shape finds the type.
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(leaf(Vml_Kind_Shape, {"type", "#_x0000_t75", "style", "width:10pt;height:10pt"}), 0);
  // This shape gave no path itself, so the one found here can only come from the type registered
  // during the first drawing. That works because the type belongs to the root and outlives the
  // emitted groups.
  Vml_Obj *shape = pending()->u.group.children[0];
  ASSERT_NE(shape->u.shape.path, nullptr);
  EXPECT_STREQ(shape->u.shape.path, "m0,0l1000,0,1000,1000xe");
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(children(target_).size(), 2u) << "each drawing its own group";
}

TEST_F(VmlInfo, ChildElementsChangeTheObjectOnTop) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Shape), 0);
  ASSERT_EQ(leaf(Vml_Kind_F, {"eqn", "val 5"}), 0);
  EXPECT_EQ(top()->formulas, nullptr) << "v:f outside v:formulas";
  // v:formulas makes no record, so the shape stays on top and receives the formulas. Only the
  // second v:f counts, which makes the total 1 and not 2.
  ASSERT_EQ(start(Vml_Kind_Formulas), 0);
  ASSERT_EQ(leaf(Vml_Kind_F, {"eqn", "val 5"}), 0);
  ASSERT_EQ(end(), 0);
  EXPECT_EQ(top()->formulaCount, 1);
  ASSERT_EQ(leaf(Vml_Kind_Fill, {"type", "gradient", "color2", "blue"}), 0);
  EXPECT_EQ(top()->fill.type, Vml_FillType_Gradient);
  ASSERT_EQ(leaf(Vml_Kind_Stroke, {"endarrow", "block"}), 0);
  EXPECT_EQ(top()->endArrow, Edr_Style_PropertyValue_Triangle);
  ASSERT_EQ(leaf(kWrapTag, {"type", "square"}), 0);
  EXPECT_EQ(top()->wrapType, Edr_Style_PropertyValue_Square);
  ASSERT_EQ(leaf(0x22AA0000u, {"whatever", "1"}), 0) << "unknown elements are only balanced";
  // The leaves above each pushed and popped their own type entry. Were one of them unbalanced,
  // this end would close something other than the shape.
  ASSERT_EQ(end(), 0);
  EXPECT_EQ(top(), pending());
}

TEST_F(VmlInfo, AShapeInsideAShapeJoinsTheNearestGroup) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Shape, {"style", "width:10pt;height:10pt"}), 0);
  ASSERT_EQ(start(Vml_Kind_Rect, {"style", "width:5pt;height:5pt"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Stroke, {"on", "f"}), 0);
  // The record is taken while its element is open, because the end pops it. The pointer stays good
  // afterwards, as the pending group owns the record.
  Vml_Obj *inner = top();
  ASSERT_EQ(end(), 0);
  Vml_Obj *outer = top();
  ASSERT_EQ(end(), 0);
  // A shape cannot hold children, so the rect joins the pending group behind its outer shape:
  // child 0 is the shape, child 1 the rect. The stroke element reached only the rect, which was on
  // top at the time.
  ASSERT_EQ(pending()->u.group.childCount, 2);
  EXPECT_EQ(pending()->u.group.children[1], inner);
  EXPECT_EQ(inner->stroked, 0);
  EXPECT_EQ(outer->stroked, 1);
  EXPECT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(children(target_).size(), 2u);
}

TEST_F(VmlInfo, GroupsDeeperThanTheLimitAreBalancedButNotMade) {
  // Forty levels past the limit, so that many starts make no group but must still be matched by
  // their ends.
  constexpr int kDepth = Vml_MaxGroupDepth + 40;
  ASSERT_EQ(Vml_startObject(reader_), 0);
  for (int i = 0; i < kDepth; ++i) ASSERT_EQ(start(Vml_Kind_Group, {"style", "width:10pt;height:10pt"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Rect, {"style", "width:5pt;height:5pt"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Fill, {"type", "gradient"}), 0);
  for (int i = 0; i < kDepth; ++i) ASSERT_EQ(end(), 0);
  EXPECT_EQ(top(), pending());
  int depth = 0;
  // Each step to a first child counts one level, so the pending group itself is not counted, and
  // the walk stops at the first record without children.
  for (Vml_Obj *g = pending(); g->u.group.childCount > 0; g = g->u.group.children[0]) ++depth;
  EXPECT_EQ(depth, Vml_MaxGroupDepth);
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(top(), reader_->root);
}

TEST_F(VmlInfo, EmittingWithoutAPendingDrawingDoesNothing) {
  EXPECT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(children(target_).empty());
  EXPECT_EQ(Vml_endElement(reader_), 0);
  EXPECT_EQ(Vml_endElement(reader_), 0) << "an end with nothing open pops nothing";
  // 16 is the error for a missing argument, here first the reader and then the text.
  EXPECT_EQ(Vml_characterData(nullptr, "x", 1), 16);
  EXPECT_EQ(Vml_characterData(reader_, nullptr, 1), 16);
  EXPECT_EQ(Vml_setTextboxHandle(reader_, nullptr), 0);
}

TEST_F(VmlInfo, AnUnbalancedDrawingLeavesNoFreedObjectOnTheStack) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Group, {"style", "width:10pt;height:10pt"}), 0);
  ASSERT_EQ(start(Vml_Kind_Rect), 0);
  // The importer draws before the elements ended.
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  // Emitting freed the records of elements that are still open. Their stack slots stay, so that
  // the later ends have something to pop, but they hold null instead of a dangling pointer.
  EXPECT_EQ(top(), nullptr);
  // With a null object on top, a child element has nothing to change and must still return 0.
  ASSERT_EQ(leaf(Vml_Kind_Fill, {"type", "gradient"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Oval), 0);
  // The rect and the group were left open, which accounts for two of these ends. After the third
  // the root is on top again, untouched by the emission.
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(end(), 0);
  EXPECT_EQ(top(), reader_->root);
}

TEST_F(VmlInfo, TheBackgroundFillReachesTheSectionRule) {
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // The reader only borrows the rule. It has to drop the pointer when the background ends, because
  // the test destroys the rule itself below.
  Vml_Info_set(reader_, nullptr, nullptr, rule);
  ASSERT_EQ(start(Vml_Kind_Background, {"fillcolor", "red"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Fill, {"type", "gradient", "color2", "blue"}), 0);
  ASSERT_EQ(end(), 0);
  EXPECT_EQ(reader_->styleRule, nullptr) << "cleared at the end";
  const Edr_Style_Property *g = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient);
  ASSERT_NE(g, nullptr);
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(static_cast<const Edr_Style_Gradient *>(g->data.pointer));
  // The first stop is the fillcolor of the background element and the second the color2 of its
  // fill child, so the gradient needs both elements.
  EXPECT_EQ(stops[0].c.color.r, 255);
  EXPECT_EQ(stops[1].c.color.b, 255);
  Edr_StyleRule_destroy(rule);
  EXPECT_EQ(Vml_endBackground(nullptr, reader_), 16);
}

// Every allocation of making the reader and reading a small drawing fails in turn: each failure is an
// error, and destroying the reader gives back everything. (Text boxes' text lives in the document, which
// keeps its detached groups until it goes, so it is left out here.)
TEST_F(VmlInfo, OutOfMemoryAtEveryStep) {
  Vml_Info_destroy(reader_);
  reader_ = nullptr;
  // The image threads the fixture starts may still be allocating their own state: the counts below are
  // taken once the heap's live bytes have held still for a while.
  for (uint64_t last = Pal_MemFault_liveBytes(), quiet = 0, waited = 0; quiet < 10 && waited < 500; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    uint64_t now = Pal_MemFault_liveBytes();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  // n is the allocation that is made to fail. The loop has no bound of its own and ends with the
  // first round that asks for fewer than n allocations, which means that nothing failed.
  for (uint64_t n = 1;; ++n) {
    const uint64_t before = Pal_MemFault_liveBytes();
    Vml_Info *r = nullptr;
    Pal_MemFault_arm(n);
    // A failure in one step skips the later ones, so err keeps the first error and nothing is fed
    // to a reader that was not made.
    long err = Vml_Info_create(ctx_, doc_, prefixes_, &r);
    if (err == 0) err = Vml_startObject(r);
    const char *atts[] = {"style", "width:10pt;height:10pt", "id", "x", nullptr};
    const char *fill[] = {"type", "gradient", "colors", "0 red;1 blue", nullptr};
    if (err == 0) err = Vml_startElement(r, Vml_Kind_Shape, "", atts);
    if (err == 0) err = Vml_startElement(r, Vml_Kind_Fill, "", fill);
    if (err == 0) err = Vml_endElement(r);
    // The offset 4 lands on the closing null of atts, which makes an empty attribute list without
    // another array.
    if (err == 0) err = Vml_startElement(r, Vml_Kind_TextBox, "", atts + 4);
    const uint64_t asked = Pal_MemFault_disarm();
    // The shape and the text box are still open even in a round without a failure, so destroying
    // has to release a half-read drawing as well.
    Vml_Info_destroy(r);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "failure " << n;
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_NE(err, 0) << "failure " << n;
  }
}

}  // namespace
