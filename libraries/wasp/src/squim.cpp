// Squims: creation from a colour and an alpha bitmap, the queries, the two squim plotters and the walk
// that plots a squim's rows onto a screen.
#include "wasp/squim.h"

#include "pal/mem.h"
#include "plotter_internal.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"

#include <climits>
#include <cstring>

using namespace wasp::plot;

namespace {

// Packs a 16-bit colour bitmap and its alpha bitmap into one heap block, and draws such blocks
// onto a screen with clipping and opacity. The block holds a header, one 32-bit offset per row
// counted from the block's start, and then the runs. Creation feeds the rows through encodeRow
// into a Builder, which owns the memory until finish hands it over. The opacity query and plotting
// both decode with readRun, so the run layout must change there and in the write functions.
// Plotting picks its run functions by format, clips once, and lets plotRow walk the visible rows.
constexpr int64_t kHeaderBytes = sizeof(Wasp_Squim);
constexpr int32_t kMaxLiteral = 32;       // kinds 0 and 4
constexpr int32_t kMaxOneAlpha = 256;     // kinds 2 and 3
constexpr int32_t kMaxTransparent = 8192; // kind 1

int32_t *rowTable(Wasp_Squim *s) { return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(s) + kHeaderBytes); }
const int32_t *rowTable(const Wasp_Squim *s) {
  return reinterpret_cast<const int32_t *>(reinterpret_cast<const uint8_t *>(s) + kHeaderBytes);
}

// The block being written: it doubles whenever the next run would not fit, and creation fails once an
// offset would leave the signed 32-bit range.
class Builder {
 public:
  // Releases the block of a creation that was given up part way; finish clears block_, so a
  // completed squim outlives its builder.
  ~Builder() { Pal_Mem_free(block_); }

  bool start(int32_t width, int32_t height, int32_t format) {
    int64_t table = kHeaderBytes + 4 * int64_t{height};
    if (table > INT32_MAX) return false;
    // The memset below clears header and table, so this first capacity must cover both: 8 bytes a
    // row outgrow the table's 4, and the 160 must hold the header even at height 0.
    capacity_ = 8 * int64_t{height} + 160;
    block_ = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(capacity_)));
    if (block_ == nullptr) return false;
    // Clearing the header also clears its flags, so a new squim starts without a remembered answer
    // for Wasp_Squim_isTransparent.
    std::memset(block_, 0, static_cast<size_t>(table));
    Wasp_Squim *h = header();
    h->width = width;
    h->height = height;
    h->format = static_cast<uint32_t>(format);
    end_ = table;
    return true;
  }

  // Fetch this again after a reserve, which may have moved the block.
  Wasp_Squim *header() { return reinterpret_cast<Wasp_Squim *>(block_); }
  int64_t end() const { return end_; }
  // Moves the end back without giving memory up; encodeRow uses it to drop transparent runs at the
  // end of a row.
  void truncate(int64_t end) { end_ = end; }

  // Room for n more bytes at the end.
  uint8_t *reserve(int64_t n) {
    // Row offsets are signed 32-bit numbers, so the block must end within that range. The returned
    // pointer holds until the next reserve.
    if (end_ + n > INT32_MAX) return nullptr;
    if (end_ + n > capacity_) {
      int64_t want = capacity_;
      while (want < end_ + n) want *= 2;
      // The result goes to a separate variable first: if growing fails, block_ still names the old
      // memory and the destructor can release it.
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(block_, static_cast<size_t>(want)));
      if (grown == nullptr) return nullptr;
      block_ = grown;
      capacity_ = want;
    }
    uint8_t *p = block_ + end_;
    end_ += n;
    return p;
  }

  // The finished block, shrunk to its size when the heap allows.
  Wasp_Squim *finish() {
    // The size is stored before shrinking, while the header is sure to be in block_; a failed
    // shrink simply keeps the larger block.
    header()->size = end_;
    if (end_ < capacity_) {
      if (auto *shrunk = static_cast<uint8_t *>(Pal_Mem_realloc(block_, static_cast<size_t>(end_)))) block_ = shrunk;
    }
    Wasp_Squim *s = header();
    block_ = nullptr;
    return s;
  }

 private:
  uint8_t *block_ = nullptr;
  int64_t capacity_ = 0;
  int64_t end_ = 0;
};

