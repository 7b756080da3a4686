// Cell values and looks: texts through the shared-string table, style rules into XF records and back, and
// the font a rule gives a cell's text.
#include "compacttable/cellvalues.h"

#include <algorithm>
#include <iterator>

#include "cells_internal.h"
#include "compacttable/address.h"
#include "compacttable/fill.h"
#include "compacttable/geometry.h"
#include "compacttable/numberformat.h"
#include "compacttable/services.h"
#include "compacttable/sharedstrings.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "font/font_match.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

using compacttable_internal::getOrCreateXFi;

// These properties together make up a font here. Comparing, detecting and copying fonts all walk
// this one list, so an addition changes the three alike.
constexpr int32_t kFontProperties[] = {
    Edr_Style_PropertyType_FontFamily, Edr_Style_PropertyType_FontSize,   Edr_Style_PropertyType_FontStyle,
    Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyType_Color,
    Edr_Style_PropertyType_WenaxUnderlineType};

// The BIFF font numbering has no font 4: XLS workbooks store positions from 4 on one higher.
constexpr uint16_t kMissingBiffFont = 4;
// The background index of a solid fill made from a colour: the system window background.
constexpr uint8_t kSystemBackground = 64;
// Palette entry i is known to XF records as colour index 8 + i, so entry 2 is index 10.
constexpr uint8_t kFirstPaletteIndex = 8;
constexpr int32_t kStyleListCapacity = 16;

// XF alignment bits.
constexpr uint16_t kHorizontalMask = 0x0007;
constexpr uint16_t kWrapBit = 0x0008;
constexpr uint16_t kVerticalMask = 0x0070;
constexpr int kVerticalShift = 4;

// The workbook's default XF index is what tells the XLS numbering apart.
bool isXls(const CompactTable_Workbook *wb) { return wb->defaultXf == CompactTable_Xls_DefaultXf; }

// Whether the two rules agree on every font property: present in both with equal values, or absent in both.
bool sameFont(const Edr_StyleRule *a, const Edr_StyleRule *b) {
  // A null rule counts as one with no properties, so null equals a rule that sets nothing of the
  // font.
  for (int32_t id : kFontProperties) {
    const Edr_Style_Property *pa = a != nullptr ? Edr_StyleRule_getProperty(a, id) : nullptr;
    const Edr_Style_Property *pb = b != nullptr ? Edr_StyleRule_getProperty(b, id) : nullptr;
    if ((pa == nullptr) != (pb == nullptr)) return false;
    if (pa != nullptr && !Edr_Style_arePropertiesEqual(pa, pb)) return false;
  }
  return true;
}

bool hasFontProperty(const Edr_StyleRule *rule) {
  for (int32_t id : kFontProperties)
    if (Edr_StyleRule_getProperty(rule, id) != nullptr) return true;
  return false;
}

// Turns a position in the workbook's font array into the index an XF stores: in XLS, position 3
// stays 3 and position 4 becomes 5. fontRuleOfXfFont does the reverse, so the two must change
// together.
uint16_t storedFontIndex(const CompactTable_Workbook *wb, uint32_t position) {
  if (isXls(wb) && position >= kMissingBiffFont) position++;
  return static_cast<uint16_t>(position);
}

// A new font rule holding the rule's font properties, appended to the workbook's fonts.
long appendFontRule(CompactTable_Workbook *wb, const Edr_StyleRule *rule, uint32_t *position) {
  // The limit leaves room for the XLS shift: the last position handed out is 65533, stored as
  // 65534 at most, which still fits the 16-bit font field of an XF.
  if (wb->fontCount >= UINT16_MAX - 1) return compacttable_err::kOverLimit;
  Edr_StyleRule *font = nullptr;
  long err = Edr_StyleRule_create(&font);
  if (err != 0) return err;
  // Only the font properties are copied, so alignment or wrapping in the cell's rule never enters
  // the font table. Until the array takes it, the new rule belongs to this function and is
  // destroyed on each failure.
  for (int32_t id : kFontProperties) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
    if (p != nullptr && (err = Edr_StyleRule_addProperty(font, p)) != 0) {
      Edr_StyleRule_destroy(font);
      return err;
    }
  }
  // The array grows by one slot per font. The result is kept apart from wb->fonts until it is
  // known to be non-null, so a failure leaves the workbook's pointer and count as they were.
  auto *fonts = static_cast<Edr_StyleRule **>(Pal_Mem_realloc(wb->fonts, (size_t{wb->fontCount} + 1) * sizeof(void *)));
  if (fonts == nullptr) {
    Edr_StyleRule_destroy(font);
    return compacttable_err::kNoMemory;
  }
  wb->fonts = fonts;
  fonts[wb->fontCount] = font;
  *position = wb->fontCount++;
  return 0;
}

