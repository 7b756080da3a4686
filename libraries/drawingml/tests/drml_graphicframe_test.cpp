// Graphic frames: the frame's group and non-visual properties, the shape context its a:graphic,
// a:graphicData and p:oleObj carry to the pictures inside, embedded objects with a legacy VML picture, the
// frames that show SmartArt diagrams with the transform they take from the SmartArt record and the shapes of
// their drawing parts, charts with their user shapes, and content parts carrying ink.
#include "drml_fake_model.h"
#include "drml_harness.h"

#include "display/graphics_services.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_smartart.h"
#include "edr/docprops.h"
#include "edr/services.h"
#include "ooxml/ooxml_context.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "xml/ooxml_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using drml_test::FakeModel;
using drml_test::Host;

// tree() declares these prefixes on its root, so fragments placed in it can use them freely. Parts
// of their own, such as charts and drawings, have to declare theirs again.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' "
    "xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' "
    "xmlns:dgm='http://schemas.openxmlformats.org/drawingml/2006/diagram' "
    "xmlns:p14='http://schemas.microsoft.com/office/powerpoint/2010/main'";

using Members = std::vector<std::pair<std::string, std::string>>;

// The part's relationships: {id, target} pairs.
std::pair<std::string, std::string> relationships(const std::vector<std::pair<std::string, std::string>> &rels,
                                                  const std::string &part = "part.xml") {
  // The relationships all get the same made-up type, so a test built on this helper finds its
  // targets by id. A test that depends on the type writes its relationships out in full.
  std::string xml = "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
  for (const auto &[id, target] : rels)
    xml += "<Relationship Id='" + id +
           "' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/x' "
           "Target='" +
           target + "'/>";
  // "charts/chart1.xml" gives "charts/_rels/chart1.xml.rels", and a part without a folder,
  // "part.xml", gives "_rels/part.xml.rels".
  std::string folder = part.find('/') == std::string::npos ? "" : part.substr(0, part.rfind('/') + 1);
  std::string name = part.substr(folder.size());
  return {folder + "_rels/" + name + ".rels", xml + "</Relationships>"};
}

// The package's main relationships, which the charts' theme look-up starts from.
const std::pair<std::string, std::string> kMainRels = {
    "_rels/.rels",
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship Id='rId1' "
    "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument' "
    "Target='part.xml'/></Relationships>"};

// A frame at (1, 2) inches of 4 by 3 inches around the graphic data.
std::string placedFrame(const std::string &data, const std::string &extent = "cx='3657600' cy='2743200'") {
  // The lengths are in EMU, 914400 to the inch, while the dumps show 65536 to the inch: the offset
  // reads (65536,131072) and the default extent (262144,196608). The frame's id of 7 is what tests
  // look for as "#7".
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='7' name='Chart 6'/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x='914400' y='1828800'/><a:ext " +
         extent +
         "/></p:xfrm>"
         "<a:graphic><a:graphicData uri='u'>" +
         data + "</a:graphicData></a:graphic></p:graphicFrame>";
}

// Placed after the element under test. Finding "#9" once in the dump shows that the parse went on
// past that element, even when its contents could not be read.
constexpr const char *kShape =
    "<p:sp><p:nvSpPr><p:cNvPr id='9' name='After'/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";

// The closing chartSpace tag is left out on purpose: each caller appends it, if need be after a
// userShapes element. The values are literal numbers, so the chart needs no workbook data, and the
// two axes name each other by the ids 1 and 2.
constexpr const char *kBarChart =
    "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><c:chart><c:plotArea>"
    "<c:barChart><c:barDir val='col'/><c:grouping val='clustered'/><c:ser><c:idx val='0'/><c:order val='0'/>"
    "<c:val><c:numLit><c:ptCount val='2'/><c:pt idx='0'><c:v>1</c:v></c:pt><c:pt idx='1'><c:v>2</c:v></c:pt>"
    "</c:numLit></c:val></c:ser><c:axId val='1'/><c:axId val='2'/></c:barChart><c:catAx><c:axId val='1'/>"
    "<c:crossAx val='2'/></c:catAx><c:valAx><c:axId val='2'/><c:crossAx val='1'/></c:valAx></c:plotArea>"
    "</c:chart>";

// The part's lines that hold the text, each without its indentation.
std::vector<std::string> linesWith(const std::string &dump, const std::string &text) {
  // The text is matched before the indentation is removed, so leading spaces in it ask for at
  // least that depth. Each match is returned once, however often the text occurs in the line.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    // A last line without a newline ends at the end of the text; moving one past it then ends the
    // loop.
    if (end == std::string::npos) end = dump.size();
    std::string line = dump.substr(at, end - at);
    if (line.find(text) != std::string::npos) lines.push_back(line.substr(line.find_first_not_of(' ')));
    at = end + 1;
  }
  return lines;
}

