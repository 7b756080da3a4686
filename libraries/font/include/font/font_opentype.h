// The OpenType layout layer: the registry of layout operations, the GDEF, GSUB and GPOS headers, the lazily
// read script, feature and lookup lists with their coverage tables and class definitions, the run context
// with its lookup driver, glyph navigation, replacement and counts, and glyph substitution.
//
// Every offset read from a table becomes an absolute file position at once (64 bits; 0 stands for absent).
// Everything here runs with the font-state mutex held by the public font call that shapes the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_object.h"
#include "font/font_truetype.h"

struct Font_Stream;
struct Font_OpenType_Context;
struct Font_OpenType_SubTable;
struct Font_OpenType_Lookup;

// Errors of the layer.
constexpr long Font_Err_ClassDefEmpty = 2310;   // a ClassDef with a glyph or range count of 0
constexpr long Font_Err_LayoutFormat = 2320;    // a version, format or extension subtable the layer does not take
constexpr long Font_Err_Unregistered = 2321;    // a lookup type whose loader is not registered

// Lookup-list kinds.
constexpr int32_t Font_OpenType_KindGpos = 0;
constexpr int32_t Font_OpenType_KindGsub = 1;

// LookupFlag bit the engine uses.
constexpr uint16_t Font_OpenType_IgnoreMarks = 0x0008;
// A feature tag switched off for the font.
constexpr uint32_t Font_OpenType_TagOff = 0xFFFFFFFF;
// The exclusion mask a lookup starts each run with.
constexpr uint32_t Font_OpenType_ExclusionStart = 0x1F00;
// Joining flags of the run context.
constexpr uint8_t Font_OpenType_JoinsPrevious = 1;
constexpr uint8_t Font_OpenType_JoinsNext = 2;
constexpr uint8_t Font_OpenType_Mark = 4;
// GDEF glyph class of marks.
constexpr int32_t Font_OpenType_ClassMark = 3;
// A deleted glyph.
constexpr uint16_t Font_OpenType_Deleted = 0xFFFF;
// Deepest nesting of lookups run from the lookup records of context rules; a lookup that names itself
// would otherwise recurse without end.
constexpr int32_t Font_OpenType_MaxNesting = 16;
// Nested lookup runs allowed per glyph position of a run (with a floor for short runs), which bounds the
// work hostile rule sets can cause.
constexpr int64_t Font_OpenType_NestedPerGlyph = 64;
constexpr int64_t Font_OpenType_NestedFloor = 4096;

// Class definition.
struct Font_OpenType_ClassDef;
typedef long (*Font_OpenType_ClassFindFn)(Font_Object *font, Font_OpenType_ClassDef *classDef, uint16_t glyph,
                                          uint16_t *glyphClass);
struct Font_OpenType_ClassDef {
  uint64_t position;
  uint16_t count;
  uint16_t *data;  // format 1: start glyph then count classes; format 2: count {start, end, class}
  Font_OpenType_ClassFindFn find;
  void (*free)(Font_OpenType_ClassDef *classDef);
};

// Coverage.
struct Font_OpenType_Coverage;
typedef int32_t (*Font_OpenType_CoverageFindFn)(const Font_OpenType_Coverage *coverage, uint16_t glyph);
struct Font_OpenType_Coverage {
  uint64_t position;
  uint16_t count;
  uint16_t *data;  // format 1: sorted glyphs; format 2: count {start, end, start coverage index}
  Font_OpenType_CoverageFindFn find;
};

