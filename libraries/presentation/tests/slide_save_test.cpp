// The slide rewrite of the PPTX save: shape tags and indexes, source elements taken back by their model
// objects in the model's order, deleted shapes dropped, alternate content kept whole, and the paragraphs
// and runs written anew from the model.
#include "slide_save_fixture.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace slide_save_test;

// In document order the ids are 1 for the tree, 2 Alpha, 3 Beta, 4 the group, 5 Delta and 6 Gamma.
// Indexes count from 0 at the tree, so id 4 has index 1:3. The expected lists below are read with
// this numbering.
const std::string kThree =
    slide(shape(2, "Alpha") + shape(3, "Beta") + group(4, shape(5, "Delta")) + shape(6, "Gamma"));

TEST_F(SlideSave, ShapeGroupsCarryTheirTagsAndIndexes) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  std::vector<std::pair<std::string, std::string>> tagged;
  for (const Found &f : groups())
    if (!f.tag.empty()) tagged.push_back({f.tag, f.index});
  // The shape tree first, then its shapes in document order, the group's member after the group.
  std::vector<std::pair<std::string, std::string>> expected = {{"spTree", "1:0"}, {"sp", "1:1"}, {"sp", "1:2"},
                                                               {"grpSp", "1:3"},  {"sp", "1:4"}, {"sp", "1:5"}};
  // Only these three tags are compared: groups() also returns what lies below the shapes, and
  // other tags there are no concern of this test.
  std::vector<std::pair<std::string, std::string>> shapes;
  for (auto &t : tagged)
    if (t.first == "spTree" || t.first == "sp" || t.first == "grpSp") shapes.push_back(t);
  EXPECT_EQ(shapes, expected);
}

TEST_F(SlideSave, AnUneditedSaveKeepsEveryShapeAndText) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<a:t>([^<]*)</a:t>"), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_NE(saved.find("</p:spTree></p:cSld><p:clrMapOvr>"), std::string::npos) << saved;
  // The indexes describe the package written, which a second save reads the same.
  std::string again = path("again.pptx");
  // The first save's output is now the source, so the second save goes to another file than the
  // one imported. Equal bytes show that the save is stable: rewriting its own output changes
  // nothing.
  ASSERT_EQ(import(path("saved.pptx")), 0);
  ASSERT_EQ(save(again), 0);
  EXPECT_EQ(parts(again)["/ppt/slides/slide1.xml"], saved);
}

TEST_F(SlideSave, ADeletedShapeLosesExactlyItsElement) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *beta = shapeWith("sp", "Beta");
  ASSERT_NE(beta, nullptr);
  ASSERT_EQ(Edr_Obj_destroy(doc_, beta), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // Id 3 is gone and the others keep their numbers; closing the gap would renumber shapes nobody
  // touched.
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "4", "5", "6"}));
  EXPECT_EQ(reloadedTexts(path("saved.pptx")), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
}

// A shape with no source element of its own (here a second one naming Alpha's element, as a copy made by
// editing would) is written as a new element with the slide's next id.
TEST_F(SlideSave, AShapeWithoutItsOwnSourceElementIsWrittenAnew) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha"), *beta = shapeWith("sp", "Beta");
  ASSERT_TRUE(alpha != nullptr && beta != nullptr);
  // Beta now names index 1:1, the same as Alpha. Only one shape can take back that element, and
  // Alpha, which comes first, keeps it.
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, beta, u"SaveShapeIndex", attribute(alpha, u"SaveShapeIndex").c_str()),
            0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The highest id in the slide is 6, so Beta's new element gets 7 and stands at Beta's place in
  // the order. Its old element, id 3, is no longer named by a shape and is dropped.
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "7", "4", "5", "6"}));
  EXPECT_EQ(reloadedTexts(path("saved.pptx")), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
}

