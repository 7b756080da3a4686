// Text layout: the text of one inline item laid into the rest of the current line.
#include "layout/text.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/notes.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "font/font_measure.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/labels.h"
#include "layout/linespace.h"
#include "layout/notes.h"
#include "layout/number.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/textattrs.h"
#include "layout/texthooks.h"
#include "layout/utils.h"
#include "layout/valign.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/ustr.h"
#include "text/ustrutil.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr char16_t kTab = 0x09;
constexpr char16_t kLineFeed = 0x0A;
constexpr char16_t kVerticalTab = 0x0B;
constexpr char16_t kFormFeed = 0x0C;
constexpr char16_t kCarriageReturn = 0x0D;
constexpr char16_t kShiftOut = 0x0E;
constexpr char16_t kDelete = 0x7F;
constexpr char16_t kSoftHyphen = 0x00AD;
constexpr char16_t kZeroWidthSpace = 0x200B;
constexpr char16_t kIdeographicSpace = 0x3000;
// Leader characters by leader kind (1 dots, 2 hyphens, 3 and 4 a drawn line under or through spaces).
constexpr char16_t kLeaderCharacters[] = {0, u'.', u'-', u' ', u' '};

// Suits properties whose value is the returned code itself, such as keywords; a null style reads
// as 0.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

int32_t docTypeOf(const Layout_State *s) { return s->document != nullptr ? Edr_Internal_docType(s->document) : 0; }

bool isWordFamily(int32_t type) { return type == edr_doctype::kMsWord || type == edr_doctype::kWordml; }
bool isHwpFamily(int32_t type) { return type == edr_doctype::kHangul || type == edr_doctype::kHwpx; }

// A no-break space and a zero-width space are not in this set, so they are neither skipped at a
// line start nor allowed to hang past its end.
bool isWhite(char16_t c) {
  return c == kTab || c == kLineFeed || c == kVerticalTab || c == kFormFeed || c == kCarriageReturn || c == u' ' ||
         c == kIdeographicSpace;
}

Layout_TextHooks &textHooks() { return *Layout_getTextHooks(); }

// A text to show that layout made itself (a private copy, a page number, a note mark), freed on every path.
struct Owned {
  char16_t *units = nullptr;
  Owned() = default;
  // Copying is ruled out because two owners would free the same units.
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { Pal_Mem_free(units); }
  // The old units are freed first, so passing the pointer already held would leave it dangling;
  // makePrivate returns early in that case.
  void reset(char16_t *u) {
    Pal_Mem_free(units);
    units = u;
  }
};

// A terminated copy of count units; null when memory runs out.
char16_t *copyUnits(const char16_t *text, int32_t count) {
  auto *c = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
  if (c == nullptr) return nullptr;
  if (count > 0) std::memcpy(c, text, static_cast<size_t>(count) * sizeof(char16_t));
  c[count] = 0;
  return c;
}

