// VML object records: initial values, lengths and units, coordinate groups, the style declarations,
// shape types and adjust values, colour values, number lists, the child-element parsers, and
// out-of-memory at every allocation of the attribute parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "edr/style.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "vml/vml_obj.h"
#include "xml/ooxml_tags.h"

namespace {

// Owns one record and frees it at the end of the scope. Copying is off because two owners would
// free the same record twice. A record handed to a group must not be held in one of these, since
// the group frees its children and shape types itself.
struct ObjPtr {
  Vml_Obj *o = nullptr;
  ObjPtr() = default;
  explicit ObjPtr(uint32_t kind) { EXPECT_EQ(Vml_Obj_create(kind, &o), 0); }
  ObjPtr(const ObjPtr &) = delete;
  ~ObjPtr() { Vml_Obj_cleanup(nullptr, o); }
  Vml_Obj *operator->() const { return o; }
  Vml_Obj *get() const { return o; }
};

// NULL-terminated attribute pairs over the given strings.
struct Atts {
  std::vector<const char *> v;
  // The strings are only pointed at, so they have to outlive this object. A null may also stand as
  // the value of a pair; the closing null is added after whatever the list holds.
  Atts(std::initializer_list<const char *> pairs) : v(pairs) { v.push_back(nullptr); }
  const char **get() { return v.data(); }
};

// Parses the pairs into the record and returns the error code. The parent supplies the coordinate
// space and the inherited fill and outline, the root the shape types that a type reference is
// looked up in. Without a root no reference is resolved.
long parse(Vml_Obj *o, const Vml_Obj *parent, std::initializer_list<const char *> pairs, const Vml_Obj *root = nullptr,
           char *const *prefixes = nullptr) {
  Atts a(pairs);
  return Vml_Obj_parseAtts(o, parent, root, a.get(), prefixes);
}

// Writes the four channels in decimal, so that one comparison covers the whole colour and a
// failure shows all of it. The longest result, 255,255,255,255, takes 15 characters.
std::string rgba(Edr_Style_Color c) {
  char b[32];
  std::snprintf(b, sizeof b, "%d,%d,%d,%d", c.r, c.g, c.b, c.a);
  return b;
}

// Parses a number list and joins it with spaces for comparison. The array that comes back belongs
// to the caller, hence the free.
std::string list(const char *text) {
  int64_t *values = nullptr;
  int32_t count = 0;
  EXPECT_EQ(Vml_parseNumbersList(nullptr, text, nullptr, &values, &count), 0);
  std::string out;
  for (int32_t i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(values[i]);
  Pal_Mem_free(values);
  return out;
}

TEST(VmlObj, InitialValuesByKind) {
  ObjPtr shape(Vml_Kind_Shape);
  EXPECT_EQ(shape->kind, 0x2200000Fu);
  EXPECT_EQ(shape->defaultUnit, Vml_Unit_Pixel);
  // Lengths are 16.16 fixed-point inches, so 0x2000 is an eighth of an inch, or 9pt.
  EXPECT_EQ(shape->wrapDistanceLeft, 0x2000);
  EXPECT_EQ(shape->wrapDistanceRight, 0x2000);
  EXPECT_EQ(shape->wrapDistanceTop, 0);
  EXPECT_EQ(shape->coordWidth, 1000);
  EXPECT_EQ(shape->coordHeight, 1000);
  EXPECT_EQ(shape->position, Edr_Style_PropertyValue_Static);
  EXPECT_EQ(shape->horizontalRelative, Edr_Style_PropertyValue_Column);
  EXPECT_EQ(shape->verticalRelative, Edr_Style_PropertyValue_Paragraph);
  EXPECT_EQ(shape->wrapSide, Edr_Style_PropertyValue_BothSides);
  EXPECT_EQ(shape->textAnchor, Edr_Style_PropertyValue_Top);
  EXPECT_EQ(shape->opacity, 0x10000);
  // Three quarters of a point: 65536 * 0.75 / 72 is 682.67, held as 683.
  EXPECT_EQ(shape->strokeWeight, 683);
  EXPECT_EQ(rgba(shape->strokeColour), "0,0,0,255");
  EXPECT_EQ(rgba(shape->fillColour), "255,255,255,255");
  EXPECT_EQ(shape->joinStyle, Edr_Style_PropertyValue_Round);
  // -1 marks an inset that was not given, because 0 is a real inset.
  EXPECT_EQ(shape->insetLeft, -1);
  EXPECT_EQ(shape->insetBottom, -1);
  EXPECT_EQ(shape->fill.on, 1);
  EXPECT_EQ(shape->startArrowLength, 1);

  ObjPtr group(Vml_Kind_Group);
  // A group starts with neither outline nor fill of its own, although its nested fill record still
  // has the usual white.
  EXPECT_EQ(group->opacity, 0);
  EXPECT_EQ(group->stroked, 0);
  EXPECT_EQ(group->filled, 0);
  EXPECT_EQ(group->strokeWeight, 0);
  EXPECT_EQ(rgba(group->fillColour), "0,0,0,0");
  EXPECT_EQ(rgba(group->fill.colour), "255,255,255,255");

  ObjPtr arc(Vml_Kind_Arc);
  EXPECT_EQ(arc->u.arc.startAngle, 0);
  // Angles are 16.16 fixed-point degrees, so an arc without attributes is a quarter turn.
  EXPECT_EQ(arc->u.arc.endAngle, 90 << 16);
  ObjPtr round(Vml_Kind_RoundRect);
  // A fifth of 0x10000, cut to a whole number: 13107.
  EXPECT_EQ(round->u.arcSize, 0x3333);
}

TEST(VmlObj, LengthsAndUnits) {
  // The value is in 16.16 inches, so 72pt, 96px, 6pc and 1in all give 0x10000. A number with no
  // unit, or with an unknown one as in 3qq, is only shifted: 2 gives 0x20000 and Vml_Unit_None,
  // and the caller decides what it measures.
  struct Case {
    const char *text;
    int32_t value;
    int32_t unit;
  } cases[] = {
      {"72pt", 0x10000, Vml_Unit_Point},  {"96px", 0x10000, Vml_Unit_Pixel},  {"6pc", 0x10000, Vml_Unit_Pica},
      {"1in", 0x10000, Vml_Unit_Inch},    {" 1.5IN", 0x18000, Vml_Unit_Inch}, {"2", 0x20000, Vml_Unit_None},
      {"-0.5in", -0x8000, Vml_Unit_Inch}, {"abc", 0, Vml_Unit_None},          {"1e1pt", 0x10000 * 10 / 72, 3},
      {"3qq", 0x30000, Vml_Unit_None},
  };
  for (const Case &c : cases) {
    // -1 is not a value the table expects, so a call that left the unit unset would show up.
    int32_t unit = -1;
    // The length is only an upper bound. 100 is longer than any of these texts, and reading stops
    // at their terminator.
    EXPECT_EQ(getLength(c.text, 100, &unit), c.value) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
  }
  int32_t unit = -1;
  // 25.4 and 2.54 have no exact binary form, so the metric results may be off by one unit of the
  // last place.
  EXPECT_NEAR(getLength("25.4mm", 6, &unit), 0x10000, 1);
  EXPECT_EQ(unit, Vml_Unit_Millimetre);
  EXPECT_NEAR(getLength("2.54cm", 6, &unit), 0x10000, 1);
  EXPECT_EQ(unit, Vml_Unit_Centimetre);
  // A unit past the given length is not read.
  EXPECT_EQ(getLength("72pt", 2, &unit), 72 << 16);
  EXPECT_EQ(unit, Vml_Unit_None);
  EXPECT_EQ(getLength(nullptr, 4, &unit), 0);
  EXPECT_EQ(unit, Vml_Unit_None);
}

TEST(VmlObj, NumbersDegreesAndPoints) {
  const char *end = nullptr;
  int32_t fraction = 0;
  // The whole part is returned and the fraction comes separately in 65536ths, both with the sign:
  // -12.25 gives -12 and -0x4000. Leading blanks are skipped, and end is left on the first
  // character after the number.
  EXPECT_EQ(getNumFromString(" -12.25x", &end, &fraction), -12);
  EXPECT_EQ(fraction, -0x4000);
  EXPECT_EQ(*end, 'x');
  EXPECT_EQ(getDegree("45"), 45 << 16);
  EXPECT_EQ(getDegree("-22.5"), -(45 << 15));
  // The suffix fd says that the number is already in 65536ths of a degree, so it is not shifted
  // again: 5898240 is 90 degrees.
  EXPECT_EQ(getDegree("5898240fd"), 5898240);
  // Numbers beyond any 16.16 value saturate, infinities included.
  EXPECT_EQ(getDegree("1e999"), INT32_MAX);
  EXPECT_EQ(getDegree("-1e999"), INT32_MIN);
  EXPECT_EQ(getLength("1e30in", 6, nullptr), INT32_MAX);
  EXPECT_EQ(getLength("-1e15cm", 7, nullptr), INT32_MIN);
  EXPECT_EQ(getLength("1e15mm", 6, nullptr), INT32_MAX);

  Vml_Point p{7, 9};
  int32_t unit = -1;
  // With 0 as the second argument both numbers are read as lengths. There is one unit for the
  // pair, so Point is reported although the 20 had none and was only shifted; a unit on the second
  // number alone is reported as well, as the last case shows.
  getPoint("10pt,20", 0, &unit, &p);
  EXPECT_EQ(p.x, (10 << 16) / 72);
  EXPECT_EQ(p.y, 20 << 16);
  EXPECT_EQ(unit, Vml_Unit_Point);
  p = Vml_Point{7, 9};
  // With 1 the numbers are taken as plain integers, so 30 stays 30 and is not shifted.
  getPoint("30", 1, &unit, &p);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 9);  // no comma: the second number stays
  EXPECT_EQ(unit, Vml_Unit_None);
  getPoint("1,2in", 0, &unit, &p);
  EXPECT_EQ(unit, Vml_Unit_Inch);
}

TEST(VmlObj, StyleWidths) {
  // Each of these is one inch. The bare 96 is read in the record's default unit, pixels, at 96 to
  // the inch, and blanks around a value do not matter.
  for (const char *style : {"width:72pt", "width:96", "width:1in", "width:96px", "width: 1in ;height:2in"}) {
    ObjPtr o(Vml_Kind_Rect);
    ASSERT_EQ(parse(o.get(), nullptr, {"style", style}), 0);
    EXPECT_EQ(o->width, 0x10000) << style;
  }
  for (const char *style : {"width:25.4mm", "width:2.54cm"}) {
    ObjPtr o(Vml_Kind_Rect);
    ASSERT_EQ(parse(o.get(), nullptr, {"style", style}), 0);
    EXPECT_NEAR(o->width, 0x10000, 1) << style;
  }
}

TEST(VmlObj, CoordinateGroup) {
  ObjPtr group(Vml_Kind_Group);
  // A child's numbers are scaled by the group's size over its coordsize, so the group has to be
  // parsed before its children.
  ASSERT_EQ(parse(group.get(), nullptr, {"style", "width:2in;height:1in", "coordsize", "1000,500"}), 0);
  EXPECT_EQ(group->width, 0x20000);
  EXPECT_EQ(group->coordWidth, 1000);
  EXPECT_EQ(group->coordHeight, 500);
  ObjPtr child(Vml_Kind_Rect);
  ASSERT_EQ(parse(child.get(), group.get(), {"style", "left:500;top:250;width:500;height:250"}), 0);
  // 500 of 1000 units across a width of 2in is 1in. Vertically 250 of 500 units across 1in is half
  // an inch, 0x8000.
  EXPECT_EQ(child->left, 0x10000);
  EXPECT_EQ(child->top, 0x8000);
  EXPECT_EQ(child->width, 0x10000);
  EXPECT_EQ(child->height, 0x8000);

  ObjPtr shifted(Vml_Kind_Group);
  ASSERT_EQ(parse(shifted.get(), nullptr,
                  {"style", "width:2in;height:1in", "coordsize", "1000,500", "coordorigin", "-500,0"}),
            0);
  ObjPtr moved(Vml_Kind_Rect);
  // Units inside a coordinate group are ignored, fractions cut.
  ASSERT_EQ(parse(moved.get(), shifted.get(), {"style", "left:500pt;top:250.9;margin-left:250"}), 0);
  // The origin is subtracted first: 500 - (-500) is 1000 units, the full 2in. The unit pt plays no
  // part.
  EXPECT_EQ(moved->left, 0x20000);
  EXPECT_EQ(moved->top, 0x8000);
  // A margin is a distance and not a position, so the origin stays out of it: 250 of 1000 units of
  // 2in is half an inch.
  EXPECT_EQ(moved->marginLeft, 0x8000);

  ObjPtr zero(Vml_Kind_Group);
  // A coordinate space of 0 by 0 cannot be divided by, so positions and sizes inside it come out
  // as 0.
  ASSERT_EQ(parse(zero.get(), nullptr, {"style", "width:2in", "coordsize", "0,0"}), 0);
  ObjPtr inZero(Vml_Kind_Rect);
  ASSERT_EQ(parse(inZero.get(), zero.get(), {"style", "left:10;width:10", "from", "1,1"}), 0);
  EXPECT_EQ(inZero->left, 0);
  EXPECT_EQ(inZero->width, 0);
}

TEST(VmlObj, CoordPairsNeedExactlyTwoNumbers) {
  ObjPtr o(Vml_Kind_Shape);
  // Three numbers and one number are both refused as a whole, which leaves the initial 1000 and 0
  // in place and stores no half-read pair.
  ASSERT_EQ(parse(o.get(), nullptr, {"coordsize", "21600,21600,5", "coordorigin", "7"}), 0);
  EXPECT_EQ(o->coordWidth, 1000);
  EXPECT_EQ(o->coordOriginX, 0);
  // A blank before the comma is accepted, and an origin may be negative.
  ASSERT_EQ(parse(o.get(), nullptr, {"coordsize", "21600 ,21600", "coordorigin", "-10,20"}), 0);
  EXPECT_EQ(o->coordWidth, 21600);
  EXPECT_EQ(o->coordHeight, 21600);
  EXPECT_EQ(o->coordOriginX, -10);
  EXPECT_EQ(o->coordOriginY, 20);
}

TEST(VmlObj, StyleKeywords) {
  // Each row names one declaration, the field it should reach and the value expected there. flip
  // keeps the order of its letters: x is 1, y is 2, x y is 3 and y x is 4. A word without a
  // meaning here, such as position:fixed, leaves the initial value.
  struct Case {
    const char *style;
    int32_t Vml_Obj::*field;
    int32_t value;
  } cases[] = {
      {"flip:x y", &Vml_Obj::flip, 3},
      {"flip:y x", &Vml_Obj::flip, 4},
      {"flip:y", &Vml_Obj::flip, 2},
      {"flip:x", &Vml_Obj::flip, 1},
      {"position:absolute", &Vml_Obj::position, Edr_Style_PropertyValue_Absolute},
      {"position:relative", &Vml_Obj::position, Edr_Style_PropertyValue_Relative},
      {"position:fixed", &Vml_Obj::position, Edr_Style_PropertyValue_Static},
      {"visibility:hidden", &Vml_Obj::hidden, 1},
      {"v-text-anchor:middle", &Vml_Obj::textAnchor, Edr_Style_PropertyValue_Middle},
      {"v-text-anchor:bottom-center", &Vml_Obj::textAnchor, Edr_Style_PropertyValue_Bottom},
      {"mso-position-horizontal:center", &Vml_Obj::horizontalAlignment, Edr_Style_PropertyValue_Center},
      {"mso-position-vertical:outside", &Vml_Obj::verticalAlignment, Edr_Style_PropertyValue_Outside},
      {"mso-position-horizontal-relative:page", &Vml_Obj::horizontalRelative, Edr_Style_PropertyValue_Page},
      {"mso-position-horizontal-relative:char", &Vml_Obj::horizontalRelative, Edr_Style_PropertyValue_Character},
      {"mso-position-horizontal-relative:right-margin-area", &Vml_Obj::horizontalRelative,
       Edr_Style_PropertyValue_RightMarginArea},
      {"mso-position-vertical-relative:line", &Vml_Obj::verticalRelative, Edr_Style_PropertyValue_Line},
      {"mso-position-vertical-relative:text", &Vml_Obj::verticalRelative, Edr_Style_PropertyValue_Paragraph},
      {"mso-position-vertical-relative:top-margin-area", &Vml_Obj::verticalRelative,
       Edr_Style_PropertyValue_TopMarginArea},
      {"rotation:90", &Vml_Obj::rotation, 90 << 16},
      {"rotation:-1.5", &Vml_Obj::rotation, -0x18000},
      {"rotation:65536fd", &Vml_Obj::rotation, 65536},
      {"z-index:-251658240", &Vml_Obj::zIndex, -251658240},
      {"mso-wrap-distance-left:9pt", &Vml_Obj::wrapDistanceLeft, 0x2000},
      {"mso-wrap-distance-bottom:0", &Vml_Obj::wrapDistanceBottom, 0},
      {"margin-top:-48", &Vml_Obj::marginTop, -0x8000},
      // Names are case-sensitive.
      {"Width:1in", &Vml_Obj::width, 0},
  };
  for (const Case &c : cases) {
    // A new record for each row, so that no row sees a value left by an earlier one.
    ObjPtr o(Vml_Kind_Shape);
    ASSERT_EQ(parse(o.get(), nullptr, {"style", c.style}), 0);
    EXPECT_EQ(o.get()->*c.field, c.value) << c.style;
  }
}

// The style is split at ";" by the reader, so a value with a space does not end the declarations.
TEST(VmlObj, StyleGoesOnAfterAValueWithSpaces) {
  ObjPtr o(Vml_Kind_Shape);
  // The empty declaration between two semicolons and the word without a colon are passed over, and
  // the height after them is still read.
  ASSERT_EQ(parse(o.get(), nullptr, {"style", "flip:x y;width:10pt ; ;height:1in;bogus"}), 0);
  EXPECT_EQ(o->flip, 3);
  // Lengths in points are cut and not rounded: 655360 / 72 is 9102.2 and gives 9102.
  EXPECT_EQ(o->width, (10 << 16) / 72);
  EXPECT_EQ(o->height, 0x10000);
}

TEST(VmlObj, KindAttributes) {
  ObjPtr arc(Vml_Kind_Arc);
  // 11796480 is 180 << 16, a half turn already in fixed point.
  ASSERT_EQ(parse(arc.get(), nullptr, {"startangle", "-90", "endangle", "11796480fd"}), 0);
  EXPECT_EQ(arc->u.arc.startAngle, -(90 << 16));
  EXPECT_EQ(arc->u.arc.endAngle, 11796480);

  ObjPtr line(Vml_Kind_Line);
  ASSERT_EQ(parse(line.get(), nullptr, {"from", "0,0", "to", "96,1in"}), 0);
  EXPECT_EQ(line->u.line.to.x, 96 * 0x10000);  // the point had a unit: as read
  EXPECT_EQ(line->u.line.to.y, 0x10000);
  ObjPtr line2(Vml_Kind_Line);
  // With no unit on either number the point is in pixels: 96 is one inch and 48 half an inch.
  ASSERT_EQ(parse(line2.get(), nullptr, {"to", "96,48"}), 0);
  EXPECT_EQ(line2->u.line.to.x, 0x10000);
  EXPECT_EQ(line2->u.line.to.y, 0x8000);

  ObjPtr group(Vml_Kind_Group);
  ASSERT_EQ(parse(group.get(), nullptr, {"style", "width:2in;height:1in", "coordsize", "1000,500"}), 0);
  ObjPtr curve(Vml_Kind_Curve);
  // Inside a group the points go through its coordinate space like a shape's position: 500 of 1000
  // units across 2in is 1in. control2 is not given and stays 0.
  ASSERT_EQ(parse(curve.get(), group.get(), {"from", "500,250", "control1", "1000,500", "to", "0,0"}), 0);
  EXPECT_EQ(curve->u.curve.from.x, 0x10000);
  EXPECT_EQ(curve->u.curve.from.y, 0x8000);
  EXPECT_EQ(curve->u.curve.control1.x, 0x20000);
  EXPECT_EQ(curve->u.curve.control2.x, 0);

  ObjPtr poly(Vml_Kind_Polyline);
  // Blanks and commas both separate, and nothing between two commas stands for 0, so the numbers
  // are 0, 0, 96, 48, 0 and 96. The count is of numbers, not of points, and bare ones are pixels.
  ASSERT_EQ(parse(poly.get(), nullptr, {"points", "0,0 96 48,,96"}), 0);
  ASSERT_EQ(poly->u.polyline.count, 6);
  EXPECT_EQ(poly->u.polyline.points[1], 0);
  EXPECT_EQ(poly->u.polyline.points[2], 0x10000);
  EXPECT_EQ(poly->u.polyline.points[3], 0x8000);
  EXPECT_EQ(poly->u.polyline.points[4], 0);
  EXPECT_EQ(poly->u.polyline.points[5], 0x10000);
  ObjPtr polyPt(Vml_Kind_Polyline);
  // Here each coordinate can have its own unit.
  ASSERT_EQ(parse(polyPt.get(), nullptr, {"points", "72pt,1in"}), 0);
  ASSERT_EQ(polyPt->u.polyline.count, 2);
  EXPECT_EQ(polyPt->u.polyline.points[0], 0x10000);
  EXPECT_EQ(polyPt->u.polyline.points[1], 0x10000);
  ObjPtr polyGroup(Vml_Kind_Polyline);
  // The even entries scale with the group's width and the odd ones with its height, so the closing
  // 500 is the full height of 1in.
  ASSERT_EQ(parse(polyGroup.get(), group.get(), {"points", "500,250,1000,500"}), 0);
  ASSERT_EQ(polyGroup->u.polyline.count, 4);
  EXPECT_EQ(polyGroup->u.polyline.points[0], 0x10000);
  EXPECT_EQ(polyGroup->u.polyline.points[1], 0x8000);
  EXPECT_EQ(polyGroup->u.polyline.points[3], 0x10000);

  // The size is a fraction of 0x10000. A percentage and a plain fraction are scaled, while a
  // number ending in f is already in 65536ths. 0.5x has a tail that cannot be read, so the initial
  // 0x3333 stays.
  struct ArcSize {
    const char *text;
    int32_t value;
  } sizes[] = {{"10%", 0x10000 / 10}, {"10923f", 10923}, {".25", 0x4000}, {"0.5x", 0x3333}};
  for (const ArcSize &a : sizes) {
    ObjPtr r(Vml_Kind_RoundRect);
    ASSERT_EQ(parse(r.get(), nullptr, {"arcsize", a.text}), 0);
    EXPECT_EQ(r->u.arcSize, a.value) << a.text;
  }
}

TEST(VmlObj, FillStrokeAndIds) {
  char *prefixes[Ooxml_NamespaceCount] = {};
  char office[] = "o";
  // Attributes of the Office namespace are found through the prefix the document bound to it, so
  // this entry is what makes o:spid readable.
  prefixes[Ooxml_Ns_VmlOffice] = office;
  ObjPtr o(Vml_Kind_Rect);
  ASSERT_EQ(parse(o.get(), nullptr,
                  {"id", "_x0000_s1026", "o:spid", "_x0000_s1027", "stroked", "False", "strokecolor", "#f80",
                   "strokeweight", "2pt", "filled", "f", "fillcolor", "yellow [13]", "opacity", "32768f"},
                  nullptr, prefixes),
            0);
  EXPECT_STREQ(o->id, "_x0000_s1026");
  EXPECT_STREQ(o->spid, "_x0000_s1027");
  EXPECT_EQ(o->stroked, 0);
  // Each digit of the short form is doubled, so 8 becomes 0x88, or 136.
  EXPECT_EQ(rgba(o->strokeColour), "255,136,0,255");
  EXPECT_EQ(o->strokeWeight, (2 << 16) / 72);
  EXPECT_EQ(o->filled, 0);
  // The nested fill record follows the filled attribute, so the two flags agree.
  EXPECT_EQ(o->fill.on, 0);
  // The index in brackets after a colour name is ignored.
  EXPECT_EQ(rgba(o->fillColour), "255,255,0,255");
  EXPECT_EQ(o->opacity, 32768);

  ObjPtr bare(Vml_Kind_Rect);
  // Without the Office prefix there is no spid; a bare stroke weight is inches; booleans are true
  // unless "f" or "false".
  ASSERT_EQ(parse(bare.get(), nullptr, {"o:spid", "x", "strokeweight", "1", "filled", "t", "opacity", ".5"}), 0);
  EXPECT_EQ(bare->spid, nullptr);
  EXPECT_EQ(bare->strokeWeight, 0x10000);
  EXPECT_EQ(bare->filled, 1);
  EXPECT_EQ(bare->opacity, 0x8000);

  // A group takes no fill or outline attributes.
  ObjPtr group(Vml_Kind_Group);
  ASSERT_EQ(parse(group.get(), nullptr, {"filled", "t", "fillcolor", "red"}), 0);
  EXPECT_EQ(group->filled, 0);
  EXPECT_EQ(group->fill.on, 0);
  EXPECT_EQ(rgba(group->fillColour), "0,0,0,0");

  // An attribute without a value is absent; the first of two counts.
  ObjPtr twice(Vml_Kind_Rect);
  ASSERT_EQ(parse(twice.get(), nullptr, {"fillcolor", nullptr, "id", nullptr}), 0);
  EXPECT_EQ(rgba(twice->fillColour), "255,255,255,255");
  EXPECT_EQ(twice->id, nullptr);
  ASSERT_EQ(parse(twice.get(), nullptr, {"id", "a", "id", "b"}), 0);
  EXPECT_STREQ(twice->id, "a");
}

TEST(VmlObj, ChildrenInheritTheGroupsStrokeAndFill) {
  ObjPtr group(Vml_Kind_Group);
  // The group's values are set directly, because parsing a group's own attributes leaves its fill
  // and outline alone.
  group->joinStyle = Edr_Style_PropertyValue_Mitre;
  group->endArrow = Edr_Style_PropertyValue_Triangle;
  group->fill.type = Vml_FillType_Gradient;
  group->fill.colourCount = 2;
  // The stops must come from Pal_Mem, since cleaning up the record frees them.
  group->fill.colours = static_cast<Vml_GradientStop *>(Pal_Mem_malloc(2 * sizeof(Vml_GradientStop)));
  group->fill.colours[0] = Vml_GradientStop{0, {1, 2, 3, 255}};
  group->fill.colours[1] = Vml_GradientStop{0x10000, {4, 5, 6, 255}};
  ObjPtr child(Vml_Kind_Oval);
  // Inheriting happens while the attributes are parsed and not when the record is made, so the
  // call is needed even with an empty list.
  ASSERT_EQ(parse(child.get(), group.get(), {}), 0);
  EXPECT_EQ(child->joinStyle, Edr_Style_PropertyValue_Mitre);
  EXPECT_EQ(child->endArrow, Edr_Style_PropertyValue_Triangle);
  EXPECT_EQ(child->fill.type, Vml_FillType_Gradient);
  ASSERT_EQ(child->fill.colourCount, 2);
  // Both records free their stops at the end of the test, so a shared array would be freed twice.
  EXPECT_NE(child->fill.colours, group->fill.colours);  // copied, not shared
  EXPECT_EQ(child->fill.colours[1].position, 0x10000u);
  EXPECT_EQ(child->fill.on, 1);  // set from the child's own filled
}

// Stands in for the reader's root: a group that owns the registered shape types. The pointers
// addType returns are borrowed and die with it.
struct Root {
  ObjPtr root{Vml_Kind_Group};
  Vml_Obj *addType(std::initializer_list<const char *> pairs) {
    Vml_Obj *t = nullptr;
    EXPECT_EQ(Vml_Obj_create(Vml_Kind_ShapeType, &t), 0);
    // The type is registered before it is parsed and so has no id yet. A lookup compares ids at
    // the time it is made, and the group already owns the record should the parse go wrong.
    EXPECT_EQ(Vml_Group_addShapeType(&root->u.group, t), 0);
    EXPECT_EQ(parse(t, root.get(), pairs, root.get()), 0);
    return t;
  }
};

std::string adjust(const Vml_Obj *o) {
  std::string out;
  for (int32_t i = 0; i < o->u.shape.adjustCount; ++i) out += (i ? " " : "") + std::to_string(o->u.shape.adjust[i]);
  return out;
}

TEST(VmlObj, ShapeTypesAndAdjustValues) {
  Root r;
  // This type gives a value for everything that the shapes below leave out, each different from a
  // new record's own.
  Vml_Obj *type =
      r.addType({"id", "_x0000_t202", "coordsize", "21600,21600", "path", "m,l,21600r21600,l21600,xe", "adj",
                 "1000,2000,3000", "filled", "f", "fillcolor", "blue", "strokeweight", "1pt", "stroked", "f"});
  type->u.shape.textboxRect = nullptr;
  EXPECT_EQ(adjust(type), "1000 2000 3000");

  // A shape's list is laid over the type's 1000, 2000, 3000. An empty place keeps the type's
  // value, so ,5000 changes only the second. A longer list extends it, and an empty place beyond
  // the type's values is 0, as in the fifth of ,,,9, here.
  struct Case {
    const char *adj;
    const char *expected;
  } cases[] = {
      {",5000", "1000 5000 3000"}, {"7", "7 2000 3000"}, {"1,,3,4", "1 2000 3 4"}, {",,,9,", "1000 2000 3000 9 0"}};
  for (const Case &c : cases) {
    ObjPtr shape(Vml_Kind_Shape);
    ASSERT_EQ(parse(shape.get(), r.root.get(), {"type", "#_x0000_t202", "adj", c.adj}, r.root.get()), 0);
    EXPECT_EQ(adjust(shape.get()), c.expected) << c.adj;
    // None of these attributes stands on the shape, so the size, the fill, the outline and the
    // path all come from the type.
    EXPECT_EQ(shape->coordWidth, 21600);
    EXPECT_EQ(shape->filled, 0);
    EXPECT_EQ(shape->stroked, 0);
    EXPECT_EQ(rgba(shape->fillColour), "0,0,255,255");
    EXPECT_EQ(shape->strokeWeight, (1 << 16) / 72);
    EXPECT_STREQ(shape->u.shape.path, "m,l,21600r21600,l21600,xe");
    EXPECT_STREQ(shape->u.shape.typeReference, "#_x0000_t202");
  }

  // The shape's own path and attributes win over the type's.
  ObjPtr own(Vml_Kind_Shape);
  ASSERT_EQ(parse(own.get(), r.root.get(), {"type", "#_x0000_t202", "path", "m0,0l1,1e", "filled", "t"}, r.root.get()),
            0);
  EXPECT_STREQ(own->u.shape.path, "m0,0l1,1e");
  EXPECT_EQ(own->filled, 1);
  // The shape gave no adj, so the type's values remain even though its path was replaced.
  EXPECT_EQ(adjust(own.get()), "1000 2000 3000");

  // No such shape type: the defaults stay and the reference is kept as text.
  for (const char *ref : {"#t202", "#", "_x0000_t202", "#_X0000_T202"}) {
    // The id has to follow a # and match in full and in case. A reference that finds nothing is
    // still a successful parse.
    ObjPtr lost(Vml_Kind_Shape);
    ASSERT_EQ(parse(lost.get(), r.root.get(), {"type", ref}, r.root.get()), 0);
    EXPECT_EQ(lost->coordWidth, 1000) << ref;
    EXPECT_EQ(lost->filled, 1) << ref;
    EXPECT_EQ(lost->u.shape.path, nullptr) << ref;
    EXPECT_STREQ(lost->u.shape.typeReference, ref);
  }

  // The first registered type of an id is found; a shape type's adj replaces, never merges.
  r.addType({"id", "_x0000_t202", "adj", "5"});
  ObjPtr first(Vml_Kind_Shape);
  ASSERT_EQ(parse(first.get(), r.root.get(), {"type", "#_x0000_t202"}, r.root.get()), 0);
  EXPECT_EQ(adjust(first.get()), "1000 2000 3000");
  ObjPtr replaced(Vml_Kind_ShapeType);
  ASSERT_EQ(parse(replaced.get(), nullptr, {"adj", "1,2"}), 0);
  // Merging would have given 1 9. The empty first place is 0 instead, because the list replaces
  // the earlier one.
  ASSERT_EQ(parse(replaced.get(), nullptr, {"adj", ",9"}), 0);
  EXPECT_EQ(adjust(replaced.get()), "0 9");
  EXPECT_EQ(Vml_getAdjValue(replaced.get(), 1), 9);
  // An index past the last value reads as 0 and not as an error, so the caller needs no check of
  // its own.
  EXPECT_EQ(Vml_getAdjValue(replaced.get(), 2), 0);
  EXPECT_EQ(Vml_getAdjValue(first.get(), 8), 0);
}

TEST(VmlObj, FormulaTableCopiedOnlyWithAPath) {
  Root r;
  Vml_Obj *withPath = r.addType({"id", "a", "path", "m0,0l@0,@1e"});
  Vml_Obj *noPath = r.addType({"id", "b"});
  for (Vml_Obj *t : {withPath, noPath}) {
    // The table is allocated at its full size, however few entries are in use, and from Pal_Mem,
    // because the record's cleanup frees it.
    t->formulas = static_cast<Vml_Formula *>(Pal_Mem_calloc(Vml_FormulaTableSize, sizeof(Vml_Formula)));
    t->formulas[0] = Vml_Formula{1, {1, 0, 0}, {42, 0, 0}, 42, 1};
    t->formulaCount = 1;
  }
  ObjPtr a(Vml_Kind_Shape);
  ASSERT_EQ(parse(a.get(), r.root.get(), {"type", "#a"}, r.root.get()), 0);
  ASSERT_NE(a->formulas, nullptr);
  // Each shape gets its own table, which its own cleanup frees and which can be evaluated without
  // touching the type's.
  EXPECT_NE(a->formulas, withPath->formulas);
  EXPECT_EQ(a->formulaCount, 1);
  EXPECT_EQ(a->formulas[0].argValue[0], 42);
  // The arguments are copied but the result is not taken as valid. Formulas can refer to adjust
  // values, and those may differ between the shape and its type.
  EXPECT_EQ(a->formulas[0].evaluated, 0);
  ObjPtr b(Vml_Kind_Shape);
  ASSERT_EQ(parse(b.get(), r.root.get(), {"type", "#b"}, r.root.get()), 0);
  // Formulas serve the path that refers to them, so a type without a path passes none on.
  EXPECT_EQ(b->formulas, nullptr);
  EXPECT_EQ(b->formulaCount, 0);
}

TEST(VmlObj, ColourValues) {
  // The base is the colour held before the call, and the fill forms work on it and keep its alpha.
  // A literal or a named colour replaces all four channels with alpha 255. Text that matches
  // nothing leaves the base as it was. A name needs to match only at the start and in any case, so
  // redish is red.
  struct Case {
    const char *text;
    // Worked examples: darken(128) scales 200 by 128/255 to 100, and 384 does the same because
    // only the low byte counts. lighten(51) lifts 0 to 204 and leaves 255. add and subtract stop
    // at 255 and 0. reverseSubtract(100) takes the channel from 100, so 50 stays 50 and 200 ends
    // at 0. For blackWhite(100) a channel of exactly 100 already turns 255.
    Edr_Style_Color base;
    const char *expected;
  } cases[] = {
      {"#f80", {1, 2, 3, 4}, "255,136,0,255"},
      {"#00ff7f", {1, 2, 3, 4}, "0,255,127,255"},
      {"#ffc [5]", {1, 2, 3, 4}, "255,255,204,255"},
      {"red", {1, 2, 3, 4}, "255,0,0,255"},
      {"RED", {1, 2, 3, 4}, "255,0,0,255"},
      {"redish", {1, 2, 3, 4}, "255,0,0,255"},
      {"Silver", {1, 2, 3, 4}, "192,192,192,255"},
      {"aqua", {1, 2, 3, 4}, "0,255,255,255"},
      {"fuchsia", {1, 2, 3, 4}, "255,0,255,255"},
      {"fill darken(128)", {200, 100, 50, 77}, "100,50,25,77"},
      {"fill lighten(51)", {0, 0, 255, 255}, "204,204,255,255"},
      {"fill darken(384)", {200, 100, 50, 77}, "100,50,25,77"},  // n mod 256
      {"fill add(100)", {200, 100, 50, 1}, "255,200,150,1"},
      {"fill subtract(100)", {200, 100, 50, 1}, "100,0,0,1"},
      {"fill reverseSubtract(100)", {200, 100, 50, 1}, "0,0,50,1"},
      {"fill blackWhite(100)", {200, 100, 50, 1}, "255,255,0,1"},
      {"fill invert128", {10, 200, 128, 9}, "138,72,0,9"},
      {"fill invert", {10, 200, 128, 9}, "245,55,127,9"},
      {"FILL GRAYSCALE", {255, 0, 0, 9}, "54,54,54,9"},
      {"fill unknown(5)", {10, 20, 30, 40}, "10,20,30,40"},
      {"window [65]", {10, 20, 30, 40}, "10,20,30,40"},
      {"", {10, 20, 30, 40}, "10,20,30,40"},
  };
  for (const Case &c : cases) {
    // A copy of the base, because the parser changes the colour in place.
    Edr_Style_Color colour = c.base;
    parseST_ColorType(c.text, &colour);
    EXPECT_EQ(rgba(colour), c.expected) << c.text;
  }
}

TEST(VmlObj, NumberLists) {
  // A fraction is cut, so 12.7 gives 12. An empty place and an @ reference each give 0, and a
  // comma at the end adds one more 0. A blank that no comma follows ends the list, so 1,2 3 gives
  // just 1 and 2.
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"@1,,5", "0 0 5"},  {"1, .5, 3", "1 3"}, {"12.7,3", "12 3"}, {"10800", "10800"}, {" -5 , +6", "-5 6"},
      {",5000", "0 5000"}, {".5,3", "0 3"},     {"1,2 3", "1 2"},   {"", ""},           {"1,", "1 0"},
      {"@2@3", "0 0"},
  };
  for (const Case &c : cases) EXPECT_EQ(list(c.text), c.expected) << c.text;
  const char *end = nullptr;
  int64_t *values = nullptr;
  int32_t count = 0;
  const char *text = "4,5 x";
  ASSERT_EQ(Vml_parseNumbersList(nullptr, text, &end, &values, &count), 0);
  EXPECT_EQ(count, 2);
  // The blank after the 5 is skipped before the list ends, so end points at the x.
  EXPECT_EQ(end, text + 4);
  Pal_Mem_free(values);
  // A long list grows past its first blocks.
  std::string many;
  for (int i = 0; i < 35; ++i) many += std::to_string(i) + ",";
  // Only the first eight characters are compared, which shows that the early values survive each
  // growth of the array.
  EXPECT_EQ(list(many.c_str()).substr(0, 8), "0 1 2 3 ");
}

