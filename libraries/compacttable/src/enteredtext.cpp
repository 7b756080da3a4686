// Typed cell text: telling formulas, numbers in their written forms, dates, booleans and text apart, and
// storing what was typed with the number format it suggests.
#include "compacttable/enteredtext.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cells_internal.h"
#include "compacttable/address.h"
#include "compacttable/cellformat.h"
#include "compacttable/cellvalues.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/services.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/utf8.h"

namespace {

// In a cell with this built-in format, typed text is not tried as a number or date, so "007" keeps
// its zeros.
constexpr int32_t kTextFormat = 49;
// Indexes below this one belong to the built-in formats. New format strings are placed here or
// higher, and category() treats each index from here on as a category of its own.
constexpr int32_t kFirstCustomFormat = 164;
// The one compiler error that does not end the entry: compileInto then keeps the formula as text.
// It is also returned for a formula too long to be kept that way.
constexpr long kFormulaSyntax = 0x670A;
constexpr long kStopRequest = 51;
// Digits of a number that are read; a longer number is not taken for one.
constexpr size_t kMaxNumberChars = 400;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
const char16_t *skipSpaces(const char16_t *p) {
  while (*p == u' ') p++;
  return p;
}

// What recogniseNumber read. The length counts UTF-16 units from the start of the text, sign and
// separators included, so text plus length is the first unit not read. For "-1,234.50" it is 9,
// with 1 group, 4 integer digits and 2 decimals.
struct Number {
  int32_t length = 0;
  int32_t decimals = 0;
  int32_t groups = 0;
  int32_t sign = 0;  // 0 none, 1 '+', 2 '-'
  int32_t integerDigits = 0;
  // Already carries the minus sign; callers must not apply sign to it again.
  double value = 0;
};

// A number at the start of the text: sign, digits with ',' groups, '.' and fraction digits.
bool recogniseNumber(const char16_t *text, Number *n) {
  *n = Number{};
  const char16_t *p = text;
  if (*p == u'-' || *p == u'+') {
    n->sign = *p == u'-' ? 2 : 1;
    p++;
    if (*p == u'-' || *p == u'+') p++;
  }
  // Every digit is checked against kMaxNumberChars before it is stored, and the leading '-' counts
  // towards that limit. The four extra places leave room for the '.' and the terminator, which are
  // written without a check.
  char digits[kMaxNumberChars + 4];
  size_t used = 0;
  // Only a minus is copied. It makes strtod return a negative value, and -0.0 for "-0", whose sign
  // would otherwise be lost.
  if (n->sign == 2) digits[used++] = '-';
  int32_t sinceSeparator = 0;
  bool nonZero = false, valid = true;
  while (true) {
    if (isDigit(*p)) {
      if (used >= kMaxNumberChars) return false;
      digits[used++] = static_cast<char>(*p);
      nonZero = nonZero || *p != u'0';
      sinceSeparator++;
      n->integerDigits++;
      p++;
    } else if (*p == u',' && isDigit(p[1])) {
      // The first group has one to three digits, not all zero, and each later one exactly three.
      // "1,234,567" passes; "1234,567" and "0,123" do not. The loop reads on after a bad group and
      // the number is refused once it ends.
      if (!nonZero || (n->groups == 0 ? sinceSeparator > 3 : sinceSeparator != 3)) valid = false;
      n->groups++;
      sinceSeparator = 0;
      p++;
    } else {
      break;
    }
  }
  // The last group has no comma after it, so it is checked here: "1,23" and "12,3456" fail.
  if (n->groups > 0 && sinceSeparator != 3) valid = false;
  if (!valid) return false;
  // A point counts only with a digit behind it. "5." reads as 5 with length 1 and leaves the point
  // to the caller, while ".5" is accepted with no integer digits and one decimal.
  if (*p == u'.' && isDigit(p[1])) {
    digits[used++] = '.';
    p++;
    while (isDigit(*p)) {
      if (used >= kMaxNumberChars) return false;
      digits[used++] = static_cast<char>(*p++);
      n->decimals++;
    }
  }
  // A sign alone, or text without any digit, is not a number.
  if (n->integerDigits == 0 && n->decimals == 0) return false;
  digits[used] = '\0';
  n->value = std::strtod(digits, nullptr);
  n->length = static_cast<int32_t>(p - text);
  return true;
}

// An unsigned whole number of plain digits.
bool plainWhole(const char16_t *text, int32_t *length, int32_t *digits, double *value) {
  Number n;
  // Testing the first character refuses a sign, which recogniseNumber alone would accept. The
  // outputs are written only on success.
  if (!isDigit(*text) || !recogniseNumber(text, &n) || n.decimals != 0 || n.groups != 0) return false;
  *length = n.length;
  *digits = n.integerDigits;
  *value = n.value;
  return true;
}

// A typed number in one of its forms, its value and the built-in format it suggests; 0 when there is none.
struct Recognised {
  bool number = false;
  double value = 0;
  int32_t format = 0;
};

// Takes a sign on either side of the symbol, but not on both: with '$' as the symbol, "-$5" and
// "$-5" both give -5 and "-$-5" is refused. Spaces may stand between symbol and number. "$5"
// suggests format 6 and "$1.50" format 8.
bool currency(const char16_t *p, const char16_t *symbol, Recognised *r, const char16_t **end) {
  size_t symbolLength = symbol != nullptr ? ustrlen(symbol) : 0;
  // An empty symbol would match in front of every number and give them all a currency format.
  if (symbolLength == 0) return false;
  int32_t sign = 0;
  if (*p == u'+' || *p == u'-') sign = *p++ == u'-' ? 2 : 1;
  for (size_t i = 0; i < symbolLength; i++)
    if (p[i] != symbol[i]) return false;  // stops at the text's end, which no symbol unit matches
  p = skipSpaces(p + symbolLength);
  Number n;
  if (!recogniseNumber(p, &n) || (sign != 0 && n.sign != 0)) return false;
  r->value = sign == 2 ? -n.value : n.value;
  r->format = n.decimals > 0 ? 8 : 6;
  *end = p + n.length;
  return true;
}

// "50 %" gives 0.5 with format 9, and "12.5%" gives 0.125 with format 10; the decimals are counted
// as typed, before the division.
bool percentage(const char16_t *p, Recognised *r, const char16_t **end) {
  Number n;
  if (!recogniseNumber(p, &n)) return false;
  const char16_t *q = skipSpaces(p + n.length);
  if (*q != u'%') return false;
  r->value = n.value / 100;
  r->format = n.decimals > 0 ? 10 : 9;
  *end = q + 1;
  return true;
}

// Needs a whole part, a single space and then digits on both sides of the slash: "1 3/4" gives
// 1.75 with format 12. "2 5/16" gets format 13, because one side has two digits. A bare "3/4" is
// no fraction here and goes on to the date parser.
bool fraction(const char16_t *p, Recognised *r, const char16_t **end) {
  Number whole;
  if (!recogniseNumber(p, &whole) || whole.decimals != 0 || whole.integerDigits == 0) return false;
  const char16_t *q = p + whole.length;
  if (q[0] != u' ' || !isDigit(q[1])) return false;
  q++;
  int32_t nl = 0, nd = 0, dl = 0, dd = 0;
  double num = 0, den = 0;
  if (!plainWhole(q, &nl, &nd, &num) || q[nl] != u'/') return false;
  q += nl + 1;
  // A zero denominator is refused before the division.
  if (!plainWhole(q, &dl, &dd, &den) || den == 0) return false;
  // The fraction moves away from zero in the direction of the whole part: "-1 1/2" is -1 - 0.5 =
  // -1.5. The sign is taken from what was typed, so "-0 1/2" gives -0.5.
  r->value = whole.value + (whole.sign == 2 || std::signbit(whole.value) ? -num : num) / den;
  r->format = nd >= 2 || dd >= 2 ? 13 : 12;
  *end = q + dl;
  return true;
}

// The exponent may have a sign but neither decimals nor groups: "1.5E3" gives 1500. A result out
// of range, as for "1E400", is refused rather than stored as infinity.
bool scientific(const char16_t *p, Recognised *r, const char16_t **end) {
  Number mantissa, exponent;
  if (!recogniseNumber(p, &mantissa)) return false;
  const char16_t *q = p + mantissa.length;
  if (*q != u'e' && *q != u'E') return false;
  q++;
  if (!recogniseNumber(q, &exponent) || exponent.decimals != 0 || exponent.groups != 0) return false;
  r->value = mantissa.value * std::pow(10.0, exponent.value);
  if (!std::isfinite(r->value)) return false;
  r->format = 11;
  *end = q + exponent.length;
  return true;
}

// Leaves dates and times to the engine, which gets the whole rest of the text and the grid's 1904
// date setting, and returns both serial number and format. Without that service no text is taken
// for a date.
bool dateTime(WenaxContext *ctx, const CompactTable *table, const char16_t *p, Recognised *r) {
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  if (engine == nullptr || engine->parseDateTime == nullptr) return false;
  double serial = 0;
  int32_t format = 0;
  int32_t flags = table->displayFlags & CompactTable_Display_Date1904;
  if (engine->parseDateTime(ctx, p, flags, nullptr, nullptr, &serial, &format) != 0) return false;
  r->value = serial;
  r->format = format;
  return true;
}

// The number forms in their order; only spaces may follow the form that matches.
Recognised recogniseValue(WenaxContext *ctx, const CompactTable *table, const char16_t *text, const char16_t *symbol) {
  Recognised r;
  const char16_t *p = skipSpaces(text);
  const char16_t *end = nullptr;
  Number n;
  // The order matters. The plain number comes last because it would match the front of "5%" or "1
  // 1/2" and leave the rest behind. A form that matches needs nothing more here, since it has set
  // value, format and end; the date parser gives no end, so its branch returns before the check
  // for trailing text.
  if (currency(p, symbol, &r, &end) || percentage(p, &r, &end) || fraction(p, &r, &end) || scientific(p, &r, &end)) {
  } else if (dateTime(ctx, table, p, &r)) {
    r.number = true;
    return r;
  } else if (recogniseNumber(p, &n)) {
    r.value = n.value;
    // "1,234" suggests format 3, "1,234.5" format 4, and a number without groups format 0.
    r.format = n.decimals > 0 ? (n.groups > 0 ? 4 : 0) : (n.groups > 0 ? 3 : 0);
    end = p + n.length;
  } else {
    return Recognised{};
  }
  // Anything but spaces behind the match makes the whole text no number: "5% x" is not tried again
  // as another form.
  if (*skipSpaces(end) != u'\0') return Recognised{};
  r.number = true;
  return r;
}

// Gives the format itself for custom formats and the engine's category for built-in ones. Without
// the service it is -1, which lies outside the range 1 to 9 that the caller accepts, so no
// suggestion is then taken up.
int32_t category(const CompactTable_EngineServices *engine, int32_t format) {
  if (format >= kFirstCustomFormat) return format;
  return engine != nullptr && engine->formatCategory != nullptr ? engine->formatCategory(format) : -1;
}

// What the recogniser makes of a text; the caller frees the record and the entry.
struct Parsed {
  // Set for a leading apostrophe, which is not part of the value; whoever uses the text afterwards
  // has to skip it.
  int quoted = 0;
  int isVolatile = 0;
  int isFormula = 0;  // the text was a formula
  // Set when the input is neither formula, number, boolean nor empty. There is then no entry, and
  // the text is stored through CompactTable_setCellValue.
  int plainText = 0;
  CompactTable_CellFormula *record = nullptr;  // always made: an empty one removes the cell's formula
  CompactTable_CellFormat *entry = nullptr;
  int32_t format = 0;
  // Frees whatever is still held, which covers the early error returns. Code that hands a pointer
  // on must set it to null first, or it would be freed twice.
  ~Parsed() {
    CompactTable_freeCellFormula(record);
    CompactTable_CellFormat_destroy(entry);
  }
};

CompactTable_CellFormat *newEntry(CompactTable *table, const CompactTable_CellAddress &at, int32_t format) {
  auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  if (e == nullptr) return nullptr;
  e->row = static_cast<uint32_t>(at.row);
  e->column = static_cast<uint32_t>(at.column);
  e->formatIndex = static_cast<uint16_t>(format);
  e->xfIndex = CompactTable_getXfForCellAddress(table, &at, nullptr);
  // -1 stands for no shared string; the 0 left by calloc would read as an index.
  e->sharedString = -1;
  return e;
}

// The entry of a formula cell: a changed formula shows 0 until recalculation; an unchanged one keeps what
// the cell showed.
long setupFormulaFormat(CompactTable *table, CompactTable_CellFormat *entry, const CompactTable_CellAddress &at,
                        bool changed) {
  if (changed) {
    entry->kind = CompactTable_Value_Integer;
    entry->value.integer = 0;
    return 0;
  }
  const CompactTable_CellFormat *old = CompactTable_findCellFormat(table->cellFormats, &at);
  if (old == nullptr) return 0;
  entry->kind = old->kind;
  if (old->kind == CompactTable_Value_Text && old->value.text != nullptr) {
    size_t n = std::strlen(old->value.text) + 1;
    // The text is duplicated so that the old and the new entry do not share one buffer.
    entry->value.text = static_cast<char *>(Pal_Mem_malloc(n));
    if (entry->value.text == nullptr) {
      // The kind was copied before the allocation, so it is reset: the entry must not claim a text
      // it does not have.
      entry->kind = CompactTable_Value_Empty;
      return compacttable_err::kNoMemory;
    }
    std::memcpy(entry->value.text, old->value.text, n);
  } else if (old->kind == CompactTable_Value_RichString) {
    entry->kind = CompactTable_Value_Empty;  // a rich string's parts are not copied
  } else {
    entry->value = old->value;
  }
  return 0;
}

// Compiles the formula and makes its record in one of two forms. Bytecode is stored with the
// trailing data directly behind the tokens; otherwise, as after a syntax error, the record keeps
// the UTF-8 text. Other compiler errors are returned and no record is made.
long compileInto(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress &at, int32_t a, int32_t b,
                 const char *utf8, Parsed *out, int32_t *suggested) {
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  if (engine == nullptr || engine->compileFormula == nullptr) return compacttable_err::kBadArgument;
  CompactTable_Workbook *wb = table->workbook;
  uint8_t *tokens = nullptr, *trailing = nullptr;
  uint16_t tokenLength = 0, trailingLength = 0;
  int32_t isVolatile = 0;
  long err = engine->compileFormula(ctx, wb, utf8, static_cast<int32_t>(std::strlen(utf8)), a, b,
                                    wb != nullptr ? wb->maxColumn : CompactTable_Xls_MaxColumn,
                                    wb != nullptr ? wb->maxRow : CompactTable_Xls_MaxRow, &tokens, &tokenLength,
                                    &trailing, &trailingLength, suggested, &isVolatile);
  if (err != 0 && err != kFormulaSyntax) {
    Pal_Mem_free(tokens);
    Pal_Mem_free(trailing);
    return err;
  }
  out->isVolatile = isVolatile;
  CompactTable_CellFormula *f = nullptr;
  // Added in 32 bits, since two 16-bit lengths can exceed 65535: 40000 + 30000 would wrap to 4464
  // and give too small a buffer. Such a formula is kept as text instead.
  uint32_t total = uint32_t{tokenLength} + trailingLength;
  if (err == 0 && tokens != nullptr && tokenLength > 0 && total <= UINT16_MAX) {
    f = CompactTable_CellFormula_createWithBytecode(static_cast<uint16_t>(total));
    if (f != nullptr) {
      std::memcpy(f->buffer.bytecode, tokens, tokenLength);
      if (trailingLength > 0) std::memcpy(f->buffer.bytecode + tokenLength, trailing, trailingLength);
      // Counts the tokens only and so marks where the trailing data begins: with 12 token bytes
      // and 4 trailing ones the buffer holds 16 and length is 12.
      f->length = tokenLength;
    }
  } else {
    // No bytecode: the formula keeps its text.
    size_t n = std::strlen(utf8) + 1;
    // The size goes into the 16-bit allocated field, terminator included, so 65534 bytes of text
    // are the most that fit.
    if (n > UINT16_MAX) {
      // Too long to keep as text either: refused as the compiler refuses it, nothing stored.
      Pal_Mem_free(tokens);
      Pal_Mem_free(trailing);
      return kFormulaSyntax;
    }
    f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    if (f != nullptr) {
      f->buffer.text = static_cast<char *>(Pal_Mem_malloc(n));
      if (f->buffer.text == nullptr) {
        Pal_Mem_free(f);
        f = nullptr;
      } else {
        std::memcpy(f->buffer.text, utf8, n);
        // Here length is a marker for text, not a size; the byte count is in allocated.
        f->length = CompactTable_FormulaLength_Text;
        f->allocated = static_cast<uint16_t>(n);
      }
    }
  }
  Pal_Mem_free(tokens);
  Pal_Mem_free(trailing);
  if (f == nullptr) return compacttable_err::kNoMemory;
  f->address = at;
  f->kind = CompactTable_Formula_Normal;
  f->sharedIndex = -1;
  out->record = f;
  return 0;
}

// The recogniser: what the text is, the entry it gives and the format it takes.
long parseEnteredTextHelper(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress &at, int32_t a,
                            int32_t b, int32_t formatIndex, const char16_t *text, Parsed *out) {
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  const char16_t *value = text;
  int32_t suggestedByFormula = -1;
  // "=A1", "--5" and "+-A1" are formulas, while a lone "=" and anything starting with "==" are
  // not.
  bool formula = (text[0] == u'=' && text[1] != u'\0' && text[1] != u'=') ||
                 ((text[0] == u'+' || text[0] == u'-') && (text[1] == u'+' || text[1] == u'-'));
  if (formula) {
    // Only the '=' is dropped; two leading signs are part of the expression and are compiled with
    // it.
    char *utf8 = Ustring_unicodeToUtf8(text[0] == u'=' ? text + 1 : text);
    if (utf8 == nullptr) return compacttable_err::kNoMemory;
    long err = compileInto(ctx, table, at, a, b, utf8, out, &suggestedByFormula);
    Pal_Mem_free(utf8);
    if (err != 0) return err;
    out->isFormula = 1;
  } else {
    if (text[0] == u'\'') {
      out->quoted = 1;
      value++;
    }
    // Input that is not a formula still gets a record with the cell's address, so that a formula
    // already in the cell is removed when the record is set.
    out->record = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    if (out->record == nullptr) return compacttable_err::kNoMemory;
    out->record->address = at;
    out->record->sharedIndex = -1;
  }

  int32_t c = formatIndex;
  Recognised r;
  int32_t boolean = -1;
  if (!formula) {
    if (c != kTextFormat && !out->quoted) {
      char16_t *symbol = ctx != nullptr ? Pal_Properties_getString(ctx, ctx->properties, CompactTable_CurrencySymbolKey,
                                                                   CompactTable_CurrencySymbolDefault)
                                        : nullptr;
      r = recogniseValue(ctx, table, value, symbol != nullptr ? symbol : CompactTable_CurrencySymbolDefault);
      Pal_Mem_free(symbol);
    }
    int32_t cc = category(engine, c);
    // A suggested format replaces the cell's own only if that one is not custom, not 1 to 4 and
    // not text, and if the suggestion's category is within 1 to 9 and differs from the present
    // one. A cell with format 2 therefore keeps it when "50%" is typed, and stores 0.5.
    if (r.number && !(cc >= kFirstCustomFormat || (c >= 1 && c <= 4) || c == kTextFormat)) {
      int32_t sc = category(engine, r.format);
      if (sc >= 1 && sc <= 9 && sc != cc) c = r.format;
    }
    // A quote prefix keeps even a boolean word as text.
    if (!out->quoted && value[0] != u'\0' && engine != nullptr && engine->booleanFromText != nullptr) {
      int32_t word = 0;
      // The result is compared with the full length, so a boolean word counts only when it is the
      // entire text and not just its beginning.
      int32_t n = engine->booleanFromText(ctx, value, &word);
      if (n > 0 && static_cast<size_t>(n) == ustrlen(value)) boolean = word != 0 ? 1 : 0;
    }
    if (!r.number && boolean < 0 && value[0] != u'\0') {
      out->plainText = 1;
      out->format = c;
      return 0;
    }
  }

  out->entry = newEntry(table, at, c);
  if (out->entry == nullptr) return compacttable_err::kNoMemory;
  CompactTable_CellFormat *e = out->entry;
  if (formula) {
    long err = setupFormulaFormat(table, e, at, true);
    if (err != 0) return err;
  } else if (boolean >= 0) {
    e->kind = CompactTable_Value_Boolean;
    e->value.integer = boolean;
  } else if (value[0] == u'\0') {
    e->kind = CompactTable_Value_Empty;
  } else if (std::fabs(r.value) > DBL_EPSILON && std::fabs(r.value) <= 65535 && r.value == std::floor(r.value)) {
    // Whole numbers up to 65535 in size are stored as integers: 42 becomes one, while 2.5, 70000
    // and also 0 go to the branch below and are stored as doubles.
    e->kind = CompactTable_Value_Integer;
    e->value.integer = static_cast<int32_t>(r.value);
  } else {
    e->kind = CompactTable_Value_Double;
    e->value.number = r.value;
  }
  // The format suggested by a formula is taken only where the cell still has format 0; -1 means
  // that there was no suggestion. The entry was created with c, so its index is set again
  // afterwards.
  out->format = c == 0 && suggestedByFormula != 0 && suggestedByFormula != -1 ? suggestedByFormula : c;
  e->formatIndex = static_cast<uint16_t>(out->format);
  return 0;
}

// Sets the quote-prefix flag of the covering cell's XF.
long setQuotePrefix(CompactTable *table, const CompactTable_CellAddress &at) {
  // With 1 as the last argument, getting no cell is treated as running out of memory; the later
  // lookup with 0 accepts null.
  CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, &at, 1);
  if (cell == nullptr) return compacttable_err::kNoMemory;
  const CompactTable_XF *xf = compacttable_internal::xfRecord(table, cell->xfIndex);
  if (xf == nullptr) return compacttable_err::kBadArgument;
  if ((xf->editFlags & CompactTable_XF_QuotePrefix) != 0) return 0;
  // Changes a copy and not the record itself, because other cells may name the same XF and would
  // become quoted too.
  CompactTable_XF quoted = *xf;
  quoted.editFlags |= CompactTable_XF_QuotePrefix;
  uint16_t index = 0;
  long err = compacttable_internal::getOrCreateXFi(table->workbook, &quoted, &index);
  if (err != 0) return err;
  // Looked up again after the XF call, so that the earlier cell pointer is not relied on.
  cell = CompactTable_getCellContainingAddress(table, &at, 0);
  if (cell != nullptr) cell->xfIndex = index;
  return 0;
}

