// The agents' start-up work and translations built so far: the HTML agent brings the CSS module up and
// down, and the XML agent reads a file through the reader its content asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/opc.h"
#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "drawing/drawinginfo.h"
#include "edr/cde.h"
#include "edr/services.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style_css.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "url/url.h"
#include "css/css.h"
#include "edr/docprops.h"
#include "package/zip.h"
#include "testsupport/drawfile_builder.h"
#include "testsupport/testsupport.h"
#include "modeltest/modeldump.h"
#include "drawfile/drawfile.h"
#include "text/uconv.h"

namespace {

class AgentTranslate : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZAgentTranslateTest");
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
  }
  void TearDown() override {
    for (const std::string &p : paths_) std::remove(p.c_str());
    Edr_Style_finalise(ctx_, defaults_);
    ctx_->loader = nullptr;
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  File *open(const std::string &bytes) {
    std::string path = ::testing::TempDir() + "qz_translate_" + std::to_string(::getpid()) + "_" +
                       std::to_string(paths_.size()) + ".xml";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    paths_.push_back(path);
    Url *url = Url_createFromUtf8(("file://" + path).c_str());
    File *file = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(File_open(url, File_Flag_Read, &file, &flags, ctx_), 0);
    Url_destroy(url);
    return file;
  }
  WenaxContext *ctx_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  std::vector<std::string> paths_;
};

TEST_F(AgentTranslate, HtmlAgentRunsTheCssModule) {
  for (DocumentAgent_InitialiseFn initialise : {DA_Html_initialise, DA_Veviduze_initialise}) {
    DocumentAgent agent{};
    ASSERT_EQ(initialise(ctx_, &agent), 0);
    ASSERT_NE(ctx_->cssParser, nullptr);
    EXPECT_NE(ctx_->cssData, nullptr);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_createFromCss(ctx_, "display: -table-row", &rule), 0);
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableRow);
    Edr_StyleRule_destroy(rule);
    agent.finalise(ctx_, &agent);
    EXPECT_EQ(ctx_->cssParser, nullptr);
    EXPECT_EQ(ctx_->cssData, nullptr);
  }
}

TEST_F(AgentTranslate, XmlAgentChoosesItsReader) {
  struct Case {
    const char *xml;
    long answer;
    bool documentGroup;  // the default reader's ".document" group
  } cases[] = {
      {"<r><p>x</p></r>", 0, true},
      {"<?mso-application progid=\"Word.Document\"?><w:wordDocument xmlns:w='urn:w'/>", 0, false},
      {"<r><p>x</r>", 0x3100, false},
  };
  for (const Case &c : cases) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
    EXPECT_EQ(DA_Xml_translate(ctx_, nullptr, nullptr, open(c.xml), doc, root), c.answer) << c.xml;
    Edr_Object *first = Edr_getGroupData(root)->firstChild;
    bool documentGroup = first != nullptr && Edr_Obj_isGroup(doc, first) && Edr_getGroupData(first)->groupType != 0;
    if (c.answer == 0) {
      EXPECT_EQ(documentGroup, c.documentGroup) << c.xml;
    }
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
}

std::string package(const char *mainType) {
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        std::string("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                    "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/main.xml\" "
                    "ContentType=\"") +
            mainType + "\"/></Types>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"main.xml\"/></Relationships>"},
       {"main.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/>"
        "</w:document>"}});
}