TEST(VmlObj, TextWrapping) {
  ObjPtr o(Vml_Kind_Shape);
  // The wrap element can also set what the position is relative to, here because the style gave
  // nothing.
  Atts wrap{"type", "square", "side", "largest", "anchorx", "page", "anchory", "margin"};
  Vml_parseTextWrapping(o.get(), wrap.get());
  EXPECT_EQ(o->wrapType, Edr_Style_PropertyValue_Square);
  EXPECT_EQ(o->wrapSide, Edr_Style_PropertyValue_LargestSide);
  EXPECT_EQ(o->horizontalRelative, Edr_Style_PropertyValue_Page);
  EXPECT_EQ(o->verticalRelative, Edr_Style_PropertyValue_Margin);

  // A relative-to position the style gave stays.
  ObjPtr styled(Vml_Kind_Shape);
  ASSERT_EQ(parse(styled.get(), nullptr, {"style", "mso-position-horizontal-relative:page"}), 0);
  Atts margin{"anchorx", "margin", "type", "Square", "side", "both"};
  // anchorx is passed over because the style already chose the page. The capital in Square matches
  // no type, so wrapType keeps its 0.
  Vml_parseTextWrapping(styled.get(), margin.get());
  EXPECT_EQ(styled->horizontalRelative, Edr_Style_PropertyValue_Page);
  EXPECT_EQ(styled->wrapType, 0);  // values compare exactly
  EXPECT_EQ(styled->wrapSide, Edr_Style_PropertyValue_BothSides);

  ObjPtr line(Vml_Kind_Shape);
  Atts charLine{"anchorx", "char", "anchory", "line", "type", "topAndBottom"};
  Vml_parseTextWrapping(line.get(), charLine.get());
  // In this element char and line leave the initial Column and Paragraph, while the same words in
  // a style give Character and Line.
  EXPECT_EQ(line->horizontalRelative, Edr_Style_PropertyValue_Column);
  EXPECT_EQ(line->verticalRelative, Edr_Style_PropertyValue_Paragraph);
  EXPECT_EQ(line->wrapType, Edr_Style_PropertyValue_TopAndBottom);
  // A missing record or a missing attribute list is accepted and changes nothing.
  Vml_parseTextWrapping(nullptr, charLine.get());
  Vml_parseTextWrapping(line.get(), nullptr);
}

