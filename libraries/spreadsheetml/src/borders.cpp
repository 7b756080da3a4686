// A worksheet's border lines: segments painted by rank, the sides of a cell's XF around a block, borders
// removed inside merged and centred ranges, and the grid lines that fill every gap a sheet leaves.
#include "sheet_internal.h"

#include "spreadsheetml/sheet.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/palette.h"

#include <algorithm>
#include <cstring>

namespace ssml_sheet {

// Indexed by line style; the higher rank wins where two lines meet. Style 6 (rank 14) replaces
// style 5 (rank 13), while style 1 (rank 11) painted over style 2 (rank 12) is dropped. The
// comparison is strict, so on equal ranks the line already there stays. Style 0 has rank 1 and so
// beats just the rank 0 styles.
const uint8_t lineStyleRanks[16] = {1, 11, 12, 6, 5, 13, 14, 2, 10, 4, 9, 3, 7, 8, 0, 0};

}  // namespace ssml_sheet

namespace {

using Seg = CompactTable_LineSegment;
using ssml_sheet::Painter;

constexpr int32_t kGrid = CompactTable_LineStyle_Grid;
constexpr int32_t kNoSide = 14;  // an XF side without border
// Segments copied between two shutdown tests while grid lines are filled in.
constexpr uint32_t kShutdownPoll = 256;

// A style outside 0 to 15 gets rank 0 instead of reading past the table, so it loses to any style
// with a positive rank.
uint8_t rankOf(int32_t style) { return style >= 0 && style < 16 ? ssml_sheet::lineStyleRanks[style] : 0; }
// Slants are left out of this comparison, so code that joins segments must also test plain() on
// both.
bool sameLook(const Seg &a, const Seg &b) {
  return a.style == b.style && a.colourIndex == b.colourIndex && a.colour == b.colour;
}
bool plain(const Seg &s) { return s.startRotation == 0 && s.endRotation == 0; }

// A growable array of segments on the engine heap.
struct Segs {
  // There is no destructor: whoever holds the Segs must free data or hand it on. Painter::paint
  // takes it back into its members, putLine frees it.
  Seg *data = nullptr;
  uint64_t count = 0;
  uint64_t room = 0;
  bool reserve(uint64_t wanted) {
    if (wanted <= room) return true;
    // Starts at 8 and then doubles, so a run of pushes costs few reallocations: with room 8, a
    // request for 9 gives 16.
    uint64_t grown = std::max<uint64_t>(wanted, room < 8 ? 8 : room * 2);
    if (grown > SIZE_MAX / sizeof(Seg)) return false;
    // data and room change only once the allocation has succeeded, so after a failure they still
    // describe the old array.
    auto *more = static_cast<Seg *>(Pal_Mem_realloc(data, static_cast<size_t>(grown) * sizeof(Seg)));
    if (more == nullptr) return false;
    data = more;
    room = grown;
    return true;
  }
  bool push(const Seg &s) {
    if (!reserve(count + 1)) return false;
    data[count++] = s;
    return true;
  }
};

// The first segment whose last index is at least the index.
uint64_t firstEndingAtOrAfter(const Seg *segs, uint64_t count, int64_t index) {
  // Binary search, which relies on the segments being sorted and not overlapping. Returns count
  // when all of them end before the index.
  uint64_t lo = 0, hi = count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (segs[mid].last < index)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The replacement of the window of segments (those touching or neighbouring the new one) in out: the window's
// segments with the new one painted in, neighbours of equal look joined.
bool paintWindow(const Seg *window, uint64_t count, const Seg &n, bool force, Segs &out) {
  // The scratch array is reused from paint to paint; only its count is reset. It must not be the
  // array the window points into.
  out.count = 0;
  // The new segment over exactly one existing one changes that one in place.
  for (uint64_t i = 0; i < count; i++) {
    // An identical range needs no splitting, and here slants are merged rather than overwritten.
    if (window[i].first != n.first || window[i].last != n.last) continue;
    for (uint64_t k = 0; k < count; k++) {
      Seg s = window[k];
      if (k == i) {
        if (force || rankOf(n.style) > rankOf(s.style)) {
          s.style = n.style;
          s.colourIndex = n.colourIndex;
          s.colour = n.colour;
          // A new segment without slants changes style and colour but leaves the slants already
          // set on the old one.
          if (!plain(n)) {
            s.startRotation = n.startRotation;
            s.endRotation = n.endRotation;
          }
        } else {
          // The stronger old line keeps its look, yet still takes over any non-zero slant of the
          // new one.
          if (n.startRotation != 0) s.startRotation = n.startRotation;
          if (n.endRotation != 0) s.endRotation = n.endRotation;
        }
      }
      if (!out.push(s)) return false;
    }
    // The general case sits in its own braces because a goto may not jump into the scope of
    // initialised variables such as piece.
    goto join;
  }
  {
    // The stretch of the new segment now being built. It grows while the new segment wins and is
    // written out when a stronger old one interrupts it.
    Seg piece{};
    bool open = false;
    bool ok = true;
    // A slant belongs to the true ends of the new segment, so ends made by a cut get 0. Painting 2
    // to 9 around a stronger 4 to 5 gives 2 to 3 with the start slant and 6 to 9 with the end
    // slant.
    auto flush = [&] {
      if (!open) return;
      piece.startRotation = piece.first == n.first ? n.startRotation : 0;
      piece.endRotation = piece.last == n.last ? n.endRotation : 0;
      ok = ok && out.push(piece);
      open = false;
    };
    auto cover = [&](int32_t a, int32_t b) {
      if (a > b) return;
      // Won stretches that follow on directly become one piece, so several weaker segments in a
      // row are replaced by a single new one.
      if (open && piece.last + 1 == a) {
        piece.last = b;
        return;
      }
      flush();
      piece = n;
      piece.first = a;
      piece.last = b;
      open = true;
    };
    // The first index of the new segment not yet decided. It has 64 bits because it can become
    // last + 1, one past the int32_t range.
    int64_t pos = n.first;
    Seg tail{};
    bool haveTail = false;
    uint64_t k = 0;
    // Segments wholly before the new one are copied; they are in the window just so that the join
    // below can merge with them. Once a push fails, ok stays false and later pushes are skipped.
    for (; k < count && window[k].last < n.first; k++) ok = ok && out.push(window[k]);
    for (; k < count && window[k].first <= n.last; k++) {
      const Seg &s = window[k];
      // A gap before this old segment has nothing to compete with, so the new segment takes it
      // whatever its rank.
      if (s.first > pos) cover(static_cast<int32_t>(pos), s.first - 1);
      if (force || rankOf(n.style) > rankOf(s.style)) {
        // The part of the old segment left of the new one survives. Its end is now a cut, so the
        // end slant goes.
        if (s.first < n.first) {
          flush();
          Seg head = s;
          head.last = n.first - 1;
          head.endRotation = 0;
          ok = ok && out.push(head);
        }
        cover(std::max(s.first, n.first), std::min(s.last, n.last));
        // The right-hand remainder must wait until the piece is written, or the output would be
        // out of order. A stronger 3 to 5 over an old 0 to 9 yields 0 to 2, 3 to 5 and 6 to 9.
        if (s.last > n.last) {
          tail = s;
          tail.first = n.last + 1;
          tail.startRotation = 0;
          haveTail = true;
        }
      } else {
        // The old segment wins and is kept whole, even where it reaches beyond the new one. Unlike
        // the equal-range case, it takes no slant.
        flush();
        ok = ok && out.push(s);
      }
      pos = std::max<int64_t>(pos, int64_t{std::min(s.last, n.last)} + 1);
    }
    // Whatever remains to the right of the last overlapping segment is free for the new one.
    if (pos <= n.last) cover(static_cast<int32_t>(pos), n.last);
    flush();
    if (haveTail) ok = ok && out.push(tail);
    for (; k < count; k++) ok = ok && out.push(window[k]);
    if (!ok) return false;
  }
join:
  // Compacts in place: kept never passes k, so no segment is overwritten before it is read.
  // Slanted segments stay separate, since joining would lose a slant at the seam.
  uint64_t kept = 0;
  for (uint64_t k = 0; k < out.count; k++) {
    Seg &s = out.data[k];
    if (kept > 0) {
      Seg &prev = out.data[kept - 1];
      if (prev.last + 1 == s.first && sameLook(prev, s) && plain(prev) && plain(s)) {
        prev.last = s.last;
        continue;
      }
    }
    out.data[kept++] = s;
  }
  out.count = kept;
  return true;
}

// Paints into the line whose array has room for *room segments; the array grows geometrically.
long paintLine(CompactTable_BorderLine *line, uint64_t *room, Segs &scratch, const Seg &n, bool force) {
  // An empty range counts as success and changes nothing.
  if (n.last < n.first) return 0;
  Seg *segs = line->segments;
  uint64_t count = line->segmentCount;
  // Searching from first - 1 brings in a left neighbour that merely touches, and the loop below
  // does the same on the right with last + 1. For a new 5 to 7, the window holds segments ending
  // at 4 or later and starting at 8 or earlier. The 64-bit sums avoid overflow at the ends of the
  // range.
  uint64_t lo = firstEndingAtOrAfter(segs, count, int64_t{n.first} - 1);
  uint64_t hi = lo;
  while (hi < count && int64_t{segs[hi].first} <= int64_t{n.last} + 1) hi++;
  // The result is built in scratch before the line is touched, so running out of memory here
  // leaves the line as it was.
  if (!paintWindow(segs + lo, hi - lo, n, force, scratch)) return Ssml_Err_NoMemory;
  // With 5 segments, a window of 2 and a replacement of 3, the line ends up with 6.
  uint64_t total = count - (hi - lo) + scratch.count;
  if (total > *room) {
    uint64_t grown = std::max<uint64_t>(total, *room < 4 ? 4 : *room * 2);
    if (grown > SIZE_MAX / sizeof(Seg)) return Ssml_Err_NoMemory;
    Seg *more = CompactTable_BorderLine_reserveSegments(line, grown);
    if (more == nullptr) return Ssml_Err_NoMemory;
    // The array may have moved, so the old pointer must not be used from here on.
    segs = more;
    *room = grown;
  }
  // The segments after the window are shifted first, because a longer replacement would overwrite
  // them. The ranges can overlap, hence memmove.
  std::memmove(segs + lo + scratch.count, segs + hi, static_cast<size_t>(count - hi) * sizeof(Seg));
  std::memcpy(segs + lo, scratch.data, static_cast<size_t>(scratch.count) * sizeof(Seg));
  line->segmentCount = total;
  return 0;
}

Seg segment(int32_t first, int32_t last, int32_t style, uint8_t colourIndex, uint32_t colour, int16_t start,
            int16_t end) {
  Seg s{};
  s.first = first;
  s.last = last;
  s.style = style;
  s.colourIndex = colourIndex;
  s.colour = colour;
  s.startRotation = start;
  s.endRotation = end;
  return s;
}

// Colour, colour index and slants are all zero, so adjoining segments made here look equal and get
// joined.
Seg noneSegment(uint32_t first, uint32_t last) {
  return segment(static_cast<int32_t>(first), static_cast<int32_t>(last), CompactTable_LineStyle_None, 0, 0, 0, 0);
}

uint32_t gridColour() { return SSheet_Palette_getDefaultColour(Ssml_Sheet_GridColour); }

// The segment over the index, or null.
Seg *segmentAt(CompactTable_BorderLine *line, int32_t index) {
  // The search finds the first segment ending at or after the index; if that one starts later, the
  // index lies in a gap. The pointer goes into the line's own array, so it must be looked up again
  // after any paint on that line.
  uint64_t at = firstEndingAtOrAfter(line->segments, line->segmentCount, index);
  return at < line->segmentCount && line->segments[at].first <= index ? &line->segments[at] : nullptr;
}

}  // namespace

// ---- Painter ---------------------------------------------------------------------------------------------

namespace ssml_sheet {

// Frees the bookkeeping arrays alone; the border lines still belong to the caller.
Painter::~Painter() {
  Pal_Mem_free(rowRoom_);
  Pal_Mem_free(columnRoom_);
  Pal_Mem_free(scratch_);
}

// Call this before painting: it sets up the capacities that let lines grow geometrically. If the
// second allocation fails, the destructor still frees the first.
long Painter::start() {
  if (lines_ == nullptr || lines_->rowLines == nullptr || lines_->columnLines == nullptr) return Ssml_Err_BadArgument;
  // The extra element keeps the request above zero bytes when there are no lines.
  rowRoom_ = static_cast<uint64_t *>(Pal_Mem_calloc(lines_->rowLineCount + 1, sizeof(uint64_t)));
  columnRoom_ = static_cast<uint64_t *>(Pal_Mem_calloc(lines_->columnLineCount + 1, sizeof(uint64_t)));
  if (rowRoom_ == nullptr || columnRoom_ == nullptr) return Ssml_Err_NoMemory;
  // The true capacity isn't known here, so the current count serves as a lower bound; at worst the
  // first growth reserves once more than needed.
  for (uint32_t i = 0; i < lines_->rowLineCount; i++) rowRoom_[i] = lines_->rowLines[i].segmentCount;
  for (uint32_t i = 0; i < lines_->columnLineCount; i++) columnRoom_[i] = lines_->columnLines[i].segmentCount;
  return 0;
}

// Null past the last line. As paint() ignores a null line, callers can ask for the line after a
// block without checking the sheet's edge.
CompactTable_BorderLine *Painter::row(uint32_t index) const {
  return lines_ != nullptr && index < lines_->rowLineCount ? &lines_->rowLines[index] : nullptr;
}

CompactTable_BorderLine *Painter::column(uint32_t index) const {
  return lines_ != nullptr && index < lines_->columnLineCount ? &lines_->columnLines[index] : nullptr;
}

// Finds the capacity slot from the line's address within the row or column array. A line from
// elsewhere gives null, and paint() then treats its segment count as its capacity.
uint64_t *Painter::roomOf(CompactTable_BorderLine *line) {
  if (rowRoom_ != nullptr && line >= lines_->rowLines && line < lines_->rowLines + lines_->rowLineCount)
    return &rowRoom_[line - lines_->rowLines];
  if (columnRoom_ != nullptr && line >= lines_->columnLines && line < lines_->columnLines + lines_->columnLineCount)
    return &columnRoom_[line - lines_->columnLines];
  return nullptr;
}

long Painter::paint(CompactTable_BorderLine *line, const CompactTable_LineSegment &s, bool force) {
  if (line == nullptr) return 0;
  uint64_t *room = roomOf(line);
  uint64_t exact = line->segmentCount;
  Segs scratch{scratch_, 0, scratchRoom_};
  long err = paintLine(line, room != nullptr ? room : &exact, scratch, s, force);
  // Copied back on failure too, since the scratch array may have been reallocated before the
  // error, and the old pointer would be stale.
  scratch_ = scratch.data;
  scratchRoom_ = scratch.room;
  return err;
}

// The caller gives up the segments array and must not free it. Capacity is recorded as count even
// if the block is larger, so the next growth reserves again.
void Painter::replace(CompactTable_BorderLine *line, CompactTable_LineSegment *segments, uint64_t count) {
  CompactTable_BorderLine_setSegments(line, segments, count);
  uint64_t *room = roomOf(line);
  if (room != nullptr) *room = count;
}

// One paint without a Painter: scratch is allocated and freed on each call and the capacity is
// taken as exact, so a series of paints is cheaper through a Painter.
long putLine(CompactTable_BorderLine *line, const CompactTable_LineSegment *segment, int force) {
  if (line == nullptr || segment == nullptr) return Ssml_Err_BadArgument;
  uint64_t room = line->segmentCount;
  Segs scratch;
  long err = paintLine(line, &room, scratch, *segment, force != 0);
  Pal_Mem_free(scratch.data);
  return err;
}

// ---- Sides of an XF ------------------------------------------------------------------------------------------

long paintBorders(Painter &p, int32_t gridStyle, const CompactTable_XF &xf, uint32_t firstRow, uint32_t lastRow,
                  uint32_t firstColumn, uint32_t lastColumn, const int16_t *slants) {
  // The two slants are for the left and right side of the block; a null pointer means upright.
  int16_t s0 = slants != nullptr ? slants[0] : 0, s1 = slants != nullptr ? slants[1] : 0;
  bool slanted = s0 != 0 || s1 != 0;
  auto side = [&](int e, int32_t first, int32_t last, int16_t start, int16_t end) {
    return segment(first, last, xf.borderStyle[e], xf.icvBorder[e], xf.rgbBorder[e], start, end);
  };
  const auto c0 = static_cast<int32_t>(firstColumn), c1 = static_cast<int32_t>(lastColumn);
  const auto r0 = static_cast<int32_t>(firstRow), r1 = static_cast<int32_t>(lastRow);
  long err = 0;
  for (uint32_t r = firstRow; r <= lastRow && err == 0; r++) {
    if (xf.borderStyle[CompactTable_Border_Top] != kNoSide && !slanted)
      err = p.paint(p.row(r), side(CompactTable_Border_Top, c0, c1, s0, s1), false);
    if (err == 0 && xf.borderStyle[CompactTable_Border_Bottom] != kNoSide)
      err = p.paint(p.row(r + 1), side(CompactTable_Border_Bottom, c0, c1, s0, s1), false);
    // Without this, r would wrap to 0 after UINT32_MAX and the loop would not end. The other two
    // loops stop the same way.
    if (r == UINT32_MAX) break;
  }
  for (uint32_t c = firstColumn; c <= lastColumn && err == 0; c++) {
    // A vertical side leans as a whole, so both its ends get the same slant: the first for the
    // left side, the second for the right.
    if (xf.borderStyle[CompactTable_Border_Left] != kNoSide)
      err = p.paint(p.column(c), side(CompactTable_Border_Left, r0, r1, s0, s0), false);
    if (err == 0 && xf.borderStyle[CompactTable_Border_Right] != kNoSide)
      err = p.paint(p.column(c + 1), side(CompactTable_Border_Right, r0, r1, s1, s1), false);
    if (c == UINT32_MAX) break;
  }
  if (err != 0 || !slanted) return err;
  // The top line's neighbours lean with the cell: the segment before it takes a forward slant at its end, the
  // one after it a backward slant at its start.
  for (uint32_t r = firstRow; r <= lastRow && err == 0; r++) {
    CompactTable_BorderLine *top = p.row(r);
    if (top == nullptr) break;
    if (s0 > 0 && firstColumn > 0) {
      Seg *before = segmentAt(top, c0 - 1);
      // Only a segment ending exactly at the block's edge can lean, and a slant it already has is
      // kept. If nothing is there and the sheet shows its grid, a grid segment one column wide is
      // painted to carry the slant.
      if (before != nullptr && before->last == c0 - 1) {
        if (before->endRotation == 0) before->endRotation = s0;
      } else if (before == nullptr && gridStyle == kGrid) {
        err = p.paint(top, segment(c0 - 1, c0 - 1, kGrid, CompactTable_ColourIndex_Direct, gridColour(), 0, s0), false);
      }
    }
    // There is one more column line than columns, so this asks whether a column follows the block.
    // With 5 lines the columns are 0 to 3: lastColumn 2 passes, 3 does not.
    if (err == 0 && s1 < 0 && lastColumn + 1 < p.lines()->columnLineCount - 1) {
      Seg *after = segmentAt(top, c1 + 1);
      if (after != nullptr && after->first == c1 + 1) {
        if (after->startRotation == 0) after->startRotation = s1;
      } else if (after == nullptr && gridStyle == kGrid) {
        err = p.paint(top, segment(c1 + 1, c1 + 1, kGrid, CompactTable_ColourIndex_Direct, gridColour(), s1, 0), false);
      }
    }
    if (r == UINT32_MAX) break;
  }
  return err;
}

// ---- Borders removed -----------------------------------------------------------------------------------------

long innerBordersNone(Ssml_Translate_Context *ctx, CompactTable *grid, Painter &p, uint32_t firstRow, uint32_t lastRow,
                      uint32_t firstColumn, uint32_t lastColumn, bool force) {
  if (lastRow < firstRow || lastColumn < firstColumn) return 0;
  // The sheet's used range grows to take in the block, even for a single cell that has no inner
  // borders. The context may be null.
  if (ctx != nullptr && ctx->sheet != nullptr) {
    ctx->sheet->lastRow = std::max(ctx->sheet->lastRow, lastRow);
    ctx->sheet->lastColumn = std::max(ctx->sheet->lastColumn, lastColumn);
  }
  CompactTable_RowColInfo *info = grid != nullptr ? grid->info : nullptr;
  // Raises the fill extent of the rows to one past the last column and never lowers it. Rows
  // beyond the row array are skipped.
  auto growExtent = [&](uint32_t from, uint32_t to) {
    if (info == nullptr || info->rows == nullptr) return;
    for (uint32_t r = from; r <= to && r < static_cast<uint32_t>(std::min(info->rowCount, info->rowCapacity)); r++) {
      int32_t extent = static_cast<int32_t>(std::min<uint64_t>(uint64_t{lastColumn} + 1, INT32_MAX));
      if (info->rows[r].fillExtent < extent) info->rows[r].fillExtent = extent;
    }
  };
  long err = 0;
  if (lastColumn > firstColumn) {
    if (lastRow > firstRow) growExtent(firstRow, lastRow - 1);
    for (uint32_t c = firstColumn + 1; c <= lastColumn && err == 0; c++)
      err = p.paint(p.column(c), noneSegment(firstRow, lastRow), force);
  }
  if (err == 0 && lastRow > firstRow) {
    for (uint32_t r = firstRow + 1; r <= lastRow && err == 0; r++)
      err = p.paint(p.row(r), noneSegment(firstColumn, lastColumn), force);
    growExtent(firstRow + 1, lastRow);
  }
  return err;
}

long mergedBordersNone(Ssml_Translate_Context *ctx, CompactTable *grid, Painter &p) {
  const CompactTable_CellStore *store = grid != nullptr ? grid->cells : nullptr;
  if (store == nullptr || store->mergeAreas == nullptr) return 0;
  long err = 0;
  for (uint32_t i = 0; i < store->mergeCount && err == 0; i++) {
    const CompactTable_MergeArea &m = store->mergeAreas[i];
    // Negative or reversed areas are skipped before the casts to unsigned, which would turn a
    // negative index into a huge one.
    if (m.firstRow < 0 || m.firstColumn < 0 || m.lastRow < m.firstRow || m.lastColumn < m.firstColumn) continue;
    // Forced, so even the highest-ranked border inside a merged area is removed.
    err = innerBordersNone(ctx, grid, p, static_cast<uint32_t>(m.firstRow), static_cast<uint32_t>(m.lastRow),
                           static_cast<uint32_t>(m.firstColumn), static_cast<uint32_t>(m.lastColumn), true);
  }
  return err;
}

}  // namespace ssml_sheet

// ---- Grid lines --------------------------------------------------------------------------------------------

namespace {

// Carries the painter through the untyped data pointer of the fill callback.
struct FillState {
  Painter *painter;
};

// A filled cell or range hides the grid lines round it and inside it: style-0 segments that beat only grid
// lines, and no slant of a grid segment leaning towards it.
long setBordersHelper(const CompactTable_FillInfo *fill, void *data, int *) {
  auto *state = static_cast<FillState *>(data);
  Painter &p = *state->painter;
  const int32_t r0 = fill->first.row, c0 = fill->first.column;
  // A fill without a last cell covers a single cell.
  const int32_t r1 = fill->last != nullptr ? fill->last->row : r0, c1 = fill->last != nullptr ? fill->last->column : c0;
  if (r0 < 0 || c0 < 0 || r1 < r0 || c1 < c0) return 0;
  long err = 0;
  // Goes one past the last row to reach the bottom edge as well; the null test ends the loop at
  // the edge of the sheet.
  for (int32_t r = r0; r <= r1 + 1 && err == 0; r++) {
    CompactTable_BorderLine *line = p.row(static_cast<uint32_t>(r));
    if (line == nullptr) break;
    err = p.paint(line, noneSegment(static_cast<uint32_t>(c0), static_cast<uint32_t>(c1)), false);
    if (err != 0) break;
    // Looked up after the paint, which may have moved or regrouped the segments.
    Seg *before = c0 > 0 ? segmentAt(line, c0 - 1) : nullptr;
    if (before != nullptr && before->style == kGrid && before->last == c0 - 1) before->endRotation = 0;
    Seg *after = segmentAt(line, c1 + 1);
    if (after != nullptr && after->style == kGrid && after->first == c1 + 1) after->startRotation = 0;
  }
  for (int32_t c = c0; c <= c1 + 1 && err == 0; c++) {
    CompactTable_BorderLine *line = p.column(static_cast<uint32_t>(c));
    if (line == nullptr) break;
    err = p.paint(line, noneSegment(static_cast<uint32_t>(r0), static_cast<uint32_t>(r1)), false);
  }
  return err;
}

// Every gap of the line from 0 to last gets the template; neighbours of equal look join. The counter counts
// segments for the shutdown poll.
long fillDefaultGridLines(Painter &p, CompactTable_BorderLine *line, const Seg &templ, int32_t last,
                          uint64_t *counter) {
  if (last < 0) return 0;
  uint64_t count = line->segmentCount;
  // Between and around count segments there are at most count + 1 gaps, so 3 segments need room
  // for 7. This bound is why push below doesn't check the size.
  uint64_t most = count * 2 + 1;
  if (most > SIZE_MAX / sizeof(Seg)) return Ssml_Err_NoMemory;
  auto *out = static_cast<Seg *>(Pal_Mem_malloc(static_cast<size_t>(most) * sizeof(Seg)));
  if (out == nullptr) return Ssml_Err_NoMemory;
  uint64_t n = 0;
  int64_t next = 0;
  auto push = [&](const Seg &s) {
    if (n > 0) {
      Seg &prev = out[n - 1];
      if (prev.last + 1 == s.first && sameLook(prev, s) && plain(prev) && plain(s)) {
        prev.last = s.last;
        return;
      }
    }
    out[n++] = s;
  };
  for (uint64_t k = 0; k < count; k++) {
    const Seg &s = line->segments[k];
    // Gaps are cut off at last, but existing segments are copied even beyond it. With last 9 and
    // one segment over 3 to 5, the gaps are 0 to 2 and 6 to 9.
    if (s.first > next && next <= last) {
      Seg gap = templ;
      gap.first = static_cast<int32_t>(next);
      gap.last = static_cast<int32_t>(std::min<int64_t>(s.first - 1, last));
      push(gap);
    }
    push(s);
    next = std::max<int64_t>(next, int64_t{s.last} + 1);
    // The counter runs on across lines, so many short lines also reach the poll. On a stop the new
    // array is freed and this line stays unchanged, while lines done earlier keep their grid.
    if (++*counter % kShutdownPoll == 0) {
      long stop = Pal_Thread_testShutdown();
      if (stop != 0) {
        Pal_Mem_free(out);
        return stop;
      }
    }
  }
  if (next <= last) {
    Seg gap = templ;
    gap.first = static_cast<int32_t>(next);
    gap.last = last;
    push(gap);
  }
  // The line takes over the array, so it is not freed here.
  p.replace(line, out, n);
  return 0;
}

}  // namespace

namespace ssml_sheet {

long gridLines(CompactTable *grid, Painter &p, bool show) {
  const CompactTable_RowColInfo *info = grid->info;
  const int32_t lastColumn = info->columnCount - 1, lastRow = info->rowCount - 1;
  if (!show) {
    Seg marker = segment(0, 0, kGrid, CompactTable_ColourIndex_Direct,
                         SSheet_Palette_getDefaultColour(Ssml_Sheet_MarkerColour), 0, 0);
    long err = 0;
    if (lastColumn >= 0) {
      marker.first = marker.last = lastColumn;
      err = p.paint(p.row(0), marker, false);
    }
    if (err == 0 && lastRow >= 0) {
      marker.first = marker.last = lastRow;
      err = p.paint(p.column(0), marker, false);
    }
    return err;
  }
  FillState state{&p};
  // Fills go first: their none segments then occupy the lines, and the gap filling below, which
  // replaces no existing segment, leaves those places blank.
  long err = CompactTable_foreachFill(grid, setBordersHelper, &state);
  if (err != 0) return err;
  const Seg templ = segment(0, 0, kGrid, CompactTable_ColourIndex_Direct, gridColour(), 0, 0);
  uint64_t counter = 0;
  // Segments on a row line are indexed by column and those on a column line by row, hence the
  // different last index in the two loops.
  for (uint32_t j = 0; j < p.lines()->rowLineCount && err == 0; j++)
    err = fillDefaultGridLines(p, p.row(j), templ, lastColumn, &counter);
  for (uint32_t j = 0; j < p.lines()->columnLineCount && err == 0; j++)
    err = fillDefaultGridLines(p, p.column(j), templ, lastRow, &counter);
  return err;
}

// Sets up a Painter for one block. For many blocks, sharing one Painter through paintBorders
// avoids rebuilding the capacity arrays each time.
long modifyBorderLines(int32_t gridStyle, CompactTable_BorderLines *lines, const CompactTable_XF *xf, uint32_t firstRow,
                       uint32_t lastRow, uint32_t firstColumn, uint32_t lastColumn, const int16_t *slants) {
  if (lines == nullptr || xf == nullptr) return Ssml_Err_BadArgument;
  Painter painter(lines);
  long err = painter.start();
  if (err == 0) err = paintBorders(painter, gridStyle, *xf, firstRow, lastRow, firstColumn, lastColumn, slants);
  return err;
}

}  // namespace ssml_sheet

long Ssml_Worksheet_putLine(CompactTable_BorderLine *line, int32_t index, int32_t style, uint32_t rgba,
                            int onlyOverGrid, int32_t keepStyle) {
  if (line == nullptr) return Ssml_Err_BadArgument;
  // A gap counts as grid and may be painted. Otherwise the segment there must have the grid style
  // or keepStyle, which is thus a second style that may be replaced; if it is a none segment, it
  // must also have the grid colour. A refusal returns 0, like a success.
  if (onlyOverGrid) {
    const Seg *over = segmentAt(line, index);
    if (over != nullptr) {
      if (over->style != kGrid && over->style != keepStyle) return 0;
      if (over->style == CompactTable_LineStyle_None && over->colour != gridColour()) return 0;
    }
  }
  Seg s = segment(index, index, style, CompactTable_ColourIndex_Direct, rgba, 0, 0);
  // Forced, because the test above has already decided; without onlyOverGrid the new line replaces
  // whatever is at the index, regardless of rank.
  return ssml_sheet::putLine(line, &s, 1);
}

long Ssml_Worksheet_setInnerBordersNone(Ssml_Translate_Context *ctx, CompactTable *grid,
                                        CompactTable_BorderLines *lines, uint32_t firstRow, uint32_t lastRow,
                                        uint32_t firstColumn, uint32_t lastColumn) {
  // Context and grid are required here, although innerBordersNone itself accepts null for both. It
  // runs unforced, so borders ranked at least as high as a none segment survive, unlike in merged
  // areas.
  if (ctx == nullptr || grid == nullptr || lines == nullptr) return Ssml_Err_BadArgument;
  Painter painter(lines);
  long err = painter.start();
  if (err == 0)
    err = ssml_sheet::innerBordersNone(ctx, grid, painter, firstRow, lastRow, firstColumn, lastColumn, false);
  return err;
}