// Script list.
struct Font_OpenType_ScriptList;
struct Font_OpenType_LangSys {
  uint32_t tag;
  uint64_t position;
  long (*process)(Font_OpenType_LangSys *langSys, Font_OpenType_Context *context);
  uint16_t reqFeatureIndex;
  uint16_t featureCount;
  uint16_t *featureIndices;
};
struct Font_OpenType_Script {
  uint32_t tag;
  uint64_t position;
  Font_OpenType_LangSys *defaultLangSys;  // NULL when absent
  uint16_t langSysCount;
  Font_OpenType_LangSys *langSys;
  long (*process)(Font_OpenType_Script *script, Font_OpenType_Context *context);
};
struct Font_OpenType_ScriptList {
  uint64_t position;
  uint16_t count;
  Font_OpenType_Script *scripts;
  long (*process)(Font_OpenType_ScriptList *list, Font_OpenType_Context *context);
  void (*free)(Font_OpenType_ScriptList *list);
};

// Feature list.
struct Font_OpenType_Feature {
  uint32_t tag;
  uint64_t position;
  uint16_t lookupCount;
  uint16_t *lookupIndices;
  uint8_t positionMask;
  uint32_t exclusionMask;
  uint32_t loaded;
};
struct Font_OpenType_FeatureList {
  uint64_t position;
  uint16_t count;
  Font_OpenType_Feature *features;
  // Reads the list on first use; answers in *has whether it holds at least one feature.
  long (*query)(Font_Object *font, Font_OpenType_FeatureList *list, int *has);
  void (*free)(Font_OpenType_FeatureList *list);
};

// Lookups and their subtables.
struct Font_OpenType_SubstLookupRecord {
  uint16_t sequenceIndex;
  uint16_t lookupListIndex;
};
// A Sequence or AlternateSet.
struct Font_OpenType_GlyphSet {
  uint16_t count;
  uint16_t *glyphs;
};
struct Font_OpenType_Ligature {
  uint16_t present;
  uint16_t glyph;
  uint16_t compCount;
  uint16_t *components;  // compCount - 1, after the first
};
struct Font_OpenType_LigatureSet {
  uint16_t count;
  Font_OpenType_Ligature *ligatures;
};
// A context or chaining context rule (glyphs or classes).
struct Font_OpenType_Rule {
  uint16_t backtrackCount;
  uint16_t *backtrack;
  uint16_t inputCount;
  uint16_t *input;  // inputCount - 1, after the first
  uint16_t lookaheadCount;
  uint16_t *lookahead;
  uint16_t substCount;
  Font_OpenType_SubstLookupRecord *records;
};
struct Font_OpenType_RuleSet {
  uint16_t present;
  uint16_t count;
  Font_OpenType_Rule *rules;
};

typedef long (*Font_OpenType_ApplyFn)(Font_OpenType_Context *context, Font_OpenType_SubTable *subtable, int *applied);
enum Font_OpenType_Sequence : int { Font_OpenType_Backtrack = 0, Font_OpenType_Input = 1, Font_OpenType_Lookahead = 2 };

// Which glyphs a subtable can act at, as the glyph under the run's current position: any glyph (the
// default, which every unclassified subtable keeps), the glyphs of its coverage, those of its first input
// coverage, or none.
constexpr uint8_t Font_OpenType_EntryAny = 0;
constexpr uint8_t Font_OpenType_EntryCoverage = 1;
constexpr uint8_t Font_OpenType_EntryFirstInput = 2;
constexpr uint8_t Font_OpenType_EntryNone = 3;
// Glyphs below this have one bit in a lookup's reach; the run driver tries a lookup at every other glyph.
constexpr uint32_t Font_OpenType_ReachGlyphs = 4096;

// One record large enough for every lookup type.
struct Font_OpenType_SubTable {
  uint64_t position;
  uint16_t format;
  uint8_t entry;  // Font_OpenType_Entry*
  Font_OpenType_Coverage coverage;
  int16_t delta;              // single format 1
  uint16_t glyphCount;        // single format 2, reverse chaining: the substitutes
  uint16_t *glyphs;
  uint16_t setCount;          // multiple: sequences; alternate: alternate sets
  Font_OpenType_GlyphSet *sets;
  uint16_t ligSetCount;
  Font_OpenType_LigatureSet *ligSets;
  uint16_t ruleSetCount;      // context and chaining context formats 1 and 2
  Font_OpenType_RuleSet *ruleSets;
  Font_OpenType_ClassDef classDefs[3];  // by sequence; context format 2 uses the input one
  uint16_t coverageCount[3];            // format 3 and reverse chaining, by sequence
  Font_OpenType_Coverage *coverages[3];
  uint16_t substCount;                  // context format 3
  Font_OpenType_SubstLookupRecord *records;
  void *positioning;  // what a GPOS subtable reads beyond the fields above (Font_OpenType_Gpos_Data)
  Font_OpenType_ApplyFn apply;
  void (*free)(Font_OpenType_SubTable *subtable);
};

