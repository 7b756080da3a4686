// Content widths of table cells: the minimum and maximum widths of a block's content.
#include "layout/contentwidths.h"

#include <algorithm>
#include <climits>

#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "font/font_measure.h"
#include "layout/block.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tablegrid.h"
#include "layout/tableinfo.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layout/walk.h"
#include "layoutstore/displaylist.h"
#include "pal/thread.h"
#include "tablewalk.h"

namespace {

using V = Edr_Style_PropertyValue;

// Sums are formed in 64 bits and held at the ends of the 32-bit range, so a huge width stays huge
// instead of wrapping round to a negative one.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A null style reads as 0, which the tests of Clear and Overflow below treat as no value given.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

// Space and the ASCII controls tab to carriage return.
bool isWhite(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// Any other value, an unset 0 included, keeps white space, so leading spaces are then measured.
bool collapsing(uint16_t whiteSpace) {
  return whiteSpace == V::Edr_Style_PropertyValue_Normal || whiteSpace == V::Edr_Style_PropertyValue_Nowrap;
}

bool floatsAside(uint16_t value) {
  return value == V::Edr_Style_PropertyValue_Left || value == V::Edr_Style_PropertyValue_Right;
}

// An item that cannot be broken: it lengthens the line and the word alike.
void addUnbreakable(WidthsState *s, int32_t width) {
  WidthsState_continueLine(s, width);
  WidthsState_continueWord(s, width);
}

// The width of count units as measured without a limit: 0 for no text.
long measure(const Layout_TextAttrs *attrs, const char16_t *text, uint32_t count, int32_t *width) {
  *width = 0;
  // Without this return the added 1 below would make empty text one unit wide.
  if (count == 0) return 0;
  Font_Box box{};
  int32_t fitted = 0;
  // The limit of INT32_MAX lets the text run on unbroken, so the fitted count is not needed. The
  // width counts both edges of the box: from 0 to 9 is 10.
  long err = Layout_measureText(attrs, INT32_MAX, text, static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX)),
                                &fitted, &box);
  if (err != 0) return err;
  *width = clamp32(int64_t{box.x1} - box.x0 + 1);
  return 0;
}

// Text that is all white space gives start back, which measure then sees as a count of 0.
uint32_t trimEnd(const char16_t *text, uint32_t start, uint32_t end) {
  while (end > start && isWhite(text[end - 1])) end--;
  return end;
}

// widthsForBlock fills this from its loop and the iterator's outputs. The flags decide which white
// space is dropped and whether the last word stays open for the next item.
struct TextItem {
  Edr_Object *object;
  Edr_Style_Context *style;
  bool first;     // the block's first item
  bool last;      // no item follows in the block
  bool boundary;  // the iterator reports a break after the item
};

