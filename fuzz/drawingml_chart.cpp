// A chart part read into a node tree and converted into chart elements: the input is the part, inside a small
// workbook package with a theme.
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>

// Each call builds its package afresh from the input, and only the chart part varies between
// inputs. A result of 0 is returned even when no file could be opened.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  // Stops inside the open Type attribute, so each use must add the type's last word, the closing
  // quote, a Target and the closing tags: adding "theme" gives a Type ending in
  // "/relationships/theme".
  const std::string relationships =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string theme =
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:clrScheme "
      "name=\"c\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2>"
      "<a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr "
      "val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr "
      "val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr "
      "val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr "
      "val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>"
      "</a:themeElements></a:theme>";
  // No relationship here names the chart part: following them from the root leads to the workbook
  // and then the theme only. The chart's length comes from size, so zero bytes in the input are
  // kept.
  std::string package = qz_fuzz::xmlPackage(
      {{"_rels/.rels", relationships + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
       {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"},
       {"xl/_rels/workbook.xml.rels", relationships + "theme\" Target=\"theme/theme1.xml\"/></Relationships>"},
       {"xl/theme/theme1.xml", theme},
       {"xl/charts/chart1.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  // Passes get(), not release(), so input still holds the file after the call.
  if (input.get() != nullptr) QzExercise_drawingmlChart(ctx, input.get());
  return 0;
}
