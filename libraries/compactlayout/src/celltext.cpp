// The cell texts of a grid layout: each stored cell's pieces measured in its rule's font, broken into lines
// when the cell wraps, placed by the cell's alignments in its box or across the empty cells its text may
// overflow into, cropped to the room it has, and '#' for a number that does not fit.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "compactlayout_internal.h"
#include "compacttable/cellformat.h"
#include "compacttable/compacttable.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "display/clip.h"
#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "font/font_measure.h"
#include "layout/bidi.h"
#include "layout/context.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layout/utils.h"
#include "layoutstore/displaylist.h"
#include "pal/arraylist.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace compact_layout_internal {

namespace {

namespace cl = compact_layout;
using P = Edr_Style_PropertyType;

constexpr int32_t kXlsDocument = 324;
constexpr int32_t kXlsxDocument = 331;

long applyOne(Edr_Style_Property *property, int, void *style, int *) {
  if (property == nullptr || property->id >= Edr_Style_PropertyType_Last) return 0;
  return Edr_Style_applyProperty(static_cast<Edr_Style_Context *>(style), property);
}

// The grid's context with the rule applied, in a private copy.
long styleWithRule(Working *w, Edr_StyleRule *rule, Edr_Style_Context **out) {
  *out = nullptr;
  if (w->style == nullptr) return 16;
  Edr_Style_Context *c = Edr_Style_Context_newRef(w->style);
  if (c == nullptr) return 1;
  long err = Edr_Style_Context_copyAndRelease(&c);
  if (err == 0 && rule != nullptr) err = Edr_StyleRule_foreachProperty(rule, applyOne, c);
  if (err == 0) Edr_Style_computeValues(c, nullptr);
  if (err != 0) {
    Edr_Style_Context_destroy(c);
    return err;
  }
  *out = c;
  return 0;
}

Edr_StyleRule *workbookRule(const Working *w, int32_t index) {
  const CompactTable_Workbook *wb = w->grid->workbook;
  if (wb == nullptr || wb->styleRules == nullptr || index < 0 || index >= ArrayListPtr_size(wb->styleRules))
    return nullptr;
  void *p = nullptr;
  ArrayListPtr_get(wb->styleRules, index, &p);
  return static_cast<Edr_StyleRule *>(p);
}

uint16_t valueOf(const Edr_Style_Context *style, int32_t id) {
  uint16_t v = 0;
  Layout_Style_getValue(style, id, &v);
  return v;
}

// A rule's style does not change once made, so neither do the properties its cells read.
void readRuleValues(const Edr_Style_Context *style, RuleValues *v) {
  v->direction = valueOf(style, P::Edr_Style_PropertyType_Direction);
  v->verticalText = valueOf(style, P::Edr_Style_PropertyType_WenaxVerticalText);
  v->textAlign = valueOf(style, P::Edr_Style_PropertyType_TextAlign);
  v->whiteSpace = valueOf(style, P::Edr_Style_PropertyType_WhiteSpace);
  v->verticalAlign = valueOf(style, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment);
  v->enableBidi = Edr_Style_Context_getEnableBidi(style);
  v->rotation = 0;
  Layout_Style_getNumber(style, P::Edr_Style_PropertyType_WenaxCellRotation, &v->rotation);
  v->colour = {};
  Layout_Style_getColor(style, P::Edr_Style_PropertyType_Color, &v->colour, 1);
}

// The cached style and text attributes of a workbook rule; those of the default XF's rule for one outside.
RuleStyle *ruleStyle(Working *w, int32_t index) {
  if (index < 0 || index >= w->attrCount) {
    const CompactTable_Workbook *wb = w->grid->workbook;
    index = wb != nullptr ? wb->defaultXf : 0;
  }
  RuleStyle *made = &w->base;
  if (index >= 0 && index < w->attrCount) {
    int32_t &slot = w->attrSlots[index];
    if (slot == 0) {
      // Each cell uses one rule and the default one stands in for the rest, so the room cannot run out.
      if (w->attrUsed >= w->attrRoom) return nullptr;
      w->attrs[w->attrUsed] = RuleStyle{};
      slot = ++w->attrUsed;
    }
    made = &w->attrs[slot - 1];
  }
  RuleStyle &r = *made;
  if (!r.valid) {
    r.valid = 1;
    r.error = styleWithRule(w, &r == &w->base ? nullptr : workbookRule(w, index), &r.style);
    if (r.error == 0) r.error = Layout_getTextAttrs(w->state, r.style, &r.attrs);
    if (r.error == 0) readRuleValues(r.style, &r.values);
  }
  return r.error == 0 ? &r : nullptr;
}

int32_t unitsOf(const char16_t *text) {
  int32_t n = 0;
  if (text != nullptr)
    while (text[n] != 0 && n < INT32_MAX) ++n;
  return n;
}

// One measured run of a line, waiting for its line's placement.
struct Run {
  const char16_t *text;
  int32_t length;
  char16_t *owned;  // the run's own characters, or none
  Edr_Style_Context *style;
  Layout_TextAttrs attrs;
  int32_t x;  // from the line's start
  int32_t advance;
  Font_Box box;
};

struct Line {
  int32_t first;  // runs
  int32_t count;
  int32_t width;
  int32_t ascent;
  int32_t descent;
};

// The runs and lines of one cell. Most cells have one run on one line: the first few of each are kept in the
// record itself, and only more go to the heap.
struct CellLayout {
  static constexpr int32_t kInlineRuns = 4;
  static constexpr int32_t kInlineLines = 2;
  Run *runs = nullptr;
  int32_t runCount = 0;
  int32_t runRoom = 0;
  Line *lines = nullptr;
  int32_t lineCount = 0;
  int32_t lineRoom = 0;
  Edr_Style_Context *fontStyles[4] = {};  // piece styles with their font rules, owned
  int32_t fontStyleCount = 0;
  RuleStyle *rule = nullptr;  // the cell's rule, whose font's extent its runs share
  Run runStore[kInlineRuns];
  Line lineStore[kInlineLines];

