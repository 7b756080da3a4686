// The names of the engine's 144 built-in functions with their BIFF function numbers, the localisation
// record through which the compiler, the printer and the value code read those names and the words TRUE
// and FALSE, and its registration.
//
// The English names are installed when the engine starts (SSheet_initialise) and freed when it stops; a
// registration replaces them with another set of 144 names. Registration is a start-up step: it must not
// race formula work on other threads, which reads the record without a lock.
#pragma once

#include <cstdint>

struct WenaxContext;

constexpr int32_t SSheet_FunctionNameCount = 144;
// Every default name fits one fixed slot with its terminator.
constexpr int32_t SSheet_FunctionNameSlot = 12;
// The name indexes of the two boolean words.
constexpr int32_t SSheet_NameIndex_False = 9;
constexpr int32_t SSheet_NameIndex_True = 13;

// The names in use: 8-bit (UTF-8) function names by name index, then the boolean words in UTF-16, all owned.
struct SSheet_Localisation {
  char *functionNames[SSheet_FunctionNameCount];
  char16_t *falseWord;
  char16_t *trueWord;
};

// What the engine context's spreadsheetLanguage slot points to; it and the record belong to the context.
struct SSheet_State {
  SSheet_Localisation *localisation;
  int32_t validateTables;  // the table-validation debug flag, read once at start-up (ssheet.h)
};

// Installs the English names in the context: 0; 16 for no context, 1 when memory runs out (the context is
// then left without names). A context that has names keeps them.
long SSheet_initialiseLanguage(WenaxContext *ctx);
// Frees the names, the record and the holder and clears the slot; nothing for a context without names.
void SSheet_finaliseLanguage(WenaxContext *ctx);
// Replaces the names (and with them the boolean words, names 9 and 13) by copies of the 8-bit names: 16 for
// no context, 0 and nothing done for a context without names, ssheet_err::kBadNameList for no list or an
// empty or missing name, ssheet_err::kWrongNameCount for a count other than 144, 1 when memory runs out.
// The names in use stay until the new set is complete, and stay on every failure.
long SSheet_registerLocalisations(WenaxContext *ctx, const char *const *names, int32_t count);
// The names in use, or null before SSheet_initialise and after SSheet_finalise.
const SSheet_Localisation *SSheet_getLocalisation(const WenaxContext *ctx);

// The name index of a BIFF function number (the first name with it), or -1 when the number has no name.
int32_t SSheet_funcIdToNameIndex(int32_t function);
// The BIFF function number of a name index; -1 for an index outside 0 to 143.
int32_t SSheet_nameIndexToFuncId(int32_t index);

// The 8-bit TRUE word (name 13) for a set flag, else the FALSE word (name 9), from a name list such as the
// record's functionNames; null for no list.
const char *SSheet_getBooleanText(int flag, const char *const *names);
// The length of the boolean word that the 8-bit text starts with, compared byte for byte, FALSE tried first;
// result receives 0 for FALSE and 1 for TRUE. 0 (result untouched) when the text starts with neither.
int32_t SSheet_boolFromUtf8(int32_t *result, const SSheet_Localisation *localisation, const char *text);
// The same for a UTF-16 text, compared without regard to case.
int32_t SSheet_boolFromUnicode(int32_t *result, const SSheet_Localisation *localisation, const char16_t *text);
