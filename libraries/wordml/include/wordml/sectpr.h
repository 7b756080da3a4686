// The properties of one w:sectPr: page size and margins, header and footer distances and references,
// columns, document grid, switches, page numbering, note numbering and revision ids, with their merge and
// their conversion into a section's style rule.
#pragma once

#include <cstdint>

// Holds one section's layout as a flat record that element handlers fill from parsed attributes,
// that can be merged into another record and that ends as a style rule. Bits in the flag word tell
// which values were given, so a zero that was given can be told from an absent value. The record
// is plain storage with pointers inside, so SectionPr_initialise comes before any other call and
// SectionPr_finalise ends its use.
struct Edr_StyleRule;
struct Drml_Parser;
struct Drml_Parser_TableNode;
struct Drml_Parser_TableRow;
struct WordmlGlobalUserData;

// Carries no presence information of its own: the format, restart, start and position of each note
// kind have their bits in the flag word of the owning SectionPr.
struct NotePr {
  int32_t separatorIds[3];
  int32_t numberFormat;  // code of Schema_ParseSt_numberFormat
  int32_t restart;       // code of Schema_ParseSt_restartNumber
  int32_t start;
  int32_t position;      // code of Schema_ParseSt_footnotePos or _endnotePos
};

// Space comes before width, here and in SectionPr_Cols_addCol and SectionPr_Cols_getCol; both are
// int32_t, so swapped arguments compile silently.
struct SectionPr_Col {
  int32_t space, width;  // twips
};

// Presence bits of the flag word.
enum SectionPr_Bit : uint32_t {
  SectionPr_PageWidth = 0x04,
  SectionPr_PageHeight = 0x08,
  SectionPr_MarginTop = 0x10,
  SectionPr_MarginRight = 0x20,
  SectionPr_MarginBottom = 0x40,
  SectionPr_MarginLeft = 0x80,
  SectionPr_HeaderDistance = 0x100,
  SectionPr_FooterDistance = 0x200,
  SectionPr_TitlePage = 0x400,
  SectionPr_RightToLeft = 0x800,
  SectionPr_Columns = 0x1000,
  SectionPr_PageNumberFormat = 0x2000,
  SectionPr_PageNumberStart = 0x4000,
  SectionPr_RsidR = 0x8000,
  SectionPr_RsidRPr = 0x10000,
  SectionPr_RsidSect = 0x20000,
  // The three grid bits equal 0x20000 shifted left by gridType: type 1 gives 0x40000 and type 3
  // gives 0x100000. Type 0 has no bit, as the same shift would land on SectionPr_RsidSect.
  SectionPr_GridLines = 0x40000,
  SectionPr_GridLinesAndChars = 0x80000,
  SectionPr_GridSnapToChars = 0x100000,
  SectionPr_EndnoteFormat = 0x200000,
  SectionPr_EndnoteRestart = 0x400000,
  SectionPr_EndnoteStart = 0x800000,
  SectionPr_EndnotePosition = 0x1000000,
  SectionPr_FootnoteFormat = 0x2000000,
  SectionPr_FootnoteRestart = 0x4000000,
  SectionPr_FootnoteStart = 0x8000000,
  SectionPr_FootnotePosition = 0x10000000,
};
// Bits 0x04 to 0x200: page size, the four margins and both header and footer distances.
constexpr uint32_t SectionPr_MinimumMask = 0x3FC;
// The same set without the two distances, 0x100 and 0x200.
constexpr uint32_t SectionPr_FinalSectionMask = 0xFC;
// The sum of the four endnote bits, 0x200000 to 0x1000000; a new endnote bit must be added here
// too.
constexpr uint32_t SectionPr_EndnoteBits = 0x1E00000;
constexpr uint32_t SectionPr_FootnoteBits = 0x1E000000;
// Equal-width columns beyond this count are not laid out; a crafted count must not size the columns value.
constexpr int32_t SectionPr_MaxEqualColumns = 45;

