// DrawingML shape properties into the Office Art properties of the drawing builder's current shape: style
// references, preset and custom geometry, pictures and crops, transforms, fills, lines and arrowheads,
// adjust values, text-body settings and visibility, read from the node tree of an autoshape context.
#include "autoshape/autoshape_draw.h"

#include <climits>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "autoshape/autoshape.h"
#include "autoshape/drml_escher.h"
#include "drawingml/drml_autoshape.h"
#include "drawingml/drml_color.h"
#include "drawingml/drml_theme.h"
#include "edr/style.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "xml/nodemngr.h"

#include "autoshape_tags.h"

namespace {

using autoshape_tags::child;
using autoshape_tags::childAny;
using autoshape_tags::is;
using autoshape_tags::isAny;
using autoshape_tags::rotationOf;
using autoshape_tags::Tags;
using autoshape_tags::tags;

// Walks an element subtree in document order and turns each element it recognises into properties
// of the shape last added to the builder. Drawingml_AutoShape_getShapeProperties drives the walk
// and convertNode offers each node to the converters, which test its tag and often its parent. The
// converters share no state but that shape: a later write under the same id replaces an earlier
// one, so document order decides which setting wins. Some steps read back what earlier ones
// stored, so type must precede adjust values, and rotation must precede flips and position.
enum : uint32_t {
  kFillFlags = 447,
  kLineFlags = 511,
  kLineCap = 471,
  kEndArrowhead = 465,
  kStartArrowWidth = 466,
  kStartArrowLength = 467,
  kEndArrowWidth = 468,
  kEndArrowLength = 469,
};

// Gives null for a missing attribute, which the converters use to tell "not stated" from a stated
// zero.
const char *attr(const NodeMngr_Node *node, const char *name) { return NodeMngr_findXmlAttrValue(name, node); }

// A decimal attribute held to 32 bits, otherwise when absent.
int32_t number(const NodeMngr_Node *node, const char *name, int32_t otherwise) {
  const char *text = attr(node, name);
  if (text == nullptr) return otherwise;
  // Parsing stops at the first character that is not a digit, so text without a leading number
  // reads as 0 and not as otherwise.
  const long long v = std::strtoll(text, nullptr, 10);
  // The value is limited before it is narrowed: "3000000000" becomes 2147483647 instead of
  // wrapping to a negative number.
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// The code is the name's position in the list, so the order of names at each call is part of the
// stored format: with {"sm", "med", "lg"}, "lg" gives 2. Missing and unknown text both give
// otherwise, and the comparison is case-sensitive.
int32_t codeOf(const char *text, std::initializer_list<const char *> names, int32_t otherwise) {
  if (text == nullptr) return otherwise;
  int32_t code = 0;
  for (const char *name : names) {
    if (std::strcmp(text, name) == 0) return code;
    code++;
  }
  return otherwise;
}

// A colour element of node read under the property id into the shape's property: false when it cannot be
// read or gives no colour.
bool storeColour(Drawingml_Escher *b, const NodeMngr_Node *holder, int32_t readAs, uint32_t id,
                 const Drawingml_Theme *theme) {
  Edr_Style_Property p;
  // Initialised before the read so that the destroy below is valid on the failing paths too.
  Edr_Style_initialiseProperty(&p);
  const long err = Drawingml_Color_getColor(&p, holder, readAs, theme);
  // The builder stores its own copy of the colour, so the local property can be destroyed straight
  // after.
  const bool ok = err == 0 && p.value != Edr_Style_PropertyValue_None && Drawingml_Escher_addShapeColor(b, id, &p);
  Edr_Style_destroyProperty(&p);
  return ok;
}

// An absent entry reads as 0, so a caller that needs to tell absent from zero must look the entry
// up itself.
uint32_t fillFlags(const Drawingml_Escher *b) {
  const Escher_PropertyEntry *e = Drawingml_Escher_getShapeProperty(b, kFillFlags);
  return e != nullptr ? e->number : 0;
}

// 1. The line, fill and font references of a shape style.
void shapeStyle(const NodeMngr_Node *node, Drawingml_Escher *b, const Drawingml_Theme *theme) {
  const Tags &t = tags();
  // convertNode calls this for each node, and only shape elements pass. The style is thus applied
  // when the shape itself is visited, ahead of its descendants, so an explicit fill or outline met
  // later in the walk replaces the style's.
  if (!isAny(node, t.shapes)) return;
  const NodeMngr_Node *style = childAny(node, t.style);
  if (style == nullptr) return;
  const NodeMngr_Node *ln = child(style, t.lnRef), *fill = child(style, t.fillRef), *font = child(style, t.fontRef);
  // All references are checked before anything is written, so a reference without idx drops the
  // whole style instead of applying part of it. The font comparison further down also relies on
  // idx being present.
  for (const NodeMngr_Node *ref : {ln, fill, font})
    if (ref != nullptr && attr(ref, "idx") == nullptr) return;
  if (ln != nullptr) {
    const int32_t idx = number(ln, "idx", 0);
    // The index counts from 1: idx 2 takes lineStyles[1]. Zero and negative values leave the line
    // alone, which also makes the unsigned comparison with lineStyleCount valid.
    if (idx > 0) {
      // A line colour that cannot be stored ends the whole style, so the fill and font references
      // are not applied either.
      if (!storeColour(b, ln, Edr_Style_PropertyType_WenaxStrokeColor, Escher_Prop_lineColor, theme)) return;
      if (theme != nullptr && theme->lineStyles != nullptr && theme->lineStyleCount >= uint32_t(idx))
        Drawingml_Escher_addShapeProperty(b, Escher_Prop_lineWidth, uint32_t(theme->lineStyles[idx - 1].width));
    }
  }
  if (fill != nullptr) {
    const int32_t idx = number(fill, "idx", 0);
    // Both 0 and 1000 leave the shape's fill as it is.
    if (idx != 0 && idx != 1000) {
      if (!storeColour(b, fill, Edr_Style_PropertyType_Color, Escher_Prop_fillColor, theme)) return;
      // Only a current value of NotFilled is switched to Filled; an absent or different value is
      // left alone.
      if (fillFlags(b) == Drawingml_Escher_NotFilled)
        Drawingml_Escher_addShapeProperty(b, kFillFlags, Drawingml_Escher_Filled);
    }
  }
  // The font index is text, not a number, so it is compared as a string, and "none" stores no font
  // colour.
  if (font != nullptr && std::strcmp(attr(font, "idx"), "none") != 0)
    storeColour(b, font, Edr_Style_PropertyType_Color, Drawingml_Escher_Prop_fontRefColor, theme);
}

// 2. A preset geometry; the open presets and unknown names are not filled.
void presetGeometry(const NodeMngr_Node *node, Drawingml_Escher *b) {
  const char *prst = attr(node, "prst");
  if (prst == nullptr) return;
  const int32_t preset = Drawingml_checkShapeType(prst);
  // Stored before the walk reaches the gd elements inside this geometry, because an adjust value
  // is mapped to its property through the shape's type.
  Drawingml_Escher_setShapeType(b, uint32_t(preset));
  static const char *const kOpen[] = {"arc", "bracePair", "bracketPair", "leftBrace", "leftBracket", "rightBrace",
                                      "rightBracket"};
  bool open = preset == int32_t(Drawingml_Escher_NoPreset);
  for (const char *name : kOpen) open = open || std::strcmp(prst, name) == 0;
  // This is not final: a fill element visited after the geometry writes the same property and can
  // switch the fill back on.
  if (open) Drawingml_Escher_addShapeProperty(b, kFillFlags, Drawingml_Escher_NotFilled);
}

// 3. A picture of the shape, or its picture fill.
void picture(Drawingml_AutoShape *context, const NodeMngr_Node *blip, Drawingml_Escher *b) {
  const Tags &t = tags();
  // Bullet pictures use the same blip element but belong to the text, so they must not become the
  // shape's picture.
  if (is(blip->parent, t.buBlip)) return;
  // Tells a picture used as a shape's fill from a blipFill with some other parent. The mark is set
  // before the path is resolved, so it stays even if the picture cannot be loaded.
  if (isAny(blip->parent, t.blipFill) && isAny(blip->parent->parent, t.spPr))
    Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_pictureFill, 1);
  if (context == nullptr || context->ooxmlContext == nullptr) return;
  const char *rid = NodeMngr_findXmlAttrValueNoNs("embed", blip);
  // The path is allocated for this function, which frees it once the UTF-16 copy is made.
  char *path = rid != nullptr ? Drawingml_AutoShape_getRidPath(context, rid) : nullptr;
  if (path == nullptr) return;
  char16_t *part = Ustring_utf8ToUnicode(path);
  Pal_Mem_free(path);
  const Url *fileUrl = nullptr;
  Url *url = nullptr;
  File *file = context->ooxmlContext->file;
  // Each test relies on the ones before it, and a failure at any step falls through to the shared
  // release of url and part below. fileUrl is only borrowed from the file and is not released
  // here.
  if (part != nullptr && file != nullptr && File_getUrl(file, &fileUrl) == 0 && fileUrl != nullptr &&
      PackUri_create(fileUrl, part, &url) == 0 && url != nullptr) {
    if (char16_t *text = Url_toString(url, Url_Segment_All)) {
      // setBlipFill keeps its own copy of the address, so text is freed here whatever the result.
      Drawingml_Escher_setBlipFill(b, text);
      Pal_Mem_free(text);
    }
  }
  Url_destroy(url);
  Pal_Mem_free(part);
}

// 4. A picture's crop, as 16.16 fractions.
void crop(const NodeMngr_Node *node, Drawingml_Escher *b) {
  // The order must stay top, bottom, left, right, since the index is added to
  // Escher_Prop_cropFromTop to form the property id.
  static const char *const kSides[] = {"t", "b", "l", "r"};
  for (uint32_t i = 0; i < 4; ++i) {
    const char *text = attr(node, kSides[i]);
    if (text == nullptr) continue;
    // Plain numbers are thousandths of a percent and '%' texts are whole percents: "25000" and
    // "25%" both come to 16384, a quarter in 16.16.
    const double divisor = std::strchr(text, '%') != nullptr ? 100.0 : 100000.0;
    const double v = std::strtod(text, nullptr) * 65536.0 / divisor + 0.5;
    // Limited while still a double, because converting an out-of-range double to int32_t is
    // undefined.
    const int32_t value = v >= double(INT32_MAX) ? INT32_MAX : v <= double(INT32_MIN) ? INT32_MIN : int32_t(v);
    if (!Drawingml_Escher_addShapeProperty(b, Escher_Prop_cropFromTop + i, uint32_t(value))) return;
  }
}

// Absent and negative coordinates both become 0, so path points do not go left of or above the
// path's origin.
int32_t coordinate(const NodeMngr_Node *pt, const char *name) {
  const int32_t v = number(pt, name, 0);
  return v < 0 ? 0 : v;
}

// 5. A custom geometry's first path as a freeform.
void customGeometry(const NodeMngr_Node *node, Drawingml_Escher *b) {
  const Tags &t = tags();
  Drawingml_Escher_setShapeType(b, Drawingml_Escher_NoPreset);
  // A freeform starts unfilled, and Drawingml_Escher_FreeForm_close switches the fill on. A path
  // that is never closed therefore stays unfilled unless a later fill element says otherwise.
  Drawingml_Escher_addShapeProperty(b, kFillFlags, Drawingml_Escher_NotFilled);
  // child accepts a null node, so a missing pathLst simply gives a null path.
  const NodeMngr_Node *path = child(child(node, t.pathLst), t.path);
  if (path == nullptr) return;
  // A path marked stroke="0" is not converted at all; the shape keeps its type and the unfilled
  // flag.
  if (const char *stroke = attr(path, "stroke"); stroke != nullptr && std::strcmp(stroke, "0") == 0) return;
  // Must come before the first command, as the freeform calls refuse to work until a path space is
  // set. A path with neither width nor height is dropped here.
  if (!Drawingml_Escher_FreeForm_setGeometry(b, number(path, "w", 0), number(path, "h", 0))) return;
  for (uint32_t i = 0; i < path->childCount; ++i) {
    const NodeMngr_Node *command = path->children[i];
    if (is(command, t.moveTo) || is(command, t.lnTo)) {
      const NodeMngr_Node *pt = child(command, t.pt);
      if (pt == nullptr) continue;
      if (is(command, t.moveTo))
        Drawingml_Escher_FreeForm_moveTo(b, coordinate(pt, "x"), coordinate(pt, "y"));
      else
        Drawingml_Escher_FreeForm_lineTo(b, coordinate(pt, "x"), coordinate(pt, "y"));
    } else if (is(command, t.cubicBezTo)) {
      const NodeMngr_Node *pts[3];
      uint32_t n = 0;
      for (uint32_t j = 0; j < command->childCount; ++j)
        if (is(command->children[j], t.pt)) {
          // Extra points are counted but not stored, so the check below rejects commands with more
          // than three points as well as those with fewer, without writing past pts.
          if (n < 3) pts[n] = command->children[j];
          n++;
        }
      if (n != 3) continue;
      Drawingml_Escher_FreeForm_bezierTo(b, coordinate(pts[0], "x"), coordinate(pts[0], "y"), coordinate(pts[1], "x"),
                                         coordinate(pts[1], "y"), coordinate(pts[2], "x"), coordinate(pts[2], "y"));
    } else if (is(command, t.close)) {
      Drawingml_Escher_FreeForm_close(b);
    }
  }
  // Written after the last command, whether or not the path was closed.
  Drawingml_Escher_FreeForm_end(b);
}

// 6. Rotation, flips and position.
void transform(const NodeMngr_Node *xfrm, Drawingml_Escher *b) {
  // Rotation is stored first because both calls below read it: the flips rewrite the angle, and
  // the position uses it to decide whether a grouped box is anchored on its side.
  if (attr(xfrm, "rot") != nullptr)
    Drawingml_Escher_addShapeProperty(b, Escher_Prop_rotation, rotationOf(number(xfrm, "rot", 0)));
  Drawingml_AutoShape_getShapeTransformation(xfrm, b);
  int32_t r[4];
  // Asks for the shape's own offset and extent in raw EMU, because setShapePosition does the
  // scaling itself. r is filled only when the call succeeds, so it is not read otherwise.
  if (Drawingml_AutoShape_processXfrm(xfrm, r, 0, 1)) Drawingml_Escher_setShapePosition(b, r[0], r[1], r[2], r[3]);
}

// 8. A shape's outline.
void line(const NodeMngr_Node *ln, Drawingml_Escher *b, const Drawingml_Theme *theme) {
  const Tags &t = tags();
  // An explicit noFill switches the outline off and ends here, so width, dash and join are not
  // written.
  if (child(ln, t.noFill) != nullptr) {
    Drawingml_Escher_addShapeProperty(b, kLineFlags, Drawingml_Escher_LineOff);
    return;
  }
  if (attr(ln, "w") != nullptr) Drawingml_Escher_addShapeProperty(b, Escher_Prop_lineWidth, uint32_t(number(ln, "w", 0)));
  // "rnd" is stored as 0, "sq" as 1 and any other stated cap as 2; without the attribute nothing
  // is written.
  if (const char *cap = attr(ln, "cap"))
    Drawingml_Escher_addShapeProperty(b, kLineCap, uint32_t(codeOf(cap, {"rnd", "sq"}, 2)));
  const NodeMngr_Node *holder = child(ln, t.solidFill);
  // The outline takes a single colour, so a pattern is represented by its background colour and a
  // gradient by a stop from its list.
  if (holder == nullptr) {
    if (const NodeMngr_Node *pattern = child(ln, t.pattFill))
      holder = child(pattern, t.bgClr);
    else
      holder = child(child(child(ln, t.gradFill), t.gsLst), t.gs);
  }
  if (holder != nullptr) {
    // Done here instead of through storeColour because two outcomes must be kept apart: a read
    // error or failed store ends the outline, while a holder that yields no colour still lets the
    // join and dash be written.
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    const long err = Drawingml_Color_getColor(&p, holder, Edr_Style_PropertyType_WenaxStrokeColor, theme);
    bool stop = err != 0;
    if (!stop && p.value != Edr_Style_PropertyValue_None) {
      stop = !Drawingml_Escher_addShapeColor(b, Escher_Prop_lineColor, &p) ||
             !Drawingml_Escher_addShapeProperty(b, kLineFlags, Drawingml_Escher_LineOn);
    }
    Edr_Style_destroyProperty(&p);
    if (stop) return;
  }
  const bool bevel = child(ln, t.bevel) != nullptr, miter = child(ln, t.miter) != nullptr;
  // Written even when no join element is present, as 0; miter wins if both it and bevel are found.
  Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_lineJoinStyle, miter ? 2 : bevel ? 1 : 0);
  if (const NodeMngr_Node *dash = child(ln, t.prstDash)) {
    // The position in the list is the stored code, so "dash" is 6 and "lgDashDotDot" is 10. A
    // missing or unknown val is treated like "sysDash", code 1.
    const int32_t code = codeOf(attr(dash, "val"),
                                {"solid", "sysDash", "sysDot", "sysDashDot", "sysDashDotDot", "dot", "dash", "lgDash",
                                 "dashDot", "lgDashDot", "lgDashDotDot"},
                                1);
    Drawingml_Escher_addShapeProperty(b, Escher_Prop_lineDashing, uint32_t(code));
  }
}

