// The drawing tests' document: a presentation with a drawing registry and string dictionary, a page's root
// container and a layout state over it, and helpers that build slides, masters, shapes and their rules.
#pragma once

#include <initializer_list>
#include <vector>

#include "display/displaycont.h"
#include "drawing/drawinginfo.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylerule.h"
#include "layout/drawing.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layoutstore/container.h"
#include "layout_fixture.h"
#include "text/ustrdict.h"

namespace drawing_layout_test {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Builds the document that drawing layout runs on and the pieces a test puts into it. SetUp
// installs the visual services, then creates the string dictionary and the drawing registry, and
// ties a root container and page description to the layout state. Tests add masters, slides and
// shapes through the helpers, which keep the group handles in held_, and then run layOut. TearDown
// restores the hooks and frees the container and handles before the document goes, and withdraws
// the services last.
class DrawingFixture : public StyleTest {
 protected:
  void SetUp() override {
    StyleTest::SetUp();
    // An ASSERT that fails in the base's SetUp only returns from that function, so this one must
    // check before it uses the document.
    if (HasFatalFailure()) return;
    visual_ = Edr_VisualServices{};
    Edr_Drawing_fillVisualServices(&visual_);
    Edr_Services_installVisual(&visual_);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    ASSERT_EQ(Edr_setDocType(doc_, 332), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    // Tests replace entries in the shared hook table, so a copy is kept for TearDown to put back.
    hooks_ = *Layout_getDrawingHooks();
    DisplayCont_Header h{};
    h.document = doc_;
    // A square of 10 by 10 inches with y pointing up: the top is 0 and the bottom is -10 inches.
    h.box = {0, -10 * kInch, 10 * kInch, 0};
    ASSERT_EQ(Layout_Container_create(&root_container_, &h, nullptr), 0);
    state_.document = doc_;
    state_.rootContainer = root_container_;
    desc_ = {};
    state_.pageDesc = &desc_;
  }
  void TearDown() override {
    *Layout_getDrawingHooks() = hooks_;
    DisplayCont_destroy(root_container_);
    // The handles belong to the document, so they are released while it still exists.
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    held_.clear();
    // The document goes with its registry while the registry's services are installed.
    StyleTest::TearDown();
    Edr_Services_installVisual(nullptr);
  }
  uint32_t intern(const char *name) {
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Dict_addCharString(doc_, name, &atom), 0);
    return atom;
  }
  // A null type makes a group with type 0. The handle goes into held_ and is released in TearDown,
  // so callers must not release it themselves.
  Edr_Object *group(Edr_Object *target, const char *type) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, target, Edr_InsertPosition_LastChild, type != nullptr ? intern(type) : 0, &g),
              0);
    held_.push_back(g);
    return g;
  }
  void styles(Edr_Object *g, std::initializer_list<const char *> names) {
    std::vector<uint32_t> atoms;
    for (const char *n : names) atoms.push_back(intern(n));
    // The list ends with a 0, which is included in the size passed on: two names give three atoms.
    atoms.push_back(0);
    ASSERT_EQ(Edr_Obj_setGroupStyles(doc_, g, atoms.data(), atoms.size()), 0);
  }
  void attr(Edr_Object *g, const char16_t *name, const char16_t *value) {
    ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, name, value), 0);
  }
  // Adds to the inline rule the group already has and creates one only when there is none, so
  // repeated calls on a shape build up a single rule.
  void inlineNumber(Edr_Object *g, int32_t id, int32_t value) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule), 0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    Edr_Style_Property p = number(id, value);
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &p, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
  void inlineKeyword(Edr_Object *g, int32_t id, uint16_t value) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule), 0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    Edr_Style_Property p = keyword(id, value);
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &p, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
  // A master slide in master-page record n: its "Slide" and the "Drawing" in it, which is handed out.
  Edr_Object *master(uint32_t n, const char16_t *part) {
    Edr_Object *kind2 = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, n, 2, &kind2), 0);
    held_.push_back(kind2);
    Edr_Object *slide = group(kind2, "Slide");
    attr(slide, u"part", part);
    // The styles that name a further master go on this inner drawing, while the part name sits on
    // the slide around it.
    return group(slide, "Drawing");
  }
  Edr_Object *slideDrawing() {
    Edr_Object *slide = group(root_, "Slide");
    Edr_Object *d = group(slide, "Drawing");
    // Unlike the drawing that master() returns, a slide's drawing is entered in the drawing
    // registry.
    EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, d, 0, 0, 0), 0);
    return d;
  }
  // Runs the walk over the drawing as the block dispatch would, with the drawing's own style.
  long layOut(Edr_Object *drawing, Edr_Style_Context **styleOut = nullptr) {
    Edr_Style_Context *s = style({});
    if (styleOut != nullptr) *styleOut = s;
    ObjInfo item{};
    item.object = drawing;
    item.style = s;
    // The style sheets stay locked for the whole walk. The walk's error is returned rather than
    // asserted here, so the unlock is reached even when the walk fails.
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    long err = Layout_Drawing_process(&state_, &item);
    Edr_StyleSheets_unlock(doc_);
    return err;
  }
  Edr_VisualServices visual_{};
  Layout_DrawingHooks hooks_{};
  DisplayCont *root_container_ = nullptr;
  Layout_State state_{};
  Layout_PageDesc desc_{};
  std::vector<Edr_Object *> held_;
};

}  // namespace drawing_layout_test
