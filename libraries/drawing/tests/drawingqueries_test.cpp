// The drawing queries: master slides named by style names, the parent placeholder of a placeholder shape
// with its fallbacks and bounded walks, shapes and group shapes, the WordprocessingML content tests, the
// geometry transform, and the drawing style text with its value callback.
#include <cstring>

#include "css/css.h"
#include "drawing/drawingqueries.h"
#include "drawing_fixture.h"
#include "edr/docprops.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "wasp/transform.h"
#include "wasp/types.h"

namespace {

using drawing_test::DrawingTest;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// A document with an empty registry, plus helpers that build slides, master slides and
// placeholders. The master-page groups it claims are kept apart from the fixture's held groups and
// released by this class.
class QueryTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  }
  // The claimed master-page groups must go back before the base teardown, which destroys the
  // document they belong to.
  void TearDown() override {
    for (Edr_Object *g : masters_) Edr_Obj_releaseHandle(doc_, g);
    masters_.clear();
    DrawingTest::TearDown();
  }
  // The ASSERT works here because the helper returns nothing; when it fails it leaves this helper
  // and not the calling test.
  void attr(Edr_Object *g, const char16_t *name, const char16_t *value) {
    ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, name, value), 0);
  }
  // Replaces the group's style names with the one name.
  void style(Edr_Object *g, const char *name) {
    // The list of style names ends with a 0, and the count of 2 includes it.
    const uint32_t names[] = {intern(name), 0};
    ASSERT_EQ(Edr_Obj_setGroupStyles(doc_, g, names, 2), 0);
  }
  // A master slide (a "Slide" group with its "Drawing") in the kind-2 group of master-page record n; the
  // drawing is handed out.
  Edr_Object *masterSlide(uint32_t n, const char16_t *part, Edr_Object **slideOut = nullptr) {
    // The group comes back claimed, so it goes into masters_ to be released in TearDown.
    Edr_Object *kind2 = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, n, 2, &kind2), 0);
    masters_.push_back(kind2);
    Edr_Object *slide = group(kind2, "Slide");
    // Apart from the record number, the part path is all that sets a slide master and a layout
    // apart in these tests.
    attr(slide, u"part", part);
    if (slideOut != nullptr) *slideOut = slide;
    return group(slide, "Drawing");
  }
  // A placeholder shape in the drawing.
  Edr_Object *placeholder(Edr_Object *drawing, const char16_t *type, const char16_t *id) {
    // A null type or id leaves the attribute off the shape altogether, which is a different case
    // from an empty value.
    Edr_Object *shape = group(drawing, "sp");
    if (type != nullptr) attr(shape, u"PlaceholderType", type);
    if (id != nullptr) attr(shape, u"PlaceholderID", id);
    return shape;
  }
  // The internal form makes no claim on what it finds, so the result needs no release. Finding no
  // parent is no error and gives null.
  Edr_Object *parent(Edr_Object *shape) {
    Edr_Object *found = nullptr;
    EXPECT_EQ(Edr_Drawing_Internal_parentPlaceholder(doc_, shape, &found), 0);
    return found;
  }

  std::vector<Edr_Object *> masters_;
};

// Reading skips leading blanks and stops at the first character that is no digit, so "- 12" and
// "12x" both give 12. A prefix without digits, a different prefix, a number without a record and
// one too large for 32 bits name no master.
TEST_F(QueryTest, MasterNamesAreReadAsDecimalAfterThePrefix) {
  Edr_Object *slide = nullptr;
  masterSlide(12, u"ppt/slideMasters/slideMaster1.xml", &slide);
  const struct {
    const char *name;
    bool found;
  } cases[] = {{"MasterID-12", true}, {"MasterID- 12", true}, {"MasterID-12x", true}, {"MasterID-13", false},
               {"MasterID-", false},  {"Master-12", false},   {"MasterID-99999999999", false}};
  for (const auto &c : cases) {
    // The output starts as a pointer that is not null, so a null result shows that the function
    // wrote it and did not just leave it alone.
    Edr_Object *out = reinterpret_cast<Edr_Object *>(1);
    EXPECT_EQ(Edr_Drawing_masterSlideFromName(doc_, intern(c.name), &out), 0) << c.name;
    EXPECT_EQ(out, c.found ? slide : nullptr) << c.name << " " << out;
  }
}

