// Table column widths: gathering the cells' widths into the column lists, and fitting the columns to a space.
#include "layout/tablewidths.h"

#include <algorithm>
#include <climits>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/contentwidths.h"
#include "layout/errors.h"
#include "layout/lengthlist.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tablegrid.h"
#include "layout/tableinfo.h"
#include "layout/walk.h"
#include "pal/thread.h"
#include "tablewalk.h"

namespace {

using V = Edr_Style_PropertyValue;
using layout_internal::HiddenScope;
using layout_internal::StyleGuard;

constexpr long kBadCell = 8;

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

int32_t borderWidth(const tableInfo *info, Layout_BorderSide Edr_Layout_BoxAttrs::*side) {
  return info->box != nullptr ? (info->box->u.box.*side).width : 0;
}

int32_t spacing(const tableInfo *table) { return Layout_TableInfo_collapsed(table) ? 0 : table->horizontalSpacing; }

struct Lists {
  Layout_LengthList *specified;
  Layout_LengthList *minimum;
  Layout_LengthList *maximum;
};

void destroyLists(Lists &l) {
  Layout_LengthList_destroyAll(l.specified);
  Layout_LengthList_destroyAll(l.minimum);
  Layout_LengthList_destroyAll(l.maximum);
  l = {};
}

// A list of n columns in use.
long makeList(int32_t n, Layout_LengthList **out) {
  *out = Layout_LengthList_create();
  if (*out == nullptr) return layout_err::kNoMemory;
  if (n >= 1) {
    if (long err = Layout_LengthList_ensureSafeIndex(*out, n - 1); err != 0) return err;
    (*out)->count = n;
  }
  return 0;
}

// Turns one cell into constraints on its columns: a stated width or percentage for the specified
// list, and its least and preferred widths for the other two, each with the padding, borders and
// spacing the cell needs around it.
long measureCell(Layout_State *state, Edr_Object *table, Edr_Object *cell, Edr_Style_Context *style, const Lists &l) {
  Edr *doc = state->document;
  tableInfo *t = Layout_ObjData_get(doc, table);
  tableInfo *c = Layout_ObjData_get(doc, cell);
  if (t == nullptr || c == nullptr) return 0;
  uint16_t kind = Layout_TableInfo_layoutKind(t);
  // A fixed table takes its widths from its first row.
  if (kind == V::Edr_Style_PropertyValue_Fixed && c->rowIndex != 0) return 0;
  StyleGuard held;
  Edr_Style_Context *own = nullptr;
  if (long err = layout_internal::cellStyle(table, cell, style, c->columnIndex, &held, &own); err != 0) return err;
  int32_t given = 0;
  if (Layout_TableInfo_isWenaxKind(kind)) Layout_Style_getPixelsOrLength(own, Edr_Style_PropertyType_Width, &given);
  if (given > 0) {
    c->minimumWidth = given;
    c->maximumWidth = given;
  } else if (long err = Layout_ObjData_setMinMaxWidths(state, cell, own); err != 0) {
    // Cells of the word-processing and Hangul kinds take their width whole; without one, their content's.
    return err;
  }
  c->minimumWidth = std::max(c->minimumWidth, 1);
  c->maximumWidth = std::max(c->maximumWidth, 1);
  c->columnSpan = std::max(c->columnSpan, 1);
  int32_t extra = Layout_TableInfo_cellExtra(t, c);
  int32_t w = c->specifiedWidth, p = c->widthPercentage;
  // A cell without a column is skipped, and it is an error only when it states a width.
  if (c->columnIndex < 0) return w != 0 || p != 0 ? kBadCell : 0;
  if (w != 0 || p != 0) {
    if (long err = Layout_LengthList_addConstraint(l.specified, w != 0 ? clamp32(int64_t{w} + extra) : 0, p,
                                                   c->columnIndex, c->columnSpan);
        err != 0)
      return err;
  } else if (c->columnSpan == 1) {
    // A cell wider than the width its column states cancels that width for good.
    if (long err = Layout_LengthList_ensureSafeIndex(l.specified, c->columnIndex); err != 0) return err;
    Layout_LengthEntry &e = l.specified->entries[c->columnIndex];
    // -1 marks a cancelled width. A column stating 80 meets a cell with a preferred width of 100
    // and 10 extra: 80 < 110, so the entry becomes -1, and later cells of this sort leave it so.
    // Elt_calculateTableWidths turns the mark into 0, no stated width.
    if (e.length != 0 && e.length < int64_t{c->maximumWidth} + extra) e.length = -1;
  }
  long err = Layout_LengthList_addConstraint(l.minimum, clamp32(int64_t{c->minimumWidth} + extra), p, c->columnIndex,
                                             c->columnSpan);
  if (err == 0)
    err = Layout_LengthList_addConstraint(l.maximum, clamp32(int64_t{c->maximumWidth} + extra), p, c->columnIndex,
                                          c->columnSpan);
  return err;
}

int64_t entryLength(const Layout_LengthList *list, int32_t k) {
  return k < list->capacity ? list->entries[k].length : 0;
}

}  // namespace

