// The DOC reader's state and entry: the error codes of the reader, the sub-documents of the one character
// space, the file information block of both file generations, the reader state of one import with its
// tables, the stream and little-endian read helpers, the error policy of the import, and the table builders
// in the order the import runs them.
//
// A reader state is made zeroed by wordDocInfo_create and freed by wordDocInfo_destroy, which closes its
// streams and compound file and frees every table it holds. Every other reader call takes the state last.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct File;
struct Edr;
struct Edr_Object;
struct Ole_docFile;
struct Ole_stream;
struct MSWord_Edr_Document;

// ---- Error codes --------------------------------------------------------------------------------------------

constexpr long MSWord_Err_NoMemory = 1;
// The table stream is missing; as an import result: some section failed with a recoverable error.
constexpr long MSWord_Err_TableStream = 3840;
constexpr long MSWord_Err_CpNotInPiece = 3841;
// A file offset lies in no piece, or there are no pieces.
constexpr long MSWord_Err_FcNotInPiece = 3842;
// No paragraph end at or after a CP in the current sub-document.
constexpr long MSWord_Err_NoParagraphEnd = 3843;
// A lookup found nothing (bin table, disk page run, piece, section), or a table is shorter than its own
// counts say.
constexpr long MSWord_Err_NotFound = 3844;
// The file information block starts with neither Word magic.
constexpr long MSWord_Err_BadMagic = 3845;
constexpr long MSWord_Err_Encrypted = 3846;
constexpr long MSWord_Err_ListIndex = 3849;
// No list definition with the list id that an override names.
constexpr long MSWord_Err_NoListDefinition = 3850;
// A field or text-box table cannot be read whole.
constexpr long MSWord_Err_FieldTable = 3851;
// A sub-document index outside 0 to 7, or 3.
constexpr long MSWord_Err_SubDocument = 3852;
// No shape address at a CP.
constexpr long MSWord_Err_NoFspa = 3853;
constexpr long MSWord_Err_TextBoxIndex = 3854;
constexpr long MSWord_Err_FontTable = 3859;
// The section table's length is not 4 + 16n.
constexpr long MSWord_Err_SectionTable = 3861;
// The list table is shorter than its list headers.
constexpr long MSWord_Err_ListTable = 3862;
// A list's number text refers to a level that does not exist.
constexpr long MSWord_Err_ListLevel = 3863;
// The style sheet header is shorter than 14 bytes.
constexpr long MSWord_Err_StyleSheetHeader = 3864;
constexpr long MSWord_Err_StyleSheet = 3865;
constexpr long MSWord_Err_StyleIndex = 3866;
// The Office Art shape callback was called without its reader state.
constexpr long MSWord_Err_NoShapeRecord = 3868;
// A picture header whose size is not its file generation's, one the Data stream does not hold whole, and
// the two kinds of picture that are not read (mm 98 and 99).
constexpr long MSWord_Err_PictureHeader = 3884;
constexpr long MSWord_Err_ShortPicture = 3885;
constexpr long MSWord_Err_PictureKind98 = 3886;
constexpr long MSWord_Err_PictureKind99 = 3887;
// No Data stream for a picture, or a shape address asked for in a story other than the main text or the
// headers.
constexpr long MSWord_Err_NoDataStream = 3891;
constexpr long MSWord_Err_NoFieldCharacter = 3902;

// Codes of other layers that the import's error policy treats apart.
constexpr long MSWord_Err_Stopped = 51;         // the thread was asked to stop
constexpr long MSWord_Err_TornDown = 1546;      // the document is being torn down

// ---- Sub-documents --------------------------------------------------------------------------------------------