TEST_F(QueryTest, AMasterIdWithoutItsRecordGivesNoMasterAndNoError) {
  Edr_Object *out = nullptr;
  EXPECT_EQ(Edr_Drawing_masterSlideFromName(doc_, intern("MasterID-12"), &out), 0);
  EXPECT_EQ(out, nullptr);
  // Looking did not make the record.
  EXPECT_EQ(Edr_Internal_findMasterPageGroup(doc_, 12, 2), nullptr);
  // The same holds when the name is reached through the style names of a drawing.
  Edr_Object *d = drawing();
  style(d, "MasterID-12");
  EXPECT_EQ(Edr_Drawing_masterSlideFromDrawing(doc_, d, &out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(QueryTest, TheFirstStyleNameThatNamesAMasterWins) {
  Edr_Object *second = nullptr;
  masterSlide(4, u"ppt/slideLayouts/slideLayout4.xml", &second);
  Edr_Object *d = drawing();
  // "MasterScheme" lacks the prefix, and "MasterID-3" is well formed but has no record. The search
  // must pass over both and go on to "MasterID-4" instead of stopping at the first name that looks
  // right.
  const uint32_t names[] = {intern("MasterScheme"), intern("MasterID-3"), intern("MasterID-4"), 0};
  ASSERT_EQ(Edr_Obj_setGroupStyles(doc_, d, names, 4), 0);
  Edr_Object *out = nullptr;
  EXPECT_EQ(Edr_Drawing_masterSlideFromDrawing(doc_, d, &out), 0);
  EXPECT_EQ(out, second);
}

// A slide master (record 1), a layout (record 2) that follows it, and a slide that follows the layout.
class PlaceholderTest : public QueryTest {
 protected:
  // The slide's drawing names record 2, and the layout's drawing in turn names record 1, so a
  // search from the slide visits the layout first and then the master. The links are style names
  // on the drawings, and none of these drawings is registered.
  void SetUp() override {
    QueryTest::SetUp();
    if (HasFatalFailure()) return;
    masterDrawing_ = masterSlide(1, u"ppt/slideMasters/slideMaster1.xml");
    masterTitle_ = placeholder(masterDrawing_, u"title", nullptr);
    masterBody_ = placeholder(masterDrawing_, u"body", u"1");
    layoutDrawing_ = masterSlide(2, u"ppt/slideLayouts/slideLayout2.xml", &layout_);
    style(layoutDrawing_, "MasterID-1");
    // The ids 5 and 3 differ from the master body's 1, so each test can tell whether an id or a
    // type made the match.
    layoutBody_ = placeholder(layoutDrawing_, u"body", u"5");
    layoutObject_ = placeholder(layoutDrawing_, u"obj", u"3");
    Edr_Object *slide = group(root_, "Slide");
    slideDrawing_ = group(slide, "Drawing");
    style(slideDrawing_, "MasterID-2");
  }
  Edr_Object *masterDrawing_ = nullptr, *masterTitle_ = nullptr, *masterBody_ = nullptr;
  Edr_Object *layout_ = nullptr, *layoutDrawing_ = nullptr, *layoutBody_ = nullptr, *layoutObject_ = nullptr;
  Edr_Object *slideDrawing_ = nullptr;
};

// The shape is a body with id 3. The layout has a body, but its id is 5, and the "obj" placeholder
// with id 3 wins over it despite the different type.
TEST_F(PlaceholderTest, AnIdMatchOnTheLayoutComesBeforeAnyTypeMatch) {
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"body", u"3")), layoutObject_);
  // Without an id match the type decides.
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"body", u"9")), layoutBody_);
  // A shape with an id and no type looks for a body.
  EXPECT_EQ(parent(placeholder(slideDrawing_, nullptr, u"9")), layoutBody_);
}

TEST_F(PlaceholderTest, SubtitlesFallBackToBodiesAndCentredTitlesToTitles) {
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"subTitle", nullptr)), layoutBody_);
  // The layout has no title: the search passes on to its master, which has one.
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"ctrTitle", nullptr)), masterTitle_);
}

TEST_F(PlaceholderTest, OnTheSlideMasterOnlyTheTypeIsMatched) {
  // The master body has id 1, but a title placeholder with id 1 takes the master's title.
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"title", u"1")), masterTitle_);
  // A layout shape inherits from the master directly.
  EXPECT_EQ(parent(layoutBody_), masterBody_);
  // Nothing matches on the master: none.
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"dt", nullptr)), nullptr);
}

