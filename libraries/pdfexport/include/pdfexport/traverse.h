// The generic page walk: each page to be written becomes a Page and a Contents entry, and each display
// object of its containers, in drawing order, becomes content items. Paths, boxes, compact paths and
// worksheet grids are drawn here; text, images, gradient fills and links are drawn by their writers
// through the drawing hooks below, and draw nothing while a hook is absent.
#pragma once

#include <cstdint>

#include "pdfexport/export.h"
#include "wasp/types.h"

struct Wasp_Path;
struct Gradient_Fill;
struct DisplayCont;
struct Edr_Layout_Page;
struct Edr_Layout_StaticObject;
struct Edr_Layout_CompactTablePart;

namespace pdf_walk {
constexpr uint32_t kYieldEvery = 128;  // display objects between two thread yields
constexpr int32_t kDoubleBorder = 5;   // a border style drawn as two thinner lines
constexpr int32_t kNoBorder = 0;       // a border style that draws no line
}  // namespace pdf_walk

// One quadrilateral of a worksheet grid's drawing: a cell fill or a border turned into its four corners.
typedef long (*PdfExport_QuadFn)(void *user, uint32_t colour, const Wasp_Point corners[4]);
// One edge of a worksheet grid's cells: axis 0 a column edge at x, 1 a row edge at y, relative to the grid
// object's offset.
typedef void (*PdfExport_EdgeFn)(void *user, int axis, int32_t position);

// The writers' parts of the walk. Each gets the walk's state and the object; paths are in PDF page space.
struct PdfExport_WalkHooks {
  // A Text object: its glyph runs, fonts and decorations.
  long (*text)(PdfExportTraversalState *state, Edr_Layout_StaticObject *object);
  // The links and anchors of a Text object, after its text, and the link of a Path object, after its path.
  long (*links)(PdfExportTraversalState *state, Edr_Layout_StaticObject *object);
  // An Image or ImageUrl object.
  long (*image)(PdfExportTraversalState *state, Edr_Layout_StaticObject *object);
  // A Path filled with a picture (fill kind 3): draws the path with it.
  long (*imageFill)(PdfExportTraversalState *state, Edr_Layout_StaticObject *object, const Wasp_Path *path);
  // The gradient fill of a Path or Box object over the area: sets a pattern fill on the current Contents.
  long (*gradientFill)(PdfExportTraversalState *state, Edr_Layout_StaticObject *object, const Gradient_Fill *gradient,
                       const Wasp_Path *area);
  // A worksheet grid: every cell fill, then every horizontal, vertical and sloped border, each as its four
  // corners, in layout space. With a box (in the grid's own space), quads that lie wholly outside it may be
  // left out.
  long (*compactTableQuads)(const Edr_Layout_CompactTablePart *grid, const BoundingBox *within, PdfExport_QuadFn fn,
                            void *user);
  // A worksheet grid's column and row edges, where a page too large for PDF is best cut.
  void (*compactTableEdges)(const Edr_Layout_StaticObject *grid, PdfExport_EdgeFn fn, void *user);
};

// Installed by the writers before the first export and left until the last is over; none removes them.
// The walk starts with this library's own table: text, links, images, image fills and gradients.
void PdfExport_installWalkHooks(const PdfExport_WalkHooks *hooks);
const PdfExport_WalkHooks *PdfExport_defaultWalkHooks(void);

// The page function of the generic walk: skips a page missing from the state's page list, else writes it.
long PdfExportMain_genericTraversePage(Edr_Layout_Page *page, void *state, uint32_t *flags);

// A copy of the path under the transform (none: the identity) whose translation is increased by the
// offset and by the state's shift into the page being written; none when memory runs out.
Wasp_Path *PdfExport_createTransformedPathFromPath(const PdfExportTraversalState *state, const Wasp_Path *path,
                                                   const Wasp_Transform *transform, Wasp_Point offset);
// Makes the state write the page whose root container is given whole: the window is the page, the shift
// its height, and nothing is left out.
void PdfExport_showWholePage(PdfExportTraversalState *state, DisplayCont *root);

// An ExtGState with the alpha (0 fill, 1 stroke), added to the table (equal ones merge) and set on the
// current Contents by a GraphicsState item.
long PdfExport_createAndAddAlpha(PdfExportTraversalState *state, int target, uint32_t alpha);
