// Graphic frames: the frame's group and non-visual properties, the shape context its a:graphic,
// a:graphicData and p:oleObj carry to the pictures inside, embedded objects with a legacy VML picture, and
// the frames that show SmartArt diagrams with the transform they take from the SmartArt record.
#include "drml_fake_model.h"
#include "drml_harness.h"

#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using drml_test::FakeModel;
using drml_test::Host;

constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'";

std::string tree(const std::string &shapes) {
  return std::string("<p:cSld ") + kNs + "><p:spTree>" + shapes + "</p:spTree></p:cSld>";
}

// A graphic frame with a name and locks holding the graphic data given.
std::string frame(const std::string &data) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='5' name='Object 4'/><p:cNvGraphicFramePr>"
         "<a:graphicFrameLocks noChangeAspect='1'/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>"
         "<a:graphic><a:graphicData uri='u'>" +
         data + "</a:graphicData></a:graphic></p:graphicFrame>";
}

constexpr const char *kFallbackPicture =
    "<mc:AlternateContent><mc:Choice Requires='v'><p:oleObj spid='_x0000_s1026' r:id='rId3'/></mc:Choice>"
    "<mc:Fallback><p:oleObj r:id='rId3'><p:embed/><p:pic><p:nvPicPr><p:cNvPr id='0' name=''/><p:cNvPicPr/><p:nvPr/>"
    "</p:nvPicPr><p:blipFill/><p:spPr/></p:pic></p:oleObj></mc:Fallback></mc:AlternateContent>";

class DrmlGraphicFrame : public drml_test::DrmlPartTest {
 protected:
  Ooxml_SmartArtInfo *smartArt(std::initializer_list<uint8_t> frames) {
    ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
    ooxml_.smartArt->frames = static_cast<uint8_t *>(Pal_Mem_calloc(frames.size(), 1));
    uint32_t n = 0;
    for (uint8_t f : frames) ooxml_.smartArt->frames[n++] = f;
    ooxml_.smartArt->frameCount = n;
    return ooxml_.smartArt;
  }
  void TearDown() override {
    Ooxml_Context_releaseSmartArtInfo(&ooxml_);
    DrmlPartTest::TearDown();
  }
};

TEST_F(DrmlGraphicFrame, AFrameCarriesItsContextToThePictureOfAnEmbeddedObject) {
  ASSERT_EQ(parsePart(&tables_->gSp, tree(frame(kFallbackPicture)), Host::Shape), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group graphicFrame #5 inline{587=\"Object 4\" 284=8388736}\n"
            "      group .Shape #0 inline{471=524288 432=1048576}\n");
}

TEST_F(DrmlGraphicFrame, AnEmbeddedObjectWithAShapeIdDrawsItsVmlPicture) {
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
  std::pair<std::string, std::string> rels = {
      "_rels/part.xml.rels",
      "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
      "<Relationship Id='rId3' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject' "
      "Target='embeddings/oleObject1.bin'/>"
      "<Relationship Id='rId2' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing' "
      "Target='drawings/vmlDrawing1.vml'/></Relationships>"};
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape, {rels}), 0);
  EXPECT_EQ(model.oleObjects, std::vector<std::string>{"_x0000_s1026 /drawings/vmlDrawing1.vml"});
  EXPECT_NE(dump().find("      group ole attr{824=(1,1) 823=(0,0)}\n"), std::string::npos) << dump();
}

TEST_F(DrmlGraphicFrame, DiagramFramesTakeTheirTransformAndAdvanceTheRecord) {
  FakeModel model;
  Ooxml_SmartArtInfo *info = smartArt({1, 0, 1});
  info->clientAnchor = 1;
  info->rotation = 5400000;
  info->flip = Edr_Style_PropertyValue_Left;
  info->clientPosition[0] = 10, info->clientPosition[1] = 20;
  info->clientSize[0] = 30, info->clientSize[1] = 40;
  ASSERT_EQ(parsePart(&tables_->gSp, tree(frame("") + frame("")), Host::Shape), 0);
  // The diagram's name and locks are not read.
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group @SmartArt inline{827=@104 273=5898240} attr{826=(30,40) 825=(10,20) 822=(30,40) 821=(0,0)}\n"
            "    group graphicFrame #5 inline{587=\"Object 4\" 284=8388736}\n");
  EXPECT_EQ(info->nextFrame, 2u);
  EXPECT_EQ(info->active, 0u);
  EXPECT_EQ(info->frame, nullptr);
  EXPECT_EQ(info->count, 1u);
  // Inside the diagram only the frame itself records its save tag.
  uint32_t graphicFrame = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "graphicFrame");
  uint32_t spTree = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "spTree");
  EXPECT_EQ(model.saveTags, (std::vector<uint32_t>{spTree, graphicFrame, graphicFrame}));
}

TEST_F(DrmlGraphicFrame, ADiagramFrameInAGroupTakesItsChildAnchors) {
  Ooxml_SmartArtInfo *info = smartArt({1});
  info->childPosition[0] = 1, info->childPosition[1] = 2;
  info->childSize[0] = 3, info->childSize[1] = 4;
  ASSERT_EQ(parsePart(&tables_->gSp, tree(frame("") + frame("")), Host::Shape), 0);
  EXPECT_NE(dump().find("group @SmartArt attr{824=(3,4) 823=(1,2) 822=(3,4) 821=(0,0)}"), std::string::npos) << dump();
  // Frames beyond the record's marks are ordinary frames.
  EXPECT_NE(dump().find("group graphicFrame"), std::string::npos) << dump();
  EXPECT_EQ(info->nextFrame, 2u);
}

}  // namespace