TEST_F(PlaceholderTest, ShapesThatAreNoPlaceholdersOrOutsideDrawingsHaveNoParent) {
  // The first shape has neither a type nor an id. The second has a type, but no ancestor of type
  // "Drawing" from which a search could start.
  EXPECT_EQ(parent(group(slideDrawing_, "sp")), nullptr);
  EXPECT_EQ(parent(placeholder(group(root_, "Other"), u"body", nullptr)), nullptr);
  EXPECT_EQ(parent(nullptr), nullptr);
  Edr_Object *out = nullptr;
  EXPECT_EQ(Edr_Drawing_Internal_parentPlaceholder(doc_, nullptr, nullptr), drawing_err::kMissing);
  // The locked form claims what it finds.
  Edr_Object *shape = placeholder(slideDrawing_, u"body", u"3");
  ASSERT_EQ(Edr_Drawing_parentPlaceholder(doc_, shape, &out), 0);
  EXPECT_EQ(out, layoutObject_);
  // The claim made by the locked form has to be given back, unlike the results of the parent
  // helper.
  Edr_Obj_releaseHandle(doc_, out);
}

TEST_F(PlaceholderTest, LayoutsThatNameEachOtherOrThemselvesEndTheSearch) {
  // The layout's drawing names the layout itself: the walk stops instead of circling.
  style(layoutDrawing_, "MasterID-2");
  // A centred title has no match on the layout, so the search has to follow the layout's master
  // name, which leads back to where it already is.
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"ctrTitle", nullptr)), nullptr);
  // Two layouts naming each other.
  Edr_Object *other = masterSlide(3, u"ppt/slideLayouts/slideLayout3.xml");
  style(other, "MasterID-2");
  // Now record 2 names 3 and record 3 names 2. Neither has a title, so the walk would never end if
  // it were not bounded.
  style(layoutDrawing_, "MasterID-3");
  EXPECT_EQ(parent(placeholder(slideDrawing_, u"ctrTitle", nullptr)), nullptr);
  // A shape of a layout naming itself never inherits from itself.
  style(layoutDrawing_, "MasterID-2");
  // Searching the layout again would match the shape with itself, since its own id 3 and type are
  // there.
  EXPECT_EQ(parent(layoutObject_), nullptr);
}

TEST_F(QueryTest, DrawingsSlidesAndShapes) {
  Edr_Object *slide = group(root_, "Slide");
  Edr_Object *d = group(slide, "Drawing");
  // The registration is needed further down, where the shape gets an id without its drawing being
  // named.
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, d, 0, 0, 0), 0);
  Edr_Object *shape = group(d, "sp");
  Edr_Object *text = group(shape, "TxOther");
  EXPECT_EQ(Edr_Drawing_isDrawing(doc_, d), 1);
  EXPECT_EQ(Edr_Drawing_isDrawing(doc_, shape), 0);
  EXPECT_EQ(Edr_Drawing_isDrawing(doc_, nullptr), 0);
  EXPECT_EQ(Edr_Drawing_groupGetDrawing(doc_, text), d);
  // A drawing counts as its own drawing, so the search upwards begins with the group itself.
  EXPECT_EQ(Edr_Drawing_groupGetDrawing(doc_, d), d);
  EXPECT_EQ(Edr_Drawing_groupGetSlide(doc_, text), slide);
  EXPECT_EQ(Edr_Drawing_groupGetSlide(doc_, root_), nullptr);

  int kind = -1;
  // Without an id the group is not yet a shape. The answer is in the kind, while the return value
  // 0 just means that the question could be answered.
  EXPECT_EQ(Edr_Object_isShape(doc_, shape, &kind), 0);
  EXPECT_EQ(kind, drawing_shape::kNone);
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, shape), 0);
  EXPECT_EQ(Edr_Object_isShape(doc_, shape, &kind), 0);
  EXPECT_EQ(kind, drawing_shape::kShape);
  // Both anchors go onto the same shape one after the other. The second round starts from the rule
  // the first one set, so it also shows that a client anchor is reported ahead of a child anchor.
  for (auto [id, expected] : {std::pair{P::Edr_Style_PropertyType_Drawing_ChildAnchorPos, drawing_shape::kChildAnchor},
                              std::pair{P::Edr_Style_PropertyType_Drawing_ClientAnchorPos, drawing_shape::kClientAnchor}}) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, shape, &rule), 0);
    // In the first round the shape may have no attribute rule yet, so one is made; otherwise the
    // property is added to the rule that is there.
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyPosition(&p, id, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 1, 2);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, shape, rule), 0);
    EXPECT_EQ(Edr_Object_isShape(doc_, shape, &kind), 0);
    EXPECT_EQ(kind, expected);
  }
  EXPECT_EQ(Edr_Object_isShape(doc_, shape, nullptr), drawing_err::kMissing);

  EXPECT_EQ(Edr_Drawing_isGroupShape(doc_, shape), 0);
  // The saved tag decides, not the children: this shape has the same contents before and after,
  // and setting the tag back to "sp" makes it an ordinary shape again.
  attr(shape, u"SaveShapeTag", u"grpSp");
  EXPECT_EQ(Edr_Drawing_isGroupShape(doc_, shape), 1);
  EXPECT_EQ(Edr_Drawing_Internal_isGroupShape(doc_, shape), 1);
  attr(shape, u"SaveShapeTag", u"sp");
  EXPECT_EQ(Edr_Drawing_Internal_isGroupShape(doc_, shape), 0);

  attr(slide, u"part", u"/ppt/slides/slide1.xml");
  EXPECT_EQ(std::u16string(Edr_Drawing_getPartName(doc_, slide)), u"/ppt/slides/slide1.xml");
  // The part name is read from the group asked about; the shape does not take over the one set on
  // its slide.
  EXPECT_EQ(Edr_Drawing_getPartName(doc_, shape), nullptr);
  // The attribute is set in small letters here, while the placeholder helper writes it as
  // "PlaceholderID". It is found either way, so the names are matched without regard to case.
  attr(shape, u"placeholderid", u"4");
  EXPECT_EQ(std::u16string(Edr_Drawing_getPlaceholderId(doc_, shape)), u"4");
  EXPECT_EQ(Edr_Drawing_getPlaceholderType(doc_, shape), nullptr);
}

