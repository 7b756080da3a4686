// HWPX drawing objects: the common attribute readers, the placement of objects in their runs, containers with
// the objects they skip, equations with their script, and the corpus files with drawings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/text.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_drawing.h"
#include "hwpx_package.h"
#include "pal/mem.h"

namespace {

using hwpx_test::Parts;

const std::string kNs = "xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:hc=\"" + hwpx_test::kCoreNs +
                        "\" xmlns:hp=\"" + hwpx_test::kParagraphNs + "\"";

std::string header(const std::string &paraPr = "") {
  return "<hh:head " + kNs +
         "><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
         "face=\"F0\"/></hh:fontface></hh:fontfaces><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" "
         "height=\"1000\"/></hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\">" +
         paraPr + "</hh:paraPr></hh:paraProperties></hh:refList></hh:head>";
}

std::string section(const std::string &run) {
  return "<hs:sec xmlns:hs=\"" + hwpx_test::kSectionNs + "\" " + kNs +
         "><hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\">" + run +
         "</hp:run></hp:p></hs:sec>";
}

std::string pos(const std::string &treatAsChar, const std::string &vertRelTo) {
  return "<hp:pos treatAsChar=\"" + treatAsChar + "\" vertRelTo=\"" + vertRelTo +
         "\" horzRelTo=\"PARA\" vertOffset=\"0\" horzOffset=\"0\"/>";
}

std::string rect(const std::string &position) {
  return "<hp:rect id=\"1\" zOrder=\"0\" textWrap=\"TOP_AND_BOTTOM\" ratio=\"0\"><hp:offset x=\"0\" y=\"0\"/>"
         "<hp:orgSz width=\"7200\" height=\"3600\"/><hp:curSz width=\"0\" height=\"0\"/>"
         "<hp:sz width=\"7200\" widthRelTo=\"ABSOLUTE\" height=\"3600\" heightRelTo=\"ABSOLUTE\"/>" +
         position + "<hp:outMargin left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/></hp:rect>";
}

std::string equation(const std::string &script, const std::string &between = "") {
  return "<hp:equation id=\"2\" baseUnit=\"1000\" baseLine=\"85\" textWrap=\"TOP_AND_BOTTOM\">" + between +
         "<hp:sz width=\"3000\" widthRelTo=\"ABSOLUTE\" height=\"1000\" heightRelTo=\"ABSOLUTE\"/>" + between +
         pos("1", "PARA") + between + "<hp:shapeComment>comment</hp:shapeComment>" + between + "<hp:script>" +
         script + "</hp:script>" + between + "</hp:equation>";
}

std::string text(const std::string &t) { return "<hp:t>" + t + "</hp:t>"; }

class HwpxDrawingTest : public hwpx_test::HwpxTest {
 protected:
  long import(const std::string &run, const std::string &paraPr = "") {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", header(paraPr));
    hwpx_test::setPart(parts, "Contents/section0.xml", section(run));
    File *file = packageFile(parts);
    if (file == nullptr) return -1;
    long err = Hwpx_translateFile(ctx_, &file, doc_, root_);
    File_close(file);
    return err;
  }

  // A new empty document for the next import.
  void reset() {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }

