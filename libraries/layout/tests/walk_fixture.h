// A document on the page store's engine with layout installed, sections made from styled groups, and a
// block placement stand-in that lays nested blocks out through the dispatch and puts one fixed box on the
// page for each block.
#pragma once

#include "font/font_state.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/services.h"
#include "layout/walk.h"
#include "layoutstore/displaylist.h"
#include "store_fixture.h"
#include "style_props.h"

namespace walktest {

constexpr int32_t kInch = 0x10000;

using layout_test::keyword;
using layout_test::length;
using layout_test::number;

// How tall the stand-in's box of one block is.
inline int32_t &boxHeight() {
  static int32_t h = kInch;
  return h;
}

// Lays the block's nested blocks out, then (for a block that is no section) puts one box of the fixed
// height over the first free area, moving to the next page first when it does not fit.
inline long placeFixedBox(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *,
                          Margin *margins) {
  for (;;) {
    ObjInfo item{};
    long err = Layout_Iter_getNextObj(iter, &item);
    if (err != 0) return err;
    if (item.object == nullptr) break;
    if (Layout_isBlockLevel(item.style, item.object)) {
      Layout_Iter_flushLine(iter);
      ObjInfo own = item;
      own.style = Edr_Style_Context_newRef(item.style);
      err = Layout_processBlockObject(state, &own, 0, 0, margins, 0);
      Edr_Style_Context_destroy(own.style);
      if (err != 0) return err;
    }
  }
  Layout_State *s = *state;
  // Sections hold their blocks and take no room of their own.
  if (Layout_isSectionGroup(group, s->document)) return 0;
  BoundingBox *area = nullptr;
  for (int tries = 0; tries < 2; tries++) {
    area = nullptr;
    if (Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft) != nullptr &&
        int64_t{area->y1} - area->y0 >= boxHeight())
      break;
    int created = 0;
    if (long err = s->nextPage(state, 0, &created, margins); err != 0) return err;
    s = *state;
    if (!created) break;
  }
  if (area == nullptr && Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft) == nullptr) return 0;
  BoundingBox box = {area->x0, area->y1 - boxHeight(), area->x1, area->y1};
  if (long err = Packer_place(s->packer, &box); err != 0) return err;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  if (o == nullptr) return 1;
  o->box = box;
  o->object = group;
  Edr_Layout_List_addToEnd(s->list, o);
  Layout_Box_join(&s->extentBox, &box);
  if (box.y0 < s->minExtent) s->minExtent = box.y0;
  return 0;
}

class WalkTest : public storetest::StoreTest {
 protected:
  void beforeDocument() override {
    ASSERT_EQ(Layout_initialise(ctx_), 0);
    Layout_installServices();
    Edr_Services_installLayout(Layout_services());
    saved_ = *Layout_getHooks();
    Layout_getHooks()->placeBlock = placeFixedBox;
    boxHeight() = kInch;
  }
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    // The document goes while layout's table is still installed: its layout context is freed with it.
    storetest::StoreTest::TearDown();
    Edr_Services_installLayout(nullptr);
    *Layout_getHooks() = saved_;
  }

  // A group under the parent (the root for a section) styled with the properties.
  Edr_Object *group(Edr_Object *parent, std::initializer_list<Edr_Style_Property> props) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    style(g, props);
    return g;
  }
  void style(Edr_Object *g, std::initializer_list<Edr_Style_Property> props) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
  Edr_Object *block(Edr_Object *parent) {
    return group(parent, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)});
  }

  // Starts the compiled-in font library when the engine has none yet; stopFonts undoes only that start.
  void startFonts() {
    if (ctx_->font != nullptr) return;
    ownFonts_ = true;
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
  }
  void stopFonts() {
    if (ownFonts_) Font_finalise(ctx_);
    ownFonts_ = false;
  }

  long walk(const Layout_Request *request = nullptr) {
    Edr_readLockDocument(doc_);
    long err = Layout_walkEdr(doc_, request);
    Edr_readUnlockDocument(doc_);
    return err;
  }
  BoundingBox pageBox(int32_t section, int32_t page) {
    BoundingBox b = {0, 0, 0, 0};
    EXPECT_EQ(Edr_Layout_getPageBox(doc_, section, page, &b), 0);
    return b;
  }
  std::vector<storetest::Info> events(int32_t code) {
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<storetest::Info> out;
    for (const storetest::Info &i : seen_)
      if (i.code == code) out.push_back(i);
    return out;
  }

  // Lets go of the handles of the objects under (and including) the group, before it is deleted.
  void forget(Edr_Object *g) {
    std::vector<Edr_Object *> kept;
    for (Edr_Object *o : held_) {
      if (o == g || Edr_Object_isAncestor(o, g))
        Edr_Obj_releaseHandle(doc_, o);
      else
        kept.push_back(o);
    }
    held_ = kept;
  }

  Layout_Hooks saved_{};
  std::vector<Edr_Object *> held_;
  bool ownFonts_ = false;
};

}  // namespace walktest