// Stores the low byte first whatever the machine's byte order; get16 reads it back the same way.
void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get16(const uint8_t *p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

struct Row {
  const uint8_t *colour;  // 16-bit pixels
  const uint8_t *alpha;
  // The real colour, even where the pixel is invisible.
  uint32_t pixel(int32_t i) const { return load16(colour, i); }
  // Alpha cut to its top five bits, the precision that runs are compared at: 0x9C gives 0x98, and
  // values below 8 count as transparent.
  uint32_t q(int32_t i) const { return alpha[i] & 0xF8u; }
  // Colour for comparisons: pixels with q of 0 all read as 0, so leftover colours under
  // transparent areas don't break up a run.
  uint32_t v(int32_t i) const { return q(i) != 0 ? pixel(i) : 0; }
};

// Kinds 0 and 4: the alpha bytes (padded to an even count with the first byte), then the pixels or the one
// pixel.
bool writeLiteral(Builder &b, const Row &r, int32_t from, int32_t n, bool repeat, uint32_t repeated,
                  const uint8_t *alphaOverride) {
  // Run byte, alphas and padding add up to an even count, which keeps the 16-bit pixels at an even
  // distance from the run's start: n = 3 gives 4 bytes, n = 4 gives 6.
  int32_t head = 1 + n + ((n & 1) == 0 ? 1 : 0);
  int32_t body = repeat ? 2 : 2 * n;
  uint8_t *p = b.reserve(head + body);
  if (p == nullptr) return false;
  // The count less one takes the upper five bits and the kind the lower three, hence the limit of
  // 32 pixels.
  p[0] = static_cast<uint8_t>((n - 1) << 3 | (repeat ? Wasp_SquimRun_RepeatAlphas : Wasp_SquimRun_Pixels));
  // The alphas are copied with all eight bits, although the runs were chosen by the top five.
  std::memcpy(p + 1, alphaOverride != nullptr ? alphaOverride : r.alpha + from, static_cast<size_t>(n));
  if ((n & 1) == 0) p[1 + n] = 0;
  if (repeat)
    put16(p + head, repeated);
  else
    for (int32_t i = 0; i < n; ++i) put16(p + head + 2 * i, r.pixel(from + i));
  return true;
}

// Kinds 2 and 3.
bool writeOneAlpha(Builder &b, const Row &r, int32_t from, int32_t n, bool repeat, uint32_t a5) {
  uint8_t *p = b.reserve(2 + (repeat ? 2 : 2 * n));
  if (p == nullptr) return false;
  // The upper five bits hold the shared alpha here, so the count needs a byte of its own; storing
  // n - 1 lets that byte reach 256 pixels.
  p[0] = static_cast<uint8_t>(a5 << 3 | (repeat ? Wasp_SquimRun_Repeat : Wasp_SquimRun_OneAlpha));
  p[1] = static_cast<uint8_t>(n - 1);
  if (repeat)
    put16(p + 2, r.v(from));
  else
    for (int32_t i = 0; i < n; ++i) put16(p + 2 + 2 * i, r.pixel(from + i));
  return true;
}

// The count less one fills the upper 13 bits of a 16-bit word, which is why 8192 is the limit.
// With n = 300 and kind 1 the word is 299 * 8 + 1 = 0x0959, stored as 59 09, so the kind still
// sits in the first byte's low bits.
bool writeTransparent(Builder &b, int32_t n) {
  uint8_t *p = b.reserve(2);
  if (p == nullptr) return false;
  put16(p, static_cast<uint32_t>(n - 1) << 3 | Wasp_SquimRun_Transparent);
  return true;
}

// One row's runs; false when memory or the offset range runs out.
bool encodeRow(Builder &b, const Row &r, int32_t width, int32_t *entry) {
  const int64_t rowStart = b.end();
  *entry = static_cast<int32_t>(rowStart);
  int64_t tail = -1;  // start of a trailing stretch of transparent runs
  int32_t i = 0;
  while (i < width) {
    // Reached when the run before ended at width - 2, or when the row is one pixel wide. A
    // transparent last pixel writes nothing, because the end mark covers it.
    if (i == width - 1) {  // a last pixel without a successor
      uint32_t q = r.q(i);
      if (q != 0) {
        // Copies the top three bits into the low ones, so that 0xF8 becomes 0xFF and counts as
        // fully opaque; 0x80 becomes 0x84.
        uint8_t a = static_cast<uint8_t>(q | (q >> 5));
        if (!writeLiteral(b, r, i, 1, false, 0, &a)) return false;
        tail = -1;
      }
      break;
    }
    // The first two pixels decide the run's kind, and the loops below extend it while neighbours
    // keep the same relation. Alphas 8, 8, 8 with three different colours make a one-alpha run;
    // alphas 8, 16, 24 over one colour make a repeated-pixel run.
    const bool sameQ = r.q(i) == r.q(i + 1), sameV = r.v(i) == r.v(i + 1);
    int32_t j = i + 1;  // last pixel of the run
    if (sameQ && sameV) {
      while (j + 1 < width && r.q(j + 1) == r.q(i) && r.v(j + 1) == r.v(i)) ++j;
    } else if (sameQ) {
      while (j + 1 < width && r.q(j + 1) == r.q(i) && r.v(j + 1) != r.v(j)) ++j;
    } else if (sameV) {
      while (j + 1 < width && r.q(j + 1) != r.q(j) && r.v(j + 1) == r.v(i)) ++j;
    } else {
      while (j + 1 < width && r.q(j + 1) != r.q(j) && r.v(j + 1) != r.v(j)) ++j;
    }
    const int32_t n = j - i + 1;
    // Equal q of 0 makes both v values 0, so sameV holds for such a pair and a one-alpha run
    // cannot have alpha 0.
    const bool transparent = sameQ && sameV && r.q(i) == 0;
    if (transparent) {
      // Remembers where this stretch begins, before it is split into pieces, so that the whole
      // stretch can be cut off if nothing visible follows.
      tail = b.end();
      for (int32_t k = 0; k < n; k += kMaxTransparent)
        if (!writeTransparent(b, n - k < kMaxTransparent ? n - k : kMaxTransparent)) return false;
    } else {
      tail = -1;
      // Long runs are split to what the count field can hold: 40 pixels with differing alphas
      // become runs of 32 and 8.
      const int32_t most = sameQ ? kMaxOneAlpha : kMaxLiteral;
      for (int32_t k = 0; k < n; k += most) {
        int32_t m = n - k < most ? n - k : most;
        bool ok = sameQ ? writeOneAlpha(b, r, i + k, m, sameV, r.q(i) >> 3)
                        // A run of one colour at varying alphas is drawn in that colour; the first pixel's
                        // own colour would differ from it when that pixel is transparent.
                        : writeLiteral(b, r, i + k, m, sameV, r.v(i), nullptr);
        if (!ok) return false;
      }
    }
    i = j + 1;
  }
  // The plot walk stops at the end mark, so transparent pixels at the end of a row need no runs.
  if (tail >= 0) b.truncate(tail);
  // An empty row, including one of width 0, gets neither runs nor an end mark, just -1 in the
  // table.
  if (b.end() == rowStart) {
    *entry = -1;
    return true;
  }
  uint8_t *p = b.reserve(2);
  if (p == nullptr) return false;
  put16(p, Wasp_SquimRun_End);
  return true;
}

// The range test has to come first, since format indexes pix_sizes.
bool sixteenBit(int32_t format) { return format >= 0 && format < Wasp_Format_Count && pix_sizes[format] == 2; }

}  // namespace

