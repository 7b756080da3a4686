// Drawing one shape: its flips, rotation and size, group shapes with their child coordinate space, the
// outline from a DrawingML preset's guides, an Office Art preset or a freeform, and the fill, line, picture
// and clip objects made of each outline.
#include "layout/shape.h"
#include "layout/iter.h"
#include "layout/hooks.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "drawing/shapedefinitions.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/stylecontext.h"
#include "layout/errors.h"
#include "layout/limits.h"
#include "layout/paths.h"
#include "layout/state.h"
#include "layout/walk.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/ustrdict.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

constexpr int32_t kDocDocx = 330;
constexpr int32_t kDocXlsx = 331;
constexpr int32_t kDocPptx = 332;
constexpr int32_t kOne = 0x10000;
constexpr int32_t kPathResolution = 0x10000;
// A child that ends with this result is passed over by drawGroupChildren, which goes on with the
// next one. Other errors stop the group.
constexpr long kNothingLaidOut = 4105;
constexpr int32_t kDefaultLineWidth = 910;  // 1 point
// Lengths are 16.16 inches, so this is about a quarter of a point (65536 / 72 / 4 is 227.6). Lines
// this thin or thinner get width 0 and the hairline flag in strokeOf.
constexpr int32_t kHairlineWidth = 227;
constexpr int32_t kFortyFive = 45 << 16;
// One unit less than a full turn of 21600000. A full turn would end exactly where it starts, and
// start and end points alone could not tell it from an empty arc.
constexpr int32_t kMaxSweep = 21599999;
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr double kTiny = 2.2250738585072014e-308;   // 2^-1022
// Radians in one angle unit of the preset guides. 10800000 units are 180 degrees, so one degree is
// 60000 units.
constexpr double kAngleUnit = 3.14159265358979323846 / 10800000.0;
constexpr int32_t kMaxAdjustIndex = 509;

// The pointers are null until they are set through Layout_getOfficeArtHooks. Code here tests each
// one before calling it, and does without the gradient, dash or outline when it is null.
Layout_OfficeArtHooks officeArt{};

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// Without a document the type is 0, which equals none of the three constants, so drawShape then
// follows the branches for other document types.
int32_t docType(const Layout_ShapeFrame *f) {
  return f->context->document != nullptr ? Edr_Internal_docType(f->context->document) : 0;
}

const Edr_Style_Property *prop(const Layout_ShapeFrame *f, int32_t id) {
  return Layout_Drawing_getProperty(f->properties, id);
}

bool isNumber(const Edr_Style_Property *p) { return p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Number; }

int32_t number(const Layout_DrawingProperties *t, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  return isNumber(p) ? p->data.number : fallback;
}

// A number or a length as it stands (angles, 16.16 values).
int32_t scalar(const Layout_DrawingProperties *t, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  if (p == nullptr) return fallback;
  if (p->value == V::Edr_Style_PropertyValue_Kind_Number || p->value == V::Edr_Style_PropertyValue_Kind_Length)
    return p->data.number;
  return fallback;
}

// An EMU number converted to 16.16 inches (rounded), or a length as it stands.
int32_t emuOrLength(const Layout_DrawingProperties *t, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  if (p == nullptr) return fallback;
  if (p->value == V::Edr_Style_PropertyValue_Kind_Number) {
    // The product needs 64 bits. Half the divisor is added with the sign of the number, so that
    // halves round away from zero. For example 12700 EMU, one point, becomes 832764400 / 914400 =
    // 910.
    int64_t n = int64_t{p->data.number} * 65536;
    return static_cast<int32_t>(n >= 0 ? (n + 457200) / 914400 : (n - 457200) / 914400);
  }
  if (p->value == V::Edr_Style_PropertyValue_Kind_Length) return p->data.number;
  return fallback;
}

// The result is the property's value kind itself, which for keyword properties is the keyword. An
// absent property reads as None.
uint16_t keyword(const Layout_DrawingProperties *t, int32_t id) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  return p != nullptr ? p->value : static_cast<uint16_t>(V::Edr_Style_PropertyValue_None);
}

int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Casting a double outside the int32 range is undefined, so NaN becomes 0 and values beyond either
// end become that end before the cast.
int32_t truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Opacity is a 16.16 fraction: 0x8000 gives 128. 0x10000 and more gives 255, and so does a
// negative number, which is large once it is read as unsigned. An absent property means opaque.
uint8_t alphaOf(const Layout_DrawingProperties *t, int32_t id) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  if (!isNumber(p)) return 255;
  uint32_t n = static_cast<uint32_t>(p->data.number);
  return n < 0x10000 ? static_cast<uint8_t>(n >> 8) : 255;
}

// True from 45 up to but not including 135 degrees, and again from 225 up to 315, counted on the
// size of the angle. 90 degrees is step 2 and gives true, 180 is step 4 and gives false, and -90
// behaves as 90.
bool nearVertical(int32_t r) {
  int64_t steps = (r < 0 ? -int64_t{r} : int64_t{r}) / kFortyFive;
  return steps % 4 == 1 || steps % 4 == 2;
}

// The display of the object's style under the parent's.
uint16_t displayOf(Layout_DrawingContext *c, Edr_Object *object) {
  Edr_Style_Context *style = nullptr;
  // A style that cannot be created is reported as display 0 and not as an error. The callers only
  // compare the result with the table display.
  if (Edr_Style_Context_create(c->document, &style, c->style, object) != 0 || style == nullptr) return 0;
  uint16_t display = Edr_Style_getProperty(style, P::Edr_Style_PropertyType_Display, nullptr, nullptr);
  Edr_Style_Context_destroy(style);
  return display;
}

// The list of names ends with a 0 atom. An atom of 0, which findAtom returns for an unknown name,
// therefore never matches.
bool hasStyleName(Edr_Object *group, uint32_t atom) {
  if (atom == 0 || !isGroup(group)) return false;
  for (const uint32_t *n = Edr_getGroupData(group)->styleNames; n != nullptr && *n != 0; ++n)
    if (*n == atom) return true;
  return false;
}

uint32_t findAtom(Edr *doc, const char *name) {
  const Ustrdict *dict = doc != nullptr ? Edr_Internal_getStringDictionary(doc) : nullptr;
  return dict != nullptr ? Ustrdict_findCharString(dict, name) : 0;
}

// Appends the container to the group container's children.
void appendChild(DisplayCont *group, DisplayCont *container) {
  // With no group the new container stays unattached; the caller still holds it.
  if (group == nullptr) return;
  if (group->first.children == nullptr)
    group->first.children = container;
  else
    Layout_Container_add(group->first.children, container);
}

// Creates a container that is not yet linked anywhere, with section and page taken from the base
// when there is one. Callers link it with appendChild.
long newContainer(Layout_DrawingContext *c, const DisplayCont *base, int32_t kind, DisplayCont **out) {
  DisplayCont_Header h{};
  h.document = c->document;
  if (base != nullptr) {
    h.section = base->section;
    h.page = base->page;
  }
  // The largest box stands in for an extent that is not known before the contents are drawn.
  h.box = *BoundingBox_getMax();
  long err = Layout_Container_create(out, &h, nullptr);
  if (err == 0) (*out)->kind = kind;
  return err;
}

Layout_ContainerEntry *top(Layout_ShapeFrame *f) {
  return f->stack.count > 0 ? &f->stack.entries[f->stack.count - 1] : nullptr;
}

// The definition of a preset by name atom; none when it has no record.
long findDefinition(Edr *doc, uint32_t atom, const Edr_ShapeDefinition **out) {
  *out = nullptr;
  if (atom == 0) return 0;
  long err = Edr_ShapeDefinition_find(doc, atom, out);
  return err == 16 ? 0 : err;
}

// The preset named by the shape's group type, else its parent placeholders' in turn, else "rect".
long shapeDefinition(Layout_ShapeFrame *f, const Edr_ShapeDefinition **out) {
  Edr *doc = f->context->document;
  Edr_Object *shape = f->shape;
  // The step limit ends a chain of placeholders that leads back to itself through other shapes. A
  // shape that is its own parent ends the walk below, and a null parent ends it through the loop
  // condition.
  for (int steps = 0; shape != nullptr && steps < kLayout_DrawingMaxMasterSteps; ++steps) {
    if (long err = findDefinition(doc, Edr_getGroupData(shape)->groupType, out); err != 0 || *out != nullptr)
      return err;
    Edr_Object *parent = nullptr;
    if (long err = Edr_Drawing_Internal_parentPlaceholder(doc, shape, &parent); err != 0) return err;
    if (parent == shape) break;
    shape = parent;
  }
  // Layout reads the document under its read lock and cannot add the name then (adding takes the write
  // lock): a document whose importer did not name "rect" draws such shapes without an outline.
  return findDefinition(doc, findAtom(doc, "rect"), out);
}

// The fill colour with a colour transform (tint, shade, luminance modulation).
Edr_Style_Color transformed(Edr_Style_Color colour, int32_t kind, int32_t parameter) {
  Edr_Style_Color_transform(&colour, kind, parameter);
  return colour;
}

// Callback that addShape gives to officeArt.makePath, with the shape's property table as its data.
// An adjustment that is absent or not a number keeps the preset's default.
double adjustFromTable(void *data, int32_t index, double defaultValue) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(static_cast<const Layout_DrawingProperties *>(data),
                                                           P::Edr_Style_PropertyType_Drawing_adjustValue + index);
  return index >= 0 && index <= kMaxAdjustIndex && isNumber(p) ? p->data.number : defaultValue;
}