  std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &c), 0);
    while (c != nullptr) {
      out.push_back(c);
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      c = next;
    }
    return out;
  }
  void release(std::vector<Edr_Object *> &objects) {
    for (Edr_Object *o : objects) Edr_Obj_releaseHandle(doc_, o);
    objects.clear();
  }

  // The text under an object, depth first, and the number of paths.
  void walk(Edr_Object *o, std::string *chars, int *paths) {
    if (Edr_Obj_isText(doc_, o)) {
      char16_t *t = nullptr;
      EXPECT_EQ(Edr_Obj_getText(doc_, o, &t), 0);
      for (const char16_t *c = t; c != nullptr && *c != 0; ++c) *chars += *c < 0x80 ? static_cast<char>(*c) : '?';
      Pal_Mem_free(t);
      return;
    }
    if (Edr_Obj_isPath(doc_, o)) ++*paths;
    if (!Edr_Obj_isGroup(doc_, o)) return;
    std::vector<Edr_Object *> kids = children(o);
    for (Edr_Object *k : kids) walk(k, chars, paths);
    release(kids);
  }

  // The first paragraph's children: "T:text" for text (an equation's drawing included), "D<paths>" for a
  // drawing, "E:text" for a drawing with text, "G" for an empty group.
  std::string describe() {
    std::vector<Edr_Object *> sections = children(root_);
    std::string out;
    if (!sections.empty()) {
      std::vector<Edr_Object *> paragraphs = children(sections[0]);
      if (!paragraphs.empty()) {
        std::vector<Edr_Object *> kids = children(paragraphs[0]);
        for (Edr_Object *k : kids) {
          std::string chars;
          int paths = 0;
          walk(k, &chars, &paths);
          if (!out.empty()) out += " ";
          if (paths == 0 && !chars.empty() && chars != "\n")
            out += "T:" + chars;
          else if (paths > 0 && chars.empty())
            out += "D" + std::to_string(paths);
          else if (paths > 0)
            out += "E:" + chars;
          else
            out += chars == "\n" ? "LF" : "G";
        }
        release(kids);
      }
      release(paragraphs);
    }
    release(sections);
    return out;
  }
};

// ---- Readers ------------------------------------------------------------------------------------------------

TEST(HwpxDrawingReaders, PositionFlagsAndRelations) {
  struct Case {
    std::vector<const char *> attrs;
    uint32_t before, after;
  } cases[] = {
      {{"treatAsChar", "1"}, 0, 1},
      {{"treatAsChar", "true"}, 1, 0},  // only a leading '1' sets the bit
      {{"treatAsChar", "0", "vertRelTo", "PARA"}, 1, 2u << 3},
      {{"vertRelTo", "SOMEWHERE"}, 1u << 3, 1u << 3},
      {{"horzRelTo", "PARA", "horzAlign", "RIGHT"}, 0, 3u << 8 | 2u << 10},
      {{"allowOverlap", "1", "affectLSpacing", "1"}, 0, 1u << 14 | 1u << 2},
  };
  for (const Case &c : cases) {
    Hangul_ObjectProperties o{};
    o.common.attributes = c.before;
    std::vector<const char *> a = c.attrs;
    a.push_back(nullptr);
    EXPECT_EQ(HwpML_Common_readObjPosition(&o, a.data()), 0);
    EXPECT_EQ(o.common.attributes, c.after) << c.attrs[0] << "=" << c.attrs[1];
  }
  EXPECT_EQ(HwpML_Common_readObjPosition(nullptr, nullptr), Hwpx_Err_Structure);
}

TEST(HwpxDrawingReaders, TextWrapChangesOnlyForThreeValues) {
  const struct {
    const char *value;
    uint32_t wrap;
  } cases[] = {{"IN_FRONT_OF_TEXT", 3}, {"BEHIND_TEXT", 2}, {"TOP_AND_BOTTOM", 1}, {"SQUARE", 5}, {"TIGHT", 5}};
  for (const auto &c : cases) {
    Hangul_ObjectProperties o{};
    o.common.attributes = 5u << 21 | 1;
    const char *a[] = {"textWrap", c.value, "zOrder", "-3", nullptr};
    EXPECT_EQ(HwpML_Common_readShapeComponentAttrs(&o, nullptr, a), 0);
    EXPECT_EQ(o.common.attributes, c.wrap << 21 | 1) << c.value;
    EXPECT_EQ(o.common.zOrder, -3);
  }
  HwpxShapeFrame frame{};
  const char *a[] = {"groupLevel", "2", "ratio", "20", nullptr};
  EXPECT_EQ(HwpML_Common_readShapeComponentAttrs(&frame.object, nullptr, a), 0);
  EXPECT_EQ(frame.groupLevel, 0);
  EXPECT_EQ(HwpML_Common_readShapeComponentAttrs(&frame.object, &frame, a), 0);
  EXPECT_EQ(frame.groupLevel, 2);
  EXPECT_EQ(frame.object.curvature, 20);
}

