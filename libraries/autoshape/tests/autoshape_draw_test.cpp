// Autoshape contexts fed element by element, their draw path (shapes, several paths, text style atoms, OLE
// frames) and the conversion of DrawingML shape properties into Office Art properties.
#include "drml_harness.h"

#include "autoshape/autoshape_draw.h"
#include "autoshape/drml_escher.h"

#include "display/graphics_services.h"
#include "drawingml/drml_autoshape.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using drml_test::DrmlPartTest;

// Result of a feeding call made while the context is not receiving elements, such as before the
// first start element or after the drawing is complete.
constexpr long kOutOfOrder = 32771;
// Result for null pointers, a page number of 0 and a draw call that lacks what it needs.
constexpr long kBadArgument = 32769;

// Travels through expat's user pointer, since the handlers have no other way to reach the context
// or to hand back a result.
struct Feeder {
  Drawingml_AutoShape *context;
  long err;
};

// Expat handlers return nothing, so a failure is kept in the feeder and parsing runs on. Keeping
// just the first nonzero result stops follow-up errors from hiding the cause; context() checks it
// once the parse has ended.
void XMLCALL feedStart(void *user, const char *name, const char **attributes) {
  auto *f = static_cast<Feeder *>(user);
  long err = Drawingml_AutoShape_addStartElement(f->context, name, attributes);
  if (f->err == 0) f->err = err;
}
// The element name is not passed on: the context closes whichever element is open, so start and
// end calls have to stay balanced.
void XMLCALL feedEnd(void *user, const char *) {
  auto *f = static_cast<Feeder *>(user);
  long err = Drawingml_AutoShape_addEndElement(f->context);
  if (f->err == 0) f->err = err;
}
// Expat's text has no terminating zero and one run may arrive in several pieces, so the length
// goes along and the context has to join the pieces.
void XMLCALL feedText(void *user, const char *text, int length) {
  auto *f = static_cast<Feeder *>(user);
  long err = Drawingml_AutoShape_addCharacterData(f->context, text, length);
  if (f->err == 0) f->err = err;
}

// Fixture that owns what a test creates: the contexts, the handles of their target groups and one
// Office Art builder. Tests go through context() to feed and draw, or through properties() to
// convert a shape and then read the builder with entry(), value() and colour().
class AutoShapeDraw : public DrmlPartTest {
 protected:
  // The base set-up comes first because the parser data below is made from ooxml_. Style and
  // graphics services are installed for the whole process, so TearDown takes them out again.
  void SetUp() override {
    DrmlPartTest::SetUp();
    Edr_Style_installServices();
    Edr_Services_installGraphics(Display_graphicsServices());
    // This call reports success as 1, as do createContext, setDataComplete and the builder calls,
    // whereas the setters and draw report it as 0.
    ASSERT_EQ(XmlParser_createParserData(&source_, ooxml_.dictionaries), 1);
    // The test XML declares no namespaces and expat is created without namespace handling, so
    // names arrive as written, such as "p:sp". This table is what ties each prefix to its
    // namespace; a test that uses a new prefix needs an entry here.
    const std::pair<uint32_t, const char *> prefixes[] = {
        {Ooxml_Ns_DrawingMain, "a"}, {Ooxml_Ns_PresentationMain, "p"}, {Ooxml_Ns_SpreadsheetDrawing, "xdr"},
        {Ooxml_Ns_Chart, "c"},       {Ooxml_Ns_Relationships, "r"},     {Ooxml_Ns_LockedCanvas, "lc"}};
    for (auto [ns, prefix] : prefixes) source_.prefixTable[ns] = Ustring_strdup(prefix);
  }
  // Contexts go before the groups they were created with and before the parser data they were
  // given. The handles need doc_ to be released, so the base tear-down follows them, and the
  // services stay installed until it is done.
  void TearDown() override {
    for (Drawingml_AutoShape *c : contexts_) Drawingml_AutoShape_destroyContext(c);
    contexts_.clear();
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    held_.clear();
    Drawingml_Escher_destroyDrawing(&b_);
    XmlParser_destroyXMLParserData(&source_);
    DrmlPartTest::TearDown();
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installStyle(nullptr);
  }

  // A fresh, empty group at the end of the root. Its handle stays in held_ until TearDown, so it
  // remains valid for as long as a context may draw into it.
  Edr_Object *target() {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    return g;
  }

