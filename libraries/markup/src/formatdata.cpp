// Input-format masks. A mask is read item by item from the left against the input, one input character at
// a time: format letters (each taking a character of its class, optionally with a count in front), escaped
// literal characters and "<...>" groups that take any letter, digit, punctuation or white space.
#include "markup/formatdata.h"

#include "edr/style.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

constexpr long kNoMemory = 1;
constexpr uint8_t kSpacePunct = Markup_Class_Punct | Markup_Class_Space;
constexpr uint8_t kAnything =
    Markup_Class_Upper | Markup_Class_Lower | Markup_Class_Digit | Markup_Class_Punct | Markup_Class_Space;
// A count above this is as good as unbounded for any input; it keeps the arithmetic in range.
constexpr int64_t kCountLimit = int64_t{1} << 40;
constexpr int64_t kAny = -1;

// The classes a format letter accepts; 0 for a character that is no format letter.
uint8_t letterClasses(char16_t letter) {
  switch (letter) {
    case u'A': return Markup_Class_Upper | kSpacePunct;
    case u'a': return Markup_Class_Lower | kSpacePunct;
    case u'N': return Markup_Class_Digit;
    case u'n': return Markup_Class_Digit | kSpacePunct;
    case u'X': return Markup_Class_Upper | Markup_Class_Digit | kSpacePunct;
    case u'x': return Markup_Class_Lower | Markup_Class_Digit | kSpacePunct;
    case u'M':
    case u'm': return kAnything;
    default: return 0;
  }
}

bool fits(char16_t c, uint8_t classes) { return (Markup_charClass(c) & classes) != 0; }

}  // namespace

uint8_t Markup_charClass(char16_t c) {
  if (c >= u'A' && c <= u'Z') return Markup_Class_Upper;
  if (c >= u'a' && c <= u'z') return Markup_Class_Lower;
  if (c >= u'0' && c <= u'9') return Markup_Class_Digit;
  if (c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0) return Markup_Class_Space;
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
    return Markup_Class_Punct;
  if ((c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return Markup_Class_Punct;
  if (c >= 0xC0 && c <= 0xDE) return Markup_Class_Upper;
  if (c >= 0xDF && c <= 0xFF) return Markup_Class_Lower;
  return 0;
}

long Xhtml_FormatData_create(const char16_t *mask, uint16_t required, Xhtml_FormatData **record) {
  if (record == nullptr) return kNoMemory;
  *record = nullptr;
  auto *r = static_cast<Xhtml_FormatData *>(Pal_Mem_calloc(1, sizeof(Xhtml_FormatData)));
  if (r == nullptr) return kNoMemory;
  if (mask != nullptr) {
    r->mask = ustrdup(mask);
    if (r->mask == nullptr) {
      Pal_Mem_free(r);
      return kNoMemory;
    }
  }
  r->required = required;
  *record = r;
  return 0;
}

void Xhtml_FormatData_destroy(Xhtml_FormatData *record) {
  if (record == nullptr) return;
  Pal_Mem_free(record->mask);
  Pal_Mem_free(record);
}

int Xhtml_FormatData_validateInput(Xhtml_FormatData *const *record, const char16_t *input) {
  // 1.
  if (record == nullptr || *record == nullptr || (*record)->mask == nullptr) return 1;
  const char16_t *mask = (*record)->mask;
  const bool requiredTrue = (*record)->required == Edr_Style_PropertyValue_True;
  const bool requiredFalse = (*record)->required == Edr_Style_PropertyValue_False;
  // 2.
  if (input == nullptr && requiredTrue) return 0;
  const size_t n = ustrlen(input);
  const bool empty = n == 0;
  // 3.
  int64_t count = 0;
  size_t i = 0;
  size_t m = 0;
  for (;;) {
    const char16_t item = mask[m];
    if (item == 0) return i == n ? 1 : 0;
    if (item == u'*') {
      count = kAny;
      m++;
    } else if (item >= u'0' && item <= u'9') {
      int64_t base = count == kAny ? 0 : count;
      count = base * 10 + (item - u'0');
      if (count > kCountLimit) count = kCountLimit;
      m++;
    } else if (uint8_t classes = letterClasses(item); classes != 0) {
      if (empty) return count != 0 ? (requiredTrue ? 0 : 1) : (requiredFalse ? 1 : 0);
      if (i == n) {
        // 4.: the rest of the count is optional.
        if (count == 0) return 0;
        count = 0;
        m++;
        continue;
      }
      if (!fits(input[i], classes)) return 0;
      i++;
      if (count > 0) count--;
      if (count == 0) m++;
    } else if (item == u'\\') {
      const char16_t literal = mask[m + 1];
      if (literal == 0 || i == n || input[i] != literal) return 0;
      i++;
      m += 2;
    } else if (item == u'<') {
      size_t close = m + 1;
      while (mask[close] != 0 && mask[close] != u'>') close++;
      // A group that never closes makes every input invalid.
      if (mask[close] == 0 || i == n || !fits(input[i], kAnything)) return 0;
      i++;
      m = close + 1;
    } else {
      return 0;
    }
  }
}

long Xhtml_FormatData_getFormatSpec(Xhtml_FormatData *const *record, int32_t *kind, char16_t **mask) {
  if (record == nullptr || *record == nullptr) return 0;
  const Xhtml_FormatData *r = *record;
  char16_t *copy = nullptr;
  if (r->mask != nullptr) {
    copy = ustrdup(r->mask);
    if (copy == nullptr) return kNoMemory;
  }
  if (mask != nullptr)
    *mask = copy;
  else
    Pal_Mem_free(copy);
  if (kind != nullptr)
    *kind = r->required == Edr_Style_PropertyValue_True ? 2 : r->required == Edr_Style_PropertyValue_False ? 1 : 0;
  return 0;
}
