// The style registry of OpenDocument text: records of the column, drawing, text, paragraph, list and
// font-declaration styles that a document uses, registered by name so that a recorded style whose
// properties still match is reused and a changed one is derived under a generated name, and the two
// recorders through which the importer keeps the first properties met under each paragraph and text
// style name.
#pragma once

#include <cstdint>

struct ArrayListStruct;
struct Edr;
struct Edr_Object;
struct ParagraphPr;
struct RunPr;

enum OdtStyleKind : int32_t {
  OdtStyleKind_Column = 1,
  OdtStyleKind_Drawing = 2,
  OdtStyleKind_Text = 3,
  OdtStyleKind_Paragraph = 4,
  OdtStyleKind_List = 5,
  OdtStyleKind_FontDecl = 6,
};

struct OdtColumnStyle {
  char *name;
  int32_t width;  // 16.16 inches
  int32_t written;
};

struct OdtDrawingStyle {
  char *name;
  char *basedOn;
  int32_t hAnchor, vAnchor, hPos, vPos;  // style keywords
  int32_t written;
};

struct OdtTextStyle {
  char *name;
  char *basedOn;
  RunPr *runPr;  // owned in the initial list, borrowed in a writer's list
  int32_t flag;  // written (a writer's list) or updated (the initial list)
};

struct OdtParaStyle {
  char *name;
  const char *listStyleName;  // borrowed
  char *basedOn;
  ParagraphPr *paraPr;  // owned in the initial list, borrowed in a writer's list
  int32_t written;
};

struct OdtListStyle {
  char *name;
  int32_t numbered;
  int32_t written;
};

struct OdtFontDecl {
  char *name;
  int32_t present;
};

// Names a paragraph or run takes when it names no style, and the prefixes of generated names.
constexpr const char *Odt_DefaultParaStyleName = "TaveloDefaultParaStyle";
constexpr const char *Odt_DefaultTextStyleName = "TaveloDefaultTextStyle";
// Lists start with room for this many records and grow by as many.
constexpr int32_t Odt_StyleListStep = 10;

constexpr long Odt_Styles_Err_Failed = 1;
constexpr long Odt_Styles_Err_BadArgument = 16;

// Element destructors of the lists: the initial lists' records own their property records.
void destroyOdtColumnStyle(void *record);
void destroyOdtDrawingStyle(void *record);
void destroyOdtTextStyle(void *record);
void destroyOdtParaStyle(void *record);
void destroyOdtListStyle(void *record);
void destroyOdtFontDecl(void *record);
void destroyOdtInitialTextStyle(void *record);
void destroyOdtInitialParaStyle(void *record);

// Registers a style of the kind in *target (made on first use), searching initial instead when given.
// *name is the requested name (NULL for none) and, after a generated name, the new record's own copy;
// compare1 and compare2 pack a drawing's horizontal and vertical anchor (low half) and position (high
// half). A reused style adds nothing and leaves *record NULL and *isNew untouched; a kept name gives
// *isNew 0, a generated one 1. 1 for a bad kind, a list or font without name, or no memory; on failure
// the list is as it was.
long Odt_Styles_addStyle(ArrayListStruct **target, ArrayListStruct *initial, int32_t kind, const char **name,
                         uint32_t compare1, uint32_t compare2, const RunPr *runPr, const ParagraphPr *paraPr,
                         void **record, int32_t *isNew);

// The same, numbering generated names from *counter (advanced by one for each) instead of the clock, so
// that a writer hands out names above every number its document already uses.
long Odt_Styles_addStyleNumbered(ArrayListStruct **target, ArrayListStruct *initial, int32_t kind, const char **name,
                                 uint32_t compare1, uint32_t compare2, const RunPr *runPr, const ParagraphPr *paraPr,
                                 void **record, int32_t *isNew, uint32_t *counter);

// The importer's recorders of the initial paragraph and text styles (lists of OdtParaStyle and
// OdtTextStyle records that own their properties). Without an object the text recorder registers the
// run's properties; with the run's object it brings the first record of the name up to date from the
// object's style rule once.
long Odt_Styles_addInitialParagraphStyle(Edr *document, ArrayListStruct **initialParaList, const ParagraphPr *paraProps);
long Odt_Styles_addInitialTextStyle(Edr *document, ArrayListStruct **initialTextList, Edr_Object *object,
                                    const RunPr *runProps);
