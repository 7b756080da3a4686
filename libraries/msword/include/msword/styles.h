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

// Applies the character style istd (with its base chain) to a run's properties; 0, 3866 or an applier's
// error.
long rebuildStyle(uint16_t istd, CHP *chp, wordDocInfo *info);
