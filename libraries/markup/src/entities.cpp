// Named and numeric character references, decoded in place, and the remap of 0x7F to 0x9F.
#include "markup/entities.h"

#include <cstring>

namespace {
#include "../data/entities_table.inc"

constexpr char16_t kReplacement = 0xFFFD;
// Largest value that may still take a hex digit: 0xFFFFFFE * 16 + 15 is 0xFFFFFFEF, which fits in
// 32 bits.
constexpr uint32_t kMaxHexBeforeDigit = 0xFFFFFFE;
// The decimal counterpart: 429496728 * 10 + 9 is 4294967289, still below 2^32.
constexpr uint32_t kMaxDecimalBeforeDigit = 429496728;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isAlnum(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
int hexValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}

// Compares the run with a NUL-terminated name: <0, 0 or >0 in byte order; a name that is a prefix of the
// run compares below it.
int compareRun(const char16_t *run, size_t n, const char *name) {
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == 0) return 1;
    if (run[i] != c) return run[i] < c ? -1 : 1;
  }
  // All n units matched. If the name goes on, the run is a proper prefix of it and sorts below:
  // "am" against "amp" gives -1.
  return name[n] == 0 ? 0 : -1;
}

bool isPrefixOf(const char *name, const char16_t *run, size_t n) {
  size_t k = std::strlen(name);
  if (k > n) return false;
  for (size_t i = 0; i < k; i++)
    if (run[i] != static_cast<unsigned char>(name[i])) return false;
  return true;
}

// The row whose name equals the run, or -1.
int findExact(const Entities_Table *t, const char16_t *run, size_t n) {
  // The binary search relies on rows in ascending byte order of their names, the order compareRun
  // uses.
  int lo = 0, hi = t->count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = compareRun(run, n, t->names + t->rows[mid].nameOffset);
    if (c == 0) return mid;
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// The first row met by the search whose name is a prefix of the run, or -1.
int findPrefix(const Entities_Table *t, const char16_t *run, size_t n) {
  int lo = 0, hi = t->count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    const char *name = t->names + t->rows[mid].nameOffset;
    // The prefix test comes before the ordering: a prefix compares below the run, so the search
    // would otherwise step past it to higher rows.
    if (isPrefixOf(name, run, n)) return mid;
    int c = compareRun(run, n, name);
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// 0x7F reads entry 0 and 0x9F entry 32, so the table needs 33 entries.
uint32_t remap(uint32_t v) { return v >= 0x7F && v <= 0x9F ? kNonConforming[v - 0x7F] : v; }

// Writes the code point at the "&" of a reference that spans span units; the rest becomes NUL.
void writeAt(char16_t *at, size_t span, uint32_t v) {
  // Remapping goes first so that the surrogate and range checks also cover what the table gives.
  v = remap(v);
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = kReplacement;
  size_t used = 1;
  // A pair needs two units of room. For 0x1F600 the remainder is 0xF600, which gives 0xD83D and
  // 0xDE00.
  if (v > 0xFFFF && span >= 2) {
    v -= 0x10000;
    at[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    at[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    used = 2;
  } else {
    at[0] = static_cast<char16_t>(v > 0xFFFF ? kReplacement : v);
  }
  // The NULs only mark units to drop; Entities_unescape squeezes them out at the end.
  for (size_t i = used; i < span; i++) at[i] = 0;
}

}  // namespace

const Entities_Table Entities_defaultTable = {1, kEntityRows, kEntityCount, kEntityNames};

char16_t Entities_NonConformingCharacters_replace(char16_t *unit) {
  // The caller gets the unit as it was, while the buffer keeps the remapped one.
  char16_t was = *unit;
  if (was >= 0x7F && was <= 0x9F) *unit = static_cast<char16_t>(kNonConforming[was - 0x7F]);
  return was;
}

long Entities_unescape(char16_t *text, size_t length, const Entities_Table *table, size_t *newLength) {
  // Set up front so that the early returns, and a pass that replaces nothing, report the unchanged
  // length.
  if (newLength != nullptr) *newLength = length;
  if (text == nullptr || length == 0) return 0;
  if (table == nullptr) table = &Entities_defaultTable;
  bool replaced = false;
  size_t i = 0;
  while (i < length) {
    if (text[i] != u'&') {
      i++;
      continue;
    }
    size_t amp = i;
    size_t left = length - amp;
    if (table->numericAllowed && left >= 2 && text[amp + 1] == u'#') {
      bool hex = left >= 3 && (text[amp + 2] == u'x' || text[amp + 2] == u'X');
      size_t p = amp + (hex ? 3 : 2);
      if (!hex && !(p < length && isDigit(text[p]))) {
        i = amp + 1;
        continue;
      }
      uint32_t value = 0;
      bool overflow = false;
      size_t digits = 0;
      while (p < length && (hex ? isHexDigit(text[p]) : isDigit(text[p]))) {
        // Once set, overflow stops the arithmetic, but the loop still consumes the remaining
        // digits so that the whole reference is replaced.
        if (!overflow && value > (hex ? kMaxHexBeforeDigit : kMaxDecimalBeforeDigit)) overflow = true;
        if (!overflow) value = hex ? value * 16 + static_cast<uint32_t>(hexValue(text[p])) : value * 10 + (text[p] - u'0');
        p++;
        digits++;
      }
      // Too many digits make no code point at all.
      if (overflow) value = kReplacement;
      bool ends = p == length || text[p] == u' ' || text[p] == u';';
      // "&#65x" stays as text because the number must end at a space, a ";" or the end of the
      // text. Zero is refused too, since a NUL written here would be swept away below.
      if (digits == 0 || !ends || value == 0) {
        i = amp + 1;
        continue;
      }
      // A ";" belongs to the reference and goes with it; a space stays in the text.
      if (p < length && text[p] == u';') p++;
      writeAt(text + amp, p - amp, value);
      replaced = true;
      i = p;
      continue;
    }
    size_t p = amp + 1;
    while (p < length && isAlnum(text[p])) p++;
    size_t n = p - amp - 1;
    if (n == 0) {
      i = amp + 1;
      continue;
    }
    const char16_t *run = text + amp + 1;
    if (p < length && text[p] == u';') {
      int row = findExact(table, run, n);
      if (row >= 0) {
        writeAt(text + amp, p + 1 - amp, table->rows[row].codePoint);
        replaced = true;
        i = p + 1;
        continue;
      }
    }
    // Without an exact match ending in ";", a name at the start of the run can still count, if its
    // row has flag 1.
    int row = findPrefix(table, run, n);
    if (row >= 0 && table->rows[row].flag == 1) {
      size_t k = std::strlen(table->names + table->rows[row].nameOffset);
      // A letter straight after the name blocks the match, a digit does not. Testing k == n first
      // keeps run[k] inside the run.
      if (k == n || !isLetter(run[k])) {
        writeAt(text + amp, k + 1, table->rows[row].codePoint);
        replaced = true;
        i = amp + 1 + k;
        continue;
      }
    }
    // Nothing matched: the "&" stays, and the scan resumes just after it.
    i = amp + 1;
  }
  // Past this point each NUL in the text is dropped, including any the caller passed in. Without a
  // replacement they stay.
  if (!replaced) return 0;
  size_t out = 0;
  // The write index never passes the read index, so compacting in place is sound. No terminator is
  // added; the caller must go by newLength.
  for (size_t k = 0; k < length; k++)
    if (text[k] != 0) text[out++] = text[k];
  if (newLength != nullptr) *newLength = out;
  return 0;
}
