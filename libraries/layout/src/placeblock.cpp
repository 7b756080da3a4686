/*
 * Lays out one block into the free areas of the current page or column: it works out the content
 * offsets, fills and places line after line, and ends with the border, the claimed space and the
 * bottom margin. Layout_placeBlock runs these steps in that order and stops at the first error;
 * they share a Block record beside the Layout_State. Each pass of the line loop takes a free area
 * from the packer, has a hook fill the line from the iterator, measures, aligns and claims it,
 * then deals with nested blocks and breaks. A change of page or column can replace the
 * Layout_State, so it must be read again through the double pointer after such calls. Heights grow
 * upwards: y1 is the top of a box and y0 its bottom.
 */
#include "layout/placeblock.h"

#include <climits>
#include <cstdint>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/labels.h"
#include "layout/linespace.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/utils.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/saturate.h"
#include "pal/thread.h"

namespace {

// How many pages in a row without room for text a block passes over before it gives up.
constexpr int32_t kFullPagesPassed = 4096;

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// The table itself must exist, as it is dereferenced unchecked. Single hooks in it may be null, so
// each is tested before it is called.
Layout_Hooks &hooks() { return *Layout_getHooks(); }
// A missing style reads as 0, the same value the code here treats as a property that is not set.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}
// True only if the property holds a line height record; otherwise the caller's record is left as
// it was. The spacing before and after a paragraph is read through this when it is given as a line
// height rather than as a plain length.
bool lineHeightValue(const Edr_Style_Context *s, int32_t p, Layout_LineHeightRecord *r) {
  Edr_Style_Property prop;
  Edr_Style_clearProperty(&prop);
  if (s == nullptr ||
      Edr_Style_getProperty(s, p, nullptr, prop.data.bytes) != V::Edr_Style_PropertyValue_Kind_LineHeight ||
      prop.data.pointer == nullptr)
    return false;
  const auto *lh = static_cast<const Edr_Style_LineHeight *>(prop.data.pointer);
  *r = {1, lh->kind, lh->value};
  return true;
}

// Where a line's drawings add their containers to the page: the end of the chain that takes a container's
// new children (a group container's children, any other container's own chain), as it was before the line.
struct ContainerMark {
  DisplayCont *container;
  DisplayCont *last;  // null: a group container without children
};

// Walks to the tail from the group's first child or, for other kinds, from the container itself.
// In the second case the tail is at least the container, so a null tail can only mean an empty
// group (or no container at all).
ContainerMark markContainer(DisplayCont *container) {
  ContainerMark m{container, nullptr};
  if (container == nullptr) return m;
  DisplayCont *chain = container->kind == display_cont::kGroup ? container->first.children : container;
  while (chain != nullptr && chain->next != nullptr) chain = chain->next;
  m.last = chain;
  return m;
}

// The containers added since the mark go: the line whose drawings made them is laid out again, and only the
// boxes of the line that stays show its drawings.
void dropContainersSince(const ContainerMark &m, DisplayCont *container) {
  // If the state now has another container than the marked one, the mark belongs to a different
  // chain and nothing may be cut.
  if (m.container == nullptr || m.container != container) return;
  DisplayCont *rest = nullptr;
  // The chain is cut before its rest is destroyed, so the page keeps no pointer to freed
  // containers. With no tail in the mark, all children the group has now came after it.
  if (m.last != nullptr) {
    rest = m.last->next;
    m.last->next = nullptr;
  } else if (container->kind == display_cont::kGroup) {
    rest = container->first.children;
    container->first.children = nullptr;
  }
  DisplayCont_destroy(rest);
}

// Taken once before a line is first filled and used before it is filled again. Dropping leaves the
// marked tails in place, so the same marks serve for several refills of one line.
struct LineContainers {
  ContainerMark root{}, second{};
  bool marked = false;
  // Without direct drawing no mark is taken, and drop then does nothing.
  void mark(const Layout_State *s) {
    marked = s->drawingmlDirect != 0;
    if (!marked) return;
    root = markContainer(s->rootContainer);
    second = markContainer(s->secondContainer);
  }
  void drop(Layout_State *s) const {
    if (!marked) return;
    dropContainersSince(root, s->rootContainer);
    dropContainersSince(second, s->secondContainer);
  }
};

// Without text layout the line filling hands every inline item on and places nothing: blocks nested in
// the flow are still laid out, and lines only take the height of their font.
long passInlineItems(Layout_State *state, Layout_LineTabs *, Layout_Iter *iter, int32_t *, int32_t *, int32_t, int *,
                     int32_t) {
  // Items are read and let go until the flow ends or something turns up that is not plain inline
  // content. That item is put back, so the next read of the iterator returns it, and both cases
  // end the line with the same code.
  for (;;) {
    ObjInfo item{};
    if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
    if (item.object == nullptr) return kLayout_LineBlockEnd;
    if (Layout_isBlockLevel(item.style, item.object) || Layout_isAbsolutePosition(item.style, item.object) ||
        Layout_isInlinePosition(item.object) || Layout_isBreakInLine(item.style, item.object)) {
      Layout_Iter_requeueFrom(iter, &item);
      return kLayout_LineBlockEnd;
    }
    (void)state;
  }
}

// No-break spaces are not in this set, so text made of them counts as content.
bool separator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

// A line after the first does not start with text that only separates words.
long dropSeparators(Layout_State *state, Layout_Iter *iter) {
  // Items are dropped whole or not at all. With the items " ", "\n" and " a", the first two go and
  // the third is put back with its leading space. An item without text, such as a picture, also
  // ends the search.
  for (;;) {
    ObjInfo item{};
    if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
    if (item.object == nullptr) return 0;
    const char16_t *text = nullptr, *start = nullptr;
    uint32_t length = 0;
    Layout_getText(state, &item, &text, &start, &length);
    bool only = text != nullptr && length > 0;
    for (uint32_t i = 0; only && i < length; i++) only = separator(text[i]);
    if (!only) {
      Layout_Iter_requeueFrom(iter, &item);
      return 0;
    }
  }
}

// What one block keeps while its lines are filled.
struct Block {
  Edr_Object *group;
  Edr_Style_Context *style;
  Layout_Iter *iter;
  Margin *margins;
  Layout_Family family;
  int32_t docType;
  int32_t contentWidth;
  // Width of the content box when it is definite, without padding and borders; it starts as the
  // available width and is 0 for tables and cells.
  int32_t clipWidth;
  // Nonzero if the width comes from the style and not from the room available.
  int definite;
  // Height from the style, or -1 if there is none; this is why the tests for it read >= 0.
  int32_t height;
  // Indent of the next line. A line uses it up and sets it to 0, and a line that is thrown back
  // must restore it.
  int32_t indent;
  uint16_t textAlign;
  uint16_t whiteSpace;
  Layout_LineHeightRecord record;
  int32_t grid;
  Layout_Label label;
  // Union of the lines and nested blocks placed in the current layout area. It is invalidated on
  // each move to a new area, as coordinates from the old one mean nothing there.
  BoundingBox blockBox;
  // Extent of the floats, kept apart because a block does not always grow to enclose them;
  // endBlock decides.
  BoundingBox floatBox;
  int32_t contentTop;
  // Most negative indent applied on the left so far, 0 if none was. The border is widened by it so
  // that it encloses hanging text.
  int32_t minIndentLeft;
  int32_t minIndentRight;
  int32_t lines;
  int skipLeadingTabs;
  // Set once the position hook has been called for a line with content.
  int told;
  // Whether this block has put anything on the current page. It keeps breaks from leaving an empty
  // page behind and lets an overly tall line stay at the top of a page.
  int placedOnPage;
  // Both flags outlive a single nested block: omitBordersOfBunchedParagraphs gets their addresses
  // for each nested block in a Word document.
  int topCarried;
  int bottomCarried;
  // Margin interruptions counted before the block began; a different count at the end means that
  // something in the block separated its top margin from its bottom one.
  uint32_t startInterruptions;
};

// Returns a copy, so a value read earlier still describes the old area after the packer has moved
// on.
BoundingBox layoutArea(Layout_State *s) { return *Packer_getLayoutArea(s->packer); }

// Reports the left edge outside the block's border: the left margin is taken back out of the
// content offset. With an area at 100, a content offset of 30 and a margin of 20, x is 110. It is
// called with first = 1 before the lines, and with 0 at the first line with content or, failing
// that, at the block's end.
long tell(Layout_State *s, Block &b, int first) {
  if (hooks().blockPosition == nullptr) return 0;
  BoundingBox a = layoutArea(s);
  return hooks().blockPosition(s, b.style, b.group,
                               pal::saturate32(int64_t{a.x0} + s->current.contentLeft - s->current.margins.left),
                               b.contentTop, first);
}

// The block's anchored objects, from its content origin: those painted behind or in front of the text, then
// those its lines flow around.
long wrappingObjects(Layout_State *s, Block &b) {
  if (s->handleWrapping == nullptr || s->flowMode != kLayout_FlowPaged) return 0;
  const int32_t x = pal::saturate32(int64_t{layoutArea(s).x0} + s->current.contentLeft);
  long err = s->handleWrapping(s, b.style, b.group, x, b.contentTop, 0);
  return err != 0 ? err : s->handleWrapping(s, b.style, b.group, x, b.contentTop, 1);
}

// Derives widths, indent and content offsets from the style before anything is placed. The edge
// suppression has to come before the content offsets, because these add up the same margins,
// borders and padding.
void setUp(Layout_State *s, Block &b) {
  Layout_CurrentBlock &c = s->current;
  using namespace layout_block;
  // These settings belong to the page and not to the block, so a later block on the same page
  // overwrites what an earlier one set.
  if (b.family == kLayout_FamilyHwp && s->pageDesc != nullptr) {
    Layout_PageDesc &d = *s->pageDesc;
    if (valueOf(b.style, P::Edr_Style_PropertyType_WenaxHidePageNumber) == V::Edr_Style_PropertyValue_On)
      d.hidePageNumber = 1;
    int32_t n = 0;
    if (Layout_Style_getNumber(b.style, P::Edr_Style_PropertyType_WenaxHeaderId, &n)) d.headerId = n;
    if (Layout_Style_getNumber(b.style, P::Edr_Style_PropertyType_WenaxFooterId, &n)) d.footerId = n;
    if (Layout_Style_getNumber(b.style, P::Edr_Style_PropertyType_WenaxPageNumberId, &n)) d.pageNumberId = n;
    // The offset is chosen so that page + 1 + offset gives the wanted number: for page 4 and a
    // start of 1 it is 1 - 5 = -4.
    if (Layout_Style_getNumber(b.style, P::Edr_Style_PropertyType_WenaxPageNumberStart, &n))
      d.pageNumberOffset = pal::saturate32(int64_t{n} - (int64_t{d.page} + 1));
  }
  int32_t given = 0;
  // Remembered for the white space test below, where a cell with a given width does not honour
  // nowrap.
  if (c.display == V::Edr_Style_PropertyValue_TableCell &&
      Layout_Style_getLength(b.style, P::Edr_Style_PropertyType_Width, &given))
    s->blockFlags |= kCellWidthGiven;
  Layout_processClear(s, b.style);
  // Read after clearing. The width leaves out what the surroundings take on both sides, but not
  // this block's own edges: an area of 1000 with 50 and 30 taken gives 920.
  BoundingBox a = layoutArea(s);
  int64_t w = int64_t{a.x1} - a.x0 - c.staticX - c.blockArgument;
  b.contentWidth = pal::saturate32(w);
  b.clipWidth = b.contentWidth;
  const int64_t sides = int64_t{c.padding.left} + c.padding.right + c.borders.left + c.borders.right;
  // A table or cell gets no definite width here. An absolute block gets a definite one in every
  // case. Any other block with a given width is definite only if that width and its margins fit
  // the area. The given width includes padding and borders: 400 with 10 of padding and 2 of border
  // on each side leaves 376.
  if (c.display == V::Edr_Style_PropertyValue_Table || c.display == V::Edr_Style_PropertyValue_TableCell) {
    b.clipWidth = 0;
  } else if (c.position == V::Edr_Style_PropertyValue_Absolute) {
    b.clipWidth = pal::saturate32(w - sides);
    b.definite = 1;
  } else if ((s->blockFlags & kWidthGiven) && c.width > 0) {
    b.clipWidth = pal::saturate32(int64_t{c.width} - sides);
    b.definite = int64_t{c.width} + c.margins.left + c.margins.right <= int64_t{a.x1} - a.x0;
  }
  b.height = -1;
  int32_t h = 0;
  if (Layout_Style_getHeight(b.style, &h, 1, b.contentWidth)) b.height = h;
  b.indent = 0;
  int32_t indent = 0;
  if (Layout_Style_getRelOrAbsLength(b.style, P::Edr_Style_PropertyType_TextIndent, &indent, b.contentWidth) &&
      valueOf(b.style, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment) == 0)
    b.indent = indent;
  // Flows that are not paged tame indents. One above the limit shrinks to 1/128 of the content
  // width, so 100 for 12800; a mildly negative one becomes 0, while one below the negative limit
  // is kept.
  if (s->flowMode != kLayout_FlowPaged) {
    int32_t limit = kLayout_IndentLimit;
    if (b.indent > limit) b.indent = b.contentWidth / 128;
    if (b.indent < 0 && b.indent >= kLayout_ReflowNegativeLeftLimit) b.indent = 0;
  }
  // Edge suppression set by the parent.
  uint32_t mask = c.edgeMask;
  // The value 16 is no set of edges: it only removes the top margin, and only for HTML content
  // inside a table.
  if (mask == 16) {
    if (b.docType == edr_doctype::kHtml && s->tableInProgress != nullptr && *s->tableInProgress) c.margins.top = 0;
  } else {
    // The bits 1, 2, 4 and 8 stand for left, right, top and bottom, so 5 clears the left and top
    // edges.
    if (mask & 1) c.margins.left = c.borders.left = c.padding.left = 0;
    if (mask & 2) c.margins.right = c.borders.right = c.padding.right = 0;
    if (mask & 4) c.margins.top = c.borders.top = c.padding.top = 0;
    if (mask & 8) c.margins.bottom = c.borders.bottom = c.padding.bottom = 0;
  }
  // This flag holds back the claim for one block and is used up here. A block with all four edges
  // suppressed does not get the claim either; without it endBlock reserves no space for the block
  // as a whole.
  if (s->blockFlags & 0x4000u)
    s->blockFlags &= ~0x4000u;
  else if (mask != 15)
    s->blockFlags |= kClaim;
  // Content offsets.
  const bool rtlPptx = b.docType == edr_doctype::kPptml && c.direction == V::Edr_Style_PropertyValue_Rtl;
  int64_t leftSums = int64_t{c.margins.left} + c.borders.left + c.padding.left;
  int64_t rightSums = int64_t{c.margins.right} + c.borders.right + c.padding.right;
  // Right-to-left presentation text mirrors its sides: with sums of 30 on the left and 10 on the
  // right, the content starts 10 from the left.
  if (rtlPptx) {
    int64_t t = leftSums;
    leftSums = rightSums;
    rightSums = t;
  }
  int64_t left = c.staticX + leftSums;
  // Outside paged flow an offset that would eat more than 7/10 of the width, or one slightly too
  // far left, is replaced. With a content width of 1280, offsets above 896 become -10.
  if (s->flowMode != kLayout_FlowPaged && (left > int64_t{b.contentWidth} * 7 / 10 ||
                                           (left >= kLayout_ReflowNegativeLeftLimit && left < -(b.contentWidth / 128))))
    left = -(b.contentWidth / 128);
  c.contentLeft = pal::saturate32(left);
  if (b.definite) {
    // With a definite width, the right offset is what remains. If nothing does, the width gives
    // way and not the left offset: an area of 1000, left 100 and width 950 give -50, so the width
    // becomes 900 and the right offset 0.
    int64_t right = int64_t{a.x1} - a.x0 - b.clipWidth - left;
    if (right < 0) {
      b.clipWidth = pal::saturate32(b.clipWidth + right);
      right = 0;
    }
    c.contentRight = pal::saturate32(right);
  } else {
    int64_t right = c.blockArgument + rightSums;
    // Offsets wider than the area would give a negative width, so the right one is cut back until
    // the content is exactly 0 wide: an area of 100 with 70 and 50 ends with 70 and 30.
    if (int64_t{a.x1} - a.x0 - left - right < 0) {
      b.contentWidth = 0;
      right = int64_t{a.x1} - a.x0 - left;
    }
    c.contentRight = pal::saturate32(right);
  }
  b.textAlign = Layout_Style_getTextAlign(b.style);
  b.whiteSpace = valueOf(b.style, P::Edr_Style_PropertyType_WhiteSpace);
  const bool inCell =
      c.display == V::Edr_Style_PropertyValue_TableCell || (s->tableInProgress != nullptr && *s->tableInProgress);
  // Text in a cell whose width is given has to wrap, or it would run out of the cell.
  if (b.whiteSpace == V::Edr_Style_PropertyValue_Nowrap && inCell && (s->blockFlags & kCellWidthGiven))
    b.whiteSpace = V::Edr_Style_PropertyValue_Normal;
  Layout_readLineHeight(b.style, &b.record);
  b.grid = Layout_readGridHeight(b.style);
}

// Step to the first area of the next page or column; the block's offsets stay as they were.
long nextArea(Layout_State **layout, Block &b, BoundingBox **area) {
  // The step may swap the state along with its current block, so the offsets are saved by value
  // and written into whichever state comes back.
  Layout_CurrentBlock kept = (*layout)->current;
  // A page whose body a long footnote going on from the page before fills has no room left: the text goes on
  // on the next page that has some. Pages made anew always have room, so this ends; the bound is a guard.
  for (int32_t pages = 0; pages < kFullPagesPassed; pages++) {
    Layout_State *before = *layout;
    if (long err = Layout_nextPageFirstArea(layout, area, kPacker_TopLeft, b.margins); err != 0) return err;
    // Also stops when the state did not change: no new page or column was entered, so another
    // attempt would find the same thing.
    if (*area != nullptr || *layout == before) break;
  }
  Layout_State *s = *layout;
  s->current.contentLeft = kept.contentLeft;
  s->current.contentRight = kept.contentRight;
  // Left on the new page for the case that the block is resumed there: Layout_placeBlock reads the
  // indent and the label flag back from here.
  if (s->pageDesc != nullptr) {
    s->pageDesc->indentPending = b.indent != 0;
    s->pageDesc->pendingIndent = b.indent;
    s->pageDesc->labelPending = b.label.list != nullptr;
  }
  // A null area together with a return of 0 means that no further room was found; the return value
  // alone does not tell.
  if (*area == nullptr) return 0;
  // Everything placed so far lies in the area just left, so the block starts over as if empty at
  // the top of the new one.
  b.placedOnPage = 0;
  Layout_Box_invalidate(&b.blockBox);
  b.contentTop = (*area)->y1;
  BoundingBox a = layoutArea(s);
  // The top margin is the distance from the area's top to its first free space, 40 for 800 and
  // 760. Since new margins can change what is free, the first free area is asked for again.
  Packer_setMargins(s->packer, kept.contentLeft, kept.contentRight, pal::saturate32(int64_t{a.y1} - (*area)->y1), 0);
  Packer_firstFreeArea(s->packer, area, kPacker_TopLeft);
  return 0;
}

// Reserves a box in the packer. An empty or inverted box counts as success and reserves nothing.
long placeBox(Layout_State *s, Block &b, const BoundingBox &box) {
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return 0;
  if (long err = Packer_place(s->packer, &box); err != 0) return err;
  // The box may have used up the layout area and made the packer open another. The block's box
  // then starts again from the top of that one.
  if (Packer_hasStartedNewLayoutArea(s->packer)) {
    Layout_Box_invalidate(&b.blockBox);
    b.contentTop = layoutArea(s).y1;
  }
  return 0;
}

// The block's end: spacing after, box, clipping, border, claim, bottom margin and the packer's margins.
long endBlock(Layout_State **layout, Block &b) {
  Layout_State *s = *layout;
  Layout_CurrentBlock &c = s->current;
  using namespace layout_block;
  // No line had content, so the hook has not heard of the block since the call made before its
  // lines.
  if (!b.told)
    if (long err = tell(s, b, 0); err != 0) return err;
  Edr_Object *next = nullptr;
  // Spacing after applies only between siblings, so the last block of its parent gets none. Only
  // the existence of the sibling matters, so its handle is released at once.
  if (s->document != nullptr && b.group != nullptr && Edr_Obj_getNextSibling(s->document, b.group, &next) == 0 &&
      next != nullptr) {
    Edr_Obj_releaseHandle(s->document, next);
    Layout_LineHeightRecord after{};
    if (lineHeightValue(b.style, P::Edr_Style_PropertyType_MarginBottom, &after) && Layout_Box_valid(&b.blockBox)) {
      // A multiple comes back in hundredths: a result of 1200 lowers the bottom by 12. Other kinds
      // are lengths and used as they are.
      int32_t drop = after.kind == kLayout_LineMultiple ? Layout_PowerPoint_lineHeight(s, &after) / 100 : after.value;
      b.blockBox.y0 = pal::saturate32(int64_t{b.blockBox.y0} - drop);
    }
  }
  // Only blocks with a given width or height, and absolute, floated or overflow-hiding ones, grow
  // around their floats. For the rest, floats may hang out below the block and the following text
  // flows beside them.
  if ((s->blockFlags & (kWidthGiven | kAbsolute | kOverflowHidden | kFloated)) ||
      valueOf(b.style, P::Edr_Style_PropertyType_Height) != V::Edr_Style_PropertyValue_Auto)
    Layout_Box_join(&b.blockBox, &b.floatBox);
  BoundingBox a = layoutArea(s);
  const int32_t contentStart = pal::saturate32(int64_t{a.x0} + c.contentLeft);
  const bool shrinkAligned =
      (s->blockFlags & kWidthFromContent) && !b.definite &&
      (b.textAlign == V::Edr_Style_PropertyValue_Right || b.textAlign == V::Edr_Style_PropertyValue_Center);
  // Reset for each block, so that no value from a nested block remains. With content starting at
  // 100 and its centred text at 340, the offset becomes 240.
  s->shrinkLeftOffset = 0;
  if (Layout_Box_valid(&b.blockBox)) {
    // A block that takes its width from its aligned content keeps where that content starts; the block
    // laying it out moves it.
    if (shrinkAligned)
      s->shrinkLeftOffset = pal::saturate32(int64_t{b.blockBox.x0} - contentStart);
    else
      b.blockBox.x0 = contentStart;
    if (b.blockBox.y1 < b.contentTop) b.blockBox.y1 = b.contentTop;
  } else {
    // An empty cell ends here, without border, claim or margins. Other empty blocks get a box of
    // no size at their content start, which gives the border and the joins below a valid position.
    if (c.display == V::Edr_Style_PropertyValue_TableCell) return 0;
    b.blockBox = {contentStart, b.contentTop, contentStart, b.contentTop};
  }
  // With an after pseudo-element the block is cleared once more and stretched down to the first
  // free space, so that it takes in floats longer than its text.
  if (Edr_Style_Context_hasAfterPseudoElem(b.style)) {
    Layout_processClear(s, b.style);
    BoundingBox *area = nullptr;
    if (Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft) != nullptr && area->y1 < b.blockBox.y0)
      b.blockBox.y0 = area->y1;
  }
  // Clipping gets the box by address, so it comes before the box is joined to the extent and used
  // for border and claim. Without a definite width the content's own width is used, but no more
  // than the content width.
  if (((s->blockFlags & kOverflowHidden) && b.family == kLayout_FamilyHtml) || (s->blockFlags & kMarquee)) {
    int32_t width = b.definite ? b.clipWidth : pal::saturate32(int64_t{b.blockBox.x1} - b.blockBox.x0);
    if (!b.definite && width > b.contentWidth) width = b.contentWidth;
    if (long err = Layout_clipBlock(s, b.group, b.style, &b.blockBox, width, b.height); err != 0) return err;
  }
  Layout_Box_join(&s->extentBox, &b.blockBox);
  bool textBox = valueOf(b.style, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment) != 0;
  // A table or cell laid out inside a table has its box drawn by the table layout.
  bool tableBox = (c.display == V::Edr_Style_PropertyValue_Table || c.display == V::Edr_Style_PropertyValue_TableCell) &&
                  s->tableInProgress != nullptr && *s->tableInProgress;
  if (!Layout_isSectionGroup(b.group, s->document) && !textBox && !tableBox) {
    BoundingBox border = b.blockBox;
    // The content box lies between the content offsets: the block's own margins, borders and padding are
    // outside it, and the border drawn around it must stay inside the margins.
    int32_t width = pal::saturate32(int64_t{a.x1} - a.x0 - c.contentLeft - c.contentRight);
    // The indents are negative, so subtracting one widens: with -20 the border starts 20 further
    // left and the width grows by 20, leaving the right edge where it was.
    if (b.minIndentLeft < 0) {
      border.x0 = pal::saturate32(int64_t{border.x0} + b.minIndentLeft);
      width = pal::saturate32(int64_t{width} - b.minIndentLeft);
    }
    if (b.minIndentRight < 0) {
      border.x1 = pal::saturate32(int64_t{border.x1} - b.minIndentRight);
      width = pal::saturate32(int64_t{width} - b.minIndentRight);
    }
    int64_t have = int64_t{border.x1} - border.x0;
    bool compliant = s->document != nullptr && Edr_isCompliantLayout(s->document);
    bool shrink = (s->blockFlags & kWidthFromContent) != 0;
    if (b.definite) {
      // Outside paged flow the width between the offsets also limits a definite width.
      int32_t limit = s->flowMode != kLayout_FlowPaged && width < b.clipWidth ? width : b.clipWidth;
      // Normally the border is only widened up to the block's width and content that sticks out
      // keeps its room. A compliant layout sets exactly the block's width, even if the content is
      // wider.
      if (!shrink && !(s->blockFlags & kMarquee) && (have < limit || compliant))
        border.x1 = pal::saturate32(int64_t{border.x0} + limit);
    } else if (!shrink && width <= 0x1FFFFFFE && (have < width || compliant)) {
      border.x1 = pal::saturate32(int64_t{border.x0} + width);
    }
    // A given height is a minimum here and grows downwards from the top: a box from 500 to 450
    // with a height of 80 ends at 420.
    if (b.height >= 0 && int64_t{border.y1} - border.y0 < b.height)
      border.y0 = pal::saturate32(int64_t{border.y1} - b.height);
    // In this flow the border is added only while the display list is still empty.
    bool panorel = s->flowMode == kLayout_FlowPanorel;
    if (!panorel || Edr_Layout_List_hasContent(s->list) == 0)
      if (long err = Layout_addBorder(s, b.group, b.style, &border, &c.borders, &c.padding); err != 0) return err;
  }
  // The claim covers the full width of the area and reaches up to its top, so nothing laid out
  // later lands beside or above the block.
  if (s->blockFlags & kClaim) {
    BoundingBox claim = b.blockBox;
    if (!textBox && b.height >= 0 && int64_t{claim.y1} - claim.y0 < b.height)
      claim.y0 = pal::saturate32(int64_t{claim.y1} - b.height);
    // A bottom border or padding separates the margins inside the block from the one below it. The
    // space for all three is claimed, 10 for a margin of 5, padding 3 and border 2, and the margin
    // is interrupted so that the next one starts afresh.
    if (c.borders.bottom > 0 || c.padding.bottom > 0) {
      int32_t collapsed = b.margins != nullptr ? Margin_value(b.margins) : 0;
      claim.y0 = pal::saturate32(int64_t{claim.y0} - collapsed - c.padding.bottom - c.borders.bottom);
      Layout_Box_join(&s->extentBox, &claim);
      if (b.margins != nullptr) Margin_interrupt(b.margins);
    }
    claim.x0 = a.x0 < claim.x0 ? a.x0 : claim.x0;
    claim.x1 = a.x1 > claim.x1 ? a.x1 : claim.x1;
    claim.y1 = a.y1;
    if (claim.y0 < claim.y1 && claim.x0 < claim.x1)
      if (long err = Packer_place(s->packer, &claim); err != 0) return err;
  }
  // Has to follow the interruption above; otherwise the block's bottom margin would collapse with
  // margins from inside its border.
  if (!Packer_canOverrun(s->packer) && b.margins != nullptr) Margin_collapse(b.margins, c.margins.bottom);
  // Floats can move the flow to another page, which is why the state and its area are read again
  // before the packer's margins are set.
  if (long err = Layout_handleFloats(layout, b.iter, nullptr); err != 0) return err;
  s = *layout;
  int32_t collapsed = 0;
  // If nothing interrupted the margin since the block began, it collapses through the block and is
  // not added here; whoever comes next still sees it.
  if (b.margins != nullptr && Margin_getInterruptions(b.margins) != b.startInterruptions)
    collapsed = Margin_value(b.margins);
  BoundingBox la = layoutArea(s);
  // Hands the sides back to the surroundings and puts the next start below this block: with the
  // area's top at 800, the block's bottom at 600 and a margin of 12, the top margin is 212.
  Packer_setMargins(s->packer, s->current.staticX, s->current.blockArgument,
                    pal::saturate32(int64_t{la.y1} - b.blockBox.y0 + collapsed), 0);
  return 0;
}