TEST_F(SlideSave, MovedShapesFollowTheModelsOrder) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha"), *gamma = shapeWith("sp", "Gamma");
  // The group is found by its member's text, since groups() joins the texts below it.
  Edr_Object *grp = shapeWith("grpSp", "Delta");
  ASSERT_TRUE(alpha != nullptr && gamma != nullptr && grp != nullptr);
  Edr_Object *moved = nullptr;
  // Gamma to the front, Alpha into the group after Delta.
  ASSERT_EQ(Edr_moveObject(doc_, alpha, Edr_InsertPosition_Before, gamma, &moved), 0);
  // The fourth argument is the object moved, the second the one it is placed against. Each move
  // hands out a handle, which is released at once.
  Edr_Obj_releaseHandle(doc_, moved);
  ASSERT_EQ(Edr_moveObject(doc_, grp, Edr_InsertPosition_LastChild, alpha, &moved), 0);
  Edr_Obj_releaseHandle(doc_, moved);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // After both moves the model reads Gamma, Beta, then the group with Delta and Alpha: ids 6, 3,
  // 4, 5, 2 after the tree's 1.
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "6", "3", "4", "5", "2"}));
  // The ids alone do not show whether Alpha lies in the group or behind it; a closing p:grpSp
  // between the two shapes would break this match. The a:endParaRPr is not in the source shapes:
  // the save adds it when it writes the paragraph.
  EXPECT_NE(saved.find("Delta</a:t></a:r><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"2\""),
            std::string::npos)
      << saved;
}

TEST_F(SlideSave, NewRunTextAndCapitalsSurviveASaveAndReload) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha");
  ASSERT_NE(alpha, nullptr);
  const std::u16string text = u"Fish & <chips> \"quoted\"";
  ASSERT_EQ(Edr_Obj_setText(doc_, firstText(alpha), text.c_str(), text.size()), 0);
  Edr_Style_Property upper;
  Edr_Style_initialiseProperty(&upper);
  Edr_Style_setPropertyType(&upper, Edr_Style_PropertyType_TextTransform, Edr_Style_PropertyValue_Uppercase);
  ASSERT_NO_FATAL_FAILURE(styleRun(shapeWith("sp", "Beta"), upper));
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The exact entities are expected, for the quotes too, though XML would allow those bare in
  // element text.
  EXPECT_NE(saved.find("<a:t>Fish &amp; &lt;chips&gt; &quot;quoted&quot;</a:t>"), std::string::npos) << saved;
  // Capitals are a run property: the text stays "Beta" and cap="all" joins the language already
  // there.
  EXPECT_NE(saved.find("<a:rPr lang=\"en-US\" cap=\"all\"/><a:t>Beta</a:t>"), std::string::npos) << saved;
  EXPECT_EQ(reloadedTexts(path("saved.pptx")),
            (std::vector<std::string>{"Fish & <chips> \"quoted\"", "Beta", "Delta", "Gamma"}));
  // The reload replaced the document, so Beta must be looked up anew; the earlier pointers
  // belonged to the old one.
  Edr_Object *beta = firstText(shapeWith("sp", "Beta"));
  ASSERT_NE(beta, nullptr);
  Edr_Object *run = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, beta, &run), 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, run, &rule), 0);
  Edr_Obj_releaseHandle(doc_, run);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_TextTransform),
            Edr_Style_PropertyValue_Uppercase);
  Edr_StyleRule_destroy(rule);
}

