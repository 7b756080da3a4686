// sfnt fonts: the table information, the loader of the global tables, names and style from the name
// table, collection headers, character maps, horizontal metrics and format-0 pair kerning.
//
// The large tables are read lazily by the methods that need them and dropped by Font_TrueType_minimise.
// Everything here runs with the font-state mutex held by the public font calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_object.h"

struct WenaxContext;
struct Url;
struct Font_Stream;

// The known tables, in the order of their sorted tags.
enum Font_TrueType_Tag : int {
  Font_Tag_CFF = 0,
  Font_Tag_GDEF,
  Font_Tag_GPOS,
  Font_Tag_GSUB,
  Font_Tag_OS2,
  Font_Tag_cmap,
  Font_Tag_cvt,
  Font_Tag_ffhm,
  Font_Tag_ffst,
  Font_Tag_glyf,
  Font_Tag_head,
  Font_Tag_hhea,
  Font_Tag_hmtx,
  Font_Tag_kern,
  Font_Tag_loca,
  Font_Tag_maxp,
  Font_Tag_name,
  Font_Tag_sloc,
  Font_Tag_Count
};

// The places of the layout lists a snapshot keeps: the GDEF class definition, then the script, feature and
// lookup lists of GSUB and of GPOS.
constexpr uint32_t Font_Snapshot_LayoutPositions = 7;

// sfnt versions the loader takes.
constexpr uint32_t Font_Sfnt_TrueType = 0x00010000;
constexpr uint32_t Font_Sfnt_Otto = 0x4F54544F;
constexpr uint32_t Font_Sfnt_True = 0x74727565;
constexpr uint32_t Font_Sfnt_Packaged = 0x2E454631;  // ".EF1"

// Preferred-encoding codes: a Unicode-platform subtable for single fonts, none for collection members.
constexpr int32_t Font_Prefer_Unicode = 62;
constexpr int32_t Font_Prefer_None = 58;

// Most members a collection may have.
constexpr uint32_t Font_Ttc_MaxFonts = 40;

// The OpenType layout state kept per font; the OpenType layer owns what its pointers hold.
struct Font_OpenType_LayoutState {
  void *gdef;
  uint64_t *gdefMarks;  // once the glyph classes are read: one bit per glyph below 4096, set for marks
  void *gsubScripts, *gsubFeatures, *gsubLookups;
  void *gposScripts, *gposFeatures, *gposLookups;
};

struct Font_TrueType_Info_Table {
  uint16_t numTables;
  uint32_t offset[Font_Tag_Count];
  uint32_t length[Font_Tag_Count];
  int16_t xMin, yMin, xMax, yMax;
  int16_t indexToLocFormat;
  uint16_t maxPoints, maxContours, maxCompositePoints, maxCompositeContours;
  uint32_t cmapOffset;  // the chosen subtable, from the start of the cmap table
  int32_t advanceWidthMax, minLeftSideBearing, minRightSideBearing, xMaxExtent;  // 16384 units per em
  uint16_t numberOfHMetrics;
  uint32_t kernOffset;  // the chosen subtable's data, from the start of the kern table
  uint16_t kernLength;
  uint8_t *memory;  // the font's bytes when it was loaded from memory, freed with the record
  Font_OpenType_LayoutState layout;
};

// The TrueType kinds' private slots.
enum Font_TrueType_Slot : int {
  Font_Slot_Info = 0,
  Font_Slot_Cmap,
  Font_Slot_Hmtx,
  Font_Slot_Kern,
  Font_Slot_Loca,
  Font_Slot_Cff,
};

