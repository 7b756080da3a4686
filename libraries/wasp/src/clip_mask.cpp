// Clip masks: encoding a level 3 edge buffer row by row into run words with the span scanners, the
// optional relief difference, packing, and drawing and hit-testing a mask as a figure.
#include "wasp/clip_mask.h"

#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/edge_buffer.h"
#include "wasp/errors.h"
#include "wasp/limits.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The header record's share of a block, rounded so that the row table after it is aligned.
constexpr uint64_t kHeaderBytes = (sizeof(Wasp_ClipMask) + 7) & ~uint64_t{7};

// Run words are stored low byte first, one byte at a time, so neither alignment nor the byte order
// of the machine matters.
inline void put16(uint8_t *p, uint16_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// aa is the base 2 logarithm of the sub-scanlines per row: 0 to 3 select the scanners for 1, 2, 4
// and 8. The scanner must agree with the count n that the row encoder uses.
void pickScanner(int32_t evenOdd, int32_t aa, Wasp_SpanScanner *sc) {
  switch (aa) {
    case 0: (evenOdd ? SetupEvenOdd1 : SetupNonZero1)(sc); break;
    case 1: (evenOdd ? SetupEvenOdd2 : SetupNonZero2)(sc); break;
    case 2: (evenOdd ? SetupEvenOdd4 : SetupNonZero4)(sc); break;
    default: (evenOdd ? SetupEvenOdd8 : SetupNonZero8)(sc); break;
  }
}

// Writes one row's words; false, with nothing of the row kept, when the run area runs out.
class RowWriter {
 public:
  // The writer borrows the run area and works on its own cursor, so a row that fails can be
  // dropped by not taking that cursor over.
  RowWriter(uint8_t *cursor, const uint8_t *end) : c_(cursor), end_(end) {}

  // The run is only noted here and written when the next one starts or the row ends. That delay is
  // what lets the end of the row drop a trailing empty run.
  bool run(uint16_t kind, int32_t count) {
    if (!closePending()) return false;
    pendingKind_ = kind;
    pendingCount_ = count;
    return true;
  }
  // Collects neighbouring edge pixels into one literal run. Its word comes first in the stream but
  // needs the final count, so two bytes are left open for it.
  bool edge(uint8_t value) {
    if (pendingKind_ != Wasp_ClipMask_Literal) {
      if (!closePending()) return false;
      // Room for the open word and the first value together, so a literal that has been started
      // holds at least one byte.
      if (c_ + 3 > end_) return false;
      literalWord_ = c_;
      c_ += 2;
      pendingKind_ = Wasp_ClipMask_Literal;
      pendingCount_ = 0;
    } else if (c_ + 1 > end_) {
      return false;
    }
    *c_++ = value;
    // Closing at the limit keeps the count within its field of the word; the next edge pixel then
    // opens a new literal.
    if (++pendingCount_ == Wasp_ClipMask_MaxRun) return closePending();
    return true;
  }
  // Ends the row: the pending run is written (an empty one is dropped) and the last word gets bit 15.
  // wrote says whether the row has any word.
  bool finish(bool *wrote) {
    if (pendingKind_ == Wasp_ClipMask_Empty) pendingKind_ = kNone;
    // The pending run must be closed before the row is marked: closing sets the last word and
    // writes it whole, which would erase an end bit set earlier.
    if (!closePending()) return false;
    *wrote = last_ != nullptr;
    if (last_ != nullptr) put16(last_, get16(last_) | Wasp_ClipMask_RowEnd);
    return true;
  }
  uint8_t *cursor() const { return c_; }

 private:
  static constexpr uint16_t kNone = 0xFFFF;

  // Writes a word without data bytes and remembers it as the candidate for the end-of-row bit.
  bool word(uint16_t w) {
    if (c_ + 2 > end_) return false;
    put16(c_, w);
    last_ = c_;
    c_ += 2;
    return true;
  }
  bool closePending() {
    // The pending state is taken over and cleared first, so no path out of here can leave a run to
    // be written twice.
    uint16_t kind = pendingKind_;
    int32_t count = pendingCount_;
    pendingKind_ = kNone;
    pendingCount_ = 0;
    if (kind == kNone || count == 0) return true;
    if (kind != Wasp_ClipMask_Literal) {
      // A run longer than a word can count is split into several words of the same kind.
      while (count > 0) {
        int32_t n = std::min(count, Wasp_ClipMask_MaxRun);
        if (!word(static_cast<uint16_t>(kind | n))) return false;
        count -= n;
      }
      return true;
    }
    if (count == 1) {
      // A single edge pixel: one repeated-value word, reusing the room of its byte.
      uint8_t v = literalWord_[2];
      put16(literalWord_, static_cast<uint16_t>(Wasp_ClipMask_Repeat | v));
      last_ = literalWord_;
      c_ = literalWord_ + 2;
      return true;
    }
    put16(literalWord_, static_cast<uint16_t>(Wasp_ClipMask_Literal | count));
    last_ = literalWord_;
    // An odd number of values gets a zero byte after it, keeping the words at even offsets.
    // Readers skip count + (count & 1) bytes and depend on this.
    if (count & 1) {
      if (c_ + 1 > end_) return false;
      *c_++ = 0;
    }
    return true;
  }

  uint8_t *c_;
  const uint8_t *end_;
  // The row's latest complete word, not its latest byte: after a literal it points in front of the
  // data. Null means that the row has no word yet.
  uint8_t *last_ = nullptr;
  // Place of the open word of the current literal; meaningful only while the pending kind is
  // literal.
  uint8_t *literalWord_ = nullptr;
  uint16_t pendingKind_ = kNone;
  int32_t pendingCount_ = 0;
};

// Turns n sub-scanlines into the words of one pixel row. Stretches where the sub-scanlines agree
// become runs, and the pixels between them become edge values. False means the run area was too
// small, and the caller must discard the row.
bool encodeRow(uint32_t *const *row, const Wasp_SpanScanner &sc, int32_t n, int32_t width, const uint8_t *tuning,
               RowWriter &w, bool *wrote) {
  // One bit per sub-scanline, set while it is outside the figure: all bits set is an empty
  // stretch, none set a full one, a mixture an edge.
  const uint32_t all = (1u << n) - 1;
  Wasp_ScanState states[8];
  int32_t runs[8];
  sc.first(row, states, runs);
  uint32_t flags = all;
  int32_t left = width;
  while (left > 0) {
    if (flags == all || flags == 0) {
      int32_t m = *std::min_element(runs, runs + n);
      // Even when the sub-scanlines agree, a run needs a whole pixel, n sub-pixels, before the
      // nearest change. With n = 8 and a shortest run of 37, four pixels are written, check
      // advances by 32, and the remaining 5 sub-pixels fall into an edge pixel.
      if (m >= n) {
        int32_t count = std::min(m / n, left);
        if (!w.run(flags == 0 ? Wasp_ClipMask_Full : Wasp_ClipMask_Empty, count)) return false;
        sc.check(count * n, states, runs, &flags);
        left -= count;
        continue;
      }
    }
    int32_t c;
    sc.edge(n, states, runs, &flags, &c);
    // The coverage sum can reach 256, one more than the last index used in the tuning table, so it
    // is capped at 255.
    if (!w.edge(tuning[c >= 256 ? 255 : c])) return false;
    --left;
  }
  return w.finish(wrote);
}

void freeMask(Wasp_ClipMask *mask) { Pal_Mem_free(mask); }

}  // namespace

