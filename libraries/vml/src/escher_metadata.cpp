// The compiled DrawingML presets: the program interpreter, the shapes it draws into the model, the adjust
// values of Office Art shapes, the preset names and adjust-guide properties, and the text rectangles.
#include "vml/escher_metadata.h"

#include "escher_metadata_internal.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <limits>

#include "edr/primitives.h"
#include "edr/style.h"
#include "pal/debug.h"
#include "pal/fixedmath.h"
#include "pal/veneers.h"
#include "vml/escher.h"
#include "vml/escher_dash.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/path.h"
#include "wasp/transform.h"

#include "../data/preset_geometry.inc"

namespace {

using namespace escher_presets;
static_assert(kPresetCount == Escher_Metadata_PresetCount);
// Argument bytes below kOwnFirst index this table directly, so its length and that constant must
// change together.
static_assert(sizeof shared_const / sizeof shared_const[0] == 68);
static_assert(sizeof mapping == 203);
// Shape types 3 to 188 are looked up here, and 188 - 3 + 1 is 186.
static_assert(sizeof textRectMap / sizeof textRectMap[0] == 186);

constexpr int32_t kNoPreset = 255;
// Angles are in 60,000ths of a degree, so 5,400,000 units make a right angle.
constexpr double kRadiansPerUnit = 2.9088820866572157e-7;  // pi / 10,800,000
constexpr double kTinyDivisor = 2.220446049250313e-16;
constexpr double kLeastNormal = 2.2250738585072014e-308;
constexpr int kMaxGuides = 256;
constexpr int kMaxAdjusts = 8;
constexpr int32_t kMaxSweep = 21540000;  // 359 degrees
// Argument bytes fall into ranges: 0 to 67 are shared constants, 68 to 228 the preset's own
// constants, 229 to 233 fractions of the shorter side, 234 to 244 of the width and 245 to 254 of
// the height.
constexpr int32_t kOwnFirst = 68;
constexpr int32_t kSizeFirst = 229;
constexpr long kNoCurrentPoint = 8;
constexpr long kBadProgram = 0x3A00;

// The lengths of these three tables, 5, 11 and 10, must match the byte ranges in getArg, which
// indexes them without a further check.
constexpr int32_t kShorterDivisors[] = {1, 6, 8, 16, 32};
constexpr int32_t kWidthDivisors[] = {1, 2, 2, 3, 4, 5, 6, 8, 12, 32, 1};
constexpr int32_t kHeightDivisors[] = {1, 2, 2, 3, 4, 5, 6, 8, 10, 1};
// Indexed by Operator: how many operand bytes follow each formula byte. A wrong count would shift
// the reading of the rest of the program.
constexpr uint8_t kFormulaArgs[16] = {3, 3, 3, 3, 1, 2, 3, 2, 2, 2, 3, 3, 3, 2, 1, 2};
constexpr uint8_t kCommandArgs[6] = {2, 2, 4, 0, 4, 6};
// The values are the high four bits of command bytes in the programs, so the order is part of the
// data format. The same holds for Operator and formula bytes.
enum Command { kMoveTo, kLineTo, kArcTo, kClose, kQuadTo, kCubicTo };
enum Operator {
  kMulDiv,
  kAddSub,
  kAddDiv,
  kIfElse,
  kAbs,
  kAt2,
  kCat2,
  kCos,
  kMax,
  kMin,
  kMod,
  kPin,
  kSat2,
  kSin,
  kSqrt,
  kTan
};

// How a program is evaluated: the drawing rules of the compiled presets over 16.16 sizes, or the rules of
// the text rectangles over sizes in any unit.
struct Evaluation {
  bool textRect;
  double w, h, ss;      // the sizes as the text rectangles use them
  int32_t iw, ih, iss;  // the 16.16 sizes of a drawing
  // Points at the preset's first own constant; an index at or past ownCount reads as 0.
  const int32_t *own;
  int32_t ownCount;
};

// A bounded cursor over one preset's program.
struct Cursor {
  const uint8_t *p;
  const uint8_t *end;
  // Once set it stays set. A made-up byte looks like a real one, so callers must test this flag
  // before they rely on what they read.
  bool failed;
  // At the end of the program this returns 0x70 instead of reading on. As a command byte 0x70 ends
  // the last path, so loops over commands come to a stop.
  uint8_t next() {
    if (p >= end) {
      failed = true;
      return 0x70;
    }
    return *p++;
  }
};

// Converting a double beyond the int32 range is undefined in C++, so NaN becomes 0 and large
// values stop at the limits. Others drop their fraction: -2.7 gives -2.
int32_t truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double sizeArg(int32_t size, double exact, int32_t divisor, bool textRect) {
  // Drawings divide whole numbers and drop the remainder, text rectangles keep the fraction: 100
  // divided by 8 is 12 for the one and 12.5 for the other.
  return textRect ? exact / divisor : static_cast<double>(size / divisor);
}

// Turns an argument byte into its value by range. Byte 68 is the preset's first own constant, and
// byte 236 is entry 2 of the width divisors, half the width. Byte 255 belongs to no range and
// gives 0.
double getArg(const Evaluation &ev, uint8_t byte) {
  if (byte < kOwnFirst) return shared_const[byte];
  if (byte < kSizeFirst) {
    const int32_t k = byte - kOwnFirst;
    return k < ev.ownCount ? ev.own[k] : 0.0;
  }
  if (byte < 234) return sizeArg(ev.iss, ev.ss, kShorterDivisors[byte - 229], ev.textRect);
  if (byte < 245) return sizeArg(ev.iw, ev.w, kWidthDivisors[byte - 234], ev.textRect);
  if (byte < 255) return sizeArg(ev.ih, ev.h, kHeightDivisors[byte - 245], ev.textRect);
  return 0.0;
}

// One operand: an argument byte when its flag is set, else a guide already computed.
double operand(const Evaluation &ev, const double *guides, int count, bool isArg, uint8_t byte) {
  if (isArg) return getArg(ev, byte);
  // Only guides already computed can be used; an index at or past the count gives 0 rather than an
  // unset slot.
  return byte < count ? guides[byte] : 0.0;
}

// The angle of the point (x, y) in 60,000ths of a degree: (1, 1) gives 45 degrees, 2,700,000. Note
// that atan2 takes y first.
double at2(const Evaluation &ev, double x, double y) {
  double a = std::atan2(y, x) / kRadiansPerUnit;
  // The text rectangles keep whole 60,000ths of a degree.
  return ev.textRect ? std::trunc(a) : a;
}

double formula(const Evaluation &ev, int op, double x, double y, double z) {
  switch (op) {
    case kMulDiv:
      // A zero divisor gives infinity or NaN, which truncToInt later turns into a limit or 0. The
      // add-and-divide case below returns 0 instead.
      return x * y / z;
    case kAddSub:
      return x + y - z;
    case kAddDiv:
      return std::fabs(z) < kTinyDivisor ? 0.0 : (x + y) / z;
    case kIfElse:
      // The two rule sets differ at zero: with x = 0 a drawing picks y, a text rectangle picks z.
      return (ev.textRect ? x > 0 : x > -kLeastNormal) ? y : z;
    case kAbs:
      return std::fabs(x);
    case kAt2:
      return at2(ev, x, y);
    case kCat2:
      // This scales x by the cosine of the angle of (y, z), and the kSat2 case does the same with
      // the sine. For x 10 and the point (3, 4) they give about 6 and 8.
      return x * std::cos(at2(ev, y, z) * kRadiansPerUnit);
    case kCos:
      return x * std::cos(y * kRadiansPerUnit);
    case kMax:
      return x > y ? x : y;
    case kMin:
      return x < y ? x : y;
    case kMod:
      return std::sqrt(x * x + y * y + z * z);
    case kPin:
      // Here y is held between x and z. The lower bound is tested first and wins when the bounds
      // cross: x 10, y 5, z 3 gives 10.
      return x > y ? x : (y < z ? y : z);
    case kSat2:
      return x * std::sin(at2(ev, y, z) * kRadiansPerUnit);
    case kSin:
      return x * std::sin(y * kRadiansPerUnit);
    case kSqrt:
      return std::sqrt(x);
    default:
      return x * std::tan(y * kRadiansPerUnit);
  }
}

struct Preset {
  int32_t adjusts;
  Cursor program;
  Evaluation ev;
};

// The header packs the program's offset in its top 16 bits, the first own constant in the next 11
// and the count of adjusts in the low 5: 0x00400043 means offset 64, constant 2 and 3 adjusts. The
// index must be in range, as it is not checked here.
Preset presetAt(int32_t index) {
  const uint32_t header = shape_header[index];
  const uint32_t offset = header >> 16;
  const uint32_t first = (header >> 5) & 0x7FF;
  // A program ends where the next preset's begins, and the last one at the end of the table. The
  // own constants are bounded the same way, so both tables must be laid out in preset order.
  const uint32_t end = index + 1 < kPresetCount ? shape_header[index + 1] >> 16 : sizeof shape_commands;
  const uint32_t constEnd =
      index + 1 < kPresetCount ? (shape_header[index + 1] >> 5) & 0x7FF : sizeof shape_const / sizeof shape_const[0];
  // The sizes start at 0 and the drawing rules apply, so a caller must set the sizes before any
  // argument is read.
  Preset p{};
  p.adjusts = static_cast<int32_t>(header & 0x1F);
  p.program = {shape_commands + offset, shape_commands + end, false};
  p.ev.own = shape_const + first;
  p.ev.ownCount = static_cast<int32_t>(constEnd - first);
  return p;
}

void setSizes(Evaluation &ev, int32_t width, int32_t height) {
  // Guides work on sizes without a sign; mirroring is left to drawPath. The 64-bit step lets the
  // lowest int32 be negated, after which it is capped at INT32_MAX.
  const int64_t w = width < 0 ? -int64_t{width} : width, h = height < 0 ? -int64_t{height} : height;
  ev.iw = static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : w);
  ev.ih = static_cast<int32_t>(h > INT32_MAX ? INT32_MAX : h);
  ev.iss = ev.iw < ev.ih ? ev.iw : ev.ih;
  ev.w = ev.iw, ev.h = ev.ih, ev.ss = ev.iss;
}

