// The picture tree and the position, wrap and size of pictures: what a new picture is made of, a resize
// that scales the frame and holder about the positioned origin, the keep-content flag, the wrap and
// z-index rules, the change history of a resize, and the arguments the readers need.
#include "picture_fixture.h"
#include "edr/primitives.h"
#include "wasp/path.h"

namespace {

using picturetest::PictureEngineTest;

// Lengths count 65536 to the inch, so kInch / 2 is exactly 32768 and the halves and doubles used
// below compare without rounding.
constexpr int32_t kInch = 0x10000;
// The tests read two different rules: the inner group keeps its wrapping, size and position in the
// attribute rule, while the holder keeps its box in the inline rule.
constexpr int32_t kAttr = edr_groupstyle::kAttributeStyleRule;
constexpr int32_t kInline = edr_groupstyle::kInlineStyleRule;

// make() fills the three handles and release() gives them back. The picture calls under test take
// inner_, not picture_, because the settings live on the inner group.
class PictureTest : public PictureEngineTest {
 protected:
  // A picture of the box under the root; its inner group is the picture group's last child.
  void make(const BoundingBox &box, const Edr_Style_Color *fill = nullptr, const Edr_Style_Color *frame = nullptr) {
    // The box is left, top, right, bottom. Page is read back as the horizontal anchor and
    // Paragraph as the vertical one. A failed ASSERT here returns from make() alone, so the
    // calling test still runs on.
    ASSERT_EQ(Edr_Obj_createPicture(doc_, root_, Edr_InsertPosition_LastChild, fill, frame,
                                    Edr_Style_PropertyValue_Inline, 0, Edr_Style_PropertyValue_Page,
                                    Edr_Style_PropertyValue_Paragraph, &box, &picture_, &holder_),
              0);
    ASSERT_NE(picture_, nullptr);
    ASSERT_EQ(Edr_Obj_getLastChild(doc_, picture_, &inner_), 0);
  }
  void release() {
    for (Edr_Object *o : {picture_, holder_, inner_}) Edr_Obj_releaseHandle(doc_, o);
    // Nulled so that the call from TearDown() cannot give back the same handle twice after a test
    // has released its picture itself.
    picture_ = holder_ = inner_ = nullptr;
  }
  void TearDown() override {
    // The handles go back through doc_, so this has to come before the base class takes its own
    // state down.
    release();
    PictureEngineTest::TearDown();
  }
  // The frame path's points, x and y in turn.
  static std::vector<int32_t> points(Edr_Object *path) {
    const auto *p = static_cast<const Wasp_Path *>(Edr_getPathData(path));
    std::vector<int32_t> out;
    // A segment is a header word and then its points, with the point count in the header's low two
    // bits. A segment of one point takes three words; one of no points takes just the header and
    // adds nothing to the result.
    for (const int32_t *w = p->buffer; w < p->end;) {
      int32_t n = w[0] & 3;
      for (int32_t i = 0; i < 2 * n; i++) out.push_back(w[1 + i]);
      w += 1 + 2 * n;
    }
    return out;
  }
  // Null for a picture made without colours, whose inner group has no path. points() reads through
  // its argument, so make the picture with a fill or a frame before passing this on.
  Edr_Object *framePath() {
    for (Edr_Object *c : children(inner_))
      if (Edr_getObjectType(c) == Edr_ObjectType_Path) return c;
    return nullptr;
  }
  Edr_Object *origin() { return Edr_getFirstObjectInGroup(inner_); }