// Encodes rows until none are left or the run area is full. Cursor and rows left change only after
// a complete row, so the caller can enlarge the area and call again from the first unfinished row.
// A nonzero rows left on return is the sign that room ran out.
void Wasp_ClipMask_fromEdgeBuffer(uint32_t *const *rowEntry, int64_t *rowSlot, uint8_t **cursor,
                                  const uint8_t *runStart, const uint8_t *runEnd, int32_t width, int32_t *rowsLeft,
                                  int32_t evenOdd, int32_t aa, const uint8_t *tuningTable) {
  if (aa < 0 || aa > 3) aa = 3;
  const uint8_t *tuning = tuningTable != nullptr ? tuningTable : _edgeTuningTable;
  Wasp_SpanScanner sc;
  pickScanner(evenOdd, aa, &sc);
  int32_t n = 1 << aa;
  while (*rowsLeft > 0) {
    // A fresh writer per row starts at the last committed cursor and overwrites whatever a failed
    // attempt left there.
    RowWriter w(*cursor, runEnd);
    bool wrote = false;
    if (!encodeRow(rowEntry, sc, n, width, tuning, w, &wrote)) return;
    *rowSlot = wrote ? static_cast<int64_t>(*cursor - runStart) : Wasp_ClipMask_EmptyRow;
    // Offsets count from the start of the runs, not as addresses, so they survive a move of the
    // block. A row without words takes no room.
    if (wrote) *cursor = w.cursor();
    rowEntry += n;
    // The slots are filled backwards: the edge buffer's first row is the lowest, while entry 0 of
    // the row table is the top row.
    --rowSlot;
    --*rowsLeft;
  }
}