// The root is cSld and not a whole slide. In the dumps the shapes given here come out at an
// indentation of four spaces, below the root group and the spTree group, and the tests' searches
// count on that.
std::string tree(const std::string &shapes) {
  return std::string("<p:cSld ") + kNs + "><p:spTree>" + shapes + "</p:spTree></p:cSld>";
}

// A graphic frame with a name and locks holding the graphic data given.
std::string frame(const std::string &data) {
  // Unlike placedFrame this has no p:xfrm, so a position or size in the dump must come from
  // somewhere else, such as the SmartArt record.
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='5' name='Object 4'/><p:cNvGraphicFramePr>"
         "<a:graphicFrameLocks noChangeAspect='1'/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>"
         "<a:graphic><a:graphicData uri='u'>" +
         data + "</a:graphicData></a:graphic></p:graphicFrame>";
}

// The same object in two forms: the choice refers to a VML shape by spid, the fallback holds a
// p:pic with id 0 and an empty name. The dumps show that picture as "#0", which tells that the
// fallback was read.
constexpr const char *kFallbackPicture =
    "<mc:AlternateContent><mc:Choice Requires='v'><p:oleObj spid='_x0000_s1026' r:id='rId3'/></mc:Choice>"
    "<mc:Fallback><p:oleObj r:id='rId3'><p:embed/><p:pic><p:nvPicPr><p:cNvPr id='0' name=''/><p:cNvPicPr/><p:nvPr/>"
    "</p:nvPicPr><p:blipFill/><p:spPr/></p:pic></p:oleObj></mc:Fallback></mc:AlternateContent>";

// Adds a SmartArt record to the part fixture. Tests without one see every graphic frame as an
// ordinary frame.
class DrmlGraphicFrame : public drml_test::DrmlPartTest {
 protected:
  // Makes a record with one mark for each frame in document order, nonzero for a diagram. All
  // other fields start at zero and the test fills in those it needs. The context owns the record,
  // so the returned pointer is good until the release, and an earlier record must be released
  // before this is called again.
  Ooxml_SmartArtInfo *smartArt(std::initializer_list<uint8_t> frames) {
    ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
    ooxml_.smartArt->frames = static_cast<uint8_t *>(Pal_Mem_calloc(frames.size(), 1));
    uint32_t n = 0;
    for (uint8_t f : frames) ooxml_.smartArt->frames[n++] = f;
    ooxml_.smartArt->frameCount = n;
    return ooxml_.smartArt;
  }
  void TearDown() override {
    // The record goes first, while the document whose handles it may hold still exists.
    Ooxml_Context_releaseSmartArtInfo(&ooxml_);
    DrmlPartTest::TearDown();
  }
};

TEST_F(DrmlGraphicFrame, AFrameCarriesItsContextToThePictureOfAnEmbeddedObject) {
  // The fallback's oleObj has no spid. It adds no group of its own, and the picture lands directly
  // below the frame.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(frame(kFallbackPicture)), Host::Shape), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group graphicFrame #5 inline{587=\"Object 4\" 284=8388736}\n"
            "      group .Shape #0 inline{471=524288 432=1048576}\n");
}

TEST_F(DrmlGraphicFrame, TheFallbackPictureOfAnEmbeddedObjectIsPlacedInTheFramesOwnCoordinates) {
  // The picture's transform repeats the frame's: the frame's child space is its own box, on the slide and in a
  // group alike, so that the picture fills the frame instead of shrinking into its corner.
  const std::string grouped =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id='2' name='Group'/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
      "<a:xfrm><a:off x='0' y='0'/><a:ext cx='9144000' cy='6858000'/><a:chOff x='0' y='0'/>"
      "<a:chExt cx='9144000' cy='6858000'/></a:xfrm></p:grpSpPr>" +
      placedFrame(kFallbackPicture) + "</p:grpSp>";
  // The group's child space equals its own box, so its mapping changes nothing and the same
  // numbers are expected in both cases.
  for (const std::string &shapes : {placedFrame(kFallbackPicture), grouped}) {
    newDocument();
    ASSERT_EQ(parsePart(&tables_->gSp, tree(shapes), Host::Shape), 0);
    std::vector<std::string> frames = linesWith(dump(), "group graphicFrame #7");
    ASSERT_EQ(frames.size(), 1u) << dump();
    // In 65536ths of an inch, 4 by 3 inches is (262144,196608) and the offset of 1 and 2 inches is
    // (65536,131072). The child space therefore starts at the frame's own offset, not at (0,0).
    // The closing brace requires this pair to end the line's attributes.
    EXPECT_NE(frames[0].find("822=(262144,196608) 821=(65536,131072)}"), std::string::npos) << frames[0];
  }
}

