// Formula bytecode: token sizes and walking, reference search, area iteration, the BIFF8 translation and
// the look-ups by function number and number format.
#include "ssheet/bytecode.h"

#include <cstring>

#include "compacttable/formulas.h"
#include "pal/mem.h"
#include "ssheet/errors.h"

using namespace ssheet_token;

// clang-format off
const uint8_t SSheet_tokenSizes[64] = {
    1, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 9,
    8, 3, 4, 5, 6, 11, 7, 7, 7, 3, 6, 11, 6, 11, 3, 3,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 8, 13, 7, 11, 1, 1,
};
// Differs from the internal table only in the eight codes referenceGrowth lists, whose rows take
// two bytes here and three there: a single reference is 5 bytes against 6, an area 9 against 11.
// The code byte is counted in both.
const uint8_t SSheet_tokenSizesBiff8[64] = {
    1, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 9,
    8, 3, 4, 5, 5, 9, 7, 7, 7, 3, 5, 9, 5, 9, 3, 3,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 7, 11, 7, 11, 1, 1,
};
// clang-format on

namespace {

// The number of bytes a reference token gains when widened: 1 for single references, 2 for areas, 0 else.
int referenceGrowth(uint8_t base) {
  // Each row grows by one byte, so the result is also the number of rows in the token;
  // convertReference relies on that. A token missing here is copied byte for byte in both
  // directions.
  switch (base) {
    case kRef:
    case kRefErr:
    case kRefN:
    case kRef3d:
      return 1;
    case kArea:
    case kAreaErr:
    case kAreaN:
    case kArea3d:
      return 2;
    default:
      return 0;
  }
}

// An IF or skip jump whose offset waits to be rewritten.
struct OpenJump {
  size_t field;  // the offset's position in the output
  // Held wider than the two bytes it is written back to, because later references still move it.
  uint32_t value;
};

// The jumps open during one translation; grown on demand.
class JumpList {
 public:
  JumpList() = default;
  // The destructor frees the array, so a copy would free it a second time.
  JumpList(const JumpList &) = delete;
  JumpList &operator=(const JumpList &) = delete;
  ~JumpList() { Pal_Mem_free(jumps_); }

  // Capacity runs 8, 16, 32 and so on. When growing fails the old array stays in place for the
  // destructor to free, and the caller must give up the translation.
  bool add(size_t field, uint32_t value) {
    if (count_ == capacity_) {
      size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
      auto *grown = static_cast<OpenJump *>(Pal_Mem_realloc(jumps_, capacity * sizeof(OpenJump)));
      if (grown == nullptr) return false;
      jumps_ = grown;
      capacity_ = capacity;
    }
    jumps_[count_++] = {field, value};
    return true;
  }
  // Every open jump spans the reference about to be written: its offset moves by the size change.
  void adjust(int delta) {
    // The delta is negative when narrowing; the unsigned sum wraps to the right result, as 20 with
    // -1 gives 19.
    for (size_t i = 0; i < count_; i++) jumps_[i].value = static_cast<uint32_t>(jumps_[i].value + delta);
  }
  // Writes the jumps that end at or before the output position (all of them with force) and drops them.
  void complete(uint8_t *out, size_t position, bool force) {
    // An offset counts from the byte after its own two-byte field. Take a field at 8 with value 5,
    // spanning one single reference: widening raises the value to 6 and the output from 10 to 16,
    // and as 8 + 2 + 6 is 16 the jump is written and dropped. Later references lie beyond its
    // target and must not move it. The jumps still open are packed to the front in their old
    // order.
    size_t kept = 0;
    for (size_t i = 0; i < count_; i++) {
      if (force || jumps_[i].field + 2 + jumps_[i].value <= position)
        SSheet_writeU16(out + jumps_[i].field, jumps_[i].value);
      else
        jumps_[kept++] = jumps_[i];
    }
    count_ = kept;
  }

