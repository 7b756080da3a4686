// The library API over the engine: the library object with its start-up, shut-down and settings, document
// types and recognition, documents with their loading, events, passwords and page count, and their pages
// with their sizes and rendering into caller-owned bitmaps.
//
// Results are engine error codes (0 success, 1 out of memory, 16 a bad argument) unless a function says
// otherwise; text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

struct TaveloLib;
struct TaveloDoc;
struct TaveloPage;

extern "C" {

enum TaveloDocType {
  TaveloDocType_XLS = 0,
  TaveloDocType_XLSX = 1,
  TaveloDocType_PPT = 2,
  TaveloDocType_PPTX = 3,
  TaveloDocType_DOC = 4,
  TaveloDocType_DOCX = 5,
  TaveloDocType_PDF = 6,
  TaveloDocType_TXT = 7,
  TaveloDocType_Image = 8,
  TaveloDocType_HWP = 9,
  TaveloDocType_HWPX = 10,
  TaveloDocType_WMF = 11,
  TaveloDocType_EMF = 12,
  TaveloDocType_CSV = 13,
  TaveloDocType_XBZ = 14,
  TaveloDocType_EPUB = 15,
  TaveloDocType_FB2 = 16,
  TaveloDocType_SVG = 17,
  TaveloDocType_XPS = 18,
  TaveloDocType_ODT = 19,
  TaveloDocType_HTML = 20,
  TaveloDocType_Unknown = 21,
};

// A password is needed: the error that a password request reports.
constexpr int kTaveloErrorPasswordNeeded = 4096;

// Caller allocators are called as (allocator data, size).
typedef void *(*TaveloLib_AllocFn)(void *data, size_t size);
typedef void (*TaveloLib_ThreadTerminationFn)(void);

// ---------------------------------------------------------------------------------------------------------
// The library.

long TaveloLib_create(TaveloLib **out, const char *resourceRoot);
long TaveloLib_createForViewer(TaveloLib **out, const char *resourceRoot);
long TaveloLib_internalCreate(TaveloLib **out);
long TaveloLib_initialise(TaveloLib *lib, const char *resourceRoot, int editable);
void TaveloLib_destroy(TaveloLib *lib);
// The process-wide locale; called before a library is created.
void TaveloLib_setLocale(const char *locale);
long TaveloLib_setTempPath(TaveloLib *lib, const char *path);
long TaveloLib_installFonts(TaveloLib *lib, const char *directory);
void TaveloLib_setThreadTerminationCallback(TaveloLib *lib, TaveloLib_ThreadTerminationFn function);
int TaveloLib_isTrackChangesEnabled(TaveloLib *lib);
void TaveloLib_setTrackChangesEnabled(TaveloLib *lib, int enabled);
// OpenDocument text loads editable, and so can be saved, only with this on (off by default).
void TaveloLib_setOdtEditingEnabled(TaveloLib *lib, int enabled);
int TaveloLib_isAnimationEnabled(TaveloLib *lib);
void TaveloLib_setAnimationEnabled(TaveloLib *lib, int enabled);
long TaveloLib_getPowerpointEmptyPlaceholderText(TaveloLib *lib, char **out, TaveloLib_AllocFn allocator,
                                                 void *allocatorData);
void TaveloLib_setPowerpointEmptyPlaceholderText(TaveloLib *lib, const char *text);
void TaveloLib_setDebugModules(TaveloLib *lib, const char *modules);
int TaveloLib_isSecureFsEnabled(TaveloLib *lib);

// ---------------------------------------------------------------------------------------------------------
// Document types.

TaveloDocType TaveloLib_getDocTypeFromFileExtension(const char *fileName);
TaveloDocType TaveloLib_getDocTypeFromFileContents(TaveloLib *lib, const char *path);
// 1 when the file's first bytes decode as text, as the plain-text reader decodes them; 0 when they do not, the
// file is empty or cannot be read.
int TaveloLib_isTextFile(TaveloLib *lib, const char *path);
// Every extension the library accepts, separated by ","; from malloc, freed by the caller with free.
char *TaveloLib_getSupportedFileExtensions(void);

// ---------------------------------------------------------------------------------------------------------
// Documents. Every callback gets the user data given at load.

// The page count so far, and whether layout is complete.
typedef void (*TaveloDoc_ProgressFn)(void *userData, int pageCount, int layoutComplete);
// An error: the engine event's level plus 1 (or kTaveloErrorPasswordNeeded) and the engine's code.
typedef void (*TaveloDoc_ErrorFn)(void *userData, int error, int engineCode);
// Text mode: an event code and its text.
typedef long (*TaveloDoc_TextFn)(void *userData, int32_t event, const char *text);
typedef void (*TaveloDoc_PageSizeFn)(void *argument);
typedef void (*TaveloDoc_SelectionFn)(void *argument, int firstPage, int lastPage);
typedef void (*TaveloDoc_LayoutCompleteFn)(void *argument);

long TaveloLib_loadDocument(TaveloLib *lib, const char *path, TaveloDocType type, TaveloDoc_ProgressFn progress,
                            TaveloDoc_ErrorFn error, void *userData, TaveloDoc **out);
long TaveloLib_loadDocumentForTxt(TaveloLib *lib, const char *path, TaveloDocType type, TaveloDoc_TextFn text,
                                  TaveloDoc_ProgressFn progress, TaveloDoc_ErrorFn error, void *userData,
                                  TaveloDoc **out);
// Loads the file as plain text whatever its contents look like (XML or markup is shown as its text), as
// TaveloLib_loadDocument does otherwise.
long TaveloLib_loadDocumentAsText(TaveloLib *lib, const char *path, TaveloDoc_ProgressFn progress,
                                  TaveloDoc_ErrorFn error, void *userData, TaveloDoc **out);
// Blocks until layout is complete, the load was aborted or failed, or the document went away; always 0.
long TaveloDoc_getNumPages(TaveloDoc *doc, int *count);
long TaveloDoc_providePassword(TaveloDoc *doc, const char *password);
void TaveloDoc_abortLoad(TaveloDoc *doc);
void TaveloDoc_destroy(TaveloDoc *doc);
void TaveloDoc_monitorPageSize(TaveloDoc *doc, TaveloDoc_PageSizeFn callback, void *argument);
void TaveloDoc_monitorSelection(TaveloDoc *doc, TaveloDoc_SelectionFn callback, void *argument);
void TaveloDoc_monitorLayoutComplete(TaveloDoc *doc, TaveloDoc_LayoutCompleteFn callback, void *argument);
// -1 when the document, its engine document, its library or the library's context is missing.
long TaveloDoc_setTextOutputFunction(TaveloDoc *doc, TaveloDoc_TextFn callback);
long TaveloDoc_setTextOutputPath(TaveloDoc *doc, const char *path);

// ---------------------------------------------------------------------------------------------------------
// Saving and export. The completion is called on the save worker as (data, state, error), only when both it
// and its data are given; states: 0 done, 1 failed, 2 cancelled.

typedef void (*TaveloDoc_SaveCompletionFn)(void *data, int state, int error);

// Flags bit 0: write straight to the path; clear, the file is written to the temporary directory first and
// moved into place after success.
constexpr int kTaveloSaveDirect = 1;
// A save is already running.
constexpr long kTaveloErrorSaveInProgress = 8;

long TaveloDoc_save(TaveloDoc *doc, const char *path, int flags, TaveloDoc_SaveCompletionFn completion,
                    void *data);
long TaveloDoc_exportAsPDF(TaveloDoc *doc, const char *path, int flags, TaveloDoc_SaveCompletionFn completion,
                           void *data, int imageMode);
// Wait for the export; the state goes to the caller's slot, the completion's error is the result (or, when
// that is 0, the error of starting).
long TaveloDoc_exportAsPDFSync(TaveloDoc *doc, const char *path, int flags, int *state);
// The listed pages, counted from 1, in list order.
long TaveloDoc_exportPagesAsPDFSync(TaveloDoc *doc, const char *path, int flags, int *pages, int pageCount,
                                    int *state);

// ---------------------------------------------------------------------------------------------------------
// Pages. API geometry is in floats of 1/90 inch with y pointing down; boxes are {x, y, width, height}.

struct Edr_Layout_Page;
// Called with the user data and the box of a region of the page that changed.
typedef void (*TaveloPage_UpdateFn)(void *userData, float *box);

// 4097 when the document has no such page (counted from 0); the page is destroyed before its document.
long TaveloDoc_getPage(TaveloDoc *doc, int pageNumber, TaveloPage_UpdateFn update, void *userData, TaveloPage **out);
void TaveloPage_destroy(TaveloPage *page);
// The page's extent; 0 by 0 when it has no proper one.
long TaveloPage_getSize(TaveloPage *page, float *width, float *height);
// The zooms at which the page fills the pixels across and down (either out may be null); zoom 1 shows one
// pixel per 1/90 inch.
long TaveloPage_calculateZoom(TaveloPage *page, int width, int height, float *zoomX, float *zoomY);
long TaveloPage_getSizeForZoom(TaveloPage *page, int *width, int *height, float zoom);
// The engine page, claimed in the access mode; the caller releases it (Edr_Layout_releasePage).
long TaveloPage_layoutPage(TaveloPage *page, int mode, Edr_Layout_Page **out);

// ---------------------------------------------------------------------------------------------------------
// Rendering. Every request goes onto the library's queue and is drawn on its render thread, in order.

// A caller's pixel buffer. Formats: 0 grey (8 bits), 1 b5g5r5x1, 2 b5g6r5, 3 r8g8b8x8 (any other: b5g6r5).
struct TaveloBitmap {
  void *pixels;
  int width;
  int height;
  int rowStride;  // bytes from one row to the next, top row first
  int format;
};

// Pixels, y down: where the page's origin lands in the bitmap, and the region of the bitmap to draw.
struct TaveloArea {
  float originX;
  float originY;
  float x;
  float y;
  float width;
  float height;
};

struct TaveloRender;
// Called on the render thread with the user data and the result (0, 51 stopped or aborted, or an error).
typedef void (*TaveloRender_CompletionFn)(void *userData, int result);

// Layers: -2 the page, -1 the page without drawing shapes, 0 or more that layer of the page, -3 nothing.
constexpr int kTaveloLayerNone = -3;
constexpr int kTaveloLayerPage = -2;
constexpr int kTaveloLayerPageNoShapes = -1;

// Each queues a request and gives its handle at once (1 when memory runs out); the bitmaps must stay valid
// until the request completes. update draws in bands through the library's band buffer.
long TaveloPage_render(TaveloPage *page, const TaveloBitmap *bitmap, const TaveloArea *area,
                       TaveloRender_CompletionFn completion, void *userData, TaveloRender **out, float zoom);
long TaveloPage_update(TaveloPage *page, const TaveloBitmap *bitmap, const TaveloArea *area,
                       TaveloRender_CompletionFn completion, void *userData, TaveloRender **out, float zoom);
long TaveloPage_renderLayer(TaveloPage *page, int layer, const TaveloBitmap *bitmap, const TaveloArea *area,
                            TaveloRender_CompletionFn completion, void *userData, float zoom, TaveloRender **out);
// With an alpha bitmap (grey, the bitmap's size) the region is cleared to transparent and the coverage
// drawn into it.
long TaveloPage_renderLayerAlpha(TaveloPage *page, int layer, const TaveloBitmap *bitmap,
                                 const TaveloBitmap *alphaBitmap, const TaveloArea *area,
                                 TaveloRender_CompletionFn completion, float zoom, void *userData, TaveloRender **out);
// Asks the request to stop: a queued one completes with 51 without drawing, one being drawn ends with 51.
void TaveloRender_abort(TaveloRender *render);
// The request's result once it completed; 0 for none.
long TaveloRender_waitUntilComplete(TaveloRender *render);
// Aborts the request, waits for it and frees it; null is ignored.
void TaveloRender_destroy(TaveloRender *render);

}  // extern "C"
