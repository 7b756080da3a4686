// The shape writing of the PPTX save: pictures, shapes and freeforms made by editing get elements of their
// own with unique ids, new pictures their media parts, relationships and content types, and the fill,
// line and transform of every shape follow the model.
#include "slide_save_fixture.h"

#include "display/graphics_services.h"
#include "drawing/drawingqueries.h"
#include "drawing/inkml.h"
#include "drawingml/drml_color.h"
#include "edr/docprops.h"
#include "edr/services.h"
#include "image/image.h"
#include "wasp/path.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace {

using namespace slide_save_test;

// Corpus paths are relative: qz_test::corpusPath turns them into real ones, and inCorpus tells a
// test whether to skip when the file is not there.
constexpr const char *kPng = "image/poi--test-data_slideshow_tomcat.png";
constexpr const char *kOneSlide = "slides/python-pptx--features_steps_test_files_sld-slide.pptx";
constexpr const char *kThreeSlides = "slides/python-pptx--features_steps_test_files_sld-slides.pptx";

// Tests import a package, change the model through these helpers, save, and compare the text of
// the saved parts. Lengths in the model are 16.16 fixed-point inches while the saved XML counts
// 914400 units to the inch, so 0x10000 comes out as 914400 and 0x8000 as 457200. Handles the
// helpers return are kept in held_, so a test must not release them itself.
class ShapeSave : public SlideSave {
 public:
  void SetUp() override {
    SlideSave::SetUp();
    // The corpus pictures lie beside the presentations, not below them.
    Pal_Properties_setInt(ctx_, ctx_->properties, kEdrAllowOutsideDependentUrlsKey, 1, 0);
    // Ink draws its path through the model's graphics services.
    Edr_Services_installGraphics(Display_graphicsServices());
  }
  // The graphics services are installed without a context, so they would outlast the fixture if
  // not taken out here. The base tears down first and still has them while it does.
  void TearDown() override {
    SlideSave::TearDown();
    Edr_Services_installGraphics(nullptr);
  }

