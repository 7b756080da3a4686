#include "modeltest/modeltest.h"

#include <gtest/gtest.h>

#include "edr/cde.h"
#include "edr/style.h"
#include "font/font_state.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "url/url.h"

namespace qz_test {

void ModelTest::SetUp() {
  EngineTest::SetUp();
  ctx_->properties = Pal_Properties_initialise(ctx_, services_.propertiesName);
  ASSERT_NE(ctx_->properties, nullptr);
  if (services_.callbackHandlers) ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
  ASSERT_EQ(Uconv_initialise(ctx_), 0);
  loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
  defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
  ASSERT_NE(loader_, nullptr);
  ASSERT_NE(defaults_, nullptr);
  loader_->styleDefaults = defaults_;
  ctx_->loader = loader_;
  ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
  if (services_.fonts) {
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
  }
}

void ModelTest::TearDown() {
  if (services_.fonts) Font_finalise(ctx_);
  if (defaults_ != nullptr) Edr_Style_finalise(ctx_, defaults_);
  Pal_Mem_free(defaults_);
  defaults_ = nullptr;
  ctx_->loader = nullptr;
  Pal_Mem_free(loader_);
  loader_ = nullptr;
  Uconv_finalise(ctx_);
  if (services_.callbackHandlers) Pal_Properties_finaliseCbHandlers(ctx_);
  Pal_Properties_finalise(ctx_, ctx_->properties);
  ctx_->properties = nullptr;
  EngineTest::TearDown();
}

}  // namespace qz_test
