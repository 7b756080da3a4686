// Input-format masks of text fields: which characters may be typed at which position, and whether an empty
// entry is acceptable. The layout of a form control makes a record from its group's WapInputFormat and
// WapInputRequired style values; the widget validates what the user typed against it.
#pragma once

#include <cstdint>

// mask: a UTF-16 copy (owned, may be absent); required: 0 when unset, Edr_Style_PropertyValue_False or
// Edr_Style_PropertyValue_True.
struct Xhtml_FormatData {
  char16_t *mask;
  uint16_t required;
};

// A new record with a copy of the mask (none for an absent mask); 0, or 1 when out of memory (nothing is
// left allocated).
long Xhtml_FormatData_create(const char16_t *mask, uint16_t required, Xhtml_FormatData **record);
// Frees the mask and the record; an absent record is ignored.
void Xhtml_FormatData_destroy(Xhtml_FormatData *record);
// 1 when the zero-terminated input (or its absence) fits the mask, else 0.
int Xhtml_FormatData_validateInput(Xhtml_FormatData *const *record, const char16_t *input);
// For an existing record: a new copy of its mask for the caller (NULL without one) and the kind: 2 for a
// required True, 1 for False, 0 when unset. 0, or 1 when the copy cannot be made. An absent record gives 0
// and leaves the outputs untouched.
long Xhtml_FormatData_getFormatSpec(Xhtml_FormatData *const *record, int32_t *kind, char16_t **mask);

// The Latin-1 character classes of the mask letters.
enum Markup_CharClass : uint8_t {
  Markup_Class_Upper = 1,
  Markup_Class_Lower = 2,
  Markup_Class_Digit = 4,
  Markup_Class_Punct = 8,
  Markup_Class_Space = 16,
};
// The classes of a character; 0 for controls and every character from U+0100 on.
uint8_t Markup_charClass(char16_t c);