long parseEnteredText(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress &at, int32_t a, int32_t b,
                      int32_t formatIndex, const char16_t *text, int refit) {
  Parsed p;
  // Everything is parsed before the cell is touched, so input that is refused here leaves its
  // formula and value alone. The steps after this one are not undone when a later one fails.
  long err = parseEnteredTextHelper(ctx, table, at, a, b, formatIndex, text, &p);
  if (err != 0) return err;
  const char16_t *value = p.quoted ? text + 1 : text;
  if (p.quoted) {
    err = setQuotePrefix(table, at);
    if (err != 0) return err;
  }
  int formulaChanged = 0;
  CompactTable_CellFormula *record = p.record;
  // Cleared before the call, so that the destructor of p does not free the record again, whatever
  // the call returns.
  p.record = nullptr;
  err = CompactTable_setCellFormula(table, record, &formulaChanged);
  if (err != 0) return err;
  if (p.plainText) {
    err = CompactTable_setCellValue(ctx, table, &at, static_cast<uint16_t>(p.format), value,
                                    refit == 1 ? CompactTable_Fit_Row : CompactTable_Fit_None);
    if (err != 0) return err;
  }
  int entryChanged = 0;
  if (p.entry != nullptr) {
    CompactTable_CellFormat *entry = p.entry;
    p.entry = nullptr;
    err = CompactTable_setCellFormat(ctx, table, entry, CompactTable_SetFormat_New, &entryChanged, refit);
    if (err != 0) return err;
  }
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  // Typing the same constant again changes neither formula nor entry and skips the recalculation;
  // plain text and volatile formulas always ask for it.
  if ((p.isVolatile || formulaChanged || p.plainText || entryChanged) && engine != nullptr &&
      engine->recalc3d != nullptr) {
    // A formula that cannot be evaluated (one kept as text gives #NAME?) shows its error in the cell: only
    // running out of memory and a stop request fail the entry.
    err = engine->recalc3d(ctx, table, &at, 2, 0, 0);
    if (err == compacttable_err::kNoMemory || err == kStopRequest) return err;
  }
  // Comes last, so that the colour is worked out from the recalculated value.
  return CompactTable_updateCellColor(ctx, table, &at, nullptr);
}