// The font index of the rule's font: the XF's own font when it matches, else the first matching font rule,
// else a new one.
long chooseFont(CompactTable_Workbook *wb, const Edr_StyleRule *rule, uint16_t current, uint16_t *font) {
  *font = current;
  // A rule that says nothing of the font leaves the cell's font alone.
  if (!hasFontProperty(rule)) return 0;
  // The current font is tried before the scan, so a cell keeps its index even when an equal font
  // stands earlier in the array.
  const Edr_StyleRule *own = compacttable_internal::fontRuleOfXfFont(wb, current);
  if (own != nullptr && sameFont(own, rule)) return 0;
  // The lowest matching position wins. Empty slots are passed over, since sameFont would take a
  // null pointer for a rule without font properties.
  for (uint32_t i = 0; i < wb->fontCount; i++) {
    if (wb->fonts != nullptr && wb->fonts[i] != nullptr && sameFont(wb->fonts[i], rule)) {
      *font = storedFontIndex(wb, i);
      return 0;
    }
  }
  uint32_t position = 0;
  long err = appendFontRule(wb, rule, &position);
  if (err == 0) *font = storedFontIndex(wb, position);
  return err;
}

// Each of the three settings is touched only when the rule has its property, and only within its
// own bits. With grbit2 at 0x0028, Center gives 0x002A: the wrap bit 0x0008 and the vertical value
// 0x0020 survive.
void applyAlignments(const Edr_StyleRule *rule, CompactTable_XF &xf) {
  if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_TextAlign)) {
    // Zero is BIFF's general alignment, used for any value other than the three below.
    uint16_t h = 0;
    switch (p->value) {
      case Edr_Style_PropertyValue_Center:
        h = 2;
        break;
      case Edr_Style_PropertyValue_Left:
        h = 1;
        break;
      case Edr_Style_PropertyValue_Right:
        h = 3;
        break;
      default:
        break;
    }
    xf.grbit2 = static_cast<uint16_t>((xf.grbit2 & ~kHorizontalMask) | h);
  }
  if (const Edr_Style_Property *p =
          Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment)) {
    // The starting value 1 is BIFF's centred alignment, so any value not listed below centres the
    // text.
    uint16_t v = 1;
    switch (p->value) {
      case Edr_Style_PropertyValue_Bottom:
        v = 2;
        break;
      case Edr_Style_PropertyValue_Top:
        v = 0;
        break;
      case Edr_Style_PropertyValue_Justify:
        v = 3;
        break;
      default:
        break;
    }
    // The value moves up into bits 4 to 6: Bottom is 2 and is stored as 0x0020.
    xf.grbit2 = static_cast<uint16_t>((xf.grbit2 & ~kVerticalMask) | (v << kVerticalShift));
  }
  // WhiteSpace Wrap sets the wrap bit and any other value clears it; a rule without one leaves it.
  if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WhiteSpace)) {
    bool wrap = p->value == Edr_Style_PropertyValue_Wrap;
    xf.grbit2 = static_cast<uint16_t>(wrap ? xf.grbit2 | kWrapBit : xf.grbit2 & ~kWrapBit);
  }
}

// The style XF with the format index, else the parent of the first cell XF with it, else 0.
uint16_t parentFor(const CompactTable_Workbook *wb, uint16_t ifmt) {
  // Style XFs are searched in full before any cell XF is looked at, because a style can be a
  // parent itself while a cell XF can only lend the parent it already has.
  for (uint32_t i = 0; i < wb->xfCount; i++)
    if (wb->xfs[i].style == 1 && wb->xfs[i].ifmt == ifmt) return static_cast<uint16_t>(i);
  for (uint32_t i = 0; i < wb->xfCount; i++)
    if (wb->xfs[i].style == 0 && wb->xfs[i].ifmt == ifmt) return wb->xfs[i].parent;
  return 0;
}

// Copies the palette indexes, direct colours and line styles together, since a border is described
// by all three arrays.
void copyBorders(const CompactTable_XF &from, CompactTable_XF &to) {
  std::copy(std::begin(from.icvBorder), std::end(from.icvBorder), to.icvBorder);
  std::copy(std::begin(from.rgbBorder), std::end(from.rgbBorder), to.rgbBorder);
  std::copy(std::begin(from.borderStyle), std::end(from.borderStyle), to.borderStyle);
}

