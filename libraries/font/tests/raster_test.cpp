// Text drawn through the graphics library's clip masks and figures, the table the font start-up installs:
// glyph masks and outline paths put ink where the glyphs are, emboldening adds ink, hollow text takes it
// away, and relief keeps only rims.
#include <vector>

#include "font/font_cache.h"
#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_render.h"
#include "font/font_state.h"
#include "font_test_support.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"

using namespace font_test;

namespace {

constexpr int32_t k36pt = 36 * 65536;

class WaspText : public RomFontTest {
 protected:
  void SetUp() override {
    RomFontTest::SetUp();
    ASSERT_EQ(Font_raster(), Font_waspRaster());
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    Font_State *s = ctx_->font;
    if (s->clipMaskCache == nullptr) {
      ASSERT_EQ(Font_ClipMaskCache_create(256, &s->clipMaskCache), 0);
    }
    if (s->pathCache == nullptr) {
      ASSERT_EQ(Font_PathCache_create(256, &s->pathCache), 0);
    }
    pixels_.assign(kW * kH, 0);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, kW, kH, Wasp_Format_B5G6R5, 96, pixels_.data()), 0);
    target_.screen = screen_;
    target_.resolution = 96;
    Wasp_Transform_setId(&target_.transform);
    target_.colour = 0xFFFFFF;
    target_.colourNamed = 1;
  }
  void TearDown() override {
    for (Font_Handle *h : handles_) Font_close(h);
    Wasp_Screen_destroy(screen_);
    Wasp_finalise(ctx_);
    RomFontTest::TearDown();
  }
  // The ink of the text drawn from (10, 20) pixels, y up.
  int64_t ink(const std::u16string &text, uint32_t flags) {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    Font_Handle *h = nullptr;
    const char *names[] = {"Arial"};
    EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, 3, nullptr, &h), 0);
    if (h == nullptr) return -1;
    handles_.push_back(h);
    // Text space (16.16 inches) to 1/256 pixels of the screen.
    Wasp_Transform place = {96 * 256, 0, 0, 96 * 256, 10 * 256, 20 * 256};
    EXPECT_EQ(Font_renderText(h, k36pt, flags, nullptr, text.data(), static_cast<int32_t>(text.size()), 0, 0, &place,
                              nullptr, &target_),
              0);
    int64_t sum = 0;
    for (uint16_t p : pixels_) sum += p >> 11;  // red, 0 to 31
    return sum;
  }
  static constexpr int32_t kW = 320, kH = 80;
  std::vector<uint16_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
  Font_RenderTarget target_{};
  std::vector<Font_Handle *> handles_;
};

TEST_F(WaspText, MasksAndPathsInkTheSameGlyphs) {
  int64_t masked = ink(u"Hello", 0);
  std::vector<uint16_t> first = pixels_;
  int64_t again = ink(u"Hello", 0);  // every mask from the cache now
  EXPECT_EQ(pixels_, first);
  EXPECT_EQ(again, masked);
  int64_t paths = ink(u"Hello", Font_Flag_NoMasks);
  EXPECT_GT(masked, 20000);
  // Masks stand on whole pixels, paths on sub-pixel places: the ink agrees closely, not exactly.
  EXPECT_NEAR(static_cast<double>(masked), static_cast<double>(paths), paths * 0.05);
}

TEST_F(WaspText, EmboldenedHollowAndReliefText) {
  int64_t plain = ink(u"Hello", 0);
  int64_t bold = ink(u"Hello", Font_Flag_Embolden);
  int64_t hollow = ink(u"Hello", Font_Flag_OutlineDrawing);
  int64_t relief = ink(u"Hello", Font_Flag_FillMode2);
  EXPECT_GT(bold, plain * 11 / 10);
  EXPECT_GT(hollow, 0);
  EXPECT_LT(hollow, plain * 3 / 4);
  EXPECT_GT(relief, 0);
  EXPECT_LT(relief, plain / 2);
}

}  // namespace
