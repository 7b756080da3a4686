// The shorthand properties: their maps onto longhand rows, the per-mode validate and apply steps, and the
// expansion of one declaration with order groups, required rows and position resolution.
#include <new>

#include "css/css_tables.h"
#include "css/css_values.h"
#include "edr/stylerule.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// The low bits of flags hold the order group and the kCssRow_ bits are ORed in beside it, so 2 |
// kCssRow_AfterSlash for line-height means group 2, taken after a slash.
constexpr CssShortcutRow row(int32_t property, uint8_t mode = CssMode_OneValue, uint8_t flags = 0) {
  return CssShortcutRow{property, mode, flags, 0};
}

// Every row of every map, in the order the maps are built; the four side maps are slices of "border".
constexpr CssShortcutRow kRows[] = {
    // background (6)
    row(P::Edr_Style_PropertyType_BackgroundColor), row(P::Edr_Style_PropertyType_BackgroundImage),
    row(P::Edr_Style_PropertyType_BackgroundRepeat), row(P::Edr_Style_PropertyType_BackgroundAttachment),
    row(P::Edr_Style_PropertyType_BackgroundPositionX, CssMode_Horizontal),
    row(P::Edr_Style_PropertyType_BackgroundPositionY, CssMode_Vertical),
    // background-position (2)
    row(P::Edr_Style_PropertyType_BackgroundPositionX, CssMode_Horizontal),
    row(P::Edr_Style_PropertyType_BackgroundPositionY, CssMode_Vertical),
    // padding (4)
    row(P::Edr_Style_PropertyType_PaddingTop, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_PaddingRight, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_PaddingBottom, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_PaddingLeft, CssMode_FourSides),
    // margin (4)
    row(P::Edr_Style_PropertyType_MarginTop, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_MarginRight, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_MarginBottom, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_MarginLeft, CssMode_FourSides),
    // border-style (4)
    row(P::Edr_Style_PropertyType_BorderTopStyle, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderRightStyle, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderBottomStyle, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderLeftStyle, CssMode_FourSides),
    // border-color (4)
    row(P::Edr_Style_PropertyType_BorderTopColor, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderRightColor, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderBottomColor, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderLeftColor, CssMode_FourSides),
    // border-width (4)
    row(P::Edr_Style_PropertyType_BorderTopWidth, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderRightWidth, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderBottomWidth, CssMode_FourSides),
    row(P::Edr_Style_PropertyType_BorderLeftWidth, CssMode_FourSides),
    // border (12): top, bottom, left, right, each width, style, colour
    row(P::Edr_Style_PropertyType_BorderTopWidth), row(P::Edr_Style_PropertyType_BorderTopStyle),
    row(P::Edr_Style_PropertyType_BorderTopColor), row(P::Edr_Style_PropertyType_BorderBottomWidth),
    row(P::Edr_Style_PropertyType_BorderBottomStyle), row(P::Edr_Style_PropertyType_BorderBottomColor),
    row(P::Edr_Style_PropertyType_BorderLeftWidth), row(P::Edr_Style_PropertyType_BorderLeftStyle),
    row(P::Edr_Style_PropertyType_BorderLeftColor), row(P::Edr_Style_PropertyType_BorderRightWidth),
    row(P::Edr_Style_PropertyType_BorderRightStyle), row(P::Edr_Style_PropertyType_BorderRightColor),
    // list-style (3)
    row(P::Edr_Style_PropertyType_ListStyleType), row(P::Edr_Style_PropertyType_ListStylePosition),
    row(P::Edr_Style_PropertyType_ListStyleImage),
    // outline (3)
    row(P::Edr_Style_PropertyType_OutlineWidth), row(P::Edr_Style_PropertyType_OutlineStyle),
    row(P::Edr_Style_PropertyType_OutlineColor),
    // border-spacing (2)
    row(P::Edr_Style_PropertyType_BorderSpacingX, CssMode_TwoValues),
    row(P::Edr_Style_PropertyType_BorderSpacingY, CssMode_TwoValues),
    // font (6)
    row(P::Edr_Style_PropertyType_FontStyle, CssMode_OneValue, kCssRow_NotNormal),
    row(P::Edr_Style_PropertyType_FontVariant, CssMode_OneValue, kCssRow_NotNormal),
    row(P::Edr_Style_PropertyType_FontWeight, CssMode_OneValue, kCssRow_NotNormal),
    row(P::Edr_Style_PropertyType_FontSize, CssMode_OneValue, 1 | kCssRow_Required),
    row(P::Edr_Style_PropertyType_LineHeight, CssMode_OneValue, 2 | kCssRow_AfterSlash),
    row(P::Edr_Style_PropertyType_FontFamily, CssMode_OneValue, 3 | kCssRow_Required),
    // text-decoration (4)
    row(P::Edr_Style_PropertyType_WenaxUnderlineType), row(P::Edr_Style_PropertyType_TextDecoration),
    row(P::Edr_Style_PropertyType_TextDecoration), row(P::Edr_Style_PropertyType_TextDecoration),
};

