// A1 references: column letters and row numbers read and written, whole references resolved and written,
// the compiler's reference and sheet tests, sheet-name quoting and the wildcard compare.
#include "ssheet/refs.h"

#include <cstring>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/value.h"
#include "text/utf8.h"

namespace {

// Reading saturates here, far above every limit, so that a long run of letters or digits cannot overflow.
constexpr uint32_t kSaturated = 0x7FFFFFFF;

bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isUpperLetter(c) || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Puts two values in ascending order and leaves equal ones alone. Columns and rows are ordered by
// separate calls.
template <typename T>
void order(T &a, T &b) {
  if (b < a) {
    T t = a;
    a = b;
    b = t;
  }
}

// Copies six bytes, the terminator included, and returns 5, the length without it, as the other
// writers do.
int32_t writeRefError(char *out) {
  std::memcpy(out, "#REF!", 6);
  return 5;
}

// The row number (row + 1) in decimal at out: the characters written.
int32_t writeRowNumber(uint32_t row, int32_t absolute, char *out) {
  int32_t n = 0;
  if (absolute != 0) out[n++] = '$';
  // Twelve places are enough, since the largest number, 4294967296, has ten digits.
  char digits[12];
  int32_t count = 0;
  // Widened before the 1 is added, so that row 0xFFFFFFFF gives 4294967296 instead of wrapping to
  // 0.
  uint64_t number = static_cast<uint64_t>(row) + 1;
  // Digits come out lowest first and are then copied backwards: row 41 becomes 42, is stored as
  // "2", "4" and written as "42". The do loop writes at least one digit.
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) out[n++] = digits[--count];
  out[n] = '\0';
  return n;
}

// The row part starts on the terminator of the column part, so the two join into one string.
// Column 27 and row 4, both absolute, give "$AB$5" and a return of 5.
int32_t writeCell(uint32_t column, uint32_t row, int32_t columnAbsolute, int32_t rowAbsolute, char *out) {
  int32_t n = SSheet_Utils_getColumnRefString(column, columnAbsolute, out);
  return n + writeRowNumber(row, rowAbsolute, out + n);
}

}  // namespace

// Reads an optional "$" and then letters of either case, stopping at the first other character.
// Without a letter it returns 0, clears the absolute flag and leaves column and end as they were.
// The index is zero-based and is not checked against the sheet's limits.
int SSheet_Utils_getColumnIndex(const char *text, uint32_t *column, int32_t *absolute, const char **end) {
  if (text == nullptr || column == nullptr) return 0;
  const char *p = text;
  bool dollar = *p == '$';
  if (dollar) p++;
  if (!isLetter(*p)) {
    if (absolute != nullptr) *absolute = 0;
    return 0;
  }
  uint32_t value = 0;
  for (; isLetter(*p); p++) {
    // Clearing bit 0x20 folds lower case to upper, so "b" and "B" both become 2.
    uint32_t letter = static_cast<uint32_t>(static_cast<unsigned char>(*p) & ~0x20u) - 64;
    // The letters are base 26 digits running from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28,
    // stored as index 27. The test comes before the multiplication, and a saturated value stays
    // saturated.
    value = value > (kSaturated - letter) / 26 ? kSaturated : value * 26 + letter;
  }
  *column = value - 1;
  if (absolute != nullptr) *absolute = dollar ? 1 : 0;
  if (end != nullptr) *end = p;
  return 1;
}

// The row counterpart of the column reader, with the same results on failure. "12" gives index 11,
// while "0" is accepted and wraps to 0xFFFFFFFF.
int SSheet_Utils_getRowIndex(const char *text, uint32_t *row, int32_t *absolute, const char **end) {
  if (text == nullptr || row == nullptr) return 0;
  const char *p = text;
  bool dollar = *p == '$';
  if (dollar) p++;
  if (!isDigit(*p)) {
    if (absolute != nullptr) *absolute = 0;
    return 0;
  }
  uint32_t value = 0;
  for (; isDigit(*p); p++) {
    uint32_t digit = static_cast<uint32_t>(*p - '0');
    value = value > (kSaturated - digit) / 10 ? kSaturated : value * 10 + digit;
  }
  *row = value - 1;
  if (absolute != nullptr) *absolute = dollar ? 1 : 0;
  if (end != nullptr) *end = p;
  return 1;
}