// The index of the format string in the workbook, stored when it is new: at 164 while the table has no
// more entries, else at its end.
long lookupOrCreateFormatID(const char16_t *formatString, CompactTable_Workbook *workbook, uint32_t *index) {
  if (index == nullptr || workbook == nullptr) return compacttable_err::kMissingArgument;
  *index = 0;
  // No format string means index 0, and nothing is stored.
  if (formatString == nullptr) return 0;
  // U+FFFD is the replacement character for undecodable input, so a string containing it is
  // refused instead of being stored.
  for (const char16_t *p = formatString; *p != u'\0'; p++)
    if (*p == u'\uFFFD') return compacttable_err::kBadArgument;
  // Searching from the end returns the highest index when a string is stored twice. The signed
  // counter lets the loop end at once for an empty table, where it starts at -1.
  for (int32_t i = static_cast<int32_t>(workbook->formatStringCount) - 1; i >= 0; i--) {
    const char16_t *s = CompactTable_Workbook_getFormatStringByIndex(workbook, i);
    if (s != nullptr && ustrcmp(s, formatString) == 0) {
      *index = static_cast<uint32_t>(i);
      return 0;
    }
  }
  // With 50 entries the new string goes to 164, with 170 entries to 170.
  int32_t at = workbook->formatStringCount <= kFirstCustomFormat ? kFirstCustomFormat : workbook->formatStringCount;
  char16_t *copy = ustrdup(formatString);
  if (copy == nullptr) return compacttable_err::kNoMemory;
  long err = CompactTable_Workbook_setFormatString(workbook, at, copy);
  if (err != 0) return err;
  *index = static_cast<uint32_t>(at);
  return 0;
}

