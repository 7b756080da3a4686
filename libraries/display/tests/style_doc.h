// A document with the engine's style defaults, whose computed style contexts the static objects read.
#pragma once

#include <gtest/gtest.h>

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "pal/context.h"
#include "pal/mem.h"

class StyleDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    ASSERT_NE(loader_, nullptr);
    ASSERT_NE(defaults_, nullptr);
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    for (Edr_Style_Context *c : styles_) Edr_Style_Context_destroy(c);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Edr_Style_finalise(ctx_, defaults_);
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    Pal_Mem_free(ctx_);
  }
  // A computed style with the properties applied; kept until the end of the test.
  Edr_Style_Context *style(std::initializer_list<Edr_Style_Property> properties) {
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, nullptr, nullptr), 0);
    for (const Edr_Style_Property &p : properties) EXPECT_EQ(Edr_Style_applyProperty(c, &p), 0);
    styles_.push_back(c);
    return c;
  }
  static Edr_Style_Property number(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, id, value);
    return p;
  }
  static Edr_Style_Property keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    return p;
  }

  WenaxContext *ctx_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Edr_Style_Context *> styles_;
};