TEST(VmlObj, ClientDataAndPosition) {
  // Only the exact word Note hides the object; the lower-case form does not.
  for (const char *type : {"Note", "Button", "note", "Unknown"}) {
    ObjPtr o(Vml_Kind_Shape);
    Atts a{"ObjectType", type};
    Vml_parseClientData(o.get(), a.get());
    EXPECT_EQ(o->hidden, std::string(type) == "Note" ? 1 : 0) << type;
  }
  ObjPtr o(Vml_Kind_Shape);
  // The new position goes into the margins, and a missing record is accepted.
  Vml_updateObjPosition(o.get(), 11, 22);
  EXPECT_EQ(o->marginLeft, 11);
  EXPECT_EQ(o->marginTop, 22);
  Vml_updateObjPosition(nullptr, 1, 2);
}

TEST(VmlObj, TextBox) {
  ObjPtr o(Vml_Kind_Shape);
  // The insets run left, top, right, bottom, separated by commas or blanks. The empty second place
  // keeps its -1, and the bare 96 is pixels, so the other three are one inch each.
  Atts a{"inset", "1in,,72pt 96", "style", "layout-flow:vertical-ideographic;mso-layout-flow-alt:bottom-to-top"};
  Vml_parseTextBox(o.get(), a.get());
  EXPECT_EQ(o->insetLeft, 0x10000);
  EXPECT_EQ(o->insetTop, -1);
  EXPECT_EQ(o->insetRight, 0x10000);
  EXPECT_EQ(o->insetBottom, 0x10000);
  EXPECT_EQ(o->layoutFlow, 2);
  EXPECT_EQ(o->bottomToTop, 1);
  for (auto [flow, value] : {std::pair{"horizontal-ideographic", 3}, {"horizontal", 0}, {"vertical", 1}}) {
    ObjPtr t(Vml_Kind_Shape);
    // The attribute list keeps only a pointer to the text, so the string needs a name that lives
    // until the parse is done.
    std::string style = std::string("layout-flow:") + flow;
    Atts s{"style", style.c_str()};
    Vml_parseTextBox(t.get(), s.get());
    EXPECT_EQ(t->layoutFlow, value) << flow;
  }
}

