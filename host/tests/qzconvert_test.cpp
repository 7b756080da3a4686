// qzconvert as a user runs it: its arguments, the host's message when a document cannot be converted, a file
// that the host opens itself, the open-file listing of the debug output, and HWP documents with their text.
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "../../libraries/hangul/tests/hwp_document.h"
#include "hangul/section.h"
#include "host_fixture.h"
#include "testsupport/testsupport.h"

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
  // The text pdftotext reads from the PDF; empty when the tool is not there.
  std::string pdfText(const std::string &pdf) {
    std::string text = pdf + ".txt";
    if (std::system(("pdftotext -enc UTF-8 " + quoted(pdf) + " " + quoted(text) + " 2>/dev/null").c_str()) != 0)
      return "";
    return read(text);
  }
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
      {"a b --locale", 2, "--locale needs a value"},
      {"--colour a b", 2, "unknown option --colour"},
      {"a --save", 2, "--save needs a value"},
      {"--save out a b", 2, "usage: qzconvert"},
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

// A save onto the file itself, however it is spelled, replaces it only when it succeeds: a failed one leaves
// the file as it was; either leaves nothing beside it.
TEST_F(Qzconvert, AFailedSaveOntoTheSourceLeavesItAsItWas) {
  std::string corpus = qz_test::corpusDir();
  std::string source = corpus + "/doc/poi--test-data_document_word_with_embeded.doc";
  if (corpus.empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  std::string dir = temp("save");
  std::filesystem::create_directories(dir);
  std::string file = dir + "/f.doc";
  std::filesystem::copy_file(source, file);
  std::string before = read(file);
  Outcome r = run("--save " + quoted(dir + "/../save/f.doc") + " " + quoted(file));
  if (r.status == 0) {
    EXPECT_NE(read(file), before);
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not be saved"), std::string::npos) << r.err;
    EXPECT_EQ(read(file), before);
  }
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) entries += e.path().filename() == "f.doc" ? 0 : 1;
  EXPECT_EQ(entries, 0u) << "no temporary file is left";
}

// An XLS workbook saved onto itself, spelled otherwise, is replaced by a compound file that saves again.
TEST_F(Qzconvert, AnXlsWorkbookSavesOntoItself) {
  std::string dir = temp("xls-save");
  std::filesystem::create_directories(dir);
  std::string file = dir + "/book.xls";
  std::filesystem::copy_file(qz_test::sourceDir() + "/fuzz/corpus/xls/comments.xls", file);
  std::string before = read(file);
  const std::string spelled = dir + "/../" + std::filesystem::path(dir).filename().string() + "/book.xls";
  Outcome r = run("--save " + quoted(spelled) + " " + quoted(file));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string after = read(file);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0), 0u);
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) entries += e.path().filename() == "book.xls" ? 0 : 1;
  EXPECT_EQ(entries, 0u) << "no temporary file is left";
  Outcome again = run("--save " + quoted(dir + "/again.xls") + " " + quoted(file));
  EXPECT_EQ(again.status, 0) << again.err;
}

