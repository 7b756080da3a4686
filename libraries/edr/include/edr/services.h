// Services of other subsystems that the document model calls before they exist in this build.
//
// Each providing subsystem fills one table at start-up and installs it; until then the table is absent and
// the model does without the service (nothing to create, nothing to destroy, nobody to tell). A provider
// installs its table before the first document is made and leaves it in place until the last is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_WeakRef;
struct Url;
struct Image;
struct Image_Info;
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
struct Edr_Style_Color;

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
  // Writes the drawing registry's tables in readable form on the stream, for the debug dump; the caller
  // holds the read lock.
  void (*drawingInfoDump)(Edr *doc, FILE *stream, int addresses);
  long (*drawingAssignShapeId)(Edr *doc, Edr_Object *drawing, Edr_Object *group);
  void (*drawingShapeTypeAdded)(Edr *doc);
  long (*drawingParseCssToRule)(Edr *doc, const char *css, size_t length, Edr_StyleRule **rule);
  long (*drawingSetShapeDefaults)(Edr *doc, Edr_Object *group);
  // Tells the display-update listeners that a frame of an animated or partly decoded picture changed the
  // box (in the picture's pixels, y up).
  void (*movieFrameUpdate)(Edr *doc, const int32_t box[4]);

  // The laid-out pages, read by the document manager around its runs.
  // Non-zero when the document has at least one laid-out page.
  int (*isLaidOut)(Edr *doc);
  // The box {x0, y0, x1, y1} of a laid-out page of a section; 4097 when that page does not exist.
  long (*getPageBox)(Edr *doc, int32_t section, int32_t page, int32_t box[4]);
  // The section and page number of the n-th laid-out page (counted from 0); 4097 when there is none.
  long (*getSectionAndPage)(int32_t *section, int32_t *page, Edr *doc, int32_t n);
  // The number of the laid-out page of the section whose page container holds a laid-out item of the
  // object, -1 when none does; the caller holds the tree and visual-data read locks.
  long (*pageOfObject)(Edr *doc, int32_t section, Edr_Object *object, int32_t *page);
  // Removes the laid-out pages of the sections from the given one on; an error of the page store.
  long (*pruneSections)(Edr *doc, int32_t firstSection);
  // Applies the current focus object again after a layout run.
  void (*focusReapply)(Edr *doc);
  // Whether a search of the document is running, and putting its highlight back after a layout run.
  int (*searchInProgress)(Edr *doc);
  void (*searchRestoreHighlight)(Edr *doc);
  // Whether the group can take the focus (an image group in navigation mode 1, a hyperlink, a focusable
  // form control or an element with click handlers); the caller holds the read lock.
  int (*mayReceiveFocus)(Edr *doc, Edr_Object *group);
  // Tells the display-update listeners that a section's on-demand loading state changed.
  void (*onDemandLoadingStateUpdate)(Edr *doc, int32_t section, int32_t state);
  // Renders or refreshes the thumbnails around the page; an error of rendering.
  long (*updateThumbnailsForPage)(Edr *doc, int32_t page);
  // Builds a picture tree at the position (its size the box {x0, y0, x1, y1}; colours NULL for none) and
  // hands out the picture group and the holder group that takes its content, both claimed.
  long (*createPicture)(Edr *doc, Edr_Object *parent, int32_t position, const Edr_Style_Color *fill,
                        const Edr_Style_Color *frame, uint16_t wrapping, uint16_t wrappingType,
                        uint16_t horizontalAnchor, uint16_t verticalAnchor, const int32_t box[4],
                        Edr_Object **picture, Edr_Object **holder);
  // Offers a movie frame to the display-update listeners whose update record is the listener data; 0x8C00
  // when none took it.
  long (*displayMovieFrameUpdate)(const void *listenerData, int32_t update, int32_t frame);
};