  // A context fed the XML's elements (its root element the drawing), marked complete when asked.
  Drawingml_AutoShape *context(const std::string &xml, bool complete = true) {
    Drawingml_AutoShape *c = nullptr;
    // With group_ set, all contexts of a test share that group, so their output can be examined in
    // one place. Otherwise this context gets a group of its own.
    EXPECT_EQ(Drawingml_AutoShape_createContext(&c, &ooxml_, &source_, nullptr, group_ ? group_ : target(), nullptr), 1);
    if (c == nullptr) return nullptr;
    // Registered before feeding, so TearDown destroys the context even when a check below fails.
    contexts_.push_back(c);
    Feeder f{c, 0};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &f);
    XML_SetElementHandler(parser, feedStart, feedEnd);
    XML_SetCharacterDataHandler(parser, feedText);
    // The last argument marks this as the final piece, which makes expat report unclosed elements
    // as well.
    EXPECT_EQ(XML_Parse(parser, xml.data(), int(xml.size()), 1), XML_STATUS_OK) << xml;
    XML_ParserFree(parser);
    // Covers every start, end and text call of the parse, as the feeder holds the first nonzero
    // result among them.
    EXPECT_EQ(f.err, 0) << xml;
    if (complete) EXPECT_EQ(Drawingml_AutoShape_setDataComplete(c), 1);
    return c;
  }

  // The properties of a p:sp of the shape-property XML on a fresh builder's shape.
  void properties(const std::string &spPr, const std::string &rest = "") {
    // Dropping the earlier builder lets one test call this repeatedly: a property left from the
    // previous XML would make the checks for absent entries fail. On the first call b_ is still
    // null.
    Drawingml_Escher_destroyDrawing(&b_);
    ASSERT_EQ(Drawingml_Escher_createDrawing(&b_, &ooxml_), 1);
    ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
    // The text in rest comes ahead of p:spPr, so a style, text body or picture fill is a sibling
    // that precedes the shape properties.
    Drawingml_AutoShape *c = context("<p:sp>" + rest + "<p:spPr>" + spPr + "</p:spPr></p:sp>");
    ASSERT_NE(c, nullptr);
    // A marker that is neither null nor a real node, so the null check after the call proves that
    // the call wrote the value.
    const NodeMngr_Node *next = reinterpret_cast<const NodeMngr_Node *>(1);
    Drawingml_AutoShape_getShapeProperties(c, Drawingml_AutoShape_root(c), b_, &next);
    EXPECT_EQ(next, nullptr);
  }
  // Null when the shape has no such property. Tests use this form to show that a property was left
  // out, and value() when it must be there.
  const Escher_PropertyEntry *entry(uint32_t id) { return Drawingml_Escher_getShapeProperty(b_, id); }
  uint32_t value(uint32_t id) {
    const Escher_PropertyEntry *e = entry(id);
    // A missing property fails the test here but does not end it, so the next line returns a
    // conspicuous number instead of reading through null.
    EXPECT_NE(e, nullptr) << id;
    return e != nullptr ? e->number : 0xDEADBEEF;
  }
  // The colour stored under the id as RRGGBB, or -1.
  int64_t colour(uint32_t id) {
    const Escher_PropertyEntry *e = entry(id);
    // Absent, of another kind and without a style all give -1. The result is 64 bits wide, so -1
    // cannot be mistaken for a colour.
    if (e == nullptr || e->kind != Escher_PropKind_Style || e->style == nullptr) return -1;
    const Edr_Style_Color &c = e->style->data.color;
    // Red 255 with green and blue 0 gives 0xFF0000. Alpha is left out.
    return int64_t(c.r) << 16 | int64_t(c.g) << 8 | c.b;
  }

  // What the group holds: "path", "group", "style" or "other" per child.
  std::vector<std::string> kinds(Edr_Object *g) {
    std::vector<std::string> out;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, g, &child);
    while (child != nullptr) {
      // The tests run in order and the first match wins, so each child adds exactly one word and
      // the words keep the order of the children.
      out.push_back(Edr_Obj_isGroup(doc_, child)  ? "group"
                    : Edr_Obj_isPath(doc_, child) ? "path"
                    : Edr_Obj_isStyle(doc_, child) ? "style"
                                                   : "other");
      // The sibling is looked up while the handle on the current child is still held; releasing
      // first would leave nothing to step from.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return out;
  }

  // Shared by all contexts of a test; holds the prefix table filled in SetUp.
  XMLParserData source_{};
  // Set by a test before its first call of context() when the drawn output is to be inspected;
  // null gives each context a separate group.
  Edr_Object *group_ = nullptr;
  // Owned here; tests that create a context directly have to add it themselves.
  std::vector<Drawingml_AutoShape *> contexts_;
  std::vector<Edr_Object *> held_;
  // The builder of the latest properties() call, read by entry() and value().
  Drawingml_Escher *b_ = nullptr;
};

