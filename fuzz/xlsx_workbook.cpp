// The workbook part of a spreadsheet package: the input is the part's XML, imported inside a small package
// whose relationships name two worksheets, a chart sheet, a dialog sheet, styles, shared strings and a theme
// that the package lacks, so that every sheet kind and every missing part is met after the workbook is read.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "sheet_package.h"

#include <string>
#include <utility>
#include <vector>

using qz_fuzz::sheetRelationship;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                     sheetRelationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     sheetRelationship("rId2", "worksheet", "worksheets/sheet2.xml") +
                     sheetRelationship("rId3", "chartsheet", "chartsheets/sheet1.xml") +
                     sheetRelationship("rId4", "dialogsheet", "dialogsheets/sheet1.xml") +
                     sheetRelationship("rId5", "styles", "styles.xml") +
                     sheetRelationship("rId6", "sharedStrings", "sharedStrings.xml") +
                     sheetRelationship("rId7", "theme", "theme/theme1.xml") + "</Relationships>";
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::sheetPackageStart();
  members.insert(members.end(), {
      {"xl/workbook.xml", std::string(reinterpret_cast<const char *>(data), size)},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>"},
  });
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  if (input.get() != nullptr) QzExercise_spreadsheetml(ctx, input.release());
  return 0;
}