// The guides of a program: the adjusts (given[i] set: adjust[i], else the default), then the formulas.
// Leaves the cursor at the text-rectangle record; the count of guides computed.
int computeGuides(Preset &p, const double *adjust, const bool *given, double *guides) {
  // The program opens with the formula count, followed by one default byte for each adjust and
  // then the formulas. The adjusts take the first guide numbers, so formulas refer to both in the
  // same way.
  Cursor &c = p.program;
  const int formulas = c.next();
  int count = 0;
  for (int i = 0; i < p.adjusts; i++, count++) {
    // The default's byte is read even when a value is given, since skipping it would put the
    // cursor out of step.
    const double byDefault = getArg(p.ev, c.next());
    guides[count] = given != nullptr && given[i] ? adjust[i] : byDefault;
  }
  // A guide is named by one byte, so 256 slots hold every guide that an operand can name.
  for (int f = 0; f < formulas && count < kMaxGuides && !c.failed; f++) {
    const uint8_t op = c.next();
    double a[3] = {0, 0, 0};
    const int n = kFormulaArgs[op >> 4];
    // The high four bits of the byte are the operator, and bits 2, 1 and 0 tell whether the first,
    // second and third operands are arguments. 0x05 is a kMulDiv with an argument, a guide and an
    // argument.
    for (int k = 0; k < n; k++) a[k] = operand(p.ev, guides, count, (op >> (2 - k)) & 1, c.next());
    guides[count++] = formula(p.ev, op >> 4, a[0], a[1], a[2]);
  }
  return count;
}

