// The shared DrawingML helpers: packed flags, solid and gradient fills, no fill, picture fills, line
// attributes, style references, font faces, text runs, paragraph rules, hyperlinks, colour schemes, the
// text-body search, part-name queries, path commands and the box copy between shape records.
#include "drml_fake_model.h"
#include "drml_harness.h"

#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using drml_test::FakeModel;
using drml_test::Host;

// These prefix bindings go on the outermost element alone. Inner elements inherit them, so test
// markup can write a:, p: and r: without declaring anything.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'";

// An element with the namespaces, holding the inner markup.
std::string root(const std::string &name, const std::string &inner) {
  return "<" + name + " " + kNs + ">" + inner + "</" + name + ">";
}

// The array alternates names and values and ends with a null name, so the loop steps by two. The
// result points into the array; a missing name or a null array gives null.
const char *attr(const char **attributes, const char *name) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2)
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// Stand-ins for the colour and gradient callbacks of later work: a fill's default red, an RGB colour with a
// plain "alpha" byte, a scheme colour by index, gradient stops, path kinds and the fill-to rectangle.
void fillColourStart(Drml_Parser *frame, const char **) {
  // The collector is this frame's own user data. The colour callbacks below run one level deeper
  // and reach the same collector through their parent frame.
  auto *collector = static_cast<Drml_ColourCollector *>(Drml_Parser_userData(frame));
  Edr_Style_Color red{};
  Edr_Style_setStandardColor(&red, 12);
  // The red goes in before any child is read, so it stands when no colour child follows. A child
  // overwrites the value but keeps the property id set here.
  Edr_Style_setPropertyColor(&collector->colour, Edr_Style_PropertyType_Drawing_fillColor, &red);
  collector->propertyId = Edr_Style_PropertyType_Drawing_fillColor;
}

// The colour is stored under the id already in the collector, so one callback serves each
// enclosing element: under a fill it becomes property 390, and a line reference keeps its own 433.
// The markup has to give val, because it goes to strtoul unchecked.
void rgbStart(Drml_Parser *frame, const char **attributes) {
  auto *collector = static_cast<Drml_ColourCollector *>(Drml_Parser_userData(Drml_Parser_parent(frame)));
  uint32_t rgb = static_cast<uint32_t>(std::strtoul(attr(attributes, "val"), nullptr, 16));
  const char *alpha = attr(attributes, "alpha");
  Edr_Style_Color colour{};
  // The RGB moves up a byte and alpha fills the low one: val 336699 with alpha 128 gives
  // 0x33669980, and without alpha 0x336699FF.
  Edr_Style_Color_setRgba(&colour, rgb << 8 | (alpha != nullptr ? std::atoi(alpha) : 255));
  Edr_Style_setPropertyColor(&collector->colour, collector->colour.id, &colour);
}

void schemeStart(Drml_Parser *frame, const char **attributes) {
  auto *collector = static_cast<Drml_ColourCollector *>(Drml_Parser_userData(Drml_Parser_parent(frame)));
  Edr_Style_setPropertyColorIndex(&collector->colour, collector->colour.id,
                                  static_cast<uint16_t>(std::atoi(attr(attributes, "idx"))), 255);
  // The factor is in thousandths of a percent, so 75000 means 75%. It is recorded beside the
  // index, not applied, and dumps as [18:75000].
  Edr_Style_addColorTransform(&collector->colour, Edr_Style_ColorTransform_LumMod, 75000);
}

// A stop sits in the stop list, which sits in the gradient, so the collector is two frames up.
void gsStart(Drml_Parser *frame, const char **attributes) {
  auto *g = static_cast<Drml_GradientCollector *>(Drml_Parser_userData(Drml_Parser_parent(Drml_Parser_parent(frame))));
  auto *stop = static_cast<Drml_GradientStop *>(Pal_Mem_calloc(1, sizeof(Drml_GradientStop)));
  // A fatal assertion returns from this callback alone, which is allowed because it returns void;
  // the parse itself goes on.
  ASSERT_NE(stop, nullptr);
  // Positions turn from thousandths of a percent into 16.16 fixed point: 50000 becomes 0x8000 and
  // 100000 becomes 0x10000. The product is 64-bit because 100000 * 65536 does not fit in 32 bits.
  stop->stop.position = static_cast<int32_t>(int64_t{std::atoi(attr(attributes, "pos"))} * 65536 / 100000);
  Edr_Style_Color_setRgba(&stop->stop.c.color,
                          static_cast<uint32_t>(std::strtoul(attr(attributes, "rgb"), nullptr, 16)) << 8 | 0xFF);
  // Each stop is put at the head, so the list runs backwards through the document.
  // Drml_Common_gradFillEnd has to turn it round, which the path gradient test checks.
  stop->next = g->stops;
  g->stops = stop;
}

void pathStart(Drml_Parser *frame, const char **attributes) {
  auto *g = static_cast<Drml_GradientCollector *>(Drml_Parser_userData(Drml_Parser_parent(frame)));
  // Kind 2 is for circle alone; rect, shape and other values share kind 1.
  g->kind = std::strcmp(attr(attributes, "path"), "circle") == 0 ? 2 : 1;
}

// The rectangle is a child of the path element, so the gradient is two frames up here, against one
// for pathStart.
void fillToRectStart(Drml_Parser *frame, const char **attributes) {
  auto *g = static_cast<Drml_GradientCollector *>(Drml_Parser_userData(Drml_Parser_parent(Drml_Parser_parent(frame))));
  const char *names[] = {"l", "r", "t", "b"};
  // The slots are filled in the order left, right, top, bottom, not clockwise, and an edge that is
  // not given counts as 0.
  for (int i = 0; i < 4; i++) g->fillRect[i] = attr(attributes, names[i]) ? std::atoi(attr(attributes, names[i])) : 0;
}

