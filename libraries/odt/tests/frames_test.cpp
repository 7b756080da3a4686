// Drawing frames through whole imports: anchoring and wrap of frames, pictures of corpus documents, text
// boxes with their paragraphs, custom shapes with their paths, and graphic styles from the styles parts.
#include "odt_fixture.h"

#include "odt/draw.h"

#include "drawing/drawinginfo.h"
#include "drawing/picture.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "package/packfss.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "properties/property_callbacks.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "wordml/hooks.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using odt_test::content;
using odt_test::odt;

// The tests import a document and then question the tree it left, doc_ below root_, through the
// helpers here. All of them go through walk(), so results come in document order and the tests may
// index them by the order of the drawings in the markup.
class OdtFramesTest : public odt_test::OdtTest {
 protected:
  // Pictures are read from the package's parts and decoded as the engine does.
  OdtFramesTest() : OdtTest(withPictures()) {}
  // It is static because its result is an argument of the base constructor, when no member of the
  // fixture exists yet. kServices is copied, so the two flags set here stay out of what other
  // fixtures get.
  static qz_test::ModelServices withPictures() {
    qz_test::ModelServices services = kServices;
    services.visual = true;
    services.pictures = true;
    return services;
  }
  void SetUp() override {
    // The base set-up has to come first: the hook table is copied after it, one entry is replaced,
    // and the rest goes back in as it was found.
    OdtTest::SetUp();
    // The drawing registry with its picture store, which the engine has the importer give every document.
    Wordml_Hooks hooks = *Wordml_getHooks();
    hooks.drawingInfoCreate = [](Edr *doc) -> long { return Edr_DrawingInfo_create(doc, nullptr, 0); };
    Wordml_installHooks(&hooks);
  }
  // Every group below the root, in document order.
  void walk(Edr_Object *object, const std::function<void(Edr_Object *)> &visit) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      // Children that are not groups, such as text, are stepped over without a visit, but their
      // handles are released like the others.
      if (Edr_Obj_isGroup(doc_, child)) {
        // The visit comes before the descent, so a drawing's container is seen before the groups
        // inside it. The handle is only lent to the callback: it is released once the child's
        // subtree is done, so a callback must not use it later.
        visit(child);
        walk(child, visit);
      }
      // The sibling is fetched while the child's handle is still held, since the child is what the
      // lookup starts from.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  // The groups whose inline rule holds the property.
  // The inline rules (copies) of the groups that hold the property.
  struct Rules {
    // The rules are owned here and destroyed with the struct, so pointers taken from items are
    // good only as long as the Rules object. In a call like withProperty(p)->size() that is the
    // end of the full expression; tests that read a rule keep the object in a variable.
    std::vector<Edr_StyleRule *> items;
    size_t size() const { return items.size(); }
    ~Rules() {
      for (Edr_StyleRule *r : items) Edr_StyleRule_destroy(r);
    }
  };
  // Walks the whole tree and sorts each rule it gets: kept if it holds the property, destroyed at
  // once if not. The size of the result is thus a number of groups, which the tests use to count
  // pictures, paths and fills. Properties in a group's attribute rule, such as the anchors, are
  // not found this way.
  std::unique_ptr<Rules> withProperty(int32_t property) {
    auto out = std::make_unique<Rules>();
    walk(root_, [&](Edr_Object *g) {
      Edr_StyleRule *rule = nullptr;
      // Success alone is not enough: the call can succeed and leave the rule null, so both are
      // tested before the rule is read.
      if (Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule) == 0 && rule != nullptr) {
        if (Edr_StyleRule_getProperty(rule, property) != nullptr)
          out->items.push_back(rule);
        else
          Edr_StyleRule_destroy(rule);
      }
    });
    return out;
  }
  // The containers of drawings: groups with a text wrap.
  struct Wrap {
    uint16_t wrap = 0, side = 0;
    int32_t z = 0;
  };
  // Gives one entry for each group that reports a wrap other than 0, which makes the size of the
  // result the number of drawings that were placed.
  std::vector<Wrap> wraps() {
    std::vector<Wrap> out;
    walk(root_, [&](Edr_Object *g) {
      Wrap w;
      // A group whose wrap stays 0 is not counted, so inline drawings must carry a value of their
      // own, Inline, to show up here.
      if (Edr_Obj_getPictureTextWrap(doc_, g, &w.wrap, &w.side, &w.z) == 0 && w.wrap != 0) out.push_back(w);
    });
    return out;
  }
  // Every typed group with its type's name.
  void forEachTyped(const std::function<void(Edr_Object *, const std::string &)> &visit) {
    walk(root_, [&](Edr_Object *g) {
      uint32_t atom = 0;
      char *name = nullptr;
      // The conditions run in order: only a group with a type, a nonzero atom, has its name looked
      // up in the dictionary. When an early one fails, name is still null.
      if (Edr_Obj_getGroupType(doc_, g, &atom) == 0 && atom != 0 && Edr_Dict_getCharString(doc_, atom, &name) == 0 &&
          name != nullptr)
        visit(g, name);
      // The name is freed right after the visit, and visit gets a std::string built from it, so
      // callbacks may copy the name but have no claim on the dictionary's buffer.
      Pal_Mem_free(name);
    });
  }
  std::vector<std::string> groupTypes() {
    std::vector<std::string> out;
    forEachTyped([&](Edr_Object *, const std::string &type) { out.push_back(type); });
    return out;
  }
};