// The text-rectangle record as {left, top, right, bottom}, absent edges at the box's.
void readTextRect(Preset &p, const double *guides, int count, double out[4]) {
  Cursor &c = p.program;
  const uint8_t codes = c.next();
  const double defaults[4] = {0, p.ev.textRect ? p.ev.w : p.ev.iw, 0, p.ev.textRect ? p.ev.h : p.ev.ih};
  double edges[4];  // left, right, top, bottom
  for (int k = 0; k < 4; k++) {
    // The edges come as left, right, top and bottom, two bits each from the highest down. Code 0
    // reads no byte and keeps the box's edge, 2 reads an argument, and 1 or 3 a guide.
    const int code = (codes >> (6 - 2 * k)) & 3;
    edges[k] = code == 0 ? defaults[k] : operand(p.ev, guides, count, code == 2, c.next());
  }
  // The record's order is turned into left, top, right, bottom here.
  out[0] = edges[0], out[1] = edges[2], out[2] = edges[1], out[3] = edges[3];
}

// ---- Office Art adjusts ----------------------------------------------------------------------------------------

const char *letterString(uint32_t type) {
  // Each letter describes one preset adjust and names the property it comes from: a digit is a
  // length, a to f an angle, A to F a distance from the middle, and other characters keep the
  // default. "2a3" takes property 2 as a length, property 1 as an angle and property 3 as a
  // length.
  switch (type) {
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15:
    case 16:
    case 21:
    case 22:
    case 23:
    case 53:
    case 54:
    case 55:
    case 57:
    case 64:
    case 65:
    case 84:
    case 96:
    case 97:
    case 98:
    case 183:
    case 184:
    case 185:
    case 186:
      return "1";
    case 58:
    case 59:
    case 60:
    case 92:
    case 187:
      return "A";
    case 70:
    case 87:
    case 88:
    case 91:
    case 188:
      return "12";
    case 69:
    case 93:
    case 94:
      return "21";
    case 89:
    case 90:
    case 182:
      return "213";
    case 95:
      return "2a3";
    case 99:
      return "C*abC";
    case 107:
    case 108:
      return "123";
    default:
      return "";
  }
}

const Escher_PropertyEntry *numberProp(const Escher_Shape *shape, uint32_t id) {
  // An entry of another kind counts as absent, so callers can read the number without testing the
  // kind.
  if (shape == nullptr) return nullptr;
  const Escher_PropertyEntry *e = Escher_Properties_findProp(id, shape->properties);
  return e != nullptr && e->kind == Escher_PropKind_Number ? e : nullptr;
}

// The adjusts an Office Art shape gives through its type's letters (given[i] clear: the preset default).
void mapEscherAdjustments(const Escher_Shape *shape, int32_t count, double *adjust, bool *given) {
  const char *letters = letterString(shape->type);
  const size_t n = std::strlen(letters);
  for (int32_t i = 0; i < count; i++) {
    given[i] = false;
    // Adjusts beyond the string keep the preset's default, and their slot in adjust is left
    // unwritten.
    if (static_cast<size_t>(i) >= n) continue;
    const char l = letters[i];
    int property = 0;
    if (l >= '1' && l <= '8')
      property = l - '0';
    else if (l >= 'a' && l <= 'f')
      property = l - 'a' + 1;
    else if (l >= 'A' && l <= 'F')
      property = l - 'A' + 1;
    else
      continue;
    const Escher_PropertyEntry *e = numberProp(shape, Escher_Prop_adjustValue + uint32_t(property - 1));
    if (e == nullptr) continue;
    // The property is read as signed and widened, because the products below can exceed 32 bits.
    const int64_t v = static_cast<int32_t>(e->number);
    int64_t r = 0;
    // Lengths go from 21,600ths to 100,000ths: 5400 becomes 25000. Angles go from 16.16 degrees to
    // 60,000ths: 90 degrees, 5898240, becomes 5400000. Capital letters measure back from 10800, so
    // 10800 gives 0 and 5400 gives 25000.
    if (l >= '1' && l <= '8')
      r = v * 100000 / 21600;
    else if (l >= 'a')
      r = v * 60000 / 65536;
    else
      r = (10800 - v) * 100000 / 21600;
    adjust[i] = static_cast<double>(r);
    given[i] = true;
  }
}

// The preset of a shape and its adjusts, -1 when it has none.
int32_t presetOfShape(const Escher *reader, const Escher_Shape *shape, double *adjust, bool *given) {
  // In DrawingML the shape type is already the preset's index and the adjusts are in its units, so
  // they are taken unscaled. Other shapes go through the mapping table and the letter strings.
  if (reader != nullptr && reader->drawingML) {
    if (shape->type >= static_cast<uint32_t>(kPresetCount)) return -1;
    for (int i = 0; i < kMaxAdjusts; i++) {
      const Escher_PropertyEntry *e = numberProp(shape, Escher_Prop_adjustValue + uint32_t(i));
      given[i] = e != nullptr;
      adjust[i] = e != nullptr ? static_cast<double>(static_cast<int32_t>(e->number)) : 0.0;
    }
    return static_cast<int32_t>(shape->type);
  }
  if (shape->type >= sizeof mapping || mapping[shape->type] == kNoPreset) return -1;
  mapEscherAdjustments(shape, kMaxAdjusts, adjust, given);
  return mapping[shape->type];
}