// Rotates the point about the centre by the angle (16.16 degrees, clockwise with y downward).
void rotateAbout(double cx, double cy, int32_t angle, double *x, double *y) {
  // With y downward a quarter turn takes a point 10 to the right of the centre to 10 below it: dx
  // = 10, dy = 0 becomes 0, 10.
  double a = angle / 65536.0 * 3.14159265358979323846 / 180.0;
  double dx = *x - cx, dy = *y - cy;
  *x = cx + dx * std::cos(a) - dy * std::sin(a);
  *y = cy + dx * std::sin(a) + dy * std::cos(a);
}

}  // namespace

Layout_OfficeArtHooks *Layout_getOfficeArtHooks(void) { return &officeArt; }

// The list takes over the element's path in every case: when the array cannot grow, the path is
// destroyed here, so the caller must not free it after an error. Room grows 4, 8, 16 and so on,
// and the list keeps its old array until the new one is there.
long Layout_FreeformPaths_add(Layout_FreeformPaths *paths, const Layout_FreeformPathElement *element) {
  if (paths->count == paths->capacity) {
    int32_t room = paths->capacity < 4 ? 4 : paths->capacity * 2;
    auto *grown = static_cast<Layout_FreeformPathElement *>(
        Pal_Mem_realloc(paths->elements, room * sizeof(Layout_FreeformPathElement)));
    if (grown == nullptr) {
      Wasp_Path_destroy(element->path);
      return layout_err::kNoMemory;
    }
    paths->elements = grown;
    paths->capacity = room;
  }
  paths->elements[paths->count++] = *element;
  return 0;
}

// The pointer is cleared after the path is destroyed, so the element no longer refers to a freed
// path.
void destroyPathsElement(Layout_FreeformPathElement *element) {
  if (element == nullptr) return;
  Wasp_Path_destroy(element->path);
  element->path = nullptr;
}

// Afterwards the list is empty with no array, and elements can be added to it again.
void Layout_FreeformPaths_destroy(Layout_FreeformPaths *paths) {
  for (int32_t i = 0; i < paths->count; ++i) destroyPathsElement(&paths->elements[i]);
  Pal_Mem_free(paths->elements);
  *paths = {};
}

// The stop array is the one allocation the gradient description owns. Pointer and count are reset
// together so that the description can be filled again.
void Layout_EscherGradient_finalise(Layout_EscherGradient *gradient) {
  Pal_Mem_free(gradient->stops);
  gradient->stops = nullptr;
  gradient->stopCount = 0;
}

// The index is checked against the range of adjustment properties first, because an index beyond
// it would name some other property.
int32_t getAdj(const Layout_DrawingProperties *table, int32_t index, int32_t defaultValue) {
  if (index < 0 || index > kMaxAdjustIndex) return defaultValue;
  return number(table, P::Edr_Style_PropertyType_Drawing_adjustValue + index, defaultValue);
}

// A reference is a number whose range tells its meaning: 0 to 2 are a quarter, half and
// three-quarter turn, 3 to 7 parts of the shorter side, 8 to 18 parts of the width, 19 to 28 parts
// of the height, and 29 and 30 are zero. Reference 5 is ss / 8, for example. Guides follow these,
// and constants are counted down from the top of the range.
double getArg(const Layout_GuideContext *g, uint32_t reference) {
  static const int32_t kSs[5] = {1, 6, 8, 16, 32};
  static const int32_t kW[11] = {1, 2, 2, 3, 4, 5, 6, 8, 12, 32, 1};
  static const int32_t kH[10] = {1, 2, 2, 3, 4, 5, 6, 8, 10, 1};
  switch (reference) {
    case 0:
      return 5400000;
    case 1:
      return 10800000;
    case 2:
      return 16200000;
    default:
      break;
  }
  if (reference <= 7) return g->ss / kSs[reference - 3];
  if (reference <= 18) return g->w / kW[reference - 8];
  if (reference <= 28) return g->h / kH[reference - 19];
  if (reference <= 30) return 0;
  // Only guides already evaluated are found here, so a formula can use results of earlier formulas
  // but not of later ones. A reference that is neither such a guide nor a constant gives 0.
  uint32_t i = reference - Edr_ShapeDefinition_BuiltInGuides;
  if (i < static_cast<uint32_t>(g->guideCount)) return g->guides[i];
  // Constants run backwards: the first is at Edr_ShapeDefinition_Slots, the second one below it,
  // and so on.
  int64_t k = int64_t{Edr_ShapeDefinition_Slots} - reference;
  if (k >= 0 && k < g->constantCount && g->constants != nullptr) return g->constants[k];
  return 0;
}

namespace {

// Evaluates the preset's guides in order into the context.
void evaluateGuides(Layout_GuideContext *g) {
  // Indexed by formula code, so the order must be that of the Edr_ShapeFormula codes. AdjustVal
  // counts one argument, its default; the index that follows is not a reference and is read in its
  // own case.
  static const int kArguments[18] = {3, 3, 3, 3, 1, 2, 3, 2, 2, 2, 3, 3, 3, 2, 1, 2, 1, 1};
  const uint16_t *p = g->definition->formulas;
  g->guideCount = 0;
  while (p != nullptr && g->guideCount < kLayout_GuideSlots) {
    uint16_t code = *p++;
    // A code past the last formula ends the list. The limit in the loop condition keeps the
    // results within the guide array.
    if (code > Edr_ShapeFormula_AdjustVal) break;
    double a[3] = {0, 0, 0};
    for (int i = 0; i < kArguments[code]; ++i) a[i] = getArg(g, *p++);
    double v = 0;
    switch (code) {
      case Edr_ShapeFormula_MulDiv:
        // A divisor of practically zero gives 0, so a shape without width or height does not
        // spread infinities into later guides. Otherwise 200 * 50000 / 100000 gives 100.
        v = std::fabs(a[2]) < kEpsilon ? 0 : a[0] * a[1] / a[2];
        break;
      case Edr_ShapeFormula_AddSub:
        v = a[0] + a[1] - a[2];
        break;
      case Edr_ShapeFormula_AddDiv:
        v = std::fabs(a[2]) < kEpsilon ? 0 : (a[0] + a[1]) / a[2];
        break;
      case Edr_ShapeFormula_IfElse:
        // The second argument is chosen only when the first is positive; zero takes the third.
        v = a[0] + kTiny > kEpsilon ? a[1] : a[2];
        break;
      case Edr_ShapeFormula_Abs:
        v = std::fabs(a[0]);
        break;
      case Edr_ShapeFormula_At2:
        // The arguments are x and then y, the reverse of atan2's order, and the result is turned
        // back into angle units: x = 1, y = 1 gives 2700000, which is 45 degrees.
        v = std::atan2(a[1], a[0]) / kAngleUnit;
        break;
      case Edr_ShapeFormula_Cat2:
        // Scales the first argument by the cosine of the direction (a[1], a[2]): 10, 3, 4 gives 10
        // * 3 / 5 = 6. Sat2 below uses the sine and gives 8 for the same arguments.
        v = a[0] * std::cos(std::atan2(a[2], a[1]));
        break;
      case Edr_ShapeFormula_Cos:
        v = a[0] * std::cos(a[1] * kAngleUnit);
        break;
      case Edr_ShapeFormula_Max:
        v = a[0] - a[1] > kEpsilon ? a[0] : a[1];
        break;
      case Edr_ShapeFormula_Min:
        v = a[1] - a[0] > kEpsilon ? a[0] : a[1];
        break;
      case Edr_ShapeFormula_Mod:
        v = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        break;
      case Edr_ShapeFormula_Pin:
        // Holds the middle argument between the first and the third: 0, 120, 100 gives 100. The
        // lower bound is tested first, so it wins if the bounds are crossed.
        v = a[0] - a[1] > kEpsilon ? a[0] : a[1] - a[2] > kEpsilon ? a[2] : a[1];
        break;
      case Edr_ShapeFormula_Sat2:
        v = a[0] * std::sin(std::atan2(a[2], a[1]));
        break;
      case Edr_ShapeFormula_Sin:
        v = a[0] * std::sin(a[1] * kAngleUnit);
        break;
      case Edr_ShapeFormula_Sqrt:
        v = a[0] > 0 ? std::sqrt(a[0]) : 0;
        break;
      case Edr_ShapeFormula_Tan:
        v = a[0] * std::tan(a[1] * kAngleUnit);
        break;
      case Edr_ShapeFormula_Val:
        v = a[0];
        break;
      case Edr_ShapeFormula_AdjustVal: {
        // This word is the adjustment's index as it stands. It must be consumed even when the
        // index is out of range, or the next formula would be read from the wrong place.
        uint16_t index = *p++;
        const Edr_Style_Property *adj =
            index <= kMaxAdjustIndex
                ? Layout_Drawing_getProperty(g->properties, P::Edr_Style_PropertyType_Drawing_adjustValue + index)
                : nullptr;
        v = isNumber(adj) ? adj->data.number : a[0];
        break;
      }
      default:
        break;
    }
    // A value is stored for each formula, even when it is only the 0 fallback, because later
    // references find a guide by its position in the list.
    g->guides[g->guideCount++] = v;
  }
}

// How many references follow each path command.
int commandArguments(uint16_t command) {
  switch (command) {
    case Edr_ShapePath_MoveTo:
    case Edr_ShapePath_LineTo:
      return 2;
    case Edr_ShapePath_ArcTo:
    case Edr_ShapePath_QuadBezTo:
      return 4;
    case Edr_ShapePath_CubicBezTo:
      return 6;
    default:
      return 0;
  }
}

// Converts path coordinates to shape coordinates. A path with a size of its own is scaled from
// that size to the shape's: with pathW 100 and w 2000, x = 50 becomes 1000. Without one the values
// are already in the shape's units.
struct PathScale {
  int sized;
  int32_t pathW, pathH;
  int32_t w, h;
  int32_t x(double v) const {
    int32_t t = truncate(v);
    if (!sized) return t;
    // A path declared with zero width collapses to x = 0 instead of dividing by zero.
    return pathW == 0 ? 0 : clamp32(int64_t{t} * w / pathW);
  }
  int32_t y(double v) const {
    int32_t t = truncate(v);
    if (!sized) return t;
    return pathH == 0 ? 0 : clamp32(int64_t{t} * h / pathH);
  }
};

// One arcTo from the current point; false when the path has no current point.
long arcTo(Wasp_Path *path, double wR, double hR, double start, double sweep, bool *ended) {
  Wasp_Point current{};
  // An arc has no position of its own and continues from the current point. With none, *ended
  // tells makeAndDisplayPath to ignore the remaining drawing commands of this path.
  if (!Wasp_Path_endPoint(path, &current)) {
    *ended = true;
    return 0;
  }
  if (sweep > kMaxSweep) sweep = kMaxSweep;
  if (sweep < -kMaxSweep) sweep = -kMaxSweep;
  bool mirrored = sweep < 0;
  static const Wasp_Transform kMirror = {0x10000, 0, 0, -0x10000, 0, 0};
  // A negative sweep is drawn as a positive one in a mirrored picture: the path so far is flipped
  // in y, the arc is added with both angles negated, and the whole is flipped back. The current
  // point was read before the flip, so it has to be mirrored separately.
  if (mirrored) {
    if (long err = Wasp_Path_transform(path, path, &kMirror); err != 0) return err;
    current.y = clamp32(-int64_t{current.y});
    start = -start;
    sweep = -sweep;
  }
  double ts = start * kAngleUnit, te = (start + sweep) * kAngleUnit;
  // The angles are those seen from the centre, while the ellipse formulas below need the
  // parametric angle. With wR 200 and hR 100, 45 degrees becomes atan2(200, 100), about 63.4
  // degrees, whose point (89, 89) does lie at 45 degrees. On a circle the two are the same.
  if (wR != hR) {
    ts = std::atan2(wR * std::sin(ts), hR * std::cos(ts));
    te = std::atan2(wR * std::sin(te), hR * std::cos(te));
  }
  // The centre is found backwards from the current point: with the point at x = 300, wR = 100 and
  // a start angle of 0, it lies at x = 200.
  double cx = current.x - wR * std::cos(ts), cy = current.y - hR * std::sin(ts);
  BoundingBox box = {truncate(cx - std::fabs(wR)), truncate(cy - std::fabs(hR)), truncate(cx + std::fabs(wR)),
                     truncate(cy + std::fabs(hR))};
  int32_t ex = truncate(cx + wR * std::cos(te)), ey = truncate(cy + hR * std::sin(te));
  long err = Wasp_Path_arcTo(path, &box, current.x, current.y, ex, ey);
  // After an error the path stays mirrored, which does no harm because the caller destroys it.
  if (err == 0 && mirrored) err = Wasp_Path_transform(path, path, &kMirror);
  return err;
}

}  // namespace

