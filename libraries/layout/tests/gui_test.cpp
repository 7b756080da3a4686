// Form controls: the box of a control from its given, natural or minimum size, the UI object in front of the
// flow layer with the style's settings, nested controls, and controls the widget layer cannot lay out.
#include <gtest/gtest.h>

#include <vector>

#include "display/staticobject.h"
#include "edr/stylesheet.h"
#include "layout/counter.h"
#include "layout/gui.h"
#include "layout/textattrs.h"
#include "layoutstore/displaylist.h"
#include "walk_fixture.h"

namespace {

using walktest::keyword;
using walktest::kInch;
using walktest::WalkTest;

// What the stand-in widget layer keeps of a widget, and what it was asked.
struct FakeWidget {
  // With this flag the control can be laid out; a test sets 0 to get the placeholder path.
  uint32_t state = kLayout_WidgetStateLaidOut;
  // Handed out when the layout call asks for an automatic size. It does not start at x 0 or y 0,
  // so tests can see whether its origin is kept.
  BoundingBox natural = {kInch, -kInch, 3 * kInch, 0};
  // The current box, written by a layout call or by setting the box, and read back by the layout
  // code.
  BoundingBox box = {0, 0, 0, 0};
  int32_t minWidth = 0, minHeight = 0;
  // Nonzero says that the widget layer looks after this control itself when it is nested.
  int managed = 0;
  // Call counters, by which tests prove that a step was taken or left out.
  int layouts = 0, minSizes = 0, sets = 0;
  int32_t fontSize = 0;
};

// Holds for the controls made by GuiTest::widget(), whose manager data is a FakeWidget and no real
// widget.
FakeWidget *fakeOf(Widget *w) { return reinterpret_cast<FakeWidget *>(w); }

// The entries are matched by position: read the state, lay out, read the box, set the box, ask for
// the minimum size, and tell whether the widget is managed. Changing their order would put a
// function in the wrong slot.
const Layout_WidgetOps kOps = {
    [](Widget *w, uint32_t *state) -> long {
      *state = fakeOf(w)->state;
      return 0;
    },
    [](WenaxContext *, Widget *w, const Layout_WidgetLayoutParams *p) -> long {
      FakeWidget *f = fakeOf(w);
      f->layouts++;
      f->fontSize = p->size;
      // An automatic size ignores the box passed in; otherwise the fake accepts that box
      // unchanged.
      f->box = p->autoSize ? f->natural : p->box;
      return 0;
    },
    [](Widget *w, BoundingBox *box) -> long {
      *box = fakeOf(w)->box;
      return 0;
    },
    [](Widget *w, const BoundingBox *box) -> long {
      fakeOf(w)->sets++;
      fakeOf(w)->box = *box;
      return 0;
    },
    [](WenaxContext *, Widget *w, const Layout_WidgetLayoutParams *, int32_t *width, int32_t *height) -> long {
      fakeOf(w)->minSizes++;
      *width = fakeOf(w)->minWidth;
      *height = fakeOf(w)->minHeight;
      return 0;
    },
    [](Widget *w) { return fakeOf(w)->managed; },
};

class GuiTest : public WalkTest {
 protected:
  void beforeDocument() override {
    WalkTest::beforeDocument();
    // The fonts are started before the document exists and stopped in afterDocument(), since the
    // controls' text attributes need them.
    startFonts();
  }
  void afterDocument() override { stopFonts(); }
  void SetUp() override {
    WalkTest::SetUp();
    Layout_installWidgetOps(&kOps);
    // A pass gives the document its layout context, which holds the fonts and text attributes.
    ASSERT_EQ(walk(), 0);
    // A separate state, so each test lays out controls on its own, apart from the pass above.
    state_ = Layout_State_createFirstState(doc_);
    ASSERT_NE(state_, nullptr);
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    Layout_Counter_popAll(state_);
    Layout_State_destroy(state_);
    // The manager data points at FakeWidget objects on the stack of a test body that has already
    // returned. Pointer and manager bits are cleared before the base class takes the document
    // down, so nothing follows them.
    for (Edr_Object *g : widgets_) {
      Edr_getGroupData(g)->managerData = nullptr;
      Edr_Object_clearHeaderBits(g, Edr_ManagerType_Widget << edr_hdr::kManagerShift);
    }
    Layout_installWidgetOps(nullptr);
    WalkTest::TearDown();
  }
  Edr_Object *widget(Edr_Object *parent, FakeWidget *fake, std::initializer_list<Edr_Style_Property> props = {}) {
    Edr_Object *g = group(parent, props);
    // A group counts as a control through two things: the manager type in its header and the
    // manager data behind it. The fake must outlive each layout of the group.
    Edr_Object_setHeaderBits(g, Edr_ManagerType_Widget << edr_hdr::kManagerShift);
    Edr_getGroupData(g)->managerData = fake;
    widgets_.push_back(g);
    return g;
  }
  // Lays the control out as a top-level one (or nested without a box) and lists the UI objects made.
  long lay(Edr_Object *g, BoundingBox *box, int32_t width, int32_t height, int fixed) {
    Edr_readLockDocument(doc_);
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    Edr_Style_Context *style = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(doc_, &style, nullptr, g), 0);
    // offset_ is passed by address and kept in the fixture, so a test can compare it with the
    // objects afterwards.
    long err = Edr_Layout_Gui_layoutGUI(state_, g, style, box, width, height, &offset_, list_, fixed);
    Edr_Style_Context_destroy(style);
    Edr_StyleSheets_unlock(doc_);
    Edr_readUnlockDocument(doc_);
    return err;
  }
  std::vector<Edr_Layout_StaticObject *> objects() {
    std::vector<Edr_Layout_StaticObject *> out;
    // From the start of the list to its end; an object nearer the start is expected to be further
    // in front.
    for (Edr_Layout_StaticObject *o = Edr_Layout_List_getStart(list_); o != nullptr; o = o->next) out.push_back(o);
    return out;
  }