// Returns a block that the caller owns and releases with Wasp_Squim_destroy, or null for unusable
// input, lack of memory or a block too large for its offsets. Both bitmaps must have the same
// size; zero width or height is accepted.
Wasp_Squim *Wasp_Squim_create(const Wasp_Bitmap *colourBitmap, const Wasp_Bitmap *alphaBitmap) {
  if (colourBitmap == nullptr || alphaBitmap == nullptr || colourBitmap->pixels == nullptr ||
      alphaBitmap->pixels == nullptr || !sixteenBit(colourBitmap->format) || alphaBitmap->format != Wasp_Format_G8 ||
      colourBitmap->width < 0 || colourBitmap->height < 0 || alphaBitmap->width != colourBitmap->width ||
      alphaBitmap->height != colourBitmap->height)
    return nullptr;
  Builder b;
  if (!b.start(colourBitmap->width, colourBitmap->height, colourBitmap->format)) return nullptr;
  for (int32_t y = 0; y < colourBitmap->height; ++y) {
    Row r = {colourBitmap->pixels + int64_t{y} * colourBitmap->stride, alphaBitmap->pixels + int64_t{y} * alphaBitmap->stride};
    int32_t entry = -1;
    if (!encodeRow(b, r, colourBitmap->width, &entry)) return nullptr;
    // The offset comes back through a local because encodeRow may move the block; the table
    // address is worked out afterwards from the current header.
    rowTable(b.header())[y] = entry;
  }
  return b.finish();
}