// All text of a file lies in one character-position space, the sub-documents one after the other.
enum MSWord_SubDocument : int32_t {
  MSWord_SubDoc_Main = 0,
  MSWord_SubDoc_Footnotes = 1,
  MSWord_SubDoc_Headers = 2,
  MSWord_SubDoc_Macros = 3,
  MSWord_SubDoc_Annotations = 4,
  MSWord_SubDoc_Endnotes = 5,
  MSWord_SubDoc_TextBoxes = 6,
  MSWord_SubDoc_HeaderTextBoxes = 7,
};
constexpr int MSWord_SubDocumentCount = 8;

// ---- File information block -----------------------------------------------------------------------------------

// The magic of the two file generations.
constexpr uint16_t MSWord_Word97Ident = 0xA5EC;
constexpr uint16_t MSWord_Word6Ident = 0xA5DC;
// The creator magic a Word 6 or 95 file is given, which its own block does not hold.
constexpr uint16_t MSWord_Word6CreatorMagic = 0x6A62;

// Bits of the FIB's flags word.
namespace msword_fib {
constexpr uint16_t kComplex = 1u << 2;
constexpr uint16_t kEncrypted = 1u << 8;
constexpr uint16_t kWhichTableStream = 1u << 9;
constexpr uint16_t kReadOnlyRecommended = 1u << 10;
constexpr uint16_t kWriteReservation = 1u << 11;
constexpr uint16_t kFarEast = 1u << 14;
// The Word 6 character-set word that marks a Macintosh file.
constexpr uint16_t kMacintoshCharacterSet = 256;
// The three counted arrays of a Word 97 block, as far as the reader keeps them.
constexpr uint16_t kWords = 14;
constexpr uint16_t kLongs = 22;
constexpr uint16_t kPairs = 93;
// fibRgW: the creator magic first, lidFE last.
constexpr int kRgWMagicCreated = 0;
constexpr int kRgWLidFE = 13;
constexpr uint32_t kBaseBytes = 32;
constexpr uint32_t kWord6Bytes = 682;
}  // namespace msword_fib

// The (fc, lcb) pairs of the block in file order; ftModified, the 88th, is a file time and not kept.
#define MSWORD_FIB_PAIRS(PAIR, SKIP)                                                                             \
  PAIR(StshfOrig) PAIR(Stshf) PAIR(PlcffndRef) PAIR(PlcffndTxt) PAIR(PlcfandRef) PAIR(PlcfandTxt) PAIR(PlcfSed) \
  PAIR(PlcPad) PAIR(PlcfPhe) PAIR(SttbfGlsy) PAIR(PlcfGlsy) PAIR(PlcfHdd) PAIR(PlcfBteChpx) PAIR(PlcfBtePapx)  \
  PAIR(PlcfSea) PAIR(SttbfFfn) PAIR(PlcfFldMom) PAIR(PlcfFldHdr) PAIR(PlcfFldFtn) PAIR(PlcfFldAtn)              \
  PAIR(PlcfFldMcr) PAIR(SttbfBkmk) PAIR(PlcfBkf) PAIR(PlcfBkl) PAIR(Cmds) PAIR(PlcMcr) PAIR(SttbfMcr)          \
  PAIR(PrDrvr) PAIR(PrEnvPort) PAIR(PrEnvLand) PAIR(Wss) PAIR(Dop) PAIR(SttbfAssoc) PAIR(Clx) PAIR(PlcfPgdFtn)  \
  PAIR(AutosaveSource) PAIR(GrpXstAtnOwners) PAIR(SttbfAtnBkmk) PAIR(PlcfdoaMom) PAIR(PlcfdoaHdr)              \
  PAIR(PlcSpaMom) PAIR(PlcSpaHdr) PAIR(PlcfAtnBkf) PAIR(PlcfAtnBkl) PAIR(Pms) PAIR(FormFldSttbs)                \
  PAIR(PlcfendRef) PAIR(PlcfendTxt) PAIR(PlcfFldEdn) PAIR(PlcfpgdEdn) PAIR(DggInfo) PAIR(SttbfRMark)            \
  PAIR(SttbCaption) PAIR(SttbAutoCaption) PAIR(PlcfWkb) PAIR(PlcfSpl) PAIR(PlcftxbxTxt) PAIR(PlcfFldTxbx)      \
  PAIR(PlcfHdrtxbxTxt) PAIR(PlcffldHdrTxbx) PAIR(StwUser) PAIR(SttbTtmbd) PAIR(CookieData)                      \
  PAIR(PgdMotherOldOld) PAIR(BkdMotherOldOld) PAIR(PgdFtnOldOld) PAIR(BkdFtnOldOld) PAIR(PgdEdnOldOld)          \
  PAIR(BkdEdnOldOld) PAIR(SttbfIntlFld) PAIR(RouteSlip) PAIR(SttbSavedBy) PAIR(SttbFnm) PAIR(PlfLst)            \
  PAIR(PlfLfo) PAIR(PlcfTxbxBkd) PAIR(PlcfTxbxHdrBkd) PAIR(DocUndoWord9) PAIR(RgbUse) PAIR(Usp) PAIR(Uskf)      \
  PAIR(PlcupcRgbUse) PAIR(PlcupcUsp) PAIR(SttbGlsyStyle) PAIR(Plgosl) PAIR(Plcocx) PAIR(PlcfBteLvc)             \
  SKIP(ftModified) PAIR(PlcfLvcPre10) PAIR(PlcfAsumy) PAIR(PlcfGram) PAIR(SttbListNames) PAIR(SttbfUssr)