// 9. An arrowhead: type, width and length.
void arrowhead(const NodeMngr_Node *end, Drawingml_Escher *b, bool head) {
  // A missing type counts as "none", while a missing width or length counts as "med". All three
  // properties are written each time, so an arrowhead element replaces an earlier one completely.
  const int32_t type = codeOf(attr(end, "type"), {"none", "arrow", "stealth", "diamond", "oval", "triangle"}, 0);
  const int32_t width = codeOf(attr(end, "w"), {"sm", "med", "lg"}, 1);
  const int32_t length = codeOf(attr(end, "len"), {"sm", "med", "lg"}, 1);
  // The head end of a line is the start arrowhead in the builder's properties, and the tail end is
  // the end arrowhead.
  Drawingml_Escher_addShapeProperty(b, head ? uint32_t(Escher_Prop_lineStartArrowhead) : uint32_t(kEndArrowhead), uint32_t(type));
  Drawingml_Escher_addShapeProperty(b, head ? kStartArrowWidth : kEndArrowWidth, uint32_t(width));
  Drawingml_Escher_addShapeProperty(b, head ? kStartArrowLength : kEndArrowLength, uint32_t(length));
}

// 10. An adjust value "val <n>".
void adjustValue(const NodeMngr_Node *gd, Drawingml_Escher *b) {
  const char *name = attr(gd, "name"), *fmla = attr(gd, "fmla");
  // Matching "val" first guarantees that fmla[3] exists, if only as the terminator. Other formulas
  // are ignored, as only constants can be stored: "val 16667" gives 16667.
  if (name == nullptr || fmla == nullptr || std::strncmp(fmla, "val", 3) != 0 || fmla[3] != ' ') return;
  const char *p = fmla + 3;
  while (*p == ' ') p++;
  const long long v = std::strtoll(p, nullptr, 10);
  Drawingml_Escher_setShapeAdjustment(b, name, v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v));
}

