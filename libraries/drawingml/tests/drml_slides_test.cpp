// Every slide of the corpus's presentations, its p:cSld's children through the group node: the parse
// succeeds, makes one "Shape" group per shape, picture, connector and background outside the
// markup-compatibility choices that no parse takes, places every shape and group by the offsets and extents
// of its transform, and turns every custom geometry into vertices that its segments use up exactly, all as
// xmllint reads the parts.
#include "drml_harness.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

constexpr const char *kPml = "namespace-uri()='http://schemas.openxmlformats.org/presentationml/2006/main'";
constexpr const char *kOutsideChoices =
    "[not(ancestor::*[local-name()='Choice' and "
    "namespace-uri()='http://schemas.openxmlformats.org/markup-compatibility/2006'])]";

// The shapes that become "Shape" groups, outside any mc:Choice, in either namespace of presentations, and
// the table cells that stay in the tree (all but the continuations of horizontal merges).
std::string shapeCount() {
  return std::string("count(//*[(") + kPml +
         " or namespace-uri()='http://purl.oclc.org/ooxml/presentationml/main') and (local-name()='sp' or "
         "local-name()='cxnSp' or local-name()='pic' or local-name()='bg')]" +
         kOutsideChoices +
         " | //*[local-name()='tc' and namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main']"
         "[not(@hMerge) or number(@hMerge)=0 or number(@gridSpan)>1]" +
         kOutsideChoices + ")";
}

// Shapes, pictures, connectors and groups of the shape tree outside graphic frames, in document order: the
// id of each, then the offsets and extents of its transform (own and child space).
std::string placedShapes() {
  std::string shapes = std::string("//*[") + kPml +
                       " and (local-name()='sp' or local-name()='pic' or local-name()='cxnSp' or "
                       "local-name()='grpSp')]" +
                       kOutsideChoices +
                       "[not(ancestor::*[local-name()='graphicFrame'])][ancestor::*[local-name()='spTree']]";
  return shapes + "/*[starts-with(local-name(),'nv')]/*[local-name()='cNvPr']/@id | " + shapes +
         "/*[local-name()='spPr' or local-name()='grpSpPr']/*[local-name()='xfrm']/*[local-name()='off' or "
         "local-name()='ext' or local-name()='chOff' or local-name()='chExt']";
}

std::string trimmed(const std::string &text) { return text.substr(0, text.find_last_not_of("\n") + 1); }

// A transform as xmllint lists it: the attribute pairs of each element, in EMU.
struct Placed {
  std::string id;
  bool has[4] = {};  // off, ext, chOff, chExt
  int64_t pair[4][2] = {};
};

int64_t attributeValue(const std::string &line, const std::string &name, bool *found) {
  size_t at = line.find(" " + name + "=\"");
  *found = *found && at != std::string::npos;
  return at != std::string::npos ? std::strtoll(line.c_str() + at + name.size() + 3, nullptr, 10) : 0;
}

std::vector<Placed> parsePlaced(const std::string &listing) {
  std::vector<Placed> out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(" id=\"", 0) == 0) {
      out.push_back(Placed{line.substr(5, line.size() - 6)});
      continue;
    }
    if (out.empty() || line.empty() || line[0] != '<') continue;
    size_t colon = line.find(':'), space = line.find(' ');
    std::string local = line.substr(colon != std::string::npos && colon < space ? colon + 1 : 1,
                                    space - (colon != std::string::npos && colon < space ? colon + 1 : 1));
    static const char *const kNames[] = {"off", "ext", "chOff", "chExt"};
    for (int k = 0; k < 4; k++) {
      if (local != kNames[k]) continue;
      bool found = true;
      bool extent = k % 2 == 1;
      out.back().pair[k][0] = attributeValue(line, extent ? "cx" : "x", &found);
      out.back().pair[k][1] = attributeValue(line, extent ? "cy" : "y", &found);
      out.back().has[k] = found;
    }
  }
  return out;
}

