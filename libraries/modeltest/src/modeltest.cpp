// The importers' tests' shared fixture and the style-model and document steps it is made of.
#include "modeltest/modeltest.h"

#include <gtest/gtest.h>

#include "drawing/drawinginfo.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "edr/style.h"
#include "font/font_state.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "ooxml/ooxml_context.h"
#include "package/packfss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

namespace qz_test {

namespace {

// The drawing registries of documents go through these, as at engine start-up.
const Edr_VisualServices *visualServices() {
  // Filled once, on first use, and static so that the pointer handed to the services stays valid
  // after this function returns.
  static const Edr_VisualServices table = [] {
    Edr_VisualServices t{};
    Edr_Drawing_fillVisualServices(&t);
    return t;
  }();
  return &table;
}

}  // namespace

// Both pointers are stored with the caller before anything is checked, so when a later step fails
// stopStyleModel can still find and free what was made.
void startStyleModel(WenaxContext *ctx, Cde_State **loader, Edr_StyleDefaults **defaults) {
  *loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
  *defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
  ASSERT_NE(*loader, nullptr);
  ASSERT_NE(*defaults, nullptr);
  (*loader)->styleDefaults = *defaults;
  ctx->loader = *loader;
  ASSERT_EQ(Edr_Style_initialise(ctx, *defaults), 0);
}

// The defaults are finalised before their memory is freed. The context's loader is cleared only if
// it is the one being freed, so a loader installed by someone else stays in place. Both pointers
// end up null, which makes a second call harmless.
void stopStyleModel(WenaxContext *ctx, Cde_State **loader, Edr_StyleDefaults **defaults) {
  if (*defaults != nullptr) Edr_Style_finalise(ctx, *defaults);
  Pal_Mem_free(*defaults);
  *defaults = nullptr;
  if (ctx != nullptr && ctx->loader == *loader) ctx->loader = nullptr;
  Pal_Mem_free(*loader);
  *loader = nullptr;
}

// A failed ASSERT returns only from this function, so a caller that must stop as well has to wrap
// the call in ASSERT_NO_FATAL_FAILURE.
void makeDocument(WenaxContext *ctx, Edr **doc, Edr_Object **root) { ASSERT_EQ(Edr_create(ctx, doc, root), 0); }

void dropDocument(Edr **doc, Edr_Object **root) {
  if (*doc == nullptr) return;
  // The root's handle is released through the document, so it has to go first.
  Edr_Obj_releaseHandle(*doc, *root);
  Edr_destroy(*doc);
  *doc = nullptr;
  *root = nullptr;
}

void StyleModelTest::SetUp() {
  ctx_ = Wenax_newContext();
  ASSERT_NE(ctx_, nullptr);
  ASSERT_NO_FATAL_FAILURE(startStyleModel(ctx_, &loader_, &defaults_));
  ASSERT_NO_FATAL_FAILURE(makeDocument(ctx_, &doc_, &root_));
}

// GoogleTest runs this even when SetUp failed part way, so each step copes with members that are
// still null. The context is freed last because the steps before it use it.
void StyleModelTest::TearDown() {
  qz_test::dropDocument(&doc_, &root_);
  if (ctx_ != nullptr) stopStyleModel(ctx_, &loader_, &defaults_);
  Pal_Mem_free(ctx_);
  ctx_ = nullptr;
}

// Each service is started on the context that EngineTest::SetUp makes, and the document comes
// last, when everything it may use is running. The first failure ends the set-up.
void ModelTest::SetUp() {
  EngineTest::SetUp();
  ctx_->properties = Pal_Properties_initialise(ctx_, services_.propertiesName);
  ASSERT_NE(ctx_->properties, nullptr);
  if (services_.callbackHandlers) {
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
  }
  ASSERT_EQ(Uconv_initialise(ctx_), 0);
  if (services_.zip) {
    ASSERT_EQ(Zip_initialise(), 0);
  }
  ASSERT_NO_FATAL_FAILURE(startStyleModel(ctx_, &loader_, &defaults_));
  if (services_.fonts) {
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    // The font URL is needed only during this call and is destroyed straight after it.
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
  }
  if (services_.visual) Edr_Services_installVisual(visualServices());
  if (services_.pictures) {
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialiseMultiple(ctx_, Fs_Systems_registerPackFss, Fs_Registrant_Package), 0);
  }
  if (services_.document) {
    ASSERT_NO_FATAL_FAILURE(newDocument());
  }
}

// The document goes first because destroying it can still call on the services below; they are
// then taken down roughly in the reverse of their starting order.
void ModelTest::TearDown() {
  dropDocument();
  if (services_.pictures) {
    Fs_finaliseMultiple(ctx_, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    // SetUp may have stopped before the image subsystem was made, hence the check.
    if (ctx_->image != nullptr) Image_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
  }
  // Installing takes no context, so the table would otherwise remain in place after this fixture
  // is gone.
  if (services_.visual) Edr_Services_installVisual(nullptr);
  if (services_.fonts) Font_finalise(ctx_);
  stopStyleModel(ctx_, &loader_, &defaults_);
  if (services_.zip) Zip_finalise();
  Uconv_finalise(ctx_);
  if (services_.callbackHandlers) Pal_Properties_finaliseCbHandlers(ctx_);
  Pal_Properties_finalise(ctx_, ctx_->properties);
  ctx_->properties = nullptr;
  EngineTest::TearDown();
}

void ModelTest::newDocument() {
  dropDocument();
  makeDocument(ctx_, &doc_, &root_);
}

// The qualified name is needed: inside the class, plain dropDocument finds this member, which
// takes no arguments.
void ModelTest::dropDocument() { qz_test::dropDocument(&doc_, &root_); }

std::string ModelTest::saveNumbered(const std::string &bytes, const std::string &stem, const std::string &extension) {
  // The counter belongs to the fixture object, so each test starts from 0: stem "book" with
  // ".docx" gives book0.docx, then book1.docx.
  std::string name = path(stem + std::to_string(saved_++) + extension);
  writeFile(name, bytes);
  return name;
}

// The result mixes two sources of error, and opened tells them apart: false means the file or the
// context failed and step never ran, true means the error is the step's own.
long ModelTest::withOoxmlContext(const std::string &fullPath, const std::function<long(Ooxml_Context *)> &step,
                                 bool *opened, Edr_Object *root) {
  if (opened != nullptr) *opened = false;
  UrlPtr url(urlOf(fullPath));
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url.get(), File_Flag_Read, &file, &granted, ctx_);
  if (err != 0) return err;
  Ooxml_Context *context = nullptr;
  // The file is passed by address, so the context can take it over and null the pointer; the close
  // below applies only if it is still held here.
  err = Ooxml_Context_create(ctx_, &file, doc_, root, &context);
  if (err == 0) {
    if (opened != nullptr) *opened = true;
    err = step(context);
    Ooxml_Context_destroy(context);
  }
  if (file != nullptr) File_close(file);
  return err;
}

}  // namespace qz_test