// Only a static, unfloated inline element counts, and only such an item gets edges, an inline
// border and line height from its own text here.
bool isInlineBox(const Edr_Style_Context *style) {
  return valueOf(style, P::Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_Inline &&
         Layout_Style_getPosition(style) == V::Edr_Style_PropertyValue_Static &&
         valueOf(style, P::Edr_Style_PropertyType_Float) == V::Edr_Style_PropertyValue_None;
}

bool isVertical(const ObjInfo *item) { return (item->flags & layout_item::kVerticalText) != 0; }

// The room left on the line: along x, or down the line for vertical text.
int32_t restOfLine(const Layout_State *s, const ObjInfo *item) {
  // Vertical text runs down towards smaller values, so the start is above the end and the
  // difference is taken the other way round.
  if (isVertical(item)) return pal::saturate32(int64_t{s->current.lineStartX} - s->current.lineEndX);
  return pal::saturate32(int64_t{s->current.lineEndX} - s->current.lineStartX);
}

bool lineHasContent(const Layout_State *s) {
  return (s->inlineList != nullptr && Edr_Layout_List_hasContent(s->inlineList)) ||
         (s->lineList != nullptr && Edr_Layout_List_hasContent(s->lineList));
}

// The line is empty while it has its whole room, or while nothing was placed on it yet.
bool lineIsEmpty(const Layout_State *s, const ObjInfo *item, int32_t fullWidth) {
  return restOfLine(s, item) >= fullWidth || !lineHasContent(s);
}

// The note kind of an item: 1 footnote, 2 endnote, 0 neither.
int noteReferenceKind(const Edr_Style_Context *style) {
  uint16_t d = valueOf(style, P::Edr_Style_PropertyType_Display);
  if (d == V::Edr_Style_PropertyValue_WenaxFootnoteReference) return 1;
  if (d == V::Edr_Style_PropertyValue_WenaxEndnoteReference) return 2;
  return 0;
}

// A step of 1 counts the reference when its mark is made; a step of -1 takes it back when the line
// is full. The three counters move together so that each numbering restart has its own count.
void countNoteReference(Layout_PageDesc *d, int kind, int step) {
  if (d == nullptr || kind == 0) return;
  if (kind == 1) {
    d->footnotesOnPage += step;
    d->footnotesInSection += step;
    d->footnotesRunning += step;
  } else {
    d->endnotesOnPage += step;
    d->endnotesInSection += step;
    d->endnotesRunning += step;
  }
}

// The number written in a list-style format, as a new terminated string.
long formatNumber(int32_t number, uint16_t format, char16_t **text, int32_t *length) {
  *text = nullptr;
  *length = 0;
  // The first call has no buffer and gives the length; the second writes the text. A length of
  // zero or less leaves the text null and still reports success.
  int32_t n = Number_num2string(number, format, nullptr);
  if (n <= 0) return 0;
  auto *buffer = static_cast<char16_t *>(Pal_Mem_calloc(static_cast<size_t>(n) + 1, sizeof(char16_t)));
  if (buffer == nullptr) return layout_err::kNoMemory;
  int32_t written = Number_num2string(number, format, buffer);
  if (written < 0 || written > n) written = n;
  buffer[written] = 0;
  *text = buffer;
  *length = written;
  return 0;
}

// The text of one call: where it is, how long, and whether layout owns it.
struct Source {
  const char16_t *text = nullptr;  // from the item's consumed count on
  int32_t length = 0;
  bool generated = false;  // a page number or note mark: the consumed part is dropped from the front
  bool model = false;      // the model's own characters, which outlive the laid-out objects
};

// Finds the characters still to be laid out. Placeholders and prompts come before generated
// numbers and marks, and the model's own text is the last resort. When nothing is left the source
// keeps a null text with success, and Layout_processText then returns without laying anything.
long pickSource(Layout_State *s, Layout_TextAttrs *attrs, ObjInfo *item, Owned &owned, Source *src) {
  const Edr_Style_Context *style = item->style;
  const uint16_t display = valueOf(style, P::Edr_Style_PropertyType_Display);
  auto fromProperty = [&](const char16_t *string, int64_t n) {
    int64_t begin = int64_t{item->start} + item->offset;
    int64_t end = n;
    // An item length of 0 means up to the end of the string. With start 2, offset 3 and length 6
    // in a string of 20 units, the range is 5 to 8, which leaves three units.
    if (item->length != 0 && int64_t{item->start} + item->length < end) end = int64_t{item->start} + item->length;
    if (begin >= end) return;
    src->text = string + begin;
    src->length = pal::saturate32(end - begin);
  };
  if (display == V::Edr_Style_PropertyValue_DrawingPlaceholder) {
    // The meta character stands for the whole text the slide gives it (a footer, a date), as a page number
    // stands for its digits.
    int64_t n = 0;
    const char16_t *string = Layout_Style_getString(style, P::Edr_Style_PropertyType_WenaxFooterOdd, &n);
    if (string == nullptr || int64_t{item->offset} >= n) return 0;
    src->text = string + item->offset;
    src->length = pal::saturate32(n - item->offset);
    src->generated = true;
    return 0;
  }
  int64_t n = 0;
  if (const char16_t *prompt = Layout_Style_getString(style, P::Edr_Style_PropertyType_ClickHerePlaceholder, &n)) {
    item->flags = (item->flags | layout_item::kClickHere) & ~layout_item::kReversed;
    // This changes the caller's attributes, not a copy, so the prompt is measured and drawn left
    // to right.
    attrs->textFlags &= ~layout_text::kRightToLeft;
    fromProperty(prompt, n);
    return 0;
  }
  char16_t *made = nullptr;
  int32_t madeLength = 0;
  if (valueOf(style, P::Edr_Style_PropertyType_WenaxInsertPageNumber) != 0) {
    if (long err = Layout_pageNumberToString(Layout_currentPageNumber(s), style, &made, &madeLength); err != 0)
      return err;
  } else if (int kind = noteReferenceKind(style); kind != 0) {
    // The reference is counted before its number is made, because getNoteReferenceNumber reads the
    // counters as already including it. handleOutOfSpace takes the count back when the line fills
    // up, since the next call for the item comes through here and counts it again.
    countNoteReference(s->pageDesc, kind, 1);
    Layout_Utils_countNoteLine(s, kind - 1, 1);
    if (long err = getNoteReferenceNumber(s->document, s->pageDesc, style, kind == 2, &made, &madeLength); err != 0)
      return err;
  } else if (display == V::Edr_Style_PropertyValue_WenaxFootnoteNumber ||
             display == V::Edr_Style_PropertyValue_WenaxEndnoteNumber) {
    bool endnote = display == V::Edr_Style_PropertyValue_WenaxEndnoteNumber;
    int32_t id = 0;
    if (!Layout_Style_getNumber(style,
                                endnote ? P::Edr_Style_PropertyType_WenaxEndnoteReferenceId
                                        : P::Edr_Style_PropertyType_WenaxFootnoteReferenceId,
                                &id))
      return 0;
    long err = endnote ? Edr_Note_getEndnoteNumberString(s->document, id, &made)
                       : Edr_Note_getFootnoteNumberString(s->document, id, &made);
    // A mark in a note the document does not list shows nothing.
    if (err == edr_err::kBadState) err = 0;
    if (err != 0) return err;
    if (made != nullptr) madeLength = pal::saturate32(static_cast<int64_t>(ustrlen(made)));
  } else {
    const char16_t *text = nullptr;
    uint32_t length = 0;
    Layout_getText(s, item, &text, nullptr, &length);
    src->text = text;
    src->length = text == nullptr ? 0 : pal::saturate32(length);
    // Marking the text as the model's lets the text objects point straight at these characters
    // instead of copying them.
    src->model = true;
    return 0;
  }
  // Ownership is taken before the test on the offset, so the string is freed even when all of it
  // was used up. The number is made afresh on each call and the part already laid out is dropped
  // from its front.
  owned.reset(made);
  src->generated = true;
  if (made == nullptr || int64_t{item->offset} >= madeLength) return 0;
  src->text = made + item->offset;
  src->length = madeLength - static_cast<int32_t>(item->offset);
  return 0;
}

// A private, terminated copy of the piece so that it may be changed; the source then points into it.
bool makePrivate(Owned &privateCopy, const char16_t **text, int32_t length) {
  // Text that is already the private copy is left in place; copying it again would only replace
  // one private copy with another.
  if (privateCopy.units != nullptr && *text == privateCopy.units) return true;
  char16_t *c = copyUnits(*text, length);
  if (c == nullptr) return false;
  privateCopy.reset(c);
  *text = c;
  return true;
}

// The edges start at zero, so for a later piece of an inline box, which has none, they add nothing
// to the room calculation.
struct Edges {
  Layout_Edges margins{};
  Layout_Edges borders{};
  Layout_Edges padding{};
};

// The measured box of a run: advance along x, extents in y.
long measure(const Layout_TextAttrs *attrs, int32_t limit, const char16_t *text, int32_t length, int32_t *fit,
             Font_Box *box) {
  *box = {};
  *fit = 0;
  if (length <= 0) return 0;
  return Layout_measureText(attrs, limit, text, length, fit, box);
}

// Vertical text stacks one glyph under the other: the number that fits is the room over the glyph height,
// less one, kept between none and all of the piece.
long measureVertical(const Layout_TextAttrs *attrs, int32_t limit, const char16_t *text, int32_t length, int32_t *fit,
                     Font_Box *box) {
  *box = {};
  *fit = 0;
  if (length <= 0) return 0;
  int32_t one = 0;
  Font_Box glyph{};
  // The first glyph stands for the whole piece: its height is used for each unit, and its x
  // extents become those of the box.
  if (long err = Layout_measureText(attrs, INT32_MAX, text, 1, &one, &glyph); err != 0) return err;
  int64_t height = int64_t{glyph.y1} - glyph.y0;
  int64_t n = length;
  // With a glyph height of 20 and a limit of 100, 100 / 20 - 1 gives four glyphs and a box from
  // -80 to 0. INT32_MAX means no limit, and a height of zero or less skips the division, so all
  // units fit.
  if (height > 0 && limit != INT32_MAX) n = int64_t{limit} / height - 1;
  if (n < 0) n = 0;
  if (n > length) n = length;
  *fit = static_cast<int32_t>(n);
  int64_t total = height * n;
  *box = {glyph.x0, pal::saturate32(-total), glyph.x1, 0};
  return 0;
}

int32_t advanceOf(const Font_Box &box, bool vertical) {
  return vertical ? pal::saturate32(int64_t{box.y1} - box.y0) : pal::saturate32(int64_t{box.x1} - box.x0);
}

// Both extents must be missing: a space that has an advance but no height is not empty.
bool emptyBox(const Font_Box &b) { return b.x1 <= b.x0 && b.y1 <= b.y0; }

// What createTextObject needs besides its public arguments.
struct PieceKind {
  bool literal = false;  // a single unit shown as itself, not as a formatting replacement
};

// Declared ahead because layOutTab needs it for the tab and its leader, while the definition comes
// after the public functions.
long createText(Layout_State *s, const Layout_TextAttrs *attrs, const ObjInfo *item, const char16_t *owned,
                int32_t length, const char16_t *text, int32_t advance, int32_t width, const Font_Box *measured,
                const Layout_Edges *margins, const Layout_Edges *borders, const Layout_Edges *padding, int leader,
                PieceKind kind);

// Lays out a tab: its leader, then the tab as a text object as wide as the move to the next stop.
long layOutTab(Layout_State *s, Layout_TextAttrs *attrs, Layout_LineTabs *tabs, ObjInfo *item, const char16_t *tab,
               const char16_t *owned, int32_t fullWidth, int *atLineStart, int *skipLeadingTabs, int *more,
               int32_t remaining, const Edges *edges, bool *handled) {
  *handled = false;
  const Layout_Hooks *h = Layout_getHooks();
  // Without the hook the tab stays unhandled, and Layout_processText goes on to treat it as
  // ordinary text.
  if (h->moveToNextTabstop == nullptr) return 0;
  *handled = true;
  const int32_t type = docTypeOf(s);
  const bool wordProcessor = isWordFamily(type) || isHwpFamily(type);
  // A line with content cannot start another tab while one is pending. The offset is not advanced,
  // so the same tab is tried again on a later call.
  if (tabs->tab.pending && lineHasContent(s)) {
    *more = 1;
    return kLayout_TextTabWaits;
  }
  int32_t leaderKind = 0;
  int32_t move = 0;
  if (Layout_TabList *list = Layout_LineTabs_list(tabs); list != nullptr) {
    // Without stops of its own a paragraph's tabs go to the default stops, whatever the document.
    const bool noStops = list->stops == nullptr || list->stops->count <= 0;
    // Word processor documents always allow default stops and ignore the line end when looking for
    // a stop. Other documents get default stops only when the paragraph has none of its own, and
    // their line end does count.
    move = Layout_LineTabs_moveToNextTabstop(tabs, &leaderKind, s->current.lineStartX, tabs->lineEnd,
                                             wordProcessor || noStops, list->lineWidth, wordProcessor);
  } else {
    // A tab record of another kind reports the leader in its pending tab.
    tabs->tab.leader = 0;
    move = h->moveToNextTabstop(s, tabs, s->current.lineStartX, wordProcessor, wordProcessor);
    leaderKind = tabs->tab.leader;
  }
  const bool waiting = tabs->tab.pending != 0;
  if (waiting) {
    tabs->tab.style = item->style;
    // The text before an aligned stop is already on the line, so the tab is refused, its pending
    // state is withdrawn and it is not consumed. On a line without content it goes on with the tab
    // left pending.
    if (lineHasContent(s)) {
      tabs->tab.pending = 0;
      *more = 1;
      return kLayout_TextTabWaits;
    }
  }
  // A negative move is treated as no move, so the tab object cannot pull the line position
  // backwards.
  if (move < 0) move = 0;
  const int32_t rest = restOfLine(s, item);
  if (move > rest) {
    // The position is moved before lineIsEmpty is asked, so that test sees the small rest left
    // here and, for a line wider than this rest, depends on whether anything was placed on it.
    s->current.lineStartX = pal::saturate32(int64_t{s->current.lineEndX} - kLayout_TabShortOfLineEnd);
    if (!lineIsEmpty(s, item, fullWidth)) {
      if (s->flowMode != kLayout_FlowPaged) *atLineStart = *skipLeadingTabs = 1;
      *more = 1;
      // The tab itself is not consumed here, so it is met again on the next line.
      handleOutOfSpace(s, item);
      return kLayout_TextLineFull;
    }
    // The tab is dropped from an empty line.
    item->offset += 1;
    *more = remaining > 1;
    return 0;
  }
  Font_Box box{};
  int32_t fit = 0;
  // Only the height of this box matters for the tab, because its width along the line is the move.
  if (long err = measure(attrs, INT32_MAX, tab, 1, &fit, &box); err != 0) return err;
  // A pending tab draws no leader here, since its final extent is not known; the pending record
  // carries the leader kind instead.
  if (!waiting && leaderKind >= 1 && leaderKind <= 4 && move > 0) {
    Layout_TextAttrs leaderAttrs = *attrs;
    // Kinds 3 and 4 are runs of spaces that show only through a line drawn on them: struck through
    // in Hangul documents, underlined in the others.
    leaderAttrs.textFlags |=
        (leaderKind >= 3) ? (isHwpFamily(type) ? layout_text::kLineThrough : layout_text::kUnderline) : 0u;
    char16_t run[kLayout_LeaderRun];
    for (char16_t &c : run) c = kLeaderCharacters[leaderKind];
    int32_t count = 0;
    Font_Box leaderBox{};
    if (long err = Layout_measureText(&leaderAttrs, move, run, kLayout_LeaderRun, &count, &leaderBox); err != 0)
      return err;
    if (count > 0) {
      // The dots lie under the tab's own move: the line position is where the tab starts again after them.
      const int32_t start = s->current.lineStartX, end = s->current.lineEndX;
      // The run is a local array, so it is also passed as the owned text, which makes the object
      // take a copy. The width is the full move even when the glyphs that fit are narrower.
      long err = createText(s, &leaderAttrs, item, run, count, run, move, move, &leaderBox, nullptr, nullptr, nullptr,
                            1, PieceKind{});
      s->current.lineStartX = start;
      s->current.lineEndX = end;
      if (err != 0) return err;
    }
  }
  if (long err = createText(s, attrs, item, owned, 1, tab, move, move, &box, edges ? &edges->margins : nullptr,
                            edges ? &edges->borders : nullptr, edges ? &edges->padding : nullptr, 0, PieceKind{});
      err != 0)
    return err;
  // The offset may only advance after createText, which derives the object's first index from it.
  item->offset += 1;
  *atLineStart = 1;
  *more = remaining > 1;
  return 0;
}

}  // namespace

