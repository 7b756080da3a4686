// Shape properties: EMU and angle conversion, rotation and flips, client and child anchors by where a shape
// stands (slides, groups, graphic frames, pictures, spreadsheet drawings, inline drawings, chart user shapes,
// SmartArt frames and shapes), inline extents, geometry names, child spaces and the fill and line rows.
#include "drml_harness.h"

#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_sppr.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

// Every fragment in these tests hangs below one root element that carries all these declarations,
// so any prefix can be used further in without declaring it again. The string has no leading
// space, so each caller ends its own text with one before appending it.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:xdr='http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing' "
    "xmlns:pic='http://schemas.openxmlformats.org/drawingml/2006/picture' "
    "xmlns:dsp='http://schemas.microsoft.com/office/drawing/2008/diagram' "
    "xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' "
    "xmlns:cdr='http://schemas.openxmlformats.org/drawingml/2006/chartDrawing' "
    "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main' "
    "xmlns:wp='http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing'";

// The p:spTree makes a group of its own in the dump, so on a slide lines()[0] is the tree and the
// first shape is lines()[1].
std::string tree(const std::string &shapes) {
  return std::string("<p:cSld ") + kNs + "><p:spTree>" + shapes + "</p:spTree></p:cSld>";
}

// A p:sp with the shape properties given.
std::string sp(const std::string &spPr) { return "<p:sp><p:spPr>" + spPr + "</p:spPr></p:sp>"; }

// Empty attributes leave only a space before the closing bracket, which is still well-formed XML,
// so cases without attributes need no separate path.
std::string xfrm(const std::string &attributes, const std::string &inner) {
  return "<a:xfrm " + attributes + ">" + inner + "</a:xfrm>";
}

// Tests parse a fragment through a row table and compare the text dump of the resulting groups. In
// that text a property appears as its number and value, under inline{} or attr{}, so the expected
// strings depend on the order of entries as well as their values.
class DrmlSpPr : public drml_test::DrmlPartTest {
 protected:
  // Hooks and SmartArt info are set up by single tests. They are undone here so that no later test
  // meets them, and before the base class teardown, while the context in ooxml_ is still there to
  // release from.
  void TearDown() override {
    Drawingml_installHooks(nullptr);
    Ooxml_Context_releaseSmartArtInfo(&ooxml_);
    DrmlPartTest::TearDown();
  }
  // The dump lines of the groups below the root, without their indentation.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string all = dump();
    // Starting at the first line break skips the root's own line. If the last line has no break,
    // end is npos and substr simply takes the rest, after which the loop stops.
    size_t at = all.find('\n');
    while (at != std::string::npos && at + 1 < all.size()) {
      size_t end = all.find('\n', at + 1);
      std::string line = all.substr(at + 1, end - at - 1);
      out.push_back(line.substr(line.find_first_not_of(' ')));
      at = end;
    }
    return out;
  }
  // The dump line of the shapes of a slide after the tree.
  std::string shapeLine(const std::string &shapes, size_t index = 1) {
    // A fresh document for each call lets one test run many cases without groups of an earlier
    // case shifting the line index.
    newDocument();
    // This has to be EXPECT, as the ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(parsePart(&tables_->gSp, tree(shapes), Host::Shape), 0);
    std::vector<std::string> all = lines();
    // An index past the end gives an empty string, so a missing shape shows up as a failed
    // comparison instead of an out-of-range access.
    return index < all.size() ? all[index] : "";
  }
};

// The file's angles are 60000ths of a degree: 5400000 is 90 degrees, and 90 * 65536 = 5898240. The
// value 30 gives 32.768, rounded to 33. A negative angle stays negative and is not turned into 270
// degrees. A flip of '0' leaves no entry, the same as no attribute.
TEST_F(DrmlSpPr, TransformsGiveRotationInDegreesAndFlips) {
  // Drawing_rotation (273) in 16.16 degrees, Drawing_flip (827) Left (104), Top (171) or Both (49).
  struct Case {
    const char *attributes;
    const char *inlineRule;
  } cases[] = {
      {"rot='5400000' flipH='1'", "827=@104 471=524288 432=1048576 273=5898240"},
      {"flipV='1'", "827=@171 471=524288 432=1048576"},
      {"flipH='1' flipV='1'", "827=@49 471=524288 432=1048576"},
      {"flipH='0' flipV='0'", "471=524288 432=1048576"},
      {"rot='-5400000'", "471=524288 432=1048576 273=-5898240"},
      {"rot='30'", "471=524288 432=1048576 273=33"},
      {"", "471=524288 432=1048576"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes);
    // The whole line is compared, which also checks that a transform without offset and extent
    // adds no attr{} block. The 471 and 432 entries appear for a shape with no properties of its
    // own too.
    EXPECT_EQ(shapeLine(sp(xfrm(c.attributes, ""))), std::string("group .Shape .NPH inline{") + c.inlineRule + "}");
  }
}