TEST(VmlObj, GroupLists) {
  ObjPtr group(Vml_Kind_Group);
  // Six polylines and six nested groups alternate, enough to make the list grow and to give each
  // kind of child something of its own to free.
  for (int i = 0; i < 12; ++i) {
    Vml_Obj *child = nullptr;
    ASSERT_EQ(Vml_Obj_create(i % 2 ? Vml_Kind_Group : Vml_Kind_Polyline, &child), 0);
    // From here the group owns the child, so the loop never cleans one up.
    ASSERT_EQ(Vml_Group_addChild(&group->u.group, child), 0);
    if (i % 2) {
      Vml_Obj *inner = nullptr;
      ASSERT_EQ(Vml_Obj_create(Vml_Kind_Shape, &inner), 0);
      ASSERT_EQ(Vml_Group_addChild(&child->u.group, inner), 0);
      // With no root the type is not looked up, yet the reference, the path and the adjust values
      // are all stored and have to be freed with the record.
      ASSERT_EQ(parse(inner, child, {"type", "#x", "path", "m0,0e", "adj", "1"}), 0);
    } else {
      ASSERT_EQ(parse(child, group.get(), {"points", "1,2,3"}), 0);
    }
  }
  EXPECT_EQ(group->u.group.childCount, 12);
  // Releasing frees the children and resets the list, but the group record stays. The cleared
  // pointer and count matter because the group is cleaned up again at the end of the scope.
  Vml_Group_releaseChild(nullptr, &group->u.group);
  EXPECT_EQ(group->u.group.childCount, 0);
  EXPECT_EQ(group->u.group.children, nullptr);
  EXPECT_EQ(Vml_Group_getShapeType(&group->u.group, "x"), nullptr);
}