  CellLayout() = default;
  CellLayout(const CellLayout &) = delete;
  CellLayout &operator=(const CellLayout &) = delete;
  ~CellLayout() {
    for (int32_t i = 0; i < runCount; ++i) Pal_Mem_free(runs[i].owned);
    if (runs != runStore) Pal_Mem_free(runs);
    if (lines != lineStore) Pal_Mem_free(lines);
    for (int32_t i = 0; i < fontStyleCount; ++i) Edr_Style_Context_destroy(fontStyles[i]);
  }
  void clear() {
    for (int32_t i = 0; i < runCount; ++i) Pal_Mem_free(runs[i].owned);
    runCount = 0;
    lineCount = 0;
  }
  template <typename T>
  static bool grow(T **array, int32_t *room, int32_t count) {
    if (count < *room) return true;
    int64_t n = *room == 0 ? 8 : int64_t{*room} * 2;
    if (n > INT32_MAX) return false;
    auto *more = static_cast<T *>(Pal_Mem_realloc(*array, static_cast<size_t>(n) * sizeof(T)));
    if (more == nullptr) return false;
    *array = more;
    *room = static_cast<int32_t>(n);
    return true;
  }
  // Room for one more item in an array that starts in the record's own store of storeRoom items.
  template <typename T>
  static bool growFrom(T **array, int32_t *room, int32_t count, T *store, int32_t storeRoom) {
    if (count < *room) return true;
    if (*array == nullptr) {
      *array = store;
      *room = storeRoom;
      return count < *room;
    }
    if (*array != store) return grow(array, room, count);
    int64_t n = int64_t{*room} * 2;
    auto *more = static_cast<T *>(Pal_Mem_malloc(static_cast<size_t>(n) * sizeof(T)));
    if (more == nullptr) return false;
    std::copy(store, store + count, more);
    *array = more;
    *room = static_cast<int32_t>(n);
    return true;
  }
  bool growRuns() { return growFrom(&runs, &runRoom, runCount, runStore, kInlineRuns); }
  Line *newLine() {
    if (!growFrom(&lines, &lineRoom, lineCount, lineStore, kInlineLines)) return nullptr;
    lines[lineCount] = {runCount, 0, 0, 0, 0};
    return &lines[lineCount++];
  }
  // Exchanges the runs of the two records; runs kept in a record's own store are copied into the other's.
  void swapRuns(CellLayout &other) {
    const bool mine = runs == runStore, theirs = other.runs == other.runStore;
    Run *myHeap = mine ? nullptr : runs, *theirHeap = theirs ? nullptr : other.runs;
    Run kept[kInlineRuns];
    if (mine) std::copy(runStore, runStore + runCount, kept);
    if (theirs) std::copy(other.runStore, other.runStore + other.runCount, runStore);
    if (mine) std::copy(kept, kept + runCount, other.runStore);
    runs = theirs ? runStore : theirHeap;
    other.runs = mine ? other.runStore : myHeap;
    std::swap(runCount, other.runCount);
    std::swap(runRoom, other.runRoom);
  }
};

long measure(const Layout_TextAttrs *attrs, const char16_t *text, int32_t length, int32_t limit, int32_t *fitted,
             Font_Box *box) {
  *box = {};
  *fitted = 0;
  if (length <= 0) return 0;
  return Layout_measureText(attrs, limit, text, length, fitted, box);
}

bool isBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Adds a run to the current line (a new one when none).
long addRun(CellLayout *cell, const char16_t *text, int32_t length, char16_t *owned, Edr_Style_Context *style,
            const Layout_TextAttrs &attrs) {
  if (cell->lineCount == 0 && cell->newLine() == nullptr) return 1;
  Line &line = cell->lines[cell->lineCount - 1];
  int32_t fitted = 0;
  Font_Box box;
  if (long err = measure(&attrs, text, length, INT32_MAX, &fitted, &box); err != 0) return err;
  if (!cell->growRuns()) return 1;
  int32_t ascent = 0, descent = 0;
  if (attrs.font != nullptr) {
    // Most runs are in the rule's own font, whose extent is asked once; another font may come in a piece.
    RuleStyle *rule = cell->rule;
    RuleValues *known = rule != nullptr && attrs.font == rule->attrs.font && attrs.size == rule->attrs.size &&
                                attrs.textFlags == rule->attrs.textFlags
                            ? &rule->values
                            : nullptr;
    if (known != nullptr && known->extentKnown) {
      ascent = known->ascent;
      descent = known->descent;
    } else {
      int32_t d = 0;
      if (Font_getVerticalExtent(attrs.font, attrs.size, attrs.textFlags, &ascent, &d) == 0) {
        descent = -d;
        if (known != nullptr) {
          known->extentKnown = 1;
          known->ascent = ascent;
          known->descent = descent;
        }
      }
    }
  }
  cell->runs[cell->runCount++] = {text, length, owned, style, attrs, line.width, box.x1, box};
  line.count++;
  line.width = clamp32(int64_t{line.width} + box.x1);
  line.ascent = std::max(line.ascent, ascent);
  line.descent = std::max(line.descent, descent);
  return 0;
}

// Lays one piece into lines: broken at line breaks when they count, and at word ends within the width.
long layPiece(CellLayout *cell, const char16_t *text, int32_t length, Edr_Style_Context *style,
              const Layout_TextAttrs &attrs, int32_t width, bool wrap, bool breaksCount) {
  int32_t at = 0;
  while (at < length) {
    int32_t end = at;
    while (end < length && !isBreak(text[end])) ++end;
    int32_t segment = end - at;
    if (!breaksCount && end < length) {
      // A line break that does not count shows as nothing; the text goes on.
      segment = end - at;
    }
    const char16_t *s = text + at;
    while (segment > 0) {
      if (cell->lineCount == 0 && cell->newLine() == nullptr) return 1;
      int32_t used = cell->lines[cell->lineCount - 1].width;
      int32_t room = wrap ? std::max(width - used, 0) : INT32_MAX;
      int32_t fitted = segment;
      if (wrap) {
        Font_Box box;
        if (long err = measure(&attrs, s, segment, room, &fitted, &box); err != 0) return err;
      }
      int32_t piece = fitted;
      if (piece < segment) {
        int32_t pos = piece;
        while (pos < segment && isSpace(s[pos])) ++pos;
        if (pos < segment) {
          int32_t wordEnd = pos;
          if (Text_WordBoundary_findPreviousN(s, segment, &wordEnd) && wordEnd > 0) piece = wordEnd;
          else if (used > 0) piece = 0;
          else if (piece == 0) piece = 1;
        } else {
          piece = segment;
        }
      }
      if (piece > 0) {
        int32_t shown = piece;
        while (wrap && shown > 0 && piece < segment && isSpace(s[shown - 1])) --shown;
        if (shown > 0)
          if (long err = addRun(cell, s, shown, nullptr, style, attrs); err != 0) return err;
      }
      s += piece;
      segment -= piece;
      while (wrap && segment > 0 && isSpace(*s) && piece > 0) {
        ++s;
        --segment;
      }
      if (segment > 0 && cell->newLine() == nullptr) return 1;
    }
    at = end;
    if (at < length) {
      // CR LF is one break.
      at += text[at] == u'\r' && at + 1 < length && text[at + 1] == u'\n' ? 2 : 1;
      if (breaksCount && cell->newLine() == nullptr) return 1;
    }
  }
  return 0;
}

// The text direction of a cell's pieces from their first strong character.
long fragmentNothing(int32_t, int32_t, int, char16_t, void *) { return 0; }
int32_t directionOf(const CompactTable_CellData *cell) {
  for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next) {
    int32_t d = kBidi_FromText;
    int32_t n = unitsOf(p->text);
    if (n == 0) continue;
    if (Bidi_fragmentText(p->text, n, &d, fragmentNothing, nullptr, 0) != 0) return kBidi_LeftToRight;
    if (d != kBidi_FromText) return d;
  }
  return kBidi_LeftToRight;
}

