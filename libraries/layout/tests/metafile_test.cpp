// Metafile output into layout: stored pictures opened within their claimed size, and metafiles played into a
// shape's containers.
#include <gtest/gtest.h>

#include <string>

#include "freeform_fixture.h"
#include "layout/metafile.h"
#include "pal/memfault.h"

namespace {

using freeform_test::le16;
using freeform_test::le32;

// 100 bytes of "0123456789" deflated.
const std::string kDeflated("\x78\x9c\x33\x30\x34\x32\x36\x31\x35\x33\xb7\xb0\x34\xa0\x19\x0b\x00\x09\x0c\x14\x83", 21);
// The text expected after inflating. Whole runs of ten are added until there are enough and the
// excess is cut: digits(35) builds 40 characters and keeps 35, and digits(0) is empty.
std::string digits(size_t n) {
  std::string s;
  while (s.size() < n) s += "0123456789";
  return s.substr(0, n);
}

// A stored header: size, bounds, compression byte, then the data.
std::string stored(uint32_t size, uint8_t compression, const std::string &data, uint32_t left = 0, uint32_t top = 0,
                   uint32_t right = 1000, uint32_t bottom = 500) {
  // Size at offset 0, the four bounds at 4 to 19, twelve zero bytes at 20 to 31, the compression
  // byte at 32 and one more byte at 33. That makes 34 bytes, and the data start right after them.
  std::string h = le32(size) + le32(left) + le32(top) + le32(right) + le32(bottom) + std::string(12, '\0');
  h += char(compression);
  h += '\0';
  return h + data;
}

std::string opened(const std::string &bytes, int32_t *bounds = nullptr) {
  Layout_StoredMetafile m;
  EXPECT_EQ(Layout_openStoredMetafile(nullptr, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m), 0);
  std::string out =
      m.data != nullptr ? std::string(reinterpret_cast<const char *>(m.data), size_t(m.length)) : "<none>";
  if (bounds != nullptr) std::memcpy(bounds, m.bounds, sizeof(m.bounds));
  // Closing comes after the data and bounds were copied, since m.data need not stay valid beyond
  // it.
  Layout_closeStoredMetafile(&m);
  return out;
}

TEST(StoredMetafileTest, HeaderSizeAndCompression) {
  EXPECT_EQ(opened(stored(100, 0, kDeflated)), digits(100));
  // An uncompressed picture plays from offset 34.
  EXPECT_EQ(opened(stored(0, 0xFE, digits(30))), digits(30));
  // A deflated picture claiming 0 bytes draws nothing.
  EXPECT_EQ(opened(stored(0, 0, kDeflated)), "<none>");
  // Inflation stops at the claimed size.
  EXPECT_EQ(opened(stored(40, 0, kDeflated)), digits(40));
  // A claim of 4 GiB allocates nothing and draws nothing.
  uint64_t before = Pal_MemFault_liveBytes();
  EXPECT_EQ(opened(stored(0xFFFFFFFF, 0, kDeflated)), "<none>");
  // Closing has run by now, so equal counts mean that the huge claim left nothing allocated
  // behind.
  EXPECT_EQ(Pal_MemFault_liveBytes(), before);
  // Data that do not inflate draw what came before the fault, here nothing.
  EXPECT_EQ(opened(stored(100, 0, "garbage!")), "<none>");
  // Shorter than the header: nothing, whatever it claims.
  for (size_t n = 0; n < kLayout_StoredMetafileHeaderBytes; ++n)
    EXPECT_EQ(opened(stored(100, 0, kDeflated).substr(0, n)), "<none>") << n;
  // A full header with no data after it, once as deflated and once as uncompressed.
  EXPECT_EQ(opened(stored(100, 0, "")), "<none>");
  EXPECT_EQ(opened(stored(100, 1, "")), "<none>");
  // The bounds are the signed low 16 bits of their fields.
  int32_t bounds[4];
  // The low halves are 0x8000, 0x0005, 0x7FFF and 0xFFFF, read as signed 16-bit values: -32768, 5,
  // 32767 and -1. The upper halves are dropped, whatever they hold.
  opened(stored(0, 1, "x", 0xFFFF8000, 0x00010005, 0x7FFF, 0xABCDFFFF), bounds);
  EXPECT_EQ(bounds[0], -32768);
  EXPECT_EQ(bounds[1], 5);
  EXPECT_EQ(bounds[2], 32767);
  EXPECT_EQ(bounds[3], -1);
}

TEST(StoredMetafileTest, OutOfMemoryWhileInflatingLeavesNothing) {
  std::string bytes = stored(100, 0, kDeflated);
  // Makes the first allocation fail, then the second, and so on, until a run asks for fewer than n
  // and so meets no failure. If opening needs k allocations, runs 1 to k must return 1 and run k +
  // 1 must succeed and end the loop.
  for (uint64_t n = 1;; ++n) {
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    Layout_StoredMetafile m;
    long err = Layout_openStoredMetafile(nullptr, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m);
    uint64_t asked = Pal_MemFault_disarm();
    // Closed after a failed open as well, so a failed open has to leave m in a state that can be
    // closed.
    Layout_closeStoredMetafile(&m);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, 1) << n;
  }
}

}  // namespace

