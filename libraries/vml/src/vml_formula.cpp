// VML shape formulas: the table, the v:f tokeniser and the memoised evaluation of the nineteen operations.
#include "vml/vml_formula.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "vml_internal.h"

using namespace vml_internal;

namespace {

// The evaluated flag: a record being worked out is marked so that a reference back to it reads 0.
constexpr int32_t kNotEvaluated = 0;
// The result is final, and the argument values have been replaced by the numbers they resolved to.
constexpr int32_t kEvaluated = 1;
constexpr int32_t kEvaluating = 2;

// The longest token of an equation; a longer run is cut and its rest read as the next token.
constexpr size_t kTokenMax = 15;

// Order matters: token returns the position plus one as the operation code, so "sum" in second
// place gives 2. The entries must stay in step with the Vml_FormulaOp values.
constexpr const char *kOperations[] = {"val",      "sum",      "prod", "mid",      "abs",     "min",
                                       "max",      "if",       "mod",  "atan2",    "sin",     "cos",
                                       "cosatan2", "sinatan2", "sqrt", "sumangle", "ellipse", "tan"};
// Order matters here too: argument adds the position to Vml_FormulaArg_Width, so "ycenter" gives
// that value plus 3.
constexpr const char *kNamedArguments[] = {"width",     "height",         "xcenter",    "ycenter",
                                           "lineDrawn", "pixelLineWidth", "pixelWidth", "pixelHeight"};

constexpr double kPi = 3.14159265358979323846;

// Sums and products go through unsigned arithmetic because signed overflow is undefined in C++.
// Results wrap modulo 2^32: INT32_MAX plus 1 gives INT32_MIN.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t add(int32_t a, int32_t b) { return wrap(uint32_t(a) + uint32_t(b)); }
int32_t sub(int32_t a, int32_t b) { return wrap(uint32_t(a) - uint32_t(b)); }
int32_t mul(int32_t a, int32_t b) { return wrap(uint32_t(a) * uint32_t(b)); }

// Whole degrees of a 16.16 angle: truncated, and one more when bit 15 is set.
int32_t wholeDegrees(int32_t x) { return x / 0x10000 + ((uint32_t(x) & 0x8000u) != 0 ? 1 : 0); }

// a times a 16.16 table value, the product kept in 32 bits, divided by 65,536 toward zero.
int32_t scaled(int32_t a, int32_t tableValue) { return mul(a, tableValue) / 0x10000; }

// Truncates toward zero to whole degrees, the unit passed to sinDegrees: y of 1 and x of 2 is
// about 26.57 degrees and gives 26.
int32_t atan2Degrees(int32_t y, int32_t x) { return truncate32(std::atan2(double(y), double(x)) * 180.0 / kPi); }

int32_t token(const char *p, const char *end) {
  // Operation names compare exactly.
  for (size_t i = 0; i < sizeof kOperations / sizeof kOperations[0]; ++i)
    if (equals(p, end, kOperations[i])) return int32_t(i + 1);
  // An unknown name falls to the default case of evaluate and yields 0.
  return Vml_FormulaOp_None;
}

// Needs at least one character, which the caller ensures by skipping spaces and testing for the
// end. "@3" becomes a reference to formula 3 and "#0" to adjust value 0; an unrecognised name
// keeps the None kind and later resolves to 0.
void argument(const char *p, const char *end, int32_t *kind, int32_t *value) {
  *kind = Vml_FormulaArg_None;
  *value = 0;
  if (isDigit(*p) || *p == '+' || *p == '-') {
    *kind = Vml_FormulaArg_Literal;
    *value = clamp32(scanInteger(p, end, nullptr));
  } else if (*p == '#' || *p == '@') {
    *kind = *p == '#' ? Vml_FormulaArg_Adjust : Vml_FormulaArg_Formula;
    *value = clamp32(scanInteger(p + 1, end, nullptr));
  } else {
    for (size_t i = 0; i < sizeof kNamedArguments / sizeof kNamedArguments[0]; ++i)
      if (equals(p, end, kNamedArguments[i])) *kind = Vml_FormulaArg_Width + int32_t(i);
  }
}

int32_t resolve(Vml_Obj *o, int32_t kind, int32_t value) {
  switch (kind) {
    case Vml_FormulaArg_Literal:
      return value;
    case Vml_FormulaArg_Formula:
      // Recursion happens here; Vml_getFormulaResult checks the index and stops cycles.
      return Vml_getFormulaResult(o, value);
    case Vml_FormulaArg_Adjust:
      return Vml_getAdjValue(o, value);
    case Vml_FormulaArg_Width:
      return o->coordWidth;
    case Vml_FormulaArg_Height:
      return o->coordHeight;
    case Vml_FormulaArg_XCenter:
      return add(o->coordWidth / 2, o->coordOriginX);
    case Vml_FormulaArg_YCenter:
      return add(o->coordHeight / 2, o->coordOriginY);
    case Vml_FormulaArg_LineDrawn:
      return o->stroked ? 1 : 0;
    case Vml_FormulaArg_PixelLineWidth:
      return mul(o->strokeWeight, 96);
    case Vml_FormulaArg_PixelWidth:
      return mul(o->width, 96);
    case Vml_FormulaArg_PixelHeight:
      return mul(o->height, 96);
    default:
      return 0;
  }
}

int32_t evaluate(int32_t op, int32_t a, int32_t b, int32_t c) {
  switch (op) {
    case Vml_FormulaOp_Val:
      return a;
    case Vml_FormulaOp_Sum:
      return sub(add(a, b), c);
    case Vml_FormulaOp_Prod:
      // Division by zero is defined as 0. The product is formed in 64 bits, so 100000 * 50000 /
      // 100000 gives 50,000 although the product exceeds 32 bits.
      if (c == 0) return 0;
      // INT64_MIN / -1 cannot arise: the product of two 32-bit values is above it.
      return wrap(uint32_t(uint64_t(int64_t(a) * int64_t(b) / int64_t(c))));
    case Vml_FormulaOp_Mid:
      return add(a, b) / 2;
    case Vml_FormulaOp_Abs:
      // INT32_MIN has no positive counterpart and wraps back to itself.
      return a < 0 ? wrap(0u - uint32_t(a)) : a;
    case Vml_FormulaOp_Min:
      return a < b ? a : b;
    case Vml_FormulaOp_Max:
      return a > b ? a : b;
    case Vml_FormulaOp_If:
      return a > 0 ? b : c;
    case Vml_FormulaOp_Mod:
      // Length of a three-component vector: 3, 4 and 0 give the root of 25, which is 5. The
      // squares are summed modulo 2^32.
      return int32_t(integerSqrt(uint32_t(a) * uint32_t(a) + uint32_t(b) * uint32_t(b) + uint32_t(c) * uint32_t(c)));
    case Vml_FormulaOp_Atan2:
      // Here a is x and b is y; the result is an angle in 16.16 degrees.
      return truncate32(std::atan2(double(b), double(a)) * 180.0 / kPi * 65536.0);
    case Vml_FormulaOp_Sin:
      // The angle b is 16.16 and is rounded to whole degrees first: 0x1E8000, or 30.5 degrees, has
      // bit 15 set and becomes 31.
      return scaled(a, sinDegrees(wholeDegrees(b)));
    case Vml_FormulaOp_Cos:
      return scaled(a, sinDegrees(wholeDegrees(b) + 90));
    case Vml_FormulaOp_CosAtan2:
      // Cosine is taken as the sine 90 degrees further on. Here b is x and c is y, unlike atan2
      // above, because a is the factor being scaled.
      return scaled(a, sinDegrees(atan2Degrees(c, b) + 90));
    case Vml_FormulaOp_SinAtan2:
      return scaled(a, sinDegrees(atan2Degrees(c, b)));
    case Vml_FormulaOp_Sqrt:
      return int32_t(integerSqrt(uint32_t(a)));
    case Vml_FormulaOp_SumAngle:
      // a is already 16.16, while b and c are whole degrees: 0, 90 and 30 give 60 * 65,536 =
      // 3,932,160.
      return sub(add(a, mul(b, 0x10000)), mul(c, 0x10000));
    case Vml_FormulaOp_Ellipse: {
      // Without a real value (b of 0, or a beyond b) the ellipse has no height there: 0.
      if (b == 0) return 0;
      double r = double(a) / double(b);
      // Also keeps a negative number out of the square root. With a of 1, b of 2 and c of 100, the
      // next line gives 86.
      if (r * r > 1.0) return 0;
      return truncate32(double(c) * std::sqrt(1.0 - r * r));
    }
    case Vml_FormulaOp_Tan:
      return scaled(a, tanDegrees(wholeDegrees(b)));
    default:
      return 0;
  }
}

}  // namespace

