// The Hangul tests' fixture: an engine context with properties, the encodings, the style model and the
// compiled-in fonts, and a fresh model document; and the body-text fixture on it, with a builder, document
// information whose character shapes name rules 100 and on, one paragraph shape, and a group to build in.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "drawing/imageservices.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/style.h"
#include "font/font_state.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "modeltest/modeltest.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

namespace hangul_test {

// The image layer as the engine starts it: decoded pictures, and the placeholder of a picture that cannot be
// shown.
inline void startImages(WenaxContext *ctx) {
  Edr_Services_installImage(Drawing_imageServices());
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx), 0);
  ASSERT_EQ(Image_initialise(ctx, u"rom:/libraries/image/resource", 0, 5), 0);
  ASSERT_EQ(Image_Formats_initialise(ctx), 0);
}
// Its end, once the documents whose pictures it holds are destroyed.
inline void stopImages(WenaxContext *ctx) {
  if (ctx->image != nullptr) Image_finalise(ctx);
  ShutdownCallbacks_finalise(ctx);
  Edr_Services_installImage(nullptr);
}

class HangulTest : public qz_test::ModelTest {
 protected:
  HangulTest() : ModelTest("qzhangul", {.propertiesName = u"QZHangulTest", .fonts = true, .document = true}) {}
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