// The text is counted twice: whole into the line, which drives the maximum, then segment by
// segment into the word, which drives the minimum. lineStart carries over from item to item
// whether white space has just ended, so that spaces meeting at a seam between two items are not
// measured twice.
long widthsForText(WidthsState *s, const TextItem &item, int fixedWidth, int *lineStart) {
  ObjInfo info{};
  info.style = item.style;
  info.object = item.object;
  const char16_t *text = nullptr;
  uint32_t n = 0;
  Layout_Iter_getTextFromObjInfo(s->document, &info, &text, &n);
  if (text == nullptr || n == 0) return 0;
  bool collapses = collapsing(s->whiteSpace);
  bool nowrap = s->whiteSpace == V::Edr_Style_PropertyValue_Nowrap;
  // Returning here leaves lineStart as it was, so the next text still drops its own leading white
  // space if this one would have.
  if (item.first && collapses && std::all_of(text, text + n, isWhite)) return 0;
  Layout_TextAttrs attrs{};
  if (long err = Layout_getTextAttrs(s->layout, item.style, &attrs); err != 0) return err;
  if (!collapses) attrs.textFlags &= ~layout_text::kCollapseSpace;
  uint32_t start = 0;
  if (collapses && *lineStart)
    while (start < n && isWhite(text[start])) start++;
  // The line: all of the text at once, without the white space that ends the block.
  uint32_t end = item.last && collapses ? trimEnd(text, start, n) : n;
  int32_t width = 0;
  if (long err = measure(&attrs, text + start, end - start, &width); err != 0) return err;
  WidthsState_continueLine(s, width);
  // Under Nowrap without a fixed width the whole text is one word, and its full width goes to the
  // minimum. With a fixed width it is split even so, but WidthsState_allowBreak then ends a word
  // under Nowrap only if cellHasWidth is set.
  if (fixedWidth || !nowrap) {
    // The words: each segment joins the open word, which ends wherever a line may break.
    uint32_t p = start;
    while (p < n) {
      if (collapses) {
        while (p < n && isWhite(text[p])) p++;
        // White space at the end of the item closes the open word, so the next item starts a new
        // one.
        if (p == n) {
          WidthsState_allowBreak(s);
          break;
        }
      }
      uint32_t e = p;
      // Preformatted text breaks only at line feeds, so its longest source line sets the minimum.
      if (s->whiteSpace == V::Edr_Style_PropertyValue_Pre) {
        while (e < n && text[e] != u'\n') e++;
      } else {
        // Taking at least one unit also makes sure that p moves on and the loop ends.
        int32_t q = 0;
        Text_WordBoundary_findNextN(text + p, static_cast<int32_t>(std::min<uint32_t>(n - p, INT32_MAX)), &q);
        // A unit that stands alone (white space outside the collapsing modes, an ideograph) is a word.
        e = p + (q > 0 ? static_cast<uint32_t>(q) : 1u);
      }
      // The last word of the block loses its trailing white space in every mode, while the line
      // above loses it only in the collapsing ones.
      uint32_t segmentEnd = item.last && e == n ? trimEnd(text, p, e) : e;
      int32_t w = 0;
      if (long err = measure(&attrs, text + p, segmentEnd - p, &w); err != 0) return err;
      WidthsState_continueWord(s, w);
      // With no boundary after the item the word stays open: a piece 30 wide followed by an inline
      // piece 20 wide makes one word of 50.
      if (e < n || item.boundary) WidthsState_allowBreak(s);
      // The line feed that ends a preformatted segment belongs to none.
      p = s->whiteSpace == V::Edr_Style_PropertyValue_Pre && e < n ? e + 1 : e;
    }
  } else {
    WidthsState_continueWord(s, width);
  }
  int32_t given = 0;
  // A Width on the text's style lowers the running maximum, but never below the minimum. With a
  // maximum of 900, a minimum of 600 and a Width of 500 the result is 600.
  if (Layout_Style_getPixelsOrLength(item.style, Edr_Style_PropertyType_Width, &given) && s->maximum > given)
    s->maximum = std::max(s->minimum, given);
  *lineStart = isWhite(text[n - 1]) ? 1 : 0;
  return 0;
}

// WenaxInlineScale and WenaxInlineExpand groups: a given Width makes them one unbreakable item.
long widthsForScaled(WidthsState *s, Edr_Object *group, Edr_Style_Context *style, uint16_t display, uint16_t floating,
                     int fixedWidth, int *lineStart) {
  // A float, or a group inside a fixed width, is parted from the words on both sides. Only the
  // word restarts, so its width still adds to the current line.
  bool apart = fixedWidth || floatsAside(floating);
  if (apart) {
    WidthsState_allowBreak(s);
    *lineStart = 1;
  }
  int32_t w = 0;
  // Without a usable Width the group is not one item: its content is walked like that of a block
  // and may break inside.
  if (Layout_Style_getPixelsOrLength(style, Edr_Style_PropertyType_Width, &w)) {
    int64_t width = w;
    // An expanded group is at least as wide as a view that comes first in it: Width 100 and a view
    // of 140 give 140. A scaled group adds its side margins instead: Width 100 with margins of 5
    // and 5 gives 110.
    if (display == V::Edr_Style_PropertyValue_WenaxInlineExpand) {
      Edr_Object *first = Edr_getFirstObjectInGroup(group);
      if (first != nullptr && Edr_getObjectType(first) == Edr_ObjectType_View) {
        int32_t vw = 0, vh = 0;
        Layout_getViewSize(first, &vw, &vh);
        width = std::max<int64_t>(width, vw);
      }
    } else {
      int32_t left = 0, right = 0;
      Layout_Style_getLength(style, Edr_Style_PropertyType_MarginLeft, &left);
      Layout_Style_getLength(style, Edr_Style_PropertyType_MarginRight, &right);
      width += int64_t{left} + right;
    }
    addUnbreakable(s, clamp32(width));
    *lineStart = 0;
  } else if (long err = widthsForBlock(s, group, style, fixedWidth, lineStart); err != 0) {
    return err;
  }
  if (apart) WidthsState_allowBreak(s);
  return 0;
}

