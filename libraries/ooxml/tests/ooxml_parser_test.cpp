// Streaming package parts through a reader's parser: a corpus theme into a node tree, the check that
// stops a parse, malformed and missing parts, and bad arguments.
#include "testsupport/testsupport.h"
#include "ooxml/ooxml_parser.h"

#include "xml/nodemngr.h"

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Holds one parser wired to data_, so that element and text events build a node tree there, along
// with the package each test opens.
class OoxmlParse : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"ooxmltests");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Zip_initialise(), 0);
    // The dictionaries are filled before the parser data is created from them, and in TearDown
    // they are freed after it.
    ASSERT_EQ(Ooxml_setTagNameDictionaries(dicts_), 0);
    // Success is 1 here, unlike the neighbouring calls, which return 0.
    ASSERT_EQ(XmlParser_createParserData(&data_, dicts_), 1);
    // &data_ becomes the parser's user data, the same pointer checkData receives and casts back.
    ASSERT_EQ(Ooxml_Parser_create(&data_, nullptr, &parser_), 0);
    XML_SetElementHandler(parser_, XmlParser_parserElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(parser_, XmlParser_parserCharacterDataHandler);
    std::string pattern = (std::filesystem::temp_directory_path() / "qzooxml.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    Ooxml_Parser_destroy(parser_);
    XmlParser_destroyXMLParserData(&data_);
    Ooxml_freeTagNameDictionaries(dicts_);
    // The package goes before the file it was created from. Both stay null when a test skips
    // before opening anything.
    if (opc_ != nullptr) Opc_destroy(opc_);
    if (file_ != nullptr) File_close(file_);
    Zip_finalise();
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Uconv_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Fills file_ and opc_ for TearDown to release. Call it once per test, as a second call would
  // overwrite both pointers.
  void open(const std::string &path) {
    Url *u = nullptr;
    ASSERT_EQ(Url_fromFilename(path.c_str(), &u, 0), 0);
    uint32_t out = 0;
    // The result is kept so that the Url is destroyed before a failing assertion can return.
    long err = File_open(u, File_Flag_Read, &file_, &out, ctx_);
    Url_destroy(u);
    ASSERT_EQ(err, 0) << path;
    ASSERT_EQ(Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &opc_), 0) << path;
  }
  // A small package made with Python's zipfile, holding one part.
  std::string makePackage(const std::string &partBytes) {
    std::string part = dir_ + "/part.xml", out = dir_ + "/made.xlsx";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // Python reads them.
    std::ofstream(part, std::ios::binary) << partBytes;
    // The script sits inside double quotes for the shell, hence the doubled escapes. Its first
    // argument is the part to store, its second the package to write.
    std::string cmd =
        "python3 -c \"import sys,zipfile\nz=zipfile.ZipFile(sys.argv[2],'w')\n"
        "z.writestr('[Content_Types].xml','<?xml version=\\\"1.0\\\"?><Types xmlns=\\\"http://"
        "schemas.openxmlformats.org/package/2006/content-types\\\"><Default Extension=\\\"xml\\\" "
        "ContentType=\\\"application/xml\\\"/></Types>')\nz.write(sys.argv[1],'xl/part.xml')\""
        " '" +
        part + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }

  WenaxContext *ctx_ = nullptr;
  Ooxml_TagNameList dicts_[Ooxml_NamespaceCount] = {};
  XMLParserData data_;
  XML_Parser parser_ = nullptr;
  File *file_ = nullptr;
  Opc *opc_ = nullptr;
  std::string dir_;
};

// Returns the error the parser data has recorded, where 0 lets the parse go on.
long checkData(void *userData) { return static_cast<XMLParserData *>(userData)->error; }

