// Font objects: one loaded, reference-counted font with its metrics, coverage and method slots, and the
// kinds made from other fonts (synthesised base-14 metrics, altered metrics, metric-only ".ef2" aliases).
//
// Metrics held in a font object are in 1/16384 em unless a field says otherwise. Font objects are used
// with the font-state mutex held; their reference counts are plain integers changed under it.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Font_Object;
struct Font_Outline;
struct Font_Stream;
struct Font_Lang;
struct Font_Handle;
struct Font_Metrics_Core;

// Kinds (also the format codes of font files).
constexpr int32_t Font_Kind_NotAFont = 44;
constexpr int32_t Font_Kind_Packaged = 45;      // .ef1
constexpr int32_t Font_Kind_TrueType = 46;      // .ttf
constexpr int32_t Font_Kind_Collection = 47;    // member of a .ttc
constexpr int32_t Font_Kind_Embedded = 48;      // document-embedded TrueType
constexpr int32_t Font_Kind_Forge = 50;         // built from outlines
constexpr int32_t Font_Kind_Altered = 51;       // altered metrics
constexpr int32_t Font_Kind_Synthesised = 52;   // base-14 metrics over a real font
constexpr int32_t Font_Kind_Spaces = 53;        // the built-in Spaces font
constexpr int32_t Font_Kind_OpenTypeCff = 54;   // .otf
constexpr int32_t Font_Kind_MetricAlias = 55;   // .ef2

// Character-map kinds.
constexpr int32_t Font_Cmap_None = 59;
constexpr int32_t Font_Cmap_MacRoman = 60;
constexpr int32_t Font_Cmap_WindowsSymbol = 61;
constexpr int32_t Font_Cmap_Unicode = 62;
constexpr int32_t Font_Cmap_WindowsBmp = 63;
constexpr int32_t Font_Cmap_WindowsUcs4 = 64;

// Font flags.
constexpr uint8_t Font_Flag_Bare = 0x01;        // destroy frees only the names and the record
constexpr uint8_t Font_Flag_Registered = 0x02;  // in the embedded-font registry
constexpr uint8_t Font_Flag_NoGlyphData = 0x04; // every loca entry is equal: no glyph has outline data

// A metric field that no table has given yet.
constexpr int32_t Font_Unset = 0x7FFFFFFF;

// Defaults that completion gives to unset metrics.
constexpr int32_t Font_Default_UnderlinePosition = -1784;
constexpr int32_t Font_Default_UnderlineThickness = 800;
constexpr int32_t Font_Default_OverlinePosition = 14600;
constexpr int32_t Font_Default_Ascent = 14600;
constexpr int32_t Font_Default_Descent = -3536;

// Most bytes of a font's colon-separated names.
constexpr size_t Font_NamesMax = 255;

// What width calculation tells a width method: the handle and the mask of its fonts used so far.
struct Font_MeasureContext {
  Font_Handle *handle;
  uint32_t usedMask;
};

// The method slots. Per-character and per-glyph font indices are 16-bit cells whose low byte holds the
// index of the font within the handle; a method touches only the entries of its own font index.
typedef long (*Font_GetOutlineFn)(Font_Object *font, uint16_t glyph, Font_Outline **outline);
typedef long (*Font_MapCharsFn)(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining);
typedef long (*Font_FindGlyphClassFn)(Font_Object *font, uint16_t glyph, int32_t *glyphClass);
typedef long (*Font_GlyphSubstFn)(Font_Object *font, uint16_t fontIndex, char16_t *chars, uint16_t *glyphs,
                                  uint16_t *fontIndices, int32_t count);
typedef long (*Font_GetWidthsFn)(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                                 const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances,
                                 const Font_MeasureContext *measure);
typedef long (*Font_GlyphPositionFn)(Font_Object *font, uint16_t fontIndex, int marksZero, const char16_t *chars,
                                     uint16_t *glyphs, const uint16_t *fontIndices, uint16_t *advances,
                                     int16_t *offsetsA, int16_t *offsetsB, int32_t count);
typedef long (*Font_ApplyKernsFn)(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                                  const uint16_t *fontIndices, uint16_t *advances);
typedef long (*Font_WriteFn)(void *userData, const void *data, size_t length);
typedef long (*Font_ExportFn)(Font_Object *font, const void *options, Font_WriteFn write, void *userData);
typedef long (*Font_GetGlyphOffsetFn)(Font_Object *font, uint16_t glyph, uint32_t *offset, uint32_t *length);
typedef void (*Font_DestroyFn)(Font_Object *font);

struct Font_Object_Methods {
  Font_GetOutlineFn getOutline;
  Font_MapCharsFn mapCharsToGlyphs;
  Font_FindGlyphClassFn findGlyphClass;
  Font_GlyphSubstFn glyphSubst;
  Font_GetWidthsFn getWidths;
  Font_GlyphPositionFn glyphPosition;
  Font_ApplyKernsFn applyKerns;
  Font_ExportFn exportFont;
};

struct Font_BBox {
  int32_t xMin, yMin, xMax, yMax;
};

