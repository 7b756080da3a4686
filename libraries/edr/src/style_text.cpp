// Text forms of style values: 16.16 numbers, colours and the W3C-style text of a property's value.
#include <cstring>

#include "edr/style.h"
#include "pal/ustr.h"

namespace {

// Removes trailing zeros after a decimal point, and the point when no decimal remains.
void trimZeros(char *text) {
  char *point = std::strchr(text, '.');
  if (point == nullptr) return;
  char *end = text + std::strlen(text);
  while (end > point + 1 && end[-1] == '0') *--end = 0;
  if (end == point + 1) *point = 0;
}

// The value / 65536 with the given decimals, trailing zeros removed, then the unit.
char16_t *fixedWithUnit(int32_t value, int decimals, const char *unit) {
  char text[40];
  usnprintfchar(text, sizeof(text), "%.*f", decimals, value / 65536.0);
  trimZeros(text);
  size_t n = std::strlen(text);
  usnprintfchar(text + n, sizeof(text) - n, "%s", unit);
  return ustrdupchar(text);
}

}  // namespace

char16_t *Edr_Style_fix1616ToString(int32_t value, int precision) {
  char text[20];
  if (precision <= 0) {
    usnprintfchar(text, sizeof(text), "%d", value / 65536);
  } else {
    // Sixteen decimals are more than a 16.16 value holds; more would not fit the buffer.
    if (precision > 12) precision = 12;
    usnprintfchar(text, sizeof(text), "%.*f", precision, value / 65536.0);
    trimZeros(text);
  }
  if (text[0] == 0) return nullptr;
  return ustrdupchar(text);
}

char16_t *Edr_Style_colorToString(const Edr_Style_Color *color) {
  char text[16];
  unsigned rgb = (static_cast<unsigned>(color->r) << 16) | (static_cast<unsigned>(color->g) << 8) | color->b;
  usnprintfchar(text, sizeof(text), "#%.6x", rgb);
  return ustrdupchar(text);
}

char16_t *Edr_Style_valueFromProperty(const Edr_Style_Property *p) {
  char text[24];
  switch (p->value) {
    case Edr_Style_PropertyValue_Kind_Number:
      usnprintfchar(text, sizeof(text), "%d", p->data.number);
      return ustrdupchar(text);
    case Edr_Style_PropertyValue_Kind_Length:
      if (p->id == Edr_Style_PropertyType_FontSize) {
        usnprintfchar(text, sizeof(text), "%.*f", 1, p->data.number * 72.0 / 65536.0);
        trimZeros(text);
        std::strcat(text, "pt");
      } else {
        // Whole pixels at 96 per inch, after a small bias away from zero.
        int64_t v = p->data.number;
        int64_t px = (v < 0 ? v - 48 : v + 48) * 96 / 65536;
        usnprintfchar(text, sizeof(text), "%dpx", static_cast<int>(px));
      }
      return ustrdupchar(text);
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
      return fixedWithUnit(p->data.number, 2, "Em");
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
      return fixedWithUnit(p->data.number, 2, "Ex");
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
      return fixedWithUnit(p->data.number, 2, "in");
    case Edr_Style_PropertyValue_Kind_Percent:
      return fixedWithUnit(p->data.number, 2, "%");
    case Edr_Style_PropertyValue_Kind_Color:
      return Edr_Style_colorToString(&p->data.color);
    case Edr_Style_PropertyValue_Kind_String:
      return Edr_Style_getPropertyString(p);
    default:
      return nullptr;
  }
}