// The other cells of the merge area the cell starts take its XF with their own borders; false when the
// area's last cell is not stored.
long spreadOverMerge(CompactTable *table, const CompactTable_CellData *cell, const CompactTable_XF &xf,
                     const CompactTable_MergeArea &area, bool *lastExists) {
  *lastExists = false;
  CompactTable_CellAddress last = {area.lastRow, area.lastColumn};
  CompactTable_Workbook *wb = table->workbook;
  bool found = false;
  // Both searches write the same flag, so what is tested below is the presence of the area's last
  // cell. The starting cell is expected to be stored already.
  uint32_t from = compacttable_internal::searchCell(table->cells, cell->address, &found);
  uint32_t to = compacttable_internal::searchCell(table->cells, last, &found);
  if (!found) return 0;
  *lastExists = true;
  // The stored cells run row by row, so the range between the two corners also holds cells outside
  // the area. For rows 1 to 2 and columns 1 to 2 it can include row 1 column 3 and row 2 column 0,
  // which the column test skips.
  for (uint32_t i = from + 1; i <= to; i++) {
    CompactTable_CellData &other = table->cells->cells[i];
    if (other.address.column < area.firstColumn || other.address.column > area.lastColumn) continue;
    // The record is a local copy because the lookup below may append to the XF array. A cell whose
    // XF index is out of range has no borders to keep and takes those of the given XF.
    CompactTable_XF own = xf;
    if (other.xfIndex < wb->xfCount) copyBorders(wb->xfs[other.xfIndex], own);
    uint16_t index = 0;
    long err = getOrCreateXFi(wb, &own, &index);
    if (err != 0) return err;
    other.xfIndex = index;
  }
  return 0;
}

// The fill a BackgroundColor property stands for.
CompactTable_FillInfo fillOfProperty(const CompactTable_Workbook *wb, const Edr_Style_Property *p) {
  // A value that is not a colour, such as None, returns with everything but the background index
  // zero. The caller still applies that fill, and this is how a cell's earlier fill is removed.
  CompactTable_FillInfo fill = {};
  fill.backgroundIndex = kSystemBackground;
  if (p->value != Edr_Style_PropertyValue_Kind_Color) return fill;
  const Edr_Style_Color &c = p->data.color;
  // Red goes in the lowest byte and alpha in the highest: r 0x11, g 0x22, b 0x33, a 0xFF give
  // 0xFF332211. CompactTable_getCellAttributes unpacks in the same order.
  uint32_t colour = c.r | (uint32_t{c.g} << 8) | (uint32_t{c.b} << 16) | (uint32_t{c.a} << 24);
  fill.pattern = CompactTable_Pattern_Solid;
  fill.foreground = colour;
  fill.foregroundIndex = CompactTable_ColourIndex_Direct;
  // Alpha is ignored when matching, and the first equal entry wins. Unset entries are excluded
  // because their low 24 bits could equal a real colour. Without a match the index stays direct;
  // the colour itself is kept in the fill either way.
  for (int i = 0; i < CompactTable_PaletteSize; i++) {
    if ((wb->palette[i] & 0x00FFFFFFu) == (colour & 0x00FFFFFFu) && wb->palette[i] != CompactTable_PaletteUnset) {
      fill.foregroundIndex = static_cast<uint8_t>(kFirstPaletteIndex + i);
      break;
    }
  }
  return fill;
}

// Gives the rule destructor the void pointer signature the list wants for its items.
void destroyRule(void *rule) { Edr_StyleRule_destroy(static_cast<Edr_StyleRule *>(rule)); }

// The position of the rule in the workbook's style-rule list, appended there (the list then owning it) when
// no equal rule is listed.
long placeStyleRule(CompactTable *table, Edr_StyleRule *rule, uint16_t *position, bool *appended) {
  *appended = false;
  CompactTable_Workbook *wb = table->workbook;
  if (wb->styleRules == nullptr &&
      ArrayListPtr_create(kStyleListCapacity, kStyleListCapacity, destroyRule, &wb->styleRules) != 0)
    return compacttable_err::kNoMemory;
  uint16_t at = 0;
  CompactTable_locateStyleIndex(table, rule, &at);
  // An index inside the list means an equal rule is there already. Otherwise the same index is
  // reported for the appended rule, so this relies on the lookup answering with the list's size
  // when it finds nothing.
  if (at < ArrayListPtr_size(wb->styleRules)) {
    *position = at;
    return 0;
  }
  // Keeps positions within 16 bits, the width in which they are handed back.
  if (ArrayListPtr_size(wb->styleRules) >= UINT16_MAX) return compacttable_err::kOverLimit;
  // When the append fails, appended stays false and the rule still belongs to the caller, which
  // must destroy it.
  if (ArrayListPtr_add(wb->styleRules, rule) != 0) return compacttable_err::kNoMemory;
  *position = at;
  *appended = true;
  return 0;
}

