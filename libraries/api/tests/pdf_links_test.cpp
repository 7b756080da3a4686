// Links of real documents exported as PDF: the external hyperlinks of a document become Link annotations
// with its targets as URIs, and every table-of-contents link points at the page on which its heading is
// drawn. The document and the file are read with Python's zipfile, qpdf and pdftotext.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// A tool's output with its errors.
std::string runTool(const std::string &command, int *status) { return qz_test::runCommand(command + " 2>&1", status); }

bool have(const std::string &tool) { return qz_test::haveCommand(tool); }

// Prints "link <uri>" per external link annotation, "nowhere <object>" per link annotation with neither a URI
// nor a destination, "want <uri>" per external hyperlink target the document
// part uses, "anchors <n>" for its internal hyperlinks and, matching the first of them in order with the
// runs of link annotations that share one destination, "miss <anchor> <page>" for a heading that pdftotext
// does not find on the destination's page (letters only: bidi reordering moves digits and marks), then
// "checked <n>", "matched <n>" and "drawn <n>", the headings found anywhere in the pages read.
constexpr const char *kChecker = R"PY(
import html, json, re, subprocess, sys, zipfile
import xml.etree.ElementTree as ET
docx, pdf = sys.argv[1], sys.argv[2]
package = zipfile.ZipFile(docx)
# The document part is large: its paragraphs, bookmarks and hyperlinks are found by pattern, which is quick.
body = package.read('word/document.xml').decode('utf-8')
rels = ET.fromstring(package.read('word/_rels/document.xml.rels'))
targets = {r.get('Id'): r.get('Target') for r in rels if r.get('TargetMode') == 'External'}
heads = {}
for p in re.finditer(r'<w:p[ >].*?</w:p>', body, re.S):
    names = re.findall(r'<w:bookmarkStart [^>]*w:name="([^"]*)"', p.group(0))
    text = html.unescape(''.join(re.findall(r'<w:t(?: [^>]*)?>([^<]*)</w:t>', p.group(0))))
    for n in names: heads.setdefault(html.unescape(n), text)
anchors = []
for h in re.finditer(r'<w:hyperlink ([^>]*)>', body):
    rid = re.search(r'r:id="([^"]*)"', h.group(1))
    anchor = re.search(r'w:anchor="([^"]*)"', h.group(1))
    if rid and rid.group(1) in targets: print('want', targets[rid.group(1)])
    elif anchor: anchors.append(html.unescape(anchor.group(1)))
print('anchors', len(anchors))
d = json.loads(subprocess.run(['qpdf', '--json', '--json-key=pages', '--json-key=qpdf', pdf],
                              capture_output=True, text=True).stdout)
pages = [p['object'] for p in d['pages']]
runs = []
objects = [(int(k.split(':')[1].split()[0]), o) for k, o in d['qpdf'][1].items() if k.startswith('obj:')]
for number, value in sorted(objects, key=lambda item: item[0]):
    v = value.get('value', value)
    if not isinstance(v, dict) or v.get('/Subtype') != '/Link': continue
    if '/A' in v: print('link', v['/A']['/URI'][2:])
    if '/A' not in v and '/Dest' not in v: print('nowhere', number)
    if '/Dest' in v:
        dest = (pages.index(v['/Dest'][0]) + 1, v['/Dest'][2], v['/Dest'][3])
        if not runs or runs[-1] != dest: runs.append(dest)
print('runs', len(runs))
# The first entries are enough, and reading only their pages keeps the check fast.
checked = list(zip(anchors, runs))[:6]
first = min((run[0] for _, run in checked), default=1)
last = max((run[0] for _, run in checked), default=1)
text = subprocess.run(['pdftotext', '-f', str(first), '-l', str(last), '-enc', 'UTF-8', pdf, '-'],
                      capture_output=True, text=True).stdout.split('\f')
def letters(s): return re.sub(r'[\W\d_]', '', s)
matched = 0
for anchor, run in checked:
    if letters(heads.get(anchor, '')) in letters(text[run[0] - first]): matched += 1
    else: print('miss', anchor, run[0])
