// Fonts and cell formats into style rules.
#include "ssheet/cellstyle.h"

#include "edr/stylerule.h"
#include "pal/fixedmath.h"
#include "ssheet/errors.h"
#include "ssheet/palette.h"
#include "style_properties.h"

using namespace ssheet_internal;

namespace {

// A twip is 1/1440 inch; lengths are 16.16 inches.
constexpr int32_t kTwipsPerInch = 1440;
// One indent level is 3/256 inch as a 16.16 length.
constexpr int32_t kIndentStep = 768;
// Compared with an XF's order field in SSheet_Style_createStyleRule, where every other nonzero
// order means left to right.
constexpr int32_t kRightToLeft = 128;

// Accepts a weight in two forms: a property value in the 100 to 900 range passes through, and a
// plain multiple of 100 is turned into one. The sum relies on the nine property values being
// consecutive: 700 becomes the value for 100 plus 6. All else, such as 0 or 450, falls back to the
// lightest weight.
uint16_t fontWeight(int16_t weight) {
  if (weight >= Edr_Style_PropertyValue_100 && weight <= Edr_Style_PropertyValue_900)
    return static_cast<uint16_t>(weight);
  if (weight >= 200 && weight <= 900 && weight % 100 == 0)
    return static_cast<uint16_t>(Edr_Style_PropertyValue_100 + weight / 100 - 1);
  return Edr_Style_PropertyValue_100;
}

// A kind outside the four known ones gives None instead of an error, so an odd font record still
// yields a usable rule.
uint16_t underlineType(int32_t underline) {
  switch (underline) {
    case excel_font::kUnderlineSingle:
      return Edr_Style_PropertyValue_Underline;
    case excel_font::kUnderlineDouble:
      return Edr_Style_PropertyValue_Double;
    case excel_font::kUnderlineSingleAccounting:
      return Edr_Style_PropertyValue_SingleAccounting;
    case excel_font::kUnderlineDoubleAccounting:
      return Edr_Style_PropertyValue_DoubleAccounting;
    default:
      return Edr_Style_PropertyValue_None;
  }
}

// The alignment of the low three bits of an XF's alignment word.
uint16_t horizontalAlignment(uint16_t horizontal, uint16_t format) {
  // Indexed by the alignment number, so the order of the entries is part of the format; the eighth
  // entry gives the value 7 a meaning too.
  static constexpr uint16_t kinds[] = {
      Edr_Style_PropertyValue_General,   Edr_Style_PropertyValue_Left,   Edr_Style_PropertyValue_Center,
      Edr_Style_PropertyValue_Right,     Edr_Style_PropertyValue_Filled, Edr_Style_PropertyValue_Justify,
      Edr_Style_PropertyValue_Selection, Edr_Style_PropertyValue_Right,
  };
  // General alignment puts text to the left, and a cell formatted as text holds text.
  if (horizontal == 0 && format == SSheet_Format_Text) return Edr_Style_PropertyValue_Left;
  // The mask keeps the index inside the eight entries whatever the caller passes.
  return kinds[horizontal & 7];
}

// The value 2 and the values 4 to 7 share the default, so each three-bit value gets a keyword.
uint16_t verticalAlignment(uint16_t vertical) {
  switch (vertical) {
    case 0:
      return Edr_Style_PropertyValue_Top;
    case 1:
      return Edr_Style_PropertyValue_Center;
    case 3:
      return Edr_Style_PropertyValue_Justify;
    default:
      return Edr_Style_PropertyValue_Bottom;
  }
}

}  // namespace

// Picks the side for rotated text from the sign of the angle, with the two upright angles swapped:
// 45 and -90 give Left, -45 and 90 give Right.
uint16_t SSheet_Style_getAlignment(int32_t angle) {
  return angle == 90 || (angle < 0 && angle != -90) ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
}

