// Numeric format sections: placeholder runs with decimals, scaling and thousands separators, literal text,
// currency groups and colours; the counts of scientific formats; digit masks with their conditions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "compacttable/services.h"
#include "numberformat_internal.h"
#include "pal/inline_buffer.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace compacttable_internal {

namespace {

constexpr char16_t kCp1252High[32] = {
#include "../data/cp1252_high.inc"
};

constexpr int32_t kMaxDecimals = 30;
// The first formatting of a run uses this much scratch; longer texts are formatted again at full size.
constexpr size_t kShortScratch = 24;
// The longest run text: 309 integer digits, 30 decimals and their separators.
constexpr size_t kLongScratch = 512;
// The units a section renders into before it needs the heap.
constexpr size_t kSectionUnits = 512;
// Grouped number texts shorter than this are rebuilt on the stack.
constexpr size_t kShortGrouped = 64;

int isPlaceholder(char16_t c) { return c == u'#' || c == u'0' || c == u'?' || c == u',' || c == u'.'; }
// Unlike isPlaceholder this leaves out ',' and '.', because runScaled has to tell a comma between
// digit places from one that scales.
int isDigitPlaceholder(char16_t c) { return c == u'#' || c == u'0' || c == u'?'; }
int atSectionEnd(const char16_t *p) { return *p == 0 || *p == u';'; }

// The engine's conversion returns the length, by which parseNumericHelper sees whether its short
// scratch was enough. Without an engine the text is empty and the length 0, so the run prints
// nothing.
int32_t toDecimal(char *buffer, size_t size, int32_t decimals, double value) {
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  if (engine == nullptr || engine->toDecimal == nullptr) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return engine->toDecimal(buffer, size, decimals, 0, value);
}

// The number of decimals of the run: the zeros after the first ".0" of its section.
int32_t runDecimals(const char16_t *run) {
  // Only zeros count: "0.00" gives 2, while "#.##" gives 0.
  for (const char16_t *p = run; !atSectionEnd(p); p++) {
    if (*p == u'.' && p[1] == u'0') {
      int32_t n = 0;
      for (const char16_t *q = p + 1; *q == u'0'; q++) n++;
      return std::min(n, kMaxDecimals);
    }
  }
  return 0;
}

// The value divided by 1000 for each trailing comma of the run that no placeholder follows.
double runScaled(const char16_t *run, double value) {
  for (const char16_t *p = run; !atSectionEnd(p); p++) {
    // A comma scales only when it directly follows a digit placeholder.
    if (*p != u',' || p == run || !isDigitPlaceholder(p[-1])) continue;
    const char16_t *q = p;
    int commas = 0;
    while (*q == u',') {
      q++;
      commas++;
    }
    // Digits or a point after the commas make them grouping commas, and the scan goes on behind
    // them. In "#,##0,," the first comma is passed over and the last two divide by 1000 twice, so
    // 12000000 shows as 12.
    if (isDigitPlaceholder(*q) || *q == u'.') {
      p = q - 1;
      continue;
    }
    for (int i = 0; i < commas; i++) value /= 1000;
    break;
  }
  return value;
}

}  // namespace

