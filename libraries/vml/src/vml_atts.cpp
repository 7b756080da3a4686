// VML attributes: the kind-specific attributes, the inheritance from the enclosing group and shape types,
// the style declarations, and the w10:wrap, x:ClientData and v:textbox parsers.
#include <cmath>
#include <cstring>

#include "edr/style.h"
#include "pal/mem.h"
#include "vml/vml_obj.h"
#include "vml_internal.h"
#include "xml/ooxml_tags.h"

using namespace vml_internal;

namespace {

// The value of the first keyword that [p, end) starts with; fallback when none does.
template <size_t N>
int32_t keywordByPrefix(const char *p, const char *end, const Keyword (&table)[N], int32_t fallback) {
  // Table order matters: the first entry that is a prefix wins, so where one keyword begins
  // another the longer one has to stand first.
  for (const Keyword &k : table)
    if (startsWith(p, end, k.text)) return k.value;
  return fallback;
}

// These tables pair the keyword text with the value stored in the object. For style properties
// they are matched by prefix, and for the wrap attributes further down by the whole word.
constexpr Keyword kPosition[] = {{"static", Edr_Style_PropertyValue_Static},
                                 {"absolute", Edr_Style_PropertyValue_Absolute},
                                 {"relative", Edr_Style_PropertyValue_Relative}};
// The pairs stand before the single letters because "x" is also a prefix of "x y". The other way
// round, a flip on both axes would be stored as a flip on x alone.
constexpr Keyword kFlip[] = {{"x y", Vml_Flip_XY}, {"y x", Vml_Flip_YX}, {"x", Vml_Flip_X}, {"y", Vml_Flip_Y}};
// Fills the hidden field, so the values are a flag and not style values.
constexpr Keyword kVisibility[] = {{"hidden", 1}, {"inherit", 0}};
// Prefix matching makes a compound value such as "top-center" count as "top": the horizontal half
// is dropped.
constexpr Keyword kTextAnchor[] = {{"top", Edr_Style_PropertyValue_Top},
                                   {"middle", Edr_Style_PropertyValue_Middle},
                                   {"bottom", Edr_Style_PropertyValue_Bottom}};
// "absolute" means that no alignment applies and is stored as a value of its own, in the same
// field as the real alignments.
constexpr Keyword kHorizontal[] = {
    {"absolute", Edr_Style_PropertyValue_Absolute}, {"left", Edr_Style_PropertyValue_Left},
    {"center", Edr_Style_PropertyValue_Center},     {"right", Edr_Style_PropertyValue_Right},
    {"inside", Edr_Style_PropertyValue_Inside},     {"outside", Edr_Style_PropertyValue_Outside}};
constexpr Keyword kVertical[] = {
    {"absolute", Edr_Style_PropertyValue_Absolute}, {"top", Edr_Style_PropertyValue_Top},
    {"center", Edr_Style_PropertyValue_Center},     {"bottom", Edr_Style_PropertyValue_Bottom},
    {"inside", Edr_Style_PropertyValue_Inside},     {"outside", Edr_Style_PropertyValue_Outside}};
// The text column goes by the name "text" here. Vml_parseTextWrapping later tests for the Column
// value, so the two have to stay in step.
constexpr Keyword kHorizontalRelative[] = {{"margin", Edr_Style_PropertyValue_Margin},
                                           {"page", Edr_Style_PropertyValue_Page},
                                           {"text", Edr_Style_PropertyValue_Column},
                                           {"char", Edr_Style_PropertyValue_Character},
                                           {"left-margin-area", Edr_Style_PropertyValue_LeftMarginArea},
                                           {"right-margin-area", Edr_Style_PropertyValue_RightMarginArea},
                                           {"inner-margin-area", Edr_Style_PropertyValue_InnerMarginArea},
                                           {"outer-margin-area", Edr_Style_PropertyValue_OuterMarginArea}};
// "paragraph" and "text" both give Paragraph, which is the value Vml_parseTextWrapping tests
// before it takes an anchor from the wrap element.
constexpr Keyword kVerticalRelative[] = {{"margin", Edr_Style_PropertyValue_Margin},
                                         {"page", Edr_Style_PropertyValue_Page},
                                         {"paragraph", Edr_Style_PropertyValue_Paragraph},
                                         {"text", Edr_Style_PropertyValue_Paragraph},
                                         {"line", Edr_Style_PropertyValue_Line},
                                         {"top-margin-area", Edr_Style_PropertyValue_TopMarginArea},
                                         {"bottom-margin-area", Edr_Style_PropertyValue_BottomMarginArea},
                                         {"inner-margin-area", Edr_Style_PropertyValue_InnerMarginArea},
                                         {"outer-margin-area", Edr_Style_PropertyValue_OuterMarginArea}};
// "none" is stored as 0 and not as a style value. A missing or unknown type leaves the field as it
// was, so the two cases stay distinct if the field already held a wrap type.
constexpr Keyword kWrapType[] = {{"none", 0},
                                 {"square", Edr_Style_PropertyValue_Square},
                                 {"through", Edr_Style_PropertyValue_Through},
                                 {"tight", Edr_Style_PropertyValue_Tight},
                                 {"topAndBottom", Edr_Style_PropertyValue_TopAndBottom}};
constexpr Keyword kWrapSide[] = {{"both", Edr_Style_PropertyValue_BothSides},
                                 {"left", Edr_Style_PropertyValue_LeftSide},
                                 {"right", Edr_Style_PropertyValue_RightSide},
                                 {"largest", Edr_Style_PropertyValue_LargestSide}};
// The wrap element knows fewer anchors than the style does, and "char" falls together with "text"
// as Column, while the style's "char" gives Character.
constexpr Keyword kAnchorX[] = {{"margin", Edr_Style_PropertyValue_Margin},
                                {"page", Edr_Style_PropertyValue_Page},
                                {"text", Edr_Style_PropertyValue_Column},
                                {"char", Edr_Style_PropertyValue_Column}};
constexpr Keyword kAnchorY[] = {{"margin", Edr_Style_PropertyValue_Margin},
                                {"page", Edr_Style_PropertyValue_Page},
                                {"text", Edr_Style_PropertyValue_Paragraph},
                                {"line", Edr_Style_PropertyValue_Paragraph}};
// The ideographic forms come first because the plain words are their prefixes and would otherwise
// match before them.
constexpr Keyword kLayoutFlow[] = {
    {"vertical-ideographic", 2}, {"horizontal-ideographic", 3}, {"horizontal", 0}, {"vertical", 1}};
constexpr const char *kClientDataTypes[] = {"Button", "Checkbox", "Dialog", "Drop",  "Edit", "GBox", "Group",
                                            "Label",  "LineA",    "List",   "Movie", "Note", "Pict", "Radio",
                                            "Rect",   "RectA",    "Scroll", "Shape", "Spin"};

// A length outside a coordinate group: a bare number is in pixels.
int32_t plainLength(const char *p, const char *end) {
  // lengthOf reports through unit whether a unit was written. Without one the number has been
  // scaled as inches, so dividing by 96 pixels to the inch corrects it: "48" becomes half an inch,
  // while "1in" is returned as it is.
  int32_t unit = Vml_Unit_None;
  int32_t v = lengthOf(p, end, &unit, nullptr);
  return unit == Vml_Unit_None ? v / 96 : v;
}

// In a coordinate group a number is taken by its integer part, whatever unit follows it.
int64_t groupNumber(const char *p, const char *end) { return truncate64(scanNumber(p, end, nullptr)); }

// Axis picks the horizontal or vertical mapping of the enclosing group, and Measure tells a place
// from a size, as the two go through different mapping functions.
enum class Axis { X, Y };
enum class Measure { Position, Extent };

// Outside a group axis and measure play no part and the parent is not looked at. Inside one the
// number is mapped through the parent.
int32_t styleLength(const Vml_Obj *parent, bool inGroup, const char *p, const char *end, Axis axis, Measure m) {
  if (!inGroup) return plainLength(p, end);
  int64_t v = groupNumber(p, end);
  if (m == Measure::Position) return axis == Axis::X ? mapPositionX(parent, v) : mapPositionY(parent, v);
  return axis == Axis::X ? mapExtentX(parent, v) : mapExtentY(parent, v);
}

// One row ties a style property to the field it fills and to the way its value is mapped, so a new
// length property needs just a new row.
struct LengthProperty {
  const char *name;
  int32_t Vml_Obj::*field;
  Axis axis;
  Measure measure;
};

// Margins count as extents, not as positions: they are distances, so the group maps them as it
// maps a width.
constexpr LengthProperty kLengths[] = {
    {"left", &Vml_Obj::left, Axis::X, Measure::Position},
    {"top", &Vml_Obj::top, Axis::Y, Measure::Position},
    {"width", &Vml_Obj::width, Axis::X, Measure::Extent},
    {"height", &Vml_Obj::height, Axis::Y, Measure::Extent},
    {"margin-left", &Vml_Obj::marginLeft, Axis::X, Measure::Extent},
    {"margin-right", &Vml_Obj::marginRight, Axis::X, Measure::Extent},
    {"margin-top", &Vml_Obj::marginTop, Axis::Y, Measure::Extent},
    {"margin-bottom", &Vml_Obj::marginBottom, Axis::Y, Measure::Extent},
    // Wrap distances all take the horizontal ratio.
    {"mso-wrap-distance-left", &Vml_Obj::wrapDistanceLeft, Axis::X, Measure::Extent},
    {"mso-wrap-distance-right", &Vml_Obj::wrapDistanceRight, Axis::X, Measure::Extent},
    {"mso-wrap-distance-top", &Vml_Obj::wrapDistanceTop, Axis::X, Measure::Extent},
    {"mso-wrap-distance-bottom", &Vml_Obj::wrapDistanceBottom, Axis::X, Measure::Extent},
};

// The table pointer and its count travel together, since the keyword tables differ in length.
struct KeywordProperty {
  const char *name;
  int32_t Vml_Obj::*field;
  const Keyword *table;
  size_t count;
};

// Takes the count from the array type, so a table can grow without a number to be kept in step.
template <size_t N>
constexpr KeywordProperty keywordProperty(const char *name, int32_t Vml_Obj::*field, const Keyword (&table)[N]) {
  return KeywordProperty{name, field, table, N};
}

const KeywordProperty kKeywords[] = {
    keywordProperty("position", &Vml_Obj::position, kPosition),
    keywordProperty("flip", &Vml_Obj::flip, kFlip),
    keywordProperty("visibility", &Vml_Obj::hidden, kVisibility),
    keywordProperty("v-text-anchor", &Vml_Obj::textAnchor, kTextAnchor),
    keywordProperty("mso-position-horizontal", &Vml_Obj::horizontalAlignment, kHorizontal),
    keywordProperty("mso-position-vertical", &Vml_Obj::verticalAlignment, kVertical),
    keywordProperty("mso-position-horizontal-relative", &Vml_Obj::horizontalRelative, kHorizontalRelative),
    keywordProperty("mso-position-vertical-relative", &Vml_Obj::verticalRelative, kVerticalRelative),
};

// Handles one style declaration, with name and value given as half-open ranges that need no
// terminator. Lengths are looked up first, then keywords, then the two numeric properties, and an
// unknown name is ignored. When a property is given twice, the later declaration overwrites the
// earlier.
void cssDeclarationHandler(Vml_Obj *object, const Vml_Obj *parent, bool inGroup, const char *n0, const char *n1,
                           const char *v0, const char *v1) {
  for (const LengthProperty &l : kLengths)
    if (equals(n0, n1, l.name)) {
      object->*l.field = styleLength(parent, inGroup, v0, v1, l.axis, l.measure);
      return;
    }
  for (const KeywordProperty &k : kKeywords)
    if (equals(n0, n1, k.name)) {
      // The first prefix that fits ends the search. A value that fits none leaves the field with
      // what it already held, inherited or default.
      for (size_t i = 0; i < k.count; ++i)
        if (startsWith(v0, v1, k.table[i].text)) {
          object->*k.field = k.table[i].value;
          break;
        }
      return;
    }
  if (equals(n0, n1, "rotation")) {
    // The scan moves v0 behind the number so that the next line can look at the suffix. "90" is in
    // degrees and gets converted to fixed point, while "5898240fd" is already in fixed-point
    // degrees and is just truncated to an integer.
    double v = scanNumber(v0, v1, &v0);
    object->rotation = startsWith(v0, v1, "fd") ? truncate32(v) : fixed32(v);
  } else if (equals(n0, n1, "z-index")) {
    object->zIndex = clamp32(scanInteger(v0, v1, nullptr));
  }
}

// A point of a line or curve: as read when it had a unit, else mapped into the group or read as pixels.
void readPoint(const char *text, const Vml_Obj *parent, bool inGroup, Vml_Point *point) {
  // A missing attribute keeps the point that the object already has.
  if (text == nullptr) return;
  int32_t unit = Vml_Unit_None;
  getPoint(text, inGroup ? 1 : 0, &unit, point);
  if (unit != Vml_Unit_None) return;
  if (inGroup) {
    // Without a unit the two coordinates are in the group's own system. They are mapped separately
    // because the horizontal and vertical ratios can differ.
    point->x = mapPositionX(parent, point->x);
    point->y = mapPositionY(parent, point->y);
  } else {
    point->x /= 96;
    point->y /= 96;
  }
}

// Works in two passes: the text is first collected into a number list, then converted into an
// array of the exact size. The object's old points are replaced just when both passes succeed, so
// a failure leaves them alone. A list without numbers succeeds and clears them.
long readPolyline(Vml_Obj *object, const char *text, const Vml_Obj *parent, bool inGroup) {
  if (text == nullptr) return 0;
  const char *p = text;
  const char *end = textEnd(text);
  NumberList numbers;
  int32_t lastUnit = Vml_Unit_None;
  long err = 0;
  p = skipSpace(p, end);
  while (p < end && err == 0) {
    // A comma met where a number is due stands for an omitted value, taken as 0. In "1,,2" the
    // first comma is eaten after the 1, the second lands here, and the list becomes 1, 0, 2. The
    // same comma is then stepped over at the foot of the loop.
    if (*p == ',') {
      err = NumberList_append(&numbers, 0, true);
    } else {
      const char *after = p;
      int64_t v = 0;
      if (inGroup) {
        // Units are not looked at in a group, so lastUnit stays none there and the second pass
        // maps the values.
        v = truncate64(scanNumber(p, end, &after));
      } else {
        int32_t unit = Vml_Unit_None;
        v = lengthOf(p, end, &unit, &after);
        lastUnit = unit;
      }
      // Text that is no number would leave the position unchanged and the loop without progress.
      // The points read up to there are kept.
      if (after == p) break;
      p = after;
      err = NumberList_append(&numbers, v, false);
    }
    p = skipSpace(p, end);
    if (p < end && *p == ',') p = skipSpace(p + 1, end);
  }
  int32_t *points = nullptr;
  if (err == 0 && numbers.count > 0) {
    points = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * size_t(numbers.count)));
    if (points == nullptr) err = 1;
  }
  if (err == 0) {
    for (int32_t i = 0; i < numbers.count; ++i) {
      int64_t v = numbers.values[i];
      // Coordinates alternate, x at even indexes and y at odd ones, which is why the group mapping
      // goes by the parity of i. Outside a group, numbers without a unit are pixels and are
      // divided by 96.
      if (lastUnit != Vml_Unit_None)
        points[i] = clamp32(v);
      else if (inGroup)
        points[i] = i % 2 == 0 ? mapPositionX(parent, v) : mapPositionY(parent, v);
      else
        points[i] = clamp32(v / 96);
    }
    Pal_Mem_free(object->u.polyline.points);
    object->u.polyline.points = points;
    object->u.polyline.count = numbers.count;
  }
  // The list is released on success and on failure alike; the points were copied out of it.
  NumberList_free(&numbers);
  return err;
}