  // The n-th slide group (from 0) and the group tagged "spTree" on it, not claimed.
  Edr_Object *slideGroup(int n) {
    // Walks the siblings and releases each slide passed on the way, so the slide asked for is the
    // one handle that reaches held_. With n past the last slide the walk ends on null, and null is
    // returned with nothing held.
    Edr_Object *slide = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &slide);
    for (int i = 0; i < n && slide != nullptr; i++) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, slide, &next);
      Edr_Obj_releaseHandle(doc_, slide);
      slide = next;
    }
    if (slide != nullptr) held_.push_back(slide);
    return slide;
  }
  // Looks for the tree among the children of the slide's first child. Each child visited is held,
  // not just the match, because the walk needs the current handle to reach the next sibling. The
  // result is null when the slide is missing, has no child, or no child carries the tag.
  Edr_Object *shapeTree(int n) {
    Edr_Object *slide = slideGroup(n);
    Edr_Object *drawing = nullptr;
    if (slide == nullptr || Edr_Obj_getFirstChild(doc_, slide, &drawing) != 0 || drawing == nullptr) return nullptr;
    held_.push_back(drawing);
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, drawing, &child);
    while (child != nullptr) {
      held_.push_back(child);
      if (attribute(child, u"SaveShapeTag") == u"spTree") return child;
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      child = next;
    }
    return nullptr;
  }

  // A property added to (or replacing one of) the group's inline or attribute style rule.
  void setProperty(Edr_Object *group, const Edr_Style_Property &property, bool attributeRule = false) {
    // Reads the rule, changes it and sets it back on the group; a group without a rule yet gets a
    // new one. The assertions leave this helper and not the calling test, which runs on after a
    // failure here. A caller whose property holds memory (a string, an array, a gradient, a
    // transform) still destroys that property afterwards.
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(attributeRule ? Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule)
                            : Edr_Obj_getGroupInlineStyleRule(doc_, group, &rule),
              0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &property, nullptr), 0);
    ASSERT_EQ(attributeRule ? Edr_Obj_setGroupAttrStyleRule(doc_, group, rule)
                            : Edr_Obj_setGroupInlineStyleRule(doc_, group, rule),
              0);
  }
  // Writes to the inline rule, where the picture, fill and line properties of these tests go. The
  // anchor goes to the attribute rule through setPair.
  void setNumber(Edr_Object *group, int32_t id, int32_t number) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, id, number);
    setProperty(group, p);
  }
  void setPair(Edr_Object *group, int32_t id, int32_t x, int32_t y) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // No setter is used for a pair, so id, kind and both coordinates are filled in by hand. The
    // kind must match the union member written, here position. The final true selects the
    // attribute rule.
    p.id = id;
    p.value = Edr_Style_PropertyValue_Kind_PositionedOrigins;
    p.data.position[0] = x;
    p.data.position[1] = y;
    setProperty(group, p, true);
  }

  // The corpus picture in the document's picture store; its picture number.
  int32_t storePicture() {
    // Needs an open document, because both the read and the store work on doc_; call it after
    // import and again after each new import.
    qz_test::UrlPtr url(urlOf(qz_test::corpusPath(kPng)));
    int32_t kind = 0;
    Image *image = nullptr;
    uint8_t *data = nullptr;
    size_t length = 0;
    EXPECT_EQ(Edr_Drawing_readBlip(ctx_, doc_, url.get(), nullptr, &kind, &image, &data, &length), 0);
    // The raw bytes are not needed here, as the store is given the decoded image. They are freed
    // before the early return so that a failed decode does not leak them.
    Pal_Mem_free(data);
    if (image == nullptr) return 0;
    int32_t index = Edr_Drawing_getHighestBlipIndex(doc_, 0) + 1;
    // The store keeps a handle of its own.
    EXPECT_EQ(Edr_Drawing_addBlipImage(doc_, 0, index, image), 0);
    Image_destroy(image);
    // The store counts from 0 and picture properties count from 1, so a picture stored at index 2
    // is number 3. That leaves 0 free to mean that reading the picture failed.
    return index + 1;
  }

  // A picture group built on the shape tree as editing builds one: a Drawing-managed shape anchored on the
  // slide, showing the stored picture.
  Edr_Object *addPicture(Edr_Object *tree, int32_t picture, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The group goes in as the last child, so pictures are saved in the order of the calls. The
    // position is given twice, to the primitive and to the anchor; the size is in the anchor
    // alone. The picture is set last by its number from storePicture, which is one more than its
    // store index.
    Edr_Object *group = nullptr;
    EXPECT_EQ(Edr_Primitive_drawing(doc_, tree, Edr_InsertPosition_LastChild, &group, "rect", nullptr, x, y), 0);
    if (group == nullptr) return nullptr;
    held_.push_back(group);
    setPair(group, Edr_Style_PropertyType_Drawing_ClientAnchorPos, x, y);
    setPair(group, Edr_Style_PropertyType_Drawing_ClientAnchorSize, w, h);
    setNumber(group, Edr_Style_PropertyType_Drawing_pib, picture);
    return group;
  }

  // A red stroke of three points drawn into the group.
  long addInk(Edr_Object *group) {
    // The first error stops the drawing and is returned, since each later step runs only while err
    // is 0. The path stays this function's own and is destroyed whether or not the ink was
    // inserted.
    Wasp_Path *path = nullptr;
    long err = Wasp_Path_create(&path, 0x10000);
    // Ink paths run upwards: a stroke below the slide's top edge has negative y.
    const int32_t points[][2] = {{0x10000, -0x10000}, {0x20000, -0x18000}, {0x30000, -0x10000}};
    for (size_t i = 0; err == 0 && i < std::size(points); i++)
      err = i == 0 ? Wasp_Path_moveTo(path, points[i][0], points[i][1])
                   : Wasp_Path_lineTo(path, points[i][0], points[i][1]);
    if (err == 0) err = Edr_Obj_insertInkInGroup(doc_, group, path, 0x1000, 0x1000, 0xFF0000FFu, 0, 1);
    Wasp_Path_destroy(path);
    return err;
  }

  // The last shape group of the shape tree, not claimed.
  Edr_Object *lastShape(Edr_Object *tree) {
    // Finds a shape just made by Edr_Drawing_insertDrawing, which reports no object here. Call it
    // before anything else is added to the tree, or it returns the later shape.
    Edr_Object *last = nullptr;
    Edr_Obj_getLastChild(doc_, tree, &last);
    if (last != nullptr) held_.push_back(last);
    return last;
  }

  // The content type the saved package gives the part.
  std::string contentType(const std::string &file, const char16_t *part) {
    // A file that cannot be opened, a package that cannot be read and a part without a type all
    // give an empty string, so the caller's comparison fails and shows it.
    std::string out;
    File *f = openFile(file, File_Flag_Read);
    if (f == nullptr) return out;
    Opc *pkg = nullptr;
    if (Opc_createFromFile(ctx_, f, Opc_Flag_Read, &pkg) == 0) {
      char16_t *type = nullptr;
      if (Opc_getContentType(pkg, part, &type) == 0 && type != nullptr) out = qz_test::utf8(type);
      Pal_Mem_free(type);
      Opc_destroy(pkg);
    }
    File_close(f);
    return out;
  }

  // Writes the bytes to a file in the test's directory and returns the tool's complaint, or an
  // empty string when the XML is well formed. It is also empty when xmllint is not installed, so
  // these checks then pass without looking. There is no schema involved: element order and allowed
  // attributes are covered by the string comparisons in the tests.
  std::string xmllint(const std::string &name, const std::string &bytes) {
    if (!qz_test::haveCommand("xmllint")) return "";
    qz_test::writeFile(path(name), bytes);
    int status = 0;
    std::string out = qz_test::runCommand("xmllint --noout '" + path(name) + "' 2>&1", &status);
    // A failure that printed nothing still has to give a non-empty result, or it would read as
    // success.
    return status == 0 ? "" : out.empty() ? "failed" : out;
  }
};

// An unset corpus directory counts as a missing file, so tests skip instead of failing on machines
// without the corpus.
bool inCorpus(const char *relative) {
  return !qz_test::corpusDir().empty() && std::filesystem::exists(qz_test::corpusPath(relative));
}

