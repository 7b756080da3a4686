// The state of one PPT import, shared by the file structure, the document walk, the slides and the text.
#pragma once

#include <cstdint>

#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "presentation/ppt.h"
#include "presentation/ppt_text.h"
#include "vml/escher_record.h"

struct Ole_docFile;
struct Ole_stream;
struct Ustrdict;
struct Escher_Iterator;

constexpr int PPT_MaxTexts = 8;
constexpr uint32_t PPT_ScratchSize = 1024;
// The largest persist id: ids have 20 bits.
constexpr uint32_t PPT_MaxPersistId = 0xFFFFF;
// The most masters followed from one slide.
constexpr int PPT_MaxMasterChain = 16;

struct PPT_FontEntry {
  uint32_t charset, flags, fontType, pitch, family;
  char16_t name[33];
};

struct PPT_HeadersFooters {
  uint32_t unread;
  uint32_t hasDate, hasTodayDate, hasUserDate, hasSlideNumber, hasHeader, hasFooter;
  uint32_t formatId;
  char16_t *userDate;
  char16_t *footer;
  char16_t *header;
};

struct PPT_SlideState {
  PPT_SlideAtom atom;
  PPT_HeadersFooters headersFooters;
  uint32_t recordOffset;
  PPT_Color scheme[8];
  uint32_t hasScheme;
  PPT_SlidePersistAtom persist;
  PPT_Transition transition;
  uint32_t textCount;
  uint32_t ignoringText;  // the slide list is past the eighth text
  uint32_t drawingPosition;
  PPT_TextEntry texts[PPT_MaxTexts];
};

struct PPT_Reader {
  WenaxContext *ctx;
  DocumentAgent *agent;
  Edr *document;
  Edr_Object *parent;
  Ole_docFile *ole;
  Ole_stream *userStream;
  Ole_stream *documentStream;
  Ole_stream *pictureStream;
  Escher_stream records;
  Escher_stream pictures;
  PPT_CurrentUserAtom *currentUser;
  PPT_UserEditAtom edit;
  int32_t *persist;
  uint32_t persistCount;
  PPT_DocumentAtom documentAtom;
  uint32_t haveDocumentAtom;
  uint32_t slideCounter;
  PPT_FontEntry *fonts;
  uint32_t fontCount;
  PPT_StyleLevel sheet[PPT_TextTypes][PPT_TextLevels];
  Ustrdict *dictionary;
  uint32_t typeAtoms[PPT_TextTypes];
  uint32_t levelAtoms[PPT_TextLevels];
  PPT_HeadersFooters documentHeadersFooters;
  PPT_SlideState slide;
  uint8_t scratch[PPT_ScratchSize];
  uint32_t scratchInUse;
  PPT_HyperlinkTable *hyperlinks;
  // The hyperlink state of the text being built.
  PPT_HyperlinkRefs *refs;
  uint32_t currentRef;
  uint32_t charPosition;
  uint32_t refsActive;
  uint32_t rangePending;
  uint32_t drawingError;
  Edr_Style_Property scratchProperty;
};

// A claimed group released when the guard goes.
struct PPT_Group {
  Edr *document;
  Edr_Object *object = nullptr;
  ~PPT_Group() {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  }
};

// The import's dictionary atoms.
namespace ppt_atom {
constexpr uint32_t kBlock = 1;
constexpr uint32_t kDrawing = 2;
constexpr uint32_t kMasterBackground = 3;
constexpr uint32_t kMasterObjects = 4;
constexpr uint32_t kMasterScheme = 5;
constexpr uint32_t kSlide = 6;
}  // namespace ppt_atom

// Bounds-checked little-endian reads from a body.
inline uint32_t PPT_u16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t PPT_u32(const uint8_t *p) { return PPT_u16(p) | PPT_u16(p + 2) << 16; }
inline int32_t PPT_i16(const uint8_t *p) { return static_cast<int16_t>(PPT_u16(p)); }
inline int32_t PPT_i32(const uint8_t *p) { return static_cast<int32_t>(PPT_u32(p)); }

