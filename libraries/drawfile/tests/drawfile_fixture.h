// The importer's tests' fixture: an engine context with the encodings, properties, style model and the
// graphics services, image services that record each picture file they are given, and Draw bytes imported
// from a memory file into a fresh document.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "drawfile/drawfile.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/services.h"
#include "edr/style.h"
#include "fs/file.h"
#include "modeltest/modeldump.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/drawfile_builder.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"

namespace drawfile_test {

namespace draw = qz_test::draw;

// What each picture file was made with; the image is a token.
struct MadeImage {
  std::string bytes;
  int32_t flags = 0;
  int32_t resolution = -1;
};
inline std::vector<MadeImage> &made() {
  static std::vector<MadeImage> m;
  return m;
}
inline long createFromFile(WenaxContext *, File *file, Edr_ImageDoneFn, void *, int32_t, int32_t, int32_t flags,
                           Image **out) {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  long err = File_readAll(file, &data, &size);
  made().push_back({std::string(reinterpret_cast<const char *>(data), size), flags, -1});
  File_close(file);
  if (err != 0) return err;
  *out = static_cast<Image *>(Pal_Mem_malloc(1));
  return *out != nullptr ? 0 : 1;
}
inline void destroyImage(Image *image) { Pal_Mem_free(image); }
inline void halt(Image *) {}
inline void setDispRes(Image *, int32_t resolution) {
  if (!made().empty()) made().back().resolution = resolution;
}
inline Edr_ImageServices imageServices() {
  Edr_ImageServices t{};
  t.halt = halt;
  t.destroy = destroyImage;
  t.createFromFile = createFromFile;
  t.setDispRes = setDispRes;
  return t;
}
inline const Edr_ImageServices kImages = imageServices();

// The JPEG file of the repository's seeds that the pictures carry.
inline std::string jpegBytes() { return qz_test::readFile(qz_test::sourceDir() + "/fuzz/corpus/jpeg/baseline420.jpg"); }

class DrawFileTest : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZDrawFileTest");
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(&kImages);
    made().clear();
  }
  void TearDown() override {
    dropDocument();
    Edr_Services_installImage(nullptr);
    Edr_Services_installGraphics(nullptr);
    Edr_Style_finalise(ctx_, defaults_);
    ctx_->loader = nullptr;
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    Uconv_finalise(ctx_);
    EngineTest::TearDown();
  }

  void dropDocument() {
    if (doc_ == nullptr) return;
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    doc_ = nullptr;
    root_ = nullptr;
  }

  // Imports the bytes into a new document (the previous one goes).
  long import(const std::string &bytes) {
    dropDocument();
    made().clear();
    if (Edr_create(ctx_, &doc_, &root_) != 0) return -1;
    File *file = nullptr;
    if (File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &file, nullptr, ctx_) != 0) return -1;
    long err = DrawFile_translate(ctx_, file, doc_, root_);
    File_close(file);
    return err;
  }

  // The page group's dump: its own line and what it holds.
  std::string pageDump() const {
    Edr_Object *p = nullptr;
    if (doc_ == nullptr || Edr_Obj_getFirstChild(doc_, root_, &p) != 0 || p == nullptr) return "";
    std::string all = qz_test::dumpTree(doc_, p);
    Edr_Obj_releaseHandle(doc_, p);
    return all;
  }
  // The tree below the page group.
  std::string page() const {
    std::string all = pageDump();
    return all.substr(std::min(all.size(), all.find('\n') + 1));
  }
  // The page group's own line.
  std::string pageLine() const {
    std::string all = pageDump();
    return all.substr(0, all.find('\n'));
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
};

// Draw units as the importer converts them to 16.16 inches.
constexpr int32_t conv(int64_t v) { return static_cast<int32_t>(v * 65536 / 46080); }
// The default page height, which positions count down from.
constexpr int32_t kPageHeight = 0xBB0A4;

}  // namespace drawfile_test