#include <vector>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/services.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "font_fixture.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "layout/shape.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "metafile/wmf.h"
#include "pal/shutdown.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// One inch in layout units.
constexpr int32_t kIn = 0x10000;

// A red-brushed rectangle outlined with a black pen, as a plain WMF file, and deflated.
const std::string kRectangleWmf(
    "\x01\x00\x09\x00\x00\x03\x34\x00\x00\x00\x02\x00\x08\x00\x00\x00\x00\x00\x05\x00\x00\x00\x0c\x02\xe8\x03\xe8"
    "\x03\x05\x00\x00\x00\x0b\x02\x00\x00\x00\x00\x07\x00\x00\x00\xfc\x02\x00\x00\xff\x00\x00\x00\x00\x00\x04\x00"
    "\x00\x00\x2d\x01\x00\x00\x08\x00\x00\x00\xfa\x02\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x2d"
    "\x01\x01\x00\x07\x00\x00\x00\x1b\x04\x58\x02\x20\x03\x64\x00\xc8\x00\x03\x00\x00\x00\x00\x00",
    104);
// Has to stay in step with kRectangleWmf: the stored header built in
// StoredPicturesPlayLikeWholeFiles claims 104 bytes for either form, and both must draw the same
// box.
const std::string kRectangleDeflated(
    "\x78\x9c\x63\x64\xe0\x64\x60\x60\x36\x61\x60\x60\x60\x62\xe0\x60\x00\x01\x56\x20\xe6\x61\x7a\xc1\xfc\x82\x19"
    "\xc4\xe2\x66\x02\x89\xb1\x03\xf1\x1f\x20\xeb\x3f\x58\x05\x0b\x10\xeb\x32\x32\x80\xd5\xff\x02\x8a\x72\x31\x30"
    "\x20\x89\x33\x82\x55\x4b\xb3\x44\x30\x29\x30\xa7\x30\x9c\x60\x60\x06\xcb\x01\x00\x7e\x2d\x07\x90",
    78);

// Walks a chain of containers in order and goes down into groups where they occur, so objects come
// out in chain order. It appends to out without clearing it and passes over containers of other
// kinds.
void collectObjects(DisplayCont *chain, std::vector<Edr_Layout_StaticObject *> *out) {
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects)
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) out->push_back(o);
    else if (c->kind == display_cont::kGroup)
      collectObjects(c->first.children, out);
  }
}

// A shape frame of 4 × 3 inches over a page root, its container stack holding one plain container.
const Edr_Layout_BitmapServices kBitmaps = {Wasp_Bitmap_destroy, nullptr};

