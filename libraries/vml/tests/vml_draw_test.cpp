// VML objects drawn into the document: placement of top-level groups, the style objects and outlines of
// each kind, fill and stroke switched off, turns and flips, groups and their children, arrowheads, hidden
// objects, watermarks, text boxes with their insets, and pictures from the part's relationships.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/picture.h"
#include "fs/file.h"
#include "package/opc.h"
#include "package/zip.h"
#include "testsupport/testsupport.h"
#include "vml_reader_fixture.h"

namespace {

using namespace vml_test;
using Strings = std::vector<std::string>;

// Lengths are fractions of an inch in 16.16 fixed point, so 72pt is 0x10000 and a point length p
// converts as p × kInch / 72; 10pt gives 9102.
constexpr int32_t kInch = 0x10000;

// The checks compare describe(), which lists what hangs under an object as strings in drawing
// order. Several tests pick entries by index, so a change to the order in which style objects are
// emitted shifts those indices.
class VmlDraw : public ReaderTest {
 protected:
  // The one group drawn into the target, claimed by the target's list.
  Edr_Object *only() {
    // A wrong count is recorded with EXPECT because ASSERT cannot be used in a function that
    // returns a value. An empty target therefore gives null, and more than one object gives the
    // last one.
    std::vector<Edr_Object *> c = children(target_);
    EXPECT_EQ(c.size(), 1u);
    return c.empty() ? nullptr : c.back();
  }
  uint16_t wrapOf(Edr_Object *g) {
    uint16_t wrap = 0, side = 0;
    int32_t z = 0;
    EXPECT_EQ(Edr_Obj_getPictureTextWrap(doc_, g, &wrap, &side, &z), 0);
    return wrap;
  }
};

// In inches this is 1 from the left, 1/2 from the top, 2 wide and 1 high. The positive z-index is
// what puts the object in front of the text.
const char *kAbsolute = "position:absolute;margin-left:72pt;margin-top:36pt;width:144pt;height:72pt;z-index:3";

TEST_F(VmlDraw, AnAbsoluteRectangleIsPlacedSizedAndDrawn) {
  ASSERT_EQ(drawOne(Vml_Kind_Rect, {"style", kAbsolute}), 0);
  Edr_Object *g = only();
  ASSERT_NE(g, nullptr);
  uint16_t av = 0, ah = 0, pv = 0, ph = 0;
  int32_t top = 0, left = 0;
  ASSERT_EQ(Edr_Obj_getPicturePosition(doc_, g, &av, &ah, &pv, &ph, &top, &left), 0);
  EXPECT_EQ(top, kInch / 2);
  EXPECT_EQ(left, kInch);
  int32_t w = 0, h = 0;
  ASSERT_EQ(Edr_Obj_getPictureSize(doc_, g, &w, &h), 0);
  EXPECT_EQ(w, 2 * kInch);
  EXPECT_EQ(h, kInch);
  EXPECT_EQ(wrapOf(g), Edr_Style_PropertyValue_Front);
  RulePtr rule;
  attributeRule(g, &rule);
  // 0x2000 is an eighth of an inch, or 9pt. The style's margin-left of 72pt shows up as the
  // position's left value above, not in this property.
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_MarginLeft), 0x2000);  // the wrap distance
  const Strings expected = {"at:0,0",
                            word("winding", Edr_Style_PropertyValue_NonZero),
                            "stroke:0,0,0,255",
                            "weight:683",
                            "fill:255,255,255,255",
                            word("style", Edr_Style_PropertyValue_FilledAndStroked),
                            "path:0,-65536,131072,0"};
  // The weight of 683 is 0.75pt, since 65536 × 0.75 / 72 is 682.67. The path lies below the origin
  // because y grows upwards there: the box runs from y = -65536 to 0. This is the plain sequence
  // of seven entries that the other tests compare against, with the stroke colour at index 2 and
  // the fill at index 4.
  EXPECT_EQ(describe(g), expected);
}

