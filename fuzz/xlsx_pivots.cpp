// The pivot table parts of a spreadsheet package: the input is a pivot table definition read through the
// pivot node, on a worksheet with text in its cells (so that subtotal columns and column subheadings look at
// them), under a custom pivot style with a font and borders on every element it formats and a second,
// fixed definition with a built-in style, a page field area and tabular layout.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "sheet_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::relationships;
using qz_fuzz::sheetRelationship;

// Puts the input into a package as the first of two pivot tables on one worksheet and runs the
// spreadsheet importer over it. The styles here, the cells from sheetData and the second table are
// the same for each run, so only the first definition varies. That definition refers to the custom
// style by the name "P", while the default pivot style named here is a built-in one. Each dxfId is
// a zero-based index into the two dxfs: 0 is bold with borders, 1 is italic with a fill.
constexpr const char *kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font>"
    "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill "
    "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
    "count=\"1\"><border/></borders><cellXfs count=\"1\"><xf/></cellXfs><dxfs count=\"2\"><dxf><font><b/>"
    "</font><border><bottom style=\"thin\"/><vertical style=\"thin\"/><horizontal style=\"thin\"/></border></dxf>"
    "<dxf><font><i/></font><fill><patternFill><bgColor rgb=\"FFDDEEFF\"/></patternFill></fill></dxf></dxfs>"
    "<tableStyles count=\"1\" defaultPivotStyle=\"PivotStyleLight16\"><tableStyle name=\"P\" table=\"0\" "
    "count=\"30\">"
    "<tableStyleElement type=\"wholeTable\" dxfId=\"0\"/><tableStyleElement type=\"pageFieldLabels\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"pageFieldValues\" dxfId=\"0\"/><tableStyleElement type=\"firstColumnStripe\" "
    "size=\"2\" dxfId=\"1\"/><tableStyleElement type=\"secondColumnStripe\" dxfId=\"0\"/>"
    "<tableStyleElement type=\"firstRowStripe\" dxfId=\"1\"/><tableStyleElement type=\"secondRowStripe\" "
    "size=\"3\" dxfId=\"0\"/><tableStyleElement type=\"lastColumn\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"firstColumn\" dxfId=\"0\"/><tableStyleElement type=\"headerRow\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"totalRow\" dxfId=\"0\"/><tableStyleElement type=\"firstHeaderCell\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"lastHeaderCell\" dxfId=\"0\"/><tableStyleElement type=\"firstTotalCell\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"lastTotalCell\" dxfId=\"0\"/><tableStyleElement type=\"firstSubtotalColumn\" "
    "dxfId=\"1\"/><tableStyleElement type=\"secondSubtotalColumn\" dxfId=\"0\"/>"
    "<tableStyleElement type=\"thirdSubtotalColumn\" dxfId=\"1\"/><tableStyleElement type=\"blankRow\" dxfId=\"0\"/>"
    "<tableStyleElement type=\"firstSubtotalRow\" dxfId=\"1\"/><tableStyleElement type=\"secondSubtotalRow\" "
    "dxfId=\"0\"/><tableStyleElement type=\"thirdSubtotalRow\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"firstColumnSubheading\" dxfId=\"0\"/><tableStyleElement "
    "type=\"secondColumnSubheading\" dxfId=\"1\"/><tableStyleElement type=\"thirdColumnSubheading\" dxfId=\"0\"/>"
    "<tableStyleElement type=\"firstRowSubheading\" dxfId=\"1\"/><tableStyleElement type=\"secondRowSubheading\" "
    "dxfId=\"0\"/><tableStyleElement type=\"thirdRowSubheading\" dxfId=\"1\"/>"
    "<tableStyleElement type=\"firstRowSubheading\" dxfId=\"0\"/></tableStyle></tableStyles></styleSheet>";
constexpr const char *kBuiltIn =
    "<pivotTableDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" name=\"P2\" "
    "compact=\"0\"><location ref=\"H10:J14\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"2\" "
    "rowPageCount=\"2\" colPageCount=\"1\"/><rowFields count=\"2\"><field x=\"0\"/><field x=\"1\"/></rowFields>"
    "<rowItems count=\"4\"><i><x/><x/></i><i t=\"default\"><x/></i><i r=\"1\" t=\"sum\"><x/></i><i t=\"grand\">"
    "<x/></i></rowItems><colItems count=\"1\"><i/></colItems><dataFields count=\"1\"><dataField fld=\"2\"/>"
    "</dataFields><pivotTableStyleInfo name=\"PivotStyleMedium9\" showRowHeaders=\"1\" showColHeaders=\"1\" "
    "showRowStripes=\"1\" showColStripes=\"1\"/></pivotTableDefinition>";


// Text in the first column and the first two rows, numbers elsewhere.
std::string sheetData() {
  std::string out = "<sheetData>";
  // Sixteen rows by columns A to J cover the fixed table's H10:J14, so that table lies over filled
  // cells. Keep the grid at least that large if either changes.
  for (int r = 1; r <= 16; r++) {
    out += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'J'; c++) {
      // Adding a char to a string puts the letter in front, giving "C3", whereas a char plus an
      // int would add the character code.
      std::string ref = c + std::to_string(r);
      // Row 9 is text as well, just above the fixed table's header row. The text test comes first,
      // so text rows have no gaps, while a number cell is left out when row plus character code
      // divides by three. B3 gives 3 + 66 = 69 and is skipped; C3 gives 70 and is written with the
      // value 3 * 67 = 201. Each cell carries its own reference, so a gap does not shift those
      // after it.
      if (c == 'A' || r <= 2 || r == 9)
        out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + ref + "</t></is></c>";
      else if ((r + c) % 3 != 0)
        out += "<c r=\"" + ref + "\"><v>" + std::to_string(r * c) + "</v></c>";
    }
    out += "</row>";
  }
  return out + "</sheetData>";
}

}  // namespace

// There is no selector byte and so no minimum size: an empty input gives an empty first definition
// beside the fixed one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  // Built with an explicit size, so NUL bytes in the input stay in the part.
  std::string xml(reinterpret_cast<const char *>(data), size);
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::sheetPackageStart();
  // No worksheet element names rP1 or rP2, so the pivot tables hang on the sheet by relationship
  // alone. Targets are relative to the folder of the part that owns them: from xl/worksheets,
  // "../pivotTables/pivotTable1.xml" leads to xl/pivotTables/pivotTable1.xml, which must equal the
  // member name below.
  members.insert(members.end(), {
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       relationships(sheetRelationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     sheetRelationship("rId2", "styles", "styles.xml"))},
      {"xl/styles.xml", kStyles},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           sheetData() + "</worksheet>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       relationships(sheetRelationship("rP1", "pivotTable", "../pivotTables/pivotTable1.xml") +
                     sheetRelationship("rP2", "pivotTable", "../pivotTables/pivotTable2.xml"))},
      {"xl/pivotTables/pivotTable1.xml", xml},
      {"xl/pivotTables/pivotTable2.xml", kBuiltIn},
  });
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  if (input.get() != nullptr) QzExercise_spreadsheetml(ctx, input.release());
  return 0;
}