TEST_F(SlideSave, ALinkAddedToARunGetsAnExternalRelationship) {
  // One link exists before the edit, so the save has to give the new one an id other than rId1.
  std::string slideRels = rels({{"rId1", "hyperlink", "http://kept.example/", "External"}});
  std::string source =
      slide(shape(2, "Alpha") + shape(3, "Kept", "<a:rPr lang=\"en-US\"><a:hlinkClick r:id=\"rId1\"/></a:rPr>"));
  ASSERT_EQ(import(write(package(source, slideRels))), 0);
  Edr_Object *text = firstText(shapeWith("sp", "Alpha"));
  ASSERT_NE(text, nullptr);
  Edr_Object *run = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, text, &run), 0);
  qz_test::UrlPtr url(Url_createFromUtf8("https://added.example/page?q=1&r=2"));
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, run, url.get(), 0), 0);
  Edr_Obj_releaseHandle(doc_, run);
  std::string target = path("linked.pptx");
  ASSERT_EQ(save(target), 0);
  auto after = parts(target);
  std::string saved = after["/ppt/slides/slide1.xml"];
  // The ids come in slide order: ids[0] is Alpha's new link, ids[1] the kept one.
  auto ids = all(saved, "<a:hlinkClick r:id=\"([^\"]*)\"");
  ASSERT_EQ(ids.size(), 2u) << saved;
  // The kept link keeps its relationship; the new one has one of its own in the slide's relationship part.
  EXPECT_EQ(ids[1], "rId1");
  std::string written = after["/ppt/slides/_rels/slide1.xml.rels"];
  EXPECT_NE(written.find("Id=\"rId1\""), std::string::npos) << written;
  // The new id is not fixed by the test: it is read from the slide and must lead to the added
  // address in the relationship part. The question mark is escaped for the regex, and the
  // ampersand is expected as an entity because the target is an attribute value.
  EXPECT_TRUE(std::regex_search(written, std::regex("<Relationship Id=\"" + ids[0] + "\" Type=\"" + kRelType +
                                                    "hyperlink\" Target=\"https://added.example/page\\?q=1&amp;r=2\" "
                                                    "TargetMode=\"External\"/>")))
      << written;
  EXPECT_EQ(saved.find("action="), std::string::npos) << saved;
}

TEST_F(SlideSave, AlternateContentComesBackWholeWithItsFallback) {
  // The two branches hold shapes of different ids, 7 and 8, so the saved list shows whether both
  // survived. The prefix p14 is declared on mc:Choice itself and named by Requires, so the
  // declaration has to come back with the element.
  const std::string alternate =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" Requires=\"p14\">" +
      shape(7, "Chosen") + "</mc:Choice><mc:Fallback>" + shape(8, "Fallback") + "</mc:Fallback></mc:AlternateContent>";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha") + alternate + shape(3, "Beta"))))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "7", "8", "3"}));
  EXPECT_NE(saved.find("<mc:Fallback>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Requires=\"p14\""), std::string::npos) << saved;
}

TEST_F(SlideSave, ASlideWithoutShapeTreeIsPrintedAsParsed) {
  // With no p:spTree there is nothing to match with model objects, and the attribute of p:cSld
  // shows that the markup passes through.
  const std::string bare = std::string("<p:sld ") + kNs + "><p:cSld name=\"x\"/></p:sld>";
  ASSERT_EQ(import(write(package(bare))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<p:cSld name=\"x\"/>"), std::string::npos) << saved;
}

TEST_F(SlideSave, WhatFollowsTheShapeTreeStaysAfterItAndTheExtensionsLast) {
  const std::string more =
      "<p:custDataLst><p:tags r:id=\"rId9\"/></p:custDataLst><p:extLst><p:ext uri=\"{X}\"/></p:extLst>";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"), more)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The match stops at the opening p:extLst, so the extension's content is not compared, but
  // nothing may stand between the tree, the custom data and the extensions.
  EXPECT_NE(saved.find("</p:spTree><p:custDataLst><p:tags r:id=\"rId9\"/></p:custDataLst><p:extLst>"),
            std::string::npos)
      << saved;
}