// ---- Drawing -------------------------------------------------------------------------------------------------

long appendStyle(Edr *document, Edr_Object *group, const Edr_Style_Property *p) {
  return Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, p);
}
long appendWord(Edr *document, Edr_Object *group, int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, uint16_t(value));
  return appendStyle(document, group, &p);
}

// Fill modes 2 to 5 lighten or darken the fill.
long appendFill(Edr *document, Edr_Object *group, int mode, const Edr_Style_Property *fill,
                const Edr_Style_Gradient *gradient) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  if (mode == 1) {
    // A gradient applies to mode 1 only. The other modes change the plain fill's colour, even when
    // a gradient is there.
    if (gradient == nullptr) return appendStyle(document, group, fill);
    // The property only borrows the caller's gradient, so it must not be destroyed here.
    Edr_Style_setPropertyGradient(&p, const_cast<Edr_Style_Gradient *>(gradient));
    return appendStyle(document, group, &p);
  }
  // Indexed by mode - 2: modes 2 and 3 tint with 60000 and 75000, modes 4 and 5 shade with the
  // same values. A mode outside 1 to 5 must not get here.
  static constexpr int32_t kKinds[4] = {Edr_Style_ColorTransform_Tint, Edr_Style_ColorTransform_Tint,
                                        Edr_Style_ColorTransform_Shade, Edr_Style_ColorTransform_Shade};
  static constexpr int32_t kValues[4] = {60000, 75000, 60000, 75000};
  long err = Edr_Style_copyProperty(&p, fill);
  if (err == 0) err = Edr_Style_addColorTransform(&p, kKinds[mode - 2], kValues[mode - 2]);
  // Error 1 goes back to the caller; after other errors the unchanged fill is used.
  if (err == 1) return err;
  // A property that could not be copied goes in as it is.
  err = appendStyle(document, group, err == 0 ? &p : fill);
  Edr_Style_destroyProperty(&p);
  return err;
}

struct PathRun {
  Wasp_Path *path;
  bool drawn;         // something since the last move
  bool pendingClose;  // a close met with nothing drawn since the last move
};

// The arc starts at the path's end point, and its centre is worked out from the radii and the
// start angle. The path must therefore already have a point, or kNoCurrentPoint is returned.
long runArc(PathRun &r, int32_t wR, int32_t hR, int32_t stAng, int32_t swAng) {
  // A whole turn would end on its own start and look like an empty arc, so 360 degrees is cut to
  // 359.
  if (swAng > kMaxSweep) swAng = kMaxSweep;
  Wasp_Point current{};
  if (!Wasp_Path_endPoint(r.path, &current)) return kNoCurrentPoint;
  // An empty sweep draws nothing rather than a whole turn.
  if (swAng == 0) return 0;
  const bool mirrored = swAng < 0;
  // An arc with a negative sweep is drawn in a mirror: the path is flipped about the x axis, the
  // arc is added with its angles negated, and the path is flipped back.
  Wasp_Transform flip{0x10000, 0, 0, -0x10000, 0, 0};
  double a0 = stAng, a1 = static_cast<double>(stAng) + swAng;
  if (mirrored) {
    Wasp_Path_transform(r.path, r.path, &flip);
    // The stored current y has to change sign along with the points, or the next command would
    // start from the wrong side.
    r.path->currentY = -r.path->currentY;
    Wasp_Path_endPoint(r.path, &current);
    a0 = -a0, a1 = -a1;
  }
  a0 *= kRadiansPerUnit, a1 *= kRadiansPerUnit;
  // On an ellipse the angles are those of the ray from the centre and must become parameters of
  // the curve. With radii 200 and 100, 45 degrees becomes about 63.4, whose point (89, 89) lies on
  // the 45-degree ray.
  if (wR != hR) {
    a0 = std::atan2(std::sin(a0) * wR, std::cos(a0) * hR);
    a1 = std::atan2(std::sin(a1) * wR, std::cos(a1) * hR);
  }
  // Taking the start angle's offset from the current point gives the centre. From (100, 0) with
  // radii 100 and start angle 0 it is (0, 0), and a sweep of 5,400,000 ends at (0, 100).
  const int64_t cx = int64_t{current.x} - truncToInt(std::cos(a0) * wR);
  const int64_t cy = int64_t{current.y} - truncToInt(std::sin(a0) * hR);
  const int32_t ex = truncToInt(static_cast<double>(cx) + truncToInt(std::cos(a1) * wR));
  const int32_t ey = truncToInt(static_cast<double>(cy) + truncToInt(std::sin(a1) * hR));
  BoundingBox box{truncToInt(static_cast<double>(cx - wR)), truncToInt(static_cast<double>(cy - hR)),
                  truncToInt(static_cast<double>(cx + wR)), truncToInt(static_cast<double>(cy + hR))};
  long err = Wasp_Path_arcTo(r.path, &box, current.x, current.y, ex, ey);
  // The arc ends at E itself, not at the graphics library's rounding of it, so that a run of arcs does not
  // drift away from the points its definition gives.
  if (err == 0 && Wasp_Path_endPoint(r.path, &current)) r.path->end[-2] = ex, r.path->end[-1] = ey;
  // The flip is undone even when the arc failed, so the path keeps its orientation.
  if (mirrored) {
    Wasp_Path_transform(r.path, r.path, &flip);
    r.path->currentY = -r.path->currentY;
  }
  r.drawn = true;
  return err;
}