bool hasContent(const CompactTable_CellData &c) {
  return c.type != CompactTable_CellType_Empty && c.text != nullptr && c.text[0] != 0;
}

}  // namespace

// The merge areas that cover one row, kept up to date as the cells are laid out row by row: areas join when
// the rows reach their first row and leave after their last, so a cell looks only at the few over its row.
struct RowMerges {
  uint16_t *order;   // every area by first row
  uint16_t *active;  // the areas over the current row, in the order added
  int32_t count;
  int32_t next;  // the first area in order not yet joined
  int32_t activeCount;
  int32_t row;
};

namespace {

long createRowMerges(const CompactTable_CellStore *store, RowMerges **out) {
  *out = nullptr;
  if (store->mergeAreas == nullptr || store->mergeCount == 0) return 0;
  auto *m = static_cast<RowMerges *>(Pal_Mem_calloc(1, sizeof(RowMerges)));
  if (m == nullptr) return 1;
  m->count = store->mergeCount;
  m->order = static_cast<uint16_t *>(Pal_Mem_malloc(static_cast<size_t>(m->count) * sizeof(uint16_t)));
  m->active = static_cast<uint16_t *>(Pal_Mem_malloc(static_cast<size_t>(m->count) * sizeof(uint16_t)));
  if (m->order == nullptr || m->active == nullptr) {
    Pal_Mem_free(m->order);
    Pal_Mem_free(m->active);
    Pal_Mem_free(m);
    return 1;
  }
  for (int32_t i = 0; i < m->count; ++i) m->order[i] = static_cast<uint16_t>(i);
  const CompactTable_MergeArea *areas = store->mergeAreas;
  std::stable_sort(m->order, m->order + m->count,
                   [areas](uint16_t a, uint16_t b) { return areas[a].firstRow < areas[b].firstRow; });
  m->row = INT32_MIN;
  *out = m;
  return 0;
}

void destroyRowMerges(RowMerges *m) {
  if (m == nullptr) return;
  Pal_Mem_free(m->order);
  Pal_Mem_free(m->active);
  Pal_Mem_free(m);
}

// Brings the active areas to the row; rows only go forward.
void moveToRow(RowMerges *m, const CompactTable_MergeArea *areas, int32_t row) {
  if (m == nullptr || row == m->row) return;
  m->row = row;
  int32_t kept = 0;
  for (int32_t i = 0; i < m->activeCount; ++i)
    if (areas[m->active[i]].lastRow >= row) m->active[kept++] = m->active[i];
  m->activeCount = kept;
  bool joined = false;
  while (m->next < m->count && areas[m->order[m->next]].firstRow <= row) {
    uint16_t a = m->order[m->next++];
    if (areas[a].lastRow >= row) {
      m->active[m->activeCount++] = a;
      joined = true;
    }
  }
  if (joined) std::sort(m->active, m->active + m->activeCount);
}

// The range of the merge area holding the address (the first added when several do), or the address alone.
void mergedRange(const Working *w, const CompactTable_CellAddress &at, CompactTable_CellAddress *first,
                 CompactTable_CellAddress *last) {
  *first = *last = at;
  const RowMerges *m = w->merges;
  if (m == nullptr) return;
  const CompactTable_MergeArea *areas = w->grid->cells->mergeAreas;
  for (int32_t i = 0; i < m->activeCount; ++i) {
    const CompactTable_MergeArea &a = areas[m->active[i]];
    if (at.column >= a.firstColumn && at.column <= a.lastColumn) {
      *first = {a.firstRow, a.firstColumn};
      *last = {a.lastRow, a.lastColumn};
      return;
    }
  }
}

// How far the text of a lone cell (at the index in the store) may reach into the empty cells to its left and
// right: the box edges. The store is sorted by row, then column, so the nearest cells with content are the
// nearest such neighbours in the store.
void overflow(Working *w, uint32_t index, int32_t *left, int32_t *right, bool *rightUnlimited) {
  const CompactTable_CellStore *store = w->grid->cells;
  const CompactTable_CellData &cell = store->cells[index];
  const int32_t row = cell.address.row;
  const int32_t c = cell.address.column;
  // Merge areas of the row bound the overflow.
  int32_t stopLeft = -1, stopRight = w->columnCount;
  const RowMerges *merges = w->merges;
  for (int32_t k = 0; merges != nullptr && k < merges->activeCount; ++k) {
    const CompactTable_MergeArea &m = store->mergeAreas[merges->active[k]];
    if (m.lastColumn < c) stopLeft = std::max(stopLeft, m.lastColumn);
    if (m.firstColumn > c) stopRight = std::min(stopRight, m.firstColumn);
  }
  bool bounded = stopRight < w->columnCount;
  for (uint32_t k = index + 1; k < store->count && store->cells[k].address.row == row; ++k)
    if (hasContent(store->cells[k])) {
      if (store->cells[k].address.column <= stopRight) {
        stopRight = store->cells[k].address.column;
        bounded = true;
      }
      break;
    }
  for (uint32_t k = index; k > 0 && store->cells[k - 1].address.row == row; --k)
    if (hasContent(store->cells[k - 1])) {
      stopLeft = std::max(stopLeft, store->cells[k - 1].address.column);
      break;
    }
  *left = w->columnX(stopLeft + 1);
  *right = w->columnX(stopRight);
  *rightUnlimited = !bounded || c >= w->columnCount - 1;
}

// Bidirectional order of the laid lines: each line's runs split into its directional fragments, right-to-left
// ones drawn reversed, and the fragments put in display order by their levels.
struct Fragment {
  int32_t offset;
  int32_t length;
  int32_t level;
  char16_t mirrored;
};

struct LineBidi {
  const Run *runs;
  int32_t count;
  int32_t next;
  Fragment *fragments;
  int32_t fragmentCount;
  int32_t fragmentRoom;
  int32_t baseLevel;
};

long feedRun(void *data, const char16_t **text, int32_t *length, void *, int32_t *) {
  auto *b = static_cast<LineBidi *>(data);
  *text = nullptr;
  *length = 0;
  if (b->next < b->count) {
    const Run &r = b->runs[b->next++];
    *text = r.text;
    *length = r.length;
  }
  return 0;
}

long takeFragment(int32_t offset, int32_t length, int odd, char16_t mirrored, void *data, int numberRun) {
  auto *b = static_cast<LineBidi *>(data);
  if (!CellLayout::grow(&b->fragments, &b->fragmentRoom, b->fragmentCount)) return 1;
  // Digits inside right-to-left text sit a level above it; other left-to-right text is at the even level
  // next to the base.
  int32_t level = odd ? 1 : b->baseLevel == 1 ? 2 : 0;
  if (!odd && numberRun && b->fragmentCount > 0 && b->fragments[b->fragmentCount - 1].level >= 1) level = 2;
  b->fragments[b->fragmentCount++] = {offset, length, level, mirrored};
  return 0;
}

bool needsBidi(const Run *runs, int32_t count, bool rtl) {
  // Runs with characters of their own are the '#'s of a number, laid left to right.
  for (int32_t i = 0; i < count; ++i)
    if (runs[i].owned != nullptr) return false;
  if (rtl) return true;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < runs[i].length; ++k)
      if (runs[i].text[k] >= 0x0590) return true;
  return false;
}