// The suffix decides the scale: none means a fraction, "%" a hundredth, and "f" a number already
// in fixed point. "0.5" and "50%" both stand for a half. A different suffix leaves the arc size
// unchanged.
void readArcSize(Vml_Obj *object, const char *text) {
  if (text == nullptr) return;
  const char *end = textEnd(text);
  const char *after = text;
  double v = scanNumber(text, end, &after);
  // This test has to come first, as the branches after it look at the character behind the number
  // and at the end there is none to look at.
  if (after == end)
    object->u.arcSize = fixed32(v);
  else if (*after == '%')
    object->u.arcSize = fixed32(v) / 100;
  else if (*after == 'f')
    object->u.arcSize = truncate32(v);
}

// Gives the target a list of its own, so that both objects can free theirs. The copy is made
// before the old list is freed, and running out of memory leaves the target as it was. An empty
// source clears the target.
long copyAdjust(Vml_ShapeData *to, const Vml_ShapeData &from) {
  int64_t *copy = nullptr;
  if (from.adjust != nullptr && from.adjustCount > 0) {
    copy = static_cast<int64_t *>(Pal_Mem_malloc(sizeof(int64_t) * size_t(from.adjustCount)));
    if (copy == nullptr) return 1;
    std::memcpy(copy, from.adjust, sizeof(int64_t) * size_t(from.adjustCount));
  }
  Pal_Mem_free(to->adjust);
  to->adjust = copy;
  to->adjustCount = copy != nullptr ? from.adjustCount : 0;
  return 0;
}