// The commands of one path up to its end byte; *last is set after the preset's last path.
long runCommands(Preset &p, const double *guides, int count, PathRun &r, bool *last) {
  Cursor &c = p.program;
  for (;;) {
    const uint8_t byte = c.next();
    if (c.failed) return kBadProgram;
    // High values 0 to 5 are commands; anything above ends the path, and a high value of 7 also
    // ends the preset.
    if (byte > 0x5F) {
      *last = (byte >> 4) == 7;
      return 0;
    }
    const int cmd = byte >> 4;
    const int n = kCommandArgs[cmd];
    int32_t a[6] = {};
    // A command byte has room for four operand flags, the first operand's in the highest bit used.
    // 0x12 is a kLineTo with x from an argument and y from a guide.
    const int firstFlags = n < 4 ? n : 4;
    for (int k = 0; k < firstFlags; k++)
      a[k] = truncToInt(operand(p.ev, guides, count, (byte >> (firstFlags - 1 - k)) & 1, c.next()));
    if (n > 4) {
      // A command with six operands has a second flag byte after the first four operands, with the
      // fifth's flag in bit 1 and the sixth's in bit 0. It must be read at this point to keep the
      // cursor in step.
      const uint8_t more = c.next();
      for (int k = 4; k < n; k++) a[k] = truncToInt(operand(p.ev, guides, count, (more >> (n - 1 - k)) & 1, c.next()));
    }
    long err = 0;
    switch (cmd) {
      case kMoveTo:
        err = Wasp_Path_moveTo(r.path, a[0], a[1]);
        // A move starts a new figure, so what was drawn or left unclosed before it no longer
        // counts.
        r.drawn = false;
        r.pendingClose = false;
        break;
      case kLineTo:
        err = Wasp_Path_lineTo(r.path, a[0], a[1]);
        r.drawn = true;
        break;
      case kArcTo:
        err = runArc(r, a[0], a[1], a[2], a[3]);
        break;
      case kClose:
        // A close with nothing drawn since the last move is only noted. drawPath carries it out at
        // the end if lines were drawn after it.
        if (r.drawn) {
          err = Wasp_Path_close(r.path);
          r.drawn = false;
        } else {
          r.pendingClose = true;
        }
        break;
      case kQuadTo:
        err = Wasp_Path_quadraticTo(r.path, a[0], a[1], a[2], a[3]);
        r.drawn = true;
        break;
      case kCubicTo:
        err = Wasp_Path_bezierTo(r.path, a[0], a[1], a[2], a[3], a[4], a[5]);
        r.drawn = true;
        break;
      default:
        return kBadProgram;
    }
    if (err != 0) return err;
  }
}

// A 16.16 factor that maps path units onto the size; small path boxes need factors beyond 32 bits.
int64_t scaleFactor(int32_t size, int32_t units) { return units == 0 ? 0x10000 : int64_t{size} * 65536 / units; }