// 11. The text body's anchor, insets, wrap and flow.
void bodyProperties(const NodeMngr_Node *body, Drawingml_Escher *b) {
  const int32_t anchor = codeOf(attr(body, "anchor"), {"t", "b", "ctr", "just", "dist"}, 0);
  // The anchor is written even when the attribute is absent, as 0 for "t"; if it cannot be stored,
  // the rest of the body is skipped.
  if (!Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_textAnchor, uint32_t(anchor))) return;
  static const struct {
    const char *name;
    uint32_t id;
  } kInsets[] = {{"bIns", Drawingml_Escher_Prop_textBottom},
                 {"tIns", Drawingml_Escher_Prop_textTop},
                 {"lIns", Drawingml_Escher_Prop_textLeft},
                 {"rIns", Drawingml_Escher_Prop_textRight}};
  for (const auto &inset : kInsets) {
    // An absent inset is left unwritten, so it stays distinguishable from an inset of zero.
    if (attr(body, inset.name) == nullptr) continue;
    // Insets go from EMU to 16.16 inches: 457200 EMU is half an inch and gives 32768.
    const int32_t value = FixedMath_divRounded(number(body, inset.name, 0), 914400);
    if (!Drawingml_Escher_addShapeProperty(b, inset.id, uint32_t(value))) break;
  }
  // Only "none" is recorded; other wrap values leave the property untouched.
  if (const char *wrap = attr(body, "wrap"); wrap != nullptr && std::strcmp(wrap, "none") == 0)
    Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_wrapText, Drawingml_Escher_NoWrap);
  if (const char *vert = attr(body, "vert")) {
    // The flow code is the list position: "horz" is 0, "vert270" is 2, and an unknown direction
    // falls back to 0.
    const int32_t flow =
        codeOf(vert, {"horz", "vert", "vert270", "wordArtVert", "eaVert", "mongolianVert", "wordArtVertRtl"}, 0);
    Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_textFlow, uint32_t(flow));
  }
}