// A shape takes over what its shape type says about coordinates, fill, outline, path and adjust values.
long inheritShapeType(Vml_Obj *shape, const Vml_Obj *type) {
  // These plain values are overwritten without a test, so this has to run before the shape's own
  // attributes are read. They then replace what the type gave.
  shape->coordOriginX = type->coordOriginX;
  shape->coordOriginY = type->coordOriginY;
  shape->coordWidth = type->coordWidth;
  shape->coordHeight = type->coordHeight;
  shape->filled = type->filled;
  shape->fillColour = type->fillColour;
  shape->opacity = type->opacity;
  shape->stroked = type->stroked;
  shape->strokeColour = type->strokeColour;
  shape->strokeWeight = type->strokeWeight;
  const Vml_ShapeData &t = type->u.shape;
  Vml_ShapeData &s = shape->u.shape;
  if (replaceText(&s.path, t.path) != 0) return 1;
  // Formulas are taken over just together with a path from the type. The shape gets a table of its
  // own, or reuses the one it has, and the whole fixed-size table is copied, not only the formulas
  // in use.
  if (t.path != nullptr && type->formulas != nullptr) {
    if (shape->formulas == nullptr) {
      shape->formulas = static_cast<Vml_Formula *>(Pal_Mem_calloc(Vml_FormulaTableSize, sizeof(Vml_Formula)));
      if (shape->formulas == nullptr) return 1;
    }
    std::memcpy(shape->formulas, type->formulas, sizeof(Vml_Formula) * Vml_FormulaTableSize);
    shape->formulaCount = type->formulaCount;
    // Results depend on the object that evaluates them, so the shape works its copies out afresh.
    for (int32_t i = 0; i < Vml_FormulaTableSize; ++i) shape->formulas[i].evaluated = 0;
  }
  if (replaceText(&s.textboxRect, t.textboxRect) != 0) return 1;
  return copyAdjust(&s, t);
}