// What a cell needs beside its content: with spacing 4, paddings of 5 and borders of 1 on both
// sides, 4 + 5 + 1 + 1 + 5 = 16. The Wenax kinds get 0, because their cells' widths already count
// as whole.
int32_t Layout_TableInfo_cellExtra(const tableInfo *table, const tableInfo *cell) {
  if (table == nullptr || cell == nullptr || Layout_TableInfo_isWenaxKind(Layout_TableInfo_layoutKind(table))) return 0;
  return clamp32(int64_t{spacing(table)} + cell->paddingLeft + borderWidth(cell, &Edr_Layout_BoxAttrs::left) +
                 borderWidth(cell, &Edr_Layout_BoxAttrs::right) + cell->paddingRight);
}

// Outside the Wenax kinds each cell brings one spacing with it, but n columns have n + 1 gaps: the
// table adds the last one here. Three columns with a spacing of 4 give 12 from the cells and 4
// from the table.
int32_t Layout_TableInfo_tableExtra(const tableInfo *table) {
  if (table == nullptr) return 0;
  return clamp32(int64_t{table->paddingLeft} + borderWidth(table, &Edr_Layout_BoxAttrs::left) + table->paddingRight +
                 borderWidth(table, &Edr_Layout_BoxAttrs::right) + spacing(table));
}

