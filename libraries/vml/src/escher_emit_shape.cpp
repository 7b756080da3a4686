// Office Art shapes emitted into the document model: a shape's style objects, its outline with extra paths
// and dashes, its pictures, and a group's children, each followed by the reader's shape callback.
#include <cstdint>
#include <cstdlib>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "escher_emit_internal.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "vml/escher.h"
#include "vml/escher_dash.h"
#include "vml/escher_drawing.h"
#include "vml/escher_emit.h"
#include "vml/escher_gradient.h"
#include "vml/escher_metadata.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "vml/escher_record.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using namespace escher;

// Turns one shape of an Office Art drawing into a run of style objects followed by paths and
// pictures, ending with the reader's shape callback. Escher_emitShape settles the rectangle,
// rotation and flips, then passes groups to emitGroup, which comes back to it for each direct
// child, and other shapes to emitOther. emitOther collects fill, stroke and turn in a
// ShapeEmission, and the outline and picture steps work from that shared state. Styles are
// appended ahead of the path they apply to, so the order of the calls matters. A non-zero long is
// an error and ends the sequence.
constexpr uint32_t kFilledBit = 0x10;  // of the fill booleans
constexpr uint32_t kLineBit = 0x08;    // of the line booleans
constexpr int32_t kDefaultContrast = 0x10000;
// Full opacity on the scale the pictures take; readFill maps an alpha of 255 to the same 65536.
constexpr int32_t kOpaque = 0x10000;
// DrawingML custom geometry, drawn as a freeform.
constexpr uint32_t kCustomGeometry = 187;
constexpr uint32_t kPictureFrame = 75;
constexpr uint32_t kRect = 1;
// The DrawingML presets that show the picture of their fill: rectangles with plain, round or cut corners.
constexpr uint32_t kPicturePresets[] = {95, 142, 149, 150, 151, 152, 155, 156, 157, 158};

// Null for a null shape, an absent property or one of another kind, so callers can pass a master
// that may not exist and test a single pointer.
const Escher_PropertyEntry *numberOf(const Escher_Shape *s, uint32_t id) {
  if (s == nullptr) return nullptr;
  const Escher_PropertyEntry *e = Escher_Properties_findProp(id, s->properties);
  return e != nullptr && e->kind == Escher_PropKind_Number ? e : nullptr;
}
// The shape's property, else the master's.
const Escher_PropertyEntry *ownOrMaster(const Escher_Shape *s, const Escher_Shape *master, uint32_t id) {
  // The test is for presence, not kind: a property of the shape hides the master's even when it
  // holds no number. The shape itself must not be null.
  const Escher_PropertyEntry *e = Escher_Properties_findProp(id, s->properties);
  if (e == nullptr && master != nullptr) e = Escher_Properties_findProp(id, master->properties);
  return e;
}
bool nonZero(const Escher_PropertyEntry *e) {
  return e != nullptr && e->kind == Escher_PropKind_Number && e->number != 0;
}

// Inserting as last child keeps successive calls in order, which puts a style ahead of the path
// appended after it.
long append(Edr *document, Edr_Object *group, const Edr_Style_Property *p) {
  return Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, p);
}
// The value is cut to 16 bits, so this suits enumeration words; lengths go through appendLength,
// which keeps all 32.
long appendWord(Edr *document, Edr_Object *group, int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, uint16_t(value));
  return append(document, group, &p);
}
long appendLength(Edr *document, Edr_Object *group, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return append(document, group, &p);
}
long appendPosition(Edr *document, Edr_Object *group, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins, x,
                                y);
  return append(document, group, &p);
}

// The kinds colourOf may copy whole: no colour, a direct colour or a colour index. A stored
// property of another kind makes it fall back to a standard colour.
bool keepsStoredColour(const Edr_Style_Property *p) {
  return p->value == Edr_Style_PropertyValue_None || p->value == Edr_Style_PropertyValue_Kind_Color ||
         p->value == Edr_Style_PropertyValue_Kind_ColorIndex;
}

void setRgba(Edr_Style_Property *p, int32_t id, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const Edr_Style_Color c = {r, g, b, a};
  Edr_Style_setPropertyColor(p, id, &c);
}
// A negative alpha keeps the one the standard colour comes with.
void setStandard(Edr_Style_Property *p, int32_t id, int n, int alpha) {
  Edr_Style_Color c;
  Edr_Style_setStandardColor(&c, n);
  if (alpha >= 0) c.a = uint8_t(alpha);
  Edr_Style_setPropertyColor(p, id, &c);
}

