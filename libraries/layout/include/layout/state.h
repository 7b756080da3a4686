// Layout states: the state of one flow (page body, footnote area, column, cell, text box) with its current
// block, the record its family shares, the stack of saved block frames, state lists and comment elements.
#pragma once

#include <cstdint>

#include "layout/inlinegroup.h"
#include "layout/style.h"
#include "wasp/types.h"

struct ArrayListPtr;
struct ArrayListStruct;
struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct WenaxContext;
struct Layout_Context;
struct Layout_Counter;
struct Layout_State;
struct Layout_Iter;
struct Packer;
struct Margin;
struct Edr_Lineage;
struct TabularStructure;
// Records of the layout results store and of the page flow, used here by pointer only.
struct Edr_Layout_List;
struct DisplayCont;
struct Layout_TableData;
struct Layout_CellData;

// Block flags with a meaning of their own here.
namespace layout_block {
constexpr uint32_t kWidthFromContent = 1u << 5;
// The table cell being laid out has a width of its own; its blocks inherit the mark, and their lines wrap
// even where they ask not to.
constexpr uint32_t kCellWidthGiven = 1u << 6;
constexpr uint32_t kResetsListCounter = 1u << 7;
constexpr uint32_t kFirstState = 1u << 8;
constexpr uint32_t kNonPaged = 1u << 9;       // a reflow or pan-and-zoom flow, or a nested document's flow
constexpr uint32_t kHidden = 1u << 10;        // the block is hidden; its content is laid out unseen
constexpr uint32_t kRightToLeft = 1u << 11;   // the section's Direction is Rtl
constexpr uint32_t kPlaceholder = 1u << 12;   // the section stands in for content not loaded yet
constexpr uint32_t kNestedWord = 1u << 13;    // a nested word-processing document
constexpr uint32_t kHasNotes = 1u << 14;      // the document has footnotes or endnotes
constexpr uint32_t kClaim = 1u << 17;  // the block claims its band in the packer
constexpr uint32_t kWidthGiven = 1u << 16;
constexpr uint32_t kWiderThanContainer = 1u << 18;
constexpr uint32_t kRelative = 1u << 19;
constexpr uint32_t kAbsolute = 1u << 20;
constexpr uint32_t kOverflowHidden = 1u << 21;
constexpr uint32_t kMarquee = 1u << 22;
constexpr uint32_t kLeftGiven = 1u << 23;
constexpr uint32_t kRightGiven = 1u << 24;
constexpr uint32_t kFloated = 1u << 26;
constexpr uint32_t kInitialisedBits = 0x07FF0000u;  // bits 16 to 26, cleared by each initialisation
}  // namespace layout_block

// Values of the family's table-in-progress flag: the block pass of the HTML table wrapper, and the cells of a
// table being laid out (a table met in a cell is laid out as a table of its own).
constexpr int32_t kLayout_TableWrapperPass = 1;
constexpr int32_t kLayout_TableCells = 2;

// Flow modes: 0 paged; 1 and 2 reflow; 3 pan-and-zoom.
constexpr int32_t kLayout_FlowPaged = 0;
constexpr int32_t kLayout_FlowPanorel = 3;

constexpr int32_t kLayout_MarqueeWidth = 0x2AAAAAAA;     // about 10,922 inches
constexpr int32_t kLayout_UnboundedBelow = -0x55555553;  // a y0 below this is unbounded
constexpr int32_t kLayout_DefaultPageWidth = 0x84000;    // 8.25 inches
constexpr int32_t kLayout_DefaultPageHeight = 766306;    // 11.69 inches

// A walk limited to one page: where it starts and where it stops.
struct Layout_StartPosition {
  Edr_Object *object;
  int32_t position;
  Edr_Object *reference;
};
struct Layout_Request {
  int32_t section;
  int32_t firstPage;
  int32_t lastPage;
  Layout_StartPosition start;
};

