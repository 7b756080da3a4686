// Drawing frames through whole imports: anchoring and wrap of frames, pictures of corpus documents, text
// boxes with their paragraphs, custom shapes with their paths, and graphic styles from the styles parts.
#include "odt_fixture.h"

#include "odt/draw.h"

#include "drawing/drawinginfo.h"
#include "drawing/picture.h"
#include "edr/services.h"
#include "fs/fss.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "package/packfss.h"
#include "pal/shutdown.h"
#include "testsupport/testsupport.h"
#include "wordml/hooks.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using odt_test::content;
using odt_test::odt;

class OdtFramesTest : public odt_test::OdtTest {
 protected:
  // Pictures are read from the package's parts and decoded as the engine does.
  void SetUp() override {
    OdtTest::SetUp();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialiseMultiple(ctx_, Fs_Systems_registerPackFss, Fs_Registrant_Package), 0);
    static Edr_VisualServices visual = [] {
      Edr_VisualServices table{};
      Edr_Drawing_fillVisualServices(&table);
      return table;
    }();
    Edr_Services_installVisual(&visual);
    // The drawing registry with its picture store, which the engine has the importer give every document.
    Wordml_Hooks hooks = *Wordml_getHooks();
    hooks.drawingInfoCreate = [](Edr *doc) -> long { return Edr_DrawingInfo_create(doc, nullptr, 0); };
    Wordml_installHooks(&hooks);
  }
  void TearDown() override {
    dropDocument();
    Edr_Services_installVisual(nullptr);
    Fs_finaliseMultiple(ctx_, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    if (ctx_->image != nullptr) Image_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    OdtTest::TearDown();
  }
  // Every group below the root, in document order.
  void walk(Edr_Object *object, const std::function<void(Edr_Object *)> &visit) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child)) {
        visit(child);
        walk(child, visit);
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  // The groups whose inline rule holds the property.
  // The inline rules (copies) of the groups that hold the property.
  struct Rules {
    std::vector<Edr_StyleRule *> items;
    size_t size() const { return items.size(); }
    ~Rules() {
      for (Edr_StyleRule *r : items) Edr_StyleRule_destroy(r);
    }
  };
  std::unique_ptr<Rules> withProperty(int32_t property) {
    auto out = std::make_unique<Rules>();
    walk(root_, [&](Edr_Object *g) {
      Edr_StyleRule *rule = nullptr;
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
  std::vector<Wrap> wraps() {
    std::vector<Wrap> out;
    walk(root_, [&](Edr_Object *g) {
      Wrap w;
      if (Edr_Obj_getPictureTextWrap(doc_, g, &w.wrap, &w.side, &w.z) == 0 && w.wrap != 0) out.push_back(w);
    });
    return out;
  }
  // Every typed group with its type's name.
  void forEachTyped(const std::function<void(Edr_Object *, const std::string &)> &visit) {
    walk(root_, [&](Edr_Object *g) {
      uint32_t atom = 0;
      char *name = nullptr;
      if (Edr_Obj_getGroupType(doc_, g, &atom) == 0 && atom != 0 && Edr_Dict_getCharString(doc_, atom, &name) == 0 &&
          name != nullptr)
        visit(g, name);
      Pal_Mem_free(name);
    });
  }
  std::vector<std::string> groupTypes() {
    std::vector<std::string> out;
    forEachTyped([&](Edr_Object *, const std::string &type) { out.push_back(type); });
    return out;
  }
};

const std::string kGraphicStyles =
    "<style:style style:name=\"fr1\" style:family=\"graphic\"><style:graphic-properties style:wrap=\"right\" "
    "style:vertical-pos=\"top\" style:horizontal-pos=\"center\"/></style:style>"
    "<style:style style:name=\"fr2\" style:family=\"graphic\"><style:graphic-properties style:wrap=\"run-through\" "
    "style:run-through=\"background\"/></style:style>";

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
  EXPECT_EQ(w[1].z, 0);
  EXPECT_EQ(w[2].wrap, Edr_Style_PropertyValue_Inline) << "no anchor type is inline";
  EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_pib)->size(), 0u) << "a missing picture adds none";
}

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
  EXPECT_EQ(wraps().size(), 3u) << "the curved connector adds nothing";
  std::unique_ptr<Rules> paths = withProperty(Edr_Style_PropertyType_Drawing_pVertices);
  ASSERT_EQ(paths->size(), 1u);
  int64_t count = 0, size = 0;
  auto *vertices = static_cast<int32_t *>(Edr_Style_getPropertyArray(
      Edr_StyleRule_getProperty(paths->items[0], Edr_Style_PropertyType_Drawing_pVertices), &count, &size));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(vertices[0], 457200) << "the late formula's point, scaled into the frame";
  EXPECT_EQ(vertices[1], 0);
  // The rectangle is filled with the default colour, the line is not.
  EXPECT_EQ(withProperty(Edr_Style_PropertyType_Drawing_fillColor)->size(), 2u) << "the custom shape and the rectangle";
}