// The table starts zeroed, so each hook is null until something sets it, and users of a hook test
// it before the call.
Layout_TextHooks *Layout_getTextHooks(void) {
  static Layout_TextHooks table{};
  return &table;
}

// Makes the number of a note reference as a new string that the caller must free, and hands it to
// the notes so that the mark inside the note itself can show the same number. Without a note id
// the text stays null and the result is success.
long getNoteReferenceNumber(Edr *document, Layout_PageDesc *page, const Edr_Style_Context *style, int endnote,
                            char16_t **text, int32_t *length) {
  *text = nullptr;
  *length = 0;
  int32_t id = 0;
  if (!Layout_Style_getNumber(style,
                              endnote ? P::Edr_Style_PropertyType_WenaxEndnoteReferenceId
                                      : P::Edr_Style_PropertyType_WenaxFootnoteReferenceId,
                              &id))
    return 0;
  uint16_t restart = valueOf(style, endnote ? P::Edr_Style_PropertyType_WenaxEndnoteNumberingRestart
                                            : P::Edr_Style_PropertyType_WenaxFootnoteNumberingRestart);
  int64_t count = 0;
  if (page != nullptr) {
    int32_t onPage = endnote ? page->endnotesOnPage : page->footnotesOnPage;
    int32_t inSection = endnote ? page->endnotesInSection : page->footnotesInSection;
    int32_t before = endnote ? page->lastEndnoteNumber : page->lastFootnoteNumber;
    if (restart == V::Edr_Style_PropertyValue_EachPage)
      count = onPage;
    else if (restart == V::Edr_Style_PropertyValue_EachSection)
      count = inSection;
    else
      count = int64_t{inSection} + before;
  }
  // The preset of 1 makes the first note number 1 if the style gives no start. A count of 3 with a
  // start of 10 gives 12.
  int32_t start = 1;
  Layout_Style_getNumber(
      style,
      endnote ? P::Edr_Style_PropertyType_WenaxEndnoteStartNumber : P::Edr_Style_PropertyType_WenaxFootnoteStartNumber,
      &start);
  uint16_t format = valueOf(style, endnote ? P::Edr_Style_PropertyType_WenaxEndnoteNumberFormat
                                           : P::Edr_Style_PropertyType_WenaxFootnoteNumberFormat);
  if (long err = formatNumber(pal::saturate32(count + start - 1), format, text, length); err != 0) return err;
  if (*text != nullptr) {
    long err = endnote ? Edr_Note_setEndnoteNumberString(document, id, *text)
                       : Edr_Note_setFootnoteNumberString(document, id, *text);
    // A reference to a note the notes part lacks still shows its number; there is no note to keep it.
    if (err == edr_err::kBadState) err = 0;
    if (err != 0) {
      // On failure the string is freed here and both results are cleared, so the caller has
      // nothing to release.
      Pal_Mem_free(*text);
      *text = nullptr;
      *length = 0;
      return err;
    }
  }
  return 0;
}