// What travels from page to page of one section.
struct Layout_PageDesc {
  Edr_Style_Context *sectionStyle;
  int32_t section;
  int32_t page;
  int32_t pageNumberBase;  // page i of the section shows base + i + 1
  int32_t bodyHeight;  // the page height less the top and bottom reserves
  int32_t bodyTop;     // the highest y the body may use
  int32_t bodyBottom;
  int32_t boundedHeight;
  int32_t marquee;
  int32_t blink;
  void *animationCommands;
  Layout_StartPosition start;
  int32_t footnotesOnPage;
  int32_t endnotesOnPage;
  int32_t lastFootnoteNumber;  // of the previous section
  int32_t lastEndnoteNumber;
  int32_t carried[3];  // values Hangul sections hand on
  int32_t showFromPageNumber;
  // Page-level settings a block hands its page (HWP documents).
  int32_t hidePageNumber;
  int32_t headerId;
  int32_t footerId;
  int32_t pageNumberId;
  int32_t pageNumberOffset;
  // Note references counted in the section and in the whole flow, besides those on the page above.
  int32_t footnotesInSection;
  int32_t endnotesInSection;
  int32_t footnotesRunning;
  int32_t endnotesRunning;
  // A block that moved on to this page in the middle of its lines: whether its next line still owes an
  // indent, that indent, and whether its list label was still to be placed.
  int32_t indentPending;
  int32_t pendingIndent;
  int32_t labelPending;
  // The style of the page's background, taken over from the first box of the page whose background belongs
  // to the page (one reference, released with the description); never copied to another page.
  Edr_Style_Context *backgroundStyle;
};

// Note references placed on the line being filled: footnotes, endnotes.
struct Layout_NoteLineCounts {
  int32_t line[2];
  int32_t refs;  // footnote references the state had stored when the line began
};

// The geometry and keywords of the block being laid out, saved and restored as a unit.
struct Layout_CurrentBlock {
  int32_t blockArgument;
  int32_t lineStartX;
  int32_t lineEndX;
  int32_t pendingClearance;  // INT_MIN: none
  Layout_Edges margins;
  Layout_Edges borders;
  Layout_Edges padding;
  uint16_t display;
  uint16_t position;
  uint16_t direction;
  uint16_t floatValue;
  uint16_t textAlign;
  int32_t width;              // 0: none
  int32_t positionedOffsets;  // 1: Left or Right given; 2: Top or Bottom given
  int32_t staticX;
  uint16_t autoMarginAlign;  // 0 (the start edge), Left, Right or Center
  uint32_t edgeMask;              // edges whose borders and spacing are suppressed
  uint32_t marginInterruptions;   // of the flow's accumulator when the block began
  int32_t contentLeft;   // the content box's distances from the layout area's edges
  int32_t contentRight;
  Layout_NoteLineCounts noteLines;
};

struct Layout_BlockFrame {
  Layout_CurrentBlock block;
  uint32_t blockFlags;
  int32_t containingWidth;
  BoundingBox contentBox;
  BoundingBox extentBox;
  int32_t maxExtent;
  int32_t minExtent;
  Edr_Layout_List *inlineList;
  Layout_Iter *iterator;  // of the block that was being filled
  Layout_BlockFrame *above;  // kept for reuse
  Layout_BlockFrame *below;
};

struct Layout_CommentElement {
  int32_t number;
  Edr_Object *rangeStart;
  Edr_Object *rangeEnd;
  Edr_Object *reference;
};

struct Layout_ColGeometry;
// The columns a column block lays its content out in: how many, their widths and gaps, and the rectangle
// they divide. Every state links one; the first state of a family links the empty record of its shared part.
struct Layout_ColData {
  int32_t count;
  const Layout_ColGeometry *geometry;
  BoundingBox area;
};

struct Layout_StateShared {
  int32_t referenceCount;
  Layout_PageDesc firstPageDesc;
  BoundingBox areas[2];  // the first state points into these
  Layout_BlockFrame *top;
  Layout_BlockFrame *base;
  int32_t blockDepth;  // the frames pushed: the nesting of the block being laid out
  Layout_InlineGroupList inlineGroups[2];
  Layout_Request *request;  // NULL for a full pass
  Layout_Request requestTarget;
  void *buffer;  // owned
  ArrayListStruct *comments;
  int32_t lowestChangedPage;
  int32_t highestChangedPage;
  Edr_Lineage *lineage;  // the request's start object and its ancestors, owned
  // A block split at the end of a page: the objects from the outer block down and the offset to resume at.
  Edr_Object **resumeObjects;  // owned
  int32_t resumeCount;
  uint32_t resumeOffset;
  int32_t resumePending;
  // How far below the layout area's top the resumed block's content starts at least.
  int32_t resumeTopOffset;
  // Groups of the master pages laid out for the flow.
  Edr_Object **masterPages;
  int32_t masterPageCount;
  // The footer of a sheet's page, whose height is known only once the body is laid out: its lists (owned)
  // wait to be moved down to the page's foot, where its lowest point lies its margin above the bottom.
  Edr_Layout_List *pendingFooter;
  Edr_Layout_List *pendingFooterBehind;
  int32_t pendingFooterLowest;
  int32_t pendingFooterMargin;
  Layout_ColData noColumns;  // the first state's column data: no columns
  // Presentation animation's capture of the slide being laid out (timing tree and recorded shape ids), owned.
  void *animationCapture;
};

