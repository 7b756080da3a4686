// A corpus document with tracked changes exported as PDF: its inserted and its deleted text both come back
// through pdftotext; deleted text is struck through, and with the feature on the changes are drawn in their
// author's colour (insertions underlined, deletions struck through).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "api/tavelo.h"
#include "edr/style.h"
#include "edr/trackchanges.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

constexpr const char *kDocument = "doc/poi--test-data_document_delins.docx";
constexpr const char *kInserted = "Apache Tika 0.3 has been released";
constexpr const char *kDeleted = "worn in place of the red spot";
constexpr const char *kAuthor = "pavel";

std::string runTool(const std::string &command, int *status) { return qz_test::runCommand(command + " 2>&1", status); }

struct Colour {
  double r, g, b;
  bool near(const Colour &o) const {
    return std::fabs(r - o.r) < 0.005 && std::fabs(g - o.g) < 0.005 && std::fabs(b - o.b) < 0.005;
  }
};

// The colours a content stream sets, for filling ("rg") or for stroking ("RG").
std::vector<Colour> colours(const std::string &contents, const std::string &op) {
  std::vector<Colour> out;
  std::regex setting("(?:^|\\n)([0-9.]+) ([0-9.]+) ([0-9.]+) " + op + "\\n");
  for (auto it = std::sregex_iterator(contents.begin(), contents.end(), setting); it != std::sregex_iterator(); ++it)
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
  return out;
}

bool has(const std::vector<Colour> &list, const Colour &c) {
  for (const Colour &x : list)
    if (x.near(c)) return true;
  return false;
}

class PdfTrackedChanges : public tavelotest::Library {
 protected:
  // The document exported with the feature as given, its text and its uncompressed content; false when the
  // corpus or the tools are missing.
  bool exported(bool shown, std::string *text, std::string *contents) {
    std::string source = qz_test::corpusPath(kDocument);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) return false;
    if (!qz_test::haveCommand("pdftotext") || !qz_test::haveCommand("qpdf")) return false;
    TaveloLib_setTrackChangesEnabled(lib_, shown ? 1 : 0);
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    if (doc == nullptr) return false;
    int pages = -1;
    {
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
    }
    std::string base = (std::filesystem::temp_directory_path() /
                        ("tavelo-" + std::to_string(getpid()) + (shown ? "-shown" : "-plain")))
                           .string();
    std::string pdf = base + ".pdf", qdf = base + ".qdf.pdf";
    files_.push_back(pdf);
    files_.push_back(qdf);
    int state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
    }
    TaveloDoc_destroy(doc);
    EXPECT_EQ(state, 0);
    int status = 0;
    std::string check = runTool("qpdf --check '" + pdf + "'", &status);
    EXPECT_EQ(status, 0) << check;
    *text = runTool("pdftotext -enc UTF-8 '" + pdf + "' -", &status);
    EXPECT_EQ(status, 0) << *text;
    std::string log = runTool("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'", &status);
    EXPECT_EQ(status, 0) << log;
    *contents = qz_test::readFile(qdf);
    return true;
  }
  // pdftotext breaks lines where the layout did; the words are compared with single spaces.
  static std::string words(const std::string &text) { return std::regex_replace(text, std::regex("\\s+"), " "); }
};

TEST_F(PdfTrackedChanges, InsertedAndDeletedTextShowAsTheSettingSays) {
  const Colour black{0, 0, 0};
  // Authors keep their numbers in the engine: the document's author takes the third colour, brown, which
  // the document uses nowhere else.
  int32_t author = 0;
  for (const char *name : {"first", "second", kAuthor})
    ASSERT_EQ(TrackChanges_addAuthor(lib_->context, name, &author), 0);
  ASSERT_EQ(author, 3);
  Edr_Style_Color c{};
  TrackChanges_getAuthorColor(author, 0, &c);
  const Colour authors{c.r / 255.0, c.g / 255.0, c.b / 255.0};
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    std::string text, contents;
    if (!exported(shown, &text, &contents)) GTEST_SKIP() << "no corpus, pdftotext or qpdf";
    EXPECT_NE(words(text).find(kInserted), std::string::npos) << text;
    EXPECT_NE(words(text).find(kDeleted), std::string::npos) << text;
    std::vector<Colour> fills = colours(contents, "rg"), strokes = colours(contents, "RG");
    if (shown) {
      // Text and its lines (underlines of insertions, strike-throughs of deletions) in the author's colour.
      EXPECT_TRUE(has(fills, authors)) << contents.size();
      EXPECT_TRUE(has(strokes, authors));
    } else {
      // The deleted text keeps its own black and is struck through in it; nothing takes an author's colour.
      EXPECT_TRUE(has(strokes, black));
      EXPECT_FALSE(has(fills, authors));
      EXPECT_FALSE(has(strokes, authors));
    }
  }
}

}  // namespace