void Wasp_Squim_destroy(Wasp_Squim *squim) { Pal_Mem_free(squim); }

// A plain byte copy is enough, as the rows are found by offsets from the block's start and not by
// addresses. Remembered opacity flags go along with it.
Wasp_Squim *Wasp_Squim_copy(const Wasp_Squim *squim) {
  if (squim == nullptr) return nullptr;
  auto *copy = static_cast<Wasp_Squim *>(Pal_Mem_malloc(static_cast<size_t>(squim->size)));
  if (copy != nullptr) std::memcpy(copy, squim, static_cast<size_t>(squim->size));
  return copy;
}

int64_t Wasp_Squim_getSize(const Wasp_Squim *squim) { return squim->size; }
int32_t Wasp_Squim_getWidth(const Wasp_Squim *squim) { return squim->width; }
int32_t Wasp_Squim_getHeight(const Wasp_Squim *squim) { return squim->height; }

// Gives -1 both for a row outside the squim and for an empty one. Rows count in the order of the
// source bitmap's memory.
int32_t Wasp_Squim_getRowOffset(const Wasp_Squim *squim, int32_t row) {
  if (squim == nullptr || row < 0 || row >= squim->height) return -1;
  return rowTable(squim)[row];
}

namespace {

// One decoded run: its kind, its pixel count and where its alpha bytes and pixels lie.
struct Run {
  uint8_t kind;
  int32_t n;
  // Filled for each kind but an alpha only for the one-alpha and repeat kinds; elsewhere these
  // bits belong to the count.
  int32_t a5;
  const uint8_t *alphas;
  const uint8_t *pixels;
  // Distance to the next run, padding included.
  int64_t bytes;
};

// Decodes the run at p; false for a kind that never occurs or a run passing the end of the block.
bool readRun(const uint8_t *p, const uint8_t *end, Run *r) {
  // The shortest runs and the end mark take two bytes, so these can be read before the kind is
  // known.
  if (end - p < 2) return false;
  r->kind = p[0] & 7;
  r->alphas = nullptr;
  r->pixels = nullptr;
  r->a5 = p[0] >> 3;
  switch (r->kind) {
    case Wasp_SquimRun_Pixels:
    case Wasp_SquimRun_RepeatAlphas: {
      r->n = (p[0] >> 3) + 1;
      int32_t head = 1 + r->n + ((r->n & 1) == 0 ? 1 : 0);
      r->alphas = p + 1;
      r->pixels = p + head;
      r->bytes = head + (r->kind == Wasp_SquimRun_Pixels ? 2 * r->n : 2);
      break;
    }
    case Wasp_SquimRun_Transparent:
      r->n = static_cast<int32_t>(get16(p) >> 3) + 1;
      r->bytes = 2;
      break;
    case Wasp_SquimRun_OneAlpha:
    case Wasp_SquimRun_Repeat:
      r->n = p[1] + 1;
      r->pixels = p + 2;
      r->bytes = 2 + (r->kind == Wasp_SquimRun_OneAlpha ? 2 * r->n : 2);
      break;
    case Wasp_SquimRun_End:
      // The end mark covers no pixels; its two bytes were already checked above.
      r->n = 0;
      r->bytes = 2;
      return true;
    default:
      return false;
  }
  // The pointers are set before this test, so a caller must not use them when the result is false.
  return r->bytes <= end - p;
}

// Demands exactly 0xFF, because these alphas were stored in full; a one-alpha run counts as opaque
// from 0xF8 up, where a5 is 31.
bool allOpaque(const uint8_t *alphas, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (alphas[i] != 0xFF) return false;
  return true;
}

// Returns 1 at the first sign that a pixel may show what lies beneath, and 0 if none is found. A
// run that cannot be decoded also gives 1, so the squim is not taken for opaque.
int walkOpacity(const Wasp_Squim *squim) {
  const auto *base = reinterpret_cast<const uint8_t *>(squim);
  const uint8_t *end = base + squim->size;
  for (int32_t y = 0; y < squim->height; ++y) {
    int32_t entry = rowTable(squim)[y];
    if (entry < 0) return 1;
    const uint8_t *p = base + entry;
    int64_t covered = 0;
    for (;;) {
      Run r;
      if (!readRun(p, end, &r)) return 1;
      if (r.kind == Wasp_SquimRun_End) {
        // An end mark before the full width stands for transparent pixels dropped by encodeRow.
        if (covered < squim->width) return 1;
        break;
      }
      if (r.kind == Wasp_SquimRun_Transparent) return 1;
      if ((r.kind == Wasp_SquimRun_Pixels || r.kind == Wasp_SquimRun_RepeatAlphas) && !allOpaque(r.alphas, r.n))
        return 1;
      if ((r.kind == Wasp_SquimRun_OneAlpha || r.kind == Wasp_SquimRun_Repeat) && r.a5 != 31) return 1;
      covered += r.n;
      p += r.bytes;
    }
  }
  return 0;
}

}  // namespace

