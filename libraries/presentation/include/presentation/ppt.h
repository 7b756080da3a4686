// The PPT (PowerPoint 97-2003) importer: the file structure and its atoms, the import entry points, the
// hyperlink table, the text styles and the private data left on slide and shape groups.
#pragma once

#include <cstddef>
#include <cstdint>

struct DocumentAgent;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Escher_stream;
struct File;
struct WenaxContext;
struct PPT_Reader;

// Error codes of the PPT importer.
namespace ppt_err {
constexpr long kNoMemory = 1;
constexpr long kNullArgument = 16;
constexpr long kShutdown = 51;
constexpr long kBadFile = 0x1800;        // not a readable presentation
constexpr long kEncrypted = 0x1801;      // encrypted presentation
constexpr long kNoDocument = 0x1802;     // no "PowerPoint Document" stream
constexpr long kNoCurrentUser = 0x1803;  // no "Current User" stream
constexpr long kBadMasterList = 0x1804;  // a master list record other than a SlidePersistAtom, or texts in it
constexpr long kNoSave = 9;              // save-as is not available
constexpr long kEncryptedEdit = 0x1809;  // a UserEditAtom with an encryption reference
constexpr long kNotParagraph = 0x1806;   // a type atom without a name, or an indent asked of no paragraph
constexpr long kNotEditable = 0x1807;    // no editable object above, or the text type forbids the change
constexpr long kNoSection = 1537;        // no such slide, or no slide id to number a new slide from
}  // namespace ppt_err

// Record types.
namespace ppt_rt {
constexpr uint32_t kDocument = 0x03E8;
constexpr uint32_t kDocumentAtom = 0x03E9;
constexpr uint32_t kSlide = 0x03EE;
constexpr uint32_t kSlideAtom = 0x03EF;
constexpr uint32_t kEnvironment = 0x03F2;
constexpr uint32_t kSlidePersistAtom = 0x03F3;
constexpr uint32_t kMainMaster = 0x03F8;
constexpr uint32_t kSSSlideInfoAtom = 0x03F9;
constexpr uint32_t kExObjList = 0x0409;
constexpr uint32_t kDrawingGroup = 0x040B;
constexpr uint32_t kDrawing = 0x040C;
constexpr uint32_t kList = 0x07D0;
constexpr uint32_t kFontCollection = 0x07D5;
constexpr uint32_t kColorSchemeAtom = 0x07F0;
constexpr uint32_t kBlipCollection9 = 0x07F8;
constexpr uint32_t kBlipEntityAtom = 0x07F9;
constexpr uint32_t kOEPlaceholderAtom = 0x0BC3;
constexpr uint32_t kProgTags = 0x1388;
constexpr uint32_t kProgBinaryTag = 0x138A;
constexpr uint32_t kBinaryTagData = 0x138B;
constexpr uint32_t kOutlineTextRefAtom = 0x0F9E;
constexpr uint32_t kTextHeaderAtom = 0x0F9F;
constexpr uint32_t kTextCharsAtom = 0x0FA0;
constexpr uint32_t kStyleTextPropAtom = 0x0FA1;
constexpr uint32_t kTxMasterStyleAtom = 0x0FA3;
constexpr uint32_t kTextRulerAtom = 0x0FA6;
constexpr uint32_t kTextBytesAtom = 0x0FA8;
constexpr uint32_t kTextSpecialInfoAtom = 0x0FAA;
constexpr uint32_t kStyleTextProp9Atom = 0x0FAC;
constexpr uint32_t kFontEntityAtom = 0x0FB7;
constexpr uint32_t kCString = 0x0FBA;
constexpr uint32_t kExHyperlinkAtom = 0x0FD3;
constexpr uint32_t kExHyperlink = 0x0FD7;
constexpr uint32_t kSlideNumberMCAtom = 0x0FD8;
constexpr uint32_t kHeadersFooters = 0x0FD9;
constexpr uint32_t kHeadersFootersAtom = 0x0FDA;
constexpr uint32_t kTextInteractiveInfoAtom = 0x0FDF;
constexpr uint32_t kSlideListWithText = 0x0FF0;
constexpr uint32_t kInteractiveInfo = 0x0FF2;
constexpr uint32_t kInteractiveInfoAtom = 0x0FF3;
constexpr uint32_t kUserEditAtom = 0x0FF5;
constexpr uint32_t kCurrentUserAtom = 0x0FF6;
constexpr uint32_t kDateTimeMCAtom = 0x0FF7;
constexpr uint32_t kGenericDateMCAtom = 0x0FF8;
constexpr uint32_t kFooterMCAtom = 0x0FFA;
}  // namespace ppt_rt

constexpr uint32_t PPT_TokenPlain = 0xE391C05F;
constexpr uint32_t PPT_TokenEncrypted = 0xF3D1C4DF;
constexpr uint16_t PPT_DocFileVersion = 0x03F4;
constexpr int32_t PPT_DocType = 326;
constexpr int32_t PPT_FileType = 28;

// The CurrentUserAtom: one allocation of lenUserName + 25 bytes owned by the caller.
struct PPT_CurrentUserAtom {
  uint32_t size;
  uint32_t headerToken;
  uint32_t offsetToCurrentEdit;
  uint16_t lenUserName;
  uint16_t docFileVersion;
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint16_t unused;
  uint32_t relVersion;
  char userName[1];  // lenUserName bytes and a zero
};
static_assert(sizeof(PPT_CurrentUserAtom) == 28);

struct PPT_UserEditAtom {
  uint32_t lastSlideIdRef;
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint16_t version;
  uint32_t offsetLastEdit;
  uint32_t offsetPersistDirectory;
  uint32_t docPersistIdRef;
  uint32_t persistIdSeed;
  uint32_t lastView;
  uint32_t unused;
};