// A percentage of autofit: 1/1000 percent, or a '%' text taken by its whole part, as 16.16 percent.
int32_t percentage(const char *text) {
  if (std::strchr(text, '%') != nullptr) {
    const long long whole = std::strtoll(text, nullptr, 10);
    // The limits are tested before multiplying, since 32767 is the largest whole percentage that
    // fits 16.16. "62.5%" counts as 62 and gives 4063232.
    return whole > 32767 ? INT32_MAX : whole < -32768 ? INT32_MIN : int32_t(whole * 65536);
  }
  // "62500" is 62.5 percent and gives 4096000, so this form keeps the fraction that the '%' form
  // drops.
  return FixedMath_divRounded(int32_t(std::strtol(text, nullptr, 10)), 1000);
}

// 12. The font scale and line-height reduction of a normal autofit.
void autofit(const NodeMngr_Node *fit, Drawingml_Escher *b) {
  if (const char *scale = attr(fit, "fontScale"))
    Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_fontScale, uint32_t(percentage(scale)));
  // Stored as the height that remains: 6553600 is 100 percent in 16.16, so a reduction of "20000"
  // leaves 80 percent, 5242880. The subtraction is done in 64 bits because the reduction may be at
  // either 32-bit limit.
  if (const char *reduction = attr(fit, "lnSpcReduction"))
    Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_lineHeight,
                                      uint32_t(int64_t{6553600} - percentage(reduction)));
}

