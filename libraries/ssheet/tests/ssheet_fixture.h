// An engine context and a document for the spreadsheet engine's tests, and readable forms of the rules
// and objects they build.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "layoutstore/modelservices.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"

namespace sstest {

// A bare context with the thread layer and a properties set.
class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"SSheetTests");
    ASSERT_NE(ctx_->properties, nullptr);
  }
  void TearDown() override {
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
};

// A context with the loader context, whose style defaults documents take, and a document.
class Document : public Context {
 protected:
  void SetUp() override {
    Context::SetUp();
    Edr_Services_installVisual(Edr_Layout_visualServices());
    ASSERT_EQ(Cde_initialise(ctx_, nullptr, 0), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    Cde_finalise(ctx_);
    Edr_Services_installVisual(nullptr);
    Context::TearDown();
  }
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

// One property as "Name=value": keywords by name, lengths as L<n>, numbers as N<n>, colours as #RRGGBBAA,
// texts as they are, transforms as [a,b,c,d,x,y].
inline std::string property(const Edr_Style_Property &p) {
  std::string s = Edr_Style_typeString(p.id);
  s += "=";
  char buffer[80];
  switch (p.value) {
    case Edr_Style_PropertyValue_Kind_Length:
      std::snprintf(buffer, sizeof buffer, "L%d", p.data.number);
      return s + buffer;
    case Edr_Style_PropertyValue_Kind_Number:
      std::snprintf(buffer, sizeof buffer, "N%d", p.data.number);
      return s + buffer;
    case Edr_Style_PropertyValue_Kind_Color:
      std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", p.data.color.r, p.data.color.g, p.data.color.b,
                    p.data.color.a);
      return s + buffer;
    case Edr_Style_PropertyValue_Kind_String:
      return s + qz_test::utf8(std::u16string(p.data.string.text, static_cast<size_t>(p.data.string.length)).c_str());
    case Edr_Style_PropertyValue_Kind_Transform: {
      const auto *m = static_cast<const Edr_Style_Matrix *>(p.data.pointer);
      std::snprintf(buffer, sizeof buffer, "[%d,%d,%d,%d,%d,%d]", m->a, m->b, m->c, m->d, m->x, m->y);
      return s + buffer;
    }
    default:
      return s + Edr_Style_valueString(p.value);
  }
}

inline std::vector<std::string> properties(const Edr_StyleRule *rule) {
  std::vector<std::string> out;
  for (const Edr_StylePropertyNode *n = rule != nullptr ? rule->first : nullptr; n != nullptr; n = n->next)
    out.push_back(property(n->property));
  return out;
}

// A new rule that goes with the test.
class Rule {
 public:
  Rule() { EXPECT_EQ(Edr_StyleRule_create(&rule_), 0); }
  ~Rule() { Edr_StyleRule_destroy(rule_); }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  Edr_StyleRule *get() const { return rule_; }

 private:
  Edr_StyleRule *rule_ = nullptr;
};

// The children of a group as text: "text" for a text object, "{Name=value}" for a style object and
// "(...)" around a group's own children.
inline std::string contents(Edr *doc, Edr_Object *group) {
  std::string out;
  Edr_Object *child = nullptr;
  if (Edr_Obj_getFirstChild(doc, group, &child) != 0) return "<error>";
  while (child != nullptr) {
    if (Edr_Obj_isText(doc, child)) {
      char16_t *text = nullptr;
      if (Edr_Obj_getText(doc, child, &text) == 0) out += qz_test::utf8(text);
      Pal_Mem_free(text);
    } else if (Edr_Obj_isStyle(doc, child)) {
      out += "{" + property(*Edr_getStyleData(child)) + "}";
    } else if (Edr_Obj_isGroup(doc, child)) {
      out += "(" + contents(doc, child) + ")";
    } else {
      out += "<object>";
    }
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  return out;
}

}  // namespace sstest