TEST(HwpxDrawingReaders, MatrixPairsOpenWithScaleAndCloseWithRotation) {
  Hangul_ObjectProperties o{};
  const char *none[] = {nullptr};
  const char *rot[] = {"e1", "0.5", "e5", "0.25", nullptr};
  const char *sca[] = {"e1", "2", "e2", "0", "e3", "0", "e4", "0", "e5", "3", "e6", "0", nullptr};
  ASSERT_EQ(HwpML_Common_readObjRenderingInfo(&o, none), 0);
  // A rotation before any scale changes nothing.
  EXPECT_EQ(HwpML_Common_readObjRotationMatrix(&o, rot), 0);
  EXPECT_EQ(o.element.pairCount, 0);
  EXPECT_EQ(o.element.pairs[0].rotation.a, 0.0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(HwpML_Common_readObjScaleMatrix(&o, sca), 0);
    EXPECT_EQ(o.element.pairCount, i);
    EXPECT_EQ(o.element.pairs[i - 1].scale.a, 2.0);
    EXPECT_EQ(o.element.pairs[i - 1].scale.d, 3.0);
  }
  EXPECT_EQ(HwpML_Common_readObjRotationMatrix(&o, rot), 0);
  EXPECT_EQ(o.element.pairs[3].rotation.a, 0.5);
  EXPECT_EQ(o.element.pairs[3].rotation.d, 0.25);
  EXPECT_EQ(o.element.pairs[2].rotation.a, 0.0);
  const char *trans[] = {"e3", "7200", "e6", "-5", "e7", "9", nullptr};
  EXPECT_EQ(HwpML_Common_readObjTransMatrix(&o, trans), 0);
  EXPECT_EQ(o.element.translation.e, 7200.0);
  EXPECT_EQ(o.element.translation.f, -5.0);
  // A new rendering info starts the list again.
  ASSERT_EQ(HwpML_Common_readObjRenderingInfo(&o, none), 0);
  EXPECT_EQ(o.element.pairCount, 0);
  Hangul_Util_freeImageProperty(&o);
  // Without a rendering info a scale matrix has nowhere to go.
  EXPECT_EQ(HwpML_Common_readObjScaleMatrix(&o, sca), 0);
  EXPECT_EQ(o.element.pairCount, 0);
}

TEST(HwpxDrawingReaders, MarginsKeepTheirLowSixteenBits) {
  Hangul_ObjectProperties o{};
  const char *a[] = {"left", "-1", "right", "70000", "top", "5", "bottom", "-32769", nullptr};
  EXPECT_EQ(HwpML_Common_readObjOutMargin(&o, a), 0);
  EXPECT_EQ(static_cast<uint16_t>(o.common.outerMargins[0]), 0xFFFF);
  EXPECT_EQ(static_cast<uint16_t>(o.common.outerMargins[1]), 70000 & 0xFFFF);
  EXPECT_EQ(o.common.outerMargins[2], 5);
  EXPECT_EQ(static_cast<uint16_t>(o.common.outerMargins[3]), static_cast<uint16_t>(-32769));
  EXPECT_EQ(HwpML_Common_readObjInMargin(&o, a), 0);
  EXPECT_EQ(o.innerMargins[0], 0xFFFF);
  // The second pass only runs when both of its destinations are given.
  int32_t l = 0, r = 0, t = 9;
  EXPECT_EQ(getXYWZ(a, &l, &r, &t, nullptr), 0);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(t, 9);
}

TEST(HwpxDrawingReaders, SizeFromScaleSaturates) {
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, 0x10000), 7200u);
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, 0x8000), 3600u);
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, 0), 7200u);  // a zero scale keeps the initial size
  EXPECT_EQ(HwpML_Common_sizeFromScale(UINT32_MAX, INT32_MAX), UINT32_MAX);
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, -0x10000), 0u);
  EXPECT_EQ(HwpML_Common_lengthToUnits(65536), 7200);
  EXPECT_EQ(HwpML_Common_lengthToUnits(-65536), -7200);
}