TEST_F(ShapeSave, CorpusPictureInsertedOnASlideIsWrittenWithItsMedia) {
  if (!inCorpus(kOneSlide) || !inCorpus(kPng)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(import(qz_test::corpusPath(kOneSlide)), 0);
  Edr_Object *tree = shapeTree(0);
  ASSERT_NE(tree, nullptr);
  int32_t picture = storePicture();
  ASSERT_GT(picture, 0);
  // One inch from the left and the top, 3 inches wide and 2.5 high. In the slide this becomes an
  // offset of 914400 and an extent of 3 * 914400 = 2743200 by 2.5 * 914400 = 2286000.
  ASSERT_NE(addPicture(tree, picture, 0x10000, 0x10000, 0x30000, 0x28000), nullptr);
  std::string target = path("picture.pptx");
  ASSERT_EQ(save(target), 0);
  auto saved = parts(target);
  // The picture keeps the format it is stored in; the source had no media.
  ASSERT_EQ(saved.count("/ppt/media/image1.png"), 1u);
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  // The count asserted above matters: on a missing part the string would be empty and substr(1, 3)
  // would throw.
  EXPECT_EQ(saved["/ppt/media/image1.png"].substr(1, 3), "PNG");
  EXPECT_EQ(contentType(target, u"/ppt/media/image1.png"), "image/png");
  std::string slidePart = saved["/ppt/slides/slide1.xml"];
  // The relationship id is taken from the slide and then looked up in its relationships, so the
  // test does not depend on which id the save picks, just on both parts agreeing.
  auto ids = all(slidePart, "<a:blip [^>]*r:embed=\"([^\"]+)\"");
  ASSERT_EQ(ids.size(), 1u) << slidePart;
  std::string slideRels = saved["/ppt/slides/_rels/slide1.xml.rels"];
  EXPECT_NE(slideRels.find("Id=\"" + ids[0] + "\" Type=\"" + kRelType + "image\" Target=\"../media/image1.png\""),
            std::string::npos)
      << slideRels;
  // Adding the picture's relationship must not lose the one to the layout that the slide already
  // had.
  EXPECT_NE(slideRels.find("slideLayout1.xml"), std::string::npos) << slideRels;
  EXPECT_NE(slidePart.find("<a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"2743200\" cy=\"2286000\"/>"),
            std::string::npos)
      << slidePart;
  // The element's id is the slide's next.
  EXPECT_EQ(all(slidePart, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(xmllint("slide1.xml", slidePart), "");
  EXPECT_EQ(xmllint("slide1.xml.rels", slideRels), "");
  // Read again, the slide shows the picture.
  ASSERT_EQ(import(target), 0);
  bool found = false;
  for (const Found &f : groups())
    if (f.tag == "pic") found = true;
  EXPECT_TRUE(found);
  // When the variable is set, the saved presentation is also copied to the path it names,
  // replacing a file already there.
  if (const char *keep = std::getenv("QZ_KEEP_SAVED_PICTURE"))
    std::filesystem::copy_file(target, keep, std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ShapeSave, OnePictureOnTwoSlidesIsOneMediaPartRelatedFromBoth) {
  if (!inCorpus(kThreeSlides) || !inCorpus(kPng)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(import(qz_test::corpusPath(kThreeSlides)), 0);
  int32_t picture = storePicture();
  ASSERT_GT(picture, 0);
  // Slides count from 0 here and from 1 in part names, so 0 and 2 are slide1.xml and slide3.xml.
  // The slide between them is left alone to show that it gains no media relationship.
  for (int slide : {0, 2}) {
    Edr_Object *tree = shapeTree(slide);
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(addPicture(tree, picture, 0, 0, 0x20000, 0x20000), nullptr);
  }
  std::string target = path("twice.pptx");
  ASSERT_EQ(save(target), 0);
  auto saved = parts(target);
  int media = 0;
  // The check rfind(prefix, 0) == 0 means "starts with": the search may match at position 0 alone.
  for (auto &[name, bytes] : saved)
    if (name.rfind("/ppt/media/", 0) == 0) media++;
  EXPECT_EQ(media, 1);
  for (const char *rels : {"/ppt/slides/_rels/slide1.xml.rels", "/ppt/slides/_rels/slide3.xml.rels"})
    EXPECT_NE(saved[rels].find("Target=\"../media/image1.png\""), std::string::npos) << rels << saved[rels];
  EXPECT_EQ(saved["/ppt/slides/_rels/slide2.xml.rels"].find("media"), std::string::npos);
}

TEST_F(ShapeSave, ANewRectangleGetsTheSlidesNextIdAndComesBack) {
  // The ids 2 and 7 leave a gap on purpose. New shapes continue above the highest id in use and do
  // not fill the gap, so they get 8 and 9 and not 3 and 4.
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha") + shape(7, "Beta"))))), 0);
  ASSERT_EQ(Edr_Drawing_insertDrawing(doc_, slideGroup(0), "Rect", nullptr, 0x8000, 0x8000), 0);
  Edr_Drawing_insertDrawing(doc_, slideGroup(0), "Rect", nullptr, 0x10000, 0x10000);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "7", "8", "9"})) << saved;
  // Two of the four are the imported shapes, two the new ones. The model's "Rect" has to become
  // the lower-case "rect" of the file format.
  EXPECT_EQ(all(saved, "<a:prstGeom prst=\"([a-zA-Z]+)\""), (std::vector<std::string>{"rect", "rect", "rect", "rect"}));
  EXPECT_EQ(xmllint("slide1.xml", saved), "");
  // Read again and saved again, the shapes stay and keep their ids.
  ASSERT_EQ(import(path("saved.pptx")), 0);
  int shapes = 0;
  for (const Found &f : groups())
    if (f.tag == "sp") shapes++;
  EXPECT_EQ(shapes, 4);
  // Now the shapes made by editing are themselves read from a file, so the second save has to keep
  // the ids 8 and 9 and not number them anew.
  std::string again = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(again, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "7", "8", "9"})) << again;
}

// Ink drawn on a slide: a content part of its own with the InkML, its content type and relationship, and
// ids beside a new rectangle's that no other shape of the slide has.
TEST_F(ShapeSave, NewInkAndARectangleGetTheirPartsAndUniqueIdsAndComeBack) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  ASSERT_EQ(Edr_Drawing_insertDrawing(doc_, slideGroup(0), "Rect", nullptr, 0x8000, 0x8000), 0);
  // The ink is added after the rectangle, so it follows it in the tree and in the ids: 2 is the
  // source shape, 3 the rectangle, 4 the ink.
  ASSERT_EQ(addInk(shapeTree(0)), 0);
  std::string target = path("ink.pptx");
  ASSERT_EQ(save(target), 0);
  auto saved = parts(target);
  std::string slidePart = saved["/ppt/slides/slide1.xml"];
  EXPECT_EQ(all(slidePart, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "3"})) << slidePart;
  // The ink's id sits in an element of another namespace, which the pattern for p:cNvPr does not
  // match, so it is checked separately. Both kinds draw from the same numbers; counting them apart
  // would give the ink an id that a shape already has.
  EXPECT_EQ(all(slidePart, "<p14:cNvPr id=\"([0-9]+)\" name=\"Ink 1\""), (std::vector<std::string>{"4"})) << slidePart;
  EXPECT_NE(slidePart.find("xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\""),
            std::string::npos);
  auto ids = all(slidePart, "<p:contentPart [^>]*r:id=\"([^\"]+)\"");
  ASSERT_EQ(ids.size(), 1u) << slidePart;
  EXPECT_NE(slidePart.find("p14:bwMode=\"auto\""), std::string::npos) << slidePart;
  EXPECT_NE(saved["/ppt/slides/_rels/slide1.xml.rels"].find("Id=\"" + ids[0] + "\" Type=\"" + std::string(kRelType) +
                                                            "customXml\" Target=\"../ink/ink1.xml\""),
            std::string::npos)
      << saved["/ppt/slides/_rels/slide1.xml.rels"];
  EXPECT_NE(saved["/ppt/ink/ink1.xml"].find("http://www.w3.org/2003/InkML"), std::string::npos);
  EXPECT_EQ(contentType(target, u"/ppt/ink/ink1.xml"), "application/inkml+xml");
  EXPECT_EQ(xmllint("slide1.xml", slidePart), "");
  EXPECT_EQ(xmllint("ink1.xml", saved["/ppt/ink/ink1.xml"]), "");
  ASSERT_EQ(import(target), 0);
  std::vector<std::string> tags;
  for (const Found &f : groups())
    if (f.tag == "sp" || f.tag == "contentPart") tags.push_back(f.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"sp", "sp", "contentPart"}));
  // The pointer stays null unless the reimported group has an ink record, so a non-null value
  // shows that the InkML was read and not just the content part's element.
  InkML_Info *info = nullptr;
  for (const Found &f : groups())
    if (f.tag == "contentPart") Edr_Drawing_getInkMlInfo(doc_, f.object, &info);
  EXPECT_NE(info, nullptr);
}

