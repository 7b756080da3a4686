// Formula bytecode: token codes and sizes, the reference search, area iteration, the BIFF8 translation in
// both directions and the look-ups by function number and format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compacttable/formulas.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TokenCode, FoldsTheOperandClasses) {
  EXPECT_EQ(SSheet_getTokenCode(0x44), 0x24);
  EXPECT_EQ(SSheet_getTokenCode(0x64), 0x24);
  EXPECT_EQ(SSheet_getTokenCode(0x25), 0x25);
  EXPECT_EQ(SSheet_getTokenCode(0x03), 0x03);
  EXPECT_EQ(SSheet_getTokenCode(0x80), 0x40);
}

struct SizeCase {
  Bytes token;
  long err;
  size_t size;
};

TEST(NextToken, MeasuresVariableTokensAndRefusesMalformedOnes) {
  const SizeCase cases[] = {
      {{0x19, 0x04, 0x02, 0x00, 0, 0, 0, 0, 0, 0}, 0, 10},  // CHOOSE with 2 cases
      {{0x19, 0x04, 0x02}, ssheet_err::kName, 0},           // CHOOSE with 3 bytes left
      {{0x17, 3, 1, 'a', 0, 'b', 0, 'c', 0}, 0, 9},         // 3 UTF-16 characters
      {{0x17, 3, 0, 'a', 'b', 'c'}, 0, 6},                  // 3 8-bit characters
      {{0x17, 3, 0, 'a', 'b'}, ssheet_err::kName, 0},       // cut short
      {{0x19, 0x03, 0, 0}, ssheet_err::kName, 0},           // unknown tAttr kind
      {{0x19, 0x40, 0, 1}, 0, 4},
      {{0x18, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 15},
      {{0x18, 0x02, 0, 0, 0, 0}, 0, 6},
      {{0x80}, ssheet_err::kName, 0},
      {{0x44, 0, 0, 0, 0, 0}, 0, 6},
      {{0x25}, 0, 11},  // fixed tokens are not bounded against the end
  };
  for (const SizeCase &c : cases) {
    const uint8_t *p = c.token.data();
    EXPECT_EQ(SSheet_nextToken(&p, c.token.data() + c.token.size()), c.err) << int(c.token[0]);
    EXPECT_EQ(static_cast<size_t>(p - c.token.data()), c.err == 0 ? c.size : 0);
  }
  const uint8_t one = 0x03;
  const uint8_t *p = &one;
  EXPECT_EQ(SSheet_nextToken(&p, &one), 14);
  EXPECT_EQ(SSheet_nextToken(nullptr, &one), ssheet_err::kMissingArgument);
}

TEST(FindCellRef, StopsAtEachReferenceAndEndsPastTheStream) {
  // 1 + A1 - B1:C2
  const Bytes code = {0x1E, 1, 0, 0x44, 0, 0, 0, 0, 0xC0, 0x03, 0x45, 0, 0, 0, 1, 0, 0, 1, 0xC0, 2, 0xC0, 0x04};
  uint16_t pos = 0;
  uint8_t base = 0;
  ASSERT_EQ(SSheet_findCellRef(code.data(), static_cast<uint16_t>(code.size()), &pos, &base), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(base, 0x24);
  pos = 9;
  ASSERT_EQ(SSheet_findCellRef(code.data(), static_cast<uint16_t>(code.size()), &pos, &base), 0);
  EXPECT_EQ(base, 0x25);
  pos = 21;
  ASSERT_EQ(SSheet_findCellRef(code.data(), static_cast<uint16_t>(code.size()), &pos, &base), 0);
  EXPECT_GE(pos, code.size());
}

Bytes area(uint32_t r1, uint32_t r2, uint16_t c1, uint16_t c2) {
  Bytes b(10);
  SSheet_writeU24(b.data(), r1);
  SSheet_writeU24(b.data() + 3, r2);
  SSheet_writeU16(b.data() + 6, c1);
  SSheet_writeU16(b.data() + 8, c2);
  return b;
}

TEST(AreaIterator, WalksDownEachColumnAndAdvancesTheCounter) {
  SSheet_AreaIterator it = {};
  uint16_t counter = 0;
  Bytes a = area(0, 2, 0, 0);  // A1:A3
  SSheet_AreaCell c = SSheet_extractCellArea(&it, 0x25, a.data(), &counter, 0);
  EXPECT_EQ(c.row, 0);
  EXPECT_EQ(it.moreCells, 1);
  c = SSheet_getNextAreaPos(&it, &counter, 0);
  EXPECT_EQ(c.row, 1);
  EXPECT_EQ(it.moreCells, 1);
  c = SSheet_getNextAreaPos(&it, &counter, 0);
  EXPECT_EQ(c.row, 2);
  EXPECT_EQ(it.moreCells, 0);
  EXPECT_EQ(counter, 11);

  // Two columns: down the first, then the second.
  Bytes b = area(0, 1, 0, 1);
  std::vector<std::pair<int, int>> cells;
  c = SSheet_extractCellArea(&it, 0x45, b.data(), nullptr, 1);
  cells.push_back({c.column, c.row});
  while (it.moreCells != 0) {
    c = SSheet_getNextAreaPos(&it, nullptr, 1);
    if (it.moreCells != 0) cells.push_back({c.column, c.row});
  }
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

  counter = 0;
  Bytes single = area(1, 1, 1, 1);  // B2:B2
  SSheet_extractCellArea(&it, 0x25, single.data(), &counter, 0);
  EXPECT_EQ(it.moreCells, 0);
  EXPECT_EQ(counter, 11);

  // tArea3d carries its sheet and a reversed area steps backwards.
  Bytes three = {5, 0};
  Bytes rev = area(2, 0, 0, 0);
  three.insert(three.end(), rev.begin(), rev.end());
  c = SSheet_extractCellArea(&it, 0x3B, three.data(), nullptr, 0);
  EXPECT_EQ(c.sheet, 5);
  EXPECT_EQ(it.step, -1);
  c = SSheet_getNextAreaPos(&it, nullptr, 0);
  EXPECT_EQ(c.row, 1);
}

// Every corner order ends, each column walked in its row direction before the next column.
TEST(AreaIterator, EndsForEveryCornerOrder) {
  using Cells = std::vector<std::pair<int, int>>;
  struct {
    uint32_t r1, r2;
    uint16_t c1, c2;
    Cells expected;  // (column, row)
  } const cases[] = {
      {0, 1, 0, 1, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {1, 0, 0, 1, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}},
      {0, 1, 1, 0, {{1, 0}, {1, 1}, {0, 0}, {0, 1}}},
      {1, 0, 1, 0, {{1, 1}, {1, 0}, {0, 1}, {0, 0}}},
  };
  for (const auto &c : cases) {
    for (int every : {0, 1}) {
      SSheet_AreaIterator it = {};
      Bytes a = area(c.r1, c.r2, c.c1, c.c2);
      SSheet_AreaCell cell = SSheet_extractCellArea(&it, 0x25, a.data(), nullptr, every);
      Cells cells = {{cell.column, cell.row}};
      // Stops well past the four cells should the walk not end.
      for (int steps = 0; it.moreCells != 0 && steps < 16; steps++) {
        cell = SSheet_getNextAreaPos(&it, nullptr, every);
        if (every == 0 || it.moreCells != 0) cells.push_back({cell.column, cell.row});
      }
      EXPECT_EQ(it.moreCells, 0) << c.r1 << " " << c.r2 << " " << c.c1 << " " << c.c2 << " every " << every;
      EXPECT_EQ(cells, c.expected) << c.r1 << " " << c.r2 << " " << c.c1 << " " << c.c2 << " every " << every;
    }
  }
}

// A formula record over a copy of the bytes, its length and allocated fields the token and total lengths.
struct Record {
  CompactTable_CellFormula f = {};
  ~Record() { Pal_Mem_free(f.buffer.bytecode); }
};

Bytes narrowOf(const CompactTable_CellFormula &f, uint16_t *removed, long *err) {
  Bytes out(f.allocated + 16);
  *err = SSheet_translateBytecode(const_cast<CompactTable_CellFormula *>(&f), out.data(), out.data() + out.size(),
                                  removed);
  out.resize(f.allocated - *removed);
  return out;
}

TEST(Translate, WidensAndNarrowsReferences) {
  // tRef of row 4, column 2 with a relative column.
  Bytes biff = {0x44, 4, 0, 2, 0x40};
  Record r;
  r.f.length = 5;
  r.f.allocated = 5;
  ASSERT_EQ(SSheet_translateBytecode(&r.f, biff.data(), biff.data() + biff.size(), nullptr), 0);
  ASSERT_EQ(r.f.length, 6);
  EXPECT_EQ(Bytes(r.f.buffer.bytecode, r.f.buffer.bytecode + 6), (Bytes{0x44, 4, 0, 0, 2, 0x40}));
  uint16_t removed = 0;
  long err = 0;
  EXPECT_EQ(narrowOf(r.f, &removed, &err), biff);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(removed, 1);
}

TEST(Translate, WideningIntoTheCallersRoomMatchesTheRecordsOwn) {
  // IF(A1, B1, 3) with its jumps and a trailing array byte: the same bytes either way.
  Bytes biff = {0x44, 0, 0, 0,    0xC0, 0x19, 0x02, 9,    0, 0x44, 0,    0, 1, 0xC0, 0x19,
                0x08, 7, 0, 0x1E, 3,    0,    0x19, 0x08, 3, 0,    0x42, 3, 1, 0,    0xAB};
  const uint16_t tokens = static_cast<uint16_t>(biff.size() - 1), total = static_cast<uint16_t>(biff.size());
  Record r;
  r.f.length = tokens;
  r.f.allocated = total;
  ASSERT_EQ(SSheet_translateBytecode(&r.f, biff.data(), biff.data() + biff.size(), nullptr), 0);
  const size_t room = SSheet_widenedBytecodeRoom(tokens, total);
  Bytes out(room, 0xEE);
  uint16_t length = 0, allocated = 0;
  ASSERT_EQ(SSheet_widenBytecodeInto(biff.data(), biff.data() + biff.size(), tokens, total, out.data(), room, &length,
                                     &allocated),
            0);
  EXPECT_EQ(length, r.f.length);
  ASSERT_EQ(allocated, r.f.allocated);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + allocated), Bytes(r.f.buffer.bytecode, r.f.buffer.bytecode + allocated));
  // Too little room, a cut buffer and a token stream shorter than two bytes are refused.
  EXPECT_EQ(SSheet_widenBytecodeInto(biff.data(), nullptr, tokens, total, out.data(), room - 1, &length, &allocated),
            14);
  EXPECT_EQ(
      SSheet_widenBytecodeInto(biff.data(), biff.data() + 4, tokens, total, out.data(), room, &length, &allocated), 14);
  EXPECT_EQ(SSheet_widenBytecodeInto(biff.data(), nullptr, 1, 1, out.data(), room, &length, &allocated),
            ssheet_err::kName);
  EXPECT_EQ(SSheet_widenBytecodeInto(nullptr, nullptr, tokens, total, out.data(), room, &length, &allocated),
            ssheet_err::kMissingArgument);
}