// The first call walks the runs and stores the answer in flags, so the squim must be writable and
// its runs must not change afterwards.
int Wasp_Squim_isTransparent(Wasp_Squim *squim) {
  if (squim == nullptr) return 1;
  if (squim->flags & Wasp_Squim_KnownTransparent) return 1;
  if (squim->flags & Wasp_Squim_KnownOpaque) return 0;
  int result = walkOpacity(squim);
  squim->flags |= result ? Wasp_Squim_KnownTransparent : Wasp_Squim_KnownOpaque;
  return result;
}

// ------------------------------------------------------------------------------------------------
// The squim plotters: b5g6r5 screens without and with a g8 alpha plane.
// ------------------------------------------------------------------------------------------------

namespace {

// The added term stretches opacity 0..255 to 0..256, so 255 keeps the run's alpha whole: 0xF8 *
// 256 = 0xF800. Alpha 0x80 at opacity 128 gives 128 * 129 = 16512.
uint32_t runWeight(uint32_t runAlpha, uint32_t opacity) { return runAlpha * (opacity + opacity / 128); }

template <class Px, bool repeat>
void oneAlphaRun(Wasp_PlotterDest *d, void **pixels, uint32_t opacity, int32_t n, uint32_t runAlpha) {
  const uint32_t w = runWeight(runAlpha, opacity);
  // With repeat the slot holds the colour itself; otherwise it holds the address of the pixels.
  const uint16_t *src = repeat ? nullptr : static_cast<const uint16_t *>(*pixels);
  const uint32_t one = repeat ? slotValue(pixels) : 0;
  // Only a run alpha of 0xF8 at opacity 255 gets here; opacity 254 gives 248 * 255 = 63240, just
  // below. Such pixels replace the destination without blending.
  if (w >= 0xF800) {
    for (int32_t i = 0; i < n; ++i) Px::copy(d, i, repeat ? one : src[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) Px::putWeighted(d, i, repeat ? one : src[i], w);
  }
  Px::advance(d, n);
  if (!repeat) advanceSlot(pixels, 2 * n);
}

struct SquimRgb565 : Rgb565Pixels {
  static void putWeighted(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t w) {
    // Brings the weight down to 0..31: 16512 gives 64 >> 3 = 8. The term w >> 15 adds one in the
    // upper half of the range.
    store16(d->colour, i, blend565(load16(d->colour, i), s, ((w >> 8) + (w >> 15)) >> 3));
  }
};

struct SquimRgb565Alpha : Rgb565AlphaPixels {
  static void putWeighted(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t w) {
    // The alpha screen takes the weight as an 8-bit alpha instead; it stays below 0xF8 because
    // larger weights are copied.
    Rgb565AlphaPixels::put(d, i, s, (w >> 8) & 0xFF);
  }
};

constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_g8_alpLitBmp = &oneAlphaRun<SquimRgb565, false>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_g8_repAlpBmp = &oneAlphaRun<SquimRgb565, true>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_g8_g8_alpLitBmp = &oneAlphaRun<SquimRgb565Alpha, false>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_g8_g8_repAlpBmp = &oneAlphaRun<SquimRgb565Alpha, true>;

// The list is positional and must follow the member order of Wasp_SquimPlotterOps; the same holds
// for the setup below.
void Wasp_SquimPlotter_b5g6r5_b5g6r5_g8_setup(Wasp_SquimPlotterOps *ops) {
  *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_edge_run, Wasp_Plotter_screen16_any_c_any_v_off_run_565,
          Wasp_Plotter_b5g6r5_b5g6r5_g8_alpLitBmp, Wasp_Plotter_b5g6r5_b5g6r5_g8_repAlpBmp,
          Wasp_Plotter_b5g6r5_b5g6r5_c_g8_v_edge_run};
}

void Wasp_SquimPlotter_b5g6r5_g8_b5g6r5_g8_setup(Wasp_SquimPlotterOps *ops) {
  *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_edge_run, Wasp_Plotter_screen16_any_c_any_v_off_run_565_g8,
          Wasp_Plotter_b5g6r5_b5g6r5_g8_g8_alpLitBmp, Wasp_Plotter_b5g6r5_b5g6r5_g8_g8_repAlpBmp,
          Wasp_Plotter_b5g6r5_b5g6r5_c_g8_v_g8_edge_run};
}

}  // namespace

