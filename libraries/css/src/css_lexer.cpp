// The CSS lexer: comments and white space, identifiers, escapes, strings, hashes, numbers with units,
// url(), rgb(), at-keywords and the important mark, over text in memory or a file read in chunks.
#include "css/css_lexer.h"

#include <climits>
#include <cstring>

#include "fs/encoding_detect.h"
#include "fs/file.h"
#include "markup/entities.h"
#include "pal/mem.h"

namespace {

constexpr long kErrNoMemory = 1;
// refill does not treat this filter result as a failure: the units produced so far are used, and
// the consumed count tells File_readDone how far the chunk was read.
constexpr long kFilterMoreInput = 0x401;
constexpr int32_t kIntegerLimit = INT32_MAX;

// The text must be lower case, because peekString lowers just the input, and must fit 11
// characters plus the NUL; "@font-face" takes 10. An empty text ends a table.
struct TableRow {
  char text[12];
  int32_t kind;
};

// The first matching row wins and what follows the match is not looked at, so a unit that begins
// with another row's text has to stand before that row.
constexpr TableRow unitTable[] = {
    {"em", CssToken_Ems},     {"ex", CssToken_Exs},   {"px", CssToken_Px},     {"cm", CssToken_Cm},
    {"mm", CssToken_Mm},      {"in", CssToken_In},    {"pt", CssToken_Pt},     {"pc", CssToken_Pc},
    {"deg", CssToken_Deg},    {"rad", CssToken_Rad},  {"grad", CssToken_Grad}, {"ms", CssToken_Ms},
    {"s", CssToken_S},        {"hz", CssToken_Hz},    {"khz", CssToken_Khz},   {"%", CssToken_Percentage},
    {"", 0},
};

// Css_LexNextToken consults this table just for tokens beginning with "-", "<", "@", "|" or "~"; a
// row with another first character also needs that test extended.
constexpr TableRow keywordTable[] = {
    {"<!--", CssToken_Cdo},          {"-->", CssToken_Cdc},           {"~=", CssToken_Includes},
    {"|=", CssToken_DashMatch},      {"@import", CssToken_ImportSym}, {"@page", CssToken_PageSym},
    {"@media", CssToken_MediaSym},   {"@charset", CssToken_CharsetSym}, {"@font-face", CssToken_FontFaceSym},
    {"", 0},
};

// U+FEFF counts as white space, so a byte order mark is skipped between tokens; isHigh leaves it
// out for the same reason, or it would begin an identifier.
bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0xFEFF;
}
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int hexValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}
// Works on code units, so both halves of a surrogate pair pass as name characters and a pair stays
// together in an identifier.
bool isHigh(char16_t c) { return c >= 128 && c != 0xFEFF; }
bool isNameStartUnit(char16_t c) { return isLetter(c) || c == u'_' || isHigh(c); }
bool isNameUnit(char16_t c) { return isNameStartUnit(c) || isDigit(c) || c == u'-'; }
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
// The backslash is refused so that readUrlText hands it to recogniseEscape. ";" and "}" pass here
// and are stopped by the callers' own tests.
bool isUrlUnit(char16_t c) {
  return !(isSpace(c) || c < 32 || c == 127 || c == u'"' || c == u'\'' || c == u'(' || c == u')' || c == u'\\');
}

// ---------------------------------------------------------------------------------------------------------
// Input.

// Turns every text that still points into the buffer into an owned copy.
bool detach(CssLexState *lex) {
  // The upper bound is inclusive: an empty slice standing at the end of the buffer would dangle
  // after the swap just like a longer one.
  auto inBuffer = [lex](const CssString &s) {
    return s.capacity == 0 && s.start != nullptr && s.start >= lex->buffer && s.start <= lex->end;
  };
  if (inBuffer(lex->token) && Css_stringAllocate(&lex->token) != 0) return false;
  // Covers the first count terms, so a term whose text is still a slice must be counted before
  // anything can refill the buffer.
  for (int i = 0; i < lex->expr.count; i++)
    if (inBuffer(lex->expr.terms[i].token.text) && Css_stringAllocate(&lex->expr.terms[i].token.text) != 0)
      return false;
  for (CssString *s : lex->scratch)
    if (s != nullptr && inBuffer(*s) && Css_stringAllocate(s) != 0) return false;
  return true;
}

