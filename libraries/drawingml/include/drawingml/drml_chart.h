// DrawingML chart parts: a c:chartSpace part read into a node tree and converted into the chart elements of
// the document model (a block container holding one chart element), which chart layout later draws.
#pragma once

#include <cstdint>

struct BoundingBox;
struct Drawingml_Chart;
struct Drawingml_Theme;
struct Edr;
struct Edr_Object;
struct Ooxml_Context;
struct Edr_Style_Color;
struct Ooxml_TagNameList;
struct XMLParserData;

// Error codes of the chart conversion.
constexpr long Drml_Err_BadArgument = 32769;
constexpr long Drml_Err_NoChartType = 32777;  // a plot area without a known chart type
constexpr long Drml_Err_ChartData = 32778;    // no chart or plot area, or series data that cannot be read

// Where the charts of a format that keeps DrawingML chart parts outside a package's own rules read them
// otherwise: a fixed table of theme colours in place of a theme, no save data, cell references or gradients,
// and a pie palette of one colour per point.
struct Drawingml_ChartRules {
  // The colour of a scheme or palette name (accent1, dk1 ...); it resolves a:schemeClr with its transforms.
  long (*themeColour)(const char *name, Edr_Style_Color *colour);
  int keepSaveData;           // non-zero: save data and cell references for a later save
  int readGradients;          // non-zero: shape-property gradients
  int pieColoursPerPoint;     // colours per point of the first series of a pie or doughnut palette
  int literalCategories;      // non-zero: categories given without a cell reference are kept too
  int seriesTitleNeedsTitle;  // non-zero: only a c:title without text takes its text from the series
  int pointColoursInPalette;  // non-zero: a point's own fill replaces its palette colour, and the palette is set again
  int carryExplosion;         // non-zero: a pie's missing explosion and angle values take the last value written
  int barPalette;             // non-zero: bar and column charts set their palette on the chart, as pies do
  int textlessCategoryEnds;   // non-zero: a category point whose c:v has no text ends the categories
};

// Reads the part into a new record that the caller destroys. theme may be NULL; the part name is borrowed and
// must outlive the record. 32769 for a NULL out, context, package or part name, 1 out of memory, otherwise
// the parse's result; on failure *out stays NULL.
long Drawingml_Chart_create(Drawingml_Chart **out, const Drawingml_Theme *theme, Ooxml_Context *context,
                            const char16_t *partName);
// A record whose tree a caller fills with the node-tree parser's handlers (XmlParser_parserElementStart and
// the others, with Drawingml_Chart_tree as the parser's user data) over the dictionaries, which must outlive
// it; rules and the part name are borrowed. 32769 for a NULL out or dictionaries, 1 out of memory.
long Drawingml_Chart_createForTree(Drawingml_Chart **out, const Ooxml_TagNameList *dictionaries,
                                   const Drawingml_ChartRules *rules, const char16_t *partName);
XMLParserData *Drawingml_Chart_tree(Drawingml_Chart *chart);

// Converts the chart into model elements under parent, inside the box (16.16 inches); positioned places the
// container at the box's origin. 16 for a NULL argument, 8 when the part has no root, 32778 without c:chart
// or c:plotArea, 32777 without a known chart type, else 0 or the first model call's error.
long Drawingml_Chart_emitEdr(Drawingml_Chart *chart, Edr *document, Edr_Object *parent, const BoundingBox *box,
                             int positioned);
// The r:id of c:userShapes as recorded by the last conversion, or NULL.
const char *Drawingml_Chart_getUserShapeRid(const Drawingml_Chart *chart);
// NULL is ignored.
void Drawingml_Chart_destroy(Drawingml_Chart *chart);
