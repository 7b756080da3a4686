// The HWPX shape tables: rectangle, ellipse and arc, line, polygon and curve, each with the common rows and its
// own line, fill, gradation and point rows.
#include <cstring>
#include <iterator>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "hangul/hwpx_drawing.h"
#include "hangul/paragraph.h"
#include "hwpx_internal.h"
#include "pal/mem.h"

using hwpx_internal::importOf;

namespace {

// Colours given to a gradient that declares none; finishGradation stores them at index 0 and 1.
constexpr uint32_t kNoColourStart = 0xFF000000u;
constexpr uint32_t kNoColourEnd = 0xFF00FF00u;
// Gradient positions run from 0 to this value, so it stands for the far end of the colour run.
constexpr uint32_t kLastPosition = 65535;

// The row tables mix two namespaces: lineShape, shadow, drawText and seg are looked up with hp,
// the brushes and the points with hc. A new row has to use the one its element belongs to, or its
// id will not match.
uint32_t hp(const char *name) { return Owpml_tagIdOf(Owpml_Ns_Paragraph, name); }
uint32_t hc(const char *name) { return Owpml_tagIdOf(Owpml_Ns_Core, name); }

// The frame of the shape n levels up; a child element read with the shape's table has only a blank of it.
HwpxShapeFrame *shapeUp(HwpML_ParserFrame *frame, int n) {
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  // Both pointers are checked before use, and a frame that merely shares a parent's table is
  // turned away, because its record is not the shape's.
  if (f == nullptr || t == nullptr || !HwpML_Parser_ownsTable(f)) return nullptr;
  const HwpML_Parser_TableNode *node = HwpML_Parser_getTable(f);
  // The cast to HwpxShapeFrame holds only for the five tables that shapeTable registers with that
  // record size. Comparing node addresses proves it, so a wrong n or unexpected nesting gives null
  // and not a misread record.
  for (uint32_t id : {HwpML_Node_Rect, HwpML_Node_Ellipse, HwpML_Node_Line, HwpML_Node_Polygon, HwpML_Node_Curve})
    if (node == &t->nodes[id]) return hwpx_internal::recordAt<HwpxShapeFrame>(f, 0);
  return nullptr;
}

// Rectangle and ellipse use the short form (0); line, polygon and curve use the long form (1),
// which also reads caps and arrows. The element is a direct child of the shape, hence one level
// up.
template <int LongForm>
void lineShapeStart(HwpML_ParserFrame *frame, const char **attributes) {
  // An element without a shape above it is skipped without an error, unlike the point readers,
  // which report a structure error.
  if (HwpxShapeFrame *s = shapeUp(frame, 1); s != nullptr && attributes != nullptr)
    HwpML_Common_readLineShape(&s->object.line, attributes, LongForm);
  HwpML_Parser_checkError(frame, 0);
}

// The brush sits inside fillBrush, so the shape is two levels up although all these rows live in
// one table.
void winBrushStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = shapeUp(frame, 2);
  if (s != nullptr && attributes != nullptr) {
    Hangul_ShapeFill &f = s->object.fill;
    const char *face = HwpML_getAttribute(attributes, "faceColor");
    // A face colour of "none" leaves the fill kind as it was. Any other value replaces the kind
    // outright, so when one shape has several brushes, the last one that sets a kind decides.
    if (face != nullptr && std::strcmp(face, "none") != 0) {
      f.backgroundColour = HwpML_Util_getColor(face);
      f.kinds = Hangul_Fill_Solid;
    }
    const char *hatch = HwpML_getAttribute(attributes, "hatchColor");
    // The hatch colour is stored on its own and does not change the fill kind.
    if (hatch != nullptr && std::strcmp(hatch, "none") != 0) f.patternColour = HwpML_Util_getColor(hatch);
  }
  HwpML_Parser_checkError(frame, 0);
}

