// The HWPX import: the package and import contexts, the manifest and spine of "/Contents/content.hpf", the
// agent's version and settings pre-passes, and the spine loop that hands the header and section parts to the
// element tables.
#pragma once

#include <cstdint>

#include "hangul/docinfo.h"
#include "hangul/hwpx_parser.h"
#include "hangul/import.h"
#include "package/opc.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct File;
struct Url;
struct WenaxContext;

constexpr uint32_t Hwpx_DocType = 333;
// The most items a header list may announce, fonts it may hold and colours a gradation may announce: the
// records' 16-bit references address no more, and a larger count would only size an allocation.
constexpr uint32_t Hwpx_MaxListItems = 65536;
constexpr uint32_t Hwpx_MaxGradientColours = 1024;
constexpr uint32_t Owpml_AppVersionRoom = 64;

struct Owpml_Context {
  WenaxContext *engine;
  Opc *package;  // owned
  Edr *document;
  Edr_Object *rootGroup;
  void *objects;  // a list released with the context; the importer fills nothing into it
  File *file;
  Owpml_NameTable names[Owpml_SlotCount];
  int32_t mimeCode;
  int32_t versionMajor;
  int32_t versionMinor;
  int32_t versionMicro;
  char appVersion[Owpml_AppVersionRoom];
};

// The manifest and spine: the package layer's items (sorted by id once read) and item references.
struct Hpf_Manifest {
  Url *uri;  // the main part's pack URI; owned
  Opc_Hpf_Manifest entries;
  Opc *package;        // not owned
  char16_t *partName;  // "/Contents/content.hpf"
};

// A section's page: HWPUNIT lengths; flags bit 0 turns the paper (width and height swapped); gutter type
// 0 left only, 1 left and right, 2 top and bottom.
struct Hwpx_PageDef {
  int32_t width;
  int32_t height;
  int32_t left, right, top, bottom;
  int32_t header, footer;
  int32_t gutter;
  uint32_t flags;
  uint32_t gutterType;
};

struct Hwpx_Context {
  Owpml_Context *package;  // owned
  Hpf_Manifest *manifest;  // owned
  int64_t error;
  Edr_Object *section;  // claimed while a section part is read
  Hangul_Edr_Document *builder;
  // The header tables.
  uint32_t fontCounts[Hangul_LangCount];
  uint32_t fontCount;
  uint32_t fontCapacity;
  Hangul_FaceName *fonts;
  uint32_t charShapeCount;
  Hangul_CharShape *charShapes;
  uint32_t borderFillCount;
  Hangul_BorderFill *borderFills;
  Hwpx_PageDef pageDef;  // the page of the section being read
  Hangul_DocInfo docInfo;
  uint32_t masterPageId;
  uint32_t pageNumberCharShape;
};

// The root nodes of the spine loop with their rows.
constexpr uint32_t HwpML_HeaderRootRows = 30;
constexpr uint32_t HwpML_SectionRootRows = 2;
struct HwpML_RootTables {
  HwpML_Parser_TableNode header;
  HwpML_Parser_TableNode section;
  HwpML_Parser_TableRow rows[HwpML_HeaderRootRows + HwpML_SectionRootRows];
};
// The scratch of the header's elements.
struct HwpML_HeaderScratch {
  uint32_t charShape;
  uint32_t numberingId;
  uint32_t numberingStart;
  uint32_t level;
};

// Contexts.
long Hwpx_Context_create(WenaxContext *ctx, File **file, Edr *document, Edr_Object *rootGroup, Hwpx_Context **out);
void Hwpx_Context_destroy(Hwpx_Context *context);
long Owpml_Context_create(WenaxContext *ctx, File *file, Edr *document, Edr_Object *rootGroup, Hwpx_Context *import);
void Owpml_Context_destroy(Owpml_Context *context);

// Package and manifest.
long Owpml_Opc_getMainContentType(Opc *package, char16_t **contentType);
long Owpml_openMainHpf(Opc *package, Hpf_Manifest **manifest);
void Owpml_closeMainHpf(Hpf_Manifest *manifest);
uint32_t Owpml_getSpineItemsNum(const Hpf_Manifest *manifest);
long Owpml_getPartName(Hpf_Manifest *manifest, uint32_t index, char16_t **id, char16_t **partName);
long Owpml_getItem(Hpf_Manifest *manifest, const char16_t *id, char16_t **partName, char16_t **mediaType,
                   int32_t *embedded);
long Owpml_getPackUri(const Hpf_Manifest *manifest, Url **url);
int Hpf_manifest_cmpId(const Opc_Hpf_Item *a, const Opc_Hpf_Item *b);

// The import.
long Hwpx_translate(Hwpx_Context *context);
long translateDocument(Hwpx_Context *context);
void versionStart(HwpML_ParserFrame *frame, const char **attributes);
void caretPositionStart(HwpML_ParserFrame *frame, const char **attributes);
// The version and settings pre-passes; the import context's error after them.
long Hwpx_runPrePasses(Hwpx_Context *context);
// The agent's road: the context, both pre-passes, the import when they pass, and the context destroyed.
long Hwpx_translateFile(WenaxContext *ctx, File **file, Edr *document, Edr_Object *rootGroup);

// A paragraph of a section, cell, header, footer or text box: the user data of its element.
struct HwpML_TextBuffer {
  char16_t *text;
  uint32_t length;
  uint32_t capacity;
};
struct HwpML_Paragraph {
  Edr *document;
  WenaxContext *engine;
  Edr_StyleSheet *styleSheet;
  Edr_Object *section;
  Edr_Object *group;  // claimed
  int32_t charIndex;  // the latest run's character property while it has shown no text; -1 when none
  HwpML_TextBuffer textBuffer;
  uint32_t cellMark;  // 2 in a table cell
  uint32_t columnChange;
  uint32_t attrs[6];  // id, paraPrIDRef, styleIDRef, pageBreak, columnBreak, merged
  uint32_t hasText;
};
enum : uint32_t {
  HwpML_ParaAtt_Id = 0,
  HwpML_ParaAtt_ParaPr = 1,
  HwpML_ParaAtt_Style = 2,
  HwpML_ParaAtt_PageBreak = 3,
  HwpML_ParaAtt_ColumnBreak = 4,
  HwpML_ParaAtt_Merged = 5,
};

long HwpML_Common_createParagraph(Hwpx_Context *context, Edr_Object *parent, HwpML_Paragraph *paragraph,
                                  const char **attributes);
long HwpML_Common_readParaAtts(uint32_t *attrs, const char **attributes);
long HwpML_Common_endParagraph(Hwpx_Context *context, HwpML_Paragraph *paragraph);
void HwpML_Common_releaseParagraph(HwpML_Paragraph *paragraph);

// The root nodes' rows; each returns the position after its rows, null (error 8) without block or position.
HwpML_Parser_TableRow *HwpML_Parser_Tables_header_create(HwpML_RootTables *root, HwpML_Parser_Tables *tables,
                                                         HwpML_Parser_TableRow *rows);
HwpML_Parser_TableRow *HwpML_Parser_Tables_section_create(HwpML_RootTables *root, HwpML_Parser_Tables *tables,
                                                          HwpML_Parser_TableRow *rows);

// A stand-in for the drawing information that the model does not offer yet: the import goes on without it.
typedef long (*Hwpx_DrawingInfoFn)(Edr *document);
void Hwpx_setDrawingInfoHook(Hwpx_DrawingInfoFn fn);
