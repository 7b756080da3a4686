// Layout utilities for fonts, item text and alignment.
#include "layout/utils.h"

#include <climits>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "font/font_measure.h"
#include "layout/errors.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/textattrs.h"
#include "wasp/types.h"

namespace {

using V = Edr_Style_PropertyValue;

constexpr char16_t kCR = 0x0D;
constexpr char16_t kLF = 0x0A;
constexpr char16_t kTab = 0x09;

bool isText(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Text; }

// Missing text data and counts of zero or less give 0, and larger counts stop at INT32_MAX, so
// callers can subtract and compare unsigned values without meeting a negative count turned huge.
uint32_t textCount(Edr_Object *o) {
  Edr_TextData *t = Edr_getTextData(o);
  if (t == nullptr || t->count <= 0) return 0;
  return t->count > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(t->count);
}

bool hasPlaceholderText(const Edr_Style_Context *s) {
  if (s == nullptr) return false;
  if (Edr_Style_getProperty(s, Edr_Style_PropertyType_Display, nullptr, nullptr) ==
      V::Edr_Style_PropertyValue_DrawingPlaceholder)
    return true;
  if (Edr_Style_getProperty(s, Edr_Style_PropertyType_WenaxInsertPageNumber, nullptr, nullptr) != 0) return true;
  return Layout_Style_getString(s, Edr_Style_PropertyType_ClickHerePlaceholder) != nullptr;
}

// Only U+0020 is an ASCII separator: tabs and line breaks end the skipping.
bool isAsciiSeparator(char16_t c) { return c == u' '; }

// The result is measured from the side where the direction begins, so right-to-left offsets are
// zero or negative for a positive spare. With spare 100, centre gives 50 or -50, end gives 100 or
// 0, and start gives 0 or -100. An unlisted value gives 0.
int32_t alignmentOffset(int32_t value, bool rtl, int32_t spare, int32_t endValue, int32_t startValue,
                        int32_t centreValue) {
  if (value == centreValue) return rtl ? -(spare / 2) : spare / 2;
  if (value == endValue) return rtl ? 0 : spare;
  if (value == startValue) return rtl ? -spare : 0;
  return 0;
}

}  // namespace

// Both outputs are written only on success. The lower extent changes sign on the way out: a value
// of -200 from the font is handed back as a descent of 200.
long Layout_getFontHeight(Layout_State *state, const Edr_Style_Context *style, int32_t *ascent, int32_t *descent) {
  Layout_TextAttrs attrs{};
  long err = Layout_getTextAttrs(state, style, &attrs);
  if (err != 0) return err;
  if (attrs.font == nullptr) return layout_err::kBadArgument;
  int32_t a = 0, d = 0;
  err = Font_getVerticalExtent(attrs.font, attrs.size, attrs.textFlags, &a, &d);
  if (err != 0) return err;
  *ascent = a;
  *descent = -d;
  return 0;
}

// Peeks at the next item without taking it from the iterator, and raises the state's
// largestFontSize when that item's size exceeds it; the value is never lowered here.
long Layout_getCurrentFontHeight(Layout_State *state, Layout_Iter *iter, int32_t *ascent, int32_t *descent) {
  ObjInfo item{};
  long err = Layout_Iter_peekNextObj(iter, &item);
  // At the end of the content this returns 0 with ascent and descent unwritten, so the caller must
  // set them beforehand.
  if (err != 0 || item.object == nullptr) return err;
  int32_t size = 0;
  if (item.style != nullptr && Layout_Style_getLength(item.style, Edr_Style_PropertyType_FontSize, &size) &&
      size > state->largestFontSize)
    state->largestFontSize = size;
  return Layout_getFontHeight(state, item.style, ascent, descent);
}

long Layout_setBBoxOnObject(Edr_Layout_StaticObject *object) {
  if (object == nullptr || object->kind != LayoutObject_Text) return layout_err::kBadArgument;
  const Edr_Layout_TextPart &t = object->u.text;
  int32_t count = static_cast<int32_t>(t.count > INT32_MAX ? INT32_MAX : t.count);
  int32_t fitted = 0;
  Font_Box box{};
  // Measuring against INT32_MAX means that no real line width limits the text. If some characters
  // still do not fit, the right edge becomes INT32_MAX instead of a width that covers only part of
  // the text.
  long err = Layout_measureText(t.attrs, INT32_MAX, t.characters, count, &fitted, &box);
  if (err != 0) return err;
  object->box = {0, box.y0, fitted < count ? INT32_MAX : box.x1, box.y1};
  return 0;
}