TEST_F(DrmlGraphicFrame, AnEmbeddedObjectWithAShapeIdDrawsItsVmlPicture) {
  // Takes the model's place and records the calls the parse makes, here the embedded objects it
  // asks to have drawn.
  FakeModel model;
  std::string part = tree(frame("<p:oleObj spid='_x0000_s1026' r:id='rId3'><p:embed/></p:oleObj>"));
  // Without a VML drawing the object stays an empty group.
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group graphicFrame #5 inline{587=\"Object 4\" 284=8388736}\n"
            "      group ole\n");
  EXPECT_TRUE(model.oleObjects.empty());
  newDocument();
  // Written out because the types matter here: the object names rId3, and nothing in the slide
  // names rId2, so the VML drawing can be found by its type alone.
  std::pair<std::string, std::string> rels = {
      "_rels/part.xml.rels",
      "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
      "<Relationship Id='rId3' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject' "
      "Target='embeddings/oleObject1.bin'/>"
      "<Relationship Id='rId2' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing' "
      "Target='drawings/vmlDrawing1.vml'/></Relationships>"};
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape, {rels}), 0);
  // The recorded text is the object's shape id and the drawing's path. The part lies at the
  // package root, so "drawings/vmlDrawing1.vml" resolves to "/drawings/vmlDrawing1.vml".
  EXPECT_EQ(model.oleObjects, std::vector<std::string>{"_x0000_s1026 /drawings/vmlDrawing1.vml"});
  EXPECT_NE(dump().find("      group ole attr{824=(1,1) 823=(0,0)}\n"), std::string::npos) << dump();
}

TEST_F(DrmlGraphicFrame, DiagramFramesTakeTheirTransformAndAdvanceTheRecord) {
  FakeModel model;
  // The first frame is marked as a diagram and the second is not. The third mark has no frame and
  // must stay unread.
  Ooxml_SmartArtInfo *info = smartArt({1, 0, 1});
  info->clientAnchor = 1;
  // The rotation is in 60000ths of a degree, so this is 90 degrees. The dump shows it in 65536ths:
  // 90 * 65536 = 5898240.
  info->rotation = 5400000;
  info->flip = Edr_Style_PropertyValue_Left;
  // Position and size reach the dump unchanged, as 825 and 826. The size is repeated as the extent
  // of the child space, 822, whose origin 821 is (0,0).
  info->clientPosition[0] = 10, info->clientPosition[1] = 20;
  info->clientSize[0] = 30, info->clientSize[1] = 40;
  ASSERT_EQ(parsePart(&tables_->gSp, tree(frame("") + frame("")), Host::Shape), 0);
  // The diagram's name and locks are not read.
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group @SmartArt inline{827=@104 273=5898240} attr{826=(30,40) 825=(10,20) 822=(30,40) 821=(0,0)}\n"
            "    group graphicFrame #5 inline{587=\"Object 4\" 284=8388736}\n");
  // Both frames move the record on, diagram or not; that keeps the marks in step with the frames.
  // The state of the open diagram is cleared again once its frame ends, and the count stays at the
  // one diagram met.
  EXPECT_EQ(info->nextFrame, 2u);
  EXPECT_EQ(info->active, 0u);
  EXPECT_EQ(info->frame, nullptr);
  EXPECT_EQ(info->count, 1u);
  // Inside the diagram only the frame itself records its save tag.
  uint32_t graphicFrame = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "graphicFrame");
  uint32_t spTree = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "spTree");
  // Two frames give two graphicFrame tags after the one for spTree. The elements inside the
  // diagram frame add none.
  EXPECT_EQ(model.saveTags, (std::vector<uint32_t>{spTree, graphicFrame, graphicFrame}));
}

TEST_F(DrmlGraphicFrame, ADiagramFrameInAGroupTakesItsChildAnchors) {
  // clientAnchor stays 0 here, so the placement comes from the child fields and is written as 823
  // and 824, not as the 825 and 826 of a client anchor. Without a rotation or flip the line has no
  // inline properties either.
  Ooxml_SmartArtInfo *info = smartArt({1});
  info->childPosition[0] = 1, info->childPosition[1] = 2;
  info->childSize[0] = 3, info->childSize[1] = 4;
  ASSERT_EQ(parsePart(&tables_->gSp, tree(frame("") + frame("")), Host::Shape), 0);
  EXPECT_NE(dump().find("group @SmartArt attr{824=(3,4) 823=(1,2) 822=(3,4) 821=(0,0)}"), std::string::npos) << dump();
  // Frames beyond the record's marks are ordinary frames.
  EXPECT_NE(dump().find("group graphicFrame"), std::string::npos) << dump();
  // The count goes on past the single mark. The second frame finds no mark at index 1 and is read
  // as an ordinary frame.
  EXPECT_EQ(info->nextFrame, 2u);
}