// fr1 leaves the text on the right of the frame and is expected as Square with RightSide. fr2 lets
// the text run over a frame in the background and is expected as Behind.
const std::string kGraphicStyles =
    "<style:style style:name=\"fr1\" style:family=\"graphic\"><style:graphic-properties style:wrap=\"right\" "
    "style:vertical-pos=\"top\" style:horizontal-pos=\"center\"/></style:style>"
    "<style:style style:name=\"fr2\" style:family=\"graphic\"><style:graphic-properties style:wrap=\"run-through\" "
    "style:run-through=\"background\"/></style:style>";

// Three frames in one paragraph cover three ways of standing in the text: wrapped on one side,
// behind the text, and inline for want of an anchor type and a style.
TEST_F(OdtFramesTest, AnchorsAndWrapsFrames) {
  const std::string text =
      "<text:p>A<draw:frame draw:style-name=\"fr1\" text:anchor-type=\"paragraph\" draw:z-index=\"3\" "
      "svg:width=\"2.54cm\" svg:height=\"1in\"><draw:image xlink:href=\"Pictures/none.png\"/></draw:frame>"
      "<draw:frame draw:style-name=\"fr2\" text:anchor-type=\"page\" draw:z-index=\"5\" svg:width=\"1cm\" "
      "svg:height=\"1cm\"><draw:image xlink:href=\"Pictures/none.png\"/></draw:frame>"
      "<draw:frame svg:width=\"1cm\" svg:height=\"1cm\"><draw:image xlink:href=\"Pictures/none.png\"/></draw:frame>"
      "</text:p>";
  ASSERT_EQ(importOdt(odt(content(kGraphicStyles, text))), 0);
  std::vector<Wrap> w = wraps();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].wrap, Edr_Style_PropertyValue_Square);
  EXPECT_EQ(w[0].side, Edr_Style_PropertyValue_RightSide);
  EXPECT_EQ(w[0].z, 3);
  EXPECT_EQ(w[1].wrap, Edr_Style_PropertyValue_Behind);
  // The markup gives this frame z-index 5, yet 0 is expected: a frame behind the text does not
  // carry its index over, while the wrapped frame before it keeps its 3.
  EXPECT_EQ(w[1].z, 0);
  EXPECT_EQ(w[2].wrap, Edr_Style_PropertyValue_Inline) << "no anchor type is inline";
  // The package has no Pictures/none.png. The three containers counted above exist all the same,
  // so a frame keeps its place in the text even when its picture is absent.
  EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_pib)->size(), 0u) << "a missing picture adds none";
}

// One paragraph holds four kinds of drawing. The custom shape's first point uses ?f0 in the path
// before the equation f0 is read, so the formula must be resolved after the whole geometry is
// known.
TEST_F(OdtFramesTest, BuildsShapesWithTheirGeometry) {
  const std::string text =
      "<text:p><draw:custom-shape text:anchor-type=\"as-char\" svg:width=\"1in\" svg:height=\"1in\">"
      "<draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" draw:enhanced-path=\"M ?f0 0 L 21600 21600 Z N\">"
      "<draw:equation draw:name=\"f0\" draw:formula=\"10800\"/></draw:enhanced-geometry></draw:custom-shape>"
      "<draw:line svg:x1=\"1cm\" svg:y1=\"1cm\" svg:x2=\"3cm\" svg:y2=\"2cm\"/>"
      "<draw:connector draw:type=\"curve\" svg:x1=\"0cm\" svg:y1=\"0cm\" svg:x2=\"1cm\" svg:y2=\"1cm\"/>"
      "<draw:rect svg:width=\"1cm\" svg:height=\"1cm\"/></text:p>";
  ASSERT_EQ(importOdt(odt(content("", text))), 0);
  std::vector<std::string> types = groupTypes();
  auto has = [&](const char *t) { return std::find(types.begin(), types.end(), t) != types.end(); };
  EXPECT_TRUE(has("custGeom"));
  EXPECT_TRUE(has("line"));
  EXPECT_TRUE(has("rect"));
  // Four drawings go in and three wraps come out: the custom shape, the line and the rectangle.
  EXPECT_EQ(wraps().size(), 3u) << "the curved connector adds nothing";
  // Only the custom shape has a path of its own; the line and the rectangle are told by their type
  // and hold no vertices.
  std::unique_ptr<Rules> paths = withProperty(Edr_Style_PropertyType_Drawing_pVertices);
  ASSERT_EQ(paths->size(), 1u);
  int64_t count = 0, size = 0;
  auto *vertices = static_cast<int32_t *>(Edr_Style_getPropertyArray(
      Edr_StyleRule_getProperty(paths->items[0], Edr_Style_PropertyType_Drawing_pVertices), &count, &size));
  // The count is in points, one for M and one for L, while the array is read as 32-bit numbers:
  // vertices[0] and vertices[1] are the x and y of the first point.
  ASSERT_EQ(count, 2);
  // f0 is 10800 in a view box 21600 wide, so the point is at half the width. The frame is 1 in, or
  // 914400 EMU, and half of that is 457200.
  EXPECT_EQ(vertices[0], 457200) << "the late formula's point, scaled into the frame";
  EXPECT_EQ(vertices[1], 0);
  // The rectangle is filled with the default colour, the line is not.
  EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_fillColor)->size(), 2u) << "the custom shape and the rectangle";
}

