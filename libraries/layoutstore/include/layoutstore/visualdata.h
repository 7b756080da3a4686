// The visual-data block of a document: its laid-out pages, its focus, the colours and widths of the focus,
// selection, caret and search highlights kept equal to their settings, the search fields, the thumbnail
// window and the update id. The document creates the block with itself and destroys it with itself.
//
// Lock order: the document's tree lock, then its visual-data lock, then the block's focus mutex, which
// guards the focus fields and the highlight settings and is never held while events are sent.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "pal/thread.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_Layout_Page;
struct Edr_Layout_SectionIndex;
struct Edr_Layout_StaticObject;

// The highlight settings, each colour read from a setting 0xRRGGBBAA.
struct Edr_VisualData_Highlights {
  Edr_Style_Color focusBorder;
  Edr_Style_Color focusFill;
  Edr_Style_Color activeBorder;
  Edr_Style_Color activeFill;
  Edr_Style_Color searchFill;
  Edr_Style_Color searchBorder;
  int32_t searchBorderWidth;  // 16.16
  Edr_Style_Color searchListFill;
  Edr_Style_Color searchListBorder;
  int32_t searchListBorderWidth;
  Edr_Style_Color selectionFill;
  Edr_Style_Color selectionFieldFill;
  Edr_Style_Color selectionBorder;
  Edr_Style_Color caret;
  int32_t selectionBorderWidth;  // 16.16
  int32_t caretWidthDivisor;
};

struct Edr_VisualData {
  Edr_Layout_Page *pages;  // the first laid-out page; changed under the visual-data write lock
  // The pages in the list, and the page added last with its position (none once a page is removed), so
  // that laying out page after page neither counts nor walks the pages before it.
  int32_t pageCount;
  Edr_Layout_Page *lastAdded;
  int32_t lastAddedPosition;
  // Each section's first and last page and page count, with running counts by section, so that the
  // questions laying out section after section asks of its neighbours do not walk every page; none before
  // the first page, or once it could not grow (the walks answer then). The pages whose outOfDate is set are
  // counted, so that pruning with none of them walks nothing.
  Edr_Layout_SectionIndex *sectionIndex;
  int32_t sectionIndexFailed;
  int32_t outdatedPages;
  Pal_Mutex focusMutex;
  Edr_Object *focusObject;             // a handle the block holds, or none
  Edr_Layout_StaticObject *focusArea;  // not owned
  int32_t focusStrength;               // 0 normal, 1 and 2 strong
  BoundingBox focusBox;
  BoundingBox highlightBox;
  int32_t focusPage;
  // The search engine's own fields; no search exists while searchState is none.
  int32_t searchInProgress;
  char16_t *searchText;
  int32_t searchTextLength;
  int32_t searchStart[2];
  int32_t searchFlags;
  void *searchState;
  Edr_VisualData_Highlights highlights;
  // The thumbnail settings and window (page positions, -1 for none).
  int32_t thumbnailsEnabled;
  int32_t thumbnailsMax;
  int32_t thumbnailFirst;
  int32_t thumbnailLast;
  int32_t thumbnailCurrent;
  int32_t updateId;  // raised by every visual-data write lock
  Edr *document;     // the document of the pages, known from the first page added
};

// Settings read by the block, in the order they are read.
extern const char *const Edr_VisualData_settingKeys[18];

// Creates the block with its focus mutex, keeps its highlight settings equal to the eighteen settings and
// reads them once. 1 when memory runs out, or the mutex's error; nothing is left made on failure.
long Edr_createVisualData(WenaxContext *ctx, Edr_VisualData **out);
// Stops following the settings, destroys the mutex and every page, and frees the block; null is ignored.
void Edr_destroyVisualData(WenaxContext *ctx, Edr_VisualData *block);
// Reads every setting into the block under its focus mutex, resets the thumbnail window's first and
// current page, and asks the selection to redraw its highlight when the block has pages.
void selectionHighlightPropertiesCallback(WenaxContext *ctx, Edr_VisualData *block);
// The document's update id, 0 without visual data; and its increment.
int32_t Edr_Visual_getUpdateId(Edr *document);
void Edr_Visual_incrementUpdateId(Edr *document);
// Gives back the block's handle on the focus object and forgets it.
void Edr_Visual_internal_clearFocus(Edr *document, Edr_VisualData *block);
// Lock and unlock the focus mutex of the document's block; nothing without visual data.
void Edr_Focus_lockData(Edr *document);
void Edr_Focus_unlockData(Edr *document);
