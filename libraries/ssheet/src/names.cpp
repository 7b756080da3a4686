// The built-in function names with their function numbers, the localisation record and the boolean words.
#include "ssheet/names.h"

#include <cstring>

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "text/utf8.h"

namespace {

// The English names by name index, each in a slot of its own.
constexpr char functionNamesDefaults[SSheet_FunctionNameCount][SSheet_FunctionNameSlot] = {
    "NOW",        "FV",         "IRR",      "NPER",        "NPV",     "PMT",        "PV",        "RATE",
    "AND",        "FALSE",      "IF",       "NOT",         "OR",      "TRUE",       "ABS",       "INT",
    "LN",         "LOG",        "LOG10",    "PI",          "SIN",     "COS",        "TAN",       "ASIN",
    "ACOS",       "ATAN",       "SINH",     "COSH",        "TANH",    "ASINH",      "ACOSH",     "ATANH",
    "FLOOR",      "CEILING",    "ATAN2",    "COMBIN",      "DEGREES", "EVEN",       "EXP",       "FACT",
    "ODD",        "RADIANS",    "RAND",     "SIGN",        "MOD",     "POWER",      "PRODUCT",   "ROUND",
    "ROUNDUP",    "ROUNDDOWN",  "SQRT",     "SUM",         "SUMIF",   "TRUNC",      "AVERAGE",   "MODE",
    "MEDIAN",     "COUNTIF",    "MAX",      "MIN",         "DATE",    "TIME",       "DATEVALUE", "TIMEVALUE",
    "HOUR",       "MINUTE",     "SECOND",   "DAY",         "MONTH",   "WEEKDAY",    "YEAR",      "DDB",
    "SLN",        "SYD",        "STDEV",    "STDEVP",      "VAR",     "VARP",       "COUNT",     "COUNTA",
    "COUNTBLANK", "FACTDOUBLE", "QUOTIENT", "RANDBETWEEN", "ROMAN",   "SQRTPI",     "BIN2OCT",   "BIN2DEC",
    "BIN2HEX",    "OCT2BIN",    "OCT2DEC",  "OCT2HEX",     "DEC2BIN", "DEC2OCT",    "DEC2HEX",   "HEX2BIN",
    "HEX2OCT",    "HEX2DEC",    "DELTA",    "GESTEP",      "LEN",     "LOWER",      "MID",       "PROPER",
    "REPLACE",    "REPT",       "RIGHT",    "LEFT",        "SEARCH",  "SUBSTITUTE", "TRIM",      "UPPER",
    "CHAR",       "CLEAN",      "CODE",     "CONCATENATE", "DOLLAR",  "EXACT",      "FIND",      "FIXED",
    "T",          "VLOOKUP",    "HLOOKUP",  "ADDRESS",     "LOOKUP",  "CHOOSE",     "RANK",      "TODAY",
    "ISBLANK",    "ROW",        "COLUMN",   "ROWS",        "COLUMNS", "OFFSET",     "AREAS",     "SUMSQ",
    "MATCH",      "MIRR",       "TYPE",     "ISNUMBER",    "ISTEXT",  "ISERROR",    "ISERR",     "ISREF",
};

// The BIFF function number of each name index; numbers 379 to 397 are the engine's own for functions that
// BIFF8 has only as add-ins. The interpreter's function table is indexed by the same numbers.
constexpr int32_t evaluationFuncs[SSheet_FunctionNameCount] = {
    74,  57,  62,  58,  11,  59,  56,  60,  36,  35,  1,   38,  37,  34,  24,  25,  22,  109, 23,  19,  15,
    16,  17,  98,  99,  18,  229, 230, 231, 232, 233, 234, 285, 288, 97,  276, 343, 279, 21,  184, 298, 342,
    63,  26,  39,  337, 183, 27,  212, 213, 20,  4,   345, 197, 5,   330, 227, 346, 7,   6,   65,  66,  140,
    141, 71,  72,  73,  67,  68,  70,  69,  144, 142, 143, 12,  193, 46,  194, 0,   169, 347, 379, 380, 381,
    354, 382, 384, 385, 386, 387, 388, 389, 390, 391, 392, 393, 394, 395, 396, 397, 32,  112, 31,  114, 119,
    30,  116, 115, 82,  120, 118, 113, 111, 162, 121, 336, 13,  117, 124, 14,  130, 102, 101, 219, 28,  100,
    216, 221, 129, 8,   9,   76,  77,  78,  75,  321, 64,  61,  86,  128, 127, 3,   126, 105,
};

// The two tables are matched by position alone, so a name added or dropped in one would shift
// every later pair. A first letter is enough to notice a shift by one here: the neighbours of
// FALSE are AND and IF, those of TRUE are OR and ABS.
static_assert(functionNamesDefaults[SSheet_NameIndex_False][0] == 'F' &&
                  functionNamesDefaults[SSheet_NameIndex_True][0] == 'T',
              "the boolean words are names 9 and 13");
static_assert(evaluationFuncs[SSheet_NameIndex_False] == 35 && evaluationFuncs[SSheet_NameIndex_True] == 34,
              "FALSE and TRUE are functions 35 and 34");

// Frees every name and both words of the record, leaving it empty.
void finaliseLocalisedText(SSheet_Localisation *loc) {
  // The loop takes each pointer by reference, so that setting it to null clears the record's own
  // slot and not a copy.
  for (char *&name : loc->functionNames) {
    Pal_Mem_free(name);
    name = nullptr;
  }
  // The words are allocations of their own, converted from names 9 and 13, and so are freed apart
  // from the names.
  Pal_Mem_free(loc->falseWord);
  Pal_Mem_free(loc->trueWord);
  loc->falseWord = nullptr;
  loc->trueWord = nullptr;
}

// Copies of the names into copies; 1 and every copy made freed when memory runs out.
long copyStringArray(const char *const *names, char **copies) {
  for (int32_t i = 0; i < SSheet_FunctionNameCount; i++) {
    // The record owns these copies; the caller's strings need to last no longer than the call.
    copies[i] = Ustring_strdup(names[i]);
    if (copies[i] == nullptr) {
      // When copy 5 fails, copies 0 to 4 are freed and slot 5 is already null. The slots must be
      // nulled too, because the caller then runs finaliseLocalisedText over the same record, which
      // would otherwise free them twice.
      for (int32_t j = 0; j < i; j++) {
        Pal_Mem_free(copies[j]);
        copies[j] = nullptr;
      }
      return ssheet_err::kNoMemory;
    }
  }
  return 0;
}

// The one path from a context to its record; null when the context, its language state or the
// record itself is absent.
SSheet_Localisation *localisationOf(const WenaxContext *ctx) {
  return ctx != nullptr && ctx->spreadsheetLanguage != nullptr ? ctx->spreadsheetLanguage->localisation : nullptr;
}

}  // namespace