  Layout_State *state_ = nullptr;
  Edr_Layout_List *list_ = nullptr;
  int32_t offset_ = 0;
  std::vector<Edr_Object *> widgets_;
};

bool same(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST_F(GuiTest, AControlTheWidgetCannotShowTakesAPlaceholderBoxAndAddsNothing) {
  FakeWidget f;
  f.state = 0;
  Edr_Object *g = widget(root_, &f);
  struct Case {
    int32_t width, height;
    BoundingBox box;
  } cases[] = {{0, 0, {0, 0, 1, 1}}, {1, kInch, {0, 0, 1, kInch}}, {kInch, 2, {0, 0, kInch, 2}}};
  for (const Case &c : cases) {
    // Starts with odd values, so a box that was not written would be noticed. A missing dimension,
    // given as 0, becomes 1, and a given one is kept, even one as small as 2.
    BoundingBox box = {5, 5, 5, 5};
    ASSERT_EQ(lay(g, &box, c.width, c.height, 0), 0);
    EXPECT_TRUE(same(box, c.box)) << c.width << " by " << c.height;
  }
  EXPECT_TRUE(objects().empty());
  // The state is asked first, and the widget is not laid out at all.
  EXPECT_EQ(f.layouts, 0);
}

TEST_F(GuiTest, AFixedSizeIsKeptExactlyAgainstALargerMinimum) {
  FakeWidget f;
  f.minWidth = 5 * kInch;
  f.minHeight = 5 * kInch;
  Edr_Object *g = widget(root_, &f);
  BoundingBox box = {0, 0, 0, 0};
  ASSERT_EQ(lay(g, &box, 2 * kInch, kInch, 1), 0);
  EXPECT_TRUE(same(box, (BoundingBox{0, 0, 2 * kInch, kInch})));
  // With a fixed size the minimum is not even asked for, but the final box is still handed to the
  // widget once.
  EXPECT_EQ(f.minSizes, 0);
  EXPECT_EQ(f.sets, 1);
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_EQ(objects()[0]->kind, LayoutObject_UI);
  // Without the flag the minimum wins.
  FakeWidget loose;
  // The minimum height stays 0, so just the width grows, from 2 to 5 inches, and the height
  // remains 1 inch.
  loose.minWidth = 5 * kInch;
  Edr_Object *h = widget(root_, &loose);
  box = {0, 0, 0, 0};
  ASSERT_EQ(lay(h, &box, 2 * kInch, kInch, 0), 0);
  EXPECT_TRUE(same(box, (BoundingBox{0, 0, 5 * kInch, kInch})));
}

// A given dimension is measured from the low corner of the natural box. Half an inch of width puts
// x1 at 1.5 inches, and 2 inches of height put y1 at -1 + 2 = 1 inch. The dimension not given
// keeps its natural extent.
TEST_F(GuiTest, MissingDimensionsComeFromTheWidgetsNaturalBox) {
  struct Case {
    int32_t width, height;
    BoundingBox box;
    int sets;
  } cases[] = {
      {0, 0, {kInch, -kInch, 3 * kInch, 0}, 0},              // the natural box as it is
      {kInch / 2, 0, {kInch, -kInch, kInch + kInch / 2, 0}, 1},  // the width moves with the origin
      {0, 2 * kInch, {kInch, -kInch, 3 * kInch, kInch}, 1},
  };
  for (const Case &c : cases) {
    FakeWidget f;
    Edr_Object *g = widget(root_, &f);
    BoundingBox box = {0, 0, 0, 0};
    ASSERT_EQ(lay(g, &box, c.width, c.height, 0), 0);
    EXPECT_TRUE(same(box, c.box)) << c.width << " by " << c.height;
    EXPECT_EQ(f.sets, c.sets);
    EXPECT_EQ(f.minSizes, c.sets) << "the minimum is asked only for a size given";
  }
}

TEST_F(GuiTest, ControlsGoInFrontOfTheFlowLayerWithTheirStyle) {
  // Puts a box into the widgets' layer first and then sets the list back to 0, so the test shows
  // that controls find that layer whatever the list's current order is.
  Edr_Layout_List_setZorder(list_, kLayout_WidgetZOrder);
  Edr_Layout_StaticObject *earlier = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  Edr_Layout_List_addToEnd(list_, earlier);
  Edr_Layout_List_setZorder(list_, 0);
  FakeWidget plain, sized;
  Edr_Object *a = widget(root_, &plain);
  Edr_Object *b = widget(root_, &sized, {walktest::length(Edr_Style_PropertyType_FontSize, 20 * 0x10000),
                                         keyword(Edr_Style_PropertyType_WenaxWindingRule, Edr_Style_PropertyValue_EvenOdd)});
  BoundingBox box = {0, 0, 0, 0};
  ASSERT_EQ(lay(a, &box, kInch, kInch, 0), 0);
  box = {0, 0, 0, 0};
  ASSERT_EQ(lay(b, &box, kInch, kInch, 0), 0);
  auto all = objects();
  ASSERT_EQ(all.size(), 3u);
  // Each new control goes to the front of its layer, so the last one laid out comes first and the
  // older box last.
  EXPECT_EQ(all[0]->object, b);
  EXPECT_EQ(all[1]->object, a);
  EXPECT_EQ(all[2], earlier);
  EXPECT_NE(plain.fontSize, sized.fontSize);
  ASSERT_NE(all[0]->u.ui.attrs, nullptr);
  EXPECT_EQ(all[0]->u.ui.attrs->size, sized.fontSize) << "the object carries the attributes the widget was given";
  EXPECT_EQ(all[0]->u.ui.evenOdd, 1) << "even-odd unless the style says NonZero";
}

// Of the three children, one is a control left to this code, one is managed by the widget layer
// and one is a plain group. Just the first gets an object, which makes two together with the outer
// control.
TEST_F(GuiTest, NestedControlsTheWidgetLayerLeavesGetObjectsOfTheirOwn) {
  FakeWidget outer, inner, managed;
  managed.managed = 1;
  Edr_Object *g = widget(root_, &outer);
  Edr_Object *own = widget(g, &inner);
  widget(g, &managed);
  group(g, {});
  BoundingBox box = {0, 0, 0, 0};
  offset_ = 0;
  ASSERT_EQ(lay(g, &box, kInch, kInch, 0), 0);
  auto all = objects();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->object, own) << "laid out after, so in front";
  EXPECT_EQ(all[1]->object, g);
  EXPECT_EQ(all[0]->offsetY, offset_) << "a nested control takes the vertical offset it is given";
  EXPECT_EQ(inner.layouts, 0) << "a nested control is not sized";
}

}  // namespace