const Wasp_SquimPlotter Wasp_SquimPlotter_b5g6r5_b5g6r5_g8 = {&Wasp_SquimPlotter_b5g6r5_b5g6r5_g8_setup};
const Wasp_SquimPlotter Wasp_SquimPlotter_b5g6r5_g8_b5g6r5_g8 = {&Wasp_SquimPlotter_b5g6r5_g8_b5g6r5_g8_setup};

namespace {

struct SquimPlotterRow {
  // Four format numbers as base-11 digits, in the order of Wasp_getSquimPlotter's parameters: 8053
  // is 6, 0, 6, 1 and 8174 is 6, 1, 6, 1.
  int32_t key;
  const Wasp_SquimPlotter *plotter;
};

const SquimPlotterRow squimPlotters[] = {
    {8053, &Wasp_SquimPlotter_b5g6r5_b5g6r5_g8},
    {8174, &Wasp_SquimPlotter_b5g6r5_g8_b5g6r5_g8},
};

}  // namespace

const Wasp_SquimPlotter *Wasp_getSquimPlotter(int32_t screenFormat, int32_t screenAlphaFormat, int32_t squimFormat,
                                              int32_t squimAlphaFormat) {
  int64_t key = ((int64_t{screenFormat} * 11 + screenAlphaFormat) * 11 + squimFormat) * 11 + squimAlphaFormat;
  for (const SquimPlotterRow &row : squimPlotters)
    if (row.key == key) return row.plotter;
  return nullptr;
}

