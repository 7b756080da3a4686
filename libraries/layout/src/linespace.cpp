/*
 * Turns style properties into the vertical space around a line, its horizontal shift and the
 * leader drawn in a tab gap. Layout_readLineHeight fills a record that Layout_spaceLine combines
 * with the line's metrics and grid height, branching on the document family. Layout_lineOffset
 * uses up a pending tab or applies alignment, and may change the Layout_LineAlign that
 * Layout_lineBox later reads, so the offset has to be found first. Factors are 16.16 fixed point,
 * and sums are mostly done in 64 bits and then saturated to 32.
 */
#include "layout/linespace.h"

#include <climits>
#include <cstdint>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/context.h"
#include "layout/hooks.h"
#include "layout/state.h"
#include "layout/textattrs.h"
#include "layout/utils.h"
#include "layoutstore/displaylist.h"
#include "pal/saturate.h"

namespace {

using V = Edr_Style_PropertyValue;
constexpr int32_t kOne = 0x10000;

// Product of two 16.16 values: 1.5 * 2.0 is 0x18000 * 0x20000 >> 16 = 0x30000. The 64-bit
// intermediate keeps the product from overflowing before the shift.
int32_t mul(int32_t a, int32_t b) { return pal::saturate32((int64_t{a} * b) >> 16); }
int32_t div16(int32_t a, int32_t b) { return b == 0 ? 0 : pal::saturate32((int64_t{a} << 16) / b); }
// Ceiling of a 16.16 value to a whole number.
int32_t ceilWhole(int32_t v) { return pal::saturate32((int64_t{v} + kOne - 1) >> 16); }

// Returns the kind of the property and leaves its value in p. Callers reuse one p for several
// reads, so it is cleared each time; a null style yields kind 0.
uint16_t read(const Edr_Style_Context *style, int32_t id, Edr_Style_Property *p) {
  Edr_Style_clearProperty(p);
  return style == nullptr ? 0 : Edr_Style_getProperty(style, id, nullptr, p->data.bytes);
}

}  // namespace

Layout_Family Layout_familyOf(int32_t docType) {
  switch (docType) {
    case edr_doctype::kMsWord:
    case edr_doctype::kWordml:
      return kLayout_FamilyWord;
    case edr_doctype::kHangul:
    case edr_doctype::kHwpx:
      return kLayout_FamilyHwp;
    case edr_doctype::kPpt:
    case edr_doctype::kPptml:
      return kLayout_FamilyPowerPoint;
    case edr_doctype::kHtml:
      return kLayout_FamilyHtml;
    default:
      return kLayout_FamilyOther;
  }
}

// The record is zeroed first, so present stays 0 when neither the line height nor its default is
// set, and Layout_spaceLine then takes its no-record path.
void Layout_readLineHeight(const Edr_Style_Context *style, Layout_LineHeightRecord *record) {
  *record = {};
  Edr_Style_Property p;
  uint16_t kind = read(style, Edr_Style_PropertyType_WenaxLineHeight, &p);
  if (kind != V::Edr_Style_PropertyValue_Kind_LineHeight)
    kind = read(style, Edr_Style_PropertyType_WenaxDefaultLineHeight, &p);
  if (kind != V::Edr_Style_PropertyValue_Kind_LineHeight || p.data.pointer == nullptr) return;
  const auto *lh = static_cast<const Edr_Style_LineHeight *>(p.data.pointer);
  record->present = 1;
  record->kind = lh->kind;
  // A multiple is stored as a 16.16 percentage and becomes a factor here: 150% gives 150 * 65536 /
  // 100 = 98304, which is 1.5. Other kinds keep their value unchanged.
  record->value = lh->kind == kLayout_LineMultiple ? lh->value / 100 : lh->value;
  Edr_Style_Property r;
  // The reduction scales whatever kind of value was read, lengths as well as factors. A 20%
  // reduction gives a factor of about 0.8.
  if (read(style, Edr_Style_PropertyType_WenaxLineSpaceReduction, &r) == V::Edr_Style_PropertyValue_Kind_Percent) {
    // (100% - p) / 100 as a 16.16 factor, never below 0.
    int64_t factor = (int64_t{0x640000} - r.data.number) / 100;
    if (factor < 0) factor = 0;
    record->value = pal::saturate32((int64_t{record->value} * factor) >> 16);
  }
}

