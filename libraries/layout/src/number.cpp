// The number formatter of list labels, note marks and page numbers, and its reader.
#include "layout/number.h"

#include <climits>

#include "edr/style.h"
#include "pal/ustr.h"

namespace {

using V = Edr_Style_PropertyValue;

// Indexed by (n - 1) % 14 in Number_num2string, so 15 starts again at the first entry. The modulus
// there must match the length of both tables.
const char16_t koreanChosung[14] = {0x3131, 0x3134, 0x3137, 0x3139, 0x3141, 0x3142, 0x3145,
                                    0x3147, 0x3148, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
const char16_t koreanGanada[14] = {0xAC00, 0xB098, 0xB2E4, 0xB77C, 0xB9C8, 0xBC14, 0xC0AC,
                                   0xC544, 0xC790, 0xCC28, 0xCE74, 0xD0C0, 0xD30C, 0xD558};
// Digit d sits at index d - 1. Zero has no entry, so callers must test for it first.
const char16_t cjkNumbers[9] = {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
// Ten, hundred, thousand, then the units of each further group of four digits.
const char16_t cjkMultipliers[8] = {0x5341, 0x767E, 0x5343, 0x4E07, 0x5104, 0x5146, 0x4EAC, 0x5793};
// So 1 takes the asterisk and 4 wraps to index 0. The symbol is repeated once more after each
// four: 5 gives two asterisks.
const char16_t chicagoSymbols[4] = {0x00A7, u'*', 0x2020, 0x2021};  // by n mod 4

// Each decimal place has a window of seven letters here, and a digit is a slice of it given by
// digitStartPos and digitLength. For units, 4 starts at 2 with length 2, "iv"; 9 starts at 6 and
// runs one letter into the tens window, "ix". The thousands have three letters only, so larger
// thousands are handled apart.
const char kRomanLetters[] = "iiiviiixxxlxxxcccdcccmmm";
const int32_t kRomanWindow[4] = {0, 7, 14, 21};  // units, tens, hundreds, thousands
const int32_t digitStartPos[10] = {0, 0, 0, 0, 2, 3, 3, 3, 3, 6};
const int32_t digitLength[10] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 2};

enum class Form { Decimal, LeadingZero, Circle, Cjk, Chosung, Ganada, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman, Chicago };

// Folds the style formats into the forms that differ in their digits. The bracketed and period
// variants map to the bare form, so their punctuation is not written here. Any unlisted format
// counts as decimal.
Form formOf(uint16_t format) {
  switch (format) {
    case V::Edr_Style_PropertyValue_CircleNumber:
      return Form::Circle;
    case V::Edr_Style_PropertyValue_CjkIdeographic:
      return Form::Cjk;
    case V::Edr_Style_PropertyValue_KoreanChosung:
      return Form::Chosung;
    case V::Edr_Style_PropertyValue_KoreanGanada:
      return Form::Ganada;
    case V::Edr_Style_PropertyValue_LowerAlpha:
    case V::Edr_Style_PropertyValue_LowerLatin:
    case V::Edr_Style_PropertyValue_AlphaLcParenBoth:
    case V::Edr_Style_PropertyValue_AlphaLcParenR:
    case V::Edr_Style_PropertyValue_AlphaLcPeriod:
      return Form::LowerAlpha;
    case V::Edr_Style_PropertyValue_UpperAlpha:
    case V::Edr_Style_PropertyValue_UpperLatin:
    case V::Edr_Style_PropertyValue_AlphaUcParenBoth:
    case V::Edr_Style_PropertyValue_AlphaUcParenR:
    case V::Edr_Style_PropertyValue_AlphaUcPeriod:
      return Form::UpperAlpha;
    case V::Edr_Style_PropertyValue_LowerRoman:
    case V::Edr_Style_PropertyValue_RomanLcParenBoth:
    case V::Edr_Style_PropertyValue_RomanLcParenR:
    case V::Edr_Style_PropertyValue_RomanLcPeriod:
      return Form::LowerRoman;
    case V::Edr_Style_PropertyValue_UpperRoman:
    case V::Edr_Style_PropertyValue_RomanUcParenBoth:
    case V::Edr_Style_PropertyValue_RomanUcParenR:
    case V::Edr_Style_PropertyValue_RomanUcPeriod:
      return Form::UpperRoman;
    case V::Edr_Style_PropertyValue_Chicago:
      return Form::Chicago;
    case V::Edr_Style_PropertyValue_DecimalLeadingZero:
      return Form::LeadingZero;
    default:
      return Form::Decimal;
  }
}

// Collects units into the buffer when there is one; counts them always.
struct Out {
  // Null makes the run a pure measurement. Otherwise it must have room for the whole result, as
  // put() does not check a limit.
  char16_t *buffer;
  int32_t count;
  void put(char16_t u) {
    if (buffer != nullptr) buffer[count] = u;
    count++;
  }
  void repeat(char16_t u, int32_t n) {
    for (int32_t i = 0; i < n; i++) put(u);
  }
};

void decimal(Out &out, int32_t n) {
  // Widened first, because the negation of INT32_MIN does not fit 32 bits.
  int64_t v = n;
  if (v < 0) {
    out.put(u'-');
    v = -v;
  }
  char16_t digits[12];
  int32_t k = 0;
  // Digits come out lowest first and are then emitted backwards. The test at the end lets 0
  // produce one digit.
  do {
    digits[k++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (k > 0) out.put(digits[--k]);
}

// Must stay in step with roman(), whose output it measures without writing. For 4009 it counts
// four for the thousands and two for "ix", 6 in all.
int32_t romanLength(int32_t n) {
  int32_t length = 0;
  if (n >= 4000) {
    length = n / 1000;
    n %= 1000;
  }
  for (int32_t place = 0; n > 0; place++, n /= 10) length += digitLength[n % 10];
  return length;
}

void roman(Out &out, int32_t n, bool upper) {
  auto letter = [upper](char c) { return static_cast<char16_t>(upper ? c - 'a' + 'A' : c); };
  // The window table stops at three thousands, so from 4000 up each thousand becomes its own
  // letter: 4000 is "mmmm". The remainder leaves the thousands digit below at zero.
  if (n >= 4000) {
    out.repeat(letter('m'), n / 1000);
    n %= 1000;
  }
  int32_t digits[4] = {n % 10, n / 10 % 10, n / 100 % 10, n / 1000 % 10};
  for (int32_t place = 3; place >= 0; place--) {
    int32_t d = digits[place];
    for (int32_t i = 0; i < digitLength[d]; i++) out.put(letter(kRomanLetters[kRomanWindow[place] + digitStartPos[d] + i]));
  }
}

// Writes digits from the highest place down, each followed by its multiplier, in groups of four
// places. A zero digit writes nothing itself. Takes n >= 0 only.
void cjk(Out &out, int32_t n) {
  if (n == 0) {
    out.put(u'0');
    return;
  }
  int32_t digits[10] = {};
  int32_t places = 0;
  for (int32_t v = n; v > 0; v /= 10) digits[places++] = v % 10;
  for (int32_t p = places - 1; p >= 0; p--) {
    const int32_t d = digits[p], position = p % 4, group = p / 4;
    if (d != 0) {
      if (position == 0) {
        out.put(cjkNumbers[d - 1]);
      } else {
        // A digit 1 before ten, hundred or thousand is normally left out: 12 is ten, two. It is
        // kept at the thousands place of a higher group when the four places above it are zero or
        // absent, so 10000000 begins with one, thousand, while 1000 is just thousand.
        bool aboveZero = true;
        for (int32_t k = p + 1; k <= p + 4 && k < places; k++) aboveZero = aboveZero && digits[k] == 0;
        bool keepOne = position == 3 && group >= 1 && aboveZero;
        if (d != 1 || keepOne) out.put(cjkNumbers[d - 1]);
        out.put(cjkMultipliers[position - 1]);
      }
    }
    // The group's unit follows its lowest place, even when that digit is zero, provided some digit
    // of the group is not. 100000000 therefore writes the unit of group 2 but none for the empty
    // group 1.
    if (position == 0 && group >= 1) {
      bool any = false;
      for (int32_t k = p; k < p + 4 && k < places; k++) any = any || digits[k] != 0;
      if (any) out.put(cjkMultipliers[2 + group]);
    }
  }
}

// The length of the repeated forms, to fall back to decimal before writing an overlong label.
int64_t repeatedLength(Form form, int32_t n) {
  switch (form) {
    case Form::LowerAlpha:
    case Form::UpperAlpha:
      // One letter for 1 to 26, two for 27 to 52. Numbers below 1 return 0, as they are not
      // written by repetition.
      return n >= 1 ? (int64_t{n} - 1) / 26 + 1 : 0;
    case Form::Chicago:
      return n >= 1 ? (int64_t{n} - 1) / 4 + 1 : 0;
    case Form::LowerRoman:
    case Form::UpperRoman:
      return n >= 1 ? romanLength(n) : 0;
    default:
      return 0;
  }
}

}  // namespace

// Returns the count of units and writes no terminator. With a null buffer it only measures, taking
// the same path, so both calls agree. The result can be 0: for example circles, Korean forms and
// Chicago marks below 1, and roman zero.
int32_t Number_num2string(int32_t n, uint16_t format, char16_t *buffer) {
  Out out{buffer, 0};
  Form form = formOf(format);
  // Decided before anything is put, so the buffer does not receive part of a label that is then
  // abandoned.
  if (repeatedLength(form, n) > kNumber_MaxTextLength) form = Form::Decimal;
  switch (form) {
    case Form::Circle:
      // Circled marks cover 1 to 15; 16 and up become plain decimal, and numbers below 1 give an
      // empty text.
      if (n >= 1 && n <= 15) out.put(static_cast<char16_t>(0x2460 + n - 1));
      else if (n > 15) decimal(out, n);
      break;
    case Form::Cjk:
      if (n >= 0) cjk(out, n);
      break;
    case Form::Chosung:
    case Form::Ganada:
      if (n >= 1) {
        const char16_t *table = form == Form::Chosung ? koreanChosung : koreanGanada;
        out.put(table[(n - 1) % 14]);
      }
      break;
    case Form::LowerAlpha:
    case Form::UpperAlpha:
      // Numbers below 1 have no letters: they are written in decimal.
      if (n < 1) decimal(out, n);
      else out.repeat(static_cast<char16_t>((form == Form::LowerAlpha ? u'a' : u'A') + (n - 1) % 26), (n - 1) / 26 + 1);
      break;
    case Form::LowerRoman:
    case Form::UpperRoman:
      if (n < 0) decimal(out, n);
      else roman(out, n, form == Form::UpperRoman);
      break;
    case Form::Chicago:
      if (n >= 1) out.repeat(chicagoSymbols[n % 4], (n - 1) / 4 + 1);
      break;
    case Form::LeadingZero:
      // Pads single digits alone: 7 gives "07", while 10 and -5 stay as they are.
      if (n >= 0 && n <= 9) out.put(u'0');
      decimal(out, n);
      break;
    case Form::Decimal:
      decimal(out, n);
      break;
  }
  return out.count;
}

// Reads back the plain letter and roman formats; the other formats go to utol. Null reads as 0.
int32_t Number_string2num(uint16_t format, const char16_t *text) {
  if (text == nullptr) return 0;
  const Form form = formOf(format);
  const bool alpha = format == V::Edr_Style_PropertyValue_LowerAlpha || format == V::Edr_Style_PropertyValue_LowerLatin ||
                     format == V::Edr_Style_PropertyValue_UpperAlpha || format == V::Edr_Style_PropertyValue_UpperLatin;
  const bool romanForm = format == V::Edr_Style_PropertyValue_LowerRoman || format == V::Edr_Style_PropertyValue_UpperRoman;
  if (alpha) {
    int64_t length = 0;
    char16_t last = 0;
    for (const char16_t *p = text; *p != 0; p++) {
      length++;
      // The formula below counts from lowercase z, so the upper form is folded first.
      last = form == Form::UpperAlpha ? utolower(*p) : *p;
    }
    if (length == 0) return 0;
    // Only the length and the last letter matter, as labels repeat one letter. "c" gives 26 + 99 -
    // 122 = 3 and "bb" gives 52 + 98 - 122 = 28.
    int64_t v = length * 26 + last - 122;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  }
  if (romanForm) {
    auto value = [](char16_t c) -> int32_t {
      switch (utolower(c)) {
        case u'i': return 1;
        case u'v': return 5;
        case u'x': return 10;
        case u'l': return 50;
        case u'c': return 100;
        case u'd': return 500;
        case u'm': return 1000;
        default: return 0;
      }
    };
    int64_t total = 0;
    for (const char16_t *p = text; *p != 0; p++) {
      int32_t v = value(*p), next = p[1] != 0 ? value(p[1]) : 0;
      // A letter smaller than its successor is subtracted: "iv" is -1 + 5 = 4. Letters outside the
      // roman set count as 0.
      total += v < next ? -v : v;
      if (total > INT32_MAX) total = INT32_MAX;
    }
    return total <= 0 ? 0 : static_cast<int32_t>(total);
  }
  return utol(text);
}