// The frame gives only a width and the box only a minimum height, and the box sits in the middle
// of a body paragraph. Both the box's own text and the body text following the frame must survive.
TEST_F(OdtFramesTest, PutsTextBoxParagraphsInTheirShape) {
  const std::string text =
      "<text:p>before</text:p><text:p><draw:frame text:anchor-type=\"paragraph\" svg:width=\"1in\">"
      "<draw:text-box fo:min-height=\"0.5in\"><text:p>inside the "
      "box</text:p></draw:text-box></draw:frame>after</text:p>";
  ASSERT_EQ(importOdt(odt(content("", text))), 0);
  std::string all = wordml_test::textOf(doc_, root_);
  EXPECT_NE(all.find("inside the box"), std::string::npos) << all;
  EXPECT_NE(all.find("after"), std::string::npos) << all;
  // Only the frame counts as a drawing; the text box inside it adds no second wrap.
  EXPECT_EQ(wraps().size(), 1u);
}

TEST_F(OdtFramesTest, CorpusPicturesBecomePictureGroups) {
  // Each file is paired with the number of groups expected to hold a picture in their inline rule.
  const std::pair<const char *, size_t> files[] = {
      {"lo--poi--test-data_document_Bug50936_1.odt", 27},
      {"lo--poi--test-data_document_word_with_embeded.odt", 4},
      {"lo--poi--test-data_document_issue_51265_1.odt", 1},
      // Of its two pictures the EMF one does not decode, and a picture that gives nothing adds nothing.
      {"lo--poi--test-data_integration_stress010.odt", 1},
      {"lo--poi--test-data_integration_test_recursive_embedded.odt", 1},
  };
  for (const auto &f : files) {
    // The fixture holds one document at a time, so each file starts from a fresh set-up. The first
    // TearDown undoes the SetUp the framework ran, and the last SetUp is matched by the
    // framework's own TearDown.
    TearDown();
    SetUp();
    const std::string path = std::string(QZ_CORPUS_DIR) + "/doc/" + f.first;
    // The file is opened only to see whether it is there, so that a checkout without the corpus
    // skips the test where a failed import would fail it.
    if (FILE *probe = std::fopen(path.c_str(), "rb")) {
      std::fclose(probe);
    } else {
      // GTEST_SKIP returns from the test at once. The fixture is set up at this point, which is
      // what the framework's TearDown expects.
      GTEST_SKIP() << "no corpus";
    }
    ASSERT_EQ(importOdtPath(path), 0) << f.first;
    EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_pib)->size(), f.second) << f.first;
  }
}

// drawings.odt is what the peer suite writes for drawings.fodt: a picture anchored to its paragraph and
// wrapped on its right, an inline picture, a text box and a custom shape.
TEST_F(OdtFramesTest, ReadsTheFramesOfAWrittenDocument) {
  ASSERT_EQ(importOdtPath(qz_test::sourceDir() + "/libraries/odt/tests/data/drawings.odt"), 0);
  std::vector<Wrap> w = wraps();
  // The entries follow the document: the anchored picture, the inline picture, the text box, then
  // the custom shape.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].wrap, Edr_Style_PropertyValue_Square);
  EXPECT_EQ(w[0].side, Edr_Style_PropertyValue_RightSide);
  EXPECT_EQ(w[0].z, 2) << "the z-index the file gives";
  EXPECT_EQ(w[1].wrap, Edr_Style_PropertyValue_Inline);
  EXPECT_EQ(w[2].wrap, Edr_Style_PropertyValue_Square);
  EXPECT_EQ(w[3].wrap, Edr_Style_PropertyValue_TopAndBottom);
  EXPECT_EQ(w[3].z, 3);
  EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_pib)->size(), 2u);
  // The inline picture on the baseline at "top" stands with its bottom on the line.
  std::unique_ptr<Rules> aligned = withProperty(Edr_Style_PropertyType_VerticalAlign);
  // Of the four drawings only the inline picture stands on a line of text, so it alone has a
  // vertical alignment.
  ASSERT_EQ(aligned->size(), 1u);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(aligned->items[0], Edr_Style_PropertyType_VerticalAlign),
            Edr_Style_PropertyValue_Bottom);
  std::string all = wordml_test::textOf(doc_, root_);
  EXPECT_NE(all.find("Words inside the text box"), std::string::npos) << all;
  std::unique_ptr<Rules> paths = withProperty(Edr_Style_PropertyType_Drawing_pVertices);
  ASSERT_EQ(paths->size(), 1u);
  int64_t count = 0, size = 0;
  auto *v = static_cast<int32_t *>(Edr_Style_getPropertyArray(
      Edr_StyleRule_getProperty(paths->items[0], Edr_Style_PropertyType_Drawing_pVertices), &count, &size));
  ASSERT_EQ(count, 3);
  // The apex at half the width (1.1807in of 914400 EMU each, halved).
  EXPECT_NEAR(v[0], 1079632 / 2, 2);
  // It starts as all zeroes, so if no rule matches below, the checks for 0x33 and 0x66 fail.
  Edr_Style_Color fill{};
  std::unique_ptr<Rules> filled = withProperty(Edr_Style_PropertyType_Drawing_fillColor);
  for (Edr_StyleRule *r : filled->items) {
    Edr_Style_Color c =
        Edr_Style_getPropertyColor(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Drawing_fillColor));
    // More than one shape may be filled, so the custom shape's colour, 0x3366ff, is picked out by
    // its full blue.
    if (c.b == 0xff) fill = c;
  }
  EXPECT_EQ(fill.r, 0x33);
  EXPECT_EQ(fill.g, 0x66);
}