 private:
  OpenJump *jumps_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Copies one reference token after its code byte, converting its rows between 24 and 16 bits and clearing
// the column high bits that neither form uses. in and out point past the code byte.
void convertReference(uint8_t base, const uint8_t *in, uint8_t *out, bool widen) {
  const int inRow = widen ? 2 : 3;
  const int outRow = widen ? 3 : 2;
  // A reference with a sheet starts with two more bytes, which are the same in both forms.
  if (base == kRef3d || base == kArea3d) {
    std::memcpy(out, in, 2);
    in += 2;
    out += 2;
  }
  // One row for a single reference, two for an area, and as many columns; all the rows come before
  // the first column.
  const int rows = referenceGrowth(base);
  for (int r = 0; r < rows; r++) {
    uint32_t row = widen ? SSheet_readU16(in) : SSheet_readU24(in);
    if (widen)
      SSheet_writeU24(out, row);
    else
      SSheet_writeU16(out, row);
    in += inRow;
    out += outRow;
  }
  for (int c = 0; c < rows; c++) {
    out[0] = in[0];
    // Bits 7 and 6 are the relative marks that SSheet_isRowRefRelative and SSheet_isColRefRelative
    // read, so they have to survive: 0xC1 becomes 0xC0.
    out[1] = static_cast<uint8_t>(in[1] & 0xC0);
    in += 2;
    out += 2;
  }
}

// Reads the second byte unchecked, so the token must have passed SSheet_nextToken, which refuses
// an attribute token shorter than two bytes.
bool isJump(const uint8_t *token) {
  return SSheet_getTokenCode(token[0]) == kAttr && (token[1] == ssheet_attr::kIf || token[1] == ssheet_attr::kSkip);
}

}  // namespace

// The largest relative growth is that of a single reference, one byte in five, so a quarter of the
// token bytes always covers it: 20 bytes of four references become 24 and get 25. The bytes after
// the tokens do not grow. The result is at least 1, so that no allocation of zero bytes is asked
// for.
size_t SSheet_widenedBytecodeRoom(uint16_t tokenLength, uint16_t total) {
  size_t capacity = size_t{tokenLength} / 4 + total;
  return capacity == 0 ? 1 : capacity;
}

// Walks the BIFF8 tokens once, writing the widened form and moving the jump offsets along. The
// input and output must not overlap, and length and allocated are set only on success.
long SSheet_widenBytecodeInto(const uint8_t *buffer, const uint8_t *bufferEnd, uint16_t tokenLength, uint16_t total,
                              uint8_t *out, size_t capacity, uint16_t *length, uint16_t *allocated) {
  if (buffer == nullptr || out == nullptr || length == nullptr || allocated == nullptr)
    return ssheet_err::kMissingArgument;
  // The record reads a length of 0 as a shared formula and of 1 as a kept text: no bytecode may be that short.
  if (total < tokenLength || tokenLength < 2) return ssheet_err::kName;
  // The buffer has to hold the tokens and the trailing bytes. Without an end pointer the caller
  // answers for that.
  if (bufferEnd != nullptr && static_cast<size_t>(bufferEnd - buffer) < total) return 14;
  if (capacity < SSheet_widenedBytecodeRoom(tokenLength, total)) return 14;
  // A larger output is used only up to the computed room; the bytes beyond it are neither cleared
  // nor written.
  capacity = SSheet_widenedBytecodeRoom(tokenLength, total);
  std::memset(out, 0, capacity);

  JumpList jumps;
  long err = 0;
  const uint8_t *in = buffer;
  const uint8_t *inEnd = buffer + tokenLength;
  size_t o = 0;
  while (in < inEnd) {
    const uint8_t *next = in;
    err = SSheet_nextToken(&next, inEnd);
    if (err != 0) break;
    // SSheet_nextToken measures by the internal table, so for a reference this is the size to be
    // written, not the size read. The output advances by internal and the input by size; the two
    // are equal for all other tokens.
    const size_t internal = static_cast<size_t>(next - in);
    const uint8_t base = SSheet_getTokenCode(in[0]);
    const int growth = referenceGrowth(base);
    const size_t size = growth != 0 ? SSheet_tokenSizesBiff8[base] : internal;
    // A fixed token cut short by the end of the stream is malformed rather than read past.
    if (size > static_cast<size_t>(inEnd - in)) {
      err = ssheet_err::kName;
      break;
    }
    if (capacity - o < internal) {
      err = 14;
      break;
    }
    // The code byte keeps its operand class: 0x44 stays 0x44, though the look-ups use 0x24.
    out[o] = in[0];
    if (growth != 0) {
      // This comes before complete below, which compares the moved offsets with the new output
      // position.
      jumps.adjust(growth);
      convertReference(base, in + 1, out + o + 1, true);
    } else {
      std::memcpy(out + o, in, size);
      // The copy has already put the old offset in the output; complete overwrites it once the
      // jump's span is known. References before the jump do not affect it, as it joins the list
      // only now.
      if (isJump(in) && !jumps.add(o + 2, SSheet_readU16(in + 2))) {
        err = ssheet_err::kNoMemory;
        break;
      }
    }
    o += internal;
    in += size;
    jumps.complete(out, o, false);
  }
  const size_t trailing = size_t{total} - tokenLength;
  // Both lengths are 16-bit fields of the record, so the widened tokens and the trailing bytes
  // together may not pass 65535.
  if (err == 0 && (capacity - o < trailing || o + trailing > 0xFFFF)) err = 14;
  if (err != 0) return err;
  // Jumps whose target lies past the last token are still open here; without force they would keep
  // the offsets copied from the input.
  jumps.complete(out, o, true);
  std::memcpy(out + o, inEnd, trailing);
  *length = static_cast<uint16_t>(o);
  *allocated = static_cast<uint16_t>(o + trailing);
  return 0;
}

namespace {

// Widens the BIFF8 bytes in buffer into a new bytecode of the record.
long widen(CompactTable_CellFormula *formula, const uint8_t *buffer, const uint8_t *bufferEnd) {
  const uint16_t tokenLength = formula->length;
  const uint16_t total = formula->allocated;
  // The old pointer is cleared, not freed, and stays null if anything below fails. The caller
  // keeps ownership of whatever it pointed to.
  formula->buffer.bytecode = nullptr;
  const size_t capacity = SSheet_widenedBytecodeRoom(tokenLength, total);
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(capacity));
  if (out == nullptr) return ssheet_err::kNoMemory;
  uint16_t length = 0, allocated = 0;
  long err = SSheet_widenBytecodeInto(buffer, bufferEnd, tokenLength, total, out, capacity, &length, &allocated);
  if (err != 0) {
    Pal_Mem_free(out);
    return err;
  }
  formula->length = length;
  formula->allocated = allocated;
  // Gives back the room that the estimate had to spare.
  if (allocated < capacity && allocated > 0) {
    auto *shrunk = static_cast<uint8_t *>(Pal_Mem_realloc(out, allocated));
    if (shrunk == nullptr) {
      // A failed reallocation leaves the old block allocated, so it is freed here.
      Pal_Mem_free(out);
      return ssheet_err::kNoMemory;
    }
    out = shrunk;
  }
  formula->buffer.bytecode = out;
  return 0;
}

// Narrows the record's internal bytecode into the buffer.
long narrow(const CompactTable_CellFormula *formula, uint8_t *buffer, const uint8_t *bufferEnd, uint16_t *removed) {
  *removed = 0;
  // A shared member's buffer is its master and a kept text's is the text: neither is bytecode.
  if (formula->length == CompactTable_FormulaLength_Shared || formula->length == CompactTable_FormulaLength_Text)
    return ssheet_err::kBadArgument;
  const uint8_t *in = formula->buffer.bytecode;
  const size_t tokenLength = formula->length;
  const size_t total = formula->allocated;
  // A record with no bytecode and nothing allocated is an empty formula: it succeeds and writes
  // nothing.
  if (in == nullptr || total < tokenLength) return in == nullptr && total == 0 ? 0 : ssheet_err::kName;
  const uint8_t *inEnd = in + tokenLength;
  // SSheet_translateBytecode has made sure that the end lies after the start, so the difference is
  // positive.
  const size_t room = static_cast<size_t>(bufferEnd - buffer);
  JumpList jumps;
  size_t o = 0;
  uint32_t dropped = 0;
  while (in < inEnd) {
    const uint8_t *next = in;
    long err = SSheet_nextToken(&next, inEnd);
    if (err != 0) return err;
    const size_t internal = static_cast<size_t>(next - in);
    if (internal > static_cast<size_t>(inEnd - in)) return ssheet_err::kName;
    // The room is tested against the larger internal size, so a single reference needs 6 free
    // bytes although it writes only 5.
    if (room - o < internal) return 14;
    const uint8_t base = SSheet_getTokenCode(in[0]);
    const int shrink = referenceGrowth(base);
    buffer[o] = in[0];
    size_t size = internal;
    if (shrink != 0) {
      jumps.adjust(-shrink);
      convertReference(base, in + 1, buffer + o + 1, false);
      size = SSheet_tokenSizesBiff8[base];
      // The record itself is not changed. The caller gets the narrowed lengths by subtracting this
      // count: one area and one single reference make 3.
      dropped += static_cast<uint32_t>(shrink);
    } else {
      std::memcpy(buffer + o, in, internal);
      if (isJump(in) && !jumps.add(o + 2, SSheet_readU16(in + 2))) return ssheet_err::kNoMemory;
    }
    o += size;
    in = next;
    jumps.complete(buffer, o, false);
  }
  jumps.complete(buffer, o, true);
  const size_t trailing = total - tokenLength;
  if (room - o < trailing) return 14;
  std::memcpy(buffer + o, inEnd, trailing);
  *removed = static_cast<uint16_t>(dropped);
  return 0;
}

// Argument counts of tFunc by function number, -1 for numbers that tFunc cannot carry.
struct FixedCounts {
  int8_t counts[398];
  // Fills the table at compile time, so a listed number outside it would not compile. Numbers in
  // none of the lists stay at -1, which keeps them apart from the functions that take 0 arguments.
  constexpr FixedCounts() : counts() {
    for (int8_t &c : counts) c = -1;
    const int zero[] = {10, 19, 34, 35, 63, 74, 221};
    const int one[] = {2,   3,   13,  15,  16,  17,  18,  20,  21,  22,  23,  24,  25,  26,  32,  33,  38,  67,  68,
                       69,  71,  72,  73,  75,  76,  77,  83,  86,  98,  99,  105, 111, 112, 113, 114, 118, 121, 126,
                       127, 128, 129, 130, 131, 140, 141, 162, 163, 164, 184, 190, 197, 198, 211, 214, 215, 229, 230,
                       231, 232, 233, 234, 244, 261, 271, 279, 283, 284, 294, 296, 298, 299, 336, 342, 343, 347, 352,
                       360, 379, 382, 384, 385, 386, 387, 388, 389, 390, 391, 392, 393, 394, 395};
    const int two[] = {14,  27,  30,  39,  48,  70,  97,  115, 116, 117, 165, 212, 213, 219, 220, 252,
                       274, 275, 276, 285, 288, 303, 304, 305, 306, 307, 308, 310, 311, 312, 313, 314,
                       315, 325, 326, 327, 328, 331, 332, 337, 346, 353, 354, 380, 381, 396, 397};
    const int three[] = {28,  31,  40,  41,  42,  43,  44,  45,  47,  61,  64,  65,  66,  82,
                         100, 101, 102, 124, 142, 189, 195, 196, 199, 210, 235, 277, 278, 280,
                         281, 282, 287, 290, 291, 292, 295, 297, 300, 301, 309, 351};
    const int four[] = {119, 120, 143, 207, 273, 286, 289, 293, 302, 316, 350};
    for (int f : zero) counts[f] = 0;
    for (int f : one) counts[f] = 1;
    for (int f : two) counts[f] = 2;
    for (int f : three) counts[f] = 3;
    for (int f : four) counts[f] = 4;
  }
};
constexpr FixedCounts fixedCounts;

}  // namespace

