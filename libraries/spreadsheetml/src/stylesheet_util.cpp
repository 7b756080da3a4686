// The services of the styles part that other parts share: colour attributes, font records and their lookup,
// run properties, the fill and border initialisers, the theme-index swap and the default character width.
#include "spreadsheetml/stylesheet.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "compacttable/workbook.h"
#include "drawingml/drml_theme.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_util.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"
#include "text/utf8.h"

#include <cstring>

namespace {

// A null first argument never matches, so the result of valOf can be passed straight in; the
// second argument must not be null.
bool is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// AARRGGBB or RRGGBB into a colour word; false for anything else.
bool parseRgb(const char *text, uint32_t *colour) {
  // The text must not be null. The length decides the form: six digits carry no alpha, eight carry
  // it first.
  size_t n = std::strlen(text);
  if (n != 6 && n != 8) return false;
  // Alpha starts at 255, so a six-digit colour comes out opaque.
  uint32_t bytes[4] = {0, 0, 0, 255};  // r, g, b, a
  uint32_t v[4] = {};
  for (size_t i = 0; i < n / 2; i++) {
    int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
    // The output is written only after every digit has passed, so a bad digit leaves the caller's
    // colour as it was.
    if (hi < 0 || lo < 0) return false;
    v[i] = static_cast<uint32_t>(hi * 16 + lo);
  }
  // The text has alpha first, while the word keeps red in its lowest byte: "FF112233" gives v =
  // FF, 11, 22, 33 and the word 0xFF332211.
  if (n == 8) {
    bytes[3] = v[0];
    bytes[0] = v[1];
    bytes[1] = v[2];
    bytes[2] = v[3];
  } else {
    bytes[0] = v[0];
    bytes[1] = v[1];
    bytes[2] = v[2];
  }
  *colour = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
  return true;
}

// Reads leading digits and stops at the first other character, so "12x" is 12. Text without digits
// gives 0, the same as a real zero, which is why callers test hasDigits first.
uint32_t unsignedOf(const char *text) {
  uint64_t v = 0;
  for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Saturates instead of wrapping. As v never exceeds 32 bits before the next digit, the 64-bit
    // product cannot overflow.
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

bool hasDigits(const char *text) { return text != nullptr && *text >= '0' && *text <= '9'; }

}  // namespace

// Reads the attributes in one pass and resolves a theme colour afterwards, so a theme that
// resolves wins over rgb and indexed wherever it stands in the list. Between rgb and indexed, the
// later usable one sets the colour. The outputs get defaults first, so they hold usable values
// even when the theme lookup fails.
long Ssml_Stylesheet_getColour(Ssml_Translate_Context *ctx, const char **attributes, uint32_t *colour, uint8_t *index,
                               int *automatic) {
  if (colour == nullptr) return Ssml_Err_BadArgument;
  *colour = SSheet_Palette_getDefaultColour(0);
  if (index != nullptr) *index = SSheet_Icv_Direct;
  if (automatic != nullptr) *automatic = 0;
  // A signed 64-bit value lets -1 mean "no theme attribute" while every 32-bit index stays
  // representable.
  int64_t theme = -1;
  const char *tint = nullptr;
  // Attributes are name and value pairs ended by a null; a last name without a value is ignored.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "rgb")) {
      uint32_t rgb = 0;
      if (parseRgb(value, &rgb)) *colour = rgb;
    } else if (is(name, "indexed") && index != nullptr && hasDigits(value)) {
      // The stored index is capped at 255 to fit its byte, but the palette is asked for the
      // uncapped number: 300 stores 255 and looks up 300. If the palette has no such entry, the
      // colour keeps its earlier value.
      uint32_t icv = unsignedOf(value);
      *index = static_cast<uint8_t>(icv > 255 ? 255 : icv);
      const uint32_t *palette = ctx != nullptr && ctx->workbook != nullptr ? ctx->workbook->palette : nullptr;
      const uint32_t *found = palette != nullptr ? SSheet_Palette_getColour(palette, icv) : nullptr;
      if (found != nullptr) *colour = *found;
    } else if (is(name, "theme") && hasDigits(value)) {
      theme = unsignedOf(value);
    } else if (is(name, "tint")) {
      tint = value;
    } else if (is(name, "auto") && automatic != nullptr && value[0] == '1') {
      *automatic = 1;
    }
  }
  // Without a theme the work is done; a tint is therefore applied to theme colours only.
  if (theme < 0) return 0;
  uint32_t position = static_cast<uint32_t>(theme);
  // Must come before the lookup, which takes positions in the theme's own order.
  Ssml_Stylesheet_adjustThemeIndex(&position);
  Edr_Style_Color style{};
  long err = Drawingml_Theme_getColourByIndex(ctx != nullptr ? ctx->theme : nullptr, position, &style);
  if (err != 0) return err;
  uint32_t word = SSheet_Colour_fromStyle(style);
  Ooxml_Colour c{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                 static_cast<uint8_t>(word >> 24)};
  // The tint is null if the attribute was absent. The colour is stored whatever this call returns,
  // and its error goes back to the caller.
  err = Ooxml_Util_Colour_addTint(&c, tint);
  *colour = uint32_t{c.red} | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 | uint32_t{c.alpha} << 24;
  // A theme colour is handed on as a resolved direct colour, replacing any index that an indexed
  // attribute set.
  if (index != nullptr) *index = SSheet_Icv_Direct;
  return err;
}

