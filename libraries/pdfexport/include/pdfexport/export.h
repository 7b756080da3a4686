// The export driver: walks a document's laid-out pages into the object table and writes the file through
// the page functions (the generic walk and the image-mode walk); while one is absent its walk writes no
// page.
#pragma once

#include <cstdint>

#include "pdfexport/context.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Url;
struct DisplayCont;
struct Edr_Layout_Page;
struct Edr_ExportServices;

// What the page functions share during one export.
struct PdfExport_LinkMemo;

struct PdfExportTraversalState {
  PdfExportContext *context;
  PdfExportEntry *page;      // under construction; none between pages
  PdfExportEntry *contents;  // under construction
  DisplayCont *root;         // the page's root container
  uint32_t visited;          // display objects since the last yield
  PdfExportEntry *names;     // made on the first document-level attachment
  PdfExportEntry *nameTree;  // same
  PdfExportEntry *annots;    // of the current page
  int32_t attachmentOffset;  // left edge of the next attachment icon on the page
  const int32_t *pageList;   // 1-based page numbers, or none
  int32_t pageCount;
  int32_t pagesVisited;
  Edr *document;
  // The last text's parent and the sibling before it, for the next text, which mostly shares that parent or
  // has the one after it; trusted only while the document's tree change count is the one recorded.
  Edr_Object *anchorParent;
  Edr_Object *anchorPrevious;
  uint16_t anchorTreeChanges;
  // What the PDF page being written shows of the laid-out page: the window in layout space (16.16 inches, y
  // up), the shift that takes layout space into the PDF page's space (the page's height vertically for a page
  // written whole) and whether objects wholly outside the window are left out, as they are for the pieces a
  // page larger than PDF allows is cut into.
  BoundingBox window;
  int32_t shiftX;
  int32_t shiftY;
  int32_t culling;
  // The nearest group carrying a hyperlink above each group a text was met in, made on the first text and
  // freed by PdfExport_releaseLinkMemo: texts nested in thousands of groups climb once, not once each.
  PdfExport_LinkMemo *linkMemo;
};

// Frees the state's memo of hyperlink holders; the state may go on being used.
void PdfExport_releaseLinkMemo(PdfExportTraversalState *state);

// The largest width or height of a PDF page in points, past which a laid-out page is written as several
// pages, cut where no text is cut (between the rows and columns of a worksheet grid where it can); PDF 1.4
// readers hold pages to 14,400 units.
namespace pdf_page {
constexpr const char *kMaxSizeKey = "VorlixConfigPdfExport_maxPageSize";
constexpr int32_t kMaxSize = 14400;
constexpr int32_t kLeastMaxSize = 72;  // a smaller setting is taken as this
}  // namespace pdf_page

// A page function as the page walk calls it; a non-zero result stops the export.
typedef long (*PdfExport_PageFn)(Edr_Layout_Page *page, void *state, uint32_t *flags);

struct PdfExport_PageFunctions {
  PdfExport_PageFn generic;
  PdfExport_PageFn image;
};

// Installed before the first export and left in place until the last is over; none writes no page. The
// library starts with its own table (the generic and the image-mode walk).
void PdfExport_installPageFunctions(const PdfExport_PageFunctions *functions);
const PdfExport_PageFunctions *PdfExport_defaultPageFunctions(void);

// Writes the document's pages to the output: with imageMode the image-mode walk (which ignores the page
// list), else the generic walk of the pages in the list (1-based, any order; none for every page). 1 when
// the context cannot be made, else the first error; a failed export leaves no file behind.
long PdfExport_export(Edr *document, const Url *output, int imageMode, const int32_t *pageList, int32_t pageCount);

// The document model's export service backed by PdfExport_export; constant, one table for every engine.
const Edr_ExportServices *PdfExport_services(void);
