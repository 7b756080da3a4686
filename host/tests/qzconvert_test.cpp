// qzconvert as a user runs it: its arguments, the host's message when a document cannot be converted, a file
// that the host opens itself, and the open-file listing of the debug output.
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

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

namespace {

// The text matrices (x, y) of a PDF's content streams, in the order they are drawn.
std::vector<std::pair<double, double>> textPositions(const std::string &qdf) {
  std::vector<std::pair<double, double>> out;
  std::istringstream lines(qdf);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 3 || line.compare(line.size() - 3, 3, " Tm") != 0) continue;
    std::istringstream fields(line);
    double m[6] = {};
    for (double &v : m) fields >> v;
    if (fields) out.push_back({m[4], m[5]});
  }
  return out;
}

}  // namespace

TEST_F(Qzconvert, TheFirstLineStartsInsideThePageMargins) {
  // The example is A4 with inch margins all round, and opens with a heading of 18 points that has 12
  // points of space before it: the first baseline lies below both, within one heading line.
  std::string in = qz_test::sourceDir() + "/examples/hello.docx";
  std::string pdf = temp("hello.pdf"), qdf = temp("hello.qdf");
  ASSERT_EQ(run(quoted(in) + " " + quoted(pdf)).status, 0);
  std::string command = "qpdf --qdf --object-streams=disable " + quoted(pdf) + " " + quoted(qdf);
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::pair<double, double>> at = textPositions(read(qdf));
  ASSERT_FALSE(at.empty());
  const double pageHeight = 841.89, margin = 72, before = 12, heading = 18;
  EXPECT_DOUBLE_EQ(at.front().first, margin);
  double fromTop = pageHeight - at.front().second;
  EXPECT_GT(fromTop, margin + before + heading / 2)
      << "the top margin and the space before are kept, and the heading's ascent lies below them";
  EXPECT_LE(fromTop, margin + before + heading);
  for (const auto &p : at) {
    EXPECT_LE(p.second, pageHeight - margin) << "no line rises into the top margin";
    EXPECT_GE(p.second, margin) << "nor sinks into the bottom one";
  }
}