// One map as a slice of kRows. Css_initialiseParserData turns first into a pointer into the copied
// rows, so inserting a row in kRows shifts first for the maps behind it.
struct MapSpec {
  int32_t index;
  int32_t first;
  int32_t count;
};

// 6 + 2 + 4 + 4 + 4 + 4 + 4 rows come before border. The side maps rely on the order top, bottom,
// left, right there: border-left is rows 34 to 36.
constexpr int kBorderRows = 28;
constexpr MapSpec kMaps[kCssShortcutMapCount] = {
    {CssProp_Background, 0, 6},        {CssProp_BackgroundPosition, 6, 2}, {CssProp_Padding, 8, 4},
    {CssProp_Margin, 12, 4},           {CssProp_BorderStyle, 16, 4},       {CssProp_BorderColor, 20, 4},
    {CssProp_BorderWidth, 24, 4},      {CssProp_BorderTop, kBorderRows, 3}, {CssProp_BorderBottom, kBorderRows + 3, 3},
    {CssProp_BorderLeft, kBorderRows + 6, 3}, {CssProp_BorderRight, kBorderRows + 9, 3}, {CssProp_Border, kBorderRows, 12},
    {CssProp_ListStyle, 40, 3},        {CssProp_Outline, 43, 3},           {CssProp_BorderSpacing, 46, 2},
    {CssProp_Font, 48, 6},             {CssProp_TextDecoration, 54, 4},
};
// Catches an added or lost row, but not two swapped rows or a wrong first in kMaps.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 58);

// Sizes slot[] and equals the longest map, border. Css_shortcutSpecialCase refuses a longer map,
// so this must grow with the table.
constexpr int kMaxRows = 12;

}  // namespace

// The matching state of one expansion.
struct CssShortcutState {
  const CssShortcutMap *map;
  const CssValue *values;
  // Index into values of what each one-value row took, or -1 when it took nothing, which apply1
  // writes as Default.
  int slot[kMaxRows];
  // Indexes of the values for the four sides in source order; fourRow is the row that collects
  // them, -1 until the first arrives.
  int four[4];
  int fourCount;
  int fourRow;
  int two[2];
  int twoCount;
  int twoRow;
  // A value that fits both axes, such as center or a length, is first entered in both lists under
  // the same index; resolvePositions then settles which axis keeps it.
  int horizontal[2];
  int horizontalCount;
  int vertical[2];
  int verticalCount;
};

