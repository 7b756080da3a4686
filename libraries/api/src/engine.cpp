// The engine's start-up stages and tear-down order.
#include "api/engine.h"

#include "agents/agent_list.h"
#include "api/register_agents.h"
#include "compactlayout/compactlayout.h"
#include "compacttable/services.h"
#include "compress/zlib_glue.h"
#include "edr/cde.h"
#include "edr/doctracker.h"
#include "edr/dom.h"
#include "edr/domevents.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "image/complex_fill.h"
#include "image/decoder.h"
#include "image/placeholder.h"
#include "image/subsystem.h"
#include "wasp/bitmap.h"
#include "search/cdesearch.h"
#include "search/decorations.h"
#include "search/focus.h"
#include "edr/modelhooks.h"
#include "search/layoutsearch.h"
#include "search/positions.h"
#include "layout/context.h"
#include "layout/freeform.h"
#include "layout/services.h"
#include "tavelo_internal.h"
#include "tavelo_services.h"
#include "layoutstore/displaycallbacks.h"
#include "layoutstore/modelservices.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/renderbuffer.h"
#include "layoutstore/search.h"
#include "drawing_hooks.h"
#include "model_services.h"
#include "package/ole.h"
#include "package/opc.h"
#include "pdfexport/export.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/uievent.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "display/services.h"
#include "drawing/drawinginfo.h"
#include "renderer/displaylist.h"
#include "renderer/renderer.h"
#include "ssheet/ssheet.h"
#include "text/uconv.h"
#include "text/utf8.h"
#include "url/url.h"
#include "vml/escher_freeform.h"
#include "vml/escher_services.h"
#include "wasp/span_scan.h"
#include "wordml/hooks.h"
#include "wordexport/save.h"
#include "xml/xml_dom.h"

#include <cstdio>
#include <cstring>

// Each stage calls the services in their fixed order; a service that later
// steps need comes before them, and tear-down copes with members still zero.

namespace {

// What the loader context asks of the layers above the document model: the display registry, and the texts
// a workbook released, which the document manager frees once a layout run no longer shows them.
Edr_PropertyServices makePropertyServices() {
  Edr_PropertyServices t = {};
  t.displayInitialise = Edr_Display_initialise;
  t.displayFinalise = Edr_Display_finalise;
  t.destroyRenderBuffer = Edr_Layout_destroyRenderBuffer;
  t.workbookTakeRemovableStrings = CompactTable_Workbook_takeReleasedTexts;
  t.workbookRestoreRemovableStrings = CompactTable_Workbook_restoreReleasedTexts;
  t.domGetAnchorBox = [](Edr *doc, const char16_t *anchor, int32_t box[4]) {
    int32_t page = -1;
    return Edr_Dom_getAnchorBox(doc, anchor, box, &page);
  };
  return t;
}
const Edr_PropertyServices kPropertyServices = makePropertyServices();

// What the library API reads of the layout results store: the page count of a laid-out document.
long countPages(Edr *doc, int *count) {
  int32_t n = 0;
  long err = Edr_Layout_countPages(doc, &n);
  *count = err == 0 ? n : 0;
  return err;
}
Tavelo_Services makeApiServices() {
  Tavelo_Services t = {};
  // Without this slot every host font directory would be dropped silently and documents would fall back to
  // the packaged fonts, whatever families they name.
  t.installFonts = Font_installFonts;
  t.countPages = countPages;
  t.informOpenPages = Tavelo_informOpenPages;
  t.layoutSearchDestroy = Edr_Layout_searchDestroy;
  return t;
}
const Tavelo_Services kApiServices = makeApiServices();

// What the display records ask of the renderer: the box of an image's alternative text.
Edr_Layout_DisplayServices makeDisplayServices() {
  Edr_Layout_DisplayServices t = {};
  t.measureAltText = DisplayList_measureAltText;
  return t;
}
const Edr_Layout_DisplayServices kDisplayServices = makeDisplayServices();

// The page store's visual services with the drawing registry's entries. Made on first use: the page store's
// own table is itself made when its file's statics start.
const Edr_VisualServices *visualServices() {
  static const Edr_VisualServices table = [] {
    Edr_VisualServices t = *Edr_Layout_visualServices();
    Edr_Drawing_fillVisualServices(&t);
    Edr_Focus_fillVisualServices(&t);
    return t;
  }();
  return &table;
}

// The word-processing importer gives each document its drawing registry.
long createDrawingInfo(Edr *doc) { return Edr_DrawingInfo_create(doc, nullptr, 0); }

// The font library of the compiled-in file system.
constexpr const char16_t *kFontLibraryUrl = u"rom:/libraries/font/library/";

long startFonts(WenaxContext *ctx) {
  Url *url = Url_create(kFontLibraryUrl);
  if (url == nullptr) return 1;
  long err = Font_initialise_post(ctx, url);
  Url_destroy(url);
  return err;
}

}  // namespace