// Decodes the preset's command stream. The guides are evaluated first, since coordinates are
// references to them; then each path is built, given its own fill and stroke, and handed to
// displayPath. Last, the preset's text rectangle is put into f->textRect. A preset without paths
// draws nothing and is not an error. The width and height must already be positive, as
// shapeTransform leaves them.
long makeAndDisplayPath(Layout_ShapeFrame *f, const Edr_ShapeDefinition *def, const LayoutPathAttrs *fill,
                        Edr_Style_Color fillColour, const LayoutPathAttrs *stroke, const Layout_PathPaint *paint) {
  const uint16_t *p = def != nullptr ? Edr_ShapeDefinition_paths(def) : nullptr;
  if (p == nullptr) return 0;
  // The guide context belongs to the drawing and is reused from shape to shape, so its size,
  // constants, properties and count are all set again before evaluation.
  Layout_GuideContext *g = &f->context->guides;
  g->properties = f->properties;
  g->definition = def;
  g->constantCount = static_cast<int32_t>(def->constantCount);
  g->constants = Edr_ShapeDefinition_constants(def);
  g->w = f->width;
  g->h = f->height;
  g->ss = f->width < f->height ? f->width : f->height;
  g->guideCount = 0;
  evaluateGuides(g);
  bool last = false;
  while (!last) {
    uint16_t word = *p++;
    // The path's first word carries its flags and fill mode. Two references to its own width and
    // height follow only when the size flag is set, so p moves past them only then.
    PathScale scale{(word & Edr_ShapePath_HasSize) != 0, 0, 0, f->width, f->height};
    if (scale.sized) {
      scale.pathW = truncate(getArg(g, p[0]));
      scale.pathH = truncate(getArg(g, p[1]));
      p += 2;
    }
    Wasp_Path *path = nullptr;
    if (long err = Wasp_Path_create(&path, kPathResolution); err != 0) return err;
    bool pendingClose = false, afterMove = false, drawnSinceClose = false, ended = false;
    long err = 0;
    for (;;) {
      uint16_t command = *p++;
      if (command == Edr_ShapePath_PathEnd || command == Edr_ShapePath_StreamEnd) {
        last = command == Edr_ShapePath_StreamEnd;
        break;
      }
      // How many arguments an unknown command has cannot be told, so reading cannot go on in step
      // and the whole stream ends here.
      if (command > Edr_ShapePath_StreamEnd) {
        last = true;
        break;
      }
      const uint16_t *a = p;
      // The arguments are passed over before the test below, so that commands ignored after an arc
      // without a current point still lead to the end mark, where the next path starts.
      p += commandArguments(command);
      if (ended || err != 0) continue;
      switch (command) {
        case Edr_ShapePath_MoveTo:
          err = Wasp_Path_moveTo(path, scale.x(getArg(g, a[0])), scale.y(getArg(g, a[1])));
          afterMove = true;
          break;
        case Edr_ShapePath_LineTo:
          err = Wasp_Path_lineTo(path, scale.x(getArg(g, a[0])), scale.y(getArg(g, a[1])));
          afterMove = false;
          drawnSinceClose = true;
          break;
        case Edr_ShapePath_ArcTo: {
          double wR = scale.x(getArg(g, a[0])), hR = scale.y(getArg(g, a[1]));
          err = arcTo(path, wR, hR, getArg(g, a[2]), getArg(g, a[3]), &ended);
          afterMove = false;
          // An arc that could not be drawn must not count as drawing, or a waiting close would be
          // applied to an empty path.
          drawnSinceClose = !ended;
          break;
        }
        case Edr_ShapePath_Close:
          if (afterMove) {
            // Nothing drawn since the move: the close waits for something drawn later.
            pendingClose = true;
          } else {
            err = Wasp_Path_close(path);
            drawnSinceClose = false;
          }
          break;
        case Edr_ShapePath_QuadBezTo:
          err = Wasp_Path_quadraticTo(path, scale.x(getArg(g, a[0])), scale.y(getArg(g, a[1])),
                                      scale.x(getArg(g, a[2])), scale.y(getArg(g, a[3])));
          afterMove = false;
          drawnSinceClose = true;
          break;
        case Edr_ShapePath_CubicBezTo:
          err = Wasp_Path_bezierTo(path, scale.x(getArg(g, a[0])), scale.y(getArg(g, a[1])), scale.x(getArg(g, a[2])),
                                   scale.y(getArg(g, a[3])), scale.x(getArg(g, a[4])), scale.y(getArg(g, a[5])));
          afterMove = false;
          drawnSinceClose = true;
          break;
        default:
          break;
      }
    }
    // Applies a close that came straight after a move. For move, close, line, line, end, the close
    // takes effect here, after the lines.
    if (err == 0 && pendingClose && drawnSinceClose) err = Wasp_Path_close(path);
    if (err != 0) {
      Wasp_Path_destroy(path);
      return err;
    }
    int32_t mode = (word & Edr_ShapePath_FillMask) >> Edr_ShapePath_FillShift;
    LayoutPathAttrs pathFill{};
    const LayoutPathAttrs *useFill = nullptr;
    Edr_Style_Color colour = fillColour;
    if (fill != nullptr && mode != Edr_ShapePathFill_None) {
      // The fill is copied for each path, so one path's fill mode does not carry over to the next.
      pathFill = *fill;
      pathFill.fillMode = mode;
      useFill = &pathFill;
      if (mode == Edr_ShapePathFill_Lighten) colour = transformed(colour, Edr_Style_ColorTransform_Tint, 60000);
      if (mode == Edr_ShapePathFill_LightenLess) colour = transformed(colour, Edr_Style_ColorTransform_Tint, 75000);
      if (mode == Edr_ShapePathFill_Darken) colour = transformed(colour, Edr_Style_ColorTransform_Shade, 60000);
      if (mode == Edr_ShapePathFill_DarkenLess) colour = transformed(colour, Edr_Style_ColorTransform_Shade, 75000);
    }
    const LayoutPathAttrs *useStroke = (word & Edr_ShapePath_NoStroke) != 0 ? nullptr : stroke;
    // A copy again: dropping the gradient for one shaded face must leave it in place for the paths
    // after it.
    Layout_PathPaint pathPaint = *paint;
    // Lighten and darken faces shade their colour and take no gradient.
    if (mode >= Edr_ShapePathFill_Lighten) pathPaint.gradient = nullptr;
    // From this call on the path is no longer freed here, not even when the call fails.
    if (long e = displayPath(f, path, 1, useFill, colour, useStroke, &pathPaint); e != 0) return e;
  }
  // The text rectangle, when the preset gives one.
  const uint16_t *r = def->textRect;
  // Four equal references stand for a preset with no text rectangle, and f->textRect then keeps
  // its value.
  if (r[0] != r[1] || r[1] != r[2] || r[2] != r[3]) {
    BoundingBox rect = {truncate(getArg(g, r[0])), truncate(getArg(g, r[1])), truncate(getArg(g, r[2])),
                        truncate(getArg(g, r[3]))};
    if (rect.x0 < rect.x1 && rect.y0 < rect.y1) {
      Wasp_Point a = {rect.x0, rect.y0}, b = {rect.x1, rect.y1};
      // The transform may mirror, which exchanges the corners, so they are put in order again
      // below: corners landing at x = 500 and x = 100 give a rectangle from 100 to 500.
      Wasp_Transform_transformPoint(&a, paint->transform);
      Wasp_Transform_transformPoint(&b, paint->transform);
      f->textRect = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
    } else {
      f->textRect = {0, 0, 0, 0};
    }
  }
  return 0;
}

