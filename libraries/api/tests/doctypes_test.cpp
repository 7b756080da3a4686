// Document types by extension and by contents, and the list of extensions the library accepts.
#include "testsupport/testsupport.h"
#include <cstdlib>

#include "tavelo_fixture.h"

namespace {

using tavelotest::Library;

TEST(DocTypes, TheExtensionDecidesIgnoringCase) {
  struct Case {
    const char *name;
    TaveloDocType type;
  } cases[] = {
      {"report.DOCX", TaveloDocType_DOCX}, {"a.b.xltm", TaveloDocType_XLSX}, {"slides.pps", TaveloDocType_PPT},
      {"deck.ppsm", TaveloDocType_PPTX},   {"scan.TIFF", TaveloDocType_Image}, {"page.html", TaveloDocType_HTML},
      {"page.htm", TaveloDocType_Unknown}, {"notes.txt", TaveloDocType_TXT},   {"text.odt", TaveloDocType_ODT},
      {"old.doc.bak", TaveloDocType_Unknown}, {"README", TaveloDocType_Unknown}, {"trailing.", TaveloDocType_Unknown},
  };
  for (const Case &c : cases) EXPECT_EQ(TaveloLib_getDocTypeFromFileExtension(c.name), c.type) << c.name;
  EXPECT_EQ(TaveloLib_getDocTypeFromFileExtension(nullptr), TaveloDocType_Unknown);
}

TEST(DocTypes, TheSupportedExtensionsFollowTheTable) {
  char *list = TaveloLib_getSupportedFileExtensions();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list,
               "doc,dot,docx,docm,dotx,dotm,xls,xlsx,xlsm,xltx,xltm,ppt,pot,pps,pptx,pptm,potx,potm,ppsx,ppsm,odt,pdf,"
               "txt,bmp,jpg,jpeg,gif,png,tif,tiff,csv,wmf,emf,hwp,hwpx,html");
  std::free(list);
}

TEST_F(Library, TheContentsDecideWhatAFileIs) {
  std::string corpus = qz_test::corpusDir();
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string docx = corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx";
  // A package named as text: the contents say DOCX, the name TXT.
  std::string named = tempFile("package.txt", "");
  std::filesystem::copy_file(docx, named, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, named.c_str()), TaveloDocType_DOCX);
  EXPECT_EQ(TaveloLib_getDocTypeFromFileExtension(named.c_str()), TaveloDocType_TXT);
  // An OpenDocument text package is recognised as such, and so takes the library's road.
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, (corpus + "/doc/lo--poi--test-data_document_test.odt").c_str()),
            TaveloDocType_ODT);
  // Text, CSV and XML contents all count as text.
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, tempFile("plain.csv", "a,b\n1,2\n").c_str()),
            TaveloDocType_TXT);
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, tempFile("words.doc", "plain words\n").c_str()),
            TaveloDocType_TXT);
  // An empty file is no document, whatever its name.
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, tempFile("empty.doc", "").c_str()), TaveloDocType_Unknown);
  std::string gone = tempFile("gone.doc", "");
  std::filesystem::remove(gone);
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, gone.c_str()), TaveloDocType_Unknown);
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(nullptr, docx.c_str()), TaveloDocType_Unknown);
}

}  // namespace
