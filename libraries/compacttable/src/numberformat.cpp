// The number formatter's entry: the fixed built-in ids, values shown as text, the choice of renderer for a
// custom format string, digit substitution, and the format-section, colour and date-format tests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "compacttable/compacttable.h"
#include "compacttable/services.h"
#include "compacttable/workbook.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "numberformat_internal.h"
#include "pal/arraylist.h"
#include "pal/locale.h"
#include "pal/inline_buffer.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "text/uconv.h"

using namespace compacttable_internal;

namespace {

// The General text of a value fits this buffer.
constexpr size_t kGeneralBuffer = 32;
// Ids 31 to 33 and 55 to 58 print each number in a field of this many characters, a terminator included.
constexpr size_t kCjkField = 12;
// Format strings shorter than this are tested for dates in a copy on the stack.
constexpr size_t kShortFormatUnits = 128;

// The zero digit of each numeral system code 2 to 19 (17 is none).
constexpr char16_t kDigitZero[18] = {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
                                     0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0,      0x17E0, 0x1810};

const CompactTable_EngineServices *engine() { return CompactTable_engineServices(); }

// Writes the General text of a number into buffer and returns its length. Without the engine's
// service it falls back to 15 significant digits, and width then has no effect.
int32_t generalText(char *buffer, size_t size, uint32_t width, double value) {
  const CompactTable_EngineServices *e = engine();
  if (e == nullptr || e->applyGeneralFormat == nullptr) {
    std::snprintf(buffer, size, "%.15g", value);
    return static_cast<int32_t>(std::strlen(buffer));
  }
  return e->applyGeneralFormat(buffer, size, static_cast<int32_t>(width), value);
}

// Empty text is a success that leaves out->text untouched, so it stays the null that the decoding
// entry put there. Other text becomes a heap copy that the result owns.
long setLatin1(CompactTable_SharedString *out, const char *text) {
  if (*text == 0) return 0;
  out->text = Ustring_dupLatin1ToUnicode(text);
  return out->text == nullptr ? compacttable_err::kNoMemory : 0;
}

// As setLatin1, into the request's short-text room when the text fits there.
long setLatin1Short(const CompactTable_DataFormatRequest *r, CompactTable_SharedString *out, const char *text) {
  size_t n = std::strlen(text);
  // The test is >= because the terminator needs a unit too: 8 characters need room for 9. Text
  // that does not fit goes to the heap instead of being cut.
  if (n == 0 || r->shortText == nullptr || n >= r->shortTextUnits) return setLatin1(out, text);
  // The loop runs to n inclusive to copy the terminator. The unsigned char cast stops sign
  // extension where char is signed: byte 0xE9 must become 0x00E9, not 0xFFE9.
  for (size_t i = 0; i <= n; i++) r->shortText[i] = static_cast<unsigned char>(text[i]);
  out->text = r->shortText;
  return 0;
}

long setEncoded(CompactTable_SharedString *out, const char *text, Uconv_Encoding encoding, WenaxContext *ctx) {
  if (*text == 0) return 0;
  char16_t *wide = nullptr;
  long err = Uconv_toUnicode(text, &wide, encoding, ctx);
  if (err != 0) {
    // The converter may have set wide before it failed, so it is released here and out->text is
    // never pointed at it.
    Pal_Mem_free(wide);
    return err;
  }
  out->text = wide;
  return 0;
}

// A scratch buffer for 8-bit renderings: the request's size, or less where a rendering is known to need
// less, so that the usual short texts need no heap at all.
struct Scratch {
  // The size is the smaller of the two limits but at least 2, so a request of 0 still leaves room
  // for one character and its terminator. Callers must test data for null before they use it; the
  // text starts out empty.
  Scratch(uint32_t requested, size_t needed)
      : size(std::max<size_t>(2, std::min<size_t>(requested, needed))), room(size), data(room.get()) {
    if (data != nullptr) data[0] = 0;
  }
  // Members are initialised in the order of declaration: size sets the extent of room, and data
  // points into room. Reordering them would read a member before it is set.
  const size_t size;
  pal::InlineBuffer<char, 512> room;
  char *const data;
};

// Enough for any double printed whole ("%0.0f" of 1e308), with room for signs and parentheses.
constexpr size_t kWholeNumberText = 320;
// Enough for any scientific or engineering layout the engine writes.
constexpr size_t kScientificText = 128;

// Shows a value without a number format: formats 0 and 49, a missing format string, and the kinds
// that are not numbers. It reads r->value again by its kind, so the pointer must really point at
// that type. The text may be a heap copy, the request's short-text room or the rich string's own
// text; CompactTable_DataFormat_freeResult tells these apart.
long valueAsText(const CompactTable_DataFormatRequest *r, CompactTable_SharedString *out) {
  switch (r->valueKind) {
    case CompactTable_Value_Boolean: {
      int flag = *static_cast<const int32_t *>(r->value) != 0;
      const CompactTable_EngineServices *e = engine();
      const char *word = e != nullptr && e->booleanText != nullptr ? e->booleanText(r->context, flag) : nullptr;
      if (word == nullptr) word = flag ? "TRUE" : "FALSE";
      return setEncoded(out, word, Uconv_Utf8, nullptr);
    }
    case CompactTable_Value_Integer:
    case CompactTable_Value_Double: {
      char buffer[kGeneralBuffer];
      // Integers skip the General routine only at the plain width; at another width they are
      // converted to double and laid out to fit it.
      if (r->valueKind == CompactTable_Value_Integer && r->generalWidth == compacttable_format::kPlainGeneralWidth)
        std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const int32_t *>(r->value));
      else
        generalText(buffer, sizeof(buffer), r->generalWidth,
                    r->valueKind == CompactTable_Value_Integer ? *static_cast<const int32_t *>(r->value)
                                                               : *static_cast<const double *>(r->value));
      return setLatin1Short(r, out, buffer);
    }
    case CompactTable_Value_Text: {
      const char *text = static_cast<const char *>(r->value);
      // The length is bounded by bufferSize, so longer text is cut there and a terminator is not
      // needed within that many bytes.
      size_t n = strnlen(text, r->bufferSize);
      out->text = ustrndupchar(text, n);
      return out->text == nullptr ? compacttable_err::kNoMemory : 0;
    }
    case CompactTable_Value_RichString: {
      // The struct copy makes out share the text and the runs of the value. The result is
      // therefore borrowed unless the fix-up below gives it a text of its own.
      const auto *value = static_cast<const CompactTable_SharedString *>(r->value);
      *out = *value;
      // The value may be the workbook's shared string, which must not change: fix-ups go into a copy.
      if (needsFakeUnicodeFix(value->text, r->locale)) {
        // Once out->text differs from value->text, the freeing function treats it as owned and
        // releases it.
        out->text = ustrdup(value->text);
        if (out->text == nullptr) return compacttable_err::kNoMemory;
        replaceFakeUnicode(out->text, r->locale);
      }
      return 0;
    }
    case CompactTable_Value_Array:
      out->text = ustrdup(u"array type");
      return out->text == nullptr ? compacttable_err::kNoMemory : 0;
    default:
      out->text = ustrdup(u"unsupport");
      return out->text == nullptr ? compacttable_err::kNoMemory : 0;
  }
}