// ------------------------------------------------------------------------------------------------
// Plotting.
// ------------------------------------------------------------------------------------------------

namespace {

// With the flag set, the field points at a place holding the pixel address, which is read anew for
// each plot.
uint8_t *followPixels(uint8_t *p, int32_t flags) {
  if ((flags & Wasp_Screen_PixelHandles) == 0 || p == nullptr) return p;
  return *reinterpret_cast<uint8_t **>(p);
}

// The visible columns [from, to) of the squim's row, drawn starting at the destination pair d.
void plotRow(const Wasp_SquimPlotterOps &ops, const uint8_t *p, const uint8_t *end, int32_t from, int32_t to,
             uint32_t opacity, Wasp_PlotterDest d) {
  int32_t x = 0;  // the squim column where the current run starts
  void *opacitySlot = nullptr;
  // Packs the number into a pointer-sized slot, the form in which the varying-alpha functions take
  // their opacity.
  storeSlot(&opacitySlot, opacity);
  while (x < to) {
    Run r;
    // After the end mark the rest of the row is transparent; a run that cannot be decoded stops
    // the row as well.
    if (!readRun(p, end, &r) || r.kind == Wasp_SquimRun_End) return;
    const int32_t runEnd = x + r.n;
    if (runEnd > from) {
      // Cuts the run to the visible columns: for a run over columns 8 to 19 with from = 10 and to
      // = 15, skip is 2 and n is 5.
      const int32_t skip = x < from ? from - x : 0;
      const int32_t n = (runEnd < to ? runEnd : to) - x - skip;
      void *pixels = const_cast<uint8_t *>(r.pixels);
      const uint8_t *alphas = r.alphas;
      void *colour = nullptr;
      switch (r.kind) {
        case Wasp_SquimRun_Pixels:
          pixels = const_cast<uint8_t *>(r.pixels + 2 * skip);
          alphas += skip;
          ops.pixels(&d, &pixels, &opacitySlot, n, &alphas);
          break;
        case Wasp_SquimRun_Transparent:
          // Nothing is drawn, but d has to move on n pixels for the next run.
          ops.transparent(&d, nullptr, nullptr, n);
          break;
        case Wasp_SquimRun_OneAlpha:
          pixels = const_cast<uint8_t *>(r.pixels + 2 * skip);
          // Shifting a5 back gives the alpha as runWeight expects it, 0 to 0xF8.
          ops.pixelsOneAlpha(&d, &pixels, opacity, n, static_cast<uint32_t>(r.a5) << 3);
          break;
        case Wasp_SquimRun_Repeat:
          // One colour serves the whole run, so skip plays no part here.
          storeSlot(&colour, get16(r.pixels));
          ops.repeatOneAlpha(&d, &colour, opacity, n, static_cast<uint32_t>(r.a5) << 3);
          break;
        default:  // one pixel at varying alphas
          storeSlot(&colour, get16(r.pixels));
          alphas += skip;
          ops.repeatAlphas(&d, &colour, &opacitySlot, n, &alphas);
          break;
      }
    }
    x = runEnd;
    p += r.bytes;
  }
}

}  // namespace