// The colour a colour property gives, into p (id `id`); `line` reads the word by the line's rules, and
// `standard` is the standard colour of an absent one (drawn without the alpha).
long colourOf(const Escher_PropertyEntry *word, bool line, int standard, uint8_t alpha, int32_t id,
              Edr_Style_Property *p) {
  // Serves a property that is present but unusable, whereas `standard` serves an absent one; this
  // fallback does take the caller's alpha.
  const int otherwise = line ? 1 : 16;  // black lines, white fills
  if (word == nullptr) {
    setStandard(p, id, standard, -1);
    return 0;
  }
  if (word->kind == Escher_PropKind_Style) {
    // The DrawingML bridge's stored colour, used as it stands when it is one.
    if (word->style != nullptr && keepsStoredColour(word->style)) {
      // The id is written after the copy because the stored property may carry another one. The
      // caller's alpha is not applied to a copied colour.
      long err = Edr_Style_copyProperty(p, word->style);
      p->id = id;
      return err;
    }
    setStandard(p, id, otherwise, alpha);
    return 0;
  }
  if (word->kind != Escher_PropKind_Number) {
    setStandard(p, id, otherwise, alpha);
    return 0;
  }
  const ColourWord c = line ? lineColourOf(word->number) : fillColourOf(word->number);
  // A scheme colour stays an index instead of being resolved to channels here.
  if (c.kind == kColourScheme)
    Edr_Style_setPropertyColorIndex(p, id, uint16_t(c.index), alpha);
  else
    setRgba(p, id, c.red, c.green, c.blue, alpha);
  return 0;
}

// The master shape of a Word picture drawing: its background when the id matches, else its first shape of
// the id.
const Escher_Shape *masterOf(const Escher *reader, const Escher_Shape *shape) {
  const Escher_PropertyEntry *id = numberOf(shape, Escher_Prop_hspMaster);
  const Escher_Drawing *d = reader->wordPicture;
  // nonZero also rejects a null id, so id can be dereferenced below; an id of zero counts as
  // having no master.
  if (reader->drawingML || d == nullptr || !nonZero(id)) return nullptr;
  if (d->background.id == id->number) return &d->background;
  for (int32_t i = 0; i < d->shapeCount; ++i)
    if (d->shapes[i].id == id->number) return &d->shapes[i];
  return nullptr;
}

// Display None on the group's attribute style rule, made when it has none.
long hideGroup(Edr *document, Edr_Object *group) {
  Edr_StyleRule *rule = nullptr;
  // Starting from the group's present rule keeps the properties already in it; a new rule is made
  // only when the lookup succeeds and yields none.
  long err = Edr_Obj_getGroupAttrStyleRule(document, group, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None);
  if (err == 0) err = Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
  // A failure before the rule is handed to the group has to destroy it here.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return Edr_Obj_setGroupAttrStyleRule(document, group, rule);
}

// A group adds no object of its own: its children go straight into the same parent, placed within
// the group's rectangle.
long emitGroup(Edr *document, Edr_Object *parent, Escher *reader, Escher_Drawing *drawing, int32_t index, Escher_Rect r,
               int32_t f, int32_t inherited, bool flipH, bool flipV) {
  Escher_Shape *shape = &drawing->shapes[index];
  Turn turn = {};
  bool turned = f != 0 || inherited != 0;
  int32_t rot = 0;
  if (turned) {
    // True when exactly one extent is negative, so -200 by 100 is opposite and -200 by -100 is
    // not. A zero extent rules it out.
    const bool opposite = (r.width < 0) != (r.height < 0) && r.width != 0 && r.height != 0;
    // The group turns about its centre: x 100 and width 301 give 150 + 100 = 250. The sum is made
    // in 64 bits so that extreme rectangles wrap instead of overflowing.
    turn =
        turnAbout({static_cast<int32_t>(int64_t{r.width / 2} + r.x), static_cast<int32_t>(int64_t{r.height / 2} + r.y)},
                  flipH, flipV, opposite, f, inherited, false);
    rot = turn.rotation;
  } else {
    // Without rotation no turn is built; the flips go into the rectangle itself, which the
    // children and the callback then receive, and rot stays 0.
    flipPlacement(&r, flipH, flipV);
  }
  // When the inherited and the resulting rotation are both zero, the children are placed without
  // the turn even though one was computed.
  const bool mapped = turned && (inherited | rot) != 0;
  // Descendants follow their group in the array, so the scan ends at the first shape no deeper
  // than the group. With depths 1, 2, 3, 2, 1 and the group at index 0, it emits indices 1 and 3,
  // leaves 2 to the nested group at 1, and stops at 4.
  for (int32_t j = index + 1; j < drawing->shapeCount && drawing->shapes[j].depth > shape->depth; ++j) {
    if (drawing->shapes[j].depth != shape->depth + 1) continue;
    // Polled before each direct child, so a large drawing can be abandoned between shapes; the
    // shutdown result is returned as the error.
    if (long err = Pal_Thread_testShutdown(); err != 0) return err;
    const Escher_Rect child = childRect(r, drawing->shapes[j], mapped ? &turn : nullptr, flipH, flipV);
    // The group's resulting rotation becomes the child's inherited one. A deleted child returns 0
    // and the loop goes on.
    if (long err = Escher_emitShape(document, parent, reader, drawing, j, &child, rot); err != 0) return err;
  }
  // The group is reported after its children, and not at all when one of them failed.
  return reader->callbacks.shape(reader->userData, parent, shape, &r, rot);
}