// Merges the "adj" text into the adjust values held: with more values held than entries given, the given
// entries overwrite theirs; else the empty entries take the held values and the new list replaces them.
long mergeAdjust(Vml_ShapeData *s, const char *text) {
  // The mask records which entries were left empty, which a value of 0 alone could not tell.
  NumberList numbers;
  numbers.withMask = true;
  long err = parseNumbers(nullptr, text, textEnd(text), nullptr, &numbers);
  if (err != 0) {
    NumberList_free(&numbers);
    return err;
  }
  if (s->adjust == nullptr) {
    // The list's array is handed to the shape and the pointer in the list cleared, since the free
    // at the end would otherwise release memory the shape now owns.
    s->adjust = numbers.values;
    s->adjustCount = numbers.count;
    numbers.values = nullptr;
  } else if (s->adjustCount > numbers.count) {
    // With 10, 20, 30 held and the entries 5 and empty given, the result is 5, 20, 30: the empty
    // entry and the missing third one both keep what was held.
    for (int32_t i = 0; i < numbers.count; ++i)
      if (!numbers.empty[i]) s->adjust[i] = numbers.values[i];
  } else {
    // With 10 held and the entries empty, 7, empty given, the result is 10, 7, 0. Empty entries
    // beyond the held values become 0. Equal counts come this way too.
    for (int32_t i = 0; i < numbers.count; ++i)
      if (numbers.empty[i]) numbers.values[i] = i < s->adjustCount ? s->adjust[i] : 0;
    Pal_Mem_free(s->adjust);
    s->adjust = numbers.values;
    s->adjustCount = numbers.count;
    numbers.values = nullptr;
  }
  NumberList_free(&numbers);
  return 0;
}

