// The driver's steps of a sheet as later readers join them through the hook table: which parts each sheet
// parses with which node, in which order, what the steps receive, and the callbacks installed on success.
#include "ssml_fixture.h"

#include "compacttable/workbook.h"

#include <string>
#include <vector>

namespace {

using ssml_test::kMainNs;
using ssml_test::kRelNs;
using ssml_test::rels;
using ssml_test::workbook;
using ssml_test::xlsx;

std::vector<std::string> g_log;
// Set by the pre-pass handler when the root is a worksheet; the prePassRootSeen hook reads and
// clears it, so one sheet's answer can't leak into the next.
int g_rooted = 0;
CompactTable_Worksheet g_sheet{};

// Drops a namespace prefix, so "x:worksheet" gives "worksheet"; a null name gives "?".
std::string localOf(Drml_Parser *frame) {
  const char *name = Drml_Parser_tagName(frame);
  std::string n = name != nullptr ? name : "?";
  size_t colon = n.find(':');
  return colon == std::string::npos ? n : n.substr(colon + 1);
}

// A node of one catch-all row whose starts are logged under the node's name, and whose tablePart elements
// store their relationship as the pre-pass does.
template <const char *kName>
void logStart(Drml_Parser *frame, const char **attributes) {
  std::string local = localOf(frame);
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // No parent means the part's root element, so nested elements such as tableParts add no log
  // line.
  if (Drml_Parser_parent(frame) == nullptr) {
    g_log.push_back(std::string(kName) + ":" + local);
    if (std::string(kName) == "prepass" && local == "worksheet") g_rooted = 1;
  }
  // Stands outside the root check because tablePart is nested. Without the stored relationship the
  // driver would have no table to hand to the table nodes.
  if (std::string(kName) == "prepass" && local == "tablePart") Ssml_Utils_storeRel(ctx, attributes, Ssml_Rel_Table);
}

template <const char *kName>
long logNode(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor, Ssml_Translate_Context *) {
  // Takes the row at the cursor and moves the cursor past it, so the next node built from the same
  // storage doesn't overwrite this one.
  node->rows = *cursor;
  node->rows[0] = Drml_Parser_TableRow{Ooxml_TagId_None, logStart<kName>, nullptr, nullptr};
  node->rowCount = 1;
  (*cursor)++;
  return 0;
}

// Named arrays, because a string literal can't be a template argument. Each name gives its own
// logStart and logNode, which is how a handler knows its node.
constexpr char kPrePass[] = "prepass";
constexpr char kWorksheet[] = "worksheet";
constexpr char kChartsheet[] = "chartsheet";
constexpr char kTableSize[] = "tablesize";
constexpr char kTable[] = "table";
constexpr char kComments[] = "comments";

class Driver : public ssml_test::SsmlTest {
 protected:
  void SetUp() override {
    SsmlTest::SetUp();
    g_log.clear();
    g_rooted = 0;
    Ssml_Hooks hooks{};
    // The built-in hooks come first, so whatever is not replaced below keeps its real behaviour.
    Ssml_getBuiltInHooks(&hooks);
    hooks.nodes[Ssml_Node_WorksheetPrePass] = {1, logNode<kPrePass>};
    hooks.nodes[Ssml_Node_Worksheet] = {1, logNode<kWorksheet>};
    hooks.nodes[Ssml_Node_Chartsheet] = {1, logNode<kChartsheet>};
    hooks.nodes[Ssml_Node_TableSize] = {1, logNode<kTableSize>};
    hooks.nodes[Ssml_Node_Table] = {1, logNode<kTable>};
    hooks.nodes[Ssml_Node_Comments] = {1, logNode<kComments>};
    hooks.prePassRootSeen = [](Ssml_Translate_Context *) {
      int seen = g_rooted;
      g_rooted = 0;
      return seen;
    };
    hooks.createWorksheet = [](Ssml_Translate_Context *ctx) {
      g_log.push_back("createWorksheet");
      // Both create hooks lend the same static sheet, so the steps that follow find a current
      // sheet without a real one being built.
      ctx->currentSheet = &g_sheet;
      return 0L;
    };
    hooks.createChartsheet = [](Ssml_Translate_Context *ctx) {
      g_log.push_back("createChartsheet");
      ctx->currentSheet = &g_sheet;
      return 0L;
    };
    hooks.hyperlinkTarget = [](Ssml_Translate_Context *, const char16_t *id, const char16_t *target) {
      g_log.push_back("hyperlink " + qz_test::utf8(id) + " " + qz_test::utf8(target));
      return 0L;
    };
    hooks.completeSheet = [](Ssml_Translate_Context *) {
      g_log.push_back("completeSheet");
      return 0L;
    };
    hooks.createEdr = [](Ssml_Translate_Context *ctx, int32_t index) {
      g_log.push_back("createEdr " + std::to_string(index) + " " + qz_test::utf8(ctx->sheet->name));
      return 0L;
    };
    hooks.installSaveAs = [](Edr *) {
      g_log.push_back("saveAs");
      return 0L;
    };
    hooks.installEditCallbacks = [](Edr *) {
      g_log.push_back("edit");
      return 0L;
    };
    Ssml_installHooks(&hooks);
  }
};

TEST_F(Driver, EachSheetGoesThroughItsSteps) {
  // The r:id here must match the "rT" relationship below; it is what the pre-pass stores.
  std::string sheet1 = std::string("<worksheet ") + kMainNs + " " + kRelNs +
                       "><tableParts><tablePart r:id=\"rT\"/></tableParts></worksheet>";
  // Sheet "Other" has no relationship for rId4 and "Dialog" has a dialogsheet one; neither leaves
  // a line in the expected log.
  std::string package = xlsx(
      workbook("<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Chart\" sheetId=\"2\" "
               "r:id=\"rId2\"/><sheet name=\"Dialog\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"Other\" "
               "sheetId=\"4\" r:id=\"rId4\"/><sheet name=\"B\" sheetId=\"5\" r:id=\"rId5\"/></sheets>"),
      {{"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                            {"rId2", "chartsheet", "chartsheets/sheet1.xml"},
                                            {"rId3", "dialogsheet", "dialogsheets/sheet1.xml"},
                                            {"rId5", "worksheet", "worksheets/sheet2.xml"}})},
       {"xl/worksheets/sheet1.xml", sheet1},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        rels({{"rT", "table", "../tables/table1.xml"},
              {"rC", "comments", "../comments1.xml"},
              {"rH", "hyperlink", "http://example.com/"}})},
       {"xl/tables/table1.xml", std::string("<table ") + kMainNs + "/>"},
       {"xl/comments1.xml", std::string("<comments ") + kMainNs + "/>"},
       {"xl/chartsheets/sheet1.xml", std::string("<chartsheet ") + kMainNs + "/>"},
       // Not a worksheet at its root: no sheet, no error.
       {"xl/worksheets/sheet2.xml", std::string("<other ") + kMainNs + "/>"}});
  ASSERT_EQ(importBytes(package), 0);
  // The table part is parsed twice, by the size node before the worksheet and by the table node
  // after it. The chart sheet logs no completeSheet, and sheet "B" stops after its pre-pass
  // because its root is "other".
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "prepass:worksheet", "tablesize:table", "worksheet:worksheet", "createWorksheet",
                       "table:table", "comments:comments", "hyperlink rH http://example.com/", "completeSheet",
                       "createEdr 1 A", "chartsheet:chartsheet", "createChartsheet", "createEdr 2 Chart",
                       "prepass:other", "saveAs", "edit"}));
}

TEST_F(Driver, AFailingStepEndsTheImportWithoutTheCallbacks) {
  // Copies the hooks SetUp installed, so the logging stays and only createEdr changes.
  Ssml_Hooks hooks = *Ssml_getHooks();
  hooks.createEdr = [](Ssml_Translate_Context *, int32_t) { return 0x1234L; };
  Ssml_installHooks(&hooks);
  std::string package = xlsx(workbook("<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"),
                             {{"xl/_rels/workbook.xml.rels", rels({{"rId1", "chartsheet", "chartsheets/c.xml"}})},
                              {"xl/chartsheets/c.xml", std::string("<chartsheet ") + kMainNs + "/>"}});
  EXPECT_EQ(importBytes(package), 0x1234);
  // The failing hook logs nothing itself; the absence of "saveAs" and "edit" shows that the error
  // stopped the import before them.
  EXPECT_EQ(g_log, (std::vector<std::string>{"chartsheet:chartsheet", "createChartsheet"}));
}

}  // namespace