// Accepts "A1", "A1:C3", "A:C" and "1:3", with "$" before any part. It reads a prefix only: text
// after the reference is no failure, so a caller that needs the whole text used must look at end.
// On failure end is not set and the record may be partly filled.
int SSheet_Utils_resolveRef(const char *text, SSheet_RangeRef *record, const char **end) {
  if (text == nullptr || record == nullptr) return 0;
  *record = {};
  const char *p = text;
  SSheet_RangeRef &r = *record;
  if (SSheet_Utils_getColumnIndex(p, &r.firstColumn, &r.firstColumnAbsolute, &p)) {
    r.kind = SSheet_RangeRef_Cell;
    // A colon straight after the letters means whole columns, so the rows are set to the full
    // height without being read.
    if (*p == ':') {
      r.kind = SSheet_RangeRef_Columns;
      r.firstRow = 0;
      r.lastRow = SSheet_MaxRow;
      p++;
      if (!SSheet_Utils_getColumnIndex(p, &r.lastColumn, &r.lastColumnAbsolute, &p)) return 0;
      order(r.firstColumn, r.lastColumn);
      if (end != nullptr) *end = p;
      return 1;
    }
  } else {
    r.kind = SSheet_RangeRef_Rows;
    r.firstColumn = 0;
    r.lastColumn = SSheet_MaxColumn;
    // Reading restarts at a "$" that the column reader had looked past, so "$1:$3" keeps its
    // absolute mark.
    p = text;
  }
  if (!SSheet_Utils_getRowIndex(p, &r.firstRow, &r.firstRowAbsolute, &p)) return 0;
  if (*p != ':') {
    // A number alone, such as "5", is no reference; rows need both ends.
    if (r.kind == SSheet_RangeRef_Rows) return 0;
    r.lastColumn = r.firstColumn;
    r.lastRow = r.firstRow;
    if (end != nullptr) *end = p;
    return 1;
  }
  p++;
  // The second corner must have the same shape as the first: "A1:B" fails for lack of a row, and
  // "1:B2" because a digit must follow the colon.
  if (r.kind != SSheet_RangeRef_Rows) {
    if (!SSheet_Utils_getColumnIndex(p, &r.lastColumn, &r.lastColumnAbsolute, &p)) return 0;
    r.kind = SSheet_RangeRef_Area;
  }
  if (!SSheet_Utils_getRowIndex(p, &r.lastRow, &r.lastRowAbsolute, &p)) return 0;
  // Each axis is ordered by itself, so "A5:C2" becomes columns 0 to 2 and rows 1 to 4.
  order(r.firstColumn, r.lastColumn);
  order(r.firstRow, r.lastRow);
  if (end != nullptr) *end = p;
  return 1;
}

// Writes up to three letters and returns the length without the terminator, so out needs five
// bytes with the "$". The column is not checked here; the cell and complete reference writers test
// it first.
int32_t SSheet_Utils_getColumnRefString(uint32_t column, int32_t absolute, char *out) {
  if (out == nullptr) return 0;
  int32_t n = 0;
  if (absolute != 0) out[n++] = '$';
  // One letter covers the columns 0 to 25 and two letters the next 676, so three letters start at
  // 26 + 676 = 702.
  if (column >= 702) {
    // Brings the last two letters back into the two-letter range 26 to 701. Column 703 gives a
    // first letter of 677 / 676 = 1, "A", and c = 27, "AB", together "AAB".
    uint32_t c = (column - 26) % 676 + 26;
    out[n++] = static_cast<char>((column - 26) / 676 + 64);
    out[n++] = static_cast<char>(c / 26 + 64);
    out[n++] = static_cast<char>(c % 26 + 65);
  } else if (column >= 26) {
    out[n++] = static_cast<char>(column / 26 + 64);
    out[n++] = static_cast<char>(column % 26 + 65);
  } else {
    out[n++] = static_cast<char>(column + 65);
  }
  out[n] = '\0';
  return n;
}

