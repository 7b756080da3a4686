// The Word 6 and 95 autonumber descriptor of a paragraph, read from its modifier's operand.
#include "msword/lists.h"

#include "msword/properties.h"
#include "msword/reader.h"

namespace {

constexpr uint32_t kFieldBytes = 16;
// A byte here of at most this value starts the four flag bytes that come before the text.
constexpr uint8_t kLastFlagValue = 31;
constexpr uint32_t kTextUnits = 32;
// Symbol fonts' characters lie in the private range.
constexpr char16_t kSymbolRange = 0xF000;
// The font index the reader gives a font the table does not have.
constexpr uint16_t kNoFont = 0xFFFF;

}  // namespace

long readAnld(const uint8_t *bytes, ANLD *anld, wordDocInfo *info) {
  anld->nfc = bytes[0];
  anld->cxchTextBefore = bytes[1];
  anld->cxchTextAfter = bytes[2];
  anld->flags = readUint16NoInc(bytes + 3);
  anld->kulIco = bytes[5];
  anld->ftc = readUint16NoInc(bytes + 6);
  anld->hps = readUint16NoInc(bytes + 8);
  anld->iStartAt = readUint16NoInc(bytes + 10);
  anld->dxaIndent = readInt16NoInc(bytes + 12);
  anld->dxaSpace = readUint16NoInc(bytes + 14);
  const uint8_t *text = bytes + kFieldBytes;
  if (bytes[kFieldBytes] <= kLastFlagValue) {
    anld->fNumber1 = text[0];
    anld->fNumberAcross = text[1];
    anld->fRestartHdn = text[2];
    anld->fSpareX = text[3];
    text += 4;
  }
  for (char16_t &c : anld->rgxch) c = 0;
  if (MSWord_isWord97(info)) {
    for (uint32_t i = 0; i < kTextUnits; i++) anld->rgxch[i] = readUint16NoInc(text + 2 * i);
    return 0;
  }
  bool symbol = anld->ftc != kNoFont && (anld->ftc == info->symbolFont || anld->ftc == info->wingdingsFont);
  if (symbol) {
    for (uint32_t i = 0; i < kTextUnits && text[i] != 0; i++) anld->rgxch[i] = kSymbolRange | text[i];
    return 0;
  }
  uint32_t count = static_cast<uint32_t>(anld->cxchTextBefore) + anld->cxchTextAfter;
  // Latin-1 is the first block of Unicode.
  for (uint32_t i = 0; i < count && i < kTextUnits; i++) anld->rgxch[i] = text[i];
  return 0;
}
