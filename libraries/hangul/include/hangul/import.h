// The HWP import driver: the translate operation of the HWP agent, the file header with its version and
// flags, and the six import steps run through a small dispatcher.
#pragma once

#include <cstdint>

#include "hangul/docinfo.h"
#include "hangul/pagesetup.h"

struct DocumentAgent;
struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct File;
struct Hangul_Edr_Document;
struct Ole_docFile;
struct WenaxContext;
struct Wenax_AgentLoadData;

constexpr uint32_t Hangul_DispatcherSlots = 6;

// The file header's fields: the version (revision, build, minor, major from the low byte) and the flags.
constexpr uint32_t Hangul_FileHeader_VersionOffset = 32;
constexpr uint32_t Hangul_FileHeader_FlagsOffset = 36;
constexpr uint32_t Hangul_FileHeader_Compressed = 1;
constexpr uint32_t Hangul_FileHeader_Password = 2;

struct Hangul_Import;
struct Hangul_DocInfo;
struct Hangul_Span;

typedef long (*Hangul_StepFn)(Hangul_Import *state);
// A paragraph request of the section readers: parent group, nesting level, the document information and the
// paragraph's content.
typedef long (*Hangul_ParagraphFn)(Edr_Object *parent, uint32_t level, Hangul_DocInfo *info, void *content);

struct Hangul_Dispatcher {
  uint32_t count;
  Hangul_StepFn slots[Hangul_DispatcherSlots];
};

// What the steps share; the DocInfo reader adds its tables to it.
struct Hangul_DocInfo {
  Edr *document;
  Edr_StyleSheet *sheet;
  Ole_docFile *file;
  uint32_t compressed;
  uint32_t version;
  WenaxContext *ctx;
  Hangul_ParagraphFn parseParagraph;
  Hangul_ParagraphFn parseText;
  Hangul_DocInfoTables tables;
  // The heading kind of the paragraph being built: 1 outline, 2 numbering, 3 bullet, other none.
  uint32_t headingKind;
  // The reading state of the section being read: its group (a claimed handle), its page geometry, the
  // first line segment of the paragraph being read (nine values), the page-number position, and the group
  // at which the last header, footer or page-number control stood (a claimed handle) with a count of the
  // times it changed.
  Edr_Object *section;
  Hangul_PageDef pageDef;
  uint32_t lineSegment[9];
  Hangul_PageNumPos pageNumberPosition;
  Edr_Object *lastHeaderGroup;
  uint32_t headerGroupCount;
  // The span of the control being read, for the readers that take its character shape.
  const Hangul_Span *controlSpan;
};

struct Hangul_Import {
  WenaxContext *ctx;
  Ole_docFile *file;
  uint32_t version;
  Hangul_Edr_Document *builder;
  Hangul_DocInfo *docInfo;
  Hangul_Dispatcher *dispatcher;
  uint32_t compressed;
};

// The steps that the readers of the document information, the character shapes and the body text install
// (slots 1 to 3) and the two paragraph callbacks; an entry left null is an empty slot.
struct Hangul_ImportHooks {
  Hangul_StepFn readDocInfo;           // slot 1
  Hangul_StepFn createFontStyleRules;  // slot 2
  Hangul_StepFn parseContent;          // slot 3
  Hangul_StepFn releaseFontProperties; // what slot 4 frees
  Hangul_StepFn releaseDocInfo;        // what slot 5 frees besides the record
  Hangul_ParagraphFn parseParagraph;
  Hangul_ParagraphFn parseText;
};
// The hooks in force; a later reader fills its entries once at start-up.
Hangul_ImportHooks *Hangul_importHooks(void);

long Hangul_translateFile(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *options, File *file,
                          Edr *document, Edr_Object *root);

long getHangulVersion(Hangul_Import *state);
void setDispatcherHandlers(Hangul_Import *state);
void cleanupHwpDocInfo(Hangul_Import **state);

long Hangul_Dispatcher_initialize(Hangul_Import *state);
void Hangul_Dispatcher_destroy(Hangul_Import *state);
void Hangul_Dispatcher_setHandler(Hangul_Import *state, uint32_t slot, Hangul_StepFn fn);
int Hangul_Dispatcher_isHandlerRegistered(const Hangul_Import *state, uint32_t slot);
long Hangul_Dispatcher_call(Hangul_Import *state, uint32_t slot, Hangul_Import *argument);

// The steps of the slots.
long Hangul_Api_createDocInfo(Hangul_Import *state);
long Hangul_Api_Font_getFontProperties(Hangul_Import *state);
long Hangul_Api_Font_createFontStyleRule(Hangul_Import *state);
long Hangul_Api_parseContent(Hangul_Import *state);
long Hangul_Api_Font_releaseFontProperties(Hangul_Import *state);
long Hangul_Api_releaseDocInfo(Hangul_Import *state);

// The two paragraph callbacks that the first step stores: a paragraph, and a paragraph's text.
long Hangul_Api_parseParagraph(Edr_Object *parent, uint32_t level, Hangul_DocInfo *info, void *content);
long Hangul_Api_parseText(Edr_Object *paragraph, uint32_t level, Hangul_DocInfo *info, void *content);