// The abbreviated month of ids 15 to 17.
const char *shortMonth(int32_t month) {
  const char *name = Pal_getLocaleString(6, month);
  // A locale name that is missing, empty or contains a '%' is passed over for the English one.
  if (name != nullptr && *name != 0 && std::strchr(name, '%') == nullptr) return name;
  const char *english = Time_getLocalisedMonth(month, 0);
  return english != nullptr ? english : "";
}

// Ids 31 to 33 and 55 to 58: numbers joined by CJK unit characters.
long cjkText(CompactTable_SharedString *out, const int32_t *numbers, const char16_t *units, int count, int twoDigits) {
  // A field has room for any int32, so that a year past 9999 prints in full without overrunning it.
  char16_t text[3 * (kCjkField + 1) + 1];
  // count must be at most 3, the number of fields text has room for. A number takes at most 11
  // characters ("-2147483648") and its unit one more, so three rounds write 36 units, and the
  // terminator still fits in the 40.
  size_t n = 0;
  for (int i = 0; i < count; i++) {
    char field[kCjkField];
    // Times are padded and dates are not: minute 5 prints as "05", while month 5 prints as "5".
    std::snprintf(field, sizeof(field), twoDigits ? "%02d" : "%d", numbers[i]);
    for (const char *c = field; *c != 0; c++) text[n++] = static_cast<char16_t>(*c);
    text[n++] = units[i];
  }
  text[n] = 0;
  out->text = ustrdup(text);
  return out->text == nullptr ? compacttable_err::kNoMemory : 0;
}