// Strips the operand class: 0x24, 0x44 and 0x64 all give 0x24. Codes from 0x80 up give 0x40 or
// more, which SSheet_nextToken refuses.
uint8_t SSheet_getTokenCode(uint8_t code) {
  if (code < 0x40) return code;
  if (code < 0x60) return static_cast<uint8_t>(code - 0x20);
  return static_cast<uint8_t>(code - 0x40);
}

// Moves the position past one token of the internal form; on an error it stays where it was.
long SSheet_nextToken(const uint8_t **position, const uint8_t *end) {
  if (position == nullptr || *position == nullptr || end == nullptr) return ssheet_err::kMissingArgument;
  const uint8_t *p = *position;
  if (p >= end) return 14;
  const uint8_t base = SSheet_getTokenCode(p[0]);
  // The size table has 64 entries, so this check must come before the look-up.
  if (base > 0x3F) return ssheet_err::kName;
  const size_t remaining = static_cast<size_t>(end - p);
  size_t size = SSheet_tokenSizes[base];
  switch (base) {
    case kStr:
      if (remaining < 3) return ssheet_err::kName;
      // The second byte counts the characters and bit 0 of the third tells whether each takes two
      // bytes: five characters make a token of 8 or of 13 bytes.
      size = (p[2] & 1) != 0 ? 3 + 2 * static_cast<size_t>(p[1]) : 3 + static_cast<size_t>(p[1]);
      break;
    case kExtended:
      if (remaining < 2) return ssheet_err::kName;
      size = (p[1] & 0xFE) == 0x0A ? 15 : 6;
      break;
    case kAttr:
      if (remaining < 2) return ssheet_err::kName;
      switch (p[1]) {
        case ssheet_attr::kNone:
        case ssheet_attr::kVolatile:
        case ssheet_attr::kIf:
        case ssheet_attr::kSkip:
        case ssheet_attr::kSum:
        case ssheet_attr::kAssign:
        case ssheet_attr::kSpace:
        case ssheet_attr::kSpaceVolatile:
          size = 4;
          break;
        case ssheet_attr::kChoose:
          if (remaining < 4) return ssheet_err::kName;
          // Four bytes up to and including the count, then one more two-byte offset than the count
          // says: a count of 3 gives 4 + 8 = 12 bytes.
          size = 2 * static_cast<size_t>(SSheet_readU16(p + 2)) + 6;
          break;
        default:
          return ssheet_err::kName;
      }
      break;
    // A fixed size is not held against the end, so the position may land beyond it and callers
    // must check. Widening depends on this: a final BIFF8 reference has 5 bytes left where the
    // internal size is 6.
    default:
      *position = p + size;
      return 0;
  }
  if (size > remaining) return ssheet_err::kName;
  *position = p + size;
  return 0;
}

