// Bidirectional classes of UTF-16 units of the basic multilingual plane and their mirror images, from the
// generated tables: what the bidirectional algorithm of layout and the font engine's shaping both need.
#pragma once

#include <cstdint>

// Bidirectional classes in the numbering every class array and table here uses.
enum Bidi_Class : int32_t {
  kBidi_ON = 0,
  kBidi_L = 1,
  kBidi_R = 2,
  kBidi_AN = 3,
  kBidi_EN = 4,
  kBidi_AL = 5,
  kBidi_NSM = 6,
  kBidi_CS = 7,
  kBidi_ES = 8,
  kBidi_ET = 9,
  kBidi_BN = 10,
  kBidi_S = 11,
  kBidi_WS = 12,
  kBidi_B = 13,
  kBidi_RLO = 14,
  kBidi_RLE = 15,
  kBidi_LRO = 16,
  kBidi_LRE = 17,
  kBidi_PDF = 18,
};

// Classification flag: keep the S and WS classes (else they count as ON).
constexpr uint32_t kBidi_KeepSeparators = 1u << 0;

// One range of the class table: units first to last (inclusive) have the class.
struct Bidi_PropRange {
  uint16_t first;
  uint16_t last;
  int32_t cls;
};
// The class table, sorted and disjoint; a unit in no range is L.
extern const Bidi_PropRange bidiPropList[];
extern const int32_t bidiPropListCount;

// The class of a unit with B, S and WS all given as ON.
int32_t Bidi_classFromChN(char16_t unit);
// The class of each unit with B given as ON, and S and WS given as ON unless bit 0 of keep is set.
void Bidi_classifyCharacters(const char16_t *units, int32_t *classes, int32_t count, uint32_t keep);
// The mirror image of a unit, 0 when it has none.
char16_t Bidi_mirrorChar(char16_t unit);

