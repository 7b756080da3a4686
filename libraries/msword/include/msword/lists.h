// Lists and numbering of a DOC file as the property modifiers reach them: the Word 6 and 95 autonumber
// descriptor of a paragraph.
#pragma once

#include <cstdint>

struct wordDocInfo;
struct ANLD;

// The operand bytes of an autonumber descriptor: 84 in a Word 97 file, 52 in a Word 6 file.
constexpr uint32_t MSWord_AnldBytes97 = 84;
constexpr uint32_t MSWord_AnldBytes6 = 52;

// Reads an ANLD from a modifier's operand of at least the file generation's MSWord_AnldBytes; always 0.
long readAnld(const uint8_t *bytes, ANLD *anld, wordDocInfo *info);

struct ANLV;

// Restarts the numbering of every list of the document; 0 or the list tables' error.
long resetListNumbering(wordDocInfo *info);
// Turns a Word 6 section's outline numbering (nine levels, whether headings restart, and the 64 bytes of
// level texts) into the levels of the document's outline list; 0 or the list tables' error.
long convertOlstToOutlineLevel(const ANLV *levels, uint8_t fRestartHdn, const uint8_t *texts, wordDocInfo *info);

struct PAP;
struct CHP;

// ---- The list tables -------------------------------------------------------------------------------------------

constexpr int MSWord_ListLevels = 9;
// The level index of a paragraph in no list, and the override index of none.
constexpr uint8_t MSWord_NoListLevel = 255;
constexpr uint16_t MSWord_NoListOverride = 0xFFFF;

// One level of a list: its LVLF fields, its character and paragraph modifiers ({u16 cb, bytes}; owned, may
// be null) and its number text (UTF-16 without a terminator; owned, may be null).
struct ListLevel {
  int32_t iStartAt;
  uint8_t nfc;
  uint8_t flags;  // msword_lvl bits
  uint8_t rgbxchNums[MSWord_ListLevels];
  uint8_t ixchFollow;
  int32_t dxaSpace;
  int32_t dxaIndent;
  uint16_t cbGrpprlChpx;
  uint16_t cbGrpprlPapx;
  uint16_t cchText;
  uint8_t *chpx;
  uint8_t *papx;
  char16_t *text;
};
namespace msword_lvl {
constexpr uint8_t kJc = 0x03;
constexpr uint8_t kLegal = 1u << 2;
constexpr uint8_t kNoRestart = 1u << 3;
constexpr uint8_t kPrev = 1u << 4;
constexpr uint8_t kPrevSpace = 1u << 5;
constexpr uint8_t kWord6 = 1u << 6;
constexpr uint8_t kKept = 0x7F;
}  // namespace msword_lvl

// A level override of an LFO: its start value, ilvl (bits 0-3), fStartAt (bit 4), fFormatting (bit 5), and
// the level it formats (owned) when fFormatting is set.
struct LevelOverride {
  int32_t iStartAt;
  uint8_t flags;
  ListLevel *level;
};
namespace msword_lfolvl {
constexpr uint8_t kLevel = 0x0F;
constexpr uint8_t kStartAt = 1u << 4;
constexpr uint8_t kFormatting = 1u << 5;
}  // namespace msword_lfolvl

// One list: its id, template, linked styles, its levels (one for a simple list), the running numbers (-1
// before the first), whether each level's number was used, the overrides in force, and the indent memory.
struct ListDefinition {
  uint32_t lsid;
  uint32_t tplc;
  uint16_t rgistdPara[MSWord_ListLevels];
  uint8_t fSimpleList;
  uint8_t fRestartHdn;
  ListLevel *levels[MSWord_ListLevels];
  int32_t current[MSWord_ListLevels];
  int32_t counted[MSWord_ListLevels];
  LevelOverride *overrides[MSWord_ListLevels];
  int32_t indentSet;
  int32_t indentBefore;
  int32_t indentAfter;
};

// One list override (LFO): the list it names and its level overrides.
struct ListOverride {
  uint32_t lsid;
  uint8_t clfolvl;
  int32_t used;
  LevelOverride *levels[MSWord_ListLevels];
};

// Reads the list definitions and then the overrides (Word 97), or makes the four lists of a Word 6 file.
long createLevelList(wordDocInfo *info);
long createLfoList(wordDocInfo *info);
void destroyLevelList(wordDocInfo *info);
void destroyLfoList(wordDocInfo *info);
void destroyListLevel(ListLevel *level);
long copyListLevel(const ListLevel *level, ListLevel **copy);

// Rewrites level ilvl of the list override ilfo names from an autonumber descriptor; 0, 1 or 3850.
long convertAnldToLvlf(const ANLD *anld, uint16_t ilfo, uint8_t ilvl, wordDocInfo *info);
// The override and level of a paragraph (ilfo 0xFFFF when none); 0, 1, 3845 or a conversion's error.
long getListAndLevel(const PAP *pap, wordDocInfo *info, uint16_t *ilfo, uint8_t *ilvl);
// The number of a paragraph: its text (terminated; null for a paragraph without a number) and its character
// properties, both the caller's; the paragraph's PAP takes the level's modifiers.
long getListProperties(PAP *pap, const CHP *markChp, CHP *numberChp, char16_t **numberText, wordDocInfo *info);
// The next paragraph at this paragraph's level shows the same number.
long MSWord_Paragraph_reuseLastNumbering(const PAP *pap, wordDocInfo *info);
long getListLevelIndex(uint32_t lsid, uint32_t *index, wordDocInfo *info);
// Restarts one list, or one level of it; 0 or 3849.
long resetListNumbering(uint32_t list, wordDocInfo *info);
long resetListLevelNumbering(uint32_t list, int32_t level, wordDocInfo *info);
// The text of a value in a number format, terminated; 0 or 1.
long getListLevelNumberText(int32_t value, uint8_t nfc, char16_t **text);
// Frees list definitions taken over from a reader.
void MSWord_freeLists(ListDefinition *lists, uint32_t count);
