// A document holding one "chart" element under its root, with helpers that add elements, give them rules
// property by property and append their values, as the importers build them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "modeltest/modeltest.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"

// Colours compare byte for byte, as the records' readers compare them.
inline bool operator==(const Edr_Style_Color &a, const Edr_Style_Color &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

namespace chart_test {

// One property of a rule the test builds.
struct Prop {
  // The kind decides which setter makeRule calls and so which field counts: number for Value,
  // Length and Number, colour for Colour, text for String. The helpers below fill the unused
  // fields with zero or empty values.
  enum Kind { Value, Length, Number, Colour, String } kind;
  int32_t id;
  int32_t number;
  Edr_Style_Color colour;
  std::u16string text;
};
inline Prop make(Prop::Kind kind, int32_t id, int32_t n, Edr_Style_Color c = {}, std::u16string text = u"") {
  Prop p{kind, id, n, c, std::move(text)};
  return p;
}
// The word is 16 bits wide and is widened to fit number; makeRule narrows it again without loss.
inline Prop value(int32_t id, uint16_t word) { return make(Prop::Value, id, word); }
inline Prop length(int32_t id, int32_t v) { return make(Prop::Length, id, v); }
inline Prop number(int32_t id, int32_t v) { return make(Prop::Number, id, v); }
inline Prop colour(int32_t id, Edr_Style_Color c) { return make(Prop::Colour, id, 0, c); }
inline Prop string(int32_t id, std::u16string text) { return make(Prop::String, id, 0, {}, std::move(text)); }

// Writes the colour as eight hex digits in the order red, green, blue, alpha, so opaque red gives
// #FF0000FF. NULL gives none, which lets a test compare a missing colour as text.
inline std::string hex(const Edr_Style_Color *c) {
  if (c == nullptr) return "none";
  // Ten bytes are needed: the # sign, eight digits and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c->r, c->g, c->b, c->a);
  return text;
}

constexpr Edr_Style_Color kBlack{0, 0, 0, 255};
constexpr Edr_Style_Color kWhite{255, 255, 255, 255};

// Base for the chart tests. It supplies an empty chart element under the root and releases every
// element made through add, so tests need not track handles.
class ChartTest : public qz_test::StyleModelTest {
 protected:
  void SetUp() override {
    StyleModelTest::SetUp();
    // The dictionary is set before any test can add a string to it, as the series names of the
    // capture tests do.
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    chart_ = add(root_, Edr_Chart_Element_Chart);
    ASSERT_NE(chart_, nullptr);
  }
  void TearDown() override {
    // The handles are released while the document still exists; the base class teardown comes
    // after.
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    StyleModelTest::TearDown();
  }

 public:
  // A new element of the type as parent's last child, held until the test ends.
  Edr_Object *add(Edr_Object *parent, int32_t type) {
    Edr_Object *out = nullptr;
    EXPECT_EQ(Edr_Chart_addObject(doc_, parent, type, &out), 0) << "type " << type;
    // Only a handle that was really given out is held, so a failed add leaves nothing to release.
    if (out != nullptr) held_.push_back(out);
    return out;
  }

  // Builds a rule holding the properties in the order listed. The caller must pass the rule on to
  // a group or destroy it.
  static Edr_StyleRule *makeRule(std::initializer_list<Prop> props) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Prop &p : props) {
      Edr_Style_Property property;
      // Each property is initialised, set, added and destroyed within one turn of the loop, so
      // nothing carries over to the next one.
      Edr_Style_initialiseProperty(&property);
      switch (p.kind) {
        case Prop::Value:
          Edr_Style_setPropertyType(&property, p.id, static_cast<uint16_t>(p.number));
          break;
        case Prop::Length:
          Edr_Style_setPropertyLength(&property, p.id, p.number);
          break;
        case Prop::Number:
          Edr_Style_setPropertyNumber(&property, p.id, p.number);
          break;
        case Prop::Colour:
          Edr_Style_setPropertyColor(&property, p.id, &p.colour);
          break;
        case Prop::String:
          // The property gets its own heap copy of the text. The length counts UTF-16 units
          // without the terminator, so Mon gives 3.
          Edr_Style_setPropertyString(&property, p.id, ustrdup(p.text.c_str()), static_cast<int64_t>(p.text.size()));
          break;
      }
      EXPECT_EQ(Edr_StyleRule_addProperty(rule, &property), 0);
      Edr_Style_destroyProperty(&property);
    }
    return rule;
  }
  // Gives the group an attribute style rule of the properties.
  void setRule(Edr_Object *group, std::initializer_list<Prop> props) {
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, group, makeRule(props)), 0);
  }
  // Same as setRule, but the rule becomes the group's inline rule instead of its attribute rule,
  // so a test can choose where a property comes from.
  void setInlineRule(Edr_Object *group, std::initializer_list<Prop> props) {
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, group, makeRule(props)), 0);
  }
  // Gives the group an attribute style rule merged from one rule per property, as the importers build them.
  void setMergedRule(Edr_Object *group, const std::vector<Prop> &props) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Prop &p : props) {
      // Three properties make three rules of one property each, merged in list order. Each small
      // rule is destroyed once merged; only the merged one goes to the group.
      Edr_StyleRule *one = makeRule({p});
      ASSERT_EQ(Edr_StyleRule_addRule(rule, one), 0);
      Edr_StyleRule_destroy(one);
    }
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, group, rule), 0);
  }

  // Number and length children are not interchangeable: capture refuses a type word or axis flags
  // appended as a number.
  void appendNumber(Edr_Object *group, int32_t v) {
    ASSERT_EQ(Edr_Chart_appendObjectNumber(doc_, group, Edr_Style_PropertyType_Content, v), 0);
  }
  void appendLength(Edr_Object *group, int32_t v) {
    ASSERT_EQ(Edr_Chart_appendObjectLength(doc_, group, Edr_Style_PropertyType_Content, v), 0);
  }
  void appendString(Edr_Object *group, const char16_t *text) {
    ASSERT_EQ(Edr_Chart_appendObjectString(doc_, group, Edr_Style_PropertyType_Content, text), 0);
  }
  // Adds a Text primitive, not a styled child as appendString does. Text captures read the former,
  // while a series refuses both.
  void appendText(Edr_Object *group, const std::u16string &text) {
    ASSERT_EQ(Edr_Primitive_text(doc_, group, Edr_InsertPosition_LastChild, nullptr, text.c_str(), text.size()), 0);
  }

  // Helpers of derived fixtures may build under this element, and a test may point it at another
  // chart. The handle itself is kept in held_, so moving the pointer loses nothing.
  Edr_Object *chart_ = nullptr;
  std::vector<Edr_Object *> held_;
};

}  // namespace chart_test