// The shared-string index of a table object's column name follows the text given to its header cell.
void updateTableColumnName(CompactTable *table, const CompactTable_CellAddress &at, int32_t index) {
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(table, table->guardKeys[0]);
  if (table->guardKeys[0] == nullptr || group == nullptr) return;
  for (CompactTable_AttachedObject *o = group->first; o != nullptr; o = o->next) {
    // Only an object whose first row is the cell's row and whose columns span the cell is
    // concerned, as the names stand in the header row.
    if (o->first.row != at.row || at.column < o->first.column || at.column > o->last.column) continue;
    // A data block shorter than the structure cannot be read as one, so the object is skipped
    // before the cast.
    if (o->length < sizeof(CompactTable_TableObjectData)) continue;
    auto *data = static_cast<CompactTable_TableObjectData *>(CompactTable_attachedObjectData(o));
    // Column records count from the object's left edge: with the object starting at column 2, a
    // cell in column 4 updates record 2.
    uint32_t column = static_cast<uint32_t>(at.column - o->first.column);
    if (data->columnKeys != nullptr && column < data->columnCount)
      data->columnKeys[column].nameString = static_cast<uint32_t>(index);
  }
}

// Wraps the cell's XF when the text has a line feed and the XF does not wrap yet.
long wrapForLineFeed(CompactTable *table, CompactTable_CellData *cell, const char16_t *text) {
  if (ustrchr(text, u'\n') == nullptr) return 0;
  const CompactTable_XF *xf = compacttable_internal::xfRecord(table, cell->xfIndex);
  // A cell whose XF index is not valid is judged by the workbook's default XF.
  if (xf == nullptr) xf = compacttable_internal::xfRecord(table, compacttable_internal::workbookDefaultXf(table));
  if (xf != nullptr && (xf->grbit2 & kWrapBit) != 0) return 0;
  CompactTable_CellAddress at = cell->address;
  Edr_StyleRule *rule = nullptr;
  // Setting attributes replaces the cell's rule and fill, so the present look is read in full
  // first and written back with only the wrapping changed.
  long err = CompactTable_getCellAttributes(table, &at, &rule, 1);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap);
  err = Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The call takes the rule over whether it succeeds or fails, so nothing is destroyed here. The
  // null rotation leaves the XF's angle as it is.
  return CompactTable_setCellAttributes(nullptr, table, &at, &rule, nullptr);
}

// A cell-format entry showing the shared string, with the cell's XF taking the format index.
long addStringEntry(CompactTable *table, CompactTable_CellData *cell, uint16_t formatIndex, int32_t index) {
  CompactTable_Workbook *wb = table->workbook;
  const CompactTable_XF *current = compacttable_internal::xfRecord(table, cell->xfIndex);
  if (current == nullptr) current = compacttable_internal::xfRecord(table, compacttable_internal::workbookDefaultXf(table));
  auto *entry = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  if (entry == nullptr) return compacttable_err::kNoMemory;
  entry->formatIndex = formatIndex;
  entry->row = static_cast<uint32_t>(cell->address.row);
  entry->column = static_cast<uint32_t>(cell->address.column);
  entry->kind = CompactTable_Value_RichString;
  entry->sharedString = index;
  const CompactTable_SharedString *shared = CompactTable_SharedString_getEntry(wb, index);
  // The entry holds its own copy of the shared-string record beside the index.
  if (shared != nullptr) entry->value.richString = *shared;
  entry->xfIndex = cell->xfIndex;
  if (current != nullptr) {
    CompactTable_XF xf = *current;
    // The format string belongs to the old format index, so it is dropped when the index changes
    // and kept when it does not.
    if (xf.ifmt != formatIndex) {
      xf.ifmt = formatIndex;
      xf.formatString = nullptr;
    }
    uint16_t xfi = 0;
    long err = getOrCreateXFi(wb, &xf, &xfi);
    if (err != 0) {
      // The entry is not in the list yet, so it has to be freed here.
      Pal_Mem_free(entry);
      return err;
    }
    // The cell and its entry must name the same XF; CompactTable_setCellAttributes keeps to this
    // too.
    cell->xfIndex = xfi;
    entry->xfIndex = xfi;
  }
  return CompactTable_appendFormat(&table->cellFormats, entry, nullptr);
}

}  // namespace