// A 16 × 16 picture.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10"
    "\x08\x02\x00\x00\x00\x90\x91\x68\x36\x00\x00\x00\x16\x49\x44\x41\x54\x78\x9c\x63\x38\x21\x27"
    "\x47\x12\x62\x18\xd5\x30\xaa\x61\xf8\x6a\x00\x00\xe4\x62\x04\x10\xeb\x47\xc8\xc6\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    79);

// Drawing layout walks a word-processing drawing through its frame groups: the container, a group whose style
// object places it at positioned origins, a block as wide as the frame, and the content group, which takes
// the frame's inline extent (its scale and anchors) and holds the shape, a drawing of its own.
TEST_F(OdtFramesTest, FramesHoldTheirShapesInTheFrameGroupsOfDrawings) {
  const std::string text =
      "<text:p><draw:frame text:anchor-type=\"paragraph\" svg:width=\"2in\" svg:height=\"1in\">"
      "<draw:image xlink:href=\"Pictures/p.png\"/></draw:frame><draw:rect text:anchor-type=\"as-char\" "
      "svg:width=\"1in\" svg:height=\"0.5in\"/></text:p>";
  // The picture is added to the package under the same name the frame's link uses, so this time it
  // is found and decoded.
  ASSERT_EQ(importOdt(odt(content("", text), "", "", {{"Pictures/p.png", kPng}})), 0);
  // Steps along the siblings and releases each one it passes. The result is null when the group
  // has fewer children; otherwise the caller owns the handle and must release it.
  auto child = [&](Edr_Object *group, int n) {
    Edr_Object *c = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &c);
    for (int i = 0; i < n && c != nullptr; i++) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, c, &next);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return c;
  };
  // Sizes are in 65536ths of an inch: 2 in is 131072, 1 in is 65536 and 0.5 in is 32768. The first
  // entry is the picture frame, the second the rectangle, as in the markup.
  const struct {
    int32_t width, height;
    bool picture;
  } frames[] = {{2 * 65536, 65536, true}, {65536, 32768, false}};
  size_t seen = 0;
  walk(root_, [&](Edr_Object *container) {
    int32_t w = 0, h = 0;
    // Groups without a picture size are passed over. The bound on seen keeps the index below
    // within the two entries of frames.
    if (Edr_Obj_getPictureSize(doc_, container, &w, &h) != 0 || w == 0 || seen >= 2) return;
    const auto &want = frames[seen++];
    EXPECT_EQ(w, want.width);
    Edr_Object *outer = child(container, 0);
    // An ASSERT in this lambda returns from the lambda alone: the test is marked as failed, but
    // the walk goes on with the next group.
    ASSERT_NE(outer, nullptr);
    Edr_Object *origin = child(outer, 0);
    EXPECT_TRUE(origin != nullptr && Edr_Obj_isStyle(doc_, origin)) << "the positioned origin first";
    Edr_Object *inner = child(outer, 1);
    // The path down is container, outer, inner, content and shape. The content group is the first
    // child of the outer group's second child; the guard keeps child() from being called on a
    // missing inner group.
    Edr_Object *content = inner != nullptr ? child(inner, 0) : nullptr;
    ASSERT_NE(content, nullptr);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, content, &rule), 0);
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display),
              Edr_Style_PropertyValue_WenaxInlineScale);
    Edr_StyleRule_destroy(rule);
    // Cleared because the old rule has just been destroyed; otherwise the null check below could
    // pass on the stale pointer.
    rule = nullptr;
    // The anchors are read from the attribute rule, whereas the display value above comes from the
    // inline rule of the same group.
    ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, content, &rule), 0);
    ASSERT_NE(rule, nullptr);
    const Edr_Style_Property *size = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->data.position[0], want.width);
    EXPECT_EQ(size->data.position[1], want.height);
    Edr_StyleRule_destroy(rule);
    Edr_Object *shape = child(content, 0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Edr_getManagerType(shape), Edr_ManagerType_Drawing);
    rule = nullptr;
    Edr_Obj_getGroupInlineStyleRule(doc_, shape, &rule);
    // The comparison works both ways: the picture frame's shape must hold a picture and the
    // rectangle must not.
    EXPECT_EQ(rule != nullptr && Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pib) != nullptr,
              want.picture);
    Edr_StyleRule_destroy(rule);
    for (Edr_Object *o : {shape, content, inner, origin, outer}) Edr_Obj_releaseHandle(doc_, o);
  });
  // Without this check the test would pass if the walk matched no container, since none of the
  // checks above would have run.
  EXPECT_EQ(seen, 2u);
}