// Unlike mergeAdjust this keeps nothing of the old list. A shape type sets the defaults itself, so
// there are no inherited values to fill gaps from. The old list is freed after the new one has
// been parsed, so a failure keeps it.
long replaceAdjust(Vml_ShapeData *s, const char *text) {
  int64_t *list = nullptr;
  int32_t count = 0;
  long err = Vml_parseNumbersList(nullptr, text, nullptr, &list, &count);
  if (err != 0) return err;
  Pal_Mem_free(s->adjust);
  s->adjust = list;
  s->adjustCount = count;
  return 0;
}

// Reads the attributes whose meaning depends on the kind of object. The object's kind must already
// be set, as it also decides which member of the union is valid.
long parseKindAttributes(Vml_Obj *object, const Vml_Obj *parent, const Vml_Obj *root, const char **atts, bool inGroup) {
  switch (object->kind) {
    case Vml_Kind_Arc:
      if (const char *v = Vml_getAttribute(atts, "startangle")) object->u.arc.startAngle = getDegree(v);
      if (const char *v = Vml_getAttribute(atts, "endangle")) object->u.arc.endAngle = getDegree(v);
      return 0;
    case Vml_Kind_Curve:
      readPoint(Vml_getAttribute(atts, "from"), parent, inGroup, &object->u.curve.from);
      readPoint(Vml_getAttribute(atts, "to"), parent, inGroup, &object->u.curve.to);
      readPoint(Vml_getAttribute(atts, "control1"), parent, inGroup, &object->u.curve.control1);
      readPoint(Vml_getAttribute(atts, "control2"), parent, inGroup, &object->u.curve.control2);
      return 0;
    case Vml_Kind_Line:
      readPoint(Vml_getAttribute(atts, "from"), parent, inGroup, &object->u.line.from);
      readPoint(Vml_getAttribute(atts, "to"), parent, inGroup, &object->u.line.to);
      return 0;
    case Vml_Kind_Polyline:
      return readPolyline(object, Vml_getAttribute(atts, "points"), parent, inGroup);
    case Vml_Kind_RoundRect:
      readArcSize(object, Vml_getAttribute(atts, "arcsize"));
      return 0;
    case Vml_Kind_Shape: {
      Vml_ShapeData &s = object->u.shape;
      // The order counts here: the type's values are copied first, then the shape's own path and
      // adjust values are laid over them.
      const char *type = Vml_getAttribute(atts, "type");
      if (replaceText(&s.typeReference, type) != 0) return 1;
      // A type is looked up when the reference has the form "#name" and the root is a group,
      // because that is where shape types are kept. A name not found is no error, and the shape
      // goes on with its own attributes.
      if (type != nullptr && type[0] == '#' && type[1] != '\0' && root != nullptr && root->kind == Vml_Kind_Group) {
        const Vml_Obj *t = Vml_Group_getShapeType(&root->u.group, type + 1);
        if (t != nullptr && inheritShapeType(object, t) != 0) return 1;
      }
      if (replaceText(&s.path, Vml_getAttribute(atts, "path")) != 0) return 1;
      if (const char *adj = Vml_getAttribute(atts, "adj")) return mergeAdjust(&s, adj);
      return 0;
    }
    case Vml_Kind_ShapeType: {
      Vml_ShapeData &s = object->u.shape;
      if (replaceText(&s.path, Vml_getAttribute(atts, "path")) != 0) return 1;
      if (const char *adj = Vml_getAttribute(atts, "adj")) return replaceAdjust(&s, adj);
      return 0;
    }
    default:
      return 0;
  }
}

