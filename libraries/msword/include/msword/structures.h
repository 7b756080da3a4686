// The small fixed structures of the DOC format that stand inside modifier operands and tables: borders in
// their four historical forms, colours, table cell descriptors in three forms, table autoformat, shading
// in two forms and the Office Art anchor.
//
// Each reader decodes one structure at a cursor into its in-memory record and leaves the cursor after the
// whole structure, also where a border reads as none. The caller makes sure the bytes are there.
#pragma once

#include <cstdint>

#include "msword/properties.h"

// The structures' sizes in the file.
namespace msword_size {
constexpr uint32_t kBrc = 8;
constexpr uint32_t kBrc80 = 4;
constexpr uint32_t kBrcW6 = 2;
constexpr uint32_t kBrc10 = 2;
constexpr uint32_t kColorRef = 4;
constexpr uint32_t kTc = 20;
constexpr uint32_t kTcW6 = 10;
constexpr uint32_t kTc10 = 10;
constexpr uint32_t kTlp = 4;
constexpr uint32_t kShd80 = 2;
constexpr uint32_t kShd = 10;
constexpr uint32_t kFspa = 26;
}  // namespace msword_size

// Widths in points and in eighths of a point as 16.16 inches, truncated.
int32_t MSWord_pointsToInches(uint32_t points);
int32_t MSWord_eighthPointsToInches(uint32_t eighths);

void MSWord_readBrc(const uint8_t **cursor, BRC *brc);
void MSWord_readBrc80(const uint8_t **cursor, BRC *brc);
void MSWord_readBrcW6(const uint8_t **cursor, BRC *brc);
void MSWord_readBrc10(const uint8_t **cursor, BRC *brc);
// Red, green, blue and alpha as read; all 0 when the fourth byte (fAuto) is not 0.
void MSWord_readCOLORREF(const uint8_t **cursor, COLORREF *colour);
// The flags and the four side borders of a cell.
void MSWord_readTC(const uint8_t **cursor, TC *tc);
void MSWord_readTCW6(const uint8_t **cursor, TC *tc);
void MSWord_readTC10(const uint8_t **cursor, TC *tc);
void MSWord_readTLP(const uint8_t **cursor, TLP *tlp);
void MSWord_readSHD(const uint8_t **cursor, SHD *shd);
void MSWord_readSHDW10(const uint8_t **cursor, SHDW10 *shd);
void MSWord_readFSPA(const uint8_t **cursor, FSPA *fspa);