  Edr_Object *picture_ = nullptr;
  Edr_Object *holder_ = nullptr;
  Edr_Object *inner_ = nullptr;
};

TEST_F(PictureTest, ANewPictureHoldsItsOriginFrameAndHolderWithItsSettingsOnTheInnerGroup) {
  Edr_Style_Color red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
  struct Case {
    const char *name;
    const Edr_Style_Color *fill;
    const Edr_Style_Color *frame;
    // Two children are the origin style and the holder. A fill or a frame puts seven more between
    // them, from the winding rule at index 1 to the path at index 7, so the holder moves to index
    // 8.
    size_t innerChildren;
    // Not looked at in the case without colours, which has no path style.
    uint16_t pathStyle;
  };
  const Case cases[] = {
      {"no colours", nullptr, nullptr, 2, 0},
      {"a fill", &red, nullptr, 9, Edr_Style_PropertyValue_Filled},
      {"a frame", nullptr, &blue, 9, Edr_Style_PropertyValue_Stroked},
      {"both", &red, &blue, 9, Edr_Style_PropertyValue_FilledAndStroked},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Width is 3 - 1 = 2 inches and height is -1 - (-2) = 1 inch. The box lies away from (0, 0) so
    // that a position leaking into the path's points would show.
    make({kInch, -2 * kInch, 3 * kInch, -kInch}, c.fill, c.frame);
    EXPECT_EQ(children(picture_).size(), 1u);
    std::vector<Edr_Object *> inner = children(inner_);
    ASSERT_EQ(inner.size(), c.innerChildren);
    const Edr_Style_Property *o = Edr_getStyleData(inner.front());
    EXPECT_EQ(o->id, Edr_Style_PropertyType_Position);
    EXPECT_EQ(o->value, Edr_Style_PropertyValue_Kind_PositionedOrigins);
    EXPECT_EQ(inner.back(), holder_);
    if (c.innerChildren > 2) {
      EXPECT_EQ(Edr_getStyleData(inner[1])->value, Edr_Style_PropertyValue_NonZero);
      const Edr_Style_Property *stroke = Edr_getStyleData(inner[2]);
      // A missing colour still gets its style object, with alpha 0. That keeps the indexes the
      // same for the three coloured cases.
      EXPECT_EQ(stroke->data.color.a, c.frame != nullptr ? 255 : 0) << "no frame colour strokes transparent";
      EXPECT_EQ(Edr_getStyleData(inner[3])->data.number, 1024);
      EXPECT_EQ(Edr_getStyleData(inner[5])->data.color.a, c.fill != nullptr ? 255 : 0);
      EXPECT_EQ(Edr_getStyleData(inner[6])->value, c.pathStyle);
      // The points depend on the size alone: the left of 1 inch and the top of -2 inches appear in
      // the position read further down, not here.
      EXPECT_EQ(points(inner[7]), (std::vector<int32_t>{0, -kInch, 2 * kInch, -kInch, 2 * kInch, 0, 0, 0}))
          << "the rectangle (0, -height) to (width, 0)";
    }
    EXPECT_EQ(word(holder_, kInline, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
    // The size is stored twice, here on the holder and again on the inner group, which is why a
    // resize has two places to update.
    EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Width), 2 * kInch);
    EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Height), kInch);
    EXPECT_EQ(word(holder_, kInline, Edr_Style_PropertyType_Overflow), Edr_Style_PropertyValue_Hidden);
    EXPECT_EQ(word(holder_, kInline, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment), Edr_Style_PropertyValue_Top);

    EXPECT_EQ(word(inner_, kAttr, Edr_Style_PropertyType_WenaxTextWrapping), Edr_Style_PropertyValue_Inline);
    EXPECT_EQ(length(inner_, kAttr, Edr_Style_PropertyType_Width), 2 * kInch);
    EXPECT_EQ(length(inner_, kAttr, Edr_Style_PropertyType_Height), kInch);
    // The relative positions start at 9, so the 0 expected of them must have been written by the
    // reader.
    uint16_t va = 0, ha = 0, vp = 9, hp = 9;
    int32_t top = 0, left = 0;
    ASSERT_EQ(Edr_Obj_getPicturePosition(doc_, inner_, &va, &ha, &vp, &hp, &top, &left), 0);
    EXPECT_EQ(va, Edr_Style_PropertyValue_Paragraph);
    EXPECT_EQ(ha, Edr_Style_PropertyValue_Page);
    EXPECT_EQ(vp, 0);
    EXPECT_EQ(hp, 0);
    EXPECT_EQ(top, -2 * kInch);
    EXPECT_EQ(left, kInch);
    // The next round's make() overwrites the three handles, so this picture's must go back first.
    release();
  }
}

