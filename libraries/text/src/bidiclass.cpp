// Bidirectional classes and mirror images of units, from the generated tables.
#include "text/bidiclass.h"

#include <cstddef>

namespace {

struct Bidi_Mirror {
  uint16_t unit;
  uint16_t mirror;
};

}  // namespace

// The tables live in the global namespace as the header declares them.
#include "bidi_tables.inc"

namespace {

int32_t searchClass(char16_t unit) {
  int32_t lo = 0, hi = bidiPropListCount - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const Bidi_PropRange &r = bidiPropList[mid];
    if (unit < r.first) hi = mid - 1;
    else if (unit > r.last) lo = mid + 1;
    else return r.cls;
  }
  return kBidi_L;
}

// Units below this take their class from a table made once from the ranges: text is mostly in these scripts,
// and a search per unit was most of the cost of classifying a line.
constexpr char16_t kTabledUnits = 0x0800;

struct ClassTable {
  uint8_t cls[kTabledUnits];
  ClassTable() {
    for (uint32_t u = 0; u < kTabledUnits; u++) cls[u] = static_cast<uint8_t>(searchClass(static_cast<char16_t>(u)));
  }
};

int32_t lookupClass(char16_t unit) {
  static const ClassTable table;
  return unit < kTabledUnits ? table.cls[unit] : searchClass(unit);
}

}  // namespace

int32_t Bidi_classFromChN(char16_t unit) {
  int32_t c = lookupClass(unit);
  return c == kBidi_B || c == kBidi_S || c == kBidi_WS ? kBidi_ON : c;
}

void Bidi_classifyCharacters(const char16_t *units, int32_t *classes, int32_t count, uint32_t keep) {
  for (int32_t i = 0; i < count; i++) {
    int32_t c = lookupClass(units[i]);
    if (c == kBidi_B || ((c == kBidi_S || c == kBidi_WS) && (keep & kBidi_KeepSeparators) == 0)) c = kBidi_ON;
    classes[i] = c;
  }
}

char16_t Bidi_mirrorChar(char16_t unit) {
  int32_t lo = 0, hi = bidiMirrorListCount - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (unit < bidiMirrorList[mid].unit) hi = mid - 1;
    else if (unit > bidiMirrorList[mid].unit) lo = mid + 1;
    else return bidiMirrorList[mid].mirror;
  }
  return 0;
}