// The product of a 64-bit factor and a 32-bit coordinate can exceed 64 bits, hence the 128-bit
// argument. Results out of range stop at the int32 limits instead of wrapping round.
int32_t saturate(__int128 v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// Maps every point of an uncompressed path: x by a 16.16 factor then moved by tx, y by its own factor.
void mapPoints(Wasp_Path *path, int64_t a, int32_t tx, int64_t d) {
  for (int32_t *w = path->buffer; w < path->end;) {
    // The low two bits of a segment's first word give its number of points, and each point takes
    // two words. A curve with 3 points is 7 words long.
    const int32_t n = w[0] & 3;
    // A segment cut short at the end of the buffer stops the walk, so nothing is written beyond
    // the end.
    if (path->end - w < 1 + 2 * n) break;
    for (int32_t i = 0; i < n; ++i) {
      int32_t *p = w + 1 + 2 * i;
      // Adding 0x8000 before the shift rounds to the nearest unit: a factor of 0x8000 on 3 gives
      // 1.5 and so 2.
      p[0] = saturate(((__int128{a} * p[0] + 0x8000) >> 16) + tx);
      p[1] = saturate((__int128{d} * p[1] + 0x8000) >> 16);
    }
    w += 1 + 2 * n;
  }
}

struct Drawing {
  Escher *reader;
  const Escher_Shape *shape;
  Edr *document;
  Edr_Object *group;
  int32_t width, height;
  int32_t startArrow, endArrow;
  // These three are borrowed from the caller, and each may be null when the shape has no such line
  // or fill.
  const Edr_Style_Property *stroke;
  const Edr_Style_Gradient *gradient;
  const Edr_Style_Property *fill;
};

// Picks the paint style for one path. Mode 0 or a missing fill leaves only the stroke, and the
// gradient styles need mode 1, in step with appendFill.
int32_t paintOf(const Drawing &d, int mode, bool stroked) {
  if (d.fill != nullptr && mode != 0) {
    if (d.gradient != nullptr && mode == 1)
      return stroked ? Edr_Style_PropertyValue_GradientFilledAndStroked : Edr_Style_PropertyValue_GradientFilled;
    return stroked && d.stroke != nullptr ? Edr_Style_PropertyValue_FilledAndStroked : Edr_Style_PropertyValue_Filled;
  }
  return stroked ? Edr_Style_PropertyValue_Stroked : Edr_Style_PropertyValue_None;
}

// Whether a property of the shape is there with a value other than 0.
bool setOn(const Escher_Shape *shape, uint32_t id) {
  const Escher_PropertyEntry *e = numberProp(shape, id);
  return e != nullptr && e->number != 0;
}

long drawPath(const Drawing &d, Preset &p, const double *guides, int count, bool *last) {
  Cursor &c = p.program;
  // The low three bits are the fill mode, 8 asks for a stroke, and 16 and 32 announce a byte for
  // the path's own width and height. 0x39 is mode 1, stroked, with both sizes.
  const uint8_t flags = c.next();
  const int mode = flags & 7;
  const bool stroked = (flags & 8) != 0;
  long err = 0;
  if (stroked && d.stroke != nullptr && (err = appendStyle(d.document, d.group, d.stroke)) != 0) return err;
  // Modes above 5 add no fill, since appendFill's tables stop there.
  if (d.fill != nullptr && mode != 0 && mode <= 5 &&
      (err = appendFill(d.document, d.group, mode, d.fill, d.gradient)) != 0)
    return err;
  int32_t paint = paintOf(d, mode, stroked);
  // Width comes before height in the program, and both before the commands. A path without them is
  // already in the shape's units.
  const int32_t pw = (flags & 16) ? truncToInt(getArg(p.ev, c.next())) : 0;
  const int32_t ph = (flags & 32) ? truncToInt(getArg(p.ev, c.next())) : 0;

  PathRun r{};
  if (Wasp_Path_create(&r.path, 0x10000) != 0) return 1;
  err = runCommands(p, guides, count, r, last);
  if (err == 0 && r.pendingClose && r.drawn) err = Wasp_Path_close(r.path);
  if (err == 0) {
    int64_t a = 0x10000, dy = 0x10000;
    int32_t tx = 0;
    // The path's own box is stretched onto the shape: a width of 200 over 100 units gives 0x20000,
    // so x 50 lands on 100. If only one size is given, the other direction keeps the factor 1.
    if (pw != 0 || ph != 0) a = scaleFactor(p.ev.iw, pw), dy = scaleFactor(p.ev.ih, ph);
    // A negative width mirrors the path inside its box, as x becomes the width less x.
    if (d.width < 0) a = -a, tx = p.ev.iw;
    // Path y grows downwards and the model's upwards, so y is negated for an ordinary height: 10
    // becomes -10. A negative height cancels that and leaves the shape upside down.
    if (d.height >= 0) dy = -dy;
    mapPoints(r.path, a, tx, dy);
  }
  // The ends are moved after scaling, because the arrow lengths are in the model's units and not
  // the path's.
  if (err == 0 && stroked && (d.startArrow != 0 || d.endArrow != 0))
    err = Wasp_Path_moveArrowHeads(r.path, d.startArrow, d.endArrow);
  Wasp_Path *dashed = nullptr;
  bool capsSet = false;
  // Dashes are made here only for a line without arrowheads at either end.
  if (err == 0 && stroked && setOn(d.shape, Escher_Prop_lineDashing) &&
      !setOn(d.shape, Escher_Prop_lineStartArrowhead) && !setOn(d.shape, Escher_Prop_lineEndArrowhead)) {
    const Escher_PropertyEntry *capProp = numberProp(d.shape, Escher_Prop_lineEndCapStyle);
    const int32_t cap = capProp != nullptr ? static_cast<int32_t>(capProp->number) : 2;
    const Escher_PropertyEntry *widthProp = numberProp(d.shape, Escher_Prop_lineWidth);
    // 683 is used when the shape gives no line width. It equals 9525 over 914400 as a rounded
    // 16.16 fraction. Given widths are converted the same way and never go below 228.
    int32_t width = 683;
    if (widthProp != nullptr) {
      width = FixedMath_divRounded(static_cast<int32_t>(widthProp->number), 914400);
      if (width < 228) width = 228;
    }
    err = Escher_dashPath(d.reader != nullptr ? d.reader->ctx : nullptr, r.path,
                          static_cast<int32_t>(numberProp(d.shape, Escher_Prop_lineDashing)->number), cap, width,
                          &dashed);
    if (err == 0) {
      // Dashes cannot bound a fill. A filled path therefore keeps its solid outline for the fill
      // alone and the dashes follow as a second path, while a path that is only stroked is
      // replaced by its dashes.
      if (paint == Edr_Style_PropertyValue_GradientFilledAndStroked) {
        paint = Edr_Style_PropertyValue_GradientFilled;
      } else if (paint == Edr_Style_PropertyValue_FilledAndStroked) {
        paint = Edr_Style_PropertyValue_Filled;
      } else if (paint == Edr_Style_PropertyValue_Stroked) {
        Wasp_Path_destroy(r.path);
        r.path = dashed;
        dashed = nullptr;
      }
      // Any other cap, including the default 2, needs no style. capsSet makes sure the caps set
      // here are put back at the end.
      if (cap == 0 || cap == 1) {
        const int32_t v = cap == 0 ? Edr_Style_PropertyValue_Round : Edr_Style_PropertyValue_Square;
        err = appendWord(d.document, d.group, Edr_Style_PropertyType_WenaxStartCapStyle, v);
        if (err == 0) err = appendWord(d.document, d.group, Edr_Style_PropertyType_WenaxEndCapStyle, v);
        capsSet = true;
      }
    }
  }
  if (err == 0 && paint != Edr_Style_PropertyValue_None) {
    err = appendWord(d.document, d.group, Edr_Style_PropertyType_WenaxPathStyle, paint);
    Wasp_Path *path = r.path;
    // The path is given away below, either to the model or to the destroy call, so the pointer is
    // cleared to keep the later clean-up from releasing it again.
    r.path = nullptr;
    if (err == 0)
      err = Edr_Primitive_path(d.document, d.group, Edr_InsertPosition_LastChild, nullptr, path);
    else
      Wasp_Path_destroy(path);
  }
  Wasp_Path_destroy(r.path);
  // The dashes go in after the fill, so the line lies on top of it.
  if (err == 0 && dashed != nullptr) {
    err = appendWord(d.document, d.group, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked);
    Wasp_Path *path = dashed;
    dashed = nullptr;
    if (err == 0)
      err = Edr_Primitive_path(d.document, d.group, Edr_InsertPosition_LastChild, nullptr, path);
    else
      Wasp_Path_destroy(path);
  }
  Wasp_Path_destroy(dashed);
  // Styles stay in force for what follows in the group, so the caps return to butt before the next
  // path.
  if (err == 0 && capsSet) {
    err = appendWord(d.document, d.group, Edr_Style_PropertyType_WenaxStartCapStyle, Edr_Style_PropertyValue_Butt);
    if (err == 0)
      err = appendWord(d.document, d.group, Edr_Style_PropertyType_WenaxEndCapStyle, Edr_Style_PropertyValue_Butt);
  }
  return err;
}

// ---- Names -------------------------------------------------------------------------------------------------

bool inList(const char *name, const char *const *list) {
  // The list must end with a null entry, which is what stops the loop.
  for (; *list != nullptr; list++)
    if (std::strcmp(name, *list) == 0) return true;
  return false;
}

}  // namespace

