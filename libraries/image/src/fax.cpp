// The fax decoder. Codes are looked up by reading 13 (or 12) bits, taking the table entry with the largest
// left-aligned code not above them and stepping back over the bits the code does not use; the bit reader
// steps back by seeking its stream.
#include "image/fax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "fs/bitbuffer.h"
#include "pal/thread.h"

namespace {

constexpr uint8_t kWhite = 1;
constexpr uint8_t kBlack = 0;
constexpr int kRunBits = 13;
constexpr int kModeBits = 12;
constexpr uint32_t kEol = 1;  // 000000000001
constexpr int kEolBits = 12;
constexpr int32_t kRtcEols = 5;

// A code as the standard writes it: its bits right-aligned, its length and its run.
struct RawCode {
  uint16_t bits;
  uint8_t length;
  int16_t value;
};

constexpr RawCode kWhiteRaw[] = {
    {0x35, 8, 0},    {0x07, 6, 1},    {0x07, 4, 2},    {0x08, 4, 3},    {0x0B, 4, 4},    {0x0C, 4, 5},
    {0x0E, 4, 6},    {0x0F, 4, 7},    {0x13, 5, 8},    {0x14, 5, 9},    {0x07, 5, 10},   {0x08, 5, 11},
    {0x08, 6, 12},   {0x03, 6, 13},   {0x34, 6, 14},   {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},
    {0x27, 7, 18},   {0x0C, 7, 19},   {0x08, 7, 20},   {0x17, 7, 21},   {0x03, 7, 22},   {0x04, 7, 23},
    {0x28, 7, 24},   {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x02, 8, 29},
    {0x03, 8, 30},   {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},   {0x14, 8, 35},
    {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},   {0x29, 8, 40},   {0x2A, 8, 41},
    {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},   {0x04, 8, 45},   {0x05, 8, 46},   {0x0A, 8, 47},
    {0x0B, 8, 48},   {0x52, 8, 49},   {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},
    {0x25, 8, 54},   {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},   {0x1B, 5, 64},   {0x12, 5, 128},
    {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},  {0x37, 8, 384},  {0x64, 8, 448},  {0x65, 8, 512},
    {0x68, 8, 576},  {0x67, 8, 640},  {0xCC, 9, 704},  {0xCD, 9, 768},  {0xD2, 9, 832},  {0xD3, 9, 896},
    {0xD4, 9, 960},  {0xD5, 9, 1024}, {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280},
    {0xDA, 9, 1344}, {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600}, {0x18, 6, 1664},
    {0x9B, 9, 1728},
};

constexpr RawCode kBlackRaw[] = {
    {0x37, 10, 0},    {0x02, 3, 1},     {0x03, 2, 2},     {0x02, 2, 3},     {0x03, 3, 4},     {0x03, 4, 5},
    {0x02, 4, 6},     {0x03, 5, 7},     {0x05, 6, 8},     {0x04, 6, 9},     {0x04, 7, 10},    {0x05, 7, 11},
    {0x07, 7, 12},    {0x04, 8, 13},    {0x07, 8, 14},    {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},
    {0x08, 10, 18},   {0x67, 11, 19},   {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},
    {0x17, 11, 24},   {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},   {0xD3, 12, 35},
    {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},   {0x6C, 12, 40},   {0x6D, 12, 41},
    {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},   {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},
    {0x64, 12, 48},   {0x65, 12, 49},   {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},
    {0x38, 12, 54},   {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0x0F, 10, 64},   {0xC8, 12, 128},
    {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},  {0x35, 12, 448},  {0x6C, 13, 512},
    {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},  {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},
    {0x73, 13, 960},  {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280},
    {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728},
};

// The extended make-up codes, the same for both colours.
constexpr RawCode kExtendedRaw[] = {
    {0x08, 11, 1792}, {0x0C, 11, 1856}, {0x0D, 11, 1920}, {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

constexpr RawCode kModeRaw[] = {
    {0x1, 4, Fax_Mode_Pass}, {0x1, 3, Fax_Mode_Horizontal}, {0x1, 1, Fax_Mode_Vertical0},
    {0x3, 3, Fax_Mode_VR1},  {0x3, 6, Fax_Mode_VR2},        {0x3, 7, Fax_Mode_VR3},
    {0x2, 3, Fax_Mode_VL1},  {0x2, 6, Fax_Mode_VL2},        {0x2, 7, Fax_Mode_VL3},
    {0x1, 7, Fax_Mode_Extension}, {kEol, kEolBits, Fax_Mode_Eol},
};

template <size_t N>
constexpr std::array<Fax_Code, N> sorted(std::array<Fax_Code, N> codes) {
  std::sort(codes.begin(), codes.end(), [](const Fax_Code &a, const Fax_Code &b) { return a.aligned < b.aligned; });
  return codes;
}

constexpr Fax_Code align(RawCode c, int width) {
  return Fax_Code{static_cast<uint16_t>(c.bits << (width - c.length)), c.length, c.value};
}

constexpr std::array<Fax_Code, Fax_RunCodes> runTable(const RawCode (&own)[91]) {
  std::array<Fax_Code, Fax_RunCodes> t{};
  size_t n = 0;
  t[n++] = align(RawCode{kEol, kEolBits, -1}, kRunBits);
  for (const RawCode &c : own) t[n++] = align(c, kRunBits);
  for (const RawCode &c : kExtendedRaw) t[n++] = align(c, kRunBits);
  return sorted(t);
}

constexpr std::array<Fax_Code, Fax_ModeCodes> modeTable() {
  std::array<Fax_Code, Fax_ModeCodes> t{};
  for (size_t i = 0; i < Fax_ModeCodes; ++i) t[i] = align(kModeRaw[i], kModeBits);
  return sorted(t);
}

constexpr auto kWhiteTable = runTable(kWhiteRaw);
constexpr auto kBlackTable = runTable(kBlackRaw);
constexpr auto kModeTable = modeTable();

// The entry with the largest aligned code not above v (the first when none is).
const Fax_Code &lookup(const Fax_Code *table, size_t n, uint32_t v) {
  const Fax_Code *end = table + n;
  const Fax_Code *it = std::upper_bound(table, end, v, [](uint32_t x, const Fax_Code &c) { return x < c.aligned; });
  return it == table ? *table : *(it - 1);
}

struct Fax {
  BitBuffer bits;
  int32_t fetched;  // how many low bits of the reader's accumulator hold fetched bits, consumed or not
  uint32_t columns;
  uint8_t *line;
  const uint8_t *reference;
  long err;  // the bit reader's first error
};

uint32_t readBits(Fax *f, int n) {
  const int32_t before = f->bits.bitsLeft;
  const uint32_t v = BitBuffer_readBits(&f->bits, n);
  f->fetched = std::min<int32_t>(32, f->fetched + f->bits.bitsLeft - before + n);
  return v;
}

// Codes are read ahead and stepped back over: a move that stays among the bits the accumulator holds is
// made there, without seeking the stream (which reads the same bits again), as long as the data's end has
// not been met. Any other move seeks.
void seekTo(Fax *f, uint32_t position) {
  BitBuffer &b = f->bits;
  if (b.end < 0) {
    if (position <= b.position && b.position - position <= static_cast<uint32_t>(f->fetched - b.bitsLeft)) {
      b.bitsLeft += static_cast<int32_t>(b.position - position);
      b.position = position;
      return;
    }
    if (position > b.position && position - b.position <= static_cast<uint32_t>(b.bitsLeft)) {
      b.bitsLeft -= static_cast<int32_t>(position - b.position);
      b.position = position;
      return;
    }
  }
  const uint32_t was = b.position;
  long err = BitBuffer_setPos(&b, position);
  if (err != 0 && f->err == 0) f->err = err;
  // A move that was made holds the one byte it started in.
  if (err == 0 && position != was) f->fetched = 8;
}

bool atEnd(const Fax *f) { return f->bits.end >= 0 && f->bits.position >= static_cast<uint32_t>(f->bits.end); }

void byteAlign(Fax *f) { seekTo(f, (f->bits.position + 7) & ~uint32_t{7}); }

// Looks for an end of line over fill bits: true and consumed when one comes; otherwise the bits are as
// they were after the fill.
bool peekEol(Fax *f) {
  // Positions are taken before each read: reading past the end leaves the reader at the end.
  uint32_t start = f->bits.position;
  uint32_t v = readBits(f, kEolBits);
  while (v == 0 && !atEnd(f) && f->err == 0) {
    seekTo(f, ++start);
    v = readBits(f, kEolBits);
  }
  if (v == kEol) return true;
  seekTo(f, start);
  return false;
}

// Most runs are short: those up to 16 pixels are written as two (overlapping) words or byte by byte.
void fill(Fax *f, uint32_t from, uint32_t to, uint8_t colour) {
  if (to <= from) return;
  uint8_t *p = f->line + from;
  const uint32_t n = to - from;
  if (n > 16) {
    std::memset(p, colour, n);
  } else if (n >= 8) {
    const uint64_t word = colour * 0x0101010101010101u;
    std::memcpy(p, &word, 8);
    std::memcpy(p + n - 8, &word, 8);
  } else {
    for (uint32_t i = 0; i < n; ++i) p[i] = colour;
  }
}

// The first position from `from` on (below end) whose byte is colour, or end. The first 16 bytes are
// looked at a word at a time (a zero byte of word ^ pattern is a match; the lowest flagged byte is always
// a true one), the rest by memchr.
uint32_t findColour(const uint8_t *bytes, uint32_t from, uint32_t end, uint8_t colour) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the word's low byte");
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const uint64_t pattern = colour * kOnes;
  uint32_t x = from;
  for (int k = 0; k < 2 && x + 8 <= end; ++k, x += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + x, 8);
    w ^= pattern;
    const uint64_t zero = (w - kOnes) & ~w & kHighs;
    if (zero != 0) return x + static_cast<uint32_t>(std::countr_zero(zero) >> 3);
  }
  if (x >= end) return end;
  const void *at = std::memchr(bytes + x, colour, end - x);
  return at != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t *>(at) - bytes) : end;
}