long Wasp_ClipMask_createFromPath(Wasp_ClipMask **out, const Wasp_FigurePath *pathObject, Wasp_Screen *screen,
                                  int32_t options) {
  if (out == nullptr || pathObject == nullptr || screen == nullptr) return Wasp_Err_BadArgument;
  *out = nullptr;
  // A copy, because the anti-aliasing level may be raised below and the caller's figure must stay
  // as it is.
  Wasp_FigurePath object = *pathObject;
  // The encoder reads eight sub-scanlines per row, so coarser levels are raised to 3.
  if (object.aa <= 2) object.aa = 3;
  Wasp_EdgeBuffer eb;
  // The widest possible box: the figure is not clipped in advance, and the call returns the box
  // used for the mask's size and place.
  BoundingBox b = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  Wasp_PreparedFigure prepared = {};
  if (long err = Wasp_createEBFromPath(&eb, &object, screen, &b, &prepared)) return err;
  return Wasp_ClipMask_createFromEdgeBuffer(out, &eb, &b, screen, options);
}

// Builds the mask in one block made of header, row table and runs. The run length is not known
// beforehand, so encoding starts with a guess and doubles the block whenever it fills up. On
// failure the output stays null and the block is released; the given edge buffer still belongs to
// the caller.
long Wasp_ClipMask_createFromEdgeBuffer(Wasp_ClipMask **out, const Wasp_EdgeBuffer *edgeBuffer,
                                        const BoundingBox *box, Wasp_Screen *screen, int32_t options) {
  if (out == nullptr || edgeBuffer == nullptr || box == nullptr || screen == nullptr) return Wasp_Err_BadArgument;
  *out = nullptr;
  const BoundingBox &b = *box;
  // The header holds the size and place in 16 bits: a mask that does not fit is refused, never wrapped.
  int64_t width = int64_t{b.x1} - b.x0, height = int64_t{b.y1} - b.y0;
  // The differences are taken in 64 bits, since corners near both ends of the 32-bit range would
  // overflow. An empty or inverted box has nothing to encode.
  if (width <= 0 || height <= 0) return Wasp_Err_NoCoverage;
  if (width > UINT16_MAX || height > UINT16_MAX || b.x0 < INT16_MIN || b.x0 > INT16_MAX || b.y0 < INT16_MIN ||
      b.y0 > INT16_MAX)
    return Wasp_Err_NoCoverage;
  // Every row of the box must have its eight sub-scanlines in the buffer.
  if ((height << 3) > edgeBuffer->subScanlines) return Wasp_Err_BadArgument;

  // The source is borrowed, either the caller's buffer or the relief difference. Only the latter
  // is owned here and must be destroyed after encoding.
  const Wasp_EdgeBuffer *source = edgeBuffer;
  Wasp_EdgeBuffer *relief = nullptr;
  int32_t reliefKind = options & 6;
  if (reliefKind == Wasp_ClipMask_ReliefLeftUp || reliefKind == Wasp_ClipMask_ReliefRightDown) {
    Wasp_EdgeBuffer *moved = Wasp_EdgeBuffer_copy(edgeBuffer);
    if (moved != nullptr) {
      if (reliefKind == Wasp_ClipMask_ReliefLeftUp)
        Wasp_EdgeBuffer_offset(moved, -1, 1);
      else
        Wasp_EdgeBuffer_offset(moved, 1, -1);
      // The relief is the figure minus a copy of itself moved diagonally, which leaves the parts
      // that the moved copy does not cover. The copy is no longer needed after this.
      long err = Wasp_EdgeBuffer_minus(edgeBuffer, moved, &relief, 3);
      Wasp_EdgeBuffer_destroy(moved);
      if (err != 0) return err;
      source = relief;
    }
  }

  uint64_t tableBytes = 8 * static_cast<uint64_t>(height);
  uint64_t size = kHeaderBytes + Wasp_ClipMask_InitialRunBytes;
  // A small table takes its room out of the initial run bytes; a larger one gets its own. Either
  // way the table fits from the start, and even if no run bytes remain the loop below makes room.
  if (tableBytes > Wasp_ClipMask_InitialRunBytes) size += tableBytes;
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(size)));
  if (block == nullptr) {
    Wasp_EdgeBuffer_destroy(relief);
    return Wasp_Err_NoMemory;
  }
  // Acquired after the allocation, so the early return above has nothing to release. From here on
  // errors leave through the loop's end, where the table is given back.
  const uint8_t *tuning = Wasp_acquireEdgeTuningTable(screen->context);
  uint64_t ceiling = Wasp_getMaxScratchBytes(screen->context);
  uint64_t written = 0;
  int32_t rowsLeft = static_cast<int32_t>(height);
  long err = 0;
  for (;;) {
    // These pointers are derived anew on each pass because the reallocation may have moved the
    // block. Just the number of bytes written and the rows left carry over.
    auto *table = reinterpret_cast<int64_t *>(block + kHeaderBytes);
    uint8_t *runStart = block + kHeaderBytes + tableBytes;
    uint8_t *cursor = runStart + written;
    // Finished rows are skipped on both sides: with height 100 and 60 rows left, encoding resumes
    // at sub-scanline 320 and fills slot 59.
    int32_t done = static_cast<int32_t>(height) - rowsLeft;
    Wasp_ClipMask_fromEdgeBuffer(source->table + (int64_t{done} << 3), table + (height - 1 - done), &cursor,
                                 runStart, block + size, static_cast<int32_t>(width), &rowsLeft, source->fillRule, 3,
                                 tuning);
    written = static_cast<uint64_t>(cursor - runStart);
    if (rowsLeft == 0) break;
    // Checked before doubling, which also keeps the doubling from overflowing: with a ceiling of
    // 1000 bytes a block of 600 may not grow to 1200.
    if (size > ceiling / 2) {
      err = Wasp_Err_NoMemory;
      break;
    }
    // The result goes into its own variable, since on failure the old block is still needed for
    // the release below.
    void *grown = Pal_Mem_realloc(block, static_cast<size_t>(size * 2));
    if (grown == nullptr) {
      err = Wasp_Err_NoMemory;
      break;
    }
    block = static_cast<uint8_t *>(grown);
    size *= 2;
  }
  Wasp_releaseEdgeTuningTable(screen->context, tuning);
  Wasp_EdgeBuffer_destroy(relief);
  if (err != 0) {
    Pal_Mem_free(block);
    return err;
  }
  auto *mask = reinterpret_cast<Wasp_ClipMask *>(block);
  mask->width = static_cast<uint16_t>(width);
  mask->height = static_cast<uint16_t>(height);
  mask->x0 = static_cast<int16_t>(b.x0);
  mask->y0 = static_cast<int16_t>(b.y0);
  // The resolution is masked so that it cannot disturb the flag in the same field. The flag
  // records that table and runs lie inside this block.
  mask->resolution = (static_cast<uint32_t>(screen->colour.resolution) & Wasp_ClipMask_ResolutionMask) |
                     Wasp_ClipMask_Packed;
  mask->rowTable = reinterpret_cast<int64_t *>(block + kHeaderBytes);
  mask->rowTableSize = tableBytes;
  // A null run pointer stands for a mask without any coverage; drawing and hit-testing test for it
  // before they read the table.
  mask->runs = written > 0 ? block + kHeaderBytes + tableBytes : nullptr;
  mask->runSize = written;
  *out = mask;
  return 0;
}

