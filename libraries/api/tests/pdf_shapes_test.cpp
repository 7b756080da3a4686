// Shapes of a presentation drawing built from the model's primitives, laid out and exported as PDF by the
// library: the Office Art builders give their outlines, and the page drawn at 72 dots per inch shows each
// fill where its anchor says and nothing around it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "autoshape/autoshape_draw.h"
#include "autoshape/drml_escher.h"
#include "drawingml/drml_autoshape.h"
#include "drawing/drawinginfo.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/save.h"
#include "edr/stylerule.h"
#include "pal/ustr.h"
#include "fs/filepath.h"
#include "layout/walk.h"
#include "ooxml/ooxml_context.h"
#include "ooxml/ooxml_parser.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "vml/escher_drawing.h"
#include "vml/escher_propids.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr int32_t kInch = 0x10000;

class PdfShapes : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    ASSERT_EQ(Edr_create(lib_->context, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    ASSERT_EQ(Edr_setDocType(doc_, 326), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  }
  void TearDown() override {
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    for (const std::string &f : files_) std::remove(f.c_str());
    tavelotest::Library::TearDown();
  }
  Edr_Object *group(Edr_Object *parent, const char *type, std::vector<Edr_Style_Property> props) {
    uint32_t atom = 0;
    if (type != nullptr) {
      EXPECT_EQ(Edr_Dict_addCharString(doc_, type, &atom), 0);
    }
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, atom, &g), 0);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    held_.push_back(g);
    return g;
  }
  // An Office Art shape of the type at the box (inches from the page's top left), filled with the colour
  // word (red in its low byte) and without a line.
  Edr_Object *shape(Edr_Object *drawing, const char *type, double x0, double y0, double x1, double y1, int32_t fill) {
    Edr_Style_Property pos, size, colour, line;
    Edr_Style_clearProperty(&pos);
    Edr_Style_setPropertyPosition(&pos, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                                  V::Edr_Style_PropertyValue_Kind_PositionedOrigins, units(x0), units(y0));
    Edr_Style_clearProperty(&size);
    Edr_Style_setPropertyPosition(&size, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                                  V::Edr_Style_PropertyValue_Kind_PositionedOrigins, units(x1 - x0), units(y1 - y0));
    Edr_Style_clearProperty(&colour);
    Edr_Style_setPropertyNumber(&colour, P::Edr_Style_PropertyType_Drawing_fillColor, fill);
    Edr_Style_clearProperty(&line);
    Edr_Style_setPropertyNumber(&line, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 1 << 19);
    Edr_Object *s = group(drawing, type, {pos, size, colour, line});
    uint32_t shapeAtom = 0;
    EXPECT_EQ(Edr_Dict_addCharString(doc_, "Shape", &shapeAtom), 0);
    const uint32_t names[] = {shapeAtom, 0};
    EXPECT_EQ(Edr_Obj_setGroupStyles(doc_, s, names, 2), 0);
    return s;
  }
  static int32_t units(double inches) { return static_cast<int32_t>(inches * kInch); }
  std::string exported() {
    Edr_readLockDocument(doc_);
    long err = Layout_walkEdr(doc_, nullptr);
    Edr_readUnlockDocument(doc_);
    EXPECT_EQ(err, 0);
    const std::string pdf =
        (std::filesystem::temp_directory_path() / ("tavelo-shapes-" + std::to_string(getpid()))).string() + ".pdf";
    files_.push_back(pdf);
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(pdf.c_str(), &url, 0), 0);
    EXPECT_EQ(err = Edr_exportAs(nullptr, doc_, url, 0, nullptr, 0), 0);
    Url_destroy(url);
    return err == 0 ? pdf : std::string();
  }
  // The colour of the pixel at (x, y) inches of the page drawn at 72 dots per inch, as ImageMagick writes it.
  std::string pixel(const std::string &png, double x, double y) {
    int status = -1;
    std::string out = qz_test::runCommand("convert '" + png + "' -format '%[pixel:p{" +
                                              std::to_string(static_cast<int>(x * 72)) + "," +
                                              std::to_string(static_cast<int>(y * 72)) + "}]' info: 2>&1",
                                          &status);
    return status == 0 ? out : "error: " + out;
  }

  // The box of the first word of the PDF that is `word`, in inches (left, top, right, bottom), as pdftotext
  // gives it: its boxes reach the font's whole ascent and descent. Fails the test when there is none.
  std::vector<double> wordBox(const std::string &pdf, const std::string &word) {
    int status = -1;
    const std::string out = qz_test::runCommand("pdftotext -bbox '" + pdf + "' - 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::smatch m;
    const std::regex box("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" + word + "<");
    if (!std::regex_search(out, m, box)) {
      ADD_FAILURE() << "no word " << word << " in " << out;
      return {};
    }
    return {std::stod(m[1]) / 72, std::stod(m[2]) / 72, std::stod(m[3]) / 72, std::stod(m[4]) / 72};
  }

  // Display Block, with the width and height when they are not 0.
  static std::vector<Edr_Style_Property> block(int32_t width = 0, int32_t height = 0) {
    std::vector<Edr_Style_Property> props(1);
    Edr_Style_clearProperty(&props[0]);
    Edr_Style_setPropertyType(&props[0], P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    for (auto [id, length] :
         {std::pair{P::Edr_Style_PropertyType_Width, width}, {P::Edr_Style_PropertyType_Height, height}}) {
      if (length == 0) continue;
      props.emplace_back();
      Edr_Style_clearProperty(&props.back());
      Edr_Style_setPropertyLength(&props.back(), id, length);
    }
    return props;
  }
  // A section of a slide of 8 by 4 inches.
  Edr_Object *section() { return group(root_, nullptr, block(8 * kInch, -4 * kInch)); }
  // A section with a registered drawing in it.
  Edr_Object *slide() {
    Edr_Object *drawing = group(section(), "Drawing", block());
    EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, drawing, 0, 0, 0), 0);
    return drawing;
  }
  // The first page drawn at 72 dots per inch, after qpdf has checked the file; empty on failure.
  std::string firstPage(const std::string &pdf) {
    int status = -1;
    std::string out = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    const std::string page = pdf.substr(0, pdf.size() - 4) + "-page";
    files_.push_back(page + "-1.png");
    out = qz_test::runCommand("pdftoppm -r 72 -png -f 1 -l 1 '" + pdf + "' '" + page + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? page + "-1.png" : std::string();
  }

  // The first of the tools that is not installed; empty when all are.
  static std::string missingTool(std::initializer_list<const char *> tools) {
    for (const char *tool : tools)
      if (!qz_test::haveCommand(tool)) return tool;
    return {};
  }

  // What a presentation importer hands the DrawingML readers: the tag dictionaries, the library's context and
  // the document, and parser data over those dictionaries; freed with it.
  struct PresentationParse {
    Ooxml_Context info{};
    XMLParserData tree{};
    bool dictionaries = false, parserData = false;
    ~PresentationParse() {
      if (parserData) XmlParser_destroyXMLParserData(&tree);
      if (dictionaries) Ooxml_freeTagNameDictionaries(info.dictionaries);
    }
  };
  // Makes the document a presentation and sets up what its importer hands the readers; false on failure.
  bool startPresentation(PresentationParse &parse) {
    EXPECT_EQ(Edr_setDocType(doc_, 332), 0);
    parse.dictionaries = Ooxml_setTagNameDictionaries(parse.info.dictionaries) == 0;
    EXPECT_TRUE(parse.dictionaries);
    if (!parse.dictionaries) return false;
    parse.info.context = lib_->context;
    parse.info.document = doc_;
    parse.info.mimeCode = 51;
    parse.parserData = XmlParser_createParserData(&parse.tree, parse.info.dictionaries) == 1;
    EXPECT_TRUE(parse.parserData);
    return parse.parserData;
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Edr_Object *> held_;
  std::vector<std::string> files_;
};

TEST_F(PdfShapes, OfficeArtShapesOfASlideShowTheirFillsWhereTheirAnchorsSay) {
  if (std::string tool = missingTool({"qpdf", "pdftoppm", "convert"}); !tool.empty()) GTEST_SKIP() << "no " << tool;
  Edr_Object *drawing = slide();
  shape(drawing, "Rect", 1, 1, 3, 2, 0x000000FF);
  shape(drawing, "Ellipse", 4, 1, 6, 3, 0x00FF0000);
  const std::string pdf = exported();
  ASSERT_FALSE(pdf.empty());
  const std::string png = firstPage(pdf);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(pixel(png, 2, 1.5), "srgb(255,0,0)");
  EXPECT_EQ(pixel(png, 5, 2), "srgb(0,0,255)");
  // Outside the rectangle and in the ellipse's corner: the page.
  EXPECT_EQ(pixel(png, 2, 2.5), "srgb(255,255,255)");
  EXPECT_EQ(pixel(png, 4.1, 1.1), "srgb(255,255,255)");
}

TEST_F(PdfShapes, PresetShapesOfAPresentationDocumentAndTheirTextShowInsideThem) {
  if (std::string tool = missingTool({"qpdf", "pdftoppm", "convert", "pdftotext"}); !tool.empty())
    GTEST_SKIP() << "no " << tool;
  ASSERT_EQ(Edr_setDocType(doc_, 332), 0);
  Edr_DrawingInfo_get(doc_)->ooxml = 1;
  Edr_Object *drawing = slide();
  shape(drawing, "ellipse", 1, 1, 3, 3, 0x0000FF00);
  Edr_Object *labelled = shape(drawing, "rect", 4, 1, 7, 2, 0x00FFFFFF);
  Edr_Style_Property block;
  Edr_Style_clearProperty(&block);
  Edr_Style_setPropertyType(&block, P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  Edr_Object *body = group(labelled, "TxBody", {block});
  Edr_Object *paragraph = group(body, "TxLevel-1", {block});
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, paragraph, Edr_InsertPosition_LastChild, &text, u"Hello", 5), 0);
  held_.push_back(text);
  const std::string pdf = exported();
  ASSERT_FALSE(pdf.empty());
  const std::string png = firstPage(pdf);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(pixel(png, 2, 2), "srgb(0,255,0)");
  EXPECT_EQ(pixel(png, 1.1, 1.1), "srgb(255,255,255)");
  // The word lies inside the rectangle, less its insets; the middle of its box is the line's.
  const std::vector<double> box = wordBox(pdf, "Hello");
  ASSERT_EQ(box.size(), 4u);
  const double x = box[0], middle = (box[1] + box[3]) / 2;
  EXPECT_GE(x, 4.09);
  EXPECT_LT(x, 4.3);
  EXPECT_GE(middle, 1.05);
  EXPECT_LT(middle, 1.4);
}

