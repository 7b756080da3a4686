// Word 97 list formatting in the shape of the file's own records: a list definition (LSTF) with its nine
// levels (LVLF with its property lists and number text), a list override (LFO) with its level overrides
// (LFOLVL), and the table of them a DOC save collects and writes. Levels are addressed 1 to 9; every
// operation gives 0 or 1 (out of memory) unless it says otherwise.
#pragma once

#include <cstdint>

struct Ole_stream;
struct ListLevel;
struct Export_PrivData;

constexpr int Export_ListLevels = 9;
// The style index of a level without a paragraph style.
constexpr uint16_t Export_NoStyle = 4095;
constexpr uint8_t Export_LstNewFlags = 0x11;
constexpr int32_t Export_DefaultDxaSpace = 360;
constexpr uint32_t Export_LstBytes = 28;
constexpr uint32_t Export_LvlFixedBytes = 30;
constexpr uint32_t Export_LfoBytes = 16;
constexpr uint32_t Export_LfoLvlBytes = 8;
constexpr uint16_t Export_SprmPIlvl = 0x260A;
constexpr uint16_t Export_SprmPIlfo = 0x460B;
// A null argument of Export_List_convertLvlfToLvl.
constexpr long Export_Err_NullLevel = 16;

struct Export_Lvl {
  uint8_t flags;  // jc (bits 0-1), fLegal, fNoRestart, fPrev, fPrevSpace, fWord6 (bits 2-6)
  uint8_t nfc;
  uint8_t rgbxchNums[Export_ListLevels];
  uint8_t ixchFollow;
  uint8_t cbGrpprlChpx;
  uint8_t cbGrpprlPapx;
  uint16_t reserved;
  int32_t iStartAt;
  int32_t dxaSpace;
  int32_t dxaIndent;
  uint8_t *grpprlPapx;  // owned
  uint8_t *grpprlChpx;  // owned
  char16_t *xst;        // owned
  uint16_t cch;
};

struct Export_Lst {
  uint32_t id;
  uint8_t flags;  // fSimpleList (bit 0), fRestartHdn (bit 1)
  uint8_t flags2;
  uint16_t rgistd[Export_ListLevels];
  uint32_t lsid;
  uint32_t tplc;
  Export_Lvl *levels[Export_ListLevels];  // owned
};

struct Export_LfoLvl {
  int32_t iStartAt;
  uint8_t flags;  // level - 1 (bits 0-3), fStartAt (bit 4), fFormatting (bit 5)
  uint8_t reserved[3];
  Export_Lvl *lvl;  // owned
};

struct Export_Lfo {
  uint8_t clfolvl;
  uint8_t reserved[3];
  uint32_t lsid;
  uint32_t reserved1;
  uint32_t reserved2;
  Export_LfoLvl *levels[Export_ListLevels];  // owned
};

struct Export_ListNode;
struct Export_List {
  uint32_t lstCount;
  uint32_t lfoCount;
  Export_ListNode *firstLst;
  Export_ListNode *lastLst;
  Export_ListNode *firstLfo;
  Export_ListNode *lastLfo;
  // The carry-over data of the document saved, whose reader lists supply the levels a definition lacks.
  const Export_PrivData *source;
};

long Export_Lst_create(Export_Lst **lst);
void Export_Lst_destroy(Export_Lst *lst);
void Export_Lst_setId(Export_Lst *lst, uint32_t id);
uint32_t Export_Lst_getId(const Export_Lst *lst);
void Export_Lst_setLsid(Export_Lst *lst, uint32_t lsid);
uint32_t Export_Lst_getLsid(const Export_Lst *lst);
void Export_Lst_setTplc(Export_Lst *lst, uint32_t tplc);
uint32_t Export_Lst_getTplc(const Export_Lst *lst);
void Export_Lst_setFSimpleList(Export_Lst *lst, int value);
int Export_Lst_getFSimpleList(const Export_Lst *lst);
void Export_Lst_setFRestartHdn(Export_Lst *lst, int value);
int Export_Lst_getFRestartHdn(const Export_Lst *lst);
void Export_Lst_setRgistd(Export_Lst *lst, int level, uint16_t istd);
uint16_t Export_Lst_getRgistd(const Export_Lst *lst, int level);
// The definition takes the level.
void Export_Lst_setLvl(Export_Lst *lst, int level, Export_Lvl *lvl);
Export_Lvl *Export_Lst_getLvl(const Export_Lst *lst, int level);
int Export_Lst_findFirstValidLevel(const Export_Lst *lst);
// 1 when the level moved; 0 (nothing changed) for equal or out-of-range levels or an absent source level.
int Export_Lst_moveLvl(Export_Lst *lst, int from, int to);
long Export_Lst_copy(const Export_Lst *src, Export_Lst **dst);
// The packed bytes are the caller's to free.
long Export_Lst_pack(const Export_Lst *lst, uint8_t **bytes, uint32_t *length);
long Export_Lst_dump(const Export_Lst *lst);