// None of the boxes gives a height, so it has to come from the number of lines the text takes at
// the box's width. Three widths cover the usual case, a frame without a width, and one too narrow
// for a single character.
TEST_F(OdtFramesTest, SizesTextBoxesByTheirText) {
  const std::string automatic =
      "<style:style style:name=\"P24\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"12pt\"/>"
      "</style:style>";
  // A single word of 100 letters offers no space to break at, so the lines are filled by character
  // count alone.
  const std::string hundred(100, 'x');
  auto box = [&](const std::string &frameSize) {
    return "<text:p><draw:frame text:anchor-type=\"paragraph\" " + frameSize +
           "><draw:text-box>"
           "<text:p text:style-name=\"P24\">" +
           hundred + "</text:p></draw:text-box></draw:frame></text:p>";
  };
  ASSERT_EQ(importOdt(odt(content(automatic, box("svg:width=\"1in\"") + box("") + box("svg:width=\"0.01in\"")))), 0);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  forEachTyped([&](Edr_Object *g, const std::string &type) {
    int32_t w = 0, h = 0;
    // The shape made for a text box has the type "rect", so this collects one size for each box in
    // document order.
    if (type == "rect" && Edr_Obj_getPictureSize(doc_, g, &w, &h) == 0) sizes.emplace_back(w, h);
  });
  ASSERT_EQ(sizes.size(), 3u);
  // 100 characters of size 24 in a box 914400 EMU wide: 7 lines of 262128 EMU.
  EXPECT_EQ(sizes[0].first, 65536);
  // Seven lines are 1834896 EMU, a little over 2 in. For 100 characters to take seven lines, each
  // full line must hold 15 or 16 of them.
  EXPECT_EQ(sizes[0].second, OdtDraw_emuToLength(7 * 262128));
  // Without a size the box is 0x10000 EMU wide: one character a line.
  EXPECT_EQ(sizes[1].first, OdtDraw_emuToLength(0x10000));
  // The width of 65536 EMU has room for one such character but not two, which gives 100 lines for
  // 100 characters.
  EXPECT_EQ(sizes[1].second, OdtDraw_emuToLength(int64_t{100} * 262128));
  // Narrower than a character: one line.
  EXPECT_EQ(sizes[2].second, OdtDraw_emuToLength(262128));
}