// Like winBrush, two levels below the shape. Attributes that are absent keep the gradient's
// present values, and the colours themselves arrive later through colorStart.
void gradationStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = shapeUp(frame, 2);
  if (importOf(frame) == nullptr || s == nullptr || attributes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_BadState);
    return;
  }
  Hangul_ShapeFill &f = s->object.fill;
  Hangul_Gradient &g = f.gradient;
  if (const char *type = HwpML_getAttribute(attributes, "type")) {
    bool known = false;
    // The four type names all lead to the same kind, 1. An unknown name does not set the kind, but
    // still selects a gradient fill if an earlier element had already set it.
    for (const char *k : {"LINEAR", "RADIAL", "CONICAL", "SQUARE"}) known = known || std::strcmp(type, k) == 0;
    if (known) g.kind = 1;
    if (known || g.kind != 0) f.kinds = Hangul_Fill_Gradient;
  }
  // Signed values are kept as their unsigned bit pattern: an angle of -90 is stored as 0xFFFFFFA6
  // and has to be cast back to int32_t to be read as negative.
  if (const char *v = HwpML_getAttribute(attributes, "angle")) g.angle = static_cast<uint32_t>(HwpML_Util_normalSignedNumber(v));
  if (const char *v = HwpML_getAttribute(attributes, "centerX")) g.centreX = static_cast<uint32_t>(HwpML_Util_normalSignedNumber(v));
  if (const char *v = HwpML_getAttribute(attributes, "centerY")) g.centreY = static_cast<uint32_t>(HwpML_Util_normalSignedNumber(v));
  if (const char *v = HwpML_getAttribute(attributes, "step")) g.blur = static_cast<uint32_t>(HwpML_Util_normalSignedNumber(v));
  // The helper receives the declared colour count and the shape's running index. colorStart relies
  // on g.count, g.colours and that index, so this has to run before the first color child.
  HwpML_Parser_checkError(frame, hwpx_internal::startGradationColours(
                                     &g, HwpML_getAttribute(attributes, "colorNum"), &s->coloursRead));
}

// The path is shape, fillBrush, gradation, color, so the shape is three levels up. Each element
// adds its colour at the running index kept in the shape frame.
void colorStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = shapeUp(frame, 3);
  if (importOf(frame) == nullptr || s == nullptr || attributes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_BadState);
    return;
  }
  Hangul_Gradient &g = s->object.fill.gradient;
  // Attributes come as name and value pairs ended by a null name, hence the step of two. Testing
  // the index against g.count keeps writes inside the declared count: with a count of 2, a third
  // color element is ignored.
  for (const char **a = attributes; a[0] != nullptr && s->coloursRead < g.count; a += 2)
    if (std::strcmp(a[0], "value") == 0 && g.colours != nullptr) g.colours[s->coloursRead++] = HwpML_Util_getColor(a[1]);
  HwpML_Parser_checkError(frame, 0);
}

// The positions are worked out at the end tag because they depend only on the final colour count,
// not on the single colours.
void gradationEnd(HwpML_ParserFrame *frame) {
  HwpxShapeFrame *s = shapeUp(frame, 2);
  if (importOf(frame) == nullptr || s == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_BadState);
    return;
  }
  HwpML_Parser_checkError(frame, HwpML_Common_finishGradation(&s->object.fill.gradient));
}

// The slot is a template argument, so each table row gets its own handler and the element name
// alone decides which point is written. This suits shapes with a fixed number of points; ptStart
// serves the open-ended ones.
template <uint32_t Index>
void pointStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = shapeUp(frame, 1);
  HwpML_Parser_checkError(frame,
                          s != nullptr ? HwpML_Common_readObjPoint(&s->object, attributes, Index) : Hwpx_Err_Structure);
}

int32_t number(const char **attributes, const char *name) {
  return static_cast<int32_t>(HwpML_Util_normalNumber(HwpML_getAttribute(attributes, name)));
}

// Points are appended in document order, so the order of the pt elements is the order of the
// polygon's corners.
void ptStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = shapeUp(frame, 1);
  if (s == nullptr || attributes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  HwpML_Parser_checkError(frame, HwpML_Common_appendPoint(&s->object, number(attributes, "x"), number(attributes, "y")));
}

// Turns a chain of segments into one list of points. Only the first segment adds its start; each
// later one is taken to begin where the last ended. Segments (0,0)-(10,0) and (10,0)-(10,5) give
// three points: (0,0), (10,0), (10,5).
void segStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = shapeUp(frame, 1);
  if (s == nullptr || attributes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  long err = 0;
  if (s->object.pointCount == 0)
    err = HwpML_Common_appendPoint(&s->object, number(attributes, "x1"), number(attributes, "y1"));
  // Runs only if the start point went in, so a failed first append is reported and no lone end
  // point is stored.
  if (err == 0) err = HwpML_Common_appendPoint(&s->object, number(attributes, "x2"), number(attributes, "y2"));
  HwpML_Parser_checkError(frame, err);
}