// Lengths go from EMU to 16.16 inches: 914400 becomes 65536, 457200 becomes 32768, and 457 gives
// 32.75, rounded to 33, with negatives mirrored to -33. Size and position are 826 and 825 on the
// slide but 824 and 823 in a group. A group's child extent and offset are 822 and 821. A pair that
// lacks one of its two attributes adds nothing, while an explicit 0 by 0 extent is kept.
TEST_F(DrmlSpPr, OffsetsAndExtentsAreClientAnchorsOnTheSlideAndChildAnchorsInGroups) {
  struct Case {
    const char *what;
    std::string shapes;
    size_t line;
    // Only the attr{} part is listed; an empty string means that the shape must have no anchor at
    // all.
    const char *attributes;
  } cases[] = {
      {"on the slide", sp(xfrm("", "<a:off x='914400' y='457200'/><a:ext cx='457' cy='-457'/>")), 1,
       "attr{826=(33,-33) 825=(65536,32768)}"},
      {"in a group",
       "<p:grpSp><p:grpSpPr/>" + sp(xfrm("", "<a:off x='914400' y='457200'/><a:ext cx='457' cy='-457'/>")) +
           "</p:grpSp>",
       2, "attr{824=(33,-33) 823=(65536,32768)}"},
      {"the group itself",
       "<p:grpSp><p:grpSpPr><a:xfrm><a:off x='914400' y='0'/><a:ext cx='914400' cy='914400'/>"
       "<a:chOff x='0' y='457200'/><a:chExt cx='1828800' cy='914400'/></a:xfrm></p:grpSpPr></p:grpSp>",
       1, "attr{826=(65536,65536) 825=(65536,0) 822=(131072,65536) 821=(0,32768)}"},
      {"an extent without cy", sp(xfrm("", "<a:ext cx='914400'/><a:off x='1'/>")), 1, ""},
      {"a graphic frame on the slide",
       "<p:graphicFrame><p:xfrm><a:off x='914400' y='914400'/><a:ext cx='0' cy='0'/></p:xfrm></p:graphicFrame>", 1,
       "attr{826=(0,0) 825=(65536,65536)}"},
      {"a graphic frame in a group",
       "<p:grpSp><p:graphicFrame><p:xfrm><a:off x='914400' y='914400'/></p:xfrm></p:graphicFrame></p:grpSp>", 2,
       "attr{823=(65536,65536)}"},
      {"an anchor outside any transform's place", "<p:sp><p:spPr><a:off x='5' y='5'/></p:spPr></p:sp>", 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = shapeLine(c.shapes, c.line);
    // The search includes the space before the word and the +1 drops it again. A line without the
    // block compares as empty, and the full line is printed on failure.
    size_t at = line.find(" attr{");
    EXPECT_EQ(at != std::string::npos ? line.substr(at + 1) : "", c.attributes) << line;
  }
}

// The same a:off that would be a child anchor inside a slide group must come out as 825 here,
// although the picture's group lies within the drawing's group.
TEST_F(DrmlSpPr, PicturesOfWordDrawingsAreClientAnchoredAndInlineExtentsAddTheirOrigin) {
  // w:drawing > wp:inline > (a:ext | a:graphic > pic:pic > pic:spPr > a:xfrm > a:off), as the word-processing
  // importer points its rows into the block.
  Drml_Parser_TableRow pictureRows[] = {
      {Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "graphic"), Drml_copyCxtStart, nullptr, &tables_->gSp},
      {Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "ext"), Drml_Common_extStart, nullptr, nullptr},
  };
  // The tables are built from the inside out because each row points to the node for its children.
  // They are locals, so they must stay in scope until parsePart returns. The third field is the
  // number of rows and has to match the array.
  Drml_Parser_TableNode pictureNode{sizeof(Drml_ShapeRecord), nullptr, 2, pictureRows};
  Drml_Parser_TableRow inlineRow{Ooxml_getBuiltInTagId(Ooxml_Ns_WordDrawing, "inline"), Drml_copyCxtStart, nullptr,
                                 &pictureNode};
  // The drawing node gives its frame a whole shape record, which the copying start functions of
  // wp:inline and a:graphic hand down, so that a:ext reaches the drawing's rules.
  Drml_Parser_TableNode drawingNode{sizeof(Drml_ShapeRecord), nullptr, 1, &inlineRow};
  ASSERT_EQ(parsePart(&drawingNode,
                      std::string("<w:drawing ") + kNs +
                          "><wp:inline><a:ext cx='914400' cy='1828800'/><a:graphic><a:graphicData><pic:pic>"
                          "<pic:spPr><a:xfrm><a:off x='0' y='914400'/></a:xfrm></pic:spPr></pic:pic>"
                          "</a:graphicData></a:graphic></wp:inline></w:drawing>",
                      Host::Shape),
            0);
  // The extent goes to the drawing's record with its origin; the picture is placed on the page.
  EXPECT_EQ(dump(),
            "group attr{826=(65536,131072) 825=(0,0)}\n"
            "  group .Shape inline{471=524288 432=1048576} attr{825=(0,65536)}\n");
}

