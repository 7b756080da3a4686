// The resolved styles of a DOC file's style sheet as the reader keeps them: one entry per slot with the
// style's complete paragraph and character properties, and the application of a character style to a run.
#pragma once

#include <cstdint>

#include "msword/properties.h"

struct wordDocInfo;

// The built-in styles the property modifiers treat apart, by their sti.
namespace msword_sti {
constexpr uint16_t kNormal = 0;
constexpr uint16_t kDefaultParagraphFont = 65;
constexpr uint16_t kHyperlink = 85;
}  // namespace msword_sti

// One slot of the style sheet, resolved.
struct StyleEntry {
  uint32_t defined;
  uint32_t inProgress;  // guards the base-chain walks against cycles
  uint16_t sti;
  uint16_t istdBase;
  char16_t *name;  // owned
  PAP pap;
  CHP chp;
  // Table styles only: the character properties of the 12 conditional regions, owned; else null.
  CHP *regions;
};

// The kinds of style (stk).
namespace msword_stk {
constexpr uint16_t kParagraph = 1;
constexpr uint16_t kCharacter = 2;
constexpr uint16_t kTable = 3;
constexpr uint16_t kNumbering = 4;
}  // namespace msword_stk

// The fixed part of a style definition (STD) as the reader keeps it.
struct STD {
  uint16_t sti;
  uint16_t flags;  // bits 12 to 15 of the first word
  uint16_t stk;
  uint16_t istdBase;
  uint16_t cupx;
  uint16_t istdNext;
  uint16_t bchUpe;
  uint16_t grfstd;  // Word 97 only
};

// Resolves slot istd of the sheet of lcb bytes, its base chain first; an empty or missing slot stays
// undefined without error. 0, 1, 3844 (a name longer than its slot), 3866 (istd outside the sheet) or an
// applier's error.
long buildStyle(uint16_t istd, const uint8_t *sheet, uint32_t lcb, wordDocInfo *info);
// Reads the fixed part of an STD at the cursor and moves it past the sheet's cbSTDBaseInFile bytes; 0, or
// 1 for a null cursor. The caller makes sure the bytes are there.
long readSTD(const uint8_t **cursor, STD *std, const wordDocInfo *info);
// The n-th property difference (UPX, at its size word) of the slot at its cbStd, or null when the slot
// does not hold it whole.
const uint8_t *findUPX(const uint8_t *slot, uint32_t n, const wordDocInfo *info);

// Applies the character style istd (with its base chain) to a run's properties; 0, 3866 or an applier's
// error.
long rebuildStyle(uint16_t istd, CHP *chp, wordDocInfo *info);