// EMU as 16.16 inches, rounded to nearest with halves away from zero.
int64_t toEdr(int64_t emu) { return std::llround(static_cast<double>(emu) * 65536 / 914400); }

class DrmlSlides : public drml_test::DrmlPartTest {
 protected:
  // Parses every slide of every presentation of the corpus into a fresh document and hands it over with its
  // package and part name; false when the corpus or the tools are missing.
  bool eachSlide(const std::function<void(const std::string &package, const std::string &part)> &check) {
    if (qz_test::corpusDir().empty()) return false;
    if (!qz_test::haveCommand("xmllint") || !qz_test::haveCommand("unzip")) return false;
    std::vector<std::string> packages;
    for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
      std::string extension = entry.path().extension().string();
      if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
    }
    std::sort(packages.begin(), packages.end());
    const std::vector<Ooxml_TagId> hostPath = {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sld"),
                                               Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "cSld")};
    for (const std::string &package : packages) {
      SCOPED_TRACE(package);
      if (openPackage(package) != 0) continue;  // the broken packages of the corpus
      read_++;
      for (const std::u16string &name : partNames()) {
        std::string part = qz_test::utf8(name.c_str());
        if (!isSlide(part)) continue;
        SCOPED_TRACE(part);
        newDocument();
        slides_++;
        EXPECT_EQ(parseOpenPart(name.c_str(), &tables_->gSp, Host::Shape, hostPath), 0);
        check(package, part);
      }
    }
    return true;
  }
  // What xmllint answers for the expression over the slide.
  std::string xpath(const std::string &package, const std::string &part, const std::string &expression) {
    int status = 0;
    return qz_test::runCommand(
        "unzip -p '" + package + "' '" + part.substr(1) + "' | xmllint --xpath \"" + expression + "\" - 2>/dev/null",
        &status);
  }
  // The groups below the object, depth first, with their depth below it.
  void walk(Edr_Object *object, int depth, const std::function<bool(Edr_Object *group, int depth)> &visit) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child) && visit(child, depth + 1)) walk(child, depth + 1, visit);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  std::string typeOf(Edr_Object *group) {
    uint32_t type = 0;
    char *name = nullptr;
    if (Edr_Obj_getGroupType(doc_, group, &type) != 0 || type == 0 || Edr_Dict_getCharString(doc_, type, &name) != 0 ||
        name == nullptr)
      return "";
    std::string text = name;
    Pal_Mem_free(name);
    return text;
  }
  bool isShape(Edr_Object *group) {
    uint32_t manager = 0;
    void *data = nullptr;
    return Edr_Obj_getGroupManager(doc_, group, &manager, &data) == 0 && manager == Edr_ManagerType_Drawing;
  }

  int read_ = 0, slides_ = 0;

 private:
  // "/ppt/slides/slide" + digits + ".xml".
  static bool isSlide(const std::string &part) {
    const std::string head = "/ppt/slides/slide", tail = ".xml";
    if (part.size() <= head.size() + tail.size() || part.compare(0, head.size(), head) != 0 ||
        part.compare(part.size() - tail.size(), tail.size(), tail) != 0)
      return false;
    for (size_t i = head.size(); i < part.size() - tail.size(); i++)
      if (part[i] < '0' || part[i] > '9') return false;
    return true;
  }
};

// A position pair of the rule: "x,y", or "" when it has none.
std::string pairIn(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins) return "";
  return std::to_string(p->data.position[0]) + "," + std::to_string(p->data.position[1]);
}

TEST_F(DrmlSlides, EverySlideParsesWithOneShapeGroupPerShapeElement) {
  int shapes = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    uint32_t style = 0;
    Edr_Dict_findCharString(doc_, "Shape", &style);
    int made = 0;
    walk(root_, 0, [&](Edr_Object *group, int) {
      int has = 0;
      if (style != 0 && Edr_Obj_hasStyleRef(doc_, group, style, &has) == 0 && has) made++;
      return true;
    });
    EXPECT_EQ(std::to_string(made), trimmed(xpath(package, part, shapeCount())));
    shapes += made;
  });
  if (!ran) GTEST_SKIP() << "no corpus, xmllint or unzip";
  std::printf("%d packages, %d slides, %d shapes\n", read_, slides_, shapes);
}