long Export_Lvl_create(Export_Lvl **lvl);
void Export_Lvl_destroy(Export_Lvl *lvl);
void Export_Lvl_setIStartAt(Export_Lvl *lvl, int32_t start);
int32_t Export_Lvl_getIStartAt(const Export_Lvl *lvl);
void Export_Lvl_setNfc(Export_Lvl *lvl, uint8_t nfc);
uint8_t Export_Lvl_getNfc(const Export_Lvl *lvl);
void Export_Lvl_setJc(Export_Lvl *lvl, uint8_t jc);
uint8_t Export_Lvl_getJc(const Export_Lvl *lvl);
void Export_Lvl_setFLegal(Export_Lvl *lvl, int value);
void Export_Lvl_setFNoRestart(Export_Lvl *lvl, int value);
void Export_Lvl_setFPrev(Export_Lvl *lvl, int value);
void Export_Lvl_setFPrevSpace(Export_Lvl *lvl, int value);
void Export_Lvl_setFWord6(Export_Lvl *lvl, int value);
void Export_Lvl_setRgbxchNums(Export_Lvl *lvl, int position, uint8_t value);
uint8_t Export_Lvl_getRgbxchNums(const Export_Lvl *lvl, int position);
void Export_Lvl_setIxchFollow(Export_Lvl *lvl, uint8_t follow);
uint8_t Export_Lvl_getIxchFollow(const Export_Lvl *lvl);
void Export_Lvl_setDxaSpace(Export_Lvl *lvl, int32_t dxa);
void Export_Lvl_setDxaIndent(Export_Lvl *lvl, int32_t dxa);
long Export_Lvl_setGrpprlChpx(Export_Lvl *lvl, const uint8_t *bytes, uint32_t length);
long Export_Lvl_setGrpprlPapx(Export_Lvl *lvl, const uint8_t *bytes, uint32_t length);
long Export_Lvl_getGrpprlChpx(const Export_Lvl *lvl, uint8_t **bytes, uint32_t *length);
long Export_Lvl_getGrpprlPapx(const Export_Lvl *lvl, uint8_t **bytes, uint32_t *length);
long Export_Lvl_setXst(Export_Lvl *lvl, const char16_t *units, uint16_t count);
long Export_Lvl_getXst(const Export_Lvl *lvl, char16_t **units, uint16_t *count);
// 2 when the levels number differently, 1 when only their start differs, else 0.
int Export_Lvl_cmp(const Export_Lvl *a, const Export_Lvl *b);
long Export_Lvl_copy(const Export_Lvl *src, Export_Lvl **dst);
long Export_Lvl_pack(const Export_Lvl *lvl, uint8_t **bytes, uint32_t *length);
long Export_Lvl_dump(const Export_Lvl *lvl);

long Export_LfoLvl_create(Export_LfoLvl **ll);
void Export_LfoLvl_destroy(Export_LfoLvl *ll);
void Export_LfoLvl_setIStartAt(Export_LfoLvl *ll, int level, int32_t start);
// The override takes the level.
void Export_LfoLvl_setLvl(Export_LfoLvl *ll, int level, Export_Lvl *lvl);
Export_Lvl *Export_LfoLvl_getLvl(const Export_LfoLvl *ll);
int Export_LfoLvl_getILvl(const Export_LfoLvl *ll);
int Export_LfoLvl_isfFormatting(const Export_LfoLvl *ll);
int Export_LfoLvl_isfStartAt(const Export_LfoLvl *ll);
int32_t Export_LfoLvl_getIStartAt(const Export_LfoLvl *ll);
long Export_LfoLvl_copy(const Export_LfoLvl *src, Export_LfoLvl **dst);
long Export_LfoLvl_pack(const Export_LfoLvl *ll, uint8_t **bytes, uint32_t *length);

long Export_Lfo_create(Export_Lfo **lfo);
void Export_Lfo_destroy(Export_Lfo *lfo);
void Export_Lfo_setLsid(Export_Lfo *lfo, uint32_t lsid);
uint32_t Export_Lfo_getLsid(const Export_Lfo *lfo);
// The override takes the level override.
void Export_Lfo_addLfoLvl(Export_Lfo *lfo, int level, Export_LfoLvl *ll);
Export_LfoLvl *Export_Lfo_getLfoLvl(const Export_Lfo *lfo, int level);
Export_LfoLvl *Export_Lfo_getNthLfoLvl(const Export_Lfo *lfo, int n);
uint8_t Export_Lfo_getClfolvl(const Export_Lfo *lfo);
long Export_Lfo_pack(const Export_Lfo *lfo, uint8_t **bytes, uint32_t *length);
long Export_Lfo_dump(const Export_Lfo *lfo);

long Export_List_create(const Export_PrivData *source, Export_List **list);
void Export_List_destroy(Export_List *list);
// The table takes the definition and numbers its lsid by its position.
long Export_List_addLst(Export_List *list, Export_Lst *lst);
long Export_List_addLfo(Export_List *list, Export_Lfo *lfo);
Export_Lst *Export_List_findLstByLsid(const Export_List *list, uint32_t lsid);
Export_Lst *Export_List_findLstById(const Export_List *list, uint32_t id);
uint32_t Export_List_findLfoIndex(const Export_List *list, const Export_Lfo *lfo);
uint32_t Export_List_getNoOfLfo(const Export_List *list);
Export_Lfo *Export_List_getLfoByIndex(const Export_List *list, uint32_t n);
void Export_List_initialiseDefaultLst(const Export_List *ignored, Export_Lst *lst);
void Export_List_initialiseDefaultLvl(const Export_List *ignored, Export_Lvl *lvl);
void Export_List_initialiseDefaultLfo(void);
long Export_List_getSprmPIlvl(const Export_List *ignored, int level, uint8_t **bytes, uint32_t *length);
long Export_List_getSprmPIlfo(const Export_List *ignored, uint16_t ilfo, uint8_t **bytes, uint32_t *length);
long Export_List_convertLvlfToLvl(const ListLevel *readerLevel, Export_Lvl *lvl);
// The writers write at the stream's position and report its start and the bytes written (either may be null).
long Export_List_writeRgLst(Export_List *list, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);
long Export_List_writeHpllfo(Export_List *list, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);
long Export_List_writeSttbListNames(const Export_List *list, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);