// Splits the serial value into date fields once, then lays them out by format id. The CJK ids
// return from the first switch; the others print into an 8-bit buffer that is converted at the
// end. f.month counts from 0, so it gets + 1 wherever it is printed as a number, while shortMonth
// takes it as it is.
long fixedDateTime(const CompactTable_DataFormatRequest *r, CompactTable_SharedString *out, double value) {
  DateFields f;
  int32_t tenths = 0;
  // Only format 47 prints tenths of a second, so only it passes a place to receive them.
  cnvDateTime(&f, r->formatId == 47 ? &tenths : nullptr, r->flags, r->formatId == 47 ? 1 : 0, value);
  // On the 12-hour clock, hours 0 and 12 both print as 12, and hour 13 prints as 1.
  int32_t twelve = f.hours % 12 == 0 ? 12 : f.hours % 12;
  const char *ampm = f.hours < 12 ? "AM" : "PM";
  // The remainder of a negative year is negative in C++, so 100 is added and the remainder taken
  // again to stay within 0 to 99: -1 gives 99, 1999 gives 99 and 2005 gives 5, printed as "05".
  int32_t yy = ((f.year % 100) + 100) % 100;
  switch (r->formatId) {
    case 31:
    case 57:
    case 58: {
      const int32_t numbers[3] = {f.year, f.month + 1, f.day};
      return cjkText(out, numbers, u"\u5E74\u6708\u65E5", 3, 0);
    }
    case 32: {
      const int32_t numbers[2] = {f.hours, f.minutes};
      return cjkText(out, numbers, u"\u6642\u5206", 2, 1);
    }
    case 33: {
      const int32_t numbers[3] = {f.hours, f.minutes, f.seconds};
      return cjkText(out, numbers, u"\u6642\u5206\u79D2", 3, 1);
    }
    case 55: {
      const int32_t numbers[2] = {f.year, f.month + 1};
      return cjkText(out, numbers, u"\u5E74\u6708", 2, 0);
    }
    case 56: {
      const int32_t numbers[2] = {f.month + 1, f.day};
      return cjkText(out, numbers, u"\u6708\u65E5", 2, 0);
    }
    default:
      break;
  }
  Scratch s(r->bufferSize, kScientificText);
  if (s.data == nullptr) return compacttable_err::kNoMemory;
  switch (r->formatId) {
    case 15:
      std::snprintf(s.data, s.size, "%d-%s-%02d", f.day, shortMonth(f.month), yy);
      break;
    case 16:
      std::snprintf(s.data, s.size, "%d-%s", f.day, shortMonth(f.month));
      break;
    case 17:
      std::snprintf(s.data, s.size, "%s-%02d", shortMonth(f.month), yy);
      break;
    case 18:
      std::snprintf(s.data, s.size, "%d:%02d %s", twelve, f.minutes, ampm);
      break;
    case 19:
      std::snprintf(s.data, s.size, "%d:%02d:%02d %s", twelve, f.minutes, f.seconds, ampm);
      break;
    case 20:
      std::snprintf(s.data, s.size, "%d:%02d", f.hours, f.minutes);
      break;
    case 21:
      std::snprintf(s.data, s.size, "%d:%02d:%02d", f.hours, f.minutes, f.seconds);
      break;
    case 30:
      std::snprintf(s.data, s.size, "%02d/%02d/%02d", f.month + 1, f.day, yy);
      break;
    case 45:
      std::snprintf(s.data, s.size, "%02d:%02d", f.minutes, f.seconds);
      break;
    case 46:
      // This format counts elapsed hours rather than the hour of the day: 2 whole days and 3 hours
      // print as 51.
      std::snprintf(s.data, s.size, "%lld:%02d:%02d", static_cast<long long>(f.wholeDays * 24 + f.hours), f.minutes,
                    f.seconds);
      break;
    case 47:
      std::snprintf(s.data, s.size, "%02d:%02d.%01d", f.minutes, f.seconds, tenths);
      break;
    default:
      break;
  }
  return setEncoded(out, s.data, Uconv_Utf8, nullptr);
}