// A line of shape properties, and a line without fill, as the line Part will do them.
void lnStart(Drml_Parser *frame, const char **attributes) {
  // The line frame gets a target of its own that borrows the shape's inline rule, so what the line
  // sets ends up on the shape. It must be filled before Drml_Common_lnAtts uses it and before a
  // child such as lineNoFillEnd reads it.
  auto *line = static_cast<Drml_RuleTarget *>(Drml_Parser_userData(frame));
  auto *owner = static_cast<Drml_PropertiesTarget *>(Drml_Parser_userData(Drml_Parser_parent(frame)));
  *line = Drml_RuleTarget{owner->document, owner->context, owner->inlineRule};
  Drml_Common_lnAtts(frame, line, attributes);
}

// The parent frame is the line element, whose target lnStart filled, so the rule reached here is
// the shape's inline rule.
void lineNoFillEnd(Drml_Parser *frame) {
  Drml_Common_noFillEnd(frame, static_cast<Drml_RuleTarget *>(Drml_Parser_userData(Drml_Parser_parent(frame)))->rule);
}

void noFillStart(Drml_Parser *frame, const char **) { Drml_Common_noFillStart(frame); }

// Binds the general font helper to the Latin property, which dumps as 239.
void latinStart(Drml_Parser *frame, const char **attributes) {
  Drml_Common_fontHelper(frame, Edr_Style_PropertyType_WenaxLatinFont, attributes);
}

// Paragraph properties with one property, or with none.
void pPrStart(Drml_Parser *frame, const char **attributes) {
  // The new rule travels in the frame's user data to Drml_Common_pPrEnd, which decides whether the
  // paragraph gets it.
  auto *target = static_cast<Drml_RuleTarget *>(Drml_Parser_userData(frame));
  *target = Drml_RuleTarget{nullptr, nullptr, nullptr};
  Edr_StyleRule_create(&target->rule);
  // Leaving here keeps the rule empty, which is the case of paragraph properties that hold
  // nothing.
  if (attr(attributes, "algn") == nullptr) return;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The value of algn is not read: its presence alone gives centred text.
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center);
  Edr_StyleRule_addProperty(target->rule, &p);
}

// The tests share one pattern: point table rows at callbacks with setRow, feed markup through
// parsePart, then compare the text dump of the document. Numbers before an equals sign in a dump
// are property ids.
class DrmlCommon : public drml_test::DrmlPartTest {
 protected:
  // Finds the row by tag id and replaces both of its callbacks, so a nullptr removes the one that
  // was there. Only the first row with the tag changes.
  void setRow(Drml_Parser_TableNode &node, uint32_t ns, const char *local, Drml_Parser_StartFn start,
              Drml_Parser_EndFn end) {
    Ooxml_TagId tag = Ooxml_getBuiltInTagId(ns, local);
    for (int64_t i = 0; i < node.rowCount; i++) {
      if (node.rows[i].tagId != tag) continue;
      node.rows[i].start = start;
      node.rows[i].end = end;
      return;
    }
    // Without this a mistyped name would leave the table as it was, and the test would fail later
    // for an unclear reason. The failure is not fatal, so the test runs on.
    ADD_FAILURE() << local;
  }
  // The colour and gradient stand-ins in the shape-properties, colour and gradient nodes.
  void colourRows() {
    setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "solidFill", fillColourStart, Drml_Common_solidFillEnd);
    setRow(tables_->clr, Ooxml_Ns_DrawingMain, "srgbClr", rgbStart, nullptr);
    setRow(tables_->clr, Ooxml_Ns_DrawingMain, "schemeClr", schemeStart, nullptr);
    setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd);
    setRow(tables_->gradient, Ooxml_Ns_DrawingMain, "gs", gsStart, nullptr);
    setRow(tables_->gradient, Ooxml_Ns_DrawingMain, "path", pathStart, nullptr);
    setRow(tables_->gradient, Ooxml_Ns_DrawingMain, "fillToRect", fillToRectStart, nullptr);
  }
  // A copy of the root group's inline rule.
  Edr_StyleRule *rootRule() {
    Edr_StyleRule *rule = nullptr;
    // EXPECT is used because ASSERT needs a function that returns void. On failure the result may
    // be null, so callers check it; otherwise they must destroy the rule.
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, root_, &rule), 0);
    return rule;
  }
  // An empty string stands for a failed lookup as well as for no link, so tests expect "" where no
  // link should be set.
  std::string hyperlink() {
    Url *url = nullptr;
    int32_t flags = 0;
    if (Edr_Obj_getHyperlink(doc_, root_, &url, &flags) != 0 || url == nullptr) return "";
    char *text = Url_toUtf8String(url, Url_Segment_All);
    // A std::string must not be built from a null pointer, so a failed conversion becomes an empty
    // string.
    std::string result = text != nullptr ? text : "";
    Pal_Mem_free(text);
    Url_destroy(url);
    return result;
  }
};