TEST(HwpxDrawingReaders, EveryDrawingRowNamesAKnownElement) {
  HwpML_Parser_Tables *tables = HwpML_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  for (uint32_t node : {HwpML_Node_Rect, HwpML_Node_Picture, HwpML_Node_Ellipse, HwpML_Node_Line, HwpML_Node_Polygon,
                        HwpML_Node_Curve, HwpML_Node_Container, HwpML_Node_Equation, HwpML_Node_RunSwitch,
                        HwpML_Node_Chart, HwpML_Node_Run}) {
    const HwpML_Parser_TableNode &n = tables->nodes[node];
    EXPECT_GT(n.rowCount, 0) << node;
    for (int64_t i = 0; i < n.rowCount; ++i) EXPECT_NE(n.rows[i].tagId, HwpML_TagId_Any) << node << " row " << i;
  }
  // A container has no rows for containers, arcs, equations, charts and tables.
  const HwpML_Parser_TableNode &c = tables->nodes[HwpML_Node_Container];
  for (const char *name : {"container", "arc", "equation", "chart", "tbl"})
    for (int64_t i = 0; i < c.rowCount; ++i) EXPECT_NE(c.rows[i].tagId, Owpml_tagIdOf(Owpml_Ns_Paragraph, name));
  HwpML_Parser_Tables_destroy(tables);
}

// ---- Placement ----------------------------------------------------------------------------------------------

TEST_F(HwpxDrawingTest, PaperRelativeShapesWaitForTheRunsEnd) {
  ASSERT_EQ(import(text("A") + rect(pos("0", "PAPER")) + text("B")), 0);
  EXPECT_EQ(describe(), "T:A T:B D1");
}

TEST_F(HwpxDrawingTest, ParagraphRelativeAndInlineShapesStandInTextOrder) {
  ASSERT_EQ(import(text("A") + rect(pos("0", "PARA")) + text("B")), 0);
  EXPECT_EQ(describe(), "T:A D1 T:B");
  reset();
  ASSERT_EQ(import(text("C") + rect(pos("1", "PAPER")) + text("D")), 0);
  EXPECT_EQ(describe(), "T:C D1 T:D");
}

TEST_F(HwpxDrawingTest, ContainersAreMadeAtTheirStartAndSkipWhatTheyCannotHold) {
  const std::string inner = rect(pos("0", "PARA")) +
                            "<hp:arc/><hp:container>" + rect(pos("0", "PARA")) +
                            "</hp:container><hp:equation><hp:script>a</hp:script></hp:equation><hp:tbl/>" +
                            "<hp:ellipse><hp:sz width=\"100\" height=\"100\"/></hp:ellipse>";
  const std::string c = "<hp:container id=\"3\" textWrap=\"SQUARE\">" + inner +
                        "<hp:sz width=\"7200\" height=\"3600\"/>" + pos("0", "PAPER") + "</hp:container>";
  ASSERT_EQ(import(text("A") + c + text("B")), 0);
  // The paths of its rectangle and its ellipse (a container draws no path of its own); nothing of the
  // skipped elements.
  EXPECT_EQ(describe(), "T:A D2 T:B");
}

TEST_F(HwpxDrawingTest, PictureWithoutImageAddsNothing) {
  ASSERT_EQ(import(text("A") + "<hp:pic id=\"4\"><hp:sz width=\"10\" height=\"10\"/>" + pos("1", "PARA") +
                   "</hp:pic>" + text("B")),
            0);
  EXPECT_EQ(describe(), "T:A T:B");
}

TEST_F(HwpxDrawingTest, SwitchTakesOnlyCharts) {
  ASSERT_EQ(import(text("A") + "<hp:switch><hp:case hp:required-namespace=\"x\"><hp:chart chartIDRef=\"Chart/c.xml\">"
                               "<hp:sz width=\"7200\" height=\"7200\"/></hp:chart></hp:case><hp:default>" +
                   rect(pos("1", "PARA")) + "</hp:default></hp:switch>" + text("B")),
            0);
  // Until a chart converter is set the chart adds nothing, and the fallback is skipped.
  EXPECT_EQ(describe(), "T:A T:B");
}

// ---- Equations ----------------------------------------------------------------------------------------------

TEST_F(HwpxDrawingTest, EquationScriptsReachTheEquationRoadWhole) {
  // Split around an entity reference, and pretty-printed: the comment and white space stay out.
  // The equation's drawing is its typeset text: the whole script, the comment left out.
  ASSERT_EQ(import(text("A") + equation("x &lt; y") + text("B")), 0);
  EXPECT_EQ(describe(), "T:A T:x<y T:B");
}

