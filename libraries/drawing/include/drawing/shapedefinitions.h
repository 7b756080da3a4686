// The preset shape definitions of a document: compact records of the DrawingML preset geometries it uses,
// parsed on demand from the compiled-in preset document (OOXML documents), or stubs carrying the Office
// Art shape number (every other document).
//
// A record is one block: the header below, the path stream, the formula stream and the constants. Every
// argument is a 16-bit reference: 0 to 30 the built-in guides (Edr_ShapeDefinition_builtInGuides order),
// 31 upward the preset's own guides in document order, 292 − i the preset's constant number i, and 0xFFFF
// a name that matches no guide defined before it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;

// Slots shared by guides (built-ins included) and constants; they stay below this many together.
constexpr uint32_t Edr_ShapeDefinition_Slots = 292;
constexpr uint32_t Edr_ShapeDefinition_BuiltInGuides = 31;
// The most 16-bit items one path stream may hold.
constexpr uint32_t Edr_ShapeDefinition_MaxPathItems = 300;
constexpr uint16_t Edr_ShapeDefinition_NoGuide = 0xFFFF;
// The longest preset name that can be used, in UTF-16 code units.
constexpr size_t Edr_ShapeDefinition_MaxNameLength = 29;

// The built-in guide names, references 0 to 30.
extern const char *const Edr_ShapeDefinition_builtInGuides[Edr_ShapeDefinition_BuiltInGuides];

// Formula stream: per guide an operator code, its argument references and, for Val of an adjust value, the
// adjust index; the stream ends with End.
enum Edr_ShapeFormulaOp : uint16_t {
  Edr_ShapeFormula_MulDiv = 0,  // "*/" x y z: x * y / z
  Edr_ShapeFormula_AddSub = 1,  // "+-" x y z: x + y - z
  Edr_ShapeFormula_AddDiv = 2,  // "+/" x y z: (x + y) / z
  Edr_ShapeFormula_IfElse = 3,  // "?:" x y z: x > 0 ? y : z
  Edr_ShapeFormula_Abs = 4,
  Edr_ShapeFormula_At2 = 5,
  Edr_ShapeFormula_Cat2 = 6,
  Edr_ShapeFormula_Cos = 7,
  Edr_ShapeFormula_Max = 8,
  Edr_ShapeFormula_Min = 9,
  Edr_ShapeFormula_Mod = 10,
  Edr_ShapeFormula_Pin = 11,
  Edr_ShapeFormula_Sat2 = 12,
  Edr_ShapeFormula_Sin = 13,
  Edr_ShapeFormula_Sqrt = 14,
  Edr_ShapeFormula_Tan = 15,
  Edr_ShapeFormula_Val = 16,
  Edr_ShapeFormula_AdjustVal = 17,  // "val" of "adj" (index 0) or "adjN" (index N − 1) in the adjust list
  Edr_ShapeFormula_End = 18,
};

// Path stream: per path a path word, the references of its width and height when it has them, its
// commands, and PathEnd; the last path ends with StreamEnd instead.
enum Edr_ShapePathItem : uint16_t {
  Edr_ShapePath_MoveTo = 0,      // one point (x and y references)
  Edr_ShapePath_LineTo = 1,      // one point
  Edr_ShapePath_ArcTo = 2,       // wR, hR, stAng, swAng
  Edr_ShapePath_Close = 3,       // nothing
  Edr_ShapePath_QuadBezTo = 4,   // two points
  Edr_ShapePath_CubicBezTo = 5,  // three points
  Edr_ShapePath_PathEnd = 6,
  Edr_ShapePath_StreamEnd = 7,
};

// The path word: bit 0 no stroke, bits 1 to 3 the fill mode, bit 4 width and height follow.
constexpr uint16_t Edr_ShapePath_NoStroke = 0x1;
constexpr uint16_t Edr_ShapePath_FillShift = 1;
constexpr uint16_t Edr_ShapePath_FillMask = 0xE;
constexpr uint16_t Edr_ShapePath_HasSize = 0x10;
enum Edr_ShapePathFill : uint16_t {
  Edr_ShapePathFill_None = 0,
  Edr_ShapePathFill_Norm = 1,
  Edr_ShapePathFill_Lighten = 2,
  Edr_ShapePathFill_LightenLess = 3,
  Edr_ShapePathFill_Darken = 4,
  Edr_ShapePathFill_DarkenLess = 5,
};

struct Edr_ShapeDefinition {
  uint32_t shapeType;        // atom of the preset's name in the document's dictionary
  uint32_t officeArtType;    // the Office Art shape number of a stub, 0 in parsed records
  const uint16_t *formulas;  // the formula stream inside the record; NULL in stubs
  uint32_t constantCount;
  uint32_t constantsOffset;  // where the constants start, in 32-bit words from the record's start
  uint16_t textRect[4];      // references of l, t, r and b
  // The path stream follows.
};

// The path stream of a parsed record, NULL for a stub.
inline const uint16_t *Edr_ShapeDefinition_paths(const Edr_ShapeDefinition *definition) {
  return definition->formulas != nullptr ? reinterpret_cast<const uint16_t *>(definition + 1) : nullptr;
}
inline const int32_t *Edr_ShapeDefinition_constants(const Edr_ShapeDefinition *definition) {
  return reinterpret_cast<const int32_t *>(definition) + definition->constantsOffset;
}

// The definition of the preset whose name has the atom, NULL when there is none. 16 for a NULL document or
// out argument or a document without drawing registry; the first lookup after a new name builds what the
// document uses, and its errors are returned (1 out of memory, 8 a malformed definition, 14 a limit
// exceeded, 17 bad XML, or an inflate error).
long Edr_ShapeDefinition_find(Edr *document, uint32_t shapeType, const Edr_ShapeDefinition **definition);
// Frees every definition and the array.
void Edr_ShapeDefinitions_destroy(Edr *document);
// A new shape-type name was interned: the next lookup that misses scans again. Nothing without registry.
void Edr_Drawing_shapeTypeAdded(Edr *document);

// The names of Office Art shape types (Escher_shape_name), from which the stubs of non-OOXML documents are
// made: the name of a type below 204, "Unknown shape type" for others. Installed by the Office Art
// library; without it such documents get no stubs.
typedef const char *(*Edr_ShapeDefinition_ShapeNameFn)(int32_t type);
void Edr_ShapeDefinition_installShapeNames(Edr_ShapeDefinition_ShapeNameFn names);

// The compiled-in preset document, gzip-compressed.
extern const uint8_t *const Edr_PresetShapes_gzip;
extern const size_t Edr_PresetShapes_gzipLength;