// Walks the group down to its cells and measures them into the lists. Header, body and row groups
// pass on their own style; a footer waits until the others are done. The order counts: measureCell
// can only cancel a stated width that is already in the list.
long calculateTreeWidths(Layout_State *state, Edr_Object *table, Edr_Object *group, Edr_Style_Context *style,
                         Layout_LengthList *specified, Layout_LengthList *minimum, Layout_LengthList *maximum) {
  long result = 0;
  if (layout_internal::stackNearlyUsed(state, &result)) return result;
  Edr *doc = state->document;
  HiddenScope hidden(state, style);
  Lists l = {specified, minimum, maximum};
  Edr_Style_Context *previous = nullptr;
  Edr_Object *previousObject = nullptr;
  Edr_Object *footer = nullptr;
  long err = 0;
  for (Edr_Object *child = Edr_getFirstObjectInGroup(group); err == 0 && child != nullptr;
       child = Edr_getNextObjectInGroup(child)) {
    if (!isGroup(child)) continue;
    Edr_Style_Context *own = nullptr;
    // The context of the child before is offered for reuse, so own holds only until the next turn.
    // One context is left at the end and destroyed after the loop.
    err = Edr_Style_Context_createReuse(doc, &own, style, child, &previous, previousObject);
    if (err != 0) break;
    previous = own;
    previousObject = child;
    switch (valueOf(own, Edr_Style_PropertyType_Display)) {
      case V::Edr_Style_PropertyValue_InlineTable:
      case V::Edr_Style_PropertyValue_Table:
      case V::Edr_Style_PropertyValue_TableCaption:
      case V::Edr_Style_PropertyValue_TableColumn:
      case V::Edr_Style_PropertyValue_TableColumnGroup:
        break;
      case V::Edr_Style_PropertyValue_TableHeaderGroup:
      case V::Edr_Style_PropertyValue_TableRowGroup:
      case V::Edr_Style_PropertyValue_TableRow:
        err = calculateTreeWidths(state, table, child, own, specified, minimum, maximum);
        break;
      case V::Edr_Style_PropertyValue_TableFooterGroup:
        footer = child;
        break;
      case V::Edr_Style_PropertyValue_TableCell:
        err = measureCell(state, table, child, own, l);
        break;
      // The group's style goes down, not the wrapper's, so cells are styled as if the wrapper were
      // not there.
      default:
        // Wrapper groups are transparent.
        err = calculateTreeWidths(state, table, child, style, specified, minimum, maximum);
        break;
    }
  }
  Edr_Style_Context_destroy(previous);
  if (err == 0)
    err = layout_internal::walkFooter(doc, footer, style, [&](Edr_Style_Context *own) {
      return calculateTreeWidths(state, table, footer, own, specified, minimum, maximum);
    });
  return err;
}

// Measures the cells, settles the column lists and from them gives the table its least and
// preferred widths. The lists are kept in the table info, where Elt_fitTableWidths needs them.
long Elt_calculateTableWidths(Layout_State *state, Edr_Object *table, Edr_Style_Context *style) {
  if (state == nullptr || !isGroup(table)) return layout_err::kBadArgument;
  tableInfo *info = Layout_ObjData_get(state->document, table);
  if (info == nullptr) return layout_err::kBadArgument;
  int32_t n = std::max(info->columnIndex, 0);
  Lists l{};
  long err = makeList(n, &l.specified);
  if (err == 0) err = makeList(n, &l.minimum);
  if (err == 0) err = makeList(n, &l.maximum);
  if (err == 0) err = calculateTreeWidths(state, table, table, style, l.specified, l.minimum, l.maximum);
  if (err != 0) {
    destroyLists(l);
    return err;
  }
  // Cancelled widths become no width before the constraints are processed, so that the mark -1
  // does not enter a sum. The loop goes to the capacity because entries past n may carry the mark
  // as well.
  for (int32_t k = 0; k < l.specified->capacity; k++)
    if (l.specified->entries[k].length == -1) l.specified->entries[k].length = 0;
  Layout_LengthList_processConstraints(l.minimum, l.maximum, l.specified);
  // Chains past the column count (none in a consistent grid) are not kept.
  Layout_LengthList_deleteConstraints(l.minimum);
  Layout_LengthList_deleteConstraints(l.maximum);
  Layout_LengthList_deleteConstraints(l.specified);
  Layout_LengthList_destroyAll(info->specifiedList);
  Layout_LengthList_destroyAll(info->minimumList);
  Layout_LengthList_destroyAll(info->maximumList);
  info->specifiedList = l.specified;
  info->minimumList = l.minimum;
  info->maximumList = l.maximum;
  Layout_LengthEntry *s = l.specified->entries, *m = l.minimum->entries, *x = l.maximum->entries;
  // Least widths win over preferred and stated ones: least 50, preferred 40 and stated 30 all
  // become 50. A stated 0 means none and stays 0. A fixed table keeps its figures as they are.
  if (Layout_TableInfo_layoutKind(info) != V::Edr_Style_PropertyValue_Fixed) {
    for (int32_t k = 0; k < n; k++) {
      x[k].length = std::max(x[k].length, m[k].length);
      if (s[k].length != 0 && s[k].length < m[k].length) s[k].length = m[k].length;
    }
  }
  int64_t extra = Layout_TableInfo_tableExtra(info);
  int64_t least = extra, most = extra;
  // With an extra of 10, least widths 50 and 30, preferred 120 and 90, and 60 stated for the
  // second column, least is 10 + 50 + 30 = 90 and most is 10 + 120 + 60 = 190.
  for (int32_t k = 0; k < n; k++) {
    least += m[k].length;
    most += std::max<int64_t>(m[k].length, s[k].length >= 1 ? s[k].length : x[k].length);
  }
  info->minimumWidth = clamp32(least);
  info->maximumWidth = info->specifiedWidth == 0 ? clamp32(most) : std::max(info->specifiedWidth, info->minimumWidth);
  return 0;
}