// After a line: nested blocks, inline positions and line breaks met in the flow.
long afterLine(Layout_State **layout, Block &b, bool *took) {
  *took = false;
  // Takes at most one item. If it is none of the kinds handled here, it is put back and becomes
  // part of the next line.
  Layout_State *s = *layout;
  ObjInfo item{};
  if (long err = Layout_Iter_getNextObj(b.iter, &item); err != 0) return err;
  if (item.object == nullptr) return 0;
  // A position that wraps with the text belongs to the lines: a picture put back for want of room starts the
  // next one, and a wrapping object is placed where it floats; only the others are laid out here.
  if (Layout_isInlinePosition(item.object) && valueOf(item.style, P::Edr_Style_PropertyType_WenaxTextWrapping) == 0) {
    *took = true;
    // The inline position is laid out as a block of its own, so this block's values are pushed
    // first and popped again afterwards, on error too, from whichever state is current by then.
    if (long err = Layout_State_pushBlock(s); err != 0) return err;
    Layout_State_CurrentBlock_init(s, item.style, 0, 0);
    ObjInfo held = item;
    // A reference of its own keeps the style alive while the nested layout moves the iterator on.
    held.style = Edr_Style_Context_newRef(item.style);
    long err = Layout_processInlinePosition(layout, b.iter, held.style, item.object);
    Edr_Style_Context_destroy(held.style);
    s = *layout;
    s->current.margins.left = 0;
    s->current.margins.right = 0;
    Layout_State_popBlock(s);
    return err;
  }
  if (Layout_isBlockLevel(item.style, item.object) || Layout_isAbsolutePosition(item.style, item.object)) {
    *took = true;
    ObjInfo held = item;
    held.style = Edr_Style_Context_newRef(item.style);
    Layout_Iter_flushLine(b.iter);
    long err = 0;
    // The break is taken only if this block has put something on the page; otherwise it would
    // leave an empty page behind.
    if (b.placedOnPage && Layout_isStateBreak(held.style, item.object)) {
      BoundingBox *area = nullptr;
      err = nextArea(layout, b, &area);
      s = *layout;
    }
    if (err == 0) {
      // Emptied so that afterwards it holds the extent of the nested block alone. That extent is
      // joined to this block's box and shows whether anything was placed.
      BoundingBox saved = s->extentBox;
      Layout_Box_invalidate(&s->extentBox);
      if (b.family == kLayout_FamilyWord) {
        // The style goes in by address, and whatever held.style refers to afterwards is what gets
        // laid out and released below.
        omitBordersOfBunchedParagraphs(s, &held.style, b.iter, &b.topCarried, &b.bottomCarried);
      }
      Layout_State *before = s;
      err = Layout_processBlockObject(layout, &held, s->current.contentLeft, s->current.contentRight, b.margins,
                                      b.placedOnPage ? 0 : 16);
      s = *layout;
      if (s != before) {
        // The nested block went on to a new page or column: what this block placed before lies in the area it
        // left, and must not stretch this block's box (and its claim at the end) over the new one.
        Layout_Box_invalidate(&b.blockBox);
        Layout_Box_invalidate(&saved);
        b.contentTop = layoutArea(s).y1;
        b.placedOnPage = 0;
      }
      if (err == 0) {
        // A master page's section group does not grow with the blocks inside it.
        if (!Layout_isMasterPageSectionGroup(b.group, s)) Layout_Box_join(&b.blockBox, &s->extentBox);
        if (Layout_Box_valid(&s->extentBox)) b.placedOnPage = 1;
      }
      Layout_Box_join(&s->extentBox, &saved);
      s->extentBox = saved;
      if (Layout_Box_valid(&b.blockBox)) Layout_Box_join(&s->extentBox, &b.blockBox);
    }
    Edr_Style_Context_destroy(held.style);
    return err;
  }
  if (Layout_isBreakInLine(item.style, item.object)) {
    *took = true;
    Layout_Iter_flushLine(b.iter);
    // A page or column break moves on at once, and finding no area there ends the block with
    // kLayout_DoesNotFit.
    if (Layout_isStateBreak(item.style, item.object)) {
      BoundingBox *area = nullptr;
      if (long err = nextArea(layout, b, &area); err != 0) return err;
      return area == nullptr ? kLayout_DoesNotFit : 0;
    }
    // Any other break only clears. If that moves the first free space below the block's box, the
    // box is stretched down to it, so the gap belongs to the block.
    Layout_processClear(s, item.style);
    BoundingBox *area = nullptr;
    if (Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft) != nullptr && Layout_Box_valid(&b.blockBox) &&
        area->y1 < b.blockBox.y0)
      b.blockBox.y0 = area->y1;
    return 0;
  }
  Layout_Iter_requeueFrom(b.iter, &item);
  return 0;
}