TEST_F(HwpxDrawingTest, PrettyPrintedEquationGivesTheSameDrawing) {
  ASSERT_EQ(import(equation("x &lt; y")), 0);
  const std::string plain = describe();
  EXPECT_EQ(plain, "T:x<y LF");
  reset();
  ASSERT_EQ(import(equation("x &lt; y", "\n    ")), 0);
  EXPECT_EQ(describe(), plain);
}

TEST_F(HwpxDrawingTest, RejectedEquationsLeaveNothingAndEmptyOnesTheirContainer) {
  ASSERT_EQ(import(text("A") + equation("{a over") + text("B")), 0);
  EXPECT_EQ(describe(), "T:A T:B");
  reset();
  ASSERT_EQ(import(text("A") + equation("") + text("B")), 0);
  EXPECT_EQ(describe(), "T:A G T:B");
}

// ---- Corpus -------------------------------------------------------------------------------------------------

TEST_F(HwpxDrawingTest, CorpusDrawingsImport) {
  const std::string dir = "/work/shared/corpus/hangul/hwpxlib--testFile_";
  for (const char *name : {"reader_writer_SimpleRectangle", "reader_writer_SimpleContainer",
                           "reader_writer_SimpleEquation", "tool_finder_TestFinder", "reader_writer_SimpleLine"}) {
    File *file = openFile(dir + name + ".hwpx", File_Flag_Read);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(Hwpx_translateFile(ctx_, &file, doc_, root_), 0) << name;
    if (file != nullptr) File_close(file);
  }
}

}  // namespace

