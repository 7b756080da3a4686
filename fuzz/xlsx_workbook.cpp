// The workbook part of a spreadsheet package: the input is the part's XML, imported inside a small package
// whose relationships name two worksheets, a chart sheet, a dialog sheet, styles, shared strings and a theme
// that the package lacks, so that every sheet kind and every missing part is met after the workbook is read.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "word_package.h"

#include "edr/edr.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "spreadsheetml/spreadsheetml.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::kRelBase;

std::string relationship(const char *id, const char *type, const char *target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRelBase + type + "\" Target=\"" + target + "\"/>";
}

long importSpreadsheet(WenaxContext *ctx, File *file) {
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &document, &root);
  if (err != 0) {
    File_close(file);
    return err;
  }
  Ooxml_Context *context = nullptr;
  err = Ooxml_Context_create(ctx, &file, document, root, &context);
  if (err == 0) {
    err = Spreadsheetml_translateDoc(context);
    Ooxml_Context_destroy(context);
  }
  if (file != nullptr) File_close(file);
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
  return err;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                     relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     relationship("rId2", "worksheet", "worksheets/sheet2.xml") +
                     relationship("rId3", "chartsheet", "chartsheets/sheet1.xml") +
                     relationship("rId4", "dialogsheet", "dialogsheets/sheet1.xml") +
                     relationship("rId5", "styles", "styles.xml") +
                     relationship("rId6", "sharedStrings", "sharedStrings.xml") +
                     relationship("rId7", "theme", "theme/theme1.xml") + "</Relationships>";
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
      {"_rels/.rels", std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                  "relationships\">") +
                          relationship("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
      {"xl/workbook.xml", std::string(reinterpret_cast<const char *>(data), size)},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>"},
  };
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  if (input.get() != nullptr) importSpreadsheet(ctx, input.release());
  return 0;
}