// Draws a preset by its Office Art number: the hook builds the main path and a list of extra
// paths, and each goes to displayPath under the same transform. The numbers excluded below return
// without an error and draw nothing.
long addShape(Layout_ShapeFrame *f, int32_t type, const LayoutPathAttrs *fill, Edr_Style_Color fillColour,
              const LayoutPathAttrs *stroke, const Layout_PathPaint *paint) {
  // Type 0 is a freeform, drawn from its vertices rather than built here.
  if (type <= 0 || type > 202 || type == 14 || type == 17 || type == 18 || (type >= 24 && type <= 31) || type == 129 ||
      (type >= 136 && type <= 175))
    return 0;
  if (officeArt.makePath == nullptr) return 0;
  Wasp_Path *path = nullptr;
  if (long err = Wasp_Path_create(&path, kPathResolution); err != 0) return err;
  Layout_ExtraPath *extra = nullptr;
  // The outline is asked for with a negated height; the translation by f->height below moves it
  // into the box, so that y = -height lands at 0 and y = 0 at the height.
  long err = officeArt.makePath(f->context->render, static_cast<uint32_t>(type), f->width, clamp32(-int64_t{f->height}),
                                adjustFromTable,
                                f->properties, 100000, path, &extra);
  if (err != 0) {
    Wasp_Path_destroy(path);
    if (officeArt.destroyExtraPaths != nullptr) officeArt.destroyExtraPaths(extra);
    return err;
  }
  LayoutPathAttrs mainFill{};
  if (fill != nullptr) {
    mainFill = *fill;
    // drawLeaf asks for the even-odd rule; for these presets that is replaced by it only for three
    // types, and the rest use the other winding rule.
    mainFill.paint.fill.evenOdd = type == 23 || type == 57 || type == 99 ? 1 : 0;
  }
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  Wasp_Transform_translate(&t, 0, f->height);
  Wasp_Transform_update(&t, paint->transform);
  Layout_PathPaint local = *paint;
  local.transform = &t;
  err = displayPath(f, path, 1, fill != nullptr ? &mainFill : nullptr, fillColour, stroke, &local);
  // The extra paths stay owned by their list, which is released as a whole below, so displayPath
  // is given a copy of each. Kind 0 has its fill colour changed by the luminance value stored with
  // it, and kind 1 is drawn without a fill.
  for (Layout_ExtraPath *x = extra; err == 0 && x != nullptr; x = x->next) {
    Wasp_Path *copy = Wasp_Path_copy(x->path);
    if (copy == nullptr) {
      err = layout_err::kNoMemory;
      break;
    }
    bool shaded = x->kind == 0 && fill != nullptr;
    Edr_Style_Color colour = shaded ? transformed(fillColour, Edr_Style_ColorTransform_LumMod, x->value) : fillColour;
    err = displayPath(f, copy, 0, x->kind == 1 ? nullptr : (fill != nullptr ? &mainFill : nullptr), colour, stroke,
                      &local);
  }
  if (officeArt.destroyExtraPaths != nullptr) officeArt.destroyExtraPaths(extra);
  return err;
}

// Turns a colour property into RGBA. Opaque black is set first and stays when nothing below
// applies, for example when an index lies past the palette or the default index is -1.
long setColor(Layout_ShapeFrame *f, const Edr_Style_Property *p, int32_t defaultIndex, Edr_Style_Color *out) {
  const Edr_Style_Palette *palette = f->context->palette;
  const Edr_Style_Color *entries = palette != nullptr ? Edr_Style_Palette_colors(palette) : nullptr;
  int32_t count = palette != nullptr ? palette->count : 0;
  *out = Edr_Style_Color{0, 0, 0, 255};
  if (p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Number) {
    uint32_t word = static_cast<uint32_t>(p->data.number);
    // Two flag bits make the number a palette index, held in the low 8 bits for one and the low 16
    // for the other. Otherwise the low byte is red: 0x00FF8040 gives red 0x40, green 0x80 and blue
    // 0xFF. The bit 0x10000000 makes the colour fully transparent.
    if (word & 0x08000000u || word & 0x01000000u) {
      int32_t index = (word & 0x08000000u) ? static_cast<int32_t>(word & 0xFF) : static_cast<int32_t>(word & 0xFFFF);
      // A scheme or palette colour needs the drawing's palette.
      if (entries == nullptr) return kLayout_ShapeNotGroup;
      if (index < count) *out = entries[index];
      out->a = 255;
      return 0;
    }
    *out = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 0xFF),
            static_cast<uint8_t>((word >> 16) & 0xFF), static_cast<uint8_t>((word & 0x10000000u) ? 0 : 255)};
    return 0;
  }
  if (p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Color) {
    *out = p->data.color;
    return 0;
  }
  // Without a palette the count is 0, so the entries are not touched. An index past the end goes
  // on to the default entry. Alpha is set before the transforms run, so a transform may still
  // change it.
  if (p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_ColorIndex && p->data.colorIndex.index < count) {
    *out = entries[p->data.colorIndex.index];
    out->a = p->data.colorIndex.alpha;
    for (const Edr_Style_ColorTransform *t = p->data.colorIndex.transforms; t != nullptr; t = t->next)
      Edr_Style_Color_transform(out, t->kind, t->parameter);
    return 0;
  }
  if (entries != nullptr && defaultIndex >= 0 && defaultIndex < count) *out = entries[defaultIndex];
  return 0;
}

// Fills the description from the property table. Angle and focus are set in any case; stops are
// taken only when both the preset and the colour array are there and the array is well formed, and
// otherwise the call succeeds without them. The caller releases the stops with
// Layout_EscherGradient_finalise.
long Escher_readGradientFromProps(Layout_EscherGradient *g, const Layout_DrawingProperties *t) {
  int32_t angle = scalar(t, P::Edr_Style_PropertyType_Drawing_fillAngle, 0);
  // A negative angle steps as far as its size: the step indexes the gradient's geometry.
  g->angle = static_cast<int32_t>((angle < 0 ? -int64_t{angle} : int64_t{angle}) / kFortyFive);
  g->focus = number(t, P::Edr_Style_PropertyType_Drawing_fillFocus, 0);
  if (g->type == 5 || g->type == 12 || g->type == 13) {
    g->toRight = scalar(t, P::Edr_Style_PropertyType_Drawing_fillToRight, g->toRight);
    g->toBottom = scalar(t, P::Edr_Style_PropertyType_Drawing_fillToBottom, g->toBottom);
  }
  // For this type the direction is folded into four steps and the focus tells the halves apart.
  // Step 2 (90 degrees) keeps angle 2 with focus 100, and step 6 (270 degrees) becomes angle 2
  // with focus 0.
  if (g->type == 10) {
    g->focus = ((g->angle + 1) & 4) != 0 ? 0 : 100;
    g->angle &= 3;
  }
  const Edr_Style_Property *preset = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_fillShadePreset);
  const Edr_Style_Property *colours = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_fillShadeColors);
  if (preset == nullptr || colours == nullptr || colours->value != V::Edr_Style_PropertyValue_Kind_Array) return 0;
  int64_t count = 0, size = 0;
  const auto *items = static_cast<const uint8_t *>(Edr_Style_getPropertyArray(colours, &count, &size));
  // An item must be 8 bytes, a colour word and then a position, for the reads below to stay inside
  // the array. An array of another shape is ignored and is not an error.
  if (items == nullptr || size != 8 || count <= 0 || count > edr_style_limit::kMaxGradientStops) return 0;
  bool drawingml = officeArt.isDrawingmlGradientFill != nullptr ? officeArt.isDrawingmlGradientFill(g) != 0
                                                                 : (g->type >= 10 && g->type <= 13);
  // Office Art gradients count one stop more, which is kept zeroed for the maker.
  int64_t stops = drawingml ? count : count + 1;
  auto *made = static_cast<Edr_Style_GradientStop *>(Pal_Mem_calloc(static_cast<size_t>(stops), sizeof(Edr_Style_GradientStop)));
  if (made == nullptr) return layout_err::kNoMemory;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    int32_t position = 0;
    // The items are plain bytes with no promise of alignment, so the words are copied out instead
    // of being read through a cast pointer.
    std::memcpy(&word, items + i * 8, 4);
    std::memcpy(&position, items + i * 8 + 4, 4);
    made[i].c.color = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 0xFF),
                       static_cast<uint8_t>((word >> 16) & 0xFF), drawingml ? static_cast<uint8_t>(word >> 24) : uint8_t{255}};
    made[i].position = position;
  }
  // The old stops are freed only once the new array is complete, so a failed allocation leaves the
  // description as it was.
  Pal_Mem_free(g->stops);
  g->stops = made;
  g->stopCount = static_cast<int32_t>(stops);
  // The field receives the number of stops, including the extra zeroed one, and not the value of
  // the shade preset property.
  g->preset = static_cast<int32_t>(stops);
  return 0;
}

