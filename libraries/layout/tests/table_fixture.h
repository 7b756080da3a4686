// Tables built as styled groups of a document over the compiled-in fonts, with their computed styles, for
// the tests of the grid, the content widths and the column widths. Layout's table of model services is
// installed, so that the records left on groups go with the document.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylerule.h"
#include "font_fixture.h"
#include "layout/context.h"
#include "layout/hooks.h"
#include "layout/tableinfo.h"

namespace tabletest {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

class TableTest : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    saved_ = *Layout_getHooks();
    Edr_Services_installLayout(Layout_services());
    state_->containingWidth = 6 * kInch;
  }
  void TearDown() override {
    for (auto &entry : computed_) Edr_Style_Context_destroy(entry.second);
    computed_.clear();
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    *Layout_getHooks() = saved_;
    FontStyleTest::TearDown();
    Edr_Services_installLayout(nullptr);
  }

  // A group under the parent (the root when none) with the properties as its inline style.
  Edr_Object *group(Edr_Object *parent, const std::vector<Edr_Style_Property> &props) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent != nullptr ? parent : root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    return g;
  }
  // A group of the display with more properties.
  Edr_Object *element(Edr_Object *parent, uint16_t display, std::initializer_list<Edr_Style_Property> more = {}) {
    std::vector<Edr_Style_Property> props = {keyword(P::Edr_Style_PropertyType_Display, display)};
    props.insert(props.end(), more.begin(), more.end());
    return group(parent, props);
  }
  Edr_Object *table(std::initializer_list<Edr_Style_Property> more = {}, Edr_Object *parent = nullptr) {
    return element(parent, V::Edr_Style_PropertyValue_Table, more);
  }
  Edr_Object *row(Edr_Object *parent, std::initializer_list<Edr_Style_Property> more = {}) {
    return element(parent, V::Edr_Style_PropertyValue_TableRow, more);
  }
  Edr_Object *cell(Edr_Object *parent, std::initializer_list<Edr_Style_Property> more = {}) {
    return element(parent, V::Edr_Style_PropertyValue_TableCell, more);
  }
  Edr_Object *block(Edr_Object *parent, std::initializer_list<Edr_Style_Property> more = {}) {
    return element(parent, V::Edr_Style_PropertyValue_Block, more);
  }
  void text(Edr_Object *parent, const std::u16string &t) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &o, t.c_str(), t.size()), 0);
    held_.push_back(o);
  }

  // The group's computed style, made from the root down as layout makes it; the fixture keeps it.
  Edr_Style_Context *computed(Edr_Object *g) {
    auto found = computed_.find(g);
    if (found != computed_.end()) return found->second;
    Edr_Style_Context *parent = g == root_ ? nullptr : computed(Edr_getParentObject(g));
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, parent, g), 0);
    Edr_StyleSheets_unlock(doc_);
    computed_[g] = c;
    return c;
  }
  tableInfo *info(Edr_Object *g) { return Layout_ObjData_get(doc_, g); }

  static Edr_Style_Property pixels(int32_t id, int32_t value) { return number(id, value); }

  Layout_Hooks saved_{};
  std::vector<Edr_Object *> held_;
  std::map<Edr_Object *, Edr_Style_Context *> computed_;
};

}  // namespace tabletest