// In EMU, 914400 to the inch: a box 2 inches wide and 1 inch high whose corner lies 1 inch from
// the left and the top.
const char *kBox = "<a:xfrm><a:off x='914400' y='914400'/><a:ext cx='1828800' cy='914400'/></a:xfrm>";

// ---- Contexts ---------------------------------------------------------------------------------------------

TEST_F(AutoShapeDraw, FeedingFollowsTheStatesAndKeepsTheFirstError) {
  Drawingml_AutoShape *c = context("<p:sp><p:spPr/></p:sp>");
  const char *none[] = {nullptr};
  // The context was completed by the helper, so further elements are out of order, and a second
  // completion below reports 0, meaning refused.
  EXPECT_EQ(Drawingml_AutoShape_addStartElement(c, "p:sp", none), kOutOfOrder);
  EXPECT_EQ(Drawingml_AutoShape_addEndElement(c), kOutOfOrder);
  EXPECT_EQ(Drawingml_AutoShape_setDataComplete(c), 0);
  EXPECT_EQ(Drawingml_AutoShape_addStartElement(nullptr, "p:sp", none), kBadArgument);

  // A new context is not receiving: an end element is out of order.
  Drawingml_AutoShape *fresh = context("<p:sp/>", false);
  Drawingml_AutoShape *empty = nullptr;
  // Created directly rather than through context(), because the helper would feed it a root
  // element and so start it receiving.
  ASSERT_EQ(Drawingml_AutoShape_createContext(&empty, &ooxml_, &source_, nullptr, target(), nullptr), 1);
  contexts_.push_back(empty);
  EXPECT_EQ(Drawingml_AutoShape_addEndElement(empty), kOutOfOrder);
  EXPECT_EQ(Drawingml_AutoShape_setDataComplete(empty), 0);
  // One end too many breaks the structure; the error stays for every later call.
  const long broken = Drawingml_AutoShape_addEndElement(fresh);
  // The exact code is not laid down here, only that it is an error. The two calls after it must
  // return this same value, although both would be ordinary input for a healthy context.
  EXPECT_NE(broken, 0);
  EXPECT_EQ(Drawingml_AutoShape_addStartElement(fresh, "p:spPr", none), broken);
  EXPECT_EQ(Drawingml_AutoShape_addCharacterData(fresh, "x", 1), broken);
}

TEST_F(AutoShapeDraw, SettersCheckTheirArguments) {
  Drawingml_AutoShape *c = context("<p:sp/>");
  // Page numbers count from 1, so 0 is refused while 4 is accepted and stored unchanged.
  EXPECT_EQ(Drawingml_AutoShape_setPageNumber(c, 0), kBadArgument);
  EXPECT_EQ(Drawingml_AutoShape_setPageNumber(c, 4), 0);
  EXPECT_EQ(c->pageNumber, 4);
  EXPECT_EQ(Drawingml_AutoShape_addTheme(c, nullptr), kBadArgument);
  // The OLE test below registers its handlers under numbers 0 and 1; number 2 with a null handler
  // is refused.
  EXPECT_EQ(Drawingml_AutoShape_registerServiceHandler(c, 2, nullptr, nullptr), kBadArgument);
  EXPECT_EQ(Drawingml_AutoShape_setStyleId(c, "Title"), 0);
  // Atom 0 stands for no style, so a named style has to give a nonzero atom.
  EXPECT_NE(c->styleAtom, 0u);
  EXPECT_EQ(Drawingml_AutoShape_setStyleId(c, ""), 0);
  EXPECT_EQ(c->styleAtom, 0u);
  EXPECT_EQ(Drawingml_AutoShape_setStyleId(nullptr, "x"), kBadArgument);
  EXPECT_EQ(Drawingml_AutoShape_setXfrm(c, nullptr), kBadArgument);
}

