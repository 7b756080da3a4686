// The corpus's presentations with charts or SmartArt diagrams, slide by slide through the group node: every
// chart frame holds its chart, and every diagram frame holds the shapes of its drawing part (or nothing when
// SmartArt is turned off), the diagram frames marked as the importer's scan marks them.
#include "drml_harness.h"

#include "drawingml/drml_shape.h"
#include "ooxml/ooxml_context.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drml_test::Host;
using drml_test::Line;
using drml_test::linesOf;
using drml_test::startsWith;

// Picks the graphic frames at any depth of a part, leaving out those under an mc:Choice; frames
// under an mc:Fallback are kept. Matching by local-name() means no prefix has to be bound for the
// query. The text is pasted into larger expressions, so it must stay a plain node-set path.
constexpr const char *kFramesOutsideChoices =
    "//*[local-name()='graphicFrame'][not(ancestor::*[local-name()='Choice' and "
    "namespace-uri()='http://schemas.openxmlformats.org/markup-compatibility/2006'])]";


// Strips newlines and spaces from the end only. The callers compare the result with "0" or hand it
// to atoi, and a trailing newline would break the comparison.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Drives the corpus tests: eachSlide parses a slide and hands it to the test's check, which
// compares the dump with counts that XPath queries take from the same package's XML.
class DrmlFramesCorpus : public drml_test::DrmlPartTest {
 protected:
  // Every slide of every presentation that has chart or diagram parts, parsed into a fresh document.
  bool eachSlide(const std::function<void(const std::string &package, const std::string &part)> &check) {
    // False means there is no corpus, and the tests then skip. A corpus without a matching
    // presentation still returns true, so that case shows up in the tests' totals.
    if (qz_test::corpusDir().empty()) return false;
    std::vector<std::string> packages;
    for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
      std::string extension = entry.path().extension().string();
      if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
    }
    // Directory iteration has no fixed order; sorting keeps the order of slides and failures the
    // same from run to run.
    std::sort(packages.begin(), packages.end());
    const std::vector<Ooxml_TagId> hostPath = {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sld"),
                                               Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "cSld")};
    for (const std::string &package : packages) {
      SCOPED_TRACE(package);
      // A package that does not open is passed over without a failure here. If it held charts or
      // diagrams, the fixed totals at the end of the tests come out short.
      if (openPackage(package) != 0) continue;
      std::vector<std::u16string> names = partNames();
      bool wanted = std::any_of(names.begin(), names.end(), [](const std::u16string &n) {
        std::string name = qz_test::utf8(n.c_str());
        return startsWith(name, "/ppt/charts/chart") || startsWith(name, "/ppt/diagrams/drawing");
      });
      if (!wanted) continue;
      packages_++;
      for (const std::u16string &name : names) {
        std::string part = qz_test::utf8(name.c_str());
        if (!startsWith(part, "/ppt/slides/slide") || part.find("/_rels/") != std::string::npos) continue;
        SCOPED_TRACE(part);
        newDocument();
        // The marks have to be in place before the parse starts, because the parse consults them
        // as it meets each frame.
        markDiagramFrames(package, part);
        EXPECT_EQ(parseOpenPart(name.c_str(), &tables_->gSp, Host::Shape, hostPath), 0);
        check(package, part);
        // Released after the check and before the next slide. markDiagramFrames returns early for
        // a slide without frames, so a record left here could be applied to that slide.
        Ooxml_Context_releaseSmartArtInfo(&ooxml_);
      }
    }
    return true;
  }
  // What the importer's scan records: one mark per graphic frame the parse meets, set for a diagram's.
  void markDiagramFrames(const std::string &package, const std::string &part) {
    std::string marks = xpath(package, part, std::string("concat('', ") + "count(" + kFramesOutsideChoices + "))");
    int count = std::atoi(trimmed(marks).c_str());
    // Output that is empty or not a number also gives 0 through atoi, and no record is made.
    if (count <= 0) return;
    ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
    ooxml_.smartArt->frames = static_cast<uint8_t *>(Pal_Mem_calloc(static_cast<uint32_t>(count), 1));
    ooxml_.smartArt->frameCount = static_cast<uint32_t>(count);
    // XPath positions start at 1 and the marks at 0. The parentheses in the query make the index
    // count over the whole part; without them it would apply within each parent. With three frames
    // of which the second holds a relIds element, the marks are 0, 1, 0.
    for (int i = 1; i <= count; i++) {
      std::string diagram = xpath(
          package, part,
          "count((" + std::string(kFramesOutsideChoices) + ")[" + std::to_string(i) + "]//*[local-name()='relIds'])");
      ooxml_.smartArt->frames[i - 1] = trimmed(diagram) != "0" ? 1 : 0;
    }
  }
  std::string xpath(const std::string &package, const std::string &part, const std::string &expression) {
    return reference_.ask(package, part, expression);
  }
  // The diagram drawing parts the slide's diagram frames lead to, through the slide's relationships.
  int drawingCount(const std::string &package, const std::string &part, const std::string &what) {
    // For "/ppt/slides/slide3.xml" the folder is "/ppt/slides/" and the relationships part is
    // "/ppt/slides/_rels/slide3.xml.rels".
    std::string folder = part.substr(0, part.rfind('/') + 1);
    std::string rels = folder + "_rels/" + part.substr(folder.size()) + ".rels";
    std::string targets =
        xpath(package, rels, "//*[local-name()='Relationship'][contains(@Type,'diagramDrawing')]/@Target");
    int total = 0;
    std::istringstream in(targets);
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find("Target=\"");
      if (at == std::string::npos) continue;
      // The 8 is the length of Target=" and the next quote ends the value.
      // "../diagrams/drawing1.xml" then becomes "/ppt/diagrams/drawing1.xml", since the slides'
      // folder lies directly below /ppt.
      std::string target = line.substr(at + 8, line.find('"', at + 8) - at - 8);
      std::string name = target.rfind("../", 0) == 0 ? "/ppt/" + target.substr(3) : folder + target;
      total += std::atoi(trimmed(xpath(package, name, "count(//*[local-name()='" + what + "'])")).c_str());
    }
    return total;
  }
  // The setting lives in the context's properties and outlasts a single parse, so a test that
  // turns it off has to turn it on again.
  void enableSmartArt(int value) {
    Pal_Properties_setInt(ctx_, ctx_->properties, kEnableSmartArtKey, static_cast<uint32_t>(value), 0);
  }

  int packages_ = 0;
  drml_test::XpathReader reference_;
};