// Operations of the layers above the sfnt loader that are built apart: OpenType layout and CFF outlines.
// Absent operations behave as the loader's rules say: absent layout tables and CFF fonts refused.
struct Font_TrueType_Layers {
  long (*layoutInitialise)(Font_TrueType_Info_Table *info);
  void (*layoutFinalise)(Font_TrueType_Info_Table *info);
  long (*loadGdef)(Font_Object *font, Font_TrueType_Info_Table *info);
  long (*loadGsub)(Font_Object *font, Font_TrueType_Info_Table *info);
  long (*loadGpos)(Font_Object *font, Font_TrueType_Info_Table *info);
  long (*loadCff)(Font_Object *font, Font_TrueType_Info_Table *info);
  void (*destroyCff)(Font_Object *font);
  Font_GetOutlineFn cffGetOutline;
  Font_GlyphSubstFn glyphSubst;
  Font_FindGlyphClassFn glyphClassDef;
  Font_GlyphPositionFn glyphPosition;
  // The places the layout loaders found, as a snapshot keeps them, and back.
  void (*saveLayout)(const Font_TrueType_Info_Table *info, uint64_t positions[Font_Snapshot_LayoutPositions]);
  void (*restoreLayout)(Font_TrueType_Info_Table *info, const uint64_t positions[Font_Snapshot_LayoutPositions]);
};
// What the loader learnt of one font, kept between runs by the font catalogue so that a font file unchanged
// since is installed without being read: the font's fields, its table information and the places of its
// layout lists. Plain values only, written and read as they stand in memory on this machine.
struct Font_TrueType_Snapshot {
  int32_t kind, drawingMode, cmapKind, styleAttributes;
  char names[Font_NamesMax + 1];
  uint32_t languageWords[4];
  uint32_t codePageRanges[2];
  int16_t headFlags;
  uint16_t unitsPerEm, glyphCount, glyphCountLoaded;
  uint32_t flags;
  int32_t lineGap, underlinePosition, underlineThickness, overlinePosition, ascent, descent, averageWidth;
  uint32_t firstChar, lastChar, outlineFlag;
  Font_BBox bbox;
  uint32_t numTables;
  uint32_t offset[Font_Tag_Count], length[Font_Tag_Count];
  int16_t xMin, yMin, xMax, yMax, indexToLocFormat;
  uint16_t maxPoints, maxContours, maxCompositePoints, maxCompositeContours, numberOfHMetrics;
  uint32_t cmapOffset, kernOffset, kernLength;
  int32_t advanceWidthMax, minLeftSideBearing, minRightSideBearing, xMaxExtent;
  uint64_t layout[Font_Snapshot_LayoutPositions];
};
// The snapshot of a font the loader made (with its characteristics); 0, or Font_Err_BadState for another kind.
long Font_TrueType_snapshot(const Font_Object *font, Font_TrueType_Snapshot *snapshot);
// A font made again from a snapshot over its file, without reading it: the tables are read when first needed.
// With take set, the font's stream takes *take over (left NULL) instead of copying the location.
long Font_TrueType_fromSnapshot(WenaxContext *ctx, const Url *location, uint64_t fileSize,
                                const Font_TrueType_Snapshot *snapshot, Font_Object **font, Url **take = nullptr);

// Installs the layers for every engine of the process (NULL removes them); the table must outlive its use.
void Font_TrueType_installLayers(const Font_TrueType_Layers *layers);
const Font_TrueType_Layers *Font_TrueType_layers(void);

// Loading.
long Font_TrueType_Info_Table_create(Font_Object *font, Font_TrueType_Info_Table **info);
void Font_TrueType_Info_Table_destroy(Font_Object *font);
Font_TrueType_Info_Table *Font_TrueType_getInfo(const Font_Object *font);
long Font_TrueType_loadFont(Font_Object *font, uint64_t offset, int32_t preferredEncoding);
long Font_TrueType_loadCharacteristics(Font_Object *font);
// buffer, when given, holds at least 256 bytes.
long Font_TrueType_getCharacteristics(Font_Object *font, char *buffer, int32_t *attributes);
long Font_Ttc_getHeader(WenaxContext *ctx, const Url *url, uint32_t *count, uint32_t offsets[Font_Ttc_MaxFonts]);
void Font_TrueType_minimise(Font_Object *font);
void Font_TrueType_destroyObject(Font_Object *font);
// The encoding code of one cmap encoding record.
int32_t Font_TrueType_encodingCode(uint16_t platform, uint16_t encoding);