// Replaces the ASCII digits of the text by those of the numeral system.
void substituteDigits(char16_t *text, int32_t code) {
  // Codes outside the table, 0 among them, leave the text as it is. Code 17 lies inside the table
  // but has no digits, so it must be stopped here, or digits would turn into control characters.
  if (text == nullptr || code - 2 < 0 || code - 2 > 17 || code == 17) return;
  // The table starts at code 2, hence the offset. Code 13 reads entry 11, 0x0E50, so '3' becomes
  // 0x0E53. Each digit stays one unit, which lets the text be changed in place.
  char16_t zero = kDigitZero[code - 2];
  for (char16_t *p = text; *p != 0; p++)
    if (*p >= u'0' && *p <= u'9') *p = static_cast<char16_t>(zero + (*p - u'0'));
}

// A bracket group of only '0' to '>' closed by ']', such as [<=9999999].
int hasConditionGroup(const char16_t *format) {
  // The search goes on at the next '[' after a group that fails: in "[Red][<=100]0" the first
  // group stops at 'R' and the second one matches.
  for (const char16_t *p = ustrchr(format, u'['); p != nullptr; p = ustrchr(p + 1, u'[')) {
    const char16_t *q = p + 1;
    while (*q >= u'0' && *q <= u'>') q++;
    // The range '0' to '>' takes in the digits and ':', ';', '<', '=' and '>'. The second test
    // rejects an empty "[]".
    if (*q == u']' && q > p + 1) return 1;
  }
  return 0;
}

// The renderer of the custom path by the tests that choose it, in their order; isDate is asked last.
long classify(const char16_t *format, CompactTable_FormatClass *out) {
  // The top byte of the prefix number is the numeral system: 0x0D000000 gives 13. It is set before
  // the renderer is chosen because it applies whichever test matches.
  out->numeralCode = static_cast<uint8_t>(localePrefixNumber(format) >> 24);
  // The first match wins, so the order is part of the result. "0.00E+00" is scientific,
  // "###-##-####" is a mask and "# ?/?" is a fraction, none of them reaching the date test.
  if (ustrstrchar(format, "E+0") != nullptr) {
    out->renderer = CompactTable_Renderer_Scientific;
  } else if (ustrcmpchar(format, "00000") == 0 || ustrstrchar(format, "##-#") != nullptr ||
             ustrstrchar(format, "##\\-#") != nullptr || hasConditionGroup(format)) {
    out->renderer = CompactTable_Renderer_Mask;
  } else if (ustrstrchar(format, "?/") != nullptr && ustrchr(format, u'#') != nullptr) {
    out->renderer = CompactTable_Renderer_Fraction;
  } else {
    // The date test can fail for want of memory, and out->renderer is then left unset. It also
    // outranks the numeric test, so "mm:ss.0" is a date in spite of its digit place.
    int isDate = 0;
    long err = CompactTable_isDTFormat(&isDate, format);
    if (err != 0) return err;
    out->renderer = isDate                    ? CompactTable_Renderer_DateTime
                    : isNumericFormat(format) ? CompactTable_Renderer_Numeric
                                              : CompactTable_Renderer_General;
  }
  return 0;
}