void Ssml_Stylesheet_adjustThemeIndex(uint32_t *index) {
  if (index == nullptr) return;
  // Flipping the lowest bit swaps 0 with 1 and 2 with 3, because cells count the light colour of
  // each pair first and the theme lists the dark one first. Indices from 4 up agree already.
  // Applying it twice undoes it, so it must run once per lookup.
  if (*index <= 3) *index ^= 1;
}

// Returns a zeroed heap record with defaults and no name, or null when out of memory. It has to
// come from Pal_Mem, since appendNameToFont reallocates it and getFontIndex may free it.
Excel_Font *Ssml_Stylesheet_newFont(void) {
  auto *font = static_cast<Excel_Font *>(Pal_Mem_calloc(1, sizeof(Excel_Font)));
  if (font == nullptr) return nullptr;
  font->height = ssml_font::kDefaultHeight;
  font->weight = ssml_font::kWeightNormal;
  font->colourIndex = SSheet_Icv_Direct;
  font->directColour = SSheet_Palette_getDefaultColour(0);
  return font;
}

namespace ssml_internal {

// Gives the font its family name, stored after the record, which moves; an empty name changes nothing.
long appendNameToFont(Excel_Font **font, const char *utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return 0;
  char16_t *name = Ustring_utf8ToUnicode(utf8);
  if (name == nullptr) return Ssml_Err_NoMemory;
  size_t n = ustrlen(name);
  // Record and name share one block: "Arial" adds six char16_t, terminator included. Freeing the
  // record thus frees the name too. If this fails, the caller's old record is still valid and
  // still the caller's.
  auto *grown = static_cast<Excel_Font *>(Pal_Mem_realloc(*font, sizeof(Excel_Font) + (n + 1) * sizeof(char16_t)));
  if (grown == nullptr) {
    Pal_Mem_free(name);
    return Ssml_Err_NoMemory;
  }
  auto *stored = reinterpret_cast<char16_t *>(grown + 1);
  std::memcpy(stored, name, (n + 1) * sizeof(char16_t));
  Pal_Mem_free(name);
  // The pointer is set anew each time, because the reallocation may have moved the block and left
  // an earlier name pointer stale.
  grown->name = stored;
  grown->nameFlag = 1;
  *font = grown;
  return 0;
}

// A boolean font property is off for "0" and "false" (xsd:boolean), on for any other value or none.
bool fontFlagOn(const char **attributes) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "val")) return !(is(attributes[i + 1], "0") || is(attributes[i + 1], "false"));
  return true;
}

