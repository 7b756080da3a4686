// The Hangul tests' fixture: an engine context with properties, the encodings, the style model and the
// compiled-in fonts, and a fresh model document; and the body-text fixture on it, with a builder, document
// information whose character shapes name rules 100 and on, one paragraph shape, and a group to build in.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "font/font_state.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

namespace hangul_test {

class HangulTest : public qz_test::EngineTest {
 protected:
  HangulTest() : EngineTest("qzhangul") {}
  void SetUp() override {
    EngineTest::SetUp();
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZHangulTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    ASSERT_NE(loader_, nullptr);
    ASSERT_NE(defaults_, nullptr);
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    Font_finalise(ctx_);
    Edr_Style_finalise(ctx_, defaults_);
    Pal_Mem_free(defaults_);
    ctx_->loader = nullptr;
    Pal_Mem_free(loader_);
    Uconv_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    EngineTest::TearDown();
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;

 private:
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
};

class HangulBodyTest : public HangulTest {
 protected:
  HangulBodyTest(uint32_t groupType, uint32_t charShapeCount)
      : groupType_(groupType), charShapeCount_(charShapeCount) {}
  void SetUp() override {
    HangulTest::SetUp();
    ASSERT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
    info_.document = doc_;
    info_.sheet = builder_->sheet;
    info_.ctx = ctx_;
    info_.parseParagraph = Hangul_Api_parseParagraph;
    info_.parseText = Hangul_Api_parseText;
    for (uint32_t i = 0; i < kMaxCharShapes; i++) charShapes_[i].styleName = 100 + i;
    info_.tables.charShapes = charShapes_;
    info_.tables.charShapeCount = charShapeCount_;
    info_.tables.paraShapes = paraShapes_;
    info_.tables.paraShapeCount = 1;
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &group_, groupType_, 0), 0);
  }
  void TearDown() override {
    if (info_.lastHeaderGroup != nullptr) Edr_Obj_releaseHandle(doc_, info_.lastHeaderGroup);
    Edr_Obj_releaseHandle(doc_, group_);
    Hangul_Edr_Document_destroy(&builder_);
    HangulTest::TearDown();
  }

  // Calls fn(child) for each child of group, in order, each claimed for the call.
  template <typename Fn>
  void eachChild(Edr_Object *group, Fn fn) {
    Edr_Object *child = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &child), 0);
    while (child != nullptr) {
      fn(child);
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, child, &next), 0);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  // The style names of a group.
  std::vector<uint32_t> styleNames(Edr_Object *group) {
    std::vector<uint32_t> out;
    uint32_t *names = nullptr;
    if (Edr_Obj_getGroupStyles(doc_, group, &names) == 0 && names != nullptr)
      for (uint32_t *n = names; *n != 0; n++) out.push_back(*n);
    Pal_Mem_free(names);
    return out;
  }

  static constexpr uint32_t kMaxCharShapes = 8;
  Hangul_Edr_Document *builder_ = nullptr;
  Hangul_DocInfo info_{};
  Hangul_CharShape charShapes_[kMaxCharShapes]{};
  Hangul_ParaShape paraShapes_[1]{};
  Edr_Object *group_ = nullptr;

 private:
  uint32_t groupType_;
  uint32_t charShapeCount_;
};

}  // namespace hangul_test