TEST_F(DrmlSlides, ShapesOnTheSlideAndInGroupsTakeTheBoxesOfTheirTransforms) {
  int onSlide = 0, inGroups = 0, groups = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    std::vector<Placed> listed = parsePlaced(xpath(package, part, placedShapes()));
    // The model's shapes in the same order: the shape tree's drawing groups, graphic frames left out.
    std::vector<std::pair<Edr_Object *, int>> made;
    walk(root_, 0, [&](Edr_Object *group, int depth) {
      if (depth == 1) return typeOf(group) == "spTree";
      std::string type = typeOf(group);
      if (!isShape(group) || type == "graphicFrame" || type == "@SmartArt") return false;
      Edr_Object *held = nullptr;
      Edr_Obj_claimHandle(doc_, group, &held);
      made.emplace_back(held, depth - 2);
      return true;
    });
    EXPECT_EQ(made.size(), listed.size());
    for (size_t i = 0; i < made.size() && i < listed.size(); i++) {
      const Placed &xml = listed[i];
      SCOPED_TRACE("shape id " + xml.id);
      Edr_Object *group = made[i].first;
      bool top = made[i].second == 0;
      char16_t *id = nullptr;
      if (Edr_Obj_getGroupIdString(doc_, group, &id) == 0 && id != nullptr) {
        EXPECT_EQ(qz_test::utf8(id), xml.id);
      }
      Pal_Mem_free(id);
      Edr_StyleRule *rule = nullptr;
      Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule);
      const int32_t ids[4] = {
          top ? Edr_Style_PropertyType_Drawing_ClientAnchorPos : Edr_Style_PropertyType_Drawing_ChildAnchorPos,
          top ? Edr_Style_PropertyType_Drawing_ClientAnchorSize : Edr_Style_PropertyType_Drawing_ChildAnchorSize,
          Edr_Style_PropertyType_Drawing_GroupPos, Edr_Style_PropertyType_Drawing_GroupExtent};
      for (int k = 0; k < 4; k++) {
        std::string expected =
            xml.has[k] ? std::to_string(toEdr(xml.pair[k][0])) + "," + std::to_string(toEdr(xml.pair[k][1])) : "";
        EXPECT_EQ(pairIn(rule, ids[k]), expected) << k;
      }
      // A shape is placed in one space only.
      EXPECT_EQ(pairIn(rule, top ? Edr_Style_PropertyType_Drawing_ChildAnchorPos
                                 : Edr_Style_PropertyType_Drawing_ClientAnchorPos),
                "");
      Edr_StyleRule_destroy(rule);
      if (xml.has[2]) groups++;
      if (xml.has[0]) (top ? onSlide : inGroups)++;
    }
    for (auto &m : made) Edr_Obj_releaseHandle(doc_, m.first);
  });
  if (!ran) GTEST_SKIP() << "no corpus, xmllint or unzip";
  std::printf("%d slides: %d shapes placed on the slide, %d in groups, %d group spaces\n", slides_, onSlide, inGroups,
              groups);
}

// The points a path's segment words draw from: one per move or line, three per cubic curve.
int64_t consumed(const uint16_t *words, int64_t count) {
  int64_t points = 0;
  for (int64_t i = 0; i < count; i++) {
    unsigned type = words[i] >> 13, n = words[i] & 0x1FFF;
    points += type == 0 ? n : type == 1 ? 3 * int64_t{n} : type == 2 ? 1 : 0;
  }
  return points;
}