// Reads and converts the next chunk behind what is kept from the mark on; false at the end of input or on
// an error (which is then the lexer's).
bool refill(CssLexState *lex) {
  if (lex->inputMode != kCssLexFile || lex->fileEnded || lex->error != 0) return false;
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  // Each successful read is answered by one File_readDone, on the failure paths too, with the
  // number of bytes really used.
  long err = File_read(lex->file, kCssFileChunk, &bytes, &got);
  if (err != 0) {
    lex->error = err;
    lex->fileEnded = 1;
    return false;
  }
  if (got > kCssFileChunk) got = kCssFileChunk;
  if (got == 0) {
    File_readDone(lex->file, 0);
    lex->fileEnded = 1;
    return false;
  }
  // The filter is chosen once, from the bytes of the first chunk. Later chunks go on with the same
  // filter and filterState, which carries the conversion across the chunk border.
  if (lex->firstChunk) {
    lex->firstChunk = 0;
    lex->filter = EncodingDetect_getBestFilter(lex->context, lex->file, bytes, got, Uconv_Latin1);
    Uconv_resetFilter(&lex->filterState, lex->filter);
  }
  // Before the first read of a file, mark, cursor and end are all null, which makes kept 0.
  char16_t *keepFrom = lex->mark != nullptr ? lex->mark : lex->cursor;
  size_t kept = keepFrom != nullptr ? static_cast<size_t>(lex->end - keepFrom) : 0;
  // Room for two units per byte plus one: a full chunk of 2048 bytes gets 4097 units, and the
  // allocation adds one more for the closing NUL behind them.
  size_t room = 2 * got + 1;
  auto *fresh = static_cast<char16_t *>(Pal_Mem_malloc((kept + room + 1) * sizeof(char16_t)));
  if (fresh == nullptr) {
    File_readDone(lex->file, 0);
    lex->error = kErrNoMemory;
    lex->fileEnded = 1;
    return false;
  }
  size_t consumed = 0, produced = 0;
  err = lex->filter(bytes, got, fresh + kept, room * sizeof(char16_t), &consumed, &produced, &lex->filterState,
                    lex->context);
  File_readDone(lex->file, consumed);
  if (err != 0 && err != kFilterMoreInput) {
    Pal_Mem_free(fresh);
    lex->error = err;
    lex->fileEnded = 1;
    return false;
  }
  size_t units = produced / sizeof(char16_t);
  // avail calls refill again for as long as it returns true, so a round without progress has to
  // end the input or that loop might not stop.
  if (consumed == 0 && units == 0) {
    // Bytes that never make a character: the input ends with them.
    Pal_Mem_free(fresh);
    lex->fileEnded = 1;
    return false;
  }
  size_t decoded = units;
  // Just the new units are unescaped, in place. The kept ones went through this when they were
  // read, and a second pass could decode text that merely looks like an entity.
  Entities_unescape(fresh + kept, units, nullptr, &decoded);
  // Must run while buffer and end still describe the old buffer, since detach compares against
  // them, and before that buffer is freed. A failure leaves the old buffer in use.
  if (!detach(lex)) {
    Pal_Mem_free(fresh);
    lex->error = kErrNoMemory;
    lex->fileEnded = 1;
    return false;
  }
  if (kept != 0) std::memcpy(fresh, keepFrom, kept * sizeof(char16_t));
  // The kept text moves to the start of the new buffer, so the cursor survives as a distance from
  // it: with the mark at unit 100 and the cursor at 103, the new cursor is fresh + 3. This is why
  // functions here remember positions as offsets from the mark, not as pointers.
  size_t cursorOffset = lex->cursor != nullptr ? static_cast<size_t>(lex->cursor - keepFrom) : 0;
  Pal_Mem_free(lex->buffer);
  lex->buffer = fresh;
  lex->mark = fresh;
  lex->cursor = fresh + cursorOffset;
  lex->end = fresh + kept + decoded;
  *lex->end = 0;
  return true;
}