long Elt_fitTableWidths(Layout_State *state, Edr_Object *table, Edr_Style_Context *, const BoundingBox *available,
                        Layout_LengthList *widths, int32_t *totalWidth) {
  if (totalWidth != nullptr) *totalWidth = 0;
  if (state == nullptr || available == nullptr || widths == nullptr) return layout_err::kBadArgument;
  tableInfo *info = Layout_ObjData_get(state->document, table);
  if (info == nullptr || info->minimumList == nullptr || info->maximumList == nullptr || info->specifiedList == nullptr)
    return layout_err::kBadArgument;
  int32_t n = std::max(info->columnIndex, 0);
  int32_t a = std::max(clamp32(int64_t{available->x1} - available->x0), info->minimumWidth);
  // 50 percent of 600 gives 300. The result is stored as the stated width, so the choice of the
  // target below and adjustAutoTableColsToSize see a table with a width of its own.
  if (info->widthPercentage != 0) info->specifiedWidth = clamp32(int64_t{info->widthPercentage} * a / 100);
  // Without a stated width the table takes what it prefers, within the space. A stated one may run
  // past the space in paged flow only.
  int32_t target = info->specifiedWidth == 0              ? std::min(info->maximumWidth, a)
                   : state->flowMode != kLayout_FlowPaged ? std::min(info->specifiedWidth, a)
                                                          : info->specifiedWidth;
  if (n >= 1) {
    if (long err = Layout_LengthList_ensureSafeIndex(widths, n - 1); err != 0) return err;
  }
  widths->count = n;
  for (int32_t k = 0; k < n; k++) widths->entries[k].length = clamp32(entryLength(info->minimumList, k));
  int32_t extra = Layout_TableInfo_tableExtra(info);
  adjustAutoTableColsToSize(widths, info->specifiedList, info->maximumList, info, a, target, extra);
  int64_t total = extra;
  for (int32_t k = 0; k < n; k++) total += widths->entries[k].length;
  if (totalWidth != nullptr) *totalWidth = clamp32(total);
  return 0;
}

