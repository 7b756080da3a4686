// Geometry of DrawingML shapes: the adjust values of presets, and custom paths collected into vertices and
// segment words (moves, lines, cubic curves, closes, ends and the no-fill and no-line escapes), with
// quadratic curves and arcs turned into cubic curves so that every segment finds its vertices.
#include "drawingml/drml_geometry.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace drml;

namespace {

using T = Drml_Parser_Tables;

constexpr int kAdjustSlots = 8;
constexpr uint64_t kFirstVertices = 4;
// A path list holds no more vertices than one array property of the model can.
constexpr uint64_t kMaxVertices = edr_style_limit::kMaxArrayBytes / sizeof(Drml_PathVertex) - 4;
static_assert(sizeof(Drml_PathVertex) == 8, "vertices are stored as pairs of 32-bit coordinates");
static_assert(sizeof(Drml_PathCommand) == 2, "segments are stored as 16-bit words");

// Angles in 60,000ths of a degree; an arc sweeps at most one full turn, beyond which it only retraces itself.
constexpr double kAngleUnitsPerDegree = 60000.0;
constexpr int64_t kFullTurn = 360 * 60000;
constexpr double kQuarterTurn = std::numbers::pi / 2;

Drml_PathCollector *collectorOf(Drml_Parser *frame) { return recordIn<Drml_PathCollector>(frame, {&T::pathLst}); }

// The collector of a drawing element (moveTo, lnTo and the others): two levels up, through the path.
Drml_PathCollector *elementCollector(Drml_Parser *frame) { return collectorOf(ancestor(frame, 2)); }

void addWord(Drml_Parser *frame, Drml_PathCollector &collector, uint16_t word) {
  Drml_Common_addPathCommand(frame, &collector.commands, static_cast<uint8_t>(word & 0xFF),
                             static_cast<uint8_t>(word >> 8));
}

bool addVertex(Drml_Parser *frame, Drml_PathCollector &c, Drml_PathVertex vertex) {
  if (!roomForOne(c.vertices, c.vertexCount, c.vertexCapacity, kFirstVertices, kMaxVertices)) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return false;
  }
  c.vertices[c.vertexCount++] = vertex;
  c.pen = vertex;
  c.hasPen = 1;
  return true;
}

void emptyCollector(Drml_PathCollector *c) {
  if (c == nullptr) return;
  Pal_Mem_free(c->vertices);
  c->vertices = nullptr;
  c->vertexCount = c->vertexCapacity = 0;
  Pal_Mem_free(c->commands.entries);
  c->commands = Drml_PathCommandBuffer{};
  c->hasPen = c->elementHasPen = 0;
  c->figureStart = c->elementStart = 0;
}

// The slot of a name "<prefix>" (0) or "<prefix><n>" (n - 1); false for other names.
bool slotOf(const char *name, const char *prefix, int *slot) {
  size_t length = std::strlen(prefix);
  if (std::strncmp(name, prefix, length) != 0) return false;
  const char *digits = name + length;
  if (*digits == 0) {
    *slot = 0;
    return true;
  }
  int32_t n = 0;
  if (*digits < '0' || *digits > '9' || !parseDecimal(digits, &n)) return false;
  *slot = n - 1;
  return true;
}

// The integer of a formula "val <n>"; false for every other formula.
bool formulaValue(const char *formula, int32_t *value) {
  if (std::strncmp(formula, "val ", 4) != 0) return false;
  *value = leadingDecimal(formula + 4);
  return true;
}

int32_t rounded(double value) {
  if (!(value > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(value < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::lround(value));
}

Drml_PathVertex vertexAt(double x, double y) { return Drml_PathVertex{rounded(x), rounded(y)}; }

// One cubic segment with its three vertices.
void addCurve(Drml_Parser *frame, Drml_PathCollector &c, const Drml_PathVertex (&points)[3]) {
  addWord(frame, c, Drml_Segment_CurveTo);
  for (const Drml_PathVertex &point : points)
    if (!addVertex(frame, c, point)) return;
}

// The parameter of the point of an ellipse with radii rx, ry that lies at the angle seen from its centre:
// DrawingML measures arc angles visually, the curve is drawn by parameter. Whole quarter turns keep their
// value, so the sweep between two angles keeps its direction and its turns.
double ellipseParameter(double angle, double rx, double ry) {
  double delta = std::atan2(rx * std::sin(angle), ry * std::cos(angle)) - angle;
  delta = std::remainder(delta, 2 * std::numbers::pi);
  return angle + delta;
}

// An elliptic arc from the pen as cubic segments of at most a quarter turn each.
void addArc(Drml_Parser *frame, Drml_PathCollector &c, int32_t rx32, int32_t ry32, int32_t start, int32_t sweep) {
  int64_t turned = sweep;
  if (turned > kFullTurn) turned = kFullTurn;
  if (turned < -kFullTurn) turned = -kFullTurn;
  if (turned == 0) return;
  double rx = rx32, ry = ry32;
  double from = start / kAngleUnitsPerDegree * std::numbers::pi / 180;
  double to = (start + static_cast<double>(turned)) / kAngleUnitsPerDegree * std::numbers::pi / 180;
  double t0 = ellipseParameter(from, rx, ry), t1 = ellipseParameter(to, rx, ry);
  double cx = c.pen.x - rx * std::cos(t0), cy = c.pen.y - ry * std::sin(t0);
  int pieces = static_cast<int>(std::ceil(std::fabs(t1 - t0) / kQuarterTurn - 1e-9));
  if (pieces < 1) pieces = 1;
  double step = (t1 - t0) / pieces;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; i++) {
    double a = t0 + step * i, b = i + 1 == pieces ? t1 : a + step;
    double ax = cx + rx * std::cos(a), ay = cy + ry * std::sin(a);
    double bx = cx + rx * std::cos(b), by = cy + ry * std::sin(b);
    // The tangents at both ends, scaled for the quarter-turn approximation.
    const Drml_PathVertex points[3] = {vertexAt(ax - k * rx * std::sin(a), ay + k * ry * std::cos(a)),
                                       vertexAt(bx + k * rx * std::sin(b), by - k * ry * std::cos(b)),
                                       vertexAt(bx, by)};
    addCurve(frame, c, points);
    if (Drml_Parser_checkError(frame, 0)) return;
  }
}

}  // namespace