TEST_F(OdtFramesTest, PutsTextBoxParagraphsInTheirShape) {
  const std::string text =
      "<text:p>before</text:p><text:p><draw:frame text:anchor-type=\"paragraph\" svg:width=\"1in\">"
      "<draw:text-box fo:min-height=\"0.5in\"><text:p>inside the box</text:p></draw:text-box></draw:frame>after</text:p>";
  ASSERT_EQ(importOdt(odt(content("", text))), 0);
  std::string all = wordml_test::textOf(doc_, root_);
  EXPECT_NE(all.find("inside the box"), std::string::npos) << all;
  EXPECT_NE(all.find("after"), std::string::npos) << all;
  EXPECT_EQ(wraps().size(), 1u);
}

TEST_F(OdtFramesTest, CorpusPicturesBecomePictureGroups) {
  const std::pair<const char *, size_t> files[] = {
      {"lo--poi--test-data_document_Bug50936_1.odt", 27},
      {"lo--poi--test-data_document_word_with_embeded.odt", 4},
      {"lo--poi--test-data_document_issue_51265_1.odt", 1},
      // Of its two pictures the EMF one does not decode, and a picture that gives nothing adds nothing.
      {"lo--poi--test-data_integration_stress010.odt", 1},
      {"lo--poi--test-data_integration_test_recursive_embedded.odt", 1},
  };
  for (const auto &f : files) {
    TearDown();
    SetUp();
    const std::string path = std::string(QZ_CORPUS_DIR) + "/doc/" + f.first;
    if (FILE *probe = std::fopen(path.c_str(), "rb")) {
      std::fclose(probe);
    } else {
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
  Edr_Style_Color fill{};
  std::unique_ptr<Rules> filled = withProperty(Edr_Style_PropertyType_Drawing_fillColor);
  for (Edr_StyleRule *r : filled->items) {
    Edr_Style_Color c = Edr_Style_getPropertyColor(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Drawing_fillColor));
    if (c.b == 0xff) fill = c;
  }
  EXPECT_EQ(fill.r, 0x33);
  EXPECT_EQ(fill.g, 0x66);
}

TEST_F(OdtFramesTest, SizesTextBoxesByTheirText) {
  const std::string automatic =
      "<style:style style:name=\"P24\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"12pt\"/>"
      "</style:style>";
  const std::string hundred(100, 'x');
  auto box = [&](const std::string &frameSize) {
    return "<text:p><draw:frame text:anchor-type=\"paragraph\" " + frameSize + "><draw:text-box>"
           "<text:p text:style-name=\"P24\">" + hundred + "</text:p></draw:text-box></draw:frame></text:p>";
  };
  ASSERT_EQ(importOdt(odt(content(automatic, box("svg:width=\"1in\"") + box("") + box("svg:width=\"0.01in\"")))), 0);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  forEachTyped([&](Edr_Object *g, const std::string &type) {
    int32_t w = 0, h = 0;
    if (type == "rect" && Edr_Obj_getPictureSize(doc_, g, &w, &h) == 0) sizes.emplace_back(w, h);
  });
  ASSERT_EQ(sizes.size(), 3u);
  // 100 characters of size 24 in a box 914400 EMU wide: 7 lines of 262128 EMU.
  EXPECT_EQ(sizes[0].first, 65536);
  EXPECT_EQ(sizes[0].second, OdtDraw_emuToLength(7 * 262128));
  // Without a size the box is 0x10000 EMU wide: one character a line.
  EXPECT_EQ(sizes[1].first, OdtDraw_emuToLength(0x10000));
  EXPECT_EQ(sizes[1].second, OdtDraw_emuToLength(int64_t{100} * 262128));
  // Narrower than a character: one line.
  EXPECT_EQ(sizes[2].second, OdtDraw_emuToLength(262128));
}

}  // namespace