namespace compacttable_internal {

void releaseCellTexts(CompactTable_Workbook *workbook, CompactTable_CellData *cell) {
  if (cell == nullptr) return;
  // The first pass covers the cell and its chained pieces. A shared string's text pointer is
  // borrowed from the string table, so it is only cleared, while the reference is given back
  // through the index; a negative index holds no reference.
  for (CompactTable_CellData *piece = cell; piece != nullptr; piece = piece->next) {
    if (piece->type == CompactTable_CellType_SharedString && piece->sharedString >= 0)
      CompactTable_SharedString_release(workbook, piece->sharedString);
    else if (piece->type != CompactTable_CellType_SharedString && piece->text != nullptr)
      CompactTable_storeDeletedString(workbook, piece->text);
    piece->text = nullptr;
  }
  // Freeing starts at the second piece, because the head is the caller's cell and lives on as an
  // empty one. The next pointer is read before its piece is freed.
  for (CompactTable_CellData *piece = cell->next; piece != nullptr;) {
    CompactTable_CellData *next = piece->next;
    Pal_Mem_free(piece);
    piece = next;
  }
  cell->next = nullptr;
  cell->type = CompactTable_CellType_Empty;
  cell->sharedString = -1;
}

// A negative position or one past the end gives null, so callers can pass a cell's rule index or
// the default XF index unchecked.
const Edr_StyleRule *styleRuleAt(const CompactTable_Workbook *workbook, int32_t position) {
  if (workbook == nullptr || workbook->styleRules == nullptr || position < 0 ||
      position >= ArrayListPtr_size(workbook->styleRules))
    return nullptr;
  return static_cast<const Edr_StyleRule *>(workbook->styleRules->items[position]);
}

const Edr_StyleRule *fontRuleOfXfFont(const CompactTable_Workbook *workbook, uint16_t font) {
  if (workbook == nullptr || workbook->fonts == nullptr) return nullptr;
  uint32_t position = font;
  // Undoes the shift of storedFontIndex: 5 leads to position 4, 3 stays 3, and 4 itself names no
  // font.
  if (isXls(workbook) && font >= kMissingBiffFont) {
    if (font == kMissingBiffFont) return nullptr;
    position--;
  }
  return position < workbook->fontCount ? workbook->fonts[position] : nullptr;
}

void readRuleFont(const Edr_StyleRule *rule, MeasureFont *font) {
  if (rule == nullptr || font == nullptr) return;
  // Properties the rule lacks leave their fields alone, so several rules can be folded in turn,
  // later ones overriding earlier ones. Within one rule the last node of a property wins.
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next) {
    const Edr_Style_Property &p = n->property;
    switch (p.id) {
      case Edr_Style_PropertyType_WenaxUnderlineType:
        if (p.value == Edr_Style_PropertyValue_Underline || p.value == Edr_Style_PropertyValue_Single ||
            p.value == Edr_Style_PropertyValue_SingleAccounting)
          font->underline = 1;
        else if (p.value == Edr_Style_PropertyValue_DoubleAccounting)
          font->underline = 2;
        break;
      case Edr_Style_PropertyType_FontFamily:
        // The text is borrowed, not copied, so the record must not be used after the rule is
        // destroyed.
        if (p.value == Edr_Style_PropertyValue_Kind_String) font->family = p.data.string.text;
        break;
      case Edr_Style_PropertyType_FontSize:
        // Lengths are 16.16 inches, and 72 points to the inch turns them into 16.16 points: 9102,
        // about 0.139 inch, becomes 655344, about 10 points. The upper bound keeps the product
        // within 32 bits, and a size out of range leaves the earlier one.
        if (p.value == Edr_Style_PropertyValue_Kind_Length && p.data.number > 0 && p.data.number <= INT32_MAX / 72)
          font->size = p.data.number * 72;
        break;
      case Edr_Style_PropertyType_FontStyle:
        if (p.value == Edr_Style_PropertyValue_Italic || p.value == Edr_Style_PropertyValue_Oblique)
          font->attributes = (font->attributes & ~Font_Attr_StyleMask) |
                             (p.value == Edr_Style_PropertyValue_Italic ? Font_Attr_Italic : Font_Attr_Oblique);
        break;
      case Edr_Style_PropertyType_FontWeight:
        // The range tests rely on the numeric weight values being consecutive in the enumeration.
        // Bold and 600 to 900 measure as bold, 100 to 500 as regular, and other values change
        // nothing.
        if (p.value == Edr_Style_PropertyValue_Bold || (p.value >= Edr_Style_PropertyValue_600 &&
                                                        p.value <= Edr_Style_PropertyValue_900))
          font->attributes = (font->attributes & ~Font_Attr_WeightMask) | Font_Attr_Bold;
        else if (p.value >= Edr_Style_PropertyValue_100 && p.value <= Edr_Style_PropertyValue_500)
          font->attributes = (font->attributes & ~Font_Attr_WeightMask) | Font_Attr_Regular;
        break;
      default:
        break;
    }
  }
}