// Everything a shape's emission holds until it ends.
struct ShapeEmission {
  Edr *document = nullptr;
  Escher *reader = nullptr;
  Escher_Shape *shape = nullptr;
  Edr_Object *parent = nullptr;
  // Receives the outline's styles and paths: the parent, or transformGroup once the shape is
  // turned. Pictures and the callback use parent instead.
  Edr_Object *target = nullptr;
  Edr_Object *transformGroup = nullptr;
  bool turned = false;
  // Meaningful only while turned is true.
  Wasp_Transform transform = {};
  Edr_Style_Property fill;
  Edr_Style_Property stroke;
  bool filled = false, stroked = false;
  // The gradient stays owned here to the end, while the paths and extras below are owned only
  // until emission hands them on.
  Edr_Style_Gradient *gradient = nullptr;
  Wasp_Path *path = nullptr;
  Wasp_Path *dashed = nullptr;
  Escher_ExtraPath *extras = nullptr;

  ShapeEmission() {
    Edr_Style_initialiseProperty(&fill);
    Edr_Style_initialiseProperty(&stroke);
  }
  // Runs on every way out of emitOther, early error returns included. A null pointer means the
  // object was never made or has been handed on, so whoever passes one on must clear the member.
  ~ShapeEmission() {
    Edr_Style_destroyProperty(&fill);
    Edr_Style_destroyProperty(&stroke);
    if (gradient != nullptr) Edr_Style_Gradient_destroy(gradient);
    if (path != nullptr) Wasp_Path_destroy(path);
    if (dashed != nullptr) Wasp_Path_destroy(dashed);
    Escher_destroyExtraPaths(extras);
    if (transformGroup != nullptr) Edr_Obj_releaseHandle(document, transformGroup);
  }
  // A copy would free the same paths, gradient and handle twice.
  ShapeEmission(const ShapeEmission &) = delete;
  ShapeEmission &operator=(const ShapeEmission &) = delete;
};