TEST_F(DrmlSlides, EveryCustomGeometryConvertsWithItsVerticesUsedUpBySegments) {
  int geometries = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    int made = 0;
    walk(root_, 0, [&](Edr_Object *group, int) {
      if (typeOf(group) != "custGeom") return true;
      made++;
      Edr_StyleRule *rule = nullptr;
      Edr_Obj_getGroupInlineStyleRule(doc_, group, &rule);
      const Edr_Style_Property *vertices =
          rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pVertices) : nullptr;
      const Edr_Style_Property *segments =
          rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pSegmentInfo) : nullptr;
      EXPECT_NE(vertices, nullptr);
      EXPECT_NE(segments, nullptr);
      if (vertices != nullptr && segments != nullptr) {
        int64_t vertexCount = 0, wordCount = 0, size = 0;
        Edr_Style_getPropertyArray(vertices, &vertexCount, &size);
        EXPECT_EQ(size, 8);
        const auto *words = static_cast<const uint16_t *>(Edr_Style_getPropertyArray(segments, &wordCount, &size));
        EXPECT_EQ(size, 2);
        EXPECT_EQ(consumed(words, wordCount), vertexCount);
      }
      Edr_StyleRule_destroy(rule);
      return true;
    });
    std::string counted =
        trimmed(xpath(package, part, std::string("count(//*[local-name()='custGeom']") + kOutsideChoices + ")"));
    EXPECT_EQ(std::to_string(made), counted);
    geometries += made;
  });
  if (!ran) GTEST_SKIP() << "no corpus, xmllint or unzip";
  std::printf("%d slides, %d custom geometries\n", slides_, geometries);
}

}  // namespace

namespace {

// The grid, rows and cells of one a:tbl as its markup gives them.
struct ListedCell {
  int32_t gridSpan = 1, rowSpan = 1;
  bool continuation = false;  // a horizontal merge's continuation, which leaves the tree
};
struct ListedTable {
  std::vector<int64_t> columns;
  std::vector<int64_t> rows;
  std::vector<std::vector<ListedCell>> cells;
};

// The value of an attribute in the text of one start tag, or "" when it has none.
std::string tagAttribute(const std::string &tag, const std::string &name) {
  size_t at = tag.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  char quote = tag[at];
  size_t end = tag.find(quote, at + 1);
  return end == std::string::npos ? "" : tag.substr(at + 1, end - at - 1);
}

// Scans the serialised tables for their a:tbl, a:gridCol, a:tr and a:tc start tags, in document order.
std::vector<ListedTable> scanTables(const std::string &xml) {
  std::vector<ListedTable> tables;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = xml.substr(at, end - at + 1);
    size_t nameEnd = tag.find_first_of(" \t\n/>", 1);
    std::string name = tag.substr(1, nameEnd - 1);
    std::string local = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
    auto number = [&](const char *attribute, int64_t otherwise) {
      std::string value = tagAttribute(tag, attribute);
      return value.empty() ? otherwise : std::strtoll(value.c_str(), nullptr, 10);
    };
    if (local == "tbl") {
      tables.emplace_back();
    } else if (tables.empty()) {
      continue;
    } else if (local == "gridCol") {
      tables.back().columns.push_back(number("w", 0));
    } else if (local == "tr") {
      tables.back().rows.push_back(number("h", 0));
      tables.back().cells.emplace_back();
    } else if (local == "tc" && !tables.back().cells.empty()) {
      ListedCell cell;
      cell.gridSpan = static_cast<int32_t>(number("gridSpan", 1));
      cell.rowSpan = static_cast<int32_t>(number("rowSpan", 1));
      cell.continuation = number("hMerge", 0) != 0 && cell.gridSpan < 2;
      tables.back().cells.back().push_back(cell);
    }
  }
  return tables;
}