// One cursor runs through the whole program, so the guides, the text rectangle and the paths must
// be read in this order. A shape without a preset draws nothing, returns 0 and leaves textRect
// untouched.
long Escher_Metadata_createShape(Escher *reader, const Escher_Shape *shape, Edr *document, Edr_Object *group,
                                 int32_t width, int32_t height, int32_t startArrowLength, int32_t endArrowLength,
                                 const Edr_Style_Property *stroke, const Edr_Style_Gradient *gradient,
                                 const Edr_Style_Property *fill, int32_t *textRect) {
  if (shape == nullptr) return 0;
  double adjust[kMaxAdjusts] = {};
  bool given[kMaxAdjusts] = {};
  const int32_t index = presetOfShape(reader, shape, adjust, given);
  if (index < 0 || index >= kPresetCount) return 0;
  Preset p = presetAt(index);
  setSizes(p.ev, width, height);
  double guides[kMaxGuides];
  const int count = computeGuides(p, adjust, given, guides);
  double rect[4];
  readTextRect(p, guides, count, rect);
  if (p.program.failed) return kBadProgram;
  if (textRect != nullptr)
    for (int k = 0; k < 4; k++) textRect[k] = truncToInt(rect[k]);
  // Without a document or group the call serves to get the text rectangle alone. That rectangle is
  // in the unsigned box, before any mirroring.
  if (document == nullptr || group == nullptr) return 0;
  const Drawing d{reader,           shape,          document, group,    width, height,
                  startArrowLength, endArrowLength, stroke,   gradient, fill};
  // Each path appends its own styles and outline. An error stops the loop, but the paths already
  // added stay in the group.
  for (bool last = false; !last;) {
    if (long err = drawPath(d, p, guides, count, &last); err != 0) return err;
  }
  return 0;
}

// Gives the adjusts in the preset's units, with defaults where the shape has none. It looks the
// type up in the mapping table only, so it suits Office Art types and not DrawingML indexes.
long Escher_Metadata_getShapeAdjust(const Escher_Shape *shape, int32_t width, int32_t height, double *values,
                                    int32_t count) {
  if (shape == nullptr || values == nullptr || shape->type >= sizeof mapping || mapping[shape->type] == kNoPreset)
    return 0;
  Preset p = presetAt(mapping[shape->type]);
  setSizes(p.ev, width, height);
  double adjust[kMaxAdjusts] = {};
  bool given[kMaxAdjusts] = {};
  mapEscherAdjustments(shape, kMaxAdjusts, adjust, given);
  Cursor &c = p.program;
  c.next();  // the formula count
  // At most count values are written, and never more than the preset has; slots beyond that stay
  // as they were.
  const int32_t n = count < p.adjusts ? count : p.adjusts;
  for (int32_t i = 0; i < p.adjusts; i++) {
    const double byDefault = getArg(p.ev, c.next());
    if (i < n) values[i] = given[i] ? adjust[i] : byDefault;
  }
  return 0;
}

int32_t Escher_Metadata_name2propId(int32_t preset, const char *name) {
  static constexpr const char *kAdjVf[] = {"adj", "vf", nullptr};
  static constexpr const char *kAdjHfVf[] = {"adj", "hf", "vf", nullptr};
  static constexpr const char *kHfVf[] = {"hf", "vf", nullptr};
  static constexpr const char *kVf[] = {"vf", nullptr};
  static constexpr const char *kNumbered[] = {"adj1", "adj2", "adj3", "adj4", "adj5", "adj6", "adj7", "adj8", nullptr};
  static constexpr const char *kAdjVfPresets[] = {
      "bevel",       "bracePair",    "bracketPair",  "can",       "chevron",        "cube",
      "diagStripe",  "donut",        "foldedCorner", "hexagon",   "homePlate",      "horizontalScroll",
      "leftBracket", "moon",         "noSmoking",    "octagon",   "parallelogram",  "plaque",
      "plus",        "rightBracket", "round1Rect",   "roundRect", "smileyFace",     "snip1Rect",
      "star12",      "star16",       "star24",       "star32",    "star4",          "star8",
      "sun",         "teardrop",     "trapezoid",    "triangle",  "verticalScroll", nullptr};
  static constexpr const char *kAdjHfVfPresets[] = {"star10", "star5", "star6", "star7", nullptr};
  static constexpr const char *kHfVfPresets[] = {"heptagon", "pentagon", nullptr};
  if (name == nullptr || preset < 0 || preset >= kPresetCount) return Escher_Metadata_NoProperty;
  const char *preName = Escher_Metadata_shapeTypes[preset];
  // Presets named in none of the lists above use the numbered names.
  const char *const *list = kNumbered;
  if (inList(preName, kAdjVfPresets))
    list = kAdjVf;
  else if (inList(preName, kAdjHfVfPresets))
    list = kAdjHfVf;
  else if (inList(preName, kHfVfPresets))
    list = kHfVf;
  else if (std::strcmp(preName, "decagon") == 0)
    list = kVf;
  // The place in the list is the offset from the first adjust property. For "star5" the list is
  // adj, hf, vf, so "vf" gives the first property plus 2.
  for (int32_t i = 0; list[i] != nullptr; i++)
    if (std::strcmp(list[i], name) == 0) return static_cast<int32_t>(Escher_Prop_adjustValue) + i;
  Debug_printf("Property '%s' wasn't found in list!\n", name);
  return Escher_Metadata_NoProperty;
}

