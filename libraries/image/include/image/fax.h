// The fax decoder: bi-level data coded one-dimensionally (modified Huffman), in mixed one- and
// two-dimensional lines, or two-dimensionally throughout, decoded line by line into lines of one byte a
// pixel that a callback takes one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct EStream;

// Error codes.
constexpr long Fax_Err_NoRows = 8448;     // no rows asked for
constexpr long Fax_Err_BadData = 8451;    // damaged data: see Image_Fax_decode

// One line and the line before it, columns bytes each: 1 white, 0 black. The caller makes both and sets
// the reference line white before the first line; after every delivered line the two are exchanged.
struct Fax_LineCallbacks {
  // Called with every finished line in currentLine; an error code ends decoding with it, 0 goes on.
  long (*lineDone)(Fax_LineCallbacks *lines);
  uint8_t *currentLine;
  uint8_t *referenceLine;
  void *userData;
};

// One code of a table: the code left-aligned in 13 bits (12 for the two-dimensional modes), its length
// and its meaning (a run length, or a mode).
struct Fax_Code {
  uint16_t aligned;
  uint8_t length;
  int16_t value;
};

// The white and black codes (terminating, make-up and the extended make-up codes both share), the end of
// line first with the value -1, sorted by aligned code; and the two-dimensional mode codes.
constexpr size_t Fax_RunCodes = 105;
constexpr size_t Fax_ModeCodes = 11;
extern const std::array<Fax_Code, Fax_RunCodes> CCITT_WhiteCode;
extern const std::array<Fax_Code, Fax_RunCodes> CCITT_BlackCode;
extern const std::array<Fax_Code, Fax_ModeCodes> CCIT_2DTable;

// The two-dimensional modes of CCIT_2DTable.
enum Fax_Mode : int16_t {
  Fax_Mode_Pass = 0,
  Fax_Mode_Horizontal = 1,
  Fax_Mode_Vertical0 = 2,  // then VR1 to VR3 and VL1 to VL3
  Fax_Mode_VR1 = 3,
  Fax_Mode_VR2 = 4,
  Fax_Mode_VR3 = 5,
  Fax_Mode_VL1 = 6,
  Fax_Mode_VL2 = 7,
  Fax_Mode_VL3 = 8,
  Fax_Mode_Extension = 9,
  Fax_Mode_Eol = 10,
};

// Decodes rows lines of columns pixels from the stream's position. K below 0: every line two-dimensional;
// 0: every line one-dimensional; above 0: each line starts with a tag bit, 1 for one-dimensional. With
// endOfLine every line must be followed by an end of line; encodedByteAlign starts every line on a byte
// boundary; endOfBlock ends decoding at the end-of-block (or return-to-control) codes; damaged lines are
// replaced (by the line before or white) up to damagedRowsBeforeError of them when K >= 0 and endOfLine
// is set, else the first ends decoding with 8451. 0, 8448 for no rows, 8451 for damaged data, 51 when the
// thread is asked to stop, or the bit reader's or the callback's error.
long Image_Fax_decode(WenaxContext *ctx, uint32_t columns, uint32_t rows, int32_t K, int endOfLine,
                      int encodedByteAlign, int endOfBlock, int32_t damagedRowsBeforeError, EStream *stream,
                      Fax_LineCallbacks *lines);