// The number of bytes that packing writes to its target, whether or not the source is itself
// packed.
uint64_t Wasp_ClipMask_packedSize(const Wasp_ClipMask *mask) {
  return kHeaderBytes + mask->rowTableSize + mask->runSize;
}

// Copies a mask into one caller-provided block laid out as header, row table, runs. The stored
// pointers are addresses within the target, so a later bytewise copy of the block would still
// refer to the first one; pack again to move a mask. The target must be aligned for the header and
// the 64-bit table.
void Wasp_ClipMask_pack(void *target, const Wasp_ClipMask *mask) {
  auto *block = static_cast<uint8_t *>(target);
  Wasp_ClipMask header = *mask;
  header.resolution |= Wasp_ClipMask_Packed;
  header.rowTable = reinterpret_cast<int64_t *>(block + kHeaderBytes);
  if (mask->rowTableSize > 0) std::memcpy(header.rowTable, mask->rowTable, static_cast<size_t>(mask->rowTableSize));
  uint8_t *runs = block + kHeaderBytes + mask->rowTableSize;
  header.runs = mask->runs != nullptr && mask->runSize > 0 ? runs : nullptr;
  if (header.runs != nullptr) std::memcpy(runs, mask->runs, static_cast<size_t>(mask->runSize));
  // The header is completed in a local copy and written last, so the source stays unchanged.
  std::memcpy(block, &header, sizeof header);
}