// For elements that are accepted but whose own attributes are not used. A fillBrush still counts
// as a level for the brushes inside it, which is why they look two or three levels up.
void nothing(HwpML_ParserFrame *frame, const char **) { HwpML_Parser_checkError(frame, 0); }

// A shape table: the common rows, then its own.
template <size_t N>
HwpML_Parser_TableRow *shapeTable(HwpML_Parser_Tables *t, uint32_t node, HwpML_Parser_TableRow *next,
                                  const HwpML_Parser_TableRow (&own)[N]) {
  // The common rows are written straight into the output and their number returned; the shape's
  // own rows follow without a gap, because the node describes one contiguous run. The caller must
  // leave room for both.
  const size_t common = HwpML_Common_writeCommonRows(next);
  std::memcpy(next + common, own, sizeof own);
  // The record size has to stay that of HwpxShapeFrame, since shapeUp casts the record of these
  // five nodes to it. For the ellipse, with 5 rows of its own, the row count is common + 5.
  t->nodes[node] = {sizeof(HwpxShapeFrame), nullptr, static_cast<int64_t>(common + N), next};
  // Returns the first free row, where the next table can be written.
  return next + common + N;
}

// drawText has its own table and record, so elements inside it cannot reach the shape through
// shapeUp. The shape is noted here instead, and textShape picks it up. It may be null, which
// textShape checks.
void drawTextStart(HwpML_ParserFrame *frame, const char **) {
  auto *d = static_cast<HwpxDrawTextState *>(HwpML_Parser_userData(frame));
  if (d != nullptr) d->frame = shapeUp(frame, 1);
  HwpML_Parser_checkError(frame, 0);
}

// Only the address of the drawText node is taken, so that node may be filled before or after the
// shape tables.
HwpML_Parser_TableRow drawText(HwpML_Parser_Tables *t) {
  return {hp("drawText"), drawTextStart, nullptr, &t->nodes[HwpML_Node_DrawText]};
}

// The shape of a text element's child n levels below the drawText element.
HwpxShapeFrame *textShape(HwpML_ParserFrame *frame, int n) {
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  // The record is read as HwpxDrawTextState only if the frame really uses the drawText table.
  if (f == nullptr || t == nullptr || HwpML_Parser_getTable(f) != &t->nodes[HwpML_Node_DrawText]) return nullptr;
  auto *d = hwpx_internal::recordAt<HwpxDrawTextState>(f, 0);
  HwpxShapeFrame *s = d != nullptr ? d->frame : nullptr;
  // A shape without an owner or document counts as missing, so callers may use s->owner->document
  // without checking again.
  return s != nullptr && s->owner != nullptr && s->owner->document != nullptr ? s : nullptr;
}

void subListStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *s = textShape(frame, 1);
  if (importOf(frame) == nullptr || s == nullptr || attributes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  if (const char *v = HwpML_getAttribute(attributes, "vertAlign")) {
    // The alignment goes into bits 5 and 6 of the second list word; any name other than CENTER or
    // BOTTOM, TOP included, gives 0. BOTTOM gives 2 << 5, which is 0x40. The old bits are cleared
    // first so that values do not mix.
    const uint32_t align = std::strcmp(v, "CENTER") == 0 ? 1 : std::strcmp(v, "BOTTOM") == 0 ? 2 : 0;
    s->textList[1] = (s->textList[1] & ~(3u << 5)) | align << 5;
  }
  HwpML_Parser_checkError(frame, 0);
}

void textPStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  // The paragraph lies two levels below drawText, with subList between them.
  HwpxShapeFrame *s = textShape(frame, 2);
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  if (c == nullptr || s == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  Edr *document = s->owner->document;
  long err = 0;
  // The group for the shape's text is made by the first paragraph, unattached, and kept in the
  // shape frame; later paragraphs of the same shape reuse it.
  if (s->shapeText == nullptr)
    err = Edr_Primitive_group(document, nullptr, Edr_InsertPosition_Unattached, 0, &s->shapeText);
  Edr_Object *holder = nullptr;
  // Each paragraph gets a holder group of its own inside the shape's text group.
  if (err == 0) err = Hangul_Edr_createGroup(document, s->shapeText, &holder, 0, 0);
  if (err == 0) err = HwpML_Common_createParagraph(c, holder, p, attributes);
  // The holder's handle is let go whether or not the paragraph was created; shapeText stays with
  // the shape frame.
  if (holder != nullptr) Edr_Obj_releaseHandle(document, holder);
  HwpML_Parser_checkError(frame, err);
}

