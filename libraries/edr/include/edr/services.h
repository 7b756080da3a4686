// Services of other subsystems that the document model calls before they exist in this build.
//
// Each providing subsystem fills one table at start-up and installs it; until then the table is absent and
// the model does without the service (nothing to create, nothing to destroy, nobody to tell). A provider
// installs its table before the first document is made and leaves it in place until the last is gone.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_WeakRef;
struct Url;
struct Image;
struct File;
struct Widget;
struct Wasp_Path;
struct Wasp_Bitmap;
struct CompactTable;
struct Layout_Context;
struct Edr_VisualData;
struct Edr_StyleData;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Property;
struct Font_Lang;
struct Font_Embedded;
struct Progress;
struct Worker_Job;
struct Cde_State;
struct Font_Embedded;
struct Edr_RemovableString;

// Visual data, display registrations, drawings and image objects (the layout results store's side of the
// model).
struct Edr_VisualServices {
  long (*createVisualData)(WenaxContext *ctx, Edr_VisualData **out);
  void (*destroyVisualData)(WenaxContext *ctx, Edr_VisualData *visualData);
  long (*displayInitDocument)(Edr *doc);
  void (*displayFinDocument)(Edr *doc);
  void (*incrementUpdateId)(Edr *doc);
  void (*clearFocus)(Edr *doc, Edr_VisualData *visualData);
  void (*drawingFinaliseObj)(Edr *doc, Edr_Object *group);
  void (*drawingInfoDestroy)(Edr *doc);
  long (*drawingAssignShapeId)(Edr *doc, Edr_Object *drawing, Edr_Object *group);
  void (*drawingShapeTypeAdded)(Edr *doc);
  long (*drawingParseCssToRule)(Edr *doc, const char *css, size_t length, Edr_StyleRule **rule);
  long (*drawingSetShapeDefaults)(Edr *doc, Edr_Object *group);
  void (*imageUrlStatus)(Edr_Object *imageObject, int32_t status);
  // Makes, links and queues an ImageUrl object (the attributes in payload order).
  long (*imageUrlInternal)(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const Url *url,
                           int32_t attribute, int64_t wide1, int64_t wide2, int32_t attribute2, int32_t attribute3,
                           int32_t flags, int32_t initialStatus);
  // The decoder callbacks bound to image objects.
  void (*imageUrlUpdate)(void *imageObject, int32_t x, int32_t y, int32_t width, int32_t height);
  void (*imageUrlResize)(void *imageObject, int32_t width, int32_t height);
};

// The layout engine's per-document and per-group data.
struct Edr_LayoutServices {
  long (*initialiseDoc)(Layout_Context **out);
  void (*finaliseDoc)(Layout_Context *layoutContext);
  void (*objDataDestroy)(void *layoutData);
};

// Images.
typedef void (*Edr_ImageUpdateFn)(void *data, int32_t x, int32_t y, int32_t width, int32_t height);
typedef void (*Edr_ImageResizeFn)(void *data, int32_t width, int32_t height);
typedef void (*Edr_ImageDoneFn)(void *data, long error, Image *image, void *extra);
struct Edr_ImageServices {
  void (*halt)(Image *image);
  void (*destroy)(Image *image);
  void (*suspendDetached)(WenaxContext *ctx);
  void (*resumeDetached)(WenaxContext *ctx);
  long (*getStatusFlags)(Image *image, uint32_t *flags);
  long (*setCallBackFunctions)(Image *image, Edr_ImageUpdateFn update, Edr_ImageResizeFn resize, void *data);
  long (*createFromFile)(WenaxContext *ctx, File *file, Edr_ImageDoneFn done, void *data, int32_t widthHint,
                         int32_t heightHint, int32_t flags, Image **out);
  void (*setDispRes)(Image *image, int32_t resolution);
};

// Vector paths, compact paths and bitmaps.
struct Edr_GraphicsServices {
  int32_t (*pathElementCount)(const Wasp_Path *path);
  int32_t (*pathScale)(const Wasp_Path *path);
  void (*pathComplete)(Wasp_Path *path);
  size_t (*pathPackedSize)(const Wasp_Path *path);
  void *(*pathPack)(void *destination, const Wasp_Path *path);
  void (*pathDestroy)(Wasp_Path *path);
  // A deep copy; NULL for NULL or when memory runs out.
  Wasp_Path *(*pathCopy)(const Wasp_Path *path);
  long (*compactPathSetBBoxes)(WenaxContext *ctx, uint32_t *words, int32_t wordCount, int32_t box[4]);
  int (*compactPathCmp)(const uint32_t *words, const uint32_t *other, int32_t count);
  // Frees a bitmap record and the pixel buffer it owns.
  void (*bitmapFree)(Wasp_Bitmap *bitmap);
};

// Compact tables.
struct Edr_CompactTableServices {
  void (*destroy)(CompactTable *table);
};