// The fraction renderer: after the first '/' a digit gives a fixed denominator, '?' marks a largest one.
long fractionText(const char16_t *format, const CompactTable_DataFormatRequest *r, CompactTable_SharedString *out,
                  double value) {
  // The format must contain a '/', as slash is read without a null check. The class test ensures
  // this by requiring "?/", so a class passed in by the caller must belong to this very format.
  const char16_t *slash = ustrchr(format, u'/');
  // For "# ?/8" the renderer receives the text from "8" on and reads the denominator there.
  if (slash[1] >= u'0' && slash[1] <= u'9') return printFixedFraction(slash + 1, &out->text, value);
  if (slash[1] == u'?') {
    size_t marks = 0;
    while (slash[1 + marks] == u'?') marks++;
    uint32_t largest = marks == 1 ? 10 : marks == 3 ? 1000 : 100;
    return printFractionFormat(largest, &out->text, r->context, r->bufferSize, value);
  }
  out->text = ustrdup(u"");
  return out->text == nullptr ? compacttable_err::kNoMemory : 0;
}

// The custom path; known (may be null) is the format's class when the caller worked it out before.
long guessFormat(const char16_t *format, const CompactTable_FormatClass *known, const CompactTable_DataFormatRequest *r,
                 CompactTable_SharedString *out, double value) {
  CompactTable_FormatClass own{};
  // A class that is absent or still Unknown is worked out here into own, which lives as long as
  // this call. A known class skips the string tests, so it must have been made from the same
  // format string.
  if (known == nullptr || known->renderer == CompactTable_Renderer_Unknown) {
    long err = classify(format, &own);
    if (err != 0) return err;
    known = &own;
  }
  WenaxContext *ctx = r->context;
  long err = 0;
  switch (known->renderer) {
    case CompactTable_Renderer_Scientific: {
      Scratch s(r->bufferSize, kScientificText);
      if (s.data == nullptr) return compacttable_err::kNoMemory;
      formatScientific(format, s.data, s.size, value);
      err = setEncoded(out, s.data, Pal_getLocaleEncoding(), ctx);
      break;
    }
    case CompactTable_Renderer_Mask: {
      // A mask prints the digits, its own characters and a parenthesis at most.
      Scratch s(r->bufferSize, 2 * (ustrlen(format) + kWholeNumberText));
      if (s.data == nullptr) return compacttable_err::kNoMemory;
      err = formatMask(format, s.data, s.size, value);
      if (err == 0) err = setEncoded(out, s.data, Pal_getLocaleEncoding(), ctx);
      break;
    }
    case CompactTable_Renderer_Fraction:
      err = fractionText(format, r, out, value);
      break;
    case CompactTable_Renderer_DateTime:
      err = parseDateTimeFormat(&out->text, format, r->locale, r->flags, ctx, value);
      break;
    case CompactTable_Renderer_Numeric: {
      // Picks the format section: 5 takes section 0, -5 takes section 1 and 0 takes section 2.
      // Values nearer to zero than kDblMin count as zero, and NaN fails both comparisons and lands
      // in section 2 as well.
      int section = value >= kDblMin ? 0 : value < -kDblMin ? 1 : 2;
      err = parseNumberSection(format, section, out, r->locale, r->bufferSize, value, r->shortText, r->shortTextUnits);
      break;
    }
    default: {
      char buffer[kGeneralBuffer];
      generalText(buffer, sizeof(buffer), r->generalWidth, value);
      // General text returns from here and so keeps its ASCII digits; the other renderers go on to
      // the digit substitution below.
      return setLatin1(out, buffer);
    }
  }
  if (err != 0) {
    // A renderer may have set the text before it failed. Heap text is released, but the short-text
    // room belongs to the request and must not be. Clearing the pointer keeps a later free from
    // releasing it twice.
    if (out->text != r->shortText) Pal_Mem_free(out->text);
    out->text = nullptr;
    return err;
  }
  substituteDigits(out->text, known->numeralCode);
  return 0;
}