// True when at least n code units are there at the cursor, refilling file input as needed.
bool avail(CssLexState *lex, size_t n) {
  // Loops because one chunk may yield fewer units than asked for. Any call may replace the buffer,
  // so a pointer taken from it earlier must be read again from lex afterwards.
  while (lex->cursor == nullptr || static_cast<size_t>(lex->end - lex->cursor) < n)
    if (!refill(lex)) return false;
  return true;
}

// Gives 0 past the end of input. A NUL unit in the text gives 0 as well, so code that must tell
// the two apart asks has.
char16_t peek(CssLexState *lex, size_t i = 0) { return avail(lex, i + 1) ? lex->cursor[i] : 0; }
bool has(CssLexState *lex, size_t i = 0) { return avail(lex, i + 1); }

// Case-insensitive match of a lower-case text ahead, nothing consumed.
bool peekString(CssLexState *lex, const char *text, size_t from = 0) {
  // The match needs all its units present; a text cut short by the end of input does not match.
  // With from, "important" can be tested behind a "!" and its spaces without moving the cursor.
  size_t n = std::strlen(text);
  if (!avail(lex, from + n)) return false;
  for (size_t i = 0; i < n; i++)
    if (lower(lex->cursor[from + i]) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Token text.

void beginText(CssLexState *lex) {
  // Starts an empty slice at the cursor, after freeing the previous token's text if that was
  // owned. From here consumeChar can extend it without copying.
  Css_stringCleanup(&lex->token);
  lex->token.start = lex->token.end = lex->cursor;
  lex->token.capacity = 0;
}

void setError(CssLexState *lex, long err) {
  // The first error stays; later ones are often just its consequences.
  if (lex->error == 0) lex->error = err;
}

// Consumes one unit; while collecting it joins the token text (a slice grows in place).
void consumeChar(CssLexState *lex) {
  // A unit must be there at the cursor. The slice can grow while its end meets the cursor; once an
  // escape was decoded or a refill copied the text, units are appended to the owned copy instead.
  char16_t c = *lex->cursor;
  if (lex->collecting) {
    if (lex->token.capacity == 0 && lex->token.end == lex->cursor) {
      lex->token.end++;
    } else if (Css_stringAddChar(&lex->token, c) != 0) {
      setError(lex, kErrNoMemory);
    }
  }
  lex->cursor++;
}

void addDecoded(CssLexState *lex, uint32_t v) {
  // Surrogate halves, values beyond U+10FFFF and zero become U+FFFD, so an escape cannot put a NUL
  // or half a pair into the token.
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF || v == 0) v = 0xFFFD;
  long err = 0;
  if (v > 0xFFFF) {
    // Splits the value into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give
    // 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    v -= 0x10000;
    err = Css_stringAddChar(&lex->token, static_cast<char16_t>(0xD800 + (v >> 10)));
    if (err == 0) err = Css_stringAddChar(&lex->token, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    err = Css_stringAddChar(&lex->token, static_cast<char16_t>(v));
  }
  if (err != 0) setError(lex, kErrNoMemory);
}

bool isEscapeAhead(CssLexState *lex, size_t from = 0) {
  // A backslash before a line break or at the end of input is no escape. The unit is read through
  // lex->cursor after has, because has may have moved the buffer.
  return peek(lex, from) == u'\\' && has(lex, from + 1) && lex->cursor[from + 1] >= 32;
}

// "\" with hex digits or any unit from 32 up; the decoded unit (or pair) joins the token text.
bool recogniseEscape(CssLexState *lex) {
  // On false nothing was consumed, which lets callers try the unit as something else or stop
  // there.
  if (!isEscapeAhead(lex)) return false;
  lex->cursor++;
  if (isHex(*lex->cursor)) {
    // v stops growing once it passes 0x10FFFF, so it stays at or below 0x10FFFFF and cannot wrap;
    // addDecoded then replaces it, as it does for \110000.
    uint32_t v = 0;
    while (has(lex) && isHex(*lex->cursor)) {
      // Every digit is consumed; the value saturates beyond the last code point.
      if (v <= 0x10FFFF) v = v * 16 + static_cast<uint32_t>(hexValue(*lex->cursor));
      lex->cursor++;
    }
    addDecoded(lex, v);
  } else {
    addDecoded(lex, *lex->cursor);
    lex->cursor++;
  }
  return true;
}

// Digits and "-" do not count here. That lets the callers look behind a "-" and tell "-x", an
// identifier, from "-5" or "-->".
bool isNameStartAhead(CssLexState *lex, size_t from = 0) {
  return has(lex, from) && (isNameStartUnit(lex->cursor[from]) || isEscapeAhead(lex, from));
}

// Name characters and escapes into the token text.
void readName(CssLexState *lex) {
  // The caller sets collecting and begins the text first; without collecting, plain units would be
  // passed over while escapes were still added.
  while (has(lex)) {
    char16_t c = *lex->cursor;
    if (isNameUnit(c) && c != 127) {
      consumeChar(lex);
    } else if (!recogniseEscape(lex)) {
      break;
    }
  }
}

bool recogniseIdent(CssLexState *lex) {
  // Takes a digit as first unit too, so the caller decides whether an identifier may begin here.
  // On failure the cursor has not moved, and readIdentLike steps over the unit itself.
  beginText(lex);
  lex->collecting = 1;
  char16_t c = peek(lex);
  bool ok = true;
  if (c == u'-' || isNameUnit(c)) {
    if (c == u'\\')
      ok = recogniseEscape(lex);
    else
      consumeChar(lex);
  } else {
    ok = recogniseEscape(lex);
  }
  if (ok) readName(lex);
  lex->collecting = 0;
  return ok;
}

bool recogniseHash(CssLexState *lex, bool withSign) {
  // An offset from the mark, since the look-ahead below may refill and move the text.
  size_t from = lex->cursor - lex->mark;
  beginText(lex);
  lex->collecting = 1;
  // With the sign, the "#" becomes part of the token text: "#abc" keeps all four units, while the
  // colour mode without a sign yields "abc".
  if (withSign) consumeChar(lex);
  bool ok = has(lex) && ((isNameUnit(*lex->cursor) && *lex->cursor != 127) || isEscapeAhead(lex));
  if (ok) readName(lex);
  lex->collecting = 0;
  if (!ok) {
    Css_stringCleanup(&lex->token);
    lex->cursor = lex->mark + from;
  }
  return ok;
}

// A quoted string; on failure the cursor stands just after the opening quote again.
bool recogniseString(CssLexState *lex) {
  // The cursor must stand on the opening quote. The text excludes both quotes, and a raw line
  // break is taken as an ordinary character. End of input or a backslash that begins no escape
  // makes it fail.
  char16_t quote = *lex->cursor;
  lex->cursor++;
  size_t afterQuote = lex->cursor - lex->mark;
  beginText(lex);
  lex->collecting = 1;
  bool ok = false;
  while (has(lex)) {
    char16_t c = *lex->cursor;
    if (c == quote) {
      lex->collecting = 0;
      lex->cursor++;
      ok = true;
      break;
    }
    if (c == u'\\') {
      char16_t n = peek(lex, 1);
      if (has(lex, 1) && (n == u'\n' || n == u'\f' || n == u'\r')) {
        // A line continuation adds nothing; the text stops being a plain slice.
        if (Css_stringAllocate(&lex->token) != 0) setError(lex, kErrNoMemory);
        lex->cursor += 2;
        // CR LF counts as one line break, so a backslash before it removes three units.
        if (n == u'\r' && peek(lex) == u'\n') lex->cursor++;
        continue;
      }
      if (!recogniseEscape(lex)) break;
      continue;
    }
    consumeChar(lex);
  }
  lex->collecting = 0;
  if (!ok) {
    Css_stringCleanup(&lex->token);
    lex->cursor = lex->mark + afterQuote;
    return false;
  }
  lex->integer = quote;
  return true;
}

// Digits, then a "." with at least one digit; the first four fraction digits count.
bool recogniseNum(CssLexState *lex) {
  // Signs are not read here: "-5" arrives as a "-" token and then the number 5. ".5" is a number,
  // while in "5." the dot is left for the next token.
  if (!has(lex)) return false;
  char16_t c = *lex->cursor;
  if (!isDigit(c) && !(c == u'.' && isDigit(peek(lex, 1)))) return false;
  int64_t integer = 0;
  while (has(lex) && isDigit(*lex->cursor)) {
    // The integer part saturates instead of wrapping.
    integer = integer * 10 + (*lex->cursor - u'0');
    // 2147483648 becomes 2147483647. Clamping after each digit also keeps the 64-bit product from
    // overflowing, however many digits follow.
    if (integer > kIntegerLimit) integer = kIntegerLimit;
    lex->cursor++;
  }
  int32_t fraction = 0;
  if (peek(lex) == u'.' && isDigit(peek(lex, 1))) {
    lex->cursor++;
    int32_t digits = 0, scaled = 0;
    while (has(lex) && isDigit(*lex->cursor)) {
      if (digits < 4) {
        scaled = scaled * 10 + (*lex->cursor - u'0');
        digits++;
      }
      lex->cursor++;
    }
    // Pads to ten-thousandths before scaling to 16 bits: ".5" becomes 5000 and then 32768, and
    // ".12345" counts as 1234 and gives 8087.
    for (int i = digits; i < 4; i++) scaled *= 10;
    fraction = static_cast<int32_t>(static_cast<int64_t>(scaled) * 65536 / 10000);
  }
  lex->integer = static_cast<int32_t>(integer);
  lex->fraction = fraction;
  return true;
}

int32_t matchTable(CssLexState *lex, const TableRow *table) {
  // A match moves the cursor behind the row's text; a result of 0 means nothing was consumed.
  for (const TableRow *row = table; row->text[0] != 0; ++row) {
    if (peekString(lex, row->text)) {
      lex->cursor += std::strlen(row->text);
      return row->kind;
    }
  }
  return 0;
}

void readUrlText(CssLexState *lex) {
  // The text may end up empty, as with "url()"; readUri tests its length to see whether anything
  // was read.
  beginText(lex);
  lex->collecting = 1;
  while (has(lex)) {
    // A ";" or "}" ends the URL: an unclosed url( stops at its declaration's end.
    if (*lex->cursor == u';' || *lex->cursor == u'}') break;
    if (isUrlUnit(*lex->cursor))
      consumeChar(lex);
    else if (!recogniseEscape(lex))
      break;
  }
  lex->collecting = 0;
}

void skipSpace(CssLexState *lex) {
  while (has(lex) && isSpace(*lex->cursor)) {
    lex->cursor++;
    // Moving the mark lets a refill drop the skipped space, but it makes offsets from the mark
    // taken before this call useless.
    lex->mark = lex->cursor;
  }
}

// Comments where a token may begin; an unclosed one runs to the end.
void skipComments(CssLexState *lex) {
  while (peekString(lex, "/*")) {
    lex->cursor += 2;
    for (;;) {
      // The mark follows the cursor, so a comment spanning many chunks is not kept in memory.
      lex->mark = lex->cursor;
      if (!has(lex)) return;
      if (peekString(lex, "*/")) {
        lex->cursor += 2;
        break;
      }
      lex->cursor++;
    }
    lex->mark = lex->cursor;
  }
}

// The result is 1 for a token kind with its own name and 0 for a single character, whose kind is
// its code unit, or for CssToken_End.
int finish(CssLexState *lex, int32_t kind, int multi) {
  lex->tokenKind = kind;
  return multi;
}

int single(CssLexState *lex) {
  Css_stringCleanup(&lex->token);
  char16_t c = *lex->cursor;
  lex->cursor++;
  return finish(lex, c, 0);
}

int readUri(CssLexState *lex) {
  lex->cursor += 4;
  skipSpace(lex);
  Css_stringCleanup(&lex->token);
  bool got = false;
  char16_t c = peek(lex);
  if (c == u'"' || c == u'\'') {
    // Taken after skipSpace, which moves the mark. If the string cannot be read, the cursor
    // returns to the quote, where readUrlText stops at once and the token ends without text.
    size_t at = lex->cursor - lex->mark;
    got = recogniseString(lex);
    if (!got) lex->cursor = lex->mark + at;
  }
  if (!got) {
    readUrlText(lex);
    got = Css_stringLength(&lex->token) != 0;
  }
  // The text must outlive the white space skipped behind it.
  skipSpace(lex);
  if (has(lex) && *lex->cursor != u')') {
    while (has(lex) && *lex->cursor != u')' && *lex->cursor != u';' && *lex->cursor != u'}') lex->cursor++;
  }
  if (has(lex)) lex->cursor++;
  if (!got) Css_stringCleanup(&lex->token);
  return finish(lex, CssToken_Uri, 1);
}

int readIdentLike(CssLexState *lex) {
  // Tested before identifiers, which would otherwise turn this into a Function token with the text
  // "rgb".
  if (peekString(lex, "rgb(")) {
    Css_stringCleanup(&lex->token);
    lex->cursor += 4;
    return finish(lex, CssToken_Rgb, 1);
  }
  // Fails for a backslash that begins no escape. One unit is dropped so that the lexer advances,
  // and the kind is CssToken_End although input may remain; Css_endOfData tells the two apart.
  if (!recogniseIdent(lex)) {
    Css_stringCleanup(&lex->token);
    if (has(lex)) lex->cursor++;
    return finish(lex, CssToken_End, 0);
  }
  // The parenthesis must follow directly and is consumed, but stays out of the text: "a(" is a
  // Function with the text "a", "a (" an Ident.
  if (peek(lex) == u'(') {
    lex->cursor++;
    return finish(lex, CssToken_Function, 1);
  }
  return finish(lex, CssToken_Ident, 1);
}

int readNumber(CssLexState *lex) {
  Css_stringCleanup(&lex->token);
  // Units are tried before a general name, with integer and fraction already set by recogniseNum.
  int32_t unit = matchTable(lex, unitTable);
  if (unit != 0) return finish(lex, unit, 1);
  // White space behind a plain number goes with it: "1 2" gives two Number tokens with no
  // Whitespace between them, even when the caller asked for white space.
  if (has(lex) && isSpace(*lex->cursor)) {
    skipSpace(lex);
    return finish(lex, CssToken_Number, 1);
  }
  // "5foo" and "5-x" become a Dimension of 5 with the text "foo" or "-x"; in "5-3" the "-" is left
  // for the next token.
  if (isNameStartAhead(lex) || (peek(lex) == u'-' && isNameStartAhead(lex, 1))) {
    int32_t integer = lex->integer, fraction = lex->fraction;
    recogniseIdent(lex);
    lex->integer = integer;
    lex->fraction = fraction;
    return finish(lex, CssToken_Dimension, 1);
  }
  return finish(lex, CssToken_Number, 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Strings.

void Css_stringInitialise(CssString *s) { *s = CssString{}; }

void Css_stringCleanup(CssString *s) {
  // A slice is merely dropped, since the buffer owns its units. Clearing the record makes a second
  // cleanup harmless.
  if (s->capacity != 0) Pal_Mem_free(s->start);
  *s = CssString{};
}

namespace {

long grow(CssString *s, size_t need) {
  size_t length = Css_stringLength(s);
  size_t capacity = s->capacity != 0 ? static_cast<size_t>(s->capacity) : 0;
  // need leaves out the NUL while capacity includes it: 16 units do not fit a capacity of 16,
  // which then doubles to 32. A slice has capacity 0 and is copied whatever its length. On failure
  // the string is unchanged.
  if (s->capacity != 0 && need + 1 <= capacity) return 0;
  size_t next = capacity < 16 ? 16 : capacity * 2;
  if (next < need + 1) next = need + 1;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc(next * sizeof(char16_t)));
  if (copy == nullptr) return kErrNoMemory;
  if (length != 0) std::memcpy(copy, s->start, length * sizeof(char16_t));
  copy[length] = 0;
  if (s->capacity != 0) Pal_Mem_free(s->start);
  s->start = copy;
  s->end = copy + length;
  s->capacity = static_cast<int64_t>(next);
  return 0;
}

}  // namespace

// An empty text becomes owned too, as the 16 spare units make its capacity non-zero. On failure
// the slice stays as it was.
long Css_stringAllocate(CssString *s) {
  if (s->capacity != 0) return 0;
  size_t length = Css_stringLength(s);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 16) * sizeof(char16_t)));
  if (copy == nullptr) return kErrNoMemory;
  if (length != 0) std::memcpy(copy, s->start, length * sizeof(char16_t));
  copy[length] = 0;
  s->start = copy;
  s->end = copy + length;
  s->capacity = static_cast<int64_t>(length + 16);
  return 0;
}