int32_t SSheet_Utils_getCellRefString(uint32_t column, uint32_t row, int32_t columnAbsolute, int32_t rowAbsolute,
                                      int biffMode, char *out) {
  if (out == nullptr) return 0;
  const uint32_t maxColumn = biffMode != 0 ? SSheet_MaxColumnBiff : SSheet_MaxColumn;
  const uint32_t maxRow = biffMode != 0 ? SSheet_MaxRowBiff : SSheet_MaxRow;
  if (column > maxColumn || row > maxRow) return writeRefError(out);
  return writeCell(column, row, columnAbsolute, rowAbsolute, out);
}

// May change the caller's record, because corners in the wrong order are swapped in place before
// writing.
int32_t SSheet_Utils_getCompleteRefString(SSheet_RangeRef *record, char *out) {
  if (record == nullptr || out == nullptr) return 0;
  SSheet_RangeRef &r = *record;
  if (r.firstColumn > SSheet_MaxColumn || r.firstRow > SSheet_MaxRow) return writeRefError(out);
  // A single cell is written before the last corner is looked at, so that corner need not be
  // filled in.
  if (r.kind == SSheet_RangeRef_Cell) return writeCell(r.firstColumn, r.firstRow, r.firstColumnAbsolute, r.firstRowAbsolute, out);
  if (r.lastColumn > SSheet_MaxColumn || r.lastRow > SSheet_MaxRow) return writeRefError(out);
  order(r.firstColumn, r.lastColumn);
  order(r.firstRow, r.lastRow);
  int32_t n = 0;
  switch (r.kind) {
    case SSheet_RangeRef_Columns:
      n = SSheet_Utils_getColumnRefString(r.firstColumn, r.firstColumnAbsolute, out);
      // The colon replaces the terminator of the first part, and the second part writes a new one.
      out[n++] = ':';
      return n + SSheet_Utils_getColumnRefString(r.lastColumn, r.lastColumnAbsolute, out + n);
    case SSheet_RangeRef_Rows:
      n = writeRowNumber(r.firstRow, r.firstRowAbsolute, out);
      out[n++] = ':';
      return n + writeRowNumber(r.lastRow, r.lastRowAbsolute, out + n);
    default:
      n = writeCell(r.firstColumn, r.firstRow, r.firstColumnAbsolute, r.firstRowAbsolute, out);
      out[n++] = ':';
      return n + writeCell(r.lastColumn, r.lastRow, r.lastColumnAbsolute, r.lastRowAbsolute, out + n);
  }
}

// A quick test of the first character only: "SUM" passes as well, and lower case fails although
// the resolver reads it. Digits are let through for row spans such as "1:3".
int SSheet_Utils_isCell(const char *text) {
  if (text == nullptr) return 0;
  return *text == '$' || isUpperLetter(*text) || isDigit(*text) ? 1 : 0;
}

int SSheet_Utils_charNeedsQuotesInSheetName(char16_t c) {
  if (c == 0x00A0 || c == 0x3000) return 1;
  // The range test must precede the cast, or U+0121 would be cut down to "!". Zero is excluded
  // because strchr would find the string's own terminator.
  return c < 0x80 && c != 0 && std::strchr(" !#$%&'()+,-.:;<=>@^`{|}~", static_cast<char>(c)) != nullptr ? 1 : 0;
}

// Needs a "!" somewhere and a first character that may begin a sheet name. With checkQuoting set,
// an unquoted name is also refused if its first character calls for quotes; later characters are
// not examined.
int SSheet_Utils_CouldBeSheetRef(const char *text, int checkQuoting) {
  if (text == nullptr || std::strchr(text, '!') == nullptr) return 0;
  if (*text != '\0' && std::strchr("*/:?[\\]", *text) != nullptr) return 0;
  if (checkQuoting == 0 || *text == '\'') return 1;
  uint32_t cp = 0;
  Ustring_getUtf32FromUtf8(text, &cp);
  // Code points above 0xFFFF are kept from the cast, which would turn U+10021 into "!".
  return cp <= 0xFFFF && SSheet_Utils_charNeedsQuotesInSheetName(static_cast<char16_t>(cp)) ? 0 : 1;
}