// A graphic frame whose children hold shape elements: the split goes into it although the count did not.
TEST_F(SlideSave, ShapeElementsInsideAFrameFindRoom) {
  std::string inner;
  for (int i = 0; i < 40; i++) inner += shape(10 + i, "In" + std::to_string(i));
  const std::string frame =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm>" +
      inner + "</p:graphicFrame>";
  ASSERT_EQ(import(write(package(slide(frame + shape(2, "Alpha"))))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  // Only the result code is checked: the save must get through forty shapes, ids 10 to 49, that
  // sit in the frame and not directly in the tree.
  EXPECT_EQ(err, 0);
}

// Paragraph properties from the model: spacing before and after without a line spacing of the paragraph's
// own, a bullet typeface cut to what the element takes without splitting a character, and run
// properties set off.
// A paragraph's direction and a run's language (which gives the run its direction) are written back: without
// them a right-to-left paragraph would come back left to right.
TEST_F(SlideSave, AParagraphKeepsItsDirection) {
  // Three cases: right to left, left to right set outright, and no direction given. The second
  // must not be dropped as if it were the third.
  const std::string sp =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
      "<a:p><a:pPr rtl=\"1\"/><a:r><a:rPr lang=\"ar-DZ\"/><a:t>\xD8\xB9\xD8\xB1\xD8\xA8</a:t></a:r></a:p>"
      "<a:p><a:pPr rtl=\"0\"/><a:r><a:rPr/><a:t>Left</a:t></a:r></a:p>"
      "<a:p><a:r><a:rPr/><a:t>Plain</a:t></a:r></a:p></p:txBody></p:sp>";
  ASSERT_EQ(import(write(package(slide(sp)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The greedy class also takes the closing slash, hence the "/" at the end of each capture. The
  // third paragraph has no a:pPr in the source, yet an empty one is written, which is captured as
  // "/" alone.
  EXPECT_EQ(all(saved, "<a:pPr([^>]*)/?>"), (std::vector<std::string>{" rtl=\"1\"/", " rtl=\"0\"/", "/"})) << saved;
  EXPECT_NE(saved.find("<a:rPr lang=\"ar-DZ\"/>"), std::string::npos) << saved;
}

TEST_F(SlideSave, ParagraphSpacingAndBulletFonts) {
  const std::string face =
      "Fontes\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      "\xC3\xA9\xC3\xA9";
  // Sizes and spacing in points are in hundredths, so 1200 is 12 pt and sz 2400 is 24 pt; spcPct
  // is in thousandths of a percent, so 50000 is 50%. The first paragraph sets properties, the
  // second turns bullet, bold and italic off.
  const std::string sp =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
      "<a:p><a:pPr marL=\"457200\" algn=\"ctr\"><a:spcBef><a:spcPts val=\"1200\"/></a:spcBef><a:spcAft><a:spcPct "
      "val=\"50000\"/></a:spcAft><a:buFont typeface=\"" +
      face +
      "\"/><a:buChar char=\"&#8226;\"/></a:pPr><a:r><a:rPr lang=\"en-US\" b=\"1\" sz=\"2400\"/><a:t>One</a:t></a:r>"
      "</a:p><a:p><a:pPr><a:buNone/></a:pPr><a:r><a:rPr lang=\"en-US\" b=\"0\" i=\"0\"/><a:t>Two</a:t></a:r></a:p>"
      "</p:txBody></p:sp>";
  ASSERT_EQ(import(write(package(slide(sp)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<a:spcBef><a:spcPts val=\"1200\"/></a:spcBef>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<a:spcAft><a:spcPct val=\"50000\"/></a:spcAft>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("marL=\"457200\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("algn=\"ctr\""), std::string::npos) << saved;
  auto faces = all(saved, "<a:buFont typeface=\"([^\"]*)\"");
  ASSERT_EQ(faces.size(), 1u) << saved;
  // Six one-byte letters and twelve two-byte letters make 30 bytes. A cut at 31 would leave half
  // of the thirteenth accented letter.
  EXPECT_EQ(faces[0], face.substr(0, 30));
  // The source gives the bullet as a character reference, 8226 or U+2022; the save writes the
  // character itself in UTF-8.
  EXPECT_NE(saved.find("<a:buChar char=\"\xE2\x80\xA2\"/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<a:buNone/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("b=\"1\""), std::string::npos) << saved;
  // What a run turns off stays off.
  EXPECT_NE(saved.find("<a:rPr lang=\"en-US\" b=\"0\" i=\"0\"/><a:t>Two</a:t>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("sz=\"2400\""), std::string::npos) << saved;
}

TEST_F(SlideSave, AnEmptiedShapeKeepsOneEmptyParagraph) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha");
  ASSERT_NE(alpha, nullptr);
  // Every text group's paragraphs removed.
  for (const Found &f : groups()) {
    // The list covers the whole slide, so the ancestor check keeps the removal to Alpha, and the
    // empty tag leaves out tagged groups. The list is complete before the first paragraph is
    // destroyed, so the loop does not walk a changing tree.
    if (f.tag.empty() && f.object != alpha && Edr_Obj_isAncestor(doc_, f.object, alpha)) {
      char *type = nullptr;
      uint32_t atom = 0;
      Edr_Obj_getGroupType(doc_, f.object, &atom);
      Edr_Dict_getCharString(doc_, atom, &type);
      bool paragraph = type != nullptr && std::string(type).rfind("TxLevel-", 0) == 0;
      Pal_Mem_free(type);
      if (paragraph) {
        ASSERT_EQ(Edr_Obj_destroy(doc_, f.object), 0);
      }
    }
  }
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The schema asks for at least one paragraph in a text body, so writing none would make the
  // slide invalid.
  EXPECT_NE(saved.find("<a:bodyPr/><a:lstStyle/><a:p/></p:txBody>"), std::string::npos) << saved;
}

TEST_F(SlideSave, TheBackgroundGroupGetsNoIndex) {
  const std::string more =
      "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:effectLst/>"
      "</p:bgPr></p:bg>";
  std::string withBackground = kThree;
  // Replacing zero characters inserts. The background has to stand before the shape tree, which
  // the second argument of slide() cannot do, as it is placed after it.
  withBackground.replace(withBackground.find("<p:spTree>"), 0, more);
  ASSERT_EQ(import(write(package(withBackground))), 0);
  Edr_Object *drawing = nullptr, *first = nullptr, *slideGroup = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &slideGroup), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, slideGroup, &drawing), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, drawing, &first), 0);
  int background = 0;
  ASSERT_EQ(Edr_Obj_hasStyle(doc_, first, "Shape", &background), 0);
  EXPECT_TRUE(background);
  // The background has no element in the shape tree, so an index would tie it to one that belongs
  // to a shape. The texts checked at the end show that the shapes behind it still find theirs.
  EXPECT_EQ(attribute(first, u"SaveShapeIndex"), u"");
  Edr_Obj_releaseHandle(doc_, first);
  Edr_Obj_releaseHandle(doc_, drawing);
  Edr_Obj_releaseHandle(doc_, slideGroup);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<p:bg>"), std::string::npos);
  EXPECT_EQ(all(saved, "<a:t>([^<]*)</a:t>"), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
}

TEST_F(SlideSave, TagsOfTheTable) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha");
  ASSERT_NE(alpha, nullptr);
  // The namespace counts as well as the name: pic in a chart drawing gets a different tag from pic
  // in the presentation namespace. Elements without a tag of their own, such as tbl, get "other",
  // and so does the id for no element.
  struct Case {
    uint32_t ns;
    const char *local;
    const char16_t *value;
  } cases[] = {
      {Ooxml_Ns_PresentationMain, "spTree", u"spTree"}, {Ooxml_Ns_PresentationMain, "grpSp", u"grpSp"},
      {Ooxml_Ns_PresentationMain, "cxnSp", u"cxnSp"},   {Ooxml_Ns_PresentationMain, "graphicFrame", u"graphicFrame"},
      {Ooxml_Ns_PresentationMain, "pic", u"pic"},       {Ooxml_Ns_PresentationMain, "contentPart", u"contentPart"},
      {Ooxml_Ns_ChartDrawing, "pic", u"chartPic"},      {Ooxml_Ns_PresentationMain, "oleObj", u"other"},
      {Ooxml_Ns_DrawingMain, "tbl", u"other"}};
  for (const Case &c : cases) {
    ASSERT_EQ(Pptx_Save_Slide_setSaveShapeTag(doc_, alpha, Ooxml_getBuiltInTagId(c.ns, c.local)), 0) << c.local;
    EXPECT_EQ(attribute(alpha, u"SaveShapeTag"), c.value) << c.local;
  }
  ASSERT_EQ(Pptx_Save_Slide_setSaveShapeTag(doc_, alpha, Ooxml_TagId_None), 0);
  EXPECT_EQ(attribute(alpha, u"SaveShapeTag"), u"other");
  EXPECT_EQ(Pptx_Save_Slide_assignIndexes(nullptr, root_), 16);
}

// A table's edited cell texts are written into their own a:tc.
TEST_F(SlideSave, CorpusTableKeepsEditedCellTexts) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string file = qz_test::corpusPath("slides/python-pptx--features_steps_test_files_tbl-cell.pptx");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no such file";
  ASSERT_EQ(import(file), 0);
  auto before = parts(file)["/ppt/slides/slide1.xml"];
  auto sourceTexts = all(before, "<a:t>([^<]*)</a:t>");
  ASSERT_FALSE(sourceTexts.empty());
  // Every cell's first text gets a new one.
  int edited = 0;
  for (const Found &f : groups()) {
    char *type = nullptr;
    uint32_t atom = 0;
    if (Edr_Obj_getGroupType(doc_, f.object, &atom) != 0 || atom == 0) continue;
    Edr_Dict_getCharString(doc_, atom, &type);
    bool cell = type != nullptr && std::strcmp(type, "tableCell") == 0;
    Pal_Mem_free(type);
    if (!cell) continue;
    // A cell without a text object is not counted, so the letters given below run without gaps.
    Edr_Object *text = firstText(f.object);
    if (text == nullptr) continue;
    // The first cell gets "Cell A", the second "Cell B". The pattern used on the saved slide takes
    // A to Z, which covers 26 cells.
    std::u16string wide = u"Cell " + std::u16string(1, char16_t(u'A' + edited));
    ASSERT_EQ(Edr_Obj_setText(doc_, text, wide.c_str(), wide.size()), 0);
    edited++;
  }
  // Without an edited cell the comparisons below would pass while testing nothing.
  ASSERT_GT(edited, 0);
  std::string target = path("table.pptx");
  ASSERT_EQ(save(target), 0);
  std::string saved = parts(target)["/ppt/slides/slide1.xml"];
  auto texts = all(saved, "<a:t>(Cell [A-Z])</a:t>");
  ASSERT_EQ(texts.size(), size_t(edited)) << saved;
  // Comparing by position also catches texts that were all written, but into the wrong cells'
  // order.
  for (int i = 0; i < edited; i++) EXPECT_EQ(texts[i], "Cell " + std::string(1, char('A' + i)));
  // Where the command exists, a separate parser confirms that the slide is well-formed; elsewhere
  // the test rests on the texts alone.
  if (qz_test::haveCommand("xmllint")) {
    qz_test::writeFile(path("slide1.xml"), saved);
    int status = 0;
    qz_test::runCommand("xmllint --noout '" + path("slide1.xml") + "'", &status);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(SlideSave, CorpusSmartArtFrameOfAnUneditedDocumentStays) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
    std::string file = entry.path().string();
    if (entry.path().extension() != ".pptx") continue;
    auto source = parts(file);
    std::string slidePart;
    std::string name;
    // The prefix leaves out the relationship parts, which lie under /ppt/slides/_rels/. The first
    // slide that mentions a diagram is taken, and its name is kept to find the same part after the
    // save.
    for (auto &[n, bytes] : source)
      if (n.rfind("/ppt/slides/slide", 0) == 0 && bytes.find("drawingml/2006/diagram") != std::string::npos) {
        slidePart = bytes;
        name = n;
        break;
      }
    if (slidePart.empty()) continue;
    // A corpus file that does not import is passed over, as this test is about the save.
    if (import(file) != 0) continue;
    std::string target = path("smartart.pptx");
    ASSERT_EQ(save(target), 0) << file;
    std::string saved = parts(target)[name];
    // The space or bracket after the name keeps longer element names out of the count; the
    // parentheses are there because all() collects the first capture group.
    auto count = [](const std::string &s) { return all(s, "(<p:graphicFrame[ >])").size(); };
    EXPECT_EQ(count(saved), count(slidePart)) << file << " " << name;
    EXPECT_NE(saved.find("dgm:relIds"), std::string::npos) << file;
    // One presentation is enough. Directory order is unspecified, so which one is used may differ
    // between machines.
    return;
  }
  GTEST_SKIP() << "no SmartArt in the corpus";
}

}  // namespace