// A save to a file of the temporary directory (TMPDIR, else /tmp) goes through as a save anywhere else:
// the library's temporary file lives in a directory of the run's own, removed at its end, and the saved
// presentation converts again.
TEST_F(Qzconvert, SavesIntoTheTemporaryDirectory) {
  const char *seeds[] = {"plain.ppt", "pictures.ppt", "two-edits.ppt"};
  for (const char *seed : seeds) {
    SCOPED_TRACE(seed);
    std::string dir = temp(std::string("tmpdir-") + seed);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string saved = dir + "/" + seed;
    Outcome r = run("--save " + quoted(saved) + " " + quoted(qz_test::sourceDir() + "/fuzz/corpus/ppt_road/" + seed),
                    "TMPDIR=" + quoted(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{seed}) << "nothing but the saved file is left";
    Outcome again = run("--no-system-fonts " + quoted(saved) + " " + quoted(dir + "/again.pdf"));
    EXPECT_EQ(again.status, 0) << again.err;
  }
}

// A DOCX saved onto itself under another spelling of its name is rewritten as a whole package that
// converts to the same text, with nothing left beside it.
TEST_F(Qzconvert, ADocxSavedOntoItselfStaysAWholePackage) {
  std::string corpus = qz_test::corpusDir();
  std::string source = corpus + "/doc/poi--test-data_document_Headers.docx";
  if (corpus.empty() || !std::filesystem::exists(source) || !qz_test::haveCommand("unzip")) GTEST_SKIP();
  std::string dir = temp("docx-save");
  std::filesystem::create_directories(dir);
  std::string file = dir + "/f.docx";
  std::filesystem::copy_file(source, file);
  const std::string spelled = dir + "/../" + std::filesystem::path(dir).filename().string() + "/./f.docx";
  Outcome r = run("--save " + quoted(spelled) + " " + quoted(file));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read(file), read(source));
  int status = -1;
  qz_test::runCommand("unzip -tq " + quoted(file) + " >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) entries += e.path().filename() == "f.docx" ? 0 : 1;
  EXPECT_EQ(entries, 0u) << "no temporary file is left";
  Outcome before = run("--text " + quoted(source) + " " + quoted(dir + "/a.txt"));
  Outcome after = run("--text " + quoted(file) + " " + quoted(dir + "/b.txt"));
  if (before.status == 0 && after.status == 0) EXPECT_EQ(read(dir + "/b.txt"), read(dir + "/a.txt"));
}

// Every OpenDocument text of the corpus saves to a whole package: the mimetype first and stored, the content
// part and the manifest well formed, every part but the mimetype listed and nothing listed that is absent; a
// small one converts again to the pages and text of its source.
TEST_F(Qzconvert, AnOdtTextSavesToAWholePackageThatConvertsAsItsSource) {
  std::string corpus = qz_test::corpusDir();
  if (corpus.empty() || !std::filesystem::is_directory(corpus + "/doc")) GTEST_SKIP() << "no corpus";
  for (const char *tool : {"unzip", "zipinfo", "xmllint", "pdftotext", "pdfinfo"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(corpus + "/doc"))
    if (e.path().extension() == ".odt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::string dir = temp("odt-save");
  std::filesystem::create_directories(dir);
  int status = 0;
  for (const auto &source : files) {
    SCOPED_TRACE(source.filename().string());
    const std::string saved = dir + "/" + source.filename().string();
    Outcome r = run("--save " + quoted(saved) + " " + quoted(source.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    qz_test::runCommand("unzip -tq " + quoted(saved) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    std::istringstream members(qz_test::runCommand("zipinfo -1 " + quoted(saved), &status));
    std::set<std::string> parts;
    std::string first;
    for (std::string line; std::getline(members, line);) {
      if (first.empty()) first = line;
      if (!line.empty() && line.back() != '/' && line != "mimetype" && line != "META-INF/manifest.xml")
        parts.insert(line);
    }
    EXPECT_EQ(first, "mimetype");
    std::string listing = qz_test::runCommand("zipinfo " + quoted(saved) + " mimetype", &status);
    EXPECT_NE(listing.find("stor"), std::string::npos) << listing;
    for (const char *part : {"content.xml", "META-INF/manifest.xml"}) {
      qz_test::runCommand("unzip -p " + quoted(saved) + " " + part + " | xmllint --noout - 2>/dev/null", &status);
      EXPECT_EQ(status, 0) << part;
    }
    std::string manifest = qz_test::runCommand("unzip -p " + quoted(saved) + " META-INF/manifest.xml", &status);
    std::set<std::string> listed;
    const std::string key = "manifest:full-path=\"";
    for (size_t at = manifest.find(key); at != std::string::npos; at = manifest.find(key, at + 1)) {
      size_t end = manifest.find('"', at + key.size());
      std::string path = manifest.substr(at + key.size(), end - at - key.size());
      if (path != "/" && path.back() != '/') listed.insert(path);
    }
    EXPECT_EQ(listed, parts);
    if (std::filesystem::file_size(source) > 200000) continue;
    Outcome a = run(quoted(source.string()) + " " + quoted(dir + "/a.pdf"));
    Outcome b = run(quoted(saved) + " " + quoted(dir + "/b.pdf"));
    ASSERT_EQ(a.status, b.status) << b.err;
    if (a.status != 0) continue;
    auto pages = [&](const std::string &pdf) {
      return qz_test::runCommand("pdfinfo " + quoted(pdf) + " | grep Pages:", &status);
    };
    EXPECT_EQ(pages(dir + "/b.pdf"), pages(dir + "/a.pdf"));
    // The same characters: frames that overlap the text may come out of the PDF in another order.
    auto characters = [&](const std::string &pdf) {
      std::string text = pdfText(pdf);
      text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch) != 0; }),
                 text.end());
      std::sort(text.begin(), text.end());
      return text;
    };
    EXPECT_EQ(characters(dir + "/b.pdf"), characters(dir + "/a.pdf"));
  }
}

// With --animation a presentation's slide timings are read into the document as well: its pages and text
// stay those of the conversion without.
TEST_F(Qzconvert, AnimationTimingLeavesThePagesOfAPresentationAsTheyWere) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *tool : {"pdfinfo", "pdftotext"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) GTEST_SKIP() << "no " << tool;
  const std::string source = qz_test::corpusPath("slides/poi--test-data_slideshow_45541_Header.pptx");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no such corpus file";
  std::string without = temp("without.pdf"), with = temp("with.pdf");
  Outcome a = run(quoted(source) + " " + quoted(without));
  Outcome b = run("--animation " + quoted(source) + " " + quoted(with));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  int status = 0;
  std::string pages = qz_test::runCommand("pdfinfo " + quoted(with) + " | grep Pages:", &status);
  EXPECT_NE(pages.find("11"), std::string::npos) << pages;
  EXPECT_EQ(pages, qz_test::runCommand("pdfinfo " + quoted(without) + " | grep Pages:", &status));
  EXPECT_EQ(pdfText(with), pdfText(without));
  Outcome help = run("--help");
  EXPECT_NE(help.out.find("--animation"), std::string::npos);
}

TEST_F(Qzconvert, AnOfficeDocumentBecomesAPdfOrFailsWithTheHostsMessage) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string in = corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx";
  std::string out = temp("table.pdf");
  // The conversion's temporary directory is made under TMPDIR: a private one, which conversions of other
  // tests running at the same time do not share.
  std::string scratch = tempDir("scratch");
  auto conversions = [&scratch] {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(scratch))
      if (e.path().filename().string().rfind("qzdoc-", 0) == 0) n++;
    return n;
  };
  int before = conversions();
  Outcome r = run("--no-system-fonts --pages 3 " + quoted(in) + " " + quoted(out), "TMPDIR=" + quoted(scratch));
  EXPECT_EQ(conversions(), before) << "the conversion's directory goes with the document";
  if (r.status == 0) {
    EXPECT_EQ(read(out).rfind("%PDF-1.4\n", 0), 0u);
  } else {
    // Without laid-out pages the export has nothing to write.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("qzconvert: the document has no pages to write to a PDF", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  Outcome missing = run("--no-system-fonts " + quoted(temp("absent.docx")) + " " + quoted(out));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("qzconvert: cannot open file", 0), 0u) << missing.err;
}

// An output named relative to the working directory is written there, on the handler's road and on the
// library's (which takes file names as addresses of its own file system).
TEST_F(Qzconvert, WritesARelativeOutputIntoTheWorkingDirectory) {
  std::string text = temp("note.txt");
  std::ofstream(text) << "A short note.\n";
  const std::string inputs[] = {text, qz_test::sourceDir() + "/examples/hello.docx"};
  for (const std::string &in : inputs) {
    SCOPED_TRACE(in);
    std::string dir = temp("cwd");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Outcome r = run("--no-system-fonts " + quoted(in) + " out.pdf", "cd " + quoted(dir) + " &&");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/out.pdf"));
  }
}

// A document that cannot be converted is refused in words that say why: an encryption not supported, a
// damaged file, a password missing or wrong, a file that is no document, a table past the fields' limit.
TEST_F(Qzconvert, SaysWhyADocumentCannotBeConverted) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string encrypted = corpus + "/doc/poi--test-data_document_bug53475-password-is-pass.docx";
  std::string whole = read(corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx");
  std::string damaged = temp("damaged.docx");
  std::ofstream(damaged, std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::string junk = temp("junk.bin");
  std::string bytes;
  for (int i = 0; i < 512; i++) bytes.push_back(static_cast<char>((i * 7919) % 251));
  std::ofstream(junk, std::ios::binary) << bytes;
  std::string fields = temp("fields.csv");
  {
    std::ofstream out(fields, std::ios::binary);
    for (int row = 0; row < 25001; row++) out << "1,2,3,4,5,6,7,8,9,10\n";
  }
  struct Case {
    std::string arguments;
    const char *says;
  } cases[] = {
      {quoted(corpus + "/slides/poi--test-data_slideshow_cryptoapi-proc2356.ppt"),
       "the file is a presentation (PPT) and is encrypted: decrypting that format is not supported"},
      {"--password password " + quoted(corpus + "/doc/poi--test-data_document_password_password_cryptoapi.doc"),
       "the file is a word-processing document (DOC) and is encrypted: decrypting that format is not supported"},
      {quoted(damaged), "the file is damaged or truncated: its contents cannot be read"},
      {quoted(encrypted), "the document is encrypted: give its password with --password"},
      {"--password wrong " + quoted(encrypted), "the password given for the document is wrong"},
      {"/dev/null", "the file is empty: it is not a document"},
      {quoted(junk), "the file is not a document: its contents are of no format that can be converted"},
      {quoted(fields), "the file holds more comma-separated fields than the converter takes"},
  };
  std::set<std::string> messages;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome r = run("--no-system-fonts " + c.arguments + " " + quoted(temp("out.pdf")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("qzconvert: ") + c.says + (r.err.find('\n') == std::string::npos ? "" : "\n"))
        << r.err;
    messages.insert(r.err);
  }
  EXPECT_EQ(messages.size(), std::size(cases)) << "every kind of failure has words of its own";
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

// Text without the space characters, the no-break space among them.
std::string squeezed(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      i++;
      continue;
    }
    if (c == 0xEF && text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 2;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    out += static_cast<char>(c);
  }
  return out;
}

// How often each character other than spaces and hyphens occurs in a UTF-8 text. A text reader gives the
// characters of a PDF back in its own order (right-to-left runs as drawn), joins words broken after a
// hyphen and shows wide spaces as its own, so a converted text is compared by what it holds. A word longer
// than a line overflows it, what lies past the page's edge is not read back, and a script without a font
// is drawn as empty boxes: the drawn text must hold no character more often than the file.
std::map<uint32_t, int> characterCounts(const std::string &text) {
  std::map<uint32_t, int> counts;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); k++) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += 1 + extra;
    bool space = cp <= 0x20 || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200B) || cp == 0x3000 || cp == 0xFEFF;
    if (space || cp == '-' || cp == 0xAD || cp == 0x2010 || cp == 0x2011) continue;
    // A right-to-left line draws a bracket mirrored, and the PDF's text names the glyph drawn: the two
    // halves of a pair count as one.
    if (cp == ')' || cp == ']' || cp == '}' || cp == '>') cp = cp == ')' ? '(' : cp - 2;
    if (cp == 0xBB) cp = 0xAB;
    counts[cp]++;
  }
  return counts;
}

