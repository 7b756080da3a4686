// The ODT tests' fixture: the word-processing tests' engine set-up with the importer's hooks installed, an
// ODT package built from its parts, and its import through the OOXML import context.
#pragma once

#include "../../wordml/tests/tree_dump.h"
#include "../../wordml/tests/wordml_fixture.h"

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "odt/content.h"
#include "odt/odt.h"
#include "odt/styles.h"
#include "wordml/numbering_parser.h"
#include "wordml/styles.h"

#include <string>
#include <utility>
#include <vector>

namespace odt_test {

constexpr const char *kNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// A content part with the automatic styles and the body text given.
inline std::string content(const std::string &automaticStyles, const std::string &text) {
  return std::string("<office:document-content ") + kNamespaces + "><office:automatic-styles>" + automaticStyles +
         "</office:automatic-styles><office:body><office:text>" + text +
         "</office:text></office:body></office:document-content>";
}

// A styles part holding the named styles, automatic styles and master styles given.
inline std::string styles(const std::string &named, const std::string &automatic = "",
                          const std::string &masters = "") {
  return std::string("<office:document-styles ") + kNamespaces + "><office:styles>" + named +
         "</office:styles><office:automatic-styles>" + automatic + "</office:automatic-styles><office:master-styles>" +
         masters + "</office:master-styles></office:document-styles>";
}

// An ODT package; a member with an empty name is left out.
inline std::string odt(const std::string &contentXml, const std::string &stylesXml = "",
                       const std::string &settingsXml = "",
                       const std::vector<std::pair<std::string, std::string>> &extraMembers = {}) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"META-INF/manifest.xml",
       "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
       "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
       "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
       "</manifest:manifest>"},
      {"content.xml", contentXml},
  };
  if (!stylesXml.empty()) members.emplace_back("styles.xml", stylesXml);
  if (!settingsXml.empty()) members.emplace_back("settings.xml", settingsXml);
  members.insert(members.end(), extraMembers.begin(), extraMembers.end());
  return qz_test::storedZip(members);
}

class OdtTest : public wordml_test::WordmlTest {
 protected:
  explicit OdtTest(qz_test::ModelServices services = kServices) : WordmlTest(services) {}
  void SetUp() override {
    WordmlTest::SetUp();
    Odt_installWordmlHooks();
  }

  long importOdtPath(const std::string &fullPath) {
    qz_test::UrlPtr url(urlOf(fullPath));
    return importOdtUrl(url.get());
  }
  long importOdtUrl(Url *url) {
    File *file = nullptr;
    uint32_t granted = 0;
    long err = File_open(url, File_Flag_Read, &file, &granted, ctx_);
    if (err != 0) return err;
    err = Edr_setSourceProperties(doc_, file);
    // As the loader does: the document's pictures are read from inside its own file.
    if (err == 0) err = Edr_setSourceUrl(doc_, url);
    Ooxml_Context *context = nullptr;
    if (err == 0) err = Ooxml_Context_create(ctx_, &file, doc_, nullptr, &context);
    if (err == 0) {
      err = Odt_translateDoc(context);
      Ooxml_Context_destroy(context);
    }
    if (file != nullptr) File_close(file);
    return err;
  }
  long importOdt(const std::string &bytes) {
    return importOdtPath(saveNumbered(bytes, "doc", ".odt"));
  }
  std::string tree() { return wordml_test::dump(doc_, root_); }
};

}  // namespace odt_test

namespace odt_test {

// Parses one part of a package through a node of the caller's with an import context of the caller's, as
// the driver parses its parts: the handlers under test run on their own.
class OdtPartTest : public OdtTest {
 protected:
  void TearDown() override {
    closePackage();
    OdtTest::TearDown();
  }
  long openPackage(const std::string &partName, const std::string &xml) {
    closePackage();
    static int n = 0;
    std::string name = path("part" + std::to_string(n++) + ".odt");
    qz_test::writeFile(name, partName == "content.xml" ? odt(xml) : odt(content("", ""), xml));
    qz_test::UrlPtr url(urlOf(name));
    uint32_t granted = 0;
    long err = File_open(url.get(), File_Flag_Read, &file_, &granted, ctx_);
    if (err == 0) err = Edr_setSourceProperties(doc_, file_);
    if (err == 0) err = Ooxml_Context_create(ctx_, &file_, doc_, nullptr, &ooxml_);
    return err;
  }
  void closePackage() {
    Ooxml_Context_destroy(ooxml_);
    ooxml_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
  }
  // The import context the handlers see: an ODT one over the word-processing records of the test.
  void prepare(OdtGlobalUserData *g, WordmlInfo *info, OdtInfo *odt) {
    *g = OdtGlobalUserData{};
    g->wordml.ooxmlContext = ooxml_;
    g->wordml.document = doc_;
    g->wordml.root = root_;
    g->wordml.info = info;
    g->wordml.odtFlags = 1;
    g->odt = odt;
    info->context = ctx_;
    info->document = doc_;
    info->ooxmlContext = ooxml_;
    info->package = ooxml_ != nullptr ? ooxml_->package : nullptr;
  }
  long parse(OdtGlobalUserData *g, const char16_t *partName, Drml_Parser_TableNode *node) {
    char *prefixes[Ooxml_NamespaceCount] = {};
    long err = Drml_Parser_parse(&g->wordml, partName, prefixes, ooxml_, ooxml_->package, nullptr, nullptr, node,
                                 nullptr, nullptr, nullptr);
    Ooxml_clearPrefixTable(prefixes);
    return err;
  }

  File *file_ = nullptr;
  Ooxml_Context *ooxml_ = nullptr;
};

// Reads a styles part through the styles node with an import context of its own, as the driver does.
class OdtStylesPartTest : public OdtPartTest {
 protected:
  void TearDown() override {
    releaseStyles();
    OdtPartTest::TearDown();
  }
  // The parse's result; -1 when the part or the context could not be set up.
  long readStyles(const std::string &xml) {
    if (openPackage("styles.xml", xml) != 0) return -1;
    Edr_setIsOdt(doc_, 1);
    prepare(&global_, &info_, &odt_);
    if (OdtStyles_initOdtStylesInfo(&odt_) != 0 || OdtContent_initialise(&odt_) != 0) return -1;
    Drml_Parser_TableRow *cursor = tables_.rows;
    if (Odt_Parser_Tables_styles_create(&tables_, &tables_.styles, &cursor, ooxml_->dictionaries) != 0) return -1;
    return parse(&global_, u"/styles.xml", &tables_.styles);
  }
  void releaseStyles() {
    Styles_finaliseStylesMlContext(&global_.wordml);
    Numbering_finaliseNumberingMlContext(&global_.wordml);
    OdtStyles_finaliseOdtStylesInfo(&odt_);
    OdtContent_finalise(&odt_);
    global_ = OdtGlobalUserData{};
    odt_ = OdtInfo{};
  }
  StylesMlContext *stylesContext() { return static_cast<StylesMlContext *>(global_.wordml.stylesContext); }

  OdtGlobalUserData global_{};
  WordmlInfo info_{};
  OdtInfo odt_{};
  OdtTables tables_{};
};

}  // namespace odt_test