// 13. A hidden shape.
void visibility(const NodeMngr_Node *cNvPr, Drawingml_Escher *b) {
  const char *hidden = attr(cNvPr, "hidden");
  if (hidden == nullptr) return;
  // The current flags are read first so that their other bits survive, because writing the
  // property replaces the whole number.
  const Escher_PropertyEntry *e = Drawingml_Escher_getShapeProperty(b, Drawingml_Escher_Prop_shapeFlags);
  // 0x20000 is set for hidden and visible alike, so an explicit "0" is also recorded; bit 2 then
  // carries the state itself.
  uint32_t flags = (e != nullptr ? e->number : 0) | 0x20000u;
  if (std::strcmp(hidden, "true") == 0 || std::strcmp(hidden, "1") == 0)
    flags |= 2u;
  else
    flags &= ~2u;
  Drawingml_Escher_addShapeProperty(b, Drawingml_Escher_Prop_shapeFlags, flags);
}

void convertNode(Drawingml_AutoShape *context, const NodeMngr_Node *node, Drawingml_Escher *b,
                 const Drawingml_Theme *theme) {
  const Tags &t = tags();
  // Called without a tag test, like getFillColourValue below, because both decide for themselves
  // whether the node concerns them.
  shapeStyle(node, b, theme);
  if (is(node, t.prstGeom)) presetGeometry(node, b);
  if (is(node, t.blip)) picture(context, node, b);
  if (is(node, t.srcRect)) crop(node, b);
  if (is(node, t.custGeom)) customGeometry(node, b);
  if (isAny(node, t.xfrm)) transform(node, b);
  Drawingml_AutoShape_getFillColourValue(node, b, theme);
  // getFillColourValue does not handle gradients, so they are converted here, and only when the
  // parent is a fill holder.
  if (is(node, t.gradFill) && Drawingml_Autoshape_isFillHolder(node->parent))
    Drawingml_Autoshape_setGradientFill(b, node, theme);
  if (is(node, t.grpFill) && (isAny(node->parent, t.spPr) || isAny(node->parent, t.grpSpPr)))
    Drawingml_Escher_setGroupShapeColor(b);
  // An ln with any other parent is ignored, so it cannot change the shape's outline.
  if (is(node, t.ln) && isAny(node->parent, t.spPr)) line(node, b, theme);
  if (is(node, t.headEnd)) arrowhead(node, b, true);
  if (is(node, t.tailEnd)) arrowhead(node, b, false);
  // Only guides inside avLst set adjust values; gd elements under other parents are skipped.
  if (is(node, t.gd) && is(node->parent, t.avLst)) adjustValue(node, b);
  if (is(node, t.bodyPr)) bodyProperties(node, b);
  if (is(node, t.normAutofit)) autofit(node, b);
  if (isAny(node, t.cNvPr)) visibility(node, b);
}

}  // namespace

