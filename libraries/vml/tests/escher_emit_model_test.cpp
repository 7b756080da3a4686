// The emitter's output into a document: the extra paths of an outline, in list order, with their path
// styles and the fill of shaded faces; picture frames with their groups, tones and crops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "escher_reader_fixture.h"
#include "pal/thread.h"
#include "vml/escher_emit.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/path.h"

namespace {

using namespace escher_test;

// Base fixture. Tests emit into group_, a group made under the document's root, and read it back
// as a flat list of words. Comparing whole lists checks the order of the objects as well as their
// presence, which matters because a style object applies to the paths that come after it.
class EmitModelTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be looked for here before the document is used.
    if (HasFatalFailure()) return;
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
    group_ = group(root_);
  }
  void TearDown() override {
    // The base is torn down first, so both services are still installed while it runs. This
    // mirrors SetUp, which installs them after the base is up.
    ReaderTest::TearDown();
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
  }

  // Pushes a node whose path is a box; the list ends up in the reverse of the pushes.
  static void push(Escher_ExtraPath **list, int32_t kind, int32_t shade) {
    // The shade is a 16.16 fraction with 0x10000 as full luminance; the tests pass -1 for kinds
    // that carry none. The assertions below return from push alone, so a failure marks the test as
    // failed but its body goes on.
    Escher_ExtraPath *node = Escher_addExtraPath(list, kind, shade);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(Wasp_Path_moveTo(node->path, 0, 0), 0);
    ASSERT_EQ(Wasp_Path_lineTo(node->path, 0x10000, 0), 0);
    ASSERT_EQ(Wasp_Path_lineTo(node->path, 0x10000, 0x10000), 0);
    ASSERT_EQ(Wasp_Path_close(node->path), 0);
  }

  // What the group holds, one word per object: "path", "style:<value>" for path styles, "fill:<lumMod>"
  // for colours (0 without a luminance change).
  std::vector<std::string> contents() {
    std::vector<std::string> out;
    // Visits direct children. A nested group gives the single word "group", and its contents have
    // to be read from that group itself.
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group_); c != nullptr; c = Edr_getNextObjectInGroup(c)) {
      if (Edr_getObjectType(c) == Edr_ObjectType_Path) {
        out.push_back("path");
        continue;
      }
      if (Edr_getObjectType(c) == Edr_ObjectType_Group) {
        out.push_back("group");
        continue;
      }
      if (Edr_getObjectType(c) != Edr_ObjectType_Style) {
        out.push_back("other");
        continue;
      }
      const Edr_Style_Property *p = Edr_getStyleData(c);
      // The path style is recognised by its id, since its value word is the style itself. For a
      // colour the value word is a kind that says how data is to be read, so those branches test
      // the value.
      if (p->id == Edr_Style_PropertyType_WenaxPathStyle) {
        out.push_back("style:" + std::to_string(p->value));
      } else if (p->value == Edr_Style_PropertyValue_Kind_ColorIndex) {
        // The transform pointer is null for a colour without changes, which gives "fill:0". Just
        // the first transform is looked at; its parameter counts thousandths of a percent, so half
        // luminance reads 50000.
        const Edr_Style_ColorTransform *t = p->data.colorIndex.transforms;
        out.push_back("fill:" +
                      std::to_string(t != nullptr && t->kind == Edr_Style_ColorTransform_LumMod ? t->parameter : 0));
      } else if (p->id == Edr_Style_PropertyType_Position) {
        out.push_back("at:" + std::to_string(p->data.position[0]) + "," + std::to_string(p->data.position[1]));
      } else if (p->value == Edr_Style_PropertyValue_Kind_Color) {
        out.push_back("rgb:" + std::to_string(p->data.color.r));
      } else {
        out.push_back("other");
      }
    }
    return out;
  }

  Edr_Object *group_ = nullptr;
};

// A scheme colour, whose luminance change stays on the property for the drawer to apply.
Edr_Style_Property schemeFill() {
  // The property is returned by value and the caller releases it with Edr_Style_destroyProperty
  // once the emission is done.
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColorIndex(&p, Edr_Style_PropertyType_Color, 4, 255);
  return p;
}

// A shade of 0x8000 out of 0x10000 is one half and gives 50000; 0xC000 is three quarters and gives
// 75000. The gradient style asked for is replaced by FilledAndStroked ahead of the first face. The
// second face finds that style in force, so it brings a new fill but no second style word.
TEST_F(EmitModelTest, ShadedFacesCarryTheirLuminanceAndTurnAGradientStylePlainOnce) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Shaded, 0xC000);  // emitted second
  push(&list, Escher_ExtraPath_Shaded, 0x8000);  // emitted first
  Edr_Style_Property fill = schemeFill();
  // The call takes over the list, on success as on failure, so the tests do not free it
  // afterwards. The fill is passed by pointer and stays with the caller.
  ASSERT_EQ(
      Escher_emitExtraPaths(list, nullptr, doc_, group_, &fill, 0, 0, Edr_Style_PropertyValue_GradientFilledAndStroked),
      0);
  const std::vector<std::string> expected = {
      "fill:50000", "style:" + std::to_string(Edr_Style_PropertyValue_FilledAndStroked), "path", "fill:75000", "path"};
  EXPECT_EQ(contents(), expected);
  Edr_Style_destroyProperty(&fill);
}