long appendTransform(ShapeEmission &e) {
  // The property holds the matrix by pointer, hence the heap. There is no separate free:
  // destroying p below is what releases it, also when the append fails.
  auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  if (m == nullptr) return escher_err::kNoMemory;
  *m = {e.transform.a, e.transform.b, e.transform.c, e.transform.d, e.transform.tx, e.transform.ty};
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, m);
  long err = append(e.document, e.target, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// The fill of the shape into e.fill, with its gradient and whether its fill picture shows.
long readFill(ShapeEmission &e, const Escher_Shape *master, uint32_t drawType, bool *fillPicture,
              int32_t *fillPictureOpacity) {
  const Escher_Shape *s = e.shape;
  // The shape's own numeric opacity wins over the master's; with neither, alphaOf is given null.
  const uint8_t alpha =
      alphaOf(numberOf(s, Escher_Prop_fillOpacity) != nullptr ? numberOf(s, Escher_Prop_fillOpacity)
                                                              : numberOf(master, Escher_Prop_fillOpacity));
  const int absent =
      e.reader->drawingML && Escher_Properties_findProp(Escher_Prop_fNoHitTestPicture, s->properties) == nullptr ? 17
                                                                                                                 : 16;
  if (long err = colourOf(ownOrMaster(s, master, Escher_Prop_fillColor), false, absent, alpha,
                          Edr_Style_PropertyType_Color, &e.fill);
      err != 0)
    return err;
  const Escher_PropertyEntry *fillType = numberOf(s, Escher_Prop_fillType);
  // Only the shape's own fill type is looked at, not the master's. Without one the plain colour
  // stands alone and no fill picture shows.
  if (fillType == nullptr) return 0;
  Escher_GradientDesc *desc = nullptr;
  long err = Escher_GradientDesc_create(int32_t(fillType->number), &desc);
  if (err != 0) return err;
  // The gradient's first colour starts as the fill colour just read, so colourOf has to run before
  // this. A fill that is an index or no colour starts from opaque white.
  desc->first.isIndex = 0;
  if (e.fill.value == Edr_Style_PropertyValue_Kind_Color)
    desc->first.c.color = e.fill.data.color;
  else
    desc->first.c.color = {255, 255, 255, 255};
  err = Escher_readGradient(desc, s->properties);
  if (err == 0) err = Escher_makeGradient(desc, &e.gradient);
  // Destroyed ahead of the error check so that failure and success both free it.
  Escher_GradientDesc_destroy(desc);
  if (err != 0) return err;
  const int32_t t = int32_t(fillType->number);
  // A gradient is kept only for types 5 to 7 and 10 to 13. One built for type 8, say, is dropped,
  // which lets the fill picture test below succeed.
  const bool isGradient = t == 5 || t == 6 || t == 7 || (t >= 10 && t <= 13);
  if (e.gradient != nullptr && !isGradient) {
    Edr_Style_Gradient_destroy(e.gradient);
    e.gradient = nullptr;
  }
  // Only a shape drawn as a rectangle shows its fill picture, and a gradient rules it out. The
  // alpha is rescaled from 255 to 65536: 128 gives 8388608 / 255 = 32896, the fraction dropped.
  if (e.gradient == nullptr && drawType == kRect) {
    *fillPicture = true;
    *fillPictureOpacity = static_cast<int32_t>(int64_t{alpha} * 65536 / 255);
  }
  return 0;
}

// The stroke colour of the shape into e.stroke.
long readStroke(ShapeEmission &e, const Escher_Shape *master) {
  const Escher_Shape *s = e.shape;
  const Escher_PropertyEntry *opacity = numberOf(s, Escher_Prop_lineOpacity);
  if (opacity == nullptr) opacity = numberOf(master, Escher_Prop_lineOpacity);
  // Worked out ahead of the colour because an alpha of zero discards the colour word below.
  const uint8_t alpha = alphaOf(opacity);
  const Escher_PropertyEntry *word = ownOrMaster(s, master, Escher_Prop_lineColor);
  // A line with no opacity at all is drawn as if it named no colour.
  if (alpha == 0) word = nullptr;
  return colourOf(word, true, e.reader->drawingML ? 17 : 1, alpha, Edr_Style_PropertyType_WenaxStrokeColor, &e.stroke);
}

// One end's arrowhead: its cap style and triangle, and the length the line's end moves back by.
long emitArrowhead(ShapeEmission &e, uint32_t typeId, uint32_t widthId, uint32_t lengthId, int32_t capId,
                   int32_t lineWidth, int32_t *shortening, bool *capSet) {
  const Escher_Shape *s = e.shape;
  const Arrowhead a = arrowheadOf(numberOf(s, typeId), numberOf(s, widthId), numberOf(s, lengthId), lineWidth);
  // The outputs stay untouched, so the Outline keeps its zero shortening and its cap flag stays
  // false.
  if (!a.drawn) return 0;
  long err = appendWord(e.document, e.target, capId,
                        a.cap == kCapTriangle ? Edr_Style_PropertyValue_Triangle : Edr_Style_PropertyValue_Butt);
  if (err == 0) err = appendLength(e.document, e.target, Edr_Style_PropertyType_WenaxTriangleCapLength, a.capLength);
  if (err == 0) err = appendLength(e.document, e.target, Edr_Style_PropertyType_WenaxTriangleCapWidth, a.capWidth);
  *shortening = a.lineShortening;
  *capSet = true;
  return err;
}

// The preset list restricts DrawingML shapes only; other readers show pictures on any type.
bool showsPictures(const Escher *reader, uint32_t type) {
  if (!reader->drawingML) return true;
  for (uint32_t t : kPicturePresets)
    if (t == type) return true;
  return false;
}

// The outline in emission order: the path style, the fill, the stroke, the position, the turn, the path,
// its extra paths and its separately stroked dashes.
struct Outline {
  // Can differ from the shape's own type: 0 stands for a freeform, whose outline comes from its
  // properties.
  uint32_t drawType;
  int32_t width;  // the stroke's
  int32_t style;  // the path style
  // How far arrowheads pull the line's ends back; both stay 0 without them.
  int32_t startLength, endLength;
  // Set when a cap style was appended, telling emitOutline to put the butt cap back afterwards.
  bool startCap, endCap;
};

// Builds the path in local coordinates around its own origin; emitPath places it with a position
// style. Flips are expressed as negative extents.
long buildPath(ShapeEmission &e, Outline &o, const Escher_Rect &r, bool flipH, bool flipV) {
  const int32_t W = r.width, H = r.height;
  long err = Wasp_Path_create(&e.path, 0x10000);
  if (err != 0) return err;
  if (!e.reader->drawingML && e.shape->type == kPictureFrame && e.stroked) {
    // The frame goes round the picture, half its stroke outside.
    const int32_t h = o.width / 2;
    // With a stroke of 20 round a 100 by 50 picture, h is 10 and the frame runs from -10, -10 to
    // 110, 60, so the stroke's inner edge meets the picture's edge.
    err = Wasp_Path_moveTo(e.path, -h, -h);
    if (err == 0) err = Wasp_Path_lineTo(e.path, W + h, -h);
    if (err == 0) err = Wasp_Path_lineTo(e.path, W + h, H + h);
    if (err == 0) err = Wasp_Path_lineTo(e.path, -h, H + h);
    if (err == 0) err = Wasp_Path_close(e.path);
    // Replaces the round join emitOutline appended earlier, giving the frame sharp corners; it
    // must come before the path is appended.
    if (err == 0)
      err = appendWord(e.document, e.target, Edr_Style_PropertyType_WenaxJoinStyle, Edr_Style_PropertyValue_Mitre);
    return err;
  }
  err = Escher_makePath(e.reader->ctx, o.drawType, flipH ? -W : W, flipV ? -H : H, Escher_Shape_getAdj, e.shape,
                        0x10000, e.path, &e.extras);
  // The ends move back only after the path is complete, by the lengths emitArrowhead reported.
  if (err == 0 && (o.startLength != 0 || o.endLength != 0))
    err = Wasp_Path_moveArrowHeads(e.path, o.startLength, o.endLength);
  return err;
}

// Dashes, stroked apart from the outline, for a line without arrowheads.
long dash(ShapeEmission &e, Outline &o) {
  const Escher_PropertyEntry *dashing = numberOf(e.shape, Escher_Prop_lineDashing);
  // A line with an arrowhead at either end leaves here with its style unchanged and so keeps its
  // plain stroke.
  if (!e.stroked || !nonZero(dashing) || o.width == 0 || nonZero(numberOf(e.shape, Escher_Prop_lineStartArrowhead)) ||
      nonZero(numberOf(e.shape, Escher_Prop_lineEndArrowhead)))
    return 0;
  const Escher_PropertyEntry *capProp = numberOf(e.shape, Escher_Prop_lineEndCapStyle);
  // Without the property cap is 2, which passes the test at the end and appends no cap style.
  const int32_t cap = capProp != nullptr ? int32_t(capProp->number) : 2;
  long err = Escher_dashPath(e.reader->ctx, e.path, int32_t(dashing->number), cap, o.width, &e.dashed);
  if (err != 0) return err;
  // The dashes take over the stroke, so it leaves the outline's own style. A filled shape keeps
  // its fill, and emitPath draws e.dashed over it.
  o.style = dashedOutlineStyleOf(o.style);
  if (o.style == Edr_Style_PropertyValue_None) {
    // A stroke-only outline is its dashes.
    Wasp_Path_destroy(e.path);
    // Ownership moves to path. Clearing dashed keeps the destructor from freeing it twice and
    // emitPath from drawing the dashes again.
    e.path = e.dashed;
    e.dashed = nullptr;
    o.style = Edr_Style_PropertyValue_Stroked;
  }
  if (cap == 0 || cap == 1) {
    const int32_t v = cap == 0 ? Edr_Style_PropertyValue_Round : Edr_Style_PropertyValue_Square;
    err = appendWord(e.document, e.target, Edr_Style_PropertyType_WenaxStartCapStyle, v);
    if (err == 0) err = appendWord(e.document, e.target, Edr_Style_PropertyType_WenaxEndCapStyle, v);
    o.startCap = o.endCap = true;
  }
  return err;
}

long emitPath(ShapeEmission &e, Outline &o, const Escher_Rect &r, bool flipH, bool flipV) {
  Edr *doc = e.document;
  long err = appendWord(doc, e.target, Edr_Style_PropertyType_WenaxPathStyle, o.style);
  // Any style but Stroked carries a fill here: emitOther skips the outline for None, and dash
  // turns None into Stroked.
  const bool hasFill = o.style != Edr_Style_PropertyValue_Stroked;
  if (err == 0 && hasFill) {
    if (e.gradient != nullptr) {
      // g is not destroyed, because the gradient still belongs to e and is freed with it.
      Edr_Style_Property g;
      Edr_Style_initialiseProperty(&g);
      Edr_Style_setPropertyGradient(&g, e.gradient);
      err = append(doc, e.target, &g);
    } else {
      err = append(doc, e.target, &e.fill);
    }
  }
  if (err == 0 && e.stroked) err = append(doc, e.target, &e.stroke);
  // A turned shape writes its width even when unstroked, so that the zero emitOther picks for a
  // shape with neither fill nor stroke takes effect.
  if (err == 0 && (e.stroked || e.turned))
    err = appendLength(doc, e.target, Edr_Style_PropertyType_WenaxStrokeWidth, o.width);
  // The path's origin is the bottom left corner, and each flip moves it to the opposite edge
  // because that extent is negated. A rectangle at 100, 200 of 50 by 30 gives 100, 230 unflipped
  // and 150, 200 with both flips.
  if (err == 0)
    err = appendPosition(doc, e.target, static_cast<int32_t>(int64_t{r.x} + (flipH ? r.width : 0)),
                         static_cast<int32_t>(int64_t{r.y} + (flipV ? 0 : r.height)));
  if (err == 0 && e.turned) err = appendTransform(e);
  if (err != 0) return err;
  Wasp_Path *path = e.path;
  // Cleared before the call because the path is handed over whatever the result; left in place, it
  // would be freed again by the destructor after an error.
  e.path = nullptr;
  if ((err = Edr_Primitive_path(doc, e.target, Edr_InsertPosition_LastChild, nullptr, path)) != 0) return err;
  Escher_ExtraPath *extras = e.extras;
  e.extras = nullptr;
  // The extra paths are offered the plain fill even where the main path took the gradient, and
  // null when the shape is unfilled.
  err = Escher_emitExtraPaths(extras, e.reader, doc, e.target, e.filled ? &e.fill : nullptr, o.startLength, o.endLength,
                              o.style);
  if (err != 0 || e.dashed == nullptr) return err;
  // The outline's path style is still in force, so it is switched to stroke only before the dashes
  // go in on top.
  err = appendWord(doc, e.target, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked);
  if (err != 0) return err;
  Wasp_Path *dashed = e.dashed;
  e.dashed = nullptr;
  return Edr_Primitive_path(doc, e.target, Edr_InsertPosition_LastChild, nullptr, dashed);
}

// The outline of a DrawingML preset, drawn by its compiled program.
long emitPreset(ShapeEmission &e, Outline &o, const Escher_Rect &r, bool flipH, bool flipV) {
  long err = appendLength(e.document, e.target, Edr_Style_PropertyType_WenaxStrokeWidth, o.width);
  // The vertical origin is the reverse of emitPath's: with y 200 and height 30 it is 200 unflipped
  // and 230 flipped. emitOther picks the centre of the turn to match.
  if (err == 0)
    err = appendPosition(e.document, e.target, r.x, static_cast<int32_t>(int64_t{r.y} + (flipV ? r.height : 0)));
  if (err == 0 && e.turned) err = appendTransform(e);
  if (err != 0) return err;
  // Stroke, gradient and fill are lent for the call and remain e's to free; null marks a part the
  // shape lacks.
  return Escher_Metadata_createShape(e.reader, e.shape, e.document, e.target, flipH ? -r.width : r.width,
                                     flipV ? -r.height : r.height, o.startLength, o.endLength,
                                     e.stroked ? &e.stroke : nullptr, e.gradient, e.filled ? &e.fill : nullptr, nullptr);
}

long emitOutline(ShapeEmission &e, Outline &o, const Escher_Rect &r, bool flipH, bool flipV) {
  Edr *doc = e.document;
  long err = appendWord(doc, e.target, Edr_Style_PropertyType_WenaxWindingRule,
                        !e.reader->drawingML && fillsEvenOdd(e.shape->type) ? Edr_Style_PropertyValue_EvenOdd
                                                                            : Edr_Style_PropertyValue_NonZero);
  if (err == 0) err = appendWord(doc, e.target, Edr_Style_PropertyType_WenaxJoinStyle, Edr_Style_PropertyValue_Round);
  // Arrowheads come before the path is built, since their shortening decides where its ends lie.
  if (err == 0 && e.stroked && (e.reader->drawingML || takesArrowheads(e.shape->type))) {
    err = emitArrowhead(e, Escher_Prop_lineStartArrowhead, Escher_Prop_lineStartArrowWidth,
                        Escher_Prop_lineStartArrowLength, Edr_Style_PropertyType_WenaxStartCapStyle, o.width,
                        &o.startLength, &o.startCap);
    if (err == 0)
      err =
          emitArrowhead(e, Escher_Prop_lineEndArrowhead, Escher_Prop_lineEndArrowWidth, Escher_Prop_lineEndArrowLength,
                        Edr_Style_PropertyType_WenaxEndCapStyle, o.width, &o.endLength, &o.endCap);
  }
  if (err != 0) return err;
  // Presets bypass buildPath, dash and emitPath altogether; custom geometry shares that route with
  // the shapes of the older formats.
  if (e.reader->drawingML && e.shape->type != kCustomGeometry) {
    err = emitPreset(e, o, r, flipH, flipV);
  } else {
    err = buildPath(e, o, r, flipH, flipV);
    if (err == 0) err = dash(e, o);
    if (err == 0) err = emitPath(e, o, r, flipH, flipV);
  }
  // Caps set for arrowheads or dashes end with this shape.
  if (err == 0 && o.startCap)
    err = appendWord(doc, e.target, Edr_Style_PropertyType_WenaxStartCapStyle, Edr_Style_PropertyValue_Butt);
  if (err == 0 && o.endCap)
    err = appendWord(doc, e.target, Edr_Style_PropertyType_WenaxEndCapStyle, Edr_Style_PropertyValue_Butt);
  return err;
}

long emitPictures(ShapeEmission &e, const Escher_Rect &r, bool fillPicture, int32_t fillPictureOpacity) {
  if (!showsPictures(e.reader, e.shape->type)) return 0;
  Edr_Style_Matrix m = {e.transform.a, e.transform.b, e.transform.c, e.transform.d, e.transform.tx, e.transform.ty};
  // Pictures go into the parent, outside the transform group, so the turn has to travel with each
  // of them as a matrix.
  const Edr_Style_Matrix *turn = e.turned ? &m : nullptr;
  // Keeps the earliest error while still trying the fill picture, so one broken picture does not
  // suppress the other.
  long first = 0;
  if (const Escher_PropertyEntry *pib = numberOf(e.shape, Escher_Prop_pib)) {
    const Escher_PropertyEntry *b = numberOf(e.shape, Escher_Prop_pictureBrightness);
    const Escher_PropertyEntry *c = numberOf(e.shape, Escher_Prop_pictureContrast);
    first = Escher_imageFrame(e.reader, e.shape->properties, e.document, e.parent, int32_t(pib->number), turn, r.x, r.y,
                              r.width, r.height, b != nullptr ? int32_t(b->number) : 0,
                              c != nullptr ? int32_t(c->number) : kDefaultContrast, kOpaque);
  }
  const Escher_PropertyEntry *blip = numberOf(e.shape, Escher_Prop_fillBlip);
  if (fillPicture && blip != nullptr) {
    long err = Escher_imageFrame(e.reader, e.shape->properties, e.document, e.parent, int32_t(blip->number), turn, r.x,
                                 r.y, r.width, r.height, 0, kDefaultContrast, fillPictureOpacity);
    if (first == 0) first = err;
  }
  return first;
}

// Layers the type's defaults, then the master, then the shape, so the shape's word is merged last.
// A missing word leaves the bits as they were.
uint32_t mergedBits(uint32_t defaults, const Escher_Shape *master, const Escher_Shape *shape, uint32_t id) {
  if (const Escher_PropertyEntry *b = numberOf(master, id)) defaults = mergeBooleans(defaults, b->number);
  if (const Escher_PropertyEntry *b = numberOf(shape, id)) defaults = mergeBooleans(defaults, b->number);
  return defaults;
}

long emitOther(Edr *document, Edr_Object *parent, Escher *reader, Escher_Shape *shape, const Escher_Rect &r, int32_t f,
               int32_t inherited, bool flipH, bool flipV) {
  ShapeEmission e;
  e.document = document;
  e.reader = reader;
  e.shape = shape;
  e.parent = parent;
  e.target = parent;
  // The rotation reported to the callback; it stays 0 for an unturned shape.
  int32_t u = 0;
  long err = 0;
  if (f != 0 || inherited != 0) {
    const bool up = !reader->drawingML || shape->type == kCustomGeometry;
    const int32_t W = r.width, H = r.height;
    const bool opposite = (W < 0) != (H < 0) && W != 0 && H != 0;
    // The centre is relative to the path's origin. A 200 by 100 shape turns about 100, 50 when its
    // path starts at the bottom edge and about 100, -50 for a preset, which starts at the top.
    const Turn turn = turnAbout({W / 2, up ? H / 2 : -(H / 2)}, flipH, flipV, opposite, f, inherited, true);
    u = turn.rotation;
    e.transform = turn.transform;
    e.turned = true;
    // A group of its own keeps the transform style to this outline instead of the parent's later
    // children.
    if ((err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &e.transformGroup)) != 0)
      return err;
    e.target = e.transformGroup;
    // The turn holds the flips, so the outline is drawn unflipped.
    flipH = flipV = false;
  }

  Outline o = {shape->type, kDefaultLineWidth, 0, 0, 0, false, false};
  bool fillOn = true, lineOn = true;
  const Escher_Shape *master = nullptr;
  if (!reader->drawingML) {
    const bool vertices = Escher_Properties_findProp(Escher_Prop_pVertices, shape->properties) != nullptr;
    const bool segments = Escher_Properties_findProp(Escher_Prop_pSegmentInfo, shape->properties) != nullptr;
    switch (typeDefaultOf(shape->type, vertices, segments)) {
      // Skips outline and pictures alike, but the reader still hears of the shape.
      case kDrawNothing:
        return reader->callbacks.shape(reader->userData, parent, shape, &r, u);
      case kDrawFreeform:
        o.drawType = 0;
        break;
      case kDrawLineOnly:
        fillOn = false;
        break;
      case kDrawNeither:
        fillOn = lineOn = false;
        break;
      case kDrawFillAndLine:
        break;
    }
    master = masterOf(reader, shape);
  } else if (o.drawType == kCustomGeometry) {
    // Only drawType changes; shape->type keeps its value, which emitOutline tests to choose the
    // path builder over the preset program.
    o.drawType = 0;
  }

  bool fillPicture = false;
  int32_t fillPictureOpacity = kOpaque;
  // The type's default is only the lowest layer, so a line-only type can still end up filled
  // through the master's or the shape's word.
  e.filled = (mergedBits(fillOn ? kFilledBit : 0, master, shape, Escher_Prop_fNoFillHitTest) & kFilledBit) != 0;
  if (e.filled && (err = readFill(e, master, o.drawType, &fillPicture, &fillPictureOpacity)) != 0) return err;
  e.stroked = (mergedBits(lineOn ? kLineBit : 0, master, shape, Escher_Prop_fNoLineDrawDash) & kLineBit) != 0;
  if (e.stroked) {
    if ((err = readStroke(e, master)) != 0) return err;
    // The master's width when it has one, else the shape's own.
    const Escher_PropertyEntry *w = numberOf(master, Escher_Prop_lineWidth);
    o.width = lineWidthOf(w != nullptr ? w : numberOf(shape, Escher_Prop_lineWidth));
  }
  // Has to follow readFill, which decides whether a gradient exists.
  o.style = pathStyleOf(e.filled, e.gradient != nullptr, e.stroked);
  if (o.style == Edr_Style_PropertyValue_None && e.turned) {
    // The turned group still gets its outline, drawn with no width.
    o.style = Edr_Style_PropertyValue_Stroked;
    o.width = 0;
  }
  // With no style the outline is skipped, yet the pictures below are still emitted.
  if (o.style != Edr_Style_PropertyValue_None && (err = emitOutline(e, o, r, flipH, flipV)) != 0) return err;
  // A failing picture leaves the outline standing; its error is still the shape's.
  if ((err = emitPictures(e, r, fillPicture, fillPictureOpacity)) != 0) return err;
  return reader->callbacks.shape(reader->userData, parent, shape, &r, u);
}

}  // namespace

