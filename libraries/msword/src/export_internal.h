// The state of one DOC save and the steps of the save that the writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "msword/export.h"
#include "pal/bytes.h"
#include "pal/mem.h"

struct Ole_stream;
struct MSWord_ExportContext;
struct Export_List;
struct Export_Lvl;
struct Edr_StyleRule;

// The file information block as written: the fields the writer sets, by name, and the 93 fc/lcb pairs by
// their 1-based number.
struct MSWord_ExportFib {
  static constexpr int kPairs = 93;
  static constexpr int kShorts = 14;
  static constexpr int kLongs = 22;
  uint16_t wIdent, nFib, nProduct, lid, pnNext, flags, nFibBack;
  uint32_t lKey;
  uint8_t envr, flagByte;
  uint16_t chs, chsTables;
  uint32_t fcMin, fcMac;
  uint16_t csw;
  uint16_t shorts[kShorts];  // wMagicCreated to lidFE
  uint16_t cslw;
  uint32_t longs[kLongs];  // cbMac to fcIslandLim
  uint16_t cbRgFcLcb;
  uint32_t pairs[kPairs][2];
  uint16_t cswNew;
};

namespace msword_export {

// A growing buffer of little-endian numbers, sprms and Office Art record headers; a failed growth marks it
// failed and later writes do nothing. It frees what it holds unless the bytes are handed over.
struct ByteBuffer {
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  size_t capacity = 0;
  bool failed = false;
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer &) = delete;
  ByteBuffer &operator=(const ByteBuffer &) = delete;
  ~ByteBuffer() { Pal_Mem_free(bytes); }
  void put(const void *b, uint32_t n) {
    if (failed || n == 0) return;
    const size_t wanted = static_cast<size_t>(length) + n;
    if (wanted > UINT32_MAX) {
      failed = true;
      return;
    }
    if (wanted > capacity) {
      size_t grownCapacity = capacity == 0 ? 256 : capacity;
      while (grownCapacity < wanted) grownCapacity *= 2;
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(bytes, grownCapacity));
      if (grown == nullptr) {
        failed = true;
        return;
      }
      bytes = grown;
      capacity = grownCapacity;
    }
    std::memcpy(bytes + length, b, n);
    length = static_cast<uint32_t>(wanted);
  }
  void u8(uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v);
    put(&b, 1);
  }
  void u16(uint32_t v) {
    uint8_t b[2];
    pal::le::put16(b, v);
    put(b, 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4];
    pal::le::put32(b, v);
    put(b, 4);
  }
  void sprm8(uint16_t sprm, uint32_t v) {
    u16(sprm);
    u8(v);
  }
  void sprm16(uint16_t sprm, uint32_t v) {
    u16(sprm);
    u16(v);
  }
  // An Office Art record header.
  void header(uint32_t ver, uint32_t instance, uint32_t type, uint32_t size) {
    u16((ver & 0x0F) | (instance & 0x0FFF) << 4);
    u16(type);
    u32(size);
  }
  // Hands the bytes over.
  uint8_t *release() {
    uint8_t *b = bytes;
    bytes = nullptr;
    capacity = 0;
    return b;
  }
};

}  // namespace msword_export

// Indexes into the long array, and the fc/lcb pairs by number.
namespace msword_export_fib {
constexpr int kCbMac = 0, kCcpText = 3, kCcpFtn = 4, kCcpHdd = 5, kCcpMcr = 6, kCcpAtn = 7, kCcpEdn = 8,
              kCcpTxbx = 9, kCcpHdrTxbx = 10, kPnFbpChpFirst = 11, kPnChpFirst = 12, kCpnBteChp = 13,
              kPnFbpPapFirst = 14, kPnPapFirst = 15, kCpnBtePap = 16, kPnFbpLvcFirst = 17;
constexpr int kLidFE = 13;  // in the short array
constexpr int kStshfOrig = 1, kStshf = 2, kPlcfSed = 7, kPlcfHdd = 12, kPlcfBteChpx = 13, kPlcfBtePapx = 14,
              kSttbfFfn = 16, kPlcfFldMom = 17, kPlcfFldHdr = 18, kSttbfBkmk = 22, kPlcfBkf = 23, kPlcfBkl = 24,
              kDop = 32, kClx = 34, kPlcSpaMom = 41, kPlcSpaHdr = 42, kDggInfo = 51, kPlcftxbxTxt = 57,
              kPlcfFldTxbx = 58, kPlcfHdrtxbxTxt = 59, kPlcffldHdrTxbx = 60, kPlfLst = 74, kPlfLfo = 75,
              kPlcfTxbxBkd = 76, kPlcfTxbxHdrBkd = 77, kSttbListNames = 92;
constexpr uint32_t kFcMin = 1024;
constexpr uint16_t kReadOnlyRecommended = 0x0400;
constexpr uint16_t kFarEast = 0x4000;
}  // namespace msword_export_fib