// Copies the line ends, the join and the fill block from the parent, to be overlaid by the
// object's own values.
long inheritBlocks(Vml_Obj *object, const Vml_Obj *parent) {
  object->joinStyle = parent->joinStyle;
  object->startArrow = parent->startArrow;
  object->endArrow = parent->endArrow;
  object->startArrowLength = parent->startArrowLength;
  object->endArrowLength = parent->endArrowLength;
  object->startArrowWidth = parent->startArrowWidth;
  object->endArrowWidth = parent->endArrowWidth;
  object->startCapLength = parent->startCapLength;
  object->endCapLength = parent->endCapLength;
  Vml_GradientStop *colours = nullptr;
  if (parent->fill.colours != nullptr && parent->fill.colourCount > 0) {
    size_t bytes = sizeof(Vml_GradientStop) * size_t(parent->fill.colourCount);
    // The gradient stops need a copy of their own, for the structure assignment below also copies
    // the parent's pointer and both objects would then free the same array.
    colours = static_cast<Vml_GradientStop *>(Pal_Mem_malloc(bytes));
    if (colours == nullptr) return 1;
    std::memcpy(colours, parent->fill.colours, bytes);
  }
  // The object's old stops are freed before the assignment overwrites the pointer to them, and
  // after the new copy is secured, so failure leaves the old fill in place.
  Pal_Mem_free(object->fill.colours);
  object->fill = parent->fill;
  object->fill.colours = colours;
  object->fill.colourCount = colours != nullptr ? parent->fill.colourCount : 0;
  return 0;
}