// The property packs two halves: the low 16 bits hold flag values and the high 16 bits mark which
// flags were given. Flag 8 with value 1 yields 0x80008, and with value 0 on an empty rule 0x80000.
// A 0 after a 1 leaves 0x80008 unchanged, and flag 32 on top of that gives 0x280028.
TEST_F(DrmlCommon, FlagsTakeAMaskValueAndKeepSetValues) {
  struct Case {
    int32_t before;  // -1: absent
    uint32_t flag;
    int value;
    int32_t after;
  } cases[] = {
      {-1, 8, 0, 0x80000},   {0x80000, 8, 1, 0x80008},   {0x80008, 8, 0, 0x80008},
      {-1, 16, 1, 0x100010}, {0x80008, 32, 1, 0x280028},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    // With -1 the rule stays empty, so the helper has to create the property itself.
    if (c.before >= 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_Drawing_fNoLineDrawDash, c.before);
      ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    }
    EXPECT_EQ(Drml_Common_updateFlagsProp(rule, Edr_Style_PropertyType_Drawing_fNoLineDrawDash, c.flag, c.value), 0);
    EXPECT_EQ(drml_test::dumpRule(rule), "471=" + std::to_string(c.after));
    Edr_StyleRule_destroy(rule);
  }
  // A null rule is reported as error 16 instead of being written to.
  EXPECT_EQ(Drml_Common_updateFlagsProp(nullptr, Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 8, 1), 16);
}

TEST_F(DrmlCommon, ASolidFillWithAlphaBecomesAnOpacityAndAnOpaqueColour) {
  colourRows();
  // The alpha moves out of the colour into property 391, where 128 becomes 32896, or 0x8080, and
  // the colour itself ends in FF. The flags in 432 are a bare 16 with no mask bits in the high
  // half.
  ASSERT_EQ(parsePart(&tables_->sp,
                      root("p:sp", "<p:spPr><a:solidFill><a:srgbClr val='336699' alpha='128'/></a:solidFill></p:spPr>"),
                      Host::Shape),
            0);
  // The filled value without a mask replaces the flags the shape had.
  EXPECT_EQ(dump(), "group inline{432=16 391=32896 390=#336699FF 389=0}\n");
  newDocument();
  ASSERT_EQ(
      parsePart(&tables_->sp, root("p:sp", "<p:spPr><a:solidFill><a:srgbClr val='336699'/></a:solidFill></p:spPr>"),
                Host::Shape),
      0);
  // With full alpha no opacity property 391 is written at all.
  EXPECT_EQ(dump(), "group inline{432=16 390=#336699FF 389=0}\n");
  newDocument();
  // A theme colour keeps its index and transforms for later.
  ASSERT_EQ(parsePart(&tables_->sp, root("p:sp", "<p:spPr><a:solidFill><a:schemeClr idx='5'/></a:solidFill></p:spPr>"),
                      Host::Shape),
            0);
  // The index 5 and the pending 75000 transform are kept unresolved, and no opacity is added since
  // alpha is 255.
  EXPECT_EQ(dump(), "group inline{432=16 390=scheme5/255[18:75000] 389=0}\n");
}