typedef long (*Font_OpenType_LookupRunFn)(Font_OpenType_Lookup *lookup, Font_OpenType_Context *context);
struct Font_OpenType_Lookup {
  uint64_t position;
  uint16_t type;
  uint16_t flag;
  uint16_t subtableCount;
  uint8_t positionMask;
  uint32_t exclusionMask;
  int32_t kind;
  Font_OpenType_SubTable *subtables;
  Font_OpenType_LookupRunFn applyRules;
  Font_OpenType_LookupRunFn substitute;
  uint16_t extensionType;  // while loading: the real type of an extension lookup's subtables, 0 before the first
  uint16_t loadingExtension;
  // Once read: one bit per glyph below Font_OpenType_ReachGlyphs, set when some subtable can act at it;
  // null when every glyph must be tried.
  uint64_t *reach;
};
// Whether the lookup may act with the glyph under the current position: false only when its subtables
// cannot, so the run driver need not try it there.
inline bool Font_OpenType_mayReach(const Font_OpenType_Lookup *lookup, uint16_t glyph) {
  return lookup->reach == nullptr || glyph >= Font_OpenType_ReachGlyphs ||
         (lookup->reach[glyph >> 6] >> (glyph & 63) & 1) != 0;
}
struct Font_OpenType_LookupMasks {
  uint8_t position;
  uint32_t exclusion;
};
struct Font_OpenType_LookupList;
typedef long (*Font_OpenType_ListRunFn)(Font_OpenType_LookupList *list, uint16_t index, Font_OpenType_Context *context);
struct Font_OpenType_LookupList {
  uint64_t position;
  int32_t kind;
  uint16_t count;
  uint32_t loaded;  // 1 once the lookup records exist, 2 when only the count was read
  Font_OpenType_Lookup *lookups;
  Font_OpenType_ListRunFn applyRules;
  Font_OpenType_ListRunFn substitute;
  void (*free)(Font_OpenType_LookupList *list);
  // The masks the script list's features give each lookup (position, exclusion), kept once a whole pass has
  // read them; null before.
  Font_OpenType_LookupMasks *masks;
  // With the masks kept: the union of the reaches of the lookups the features name, once each of them is
  // read. `activeReachKnown` is 0 until it is worked out; worked out with `activeReach` null, some such lookup
  // may act at any glyph.
  uint64_t *activeReach;
  uint32_t activeReachKnown;
};
// Whether no lookup the list's features name can act at any of the glyphs, so that running the lookups over
// them would change nothing; false whenever that is not known.
bool Font_OpenType_reachesNone(const Font_OpenType_LookupList *list, const uint16_t *glyphs, int64_t count);

// The run context one driver call builds on its stack.
struct Font_OpenType_Context {
  Font_Object *font;
  Font_TrueType_Info_Table *state;
  uint8_t fontIndex;
  Font_OpenType_FeatureList *featureList;
  Font_OpenType_LookupList *lookupList;
  uint32_t ignoreMarks;
  int32_t rightToLeft;
  int64_t current;
  const char16_t *chars;
  uint32_t *classes;
  uint8_t *joinFlags;
  uint16_t *glyphs;
  uint16_t *fontIndices;
  int16_t *advances;
  int64_t count;
  uint32_t exclusionMask;
  int16_t *xOffsets, *yOffsets;
  int32_t countedTo;
  int32_t glyphsBefore;
  int32_t glyphsFromHere;
  int32_t countableTotal;
  int32_t nesting;         // lookups run from lookup records now open
  int64_t nestedBudget;    // nested lookup runs left for this run
};

