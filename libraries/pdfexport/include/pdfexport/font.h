// Embedded fonts: the Font, FontFile2, FontDescriptor and CMap kinds with their setters, the subset names, and
// the writing of a font's TrueType subset and ToUnicode program into the open stream.
//
// A font object used by many runs is written once: its entries merge in the object table, and the glyphs the
// FontFile2 entry must embed keep growing until the file is written.
#pragma once

#include <cstdint>

#include "pdfexport/context.h"

struct Font_Object;
struct Font_Export_Options;

namespace pdf_font {
// Font modes: how the text of a Text item is encoded.
constexpr uint32_t kModeLatin = 0;   // 8-bit Latin-1 character codes
constexpr uint32_t kModeGlyphs = 2;  // 16-bit glyph ids
// The six capital letters of a subset name.
constexpr int kSubsetLetters = 6;
// The name a font with neither an own nor a synthesised name is given.
constexpr const char *kUnnamed = "Vorlix";
// The standard font that stands in for a font that may not be embedded.
constexpr const char *kStandardFont = "Helvetica";
// Widths are written for a font of this size: thousandths of an em.
constexpr int32_t kWidthSize = 1000;
}  // namespace pdf_font

// The subtypes, as constant strings that the Font kind data points at.
extern const char *const PdfExportFont_TrueType;
extern const char *const PdfExportFont_CIDFontType2;
extern const char *const PdfExportFont_Type0;
extern const char *const PdfExportFont_Type1;

// Kind data (held in the entry's extension record).
struct PdfExportFontData {
  char *baseFont;       // owned
  const char *subtype;  // one of the four constant subtypes
  Font_Object *font;
  uint32_t attributes;  // weight bits 0-3, variant bits 4-7, slant bits 8-11
  uint32_t descriptor;
  uint32_t descendant;
  uint32_t toUnicode;  // Type0: the CMap; CIDFontType2: the CIDToGIDMap (never set by this writer)
  uint32_t mode;
};
struct PdfExportFontFile2Data {
  Font_Object *font;
  Font_Export_Options *options;  // owned: format 1 and every glyph the runs used
};
struct PdfExportFontDescriptorData {
  char *fontName;  // owned
  Font_Object *font;
  uint32_t attributes;
  uint32_t fontFile2;
  uint32_t mode;
};

// The kinds' operations, the table's own for these kinds.
const PdfExportEntryKind *PdfExportFont_kind(void);
const PdfExportEntryKind *PdfExportFontFile2_kind(void);
const PdfExportEntryKind *PdfExportFontDescriptor_kind(void);
const PdfExportEntryKind *PdfExportCMap_kind(void);

// The setters answer 16 for a null context or entry and 8 for an entry of another kind.
// The name is copied (1 when memory runs out).
long PdfExportFont_setFont(PdfExportContext *ctx, PdfExportEntry *font, const char *name, const char *subtype,
                           Font_Object *object, uint32_t attributes, uint32_t mode);
long PdfExportFont_setFontDescriptor(PdfExportContext *ctx, PdfExportEntry *font, uint32_t objectNumber);
long PdfExportFont_setFontDescendant(PdfExportContext *ctx, PdfExportEntry *font, uint32_t objectNumber);
long PdfExportFont_setFontCMap(PdfExportContext *ctx, PdfExportEntry *font, uint32_t objectNumber);
long PdfExportFontFile2_setFont(PdfExportContext *ctx, PdfExportEntry *entry, Font_Object *object);
// Adds the glyph ids to the set the subset embeds; they accumulate over calls.
long PdfExportFontFile2_setRequiredGlyphs(PdfExportContext *ctx, PdfExportEntry *entry, const uint16_t *glyphs,
                                          int32_t count);
long PdfExportFontDescriptor_setFont(PdfExportContext *ctx, PdfExportEntry *entry, const char *name,
                                     Font_Object *object, uint32_t attributes, uint32_t fontFile2, uint32_t mode);
// The entry takes the extras over (ascending by glyph id); on an error they stay the caller's.
long PdfExportCMap_setFont(PdfExportContext *ctx, PdfExportEntry *entry, Font_Object *object,
                           PdfExportCMapExtra *extras, uint32_t count);

// The base font name and subtype a run of the font is written with: "TrueType" (mode 0) when every character
// is below 256, else "CIDFontType2" (mode 2); for a font that may be embedded, six letters counted per font
// object of this export, "+" and the font's own name with blanks and parentheses as "_"; for any other font
// "Helvetica" and "Type1" (mode 0), marked substituted. The name is the caller's (Pal_Mem_free); 1 when memory
// runs out.
long PdfExportContext_createUniqueFontName(PdfExportContext *ctx, const char16_t *characters, int32_t count,
                                           Font_Object *font, const char **subtype, char **name, int *substituted,
                                           uint32_t *mode);
// The subtype, mode and substitution of that choice alone, without the name.
void PdfExportContext_chooseFontSubtype(const char16_t *characters, int32_t count, Font_Object *font,
                                        const char **subtype, int *substituted, uint32_t *mode);

// The font's subset program and ToUnicode program, through PdfExportContext_writeBuffer. The next-extra
// function gives one mapping per call until it gives glyph 0xFFFF.
long PdfExportContext_exportFontToFile(PdfExportContext *ctx, Font_Object *font, const Font_Export_Options *options);
typedef long (*PdfExport_NextExtraFn)(void *cursor, uint16_t *glyph, int32_t *count, const char16_t **characters);
long PdfExportContext_exportFontCMapToFile(PdfExportContext *ctx, Font_Object *font, PdfExport_NextExtraFn next,
                                           void *cursor);

// Whether the entry is a CIDFontType2 font of this writer: a descendant of a Type0 font, not a resource.
bool PdfExportFont_isDescendant(const PdfExportEntry *entry);

// Frees the export's per-font-object name counters.
void PdfExportContext_destroyFontNames(PdfExportContext *ctx);