// Returns the first val, or null if there is none. The pointer leads into the attribute list
// itself and lives no longer than that list.
const char *valOf(const char **attributes) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "val")) return attributes[i + 1];
  return nullptr;
}

// A decimal number of points as twentieths, rounded to the nearest (10.5 is 210); -1 for no number.
int32_t twentiethsOf(const char *text) {
  if (text == nullptr) return -1;
  const char *p = text;
  int64_t whole = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    digits = true;
    // Further digits are dropped once the value has six, which prevents overflow; such a number is
    // far above the final cap anyway.
    if (whole < 100000) whole = whole * 10 + (*p - '0');
  }
  int64_t fraction = 0, scale = 1;
  if (*p == '.') {
    for (p++; *p >= '0' && *p <= '9'; p++) {
      digits = true;
      if (scale < 1000000) {
        fraction = fraction * 10 + (*p - '0');
        scale *= 10;
      }
    }
  }
  // Empty text, a lone "." and a leading minus all end here, whereas ".5" counts as a number.
  if (!digits) return -1;
  // Adding half the scale rounds the fraction: "8.33" has fraction 33 and scale 100, so 160 + (660
  // + 50) / 100 = 167.
  int64_t value = whole * 20 + (fraction * 20 + scale / 2) / scale;
  // The cap keeps the result within the int16_t height of the font record.
  return value > 0x7FFF ? 0x7FFF : static_cast<int32_t>(value);
}

// The properties of a font element's children (algorithm 2.3) on the record, dxf set for a differential
// format's font (which takes the specified bits and no name).
long setFontChild(Ssml_Translate_Context *ctx, const char **attributes, Excel_Font **font, int32_t kind, bool dxf) {
  // This copy of the pointer goes stale once appendNameToFont moves the record, so the name case
  // returns at once without using it again.
  Excel_Font *f = *font;
  // Clears the bit as well as setting it, so a later "off" overrides an earlier "on". For a
  // differential font the specified bit is set either way, which tells "switched off" from "not
  // mentioned".
  auto flag = [&](uint16_t bit, uint16_t specified) {
    if (fontFlagOn(attributes))
      f->options |= bit;
    else
      f->options &= static_cast<uint16_t>(~bit);
    if (dxf) f->options |= specified;
  };
  switch (kind) {
    case ssml_run::kName:
      if (dxf) return 0;
      return appendNameToFont(font, valOf(attributes));
    case ssml_run::kSize: {
      int32_t height = twentiethsOf(valOf(attributes));
      if (height >= 0) f->height = static_cast<int16_t>(height);
      if (dxf) f->options |= ssml_font::kHeightSet;
      return 0;
    }
    case ssml_run::kBold:
      f->weight = fontFlagOn(attributes) ? ssml_font::kWeightBold : ssml_font::kWeightNormal;
      if (dxf) f->options |= ssml_font::kWeightSet;
      return 0;
    case ssml_run::kItalic:
      flag(ssml_font::kItalic, ssml_font::kItalicSet);
      return 0;
    case ssml_run::kStrike:
      flag(ssml_font::kStrike, ssml_font::kStrikeSet);
      return 0;
    case ssml_run::kOutline:
      // Outline and shadow pass 0, so a differential font gets no specified mark for them.
      flag(ssml_font::kOutline, 0);
      return 0;
    case ssml_run::kShadow:
      flag(ssml_font::kShadow, 0);
      return 0;
    case ssml_run::kUnderline: {
      const char *v = valOf(attributes);
      // An underline element with no val, or with an unknown one, means a single underline.
      f->underline = is(v, "none")               ? 0
                     : is(v, "double")           ? excel_font::kUnderlineDouble
                     : is(v, "singleAccounting") ? excel_font::kUnderlineSingleAccounting
                     : is(v, "doubleAccounting") ? excel_font::kUnderlineDoubleAccounting
                                                 : excel_font::kUnderlineSingle;
      if (dxf) f->options |= ssml_font::kUnderlineSet;
      return 0;
    }
    case ssml_run::kVertAlign: {
      const char *v = valOf(attributes);
      f->escapement = is(v, "superscript") ? excel_font::kSuperscript : is(v, "subscript") ? excel_font::kSubscript : 0;
      if (dxf) f->options |= ssml_font::kEscapementSet;
      return 0;
    }
    case ssml_run::kColour: {
      uint32_t colour = 0;
      uint8_t index = SSheet_Icv_Direct;
      int automatic = 0;
      long err = Ssml_Stylesheet_getColour(ctx, attributes, &colour, &index, &automatic);
      // Only running out of memory ends the part; an unknown theme colour leaves the font black.
      if (err == Ssml_Err_NoMemory) return err;
      f->options |= ssml_font::kColourSet;
      f->colourIndex = index;
      // Alpha is forced to opaque whatever the attribute said: 0x00332211 becomes 0xFF332211.
      f->directColour = colour | 0xFF000000u;
      if (dxf && automatic) f->options |= ssml_font::kAutoColour;
      return 0;
    }
    default:
      return 0;
  }
}

