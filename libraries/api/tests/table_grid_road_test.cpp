// The tables of real word-processing documents loaded through the library get the grid layout builds for
// them: as many rows and columns as python3-docx finds, and a crafted span that stays within the limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "layout/counter.h"
#include "layout/limits.h"
#include "layout/state.h"
#include "layout/tablegrid.h"
#include "layout/tableinfo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

struct Grid {
  int32_t rows;
  int32_t columns;
  bool operator==(const Grid &o) const { return rows == o.rows && columns == o.columns; }
};

std::ostream &operator<<(std::ostream &out, const Grid &g) { return out << g.rows << "x" << g.columns; }

struct Walk {
  Edr *doc;
  Layout_State *state;
  std::vector<Grid> grids;
  int32_t widestSpan = 0;
  long error = 0;
};

// Every table in document order (a nested table after the one that holds it), prepared as layout prepares it.
void visit(Walk &w, Edr_Object *group, Edr_Style_Context *parent) {
  if (w.error != 0) return;
  Edr_Style_Context *style = nullptr;
  w.error = Edr_Style_Context_create(w.doc, &style, parent, group);
  if (w.error != 0) return;
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_Display, nullptr, nullptr) == Edr_Style_PropertyValue_Table) {
    w.error = Edr_Layout_Table_preprocessTable(w.state, group, style);
    if (tableInfo *info = Layout_ObjData_get(w.doc, group); w.error == 0 && info != nullptr)
      w.grids.push_back({info->rowIndex, info->columnIndex});
  }
  if (tableInfo *info = Layout_ObjData_get(w.doc, group); info != nullptr && info->columnSpan > w.widestSpan)
    w.widestSpan = info->columnSpan;
  for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c))
    if (Edr_getObjectType(c) == Edr_ObjectType_Group) visit(w, c, style);
  Edr_Style_Context_destroy(style);
}

class TableGridRoad : public tavelotest::Library {
 protected:
  // The grids of the document's tables; the records are dropped again afterwards.
  Walk grids(const std::string &path) {
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    Walk w{};
    if (doc == nullptr) return w;
    int count = -1;
    {
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
    }
    EXPECT_GE(count, 1);
    w.doc = doc->edr;
    // Exclusive: no layout pass drops the records while they are read.
    Edr_writeLockDocument(w.doc);
    Edr_StyleSheets_lock(w.doc, nullptr);
    w.state = Layout_State_createFirstState(w.doc);
    EXPECT_NE(w.state, nullptr);
    if (w.state != nullptr) {
      visit(w, Edr_getRootGroup(w.doc), nullptr);
      Elt_dropCache(w.state, Edr_getRootGroup(w.doc));
      Layout_Counter_popAll(w.state);
      Layout_State_destroy(w.state);
      w.state = nullptr;
    }
    Edr_StyleSheets_unlock(w.doc);
    Edr_writeUnlockDocument(w.doc);
    TaveloDoc_destroy(doc);
    return w;
  }
};

TEST_F(TableGridRoad, EveryTableHasTheRowsAndColumnsPythonDocxCounts) {
  // len(table.rows) and len(table.columns) of each table, nested ones after the table that holds them, as
  // python3-docx 0.8.11 gives them.
  struct Document {
    const char *name;
    std::vector<Grid> grids;
  };
  const Document documents[] = {
      {"tbl-cell-access", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {"tbl-props", {{1, 1}, {1, 1}, {1, 1}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {4, 4}, {3, 4}}},
      {"blk-paras-and-tables", {{2, 2}, {1, 1}, {2, 1}, {1, 1}}},
  };
  for (const Document &d : documents) {
    SCOPED_TRACE(d.name);
    std::string path =
        qz_test::corpusPath(std::string("doc/python-docx--features_steps_test_files_") + d.name + ".docx");
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    Walk w = grids(path);
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(w.grids, d.grids);
  }
}

TEST_F(TableGridRoad, AHugeGridSpanStaysWithinTheLimits) {
  std::string source = qz_test::corpusPath("doc/python-docx--features_steps_test_files_tbl-cell-access.docx");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("python3")) GTEST_SKIP() << "python3 is not installed";
  qz_test::TempDir dir("qzgridspan");
  ASSERT_TRUE(dir.made());
  std::string copy = dir.path() + "/huge-span.docx";
  // The copy's two-column spans become 2^31 - 1 columns wide.
  std::string script =
      "import sys, zipfile\n"
      "src, dst = sys.argv[1], sys.argv[2]\n"
      "with zipfile.ZipFile(src) as z, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as o:\n"
      "    for i in z.infolist():\n"
      "        data = z.read(i.filename)\n"
      "        if i.filename == 'word/document.xml':\n"
      "            data = data.replace(b'w:gridSpan w:val=\"2\"', b'w:gridSpan w:val=\"2147483647\"')\n"
      "        o.writestr(i, data)\n";
  qz_test::writeFile(dir.path() + "/copy.py", script);
  int status = -1;
  qz_test::runCommand("python3 '" + dir.path() + "/copy.py' '" + source + "' '" + copy + "'", &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(qz_test::readFile(copy).size(), 0u);
  Walk w = grids(copy);
  EXPECT_EQ(w.error, 0);
  EXPECT_EQ(w.widestSpan, Layout_TableColumnSpanLimit.defaultValue);
  ASSERT_EQ(w.grids.size(), 4u);
  for (const Grid &g : w.grids) {
    EXPECT_EQ(g.rows, 3);
    EXPECT_LE(g.columns, 3 + Layout_getMaxTableColumnSpan());
  }
  // Tables without spans keep their grids.
  EXPECT_EQ(w.grids[0], (Grid{3, 3}));
}

}  // namespace