// The shape's paragraph takes the hanging indent of the paragraph that anchors the shape.
void textPEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  HwpxShapeFrame *s = textShape(frame, 2);
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  if (p == nullptr) return;
  long err = c == nullptr || s == nullptr || p->group == nullptr ? Hwpx_Err_Value : 0;
  // Passing 0 to checkError asks whether an error is already pending. If so, the paragraph is not
  // finished, but it is still released below.
  if (err == 0 && !HwpML_Parser_checkError(frame, 0)) err = HwpML_Common_endParagraph(c, p);
  if (err == 0 && s->owner->group != nullptr) {
    int32_t hanging = 0;
    // The indent is read from the owner's group, the anchoring paragraph, and applied to the
    // paragraph inside the shape. Zero needs no adjustment.
    err = Hangul_Edr_Paragraph_getHangingIndent(p->document, s->owner->group, &hanging);
    if (err == 0 && hanging != 0) err = Hangul_Edr_Paragraph_adjustIndent(p->document, p->styleSheet, p->group, hanging);
  }
  // Reached on success and on error alike, so the paragraph's resources are given back either way.
  HwpML_Common_releaseParagraph(p);
  HwpML_Parser_checkError(frame, err);
}

}  // namespace

// Fills the line record from an attribute list. Colour, width and style are read in both forms;
// caps, arrows and arrow sizes only in the long form. Attributes that are absent leave their bits
// alone.
void HwpML_Common_readLineShape(Hangul_ShapeLine *line, const char **attributes, int longForm) {
  if (line == nullptr || attributes == nullptr) return;
  uint32_t &a = line->attributes;
  int headFilled = 0, tailFilled = 0;
  // Clears the field before writing and masks the value, so a value that is too large cannot spill
  // into its neighbours. setBits(6, 0xF, 1) changes only bits 6 to 9 and leaves 0x40 there.
  auto setBits = [&a](uint32_t shift, uint32_t mask, uint32_t value) { a = (a & ~(mask << shift)) | (value & mask) << shift; };
  for (const char **p = attributes; p[0] != nullptr; p += 2) {
    const char *n = p[0], *v = p[1];
    if (std::strcmp(n, "color") == 0) {
      line->colour = HwpML_Util_getColor(v);
    } else if (std::strcmp(n, "width") == 0) {
      const uint32_t w = HwpML_Util_normalNumber(v);
      // Widths are clamped to the 16-bit field: 70000 becomes 65535, where a plain cast would give
      // 4464.
      line->width = static_cast<uint16_t>(w > UINT16_MAX ? UINT16_MAX : w);
    } else if (std::strcmp(n, "style") == 0) {
      setBits(0, Hangul_Line_StyleMask, HwpML_Util_getLineShapeType(v));
    } else if (!longForm) {
      // The short form stops here, so tests for attributes shared by both forms have to stand
      // above this branch.
      continue;
    } else if (std::strcmp(n, "endCap") == 0) {
      // Cap names other than these two leave the cap bits unchanged.
      if (std::strcmp(v, "ROUND") == 0) setBits(6, 0xF, 0);
      if (std::strcmp(v, "FLAT") == 0) setBits(6, 0xF, 1);
    } else if (std::strcmp(n, "headStyle") == 0) {
      setBits(Hangul_Line_StartArrowShift, Hangul_Line_ArrowMask, HwpML_Util_getArrowShape(v));
    } else if (std::strcmp(n, "tailStyle") == 0) {
      setBits(Hangul_Line_EndArrowShift, Hangul_Line_ArrowMask, HwpML_Util_getArrowShape(v));
    } else if (std::strcmp(n, "headSz") == 0) {
      setBits(Hangul_Line_StartSizeShift, Hangul_Line_SizeMask, HwpML_Util_getArrowSize(v));
    } else if (std::strcmp(n, "tailSz") == 0) {
      setBits(Hangul_Line_EndSizeShift, Hangul_Line_SizeMask, HwpML_Util_getArrowSize(v));
    } else if (std::strcmp(n, "headfill") == 0) {
      // The fill flags are only remembered here, because headfill may come before or after
      // headStyle.
      headFilled = HwpML_Util_normalNumber(v) != 0;
    } else if (std::strcmp(n, "tailfill") == 0) {
      tailFilled = HwpML_Util_normalNumber(v) != 0;
    }
  }
  if (!longForm) return;
  // With all attributes read, each arrow's shape code is taken back out of the bits, combined with
  // its fill flag and stored again. Doing this inside the loop would make the result depend on
  // attribute order.
  const uint32_t head = (a >> Hangul_Line_StartArrowShift) & Hangul_Line_ArrowMask;
  const uint32_t tail = (a >> Hangul_Line_EndArrowShift) & Hangul_Line_ArrowMask;
  setBits(Hangul_Line_StartArrowShift, Hangul_Line_ArrowMask, HwpML_Util_convertArrowShape(head, headFilled));
  setBits(Hangul_Line_EndArrowShift, Hangul_Line_ArrowMask, HwpML_Util_convertArrowShape(tail, tailFilled));
}