// The document properties as written; every other byte of the 500 is zero.
struct MSWord_ExportDop {
  static constexpr uint32_t kBytes = 500;
  uint16_t flags;  // bit 0 fFacingPages
  uint16_t footnotes;
  uint16_t dxaTab;
  uint32_t dttmCreated;
  uint32_t dttmRevised;
  // The word at offset 6 (fLockAtn bit 4, fProtEnabled bit 9, fLockRev bit 14) and lKeyProtDoc at 0x4E.
  uint16_t protection;
  int32_t lKeyProtDoc;
};

// A piece of the output: always one, over all the text from fc 1024.
struct MSWord_ExportPcd {
  uint32_t cpStart;
  uint32_t cpLim;
  uint16_t flags;
  uint32_t fc;
  uint16_t prm;
};

// One text box of a story in the text-box tables: a registered box (1, 0, not reusable) or an empty slot
// (the previous empty slot and the number of empty slots before it, reusable), its shape and its end.
struct MSWord_ExportTxbxs {
  int32_t first;
  int32_t second;
  uint16_t reusable;
  uint32_t shapeId;
  uint32_t cpEnd;
};

// A floating drawn object: its shape, its rectangle in twips, its anchors and wrapping, its anchor cp.
struct MSWord_ExportFspa {
  uint32_t spid;
  int32_t xaLeft, yaTop, xaRight, yaBottom;
  uint16_t flags;
  int32_t cp;
};

struct Export_Hdd;

// A growable list of property modifiers.
struct Export_Grpprl {
  uint8_t *bytes;
  uint32_t length;
};
long Export_Grpprl_create(Export_Grpprl **list);
void Export_Grpprl_destroy(Export_Grpprl *list);
// 1 when out of memory, the list as it was.
long Export_Grpprl_addPrl(Export_Grpprl *list, const uint8_t *bytes, uint32_t length);
uint32_t Export_Grpprl_get(const Export_Grpprl *list, const uint8_t **bytes, uint32_t *length);
void Export_Grpprl_removeAll(Export_Grpprl *list);
long Export_Grpprl_copy(const Export_Grpprl *list, Export_Grpprl **copy);
long Export_Grpprl_append(Export_Grpprl *list, const Export_Grpprl *other);
// 1 when the lengths differ, else the comparison of the bytes (0 equal).
int Export_Grpprl_cmp(const Export_Grpprl *a, const Export_Grpprl *b);