// Form widgets and the forms that hold them.
struct Edr_WidgetServices {
  long (*destroyTree)(Widget *widget);
  int (*isRoot)(const Widget *widget);
  void (*formRemoveControl)(Edr *doc, Edr_Object *group);
  void (*formDestroy)(void *form);
  long (*widgetInsert)(Edr *doc, Edr_Object *widgetRoot);
  void (*widgetRemove)(Edr *doc, Edr_Object *widgetRoot);
  long (*formSetContainingForm)(Edr_Object *group, void *data);
};

// Preset shape names.
struct Edr_ShapeServices {
  long (*validateAutoshapeType)(const char *name, int presentation);
};

// The style model.
struct Edr_StyleServices {
  size_t propertySize;
  long (*copyProperty)(Edr_Style_Property *destination, const Edr_Style_Property *source);
  void (*destroyProperty)(Edr_Style_Property *property);
  long (*styleDataCreate)(Edr *doc, Cde_State *loader, Edr_StyleData **out);
  void (*styleDataDestroy)(Edr *doc, Edr_StyleData *styleData);
  void (*ruleDestroy)(Edr_StyleRule *rule);
  // Gives back one use of a rule shared through the document's rule table.
  void (*ruleRelease)(Edr *doc, Edr_StyleRule *rule);
  void (*sheetDestroy)(Edr_StyleSheet *sheet);
  void (*sheetCreateReference)(Edr_StyleSheet *sheet);
  long (*setGroupStyle)(Edr *doc, Edr_Object *group, uint32_t styleAtom);
  long (*setVisibility)(Edr *doc, Edr_Object *group, int visible);
  // A new rule with the drawing anchor position (x, -y) and the anchor size 2.0 by 2.0.
  long (*makeAnchorRule)(Edr *doc, int32_t x, int32_t y, Edr_StyleRule **rule);
  // Take the rule over as the group's attribute style rule or inline style rule.
  long (*setAttributeStyleRule)(Edr *doc, Edr_Object *group, Edr_StyleRule *rule);
  long (*setInlineStyleRule)(Edr *doc, Edr_Object *group, Edr_StyleRule *rule);
  // Adds the grey frame borders that an HTML frame group shows, each only when absent.
  long (*addFrameBorders)(Edr *doc, Edr_Object *group);
};

// The document manager, the update queue and the rest of the document lifecycle.
struct Edr_ManagerServices {
  long (*notify)(Edr *doc);
  long (*initialise)(WenaxContext *ctx, Edr *doc);
  void (*shutdown)(Edr *doc);
  void (*finalise)(Edr *doc);
  void (*activityStarted)(Edr *doc);
  void (*activityCompleted)(Edr *doc);
  void (*activityFinalise)(Edr *doc);
  void (*loadingFailed)(Edr *doc);
  void (*doPendingLayout)(Edr *doc);
  int (*loadFailed)(Edr *doc);
  long (*updateQCreate)(Edr *doc);
  void (*updateQFreezeAndDiscard)(Edr *doc);
  void (*updateQDestroy)(Edr *doc);
};

// Document events, tracking, change history and the per-document lists kept beside the tree.
struct Edr_DocumentServices {
  long (*trackerGetNewEdrId)(WenaxContext *ctx, uint32_t *id);
  int (*trackChangesEnabled)(WenaxContext *ctx);
  long (*trackChangesAddAuthor)(Edr *doc, const char16_t *name, int32_t *authorId);
  // The document's own event queue and DOM event state, with its two handlers.
  long (*eventsInitialise)(Edr *doc);
  void (*eventsQuiesce)(Edr *doc);
  void (*eventsFinalise)(Edr *doc);
  // The document's handler on the engine's main queue, which calls edrEventHandler.
  long (*registerMainHandler)(Edr *doc);
  void (*deregisterMainHandler)(Edr *doc);
  int (*mainQueueFrozen)(WenaxContext *ctx);
  long (*sendInformation)(Edr *doc, int32_t code);
  void (*removeAllEventHandlers)(Edr *doc, Edr_Object *group);
  long (*onDemandCreate)(Edr *doc);
  void (*onDemandShutdownCallbacks)(Edr *doc);
  void (*onDemandDestroy)(Edr *doc);
  long (*redirectionInitialise)(Edr *doc);
  void (*redirectionFinalise)(Edr *doc);
  long (*changeSetInitialise)(Edr *doc);
  void (*changeSetFinalise)(Edr *doc);
  void (*changeSetTreeInsert)(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *first, Edr_Object *last,
                              int fresh);
  void (*changeSetTreeDelete)(Edr *doc, Edr_Object *object);
  void (*annotationsFinalise)(Edr *doc);
  void (*annotationRemove)(Edr *doc, Edr_Object *group);
  void (*notesFinalise)(Edr *doc);
  // Removes the footnote or endnote that a note-reference group names.
  void (*noteReferenceRemove)(Edr *doc, Edr_Object *group);
  void (*tocEntryFinalise)(Edr *doc, Edr_Object *group);
  void (*markSubsequentSectionsAsChanged)(Edr *doc, Edr_Object *section);
  void (*selectionRemoveFromSection)(Edr *doc, Edr_Object *section);
  void (*selectionListDestroy)(Edr *doc, void *selection);
  void (*agentOnDemandCleanup)(Edr *doc);
  // Gives the document's content object the document-loaded activation; 19 when there is none.
  long (*activateContentObject)(Edr *doc);
  void (*discoverFonts)(Edr *doc);
  // With the browsing history enabled: resolves the link against the document and tells whether it was
  // visited.
  long (*linkVisited)(Edr *doc, const Url *url, int *visited);
  long (*agentGetInnerHtml)(Edr *doc, Edr_Object *group, void **out, int *supported);
  long (*agentGetInnerText)(Edr *doc, Edr_Object *group, void **out, int *supported);
  long (*agentSetInnerText)(Edr *doc, Edr_Object *group, char16_t *text, size_t length, int *supported);
  long (*agentSetInnerHtml)(Edr *doc, Edr_Object *group, void *data, void *buffer, int *supported);
  // Starts loading "about:blank" into a new frame document (the frame count is raised and, on failure,
  // lowered again by the provider).
  long (*startFrameLoad)(Edr *doc, Edr *frame, const Url *url);
  void (*pptxTimingTreeDestroy)(void *tree);
  void (*progressDestroy)(Progress *progress);
  long (*fontLangCreate)(Font_Lang **out);
  void (*fontLangDestroy)(Font_Lang *lang);
  void (*fontLangFeed)(Font_Lang *lang, const char16_t *text, size_t count);
  void (*fontEmbeddedDestroy)(Font_Embedded *font);
  long (*fileClose)(File *file);
  long (*fileWrite)(File *file, size_t count, void **buffer);
  long (*fileWriteDone)(File *file, size_t count);
  size_t fileWriteBlock;  // largest block one write may ask for; 0 means 4,096
};