// "coordorigin" and "coordsize" count only as lists of exactly two numbers.
long readPair(Vml_Obj *object, const char *text, int32_t *first, int32_t *second) {
  if (text == nullptr) return 0;
  int64_t *list = nullptr;
  int32_t count = 0;
  // The numbers are parsed into a temporary list, so a single "21600" or a list of three leaves
  // both fields untouched, while "21600,10800" sets them.
  long err = Vml_parseNumbersList(object, text, nullptr, &list, &count);
  if (err != 0) return err;
  if (count == 2) {
    *first = clamp32(list[0]);
    *second = clamp32(list[1]);
  }
  Pal_Mem_free(list);
  return 0;
}

// Inheritance comes first so that what follows can override it. The coordinate pair describes the
// space for the object's children; its own style lengths are mapped through the parent.
long parseCommonAttributes(Vml_Obj *object, const Vml_Obj *parent, const char **atts, char *const *prefixes,
                           bool inGroup) {
  if (parent != nullptr && inheritBlocks(object, parent) != 0) return 1;
  if (replaceText(&object->id, Vml_getAttribute(atts, "id")) != 0) return 1;
  // The attribute is looked for under the prefix the document bound to the Office namespace.
  // Without such a binding the field keeps its value.
  if (prefixes != nullptr && prefixes[Ooxml_Ns_VmlOffice] != nullptr &&
      replaceText(&object->spid, prefixedAttribute(atts, prefixes[Ooxml_Ns_VmlOffice], "spid")) != 0)
    return 1;
  long err = readPair(object, Vml_getAttribute(atts, "coordorigin"), &object->coordOriginX, &object->coordOriginY);
  if (err == 0) err = readPair(object, Vml_getAttribute(atts, "coordsize"), &object->coordWidth, &object->coordHeight);
  if (err != 0) return err;
  forEachDeclaration(Vml_getAttribute(atts, "style"),
                     [&](const char *n0, const char *n1, const char *v0, const char *v1) {
                       cssDeclarationHandler(object, parent, inGroup, n0, n1, v0, v1);
                     });
  return 0;
}

// Each attribute that is present replaces the value taken from the shape type or the default, and
// an absent one keeps it. Groups have these attributes ignored.
void parseFillAndStroke(Vml_Obj *object, const char **atts) {
  if (object->kind != Vml_Kind_Group) {
    if (const char *v = Vml_getAttribute(atts, "stroked")) object->stroked = Vml_isTrue(v);
    if (const char *v = Vml_getAttribute(atts, "strokecolor")) parseST_ColorType(v, &object->strokeColour);
    if (const char *v = Vml_getAttribute(atts, "strokeweight")) {
      // A bare stroke weight is already inches.
      int32_t unit = Vml_Unit_None;
      object->strokeWeight = getLength(v, std::strlen(v), &unit);
    }
    if (const char *v = Vml_getAttribute(atts, "filled")) object->filled = Vml_isTrue(v);
    if (const char *v = Vml_getAttribute(atts, "fillcolor")) parseST_ColorType(v, &object->fillColour);
    if (const char *v = Vml_getAttribute(atts, "opacity")) object->opacity = fixedOrF(v);
  }
  // The fill block was copied from the parent, flag included, so the flag is set again from the
  // object's own state. This is done for groups as well, and has to come after "filled" is read.
  object->fill.on = object->filled;
}

}  // namespace