// A picture in a text box's paragraph, inside a span: the text before it stays in the box's shape, which takes
// the picture, and the text after it goes on in a second shape below the picture, with the paragraph's and
// the span's styles.
TEST_F(OdtFramesTest, DrawingsInATextBoxRestartItsShapeBelowThem) {
  const std::string automatic =
      "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"end\"/>"
      "</style:style><style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
      "fo:font-weight=\"bold\"/></style:style>";
  const std::string text =
      "<text:p>body<draw:frame text:anchor-type=\"paragraph\" svg:width=\"2in\" svg:height=\"2in\"><draw:text-box>"
      "<text:p text:style-name=\"P1\">before <text:span text:style-name=\"T1\">span<draw:frame svg:width=\"1in\" "
      "svg:height=\"0.5in\"><draw:image xlink:href=\"Pictures/p.png\"/></draw:frame>tail</text:span> after</text:p>"
      "<text:p>last</text:p></draw:text-box></draw:frame>end</text:p>";
  ASSERT_EQ(importOdt(odt(content(automatic, text), "", "", {{"Pictures/p.png", kPng}})), 0);
  struct Shape {
    std::string text;
    // Starts at -1 so that a shape without a child anchor can be told from one anchored at 0,
    // which is what the first shape must have.
    int32_t y = -1;
    bool picture = false;
    Edr_Object *group = nullptr;  // the group shape holding it, unclaimed
  };
  std::vector<Shape> shapes;
  forEachTyped([&](Edr_Object *g, const std::string &type) {
    if (type != "rect") return;
    Shape shape;
    shape.text = wordml_test::textOf(doc_, g);
    Edr_StyleRule *rule = nullptr;
    // The shape's place within the group is in its attribute rule; whether it holds a picture is
    // asked of its inline rule further down.
    if (Edr_Obj_getGroupAttrStyleRule(doc_, g, &rule) == 0 && rule != nullptr) {
      if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_ChildAnchorPos))
        shape.y = p->data.position[1];
      Edr_StyleRule_destroy(rule);
    }
    rule = nullptr;
    if (Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule) == 0 && rule != nullptr) {
      shape.picture = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pib) != nullptr;
      Edr_StyleRule_destroy(rule);
    }
    // The parent's handle is released before the lambda ends. The pointer stays in the struct only
    // to be compared with the other shape's, never to be used.
    if (Edr_Obj_getParent(doc_, g, &shape.group) == 0 && shape.group != nullptr) {
      // The group's box: at the drawing's origin, its own space the frame's place and size.
      rule = nullptr;
      // If this fails, the lambda returns before the shape is stored, and the count of two below
      // fails as well.
      ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, shape.group, &rule), 0);
      ASSERT_NE(rule, nullptr);
      const Edr_Style_Property *extent = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_GroupExtent);
      const Edr_Style_Property *client =
          Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorPos);
      // The frame is 2 in by 2 in, so both extents are 2 × 65536. Restarting the text in a second
      // shape must not change the group's box.
      EXPECT_TRUE(extent != nullptr && extent->data.position[0] == 2 * 65536 && extent->data.position[1] == 2 * 65536);
      EXPECT_TRUE(client != nullptr && client->data.position[0] == 0 && client->data.position[1] == 0);
      Edr_StyleRule_destroy(rule);
      Edr_Obj_releaseHandle(doc_, shape.group);
    }
    shapes.push_back(shape);
  });
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].group, shapes[1].group) << "the box's shapes share its group shape";
  // The text of the paragraph and the start of its span stay together up to the picture; "tail"
  // belongs to the same span but must be in the next shape.
  EXPECT_EQ(shapes[0].text, "before span");
  EXPECT_TRUE(shapes[0].picture) << "the picture belongs to the text box's shape";
  EXPECT_EQ(shapes[0].y, 0);
  // A find result of 0 means the text starts with these words. More follows in the same shape, the
  // paragraph "last", so the whole string is not compared.
  EXPECT_EQ(shapes[1].text.find("tail after"), 0u) << shapes[1].text;
  EXPECT_NE(shapes[1].text.find("last"), std::string::npos) << "later paragraphs go on in the new shape";
  EXPECT_FALSE(shapes[1].picture);
  // The picture is 0.5 in high, which is 457200 EMU, and the text before it has no part in the
  // offset.
  EXPECT_EQ(shapes[1].y, OdtDraw_emuToLength(457200)) << "below the picture";
  std::string all = wordml_test::textOf(doc_, root_);
  EXPECT_LT(all.find("body"), all.find("end")) << all;
  // The reopened paragraph keeps its style, its span its run style.
  std::unique_ptr<Rules> aligned = withProperty(Edr_Style_PropertyType_TextAlign);
  size_t right = 0;
  for (Edr_StyleRule *r : aligned->items)
    right += Edr_StyleRule_getPropertyValue(r, Edr_Style_PropertyType_TextAlign) == Edr_Style_PropertyValue_Right;
  size_t bold = 0;
  walk(root_, [&](Edr_Object *g) {
    std::string own = wordml_test::textOf(doc_, g);
    // Only a group whose whole text is one of these words is looked at, which leaves out the
    // paragraphs and shapes around them. Each half of the split span should give one such group.
    if (own != "span" && own != "tail") return;
    Edr_StyleRule *rule = nullptr;
    // This asks for the group's style rule, not its inline rule, because the bold weight comes
    // from the named style T1.
    if (Edr_Obj_getStyleRule(doc_, g, &rule) == 0 && rule != nullptr) {
      bold += Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_FontWeight) == Edr_Style_PropertyValue_Bold;
      Edr_StyleRule_destroy(rule);
    }
  });
  EXPECT_EQ(bold, 2u) << "the span's text on both sides of the picture";
}

// Drawings in a frame's text that have no paragraph of the text to stand in, or stand in a link, leave the text
// where it is; a custom shape in the text draws nothing into the frame's shape.
TEST_F(OdtFramesTest, DrawingsElsewhereInAFramesTextLeaveItWhole) {
  // One paragraph of the box holds both cases: a picture inside a link and, after it, a custom
  // shape directly in the paragraph.
  const std::string text =
      "<text:p><draw:frame text:anchor-type=\"paragraph\" svg:width=\"2in\" svg:height=\"2in\"><draw:text-box>"
      "<text:p>a <text:a xlink:href=\"http://example.com/\">link<draw:frame svg:width=\"1in\" svg:height=\"1in\">"
      "<draw:image xlink:href=\"Pictures/p.png\"/></draw:frame>more</text:a> b"
      "<draw:custom-shape svg:width=\"1in\" svg:height=\"1in\"><draw:enhanced-geometry svg:viewBox=\"0 0 10 10\" "
      "draw:enhanced-path=\"M 0 0 L 10 10 N\"/></draw:custom-shape> c</text:p>"
      "</draw:text-box></draw:frame></text:p>";
  ASSERT_EQ(importOdt(odt(content("", text), "", "", {{"Pictures/p.png", kPng}})), 0);
  std::vector<std::string> texts;
  forEachTyped([&](Edr_Object *g, const std::string &type) {
    if (type == "rect") texts.push_back(wordml_test::textOf(doc_, g));
  });
  ASSERT_EQ(texts.size(), 2u) << "the custom shape restarts the box, the picture in the link does not";
  // The text runs through the link without a break, "a ", "link", "more" and " b", although the
  // picture stands between "link" and "more". The custom shape after " b" is what ends this shape.
  EXPECT_EQ(texts[0], "a linkmore b");
  EXPECT_EQ(texts[1], " c");
  // The custom shape has a valid path, so vertices would be found here if it had been drawn.
  EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_pVertices)->size(), 0u);
}