void Wasp_ClipMask_destroy(Wasp_ClipMask *mask) {
  if (mask == nullptr) return;
  // In a packed mask the table and runs are inner parts of the block, and freeing them separately
  // would pass the allocator pointers it did not hand out.
  if ((mask->resolution & Wasp_ClipMask_Packed) == 0) {
    Pal_Mem_free(mask->rowTable);
    Pal_Mem_free(mask->runs);
  }
  freeMask(mask);
}

// Places a mask on the screen and works out which part the clip leaves. Position and size are
// computed in 64 bits and clamped afterwards, so far-off placements do not wrap.
long Wasp_ClipMask_prepare(const Wasp_FigureMask *object, Wasp_Screen *screen, int32_t x, int32_t y,
                           Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box) {
  if (object == nullptr || object->mask == nullptr) return Wasp_Err_BadArgument;
  const Wasp_ClipMask *mask = object->mask;
  int64_t res = mask->resolution & Wasp_ClipMask_ResolutionMask;
  // The mask holds finished pixels and is not scaled here, so it fits only the resolution it was
  // made for.
  if (res != screen->colour.resolution) return Wasp_Err_Resolution;
  if (object->units <= 0) return Wasp_Err_BadArgument;
  int64_t units = object->units;
  // Rounded to the nearest pixel on both sides of 0: a division that truncates toward 0 would move masks
  // at negative places one pixel right or up.
  auto toPixels = [&](int64_t v) {
    // With res 640, units 1000 and v = -1 the place is -0.64: n is -640 + 500 = -140, and rounding
    // down gives -1, where plain division would give 0.
    int64_t n = res * v + units / 2;
    return n >= 0 ? n / units : -((-n + units - 1) / units);
  };
  int64_t bx = int64_t{x} + toPixels(object->x) + mask->x0;
  int64_t by = int64_t{y} + toPixels(object->y) + mask->y0;
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  BoundingBox b = {fit(bx), fit(by), fit(bx + mask->width), fit(by + mask->height)};
  BoundingBox_intersect(clip, &b);
  if (box != nullptr) *box = b;
  // The skips are read after the clip has been cut to the mask's box. y1 is the upper edge, so a
  // box up to 100 under a clip up to 90 skips 10 rows of the table, which starts at the top.
  prepared->mask = {mask, clip->x0 - b.x0, b.y1 - clip->y1};
  return 0;
}