TEST_F(AgentTranslate, OoxmlAgentImportsWordPackagesByTheirFileType) {
  ASSERT_EQ(Uconv_initialise(ctx_), 0);
  ASSERT_EQ(Zip_initialise(), 0);
  ASSERT_EQ(Css_initialise(ctx_), 0);
  // The presentation type's import gives its document a drawing registry, freed through the visual services.
  Edr_VisualServices visual{};
  Edr_Drawing_fillVisualServices(&visual);
  Edr_Services_installVisual(&visual);
  DocumentAgent agent{};
  ASSERT_EQ(DA_Ooxml_initialise(ctx_, &agent), 0);
  struct {
    int32_t fileType;
    long answer;
  // A presentation type reaches the presentation importer, which finds no theme in a word package; the
  // OpenDocument type reaches the ODT importer, which finds no "/content.xml" in it.
  } const cases[] = {{47, 0}, {50, 0}, {51, 19}, {46, Opc_Err_NoSuchPart}, {12, 30210}};
  for (const auto &c : cases) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
    ASSERT_EQ(Edr_setMime(doc, u"application/octet-stream", c.fileType), 0);
    std::string bytes = package("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    EXPECT_EQ(agent.translate(ctx_, &agent, nullptr, open(bytes), doc, root), c.answer) << c.fileType;
    int32_t type = 0;
    ASSERT_EQ(Edr_getDocType(doc, &type), 0);
    if (c.answer == 0) {
      EXPECT_EQ(type, 330);
    }
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
  agent.finalise(ctx_, &agent);
  Edr_Services_installVisual(nullptr);
  Css_finalise(ctx_);
  Zip_finalise();
  Uconv_finalise(ctx_);
}

TEST_F(AgentTranslate, OoxmlAgentImportsSpreadsheetPackages) {
  ASSERT_EQ(Uconv_initialise(ctx_), 0);
  ASSERT_EQ(Zip_initialise(), 0);
  // The documents free the drawing registries the import gives them through the visual services.
  Edr_VisualServices visual{};
  Edr_Drawing_fillVisualServices(&visual);
  Edr_Services_installVisual(&visual);
  DocumentAgent agent{};
  ASSERT_EQ(DA_Ooxml_initialise(ctx_, &agent), 0);
  std::string bytes = qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"main.xml\"/></Relationships>"},
       {"main.xml",
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"A\" "
        "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"}});
  // The spreadsheet, macro-enabled, template and macro-enabled template types.
  for (int32_t fileType : {57, 58, 59, 60}) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
    ASSERT_EQ(Edr_setMime(doc, u"application/octet-stream", fileType), 0);
    EXPECT_EQ(agent.translate(ctx_, &agent, nullptr, open(bytes), doc, root), 0) << fileType;
    int32_t type = 0;
    ASSERT_EQ(Edr_getDocType(doc, &type), 0);
    EXPECT_EQ(type, 331);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
  agent.finalise(ctx_, &agent);
  Edr_Services_installVisual(nullptr);
  Zip_finalise();
  Uconv_finalise(ctx_);
}

// A standard metafile of 1000 logical units with one filled rectangle.
std::string rectangleMetafile() {
  std::string b;
  auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const uint16_t records[] = {
      7, 0, 0x02FC, 0, 0x00FF, 0, 0,  // CREATEBRUSHINDIRECT: solid red
      4, 0, 0x012D, 0,                 // SELECTOBJECT 0
      7, 0, 0x041B, 600, 500, 100, 100,  // RECTANGLE (100, 100) to (500, 600)
      3, 0, 0,                           // end of file
  };
  const uint32_t words = 9 + sizeof(records) / 2;
  for (uint32_t v : {1u, 9u, 0x300u, words & 0xFFFF, words >> 16, 2u, 0u, 0u, 0u}) put16(v);
  for (uint16_t v : records) put16(v);
  return b;
}