TEST_F(AutoShapeDraw, MovingADrawingRewritesItsTransformsButThoseInSpreadsheetGroups) {
  Drawingml_AutoShape *c = context(
      "<xdr:grpSp><xdr:grpSpPr><a:xfrm><a:off x='1' y='2'/><a:ext cx='3' cy='4'/></a:xfrm></xdr:grpSpPr>"
      "<xdr:sp><xdr:spPr><a:xfrm><a:off x='5' y='6'/><a:ext cx='7' cy='8'/></a:xfrm></xdr:spPr></xdr:sp>"
      "</xdr:grpSp>");
  // 1 by 2.5 inches at (0.5, 1) inch: EMU truncated.
  const BoundingBox r{0x8000, 0x10000, 0x18000, 0x38000};
  // The box holds edges in 65536ths of an inch, while a:ext wants sizes. Width is 0x18000 - 0x8000
  // = 0x10000, 1 inch or 914400 EMU; height is 0x38000 - 0x10000 = 0x28000, 2.5 inches or 2286000
  // EMU.
  ASSERT_EQ(Drawingml_AutoShape_setXfrm(c, &r), 0);
  // The context gathers the transforms while it is fed, in document order: entry 0 is the group's
  // own a:xfrm and entry 1 that of the shape inside it.
  const AutoArray &nodes = c->parserData.collectedNodes;
  ASSERT_EQ(nodes.count, 2u);
  auto attribute = [&](uint32_t i, int childIndex, const char *name) {
    // The array stores node pointers as integers, hence the cast back. Child 0 of the transform is
    // a:off and child 1 is a:ext.
    auto *xfrm = reinterpret_cast<NodeMngr_Node *>(uintptr_t(nodes.storage[i]));
    return std::string(NodeMngr_findXmlAttrValue(name, xfrm->children[childIndex]));
  };
  EXPECT_EQ(attribute(0, 0, "x"), "457200");
  EXPECT_EQ(attribute(0, 0, "y"), "914400");
  EXPECT_EQ(attribute(0, 1, "cx"), "914400");
  EXPECT_EQ(attribute(0, 1, "cy"), "2286000");
  // The inner shape keeps its numbers because they are relative to the group around it; moving the
  // group is enough to move both.
  EXPECT_EQ(attribute(1, 0, "x"), "5");
  EXPECT_EQ(attribute(1, 1, "cy"), "8");
}

TEST_F(AutoShapeDraw, TheDefaultShapeIsACompleteRectangleAndTheDrawingTypeIsTheFirstGraphicsUri) {
  Drawingml_AutoShape *c = nullptr;
  // Unlike createContext this returns 0 on success. Nothing is fed afterwards: the context is
  // already complete and can be drawn as it stands.
  ASSERT_EQ(Drawingml_AutoShape_createDefaultShape(&c, &ooxml_, &source_, nullptr, target()), 0);
  contexts_.push_back(c);
  EXPECT_EQ(c->state, Drawingml_AutoShape_Complete);
  const NodeMngr_Node *root = Drawingml_AutoShape_root(c);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tagId, Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sp"));
  // The tree is as small as a drawable shape can be here: the root, one shape-property child and
  // within it one preset geometry.
  ASSERT_EQ(root->childCount, 1u);
  ASSERT_EQ(root->children[0]->childCount, 1u);
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("prst", root->children[0]->children[0]), "rect");

  Drawingml_AutoShape *frame =
      context("<p:graphicFrame><a:graphic><a:graphicData uri='urn:x'/></a:graphic></p:graphicFrame>");
  Drawingml_AutoShape *both[] = {c, frame};
  // The default shape has no graphic data and is passed over, so the frame's URI is found second.
  // With a count of 1 the frame is out of reach and the answer is null.
  EXPECT_STREQ(Drawingml_AutoShape_getDrawingType(both, 2), "urn:x");
  EXPECT_EQ(Drawingml_AutoShape_getDrawingType(both, 1), nullptr);
}

// ---- The draw path ----------------------------------------------------------------------------------------