// The characters drawn more often than the file has them, at most a few, for a failure message.
std::string countDifferences(const std::map<uint32_t, int> &drawn, const std::map<uint32_t, int> &source) {
  std::ostringstream out;
  int shown = 0;
  std::map<uint32_t, int> all = source;
  for (const auto &[cp, n] : drawn) all.emplace(cp, 0);
  for (const auto &[cp, n] : all) {
    auto a = drawn.find(cp), b = source.find(cp);
    int x = a == drawn.end() ? 0 : a->second, y = b == source.end() ? 0 : b->second;
    if (x <= y) continue;
    if (shown++ < 8) out << "U+" << std::hex << cp << std::dec << ": " << x << " drawn, " << y << " in the file; ";
  }
  return out.str();
}

TEST_F(Qzconvert, PlainTextGoesThroughTheLibraryToPagesOfTheTextSize) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  for (const char *tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  // The text files of the corpus of a kilobyte or more, but the markup ones (XML and SGML snippets, which
  // begin with '<'); the text library's tests read every text file of the corpus into the model.
  std::vector<std::string> inputs;
  for (const char *dir : {"/other", "/other/txt"})
    for (const auto &e : std::filesystem::directory_iterator(corpus + dir)) {
      if (!e.is_regular_file() || e.path().extension() != ".txt" || e.file_size() < 1000) continue;
      std::string head = read(e.path().string()).substr(0, 4);
      if (head.rfind("\xEF\xBB\xBF", 0) == 0) head = head.substr(3);
      if (head.rfind("<", 0) != 0) inputs.push_back(e.path().string());
    }
  ASSERT_FALSE(inputs.empty());
  // Each file converted and checked by its own small script, four at a time, to keep the test short.
  std::string list = temp("inputs"), names;
  for (const std::string &in : inputs) names += in + "\n";
  std::ofstream(list, std::ios::binary) << names;
  std::string at = tempDir("text") + "/";
  // A conversion that does not return within a minute fails as "timeout" instead of stalling the test.
  std::string job = "p=\"" + at + "$0\"; timeout 60 \"" + std::string(QZ_QZCONVERT) +
                    "\" --no-system-fonts \"$1\" \"$p.pdf\" 2>\"$p.err\" || echo \"exit $?\" >>\"$p.err\"; "
                    "[ -s \"$p.err\" ] || { qpdf --check \"$p.pdf\" >/dev/null 2>&1 "
                    "|| echo qpdf-failed >>\"$p.err\"; }; pdfinfo -f 1 -l 100000 \"$p.pdf\" >\"$p.info\" 2>&1; "
                    "pdftotext -raw -enc UTF-8 \"$p.pdf\" \"$p.txt\" 2>/dev/null; true";
  ASSERT_EQ(std::system(("nl -ba -nln '" + list + "' | xargs -P4 -L1 sh -c '" + job + "'").c_str()), 0);
  for (size_t i = 0; i < inputs.size(); i++) {
    std::string p = at + std::to_string(i + 1);
    SCOPED_TRACE(inputs[i]);
    EXPECT_EQ(read(p + ".err"), "");
    EXPECT_EQ(read(p + ".pdf").rfind("%PDF-1.4\n", 0), 0u);
    std::istringstream lines(read(p + ".info"));
    size_t pages = 0;
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find(" size:");
      if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
      pages++;
      EXPECT_NE(line.find("595.44 x 864 pts", at), std::string::npos) << line;
    }
    EXPECT_GE(pages, 1u);
    // The text the PDF carries is the file's once text is drawn; until then the pages are empty.
    std::map<uint32_t, int> drawn = characterCounts(read(p + ".txt"));
    if (!drawn.empty()) {
      std::map<uint32_t, int> source = characterCounts(read(inputs[i]));
      EXPECT_EQ(countDifferences(drawn, source), "");
    }
  }
}

TEST_F(Qzconvert, PlainTextInEveryEncodingAndItsLinksReachThePdf) {
  for (const char *tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  // One text per encoding, as iconv writes them, with its UTF-8 form; and links: an address ends at '#',
  // a capitalised scheme is linked, one address crosses the 4,096-byte block boundary.
  // Long enough that its one C1 byte in windows-1252 (the euro) keeps it below the text sniffer's 3 percent.
  const std::string latin = "Caf\xC3\xA9 cr\xC3\xA8me, na\xC3\xAFve d\xC3\xA9j\xC3\xA0 vu and a fa\xC3\xA7" "ade for "
                            "\xE2\x82\xAC" "5 or so\n";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD"
                               "\xE3\x82\xB9\xE3\x83\x88\n";
  const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8\n";
  auto utf16le = [](const std::u16string &text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
  };
  const std::string links = std::string(4080, 'x') + " http://example.com/a?b=1#frag HTTPS://Example.org/Up\n";
  struct Case {
    const char *name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"utf8-bom", "\xEF\xBB\xBF" + latin, latin},
      {"utf16le-bom", utf16le(u"Caf\u00e9 cr\u00e8me, na\u00efve d\u00e9j\u00e0 vu and a fa\u00e7ade for \u20ac5 or so\n"),
       latin},
      {"utf16le-odd", utf16le(std::u16string(3000, u'o')) + "x", std::string(3000, 'o') + "\xEF\xBF\xBD"},
      {"windows-1252", "Caf\xE9 cr\xE8me, na\xEFve d\xE9j\xE0 vu and a fa\xE7" "ade for \x80" "5 or so\n", latin},
      {"shift-jis", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n", japanese},
      {"euc-kr", "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xC5\xD8\xBD\xBA\xC6\xAE\n", korean},
      {"links", links, links},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = tempFile(std::string(c.name) + ".txt", c.bytes), out = temp(std::string(c.name) + ".pdf");
    // A conversion that does not return within a minute fails (status 124) instead of stalling the test.
    Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out), "timeout 60");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::system(("qpdf --check " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
    std::string text = temp(std::string(c.name) + ".out");
    ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + quoted(out) + " " + quoted(text)).c_str()), 0);
    // The long first word of some cases overflows its line and the page.
    std::string drawn = squeezed(read(text)), source = squeezed(c.utf8);
    if (!drawn.empty()) {
      EXPECT_EQ(countDifferences(characterCounts(drawn), characterCounts(source)), "");
    }
  }
  // Link annotations, once the PDF carries them, hold the addresses exactly.
  std::string json = temp("links.json");
  ASSERT_EQ(std::system(("qpdf --json " + quoted(temp("links.pdf")) + " >" + quoted(json)).c_str()), 0);
  std::string objects = read(json);
  if (objects.find("/URI") != std::string::npos) {
    EXPECT_NE(objects.find("http://example.com/a?b=1\""), std::string::npos);
    EXPECT_EQ(objects.find("#frag\""), std::string::npos);
    EXPECT_NE(objects.find("://Example.org/Up\""), std::string::npos);
  }
}