int isJapaneseLocale(const char *locale) {
  if (locale == nullptr) return 0;
  const char *ja = "ja-jp";
  for (size_t i = 0;; i++) {
    char a = locale[i], b = ja[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    // Also ends the loop when the locale is shorter than "ja-jp", so neither text is read past its
    // zero.
    if (a != b) return 0;
    if (a == 0) return 1;
  }
}

// Tests the same conditions that replaceFakeUnicode acts on; a change to one has to be made in the
// other.
int needsFakeUnicodeFix(const char16_t *text, const char *locale) {
  if (text == nullptr) return 0;
  int japanese = isJapaneseLocale(locale);
  for (const char16_t *p = text; *p != 0; p++)
    if ((*p >= 0x80 && *p <= 0x9F) || (japanese && *p == u'\\')) return 1;
  return 0;
}

// Replaces one unit by one unit, so the length stays the same and no room is needed.
void replaceFakeUnicode(char16_t *text, const char *locale) {
  if (text == nullptr) return;
  int japanese = isJapaneseLocale(locale);
  for (char16_t *p = text; *p != 0; p++) {
    if (japanese && *p == u'\\')
      *p = 0x00A5;
    else if (*p >= 0x80 && *p <= 0x9F)
      *p = kCp1252High[*p - 0x80];
  }
}

namespace {

// The separator that the format from the run on asks for: ',' for "#,##", ' ' for "# ##", else 0.
char thousandsSeparator(const char16_t *format) {
  if (ustrstrchar(format, "#,##") != nullptr) return ',';
  if (ustrstrchar(format, "# ##") != nullptr) return ' ';
  return 0;
}

// Groups the integer digits of the text with the separator, as check1000SeparatorFormat does.
void groupThousands(char separator, char *text, size_t bufferSize, int *done) {
  size_t length = std::strlen(text);
  // A cautious estimate of the grouped length. For a buffer of 24 a text of 17 passes with 17 + 5
  // + 1 = 23, and one of 18 is refused with 25.
  if (done != nullptr && length + length / 3 + 1 >= bufferSize) return;
  size_t start = 0;
  while (start < length && (text[start] < '0' || text[start] > '9')) start++;
  // Stops at the decimal point, so decimals are never grouped.
  size_t end = start;
  while (end < length && text[end] >= '0' && text[end] <= '9') end++;
  size_t digits = end - start;
  if (digits <= 3) {
    if (done != nullptr) *done = 1;
    return;
  }
  // One separator fewer at exact multiples of three: 6 digits need 1 and 7 need 2.
  size_t separators = (digits - 1) / 3;
  // Rebuild from the right, within the buffer: a text that does not fit is cut at the buffer's end. Short
  // texts, the usual ones, are rebuilt on the stack.
  size_t total = length + separators;
  pal::InlineBuffer<char, kShortGrouped> room(total + 1);
  char *grouped = room.get();
  // Without memory the text keeps its ungrouped form and done is not set.
  if (grouped == nullptr) return;
  std::memcpy(grouped, text, start);
  size_t out = start;
  for (size_t i = start; i < end; i++) {
    grouped[out++] = text[i];
    // Counts the digits still to come, which places separators from the right: in 1234567 they
    // follow the 1 with 6 left and the 4 with 3 left, giving 1,234,567.
    size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) grouped[out++] = separator;
  }
  std::memcpy(grouped + out, text + end, length - end);
  out += length - end;
  grouped[out] = 0;
  size_t keep = std::min(out, bufferSize - 1);
  std::memcpy(text, grouped, keep);
  text[keep] = 0;
  if (done != nullptr) *done = 1;
}

}  // namespace

void check1000SeparatorFormat(const char16_t *format, char *text, size_t bufferSize, int *done) {
  if (done != nullptr) *done = 0;
  // A size of 0 has to be refused here, because the cut in groupThousands computes bufferSize - 1.
  if (format == nullptr || text == nullptr || bufferSize == 0) return;
  char separator = thousandsSeparator(format);
  if (separator != 0) groupThousands(separator, text, bufferSize, done);
}

// Bracket groups and escaped characters are stepped over, so a '0' inside "[>100]" does not count.
// An unclosed group, or an escape with nothing after it, ends the scan with 0.
int isNumericFormat(const char16_t *format) {
  if (format == nullptr) return 0;
  for (const char16_t *p = format; *p != 0; p++) {
    if (*p == u'[') {
      const char16_t *close = ustrchr(p, u']');
      if (close == nullptr) return 0;
      p = close;
    } else if (*p == u'\\' || *p == u'_') {
      if (p[1] == 0) return 0;
      p++;
    } else if (*p == u'#' || *p == u'0') {
      return 1;
    }
  }
  return 0;
}