// Converts start and all its descendants, then reports through next the first node after the
// subtree, so a caller can resume its own walk there. With a null builder it only finds that node.
void Drawingml_AutoShape_getShapeProperties(Drawingml_AutoShape *context, const NodeMngr_Node *start,
                                            Drawingml_Escher *builder, const NodeMngr_Node **next) {
  const NodeMngr_Node *node = start;
  const auto *theme = context != nullptr ? static_cast<const Drawingml_Theme *>(context->theme) : nullptr;
  // start is tested separately because it need not count as its own descendant; the walk ends at
  // the first node outside the subtree.
  for (; node != nullptr && (node == start || NodeMngr_isDescendantNode(start, node)); node = node->next)
    if (builder != nullptr) convertNode(context, node, builder, theme);
  if (next != nullptr) *next = node;
}

void Drawingml_AutoShape_getFillColourValue(const NodeMngr_Node *fill, Drawingml_Escher *builder,
                                            const Drawingml_Theme *theme) {
  const Tags &t = tags();
  if (fill == nullptr || builder == nullptr) return;
  bool inBackground = false;
  // Climbs through all ancestors until a bgPr is found, so a background's fill counts at any depth
  // below it.
  for (const NodeMngr_Node *up = fill->parent; up != nullptr && !inBackground; up = up->parent)
    inBackground = is(up, t.bgPr);
  // Accepts a background reference, a fill inside bgPr, or a fill whose parent is a fill holder.
  // Other fills are ignored so that they do not recolour the shape.
  if (!is(fill, t.bgRef) && !inBackground && !Drawingml_Autoshape_isFillHolder(fill->parent)) return;
  if (is(fill, t.noFill)) {
    Drawingml_Escher_addShapeProperty(builder, kFillFlags, Drawingml_Escher_NotFilled);
    return;
  }
  // Fills without a single colour, such as gradients, leave holder null and change nothing here.
  const NodeMngr_Node *holder = nullptr;
  if (is(fill, t.solidFill) || is(fill, t.bgRef))
    holder = fill;
  else if (is(fill, t.pattFill))
    holder = child(fill, t.bgClr);
  if (holder == nullptr) return;
  // The fill is switched on only after its colour is stored, so an unreadable colour leaves the
  // earlier fill state in place.
  if (storeColour(builder, holder, Edr_Style_PropertyType_Color, Escher_Prop_fillColor, theme))
    Drawingml_Escher_addShapeProperty(builder, kFillFlags, Drawingml_Escher_Filled);
}

