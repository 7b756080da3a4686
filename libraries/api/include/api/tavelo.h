// The library API over the engine: the library object with its start-up, shut-down and settings, document
// types and recognition, and documents with their loading, events, passwords and page count.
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

}  // extern "C"