// Scales the value, converts its magnitude to text, groups it and copies it to the cursor. The
// sign is left to renderSection, which writes it ahead of everything else.
long parseNumericHelper(const char16_t *run, char16_t **cursor, char16_t *end, int percent, int *zero,
                        uint32_t scratchSize, double value, int *fitted) {
  if (percent) {
    value *= 100;
  } else {
    // A '%' usually follows its run, so it has to be looked for ahead: under "0.0%" the value
    // 0.256 must already be 25.6 when it is converted. The percent argument covers a '%' that came
    // before the run.
    const char16_t *p = run;
    while (isPlaceholder(*p) || (*p == u'\\' && p[1] != 0 && p[1] != u';')) p += *p == u'\\' ? 2 : 1;
    if (*p == u'%') value *= 100;
  }
  int32_t decimals = runDecimals(run);
  value = std::fabs(runScaled(run, value));
  char separator = thousandsSeparator(run);

  char shortScratch[kShortScratch];
  char *text = shortScratch;
  char *longScratch = nullptr;
  int32_t length = toDecimal(shortScratch, sizeof(shortScratch), decimals, value);
  int done = 0;
  // The returned length shows whether the text fits with its zero. If not, or if grouping finds
  // too little room, done stays 0 and the conversion is repeated in a heap block.
  if (length < static_cast<int32_t>(kShortScratch) - 1) {
    // A format that asks for no separators serves as it is.
    if (separator == 0)
      done = 1;
    else
      groupThousands(separator, shortScratch, sizeof(shortScratch), &done);
  }
  if (!done) {
    // Keeps the second buffer between 24 and 512 bytes whatever size the caller passes.
    size_t size = std::clamp<size_t>(scratchSize, kShortScratch, kLongScratch);
    longScratch = static_cast<char *>(Pal_Mem_malloc(size));
    if (longScratch == nullptr) return compacttable_err::kNoMemory;
    toDecimal(longScratch, size, decimals, value);
    if (separator != 0) groupThousands(separator, longScratch, size, nullptr);
    text = longScratch;
  }
  if (fitted != nullptr) *fitted = longScratch == nullptr;
  // Judged by the printed digits and not by the value: 0.001 under "0.00" prints only zeros and
  // counts as zero, which lets parseNumberSection drop the minus.
  if (zero != nullptr) {
    // The printed magnitude is zero when none of its digits is: a non-zero one of at most 30 decimals is far
    // above the smallest normal double.
    *zero = 1;
    for (const char *s = text; *s != 0; s++)
      if (*s >= '1' && *s <= '9') {
        *zero = 0;
        break;
      }
  }
  // Stops silently at the end; parseNumberSection recognises a full buffer by the cursor and
  // renders again.
  for (const char *s = text; *s != 0 && *cursor < end; s++) *(*cursor)++ = static_cast<char16_t>(*s);
  Pal_Mem_free(longScratch);
  return 0;
}

namespace {

// Walks the chosen section into the buffer: the text stops at end, and zero receives whether the last run
// printed a zero magnitude. 0 or the error of a run.
long renderSection(const char16_t *chosen, char16_t *buffer, char16_t *end, uint32_t bufferSize, double value,
                   char16_t **cursorOut, int *zero) {
  char16_t *cursor = buffer;
  // Must be the first unit written, because parseNumberSection removes the minus by starting one
  // unit later.
  if (0 - value > kEps) *cursor++ = u'-';
  int percent = 0;
  for (const char16_t *p = chosen; !atSectionEnd(p) && cursor < end;) {
    char16_t c = *p;
    // Such characters print only inside quotes, escapes or currency groups. Taking them out here
    // also means that the cast to char below loses nothing.
    if (c > 0x7E) {
      p++;
    } else if (std::strchr(" !$&'()+-/:<=>^{}~", static_cast<char>(c)) != nullptr) {
      *cursor++ = c;
      p++;
    } else if (c == u'%') {
      *cursor++ = c;
      percent = 1;
      p++;
    } else if (c == u'"') {
      // Copies everything up to the closing quote, so a ';' inside quotes does not end the
      // section.
      for (p++; *p != 0 && *p != u'"' && cursor < end; p++) *cursor++ = *p;
      if (*p == u'"') p++;
    } else if (c == u'\\') {
      p++;
      if (*p != 0) *cursor++ = *p++;
    } else if (c == u'_') {
      p++;
      if (!atSectionEnd(p)) p++;
    } else if (c == u'[' && p[1] == u'$') {
      // Prints the symbol of a currency group and skips its locale: "[$USD-409]" gives "USD" and
      // "[$-409]" nothing.
      for (p += 2; *p != 0 && *p != u'-' && *p != u']' && *p != u';' && cursor < end; p++) *cursor++ = *p;
      if (*p == u'-') {
        while (*p != 0 && *p != u']') p++;
      }
      if (*p == u']') p++;
    } else if (c == u'[') {
      while (*p != 0 && *p != u']') p++;
      if (*p == u']') p++;
    } else if (c == u'#' || c == u'0' || c == u',' || c == u'.') {
      // The helper prints the number for the whole run but leaves p where it is. The loop after it
      // steps over the remaining placeholders, so that "#,##0.00" prints one number and not one
      // for each unit.
      long err = parseNumericHelper(p, &cursor, end, percent, zero, bufferSize, value, nullptr);
      if (err != 0) return err;
      while (isPlaceholder(*p) || (*p == u'\\' && p[1] != 0 && isPlaceholder(p[2]))) p += *p == u'\\' ? 2 : 1;
    } else {
      p++;
    }
  }
  *cursor = 0;
  *cursorOut = cursor;
  return 0;
}

}  // namespace