// Built-in ids are settled by number first, and the format string counts only for id 48 and for
// ids without a case here. Integers arrive converted to double, which holds every int32 exactly.
long decodeNumber(const CompactTable_DataFormatRequest *r, CompactTable_SharedString *out, double value) {
  // With zeros hidden the result is a single space rather than no text, and this comes before the
  // format is looked at, so it holds for each id.
  if (!(r->flags & compacttable_format::kShowZeros) && std::fabs(value) < kDblMin) {
    out->text = ustrdup(u" ");
    return out->text == nullptr ? compacttable_err::kNoMemory : 0;
  }
  const char16_t *format = r->formatString;
  switch (r->formatId) {
    case 0:
    case 49:
      return valueAsText(r, out);
    case 9:
    case 10: {
      char buffer[400];
      const CompactTable_EngineServices *e = engine();
      if (e == nullptr || e->toDecimal == nullptr) return compacttable_err::kBadArgument;
      // One byte less than the buffer is offered, to keep room for the '%' added next. The value
      // is scaled first: 0.125 is passed as 12.5.
      e->toDecimal(buffer, sizeof(buffer) - 1, r->formatId == 9 ? 0 : 2, 1, value * 100);
      std::strcat(buffer, "%");
      return setLatin1(out, buffer);
    }
    case 11: {
      char buffer[64];
      const CompactTable_EngineServices *e = engine();
      // Unlike General text, this layout has no fallback: without the engine's service the call
      // fails.
      if (e == nullptr || e->toScientific == nullptr) return compacttable_err::kBadArgument;
      e->toScientific(buffer, sizeof(buffer), 1, 2, 2, value);
      return setLatin1(out, buffer);
    }
    case 12:
    case 13:
      return printFractionFormat(r->formatId == 12 ? 10 : 100, &out->text, r->context, r->bufferSize, value);
    case 14:
      return parseLocaleDependentFormat(r, out, "Vorlix_excelLocaleDateShort", value);
    case 22:
      return parseLocaleDependentFormat(r, out, "Vorlix_excelLocaleDateAndTime", value);
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 30:
    case 31:
    case 32:
    case 33:
    case 45:
    case 46:
    case 47:
    case 55:
    case 56:
    case 57:
    case 58:
      return fixedDateTime(r, out, value);
    case 39:
      // The class passed is null because r->formatClass describes the request's own format string,
      // not the literal used here. Japanese locales get a minus sign for negatives, others
      // parentheses.
      return guessFormat(isJapaneseLocale(r->locale) ? u"#,##0.00;-#,##0.00" : u"#,##0.00_);(#,##0.00)", nullptr, r,
                         out, value);
    case 40:
      return guessFormat(isJapaneseLocale(r->locale) ? u"#,##0.00;[Red]-#,##0.00" : u"#,##0.00_);[Red](#,##0.00)",
                         nullptr, r, out, value);
    case 48: {
      Scratch s(r->bufferSize, kScientificText);
      if (s.data == nullptr) return compacttable_err::kNoMemory;
      const CompactTable_EngineServices *e = engine();
      if (e == nullptr || e->toScientific == nullptr) return compacttable_err::kBadArgument;
      e->toScientific(s.data, s.size, 3, 1, 1, value);
      if (format != nullptr) check1000SeparatorFormat(format, s.data, s.size, nullptr);
      // The text must be copied because s.data goes away when this block ends.
      return setLatin1(out, s.data);
    }
    default:
      if (format == nullptr) return valueAsText(r, out);
      return guessFormat(format, r->formatClass, r, out, value);
  }
}

}  // namespace