void Drawingml_AutoShape_getShapeTransformation(const NodeMngr_Node *xfrm, Drawingml_Escher *builder) {
  if (xfrm == nullptr || builder == nullptr) return;
  // The flips go in the order vertical, horizontal. The call also rewrites a rotation already
  // stored, so it should run once per transform and after the rotation.
  Drawingml_Escher_setShapeTransformation(builder, number(xfrm, "flipV", 0), number(xfrm, "flipH", 0));
}

// Fills rectangle with x, y, width and height and returns 1, or returns 0 with rectangle
// untouched. childSpace selects the group's child offset and extent instead of its own.
int Drawingml_AutoShape_processXfrm(const NodeMngr_Node *xfrm, int32_t rectangle[4], int childSpace, int raw) {
  const Tags &t = tags();
  if (rectangle == nullptr || !isAny(xfrm, t.xfrm)) return 0;
  const NodeMngr_Node *off = child(xfrm, childSpace ? t.chOff : t.off);
  const NodeMngr_Node *ext = child(xfrm, childSpace ? t.chExt : t.ext);
  // The extent is required, whereas a missing offset just places the box at 0, 0.
  if (ext == nullptr) return 0;
  rectangle[0] = off != nullptr ? number(off, "x", 0) : 0;
  rectangle[1] = off != nullptr ? number(off, "y", 0) : 0;
  rectangle[2] = number(ext, "cx", 0);
  rectangle[3] = number(ext, "cy", 0);
  // Unless raw is set, EMU become 16.16 inches: 1828800 gives 131072, two inches.
  if (!raw)
    for (int i = 0; i < 4; ++i) rectangle[i] = FixedMath_divRounded(rectangle[i], 914400);
  return 1;
}