// Picks the section, renders it on the stack or, if that is too small, on the heap, then fixes
// characters, sets the colour and hands the text over in the lent room or as a new block.
long parseNumberSection(const char16_t *format, int section, CompactTable_SharedString *out, const char *locale,
                        uint32_t bufferSize, double value, char16_t *room, uint32_t roomUnits) {
  if (format == nullptr || out == nullptr) return compacttable_err::kMissingArgument;
  // Leaves room for at least one unit and the zero.
  if (bufferSize < 2) bufferSize = 2;
  int keepMinus = 1;
  const char16_t *chosen = format;
  if (section != 0) {
    const char16_t *p = format;
    int found = 0;
    while (found < section && (p = ustrchr(p, u';')) != nullptr) {
      p++;
      found++;
    }
    // If the format has too few sections, the first one is used and the value keeps its sign.
    if (found == section && p != nullptr) {
      chosen = p;
      // Section 1 is rendered from the magnitude, so a minus appears only where the format itself
      // writes one.
      if (section == 1) {
        value = std::fabs(value);
        keepMinus = 0;
      }
    }
  }
  // Most sections fit the stack buffer; one that fills it is rendered again at the full size.
  char16_t local[kSectionUnits];
  char16_t *buffer = local;
  char16_t *heap = nullptr;
  size_t units = std::min<size_t>(bufferSize, kSectionUnits);
  char16_t *cursor = nullptr;
  int zero = 0;
  long err = renderSection(chosen, buffer, buffer + units - 1, bufferSize, value, &cursor, &zero);
  // A cursor at the very end means that the text may have been cut. The second pass starts from
  // the beginning with the full size.
  if (err == 0 && cursor == buffer + units - 1 && units < bufferSize) {
    heap = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(bufferSize) * sizeof(char16_t)));
    if (heap == nullptr) return compacttable_err::kNoMemory;
    buffer = heap;
    err = renderSection(chosen, buffer, buffer + bufferSize - 1, bufferSize, value, &cursor, &zero);
  }
  if (err != 0) {
    Pal_Mem_free(heap);
    return err;
  }
  replaceFakeUnicode(buffer, locale);
  out->colourFlag = CompactTable_getFormatColor(chosen, nullptr);
  const char16_t *text = buffer;
  // A negative value that prints as zero loses its minus: -0.001 under "0.00" is rendered as
  // "-0.00" and returned as "0.00". The comparison has to match the one in renderSection that
  // wrote the minus, or a different character would be dropped.
  if (keepMinus && 0 - value > kEps && zero) text = buffer + 1;
  size_t length = ustrlen(text);
  // The strict comparison keeps a unit for the zero. In this case out->text points into the
  // caller's room and not at a heap block.
  if (room != nullptr && length < roomUnits) {
    std::memcpy(room, text, (length + 1) * sizeof(char16_t));
    out->text = room;
  } else {
    out->text = ustrdup(text);
  }
  // Released only after the copy, since text may point into this block.
  Pal_Mem_free(heap);
  return out->text == nullptr ? compacttable_err::kNoMemory : 0;
}