// Ink read from its part and changed since is written over that part; unchanged, the part is copied.
TEST_F(ShapeSave, EditedInkIsWrittenOverItsOwnPart) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  ASSERT_EQ(addInk(shapeTree(0)), 0);
  std::string first = path("ink-first.pptx");
  ASSERT_EQ(save(first), 0);
  // These bytes are the yardstick for both later saves. The unchanged save must repeat them
  // exactly; without that check, a difference after the edit could come from merely saving again.
  std::string written = parts(first)["/ppt/ink/ink1.xml"];
  ASSERT_EQ(import(first), 0);
  std::string unchanged = path("ink-unchanged.pptx");
  ASSERT_EQ(save(unchanged), 0);
  EXPECT_EQ(parts(unchanged)["/ppt/ink/ink1.xml"], written);
  Edr_Object *ink = nullptr;
  for (const Found &f : groups())
    if (f.tag == "contentPart") ink = f.object;
  ASSERT_NE(ink, nullptr);
  // The edit is made in the document that was just saved unchanged, so the scaling is the one
  // thing that differs between the two saves.
  ASSERT_EQ(Edr_Drawing_scaleInk(doc_, ink, 0x20000, 0x20000), 0);
  std::string edited = path("ink-edited.pptx");
  ASSERT_EQ(save(edited), 0);
  auto saved = parts(edited);
  EXPECT_NE(saved["/ppt/ink/ink1.xml"], written);
  // A changed ink must reuse the part its content part already points to. A second part would
  // leave the old ink behind in the package.
  EXPECT_EQ(saved.count("/ppt/ink/ink2.xml"), 0u);
  EXPECT_EQ(xmllint("ink1.xml", saved["/ppt/ink/ink1.xml"]), "");
  EXPECT_EQ(contentType(edited, u"/ppt/ink/ink1.xml"), "application/inkml+xml");
}

// A drawing of ink whose record is gone has nothing to write: the save refuses rather than leave it out.
TEST_F(ShapeSave, InkWithoutItsRecordRefusesTheSave) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  uint32_t ink = 0;
  // The group gets the ink type by its dictionary id but no stroke, which is the state of an ink
  // drawing without a record. Compare addInk, which goes through Edr_Obj_insertInkInGroup.
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "drawingInk", &ink), 0);
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, shapeTree(0), Edr_InsertPosition_LastChild, ink, &group), 0);
  // The tree keeps the group; the handle is not needed again and is not in held_, so it is
  // released here.
  Edr_Obj_releaseHandle(doc_, group);
  long err = 0;
  EXPECT_EQ(savedSlide(&err), "");
  EXPECT_EQ(err, Ppml_Err_ShapeNotWritable);
}

// A table away from its own element (copied to another slide, say) cannot be written from the model alone.
TEST_F(ShapeSave, AGraphicFrameWithoutItsOwnElementRefusesTheSave) {
  // The smallest table that imports as a graphic frame: one column, one row and one cell with a
  // letter in it.
  const std::string cells =
      "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>c</a:t>"
      "</a:r></a:p></a:txBody><a:tcPr/></a:tc>";
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"3\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"370332\"/></p:xfrm><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid><a:gridCol "
      "w=\"914400\"/></a:tblGrid><a:tr h=\"370332\">" +
      cells + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha") + table)))), 0);
  Edr_Object *frame = nullptr;
  for (const Found &f : groups())
    if (f.tag == "graphicFrame") frame = f.object;
  ASSERT_NE(frame, nullptr);
  long err = 0;
  // The first save is the control: with its own element the frame can be written, so the refusal
  // below comes from the changed index and not from the table.
  ASSERT_NE(savedSlide(&err), "");
  // SaveShapeIndex ties a group to the element it was read from. With a value that does not lead
  // back to this frame's element, the save has nothing to copy the table from.
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, frame, u"SaveShapeIndex", u"9:1"), 0);
  EXPECT_EQ(savedSlide(&err), "");
  EXPECT_EQ(err, Ppml_Err_ShapeNotWritable);
}

// A shape with an empty spPr: transform, fill and line are not stated in the slide. Name and text
// are both "Title", the word the edit cases pass to shapeWith.
const std::string kPlaceholder =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
    "<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Title</a:t></a:r></a:p></p:txBody></p:sp>";
// The counterpart with everything stated: an offset of one inch, a one-inch square, a green fill
// and a red line without width. The distinct colours let a test tell from the saved text whether
// the fill or the line was touched.
const std::string kLined =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Lined\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off "
    "x=\"914400\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
    "</a:prstGeom><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr "
    "val=\"FF0000\"/></a:solidFill></a:ln></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/>"
    "<a:t>Lined</a:t></a:r></a:p></p:txBody></p:sp>";

