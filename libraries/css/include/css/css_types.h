// The records the CSS lexer, parser and value stage share: token kinds, texts that slice the input or own a
// copy, expression terms, typed values, the lexer state and the parse state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"
#include "edr/style_css.h"
#include "edr/stylerule.h"
#include "text/uconv.h"

struct WenaxContext;
struct File;
struct Url;
struct Edr;
struct Edr_StyleRule;
struct Edr_StyleSheet;

// Token kinds. A single punctuation character is its own kind (its code unit); 0 is the end of input.
enum CssTokenType : int32_t {
  CssToken_End = 0,
  CssToken_String = 0x10000,
  CssToken_Ident = 0x10001,
  CssToken_Hash = 0x10002,
  CssToken_Uri = 0x10003,
  CssToken_BareUrl = 0x10004,
  CssToken_Function = 0x10005,
  CssToken_Dimension = 0x10006,
  CssToken_Number = 0x10007,
  CssToken_Ems = 0x10008,
  CssToken_Exs = 0x10009,
  CssToken_Percentage = 0x1000A,
  CssToken_Px = 0x1000B,
  CssToken_Cm = 0x1000C,
  CssToken_Mm = 0x1000D,
  CssToken_In = 0x1000E,
  CssToken_Pt = 0x1000F,
  CssToken_Pc = 0x10010,
  CssToken_Deg = 0x10011,
  CssToken_Rad = 0x10012,
  CssToken_Grad = 0x10013,
  CssToken_Ms = 0x10014,
  CssToken_S = 0x10015,
  CssToken_Hz = 0x10016,
  CssToken_Khz = 0x10017,
  CssToken_Rgb = 0x10018,
  CssToken_Cdo = 0x10019,
  CssToken_Cdc = 0x1001A,
  CssToken_Includes = 0x1001B,
  CssToken_DashMatch = 0x1001C,
  CssToken_ImportSym = 0x1001D,
  CssToken_PageSym = 0x1001E,
  CssToken_MediaSym = 0x1001F,
  CssToken_FontFaceSym = 0x10020,
  CssToken_CharsetSym = 0x10021,
  CssToken_Whitespace = 0x10022,
  CssToken_ImportantSym = 0x10023,
};

// A text that is a slice of the input while its capacity is 0, or an owned NUL-terminated copy.
struct CssString {
  char16_t *start;
  char16_t *end;
  int64_t capacity;
};

// A token as the lexer leaves it: kind, text, and the number of a number-like token (integer part and a
// 16.16 fraction; for a String the quote character in the integer part).
struct CssToken {
  int32_t kind;
  CssString text;
  int32_t integer;
  int32_t fraction;
};

// Operators before a term.
constexpr int32_t kCssOp_Space = 0;
constexpr int32_t kCssOp_Comma = 1;
constexpr int32_t kCssOp_Slash = 2;

constexpr int kCssMaxTerms = 15;

struct CssExprTerm {
  int32_t op;
  int32_t negative;
  CssToken token;
};

struct CssExprData {
  CssExprTerm terms[kCssMaxTerms];
  int32_t count;
  int32_t depth;  // function nesting, 0 or 1
};

// Kinds of a value.
enum CssValueKind : int32_t {
  CssKind_Numeric = 1,  // also the size-like keywords
  CssKind_SizeLike = 1,
  CssKind_Keyword = 2,
  CssKind_Colour = 3,
  CssKind_Function = 5,
  CssKind_Integer = 6,
  CssKind_Url = 8,
  CssKind_String = 9,
  CssKind_Boolean = 10,
};

// One term turned into a value: a model value word, a kind and a payload (a 16.16 number or length, a
// colour, or a NUL-terminated text owned by the value).
struct CssValue {
  uint32_t value;
  int32_t kind;
  union {
    int32_t number;
    Edr_Style_Color colour;
    char16_t *text;
    uint64_t raw;
  } payload;
};
static_assert(sizeof(CssValue) == 16, "values are 16 bytes");

constexpr int32_t kCssLexMemory = 0;
constexpr int32_t kCssLexFile = 1;
constexpr size_t kCssFileChunk = 2048;

struct CssLexState {
  WenaxContext *context;
  int32_t inputMode;
  File *file;
  Uconv_Filter filter;
  Uconv_FilterState filterState;
  char16_t *cursor;
  char16_t *end;
  char16_t *buffer;  // owned in both modes
  int32_t urlMode;
  int32_t colourHashMode;
  int32_t digitsStartIdents;
  int32_t collecting;
  int32_t tokenKind;
  CssString token;
  int32_t integer;
  int32_t fraction;
  // Where the token being read began: a refill keeps the buffer from here on.
  char16_t *mark;
  int32_t fileEnded;
  int32_t firstChunk;
  CssExprData expr;
  // Further texts that may slice the buffer and are copied before it is replaced.
  CssString *scratch[2];
  long error;
};

// One selector of a ruleset: up to 9 components (a 0 ends them) with their pseudo-class bits.
constexpr int kCssMaxComponents = 9;
constexpr int kCssMaxClasses = 8;
// The style model's own combinator atoms: selectors go to it as they stand.
constexpr uint32_t kCssChildCombinator = kEdrStyle_ChildCombinator;
constexpr uint32_t kCssAdjacentCombinator = kEdrStyle_AdjacentCombinator;

struct CssSelectorRecord {
  uint32_t components[kCssMaxComponents];
  uint32_t pseudo[kCssMaxComponents];
  int32_t specificity;
};

struct CssClassSlot {
  CssString text;
  uint32_t atom;
};

// The state of one parse, zero-filled when created and owned by the entry that made it.
struct CssParseParams {
  Edr *document;
  const Url *baseUrl;
  CssSelectorRecord *selectors;
  int32_t selectorCount;
  int32_t selectorCapacity;
  Edr_StyleRule *rule;
  Edr_StyleSheet *sheet;
  int32_t produced;
  int32_t applies;
  CssLexState lex;
  long error;
  CssString elementName;
  CssString identifier;
  CssClassSlot classes[kCssMaxClasses];
  int32_t classCount;
  CssParseOptions options;
  int32_t hasOptions;
  // The chain of sheets being imported, for the nesting limit and cycles.
  int32_t importDepth;
  const void *importChain;
};