TEST_F(EmitModelTest, LinesAreStrokedOnlyAndTheirEndsMovedBackForArrows) {
  Escher_ExtraPath *list = nullptr;
  // Pushed as own, shaded, line, and therefore emitted as line, shaded, own. The line has to come
  // first for the test to show how the face after it recovers its style.
  push(&list, Escher_ExtraPath_Own, -1);
  push(&list, Escher_ExtraPath_Shaded, 0x10000);
  push(&list, Escher_ExtraPath_Line, -1);
  Edr_Style_Property fill = schemeFill();
  ASSERT_EQ(Escher_emitExtraPaths(list, nullptr, doc_, group_, &fill, 0x4000, 0x4000, Edr_Style_PropertyValue_Filled),
            0);
  // The face after the line sets the filled style again, or it would be stroked only.
  const std::string stroked = "style:" + std::to_string(Edr_Style_PropertyValue_Stroked);
  const std::string filled = "style:" + std::to_string(Edr_Style_PropertyValue_Filled);
  // The last path brings no words of its own, because the fill and style set for the shaded face
  // are still in force. A full shade of 0x10000 still writes a luminance change, 100000, rather
  // than leaving it out.
  const std::vector<std::string> expected = {stroked, "path", "fill:100000", filled, "path", "path"};
  EXPECT_EQ(contents(), expected);
  Edr_Style_destroyProperty(&fill);
}

// With a null fill the shaded face writes no colour, whatever its shade. The stroked style is
// written before both paths, not once for the two.
TEST_F(EmitModelTest, WithoutAFillEveryPathIsStrokedOnly) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Shaded, 0x8000);
  push(&list, Escher_ExtraPath_Own, -1);
  ASSERT_EQ(Escher_emitExtraPaths(list, nullptr, doc_, group_, nullptr, 0, 0, Edr_Style_PropertyValue_Stroked), 0);
  const std::string stroked = "style:" + std::to_string(Edr_Style_PropertyValue_Stroked);
  const std::vector<std::string> expected = {stroked, "path", stroked, "path"};
  EXPECT_EQ(contents(), expected);
}

// A null list is valid input and succeeds. Neither the fill nor a style is written ahead of the
// first node, so the group stays untouched.
TEST_F(EmitModelTest, AnEmptyListEmitsNothing) {
  Edr_Style_Property fill = schemeFill();
  EXPECT_EQ(Escher_emitExtraPaths(nullptr, nullptr, doc_, group_, &fill, 0, 0, Edr_Style_PropertyValue_Filled), 0);
  EXPECT_TRUE(contents().empty());
}

// A failing node stops the loop and the rest of the list is destroyed (the leak checker sees the paths).
TEST_F(EmitModelTest, AnErrorStopsTheLoopAndFreesTheRest) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Shaded, 0x8000);
  push(&list, Escher_ExtraPath_Shaded, 0x8000);
  // A fill that takes no colour transform.
  Edr_Style_Property fill;
  Edr_Style_initialiseProperty(&fill);
  Edr_Style_setPropertyType(&fill, Edr_Style_PropertyType_Color, 0);
  EXPECT_NE(Escher_emitExtraPaths(list, nullptr, doc_, group_, &fill, 0, 0, Edr_Style_PropertyValue_Filled), 0);
  // The luminance change fails before the first node has put anything into the group, so the error
  // leaves no style or path behind.
  EXPECT_TRUE(contents().empty());
}

// The inline rule of a group as (id, value word, number) triples in id order.
struct RuleEntry {
  int32_t id;
  // Either an enumerated word such as Block, or a kind such as Kind_Length, in which case number
  // holds the amount.
  uint16_t value;
  int32_t number;
  bool operator==(const RuleEntry &o) const { return id == o.id && value == o.value && number == o.number; }
};
// googletest finds this operator by argument-dependent lookup and uses it to print the entries
// when two rule vectors differ, so it has to stay in the namespace of RuleEntry.
std::ostream &operator<<(std::ostream &os, const RuleEntry &e) {
  return os << "{" << e.id << ", " << e.value << ", " << e.number << "}";
}

// Adds a reader whose blip store has two entries: blip 1 is a small PNG, blip 2 an entry of size 0
// with no data. Blip numbers start at 1, so blip 1 is reader->blips[0].
class ImageFrameTest : public EmitModelTest {
 protected:
  void SetUp() override {
    EmitModelTest::SetUp();
    if (HasFatalFailure()) return;
    std::string png = blip(0x6E0, 0xF01E, 1, true, kPng3x2);
    ASSERT_EQ(fromMemory(drawingGroup(blipStore(2, fbse(6, uint32_t(png.size()), 0, png) + fbse(5, 0, 0))), &reader_),
              0);
    properties_ = Escher_Properties_allocate(8);
    ASSERT_NE(properties_, nullptr);
  }
  void TearDown() override {
    // These properties are allocated by the fixture and belong to no shape or reader, so they are
    // released here.
    Escher_Properties_destroy(properties_);
    // Before the image framework ends with the engine.
    Escher_destroy(reader_.reader);
    // The member reader_ is destructed after TearDown, when the reader is already gone, so its
    // pointer must not be left dangling.
    reader_.reader = nullptr;
    EmitModelTest::TearDown();
  }