// The FIB in memory, in the Word 97 layout for both generations; all zero before either reader runs.
struct FIB {
  // FibBase.
  uint16_t wIdent;
  uint16_t nFib;
  uint16_t nProduct;
  uint16_t lid;
  int16_t pnNext;
  uint16_t flags;
  uint16_t nFibBack;
  uint32_t lKey;
  uint8_t envr;
  uint8_t flags2;
  uint16_t reserved3;  // Word 6: the character set chs
  uint16_t reserved4;  // Word 6: chsTables
  uint32_t fcMin;
  uint32_t fcMac;
  // The 16-bit words.
  uint16_t csw;
  uint16_t fibRgW[msword_fib::kWords];
  // The 32-bit words.
  uint16_t cslw;
  uint32_t cbMac;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t ccpText;
  uint32_t ccpFtn;
  uint32_t ccpHdd;
  uint32_t ccpMcr;
  uint32_t ccpAtn;
  uint32_t ccpEdn;
  uint32_t ccpTxbx;
  uint32_t ccpHdrTxbx;
  uint32_t pnFbpChpFirst;
  uint32_t pnChpFirst;
  uint32_t cpnBteChp;
  uint32_t pnFbpPapFirst;
  uint32_t pnPapFirst;
  uint32_t cpnBtePap;
  uint32_t pnFbpLvcFirst;
  uint32_t pnLvcFirst;
  uint32_t cpnBteLvc;
  uint32_t fcIslandFirst;
  uint32_t fcIslandLim;
  // The (fc, lcb) pairs.
  uint16_t cbRgFcLcb;
#define MSWORD_FIB_MEMBER(name) \
  uint32_t fc##name;            \
  uint32_t lcb##name;
#define MSWORD_FIB_NOTHING(name)
  MSWORD_FIB_PAIRS(MSWORD_FIB_MEMBER, MSWORD_FIB_NOTHING)
#undef MSWORD_FIB_MEMBER
#undef MSWORD_FIB_NOTHING
};

// ---- Records of the reader state --------------------------------------------------------------------------------