// Fixture that stands in for drawing a shape. It holds a page root followed by the shape's
// container, a 4 × 3 inch frame whose stack has that container on top, and the play state handed
// to the player's callbacks. Tests either call a callback such as wmfPath or wmfText with play_,
// or run a whole picture through play(), and then read what was made with objects().
class MetafileOutputTest : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    // An ASSERT that fails in the base's SetUp leaves only that function, so the failure has to be
    // asked for here.
    if (HasFatalFailure()) return;
    // Pictures' bitmaps are decoded into images.
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    // Owned bitmaps go through the bitmap services, which the renderer installs in the engine.
    Edr_Layout_installBitmapServices(&kBitmaps);
    DisplayCont_Header h{};
    h.document = doc_;
    h.box = {0, -10 * kIn, 10 * kIn, 0};
    ASSERT_EQ(Layout_Container_create(&root_, &h, nullptr), 0);
    ASSERT_EQ(Layout_Container_create(&shapeContainer_, &h, nullptr), 0);
    // Both containers form one chain, so objects() reaches them from root_, and TearDown passes
    // only root_ to DisplayCont_destroy.
    root_->next = shapeContainer_;
    state_->engine = ctx_;
    // Zeroed memory, so the fields not set below start as null or 0.
    context_ = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
    context_->render = ctx_;
    context_->document = doc_;
    context_->state = state_;
    context_->container = root_;
    context_->drawingInfo = &info_;
    frame_.context = context_;
    frame_.properties = &context_->properties;
    // y points up, so a frame 3 inches high reaches from -3 inches to 0. The width and height
    // below have to agree with this box.
    frame_.area = {0, -3 * kIn, 4 * kIn, 0};
    frame_.width = 4 * kIn;
    frame_.height = 3 * kIn;
    frame_.depth = 1;
    // The entry names the shape's container as the place to draw into, with no object in it yet.
    Layout_ContainerEntry entry{root_, nullptr, shapeContainer_, nullptr};
    ASSERT_EQ(Layout_ContainerStack_push(&frame_.stack, &entry), 0);
    // The base depth is the stack's count before any picture plays, here 1. Pops stop at it, so a
    // picture cannot remove the shape's own entry.
    play_ = {&frame_, frame_.stack.count};
  }
  // Undoes SetUp from the end. The stack goes before the containers its entries point to, and the
  // containers go while the bitmap services are still installed, because destroying an owned
  // bitmap needs them.
  void TearDown() override {
    Layout_ContainerStack_free(&frame_.stack);
    DisplayCont_destroy(root_);
    Edr_Layout_installBitmapServices(nullptr);
    Pal_Mem_free(context_);
    Image_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    FontStyleTest::TearDown();
  }
  std::vector<Edr_Layout_StaticObject *> objects() {
    std::vector<Edr_Layout_StaticObject *> out;
    collectObjects(root_, &out);
    return out;
  }
  // A 1-inch square, from 1 to 2 inches across and 1 to 2 inches down. The caller owns it until
  // wmfPath takes it; the clip functions copy it, and the caller destroys it afterwards.
  Wasp_Path *rectangle() {
    Wasp_Path *p = nullptr;
    EXPECT_EQ(Wasp_Path_create(&p, 0x10000), 0);
    BoundingBox b{kIn, -2 * kIn, 2 * kIn, -kIn};
    EXPECT_EQ(Wasp_Path_box(p, &b), 0);
    return p;
  }
  // Values chosen to be recognised later: fillColour[0] comes back as colour.r, the pen width as a
  // stroke width of 500, and fill rule 1 as an even-odd fill.
  WMF_Style style(int32_t mode) {
    WMF_Style s{};
    s.penColour[3] = 255;
    s.fillColour[0] = s.fillColour[3] = 255;
    s.mode = mode;
    s.penWidth = 500;
    s.fillRule = 1;
    return s;
  }
  // The ooxml flag decides how the bytes are read: as a whole metafile when set, behind a stored
  // header when not.
  long play(const std::string &bytes, bool ooxml) {
    context_->drawingInfo->ooxml = ooxml ? 1 : 0;
    // A copy, so that the frame's area stays as it is whatever addWmf does with the box it is
    // given.
    BoundingBox box = frame_.area;
    return addWmf(&frame_, &box, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), nullptr, nullptr);
  }

  DisplayCont *root_ = nullptr;
  DisplayCont *shapeContainer_ = nullptr;
  Layout_DrawingContext *context_ = nullptr;
  Layout_ShapeFrame frame_{};
  Layout_MetafilePlay play_{};
  Edr_DrawingInfo info_{};
};