// The lock claims on the page being laid out.
struct Layout_PageRecord {
  int32_t lockCount;
};

// A line that would end between two pieces of text with no break opportunity between them ends at its last
// opportunity instead: the line filling asks for the line to be filled again with its text stopping short of
// the end of the piece that holds that opportunity, which then breaks there or moves to the next line whole.
struct Layout_EarlierBreak {
  int32_t wanted;  // set by the line filling: fill the line again with the stop below
  int32_t wantedStop;
  int32_t inForce;  // set while the line is filled again: no text goes past the stop
  int32_t stop;
};

// Text of a rotated table cell: the settings cell layout gives and what the cell's lines keep between them.
struct Layout_RotatedText {
  int32_t mode;      // 0: off
  int32_t vertical;  // the glyphs are stacked downwards
  int32_t sign;      // of the rotation
  int32_t boxWidth;  // the cell's text box
  int32_t boxHeight;
  uint16_t cellAlign;  // the cell's horizontal and vertical alignment keywords
  uint16_t cellVerticalAlign;
  uint16_t lineAlign;  // used for the line
  uint16_t lineVerticalAlign;
  int32_t runningOffset;    // along the rotated line
  int32_t smallestPosition;  // the smallest line position met, once smallestKnown is set
  int32_t smallestKnown;
  int32_t availableLength;
  int32_t accumulatedOffset;  // of the earlier lines
  int32_t originOffset;       // of the line
  int32_t pending;            // a line of rotated text waits to be finished
  int32_t hasTransform;       // the cell's rotation
  Wasp_Transform transform;
  BoundingBox lineBox;
  int32_t extentX0;  // of the placed lists
  int32_t extentX1;
};

struct Layout_StateList {
  Layout_State *first;
  Layout_State *last;
};

// The block handler; the layout handle follows the flow onto later pages.
typedef long (*Layout_ProcessBlockFn)(Layout_State **layout, Edr_Style_Context *style, Edr_Object *object,
                                      Margin *margins);
// The wrapping objects of a block from its content origin (y up), in pass 0 those painted behind or in front
// of the text, in any other pass those the text flows around.
typedef long (*Layout_WrappingFn)(Layout_State *layout, Edr_Style_Context *style, Edr_Object *group, int32_t originX,
                                  int32_t originY, int32_t pass);
// The page-break (next-area) callback: the state may be replaced; created tells whether a new one came.
typedef long (*Layout_NextPageFn)(Layout_State **layout, int32_t breakKind, int *created, Margin *margins);
// Finishes a page (or column, cell) state with the status of the pass.
typedef long (*Layout_FinishPageFn)(Layout_State *layout, long status);

