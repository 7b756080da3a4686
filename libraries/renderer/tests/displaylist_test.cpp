// Display lists: object and list operations, the build operations and text fitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/font_handle.h"
#include "font/font_measure.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "render_support.h"
#include "renderer/displaylist.h"
#include "renderer/raster_hooks.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

using namespace rtest;

namespace {

// The memory is zeroed, so links, transform, offsets and effects start out null or 0. A caller
// must pass the object to DisplayObject_destroy or leave it in a list that destroys it.
Edr_Layout_StaticObject *plain() {
  auto *o = static_cast<Edr_Layout_StaticObject *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_StaticObject)));
  o->kind = LayoutObject_UI;
  return o;
}

// Follows only the next links from first, so it says nothing about the list's last pointer; the
// tests check that separately.
std::vector<Edr_Layout_StaticObject *> chain(const DisplayList &l) {
  std::vector<Edr_Layout_StaticObject *> v;
  for (Edr_Layout_StaticObject *o = l.first; o != nullptr; o = o->next) v.push_back(o);
  return v;
}

TEST(DisplayObject, FlagsPositionsTransformsAndEffects) {
  Edr_Layout_StaticObject *o = plain();
  // 0x1234 has bit 7 clear, so hiding gives 0x12B4 and exposing must bring back exactly 0x1234.
  o->flags = 0x1234;
  DisplayObject_hide(o);
  EXPECT_EQ(o->flags, 0x1234u | 0x80u);
  DisplayObject_expose(o);
  EXPECT_EQ(o->flags, 0x1234u & ~0x80u) << "only bit 7 is cleared";
  DisplayObject_setPos(o, 5, -7);
  int32_t x = 0, y = 0;
  DisplayObject_getPos(o, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, -7);
  o->effects = 0b1010;
  // The first mask clears bits, the second sets them: 1010 without 0010 is 1000, and with 0101
  // added it is 1101.
  DisplayObject_twiddleEffects(o, 0b0010, 0b0101);
  EXPECT_EQ(o->effects, 0b1101u);

  int32_t nx = 1, ny = 2, a = 3, d = 4;
  // A null coordinate pointer means "leave as it is": x becomes 1 while y keeps the -7 set above.
  DisplayList_moveObj(o, &nx, nullptr, &a, &d);  // no transform: the scale is not stored
  EXPECT_EQ(o->offsetX, 1);
  EXPECT_EQ(o->offsetY, -7);
  Wasp_Transform *t = nullptr;
  ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &t), 0);
  DisplayObject_setTransform(o, t);
  Wasp_Transform *t2 = nullptr;
  ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &t2), 0);
  DisplayObject_setTransform(o, t2);  // the first is freed (the sanitizer build sees a leak otherwise)
  // Now that a transform exists, the scales 3 and 4 land in its a and d. The null x leaves offsetX
  // alone.
  DisplayList_moveObj(o, nullptr, &ny, &a, &d);
  EXPECT_EQ(o->offsetY, 2);
  EXPECT_EQ(o->transform->a, 3);
  EXPECT_EQ(o->transform->d, 4);
  DisplayList_moveObj(nullptr, &nx, &ny, &a, &d);

  // The members are x0, y0, x1, y1, so the height is 35 - 10 = 25.
  o->box = {0, 10, 5, 35};
  EXPECT_EQ(DisplayList_getObjHeight(o), 25);
  EXPECT_EQ(DisplayList_getObjHeight(nullptr), 0);
  // Starts at ones so that the zeroing done for a null object shows.
  BoundingBox b = {1, 1, 1, 1};
  DisplayList_getObjBox(nullptr, &b);
  EXPECT_EQ(b, (BoundingBox{0, 0, 0, 0}));
  DisplayList_getObjBox(o, &b);
  EXPECT_EQ(b, o->box);
  DisplayList_getObjBox(o, nullptr);
  DisplayObject_destroy(o);
  DisplayObject_destroy(nullptr);
}