// The registry: 30 operation slots in a fixed order.
typedef long (*Font_OpenType_HeaderFn)(Font_Object *font, Font_TrueType_Info_Table *info);
typedef long (*Font_OpenType_SubTableLoadFn)(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
typedef long (*Font_OpenType_ExtensionFn)(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                                          Font_OpenType_SubTable *subtable);
struct Font_Opentype_Registry {
  Font_GlyphSubstFn glyphSubst;                                              // 0
  Font_GlyphPositionFn glyphPosition;                                        // 1
  Font_FindGlyphClassFn glyphClassDef;                                       // 2
  Font_OpenType_HeaderFn loadGpos, loadGsub, loadGdef;                       // 3, 4, 5
  void (*initClassDef)(Font_OpenType_ClassDef *classDef);                    // 6
  void (*initScriptList)(Font_OpenType_ScriptList *list);                    // 7
  void (*initFeatureList)(Font_OpenType_FeatureList *list);                  // 8
  void (*initLookupList)(Font_OpenType_LookupList *list, int32_t kind);      // 9
  Font_OpenType_ExtensionFn extendGsub, extendGpos;                          // 10, 11
  Font_OpenType_HeaderFn loadCff;                                            // 12
  Font_GetOutlineFn cffGetOutline;                                           // 13
  void (*destroyCff)(Font_Object *font);                                     // 14
  Font_OpenType_SubTableLoadFn gsub[7];                                      // 15 to 21: types 1-6 and 8
  Font_OpenType_SubTableLoadFn gpos[8];                                      // 22 to 29: types 1-8
};
static_assert(sizeof(Font_Opentype_Registry) == 30 * sizeof(void *), "the registry is 30 operation slots");

// Registration: 1 on success, 0 when the holder (or for the types the table) is missing or memory runs out.
int Font_Opentype_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubSingle_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubMultiple_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubAlternate_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubLigature_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubContext_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubChainContext_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubExtend_register(Font_Opentype_Registry **registry);
int Font_Opentype_GsubReverseChainSingle_register(Font_Opentype_Registry **registry);
// Creates the registry, registers every lookup type in order and installs the layer the sfnt loader takes;
// an error when one registration reports 0.
long Font_OpenType_startUp(Font_Opentype_Registry **registry);
void Font_Opentype_Registry_destroy(Font_Opentype_Registry **registry);
// The registry of the engine a font belongs to (NULL before start-up).
const Font_Opentype_Registry *Font_OpenType_registry(const Font_Object *font);

// Headers and GDEF.
long Font_OpenType_loadGsub(Font_Object *font, Font_TrueType_Info_Table *info);
long Font_OpenType_loadGpos(Font_Object *font, Font_TrueType_Info_Table *info);
long Font_OpenType_loadGdef(Font_Object *font, Font_TrueType_Info_Table *info);
long Font_OpenType_Gdef_glyphClassDef(Font_Object *font, uint16_t glyph, int32_t *glyphClass);
// The glyphs below Font_OpenType_ReachGlyphs of the mark class, one bit each, as Font_OpenType_Gdef_glyphClassDef
// classes them; null until the class definition is read, or when memory runs short.
const uint64_t *Font_OpenType_Gdef_markBits(Font_Object *font);
void Font_OpenType_Gdef_init(Font_OpenType_ClassDef *classDef);
long Font_OpenType_layoutInitialise(Font_TrueType_Info_Table *info);
void Font_OpenType_layoutFinalise(Font_TrueType_Info_Table *info);

// Coverage and lists.
void Font_OpenType_initCoverage(Font_OpenType_Coverage *coverage);
long Font_OpenType_loadCoverage(Font_Object *font, Font_OpenType_Coverage *coverage);
void Font_OpenType_freeCoverage(Font_OpenType_Coverage *coverage);
void Font_OpenType_initScriptList(Font_OpenType_ScriptList *list);
void Font_OpenType_initFeatureList(Font_OpenType_FeatureList *list);
void Font_OpenType_initLookupList(Font_OpenType_LookupList *list, int32_t kind);
long Font_OpenType_loadLookupList(Font_OpenType_LookupList *list, Font_OpenType_Context *context);
long Font_OpenType_loadFeature(Font_OpenType_Feature *feature, Font_OpenType_Context *context);
uint32_t Font_OpenType_featureTagMask(uint32_t tag);
// The position mask of a feature tag.
uint8_t Font_OpenType_featurePositionMask(uint32_t tag);

// Reading helpers for the lookup types: n big-endian u16 at a file position, into a new array (NULL for 0).
long Font_OpenType_readUint16s(Font_Object *font, uint64_t position, uint32_t n, uint16_t *out);
long Font_OpenType_loadUint16s(Font_Object *font, uint64_t position, uint32_t n, uint16_t **out);

// The run context and the lookup driver.
int Font_OpenType_evalFeatureFlags(uint8_t positionMask, int noJoinBefore, int noJoinAfter);
long Font_OpenType_processLookups(Font_OpenType_LookupList *list, Font_OpenType_Context *context);
void Font_OpenType_buildFindCharTable(Font_OpenType_Context *context);
int Font_OpenType_findChar(const Font_OpenType_Context *context, int which);
long Font_OpenType_initFit(Font_OpenType_Context *context);
long Font_OpenType_updateFit(Font_OpenType_Context *context);
int Font_OpenType_findGlyph(Font_OpenType_Context *context, int64_t n, uint16_t *glyph);
// As Font_OpenType_findGlyph, giving the position reached instead of the glyph.
int Font_OpenType_findPosition(const Font_OpenType_Context *context, int64_t n, int64_t *position);
int Font_OpenType_putGlyphs(Font_OpenType_Context *context, int32_t inputCount, const uint16_t *outputs,
                            int32_t outputCount);
int Font_OpenType_getInterveningWidth(Font_OpenType_Context *context, int64_t n, int32_t *sum);

// Glyph substitution.
long Font_OpenType_Gsub_glyphSubst(Font_Object *font, uint16_t fontIndex, char16_t *chars, uint16_t *glyphs,
                                   uint16_t *fontIndices, int32_t count);
long Font_OpenType_performSubstLookupRecord(Font_OpenType_Context *context, const Font_OpenType_SubstLookupRecord *records,
                                            uint16_t recordCount, uint16_t inputCount);
long loadSingleSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadMultipleSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadAlternateSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadLigatureSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadContextSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadChainContextSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadReverseChainSingleSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long extendSubstitutionTable(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                             Font_OpenType_SubTable *subtable);
// Resolves an extension subtable of the lookup list's kind to the subtable it points to and loads it.
long Font_OpenType_extendTable(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                               Font_OpenType_SubTable *subtable);
// Fills the fields of a run context that both drivers set.
void Font_OpenType_setUpContext(Font_OpenType_Context *context, Font_Object *font, Font_TrueType_Info_Table *info,
                                uint16_t fontIndex, Font_OpenType_FeatureList *features,
                                Font_OpenType_LookupList *lookups, const char16_t *chars, uint16_t *glyphs,
                                uint16_t *fontIndices, int32_t count);
// Sets up the run's classes and joining flags over a block of five bytes per glyph, runs the script list
// and frees the block: the common part of the substitution and positioning drivers.
long Font_OpenType_runScripts(Font_OpenType_Context *context, Font_OpenType_ScriptList *scripts);
// Whether a chaining rule's coverage takes the glyph; one that was never read takes every glyph.
bool Font_OpenType_chainCovered(const Font_OpenType_Coverage *coverage, uint16_t glyph);
// Frees what a subtable of any type owns.
void Font_OpenType_freeSubTable(Font_OpenType_SubTable *subtable);

// Glyph positioning.
struct Font_OpenType_Gpos_ValueRecord {
  int16_t xPlacement, yPlacement, xAdvance, yAdvance;
  uint16_t xPlaDevice, yPlaDevice, xAdvDevice, yAdvDevice;  // read, not used
};
struct Font_OpenType_Gpos_Anchor {
  uint64_t position;  // 0: absent, never read
  uint16_t format;
  int16_t x, y;       // scaled to 1/16384 em when read
  uint16_t anchorPoint;
  uint16_t xDevice, yDevice;
};
struct Font_OpenType_Gpos_MarkRecord {
  uint16_t markClass;
  Font_OpenType_Gpos_Anchor anchor;
};
struct Font_OpenType_Gpos_MarkArray {
  uint64_t position;
  uint16_t count;
  Font_OpenType_Gpos_MarkRecord *records;
};
// The attaching side of a mark subtable: records of classCount anchors (a ligature record holds its
// components one after another).
struct Font_OpenType_Gpos_AnchorRecord {
  uint16_t componentCount;
  Font_OpenType_Gpos_Anchor *anchors;
};
struct Font_OpenType_Gpos_Data {
  uint16_t valueFormat;
  Font_OpenType_Gpos_ValueRecord value;  // single format 1
  uint16_t valueCount;                   // single format 2
  Font_OpenType_Gpos_ValueRecord *values;
  Font_OpenType_Coverage second;         // base, ligature or mark-2 coverage
  uint16_t classCount;
  Font_OpenType_Gpos_MarkArray marks;
  uint16_t recordCount;
  Font_OpenType_Gpos_AnchorRecord *records;
};

long Font_OpenType_Gpos_glyphPosition(Font_Object *font, uint16_t fontIndex, int rightToLeft, const char16_t *chars,
                                      uint16_t *glyphs, const uint16_t *fontIndices, uint16_t *advances,
                                      int16_t *xOffsets, int16_t *yOffsets, int32_t count);
int Font_Opentype_GposSingle_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposPair_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposCursive_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposMarkToBase_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposMarkToLigature_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposMarkToMark_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposContext_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposChainContext_register(Font_Opentype_Registry **registry);
int Font_Opentype_GposExtend_register(Font_Opentype_Registry **registry);
long loadSingleAdjustmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadPairAdjustmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadCursiveAttachmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadMarkToBaseAttachmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadMarkToLigatureAttachmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadMarkToMarkAttachmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadContextFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long loadChainContextFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable);
long extendPositioningTable(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                            Font_OpenType_SubTable *subtable);
// Reads one value record at *position (moved past it); the fields follow the format's bits 0x01 to 0x80.
long Font_OpenType_Gpos_loadValueRecord(Font_Object *font, uint64_t *position, uint16_t valueFormat,
                                        Font_OpenType_Gpos_ValueRecord *record);
// Reads and scales the anchor at anchor->position (0: absent, nothing read).
long Font_OpenType_Gpos_loadAnchor(Font_Object *font, Font_OpenType_Gpos_Anchor *anchor);
long Font_OpenType_Gpos_loadMarkArray(Font_Object *font, Font_OpenType_Gpos_MarkArray *marks);
void Font_OpenType_Gpos_freeMarkArray(Font_OpenType_Gpos_MarkArray *marks);
// Writes x and y for anchor formats 1 to 3; writes nothing for an absent anchor.
void Font_OpenType_Gpos_Anchor_getCoordinates(const Font_OpenType_Gpos_Anchor *anchor, int32_t *x, int32_t *y);
long Font_OpenType_performPositioningLookupRecord(Font_OpenType_Context *context,
                                                  const Font_OpenType_SubstLookupRecord *records, uint16_t recordCount,
                                                  uint16_t inputCount);