TEST_F(AutoShapeDraw, TheTextGroupTakesTheStyleAtomsOfTheLastAndEarlierContexts) {
  // Set before the contexts are made, so all three draw into one group and one dump shows the
  // result.
  group_ = target();
  const std::string sp = std::string("<p:sp><p:spPr>") + kBox + "<a:prstGeom prst='rect'/></p:spPr>";
  Drawingml_AutoShape *a = context(sp + "</p:sp>");
  Drawingml_AutoShape *b = context(sp + "</p:sp>");
  Drawingml_AutoShape *c = context(sp + "<p:txBody><a:bodyPr/><a:p><a:r><a:t>Hi</a:t></a:r></a:p></p:txBody></p:sp>");
  ASSERT_EQ(Drawingml_AutoShape_setStyleId(a, "StyleA"), 0);
  ASSERT_EQ(Drawingml_AutoShape_setStyleId(b, "IdB"), 0);
  ASSERT_EQ(Drawingml_AutoShape_setStyleId(c, "TypeC"), 0);
  Drawingml_AutoShape *all[] = {a, b, c};
  // The contexts count as one drawing. The last supplies the text and its style becomes the type
  // name; of the earlier ones the first gives the class, StyleA, and the second the id, IdB.
  ASSERT_EQ(Drawingml_AutoShape_draw(all, 3), 0);
  const std::string out = drml_test::dumpModel(doc_, group_);
  EXPECT_NE(out.find("group TypeC .StyleA #IdB"), std::string::npos) << out;
  EXPECT_NE(out.find("text \"Hi\""), std::string::npos) << out;
  EXPECT_EQ(Drawingml_AutoShape_draw(nullptr, 1), kBadArgument);
}

TEST_F(AutoShapeDraw, PresentationTextWithoutAColourIsBlackNotTheFillColour) {
  group_ = target();
  // Set ahead of the context, as the black default is checked for presentations.
  ooxml_.mimeCode = Drawingml_AutoShape_Pptx;
  Drawingml_AutoShape *c = context(std::string("<p:sp><p:nvSpPr><p:cNvPr id='5' name='x'/></p:nvSpPr><p:spPr>") +
                                   kBox + "<a:prstGeom prst='rect'/><a:solidFill><a:srgbClr val='FF0000'/>"
                                   "</a:solidFill></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>Hi</a:t></a:r>"
                                   "</a:p></p:txBody></p:sp>");
  Drawingml_AutoShape *one[] = {c};
  ASSERT_EQ(Drawingml_AutoShape_draw(one, 1), 0);
  // The rules are sorted because the search below relies on property 61 standing directly before
  // 63.
  const std::string out = drml_test::sortedRules(drml_test::dumpModel(doc_, group_));
  // The fill's colour is set ahead of the text box, whose own colour is black.
  const size_t box = out.find("group inline{61=@46 63=");
  ASSERT_NE(box, std::string::npos) << out;
  // Cut down to the text box's own line, so that a black set on some other group cannot satisfy
  // the check.
  const std::string line = out.substr(box, out.find('\n', box) - box);
  // The blanks on both sides make the whole entry match; without them 1173 would match too. The
  // last two digits are the alpha, so the black is opaque.
  EXPECT_NE(line.find(" 173=#000000FF "), std::string::npos) << out;
}

TEST_F(AutoShapeDraw, ACustomGeometryWithThreePathsIsDrawnThreeTimes) {
  group_ = target();
  std::string paths;
  // The start points lie at y 0, 10 and 20, which keeps the three paths distinct.
  for (int i = 0; i < 3; ++i)
    paths += "<a:path w='100' h='100'><a:moveTo><a:pt x='0' y='" + std::to_string(i * 10) +
             "'/></a:moveTo><a:lnTo><a:pt x='100' y='100'/></a:lnTo></a:path>";
  Drawingml_AutoShape *c = context(std::string("<p:sp><p:spPr>") + kBox + "<a:custGeom><a:pathLst>" + paths +
                                   "</a:pathLst></a:custGeom><a:ln w='12700'><a:solidFill><a:srgbClr val='FF0000'/>"
                                   "</a:solidFill></a:ln></p:spPr></p:sp>");
  Drawingml_AutoShape *one[] = {c};
  ASSERT_EQ(Drawingml_AutoShape_draw(one, 1), 0);
  // Kinds other than "path" may appear in the group as well, so the paths are counted instead of
  // comparing the whole list.
  std::vector<std::string> got = kinds(group_);
  EXPECT_EQ(std::count(got.begin(), got.end(), "path"), 3) << drml_test::dumpModel(doc_, group_);
  // The paths are all back in the tree.
  const NodeMngr_Node *list = Drawingml_AutoShape_root(c)->children[0]->children[1]->children[0];
  // The list is reached through p:spPr, then a:custGeom, which is child 1 behind a:xfrm, then
  // a:pathLst. Drawing works path by path on this tree, so it must be whole again for the context
  // to be drawn once more.
  for (uint32_t i = 0; i < list->childCount; ++i)
    EXPECT_EQ(list->children[i]->tagId, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "path"));
}

