// The page store: the laid-out pages of a document, kept in its visual data sorted by section and page
// index, each with its chain of display containers. Layout adds, replaces, outdates and prunes pages; the
// renderer, the PDF writer, the library API, hit testing, search and thumbnails read them through
// Edr_Layout_getPage and Edr_Layout_releasePage in one of four access modes.
//
// Every page-list read holds the document's visual-data read lock and every change its write lock; the
// page getters also hold the document's tree lock, taken first and released last. Information events are
// sent, and replaced containers destroyed, only after the locks are released. While a page is held the
// document's layout timer stays paused.
#pragma once

#include <cstdint>

#include "display/displaycont.h"
#include "pal/thread.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct TabularStructure;

// Errors and limits of the page store.
namespace edr_page {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;
constexpr long kNullArgument = 16;
constexpr long kStopped = 51;       // the layout pass was interrupted
constexpr long kNullDocument = 1536;
constexpr long kNoSuchPage = 4097;
// A root container taller than this (about 3051.8 inches) is shortened to it when its page is added.
constexpr int32_t kMaxPageHeight = 200000000;
// Information events.
constexpr int32_t kInfoPageAdded = 1;
constexpr int32_t kInfoPagesRemoved = 2;
constexpr int32_t kInfoHeightLimited = 37;
// The flow mode of the pan-and-zoom layout, whose page roots carry a tabular structure.
constexpr int32_t kFlowPanZoom = 3;
}  // namespace edr_page

// Access modes: which of the document's tree lock and visual-data lock a getter takes for reading or
// writing.
enum Edr_Layout_Access : int32_t {
  Edr_Layout_Access_Read = 0,          // tree read, visual data read
  Edr_Layout_Access_TreeWrite = 1,     // tree write, visual data read
  Edr_Layout_Access_VisualWrite = 2,   // tree read, visual data write
  Edr_Layout_Access_Write = 3,         // tree write, visual data write
};

// One animation command handed to the host: a render id, a kind and 48 bytes of parameters of the kind.
struct Layout_AnimationCommand {
  int32_t renderId;
  int32_t kind;
  uint8_t parameters[48];
};
static_assert(sizeof(Layout_AnimationCommand) == 56, "commands are handed to the host as 56-byte records");

// A page's animation commands: an owned array and its count.
struct Edr_Layout_AnimationCommands {
  Layout_AnimationCommand *commands;
  int32_t count;
};

// Where a page's flow starts: a model object (not owned), the position within it and a further word.
struct Edr_Layout_StartPosition {
  Edr_Object *object;
  int32_t position;
  int64_t reference;
};

struct Edr_Layout_Page {
  DisplayCont *root;  // the page's container chain, owned
  int32_t page;       // index within the section
  int32_t section;
  int32_t pageNumberBase;  // page i of the section shows base + i + 1
  int32_t footnoteNumber;  // note numbers reached at the end of the page
  int32_t endnoteNumber;
  int32_t flowMode;
  int32_t placeholder;  // stands in for content not laid out yet
  int32_t outOfDate;
  int32_t marquee;
  int32_t blink;
  Edr_Layout_AnimationCommands *animations;  // owned, or none
  Edr_Layout_StartPosition start;
  Edr_Layout_Page *next;
};

// What Edr_Layout_addPage is given besides the document and the root.
struct Edr_Layout_PageInfo {
  int32_t section;
  int32_t page;
  int32_t pageNumberBase;
  int32_t footnoteNumber;
  int32_t endnoteNumber;
  int32_t flowMode;
  int32_t status;  // 0 a complete page; else 51 for an interrupted pass, or another non-zero code
  int32_t marquee;
  int32_t blink;
  Edr_Layout_AnimationCommands *animations;  // taken over on success
  int32_t placeholder;
  const Edr_Layout_StartPosition *start;  // none for all zero
};

// A counted reference to a container chain, handed to render partitions.
struct Edr_Layout_ContainerRef {
  Pal_Mutex mutex;
  int32_t count;
  DisplayCont *chain;
};

// Takes the document lock and then the visual-data lock of the mode and returns the page with that section
// and page index, keeping both locks and pausing the layout timer; 4097 with no lock held when there is no
// such page, or the error of a lock that could not be taken.
long Edr_Layout_getPage(Edr_Layout_Page **page, Edr *document, int32_t section, int32_t pageIndex, int32_t mode);
// The same for the page at the 0-based position in the list.
long Edr_Layout_getPageContainer(Edr_Layout_Page **page, Edr *document, int32_t position, int32_t mode);
// Resumes the layout timer and releases the visual-data lock, then the document lock, of the mode; the
// result of the document unlock. Every successful get is followed by one release with the same mode.
long Edr_Layout_releasePage(Edr_Layout_Page *page, int32_t mode);
// The page's root container chain, the next page, and the first page of the page's document; the caller
// holds the locks.
DisplayCont *Edr_Layout_getPageBase(Edr_Layout_Page *page);
Edr_Layout_Page *Edr_Layout_nextPage(Edr_Layout_Page *page);
Edr_Layout_Page *Edr_Layout_firstPage(Edr_Layout_Page *page);
// The root container's box of a page (read access).
long Edr_Layout_getPageBox(Edr *document, int32_t section, int32_t pageIndex, BoundingBox *box);
// The root box's height and width in inches; both 0 when the page is absent.
long Edr_Layout_getDocumentSize(Edr *document, int32_t section, int32_t pageIndex, float *height, float *width);
// The flow mode the page was made with, 0 when it is absent; and the same for a held page.
int32_t Edr_Layout_getPageFlowMode(Edr *document, int32_t section, int32_t pageIndex);
int32_t Edr_Layout_getPageFlowModeNoLock(const Edr_Layout_Page *page);
// Lets the page's pan-and-zoom structure restrict a requested pan, when its root has one.
long Edr_Layout_restrictPan(Edr *document, int32_t section, int32_t pageIndex, int32_t *x0, int32_t *y0, int32_t *x1,
                            int32_t *y1);