// The value -1 is neither of the results expected below, so a callback that never ran cannot pass
// for a success or for the expected error.
long g_extentResult = -1;
// The size is passed in directly and not read from the element, which is why wp:extent can be
// empty in the fragments. A row callback returns nothing, so the result is kept in a global.
void extentStart(Drml_Parser *frame, const char **) { g_extentResult = Drml_Common_inlineExtent(frame, 914400, 457); }

// One call writes three boxes of the same size, (65536,33) from 914400 by 457, each with its
// origin at (0,0): the client anchor, the child anchor and the child space. It also sets 61 in the
// inline rule.
TEST_F(DrmlSpPr, AnInlineExtentIsAClientBoxAndItsOwnChildSpace) {
  Drml_Parser_TableRow row{Ooxml_getBuiltInTagId(Ooxml_Ns_WordDrawing, "extent"), extentStart, nullptr, nullptr};
  Drml_Parser_TableNode node{sizeof(Drml_ShapeRecord), nullptr, 1, &row};
  ASSERT_EQ(parsePart(&node, std::string("<wp:inline ") + kNs + "><wp:extent/></wp:inline>", Host::Shape), 0);
  EXPECT_EQ(g_extentResult, 0);
  EXPECT_EQ(dump(),
            "group inline{61=@209} attr{826=(65536,33) 825=(0,0) 824=(65536,33) 823=(0,0) 822=(65536,33) 821=(0,0)}\n");
  // Without a shape above there are no rules to receive it.
  g_extentResult = -1;
  // The inline row has no start function and its root node has a record size of 0, so nothing
  // passes a shape down to the extent.
  Drml_Parser_TableRow inlineRow{Ooxml_getBuiltInTagId(Ooxml_Ns_WordDrawing, "inline"), nullptr, nullptr, &node};
  Drml_Parser_TableNode root{0, nullptr, 1, &inlineRow};
  // The parse itself still returns 0, since the callback only stores the 16 it gets and does not
  // stop the parser.
  ASSERT_EQ(parsePart(&root, std::string("<wp:inline ") + kNs + "><wp:extent/></wp:inline>", Host::AsRoot), 0);
  EXPECT_EQ(g_extentResult, 16);
}

// One call of the cell box hook, kept so that the test can check which property was asked for and
// whether the position flag agreed with it.
struct BoxCall {
  int32_t property;
  int isPosition;
};
std::vector<BoxCall> g_boxCalls;
// Answers size and position alike with (7,7). The transform in the test would convert to 65536, so
// the dump shows for each shape whether its anchor came from the hook or from its own a:xfrm.
long cellBox(Drml_Parser *, Edr_StyleRule *rule, int32_t property, int isPosition) {
  g_boxCalls.push_back({property, isPosition});
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, property, Edr_Style_PropertyValue_Kind_PositionedOrigins, 7, 7);
  return Edr_StyleRule_addProperty(rule, &p);
}