// Names match whatever their case, and 0 means found. The table ends at an entry with a negative
// offset.
long Escher_Metadata_shapeValidateType(const char *name) {
  if (name == nullptr) return escher_err::kNotFound;
  for (const DataTableEntry *e = DrawingML_Shape_DataTable; e->nameOffset >= 0; e++)
    if (strcasecmp(drawingmlInbuiltName + e->nameOffset, name) == 0) return 0;
  return escher_err::kNotFound;
}

// The text returned lies in a static table and must not be freed, also when the index is out of
// range.
const char *Escher_Metadata_shapeName(int32_t preset) {
  if (preset < 0 || preset >= kPresetCount) return "Invalid shape type";
  return drawingmlInbuiltName + DrawingML_Shape_DataTable[preset].nameOffset;
}

int32_t Escher_getMLObject(int32_t shapeType) {
  if (shapeType < 3 || shapeType > 188) return -1;
  return textRectMap[shapeType - 3];
}

// The result is ordered top, left, bottom, right, unlike the record readers here.
void GetPathTextRect(int32_t preset, const double *adjusts, double *result, double width, double height) {
  // The whole box is stored first, so each early return, also that for a broken program, leaves a
  // usable rectangle.
  result[0] = 0, result[1] = 0, result[2] = height, result[3] = width;
  // The up arrow keeps its whole box although its definition names a shaft.
  if (preset < 0 || preset >= kPresetCount || std::strcmp(Escher_Metadata_shapeTypes[preset], "upArrow") == 0) return;
  Preset p = presetAt(preset);
  p.ev.textRect = true;
  // Sizes are set directly, not through setSizes, to keep their fractions and whatever unit the
  // caller uses.
  p.ev.w = width, p.ev.h = height, p.ev.ss = width < height ? width : height;
  bool given[kMaxAdjusts];
  // Adjusts are taken all or none: when the array is there, it must hold a value for each adjust
  // of the preset.
  for (bool &g : given) g = adjusts != nullptr;
  double guides[kMaxGuides];
  const int count = computeGuides(p, adjusts, adjusts != nullptr ? given : nullptr, guides);
  double rect[4];  // left, top, right, bottom
  readTextRect(p, guides, count, rect);
  if (p.program.failed) return;
  result[0] = rect[1], result[1] = rect[0], result[2] = rect[3], result[3] = rect[2];
}

long Escher_getPathTextRect(int32_t shapeType, const double *adjusts, double *result, double width, double height) {
  // A type outside the table gives -1, for which the result is the whole box.
  GetPathTextRect(Escher_getMLObject(shapeType), adjusts, result, width, height);
  return 0;
}

namespace escher {

double presetFormula(int op, double x, double y, double z, bool textRect) {
  Evaluation ev{};
  ev.textRect = textRect;
  // The mask keeps the operator within the 16 known ones. Only the textRect flag matters to a
  // formula, so the sizes can stay 0.
  return formula(ev, op & 15, x, y, z);
}

long presetArc(Wasp_Path *path, int32_t wR, int32_t hR, int32_t stAng, int32_t swAng) {
  PathRun r{path, false, false};
  return runArc(r, wR, hR, stAng, swAng);
}

// Walks a program without evaluating it and counts its parts. The steps must match the layout that
// computeGuides, readTextRect, drawPath and runCommands read.
long presetDecode(int32_t preset, PresetCounts *out) {
  if (preset < 0 || preset >= kPresetCount || out == nullptr) return 16;
  *out = {};
  Preset p = presetAt(preset);
  Cursor &c = p.program;
  out->adjusts = p.adjusts;
  out->formulas = c.next();
  for (int i = 0; i < p.adjusts; i++) c.next();
  for (int f = 0; f < out->formulas; f++) {
    const uint8_t op = c.next();
    for (int k = 0; k < kFormulaArgs[op >> 4]; k++) c.next();
  }
  const uint8_t codes = c.next();
  // Only the number of edges that carry a byte matters here, so the order of the codes does not.
  for (int k = 0; k < 4; k++)
    if ((codes >> (2 * k)) & 3) c.next();
  for (bool last = false; !last && !c.failed;) {
    const uint8_t flags = c.next();
    if (flags & 16) c.next();
    if (flags & 32) c.next();
    out->paths++;
    for (uint8_t b = c.next(); !c.failed; b = c.next()) {
      if (b > 0x5F) {
        last = (b >> 4) == 7;
        break;
      }
      const int n = kCommandArgs[b >> 4];
      // The extra step is for the second flag byte of a command with six operands.
      for (int k = 0; k < n + (n > 4 ? 1 : 0); k++) c.next();
      out->commands++;
    }
  }
  if (c.failed) return kBadProgram;
  // True when the walk used up the program exactly, with no bytes left before the next preset.
  out->endsAtNext = c.p == c.end;
  return 0;
}

}  // namespace escher