// Whether the packer has one free area only and the flow can take no further one: the page never breaks.
bool lastAreaLeft(Layout_State *s) {
  if (s->nextPage != nullptr && s->nextPage != Layout_Page_neverBreak) return false;
  BoundingBox *area = nullptr;
  if (Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft) == nullptr) return false;
  return Packer_nextFreeArea(s->packer, &area) == nullptr;
}

// Each pass tries one line. A pass that ends in continue has put no line on the page and has
// restored the indent for the next attempt. Returns 0 when the items are used up, and
// kLayout_DoesNotFit when the flow has no further area.
long lineLoop(Layout_State **layout, Block &b) {
  auto fill = hooks().placeLineSegment != nullptr ? hooks().placeLineSegment : passInlineItems;
  // Tells the next pass that the last one failed, so it looks past the first free area.
  bool retry = false;
  bool firstLine = true;
  int32_t thrownHeight = 0;
  for (;;) {
    Layout_State *s = *layout;
    Layout_CurrentBlock &c = s->current;
    s->lineWidth = Packer_maxWidth(s->packer);
    if (b.whiteSpace == V::Edr_Style_PropertyValue_Nowrap) s->blockFlags &= ~layout_block::kWiderThanContainer;
    s->largestFontSize = 0;
    s->largestLineHeight = 0;
    // A valid box means that something already stands above in this area. The first line, or the
    // first after a change of area, therefore keeps its separators, as do the other white space
    // modes.
    if ((b.whiteSpace == V::Edr_Style_PropertyValue_Normal || b.whiteSpace == V::Edr_Style_PropertyValue_Nowrap ||
         b.whiteSpace == 0) &&
        Layout_Box_valid(&b.blockBox))
      if (long err = dropSeparators(s, b.iter); err != 0) return err;
    if (long err = Layout_handleFloats(layout, b.iter, &b.floatBox); err != 0) return err;
    s = *layout;
    // The point a thrown line returns to. It is set after separators and floats have been taken,
    // so going back does not repeat them.
    Layout_Iter_setCheckPoint(b.iter);
    const int32_t indent = b.indent;
    BoundingBox *area = nullptr;
    Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft);
    bool inTable = s->tableInProgress != nullptr && *s->tableInProgress;
    // The first free area has just refused the line, so the next one is tried, for example the
    // space below a float instead of beside it. If there is none, the first is used after all.
    // Inside a table the first is kept.
    if (retry && !inTable && area != nullptr) {
      Packer_nextFreeArea(s->packer, &area);
      if (area == nullptr) Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft);
    }
    bool wasRetry = retry;
    retry = false;
    if (area == nullptr) {
      if (long err = nextArea(layout, b, &area); err != 0) return err;
      s = *layout;
      if (area == nullptr) return kLayout_DoesNotFit;
    }
    BoundingBox free = *area;
    // The packer is about to open a new area, so the block's box and top must not mix with the old
    // one.
    if (Packer_willStartNewLayoutArea(s->packer)) {
      Layout_Box_invalidate(&b.blockBox);
      b.contentTop = free.y1;
    }
    const int32_t lineTop = free.y1;
    const int32_t spaceLeft = pal::saturate32(int64_t{lineTop} - free.y0);
    int32_t lineStart = free.x0, lineEnd = free.x1;
    const BoundingBox la = layoutArea(s);
    const int32_t contentW = Packer_maxWidth(s->packer);
    Layout_LineTabs tabs{};
    tabs.tab.nextPosition = INT32_MIN;
    const bool rtl = c.direction == V::Edr_Style_PropertyValue_Rtl;
    if (hooks().applyTabbing != nullptr)
      if (long err =
              hooks().applyTabbing(s, b.style, contentW, s->flowMode != kLayout_FlowPaged, rtl ? 0 : la.x0, &tabs);
          err != 0)
        return err;
    const int32_t L = pal::saturate32(int64_t{la.x0} + c.contentLeft);
    const int32_t R = pal::saturate32(int64_t{la.x1} + c.contentRight - contentW - L);
    tabs.leftLimit = L;
    tabs.rightLimit = R;
    tabs.direction = c.direction;
    tabs.lineEnd = lineEnd;
    if (b.indent != 0) {
      bool word = b.family == kLayout_FamilyWord;
      if (rtl) {
        if (!(word && b.indent > 0 && lineEnd < R)) lineEnd = pal::saturate32(int64_t{lineEnd} - b.indent);
        if (b.indent < b.minIndentRight) b.minIndentRight = b.indent;
      } else {
        // A hanging indent in Word documents is skipped if the line already starts right of the
        // content, as beside a float. With content at 100 and an indent of -30, a line starting at
        // 100 moves to 70, but one starting at 180 stays.
        if (!(word && b.indent < 0 && lineStart > L)) lineStart = pal::saturate32(int64_t{lineStart} + b.indent);
        if (b.indent < b.minIndentLeft) b.minIndentLeft = b.indent;
      }
      b.indent = 0;
    }
    if (b.label.list != nullptr && b.label.position == V::Edr_Style_PropertyValue_Inside && b.label.endsWithTab &&
        hooks().moveToNextTabstop != nullptr) {
      // Automatic tabs in binary Word documents; the line end does not stop the move in Word and Hangul ones.
      const bool msWord = b.docType == edr_doctype::kMsWord;
      const bool ignoreLineEnd = msWord || b.docType == edr_doctype::kWordml || b.docType == edr_doctype::kHangul;
      int32_t move = hooks().moveToNextTabstop(s, &tabs, lineStart, msWord, ignoreLineEnd);
      // A tab stop that does not move forward, or lies past the line's end, gives way to a fixed
      // gap: from 100 with an end at 500, a move of 450 would reach 550 and is replaced.
      if (move <= 0 || int64_t{lineStart} + move > lineEnd) move = kLayout_LabelGap;
      lineStart = pal::saturate32(int64_t{lineStart} + move);
      b.label.tabMove = move;
    }
    if (hooks().resetNoteLineCounts != nullptr) hooks().resetNoteLineCounts(s);
    // A change of page may have brought in a state that has no line list yet.
    if (s->inlineList == nullptr) s->inlineList = Edr_Layout_List_create();
    if (s->inlineList == nullptr) {
      if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
      return layout_err::kNoMemory;
    }
    // Filling moves both ends inwards. The old values are needed to fill the line again and,
    // later, to align it within its full width.
    const int32_t startBefore = lineStart, endBefore = lineEnd;
    const int keptSkip = b.skipLeadingTabs;
    LineContainers containers;
    containers.mark(s);
    // Every fill of this line keeps to the stop of an earlier break once the line asked for one.
    bool stopped = false;
    int32_t stop = 0;
    auto fillLine = [&]() {
      s->earlierBreak = {0, 0, stopped ? 1 : 0, stop};
      long filled = fill(s, &tabs, b.iter, &lineStart, &lineEnd, contentW, &b.skipLeadingTabs, la.x0);
      // Cleared right after the fill, so the stop applies to nothing outside this line's filling.
      s->earlierBreak.inForce = 0;
      return filled;
    };
    const uint16_t alignBefore = s->current.textAlign;
    long code = fillLine();
    // The line gave way to a float. The loop starts over, and the call for floats at its top comes
    // before the line is filled again.
    if (code == kLayout_LineFloatDeferred) {
      if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
      Layout_Iter_flushLine(b.iter);
      b.indent = indent;
      continue;
    }
    // Zero and the codes from kLayout_LineBlockEnd to kLayout_LineAlignedTab say how a line ended;
    // every other value is an error and is passed up.
    if (code != 0 && (code < kLayout_LineBlockEnd || code > kLayout_LineAlignedTab)) {
      if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
      return code;
    }
    if (s->earlierBreak.wanted) {
      // The line ends at its last break opportunity: it is filled again with its text stopping short of the
      // end of the piece that holds the opportunity.
      stopped = true;
      stop = s->earlierBreak.wantedStop;
      s->earlierBreak.wanted = 0;
      // All that the first fill changed has to be undone first: list content, containers, note
      // counts, iterator, line ends, tab skipping, alignment and the largest sizes. Anything left
      // over would show up twice or distort the measuring.
      Edr_Layout_List_destroyContent(s->inlineList);
      containers.drop(s);
      if (hooks().undoNoteLineCounts != nullptr) hooks().undoNoteLineCounts(s);
      Layout_Iter_revertToCheckPoint(b.iter);
      lineStart = startBefore;
      lineEnd = endBefore;
      b.skipLeadingTabs = keptSkip;
      s->current.textAlign = alignBefore;
      s->largestFontSize = 0;
      s->largestLineHeight = 0;
      code = fillLine();
      if (code != 0 && (code < kLayout_LineBlockEnd || code > kLayout_LineAlignedTab)) {
        if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
        return code;
      }
    }
    bool hasContent = Edr_Layout_List_hasContent(s->inlineList) != 0;
    if (hasContent &&
        valueOf(b.style, P::Edr_Style_PropertyType_UnicodeBidi) != V::Edr_Style_PropertyValue_BidiOverride) {
      // Ordering mixed text directions can change what the line holds. It is then filled again
      // between the same ends, still keeping to any earlier stop.
      int reflow = 0;
      if (long err = Layout_Iter_applyBidiToLine(b.iter, rtl, &reflow); err != 0) return err;
      if (reflow) {
        Edr_Layout_List_destroyContent(s->inlineList);
        containers.drop(s);
        // The line is filled again: what the first fill counted of notes is counted again.
        if (hooks().undoNoteLineCounts != nullptr) hooks().undoNoteLineCounts(s);
        lineStart = startBefore;
        lineEnd = endBefore;
        b.skipLeadingTabs = keptSkip;
        code = fillLine();
        if (code != 0 && (code < kLayout_LineBlockEnd || code > kLayout_LineAlignedTab)) return code;
        hasContent = Edr_Layout_List_hasContent(s->inlineList) != 0;
      }
    }
    // These endings take the full width of the area, also beside floats. A forced break counts
    // only if the line is empty.
    const bool reservesFull = code == kLayout_LineColumnBreak || code == kLayout_LinePageBreak ||
                              (code == kLayout_LineForcedBreak && !hasContent);
    // Measure.
    int32_t ascent = 0, descent = 0;
    uint32_t kinds = 0;
    if (hasContent) {
      // The list reports the extent below the baseline first and the one above it second.
      kinds = Edr_Layout_List_getMinMaxExtent(&s->inlineList->first, s->engine, &descent, &ascent);
    } else if (code == kLayout_LineForcedBreak) {
      // An empty line still has height: that of the font at the iterator or, if it reports none,
      // of the block's own font.
      if (long err = Layout_getCurrentFontHeight(s, b.iter, &ascent, &descent); err != 0) return err;
      if (ascent == 0 && descent == 0)
        if (long err = Layout_getFontHeight(s, b.style, &ascent, &descent); err != 0) return err;
    } else if (code == 0 && Layout_Iter_stillAtCheckPoint(b.iter)) {
      // Nothing fitted here: the next free area may take it.
      if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
      Layout_Iter_revertToCheckPoint(b.iter);
      b.indent = indent;
      retry = true;
      // The second failure in a row drops the first free area, or the same areas would be tried
      // for ever. With areas A and B, the line fails in A, then in B, and A is dropped, so the
      // next pass starts from B.
      if (wasRetry) {
        if (indent > 0 && lastAreaLeft(s)) {
          // The indent alone keeps the content off the one area that is left, and no later area will come
          // (a block shrunk to a narrow float inherits its paragraph's indent): the indent gives way, or
          // the content and all that follows it would be lost.
          b.indent = 0;
          retry = false;
          continue;
        }
        Packer_dropFirstFreeArea(s->packer);
      }
      continue;
    } else if (b.whiteSpace == V::Edr_Style_PropertyValue_Wrap) {
      Edr_Object *child = nullptr;
      // A block without any children still gets one line of its font's height, so an empty
      // paragraph takes up room.
      if (s->document != nullptr && Edr_Obj_getFirstChild(s->document, b.group, &child) == 0 && child == nullptr)
        if (long err = Layout_getFontHeight(s, b.style, &ascent, &descent); err != 0) return err;
      if (child != nullptr) Edr_Obj_releaseHandle(s->document, child);
    }
    Layout_LineMetrics m{};
    m.family = b.family;
    m.ascent = ascent;
    m.descent = descent;
    int32_t fs = 0;
    // Without a font size in the style, the measured height of the line stands in for it.
    m.fontSize = Layout_Style_getLength(b.style, P::Edr_Style_PropertyType_FontSize, &fs)
                     ? fs
                     : pal::saturate32(int64_t{ascent} + descent);
    // Slide text is spaced by the largest text of the line: runs smaller than their paragraph's style (or
    // shrunk to fit their shape) would otherwise keep the style's spacing and overflow the shape.
    if (b.family == kLayout_FamilyPowerPoint && s->largestFontSize > 0) m.fontSize = s->largestFontSize;
    // Set even if no text reported a size, so later readers of the state find the size this line
    // was spaced with.
    if (s->largestFontSize == 0) s->largestFontSize = m.fontSize;
    m.contentFlags = kinds;
    m.record = b.record;
    m.grid = b.grid;
    {
      // Extent of the font at the iterator, or of the block's font if that one gives nothing.
      int32_t ea = 0, ed = 0;
      if (Layout_getCurrentFontHeight(s, b.iter, &ea, &ed) == 0 && (ea != 0 || ed != 0))
        m.fontExtent = pal::saturate32(int64_t{ea} + ed);
      else if (Layout_getFontHeight(s, b.style, &ea, &ed) == 0)
        m.fontExtent = pal::saturate32(int64_t{ea} + ed);
    }
    int32_t css = 0;
    if (Layout_Style_getLineHeight(b.style, m.fontSize, &css)) m.cssLineHeight = css;
    int32_t above = 0, below = 0;
    Layout_spaceLine(&m, &above, &below);
    // Spacing before is added to the first line only, and only if the margin was interrupted
    // earlier, meaning that something already stands above. A multiple again comes in hundredths,
    // so 1800 adds 18.
    Layout_LineHeightRecord before{};
    if (firstLine && lineHeightValue(b.style, P::Edr_Style_PropertyType_MarginTop, &before) && b.margins != nullptr &&
        Margin_getInterruptions(b.margins) != 0) {
      int32_t extra = before.kind == kLayout_LineMultiple
                          ? pal::saturate32((int64_t{Layout_PowerPoint_lineHeightFor(m.fontSize, &before)}) / 100)
                          : before.value;
      above = pal::saturate32(int64_t{above} + extra);
    }
    int32_t lineHeight = pal::saturate32(int64_t{below} + descent + above + ascent);
    // The space below the line is not counted, so it may hang over the end of the area. With 2
    // above, ascent 10, descent 3 and 5 below, the line is 20 high but fits into 15.
    const bool tooTall = int64_t{above} + ascent + descent > spaceLeft;
    // A line is thrown back for its height only once; after a retry it is placed even if it is too
    // tall, which keeps the loop from going round for ever.
    if (hasContent && tooTall && !Packer_canOverrun(s->packer) && !wasRetry) {
      Edr_Layout_List_destroyContent(s->inlineList);
      containers.drop(s);
      Layout_Iter_revertToCheckPoint(b.iter);
      b.indent = indent;
      if (hooks().undoNoteLineCounts != nullptr) hooks().undoNoteLineCounts(s);
      if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
      // Kept for the reservation further down, in case the next attempt gives a line without
      // height.
      thrownHeight = pal::saturate32(int64_t{ascent} + descent);
      // Nothing above this line on the page: it is placed anyway, however tall.
      if (!(b.placedOnPage == 0 && free.y1 == la.y1)) {
        retry = true;
        // The whole free area is marked as taken, so the following passes look elsewhere or go on
        // to the next page.
        BoundingBox drop = {free.x0, free.y0, free.x1, free.y1};
        if (long err = Packer_place(s->packer, &drop); err != 0) return err;
        continue;
      }
      code = fillLine();
      if (code != 0 && (code < kLayout_LineBlockEnd || code > kLayout_LineAlignedTab)) return code;
    }
    // Align and move into place.
    Layout_LineAlign al{b.textAlign, b.whiteSpace, c.direction, static_cast<int32_t>(code), startBefore, endBefore,
                        lineStart,   lineEnd,      b.family};
    int32_t offset = 0;
    char16_t leader = 0;
    if (long err = Layout_lineOffset(s, s->inlineList, &tabs, &al, &offset, &leader); err != 0) return err;
    // Counted down from the top of the line: a top of 700 with 2 above and an ascent of 10 gives
    // 688.
    const int32_t baseline = pal::saturate32(int64_t{lineTop} - above - ascent);
    // The leader fills the gap the alignment opens before the aligned text: it ends where the text starts
    // and moves with it.
    if (leader != 0)
      if (long err = Layout_fillLeader(s, s->inlineList, &tabs.tab, leader, rtl ? al.startAfter : al.startBefore,
                                       offset, baseline);
          err != 0)
        return err;
    if (hooks().releaseTabbing != nullptr) hooks().releaseTabbing(&tabs);
    Edr_Layout_List_moveByOffset(s->inlineList, offset, baseline);
    BoundingBox lineBox{};
    Layout_lineBox(&al, offset, lineTop, lineHeight, &lineBox);
    // The label goes with the first line that gets this far. Its list is then cleared, so neither
    // later lines nor a continuation on another page repeat it. The label can add content to an
    // empty line, so that is checked again.
    if (b.label.list != nullptr && hooks().placeLabel != nullptr) {
      if (long err = hooks().placeLabel(s, &b.label, s->inlineList, baseline, lineTop, &lineBox, &lineHeight); err != 0)
        return err;
      Edr_Layout_List_destroy(b.label.list);
      b.label.list = nullptr;
      hasContent = Edr_Layout_List_hasContent(s->inlineList) != 0;
    }
    // Reservations.
    if ((wasRetry && tooTall) || reservesFull) {
      // Height of the strip to reserve, with the height of the line thrown before standing in if
      // this one has none.
      int32_t h = lineHeight >= 1 ? lineHeight : thrownHeight;
      BoundingBox r = {free.x0, pal::saturate32(int64_t{lineTop} - h), free.x1, free.y1};
      // After one of the full-width endings the strip covers the whole width of the area and
      // reaches up to its top, not just the free piece.
      if (reservesFull) {
        r.x0 = la.x0;
        r.x1 = la.x1;
        r.y1 = la.y1;
      }
      // An empty strip reserves nothing, so the free area itself is dropped; otherwise the next
      // pass would get it again.
      if (r.x0 >= r.x1 || r.y0 >= r.y1) {
        if (!reservesFull) Packer_dropFirstFreeArea(s->packer);
      } else if (long err = placeBox(s, b, r); err != 0) {
        return err;
      }
    }
    // Something now stands between the margin above and those to come, so they must not collapse
    // into one.
    if ((hasContent || reservesFull) && b.margins != nullptr) Margin_interrupt(b.margins);
    if (!b.told && hasContent) {
      if (long err = tell(s, b, 0); err != 0) return err;
      b.told = 1;
    }
    // Commit.
    if (long err = Edr_Layout_List_concatenate(s->list, s->inlineList); err != 0) return err;
    // A line without content still takes its room if it has height, as an empty paragraph does.
    if ((hasContent || lineHeight > 0) && lineBox.y0 < lineBox.y1) {
      if (lineBox.x0 > lineBox.x1) lineBox.x1 = lineBox.x0;
      Layout_Box_join(&b.blockBox, &lineBox);
      // The packer is given more than the text's box, or the gap beside a short line would count
      // as free. If there is more room further along the same strip, the claim ends with this free
      // area: in an area from 0 to 1000 with a float from 400 to 600, it ends at 400 and the next
      // line can use the far side. Otherwise it runs to the area's edge. After an aligned tab it
      // ends with the text, as the line goes on there.
      BoundingBox claim = lineBox;
      if (!rtl) {
        claim.x0 = lineBox.x0 < la.x0 ? lineBox.x0 : la.x0;
        BoundingBox probe = {lineBox.x1, lineBox.y0, free.x1, lineBox.y1};
        if (code == kLayout_LineAlignedTab)
          claim.x1 = lineBox.x1;
        else if (Packer_moreSpaceOnLine(s->packer, &probe))
          claim.x1 = lineBox.x1 > free.x1 ? lineBox.x1 : free.x1;
        else
          claim.x1 = lineBox.x1 > la.x1 ? lineBox.x1 : la.x1;
      } else {
        // The same for right-to-left lines, with the sides exchanged.
        claim.x1 = lineBox.x1 > la.x1 ? lineBox.x1 : la.x1;
        BoundingBox probe = {free.x0, lineBox.y0, lineBox.x0, lineBox.y1};
        if (code == kLayout_LineAlignedTab)
          claim.x0 = lineBox.x0;
        else if (Packer_moreSpaceOnLine(s->packer, &probe))
          claim.x0 = lineBox.x0 < free.x0 ? lineBox.x0 : free.x0;
        else
          claim.x0 = lineBox.x0 < la.x0 ? lineBox.x0 : la.x0;
      }
      // Reaches up to the area's top, so no small gap above the line is offered to later content.
      claim.y1 = la.y1;
      if (claim.x0 < claim.x1)
        if (long err = placeBox(s, b, claim); err != 0) return err;
      b.placedOnPage = 1;
    }
    if (code == kLayout_LineAlignedTab && !rtl) {
      // The rest of the line goes on where the aligned text ends. The free area need not start there: a
      // first line hanging left of the block's content starts left of it, and its claim leaves the area as it
      // was.
      BoundingBox *rest = nullptr;
      // The place is carried to the next pass as an indent: text ending at 320 in an area starting
      // at 300 gives 20. If the first free area does not start at this line's top, there is no
      // rest of the line to go on with.
      if (Packer_firstFreeArea(s->packer, &rest, kPacker_TopLeft) != nullptr && rest->y1 == lineTop)
        b.indent = pal::saturate32(int64_t{lineBox.x1} - rest->x0);
    }
    // Footnotes met in a cell are not handled at this point. Elsewhere, making room for them can
    // change the page, so the state is read again.
    bool inCell = c.display == V::Edr_Style_PropertyValue_TableCell;
    if (!inCell && hooks().processFootnotesInStateRefList != nullptr) {
      if (long err = hooks().processFootnotesInStateRefList(layout); err != 0) return err;
      s = *layout;
    }
    firstLine = false;
    // From here on the line is final, and its items are not returned to.
    Layout_Iter_flushLine(b.iter);
    if (long err = Layout_handleFloats(layout, b.iter, &b.floatBox); err != 0) return err;
    s = *layout;
    // The rest of the layout area is marked as taken, so the packer offers the next one it has.
    // Only if it has none does the flow move on.
    if (code == kLayout_LineColumnBreak) {
      BoundingBox whole = layoutArea(s);
      if (long err = placeBox(s, b, whole); err != 0) return err;
      BoundingBox *again = nullptr;
      if (Packer_firstFreeArea(s->packer, &again, kPacker_TopLeft) == nullptr) {
        if (long err = nextArea(layout, b, &again); err != 0) return err;
        if (again == nullptr) return kLayout_DoesNotFit;
      }
    } else if (code == kLayout_LinePageBreak) {
      BoundingBox *again = nullptr;
      if (long err = nextArea(layout, b, &again); err != 0) return err;
      if (again == nullptr) return kLayout_DoesNotFit;
    }
    bool took = false;
    if (long err = afterLine(layout, b, &took); err != 0) return err;
    if (++b.lines % kLayout_LinesPerYield == kLayout_LinesPerYield - 1) Pal_Thread_allowYield();
    // The block ends when its items are used up, also after a nested block: asking for a further area then
    // would start a page (or a cell's next part) for nothing.
    ObjInfo peek{};
    if (long err = Layout_Iter_peekNextObj(b.iter, &peek); err != 0) return err;
    if (peek.object == nullptr) return 0;
  }
}

}  // namespace