// A nested block with its margins, borders and paddings around its content.
long widthsForNestedBlock(WidthsState *s, Edr_Object *group, Edr_Style_Context *style, uint16_t floating,
                          int fixedWidth, int *lineStart) {
  uint16_t position = Layout_Style_getPosition(style);
  // Such a block takes no room in the flow, so the open word, the line and lineStart stay
  // untouched.
  if (position == V::Edr_Style_PropertyValue_Absolute || position == V::Edr_Style_PropertyValue_Fixed) return 0;
  bool aside = floatsAside(floating);
  uint16_t clear = valueOf(style, Edr_Style_PropertyType_Clear);
  // A float that clears nothing shares the line with its neighbours, other blocks start a new one.
  // After text 200 wide, a float with content 100 wide brings the maximum to 300, while an
  // ordinary block leaves it at 200.
  if (aside && (clear == 0 || clear == V::Edr_Style_PropertyValue_None))
    WidthsState_allowBreak(s);
  else
    WidthsState_forceBreak(s);
  *lineStart = 1;
  Layout_Edges m{}, b{}, p{};
  // The containing width is that of the surroundings here; the block's own Width replaces it only
  // inside widthsForBlock.
  Layout_Style_getMargins(style, &m, &b, &p, s->layout->containingWidth);
  int32_t around = clamp32(int64_t{m.left} + m.right + b.left + b.right + p.left + p.right);
  // The margin is put back as it was: taking the edges off again would not undo a sum held at the range's end.
  const int32_t kept = s->margin;
  // The edges are not added to the line or word but to the margin, which each width reported
  // inside is raised by. Edges of 10 and 10 around a word of 50 give 70, and nested blocks add up.
  WidthsState_alterMargin(s, around);
  long err = widthsForBlock(s, group, style, fixedWidth, lineStart);
  s->margin = kept;
  if (err != 0) return err;
  if (aside)
    WidthsState_allowBreak(s);
  else
    WidthsState_forceBreak(s);
  *lineStart = 1;
  return 0;
}

// The break style is tested before Display, so a group that breaks the line does so whatever its
// Display is, and its content is not measured.
long widthsForGroup(WidthsState *s, Edr_Object *group, Edr_Style_Context *style, uint16_t floating, int fixedWidth,
                    int *lineStart) {
  if (valueOf(style, Edr_Style_PropertyType_WenaxBreak) == V::Edr_Style_PropertyValue_BreakLine) {
    WidthsState_forceBreak(s);
    *lineStart = 1;
    return 0;
  }
  uint16_t display = valueOf(style, Edr_Style_PropertyType_Display);
  switch (display) {
    case V::Edr_Style_PropertyValue_Block:
    case V::Edr_Style_PropertyValue_Compact:
    case V::Edr_Style_PropertyValue_ListItem:
    case V::Edr_Style_PropertyValue_RunIn:
    case V::Edr_Style_PropertyValue_WenaxNewContextBlock:
      return widthsForNestedBlock(s, group, style, floating, fixedWidth, lineStart);
    case V::Edr_Style_PropertyValue_Inline:
      // An inline group runs on in the same state with no break at its edges, so a word can begin
      // before it and end inside it.
      return widthsForBlock(s, group, style, fixedWidth, lineStart);
    case V::Edr_Style_PropertyValue_Table: {
      long err = widthsForTable(s, group, style);
      // An in-flow table ends its line, so white space after it is dropped. A floated one leaves
      // lineStart as the text before it set it.
      if (err == 0 && !floatsAside(floating)) *lineStart = 1;
      return err;
    }
    case V::Edr_Style_PropertyValue_WenaxInlineScale:
    case V::Edr_Style_PropertyValue_WenaxInlineExpand:
      return widthsForScaled(s, group, style, display, floating, fixedWidth, lineStart);
    case V::Edr_Style_PropertyValue_WenaxGUI: {
      long err = widthsForGUI(s, group, style);
      *lineStart = 0;
      return err;
    }
    // Any other Display, an unset one included, adds no width and breaks nothing.
    default:
      return 0;
  }
}