TEST_F(VmlDraw, WrapModesFollowPositionAndZIndex) {
  // Both calls draw into the same target, so the two rectangles end up as its children in drawing
  // order. The negative z-index selects Behind; without position:absolute the second one is
  // Inline.
  ASSERT_EQ(drawOne(Vml_Kind_Rect, {"style", "position:absolute;width:10pt;height:10pt;z-index:-2"}), 0);
  ASSERT_EQ(drawOne(Vml_Kind_Rect, {"style", "width:10pt;height:10pt"}), 0);
  std::vector<Edr_Object *> c = children(target_);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(wrapOf(c[0]), Edr_Style_PropertyValue_Behind);
  EXPECT_EQ(wrapOf(c[1]), Edr_Style_PropertyValue_Inline);
  RulePtr rule;
  attributeRule(c[1], &rule);
  EXPECT_EQ(Edr_StyleRule_getProperty(rule.rule, Edr_Style_PropertyType_Top), nullptr) << "no position set";
  EXPECT_EQ(Edr_StyleRule_getProperty(rule.rule, Edr_Style_PropertyType_MarginLeft), nullptr);
}

TEST_F(VmlDraw, NeitherFilledNorStrokedDrawsAClearStroke) {
  ASSERT_EQ(drawOne(Vml_Kind_Rect, {"style", "width:10pt;height:10pt", "filled", "f", "stroked", "f"}), 0);
  Strings d = describe(only());
  // One entry more than the plain rectangle: a second stroke colour after the fill. The outline is
  // still drawn, but as Stroked only and with alpha 0.
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[2], "stroke:0,0,0,0");
  EXPECT_EQ(d[4], "fill:255,255,255,0");
  EXPECT_EQ(d[5].substr(0, 7), "stroke:");
  // The comma is part of the comparison so that only an alpha of exactly 0 matches; an alpha of 10
  // would also end in 0.
  EXPECT_EQ(d[5].substr(d[5].size() - 2), ",0") << "transparent";
  EXPECT_EQ(d[6], word("style", Edr_Style_PropertyValue_Stroked));
}

TEST_F(VmlDraw, OpacityBecomesTheFillAlpha) {
  ASSERT_EQ(drawOne(Vml_Kind_Oval, {"style", "width:10pt;height:10pt", "opacity", ".5", "fillcolor", "red"}), 0);
  Strings d = describe(only());
  ASSERT_GE(d.size(), 5u);
  // Half of 255 is 127.5, and the fraction is dropped rather than rounded up.
  EXPECT_EQ(d[4], "fill:255,0,0,127");
}

TEST_F(VmlDraw, TurnsAndFlipsAddATransformAboutTheCentre) {
  for (const char *style : {"width:20pt;height:10pt;rotation:90", "width:20pt;height:10pt;flip:x"}) {
    ASSERT_EQ(drawOne(Vml_Kind_Rect, {"style", style}), 0);
  }
  // Each turned or flipped rectangle has the plain seven entries plus a transform at index 6,
  // after the style entry.
  for (Edr_Object *g : children(target_)) {
    Strings d = describe(g);
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(d[6], "transform");
    // The description only says that a transform exists, so the matrix itself has to be found
    // among the group's style children.
    for (Edr_Object *c : children(g)) {
      const Edr_Style_Property *p = Edr_getObjectType(c) == Edr_ObjectType_Style ? Edr_getStyleData(c) : nullptr;
      if (p == nullptr || p->id != Edr_Style_PropertyType_WenaxTransform) continue;
      const auto *m = static_cast<const Edr_Style_Matrix *>(p->data.pointer);
      // The centre (10pt, -5pt) maps onto itself.
      const int64_t cx = 10 * kInch / 72, cy = -5 * kInch / 72;
      // a to d are 16.16 factors, hence the division by kInch, while x and y are plain lengths
      // added afterwards. For flip:x the factor a is -1, so the centre 9102 becomes -9102 and x
      // has to bring back about 18204. A matrix about the origin would fail here; the tolerance of
      // 2 units covers rounding.
      const int64_t x = (int64_t(m->a) * cx + int64_t(m->c) * cy) / kInch + m->x;
      const int64_t y = (int64_t(m->b) * cx + int64_t(m->d) * cy) / kInch + m->y;
      EXPECT_NEAR(double(x), double(cx), 2.0);
      EXPECT_NEAR(double(y), double(cy), 2.0);
    }
  }
}