// Draws with (x, y) as the lower left corner. A null screen or squim and an empty visible box
// return 0; the plotter lookup comes before clipping, so an unsupported format is reported even
// when nothing would show.
long Wasp_Squim_plot(Wasp_Screen *screen, const Wasp_Squim *squim, int32_t x, int32_t y, uint32_t opacity,
                     const BoundingBox *clip) {
  if (screen == nullptr || squim == nullptr) return 0;
  uint8_t *colourPixels = followPixels(screen->colour.pixels, screen->flags);
  uint8_t *alphaPixels = followPixels(screen->alpha.pixels, screen->flags);
  const bool hasAlpha = alphaPixels != nullptr && screen->alpha.format != Wasp_Format_None;
  const Wasp_SquimPlotter *plotter = Wasp_getSquimPlotter(screen->colour.format, hasAlpha ? screen->alpha.format : 0,
                                                          static_cast<int32_t>(squim->format), Wasp_Format_G8);
  if (plotter == nullptr || colourPixels == nullptr) return Wasp_Err_NoPlotter;
  // runWeight relies on this limit, as larger values would push the weight past 0xF800.
  if (opacity > 255) opacity = 255;

  // The visible box in y-up screen coordinates, computed in 64 bits so that far positions cannot wrap.
  int64_t bx0 = x, by0 = y, bx1 = int64_t{x} + squim->width, by1 = int64_t{y} + squim->height;
  // Starts from the whole screen, so a clip box can narrow the area but not reach outside the
  // pixels.
  int64_t cx0 = 0, cy0 = 0, cx1 = screen->colour.width, cy1 = screen->colour.height;
  if (clip != nullptr) {
    cx0 = cx0 > clip->x0 ? cx0 : clip->x0;
    cy0 = cy0 > clip->y0 ? cy0 : clip->y0;
    cx1 = cx1 < clip->x1 ? cx1 : clip->x1;
    cy1 = cy1 < clip->y1 ? cy1 : clip->y1;
  }
  if (bx0 < cx0) bx0 = cx0;
  if (by0 < cy0) by0 = cy0;
  if (bx1 > cx1) bx1 = cx1;
  if (by1 > cy1) by1 = cy1;
  if (bx1 <= bx0 || by1 <= by0 || opacity == 0) return 0;

  Wasp_SquimPlotterOps ops;
  plotter->setup(&ops);
  const auto *base = reinterpret_cast<const uint8_t *>(squim);
  const uint8_t *end = base + squim->size;
  // Squim columns relative to x; clipping keeps them within 0 to width.
  const int32_t from = static_cast<int32_t>(bx0 - x), to = static_cast<int32_t>(bx1 - x);
  const int32_t screenHeight = screen->colour.height;
  for (int64_t yy = by0; yy < by1; ++yy) {
    // Drawing row yy holds squim row (y + height − 1 − yy) and memory row (screen height − 1 − yy).
    const int32_t row = static_cast<int32_t>(int64_t{y} + squim->height - 1 - yy);
    // With y = 10 and height 4, drawing row 10 takes squim row 3 and drawing row 13 takes squim
    // row 0.
    const int32_t entry = rowTable(squim)[row];
    if (entry < 0) continue;
    const int64_t memoryRow = screenHeight - 1 - yy;
    // Colour takes two bytes a pixel and alpha one. The pair is rebuilt per row, since plotRow
    // advances its own copy.
    Wasp_PlotterDest d = {colourPixels + memoryRow * screen->colour.stride + bx0 * 2,
                          hasAlpha ? alphaPixels + memoryRow * screen->alpha.stride + bx0 : nullptr};
    plotRow(ops, base + entry, end, from, to, opacity, d);
  }
  return 0;
}