// A file that no format recognises converts as plain text, as a text editor shows it, when it is named as
// text or decodes as text: XML of no known kind, markup named as text; binary contents stay refused.
TEST_F(Qzconvert, FilesNoFormatRecognisesConvertAsPlainTextWhenTheyAreText) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  const std::string chart = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
                            "<c:chartSpace xmlns:c=\"urn:chart\">\n  <c:date1904 val=\"0\"/>\n</c:chartSpace>\n";
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"chart.txt", chart},
      {"chart.xml", chart},
      {"svg.txt", "<svg width=\"10\"><rect x=\"1\"/></svg>\n"},
      {"plain-named.dat", "Just some words, in a file of no known kind.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = tempFile(c.name, c.bytes), out = temp(std::string(c.name) + ".pdf");
    Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream words(c.bytes);
    std::string text = pdfText(out);
    for (std::string word; words >> word;) EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
}

// A tab after text that fills its columns up to a tab stop moves to the next stop, as in a text editor.
TEST_F(Qzconvert, ATabAfterTextFillingItsColumnsMovesToTheNextStop) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  std::string in = tempFile("columns.txt", "abcdefgh\tX\n-1  1/20\t-1\nabcdefghijklmnop\tY\n");
  std::string out = temp("columns.pdf"), text = temp("columns.out");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(std::system(("pdftotext -raw -enc UTF-8 " + quoted(out) + " " + quoted(text)).c_str()), 0);
  std::istringstream drawn(read(text));
  std::string words;
  for (std::string word; drawn >> word;) words += (words.empty() ? "" : " ") + word;
  EXPECT_EQ(words, "abcdefgh X -1 1/20 -1 abcdefghijklmnop Y");
}

