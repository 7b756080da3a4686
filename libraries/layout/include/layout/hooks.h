// What layout needs of subsystems built above or beside it (notes, selections, master pages, tables,
// columns, frames, drawings, charts, widgets, views, wrapping objects, borders, animations, pan-and-zoom,
// block placement), reached through a table that stays empty until those subsystems install their
// operations. An absent operation is skipped: the flow goes on without what it would have added.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;
struct Layout_Iter;
struct Layout_PageDesc;
struct Font_Handle;
struct Margin;
struct ObjInfo;
struct DisplayCont;
struct BoundingBox;
struct TabularStructure;
struct Edr_Layout_List;
struct Edr_Layout_StaticObject;
struct Layout_TextAttrs;
struct Layout_LineTabs;
struct Layout_Edges;
struct Layout_Label;
struct Layout_Fill_Params;
struct WidthsState;

struct Layout_Hooks {
  // Gives a new child state its own claim on the footnote-reference list it copied; 0 or an error.
  long (*claimFootnoteRefs)(Layout_State *child);
  // Adds a text selection spanning a comment's range to the document's comment selections.
  long (*addCommentSelection)(Edr *document, Edr_Object *start, int32_t startOffset, Edr_Object *end,
                              int32_t endOffset);
  // A laid-out object's kind, box (in its own coordinates) and text font, and its vertical placement.
  int (*objectIsText)(const Edr_Layout_StaticObject *object);
  void (*objectGetBox)(const Edr_Layout_StaticObject *object, int32_t *y0, int32_t *y1);
  void (*objectGetFont)(const Edr_Layout_StaticObject *object, Font_Handle **font, int32_t *size);
  void (*objectSetVerticalAlignment)(Edr_Layout_StaticObject *object, int32_t offset, int32_t code);

  // Block placement: fills the block of the iterator line by line into the state's free areas.
  long (*placeBlock)(Layout_State **layout, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                     Margin *margins);

  // Master pages: chooses the page's headers, footers and watermarks from the section style and lays them
  // out, reporting the heights the header and the footer take; the Hangul form runs once more at a
  // section's end with the carried values.
  long (*masterPageGroups)(Layout_State *page, Edr_Style_Context *sectionStyle, int32_t *headerHeight,
                           int32_t *footerHeight);
  long (*masterPageForHangul)(Layout_State *page, int32_t carried[3], int32_t *pageOffset);

  // Notes and annotations.
  // The section's style and the values of its block layout (offsets, margins, flags) go with the section.
  int (*sectionHasSamePageFootnotes)(Edr *document, Edr_Object *section, Edr_Style_Context *sectionStyle);
  long (*processSectionEndnotes)(Layout_State **state, Edr_Object *section, int lastSection,
                                 Edr_Style_Context *sectionStyle, int32_t left, int32_t right, Margin *margins,
                                 uint32_t flags);
  long (*processSectionFootnotes)(Layout_State **state, Edr_Object *section, int lastSection,
                                  Edr_Style_Context *sectionStyle, int32_t left, int32_t right, Margin *margins,
                                  uint32_t flags);
  long (*processSectionAnnotations)(Layout_State **state, Edr_Object *section, Edr_Style_Context *sectionStyle,
                                    int32_t left, int32_t right, Margin *margins, uint32_t flags);
  long (*footnoteRefCreateStateList)(Layout_State *page);
  void (*footnoteRefCleanUpState)(Layout_State *page);
  long (*footnoteRefClaimList)(Layout_State *to, Layout_State *from);
  long (*layoutFootnoteContinuationSeparator)(Layout_State *footnoteArea);

  // Wrapping objects placed behind, in front of or around the text of a block (layout/wrapping.h).
  long (*handleWrappingObjects)(Layout_State *state, Edr_Style_Context *style, Edr_Object *group, int32_t originX,
                                int32_t originY, int32_t pass);

  // The page's own border and background object made from the page style; none when it has neither.
  long (*makeBorderObject)(Layout_State *state, Edr_Style_Context *style, const BoundingBox *box,
                           Edr_Layout_StaticObject **object);

  // Presentation animations of a finished page.
  long (*buildAnimations)(Layout_State *page);
  // Restores the selection highlight on a finished page; *highlighted when the page holds some.
  long (*restoreHighlightPage)(Edr *document, DisplayCont *root, int *highlighted);
  // Whether the document has a selection or comment selections to restore.
  int (*hasSelection)(Edr *document);
  // The first object of the document's selection.
  Edr_Object *(*selectionStart)(Edr *document);
  int (*hasCommentSelections)(Edr *document);

  // The pan-and-zoom table of a page.
  long (*tabularStructureCreate)(TabularStructure **out);
  void (*tabularStructureDestroy)(TabularStructure *table);
  long (*processViewPanorel)(Layout_State *state, Edr_Object *view, Edr_Layout_List *target);
  long (*processBlockPanorel)(Layout_State **layout, Edr_Style_Context *style, Edr_Object *object, Margin *margins);