TEST_F(DrmlFramesCorpus, EveryChartFrameHoldsItsChart) {
  int frames = 0, charts = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    int listed = std::atoi(
        trimmed(xpath(package, part, std::string("count(") + kFramesOutsideChoices + "//*[local-name()='chart'])"))
            .c_str());
    frames += listed;
    std::vector<Line> lines = linesOf(dump());
    int held = 0;
    // Children follow their parent in the dump at a greater depth. The first line above with a
    // smaller depth is therefore the parent, and the lines below with a greater depth are the
    // descendants.
    for (size_t i = 1; i < lines.size(); i++) {
      if (!startsWith(lines[i].text, "group chartStart")) continue;
      // Its frame is the group above, its chart element somewhere below it.
      size_t parent = i;
      while (parent > 0 && lines[parent].depth >= lines[i].depth) parent--;
      bool inFrame = startsWith(lines[parent].text, "group graphicFrame");
      bool chart = false;
      // The trailing space, or the exact match, keeps "group chartStart" from passing as the chart
      // element itself.
      for (size_t j = i + 1; j < lines.size() && lines[j].depth > lines[i].depth; j++)
        chart = chart || startsWith(lines[j].text, "group chart ") || lines[j].text == "group chart";
      held += inFrame && chart;
    }
    EXPECT_EQ(held, listed) << dump();
    charts += held;
  });
  if (!ran) GTEST_SKIP() << "no corpus";
  // The comparison for each slide also holds when both sides are 0; the totals make sure that
  // charts were really met.
  EXPECT_EQ(frames, 72);
  EXPECT_EQ(charts, 72);
}

TEST_F(DrmlFramesCorpus, DiagramFramesHoldTheShapesOfTheirDrawingsOrNothing) {
  int diagrams = 0, shapes = 0, texts = 0, drawingShapes = 0, drawingTexts = 0;
  for (int enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    enableSmartArt(enabled);
    bool ran = eachSlide([&](const std::string &package, const std::string &part) {
      std::vector<Line> lines = linesOf(dump());
      int found = 0, made = 0, madeTexts = 0;
      for (size_t i = 0; i < lines.size(); i++) {
        if (!startsWith(lines[i].text, "group @SmartArt")) continue;
        found++;
        for (size_t j = i + 1; j < lines.size() && lines[j].depth > lines[i].depth; j++) {
          // Direct children alone are counted; deeper lines belong to the contents of a shape
          // already counted.
          if (lines[j].depth != lines[i].depth + 1) continue;
          // A " #" in a line introduces a shape id, and the shapes taken from a drawing part must
          // not carry one.
          EXPECT_EQ(lines[j].text.find(" #"), std::string::npos) << lines[j].text;
          if (startsWith(lines[j].text, "group TxBody"))
            madeTexts++;
          else
            made++;
        }
      }
      // The diagrams are counted in the pass with SmartArt off, so that the second pass does not
      // count them twice.
      if (enabled == 0) {
        diagrams += found;
        EXPECT_EQ(made + madeTexts, 0) << dump();
        return;
      }
      // A shape's text becomes a TxBody group of its own beside the shape, which is why sp and
      // txBody elements are compared separately.
      int sp = drawingCount(package, part, "sp"), txBody = drawingCount(package, part, "txBody");
      EXPECT_EQ(made, sp) << dump();
      EXPECT_EQ(madeTexts, txBody) << dump();
      shapes += made, texts += madeTexts, drawingShapes += sp, drawingTexts += txBody;
    });
    if (!ran) GTEST_SKIP() << "no corpus";
  }
  enableSmartArt(1);
  EXPECT_EQ(diagrams, 29);
  EXPECT_EQ(shapes, 53);
  EXPECT_EQ(drawingShapes, 53);
  EXPECT_EQ(texts, drawingTexts);
}

}  // namespace