// Every allocation of a full parse fails in turn: 1 comes back and the record frees without a leak.
TEST(VmlObj, OutOfMemoryAtEveryStep) {
  char *prefixes[Ooxml_NamespaceCount] = {};
  char office[] = "o";
  prefixes[Ooxml_Ns_VmlOffice] = office;
  for (uint64_t n = 1;; ++n) {
    // The root and its type are built anew each round, outside the span that is armed and counted,
    // so the failure can only hit the shape's own allocations.
    Root r;
    Vml_Obj *type = r.addType({"id", "t", "path", "m0,0e", "adj", "1,2,3"});
    // The type has a path, so the shape copies this table too, which adds an allocation that can
    // fail.
    type->formulas = static_cast<Vml_Formula *>(Pal_Mem_calloc(Vml_FormulaTableSize, sizeof(Vml_Formula)));
    type->u.shape.textboxRect = static_cast<char *>(Pal_Mem_calloc(1, 4));
    // The root is also the shape's parent, so its gradient stops are inherited and copied.
    r.root->fill.colourCount = 1;
    r.root->fill.colours = static_cast<Vml_GradientStop *>(Pal_Mem_calloc(1, sizeof(Vml_GradientStop)));
    // The test's own containers are made first: the sanitizer builds count every allocation of the process.
    Atts a{"type", "#t", "adj", ",9", "id", "s", "o:spid", "p", "coordsize", "10,10", "style", "width:1in"};
    uint64_t before = Pal_MemFault_liveBytes();
    Vml_Obj *shape = nullptr;
    Pal_MemFault_arm(n);
    long err = Vml_Obj_create(Vml_Kind_Shape, &shape);
    if (err == 0) err = Vml_Obj_parseAtts(shape, r.root.get(), r.root.get(), a.get(), prefixes);
    uint64_t asked = Pal_MemFault_disarm();
    // The record may be null when making it was what failed, and cleanup has to take that as well
    // as a half-parsed one.
    Vml_Obj_cleanup(nullptr, shape);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    // Fewer requests than n means the failure never came up, so this round is a complete parse and
    // ends the loop.
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, 1) << n;
  }
  // The same for a polyline, whose list of points is allocated only for this kind of record. It
  // has no parent, so nothing is inherited and the failures are those of the record and its
  // points.
  for (uint64_t n = 1;; ++n) {
    Atts a{"points", "1,2,3,4,5,6,7,8,9,10,11,12"};
    uint64_t before = Pal_MemFault_liveBytes();
    Vml_Obj *poly = nullptr;
    Pal_MemFault_arm(n);
    long err = Vml_Obj_create(Vml_Kind_Polyline, &poly);
    if (err == 0) err = Vml_Obj_parseAtts(poly, nullptr, nullptr, a.get(), nullptr);
    uint64_t asked = Pal_MemFault_disarm();
    Vml_Obj_cleanup(nullptr, poly);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    if (asked < n) break;
    EXPECT_EQ(err, 1) << n;
  }
}

}  // namespace