// Each row pairs a fill-to rectangle with the five geometry values it must give. Two rows use
// edges outside 0 to 100000, such as r='-20000' and l='200000', so the calculation must cope with
// those too. The path "shape" is treated like "rect".
TEST_F(DrmlCommon, PathGradientsTakeTheirGeometryFromTheFillToRectangle) {
  colourRows();
  struct Case {
    const char *path;
    const char *rect;
    int32_t geometry[5];
  } cases[] = {
      {"circle", "l='50000' t='50000' r='50000' b='50000'", {0x8000, 0x8000, 0x9000, 0x8000, 0x8000}},
      {"circle", "l='100000' t='0' r='-20000' b='0'", {0x8000 + 20000, 0x8000, 0x10000, 0x8000, 0x8000}},
      {"rect", "l='50000' t='50000' r='50000' b='50000'", {0, 0, 0x8000, 0x8000, 0}},
      {"shape", "l='60000' t='3' r='0' b='0'", {0x8000 - 10000, 0, 0x8000, 0x8000, 0}},
      {"rect", "l='200000' t='0' r='0' b='0'", {0x8000 - 33333, 0, 0x10000, 0x10000, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rect);
    newDocument();
    // The stops are written in rising order while gsStart stores them reversed, so the checks on
    // stops below also cover the reversal.
    std::string part = root("p:sp", std::string("<p:spPr><a:gradFill rotWithShape='0' flip='xy'><a:gsLst>"
                                                "<a:gs pos='0' rgb='FF0000'/><a:gs pos='50000' rgb='00FF00'/>"
                                                "<a:gs pos='100000' rgb='0000FF'/></a:gsLst><a:path path='") +
                                        c.path + "'><a:fillToRect " + c.rect + "/></a:path></a:gradFill></p:spPr>");
    ASSERT_EQ(parsePart(&tables_->sp, part, Host::Shape), 0);
    Edr_StyleRule *rule = rootRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(drml_test::dumpRule(rule), "432=16 389=4 112=<kind 20> 2=@241");
    // The gradient and its stops are read through pointers obtained from the rule, so the rule is
    // destroyed only after the last check.
    const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(Edr_StyleRule_getProperty(rule, 112));
    ASSERT_NE(g, nullptr);
    // This is 0 because the markup says rotWithShape='0'; the text gradient test, which leaves it
    // out, gets 1.
    EXPECT_EQ(g->words[0], 0);  // rotate with shape
    EXPECT_EQ(g->words[1], 3);  // flip
    EXPECT_EQ(g->units, 1);
    EXPECT_EQ(g->shape, std::strcmp(c.path, "circle") == 0 ? 2 : 1);
    for (int i = 0; i < 5; i++) EXPECT_EQ(g->geometry[i], c.geometry[i]) << i;
    EXPECT_EQ(g->word, 1);  // scaled
    ASSERT_EQ(g->count, 3);
    const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(g);
    // In document order again.
    EXPECT_EQ(stops[0].position, 0);
    EXPECT_EQ(Edr_Style_Color_getRgba(&stops[0].c.color), 0xFF0000FFu);
    EXPECT_EQ(stops[1].position, 0x8000);
    EXPECT_EQ(stops[2].position, 0x10000);
    EXPECT_EQ(Edr_Style_Color_getRgba(&stops[2].c.color), 0x0000FFFFu);
    Edr_StyleRule_destroy(rule);
  }
}

// In run properties the same two helpers write 173 and 112, and none of the shape fill properties
// 389 and 432 that a shape gradient gets. The second, empty gradient must leave the first one in
// place.
TEST_F(DrmlCommon, GradientsOfTextAreGradientColoursAndNeedStops) {
  setRow(tables_->rPr, Ooxml_Ns_DrawingMain, "gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd);
  setRow(tables_->gradient, Ooxml_Ns_DrawingMain, "gs", gsStart, nullptr);
  ASSERT_EQ(parsePart(&tables_->rPr,
                      root("a:rPr",
                           "<a:gradFill><a:gsLst><a:gs pos='0' rgb='000000'/><a:gs pos='100000' rgb='FFFFFF'/>"
                           "</a:gsLst></a:gradFill><a:gradFill/>"),
                      Host::Rule),
            0);
  // The linear defaults stay; a fill without stops adds nothing.
  Edr_StyleRule *rule = rootRule();
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(drml_test::dumpRule(rule), "173=@241 112=<kind 20>");
  const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(Edr_StyleRule_getProperty(rule, 112));
  ASSERT_NE(g, nullptr);
  // No rotation attribute and no path were given, so these three values are the defaults: rotate
  // with the shape, shape 0 and 0xFFFF in the third geometry slot.
  EXPECT_EQ(g->words[0], 1);
  EXPECT_EQ(g->shape, 0);
  EXPECT_EQ(g->geometry[2], 0xFFFF);
  Edr_StyleRule_destroy(rule);
}

// The hook is a plain function that receives just the frame, so the collector it returns has to
// live outside the test body.
Drml_GradientCollector g_odt{};
Drml_GradientCollector *odtGradient(Drml_Parser *) { return &g_odt; }

TEST_F(DrmlCommon, InOpenDocumentsTheImportersGradientIsMade) {
  setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd);
  setRow(tables_->gradient, Ooxml_Ns_DrawingMain, "gs", gsStart, nullptr);
  // The braces null the other hooks. The struct is a local and stays in scope until the hooks are
  // uninstalled below.
  Drawingml_Hooks hooks{};
  hooks.odtGradientParser = odtGradient;
  Drawingml_installHooks(&hooks);
  Edr_setIsOdt(doc_, 1);
  // The collector is global and may hold values from an earlier run of the test, so it starts from
  // zero with a fresh rule.
  g_odt = Drml_GradientCollector{};
  ASSERT_EQ(Edr_StyleRule_create(&g_odt.rule), 0);
  g_odt.kind = 2;
  // Prepended, as the stops come: the list runs from the last stop to the first.
  for (int32_t position : {0, 0x10000}) {
    auto *stop = static_cast<Drml_GradientStop *>(Pal_Mem_calloc(1, sizeof(Drml_GradientStop)));
    ASSERT_NE(stop, nullptr);
    stop->stop.position = position;
    stop->next = g_odt.stops;
    g_odt.stops = stop;
  }
  // The frame's own stops are dropped with it.
  ASSERT_EQ(parsePart(&tables_->sp,
                      root("p:sp",
                           "<p:spPr><a:gradFill><a:gsLst><a:gs pos='0' rgb='FF0000'/>"
                           "</a:gsLst></a:gradFill></p:spPr>"),
                      Host::Shape),
            0);
  // Hooks are installed process-wide, so they are taken out before the checks and later tests do
  // not get this gradient.
  Drawingml_installHooks(nullptr);
  // The end helper consumed the list, and the shape itself received nothing: the gradient is in
  // the collector's own rule.
  EXPECT_EQ(g_odt.stops, nullptr);
  EXPECT_EQ(dump(), "group\n");
  EXPECT_EQ(drml_test::dumpRule(g_odt.rule), "112=<kind 20> 389=4 432=16 2=@241");
  const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(Edr_StyleRule_getProperty(g_odt.rule, 112));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->shape, 2);
  // The list began with 0x10000, so finding it second shows that the stops were turned round here
  // as well.
  EXPECT_EQ(Edr_Style_Gradient_stops(g)[1].position, 0x10000);
  Edr_StyleRule_destroy(g_odt.rule);
}