// The font's style rule into the workbook's rule slot.
long makeFontRule(Ssml_Translate_Context *ctx, const Excel_Font *font, Edr_StyleRule **slot) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err == 0) err = SSheet_Style_createFontRule(font, ctx->workbook->palette, rule);
  if (err != 0) {
    // The slot is written only on success, so after a failure it keeps what it held.
    Edr_StyleRule_destroy(rule);
    return err;
  }
  *slot = rule;
  return 0;
}

// Room for one more font and font rule; 1 out of memory. The workbook's array keeps the context's capacity.
long growFonts(Ssml_Translate_Context *ctx, uint32_t capacity) {
  if (capacity <= ctx->fontCapacity) return 0;
  // Font counts and indices are 16 bits wide, so a larger table is refused with the out-of-memory
  // code.
  if (capacity > UINT16_MAX) return Ssml_Err_NoMemory;
  auto *fonts = static_cast<Excel_Font **>(Pal_Mem_realloc(ctx->fonts, capacity * sizeof(Excel_Font *)));
  if (fonts == nullptr) return Ssml_Err_NoMemory;
  // Stored at once, since the old array is gone even if growing the rules fails next.
  ctx->fonts = fonts;
  // New slots are null because freeContext frees every slot up to the capacity, filled or not.
  for (uint32_t i = ctx->fontCapacity; i < capacity; i++) fonts[i] = nullptr;
  CompactTable_Workbook *wb = ctx->workbook;
  auto *rules = static_cast<Edr_StyleRule **>(Pal_Mem_realloc(wb->fonts, capacity * sizeof(Edr_StyleRule *)));
  if (rules == nullptr) return Ssml_Err_NoMemory;
  wb->fonts = rules;
  for (uint32_t i = ctx->fontCapacity; i < capacity; i++) rules[i] = nullptr;
  // Raised only after both arrays have grown, so after a partial failure the next call starts
  // again from the old capacity.
  ctx->fontCapacity = static_cast<uint16_t>(capacity);
  return 0;
}

// The record finished as fonts[fontCount] with its rule; the count goes up in every case.
long finishFont(Ssml_Translate_Context *ctx) {
  uint16_t n = ctx->fontCount;
  // The caller must already have grown both arrays and stored the record in slot n. Counting the
  // font even when its rule fails keeps the record and rule arrays in step.
  long err = makeFontRule(ctx, ctx->fonts[n], &ctx->workbook->fonts[n]);
  ctx->fontCount++;
  // The workbook counts the rules it holds, which its own destruction frees.
  ctx->workbook->fontCount = ctx->fontCount;
  return err;
}

}  // namespace ssml_internal

using namespace ssml_internal;