// Must run before Vml_parseSingleFormula, which does nothing without a table. The new table is
// allocated before the old one is freed, so a failure keeps the old formulas.
long Vml_createFormulas(Vml_Obj *object) {
  if (object == nullptr) return 0;
  auto *table = static_cast<Vml_Formula *>(Pal_Mem_calloc(Vml_FormulaTableSize, sizeof(Vml_Formula)));
  if (table == nullptr) return 1;
  Pal_Mem_free(object->formulas);
  object->formulas = table;
  object->formulaCount = 0;
  return 0;
}

void Vml_parseSingleFormula(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr || object->formulas == nullptr) return;
  if (object->formulaCount >= Vml_FormulaTableSize) return;
  // The slot is claimed before the equation is looked at, so an element without "eqn" still takes
  // a number and later "@n" references keep matching element order.
  Vml_Formula &f = object->formulas[object->formulaCount++];
  f = Vml_Formula{};
  const char *eqn = Vml_getAttribute(attributes, "eqn");
  if (eqn == nullptr) return;
  const char *p = eqn;
  const char *end = textEnd(eqn);
  // One operation and up to three arguments are read, and further text is ignored. "sum @0 0
  // 10800" stores the operation, a reference to formula 0 and the literals 0 and 10,800.
  for (int n = 0; n < 4; ++n) {
    p = skipSpace(p, end);
    if (p >= end) break;
    const char *stop = p;
    while (stop < end && !isSpace(*stop) && size_t(stop - p) < kTokenMax) ++stop;
    if (n == 0)
      f.operation = token(p, stop);
    else
      argument(p, stop, &f.argKind[n - 1], &f.argValue[n - 1]);
    p = stop;
  }
}