int SSheet_Utils_SheetNameNeedsQuotes(const char16_t *name) {
  if (name == nullptr) return 0;
  double number = 0;
  int32_t flag = 0;
  // A name that reads as a number or a boolean is quoted so that it cannot be taken for that
  // value. The parsed results themselves are not used.
  if (SSheet_parseStringForNumber(name, &number) || SSheet_parseStringForBool(name, &flag)) return 1;
  for (const char16_t *p = name; *p != 0; p++)
    if (SSheet_Utils_charNeedsQuotesInSheetName(*p)) return 1;
  return 0;
}

namespace {

// One step of a wildcard pattern: a run of any characters, any one character or one ordinary character.
enum class WildKind : uint8_t { Star, Any, Literal };
// The unit is upper-cased and has a meaning for Literal only; the other kinds store 0.
struct WildStep {
  WildKind kind;
  char16_t unit;
};

}  // namespace

// Returns 1 only if the pattern covers the whole text, ignoring case. An empty pattern or text
// never matches, not even "*" against an empty text, and a failed allocation also gives 0.
int SSheet_Utils_ustrcasecmpWildcard(const char16_t *pattern, const char16_t *text) {
  if (pattern == nullptr || text == nullptr || pattern[0] == 0 || text[0] == 0) return 0;
  const size_t patternLength = ustrlen(pattern);
  const size_t textLength = ustrlen(text);
  // Equal strings match before the pattern is interpreted, so "a~*" matches the text "a~*" here,
  // although its parsed form matches only "a*".
  if (patternLength == textLength && ustrcasecmp(pattern, text) == 0) return 1;

  // The compare works on its own parsed copy of the pattern, leaving the caller's text alone.
  auto *steps = static_cast<WildStep *>(Pal_Mem_malloc(patternLength * sizeof(WildStep)));
  if (steps == nullptr) return 0;
  size_t count = 0;
  for (size_t i = 0; i < patternLength; i++) {
    char16_t c = pattern[i];
    // A tilde escapes only "*", "?" or another tilde; before anything else, or at the end, it is
    // an ordinary character.
    if (c == u'~' && i + 1 < patternLength &&
        (pattern[i + 1] == u'*' || pattern[i + 1] == u'?' || pattern[i + 1] == u'~')) {
      steps[count++] = {WildKind::Literal, utoupper(pattern[++i])};
    } else if (c == u'*') {
      steps[count++] = {WildKind::Star, 0};
    } else if (c == u'?') {
      steps[count++] = {WildKind::Any, 0};
    } else {
      steps[count++] = {WildKind::Literal, utoupper(c)};
    }
  }

  // Greedy matching that, on a mismatch, restarts after the last "*" one character further into the text.
  size_t p = 0;
  size_t t = 0;
  // SIZE_MAX means that no "*" has been met, so a mismatch is final.
  size_t starStep = SIZE_MAX;
  size_t starText = 0;
  int match = 1;
  while (t < textLength) {
    if (p < count && (steps[p].kind == WildKind::Any ||
                      (steps[p].kind == WildKind::Literal && steps[p].unit == utoupper(text[t])))) {
      p++;
      t++;
    } else if (p < count && steps[p].kind == WildKind::Star) {
      // The "*" is first taken to cover nothing, and the position is kept for widening it later.
      starStep = p++;
      starText = t;
    } else if (starStep != SIZE_MAX) {
      // For "a*bc" on "abxbc", the "b" at 1 matches but "x" fails against "c"; the restarts at 2
      // and 3 then find "bc".
      p = starStep + 1;
      t = ++starText;
    } else {
      match = 0;
      break;
    }
  }
  // The text is used up, so only "*" steps may remain: "ab*" matches "ab" but "ab?" does not.
  if (match != 0) {
    while (p < count && steps[p].kind == WildKind::Star) p++;
    match = p == count ? 1 : 0;
  }
  Pal_Mem_free(steps);
  return match;
}