  // Entries come in the order of the ids passed in, and an id the rule does not hold is left out.
  // Listing an id here but not in the expected vector therefore checks that the property is
  // absent.
  std::vector<RuleEntry> inlineRule(Edr_Object *g, std::initializer_list<int32_t> ids) {
    Edr_StyleRule *r = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(Edr_Internal_Obj_getGroupStyleRule(doc_, g, edr_groupstyle::kInlineStyleRule, &r), 0);
    std::vector<RuleEntry> out;
    for (int32_t id : ids) {
      const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, id);
      // Value words below 64 are kinds with a number behind them. For an enumerated word the
      // number is taken as 0, so that the comparison does not depend on data that has no meaning
      // there.
      if (p != nullptr) out.push_back({id, p->value, p->value < 64 ? p->data.number : 0});
    }
    Edr_StyleRule_destroy(r);
    return out;
  }
  // Null for an empty group. The frame's position goes in ahead of its group, so the last child of
  // group_ is the frame's outer group.
  static Edr_Object *lastChild(Edr_Object *g) {
    Edr_Object *last = nullptr;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(g); c != nullptr; c = Edr_getNextObjectInGroup(c)) last = c;
    return last;
  }

  ReaderPtr reader_;
  Escher_Properties *properties_ = nullptr;
};

// 0 and -1 lie below the first blip, 2 is the empty entry and 3 is one past the store. None of
// them is an error: the call returns 0 and does not even write a position.
TEST_F(ImageFrameTest, ABlipOutOfRangeOrEmptyPlacesNothing) {
  for (int32_t blip : {0, -1, 2, 3}) {
    EXPECT_EQ(Escher_imageFrame(reader_.reader, properties_, doc_, group_, blip, nullptr, 0, 0, 0x10000, 0x10000, 0,
                                0x10000, 0x10000),
              0)
        << blip;
  }
  EXPECT_TRUE(contents().empty());
}

TEST_F(ImageFrameTest, ABitmapGoesInSizedTonedAndCroppedUnderTwoGroups) {
  // The two crops reach the inner group's rule as ClipTop and ClipRight with their numbers
  // unchanged. The bottom and left crops are not set, and the check below asks for them to show
  // that they stay absent.
  ASSERT_EQ(Escher_Properties_addPropertyNumber(properties_, Escher_Prop_cropFromTop, 0x1000), 0);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(properties_, Escher_Prop_cropFromRight, 0x2000), 0);
  // A placement flipped in x starts at its left edge.
  ASSERT_EQ(Escher_imageFrame(reader_.reader, properties_, doc_, group_, 1, nullptr, 0x30000, 0x10000, -0x20000,
                              0x18000, 0x100, 0x20000, 0x10000),
            0);
  // With x 0x30000 and width -0x20000 the left edge is 0x30000 - 0x20000 = 0x10000. The rules
  // below then hold the width as a positive 0x20000.
  const std::vector<std::string> expected = {"at:" + std::to_string(0x10000) + "," + std::to_string(0x10000), "group"};
  ASSERT_EQ(contents(), expected);
  Edr_Object *g1 = lastChild(group_);
  using P = Edr_Style_PropertyType;
  // The transform is among the ids asked for and missing here, because the call passed a null
  // matrix.
  const std::vector<RuleEntry> outer = {
      {P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block, 0},
      {P::Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_Length, 0x20000},
      {P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top, 0}};
  EXPECT_EQ(inlineRule(g1, {P::Edr_Style_PropertyType_Display, P::Edr_Style_PropertyType_Width,
                            P::Edr_Style_PropertyType_WenaxTransform,
                            P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment}),
            outer);
  Edr_Object *g2 = Edr_getFirstObjectInGroup(g1);
  ASSERT_NE(g2, nullptr);
  ASSERT_EQ(Edr_getObjectType(g2), Edr_ObjectType_Group);
  // The inner group carries the picture's own settings: size, tone and crop. No opacity appears,
  // as the picture is fully opaque and has no watermark name.
  const std::vector<RuleEntry> inner = {
      {P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale, 0},
      {P::Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_Length, 0x20000},
      {P::Edr_Style_PropertyType_Height, Edr_Style_PropertyValue_Kind_Length, 0x18000},
      {P::Edr_Style_PropertyType_WenaxBrightness, Edr_Style_PropertyValue_Kind_Number, 0x100},
      {P::Edr_Style_PropertyType_WenaxContrast, Edr_Style_PropertyValue_Kind_Number, 0x20000},
      {P::Edr_Style_PropertyType_ClipTop, Edr_Style_PropertyValue_Kind_Length, 0x1000},
      {P::Edr_Style_PropertyType_ClipRight, Edr_Style_PropertyValue_Kind_Length, 0x2000}};
  EXPECT_EQ(inlineRule(g2, {P::Edr_Style_PropertyType_Display, P::Edr_Style_PropertyType_Width,
                            P::Edr_Style_PropertyType_Height, P::Edr_Style_PropertyType_WenaxBrightness,
                            P::Edr_Style_PropertyType_WenaxContrast, P::Edr_Style_PropertyType_WenaxOpacity,
                            P::Edr_Style_PropertyType_ClipTop, P::Edr_Style_PropertyType_ClipBottom,
                            P::Edr_Style_PropertyType_ClipLeft, P::Edr_Style_PropertyType_ClipRight}),
            inner);
  // The picture is the inner group's single child, so the crop and tone of that group apply to
  // nothing else.
  Edr_Object *image = Edr_getFirstObjectInGroup(g2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Edr_getObjectType(image), Edr_ObjectType_ImageUrl);
  EXPECT_EQ(Edr_getNextObjectInGroup(image), nullptr);
}