uint32_t resolveColour(const CompactTable_Workbook *workbook, uint32_t index, uint32_t direct) {
  // Only the low byte counts as the index, whatever the caller left in the higher bits.
  index &= 0xFF;
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  if (engine != nullptr && engine->getColor != nullptr && workbook != nullptr)
    return engine->getColor(workbook->palette, index, direct);
  // Without the engine: the direct colour, the workbook's palette, else opaque white.
  if (index == CompactTable_ColourIndex_Direct) return direct;
  // Indexes below 8 read the same entries as those 8 higher, as BIFF repeats its first eight
  // colours: 2 and 10 both give entry 2.
  if (workbook != nullptr && index < kFirstPaletteIndex + CompactTable_PaletteSize)
    return workbook->palette[index >= kFirstPaletteIndex ? index - kFirstPaletteIndex : index];
  return 0xFFFFFFFFu;
}

}  // namespace compacttable_internal

// Changes the index alone: type, text pointer and string references are left to the caller.
void CompactTable_setCellDataSharedString(CompactTable_CellData *cell, int32_t index) {
  if (cell != nullptr) cell->sharedString = index;
}

// Works on a copy of the cell's present XF, so whatever is not set here, such as borders, carries
// over. The cell itself changes only once a matching or new record has been obtained.
long CompactTable_setCellXF(CompactTable_CellData *cell, const Edr_StyleRule *rule, const CompactTable_FillInfo *fill,
                            CompactTable *table, const int32_t *rotation) {
  if (cell == nullptr || table == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Workbook *wb = table->workbook;
  if (wb == nullptr || wb->xfs == nullptr || cell->xfIndex >= wb->xfCount) return compacttable_err::kBadArgument;
  CompactTable_XF xf = wb->xfs[cell->xfIndex];
  xf.cIndent = 0;
  if (fill != nullptr) {
    xf.fls = static_cast<int32_t>(fill->pattern);
    xf.icvFore = fill->foregroundIndex;
    xf.icvBack = fill->backgroundIndex;
    xf.rgbFore = fill->foreground;
    xf.rgbBack = fill->background;
  }
  if (rotation != nullptr) CompactTable_XF_setRotationAngle(&xf, *rotation);
  // The number format comes from the cell-format entry and not from the old XF; without an entry
  // it falls back to 0, the general format. It has to be settled before the parent is chosen,
  // since parentFor searches by it.
  const CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, &cell->address);
  xf.ifmt = entry != nullptr ? entry->formatIndex : 0;
  xf.formatString = nullptr;
  const CompactTable_MergeArea *area = compacttable_internal::mergeAreaAt(table, cell->address);
  // A cell anywhere inside a merge area takes parent 0 instead of one found by format.
  xf.parent = area != nullptr ? 0 : parentFor(wb, xf.ifmt);
  if (rule != nullptr) {
    // The current font is passed by value, so the result can be written into the same field.
    long err = chooseFont(wb, rule, xf.font, &xf.font);
    if (err != 0) return err;
    applyAlignments(rule, xf);
  }
  // Marks the record as a cell XF even if it was copied from a style XF.
  xf.style = 0;
  uint16_t index = 0;
  long err = getOrCreateXFi(wb, &xf, &index);
  if (err != 0) return err;
  cell->xfIndex = index;
  int32_t lastColumn = cell->address.column;
  // Only the area's first cell passes its look on to the others.
  if (area != nullptr && area->firstRow == cell->address.row && area->firstColumn == cell->address.column) {
    bool lastExists = false;
    err = spreadOverMerge(table, cell, xf, *area, &lastExists);
    // When the area's last cell is not stored, this ends with success and the row's fill extent is
    // left unchanged.
    if (err != 0 || !lastExists) return err;
    lastColumn = std::max(lastColumn, area->lastColumn);
  }
  CompactTable_RowColInfo *info = table->info;
  int32_t row = cell->address.row;
  // The extent is one past the last filled column and only grows here: a filled cell in column 2
  // merged through column 4 raises it to at least 5. The INT32_MAX test keeps the addition from
  // overflowing.
  if (fill != nullptr && fill->pattern != CompactTable_Pattern_None && info != nullptr && info->rows != nullptr &&
      row >= 0 && row < info->rowCount && lastColumn < INT32_MAX)
    info->rows[row].fillExtent = std::max(info->rows[row].fillExtent, lastColumn + 1);
  return 0;
}