TEST_F(QueryTest, WordprocessingContentIsFoundFiveStepsDown) {
  // drawing > first > first > last > first > first
  Edr_Object *d = group(root_, "Drawing");
  Edr_Object *a = group(d, "anchor");
  Edr_Object *b = group(a, "graphic");
  // This extra first child makes "graphicData" the last child but not the first, so a walk that
  // took the first child at this step would miss the content.
  group(b, "before");
  Edr_Object *c = group(b, "graphicData");
  Edr_Object *e = group(c, "wrap");
  Edr_Object *content = group(e, "@SmartArt");
  EXPECT_EQ(Edr_Drawing_isWordmlSmartArt(doc_, d), 1);
  EXPECT_EQ(Edr_Drawing_isWordmlContentPart(doc_, d), 0);
  EXPECT_EQ(Edr_Drawing_isWordmlNewInk(doc_, d), 0);
  // Started one level too low, the walk takes "before" as its second step and finds no children
  // there.
  EXPECT_EQ(Edr_Drawing_isWordmlSmartArt(doc_, a), 0);
  // The same group gets a new type while the tree stays as it is, so the type at the end of the
  // walk is what tells the three kinds of content apart.
  ASSERT_EQ(Edr_Obj_setGroupType(doc_, content, intern("contentPart")), 0);
  EXPECT_EQ(Edr_Drawing_isWordmlContentPart(doc_, d), 1);
  ASSERT_EQ(Edr_Obj_setGroupType(doc_, content, intern("drawingInk")), 0);
  EXPECT_EQ(Edr_Drawing_isWordmlNewInk(doc_, d), 1);
  // A missing step is false.
  Edr_Object *short_ = group(root_, "Drawing");
  // This chain ends after two steps, so the third finds no child to go to.
  group(group(short_, "anchor"), "graphic");
  EXPECT_EQ(Edr_Drawing_isWordmlNewInk(doc_, short_), 0);
}