namespace {

// Whole per cent as 16.16 fixed point, the form Css_isNumber also gives: 50 becomes 3276800.
CssValue percent(int32_t n) {
  CssValue v{};
  v.value = V::Edr_Style_PropertyValue_Kind_Percent;
  v.kind = CssKind_Numeric;
  v.payload.number = n * 65536;
  return v;
}

CssValue defaultValue() {
  CssValue v{};
  v.value = V::Edr_Style_PropertyValue_Default;
  v.kind = CssKind_Keyword;
  return v;
}

bool isWord(const CssValue &v, uint32_t word) {
  return v.value == word && !(v.value >= V::Edr_Style_PropertyValue_Kind_Number && v.value <= V::Edr_Style_PropertyValue_Kind_Wap_Marquee);
}

// The position of a row among the consecutive rows of its mode.
int positionInMode(const CssShortcutState *s, int r) {
  // Walks back while the mode stays the same, so the sides of a map must be adjacent: for
  // padding-left, row 3, it steps over three rows and gives 3.
  int p = 0;
  while (r - p - 1 >= 0 && s->map->rows[r - p - 1].mode == s->map->rows[r].mode) p++;
  return p;
}

// A value is offered to each row in turn, so the four sides would take it four times. The first
// row to accept becomes the collector and the others answer 0, which counts the value once. The
// bound keeps four[] from overflowing.
int validate4(CssShortcutState *s, int r, int v) {
  if (s->fourRow < 0) s->fourRow = r;
  if (r != s->fourRow) return 0;
  if (s->fourCount < 4) s->four[s->fourCount++] = v;
  return 1;
}

int validate2(CssShortcutState *s, int r, int v) {
  if (s->twoRow < 0) s->twoRow = r;
  if (r != s->twoRow) return 0;
  if (s->twoCount < 2) s->two[s->twoCount++] = v;
  return 1;
}

// The word normal fits font-style, font-variant and font-weight alike, so rows flagged NotNormal
// refuse it and stay at -1. Otherwise a later match overwrites an earlier one.
int validate1(CssShortcutState *s, int r, int v) {
  if ((s->map->rows[r].flags & kCssRow_NotNormal) != 0 && isWord(s->values[v], V::Edr_Style_PropertyValue_Normal))
    return 0;
  s->slot[r] = v;
  return 1;
}

// A third value for one axis returns -1, which ends the expansion before the rule is touched.
int validateX(CssShortcutState *s, int, int v) {
  if (s->horizontalCount == 2) return -1;
  s->horizontal[s->horizontalCount++] = v;
  return 1;
}

int validateY(CssShortcutState *s, int, int v) {
  if (s->verticalCount == 2) return -1;
  s->vertical[s->verticalCount++] = v;
  return 1;
}

// Rows come as top, right, bottom, left, and a missing side copies its opposite or the first
// value. With 1px 2px 3px, left has p = 3 and k = 3, so it falls back to index 1 and takes 2px.
long apply4(CssShortcutState *s, int r, CssValue *out) {
  int k = s->fourCount;
  if (k == 0) {
    *out = defaultValue();
    return 0;
  }
  int p = positionInMode(s, r);
  int pick = 0;
  if (p == 1) pick = k > 1 ? 1 : 0;
  if (p == 2) pick = k > 2 ? 2 : 0;
  if (p == 3) pick = k > 3 ? 3 : k > 1 ? 1 : 0;
  *out = s->values[s->four[pick]];
  return 0;
}

long apply2(CssShortcutState *s, int r, CssValue *out) {
  if (s->twoCount == 0) {
    *out = defaultValue();
    return 0;
  }
  int p = positionInMode(s, r);
  *out = s->values[s->two[p == 1 && s->twoCount == 2 ? 1 : 0]];
  return 0;
}

// The copy shares its text pointer with the caller's value list, which keeps ownership, so out
// must not be freed.
long apply1(CssShortcutState *s, int r, CssValue *out) {
  *out = s->slot[r] >= 0 ? s->values[s->slot[r]] : defaultValue();
  return 0;
}

// With no horizontal value the other axis decides: top alone gives x 50%, while a background with
// no position gives 0%. Keywords become percentages; lengths pass through.
long applyX(CssShortcutState *s, int, CssValue *out) {
  if (s->horizontalCount == 0) {
    *out = percent(s->verticalCount > 0 ? 50 : 0);
    return 0;
  }
  const CssValue &v = s->values[s->horizontal[0]];
  if (isWord(v, V::Edr_Style_PropertyValue_Center))
    *out = percent(50);
  else if (isWord(v, V::Edr_Style_PropertyValue_Left))
    *out = percent(0);
  else if (isWord(v, V::Edr_Style_PropertyValue_Right))
    *out = percent(100);
  else
    *out = v;
  return 0;
}

long applyY(CssShortcutState *s, int, CssValue *out) {
  if (s->verticalCount == 0) {
    *out = percent(s->horizontalCount > 0 ? 50 : 0);
    return 0;
  }
  const CssValue &v = s->values[s->vertical[0]];
  if (isWord(v, V::Edr_Style_PropertyValue_Bottom))
    *out = percent(100);
  else if (isWord(v, V::Edr_Style_PropertyValue_Center))
    *out = percent(50);
  else if (isWord(v, V::Edr_Style_PropertyValue_Top))
    *out = percent(0);
  else
    *out = v;
  return 0;
}

// Closes the gap and keeps the order, which matters because the first shared value goes to x.
void removeAt(int *list, int *count, int at) {
  for (int i = at; i + 1 < *count; i++) list[i] = list[i + 1];
  (*count)--;
}

// Values in both position lists move to a common list; the rest resolves as the position rules say.
// False when a value is left over.
bool resolvePositions(CssShortcutState *s) {
  // Each list holds at most two entries, so common cannot overflow. For 10px 20px both indexes
  // move here, then x takes 10px and y 20px. For center left only center is shared: left stays on
  // x and center fills y.
  int common[4];
  int commonCount = 0;
  // h moves on only when nothing was removed, since a removal slides the next entry into place h.
  for (int h = 0; h < s->horizontalCount;) {
    int v = s->horizontal[h];
    int at = -1;
    for (int k = 0; k < s->verticalCount; k++)
      if (s->vertical[k] == v) at = k;
    if (at < 0) {
      h++;
      continue;
    }
    common[commonCount++] = v;
    removeAt(s->horizontal, &s->horizontalCount, h);
    removeAt(s->vertical, &s->verticalCount, at);
  }
  // Of two values that fit this axis alone, the last wins: left right ends as right.
  if (s->horizontalCount > 1) {
    s->horizontal[0] = s->horizontal[s->horizontalCount - 1];
    s->horizontalCount = 1;
  }
  if (s->verticalCount > 1) {
    s->vertical[0] = s->vertical[s->verticalCount - 1];
    s->verticalCount = 1;
  }
  int next = 0;
  // Shared values fill x first, then y. A lone center goes to x and leaves y empty, for applyY to
  // set to 50%. In left top center no axis is free for center, so the result is false.
  if (s->horizontalCount == 0 && next < commonCount) {
    s->horizontal[0] = common[next++];
    s->horizontalCount = 1;
  }
  if (s->verticalCount == 0 && next < commonCount) {
    s->vertical[0] = common[next++];
    s->verticalCount = 1;
  }
  return next == commonCount;
}

}  // namespace