// What the OLE handlers below see of a draw: the test sets the limit beforehand and reads the call
// count afterwards.
struct OleProbe {
  int calls = 0;
  int lastUnknown = 1000000;  // ids past it are unknown
  int drawn = 0;
};

// Stands in for the lookup of a part name. Returning 0 with *needed at -1 tells the caller that
// the id does not exist; any other id gets a made-up part name and 1.
int probeResolver(void *user, const char *, char *buffer, int32_t size, int32_t *needed) {
  auto *probe = static_cast<OleProbe *>(user);
  probe->calls++;
  // The call has been counted already, so a limit of 5 answers five ids and refuses the sixth.
  if (probe->calls > probe->lastUnknown) {
    *needed = -1;
    return 0;
  }
  std::snprintf(buffer, size_t(size), "/ppt/embeddings/oleObject%d.bin", probe->calls);
  return 1;
}

// Accepts each frame without drawing; having it registered is what lets the frame through.
long probeOle(Ooxml_Context *, const NodeMngr_Node *, Edr_Object *, const BoundingBox *, const char16_t *, Wasp_Point,
              Wasp_Point) {
  return 0;
}

TEST_F(AutoShapeDraw, AnOleFrameWithoutAVmlPartEndsAtTheFirstUnknownIdOrAfterAThousand) {
  const char *frame =
      "<p:graphicFrame><p:xfrm><a:off x='0' y='0'/><a:ext cx='914400' cy='914400'/></p:xfrm><a:graphic>"
      "<a:graphicData uri='http://schemas.openxmlformats.org/presentationml/2006/ole'><p:oleObj/></a:graphicData>"
      "</a:graphic></p:graphicFrame>";
  // The first round ends at an unknown id. In the second the resolver would go on for a million
  // ids, so the draw path's own limit has to end the search.
  for (int unknownAfter : {5, 1000000}) {
    OleProbe probe;
    probe.lastUnknown = unknownAfter;
    Drawingml_AutoShape *c = context(frame);
    // Number 0 takes the resolver and number 1 the OLE drawer. Both are passed as untyped
    // pointers, so the compiler cannot check their signatures: a change to a handler type has to
    // be repeated in the probes by hand.
    ASSERT_EQ(Drawingml_AutoShape_registerServiceHandler(c, 0, reinterpret_cast<void *>(probeResolver), &probe), 0);
    ASSERT_EQ(Drawingml_AutoShape_registerServiceHandler(c, 1, reinterpret_cast<void *>(probeOle), &probe), 0);
    Drawingml_AutoShape *one[] = {c};
    // Running out of ids is no error: the draw succeeds although no VML part turned up.
    EXPECT_EQ(Drawingml_AutoShape_draw(one, 1), 0);
    // With a limit of 5 there are five answers and one refusal, 6 calls. Otherwise the count stops
    // exactly at the maximum.
    EXPECT_EQ(probe.calls, unknownAfter == 5 ? 6 : Drawingml_AutoShape_MaxOleIds);
  }
  // Without an OLE drawer the frame is refused.
  Drawingml_AutoShape *c = context(frame);
  Drawingml_AutoShape *one[] = {c};
  // This context has no handlers at all. The refusal comes from the draw call, not from feeding,
  // which context() has already checked.
  EXPECT_EQ(Drawingml_AutoShape_draw(one, 1), kBadArgument);
}

// ---- Shape properties -------------------------------------------------------------------------------------

TEST_F(AutoShapeDraw, LinesTakeWidthColourFlagsJoinAndDash) {
  properties("<a:ln w='12700' cap='rnd'><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill><a:bevel/>"
             "<a:prstDash val='sysDot'/></a:ln>");
  EXPECT_EQ(value(Escher_Prop_lineWidth), 12700u);
  EXPECT_EQ(colour(Escher_Prop_lineColor), 0xFF0000);
  // The upper half says which flags are set and the lower half gives their values. A filled line
  // has bit 19 and bit 3, 0x80008; a:noFill below keeps bit 19 and clears bit 3, 0x80000, an
  // explicit "no line".
  EXPECT_EQ(value(511), 0x80008u);
  EXPECT_EQ(value(471), 0u);
  EXPECT_EQ(value(Drawingml_Escher_Prop_lineJoinStyle), 1u);
  EXPECT_EQ(value(Escher_Prop_lineDashing), 2u);

  properties("<a:ln w='12700'><a:noFill/><a:prstDash val='dash'/></a:ln>");
  EXPECT_EQ(value(511), 0x80000u);
  // a:noFill wins over the other settings: width and dash stand in the XML but are not stored.
  EXPECT_EQ(entry(Escher_Prop_lineWidth), nullptr);
  EXPECT_EQ(entry(Escher_Prop_lineDashing), nullptr);

  properties("<a:ln><a:miter/><a:prstDash/></a:ln>");
  // A preset dash without a val attribute still stores a style, 1. A join of a:miter gives 2,
  // where a:bevel above gave 1.
  EXPECT_EQ(value(Escher_Prop_lineDashing), 1u);
  EXPECT_EQ(value(Drawingml_Escher_Prop_lineJoinStyle), 2u);
  // No fill element of either kind means that the line is neither switched on nor off, so the flag
  // property is absent.
  EXPECT_EQ(entry(511), nullptr);
}