TEST_F(QueryTest, AWordPictureWithoutAStoredPictureIsZeroBySize) {
  Edr_Object *shape = group(root_, "Shape");
  // Four nested groups with nothing at the fifth step, where the picture would be. The sizes start
  // at -1, so the zeros show that both outputs were written.
  Edr_Object *picture = group(group(group(group(shape, "a"), "b"), "c"), "d");
  int32_t width = -1, height = -1;
  EXPECT_EQ(Edr_Drawing_getWordPictureOriginalSize(doc_, shape, nullptr, &height), drawing_err::kMissing);
  EXPECT_EQ(Edr_Drawing_getWordPictureOriginalSize(doc_, shape, &width, &height), 0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // A picture number without a stored picture is no error either.
  Edr_Object *leaf = group(picture, "pic");
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The leaf at the fifth step now carries picture number 3, but no picture was ever stored in the
  // document under it.
  Edr_Style_setPropertyNumber(&p, P::Edr_Style_PropertyType_Drawing_pib, 3);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, leaf, rule), 0);
  // Reset, since the zeros left by the first call would hide a second call that wrote nothing.
  width = height = -1;
  EXPECT_EQ(Edr_Drawing_getWordPictureOriginalSize(doc_, shape, &width, &height), 0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST(GeoTransformTest, MapsTheBoxOntoTheUnitSquare) {
  // In 16.16 fixed point the box runs from (1, 2) to (5, 4), so it is 4 wide and 2 high. The point
  // (3, 3) maps to ((3 - 1) / 4, (3 - 2) / 2) = (0.5, 0.5), which is 0x8000 on both axes.
  BoundingBox box = {0x10000, 0x20000, 0x50000, 0x40000};
  Wasp_Transform t;
  Edr_Drawing_geoTransform(&t, &box);
  Wasp_Point corners[] = {{box.x0, box.y0}, {box.x1, box.y1}, {0x30000, 0x30000}};
  // Source and target are the same array, so the points are transformed in place.
  Wasp_Transform_transformPoints(corners, 3, corners, &t);
  EXPECT_EQ(corners[0].x, 0);
  EXPECT_EQ(corners[0].y, 0);
  EXPECT_EQ(corners[1].x, 0x10000);
  EXPECT_EQ(corners[1].y, 0x10000);
  EXPECT_EQ(corners[2].x, 0x8000);
  EXPECT_EQ(corners[2].y, 0x8000);
  // This box has a width of 0, by which no scale can be computed; the transform comes out with all
  // its members zero instead.
  BoundingBox empty = {5, 5, 5, 9};
  Edr_Drawing_geoTransform(&t, &empty);
  // The members combined with OR give 0 just when each of them is 0.
  EXPECT_EQ(t.a | t.b | t.c | t.d | t.tx | t.ty, 0);
}

// The value callback on its own: each case is the value as the parser hands it over and what it becomes.
TEST(DrawingCssValueTest, ValuesBecomeDrawingProperties) {
  // Lengths arrive as 16.16 inches: 910 / 65536 * 914400 is about 12697 EMU, and the nearest
  // multiple of 3175, a quarter point, is 12700. 300 gives about 4186 and rounds to 3175.
  // Percentages are 16.16 too: 3276800 / 100 = 32768, which is 0.5. Dashing drops its fraction,
  // 0x30000 to 3, while rotation passes unchanged. An opacity given as a plain number is dropped.
  const struct {
    int32_t id;
    uint16_t value;
    int32_t number;
    int keep;
    int32_t outId;
    uint16_t outValue;
    int32_t outNumber;
  } cases[] = {
      // 1 pt (1/72 inch) is 12700 EMU; widths round to quarter points.
      {P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Length, 910, 1,
       P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Number, 12700},
      {P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Length, 0x10000, 1,
       P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Number, 914400},
      {P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Length, 300, 1,
       P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Number, 3175},
      {P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Number, 7, 1,
       P::Edr_Style_PropertyType_Drawing_lineWidth, V::Edr_Style_PropertyValue_Kind_Number, 7},
      // 50% as a 16.16 percentage.
      {P::Edr_Style_PropertyType_Drawing_fillOpacity, V::Edr_Style_PropertyValue_Kind_Percent, 3276800, 1,
       P::Edr_Style_PropertyType_Drawing_fillOpacity, V::Edr_Style_PropertyValue_Kind_Number, 32768},
      {P::Edr_Style_PropertyType_Drawing_lineOpacity, V::Edr_Style_PropertyValue_Kind_Percent, 6553600, 1,
       P::Edr_Style_PropertyType_Drawing_lineOpacity, V::Edr_Style_PropertyValue_Kind_Number, 65536},
      {P::Edr_Style_PropertyType_Drawing_fillOpacity, V::Edr_Style_PropertyValue_Kind_Number, 5, 0, 0, 0, 0},
      {P::Edr_Style_PropertyType_Drawing_lineDashing, V::Edr_Style_PropertyValue_Kind_Number, 0x30000, 1,
       P::Edr_Style_PropertyType_Drawing_lineDashing, V::Edr_Style_PropertyValue_Kind_Number, 3},
      {P::Edr_Style_PropertyType_Drawing_rotation, V::Edr_Style_PropertyValue_Kind_Number, 0x5A0000, 1,
       P::Edr_Style_PropertyType_Drawing_rotation, V::Edr_Style_PropertyValue_Kind_Number, 0x5A0000},
  };
  for (const auto &c : cases) {
    int32_t id = c.id;
    uint16_t value = c.value;
    // The callback rewrites the value in place, and depending on its kind that value may be a
    // number or a pointer, so the payload has room for the widest member used here.
    union {
      int32_t number;
      uint64_t raw;
    } payload{};
    payload.number = c.number;
    int keep = 1;
    ASSERT_EQ(Edr_Drawing_cssValueCallback(&id, &value, &payload, nullptr, &keep), 0);
    EXPECT_EQ(keep, c.keep) << c.id << " " << c.number;
    // Once a value is dropped, its id, kind and number no longer matter and are not compared.
    if (!c.keep) continue;
    EXPECT_EQ(id, c.outId);
    EXPECT_EQ(value, c.outValue);
    EXPECT_EQ(payload.number, c.outNumber) << c.id << " " << c.number;
  }
}

TEST(DrawingCssValueTest, TransparentColoursAndEndDecorations) {
  for (int32_t id : {P::Edr_Style_PropertyType_Drawing_fillColor, P::Edr_Style_PropertyType_Drawing_lineColor}) {
    int32_t outId = id;
    uint16_t value = V::Edr_Style_PropertyValue_Transparent;
    Edr_Style_Color colour{1, 2, 3, 4};
    // The callback turns a keyword into a whole colour in the same place, so the buffer must have
    // room for one. The values 1 to 4 put there first must be overwritten.
    uint64_t room[2] = {};
    std::memcpy(room, &colour, sizeof(colour));
    // This starts at 0, unlike in the other cases, so the callback itself has to set it for the
    // value to be kept.
    int keep = 0;
    ASSERT_EQ(Edr_Drawing_cssValueCallback(&outId, &value, room, nullptr, &keep), 0);
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(value, V::Edr_Style_PropertyValue_Kind_Color);
    std::memcpy(&colour, room, sizeof(colour));
    EXPECT_EQ(Edr_Style_getStandardColor(&colour), kEdrStyle_StandardColorTransparent);
  }
  char16_t arrow[] = u"arrow";
  char16_t none[] = u"none";
  // The end decoration arrives under an id of its own. "arrow" is rewritten to the arrowhead
  // property with the number 1, and "none" is dropped, so that no arrowhead property results.
  for (char16_t *text : {arrow, none}) {
    int32_t id = Edr_Drawing_EndDecorationProperty;
    uint16_t value = V::Edr_Style_PropertyValue_Kind_String;
    union {
      char16_t *text;
      int32_t number;
      uint64_t raw;
    } payload{};
    payload.text = text;
    int keep = 1;
    ASSERT_EQ(Edr_Drawing_cssValueCallback(&id, &value, &payload, nullptr, &keep), 0);
    if (text == arrow) {
      EXPECT_EQ(keep, 1);
      EXPECT_EQ(id, P::Edr_Style_PropertyType_Drawing_lineEndArrowhead);
      EXPECT_EQ(value, V::Edr_Style_PropertyValue_Kind_Number);
      EXPECT_EQ(payload.number, 1);
    } else {
      EXPECT_EQ(keep, 0);
    }
  }
  // An end decoration that is not a string is dropped as well, even with the number 1 that "arrow"
  // would give.
  int32_t id = Edr_Drawing_EndDecorationProperty;
  uint16_t value = V::Edr_Style_PropertyValue_Kind_Number;
  int32_t number = 1;
  int keep = 1;
  ASSERT_EQ(Edr_Drawing_cssValueCallback(&id, &value, &number, nullptr, &keep), 0);
  EXPECT_EQ(keep, 0);
}

TEST(DrawingCssValueTest, TheTableNamesItsRowsWithTheirLengths) {
  // The loop runs over the closing row as well, so the name of that row must be an empty text and
  // not null, or strlen could not read it.
  for (const CssParseOptionsRow &row : Edr_Drawing_drawingProperty)
    EXPECT_EQ(static_cast<size_t>(row.length), std::strlen(row.name)) << row.name;
  EXPECT_EQ(Edr_Drawing_drawingProperty[10].length, 0);
}

// Style text through the engine's CSS parser.
class DrawingCssTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Css_initialise(ctx_), 0);
  }
  // The parser belongs to the context, so it is shut down before the base teardown.
  void TearDown() override {
    Css_finalise(ctx_);
    QueryTest::TearDown();
  }
  // The rule handed out stays owned by the fixture, which destroys it at the end, so a test must
  // not destroy it.
  Edr_StyleRule *parse(const char *text) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Drawing_parseCssToRule(doc_, text, std::strlen(text), &rule), 0) << text;
    rules_.push_back(rule);
    return rule;
  }
  // The test framework runs TearDown before the destructor, so these rules are destroyed after the
  // document and the parser are gone. They must not depend on either.
  ~DrawingCssTest() override {
    for (Edr_StyleRule *r : rules_) Edr_StyleRule_destroy(r);
  }
  std::vector<Edr_StyleRule *> rules_;
};