// Reads three digit counts from the format and leaves the layout to the engine: "##0.00E+00" gives
// 3 integer digits, 2 decimals and 2 exponent digits.
void formatScientific(const char16_t *format, char *buffer, size_t size, double value) {
  int32_t integerDigits = 0;
  for (const char16_t *p = format; *p != 0; p++) {
    if (*p == u'#' || *p == u'0') {
      integerDigits++;
    } else if (*p == u',') {
    } else if (*p == u'[') {
      const char16_t *close = ustrchr(p, u']');
      if (close == nullptr) break;
      p = close;
    } else {
      break;
    }
  }
  int32_t decimals = 0;
  if (const char16_t *point = ustrstrchar(format, ".0"); point != nullptr) {
    for (const char16_t *p = point + 1; *p == u'0'; p++) decimals++;
  }
  int32_t exponentDigits = 2;
  if (const char16_t *plus = ustrchr(format, u'+'); plus != nullptr) {
    exponentDigits = 0;
    for (const char16_t *p = plus + 1; *p != 0; p++) {
      if (*p == u'#' || *p == u'0') {
        exponentDigits++;
      } else if (*p == u',') {
      } else if (*p == u'[') {
        const char16_t *close = ustrchr(p, u']');
        if (close == nullptr) break;
        p = close;
      } else {
        break;
      }
    }
  }
  // Counts out of range fall back to one integer digit, two exponent digits and two decimals.
  if (integerDigits < 1 || integerDigits > 30) integerDigits = 1;
  if (exponentDigits < 1 || exponentDigits > 30) exponentDigits = 2;
  if (decimals >= 31) decimals = 2;
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  if (engine == nullptr || engine->toScientific == nullptr) {
    if (size > 0) buffer[0] = 0;
    return;
  }
  engine->toScientific(buffer, size, integerDigits, decimals, exponentDigits, value);
}

namespace {

// How a mask treats separators. The first row whose pattern occurs anywhere in the mask applies,
// so the order of the table decides when several match.
struct MaskPattern {
  const char *pattern;
  char separator;
  int grouping;
};
// A '-' mask prints its '-' where it stands and never groups with it.
constexpr MaskPattern kMaskPatterns[] = {
    {"#-##", 0, 0}, {"# ##", ' ', 1}, {"#,##", ',', 1}, {"###", ' ', 0}, {"00", ' ', 0},
};

// Whether the condition group at the '[' holds for the value; close receives its ']' (or the end).
int conditionHolds(const char16_t *open, double value, const char16_t **close) {
  const char16_t *p = open + 1;
  char ops[24];
  size_t n = 0;
  // Gathers the operator characters before the first digit. Any one of them that is satisfied is
  // enough, which is how ">=" works: for 100 under "[>=100]" the '>' fails and the '=' holds. A
  // group without an operator, such as a colour, never holds.
  while (*p != 0 && *p != u']' && !(*p >= u'0' && *p <= u'9')) {
    if (n < 23) ops[n++] = static_cast<char>(*p);
    p++;
  }
  ops[n] = 0;
  double number = 0;
  while (*p >= u'0' && *p <= u'9') number = number * 10 + (*p++ - u'0');
  while (*p != 0 && *p != u']') p++;
  *close = p;
  double d = value - number;
  for (size_t i = 0; i < n; i++) {
    if (ops[i] == '<' && d < kEps) return 1;
    if (ops[i] == '=' && std::fabs(d) < kEps) return 1;
    if (ops[i] == '>' && d > kEps) return 1;
  }
  return 0;
}

// Returns the start of the mask to use. With "[<=9999999]###-####;(###) ###-####" the value
// 5551234 meets the condition and gets the text after the ']'; 2125551234 fails it and gets the
// section after the ';', which has no condition of its own.
const char16_t *chooseMask(const char16_t *format, double value) {
  int section = 0;
  for (const char16_t *p = format; *p != 0;) {
    if (*p != u'[') {
      p++;
      continue;
    }
    const char16_t *close;
    if (conditionHolds(p, value, &close)) return *close == u']' ? close + 1 : close;
    section++;
    // After four failed conditions, or when a section is missing or empty, the whole format serves
    // as the mask.
    if (section >= 4) return format;
    const char16_t *start = format;
    for (int i = 0; i < section && start != nullptr; i++) {
      start = ustrchr(start, u';');
      if (start != nullptr) start++;
    }
    if (start == nullptr) return format;
    if (ustrchr(start, u']') == nullptr) return *start == 0 || *start == u';' ? format : start;
    p = start;
  }
  return format;
}

}  // namespace

