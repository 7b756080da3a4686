// The tables through which the document model reaches the graphics library, the image framework, the font
// engine, the file layer, the format agents and the grid model: every one of them stands above the model, so start-up
// fills the tables here, where all are in reach (the graphics and image tables come made from the display
// records and the drawing model), and installs them before the first document is made.
#include "model_services.h"

#include "agents/agent_list.h"
#include "animtiming/timing_tree.h"
#include "agents/progress.h"
#include "compacttable/borderlines.h"
#include "compacttable/dump.h"
#include "compacttable/grid.h"
#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "edr/changeset.h"
#include "edr/docprops.h"
#include "edr/domevents.h"
#include "edr/doctracker.h"
#include "edr/editcallbacks.h"
#include "edr/events.h"
#include "edr/services.h"
#include "font/font_lang.h"
#include "font/font_object.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/event.h"

namespace {

// ---- Document services ----

long trackerNewId(WenaxContext *ctx, uint32_t *id) {
  if (ctx == nullptr || ctx->docTracker == nullptr) {
    *id = 0;
    return 0;
  }
  return DocTracker_getNewEdrId(ctx->docTracker, id);
}

int mainQueueFrozen(WenaxContext *ctx) {
  return ctx != nullptr && ctx->eventQueue != nullptr && Event_isFrozen(ctx->eventQueue);
}

long sendInformation(Edr *doc, int32_t code) { return Edr_Event_dispatchInfo(doc, code, 0); }

DocumentAgent *agentOf(Edr *doc) { return Edr_getMatchedAgent(doc); }

// The agent's per-document context ends with the document: the text agent's on-demand pages keep their
// file open until then.
void agentOnDemandCleanup(Edr *doc) {
  DocumentAgent *agent = agentOf(doc);
  if (agent != nullptr && agent->finaliseContext != nullptr) agent->finaliseContext(doc);
}

long agentGetInner(Edr *doc, Edr_Object *group, void **out, int *supported, bool html) {
  DocumentAgent *agent = agentOf(doc);
  DocumentAgent_GetInnerFn get = agent == nullptr ? nullptr : html ? agent->getInnerHtml : agent->getInnerText;
  *supported = get != nullptr;
  if (get == nullptr) return 0;
  char16_t *text = nullptr;
  long err = get(Edr_getWenaxContext(doc), agent, doc, group, &text);
  *out = text;
  return err;
}
long agentGetInnerHtml(Edr *doc, Edr_Object *group, void **out, int *supported) {
  return agentGetInner(doc, group, out, supported, true);
}
long agentGetInnerText(Edr *doc, Edr_Object *group, void **out, int *supported) {
  return agentGetInner(doc, group, out, supported, false);
}

long agentSetInnerText(Edr *doc, Edr_Object *group, char16_t *text, size_t length, int *supported) {
  DocumentAgent *agent = agentOf(doc);
  *supported = agent != nullptr && agent->setInnerText != nullptr;
  if (!*supported) return 0;
  if (length > INT32_MAX) return 1;
  return agent->setInnerText(Edr_getWenaxContext(doc), agent, doc, group, text, static_cast<int32_t>(length));
}

long fontLangCreate(Font_Lang **out) {
  *out = Font_Lang_create();
  return *out != nullptr ? 0 : 1;
}

// The model holds embedded fonts as opaque records; they are the font engine's objects, which know their
// engine context.
void fontEmbeddedDestroy(Font_Embedded *font) {
  auto *object = reinterpret_cast<Font_Object *>(font);
  if (object != nullptr) Font_Embedded_destroy(object->context, object);
}

long fileWrite(File *file, size_t count, void **buffer, size_t *room) {
  uint8_t *window = nullptr;
  long err = File_write(file, count, &window, room);
  *buffer = window;
  return err;
}

Edr_DocumentServices makeDocument() {
  Edr_DocumentServices t = {};
  t.trackerGetNewEdrId = trackerNewId;
  t.eventsInitialise = CDE_event_initialise;
  t.eventsQuiesce = CDE_event_quiesce;
  t.eventsFinalise = CDE_event_finalise;
  t.removeAllEventHandlers = CDE_removeAllEventHandlers;
  // A new HTML frame loads its blank page through a transition into the frame.
  t.startFrameLoad = CDE_startFrameLoad;
  t.registerMainHandler = Edr_Event_registerDocumentHandler;
  t.deregisterMainHandler = Edr_Event_deregisterDocumentHandler;
  t.mainQueueFrozen = mainQueueFrozen;
  t.sendInformation = sendInformation;
  t.agentOnDemandCleanup = agentOnDemandCleanup;
  t.agentGetInnerHtml = agentGetInnerHtml;
  t.agentGetInnerText = agentGetInnerText;
  t.agentSetInnerText = agentSetInnerText;
  t.pptxTimingTreeDestroy = PptxAnimationTimingTree_destroy;
  t.progressDestroy = Progress_destroy;
  t.fontLangCreate = fontLangCreate;
  t.fontLangDestroy = Font_Lang_destroy;
  t.fontLangFeed = Font_Lang_feed;
  t.fontEmbeddedDestroy = fontEmbeddedDestroy;
  t.fileClose = File_close;
  t.fileWrite = fileWrite;
  t.fileWriteDone = File_writeDone;
  t.fileWriteBlock = File_MaxWindow;
  return t;
}

const Edr_DocumentServices kDocument = makeDocument();

// ---- Editing ----

// Edits run in transactions of the document's change sets; annotation content and the selection join the
// table when they exist.
Edr_EditServices makeEdit() {
  Edr_EditServices t = {};
  t.startTransaction = Edr_ChangeSet_startTransaction;
  t.stopTransaction = Edr_ChangeSet_stopTransaction;
  t.cancelTransaction = Edr_ChangeSet_cancelTransaction;
  return t;
}

const Edr_EditServices kEdit = makeEdit();

// ---- Worksheet grids ----

// A CompactTable object owns its grid, rebuilds its border lines and gives its text for section text.
Edr_CompactTableServices makeCompactTable() {
  Edr_CompactTableServices t = {};
  t.destroy = CompactTable_destroy;
  t.recalculate = CompactTable_recalculate;
  t.sectionText = CompactTable_getSectionText;
  t.dump = CompactTable_dump;
  return t;
}

const Edr_CompactTableServices kCompactTable = makeCompactTable();

}  // namespace

const Edr_GraphicsServices *Wenax_graphicsServices(void) { return Display_graphicsServices(); }
const Edr_ImageServices *Wenax_imageServices(void) { return Drawing_imageServices(); }
const Edr_DocumentServices *Wenax_documentServices(void) { return &kDocument; }
const Edr_EditServices *Wenax_editServices(void) { return &kEdit; }

void Wenax_installModelServices(void) {
  Edr_Services_installGraphics(Display_graphicsServices());
  Edr_Services_installImage(Drawing_imageServices());
  Edr_Services_installDocument(&kDocument);
  Edr_Services_installEdit(&kEdit);
  Edr_Services_installCompactTable(&kCompactTable);
}
