// The code tables of the 8-bit and East Asian encodings, the conversion record that holds the
// two-byte tables, and the multibyte decoder and encoder.
#pragma once

#include "text/uconv.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct Uconv_IndexRow {
  uint16_t firstCode;
  uint16_t offset;
};
struct Uconv_ContRow {
  uint16_t firstCode;
  uint16_t firstUnicode;
};
struct Uconv_RoundTripRow {
  uint16_t code;
  uint16_t unicode;
};
struct Uconv_FourByteRow {
  uint16_t firstIndex;
  uint16_t delta;
};

// The encoding side of a two-byte table: reverse is the code of every encodable Unicode value,
// so that encoding never scans the table. For the Japanese table, jisCodes holds jisCodeCount
// pairs (Unicode << 16 | code), sorted, for the characters whose preferred code lies beyond
// JIS X 0208 (leads from 0xF0) but that have another code within it.
struct Uconv_ReverseMaps {
  uint16_t *reverse;
  uint32_t *jisCodes;
  int64_t jisCodeCount;
};

// Compressed two-byte table. index and contArea each carry one closing row after their last
// range. Its reverse maps are built on the first encoding into it, by whichever thread comes
// first, since most conversions only decode or never meet the encoding at all.
struct Uconv_MultibyteTable {
  const uint16_t *unicode;
  int64_t unicodeCount;
  const Uconv_IndexRow *index;
  int64_t indexCount;
  const Uconv_ContRow *contArea;
  const uint8_t *contLength;
  int64_t contCount;
  // The table's source data, from which the reverse maps are built.
  const void *source;
  bool jisAlternatives;
  mutable std::atomic<Uconv_ReverseMaps *> reverseMaps;
};

struct Uconv_State;

typedef long (*Uconv_HardCodedFn)(const void *src, size_t n, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced, Uconv_Encoding id, Uconv_FilterState *state, WenaxContext *ctx);
typedef uint16_t (*Uconv_JisToSjisFn)(uint32_t row, uint32_t cell);
typedef void (*Uconv_SjisToJisFn)(uint8_t *lead, uint8_t *trail);
typedef uint16_t (*Uconv_RoundTripFn)(uint16_t code, const Uconv_MultibyteTable *table);
typedef int (*Uconv_CompareFn)(const void *key, const void *row);

// The conversion record of an engine context; zero-filled when created.
struct Uconv_State {
  Uconv_MultibyteTable *japanese;
  Uconv_MultibyteTable *big5;
  Uconv_MultibyteTable *korean;
  Uconv_MultibyteTable *gb;
  Uconv_HardCodedFn toUnicode;
  Uconv_HardCodedFn fromUnicode;
  Uconv_SjisToJisFn sjisToJis;
  Uconv_JisToSjisFn jisToSjis;
  Uconv_SjisToJisFn sjisToEuc;
  Uconv_RoundTripFn roundTrip;
  const Uconv_FourByteRow *gbFourByte;
  int32_t gbFourByteCount;
  Uconv_CompareFn gbFourByteCompare;
};

// Register one two-byte table into the record: 0, or 1 when memory runs out. A kind already
// registered changes nothing.
long Uconv_registerShiftJis(Uconv_State *state);
long Uconv_registerCp949(Uconv_State *state);
long Uconv_registerBig5(Uconv_State *state);
long Uconv_registerGb18030(Uconv_State *state);
// Frees a descriptor made by a registration.
void Uconv_freeMultibyteTable(Uconv_MultibyteTable *table);

// Decoding and encoding steps for ids 32 to 37 through the context's entries. state is the
// ISO-2022-JP filter state or NULL.
long Uconv_convertHardCodedToUnicode(const void *src, size_t n, void *dst, size_t dstBytes, size_t *consumed,
                                     size_t *produced, Uconv_Encoding id, Uconv_FilterState *state, WenaxContext *ctx);
long Uconv_convertHardCodedFromUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                       size_t *produced, Uconv_Encoding id, Uconv_FilterState *state,
                                       WenaxContext *ctx);
long Uconv_convertHardCodedToUnicodeInternal(const void *src, size_t n, void *dst, size_t dstBytes, size_t *consumed,
                                             size_t *produced, Uconv_Encoding id, Uconv_FilterState *state,
                                             WenaxContext *ctx);
long Uconv_convertHardCodedFromUnicodeInternal(const void *src, size_t srcBytes, void *dst, size_t dstBytes,
                                               size_t *consumed, size_t *produced, Uconv_Encoding id,
                                               Uconv_FilterState *state, WenaxContext *ctx);

// Two-byte lookup, code to Unicode; U+FFFD when the code has no character.
uint16_t uconv_search(uint16_t code, const Uconv_MultibyteTable *table, const Uconv_State *state);
// Unicode to code through the reverse map; 0 when the character has no code.
uint16_t uconv_reverseSearch(uint32_t u, const Uconv_MultibyteTable *table);
// The same for EUC-JP and ISO-2022-JP, which reach only the codes of JIS X 0208.
uint16_t uconv_reverseSearchJis(uint32_t u, const Uconv_MultibyteTable *table);

// Binary-search comparisons of a key against a row that is followed by another row.
int uconv_cmpCode(const void *key, const void *row);         // uint16_t code, Uconv_ContRow
int uconv_cmpShift(const void *key, const void *row);        // uint16_t code, Uconv_IndexRow
int uconv_cmp4bytesIndex(const void *key, const void *row);  // uint32_t Unicode, Uconv_FourByteRow

uint16_t uconv_jis2sjis(uint32_t row, uint32_t cell);
void uconv_sjis2jis(uint8_t *lead, uint8_t *trail);
void uconv_sjis2euc(uint8_t *lead, uint8_t *trail);
uint16_t uconv_rtripTable(uint16_t code, const Uconv_MultibyteTable *table);