// The layout engine's per-document and per-group data.
// Where the document manager asks the layout engine to start again: a section and a page, -1 for none.
struct Edr_LayoutLocation {
  int32_t section;
  int32_t page;
};
struct Edr_LayoutServices {
  long (*initialiseDoc)(Layout_Context **out);
  void (*finaliseDoc)(Layout_Context *layoutContext);
  void (*objDataDestroy)(void *layoutData);
  // Lays the whole document out (range NULL) under the caller's tree read lock, handing the pages to the
  // layout results store; 0, 1 out of memory, 51 when the thread was asked to stop, or another error.
  long (*walkEdr)(Edr *doc, void *range);
  // Lays the document out again from the location under the caller's tree read lock: 4 when that was done
  // incrementally, 1 (or any value with bit 0 set) when it cannot be done incrementally.
  long (*mutationApply)(Edr *doc, const Edr_LayoutLocation *location);
  // Start and stop the document's marquee and blink animation.
  void (*animationStart)(Edr *doc);
  void (*animationStop)(Edr *doc);
  // Queues a redraw of the areas where the object is shown on every laid-out page, and with the thumbnail
  // flag marks their pages' thumbnails for update; the pointer is not read. Without it a picture that
  // finished decoding is laid out again instead.
  long (*queueObjectUpdate)(WenaxContext *ctx, Edr *doc, Edr_Object *object, void *unused, int refresh,
                            int thumbnail, int32_t option);
};

// Images.
typedef void (*Edr_ImageUpdateFn)(void *data, int32_t x, int32_t y, int32_t width, int32_t height);
typedef void (*Edr_ImageResizeFn)(void *data, int32_t width, int32_t height, int32_t resolution);
typedef long (*Edr_ImageDoneFn)(void *data, int32_t code, void *in, void *out);
struct Edr_ImageServices {
  void (*halt)(Image *image);
  void (*destroy)(Image *image);
  void (*suspendDetached)(WenaxContext *ctx);
  void (*resumeDetached)(WenaxContext *ctx);
  long (*getStatusFlags)(Image *image, uint32_t *flags);
  long (*setCallBackFunctions)(Image *image, Edr_ImageUpdateFn update, Edr_ImageResizeFn resize, void *data);
  // Takes the open file over: it is closed on every failure.
  long (*createFromFile)(WenaxContext *ctx, File *file, Edr_ImageDoneFn done, void *data, int32_t widthHint,
                         int32_t heightHint, int32_t flags, Image **out);
  void (*setDispRes)(Image *image, int32_t resolution);
  // The image's width and height in pixels and its information flags; an error when they cannot be read.
  long (*getInfo)(Image *image, uint32_t *width, uint32_t *height, uint32_t *flags);
  // Non-zero when decoding the image ended in a fatal error.
  int64_t (*lastFatalError)(Image *image);
  // An image handle that loads the URL and decodes it asynchronously, reporting its bytes to the progress
  // function with the document id; the two decoding parameters, the width, the height and the last
  // parameter are the image object's own. An error of the image layer on failure.
  long (*create)(WenaxContext *ctx, const Url *url,
                 long (*progress)(WenaxContext *, uint32_t, uint64_t, uint64_t, int32_t, void *), uint32_t progressId,
                 int64_t parameter1, int64_t parameter2, int32_t width, int32_t height, int32_t parameter3,
                 Image **out);
  // A copy of the URL the image was loaded from, NULL when its source is no URL or memory runs out.
  Url *(*getUrl)(Image *image);
  // The format id of the image's source, once its dimensions are known; an error of the image layer.
  long (*getSourceFormat)(Image *image, uint32_t *format);
  // The image's information record; 0 with the record untouched when the image has no decoder.
  long (*getInfoRecord)(Image *image, Image_Info *info);
  // A new handle on the same image; an error of the image layer.
  long (*createFromImage)(Image *image, Image **out);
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
  // A new empty path of the resolution; 1 when memory runs out.
  long (*pathCreate)(int32_t resolution, Wasp_Path **out);
  void (*pathTranslate)(Wasp_Path *path, int32_t dx, int32_t dy);
  // The words of a compact path holding one entry: the path (left as it was) filled and stroked in the
  // colours (red in bits 0-7, alpha in bits 24-31; an alpha of 0 draws nothing), the stroke width and stroke
  // style flags. The words are the caller's to free.
  long (*compactPathFromPath)(const Wasp_Path *path, uint32_t fill, uint32_t stroke, int32_t width,
                              uint8_t strokeFlags, uint32_t **words, int32_t *count);
  // Lists the path's elements in readable form on the stream, for the debug dump.
  long (*pathDump)(FILE *stream, const Wasp_Path *path);
};