// Header and footer reference slots.
enum SectionPr_Ref : int32_t {
  // Headers take even slots and footers odd ones, so a footer's slot is its header's plus one.
  SectionPr_EvenHeader = 0,
  SectionPr_EvenFooter = 1,
  SectionPr_DefaultHeader = 2,
  SectionPr_DefaultFooter = 3,
  SectionPr_FirstHeader = 4,
  SectionPr_FirstFooter = 5,
  // Sizes the references array, so a new slot goes before it.
  SectionPr_RefCount = 6,
};

struct SectionPr {
  char *references[SectionPr_RefCount];
  int32_t pageWidth, pageHeight;
  int32_t marginTop, marginRight, marginBottom, marginLeft;
  int32_t headerDistance, footerDistance;
  SectionPr_Col *cols;
  int32_t colsNum, colsSpace;
  int32_t colCount;
  int32_t equalWidth, separator;
  int32_t gridType;  // 0 default, 1 lines, 2 linesAndChars, 3 snapToChars
  int32_t gridLinePitch, gridCharSpace;
  uint32_t flags;
  // Reuses the values of two presence bits: the bit in flags says the switch was given, the one
  // here that it is on, so an explicit off can be kept.
  uint32_t switches;  // SectionPr_TitlePage, SectionPr_RightToLeft
  int32_t pageNumberFormat, pageNumberStart;
  char *rsidR, *rsidRPr, *rsidSect;
  NotePr *footnotePr, *endnotePr;
};

constexpr long SectionPr_Err_NoMemory = 1;
constexpr long SectionPr_Err_BadIndex = 8;
constexpr long SectionPr_Err_Missing = 16;

void SectionPr_initialise(SectionPr *s);
void SectionPr_finalise(SectionPr *s);
// The index is a SectionPr_Ref value from 0 to 5, the extent of the references array.
long SectionPr_setHeaderFooterRelIds(SectionPr *s, const char *id, int32_t index);
long SectionPr_setRsidR(SectionPr *s, const char *id);
long SectionPr_setRsidRPr(SectionPr *s, const char *id);
long SectionPr_setRsidSect(SectionPr *s, const char *id);
long SectionPr_Cols_addCol(SectionPr *s, int32_t space, int32_t width);
void SectionPr_Cols_getCol(const SectionPr *s, int32_t index, int32_t *space, int32_t *width);
void SectionPr_setFootnoteNumFmt(SectionPr *s, int32_t value);
void SectionPr_setFootnoteNumberRestart(SectionPr *s, int32_t value);
void SectionPr_setFootnoteStartNumber(SectionPr *s, int32_t value);
void SectionPr_setFootnotePosition(SectionPr *s, int32_t value);
void SectionPr_setEndnoteNumFmt(SectionPr *s, int32_t value);
void SectionPr_setEndnoteNumberRestart(SectionPr *s, int32_t value);
void SectionPr_setEndnoteStartNumber(SectionPr *s, int32_t value);
void SectionPr_setEndnotePosition(SectionPr *s, int32_t value);
// Both note kinds share the NotePr type, but their position codes come from different parsers, so
// a record for one kind must not be passed for the other.
long SectionPr_applyFootnoteProperties(SectionPr *s, const NotePr *notePr);
long SectionPr_applyEndnoteProperties(SectionPr *s, const NotePr *notePr);
void SectionPr_setMinimumProperties(SectionPr *s);
long SectionPr_applyHdrFtrRef(const SectionPr *src, SectionPr *dst);
long SectionPr_applyTo(const SectionPr *src, SectionPr *dst);
long SectionPr_Edr_transformToStyleRule(const SectionPr *s, Edr_StyleRule **rule);

// The section-properties node and its element handlers.
constexpr int64_t Wpml_SectPrRowCount = 18;
// The row cursor is passed by address, which lets the call move the caller's position in the rows.
long Wpml_Parser_Tables_sectPr_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                      WordmlGlobalUserData *global);
// The handlers share one signature and return nothing, so none can hand an error code back to its
// caller.
void SectionPr_Ml_parsePgNumType(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseBidi(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseCol(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseCols(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseDocGrid(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseFooterReference(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseHeaderReference(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parsePgMar(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parsePgSz(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_parseTitlePg(Drml_Parser *frame, const char **attributes);
void SectionPr_Ml_NotePr_childElem(Drml_Parser *frame, const char **attributes);
