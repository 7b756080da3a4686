// The settings part written into a target package from a real source: the track-revisions setting
// replaced, one of it, just before the closing tag, and the part's content type registered.
#include "package_parts.h"

#include "fs/file.h"
#include "package/opc.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace {

// Runs the settings writer between two real packages and then looks at the saved archive with
// outside tools, so the package code that wrote it is not its own witness. The save helper opens
// source and target, calls the writer and closes everything again; the member helper reads one
// entry of the result back as text. The tests that need documents skip when the corpus is absent.
class ExportSettingsPart : public qz_test::EngineTest {
 protected:
  ExportSettingsPart() : qz_test::EngineTest("qzwesettings") {}

  // The settings part and content types of the source saved with the given setting into out.docx.
  void save(const std::string &source, bool track, long *err) {
    File *in = openFile(source, File_Flag_Read);
    // A failed ASSERT leaves this helper but not the test that called it. The error then keeps the
    // value the caller gave it, which is why callers start it at -1.
    ASSERT_NE(in, nullptr);
    File *out = openFile(path("out.docx"), File_Flag_Truncate);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(Opc_initialise(), 0);
    Opc *from = nullptr;
    Opc *to = nullptr;
    ASSERT_EQ(Opc_createFromFile(ctx_, in, Opc_Flag_Read, &from), 0);
    ASSERT_EQ(Opc_createFromFile(ctx_, out, Opc_Flag_Write, &to), 0);
    *err = writeSettingsPart(from, to, u"/word/settings.xml", track);
    // Both packages go before the library is finalised, and the files they were created from are
    // closed last.
    EXPECT_EQ(Opc_destroy(from), 0);
    EXPECT_EQ(Opc_destroy(to), 0);
    Opc_finalise();
    File_close(in);
    File_close(out);
  }

  std::string member(const std::string &name) {
    // The shell quotes pass the name unchanged to unzip, which reads it as a pattern. A missing
    // entry gives an empty string, as its error text is thrown away.
    std::string command = "unzip -p '" + path("out.docx") + "' '" + name + "' 2>/dev/null";
    std::string bytes;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return bytes;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) bytes.append(chunk, n);
    pclose(pipe);
    return bytes;
  }
};

size_t occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
  // in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ExportSettingsPart, OneCurrentSettingBeforeTheClosingTag) {
  if (qz_test::corpusDir().empty() || std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP();
  const struct {
    const char *file;
    bool track;
  } cases[] = {
      {"poi--test-data_document_bug56075-changeTracking_on.docx", false},  // has one: replaced
      {"poi--test-data_document_bug56075-changeTracking_on.docx", true},
      {"mammoth.js--test_test-data_comments.docx", true},  // has none: inserted
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    long err = -1;
    save(qz_test::corpusDir() + "/doc/" + c.file, c.track, &err);
    ASSERT_EQ(err, 0);
    const std::string settings = member("word/settings.xml");
    // Searches for the start of the tag without attributes, so an old setting left beside the new
    // one is counted whatever its value.
    EXPECT_EQ(occurrences(settings, "<w:trackRevisions"), 1u) << settings;
    const std::string expected =
        std::string("<w:trackRevisions w:val=\"") + (c.track ? "true" : "false") + "\"/></w:settings>";
    // Guards the subtraction below, which is unsigned and would wrap for a text shorter than the
    // expected ending.
    ASSERT_GE(settings.size(), expected.size());
    EXPECT_EQ(settings.substr(settings.size() - expected.size()), expected);
    // The check for well-formed XML is an extra: without xmllint it is passed over and the rest of
    // the test still counts.
    if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
      qz_test::writeFile(path("settings.xml"), settings);
      EXPECT_EQ(std::system(("xmllint --noout '" + path("settings.xml") + "'").c_str()), 0);
    }
    // The brackets are escaped because unzip would otherwise take them as a set of characters to
    // match.
    EXPECT_NE(member("\\[Content_Types\\].xml")
                  .find("PartName=\"/word/settings.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\""),
              std::string::npos)
        << member("\\[Content_Types\\].xml");
  }
}

TEST_F(ExportSettingsPart, MissingPartsAndArguments) {
  // Needs no document, so it runs before the skip.
  EXPECT_EQ(writeSettingsPart(nullptr, nullptr, u"/word/settings.xml", true), 16);
  if (qz_test::corpusDir().empty()) GTEST_SKIP();
  File *in = openFile(qz_test::corpusDir() + "/doc/mammoth.js--test_test-data_empty.docx", File_Flag_Read);
  ASSERT_NE(in, nullptr);
  File *out = openFile(path("out.docx"), File_Flag_Truncate);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(Opc_initialise(), 0);
  Opc *from = nullptr;
  Opc *to = nullptr;
  ASSERT_EQ(Opc_createFromFile(ctx_, in, Opc_Flag_Read, &from), 0);
  ASSERT_EQ(Opc_createFromFile(ctx_, out, Opc_Flag_Write, &to), 0);
  // A source part that does not exist has its own code, while a missing package is an argument
  // error, 16, even when the source is good.
  EXPECT_EQ(writeSettingsPart(from, to, u"/word/no-such-part.xml", true), Opc_Err_NoSuchPart);
  EXPECT_EQ(writeSettingsPart(from, nullptr, u"/word/settings.xml", true), 16);
  EXPECT_EQ(Opc_destroy(from), 0);
  EXPECT_EQ(Opc_destroy(to), 0);
  Opc_finalise();
  File_close(in);
  File_close(out);
}

}  // namespace