// The drawing builder's entries hold their decoded pictures and have no stream to load from.
TEST_F(ImageFrameTest, APictureHeldByAnEntryWithoutAStreamIsPlaced) {
  Escher_BStoreEntry &entry = reader_.reader->blips[0];
  // Decoding first fills entry.image. With the stream then cleared, the frame can succeed only by
  // using the decoded picture and not by asking for the data again.
  ASSERT_EQ(Escher_readImageData(reader_.reader, &entry, 1), 0);
  ASSERT_NE(entry.image, nullptr);
  Escher_stream_none(&entry.stream);
  ASSERT_EQ(Escher_imageFrame(reader_.reader, properties_, doc_, group_, 1, nullptr, 0, 0, 0x10000, 0x10000, 0,
                              0x10000, 0x10000),
            0);
  const std::vector<std::string> expected = {"at:0,0", "group"};
  EXPECT_EQ(contents(), expected);
}

// The name alone makes this a watermark: the opacity arguments are the same as in the plain case,
// yet the rule holds 0x8000, half of 0x10000.
TEST_F(ImageFrameTest, AWatermarkIsDrawnAtHalfOpacityAndATransformTurnsTheFrame) {
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(properties_, Escher_Prop_wzName, u"WaterMark1", ctx_), 0);
  // A quarter turn without an offset. It ends up on the outer group; the opacity goes on the inner
  // one. Just the presence of the transform is checked, not its matrix.
  Edr_Style_Matrix turn = {0, 0x10000, -0x10000, 0, 0, 0};
  ASSERT_EQ(Escher_imageFrame(reader_.reader, properties_, doc_, group_, 1, &turn, 0, 0, 0x10000, 0x10000, 0, 0x10000,
                              0x10000),
            0);
  Edr_Object *g1 = lastChild(group_);
  ASSERT_NE(g1, nullptr);
  using P = Edr_Style_PropertyType;
  EXPECT_EQ(inlineRule(g1, {P::Edr_Style_PropertyType_WenaxTransform}).size(), 1u);
  const std::vector<RuleEntry> opacity = {
      {P::Edr_Style_PropertyType_WenaxOpacity, Edr_Style_PropertyValue_Kind_Number, 0x8000}};
  EXPECT_EQ(inlineRule(Edr_getFirstObjectInGroup(g1), {P::Edr_Style_PropertyType_WenaxOpacity}), opacity);
}

// A metafile that announces more inflated bytes than a picture may have is skipped before it is played.
TEST_F(EmitModelTest, AMetafileAnnouncingTooManyBytesIsSkipped) {
  // The announced size is the header's first four bytes, here set to 0xFFFFFFFF. The other header
  // bytes are zero, which includes the compression byte, so the data counts as deflated and the
  // size matters.
  std::string header(Escher_MetafileHeaderBytes, '\0');
  for (int i = 0; i < 4; ++i) header[size_t(i)] = '\xFF';
  std::string emf = blip(0x3D4, 0xF01A, 1, false, header + "deflated");
  // A local reader is destructed at the end of the test body, ahead of TearDown, so it needs no
  // step like the one in ImageFrameTest.
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(blipStore(1, fbse(2, uint32_t(emf.size()), 0, emf))), &r), 0);
  EXPECT_EQ(Escher_imageFrame(r.reader, nullptr, doc_, group_, 1, nullptr, 0, 0, 0x10000, 0x10000, 0, 0x10000, 0x10000),
            0);
  EXPECT_TRUE(contents().empty());
}

// Shapes of a drawing built in memory, emitted into the test's group with the reader's blip store.
constexpr int32_t kInch = 0x10000;