// Compact tables.
typedef long (*Edr_CompactTableTextFn)(void *writer, const char16_t *text, size_t length);
typedef long (*Edr_CompactTableLineFn)(void *writer);
struct Edr_CompactTableServices {
  void (*destroy)(CompactTable *table);
  // Rebuilds the grid's cell borders; the first error.
  long (*recalculate)(CompactTable *table);
  // The plain text of a grid for section text: when the grid's workbook has a sheet entry for it whose flag
  // word is 0, the entry's name through text and then line; then, row by row, each cell's text in chain
  // order through text (nothing between cells) and line after each row. The first error of the two
  // functions ends the walk and is returned.
  long (*sectionText)(CompactTable *table, Edr_CompactTableTextFn text, Edr_CompactTableLineFn line, void *writer);
  // Writes the grid in readable form on the stream at the indent, for the debug dump.
  void (*dump)(FILE *stream, CompactTable *table, int indent);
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
  // The widget accepts input (it can hold the strong focus).
  int (*acceptsInput)(const Widget *widget);
  // The widget's HTML control type; an error for no widget.
  long (*getUserType)(const Widget *widget, uint16_t *type);
  // The selection type of the widget's list box (non-zero allows several selections); 0 and nothing
  // stored when it has none.
  long (*listboxGetSelectionType)(const Widget *widget, int32_t *type);
};

// Preset shape names and the outlines of the Office Art shapes.
struct Edr_ShapeServices {
  long (*validateAutoshapeType)(const char *name, int presentation);
  // Appends the outline of the Office Art shape type at the size to the path, in units of the resolution.
  long (*makeOfficeArtPath)(WenaxContext *ctx, int32_t type, int32_t width, int32_t height, int32_t resolution,
                            Wasp_Path *path);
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

// Document events, tracking, change history and the per-document lists kept beside the tree.
struct Edr_DocumentServices {
  long (*trackerGetNewEdrId)(WenaxContext *ctx, uint32_t *id);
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
  long (*redirectionInitialise)(Edr *doc);
  void (*redirectionFinalise)(Edr *doc);
  void (*selectionRemoveFromSection)(Edr *doc, Edr_Object *section);
  void (*selectionListDestroy)(Edr *doc, void *selection);
  void (*agentOnDemandCleanup)(Edr *doc);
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
  // Lends a window of up to count bytes for writing and the room it really has (which may be less).
  long (*fileWrite)(File *file, size_t count, void **buffer, size_t *room);
  long (*fileWriteDone)(File *file, size_t count);
  size_t fileWriteBlock;  // largest block one write may ask for; 0 means 4,096
};

// The selection of subsystem 26, as the document manager and the update queue use it.
struct Edr_SelectionServices {
  // A claimed handle on the first object of the current selection, NULL when nothing is selected.
  long (*firstHandle)(Edr *doc, Edr_Object **handle);
  // Whether the selection has a decoration on the laid-out page; an error when its limits cannot be read.
  long (*hasDecoration)(Edr *doc, int32_t section, int32_t page, int *decorated);
  // Redraws the selection highlight.
  void (*updateHighlight)(Edr *doc);
  // The queued applications (deferred 1): a style text applied to the selection, a clip document's
  // selection pasted with the four values, and the selection moved or resized by the five values.
  long (*setStyle)(Edr *doc, const char16_t *style);
  long (*pasteClip)(Edr *doc, Edr *clip, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                    int32_t deferred, int32_t *result);
  long (*setBounds)(Edr *doc, int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5,
                    int32_t deferred);
  // From the object upwards, the first tracked-change group (its claimed handle when asked, and its type
  // atom); false when there is none.
  int (*isInTrackedGroup)(Edr *doc, Edr_Object *object, Edr_Object **group, uint32_t *type);
  // 1 when the selection is a caret (collapsed).
  int (*isCaret)(Edr *doc);
};

// PDF export. Writes the laid-out pages of the document as a PDF file to the URL; the three arguments are
// the writer's own (image pass, 1-based page numbers or NULL, their count). 1 when the export context
// cannot be made, else the first error of the walk.
struct Edr_ExportServices {
  long (*pdfExport)(Edr *doc, const Url *url, int32_t value1, void *data, int32_t value2);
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
  // Loading: anchors are looked up among the document's DOM anchors.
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
void Edr_Services_installDocument(const Edr_DocumentServices *table);
void Edr_Services_installJobs(const Edr_JobServices *table);
void Edr_Services_installProperties(const Edr_PropertyServices *table);
void Edr_Services_installSelection(const Edr_SelectionServices *table);
void Edr_Services_installExport(const Edr_ExportServices *table);

// The job services backed by the engine's worker pool; stateless, so one table serves every context.
const Edr_JobServices *Edr_Services_workerJobs(void);