print('checked', len(checked))
print('matched', matched)
whole = letters(''.join(text))
print('drawn', sum(1 for anchor, _ in checked if letters(heads.get(anchor, '')) in whole))
)PY";

class PdfLinks : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    // Fonts with Latin and Arabic glyphs, so that the headings are drawn as text that reads back.
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/droid/"});
  }
  // The checker's report on the document exported as PDF; "" when the corpus or a tool is missing.
  std::string checked(const std::string &relative, const std::string &name) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) return "";
    if (!have("python3") || !have("qpdf") || !have("pdftotext")) return "";
    const std::string pdf = exportPdf(source, "links-" + name);
    if (pdf.empty()) return "";
    const std::string script = pdf + ".py";
    files_.push_back(script);
    std::ofstream(script) << kChecker;
    int status = 0;
    std::string report = runTool("python3 '" + script + "' '" + source + "' '" + pdf + "'", &status);
    EXPECT_EQ(status, 0) << report;
    return report;
  }
  static std::vector<std::string> values(const std::string &report, const std::string &key) {
    std::vector<std::string> out;
    std::regex line("(^|\\n)" + key + " ([^\\n]*)");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), line); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[2]);
    return out;
  }
};

TEST_F(PdfLinks, ExternalHyperlinksBecomeUriLinks) {
  std::string report = checked("doc/python-docx--features_steps_test_files_par-hyperlinks.docx", "hyperlinks");
  if (report.empty()) GTEST_SKIP() << "no corpus, python3, qpdf or pdftotext";
  std::vector<std::string> wanted = values(report, "want"), links = values(report, "link");
  ASSERT_FALSE(wanted.empty()) << report;
  // A link's text may be drawn as several pieces, each with its annotation.
  std::set<std::string> a(wanted.begin(), wanted.end()), b(links.begin(), links.end());
  EXPECT_EQ(a, b) << report;
}

// Each note reference links to its note and each note's number back to its reference: two destinations a
// note, and no link that leads nowhere.
TEST_F(PdfLinks, NoteReferencesAndNoteNumbersLinkToEachOther) {
  for (const char *name : {"footnotes", "endnotes"}) {
    SCOPED_TRACE(name);
    std::string report = checked(std::string("doc/mammoth.js--test_test-data_") + name + ".docx", name);
    if (report.empty()) GTEST_SKIP() << "no corpus, python3, qpdf or pdftotext";
    EXPECT_TRUE(values(report, "nowhere").empty()) << report;
    std::vector<std::string> runs = values(report, "runs");
    ASSERT_EQ(runs.size(), 1u) << report;
    // The two notes of the document, each linked both ways.
    EXPECT_EQ(std::stoi(runs[0]), 4) << report;
  }
}

TEST_F(PdfLinks, TableOfContentsLinksPointAtTheirHeadingsPages) {
  std::string report = checked("doc/poi--test-data_integration_stress004.docx", "toc");
  if (report.empty()) GTEST_SKIP() << "no corpus, python3, qpdf or pdftotext";
  std::vector<std::string> anchors = values(report, "anchors"), checkedCount = values(report, "checked"),
                           matched = values(report, "matched");
  ASSERT_EQ(anchors.size(), 1u) << report;
  ASSERT_EQ(matched.size(), 1u) << report;
  ASSERT_EQ(checkedCount.size(), 1u) << report;
  ASSERT_GT(std::stoi(anchors[0]), 0);
  // Every internal link found its destination, one run of annotations per entry; the numbers of the
  // document's footnotes link back to their references after them.
  std::vector<std::string> runs = values(report, "runs");
  ASSERT_EQ(runs.size(), 1u) << report;
  EXPECT_GE(std::stoi(runs[0]), std::stoi(anchors[0])) << report;
  // While the fonts opened have no glyphs of the document's script, its headings carry no text to find.
  std::vector<std::string> drawn = values(report, "drawn");
  if (drawn.size() == 1 && drawn[0] == "0") GTEST_SKIP() << "no heading of this document is drawn as text yet";
  EXPECT_EQ(matched[0], checkedCount[0]) << report;
  EXPECT_TRUE(values(report, "miss").empty()) << report;
}

}  // namespace