// Searches from *position and stops on the reference found, with its code stripped of the class.
// It also returns 0 when there is none, so the caller must test whether *position is still below
// endOffset. To search on, the caller first steps over the token found, or the same one is found
// again.
long SSheet_findCellRef(const uint8_t *bytecode, uint16_t endOffset, uint16_t *position, uint8_t *code) {
  if (bytecode == nullptr || position == nullptr || code == nullptr) return ssheet_err::kMissingArgument;
  while (*position < endOffset) {
    const uint8_t base = SSheet_getTokenCode(bytecode[*position]);
    *code = base;
    switch (base) {
      case kExp:
      case kRef:
      case kArea:
      case kRefN:
      case kAreaN:
      case kRef3d:
      case kArea3d:
        return 0;
      default:
        break;
    }
    const uint8_t *p = bytecode + *position;
    long err = SSheet_nextToken(&p, bytecode + endOffset);
    if (err != 0) return err;
    // A fixed token may run past the end; the cap keeps the offset from wrapping to a small
    // number, which would start the search over.
    const size_t offset = static_cast<size_t>(p - bytecode);
    *position = offset > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(offset);
  }
  return 0;
}

namespace {

// A first sheet of -1 marks an area without a sheet of its own: 11 bytes, against 13 with one.
uint16_t areaTokenSize(const SSheet_AreaIterator *it) {
  return it->firstSheet == -1 ? SSheet_tokenSizes[kArea] : SSheet_tokenSizes[kArea3d];
}

bool atLastCell(const SSheet_AreaIterator *it) {
  return it->currentRow == it->lastRow && it->currentColumn == it->lastColumn;
}

// The caller's bytecode position moves over the whole area token only when its cells are used up.
void finish(SSheet_AreaIterator *it, uint16_t *counter) {
  it->moreCells = 0;
  if (counter != nullptr) *counter = static_cast<uint16_t>(*counter + areaTokenSize(it));
}

SSheet_AreaCell currentCell(const SSheet_AreaIterator *it) {
  return {it->currentSheet, it->currentRow, it->currentColumn};
}

}  // namespace