// The document properties: every field of the four ranges the reader takes from the file, in file order;
// all zero until the DOP is read. Words whose meaning the import does not consult are carried as read.
struct DOP {
  // 0x00
  uint8_t fFacingPages;
  uint8_t fWidowControl;
  uint8_t fPMHMainDoc;
  uint8_t grfSuppression;
  uint8_t fpc;
  uint8_t grpfIhdt;
  // 0x02
  uint8_t rncFtn;
  uint16_t nFtn;
  uint16_t flags04;  // fOutlineDirtySave to fRevMarking
  // 0x06
  uint8_t fBackup;
  uint8_t fExactCWords;
  uint8_t fPagHidden;
  uint8_t fPagResults;
  uint32_t fLockAtn;
  uint8_t fMirrorMargins;
  uint8_t fDfltTrueType;
  uint8_t fPagSuppressTopSpacing;
  uint32_t fProtEnabled;
  uint8_t fDispFormFldSel;
  uint8_t fRMView;
  uint8_t fRMPrint;
  uint32_t fLockRev;
  uint8_t fEmbedFonts;
  // 0x08
  uint16_t copts60;
  uint16_t dxaTab;
  uint16_t wSpare;
  uint16_t dxaHotZ;
  uint16_t cConsecHypLim;
  uint16_t wSpare2;
  uint16_t nRevision;
  uint32_t tmEdited;
  uint32_t cWords;
  uint32_t cCh;
  uint16_t cPg;
  uint32_t cParas;
  uint8_t rncEdn;
  uint16_t nEdn;
  uint16_t flags36;  // epc, nfcFtnRef, nfcEdnRef, fPrintFormData, fSaveFormData, fShadeFormData, fWCFtnEdn
  uint32_t cLines;
  uint32_t cWordsFtnEdn;
  uint32_t cChFtnEdn;
  uint16_t cPgFtnEdn;
  uint32_t cParasFtnEdn;
  uint32_t cLinesFtnEdn;
  int32_t lKeyProtDoc;
  uint16_t flags52;  // wvkSaved, wScaleSaved, zkSaved, fRotateFontW6, iGutterPos
  // 0x54: the compatibility flags, the first 12 seeded from the Word 6 options.
  uint32_t compatibility;
  // 0x58
  uint16_t adt;
  uint16_t typography;
  uint16_t cchFollowingPunct;
  uint16_t cchLeadingPunct;
  char16_t rgxchFPunct[101];
  char16_t rgxchLPunct[51];
  uint16_t grid[5];  // xaGrid, yaGrid, dxaGrid, dyaGrid, the display flags
  uint16_t lvl;
  uint16_t words19C[3];
  uint32_t longs1A2[6];
  uint8_t spare1BA[30];
  uint32_t longs1D8[5];
  uint16_t nfcFtnRef2;
  uint16_t nfcEdnRef2;
  uint16_t hpsZoomFontPag;
  uint16_t dywDispPag;
  // Bit 2 of the word at 0x200: paragraph spacing does not collapse as web pages collapse it.
  uint8_t fDontUseHTMLAutoSpacing;
};

// The style sheet header: its ten 16-bit fields in file order, absent ones 0.
struct STSHI {
  uint16_t cstd;
  uint16_t cbSTDBaseInFile;
  uint16_t fStdStylenamesWritten;
  uint16_t stiMaxWhenSaved;
  uint16_t istdMaxFixedWhenSaved;
  uint16_t nVerBuiltInNamesWhenSaved;
  uint16_t ftcAsci;
  uint16_t ftcFE;
  uint16_t ftcOther;
  uint16_t ftcBi;
};

// One font of the font table.
struct FontEntry {
  uint8_t prq;
  uint8_t fTrueType;
  uint8_t ff;
  uint16_t wWeight;
  uint8_t chs;
  uint8_t panose[10];
  uint32_t fs[6];
  char16_t *name;  // owned
};

// One section of the section table: its CP range and a copy of its SEPX {u16 cb, modifiers}, or null.
struct SectionEntry {
  uint32_t start;
  uint32_t end;
  uint8_t *sepx;
};

// The text reader's buffered block: whether the bytes are UTF-16 already, their count and the CP they
// start at.
struct MSWord_TextCache {
  int32_t isUnicode;
  uint32_t length;
  uint8_t *bytes;
  uint32_t startCp;
};