// The rules of the runs of fontwork text, in document order.
class OdtFontworkTest : public OdtFramesTest {
 protected:
  // The style rules of the runs (styled groups holding text) that fontwork styles.
  std::vector<Edr_StyleRule *> runRules() {
    // The rules collected here belong to the caller, which has to destroy each of them.
    std::vector<Edr_StyleRule *> out;
    {
      walk(root_, [&](Edr_Object *g) {
        uint32_t atom = 0;
        Edr_StyleRule *rule = nullptr;
        Edr_Object *first = nullptr;
        // A run is told by its first child being text. The answer is kept in a flag so that the
        // child's handle can be released before any of the early returns.
        bool text = Edr_Obj_getFirstChild(doc_, g, &first) == 0 && first != nullptr && Edr_Obj_isText(doc_, first);
        Edr_Obj_releaseHandle(doc_, first);
        // The rule is reached through the group's first style: the atom serves as the selector to
        // look up in the style sheet. A group without a style, or whose style has no rule, is not
        // counted as a run.
        if (!text || Edr_Obj_getGroupStyleByIndex(doc_, g, 0, &atom) != 0 || atom == 0 ||
            Edr_StyleSheet_findRuleBySelector(doc_, atom, &rule) != 0 || rule == nullptr)
          return;
        // Any one of the three is enough. Text from a shape with neither fill nor stroke has no
        // colour and no decoration, and is still listed by its font size.
        if (Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Color) != nullptr ||
            Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_TextDecoration) != nullptr ||
            Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_FontSize) != nullptr)
          out.push_back(rule);
        else
          Edr_StyleRule_destroy(rule);
      });
    }
    return out;
  }
  static int32_t sizeOf(const Edr_StyleRule *rule) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_FontSize);
    // Returns 0 for a rule without a font size.
    return p != nullptr ? Edr_Style_getPropertyLength(p) : 0;
  }
  // Builds a shape 4 in by 1 in with its text on a straight path. In the tests the mode "shape"
  // stretches the text to the frame and "normal" leaves its size alone. The arguments go into the
  // markup unescaped, so paragraphs must be well-formed XML.
  static std::string shape(const std::string &style, const std::string &mode, const std::string &paragraphs) {
    return "<text:p><draw:custom-shape draw:style-name=\"" + style +
           "\" text:anchor-type=\"paragraph\" "
           "svg:width=\"4in\" svg:height=\"1in\">" +
           paragraphs +
           "<draw:enhanced-geometry svg:viewBox=\"0 0 21600 "
           "21600\" draw:text-path=\"true\" draw:text-path-mode=\"" +
           mode +
           "\" draw:enhanced-path=\"M 0 0 L 21600 0 "
           "N\"/></draw:custom-shape></text:p>";
  }
  // Two styles hold a value that must lose: "fade" has a red fill colour beside its gradient, and
  // "plain" a blue stroke colour with the stroke turned off.
  const std::string styles_ =
      "<style:style style:name=\"red\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
      "draw:fill-color=\"#ff0000\"/></style:style>"
      "<style:style style:name=\"white\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
      "draw:fill-color=\"#ffffff\" svg:stroke-color=\"#0000ff\"/></style:style>"
      "<style:style style:name=\"fade\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"gradient\" "
      "draw:fill-gradient-name=\"g\" draw:fill-color=\"#ff0000\"/></style:style>"
      "<style:style style:name=\"plain\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"none\" "
      "draw:stroke=\"none\" svg:stroke-color=\"#0000ff\"/></style:style>";
  // The gradient is defined in the styles part, while the style that names it is in the content
  // part, so the two meet only by the name "g".
  const std::string gradient_ =
      "<office:styles><draw:gradient draw:name=\"g\" draw:style=\"linear\" draw:start-color=\"#00ff00\" "
      "draw:end-color=\"#ffffff\"/></office:styles>";
  std::string stylesPart() {
    return std::string("<office:document-styles ") + odt_test::kNamespaces + ">" + gradient_ +
           "</office:document-styles>";
  }
};

// Without fonts to measure with, fontwork text keeps its size and still takes the shape's colour or outline.
TEST_F(OdtFontworkTest, TakesTheShapesColourOrOutline) {
  const std::string text =
      shape("red", "shape", "<text:p>Red</text:p>") + shape("white", "normal", "<text:p>Outlined</text:p>") +
      shape("fade", "normal", "<text:p>Green</text:p>") + shape("plain", "shape", "<text:p>Plain</text:p>");
  ASSERT_EQ(importOdt(odt(content(styles_, text), stylesPart())), 0);
  std::vector<Edr_StyleRule *> rules = runRules();
  // Each shape has one paragraph with one run, so the index of a rule is the index of its shape:
  // red, white, fade, plain.
  ASSERT_EQ(rules.size(), 4u);
  // Packs the colour as 0xRRGGBB so that it can be compared with the digits in the markup. The
  // rule must hold the property asked for.
  auto colour = [](const Edr_StyleRule *r, int32_t id) {
    Edr_Style_Color c = Edr_Style_getPropertyColor(Edr_StyleRule_getProperty(r, id));
    return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  };
  EXPECT_EQ(colour(rules[0], Edr_Style_PropertyType_Color), 0xff0000u);
  EXPECT_EQ(sizeOf(rules[0]), sizeOf(rules[3])) << "text that measures nothing keeps its size";
  EXPECT_EQ(Edr_StyleRule_getProperty(rules[1], Edr_Style_PropertyType_Color), nullptr) << "white is no colour";
  // White text would not show on a white page, so the shape's blue stroke is used and the letters
  // are outlined instead.
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rules[1], Edr_Style_PropertyType_TextDecoration),
            Edr_Style_PropertyValue_Outline);
  EXPECT_EQ(colour(rules[1], Edr_Style_PropertyType_OutlineColor), 0x0000ffu);
  // The gradient runs from 00ff00 to ffffff. Its start is taken, not the style's own fill colour
  // ff0000.
  EXPECT_EQ(colour(rules[2], Edr_Style_PropertyType_Color), 0x00ff00u) << "the gradient's first colour";
  EXPECT_EQ(Edr_StyleRule_getProperty(rules[3], Edr_Style_PropertyType_Color), nullptr) << "no fill, no colour";
  EXPECT_EQ(Edr_StyleRule_getProperty(rules[3], Edr_Style_PropertyType_TextDecoration), nullptr)
      << "no stroke, no outline";
  for (Edr_StyleRule *r : rules) Edr_StyleRule_destroy(r);
}

