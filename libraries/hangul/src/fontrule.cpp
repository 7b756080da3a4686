// Character shapes made into style rules: faces by language, size, weight and slant, underline and the
// other lines, raised and lowered text, colours, letter spacing and glyph width; equal rules share a name.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "font/font_handle.h"
#include "font/font_match.h"
#include "hangul/builder.h"
#include "hangul/docinfo.h"
#include "hangul/records.h"
#include "pal/mem.h"
#include "text/uconv.h"
#include "pal/ustr.h"

namespace {

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Hundredths of a point as a length.
int32_t fontSizeOf(uint32_t v) {
  return clamp32(static_cast<int64_t>(v / 100) * 65536 / 72 + static_cast<int64_t>(v % 100) * 65536 / 7200);
}

// The face of a language, or null when the id lies outside that language's faces.
const char16_t *faceName(const Hangul_FaceName *faces, const uint32_t *counts, uint32_t language, uint16_t id) {
  if (faces == nullptr || id >= counts[language]) return nullptr;
  return faces[Hangul_Font_Std_getArrayBaseFor(counts, language) + id].name;
}

long addString(Edr_StyleRule *rule, int32_t id, const char16_t *name) {
  if (name == nullptr) return 0;
  size_t n = ustrlen(name);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy == nullptr) return Hangul_Err_NoMemory;
  std::copy(name, name + n + 1, copy);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, id, copy, static_cast<int64_t>(n));
  long err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// 0xAABBGGRR with the alpha turned round: the format's no-colour 0xFFFFFFFF becomes transparent.
long addColour(Edr_StyleRule *rule, int32_t id, uint32_t colour) {
  Edr_Style_Color c{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16),
                    static_cast<uint8_t>(255 - (colour >> 24))};
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, id, &c);
  return Edr_StyleRule_addProperty(rule, &p);
}

// Opening the face lets the font engine know it early; a face it cannot open keeps its name all the same.
void touchFace(WenaxContext *ctx, const char16_t *name) {
  if (ctx == nullptr || name == nullptr) return;
  char *name8 = nullptr;
  if (Uconv_fromUnicode(name, &name8, Uconv_Utf8, ctx) != 0 || name8 == nullptr) return;
  const char *const names[] = {name8};
  Font_Handle *font = nullptr;
  if (Font_open(ctx, names, nullptr, 1, Font_Attr_Regular, nullptr, &font) == 0 && font != nullptr) Font_close(font);
  Pal_Mem_free(name8);
}

uint16_t underlineType(uint32_t shape) {
  if (shape == 0) return Edr_Style_PropertyValue_Underline;
  if (shape == 2) return Edr_Style_PropertyValue_Dotted;
  if (shape >= 7 && shape <= 10) return Edr_Style_PropertyValue_Double;
  if (shape <= 6) return Edr_Style_PropertyValue_Dashed;
  return Edr_Style_PropertyValue_None;
}

long addShapeProperties(WenaxContext *ctx, Edr_StyleRule *rule, const Hangul_CharShape &s,
                        const Hangul_FaceName *faces, const uint32_t *counts) {
  Edr_Style_Property p;
  const char16_t *latin = faceName(faces, counts, Hangul_Lang_Latin, s.faceIds[Hangul_Lang_Latin]);
  touchFace(ctx, latin);
  int32_t size = fontSizeOf(s.baseSize);
  long err = Hangul_Edr_addPropertyPos(rule, &p, Edr_Style_PropertyType_FontSize, size);
  if (err == 0) err = addString(rule, Edr_Style_PropertyType_FontFamily, latin);
  if (err == 0)
    err = addString(rule, Edr_Style_PropertyType_WenaxWordFEFontFamily,
                    faceName(faces, counts, Hangul_Lang_Hangul, s.faceIds[Hangul_Lang_Hangul]));
  if (err == 0)
    err = addString(rule, Edr_Style_PropertyType_WenaxSymbolFontFamily,
                    faceName(faces, counts, Hangul_Lang_Symbol, s.faceIds[Hangul_Lang_Symbol]));
  uint32_t a = s.attributes;
  if (err == 0 && (a & 1) != 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic);
  if (err == 0 && (a & 2) != 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold);
  uint32_t kind = (a >> 2) & 3, shape = (a >> 4) & 0xF;
  if (err == 0 && kind == 1) {
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxUnderlineType, underlineType(shape));
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  if (err == 0 && (kind == 2 || kind == 3) && shape == 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_TextDecoration,
                                     kind == 2 ? Edr_Style_PropertyValue_LineThrough : Edr_Style_PropertyValue_Overline);
  if (err == 0 && (a & 0x8000) != 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Super);
  if (err == 0 && (a & 0x10000) != 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Sub);
  if (err == 0) err = addColour(rule, Edr_Style_PropertyType_BackgroundColor, s.shadeColour);
  if (err == 0) err = addColour(rule, Edr_Style_PropertyType_Color, s.textColour);
  // Letter spacing is a percentage of the character size, and stays one: text of a Hangul document is
  // measured and drawn with the fonts' fixed-metrics flag, under which letter spacing is read as a percentage.
  // (A length here would be read as thousands of percent and fold each line's text onto itself.)
  int8_t spacing = s.letterSpacings[Hangul_Lang_Latin];
  if (err == 0 && spacing != 0)
    err = Hangul_Edr_addPropertyPos(rule, &p, Edr_Style_PropertyType_LetterSpacing, spacing);
  uint8_t ratio = s.widthRatios[Hangul_Lang_Latin];
  if (err == 0 && ratio != 100)
    err = Hangul_Edr_addPropertyNumberEx(rule, &p, Edr_Style_PropertyType_WenaxGlyphScaleX,
                                         static_cast<int32_t>(static_cast<int64_t>(ratio) * 65536 / 100));
  if (err == 0 && s.fixedWidth == 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxFixedWidthSpace, Edr_Style_PropertyValue_On);
  return err;
}

}  // namespace

long Hangul_Font_Std_createFontStyleRule(WenaxContext *ctx, Edr *document, Hangul_CharShape *shapes,
                                         uint32_t shapeCount, const Hangul_FaceName *faces,
                                         const uint32_t *faceCounts, Edr_StyleSheet *sheet) {
  if (sheet == nullptr || faceCounts == nullptr || (shapes == nullptr && shapeCount != 0)) return Hangul_Err_BadArgument;
  uint32_t name = Hangul_Edr_getLastBaseSelectorId(sheet);
  for (uint32_t i = 0; i < shapeCount; i++) {
    Edr_StyleRule *rule = nullptr;
    long err = Edr_StyleRule_create(&rule);
    if (err != 0) return err;
    err = addShapeProperties(ctx, rule, shapes[i], faces, faceCounts);
    if (err == 0) err = Hangul_Edr_addStyleRule(document, &rule, &name, sheet);
    if (rule != nullptr) Edr_StyleRule_destroy(rule);
    if (err != 0) return err;
    shapes[i].styleName = name;
  }
  return 0;
}
