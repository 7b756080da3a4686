// The structures of a CFF table: INDEXes, DICTs and their operands, the Top and Private DICTs, charsets,
// encodings and FDSelect.
#include <cmath>
#include <cstring>

#include "font/font_cff.h"
#include "font/font_cidcmap.h"
#include "font/font_errors.h"
#include "font_cff_internal.h"
#include "fs/estream.h"
#include "pal/mem.h"

#include "../data/cff_tables.inc"

// Positions are checked against the stream's length rather than the cursor's limit, so a seek may
// land past the limit; byte() then refuses to read there. On failure pos keeps its old value.
long CffCursor::seekTo(uint64_t position) {
  if (err != 0) return err;
  if (position > length) return err = endError;
  long e = EStream_seek(stream, static_cast<int64_t>(position));
  if (e != 0) return err = e;
  pos = position;
  return 0;
}

int CffCursor::byte() {
  if (err != 0) return -1;
  if (pos >= limit) {
    err = endError;
    return -1;
  }
  // A negative result may be a real stream error or plain end of data. The stream's own error
  // wins; when it has none, the caller's endError is used, so err is non-zero after any failed
  // read.
  int c = EStream_getByte(stream);
  if (c < 0) {
    long e = EStream_lastError(stream);
    err = e != 0 ? e : endError;
    return -1;
  }
  pos++;
  return c;
}

// Big-endian: the bytes 01 02 give 1 * 256 + 2 = 258. After a failure byte() returns -1, which
// would add 0xFF to the value, so the result is forced to 0. Callers must test err to tell that
// from a stored 0.
uint32_t CffCursor::number(int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | static_cast<uint8_t>(byte());
  return err == 0 ? v : 0;
}

long CffCursor::block(uint8_t *out, uint64_t n) {
  if (err != 0) return err;
  // The whole count is checked before anything is copied, so a block that crosses the limit fails
  // with out untouched. A stream error further on can still leave out partly filled.
  if (n > limit - pos) return err = endError;
  while (n > 0) {
    // Bytes already in the stream's buffer are copied in one go, and the stream's cur and this
    // cursor's pos must move together. With the buffer empty, one byte goes through byte(), which
    // advances pos itself, and the loop then looks at the buffer again.
    if (stream->cur < stream->end) {
      uint64_t have = static_cast<uint64_t>(stream->end - stream->cur);
      uint64_t take = have < n ? have : n;
      memcpy(out, stream->cur, static_cast<size_t>(take));
      stream->cur += take;
      out += take;
      n -= take;
      pos += take;
      continue;
    }
    int c = byte();
    if (c < 0) return err;
    *out++ = static_cast<uint8_t>(c);
    n--;
  }
  return 0;
}

CffCursor cffCursorAt(EStream *stream, uint64_t position, uint64_t limit, long endError) {
  CffCursor c;
  c.stream = stream;
  c.length = EStream_length(stream);
  c.limit = limit < c.length ? limit : c.length;
  c.endError = endError;
  // The result of the seek is dropped here because it stays in c.err. Callers can go straight on
  // to read and test err once afterwards.
  c.seekTo(position);
  return c;
}

// ---------------------------------------------------------------------------------------------------------
// INDEX
// ---------------------------------------------------------------------------------------------------------

long CFF_Index_initialise(CFF_Index *index, EStream *stream, int64_t start, int64_t limit) {
  *index = CFF_Index{};
  index->stream = stream;
  // -1 marks offSize and base as unknown until CFF_Index_process has read the header; an empty
  // INDEX keeps them so.
  index->offSize = -1;
  index->base = -1;
  int64_t length = static_cast<int64_t>(EStream_length(stream));
  // Callers that don't know where the INDEX ends pass INT64_MAX, which is cut to the stream's
  // length here. The cut comes before the INT32_MAX test, so only a really large stream fails it.
  if (limit > length) limit = length;
  if (start < 0 || start > length || limit < start || limit > INT32_MAX) return CFF_Err_IndexLimit;
  index->start = static_cast<uint32_t>(start);
  index->limit = static_cast<int32_t>(limit);
  return 0;
}

// Reads the header and the last offset only, which is enough to find the end of the INDEX. The
// offsets in between are checked when an element is asked for. CFF_Index_initialise must have set
// the stream, start and limit.
long CFF_Index_process(CFF_Index *index) {
  uint64_t limit = static_cast<uint64_t>(index->limit);
  if (limit < index->start + 2ull) return CFF_Err_IndexLimit;
  CffCursor c = cffCursorAt(index->stream, index->start, limit, CFF_Err_IndexLimit);
  uint32_t count = c.number(2);
  if (c.err != 0) return c.err;
  index->count = static_cast<int32_t>(count);
  // An empty INDEX is just its two count bytes, with no offSize or offsets, yet end is still set
  // so that whatever follows can be located.
  if (count == 0) {
    index->end = index->start + 2;
    index->offSize = -1;
    index->base = -1;
    return 0;
  }
  int offSize = c.byte();
  if (c.err != 0) return c.err;
  if (offSize < 1 || offSize > 4) return CFF_Err_IndexOffSize;
  index->offSize = offSize;
  index->offsets = index->start + 3;
  // Offsets count from 1, so base is the byte before the data. With start 100, count 3 and offSize
  // 1, the four offsets fill 103 to 106, base is 100 + 2 + 4 = 106 and the data begins at 107.
  index->base = static_cast<int64_t>(index->start) + 2 + static_cast<int64_t>(offSize) * (count + 1);
  if (static_cast<uint64_t>(index->base) + 1 > limit) return CFF_Err_IndexLimit;
  // There are count + 1 offsets, and the last one marks the end of the data. With base 106 and a
  // last offset of 11, end is 117, one past the final data byte.
  c.seekTo(index->offsets + static_cast<uint64_t>(offSize) * count);
  uint32_t last = c.number(offSize);
  if (c.err != 0) return c.err;
  int64_t end = index->base + last;
  // An offset of 0 would point into the offset array, so it is refused, as is data that runs past
  // the limit.
  if (last == 0 || end > static_cast<int64_t>(limit)) return CFF_Err_IndexLimit;
  index->end = static_cast<uint32_t>(end);
  return 0;
}