// Every table of the corpus's slides through the group node: one "table" group, one "tableRow" per a:tr and
// one "tableCell" per a:tc that is no continuation of a horizontal merge; each cell as wide as the grid
// columns it spans, and each cell spanning rows marked as the first of a vertical merge and as high as its
// rows together.
TEST_F(DrmlSlides, EveryTableGivesItsRowsAndCellsWithTheirWidthsAndSpans) {
  int tables = 0, rows = 0, cells = 0, spanning = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    std::vector<ListedTable> listed =
        scanTables(xpath(package, part,
                         std::string("//*[local-name()='tbl' and "
                                     "namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main']") +
                             kOutsideChoices));
    std::vector<Edr_Object *> made;
    walk(root_, 0, [&](Edr_Object *group, int) {
      if (typeOf(group) != "table") return true;
      Edr_Object *held = nullptr;
      Edr_Obj_claimHandle(doc_, group, &held);
      made.push_back(held);
      return false;
    });
    EXPECT_EQ(made.size(), listed.size());
    for (size_t t = 0; t < made.size() && t < listed.size(); t++) {
      const ListedTable &table = listed[t];
      tables++;
      std::vector<Edr_Object *> madeRows;
      walk(made[t], 0, [&](Edr_Object *group, int depth) {
        if (depth == 1) return typeOf(group) == "tableRowGroup";
        if (depth == 2 && typeOf(group) == "tableRow") {
          Edr_Object *held = nullptr;
          Edr_Obj_claimHandle(doc_, group, &held);
          madeRows.push_back(held);
        }
        return false;
      });
      EXPECT_EQ(madeRows.size(), table.rows.size()) << "table " << t;
      for (size_t r = 0; r < madeRows.size() && r < table.rows.size(); r++) {
        rows++;
        std::vector<Edr_Object *> madeCells;
        walk(madeRows[r], 0, [&](Edr_Object *group, int) {
          if (typeOf(group) == "tableCell") {
            Edr_Object *held = nullptr;
            Edr_Obj_claimHandle(doc_, group, &held);
            madeCells.push_back(held);
          }
          return false;
        });
        std::vector<std::pair<size_t, ListedCell>> kept;
        for (size_t c = 0; c < table.cells[r].size(); c++)
          if (!table.cells[r][c].continuation) kept.emplace_back(c, table.cells[r][c]);
        EXPECT_EQ(madeCells.size(), kept.size()) << "table " << t << " row " << r;
        for (size_t k = 0; k < madeCells.size() && k < kept.size(); k++) {
          cells++;
          const auto &[column, cell] = kept[k];
          int64_t width = 0;
          for (int64_t g = 0; g < cell.gridSpan; g++)
            width += column + g < table.columns.size() ? table.columns[column + g] : 0;
          Edr_StyleRule *rule = nullptr;
          Edr_Obj_getGroupAttrStyleRule(doc_, madeCells[k], &rule);
          const Edr_Style_Property *w =
              rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width) : nullptr;
          EXPECT_EQ(w != nullptr ? int64_t{w->data.number} : -1, toEdr(width))
              << "table " << t << " row " << r << " cell " << column;
          if (cell.rowSpan >= 2 && r + cell.rowSpan <= table.rows.size()) {
            spanning++;
            EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTableCellVerticalMerging),
                      Edr_Style_PropertyValue_FirstVerticallyMergedCell);
            int64_t height = 0;
            for (int32_t s = 0; s < cell.rowSpan; s++) height += table.rows[r + s];
            EXPECT_EQ(pairIn(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize),
                      std::to_string(toEdr(width)) + "," + std::to_string(toEdr(height)));
          }
          Edr_StyleRule_destroy(rule);
        }
        for (Edr_Object *c : madeCells) Edr_Obj_releaseHandle(doc_, c);
      }
      for (Edr_Object *r : madeRows) Edr_Obj_releaseHandle(doc_, r);
    }
    for (Edr_Object *m : made) Edr_Obj_releaseHandle(doc_, m);
  });
  if (!ran) GTEST_SKIP() << "no corpus, xmllint or unzip";
  std::printf("%d tables, %d rows, %d cells, %d spanning rows\n", tables, rows, cells, spanning);
}

}  // namespace
