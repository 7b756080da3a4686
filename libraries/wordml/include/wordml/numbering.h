// The numbering model of a word-processing document: abstract numbering definitions with up to nine levels,
// and numbering instances that point at a definition and may override its levels or start values. The list
// counters live in the definition, so every instance over one definition continues one sequence. Filled by
// the numbering part's reader (and by the OpenDocument list styles); read by the style cascade, the body's
// numbered paragraphs, the writers and editing.
#pragma once

#include <cstdint>

#include "wordml/ppr.h"
#include "wordml/rpr.h"

struct Edr;

constexpr int32_t Numbering_LevelCount = 9;
// The restart value of a level that restarts after any shallower level.
constexpr int32_t Numbering_RestartAny = -1;
// The suffix a missing level answers.
constexpr int32_t Numbering_NoSuffix = 3;

// Level flags.
constexpr uint32_t Numbering_Lvl_Tentative = 0x1;
constexpr uint32_t Numbering_Lvl_Legal = 0x2;
constexpr uint32_t Numbering_Lvl_Legacy = 0x4;
constexpr uint32_t Numbering_Lvl_LegacyIndent = 0x8;
constexpr uint32_t Numbering_Lvl_LegacySpace = 0x10;
// Filled by an OpenDocument list level element.
constexpr uint32_t Numbering_Lvl_Odt = 0x20;

// Override flags.
constexpr uint32_t Numbering_Override_Start = 0x1;
constexpr uint32_t Numbering_Override_Level = 0x2;

struct Numbering_Lvl {
  ParagraphPr paragraphPr;
  RunPr runPr;
  char *tplc;
  char *lvlText;
  char *pStyle;
  int32_t justification;  // Schema_ParseSt_jc code, 4 unset
  int32_t restart;        // 0 to 8, or Numbering_RestartAny
  int32_t legacyIndent;   // twips
  int32_t legacySpace;    // twips
  int32_t start;
  uint32_t flags;
  int32_t numberFormat;  // Schema_ParseSt_numberFormat code
  int32_t suffix;        // 0 tab, 1 space, 2 nothing
  int32_t useLabelAlignment;
};

struct Numbering_AbstractNum {
  Numbering_Lvl *levels[Numbering_LevelCount];  // owned; NULL where the level is absent
  int32_t counters[Numbering_LevelCount];
  int32_t used[Numbering_LevelCount];  // the level's current value has been printed
  char *abstractNumId;
  char *name;
  char *nsid;
  char *numStyleLink;
  char *styleLink;
  char *tmpl;
  int32_t multiLevelType;  // Schema_ParseSt_multiLevelType code
};

struct Numbering_LvlOverride {
  Numbering_Lvl *lvl;  // owned
  int32_t startOverride;
  uint32_t flags;
};

struct Numbering;

struct Numbering_Instance {
  Numbering_LvlOverride overrides[Numbering_LevelCount];
  int32_t startOverrideApplied[Numbering_LevelCount];
  Numbering *owner;
  Numbering_AbstractNum *abstractNum;  // not owned; NULL until linked
  char *abstractNumId;
  int32_t numId;
  int32_t overrideLevel;  // the w:lvlOverride being read, -1 outside one
};

struct Numbering {
  int32_t ilvlPresent;  // whether the last w:lvl read had w:ilvl
  int32_t abstractCount;
  Numbering_AbstractNum *abstracts;
  int32_t instanceCount;
  Numbering_Instance *instances;
};

// The least room of both arrays; past it they grow geometrically.
constexpr int32_t Numbering_ArrayStep = 8;
// The largest numbering id handed out as free.
constexpr int32_t Numbering_MaxFreeId = 65535;

long Numbering_create(Numbering **numbering);
void Numbering_destroy(Numbering *numbering);
long Numbering_insertAbstractNum(Numbering *numbering, const char *abstractNumId);
long Numbering_insertInstance(Numbering *numbering, int32_t numId, Numbering_Instance **instance);
Numbering_Instance *Numbering_getInstance(Numbering *numbering, int32_t numId);
int32_t Numbering_getFreeInstId(const Numbering *numbering);
// A new string the caller frees; NULL for a NULL model, out of memory or when every id is taken.
char *Numbering_getFreeAbstractNumId(const Numbering *numbering);
void Numbering_Instance_setAbstractNumId(Numbering_Instance *instance, const char *id);
void Numbering_refreshInstanceLink(Numbering *numbering);

// The effective level of an instance: the override's level when it has one, else the definition's.
Numbering_Lvl *Numbering_Instance_getLvl(const Numbering_Instance *instance, int32_t level);
ParagraphPr *Numbering_Instance_getParagraphPr(const Numbering_Instance *instance, int32_t level);
RunPr *Numbering_Instance_getRunPr(const Numbering_Instance *instance, int32_t level);
const char *Numbering_Instance_getPStyle(const Numbering_Instance *instance, int32_t level);
int32_t Numbering_Instance_getUseLabelAlignment(const Numbering_Instance *instance, int32_t level);
int32_t Numbering_Instance_getLevelSuffix(const Numbering_Instance *instance, int32_t level);
int32_t Numbering_Instance_getStartAt(const Numbering_Instance *instance, int32_t level);
void Numbering_Instance_resetValue(Numbering_Instance *instance);
// For each numbered paragraph, in this order: updateValue, getNumberedText, useDone.
void Numbering_Instance_updateValue(Numbering_Instance *instance, int32_t level);
void Numbering_Instance_useDone(Numbering_Instance *instance, int32_t level);
// The label of the level as a new UTF-16 string; 0 with *text NULL when the level does not exist.
long Numbering_Instance_getNumberedText(const Numbering_Instance *instance, int32_t level, char16_t **text);

long Numbering_Lvl_create(Edr *owner, Numbering_Lvl **lvl);
void Numbering_Lvl_destroy(Numbering_Lvl *lvl);
long Numbering_Lvl_copy(const Numbering_Lvl *src, Numbering_Lvl *dst);
long Numbering_Lvl_copyNew(Edr *owner, const Numbering_Lvl *src, Numbering_Lvl **dst);
long Numbering_Lvl_setLvlText(Numbering_Lvl *lvl, const char *text);

void Numbering_AbstractNum_initialise(Numbering_AbstractNum *abstractNum);
void Numbering_AbstractNum_finalise(Numbering_AbstractNum *abstractNum);
void Numbering_Instance_initialise(Numbering_Instance *instance, Numbering *owner, int32_t numId);
void Numbering_Instance_finalise(Numbering_Instance *instance);
void Numbering_LvlOverride_initialise(Numbering_LvlOverride *override);
void Numbering_LvlOverride_finalise(Numbering_LvlOverride *override);