// 1 when the document has a laid-out page.
int Edr_Layout_isLaidOut(Edr *document);
// The number of pages under both read locks; 1536 for no document, 8 for no count.
long Edr_Layout_countPages(Edr *document, int32_t *count);
// The section and page index of the page at the 0-based list position; 4097 when there is none.
long Edr_Layout_getSectionAndPage(int32_t *section, int32_t *pageIndex, Edr *document, int32_t position);
// The 0-based list position of a page; 4097 when it is absent.
long Edr_Layout_getDocumentPageNumber(int32_t *position, Edr *document, int32_t section, int32_t pageIndex);
// The number of pages of the sections before the section.
int32_t Edr_Layout_countPagesToSectionStart(Edr *document, int32_t section);
// The number of the section's last page (its page-number base plus its page count); 0 for no document, a
// negative section or a section without pages.
int32_t Edr_Layout_getSectionLastPageNumber(Edr *document, int32_t section);
// 1 and the note numbers of the section's last page; 0 when it has none or an argument is missing.
int Edr_Layout_getSectionLastNoteNumbers(Edr *document, int32_t section, int32_t *footnote, int32_t *endnote);
// The section count less one when positive, else the count; -1 for no document.
int32_t Edr_Layout_getLastSection(Edr *document);

// Adds the page for (section, page index), replaces its content, or with no root removes it (see the
// page-store description in the source). 1 when memory runs out with the list unchanged: the caller keeps
// and destroys the root and commands it offered.
long Edr_Layout_addPage(Edr *document, DisplayCont *root, const Edr_Layout_PageInfo *info);
// Marks every page of the section out of date.
long Edr_Layout_outdatePages(Edr *document, int32_t section);
// Removes and destroys every out-of-date page; one information event 2 when any went.
long Edr_Layout_prunePages(Edr *document);
// Removes and destroys every page of a section at or after the count; one event 2 when any went.
long Edr_Layout_pruneSections(Edr *document, int32_t sectionCount);
// Destroys a page list with everything it owns, without events.
void Edr_Layout_destroyPages(Edr_Layout_Page *first);
// Frees the per-section index of a visual-data block (its pages stay); none is ignored.
struct Edr_Layout_SectionIndex;
void Edr_Layout_destroySectionIndex(Edr_Layout_SectionIndex *index);
// Frees a command list; null is ignored.
void Edr_Layout_destroyAnimations(Edr_Layout_AnimationCommands *commands);
// A copy of the page's animation commands (under both read locks), none when it has none; 16 for a missing
// argument, 1 out of memory.
long Edr_Visual_getAnimationCommands(Edr *document, int32_t position, Edr_Layout_AnimationCommands **out);
long Edr_Layout_getAnimations(Edr *document, void *ignored, int32_t position, Edr_Layout_AnimationCommands **out);
// For spreadsheets, the name of the page's worksheet cut to the length in UTF-16 units, tabs made spaces,
// as UTF-8; no title for other documents or a missing sheet.
long Edr_Layout_getPageTitle(Edr *document, int32_t position, int32_t maxLength, char **title);
// Pages have no text of their own here: always 0 and no text.
long Edr_Layout_getPageText(Edr *document, int32_t position, int32_t maxLength, char **text);
// The container of a page layer: the first container, depth first, whose name reads as the decimal number
// n; none for n below 1.
DisplayCont *Edr_Layout_getPageLayer(Edr_Layout_Page *page, int32_t layer);
// Destroys a container chain with everything it owns; always 0.
long Edr_Layout_destroyContainerList(DisplayCont *chain);
// Gives the container the pan-and-zoom record of the structure.
long Edr_Layout_setTabularStructure(DisplayCont *container, TabularStructure *structure);
// 1 when the container has a pan-and-zoom record; its extent is then the maximal box, else its box.
int Edr_Layout_isPanoreled(const DisplayCont *container);
BoundingBox Edr_Layout_docExtent(const DisplayCont *container);
// Counted references to a container chain; the release that drops the count to 0 destroys the chain.
long Edr_Layout_ContainerRef_create(WenaxContext *ctx, DisplayCont *chain, Edr_Layout_ContainerRef **out);
void Edr_Layout_ContainerRef_addRef(Edr_Layout_ContainerRef *reference);
void Edr_Layout_ContainerRef_release(Edr_Layout_ContainerRef *reference);
// The thumbnail size of a root container in pixels (box 0, 0, width, height), within the configured
// bounds, times the multiplier for high quality; 1 when both sides are positive.
int Edr_Layout_calculateThumbnailSize(WenaxContext *ctx, const DisplayCont *root, int highQuality, BoundingBox *box);
// The page's placeholder flag.
int Edr_Layout_Page_isPlaceHolder(const Edr_Layout_Page *page);