// Worker jobs that outlive their caller.
typedef void (*Edr_JobFn)(void *data);
struct Edr_JobServices {
  // Starts a detached job; the completion function runs in every case once the job was accepted.
  long (*createDetached)(WenaxContext *ctx, const char *name, int32_t stackSize, Edr_JobFn main, Edr_JobFn done,
                         void *data);
  long (*shutdown)(Worker_Job *job);
  long (*join)(Worker_Job *job);
  long (*detach)(Worker_Job *job);
  // Whether the calling thread is the one running the job.
  int (*runsOnCallingThread)(Worker_Job *job);
};

// What document properties need of the selection, the layout engine and the compact tables.
struct Edr_PropertyServices {
  // Moves the selection by a navigation code (-2 next, -3 previous, -4 first, -5 last tracked change);
  // codes it does not know move nothing and succeed.
  long (*selNavigate)(Edr *doc, int32_t code);
  // Closes an embedded font in the document's layout context before it is destroyed.
  void (*layoutFontRemove)(Edr *doc, Font_Embedded *font);
  // Takes the removable strings out of the workbook stored on the document (hasWorkbook 0 when none).
  long (*workbookTakeRemovableStrings)(Edr *doc, int *hasWorkbook, Edr_RemovableString **list);
  // Gives them back; 0 when the document holds no workbook (the caller then destroys the list).
  int (*workbookRestoreRemovableStrings)(Edr *doc, Edr_RemovableString *list);
  // Loading: the manager's layout state is reset before each load; page-on-demand loading takes over a
  // document whose importer asked for it; anchors are looked up among the document's DOM anchors.
  void (*managerResetState)(Edr *doc);
  long (*onDemandProcess)(WenaxContext *ctx, Edr *doc);
  long (*domGetAnchorBox)(Edr *doc, const char16_t *anchor, int32_t box[4]);
  // The display registry and the extended render buffer, which live with the loader context.
  long (*displayInitialise)(WenaxContext *ctx);
  void (*displayFinalise)(WenaxContext *ctx);
  void (*destroyRenderBuffer)(WenaxContext *ctx);
};

void Edr_Services_installVisual(const Edr_VisualServices *table);
void Edr_Services_installLayout(const Edr_LayoutServices *table);
void Edr_Services_installImage(const Edr_ImageServices *table);
void Edr_Services_installGraphics(const Edr_GraphicsServices *table);
void Edr_Services_installCompactTable(const Edr_CompactTableServices *table);
void Edr_Services_installWidget(const Edr_WidgetServices *table);
void Edr_Services_installShape(const Edr_ShapeServices *table);
void Edr_Services_installStyle(const Edr_StyleServices *table);
void Edr_Services_installManager(const Edr_ManagerServices *table);
void Edr_Services_installDocument(const Edr_DocumentServices *table);
void Edr_Services_installJobs(const Edr_JobServices *table);
void Edr_Services_installProperties(const Edr_PropertyServices *table);

// The job services backed by the engine's worker pool; stateless, so one table serves every context.
const Edr_JobServices *Edr_Services_workerJobs(void);