namespace {

// The stroke attributes of a shape's line; *dashOwned holds the pattern given to the attributes.
void strokeOf(Layout_ShapeFrame *f, LayoutPathAttrs *a) {
  const Layout_DrawingProperties *t = f->properties;
  *a = {};
  a->stroked = 1;
  Wasp_StrokeStyle &s = a->paint.stroke;
  int32_t width = emuOrLength(t, P::Edr_Style_PropertyType_Drawing_lineWidth, kDefaultLineWidth);
  // A hairline is marked twice, by width 0 and by the low flag bit set below, and it gets no dash
  // pattern.
  bool hairline = width <= kHairlineWidth;
  s.width = hairline ? 0 : width;
  s.mitreLimit = 0;
  // Arrowheads 1, 2 and 5 are drawn as a triangular cap. Other arrow numbers use the line's cap
  // style, but the number is still returned through *arrow. With no cap style the end is butt.
  auto cap = [t](int32_t arrowId, int32_t *arrow) {
    *arrow = number(t, arrowId, 0);
    if (*arrow == 1 || *arrow == 2 || *arrow == 5) return Wasp_Cap_Triangle;
    const Edr_Style_Property *c = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_lineEndCapStyle);
    if (!isNumber(c)) return Wasp_Cap_Butt;
    return c->data.number == 0 ? Wasp_Cap_Round : c->data.number == 1 ? Wasp_Cap_Square : Wasp_Cap_Butt;
  };
  int32_t startArrow = 0, endArrow = 0;
  int startCap = cap(P::Edr_Style_PropertyType_Drawing_lineStartArrowhead, &startArrow);
  int endCap = cap(P::Edr_Style_PropertyType_Drawing_lineEndArrowhead, &endArrow);
  s.flags = static_cast<uint8_t>(Wasp_StrokeStyle_makeFlags(Wasp_Join_Round, startCap, endCap) | (hairline ? 1 : 0));
  static const int32_t kFactor[3] = {2, 3, 5};
  // The arrowhead grows with the line from a fixed least size. A line of 910 has base 2275 and, at
  // middle size, length 2275 * 3 = 6825 and half width 1137 * 3 = 3411. Below 684 the base stays
  // at 2048, close to the 2049 that the formula gives at 684.
  int32_t base = width < 684 ? 2048 : clamp32(int64_t{width} + 1365);
  auto triangle = [&](int32_t lengthId, int32_t widthId) {
    int32_t li = number(t, lengthId, 1), wi = number(t, widthId, 1);
    // The size picks an entry of kFactor, so numbers outside 0 to 2 are moved to the nearest end
    // before they are used as an index.
    li = li < 0 ? 0 : li > 2 ? 2 : li;
    wi = wi < 0 ? 0 : wi > 2 ? 2 : wi;
    s.triangleLength = clamp32(int64_t{base} * kFactor[li]);
    s.triangleHalfWidth = clamp32(int64_t{base} / 2 * kFactor[wi]);
  };
  if (startCap == Wasp_Cap_Triangle)
    triangle(P::Edr_Style_PropertyType_Drawing_lineStartArrowLength, P::Edr_Style_PropertyType_Drawing_lineStartArrowWidth);
  if (endCap == Wasp_Cap_Triangle)
    triangle(P::Edr_Style_PropertyType_Drawing_lineEndArrowLength, P::Edr_Style_PropertyType_Drawing_lineEndArrowWidth);
  int32_t dashing = number(t, P::Edr_Style_PropertyType_Drawing_lineDashing, 0);
  // An arrowhead keeps the line solid.
  if (!hairline && dashing != 0 && startCap != Wasp_Cap_Triangle && endArrow == 0 && officeArt.makeDashPattern != nullptr)
    s.dash = officeArt.makeDashPattern(dashing, number(t, P::Edr_Style_PropertyType_Drawing_lineEndCapStyle, 2), width);
}

// Removes the temporary gradient from the table when the shape is done.
struct TemporaryGradient {
  // Null until gradientOf has put a gradient into the table, so a shape without one leaves the
  // table alone.
  Layout_DrawingProperties *table = nullptr;
  ~TemporaryGradient() {
    if (table == nullptr) return;
    int32_t id = P::Edr_Style_PropertyType_WenaxGradient;
    if (!table->filled[id]) return;
    Edr_Style_destroyProperty(&table->slots[id]);
    table->filled[id] = 0;
    // The list of used ids is closed up by moving its last entry into the gap: 5, 9, 7 without 9
    // becomes 5, 7. Its order is therefore not kept.
    for (int32_t i = 0; i < table->count; ++i) {
      if (table->used[i] == id) {
        table->used[i] = table->used[--table->count];
        break;
      }
    }
  }
};

// The gradient is put into the table, which owns it from then on; a gradient already in the slot
// is destroyed first. An id newly filled must also be entered in the used list, and one that was
// filled is there already.
long storeGradient(Layout_DrawingProperties *t, Edr_Style_Gradient *gradient) {
  int32_t id = P::Edr_Style_PropertyType_WenaxGradient;
  if (t->filled[id]) {
    Edr_Style_destroyProperty(&t->slots[id]);
  } else {
    t->filled[id] = 1;
    t->used[t->count++] = static_cast<uint16_t>(id);
  }
  Edr_Style_initialiseProperty(&t->slots[id]);
  Edr_Style_setPropertyGradient(&t->slots[id], gradient);
  t->slots[id].id = id;
  return 0;
}

// A copy of a model gradient whose scheme-colour stops are resolved against the drawing's palette, as the shape's
// own colours are; null (and 0) when the gradient has too few stops or a scheme stop finds no palette entry.
long resolvedGradient(Layout_ShapeFrame *f, const Edr_Style_Gradient *gradient, Edr_Style_Gradient **out) {
  *out = nullptr;
  if (gradient == nullptr || gradient->count < 2 || gradient->count > edr_style_limit::kMaxGradientStops) return 0;
  const Edr_Style_Palette *palette = f->context->palette;
  const Edr_Style_Color *entries = palette != nullptr ? Edr_Style_Palette_colors(palette) : nullptr;
  const int32_t count = palette != nullptr ? palette->count : 0;
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(gradient);
  // The scheme stops are checked before anything is allocated, so giving up here leaves nothing to
  // release.
  for (int32_t i = 0; i < gradient->count; ++i)
    if (stops[i].isIndex != 0 && (entries == nullptr || stops[i].c.colorIndex.index >= count)) return 0;
  Edr_Style_Gradient *made = nullptr;
  if (long err = Edr_Style_Gradient_create(&made, gradient->count); err != 0) return err;
  made->words[0] = gradient->words[0];
  made->words[1] = gradient->words[1];
  made->units = gradient->units;
  made->spread = gradient->spread;
  made->shape = gradient->shape;
  for (int i = 0; i < 5; ++i) made->geometry[i] = gradient->geometry[i];
  made->word = gradient->word;
  for (int32_t i = 0; i < gradient->count; ++i) {
    Edr_Style_GradientStop stop{};
    stop.position = stops[i].position;
    if (stops[i].isIndex != 0) {
      const Edr_Style_ColorIndex &index = stops[i].c.colorIndex;
      stop.c.color = entries[index.index];
      // Alpha comes from the stop and not from the palette entry, and is set before the
      // transforms, in the same order as in setColor.
      stop.c.color.a = index.alpha;
      for (const Edr_Style_ColorTransform *k = index.transforms; k != nullptr; k = k->next)
        Edr_Style_Color_transform(&stop.c.color, k->kind, k->parameter);
    } else {
      stop.c.color = stops[i].c.color;
    }
    if (long err = Edr_Style_GradientStops_fill(made, i, &stop); err != 0) {
      Edr_Style_Gradient_destroy(made);
      return err;
    }
  }
  *out = made;
  return 0;
}

long gradientOf(Layout_ShapeFrame *f, int32_t fillType, Edr_Style_Color fillColour, TemporaryGradient *temp,
                const Edr_Style_Gradient **out) {
  *out = nullptr;
  // drawLeaf gives types 2, 3 and 9 a transparent fill colour, and type 0 is drawn with its plain
  // colour, so none of them needs a gradient.
  if (fillType == 0 || fillType == 2 || fillType == 3 || fillType == 9) return 0;
  const Layout_DrawingProperties *t = f->properties;
  // A DrawingML gradient fill arrives as a finished gradient with no Office Art stop list: it is drawn with its
  // own stops (making one from the fill and back colours would paint the theme's fill reference instead).
  if (Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_fillShadeColors) == nullptr) {
    const Edr_Style_Property *own = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_WenaxGradient);
    Edr_Style_Gradient *resolved = nullptr;
    if (own != nullptr && own->value == V::Edr_Style_PropertyValue_Kind_Gradient) {
      if (long err = resolvedGradient(f, Edr_Style_getPropertyGradient(own), &resolved); err != 0) return err;
    }
    if (resolved != nullptr) {
      // Storing destroys the property that own points to, which is why the stops were copied into
      // a new gradient first. Through temp the stored gradient is taken out of the table when
      // drawLeaf returns.
      storeGradient(f->properties, resolved);
      temp->table = f->properties;
      *out = resolved;
      return 0;
    }
  }
  if (officeArt.makeGradient == nullptr) return 0;
  Layout_EscherGradient g{};
  g.type = fillType;
  g.colour.c.color = fillColour;
  g.shadeType = static_cast<uint32_t>(number(t, P::Edr_Style_PropertyType_Drawing_fillShadeType, 0));
  const Edr_Style_Property *back = prop(f, P::Edr_Style_PropertyType_Drawing_fillBackColor);
  Edr_Style_Color backColour{255, 255, 255, 255};
  // With this bit set and a numeric back colour, the number is passed on undecoded for the
  // gradient maker, and the back colour itself stays white.
  if ((g.shadeType & 8) != 0 && isNumber(back)) {
    g.oneColour = static_cast<uint32_t>(back->data.number);
  } else if (back != nullptr) {
    if (long err = setColor(f, back, -1, &backColour); err != 0) return err;
  }
  backColour.a = alphaOf(t, P::Edr_Style_PropertyType_Drawing_fillBackOpacity);
  g.backColour.c.color = backColour;
  long err = Escher_readGradientFromProps(&g, t);
  Edr_Style_Gradient *made = nullptr;
  if (err == 0) err = officeArt.makeGradient(&g, &made);
  // The stops are released before the error is tested, so that this one call serves success and
  // failure alike.
  Layout_EscherGradient_finalise(&g);
  if (err != 0 || made == nullptr) return err;
  int32_t hit = number(t, P::Edr_Style_PropertyType_Drawing_TertiaryOptions, 0);
  const Edr_Style_Property *tertiary = prop(f, P::Edr_Style_PropertyType_Drawing_fNoFillHitTest);
  if (isNumber(tertiary)) hit = tertiary->data.number;
  // The options work in pairs: a bit counts only when the bit 16 places higher is set too, so both
  // bit 21 and bit 5 are needed here. The specific hit test property takes precedence over the
  // general options read above.
  made->words[0] = (hit & (1 << 5)) != 0 && (hit & (1 << 21)) != 0 ? 1 : 0;
  storeGradient(f->properties, made);
  temp->table = f->properties;
  *out = made;
  return 0;
}