// Lets a caller classify a format once and hand the class to later requests through formatClass,
// which saves the string tests for each value.
long CompactTable_classifyFormat(const char16_t *format, CompactTable_FormatClass *out) {
  if (format == nullptr || out == nullptr) return compacttable_err::kMissingArgument;
  *out = CompactTable_FormatClass{};
  return classify(format, out);
}

long CompactTable_decodeXLSDataFormat(const CompactTable_DataFormatRequest *request, CompactTable_SharedString *out) {
  if (request == nullptr || out == nullptr || request->value == nullptr) return compacttable_err::kMissingArgument;
  // The old contents of out are overwritten, not released, so a result still in use must be freed
  // before out is passed again. Empty values succeed with this null text, though they too need a
  // non-null value pointer.
  out->text = nullptr;
  out->runCount = 0;
  out->runs = nullptr;
  out->colourFlag = 0;
  switch (request->valueKind) {
    case CompactTable_Value_Empty:
    case CompactTable_Value_None:
      return 0;
    case CompactTable_Value_Integer:
      return decodeNumber(request, out, *static_cast<const int32_t *>(request->value));
    case CompactTable_Value_Double:
      return decodeNumber(request, out, *static_cast<const double *>(request->value));
    default:
      return valueAsText(request, out);
  }
}

// Releases a result according to who owns its text. The request must be the one used for decoding,
// with shortText and value unchanged, because borrowed text is recognised only by comparing
// pointers. With a null request the text is taken to be heap memory.
void CompactTable_DataFormat_freeResult(const CompactTable_DataFormatRequest *request, CompactTable_SharedString *out) {
  if (out == nullptr) return;
  if (request != nullptr && request->shortText != nullptr && out->text == request->shortText) {
    out->text = nullptr;
    return;
  }
  if (request != nullptr && request->valueKind == CompactTable_Value_RichString && request->value != nullptr) {
    const auto *value = static_cast<const CompactTable_SharedString *>(request->value);
    // Equal pointers mean the rich string was passed through without a fix-up, so its text still
    // belongs to the value.
    if (out->text == value->text) {
      out->text = nullptr;
      return;
    }
  }
  Pal_Mem_free(out->text);
  out->text = nullptr;
}

// Maps a value to a section number: 0 for positive, 1 for negative, 2 for zero, 3 for booleans and
// rich strings, 4 for other kinds. A number without a value counts as zero.
int CompactTable_getFmtSectionFromCellValue(const void *value, uint32_t kind) {
  if (kind == CompactTable_Value_Integer || kind == CompactTable_Value_Double) {
    if (value == nullptr) return 2;
    double v = kind == CompactTable_Value_Integer ? *static_cast<const int32_t *>(value)
                                                      : *static_cast<const double *>(value);
    return v > 0 ? 0 : v < 0 ? 1 : 2;
  }
  if (kind == CompactTable_Value_Boolean || kind == CompactTable_Value_RichString) return 3;
  return 4;
}

// Moves *format to the start of the given section; the text still runs on through the later ones.
// From "0.00;(0.00)", section 1 gives "(0.00)". When there are too few sections, *format keeps its
// old value, since only the local p has moved.
void CompactTable_getFormattingStringSection(const char16_t **format, int section) {
  if (format == nullptr || *format == nullptr || section == 0) return;
  const char16_t *p = *format;
  for (int i = 0; i < section; i++) {
    p = ustrchr(p, u';');
    if (p == nullptr) return;
    p++;
  }
  *format = p;
}

