// The tree-based table builder: a DrawingML table held as an XML node tree (a:tbl) built as nested groups
// whose types and style names select rules of the document's style sheet, and, the first time a document
// builds one, the presentation's table styles part converted into such selector rules.
#pragma once

#include <cstdint>

struct Drawingml_Theme;
struct Edr_Object;
struct NodeMngr_Node;
struct Ooxml_Context;

// The class names of the table's groups and the rows and cells they mark, in this order; the first four are
// the group types of cells, grid columns, rows and tables.
enum Drawingml_TableClass : int32_t {
  Drawingml_TableClass_DCell = 0,
  Drawingml_TableClass_DColumn = 1,
  Drawingml_TableClass_DRow = 2,
  Drawingml_TableClass_DTable = 3,
  Drawingml_TableClass_Even = 4,
  Drawingml_TableClass_First = 5,
  Drawingml_TableClass_LastCol = 6,
  Drawingml_TableClass_LastRow = 7,
  Drawingml_TableClass_Odd = 8,
  Drawingml_TableClass_None = 9,
};
// The text of a class, NULL for Drawingml_TableClass_None and anything else out of range.
const char *Drawingml_TableClass_name(int32_t tableClass);

// The cell margins a:tcPr does not give, in 16.16 inches: 0.05 inch above and below, 0.1 inch at the sides.
constexpr int32_t Drawingml_Table_DefaultMarginTopBottom = 3277;
constexpr int32_t Drawingml_Table_DefaultMarginSides = 6554;

// The table styles part converted for the first table of a document.
constexpr const char16_t *Drawingml_Table_stylesPartName = u"/ppt/tableStyles.xml";

// Builds the a:tbl node as a "DTable" group appended to parentGroup, placed absolutely at origin {left, top}
// (16.16 inches), with a "DColumn" group per grid column and "DRow" groups of "DCell" groups whose text is
// read with DrawingML_processText. The theme may be NULL. The first table of a document adds the table rules
// to the document's first style sheet and converts the table styles part of the context's package into rules
// of it; a package without that part gets no table style rules. 32769 for a NULL argument or another element;
// 0x8000 when a:tblPr, a:tblGrid, a row's "h" or the text of a:tableStyleId is missing, the styles part is
// malformed, or a style reference of the part names no entry of the theme's style lists; otherwise the first
// failing model call's code. What was built before a failure stays.
long Drawingml_processTable(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *table,
                            Edr_Object *parentGroup, const int32_t origin[2]);