TEST_F(AgentTranslate, MetafileAgentPlaysAPictureIntoOnePageOfItsOwn) {
  DocumentAgent agent{};
  ASSERT_EQ(DA_Wmf_initialise(ctx_, &agent), 0);
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  ASSERT_EQ(agent.translate(ctx_, &agent, nullptr, open(rectangleMetafile()), doc, root), 0);
  EXPECT_EQ(Edr_Internal_docType(doc), edr_doctype::kWmf);
  uint32_t block = 0, page = 0;
  ASSERT_EQ(Edr_Dict_findCharString(doc, "Block", &block), 0);
  ASSERT_EQ(Edr_Dict_findCharString(doc, "Page", &page), 0);
  EXPECT_EQ(block, 1u);
  EXPECT_EQ(page, 2u);
  // The page is one group of type "Page", sized 8.5 by 6.3 inches through the sheet's rule.
  Edr_Object *pageGroup = Edr_getGroupData(root)->lastChild;
  ASSERT_NE(pageGroup, nullptr);
  ASSERT_TRUE(Edr_Obj_isGroup(doc, pageGroup));
  EXPECT_EQ(Edr_getGroupData(pageGroup)->groupType, page);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc, page, &rule), 0);
  ASSERT_NE(rule, nullptr);
  const Edr_Style_Property *width = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width);
  const Edr_Style_Property *height = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Height);
  ASSERT_NE(width, nullptr);
  ASSERT_NE(height, nullptr);
  EXPECT_EQ(width->data.number, 557056);
  EXPECT_EQ(height->data.number, 412876);
  Edr_StyleRule_destroy(rule);
  // The picture's own group holds its drawing: the compact path of the rectangle.
  Edr_Object *picture = Edr_getGroupData(pageGroup)->firstChild;
  ASSERT_NE(picture, nullptr);
  bool drawn = false;
  for (Edr_Object *o = Edr_getGroupData(picture)->firstChild; o != nullptr; o = o->next)
    drawn = drawn || Edr_getObjectType(o) == Edr_ObjectType_CompactPath;
  EXPECT_TRUE(drawn);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);

  // A file that is no metafile fails with the player's answer; the file is closed all the same.
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  EXPECT_EQ(agent.translate(ctx_, &agent, nullptr, open("not a metafile in the least"), doc, root), 0x3403);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  agent.finalise(ctx_, &agent);
}

// The DrawFile agent recognises the signature with version 201 and hands the file to the importer; the
// file, read from the disk in windows and ending at a window's end, is closed whatever the import gives.
TEST_F(AgentTranslate, DrawFileAgentImportsItsFiles) {
  ASSERT_EQ(Uconv_initialise(ctx_), 0);
  namespace draw = qz_test::draw;
  DocumentAgent agent{};
  ASSERT_EQ(DA_DrawFile_initialise(ctx_, &agent), 0);
  std::string bytes = draw::file(draw::fontTable({{1, "Homerton.Bold"}}) + draw::text({"Hello", 0, 0, 1}));
  bytes += draw::fontTable({{2, std::string(8192 - bytes.size() - 11, 'S')}});
  ASSERT_EQ(bytes.size(), 8192u);
  File *file = open(bytes);
  int32_t score = 0, fileType = 0;
  ASSERT_EQ(agent.evaluateContent(ctx_, &agent, file, &score, &fileType), 0);
  EXPECT_EQ(score, 100);
  EXPECT_EQ(fileType, 0);
  struct Case {
    std::string bytes;
    long answer;
  } cases[] = {
      {bytes, 0},
      {draw::file("", 201, "draw"), DrawFile_Err_BadMagic},
      {draw::file("", 202), DrawFile_Err_NewVersion},
      {"Draw", DrawFile_Err_Truncated},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
    File *f = c.bytes == bytes ? file : open(c.bytes);
    EXPECT_EQ(agent.translate(ctx_, &agent, nullptr, f, doc, root), c.answer);
    if (c.answer == 0) {
      const std::string tree = qz_test::dumpTree(doc, root);
      EXPECT_NE(tree.find("  group 0 .page\n    style Position 0,766116\n    group 0 .text"), std::string::npos) << tree;
      EXPECT_NE(tree.find("FontFamily \"Helvetica\""), std::string::npos) << tree;
      EXPECT_NE(tree.find("      text \"Hello\"\n"), std::string::npos) << tree;
    }
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
  agent.finalise(ctx_, &agent);
  Uconv_finalise(ctx_);
}

}  // namespace