int32_t CFF_Index_count(const CFF_Index *index) { return index->count; }

uint32_t CFF_Index_end(const CFF_Index *index) { return index->end; }

// Gives element i as a half-open range, from offset i to offset i + 1. The outputs are written
// only on success. The range test on i also keeps an empty INDEX, whose offSize is -1, from
// reaching the arithmetic below.
long CFF_Index_index(CFF_Index *index, int32_t i, uint32_t *start, uint32_t *end) {
  if (i < 0 || i >= index->count) return CFF_Err_IndexElement;
  CffCursor c = cffCursorAt(index->stream, index->offsets + static_cast<uint64_t>(index->offSize) * i, index->end,
                            CFF_Err_IndexLimit);
  uint32_t a = c.number(index->offSize);
  uint32_t b = c.number(index->offSize);
  if (c.err != 0) return c.err;
  int64_t s = index->base + a, e = index->base + b;
  // Start must lie strictly before end, so an empty element is refused with CFF_Err_IndexOrder as
  // well as one whose offsets run backwards.
  if (a == 0 || s >= e || e > index->end) return CFF_Err_IndexOrder;
  *start = static_cast<uint32_t>(s);
  *end = static_cast<uint32_t>(e);
  return 0;
}

// Begins a walk over the element addresses that CFF_Index_getNextAddress continues. The cursor
// holds the number of the offset last read.
long CFF_Index_getFirstAddress(CFF_Index *index, int32_t *cursor, uint32_t *address) {
  *cursor = 0;
  if (index->count == 0) return CFF_Err_IndexElement;
  CffCursor c = cffCursorAt(index->stream, index->offsets, index->end, CFF_Err_IndexLimit);
  uint32_t a = c.number(index->offSize);
  if (c.err != 0) return c.err;
  if (a == 0 || index->base + a > index->end) return CFF_Err_IndexOrder;
  *address = static_cast<uint32_t>(index->base + a);
  return 0;
}