// Reads a whole body of n bytes into a new allocation, refusing lengths beyond what the stream holds.
long PPT_readBody(Escher_stream *stream, uint32_t n, uint8_t **body);
// Seeks the record stream to the offset of a persist id.
long PPT_seekPersist(PPT_Reader *state, uint32_t persistId);
// Walks a container child by child without effect, skipping an atom.
long PPT_notProcessed(void *state, Escher_Iterator *iterator, const Escher_RecordHeader *header);

// The document walk.
// The font table of a FontCollection body: one entry per FontEntityAtom, at the index of its instance.
long PPT_parseFontEntities(const uint8_t *body, uint32_t length, PPT_FontEntry **table, uint32_t *count);
long PPT_walkDocument(PPT_Reader *state, uint32_t length);
void PPT_HeadersFooters_reset(PPT_HeadersFooters *hf);
void PPT_HeadersFooters_defaults(PPT_HeadersFooters *hf);
long PPT_headersFooters(PPT_Reader *state, uint32_t length, PPT_HeadersFooters *hf);
void PPT_slide_finalise(PPT_Reader *state);
void PPT_SlideState_reset(PPT_Reader *state);

// Slides and masters.
struct PPT_MasterState {
  PPT_Reader *reader;
  uint32_t drawingPosition;
  PPT_Color scheme[8];
  uint32_t hasScheme;
  PPT_SlideAtom atom;
  uint32_t slideId;
};
long PPT_Document_initialise(PPT_Reader *state);
long PPT_createEdrSlide(PPT_Reader *state, Edr_Object *group);
long PPT_makeSlideGroup(PPT_Reader *state, Edr_Object **group);
long PPT_createMasterSlide(PPT_Reader *state, PPT_MasterState *master);
long PPT_readDgg(PPT_Reader *state);
long PPT_readCb(void *user, uint8_t **buffer, uint32_t n);
void PPT_doneCb(void *user, uint8_t *buffer);
void PPT_indentCb(void *user, int32_t delta);
long anchorCb(void *user, uint32_t length, Edr_StyleRule *rule);
long dataCb(void *user, uint32_t length, Edr_Object *group, uint8_t **extra, int32_t *extraLength);
long slideShapeCb(void *user, Edr *document, Edr_Object *group, int32_t groupOffset, int32_t shapeOffset);

// Text styles.
void PPT_StyleSheet_initialise(PPT_Reader *state);
void PPT_StyleSheet_reset(PPT_Reader *state);
void PPT_StyleSheet_complete(PPT_Reader *state);
long PPT_StyleSheet_flush(PPT_Reader *state, uint32_t masterAtom);
long PPT_readTxMasterStyleAtom(PPT_Reader *state, const Escher_RecordHeader *header);
long PPT_addParaStyle(PPT_Reader *state, const PPT_ParaStyle *style, Edr_StyleRule *rule);
long PPT_addCharStyle(PPT_Reader *state, const PPT_CharStyle *style, Edr_StyleRule *rule);
long addColorProperty(PPT_Reader *state, Edr_StyleRule *rule, uint32_t color);
long PPT_getTextTypeRefs(uint32_t *atoms, Edr *document);
long PPT_getTextLevelRefs(uint32_t *atoms, Edr *document);
extern const char *const PPT_TextTypeNames[PPT_TextTypes];
extern const char *const PPT_TextLevelNames[PPT_TextLevels];

// Text boxes.
// Whether private data of that copier is the property bytes a paragraph or span was read with.
bool PPT_isRawTextData(Edr_PrivCopyFn copy);
long textCb(void *user, uint32_t length, Edr_Object *group, uint8_t **extra, int32_t *extraLength);
long PPT_addHyperlinkRef(PPT_Reader *state, PPT_HyperlinkRefs *list, const uint8_t *body, uint32_t length);
void PPT_setHyperlinkRange(PPT_Reader *state, PPT_HyperlinkRefs *list, const uint8_t *body, uint32_t length);
void PPT_resetHyperlinkRefs(PPT_Reader *state, PPT_HyperlinkRefs *list);
long PPT_create_text(PPT_Reader *state, const PPT_CharRun *run, Edr_Object *paragraph, const char16_t *text,
                     size_t length);
long PPT_setHyperLinkEdr(PPT_Reader *state, Edr_Object *span);