// Reverses every longest sequence at or above each level, from the highest down to the lowest odd one.
void reorderByLevel(Run *runs, const int32_t *levels, int32_t count, int32_t *scratch) {
  int32_t highest = 0, lowestOdd = kBidi_MaxLevel + 1;
  for (int32_t i = 0; i < count; ++i) {
    highest = std::max(highest, levels[i]);
    if (levels[i] & 1) lowestOdd = std::min(lowestOdd, levels[i]);
  }
  for (int32_t i = 0; i < count; ++i) scratch[i] = i;
  for (int32_t level = highest; level >= lowestOdd && level > 0; --level)
    for (int32_t i = 0; i < count;) {
      if (levels[scratch[i]] < level) {
        ++i;
        continue;
      }
      int32_t j = i;
      while (j < count && levels[scratch[j]] >= level) ++j;
      std::reverse(scratch + i, scratch + j);
      i = j;
    }
  // scratch now lists the runs in display order; apply it through a copy of the runs.
  auto *copy = static_cast<Run *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(Run)));
  if (copy == nullptr) return;
  for (int32_t i = 0; i < count; ++i) copy[i] = runs[scratch[i]];
  for (int32_t i = 0; i < count; ++i) runs[i] = copy[i];
  Pal_Mem_free(copy);
}

// The runs of one line in display order, appended to out's runs.
long orderLine(const CellLayout &cell, const Line &line, bool rtl, CellLayout *out) {
  const Run *runs = cell.runs + line.first;
  LineBidi b{runs, line.count, 0, nullptr, 0, 0, rtl ? 1 : 0};
  struct FragmentGuard {
    LineBidi *b;
    ~FragmentGuard() { Pal_Mem_free(b->fragments); }
  } guard{&b};
  int32_t direction = rtl ? kBidi_RightToLeft : kBidi_LeftToRight;
  if (long err = Bidi_processLine(feedRun, takeFragment, &direction, &b, 0, nullptr); err != 0) return err;
  const int32_t first = out->runCount;
  int64_t runStart = 0;
  int32_t f = 0;
  for (int32_t i = 0; i < line.count; ++i) {
    const Run &r = runs[i];
    const int64_t runEnd = runStart + r.length;
    for (; f < b.fragmentCount; ++f) {
      const Fragment &g = b.fragments[f];
      int64_t from = std::max<int64_t>(g.offset, runStart), to = std::min<int64_t>(int64_t{g.offset} + g.length, runEnd);
      if (from >= runEnd) break;
      if (to > from) {
        if (!out->growRuns()) return 1;
        Run piece = r;
        piece.text = r.text + (from - runStart);
        piece.length = static_cast<int32_t>(to - from);
        piece.owned = nullptr;
        piece.x = g.level;  // the level until the line is ordered
        if (g.level & 1)
          piece.attrs.textFlags |= layout_text::kRightToLeft;
        else
          piece.attrs.textFlags &= ~layout_text::kRightToLeft;
        if (g.mirrored != 0 && piece.length == 1) {
          piece.owned = static_cast<char16_t *>(Pal_Mem_malloc(2 * sizeof(char16_t)));
          if (piece.owned == nullptr) return 1;
          piece.owned[0] = g.mirrored;
          piece.owned[1] = 0;
          piece.text = piece.owned;
        }
        int32_t fitted = 0;
        if (long err = measure(&piece.attrs, piece.text, piece.length, INT32_MAX, &fitted, &piece.box); err != 0) {
          Pal_Mem_free(piece.owned);
          return err;
        }
        piece.advance = piece.box.x1;
        out->runs[out->runCount++] = piece;
      }
      if (int64_t{g.offset} + g.length > runEnd) break;
    }
    runStart = runEnd;
  }
  const int32_t n = out->runCount - first;
  if (n > 1) {
    auto *levels = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(n) * 2 * sizeof(int32_t)));
    if (levels == nullptr) return 1;
    for (int32_t i = 0; i < n; ++i) levels[i] = out->runs[first + i].x;
    reorderByLevel(out->runs + first, levels, n, levels + n);
    Pal_Mem_free(levels);
  }
  return 0;
}

// Puts every line that needs it in bidirectional display order, with the runs' positions along the line.
long orderLines(CellLayout *cell, bool rtl) {
  bool any = false;
  for (int32_t li = 0; li < cell->lineCount && !any; ++li)
    any = needsBidi(cell->runs + cell->lines[li].first, cell->lines[li].count, rtl);
  if (!any) return 0;
  CellLayout ordered;
  for (int32_t li = 0; li < cell->lineCount; ++li) {
    Line &line = cell->lines[li];
    const int32_t first = ordered.runCount;
    if (needsBidi(cell->runs + line.first, line.count, rtl)) {
      if (long err = orderLine(*cell, line, rtl, &ordered); err != 0) return err;
    } else {
      for (int32_t k = 0; k < line.count; ++k) {
        if (!ordered.growRuns()) return 1;
        ordered.runs[ordered.runCount++] = cell->runs[line.first + k];
        cell->runs[line.first + k].owned = nullptr;
      }
    }
    int64_t x = 0;
    for (int32_t k = first; k < ordered.runCount; ++k) {
      ordered.runs[k].x = clamp32(x);
      x += ordered.runs[k].advance;
    }
    line.first = first;
    line.count = ordered.runCount - first;
    line.width = clamp32(x);
  }
  // The cell takes the ordered runs; the old ones (and what they still own) go with `ordered`.
  cell->swapRuns(ordered);
  return 0;
}