TEST_F(ShapeSave, AnUneditedShapeKeepsItsTransformFillAndLine) {
  ASSERT_EQ(import(write(package(slide(kPlaceholder + kLined)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The placeholder's properties must stay empty. Writing out values it did not state itself would
  // cut it off from those it takes from its layout.
  EXPECT_NE(saved.find("<p:spPr/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<a:xfrm><a:off x=\"914400\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm>"
                       "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"00FF00\"/>"
                       "</a:solidFill><a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></p:spPr>"),
            std::string::npos)
      << saved;
}

TEST_F(ShapeSave, EditedShapes) {
  // Each case edits one freshly imported shape and lists text that the saved slide must and must
  // not contain. Model units are converted on the way: an opacity of 0x8000 out of 0x10000 is 0.5
  // and is saved as an alpha of 50000, where 100000 is the whole.
  struct Case {
    const char *name;
    const char *shape;  // "Title" or "Lined"
    // The lambdas capture nothing; the fixture is passed in so that they can use its setters.
    std::function<void(ShapeSave *, Edr_Object *)> edit;
    // The result expected from the save, 0 for success. The case with an error lists no texts, so
    // the code is its whole check.
    long error;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"a placeholder without transform given a rotation",
       "Title",
       [](ShapeSave *t, Edr_Object *o) { t->setNumber(o, Edr_Style_PropertyType_Drawing_rotation, 30 << 16); },
       Ppml_Err_PartStructure,
       {},
       {}},
      {"a rotation and a flip",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) {
         // The model holds degrees in 16.16 fixed point and the file holds 60000ths of a degree:
         // 45 * 60000 = 2700000. Top is the vertical flip, so flipV must appear and flipH must
         // not.
         t->setNumber(o, Edr_Style_PropertyType_Drawing_rotation, 45 << 16);
         Edr_Style_Property flip;
         Edr_Style_initialiseProperty(&flip);
         Edr_Style_setPropertyType(&flip, Edr_Style_PropertyType_Drawing_flip, Edr_Style_PropertyValue_Top);
         t->setProperty(o, flip);
       },
       0,
       {"<a:xfrm rot=\"2700000\" flipV=\"1\">"},
       {"flipH"}},
      {"a move",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) {
         // Two inches across and half an inch down: 2 * 914400 = 1828800 and 0.5 * 914400 =
         // 457200. The shape came from 914400 and 0, so both numbers have to change.
         t->setPair(o, Edr_Style_PropertyType_Drawing_ClientAnchorPos, 0x20000, 0x8000);
       },
       0,
       {"<a:off x=\"1828800\" y=\"457200\"/>"},
       {}},
      {"a line set to a scheme colour alone",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) {
         Edr_Style_Property colour;
         Edr_Style_initialiseProperty(&colour);
         // With the scheme index as the sole change, the line is expected to keep the red it was
         // read with, and no accent2 may appear in the slide.
         Edr_Style_setPropertyColorIndex(&colour, Edr_Style_PropertyType_Drawing_lineColor, 13, Drml_Color_IndexFlag);
         t->setProperty(o, colour);
       },
       0,
       {"<a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>"},
       {"accent2"}},
      {"the line turned off",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) { t->setNumber(o, Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 1 << 19); },
       0,
       {"<a:ln><a:noFill/></a:ln>"},
       {"FF0000"}},
      {"the fill turned off",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) { t->setNumber(o, Edr_Style_PropertyType_Drawing_fNoFillHitTest, 1 << 20); },
       0,
       {"</a:prstGeom><a:noFill/><a:ln>"},
       {"00FF00"}},
      {"opacity 0.5",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) { t->setNumber(o, Edr_Style_PropertyType_Drawing_fillOpacity, 0x8000); },
       0,
       {"<a:solidFill><a:srgbClr val=\"00FF00\"><a:alpha val=\"50000\"/></a:srgbClr></a:solidFill><a:ln>"},
       {}},
      {"a dashed wider line in blue",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) {
         // Three edits end up in one a:ln element, where the format fixes the order: the fill
         // comes before the dash. The width passes through unconverted as 25400, which is 2 points
         // at 12700 to the point, and dashing 6 is written as "dash".
         Edr_Style_Property colour;
         Edr_Style_initialiseProperty(&colour);
         Edr_Style_Color blue{0, 0, 255, 255};
         Edr_Style_setPropertyColor(&colour, Edr_Style_PropertyType_Drawing_lineColor, &blue);
         t->setProperty(o, colour);
         t->setNumber(o, Edr_Style_PropertyType_Drawing_lineWidth, 25400);
         t->setNumber(o, Edr_Style_PropertyType_Drawing_lineDashing, 6);
       },
       0,
       {"<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill><a:prstDash val=\"dash\"/></a:ln>"},
       {}},
      {"a scheme fill with a transform",
       "Lined",
       [](ShapeSave *t, Edr_Object *o) {
         Edr_Style_Property colour;
         Edr_Style_initialiseProperty(&colour);
         Edr_Style_setPropertyColorIndex(&colour, Edr_Style_PropertyType_Drawing_fillColor, 12, Drml_Color_IndexFlag);
         // Allocated zeroed, so fields not set below are zero. Once assigned, the transform
         // belongs to the property: there is no free of its own, and destroying the property after
         // use takes care of it.
         auto *transform = static_cast<Edr_Style_ColorTransform *>(Pal_Mem_calloc(1, sizeof(Edr_Style_ColorTransform)));
         transform->kind = Edr_Style_ColorTransform_LumMod;
         transform->parameter = 75000;
         colour.data.colorIndex.transforms = transform;
         t->setProperty(o, colour);
         Edr_Style_destroyProperty(&colour);
       },
       0,
       {"<a:solidFill><a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr></a:solidFill>"},
       {"00FF00"}},
  };
  for (const Case &c : cases) {
    // Importing anew for each case keeps one edit from showing up in the next. The object must be
    // looked up after this, as one from the previous import belongs to a document that is gone.
    ASSERT_EQ(import(write(package(slide(kPlaceholder + kLined)))), 0) << c.name;
    Edr_Object *object = shapeWith("sp", c.shape);
    ASSERT_NE(object, nullptr) << c.name;
    c.edit(this, object);
    long err = 0;
    std::string saved = savedSlide(&err);
    EXPECT_EQ(err, c.error) << c.name;
    for (const std::string &p : c.present) EXPECT_NE(saved.find(p), std::string::npos) << c.name << "\n" << saved;
    for (const std::string &a : c.absent) EXPECT_EQ(saved.find(a), std::string::npos) << c.name << "\n" << saved;
    // A refused save has no slide text to check.
    if (err == 0) {
      EXPECT_EQ(xmllint("slide1.xml", saved), "") << c.name;
    }
  }
}

