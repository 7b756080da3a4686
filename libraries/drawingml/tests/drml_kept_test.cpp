// Elements kept as hidden groups through the unprocessed node, the SmartArt drawing root taking over the
// graphic frame's shape context, and subtrees that a node does not take.
#include "drml_harness.h"

#include "edr/edr.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using drml_test::Host;

constexpr const char *kNs = "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
                            "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
                            "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'";

class DrmlKept : public drml_test::DrmlPartTest {};

TEST_F(DrmlKept, EveryElementBecomesATypedHiddenGroupWithItsAttributes) {
  std::string part = std::string("<p:extLst ") + kNs +
                     "><p:ext uri='{A1}'><x:thing xmlns:x='urn:other' x:n='1' v='&lt;&#233;&gt;'>text is "
                     "dropped<a:ext/></x:thing></p:ext><p:ext/></p:extLst>";
  ASSERT_EQ(parsePart(&tables_->unprocessed, part, Host::Group), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group p:ext inline{61=@0} [uri=\"{A1}\"]\n"
            "    group x:thing inline{61=@0} [xmlns:x=\"urn:other\" x:n=\"1\" v=\"<\\u00E9>\"]\n"
            "      group a:ext inline{61=@0}\n"
            "  group p:ext inline{61=@0}\n");
}

TEST_F(DrmlKept, MarkupCompatibilityKeepsOnlyTheBranchTaken) {
  std::string part = std::string("<p:extLst ") + kNs +
                     "><mc:AlternateContent><mc:Choice Requires='p14'><a:one/></mc:Choice><mc:Choice "
                     "Requires='p14'><a:two/></mc:Choice><mc:Fallback><a:three/></mc:Fallback></mc:AlternateContent>"
                     "</p:extLst>";
  ASSERT_EQ(parsePart(&tables_->unprocessed, part, Host::Group, {}, nullptr, "p14"), 0);
  EXPECT_EQ(dump(), "group\n  group a:one inline{61=@0}\n");
}

TEST_F(DrmlKept, KeptElementsNeedAGroupAbove) {
  // As the root of a parse the first element has no frame above it.
  EXPECT_EQ(parsePart(&tables_->unprocessed, std::string("<p:extLst ") + kNs + "/>", Host::AsRoot), 16);
  EXPECT_EQ(dump(), "group\n");
}

// Records what the frame above an element carries when that element starts.
struct Seen {
  int starts = 0;
  Drml_ShapeRecord above{};
};
Seen g_seen;
void recordStart(Drml_Parser *frame, const char **) {
  g_seen.starts++;
  g_seen.above = *static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(Drml_Parser_parent(frame)));
}

Drml_Parser_TableRow *rowOf(Drml_Parser_TableNode &node, Ooxml_TagId tag) {
  for (int64_t i = 0; i < node.rowCount; i++)
    if (node.rows[i].tagId == tag) return &node.rows[i];
  ADD_FAILURE() << std::hex << tag;
  return nullptr;
}

TEST_F(DrmlKept, SmartArtDrawingTakesOverTheGraphicFramesShapeContext) {
  g_seen = {};
  Drml_Parser_TableRow *spTree = rowOf(tables_->gSp, Ooxml_getBuiltInTagId(Ooxml_Ns_Diagram2008, "spTree"));
  ASSERT_NE(spTree, nullptr);
  spTree->start = recordStart;
  Drml_ShapeRecord frameRecord{};
  long nested = -1;
  // The graphic frame's start parses the drawing part with itself as the caller parser.
  onRootStart = [&](Drml_Parser *frame) {
    frameRecord = *static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
    Drml_Parser_setCallerParser(frame, frame);
    nested = parseMember(u"/drawing.xml", &tables_->drawing, frame);
  };
  std::string drawing =
      "<dsp:drawing xmlns:dsp='http://schemas.microsoft.com/office/drawing/2008/diagram'><dsp:spTree/>"
      "</dsp:drawing>";
  ASSERT_EQ(parsePart(&tables_->gSp, std::string("<p:graphicFrame ") + kNs + "/>", Host::Shape,
                      {{"drawing.xml", drawing}}),
            0);
  EXPECT_EQ(nested, 0);
  ASSERT_EQ(g_seen.starts, 1);
  EXPECT_EQ(g_seen.above.document, doc_);
  EXPECT_EQ(g_seen.above.context, ctx_);
  EXPECT_EQ(g_seen.above.group, root_);
  EXPECT_EQ(g_seen.above.attributeRule, frameRecord.attributeRule);
  EXPECT_EQ(g_seen.above.inlineRule, frameRecord.inlineRule);
  EXPECT_NE(frameRecord.inlineRule, nullptr);
}

TEST_F(DrmlKept, SmartArtDrawingWithoutACallerFails) {
  std::string drawing =
      "<dsp:drawing xmlns:dsp='http://schemas.microsoft.com/office/drawing/2008/diagram'><dsp:spTree/>"
      "</dsp:drawing>";
  EXPECT_EQ(parsePart(&tables_->drawing, drawing, Host::AsRoot), 16);
}

TEST_F(DrmlKept, AnElementOfTheGroupNodeInsideAShapeIsSkippedWithItsSubtree) {
  g_seen = {};
  Drml_Parser_TableRow *tbl = rowOf(tables_->gSp, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "tbl"));
  ASSERT_NE(tbl, nullptr);
  tbl->start = recordStart;
  // a:tbl is a row of the group node but not of the shape node: under p:sp it and a:tbl inside it go.
  ASSERT_EQ(parsePart(&tables_->gSp, std::string("<p:spTree ") + kNs + "><p:sp><a:tbl><a:tbl/></a:tbl></p:sp></p:spTree>",
                      Host::Shape),
            0);
  EXPECT_EQ(g_seen.starts, 0);
  ASSERT_EQ(parsePart(&tables_->gSp, std::string("<p:spTree ") + kNs + "><p:grpSp><a:tbl/></p:grpSp></p:spTree>",
                      Host::Shape),
            0);
  EXPECT_EQ(g_seen.starts, 1);
}

}  // namespace