TEST_F(MetafileOutputTest, PathsByMode) {
  // Mode 0 makes a fill and then a stroke, 1 a stroke, 2 a fill. Mode 3 and the out-of-range -1
  // make nothing, but still succeed and take the path.
  struct Case {
    int32_t mode;
    std::vector<int> stroked;  // the objects made, in order
  } cases[] = {{0, {0, 1}}, {1, {1}}, {2, {0}}, {3, {}}, {-1, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    for (Edr_Layout_StaticObject *o = shapeContainer_->first.objects; o != nullptr;) {
      // The link is read before the object that holds it is destroyed.
      Edr_Layout_StaticObject *next = o->next;
      Edr_Layout_StaticObject_destroy(o);
      o = next;
    }
    shapeContainer_->first.objects = nullptr;
    // Cleared together with the list; otherwise the stack entry would keep its place among objects
    // that are gone.
    frame_.stack.entries[0].last = nullptr;
    Wasp_Path *path = rectangle();
    WMF_Style s = style(c.mode);
    ASSERT_EQ(wmfPath(&play_, &path, &s), 0);
    EXPECT_EQ(path, nullptr) << "the path is taken in every case";
    std::vector<Edr_Layout_StaticObject *> made = objects();
    ASSERT_EQ(made.size(), c.stroked.size());
    for (size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i]->kind, LayoutObject_Path);
      EXPECT_EQ(made[i]->u.path.attrs->stroked, c.stroked[i]);
      EXPECT_EQ((made[i]->flags >> 12) & 0xFF, 1u);
    }
    if (c.mode == 0) {
      // One path shared, owned by the fill.
      EXPECT_EQ(made[0]->u.path.path, made[1]->u.path.path);
      EXPECT_EQ(made[0]->u.path.ownsPath, 1);
      // One owner only: with two, destroying the list would free the shared path twice.
      EXPECT_EQ(made[1]->u.path.ownsPath, 0);
      EXPECT_EQ(made[0]->u.path.attrs->paint.fill.evenOdd, 1);
      EXPECT_EQ(made[0]->u.path.fill.value.colour.r, 255);
      const Wasp_StrokeStyle &st = made[1]->u.path.attrs->paint.stroke;
      EXPECT_EQ(st.width, 500);
      EXPECT_EQ(st.mitreLimit, 0x10000);
      EXPECT_EQ(Wasp_StrokeStyle_join(&st), Wasp_Join_Bevel);
    }
    if (c.mode == 1) {
      // With no fill beside it, the stroke has to own the path itself.
      EXPECT_EQ(made[0]->u.path.ownsPath, 1);
    }
  }
}

// The cases pin how the style's fields map. The low attribute bits are weight / 100 - 1, so 400
// gives 3 and 700 gives 6, held within 0 and 8: weight 0 gives 0 and 2000 gives 8. A height of a
// quarter inch is 72 / 4 = 18 points, while a height of 0 or below gives 8 points, 0x80000. An
// underline value of 1 draws no line and 2 draws one.
TEST_F(MetafileOutputTest, TextWeightsSizesUnderlineAndTurns) {
  struct Case {
    int32_t weight, italic, underline, height, escapement;
    uint32_t attributes;
    int32_t size;
  } cases[] = {
      {700, 1, 1, kIn / 4, 0, 6, 18 * kIn}, {400, 2, 2, kIn / 4, 0, 3 | 0x100, 18 * kIn}, {0, 1, 1, 0, 0, 0, 0x80000},
      {900, 1, 1, -5, 900, 8, 0x80000},     {2000, 1, 1, kIn / 4, 0, 8, 18 * kIn},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.weight);
    WMF_Style s = style(0);
    s.weight = c.weight;
    s.italic = c.italic;
    s.underline = c.underline;
    s.fontHeight = c.height;
    // The cases share one container, so each must add exactly one object to those already there.
    size_t before = objects().size();
    // The position is packed into 64 bits, x in the low half and y in the high half. Both go
    // through uint32_t first, so that a negative x could not spread its sign into y.
    ASSERT_EQ(wmfText(&play_, &s, c.escapement, uint64_t(uint32_t(kIn)) | uint64_t(uint32_t(-kIn)) << 32, u"Hi", 2), 0);
    std::vector<Edr_Layout_StaticObject *> made = objects();
    ASSERT_EQ(made.size(), before + 1);
    Edr_Layout_StaticObject *t = made.back();
    EXPECT_EQ(t->kind, LayoutObject_Text);
    EXPECT_EQ(std::u16string(t->u.text.characters, t->u.text.count), u"Hi");
    EXPECT_EQ(t->u.text.colour.r, 255);
    ASSERT_NE(t->u.text.attrs, nullptr);
    EXPECT_EQ(t->u.text.attrs->fontAttributes & 0x10F, c.attributes);
    EXPECT_EQ(t->u.text.attrs->size, c.size);
    EXPECT_EQ(t->u.text.attrs->textFlags & 1, c.underline == 2 ? 1u : 0u);
    EXPECT_EQ(t->u.text.attrs->underlineCount, c.underline == 2 ? 1 : 0);
    // Escapement counts tenths of a degree, so 900 is 90 degrees. Without a turn or a stretch no
    // transform is made at all.
    if (c.escapement == 900) {
      ASSERT_NE(t->transform, nullptr);
      // A quarter turn: cos 0, sin ±1.
      EXPECT_NEAR(t->transform->a, 0, 2);
      EXPECT_NEAR(std::abs(t->transform->b), 0x10000, 2);
    } else {
      EXPECT_EQ(t->transform, nullptr);
      // Left and top alignment: the offset moves back by the box's y1 edge only.
      EXPECT_EQ(t->offsetX, kIn);
      EXPECT_EQ(t->offsetY, -kIn - t->box.y1);
    }
  }
}