void Drml_gdStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // gd, avLst, prstGeom, the shape properties.
  const Drml_PropertiesTarget *target = propertiesTargetOf(ancestor(frame, 3));
  if (target == nullptr || target->inlineRule == nullptr) return;
  const char *name = attribute(attributes, "name"), *formula = attribute(attributes, "fmla");
  int32_t value = 0;
  int slot = -1;
  if (name == nullptr || formula == nullptr || !formulaValue(formula, &value)) return;
  int32_t base = 0;
  if (slotOf(name, "adj", &slot))
    base = Edr_Style_PropertyType_Drawing_adjustValue;
  else if (slotOf(name, "vf", &slot))
    base = Edr_Style_PropertyType_Drawing_visualFormat;
  if (base == 0 || slot < 0 || slot >= kAdjustSlots) return;
  Drml_Parser_checkError(frame, putNumber(target->inlineRule, base + slot, value, false));
}

void Drml_pathLstStart(Drml_Parser *frame, const char **) {
  Drml_PathCollector *c = collectorOf(frame);
  if (c == nullptr) return;
  emptyCollector(c);
  // pathLst, custGeom, the shape properties.
  if (const Drml_PropertiesTarget *target = propertiesTargetOf(ancestor(frame, 2)); target != nullptr) {
    c->document = target->document;
    c->context = target->context;
    c->rule = target->inlineRule;
  }
}

void Drml_pathStart(Drml_Parser *frame, const char **attributes) {
  Drml_PathCollector *c = collectorOf(parentOf(frame));
  if (c == nullptr || Drml_Parser_checkError(frame, 0)) return;
  c->hasPen = 0;
  c->figureStart = c->vertexCount;
  long err = 0;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr && err == 0;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "w") == 0 && c->rule != nullptr)
      err = putNumber(c->rule, Edr_Style_PropertyType_Drawing_geoRight, leadingDecimal(value), true);
    else if (std::strcmp(name, "h") == 0 && c->rule != nullptr)
      err = putNumber(c->rule, Edr_Style_PropertyType_Drawing_geoBottom, leadingDecimal(value), true);
    else if (std::strcmp(name, "fill") == 0 && std::strcmp(value, "none") == 0)
      c->noFill = 1;
    else if (std::strcmp(name, "stroke") == 0 && std::strcmp(value, "0") == 0)
      c->noLine = 1;
  }
  Drml_Parser_checkError(frame, err);
}

void Drml_pathEnd(Drml_Parser *frame) {
  Drml_PathCollector *c = collectorOf(parentOf(frame));
  if (c != nullptr && !Drml_Parser_checkError(frame, 0)) addWord(frame, *c, Drml_Segment_End);
}

void Drml_moveToStart(Drml_Parser *frame, const char **) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c == nullptr || Drml_Parser_checkError(frame, 0)) return;
  addWord(frame, *c, Drml_Segment_MoveTo);
  c->figureStart = c->vertexCount;
}

void Drml_moveToEnd(Drml_Parser *frame) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c == nullptr || Drml_Parser_checkError(frame, 0)) return;
  if (c->noFill != 0) {
    addWord(frame, *c, Drml_Segment_NoFill);
    c->noFill = 0;
  }
  if (c->noLine != 0) {
    addWord(frame, *c, Drml_Segment_NoLine);
    c->noLine = 0;
  }
}

void Drml_lnToStart(Drml_Parser *frame, const char **) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c != nullptr && !Drml_Parser_checkError(frame, 0)) addWord(frame, *c, Drml_Segment_LineTo);
}

void Drml_cubicBezToStart(Drml_Parser *frame, const char **) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c != nullptr && !Drml_Parser_checkError(frame, 0)) addWord(frame, *c, Drml_Segment_CurveTo);
}