// Callers go on with the address returned in at, the one of the cell that covers the given
// address, so input anywhere in a merged area reaches the same cell. The workbook is required
// because formats and XF records are kept there.
long checkCell(CompactTable *table, const CompactTable_CellAddress *address, CompactTable_CellAddress *at) {
  if (table == nullptr || address == nullptr || table->workbook == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_getAddressOfCellContainingAddress(table, address, at, nullptr);
  return 0;
}

}  // namespace

// Enters text under the number format the cell already has. In a pivot table the call returns 0
// and changes nothing, so success does not prove that the text was stored.
long CompactTable_setCellContent(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                 int32_t a, int32_t b, const char16_t *text, int refit) {
  CompactTable_CellAddress at = {};
  long err = checkCell(table, address, &at);
  if (err != 0) return err;
  if (text == nullptr) return compacttable_err::kMissingArgument;
  if (CompactTable_inPivotTable(table, &at)) return 0;
  CompactTable_CellFormat *entry = nullptr;
  char16_t *formatString = nullptr;
  uint32_t formatIndex = 0;
  err = CompactTable_findFormat(nullptr, table, &at, &entry, &formatString, &formatIndex);
  // Only the index is needed; the string is freed before the error check so that both ways out
  // release it.
  Pal_Mem_free(formatString);
  if (err != 0) return err;
  return parseEnteredText(ctx, table, at, a, b, static_cast<int32_t>(formatIndex), text, refit);
}

