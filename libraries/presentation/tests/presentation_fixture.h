// The engine set-up every presentation import test stands on: properties, code pages, ZIP, the loader and
// style defaults, the visual services and a fresh document; and an import of a package written to a file.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "drawing/drawinginfo.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "edr/style.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

namespace ppml_test {

class PresentationFixture : public qz_test::EngineTest {
 protected:
  PresentationFixture(const char *name, const char16_t *properties) : EngineTest(name), properties_(properties) {}
  void SetUp() override {
    EngineTest::SetUp();
    ctx_->properties = Pal_Properties_initialise(ctx_, properties_);
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ASSERT_EQ(Zip_initialise(), 0);
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    ASSERT_NE(loader_, nullptr);
    ASSERT_NE(defaults_, nullptr);
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    Edr_Style_installServices();
    visual_ = Edr_VisualServices{};
    Edr_Drawing_fillVisualServices(&visual_);
    Edr_Services_installVisual(&visual_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Edr_Services_installVisual(nullptr);
    Edr_Style_finalise(ctx_, defaults_);
    Pal_Mem_free(defaults_);
    ctx_->loader = nullptr;
    Pal_Mem_free(loader_);
    Zip_finalise();
    Uconv_finalise(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    EngineTest::TearDown();
  }

  // Each import reads into a document of its own.
  void renewDocument() {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    root_ = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }

  // The step over an OOXML context opened on the file.
  long withContext(const std::string &fullPath, const std::function<long(Ooxml_Context *)> &step) {
    qz_test::UrlPtr url(urlOf(fullPath));
    File *file = nullptr;
    uint32_t granted = 0;
    long err = File_open(url.get(), File_Flag_Read, &file, &granted, ctx_);
    if (err != 0) return err;
    Ooxml_Context *context = nullptr;
    err = Ooxml_Context_create(ctx_, &file, doc_, root_, &context);
    if (err == 0) {
      err = step(context);
      Ooxml_Context_destroy(context);
    }
    if (file != nullptr) File_close(file);
    return err;
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr_VisualServices visual_{};

 private:
  const char16_t *properties_;
};

}  // namespace ppml_test