long Wenax_createEngine(WenaxContext **out) {
  *out = nullptr;
  WenaxContext *ctx = Wenax_newContext();
  if (ctx == nullptr) return 1;
  long err = Pal_Thread_initialise(ctx);
  // Shut-down callbacks come before every service that registers one.
  if (err == 0) err = ShutdownCallbacks_initialise(ctx);
  if (err == 0) err = Event_initialise(ctx, &ctx->eventQueue);
  if (err == 0) err = Event_startTimer(ctx, ctx->eventQueue);
  if (err == 0) err = Url_initialise();
  if (err == 0) err = Fs_initialise(ctx, Fs_Systems_registerLegacy);
  if (err == 0) err = Uconv_initialise(ctx);
  // The font engine's first stage comes before the properties store; its second stage reads settings.
  if (err == 0) err = Font_initialise_pre(ctx);
  // The properties set is made even when a step above failed; creation needs it as well as every step.
  if (ctx->properties == nullptr) ctx->properties = Pal_Properties_initialise(ctx, u"QZLib");
  if (err == 0 && ctx->properties == nullptr) err = 1;
  if (err != 0) {
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
    return err;
  }
  *out = ctx;
  return 0;
}

long Wenax_Resources_create(const char *root, Wenax_Resources *out) {
  *out = {};
  // Room for the root and either suffix with its scheme.
  size_t room = (root != nullptr ? std::strlen(root) : 0) + 50;
  char *font = static_cast<char *>(Pal_Mem_malloc(room));
  char *image = static_cast<char *>(Pal_Mem_malloc(room));
  long err = font != nullptr && image != nullptr ? 0 : 1;
  if (err == 0) {
    const char *scheme = root != nullptr ? "file://" : "rom:";
    const char *base = root != nullptr ? root : "";
    std::snprintf(font, room, "%s%s/libraries/font/library/", scheme, base);
    std::snprintf(image, room, "%s%s/libraries/image/resource", scheme, base);
    char16_t *fontWide = Ustring_utf8ToUnicode(font);
    out->fontLibrary = fontWide != nullptr ? Url_create(fontWide) : nullptr;
    Pal_Mem_free(fontWide);
    out->imageResource = Ustring_utf8ToUnicode(image);
    if (out->fontLibrary == nullptr || out->imageResource == nullptr) err = 1;
  }
  Pal_Mem_free(font);
  Pal_Mem_free(image);
  if (err != 0) Wenax_Resources_destroy(out);
  return err;
}

void Wenax_Resources_destroy(Wenax_Resources *resources) {
  if (resources == nullptr) return;
  Url_destroy(resources->fontLibrary);
  Pal_Mem_free(resources->imageResource);
  *resources = {};
}