// An embedded view: as wide as its Width when scaled, as its page when expanded, else nothing.
void widthsForView(WidthsState *s, Edr_Object *view, Edr_Style_Context *style, int *lineStart) {
  int32_t width = 0;
  uint16_t display = valueOf(style, Edr_Style_PropertyType_Display);
  if (display == V::Edr_Style_PropertyValue_WenaxInlineScale) {
    Layout_Style_getPixelsOrLength(style, Edr_Style_PropertyType_Width, &width);
  } else if (display == V::Edr_Style_PropertyValue_WenaxInlineExpand) {
    int32_t height = 0;
    Layout_getViewSize(view, &width, &height);
  }
  // A width of 0 passes through as well: the view does not end the open word, and white space
  // after it counts again.
  addUnbreakable(s, width);
  *lineStart = 0;
}

// Releases the iterator on each return of widthsForBlock, the early ones on errors included.
struct IteratorGuard {
  Edr_Iterator *it = nullptr;
  ~IteratorGuard() { Edr_Iterator_destroy(it); }
};

// The containing width lives in the layout state that all levels share. widthsForBlock overwrites
// it for its content, and this puts it back on every return, so that siblings and parents see
// their own.
struct ContainingWidthGuard {
  Layout_State *state;
  int32_t saved;
  explicit ContainingWidthGuard(Layout_State *s) : state(s), saved(s->containingWidth) {}
  ~ContainingWidthGuard() { state->containingWidth = saved; }
};

}  // namespace

// Writes the length and returns 1 only for a length or a plain number. For other kinds,
// percentages among them, the length stays untouched, so callers set it beforehand.
int Layout_Style_getPixelsOrLength(const Edr_Style_Context *style, int32_t property, int32_t *length) {
  if (style == nullptr) return 0;
  Edr_Style_Property p{};
  uint16_t kind = Edr_Style_getProperty(style, property, nullptr, p.data.bytes);
  if (kind == V::Edr_Style_PropertyValue_Kind_Length) {
    *length = p.data.number;
    return 1;
  }
  // A number is scaled by 65536 / 96, multiplying first in 64 bits and dropping the remainder: 96
  // gives 65536 and 10 gives 6826.
  if (kind == V::Edr_Style_PropertyValue_Kind_Number) {
    *length = clamp32(int64_t{p.data.number} * 65536 / 96);
    return 1;
  }
  return 0;
}