namespace {

// ---- Shapes -------------------------------------------------------------------------------------------------

uint32_t headShape(const Hangul_ShapeLine &l) { return (l.attributes >> Hangul_Line_StartArrowShift) & Hangul_Line_ArrowMask; }

TEST(HwpxShapeReaders, LineShapesShortAndLong) {
  const char *arrow[] = {"color", "#FF0000", "width", "33", "style", "DASH", "headStyle", "ARROW", "headfill", "1",
                         "endCap", "FLAT", "tailSz", "LARGE_LARGE", nullptr};
  Hangul_ShapeLine rect{}, line{};
  HwpML_Common_readLineShape(&rect, arrow, 0);
  HwpML_Common_readLineShape(&line, arrow, 1);
  EXPECT_EQ(rect.colour, HwpML_Util_getColor("#FF0000"));
  EXPECT_EQ(rect.width, 33);
  EXPECT_EQ(rect.attributes, 3u);  // the short form keeps only the style
  EXPECT_EQ(line.attributes & Hangul_Line_StyleMask, 3u);
  EXPECT_EQ((line.attributes >> 6) & 0xF, 1u);
  EXPECT_NE(headShape(line), 0u);
  EXPECT_EQ(headShape(line), HwpML_Util_convertArrowShape(HwpML_Util_getArrowShape("ARROW"), 1));
  EXPECT_EQ((line.attributes >> Hangul_Line_EndSizeShift) & Hangul_Line_SizeMask,
            HwpML_Util_getArrowSize("LARGE_LARGE") & Hangul_Line_SizeMask);
  const char *empty0[] = {"headStyle", "EMPTY_DIAMOND", "headfill", "0", nullptr};
  const char *empty1[] = {"headStyle", "EMPTY_DIAMOND", "headfill", "1", nullptr};
  Hangul_ShapeLine a{}, b{};
  HwpML_Common_readLineShape(&a, empty0, 1);
  HwpML_Common_readLineShape(&b, empty1, 1);
  EXPECT_NE(headShape(a), headShape(b));
}

TEST(HwpxShapeReaders, GradationStops) {
  struct Case {
    uint32_t count;
    std::vector<uint32_t> positions;
  } cases[] = {{2, {0, 65535}}, {0, {0, 65535}}, {3, {0, 32767, 65535}}, {5, {0, 16383, 32767, 49151, 65535}}};
  for (const Case &c : cases) {
    Hangul_Gradient g{};
    g.count = c.count;
    g.colours = c.count > 0 ? static_cast<uint32_t *>(Pal_Mem_calloc(c.count, sizeof(uint32_t))) : nullptr;
    ASSERT_EQ(HwpML_Common_finishGradation(&g), 0);
    EXPECT_EQ(g.count, c.count);
    EXPECT_EQ(std::vector<uint32_t>(g.positions, g.positions + c.positions.size()), c.positions) << c.count;
    if (c.count == 0) {
      EXPECT_EQ(g.colours[0], 0xFF000000u);
      EXPECT_EQ(g.colours[1], 0xFF00FF00u);
    }
    Pal_Mem_free(g.colours);
    Pal_Mem_free(g.positions);
  }
}

TEST(HwpxShapeReaders, PointListsGrowBySixteenAndStopAtTheCount) {
  Hangul_ObjectProperties o{};
  for (int i = 0; i < 16; ++i) ASSERT_EQ(HwpML_Common_appendPoint(&o, i, i), 0);
  EXPECT_EQ(HwpML_Common_pointCapacity(&o), 16u);
  ASSERT_EQ(HwpML_Common_appendPoint(&o, 16, 16), 0);
  EXPECT_EQ(HwpML_Common_pointCapacity(&o), 32u);
  EXPECT_EQ(o.points[16].x, 16);
  while (o.pointCount < HwpML_MaxPoints) ASSERT_EQ(HwpML_Common_appendPoint(&o, 1, 1), 0);
  EXPECT_EQ(HwpML_Common_appendPoint(&o, 2, 2), 0);
  EXPECT_EQ(o.pointCount, HwpML_MaxPoints);
  Hangul_Util_freeImageProperty(&o);
}

TEST(HwpxShapeReaders, OnlyTheRectangleReadsGradations) {
  HwpML_Parser_Tables *tables = HwpML_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  auto has = [&](uint32_t node, uint32_t tagId) {
    const HwpML_Parser_TableNode &n = tables->nodes[node];
    for (int64_t i = 0; i < n.rowCount; ++i)
      if (n.rows[i].tagId == tagId) return true;
    return false;
  };
  const uint32_t gradation = Owpml_tagIdOf(Owpml_Ns_Core, "gradation");
  EXPECT_TRUE(has(HwpML_Node_Rect, gradation));
  for (uint32_t node : {HwpML_Node_Ellipse, HwpML_Node_Line, HwpML_Node_Polygon, HwpML_Node_Curve})
    EXPECT_FALSE(has(node, gradation)) << node;
  EXPECT_LE(HwpML_Parser_Tables_rowCount(tables), static_cast<int64_t>(HwpML_RowRoom));
  HwpML_Parser_Tables_destroy(tables);
}

}  // namespace

TEST_F(HwpxDrawingTest, CurveSegmentsBecomeTheirEndPoints) {
  // A curve at the paragraph: (0,0)-(10,10) and (10,10)-(20,0) draw one path through three points.
  const std::string curve =
      "<hp:curve id=\"5\"><hp:lineShape color=\"#000000\" width=\"33\" style=\"SOLID\"/>"
      "<hp:seg type=\"CURVE\" x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\"/><hp:seg type=\"LINE\" x1=\"10\" y1=\"10\" "
      "x2=\"20\" y2=\"0\"/><hp:orgSz width=\"20\" height=\"10\"/><hp:sz width=\"20\" height=\"10\"/>" +
      pos("1", "PARA") + "</hp:curve>";
  ASSERT_EQ(import(text("A") + curve), 0);
  EXPECT_EQ(describe(), "T:A D1");
}

TEST_F(HwpxDrawingTest, ShapeTextParagraphsGoIntoOneTextBox) {
  const std::string para = "<hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\">";
  const std::string shape = "<hp:rect id=\"6\"><hp:drawText><hp:subList vertAlign=\"BOTTOM\">" + para + text("X") +
                            "</hp:run></hp:p>" + para + text("Y") +
                            "</hp:run></hp:p></hp:subList><hp:textMargin left=\"0\"/></hp:drawText>"
                            "<hp:sz width=\"7200\" height=\"3600\"/>" +
                            pos("1", "PARA") + "</hp:rect>";
  ASSERT_EQ(import(text("A") + shape), 0);
  EXPECT_EQ(describe(), "T:A E:XY");
}