TEST_F(PictureTest, AWiderPictureScalesItsContentAboutThePositionedOrigin) {
  Edr_Style_Color red = {255, 0, 0, 255};
  make({0, -kInch, 2 * kInch, 0}, &red);
  // The origin sits half an inch in; the frame's x coordinates scale about it.
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // Moving the origin off zero makes its own scaling visible, since a zero origin would stay zero
  // at any factor.
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                kInch / 2, 0);
  Edr_Object *style = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, inner_, &style), 0);
  ASSERT_EQ(Edr_Obj_Style_setProperty(doc_, style, &p), 0);
  Edr_Obj_releaseHandle(doc_, style);

  // The last argument 0 asks for the content to be scaled too. The width factor is 4 / 2 = 2 and
  // the height factor 1 / 1 = 1, so y values must not change.
  ASSERT_EQ(Edr_Obj_setPictureSize(doc_, inner_, 4 * kInch, kInch, 0), 0);
  EXPECT_EQ(length(inner_, kAttr, Edr_Style_PropertyType_Width), 4 * kInch);
  EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Width), 4 * kInch) << "the holder's width doubles";
  EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Height), kInch) << "and its height stays";
  EXPECT_EQ(Edr_getStyleData(origin())->data.position[0], kInch) << "the origin moves with the scale";
  // The origin goes from 0.5 to 1 inch and distances from it double. The left edge was 0.5 to its
  // left and ends 1 to its left, at 0; the right edge was 1.5 to its right and ends 3 to its
  // right, at 4.
  EXPECT_EQ(points(framePath()), (std::vector<int32_t>{0, -kInch, 4 * kInch, -kInch, 4 * kInch, 0, 0, 0}));
}

TEST_F(PictureTest, KeepingTheContentChangesOnlyTheRule) {
  const Edr_Style_Color black = {0, 0, 0, 255};
  make({0, -kInch, 2 * kInch, 0}, nullptr, &black);
  std::vector<int32_t> before = points(framePath());
  // With 1 as the last argument the inner group's rule takes the new size while the holder and the
  // frame path stay at 2 by 1 inches. The size reader answers 4 by 3, so it reads the rule and not
  // the holder.
  ASSERT_EQ(Edr_Obj_setPictureSize(doc_, inner_, 4 * kInch, 3 * kInch, 1), 0);
  int32_t w = 0, h = 0;
  ASSERT_EQ(Edr_Obj_getPictureSize(doc_, inner_, &w, &h), 0);
  EXPECT_EQ(w, 4 * kInch);
  EXPECT_EQ(h, 3 * kInch);
  EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Width), 2 * kInch);
  EXPECT_EQ(points(framePath()), before);
}

TEST_F(PictureTest, AResizeIsUndone) {
  make({0, -kInch, 2 * kInch, 0});
  // The transaction makes the resize a single version, so one step back must restore both the rule
  // and the holder.
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  ASSERT_EQ(Edr_Obj_setPictureSize(doc_, inner_, 4 * kInch, 2 * kInch, 0), 0);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  // Shows that the resize took effect; without this the checks after the undo would also pass if
  // nothing had ever changed.
  EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Width), 4 * kInch);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, Edr_ChangeSet_getCurrentVersion(doc_) - 1), 0);
  EXPECT_EQ(length(inner_, kAttr, Edr_Style_PropertyType_Width), 2 * kInch);
  EXPECT_EQ(length(holder_, kInline, Edr_Style_PropertyType_Width), 2 * kInch);
}