// The resources go to the font and image services of the chain.
long Wenax_startEngine(WenaxContext **pctx, const Wenax_Resources *resources) {
  WenaxContext *ctx = *pctx;
  // The graphics layer: the context's edge-tuning table that every scan-converted figure reads.
  long err = Wasp_initialise(ctx);
  if (err == 0) err = UIEventHandler_initialise(ctx);
  if (err == 0) err = Worker_initialise(ctx);
  if (err == 0) err = Zlib_initialise();
  if (err == 0) err = Ole_initialise();
  if (err == 0 && ctx->properties == nullptr) {
    ctx->properties = Pal_Properties_initialise(ctx, u"QZLib");
    if (ctx->properties == nullptr) err = 1;
  }
  // Property callbacks can be registered from here on.
  if (err == 0) err = Pal_Properties_initialiseCbHandlers(ctx);
  if (err == 0) err = startFonts(ctx);
  // Images start their decoding threads, then the built-in decoders register.
  if (err == 0)
    err = Image_initialise(ctx, resources != nullptr ? resources->imageResource : nullptr, 0,
                           Pixel_bestFormat(Wasp_Format_B5G5R5X1));
  if (err == 0) err = Image_Formats_initialise(ctx);
  // The placeholder pictures decode through the registered decoders; one that fails to load stays absent.
  if (err == 0) err = ImagePlaceholder_initialise(ctx, resources != nullptr ? resources->imageResource : nullptr);
  // Tiled, stretched and nine-patch fills keep their bitmaps in the image cache.
  if (err == 0) err = ComplexFill_initialise(ctx);
  if (err == 0) err = Edr_initialise();
  // The document model reaches paths, bitmaps, images, fonts, files and agents through these tables from
  // here on; they are constant and, like the job table, serve every engine of the process.
  if (err == 0) Wenax_installModelServices();
  // The renderer's gamma tables and effect chains, which every page, thumbnail and selection image draws with.
  if (err == 0) err = Edr_Renderer_initialise(ctx);
  if (err == 0) Edr_Layout_installDisplayServices(&kDisplayServices);
  // The document model hands work to this pool from here on. The table holds no state of its own, so it
  // stays installed for every engine of the process and outlives this one's tear-down harmlessly.
  if (err == 0) Edr_Services_installJobs(Edr_Services_workerJobs());
  // The page store keeps each document's visual data and pages, and the display registry lives with the
  // loader context; like the job table, both tables are constant and serve every engine of the process.
  if (err == 0) {
    Edr_Services_installVisual(visualServices());
    // Tab indexes of imported elements go to the focus layer.
    Edr_Services_installFocus(Edr_Focus_services());
    // The DOM events and queries reach the laid-out boxes, the focusable areas and the focus through the
    // focus layer; no widget layer or script engine answers their other slots.
    Edr_Services_installDom(Edr_Focus_domServices());
    // A host or test that installed a registry maker of its own keeps it.
    if (Wordml_getHooks()->drawingInfoCreate == nullptr) {
      Wordml_Hooks hooks = *Wordml_getHooks();
      hooks.drawingInfoCreate = createDrawingInfo;
      Wordml_installHooks(&hooks);
    }
    // Word-processing packages save back through the package writer, which stands above the importers.
    if (Wordml_getHooks()->installSaveAs == nullptr) {
      Wordml_Hooks hooks = *Wordml_getHooks();
      hooks.installSaveAs = WordExport_installSaveAs;
      Wordml_installHooks(&hooks);
    }
    Edr_Services_installProperties(&kPropertyServices);
    // The Office Art layer names the shape types of the drawing registry's stubs and destroys the drawings
    // worksheets keep; its tables are constant too.
    Escher_installServices();
    // The DrawingML handlers ask the drawing model about slides, masters and placeholders.
    Wenax_installDrawingHooks();
    // Exports on the save job reach the PDF writer; its table is constant too.
    Edr_Services_installExport(PdfExport_services());
  }
  // Every document made from here on gets its layout context (fonts and text attributes of its layout).
  // Layout stands above the page store and the display records: it fills their tables with its measuring
  // and text attributes, and the document model's with its walk, before the first document exists.
  if (err == 0) err = Layout_initialise(ctx);
  if (err == 0) {
    Layout_installServices();
    // Worksheet grids: their layout, the page store's sheet names, the grid kind's drawing and box, its
    // payloads' destruction and the PDF writer's grid quadrilaterals.
    CompactLayout_installServices();
    Edr_Services_installLayout(Layout_services());
    // A picture that finished decoding is redrawn where it is shown rather than laid out again.
    Layout_installObjectUpdates();
    // Search matches in documents loaded on demand keep their places by node trail.
    Layout_installNodeTrailServices(Layout_modelNodeTrailServices());
    // The page store's search table runs the layout search.
    Edr_Layout_installSearchOperations(Layout_Search_operations());
    err = Edr_Layout_searchInit(ctx);
    // The document search driver steps the layout search through the page store's table.
    CdeSearch_installLayoutOps(CdeSearch_layoutStoreOps());
    // Freeform outlines cross between layout and the Office Art layer both ways: layout hands each segment
    // to the Office Art interpreter, which hands escape segments back.
    Layout_installFreeformCommand(Escher_Direct_processFreeformCommand);
    Escher_Direct_installFreeformEscape(Layout_freeformEscapeHandler);
    // A host or test that installed a table of its own keeps it.
    if (Tavelo_Services_get() == nullptr) Tavelo_Services_install(&kApiServices);
  }
  // The loader context also makes the engine's style defaults, from which every document's style data comes.
  if (err == 0) err = Cde_initialise(ctx, nullptr, 0);
  if (err == 0) err = DocTracker_initialise(ctx);
  if (err == 0) err = AgentList_initialise(ctx, &ctx->agentList);
  if (err == 0) {
    ctx->flags |= kWenaxFlagAgentsRegistering;
    // An agent that fails to register ends the registration; start-up goes on with the agents before it.
    Wenax_registerAllAgents(ctx);
  }
  if (err == 0) err = Opc_initialise();
  // The spreadsheet engine's names, and the grid model's table of its operations.
  if (err == 0) err = SSheet_initialise(ctx);
  if (err != 0) {
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
    *pctx = nullptr;
  }
  return err;
}

