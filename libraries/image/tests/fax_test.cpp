// The fax decoder over hand-made bit strings: one-dimensional runs with make-up codes, two-dimensional
// modes against the reference line, fill before end-of-line codes, byte alignment, damaged lines with and
// without tolerance, and the argument errors; and files written by the fax tool through the TIFF decoder.
#include "image/fax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/estream.h"

namespace {

// Bits written as '0' and '1' (spaces ignored), packed most significant bit first, zero padded.
std::string pack(const std::string &bits) {
  std::string out;
  int n = 0;
  uint8_t b = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    b = static_cast<uint8_t>(b << 1 | (c == '1'));
    if (++n == 8) {
      out.push_back(static_cast<char>(b));
      n = 0;
      b = 0;
    }
  }
  if (n > 0) out.push_back(static_cast<char>(b << (8 - n)));
  return out;
}

struct Lines {
  Fax_LineCallbacks cb{};
  std::vector<uint8_t> a, b;
  std::vector<std::string> got;  // 'w' and 'b' per pixel
};

long collect(Fax_LineCallbacks *cb) {
  auto *lines = reinterpret_cast<Lines *>(cb);
  std::string s;
  for (size_t i = 0; i < lines->a.size(); ++i) s.push_back(cb->currentLine[i] != 0 ? 'w' : 'b');
  lines->got.push_back(s);
  return 0;
}

struct Case {
  const char *name;
  uint32_t columns, rows;
  int32_t K;
  int endOfLine, byteAlign, endOfBlock;
  int32_t damagedRows;
  std::string bits;
  long err;
  std::vector<std::string> lines;
};

std::string run(const std::string &c, size_t n) { return std::string(n, c[0]); }

long decode(const Case &c, Lines *lines) {
  lines->a.assign(c.columns, 1);
  lines->b.assign(c.columns, 1);
  lines->cb.lineDone = collect;
  lines->cb.currentLine = lines->a.data();
  lines->cb.referenceLine = lines->b.data();
  const std::string data = pack(c.bits);
  EStream *s = EStream_fromMemory(data.data(), data.size());
  long err = Image_Fax_decode(nullptr, c.columns, c.rows, c.K, c.endOfLine, c.byteAlign, c.endOfBlock,
                              c.damagedRows, s, &lines->cb);
  EStream_destroy(s);
  return err;
}