// The style sheet as written: the source's styles by their istd, with the styles the save met that the
// source did not have appended, each style's properties written against its base style's.
struct Export_Stshi {
  uint16_t cstd;
  uint16_t cbSTDBaseInFile;
  uint16_t flags;  // bit 0 fStdStylenamesWritten
  uint16_t stiMaxWhenSaved;
  uint16_t istdMaxFixedWhenSaved;
  uint16_t nVerBuiltInNamesWhenSaved;
  uint16_t rgftcStandardChpStsh[3];
};
long Export_Stshi_create(Export_Stshi **stshi);
void Export_Stshi_destroy(Export_Stshi *stshi);
void Export_Stshi_setCstd(Export_Stshi *stshi, uint16_t cstd);
uint16_t Export_Stshi_getCstd(const Export_Stshi *stshi);
void Export_Stshi_setCbSTDBaseInFile(Export_Stshi *stshi, uint16_t cb);
void Export_Stshi_setIstdMaxFixedWhenSaved(Export_Stshi *stshi, uint16_t istd);
uint16_t Export_Stshi_getIstdMaxFixedWhenSaved(const Export_Stshi *stshi);
void Export_Stshi_setStiMaxWhenSaved(Export_Stshi *stshi, uint16_t sti);
void Export_Stshi_setNVerBuiltInNamesWhenSaved(Export_Stshi *stshi, uint16_t n);
void Export_Stshi_setFStdStylenamesWritten(Export_Stshi *stshi, int written);
void Export_Stshi_setRgFtc(Export_Stshi *stshi, int index, uint16_t ftc);
// u16 18 and the nine words.
long Export_Stshi_writeSTSHI(const Export_Stshi *stshi, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

// One style as written: sti, flags, sgc and base in the base word, cupx and istdNext in the next word, its
// name and at most two UPXs (the first of a paragraph style with its istd).
struct Export_Std {
  uint32_t base;
  uint16_t next;
  uint16_t bchUpe;
  uint16_t grfstd;
  char16_t *name;
  int32_t nameLength;
  struct {
    Export_Grpprl *grpprl;
    int32_t istd;
  } upx[2];
};
long Export_Std_create(Export_Std **std);
void Export_Std_destroy(Export_Std *std);
void Export_Std_setSti(Export_Std *std, uint32_t sti);
uint32_t Export_Std_getSti(const Export_Std *std);
void Export_Std_setSgc(Export_Std *std, uint32_t sgc);
void Export_Std_setIstdBase(Export_Std *std, uint32_t istd);
void Export_Std_setIstdNext(Export_Std *std, uint32_t istd);
long Export_Std_setXstzName(Export_Std *std, const char16_t *name);
// Each takes the list over and fills the next of the two UPXs; 16 when both are taken (the list freed).
long Export_Std_addPapxUpx(Export_Std *std, int32_t istd, Export_Grpprl *grpprl);
long Export_Std_addChpxUpx(Export_Std *std, Export_Grpprl *grpprl);
// cbStd and the STD with its pad bytes.
long Export_Std_writeSTD(const Export_Std *std, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

struct Export_StyleSlot {
  int32_t sti;  // 4095 an empty slot
  int32_t istdBase;
  int32_t sgc;  // 1 paragraph, 2 character
  char16_t *name;  // owned
  int32_t paragraphRule;
  int32_t characterRule;
};

struct Export_Stylesheet {
  MSWord_ExportContext *context;
  Export_Stshi *stshi;
  int32_t count;
  int32_t spare;
  Export_StyleSlot *entries;
};

constexpr int32_t kExportNoStyle = 4095;
constexpr int32_t kExportUserStyle = 4094;

// The property modifiers the converter knows, zero-terminated, in the order they are written.
extern const uint32_t _chpSprms[];
extern const uint32_t _papSprms[];

long Export_Stylesheet_create(MSWord_ExportContext *context, Export_Stylesheet **sheet);
void Export_Stylesheet_destroy(Export_Stylesheet *sheet);
// The istd of the first style of that sti (a user style matched by name, else by its rules), 4095 none.
int32_t Export_Stylesheet_find(const Export_Stylesheet *sheet, int32_t sti, const char16_t *name, int32_t paragraphRule,
                               int32_t characterRule);
long Export_Stylesheet_add(Export_Stylesheet *sheet, int32_t sti, const char16_t *name, int32_t paragraphRule,
                           int32_t characterRule, int32_t *istd);
long Export_Stylesheet_diffPap(Export_Stylesheet *sheet, int32_t istdBase, int32_t paragraphRule, Export_Grpprl *grpprl);
long Export_Stylesheet_diffChp(Export_Stylesheet *sheet, int32_t istdBase, int32_t paragraphRule, int32_t characterRule,
                               Export_Grpprl *grpprl);
long Export_Stylesheet_compare(Export_Stylesheet *sheet, const Edr_StyleRule *baseRule, const Edr_StyleRule *newRule,
                               const uint32_t *sprmList, Export_Grpprl *grpprl);
long Export_Stylesheet_parseSprm(MSWord_ExportContext *context, const Edr_StyleRule *rule, const uint32_t *sprmList,
                                 Export_Grpprl *grpprl);
long Export_Stylesheet_parseSprmChp(Export_Stylesheet *sheet, const Edr_StyleRule *rule, Export_Grpprl *grpprl);
// Kind 2 the character modifiers of the rules of that selector, any other kind their paragraph modifiers.
long Export_Stylesheet_buildGrpprl(Export_Stylesheet *sheet, int kind, int32_t atom, Export_Grpprl *grpprl);
// The border of the side the modifier names: 4 bytes for the Word 97 forms, then the colour in cv for the
// 8-byte ones (brc holds the 8 bytes then).
long Export_Stylesheet_parseBrc(void *ignored, const Edr_StyleRule *rule, uint32_t sprm, int *found, uint8_t brc[8],
                                uint32_t *cv);
long Export_Stylesheet_parseRawBrc80(const Edr_StyleRule *rule, int32_t style, int32_t colour, int32_t width,
                                     int32_t space, int32_t colourIndex, int32_t shadow, int32_t frame, int *found,
                                     uint8_t brc[4]);
long Export_Stylesheet_parseRawBrc(const Edr_StyleRule *rule, int32_t style, int32_t colour, int32_t width,
                                   int32_t space, int32_t shadow, int32_t frame, int *found, uint32_t *cv,
                                   uint8_t brc[8]);
long Export_Stylesheet_write(Export_Stylesheet *sheet, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

// The index of the font of that exact name in the document's font list, a new entry (TrueType, weight
// 400) for a new name. 1 when out of memory.
long MSWord_Export_appendFontList(MSWord_ExportContext *context, const char16_t *name, int32_t *ftc);
// The font table into the table stream and the FIB; nothing for an empty list.
long MSWord_exportFontInfo(MSWord_ExportContext *context);

// The bin table of one kind of disk page: count + 1 fcs and the page of each range.
struct Export_Bte {
  uint32_t *fcs;
  uint32_t *pages;
  int32_t count;
  int32_t capacity;
};
long Export_Bte_create(WenaxContext *ctx, Export_Bte **bte);
void Export_Bte_destroy(Export_Bte *bte);
// A range on the page of the last entry extends it; nothing for an empty range.
long Export_Bte_addEntry(Export_Bte *bte, uint32_t fcFirst, uint32_t fcLim, uint32_t pn);
long Export_Bte_writePlcfBte(const Export_Bte *bte, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

// One section of the output: its cps and where its SEPX is written.
struct MSWord_ExportSed {
  uint32_t cpStart;
  uint32_t cpLim;
  uint16_t fn;
  uint32_t fcSepx;
  uint16_t fnMpr;
  uint32_t fcMpr;
  uint32_t sepxLength;
  uint8_t *sepx;  // the length word and the modifiers, owned
};

// The export manager's state for one save.
struct MSWord_ExpMgr {
  // 0 main text, 2 headers and footers, 6 main text boxes, 7 header text boxes.
  int32_t storyKind;
  MSWord_ExportSed *seds;
  int32_t sedCount;
  int32_t sedCapacity;
  // The current CHPX and PAPX pages (0 before the first) and their bytes.
  uint32_t chpxPage;
  uint32_t papxPage;
  uint8_t chpxBuffer[512];
  uint8_t papxBuffer[512];
  Export_Bte *chpxBte;
  Export_Bte *papxBte;
  MSWord_ExportPcd *pieces;
  int32_t pieceCount;
  int32_t pieceCapacity;
  uint32_t firstFkpOffset;
  MSWord_ExportFspa *fspa[2];  // main text, headers
  int32_t fspaCount[2];
  int32_t fspaCapacity[2];
  Export_Hdd *hdd;  // only when the headers and footers hold text
  // Claimed text-box groups by text-box number - 1 (null for an empty slot), main text and headers.
  Edr_Object **slots[2];
  int32_t slotCount[2];
  MSWord_ExportTxbxs *txbxs[2];
  int32_t txbxsCount[2];
  // Whether the closing paragraph mark was written after the stories.
  int32_t closingMark;
  // The pictures copied so far: their offsets in the source's Data stream and in the output's.
  uint32_t *pictureSources;
  uint32_t *pictureOffsets;
  int32_t pictureCount;
  int32_t pictureCapacity;
};

// One save, from Export_save's start to its end.
struct MSWord_ExportContext {
  Edr *document;
  WenaxContext *ctx;
  // The temporary file written instead of the target when the target is the source file itself, and the
  // source's URL (kept only then).
  Url *temporaryUrl;
  Url *sourceUrl;
  // What is written.
  Ole_docFile *output;
  Ole_stream *outWordDocument;
  Ole_stream *outTable;
  Ole_stream *outData;
  // What is read: for a Word 6/95 source all three are the WordDocument stream; Data may be absent.
  Ole_docFile *source;
  Ole_stream *srcWordDocument;
  Ole_stream *srcTable;
  Ole_stream *srcData;
  // The output's file information block and document properties, filled as the tables are written.
  MSWord_ExportFib fib;
  // The export manager's state.
  MSWord_ExpMgr mgr;
  // Borrowed from the root group.
  Export_PrivData *privData;
  MSWord_ExportDop dop;
};

// The file is not one the DOC save reads.
constexpr long kExportErrBadSource = 3845;

long openOrigDocStreams(MSWord_ExportContext *exportContext);
long parseEdrTree(MSWord_ExportContext *exportContext, Edr *document);
long MSWord_exportOpaqueData(MSWord_ExportContext *exportContext);

// The header and footer scan: one row of six master-page ids per section group, in document order, and
// whether any even header or footer differs from its odd one.
struct EdrParser_HeaderScan {
  static constexpr int kKinds = 6;
  // The kinds in row order.
  static constexpr int kEvenHeader = 0, kOddHeader = 1, kEvenFooter = 2, kOddFooter = 3, kFirstHeader = 4,
                       kFirstFooter = 5;
  int32_t (*rows)[kKinds];
  int32_t rowCount;
  int32_t rowCapacity;
  int32_t facingPages;
};

// The pre-callback of the scan: a row for every section group, filled from its first style.
long EdrParser_parseHeaderFooterPreCb(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
// An even story equal to its odd one, and a first-page story equal to the odd one, are dropped; a differing
// even story turns facing pages on.
void EdrParser_HeaderScan_normaliseRow(EdrParser_HeaderScan *scan, int32_t *row);
long EdrParser_HeaderScan_run(Edr *document, EdrParser_HeaderScan *scan);
// Whether the row's story of the kind is written: it has an id, and not the one the row before wrote.
int EdrParser_HeaderScan_writes(const EdrParser_HeaderScan *scan, int32_t row, int kind);
void EdrParser_HeaderScan_finalise(EdrParser_HeaderScan *scan);

// The field table of one story: the cp of every field character (count + 1 used, the last one past the
// last character) and its descriptor: the mark's byte and the field type or the end's flags.
struct Export_FieldDescriptor {
  int32_t ch;
  int32_t second;
};
struct Export_Plcffld {
  int32_t count;
  int32_t capacity;
  int32_t *cps;
  Export_FieldDescriptor *descriptors;
};

long Export_Plcffld_create(WenaxContext *ctx, Export_Plcffld **plc);
void Export_Plcffld_destroy(Export_Plcffld *plc);
// An end mark's descriptor (0x15) is stored with fResultsDirty (bit 2) set. 1 when out of memory.
long Export_Plcffld_add(Export_Plcffld *plc, int32_t cp, Export_FieldDescriptor descriptor);
// Nothing when the table is empty (fc and lcb 0).
long Export_Plcffld_write(const Export_Plcffld *plc, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

// The header and footer stories of every section: six cps a section, in the order of the kinds, and the
// end of the last story.
struct Export_Hdd {
  int32_t *cps;
  int32_t sectionCount;
};

long Export_Hdd_create(WenaxContext *ctx, Export_Hdd **hdd);
void Export_Hdd_destroy(Export_Hdd *hdd);
// Story k of the 1-based section gets start, the story after it end; a new section comes with its six
// entries zero. 1 when out of memory.
long Export_Hdd_setStartEnd(Export_Hdd *hdd, int32_t story, int32_t section, int32_t start, int32_t end);
long Export_Hdd_writePlcfHdd(const Export_Hdd *hdd, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

// The bookmarks of the main text: names with their first and limit cps, and the cp written after the last.
struct Export_Bookmark {
  char16_t **names;  // owned
  int32_t *firsts;
  int32_t *lims;
  int32_t count;
  int32_t spare;
  int32_t cpLim;
};

long Export_Bookmark_create(WenaxContext *ctx, Export_Bookmark **bm);
void Export_Bookmark_destroy(Export_Bookmark *bm);
// The index of the bookmark of that name, a new one (first and limit 0) for a new name. 1 when out of memory.
long Export_Bookmark_getBookMarkIndex(Export_Bookmark *bm, const char16_t *name, int32_t *index);
void Export_Bookmark_setBookMarkFirst(Export_Bookmark *bm, int32_t index, int32_t cp);
void Export_Bookmark_setBookMarkLim(Export_Bookmark *bm, int32_t index, int32_t cp);
void Export_Bookmark_setCpLim(Export_Bookmark *bm, int32_t cp);
// Each writes nothing and leaves fc and lcb as they were when there is no bookmark.
long Export_Bookmark_writeSttbBkmk(const Export_Bookmark *bm, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);
long Export_Bookmark_writePlcfBkmkf(const Export_Bookmark *bm, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);
long Export_Bookmark_writePlcfBkmkl(const Export_Bookmark *bm, Ole_stream *stream, uint32_t *fc, uint32_t *lcb);

// What one run of the export manager collects and writes after the passes.
struct Export_Stylesheet;
struct MSWord_ExportTables {
  Export_Bookmark *bookmarks;
  Export_List *lists;
  Export_Stylesheet *stylesheet;
  // Main text, headers, main text boxes, header text boxes.
  Export_Plcffld *fields[4];
  // The section style saved after the odd header and after the odd footer of every section row.
  int32_t *oddStyles;
  int32_t oddStyleCount;
  int32_t oddStyleCapacity;
  // The property list of the main text's last paragraph.
  Export_Grpprl *lastParagraph;
};

// Fields still open at the end of a story.
constexpr long kExportErrOpenFields = 3903;

// One walk of the character pass over a story: 1 main text, 2 headers and footers, 3 main text boxes, 4
// header text boxes.
struct EdrParser_TextPass {
  Edr *document;
  MSWord_ExportTables *tables;
  MSWord_ExportContext *context;
  int32_t passKind;
  int32_t story;
  Ole_stream *stream;
  // Characters written by this walk, and the story's cp offset for its field entries.
  int32_t count;
  int32_t cpBase;
  int32_t pictureDepth;
  int32_t insideTextBox;
  Export_Plcffld *fields;  // the story's field table, borrowed
  int32_t openLevels;
  uint32_t savedSectionStyle;
  int32_t pageBreak;
  int32_t tableDepth;
};

// What both passes count, decided in one place: the characters a text leaf writes (none for a lone
// paragraph or page-break character), the characters of a field level's instruction (a hyperlink's
// trailing 0x0001 left out), the field levels the next run carries on, and how a picture group ends: its
// first child (claimed, null without one), that child's field type and whether it floats.
size_t EdrParser_writtenLength(const char16_t *text);
long EdrParser_fieldInstruction(Edr *document, Edr_Object *group, int32_t level, int32_t type, char16_t **code,
                                size_t *written);
long EdrParser_keptLevels(Edr *document, Edr_Object *group, int32_t openLevels, int32_t *keep);
long EdrParser_pictureKind(Edr *document, Edr_Object *group, uint32_t type, Edr_Object **child, int32_t *fieldType,
                           int *anchored);
// Whether the picture's field is the one its run holds open already (the import gives an object inside a
// field that field's data too): the picture is then that field's result alone.
int EdrParser_pictureFieldOpen(Edr *document, Edr_Object *group, int32_t openLevels, int32_t fieldType);

long EdrParser_writeTextPreCb(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
long EdrParser_writeTextPostCb(Edr *document, Edr_Object *object, int *stop, void *data);
long EdrParser_TextPass_run(EdrParser_TextPass *pass, Edr_Object *start);
// 3903 when fields are still open.
long EdrParser_finalise(EdrParser_TextPass *pass);
void EdrParser_TextPass_destroy(EdrParser_TextPass *pass);

// One walk of the property pass over a story, in step with the character pass: runs and paragraphs cut
// where that pass wrote their characters.
struct EdrParser_PropertyPass {
  Edr *document;
  MSWord_ExportTables *tables;
  MSWord_ExportContext *context;
  int32_t passKind;
  int32_t story;
  uint32_t runStart;
  uint32_t fc;
  uint32_t paragraphStart;
  int32_t sectionStart;
  int32_t cpCount;
  int32_t tableDepth;
  int32_t pictureDepth;
  int32_t insideTextBox;
  Export_Grpprl *run;
  Export_Grpprl *paragraph;
  Export_List *lists;
  Export_Stylesheet *stylesheet;
  int32_t openLevels;
  // Set when a page break ends: the paragraph holding it and the next are one paragraph of the file.
  int32_t carry;
  // The cells of each open table's current row: their style lists (owned, at most 64) and count.
  struct TableLevel {
    uint32_t *cells[64];
    int32_t cellCount;
  };
  TableLevel *tableLevels;
  int32_t tableLevelCapacity;
  // The odd header and footer styles of the section rows, read two by two (main text only).
  const int32_t *oddStyles;
  int32_t oddStyleCount;
  int32_t oddStyleRead;
  // The main text's bookmarks; null in the other stories.
  Export_Bookmark *bookmarks;
  // 1 + the index of the bookmark whose anchor opened last and is still open; 0 for none.
  int32_t openBookmark;
  // The bookmarks of the empty anchors that closed at cp emptyAt, last of all (owned, emptyCount of
  // emptyCapacity).
  int32_t *emptyBookmarks;
  int32_t emptyCount;
  int32_t emptyCapacity;
  int32_t emptyAt;
};

long EdrParser_PropertyPass_begin(EdrParser_PropertyPass *pass, MSWord_ExportContext *exportContext,
                                  MSWord_ExportTables *tables, int32_t story, uint32_t fc);
long EdrParser_PropertyPass_run(EdrParser_PropertyPass *pass, Edr_Object *start);
// Frees the lists; 3903 when fields are still open.
long EdrParser_PropertyPass_finalise(EdrParser_PropertyPass *pass);
long EdrParser_writeFkpPreCb(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
long EdrParser_writeFkpPostCb(Edr *document, Edr_Object *object, int *stop, void *data);
// Closing the run and closing the paragraph: the range so far into the disk pages, a new empty list.
long EdrParser_Fkp_setNextRunText(EdrParser_PropertyPass *pass);
long EdrParser_Fkp_setNextParaText(EdrParser_PropertyPass *pass);
long EdrParser_Paragraph_parseStyle(EdrParser_PropertyPass *pass, Edr *document, Edr_Object *paragraph);
long EdrParser_Fkp_parseList(EdrParser_PropertyPass *pass, Edr *document, Edr_Object *paragraph);
// The level's character properties from the paragraph's list style, when the level shows a number or a
// follow character.
long EdrParser_Fkp_parseListChpx(EdrParser_PropertyPass *pass, Edr *document, Edr_Object *paragraph, Export_Lvl *level);

// Model lengths (16.16 inches) as twips, rounded half up and kept to 16 bits.
uint16_t MSWord_twips(int32_t v);
// The Word colour index of a 0xRRGGBBAA colour, 17 for none.
int exportStandardColor(uint32_t rgba);
// Appends to a buffer that stays within a 16-bit length; 1 when it cannot.
long MSWord_exportAppendBuffer(const uint8_t *bytes, uint32_t length, uint8_t **buffer, uint32_t *bufferLength);
// The section properties of a rule: mode 0 a section's own, mode 1 its odd header's or footer's. The caller
// frees the bytes.
long MSWord_convertEdrPropertyToSepx(Edr_StyleRule *rule, uint8_t **bytes, uint32_t *length, int mode);
// The row end's property list from the row's style and the style lists of its cells (at most 64), starting
// with the istd 0. The caller frees the bytes; 3906 when the row's style has no rule.
long MSWord_builtSprmTDefTable(MSWord_ExportContext *exportContext, Edr *document, uint32_t rowStyleAtom,
                               uint32_t *const *cellStyleLists, int32_t cellCount, int32_t tableDepth, uint8_t **bytes,
                               uint32_t *length);

// The export manager: every story's text from offset 1024 of the WordDocument stream, then the tables.
long MSWord_Export_manager(MSWord_ExportContext *exportContext);
long MSWord_ExpMgr_initialise(MSWord_ExportContext *exportContext);
void MSWord_ExpMgr_finalise(MSWord_ExportContext *exportContext);
// Mode 1 the character pass over the header and footer stories.
long parseHeaderFooter(MSWord_ExportTables *tables, MSWord_ExportContext *exportContext, int mode);
// Kind 3 the main text boxes, 4 the header text boxes.
long parseTextboxText(MSWord_ExportTables *tables, MSWord_ExportContext *exportContext, int kind);
// The property passes over the main text and over the text-box stories.
long parseTextFKP(MSWord_ExportTables *tables, MSWord_ExportContext *exportContext);
long parseTextboxFKP(MSWord_ExportTables *tables, MSWord_ExportContext *exportContext, int kind);

// A text box met in the main text or a header: claimed into its slot by its number. 3906 when its style has
// no rule, 3907 when the slot is taken.
constexpr long kExportErrNoRule = 3906;
constexpr long kExportErrSlotTaken = 3907;
// The source has footnotes, endnotes or comments, which the save does not write.
constexpr long kExportErrNotesNotWritten = 3904;
long MSWord_ExpMgr_insertTxbxObj(MSWord_ExportContext *exportContext, Edr_Object *group);
// The closing entry of a text box at the end cp.
long MSWord_ExpMgr_appendTXBXS(MSWord_ExportContext *exportContext, Edr_Object *group, uint32_t cp);
// The entry of an empty slot: reusable, after the previous empty slot and the empty slots before it.
long MSWord_ExpMgr_DummyTXBXS(MSWord_ExportContext *exportContext, uint32_t cp, int32_t slot, int32_t previousEmpty,
                              int32_t emptyBefore);
// The rule that places a picture's content group: its attribute rule, or else its inline rule, where the
// DOC import keeps the anchors, offsets, wrapping and size. A copy for the caller to destroy; 16 when the
// group has neither.
long MSWord_Export_pictureRule(Edr *document, Edr_Object *group, Edr_StyleRule **rule);
// A floating drawn object anchored at cp, into the FSPA list of the story being written.
long MSWord_ExpMgr_InlineGroupPic(MSWord_ExportContext *exportContext, Edr_Object *group, uint32_t atom, int32_t cp);
// The disk pages: a run's or a paragraph's property list into the current page, a full page written and
// the next begun. A paragraph list starts with its istd.
long MSWord_ExpMgr_FKP_addCHPX(MSWord_ExportContext *exportContext, uint32_t fcFirst, uint32_t fcLim, uint32_t cb,
                               const uint8_t *bytes);
long MSWord_ExpMgr_FKP_addPAPX(MSWord_ExportContext *exportContext, uint32_t fcFirst, uint32_t fcLim,
                               const uint8_t *phe, uint32_t n, const uint8_t *bytes);
long MSWord_ExpMgr_FKP_writeChpxBufferToStream(MSWord_ExportContext *exportContext);
long MSWord_ExpMgr_FKP_writePapxBufferToStream(MSWord_ExportContext *exportContext);
long MSWord_ExpMgr_addSED(MSWord_ExportContext *exportContext, uint32_t cpStart, uint32_t cpLim,
                          MSWord_ExportSed **sed);
long MSWord_ExpMgr_Sepx_addSepx(MSWord_ExportSed *sed, uint32_t length, const uint8_t *bytes);
// Every SEPX after the last disk page, each SED taking its position.
long MSWord_ExpMgr_Sepx_writeSepxBufferToStream(MSWord_ExportContext *exportContext);
long MSWord_exportPlcfSed(MSWord_ExportContext *exportContext, uint32_t *fc, uint32_t *lcb);
long MSWord_ExpMgr_addPCD(MSWord_ExportContext *exportContext, uint32_t cpStart, uint32_t cpLim, uint32_t fc);
long MSWord_ExpMgr_exportTable(MSWord_ExportContext *exportContext);
long MSWord_exportTXBXSTable(Ole_stream *stream, const MSWord_ExportTxbxs *entries, int32_t count, uint32_t ccp,
                             uint32_t *fc, uint32_t *lcb);
long MSWord_exportTxbxBkdTable(Ole_stream *stream, const MSWord_ExportTxbxs *entries, int32_t count, uint32_t ccp,
                               uint32_t *fc, uint32_t *lcb);
long MSWord_exportFSPATable(Ole_stream *stream, const MSWord_ExportFspa *entries, int32_t count, uint32_t cpLast,
                            uint32_t *fc, uint32_t *lcb);

// The picture header in its Word 97 form (68 bytes).
struct MSWord_Picf {
  static constexpr uint16_t kBytes = 68;
  uint32_t lcb;
  uint16_t cbHeader;
  uint16_t mm, xExt, yExt, hMF;
  uint8_t rcWinMF[14];
  uint16_t dxaGoal, dyaGoal, mx, my;
  uint8_t rest[30];  // the crops, flags, borders and origin
  uint16_t cProps;
};
// A 68-byte header, or a 58-byte Word 6 one in the Word 97 form (what follows the scale left 0).
long readWord8Picf(Ole_stream *stream, MSWord_Picf *picf);
long readWord6Picf(Ole_stream *stream, MSWord_Picf *picf);
long writeWord8Picf(Ole_stream *stream, const MSWord_Picf *picf);
// The goal size and scale from the picture's size in the model; nothing for an unchanged picture.
long getPictureSize(Edr *document, Edr_Object *group, MSWord_Picf *goal);
// The picture of the group in the output's Data stream (copied from the source, or written anew) and the
// run's picture modifiers, or an object's; index picks the rule's picture. The caller frees the bytes.
long MSWord_Export_Picture(MSWord_ExportContext *context, Edr_Object *group, int32_t index, uint8_t **grpprl,
                           uint32_t *length);
// The PICF and data at the source offset copied to the end of the output's Data stream; record keeps the
// copy for the save's later runs of it and follows the model's size.
long MSWord_Export_copyOriginalPicture(MSWord_ExportContext *context, Edr_Object *group, uint32_t atom,
                                       uint32_t sourceOffset, uint32_t *newOffset, int record);
// An embedded object's modifiers; none for the tag 0xFFFFFFFF. 3906 without a rule.
long MSWord_Export_Embedded_Obj(MSWord_ExportContext *context, Edr_Object *group, uint8_t **grpprl, uint32_t *length);
// The source's Office Art data into the table stream (its blips kept in the WordDocument stream after the
// output's), a Word 97 source's only.
long MSWord_exportEscherInfo(MSWord_ExportContext *context);

// The file information block and the document properties.
void MSWord_initFIB(MSWord_ExportContext *exportContext);
long MSWord_exportFIB(MSWord_ExportContext *exportContext);
void MSWord_initDOP(MSWord_ExportContext *exportContext);
long MSWord_exportDOP(MSWord_ExportContext *exportContext);
// The FIB and the DOP as the bytes written.
void MSWord_packFIB(const MSWord_ExportFib *fib, uint8_t out[1024]);
void MSWord_packDOP(const MSWord_ExportDop *dop, uint8_t out[MSWord_ExportDop::kBytes]);
// Local time as a DTTM.
uint32_t MSWord_dttm(int minute, int hour, int day, int month, int yearsSince1900, int weekday);
