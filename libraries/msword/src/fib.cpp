// The file information block of both file generations into the one in-memory FIB: the Word 97 block by its
// three counted arrays, the Word 6 and 95 block by its fixed map.
#include <iterator>

#include "msword/reader.h"
#include "package/ole.h"
#include "pal/cursor.h"

namespace {

using Pair = uint32_t FIB::*;
struct PairSlot {
  Pair fc;
  Pair lcb;
};

// Pair k of the block (1-based) is kPairs[k - 1]; the skipped file time has no slot.
constexpr PairSlot kPairs[] = {
#define MSWORD_FIB_SLOT(name) {&FIB::fc##name, &FIB::lcb##name},
#define MSWORD_FIB_NO_SLOT(name) {nullptr, nullptr},
    MSWORD_FIB_PAIRS(MSWORD_FIB_SLOT, MSWORD_FIB_NO_SLOT)
#undef MSWORD_FIB_SLOT
#undef MSWORD_FIB_NO_SLOT
};
static_assert(std::size(kPairs) == msword_fib::kPairs, "the block has 93 pairs");

// The 32-bit words of a Word 97 block in file order.
constexpr Pair kLongs[] = {
    &FIB::cbMac,         &FIB::reserved1,     &FIB::reserved2,  &FIB::ccpText,       &FIB::ccpFtn,
    &FIB::ccpHdd,        &FIB::ccpMcr,        &FIB::ccpAtn,     &FIB::ccpEdn,        &FIB::ccpTxbx,
    &FIB::ccpHdrTxbx,    &FIB::pnFbpChpFirst, &FIB::pnChpFirst, &FIB::cpnBteChp,     &FIB::pnFbpPapFirst,
    &FIB::pnPapFirst,    &FIB::cpnBtePap,     &FIB::pnFbpLvcFirst, &FIB::pnLvcFirst, &FIB::cpnBteLvc,
    &FIB::fcIslandFirst, &FIB::fcIslandLim,
};
static_assert(std::size(kLongs) == msword_fib::kLongs, "the block has 22 long words");

// Reads exactly length bytes at offset of the WordDocument stream.
long readAt(wordDocInfo *info, uint32_t offset, uint32_t length, uint8_t *out) {
  uint32_t got = 0;
  long err = Ole_stream_readBlockFrom(info->wordDocument, offset, length, &got, out);
  if (err == 0 && got != length) err = Ole_Err_EndOfStream;
  return err;
}

long readU16At(wordDocInfo *info, uint32_t *offset, uint16_t *value) {
  uint8_t bytes[2];
  long err = readAt(info, *offset, sizeof bytes, bytes);
  if (err != 0) return err;
  *value = readUint16NoInc(bytes);
  *offset += 2;
  return 0;
}

// Reads a count, then as many values of the width as the reader keeps of them; the offset then stands right
// after the values read, where the next count is.
long readCounted(wordDocInfo *info, uint32_t *offset, uint16_t *count, uint16_t most, uint32_t width, uint8_t *values,
                 uint32_t *kept) {
  long err = readU16At(info, offset, count);
  if (err != 0) return err;
  *kept = *count < most ? *count : most;
  if ((err = readAt(info, *offset, width * *kept, values)) != 0) return err;
  *offset += width * *kept;
  return 0;
}

void placePairs(FIB *fib, pal::Cursor *cursor, int first, int last) {
  for (int k = first; k <= last; k++) {
    uint32_t fc = 0, lcb = 0;
    cursor->read(&fc, &lcb);
    const PairSlot &slot = kPairs[k - 1];
    if (slot.fc == nullptr) continue;
    fib->*slot.fc = fc;
    fib->*slot.lcb = lcb;
  }
}

}  // namespace