// Fixture for whole shapes. make() turns short specs into a drawing, emit() runs the emitter on
// one of its shapes, objects() reads the group back as words, and calls_ keeps what the reader's
// shape callback was told: id, final rectangle and total rotation.
class EmitShapeTest : public ImageFrameTest {
 public:
  // Public because the thread function in the shutdown test runs inside a derived test class,
  // where the protected emit() cannot be called through an EmitShapeTest pointer.
  long emitForThread() { return emit(0); }

 protected:
  // One shape of a drawing. The shapes are listed flat, with depth giving the nesting: a child
  // follows its group at a depth one higher. The numbers are pairs of property id and value.
  struct Spec {
    uint32_t type;
    uint16_t flags = 0;
    int32_t depth = 0;
    std::vector<std::pair<uint32_t, uint32_t>> numbers = {};
    const char16_t *name = nullptr;
    int32_t x = 0, y = 0, width = 0x10000, height = 0x10000;  // fractions of a parent group
  };
  void SetUp() override {
    ImageFrameTest::SetUp();
    if (HasFatalFailure()) return;
    // The callback is set after the base SetUp because that is where the reader is made. The user
    // pointer leads the static function back to this fixture.
    reader_->callbacks.shape = &EmitShapeTest::record;
    reader_->userData = this;
  }
  void TearDown() override {
    // The fixture owns the properties of each shape in shapes_. A test that destroys them itself
    // must also clear shapes_, or they would be destroyed twice.
    for (Escher_Shape &s : shapes_) Escher_Properties_destroy(s.properties);
    ImageFrameTest::TearDown();
  }
  void make(const std::vector<Spec> &specs) {
    for (const Spec &sp : specs) {
      Escher_Shape s = {};
      s.type = sp.type;
      s.flags = sp.flags;
      s.depth = sp.depth;
      s.x = sp.x;
      s.y = sp.y;
      s.width = sp.width;
      s.height = sp.height;
      // Ids run from 1024 in list order, so a recorded call can be matched with its spec: the
      // second shape is 1025.
      s.id = 1024 + uint32_t(shapes_.size());
      s.properties = Escher_Properties_allocate(8);
      ASSERT_NE(s.properties, nullptr);
      for (auto [id, v] : sp.numbers) ASSERT_EQ(Escher_Properties_addPropertyNumber(s.properties, id, v), 0);
      if (sp.name != nullptr) {
        ASSERT_EQ(Escher_Properties_addPropertyUnicode(s.properties, Escher_Prop_wzName, sp.name, ctx_), 0);
      }
      shapes_.push_back(s);
    }
    // Set again after each make(), since adding to the vector may have moved the shapes.
    drawing_.shapes = shapes_.data();
    drawing_.shapeCount = int32_t(shapes_.size());
  }
  // The default rectangle is 2 inches wide and 1 inch high. Unequal sides make an exchange of
  // width and height visible.
  long emit(int32_t index, Escher_Rect rect = {0, 0, 2 * 0x10000, 0x10000}, int32_t rotation = 0) {
    return Escher_emitShape(doc_, group_, reader_.reader, &drawing_, index, &rect, rotation);
  }
  static long record(void *user, Edr_Object *, Escher_Shape *shape, const Escher_Rect *rect, int32_t rotation) {
    auto *self = static_cast<EmitShapeTest *>(user);
    // The rectangle is copied, so calls_ does not point into the emitter's memory after the
    // callback returns. The result 0 reports no error.
    self->calls_.push_back({shape->id, *rect, rotation});
    return 0;
  }
  // The group's objects as words, the nested groups' contents in brackets.
  std::vector<std::string> objects(Edr_Object *g = nullptr) {
    // A null argument stands for group_. The recursion passes a child from the loop, which is not
    // null, so it cannot start over at the top.
    std::vector<std::string> out;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(g != nullptr ? g : group_); c != nullptr;
         c = Edr_getNextObjectInGroup(c)) {
      switch (Edr_getObjectType(c)) {
        case Edr_ObjectType_Path:
          out.push_back("path");
          continue;
        case Edr_ObjectType_ImageUrl:
          out.push_back("image");
          continue;
        case Edr_ObjectType_Group: {
          out.push_back("[");
          for (const std::string &w : objects(c)) out.push_back(w);
          out.push_back("]");
          continue;
        }
        case Edr_ObjectType_Style:
          // A style object leaves this switch with break and is named by its property id below.
          // The other cases have added their word already and go on to the next object.
          break;
        default:
          out.push_back("other");
          continue;
      }
      const Edr_Style_Property *p = Edr_getStyleData(c);
      using P = Edr_Style_PropertyType;
      switch (p->id) {
        case P::Edr_Style_PropertyType_WenaxPathStyle:
          out.push_back("style:" + std::to_string(p->value));
          break;
        case P::Edr_Style_PropertyType_Color:
          out.push_back("fill");
          break;
        case P::Edr_Style_PropertyType_WenaxGradient:
          out.push_back("gradient");
          break;
        case P::Edr_Style_PropertyType_WenaxStrokeColor:
          out.push_back("stroke");
          break;
        case P::Edr_Style_PropertyType_WenaxStrokeWidth:
          out.push_back("width:" + std::to_string(p->data.number));
          break;
        case P::Edr_Style_PropertyType_WenaxStartCapStyle:
          out.push_back("startcap:" + std::to_string(p->value));
          break;
        case P::Edr_Style_PropertyType_WenaxEndCapStyle:
          out.push_back("endcap:" + std::to_string(p->value));
          break;
        case P::Edr_Style_PropertyType_WenaxTriangleCapLength:
          out.push_back("trilength");
          break;
        case P::Edr_Style_PropertyType_WenaxTriangleCapWidth:
          out.push_back("triwidth");
          break;
        case P::Edr_Style_PropertyType_Position:
          out.push_back("at");
          break;
        case P::Edr_Style_PropertyType_WenaxTransform:
          out.push_back("turn");
          break;
        case P::Edr_Style_PropertyType_WenaxWindingRule:
          out.push_back("winding:" + std::to_string(p->value));
          break;
        case P::Edr_Style_PropertyType_WenaxJoinStyle:
          out.push_back("join:" + std::to_string(p->value));
          break;
        default:
          // A property without a word of its own shows up by its id, so that an unexpected one
          // breaks an exact comparison instead of going unnoticed.
          out.push_back("p" + std::to_string(p->id));
          break;
      }
    }
    return out;
  }
  static bool has(const std::vector<std::string> &words, const std::string &w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  }
  static size_t count(const std::vector<std::string> &words, const std::string &w) {
    return size_t(std::count(words.begin(), words.end(), w));
  }
  static std::string style(int32_t v) { return "style:" + std::to_string(v); }

  struct Call {
    uint32_t id;
    // The rectangle as the callback got it, after an exchange of width and height for a turned
    // shape.
    Escher_Rect rect;
    int32_t rotation;
  };
  Escher_Drawing drawing_ = {};
  // drawing_ points into this vector and does not own the shapes.
  std::vector<Escher_Shape> shapes_;
  std::vector<Call> calls_;
};