int CompactTable_getFormatColor(const char16_t *section, Edr_Style_Color *colour) {
  if (section == nullptr) return 0;
  const char16_t *open = ustrchr(section, u'[');
  const char16_t *semicolon = ustrchr(section, u';');
  // A bracket after the first ';' belongs to a later section: "0;[Red]0" has no colour for its
  // first section.
  if (open == nullptr || (semicolon != nullptr && semicolon < open)) return 0;
  int n;
  switch (open[1]) {
    case u'B':
      // This check keeps the read of open[3] inside the string when it ends right after the letter
      // that follows the B.
      if (open[2] == 0) return 0;
      // Blue and Black share their first two letters' places but differ in the third: 'u' in
      // "[Blue]" gives 2, 'a' in "[Black]" gives 1.
      n = open[3] == u'u' || open[3] == u'U' ? 2 : 1;
      break;
    case u'C':
      n = 0;
      break;
    case u'G':
      n = 6;
      break;
    case u'M':
      n = 3;
      break;
    case u'R':
      n = 12;
      break;
    case u'W':
      n = 16;
      break;
    case u'Y':
      n = 15;
      break;
    default:
      return 0;
  }
  // colour may be null when the caller only asks whether the section names a colour.
  if (colour != nullptr) Edr_Style_setStandardColor(colour, n);
  return 1;
}

// Builds a reduced copy of the format, without quoted text and most bracket groups, and looks for
// date letters in its first section. Without the reduction, the 'd' in "[Red]0" or in 0" days"
// would make a number format a date. A null format is a success with the answer 0.
long CompactTable_isDTFormat(int *isDate, const char16_t *format) {
  if (isDate == nullptr) return compacttable_err::kMissingArgument;
  *isDate = 0;
  if (format == nullptr) return 0;
  size_t length = ustrlen(format);
  // Usual format strings are short: their copy needs no heap block.
  pal::InlineBuffer<char16_t, kShortFormatUnits> room(length + 1);
  char16_t *copy = room.get();
  if (copy == nullptr) return compacttable_err::kNoMemory;
  // Each step writes at most one unit for each unit it reads, so length + 1 units hold the copy
  // and its terminator.
  size_t n = 0;
  for (const char16_t *p = format; *p != 0; p++) {
    if (*p == u'"') {
      // An unclosed quote ends the scan, and what was copied up to there is still tested.
      const char16_t *close = ustrchr(p + 1, u'"');
      if (close == nullptr) break;
      p = close;
    } else if (*p == u'\\') {
      if (p[1] == 0) break;
      copy[n++] = *++p;
    } else if (*p == u'[' && p[1] != u'h' && p[1] != u'H') {
      // Groups that start with h are kept by the condition above, so "[h]:mm" still shows its hour
      // letter; other groups are dropped up to their ']'.
      const char16_t *close = ustrchr(p, u']');
      if (close == nullptr) break;
      p = close;
    } else {
      copy[n++] = *p;
    }
  }
  copy[n] = 0;
  ustrtolower(copy);
  // "general" has to be ruled out first, since it contains the token "ge" and would pass for a
  // date.
  if (ustrstrchar(copy, "general") == nullptr) {
    // Cutting at the first ';' lets the first section alone decide: "0;d" is not a date.
    char16_t *semicolon = ustrchr(copy, u';');
    if (semicolon != nullptr) *semicolon = 0;
    for (const char *token : {"h", "s", "d", "m", "y", "ge", "aaa"}) {
      if (ustrstrchar(copy, token) != nullptr) {
        *isDate = 1;
        break;
      }
    }
  }
  return 0;
}

// Returns the position of the first rule equal to the given one. When none is equal, the loop
// stops at the list's size, so a list of 3 gives 3. Without a sheet, workbook or rule list the
// result is 0.
uint16_t CompactTable_locateStyleIndex(const CompactTable *sheet, const Edr_StyleRule *rule, uint16_t *index) {
  uint16_t found = 0;
  const CompactTable_Workbook *workbook = sheet != nullptr ? sheet->workbook : nullptr;
  if (workbook != nullptr && workbook->styleRules != nullptr) {
    int32_t size = ArrayListPtr_size(workbook->styleRules);
    int32_t i = 0;
    while (i < size && !Edr_StyleRule_areRulesEqual(static_cast<const Edr_StyleRule *>(workbook->styleRules->items[i]),
                                                     rule))
      i++;
    found = static_cast<uint16_t>(i);
  }
  if (index != nullptr) *index = found;
  return found;
}