TEST_F(DrmlCommon, StyleReferencesNeedAnIndex) {
  // Both references use the same pair of helpers, which tell them apart by element: lnRef writes
  // index 831 and colour 433, fillRef writes index 832 and colour 390.
  setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "lnRef", Drml_Common_RefStart, Drml_Common_RefEnd);
  setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "fillRef", Drml_Common_RefStart, Drml_Common_RefEnd);
  setRow(tables_->clr, Ooxml_Ns_DrawingMain, "srgbClr", rgbStart, nullptr);
  // Without its index a reference is passed over with its colour.
  EXPECT_EQ(parsePart(&tables_->sp, root("p:sp", "<p:spPr><a:lnRef><a:srgbClr val='00FF00'/></a:lnRef></p:spPr>"),
                      Host::Shape),
            0);
  EXPECT_EQ(dump(), "group\n");
  newDocument();
  ASSERT_EQ(parsePart(&tables_->sp,
                      root("p:sp",
                           "<p:spPr><a:lnRef idx='2'/><a:fillRef idx='1'><a:srgbClr val='00FF00'/>"
                           "</a:fillRef></p:spPr>"),
                      Host::Shape),
            0);
  // Without a colour child the reference keeps its red.
  EXPECT_EQ(dump(), "group inline{832=1 831=2 433=#FF0000FF 390=#00FF00FF}\n");
  newDocument();
  // A slide background's reference goes into the background shape.
  ASSERT_EQ(
      parsePart(&tables_->gSp, root("p:cSld", "<p:bg><p:bgRef idx='1001'><a:srgbClr val='0000FF'/></p:bgRef></p:bg>"),
                Host::Shape),
      0);
  // The value 524288 is 0x80000: flag 8 is marked as given and its value is off. The index and
  // colour use the same properties as a fillRef, but on the background group, not on the root.
  EXPECT_EQ(dump(), "group\n  group bg .Shape .Background inline{832=1001 471=524288 390=#0000FFFF}\n");
}

// The same noFill tag has separate rows in the shape and line tables, so its meaning depends on
// the parent. Switching off leaves the mask bit set and the value clear: 432=1048576 is 0x100000
// for the fill, 471=524288 is 0x80000 for the line. Both colours become fully transparent.
TEST_F(DrmlCommon, NoFillsTurnFillsAndLinesOff) {
  setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "noFill", noFillStart, nullptr);
  setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "ln", lnStart, nullptr);
  setRow(tables_->ln, Ooxml_Ns_DrawingMain, "noFill", nullptr, lineNoFillEnd);
  ASSERT_EQ(parsePart(&tables_->sp, root("p:sp", "<p:spPr><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>"), Host::Shape),
            0);
  EXPECT_EQ(dump(), "group inline{877=1 471=524288 433=#00000000 432=1048576 390=#00000000}\n");
}

// Caps map to 0 for round, 1 for square and 2 for flat, and an unknown cap falls back to 1. The
// width is copied unscaled, and a compound style alone writes nothing.
TEST_F(DrmlCommon, LineAttributesGiveWidthAndCap) {
  setRow(tables_->spPr, Ooxml_Ns_DrawingMain, "ln", lnStart, nullptr);
  struct Case {
    const char *attributes;
    const char *rule;
  } cases[] = {
      {"w='12700' cap='rnd'", "456=0 444=12700"},
      {"cap='sq'", "456=1"},
      {"cap='flat'", "456=2"},
      {"cap='other'", "456=1"},
      {"cmpd='dbl'", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes);
    newDocument();
    ASSERT_EQ(parsePart(&tables_->sp, root("p:sp", std::string("<p:spPr><a:ln ") + c.attributes + "/></p:spPr>"),
                        Host::Shape),
              0);
    // An empty expectation means that no inline rule shows at all, not that an empty one is
    // printed.
    EXPECT_EQ(dump(), *c.rule != 0 ? std::string("group inline{") + c.rule + "}\n" : "group\n");
  }
}

TEST_F(DrmlCommon, PictureFillsRotateWithTheShapesTheyFill) {
  // Rotation is flag 0x20 in property 432. With '1' the first picture has 3145760, or 0x300020,
  // with mask and value set; with '0' the second has 3145728, or 0x300000, with the mask alone.
  // The shape keeps 0x100000, so its picture fill left no trace.
  ASSERT_EQ(parsePart(&tables_->gSp,
                      root("p:cSld",
                           "<p:pic><p:blipFill rotWithShape='1' dpi='0' other='x'/></p:pic>"
                           "<p:pic><p:blipFill rotWithShape='0'/></p:pic>"
                           "<p:sp><p:blipFill rotWithShape='1'/></p:sp>"),
                      Host::Shape),
            0);
  // A picture fill directly in a shape is not one of the places it may stand.
  EXPECT_EQ(dump(),
            "group\n"
            "  group .Shape inline{471=524288 432=3145760}\n"
            "  group .Shape inline{471=524288 432=3145728}\n"
            "  group .Shape .NPH inline{471=524288 432=1048576}\n");
  newDocument();
  setRow(tables_->rPr, Ooxml_Ns_DrawingMain, "blipFill", Drml_Common_blipFillStart, nullptr);
  // In run properties the rule begins empty, so only the rotation flag appears: 2097184 is
  // 0x200020.
  ASSERT_EQ(parsePart(&tables_->rPr, root("a:rPr", "<a:blipFill rotWithShape='1'/>"), Host::Rule), 0);
  EXPECT_EQ(dump(), "group inline{432=2097184}\n");
}

TEST_F(DrmlCommon, FontFacesGoToTheRuleAbove) {
  setRow(tables_->rPr, Ooxml_Ns_DrawingMain, "latin", latinStart, nullptr);
  // The last typeface replaces the first, so property 239 appears once. The UTF-8 bytes C3 A9 must
  // arrive as the single character U+00E9.
  ASSERT_EQ(parsePart(&tables_->rPr,
                      root("a:rPr",
                           "<a:latin typeface='Arial'/><a:latin pitchFamily='2'/>"
                           "<a:latin typeface='Caf\xC3\xA9'/>"),
                      Host::Rule),
            0);
  EXPECT_EQ(dump(), "group inline{239=\"Caf\\u00E9\"}\n");
}