// Runs three steps that depend on their order. The kind-specific step brings in the shape type's
// values, the common step then applies the object's coordinates and style, and the fill step comes
// last since it overrides the type's colours and the parent's fill flag. The first error ends the
// work, with the earlier changes left in the object. Null arguments count as nothing to do.
long Vml_Obj_parseAtts(Vml_Obj *object, const Vml_Obj *parent, const Vml_Obj *root, const char **attributes,
                       char *const *prefixes) {
  if (object == nullptr || attributes == nullptr) return 0;
  bool inGroup = inCoordinateGroup(parent);
  long err = parseKindAttributes(object, parent, root, attributes, inGroup);
  if (err == 0) err = parseCommonAttributes(object, parent, attributes, prefixes, inGroup);
  if (err == 0) parseFillAndStroke(object, attributes);
  return err;
}

// Meant to run after the style has been read, because it looks at the relative positions the style
// may have set. Missing or unknown keywords leave each field as it is.
void Vml_parseTextWrapping(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return;
  object->wrapType = keywordExact(Vml_getAttribute(attributes, "type"), kWrapType, object->wrapType);
  object->wrapSide = keywordExact(Vml_getAttribute(attributes, "side"), kWrapSide, object->wrapSide);
  // A relative-to position the style gave wins over the wrap's anchor.
  if (object->horizontalRelative == Edr_Style_PropertyValue_Column)
    object->horizontalRelative =
        keywordExact(Vml_getAttribute(attributes, "anchorx"), kAnchorX, object->horizontalRelative);
  if (object->verticalRelative == Edr_Style_PropertyValue_Paragraph)
    object->verticalRelative =
        keywordExact(Vml_getAttribute(attributes, "anchory"), kAnchorY, object->verticalRelative);
}

// The type has to match a known name exactly, including case. Of the known names just "Note"
// changes the object.
void Vml_parseClientData(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return;
  const char *type = Vml_getAttribute(attributes, "ObjectType");
  if (type == nullptr) return;
  for (const char *known : kClientDataTypes)
    if (std::strcmp(type, known) == 0) {
      // A cell comment stays hidden until its cell is pointed at.
      if (std::strcmp(known, "Note") == 0) object->hidden = 1;
      return;
    }
}

void Vml_parseTextBox(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return;
  if (const char *inset = Vml_getAttribute(attributes, "inset")) {
    // The insets come in the order left, top, right, bottom. The loop ends after four, so further
    // entries are ignored, and a shorter list leaves the remaining sides alone.
    int32_t *fields[] = {&object->insetLeft, &object->insetTop, &object->insetRight, &object->insetBottom};
    const char *p = inset;
    const char *end = textEnd(inset);
    for (int32_t *field : fields) {
      const char *stop = p;
      while (stop < end && *stop != ' ' && *stop != ',') ++stop;
      // An entry without text keeps the side's present value: ",5pt" changes the top and not the
      // left. Insets are read as plain lengths even inside a group, so a bare number is in pixels.
      if (stop > p) *field = plainLength(p, stop);
      if (stop >= end) break;
      p = stop + 1;
    }
  }
  forEachDeclaration(Vml_getAttribute(attributes, "style"),
                     [&](const char *n0, const char *n1, const char *v0, const char *v1) {
                       if (equals(n0, n1, "layout-flow")) {
                         // The current value is the fallback, so an unknown flow changes nothing.
                         object->layoutFlow = keywordByPrefix(v0, v1, kLayoutFlow, object->layoutFlow);
                       } else if (equals(n0, n1, "mso-layout-flow") || equals(n0, n1, "mso-layout-flow-alt")) {
                         // Kept in a flag apart from layoutFlow, so the two declarations can come
                         // in either order without one undoing the other.
                         if (startsWith(v0, v1, "bottom-to-top")) object->bottomToTop = 1;
                       }
                     });
}