constexpr uint32_t kRectType = 1, kEllipseType = 3, kLineType = 20, kConnectorType = 32, kPictureFrameType = 75;

TEST_F(EmitShapeTest, ARectangleIsFilledAndStrokedInEmissionOrder) {
  make({{kRectType}});
  ASSERT_EQ(emit(0), 0);
  // Without properties of its own the rectangle gets the defaults. A width of 683 is about 0.0104
  // inch, or 0.75 point. The style, colours and position all come before the path, since they
  // affect what follows them.
  const std::vector<std::string> expected = {"winding:" + std::to_string(Edr_Style_PropertyValue_NonZero),
                                             "join:" + std::to_string(Edr_Style_PropertyValue_Round),
                                             style(Edr_Style_PropertyValue_FilledAndStroked),
                                             "fill",
                                             "stroke",
                                             "width:683",
                                             "at",
                                             "path"};
  EXPECT_EQ(objects(), expected);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].rotation, 0);
}

TEST_F(EmitShapeTest, ShapesOutOfRangeOrDeletedEmitNothing) {
  make({{kRectType, Escher_ShapeFlag_Deleted}});
  // Index 0 is the deleted shape, 1 is one past the end and -2 is negative. Each returns 0 without
  // reaching the callback.
  for (int32_t index : {0, 1, -2}) EXPECT_EQ(emit(index), 0) << index;
  EXPECT_TRUE(objects().empty());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(EmitShapeTest, AHiddenShapeHidesItsParentAndIsStillEmitted) {
  // The value bit 0x2 counts because its mark, the same bit 16 places higher, is set as well.
  make({{kRectType, 0, 0, {{Escher_Prop_groupShapeProps, 0x00020002}}}});
  ASSERT_EQ(emit(0), 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, group_, &rule), 0);
  ASSERT_NE(rule, nullptr);
  // Hiding is written to the attribute rule of the parent group. The emission itself goes on, so
  // the path and the callback are still there.
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_None);
  Edr_StyleRule_destroy(rule);
  EXPECT_TRUE(has(objects(), "path"));
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(EmitShapeTest, RotationsInTheSideBandsSwapTheAnchor) {
  struct Case {
    int32_t degrees;
    bool swaps;
  };
  for (const Case &c : {Case{45, true}, Case{135, false}, Case{-60, true}}) {
    // Each pass starts from an empty list, so that its shape is index 0 again and the drawing
    // holds no shape whose properties were destroyed in the pass before.
    shapes_.clear();
    calls_.clear();
    make({{kRectType, 0, 0, {{Escher_Prop_rotation, uint32_t(c.degrees * 0x10000)}}}});
    ASSERT_EQ(emit(0, {0, 0, 2 * kInch, kInch}), 0);
    ASSERT_EQ(calls_.size(), 1u);
    const Escher_Rect &r = calls_[0].rect;
    if (c.swaps) {
      // The exchange keeps the centre: the 2 by 1 inch anchor is centred at (1, 0.5), and a 1 by 2
      // inch one around that point starts at (0.5, -0.5).
      EXPECT_EQ(r.x, kInch / 2) << c.degrees;
      EXPECT_EQ(r.y, -kInch / 2) << c.degrees;
      EXPECT_EQ(r.width, kInch) << c.degrees;
      EXPECT_EQ(r.height, 2 * kInch) << c.degrees;
    } else {
      EXPECT_EQ(r.x, 0) << c.degrees;
      EXPECT_EQ(r.width, 2 * kInch) << c.degrees;
    }
    Escher_Properties_destroy(shapes_[0].properties);
  }
  // The last shape's properties are already destroyed, and TearDown would destroy them again if
  // the shape were still listed.
  shapes_.clear();
}

