// The styles and shared-strings parts of a spreadsheet package: the first byte chooses the part, the rest is
// its XML, imported inside a small package whose workbook, theme and other part are fixed. The fixed styles
// part gives the shared strings' run fonts a font table to join; the fixed shared strings hold a rich item.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "sheet_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::sheetRelationship;

constexpr const char *kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font><b/>"
    "<name val=\"Arial\"/></font></fonts><cellXfs count=\"1\"><xf fontId=\"0\"/></cellXfs></styleSheet>";
constexpr const char *kStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><r><rPr><b/><rFont "
    "val=\"Arial\"/></rPr><t>a</t></r></si></sst>";
constexpr const char *kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:clrScheme "
    "name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2>"
    "<a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr "
    "val=\"4F81BD\"/></a:accent1></a:clrScheme></a:themeElements></a:theme>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  WenaxContext *ctx = QzExercise_engine();
  bool styles = data[0] % 2 == 0;
  std::string xml(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                     sheetRelationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     sheetRelationship("rId2", "styles", "styles.xml") +
                     sheetRelationship("rId3", "sharedStrings", "sharedStrings.xml") +
                     sheetRelationship("rId4", "theme", "theme/theme1.xml") + "</Relationships>";
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::sheetPackageStart();
  members.insert(members.end(), {
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/styles.xml", styles ? xml : std::string(kStyles)},
      {"xl/sharedStrings.xml", styles ? std::string(kStrings) : xml},
      {"xl/theme/theme1.xml", kTheme},
  });
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  if (input.get() != nullptr) QzExercise_spreadsheetml(ctx, input.release());
  return 0;
}
