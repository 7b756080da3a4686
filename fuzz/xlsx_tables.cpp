// The table parts of a spreadsheet package: the first byte chooses what the rest is, a table part (read by
// the size pass and the table pass) or the styles part whose differential formats and table styles the
// table's style comes from; the other is fixed. The worksheet has cells under the table and a second table
// part with a built-in style, so that custom and built-in styles, stripes and explicit formats all run.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "sheet_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::relationships;
using qz_fuzz::sheetRelationship;

// This text goes in only when the input is the styles part, so its references, the style name S
// and the dxfId values 0 and 1, are looked up in input that may define neither. With one totals
// row and the default single header row, A1:C5 splits into header row 1, data rows 2 to 4 and
// totals row 5.
constexpr const char *kTable =
    "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" name=\"T1\" "
    "displayName=\"T1\" ref=\"A1:C5\" totalsRowCount=\"1\" headerRowDxfId=\"0\"><tableColumns count=\"3\">"
    "<tableColumn id=\"1\" name=\"a_x000a_b\" dataDxfId=\"1\"/><tableColumn id=\"2\" name=\"c\"/>"
    "<tableColumn id=\"3\" name=\"d\" totalsRowDxfId=\"0\"/></tableColumns><tableStyleInfo name=\"S\" "
    "showFirstColumn=\"1\" showLastColumn=\"1\" showRowStripes=\"1\" showColumnStripes=\"1\"/></table>";
// Used only beside a table part taken from the input, which reaches the custom style by naming S
// and the two differential formats by dxfId 0 or 1. The row stripe has size 2: over data rows 2 to
// 4 it covers rows 2 and 3, and row 4 falls in the second stripe, for which S has no element.
constexpr const char *kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font>"
    "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill "
    "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
    "count=\"2\"><border/><border><right style=\"thick\"/></border></borders><cellXfs count=\"2\"><xf/><xf "
    "borderId=\"1\" applyBorder=\"1\"/></cellXfs><dxfs count=\"2\"><dxf><font><b/><color rgb=\"FFFF0000\"/></font>"
    "<border><bottom style=\"thin\"/><vertical style=\"thin\"/><horizontal/></border></dxf><dxf><font><i/>"
    "</font><fill><patternFill><bgColor theme=\"4\" tint=\"0.5\"/></patternFill></fill></dxf></dxfs>"
    "<tableStyles count=\"1\" defaultTableStyle=\"TableStyleMedium9\"><tableStyle name=\"S\" count=\"3\">"
    "<tableStyleElement type=\"wholeTable\" dxfId=\"0\"/><tableStyleElement type=\"firstRowStripe\" size=\"2\" "
    "dxfId=\"1\"/><tableStyleElement type=\"headerRow\" dxfId=\"1\"/></tableStyle></tableStyles></styleSheet>";
// Present in both modes. E1:F4 must stay clear of the first table's A1:C5, and its style name must
// stay out of kStyles, or it would no longer select a built-in style.
constexpr const char *kBuiltIn =
    "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"2\" name=\"T2\" "
    "ref=\"E1:F4\"><tableColumns count=\"2\"><tableColumn id=\"1\" name=\"e\"/><tableColumn id=\"2\" name=\"f\"/>"
    "</tableColumns><tableStyleInfo name=\"TableStyleMedium2\" showRowStripes=\"1\"/></table>";


// Writes a 6 by 6 grid, A1:F6, that covers both fixed table ranges and leaves column D and row 6
// outside them. Each value is its row number, so C4 holds 4.
std::string sheetData() {
  std::string out = "<sheetData>";
  for (int r = 1; r <= 6; r++) {
    out += "<row r=\"" + std::to_string(r) + "\">";
    // Only B2 gets s="1", the thick right border in kStyles, so that a cell's own border meets the
    // table's borders inside the range. The leading std::string makes + c append the column
    // letter; on a bare literal it would move the pointer.
    for (char c = 'A'; c <= 'F'; c++)
      out += std::string("<c r=\"") + c + std::to_string(r) + "\"" + (c == 'B' && r == 2 ? " s=\"1\"" : "") +
             "><v>" + std::to_string(r) + "</v></c>";
    out += "</row>";
  }
  return out + "</sheetData>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The selector byte must exist before data[0] is read and before size - 1 is computed.
  if (size < 1) return 0;
  WenaxContext *ctx = QzExercise_engine();
  // Parity decides: an even byte such as 48 makes the rest the table part, an odd one such as 49
  // the styles part.
  const int chosen = data[0] % 2;
  std::string xml(reinterpret_cast<const char *>(data + 1), size - 1);
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::sheetPackageStart();
  // Member names have to agree with the relationship targets: ../tables/table1.xml, taken from
  // xl/worksheets, is xl/tables/table1.xml. The ids rT1 and rT2 likewise tie the sheet's
  // tableParts to its relationships.
  members.insert(members.end(), {
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       relationships(sheetRelationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     sheetRelationship("rId2", "styles", "styles.xml"))},
      {"xl/styles.xml", chosen == 1 ? xml : std::string(kStyles)},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           sheetData() + "<tableParts count=\"2\"><tablePart r:id=\"rT1\"/><tablePart r:id=\"rT2\"/></tableParts>"
                         "</worksheet>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       relationships(sheetRelationship("rT1", "table", "../tables/table1.xml") +
                     sheetRelationship("rT2", "table", "../tables/table2.xml"))},
      {"xl/tables/table1.xml", chosen == 0 ? xml : std::string(kTable)},
      {"xl/tables/table2.xml", kBuiltIn},
  });
  // Declared before the input file, so the bytes it points to outlive it.
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  if (input.get() != nullptr) QzExercise_spreadsheetml(ctx, input.release());
  return 0;
}