// Works in two stages: matching fills the state and can still give up with the rule untouched,
// then a value is written for each row of the map. Returning 0 without setting produced means the
// declaration was ignored.
long Css_shortcutSpecialCase(CssParseParams *state, WenaxContext *ctx, const CssExprData *terms, CssValue *values,
                             int count, int important, Edr_StyleRule *rule, int *produced, int *changed,
                             const CssShortcutMap *map) {
  int localChanged = 0;
  if (changed == nullptr) changed = &localChanged;
  *changed = 0;
  if (map == nullptr || map->count > kMaxRows) return 1;
  const Css_State *data = ctx != nullptr ? ctx->cssData : nullptr;
  if (data == nullptr) return 1;
  CssShortcutState s{};
  s.map = map;
  s.values = values;
  // Zero is a real row and a real value index, so the empty marks must be -1 and not the zero left
  // by the initialiser.
  s.fourRow = s.twoRow = -1;
  for (int r = 0; r < kMaxRows; r++) s.slot[r] = -1;
  bool hasPositions = false;
  for (int r = 0; r < map->count; r++) hasPositions |= map->rows[r].mode == CssMode_Horizontal;
  bool matched = false;
  int lastGroup = 0;
  for (int v = 0; v < count; v++) {
    // Value v is paired with term v. When convertTerms has joined a family list into one value,
    // the commas inside it belong to later terms and are not met here.
    int32_t op = terms != nullptr && v < terms->count ? terms->terms[v].op : kCssOp_Space;
    if (op == kCssOp_Comma) return 0;
    // The search does not stop at the first taker: in border: 1px solid red, 1px fills the four
    // width rows in one pass.
    for (int r = 0; r < map->count; r++) {
      const CssShortcutRow &row = map->rows[r];
      bool afterSlash = (row.flags & kCssRow_AfterSlash) != 0;
      // In 12px/14px the second value follows a slash, so line-height can take it and font-size
      // cannot; without the test it would overwrite the size.
      if (afterSlash ? op != kCssOp_Slash : op != kCssOp_Space) continue;
      if (!Css_isValueAllowedForProperty(row.property, values[v])) continue;
      int took = data->validate[row.mode](&s, r, v);
      if (took < 0) return 0;
      if (took == 0) continue;
      int group = row.flags & kCssRow_GroupMask;
      // Groups may repeat but not go back. bold 12px Arial gives 0, 1, 3 and passes; 12px bold
      // falls from 1 to 0 and is ignored.
      if (group < lastGroup) return 0;
      lastGroup = group;
      matched = true;
    }
  }
  // This and the next two tests come before the first write, so a rejected declaration leaves the
  // rule as it was. font: bold fails because size and family have no value.
  if (hasPositions && !resolvePositions(&s)) return 0;
  for (int r = 0; r < map->count; r++)
    if ((map->rows[r].flags & kCssRow_Required) != 0 && s.slot[r] < 0) return 0;
  if (!matched) return 0;
  // Rows that took nothing are written too, as Default or a computed position, so a shorthand
  // resets the longhands it does not name.
  for (int r = 0; r < map->count; r++) {
    const CssShortcutRow &row = map->rows[r];
    int removed = 0;
    long err = Edr_StyleRule_removeProperty(rule, row.property, &removed);
    if (err != 0) return err;
    CssValue value{};
    err = data->apply[row.mode](&s, r, &value);
    if (err != 0) return err;
    int ch = 0;
    err = Css_addPropertyToRule(state, value, row.property, important, rule, &ch);
    if (err != 0) return err;
    *changed |= ch | removed;
  }
  if (produced != nullptr) *produced = 1;
  return 0;
}

