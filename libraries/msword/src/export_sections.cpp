// The properties the DOC save builds straight from model rules: a section's page, margins, columns and
// numbering (and its header's and footer's distances), a table row's end with its cell layout and shading,
// and the Word colour index of a colour.
#include <cstring>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "export_internal.h"
#include "pal/mem.h"

namespace {

// Turns model style rules into the binary property lists of a DOC file.
// MSWord_convertEdrPropertyToSepx walks one rule and lets sepxProperty append an entry for each
// property it knows, while MSWord_builtSprmTDefTable first gathers all cells of a row into Cell
// records and then writes them in several passes. Both append to a local ByteBuffer, test its
// failed flag once at the end and hand the bytes over with release(). Lengths come from the model
// as 16.16 fixed point inches and pass through MSWord_twips on the way out.
constexpr long kNoMemory = 1;
// Raising this limit needs care: the third exact-shading block takes every cell from 44 on, and
// its one-byte size has room for 25 records of 10 bytes, so 69 cells would be the most.
constexpr int kMaxCells = 64;
// A full block is 22 * 10 = 220 bytes, which fits the one-byte size in front of it.
constexpr int kShadingBlock = 22;

using Buffer = msword_export::ByteBuffer;

// Each row is red, green, blue, alpha, and its position is the colour index. Entry 0 is white with
// alpha 0 and entry 8 is opaque white, so alpha matters in a comparison.
constexpr uint8_t kStandardColours[17][4] = {
    {0xff, 0xff, 0xff, 0x00}, {0x00, 0x00, 0x00, 0xff}, {0x00, 0x00, 0xff, 0xff}, {0x00, 0xff, 0xff, 0xff},
    {0x00, 0xff, 0x00, 0xff}, {0xff, 0x00, 0xff, 0xff}, {0xff, 0x00, 0x00, 0xff}, {0xff, 0xff, 0x00, 0xff},
    {0xff, 0xff, 0xff, 0xff}, {0x00, 0x00, 0x80, 0xff}, {0x00, 0x80, 0x80, 0xff}, {0x00, 0x80, 0x00, 0xff},
    {0x80, 0x00, 0x80, 0xff}, {0x80, 0x00, 0x00, 0xff}, {0x80, 0x80, 0x00, 0xff}, {0x80, 0x80, 0x80, 0xff},
    {0xc0, 0xc0, 0xc0, 0xff}};

bool isLength(const Edr_Style_Property *p) { return p->value == Edr_Style_PropertyValue_Kind_Length; }

struct SepxWalk {
  Buffer *out;
  // 0 for the section's own rule; any other value makes the top and bottom margins go out as
  // header and footer distances.
  int mode;
};

void columns(Buffer *out, const Edr_Style_Columns *c) {
  int32_t count = 0, flags = 0, width = 0;
  Edr_Style_Columns_getParams(c, &count, &flags, &width);
  // Nothing is written for a count below one, which also keeps count - 1 from going negative.
  if (count < 1) return;
  Edr_Style_ColumnPair first{};
  Edr_Style_Columns_getColumn(c, 0, &first);
  // The stored number is one less than the count, so three columns are written as 2.
  out->sprm16(0x500B, static_cast<uint32_t>(count - 1));
  out->sprm8(0x3005, (flags & edr_style_columns::kEqualSpacing) != 0 ? 1 : 0);
  out->sprm8(0x3019, (flags & edr_style_columns::kLineBetween) != 0 ? 1 : 0);
  out->sprm16(0x900C, MSWord_twips(first.space));
  // With equal spacing the single space written above serves every column, so no widths are
  // listed.
  if ((flags & edr_style_columns::kEqualSpacing) != 0) return;
  for (int32_t i = 0; i < count; i++) {
    Edr_Style_ColumnPair pair{};
    if (Edr_Style_Columns_getColumn(c, i, &pair) != 0) break;
    out->u16(0xF203);
    out->u8(static_cast<uint32_t>(i));
    out->u16(MSWord_twips(pair.width));
    // The last column has no gap after it. Two uneven columns give width 0, space 0, width 1, each
    // as an index byte and a twips value.
    if (i + 1 < count) {
      out->u16(0xF204);
      out->u8(static_cast<uint32_t>(i));
      out->u16(MSWord_twips(pair.space));
    }
  }
}

// Called for each property of the rule. It returns 0 in every case, so a property it does not know
// is passed over without ending the walk.
long sepxProperty(Edr_Style_Property *p, int, void *data, int *) {
  auto *w = static_cast<SepxWalk *>(data);
  Buffer *out = w->out;
  switch (Edr_Style_getPropertyType(p)) {
    case Edr_Style_PropertyType_Height:
      // A height given as something other than a length has no twips value and is left out; the
      // margins and the width follow the same rule.
      if (isLength(p)) out->sprm16(0xB020, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_MarginTop:
      // The same model property has two meanings: a page margin in mode 0, a header distance
      // otherwise. The bottom margin is split the same way for the footer.
      if (isLength(p)) out->sprm16(w->mode == 0 ? 0x9023 : 0xB017, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_MarginRight:
      if (isLength(p)) out->sprm16(0xB022, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_MarginBottom:
      if (isLength(p)) out->sprm16(w->mode == 0 ? 0x9024 : 0xB018, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_MarginLeft:
      if (isLength(p)) out->sprm16(0xB021, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_Width:
      if (isLength(p)) out->sprm16(0xB01F, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_WenaxColumns:
      if (p->value == Edr_Style_PropertyValue_Kind_Columns && Edr_Style_getPropertyColumns(p) != nullptr)
        columns(out, Edr_Style_getPropertyColumns(p));
      break;
    case Edr_Style_PropertyType_WenaxInsertPageNumber: {
      const uint16_t v = Edr_Style_getPropertyValue(p);
      // Any numbering style not listed, plain decimal included, falls to 0.
      out->sprm8(0x300E, v == Edr_Style_PropertyValue_UpperRoman   ? 1
                         : v == Edr_Style_PropertyValue_LowerRoman ? 2
                         : v == Edr_Style_PropertyValue_UpperAlpha ? 3
                         : v == Edr_Style_PropertyValue_LowerAlpha ? 4
                                                                   : 0);
      break;
    }
    case Edr_Style_PropertyType_Direction:
      out->sprm8(0x3228, Edr_Style_getPropertyValue(p) == Edr_Style_PropertyValue_Rtl ? 1 : 0);
      break;
    case Edr_Style_PropertyType_WenaxLineGridHeight:
      out->sprm16(0x9031, MSWord_twips(Edr_Style_getPropertyLength(p)));
      break;
    case Edr_Style_PropertyType_WenaxDocumentGrid: {
      const uint16_t v = Edr_Style_getPropertyValue(p);
      const int clm = v == Edr_Style_PropertyValue_DocGridTypeLinesAndChars ? 1
                      : v == Edr_Style_PropertyValue_DocGridTypeLines        ? 2
                      : v == Edr_Style_PropertyValue_DocGridTypeSnapToChars  ? 3
                                                                             : 0;
      // An unknown grid type, or none, gives 0 and writes no entry.
      if (clm != 0) out->sprm16(0x5032, static_cast<uint32_t>(clm));
      break;
    }
    case Edr_Style_PropertyType_WenaxCharSpace:
      out->u16(0x7030);
      out->u32(static_cast<uint32_t>(Edr_Style_getPropertyNumber(p)));
      break;
    default:
      break;
  }
  return 0;
}

// A missing property reads as 0, the same as a stored 0.
int32_t numberOf(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  return p != nullptr ? Edr_Style_getPropertyNumber(p) : 0;
}

// One cell of a row as its end writes it.
struct Cell {
  int32_t right;  // twips, 0 without a width
  // Merge and vertical alignment bits, written unchanged as the first word of the cell's TC80.
  uint16_t flags;
  uint8_t borders[4][4];  // top, left, bottom, right
  // The two diagonals (top left to bottom right, top right to bottom left): whether set, the border and
  // its colour.
  bool diagonal[2];
  uint8_t diagonalBrc[2][4];
  uint8_t diagonalColour[2][4];
  // Index into kStandardColours for the older shading form; 0 means no shading.
  uint8_t shading;
  // Red, green, blue and a fourth byte that is 0 for a real colour and 0xFF for the automatic one.
  uint8_t exact[4];
  // Set when the background is not white and so needs the exact shading records.
  bool needsExact;
};

}  // namespace

// One inch, 65536, gives 65536 * 45 / 2048 = 1440 twips. The product is 64-bit because 45 times a
// length above about 728 inches overflows 32 bits. The result keeps the low 16 bits, so minus one
// inch becomes 0xFA60, which is -1440 read as a signed word.
uint16_t MSWord_twips(int32_t v) {
  const int64_t scaled = static_cast<int64_t>(v) * 45;
  // Bit 0x400 is half of the 2048 divided by, so adding it rounds to nearest: 23 * 45 = 1035 gives
  // 1, while 22 * 45 = 990 gives 0.
  return static_cast<uint16_t>((scaled >> 11) + ((scaled & 0x400) != 0 ? 1 : 0));
}

// Takes red in the top byte and alpha in the lowest. The match is exact in all four bytes:
// 0xFF0000FF gives 6, and a colour not in the table gives 17, which callers must treat as no
// index.
int exportStandardColor(uint32_t rgba) {
  const uint8_t c[4] = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                        static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
  for (int i = 0; i < 17; i++)
    if (memcmp(kStandardColours[i], c, 4) == 0) return i;
  return 17;
}

long MSWord_exportAppendBuffer(const uint8_t *bytes, uint32_t length, uint8_t **buffer, uint32_t *bufferLength) {
  if (length == 0) return 0;
  if (*bufferLength + length > 0xFFFF) return kNoMemory;
  // The result goes into a local first, so on failure the caller still has its old pointer and
  // length.
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(*buffer, static_cast<size_t>(*bufferLength) + length));
  if (grown == nullptr) return kNoMemory;
  memcpy(grown + *bufferLength, bytes, length);
  *buffer = grown;
  *bufferLength += length;
  return 0;
}

// The outputs are cleared first, so a failed call leaves null and 0. On success the caller owns
// the bytes.
long MSWord_convertEdrPropertyToSepx(Edr_StyleRule *rule, uint8_t **bytes, uint32_t *length, int mode) {
  *bytes = nullptr;
  *length = 0;
  Buffer out;
  SepxWalk walk{&out, mode};
  long err = Edr_StyleRule_foreachProperty(rule, sepxProperty, &walk);
  if (err == 0 && mode == 0) {
    // The first page needs its own header or footer when its number differs from the odd pages'
    // one. An odd header of 12 with no first header compares 12 with 0 and sets the flag; with
    // neither present, 0 equals 0 and nothing is written.
    const bool titlePage = numberOf(rule, Edr_Style_PropertyType_WenaxHeaderOdd) !=
                               numberOf(rule, Edr_Style_PropertyType_WenaxHeaderFirst) ||
                           numberOf(rule, Edr_Style_PropertyType_WenaxFooterOdd) !=
                               numberOf(rule, Edr_Style_PropertyType_WenaxFooterFirst);
    if (titlePage) out.sprm8(0x300A, 1);
  }
  if (err == 0 && out.failed) err = kNoMemory;
  if (err != 0) return err;
  *length = out.length;
  *bytes = out.release();
  return 0;
}

// Builds the properties for the end of one table row. cellStyleLists holds one zero-terminated
// list of style atoms per cell, and either the array or a list may be null. The bytes begin with a
// 16-bit zero that is counted in the length.
long MSWord_builtSprmTDefTable(MSWord_ExportContext *, Edr *doc, uint32_t rowStyleAtom, uint32_t *const *cellStyleLists,
                               int32_t cellCount, int32_t tableDepth, uint8_t **bytes, uint32_t *length) {
  *bytes = nullptr;
  *length = 0;
  // The count is clamped because it sizes loops over the fixed array; cells past the limit are
  // dropped.
  if (cellCount > kMaxCells) cellCount = kMaxCells;
  if (cellCount < 0) cellCount = 0;
  int32_t height = 0;
  int32_t left = 0;
  if (rowStyleAtom != 0) {
    Edr_StyleRule *rule = nullptr;
    long err = Edr_StyleSheet_findRuleBySelector(doc, rowStyleAtom, &rule);
    if (err != 0) return err;
    // A row style that cannot be found fails the call, whereas a missing cell style is skipped
    // further down.
    if (rule == nullptr) return kExportErrNoRule;
    const Edr_Style_Property *h = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Height);
    if (h != nullptr && isLength(h)) height = MSWord_twips(Edr_Style_getPropertyLength(h));
    const Edr_Style_Property *l = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_MarginLeft);
    // Kept in 16.16, unlike the height, because the cell edges are added to it before rounding.
    if (l != nullptr && isLength(l)) left = Edr_Style_getPropertyLength(l);
    Edr_StyleRule_destroy(rule);
  }
  Cell cells[kMaxCells] = {};
  int32_t gap = 0;
  bool anyShading = false, anyExact = false;
  int32_t edge = left;  // 16.16, the left edge of the next cell
  for (int32_t i = 0; i < cellCount; i++) {
    Cell &cell = cells[i];
    const uint8_t automatic[4] = {0, 0, 0, 0xFF};
    // Once one cell needs an exact colour every cell gets a record, so a cell without a background
    // must already hold the automatic one.
    memcpy(cell.exact, automatic, 4);
    int32_t width = -1;
    // Rules are applied in list order, so a later width, border or background replaces an earlier
    // one.
    for (const uint32_t *atom = cellStyleLists != nullptr ? cellStyleLists[i] : nullptr; atom != nullptr && *atom != 0;
         atom++) {
      Edr_StyleRule *rule = nullptr;
      long err = Edr_StyleSheet_findRuleBySelector(doc, *atom, &rule);
      if (err != 0) return err;
      if (rule == nullptr) continue;
      // The borders, in the order of the TC: top, left, bottom, right.
      static constexpr uint32_t kSides[4] = {0x6424, 0x6425, 0x6426, 0x6427};
      for (int side = 0; side < 4; side++) {
        int found = 0;
        uint8_t brc[8] = {};
        uint32_t cv = 0;
        Export_Stylesheet_parseBrc(nullptr, rule, kSides[side], &found, brc, &cv);
        // An all-zero border is ignored, so it does not wipe out one set by an earlier rule.
        if (found != 0 && (brc[0] | brc[1] | brc[2] | brc[3]) != 0) memcpy(cell.borders[side], brc, 4);
      }
      static constexpr int32_t kDiagonals[2][3] = {
          {Edr_Style_PropertyType_WenaxBorderTl2brStyle, Edr_Style_PropertyType_WenaxBorderTl2brColor,
           Edr_Style_PropertyType_WenaxBorderTl2brWidth},
          {Edr_Style_PropertyType_WenaxBorderTr2blStyle, Edr_Style_PropertyType_WenaxBorderTr2blColor,
           Edr_Style_PropertyType_WenaxBorderTr2blWidth}};
      for (int d = 0; d < 2; d++) {
        int found = 0;
        uint8_t brc[4] = {};
        Export_Stylesheet_parseRawBrc80(rule, kDiagonals[d][0], kDiagonals[d][1], kDiagonals[d][2], 0, 0, 0, 0, &found, brc);
        if (found == 0 || (brc[0] | brc[1] | brc[2] | brc[3]) == 0) continue;
        if (brc[1] >= 2) brc[2] = 0;
        cell.diagonal[d] = true;
        memcpy(cell.diagonalBrc[d], brc, 4);
        const Edr_Style_Property *c = Edr_StyleRule_getProperty(rule, kDiagonals[d][1]);
        if (c != nullptr && c->value == Edr_Style_PropertyValue_Kind_Color) {
          const Edr_Style_Color colour = Edr_Style_getPropertyColor(c);
          const uint8_t bytes[4] = {colour.r, colour.g, colour.b, static_cast<uint8_t>(brc[1] >= 2 ? 0xFF : 0)};
          memcpy(cell.diagonalColour[d], bytes, 4);
        }
      }
      const Edr_Style_Property *w = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width);
      if (w != nullptr && isLength(w)) width = Edr_Style_getPropertyLength(w);
      const Edr_Style_Property *bg = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_BackgroundColor);
      if (bg != nullptr && bg->value == Edr_Style_PropertyValue_Kind_Color) {
        const Edr_Style_Color c = Edr_Style_getPropertyColor(bg);
        const int index = exportStandardColor(static_cast<uint32_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a);
        if (index <= 16) cell.shading = static_cast<uint8_t>(index);
        const uint8_t exact[4] = {c.r, c.g, c.b, 0};
        memcpy(cell.exact, exact, 4);
        // Entry 0 has the bytes of white with a 0 in fourth place, as exact has, so only white
        // passes without an exact record. Opaque red first finds index 6, then needs an exact
        // record and ends with shading 8; opaque white simply keeps its index 8.
        cell.needsExact = memcmp(exact, kStandardColours[0], 4) != 0;
        if (cell.needsExact) cell.shading = 8;
      }
      const uint16_t h = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTableCellHorizontalMerging);
      if (h == Edr_Style_PropertyValue_FirstHorizontallyMergedCell) cell.flags |= 0x0001;
      if (h == Edr_Style_PropertyValue_HorizontallyMergedCell) cell.flags |= 0x0002;
      const uint16_t v = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_VerticalAlign);
      if (v == Edr_Style_PropertyValue_Middle) cell.flags |= 0x0080;
      if (v == Edr_Style_PropertyValue_Bottom) cell.flags |= 0x0100;
      const uint16_t m = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTableCellVerticalMerging);
      // The first cell of a vertical merge carries the merge bit 0x0020 plus 0x0040, the cells
      // below it 0x0020 alone. A first cell that is also centred ends as 0x00E0.
      if (m == Edr_Style_PropertyValue_FirstVerticallyMergedCell) cell.flags |= 0x0060;
      if (m == Edr_Style_PropertyValue_VerticallyMergedCell) cell.flags |= 0x0020;
      const Edr_Style_Property *pad = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_PaddingLeft);
      // The row has one gap value, so the last rule with a left padding, in any cell, decides it.
      if (pad != nullptr) gap = MSWord_twips(Edr_Style_getPropertyLength(pad));
      Edr_StyleRule_destroy(rule);
    }
    if (width >= 0) {
      // The sum is rounded, not each width, so errors do not pile up. Three cells of width 100
      // from 0 end at 2, 4 and 7 twips; adding rounded widths would give 6.
      edge += width;
      cell.right = MSWord_twips(edge);
    }
    anyShading = anyShading || cell.shading != 0;
    anyExact = anyExact || cell.needsExact;
  }
  Buffer out;
  out.u16(0);
  out.sprm8(0x2416, 1);
  // An outermost row end is marked by this entry, a nested one by the pair under depth 2 below.
  if (tableDepth == 1) out.sprm8(0x2417, 1);
  out.u16(0x6649);
  out.u32(static_cast<uint32_t>(tableDepth));
  if (tableDepth >= 2) {
    out.sprm8(0x244B, 1);
    out.sprm8(0x244C, 1);
  }
  if (gap != 0) out.sprm16(0x9602, static_cast<uint32_t>(gap));
  // sprmTDefTable: its size, the cell count, the edges and a TC80 per cell with its borders.
  out.u16(0xD608);
  // The size counts one more than the bytes that follow it, as the format demands. Two cells give
  // 1 + 6 + 40 + 1 = 48 for 47 bytes: the count, three edges and two TC80 of 20 bytes.
  out.u16(static_cast<uint32_t>(1 + 2 * (cellCount + 1) + 20 * cellCount + 1));
  out.u8(static_cast<uint32_t>(cellCount));
  out.u16(MSWord_twips(left));
  for (int32_t i = 0; i < cellCount; i++) out.u16(static_cast<uint32_t>(cells[i].right));
  for (int32_t i = 0; i < cellCount; i++) {
    // Two words and four borders of 4 bytes make the 20 bytes per cell used in the size above; the
    // two must change together.
    out.u16(cells[i].flags);
    out.u16(0);
    for (const auto &border : cells[i].borders) out.put(border, 4);
  }
  const uint8_t padding[] = {0x34, 0xD6, 6, 0, 1, 0x0A, 3, 108, 0};
  out.put(padding, sizeof padding);
  if (height != 0) out.sprm16(0x9407, static_cast<uint32_t>(height));
  if (anyShading) {
    out.u16(0xD609);
    out.u8(static_cast<uint32_t>(2 * cellCount));
    // Multiplying by 32 moves the index above the low five bits, which stay 0: index 8 is written
    // as 0x0100.
    for (int32_t i = 0; i < cellCount; i++) out.u16(static_cast<uint32_t>(cells[i].shading) * 32);
  }
  if (anyExact) {
    const uint16_t sprms[3] = {0xD612, 0xD616, 0xD60C};
    for (int block = 0; block < 3; block++) {
      const int32_t first = block * kShadingBlock;
      // Cells go out in blocks by position, each under its own code, and the last block takes the
      // rest. Fifty cells make blocks of 22, 22 and 6, while ten cells fill the first and skip the
      // others.
      const int32_t last = block < 2 ? first + kShadingBlock : cellCount;
      const int32_t end = last < cellCount ? last : cellCount;
      if (first >= end) continue;
      out.u16(sprms[block]);
      out.u8(static_cast<uint32_t>(10 * (end - first)));
      for (int32_t i = first; i < end; i++) {
        out.u32(0xFF000000);
        out.put(cells[i].exact, 4);
        out.u16(0);
      }
    }
  }
  // The diagonals, cell by cell, in both forms.
  for (int32_t i = 0; i < cellCount; i++) {
    for (int d = 0; d < 2; d++) {
      if (!cells[i].diagonal[d]) continue;
      const uint8_t which = d == 0 ? 0x10 : 0x20;
      const uint8_t *brc = cells[i].diagonalBrc[d];
      out.u16(0xD620);
      out.u8(7);
      out.u8(static_cast<uint32_t>(i));
      // The cell range is half open, so i to i + 1 covers this cell alone.
      out.u8(static_cast<uint32_t>(i + 1));
      out.u8(which);
      out.put(brc, 4);
      out.u16(0xD62F);
      // Eleven bytes: the range and side take three, the full colour four, and the border the last
      // four. brc[2] is not repeated here.
      out.u8(11);
      out.u8(static_cast<uint32_t>(i));
      out.u8(static_cast<uint32_t>(i + 1));
      out.u8(which);
      out.put(cells[i].diagonalColour[d], 4);
      out.u8(brc[0]);
      out.u8(brc[1]);
      out.u8(brc[3]);
      out.u8(0);
    }
  }
  // The append calls report nothing themselves, so without this test a row cut short by a failed
  // append would be returned as complete.
  if (out.failed) return kNoMemory;
  *length = out.length;
  *bytes = out.release();
  return 0;
}