// The pieces of the cell laid into lines.
// The style and text attributes of a piece: the cell's rule, with the piece's font rule over it when it has
// one (the made style is kept by the cell layout).
long pieceStyle(Working *w, const CompactTable_CellData *p, RuleStyle *rule, CellLayout *out,
                Edr_Style_Context **style, Layout_TextAttrs *attrs) {
  *style = rule->style;
  *attrs = rule->attrs;
  const CompactTable_Workbook *wb = w->grid->workbook;
  if (p->font <= 0 || wb == nullptr || p->font > wb->fontCount || wb->fonts[p->font - 1] == nullptr ||
      out->fontStyleCount >= 4)
    return 0;
  Edr_Style_Context *c = Edr_Style_Context_newRef(rule->style);
  long err = c == nullptr ? 1 : Edr_Style_Context_copyAndRelease(&c);
  if (err == 0) err = Edr_StyleRule_foreachProperty(wb->fonts[p->font - 1], applyOne, c);
  if (err == 0) Edr_Style_computeValues(c, nullptr);
  if (err == 0) err = Layout_getTextAttrs(w->state, c, attrs);
  if (err != 0) {
    if (c != nullptr) Edr_Style_Context_destroy(c);
    return err;
  }
  out->fontStyles[out->fontStyleCount++] = c;
  *style = c;
  return 0;
}

long layPieces(Working *w, const CompactTable_CellData *cell, RuleStyle *rule, CellLayout *out, int32_t width,
               bool wrap, bool breaksCount, bool rtl) {
  for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next) {
    int32_t n = unitsOf(p->text);
    if (n == 0) continue;
    Edr_Style_Context *style = nullptr;
    Layout_TextAttrs attrs;
    if (long err = pieceStyle(w, p, rule, out, &style, &attrs); err != 0) return err;
    if (long err = layPiece(out, p->text, n, style, attrs, width, wrap, breaksCount); err != 0) return err;
  }
  return orderLines(out, rtl);
}


// Text objects of the laid lines: the block's top-left corner at (left, top), each line offset by its
// alignment within the width.
// A text object for the run at (x, y), its baseline's start, stored in the list.
long storeRun(Working *w, const RuleStyle *rule, Run &r, int64_t x, int64_t y, Edr_Layout_List *list) {
  Layout_State *s = w->state;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(s, LayoutObject_Text, w->object, r.style, 0);
  if (o == nullptr) return 1;
  Layout_TextAttrs *shared = nullptr;
  if (s->layoutContext == nullptr || Layout_TextAttrs_getCached(&s->layoutContext->textAttrs, &r.attrs, &shared) != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return 1;
  }
  o->u.text.attrs = shared;
  o->u.text.count = static_cast<uint32_t>(r.length);
  if (r.owned != nullptr) {
    o->u.text.characters = r.owned;
    o->flags |= edr_layout_flag::kOwnsCharacters;
    r.owned = nullptr;
  } else {
    // The cell's own text: the workbook keeps texts the grid gives up until layout no longer shows them.
    o->u.text.characters = const_cast<char16_t *>(r.text);
  }
  if (r.style == rule->style)
    o->u.text.colour = rule->values.colour;
  else
    Layout_Style_getColor(r.style, P::Edr_Style_PropertyType_Color, &o->u.text.colour, 1);
  o->box = {0, r.box.y0, r.advance, r.box.y1};
  o->offsetX = clamp32(x);
  o->offsetY = clamp32(y);
  Edr_Layout_storeObject(s, list, o, 0);
  return 0;
}

// Text objects of the laid lines: the block's top-left corner at (left, top), each line offset by its
// alignment within the width. Lines of turned text (angle not 0) also move along by their depth below
// shearTop times the cotangent, so that once turned they start on one edge of the sheared cell.
long emit(Working *w, const RuleStyle *rule, CellLayout *cell, int32_t left, int32_t top, int32_t width, uint16_t align,
          uint16_t whiteSpace, Edr_Layout_List *list, int32_t angle = 0, int32_t shearTop = 0) {
  int64_t y = top;
  for (int32_t li = 0; li < cell->lineCount; ++li) {
    const Line &line = cell->lines[li];
    int64_t dx = Layout_horizontalAlignment(align, whiteSpace, Edr_Style_PropertyValue_Ltr,
                                            clamp32(int64_t{width} - line.width));
    if (angle != 0) dx += shear(angle, clamp32(int64_t{shearTop} - y));
    y -= line.ascent;
    for (int32_t k = 0; k < line.count; ++k) {
      Run &r = cell->runs[line.first + k];
      if (long err = storeRun(w, rule, r, int64_t{left} + dx + r.x, y, list); err != 0) return err;
    }
    y -= line.descent;
  }
  return 0;
}

int32_t blockHeight(const CellLayout &cell) {
  int64_t h = 0;
  for (int32_t i = 0; i < cell.lineCount; ++i) h += int64_t{cell.lines[i].ascent} + cell.lines[i].descent;
  return clamp32(h);
}

// The most '#' (at most 16, fewer than the text's units) that fit the width.
long hashCount(const Layout_TextAttrs &attrs, int32_t length, int32_t width, int32_t *count) {
  static const char16_t kHashes[cl::kMaxHashes + 1] = u"################";
  int32_t n = std::min(length - 1, cl::kMaxHashes);
  *count = 0;
  if (n <= 0 || width <= 0) return 0;
  int32_t fitted = 0;
  Font_Box box;
  if (long err = measure(&attrs, kHashes, n, width, &fitted, &box); err != 0) return err;
  *count = std::clamp(fitted, 0, n);
  // Measuring by the limit counts a character that only partly fits; keep to whole ones.
  while (*count > 0) {
    if (long err = measure(&attrs, kHashes, *count, INT32_MAX, &fitted, &box); err != 0) return err;
    if (box.x1 <= width) break;
    --*count;
  }
  return 0;
}