// Starts a walk and returns its first cell. With visitEveryCell 0, moreCells drops to 0 together
// with the last cell; otherwise it stays 1 there, and one further call of SSheet_getNextAreaPos
// clears it. Both functions must be given the same choice throughout a walk.
SSheet_AreaCell SSheet_extractCellArea(SSheet_AreaIterator *iterator, uint8_t code, const uint8_t *operands,
                                       uint16_t *positionCounter, int visitEveryCell) {
  if (iterator == nullptr) return {-1, 0, 0};
  const uint8_t base = SSheet_getTokenCode(code);
  // Without operands, or with another token, the bounds already in the iterator are kept and the
  // walk restarts from its first cell.
  if (operands != nullptr && (base == kArea || base == kArea3d)) {
    const uint8_t *p = operands;
    if (base == kArea3d) {
      iterator->firstSheet = iterator->lastSheet = SSheet_readU16(p);
      p += 2;
    } else {
      iterator->firstSheet = iterator->lastSheet = -1;
    }
    iterator->firstRow = static_cast<int32_t>(SSheet_readU24(p));
    iterator->lastRow = static_cast<int32_t>(SSheet_readU24(p + 3));
    // The mask takes the relative marks off the column word.
    iterator->firstColumn = SSheet_readU16(p + 6) & SSheet_ColumnMask;
    iterator->lastColumn = SSheet_readU16(p + 8) & SSheet_ColumnMask;
  }
  iterator->currentSheet = iterator->firstSheet;
  iterator->currentRow = iterator->firstRow;
  iterator->currentColumn = iterator->firstColumn;
  // Rows and columns each keep their own direction: an area may run up while it runs right.
  iterator->step = static_cast<uint32_t>(iterator->firstRow) > static_cast<uint32_t>(iterator->lastRow) ? -1 : 1;
  iterator->columnStep = iterator->lastColumn < iterator->firstColumn ? -1 : 1;
  iterator->moreCells = 1;
  if (visitEveryCell == 0 && atLastCell(iterator)) finish(iterator, positionCounter);
  return currentCell(iterator);
}