// Takes ownership of the font on every path: it is freed on bad arguments, on a match or if
// growing fails, and otherwise kept in the context. The caller must not touch it afterwards. If
// only the rule fails, the font stays in the table and the index is set, though an error is
// returned.
long Ssml_Stylesheet_getFontIndex(Ssml_Translate_Context *ctx, Excel_Font *font, uint16_t *index) {
  if (ctx == nullptr || font == nullptr || index == nullptr || ctx->workbook == nullptr) {
    Pal_Mem_free(font);
    return Ssml_Err_BadArgument;
  }
  // A font without a name is never matched, neither as the one sought nor as a stored one, so it
  // always gets a new entry.
  if (font->name != nullptr) {
    for (uint16_t i = 0; i < ctx->fontCount; i++) {
      const Excel_Font *f = ctx->fonts[i];
      if (f == nullptr || f->name == nullptr) continue;
      // Every property has to agree, so the same family in bold is a separate font. The lowest
      // matching index wins.
      if (f->height == font->height && f->weight == font->weight && f->colourIndex == font->colourIndex &&
          f->directColour == font->directColour && f->escapement == font->escapement &&
          f->underline == font->underline && f->options == font->options && f->nameFlag == font->nameFlag &&
          ustrcmp(f->name, font->name) == 0) {
        Pal_Mem_free(font);
        *index = i;
        return 0;
      }
    }
  }
  // The sum is made in 32 bits so that 65535 + 1 reaches growFonts as 65536 and is refused, not
  // wrapped to 0.
  long err = growFonts(ctx, uint32_t{ctx->fontCount} + 1);
  if (err != 0) {
    Pal_Mem_free(font);
    return err;
  }
  // Has to be in its slot before finishFont, which reads the record from there.
  ctx->fonts[ctx->fontCount] = font;
  *index = ctx->fontCount;
  return finishFont(ctx);
}

long Ssml_Stylesheet_setFontProperty(Ssml_Translate_Context *ctx, const char **attributes, Excel_Font **font,
                                     int32_t kind) {
  if (ctx == nullptr || attributes == nullptr || font == nullptr || *font == nullptr) return Ssml_Err_BadArgument;
  // The property is applied only when the top of the element stack is kSi or kIs; elsewhere the
  // call succeeds and changes nothing. The caller's pointer may change, as a name reallocates the
  // record.
  uint8_t top = Ssml_Utils_peekElement(&ctx->elementStack);
  if (top != ssml_element::kSi && top != ssml_element::kIs) return 0;
  return setFontChild(ctx, attributes, font, kind, false);
}

void Ssml_Stylesheet_initialiseBorder(Ssml_Translate_Context *, Ssml_Border *border, uint32_t style) {
  if (border == nullptr) return;
  *border = Ssml_Border{};
  // All edges start alike, with the caller's style and a direct default colour.
  for (int e = 0; e < Ssml_BorderEdges; e++) {
    border->indices[e] = SSheet_Icv_Direct;
    border->colours[e] = SSheet_Palette_getDefaultColour(14);
    border->styles[e] = style;
  }
}

void Ssml_Stylesheet_initialiseFill(Ssml_Fill *fill) {
  // The values that follow are matched to the fields by position, so they depend on the order in
  // which Ssml_Fill declares them.
  if (fill == nullptr) return;
  *fill = Ssml_Fill{SSheet_Palette_getDefaultColour(1), SSheet_Palette_getDefaultColour(0), 0, SSheet_Icv_Direct,
                    SSheet_Icv_Direct};
}

long Ssml_Stylesheet_getDefaultCharWidth(const Excel_Font *font, uint32_t *width) {
  if (font == nullptr || width == nullptr) return Ssml_Err_BadArgument;
  // The height is in twentieths of a point. At 11 points it is 220, giving 220 * 0x70000 / 21120 =
  // 4778 for Calibri and 220 * 506 / 20 = 5566 for any other font or none. The Calibri product
  // needs 64 bits, as it passes 32 bits for heights above 9362.
  uint32_t h = static_cast<uint16_t>(font->height);
  bool calibri = font->name != nullptr && ustrcmpchar(font->name, "Calibri") == 0;
  *width = calibri ? static_cast<uint32_t>(uint64_t{h} * 0x70000u / 21120u) : h * 506u / 20u;
  return 0;
}