// Evaluates on demand, so a formula may refer to one that comes later in the table. Each slot is
// worked out at most once, which bounds the recursion by the table size.
int32_t Vml_getFormulaResult(Vml_Obj *object, int32_t index) {
  if (object == nullptr || object->formulas == nullptr || index < 0 || index >= Vml_FormulaTableSize) return 0;
  Vml_Formula &f = object->formulas[index];
  if (f.evaluated == kEvaluated) return f.result;
  if (f.evaluated == kEvaluating) return 0;
  // Must be set before the arguments are resolved. For "val @0" in slot 0, the inner call then
  // returns 0 instead of recursing without end.
  f.evaluated = kEvaluating;
  // Each argument is resolved once and kept as its value, so later uses read the same numbers.
  for (int i = 0; i < 3; ++i) {
    // This overwrites the parsed reference, so later changes to adjust values or the shape's size
    // don't affect this formula. The value has to be resolved before the next line changes its
    // kind.
    f.argValue[i] = resolve(object, f.argKind[i], f.argValue[i]);
    f.argKind[i] = f.argKind[i] == Vml_FormulaArg_None ? Vml_FormulaArg_None : Vml_FormulaArg_Literal;
  }
  f.result = evaluate(f.operation, f.argValue[0], f.argValue[1], f.argValue[2]);
  f.evaluated = kEvaluated;
  return f.result;
}