// One run of a colour from *position, make-up codes and their terminating code; sets *damaged when an
// end of line comes or the run would pass the end of the line.
void fax_do_1d_runlength(Fax *f, uint32_t *position, uint8_t colour, bool *damaged) {
  const Fax_Code *table = colour == kWhite ? kWhiteTable.data() : kBlackTable.data();
  for (;;) {
    const uint32_t start = f->bits.position;
    const uint32_t v = readBits(f, kRunBits);
    if (v <= 1) {
      seekTo(f, start);
      *damaged = true;
      return;
    }
    const Fax_Code &code = lookup(table, Fax_RunCodes, v);
    if (code.value < 0) {
      seekTo(f, start);
      *damaged = true;
      return;
    }
    seekTo(f, start + code.length);
    const auto run = static_cast<uint32_t>(code.value);
    if (*position + run > f->columns) {
      *damaged = true;
      return;
    }
    if (run == 0) return;
    fill(f, *position, *position + run, colour);
    *position += run;
    if (run < 64) return;
  }
}

void line1d(Fax *f, bool *damaged) {
  uint32_t position = 0;
  uint8_t colour = kWhite;
  while (!*damaged && position < f->columns && f->err == 0) {
    fax_do_1d_runlength(f, &position, colour, damaged);
    colour = colour == kWhite ? kBlack : kWhite;
  }
}