TEST_F(DrmlGraphicFrame, AChartFrameHoldsItsChartInsideTheFrameBox) {
  Members members = {kMainRels,
                     relationships({{"rId2", "charts/chart1.xml"}}),
                     {"charts/chart1.xml", std::string(kBarChart) + "</c:chartSpace>"}};
  // The chart is reached from the frame's r:id through the slide part's relationships to
  // charts/chart1.xml.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(placedFrame("<c:chart r:id='rId2'/>") + kShape), Host::Shape, members), 0);
  std::string text = dump();
  size_t frameAt = text.find("    group graphicFrame #7");
  size_t chartAt = text.find("      group chartStart");
  ASSERT_NE(frameAt, std::string::npos) << text;
  ASSERT_NE(chartAt, std::string::npos) << text;
  // Indentations of four and six spaces together with this order put the chart's group inside the
  // frame's.
  EXPECT_LT(frameAt, chartAt);
  // The chart's box is the frame's, its group space one unit.
  EXPECT_NE(text.find("group chartStart .Shape inline{471=524288 432=1048576} attr{824=(1,1) 823=(65536,131072)}"),
            std::string::npos)
      << text;
  // The chart's elements are below the chart's group, and the shape after the frame is read.
  EXPECT_NE(text.find("        group", chartAt), std::string::npos) << text;
  // One line holds the id of the shape after the frame, so reading a second part did not disturb
  // the rest of the slide.
  EXPECT_EQ(linesWith(text, "#9").size(), 1u) << text;
  // With user shapes, a picture of the chart's drawing part lands beside the chart, in the frame's group.
  newDocument();
  // This rId1 is looked up in the chart part's own relationships, not in the slide's.
  std::string withUsers = std::string(kBarChart) + "<c:userShapes r:id='rId1'/></c:chartSpace>";
  // The anchor runs from (0,0) to (1,1) in fractions of the chart, so the picture covers all of it
  // and its box must equal the frame's, 4 by 3 inches.
  std::string users =
      "<c:userShapes xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' "
      "xmlns:cdr='http://schemas.openxmlformats.org/drawingml/2006/chartDrawing'><cdr:relSizeAnchor>"
      "<cdr:from><cdr:x>0</cdr:x><cdr:y>0</cdr:y></cdr:from><cdr:to><cdr:x>1</cdr:x><cdr:y>1</cdr:y></cdr:to>"
      "<cdr:pic><cdr:nvPicPr><cdr:cNvPr id='3' name='Logo'/><cdr:cNvPicPr/></cdr:nvPicPr><cdr:blipFill/>"
      "<cdr:spPr/></cdr:pic></cdr:relSizeAnchor></c:userShapes>";
  // The drawing's target is relative to the chart's folder: "../drawings/drawing1.xml" seen from
  // charts/ is "drawings/drawing1.xml".
  members = {kMainRels,
             relationships({{"rId2", "charts/chart1.xml"}}),
             {"charts/chart1.xml", withUsers},
             relationships({{"rId1", "../drawings/drawing1.xml"}}, "charts/chart1.xml"),
             {"drawings/drawing1.xml", users}};
  ASSERT_EQ(parsePart(&tables_->gSp, tree(placedFrame("<c:chart r:id='rId2'/>")), Host::Shape, members), 0);
  text = dump();
  // The leading newline fixes the indentation at exactly six spaces, the level of chartStart, so
  // the picture is a sibling of the chart and not one of its elements.
  EXPECT_NE(
      text.find("\n      group .Shape inline{471=524288 432=1048576} attr{824=(262144,196608) 823=(65536,131072)}"),
      std::string::npos)
      << text;
}