TEST_F(VmlDraw, AGroupDrawsItsChildrenUnlessItHasNoSize) {
  for (const char *style : {"width:100pt;height:50pt", "width:0;height:50pt"}) {
    // Each drawing starts a new object, feeds the elements as nested start and end calls, and only
    // then emits. Every start needs its end before Vml_emitShape.
    ASSERT_EQ(Vml_startObject(reader_), 0);
    ASSERT_EQ(start(Vml_Kind_Group, {"style", style, "coordsize", "100,50"}), 0);
    ASSERT_EQ(leaf(Vml_Kind_Rect, {"style", "left:10;top:5;width:20;height:10"}), 0);
    ASSERT_EQ(leaf(Vml_Kind_Oval, {"style", "left:30;top:5;width:20;height:10"}), 0);
    ASSERT_EQ(end(), 0);
    ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  }
  std::vector<Edr_Object *> c = children(target_);
  // The group of width 0 still leaves its own object in the target; only its contents are missing.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(describe(c[0]), (Strings{"group", "group"}));
  std::vector<Edr_Object *> inner = children(c[0]);
  Strings rect = describe(inner[0]);
  ASSERT_FALSE(rect.empty());
  // The coordsize of 100,50 over 100pt by 50pt makes one unit one point, so left 10 and top 5
  // become 9102 and 4551.
  EXPECT_EQ(rect[0], "at:" + std::to_string(10 * kInch / 72) + "," + std::to_string(5 * kInch / 72));
  EXPECT_TRUE(describe(c[1]).empty()) << "a group of width 0 draws nothing";
}

TEST_F(VmlDraw, ATurnedGroupHandsItsChildrenATransform) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Group, {"style", "width:100pt;height:50pt;rotation:30", "coordsize", "100,50"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Rect, {"style", "left:10;top:5;width:20;height:10"}), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  Edr_Object *rect = children(only())[0];
  Strings d = describe(rect);
  ASSERT_EQ(d.size(), 8u);
  // A shape's own turn puts the transform at index 6, while one handed down by the group comes one
  // entry earlier, at index 5.
  EXPECT_EQ(d[5], "transform") << "inserted after the style objects";
}

TEST_F(VmlDraw, ArrowheadsOnALine) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Line, {"from", "0,0", "to", "100pt,0", "strokeweight", "2pt"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Stroke, {"endarrow", "block", "endarrowlength", "long", "endarrowwidth", "wide"}), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  Strings d = describe(only());
  // The 2pt stroke is 1820 units. Adding 1365, as in the thin line test below, gives 3185; five
  // times that is the cap length 15925, and half of it, rounded down, is the width 7962.
  const Strings tail = {word("endcap", Edr_Style_PropertyValue_Triangle), "caplength:15925", "capwidth:7962"};
  auto at = std::search(d.begin(), d.end(), tail.begin(), tail.end());
  EXPECT_NE(at, d.end()) << "the end cap";
  ASSERT_FALSE(d.empty());
  // The cap style is set back to 0 as the last entry, so it does not carry over to whatever is
  // drawn next.
  EXPECT_EQ(d.back(), word("endcap", 0)) << "reset after the line";
  // The line is shortened at its end by the cap length.
  std::string path;
  for (const std::string &s : d)
    if (s.rfind("path:", 0) == 0) path = s;
  // 100pt is 91022, so the line stops at 91022 - 15925 = 75097. The start has no arrow and stays
  // at 0.
  EXPECT_EQ(path, "path:0,0," + std::to_string(100 * kInch / 72 - 15925) + ",0");
}

TEST_F(VmlDraw, ThinLinesTakeTheLeastArrowBase) {
  int32_t length = 0;
  Edr_Object *g = group(root_);
  ASSERT_EQ(createArrowStyle(doc_, g, 100, Edr_Style_PropertyType_WenaxStartCapStyle,
                             Edr_Style_PropertyValue_Triangle, 0, 0, &length),
            0);
  // The weight of 100 is raised to 683 before 1365 is added, which gives 2048; the length is twice
  // that and the width equals it.
  EXPECT_EQ(length, 2 * (683 + 1365));
  EXPECT_EQ(describe(g), (Strings{word("startcap", Edr_Style_PropertyValue_Triangle), "caplength:4096",
                                  "capwidth:2048"}));
  // 77 is an arbitrary marker that shows the output length is left untouched when there is no
  // arrow style.
  length = 77;
  ASSERT_EQ(createArrowStyle(doc_, g, 100, Edr_Style_PropertyType_WenaxStartCapStyle, 0, 0, 0, &length), 0);
  EXPECT_EQ(length, 77) << "no arrow, nothing changed";
}