// Uncompressed mode from a0 in colour c; the new a0 and colour, or damaged.
void uncompressed(Fax *f, uint32_t *a0, uint8_t *c, bool *damaged) {
  const uint8_t current = *c, other = current == kWhite ? kBlack : kWhite;
  for (;;) {
    if (f->err != 0) return;
    uint32_t zeros = 0;
    while (readBits(f, 1) == 0) {
      ++zeros;
      if (atEnd(f)) break;
    }
    uint32_t same = zeros <= 5 ? zeros : zeros - 6;
    uint32_t others = zeros <= 4 ? 1 : 0;
    if (*a0 + same + others > f->columns) {
      *damaged = true;
      return;
    }
    fill(f, *a0, *a0 + same, current);
    *a0 += same;
    fill(f, *a0, *a0 + others, other);
    *a0 += others;
    if (zeros >= 6) {
      *c = readBits(f, 1) == 0 ? kWhite : kBlack;
      return;
    }
  }
}

// One two-dimensional line against the reference line.
long fax_line_2d(Fax *f, bool *damaged) {
  const uint32_t columns = f->columns;
  const uint8_t *ref = f->reference;
  uint32_t a0 = 0;
  bool first = true;
  uint8_t c = kWhite;
  while (a0 < columns) {
    if (f->err != 0) return f->err;
    const uint32_t start = f->bits.position;
    const uint32_t v = readBits(f, kModeBits);
    if (v == 0) {
      seekTo(f, start);
      return Fax_Err_BadData;
    }
    const Fax_Code &code = lookup(kModeTable.data(), Fax_ModeCodes, v);
    if ((v >> (kModeBits - code.length)) != static_cast<uint32_t>(code.aligned >> (kModeBits - code.length))) {
      char text[64];
      std::snprintf(text, sizeof text, "Unrecognised huffman code 0x%x in fax data", v);
      (void)text;
      return Fax_Err_BadData;
    }
    seekTo(f, start + code.length);
    const uint8_t opposite = c == kWhite ? kBlack : kWhite;
    // The reference line holds only the two colours: each search is one for the first byte of a colour.
    auto next = [&](uint32_t from, uint8_t colour) -> uint32_t {
      return from >= columns ? columns : findColour(ref, from, columns, colour);
    };
    // b1, and b2 after it, are looked for only by the modes that use them.
    auto findB1 = [&]() { return next(first ? a0 : next(a0, c), opposite); };
    switch (code.value) {
      case Fax_Mode_Pass: {
        const uint32_t b2 = next(findB1(), c);
        fill(f, a0, b2, c);
        a0 = b2;
        break;
      }
      case Fax_Mode_Horizontal: {
        fax_do_1d_runlength(f, &a0, c, damaged);
        if (!*damaged) fax_do_1d_runlength(f, &a0, opposite, damaged);
        if (*damaged) return 0;
        break;
      }
      case Fax_Mode_Extension: {
        if (readBits(f, 3) != 7) {
          *damaged = true;
          return 0;
        }
        uncompressed(f, &a0, &c, damaged);
        if (*damaged) return 0;
        break;
      }
      case Fax_Mode_Eol:
        seekTo(f, start);
        *damaged = true;
        return 0;
      default: {
        static constexpr int32_t kShift[] = {0, 1, 2, 3, -1, -2, -3};
        const int64_t a1 = int64_t{findB1()} + kShift[code.value - Fax_Mode_Vertical0];
        if (a1 > columns || a1 < a0) {
          *damaged = true;
          return 0;
        }
        fill(f, a0, static_cast<uint32_t>(a1), c);
        a0 = static_cast<uint32_t>(a1);
        c = opposite;
        break;
      }
    }
    first = false;
  }
  return 0;
}