// The top-level shape, the group and the graphic frame must take the hook's box and ignore their
// own transform. The shape inside the group must keep its converted a:off and a:ext as a child
// anchor.
TEST_F(DrmlSpPr, SpreadsheetShapesTakeTheirCellBoxUnlessAGroupHoldsThem) {
  Drawingml_Hooks hooks{};
  hooks.setCurrentBoxEdr = cellBox;
  Drawingml_installHooks(&hooks);
  // All four objects get the same box, so a difference in the dump can only come from where each
  // one stands.
  const std::string box = "<a:off x='914400' y='914400'/><a:ext cx='914400' cy='914400'/>";
  ASSERT_EQ(parsePart(&tables_->gSp,
                      std::string("<xdr:twoCellAnchor ") + kNs + "><xdr:sp><xdr:spPr><a:xfrm>" + box +
                          "</a:xfrm></xdr:spPr></xdr:sp><xdr:grpSp><xdr:grpSpPr><a:xfrm>" + box +
                          "</a:xfrm></xdr:grpSpPr><xdr:sp><xdr:spPr><a:xfrm>" + box +
                          "</a:xfrm></xdr:spPr></xdr:sp></xdr:grpSp><xdr:graphicFrame><xdr:xfrm>" + box +
                          "</xdr:xfrm></xdr:graphicFrame></xdr:twoCellAnchor>",
                      Host::Shape),
            0);
  std::vector<std::string> all = lines();
  // Stops here if the count is wrong, as the checks below index the vector directly.
  ASSERT_EQ(all.size(), 4u) << dump();
  EXPECT_NE(all[0].find("attr{826=(7,7) 825=(7,7)}"), std::string::npos) << all[0];
  EXPECT_NE(all[1].find("attr{826=(7,7) 825=(7,7)}"), std::string::npos) << all[1];
  EXPECT_NE(all[2].find("attr{824=(65536,65536) 823=(65536,65536)}"), std::string::npos) << all[2];
  EXPECT_NE(all[3].find("attr{826=(7,7) 825=(7,7)}"), std::string::npos) << all[3];
  // Three objects outside a group, with one call each for position and size, make six. A seventh
  // or eighth call would mean that the grouped shape had asked the hook too.
  ASSERT_EQ(g_boxCalls.size(), 6u);
  // The position is asked for first, in the order of a:off and a:ext in the box.
  EXPECT_EQ(g_boxCalls[0].property, Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  EXPECT_EQ(g_boxCalls[0].isPosition, 1);
  EXPECT_EQ(g_boxCalls[1].property, Edr_Style_PropertyType_Drawing_ClientAnchorSize);
  EXPECT_EQ(g_boxCalls[1].isPosition, 0);
  // The vector is global, so it is emptied for a repeated run in the same process, where the count
  // of six would otherwise not hold.
  g_boxCalls.clear();
}

// With inGroup 0 the picture's offset is written as the child position 823. With inGroup 1 the
// offset must be left out, so that nothing replaces the box the picture already has.
TEST_F(DrmlSpPr, ChartUserShapesInAGroupedFrameKeepTheBoxTheyWereGiven) {
  const std::string part = std::string("<c:userShapes ") + kNs +
                           "><cdr:relSizeAnchor><cdr:pic><cdr:spPr><a:xfrm><a:off x='914400' y='0'/></a:xfrm>"
                           "</cdr:spPr></cdr:pic></cdr:relSizeAnchor></c:userShapes>";
  for (uint32_t inGroup : {0u, 1u}) {
    SCOPED_TRACE(inGroup);
    // This comes before the records are filled, because they take doc_, ctx_ and root_ of the new
    // document.
    newDocument();
    Drml_ShapeRecord frameRecord{}, chart{};
    chart.document = doc_;
    chart.context = ctx_;
    chart.group = root_;
    Drml_UserShapeContext context{&frameRecord, nullptr, &chart, inGroup};
    // User shapes are parsed as a part of their own, with no shape above them in the XML, so the
    // chart they belong to is reached through this global.
    globalUserData = &context;
    ASSERT_EQ(parsePart(&tables_->gSp, part, Host::AsRoot), 0);
    EXPECT_EQ(dump().find("823=") != std::string::npos, inGroup == 0) << dump();
  }
  // The last context was local to the loop body, so the global must not go on pointing to it.
  globalUserData = nullptr;
}

// Fills the context with one flag byte per diagram frame. The memory comes from Pal_Mem because
// TearDown hands it to Ooxml_Context_releaseSmartArtInfo. Call it once per test, since it sets the
// pointer without releasing an earlier block.
Ooxml_SmartArtInfo *smartArt(Ooxml_Context &ooxml, std::initializer_list<uint8_t> frames) {
  ooxml.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  ooxml.smartArt->frames = static_cast<uint8_t *>(Pal_Mem_calloc(frames.size(), 1));
  uint32_t n = 0;
  for (uint8_t f : frames) ooxml.smartArt->frames[n++] = f;
  ooxml.smartArt->frameCount = n;
  return ooxml.smartArt;
}

// The transform stands before a:graphic, so rotation, flip and box have been read by the time the
// diagram's graphicData is reached.
std::string diagramFrame(const std::string &xfrmAttributes, const std::string &box) {
  return "<p:graphicFrame><p:xfrm " + xfrmAttributes + ">" + box +
         "</p:xfrm><a:graphic><a:graphicData uri='u'/></a:graphic></p:graphicFrame>";
}

TEST_F(DrmlSpPr, ADiagramOnTheSlideIsPlacedByItsOwnTransform) {
  // One entry for each of the three diagram frames in the markup below, the grouped one included.
  smartArt(ooxml_, {1, 1, 1});
  const std::string box = "<a:off x='914400' y='457200'/><a:ext cx='1828800' cy='914400'/>";
  // The second diagram has no rotation of its own and must not inherit the first one's.
  ASSERT_EQ(parsePart(&tables_->gSp,
                      tree(diagramFrame("rot='5400000' flipH='1'", box) + diagramFrame("", box) + "<p:grpSp>" +
                           diagramFrame("", box) + "</p:grpSp>"),
                      Host::Shape),
            0);
  std::vector<std::string> all = lines();
  ASSERT_EQ(all.size(), 5u) << dump();
  EXPECT_EQ(all[1],
            "group @SmartArt inline{827=@104 273=5898240} attr{826=(131072,65536) 825=(65536,32768) "
            "822=(131072,65536) 821=(0,0)}");
  // The missing rotation is written as an explicit 0 here, whereas the grouped diagram below gets
  // no rotation entry. In all three the child space is the frame's own extent with its origin at
  // (0,0).
  EXPECT_EQ(all[2],
            "group @SmartArt inline{273=0} attr{826=(131072,65536) 825=(65536,32768) 822=(131072,65536) 821=(0,0)}");
  EXPECT_EQ(all[4], "group @SmartArt attr{824=(131072,65536) 823=(65536,32768) 822=(131072,65536) 821=(0,0)}");
}

// The text rectangle of a SmartArt drawing shape: its rotation against the shape's.
TEST_F(DrmlSpPr, SmartArtTextRectanglesTurnWithOrAgainstTheirShape) {
  // In 16.16 degrees the shape's 45 is 2949120 and the text's 90 is 5898240. A filled shape stores
  // the sum, 135 or 8847360, for version 16 and the difference, 45, for version 12. An unfilled
  // shape or the balance1 layout stores the text's own 90. Without a text rotation, those two take
  // over the shape's 45, and a plain filled shape stores nothing.
  struct Case {
    const char *what;
    const char *shapeRotation;  // the shape's a:xfrm rot, or none
    bool noFill;
    int32_t appVersion;
    const char *layout;
    const char *textRotation;  // the txXfrm rot, or none
    const char *stored;        // the Drawing_rotation added by the text rectangle, or none
  } cases[] = {
      {"an unturned shape", nullptr, false, 0, nullptr, "5400000", "5898240"},
      {"an unfilled shape", "2700000", true, 16, nullptr, "5400000", "5898240"},
      {"a later application", "2700000", false, 16, nullptr, "5400000", "8847360"},
      {"an earlier application", "2700000", false, 12, nullptr, "5400000", "2949120"},
      {"the balance layout", "2700000", false, 12, "balance1", "5400000", "5898240"},
      {"no own rotation, balance", "2700000", false, 0, "balance1", nullptr, "2949120"},
      {"no own rotation, unfilled", "2700000", true, 0, "other", nullptr, "2949120"},
      {"no own rotation, filled", "2700000", false, 0, nullptr, nullptr, nullptr},
      {"no rotations", nullptr, true, 0, "balance1", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    newDocument();
    ooxml_.appVersion = c.appVersion;
    // The layout name has to be set when the root opens, before any shape asks for it. The lambda
    // holds a reference to the loop's case, so it is replaced on each turn and cleared after the
    // loop.
    onRootStart = [&c](Drml_Parser *frame) {
      if (c.layout != nullptr) Drml_Parser_setDiagramLayoutTypeId(frame, c.layout);
    };
    // The shape properties come before dsp:txXfrm in the part, so the shape's rotation and fill
    // are known when the text rectangle is read.
    std::string spPr = std::string("<dsp:spPr>") +
                       (c.shapeRotation != nullptr ? std::string("<a:xfrm rot='") + c.shapeRotation + "'/>" : "") +
                       (c.noFill ? "<a:noFill/>" : "") + "</dsp:spPr>";
    // Without a rotation the element is still written, because the cases with no rotation of their
    // own also depend on the text rectangle being met.
    std::string text = c.textRotation != nullptr ? std::string("<dsp:txXfrm rot='") + c.textRotation + "' flipH='1'/>"
                                                 : "<dsp:txXfrm/>";
    ASSERT_EQ(parsePart(&tables_->gSp,
                        std::string("<dsp:spTree ") + kNs + "><dsp:sp>" + spPr + "<dsp:txBody/>" +
                            text + "</dsp:sp></dsp:spTree>",
                        Host::Shape),
              0);
    // The text shape follows the drawing shape.
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 3u) << dump();
    const std::string &line = all[1];
    size_t at = line.find("273=");
    // Takes the digits between "273=" and the next space or closing brace. The 4 is the length of
    // that key. No rotation gives an empty string, which stands for a null in the table.
    std::string stored = at != std::string::npos ? line.substr(at + 4, line.find_first_of(" }", at) - at - 4) : "";
    EXPECT_EQ(stored, c.stored != nullptr ? c.stored : "") << dump();
  }
  onRootStart = nullptr;
  ooxml_.appVersion = 0;
}

// The preset's name, or custGeom for a free geometry, is added before the .Shape class. A prstGeom
// without prst adds no name. In the group, chOff converts to (33,-33), and the chExt that lacks cy
// leaves no 822 entry.
TEST_F(DrmlSpPr, GeometryNamesTheShapesTypeAndChildSpacesGoToTheGroup) {
  EXPECT_EQ(shapeLine(sp("<a:prstGeom prst='roundRect'><a:avLst/></a:prstGeom>")),
            "group roundRect .Shape .NPH inline{471=524288 432=1048576}");
  EXPECT_EQ(shapeLine(sp("<a:prstGeom/>")), "group .Shape .NPH inline{471=524288 432=1048576}");
  EXPECT_EQ(shapeLine(sp("<a:custGeom/>")), "group custGeom .Shape .NPH inline{471=524288 432=1048576}");
  EXPECT_EQ(shapeLine("<p:grpSp><p:grpSpPr><a:xfrm><a:chOff x='457' y='-457'/><a:chExt cx='1'/></a:xfrm>"
                      "</p:grpSpPr></p:grpSp>"),
            "group attr{821=(33,-33)}");
}

// A group fill must give the shape what its group has: opaque black for a group with no fill
// properties, red for a:solidFill, and for a:noFill the same entries as a shape with its own
// a:noFill. The line width stays in EMU, so 12700 is stored unchanged. The idx of lnRef goes to
// 831 and that of fillRef to 832.
TEST_F(DrmlSpPr, FillsOfShapePropertiesStartRedAndGroupFillsTakeTheGroupsFill) {
  struct Case {
    const char *what;
    std::string shapes;
    size_t line;
    const char *inlineRule;
  } cases[] = {
      // Without colour elements of their own (their rows come with the colour readers) fills keep their default.
      {"a solid fill", sp("<a:solidFill/>"), 1, "inline{471=524288 432=16 390=#FF0000FF 389=0}"},
      {"a pattern fill", sp("<a:pattFill prst='pct5'/>"), 1, "inline{471=524288 432=16 390=#FF0000FF 389=0}"},
      {"no fill", sp("<a:noFill/>"), 1, "inline{877=1 471=524288 432=1048576 390=#00000000}"},
      {"a group fill of an unfilled group", "<p:grpSp><p:grpSpPr/>" + sp("<a:grpFill/>") + "</p:grpSp>", 2,
       "inline{471=524288 432=16 390=#000000FF 389=0}"},
      {"a group fill of a filled group",
       "<p:grpSp><p:grpSpPr><a:solidFill/></p:grpSpPr>" + sp("<a:grpFill/>") + "</p:grpSp>", 2,
       "inline{471=524288 432=16 390=#FF0000FF 389=0}"},
      {"a group fill of a group without fill",
       "<p:grpSp><p:grpSpPr><a:noFill/></p:grpSpPr>" + sp("<a:grpFill/>") + "</p:grpSp>", 2,
       "inline{877=1 471=524288 432=1048576 390=#00000000}"},
      {"a line", sp("<a:ln w='12700'/>"), 1, "inline{471=524288 444=12700 432=1048576}"},
      {"style references", sp("<a:lnRef idx='2'/><a:fillRef idx='1'/>"), 1,
       "inline{832=1 831=2 471=524288 433=#FF0000FF 432=1048576 390=#FF0000FF}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = shapeLine(c.shapes, c.line);
    // Cuts from the block's name to its first closing brace, so class names and anchors on the
    // same line do not affect the comparison.
    size_t at = line.find("inline{");
    EXPECT_EQ(at != std::string::npos ? line.substr(at, line.find('}', at) - at + 1) : "", c.inlineRule) << line;
  }
}

// The group's colour must arrive as a scheme index with its transform list, not resolved to a
// fixed RGB value, which would lose the link to the scheme.
TEST_F(DrmlSpPr, AGroupFillKeepsASchemeColourWithItsTransforms) {
  // The group's fill as the colour readers leave it: a scheme colour with a transform.
  Drml_Parser_TableRow groupRows[] = {
      {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sp"), Drml_spStart, Drml_spEnd, &tables_->sp},
  };
  // The root p:grpSp is itself the group here, and the record size gives it the shape record that
  // the callback below writes to.
  Drml_Parser_TableNode groupNode{sizeof(Drml_ShapeRecord), nullptr, 1, groupRows};
  // Runs when the root opens, so the fill is in the group's inline rule before the child p:sp
  // looks for it.
  onRootStart = [](Drml_Parser *frame) {
    auto *group = static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
    Edr_Style_Property fill;
    Edr_Style_initialiseProperty(&fill);
    Edr_Style_setPropertyColorIndex(&fill, Edr_Style_PropertyType_Drawing_fillColor, 12, 255);
    Edr_Style_addColorTransform(&fill, Edr_Style_ColorTransform_LumMod, 75000);
    Edr_StyleRule_addProperty(group->inlineRule, &fill);
    // The local property is released before the child shape is parsed, so the expected transform
    // can only come from what the group's rule holds.
    Edr_Style_destroyProperty(&fill);
  };
  ASSERT_EQ(
      parsePart(&groupNode, std::string("<p:grpSp ") + kNs + ">" + sp("<a:grpFill/>") + "</p:grpSp>", Host::Shape), 0);
  onRootStart = nullptr;
  // Searches for the shape's part alone, since the group's own line now carries a fill too. In the
  // expected text, scheme12/255 is the index and the last argument of the call above, and 18:75000
  // is the LumMod transform with its amount.
  EXPECT_NE(dump().find("group .Shape .NPH inline{471=524288 432=16 390=scheme12/255[18:75000] 389=0}"),
            std::string::npos)
      << dump();
}

}  // namespace