struct Layout_State {
  Layout_CurrentBlock current;
  Edr *document;
  DisplayCont *rootContainer;
  DisplayCont *secondContainer;  // DrawingML-direct documents
  Edr_Layout_List *backgroundList;
  uint32_t blockFlags;
  WenaxContext *engine;
  Layout_Context *layoutContext;
  BoundingBox pageBox;
  Edr_Layout_List *list;
  Edr_Layout_List *secondaryList;
  Edr_Layout_List *inlineList;
  void *panorelTable;
  Packer *packer;
  BoundingBox extentBox;
  int32_t maxExtent;
  int32_t minExtent;
  Layout_ProcessBlockFn processBlock;
  Layout_WrappingFn handleWrapping;
  Layout_NextPageFn nextPage;
  Layout_FinishPageFn finishPage;
  Layout_State *parent;
  Layout_State *next;
  Layout_State *previous;
  Layout_StateList *children;
  Layout_State *twin;
  int32_t isFootnoteArea;
  BoundingBox contentBox;
  Layout_Counter **counters;  // the head lives in the family's first state
  Layout_PageDesc *pageDesc;
  BoundingBox *sharedArea1;
  BoundingBox *sharedArea2;
  int32_t flowMode;
  ArrayListPtr *footnoteRefs;
  int32_t *tableInProgress;
  int32_t *tableBlock;
  int32_t drawingmlDirect;
  int32_t drawingmlDirectCompanion;
  int32_t containingWidth;
  int32_t largestFontSize;
  int32_t largestLineHeight;
  Layout_StateShared *shared;
  Layout_Iter *iterator;  // of the block being filled
  Layout_PageRecord *pageRecord;
  uint32_t bunchedFlags;  // 1: no top border, 2: no bottom border
  int32_t lineWidth;
  int32_t listOffsetX;  // moves of a complex block's display list
  int32_t listOffsetY;
  int32_t heightReference;
  int32_t labelEndsInTab;
  // Carried by the first state of a family, reached by every state through the pointers above.
  Layout_Counter *counterHead;
  int32_t tableInProgressFlag;
  int32_t tableBlockFlag;
  Layout_RotatedText rotated;
  Layout_EarlierBreak earlierBreak;
  // While a run against the block's direction fills a list of its own: the line's list.
  Edr_Layout_List *lineList;
  // A shrink-to-fit block aligned right or centred: how far its content's left edge lies right of its
  // content start, for the block that lays it out.
  int32_t shrinkLeftOffset;
  // The table layout of a table part, and the record of a cell state (layout/tableinfo.h); not owned.
  Layout_TableData *tableData;
  Layout_CellData *cellData;
  Layout_ColData *colData;  // not owned
  // Set while the content of a text box is laid out.
  int32_t inTextBox;
  // The item being laid out is turned or skewed (while a text box with a transform is laid out, its
  // pictures become filled paths that the transform can turn).
  int32_t turnedItem;
  // A table part's next part, or a cell state's continuation in it; how far into the table (the cell) the
  // part (the continuation) starts; the columns of the table portion being laid out (layout/tablelayout.h).
  Layout_State *nextPart;
  int32_t partOffset;
  int32_t portionFirstColumn;
  int32_t portionEndColumn;
  // A page holding a table that goes on to the next page: it waits for the table before it is finished.
  int32_t finishHeld;
};

Layout_State *Layout_State_createFirstState(Edr *document);
Layout_State *Layout_State_create(void);
void Layout_State_copy(Layout_State *destination, const Layout_State *source);
// 0, or 1 when memory runs out.
long Layout_State_newChild(Layout_State *parent, Layout_State **child, int link);
// A child that lays out into a packer and a display list of its own over the area, linked into the parent's
// children when asked: it has the parent as parent, no children, no secondary list and the area's width as
// its containing width. 0, or 1 when memory runs out (nothing then stays made).
long Layout_State_newAreaChild(Layout_State *parent, const BoundingBox *area, int link, Layout_State **child);
// Finishes such a child: its own children first, then its packer goes and its display lists are appended to
// its parent's, and its footnote references are given up. A child finished already is left alone; the first
// error.
long Layout_State_finishAreaChild(Layout_State *child);
void Layout_State_destroy(Layout_State *state);
void Layout_State_finalise(Layout_State *state);

void Layout_StateShared_addRef(Layout_StateShared *shared);
void Layout_StateShared_deleteRef(Layout_StateShared *shared);
long Layout_StateShared_addCommentElement(Layout_StateShared *shared, Edr *document, int32_t number, int32_t property,
                                          Edr_Object *object);

long Layout_State_pushBlock(Layout_State *state);
Layout_BlockFrame *Layout_State_popBlock(Layout_State *state);
void Layout_State_CurrentBlock_init(Layout_State *state, const Edr_Style_Context *style, int32_t staticX,
                                    int32_t blockArgument);
int Layout_State_blockNeedsPacker(const Layout_State *state);

Layout_StateList *Layout_StateList_create(Layout_State *state);
void Layout_StateList_destroy(Layout_StateList *list);
void Layout_StateList_add(Layout_StateList *list, Layout_State *state);
void Layout_StateList_remove(Layout_StateList *list, Layout_State *state);
// Calls each state's finish callback in list order; the first error.
long Layout_StateList_finish(Layout_StateList *list);
void Layout_StateList_recDestroy(Layout_StateList *list);