  // Table, column, frame, drawing, chart and widget layout. An absent table layout answers 4099, so that
  // tables fall back to block layout.
  long (*processTable)(Layout_State **state, const ObjInfo *item, Margin *margins);
  // Drops the table grids cached under the group (a section, before it is laid out again).
  void (*tableDropCache)(Layout_State *state, Edr_Object *group);
  // A table's or cell's box fill from its style, and the parameters of its background image or fill id
  // (*params stays null when the style gives neither); freeing those parameters. Without them table and
  // cell boxes have no fill.
  long (*tableFill)(Layout_State *state, Edr_Style_Context *style, Edr_Layout_StaticObject *box,
                    Layout_Fill_Params **params);
  void (*fillParamsDestroy)(Layout_Fill_Params *params);
  // Content widths of table cells: an image leaf reports its width through the widths state, and a form
  // control is laid out into the scratch list to give its box. Without them both count nothing.
  long (*imageGetWidth)(WidthsState *widths, const ObjInfo *item);
  long (*layoutGUI)(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, BoundingBox *box, int32_t width,
                    int32_t height, int32_t *verticalOffset, Edr_Layout_List *list, int fixedSize);
  long (*processColumns)(Layout_State **state, const ObjInfo *item, Margin *margins);
  long (*processFrames)(Layout_State **state, const ObjInfo *item, Margin *margins);
  int (*hasFrameData)(Layout_State *state, Edr_Object *object);
  long (*processDrawing)(Layout_State **state, const ObjInfo *item, Margin *margins);
  int (*isChart)(Edr *document, Edr_Object *object);
  long (*processChart)(Layout_State **state, const ObjInfo *item, Margin *margins);
  // A chart group of a drawing's chart frame, drawn into the state with its top-left corner at the frame's
  // (y down).
  long (*processChartAt)(Layout_State *state, const ObjInfo *item, int32_t x, int32_t y);
  int (*widgetIsHiddenInput)(Edr_Object *group);
  long (*processGUIComponent)(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t width,
                              int32_t height);
  // Destroys the document's comment selections before a pass builds them again.
  void (*clearCommentSelections)(Edr *document);
  // Whether the document has footnotes or endnotes in the normal flow, and whether an object is a note.
  int (*documentHasNotes)(Edr *document);
  int (*isFootnote)(Edr *document, Edr_Object *object);
  // The outline level of a presentation list item.
  int32_t (*outlineLevel)(Edr *document, Edr_Object *item);
  // Marks the page's thumbnail as needing to be drawn again.
  void (*thumbnailUpdateRequired)(Edr *document, int32_t section, int32_t page);
  // Places a float's box in the free areas; 4099 when no area takes it.
  long (*floatObjects)(Layout_State **state, BoundingBox *box);

  // Line filling: lays the iterator's inline items into the state's line list between *lineStart and
  // *lineEnd (both moved as items are placed) and answers the line's stop code (0, 4100 to 4106) or an error.
  long (*placeLineSegment)(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t *lineStart,
                           int32_t *lineEnd, int32_t contentWidth, int *skipLeadingTabs, int32_t areaLeft);
  // A text object of count characters ending at x on the baseline, added to the list.
  long (*createTextObject)(Layout_State *state, Edr_Layout_List *list, const Layout_TextAttrs *attrs,
                           const char16_t *text, int32_t count, int32_t endX, int32_t baseline);
  // List labels and tab stops: the label of a list item (placed against the first line, whose indent it may
  // change), the tab stops of a line, the move to the next tab stop after a label, and the label joined into
  // the first line (its box into the line box; a line without height takes the label's).
  long (*makeLabel)(Layout_State *state, Layout_Iter *iter, Edr_Style_Context *style, int32_t *indent,
                    Layout_Label *label);
  long (*applyTabbing)(Layout_State *state, Edr_Style_Context *style, int32_t contentWidth, int nonPaged,
                       int32_t origin, Layout_LineTabs *tabs);
  void (*releaseTabbing)(Layout_LineTabs *tabs);
  int32_t (*moveToNextTabstop)(Layout_State *state, Layout_LineTabs *tabs, int32_t x, int automaticTab,
                               int ignoreLineEnd);
  long (*placeLabel)(Layout_State *state, Layout_Label *label, Edr_Layout_List *line, int32_t baseline, int32_t lineTop,
                     BoundingBox *lineBox, int32_t *lineHeight);
  // Picture bullets: the picture of a drawing blip, or the list image of an id and its URL, as an image object
  // of the height and its own width.
  long (*makePictureBullet)(Layout_State *state, Edr_Style_Context *style, int32_t blip, int32_t height,
                            Edr_Layout_StaticObject **image);
  long (*makeListImage)(Layout_State *state, Edr_Style_Context *style, int32_t imageId, const char16_t *url,
                        int64_t urlLength, int32_t height, Edr_Layout_StaticObject **image);
  // A label's Content with its field substitutions applied: a new terminated string (*text), or none when
  // nothing was substituted.
  long (*applySubstitutions)(Layout_State *state, Edr_Style_Context *style, const char16_t *content, int64_t length,
                             char16_t **text);
  // Notes: the note line counts of a line, and the footnotes referenced from it.
  void (*resetNoteLineCounts)(Layout_State *state);
  void (*undoNoteLineCounts)(Layout_State *state);
  long (*processFootnotesInStateRefList)(Layout_State **state);
  // The border and background object of a block's (or list label's) content box from its border and
  // padding edges, for the model object (or none); a background picture goes into the list, the object to
  // the caller, none when nothing needs drawing.
  long (*makeBlockBorderObject)(Layout_State *state, Edr_Layout_List *list, Edr_Object *group,
                                Edr_Style_Context *style, const BoundingBox *box, const Layout_Edges *borders,
                                const Layout_Edges *padding, Edr_Layout_StaticObject **object);
  // Marquee timers of a scrolling container, started with the content's width and height.
  long (*marqueeInitialise)(Layout_State *state, DisplayCont *container, int32_t width, int32_t height);
  // Whether an object lies in an annotation.
  int (*isAnnotation)(Edr *document, Edr_Object *object);
  // Told where a block starts (final 0) or where it would start (1).
  long (*blockPosition)(Layout_State *state, Edr_Style_Context *style, Edr_Object *group, int32_t x, int32_t top,
                        int first);
};

// The installed table; every member is NULL until its subsystem fills it.
Layout_Hooks *Layout_getHooks(void);