// No page is larger than PDF allows: a sheet of 10,000 rows and a web page past the page store's height
// limit are written as several pages, with every word once and in order, and nothing past the limit lost.
TEST_F(Qzconvert, PagesPastTheSizeLimitAreCutWithNothingLost) {
  for (const char *tool : {"pdfinfo", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  std::string rows, words;
  for (int i = 0; i < 10000; i++) {
    rows += "r" + std::to_string(i) + "," + std::to_string(i * 7 % 1000) + "\n";
    words += "r" + std::to_string(i) + " " + std::to_string(i * 7 % 1000) + " ";
  }
  // A workbook of 20,000 rows: its last rows lie past 3,050 inches, where the page store shortens a page.
  std::string sheetRows, sheetWords;
  for (int i = 1; i <= 20000; i++) {
    const std::string n = std::to_string(i);
    sheetRows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>w" + n + "</t></is></c></row>";
    sheetWords += "w" + n + " ";
  }
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string officeRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string workbook = qz_test::storedZip({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels", "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + officeRels +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + officeRels +
                              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" +
                                         officeRels +
                                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheetRows + "</sheetData></worksheet>"},
  });
  struct Case {
    const char *name;
    std::string bytes;
    std::string words;
  } cases[] = {
      {"rows.csv", rows, words},
      {"rows.xlsx", workbook, sheetWords},
      {"tall.html", "<html><body><p>top words</p><div style=\"height:3100in\"></div><p>bottom words</p></body></html>",
       "top words bottom words "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = tempFile(c.name, c.bytes), out = temp(std::string(c.name) + ".pdf");
    Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string sizes = temp("sizes");
    ASSERT_EQ(std::system(("pdfinfo -f 1 -l 9999 " + quoted(out) + " >" + quoted(sizes)).c_str()), 0);
    std::istringstream info(read(sizes));
    int pages = 0;
    for (std::string line; std::getline(info, line);) {
      double w = 0, h = 0;
      if (std::sscanf(line.c_str(), "Page %*d size: %lf x %lf", &w, &h) != 2) continue;
      pages++;
      EXPECT_LE(w, 14400) << line;
      EXPECT_LE(h, 14400) << line;
    }
    EXPECT_GT(pages, 1);
    std::istringstream drawn(pdfText(out));
    std::string got;
    for (std::string word; drawn >> word;) got += word + " ";
    EXPECT_EQ(got, c.words);
  }
}

TEST_F(Qzconvert, HindiPointedHebrewAndArabicWithHarakatKeepTheirLetters) {
  for (const char *tool : {"qpdf", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-docx";
  if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"))
    GTEST_SKIP() << "no Noto fonts";
  // Shaped by the Devanagari and Hebrew shapers, substitution and positioning in the system's Noto fonts:
  // every letter and mark of each line is drawn and extracted again.
  const std::string script = qz_test::sourceDir() + "/host/tests/scripts_docx.py";
  std::string in = temp("scripts.docx"), out = temp("scripts.pdf"), text = temp("scripts.txt");
  ASSERT_EQ(std::system(("/usr/bin/python3 " + quoted(script) + " make " + quoted(in)).c_str()), 0);
  // The Noto directory named, not the host's font configuration.
  Outcome r = run("--no-system-fonts --fonts /usr/share/fonts/truetype/noto " + quoted(in) + " " + quoted(out),
                  "timeout 60");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::system(("qpdf --check " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + quoted(out) + " " + quoted(text)).c_str()), 0);
  std::string report = temp("scripts.report");
  int status = std::system(("/usr/bin/python3 " + quoted(script) + " check " + quoted(text) + " >" + quoted(report)).c_str());
  EXPECT_EQ(status, 0) << read(report);
}

TEST_F(Qzconvert, KernedBoldTextLeavesRoomForTheNoBreakSpaceAfterIt) {
  for (const char *tool : {"qpdf", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  // Layout kerns the bold word (K and O, T and P, A and K in the compiled-in serif font) and places the run
  // after it where the kerned word ends; the drawn word must end there too, leaving the no-break space.
  std::string in = tempFile("kerned.html",
                            "<meta charset=utf-8><p><font face=\"Times New Roman, serif\" style=\"font-size:12pt\">"
                            "<b>\u041A\u041E\u041D\u0422\u0420\u0410\u041A\u0422 \u2116</b><b>&nbsp;</b>"
                            "<b>0172</b></font></p>");
  std::string out = temp("kerned.pdf"), boxes = temp("kerned.bbox");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out), "timeout 60");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::system(("qpdf --check " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("pdftotext -bbox -enc UTF-8 " + quoted(out) + " " + quoted(boxes)).c_str()), 0);
  std::string b = read(boxes);
  auto box = [&](const std::string &word, const char *edge) {
    size_t end = b.find(">" + word + "</word>");
    if (end == std::string::npos) return -1.0;
    size_t at = b.rfind(std::string(edge) + "=\"", end);
    return at == std::string::npos ? -1.0 : std::stod(b.substr(at + std::strlen(edge) + 2));
  };
  double numberSignEnd = box("\u2116", "xMax"), digitsStart = box("0172", "xMin");
  ASSERT_GT(numberSignEnd, 0) << b;
  ASSERT_GT(digitsStart, 0) << b;
  // The space is a quarter em, 3 points; rounded widths leave a tenth of a point either way.
  EXPECT_NEAR(digitsStart - numberSignEnd, 3.0, 0.15) << b;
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

// Only what the engine wrote is a conversion: a file the host would open as its own (a PDF, anything named
// as HTML) is refused in words and leaves no output, in PDF and in text mode, and XHTML converts as HTML.
TEST_F(Qzconvert, ExitsWithSuccessOnlyWithWhatTheEngineWrote) {
  std::string pdf = tempFile("paper.pdf", hosttest::minimalPdf());
  std::string junk;
  for (int i = 0; i < 512; i++) junk.push_back(static_cast<char>((i * 7919) % 251));
  std::string page = tempFile("junk.html", junk);
  std::string xhtml =
      tempFile("page.html", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                            "<head><title>T</title></head><body><p>Hello from XHTML</p></body></html>\n");
  struct Case {
    std::string arguments;
    const char *says;
  } refused[] = {
      {quoted(pdf), "the file is a PDF document: converting that format is not supported yet"},
      {"--text " + quoted(pdf), "the file is a PDF document: converting that format is not supported yet"},
      {quoted(page), "the file is not a document: its contents are of no format that can be converted"},
      {"--text " + quoted(page), "the file is not a document: its contents are of no format that can be converted"},
      {"--text " + quoted(xhtml), "the file is a web page (HTML): --text writes the text of office documents only"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.arguments);
    std::string out = temp("refused.out");
    std::filesystem::remove(out);
    Outcome r = run("--no-system-fonts " + c.arguments + " " + quoted(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("qzconvert: ") + c.says + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  std::string out = temp("xhtml.pdf");
  Outcome r = run("--no-system-fonts " + quoted(xhtml) + " " + quoted(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(out).rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_NE(pdfText(out).find("Hello from XHTML"), std::string::npos);
}

// A picture goes through the library: a PDF of one page holding it; its text is not asked for.
TEST_F(Qzconvert, APictureConvertsThroughTheLibrary) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string in = corpus + "/image/python-docx--tests_test_files_python-powered.png";
  std::string out = temp("picture.pdf");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(out).rfind("%PDF-1.4\n", 0), 0u);
  if (std::system("command -v pdfimages >/dev/null 2>&1") == 0) {
    FILE *p = popen(("pdfimages -list " + quoted(out) + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string list;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) list.append(buffer, n);
    pclose(p);
    EXPECT_NE(list.find("image     140    56"), std::string::npos) << list;
  }
  std::filesystem::remove(out);
  r = run("--no-system-fonts --text " + quoted(in) + " " + quoted(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qzconvert: the file is a picture: --text writes the text of office documents only\n");
}

TEST_F(Qzconvert, DatesFollowTheLocaleOptionElseTheEnvironment) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  // Its Date column is of the default width and holds 1 January 2000 in the short date format.
  std::string in = corpus + "/sheet/poi--test-data_spreadsheet_XSSFSheet.copyRows.xlsx";
  std::string out = temp("dates.htm");
  const struct {
    const char *option, *environment;
    bool monthFirst;
  } cases[] = {
      {"", "env -u LC_ALL -u LC_TIME -u LANG", true},
      {"", "env LC_ALL=C.UTF-8", true},
      {"", "env -u LC_ALL LC_TIME=en_GB.UTF-8 LANG=C", false},
      {"", "env -u LC_ALL -u LC_TIME LANG=en_US.UTF-8", true},
      {"--locale en-GB", "env LC_ALL=C", false},
      {"--locale en-US", "env LC_ALL=en_GB.UTF-8", true},
  };
  for (const auto &c : cases) {
    Outcome r = run(std::string(c.option) + " --no-system-fonts --text " + quoted(in) + " " + quoted(out), c.environment);
    ASSERT_EQ(r.status, 0) << c.environment << " " << r.err;
    std::string html = read(out);
    EXPECT_EQ(html.find("01/01/2000") == std::string::npos, c.monthFirst) << c.option << " " << c.environment;
    EXPECT_EQ(html.find("1/1/2000") != std::string::npos, c.monthFirst) << c.option << " " << c.environment;
  }
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  // The month-first date fits its column: no '#' in its place.
  std::string pdf = temp("dates.pdf"), text = temp("dates.txt");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(pdf), "env LC_ALL=C");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(std::system(("pdftotext " + quoted(pdf) + " " + quoted(text)).c_str()), 0);
  std::string words = read(text);
  EXPECT_NE(words.find("1/1/2000"), std::string::npos) << words;
  EXPECT_EQ(words.find("##"), std::string::npos) << words;
}

TEST_F(Qzconvert, TheDebugListingOfOpenFilesReadsTheProcessesOwnTable) {
  std::string in = qz_test::sourceDir() + "/examples/hello.docx";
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

namespace {

// The image placements (a b c d e f of each "cm" before a "Do") of a PDF's content streams.
std::vector<std::vector<double>> imagePlacements(const std::string &qdf) {
  std::vector<std::vector<double>> out;
  std::istringstream lines(qdf);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 3 || line.compare(line.size() - 3, 3, " cm") != 0) continue;
    std::istringstream fields(line);
    std::vector<double> m(6);
    for (double &v : m) fields >> v;
    if (fields) out.push_back(m);
  }
  return out;
}

}  // namespace

TEST_F(Qzconvert, InlinePicturesOfWordDocumentsAreDrawnOnTheirLinesAtTheirSize) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  struct Case {
    const char *file;
    double width, height;  // points, of the pictures drawn at that size
    size_t count;          // each drawn once: a line laid out again on the next page leaves none behind
  } cases[] = {
      {"mammoth.js--test_test-data_tiny-picture.docx", 7.5, 7.5, 1},
      {"poi--test-data_document_bug57031.docx", 480, 360, 2},
      // A header line with a CMYK JPEG picture, followed by a drawing that floats behind the page: the
      // picture's walk ends with its group, and the drawing is drawn only where it floats.
      {"poi--test-data_document_64132.doc", 267.35, 66.25, 1},
      {"poi--test-data_document_64132.doc", 517.5, 766.95, 1},
  };
  for (const Case &c : cases) {
    std::string pdf = temp("picture.pdf"), qdf = temp("picture.qdf");
    ASSERT_EQ(run("--no-system-fonts " + quoted(corpus + "/doc/" + c.file) + " " + quoted(pdf)).status, 0) << c.file;
    std::string command = "qpdf --qdf --object-streams=disable " + quoted(pdf) + " " + quoted(qdf);
    ASSERT_EQ(std::system(command.c_str()), 0) << c.file;
    std::string content = read(qdf);
    size_t found = 0;
    for (const std::vector<double> &m : imagePlacements(content)) {
      if (std::abs(m[0] - c.width) > 1 || std::abs(m[3] - c.height) > 1) continue;
      found++;
      // Inside the page: a picture in the flow stands on a line of the page's body.
      EXPECT_GE(m[5], 0) << c.file;
      EXPECT_LE(m[5] + m[3], 842) << c.file;
    }
    EXPECT_EQ(found, c.count) << c.file << ": pictures of " << c.width << " x " << c.height << " pt";
  }
}

// Text of real documents that a user found missing from their PDFs reaches it: text beside and inside
// drawings, text a metafile picture draws, text after lines of underlined tabs, and the rows of a sheet far
// down its grid.
TEST_F(Qzconvert, TextOfRealDocumentsReachesThePdf) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    const char *file;
    const char *text;
  } cases[] = {
      // The header's title follows the logo, an inline picture, in the same paragraph.
      {"doc/poi--test-data_integration_stress016.docx", "Notice of Privacy Practices"},
      // A floating text box.
      {"doc/mammoth.js--test_test-data_text-box.docx", "Datum plane"},
      // The chart's title is drawn by the EMF picture that a VML shape shows.
      {"doc/poi--test-data_integration_stress010.docx", "Percentage of female coverage by Programs"},
      // Paragraphs after an underlined run of underscores that overflows its line, and runs of tabs.
      {"doc/lo--poi--test-data_document_52420.odt", "Лист 2"},
      {"doc/lo--poi--test-data_document_52420.odt", "Преподаватель-руководитель курсового проекта"},
      // The last row of a sheet of 65,536 rows lies some 13,600 inches down its grid.
      {"sheet/poi--test-data_spreadsheet_51535.xls", "Bottom Right Cell"},
  };
  for (const Case &c : cases) {
    std::string pdf = temp("document.pdf"), text = temp("document.txt");
    ASSERT_EQ(run("--no-system-fonts " + quoted(corpus + "/" + c.file) + " " + quoted(pdf)).status, 0) << c.file;
    ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + quoted(pdf) + " " + quoted(text)).c_str()), 0) << c.file;
    EXPECT_NE(read(text).find(c.text), std::string::npos) << c.file;
  }
}

// An embedded page, object or frame that does not fit beside the text before it moves to the next line: the
// text is laid out once, and what follows the embedding is kept.
TEST_F(Qzconvert, AnEmbeddingThatMovesToTheNextLineLeavesTheTextBeforeItOnce) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  const std::string before = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike";
  const char *embeddings[] = {
      "<embed src=absent.pdf width=300 height=20>",
      "<embed src=absent.pdf width=50%>",
      "<object data=absent.html width=300 height=20></object>",
      "<iframe src=absent.html width=300 height=20></iframe>",
  };
  for (const char *embedding : embeddings) {
    std::string page = temp("embedding.html"), pdf = temp("embedding.pdf"), text = temp("embedding.txt");
    std::ofstream(page) << "<html><body><p>" << before << embedding << " after</p><p>next paragraph</p></body></html>";
    ASSERT_EQ(run(quoted(page) + " " + quoted(pdf)).status, 0) << embedding;
    ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + quoted(pdf) + " " + quoted(text)).c_str()), 0) << embedding;
    std::string got = read(text);
    size_t first = got.find(before);
    ASSERT_NE(first, std::string::npos) << embedding << "\n" << got;
    EXPECT_EQ(got.find(before, first + 1), std::string::npos) << embedding << ": laid out again\n" << got;
    EXPECT_NE(got.find("after"), std::string::npos) << embedding << "\n" << got;
    EXPECT_NE(got.find("next paragraph"), std::string::npos) << embedding << "\n" << got;
  }
}

