// The HWP document information: the "DocInfo" stream's tables of bin data, face names, border fills,
// character shapes, tab definitions, numberings, bullets and paragraph shapes; the character shapes made
// into style rules; and the text of a numbering prefix.
#pragma once

#include <cstdint>

#include "hangul/builder.h"

struct Edr;
struct Edr_StyleSheet;
struct Hangul_Import;
struct Ole_docFile;
struct WenaxContext;

// The languages of the face names, in the order of their counts.
enum : uint32_t {
  Hangul_Lang_Hangul = 0,
  Hangul_Lang_Latin = 1,
  Hangul_Lang_Hanja = 2,
  Hangul_Lang_Japanese = 3,
  Hangul_Lang_Other = 4,
  Hangul_Lang_Symbol = 5,
  Hangul_Lang_User = 6,
};
constexpr uint32_t Hangul_LangCount = 7;

// The counts of the ID mappings record that the tables use.
enum : uint32_t {
  Hangul_Id_BinData = 0,
  Hangul_Id_FirstFace = 1,  // 1 to 7, one per language
  Hangul_Id_BorderFill = 8,
  Hangul_Id_CharShape = 9,
  Hangul_Id_TabDef = 10,
  Hangul_Id_Numbering = 11,
  Hangul_Id_Bullet = 12,
  Hangul_Id_ParaShape = 13,
};
constexpr uint32_t Hangul_IdCount = 14;

struct Hangul_BinData {
  uint8_t kind;  // 0 link, 1 embedded, 2 storage
  uint8_t compression;
  uint8_t state;
  uint16_t id;
  char16_t *extension;
  char16_t *absolutePath;
  char16_t *relativePath;
  char16_t *url;  // a prepared URL for a link without paths (HWPX)
};

struct Hangul_FaceName {
  uint8_t attributes;
  char16_t *name;
  uint8_t alternativeKind;
  char16_t *alternative;
  uint8_t typeInfo[10];
  char16_t *defaultName;
};

struct Hangul_CharShape {
  uint16_t faceIds[Hangul_LangCount];
  uint8_t widthRatios[Hangul_LangCount];
  int8_t letterSpacings[Hangul_LangCount];
  uint8_t relativeSizes[Hangul_LangCount];
  int8_t verticalOffsets[Hangul_LangCount];
  uint32_t baseSize;
  uint32_t attributes;
  int8_t shadowX, shadowY;
  uint32_t textColour;
  uint32_t underlineColour;
  uint32_t shadeColour;
  uint32_t shadowColour;
  uint16_t borderFillId;
  uint32_t strikeOutColour;
  uint32_t styleName;  // the style rule made for the shape
  uint32_t fixedWidth;
  uint32_t useFontSpace;  // HWPX flags the character rules do not read
  uint32_t useKerning;
};

struct Hangul_TabItem {
  int32_t position;
  uint8_t kind;
  uint8_t fillKind;
  uint16_t reserved;
};

struct Hangul_TabDef {
  uint32_t attributes;
  int32_t count;
  Hangul_TabItem *items;
};

constexpr uint32_t Hangul_NumberingLevels = 7;
constexpr uint8_t Hangul_Token_FullStop = 8;
constexpr uint8_t Hangul_Token_None = 13;

struct Hangul_NumberingLevel {
  uint32_t shape;  // the number shape, 0 to 16 written
  uint8_t *tokens;
  uint32_t tokenCount;
};

// A numbering definition with the running state the paragraph builder advances.
struct Hangul_NumberingBlock {
  Hangul_NumberingLevel levels[Hangul_NumberingLevels];
  uint16_t start;
  uint16_t lastId;
  uint16_t lastLevel;
  uint16_t counters[Hangul_NumberingLevels];
};

struct Hangul_ParaShape {
  uint32_t attributes = 0;
  int32_t marginLeft = 0;
  int32_t marginRight = 0;
  int32_t indent = 0;
  int32_t spaceAbove = 0;
  int32_t spaceBelow = 0;
  int32_t lineSpacing = 0;
  int16_t tabDef = 0;
  int16_t borderFill = 0;
  uint16_t numbering = 0;
  uint32_t styleName = 0;  // the rule made for the shape, 0 until it is made
};

// The tables of the document information; each grows as its records arrive, up to its count.
struct Hangul_DocInfoTables {
  uint32_t counts[Hangul_IdCount];
  Hangul_BinData *binData;
  uint32_t binDataCount;
  Hangul_FaceName *faces;
  uint32_t faceCount;
  uint32_t faceCounts[Hangul_LangCount];
  Hangul_BorderFill *borderFills;
  uint32_t borderFillCount;
  Hangul_CharShape *charShapes;
  uint32_t charShapeCount;
  Hangul_TabDef *tabDefs;
  uint32_t tabDefCount;
  Hangul_NumberingBlock *numberings;
  uint32_t numberingCount;
  char16_t *bullets;
  uint32_t bulletCount;
  Hangul_ParaShape *paraShapes;
  uint32_t paraShapeCount;
};

long Hangul_Veneer_DocInfo_initialise(void);
long Hangul_Veneer_DocInfo_parse(Ole_docFile *file, uint32_t compressed, Hangul_DocInfoTables *tables);
void Hangul_Veneer_DocInfo_finalise(Hangul_DocInfoTables *tables);
// The fill description of a border fill or a drawing object; used is the bytes it took.
long readFill(const uint8_t *body, uint32_t size, Hangul_BorderFill *fill, uint32_t *used);
long copyExtension(char16_t **copy, const char16_t *characters, uint32_t length);

// The first face of a language in the face table.
uint32_t Hangul_Font_Std_getArrayBaseFor(const uint32_t *counts, uint32_t language);
long Hangul_Font_Std_createFontStyleRule(WenaxContext *ctx, Edr *document, Hangul_CharShape *shapes,
                                         uint32_t shapeCount, const Hangul_FaceName *faces,
                                         const uint32_t *faceCounts, Edr_StyleSheet *sheet);
void Hangul_Font_Std_releaseFontProperties(Hangul_CharShape **shapes, uint32_t *count);

long Hangul_TabStop_registerRule(const uint8_t *body, uint32_t size, Hangul_NumberingBlock *definition);
long Hangul_TabStop_getSymbol(const uint8_t *body, uint32_t size, char16_t *symbol);
int Hangul_Util_getTabStopSymbol(const uint8_t *body, char16_t *symbol);
char16_t *Hangul_TabStop_getString(const Hangul_NumberingLevel *levels, const uint16_t *counters, uint32_t level,
                                   uint32_t *length);

// The import steps of the document information: read it, make the character rules, free them and the rest.
long Hangul_DocInfo_readStep(Hangul_Import *state);
long Hangul_DocInfo_createRulesStep(Hangul_Import *state);
long Hangul_DocInfo_releaseFontsStep(Hangul_Import *state);
long Hangul_DocInfo_releaseStep(Hangul_Import *state);