TEST_F(DrmlCommon, TextRunsGetTheirTextAndTheLatinThemeFont) {
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &group), 0);
  // The length decides how much is taken: 5 of "Hello there" gives "Hello". The frame may be null.
  // The second call adds another text node, while the theme font "-lt" still shows only once on
  // the group.
  EXPECT_EQ(Drml_Common_text(nullptr, doc_, group, u"Hello there", 5), 0);
  EXPECT_EQ(Drml_Common_text(nullptr, doc_, group, u"!", 1), 0);
  EXPECT_EQ(dump(), "group\n  group inline{176=\"-lt\"}\n    text \"Hello\"\n    text \"!\"\n");
  Edr_Obj_releaseHandle(doc_, group);
  EXPECT_NE(Drml_Common_text(nullptr, doc_, nullptr, u"x", 1), 0);
}

TEST_F(DrmlCommon, ParagraphRulesGoToTheParagraphWhenTheyHoldAnything) {
  setRow(tables_->p, Ooxml_Ns_DrawingMain, "pPr", pPrStart, Drml_Common_pPrEnd);
  // The property written by pPrStart reaches the paragraph's group through Drml_Common_pPrEnd.
  ASSERT_EQ(parsePart(&tables_->p, root("a:p", "<a:pPr algn='ctr'/>"), Host::Group), 0);
  EXPECT_EQ(dump(), "group inline{192=@52}\n");
  newDocument();
  ASSERT_EQ(parsePart(&tables_->p, root("a:p", "<a:pPr/>"), Host::Group), 0);
  EXPECT_EQ(dump(), "group\n");
  newDocument();
  // Outside a paragraph the rule has nowhere to go.
  ASSERT_EQ(parsePart(&tables_->p, root("a:bodyPr", "<a:pPr algn='ctr'/>"), Host::Group), 0);
  EXPECT_EQ(dump(), "group\n");
}

// The relationship part is supplied with the main part, and the link is resolved by its id. An
// unknown id such as rId9 sets no link but is no error.
TEST_F(DrmlCommon, HyperlinksOfRunsResolveTheirRelationship) {
  setRow(tables_->rPr, Ooxml_Ns_DrawingMain, "hlinkClick", Drml_Common_hyperLink, nullptr);
  std::pair<std::string, std::string> rels = {
      "_rels/part.xml.rels",
      "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship Id='rId1' "
      "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink' "
      "Target='http://example.com/x' TargetMode='External'/></Relationships>"};
  // For document type 332 an action is kept as the URL, with the resolved target appended after
  // "pplinkactiontarget="; an empty id leaves the action alone. Without an action the target is
  // used directly, as for type 330.
  struct Case {
    int32_t docType;
    const char *link;
    long result;
    const char *url;
  } cases[] = {
      {330, "r:id='rId1'", 0, "http://example.com/x"},
      {330, "r:id='rId9'", 0, ""},
      {330, "action='ppaction://noaction'", 0, ""},
      {332, "r:id='rId1' action='ppaction://hlinkfile'", 0,
       "ppaction://hlinkfile?pplinkactiontarget=http://example.com/x"},
      {332, "r:id='' action='ppaction://hlinkshowjump?jump=nextslide'", 0, "ppaction://hlinkshowjump?jump=nextslide"},
      {332, "r:id='rId1'", 0, "http://example.com/x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    newDocument();
    // The type has to be set on the new document before parsing, since the outcome for an action
    // depends on it.
    ASSERT_EQ(Edr_setDocType(doc_, c.docType), 0);
    EXPECT_EQ(parsePart(&tables_->r, root("a:r", std::string("<a:rPr><a:hlinkClick ") + c.link + "/></a:rPr>"),
                        Host::Group, {rels}),
              c.result);
    EXPECT_EQ(hyperlink(), c.url);
  }
  // Without relationships a link cannot resolve; list defaults hold no run to link and report nothing.
  newDocument();
  EXPECT_EQ(parsePart(&tables_->r, root("a:r", "<a:rPr><a:hlinkClick r:id='rId1'/></a:rPr>"), Host::Group), 16);
  newDocument();
  EXPECT_EQ(parsePart(&tables_->pPr, root("a:pPr", "<a:defRPr><a:hlinkClick r:id='rId1'/></a:defRPr>"), Host::Rule), 0);
  EXPECT_EQ(dump(), "group\n");
}

// One callback serves two places: inside the theme elements it creates and names the palette, and
// inside an extra scheme it compares names. The comparison is exact, so "office" does not match
// "Office".
TEST_F(DrmlCommon, AThemesColourSchemeNamesThePaletteAndMatchesExtraSchemes) {
  setRow(tables_->theme, Ooxml_Ns_DrawingMain, "clrScheme", Drml_Common_clrSchemeStart, nullptr);
  setRow(tables_->extraClrScheme, Ooxml_Ns_DrawingMain, "clrScheme", Drml_Common_clrSchemeStart, nullptr);
  struct Case {
    const char *extra;
    uint32_t remap;
  } cases[] = {{"Office", 1}, {"Other", 0}, {"office", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    Drml_Theme_Parser state{};
    state.document = doc_;
    // The theme state reaches the callback through this global, which points at a local of the
    // loop body and is therefore reset to null after the loop.
    globalUserData = &state;
    // The theme's own scheme comes first, so the palette already has its name when the extra
    // scheme is compared with it.
    std::string theme = root("a:theme", std::string("<a:themeElements><a:clrScheme name='Office'/></a:themeElements>"
                                                    "<a:extraClrSchemeLst><a:extraClrScheme><a:clrScheme name='") +
                                            c.extra + "'/></a:extraClrScheme></a:extraClrSchemeLst>");
    ASSERT_EQ(parsePart(&tables_->theme, theme, Host::AsRoot), 0);
    ASSERT_NE(state.palette, nullptr);
    // The palette has its full 25 entries although the scheme in the markup lists no colours.
    EXPECT_EQ(state.palette->count, 25);
    EXPECT_EQ(qz_test::utf8(state.palette->name), "Office");
    EXPECT_EQ(state.remap, c.remap);
    // The parse leaves the palette in the state, and the test has to destroy it on each round.
    Edr_Style_Palette_destroy(state.palette);
  }
  globalUserData = nullptr;
}

TEST_F(DrmlCommon, TheTextBodyIsTheFirstChildGroupOfItsType) {
  // Without a type the atom stays 0, which makes an untyped group. The flag attaches a drawing
  // manager, which is what marks a group as a shape. The returned handle must be released by the
  // test.
  auto child = [&](const char *type, bool shape) {
    Edr_Object *group = nullptr;
    uint32_t atom = 0;
    if (type != nullptr) {
      EXPECT_EQ(Edr_Dict_addCharString(doc_, type, &atom), 0);
    }
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, atom, &group), 0);
    if (shape) {
      EXPECT_EQ(Edr_Obj_setGroupManager(doc_, group, Edr_ManagerType_Drawing, nullptr), 0);
    }
    return group;
  };
  // Creation order matters, because the search returns the first child that fits. The shape comes
  // first so that passing over it is part of the check.
  Edr_Object *untypedShape = child(nullptr, true);
  Edr_Object *untyped = child(nullptr, false);
  Edr_Object *other = child("TxOther", false);
  Edr_Object *body = child("TxBody", false);
  Edr_Object *found = nullptr;
  // "DefaultText" is not interned: an untyped group that is no shape answers first.
  EXPECT_EQ(Drml_Common_findTxBodySubGroup(doc_, root_, 1, &found), 0);
  EXPECT_EQ(found, untyped);
  Edr_Obj_releaseHandle(doc_, found);
  // Creating this group interns "DefaultText", so the untyped group no longer matches. The same
  // search now returns the "TxBody" group, which comes before the new one.
  Edr_Object *text = child("DefaultText", false);
  EXPECT_EQ(Drml_Common_findTxBodySubGroup(doc_, root_, 1, &found), 0);
  EXPECT_EQ(found, body);
  Edr_Obj_releaseHandle(doc_, found);
  // With 0 instead of 1 the search takes "TxOther", which stands ahead of "TxBody".
  EXPECT_EQ(Drml_Common_findTxBodySubGroup(doc_, root_, 0, &found), 0);
  EXPECT_EQ(found, other);
  Edr_Obj_releaseHandle(doc_, found);
  for (Edr_Object *g : {untypedShape, untyped, other, body, text}) Edr_Obj_releaseHandle(doc_, g);
  EXPECT_EQ(Drml_Common_findTxBodySubGroup(doc_, nullptr, 1, &found), 16);
  // The pointer still held the earlier result, so this shows that a failed call clears it.
  EXPECT_EQ(found, nullptr);
}

