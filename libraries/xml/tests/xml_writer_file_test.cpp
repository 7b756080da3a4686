// The XML writer on a disk file: output through borrowed windows, the last window committed by destroy,
// and the file layer's refusals returned.
#include "writer_test_support.h"
#include "xml/xml_writer.h"

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace writer_test;

// Writes XML through the writer into files in the fixture's directory and checks the bytes read
// back from disk. open() and contents() resolve a name through the same path(), so a test reads
// the file it wrote. The order matters: destroy the writer, close the file, then read the
// contents. The tests cover a document of several windows, one that fills a window exactly, and a
// file opened for reading only.
class XmlWriterFile : public qz_test::EngineTest {
 protected:
  XmlWriterFile() : qz_test::EngineTest("qzxmlw") {}

  File *open(const std::string &name, uint32_t flags) { return openFile(path(name), flags); }
  std::string contents(const std::string &name) { return qz_test::readFile(path(name)); }
};

// A document of many windows' worth, with escaping throughout.
void writeSample(XmlWriter *w) {
  XmlWriter_startDocument(w, nullptr, nullptr, "yes");
  // No element is open yet, so the declaration waits and is written on the root's start tag.
  XmlWriter_namespace(w, "urn:sample", "s");
  XmlWriter_startElementNS(w, "urn:sample", "root");
  // A row takes at least 60 bytes once escaped, so 700 rows come to over 42,000 bytes. The results
  // are ignored here; callers check the one destroy returns.
  for (int i = 0; i < 700; ++i) {
    XmlWriter_startElementNS(w, "urn:sample", "row");
    XmlWriter_attribute(w, "n", std::to_string(i).c_str());
    std::string text = "cell " + std::to_string(i) + " <&> \"quoted\"";
    XmlWriter_characters(w, text.data(), text.size());
    XmlWriter_endElement(w);
  }
  XmlWriter_endDocument(w);
}

TEST_F(XmlWriterFile, AFileGetsTheSameBytesAsAPartThroughEveryWindow) {
  Opc_Part part;
  WriterPtr pw = partWriter(&part);
  writeSample(pw.get());
  ASSERT_EQ(XmlWriter_destroy(pw.release()), 0);
  // Without this size the comparison below could pass without the output crossing several windows.
  ASSERT_GT(part.bytes.size(), 3u * 4096u);

  File *f = open("out.xml", File_Flag_Truncate);
  ASSERT_NE(f, nullptr);
  XmlWriter *w = nullptr;
  ASSERT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
  writeSample(w);
  ASSERT_EQ(XmlWriter_destroy(w), 0);
  ASSERT_EQ(File_close(f), 0);  // a window still lent would be reported here
  EXPECT_EQ(contents("out.xml"), part.bytes);
  EXPECT_WELL_FORMED(part.bytes);
}

// The closing tag's last byte is also the window's last byte, so no partly filled window is left
// when destroy runs.
TEST_F(XmlWriterFile, ExactlyOneFullWindowLeavesNothingLent) {
  File *f = open("one.xml", File_Flag_Truncate);
  ASSERT_NE(f, nullptr);
  XmlWriter *w = nullptr;
  ASSERT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
  std::string text(4096 - 7, 'x');  // "<a>" + text + "</a>" is 4,096 bytes
  XmlWriter_startElement(w, "a");
  XmlWriter_characters(w, text.data(), text.size());
  XmlWriter_endElement(w);
  ASSERT_EQ(XmlWriter_destroy(w), 0);
  ASSERT_EQ(File_close(f), 0);
  EXPECT_EQ(contents("one.xml"), "<a>" + text + "</a>");
}

TEST_F(XmlWriterFile, AFileThatRefusesWritingGivesItsError) {
  // The temporary stream creates the empty file and closes it at the end of the statement, before
  // the open below.
  std::ofstream(dir_ + "/ro.xml") << "";
  File *f = open("ro.xml", File_Flag_Read);
  ASSERT_NE(f, nullptr);
  XmlWriter *w = nullptr;
  // Creating the writer succeeds even on a read-only file; the refusal first shows when something
  // is written.
  ASSERT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
  EXPECT_EQ(XmlWriter_startElement(w, "a"), File_Err_Access);
  // The failed start opened no element, so the end gets the misuse code and not the file's error.
  EXPECT_EQ(XmlWriter_endElement(w), XmlWriter_Err_NoOpenElement);
  EXPECT_EQ(XmlWriter_startDocument(w, nullptr, nullptr, nullptr), File_Err_Access);
  EXPECT_EQ(XmlWriter_destroy(w), File_Err_Access);
  EXPECT_EQ(File_close(f), 0);
}

}  // namespace