TEST_F(AutoShapeDraw, ArrowheadsCropsAndAdjustValues) {
  properties("<a:prstGeom prst='roundRect'><a:avLst><a:gd name='adj' fmla='val 25000'/></a:avLst></a:prstGeom>"
             "<a:ln><a:headEnd type='triangle' w='lg'/><a:tailEnd type='oval' len='sm'/></a:ln>");
  // a:headEnd belongs to the start of the line and a:tailEnd to its end: the triangle lands in the
  // start property and the oval in 465.
  EXPECT_EQ(value(Escher_Prop_lineStartArrowhead), 5u);
  EXPECT_EQ(value(466), 2u);
  // Sizes run from 0 for sm over 1 to 2 for lg. The head has w='lg', giving 2, and no length,
  // giving the middle value 1; the tail has no width, giving 1, and len='sm', giving 0.
  EXPECT_EQ(value(467), 1u);
  EXPECT_EQ(value(465), 4u);
  EXPECT_EQ(value(468), 1u);
  EXPECT_EQ(value(469), 0u);
  EXPECT_EQ(value(Escher_Prop_adjustValue), 25000u);

  properties("<a:prstGeom prst='roundRect'><a:avLst><a:gd name='adj' fmla='val25000'/></a:avLst></a:prstGeom>");
  // The blank after "val" is part of the formula's syntax. Without it the guide is ignored rather
  // than read as 25000.
  EXPECT_EQ(entry(Escher_Prop_adjustValue), nullptr);

  // Both spellings mean a quarter: 25000 thousandths of a percent, or a plain percentage. Crops
  // are stored as 65536ths, so a quarter is 16384 and the top's 50000 is 32768.
  for (const char *l : {"25000", "25%"}) {
    properties("", std::string("<p:blipFill><a:srcRect l='") + l + "' t='50000'/></p:blipFill>");
    EXPECT_EQ(value(Escher_Prop_cropFromTop + 2), 16384u) << l;
    EXPECT_EQ(value(Escher_Prop_cropFromTop), 32768u) << l;
  }
}

TEST_F(AutoShapeDraw, StyleReferencesNeedTheirIndexes) {
  const std::string refs =
      "<a:lnRef idx='1'><a:srgbClr val='00FF00'/></a:lnRef><a:fillRef idx='2'><a:srgbClr val='0000FF'/></a:fillRef>";
  // The font reference has no idx, and that alone drops the whole style: the line and fill colours
  // are missing too, although their references are complete.
  properties("", "<p:style>" + refs + "<a:fontRef><a:srgbClr val='FFFFFF'/></a:fontRef></p:style>");
  EXPECT_EQ(entry(Escher_Prop_lineColor), nullptr);
  EXPECT_EQ(entry(Escher_Prop_fillColor), nullptr);
  EXPECT_EQ(entry(Drawingml_Escher_Prop_fontRefColor), nullptr);

  // The same references without a font reference are applied, so a font reference is optional but
  // has to have its index when present.
  properties("<a:prstGeom prst='bracketPair'/>", "<p:style>" + refs + "</p:style>");
  EXPECT_EQ(colour(Escher_Prop_lineColor), 0x00FF00);
  EXPECT_EQ(colour(Escher_Prop_fillColor), 0x0000FF);
  // The open preset comes after the style and takes the fill away.
  EXPECT_EQ(value(447), Drawingml_Escher_NotFilled);

  properties("<a:prstGeom prst='rect'/>",
             "<p:style>" + refs + "<a:fontRef idx='minor'><a:srgbClr val='FFFFFF'/></a:fontRef></p:style>");
  EXPECT_EQ(colour(Drawingml_Escher_Prop_fontRefColor), 0xFFFFFF);
  // A rectangle is closed, so nothing overrides the style's fill and the fill flag stays unset.
  EXPECT_EQ(entry(447), nullptr);
}