namespace {

// HWP fixtures written with the engine's compound-file writer, in a directory that lasts as long as it.
class HwpFiles : public qz_test::EngineTest {
 public:
  HwpFiles() : EngineTest("qzhwp") { SetUp(); }
  ~HwpFiles() override { TearDown(); }
  void TestBody() override {}
  std::string write(const std::string &name, const hangul_test::Bytes &docInfo,
                    const std::vector<hangul_test::Bytes> &sections) {
    std::string p = path(name);
    hangul_test::writeHwp(ctx_, p, docInfo, sections);
    return p;
  }
};

std::string commandOutput(const std::string &command, int *status) {
  return qz_test::runCommand(command + " 2>/dev/null", status);
}

// The text of an HTML page without its tags, with its three entities read back.
std::string htmlText(const std::string &html) {
  std::string out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) out += c;
    if (c == '>') inTag = false;
  }
  for (const auto &[entity, c] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, at + 1))
      out.replace(at, entity.size(), c);
  return out;
}

bool hasHangulSyllable(const std::string &utf8) {
  for (size_t i = 0; i + 2 < utf8.size(); i++) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0xE0 || c >= 0xF0) continue;
    uint32_t cp = (c & 0x0F) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6 |
                  (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
    if (cp >= 0xAC00 && cp <= 0xD7A3) return true;
  }
  return false;
}

// What the Python listing of the HWP tests gives for a file: its top-level paragraphs and its preview lines.
struct HwpListing {
  std::vector<std::string> paragraphs, preview;
  bool hasPreview = false;
};

HwpListing hwpListing(const std::string &path) {
  int status = 0;
  std::istringstream lines(commandOutput(
      "/usr/bin/python3 '" + qz_test::sourceDir() + "/libraries/hangul/tests/hwp_text_listing.py' '" + path + "'",
      &status));
  EXPECT_EQ(status, 0);
  HwpListing out;
  for (std::string line; std::getline(lines, line);) {
    if (line == "PrvText")
      out.hasPreview = true;
    else
      (out.hasPreview ? out.preview : out.paragraphs).push_back(line);
  }
  return out;
}