struct StyleEntry;
struct BookmarkTable;
struct ListDefinition;
struct ListOverride;
struct Escher;

// The field tables, one per sub-document that has fields: main text, headers, footnotes, annotations,
// endnotes, text boxes and header text boxes.
constexpr int MSWord_FieldTableCount = 7;
// The text-box tables: the main and header stories, and the break tables of their linked boxes.
constexpr int MSWord_TextBoxTableCount = 4;

// The state of one DOC import. Members in order.
struct wordDocInfo {
  WenaxContext *ctx;
  MSWord_Edr_Document *edrDocument;
  Ole_docFile *oleFile;
  // The streams; in Word 6 and 95 files all three are the WordDocument stream. The table and Data streams
  // of a Word 97 file may be absent.
  Ole_stream *wordDocument;
  Ole_stream *table;
  Ole_stream *data;
  FIB fib;
  DOP dop;
  STSHI stshi;
  uint8_t *styleSheet;
  uint32_t styleSheetLength;
  // Where each slot of the sheet starts (at its cbStd), 0 for a slot that is empty or not there.
  uint32_t *styleSlots;
  FontEntry *fonts;
  uint32_t fontCount;
  uint16_t symbolFont;     // 0xFFFF when the table has no "Symbol"
  uint16_t wingdingsFont;  // 0xFFFF when the table has no "Wingdings"
  BookmarkTable *bookmarks;
  StyleEntry *styles;
  uint16_t cstd;
  uint16_t defaultParagraphStyle;  // the style whose sti is 0
  uint16_t defaultCharacterStyle;  // the style whose sti is 65
  int32_t lastTableStyle;
  SectionEntry *sections;
  uint32_t sectionCount;
  uint16_t word6HeaderBase;
  uint16_t headerFlags;
  uint32_t sectionsStarted;
  // The bin tables: FC[count + 1] then the page numbers[count]; every page in table order, 512 bytes each;
  // the page a lookup found last.
  uint32_t *papxBte;
  uint32_t papxCount;
  uint8_t *papxPages;
  uint8_t *papxPage;
  uint32_t *chpxBte;
  uint32_t chpxCount;
  uint8_t *chpxPages;
  uint8_t *chpxPage;
  // The Clx as read, a pointer per Prc at its {u16 cb, modifiers}, a copy of the PlcPcd and its piece count.
  uint8_t *clx;
  uint8_t **prcs;
  uint32_t prcCount;
  uint8_t *plcPcd;
  uint32_t pieceCount;
  uint8_t *plcfhdd;
  uint32_t plcfhddLength;
  MSWord_TextCache text;
  int32_t subDocument;
  uint32_t subDocumentStart[MSWord_SubDocumentCount + 1];
  ListDefinition *lists;
  uint32_t listCount;
  ListOverride *overrides;
  uint32_t overrideCount;
  uint8_t *fieldTables[MSWord_FieldTableCount];
  uint32_t fieldCounts[MSWord_FieldTableCount];
  uint8_t *textBoxTables[MSWord_TextBoxTableCount];
  uint32_t textBoxCounts[MSWord_TextBoxTableCount];
  int32_t linkedTextBoxes;
  uint8_t *spaTables[2];  // the shape addresses of the main text and of the headers
  uint32_t spaCounts[2];
  uint8_t *dggInfo;
  uint32_t dggInfoLength;
  Escher *escher;
  // Whether the CP array of the pieces and the FC arrays of the bin tables ascend, which lets their
  // lookups bisect instead of scanning.
  uint8_t piecesAscend;
  uint8_t papxAscend;
  uint8_t chpxAscend;
};

// ---- The state, its streams and the FIB ------------------------------------------------------------------------

long wordDocInfo_create(wordDocInfo **info);
// Accepts null.
void wordDocInfo_destroy(wordDocInfo *info);