// A DrawingML shape handed to the drawing builder as the autoshape draw path does: a rounded rectangle with a
// solid fill and a text body, emitted through the Office Art emitter into the slide's drawing.
TEST_F(PdfShapes, ADrawingmlPresetBuiltAsOfficeArtShowsItsFillAndText) {
  if (std::string tool = missingTool({"qpdf", "pdftoppm", "convert", "pdftotext"}); !tool.empty())
    GTEST_SKIP() << "no " << tool;
  PresentationParse parse;
  ASSERT_TRUE(startPresentation(parse));
  Ooxml_Context &info = parse.info;
  XMLParserData &tree = parse.tree;
  const std::string xml =
      "<p:txBody xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
      "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'><a:bodyPr/>"
      "<a:p><a:r><a:rPr sz='2400'/><a:t>Rounded</a:t></a:r></a:p></p:txBody>";
  XML_Parser parser = nullptr;
  ASSERT_EQ(Ooxml_Parser_create(&tree, nullptr, &parser), 0);
  XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
  XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
  ASSERT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK);
  Ooxml_Parser_destroy(parser);
  const NodeMngr_Node *body = tree.nodeManager.first;
  ASSERT_NE(body, nullptr);

  // The importer's group that the drawing is emitted into: the slide's size, its content placed from
  // positioned origins.
  Edr_Object *drawing = group(section(), nullptr, block(8 * kInch, 4 * kInch));
  ASSERT_EQ(Edr_Primitive_positionedOrigins(doc_, drawing), 0);
  Drawingml_Escher *builder = nullptr;
  ASSERT_EQ(Drawingml_Escher_createDrawing(&builder, &info), 1);
  constexpr int32_t kEmu = 914400;
  ASSERT_EQ(Drawingml_Escher_addShape(builder), 1);
  ASSERT_EQ(Drawingml_Escher_setShapeType(builder, 152), 1);  // roundRect
  ASSERT_EQ(Drawingml_Escher_setShapePosition(builder, kEmu, kEmu, 4 * kEmu, 2 * kEmu), 1);
  Edr_Style_Property blue;
  Edr_Style_clearProperty(&blue);
  const Edr_Style_Color c{0, 0, 255, 255};
  Edr_Style_setPropertyColor(&blue, P::Edr_Style_PropertyType_Color, &c);
  ASSERT_EQ(Drawingml_Escher_addShapeColor(builder, Escher_Prop_fillColor, &blue), 1);
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(builder, Escher_Prop_fNoFillHitTest, Drawingml_Escher_Filled), 1);
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(builder, Escher_Prop_fNoLineDrawDash, Drawingml_Escher_LineOff), 1);
  // The text takes the shape style's font colour.
  Edr_Style_Property white;
  Edr_Style_clearProperty(&white);
  const Edr_Style_Color w{255, 255, 255, 255};
  Edr_Style_setPropertyColor(&white, P::Edr_Style_PropertyType_Color, &w);
  ASSERT_EQ(Drawingml_Escher_addShapeColor(builder, Drawingml_Escher_Prop_fontRefColor, &white), 1);
  uint32_t type = 0;
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "TxBody", &type), 0);
  ASSERT_EQ(Drawingml_Escher_setShapeText(builder, nullptr, 1, body, type, 0, 0), 0);
  ASSERT_EQ(Drawingml_Escher_emitDrawing(builder, doc_, drawing), 0);
  Drawingml_Escher_destroyDrawing(&builder);

  // One outline and one text group in the drawing.
  int paths = 0, groups = 0;
  Edr_Object *child = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, drawing, &child), 0);
  while (child != nullptr) {
    paths += Edr_Obj_isPath(doc_, child) ? 1 : 0;
    groups += Edr_Obj_isGroup(doc_, child) ? 1 : 0;
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc_, child, &next);
    Edr_Obj_releaseHandle(doc_, child);
    child = next;
  }
  EXPECT_EQ(paths, 1);
  EXPECT_EQ(groups, 1);

  const std::string pdf = exported();
  ASSERT_FALSE(pdf.empty());
  const std::string png = firstPage(pdf);
  ASSERT_FALSE(png.empty());
  // The fill inside the rounded corners, the page outside them.
  EXPECT_EQ(pixel(png, 1.5, 2.5), "srgb(0,0,255)");
  EXPECT_EQ(pixel(png, 1.02, 1.02), "srgb(255,255,255)");
  // The word lies inside the shape, less its insets.
  const std::vector<double> box = wordBox(pdf, "Rounded");
  ASSERT_EQ(box.size(), 4u);
  const double x = box[0], top = box[1], bottom = box[3];
  EXPECT_GE(x, 1.09);
  EXPECT_LT(x, 1.3);
  EXPECT_GE(top, 1.0);
  EXPECT_LT(bottom, 3.0);
}