// Stacked text: one character under another, each centred in its column; a line break (or, when the cell
// wraps, a full column) starts the next column to the right. The columns are placed down the box by the
// vertical alignment, the block across it by the horizontal alignment.
long layStacked(Working *w, const CompactTable_CellData *cell, RuleStyle *rule, uint16_t align, uint16_t valign,
                uint16_t whiteSpace, const BoundingBox &textBox, Edr_Layout_List *list) {
  const bool wrap = whiteSpace == Edr_Style_PropertyValue_Wrap || whiteSpace == Edr_Style_PropertyValue_Pre;
  const int32_t boxHeight = std::max(clamp32(int64_t{textBox.y1} - textBox.y0), 0);
  CellLayout laid;
  laid.rule = rule;
  struct Column {
    int32_t firstLine;
    int32_t width;
    int32_t height;
  };
  Column *columns = nullptr;
  int32_t columnCount = 0, columnRoom = 0;
  struct ColumnGuard {
    Column **c;
    ~ColumnGuard() { Pal_Mem_free(*c); }
  } columnGuard{&columns};
  auto newColumn = [&]() -> bool {
    if (!CellLayout::grow(&columns, &columnRoom, columnCount)) return false;
    columns[columnCount++] = {laid.lineCount, 0, 0};
    return true;
  };
  if (!newColumn()) return 1;
  for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next) {
    int32_t n = unitsOf(p->text);
    if (n == 0) continue;
    Edr_Style_Context *style = nullptr;
    Layout_TextAttrs attrs;
    if (long err = pieceStyle(w, p, rule, &laid, &style, &attrs); err != 0) return err;
    for (int32_t at = 0; at < n;) {
      if (isBreak(p->text[at])) {
        at += p->text[at] == u'\r' && at + 1 < n && p->text[at + 1] == u'\n' ? 2 : 1;
        if (!newColumn()) return 1;
        continue;
      }
      // A surrogate pair is one character.
      int32_t units = at + 1 < n && p->text[at] >= 0xD800 && p->text[at] <= 0xDBFF && p->text[at + 1] >= 0xDC00 &&
                              p->text[at + 1] <= 0xDFFF
                          ? 2
                          : 1;
      if (laid.newLine() == nullptr) return 1;
      if (long err = addRun(&laid, p->text + at, units, nullptr, style, attrs); err != 0) return err;
      at += units;
      const Line &line = laid.lines[laid.lineCount - 1];
      Column *c = &columns[columnCount - 1];
      int64_t height = int64_t{c->height} + line.ascent + line.descent;
      if (wrap && height > boxHeight && laid.lineCount - 1 > c->firstLine) {
        // The character starts the next column.
        if (!newColumn()) return 1;
        c = &columns[columnCount - 1];
        c->firstLine = laid.lineCount - 1;
        height = int64_t{line.ascent} + line.descent;
      }
      c->height = clamp32(height);
      c->width = std::max(c->width, line.width);
    }
  }
  int64_t blockWidth = 0;
  for (int32_t k = 0; k < columnCount; ++k) blockWidth += columns[k].width;
  const int64_t spare = int64_t{textBox.x1} - textBox.x0 - blockWidth;
  int64_t x = int64_t{textBox.x0} + (align == Edr_Style_PropertyValue_Center  ? spare / 2
                                     : align == Edr_Style_PropertyValue_Right ? spare
                                                                              : 0);
  for (int32_t k = 0; k < columnCount; ++k) {
    const Column &c = columns[k];
    const int32_t end = k + 1 < columnCount ? columns[k + 1].firstLine : laid.lineCount;
    int64_t y = int64_t{textBox.y1} - Layout_verticalAlignment(valign, whiteSpace, Edr_Style_PropertyValue_Ltr,
                                                               clamp32(int64_t{boxHeight} - c.height));
    for (int32_t li = c.firstLine; li < end; ++li) {
      const Line &line = laid.lines[li];
      y -= line.ascent;
      for (int32_t r = 0; r < line.count; ++r)
        if (long err = storeRun(w, rule, laid.runs[line.first + r], x + (c.width - line.width) / 2, y, list); err != 0)
          return err;
      y -= line.descent;
    }
    x += c.width;
  }
  return 0;
}

// The alignments of turned text: the cell's vertical alignment aligns the lines along their (turned) width,
// its horizontal alignment places the block across the cell.
void turnedAlignments(int32_t angle, uint16_t align, uint16_t valign, uint16_t *lineAlign, uint16_t *blockAlign) {
  constexpr uint16_t kCenter = Edr_Style_PropertyValue_Center;
  constexpr uint16_t kRight = Edr_Style_PropertyValue_Right;
  constexpr uint16_t kLeft = Edr_Style_PropertyValue_Left;
  constexpr uint16_t kTop = Edr_Style_PropertyValue_Top;
  constexpr uint16_t kBottom = Edr_Style_PropertyValue_Bottom;
  const bool up = angle > 0;
  *blockAlign = align == kCenter ? kCenter : align == kRight ? (up ? kBottom : kTop) : (up ? kTop : kBottom);
  *lineAlign = valign == kCenter ? kCenter : valign == kTop ? (up ? kRight : kLeft) : (up ? kLeft : kRight);
}

// Lays turned text: lines as long as the row height over the sine, aligned along themselves, the block placed
// across the sheared cell, then the whole turned about the corner where the first line starts.
long layTurned(Working *w, const CompactTable_CellData *cell, RuleStyle *rule, int32_t rotation, uint16_t align,
               uint16_t valign, uint16_t whiteSpace, bool rtl, const BoundingBox &textBox, Edr_Layout_List *list) {
  const bool wrap = whiteSpace == Edr_Style_PropertyValue_Wrap || whiteSpace == Edr_Style_PropertyValue_Pre;
  // A right-to-left grid mirrors the cell, so the text turns the other way and Left and Right swap.
  int32_t angle = std::clamp(w->rightToLeft ? -rotation : rotation, -90, 90);
  if (w->rightToLeft && (align == Edr_Style_PropertyValue_Left || align == Edr_Style_PropertyValue_Right))
    align = align == Edr_Style_PropertyValue_Left ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
  uint16_t lineAlign = 0, blockAlign = 0;
  turnedAlignments(angle, align, valign, &lineAlign, &blockAlign);
  const int32_t sine = std::max(sinDegrees(angle < 0 ? -angle : angle), 1);
  const int32_t height = std::max(clamp32(int64_t{textBox.y1} - textBox.y0), 0);
  const int32_t across = clamp32(int64_t{std::max(clamp32(int64_t{textBox.x1} - textBox.x0), 0)} * sine / 65536);
  const int32_t length = clamp32(int64_t{height} * 65536 / sine);

  CellLayout laid;
  laid.rule = rule;
  if (long err = layPieces(w, cell, rule, &laid, length, wrap && align != Edr_Style_PropertyValue_Filled, wrap,
                           rtl);
      err != 0)
    return err;
  if (laid.lineCount == 0) return 0;
  int64_t spare = int64_t{across} - blockHeight(laid);
  int64_t down = blockAlign == Edr_Style_PropertyValue_Bottom ? spare
                 : blockAlign == Edr_Style_PropertyValue_Center ? spare / 2
                                                                 : 0;
  // Text going up starts on the bottom edge and stacks to the right; text going down starts on the top edge,
  // at its right end, and stacks to the left.
  Wasp_Point origin = angle > 0 ? Wasp_Point{textBox.x0, textBox.y0}
                                : Wasp_Point{clamp32(textBox.x1 + shear(angle, height)), textBox.y1};
  if (long err = emit(w, rule, &laid, origin.x, clamp32(origin.y - down), length, lineAlign, whiteSpace, list, angle,
                      origin.y);
      err != 0)
    return err;
  Wasp_Transform turn = {sinDegrees(angle + 90), sinDegrees(angle), -sinDegrees(angle), sinDegrees(angle + 90), 0, 0};
  if (const Edr_Style_Matrix *m = Layout_Style_getTransform(rule->style, P::Edr_Style_PropertyType_WenaxTransform);
      m != nullptr) {
    turn = {m->a, m->b, m->c, m->d, 0, 0};
    if (w->rightToLeft) {
      turn.b = -turn.b;
      turn.c = -turn.c;
    }
  }
  return Edr_Layout_List_transform(w->state->engine, list, origin, &turn);
}

