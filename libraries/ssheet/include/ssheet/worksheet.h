// A spreadsheet in the document model: the document's string dictionary with its base style sheet, the
// style rule of a worksheet section, the section itself with the sheet's grid and its header and footer
// (written in the header and footer code language), and which objects may be edited.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_EditObjData;
struct CompactTable;

// The atoms of a spreadsheet document's dictionary, seeded in this order.
namespace ssheet_atom {
constexpr uint32_t kBlock = 1;
constexpr uint32_t kDocument = 2;
constexpr uint32_t kFooterSection = 3;
constexpr uint32_t kHeaderSection = 4;
constexpr uint32_t kTable = 5;
constexpr uint32_t kTableCellCenter = 6;
constexpr uint32_t kTableCellLeft = 7;
constexpr uint32_t kTableCellRight = 8;
constexpr uint32_t kTableRow = 9;
}  // namespace ssheet_atom

// Gives the document its spreadsheet dictionary and a style sheet of origin 2 whose rules display the
// groups styled "document" and "block" as blocks; the sheet, which the document owns, is handed out. 16
// for no document or slot, 1 when memory runs out.
long SSheet_Edr_createBasicStyleSheet(WenaxContext *ctx, Edr *doc, Edr_StyleSheet **sheet);
// Adds a worksheet section's properties to the rule: an opaque white background, Display None when hidden
// else Block, the master page, the four margins and, with withWidth set, the width (lengths 16.16 inches).
// The argument after the width is not read. 16 for no rule, 1 when memory runs out.
long SSheet_Edr_addWorksheetRule(Edr_StyleRule *rule, int32_t masterPage, int32_t top, int32_t left, int32_t bottom,
                                 int32_t right, int32_t width, int32_t unused, int withWidth, int hidden);

// The rows of a sheet's header and footer rules, in the order they are made.
enum SSheet_HeaderFooterRule : int32_t {
  SSheet_HeaderFooterRule_FooterSection = 0,
  SSheet_HeaderFooterRule_HeaderSection,
  SSheet_HeaderFooterRule_Table,
  SSheet_HeaderFooterRule_TableRow,
  SSheet_HeaderFooterRule_TableCellLeft,
  SSheet_HeaderFooterRule_TableCellCenter,
  SSheet_HeaderFooterRule_TableCellRight,
  SSheet_HeaderFooterRule_Count,
};

// What a sheet's headers and footers share: the style names ("table3" for sheet 3) of its seven rules once
// the first of them made the rules. Start it zeroed.
struct SSheet_SheetState {
  uint32_t atoms[SSheet_HeaderFooterRule_Count];
  int rulesMade;
};

// Builds one header or footer under the parent: a one-row table whose left, centre and right cells hold
// the text's "&L", "&C" and "&R" stretches (text before any of them goes to the centre) with their codes
// applied. The sheet's first header or footer also makes its seven rules in the style sheet and styles
// the sheet's header and footer master page groups. 16 for a missing argument, else the first error of the
// document model; the groups made stay in the tree.
long SSheet_Edr_createSheetHeaderOrFooter(Edr *doc, Edr_Object *parent, Edr_StyleSheet *sheet,
                                          const char16_t *sheetName, int32_t sheetNumber, const char16_t *text,
                                          int32_t sheetWidth, int32_t headerDistance, int32_t footerDistance,
                                          SSheet_SheetState *state);
// Builds a worksheet's section: a group styled with the atom as the parent's last child holding the grid,
// with the header (when there is header text) in the header master page group of the sheet number and the
// footer in its footer master page group. The grid goes to the document once its table object is made
// (*table is then cleared, also when that failed, which destroys it); before that it stays the caller's.
// The group is handed out claimed when group is given. 16 for a missing argument, else the first error.
long SSheet_addWorksheet(Edr *doc, Edr_Object *parent, Edr_StyleSheet *sheet, uint32_t styleAtom,
                         const char16_t *sheetName, int32_t sheetNumber, int32_t sheetWidth, const char16_t *headerText,
                         int32_t headerDistance, const char16_t *footerText, int32_t footerDistance, Edr_Object **group,
                         CompactTable **table);
// The edit callback of spreadsheet documents: editable unless the object or one of its ancestors is a group
// of the "block" type, which holds a sheet's drawing and other content that is not edited as objects. The
// record is not read. The error of a handle or parent that cannot be had.
long SSheet_Edr_isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable, Edr_EditObjData *data);