// Zero-filled when created; the kind's own data sits in the private slots.
struct Font_Object {
  Font_Object *base;  // the font this one derives from; NULL for fonts read from files
  WenaxContext *context;
  int32_t kind;
  int32_t cmapKind;
  int32_t symbolClass;  // the class of the fallback family the font was primed for
  int32_t drawingMode;  // 1 for CFF-outline files: the fill rule glyphs are drawn with
  char *names;          // colon-separated, at most Font_NamesMax bytes
  int32_t styleAttributes;
  Font_Lang *language;         // shared with the base for derived fonts
  uint32_t codePageRanges[2];  // OS/2 ulCodePageRange1 and 2
  int16_t headFlags;
  uint16_t unitsPerEm;
  uint16_t glyphCount;
  uint16_t glyphCountLoaded;
  uint8_t flags;
  int32_t lineGap;  // folded into the ascent by the loaders; 0 once complete
  int32_t underlinePosition;
  int32_t underlineThickness;
  int32_t overlinePosition;
  int32_t ascent;
  int32_t descent;       // negative below the baseline
  int32_t averageWidth;  // in the font's own design units, 0 when none
  uint32_t firstChar;
  uint32_t lastChar;
  uint32_t outlineFlag;  // 1 for CFF outlines
  Font_BBox bbox;
  Font_Object_Methods methods;
  void *translatorUserData;
  uint64_t translatorValue;
  void (*translatorFree)(void *userData);
  Font_Stream *stream;
  int32_t refCount;
  Font_DestroyFn destroy;  // the kind's destroy; when NULL the record is freed
  Font_GetGlyphOffsetFn getGlyphOffset;
  void *priv[6];
};

// Creation and references.
long Font_Object_create(WenaxContext *ctx, int32_t kind, int32_t drawingMode, Font_Object *base, Font_Object **font);
// Gives unset metrics their defaults, drops the line gap, repairs an empty box and a descent not below the ascent.
void Font_Object_createDone(Font_Object *font);
void Font_Object_ref(Font_Object *font);
void Font_Object_destroy(Font_Object *font);
long Font_Object_deref(Font_Object *font);

// The defaults of the optional slots.
long Font_Object_findGlyphClass(Font_Object *font, uint16_t glyph, int32_t *glyphClass);
long Font_Object_glyphSubst(Font_Object *font, uint16_t fontIndex, char16_t *chars, uint16_t *glyphs,
                            uint16_t *fontIndices, int32_t count);
long Font_Object_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                            const uint16_t *fontIndices, uint16_t *advances);

// Accessors.
void Font_Object_getName(const Font_Object *font, char *buffer, size_t length);
void Font_Alter_getName(const Font_Object *font, char *buffer, size_t length);
// out[0] the advance, out[1] the left side bearing, in 1/16384 em.
long Font_Object_getGlyphMetrics(Font_Object *font, uint16_t glyph, int32_t out[2]);
long Font_Object_getScaledGlyphMetrics(Font_Object *font, uint16_t glyph, int32_t size, int32_t out[2]);
long Font_Object_getMetrics(Font_Object *font, char16_t character, int32_t size, int32_t out[2]);
void Font_Object_getOriginalValues(const Font_Object *font, int32_t *ascent, int32_t *descent, Font_BBox *box);
void Font_Object_getCharacterIndices(const Font_Object *font, uint32_t *first, uint32_t *last);
int32_t Font_Object_getNumberOfGlyphs(const Font_Object *font);
int Font_isCjk(const Font_Object *font);
void Font_getAdjustedMetrics(const Font_Object *font, uint32_t flags, int32_t *ascent, int32_t *descent);
int32_t Font_getFontUsedCharsCount(const Font_Object *font);
uint16_t Font_getFontUsedChar(const Font_Object *font, int32_t index);

// Synthesised fonts: a real font's outlines with base-14 widths and kerning.
long Font_Synthesis_create(Font_Object *base, Font_Metrics_Core *core, Font_Object **font);
const char *Font_Object_getSynthesisedName(const Font_Object *font);

// Altered-metric fonts.
struct Font_Alter_Metric {
  uint16_t code;
  int32_t advance;  // 1/1000 em
  int32_t bearing;  // 1/1000 em
};
long Font_Alter_create(WenaxContext *ctx, const char *const *names, int count, int32_t attributes, Font_Object **font);
long Font_Alter_createLocked(WenaxContext *ctx, const char *const *names, int count, int32_t attributes,
                             Font_Object **font);
long Font_Alter_createFromFontObject(Font_Object *base, Font_Object **font);
long Font_Alter_setDefaultMetrics(Font_Object *font, const Font_Alter_Metric *metric);
long Font_Alter_setMetrics(Font_Object *font, const Font_Alter_Metric *metrics, int n);
long Font_Alter_setMetricsSane(Font_Object *font, const Font_Alter_Metric *metrics, int n);
long Font_Alter_complete(Font_Object *font, int id);
long Font_Alter_createDone(WenaxContext *ctx, Font_Object *font, int id);
long Font_Alter_createDoneLocked(WenaxContext *ctx, Font_Object *font, int id);

// Metric-only aliases (.ef2): the header is read when the library installs the file, the borrowed font and
// the metric rows on first use.
long Font_AlterFont_loadFont(Font_Object *font);
void Font_AlterFont_minimise(Font_Object *font);
void Font_AlterFont_destroyObject(Font_Object *font);

// Fonts that do not come from the library, held in the embedded-font registry.
long Font_Forge_createDone(WenaxContext *ctx, Font_Object *font);
long Font_Forge_earlyInstall(WenaxContext *ctx, Font_Object *font);
// data is an engine heap block that the font takes over (freed at once on failure).
long Font_Embedded_TrueType_interpret(uint8_t *data, size_t length, WenaxContext *ctx, uint32_t flags,
                                      Font_Object **font, int number, int32_t preferredEncoding);
long Font_Embedded_destroy(WenaxContext *ctx, Font_Object *font);

// Called with the old data when new translator data replaces it, and by the font's destroy.
long Font_setTextTranslator(WenaxContext *ctx, Font_Object *font, void *userData, uint64_t value,
                            void (*freeFunction)(void *userData));
