// A layout state with a display list over a document whose images decode from bitmaps, with the gradient
// and image services the laid-out fills are released through, and builders of pictures, fill groups,
// gradients and palettes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/services.h"
#include "edr/edrinternalapi.h"
#include "edr/fillgroups.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "fs/file.h"
#include "image/decoder.h"
#include "image/gradient.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "layout/fill.h"
#include "pal/shutdown.h"
#include "positioned_fixture.h"
#include "text/ustrdict.h"

namespace fill_test {

inline long dispRes(Image *image, int32_t *resolution) { return Image_getDispRes(image, resolution); }
inline long copyGradient(const Gradient_Fill *source, Gradient_Fill **out) { return Gradient_Fill_copy(out, source); }
inline long statusFlags(Image *, uint32_t *flags) {
  *flags = 1;
  return 0;
}

class FillTest : public positioned_test::PositionedTest {
 protected:
  void SetUp() override {
    PositionedTest::SetUp();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    if (!Edr_hasStringDictionary(doc_)) {
      ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    }
    layoutImages_.destroyImage = Image_destroy;
    layoutImages_.getDispRes = dispRes;
    layoutImages_.copyGradient = copyGradient;
    layoutImages_.destroyGradient = Gradient_Fill_destroy;
    Edr_Layout_installImageServices(&layoutImages_);
    modelImages_.destroy = Image_destroy;
    modelImages_.getStatusFlags = statusFlags;
    Edr_Services_installImage(&modelImages_);
  }
  void TearDown() override {
    for (Edr_Style_Property &p : payloads_) Edr_Style_destroyProperty(&p);
    payloads_.clear();
    Edr_Layout_List_destroyContent(state_->list);
    // The image subsystem stops before the engine context goes, so the document's pictures go first.
    for (Edr_Object *o : pictures_) {
      Edr_ImageUrlData *d = Edr_getImageUrlData(o);
      Image_destroy(d->image);
      d->image = nullptr;
    }
    pictures_.clear();
    Edr_Services_installImage(nullptr);
    Edr_Layout_installImageServices(nullptr);
    Image_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    PositionedTest::TearDown();
  }

  // A decoded image of a grey w × h picture at 96 dots per inch; the caller owns it.
  Image *picture(int32_t w, int32_t h) {
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    std::string bmp = "BM";
    auto put = [&bmp](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(54 + stride * static_cast<uint32_t>(h), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(w), 4);
    put(static_cast<uint32_t>(h), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(0, 4);
    put(3780, 4);  // 96 dots per inch
    put(3780, 4);
    put(0, 4);
    put(0, 4);
    bmp.append(size_t{stride} * static_cast<uint32_t>(h), '\x80');
    void *bytes = Pal_Mem_malloc(bmp.size());
    std::memcpy(bytes, bmp.data(), bmp.size());
    File *file = nullptr;
    EXPECT_EQ(File_openMemFss(bytes, bmp.size(), 1, File_Flag_Read, &file, nullptr, ctx_), 0);
    Image *image = nullptr;
    EXPECT_EQ(
        Image_createFromFile(ctx_, file, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &image),
        0);
    if (image != nullptr) Image_setDispRes(image, 96);
    return image;
  }
  // A fill group whose first object shows the image (taken over by the document); its id.
  int32_t fillGroup(Image *image, Edr_Object **primitive = nullptr) {
    int32_t id = 0;
    Edr_Object *group = nullptr;
    EXPECT_EQ(Edr_getFillGroup(doc_, &id, &group), 0);
    Edr_Object *made = show(group, image);
    if (primitive != nullptr) *primitive = made;
    Edr_Obj_releaseHandle(doc_, group);
    return id;
  }
  // An image object in the group showing the image (taken over by the document).
  Edr_Object *show(Edr_Object *group, Image *image) {
    Edr_Object *made = nullptr;
    EXPECT_EQ(Edr_Primitive_imageHandle(doc_, group, Edr_InsertPosition_LastChild, &made, image), 0);
    if (made == nullptr) return nullptr;
    pictures_.push_back(made);
    Edr_Obj_releaseHandle(doc_, made);
    return made;
  }
  // The objects of the state's list, layer by layer.
  std::vector<Edr_Layout_StaticObject *> stored() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (const Placed &p : placed()) out.push_back(p.object);
    return out;
  }
  // A gradient property of the stops {position, colour or palette index}; the fixture frees its payload.
  struct Stop {
    int32_t position;
    uint32_t rgba;  // a direct colour
    int32_t index;  // a palette entry instead, when not negative
    uint8_t alpha;  // of a palette entry
  };
  Edr_Style_Property gradient(int32_t shape, std::initializer_list<int32_t> geometry, std::vector<Stop> stops,
                              int32_t word = 0, int32_t units = 0, int32_t spread = 0) {
    Edr_Style_Gradient *g = nullptr;
    EXPECT_EQ(Edr_Style_Gradient_create(&g, static_cast<int32_t>(stops.size())), 0);
    g->shape = shape;
    g->units = units;
    g->spread = spread;
    g->word = word;
    int i = 0;
    for (int32_t v : geometry) g->geometry[i++] = v;
    for (size_t n = 0; n < stops.size(); ++n) {
      Edr_Style_GradientStop s{};
      s.position = stops[n].position;
      if (stops[n].index >= 0) {
        s.isIndex = 1;
        s.c.colorIndex.index = static_cast<uint16_t>(stops[n].index);
        s.c.colorIndex.alpha = stops[n].alpha;
      } else {
        Edr_Style_Color_setRgba(&s.c.color, stops[n].rgba);
      }
      EXPECT_EQ(Edr_Style_GradientStops_fill(g, static_cast<int32_t>(n), &s), 0);
    }
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyGradient(&p, g);
    payloads_.push_back(p);
    return p;
  }
  Edr_Style_Property palette(std::initializer_list<uint32_t> colours) {
    Edr_Style_Palette *pal = nullptr;
    EXPECT_EQ(Edr_Style_Palette_create(&pal, static_cast<int32_t>(colours.size())), 0);
    int32_t n = 0;
    for (uint32_t c : colours) {
      Edr_Style_Color colour;
      Edr_Style_Color_setRgba(&colour, c);
      Edr_Style_Palette_fill(pal, n++, &colour);
    }
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyPalette(&p, pal);
    payloads_.push_back(p);
    return p;
  }

  Edr_Layout_ImageServices layoutImages_{};
  Edr_ImageServices modelImages_{};
  std::vector<Edr_Style_Property> payloads_;
  std::vector<Edr_Object *> pictures_;  // image objects whose pictures go before the image subsystem
};

inline uint32_t rgbaOf(const Edr_Style_Color &c) { return Edr_Style_Color_getRgba(&c); }

}  // namespace fill_test