TEST_F(OoxmlParse, CorpusThemeIntoANodeTree) {
  const std::string corpus = qz_test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const std::string pptx = corpus + "/slides/python-pptx--features_steps_test_files_tbl-cell.pptx";
  if (!std::ifstream(pptx).good()) GTEST_SKIP() << "corpus file missing";
  open(pptx);
  ASSERT_EQ(Ooxml_Parser_parse(opc_, parser_, u"/ppt/theme/theme1.xml", checkData), 0);
  NodeMngr_Node *root = data_.nodeManager.first;
  ASSERT_NE(root, nullptr);
  // A tag id keeps the namespace in the bits from 24 up and the element's number below them.
  EXPECT_EQ(root->tagId, Ooxml_Ns_DrawingMain << 24 | 297u);  // a:theme
  int nodes = 0;
  // Following next from the first node walks the chain of nodes, which must be longer than the
  // root alone.
  for (NodeMngr_Node *n = root; n != nullptr; n = n->next) ++nodes;
  EXPECT_GT(nodes, 50);
  EXPECT_NE(Ooxml_Parser_parse(opc_, parser_, u"/ppt/no-such-part.xml", checkData), 0);
}

TEST_F(OoxmlParse, MalformedPartsAndChecks) {
  std::string big = "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>";
  // The rows come to 6,690 bytes, enough to spread the part over several chunks.
  for (int i = 0; i < 200; i++) big += "<row r='" + std::to_string(i) + "'><c><v>1</v></c></row>";
  // The extra unclosed row comes at the very end, so the error appears only after all the good
  // rows have been parsed.
  open(makePackage(big + "<row></worksheet>"));
  EXPECT_EQ(Ooxml_Parser_parse(opc_, parser_, u"/xl/part.xml", nullptr), Ooxml_Err_Malformed);

  // A check that reports an error after the first chunk stops the parse with it.
  int calls = 0;
  // This parser's user data is a plain int, so it gets none of the handlers that expect
  // XMLParserData.
  XML_Parser counting = nullptr;
  ASSERT_EQ(Ooxml_Parser_create(&calls, nullptr, &counting), 0);
  // Only the first call reports an error. A parse that carried on would raise the count above 1,
  // and the faulty end of the part would be reached.
  auto stopAtOnce = [](void *ud) -> long { return ++*static_cast<int *>(ud) == 1 ? 4242 : 0; };
  EXPECT_EQ(Ooxml_Parser_parse(opc_, counting, u"/xl/part.xml", stopAtOnce), 4242);
  EXPECT_EQ(calls, 1);
  Ooxml_Parser_destroy(counting);

  // Each required argument is null in turn, while the check is optional and may be null, as in the
  // malformed parse above.
  EXPECT_EQ(Ooxml_Parser_parse(nullptr, parser_, u"/xl/part.xml", nullptr), Ooxml_Err_BadArgument);
  EXPECT_EQ(Ooxml_Parser_parse(opc_, nullptr, u"/xl/part.xml", nullptr), Ooxml_Err_BadArgument);
  EXPECT_EQ(Ooxml_Parser_parse(opc_, parser_, nullptr, nullptr), Ooxml_Err_BadArgument);
}

TEST_F(OoxmlParse, PartOfWholeChunks) {
  // 2,048 bytes: the final empty read closes the parse.
  const std::string head = "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><v>";
  const std::string tail = "</v></worksheet>";
  // The filler makes up the exact size: 80 bytes of head and 16 of tail leave 1,952 for the text.
  const std::string doc = head + std::string(2048 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(doc.size(), 2048u);
  open(makePackage(doc));
  ASSERT_EQ(Ooxml_Parser_parse(opc_, parser_, u"/xl/part.xml", checkData), 0);
  ASSERT_NE(data_.nodeManager.first, nullptr);
  ASSERT_EQ(data_.nodeManager.first->childCount, 1u);
  // The text runs across the chunk borders, so the full length shows that its pieces were joined
  // without loss.
  EXPECT_EQ(std::string(data_.nodeManager.first->children[0]->text).size(), 2048 - head.size() - tail.size());
}

}  // namespace
