// The OpenDocument text save: the content part written by two walks over the model (a scan that registers
// the automatic styles every paragraph, run, table column and frame will name, then the writing walk), the
// replay of the recorded automatic styles and font declarations with the styles the scan derived, and the
// package with its manifest.
#pragma once

#include "writer.h"

#include <cstdint>
#include <vector>

struct ArrayListStruct;
struct RunPr;
struct ParagraphPr;
struct XmlTree;

// The state of the OpenDocument walks: the shared writer context and what only OpenDocument needs.
struct OdtExport_Context {
  Export_WriterContext base;  // pendingSection: the first section's record in the writing walk
  int32_t scan;               // 1 in the scan walk, 0 in the writing walk
  char *runTextStyleName;     // owned
  char *paragraphStyleName;   // owned
  const char *paragraphBaseName;  // the recorded style a derived paragraph style comes from, borrowed
  int32_t listDepth;
  int32_t listItemOpen;
  int32_t pendingPageBreak;
  int32_t insideField;
  int32_t coveredCells;
  int32_t bodyStarted;  // office:body and office:text are open
  // The six style lists, in this order.
  ArrayListStruct *columns;
  ArrayListStruct *drawings;
  ArrayListStruct *texts;
  ArrayListStruct *paragraphs;
  ArrayListStruct *lists;
  ArrayListStruct *fonts;
  XmlTree *pendingAnnotation;     // borrowed from the run's record
  const char *pendingMasterPage;  // borrowed from the section's record
  uint32_t nameCounter;           // the number of the next generated style name
  std::vector<ParagraphPr *> ownedParaPr;  // copies the paragraph writer made for a registered style
  std::vector<bool> tables;                // per open table group: whether its table element was started
};

// ---- The package and the content part ------------------------------------------------------------------

long generateOdtPackage(Export_SaveState *state);
long OdtML_Export_documentPart(Export_SaveState *state, Opc_Part *part);
long OdtML_Export_blockLevelWriter(Export_SaveState *state, Edr_Object *root, XmlWriter *writer);

// ---- Paragraphs, lists, runs and text ------------------------------------------------------------------

long OdtML_Export_paragraphWriter(OdtExport_Context *context, Edr_Object *paragraph, int scan);
long OdtML_Export_endList(OdtExport_Context *context);
long OdtML_Export_textRunWriter(OdtExport_Context *context, Edr_Object *run, int scan, int *skipChildren);
long OdtML_Export_textWriter(Export_SaveState *state, Edr_Object *text, XmlWriter *writer, OdtExport_Context *context);
// "text:span" when the run's text style differs from its paragraph's, else null.
const char *getTextTag(const OdtExport_Context *context);

// ---- Tables and drawings -------------------------------------------------------------------------------

long OdtML_Export_tablePr(OdtExport_Context *context, Edr_Object *rowGroup, XmlWriter *writer);
long OdtML_Export_tableRowWriter(OdtExport_Context *context, Edr_Object *row, XmlWriter *writer);
long OdtML_Export_tableCellWriter(OdtExport_Context *context, Edr_Object *cell, XmlWriter *writer);
// A frame's place and size (16.16 inches) and its style name.
struct OdtExport_Geometry {
  int32_t left = 0, top = 0, width = 0, height = 0;
  const char *styleName = nullptr;
};
// Onto the open drawing element: the recorded attributes but its geometry and style, then the geometry in
// inches ("svg:x1"... for an element recorded with end points) and the style name.
long writeOdtDrawing(XmlWriter *writer, const char **attributes, const OdtExport_Geometry &geometry, bool isNewFrame);
long OdtML_Export_Drawing(Export_SaveState *state, OdtExport_Context *context, Edr_Object *drawing, XmlWriter *writer);

// ---- Automatic styles and font declarations ------------------------------------------------------------

long Odt_Export_Styles_addParagraphStyle(OdtExport_Context *context, const ParagraphPr *paraProps,
                                         const char *listStyleName, const char **name, int32_t *isNew);
long Odt_Export_Styles_addTextStyle(OdtExport_Context *context, const RunPr *runProps, const char **name,
                                    int32_t *isNew);
long Odt_Export_Styles_addColumnStyle(OdtExport_Context *context, const char **name, int32_t width, int32_t *isNew);
long Odt_Export_Styles_addDrawingStyle(OdtExport_Context *context, const char **name, int32_t hAnchor, int32_t vAnchor,
                                       int32_t hPos, int32_t vPos, int32_t *isNew);
long Odt_Export_Styles_addListStyle(OdtExport_Context *context, int32_t numbered, const char *name);
// 1 with the record's based-on name (may be null) when the save registered a style of that name, else 0.
int Odt_Export_Styles_getBasedOnParagraphStyle(const OdtExport_Context *context, const char *name,
                                               const char **basedOn);
int Odt_Export_Styles_getBasedOnTextStyle(const OdtExport_Context *context, const char *name, const char **basedOn);

long OdtML_Export_scanTableStyles(OdtExport_Context *context, Edr_Object *rowGroup);
long OdtML_Export_scanDrawingStyles(OdtExport_Context *context, Edr_Object *drawing);
// Replays the first section's recorded font declarations and automatic styles with the registered styles;
// writes both elements itself when nothing was recorded but the save has styles or fonts to declare.
long OdtML_Export_sectionWriter(OdtExport_Context *context, Edr_Object *section);
// The first number above every one the recorded styles use after a generated-name prefix.
uint32_t OdtExport_firstFreeNumber(XmlTree *autoStyles);
void OdtExport_Context_release(OdtExport_Context *context);

// Property writers into an open properties element; base attributes are a null-terminated array of name
// and value pairs, or null.
long writeTextAttrs(XmlWriter *writer, const char **base, const RunPr *runProps);
long writeParaAttrs(XmlWriter *writer, const char **base, const ParagraphPr *paraProps);