TEST_F(AutoShapeDraw, HiddenShapesBodiesFillsAndTransforms) {
  properties(std::string("<a:xfrm rot='5400000' flipH='1'><a:off x='0' y='0'/><a:ext cx='914400' cy='914400'/>"
                         "</a:xfrm><a:prstGeom prst='noSuchShape'/><a:solidFill><a:srgbClr val='123456'/></a:solidFill>"),
             "<p:nvSpPr><p:cNvPr id='2' name='x' hidden='1'/></p:nvSpPr>"
             "<p:txBody><a:bodyPr anchor='ctr' lIns='91440' vert='vert270' wrap='none'>"
             "<a:normAutofit fontScale='62500' lnSpcReduction='20%'/></a:bodyPr></p:txBody>");
  // The same mask and value scheme as for lines: bit 17 says that the hidden flag is given and bit
  // 1 that it is on. With hidden='false' below, bit 17 alone remains, 0x20000.
  EXPECT_EQ(value(Drawingml_Escher_Prop_shapeFlags), 0x20002u);
  // An unknown preset name does not stop the conversion; the fill and the text body after it are
  // still read.
  EXPECT_EQ(Drawingml_Escher_currentShape(b_)->type, Drawingml_Escher_NoPreset);
  EXPECT_EQ(colour(Escher_Prop_fillColor), 0x123456);
  EXPECT_EQ(value(447), Drawingml_Escher_Filled);
  EXPECT_EQ(value(Drawingml_Escher_Prop_textAnchor), 2u);
  // 91440 EMU is a tenth of an inch, 6553.6 in 65536ths, rounded to 6554. The top inset is not in
  // the XML and therefore gets no property.
  EXPECT_EQ(value(Drawingml_Escher_Prop_textLeft), 6554u);
  EXPECT_EQ(entry(Drawingml_Escher_Prop_textTop), nullptr);
  EXPECT_EQ(value(Drawingml_Escher_Prop_textFlow), 2u);
  EXPECT_EQ(value(Drawingml_Escher_Prop_wrapText), Drawingml_Escher_NoWrap);
  // Percentages are kept with 16 fraction bits: 62500 is 62.5 percent, 62 * 65536 plus half of
  // 65536.
  EXPECT_EQ(value(Drawingml_Escher_Prop_fontScale), 62u * 65536 + 32768);
  // The reduction is taken off a full line height of 100 percent: 100 * 65536 - 20 * 65536 =
  // 5242880, or 80 percent.
  EXPECT_EQ(value(Drawingml_Escher_Prop_lineHeight), 6553600u - 20 * 65536);

  properties("<a:noFill/>", "<p:nvSpPr><p:cNvPr id='2' name='x' hidden='false'/></p:nvSpPr>");
  EXPECT_EQ(value(Drawingml_Escher_Prop_shapeFlags), 0x20000u);
  EXPECT_EQ(value(447), Drawingml_Escher_NotFilled);

  int32_t r[4];
  Drawingml_AutoShape *c = context("<a:xfrm><a:chOff x='10'/><a:chExt cx='914400' cy='457200'/></a:xfrm>");
  // This transform has child offsets and extents but no a:off or a:ext, so the first call reports
  // 0. With the last two arguments exchanged the child pair is read instead.
  EXPECT_EQ(Drawingml_AutoShape_processXfrm(Drawingml_AutoShape_root(c), r, 0, 1), 0);
  ASSERT_EQ(Drawingml_AutoShape_processXfrm(Drawingml_AutoShape_root(c), r, 1, 0), 1);
  // 10 * 65536 / 914400 is about 0.72, which rounds up to 1; truncation would give 0. The missing
  // y attribute counts as 0.
  EXPECT_EQ(r[0], 1);  // 10 EMU rounds to one 65536th of an inch
  EXPECT_EQ(r[1], 0);
  // The last two numbers are sizes, not edges: a right edge would have been 0x10001 with the
  // offset of 1 added.
  EXPECT_EQ(r[2], 0x10000);
  EXPECT_EQ(r[3], 0x8000);
}

}  // namespace
