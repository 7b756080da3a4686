// Saving an imported workbook as an XLSX package: the package is valid, reads back to the same grids, keeps
// the parts the model does not own as they were and leaves out what it drops.
#include "ssml_fixture.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "compacttable/dump.h"
#include "compacttable/address.h"
#include "compacttable/workbook.h"
#include "compacttable/gridedits.h"
#include "save_internal.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/save.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "spreadsheetml/edr.h"
#include "spreadsheetml/save.h"
#include "compacttable/cellvalues.h"
#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "pal/mem.h"

namespace {

class Save : public ssml_test::SsmlTest {
 protected:
  // The XML writer reaches package parts as at engine start-up.
  void SetUp() override {
    SsmlTest::SetUp();
    ASSERT_EQ(Opc_initialise(), 0);
    // Encrypted packages are read and written through their file system, as at engine start-up.
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
  }
  void TearDown() override {
    OoxmlCrypt_finalise(ctx_);
    SsmlTest::TearDown();
  }
  // The parts the save writes from the model besides the workbook and the shared strings: styles, comments,
  // legacy drawings, worksheets, tables and pivot tables.
  static bool owned(const std::string &member) {
    std::string m = spelling(member);
    if (m.find("_rels/") != std::string::npos) return false;
    return m.find("styles.xml") != std::string::npos || m.find("comments") != std::string::npos ||
           (m.size() > 4 && m.substr(m.size() - 4) == ".vml") || m.find("worksheets/") != std::string::npos ||
           m.find("tables/") != std::string::npos || m.find("pivottables/") != std::string::npos;
  }

  // Every grid sheet's dump, the workbook's XF records left out.
  std::vector<std::string> grids() {
    std::vector<std::string> out;
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    if (wb == nullptr) return out;
    for (int32_t position = 0;; position++) {
      CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetByIndex(wb, position);
      if (sheet == nullptr) break;
      std::string name = sheet->name != nullptr ? qz_test::utf8(sheet->name) : "";
      if (sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) {
        out.push_back(name);
        continue;
      }
      char *buffer = nullptr;
      size_t size = 0;
      FILE *f = open_memstream(&buffer, &size);
      if (f == nullptr) continue;
      CompactTable_dump(f, sheet->content.table, 0);
      std::fclose(f);
      std::string s(buffer, size);
      std::free(buffer);
      // The cells: their formats, values and texts with their runs.
      size_t from = s.find("Cell formats");
      size_t to = s.find("Style rules:");
      if (from != std::string::npos) s = s.substr(from, to == std::string::npos ? std::string::npos : to - from);
      // A typed cell with an empty value reads back untyped: only the alignment rule of a cell that shows
      // nothing differs.
      {
        std::istringstream lines(s);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
          size_t rule = line.find("Rule ");
          if (rule != std::string::npos && line.find(", Type 4, ") != std::string::npos &&
              line.find("Unicode ''") != std::string::npos)
            line.erase(rule, line.find(", ", rule) + 2 - rule);
          kept += line + "\n";
        }
        s = kept;
      }
      out.push_back(name + "\n" + withFontsDescribed(wb, s));
    }
    return out;
  }

