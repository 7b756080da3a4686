// The SpreadsheetML tests' fixture: an engine context with the encoding layer, ZIP and the style defaults, a
// fresh document, made packages, and the import of a package (whole, or its workbook part alone into a
// translate context the test reads).
#pragma once

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "ssheet/ssheet.h"

#include "compacttable/borderlines.h"
#include "compacttable/grid.h"
#include "display/graphics_services.h"
#include "drawing/drawinginfo.h"
#include "drawing/imageservices.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/services.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ssml_test {

constexpr const char *kMainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
constexpr const char *kRelNs =
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A relationships part of (id, type suffix, target) triples.
inline std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"/>";
  return out + "</Relationships>";
}

// A package with the workbook part at /xl/workbook.xml and further members.
inline std::string xlsx(const std::string &workbookXml, std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
      {"_rels/.rels", rels({{"rId1", "officeDocument", "xl/workbook.xml"}})},
      {"xl/workbook.xml", workbookXml},
  };
  for (auto &m : more) members.push_back(std::move(m));
  return qz_test::storedZip(members);
}

// A workbook part holding the XML inside its root element.
inline std::string workbook(const std::string &inside) {
  return std::string("<workbook ") + kMainNs + " " + kRelNs + ">" + inside + "</workbook>";
}

// A worksheet part holding the XML inside its root element.
inline std::string sheetXml(const std::string &inside) {
  return std::string("<worksheet ") + kMainNs + " " + kRelNs + ">" + inside + "</worksheet>";
}

// A package of one sheet (or several) with styles and, when given, shared strings; more members go in as they are.
inline std::string package(const std::vector<std::string> &sheets, const std::string &stylesXml, const std::string &strings = "",
                    std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::vector<std::string>> list;
  std::vector<std::pair<std::string, std::string>> members;
  std::string sheetList;
  for (size_t i = 0; i < sheets.size(); i++) {
    std::string n = std::to_string(i + 1);
    list.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
    members.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i]});
    sheetList += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  list.push_back({"rS", "styles", "styles.xml"});
  members.push_back({"xl/styles.xml", std::string("<styleSheet ") + kMainNs + ">" + stylesXml + "</styleSheet>"});
  if (!strings.empty()) {
    list.push_back({"rT", "sharedStrings", "sharedStrings.xml"});
    members.push_back({"xl/sharedStrings.xml", std::string("<sst ") + kMainNs + ">" + strings + "</sst>"});
  }
  members.push_back({"xl/_rels/workbook.xml.rels", rels(list)});
  for (auto &m : more) members.push_back(std::move(m));
  return xlsx(workbook("<sheets>" + sheetList + "</sheets>"), members);
}

class SsmlTest : public qz_test::ModelTest {
 protected:
  // The documents free their drawing registries and the rules of their groups through the visual services,
  // as at engine start-up.
  SsmlTest()
      : ModelTest("qzssml", {.propertiesName = u"QZSsmlTest", .callbackHandlers = false, .zip = true, .visual = true, .pictures = true}) {}
  void SetUp() override {
    ModelTest::SetUp();
    // The function names and boolean words the formula compiler reads and the engine services the grid's
    // formula walks use, as at engine start-up.
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    // The grids the sheets become go with their documents, as at engine start-up.
    grids_ = Edr_CompactTableServices{};
    grids_.destroy = CompactTable_destroy;
    grids_.recalculate = CompactTable_recalculate;
    Edr_Services_installCompactTable(&grids_);
    // Legacy drawings draw their shapes through the graphics and picture services, as at engine start-up.
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
    newDocument();
  }
  void TearDown() override {
    dropDocument();
    Edr_Services_installCompactTable(nullptr);
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
    Ssml_installHooks(nullptr);
    SSheet_finalise(ctx_);
    ModelTest::TearDown();
  }

  // Opens the package file into an import context and runs the step on it; the step's result, or the
  // error of opening (opened tells which).
  long withContext(const std::string &fullPath, const std::function<long(Ooxml_Context *)> &step,
                   bool *opened = nullptr) {
    return withOoxmlContext(fullPath, step, opened);
  }

  // Imports as the engine does: the document knows where it came from, so that the pictures of its own
  // package may be read.
  long importPath(const std::string &fullPath, bool *opened = nullptr) {
    qz_test::UrlPtr source(urlOf(fullPath));
    long err = Edr_setSourceUrl(doc_, source.get());
    return err != 0 ? err : withContext(fullPath, Spreadsheetml_translateDoc, opened);
  }
  std::string save(const std::string &bytes) { return saveNumbered(bytes, "book", ".xlsx"); }
  long importBytes(const std::string &bytes) { return importPath(save(bytes)); }

  // Reads only the workbook part into a translate context and hands it to the check before it goes.
  long readWorkbook(const std::string &fullPath, const std::function<void(Ssml_Translate_Context *)> &check,
                    bool *opened = nullptr, int withStyles = 0) {
    return withContext(
        fullPath,
        [&](Ooxml_Context *ooxml) {
          Ssml_Translate_Context *ctx = Ssml_Translate_contextCreate(ooxml);
          if (ctx == nullptr) return Ssml_Err_NoMemory;
          long err = Ssml_Translate_readWorkbookParts(ctx, withStyles);
          check(ctx);
          Ssml_Translate_contextDestroy(ctx);
          return err;
        },
        opened);
  }
  long readWorkbookBytes(const std::string &bytes, const std::function<void(Ssml_Translate_Context *)> &check) {
    return readWorkbook(save(bytes), check);
  }
  // The workbook, theme, styles and shared-strings parts.
  long readStylesBytes(const std::string &bytes, const std::function<void(Ssml_Translate_Context *)> &check) {
    return readWorkbook(save(bytes), check, nullptr, 1);
  }

  Edr_CompactTableServices grids_{};
};

}  // namespace ssml_test