TEST_F(DrawingCssTest, DrawingDeclarationsBecomeDrawingProperties) {
  // One text takes four paths: a length in points, a percentage, a value that is dropped and a
  // property name in capitals, which has to match the table's row all the same.
  Edr_StyleRule *rule = parse("line-width: 1pt; fill-opacity: 50%; end-decoration: none; LINE-COLOR: transparent");
  ASSERT_NE(rule, nullptr);
  const Edr_Style_Property *width = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_lineWidth);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->value, V::Edr_Style_PropertyValue_Kind_Number);
  EXPECT_EQ(width->data.number, 12700);
  const Edr_Style_Property *opacity = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_fillOpacity);
  ASSERT_NE(opacity, nullptr);
  EXPECT_EQ(opacity->data.number, 32768);
  // The dropped value must leave no property behind, not one with the number 0.
  EXPECT_EQ(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_lineEndArrowhead), nullptr);
  const Edr_Style_Property *colour = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_lineColor);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->value, V::Edr_Style_PropertyValue_Kind_Color);
  EXPECT_EQ(colour->data.color.a, 0);

  // In quotes the value reaches the callback as a string, the one kind of end decoration it turns
  // into an arrowhead.
  rule = parse("end-decoration: \"arrow\"");
  ASSERT_NE(rule, nullptr);
  const Edr_Style_Property *arrow = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_lineEndArrowhead);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->data.number, 1);
}