  // A saved workbook numbers its fonts as it finds them again: the fonts of text runs are compared by what
  // they are, and those of cells are left to the styles.
  static std::string withFontsDescribed(CompactTable_Workbook *wb, const std::string &cells) {
    static const std::regex cellFont("(Rule [0-9]+), Font [0-9]+,");
    std::string dump = std::regex_replace(cells, cellFont, "$1,");
    static const std::regex next("Next: Font ([0-9]+),");
    std::string out;
    auto begin = std::sregex_iterator(dump.begin(), dump.end(), next);
    size_t at = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      out += dump.substr(at, it->position() - at);
      int font = std::stoi((*it)[1].str());
      out += "Next: Font " + describeFont(wb, font - 1) + ",";  // the run holds the font index + 1
      at = it->position() + it->length();
    }
    return out + dump.substr(at);
  }

  static std::string describeFont(CompactTable_Workbook *wb, int font) {
    if (font < 0 || font >= wb->fontCount || wb->fonts == nullptr || wb->fonts[font] == nullptr)
      return "#" + std::to_string(font);
    std::string out = "{";
    for (int32_t type : {Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyType_FontStyle,
                         Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyType_TextDecoration,
                         Edr_Style_PropertyType_VerticalAlign}) {
      const Edr_Style_Property *p = Edr_StyleRule_getProperty(wb->fonts[font], type);
      out += p != nullptr ? std::to_string(Edr_Style_getPropertyValue(p)) + " " : "- ";
    }
    const Edr_Style_Property *size = Edr_StyleRule_getProperty(wb->fonts[font], Edr_Style_PropertyType_FontSize);
    if (size != nullptr) out += "size " + std::to_string((int64_t{Edr_Style_getPropertyLength(size)} * 144 + 32768) / 65536) + " ";
    const Edr_Style_Property *colour = Edr_StyleRule_getProperty(wb->fonts[font], Edr_Style_PropertyType_Color);
    if (colour != nullptr) {
      Edr_Style_Color c = Edr_Style_getPropertyColor(colour);
      char text[16];
      std::snprintf(text, sizeof text, "#%02x%02x%02x%02x ", c.a, c.r, c.g, c.b);
      out += text;
    }
    const Edr_Style_Property *family = Edr_StyleRule_getProperty(wb->fonts[font], Edr_Style_PropertyType_FontFamily);
    char16_t *text = family != nullptr ? Edr_Style_getPropertyString(family) : nullptr;
    if (text != nullptr) out += qz_test::utf8(text);
    Pal_Mem_free(text);
    return out + "}";
  }

  // A row inserted as an edit does: the grid's, then its attached objects moved.
  long insertRow(CompactTable *grid, int32_t row) {
    long err = CompactTable_insertRowAt(ctx_, grid, row, 0);
    if (err == 0)
      err = CompactTable_Workbook_updateTableStructure(grid->workbook, grid, CompactTable_Edit_InsertRows, row, 1);
    return err;
  }

  long saveTo(const std::string &fullPath) {
    qz_test::UrlPtr url(urlOf(fullPath));
    return Edr_saveAs(ctx_, doc_, url.get());
  }

  static std::string run(const std::string &command, int *status) { return qz_test::runCommand(command, status); }

  // The member names of the package.
  static std::vector<std::string> members(const std::string &zip) {
    int status = 0;
    std::istringstream list(run("unzip -Z1 '" + zip + "'", &status));
    std::vector<std::string> out;
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }

  // unzip takes member names as patterns: brackets are escaped.
  static std::string pattern(const std::string &name) {
    std::string out;
    for (char c : name) {
      if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }

  static std::string member(const std::string &zip, const std::string &name) {
    int status = 0;
    return run("unzip -p '" + zip + "' '" + pattern(name) + "'", &status);
  }

  // A member name as the package compares part names: without case, with '\\' for '/'.
  static std::string spelling(std::string name) {
    for (char &c : name) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

  // unzip -t and xmllint on every XML member; the failures as text. A member copied as it was from a
  // source whose own member is not well-formed is not counted.
  static std::string packageFaults(const std::string &zip, const std::string &source = "") {
    std::string faults;
    int status = 0;
    run("unzip -tq '" + zip + "' >/dev/null 2>&1", &status);
    if (status != 0) faults += "unzip -t fails\n";
    for (const std::string &m : members(zip)) {
      if (m.size() < 4 || (m.substr(m.size() - 4) != ".xml" && m.substr(m.size() - 5) != ".rels" &&
                           m.substr(m.size() - 4) != ".vml"))
        continue;
      run("unzip -p '" + zip + "' '" + pattern(m) + "' | xmllint --noout - >/dev/null 2>&1", &status);
      if (status != 0 && !source.empty() && member(zip, m) == member(source, m)) {
        run("unzip -p '" + source + "' '" + pattern(m) + "' | xmllint --noout - >/dev/null 2>&1", &status);
        if (status != 0) continue;
      }
      if (status != 0) faults += m + " is not well-formed\n";
    }
    return faults;
  }
};

// The first line where the two texts part.
std::string firstDifference(const std::string &a, const std::string &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  size_t start = a.rfind('\n', i);
  start = start == std::string::npos ? 0 : start + 1;
  return a.substr(start, a.find('\n', i) - start) + "\n  now: " + b.substr(start, b.find('\n', i) - start);
}

std::string sheet(const std::string &rows) { return ssml_test::sheetXml("<sheetData>" + rows + "</sheetData>"); }

TEST_F(Save, ImportInstallsTheSaveAndTheSavedPackageReadsBack) {
  const std::string strings =
      "<si><t>alpha</t></si><si><t xml:space=\"preserve\">  lead</t></si><si><r><t>bo</t></r><r><rPr><b/><sz "
      "val=\"10.5\"/><rFont val=\"Arial\"/></rPr><t>ld</t></r></si>";
  std::string bytes = ssml_test::package(
      {sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\"><v>2.5</v></c></row>"
             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>0</v></c></row>"),
       sheet("<row r=\"3\"><c r=\"C3\"><f>1+1</f><v>2</v></c></row>")},
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellXfs>",
      strings);
  std::string source = save(bytes);
  ASSERT_EQ(importPath(source), 0);
  std::vector<std::string> before = grids();
  ASSERT_EQ(before.size(), 2u);
  std::string out = path("saved.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string sst = member(out, "xl/sharedStrings.xml");
  EXPECT_NE(sst.find("uniqueCount=\"3\""), std::string::npos) << sst;
  EXPECT_NE(sst.find("<t xml:space=\"preserve\">  lead</t>"), std::string::npos) << sst;
  EXPECT_NE(sst.find("<r><t>bo</t></r><r><rPr><b/><sz val=\"10.5\"/><color rgb=\"FF000000\"/><rFont val=\"Arial\"/>"
                     "</rPr><t>ld</t></r>"),
            std::string::npos)
      << sst;
  std::string wb = member(out, "xl/workbook.xml");
  EXPECT_NE(wb.find("<sheet name=\"S1\" sheetId=\"1\" r:id=\"rId1\"/>"), std::string::npos) << wb;
  EXPECT_NE(wb.find("<sheet name=\"S2\" sheetId=\"2\" r:id=\"rId2\"/>"), std::string::npos) << wb;
  // The worksheets are written from the grids: a cell of a shared string with runs carries its runs itself.
  std::string first = member(out, "xl/worksheets/sheet1.xml");
  EXPECT_NE(first.find("<c r=\"C1\"><v>2.5</v></c>"), std::string::npos) << first;
  EXPECT_NE(first.find("<c r=\"A2\" t=\"inlineStr\"><is><r><t>bo</t></r><r><rPr><b/>"), std::string::npos) << first;
  std::string second = member(out, "xl/worksheets/sheet2.xml");
  EXPECT_NE(second.find("<row r=\"3\"><c r=\"C3\"><f>1+1</f><v>2</v></c></row>"), std::string::npos) << second;
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(out), 0);
  EXPECT_EQ(grids(), before);
}

TEST_F(Save, CalcChainIsDroppedWithItsRelationship) {
  std::string bytes = ssml_test::xlsx(
      ssml_test::workbook("<workbookPr date1904=\"1\"/><bookViews><workbookView activeTab=\"1\"/></bookViews>"
                          "<sheets><sheet name=\"A\" sheetId=\"7\" r:id=\"rA\"/><sheet name=\"B\" sheetId=\"3\" "
                          "state=\"hidden\" r:id=\"rB\"/></sheets><calcPr calcId=\"191029\"/>"),
      {{"xl/_rels/workbook.xml.rels", ssml_test::rels({{"rA", "worksheet", "worksheets/a.xml"},
                                                       {"rB", "worksheet", "worksheets/b.xml"},
                                                       {"rC", "calcChain", "calcChain.xml"},
                                                       {"rX", "theme", "../../x.xml"}})},
       {"xl/worksheets/a.xml", sheet("<row r=\"1\"><c r=\"A1\"><f>B1</f><v>1</v></c></row>")},
       {"xl/worksheets/b.xml", sheet("")},
       {"xl/calcChain.xml", "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"A1\" i=\"1\"/></calcChain>"}});
  ASSERT_EQ(importBytes(bytes), 0);
  std::string out = path("nochain.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  for (const std::string &m : members(out)) {
    EXPECT_EQ(m.find("calcChain"), std::string::npos) << m;
    EXPECT_EQ(m.find("x.xml"), std::string::npos) << m;
  }
  std::string rels = member(out, "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(rels.find("calcChain"), std::string::npos) << rels;
  EXPECT_EQ(rels.find("x.xml"), std::string::npos) << rels;
  EXPECT_NE(rels.find("Id=\"rA\""), std::string::npos) << rels;
  std::string wb = member(out, "xl/workbook.xml");
  // Sheet ids renumbered in workbook order; the state, the date system and the views as read.
  EXPECT_NE(wb.find("<sheet name=\"A\" sheetId=\"1\" r:id=\"rA\"/>"), std::string::npos) << wb;
  EXPECT_NE(wb.find("<sheet name=\"B\" sheetId=\"2\" state=\"hidden\" r:id=\"rB\"/>"), std::string::npos) << wb;
  EXPECT_NE(wb.find("<workbookPr date1904=\"1\"/>"), std::string::npos) << wb;
  EXPECT_NE(wb.find("<workbookView activeTab=\"1\"/>"), std::string::npos) << wb;
  EXPECT_NE(wb.find("<calcPr calcId=\"191029\"/>"), std::string::npos) << wb;
}

// A save over the source reads the source while it writes: the source is replaced only when the save is done.
TEST_F(Save, SavingOverTheSourceReplacesItWhole) {
  std::string source = save(ssml_test::package(
      {sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}, "", "<si><t>kept</t></si>"));
  ASSERT_EQ(importPath(source), 0);
  std::vector<std::string> before = grids();
  ASSERT_EQ(saveTo(source), 0);
  EXPECT_EQ(packageFaults(source), "");
  EXPECT_FALSE(std::filesystem::exists(source + ".saving"));
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(source), 0);
  EXPECT_EQ(grids(), before);
}

TEST_F(Save, ArgumentsAndDocumentsWithoutWorkbook) {
  qz_test::UrlPtr url(urlOf(path("x.xlsx")));
  EXPECT_EQ(Ssml_Save_saveAsCallback(nullptr, doc_, url.get()), Ssml_Save_Err_BadArgument);
  EXPECT_EQ(Ssml_Save_saveAsCallback(ctx_, nullptr, url.get()), Ssml_Save_Err_BadArgument);
  EXPECT_EQ(Ssml_Save_saveAsCallback(ctx_, doc_, nullptr), Ssml_Save_Err_BadArgument);
  EXPECT_EQ(Ssml_Save_saveAsCallback(ctx_, doc_, url.get()), Ssml_Save_Err_NoWorkbook);
}

// The styles part is written from the workbook's formats: own number formats (also one a file gave in place
// of a built-in one), every font, the fills none and gray125 first and fills shared by resolved colour,
// borders, and the cell formats with their protection as given; the source's differential formats, table
// styles and colours follow as they were, its cell styles do not.
TEST_F(Save, StylesPartIsWrittenFromTheFormats) {
  const std::string styles =
      "<numFmts count=\"2\"><numFmt numFmtId=\"8\" formatCode=\"0.0&quot;x&quot;\"/><numFmt numFmtId=\"164\" "
      "formatCode=\"0.000\"/></numFmts>"
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><i/><sz val=\"10.5\"/>"
      "<color rgb=\"FF0000FF\"/><name val=\"Arial\"/></font></fonts>"
      "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
      "</fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill><fill>"
      "<patternFill patternType=\"solid\"><fgColor indexed=\"10\"/></patternFill></fill></fills>"
      "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border><border><left style=\"thin\">"
      "<color rgb=\"FF00FF00\"/></left><right/><top/><bottom style=\"double\"><color rgb=\"FF000000\"/></bottom>"
      "<diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" "
      "borderId=\"1\" applyProtection=\"1\"><alignment horizontal=\"center\" vertical=\"top\" wrapText=\"1\"/>"
      "<protection locked=\"0\"/></xf><xf numFmtId=\"8\" fillId=\"3\"><protection locked=\"0\"/></xf>"
      "<xf quotePrefix=\"1\" applyProtection=\"1\"/><xf fillId=\"1\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs><tableStyles count=\"0\" defaultTableStyle=\"T\"/>"
      "<colors><mruColors><color rgb=\"FF123456\"/></mruColors></colors>";
  ASSERT_EQ(importBytes(ssml_test::package({sheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>")}, styles)), 0);
  std::string out = path("styles.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string part = member(out, "xl/styles.xml");
  for (const char *expected : {
           "<numFmts count=\"2\"><numFmt numFmtId=\"8\" formatCode=\"0.0&quot;x&quot;\"/><numFmt numFmtId=\"164\" "
           "formatCode=\"0.000\"/></numFmts>",
           "<font><i/><sz val=\"10.5\"/><color rgb=\"FF0000FF\"/><name val=\"Arial\"/></font>",
           // The two red fills are one; index 10 is red in the palette.
           "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/>",
           "<border><left style=\"thin\"><color rgb=\"FF00FF00\"/></left><right/><top/><bottom style=\"double\">"
           "<color rgb=\"FF000000\"/></bottom><diagonal/></border>",
           "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>",
           "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
           "applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyProtection=\"1\"><alignment horizontal=\"center\" "
           "vertical=\"top\" wrapText=\"1\"/><protection locked=\"0\"/></xf>",
           // A protection child without applyProtection says nothing.
           "<xf numFmtId=\"8\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
           "applyFill=\"1\"/>",
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" quotePrefix=\"1\" "
           "applyProtection=\"1\"/>",
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"1\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/>",
           "</cellXfs><dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs><tableStyles count=\"0\" "
           "defaultTableStyle=\"T\"/><colors><mruColors><color rgb=\"FF123456\"/></mruColors></colors></styleSheet>"})
    EXPECT_NE(part.find(expected), std::string::npos) << expected << "\n" << part;
  EXPECT_EQ(part.find("cellStyle"), std::string::npos) << part;
  // The saved formats read back to the same XF records.
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  std::vector<CompactTable_XF> before(wb->xfs, wb->xfs + wb->xfCount);
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(out), 0);
  wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  ASSERT_EQ(wb->xfCount, before.size());
  for (size_t i = 0; i < before.size(); i++) {
    const CompactTable_XF &a = before[i], &b = wb->xfs[i];
    EXPECT_EQ(a.ifmt, b.ifmt) << i;
    EXPECT_EQ(a.font, b.font) << i;
    EXPECT_EQ(a.editFlags, b.editFlags) << i;
    // A font other than the first is written as applied, which the import marks in bit 7.
    EXPECT_EQ(a.grbit2 & ~0x80, b.grbit2 & ~0x80) << i;
    EXPECT_EQ(a.fls, b.fls) << i;
    EXPECT_EQ(a.rgbFore, b.rgbFore) << i;
    EXPECT_EQ(a.applyProtectionGiven, b.applyProtectionGiven) << i;
    EXPECT_EQ(a.lockedGiven, b.lockedGiven) << i;
    for (int side = 0; side < CompactTable_BorderCount; side++) EXPECT_EQ(a.borderStyle[side], b.borderStyle[side]) << i;
  }
}

// A workbook whose formats use no fill writes exactly the fills none and gray125; without a source styles
// part one is added with its relationship and content type.
TEST_F(Save, WorkbookWithoutFillsOrStylesPart) {
  std::string bytes = ssml_test::xlsx(
      ssml_test::workbook("<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rA\"/></sheets>"),
      {{"xl/_rels/workbook.xml.rels", ssml_test::rels({{"rA", "worksheet", "worksheets/a.xml"}})},
       {"xl/worksheets/a.xml", sheet("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")}});
  ASSERT_EQ(importBytes(bytes), 0);
  std::string out = path("nostyles.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string part = member(out, "xl/styles.xml");
  EXPECT_NE(part.find("<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                      "patternType=\"gray125\"/></fill></fills>"),
            std::string::npos)
      << part;
  EXPECT_NE(member(out, "xl/_rels/workbook.xml.rels").find("Target=\"styles.xml\""), std::string::npos);
  EXPECT_NE(member(out, "[Content_Types].xml").find("PartName=\"/xl/styles.xml\""), std::string::npos);
}

// A styles part whose elements carry a prefix for the main namespace gets its written elements under that
// prefix too, and reads back.
TEST_F(Save, PrefixedStylesPartKeepsItsPrefix) {
  const char *ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  std::string bytes = ssml_test::xlsx(
      ssml_test::workbook("<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rA\"/></sheets>"),
      {{"xl/_rels/workbook.xml.rels",
        ssml_test::rels({{"rA", "worksheet", "worksheets/a.xml"}, {"rS", "styles", "styles.xml"}})},
       {"xl/worksheets/a.xml", sheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>3</v></c></row>")},
       {"xl/styles.xml", std::string("<x:styleSheet xmlns:x=\"") + ns +
                             "\"><x:cellXfs count=\"2\"><x:xf/><x:xf numFmtId=\"10\"/></x:cellXfs><x:dxfs "
                             "count=\"0\"/></x:styleSheet>"}});
  ASSERT_EQ(importBytes(bytes), 0);
  std::string out = path("prefixed.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string part = member(out, "xl/styles.xml");
  EXPECT_NE(part.find("<x:cellXfs count=\"2\">"), std::string::npos) << part;
  EXPECT_NE(part.find("<x:dxfs count=\"0\"/></x:styleSheet>"), std::string::npos) << part;
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(out), 0);
  EXPECT_EQ(CompactTable_Workbook_retrieveFromEdr(doc_)->xfs[1].ifmt, 10);
}

// Comments are written at their current cells: a row inserted above one moves it in the comments part and
// in its shape; a comment gone with its deleted row leaves the comments part, and its shape keeps no cell.
TEST_F(Save, CommentsAndTheirShapesFollowTheirCells) {
  const std::string comments =
      std::string("<comments ") + ssml_test::kMainNs + "><authors><author>A</author></authors><commentList>"
      "<comment ref=\"B2\" authorId=\"0\"><text><r><t xml:space=\"preserve\"> one </t></r></text></comment>"
      "<comment ref=\"C5\" authorId=\"0\"><text><t>two</t></text></comment></commentList></comments>";
  auto shape = [](int row, int column) {
    return "<v:shape id=\"s" + std::to_string(row) + "\" type=\"#t\"><v:textbox><div>text <b>bold</b></div>"
           "</v:textbox><x:ClientData ObjectType=\"Note\"><x:Anchor>1, 2, 3, 4</x:Anchor><x:Row>" +
           std::to_string(row) + "</x:Row><x:Column>" + std::to_string(column) + "</x:Column><x:Visible/>"
           "</x:ClientData></v:shape>";
  };
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\n " + shape(1, 1) + "\n " + shape(4, 2) + "\n</xml>";
  // The legacy drawing is named by the sheet.
  std::string bytes = ssml_test::package(
      {ssml_test::sheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData><legacyDrawing "
                           "r:id=\"v\"/>")},
      "", "",
      {{"xl/worksheets/_rels/sheet1.xml.rels",
        ssml_test::rels({{"c", "comments", "../comments1.xml"}, {"v", "vmlDrawing", "../drawings/vmlDrawing1.vml"}})},
       {"xl/comments1.xml", comments},
       {"xl/drawings/vmlDrawing1.vml", vml}});
  ASSERT_EQ(importBytes(bytes), 0);
  CompactTable *grid = CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook_retrieveFromEdr(doc_), 0);
  ASSERT_NE(grid, nullptr);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  // A row in above B2 moves both; row 6 (C5 after the insert) goes with its comment.
  ASSERT_EQ(CompactTable_Workbook_updateTableStructure(wb, grid, CompactTable_Edit_InsertRows, 0, 1), 0);
  ASSERT_EQ(CompactTable_Workbook_updateTableStructure(wb, grid, CompactTable_Edit_DeleteRows, 5, 1), 0);
  std::string out = path("comments.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string part = member(out, "xl/comments1.xml");
  EXPECT_NE(part.find("<comment ref=\"B3\" authorId=\"0\"><text><r><t xml:space=\"preserve\"> one </t></r></text>"
                      "</comment></commentList>"),
            std::string::npos)
      << part;
  EXPECT_EQ(part.find("two"), std::string::npos) << part;
  std::string drawing = member(out, "xl/drawings/vmlDrawing1.vml");
  // Text before a child element stays; Row and Column come at the end of the note's client data.
  EXPECT_NE(drawing.find("<div>text <b>bold</b></div>"), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("<x:Anchor>1, 2, 3, 4</x:Anchor><x:Visible/><x:Row>2</x:Row><x:Column>1</x:Column>"
                         "</x:ClientData>"),
            std::string::npos)
      << drawing;
  EXPECT_NE(drawing.find("<x:Anchor>1, 2, 3, 4</x:Anchor><x:Visible/></x:ClientData>"), std::string::npos) << drawing;
  // The objects now record the cells the parts name: saved again from that package, as a saved document
  // is, they are found there.
  qz_test::UrlPtr saved(urlOf(out));
  ASSERT_EQ(Edr_setSourceUrl(doc_, saved.get()), 0);
  std::string again = path("comments-again.xlsx");
  ASSERT_EQ(saveTo(again), 0);
  EXPECT_EQ(member(again, "xl/comments1.xml"), part);
}

// A dialog sheet, which the import passes over, keeps its entry, relationship and part; a deleted sheet
// leaves with its part.
TEST_F(Save, PassedOverSheetsAreKept) {
  std::string bytes = ssml_test::xlsx(
      ssml_test::workbook("<sheets><sheet name=\"A\" sheetId=\"4\" r:id=\"rA\"/><sheet name=\"Dialog\" sheetId=\"9\" "
                          "state=\"hidden\" r:id=\"rD\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rB\"/><sheet "
                          "name=\"Gone\" sheetId=\"5\" r:id=\"rG\"/></sheets><definedNames><definedName "
                          "name=\"all\">A!$A$1</definedName><definedName name=\"onB\" localSheetId=\"2\">B!$A$1:$B$2"
                          "</definedName><definedName name=\"onGone\" localSheetId=\"3\">Gone!$A$1</definedName>"
                          "</definedNames>"),
      {{"xl/_rels/workbook.xml.rels", ssml_test::rels({{"rA", "worksheet", "worksheets/a.xml"},
                                                       {"rD", "dialogsheet", "dialogsheets/d.xml"},
                                                       {"rB", "worksheet", "worksheets/b.xml"},
                                                       {"rG", "worksheet", "worksheets/g.xml"}})},
       {"xl/worksheets/a.xml", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
       {"xl/worksheets/b.xml", sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")},
       {"xl/worksheets/g.xml", sheet("")},
       {"xl/dialogsheets/d.xml", "<dialogsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"}});
  std::string source = save(bytes);
  ASSERT_EQ(importPath(source), 0);
  // Sheet Gone is deleted since the import.
  CompactTable_Workbook *book = CompactTable_Workbook_retrieveFromEdr(doc_);
  CompactTable_Worksheet *gone = CompactTable_Workbook_getWorksheetByName(book, u"Gone");
  ASSERT_NE(gone, nullptr);
  CompactTable_Workbook_removeTable(gone->content.table);
  std::string out = path("dialog.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string wb = member(out, "xl/workbook.xml");
  EXPECT_NE(wb.find("<sheet name=\"A\" sheetId=\"1\" r:id=\"rA\"/><sheet name=\"Dialog\" sheetId=\"3\" "
                    "state=\"hidden\" r:id=\"rD\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rB\"/>"),
            std::string::npos)
      << wb;
  EXPECT_EQ(member(out, "xl/dialogsheets/d.xml"), member(source, "xl/dialogsheets/d.xml"));
  // Names local to a sheet follow it to its written place; one of a deleted sheet goes with it.
  EXPECT_NE(wb.find("<definedNames><definedName name=\"all\">A!$A$1</definedName><definedName name=\"onB\" "
                    "localSheetId=\"2\">B!$A$1:$B$2</definedName></definedNames>"),
            std::string::npos)
      << wb;
  EXPECT_NE(member(out, "xl/_rels/workbook.xml.rels").find("Id=\"rD\""), std::string::npos);
  EXPECT_EQ(member(out, "xl/_rels/workbook.xml.rels").find("Id=\"rG\""), std::string::npos);
  for (const std::string &m : members(out)) EXPECT_EQ(m.find("g.xml"), std::string::npos) << m;
}

// A chart sheet the source does not have has nothing to be written from: the save refuses rather than leave
// it out.
TEST_F(Save, AddedChartSheetIsRefused) {
  ASSERT_EQ(importBytes(ssml_test::package({sheet("")}, "")), 0);
  CompactTable_Worksheet *entry = nullptr;
  ASSERT_EQ(CompactTable_Workbook_addChart(CompactTable_Workbook_retrieveFromEdr(doc_), u"Added", &entry), 0);
  EXPECT_EQ(saveTo(path("added.xlsx")), Ssml_Save_Err_SheetNotWritable);
}

// A save onto the source, however the target spells it, writes a file of its own beside the source: one that
// fails leaves the source as it was and nothing beside it, one that succeeds takes the source's place, and
// a file of the source's name with a suffix is never touched.
TEST_F(Save, ASaveOntoTheSourceSpelledOtherwiseReplacesItOnlyWhenComplete) {
  std::string source = save(ssml_test::package({sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}, ""));
  ASSERT_EQ(importPath(source), 0);
  const std::filesystem::path folder = std::filesystem::path(source).parent_path();
  const std::string spelled = (folder / ".." / folder.filename() / std::filesystem::path(source).filename()).string();
  qz_test::writeFile(source + ".saving", "someone else's");
  auto files = [&] {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> listed = files();
  const std::string before = qz_test::readFile(source);
  // A sheet added since the workbook was opened fails the save.
  CompactTable_Worksheet *entry = nullptr;
  ASSERT_EQ(CompactTable_Workbook_addChart(CompactTable_Workbook_retrieveFromEdr(doc_), u"Added", &entry), 0);
  EXPECT_EQ(saveTo(spelled), Ssml_Save_Err_SheetNotWritable);
  EXPECT_EQ(qz_test::readFile(source), before);
  EXPECT_EQ(files(), listed) << "no temporary file is left";
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(source), 0);
  ASSERT_EQ(saveTo(spelled), 0);
  EXPECT_EQ(packageFaults(source), "");
  EXPECT_EQ(files(), listed) << "the file beside was renamed over the source";
  // Spelled as the source itself, too.
  ASSERT_EQ(saveTo(source), 0);
  EXPECT_EQ(packageFaults(source), "");
  EXPECT_EQ(files(), listed);
  EXPECT_EQ(qz_test::readFile(source + ".saving"), "someone else's");
}

// With a destination password the package is encrypted with fresh salts: the peer tool decrypts it, and two
// saves differ.
TEST_F(Save, DestinationPasswordEncryptsThePackage) {
  int status = 0;
  run("/usr/bin/python3 -c 'import msoffcrypto, openpyxl' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no python3-msoffcrypto-tool or python3-openpyxl";
  ASSERT_EQ(importBytes(ssml_test::package({sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}, "",
                                           "<si><t>secret</t></si>")),
            0);
  ASSERT_EQ(Edr_setDestPassword(doc_, "pw 1"), 0);
  std::string a = path("enc-a.xlsx"), b = path("enc-b.xlsx");
  ASSERT_EQ(saveTo(a), 0);
  ASSERT_EQ(saveTo(b), 0);
  EXPECT_NE(qz_test::readFile(a), qz_test::readFile(b));
  for (const std::string &f : {a, b}) {
    std::string text = run("/usr/bin/python3 -c \"import io, msoffcrypto, openpyxl\n"
                           "f = msoffcrypto.OfficeFile(open('" + f + "', 'rb'))\n"
                           "f.load_key(password='pw 1')\n"
                           "o = io.BytesIO(); f.decrypt(o)\n"
                           "print(openpyxl.load_workbook(o).active['A1'].value)\" 2>/dev/null",
                           &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, "secret\n");
  }
  // The salts differ between the two saves.
  auto salt = [&](const std::string &f) {
    return run("/usr/bin/python3 -c \"import msoffcrypto\n"
               "f = msoffcrypto.OfficeFile(open('" + f + "', 'rb'))\n"
               "print(f.info.get('keyDataSalt', f.info))\" 2>&1",
               &status);
  };
  EXPECT_NE(salt(a), salt(b));
}

// What the cellXfs of a package's styles part say of protection, xf by xf: whether applyProtection is true,
// and the locked attribute of the protection child (empty when there is none).
struct XfProtection {
  bool apply;
  std::string locked;
  bool operator==(const XfProtection &o) const { return apply == o.apply && locked == o.locked; }
};

std::vector<XfProtection> protectionOf(const std::string &zip) {
  int status = 0;
  std::string stylesName;
  std::istringstream list(qz_test::runCommand("unzip -Z1 '" + zip + "'", &status));
  for (std::string line; std::getline(list, line);) {
    std::string lower = line;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "xl/styles.xml") stylesName = line;
  }
  std::vector<XfProtection> out;
  if (stylesName.empty()) return out;
  std::string nodes = qz_test::runCommand("unzip -p '" + zip + "' '" + stylesName +
                                              "' | xmllint --xpath \"//*[local-name()='cellXfs']/*[local-name()='xf']\" - "
                                              "2>/dev/null",
                                          &status);
  static const std::regex start("<([A-Za-z0-9_]+:)?xf[ />]");
  static const std::regex apply("\\bapplyProtection=\"(1|true)\"");
  static const std::regex locked("<([A-Za-z0-9_]+:)?protection\\b[^>]*\\blocked=\"([^\"]*)\"");
  std::vector<size_t> starts;
  for (auto it = std::sregex_iterator(nodes.begin(), nodes.end(), start); it != std::sregex_iterator(); ++it)
    starts.push_back(static_cast<size_t>(it->position()));
  for (size_t i = 0; i < starts.size(); i++) {
    std::string xf = nodes.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : nodes.size()) - starts[i]);
    std::smatch m;
    std::string head = xf.substr(0, xf.find('>'));
    XfProtection p{std::regex_search(head, apply), ""};
    if (std::regex_search(xf, m, locked)) p.locked = m[2].str();
    out.push_back(p);
  }
  return out;
}

// Over the corpus: the XF records with applyProtection given are the cellXfs entries with a true
// applyProtection, those with locked given the ones among them whose protection child sets locked; each
// saved workbook's cellXfs carries the same protection as its source.
TEST_F(Save, CorpusProtectionOfCellFormats) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int packages = 0, protecting = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/sheet")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    const std::string name = entry.path().filename().string();
    newDocument();
    if (importPath(entry.path().string()) != 0) continue;
    packages++;
    std::vector<XfProtection> source = protectionOf(entry.path().string());
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    if (source.empty()) continue;
    ASSERT_GE(wb->xfCount, source.size()) << name;
    bool any = false;
    for (size_t i = 0; i < source.size(); i++) {
      const CompactTable_XF &x = wb->xfs[i];
      any = any || source[i].apply;
      EXPECT_EQ(x.applyProtectionGiven != 0, source[i].apply) << name << " xf " << i;
      EXPECT_EQ(x.applyProtection, x.applyProtectionGiven) << name << " xf " << i;
      bool lockedGiven = source[i].apply && !source[i].locked.empty();
      EXPECT_EQ(x.lockedGiven != 0, lockedGiven) << name << " xf " << i;
      if (lockedGiven) {
        EXPECT_EQ((x.editFlags & CompactTable_XF_Locked) != 0, source[i].locked != "0" && source[i].locked != "false")
            << name << " xf " << i;
      }
    }
    protecting += any ? 1 : 0;
    std::string out = path("protection-" + std::to_string(packages) + ext);
    ASSERT_EQ(saveTo(out), 0) << name;
    std::vector<XfProtection> saved = protectionOf(out);
    ASSERT_EQ(saved.size(), wb->xfCount) << name;
    for (size_t i = 0; i < source.size(); i++) {
      // Only a format that asked for protection says what its protection is.
      XfProtection expected = source[i];
      if (!expected.apply) expected.locked.clear();
      if (!expected.locked.empty()) expected.locked = expected.locked == "0" || expected.locked == "false" ? "0" : "1";
      EXPECT_EQ(saved[i], expected) << name << " xf " << i;
    }
  }
  std::printf("%d packages imported, %d with formats that ask for protection\n", packages, protecting);
  EXPECT_GT(protecting, 0);
}

// Every importing workbook of the corpus saves to a valid package that reads back to the same grids,
// without a calculation chain and with the parts the model does not own unchanged.
TEST_F(Save, CorpusWorkbooksSaveAndReadBack) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int packages = 0, saved = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/sheet")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    const std::string name = entry.path().filename().string();
    newDocument();
    if (importPath(entry.path().string()) != 0) continue;
    packages++;
    std::vector<std::string> before = grids();
    std::string out = path("corpus-" + std::to_string(packages) + ext);
    long err = saveTo(out);
    EXPECT_EQ(err, 0) << name;
    if (err != 0) continue;
    EXPECT_EQ(packageFaults(out, entry.path().string()), "") << name;
    std::map<std::string, std::string> sourceNames;
    for (const std::string &m : members(entry.path().string())) sourceNames.emplace(spelling(m), m);
    for (const std::string &m : members(entry.path().string())) sourceNames[m] = m;
    for (const std::string &m : members(out)) {
      EXPECT_EQ(m.find("calcChain"), std::string::npos) << name << " " << m;
      if (m == "xl/sharedStrings.xml" || m.find("workbook.xml") != std::string::npos || m == "[Content_Types].xml" ||
          owned(m))
        continue;
      // Members stored under another spelling of the part name are written under the part's own.
      auto stored = sourceNames.find(m);
      if (stored == sourceNames.end()) stored = sourceNames.find(spelling(m));
      ASSERT_NE(stored, sourceNames.end()) << name << " " << m;
      EXPECT_EQ(member(out, m), member(entry.path().string(), stored->second)) << name << " " << m;
    }
    dropDocument();
    newDocument();
    err = importPath(out);
    EXPECT_EQ(err, 0) << name;
    std::vector<std::string> after = err == 0 ? grids() : std::vector<std::string>{};
    if (after == before) {
      saved++;
      // Saving the saved workbook again gives the same parts.
      std::string again = path("again-" + std::to_string(packages) + ext);
      ASSERT_EQ(saveTo(again), 0) << name;
      EXPECT_EQ(members(again).size(), members(out).size()) << name;
      for (const std::string &m : members(again)) {
        std::string command = "unzip -p '%s' '" + pattern(m) + "' | xmllint --c14n - 2>/dev/null";
        auto canonical = [&](const std::string &zip) {
          int status = 0;
          std::string c = command;
          c.replace(c.find("%s"), 2, zip);
          std::string text = run(c, &status);
          return status == 0 ? text : member(zip, m);
        };
        EXPECT_EQ(canonical(again), canonical(out)) << name << " " << m;
      }
      continue;
    }
    std::string difference = "sheet count " + std::to_string(after.size());
    for (size_t i = 0; i < before.size() && i < after.size(); i++)
      if (before[i] != after[i]) {
        difference = firstDifference(before[i], after[i]);
        break;
      }
    ADD_FAILURE() << name << " reads back differently: " << difference;
  }
  std::printf("%d packages imported, %d saved and read back the same\n", packages, saved);
  EXPECT_EQ(saved, packages);
}


// Numbers as the worksheet writer prints them: row heights to the hundredth, cell values exactly.
TEST(SaveNumbers, DoublesAndHeights) {
  struct Case {
    int mode;
    double value;
    const char *text;
  } cases[] = {
      {2, 15.75, "15.75"}, {2, 15.5, "15.5"}, {2, 15.0, "15"}, {1, 0.7, "0.7"}, {1, 8.43, "8.43"},
      {0, 0.1 + 0.2, "0.30000000000000004"}, {0, 1.0 / 3.0, "0.3333333333333333"}, {0, 12.0, "12"},
      {0, 1e300, "1e+300"}, {0, -0.0, "0"}, {0, 43990.5, "43990.5"},
  };
  for (const Case &c : cases) EXPECT_EQ(ssml_save::doubleToStr(c.mode, c.value), c.text) << c.value;
  // Every value reads back bit for bit.
  for (double v : {0.1, 2.0 / 3.0, 123456789.123456789, 5e-324, 1.7976931348623157e308, -3.14159})
    EXPECT_EQ(std::strtod(ssml_save::doubleToStr(0, v).c_str(), nullptr), v) << v;
}

// A worksheet of the source is written from its grid: columns in runs, rows by height and data, cells by
// type, formulas, merged cells placed before the first element after them, hyperlinks and the pane.
TEST_F(Save, WorksheetIsWrittenFromTheGrid) {
  const std::string rows =
      "<row r=\"1\" ht=\"15.75\" customHeight=\"1\"><c r=\"A1\"><v>0.30000000000000004</v></c>"
      "<c r=\"B1\" t=\"b\"><v>1</v></c><c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c>"
      "<c r=\"D1\" t=\"inlineStr\"><is><t> pad </t></is></c><c r=\"E1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A2:A4\" si=\"0\">B2*2</f><v>0</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
      "<row r=\"6\" hidden=\"1\"/><row r=\"7\" ht=\"30\" customHeight=\"1\"/>"
      "<row r=\"8\"><c r=\"A8\"><v>7</v></c></row>";
  const std::string xml = ssml_test::sheetXml(
      "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" "
      "activePane=\"bottomRight\" state=\"frozen\"/></sheetView></sheetViews>"
      "<cols><col min=\"2\" max=\"3\" width=\"20.5\" customWidth=\"1\"/><col min=\"5\" max=\"5\" hidden=\"1\" width=\"0\"/></cols>"
      "<sheetData>" + rows + "</sheetData>"
      "<hyperlinks><hyperlink ref=\"A8\" r:id=\"rL\"/><hyperlink ref=\"B8\" location=\"S1!A1\" display=\"here\"/></hyperlinks>"
      "<legacyDrawing r:id=\"rV\"/>");
  std::string source = save(ssml_test::package(
      {xml}, "", "",
      {{"xl/worksheets/_rels/sheet1.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rL\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
        "Target=\"http://example.com/\" TargetMode=\"External\"/></Relationships>"}}));
  ASSERT_EQ(importPath(source), 0);
  CompactTable *grid = CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook_retrieveFromEdr(doc_), 0);
  ASSERT_NE(grid, nullptr);
  CompactTable_MergeArea area{1, 9, 2, 10};  // B10:C11
  ASSERT_EQ(CompactTable_storeMergeArea(grid, &area), 0);
  std::vector<std::string> before = grids();
  std::string out = path("sheet.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  const std::string sheet = member(out, "xl/worksheets/sheet1.xml");
  for (const char *wanted : {
           "<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/>",
           "<cols><col min=\"2\" max=\"3\" width=\"20.5\" customWidth=\"1\"/>",
           "<col min=\"5\" max=\"5\" width=\"0\" hidden=\"1\" customWidth=\"1\"/></cols>",
           "<row r=\"1\" ht=\"15.75\" customHeight=\"1\"><c r=\"A1\"><v>0.30000000000000004</v></c>",
           "<c r=\"B1\" t=\"b\"><v>1</v></c>", "<c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c>",
           "<c r=\"D1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> pad </t></is></c>",
           "<c r=\"E1\" t=\"str\"><f>&quot;a&quot;&amp;&quot;b&quot;</f><v>ab</v></c>",
           "<c r=\"A2\"><f t=\"shared\" ref=\"A2:A4\" si=\"0\">B2*2</f>", "<c r=\"A3\"><f t=\"shared\" si=\"0\"/>",
           "<row r=\"6\" hidden=\"1\"/>", "<row r=\"7\" ht=\"30\" customHeight=\"1\"/>",
           "<mergeCells count=\"1\"><mergeCell ref=\"B10:C11\"/></mergeCells><hyperlinks>",
           "<hyperlink ref=\"A8\" r:id=\"rL\"/><hyperlink ref=\"B8\" location=\"S1!A1\" display=\"here\"/></hyperlinks>"
           "<legacyDrawing r:id=\"rV\"/>"})
    EXPECT_NE(sheet.find(wanted), std::string::npos) << wanted << "\n" << sheet;
  EXPECT_EQ(sheet.find("<row r=\"5\""), std::string::npos) << sheet;
  EXPECT_NE(member(out, "xl/worksheets/_rels/sheet1.xml.rels").find("http://example.com/"), std::string::npos);
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(out), 0);
  EXPECT_EQ(grids(), before);
}

// Edits reach the saved worksheet: a shared formula's master spans its followers wherever they went, and a
// pane and a merged area below an inserted row move with it.
TEST_F(Save, InsertedRowMovesWhatFollows) {
  const std::string xml = ssml_test::sheetXml(
      "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"2\" topLeftCell=\"A3\" activePane=\"bottomLeft\" "
      "state=\"frozen\"/></sheetView></sheetViews><sheetData>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A2:A4\" si=\"0\">B2</f><v>0</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
      "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"C5:D6\"/></mergeCells>");
  ASSERT_EQ(importBytes(ssml_test::package({xml}, "")), 0);
  CompactTable *grid = CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook_retrieveFromEdr(doc_), 0);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(insertRow(grid, 0), 0);
  std::string out = path("moved.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  const std::string sheet = member(out, "xl/worksheets/sheet1.xml");
  for (const char *wanted : {"<pane ySplit=\"3\" topLeftCell=\"A4\" activePane=\"bottomLeft\" state=\"frozen\"/>",
                             "<c r=\"A3\"><f t=\"shared\" ref=\"A3:A5\" si=\"0\">B3</f>",
                             "<mergeCell ref=\"C6:D7\"/>"})
    EXPECT_NE(sheet.find(wanted), std::string::npos) << wanted << "\n" << sheet;
}

// Defined names carry the current ranges of their references; a sheet deleted before saving takes its local
// names, and a reference into it shows "#REF!".
TEST_F(Save, DefinedNamesFollowTheirReferences) {
  std::vector<std::vector<std::string>> list = {{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                                {"rS", "styles", "styles.xml"}};
  const std::string names =
      "<definedNames><definedName name=\"cell\">S1!$A$1</definedName>"
      "<definedName name=\"area\">S1!$B$2:$D$3</definedName><definedName name=\"cols\">S1!$A:$B</definedName>"
      "<definedName name=\"two\">S1!$A$1,S2!$C$3</definedName>"
      "<definedName name=\"local\" localSheetId=\"1\">S2!$A$1</definedName></definedNames>";
  const std::string wb = ssml_test::workbook(
      "<sheets><sheet name=\"S1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"S2\" sheetId=\"2\" r:id=\"rId2\"/></sheets>" +
      names);
  const std::string bytes = ssml_test::xlsx(
      wb, {{"xl/_rels/workbook.xml.rels", ssml_test::rels(list)},
           {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
           {"xl/worksheets/sheet2.xml", sheet("<row r=\"3\"><c r=\"C3\"><v>2</v></c></row>")},
           {"xl/styles.xml", std::string("<styleSheet ") + ssml_test::kMainNs + "/>"}});
  ASSERT_EQ(importBytes(bytes), 0);
  std::string out = path("names.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  std::string saved = member(out, "xl/workbook.xml");
  EXPECT_NE(saved.find("<definedName name=\"cell\">S1!$A$1</definedName><definedName name=\"area\">S1!$B$2:$D$3"
                       "</definedName><definedName name=\"cols\">S1!$A:$B</definedName><definedName name=\"two\">"
                       "S1!$A$1,S2!$C$3</definedName><definedName name=\"local\" localSheetId=\"1\">S2!$A$1</definedName>"),
            std::string::npos)
      << saved;
  CompactTable_Workbook *book = CompactTable_Workbook_retrieveFromEdr(doc_);
  ASSERT_EQ(insertRow(CompactTable_Workbook_getTableBySheetIndex(book, 0), 0), 0);
  ASSERT_EQ(CompactTable_Workbook_deleteWorksheet(book, 1), 0);
  out = path("names-edited.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  saved = member(out, "xl/workbook.xml");
  EXPECT_NE(saved.find("<definedName name=\"cell\">S1!$A$2</definedName><definedName name=\"area\">S1!$B$3:$D$4"
                       "</definedName><definedName name=\"cols\">S1!$A:$B</definedName><definedName name=\"two\">"
                       "S1!$A$2,S2!#REF!</definedName></definedNames>"),
            std::string::npos)
      << saved;
}

// A worksheet added since the import gets a part of its own, written from its grid.
TEST_F(Save, AddedWorksheetIsWritten) {
  ASSERT_EQ(importBytes(ssml_test::package({sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}, "")), 0);
  CompactTable_Workbook *book = CompactTable_Workbook_retrieveFromEdr(doc_);
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  ASSERT_NE(info, nullptr);
  info->rowCount = info->rowCapacity = 3;
  info->columnCount = 3;
  info->defaultRowHeight = 15 * 65536 / 72;
  info->defaultColumnChars = 8;
  info->rows = static_cast<CompactTable_RowInfo *>(Pal_Mem_calloc(3, sizeof(CompactTable_RowInfo)));
  info->rowFlags = static_cast<uint16_t *>(Pal_Mem_calloc(3, sizeof(uint16_t)));
  info->columnWidths = static_cast<uint16_t *>(Pal_Mem_calloc(3, sizeof(uint16_t)));
  for (int i = 0; i < 3; i++) {
    info->rows[i].height = info->defaultRowHeight;
    info->columnWidths[i] = 2048;
  }
  info->columnWidths[2] = 3000;
  CompactTable *added = nullptr;
  ASSERT_EQ(CompactTable_create(doc_, &info, &added), 0);
  CompactTable_Worksheet *entry = nullptr;
  ASSERT_EQ(CompactTable_Workbook_addTable(book, added, u"Added", &entry), 0);
  CompactTable_CellAddress b2{1, 1};
  CompactTable_CellData *cell = CompactTable_getCellAtAddress(added, &b2, 1);
  ASSERT_NE(cell, nullptr);
  auto *format = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  format->row = 1;
  format->column = 1;
  format->kind = CompactTable_Value_Double;
  format->sharedString = -1;
  format->value.number = 2.5;
  ASSERT_EQ(CompactTable_appendFormat(&added->cellFormats, format, nullptr), 0);
  std::string out = path("added-sheet.xlsx");
  EXPECT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  const std::string wb = member(out, "xl/workbook.xml");
  EXPECT_NE(wb.find("<sheet name=\"Added\" sheetId=\"2\" r:id=\""), std::string::npos) << wb;
  const std::string part = member(out, "xl/worksheets/sheet2.xml");
  EXPECT_NE(part.find("<cols><col min=\"3\" max=\"3\" width=\"11.71875\" customWidth=\"1\"/></cols><sheetData>"
                      "<row r=\"2\"><c r=\"B2\"><v>2.5</v></c></row></sheetData>"),
            std::string::npos)
      << part;
  EXPECT_NE(member(out, "[Content_Types].xml").find("/xl/worksheets/sheet2.xml"), std::string::npos);
  CompactTable_destroy(added);
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(out), 0);
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByIndex(CompactTable_Workbook_retrieveFromEdr(doc_), 1) != nullptr, true);
}

// Tables keep their names and take the current range and header texts; pivot tables their location.
TEST_F(Save, TablesTakeTheirCurrentRanges) {
  const std::string xml = ssml_test::sheetXml(
      "<sheetData><row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"C3\"><v>2</v></c></row></sheetData>"
      "<tableParts count=\"1\"><tablePart r:id=\"rT\"/></tableParts>");
  const std::string table = std::string("<table ") + ssml_test::kMainNs +
                            " id=\"1\" name=\"T1\" displayName=\"T1\" ref=\"B2:C3\"><autoFilter ref=\"B2:C3\"/>"
                            "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"one\"/>"
                            "<tableColumn id=\"2\" name=\"two_x000a_lines\"/></tableColumns></table>";
  std::string source = save(ssml_test::package(
      {xml}, "", "<si><t>one</t></si><si><t>two\nlines</t></si>",
      {{"xl/worksheets/_rels/sheet1.xml.rels", ssml_test::rels({{"rT", "table", "../tables/table1.xml"}})},
       {"xl/tables/table1.xml", table}}));
  ASSERT_EQ(importPath(source), 0);
  CompactTable *grid = CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook_retrieveFromEdr(doc_), 0);
  ASSERT_NE(grid, nullptr);
  // A row inside the table is refused by the grid; one above it moves it.
  EXPECT_EQ(insertRow(grid, 2), compacttable_err::kInTable);
  ASSERT_EQ(insertRow(grid, 0), 0);
  std::string out = path("table.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  const std::string saved = member(out, "xl/tables/table1.xml");
  EXPECT_NE(saved.find("name=\"T1\" displayName=\"T1\" ref=\"B3:C4\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<tableColumn id=\"1\" name=\"one\"/><tableColumn id=\"2\" name=\"two_x000a_lines\"/>"),
            std::string::npos)
      << saved;
}


// The charts the document read keep their series references and cached points.
TEST_F(Save, CorpusChartsKeepTheirSeries) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string source = qz_test::corpusPath("sheet/poi--test-data_spreadsheet_45540_classic_Header.xlsx");
  ASSERT_EQ(importPath(source), 0);
  std::string out = path("charts.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  std::string chart = member(out, "xl/charts/chart1.xml");
  const std::string values = "<c:f>'Top Six Functions'!$B$8:$B$14</c:f></c:numRef>";
  EXPECT_NE(chart.find("<c:f>'Top Six Functions'!$A$8:$A$14</c:f>"), std::string::npos) << chart;
  EXPECT_NE(chart.find("<c:ptCount val=\"7\"/><c:pt idx=\"0\"><c:v>0.217</c:v></c:pt><c:pt idx=\"1\"><c:v>"
                       "0.16400000000000001</c:v></c:pt>"),
            std::string::npos)
      << chart;
  // A chart whose series the document holds no longer (or not yet) is kept as it was.
  EXPECT_EQ(member(out, "xl/charts/chart2.xml"), member(source, "xl/charts/chart2.xml"));
  (void)values;
}


// A sheet renamed since the import is no longer found in the source workbook by its name: it is written from
// its grid under its new name, and the source part that only the old entry reached goes.
TEST_F(Save, RenamedWorksheetIsWrittenFromItsGrid) {
  ASSERT_EQ(importBytes(ssml_test::package({sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
                                            sheet("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>")},
                                           "")),
            0);
  CompactTable_Worksheet *first = CompactTable_Workbook_getWorksheetByIndex(CompactTable_Workbook_retrieveFromEdr(doc_), 0);
  ASSERT_NE(first, nullptr);
  Pal_Mem_free(first->name);
  first->name = static_cast<char16_t *>(Pal_Mem_malloc(sizeof u"Renamed"));
  std::memcpy(first->name, u"Renamed", sizeof u"Renamed");
  std::vector<std::string> before = grids();
  std::string out = path("renamed.xlsx");
  ASSERT_EQ(saveTo(out), 0);
  EXPECT_EQ(packageFaults(out), "");
  const std::string wb = member(out, "xl/workbook.xml");
  EXPECT_NE(wb.find("<sheet name=\"Renamed\" sheetId=\"1\" r:id=\""), std::string::npos) << wb;
  EXPECT_NE(wb.find("<sheet name=\"S2\" sheetId=\"2\" r:id=\"rId2\"/>"), std::string::npos) << wb;
  dropDocument();
  newDocument();
  ASSERT_EQ(importPath(out), 0);
  EXPECT_EQ(grids(), before);
}

}  // namespace