// Moves on bit by bit to the next end of line and stands before it.
void skipToEol(Fax *f) {
  while (!atEnd(f) && f->err == 0) {
    const uint32_t start = f->bits.position;
    if (readBits(f, kEolBits) == kEol) {
      seekTo(f, start);
      return;
    }
    seekTo(f, start + 1);
  }
}

}  // namespace

const std::array<Fax_Code, Fax_RunCodes> CCITT_WhiteCode = kWhiteTable;
const std::array<Fax_Code, Fax_RunCodes> CCITT_BlackCode = kBlackTable;
const std::array<Fax_Code, Fax_ModeCodes> CCIT_2DTable = kModeTable;

long Image_Fax_decode(WenaxContext *, uint32_t columns, uint32_t rows, int32_t K, int endOfLine,
                      int encodedByteAlign, int endOfBlock, int32_t damagedRowsBeforeError, EStream *stream,
                      Fax_LineCallbacks *lines) {
  Fax f{};
  long err = BitBuffer_construct(&f.bits, stream);
  if (err != 0) return err;
  if (rows == 0) return Fax_Err_NoRows;
  f.columns = columns;
  peekEol(&f);
  const bool tolerant = K >= 0 && endOfLine && damagedRowsBeforeError > 0;
  const bool alignWithoutEol = encodedByteAlign && !endOfBlock;
  int32_t damagedLines = 0;
  bool previousDamaged = false;
  for (uint32_t row = 0; row < rows; ++row) {
    if ((err = Pal_Thread_testShutdown()) != 0) return err;
    f.line = lines->currentLine;
    f.reference = lines->referenceLine;
    bool twoD = K < 0;
    if (K > 0) {
      twoD = readBits(&f, 1) == 0;
      if (twoD && row == 0) return Fax_Err_BadData;
    }
    bool damaged = false;
    if (twoD) {
      if ((err = fax_line_2d(&f, &damaged)) != 0) return err;
    } else {
      line1d(&f, &damaged);
    }
    if (f.err != 0) return f.err;
    if (damaged) {
      ++damagedLines;
      if (!tolerant || damagedLines > damagedRowsBeforeError) return Fax_Err_BadData;
      if (row > 0 && !previousDamaged)
        std::memcpy(f.line, f.reference, columns);
      else
        std::memset(f.line, kWhite, columns);
      skipToEol(&f);
    } else if (encodedByteAlign) {
      byteAlign(&f);
    }
    previousDamaged = damaged;
    bool end = false;
    if (!peekEol(&f)) {
      if (endOfLine) return Fax_Err_BadData;
      if (alignWithoutEol) byteAlign(&f);
    } else if (!endOfBlock) {
      if (encodedByteAlign) byteAlign(&f);
    } else if (K < 0) {
      end = peekEol(&f);
    } else {
      const uint32_t afterFirst = f.bits.position;
      int32_t more = 0;
      while (more < kRtcEols && peekEol(&f)) ++more;
      end = more == kRtcEols;
      if (!end) seekTo(&f, afterFirst);
    }
    if (f.err != 0) return f.err;
    if ((err = lines->lineDone(lines)) != 0) return err;
    std::swap(lines->currentLine, lines->referenceLine);
    if (end) return 0;
  }
  return 0;
}