// Undoes the counting done in pickSource for an item that has to be picked up again on another
// line. For items that are not note references the page counters stay unchanged.
void handleOutOfSpace(Layout_State *state, const ObjInfo *item) {
  if (state == nullptr || item == nullptr) return;
  countNoteReference(state->pageDesc, noteReferenceKind(item->style), -1);
  Layout_Utils_countNoteLine(state, noteReferenceKind(item->style) - 1, -1);
}

// The public entry passes an ordinary piece kind, so a single formatting unit is shown by its
// replacement glyphs.
long Layout_createTextObject(Layout_State *state, const Layout_TextAttrs *attrs, const ObjInfo *item,
                             const char16_t *owned, int32_t length, const char16_t *text, int32_t advance,
                             int32_t width, const Font_Box *box, const Layout_Edges *margins,
                             const Layout_Edges *borders, const Layout_Edges *padding, int leader) {
  return createText(state, attrs, item, owned, length, text, advance, width, box, margins, borders, padding, leader,
                    PieceKind{});
}

namespace {

// Builds one text object, places it on the line, which moves the line's start or end, and stores
// it in the inline list. Until it is stored a failure must destroy the object; afterwards the list
// holds it.
long createText(Layout_State *s, const Layout_TextAttrs *attrs, const ObjInfo *item, const char16_t *owned,
                int32_t length, const char16_t *text, int32_t advance, int32_t width, const Font_Box *measured,
                const Layout_Edges *margins, const Layout_Edges *borders, const Layout_Edges *padding, int leader,
                PieceKind kind) {
  if (s == nullptr || attrs == nullptr || item == nullptr || text == nullptr || length <= 0 ||
      s->inlineList == nullptr || s->layoutContext == nullptr)
    return layout_err::kBadArgument;
  const Edr_Style_Context *style = item->style;
  const bool vertical = isVertical(item);
  const bool hideContent = (s->blockFlags & layout_block::kHidden) != 0;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_createEx(s, item, LayoutObject_Text, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  Edr_Layout_TextPart &t = o->u.text;
  // This is the index of the piece in the item's text, so callers must not advance the offset
  // before the call.
  t.firstIndex = pal::saturate32(int64_t{item->start} + item->offset);
  if (Layout_Style_isBlink(style)) {
    o->flags |= edr_layout_flag::kBlink;
    if (s->pageDesc != nullptr) s->pageDesc->blink = 1;
  }
  const char16_t *shown = text;
  int32_t shownLength = length;
  bool formattingMark = false;
  if (length == 1 && !kind.literal) {
    if (const char16_t *replacement = Ustring_replacementFormattingCharacter(text[0]); replacement != nullptr) {
      shown = replacement;
      shownLength = pal::saturate32(static_cast<int64_t>(ustrlen(replacement)));
      owned = nullptr;  // the replacement is static
      formattingMark = true;
      o->flags |= edr_layout_flag::kFormattingGlyph;
      if (text[0] == kFormFeed || text[0] == kShiftOut) o->flags |= edr_layout_flag::kBreakGlyph;
    }
  }
  // The test looks at the original unit, not at what is shown, because a tab may already have been
  // replaced by its formatting glyph above.
  if (length == 1 && text[0] == kTab && !hideContent) o->flags |= layout_textobj::kTab;
  int hiddenByDefault = 0;
  if (formattingMark) {
    Layout_TextHooks &h = textHooks();
    // A formatting mark is normally hidden unless the style says otherwise, but the mark of a
    // tracked paragraph insertion is shown by default.
    bool tracked = h.isTrackedParagraphInsertion != nullptr && s->document != nullptr &&
                   h.isTrackedParagraphInsertion(s->document, item);
    hiddenByDefault = tracked ? 0 : 1;
  } else {
    hiddenByDefault = (width == 0 || hideContent) ? 1 : 0;
  }
  if (Layout_Style_isHidden(style, 1, hiddenByDefault))
    o->flags |= edr_layout_flag::kHidden;
  else
    o->flags &= ~edr_layout_flag::kHidden;
  // The attributes are copied so that the item's own direction can be set without changing those
  // of the caller.
  Layout_TextAttrs own = *attrs;
  if (item->flags & layout_item::kReversed)
    own.textFlags |= layout_text::kRightToLeft;
  else
    own.textFlags &= ~layout_text::kRightToLeft;
  Layout_Style_getColor(style, P::Edr_Style_PropertyType_Color, &t.colour, 1);
  if (shownLength < 0) shownLength = 0;
  t.count = static_cast<uint32_t>(shownLength);
  // The owned pointer serves only as a sign that the characters will not outlive this call; what
  // is copied is the shown text. Without it the object borrows the characters and does not get the
  // flag for owning them.
  if (owned != nullptr) {
    char16_t *copy = copyUnits(shown, shownLength);
    if (copy == nullptr) {
      Edr_Layout_StaticObject_destroy(o);
      return layout_err::kNoMemory;
    }
    t.characters = copy;
    o->flags |= edr_layout_flag::kOwnsCharacters;
  } else {
    t.characters = const_cast<char16_t *>(shown);
  }
  Layout_TextAttrs *shared = nullptr;
  // Equal attributes come from one cache in the layout context, so the object points at a shared
  // record and must not change it for itself.
  if (Layout_TextAttrs_getCached(&s->layoutContext->textAttrs, &own, &shared) != 0 || shared == nullptr) {
    Edr_Layout_StaticObject_destroy(o);
    return layout_err::kNoMemory;
  }
  t.attrs = shared;
  const Font_Box fb = measured != nullptr ? *measured : Font_Box{};
  const bool rtl = (item->flags & layout_item::kRtlRun) != 0;
  auto sum = [](const Layout_Edges *e, int32_t Layout_Edges::*side) -> int64_t { return e != nullptr ? e->*side : 0; };
  if (vertical) {
    // Vertical boxes end at 0 and extend to minus the width, matching the boxes made by
    // measureVertical.
    o->box = {fb.x0, pal::saturate32(-int64_t{width}), fb.x1, 0};
  } else {
    o->box = {0, fb.y0, width < 0 ? 0 : width, fb.y1};
  }
  Layout_getVerticalAlignment(s, style, o);
  int32_t edgeBefore = 0, edgeAfter = 0;
  if (vertical) {
    edgeBefore = pal::saturate32(sum(margins, &Layout_Edges::top) + sum(borders, &Layout_Edges::top) +
                                 sum(padding, &Layout_Edges::top));
    edgeAfter = pal::saturate32(sum(margins, &Layout_Edges::bottom) + sum(borders, &Layout_Edges::bottom) +
                                sum(padding, &Layout_Edges::bottom));
    Layout_Utils_placeInlineObjectV(o, 0, &s->current.lineStartX, &s->current.lineEndX, edgeBefore, edgeAfter);
  } else {
    edgeBefore = pal::saturate32(sum(margins, &Layout_Edges::left) + sum(borders, &Layout_Edges::left) +
                                 sum(padding, &Layout_Edges::left));
    edgeAfter = pal::saturate32(sum(margins, &Layout_Edges::right) + sum(borders, &Layout_Edges::right) +
                                sum(padding, &Layout_Edges::right));
    Layout_Utils_placeInlineObject(o, rtl, &s->current.lineStartX, &s->current.lineEndX, edgeBefore, edgeAfter);
  }
  const bool visible = (o->flags & edr_layout_flag::kHidden) == 0;
  int32_t fontSize = 0;
  // Hidden text may set the largest font size only while none is known, so it cannot make a line
  // with visible text taller.
  if (Layout_Style_getLength(style, P::Edr_Style_PropertyType_FontSize, &fontSize) && fontSize > s->largestFontSize &&
      (visible || s->largestFontSize == 0))
    s->largestFontSize = fontSize;
  // A hidden tab still passes here, so the background and border of an inline box are not
  // interrupted where the tab lies.
  if ((visible || (o->flags & layout_textobj::kTab)) && isInlineBox(style)) {
    Layout_TextHooks &h = textHooks();
    // Pieces after an inline box's first have no edges of their own, yet still show its background.
    if (h.makeInlineBorder != nullptr)
      if (long err = h.makeInlineBorder(s, s->inlineList, item, o, margins, borders, padding); err != 0) {
        Edr_Layout_StaticObject_destroy(o);
        return err;
      }
    int32_t lineHeight = 0;
    if (fontSize > 0 && Layout_Style_getLineHeight(style, fontSize, &lineHeight) && lineHeight > 0) {
      if (lineHeight > s->largestLineHeight) s->largestLineHeight = lineHeight;
      // The difference to the line height is shared between both sides: a box from -16 to 4 with a
      // line height of 31 has 11 to add, 5 at y1 and 6 at y0, giving -22 to 9. A smaller line
      // height shrinks the box in the same way.
      int64_t extra = int64_t{lineHeight} - (int64_t{o->box.y1} - o->box.y0);
      o->box.y1 = pal::saturate32(o->box.y1 + extra / 2);
      o->box.y0 = pal::saturate32(o->box.y0 - (extra - extra / 2));
    }
  }
  if (leader) o->flags |= layout_textobj::kLeader;
  Edr_Layout_storeObject(s, s->inlineList, o, 0);
  // Only the first piece of an item gets the hint, or a wrapped item would repeat it.
  if (item->offset == 0 && textHooks().addAccessKeyHint != nullptr) {
    Wasp_Point origin = {o->offsetX, o->offsetY};
    if (long err = textHooks().addAccessKeyHint(s, item, s->inlineList, origin, &o->box); err != 0) return err;
  }
  // The object's extent along the line is its advance; a right-to-left piece keeps its end where it was put.
  if (!vertical) {
    // The right edge is taken before the box changes. With an offset of 100, an old extent of 50
    // and an advance of 40, a right-to-left piece moves to 110 and still ends at 150.
    int64_t right = int64_t{o->offsetX} + o->box.x1;
    o->box.x1 = pal::saturate32(int64_t{o->box.x0} + (advance < 0 ? 0 : advance));
    if (rtl) o->offsetX = pal::saturate32(right - o->box.x1);
  }
  return 0;
}

}  // namespace

// Lays out at most one piece of the item per call and advances the item's offset past it. A caller
// goes on with the same item while *more is set, and starts a new line first when the result says
// that the line is full.
long Layout_processText(Layout_State *state, Layout_TextAttrs *attrs, Layout_LineTabs *tabs, ObjInfo *item,
                        int32_t fullWidth, int *atLineStart, int *skipLeadingTabs, uint16_t whiteSpace, int *more) {
  *more = 0;
  if (state == nullptr || attrs == nullptr || item == nullptr) return layout_err::kBadArgument;
  Layout_State *s = state;
  const Edr_Style_Context *style = item->style;
  const int32_t type = docTypeOf(s);
  const bool vertical = isVertical(item);
  const bool rtlBlock = s->current.direction == V::Edr_Style_PropertyValue_Rtl;
  if (whiteSpace == 0) whiteSpace = V::Edr_Style_PropertyValue_Normal;
  const bool collapsing =
      whiteSpace == V::Edr_Style_PropertyValue_Normal || whiteSpace == V::Edr_Style_PropertyValue_Nowrap;
  // In a web page whose white space collapses a tab is white space like any other: not a move to a tab stop,
  // gone at a line start, and a space between words even when it is all of its piece.
  const bool tabIsSpace = collapsing && type == edr_doctype::kHtml;

  // The inline box's own edges open it before its first piece.
  Edges edges;
  const bool firstPiece = item->offset == 0;
  bool withEdges = false;
  // The edges are read only while the offset is 0, because an item split over several calls or
  // lines opens its box once.
  if (firstPiece && isInlineBox(style)) {
    Layout_Style_getMargins(style, &edges.margins, &edges.borders, &edges.padding, s->containingWidth);
    withEdges = true;
  }

  Owned generated, privateCopy;
  Source src;
  if (long err = pickSource(s, attrs, item, generated, &src); err != 0) return err;
  if (src.text == nullptr || src.length <= 0) return 0;

  // Leading white space of a line.
  int32_t skipped = 0;
  if (collapsing && *atLineStart) {
    // A tab normally ends the skipping, since it is a move to a stop even at a line start. It is
    // skipped after a non-paged line break, where there are no tabs, or where a tab is plain white
    // space.
    const bool dropTabs = *skipLeadingTabs || tabs == nullptr || tabIsSpace;
    while (skipped < src.length && isWhite(src.text[skipped]) && (src.text[skipped] != kTab || dropTabs)) skipped++;
  }
  if (skipped > 0) {
    // Skipped units count as consumed. If nothing else is left the line start flag stays set, so
    // white space is also dropped at the front of the next item.
    item->offset += static_cast<uint32_t>(skipped);
    src.text += skipped;
    src.length -= skipped;
    if (src.length == 0) return 0;  // still at the line start: the next item skips on
  }
  *atLineStart = 0;
  *skipLeadingTabs = 0;

  // Longer text is cut to the limit for one call. Because the end of the function compares with
  // the full source length, the rest is reported through *more.
  int32_t n = src.length < kLayout_TextUnitsPerCall ? src.length : kLayout_TextUnitsPerCall;
  const char16_t *text = src.text;

  if (src.length == 1 && item->mirrored != 0) {
    const char16_t mirror = static_cast<char16_t>(item->mirrored);
    char16_t *c = copyUnits(&mirror, 1);
    if (c == nullptr) return layout_err::kNoMemory;
    privateCopy.reset(c);
    text = c;
  }
  if (Layout_Hooks *h = Layout_getHooks(); h->applySubstitutions != nullptr) {
    char16_t *substituted = nullptr;
    if (long err = h->applySubstitutions(s, const_cast<Edr_Style_Context *>(style), text, n, &substituted); err != 0)
      return err;
    if (substituted != nullptr) {
      // The substituted string is adopted by the private copy and freed with it.
      privateCopy.reset(substituted);
      text = substituted;
      int64_t length = static_cast<int64_t>(ustrlen(substituted));
      // The offset counts source units, so a longer substitution is cut to the length asked for,
      // and a shorter one shortens the piece.
      n = length < n ? static_cast<int32_t>(length) : n;
      if (n == 0) return 0;
    }
  }
  if (uint16_t transform = valueOf(style, P::Edr_Style_PropertyType_TextTransform);
      transform == V::Edr_Style_PropertyValue_Capitalize || transform == V::Edr_Style_PropertyValue_Lowercase ||
      transform == V::Edr_Style_PropertyValue_Uppercase) {
    // These conversions take no length and work in place up to the terminator, so they need a
    // terminated copy and must not touch the model's characters.
    if (!makePrivate(privateCopy, &text, n)) return layout_err::kNoMemory;
    char16_t *t = privateCopy.units;
    if (transform == V::Edr_Style_PropertyValue_Capitalize)
      ustrtocapitalize(t);
    else if (transform == V::Edr_Style_PropertyValue_Lowercase)
      ustrtolower(t);
    else
      ustrtoupper(t);
  }
  bool hadSoftHyphens = false;
  if (valueOf(style, P::Edr_Style_PropertyType_WenaxSoftHyphen) == V::Edr_Style_PropertyValue_On) {
    bool any = false;
    // The text is searched first so that a piece without soft hyphens keeps pointing at the model
    // and is not copied.
    for (int32_t k = 0; k < n && !any; k++) any = text[k] == kSoftHyphen;
    if (any) {
      if (!makePrivate(privateCopy, &text, n)) return layout_err::kNoMemory;
      // One unit replaces one unit, which keeps the offsets into the source valid.
      for (int32_t k = 0; k < n; k++)
        if (privateCopy.units[k] == kSoftHyphen) privateCopy.units[k] = kZeroWidthSpace;
      hadSoftHyphens = true;
    }
  }
  // Objects point into the model's characters; any other text is copied into them.
  const char16_t *ownedText = src.model && text == src.text ? nullptr : text;

  Edr_Layout_List_setZorder(s->inlineList, edr_zorder::kFlow);

  // A tab at the start of the piece moves to the next tab stop.
  const bool tabsLaidOut = tabs != nullptr && Layout_getHooks()->moveToNextTabstop != nullptr && !tabIsSpace;
  if (tabsLaidOut && text[0] == kTab) {
    bool handled = false;
    long err = layOutTab(s, attrs, tabs, item, text, ownedText, fullWidth, atLineStart, skipLeadingTabs, more,
                         src.length, withEdges ? &edges : nullptr, &handled);
    if (handled) return err;
  }

  // Where the piece ends.
  const bool delEnds = isWordFamily(type) && (item->flags & layout_item::kRtlRun) != 0;
  // Decides which units cut a piece. Line feeds and carriage returns do so only where white space
  // is kept; elsewhere they are ordinary white space.
  auto endsPiece = [&](char16_t c) {
    if (c == kTab) return tabsLaidOut;
    if (c == kVerticalTab) return true;
    if (c == kDelete) return delEnds;
    if (c == kLineFeed || c == kCarriageReturn) return !collapsing;
    return false;
  };
  bool markedDelete = false;
  int32_t end = 0;
  // A breaking unit at the front forms a piece by itself, and one further on ends the piece before
  // it: "ab", vertical tab, "cd" takes three calls. Only a single unit can be shown by its
  // replacement glyph.
  if (endsPiece(text[0]) && text[0] != kTab) {
    end = 1;
    markedDelete = text[0] == kDelete;
  } else {
    while (end < n && !endsPiece(text[end])) end++;
    if (end == 0) end = 1;
  }
  n = end;

  // How much room the piece has.
  const bool lineEmpty = lineIsEmpty(s, item, fullWidth);
  int32_t limit = INT32_MAX;
  const bool wraps = (s->blockFlags & layout_block::kFirstState) != 0 && whiteSpace != V::Edr_Style_PropertyValue_Pre &&
                     (whiteSpace != V::Edr_Style_PropertyValue_Nowrap || lineHasContent(s));
  // Paged flow measures without a limit unless the block wraps here. Text with nowrap is limited
  // there only once the line has content, so that it can still move to the next line.
  if (s->flowMode != kLayout_FlowPaged || wraps) {
    int64_t startSide = 0;
    if (vertical) {
      startSide = int64_t{edges.margins.top} + edges.borders.top + edges.padding.top;
      limit = pal::saturate32(int64_t{s->current.lineStartX} - s->current.lineEndX - startSide);
    } else {
      // The opening edge is the right one in a right-to-left block; its width is not available to
      // the text.
      startSide = rtlBlock ? int64_t{edges.margins.right} + edges.borders.right + edges.padding.right
                           : int64_t{edges.margins.left} + edges.borders.left + edges.padding.left;
      limit = pal::saturate32(int64_t{restOfLine(s, item)} - startSide);
      // The line is filled again to end at an earlier break opportunity: no text goes past its stop.
      if (s->earlierBreak.inForce) {
        const int32_t toStop = pal::saturate32(int64_t{s->earlierBreak.stop} - s->current.lineStartX - startSide);
        if (toStop < limit) limit = toStop;
      }
    }
    // Edges wider than the rest of the line would make the limit negative; zero means that no text
    // fits.
    if (limit < 0) limit = 0;
  }

  // A single formatting unit takes no room on the line.
  bool zeroWidth = false;
  PieceKind kind;
  if (n == 1) {
    // The zero-width space put in for a soft hyphen and a delete that ends a piece are shown as
    // themselves; without this a piece of one such unit would turn into a formatting glyph.
    kind.literal = hadSoftHyphens || markedDelete;
    if (!kind.literal && !(tabIsSpace && text[0] == kTab) &&
        Ustring_replacementFormattingCharacter(text[0]) != nullptr) {
      Layout_TextHooks &h = textHooks();
      bool tracked = h.isTrackedParagraphInsertion != nullptr && s->document != nullptr &&
                     h.isTrackedParagraphInsertion(s->document, item);
      if (!tracked) {
        zeroWidth = true;
        // The mark takes no room, so it must not be what makes the line full.
        limit = INT32_MAX;
      }
    }
  }

  int32_t fit = 0;
  Font_Box box{};
  long err = 0;
  if (zeroWidth) {
    // The mark is measured as the glyphs it shows.
    const char16_t *shown = Ustring_replacementFormattingCharacter(text[0]);
    int32_t count = 0;
    err = measure(attrs, INT32_MAX, shown, pal::saturate32(static_cast<int64_t>(ustrlen(shown))), &count, &box);
    // One source unit is consumed, however many glyphs stand for it.
    fit = 1;
  } else {
    err = vertical ? measureVertical(attrs, limit, text, n, &fit, &box) : measure(attrs, limit, text, n, &fit, &box);
  }
  if (err != 0) return err;
  if (fit < 0) fit = 0;
  if (fit > n) fit = n;
  // White space after what fits may hang past the line end.
  int32_t taken = fit;
  while (taken < n && isWhite(text[taken])) taken++;
  // Units that fit but have no extent at all are reported to the caller before anything is placed
  // or consumed.
  if (fit > 0 && emptyBox(box) && !zeroWidth) return kLayout_TextEmptyMeasure;

  bool full = false;
  int32_t piece = taken;
  // The piece was already cut at tabs and breaks, so units left over here mean that the room ran
  // out, not that the piece ended.
  if (taken < n) {
    full = true;
    const bool unbreakable =
        whiteSpace == V::Edr_Style_PropertyValue_Pre || whiteSpace == V::Edr_Style_PropertyValue_Nowrap;
    if (!vertical && unbreakable && !lineEmpty) {
      piece = 0;  // unbreakable text moves whole to the next line
    } else {
      int32_t pos = taken;
      // The search goes back from what fits to a word boundary, and white space before it is
      // trimmed. If "the cat sat" fits up to unit 9 and the boundary is at 8, the piece is the 7
      // units of "the cat", and the space is left for the next call.
      if (Text_WordBoundary_findPreviousN(text, n, &pos)) {
        piece = pos;
        while (piece > 0 && isWhite(text[piece - 1])) piece--;
      } else {
        // Without a boundary a non-paged block cuts the word where it stops fitting, while other
        // blocks take nothing and leave the word to the next line.
        piece = (s->blockFlags & layout_block::kNonPaged) ? fit : 0;
      }
      if (piece == 0 && lineEmpty) {
        // A word longer than the whole line is broken where the line ends, as word processors break it,
        // never between the two halves of a surrogate pair; not even one unit fitting, one goes all the same.
        piece = fit;
        // If three units fit and the third is the first half of a pair, the piece shrinks to two
        // and the pair stays together.
        if (piece > 0 && piece < n && (text[piece - 1] & 0xFC00) == 0xD800 && (text[piece] & 0xFC00) == 0xDC00) piece--;
        // Taking one unit, or two for a pair, guarantees progress on a line too narrow for any
        // text; otherwise the same text would come back on each new line.
        if (piece == 0) piece = (text[0] & 0xFC00) == 0xD800 && n > 1 && (text[1] & 0xFC00) == 0xDC00 ? 2 : 1;
      }
    }
  }

  if (piece > 0) {
    // The first measurement covers what fits, so a piece that was shortened, or lengthened by
    // hanging white space, needs its own box. Vertical pieces are measured again without the
    // limit.
    if ((piece != fit || vertical) && !zeroWidth) {
      int32_t count = 0;
      err = vertical ? measureVertical(attrs, INT32_MAX, text, piece, &count, &box)
                     : measure(attrs, INT32_MAX, text, piece, &count, &box);
      if (err != 0) return err;
      if (emptyBox(box)) return kLayout_TextEmptyMeasure;
    }
    int32_t advance = advanceOf(box, vertical);
    // A formatting mark gets a width of 0, so the line position does not move for it, but its real
    // advance still becomes the extent of its box.
    err = createText(s, attrs, item, ownedText, piece, text, advance, zeroWidth ? 0 : advance, &box,
                     withEdges ? &edges.margins : nullptr, withEdges ? &edges.borders : nullptr,
                     withEdges ? &edges.padding : nullptr, 0, kind);
    if (err != 0) return err;
  }

  const bool usedAll = piece == src.length;
  // White space at the end of an item counts as a line start for the next one, so that collapsing
  // white space is not doubled across items.
  if (usedAll) {
    *atLineStart = isWhite(text[piece - 1]) ? 1 : 0;
    item->offset += static_cast<uint32_t>(piece);
  } else {
    item->offset += static_cast<uint32_t>(piece);
    *more = 1;
  }
  if (full) {
    // This applies even when part of the text was placed, because the item comes back for the rest
    // and its note reference is then counted again.
    handleOutOfSpace(s, item);
    // In non-paged flow the next line drops leading tabs as well as white space; in paged flow
    // both flags are left as they were set above.
    if (s->flowMode != kLayout_FlowPaged) *atLineStart = *skipLeadingTabs = 1;
    return kLayout_TextLineFull;
  }
  return 0;
}