long CompactTable_setCellAttributes(void *unused, CompactTable *table, const CompactTable_CellAddress *address,
                                    Edr_StyleRule **rule, const int32_t *rotation) {
  (void)unused;
  if (rule == nullptr) return compacttable_err::kMissingArgument;
  // The caller's pointer is cleared at once, as the rule is owned here from now on: it ends up
  // either in the workbook's list or destroyed, on failure as well.
  Edr_StyleRule *r = *rule;
  *rule = nullptr;
  if (table == nullptr || address == nullptr || r == nullptr || table->workbook == nullptr) {
    Edr_StyleRule_destroy(r);
    return compacttable_err::kMissingArgument;
  }
  // The cell is created when missing. It may start a merge area that covers the address, so what
  // follows uses the cell's own address.
  CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, address, 1);
  if (cell == nullptr) {
    Edr_StyleRule_destroy(r);
    return compacttable_err::kNoMemory;
  }
  CompactTable_FillInfo fill = {};
  CompactTable_CellAddress mergeLast = {};
  bool hasFill = false;
  if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_BackgroundColor)) {
    fill = fillOfProperty(table->workbook, p);
    fill.first = cell->address;
    if (const CompactTable_MergeArea *area = compacttable_internal::mergeAreaAt(table, cell->address)) {
      mergeLast = {area->lastRow, area->lastColumn};
      // Points at a local variable, so the fill is valid only during this call.
      fill.last = &mergeLast;
    }
    hasFill = true;
    // The background lives in the XF and not in the stored rule. Taking it out before the rule is
    // placed lets cells that differ only in fill share one rule. If nothing remains, the cell
    // keeps its present rule, font and alignment.
    Edr_StyleRule_removeProperty(r, Edr_Style_PropertyType_BackgroundColor, nullptr);
    if (Edr_StyleRule_isEmpty(r)) {
      Edr_StyleRule_destroy(r);
      r = nullptr;
    }
  }
  bool appended = false;
  long err = 0;
  if (r != nullptr) {
    uint16_t position = 0;
    err = placeStyleRule(table, r, &position, &appended);
    if (err == 0) {
      cell->rule = position;
      // Zero means no separate font rule; other values are one-based, as read in
      // CompactTable_getCellAttributes.
      cell->font = 0;
    }
  }
  if (err == 0) err = CompactTable_setCellXF(cell, r, hasFill ? &fill : nullptr, table, rotation);
  if (err == 0) {
    CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, &cell->address);
    if (entry != nullptr) entry->xfIndex = cell->xfIndex;
  }
  // Unless it was appended, the rule is still owned here, also when an equal one was already
  // listed. An appended rule stays in the list even if setting the XF failed.
  if (!appended) Edr_StyleRule_destroy(r);
  return err;
}