// Walks the mask and the digits from right to left, so that the last digit meets the last place,
// and builds the result backwards. 5551234 under "###-####" becomes 555-1234. Digits left over
// when the mask ends are put in front, as far as there is room.
void applyNumericFormat(const char16_t *mask, char *digits, size_t bufferSize) {
  if (mask == nullptr || digits == nullptr || bufferSize < 3) return;
  const MaskPattern *pattern = nullptr;
  for (const MaskPattern &row : kMaskPatterns) {
    if (ustrstrchar(mask, row.pattern) != nullptr) {
      pattern = &row;
      break;
    }
  }
  // A mask with none of the patterns leaves the digit text as it is.
  if (pattern == nullptr) return;
  // chooseMask may return a pointer with further sections behind it, so the walk starts at the
  // first ';'.
  const char16_t *sectionEnd = ustrchr(mask, u';');
  if (sectionEnd == nullptr) sectionEnd = mask + ustrlen(mask);
  const char16_t *point = ustrchr(mask, u'.');
  if (point != nullptr && point >= sectionEnd) point = nullptr;
  // Going from the right, the walk is among the decimals until it meets the point, and no
  // separators are set there.
  int inInteger = point == nullptr;
  int grouping = pattern->grouping;
  int openParen = 0;
  char *out = static_cast<char *>(Pal_Mem_malloc(bufferSize));
  if (out == nullptr) return;
  // Holds back two bytes: one for the parenthesis that may be added after the loops and one for
  // the zero.
  size_t limit = bufferSize - 2;
  size_t n = 0;
  const char *digitStart = digits;
  const char *next = digits + std::strlen(digits);  // one past the next digit to use
  size_t placed = 0;
  auto placeDigit = [&](char c) {
    out[n++] = c;
    placed++;
    // A separator goes in only if another digit lies further left, so "#,##0" turns 1234 into
    // 1,234 but leaves 123 without a leading comma.
    if (grouping && inInteger && pattern->separator != 0 && placed % 3 == 0 && next > digitStart && next[-1] >= '0' &&
        next[-1] <= '9' && n < limit)
      out[n++] = pattern->separator;
  };
  for (const char16_t *p = sectionEnd; p > mask && n < limit;) {
    --p;
    char16_t c = *p;
    if (c == u'#') {
      if (next > digitStart) {
        char d = *--next;
        placeDigit(d);
      }
    } else if (c == u'0') {
      // Where '#' prints nothing once the digits have run out, '0' fills up: 123 under "00000"
      // gives 00123.
      char d = next > digitStart ? *--next : '0';
      placeDigit(d);
    } else if (c == u' ') {
      // While grouping is on, a space in the mask is not printed, because placeDigit sets the
      // separators by counting.
      if (!grouping) out[n++] = ' ';
    } else if (c == u'(' || c == u')') {
      out[n++] = static_cast<char>(c);
      grouping = !grouping;
      openParen = !openParen;
    } else if (c == u'-') {
      // A '-' after '*' or '_' belongs to that mark and is not printed.
      if (p == mask || (p[-1] != u'*' && p[-1] != u'_')) out[n++] = '-';
    } else if (c == u'"') {
      while (p > mask && p[-1] != u'"') --p;
      if (p > mask) --p;
    } else if (c == u']') {
      while (p > mask && *p != u'[') --p;
    } else if (c == u'.') {
      inInteger = 1;
    } else if (c == u'*' || c == u',' || c == u';' || c == u'@' || c == u'\\' || c == u'_') {
    } else {
      out[n++] = static_cast<char>(c & 0xFF);
    }
  }
  while (next > digitStart && n < limit) out[n++] = *--next;
  // If the number of parentheses met is odd, a '(' is added at the front.
  if (openParen && n < limit + 1) out[n++] = '(';
  // Turns the backward result round into the caller's buffer; n is at most bufferSize - 1, so the
  // zero fits.
  for (size_t i = 0; i < n; i++) digits[i] = out[n - 1 - i];
  digits[n] = 0;
  Pal_Mem_free(out);
}

long formatMask(const char16_t *format, char *buffer, size_t size, double value) {
  if (size < 3) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  // Rounds halves away from zero before printing, so 2.5 shows as 3, where printf would by default
  // round it to the even 2. The conditions in the mask are still tested against the unrounded
  // value.
  double rounded = std::isfinite(value) ? std::round(value) : 0.0;
  std::snprintf(buffer, size, "%0.0f", rounded);
  applyNumericFormat(chooseMask(format, value), buffer, size);
  return 0;
}

}  // namespace compacttable_internal