// The shape transform: a negative size mirrors the geometry into the positive box, then the area's corner.
void shapeTransform(Layout_ShapeFrame *f, Wasp_Transform *t) {
  Wasp_Transform_setId(t);
  // The order of the steps matters. With x0 = 500 and x1 = 200 the width is -300; moving by -300
  // and then mirroring takes x to 300 - x, and the final move by the new x0 of 200 gives 500 - x,
  // so the outline runs from 500 back to 200. Width and corner are made positive on the way, for
  // the path builders that read them later.
  if (f->width < 0) {
    Wasp_Transform_translate(t, f->width, 0);
    Wasp_Transform_scaleX(t, -kOne);
    f->width = clamp32(-int64_t{f->width});
    f->area.x0 = f->area.x1;
  }
  if (f->height < 0) {
    Wasp_Transform_translate(t, 0, f->height);
    Wasp_Transform_scaleY(t, -kOne);
    f->height = clamp32(-int64_t{f->height});
    f->area.y0 = f->area.y1;
  }
  Wasp_Transform_translate(t, f->area.x0, f->area.y0);
}

// Maps the freeform's own coordinate space onto the shape's box and displays each path that the
// hook made from the vertices. A path may bring its own colours or leave out its fill or line.
long drawFreeform(Layout_ShapeFrame *f, const LayoutPathAttrs *fill, Edr_Style_Color fillColour,
                  const LayoutPathAttrs *stroke, const Layout_PathPaint *paint) {
  Layout_DrawingHooks *hooks = Layout_getDrawingHooks();
  if (hooks->createFreeformPath == nullptr) return 0;
  const Layout_DrawingProperties *t = f->properties;
  const Edr_DrawingInfo *info = f->context->drawingInfo;
  int32_t unit = info != nullptr ? static_cast<int32_t>(info->geometryUnit[0]) : 21600;
  int32_t left = number(t, P::Edr_Style_PropertyType_Drawing_geoLeft, 0);
  int32_t top = number(t, P::Edr_Style_PropertyType_Drawing_geoTop, 0);
  int32_t right = number(t, P::Edr_Style_PropertyType_Drawing_geoRight, unit);
  int32_t bottom = number(t, P::Edr_Style_PropertyType_Drawing_geoBottom, unit);
  bool none = prop(f, P::Edr_Style_PropertyType_Drawing_geoLeft) == nullptr &&
              prop(f, P::Edr_Style_PropertyType_Drawing_geoTop) == nullptr &&
              prop(f, P::Edr_Style_PropertyType_Drawing_geoRight) == nullptr &&
              prop(f, P::Edr_Style_PropertyType_Drawing_geoBottom) == nullptr;
  // With no bounds given, the vertices of such a document are taken as EMU over the shape's own
  // size: a width of 65536, one inch, gives a space 914400 wide.
  if (none && info != nullptr && info->ooxml) {
    left = top = 0;
    right = clamp32(int64_t{f->width} * 914400 / 65536);
    bottom = clamp32(int64_t{f->height} * 914400 / 65536);
  }
  Layout_FreeformPaths paths{};
  long err = hooks->createFreeformPath(f, prop(f, P::Edr_Style_PropertyType_Drawing_pVertices),
                                       prop(f, P::Edr_Style_PropertyType_Drawing_pSegmentInfo), &paths);
  Wasp_Transform pt;
  Wasp_Transform_setId(&pt);
  Wasp_Transform_translate(&pt, -left, -top);
  // A 16.16 scale, rounded: a width of 65536 over a span of 21600 gives 198841. An empty or
  // reversed span is left unscaled, which also avoids the division by zero.
  auto ratio = [](int32_t size, int64_t span) {
    return static_cast<int32_t>((int64_t{size} * 65536 + span / 2) / span);
  };
  if (right - left > 0) Wasp_Transform_scaleX(&pt, ratio(f->width, int64_t{right} - left));
  if (bottom - top > 0) Wasp_Transform_scaleY(&pt, ratio(f->height, int64_t{bottom} - top));
  Wasp_Transform_update(&pt, paint->transform);
  Layout_PathPaint local = *paint;
  local.transform = &pt;
  for (int32_t i = 0; err == 0 && i < paths.count; ++i) {
    Layout_FreeformPathElement &e = paths.elements[i];
    Edr_Style_Color colour = e.hasFillColour ? e.fillColour : fillColour;
    // Set anew for each path, so that a path's own line colour does not stay for the next one.
    local.lineColour = e.hasLineColour ? e.lineColour : paint->lineColour;
    Wasp_Path *path = e.path;
    // displayPath takes the path over, so it is removed from the list before the call. After an
    // error the paths not yet displayed are still in the list and are released with it below.
    e.path = nullptr;
    err = displayPath(f, path, i == 0, e.noFill ? nullptr : fill, colour, e.noLine ? nullptr : stroke, &local);
  }
  Layout_FreeformPaths_destroy(&paths);
  return err;
}