// Returns 0 for "no grid", which Layout_spaceLine tests with g > 0. Only an explicit Off disables
// snapping; an unset property goes on to the grid type check.
int32_t Layout_readGridHeight(const Edr_Style_Context *style) {
  Edr_Style_Property p;
  if (read(style, Edr_Style_PropertyType_WenaxSnapToGrid, &p) == V::Edr_Style_PropertyValue_Off) return 0;
  uint16_t grid = read(style, Edr_Style_PropertyType_WenaxDocumentGrid, &p);
  if (grid != V::Edr_Style_PropertyValue_DocGridTypeLinesAndChars &&
      grid != V::Edr_Style_PropertyValue_DocGridTypeLines && grid != V::Edr_Style_PropertyValue_DocGridTypeSnapToChars)
    return 0;
  if (read(style, Edr_Style_PropertyType_WenaxLineGridHeight, &p) != V::Edr_Style_PropertyValue_Kind_Length) return 0;
  return p.data.number;
}

// Uses record->value as a 16.16 factor without looking at record->kind, so it suits multiples
// only.
int32_t Layout_PowerPoint_lineHeightFor(int32_t fontSize, const Layout_LineHeightRecord *record) {
  return mul(mul(fontSize, kLayout_PowerPointLineFactor), record->value);
}

int32_t Layout_PowerPoint_lineHeight(const Layout_State *state, const Layout_LineHeightRecord *record) {
  return Layout_PowerPoint_lineHeightFor(state->largestFontSize, record);
}