// Replaces the context's names with copies of a full list in UTF-8, given in name index order. The
// new set is built aside and swapped in at the end, so a failure leaves the old names in force. A
// context without a record returns 0 before the list is looked at, even for a null list.
long SSheet_registerLocalisations(WenaxContext *ctx, const char *const *names, int32_t count) {
  if (ctx == nullptr) return ssheet_err::kMissingArgument;
  SSheet_Localisation *loc = localisationOf(ctx);
  if (loc == nullptr) return 0;
  if (names == nullptr) return ssheet_err::kBadNameList;
  // The count must match exactly, since the loops below read that many entries whatever the caller
  // passed.
  if (count != SSheet_FunctionNameCount) return ssheet_err::kWrongNameCount;
  // An empty name is refused as well as a null one: an empty boolean word would match the start of
  // any text in SSheet_boolFromUtf8, with a length of 0.
  for (int32_t i = 0; i < SSheet_FunctionNameCount; i++)
    if (names[i] == nullptr || names[i][0] == '\0') return ssheet_err::kBadNameList;

  // Zeroed first, so that the clean-up after a failure halfway meets either null or a pointer this
  // call owns.
  SSheet_Localisation fresh = {};
  fresh.falseWord = Ustring_utf8ToUnicode(names[SSheet_NameIndex_False]);
  fresh.trueWord = Ustring_utf8ToUnicode(names[SSheet_NameIndex_True]);
  long err = fresh.falseWord != nullptr && fresh.trueWord != nullptr ? copyStringArray(names, fresh.functionNames)
                                                                     : ssheet_err::kNoMemory;
  if (err != 0) {
    finaliseLocalisedText(&fresh);
    return err;
  }
  // Only now that the new set is whole does the old one go.
  finaliseLocalisedText(loc);
  *loc = fresh;
  return 0;
}