// Character maps. The registry has six slots of {map, load, destroy}: formats 0, 2, 4, 6, 12 and 9998.
struct Font_TrueType_Cmap_Table;
struct Font_Cmap_LoadContext {
  Font_TrueType_Cmap_Table *table;
  Font_Stream *stream;
};
typedef long (*Font_Cmap_LoadFn)(Font_Cmap_LoadContext *context, uint32_t length, Font_TrueType_Cmap_Table *table);
typedef void (*Font_Cmap_DestroyFn)(void *data);
struct Font_Cmap_Slot {
  Font_MapCharsFn map;
  Font_Cmap_LoadFn load;
  Font_Cmap_DestroyFn destroy;
};
struct Font_Cmap_Registry {
  Font_Cmap_Slot slots[6];
};
static_assert(sizeof(Font_Cmap_Registry) == 144, "the registry is six slots of three pointers");

struct Font_TrueType_Cmap_Table {
  uint32_t format;
  Font_Cmap_DestroyFn destroy;
  void *data;
};

// 1 on success, 0 when out of memory (or without a registry for the format registrations).
int Font_Cmap_register(Font_Cmap_Registry **registry);
int Font_Cmap_Format0_register(Font_Cmap_Registry **registry);
int Font_Cmap_Format2_register(Font_Cmap_Registry **registry);
int Font_Cmap_Format4_register(Font_Cmap_Registry **registry);
int Font_Cmap_Format6_register(Font_Cmap_Registry **registry);
int Font_Cmap_Format12_register(Font_Cmap_Registry **registry);
int Font_Cmap_Format9998_register(Font_Cmap_Registry **registry);

long Font_TrueType_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                    uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining);
void Font_TrueType_Cmap_Table_destroy(Font_Object *font);

#define FONT_CMAP_FORMAT_DECLARE(n)                                                                                 \
  long Cmap_Format##n##_load(Font_Cmap_LoadContext *context, uint32_t length, Font_TrueType_Cmap_Table *table);    \
  long Cmap_Format##n##_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex, \
                                         uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining);             \
  void Cmap_Format##n##_destroy(void *data);
FONT_CMAP_FORMAT_DECLARE(0)
FONT_CMAP_FORMAT_DECLARE(2)
FONT_CMAP_FORMAT_DECLARE(4)
FONT_CMAP_FORMAT_DECLARE(6)
FONT_CMAP_FORMAT_DECLARE(12)
FONT_CMAP_FORMAT_DECLARE(9998)
#undef FONT_CMAP_FORMAT_DECLARE

// Format 9998 data: count pairs {code, glyph} in ascending code order.
struct Cmap_Format9998_Pair {
  uint16_t code;
  uint16_t glyph;
};
struct Cmap_Format9998_Data {
  uint32_t count;
  Cmap_Format9998_Pair pairs[1];
};
// The cmap state of an embedded font given its own codes (Font_Embedded_TrueType_setEncArray): format 9998's
// pairs, marked apart so that the font can say which characters it serves.
constexpr uint32_t Font_Cmap_CustomFormat = 9999;
// Pairs from an array of count + n glyph ids: code j maps to array[j] (array[count + j] when that is 0 and
// j < n), and 0xF000 + j to array[count + j]. NULL when out of memory.
Cmap_Format9998_Data *Cmap_Format9998_setEncArray(const uint16_t *array, int32_t count, int32_t n);

// Horizontal metrics and kerning.
long Font_TrueType_getWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                             const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances,
                             const Font_MeasureContext *measure);
void Font_TrueType_Hmtx_Table_destroy(Font_Object *font);
long Font_TrueType_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                              const uint16_t *fontIndices, uint16_t *advances);
long Format0_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                        const uint16_t *fontIndices, uint16_t *advances);
void Font_TrueType_Kern_Table_destroy(Font_Object *font);
int kernEntryComp(const void *a, const void *b);

// The kerning state: the pairs in ascending order of their key (left glyph << 16 | right glyph), and where
// the pairs of each left glyph begin, so that a pair is searched for among its left glyph's pairs only: the
// pairs of left glyph g are entries[firstOfLeft[g]] up to entries[firstOfLeft[g + 1]], for g up to lastLeft.
struct Font_Kern_Entry {
  uint32_t key;
  int16_t value;
};
static_assert(sizeof(Font_Kern_Entry) == 8, "kern entries are eight bytes");
struct Font_Kern_Table {
  uint32_t count;
  uint32_t lastLeft;
  const uint32_t *firstOfLeft;  // lastLeft + 2 entries, held in the table's own block after the pairs
  Font_Kern_Entry entries[1];
};