// Opens the WordDocument stream and reads the FIB by its magic (3845 for any other); a Word 97 file's table
// stream is "1Table" or "0Table" by the FIB's flag and its "Data" stream follows, each left absent when
// the file has none; then the sub-document starts. The compound file must be open.
long openDocumentStreamsAndFIB(wordDocInfo *info);
void closeDocumentStreams(wordDocInfo *info);

// The FIB readers: 0, 1 or the stream's error.
long readFibBase(wordDocInfo *info, uint32_t *offset);
long readWord80FIB(wordDocInfo *info);
long readWord60FIB(wordDocInfo *info);

// Whether the file is of the Word 97 to 2003 generation.
inline bool MSWord_isWord97(const wordDocInfo *info) { return info->fib.wIdent == MSWord_Word97Ident; }
// The end of the current sub-document, the bound of every lookup that walks the text.
uint32_t MSWord_currentSubDocumentEnd(const wordDocInfo *info);

// Little-endian values at a cursor, which moves past them; the NoInc forms leave the pointer alone. The
// caller makes sure the bytes are there.
uint16_t readUint16(const uint8_t **cursor);
int16_t readInt16(const uint8_t **cursor);
uint32_t readUint32(const uint8_t **cursor);
int32_t readInt32(const uint8_t **cursor);
uint16_t readUint16NoInc(const uint8_t *p);
int16_t readInt16NoInc(const uint8_t *p);
uint32_t readUint32NoInc(const uint8_t *p);
int32_t readInt32NoInc(const uint8_t *p);

// Reads length bytes at offset of a stream into a new block (the caller's to free); a range past the
// stream's end gives the stream's error before anything is allocated. A missing stream gives 3840.
long MSWord_readStreamBytes(Ole_stream *stream, uint32_t offset, uint32_t length, uint8_t **bytes);

// The error policy of the import: 0 passes; 1, 51 and 1546 clear what was held and stop; any other code is
// held (replacing an earlier one) and the import goes on.
long MSWord_suppressError(long err, long *held);

// ---- The tables of an import -----------------------------------------------------------------------------------

// The import builds them in this order, with the piece table (msword/piece.h) after the sections and the bin
// tables (msword/bte.h) after the bookmarks.
long buildDOP(wordDocInfo *info);
long readPlcfhdd(wordDocInfo *info);
long buildSectionProperties(wordDocInfo *info);
long buildFontTable(wordDocInfo *info);
long buildBookmarksTable(wordDocInfo *info);
long buildLists(wordDocInfo *info);
long buildFieldPlcfs(wordDocInfo *info);
long buildStyles(wordDocInfo *info);
long buildTextBoxPlcfs(wordDocInfo *info);
// The Office Art tables, read once the model is set up.
long buildEscherInfo(wordDocInfo *info);

// ---- The import ---------------------------------------------------------------------------------------------------

struct DocumentAgent;
struct Wenax_AgentLoadData;

// The DOC agent's translate: the file into the document under the root; always closes the file. 0, a hard
// error, or 3840 when some section failed and the rest was built.
long Msword_translateDocument(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loaderArgument,
                              File *file, Edr *document, Edr_Object *rootGroup);
// The translate the DOC agent installs: as Msword_translateDocument, except that a document some of whose
// sections failed (3840) is kept as built and succeeds, in order that what could be read is converted.
long Msword_translateForAgent(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loaderArgument,
                              File *file, Edr *document, Edr_Object *rootGroup);
// The section loop: each section of the table within the main text into the model. A hard error stops it;
// else 3840 when a section failed.
long parseDocument(wordDocInfo *info);
// Declares every font of the table whose name is not empty to the document, in table order.
long declareFonts(wordDocInfo *info, Edr *document);
// Attaches the carry-over data that save-as and editing read to the document's root.
long Msword_addPrivData(wordDocInfo *info, Edr *document);