// Applies a format by entering the cell's own content again under it, since the format decides how
// the content is read: a cell holding 12 that is given the text format ends up with the text "12".
// The content is read first and freed after the entry, whether or not it succeeded.
long CompactTable_setCellFormatString(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                      const char16_t *formatString) {
  CompactTable_CellAddress at = {};
  long err = checkCell(table, address, &at);
  if (err != 0) return err;
  uint32_t index = 0;
  err = lookupOrCreateFormatID(formatString, table->workbook, &index);
  if (err != 0) return err;
  char16_t *content = nullptr;
  err = CompactTable_getCellContent(ctx, table, &at, &content);
  if (err != 0) return err;
  err = parseEnteredText(ctx, table, at, 0, 0, static_cast<int32_t>(index), content != nullptr ? content : u"", 1);
  Pal_Mem_free(content);
  return err;
}

// Works like CompactTable_setCellFormatString up to the parsing, but stores nothing in the cell;
// the workbook may still gain the format string. The caller owns the entry returned. For content
// that is plain text the call succeeds with a null entry, so the result has to be tested.
long CompactTable_getCellFormatFromString(WenaxContext *ctx, CompactTable *table,
                                          const CompactTable_CellAddress *address, const char16_t *formatString,
                                          CompactTable_CellFormat **out) {
  if (out == nullptr) return compacttable_err::kMissingArgument;
  *out = nullptr;
  CompactTable_CellAddress at = {};
  long err = checkCell(table, address, &at);
  if (err != 0) return err;
  uint32_t index = 0;
  err = lookupOrCreateFormatID(formatString, table->workbook, &index);
  if (err != 0) return err;
  char16_t *content = nullptr;
  err = CompactTable_getCellContent(ctx, table, &at, &content);
  if (err != 0) return err;
  Parsed p;
  err =
      parseEnteredTextHelper(ctx, table, at, 0, 0, static_cast<int32_t>(index), content != nullptr ? content : u"", &p);
  Pal_Mem_free(content);
  if (err != 0) return err;
  *out = p.entry;
  // Ownership has passed to the caller, so the destructor must no longer see the entry; the
  // formula record is still freed with p.
  p.entry = nullptr;
  return 0;
}