// Stretch factors have 16 fraction bits: 0x20000 is 2 and 0x18000 is 1.5. Either factor differing
// from 1 is enough for a transform, even with no turn.
TEST_F(MetafileOutputTest, TextStretchesWithAPictureMappedUnevenly) {
  struct Case {
    int32_t stretchX, stretchY, escapement;
  } cases[] = {{0x20000, 0x10000, 0}, {0x10000, 0x18000, 0}, {0x20000, 0x10000, 900}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretchX << " " << c.stretchY << " " << c.escapement);
    WMF_Style s = style(0);
    s.fontHeight = kIn / 4;
    s.stretchX = c.stretchX;
    s.stretchY = c.stretchY;
    ASSERT_EQ(wmfText(&play_, &s, c.escapement, uint64_t(uint32_t(kIn)) | uint64_t(uint32_t(-kIn)) << 32, u"Hi", 2), 0);
    Edr_Layout_StaticObject *t = objects().back();
    ASSERT_NE(t->transform, nullptr);
    // The glyphs keep the font's height and widen (or grow taller) with the picture: turned first, then stretched.
    if (c.escapement == 0) {
      EXPECT_EQ(t->transform->a, c.stretchX);
      EXPECT_EQ(t->transform->d, c.stretchY);
      EXPECT_EQ(t->transform->b, 0);
      EXPECT_EQ(t->transform->c, 0);
    } else {
      EXPECT_NEAR(t->transform->a, 0, 4);
      EXPECT_NEAR(std::abs(t->transform->b), 0x10000, 4);
      // The order shows here. A quarter turn has b and c of size 1, and doubling x afterwards
      // doubles c, which feeds x, and leaves b alone. Stretching before turning would double b
      // instead.
      EXPECT_NEAR(std::abs(t->transform->c), 0x20000, 4);
    }
  }
}