// The cell-format entries of the cells in store order. A list kept in strictly ascending address order,
// as the importers keep it, holds each address at most once; since the cells come in ascending address order
// too, each look-up goes on from the entry the last one reached instead of searching the whole list. A list
// out of that order, and an address not beyond the last one looked up, are left to the list's own search.
class FormatCursor {
 public:
  explicit FormatCursor(ArrayListPtr *list) : list_(list), count_(ArrayListPtr_size(list)) {
    for (int32_t i = 1; i < count_ && ascending_; i++) {
      const CompactTable_CellFormat *a = at(i - 1), *b = at(i);
      ascending_ = a != nullptr && b != nullptr && before(a->row, a->column, *b);
    }
  }
  const CompactTable_CellFormat *find(const CompactTable_CellAddress &address) {
    const auto row = static_cast<uint32_t>(address.row), column = static_cast<uint32_t>(address.column);
    if (!ascending_ || (started_ && !(row > lastRow_ || (row == lastRow_ && column > lastColumn_))))
      return CompactTable_findCellFormat(list_, &address);
    started_ = true;
    lastRow_ = row;
    lastColumn_ = column;
    while (next_ < count_ && after(row, column, *at(next_))) next_++;
    if (next_ < count_ && at(next_)->row == row && at(next_)->column == column) return at(next_++);
    return nullptr;
  }

 private:
  const CompactTable_CellFormat *at(int32_t i) const {
    void *item = nullptr;
    ArrayListPtr_get(list_, i, &item);
    return static_cast<const CompactTable_CellFormat *>(item);
  }
  // Whether the address sorts before, or after, the entry's, as the list sorts them.
  static bool before(uint32_t row, uint32_t column, const CompactTable_CellFormat &e) {
    return row != e.row ? row < e.row : column < e.column;
  }
  static bool after(uint32_t row, uint32_t column, const CompactTable_CellFormat &e) {
    return row != e.row ? row > e.row : column > e.column;
  }

  ArrayListPtr *list_;
  int32_t count_;
  int32_t next_ = 0;
  bool ascending_ = true;
  bool started_ = false;
  uint32_t lastRow_ = 0, lastColumn_ = 0;
};

// Each cell's texts are laid into a list of their own, which hands them on to the grid's list and is left
// empty: one list serves the next cell when it is left as a new one would be.
bool asNew(const Edr_Layout_List *l) {
  const Edr_Layout_SubList *layer = l->first;
  return l->pushed == 0 && layer != nullptr && l->last == layer && l->current == layer && layer->first == nullptr &&
         layer->lastNext == &layer->first && layer->next == nullptr && layer->pushedFrom == nullptr &&
         layer->mobility == 0 && layer->alpha == 255 && layer->softMask == 0 && layer->clipList == nullptr;
}

Edr_Layout_List *takeList(Working *w) {
  Edr_Layout_List *l = w->spareList;
  w->spareList = nullptr;
  return l != nullptr ? l : Edr_Layout_List_create();
}

void giveBackList(Working *w, Edr_Layout_List *l) {
  if (w->spareList == nullptr && asNew(l)) {
    l->first->zOrder = edr_zorder::kFlow;
    w->spareList = l;
    return;
  }
  Edr_Layout_List_destroyContent(l);
  Edr_Layout_List_destroy(l);
}