// Must not be called once moreCells is 0: with visitEveryCell 0 the step from the last cell would
// leave the area.
SSheet_AreaCell SSheet_getNextAreaPos(SSheet_AreaIterator *iterator, uint16_t *positionCounter, int visitEveryCell) {
  if (iterator == nullptr) return {-1, 0, 0};
  if (visitEveryCell != 0 && atLastCell(iterator)) {
    finish(iterator, positionCounter);
    return currentCell(iterator);
  }
  // Goes down a column before moving to the next: rows 0 to 1 and columns 0 to 1 give (0,0),
  // (1,0), (0,1), (1,1) as row and column.
  if (iterator->currentRow == iterator->lastRow) {
    iterator->currentRow = iterator->firstRow;
    iterator->currentColumn += iterator->columnStep;
  } else {
    iterator->currentRow += iterator->step;
  }
  if (visitEveryCell == 0 && atLastCell(iterator)) finish(iterator, positionCounter);
  return currentCell(iterator);
}

// The removed argument chooses the direction: when given, the record is narrowed into the buffer,
// which then needs an end; when null, the buffer's BIFF8 bytes are widened into a new bytecode
// that the record holds.
long SSheet_translateBytecode(CompactTable_CellFormula *formula, uint8_t *buffer, uint8_t *bufferEnd,
                              uint16_t *removed) {
  if (formula == nullptr || buffer == nullptr) return ssheet_err::kMissingArgument;
  if (removed != nullptr && bufferEnd == nullptr) return ssheet_err::kMissingArgument;
  if (bufferEnd != nullptr && bufferEnd <= buffer) return ssheet_err::kBadArgument;
  if (removed != nullptr) return narrow(formula, buffer, bufferEnd, removed);
  long err = widen(formula, buffer, bufferEnd);
  if (err != 0) formula->buffer.bytecode = nullptr;
  return err;
}