TEST_F(VmlDraw, HiddenObjectsAreDisplayedAsNone) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Shape, {"style", "width:10pt;height:10pt"}), 0);
  // Nothing in the style hides the shape; the ObjectType of Note alone does. The object is still
  // created in the target, with its display set to None.
  ASSERT_EQ(leaf(kClientDataTag, {"ObjectType", "Note"}), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  RulePtr rule;
  attributeRule(only(), &rule);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule.rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_None);
}

TEST_F(VmlDraw, TextWatermarksAreLeftOut) {
  // The id alone decides this. Unlike the group without a size, a text watermark does not even
  // leave an empty object behind.
  ASSERT_EQ(drawOne(Vml_Kind_Shape, {"id", "PowerPlusWaterMarkObject1", "style", "width:10pt;height:10pt"}), 0);
  EXPECT_TRUE(children(target_).empty());
}

TEST_F(VmlDraw, ANameDrawsOnlyTheShapeItNames) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(leaf(Vml_Kind_Rect, {"id", "a", "style", "width:10pt;height:10pt"}), 0);
  ASSERT_EQ(leaf(Vml_Kind_Rect, {"id", "b", "o:spid", "_x0000_s1025", "style", "width:10pt;height:10pt"}), 0);
  // The name is matched against o:spid here, as the second shape's id is b. The first shape is
  // skipped although it belongs to the same object.
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, "_x0000_s1025"), 0);
  Edr_Object *g = only();
  ASSERT_NE(g, nullptr);
  RulePtr rule;
  attributeRule(g, &rule);
  EXPECT_EQ(rule.rule, nullptr) << "named shapes are not placed";
}

TEST_F(VmlDraw, TextBoxesOfCharacterData) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Oval, {"style", "width:2in;height:1in"}), 0);
  ASSERT_EQ(start(Vml_Kind_TextBox), 0);
  // White space ahead of the text must not become a text object of its own, and neither must the
  // characters that arrive after the text box has ended.
  ASSERT_EQ(Vml_characterData(reader_, "\n    ", 5), 0);
  ASSERT_EQ(Vml_characterData(reader_, "Hello", 5), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(Vml_characterData(reader_, "outside", 7), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  Edr_Object *g = only();
  Strings d = describe(g);
  ASSERT_GE(d.size(), 2u);
  // Oval insets: 2 in × 9601 / 65536 and 1 in × 9601 / 65536.
  EXPECT_EQ(d[d.size() - 2], "at:19202,9601");
  EXPECT_EQ(d.back(), "group");
  Edr_Object *content = children(g).back();
  EXPECT_EQ(describe(content), (Strings{"group"}));
  EXPECT_EQ(describe(children(content)[0]), (Strings{"text"})) << "one text object; the rest was dropped";
  RulePtr rule;
  inlineRule(content, &rule);
  // The inset is taken off on both sides: 131072 - 38404 = 92668 wide and 65536 - 19202 = 46334
  // high.
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_Width), 2 * kInch - 2 * 19202);
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_Height), kInch - 2 * 9601);
  // 7282 is 8pt, as 65536 × 8 / 72 is 7281.8.
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_FontSize), 7282);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule.rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
}

TEST_F(VmlDraw, TextBoxesHandedInByTheImporter) {
  ASSERT_EQ(Vml_startObject(reader_), 0);
  ASSERT_EQ(start(Vml_Kind_Rect, {"style", "width:2in;height:1in"}), 0);
  ASSERT_EQ(start(Vml_Kind_TextBox, {"style", "layout-flow:vertical"}), 0);
  Edr_Object *box = nullptr;
  // The box is created unattached, because it gets its place in the document only when the shape
  // is emitted.
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, &box), 0);
  ASSERT_EQ(Edr_Primitive_text(doc_, box, Edr_InsertPosition_LastChild, nullptr, u"Hi", 2), 0);
  ASSERT_EQ(Vml_setTextboxHandle(reader_, box), 0);
  // The test gives up its handle before the shape is emitted, so the drawing below depends on the
  // reader's own hold on the box.
  Edr_Obj_releaseHandle(doc_, box);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(end(), 0);
  ASSERT_EQ(Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr), 0);
  Edr_Object *g = only();
  Edr_Object *content = children(g).back();
  // The text sits directly in the content object here, whereas character data gets a further group
  // around it.
  EXPECT_EQ(describe(content), (Strings{"text"}));
  RulePtr rule;
  inlineRule(content, &rule);
  // Turned a quarter: width and height of the inset box exchange.
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_Width), kInch - 2 * 0xCCC);
  // 0x1999 is a tenth of an inch and 0xCCC a twentieth, each taken off twice. The height comes
  // from the shape's 2in width: 131072 - 13106 = 117966.
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_Height), 2 * kInch - 2 * 0x1999);
  EXPECT_NE(Edr_StyleRule_getProperty(rule.rule, Edr_Style_PropertyType_WenaxTransform), nullptr);
}