TEST_F(DrawingCssTest, EmptyTextGivesAnEmptyRuleAndNoParserGivesNone) {
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Drawing_parseCssToRule(doc_, nullptr, 0, &rule), 0);
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(rule));
  // This rule did not come from the parse helper, so the test has to destroy it itself.
  Edr_StyleRule_destroy(rule);
  EXPECT_EQ(Edr_Drawing_parseCssToRule(nullptr, "a:b", 3, &rule), drawing_err::kMissing);
  // The variable still held the address of the destroyed rule, so null shows that a failed call
  // clears its output.
  EXPECT_EQ(rule, nullptr);
  Css_finalise(ctx_);
  EXPECT_EQ(Edr_Drawing_parseCssToRule(doc_, "line-width: 1pt", 15, &rule), drawing_err::kNotFound);
  EXPECT_EQ(rule, nullptr);
  // TearDown shuts the parser down again, so it has to be running when the test ends.
  ASSERT_EQ(Css_initialise(ctx_), 0);
}

// Inserting shapes into a slide of a presentation.
class InsertTest : public DrawingCssTest {
 protected:
  // The slide's drawing holds a background shape first and the shape tree last, so the tree has to
  // be found among the children and cannot be taken as the first one.
  void SetUp() override {
    DrawingCssTest::SetUp();
    if (HasFatalFailure()) return;
    slide_ = group(root_, "Slide");
    drawing_ = group(slide_, "Drawing");
    ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, drawing_, 0, 0, 0), 0);
    Edr_Object *background = group(drawing_, "sp");
    style(background, "Background");
    tree_ = group(drawing_, "spTree");
  }
  // The insertion returns a status and not the shape, so the helper takes the last object of the
  // shape tree, where new shapes are expected. If the tree is still empty this is null.
  Edr_Object *insert(const char *kind, const char *css = nullptr) {
    EXPECT_EQ(Edr_Drawing_insertDrawing(doc_, slide_, kind, css, 0x10000, 0x10000), 0) << kind;
    return Edr_getLastObjectInGroup(tree_);
  }
  // The dictionary hands out a copy of the text that the caller must free.
  std::string typeName(Edr_Object *g) {
    char *text = nullptr;
    EXPECT_EQ(Edr_Internal_Dict_getCharString(doc_, Edr_getGroupData(g)->groupType, &text), 0);
    std::string s = text != nullptr ? text : "";
    Pal_Mem_free(text);
    return s;
  }
  // Null stands for three cases alike: no optional data, no inline rule, or a rule without the
  // property.
  const Edr_Style_Property *inlineProperty(Edr_Object *g, int32_t id) {
    const Edr_GroupOptional *x = Edr_getGroupData(g)->extras;
    return x != nullptr && x->inlineStyleRule != nullptr ? Edr_StyleRule_getProperty(x->inlineStyleRule, id) : nullptr;
  }
  Edr_Object *slide_ = nullptr, *drawing_ = nullptr, *tree_ = nullptr;
};

