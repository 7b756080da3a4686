// The draw path over the corpus's presentations: every shape, picture and connector of every slide fed to
// a context of its own as an importer would, with the slide's relationships as the resolver and the slide's
// theme, each drawn into a page group of the slide's size.
#include "drml_harness.h"

#include "autoshape/autoshape_draw.h"

#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "drawing/picture.h"
#include "drawingml/drml_autoshape.h"
#include "drawingml/drml_theme.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "text/utf8.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using drml_test::DrmlPartTest;

// Compares the first four bytes with the signature of a zip entry's local header. A file that
// cannot be opened or is shorter than four bytes fails on the count, so a presentation extension
// alone does not get a file into the run.
bool isZip(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in.gcount() == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

// Gives the part's bytes in chunks of up to 64 KB joined together. A part that does not open gives
// an empty string, and a read that fails ends the loop with what came before it.
std::string readPart(Opc *package, const std::u16string &name) {
  Opc_Part *part = nullptr;
  std::string out;
  if (Opc_Part_open(package, name.c_str(), &part) != 0 || part == nullptr) return out;
  char buffer[65536];
  size_t got = 0;
  while (Opc_Part_read(part, buffer, sizeof buffer, &got) == 0 && got > 0) out.append(buffer, got);
  Opc_Part_close(part);
  return out;
}

// Writes the absolute part name of a relationship id into the buffer and returns 1. On 0, needed
// tells the cases apart: -1 when the id does not resolve, otherwise the buffer size that would do.
int resolveRel(void *user, const char *rid, char *buffer, int32_t size, int32_t *needed) {
  auto *rels = static_cast<Opc_Rels *>(user);
  *needed = -1;
  char16_t *wide = Ustring_utf8ToUnicode(rid);
  Opc_Rel *rel = nullptr;
  char16_t *part = nullptr;
  // The tests run left to right, so each call is made only when the one before it gave something
  // to work on. A slide whose relationships did not open comes here with rels null and resolves
  // nothing.
  if (wide == nullptr || rels == nullptr || Opc_Rels_getRelById(rels, wide, &rel) != 0 || rel == nullptr ||
      Ooxml_Opc_getAbsoluteRelTarget(rel, &part) != 0 || part == nullptr) {
    Pal_Mem_free(wide);
    return 0;
  }
  Pal_Mem_free(wide);
  std::string text;
  // Narrows UTF-16 to ASCII; each unit from 128 up becomes one question mark, so the length in
  // units stays the same.
  for (const char16_t *p = part; *p != 0; ++p) text += char(*p < 128 ? *p : '?');
  Pal_Mem_free(part);
  // The terminator needs a byte too: a name of 10 characters does not fit a buffer of 10, and
  // needed becomes 11.
  if (int32_t(text.size()) >= size) {
    *needed = int32_t(text.size()) + 1;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

// The counts of one run over the corpus.
struct Tally {
  // The last two counts cover only shapes that drew without error and have a preset, an extent and
  // paint, so they need not add up to shapes.
  int packages = 0, slides = 0, shapes = 0, failures = 0, outlined = 0, unoutlined = 0;
  std::vector<std::string> notes;
};

class AutoShapeSlides : public DrmlPartTest {
 protected:
  void SetUp() override {
    DrmlPartTest::SetUp();
    Edr_Style_installServices();
    Edr_Services_installGraphics(Display_graphicsServices());
    // The bitmaps inside metafile pictures become images, as engine start-up has them do.
    Edr_Services_installImage(Drawing_imageServices());
  }
  // The base fixture goes down while the services are still installed, and they are cleared only
  // afterwards.
  void TearDown() override {
    DrmlPartTest::TearDown();
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
    Edr_Services_installStyle(nullptr);
  }

  // Counts paths at every depth by calling itself on child groups. The next sibling is fetched
  // before the child's handle is released, since the child is what leads to it.
  int paths(Edr_Object *g) {
    int n = 0;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, g, &child);
    while (child != nullptr) {
      if (Edr_Obj_isPath(doc_, child) || Edr_Obj_isCompactPath(doc_, child)) n++;
      if (Edr_Obj_isGroup(doc_, child)) n += paths(child);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return n;
  }

  // The feeding state of one slide part.
  struct Feed {
    // Expat's callbacks are static and get only a user pointer, so the fixture's document and
    // package state are reached through this.
    AutoShapeSlides *self;
    Tally *tally;
    std::string slide;
    XMLParserData source{};
    Drawingml_Theme *theme = nullptr;
    Opc_Rels *rels = nullptr;
    Edr_Object *page = nullptr;
    // The root element has depth 1. start() raises it first and end() lowers it last, so both see
    // the same value for one element.
    int depth = 0;
    int spTreeDepth = -1;
    // Set only while the parser is inside a shape; it decides whether the callbacks feed the shape
    // or look for the next one.
    Drawingml_AutoShape *context = nullptr;
    int shapeDepth = -1;
    bool preset = false, extent = false;
    // -1 not given, 0 off, 1 on (2: from the style only)
    int fillOn = -1, lineOn = -1;
    // Local names of the open elements of the current shape, the shape's own first, so the back is
    // the parent when a start tag arrives.
    std::vector<std::string> stack;
    std::string lastName, shapeName;
    char *saved[Ooxml_NamespaceCount] = {};
  };

  static std::string local(const char *name) {
    const char *colon = std::strchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
  }

  static void XMLCALL start(void *user, const char *name, const char **attributes) {
    auto *f = static_cast<Feed *>(user);
    f->depth++;
    // The root's namespace declarations go into the prefix table before a context is created on
    // it.
    if (f->depth == 1) Ooxml_processXmlns(nullptr, f->source.prefixTable, attributes, 0);
    const std::string l = local(name);
    if (f->context != nullptr) {
      Drawingml_AutoShape_addStartElement(f->context, name, attributes);
      if (l == "prstGeom") f->preset = true;
      if (l == "cNvPr" && f->shapeName.empty())
        for (int i = 0; attributes[i] != nullptr; i += 2)
          if (std::strcmp(attributes[i], "name") == 0) f->shapeName = attributes[i + 1];
      // Only an ext that starts right after an off counts, which keeps the ext entries of
      // extension lists out. Its size is not looked at, so a zero extent counts as given too.
      if (l == "ext" && local(f->lastName.c_str()) == "off") f->extent = true;
      f->lastName = name;
      const std::string parent = f->stack.empty() ? "" : f->stack.back();
      // An absent idx reads as 0, the same as a reference to no style.
      auto idx = [&]() {
        for (int i = 0; attributes[i] != nullptr; i += 2)
          if (std::strcmp(attributes[i], "idx") == 0) return std::atoi(attributes[i + 1]);
        return 0;
      };
      const bool fill = l == "solidFill" || l == "gradFill" || l == "pattFill" || l == "blipFill";
      if (parent == "spPr" && fill) f->fillOn = 1;
      if (parent == "spPr" && l == "noFill") f->fillOn = 0;
      // An ln element alone says nothing about paint: its fill children decide, and failing them
      // the style's lnRef. An ln with only a width leaves -1 here, and an lnRef of idx 1 then
      // makes it 1.
      if (parent == "spPr" && l == "ln") f->lineOn = f->lineOn > 0 ? 1 : -1;
      if (parent == "ln" && fill) f->lineOn = 1;
      if (parent == "ln" && l == "noFill") f->lineOn = 0;
      // In a theme reference 0 and 1000 both stand for no fill. The style follows spPr in a shape,
      // so a fill or noFill given there has already moved fillOn off -1 and wins.
      if (parent == "style" && l == "fillRef" && idx() != 0 && idx() != 1000 && f->fillOn < 0) f->fillOn = 2;
      if (parent == "style" && l == "lnRef" && idx() > 0 && f->lineOn != 0) f->lineOn = 1;
      f->stack.push_back(l);
      return;
    }
    if (l == "spTree" && f->spTreeDepth < 0) f->spTreeDepth = f->depth;
    // Any depth below the tree will do, so shapes nested in group shapes are drawn too. The group
    // elements themselves get no context.
    if (f->spTreeDepth > 0 && f->depth > f->spTreeDepth && (l == "sp" || l == "pic" || l == "cxnSp")) {
      Edr_Object *g = nullptr;
      if (Edr_Primitive_group(f->self->doc_, f->page, Edr_InsertPosition_LastChild, 0, &g) != 0) return;
      // This call answers non-zero for success, whereas the Edr call above answers 0.
      if (Drawingml_AutoShape_createContext(&f->context, &f->self->ooxml_, &f->source, nullptr, g, f->theme)) {
        Drawingml_AutoShape_registerServiceHandler(f->context, 0, reinterpret_cast<void *>(resolveRel), f->rels);
        // The number is the running slide count over all packages, not the slide's place in its
        // own presentation.
        Drawingml_AutoShape_setPageNumber(f->context, f->tally->slides);
        f->shapeDepth = f->depth;
        f->preset = f->extent = false;
        f->fillOn = f->lineOn = -1;
        // The shape's own element arrives while context is still null, so it is pushed and fed
        // here by hand; without it spPr would have no parent on the stack.
        f->stack.assign(1, l);
        f->shapeName.clear();
        Drawingml_AutoShape_addStartElement(f->context, name, attributes);
      }
      Edr_Obj_releaseHandle(f->self->doc_, g);
    }
  }

  static void XMLCALL end(void *user, const char *) {
    auto *f = static_cast<Feed *>(user);
    if (f->context != nullptr) {
      if (!f->stack.empty()) f->stack.pop_back();
      long err = Drawingml_AutoShape_addEndElement(f->context);
      // The end tag at the depth that opened the context closes the shape. Its end has already
      // been fed, so the context has seen the whole element before it is completed and drawn.
      if (f->depth == f->shapeDepth) {
        f->tally->shapes++;
        if (err == 0 && !Drawingml_AutoShape_setDataComplete(f->context)) err = -1;
        if (err == 0) err = Drawingml_AutoShape_draw(&f->context, 1);
        if (err != 0) {
          f->tally->failures++;
          f->tally->notes.push_back(f->slide + " shape " + std::to_string(f->tally->shapes) + ": " +
                                    std::to_string(err));
        } else if (f->preset && f->extent && (f->fillOn > 0 || f->lineOn > 0)) {
          // A painted preset with an extent has to leave at least one path in its group. This must
          // run before the context goes, as the group is reached through it.
          if (f->self->paths(f->context->group) > 0)
            f->tally->outlined++;
          else {
            f->tally->unoutlined++;
            f->tally->notes.push_back(f->slide + " shape " + std::to_string(f->tally->shapes) + " extent " +
                                      std::to_string(f->extent) + " " + f->shapeName);
          }
        }
        Drawingml_AutoShape_destroyContext(f->context);
        f->context = nullptr;
      }
    }
    f->depth--;
  }

  static void XMLCALL text(void *user, const char *s, int length) {
    auto *f = static_cast<Feed *>(user);
    // Expat gives text without a terminator and possibly in several pieces, so the length goes
    // along; text between shapes is dropped.
    if (f->context != nullptr) Drawingml_AutoShape_addCharacterData(f->context, s, length);
  }

  std::string package_;  // the file name of the package being drawn, and a space

  void drawSlide(const std::u16string &name, int32_t width, int32_t height, Tally &tally) {
    Feed f{this, &tally, package_ + std::string(name.begin(), name.end())};
    ASSERT_EQ(XmlParser_createParserData(&f.source, ooxml_.dictionaries), 1);
    // A slide without a readable theme or relationships is still drawn, with null in their place.
    if (Drml_getDrawingmlThemeContext(&ooxml_, name.c_str(), &f.theme) != 0) f.theme = nullptr;
    if (Opc_Rels_open(ooxml_.package, name.c_str(), &f.rels) != 0) f.rels = nullptr;
    ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &f.page), 0);
    // The page group takes the slide's size, as a slide's shape tree does.
    BoundingBox box{0, 0, width, height};
    ASSERT_EQ(Edr_Obj_setPictureSize(doc_, f.page, box.x1, box.y1, 0), 0);
    const std::string xml = readPart(ooxml_.package, name);
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &f);
    XML_SetElementHandler(parser, start, end);
    XML_SetCharacterDataHandler(parser, text);
    XML_Parse(parser, xml.data(), int(xml.size()), 1);
    XML_ParserFree(parser);
    // end() clears the context after each shape, so one is left here only when parsing stopped
    // inside a shape.
    Drawingml_AutoShape_destroyContext(f.context);
    Edr_Obj_releaseHandle(doc_, f.page);
    Opc_Rels_close(f.rels);
    if (f.theme != nullptr) {
      Drawingml_Theme_finalise(f.theme);
      Pal_Mem_free(f.theme);
    }
    XmlParser_destroyXMLParserData(&f.source);
  }
};

