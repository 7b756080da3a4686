// DrawingML pictures: pictures, picture fills and picture bullets loaded into the blip store with their
// indexes, the crop and tiling of a picture fill, relationship ids written under another prefix, and linked
// pictures outside the package, which are read only from where the document may load.
#include "drml_harness.h"

#include "drawing/drawinginfo.h"
#include "edr/docprops.h"
#include "pal/context.h"
#include "properties/properties.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using drml_test::Host;
using drml_test::sortedRules;

constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' "
    "xmlns:rel='http://schemas.openxmlformats.org/officeDocument/2006/relationships'";

// A 2 by 1 pixel PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0\xf0\x9f\x01\x00"
    "\x07\xff\x01\xff\x01\x7f\x89\xa7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    72);

std::string relationship(const std::string &id, const std::string &target, bool external = false) {
  return "<Relationship Id='" + id +
         "' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image' Target='" + target + "'" +
         (external ? " TargetMode='External'" : "") + "/>";
}

class DrmlBlip : public drml_test::DrmlPartTest {
 protected:
  // Parses the shapes with the relationships given and a PNG part at /media/image1.png; the dump lines of
  // the groups below the root, rules sorted.
  std::vector<std::string> shapes(const std::string &xml, const std::string &relationships, long expected = 0) {
    newDocument();
    std::vector<std::pair<std::string, std::string>> more = {
        {"_rels/part.xml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" + relationships +
             "</Relationships>"},
        {"media/image1.png", kPng}};
    EXPECT_EQ(parsePart(&tables_->gSp, std::string("<p:spTree ") + kNs + ">" + xml + "</p:spTree>", Host::Shape,
                        std::move(more)),
              expected);
    std::vector<std::string> out;
    std::string all = sortedRules(dump());
    for (size_t at = all.find('\n'); at != std::string::npos && at + 1 < all.size(); at = all.find('\n', at + 1)) {
      std::string line = all.substr(at + 1, all.find('\n', at + 1) - at - 1);
      out.push_back(line.substr(line.find_first_not_of(' ')));
    }
    return out;
  }
  std::string picture(const std::string &blipFill) {
    return "<p:pic><p:nvPicPr><p:cNvPr id='2' name=''/></p:nvPicPr><p:blipFill>" + blipFill +
           "</p:blipFill><p:spPr/></p:pic>";
  }
};

TEST_F(DrmlBlip, PicturesAndFillsTakeTheNextIndexOfTheStore) {
  std::vector<std::string> lines =
      shapes(picture("<a:blip r:embed='rId1'/><a:stretch><a:fillRect/></a:stretch>") +
                 "<p:sp><p:spPr><a:blipFill><a:blip r:embed='rId1'/></a:blipFill></p:spPr></p:sp>",
             relationship("rId1", "media/image1.png"));
  ASSERT_EQ(lines.size(), 2u);
  // The picture's own index + 1, then the fill's with its fill type and filled flag.
  EXPECT_EQ(lines[0], sortedRules("group .Shape #2 inline{331=1 819=\"image1.png\" 471=524288 432=1048576}"));
  EXPECT_EQ(lines[1], sortedRules("group .Shape .NPH inline{395=2 389=3 819=\"image1.png\" 471=524288 432=1048592}"));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 2u);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 1), 0u);
}

TEST_F(DrmlBlip, PictureBulletsGoToTheBulletListWithTheirOwnIndex) {
  std::vector<std::string> lines = shapes(
      "<p:sp><p:txBody><a:p><a:pPr><a:buBlip><a:blip r:embed='rId1'/></a:buBlip></a:pPr></a:p></p:txBody></p:sp>",
      relationship("rId1", "media/image1.png"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], sortedRules("group TxLevel-1 inline{61=@107 186=@140 201=65536L 187={395=0 389=3 "
                                  "432=1048592 819=\"image1.png\"}}"));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 1), 1u);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 0u);
}

TEST_F(DrmlBlip, CropAndTileGoToThePictureRule) {
  std::vector<std::string> lines = shapes(picture("<a:srcRect l='10000' r='-5000' x='1'/><a:tile/>"), "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], sortedRules("group .Shape #2 inline{329=6554 330=-3277 833=1 834=65536 835=65536 836=0 "
                                  "837=0 471=524288 432=1048576}"));
  lines = shapes(picture("<a:tile tx='914400' sy='50000' flip='xy'/>"), "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], sortedRules("group .Shape #2 inline{833=1 834=65536 835=32768 836=65536 837=0 "
                                  "471=524288 432=1048576}"));
}

TEST_F(DrmlBlip, OnlyRelationshipsThatResolveUnderTheirOwnPrefixLoad) {
  const std::string rels = relationship("rId1", "media/image1.png");
  for (const char *blip : {"<a:blip rel:embed='rId1'/>", "<a:blip r:embed='rId9'/>", "<a:blip r:link='rId1'/>"}) {
    std::vector<std::string> lines = shapes(picture(blip), rels);
    ASSERT_EQ(lines.size(), 1u) << blip;
    EXPECT_EQ(lines[0], sortedRules("group .Shape #2 inline{471=524288 432=1048576}")) << blip;
    EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 0u) << blip;
  }
}

// A relationship to a media part the package lacks loses that picture only: the part parses on and
// the picture's shape is kept.
TEST_F(DrmlBlip, APictureWhosePartIsMissingIsLeftOutAndThePartGoesOn) {
  std::vector<std::string> lines =
      shapes(picture("<a:blip r:embed='rId2'/>") + picture("<a:blip r:embed='rId1'/>"),
             relationship("rId2", "media/image9.png") + relationship("rId1", "media/image1.png"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], sortedRules("group .Shape #2 inline{471=524288 432=1048576}"));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 1u);
}

// A linked picture is read only where the document may load from: beside the document, or anywhere when
// the host allows it; a file elsewhere on the machine stays unopened and the part goes on.
TEST_F(DrmlBlip, ExternalPicturesOutsideTheDocumentStayUnopened) {
  qz_test::TempDir elsewhere("drmlblipelsewhere");
  ASSERT_TRUE(elsewhere.made());
  qz_test::writeFile(elsewhere.path() + "/secret.png", kPng);
  qz_test::writeFile(path("beside.png"), kPng);
  const std::string outside = "file://" + elsewhere.path() + "/secret.png";
  std::vector<std::string> lines = shapes(picture("<a:blip r:embed='rId1'/>"), relationship("rId1", outside, true));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], sortedRules("group .Shape #2 inline{471=524288 432=1048576}"));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 0u);

  lines = shapes(picture("<a:blip r:embed='rId1'/>"), relationship("rId1", "beside.png", true));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 1u);

  Pal_Properties_setInt(ctx_, ctx_->properties, kEdrAllowOutsideDependentUrlsKey, 1, 0);
  lines = shapes(picture("<a:blip r:embed='rId1'/>"), relationship("rId1", outside, true));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 1u);
}

TEST_F(DrmlBlip, APartThatIsNoPictureAddsNothing) {
  newDocument();
  std::vector<std::pair<std::string, std::string>> more = {
      {"_rels/part.xml.rels",
       "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" +
           relationship("rId1", "media/notes.txt") + "</Relationships>"},
      {"media/notes.txt", "plain words"}};
  EXPECT_EQ(parsePart(&tables_->gSp, std::string("<p:spTree ") + kNs + ">" + picture("<a:blip r:embed='rId1'/>") +
                                         "</p:spTree>",
                      Host::Shape, std::move(more)),
            0);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 0u);
}

}  // namespace
