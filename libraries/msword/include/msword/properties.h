// The in-memory property records of the DOC reader that the property modifiers fill: character (CHP),
// paragraph (PAP), section (SEP), table row (TAP) and picture (PIC) properties.
#pragma once

#include <cstdint>

// The null style index.
constexpr uint16_t MSWord_NoStyle = 0x0FFF;

struct CHP;
struct SEP;
struct TAP;
struct PIC;

// Paragraph properties.
struct PAP {
  uint16_t istd;  // the paragraph style
};