// A slide shape fed element by element to an autoshape context, as an importer feeds one, and drawn by the
// autoshape draw path: a freeform of two paths with a red fill and a text body without a colour of its own.
TEST_F(PdfShapes, AShapeFedToAnAutoshapeContextIsDrawnIntoTheSlide) {
  if (std::string tool = missingTool({"qpdf", "pdftoppm", "convert", "pdftotext"}); !tool.empty())
    GTEST_SKIP() << "no " << tool;
  PresentationParse parse;
  ASSERT_TRUE(startPresentation(parse));
  Ooxml_Context &info = parse.info;
  XMLParserData &source = parse.tree;
  source.prefixTable[Ooxml_Ns_DrawingMain] = Ustring_strdup("a");
  source.prefixTable[Ooxml_Ns_PresentationMain] = Ustring_strdup("p");
  Edr_Object *drawing = group(section(), nullptr, block(8 * kInch, 4 * kInch));
  ASSERT_EQ(Edr_Primitive_positionedOrigins(doc_, drawing), 0);
  Drawingml_AutoShape *context = nullptr;
  ASSERT_EQ(Drawingml_AutoShape_createContext(&context, &info, &source, nullptr, drawing, nullptr), 1);
  const std::string xml =
      "<p:sp><p:nvSpPr><p:cNvPr id='2' name='Fed'/></p:nvSpPr><p:spPr><a:xfrm><a:off x='914400' y='914400'/>"
      "<a:ext cx='3657600' cy='1828800'/></a:xfrm><a:custGeom><a:pathLst>"
      "<a:path w='100' h='100'><a:moveTo><a:pt x='0' y='0'/></a:moveTo><a:lnTo><a:pt x='50' y='0'/></a:lnTo>"
      "<a:lnTo><a:pt x='50' y='100'/></a:lnTo><a:lnTo><a:pt x='0' y='100'/></a:lnTo><a:close/></a:path>"
      "<a:path w='100' h='100'><a:moveTo><a:pt x='60' y='0'/></a:moveTo><a:lnTo><a:pt x='100' y='0'/></a:lnTo>"
      "<a:lnTo><a:pt x='100' y='100'/></a:lnTo><a:lnTo><a:pt x='60' y='100'/></a:lnTo><a:close/></a:path>"
      "</a:pathLst></a:custGeom><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></p:spPr>"
      "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr sz='2400'/><a:t>Fed</a:t></a:r></a:p></p:txBody></p:sp>";
  struct Feed {
    static void XMLCALL start(void *c, const char *name, const char **attributes) {
      EXPECT_EQ(Drawingml_AutoShape_addStartElement(static_cast<Drawingml_AutoShape *>(c), name, attributes), 0);
    }
    static void XMLCALL end(void *c, const char *) {
      EXPECT_EQ(Drawingml_AutoShape_addEndElement(static_cast<Drawingml_AutoShape *>(c)), 0);
    }
    static void XMLCALL text(void *c, const char *s, int length) {
      EXPECT_EQ(Drawingml_AutoShape_addCharacterData(static_cast<Drawingml_AutoShape *>(c), s, length), 0);
    }
  };
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, context);
  XML_SetElementHandler(parser, Feed::start, Feed::end);
  XML_SetCharacterDataHandler(parser, Feed::text);
  ASSERT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK);
  XML_ParserFree(parser);
  ASSERT_EQ(Drawingml_AutoShape_setDataComplete(context), 1);
  EXPECT_EQ(Drawingml_AutoShape_draw(&context, 1), 0);
  Drawingml_AutoShape_destroyContext(context);

  const std::string pdf = exported();
  ASSERT_FALSE(pdf.empty());
  const std::string png = firstPage(pdf);
  ASSERT_FALSE(png.empty());
  // Both paths are filled, the gap between them is not.
  EXPECT_EQ(pixel(png, 1.5, 2.9), "srgb(255,0,0)");
  EXPECT_EQ(pixel(png, 4.5, 2.9), "srgb(255,0,0)");
  EXPECT_EQ(pixel(png, 3.2, 2.9), "srgb(255,255,255)");
  int status = -1;
  const std::string text = qz_test::runCommand("pdftotext '" + pdf + "' - 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Fed"), std::string::npos) << text;
}

}  // namespace