long Wasp_ClipMask_display(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                           void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *,
                           uint8_t *dstAlpha, int32_t dstAlphaStride) {
  const Wasp_PreparedMask &pm = prepared->mask;
  if (pm.mask == nullptr || pm.mask->runs == nullptr) return 0;
  // The figure may be drawn in several strips; the rows already drawn move the start further down
  // the table.
  int64_t first = int64_t{pm.topSkip} + prepared->rowsDrawn;
  int64_t rows = std::min<int64_t>(prepared->stripHeight, int64_t{pm.mask->height} - first);
  if (first < 0 || rows <= 0) return 0;
  // The width is cut to the columns the mask still has after the skip. If that leaves nothing, the
  // plot call returns without drawing.
  Wasp_ClipMask_plot(dst, dstStride, pm.mask->rowTable + first, pm.mask->runs, pm.xSkip,
                     std::min<int32_t>(prepared->width, pm.mask->width - pm.xSkip), static_cast<int32_t>(rows), fill,
                     fillStride, alpha, alphaStride, plotter, dstAlpha, dstAlphaStride);
  return 0;
}

void Wasp_ClipMask_plot(uint8_t *dst, int32_t dstStride, const int64_t *rowEntries, const uint8_t *runs, int32_t xSkip,
                        int32_t width, int32_t rows, void *fill, int32_t fillStride, void *alpha, int32_t alphaStride,
                        const Wasp_Plotter *plotter, uint8_t *dstAlpha, int32_t dstAlphaStride) {
  Wasp_PlotterOps ops;
  // Setup receives the addresses of fill and alpha and may change them, so the row pointers below
  // must be computed after it.
  plotter->setup(&ops, &fill, &alpha);
  if (width <= 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    // An entry whose low 32 bits are negative marks a row without words. Destination, fill and
    // alpha are computed from r, so skipping a row does not shift those after it.
    int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(rowEntries[r]));
    if (offset < 0) continue;
    Wasp_PlotterDest d = {dst + int64_t{r} * dstStride, dstAlpha != nullptr ? dstAlpha + int64_t{r} * dstAlphaStride
                                                                             : nullptr};
    void *f = static_cast<uint8_t *>(fill) + int64_t{r} * fillStride;
    void *a = static_cast<uint8_t *>(alpha) + int64_t{r} * alphaStride;
    const uint8_t *p = runs + offset;
    int32_t skip = xSkip, left = width;
    // Walks the row's words: first past the columns cut off on the left, then drawing until the
    // width is used up or the end bit is met. Columns after the last word are left untouched.
    for (;;) {
      uint16_t w = get16(p);
      p += 2;
      uint16_t kind = w & Wasp_ClipMask_KindMask;
      // Repeat words keep their count less one in bits 8 to 12, since the low byte holds the
      // value; count bits of 3 mean four pixels.
      int32_t count = kind == Wasp_ClipMask_Repeat ? ((w >> 8) & 0x1F) + 1 : (w & Wasp_ClipMask_CountMask);
      const uint8_t *bytes = p;
      // The data is stepped over before the run is examined, so p is at the next word even if the
      // run is skipped. The values stay reachable through bytes.
      if (kind == Wasp_ClipMask_Literal) p += count + (count & 1);
      bool last = (w & Wasp_ClipMask_RowEnd) != 0;
      if (skip >= count) {
        skip -= count;
        if (last) break;
        continue;
      }
      // The first visible run may begin inside a word: with 10 columns to skip and runs of 6 and
      // 8, the first uses up 6, and the second is drawn from its fifth pixel, 4 wide at most.
      int32_t n = std::min(count - skip, left);
      switch (kind) {
        case Wasp_ClipMask_Full: ops.on_run(&d, &f, &a, n); break;
        // Empty runs need their call too: the operations receive d, f and a by address, and this
        // loop does not advance them itself.
        case Wasp_ClipMask_Empty: ops.off_run(&d, &f, &a, n); break;
        case Wasp_ClipMask_Literal: {
          const uint8_t *cov = bytes + skip;
          ops.edge_run(&d, &f, &a, n, &cov);
          break;
        }
        default:
          for (int32_t i = 0; i < n; ++i) ops.edge_pixel(&d, &f, &a, w & 0xFF);
          break;
      }
      skip = 0;
      left -= n;
      if (last || left == 0) break;
    }
  }
}