// Glyph locations and TrueType outlines.
//
// The loca table is held packed: entries in blocks of 32, each block a 32-bit anchor (the entry >> scale
// shift, little-endian) and 31 deltas from their predecessors of the delta width; 1-byte deltas of 256 or
// more keep their low byte and their entry index goes on the exception list. The plain form stores every
// entry as an anchor (block shift 0).
struct Font_TrueType_Loca_Table {
  uint32_t blockShift;  // 5, or 0 for the plain form
  uint32_t deltaWidth;  // 1 or 2; 4 (the anchor) in the plain form
  uint32_t scaleShift;
  uint8_t *data;
  uint16_t *exceptions;  // ascending entry indices
  uint32_t exceptionCount;
};
constexpr uint32_t Font_Loca_AnchorBytes = 4;
// Deepest nesting of composite glyphs decoded; deeper ones (and cycles) are refused.
constexpr int32_t Font_Glyf_MaxCompositeDepth = 16;
// Most components decoded for one outline, at all depths together, and most points an outline may have.
constexpr int32_t Font_Glyf_MaxComponents = 4096;
constexpr int32_t Font_Glyf_MaxOutlinePoints = 0xFFFF;

// The lazy getGlyphOffset method: builds the packed table, installs the reader in the slot and answers.
long Font_TrueType_getGlyphOffset(Font_Object *font, uint16_t glyph, uint32_t *offset, uint32_t *length);
// The stored offset of one loca entry (0 above the glyph count or without a table).
long gidToOffset(Font_Object *font, uint32_t index, uint32_t *offset);
void Font_TrueType_Loca_Table_destroy(Font_Object *font);
const Font_TrueType_Loca_Table *Font_TrueType_getLocaTable(const Font_Object *font);
// The getOutline method of glyf fonts; the caller owns the outline.
long Font_TrueType_getOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline);
// Decodes the glyf entry at offset (from the start of glyf); bearingGlyph 0 asks for no bearing correction.
long Font_TrueType_getOutlineFromOffset(Font_Object *font, uint32_t offset, uint32_t length, Font_Outline **outline,
                                        uint16_t bearingGlyph);

// Font export: the seven-table TrueType subset, the ToUnicode CMap and the character ranges they use.
struct Font_Export_Options {
  uint32_t format;    // 1 TrueType
  uint32_t *required; // 65536 bits, or NULL for every glyph
};
constexpr uint32_t Font_Export_TrueType = 1;
Font_Export_Options *Font_Export_Options_create(void);
void Font_Export_Options_destroy(Font_Export_Options *options);
void Font_Export_Options_setFormat(Font_Export_Options *options, uint32_t format);
long Font_Export_Options_setRequiredGlyphs(Font_Export_Options *options, const uint16_t *glyphs, int32_t count);
int Font_Export_Options_isGlyphRequired(const Font_Export_Options *options, uint16_t glyph);

int Font_Object_isExportable(Font_Object *font);
long Font_Object_export(Font_Object *font, const Font_Export_Options *options, Font_WriteFn write, void *userData);
long Font_Generic_export(Font_Object *font, const void *options, Font_WriteFn write, void *userData);
typedef long (*Font_CharRangeFn)(void *context, Font_Object *font, uint32_t first, uint32_t last, uint16_t firstGlyph);
long Font_Object_convertCMapCharRanges(Font_Object *font, const Font_Export_Options *options, Font_CharRangeFn callback,
                                       void *context);

// ToUnicode: the extra-mapping function yields one mapping per call until it gives glyph 0xFFFF.
typedef long (*Font_ExtraMappingFn)(void *state, uint16_t *glyph, int32_t *unitCount, const char16_t **units);
typedef long (*Font_GlyphRangeFn)(void *context, Font_Object *font, uint16_t firstGlyph, uint16_t lastGlyph,
                                  char16_t code);
long Font_Object_exportCMap(Font_Object *font, Font_WriteFn write, void *userData, Font_ExtraMappingFn extra,
                            void *extraState);
long Font_Object_convertCMapGlyphRanges(Font_Object *font, Font_GlyphRangeFn callback, void *context);
