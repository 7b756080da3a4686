// A worksheet part of a spreadsheet package: the input is the worksheet's XML, imported through both passes
// inside a small package whose workbook, styles (a general, a text-format and a filled XF) and shared strings
// (a plain and a rich item) are fixed.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "sheet_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::sheetRelationship;

// A cell picks its format by position in cellXfs: s="0" is the default, s="1" has number format 49
// (text), and s="2" uses fillId 2, the solid red third fill. An s of 3 or more points past the
// list.
constexpr const char *kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font>"
    "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"3\"><fill><patternFill "
    "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill><fill><patternFill "
    "patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills><cellXfs count=\"3\"><xf/>"
    "<xf numFmtId=\"49\"/><xf fillId=\"2\"/></cellXfs></styleSheet>";
// Cells with t="s" index these items from 0: 0 is "plain", and 1 has a direct text "a" followed by
// a bold run "b". Higher indexes have no item.
constexpr const char *kStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>plain</t></si><si><t>a</t>"
    "<r><rPr><b/><rFont val=\"Calibri\"/></rPr><t>b</t></r></si></sst>";

}  // namespace

// Unlike the table target, this one takes no selector byte: the whole input is the sheet, and an
// empty input gives an empty sheet part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  // The explicit length keeps zero bytes inside the XML instead of ending it at the first one.
  std::string xml(reinterpret_cast<const char *>(data), size);
  // The id rId1 must match the r:id of the workbook's only sheet, or the input would not be
  // reached as a worksheet.
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                     sheetRelationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     sheetRelationship("rId2", "styles", "styles.xml") +
                     sheetRelationship("rId3", "sharedStrings", "sharedStrings.xml") + "</Relationships>";
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::sheetPackageStart();
  members.insert(members.end(), {
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/styles.xml", kStyles},
      {"xl/sharedStrings.xml", kStrings},
      {"xl/worksheets/sheet1.xml", xml},
  });
  // The ZIP is built anew around each input, so a mutation changes the sheet's XML and never the
  // archive structure.
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  // When no input file could be made, the import is skipped and the run still ends normally.
  if (input.get() != nullptr) QzExercise_spreadsheetml(ctx, input.release());
  return 0;
}