long finaliseWenax(WenaxContext *ctx) {
  if (ctx == nullptr) return 0;
  long first = 0;
  auto keep = [&first](long err) {
    if (first == 0) first = err;
  };
  // Stops every engine thread (event delivery, timers, workers) before any state is freed.
  keep(ShutdownCallbacks_finalise(ctx));
  SSheet_finalise(ctx);
  Opc_finalise();
  Xml_Dom_Arena_releaseSpares();
  AgentList_finalise(ctx, ctx->agentList);
  DocTracker_finalise(ctx);
  Cde_finalise(ctx);
  Edr_Layout_searchFinalise(ctx);
  Edr_finalise();
  Edr_Renderer_finalise(ctx);
  Pal_Properties_save(ctx->properties);
  // Images and fonts go while the file systems and the property callbacks they use are still there.
  ComplexFill_finalise(ctx);
  ImagePlaceholder_finalise(ctx);
  Image_finalise(ctx);
  Font_finalise(ctx);
  Uconv_finalise(ctx);
  Ole_finalise();
  Fs_finalise(ctx, Fs_Systems_registerLegacy);
  Zlib_finalise();
  Url_finalise();
  Pal_Properties_finaliseCbHandlers(ctx);
  Pal_Properties_finalise(ctx, ctx->properties);
  keep(Event_stopTimer(ctx, ctx->eventQueue));
  keep(Event_finalise(&ctx->eventQueue));
  keep(Worker_finalise(ctx));
  UIEventHandler_finalise(ctx);
  Wasp_finalise(ctx);
  Pal_Thread_finalise(ctx);
  return first;
}
