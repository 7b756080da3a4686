// The built-in table and pivot styles: their names, the elements of each style and the differential formats
// they share, which the first table that needs one resolves against the workbook's theme into DXF list 0.
#include "spreadsheetml/tables.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/translate.h"

#include "compacttable/fill.h"
#include "compacttable/workbook.h"
#include "drawingml/drml_theme.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_util.h"
#include "pal/mem.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"

#include <cstring>

namespace {

struct TablePair {
  int32_t type;  // -1 for an unused pair
  int32_t dxf;
};
// Rows have a fixed number of pairs, and shorter styles leave some unused, which
// Ssml_TableStyles_elements skips.
struct TableStyleRow {
  TablePair pairs[Ssml_BuiltInStylePairs];
};
// Each field is an index into the font, fill or border table; a negative one means the format
// lacks that part.
struct TableDxfRow {
  int32_t font;
  int32_t fill;
  int32_t border;
};
struct TableBorderRow {
  int32_t lines[6];  // bottom, top, left, right, inside vertical, inside horizontal
};
struct TableFontRow {
  int32_t bold;  // 0 bold, -1 not
  uint8_t theme;
  char tint[12];
};
struct TableFillRow {
  int32_t theme;
  char tint[12];
};
struct TableLineRow {
  int32_t style;
  uint8_t theme;
  char tint[12];
};

#include "../data/table_styles.inc"

// Ssml_TableStyles_elements and Ssml_TableStyles_buildDxfList check or loop against these
// constants, not the arrays' real sizes, so a data table of another length must stop the build.
static_assert(sizeof defTableStyleElems / sizeof defTableStyleElems[0] == Ssml_BuiltInTableStyles);
static_assert(sizeof defPivotStyleElems / sizeof defPivotStyleElems[0] == Ssml_BuiltInPivotStyles);
static_assert(sizeof defTableDxfs / sizeof defTableDxfs[0] == Ssml_BuiltInDxfs);

struct NameType {
  uint32_t length;
  char name[8];
};
// The order has to match the rows of NameIds::ids, as the lookup uses the same index for both.
constexpr NameType defTableStyleNameTypes[3] = {{6, "Medium"}, {5, "Light"}, {4, "Dark"}};
constexpr int32_t kNumbers = 29;

// Medium n is 28 - n for both; Light n is 49 - n for tables (to 21) and 56 - n for pivots; Dark n is 60 - n
// for tables (to 11) and 84 - n for pivots. Number 0 names no style.
struct NameIds {
  int32_t ids[3][kNumbers];
};
// Tables get ids 0 to 27 for Medium, 28 to 48 for Light and 49 to 59 for Dark; pivots 0 to 27, 28
// to 55 and 56 to 83. Numbers run downwards: table Light 1 is 48 and Light 21 is 28, while Light
// 22 gives -1.
constexpr NameIds makeNameIds(bool pivot) {
  NameIds t{};
  for (int32_t n = 0; n < kNumbers; n++) {
    t.ids[0][n] = n >= 1 ? 28 - n : -1;
    t.ids[1][n] = n >= 1 && (pivot || n <= 21) ? (pivot ? 56 : 49) - n : -1;
    t.ids[2][n] = n >= 1 && (pivot || n <= 11) ? (pivot ? 84 : 60) - n : -1;
  }
  return t;
}
constexpr NameIds defTableStyleNameIds = makeNameIds(false);
constexpr NameIds defPivotStyleNameIds = makeNameIds(true);
static_assert(defTableStyleNameIds.ids[0][2] == 26 && defTableStyleNameIds.ids[1][1] == 48);
static_assert(defPivotStyleNameIds.ids[1][16] == 40 && defTableStyleNameIds.ids[2][1] == 59);

// A text shorter than the prefix fails at its terminator, so nothing past its end is read. Case
// matters.
bool startsWith(const char16_t *text, const char *prefix) {
  for (; *prefix != '\0'; prefix++, text++)
    if (*text != static_cast<char16_t>(static_cast<unsigned char>(*prefix))) return false;
  return true;
}

size_t lengthOf(const char16_t *text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

// The theme colour of a SpreadsheetML theme index with the tint text (empty for none) as RGBA.
long themeColour(Ssml_Translate_Context *ctx, uint32_t theme, const char *tint, uint32_t *rgba) {
  // theme is this function's own copy, so the adjustment does not reach the caller's index.
  Ssml_Stylesheet_adjustThemeIndex(&theme);
  Edr_Style_Color style{};
  long err = Drawingml_Theme_getColourByIndex(ctx->theme, theme, &style);
  if (err != 0) return err;
  uint32_t word = SSheet_Colour_fromStyle(style);
  // The word holds red in its lowest byte. It is split because the tint works on separate
  // channels, then packed again in the same order.
  Ooxml_Colour c{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                 static_cast<uint8_t>(word >> 24)};
  if (tint[0] != '\0') err = Ooxml_Util_Colour_addTint(&c, tint);
  *rgba = uint32_t{c.red} | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 | uint32_t{c.alpha} << 24;
  return err;
}

long makeFont(Ssml_Translate_Context *ctx, const TableFontRow &row, CompactTable_Dxf *dxf) {
  auto *font = static_cast<Excel_Font *>(Pal_Mem_calloc(1, sizeof(Excel_Font)));
  if (font == nullptr) return Ssml_Err_NoMemory;
  // The format takes the font before the colour is resolved, so a font whose colour fails still
  // has an owner; makeFill does the same.
  dxf->font = font;
  // A row that is not bold leaves the weight unspecified instead of setting a normal one, so
  // mergeOverride can still take a weight from a weaker format.
  if (row.bold >= 0) {
    font->weight = ssml_font::kWeightBold;
    font->options |= ssml_font::kWeightSet;
  }
  long err = themeColour(ctx, row.theme, row.tint, &font->directColour);
  // The colour is a direct one: a palette index would hide it.
  font->colourIndex = SSheet_Icv_Direct;
  font->options |= ssml_font::kColourSet;
  return err;
}

long makeFill(Ssml_Translate_Context *ctx, const TableFillRow &row, CompactTable_Dxf *dxf) {
  auto *fill = static_cast<Ssml_Fill *>(Pal_Mem_calloc(1, sizeof(Ssml_Fill)));
  if (fill == nullptr) return Ssml_Err_NoMemory;
  dxf->fill = fill;
  Ssml_Stylesheet_initialiseFill(fill);
  long err = themeColour(ctx, static_cast<uint32_t>(row.theme), row.tint, &fill->background);
  fill->foreground = fill->background;
  fill->pattern = CompactTable_Pattern_Solid;
  return err;
}

long makeBorder(Ssml_Translate_Context *ctx, const TableBorderRow &row, uint32_t innerStyle, CompactTable_Dxf *dxf) {
  Ssml_DxfBorder *border = nullptr;
  // The record is made on the first line found, so a row without lines leaves dxf->border null and
  // applyBorders has nothing to do for it.
  auto record = [&]() -> Ssml_DxfBorder * {
    if (border == nullptr && (border = static_cast<Ssml_DxfBorder *>(Pal_Mem_calloc(1, sizeof(Ssml_DxfBorder)))) != nullptr) {
      dxf->border = border;
      Ssml_Stylesheet_initialiseBorder(ctx, &border->outer, Ssml_LineStyle_None);
    }
    return border;
  };
  for (int32_t edge = 0; edge < 6; edge++) {
    int32_t k = row.lines[edge];
    if (k < 0) continue;
    if (k >= static_cast<int32_t>(sizeof defTableLines / sizeof defTableLines[0])) return Ssml_Err_BadArgument;
    if (record() == nullptr) return Ssml_Err_NoMemory;
    Ssml_Border *target = &border->outer;
    int32_t slot = edge;
    if (edge >= 4) {
      // The inner record is initialised once, on its first line, so the second inside line does
      // not reset the slot the first one filled.
      if (!border->hasInner) {
        Ssml_Stylesheet_initialiseBorder(ctx, &border->inner, innerStyle);
        border->hasInner = 1;
      }
      target = &border->inner;
      slot = edge == 4 ? 2 : 1;  // the inside vertical line in the left slot, the horizontal one in the top slot
    }
    const TableLineRow &line = defTableLines[k];
    target->styles[slot] = static_cast<uint32_t>(line.style);
    target->indices[slot] = SSheet_Icv_Direct;
    long err = themeColour(ctx, line.theme, line.tint, &target->colours[slot]);
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

// "TableStyleMedium2" loses its 10-character prefix, matches kind 0 and reads 2, which gives id
// 26. Either prefix is accepted for both kinds of table: the pivot argument, not the name, picks
// the id table. Without digits n stays 0, which maps to -1.
int32_t Ssml_TableStyles_lookupName(const char16_t *name, int pivot) {
  if (name == nullptr) return -1;
  size_t length = lengthOf(name);
  if (length <= 10 || !(startsWith(name, "TableStyle") || startsWith(name, "PivotStyle"))) return -1;
  const char16_t *rest = name + 10;
  size_t restLength = length - 10;
  for (int32_t kind = 0; kind < 3; kind++) {
    const NameType &type = defTableStyleNameTypes[kind];
    if (restLength < type.length + 1 || !startsWith(rest, type.name)) continue;
    int32_t n = 0;
    for (const char16_t *d = rest + type.length; *d >= u'0' && *d <= u'9'; d++) {
      n = n * 10 + (*d - u'0');
      // Checked after each digit, this keeps n inside the id table and stops a long run of digits
      // before it can overflow.
      if (n >= kNumbers) return -1;
    }
    return (pivot ? defPivotStyleNameIds : defTableStyleNameIds).ids[kind][n];
  }
  return -1;
}

long Ssml_TableStyles_buildDxfList(Ssml_Translate_Context *ctx, uint32_t innerStyle) {
  if (ctx == nullptr || ctx->workbook == nullptr) return Ssml_Err_BadArgument;
  CompactTable_Workbook *wb = ctx->workbook;
  // The list is built once per workbook, so the innerStyle of the first call holds for later
  // tables too.
  if (wb->dxfs[0] != nullptr) return 0;
  long err = CompactTable_createDxfList(wb, 0, Ssml_BuiltInDxfInitialCapacity);
  for (int32_t k = 0; err == 0 && k < Ssml_BuiltInDxfs; k++) {
    // Every row adds an entry, even one without font, fill or border, because the styles' pairs
    // refer to these formats by position.
    err = CompactTable_addDxf(wb, 0);
    CompactTable_Dxf *dxf = err == 0 ? CompactTable_lastDxf(wb, 0) : nullptr;
    if (err == 0 && dxf == nullptr) err = Ssml_Err_NoMemory;
    if (err != 0) break;
    const TableDxfRow &row = defTableDxfs[k];
    if (row.font >= 0) err = makeFont(ctx, defTableFonts[row.font], dxf);
    if (err == 0 && row.fill >= 0) err = makeFill(ctx, defTableFills[row.fill], dxf);
    if (err == 0 && row.border >= 0) err = makeBorder(ctx, defTableBorders[row.border], innerStyle, dxf);
  }
  return err;
}

// Writes the used pairs without gaps and returns their number, 0 for an id out of range. The
// caller's array needs room for Ssml_BuiltInStylePairs elements.
uint32_t Ssml_TableStyles_elements(int32_t id, int pivot, Ssml_TableStyleElement *elements) {
  if (elements == nullptr || id < 0 || id >= (pivot ? Ssml_BuiltInPivotStyles : Ssml_BuiltInTableStyles)) return 0;
  const TableStyleRow &row = pivot ? defPivotStyleElems[id] : defTableStyleElems[id];
  uint32_t count = 0;
  for (const TablePair &pair : row.pairs) {
    if (pair.type < 0) continue;
    // The size is 1, so the stripes of built-in styles are one row or column wide.
    elements[count++] = Ssml_TableStyleElement{static_cast<uint32_t>(pair.type), static_cast<uint32_t>(pair.dxf), 1};
  }
  return count;
}