TEST_F(DrmlGraphicFrame, AChartThatCannotBeFoundOrConvertedLeavesItsFrameEmpty) {
  // The look-up fails one step later each time: no id, an id without a relationship, a target that
  // is not in the package, a part that is not well formed, and a readable chart whose plot area is
  // empty.
  const std::pair<const char *, Members> cases[] = {
      {"<c:chart/>", {}},
      {"<c:chart r:id='rId5'/>", {relationships({{"rId2", "charts/chart1.xml"}})}},
      {"<c:chart r:id='rId2'/>", {relationships({{"rId2", "charts/missing.xml"}})}},
      {"<c:chart r:id='rId2'/>",
       {relationships({{"rId2", "charts/chart1.xml"}}), {"charts/chart1.xml", "<c:chartSpace xmlns:c='x'><c:chart>"}}},
      {"<c:chart r:id='rId2'/>",
       {relationships({{"rId2", "charts/chart1.xml"}}),
        {"charts/chart1.xml",
         "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart'><c:chart><c:plotArea/>"
         "</c:chart></c:chartSpace>"}}},
  };
  for (const auto &[data, members] : cases) {
    SCOPED_TRACE(data);
    newDocument();
    // A chart that fails is no error of the slide: the parse still returns 0.
    ASSERT_EQ(parsePart(&tables_->gSp, tree(placedFrame(data) + kShape), Host::Shape, members), 0);
    std::string text = dump();
    size_t chartAt = text.find("      group chartStart");
    ASSERT_NE(chartAt, std::string::npos) << text;
    // The search starts at the chart's group, and a line eight spaces deep after it would be
    // something inside that group.
    EXPECT_EQ(text.find("        group", chartAt), std::string::npos) << text;
    EXPECT_EQ(linesWith(text, "#9").size(), 1u) << text;
  }
}

TEST_F(DrmlGraphicFrame, AChartFrameWithoutExtentFillsItsContainerExceptInWorkbooks) {
  Members members = {kMainRels,
                     relationships({{"rId2", "charts/chart1.xml"}}),
                     {"charts/chart1.xml", std::string(kBarChart) + "</c:chartSpace>"}};
  // The group is one inch square and maps its child space onto itself, while the frame has an
  // offset of (1, 2) inches but no size.
  std::string group =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id='2' name='G'/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
      "<a:xfrm><a:off x='0' y='0'/><a:ext cx='914400' cy='914400'/><a:chOff x='0' y='0'/>"
      "<a:chExt cx='914400' cy='914400'/></a:xfrm></p:grpSpPr>" +
      placedFrame("<c:chart r:id='rId2'/>", "cx='0' cy='0'") + "</p:grpSp>";
  ASSERT_EQ(parsePart(&tables_->gSp, tree(group), Host::Shape, members), 0);
  std::string text = dump();
  size_t chartAt = text.find("group chartStart");
  ASSERT_NE(chartAt, std::string::npos) << text;
  // "group chartStart" is 16 characters long, so this looks for a further group after it.
  EXPECT_NE(text.find("group", chartAt + 16), std::string::npos) << text;
  // The chart starts at the container's origin, and the frame's own offset is not used.
  EXPECT_NE(text.find("823=(0,0)", chartAt), std::string::npos) << text;
  // 65536L twice is one inch each way, the group's size taken over for the missing extent.
  EXPECT_NE(text.find("group chart attr{235=<kind 11> 224=#000000FF 122=@243 101=65536L 63=65536L"), std::string::npos) << text;
  // A workbook keeps the empty box.
  newDocument();
  // The type belongs to the document, so it is set on the new one and before the parse that
  // depends on it.
  Edr_setDocType(doc_, edr_doctype::kSsml);
  ASSERT_EQ(parsePart(&tables_->gSp, tree(group), Host::Shape, members), 0);
  text = dump();
  // The size stays 0L both ways, where the same slide gave 65536L before.
  EXPECT_NE(text.find("group chart attr{224=#000000FF 122=@243 101=0L 63=0L"), std::string::npos) << text;
}