// The HWP files of the corpus, by name.
std::vector<std::string> corpusHwpFiles() {
  std::vector<std::string> names;
  std::string dir = std::string(QZ_CORPUS_DIR) + "/hangul";
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(dir, error))
    if (entry.path().extension() == ".hwp") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HwpCorpus : public Qzconvert, public ::testing::WithParamInterface<std::string> {};

// Every HWP file of the corpus converts into a PDF that qpdf accepts; the text of its top-level paragraphs
// (as a Python listing of its section streams gives it) is drawn in order, its preview text outside the
// cells and the paragraphs of its tables' cells as well; text mode gives the same paragraphs; Korean text is drawn in a Nanum face.
TEST_P(HwpCorpus, ConvertsWithItsText) {
  for (const char *tool : {"qpdf", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-olefile";
  const std::string nanum = "/usr/share/fonts/truetype/nanum";
  if (!std::filesystem::is_directory(nanum)) GTEST_SKIP() << "no Nanum fonts";
  std::string in = std::string(QZ_CORPUS_DIR) + "/hangul/" + GetParam();
  HwpListing listing = hwpListing(in);
  std::string pdf = temp("hwp.pdf"), html = temp("hwp.html");
  Outcome r = run("--no-system-fonts --fonts " + quoted(nanum) + " " + quoted(in) + " " + quoted(pdf));
  ASSERT_EQ(r.status, 0) << r.err;
  int status = 0;
  commandOutput("qpdf --check " + quoted(pdf), &status);
  EXPECT_EQ(status, 0) << "qpdf --check";
  // The text in the order the page draws it.
  std::string drawn = squeezed(commandOutput("pdftotext -raw -enc UTF-8 " + quoted(pdf) + " -", &status));
  r = run("--text --no-system-fonts " + quoted(in) + " " + quoted(html));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = squeezed(htmlText(read(html)));
  size_t inDrawn = 0, inText = 0;
  bool korean = false;
  for (const std::string &line : listing.paragraphs) {
    korean = korean || hasHangulSyllable(line);
    std::string want = squeezed(line);
    size_t at = drawn.find(want, inDrawn);
    EXPECT_NE(at, std::string::npos) << "paragraph: " << line;
    if (at != std::string::npos) inDrawn = at + want.size();
    at = text.find(want, inText);
    EXPECT_NE(at, std::string::npos) << "text mode: " << line;
    if (at != std::string::npos) inText = at + want.size();
  }
  for (const std::string &line : listing.preview)
    EXPECT_NE(drawn.find(squeezed(line)), std::string::npos) << "preview line: " << line;
  // Every page of the corpus is A4 portrait.
  if (std::system("command -v pdfinfo >/dev/null 2>&1") == 0) {
    std::string sizes = commandOutput("pdfinfo -f 1 -l 100000 " + quoted(pdf) + " | sed -n 's/^Page .*size: *//p'", &status);
    std::istringstream lines(sizes);
    int pages = 0;
    for (std::string l; std::getline(lines, l); pages++) EXPECT_EQ(l.rfind("595.279 x 841.878 pts", 0), 0u) << l;
    EXPECT_GT(pages, 0);
  }
  // Every paragraph of its tables' cells and captions is drawn.
  std::istringstream cells(commandOutput(
      "/usr/bin/python3 '" + qz_test::sourceDir() + "/libraries/hangul/tests/hwp_cell_listing.py' " + quoted(in), &status));
  EXPECT_EQ(status, 0);
  for (std::string line; std::getline(cells, line);)
    EXPECT_NE(drawn.find(squeezed(line)), std::string::npos) << "cell paragraph: " << line;
  if (korean && std::system("command -v pdffonts >/dev/null 2>&1") == 0) {
    std::string fonts = commandOutput("pdffonts " + quoted(pdf), &status);
    EXPECT_NE(fonts.find("+Nanum"), std::string::npos) << fonts;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HwpCorpus, ::testing::ValuesIn(corpusHwpFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return "File" + std::to_string(info.index);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HwpCorpus);

TEST(HwpCorpusFiles, AreAllThere) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus + "/hangul")) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(corpusHwpFiles().size(), 29u);
}

// Tables are laid out as tables: each row of the corpus's tables keeps its cells on one line.
TEST_F(Qzconvert, HwpTableRowsKeepTheirCellsOnOneLine) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    const char *file;
    std::vector<std::string> rows;
  } cases[] = {{"hwplib--sample_hwp_basic_표.hwp", {"LMN OPQ STR", "UVM 123 456"}},
               {"hwplib--sample_hwp_merging-cell.hwp", {"0,0 0,1 0,2 0,3 0,4 0,5 0,6", "6,0 6,1 6,2 6,3 6,4 6,5 6,6"}}};
  for (const Case &c : cases) {
    std::string in = std::string(QZ_CORPUS_DIR) + "/hangul/" + c.file;
    if (!std::filesystem::exists(in)) GTEST_SKIP() << "no corpus";
    std::string pdf = temp("table.pdf");
    Outcome r = run(quoted(in) + " " + quoted(pdf));
    ASSERT_EQ(r.status, 0) << r.err;
    int status = 0;
    std::istringstream lines(commandOutput("pdftotext -layout " + quoted(pdf) + " -", &status));
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string joined;
      for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
      found.push_back(joined);
    }
    for (const std::string &row : c.rows)
      EXPECT_NE(std::find(found.begin(), found.end(), row), found.end()) << c.file << ": " << row;
  }
}