// On entry address must still hold the previous result, since the new one is compared with it.
// Neither cursor nor address changes on failure, so the caller's position stays valid.
long CFF_Index_getNextAddress(CFF_Index *index, int32_t *cursor, uint32_t *address) {
  int32_t next = *cursor + 1;
  // next may equal count: that last step yields the end of the final element, so count elements
  // give count + 1 addresses.
  if (next < 0 || next > index->count) return CFF_Err_IndexElement;
  CffCursor c = cffCursorAt(index->stream, index->offsets + static_cast<uint64_t>(index->offSize) * next, index->end,
                            CFF_Err_IndexLimit);
  uint32_t a = c.number(index->offSize);
  if (c.err != 0) return c.err;
  // Equal neighbours are accepted here, so a walk can pass over an empty element that
  // CFF_Index_index would refuse.
  if (a == 0 || index->base + a > index->end || index->base + a < *address) return CFF_Err_IndexOrder;
  *address = static_cast<uint32_t>(index->base + a);
  *cursor = next;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// DICT
// ---------------------------------------------------------------------------------------------------------

namespace {

// Lets a real operand travel in the same 32-bit field as an integer; CFF_Dict_operandValue turns
// the bits back. memcpy avoids the undefined behaviour of a pointer cast.
uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// 10^n in single precision by repeated squaring, stopping once the product has become 0.
float powerOfTen(int32_t n) {
  float base = n >= 0 ? 10.0f : 0.1f;
  // Negating in unsigned arithmetic is defined even for INT32_MIN.
  uint32_t k = n >= 0 ? static_cast<uint32_t>(n) : 0u - static_cast<uint32_t>(n);
  float result = 1.0f;
  while (k != 0) {
    // Each set bit of k multiplies in the matching square. For n = 5, binary 101, the result takes
    // 10 and then 10000, which gives 100000.
    if (k & 1) result *= base;
    if (result == 0.0f) break;
    base *= base;
    k >>= 1;
  }
  return result;
}

// Caps the decimal exponent and the digit adjustment so that their sum stays well inside int32_t.
// An exponent below the cap can still take one more digit, reaching 999999 at most.
constexpr int32_t kMostAdjustment = 100000;

// Reads the nibbles of a real number after its 30 byte.
long readReal(CffCursor &c, float *value) {
  // The digits are gathered as an integer with a separate power of ten. The nibbles 1 A 5 F,
  // meaning 1.5, give mantissa 15 and adjustment -1; 1 C 3 F gives mantissa 1 and exponent -3.
  uint32_t mantissa = 0;
  int32_t adjustment = 0, exponent = 0;
  bool negative = false, point = false, inExponent = false, negativeExponent = false, any = false;
  for (;;) {
    int b = c.byte();
    if (b < 0) return c.err;
    for (int half = 0; half < 2; half++) {
      int n = half == 0 ? b >> 4 : b & 0x0F;
      if (n <= 9) {
        if (inExponent) {
          if (exponent < kMostAdjustment) exponent = exponent * 10 + n;
        } else {
          // The adjustment is held far beyond any float's range, so that no count of digits overflows it.
          if (mantissa <= (UINT32_MAX - 9) / 10) {
            mantissa = mantissa * 10 + static_cast<uint32_t>(n);
            if (point && adjustment > -kMostAdjustment) adjustment--;
          } else if (!point && adjustment < kMostAdjustment) {
            // Once the mantissa is full, further digits are dropped. Those before the point still
            // count as a factor of ten each; those after it change nothing.
            adjustment++;
          }
          any = true;
        }
      } else if (n == 0xA) {
        if (point || inExponent) return CFF_Err_Real;
        point = true;
      } else if (n == 0xB || n == 0xC) {
        if (inExponent) return CFF_Err_Real;
        inExponent = true;
        negativeExponent = n == 0xC;
      } else if (n == 0xE) {
        // A minus sign is accepted only before any digit, point or exponent, and only once.
        if (negative || any || point || inExponent) return CFF_Err_Real;
        negative = true;
      } else if (n == 0xF) {
        // The number ends at the first F nibble. If that is the high half of a byte, the low half
        // is ignored, and the cursor already stands on the next byte.
        int32_t e = (negativeExponent ? -exponent : exponent) + adjustment;
        float v = static_cast<float>(mantissa) * powerOfTen(e);
        *value = negative ? -v : v;
        return 0;
      }
      // 0xD is reserved and passed over.
    }
  }
}

}  // namespace

float CFF_Dict_operandValue(const CFF_Dict_Operand &operand) {
  // For a real, value holds the bits of a float and not a number, so code that reads operands
  // directly has to test isReal first.
  if (!operand.isReal) return static_cast<float>(operand.value);
  float f;
  auto u = static_cast<uint32_t>(operand.value);
  memcpy(&f, &u, sizeof f);
  return f;
}

// Handler and destroy are not touched here. The create functions zero the whole structure and set
// both afterwards.
long CFF_Dict_initialise(CFF_Dict *dict, EStream *stream, uint32_t start, uint32_t end) {
  dict->stream = stream;
  dict->start = start;
  dict->end = end;
  dict->operandCount = 0;
  dict->op = 0;
  return 0;
}

void CFF_Dict_finalise(CFF_Dict *) {}

// Operands pile up until an operator byte arrives; the handler then sees them all in
// dict->operands with dict->op set. An error from the handler stops the parse and is returned as
// it is. Without a handler, operators are simply passed over.
long CFF_Dict_process(CFF_Dict *dict) {
  if (dict->end < dict->start) return CFF_Err_DictEnds;
  CffCursor c = cffCursorAt(dict->stream, dict->start, dict->end, CFF_Err_DictEnds);
  if (c.err != 0) return c.err;
  // The cursor cuts its limit to the stream's length. Testing that first refuses a DICT that runs
  // past the stream before any handler has changed state.
  if (c.limit < dict->end) return CFF_Err_DictEnds;
  while (c.pos < dict->end) {
    int b0 = c.byte();
    if (b0 < 0) return c.err;
    int32_t value = 0;
    bool real = false;
    if (b0 >= 32 && b0 <= 246) {
      // One byte covers -107 to 107: byte 139 is 0 and byte 246 is 107.
      value = b0 - 139;
    } else if (b0 >= 247 && b0 <= 250) {
      int b1 = c.byte();
      // Two bytes continue from there: 247 0 is 108 and 250 255 is 3 * 256 + 255 + 108 = 1131. The
      // next branch mirrors this for -108 to -1131. A failed second byte is caught by the err test
      // after the chain.
      value = (b0 - 247) * 256 + b1 + 108;
    } else if (b0 >= 251 && b0 <= 254) {
      int b1 = c.byte();
      value = -(b0 - 251) * 256 - b1 - 108;
    } else if (b0 == 28) {
      // The cast to int16_t extends the sign, so FF FF becomes -1 and not 65535.
      value = static_cast<int16_t>(c.number(2));
    } else if (b0 == 29) {
      value = static_cast<int32_t>(c.number(4));
    } else if (b0 == 30) {
      float f = 0;
      long err = readReal(c, &f);
      if (err != 0) return err;
      value = static_cast<int32_t>(floatBits(f));
      real = true;
    } else {
      int32_t op = b0;
      if (b0 == 12) {
        int b1 = c.byte();
        if (c.err != 0) return c.err;
        // Two-byte operators are moved above the one-byte range so that one integer names both
        // kinds: 12 7 becomes 263, which topHandler reads as the matrix.
        op = 256 + b1;
      }
      dict->op = op;
      long err = dict->handler != nullptr ? dict->handler(dict) : 0;
      if (err != 0) return err;
      // Operands belong to one operator only. Any left over at the end of the DICT without an
      // operator are dropped with no error.
      dict->operandCount = 0;
      continue;
    }
    if (c.err != 0) return c.err;
    if (dict->operandCount >= CFF_Dict_MaxOperands) return CFF_Err_DictOperands;
    dict->operands[dict->operandCount++] = {real ? 1 : 0, value};
  }
  return 0;
}

namespace {

// Whether the operands are n integers.
bool integers(const CFF_Dict *d, int n) {
  // The count must match exactly. Reals fail because their value field holds float bits, which
  // would be nonsense as an offset or size.
  if (d->operandCount != n) return false;
  for (int i = 0; i < n; i++)
    if (d->operands[i].isReal) return false;
  return true;
}

// A float held to the integer range, NaN as 0: matrices come from file data.
int64_t truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  // Converting a double outside the int64_t range is undefined. 9.0e18 lies just below 2^63, so
  // whatever passes both tests can be cast.
  if (v >= 9.0e18) return INT64_MAX;
  if (v <= -9.0e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

int32_t clampI32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// Normalises a matrix by its largest absolute value m: the design size from int(1/m), the values by m.
bool normalise(float matrix[6], int64_t *unitsFromM) {
  float m = 0;
  for (int i = 0; i < 6; i++) {
    float a = std::fabs(matrix[i]);
    if (a > m) m = a;
  }
  // Written as a negation so that a matrix of zeros or NaNs, which leaves m at 0, is refused
  // before the divisions. Matrix and units are then unchanged.
  if (!(m > 0)) return false;
  // Rounded: 1E-3 in single precision is a little above a thousandth, and 1/m falls just short of 1000.
  *unitsFromM = clampI32(truncateToInt(1.0 / static_cast<double>(m) + 0.5));
  for (int i = 0; i < 6; i++) matrix[i] /= m;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Private DICT
// ---------------------------------------------------------------------------------------------------------

namespace {

// The cast works only while the CFF_Dict is the first member of CFF_PrivateDict.
long privateHandler(CFF_Dict *d) {
  auto *p = reinterpret_cast<CFF_PrivateDict *>(d);
  int32_t op = d->op;
  // These operators are accepted with whatever operands they carry and ignored. 272 is left out of
  // the range on purpose of the test, so it ends in the unknown-operator error.
  if ((op >= 6 && op <= 11) || (op >= 265 && op <= 275 && op != 272)) return 0;
  if (op == 19 || op == 20 || op == 21) {
    if (!integers(d, 1)) return CFF_Err_DictOperand;
    int32_t v = d->operands[0].value;
    if (op == 20) p->defaultWidthX = v;
    if (op == 21) p->nominalWidthX = v;
    if (op == 19) {
      // The operand counts from the start of the Private DICT, not of the stream: a DICT at 2000
      // with operand 120 has its INDEX at 2120. Only the position is recorded here;
      // CFF_PrivateDict_process parses it once the DICT is done.
      long err = CFF_Index_initialise(&p->subrs, d->stream, static_cast<int64_t>(d->start) + v, INT64_MAX);
      if (err != 0) return err;
      p->subrsPresent = 1;
    }
    return 0;
  }
  return CFF_Err_PrivateOperator;
}

// Lets code that holds only the base CFF_Dict free the whole structure.
void privateDestroy(CFF_Dict *d) { CFF_PrivateDict_destroy(reinterpret_cast<CFF_PrivateDict *>(d)); }

}  // namespace

long CFF_PrivateDict_create(EStream *stream, uint32_t start, uint32_t end, CFF_PrivateDict **dict) {
  *dict = nullptr;
  // Zeroed memory gives widths of 0 and a clear subrsPresent, the values that stand when the
  // operators are absent. The DICT isn't read until CFF_PrivateDict_process.
  auto *p = static_cast<CFF_PrivateDict *>(Pal_Mem_calloc(1, sizeof(CFF_PrivateDict)));
  if (p == nullptr) return Font_Err_NoMemory;
  CFF_Dict_initialise(&p->dict, stream, start, end);
  p->dict.handler = privateHandler;
  p->dict.destroy = privateDestroy;
  *dict = p;
  return 0;
}

long CFF_PrivateDict_process(CFF_PrivateDict *dict) {
  long err = CFF_Dict_process(&dict->dict);
  if (err == 0 && dict->subrsPresent) err = CFF_Index_process(&dict->subrs);
  return err;
}

void CFF_PrivateDict_destroy(CFF_PrivateDict *dict) {
  if (dict == nullptr) return;
  CFF_Dict_finalise(&dict->dict);
  Pal_Mem_free(dict);
}

void CFF_PrivateDict_getWidths(const CFF_PrivateDict *dict, int32_t *defaultWidthX, int32_t *nominalWidthX) {
  *defaultWidthX = dict->defaultWidthX;
  *nominalWidthX = dict->nominalWidthX;
}

// The INDEX lives inside the dict, so the pointer is valid only until the dict is destroyed. Its
// count and offsets are filled in by CFF_PrivateDict_process.
CFF_Index *CFF_PrivateDict_getSubrs(CFF_PrivateDict *dict) { return dict->subrsPresent ? &dict->subrs : nullptr; }

// ---------------------------------------------------------------------------------------------------------
// Top DICT
// ---------------------------------------------------------------------------------------------------------

namespace {

bool ignoredTopOperator(int32_t op) {
  return (op >= 0 && op <= 5) || op == 13 || op == 14 || (op >= 256 && op <= 262) || op == 264 ||
         (op >= 276 && op <= 279) || (op >= 287 && op <= 291) || op == 294;
}

// Most structures are only noted here, as a position and a present flag. They are parsed in
// CFF_TopDict_process, because operators may come in any order and the charset, encoding and
// FDSelect need the glyph count from the CharStrings INDEX.
long topHandler(CFF_Dict *d) {
  auto *t = reinterpret_cast<CFF_TopDict *>(d);
  int32_t op = d->op;
  if (ignoredTopOperator(op)) return 0;
  if (op == 263) {
    // A matrix with the wrong number of operands is ignored rather than refused, leaving the
    // values that CFF_TopDict_create set.
    if (d->operandCount != 6) return 0;
    float m[6];
    for (int i = 0; i < 6; i++) m[i] = CFF_Dict_operandValue(d->operands[i]);
    int64_t units = 0;
    if (normalise(m, &units)) {
      // A largest value of 0.001 gives 1000 units and a matrix scaled to 1. A value above 2 rounds
      // to 0 units, for example 1/3 + 0.5 = 0.83, and then 1000 is used.
      t->designSize = units > 0 ? clampI32(units) : 1000;
      memcpy(t->matrix, m, sizeof m);
      t->matrixPresent = 1;
    }
    return 0;
  }
  if (op == 18) {
    if (!integers(d, 2)) return CFF_Err_DictOperand;
    // The operands are size first, then offset. They are widened to 64 bits so that their sum
    // can't overflow before it is compared with the stream's length.
    int64_t size = d->operands[0].value, offset = d->operands[1].value;
    if (size < 0 || offset < 0 || offset + size > static_cast<int64_t>(EStream_length(d->stream)))
      return CFF_Err_DictEnds;
    // A repeated operator replaces the earlier Private DICT, which would leak if it weren't
    // destroyed first.
    CFF_PrivateDict_destroy(t->priv);
    t->priv = nullptr;
    return CFF_PrivateDict_create(d->stream, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + size),
                                  &t->priv);
  }
  if (op == 286) {
    if (!integers(d, 3)) return CFF_Err_DictOperand;
    t->ros = {d->operands[0].value, d->operands[1].value, d->operands[2].value};
    t->rosPresent = 1;
    return 0;
  }
  // Unknown operators are refused before the operand check, which leaves the default case of the
  // switch for 293 alone.
  if (op != 15 && op != 16 && op != 17 && op != 292 && op != 293) return CFF_Err_TopDictOperator;
  if (!integers(d, 1)) return CFF_Err_DictOperand;
  int32_t v = d->operands[0].value;
  switch (op) {
    case 15:
      if (v < 0) return CFF_Err_CharsetEnds;
      CFF_Charset_initialise(&t->charset, d->stream, static_cast<uint32_t>(v));
      t->charsetPresent = 1;
      return 0;
    case 16:
      if (v < 0) return CFF_Err_EncodingEnds;
      CFF_Encoding_initialise(&t->encoding, d->stream, static_cast<uint32_t>(v));
      t->encodingPresent = 1;
      return 0;
    case 17: {
      long err = CFF_Index_initialise(&t->charStrings, d->stream, v, INT64_MAX);
      if (err == 0) t->charStringsPresent = 1;
      return err;
    }
    case 292: {
      long err = CFF_Index_initialise(&t->fdArray, d->stream, v, INT64_MAX);
      if (err == 0) t->fdArrayPresent = 1;
      return err;
    }
    default:
      if (v < 0) return CFF_Err_FDSelectEnds;
      CFF_FDSelect_initialise(&t->fdSelect, d->stream, static_cast<uint32_t>(v));
      t->fdSelectPresent = 1;
      return 0;
  }
}

void topDestroy(CFF_Dict *d) { CFF_TopDict_destroy(reinterpret_cast<CFF_TopDict *>(d)); }

}  // namespace

long CFF_TopDict_create(EStream *stream, uint32_t start, uint32_t end, CFF_TopDict **dict, int32_t designSize) {
  *dict = nullptr;
  // The zeroed memory matters: it clears the present flags and the pointers, so
  // CFF_TopDict_destroy can be called even when processing failed halfway or never ran.
  auto *t = static_cast<CFF_TopDict *>(Pal_Mem_calloc(1, sizeof(CFF_TopDict)));
  if (t == nullptr) return Font_Err_NoMemory;
  CFF_Dict_initialise(&t->dict, stream, start, end);
  t->dict.handler = topHandler;
  t->dict.destroy = topDestroy;
  t->designSize = designSize != 0 ? designSize : 1000;
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  memcpy(t->matrix, identity, sizeof identity);
  *dict = t;
  return 0;
}

// Runs in dependency order: the DICT, then CharStrings for the glyph count, then FDSelect and the
// charset that need the count, and last the encoding, which refers to the charset. An error
// returns at once, and the caller still has to destroy the dict.
long CFF_TopDict_process(CFF_TopDict *t) {
  long err = CFF_Dict_process(&t->dict);
  if (err != 0) return err;
  // With a registry other than 0 or 0xFFFF the Private DICT is left unparsed, so its widths stay 0
  // and its errors don't fail the font.
  bool foreignRegistry = t->rosPresent && t->ros.registry != 0 && t->ros.registry != 0xFFFF;
  if (t->priv != nullptr && !foreignRegistry) {
    err = CFF_PrivateDict_process(t->priv);
    if (err != 0) return err;
  }
  if (t->charStringsPresent) {
    err = CFF_Index_process(&t->charStrings);
    if (err != 0) return err;
    if (!t->charsetPresent) {
      // Offset 0 selects the built-in charset, in which the SID equals the glyph number. The
      // encoding gets the same kind of default below.
      CFF_Charset_initialise(&t->charset, t->dict.stream, 0);
      t->charsetPresent = 1;
    }
  } else {
    // Without CharStrings there is no glyph count to size these by, so their flags are cleared and
    // the getters return null. The encoding goes with the charset.
    t->fdSelectPresent = 0;
    t->charsetPresent = 0;
  }
  int32_t glyphs = t->charStringsPresent ? t->charStrings.count : 0;
  if (t->fdSelectPresent) {
    err = CFF_FDSelect_process(&t->fdSelect, glyphs);
    if (err != 0) return err;
  }
  if (t->fdArrayPresent) {
    err = CFF_Index_process(&t->fdArray);
    if (err != 0) return err;
  }
  if (t->charsetPresent) {
    err = CFF_Charset_process(&t->charset, glyphs);
    if (err != 0) return err;
    if (!t->encodingPresent) {
      CFF_Encoding_initialise(&t->encoding, t->dict.stream, 0);
      t->encodingPresent = 1;
    }
    // The encoding keeps a pointer to t->charset, so the CFF_TopDict must not be copied or moved
    // once it has been processed.
    err = CFF_Encoding_process(&t->encoding, &t->charset, glyphs);
  } else {
    t->encodingPresent = 0;
  }
  return err;
}

void CFF_TopDict_destroy(CFF_TopDict *t) {
  if (t == nullptr) return;
  CFF_PrivateDict_destroy(t->priv);
  CFF_FDSelect_finalise(&t->fdSelect);
  CFF_Charset_finalise(&t->charset);
  CFF_Encoding_finalise(&t->encoding);
  CFF_Dict_finalise(&t->dict);
  Pal_Mem_free(t);
}

// This and the getters below return pointers into the dict, or null when the part is absent. They
// stay valid until CFF_TopDict_destroy.
CFF_Index *CFF_TopDict_charStrings(CFF_TopDict *t) { return t->charStringsPresent ? &t->charStrings : nullptr; }
CFF_PrivateDict *CFF_TopDict_getPrivateDict(CFF_TopDict *t) { return t->priv; }
CFF_FDSelect *CFF_TopDict_getFDSelect(CFF_TopDict *t) { return t->fdSelectPresent ? &t->fdSelect : nullptr; }
CFF_Index *CFF_TopDict_getFDArray(CFF_TopDict *t) { return t->fdArrayPresent ? &t->fdArray : nullptr; }
CFF_Charset *CFF_TopDict_getCharset(CFF_TopDict *t) { return t->charsetPresent ? &t->charset : nullptr; }
CFF_Encoding *CFF_TopDict_getEncoding(CFF_TopDict *t) { return t->encodingPresent ? &t->encoding : nullptr; }
const CFF_ROS *CFF_TopDict_getROS(const CFF_TopDict *t) { return t->rosPresent ? &t->ros : nullptr; }
int32_t CFF_TopDict_getDesignSize(const CFF_TopDict *t) { return t->designSize; }

// The matrix is filled in even when the result is 0; it is then the identity, unless it has since
// been adjusted or composed, which doesn't set the flag.
int CFF_TopDict_getTransformationMatrix(const CFF_TopDict *t, float matrix[6]) {
  memcpy(matrix, t->matrix, sizeof t->matrix);
  return t->matrixPresent;
}

int CFF_TopDict_hasTransformationMatrix(const CFF_TopDict *t) { return t->matrixPresent; }

void CFF_TopDict_adjustDesignSize(CFF_TopDict *t, int32_t size) {
  if (t->designSize == 0) return;
  // Matrix and design size change together so that their ratio holds: going from 1000 to 2000
  // doubles each value, and 2/2000 equals 1/1000. A design size of 0 has no ratio to keep, so
  // nothing is done.
  float factor = static_cast<float>(size) / static_cast<float>(t->designSize);
  for (float &v : t->matrix) v *= factor;
  t->designSize = size;
}

void CFF_TopDict_composeTransformationMatrix(CFF_TopDict *t, const float o[6], int32_t outerDesignSize) {
  const float *m = t->matrix;
  // The dict's transform first, then the outer one (row vectors: [x y 1] * M * O).
  float r[6] = {m[0] * o[0] + m[1] * o[2], m[0] * o[1] + m[1] * o[3],        m[2] * o[0] + m[3] * o[2],
                m[2] * o[1] + m[3] * o[3], m[4] * o[0] + m[5] * o[2] + o[4], m[4] * o[1] + m[5] * o[3] + o[5]};
  // The product is scaled again so that its largest value is 1. With an identity matrix at size
  // 1000, an outer scale of 0.5 and an outer size of 1, units is 2 and the new size is 1 * 2 *
  // 1000 = 2000. A product of zeros leaves the dict unchanged.
  int64_t units = 0;
  if (!normalise(r, &units)) return;
  // In double precision: three 32-bit factors can pass the 64-bit range.
  double size = static_cast<double>(outerDesignSize) * static_cast<double>(units) * t->designSize;
  t->designSize = size != 0 ? clampI32(truncateToInt(size)) : 1000;
  memcpy(t->matrix, r, sizeof r);
}

// ---------------------------------------------------------------------------------------------------------
// Charsets
// ---------------------------------------------------------------------------------------------------------

long CFF_Charset_initialise(CFF_Charset *charset, EStream *stream, uint32_t offset) {
  *charset = CFF_Charset{stream, offset, 0, nullptr};
  return 0;
}

long CFF_Charset_process(CFF_Charset *charset, int32_t n) {
  // Dropping the old table first lets the charset be processed again, and leaves it empty if this
  // run fails.
  Pal_Mem_free(charset->sids);
  charset->sids = nullptr;
  charset->glyphCount = 0;
  if (n <= 0) return 0;
  auto *sids = static_cast<uint16_t *>(Pal_Mem_calloc(static_cast<size_t>(n), sizeof(uint16_t)));
  if (sids == nullptr) return Font_Err_NoMemory;
  long err = 0;
  // Offsets 0, 1 and 2 name built-in charsets and are not positions in the stream.
  if (charset->offset == 0) {
    for (int32_t g = 0; g < n; g++) sids[g] = static_cast<uint16_t>(g);
  } else if (charset->offset == 1 || charset->offset == 2) {
    const uint16_t *table = charset->offset == 1 ? kCffExpertCharset : kCffExpertSubsetCharset;
    int32_t size = charset->offset == 1 ? 166 : 87;
    // Glyphs beyond the built-in table keep SID 0 from the zeroed allocation.
    for (int32_t g = 0; g < n && g < size; g++) sids[g] = table[g];
  } else {
    CffCursor c = cffCursorAt(charset->stream, charset->offset, UINT64_MAX, CFF_Err_CharsetEnds);
    int format = c.byte();
    if (c.err == 0 && format == 0) {
      // Glyph 0 isn't stored in the data, so reading starts at glyph 1.
      for (int32_t g = 1; g < n && c.err == 0; g++) sids[g] = static_cast<uint16_t>(c.number(2));
    } else if (c.err == 0 && (format == 1 || format == 2)) {
      for (int32_t g = 1; g < n && c.err == 0;) {
        uint32_t first = c.number(2);
        uint32_t left = c.number(format == 1 ? 1 : 2);
        // A range covers left + 1 glyphs: first 10 and left 2 give SIDs 10, 11 and 12. A range
        // that runs past the last glyph is cut short, not refused.
        for (uint32_t k = 0; k <= left && g < n && c.err == 0; k++) sids[g++] = static_cast<uint16_t>(first + k);
      }
    } else if (c.err == 0) {
      err = CFF_Err_CharsetFormat;
    }
    if (err == 0) err = c.err;
  }
  if (err != 0) {
    Pal_Mem_free(sids);
    return err;
  }
  // Glyph 0 has SID 0 whichever source filled the rest.
  sids[0] = 0;
  charset->sids = sids;
  charset->glyphCount = n;
  return 0;
}

long CFF_Charset_index(const CFF_Charset *charset, int32_t glyph, uint16_t *sid) {
  if (glyph < 0 || glyph >= charset->glyphCount) return CFF_Err_CharsetGlyph;
  *sid = charset->sids[glyph];
  return 0;
}

void CFF_Charset_finalise(CFF_Charset *charset) {
  Pal_Mem_free(charset->sids);
  charset->sids = nullptr;
  charset->glyphCount = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Encodings
// ---------------------------------------------------------------------------------------------------------

long CFF_Encoding_initialise(CFF_Encoding *encoding, EStream *stream, uint32_t offset) {
  *encoding = CFF_Encoding{stream, offset, nullptr, 0, nullptr};
  return 0;
}

long CFF_Encoding_process(CFF_Encoding *encoding, const CFF_Charset *charset, int32_t n) {
  encoding->charset = charset;
  encoding->glyphCount = n;
  Pal_Mem_free(encoding->codes);
  encoding->codes = nullptr;
  // Built-in encodings go straight from code to SID in CFF_Encoding_fillArray, so they need no
  // table per glyph.
  if (encoding->offset == 0 || encoding->offset == 1 || n <= 0) return 0;
  auto *codes = static_cast<uint16_t *>(Pal_Mem_calloc(static_cast<size_t>(n), sizeof(uint16_t)));
  if (codes == nullptr) return Font_Err_NoMemory;
  CffCursor c = cffCursorAt(encoding->stream, encoding->offset, UINT64_MAX, CFF_Err_EncodingEnds);
  int format = c.byte();
  long err = 0;
  // The top bit of the format byte is masked off, so 0x80 is read as format 0 and 0x81 as format
  // 1.
  if (c.err == 0 && (format & 0x7F) == 0) {
    int32_t count = c.byte();
    // Glyph 0 has no code, so at most n - 1 codes fit. Glyphs past count keep code 0, which
    // CFF_Encoding_fillArray takes as no code.
    if (c.err == 0 && count >= n) err = CFF_Err_EncodingCount;
    for (int32_t g = 1; err == 0 && c.err == 0 && g <= count; g++) codes[g] = static_cast<uint16_t>(c.byte());
  } else if (c.err == 0 && (format & 0x7F) == 1) {
    int32_t ranges = c.byte();
    int32_t g = 1;
    for (int32_t r = 0; err == 0 && c.err == 0 && r < ranges; r++) {
      int32_t first = c.byte();
      int32_t left = c.byte();
      if (c.err != 0) break;
      // The last glyph of the range is g + left. With n = 5 and g = 3, left 1 ends at glyph 4 and
      // fits; left 2 would write past the array and is refused.
      if (g + left > n - 1) {
        err = CFF_Err_EncodingCount;
        break;
      }
      // A range may count beyond 255, as with first 250 and left 10. The 16-bit slots keep 260 as
      // it is, and CFF_Encoding_fillArray skips it instead of wrapping it to code 4.
      for (int32_t k = 0; k <= left; k++) codes[g++] = static_cast<uint16_t>(first + k);
    }
  } else if (c.err == 0) {
    err = CFF_Err_EncodingFormat;
  }
  if (err == 0) err = c.err;
  if (err != 0) {
    Pal_Mem_free(codes);
    return err;
  }
  encoding->codes = codes;
  return 0;
}

// Turns the table of codes by glyph into Unicode values by code. Where two glyphs share a code,
// the later one wins. On an error, out may already be partly filled.
long CFF_Encoding_fillArray(const CFF_Encoding *encoding, const CFF_Index *strings, const void *glyphNames,
                            char16_t out[256]) {
  if (encoding->offset == 0 || encoding->offset == 1) {
    const uint16_t *table = encoding->offset == 0 ? kCffStandardEncoding : kCffExpertEncoding;
    for (int code = 0; code < 256; code++) out[code] = kCffStandardStringUnicode[table[code]];
    return 0;
  }
  for (int code = 0; code < 256; code++) out[code] = 0;
  if (encoding->codes == nullptr || encoding->charset == nullptr) return 0;
  auto *map = static_cast<PDF2UnicodeMap *>(const_cast<void *>(glyphNames));
  for (int32_t g = 1; g < encoding->glyphCount; g++) {
    uint16_t code = encoding->codes[g], sid = 0;
    if (code == 0 || code > 255) continue;
    if (CFF_Charset_index(encoding->charset, g, &sid) != 0) continue;
    if (sid < CFF_StandardStrings) {
      out[code] = kCffStandardStringUnicode[sid];
      continue;
    }
    // A custom string: the glyph's name, through the glyph-name map.
    uint32_t i = sid - CFF_StandardStrings;
    // Custom strings are numbered after the 391 standard ones, so SID 396 is string 5 of the
    // INDEX.
    if (strings == nullptr || i >= static_cast<uint32_t>(strings->count)) return CFF_Err_StringIndex;
    uint32_t start = 0, end = 0;
    long err = CFF_Index_index(const_cast<CFF_Index *>(strings), static_cast<int32_t>(i), &start, &end);
    // Errors about the element itself are reported as string errors, including the one for an
    // empty string; stream errors pass through unchanged.
    if (err != 0) return err == CFF_Err_IndexOrder || err == CFF_Err_IndexElement ? CFF_Err_StringEnds : err;
    // The extra byte holds the terminating NUL, which the stored string lacks and the name lookup
    // is given.
    auto *name = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(end - start) + 1));
    if (name == nullptr) return Font_Err_NoMemory;
    CffCursor c = cffCursorAt(strings->stream, start, end, CFF_Err_StringEnds);
    err = c.block(reinterpret_cast<uint8_t *>(name), end - start);
    uint16_t unicode = 0;
    if (err == 0) {
      name[end - start] = '\0';
      err = PDF2Unicode_nameToUnicode(map, name, map != nullptr ? 1 : 0, &unicode);
    }
    Pal_Mem_free(name);
    if (err != 0) return err;
    out[code] = unicode;
  }
  return 0;
}

void CFF_Encoding_finalise(CFF_Encoding *encoding) {
  Pal_Mem_free(encoding->codes);
  encoding->codes = nullptr;
}

char16_t CFF_standardStringToUnicode(uint32_t sid) { return sid < CFF_StandardStrings ? kCffStandardStringUnicode[sid] : 0; }

// Goes through two tables: the code gives a SID, and the SID gives the Unicode value.
char16_t CFF_standardCodeToUnicode(int32_t code) {
  if (code < 0 || code > 255) return 0;
  return kCffStandardStringUnicode[kCffStandardEncoding[code]];
}

// ---------------------------------------------------------------------------------------------------------
// FDSelect
// ---------------------------------------------------------------------------------------------------------

long CFF_FDSelect_initialise(CFF_FDSelect *fdselect, EStream *stream, uint32_t offset) {
  *fdselect = CFF_FDSelect{stream, offset, 0, nullptr};
  return 0;
}

long CFF_FDSelect_process(CFF_FDSelect *fdselect, int32_t n) {
  CFF_FDSelect_finalise(fdselect);
  // At least one byte is requested, so that a null result means lack of memory even for a font
  // with no glyphs.
  auto *fds = static_cast<uint8_t *>(Pal_Mem_calloc(n > 0 ? static_cast<size_t>(n) : 1, 1));
  if (fds == nullptr) return Font_Err_NoMemory;
  CffCursor c = cffCursorAt(fdselect->stream, fdselect->offset, UINT64_MAX, CFF_Err_FDSelectEnds);
  int format = c.byte();
  long err = 0;
  if (c.err == 0 && format == 0) {
    // A failure stays in c.err and is picked up after the format branches.
    if (n > 0) c.block(fds, static_cast<uint64_t>(n));
  } else if (c.err == 0 && format == 3) {
    uint32_t ranges = c.number(2);
    uint32_t first = c.number(2);
    if (c.err == 0 && first != 0) err = CFF_Err_FDSelectRanges;
    for (uint32_t r = 0; err == 0 && c.err == 0 && r < ranges; r++) {
      int fd = c.byte();
      uint32_t next = c.number(2);
      if (c.err != 0) break;
      // Each range must end after it starts and no later than n. This keeps the memset inside the
      // array and its length positive.
      if (next <= first || next > static_cast<uint32_t>(n)) {
        err = CFF_Err_FDSelectRanges;
        break;
      }
      // Each range runs up to the first glyph of the next. With n = 10, a start of 0 and the pairs
      // (0, 4) and (1, 10), glyphs 0 to 3 get 0 and glyphs 4 to 9 get 1.
      memset(fds + first, fd, next - first);
      first = next;
    }
    // The ranges must finish exactly at n, otherwise the remaining glyphs would silently keep
    // index 0.
    if (err == 0 && c.err == 0 && first != static_cast<uint32_t>(n)) err = CFF_Err_FDSelectRanges;
  } else if (c.err == 0) {
    err = CFF_Err_FDSelectFormat;
  }
  if (err == 0) err = c.err;
  if (err != 0) {
    Pal_Mem_free(fds);
    return err;
  }
  fdselect->fds = fds;
  fdselect->glyphCount = n;
  return 0;
}

long CFF_FDSelect_index(const CFF_FDSelect *fdselect, int32_t glyph, int32_t *fd) {
  if (glyph < 0 || glyph >= fdselect->glyphCount) return CFF_Err_FDSelectGlyph;
  *fd = fdselect->fds[glyph];
  return 0;
}

void CFF_FDSelect_finalise(CFF_FDSelect *fdselect) {
  Pal_Mem_free(fdselect->fds);
  // Clearing the pointer and the count makes a second finalise harmless to the table and makes
  // CFF_FDSelect_index refuse every glyph until the next successful process.
  fdselect->fds = nullptr;
  fdselect->glyphCount = 0;
}