// A slide with one SmartArt frame whose data part leads to a drawing of two shapes, the second with text.
class DrmlSmartArt : public DrmlGraphicFrame {
 protected:
  static constexpr const char *kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";
  // A data part names its drawing through the relId of dsp:dataModelExt. That id is looked up in
  // the slide's relationships, so drawingId must be one of those for the drawing to be found.
  std::string dataPart(const std::string &drawingId, const std::string &layout = "urn:x/layout/hProcess9") {
    return std::string(
               "<dgm:dataModel xmlns:dgm='http://schemas.openxmlformats.org/drawingml/2006/diagram' "
               "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' xmlns:dsp='") +
           kDsp + "'><dgm:ptLst><dgm:pt modelId='1'><dgm:prSet loTypeId='" + layout +
           "'/></dgm:pt></dgm:ptLst><dgm:cxnLst/><dgm:extLst><a:ext uri='x'><dsp:dataModelExt relId='" + drawingId +
           "' minVer='x'/></a:ext></dgm:extLst></dgm:dataModel>";
  }
  std::string drawingPart(const std::string &more = "") {
    // The shape is left open so that it can be used twice: closed at once for the first, and
    // closed after a text body and its transform for the second. Both have the id 0 and an empty
    // name.
    std::string shape =
        "<dsp:sp modelId='{1}'><dsp:nvSpPr><dsp:cNvPr id='0' name=''/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>"
        "<a:xfrm><a:off x='0' y='0'/><a:ext cx='914400' cy='914400'/></a:xfrm><a:prstGeom prst='rect'/></dsp:spPr>";
    return std::string("<dsp:drawing xmlns:dsp='") + kDsp +
           "' xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
           "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
           "xmlns:dgm='http://schemas.openxmlformats.org/drawingml/2006/diagram' "
           "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><dsp:spTree>"
           "<dsp:nvGrpSpPr><dsp:cNvPr id='0' name=''/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>" +
           shape + "</dsp:sp>" + shape +
           "<dsp:txBody><a:bodyPr/><a:p><a:r><a:t>Plan</a:t></a:r></a:p></dsp:txBody><dsp:txXfrm><a:off x='0' "
           "y='0'/><a:ext cx='914400' cy='914400'/></dsp:txXfrm></dsp:sp>" +
           more + "</dsp:spTree></dsp:drawing>";
  }
  // Both ids belong to the slide: rId1 leads to the data part, whose text then names rId4, which
  // leads to the drawing.
  Members diagram(const std::string &drawing) {
    return {relationships({{"rId1", "diagrams/data1.xml"}, {"rId4", "diagrams/drawing1.xml"}}),
            {"diagrams/data1.xml", dataPart("rId4")},
            {"diagrams/drawing1.xml", drawing}};
  }
  std::string slide() {
    // The frame's rId1 is the one that matters here. The layout, style and colour ids have no
    // relationship in these tests, and the shapes are found without them.
    return tree(placedFrame("<dgm:relIds r:dm='rId1' r:lo='rId2' r:qs='rId3' r:cs='rId5'/>") + kShape);
  }
  // Writes to the context's properties, where the value stays until it is set again, also across
  // newDocument.
  void enable(int value) {
    Pal_Properties_setInt(ctx_, ctx_->properties, kEnableSmartArtKey, static_cast<uint32_t>(value), 0);
  }
};

TEST_F(DrmlSmartArt, ADiagramFrameHoldsTheShapesOfItsDrawingPart) {
  // The mark makes the parse treat the frame as a diagram; the relIds element alone is not what
  // the record goes by.
  smartArt({1});
  ASSERT_EQ(parsePart(&tables_->gSp, slide(), Host::Shape, diagram(drawingPart())), 0);
  std::string text = dump();
  ASSERT_NE(text.find("    group @SmartArt"), std::string::npos) << text;
  // Two shapes and the text shape of the second, in the diagram's group; none has a shape id.
  EXPECT_EQ(linesWith(text, "      group rect .Shape").size(), 2u) << text;
  // The text of the second shape becomes a group beside the two rectangles, not below its shape.
  EXPECT_EQ(linesWith(text, "      group TxBody .Shape").size(), 1u) << text;
  // The single id belongs to the shape after the frame. Neither the frame's 7 nor the drawing's
  // zeros are recorded.
  EXPECT_EQ(linesWith(text, " #").size(), 1u) << text;
  EXPECT_NE(text.find("text \"Plan\""), std::string::npos) << text;
  EXPECT_EQ(linesWith(text, "#9").size(), 1u) << text;
}

TEST_F(DrmlSmartArt, DisabledOrUnfoundDiagramsAreEmptyGroups) {
  // In turn: SmartArt turned off with a complete diagram, a data part that is not in the package,
  // a data part naming an id without a relationship, and a drawing that breaks off in its first
  // tag.
  const std::pair<int, Members> cases[] = {
      {0, diagram(drawingPart())},
      {1, {relationships({{"rId1", "diagrams/data1.xml"}})}},
      {1, {relationships({{"rId1", "diagrams/data1.xml"}}), {"diagrams/data1.xml", dataPart("rId9")}}},
      {1,
       {relationships({{"rId1", "diagrams/data1.xml"}, {"rId4", "diagrams/drawing1.xml"}}),
        {"diagrams/data1.xml", dataPart("rId4")},
        {"diagrams/drawing1.xml", "<dsp:drawing"}}},
  };
  for (const auto &[enabled, members] : cases) {
    SCOPED_TRACE(members.size());
    enable(enabled);
    // The record holds handles of the document it was used with.
    Ooxml_Context_releaseSmartArtInfo(&ooxml_);
    newDocument();
    // Each case needs a new record, because the last parse has already moved the old one past its
    // single mark.
    smartArt({1});
    ASSERT_EQ(parsePart(&tables_->gSp, slide(), Host::Shape, members), 0);
    std::string text = dump();
    size_t at = text.find("    group @SmartArt");
    ASSERT_NE(at, std::string::npos) << text;
    // The shape after the frame lies four spaces deep, so a group at six spaces after this point
    // would be a child of the diagram.
    EXPECT_EQ(text.find("      group", at), std::string::npos) << text;
    EXPECT_EQ(linesWith(text, "#9").size(), 1u) << text;
  }
  enable(1);
}