TEST_F(ShapeSave, ANewFreeformKeepsOnlyItsMovesAndLines) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  // The freeform starts out as an ordinary rectangle; giving it vertices and segments is what
  // makes the save write custGeom in place of the preset.
  ASSERT_EQ(Edr_Drawing_insertDrawing(doc_, slideGroup(0), "Rect", nullptr, 0, 0), 0);
  Edr_Object *freeform = lastShape(shapeTree(0));
  ASSERT_NE(freeform, nullptr);
  Edr_Style_Property vertices, segments;
  Edr_Style_initialiseProperty(&vertices);
  Edr_Style_initialiseProperty(&segments);
  // The property makes room for 5 elements and returns the storage to fill. The element sizes must
  // match the copies below: 5 pairs of int32_t are the 40 bytes of xy, 5 words the 10 bytes of
  // kinds.
  auto *points = static_cast<int32_t *>(
      Edr_Style_setPropertyArray(&vertices, Edr_Style_PropertyType_Drawing_pVertices, 5, 2 * sizeof(int32_t)));
  auto *words = static_cast<uint16_t *>(
      Edr_Style_setPropertyArray(&segments, Edr_Style_PropertyType_Drawing_pSegmentInfo, 5, sizeof(uint16_t)));
  ASSERT_TRUE(points != nullptr && words != nullptr);
  // The expected path pairs segment n with vertex n. Move takes (0,0), the first line (100,0) and
  // the second line (50,150). The curve's (100,100) and the close's (0,100) are dropped together
  // with their segments, so the curve still uses up its vertex and the line after it does not
  // slide back to (100,100).
  const int32_t xy[] = {0, 0, 100, 0, 100, 100, 50, 150, 0, 100};
  const uint16_t kinds[] = {0x4001, 0x0001, 0x2001, 0x0001, 0x6001};  // move, line, curve, line, close
  std::memcpy(points, xy, sizeof xy);
  std::memcpy(words, kinds, sizeof kinds);
  setProperty(freeform, vertices);
  setProperty(freeform, segments);
  Edr_Style_destroyProperty(&vertices);
  Edr_Style_destroyProperty(&segments);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
                       "<a:pathLst><a:path><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"100\" "
                       "y=\"0\"/></a:lnTo><a:lnTo><a:pt x=\"50\" y=\"150\"/></a:lnTo></a:path></a:pathLst>"
                       "</a:custGeom><a:solidFill>"),
            std::string::npos)
      << saved;
  // The one preset left is that of the imported shape. A second would mean that the freeform was
  // written with both geometries, of which the format allows one.
  EXPECT_EQ(all(saved, "(<a:prstGeom)").size(), 1u) << saved;
  EXPECT_EQ(xmllint("slide1.xml", saved), "");
}

TEST_F(ShapeSave, APictureFillTakesThePlaceOfTheSolidFill) {
  if (!inCorpus(kPng)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  ASSERT_EQ(Edr_Drawing_insertDrawing(doc_, slideGroup(0), "Ellipse", nullptr, 0, 0), 0);
  Edr_Object *filled = lastShape(shapeTree(0));
  ASSERT_NE(filled, nullptr);
  // The fill refers to the picture by the same one-based number that picture groups use, but
  // through fillBlip, so the shape stays an ellipse and gets a blipFill.
  setNumber(filled, Edr_Style_PropertyType_Drawing_fillBlip, storePicture());
  std::string target = path("filled.pptx");
  ASSERT_EQ(save(target), 0);
  auto saved = parts(target);
  std::string slidePart = saved["/ppt/slides/slide1.xml"];
  EXPECT_NE(slidePart.find("<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom><a:blipFill rotWithShape=\"0\">"
                           "<a:blip r:embed=\"rId1\" cstate=\"print\"/><a:stretch><a:fillRect/></a:stretch>"
                           "</a:blipFill><a:ln"),
            std::string::npos)
      << slidePart;
  // The picture has to replace the scheme-coloured fill, not join it: a shape may have one fill.
  EXPECT_EQ(all(slidePart, "(accent1)").size(), 0u) << slidePart;
  EXPECT_NE(saved["/ppt/slides/_rels/slide1.xml.rels"].find("Target=\"../media/image1.png\""), std::string::npos);
  EXPECT_EQ(xmllint("slide1.xml", slidePart), "");
}

}  // namespace