// Draws one shape that holds no child shapes: it makes a container for the objects, picks the
// outline, settles fill and line, displays the paths and then lays out the shape's text. The
// caller must have pushed a container entry and set the area, width, height and rotation, as
// drawShape and drawGroupChildren do.
long drawLeaf(Layout_ShapeFrame *f) {
  Layout_DrawingContext *c = f->context;
  const Layout_DrawingProperties *t = f->properties;
  Layout_ContainerEntry *entry = top(f);
  if (entry == nullptr) return layout_err::kBadArgument;
  DisplayCont *objects = nullptr;
  if (long err = newContainer(c, entry->container, display_cont::kObjects, &objects); err != 0) return err;
  appendChild(entry->container, objects);
  // The stack entry now leads to the new container, so objects made from here on go into it, while
  // the shape's own container stays reachable as the entry's group. The last object is reset
  // because the new container is empty.
  entry->group = entry->container;
  entry->container = objects;
  entry->last = nullptr;

  // Vertices and segments are both needed for a freeform. With only one of them the shape is drawn
  // from its preset.
  bool freeform = prop(f, P::Edr_Style_PropertyType_Drawing_pVertices) != nullptr &&
                  prop(f, P::Edr_Style_PropertyType_Drawing_pSegmentInfo) != nullptr;
  const Edr_ShapeDefinition *def = nullptr;
  if (!freeform)
    if (long err = shapeDefinition(f, &def); err != 0) return err;
  int32_t preset = def != nullptr ? static_cast<int32_t>(def->officeArtType) : 0;
  Wasp_Transform transform;
  // This must come before the outline is built: it makes a flipped shape's width and height
  // positive and moves the flip into the transform.
  shapeTransform(f, &transform);

  int32_t fillRef = number(t, P::Edr_Style_PropertyType_Drawing_fillRef, 0);
  // The reference is applied before the fill colour is read below, so that a colour it supplies is
  // used.
  if (fillRef != 0)
    if (long err = applyStyleRef(f, fillRef, P::Edr_Style_PropertyType_Drawing_fillColor); err != 0) return err;
  bool pictureFrame = preset == 75 || preset == 201;
  bool filled = !(preset >= 32 && preset <= 40) && !pictureFrame;
  int32_t hitTest = number(t, P::Edr_Style_PropertyType_Drawing_fNoFillHitTest, 0);
  // Bit 20 says that bit 4 decides about the fill: 0x100010 fills and 0x100000 does not. This can
  // also turn the fill of a picture frame on, but types 32 to 40 are set back to unfilled on the
  // next line whatever the bits say.
  if (hitTest & (1 << 20)) filled = (hitTest & (1 << 4)) != 0;
  if (preset >= 32 && preset <= 40) filled = false;

  LayoutPathAttrs fill{};
  Edr_Style_Color fillColour{255, 255, 255, 255};
  const Edr_Style_Gradient *gradient = nullptr;
  // Declared at this level because paint keeps a pointer to the gradient: the destructor must not
  // run before the paths are displayed. It then keeps the gradient from reaching later shapes that
  // use the same table.
  TemporaryGradient temporary;
  if (filled) {
    fill.stroked = 0;
    fill.paint.fill.evenOdd = 1;
    int32_t fillType = number(t, P::Edr_Style_PropertyType_Drawing_fillType, 0);
    if (fillType == 2 || fillType == 3 || fillType == 9) {
      fillColour = {0, 0, 0, 0};
    } else {
      const Edr_Style_Property *colour = prop(f, P::Edr_Style_PropertyType_Drawing_fillColor);
      if (colour != nullptr) {
        if (long err = setColor(f, colour, -1, &fillColour); err != 0) return err;
      }
      // Opacity is set after the colour and replaces the alpha that setColor gave.
      fillColour.a = alphaOf(t, P::Edr_Style_PropertyType_Drawing_fillOpacity);
    }
    if (long err = gradientOf(f, fillType, fillColour, &temporary, &gradient); err != 0) return err;
  }

  int32_t lnRef = number(t, P::Edr_Style_PropertyType_Drawing_lnRef, 0);
  if (lnRef != 0)
    if (long err = applyStyleRef(f, lnRef, P::Edr_Style_PropertyType_Drawing_lineColor); err != 0) return err;
  bool line = !pictureFrame;
  int32_t lineBits = number(t, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 0);
  // The same pairing as for the fill: bit 19 says that bit 3 decides, and without it a line is
  // drawn for all but picture frames.
  if (lineBits & (1 << 19)) line = (lineBits & (1 << 3)) != 0;
  LayoutPathAttrs stroke{};
  Layout_PathPaint paint{};
  paint.lineColour = {0, 0, 0, 255};
  if (line) {
    strokeOf(f, &stroke);
    const Edr_Style_Property *colour = prop(f, P::Edr_Style_PropertyType_Drawing_lineColor);
    // With no line colour the palette's entry 1 is used, and black when there is no such entry.
    long err = setColor(f, colour, 1, &paint.lineColour);
    if (err == 0 && colour == nullptr && c->palette == nullptr) paint.lineColour = {0, 0, 0, 255};
    paint.lineColour.a = alphaOf(t, P::Edr_Style_PropertyType_Drawing_lineOpacity);
    // strokeOf may already have made a dash pattern, so it has to be released on this way out as
    // well.
    if (err != 0) {
      Pal_Mem_free(const_cast<int32_t *>(stroke.paint.stroke.dash));
      return err;
    }
  }
  paint.transform = &transform;
  paint.rotation = f->rotation;
  paint.gradient = gradient;
  const LayoutPathAttrs *fillArg = filled ? &fill : nullptr;
  const LayoutPathAttrs *strokeArg = line ? &stroke : nullptr;
  long err = 0;
  // A freeform comes first, whatever the document. Otherwise a document marked ooxml builds the
  // outline from the preset's guides, and others build it from the Office Art number.
  if (freeform)
    err = drawFreeform(f, fillArg, fillColour, strokeArg, &paint);
  else if (c->drawingInfo != nullptr && c->drawingInfo->ooxml)
    err = makeAndDisplayPath(f, def, fillArg, fillColour, strokeArg, &paint);
  else
    err = addShape(f, preset, fillArg, fillColour, strokeArg, &paint);
  // The stroke attributes point at the dash pattern, so it can go only after the last path is
  // displayed, and before the error return.
  Pal_Mem_free(const_cast<int32_t *>(stroke.paint.stroke.dash));
  if (err != 0) return err;
  // The text comes after the outline because building a guide preset may set f->textRect. A shape
  // without a text group is finished here.
  Edr_Object *text = Layout_Shape_textGroupOf(f->shape);
  if (text == nullptr) return 0;
  Edr *doc = c->document;
  bool noInsets = isObjectOfType(doc, f->shape, "drawingInk") ||
                  isObjectOfType(doc, f->shape, "contentPart") ||
                  displayOf(c, text) == V::Edr_Style_PropertyValue_Table;
  return callOriginalLayout(f, text, noInsets ? 1 : 0);
}

// Draws the children in order. For each one it sets up a style under the group's, two nested
// containers and the child's properties, maps its box from the group's child space to the group's
// area, and calls drawShape, which may lead back here. The depth grows by one per level and is
// limited in drawShape.
long drawGroupChildren(Layout_ShapeFrame *f) {
  Layout_DrawingContext *c = f->context;
  Edr *doc = c->document;
  const Layout_DrawingProperties *t = f->properties;
  const Edr_Style_Property *pos = prop(f, P::Edr_Style_PropertyType_Drawing_GroupPos);
  const Edr_Style_Property *ext = prop(f, P::Edr_Style_PropertyType_Drawing_GroupExtent);
  // Position and extent are copied out before the loop because the children use the same property
  // table as the group, and it is refilled and cleared for each of them.
  int32_t posX = 0, posY = 0, extW = 0, extH = 0;
  if (pos != nullptr && pos->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
    posX = pos->data.position[0];
    posY = pos->data.position[1];
  }
  bool extent = ext != nullptr && ext->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins;
  if (extent) {
    extW = ext->data.position[0];
    extH = ext->data.position[1];
  }
  (void)t;
  const BoundingBox area = f->area;
  // These are negative when the group is flipped, since a flip is kept as exchanged edges. The
  // mapping then mirrors the children: area 1000 to 0, extent 100 and x = 25 give 750.
  const int64_t W = int64_t{area.x1} - area.x0, H = int64_t{area.y1} - area.y0;
  Edr_Style_Context *groupStyle = c->style;
  Layout_ContainerEntry *entry = top(f);
  DisplayCont *groupContainer = entry != nullptr ? entry->container : c->container;
  // The child container added last and the chain it ended: while it still ends the same chain, the next
  // child goes after it without a walk along the group's children, which a group of many thousands of
  // shapes would otherwise make once for each of them.
  DisplayCont *lastOuter = nullptr;
  DisplayCont *lastChain = nullptr;
  int32_t n = 0;
  long result = 0;
  for (Edr_Object *k = Edr_getFirstObjectInGroup(f->shape); k != nullptr; k = Edr_getNextObjectInGroup(k)) {
    // Lets other threads run after every 32 objects, counting those that are not groups and are
    // passed over.
    if ((++n & 31) == 0) Pal_Thread_allowYield();
    if (!isGroup(k)) continue;
    Edr_Style_Context *style = nullptr;
    if (long err = Edr_Style_Context_create(doc, &style, groupStyle, k); err != 0) return err;
    c->style = style;
    int skip = 0;
    // When skip is set the child is not drawn, but its style is still taken down below.
    long err = storePlaceholderText(c, k, &skip);
    if (err == 0 && !skip) {
      Layout_ShapeFrame child{};
      child.context = c;
      child.properties = f->properties;
      child.shape = k;
      child.depth = f->depth + 1;
      child.inGroup = 1;
      child.xlsxGroup = f->xlsxGroup;
      child.recordIds = f->recordIds;
      child.groupFlipH = f->groupFlipH;
      child.groupFlipV = f->groupFlipV;
      child.rotation = f->rotation;
      DisplayCont *outer = nullptr, *inner = nullptr;
      err = newContainer(c, groupContainer, display_cont::kGroup, &outer);
      if (err == 0) {
        // The shortcut holds only while the last container has no successor and the group's chain
        // still starts where it did. Anything else goes through appendChild.
        if (groupContainer != nullptr && lastOuter != nullptr && lastOuter->next == nullptr &&
            groupContainer->first.children == lastChain)
          lastOuter->next = outer;
        else
          appendChild(groupContainer, outer);
        lastOuter = outer;
        lastChain = groupContainer != nullptr ? groupContainer->first.children : nullptr;
        err = newContainer(c, outer, display_cont::kGroup, &inner);
      }
      if (err == 0) {
        appendChild(outer, inner);
        Layout_ContainerEntry first = {outer, nullptr, inner, nullptr};
        // drawLeaf works on the top entry of the stack, so the child needs this entry before it is
        // drawn.
        err = Layout_ContainerStack_push(&child.stack, &first);
      }
      if (err == 0 && child.recordIds) {
        uint32_t atom = 0;
        err = recordShapeIdIfAvailable(doc, k, c->state, &atom);
        if (err == 0 && inner != nullptr) inner->shapeId = static_cast<int32_t>(atom);
      }
      if (err == 0) err = Shape_setupStyles(&child);
      BoundingBox box{};
      int client = 0;
      // A child without a box, or with its edges the wrong way round, is not drawn. That is not an
      // error, and its cleanup below still runs.
      bool drawn = err == 0 && getShapeBox(child.properties, &box, &client) && box.x0 <= box.x1 && box.y0 <= box.y1;
      if (drawn) {
        // A client box is already in the drawing's coordinates and is used as it stands.
        if (!client && extW >= 0 && extH >= 0) {
          auto mapX = [&](int32_t x) {
            // An extent of 0 puts all children at the area's edge instead of dividing by zero.
            // With an area from 0 to 2000, position 100 and extent 400, x = 300 gives 1000. The
            // product of two 33-bit differences can pass 64 bits, hence the wider type.
            return extW == 0 ? area.x0 : clamp32(area.x0 + static_cast<int64_t>(__int128{W} * (int64_t{x} - posX) / extW));
          };
          auto mapY = [&](int32_t y) {
            return extH == 0 ? area.y0 : clamp32(area.y0 + static_cast<int64_t>(__int128{H} * (int64_t{y} - posY) / extH));
          };
          box = {mapX(box.x0), mapY(box.y0), mapX(box.x1), mapY(box.y1)};
        }
        child.area = box;
        int32_t scaleX = kOne, scaleY = kOne;
        int32_t childRotation = scalar(child.properties, P::Edr_Style_PropertyType_Drawing_rotation, 0);
        if (Edr_Internal_docType(doc) == kDocPptx && f->rotation == 0 && nearVertical(childRotation) && extW > 0 &&
            extH > 0) {
          // The child's width follows the vertical scale once it is turned.
          scaleY = clamp32(W * 65536 / extW);
          scaleX = clamp32(H * 65536 / extH);
        }
        // Only the child's centre is carried round the group's centre; the box keeps its size and
        // is moved by the same amount. The turn of the child itself comes from child.rotation, to
        // which drawShape adds the child's own angle.
        if (f->rotation != 0) {
          double cx = (static_cast<double>(box.x0) + box.x1) / 2, cy = (static_cast<double>(box.y0) + box.y1) / 2;
          double gx = (static_cast<double>(area.x0) + area.x1) / 2, gy = (static_cast<double>(area.y0) + area.y1) / 2;
          double nx = cx, ny = cy;
          rotateAbout(gx, gy, f->rotation, &nx, &ny);
          int32_t dx = truncate(nx - cx), dy = truncate(ny - cy);
          child.area = {clamp32(int64_t{box.x0} + dx), clamp32(int64_t{box.y0} + dy), clamp32(int64_t{box.x1} + dx),
                        clamp32(int64_t{box.y1} + dy)};
        }
        err = drawShape(&child, scaleX, scaleY);
      }
      // Runs after errors too, because the next child fills the same table and must not find this
      // one's values in it.
      clearDownProperties(child.properties);
      Layout_ContainerStack_free(&child.stack);
    }
    // The context must stop pointing at the child's style before that style is destroyed.
    c->style = groupStyle;
    Edr_Style_Context_destroy(style);
    if (err == kNothingLaidOut) continue;
    if (err != 0) {
      result = err;
      break;
    }
  }
  c->style = groupStyle;
  return result;
}

}  // namespace