TEST_F(MetafileOutputTest, StoredPicturesPlayLikeWholeFiles) {
  // Plays into a new shape container each time, so that objects() shows one picture's work. The
  // stack entry is pointed at the new container as well, since it would otherwise still name the
  // destroyed one.
  auto counts = [&](const std::string &bytes, bool ooxml, long *err) {
    DisplayCont_destroy(root_->next);
    ASSERT_EQ(Layout_Container_create(&shapeContainer_, root_, nullptr), 0);
    root_->next = shapeContainer_;
    frame_.stack.entries[0].container = shapeContainer_;
    frame_.stack.entries[0].last = nullptr;
    *err = play(bytes, ooxml);
  };
  long err = 0;
  // These are the first 32 bytes only; each use adds the compression byte and the byte after it to
  // make up the full 34.
  std::string storedHeader = le32(104) + le32(0) + le32(0) + le32(1000) + le32(1000) + std::string(12, '\0');
  counts(kRectangleWmf, true, &err);
  ASSERT_EQ(err, 0);
  std::vector<Edr_Layout_StaticObject *> whole = objects();
  ASSERT_EQ(whole.size(), 2u) << "the fill, then the stroke";
  EXPECT_EQ(whole[0]->u.path.attrs->stroked, 0);
  EXPECT_EQ(whole[1]->u.path.attrs->stroked, 1);
  BoundingBox wholeBox{};
  // The box is taken now because the next counts() call destroys the container, and the paths in
  // whole with it.
  Wasp_Path_getRawBoundingBox(nullptr, whole[0]->u.path.path, &wholeBox);
  // 1 plays the bytes as they stand and 0 inflates them first. Both must give the same two objects
  // and the same fill box as the whole file.
  for (char compression : {'\x01', '\x00'}) {
    SCOPED_TRACE(int(compression));
    std::string bytes = storedHeader + compression + '\0' + (compression == 0 ? kRectangleDeflated : kRectangleWmf);
    counts(bytes, false, &err);
    ASSERT_EQ(err, 0);
    std::vector<Edr_Layout_StaticObject *> got = objects();
    ASSERT_EQ(got.size(), 2u);
    BoundingBox b{};
    Wasp_Path_getRawBoundingBox(nullptr, got[0]->u.path.path, &b);
    EXPECT_TRUE(b.x0 == wholeBox.x0 && b.y0 == wholeBox.y0 && b.x1 == wholeBox.x1 && b.y1 == wholeBox.y1);
  }
  // Compression 0 and size 0: nothing, and success.
  counts(le32(0) + storedHeader.substr(4) + '\0' + '\0' + kRectangleDeflated, false, &err);
  // Only the size differs from the deflated picture that drew above: its first four bytes were
  // replaced by zeros.
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(objects().empty());
  // Not a metafile: success for a stored picture, the player's error for a whole file.
  counts(storedHeader + '\x01' + '\0' + "not a metafile at all", false, &err);
  EXPECT_EQ(err, 0);
  counts("not a metafile at all", true, &err);
  // The same bytes as before, but with no stored header around them the player's own error reaches
  // the caller.
  EXPECT_EQ(err, WMF_Err_NotMetafile);
  // Shorter than its header: nothing.
  counts(storedHeader.substr(0, 20), false, &err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(objects().empty());
}

TEST_F(MetafileOutputTest, APopAfterAnIntersectContinuesWithTheOuterClip) {
  // The shape's own container clips to its outline.
  Edr_Layout_Clip outer{};
  outer.path = rectangle();
  ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&shapeContainer_->clipList, nullptr, &outer), 0);
  // The list made its own copy, as the later checks on it rely on, so the original can go at once.
  Wasp_Path_destroy(outer.path);
  // Given with the larger x first; the box read back below runs from 0 to 3 inches, so the corners
  // are put in order.
  int32_t corners[4] = {3 * kIn, 0, 0, -kIn};
  ASSERT_EQ(wmfIntersectClipRect(&play_, corners), 0);
  ASSERT_EQ(frame_.stack.count, 2);
  DisplayCont *inner = frame_.stack.entries[1].container;
  // The inner clip holds the outer one and the rectangle.
  ASSERT_NE(inner->clipList, nullptr);
  // Clips in a list apply together, so the inner container needs both links: the shape's outline
  // first, then the new rectangle.
  ASSERT_NE(inner->clipList->next, nullptr);
  EXPECT_EQ(inner->clipList->next->next, nullptr);
  BoundingBox b{};
  Wasp_Path_getRawBoundingBox(nullptr, inner->clipList->next->path, &b);
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.x1, 3 * kIn);
  EXPECT_EQ(inner->clipList->next->evenOdd, 0);

  ASSERT_EQ(wmfPopClipPath(&play_), 0);
  ASSERT_EQ(frame_.stack.count, 1);
  DisplayCont *after = frame_.stack.entries[0].container;
  // Popping does not return to the shape's container. Entry 0 gets a new one that carries the
  // outer clip alone, and with no object in it yet its last is null.
  EXPECT_NE(after, shapeContainer_);
  EXPECT_EQ(frame_.stack.entries[0].last, nullptr);
  ASSERT_NE(after->clipList, nullptr);
  EXPECT_EQ(after->clipList->next, nullptr) << "only the outer clip";
  Wasp_Path *path = rectangle();
  WMF_Style s = style(2);
  ASSERT_EQ(wmfPath(&play_, &path, &s), 0);
  EXPECT_NE(after->first.objects, nullptr) << "drawing goes on in the new container";
  // The picture cannot pop what it did not push.
  ASSERT_EQ(wmfPopClipPath(&play_), 0);
  // The count already stands at the base depth, so this pop changes nothing and still reports
  // success.
  EXPECT_EQ(frame_.stack.count, 1);
  EXPECT_EQ(frame_.stack.entries[0].container, after);

  // A clip path stays within the outer clip too.
  Wasp_Path *bracket = rectangle();
  ASSERT_EQ(wmfSelectClipPath(&play_, bracket), 0);
  // Unlike wmfPath, selecting a clip leaves the path with the caller. The clip is read after this,
  // so it must hold a copy.
  Wasp_Path_destroy(bracket);
  ASSERT_EQ(frame_.stack.count, 2);
  const Edr_Layout_Clip *selected = frame_.stack.entries[1].container->clipList;
  ASSERT_NE(selected, nullptr);
  ASSERT_NE(selected->next, nullptr);
  EXPECT_EQ(selected->next->evenOdd, 0);
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testsupport/testsupport.h"

