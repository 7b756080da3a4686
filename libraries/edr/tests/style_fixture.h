// A document with the engine's style defaults, a dictionary and helpers that build styled groups and sheets
// for the style model's tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr_record.h"
#include "modeltest/modeltest.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

class StyleDocTest : public qz_test::StyleModelTest {
 protected:
  void SetUp() override {
    StyleModelTest::SetUp();
    ASSERT_NE(doc_, nullptr);
    ASSERT_NE(doc_->styleData, nullptr);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }

  void TearDown() override {
    releaseHeldSheets();
    for (Edr_Object *g : handles_) Edr_Obj_releaseHandle(doc_, g);
    handles_.clear();
    StyleModelTest::TearDown();
  }

  uint32_t atom(const std::string &text) {
    uint32_t a = 0;
    EXPECT_EQ(Edr_Dict_addCharString(doc_, text.c_str(), &a), 0);
    return a;
  }

  // A group of the type with style names (each given with its leading full stop) and an id, linked last
  // under the parent; the fixture keeps the handle until the end of the test.
  Edr_Object *group(Edr_Object *parent, const std::string &type, std::initializer_list<std::string> styles = {},
                    const std::string &id = "") {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, type.empty() ? 0 : atom(type), &g), 0);
    if (styles.size() > 0) {
      auto *names = static_cast<uint32_t *>(Pal_Mem_calloc(static_cast<uint32_t>(styles.size() + 1), sizeof(uint32_t)));
      size_t i = 0;
      for (const std::string &s : styles) names[i++] = atom(s);
      Edr_getGroupData(g)->styleNames = names;
    }
    if (!id.empty()) {
      std::u16string u(id.begin(), id.end());
      EXPECT_EQ(Edr_Obj_setGroupIdString(doc_, g, u.c_str(), u.size()), 0);
    }
    handles_.push_back(g);
    return g;
  }

  // Interns the rule as the group's inline (or attribute) style rule.
  void setGroupRule(Edr_Object *g, Edr_StyleRule *rule, bool inlineRule = true) {
    ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
    ASSERT_EQ(Edr_Object_createGroupOptional(g), 0);
    Edr_StyleRule *shared = nullptr;
    ASSERT_EQ(Edr_Internal_StyleRule_add(doc_, rule, &shared), 0);
    Edr_GroupOptional *x = Edr_getGroupData(g)->extras;
    (inlineRule ? x->inlineStyleRule : x->attributeStyleRule) = shared;
    ASSERT_EQ(Edr_writeUnlockDocument(doc_), 0);
  }

  static Edr_StyleRule *rule(std::initializer_list<Edr_Style_Property> props) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    return r;
  }

  static Edr_Style_Property color(uint32_t rgba, uint16_t flags = 0) {
    Edr_Style_Property p;
    Edr_Style_Color c;
    Edr_Style_Color_setRgba(&c, rgba);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &c);
    p.flags = flags;
    return p;
  }
  static Edr_Style_Property keyword(int32_t id, uint16_t value, uint16_t flags = 0) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    p.flags = flags;
    return p;
  }
  static Edr_Style_Property length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_setPropertyLength(&p, id, value);
    return p;
  }
  static Edr_Style_Property relative(int32_t id, uint16_t kind, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_setPropertyRelLen(&p, id, kind, value);
    return p;
  }

  // Adds a rule with a selector of the given nodes (atoms of texts, or the two combinators) to the sheet.
  void addSheetRule(Edr_StyleSheet *sheet, std::initializer_list<std::string> nodes, int32_t specificity,
                    std::initializer_list<Edr_Style_Property> props, uint32_t pseudoOnLast = 0) {
    Edr_StyleRule *r = rule(props);
    size_t i = 0;
    for (const std::string &n : nodes) {
      uint32_t a = n == ">" ? kEdrStyle_ChildCombinator : n == "+" ? kEdrStyle_AdjacentCombinator : atom(n);
      uint32_t pseudo = ++i == nodes.size() ? pseudoOnLast : 0;
      ASSERT_EQ(Edr_StyleRule_addSelector(r, a, pseudo, 0), 0);
    }
    Edr_StyleRule_setSpecificity(r, specificity);
    ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  }

  Edr_StyleSheet *attachSheet(int32_t origin) {
    Edr_StyleSheet *s = nullptr;
    EXPECT_EQ(Edr_StyleSheet_create(doc_, origin, &s), 0);
    Edr_StyleSheet_createReference(s);  // the test keeps one to add rules
    EXPECT_EQ(Edr_addStyleSheet(doc_, s), 0);
    held_.push_back(s);
    return s;
  }

  // A context made the way layout makes them, inside the bracket of the sheets' lock.
  Edr_Style_Context *context(Edr_Style_Context *parent, Edr_Object *object) {
    int changed = 0;
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, parent, object), 0);
    Edr_StyleSheets_unlock(doc_);
    return c;
  }

  static uint32_t colorOf(const Edr_Style_Context *c) {
    Edr_Style_Property p;
    EXPECT_EQ(Edr_Style_getProperty(c, Edr_Style_PropertyType_Color, nullptr, p.data.bytes),
              Edr_Style_PropertyValue_Kind_Color);
    return Edr_Style_Color_getRgba(&p.data.color);
  }
  static uint16_t valueOf(const Edr_Style_Context *c, int32_t id) {
    return Edr_Style_getProperty(c, id, nullptr, nullptr);
  }
  static int32_t numberOf(const Edr_Style_Context *c, int32_t id) {
    Edr_Style_Property p;
    Edr_Style_getProperty(c, id, nullptr, p.data.bytes);
    return p.data.number;
  }

  void releaseHeldSheets() {
    for (Edr_StyleSheet *s : held_) Edr_StyleSheet_destroy(s);
    held_.clear();
  }

  std::vector<Edr_StyleSheet *> held_;
  std::vector<Edr_Object *> handles_;
};