TEST_F(DrmlCommon, PartNamesTellMastersApart) {
  FakeModel model;
  Edr_Object *slide = model.slide(doc_, root_, "256", "/ppt/slides/slide1.xml");
  Edr_Object *layout = model.slide(doc_, root_, "300", "/ppt/slideLayouts/slideLayout1.xml");
  Edr_Object *master = model.slide(doc_, root_, "301", "/ppt/slideMasters/slideMaster1.xml");
  // Each pair leads from a group to the one it is based on: slide to layout, layout to master.
  model.masters = {{slide, layout}, {layout, master}};
  EXPECT_EQ(Drml_Common_groupHasPartName(doc_, master, "slideMaster"), 1);
  EXPECT_EQ(Drml_Common_groupHasPartName(doc_, slide, "slideMaster"), 0);
  // The root was given no part name, so even the short "slide" finds nothing.
  EXPECT_EQ(Drml_Common_groupHasPartName(doc_, root_, "slide"), 0);
  // Only one step up is looked at: the slide is based on a layout, so the answer is 0 although a
  // master stands above that. The master itself has nothing above it.
  EXPECT_EQ(Drml_Common_ancestorIsMaster(doc_, slide), 0);
  EXPECT_EQ(Drml_Common_ancestorIsMaster(doc_, layout), 1);
  EXPECT_EQ(Drml_Common_ancestorIsMaster(doc_, master), 0);
}