TEST(Translate, NarrowingDropsTheColumnHighBits) {
  Record r;
  Bytes internal = {0x24, 0, 0, 0, 0x01, 0x41};  // column 257, relative
  r.f.buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(internal.size()));
  std::memcpy(r.f.buffer.bytecode, internal.data(), internal.size());
  r.f.length = r.f.allocated = 6;
  uint16_t removed = 0;
  long err = 0;
  EXPECT_EQ(narrowOf(r.f, &removed, &err), (Bytes{0x24, 0, 0, 0x01, 0x40}));
}

TEST(Translate, MovesJumpsOverTheReferencesTheySpanAndKeepsChoose) {
  // IF(A1, B1+C1:D2, 3) in BIFF8: the IF jump spans one tRef and one tArea.
  Bytes biff = {0x44, 0,    0,  0, 0xC0,                    // A1
                0x19, 0x02, 21, 0,                          // IF: 5 + 9 + 1 + 4 = 19... then skip
                0x44, 0,    0,  1, 0xC0,                    // B1
                0x45, 0,    0,  1, 0,    2, 0xC0, 3, 0xC0,  // C1:D2
                0x03,                                       // +
                0x19, 0x08, 7,  0,                          // skip over 3, skip 3 and tFuncVar
                0x1E, 3,    0,                              // 3
                0x19, 0x08, 3,  0,                          // skip 3
                0x42, 3,    1,  0,                          // IF
                0x19, 0x04, 1,  0, 4,    0, 8,    0};       // a CHOOSE table is copied as it stands
  biff[7] = 5 + 9 + 1 + 4;
  Record r;
  r.f.length = r.f.allocated = static_cast<uint16_t>(biff.size());
  ASSERT_EQ(SSheet_translateBytecode(&r.f, biff.data(), nullptr, nullptr), 0);
  ASSERT_EQ(r.f.length, biff.size() + 4);
  const uint8_t *w = r.f.buffer.bytecode;
  EXPECT_EQ(w[8], 19 + 3);  // the IF jump grew by the tRef's 1 and the tArea's 2
  EXPECT_EQ(w[6 + 4 + 6 + 11 + 1 + 2], 7);
  EXPECT_EQ(Bytes(w + r.f.length - 8, w + r.f.length), Bytes(biff.end() - 8, biff.end()));
  uint16_t removed = 0;
  long err = 0;
  EXPECT_EQ(narrowOf(r.f, &removed, &err), biff);
  EXPECT_EQ(removed, 4);
}