// Adds one property at a time and stops at the first error, which it returns; properties added
// before that stay in the rule. Fields at their empty value, such as no name, height 0 or no
// underline, add nothing, so the rule does not override what applies without it.
long SSheet_Style_createFontRule(const Excel_Font *font, const uint32_t *palette, Edr_StyleRule *rule) {
  if (font == nullptr || palette == nullptr || rule == nullptr) return ssheet_err::kMissingArgument;
  long err = 0;
  if (font->name != nullptr && font->name[0] != 0) err = addString(rule, Edr_Style_PropertyType_FontFamily, font->name);
  if (err == 0) {
    // A direct colour is taken from the font itself and the other indices go through the palette.
    // A null result means no colour property, not a failure.
    const uint32_t *colour =
        font->colourIndex == SSheet_Icv_Direct ? &font->directColour : fontColour(palette, font->colourIndex);
    if (colour != nullptr) err = addColour(rule, Edr_Style_PropertyType_Color, *colour);
  }
  // Height is in twips, so 240 twips give 240 * 65536 / 1440 = 10922, a sixth of an inch.
  // Multiplying before dividing keeps the fraction.
  if (err == 0 && font->height != 0)
    err = addLength(rule, Edr_Style_PropertyType_FontSize, font->height * 65536 / kTwipsPerInch);
  // Unlike italic or strike-out, the weight is written for each font, with the fallback of
  // fontWeight when the record holds no usable one.
  if (err == 0) err = addKeyword(rule, Edr_Style_PropertyType_FontWeight, fontWeight(font->weight));
  if (err == 0 && (font->options & Excel_Font_Italic))
    err = addKeyword(rule, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic);
  if (err == 0 && (font->options & Excel_Font_StrikeOut))
    err = addKeyword(rule, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough);
  if (err == 0 && font->underline != 0)
    err = addKeyword(rule, Edr_Style_PropertyType_WenaxUnderlineType, underlineType(font->underline));
  // Superscript and subscript set the same property, so at most one of them is written.
  if (err == 0 && font->escapement == excel_font::kSuperscript)
    err = addKeyword(rule, Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Super);
  else if (err == 0 && font->escapement == excel_font::kSubscript)
    err = addKeyword(rule, Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Sub);
  return err;
}

// Puts the font's properties and the cell's own into one rule, font first, with the same stop at
// the first error as SSheet_Style_createFontRule. An XF without a font record is accepted and
// gives just the cell properties.
long SSheet_Style_createStyleRule(const CompactTable_XF *xf, const uint32_t *palette, Edr_StyleRule *rule) {
  if (xf == nullptr || palette == nullptr || rule == nullptr) return ssheet_err::kMissingArgument;
  long err = 0;
  if (xf->fontRecord != nullptr)
    err = SSheet_Style_createFontRule(static_cast<const Excel_Font *>(xf->fontRecord), palette, rule);
  int32_t angle = CompactTable_XF_getRotationAngle(xf);
  // The alignment word packs three fields: bits 0 to 2 horizontal, bit 3 wrap, bits 4 to 6
  // vertical. For example 0x2A gives horizontal 2 (Center), wrap on and vertical 2 (Bottom).
  uint16_t horizontal = xf->grbit2 & 7;
  uint16_t vertical = (xf->grbit2 >> 4) & 7;
  bool wrap = (xf->grbit2 & 8) != 0;
  // A rotated cell takes its side from the angle, and its own horizontal alignment is then
  // ignored.
  if (err == 0)
    err = addKeyword(rule, Edr_Style_PropertyType_TextAlign,
                     angle != 0 ? SSheet_Style_getAlignment(angle) : horizontalAlignment(horizontal, xf->ifmt));
  if (err == 0)
    err = addKeyword(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, verticalAlignment(vertical));
  // An indent of 2 becomes 1536, which is 6/256 inch in 16.16.
  if (err == 0 && xf->cIndent != 0) err = addLength(rule, Edr_Style_PropertyType_TextIndent, xf->cIndent * kIndentStep);
  // Vertical justification spreads lines over the height, so it turns wrapping on even when the
  // wrap bit is clear.
  if (err == 0)
    err = addKeyword(rule, Edr_Style_PropertyType_WhiteSpace,
                     wrap || vertical == 3 ? Edr_Style_PropertyValue_Wrap : Edr_Style_PropertyValue_Nowrap);
  // The cosine comes from the sine table as sin(angle + 90), so the matrix is a pure rotation with
  // no shift: at 90 degrees cosine is 0 and sine is one. The plain angle is stored beside it.
  if (err == 0 && angle != 0) {
    int32_t cosine = sinDegrees(angle + 90);
    int32_t sine = sinDegrees(angle);
    err = addTransform(rule, Edr_Style_PropertyType_WenaxTransform, {cosine, sine, -sine, cosine, 0, 0});
    if (err == 0) err = addNumber(rule, Edr_Style_PropertyType_WenaxCellRotation, angle);
  }
  // Order 0 leaves the direction out, so that it can come from elsewhere.
  if (err == 0 && xf->order != 0)
    err = addKeyword(rule, Edr_Style_PropertyType_Direction,
                     xf->order == kRightToLeft ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr);
  if (err == 0 && CompactTable_XF_getVerticalText(xf))
    err = addKeyword(rule, Edr_Style_PropertyType_WenaxVerticalText, Edr_Style_PropertyValue_On);
  return err;
}