TEST_F(PictureTest, ZeroesRemoveTheWrapAndAZIndexRaisesTheDocuments) {
  make({0, -kInch, kInch, 0});
  ASSERT_EQ(Edr_Obj_setPictureTextWrap(doc_, inner_, Edr_Style_PropertyValue_Square,
                                       Edr_Style_PropertyValue_BothSides, 41),
            0);
  uint16_t wrapping = 0, type = 0;
  int32_t z = 0;
  ASSERT_EQ(Edr_Obj_getPictureTextWrap(doc_, inner_, &wrapping, &type, &z), 0);
  EXPECT_EQ(wrapping, Edr_Style_PropertyValue_Square);
  EXPECT_EQ(type, Edr_Style_PropertyValue_BothSides);
  EXPECT_EQ(z, 41);
  // At least 41 rather than equal, because the document may already have held a higher index.
  EXPECT_GE(Edr_getHighestZIndex(doc_), 41);

  // The three values are handled separately: the zeroes remove the wrapping and the z-index, while
  // the nonzero type replaces BothSides.
  ASSERT_EQ(Edr_Obj_setPictureTextWrap(doc_, inner_, 0, Edr_Style_PropertyValue_LeftSide, 0), 0);
  Edr_StyleRule *r = rule(inner_, kAttr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxTextWrapping), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Zindex), nullptr);
  // The rule obtained from rule() belongs to the test and has to be destroyed here.
  Edr_StyleRule_destroy(r);
  ASSERT_EQ(Edr_Obj_getPictureTextWrap(doc_, inner_, &wrapping, &type, nullptr), 0);
  // The variable still held Square from the earlier read, so this 0 was written by the reader for
  // the property that is gone. The z-index argument may be null, as in this call.
  EXPECT_EQ(wrapping, 0);
  EXPECT_EQ(type, Edr_Style_PropertyValue_LeftSide);
}

TEST_F(PictureTest, ReadersNeedTheirArgumentsAndARule) {
  Edr_Object *bare = nullptr;
  // A plain group has no attribute rule, so the three calls that follow fail although their
  // required outputs are supplied.
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &bare), 0);
  int32_t w, h, top;
  uint16_t a, b;
  EXPECT_EQ(Edr_Obj_getPictureSize(doc_, bare, &w, &h), drawing_picture::kBadArgument) << "no rule";
  EXPECT_EQ(Edr_Obj_getPictureTextWrap(doc_, bare, &a, &b, nullptr), drawing_picture::kBadArgument);
  EXPECT_EQ(Edr_Obj_getPicturePosition(doc_, bare, &a, nullptr, nullptr, nullptr, &top, nullptr),
            drawing_picture::kBadArgument);
  // Setting a size gives the group its rule, even with no origin or holder to scale. From here on
  // a failure comes from the null arguments alone.
  ASSERT_EQ(Edr_Obj_setPictureSize(doc_, bare, kInch, kInch, 0), 0);
  EXPECT_EQ(Edr_Obj_getPictureSize(doc_, bare, &w, nullptr), drawing_picture::kBadArgument);
  EXPECT_EQ(Edr_Obj_getPictureTextWrap(doc_, bare, &a, nullptr, nullptr), drawing_picture::kBadArgument);
  EXPECT_EQ(Edr_Obj_getPicturePosition(doc_, bare, nullptr, nullptr, &a, &b, nullptr, nullptr),
            drawing_picture::kBadArgument)
      << "the position words alone are not enough";
  // One length is enough for the position reader. The rule now holds a size but no top, which is
  // the absent case.
  ASSERT_EQ(Edr_Obj_getPicturePosition(doc_, bare, nullptr, nullptr, nullptr, nullptr, &top, nullptr), 0);
  EXPECT_EQ(top, 0) << "an absent length reads 0";
  Edr_Obj_releaseHandle(doc_, bare);
}

}  // namespace