TEST(Translate, KeepsTheTrailingArrayDataAndRefusesBadInput) {
  Bytes biff = {0x60, 0, 0, 0, 0, 0, 0, 0, 0x44, 0, 0, 0, 0xC0, 0x05, 0, 0, 0, 0x04, 1, 0, 0, 0, 0, 0, 0, 0};
  Record r;
  r.f.length = 14;
  r.f.allocated = static_cast<uint16_t>(biff.size());
  ASSERT_EQ(SSheet_translateBytecode(&r.f, biff.data(), biff.data() + biff.size(), nullptr), 0);
  EXPECT_EQ(r.f.length, 15);
  EXPECT_EQ(r.f.allocated, biff.size() + 1);
  EXPECT_EQ(r.f.buffer.bytecode[15 + 3], 0x04);

  // A reference cut short by the end of the stream, an unknown tAttr kind, a bad code, and token streams that
  // the record would read as a shared member (length 0) or a kept text (length 1).
  for (Bytes bad : {Bytes{0x44, 0, 0}, Bytes{0x19, 0x07, 0, 0}, Bytes{0x90, 0}, Bytes{0x16}, Bytes{}}) {
    Record b;
    b.f.length = b.f.allocated = static_cast<uint16_t>(bad.size());
    uint8_t none = 0;
    uint8_t *start = bad.empty() ? &none : bad.data();
    EXPECT_EQ(SSheet_translateBytecode(&b.f, start, start + (bad.empty() ? 1 : bad.size()), nullptr),
              ssheet_err::kName);
    EXPECT_EQ(b.f.buffer.bytecode, nullptr);
  }
  Record n;
  uint16_t removed = 0;
  uint8_t one = 0;
  EXPECT_EQ(SSheet_translateBytecode(nullptr, &one, &one + 1, nullptr), ssheet_err::kMissingArgument);
  EXPECT_EQ(SSheet_translateBytecode(&n.f, &one, nullptr, &removed), ssheet_err::kMissingArgument);
  EXPECT_EQ(SSheet_translateBytecode(&n.f, &one, &one, nullptr), ssheet_err::kBadArgument);
  // No room to narrow into.
  Bytes internal = {0x24, 0, 0, 0, 0, 0};
  n.f.buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(6));
  std::memcpy(n.f.buffer.bytecode, internal.data(), 6);
  n.f.length = n.f.allocated = 6;
  uint8_t small[4];
  EXPECT_EQ(SSheet_translateBytecode(&n.f, small, small + 4, &removed), 14);
  // A text formula's buffer is not narrowed as bytecode.
  n.f.length = CompactTable_FormulaLength_Text;
  EXPECT_EQ(SSheet_translateBytecode(&n.f, small, small + 4, &removed), ssheet_err::kBadArgument);
}