TEST(DisplayList, AppendRemoveUnhookAndConcatenate) {
  DisplayList *l = DisplayList_create();
  ASSERT_NE(l, nullptr);
  Edr_Layout_StaticObject *o[5];
  for (auto &p : o) DisplayList_appendObject(l, p = plain());
  DisplayList_appendObject(l, nullptr);
  // o[0] is already linked into l, so this ignored call must leave its links alone or the chain
  // check below fails.
  DisplayList_appendObject(nullptr, o[0]);
  EXPECT_EQ(chain(*l), (std::vector<Edr_Layout_StaticObject *>{o[0], o[1], o[2], o[3], o[4]}));
  EXPECT_EQ(DisplayList_getFirstObject(l), o[0]);

  // An object that is not in the list is neither unlinked nor destroyed.
  Edr_Layout_StaticObject *stranger = plain();
  DisplayList_removeObject(l, stranger);
  EXPECT_EQ(chain(*l).size(), 5u);
  DisplayObject_destroy(stranger);

  // Removing a member also destroys it, so o[4] and o[0] must not be touched from here on. Taking
  // the tail moves last back, and taking the head moves first on.
  DisplayList_removeObject(l, o[4]);
  EXPECT_EQ(l->last, o[3]);
  DisplayList_removeObject(l, o[0]);
  EXPECT_EQ(l->first, o[1]);

  DisplayList_unhookRange(l, o[3], o[2]);  // last does not follow first: nothing
  EXPECT_EQ(chain(*l).size(), 3u);
  // Unhooking, unlike removing, keeps the object alive. Its next is cleared, so it can be appended
  // to another list straight away.
  DisplayList_unhookRange(l, o[2], o[2]);  // a middle run: the neighbours join
  EXPECT_EQ(chain(*l), (std::vector<Edr_Layout_StaticObject *>{o[1], o[3]}));
  EXPECT_EQ(o[2]->next, nullptr);

  DisplayList other = {nullptr, nullptr};
  DisplayList_appendObject(&other, o[2]);
  // The chain moves rather than being copied: the source header ends up empty, so only l is
  // responsible for o[2] afterwards.
  DisplayList_concatenate(l, &other);
  EXPECT_EQ(chain(*l), (std::vector<Edr_Layout_StaticObject *>{o[1], o[3], o[2]}));
  EXPECT_EQ(l->last, o[2]);
  EXPECT_EQ(other.first, nullptr);
  EXPECT_EQ(other.last, nullptr);

  DisplayList_unhookRange(l, o[1], o[2]);  // the whole list
  EXPECT_EQ(l->first, nullptr);
  EXPECT_EQ(l->last, nullptr);
  // The unhooked run keeps its inner links, so a header naming just its two ends carries o[3]
  // along between them.
  DisplayList run = {o[1], o[2]};
  DisplayList_concatenate(l, &run);  // an empty list takes the whole chain
  EXPECT_EQ(chain(*l), (std::vector<Edr_Layout_StaticObject *>{o[1], o[3], o[2]}));
  EXPECT_EQ(run.first, nullptr);

  // Frees the three objects still linked; o[0] and o[4] went when they were removed.
  DisplayList_destroy(l);
  DisplayList_destroy(nullptr);
  EXPECT_EQ(DisplayList_draw(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(DisplayList, BuildOperationsSetEachKindsPart) {
  DisplayList l = {nullptr, nullptr};
  Edr_Layout_StaticObject *box = nullptr;
  // 10 and 20 become the offset, while the box itself starts at 0,0 and spans 300 by 400. Colours
  // are packed with alpha in the top byte, then blue, green and red: the first is the green fill,
  // the second the red border, applied alike to all four sides.
  EXPECT_EQ(DisplayList_addBox(nullptr, &l, &box, 10, 20, 300, 400, nullptr, 0xFF00FF00u, 0xFF0000FFu, 683), 0);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->kind, LayoutObject_Box);
  EXPECT_EQ(box->box, (BoundingBox{0, 0, 300, 400}));
  EXPECT_EQ(box->offsetX, 10);
  EXPECT_EQ(box->flags, 4u);
  for (const Layout_BorderSide *s : {&box->u.box.left, &box->u.box.top, &box->u.box.bottom, &box->u.box.right}) {
    EXPECT_EQ(s->style, 4);
    EXPECT_EQ(s->width, 683);
    EXPECT_EQ(s->colour.r, 0xFF);
    EXPECT_EQ(s->colour.b, 0);
  }
  EXPECT_EQ(box->u.box.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(box->u.box.fill.value.colour.g, 0xFF);
  Edr_Layout_StaticObject *noBorder = nullptr;
  // With no list given, the object is handed back only through the out pointer and the caller must
  // destroy it. A border of width 0 leaves the side style at 0.
  EXPECT_EQ(DisplayList_addBox(nullptr, nullptr, &noBorder, 0, 0, 1, 1, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(noBorder->u.box.left.style, 0);
  DisplayObject_destroy(noBorder);

  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
  BoundingBox r = {0, 0, 65536, 65536};
  ASSERT_EQ(Wasp_Path_box(path, &r), 0);
  auto *attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  Edr_Layout_StaticObject *po = nullptr;
  // The path is only borrowed (ownsPath stays 0), so it must outlive the object. The colour
  // 0x11223344 splits into alpha 0x11, blue 0x22, green 0x33 and red 0x44.
  EXPECT_EQ(DisplayList_addPath(nullptr, &l, &po, 5, 6, nullptr, path, attrs, 0x11223344u), 0);
  EXPECT_EQ(po->u.path.path, path);
  EXPECT_EQ(po->u.path.ownsPath, 0);
  EXPECT_EQ(po->u.path.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(po->u.path.fill.value.colour.r, 0x44);
  EXPECT_EQ(po->u.path.fill.value.colour.a, 0x11);

  // Four units hold three characters and the terminating zero. No length is passed to
  // DisplayList_addText, so the count of 3 depends on that zero.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc(4 * sizeof(char16_t)));
  std::u16string s = u"abc";
  std::copy(s.begin(), s.end() + 1, text);
  Edr_Layout_StaticObject *to = nullptr;
  DisplayList_addText(nullptr, &l, &to, 0, 0, nullptr, text, nullptr, 7, 1);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->u.text.count, 3u);
  EXPECT_EQ(to->flags, 5u) << "bit 0: the object owns its characters";
  EXPECT_EQ(DisplayList_getAltText(to), nullptr);

  Wasp_Bitmap *bm = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&bm, 4, 2, Wasp_Format_R8G8B8X8, 96), 0);
  Edr_Layout_StaticObject *io = nullptr;
  // The bitmap is borrowed like the path: ownsBitmaps stays 0 and the test destroys it at the end.
  DisplayList_addImageFromBitmap(nullptr, &l, &io, 0, 0, nullptr, bm, nullptr, 0, 0);
  EXPECT_EQ(io->u.image.bitmap, bm);
  EXPECT_EQ(io->u.image.ownsBitmaps, 0);
  EXPECT_EQ(chain(l), (std::vector<Edr_Layout_StaticObject *>{box, po, to, io}));

  // A compact path list is taken over behind its 24-byte header and reset.
  CompactPath cp;
  CompactPath_initialise(&cp);
  Wasp_Path *p2 = nullptr;
  ASSERT_EQ(Wasp_Path_create(&p2, Wasp_Path_DefaultResolution), 0);
  BoundingBox r2 = {100, 200, 300, 400};
  ASSERT_EQ(Wasp_Path_box(p2, &r2), 0);
  ASSERT_EQ(CompactPath_addPath(&cp, p2, &cp.attrs), 0);
  // Read before the hand-over, because adding the compact path resets used to 0 and the stored
  // count could not be compared.
  int64_t words = cp.used;
  ASSERT_GT(words, 0);
  Edr_Layout_StaticObject *co = nullptr;
  // The kind measures its box through the readers the renderer's start-up installs.
  CompactPath_installDisplayHooks(Renderer_compactPathHooks());
  EXPECT_EQ(DisplayList_addCompactPath(nullptr, &l, &co, &cp), 0);
  // The hooks are global, so they are taken out again at once. The box has been measured by now,
  // and the checks below only read the stored result.
  CompactPath_installDisplayHooks(nullptr);
  EXPECT_EQ(cp.used, 0);
  EXPECT_EQ(cp.words, nullptr);
  // The data block begins with the header, so the pointer can be read as one; its box must be
  // non-empty and equal to the object's own.
  auto *stored = static_cast<CompactPath_Stored *>(co->u.compactPath.data);
  EXPECT_EQ(stored->wordCount, static_cast<uint32_t>(words));
  EXPECT_EQ(stored->flags, 1u);
  EXPECT_EQ(co->u.compactPath.ownsData, 1);
  EXPECT_FALSE(stored->box.x0 >= stored->box.x1);
  EXPECT_TRUE(co->box == stored->box);
  Wasp_Path_destroy(p2);

  // Empties the stack-held header without destroying its objects, which are then freed one by one,
  // before the path and bitmap that two of them borrow.
  DisplayList_detach(&l);
  for (Edr_Layout_StaticObject *o : {box, po, to, io, co}) DisplayObject_destroy(o);
  Wasp_Path_destroy(path);  // the path object never owned it
  Wasp_Bitmap_destroy(bm);
}

// Text fitting with the compiled-in fonts.
class FitText : public ::testing::Test {
 protected:
  // Each service is started after those it builds on, with the fonts last; TearDown undoes the
  // steps in exactly the reverse order. The font opened here is the one used for alternative text,
  // matching kSize.
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZRendererFitTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
    const char *names[] = {DisplayList_AltTextFont};
    ASSERT_EQ(Font_open(ctx_, names, nullptr, 1, 1, nullptr, &font_), 0);
  }
  void TearDown() override {
    Font_close(font_);
    Font_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Uconv_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  // Measures with INT32_MAX as the limit so that the text is not cut short, and returns the width
  // of the resulting box.
  int32_t width(const std::u16string &s) {
    Font_Box b{};
    int32_t fitted = 0;
    EXPECT_EQ(Font_measureText(font_, kSize, 0, nullptr, INT32_MAX, s.data(), static_cast<int32_t>(s.size()), 0, 0,
                               &fitted, &b),
              0);
    return b.x1 - b.x0;
  }
  struct Line {
    std::u16string text;
    int32_t x, y;
  };
  // The lambda captures nothing so that it can serve as a plain callback; the vector reaches it
  // through the user pointer instead. Each piece is copied using its count, as it is a stretch of
  // the longer string.
  std::vector<Line> fit(const std::u16string &s, BoundingBox area) {
    std::vector<Line> lines;
    EXPECT_EQ(DisplayList_fitText(s.c_str(), font_, kSize, &area,
                                  [](const char16_t *t, Font_Handle *, int32_t, int32_t n, int32_t x, int32_t y,
                                     void *u) -> long {
                                    static_cast<std::vector<Line> *>(u)->push_back({std::u16string(t, n), x, y});
                                    return 0;
                                  },
                                  &lines),
              0);
    return lines;
  }
  static constexpr int32_t kSize = DisplayList_AltTextSize;
  WenaxContext *ctx_ = nullptr;
  Font_Handle *font_ = nullptr;
};

TEST_F(FitText, BreaksAtWordsAndSkipsTheSpace) {
  int32_t ascent = 0, descent = 0;
  ASSERT_EQ(Font_getVerticalExtent(font_, kSize, 0, &ascent, &descent), 0);
  // Descent is negative below the baseline, so subtracting it adds the two parts: ascent 8 and
  // descent -2 give a line height of 10.
  int32_t lineHeight = ascent - descent;
  ASSERT_GT(lineHeight, 0);
  int32_t w = width(u"ab");
  ASSERT_GT(w, 0);
  // One unit wider than "ab", so "cd" has to go on a second line. The left edge of 1000 shows that
  // x comes from the area, and y counts upwards, each line lying one line height lower.
  BoundingBox area = {1000, 0, 1000 + w + 1, 10 * lineHeight};
  std::vector<Line> lines = fit(u"ab cd", area);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, u"ab");
  EXPECT_EQ(lines[1].text, u"cd");
  EXPECT_EQ(lines[0].x, 1000);
  EXPECT_EQ(lines[0].y, area.y1 - lineHeight);
  EXPECT_EQ(lines[1].y, area.y1 - 2 * lineHeight);

  // Only the lines whose descent stays inside the area are drawn.
  area.y0 = area.y1 - lineHeight + descent - 1;
  // With ascent 8, descent -2 and a top of 100, y0 is 87. The first line sits at 90 and reaches
  // down to 88, inside; the second sits at 80 and reaches 78, outside.
  EXPECT_EQ(fit(u"ab cd", area).size(), 1u);

  // A first word wider than the box draws nothing.
  EXPECT_TRUE(fit(u"abcdefgh ab", {0, 0, w, 10 * lineHeight}).empty());
  // Empty text and an area of no width both count as success with no lines, since fit also expects
  // a result of 0.
  EXPECT_TRUE(fit(u"", {0, 0, w, 10 * lineHeight}).empty());
  EXPECT_TRUE(fit(u"ab", {0, 0, 0, 10 * lineHeight}).empty());
}

TEST_F(FitText, AltTextMeasuresInTheFixedFont) {
  // Non-zero values to begin with, so that a null text is seen to clear the box rather than leave
  // it untouched.
  BoundingBox b = {1, 2, 3, 4};
  DisplayList_measureAltText(ctx_, nullptr, &b);
  EXPECT_EQ(b, (BoundingBox{0, 0, 0, 0}));
  DisplayList_measureAltText(ctx_, u"Picture", &b);
  // Only the order of the edges is checked, as the exact size depends on the font's metrics.
  EXPECT_GT(b.x1, b.x0);
  EXPECT_GT(b.y1, b.y0);
}

}  // namespace
