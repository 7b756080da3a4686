// A document with the engine's style defaults, whose computed style contexts the static objects read.
#pragma once

#include <gtest/gtest.h>

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "modeltest/modeltest.h"
#include "pal/context.h"
#include "pal/mem.h"

class StyleDocTest : public qz_test::StyleModelTest {
 protected:
  void TearDown() override {
    for (Edr_Style_Context *c : styles_) Edr_Style_Context_destroy(c);
    StyleModelTest::TearDown();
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

  std::vector<Edr_Style_Context *> styles_;
};