// Spreads the width beyond the least widths over the columns. First the columns are sorted into
// percentage, stated and automatic ones, then the width to reach is settled, then the passes at
// the end hand out the surplus, each giving what the one before left. Columns are not made
// narrower here.
void adjustAutoTableColsToSize(Layout_LengthList *widths, Layout_LengthList *specified, Layout_LengthList *maximum,
                               tableInfo *table, int32_t available, int32_t target, int32_t extra) {
  if (widths == nullptr || specified == nullptr || maximum == nullptr || table == nullptr) return;
  int32_t n = std::min({widths->count, widths->capacity, specified->capacity, maximum->capacity});
  Layout_LengthEntry *w = widths->entries, *s = specified->entries, *x = maximum->entries;
  int64_t t = int64_t{target} - extra;
  int64_t percents = 0, desired = 0, automatic = 0, fixedGrowth = 0, fixedSum = 0, least = 0;
  for (int32_t k = 0; k < n; k++) {
    int32_t share = 0;
    // Percentages count up to 100 together: 70 and 50 become 70 and 30, and a third column gets 0
    // and is treated as if it had none.
    if (s[k].percent >= 1) share = percents + s[k].percent <= 100 ? s[k].percent : static_cast<int32_t>(100 - percents);
    x[k].percent = share;
    percents += share;
    if (share == 0) {
      if (s[k].length < 1) {
        desired += x[k].length;
        automatic += x[k].length;
      } else {
        desired += std::max(w[k].length, s[k].length);
        fixedGrowth += std::max(0, s[k].length - w[k].length);
        fixedSum += s[k].length;
      }
    }
    least += w[k].length;
  }
  if (table->specifiedWidth == 0) {
    // At 100 percent the other columns have no share to work back from, and the formula below
    // would divide by zero, so the table takes all the space.
    if (percents > 99) {
      t = int64_t{available} - extra;
    } else {
      // The other columns are what the percentages leave: 300 beside 25 percent means a table of
      // 300 + 300 * 25 / 75 = 400. A percentage column at least 150 wide then raises it to 150 *
      // 100 / 25 = 600.
      desired += desired * percents / (100 - percents);
      for (int32_t k = 0; k < n; k++)
        if (x[k].percent >= 1) desired = std::max<int64_t>(desired, int64_t{w[k].length} * 100 / x[k].percent);
      t = std::min<int64_t>(desired, int64_t{available} - extra);
    }
  }
  int64_t surplus = t - least;
  if (surplus <= 0) return;
  bool done = false;
  // One pass: each chosen column takes its weight's part of what is left, at most its need; the step ends
  // once nothing is left.
  auto pass = [&](auto chosen, auto need, auto weight) {
    int64_t remaining = 0;
    for (int32_t k = 0; k < n; k++)
      if (chosen(k)) remaining += weight(k);
    for (int32_t k = 0; k < n && !done && remaining > 0; k++) {
      if (!chosen(k)) continue;
      // The weight is read before the width changes, as it may depend on it; remaining has to lose
      // the same amount it gained for this column.
      int64_t wk = weight(k);
      // Dividing by the weights still to come lets the last column take the rounding: 10 over
      // three equal weights goes out as 3, 3 and 4.
      int64_t share = wk * surplus / remaining;
      share = std::min(share, need(k));
      w[k].length = clamp32(w[k].length + share);
      surplus -= share;
      remaining -= wk;
      if (surplus <= 0) done = true;
    }
  };
  auto percentage = [&](int32_t k) { return x[k].percent >= 1; };
  auto fixed = [&](int32_t k) { return x[k].percent < 1 && s[k].length >= 1; };
  auto automaticColumn = [&](int32_t k) { return x[k].percent < 1 && s[k].length < 1; };
  auto unlimited = [](int32_t) { return INT64_MAX; };
  auto percentNeed = [&](int32_t k) { return std::max<int64_t>(0, x[k].percent * t / 100 - w[k].length); };
  auto fixedNeed = [&](int32_t k) { return std::max<int64_t>(0, int64_t{s[k].length} - w[k].length); };
  auto automaticNeed = [&](int32_t k) { return std::max<int64_t>(0, int64_t{x[k].length} - w[k].length); };
  // Needs come first: percentages, then stated widths, then preferred widths. Whatever is still
  // left goes without a limit to the automatic columns by preferred width; stated columns get it
  // only when no automatic column can take any, and percentage columns only when there are no
  // stated ones either.
  pass(percentage, percentNeed, percentNeed);
  if (!done && fixedGrowth > 0) pass(fixed, fixedNeed, fixedNeed);
  if (!done) pass(automaticColumn, automaticNeed, automaticNeed);
  if (!done && automatic > 0) pass(automaticColumn, unlimited, [&](int32_t k) { return int64_t{x[k].length}; });
  if (!done) pass(fixed, unlimited, [&](int32_t k) { return int64_t{s[k].length}; });
  if (!done) pass(percentage, unlimited, [&](int32_t k) { return int64_t{x[k].percent}; });
}