TEST_F(EmitShapeTest, AConnectorWithoutFillPropertiesIsStrokedOnly) {
  make({{kConnectorType}});
  ASSERT_EQ(emit(0), 0);
  const std::vector<std::string> o = objects();
  // The connector's type default is to draw the line without a fill, so neither a fill colour nor
  // a filled style is written.
  EXPECT_TRUE(has(o, style(Edr_Style_PropertyValue_Stroked)));
  EXPECT_FALSE(has(o, "fill"));
  EXPECT_EQ(count(o, "path"), 1u);
}

TEST_F(EmitShapeTest, APictureFrameWithoutLinePropertiesDrawsOnlyItsPicture) {
  make({{kPictureFrameType, 0, 0, {{Escher_Prop_pib, 1}}}});
  ASSERT_EQ(emit(0), 0);
  const std::vector<std::string> o = objects();
  // A picture frame's type default has neither fill nor line. Its outline is left out altogether,
  // and the blip named by pib is the one thing drawn.
  EXPECT_FALSE(has(o, "path"));
  EXPECT_EQ(count(o, "image"), 1u);
}

TEST_F(EmitShapeTest, LineWidthsAreRaisedToTheLeastAndConvertedFromEmu) {
  make({{kRectType, 0, 0, {{Escher_Prop_lineWidth, 1000}}}, {kRectType, 0, 0, {{Escher_Prop_lineWidth, 12700}}}});
  ASSERT_EQ(emit(0), 0);
  ASSERT_EQ(emit(1), 0);
  const std::vector<std::string> o = objects();
  // There are 914400 EMU to an inch and 65536 units. 1000 EMU come to 71, below the least width of
  // 227; 12700 EMU, one point, come to 910. Both shapes share the group, so both widths can be
  // looked up in one list.
  EXPECT_TRUE(has(o, "width:227"));
  EXPECT_TRUE(has(o, "width:910"));
}

TEST_F(EmitShapeTest, ArrowheadsAndDashes) {
  make({{kLineType, 0, 0, {{Escher_Prop_lineStartArrowhead, 3}}},
        {kLineType, 0, 0, {{Escher_Prop_lineEndArrowhead, 1}}},
        {kLineType, 0, 0, {{Escher_Prop_lineDashing, 6}, {Escher_Prop_lineEndArrowhead, 1}}},
        {kLineType, 0, 0, {{Escher_Prop_lineDashing, 6}}},
        {kConnectorType, 0, 0, {{Escher_Prop_lineDashing, 6}}}});
  // A diamond draws no arrowhead and sets no cap.
  ASSERT_EQ(emit(0), 0);
  std::vector<std::string> o = objects();
  EXPECT_FALSE(has(o, "startcap:" + std::to_string(Edr_Style_PropertyValue_Triangle)));
  EXPECT_FALSE(has(o, "trilength"));
  ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, group_), 0);
  // An end arrow: a triangle cap, reset to Butt after the path.
  ASSERT_EQ(emit(1), 0);
  o = objects();
  EXPECT_TRUE(has(o, "endcap:" + std::to_string(Edr_Style_PropertyValue_Triangle)));
  // The cap has to be reset because a style stays in force for later objects in the group: the
  // next shape's line would end in an arrow too.
  EXPECT_EQ(o.back(), "endcap:" + std::to_string(Edr_Style_PropertyValue_Butt));
  ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, group_), 0);
  // Dashing with an end arrow stays solid: one path, filled and stroked (a line's fill is on by default).
  ASSERT_EQ(emit(2), 0);
  o = objects();
  EXPECT_EQ(count(o, "path"), 1u);
  EXPECT_TRUE(has(o, style(Edr_Style_PropertyValue_FilledAndStroked)));
  ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, group_), 0);
  // Dashing alone: the outline is only filled and the dashes follow, stroked.
  ASSERT_EQ(emit(3), 0);
  o = objects();
  EXPECT_EQ(count(o, "path"), 2u);
  EXPECT_TRUE(has(o, style(Edr_Style_PropertyValue_Filled)));
  // The dashes form a path of their own. The stroked style must stand between the two paths, or
  // the dashes would take the outline's filled style and not be drawn as lines.
  EXPECT_EQ(o[o.size() - 2], style(Edr_Style_PropertyValue_Stroked));
  EXPECT_EQ(o.back(), "path");
  ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, group_), 0);
  // A stroke-only connector's dashes replace its outline.
  ASSERT_EQ(emit(4), 0);
  o = objects();
  // Without its stroke a stroke-only outline has nothing left to draw, so it is not emitted and
  // the single path is the dashes.
  EXPECT_EQ(count(o, "path"), 1u);
  EXPECT_TRUE(has(o, style(Edr_Style_PropertyValue_Stroked)));
}