struct PPT_DocumentAtom {
  int32_t slideSizeX, slideSizeY;
  int32_t notesSizeX, notesSizeY;
  int32_t serverZoomNumerator, serverZoomDenominator;
  uint32_t notesMasterPersistIdRef;
  uint32_t handoutMasterPersistIdRef;
  uint32_t firstSlideNumber;
  uint32_t slideSizeType;
  uint32_t fSaveWithFonts, fOmitTitlePlace, fRightToLeft, fShowComments;
};

struct PPT_SlideAtom {
  uint32_t geom;
  uint32_t placeholderTypes[8];
  uint32_t masterIdRef;
  uint32_t notesIdRef;
  uint32_t fMasterObjects, fMasterScheme, fMasterBackground;
};

struct PPT_SlidePersistAtom {
  uint32_t persistIdRef;
  uint32_t flags;
  int32_t cTexts;
  uint32_t slideId;
};

struct PPT_Color {
  uint8_t r, g, b, a;
};

// A transition as indices into the word lists of Edr_Section_setTransition.
struct PPT_Transition {
  int32_t slideTime;
  uint32_t soundIdRef;
  int32_t type, direction;
  uint32_t flags;
  int32_t speed;
};

// Atom readers: each reads one body from the stream at its position.
long PPT_readCurrentUserAtom(Escher_stream *stream, PPT_CurrentUserAtom **record);
long PPT_readUserEditAtom(Escher_stream *stream, uint32_t length, PPT_UserEditAtom *record);
long PPT_readDocumentAtom(Escher_stream *stream, PPT_DocumentAtom *record);
long PPT_readSlideAtom(Escher_stream *stream, PPT_SlideAtom *record);
long PPT_readSlidePersistAtom(Escher_stream *stream, PPT_SlidePersistAtom *record);
long PPT_readTextHeaderAtom(Escher_stream *stream, uint32_t *textType);
long PPT_readColorSchemeAtom(Escher_stream *stream, PPT_Color colors[8]);
long PPT_readSSSlideInfoAtom(Escher_stream *stream, PPT_Transition *transition);
long PPT_readCString(Escher_stream *stream, uint32_t length, char16_t **text);
uint32_t PPT_translateTextHeaderAtom(const uint8_t body[4]);
void PPT_translateSlidePersistAtom(const uint8_t body[16], PPT_SlidePersistAtom *record);
// The transition of an effect type, direction and speed byte.
void PPT_translateTransition(uint32_t effectType, uint32_t effectDirection, uint32_t speed, PPT_Transition *transition);

bool PPT_placeholder_is_text(uint32_t type);
const char *PPT_placeholderIDName(uint32_t type);
const char *PPT_SSSlideLayoutFlagName(uint32_t layout);

// The persist table: persistIdSeed + 1 offsets, -1 where absent, filled from the chain of user edits.
long PPT_readPsrTable(Escher_stream *stream, const PPT_UserEditAtom *newest, int32_t **table, uint32_t *count);

// Imports the presentation in the file (always closed) into the document under the parent group.
long PPT_translateFile(WenaxContext *ctx, DocumentAgent *agent, File *file, Edr *document, Edr_Object *parent);
long PPT_translatePage(Edr *document, Edr_Object *page);
long PPT_onDemandCleanup(Edr *document);
void PPT_translationCleanup(Edr *document, void *state);

// The hyperlink table.
struct PPT_Hyperlink {
  char16_t *text;
  uint32_t id;
};
struct PPT_HyperlinkTable {
  PPT_Hyperlink *entries;
  uint32_t count;
  uint32_t capacity;
};
long PPT_addHyperlink(PPT_HyperlinkTable **table, char16_t *text, uint32_t id);
// With text: the id of the first entry with that text; else the text of the first entry with the id. 1 when
// nothing matches.
long PPT_getHyperlink(const PPT_HyperlinkTable *table, const char16_t **text, uint32_t *id);
void PPT_destroyHyperlink(PPT_HyperlinkTable *table);

// Slide and master names: "SlideID-<n>" or, with bit 31, "MasterID-<n>".
long PPT_getEdrSlideId(Edr *document, uint32_t id, uint32_t *atom);
long PPT_getSlideIdForSection(Edr *document, Edr_Object *group, int32_t *id);

// Private data of slide and shape groups.
struct PPT_SlidePrivData {
  int32_t slideId;
  int32_t persistId;
  int32_t isNew;
  int32_t outputPersistId;
  int32_t lastShapeId;
};
struct PPT_ShapePrivData {
  int32_t slideId;
  int32_t groupOffset;
  int32_t shapeOffset;
  int32_t isNew;
  int32_t outputGroupOffset;
  int32_t outputShapeOffset;
};
long PPT_attachSlidePrivData(Edr *document, Edr_Object *group, PPT_SlidePrivData **data);
long PPT_attachShapePrivData(Edr *document, Edr_Object *group, PPT_ShapePrivData **data);
long slidePrivateDataCopier(void *data, void **copy);
char *slidePrivateDataDumper(void *data, Edr_Object *object);
void slidePrivateDataDestroy(void *data);
long shapePrivateDataCopier(void *data, void **copy);
char *shapePrivateDataDumper(void *data, Edr_Object *object);
void shapePrivateDataDestroy(void *data);

// Editing. The text types' permitted edits: bit 0 the text, bit 1 the indent level; 8 for a null pointer or
// atom 0, 0x1806 for an atom without a name, else 0 (with 0 for a name that is no text type).
long PPT_getEditsPermitted(uint32_t *permitted, uint32_t type, Edr *document);
// Installs the presentation's editing operations on the document.
long PPT_Edit_addDocumentCallbacks(Edr *document);