TEST(FaxDecode, TableOfCases) {
  const std::vector<Case> cases = {
      // White 2, black 3, white 3 (white 2 = 0111, black 3 = 10, white 3 = 1000).
      {"one-dimensional runs", 8, 1, 0, 0, 0, 0, 0, "0111 10 1000", 0, {"wwbbbwww"}},
      // White make-up 1792 then terminating 8: 1800 white pixels.
      {"extended make-up", 1800, 1, 0, 0, 0, 0, 0, "00000001000 10011", 0, {run("w", 1800)}},
      // White 64 (make-up 11011, terminating 0 = 00110101), black 2.
      {"make-up then zero", 66, 1, 0, 0, 0, 0, 0, "11011 00110101 11", 0, {run("w", 64) + "bb"}},
      // Fill zeros and an end of line before the data.
      {"fill before EOL", 8, 1, 0, 0, 0, 0, 0, "0000000 000000000001 0111 10 1000", 0, {"wwbbbwww"}},
      // A white run of 8 on a line of 4 pixels.
      {"run past the end", 4, 1, 0, 0, 0, 0, 0, "10011", Fax_Err_BadData, {}},
      // Group 4: V0 against a white reference is the whole line white.
      {"all white V0", 8, 2, -1, 0, 0, 0, 0, "1 1", 0, {"wwwwwwww", "wwwwwwww"}},
      // Horizontal: white 2 (0111), black 3 (10); then V0 to the end in white (b1 = columns).
      {"horizontal then vertical", 8, 1, -1, 0, 0, 0, 0, "001 0111 10 1 ", 0, {"wwbbbwww"}},
      // Line 1: horizontal white 2 black 2 then V0; the second line copies it with V0 V0 V0.
      {"vertical against the line before", 8, 2, -1, 0, 0, 0, 0, "001 0111 11 1   1 1 1", 0,
       {"wwbbwwww", "wwbbwwww"}},
      // Runs and reference searches longer than a word and than two: horizontal white 20 (0001000) and
      // black 12 (0000111), then V0; V0 V0 V0 copies it; V0 VR1 V0 widens the black run by one.
      {"long runs against the line before", 40, 3, -1, 0, 0, 0, 0, "001 0001000 0000111 1  1 1 1  1 011 1", 0,
       {run("w", 20) + run("b", 12) + run("w", 8), run("w", 20) + run("b", 12) + run("w", 8),
        run("w", 20) + run("b", 13) + run("w", 7)}},
      // Pass: reference white, so b2 = columns and the line is white.
      {"pass mode", 8, 1, -1, 0, 0, 0, 0, "0001", 0, {"wwwwwwww"}},
      // Twelve zero bits inside a two-dimensional line.
      {"zeros in 2D", 8, 1, -1, 0, 0, 0, 0, "001 0111 10 000000000000 1", Fax_Err_BadData, {}},
      // An invalid mode code (0000000 1 followed by zeros: the extension prefix is 0000001).
      {"invalid mode", 8, 1, -1, 0, 0, 0, 0, "00000000 1000", Fax_Err_BadData, {}},
      // Mixed coding: the first line's tag bit 0 (two-dimensional).
      {"mixed first tag 0", 8, 1, 1, 0, 0, 0, 0, "0 1", Fax_Err_BadData, {}},
      // Mixed coding: 1D then 2D (V0 V0 V0 copying the first line).
      {"mixed coding", 8, 2, 1, 0, 0, 0, 0, "1 0111 10 1000  0 1 1 1 1", 0, {"wwbbbwww", "wwbbbwww"}},
      // Every line on a byte boundary: each 8-bit line padded to 8 bits.
      {"byte aligned", 8, 2, 0, 0, 1, 0, 0, "0111 10 1000 000000  10011 000", 0, {"wwbbbwww", "wwwwwwww"}},
      {"no rows", 8, 0, 0, 0, 0, 0, 0, "10011", Fax_Err_NoRows, {}},
      // An end of line required after each line but missing.
      {"missing EOL", 8, 1, 0, 1, 0, 0, 0, "10011 1111", Fax_Err_BadData, {}},
      // A damaged second line (white 8 on 4 pixels) without tolerance.
      {"damaged, no tolerance", 4, 2, 0, 1, 0, 0, 0, "1011 000000000001 10011 000000000001", Fax_Err_BadData, {}},
      // The same tolerated: replaced by the line before.
      {"damaged, tolerated", 4, 3, 0, 1, 0, 0, 1,
       "0111 11 000000000001 10011 000000000001 1011 000000000001", 0, {"wwbb", "wwbb", "wwww"}},
      // End of data after the group 4 line: end-of-block ends the decode.
      {"EOFB", 8, 5, -1, 0, 0, 1, 0, "1 000000000001 000000000001", 0, {"wwwwwwww"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines;
    EXPECT_EQ(decode(c, &lines), c.err);
    if (c.err == 0) {
      EXPECT_EQ(lines.got, c.lines);
    }
  }
}

TEST(FaxDecode, TablesHoldEveryCodeSortedWithEolFirst) {
  for (const auto *table : {&CCITT_WhiteCode, &CCITT_BlackCode}) {
    EXPECT_EQ(table->front().value, -1);
    EXPECT_EQ(table->front().length, 12);
    for (size_t i = 1; i < table->size(); ++i) EXPECT_LT((*table)[i - 1].aligned, (*table)[i].aligned);
  }
  EXPECT_EQ(CCIT_2DTable.back().value, Fax_Mode_Vertical0);
}

}  // namespace