// There is no stored capacity; it is derived by rounding the count up to whole blocks of
// HwpML_PointGrowth, with one block as the minimum. With a block of G, counts 0 to G give G and G
// + 1 gives 2G. Code that allocates points must therefore reserve whole blocks, or this figure
// would be too high.
uint32_t HwpML_Common_pointCapacity(const Hangul_ObjectProperties *o) {
  if (o == nullptr || o->points == nullptr) return 0;
  const uint32_t rounded = (o->pointCount + HwpML_PointGrowth - 1) / HwpML_PointGrowth * HwpML_PointGrowth;
  return rounded < HwpML_PointGrowth ? HwpML_PointGrowth : rounded;
}

long HwpML_Common_appendPoint(Hangul_ObjectProperties *o, int32_t x, int32_t y) {
  if (o == nullptr) return Hwpx_Err_Structure;
  // The count is 16-bit: later points are dropped.
  if (o->pointCount >= HwpML_MaxPoints) return 0;
  const uint32_t capacity = HwpML_Common_pointCapacity(o);
  // A full block grows by exactly one more, which keeps the allocation equal to what pointCapacity
  // derives. Without an array the capacity is 0 and the first block is made.
  if (o->points == nullptr || o->pointCount >= capacity) {
    const size_t room = static_cast<size_t>(capacity) + HwpML_PointGrowth;
    auto *grown = static_cast<Hangul_Point *>(Pal_Mem_realloc(o->points, room * sizeof(Hangul_Point)));
    if (grown == nullptr) {
      // On failure the old points are freed and the count reset with them, so the object never
      // holds a count without an array.
      Pal_Mem_free(o->points);
      o->points = nullptr;
      o->pointCount = 0;
      return Hwpx_Err_NoMemory;
    }
    o->points = grown;
  }
  o->points[o->pointCount++] = {x, y};
  return 0;
}

// Builds the position array that goes with the colours. Older positions are freed first, so a
// repeated call replaces them.
long HwpML_Common_finishGradation(Hangul_Gradient *g) {
  if (g == nullptr) return Hwpx_Err_BadState;
  Pal_Mem_free(g->positions);
  // At least two entries, since even a gradient with no colour or one gets a start and an end
  // position.
  g->positions = static_cast<uint32_t *>(Pal_Mem_calloc(g->count < 2 ? 2 : g->count, sizeof(uint32_t)));
  if (g->positions == nullptr) return Hwpx_Err_NoMemory;
  if (g->count < 3) {
    g->positions[0] = 0;
    g->positions[1] = kLastPosition;
    // Without declared colours the default pair is put in; the count itself stays 0.
    if (g->count == 0) {
      Pal_Mem_free(g->colours);
      g->colours = static_cast<uint32_t *>(Pal_Mem_calloc(2, sizeof(uint32_t)));
      if (g->colours == nullptr) return Hwpx_Err_NoMemory;
      g->colours[0] = kNoColourStart;
      g->colours[1] = kNoColourEnd;
    }
    return 0;
  }
  // Spreads the positions evenly: 3 colours give 0, 32767 and 65535. The divisor is at least 2
  // because smaller counts returned above, and the 64-bit product keeps a large count from
  // overflowing.
  for (uint32_t i = 0; i < g->count; ++i)
    g->positions[i] = static_cast<uint32_t>(uint64_t{kLastPosition} * i / (g->count - 1));
  return 0;
}