// The state's current block must already describe this block. On return *layout may point to
// another state, also after an error. The margins may be null, in which case none are collapsed.
long Layout_placeBlock(Layout_State **layout, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                       Margin *margins) {
  Layout_State *s = *layout;
  if (s->packer == nullptr) return kLayout_DoesNotFit;
  Block b{};
  b.group = group;
  b.style = style;
  b.iter = iter;
  b.margins = margins;
  b.docType = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  b.family = Layout_familyOf(b.docType);
  b.startInterruptions = margins != nullptr ? Margin_getInterruptions(margins) : 0;
  Layout_Box_invalidate(&b.blockBox);
  Layout_Box_invalidate(&b.floatBox);
  setUp(s, b);
  // The block's own line list, from its set-up to its end.
  Edr_Layout_List *outerLine = s->inlineList;
  // This block may sit inside a line that is still being filled, so that line's list is set aside
  // and must be put back on each way out.
  s->inlineList = Edr_Layout_List_create();
  if (s->inlineList == nullptr) {
    s->inlineList = outerLine;
    return layout_err::kNoMemory;
  }
  long err = 0;
  if (s->current.display == V::Edr_Style_PropertyValue_ListItem && hooks().makeLabel != nullptr) {
    err = hooks().makeLabel(s, iter, style, &b.indent, &b.label);
  } else {
    // Blocks that are not list items can take their indent from the list position, which replaces
    // the text indent from setUp. A position of 360 with a left margin of 720 gives -360, a
    // hanging first line.
    int32_t position = 0, left = 0;
    if (Layout_Style_getLength(style, P::Edr_Style_PropertyType_ListStylePosition, &position) &&
        Layout_Style_getLength(style, P::Edr_Style_PropertyType_MarginLeft, &left))
      b.indent = pal::saturate32(int64_t{position} - left);
  }
  if (err == 0) err = Layout_getContentStart(layout, margins, &b.contentTop);
  s = *layout;
  // The block was split and goes on here. The iterator skips to the object where the earlier part
  // stopped, and the indent still due is taken from the page instead of the style.
  if (err == 0 && s->shared != nullptr && s->shared->lineage != nullptr && s->shared->resumePending) {
    err = Layout_Iter_advanceToObjectLineage(iter, s->shared->lineage);
    if (err == 0 && s->pageDesc != nullptr) {
      if (s->pageDesc->indentPending) b.indent = s->pageDesc->pendingIndent;
      // The label went out with the part before the split.
      if (!s->pageDesc->labelPending && b.label.list != nullptr) {
        Edr_Layout_List_destroyContent(b.label.list);
        Edr_Layout_List_destroy(b.label.list);
        b.label.list = nullptr;
      }
    }
  }
  // From here each step runs only if the one before it succeeded, while the clean-up below runs in
  // either case.
  if (err == 0) err = tell(s, b, 1);
  if (err == 0) err = wrappingObjects(s, b);
  if (err == 0) err = lineLoop(layout, b);
  if (err == 0) err = endBlock(layout, b);
  // The block may have ended on another page, so the list to release and the outer list to restore
  // belong to the state that is current now.
  s = *layout;
  if (s->inlineList != nullptr) {
    Edr_Layout_List_destroyContent(s->inlineList);
    Edr_Layout_List_destroy(s->inlineList);
  }
  s->inlineList = outerLine;
  // Still set only if no line came far enough to place the label, for example after an error.
  if (b.label.list != nullptr) {
    Edr_Layout_List_destroyContent(b.label.list);
    Edr_Layout_List_destroy(b.label.list);
  }
  return err;
}