TEST(Lookups, FunctionFormatsCategoriesAndAreaNeed) {
  EXPECT_EQ(SSheet_getFuncFormat(74), 22);
  EXPECT_EQ(SSheet_getFuncFormat(65), 14);
  EXPECT_EQ(SSheet_getFuncFormat(11), 8);
  EXPECT_EQ(SSheet_getFuncFormat(4), -1);
  EXPECT_EQ(SSheet_getFormatCategory(164), 164);
  EXPECT_EQ(SSheet_getFormatCategory(100), -1);
  EXPECT_EQ(SSheet_getFormatCategory(14), 6);
  EXPECT_EQ(SSheet_getFormatCategory(49), 10);
  EXPECT_EQ(SSheet_getFormatCategory(-3), -1);
  EXPECT_EQ(SSheet_getFormatCategory(58), 6);
  EXPECT_EQ(SSheet_requireAreaInformation(102), 1);
  EXPECT_EQ(SSheet_requireAreaInformation(4), 0);
  EXPECT_EQ(SSheet_getFixedArgumentCount(346), 2);  // COUNTIF
  EXPECT_EQ(SSheet_getFixedArgumentCount(74), 0);
  EXPECT_EQ(SSheet_getFixedArgumentCount(350), 4);
  EXPECT_EQ(SSheet_getFixedArgumentCount(1), -1);  // IF always carries its count
  EXPECT_EQ(SSheet_getFixedArgumentCount(398), -1);
  EXPECT_EQ(SSheet_getFixedArgumentCount(-1), -1);
  EXPECT_EQ(SSheet_isRowRefRelative(0xC0), 1);
  EXPECT_EQ(SSheet_isColRefRelative(0x80), 0);
}

}  // namespace