TEST_F(DrmlSmartArt, ADrawingThatLeadsBackToItsDiagramIsNotReadAgain) {
  smartArt({1});
  // Added at the end of the drawing's shape tree, this frame has the same data id as the slide's
  // frame and so leads to the drawing being read. Following it would never end.
  std::string back = placedFrame("<dgm:relIds r:dm='rId1'/>");
  ASSERT_EQ(parsePart(&tables_->gSp, slide(), Host::Shape, diagram(drawingPart(back))), 0);
  std::string text = dump();
  // The drawing holds one text body, so a second TxBody group would mean it had been read twice.
  EXPECT_EQ(linesWith(text, "group TxBody .Shape").size(), 1u) << text;
  EXPECT_EQ(linesWith(text, "#9").size(), 1u) << text;
}

// The layout type a data part's dgm:prSet gives, as the parse hands it on.
class DrmlLayoutType : public drml_test::DrmlPartTest {
 protected:
  // Static because the table's callbacks are plain functions that get nothing of the fixture;
  // probe leaves its result here for layoutOf.
  static std::string seen;
  // Runs at the start of dgm:whole, which layoutOf puts after the prSet elements, so it sees what
  // they have left behind. The text is copied into a string and can be read after the parse has
  // ended.
  static void probe(Drml_Parser *frame, const char **) {
    const char *id = Drml_Parser_getDiagramLayoutTypeId(frame);
    seen = id != nullptr ? id : "(none)";
  }
  // Parses a small data part with a table of three rows, in which Drml_prSetStart is the function
  // under test and probe reports the outcome.
  std::string layoutOf(const std::string &prSets) {
    auto tag = [](uint32_t ns, const char *local) { return Ooxml_getBuiltInTagId(ns, local); };
    Drml_Parser_TableRow rows[] = {
        {tag(Ooxml_Ns_Diagram, "dataModel"), nullptr, nullptr, nullptr},
        {tag(Ooxml_Ns_Diagram, "prSet"), Drml_prSetStart, nullptr, nullptr},
        {tag(Ooxml_Ns_Diagram, "whole"), probe, nullptr, nullptr},
    };
    // The 3 must match the number of rows above. The rows live on the stack, which is enough
    // because the node is used for this one parse.
    Drml_Parser_TableNode node{0, nullptr, 3, rows};
    // If probe were not reached, the result would be empty and differ from "(none)", and a text
    // from the case before could not pass for it.
    seen.clear();
    EXPECT_EQ(parsePart(&node,
                        "<dgm:dataModel xmlns:dgm='http://schemas.openxmlformats.org/drawingml/2006/diagram'>" +
                            prSets + "<dgm:whole/></dgm:dataModel>",
                        Host::AsRoot),
              0);
    return seen;
  }
};
std::string DrmlLayoutType::seen;

TEST_F(DrmlLayoutType, TheTextAfterLayoutNamesTheDiagramsLayout) {
  std::string longName(200, 'n');
  // An id without a layout part gives nothing, and neither such an id nor a prSet without the
  // attribute wipes out an earlier name, while a later full id replaces it. A name of 200
  // characters is cut to 127.
  const std::pair<std::string, std::string> cases[] = {
      {"<dgm:prSet loTypeId='urn:microsoft.com/office/officeart/2005/8/layout/cycle2'/>", "cycle2"},
      {"<dgm:prSet loTypeId='cycle2'/>", "(none)"},
      {"<dgm:prSet loTypeId='a/layout/one'/><dgm:prSet/><dgm:prSet loTypeId='b/layout/two'/>", "two"},
      {"<dgm:prSet loTypeId='a/layout/one'/><dgm:prSet loTypeId='plain'/>", "one"},
      {"<dgm:prSet loTypeId='x/layout/" + longName + "'/>", std::string(127, 'n')},
  };
  for (const auto &[prSets, layout] : cases) EXPECT_EQ(layoutOf(prSets), layout) << prSets;
}