// The results are space to add to the natural height t0 = ascent + descent, and either may be
// negative, which tightens the line. t is the target height the rules below adjust, and g is the
// grid height.
void Layout_spaceLine(const Layout_LineMetrics *m, int32_t *above, int32_t *below) {
  const int32_t a = m->ascent, d = m->descent;
  const int32_t t0 = pal::saturate32(int64_t{a} + d);
  int32_t t = t0;
  int32_t g = m->grid;
  const bool word = m->family == kLayout_FamilyWord;
  *above = 0;
  *below = 0;
  if (!m->record.present) {
    if (g > 0) {
      if (m->contentFlags == edr_layout_kindbit::kText) {
        int64_t spare = int64_t{g} - t;
        // Adding 1 to a positive spare rounds the half up: a spare of 5 gives 3 on both sides. A
        // line taller than the grid gets negative halves.
        int32_t half = pal::saturate32((spare + (spare > 0 ? 1 : 0)) / 2);
        *above = half;
        *below = half;
      }
      // Once a grid applies, cssLineHeight is ignored, and lines holding anything but text get no
      // extra space.
      return;
    }
    if (m->contentFlags == edr_layout_kindbit::kText && m->cssLineHeight != 0) {
      *above = pal::saturate32((int64_t{m->cssLineHeight} - t0) / 2);
      *below = *above;
    }
    return;
  }
  // In Word a line taller than one grid step takes as many whole steps as it needs: t = 20 and g =
  // 18 give g = 36.
  if (word && t > 0 && g > 0) g = pal::saturate32(int64_t{g} * ((int64_t{t} + g - 1) / g));
  const int32_t value = m->record.value;
  bool gridPadding = true;
  switch (m->record.kind) {
    case kLayout_LineExact:
      gridPadding = false;
      // Word places four fifths of the exact height above the baseline. With ascent 10, descent 3
      // and value 20, above is 16 - 10 = 6 and below is 20 - 13 - 6 = 1.
      if (word) {
        *above = pal::saturate32(int64_t{value} * 4 / 5 - a);
        *below = pal::saturate32(int64_t{value} - t - *above);
      } else {
        *above = pal::saturate32((int64_t{g > value ? g : value} - t) / 2);
        *below = *above;
      }
      break;
    case kLayout_LineMultiple: {
      const uint32_t objects = edr_layout_kindbit::kBox | edr_layout_kindbit::kImage | edr_layout_kindbit::kImageUrl;
      bool n = false;  // continue at the rule for the space below only
      // With boxes or images in the line, only the font extent is scaled, not the object's height:
      // t = 100, extent 12 and factor 1.5 give 106 rather than 150.
      if ((word || m->family == kLayout_FamilyHwp) && (m->contentFlags & objects) != 0) {
        int32_t e = m->fontExtent;
        if (value > kOne)
          t = pal::saturate32(int64_t{t} + mul(e, value - kOne));
        else
          t = pal::saturate32(int64_t{t} - mul(e, kOne - value));
      } else if (m->family == kLayout_FamilyPowerPoint) {
        t = Layout_PowerPoint_lineHeightFor(m->fontSize, &m->record);
        *above = pal::saturate32(int64_t{mul(m->fontSize, value)} - a);
        // Skips the rule that would overwrite *above, while *below still takes the rest of t.
        n = true;
      } else if (g > 0) {
        int32_t count = 1;
        if (m->fontSize >= -910) {
          int32_t p = ceilWhole(div16(pal::saturate32(int64_t{m->fontSize} * 72), 16 * kOne));
          int32_t mm = ceilWhole(value);
          count = p < mm ? p + 1 : mm;
        }
        // A multiple of 0 would make no grid lines at all: one line is the least.
        if (count < 1) count = 1;
        // The multiple is shared over count grid lines, and the grid never shrinks: 3.0 over 2
        // lines scales g by 1.5, but 1.5 over 2 lines gives 0.75 and leaves g as it is. t is
        // unchanged here, so the space comes from the grid padding at the end.
        int32_t v = value / count;
        g = mul(g, v > kOne ? v : kOne);
      } else {
        // All the extra goes below, since *above stays 0: t = 12 at 1.5 becomes 18, so below is 6.
        t = mul(t, value);
        n = true;
      }
      if (!n) *above = word && g > 0 ? (t - t0) / 2 : 0;
      *below = m->lastEmptyHwpCellParagraph ? 0 : pal::saturate32(int64_t{t} - *above - t0);
      break;
    }
    case kLayout_LineAtLeast: {
      // The grid is already weighed in x, so padding again at the end would count it twice.
      gridPadding = false;
      int32_t l = value;
      int32_t gg = (l != 0 || t < l) ? g : 0;
      int32_t l2 = t < l ? l : (l != 0 ? t : 0);
      // The line grows to the larger of the minimum and the grid: t = 12, minimum 15 and grid 18
      // leave 6 to add, all above in Word and 3 on each side elsewhere. A line already tall enough
      // gets 0.
      int32_t x = gg > l2 ? gg : l2;
      if (x >= 1) {
        x = pal::saturate32(int64_t{x} - t);
        if (word)
          *above = x;
        else {
          *above = x / 2;
          *below = x / 2;
        }
      }
      break;
    }
    case kLayout_LineExtra:
      if (value > 0) {
        *above = value / 2;
        *below = value / 2;
      }
      break;
    default:
      break;
  }
  // Fills the line up to the grid height, with the odd unit going below: a spare of 5 adds 3 below
  // and 2 above. t does not include the space added for kLayout_LineExtra, so the padding comes on
  // top of that.
  if (gridPadding && t > 0 && t < g) {
    int32_t spare = g - t;
    *below = pal::saturate32(int64_t{*below} + spare - spare / 2);
    *above = pal::saturate32(int64_t{*above} + spare / 2);
  }
}