// Pictures need the part's package: a stored package with one PNG and one relationship to it.
class VmlPicture : public VmlDraw {
 protected:
  void SetUp() override {
    VmlDraw::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Zip_initialise(), 0);
    // The image member is forty letters and no real PNG, which is enough because the tests look at
    // the objects built and not at pixels.
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml",
         "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
         "<Default Extension='xml' ContentType='application/xml'/>"
         "<Default Extension='png' ContentType='image/png'/></Types>"},
        {"word/document.xml", "<xml/>"},
        {"word/_rels/document.xml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
         "<Relationship Id='rId1' Type='http://x/image' Target='media/image1.png'/></Relationships>"},
        {"word/media/image1.png", std::string(40, 'p')},
    };
    file_ = fileWith(qz_test::storedZip(members), "vml.docx");
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_), 0);
    // The part name leads to word/_rels/document.xml.rels, and the target media/image1.png is
    // relative to the part's folder, word.
    ASSERT_EQ(Opc_Rels_open(package_, u"/word/document.xml", &rels_), 0);
  }
  void TearDown() override {
    // Teardown runs from the user to the used: reader, relationships, package, file, then the zip
    // library. The reader is set to null so that the base TearDown does not see a pointer to a
    // destroyed one.
    Vml_Info_destroy(reader_);
    reader_ = nullptr;
    Opc_Rels_close(rels_);
    Opc_destroy(package_);
    File_close(file_);
    Zip_finalise();
    VmlDraw::TearDown();
  }
  // Builds a one-inch shape with a single image reference and returns the result of the emission,
  // the only step a caller has to check. Package and relationships are passed in because relId is
  // looked up through them.
  long picture(const char *id, const char *relId) {
    EXPECT_EQ(Vml_startObject(reader_), 0);
    EXPECT_EQ(start(Vml_Kind_Shape, {"id", id, "style", "width:1in;height:1in"}), 0);
    EXPECT_EQ(leaf(Vml_Kind_ImageData, {"r:id", relId}), 0);
    EXPECT_EQ(end(), 0);
    return Vml_emitShape(reader_, target_, package_, rels_, nullptr);
  }
  File *file_ = nullptr;
  Opc *package_ = nullptr;
  Opc_Rels *rels_ = nullptr;
};

TEST_F(VmlPicture, AWatermarkPictureIsDrawnAtHalfOpacity) {
  ASSERT_EQ(picture("WaterMark1", "rId1"), 0);
  Edr_Object *g = only();
  ASSERT_NE(g, nullptr);
  Strings d = describe(g);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), "group") << ::testing::PrintToString(d);
  Edr_Object *holder = children(g).back();
  EXPECT_EQ(describe(holder), (Strings{"image"}));
  RulePtr rule;
  inlineRule(holder, &rule);
  // 0x8000 is one half in 16.16. The picture asks for no opacity itself, so the value comes from
  // the watermark id; a text watermark is left out altogether instead.
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_WenaxOpacity), 0x8000);
  EXPECT_EQ(lengthIn(rule.rule, Edr_Style_PropertyType_Width), kInch);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule.rule, Edr_Style_PropertyType_Display),
            Edr_Style_PropertyValue_WenaxInlineScale);
}

TEST_F(VmlPicture, AnUnknownRelationshipDrawsNoPicture) {
  // An unresolved relationship is not an error: the emission returns 0 and the shape's own object
  // is still drawn, only without the holder group that a found picture adds.
  ASSERT_EQ(picture("pic", "rId9"), 0);
  Edr_Object *g = only();
  ASSERT_NE(g, nullptr);
  for (const std::string &s : describe(g)) EXPECT_NE(s, "group") << "no picture holder";
}

}  // namespace