// The text table has its own record type and no common rows. Its p row hands over to the paragraph
// node, so paragraph content is read by that table.
HwpML_Parser_TableRow *HwpML_Parser_Tables_drawText_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow rows[] = {
      {hp("subList"), subListStart, nullptr, nullptr},
      {hp("p"), textPStart, textPEnd, &t->nodes[HwpML_Node_Paragraph]},
      {hp("textMargin"), nothing, nullptr, nullptr},
  };
  std::memcpy(next, rows, sizeof rows);
  t->nodes[HwpML_Node_DrawText] = {sizeof(HwpxDrawTextState), nullptr, static_cast<int64_t>(std::size(rows)), next};
  return next + std::size(rows);
}

// Nested brush elements are listed flat beside the direct children, so each handler must know its
// own depth. This is the only shape table with gradation and color rows. The four corners go to
// fixed slots 0 to 3.
HwpML_Parser_TableRow *HwpML_Parser_Tables_rect_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow own[] = {
      drawText(t),
      {hp("lineShape"), lineShapeStart<0>, nullptr, nullptr},
      {hc("fillBrush"), nothing, nullptr, nullptr},
      {hc("winBrush"), winBrushStart, nullptr, nullptr},
      {hc("gradation"), gradationStart, gradationEnd, nullptr},
      {hc("color"), colorStart, nullptr, nullptr},
      {hp("shadow"), nothing, nullptr, nullptr},
      {hc("pt0"), pointStart<0>, nullptr, nullptr},
      {hc("pt1"), pointStart<1>, nullptr, nullptr},
      {hc("pt2"), pointStart<2>, nullptr, nullptr},
      {hc("pt3"), pointStart<3>, nullptr, nullptr},
  };
  return shapeTable(t, HwpML_Node_Rect, next, own);
}

// No point rows here, and the line is read in the short form.
HwpML_Parser_TableRow *HwpML_Parser_Tables_ellipse_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow own[] = {
      drawText(t),
      {hp("lineShape"), lineShapeStart<0>, nullptr, nullptr},
      {hc("fillBrush"), nothing, nullptr, nullptr},
      {hc("winBrush"), winBrushStart, nullptr, nullptr},
      {hp("shadow"), nothing, nullptr, nullptr},
  };
  return shapeTable(t, HwpML_Node_Ellipse, next, own);
}

// A line has two fixed points, start in slot 0 and end in slot 1, and no fill rows.
HwpML_Parser_TableRow *HwpML_Parser_Tables_line_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow own[] = {
      drawText(t),
      {hp("lineShape"), lineShapeStart<1>, nullptr, nullptr},
      {hp("shadow"), nothing, nullptr, nullptr},
      {hc("startPt"), pointStart<0>, nullptr, nullptr},
      {hc("endPt"), pointStart<1>, nullptr, nullptr},
  };
  return shapeTable(t, HwpML_Node_Line, next, own);
}

// The number of corners is open, so the repeated pt element appends instead of writing to a slot.
HwpML_Parser_TableRow *HwpML_Parser_Tables_polygon_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow own[] = {
      drawText(t),
      {hp("lineShape"), lineShapeStart<1>, nullptr, nullptr},
      {hc("fillBrush"), nothing, nullptr, nullptr},
      {hc("winBrush"), winBrushStart, nullptr, nullptr},
      {hp("shadow"), nothing, nullptr, nullptr},
      {hc("pt"), ptStart, nullptr, nullptr},
  };
  return shapeTable(t, HwpML_Node_Polygon, next, own);
}

// Built like the polygon, but the outline comes from seg elements, which belong to the paragraph
// namespace while the polygon's pt is in the core one.
HwpML_Parser_TableRow *HwpML_Parser_Tables_curve_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow own[] = {
      drawText(t),
      {hp("lineShape"), lineShapeStart<1>, nullptr, nullptr},
      {hc("fillBrush"), nothing, nullptr, nullptr},
      {hc("winBrush"), winBrushStart, nullptr, nullptr},
      {hp("shadow"), nothing, nullptr, nullptr},
      {hp("seg"), segStart, nullptr, nullptr},
  };
  return shapeTable(t, HwpML_Node_Curve, next, own);
}