// A pending tab takes precedence over alignment and justification. Its offset shifts the content
// so that its centre, end or decimal point meets the tab position.
long Layout_lineOffset(Layout_State *state, Edr_Layout_List *line, Layout_LineTabs *tabs, Layout_LineAlign *al,
                       int32_t *offset, char16_t *leader) {
  *leader = 0;
  int32_t avail = pal::saturate32(int64_t{al->endAfter} - al->startAfter);
  if (tabs != nullptr && tabs->tab.pending) {
    Layout_PendingTab &tab = tabs->tab;
    // Cleared at once so that the same tab is not applied again by a later call.
    tab.pending = 0;
    int64_t x = int64_t{tab.origin} + tab.position;
    int64_t p = al->startAfter;
    BoundingBox box{};
    Edr_Layout_List_getBoundingBox(line, &box);
    int64_t l = box.x0, r = box.x1;
    int64_t off = 0;
    switch (tab.kind) {
      case 1:
        // startAfter is where the content ends now, and x + width / 2 is where it should end. With
        // x = 100, width 20 and startAfter 70, the shift is 40; an end-aligned tab (case 2) would
        // shift by 30.
        off = x + (r - l) / 2 - p;
        break;
      case 2:
        off = x - p;
        break;
      case 3: {
        int64_t characteristic = line != nullptr ? Edr_Layout_List_decimalCharacteristicWidth(&line->first, 0) : 0;
        off = r + x - l - p - characteristic;
        // In HWP, when the content no longer fits before the tab, the shift moves on by the
        // distance to the next tab. INT32_MIN marks that there is none.
        if (al->family == kLayout_FamilyHwp && off < 0 && tab.nextPosition != INT32_MIN)
          off += int64_t{tab.nextPosition} - tab.position;
        break;
      }
      default:
        break;
    }
    if (off > avail) off = avail;
    // Tested after the upper limit, so a negative avail also ends as 0.
    if (off < 0) off = 0;
    *offset = static_cast<int32_t>(off);
    static const char16_t kLeaders[] = {0, u'.', u'-', u' ', u' '};
    if (tab.leader >= 1 && tab.leader <= 4) *leader = kLeaders[tab.leader];
    return 0;
  }
  *offset = Layout_horizontalAlignment(al->textAlign, al->whiteSpace, al->direction, avail);
  if (al->stopCode == 0 && avail > 0 && al->textAlign == V::Edr_Style_PropertyValue_Justify && line != nullptr) {
    Edr_Layout_List *l = line;
    Layout_TextAttrsCache *cache =
        state != nullptr && state->layoutContext != nullptr ? &state->layoutContext->textAttrs : nullptr;
    if (Edr_Layout_List_widen(&l, avail, al->direction, cache)) {
      // The widened line has used up the free space, so the start edge moves to the end edge and
      // no offset remains. If widening fails, the alignment offset stands.
      al->startAfter = al->endAfter;
      *offset = 0;
    }
  }
  return 0;
}

void Layout_lineBox(const Layout_LineAlign *a, int32_t offset, int32_t top, int32_t height, BoundingBox *box) {
  if (a->direction == V::Edr_Style_PropertyValue_Rtl) {
    box->x0 = pal::saturate32(int64_t{a->endAfter} + offset);
    box->x1 = pal::saturate32(int64_t{a->endBefore} + offset);
  } else {
    box->x0 = pal::saturate32(int64_t{a->startBefore} + offset);
    box->x1 = pal::saturate32(int64_t{a->startAfter} + offset);
  }
  // y grows upwards, so the bottom edge is top minus height.
  box->y1 = top;
  box->y0 = pal::saturate32(int64_t{top} - height);
}

long Layout_fillLeader(Layout_State *state, Edr_Layout_List *line, const Layout_PendingTab *tab, char16_t leader,
                       int32_t lineStart, int32_t width, int32_t baseline) {
  // Having nothing to draw counts as success; only failures from the calls below return an error.
  if (leader == 0 || tab->style == nullptr || width <= 0 || line == nullptr) return 0;
  if (Layout_getHooks()->createTextObject == nullptr) return 0;
  Layout_TextAttrs attrs{};
  if (long err = Layout_getTextAttrs(state, tab->style, &attrs); err != 0) return err;
  if (leader == u' ') {
    // A space leader shows as a rule: underline, or line-through in HWP documents.
    attrs.textFlags &= ~0x10u;
    int32_t type = state->document != nullptr ? Edr_Internal_docType(state->document) : 0;
    attrs.textFlags |= Layout_familyOf(type) == kLayout_FamilyHwp ? 4u : 1u;
  }
  char16_t run[kLayout_LeaderRun];
  // The whole buffer is filled because measuring decides how many of the characters fit in width,
  // and only that many are drawn.
  for (char16_t &c : run) c = leader;
  int32_t count = 0;
  if (long err = Layout_measureText(&attrs, width, run, kLayout_LeaderRun, &count, nullptr); err != 0) return err;
  if (count <= 0) return 0;
  return Layout_getHooks()->createTextObject(state, line, &attrs, run, count, lineStart, baseline);
}