// The document type 332 makes this a presentation, where the text sits in a tree below the shape:
// "TxOther", then "TxLevel-1", then one group for the text and one for the end of the paragraph.
TEST_F(InsertTest, ATextBoxInAPresentationIsARectangleHoldingTextUncentred) {
  ASSERT_EQ(Edr_setDocType(doc_, 332), 0);
  Edr_Object *shape = insert("TextBox");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(typeName(shape), "Rect");
  Edr_Object *other = Edr_getFirstObjectInGroup(shape);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(typeName(other), "TxOther");
  // The missing vertical anchor here and the missing alignment on the level below are what sets a
  // text box apart from the other kinds.
  EXPECT_EQ(inlineProperty(other, P::Edr_Style_PropertyType_Drawing_anchorText), nullptr);
  Edr_Object *level = Edr_getFirstObjectInGroup(other);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(typeName(level), "TxLevel-1");
  // The level does have an inline rule, so the missing alignment checked next is not due to a
  // missing rule.
  ASSERT_NE(inlineProperty(level, P::Edr_Style_PropertyType_Display), nullptr);
  EXPECT_EQ(inlineProperty(level, P::Edr_Style_PropertyType_TextAlign), nullptr);
  Edr_Object *first = Edr_getFirstObjectInGroup(level);
  ASSERT_NE(first, nullptr);
  Edr_TextData *text = Edr_getTextData(Edr_getFirstObjectInGroup(first));
  // The string is built from the stored count, so the test does not rely on a terminating zero.
  EXPECT_EQ(std::u16string(text->characters, text->count), u"Text");
  Edr_Object *second = Edr_getNextObjectInGroup(first);
  ASSERT_NE(second, nullptr);
  text = Edr_getTextData(Edr_getFirstObjectInGroup(second));
  // The paragraph ends with U+2029, the paragraph separator, in a group of its own after the text.
  EXPECT_EQ(std::u16string(text->characters, text->count), u"\u2029");
  // The new shape has its defaults.
  const Edr_Style_Property *fill = inlineProperty(shape, P::Edr_Style_PropertyType_Drawing_fillColor);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->data.number, 0x08000004);
  // The anchor flag is looked up in the attribute rule, whereas the fill above sits in the inline
  // rule; the two are separate rules of the same group.
  const Edr_StyleRule *attributes = Edr_getGroupData(shape)->extras->attributeStyleRule;
  ASSERT_NE(attributes, nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(attributes, P::Edr_Style_PropertyType_Drawing_fHaveAnchor), nullptr);
}

// In a presentation the kind name may differ from the group type: "Star" becomes "Star5". The
// vertical anchor goes on "TxOther" and the alignment on the level below it, and a line gets no
// text groups at all.
TEST_F(InsertTest, OtherKindsAreCentredAndALineHasNoText) {
  ASSERT_EQ(Edr_setDocType(doc_, 332), 0);
  Edr_Object *star = insert("Star", "fill-color: #ff000080");
  EXPECT_EQ(typeName(star), "Star5");
  Edr_Object *other = Edr_getFirstObjectInGroup(star);
  ASSERT_NE(other, nullptr);
  const Edr_Style_Property *anchor = inlineProperty(other, P::Edr_Style_PropertyType_Drawing_anchorText);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->data.number, 1);
  EXPECT_NE(inlineProperty(Edr_getFirstObjectInGroup(other), P::Edr_Style_PropertyType_TextAlign), nullptr);
  Edr_Object *line = insert("Line");
  EXPECT_EQ(typeName(line), "Line");
  EXPECT_EQ(Edr_getFirstObjectInGroup(line), nullptr);
}

// The document type is left as created. Here the anchor sits on the shape itself instead of on a
// "TxOther" group, and "Arrow" stays the group type.
TEST_F(InsertTest, OutsidePresentationsTheShapeAnchorsItsTextAndKeepsItsKindName) {
  Edr_Object *arrow = insert("Arrow");
  EXPECT_EQ(typeName(arrow), "Arrow");
  const Edr_Style_Property *anchor = inlineProperty(arrow, P::Edr_Style_PropertyType_Drawing_anchorText);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->data.number, 1);
}

TEST_F(InsertTest, ASlideWithoutADrawingRefusesTheShape) {
  Edr_Object *bare = group(root_, "Slide");
  // The slide is not empty, so the refusal shows that a child of another type is not taken for the
  // drawing.
  group(bare, "Other");
  EXPECT_EQ(Edr_Drawing_insertDrawing(doc_, bare, "Rect", nullptr, 0, 0), drawing_err::kNotFound);
}

}  // namespace
