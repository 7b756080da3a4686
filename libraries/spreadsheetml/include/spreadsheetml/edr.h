// An XLSX sheet's place in the document tree: the worksheet section with its rule, grid, header, footer,
// drawings and legacy drawings; the containers DrawingML shapes of a sheet are built into; and the editing
// operations an XLSX document installs.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_DocumentEditCallbacks;
struct Ssml_Translate_Context;

// The least page margin of a worksheet (0.107 inch, 16.16), and the font size of drawing text (11 points).
constexpr int32_t Ssml_Edr_MinMargin = 7000;
constexpr int32_t Ssml_Edr_DrawingFontSize = 10012;
// The text wrap of a drawing container's picture: in front, on both sides.
constexpr uint16_t Ssml_Edr_WrapFront = 259;
constexpr uint16_t Ssml_Edr_WrapBothSides = 262;

// The current sheet's document part; sheetIndex is the sheet's 1-based count. The callee's error; a failed
// worksheet section clears the context's current sheet.
long Ssml_Edr_createEdr(Ssml_Translate_Context *ctx, int32_t sheetIndex);
// Under the parent, last: a style object placing its followers at (0, 0), then a block group one unit wide
// with its text at the top, handed out claimed. Nothing is handed out on failure.
long Ssml_Edr_createDrawingContainer(Edr *document, Edr_Object *parent, Edr_Object **group);
// Names the container "Drawing" with the drawing's current shape id, and styles the picture in front of
// the text on both sides under a new rule holding the theme's palette.
long Ssml_Edr_initDrawingContainer(Ssml_Translate_Context *ctx, Edr *document, Edr_Object *group, Edr_Object *picture);

// The edit callbacks of XLSX documents.
long Ssml_Edit_selectionDefaultUnitCb(uint32_t *unit);
long Ssml_Edit_addSectionCb(Edr *document, int32_t index);
long Ssml_Edit_deleteSectionCb(Edr *document, int32_t index);
long Ssml_Edit_moveSectionCb(Edr *document, int32_t from, int32_t to);
// Kind 4 inserts as many columns (rows) as are selected at the first selected one, kind 5 after the last;
// other kinds do nothing.
long Ssml_Edit_insertTableColumnCb(Edr *document, int32_t kind);
long Ssml_Edit_insertTableRowCb(Edr *document, int32_t kind);
// The table slot by slot, and its installation into the document.
void Ssml_Edit_fillCallbacks(Edr_DocumentEditCallbacks *table);
long Ssml_Edit_installCallbacks(Edr *document);