namespace {

using namespace slide_save_test;

// Adds a source package with media of its own, so that new pictures have names to avoid. It reads
// the corpus picture, so tests must check inCorpus before calling withMedia.
class ShapeSaveMedia : public ShapeSave {
 protected:
  // A package whose slide shows the source picture image2.png beside image1.png, both in its media.
  std::string withMedia(const std::vector<std::pair<std::string, std::string>> &more = {}) {
    std::string png = qz_test::readFile(qz_test::corpusPath(kPng));
    const std::string pic =
        "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
        "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" "
        "y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
        "</p:spPr></p:pic>";
    // Both parts hold the same bytes, but the slide is related to image2.png alone. Numbering
    // therefore has to look at the parts in the package; going by the slide's relationships would
    // miss image1.png. Further parts can be passed in through the argument.
    std::vector<std::pair<std::string, std::string>> media = {{"ppt/media/image1.png", png},
                                                              {"ppt/media/image2.png", png}};
    media.insert(media.end(), more.begin(), more.end());
    return write(package(slide(shape(2, "Alpha") + pic), rels({{"rId2", "image", "../media/image2.png"}}), media));
  }
};

TEST_F(ShapeSaveMedia, NewPicturesAreNumberedAboveTheSourcesAndCopiesKeepTheirMedia) {
  if (!inCorpus(kPng)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(import(withMedia()), 0);
  Edr_Object *imported = nullptr;
  for (const Found &f : groups())
    if (f.tag == "pic") imported = f.object;
  ASSERT_NE(imported, nullptr);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, imported, &rule), 0);
  ASSERT_NE(rule, nullptr);
  const Edr_Style_Property *pib = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pib);
  // The picture's store number and the name of its media part are separate properties. The copy
  // below is given both, while the genuinely new picture has a number and no name.
  const Edr_Style_Property *name = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_EmbedImageName);
  ASSERT_TRUE(pib != nullptr && name != nullptr);
  int32_t importedPicture = pib->data.number;
  Edr_Object *tree = shapeTree(0);
  // A copy of the imported picture names its media part; a new picture gets the next number.
  Edr_Object *copy = addPicture(tree, importedPicture, 0, 0, 0x10000, 0x10000);
  ASSERT_NE(copy, nullptr);
  setProperty(copy, *name);
  // The rule must live until here, because name points into it and is used for the copy just
  // above. The picture number was taken out by value and can be used later.
  Edr_StyleRule_destroy(rule);
  ASSERT_NE(addPicture(tree, storePicture(), 0, 0, 0x10000, 0x10000), nullptr);
  // A name that leads out of the media folder is not used: the picture gets a part of its own.
  Edr_Object *hostile = addPicture(tree, importedPicture, 0, 0, 0x10000, 0x10000);
  ASSERT_NE(hostile, nullptr);
  Edr_Style_Property bad;
  Edr_Style_initialiseProperty(&bad);
  // The string is allocated because the property takes it over; destroying the property below ends
  // its life, and there is no free of its own.
  char16_t *text = ustrdupchar("../../../secret.png");
  ASSERT_NE(text, nullptr);
  Edr_Style_setPropertyString(&bad, Edr_Style_PropertyType_Drawing_EmbedImageName, text, ustrlen(text));
  setProperty(hostile, bad);
  Edr_Style_destroyProperty(&bad);
  std::string target = path("media.pptx");
  ASSERT_EQ(save(target), 0);
  auto saved = parts(target);
  std::vector<std::string> media;
  for (auto &[n, bytes] : saved)
    if (n.rfind("/ppt/media/", 0) == 0) media.push_back(n);
  // The two source parts keep their names. The new picture becomes image3.png, and the one whose
  // name was not used becomes image4.png, although its pixels are those of the imported picture.
  EXPECT_EQ(media, (std::vector<std::string>{"/ppt/media/image1.png", "/ppt/media/image2.png", "/ppt/media/image3.png",
                                             "/ppt/media/image4.png"}));
  std::string slideRels = saved["/ppt/slides/_rels/slide1.xml.rels"];
  // The copy has a relationship of its own to image2.png, next to the imported picture's: media
  // parts are shared, relationships are not.
  EXPECT_EQ(all(slideRels, "Target=\"([^\"]*)\""),
            (std::vector<std::string>{"../media/image2.png", "../media/image2.png", "../media/image3.png",
                                      "../media/image4.png"}))
      << slideRels;
  std::string slidePart = saved["/ppt/slides/slide1.xml"];
  // The source uses 1, 2 and 4; the three added pictures continue from the highest with 5, 6 and
  // 7.
  EXPECT_EQ(all(slidePart, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "4", "5", "6", "7"}));
  EXPECT_EQ(xmllint("slide1.xml", slidePart), "");
}