// Takes the high byte of a column word, where the row's mark sits too: 0x80 is a relative row,
// 0x40 a relative column, 0xC0 both.
int SSheet_isRowRefRelative(uint8_t highByte) { return (highByte >> 7) & 1; }
int SSheet_isColRefRelative(uint8_t highByte) { return (highByte >> 6) & 1; }

// Gives a number format that SSheet_getFormatCategory can classify: function 65 gives format 14,
// which is of category 6. Format 0 is a real answer; only -1 means none.
int32_t SSheet_getFuncFormat(int32_t function) {
  switch (function) {
    case 0:
    case 12:
    case 25:
    case 46:
    case 58:
    case 67:
    case 68:
    case 69:
    case 70:
    case 71:
    case 72:
    case 73:
    case 140:
    case 141:
    case 169:
    case 193:
    case 194:
    case 347:
      return 0;
    case 11:
    case 56:
    case 57:
    case 59:
    case 142:
    case 143:
    case 144:
      return 8;
    case 60:
    case 62:
      return 10;
    case 65:
    case 221:
      return 14;
    case 66:
      return 18;
    case 74:
      return 22;
    default:
      return -1;
  }
}

int32_t SSheet_getFormatCategory(int32_t format) {
  // Numbers above 163 are their own category, so this test has to come before the range check: 164
  // gives 164, while 59 to 163 and negative numbers give -1, as do the gaps in the table.
  if (format > 163) return format;
  if (format < 0 || format > 58) return -1;
  // clang-format off
  static constexpr int8_t categories[59] = {
      0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 5, 5, 6, 6, 6, 6, 7, 7,
      7, 7, 8, -1, -1, -1, -1, -1, -1, -1, 6, 6, 7, 7, -1, -1, -1, 9, 9, 9,
      9, 2, 2, 2, 2, 7, 7, 7, 4, 10, -1, -1, -1, -1, -1, 6, 6, 6, 6,
  };
  // clang-format on
  return categories[format];
}

int SSheet_requireAreaInformation(int32_t function) {
  switch (function) {
    case 3:
    case 28:
    case 64:
    case 75:
    case 76:
    case 77:
    case 101:
    case 102:
    case 105:
    case 126:
    case 127:
    case 128:
    case 129:
      return 1;
    default:
      return 0;
  }
}

int32_t SSheet_getFixedArgumentCount(int32_t function) {
  // The sign is tested before the cast, which would turn a negative number into a huge one. A
  // number outside the table gives -1 just like an unlisted one, and as each entry is one byte,
  // sizeof is the entry count.
  return function >= 0 && static_cast<size_t>(function) < sizeof fixedCounts.counts ? fixedCounts.counts[function] : -1;
}