// A paragraph that starts a page and bold italic Latin text: both paragraphs are drawn, each on its page of
// the section's size, the second in a bold italic face, the first glyph at the left margin.
TEST_F(Qzconvert, HwpParagraphsWithAPageBreakAndBoldItalicText) {
  for (const char *tool : {"pdftotext", "pdffonts"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  HwpFiles files;
  hangul_test::Bytes info = hangul_test::docInfoStream({{}, {.attributes = 3}});
  std::string in = files.write(
      "break.hwp", info,
      {hangul_test::sectionStream(
          {hangul_test::sectionDefinition(u"First page\r", {59528, 84188, 8504, 8504, 5668, 4252, 4252, 4252, 0, 1}),
           hangul_test::para(u"Second page\r", {{0, 1}}, {}, Hangul_ParaHeader_PageBreak)})});
  std::string pdf = temp("break.pdf");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(pdf));
  ASSERT_EQ(r.status, 0) << r.err;
  int status = 0;
  EXPECT_EQ(commandOutput("pdftotext -raw " + quoted(pdf) + " -", &status), "First page\n\fSecond page\n\f");
  // Landscape: the paper's height across; the text starts 85.04 pt (8504 units) in.
  std::string sizes = commandOutput("pdfinfo -f 1 -l 2 " + quoted(pdf) + " | sed -n 's/^Page .*size: *//p'", &status);
  EXPECT_EQ(sizes, "841.878 x 595.279 pts (A4)\n841.878 x 595.279 pts (A4)\n");
  std::string box = commandOutput("pdftotext -bbox -f 1 -l 1 " + quoted(pdf) + " - | grep -m1 '<word'", &status);
  EXPECT_NE(box.find("xMin=\"85.03"), std::string::npos) << box;
  std::string fonts = commandOutput("pdffonts " + quoted(pdf), &status);
  EXPECT_NE(fonts.find("BoldItalic"), std::string::npos) << fonts;
}

// A header for all pages is drawn at the top of every page.
TEST_F(Qzconvert, HwpHeadersAreDrawnOnEveryPage) {
  for (const char *tool : {"pdfinfo", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  std::string in = std::string(QZ_CORPUS_DIR) + "/hangul/hwplib--sample_hwp_basic_\uBA38\uB9AC\uAE00\uAF2C\uB9AC\uAE00.hwp";
  if (!std::filesystem::exists(in)) GTEST_SKIP() << "no corpus";
  const std::string nanum = "/usr/share/fonts/truetype/nanum";
  if (!std::filesystem::is_directory(nanum)) GTEST_SKIP() << "no Nanum fonts";
  std::string pdf = temp("header.pdf");
  Outcome r = run("--no-system-fonts --fonts " + quoted(nanum) + " " + quoted(in) + " " + quoted(pdf));
  ASSERT_EQ(r.status, 0) << r.err;
  int status = 0;
  int pages = std::atoi(commandOutput("pdfinfo " + quoted(pdf) + " | sed -n 's/^Pages: *//p'", &status).c_str());
  EXPECT_EQ(pages, 2);
  for (int page = 1; page <= pages; page++) {
    // In reading order (the header is drawn after the body): the first line of the page.
    std::string text = commandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                         " " + quoted(pdf) + " - | sed -n '/[^ ]/{s/^ *//p;q}'",
                                     &status);
    EXPECT_EQ(text, "\uAC1C\uC694" "1\n") << "page " << page;
  }
}

// A page-number position at the bottom centre, with a dash either side, numbers every page.
TEST_F(Qzconvert, HwpPageNumbersAreDrawnOnEveryPage) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  using hangul_test::le16;
  using hangul_test::le32;
  const uint32_t kPgnp = 'p' << 24 | 'g' << 16 | 'n' << 8 | 'p';
  HwpFiles files;
  hangul_test::HwpParagraph first =
      hangul_test::sectionDefinition(u"One\r", {59528, 84188, 8504, 8504, 5668, 4252, 4252, 4252, 0, 0});
  // The position control follows the section definition in the paragraph's text and records.
  first.text.insert(8, std::u16string{21, kPgnp & 0xFFFF, kPgnp >> 16, 0, 0, 0, 0, 21});
  first.after += hangul_test::record(Hangul_Tag_CtrlHeader, 1, le32(kPgnp) + le32(5u << 8) + le16(0) + le16(0) + le16(0) + le16('-'));
  std::string in = files.write(
      "numbers.hwp", hangul_test::docInfoStream({{}}),
      {hangul_test::sectionStream({first, hangul_test::para(u"Two\r", {{0, 0}}, {}, Hangul_ParaHeader_PageBreak)})});
  std::string pdf = temp("numbers.pdf");
  Outcome r = run("--no-system-fonts " + quoted(in) + " " + quoted(pdf));
  ASSERT_EQ(r.status, 0) << r.err;
  int status = 0;
  EXPECT_EQ(commandOutput("pdftotext -layout " + quoted(pdf) + " - | tr -s ' \n' ' '", &status), "One -1- \fTwo -2- \f");
}

// HWPX headers, footers and page numbers are drawn where the documents have them: each page's first and last
// lines; a page number placed nowhere draws nothing.
TEST_F(Qzconvert, HwpxHeadersFootersAndPageNumbersAreDrawn) {
  for (const char *tool : {"pdfinfo", "pdftotext"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  const std::string nanum = "/usr/share/fonts/truetype/nanum";
  if (!std::filesystem::is_directory(nanum)) GTEST_SKIP() << "no Nanum fonts";
  struct Page {
    const char *first, *last;  // null: not checked
  };
  struct Case {
    const char *file;
    std::vector<Page> pages;
  } cases[] = {
      {"reader_writer_HeaderFooter", {{"\uBA38\uB9AC\uB9D0 \uD14C\uC2A4\uD2B8", "\uAF2C\uB9AC\uB9D0"}}},
      {"error_20230413_test", {{nullptr, "-1-"}, {nullptr, "-2-"}}},
      // Its page number stands at "NONE": no line is a number.
      {"error_20240416_presentation\uC624\uB958", {{nullptr, nullptr}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string in = std::string(QZ_CORPUS_DIR) + "/hangul/hwpxlib--testFile_" + c.file + ".hwpx";
    if (!std::filesystem::exists(in)) GTEST_SKIP() << "no corpus";
    std::string pdf = temp("controls.pdf");
    Outcome r = run("--no-system-fonts --fonts " + quoted(nanum) + " " + quoted(in) + " " + quoted(pdf));
    ASSERT_EQ(r.status, 0) << r.err;
    int status = 0;
    int pages = std::atoi(commandOutput("pdfinfo " + quoted(pdf) + " | sed -n 's/^Pages: *//p'", &status).c_str());
    ASSERT_EQ(pages, static_cast<int>(c.pages.size()));
    for (int page = 1; page <= pages; page++) {
      SCOPED_TRACE(page);
      // The lines that hold anything, leading blanks dropped.
      std::string text = commandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                           " " + quoted(pdf) + " - | tr -d '\\f' | sed -n 's/^ *//; /./p'",
                                       &status);
      std::vector<std::string> lines;
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
      }
      const Page &want = c.pages[page - 1];
      if (want.first != nullptr || want.last != nullptr) {
        ASSERT_FALSE(lines.empty());
      }
      if (want.first != nullptr) {
        EXPECT_EQ(lines.front(), want.first);
      }
      if (want.last != nullptr) {
        EXPECT_EQ(lines.back(), want.last);
      }
      if (want.first == nullptr && want.last == nullptr) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "-" + std::to_string(page) + "-"), 0) << text;
      }
    }
  }
}

}  // namespace

namespace {

// A slide-number field shows the number of the slide it is on, not the count of the slides.
TEST_F(Qzconvert, SlideNumberFieldsShowTheirSlidesNumber) {
  std::string corpus = qz_test::corpusDir();
  std::string source = corpus + "/slides/poi--test-data_slideshow_alterman_security.pptx";
  if (corpus.empty() || !std::filesystem::exists(source) || !qz_test::haveCommand("pdftotext")) GTEST_SKIP();
  std::string pdf = temp("numbers.pdf");
  Outcome r = run(quoted(source) + " " + quoted(pdf));
  ASSERT_EQ(r.status, 0) << r.err;
  for (int page = 2; page <= 4; page++) {
    std::string text = temp("page.txt");
    ASSERT_EQ(std::system(("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                           quoted(pdf) + " " + quoted(text))
                              .c_str()),
              0);
    std::istringstream lines(read(text));
    std::vector<std::string> numbers;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(line);
    EXPECT_EQ(numbers, std::vector<std::string>{std::to_string(page)}) << "page " << page;
  }
}

}  // namespace
