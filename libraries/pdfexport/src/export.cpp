// The export driver: the walk of the laid-out pages into the table, the entries the walk leaves pending,
// and the file; and the document model's export service.
#include <atomic>

#include "edr/edr.h"
#include "edr/services.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pdfexport/export.h"
#include "pdfexport/imagemode.h"
#include "pdfexport/structure.h"
#include "pdfexport/traverse.h"

namespace {

constexpr PdfExport_PageFunctions kDefaultPageFunctions = {PdfExportMain_genericTraversePage,
                                                           PdfExportMain_imageTraversePage};

std::atomic<const PdfExport_PageFunctions *> pageFunctions{&kDefaultPageFunctions};

// Adds a pending entry; it leaves the state's slot once the table owns it.
long addPending(PdfExportContext *ctx, PdfExportEntry *&slot, uint32_t *number) {
  long err = PdfExportContext_addEntry(ctx, slot, number);
  if (err == 0) slot = nullptr;
  return err;
}

long walkAndSave(PdfExportTraversalState &state, Edr_Layout_Page *page, int imageMode, const Url *output,
                 bool &released) {
  PdfExportContext *ctx = state.context;
  long err = 0;
  const PdfExport_PageFunctions *fns = pageFunctions.load();
  PdfExport_PageFn fn = fns == nullptr ? nullptr : imageMode ? fns->image : fns->generic;
  if (fn != nullptr) {
    uint32_t flags = 0;
    err = Edr_Visual_traversePagesInPageList(page, fn, &state, &flags);
  }
  uint32_t treeNumber = 0;
  if (err == 0 && state.nameTree != nullptr) err = addPending(ctx, state.nameTree, &treeNumber);
  if (err == 0 && state.names != nullptr) {
    if (treeNumber != 0) err = PdfExportNames_setDictionaries(ctx, state.names, treeNumber);
    if (err == 0) err = addPending(ctx, state.names, nullptr);
  }
  // The image-mode walk leaves its last page open.
  if (err == 0 && state.page != nullptr) {
    if (state.annots != nullptr) {
      uint32_t annots = 0;
      err = addPending(ctx, state.annots, &annots);
      if (err == 0) err = PdfExportPage_setAnnots(ctx, state.page, annots);
    }
    if (err == 0) err = addPending(ctx, state.page, nullptr);
  }
  long unlocked = Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  released = true;
  if (err == 0) err = unlocked;
  if (err == 0) err = PdfExportContext_save(ctx, output);
  return err;
}

}  // namespace

void PdfExport_installPageFunctions(const PdfExport_PageFunctions *functions) { pageFunctions.store(functions); }

const PdfExport_PageFunctions *PdfExport_defaultPageFunctions(void) { return &kDefaultPageFunctions; }

long PdfExport_export(Edr *document, const Url *output, int imageMode, const int32_t *pageList, int32_t pageCount) {
  if (document == nullptr || output == nullptr) return pdf_export::kNullArgument;
  PdfExportContext *ctx = PdfExportContext_create(Edr_getWenaxContext(document));
  if (ctx == nullptr) return pdf_export::kNoMemory;
  int32_t section = 0, pageIndex = 0;
  Edr_Layout_Page *page = nullptr;
  long err = Edr_Layout_getSectionAndPage(&section, &pageIndex, document, 0);
  if (err == 0) err = Edr_Layout_getPage(&page, document, section, pageIndex, Edr_Layout_Access_Read);
  PdfExportTraversalState state = {};
  state.context = ctx;
  state.pageList = pageList;
  state.pageCount = pageList != nullptr ? pageCount : 0;
  state.document = document;
  if (err == 0) {
    bool released = false;
    err = walkAndSave(state, page, imageMode, output, released);
    if (!released) Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  }
  // Whatever the walk made and did not hand to the table.
  PdfExportContext_destroyEntry(ctx, state.names);
  PdfExportContext_destroyEntry(ctx, state.annots);
  PdfExportContext_destroyEntry(ctx, state.contents);
  PdfExportContext_destroyEntry(ctx, state.page);
  PdfExportContext_destroyEntry(ctx, state.nameTree);
  PdfExport_releaseLinkMemo(&state);
  PdfExportContext_destroy(ctx);
  return err;
}

namespace {

long exportService(Edr *doc, const Url *url, int32_t imageMode, void *pageList, int32_t pageCount) {
  return PdfExport_export(doc, url, imageMode, static_cast<const int32_t *>(pageList), pageCount);
}

constexpr Edr_ExportServices kServices = {exportService};

}  // namespace

const Edr_ExportServices *PdfExport_services(void) { return &kServices; }