TEST(DgmmlTables, SixNodesWithoutCallbacksAndOneChildLink) {
  Dgmml_Parser_Tables *tables = Dgmml_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  // The order has to match the counts below: the colour definitions have 8 rows, the data model 5,
  // and so on to the shape node with 40.
  const Drml_Parser_TableNode *nodes[] = {&tables->colourDefinitions, &tables->dataModel,       &tables->drawing,
                                          &tables->layoutDefinition,  &tables->styleDefinition, &tables->shape};
  const int64_t counts[] = {8, 5, 7, 7, 5, 40};
  int children = 0;
  for (int n = 0; n < 6; n++) {
    EXPECT_EQ(nodes[n]->rowCount, counts[n]);
    EXPECT_EQ(nodes[n]->userDataSize, 0);
    EXPECT_EQ(nodes[n]->charData, nullptr);
    for (int64_t i = 0; i < nodes[n]->rowCount; i++) {
      const Drml_Parser_TableRow &row = nodes[n]->rows[i];
      EXPECT_NE(row.tagId, Ooxml_TagId_None);
      EXPECT_EQ(row.start, nullptr);
      EXPECT_EQ(row.end, nullptr);
      // A child link is allowed on the dsp:sp row alone, and it must lead to the shape node of the
      // same set of tables.
      if (row.child != nullptr) {
        children++;
        EXPECT_EQ(row.tagId, Ooxml_getBuiltInTagId(Ooxml_Ns_Diagram2008, "sp"));
        EXPECT_EQ(row.child, &tables->shape);
      }
    }
  }
  // Without this count the test would also pass if no row had a child at all.
  EXPECT_EQ(children, 1);
  // Index 39 is the last of the shape node's 40 rows.
  EXPECT_EQ(tables->shape.rows[39].tagId, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "t"));
  Dgmml_Parser_Tables_destroy(tables);
  // Destroying null must be harmless.
  Dgmml_Parser_Tables_destroy(nullptr);
}

TEST_F(DrmlGraphicFrame, ContentPartsReadInkPartsOnly) {
  // The ink's path primitive needs the model's graphics services.
  Edr_Services_installGraphics(Display_graphicsServices());
  // A minimal ink: two channels with a resolution of 1 per inch, and one trace from (0,0) to (1,1)
  // that refers to the context and the brush by their ids.
  std::string ink =
      "<inkml:ink xmlns:inkml='http://www.w3.org/2003/InkML'><inkml:definitions><inkml:context xml:id='ctx0'>"
      "<inkml:inkSource xml:id='s'><inkml:traceFormat><inkml:channel name='X' type='integer'/>"
      "<inkml:channel name='Y' type='integer'/></inkml:traceFormat><inkml:channelProperties>"
      "<inkml:channelProperty channel='X' name='resolution' value='1' units='1/in'/>"
      "<inkml:channelProperty channel='Y' name='resolution' value='1' units='1/in'/></inkml:channelProperties>"
      "</inkml:inkSource></inkml:context><inkml:brush xml:id='br0'/></inkml:definitions>"
      "<inkml:trace contextRef='#ctx0' brushRef='#br0'>0 0, 1 1</inkml:trace></inkml:ink>";
  std::string part = tree("<p:contentPart r:id='rId1'/>" + std::string(kShape));
  // The bytes are the same ink in all four cases, so the target's name alone decides. It must lie
  // in the ink folder: "ink1.xml" at the root is refused, while "ink/inkLong.xml" passes without a
  // number.
  const std::pair<std::string, bool> cases[] = {
      {"ink/ink1.xml", true}, {"ink1.xml", false}, {"media/other1.xml", false}, {"ink/inkLong.xml", true}};
  for (const auto &[target, inked] : cases) {
    SCOPED_TRACE(target);
    newDocument();
    ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape, {relationships({{"rId1", target}}), {target, ink}}), 0);
    std::string text = dump();
    // The group of the content part is made in either case; a refused target leaves it without an
    // inkML group.
    ASSERT_EQ(linesWith(text, "group contentPart").size(), 1u) << text;
    EXPECT_EQ(linesWith(text, "group inkML").size(), inked ? 1u : 0u) << text;
    EXPECT_EQ(linesWith(text, "#9").size(), 1u) << text;
  }
  // Without a relationship the content part stays empty, and the rest of the part is read.
  for (const char *missing : {"<p:contentPart/>", "<p:contentPart r:id='rId7'/>"}) {
    newDocument();
    // The ink part and a relationship to it are present, so the empty result comes from the
    // missing or unknown id.
    ASSERT_EQ(parsePart(&tables_->gSp, tree(std::string(missing) + kShape), Host::Shape,
                        {relationships({{"rId1", "ink/ink1.xml"}}), {"ink/ink1.xml", ink}}),
              0);
    EXPECT_EQ(linesWith(dump(), "group inkML").size(), 0u) << dump();
    EXPECT_EQ(linesWith(dump(), "#9").size(), 1u) << dump();
  }
  // The services are installed for the whole process and not for this fixture, so they are taken
  // out again for the tests that follow.
  Edr_Services_installGraphics(nullptr);
}

}  // namespace