// Gives the context its language state, filled with the English names. A second call returns 0 and
// keeps whatever names are registered by then.
long SSheet_initialiseLanguage(WenaxContext *ctx) {
  if (ctx == nullptr) return ssheet_err::kMissingArgument;
  if (ctx->spreadsheetLanguage != nullptr) return 0;
  auto *holder = static_cast<SSheet_State *>(Pal_Mem_calloc(1, sizeof(SSheet_State)));
  auto *loc = static_cast<SSheet_Localisation *>(Pal_Mem_calloc(1, sizeof(SSheet_Localisation)));
  // Either allocation may have failed alone, so both pointers are handed back.
  if (holder == nullptr || loc == nullptr) {
    Pal_Mem_free(holder);
    Pal_Mem_free(loc);
    return ssheet_err::kNoMemory;
  }
  holder->localisation = loc;
  // The state must hang on the context before the names are registered: registration finds the
  // record through the context, and would return 0 with nothing stored if it were not there yet.
  ctx->spreadsheetLanguage = holder;
  const char *defaults[SSheet_FunctionNameCount];
  // The defaults lie in fixed-width slots of one block, while registration takes an array of
  // pointers, so a pointer to each slot is collected first.
  for (int32_t i = 0; i < SSheet_FunctionNameCount; i++) defaults[i] = functionNamesDefaults[i];
  long err = SSheet_registerLocalisations(ctx, defaults, SSheet_FunctionNameCount);
  // A failed registration has not touched the record, which still holds no text, so freeing the
  // two blocks is enough. The context is cleared so that a later call can try again.
  if (err != 0) {
    Pal_Mem_free(loc);
    Pal_Mem_free(holder);
    ctx->spreadsheetLanguage = nullptr;
  }
  return err;
}

// Frees from the inside out: the texts, the record, then the holder through which both are
// reached. The cleared pointer makes a repeated call do nothing.
void SSheet_finaliseLanguage(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->spreadsheetLanguage == nullptr) return;
  SSheet_State *holder = ctx->spreadsheetLanguage;
  if (holder->localisation != nullptr) finaliseLocalisedText(holder->localisation);
  Pal_Mem_free(holder->localisation);
  Pal_Mem_free(holder);
  ctx->spreadsheetLanguage = nullptr;
}

// The record is lent, not given. It keeps its address when new names are registered, but its
// strings are freed then, so a string pointer taken from it must not be kept across a
// registration.
const SSheet_Localisation *SSheet_getLocalisation(const WenaxContext *ctx) { return localisationOf(ctx); }

// A linear search, since the function numbers are not in order: 4 is found at index 51, the place
// of SUM. A number without a name gives -1.
int32_t SSheet_funcIdToNameIndex(int32_t function) {
  for (int32_t i = 0; i < SSheet_FunctionNameCount; i++)
    if (evaluationFuncs[i] == function) return i;
  return -1;
}

// The reverse of SSheet_funcIdToNameIndex by direct lookup: index 51 gives 4, and an index outside
// the table gives -1.
int32_t SSheet_nameIndexToFuncId(int32_t index) {
  return index >= 0 && index < SSheet_FunctionNameCount ? evaluationFuncs[index] : -1;
}

// Any nonzero flag counts as true. The result points at the caller's own string and is null if
// that entry is null.
const char *SSheet_getBooleanText(int flag, const char *const *names) {
  if (names == nullptr) return nullptr;
  return names[flag ? SSheet_NameIndex_True : SSheet_NameIndex_False];
}

// Returns the bytes matched, or 0 with result left alone. Only the start of the text is compared,
// with case: with the English names "TRUE+1" gives 4 and sets 1, "TRUEST" gives 4 as well, and
// "true" gives 0.
int32_t SSheet_boolFromUtf8(int32_t *result, const SSheet_Localisation *localisation, const char *text) {
  if (result == nullptr || localisation == nullptr || text == nullptr) return 0;
  const int32_t order[] = {SSheet_NameIndex_False, SSheet_NameIndex_True};
  for (int32_t index : order) {
    const char *word = localisation->functionNames[index];
    if (word == nullptr) continue;
    size_t n = std::strlen(word);
    // A text shorter than the word fails at its terminator, so nothing past its end is read.
    if (std::strncmp(text, word, n) == 0) {
      *result = index == SSheet_NameIndex_True;
      return static_cast<int32_t>(n);
    }
  }
  return 0;
}

// The counterpart for UTF-16 text, using the converted words and ustrncasecmp in place of strncmp.
// The length returned counts char16_t units, not bytes.
int32_t SSheet_boolFromUnicode(int32_t *result, const SSheet_Localisation *localisation, const char16_t *text) {
  if (result == nullptr || localisation == nullptr || text == nullptr) return 0;
  // The position in this array is also the value stored in result, so false must stay at 0 and
  // true at 1.
  const char16_t *words[] = {localisation->falseWord, localisation->trueWord};
  for (int k = 0; k < 2; k++) {
    if (words[k] == nullptr) continue;
    size_t n = ustrlen(words[k]);
    if (ustrncasecmp(text, words[k], n) == 0) {
      *result = k;
      return static_cast<int32_t>(n);
    }
  }
  return 0;
}