long readFibBase(wordDocInfo *info, uint32_t *offset) {
  uint8_t bytes[msword_fib::kBaseBytes];
  long err = readAt(info, *offset, sizeof bytes, bytes);
  if (err != 0) return err;
  const uint8_t *p = bytes;
  FIB &f = info->fib;
  f.wIdent = readUint16(&p);
  f.nFib = readUint16(&p);
  f.nProduct = readUint16(&p);
  f.lid = readUint16(&p);
  f.pnNext = readInt16(&p);
  f.flags = readUint16(&p);
  f.nFibBack = readUint16(&p);
  f.lKey = readUint32(&p);
  f.envr = *p++;
  f.flags2 = *p++;
  f.reserved3 = readUint16(&p);
  f.reserved4 = readUint16(&p);
  f.fcMin = readUint32(&p);
  f.fcMac = readUint32(&p);
  *offset += msword_fib::kBaseBytes;
  return 0;
}

long readWord80FIB(wordDocInfo *info) {
  FIB &f = info->fib;
  f = FIB{};
  uint32_t offset = 0;
  long err = readFibBase(info, &offset);
  if (err != 0) return err;
  uint8_t values[8u * msword_fib::kPairs];
  uint32_t kept = 0;
  if ((err = readCounted(info, &offset, &f.csw, msword_fib::kWords, 2, values, &kept)) != 0) return err;
  for (uint32_t i = 0; i < kept; i++) f.fibRgW[i] = readUint16NoInc(values + 2 * i);
  if ((err = readCounted(info, &offset, &f.cslw, msword_fib::kLongs, 4, values, &kept)) != 0) return err;
  for (uint32_t i = 0; i < kept; i++) f.*kLongs[i] = readUint32NoInc(values + 4 * i);
  if ((err = readCounted(info, &offset, &f.cbRgFcLcb, msword_fib::kPairs, 8, values, &kept)) != 0) return err;
  pal::Cursor cursor(values, 8 * kept, Ole_Err_EndOfStream);
  if (kept != 0) placePairs(&f, &cursor, 1, static_cast<int>(kept));
  return 0;
}

long readWord60FIB(wordDocInfo *info) {
  FIB &f = info->fib;
  f = FIB{};
  uint32_t offset = 0;
  long err = readFibBase(info, &offset);
  if (err != 0) return err;
  f.fibRgW[msword_fib::kRgWMagicCreated] = MSWord_Word6CreatorMagic;
  f.csw = msword_fib::kWords;
  uint8_t block[msword_fib::kWord6Bytes - msword_fib::kBaseBytes];
  if ((err = readAt(info, offset, sizeof block, block)) != 0) return err;
  // The block's offsets are counted from the start of the FIB.
  auto at = [&](uint32_t fibOffset) { return block + (fibOffset - msword_fib::kBaseBytes); };
  f.cbMac = readUint32NoInc(at(0x20));
  uint32_t *ccps[] = {&f.ccpText, &f.ccpFtn, &f.ccpHdd, &f.ccpMcr, &f.ccpAtn, &f.ccpEdn, &f.ccpTxbx, &f.ccpHdrTxbx};
  for (uint32_t i = 0; i < std::size(ccps); i++) *ccps[i] = readUint32NoInc(at(0x34 + 4 * i));
  pal::Cursor pairs(at(0x58), 8 * 38, Ole_Err_EndOfStream);
  placePairs(&f, &pairs, 1, 38);
  f.pnChpFirst = static_cast<uint32_t>(static_cast<int32_t>(readInt16NoInc(at(0x18A))));
  f.pnPapFirst = static_cast<uint32_t>(static_cast<int32_t>(readInt16NoInc(at(0x18C))));
  f.cpnBteChp = readUint16NoInc(at(0x18E));
  f.cpnBtePap = readUint16NoInc(at(0x190));
  struct Run {
    uint32_t offset;
    int first;
    int last;
  };
  // Pairs 41, 42, 51 and 56 are not in a Word 6 block.
  constexpr Run kRuns[] = {{0x192, 39, 40}, {0x1B2, 43, 50}, {0x1FA, 52, 55}, {0x222, 57, 73}};
  for (const Run &run : kRuns) {
    pal::Cursor cursor(at(run.offset), 8u * (run.last - run.first + 1), Ole_Err_EndOfStream);
    placePairs(&f, &cursor, run.first, run.last);
  }
  return 0;
}