TEST_F(EmitShapeTest, ARectangleDrawsItsFillPictureOverItsColourAndAnEllipseDoesNot) {
  // Both shapes have the same fill properties and differ in type alone, so the type decides
  // whether the picture is drawn.
  make({{kRectType, 0, 0, {{Escher_Prop_fillType, 3}, {Escher_Prop_fillBlip, 1}}},
        {kEllipseType, 0, 0, {{Escher_Prop_fillType, 3}, {Escher_Prop_fillBlip, 1}}}});
  ASSERT_EQ(emit(0), 0);
  std::vector<std::string> o = objects();
  EXPECT_TRUE(has(o, "fill"));
  EXPECT_EQ(count(o, "image"), 1u);
  // The picture comes after the outline.
  EXPECT_LT(std::find(o.begin(), o.end(), "path") - o.begin(), std::find(o.begin(), o.end(), "image") - o.begin());
  ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, group_), 0);
  ASSERT_EQ(emit(1), 0);
  o = objects();
  EXPECT_TRUE(has(o, "fill"));
  EXPECT_EQ(count(o, "image"), 0u);
}

TEST_F(EmitShapeTest, ATurnedShapeDrawsInATransformGroup) {
  make({{kRectType, 0, 0, {{Escher_Prop_rotation, 30 * 0x10000}}}});
  // The last argument is the turn inherited from a parent, in 16.16 degrees like the property. The
  // shape's own 30 and the inherited 10 reach the callback as 40.
  ASSERT_EQ(emit(0, {0, 0, kInch, kInch}, 10 * 0x10000), 0);
  const std::vector<std::string> o = objects();
  ASSERT_FALSE(o.empty());
  // The nested group opens the list, so the styles and the path lie inside it and the transform
  // does not reach later objects of group_.
  EXPECT_EQ(o.front(), "[");
  EXPECT_TRUE(has(o, "turn"));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].rotation, 40 * 0x10000);
}

TEST_F(EmitShapeTest, AGroupEmitsItsChildrenInTheirFractionsAndPassesItsTurn) {
  // By list order the ids are 1024 for the group, 1025 and 1027 for its children at depth 1, 1026
  // for the shape at depth 2, and 1028 for the one after the group, back at depth 0.
  make({{kRectType, Escher_ShapeFlag_Group, 0, {{Escher_Prop_rotation, 90 * 0x10000}}},
        {kRectType, 0, 1, {}, nullptr, 0, 0, 0x8000, 0x10000},
        {kRectType, 0, 2},
        {kEllipseType, 0, 1, {}, nullptr, 0x8000, 0, 0x8000, 0x10000},
        {kRectType, 0, 0}});
  // No swap for the group at 90 degrees would be wrong: the group's own anchor is swapped first.
  ASSERT_EQ(emit(0, {0, 0, 2 * kInch, kInch}), 0);
  // The two children (not the grandchild, not the sibling after the group), then the group.
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].id, 1025u);
  EXPECT_EQ(calls_[1].id, 1027u);
  // The group is reported after its children, so a handler sees the children first.
  EXPECT_EQ(calls_[2].id, 1024u);
  // The child has no rotation of its own; the 90 degrees are the group's turn handed down.
  EXPECT_EQ(calls_[0].rotation, 90 * 0x10000);
  EXPECT_EQ(calls_[2].rotation, 90 * 0x10000);
}

// Shared by the test and its thread. The thread writes result and the test reads it after the
// join, so the field needs no lock.
struct ShutdownJob {
  EmitShapeTest *test;
  long result;
  Pal_Semaphore go;
};

TEST_F(EmitShapeTest, AShutDownRequestStopsAGroupWith51) {
  make({{kRectType, Escher_ShapeFlag_Group}, {kRectType, 0, 1}});
  ShutdownJob job{this, 0, {}};
  // The semaphore starts at 0, which holds the thread until the shutdown has been requested.
  // Without it the emission could finish before the request and return 0.
  ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &job.go, 0, 1), 0);
  Pal_Thread *t = nullptr;
  auto run = [](void *arg) {
    auto *j = static_cast<ShutdownJob *>(arg);
    Pal_Thread_semaphoreWait(&j->go);
    j->result = j->test->emitForThread();
  };
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, run, &job, "emitstop", 0), 0);
  // The request comes before the signal, so it is already pending when the emission starts and the
  // outcome does not depend on timing.
  Pal_Thread_shutdown(t);
  Pal_Thread_semaphoreSignal(&job.go);
  Pal_Thread_join(t);
  Pal_Thread_semaphoreDestroy(&job.go);
  EXPECT_EQ(job.result, 51);
  // Stopped before the first child: neither the child nor the group reaches the callback.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