// Hands back three views of one item: text points at the first unconsumed character, start at the
// beginning of the object's characters, and length counts what is left from text on. The outputs
// are cleared first, so an early return leaves a null text and zero length.
void Layout_getText(Layout_State *state, const ObjInfo *item, const char16_t **text, const char16_t **start,
                    uint32_t *length) {
  (void)state;
  // Static storage keeps the returned pointers valid after the call. Comment range and reference
  // styles are presented as one-character texts from this array.
  static const char16_t kMarks[3] = {0x0001, 0x0002, 0x0003};
  *text = nullptr;
  if (start != nullptr) *start = nullptr;
  if (length != nullptr) *length = 0;
  Edr_Object *o = item->object;
  if (o == nullptr) return;
  if (Edr_getObjectType(o) == Edr_ObjectType_Style) {
    const Edr_Style_Property *p = Edr_getStyleData(o);
    if (p == nullptr) return;
    int k = p->id == Edr_Style_PropertyType_WenaxCommentRangeStart ? 0
            : p->id == Edr_Style_PropertyType_WenaxCommentRangeEnd ? 1
            : p->id == Edr_Style_PropertyType_WenaxCommentReference ? 2
                                                                     : -1;
    if (k < 0) return;
    *text = &kMarks[k];
    if (start != nullptr) *start = &kMarks[k];
    if (length != nullptr) *length = 1;
    return;
  }
  if (!isText(o)) return;
  Edr_TextData *d = Edr_getTextData(o);
  if (d == nullptr) return;
  // Set before the placeholder test, so placeholder text still reports where its characters begin
  // although text stays null.
  if (start != nullptr) *start = d->characters;
  if (hasPlaceholderText(item->style)) return;
  uint32_t total = textCount(o);
  // An item length of 0 means up to the end of the object. With 10 characters, start 4 and offset
  // 2, len is 6, begin is 6 and rest is 4.
  uint32_t len = item->length == 0 ? (total > item->start ? total - item->start : 0) : item->length;
  // The sum is made in 64 bits because start plus offset could wrap in 32.
  uint64_t begin = uint64_t{item->start} + item->offset;
  if (begin > total) begin = total;
  // Raising len to the offset makes the subtraction below give 0 instead of wrapping when the item
  // is already consumed past its end.
  if (item->offset > len) len = item->offset;
  uint32_t rest = len - item->offset;
  if (begin + rest > total) rest = static_cast<uint32_t>(total - begin);
  *text = d->characters + begin;
  if (length != nullptr) *length = rest;
}

int Layout_Text_consumeLineBreak(Layout_State *state, ObjInfo *item) {
  const char16_t *t = nullptr;
  uint32_t n = 0;
  Layout_getText(state, item, &t, nullptr, &n);
  if (t == nullptr || n == 0 || (t[0] != kCR && t[0] != kLF)) return 0;
  uint32_t step = 1;
  // CR LF and LF CR count as one break, while CR CR takes two calls. Only this item's characters
  // are looked at, so a pair split between two items is not joined.
  if (n > 1 && ((t[0] == kCR && t[1] == kLF) || (t[0] == kLF && t[1] == kCR))) step = 2;
  item->offset += step;
  return 1;
}

long Layout_skipSpaces(Layout_State *state, Layout_Iter *iter, ObjInfo *item) {
  for (;;) {
    if (!isText(item->object)) return 0;
    const char16_t *t = nullptr;
    uint32_t n = 0;
    Layout_getText(state, item, &t, nullptr, &n);
    uint32_t k = 0;
    while (k < n && t[k] != kTab && t[k] != kCR && t[k] != kLF && isAsciiSeparator(t[k])) k++;
    item->offset += k;
    // Stopping at a character that is not a space leaves the item positioned on it. Without an
    // iterator the skipping ends with this item.
    if (k < n || iter == nullptr) return 0;
    // The whole rest was spaces: go on with the next item, putting this one back consumed first.
    long err = Layout_Iter_getNextObj(iter, item);
    if (err != 0 || item->object == nullptr) return err;
  }
}

int32_t Layout_horizontalAlignment(uint16_t textAlign, uint16_t whiteSpace, uint16_t direction, int32_t spare) {
  // Overflowing content that can wrap stays at offset 0. With spare -40 and Nowrap, left-to-right
  // Right alignment gives -40 instead.
  if (spare < 0 && whiteSpace != V::Edr_Style_PropertyValue_Pre && whiteSpace != V::Edr_Style_PropertyValue_Nowrap)
    return 0;
  return alignmentOffset(textAlign, direction == V::Edr_Style_PropertyValue_Rtl, spare, V::Edr_Style_PropertyValue_Right,
                         V::Edr_Style_PropertyValue_Left, V::Edr_Style_PropertyValue_Center);
}

int32_t Layout_verticalAlignment(uint16_t verticalAlign, uint16_t whiteSpace, uint16_t direction, int32_t spare) {
  if (spare < 0 && whiteSpace != V::Edr_Style_PropertyValue_Pre && whiteSpace != V::Edr_Style_PropertyValue_Nowrap)
    return 0;
  // Bottom takes the part of Right and Top that of Left, with the same direction rule.
  return alignmentOffset(verticalAlign, direction == V::Edr_Style_PropertyValue_Rtl, spare,
                         V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Top,
                         V::Edr_Style_PropertyValue_Center);
}

void Layout_scaleToWidth(int32_t newWidth, int32_t *width, int32_t *height, Wasp_Transform *transform) {
  if (*width == 0 || *height == 0) return;
  // The ratio is kept: 200 by 100 scaled to width 50 gives height 25, and both transform factors
  // are 16384, a quarter in 16.16 fixed point. A zero side returns early, as it would be a
  // divisor.
  int64_t h = int64_t{*height} * newWidth / *width;
  int32_t newHeight = h > INT32_MAX ? INT32_MAX : h < INT32_MIN ? INT32_MIN : static_cast<int32_t>(h);
  if (transform != nullptr) {
    int64_t sx = (int64_t{newWidth} << 16) / *width;
    // Uses the rounded new height, so sy can differ slightly from sx. It must be worked out before
    // the old sizes are overwritten below.
    int64_t sy = (int64_t{newHeight} << 16) / *height;
    auto clamp = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); };
    *transform = {clamp(sx), 0, 0, clamp(sy), 0, 0};
  }
  *width = newWidth;
  *height = newHeight;
}

Layout_PageRecord *Layout_claimPageLock(Layout_State *state) {
  if (state == nullptr || state->pageRecord == nullptr) return nullptr;
  // Each successful call adds one to the count; a null result means nothing was counted.
  state->pageRecord->lockCount++;
  return state->pageRecord;
}