long layoutCell(Working *w, uint32_t index, FormatCursor &formats, Edr_Layout_List *out) {
  const CompactTable_CellData *cell = &w->grid->cells->cells[index];
  Layout_State *s = w->state;
  RuleStyle *rule = ruleStyle(w, cell->rule);
  if (rule == nullptr) return 0;
  const CompactTable_CellFormat *entry = formats.find(cell->address);
  const bool numeric = entry != nullptr && entry->kind >= CompactTable_Value_Boolean && entry->kind <= CompactTable_Value_Double;

  // Direction.
  const RuleValues &values = rule->values;
  int32_t direction = kBidi_LeftToRight;
  uint16_t dirValue = values.direction;
  if (dirValue == Edr_Style_PropertyValue_Rtl)
    direction = kBidi_RightToLeft;
  else if (dirValue != Edr_Style_PropertyValue_Ltr && dirValue != Edr_Style_PropertyValue_Ttb && values.enableBidi)
    direction = directionOf(cell);
  const bool rtlText = direction == kBidi_RightToLeft;

  // Style.
  const int32_t docType = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  const bool stacked =
      values.verticalText == Edr_Style_PropertyValue_On && (docType == kXlsDocument || docType == kXlsxDocument);
  uint16_t align = values.textAlign;
  const uint16_t fallback = rtlText ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
  if (align == Edr_Style_PropertyValue_General)
    align = stacked ? static_cast<uint16_t>(Edr_Style_PropertyValue_Center) : fallback;
  else if (align == Edr_Style_PropertyValue_Selection)
    align = Edr_Style_PropertyValue_Center;
  else if (align != Edr_Style_PropertyValue_Justify && align != Edr_Style_PropertyValue_Left &&
           align != Edr_Style_PropertyValue_Right && align != Edr_Style_PropertyValue_Center &&
           align != Edr_Style_PropertyValue_Filled)
    align = fallback;
  uint16_t whiteSpace = values.whiteSpace;
  const bool wrap = whiteSpace == Edr_Style_PropertyValue_Wrap || whiteSpace == Edr_Style_PropertyValue_Pre;
  // Any other value keeps the text on one line, which alignment may push out of the box either way.
  if (!wrap) whiteSpace = Edr_Style_PropertyValue_Nowrap;
  int32_t rotation = values.rotation;
  uint16_t valign = values.verticalAlign;
  if (valign != Edr_Style_PropertyValue_Bottom && valign != Edr_Style_PropertyValue_Center &&
      valign != Edr_Style_PropertyValue_Justify && valign != Edr_Style_PropertyValue_Top)
    valign = Edr_Style_PropertyValue_Bottom;

  // Boxes.
  CompactTable_CellAddress first, last;
  mergedRange(w, cell->address, &first, &last);
  const bool merged = first.row != last.row || first.column != last.column;
  BoundingBox cellBox;
  getCellBBox(w, &first, &last, &cellBox);
  const int32_t cellWidth = clamp32(int64_t{cellBox.x1} - cellBox.x0);
  BoundingBox textBox = {clamp32(int64_t{cellBox.x0} + cl::kTextInset), cellBox.y0,
                         clamp32(int64_t{cellBox.x1} - cl::kTextInset), cellBox.y1};
  BoundingBox cropBox = textBox;
  int32_t width = std::max(clamp32(int64_t{textBox.x1} - textBox.x0), 0);
  bool lineWrap = false;
  if (rotation != 0 || cellWidth == 0) {
    // Turned text keeps to its cell.
  } else if (merged && !wrap) {
    cropBox = textBox;
  } else if (wrap) {
    lineWrap = align != Edr_Style_PropertyValue_Filled;
  } else {
    int32_t left = 0, right = 0;
    bool unlimited = false;
    overflow(w, index, &left, &right, &unlimited);
    bool useLeft = align == Edr_Style_PropertyValue_Right || align == Edr_Style_PropertyValue_Center;
    bool useRight = align == Edr_Style_PropertyValue_Left || align == Edr_Style_PropertyValue_Center;
    if (w->rightToLeft) std::swap(useLeft, useRight);
    if (useLeft) cropBox.x0 = clamp32(int64_t{w->originX} + left + cl::kTextInset);
    if (useRight)
      cropBox.x1 = unlimited ? cl::kUnlimitedWidth : clamp32(int64_t{w->originX} + right - cl::kTextInset);
  }
  if (w->rightToLeft) {
    // The sheet runs from the right: the text's boxes turn about the grid's middle as its fills and lines do.
    auto mirror = [w](BoundingBox &b) {
      const int32_t x0 = w->mirrorX(b.x1);
      b.x1 = w->mirrorX(b.x0);
      b.x0 = x0;
    };
    mirror(textBox);
    mirror(cropBox);
  }

  Edr_Layout_List *list = takeList(w);
  if (list == nullptr) return 1;
  struct ListGuard {
    Working *w;
    Edr_Layout_List *list;
    ~ListGuard() { giveBackList(w, list); }
  } guard{w, list};
  Edr_Layout_List_setZorder(list, cl::kTextZorder);

  const bool turned = rotation != 0 && !stacked && cellWidth != 0;
  CellLayout laid;
  laid.rule = rule;
  if (turned) {
    if (long err = layTurned(w, cell, rule, rotation, align, valign, whiteSpace, rtlText, textBox, list); err != 0)
      return err;
  } else if (stacked) {
    if (long err = layStacked(w, cell, rule, align, valign, whiteSpace, textBox, list); err != 0) return err;
  } else {
    if (long err = layPieces(w, cell, rule, &laid, width, lineWrap, wrap, rtlText); err != 0) return err;
    if (laid.lineCount == 0) return 0;
  }

  const int32_t boxHeight = clamp32(int64_t{textBox.y1} - textBox.y0);
  auto place = [&](CellLayout &c) -> long {
    int64_t spare = int64_t{boxHeight} - blockHeight(c);
    int64_t down = valign == Edr_Style_PropertyValue_Bottom ? spare : valign == Edr_Style_PropertyValue_Center ? spare / 2 : 0;
    return emit(w, rule, &c, textBox.x0, clamp32(int64_t{textBox.y1} - down), width, align, whiteSpace, list);
  };
  int cut = 0;
  if (!turned) {
    if (!stacked)
      if (long err = place(laid); err != 0) return err;
    if (long err = Edr_Layout_List_cropToBox(list, &cropBox, 0, 0, &cut); err != 0) return err;
  }
  if (cut && numeric) {
    // A number is never shown cut: '#' in the cell's font instead, as many as fit.
    Edr_Layout_List_destroyContent(list);
    Edr_Layout_List_clear(list);
    Edr_Layout_List_setZorder(list, cl::kTextZorder);
    int32_t total = 0;
    for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next) total += unitsOf(p->text);
    int32_t n = 0;
    if (long err = hashCount(rule->attrs, total, width, &n); err != 0) return err;
    if (n == 0) return 0;
    auto *hashes = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
    if (hashes == nullptr) return 1;
    for (int32_t i = 0; i < n; ++i) hashes[i] = u'#';
    hashes[n] = 0;
    CellLayout h;
    h.rule = rule;
    if (long err = addRun(&h, hashes, n, hashes, rule->style, rule->attrs); err != 0) {
      if (h.runCount == 0) Pal_Mem_free(hashes);
      return err;
    }
    if (long err = place(h); err != 0) return err;
  }
  BoundingBox extent;
  Edr_Layout_List_getBoundingBox(list, &extent);
  if (extent.x0 <= extent.x1 && extent.x1 > s->maxExtent && extent.x1 != INT32_MIN) s->maxExtent = extent.x1;
  long err = Edr_Layout_List_concatenate(out, list);
  return err;
}

}  // namespace

long cacheTextAttrs(Working *w) {
  const CompactTable_Workbook *wb = w->grid->workbook;
  int32_t n = wb != nullptr && wb->styleRules != nullptr ? ArrayListPtr_size(wb->styleRules) : 0;
  const CompactTable_CellStore *store = w->grid->cells;
  if (n <= 0 || store == nullptr || store->count == 0) return 0;
  // A workbook has a rule for each of its thousands of formats, of which a sheet uses a few.
  int32_t room = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(n), uint64_t(store->count) + 1));
  w->attrSlots = static_cast<int32_t *>(Pal_Mem_calloc(static_cast<size_t>(n), sizeof(int32_t)));
  w->attrs = static_cast<RuleStyle *>(Pal_Mem_malloc(static_cast<size_t>(room) * sizeof(RuleStyle)));
  if (w->attrSlots == nullptr || w->attrs == nullptr) return 1;
  w->attrCount = n;
  w->attrRoom = room;
  return 0;
}

void releaseRuleStyles(Working *w) {
  if (w->base.style != nullptr) Edr_Style_Context_destroy(w->base.style);
  w->base.style = nullptr;
  for (int32_t i = 0; i < w->attrUsed; ++i)
    if (w->attrs[i].style != nullptr) Edr_Style_Context_destroy(w->attrs[i].style);
  w->attrUsed = 0;
}

long layoutCellTexts(Working *w, Edr_Layout_List *list) {
  const CompactTable_CellStore *store = w->grid->cells;
  if (store == nullptr || w->style == nullptr) return 0;
  Edr_Layout_List_setZorder(list, cl::kTextZorder);
  if (long err = createRowMerges(store, &w->merges); err != 0) return err;
  struct MergesGuard {
    Working *w;
    ~MergesGuard() {
      destroyRowMerges(w->merges);
      w->merges = nullptr;
      Edr_Layout_List_destroy(w->spareList);
      w->spareList = nullptr;
    }
  } mergesGuard{w};
  FormatCursor formats(w->grid->cellFormats);
  for (uint32_t i = 0; i < store->count; ++i) {
    Pal_Thread_allowYield();
    const CompactTable_CellData *cell = &store->cells[i];
    if (cell->type == CompactTable_CellType_Empty || cell->text == nullptr || cell->text[0] == 0) continue;
    moveToRow(w->merges, store->mergeAreas, cell->address.row);
    if (long err = layoutCell(w, i, formats, list); err != 0) return err;
  }
  return 0;
}

}  // namespace compact_layout_internal