namespace {

// The corpus's WMF and EMF pictures played whole into the 4 × 3-inch shape: Path and Text objects, all in
// containers under the shape's clip.
TEST_F(MetafileOutputTest, CorpusMetafilesDrawInsideTheShape) {
  std::filesystem::path dir = std::filesystem::path(qz_test::corpusDir()) / "image";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".wmf" || e.path().extension() == ".emf") files.push_back(e.path());
  // Directory order is unspecified; sorting keeps the printed lines in the same order from run to
  // run.
  std::sort(files.begin(), files.end());
  int drawing = 0;
  for (const auto &file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DisplayCont_destroy(root_->next);
    ASSERT_EQ(Layout_Container_create(&shapeContainer_, root_, nullptr), 0);
    root_->next = shapeContainer_;
    // The stack is rebuilt and not just patched, since the picture before may have pushed clips
    // that it did not pop.
    Layout_ContainerStack_free(&frame_.stack);
    Layout_ContainerEntry entry{root_, nullptr, shapeContainer_, nullptr};
    ASSERT_EQ(Layout_ContainerStack_push(&frame_.stack, &entry), 0);
    // Has to equal the count of the stack just rebuilt, which holds one entry.
    play_.baseDepth = 1;
    // The shape's clip, as drawing a shape puts its picture under it.
    Edr_Layout_Clip shapeClip{};
    ASSERT_EQ(Wasp_Path_create(&shapeClip.path, 0x10000), 0);
    ASSERT_EQ(Wasp_Path_box(shapeClip.path, &frame_.area), 0);
    ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&shapeContainer_->clipList, nullptr, &shapeClip), 0);
    Wasp_Path_destroy(shapeClip.path);
    EXPECT_EQ(play(bytes, true), 0);
    int paths = 0, texts = 0, images = 0;
    for (DisplayCont *c = root_->next; c != nullptr; c = c->next) {
      // Containers that received no objects are passed over, so the clip check covers just those
      // drawn into.
      if (c->kind != display_cont::kObjects || c->first.objects == nullptr) continue;
      // Every container the picture draws into clips to the shape first.
      ASSERT_NE(c->clipList, nullptr);
      BoundingBox b{};
      Wasp_Path_getRawBoundingBox(nullptr, c->clipList->path, &b);
      // The shape's area has to be the first clip in the list; clips the picture sets itself may
      // follow it.
      EXPECT_TRUE(b.x0 == frame_.area.x0 && b.y0 == frame_.area.y0 && b.x1 == frame_.area.x1 && b.y1 == frame_.area.y1);
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) {
        paths += o->kind == LayoutObject_Path;
        texts += o->kind == LayoutObject_Text;
        images += o->kind == LayoutObject_Image;
      }
    }
    // Adds 1 for a file that made at least one path or text. A file that made images alone does
    // not count.
    drawing += paths + texts > 0;
    std::printf("%s: %d paths, %d texts, %d images\n", file.filename().string().c_str(), paths, texts, images);
  }
  // Tied to the corpus: adding or removing a WMF or EMF file there means changing this number, and
  // perhaps the one below.
  EXPECT_EQ(files.size(), 13u);
  EXPECT_GE(drawing, 11);
}

}  // namespace

