// qzconvert as a user runs it: its arguments, the host's message when a document cannot be converted, a file
// that the host opens itself, and the open-file listing of the debug output.
#include <sys/wait.h>

#include <cstdlib>

#include "host_fixture.h"

namespace {

using hosttest::Host;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class Qzconvert : public Host {
 protected:
  Outcome run(const std::string &arguments, const std::string &environment = "") {
    std::string out = temp("stdout"), err = temp("stderr");
    std::string command = environment + " '" + std::string(QZ_QZCONVERT) + "' " + arguments + " >'" + out +
                          "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
  }
  static std::string quoted(const std::string &path) { return "'" + path + "'"; }
};

TEST_F(Qzconvert, RefusesArgumentsItDoesNotKnow) {
  struct Case {
    const char *arguments;
    int status;
    const char *says;
  } cases[] = {
      {"", 2, "usage: qzconvert"},
      {"only-one", 2, "usage: qzconvert"},
      {"a b c", 2, "too many files"},
      {"--pages many a b", 2, "--pages takes a whole number"},
      {"--pages", 2, "--pages needs a value"},
      {"--colour a b", 2, "unknown option --colour"},
  };
  for (const Case &c : cases) {
    Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
  }
  Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--no-system-fonts"), std::string::npos);
}

TEST_F(Qzconvert, AnOfficeDocumentBecomesAPdfOrFailsWithTheHostsMessage) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string in = corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx";
  std::string out = temp("table.pdf");
  auto conversions = [] {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      if (e.path().filename().string().rfind("qzdoc-", 0) == 0) n++;
    return n;
  };
  int before = conversions();
  Outcome r = run("--no-system-fonts --pages 3 " + quoted(in) + " " + quoted(out));
  EXPECT_EQ(conversions(), before) << "the conversion's directory goes with the document";
  if (r.status == 0) {
    EXPECT_EQ(read(out).rfind("%PDF-1.4\n", 0), 0u);
  } else {
    // Without laid-out pages the export has nothing to write.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("qzconvert: Tavelo ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  Outcome missing = run("--no-system-fonts " + quoted(temp("absent.docx")) + " " + quoted(out));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("qzconvert: cannot open file", 0), 0u) << missing.err;
}

// The families a document names, directly or through its theme, are the ones embedded when a font directory
// given to qzconvert holds them.
TEST_F(Qzconvert, EmbedsTheFamiliesTheDocumentNamesFromTheGivenFontDirectories) {
  if (std::system("command -v pdffonts >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdffonts is not installed";
  std::string corpus = QZ_CORPUS_DIR;
  struct Case {
    std::string document;
    const char *fonts;
    const char *embedded;
  } cases[] = {
      // Its document defaults name Liberation Serif, which no packaged font is called.
      {qz_test::sourceDir() + "/examples/hello.docx", "/usr/share/fonts/truetype/liberation2", "+Liberation_Serif"},
      // Its body text takes the theme's minor font, Cambria, which the font map gives to Caladea.
      {corpus + "/doc/python-docx--features_steps_test_files_par-known-styles.docx",
       "/usr/share/fonts/truetype/crosextra", "+Caladea"},
  };
  for (const Case &c : cases) {
    if (!std::filesystem::exists(c.document) || !std::filesystem::is_directory(c.fonts)) continue;
    std::string out = temp("fonts.pdf");
    Outcome r = run("--no-system-fonts --fonts " + quoted(c.fonts) + " " + quoted(c.document) + " " + quoted(out));
    ASSERT_EQ(r.status, 0) << c.document << ": " << r.err;
    std::string listing = temp("fonts.txt");
    ASSERT_EQ(std::system(("pdffonts " + quoted(out) + " >" + quoted(listing)).c_str()), 0) << c.document;
    std::string fonts = read(listing);
    EXPECT_NE(fonts.find(c.embedded), std::string::npos) << c.document << ":\n" << fonts;
  }
}

TEST_F(Qzconvert, TextModeWritesHtmlThatAnHtmlReaderAccepts) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string in = corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx";
  std::string out = temp("table.htm");
  Outcome r = run("--no-system-fonts --text " + quoted(in) + " " + quoted(out));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string html = read(out);
  EXPECT_EQ(html.rfind("<html><head><title>Converted file</title></head><body>", 0), 0u) << html;
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(std::system(("xmllint --html --noout '" + out + "'").c_str()), 0);
}

TEST_F(Qzconvert, WritesADocumentThatTheHostOpensItself) {
  std::string in = tempFile("paper.pdf", hosttest::minimalPdf());
  std::string out = temp("copy.pdf");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(out), read(in));
}

TEST_F(Qzconvert, TheDebugListingOfOpenFilesReadsTheProcessesOwnTable) {
  std::string in = tempFile("paper.pdf", hosttest::minimalPdf());
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(temp("copy.pdf")), "REDODAZOZ_DEBUG_GETCWD=1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("####### debug_lsof(): Listing open files, status: qz_doc_handler_enable() before "
                       "fontpath_register_all()."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("debug_lsof(): fd 0 -> "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("lsof -p"), std::string::npos) << "no program is started";
}

}  // namespace