uint32_t Ssml_Stylesheet_tableStyleElementType(const char *name) {
  // The position in this table is the returned value, "headerRow" being 9 for instance, so entries
  // must not be reordered.
  static constexpr const char *kTypes[] = {
      "wholeTable",          "pageFieldLabels",      "pageFieldValues",      "firstColumnStripe",
      "secondColumnStripe",  "firstRowStripe",       "secondRowStripe",      "lastColumn",
      "firstColumn",         "headerRow",            "totalRow",             "firstHeaderCell",
      "lastHeaderCell",      "firstTotalCell",       "lastTotalCell",        "firstSubtotalColumn",
      "secondSubtotalColumn", "thirdSubtotalColumn", "blankRow",             "firstSubtotalRow",
      "secondSubtotalRow",   "thirdSubtotalRow",     "firstColumnSubheading", "secondColumnSubheading",
      "thirdColumnSubheading", "firstRowSubheading", "secondRowSubheading",  "thirdRowSubheading",
  };
  // Matching is case-sensitive; a null or unknown name falls through to the Other value.
  for (uint32_t i = 0; name != nullptr && i < sizeof kTypes / sizeof kTypes[0]; i++)
    if (std::strcmp(kTypes[i], name) == 0) return i;
  return Ssml_TableStyleElement_Other;
}

// Releases what the context owns but neither the context nor the workbook, whose font rules
// remain. Pointers are cleared as they are freed, so a second call finds nothing left to free.
void Ssml_Stylesheet_freeContext(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  // The XFs' font records are the context's: the workbook must not keep pointers to them.
  if (ctx->workbook != nullptr)
    for (uint32_t i = 0; i < ctx->workbook->xfCount; i++) ctx->workbook->xfs[i].fontRecord = nullptr;
  // Runs to the capacity, not the count; unused slots are null. One free per font is enough, since
  // the name lies in the same block.
  for (uint16_t i = 0; ctx->fonts != nullptr && i < ctx->fontCapacity; i++) Pal_Mem_free(ctx->fonts[i]);
  Pal_Mem_free(ctx->fonts);
  ctx->fonts = nullptr;
  ctx->fontCapacity = ctx->fontCount = 0;
  Pal_Mem_free(ctx->runFont);
  ctx->runFont = nullptr;
  Pal_Mem_free(ctx->borders);
  ctx->borders = nullptr;
  // Only cleared, not freed on its own.
  ctx->currentBorder = nullptr;
  Pal_Mem_free(ctx->fills);
  ctx->fills = nullptr;
  Pal_Mem_free(ctx->xfWork);
  ctx->xfWork = nullptr;
  for (uint32_t i = 0; ctx->tableStyles != nullptr && i < ctx->tableStyleCount; i++) {
    // Entries may be null, and a style's name and elements must go before the style that points to
    // them.
    if (ctx->tableStyles[i] == nullptr) continue;
    Pal_Mem_free(ctx->tableStyles[i]->name);
    Pal_Mem_free(ctx->tableStyles[i]->elements);
    Pal_Mem_free(ctx->tableStyles[i]);
  }
  Pal_Mem_free(ctx->tableStyles);
  ctx->tableStyles = nullptr;
  Pal_Mem_free(ctx->defaultTableStyle);
  Pal_Mem_free(ctx->defaultPivotStyle);
  ctx->defaultTableStyle = ctx->defaultPivotStyle = nullptr;
  // Each item's text and runs are separate allocations, freed while the array that leads to them
  // still exists.
  for (int32_t i = 0; ctx->items != nullptr && i < ctx->itemCount; i++) {
    Pal_Mem_free(ctx->items[i].text);
    Pal_Mem_free(ctx->items[i].runs);
  }
  Pal_Mem_free(ctx->items);
  ctx->items = nullptr;
  ctx->itemCount = ctx->itemCapacity = 0;
}