namespace {

// A 2 × 2 24-bit BMP file; the player hands its DIB length without the 14-byte file header.
uint8_t *bmpFile(int32_t *dibLength) {
  // The header is 40 bytes. A row is 2 pixels of 3 bytes, 6 in all, padded to 8 because BMP rows
  // end on a multiple of 4, so the two rows take the 16 bytes stated. The DIB is then 56 bytes and
  // the file 70, with the pixels at offset 54.
  std::string dib = le32(40) + le32(2) + le32(2) + le16(1) + le16(24) + le32(0) + le32(16) + le32(2835) + le32(2835) +
                    le32(0) + le32(0);
  // The length is passed because the row contains zero bytes, at which a plain string literal
  // would end.
  for (int row = 0; row < 2; ++row) dib += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  std::string file = "BM" + le32(uint32_t(14 + dib.size())) + le32(0) + le32(14 + 40) + dib;
  // Allocated with Pal_Mem_malloc because wmfBitmap takes the block over and the caller does not
  // free it.
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(file.size()));
  std::memcpy(bytes, file.data(), file.size());
  *dibLength = int32_t(dib.size());
  return bytes;
}

TEST_F(MetafileOutputTest, BitmapsBecomeImagesCutToTheShape) {
  // The two rounds swap the top and bottom corners, while x is given right to left in both.
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    int32_t length = 0;
    uint8_t *file = bmpFile(&length);
    // Wider than the 4-inch shape.
    int32_t corners[4] = {6 * kIn, inverted ? kIn : 0, 0, inverted ? 0 : kIn};
    WMF_Style s = style(0);
    ASSERT_EQ(wmfBitmap(&play_, &s, 2, 2, &file, length, corners, nullptr), 0);
    EXPECT_EQ(file, nullptr) << "the bytes are taken over";
    std::vector<Edr_Layout_StaticObject *> made = objects();
    ASSERT_FALSE(made.empty());
    Edr_Layout_StaticObject *image = made.back();
    EXPECT_EQ(image->kind, LayoutObject_Image);
    EXPECT_EQ(image->object, frame_.shape);
    // The picture is 6 inches wide and the shape 4, so the box must end at 4 inches or before.
    EXPECT_LE(image->box.x1, 4 * kIn);
    EXPECT_EQ(image->offsetX, 0) << "the corners are put in order";
  }
}

TEST_F(MetafileOutputTest, ARotationGoesToTheClipContainer) {
  DisplayCont_Header h{};
  DisplayCont *clip = nullptr;
  // This container is not linked into the chain under root_, so the test has to destroy it itself
  // at the end.
  ASSERT_EQ(Layout_Container_create(&clip, &h, nullptr), 0);
  Wasp_Transform turn;
  Wasp_Transform_setId(&turn);
  // 30 degrees, with 16 fraction bits.
  Wasp_Transform_rotate(&turn, 30 << 16);
  context_->drawingInfo->ooxml = 1;
  BoundingBox box = frame_.area;
  ASSERT_EQ(
      addWmf(&frame_, &box, reinterpret_cast<const uint8_t *>(kRectangleWmf.data()), kRectangleWmf.size(), clip, &turn),
      0);
  ASSERT_NE(clip->transform, nullptr);
  // The container must have its own copy: turn is a local variable, and the container may outlive
  // it.
  EXPECT_NE(clip->transform, &turn);
  EXPECT_TRUE(Wasp_Transform_eq(clip->transform, &turn));
  DisplayCont_destroy(clip);
}

}  // namespace