// The caller owns the result and releases it with Css_finaliseParserData; null means that an
// allocation failed.
Css_State *Css_initialiseParserData(void) {
  // Zeroed so that after a partial failure Css_finaliseParserData finds null and not a stray
  // pointer.
  auto *data = static_cast<Css_State *>(Pal_Mem_calloc(1, sizeof(Css_State)));
  if (data == nullptr) return nullptr;
  data->maps = static_cast<CssShortcutMap *>(Pal_Mem_calloc(kCssShortcutMapCount, sizeof(CssShortcutMap)));
  data->rows = static_cast<CssShortcutRow *>(Pal_Mem_malloc(sizeof(kRows)));
  if (data->maps == nullptr || data->rows == nullptr) {
    Css_finaliseParserData(data);
    return nullptr;
  }
  for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); i++) data->rows[i] = kRows[i];
  // Maps point into the one row block, and the border sides share border's rows, so the rows must
  // outlive the maps and are freed as a single block.
  for (int i = 0; i < kCssShortcutMapCount; i++)
    data->maps[i] = CssShortcutMap{kMaps[i].index, data->rows + kMaps[i].first, kMaps[i].count};
  data->mapCount = kCssShortcutMapCount;
  // Both tables are indexed by a row's mode and called without a null test, so a new mode needs an
  // entry in each.
  data->validate[CssMode_FourSides] = validate4;
  data->validate[CssMode_TwoValues] = validate2;
  data->validate[CssMode_OneValue] = validate1;
  data->validate[CssMode_Horizontal] = validateX;
  data->validate[CssMode_Vertical] = validateY;
  data->apply[CssMode_FourSides] = apply4;
  data->apply[CssMode_TwoValues] = apply2;
  data->apply[CssMode_OneValue] = apply1;
  data->apply[CssMode_Horizontal] = applyX;
  data->apply[CssMode_Vertical] = applyY;
  return data;
}

// Pointers obtained from Css_getShortcutMap are dead after this call.
void Css_finaliseParserData(Css_State *data) {
  if (data == nullptr) return;
  Pal_Mem_free(data->maps);
  Pal_Mem_free(data->rows);
  Pal_Mem_free(data);
}
