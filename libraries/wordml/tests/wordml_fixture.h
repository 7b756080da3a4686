// The wordml tests' fixture: an engine context with the encoding layer, ZIP and the CSS module, a fresh
// document, and the import of a package file through the OOXML import context.
#pragma once

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/stsh.h"
#include "wordml/wordml.h"

#include "css/css.h"
#include "display/graphics_services.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "edr/style.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "properties/properties.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace wordml_test {

constexpr const char *kWordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A package with the given main part (at /word/document.xml) and further members.
inline std::string docx(const std::string &documentXml,
                        std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", documentXml},
  };
  for (auto &m : more) members.push_back(std::move(m));
  return qz_test::storedZip(members);
}

class WordmlTest : public qz_test::ModelTest {
 protected:
  // The services every import test needs; fixtures that need more start from these.
  static constexpr qz_test::ModelServices kServices{
      .propertiesName = u"QZWordmlTest", .callbackHandlers = false, .zip = true};
  explicit WordmlTest(qz_test::ModelServices services = kServices) : ModelTest("qzwordml", services) {}
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(Css_initialise(ctx_), 0);
    // Paths (the separators of notes) reach the model through the graphics services, as at engine start-up.
    Edr_Services_installGraphics(Display_graphicsServices());
    // Files the model is handed (a picture's bitmaps among them) are closed through the document services
    // when nothing takes them.
    static Edr_DocumentServices documentServices = [] {
      Edr_DocumentServices d{};
      d.fileClose = File_close;
      return d;
    }();
    Edr_Services_installDocument(&documentServices);
    newDocument();
  }
  void TearDown() override {
    dropDocument();
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installDocument(nullptr);
    Wordml_installHooks(nullptr);
    Css_finalise(ctx_);
    ModelTest::TearDown();
  }

  // Imports a package file into the current document; the result of the import, or of opening it.
  long importPath(const std::string &fullPath, bool *opened = nullptr) {
    return withOoxmlContext(fullPath, Wordml_translateDoc, opened);
  }
  long importBytes(const std::string &bytes, bool *opened = nullptr) {
    return importPath(saveNumbered(bytes, "doc", ".docx"), opened);
  }

  // Translates the package file into a new document with its n-th allocation failing (0: none), the document
  // knowing where it came from when asked; the allocations the translation asked for.
  uint64_t translateFailing(const Url *url, uint64_t n, bool withSource, long *err) {
    newDocument();
    if (withSource) {
      EXPECT_EQ(Edr_setSourceUrl(doc_, url), 0);
    }
    File *file = nullptr;
    uint32_t granted = 0;
    EXPECT_EQ(File_open(url, File_Flag_Read, &file, &granted, ctx_), 0);
    Ooxml_Context *context = nullptr;
    EXPECT_EQ(Ooxml_Context_create(ctx_, &file, doc_, nullptr, &context), 0);
    Pal_MemFault_arm(n == 0 ? UINT64_MAX : n);
    *err = Wordml_translateDoc(context);
    const uint64_t asked = Pal_MemFault_disarm();
    Ooxml_Context_destroy(context);
    if (file != nullptr) File_close(file);
    return asked;
  }
  // Every allocation of the package's translation fails in turn, the first few hundred and then a sample;
  // the number of failures that gave an error (-1 when the translation fails without one).
  int sweepAllocationFailures(const std::string &fullPath, bool withSource) {
    qz_test::UrlPtr url(urlOf(fullPath));
    long err = 0;
    const uint64_t total = translateFailing(url.get(), 0, withSource, &err);
    if (err != 0) return -1;
    int failures = 0;
    for (uint64_t n = 1; n <= total; n += n < 400 ? 1 : 97) {
      if (translateFailing(url.get(), n, withSource, &err) < n) break;
      if (err != 0) ++failures;
    }
    return failures;
  }
};

}  // namespace wordml_test