// Returns a buffer the caller must release with Pal_Mem_free, or null when the id cannot be
// resolved.
char *Drawingml_AutoShape_getRidPath(const Drawingml_AutoShape *context, const char *rid) {
  if (context == nullptr || rid == nullptr) return nullptr;
  auto resolve = reinterpret_cast<Drawingml_AutoShape_ResolveFn>(context->handlers[0].function);
  if (resolve == nullptr) return nullptr;
  int32_t size = 256;
  // The first try uses 256 bytes; if the resolver fails but reports the size it needs, one more
  // try is made with exactly that size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto *buffer = static_cast<char *>(Pal_Mem_malloc(size_t(size)));
    if (buffer == nullptr) return nullptr;
    buffer[0] = 0;
    // Stays -1 when the resolver reports no size, which marks a failure that a larger buffer would
    // not cure.
    int32_t needed = -1;
    if (resolve(context->handlers[0].user, rid, buffer, size, &needed)) {
      // Terminated here as well, so the result is a valid string even if the resolver filled the
      // whole buffer.
      buffer[size - 1] = 0;
      return buffer;
    }
    Pal_Mem_free(buffer);
    if (needed < 0 || attempt == 1) return nullptr;
    // A reported size of 0 is raised to 1, because the first and last bytes of the buffer are
    // written unconditionally.
    size = needed > 0 ? needed : 1;
  }
  return nullptr;
}