long Escher_emitShape(Edr *document, Edr_Object *parent, Escher *reader, Escher_Drawing *drawing, int32_t index,
                      const Escher_Rect *rect, int32_t inheritedRotation) {
  // Null arguments, an index out of range and a deleted shape all return 0 with nothing emitted
  // and no callback. Index -1 selects the drawing's background.
  if (document == nullptr || reader == nullptr || drawing == nullptr || rect == nullptr) return 0;
  Escher_Shape *shape = nullptr;
  if (index == -1)
    shape = &drawing->background;
  else if (index >= 0 && index < drawing->shapeCount)
    shape = &drawing->shapes[index];
  if (shape == nullptr || (shape->flags & Escher_ShapeFlag_Deleted) != 0) return 0;

  // Hides the whole parent group, not just this shape; emission carries on regardless.
  if (hidesParent(numberOf(shape, Escher_Prop_groupShapeProps))) {
    if (long err = hideGroup(document, parent); err != 0) return err;
  }
  Escher_Rect r = *rect;
  const Escher_PropertyEntry *rotation = numberOf(shape, Escher_Prop_rotation);
  const int32_t f = rotation != nullptr ? int32_t(rotation->number) : 0;
  if (f != 0) {
    int32_t type = 0;
    // A failed type query counts as not being a spreadsheet.
    const bool spreadsheet = Edr_getDocType(document, &type) == 0 && type == edr_doctype::kSsml;
    // A DrawingML shape at depth 0 outside a spreadsheet keeps its anchor as given; elsewhere the
    // rotation decides whether it is swapped. This precedes the group split, so children are laid
    // out in the swapped rectangle.
    if ((!reader->drawingML || shape->depth != 0 || spreadsheet) && rotationSwapsAnchor(f)) swapAnchor(&r);
  }
  const bool flipH = (shape->flags & Escher_ShapeFlag_FlipH) != 0;
  const bool flipV = (shape->flags & Escher_ShapeFlag_FlipV) != 0;
  // The background has index -1 and must not reach emitGroup, which uses the index to address the
  // shape array.
  if ((shape->flags & Escher_ShapeFlag_Group) != 0 && index >= 0)
    return emitGroup(document, parent, reader, drawing, index, r, f, inheritedRotation, flipH, flipV);
  return emitOther(document, parent, reader, shape, r, f, inheritedRotation, flipH, flipV);
}