TEST_F(AutoShapeSlides, EveryShapeOfTheCorpusSlidesDraws) {
  const std::filesystem::path dir = std::filesystem::path(QZ_CORPUS_DIR) / "slides";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
  std::vector<std::filesystem::path> packages;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if ((ext == ".pptx" || ext == ".pptm" || ext == ".potx" || ext == ".potm" || ext == ".ppsx" || ext == ".ppsm") &&
        isZip(entry.path()))
      packages.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the shape numbers in the notes the same from run
  // to run.
  std::sort(packages.begin(), packages.end());
  Tally tally;
  drml_test::XpathReader xpath;
  for (const auto &path : packages) {
    ASSERT_NO_FATAL_FAILURE(newDocument());
    if (openPackage(path.string()) != 0) continue;
    package_ = path.filename().string() + " ";
    File *file = openFile(path.string(), File_Flag_Read);
    ooxml_.file = file;
    ooxml_.mimeCode = Drawingml_AutoShape_Pptx;
    tally.packages++;
    const std::string cx = xpath.ask(path.string(), "ppt/presentation.xml", "string(//*[local-name()='sldSz']/@cx)");
    const std::string cy = xpath.ask(path.string(), "ppt/presentation.xml", "string(//*[local-name()='sldSz']/@cy)");
    // EMU to 16.16 inches: a cx of 9144000 gives 655360, ten inches. The product is about 6e11, so
    // it needs the 64-bit type that atoll returns. A size that was not found gives 0.
    const int32_t width = int32_t(std::atoll(cx.c_str()) * 65536 / 914400);
    const int32_t height = int32_t(std::atoll(cy.c_str()) * 65536 / 914400);
    for (const std::u16string &name : partNames()) {
      const std::string narrow(name.begin(), name.end());
      if (narrow.rfind("/ppt/slides/slide", 0) != 0 || narrow.find("/_rels/") != std::string::npos ||
          narrow.size() < 4 || narrow.compare(narrow.size() - 4, 4, ".xml") != 0)
        continue;
      // Counted before drawing, because start() hands this count to each shape as its page number.
      tally.slides++;
      ASSERT_NO_FATAL_FAILURE(drawSlide(name, width, height, tally));
    }
    // The package state drops its pointer before the file is closed.
    ooxml_.file = nullptr;
    if (file != nullptr) File_close(file);
  }
  std::string notes;
  for (const std::string &n : tally.notes) notes += n + "\n";
  std::printf("%d packages, %d slides, %d shapes, %d failed, %d painted presets outlined, %d not\n", tally.packages,
              tally.slides, tally.shapes, tally.failures, tally.outlined, tally.unoutlined);
  EXPECT_EQ(tally.failures, 0) << notes;
  EXPECT_EQ(tally.unoutlined, 0) << notes;
  // A run that found packages but fed no shape would otherwise pass.
  EXPECT_GT(tally.shapes, 0);
}

}  // namespace