// Builds a new rule in layers: a copy of the cell's own rule, the fill read back from its XF, then
// on request the font or default style. The caller owns the result, which is null on success when
// there is nothing to tell.
long CompactTable_getCellAttributes(CompactTable *table, const CompactTable_CellAddress *address, Edr_StyleRule **rule,
                                    int withCellStyle) {
  if (rule == nullptr) return compacttable_err::kMissingArgument;
  *rule = nullptr;
  if (table == nullptr || address == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Workbook *wb = table->workbook;
  CompactTable_CellAddress first = *address;
  CompactTable_getAddressOfCellContainingAddress(table, address, &first, nullptr);
  CompactTable_CellData empty = {};
  CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &first, 0);
  // A missing cell is described through a local one carrying the default XF of its address, so
  // reading never adds cells to the table.
  if (cell == nullptr) {
    uint16_t xf = CompactTable_getDefaultXfForCellAddress(table, &first);
    empty.rule = xf;
    empty.xfIndex = xf;
    empty.address = first;
    empty.sharedString = -1;
    cell = &empty;
  }
  Edr_StyleRule *result = nullptr;
  long err = 0;
  // Creates the result only when the first property needs it, and refuses once an error is set, so
  // later steps cannot hide it.
  auto ensure = [&result, &err]() {
    if (result == nullptr && err == 0) err = Edr_StyleRule_create(&result);
    return err == 0;
  };
  const Edr_StyleRule *own = compacttable_internal::styleRuleAt(wb, cell->rule);
  bool ownEmpty = own == nullptr || Edr_StyleRule_isEmpty(own);
  if (!ownEmpty) err = Edr_StyleRule_copy(&result, own);
  CompactTable_FillInfo fill = {};
  bool filled = err == 0 && CompactTable_getCellFillColour(table, &first, &fill) != 0;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  if (filled && ensure()) {
    uint32_t rgba = CompactTable_Fill_getRgb(table, &fill);
    Edr_Style_Color c = {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
                         static_cast<uint8_t>(rgba >> 24)};
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_BackgroundColor, &c);
    err = Edr_StyleRule_addPropertyUnique(result, &p, nullptr);
  }
  if (err == 0 && withCellStyle) {
    const Edr_StyleRule *extra = nullptr;
    // The font field is one-based, so 1 means fonts[0]. The workbook's default style is used only
    // when there is no such font and the cell's own rule is empty.
    if (wb != nullptr && cell->font >= 1 && cell->font <= wb->fontCount && wb->fonts != nullptr)
      extra = wb->fonts[cell->font - 1];
    else if (ownEmpty && wb != nullptr)
      extra = compacttable_internal::styleRuleAt(wb, wb->defaultXf);
    if (extra != nullptr && ensure()) err = Edr_StyleRule_addRule(result, extra);
    // The missing fill is stated as None, so a rule written back through
    // CompactTable_setCellAttributes clears the fill instead of leaving it unmentioned.
    if (err == 0 && !filled && ensure()) {
      Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyValue_None);
      err = Edr_StyleRule_addPropertyUnique(result, &p, nullptr);
    }
  }
  if (err != 0) {
    Edr_StyleRule_destroy(result);
    return err;
  }
  *rule = result;
  return 0;
}

long CompactTable_setCellValue(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                               uint16_t formatIndex, const char16_t *text, int32_t fitMode) {
  if (table == nullptr || address == nullptr || text == nullptr || table->workbook == nullptr)
    return compacttable_err::kMissingArgument;
  CompactTable_Workbook *wb = table->workbook;
  // Copied before anything is touched, so running out of memory here leaves the table unchanged.
  char16_t *copy = ustrdup(text);
  if (copy == nullptr) return compacttable_err::kNoMemory;
  CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, address, 1);
  if (cell == nullptr) {
    Pal_Mem_free(copy);
    return compacttable_err::kNoMemory;
  }
  CompactTable_SharedString shared = {};
  shared.text = copy;
  int32_t index = -1;
  // The new string is added before the old texts are released: a failure leaves the cell's value
  // intact, and setting the same text again does not give up its last reference in between.
  long err = CompactTable_SharedStrings_addString(wb, &shared, &index);
  if (err != 0) return err;
  compacttable_internal::releaseCellTexts(wb, cell);
  cell->type = CompactTable_CellType_SharedString;
  cell->sharedString = index;
  // The text belongs to the string table. The cast only fits the field's type, and
  // releaseCellTexts does not put shared text on the released-text list.
  cell->text = const_cast<char16_t *>(CompactTable_SharedString_getString(wb, index));
  CompactTable_CellAddress at = cell->address;
  updateTableColumnName(table, at, index);
  // The old entry goes before a new one is appended, so the address never has two. Wrapping comes
  // in between: it finds no entry and sets format 0, and addStringEntry then puts the requested
  // format on the wrapped XF.
  compacttable_internal::removeCellFormat(table, at);
  err = wrapForLineFeed(table, cell, text);
  // Applying attributes never moves cells, but the cell is found again to rely on nothing.
  if (err == 0 && (cell = CompactTable_getCellAtAddress(table, &at, 0)) == nullptr) err = compacttable_err::kNoMemory;
  if (err == 0) err = addStringEntry(table, cell, formatIndex, index);
  // Fitting comes last because the height depends on the new text and on the wrapping just set.
  if (err == 0 && fitMode == CompactTable_Fit_Row)
    err = CompactTable_resizeRowToFitContent(ctx, table, at.row, nullptr, CompactTable_FitBoth, 0);
  CompactTable_RowColInfo *info = table->info;
  if (err == 0 && info != nullptr && info->rows != nullptr && at.row >= 0 && at.row < info->rowCount)
    info->rows[at.row].contentExtent = at.column + 1;
  return err;
}