// Settles flips, rotation, scale and size of one shape and then sends it to chart layout, drawLeaf
// or drawGroupChildren. The scales are 16.16 factors, with 0x10000 leaving the size alone. The
// frame is changed on the way, so a call needs a freshly filled one.
long drawShape(Layout_ShapeFrame *f, int32_t scaleX, int32_t scaleY) {
  if (f == nullptr || f->context == nullptr || !isGroup(f->shape)) return kLayout_ShapeNotGroup;
  Layout_DrawingContext *c = f->context;
  Edr *doc = c->document;
  const Layout_DrawingProperties *t = f->properties;
  // A frame that did not come from a group has depth 0 and starts at level 1; its children are
  // then at level 2.
  if (f->depth == 0) f->depth = 1;
  uint16_t flip = keyword(t, P::Edr_Style_PropertyType_Drawing_flip);
  int flipH = flip == V::Edr_Style_PropertyValue_Both || flip == V::Edr_Style_PropertyValue_Left;
  int flipV = flip == V::Edr_Style_PropertyValue_Both || flip == V::Edr_Style_PropertyValue_Top;
  int32_t r = scalar(t, P::Edr_Style_PropertyType_Drawing_rotation, 0);
  int32_t type = docType(f);
  bool isShape = hasStyleName(f->shape, c->shapeAtom);
  if (!isShape && type == kDocXlsx) f->xlsxGroup = 1;
  if (type != kDocPptx && type != kDocDocx) {
    bool applies = type != kDocXlsx || (prop(f, P::Edr_Style_PropertyType_Drawing_pib) != nullptr && !f->inGroup);
    // The angle changes sign when an odd number of flips is in force, counting the group's and the
    // shape's own: a single horizontal flip turns 30 degrees into -30. In xlsx documents this is
    // done only for a picture outside a group.
    if (applies && flipH != (f->groupFlipV ^ f->groupFlipH ^ flipV)) r = clamp32(-int64_t{r});
  }
  f->flipH = flipH;
  f->flipV = flipV;
  if (flipH || flipV || r != 0) {
    bool vertical = nearVertical(r);
    // The box is turned before the flips and before the size is read, so that width and height
    // below are those of the turned box.
    if (vertical && type != kDocPptx && type != kDocDocx && !f->xlsxGroup) BoundingBox_rotate90(&f->area);
    int32_t total = static_cast<int32_t>(int64_t{f->rotation} + r);
    if (flipH != flipV && total != 0 && vertical) {
      std::swap(f->area.x0, f->area.x1);
      f->flipV = flipV = 1;
    } else if (flipH) {
      std::swap(f->area.x0, f->area.x1);
    }
    // Flips are kept as exchanged edges, which makes the width or height below negative.
    // shapeTransform turns that into a mirrored outline, and drawGroupChildren into mirrored
    // positions.
    if (flipV) std::swap(f->area.y0, f->area.y1);
    f->rotation = total;
  }
  int64_t gw = int64_t{f->area.x1} - f->area.x0, gh = int64_t{f->area.y1} - f->area.y0;
  // Scales about the centre: 0 to 1000 with a factor of 2 becomes -500 to 1500. A negative size
  // keeps its sign, so a flip survives.
  if ((scaleX != kOne || scaleY != kOne) && gw != 0 && gh != 0) {
    int64_t w = static_cast<int64_t>(__int128{gw} * scaleX / 65536), h = static_cast<int64_t>(__int128{gh} * scaleY / 65536);
    int64_t cx = (int64_t{f->area.x0} + f->area.x1) / 2, cy = (int64_t{f->area.y0} + f->area.y1) / 2;
    f->area = {clamp32(cx - w / 2), clamp32(cy - h / 2), clamp32(cx + w / 2), clamp32(cy + h / 2)};
  }
  f->width = clamp32(int64_t{f->area.x1} - f->area.x0);
  f->height = clamp32(int64_t{f->area.y1} - f->area.y0);
  Edr_Object *first = Edr_getFirstObjectInGroup(f->shape);
  // A frame without the shape style whose first child group displays as a table is drawn as a
  // leaf, where the table is laid out as the shape's text.
  bool group = !isShape && !(first != nullptr && isGroup(first) && displayOf(c, first) == V::Edr_Style_PropertyValue_Table);
  // A chart frame holds its chart group in a block of its own; chart layout draws it at the frame.
  if (type != kDocXlsx && isObjectOfType(doc, f->shape, "chartStart") && Layout_getHooks()->processChartAt != nullptr &&
      c->state != nullptr && first != nullptr && isGroup(first)) {
    Edr_Object *chart = Edr_getFirstObjectInGroup(first);
    // A frame with no chart group in its block has nothing to draw and is not an error.
    if (chart == nullptr || !isGroup(chart)) return 0;
    struct ChartAt {
      ObjInfo item;
      int32_t x, y;
    } at{{}, std::min(f->area.x0, f->area.x1), std::min(f->area.y0, f->area.y1)};
    // An inline-scaled drawing's area is where its box stands on the line, y up.
    if (c->inlineScale) at.y = clamp32(-int64_t{std::max(f->area.y0, f->area.y1)});
    at.item.object = chart;
    at.item.style = c->style;
    // A chart standing inline on a line goes with the line's objects, which are moved with the line.
    if (c->inlineScale && c->textWrapping == V::Edr_Style_PropertyValue_Inline && c->state->inlineList != nullptr) {
      Layout_State *s = c->state;
      Edr_Layout_List *own = Edr_Layout_List_create();
      if (own == nullptr) return layout_err::kNoMemory;
      Edr_Layout_List *flow = s->list;
      const BoundingBox kept = s->extentBox;
      // The chart is laid out into a list of its own in place of the flow list. List and extent
      // are put back before the error is looked at, so a failed chart leaves the flow's state as
      // it was.
      s->list = own;
      long err = Layout_getHooks()->processChartAt(s, &at.item, at.x, at.y);
      s->list = flow;
      s->extentBox = kept;
      if (err == 0) err = Edr_Layout_List_concatenate(s->inlineList, own);
      Edr_Layout_List_destroyContent(own);
      Edr_Layout_List_destroy(own);
      return err;
    }
    // Drawn into a container of the frame: left in the flow list, a clip of the chart would put the slide's
    // background, stored after it, over it.
    return Layout_Shape_drawIntoLastChild(
        f,
        [](Layout_ShapeFrame *frame, void *data) {
          auto *a = static_cast<ChartAt *>(data);
          return Layout_getHooks()->processChartAt(frame->context->state, &a->item, a->x, a->y);
        },
        &at);
  }
  if (!group) return drawLeaf(f);
  // A group nests its children's drawing: a thread whose stack is nearly used up skips it, as blocks are.
  // Groups nested past layout's nesting limit are skipped too, which keeps the stack used by one level
  // times the levels within every engine thread's stack whatever the build's frame sizes.
  if (f->depth > Layout_getMaxNestingDepth() ||
      (c->state != nullptr && !Pal_Thread_stackSafe(c->state->engine, Pal_Thread_self())))
    return Edr_Event_dispatchInfo(doc, kLayout_InfoBlockSkipped, 0);
  // Set only now, when the group's own angle is settled: the children read these to decide about
  // the sign of theirs.
  f->groupFlipH = flipH;
  f->groupFlipV = flipV;
  return drawGroupChildren(f);
}

void Layout_installShapes(void) { Layout_getDrawingHooks()->drawShape = drawShape; }

// Finds the first child that is a group, which drawLeaf lays out as the shape's text. Later groups
// are not looked at, and null means that the shape has no text.
Edr_Object *Layout_Shape_textGroupOf(Edr_Object *shape) {
  for (Edr_Object *k = Edr_getFirstObjectInGroup(shape); k != nullptr; k = Edr_getNextObjectInGroup(k))
    if (Edr_getObjectType(k) == Edr_ObjectType_Group) return k;
  return nullptr;
}
