// The corpus's WMF and EMF pictures played by layout into a 4 × 3-inch shape of a page, one page each, and
// exported: qpdf accepts every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/clip.h"
#include "display/services.h"
#include "drawing/drawinginfo.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "layout/context.h"
#include "layout/drawing.h"
#include "layout/metafile.h"
#include "layout/state.h"
#include "layoutstore/container.h"
#include "page_fixture.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"

namespace {

using pdftest::kInch;

const Edr_Layout_BitmapServices kBitmaps = {Wasp_Bitmap_destroy, nullptr};

class MetafileExportTest : public pdftest::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    // Owned bitmaps go through the bitmap services, which the renderer installs in the engine.
    Edr_Layout_installBitmapServices(&kBitmaps);
    ASSERT_EQ(Layout_initialiseDoc(&layout_), 0);
    state_ = static_cast<Layout_State *>(Pal_Mem_calloc(1, sizeof(Layout_State)));
    ASSERT_NE(state_, nullptr);
    state_->engine = ctx_;
    state_->layoutContext = layout_;
    context_ = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
    ASSERT_NE(context_, nullptr);
    info_.ooxml = 1;
    context_->render = ctx_;
    context_->document = doc_;
    context_->state = state_;
    context_->drawingInfo = &info_;
  }
  void TearDown() override {
    Pal_Mem_free(context_);
    Pal_Mem_free(state_);
    PageTest::TearDown();
  }
  // The pages go with the document: their texts give their attributes back to the layout context, which goes
  // before the fonts, and their pictures go before the image subsystem stops.
  void afterDocument() override {
    Layout_finaliseDoc(layout_);
    layout_ = nullptr;
    Image_finalise(ctx_);
    Edr_Layout_installBitmapServices(nullptr);
    PageTest::afterDocument();
  }

  // Plays the picture into a shape filling a new page, under the shape's clip.
  void playOnPage(int32_t page, const std::string &bytes) {
    DisplayCont *root = addPage(page, {});
    DisplayCont_Header h = {doc_, 0, page, *BoundingBox_getMax(), 0};
    DisplayCont *shape = nullptr;
    ASSERT_EQ(Layout_Container_create(&shape, &h, nullptr), 0);
    root->next = shape;
    Edr_Layout_Clip clip{};
    ASSERT_EQ(Wasp_Path_create(&clip.path, 0x10000), 0);
    BoundingBox area{0, -3 * kInch, 4 * kInch, 0};
    ASSERT_EQ(Wasp_Path_box(clip.path, &area), 0);
    ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&shape->clipList, nullptr, &clip), 0);
    Wasp_Path_destroy(clip.path);
    context_->container = root;
    Layout_ShapeFrame frame{};
    frame.context = context_;
    frame.properties = &context_->properties;
    frame.area = area;
    frame.width = 4 * kInch;
    frame.height = 3 * kInch;
    frame.depth = 1;
    Layout_ContainerEntry entry{root, nullptr, shape, nullptr};
    ASSERT_EQ(Layout_ContainerStack_push(&frame.stack, &entry), 0);
    EXPECT_EQ(addWmf(&frame, &area, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), nullptr, nullptr),
              0);
    Layout_ContainerStack_free(&frame.stack);
  }

  Layout_Context *layout_ = nullptr;
  Layout_State *state_ = nullptr;
  Layout_DrawingContext *context_ = nullptr;
  Edr_DrawingInfo info_{};
};

TEST_F(MetafileExportTest, CorpusMetafilesExportAsValidFiles) {
  std::filesystem::path dir = std::filesystem::path(qz_test::corpusDir()) / "image";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".wmf" || e.path().extension() == ".emf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 13u);
  int32_t page = 0;
  for (const auto &file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    playOnPage(page++, bytes);
    // Each export holds the pages so far, the new picture last.
    std::string name = "metafile" + std::to_string(page) + ".pdf";
    ASSERT_EQ(exportTo(name), 0);
    expectValid(name);
  }
}

}  // namespace