TEST_F(DrmlCommon, PathCommandsGrowFromFourByDoubling) {
  // The zeroed buffer starts without storage, so the first command has to allocate it.
  Drml_PathCommandBuffer buffer{};
  std::vector<uint64_t> capacities;
  // Adding a command needs a live parser frame, so the work is done inside the start of the root
  // element of an otherwise empty part.
  onRootStart = [&](Drml_Parser *frame) {
    for (uint8_t i = 0; i < 9; i++) {
      Drml_Common_addPathCommand(frame, &buffer, i, static_cast<uint8_t>(i * 3));
      capacities.push_back(buffer.capacity);
    }
  };
  ASSERT_EQ(parsePart(&tables_->pathLst, root("a:pathLst", ""), Host::Group), 0);
  // Growth happens only when the buffer is full: the fifth command takes it from 4 to 8 and the
  // ninth from 8 to 16.
  EXPECT_EQ(capacities, (std::vector<uint64_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
  ASSERT_EQ(buffer.length, 9u);
  EXPECT_EQ(buffer.entries[8].command, 8);
  // The ninth entry was stored as 8 with 8 * 3 = 24 points, and it is intact after the last
  // growth.
  EXPECT_EQ(buffer.entries[8].points, 24);
  // The entries outlive the parse and belong to the holder of the buffer.
  Pal_Mem_free(buffer.entries);
}

// A record with an attribute rule holding the position pairs.
struct Box {
  Drml_ShapeRecord record{};
  // Each pair is a property id followed by its two numbers, x and y or width and height. An empty
  // list gives an empty rule, which serves as a destination.
  explicit Box(std::initializer_list<std::pair<int32_t, std::pair<int32_t, int32_t>>> pairs) {
    Edr_StyleRule_create(&record.attributeRule);
    for (const auto &p : pairs) {
      Edr_Style_Property property;
      Edr_Style_initialiseProperty(&property);
      Edr_Style_setPropertyPosition(&property, p.first, Edr_Style_PropertyValue_Kind_PositionedOrigins, p.second.first,
                                    p.second.second);
      Edr_StyleRule_addProperty(record.attributeRule, &property);
    }
  }
  // The box owns the rule that its record points to, so the record is usable only while the box
  // lives.
  ~Box() { Edr_StyleRule_destroy(record.attributeRule); }
  std::string rule() const { return drml_test::dumpRule(record.attributeRule); }
};

TEST_F(DrmlCommon, BoxCopiesPlaceChildAnchorsThroughTheContainersScale) {
  // Client values say where a box lies in the outer space. Child values are in the container's
  // inner space, whose origin is the group position and whose size is the group extent.
  constexpr int32_t kClientPos = Edr_Style_PropertyType_Drawing_ClientAnchorPos;
  constexpr int32_t kClientSize = Edr_Style_PropertyType_Drawing_ClientAnchorSize;
  constexpr int32_t kChildPos = Edr_Style_PropertyType_Drawing_ChildAnchorPos;
  constexpr int32_t kChildSize = Edr_Style_PropertyType_Drawing_ChildAnchorSize;
  constexpr int32_t kGroupPos = Edr_Style_PropertyType_Drawing_GroupPos;
  constexpr int32_t kGroupExtent = Edr_Style_PropertyType_Drawing_GroupExtent;
  // The optional output holds left, top, right and bottom, not a size: position (10,20) with size
  // (30,40) gives 10, 20, 40, 60.
  int32_t box[4];
  {
    // A client box is taken as it stands.
    Box source({{kClientPos, {10, 20}}, {kClientSize, {30, 40}}}), destination({});
    EXPECT_EQ(Drml_Common_copyBoundingBox(&destination.record, &source.record, nullptr, box), 0);
    EXPECT_EQ(destination.rule(), "823=(10,20) 824=(30,40)");
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{10, 20, 40, 60}));
  }
  {
    // A child box through a group placed at (1000, 2000), its child space twice as wide as it is.
    Box source({{kChildPos, {300, 400}}, {kChildSize, {100, 50}}}), destination({});
    Box container(
        {{kGroupPos, {100, 200}}, {kClientPos, {1000, 2000}}, {kClientSize, {500, 300}}, {kGroupExtent, {1000, 300}}});
    // Each axis takes the offset from the group position, scales it by client size over group
    // extent and adds the client position. In x that is 1000 + (300 - 100) * 500 / 1000 = 1100, in
    // y 2000 + (400 - 200) * 300 / 300 = 2200. The width 100 is halved to 50 and the height stays
    // 50.
    EXPECT_EQ(Drml_Common_copyBoundingBox(&destination.record, &source.record, &container.record, box), 0);
    EXPECT_EQ(destination.rule(), "823=(1100,2200) 824=(50,50)");
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{1100, 2200, 1150, 2250}));
  }
  {
    // A group extent 0 wide keeps the scale 1 in x.
    Box source({{kChildPos, {300, 400}}, {kChildSize, {100, 50}}}), destination({});
    Box container({{kGroupPos, {0, 0}}, {kClientPos, {0, 0}}, {kClientSize, {500, 300}}, {kGroupExtent, {0, 600}}});
    // The scale 1 avoids a division by zero, so x stays 300 and the width 100. In y the scale is
    // 300 / 600, so 400 becomes 200 and 50 becomes 25. The output array may be null.
    EXPECT_EQ(Drml_Common_copyBoundingBox(&destination.record, &source.record, &container.record, nullptr), 0);
    EXPECT_EQ(destination.rule(), "823=(300,200) 824=(100,25)");
  }
  {
    // A container with a group position but no client position gives no position; no size copies nothing.
    Box source({{kChildPos, {300, 400}}, {kChildSize, {7, 8}}}), destination({});
    Box container({{kGroupPos, {0, 0}}});
    // The container has neither a client size nor an extent, so the size (7,8) is copied unscaled.
    EXPECT_EQ(Drml_Common_copyBoundingBox(&destination.record, &source.record, &container.record, nullptr), 0);
    EXPECT_EQ(destination.rule(), "824=(7,8)");
    Box empty({{kChildPos, {1, 2}}}), target({});
    // A source without a size is no error: the call returns 0 and leaves the destination rule
    // empty.
    EXPECT_EQ(Drml_Common_copyBoundingBox(&target.record, &empty.record, nullptr, nullptr), 0);
    EXPECT_EQ(target.rule(), "");
  }
  // Missing records are reported as error 16.
  EXPECT_EQ(Drml_Common_copyBoundingBox(nullptr, nullptr, nullptr, nullptr), 16);
}

}  // namespace