namespace {

// Finds the coverage of one mask pixel by walking its row from the left, as there is no index
// within a row. Row 0 is the top one, and places outside the mask count as 0.
uint32_t coverageAt(const Wasp_ClipMask *mask, int32_t y, int32_t x) {
  if (mask == nullptr || mask->runs == nullptr || y < 0 || y >= mask->height || x < 0 || x >= mask->width) return 0;
  int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(mask->rowTable[y]));
  if (offset < 0) return 0;
  const uint8_t *p = mask->runs + offset;
  int32_t at = x;
  for (;;) {
    uint16_t w = get16(p);
    p += 2;
    uint16_t kind = w & Wasp_ClipMask_KindMask;
    int32_t count = kind == Wasp_ClipMask_Repeat ? ((w >> 8) & 0x1F) + 1 : (w & Wasp_ClipMask_CountMask);
    // The test comes before the literal data is stepped over, so p still points to the first value
    // and p[at] is the one wanted.
    if (at < count) {
      switch (kind) {
        case Wasp_ClipMask_Full: return 255;
        case Wasp_ClipMask_Empty: return 0;
        case Wasp_ClipMask_Literal: return p[at];
        default: return w & 0xFF;
      }
    }
    at -= count;
    if (kind == Wasp_ClipMask_Literal) p += count + (count & 1);
    // The row may end before the column asked for, because trailing empty pixels are not stored;
    // they count as uncovered.
    if (w & Wasp_ClipMask_RowEnd) return 0;
  }
}

}  // namespace

// A pixel is hit from half coverage on: 127 misses and 128 hits.
void Wasp_ClipMask_hit(const Wasp_ClipMask *mask, int32_t y, int32_t x, int32_t *hit) {
  *hit = coverageAt(mask, y, x) >= 128 ? 1 : 0;
}

// The coordinates passed in are ignored. The pixel tested is the one at the prepared skips, so the
// clip used in preparation must have its x0 and y1 edges at the point: 7 columns and 2 rows cut
// off test column 7 of row 2.
long Wasp_ClipMask_checkPoint(Wasp_PreparedFigure *prepared, int32_t, int32_t, int32_t *hit) {
  const Wasp_PreparedMask &pm = prepared->mask;
  Wasp_ClipMask_hit(pm.mask, pm.topSkip, pm.xSkip, hit);
  return 0;
}