// The widest paragraph is measured at 8 pt, and the size grows by the ratio of frame to text.
// Lengths are in 65536ths of an inch, so 8 pt is 8/72 × 65536 = 7281.8, cut to 7281. Four times
// the frame gives 29127, not 4 × 7281 = 29124, so the cut comes after the scaling. A frame or text
// of width 0 gives 0, and a result too large for 32 bits stops at INT32_MAX.
TEST(OdtFontworkSize, FitsTheWidestParagraphToTheFrame) {
  const struct {
    int32_t frame;
    int64_t widest;
    int32_t size;
  } cases[] = {
      {65536, 65536, 7281},       // as wide as the frame at 8 pt: 8 pt
      {4 * 65536, 65536, 29127},  // a quarter of it: 32 pt
      {65536, 0, 0},              // nothing measured: the size stays
      {0, 65536, 0},
      {INT32_MAX, 1, INT32_MAX},
  };
  for (const auto &c : cases) EXPECT_EQ(OdtDraw_fontworkSize(c.frame, c.widest), c.size) << c.frame << " " << c.widest;
}

// Measured with real fonts: the size makes the widest paragraph span the frame.
class OdtFontworkMeasuredTest : public OdtFontworkTest {
 protected:
  // The base set-up runs first because everything below works on ctx_. The file system and the
  // property handlers are started before the fonts, whose library is named by a rom: URL.
  void SetUp() override {
    OdtFontworkTest::SetUp();
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    // The second half of the font start-up takes the library's location, so the URL is kept until
    // this call has returned.
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
  }
  void TearDown() override {
    // The document is dropped while the fonts are still up. The services then go in the reverse of
    // the order they were started in, and the base comes last because the calls before it need
    // ctx_.
    dropDocument();
    Font_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    OdtFontworkTest::TearDown();
  }
};

TEST_F(OdtFontworkMeasuredTest, SizesStretchedTextByItsWidestParagraph) {
  const std::string text =
      shape("red", "shape", "<text:p>abcd</text:p>") + shape("red", "shape", "<text:p>abcdabcd</text:p>") +
      shape("red", "shape", "<text:p>ab</text:p><text:p>abcd<text:span>abcd</text:span></text:p>") +
      shape("red", "normal", "<text:p>abcd</text:p>");
  ASSERT_EQ(importOdt(odt(content(styles_, text), stylesPart())), 0);
  std::vector<Edr_StyleRule *> rules = runRules();
  // The shapes give 1, 1, 3 and 1 runs: the third has "ab" in one paragraph and two runs of "abcd"
  // in the other.
  ASSERT_EQ(rules.size(), 6u);
  const int32_t four = sizeOf(rules[0]), eight = sizeOf(rules[1]);
  // 7281 is 8 pt, the size the text is measured at, so the stretched text must have grown.
  EXPECT_GT(four, 7281) << "four letters at 8 pt are narrower than 4 in";
  // The tolerance is 2 percent of the size.
  EXPECT_NEAR(four, 2 * eight, four / 50) << "twice the text, half the size";
  // The two runs of the widest paragraph measure as the one run of the same text, but for rounding.
  for (int i = 2; i < 5; i++) {
    EXPECT_EQ(sizeOf(rules[i]), sizeOf(rules[2])) << "every run of the shape takes one size";
    // The two runs add up to the eight letters of the second shape, so the sizes agree to one part
    // in a thousand. Had "ab" been measured instead, the size would be about four times as large.
    EXPECT_NEAR(sizeOf(rules[i]), eight, eight / 1000) << "the widest paragraph's";
  }
  EXPECT_NE(sizeOf(rules[5]), four) << "unstretched text keeps its size";
  // The mode affects only the size: the text still takes the shape's fill colour.
  EXPECT_NE(Edr_StyleRule_getProperty(rules[5], Edr_Style_PropertyType_Color), nullptr);
  for (Edr_StyleRule *r : rules) Edr_StyleRule_destroy(r);
}

}  // namespace