// A metafile keeps its own bytes and kind.
TEST_F(ShapeSave, ANewMetafilePictureKeepsItsBytes) {
  const char *wmf = "image/poi--test-data_slideshow_santa.wmf";
  if (!inCorpus(wmf)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  std::string bytes = qz_test::readFile(qz_test::corpusPath(wmf));
  // Stored as bytes and not as a decoded image, which lets the save repeat them exactly. The
  // picture number is again the index plus 1.
  int32_t index = Edr_Drawing_getHighestBlipIndex(doc_, 0) + 1;
  ASSERT_EQ(Edr_Drawing_addBlipMetaFile(doc_, 0, index, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
            0);
  Edr_Object *tree = shapeTree(0);
  ASSERT_NE(addPicture(tree, index + 1, 0, 0, 0x10000, 0x10000), nullptr);
  // A second picture of the same number must not produce a second part, even on one slide. The
  // result is one image1.wmf with two relationships to it.
  ASSERT_NE(addPicture(tree, index + 1, 0x10000, 0, 0x10000, 0x10000), nullptr);
  std::string target = path("metafile.pptx");
  ASSERT_EQ(save(target), 0);
  auto saved = parts(target);
  EXPECT_EQ(saved["/ppt/media/image1.wmf"], bytes);
  EXPECT_EQ(saved.count("/ppt/media/image2.wmf"), 0u);
  EXPECT_EQ(contentType(target, u"/ppt/media/image1.wmf"), "image/x-wmf");
  EXPECT_EQ(all(saved["/ppt/slides/_rels/slide1.xml.rels"], "Target=\"(\\.\\./media/[^\"]*)\""),
            (std::vector<std::string>{"../media/image1.wmf", "../media/image1.wmf"}));
}

TEST_F(ShapeSaveMedia, AMediaNameWithoutNumberAndExtensionStopsTheNumbering) {
  if (!inCorpus(kPng)) GTEST_SKIP() << "no corpus";
  // The added part's name ends where a number would be expected and has no extension. The save
  // stops with an error here and does not pick a number without having understood every name in
  // the folder.
  ASSERT_EQ(import(withMedia({{"ppt/media/image", "x"}})), 0);
  ASSERT_NE(addPicture(shapeTree(0), storePicture(), 0, 0, 0x10000, 0x10000), nullptr);
  long err = 0;
  // The text is of no interest; the error code is what this test is about.
  savedSlide(&err);
  EXPECT_EQ(err, Ppml_Err_PartStructure);
}

TEST_F(ShapeSave, ANewShapeGetsItsPresetGuidesAndLineEnds) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  ASSERT_EQ(Edr_Drawing_insertDrawing(doc_, slideGroup(0), "RoundRect", nullptr, 0, 0), 0);
  Edr_Object *made = lastShape(shapeTree(0));
  ASSERT_NE(made, nullptr);
  // The adjustment becomes the guide "adj" of the roundRect preset with the number unchanged.
  // Without it the list of guides would be empty, as for the plain shapes in the other tests.
  setNumber(made, Edr_Style_PropertyType_Drawing_adjustValue, 20000);
  setNumber(made, Edr_Style_PropertyType_Drawing_lineEndArrowhead, 1);
  setNumber(made, Edr_Style_PropertyType_Drawing_lineEndArrowWidth, 2);
  // The start of the line is headEnd in the file and its end is tailEnd. The start's 9 is written
  // as "none", the end's 1 as "arrow" and its width 2 as "lg". No length was set, so no len
  // attribute may appear.
  setNumber(made, Edr_Style_PropertyType_Drawing_lineStartArrowhead, 9);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 20000\"/></a:avLst>"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("<a:headEnd type=\"none\"/><a:tailEnd type=\"arrow\" w=\"lg\"/>"), std::string::npos) << saved;
  EXPECT_EQ(xmllint("slide1.xml", saved), "");
}

TEST_F(ShapeSave, AGradientFillTakesThePlaceOfTheSolidFill) {
  ASSERT_EQ(import(write(package(slide(kLined)))), 0);
  Edr_Object *object = shapeWith("sp", "Lined");
  ASSERT_NE(object, nullptr);
  Edr_Style_Gradient *gradient = nullptr;
  ASSERT_EQ(Edr_Style_Gradient_create(&gradient, 2), 0);
  gradient->words[0] = 1;
  gradient->shape = Edr_Style_GradientShape_Linear;
  // The angle is already in the file's 60000ths of a degree and passes through unchanged: 5400000
  // / 60000 = 90 degrees.
  gradient->geometry[4] = 5400000;
  Edr_Style_GradientStop stops[2] = {};
  stops[0].position = 0;
  stops[0].c.color = Edr_Style_Color{255, 0, 0, 255};
  // isIndex says which member of the stop's colour is valid. It is 0 in the first stop, which
  // holds an RGB colour, and 1 here, where the scheme index 12 is written as accent1. Positions
  // are 16.16 fractions, so 0x10000 is the end and becomes 100000.
  stops[1].isIndex = 1;
  stops[1].position = 0x10000;
  stops[1].c.colorIndex.index = 12;
  ASSERT_EQ(Edr_Style_GradientStops_fill(gradient, 0, &stops[0]), 0);
  ASSERT_EQ(Edr_Style_GradientStops_fill(gradient, 1, &stops[1]), 0);
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  // The property takes over the gradient, so destroying the property below is the whole clean-up.
  // The stops have to be filled in before this is set on the shape.
  Edr_Style_setPropertyGradient(&property, gradient);
  setProperty(object, property);
  Edr_Style_destroyProperty(&property);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  // The gradient must stand between the geometry and the line, the order the format prescribes,
  // and the green solid fill must be gone from that place.
  EXPECT_NE(saved.find("</a:prstGeom><a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr "
                       "val=\"FF0000\"/></a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"accent1\"/></a:gs></a:gsLst>"
                       "<a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill><a:ln>"),
            std::string::npos)
      << saved;
  EXPECT_EQ(xmllint("slide1.xml", saved), "");
}

// A SmartArt frame of an edited document becomes a group of its own shapes.
TEST_F(ShapeSave, CorpusSmartArtOfAnEditedDocumentIsWrittenAsAGroup) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
    std::string file = entry.path().string();
    if (entry.path().extension() != ".pptx") continue;
    std::string name;
    // Searches the slides of each presentation for the diagram namespace and remembers the first
    // slide that has it, which is the part compared after the save.
    for (auto &[n, bytes] : parts(file))
      if (n.rfind("/ppt/slides/slide", 0) == 0 && bytes.find("drawingml/2006/diagram") != std::string::npos) {
        name = n;
        break;
      }
    // Presentations without a diagram and those that do not import are passed over; the test is
    // about the first one that qualifies.
    if (name.empty() || import(file) != 0) continue;
    // No edit is made here, so the flag is set by hand to have the document saved as an edited
    // one.
    Edr_setEditedFlag(doc_, 1);
    std::string target = path("converted.pptx");
    ASSERT_EQ(save(target), 0) << file;
    std::string saved = parts(target)[name];
    EXPECT_NE(saved.find("name=\"Group 5\""), std::string::npos) << file;
    EXPECT_EQ(xmllint("converted.xml", saved), "") << file;
    std::set<std::string> ids;
    // The insertion reports false for an id already in the set, so a repeated id fails the test
    // and is printed. This matters here because one frame turns into several shapes, each in need
    // of its own id.
    for (const std::string &id : all(saved, "<p:cNvPr id=\"([0-9]+)\"")) EXPECT_TRUE(ids.insert(id).second) << id;
    return;
  }
  // Reached when no presentation qualified, since the loop returns after the first one it has
  // checked.
  GTEST_SKIP() << "no SmartArt in the corpus";
}

}  // namespace
