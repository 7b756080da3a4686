// The export driver: the walk of the laid-out pages into the table, the entries the walk leaves pending,
// and the file; and the document model's export service.
#include <atomic>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/services.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pdfexport/export.h"
#include "pdfexport/imagemode.h"
#include "pdfexport/structure.h"
#include "pdfexport/traverse.h"

namespace {

// The type of the groups that hold a presentation's slides.
constexpr char kSlideType[] = "Slide";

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

bool isPresentation(Edr *document) {
  int32_t type = 0;
  return Edr_getDocType(document, &type) == 0 && (type == edr_doctype::kPpt || type == edr_doctype::kPptml);
}

// The size of the presentation's slides, from the rule that its importer gives every slide; false when it has
// none or the rule gives no size.
bool slideSize(Edr *document, int32_t *width, int32_t *height) {
  uint32_t atom = 0;
  if (Edr_Dict_findCharString(document, kSlideType, &atom) != 0 || atom == 0) return false;
  Edr_StyleRule *rule = nullptr;
  if (Edr_StyleSheet_findRuleBySelector(document, atom, &rule) != 0 || rule == nullptr) return false;
  const Edr_Style_Property *w = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width);
  const Edr_Style_Property *h = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Height);
  *width = w != nullptr ? Edr_Style_getPropertyLength(w) : 0;
  *height = h != nullptr ? Edr_Style_getPropertyLength(h) : 0;
  Edr_StyleRule_destroy(rule);
  return *width > 0 && *height > 0;
}

// A presentation without slides is written as one blank page of its slide size, as its slides would be; the
// document itself keeps no slide.
long saveBlankSlide(PdfExportTraversalState &state, const Url *output, const int32_t *pageList, int32_t pageCount) {
  bool listed = pageList == nullptr;
  for (int32_t i = 0; i < pageCount && !listed; ++i) listed = pageList[i] == 1;
  int32_t width = 0, height = 0;
  if (!listed || !isPresentation(state.document) || !slideSize(state.document, &width, &height))
    return edr_page::kNoSuchPage;
  PdfExportContext *ctx = state.context;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_Page, &state.page);
  if (err == 0) err = PdfExportPage_setDimensions(ctx, state.page, width, height);
  if (err == 0) err = addPending(ctx, state.page, nullptr);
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
  } else if (err == edr_page::kNoSuchPage) {
    err = saveBlankSlide(state, output, pageList, state.pageCount);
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