long Css_stringAddChar(CssString *s, char16_t c) { return Css_stringAddString(s, &c, 1); }

long Css_stringAddString(CssString *s, const char16_t *text, size_t length) {
  size_t have = Css_stringLength(s);
  // text must not point into the string's own storage, which grow may free before the units are
  // copied.
  if (grow(s, have + length) != 0) return kErrNoMemory;
  for (size_t i = 0; i < length; i++) s->start[have + i] = text[i];
  s->end = s->start + have + length;
  *s->end = 0;
  return 0;
}

void Css_tokenMove(CssLexState *lex, CssExprTerm *term) {
  // Hands the text over with its ownership; clearing lex->token afterwards prevents a double free.
  // The term's old text is overwritten without being freed, and op and negative are left to the
  // caller. A slice remains a slice until detach copies it.
  term->token.kind = lex->tokenKind;
  term->token.text = lex->token;
  term->token.integer = lex->integer;
  term->token.fraction = lex->fraction;
  lex->token = CssString{};
}

void Css_clearExprData(CssExprData *expr) {
  for (int i = 0; i < expr->count; i++) Css_stringCleanup(&expr->terms[i].token.text);
  expr->count = 0;
  expr->depth = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Life.

long Css_lexInitialiseMemory(CssLexState *lex, WenaxContext *ctx, const char16_t *text, size_t length) {
  *lex = CssLexState{};
  lex->context = ctx;
  lex->inputMode = kCssLexMemory;
  if (length > (SIZE_MAX / sizeof(char16_t)) - 1) return kErrNoMemory;
  lex->buffer = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (lex->buffer == nullptr) return kErrNoMemory;
  // The text is copied because the entities are decoded in place, and so the caller's text need
  // not outlive this call.
  if (length != 0) std::memcpy(lex->buffer, text, length * sizeof(char16_t));
  size_t decoded = length;
  Entities_unescape(lex->buffer, length, nullptr, &decoded);
  lex->buffer[decoded] = 0;
  lex->cursor = lex->mark = lex->buffer;
  lex->end = lex->buffer + decoded;
  return 0;
}

void Css_lexInitialiseFile(CssLexState *lex, WenaxContext *ctx, File *file) {
  *lex = CssLexState{};
  lex->context = ctx;
  lex->inputMode = kCssLexFile;
  lex->file = file;
  // Nothing is read yet: the buffer stays null until the first look-ahead. Css_lexFinalise does
  // not close the file, which remains the caller's.
  lex->firstChunk = 1;
}

// The scratch texts are not touched, so one that still slices the buffer must be copied or dropped
// before this call.
void Css_lexFinalise(CssLexState *lex) {
  Css_stringCleanup(&lex->token);
  Css_clearExprData(&lex->expr);
  Pal_Mem_free(lex->buffer);
  lex->buffer = lex->cursor = lex->end = lex->mark = nullptr;
}

// May read the next chunk to find out. A failed read also ends the input, and lex->error tells it
// from a normal end.
int Css_endOfData(CssLexState *lex) { return has(lex) ? 0 : 1; }

// The order of the tests decides the token: url( comes first, then bare URLs, identifiers, colour
// digits, numbers and punctuation. The next call replaces the token's text, so a caller that needs
// it longer takes it with Css_tokenMove.
int Css_LexNextToken(CssLexState *lex, int skipWhitespace) {
  for (;;) {
    lex->mark = lex->cursor;
    lex->integer = lex->fraction = 0;
    skipComments(lex);
    if (!has(lex)) {
      Css_stringCleanup(&lex->token);
      return finish(lex, CssToken_End, 0);
    }
    if (isSpace(*lex->cursor)) {
      Css_stringCleanup(&lex->token);
      skipSpace(lex);
      if (skipWhitespace) continue;
      return finish(lex, CssToken_Whitespace, 1);
    }
    break;
  }
  char16_t c = *lex->cursor;
  if ((c == u'u' || c == u'U') && peekString(lex, "url(")) return readUri(lex);
  if (lex->urlMode && isUrlUnit(c) && c != u';') {
    // A bare URL runs to the first ";", which stays.
    readUrlText(lex);
    return finish(lex, CssToken_BareUrl, 1);
  }
  bool identStart = isNameStartUnit(c) || isEscapeAhead(lex) || (c == u'-' && isNameStartAhead(lex, 1)) ||
                    (lex->digitsStartIdents && isDigit(c));
  if (c == u'\\' && !isEscapeAhead(lex)) identStart = true;  // read as an identifier that cannot be read
  if (identStart) {
    // Must come before numbers: in this mode "2col" is one Ident, not the number 2 with a name
    // behind it.
    if (lex->digitsStartIdents && isDigit(c)) {
      beginText(lex);
      lex->collecting = 1;
      readName(lex);
      lex->collecting = 0;
      if (peek(lex) == u'(') {
        lex->cursor++;
        return finish(lex, CssToken_Function, 1);
      }
      return finish(lex, CssToken_Ident, 1);
    }
    return readIdentLike(lex);
  }
  // Letters were taken as identifiers above, so just a digit gets here: "00ff00" becomes a Hash,
  // where the number branch would make it a Dimension of 0 with the text "ff00".
  if (lex->colourHashMode && isHex(c) && recogniseHash(lex, false)) return finish(lex, CssToken_Hash, 1);
  if (recogniseNum(lex)) return readNumber(lex);
  if (c == u'!') {
    // Looks past the spaces without consuming them, so a "!" followed by something else is
    // returned alone. On a match the cursor skips i units and the 9 of "important".
    size_t i = 1;
    while (has(lex, i) && isSpace(lex->cursor[i])) i++;
    if (peekString(lex, "important", i)) {
      Css_stringCleanup(&lex->token);
      lex->cursor += i + 9;
      return finish(lex, CssToken_ImportantSym, 1);
    }
    return single(lex);
  }
  if (c == u'"' || c == u'\'') {
    // For a string that cannot be read, the quote itself becomes the token and the text behind it
    // is lexed as ordinary input.
    if (recogniseString(lex)) return finish(lex, CssToken_String, 1);
    Css_stringCleanup(&lex->token);
    return finish(lex, c, 0);
  }
  if (c == u'#') {
    if (recogniseHash(lex, true)) return finish(lex, CssToken_Hash, 1);
    return single(lex);
  }
  // A "-" that begins an identifier was handled above, so "-->" can match here. An at-word missing
  // from the table gives "@" and then an Ident.
  if (c == u'-' || c == u'<' || c == u'@' || c == u'|' || c == u'~') {
    int32_t kind = matchTable(lex, keywordTable);
    if (kind != 0) {
      Css_stringCleanup(&lex->token);
      return finish(lex, kind, 1);
    }
  }
  return single(lex);
}