void Drml_quadBezToStart(Drml_Parser *frame, const char **) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c == nullptr || Drml_Parser_checkError(frame, 0)) return;
  c->elementStart = c->vertexCount;
  c->elementPen = c->pen;
  c->elementHasPen = c->hasPen;
}

void Drml_quadBezToEnd(Drml_Parser *frame) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c == nullptr || Drml_Parser_checkError(frame, 0) || c->vertexCount < c->elementStart) return;
  uint64_t start = c->elementStart;
  if (c->elementHasPen == 0 || c->vertexCount - start != 2) {
    // Without a point to start from, or without its control and end points, the curve is left out whole.
    c->vertexCount = start;
    c->pen = c->elementPen;
    c->hasPen = c->elementHasPen;
    return;
  }
  // The cubic curve of the same shape: its control points lie two thirds of the way to the quadratic's.
  const Drml_PathVertex from = c->elementPen, control = c->vertices[start], to = c->vertices[start + 1];
  const Drml_PathVertex points[3] = {vertexAt(from.x + 2.0 * (control.x - static_cast<double>(from.x)) / 3,
                                              from.y + 2.0 * (control.y - static_cast<double>(from.y)) / 3),
                                     vertexAt(to.x + 2.0 * (control.x - static_cast<double>(to.x)) / 3,
                                              to.y + 2.0 * (control.y - static_cast<double>(to.y)) / 3),
                                     to};
  c->vertexCount = start;
  addCurve(frame, *c, points);
}

void Drml_arcToStart(Drml_Parser *frame, const char **attributes) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c == nullptr || c->hasPen == 0 || Drml_Parser_checkError(frame, 0)) return;
  // Radii and angles that name guides cannot be evaluated here: such an arc is left out.
  int32_t rx = 0, ry = 0, start = 0, sweep = 0;
  if (!parseDecimal(attribute(attributes, "wR"), &rx) || !parseDecimal(attribute(attributes, "hR"), &ry) ||
      !parseDecimal(attribute(attributes, "stAng"), &start) || !parseDecimal(attribute(attributes, "swAng"), &sweep))
    return;
  addArc(frame, *c, rx, ry, start, sweep);
}

void Drml_closeStart(Drml_Parser *frame, const char **) {
  Drml_PathCollector *c = elementCollector(frame);
  if (c == nullptr || Drml_Parser_checkError(frame, 0)) return;
  addWord(frame, *c, Drml_Segment_Close);
  if (c->figureStart < c->vertexCount) {
    c->pen = c->vertices[c->figureStart];
    c->hasPen = 1;
  }
}

void Drml_ptStart(Drml_Parser *frame, const char **attributes) {
  // pt, the drawing element, path, pathLst.
  Drml_PathCollector *c = collectorOf(ancestor(frame, 3));
  if (c == nullptr || Drml_Parser_checkError(frame, 0)) return;
  addVertex(frame, *c, Drml_PathVertex{leadingDecimal(attribute(attributes, "x")), leadingDecimal(attribute(attributes, "y"))});
}

void Drml_pathLstEndCommon(Drml_Parser *frame) {
  Drml_PathCollector *own = collectorOf(frame);
  Drml_PathCollector *c = own;
  if (inOdtImport(frame, own != nullptr ? own->document : nullptr) && hooks().odtPathLstParser != nullptr)
    c = hooks().odtPathLstParser(frame);
  if (c != nullptr && c->rule != nullptr && !Drml_Parser_checkError(frame, 0)) {
    Edr_Style_Property array;
    Edr_Style_initialiseProperty(&array);
    auto *vertices = static_cast<Drml_PathVertex *>(Edr_Style_setPropertyArray(
        &array, Edr_Style_PropertyType_Drawing_pVertices, static_cast<int64_t>(c->vertexCount),
        static_cast<int64_t>(sizeof(Drml_PathVertex))));
    long err = vertices != nullptr ? 0 : kErrNoMemory;
    if (err == 0) {
      if (c->vertexCount > 0) std::memcpy(vertices, c->vertices, c->vertexCount * sizeof(Drml_PathVertex));
      err = put(c->rule, array, false);
      Edr_Style_destroyProperty(&array);
    }
    if (err == 0) {
      Edr_Style_initialiseProperty(&array);
      auto *words = static_cast<uint16_t *>(
          Edr_Style_setPropertyArray(&array, Edr_Style_PropertyType_Drawing_pSegmentInfo,
                                     static_cast<int64_t>(c->commands.length), static_cast<int64_t>(sizeof(uint16_t))));
      err = words != nullptr ? 0 : kErrNoMemory;
      if (err == 0) {
        for (uint64_t i = 0; i < c->commands.length; i++)
          words[i] = static_cast<uint16_t>(c->commands.entries[i].command | c->commands.entries[i].points << 8);
        err = put(c->rule, array, false);
        Edr_Style_destroyProperty(&array);
      }
    }
    Drml_Parser_checkError(frame, err);
  }
  emptyCollector(c);
  if (own != c) emptyCollector(own);
}