// Clears all sums. cellHasWidth is settled here from the style the walk starts with, not from the
// blocks inside it; white space is Normal until the walk reads it from an item.
void WidthsState_initialise(WidthsState *state, Layout_State *layout, const Edr_Style_Context *style) {
  *state = WidthsState{};
  state->layout = layout;
  state->document = layout != nullptr ? layout->document : nullptr;
  state->whiteSpace = V::Edr_Style_PropertyValue_Normal;
  int32_t width = 0;
  state->cellHasWidth = valueOf(style, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_TableCell &&
                                Layout_Style_getPixelsOrLength(style, Edr_Style_PropertyType_Width, &width)
                            ? 1
                            : 0;
}

// The line is the sum since the last forced break, and the maximum keeps the longest one with the
// margin added. With a margin of 20, items of 50 and 30 give a line of 80 and a maximum of 100.
void WidthsState_continueLine(WidthsState *state, int32_t width) {
  state->line = clamp32(int64_t{state->line} + width);
  state->maximum = std::max(state->maximum, clamp32(int64_t{state->line} + state->margin));
}

// The same for the piece that cannot be broken. With a margin of 20, a word of 40, a break and a
// word of 60 give a minimum of 80.
void WidthsState_continueWord(WidthsState *state, int32_t width) {
  state->word = clamp32(int64_t{state->word} + width);
  state->minimum = std::max(state->minimum, clamp32(int64_t{state->word} + state->margin));
}

// Under Nowrap the request is ignored and the word grows on, unless the walk began at a cell with
// a Width of its own. The line goes on either way, since a possible break does not shorten the
// maximum.
void WidthsState_allowBreak(WidthsState *state) {
  if (state->whiteSpace == V::Edr_Style_PropertyValue_Nowrap && !state->cellHasWidth) return;
  state->word = 0;
}

// Holds under Nowrap too. Only the running sums restart; the minimum and maximum reached so far
// remain.
void WidthsState_forceBreak(WidthsState *state) {
  state->word = 0;
  state->line = 0;
}

void WidthsState_alterMargin(WidthsState *state, int32_t delta) {
  state->margin = clamp32(int64_t{state->margin} + delta);
}

// Walks the block's items in order and adds each to the shared state, coming back here through
// widthsForGroup for nested groups. fixedWidth is passed by value: once a block has a Width it
// holds for everything below, but not for the block's siblings.
long widthsForBlock(WidthsState *s, Edr_Object *group, Edr_Style_Context *style, int fixedWidth, int *lineStart) {
  long result = 0;
  // Each nesting level comes through here, so this check bounds the recursion; the walk then ends
  // with the result the check has set.
  if (layout_internal::stackNearlyUsed(s->layout, &result)) return result;
  Pal_Thread_allowYield();
  ContainingWidthGuard containing(s->layout);
  int32_t width = 0;
  // A Width of 0 or less, or one given as a percentage, counts as none.
  bool hasWidth = Layout_Style_getPixelsOrLength(style, Edr_Style_PropertyType_Width, &width) && width > 0;
  if (hasWidth) {
    uint16_t overflow = valueOf(style, Edr_Style_PropertyType_Overflow);
    // A rigid box: its content does not change its size.
    if (overflow != 0 && overflow != V::Edr_Style_PropertyValue_Visible) {
      s->minimum = std::max(s->minimum, width);
      s->maximum = std::max(s->maximum, width);
      return 0;
    }
    // Other blocks are at least as wide as their Width. A cell's Width is no such floor here, so
    // its content alone can give smaller widths.
    if (valueOf(style, Edr_Style_PropertyType_Display) != V::Edr_Style_PropertyValue_TableCell) {
      s->minimum = std::max(s->minimum, width);
      s->maximum = std::max(s->maximum, width);
    }
    s->layout->containingWidth = width;
    fixedWidth = 1;
  }
  IteratorGuard iterator;
  if (long err = Edr_Iterator_create(s->document, group, style, &iterator.it); err != 0) return err;
  bool first = true;
  for (;;) {
    Edr_IteratorItem item{};
    // Set afresh for each item: unless the iterator says otherwise, an item counts as the last one
    // with a break after it.
    int boundary = 1, end = 1;
    if (long err = Edr_Iterator_next(iterator.it, &item, &boundary, &end); err != 0) return err;
    if (item.object == nullptr) break;
    s->whiteSpace = valueOf(item.context, Edr_Style_PropertyType_WhiteSpace);
    uint16_t floating = valueOf(item.context, Edr_Style_PropertyType_Float);
    long err = 0;
    switch (Edr_getObjectType(item.object)) {
      case Edr_ObjectType_Group:
        err = widthsForGroup(s, item.object, item.context, floating, fixedWidth, lineStart);
        break;
      case Edr_ObjectType_Text:
        err = widthsForText(s, {item.object, item.context, first, end != 0, boundary != 0}, fixedWidth, lineStart);
        break;
      case Edr_ObjectType_View:
        widthsForView(s, item.object, item.context, lineStart);
        break;
      case Edr_ObjectType_ImageUrl:
      case Edr_ObjectType_Bitmap:
        // The hook receives the state itself along with the image. Without a hook an image adds no
        // width, yet white space after it still counts.
        if (auto image = Layout_getHooks()->imageGetWidth) {
          ObjInfo info{};
          info.style = item.context;
          info.object = item.object;
          err = image(s, &info);
        }
        *lineStart = 0;
        break;
      default:
        break;
    }
    if (err != 0) return err;
    first = false;
  }
  // This matters for cells, as other blocks have their Width in the minimum already. A Nowrap cell
  // with a Width of 500 and a minimum of 300 gets 500.
  if (hasWidth && fixedWidth && valueOf(style, Edr_Style_PropertyType_WhiteSpace) == V::Edr_Style_PropertyValue_Nowrap)
    s->minimum = std::max(s->minimum, width);
  return 0;
}

long widthsForTable(WidthsState *s, Edr_Object *table, Edr_Style_Context *style) {
  // The table is preprocessed before its record is read; with no record it adds neither width nor
  // break.
  if (long err = Edr_Layout_Table_preprocessTable(s->layout, table, style); err != 0) return err;
  tableInfo *info = Layout_ObjData_get(s->document, table);
  if (info == nullptr) return 0;
  bool aside = floatsAside(valueOf(style, Edr_Style_PropertyType_Float));
  if (aside)
    WidthsState_allowBreak(s);
  else
    WidthsState_forceBreak(s);
  // The specified width is a floor for both sums: a minimum of 200, a maximum of 800 and a
  // specified width of 500 add 500 to the word and 800 to the line.
  WidthsState_continueLine(s, std::max(info->maximumWidth, info->specifiedWidth));
  WidthsState_continueWord(s, std::max(info->minimumWidth, info->specifiedWidth));
  if (aside)
    WidthsState_allowBreak(s);
  else
    WidthsState_forceBreak(s);
  return 0;
}

// A control's width is found by laying it out into a scratch list and reading the box the hook
// fills in. Groups without a widget, and hidden inputs, add nothing.
long widthsForGUI(WidthsState *s, Edr_Object *control, Edr_Style_Context *style) {
  const Layout_Hooks &hooks = *Layout_getHooks();
  if (Edr_getObjectType(control) != Edr_ObjectType_Group || Edr_getManagerType(control) != Edr_ManagerType_Widget)
    return 0;
  if (hooks.widgetIsHiddenInput != nullptr && hooks.widgetIsHiddenInput(control)) return 0;
  if (hooks.layoutGUI == nullptr) return 0;
  int32_t width = 0, height = 0;
  Layout_Style_getLength(style, Edr_Style_PropertyType_Width, &width);
  Layout_Style_getLength(style, Edr_Style_PropertyType_Height, &height);
  Edr_Layout_List *scratch = Edr_Layout_List_create();
  if (scratch == nullptr) return 1;
  BoundingBox box = {0, 0, 0, 0};
  int32_t offset = 0;
  long err = hooks.layoutGUI(s->layout, control, style, &box, width, height, &offset, scratch, 0);
  // The scratch list and its content go before the error is looked at, so a failed layout leaves
  // nothing behind.
  Edr_Layout_List_destroyContent(scratch);
  Edr_Layout_List_destroy(scratch);
  if (err != 0) return err;
  int64_t w = int64_t{box.x1} - box.x0;
  if (valueOf(style, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_WenaxGUI) {
    int32_t left = 0, right = 0;
    Layout_Style_getLength(style, Edr_Style_PropertyType_MarginLeft, &left);
    Layout_Style_getLength(style, Edr_Style_PropertyType_MarginRight, &right);
    w += int64_t{left} + right;
  }
  // A control is a word of its own unless Nowrap joins it to its neighbours.
  if (!(s->whiteSpace == V::Edr_Style_PropertyValue_Nowrap && !s->cellHasWidth)) s->word = 0;
  addUnbreakable(s, clamp32(w));
  WidthsState_allowBreak(s);
  return 0;
}

// Starts the walk as if at the beginning of a line, so leading white space is dropped. The widths
// are stored only when the whole walk succeeds; an object without a record still returns 0, and
// its widths are lost.
long Layout_ObjData_setMinMaxWidths(Layout_State *layout, Edr_Object *object, Edr_Style_Context *style) {
  if (layout == nullptr || object == nullptr) return 16;
  WidthsState state;
  WidthsState_initialise(&state, layout, style);
  int lineStart = 1;
  long err = widthsForBlock(&state, object, style, 0, &lineStart);
  if (err != 0) return err;
  if (tableInfo *info = Layout_ObjData_get(layout->document, object)) {
    info->minimumWidth = state.minimum;
    info->maximumWidth = state.maximum;
  }
  return 0;
}
