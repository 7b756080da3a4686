// Hostile documents built from scratch for every format, and documents grown from corpus templates.
#include "mutate/crafted.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "internal.h"
#include "mutate/binary.h"
#include "mutate/mutate.h"

namespace qz_mutate {

namespace {

constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char *kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

std::string relationships(const std::vector<std::array<std::string, 3>> &list) {
  std::string out = std::string(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"/>";
  return out + "</Relationships>";
}

std::string contentTypes(const std::vector<std::pair<std::string, std::string>> &overrides) {
  std::string out = std::string(kXmlHead) +
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto &o : overrides)
    out += "<Override PartName=\"" + o.first + "\" ContentType=\"application/vnd.openxmlformats-officedocument." + o.second +
           "\"/>";
  return out + "</Types>";
}

std::string repeat(std::string_view one, size_t n) {
  std::string out;
  out.reserve(one.size() * n);
  for (size_t i = 0; i < n; i++) out.append(one);
  return out;
}

// A1-style column letters.
std::string column(size_t c) {
  std::string out;
  for (c++; c > 0; c = (c - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
  return out;
}

// ---- Word-processing -----------------------------------------------------------------------------------

constexpr const char *kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A DOCX with a styles part beside its body.
std::string docxWithStyles(std::string_view body, std::string_view styles) {
  std::vector<Member> members = {
      {"[Content_Types].xml", contentTypes({{"/word/document.xml", "wordprocessingml.document.main+xml"},
                                            {"/word/styles.xml", "wordprocessingml.styles+xml"}})},
      {"_rels/.rels", relationships({{"rId1", "officeDocument", "word/document.xml"}})},
      {"word/_rels/document.xml.rels", relationships({{"rId1", "styles", "styles.xml"}})},
      {"word/document.xml", std::string(kXmlHead) + "<w:document " + kW + "><w:body>" + std::string(body) +
                                "</w:body></w:document>"},
      {"word/styles.xml", std::string(kXmlHead) + "<w:styles " + kW + ">" + std::string(styles) + "</w:styles>"},
  };
  return writeZip(members);
}

std::string docxManySections(size_t n) {
  std::string one =
      "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:cols w:num=\"3\"/></w:sectPr></w:pPr>"
      "<w:r><w:t>section</w:t></w:r></w:p>";
  return docx(repeat(one, n));
}

std::string docxHugePage(size_t) {
  return docx("<w:p><w:r><w:t>page</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"2147483647\" w:h=\"2147483647\"/>"
              "<w:pgMar w:top=\"-2147483648\" w:right=\"2147483647\" w:bottom=\"2147483647\" w:left=\"-2147483648\" "
              "w:header=\"2147483647\" w:footer=\"2147483647\" w:gutter=\"2147483647\"/><w:cols w:num=\"32767\" "
              "w:space=\"2147483647\"/></w:sectPr>");
}

std::string docxHugeSizes(size_t) {
  return docx(runPropertiesBody("<w:sz w:val=\"2147483647\"/><w:spacing w:val=\"2147483647\"/>"
                                "<w:position w:val=\"-2147483648\"/><w:kern w:val=\"2147483647\"/><w:w w:val=\"600\"/>",
                                "Sized") +
              "<w:p><w:pPr><w:ind w:left=\"2147483647\" w:hanging=\"-2147483648\"/><w:spacing w:before=\"2147483647\" "
              "w:line=\"2147483647\" w:lineRule=\"exact\"/></w:pPr><w:r><w:t>indented</w:t></w:r></w:p>");
}

std::string docxHugeSpans(size_t rows) {
  std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"2147483647\" w:type=\"dxa\"/><w:tblInd w:w=\"-2147483648\"/>"
                      "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2147483647\"/><w:gridCol w:w=\"-1\"/></w:tblGrid>";
  for (size_t r = 0; r < rows; r++)
    table += std::string("<w:tr><w:trPr><w:trHeight w:val=\"2147483647\"/></w:trPr><w:tc><w:tcPr><w:gridSpan "
                         "w:val=\"2147483647\"/><w:vMerge") +
             (r == 0 ? " w:val=\"restart\"" : "") + "/></w:tcPr><w:p><w:r><w:t>span</w:t></w:r></w:p></w:tc></w:tr>";
  return docx(table + "</w:tbl><w:p/>");
}

// One row of many cells.
std::string docxWideTable(size_t cells) {
  return docx("<w:tbl><w:tr>" + repeat("<w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>", cells) + "</w:tr></w:tbl><w:p/>");
}

// Styles each based on the one before, and paragraphs in the last.
std::string docxManyStyles(size_t n) {
  std::string styles;
  for (size_t i = 0; i < n; i++)
    styles += "<w:style w:type=\"paragraph\" w:styleId=\"s" + std::to_string(i) + "\"><w:name w:val=\"Style " +
              std::to_string(i) + "\"/>" + (i > 0 ? "<w:basedOn w:val=\"s" + std::to_string(i - 1) + "\"/>" : "") +
              "<w:rPr><w:sz w:val=\"" + std::to_string(8 + i % 40) + "\"/></w:rPr></w:style>";
  std::string body = repeat("<w:p><w:pPr><w:pStyle w:val=\"s" + std::to_string(n - 1) + "\"/></w:pPr><w:r><w:t>styled</w:t></w:r></w:p>", 50);
  return docxWithStyles(body, styles);
}

// List paragraphs at every level, and at levels and lists that do not exist.
std::string docxDeepLists(size_t n) {
  std::string body;
  for (size_t i = 0; i < n; i++) {
    std::string level = i % 7 == 6 ? "2147483647" : std::to_string(i % 9);
    body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + level + "\"/><w:numId w:val=\"" +
            std::string(i % 5 == 4 ? "99999" : "1") + "\"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>";
  }
  return docx(body);
}

// ---- Spreadsheets --------------------------------------------------------------------------------------

constexpr const char *kS = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string xlsxManySheets(size_t n) {
  std::vector<XlsxSheet> sheets(n, XlsxSheet{"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", ""});
  return xlsx(sheets);
}

std::string xlsxManyRows(size_t n) {
  std::string rows;
  for (size_t r = 1; r <= n; r++) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  return xlsx({{rows, "", ""}});
}

std::string xlsxFarCells(size_t) {
  return xlsx({{"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\" ht=\"409\" customHeight=\"1\">"
                "<c r=\"XFD1048576\"><v>2</v></c></row>",
                "", ""}});
}

std::string xlsxHugeMerges(size_t n) {
  std::string merges = "<mergeCells count=\"" + std::to_string(n + 1) + "\"><mergeCell ref=\"A1:XFD1048576\"/>";
  for (size_t i = 0; i < n; i++) merges += "<mergeCell ref=\"" + column(i % 16384) + "2:" + column(i % 16384) + "1048576\"/>";
  return xlsx({{"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", merges + "</mergeCells>", ""}});
}

std::string xlsxHugeSizes(size_t) {
  return xlsx({{"<row r=\"1\" ht=\"1e308\" customHeight=\"1\"><c r=\"A1\"><v>1e308</v></c><c r=\"B1\"><v>-1e308</v></c>"
                "</row><row r=\"2\" ht=\"-1\" customHeight=\"1\" outlineLevel=\"255\"><c r=\"A2\"><v>2</v></c></row>",
                "", "<sheetFormatPr defaultRowHeight=\"1e308\" baseColWidth=\"2147483647\"/><cols><col min=\"1\" "
                "max=\"16384\" width=\"1e308\" customWidth=\"1\"/><col min=\"0\" max=\"4294967295\" width=\"-5\"/></cols>"}});
}

// Cell formats each with a font of its own, and a cell in each.
std::string xlsxManyStyles(size_t n) {
  std::string styles = std::string(kXmlHead) + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  styles += "<fonts count=\"" + std::to_string(n) + "\">";
  for (size_t i = 0; i < n; i++) styles += "<font><sz val=\"" + std::to_string(6 + i % 60) + "\"/><name val=\"Arial\"/></font>";
  styles += "</fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders count=\"1\">"
            "<border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs><cellXfs count=\"" + std::to_string(n) + "\">";
  for (size_t i = 0; i < n; i++) styles += "<xf fontId=\"" + std::to_string(i) + "\" applyFont=\"1\"/>";
  styles += "</cellXfs></styleSheet>";
  std::string rows;
  for (size_t r = 0; r < n; r += 16) {
    rows += "<row r=\"" + std::to_string(r / 16 + 1) + "\">";
    for (size_t c = 0; c < 16 && r + c < n; c++)
      rows += "<c r=\"" + column(c) + std::to_string(r / 16 + 1) + "\" s=\"" + std::to_string(r + c) + "\"><v>1</v></c>";
    rows += "</row>";
  }
  return xlsx({{rows, "", ""}}, styles);
}

// ---- Presentations -------------------------------------------------------------------------------------

constexpr const char *kP = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char *kTreeStart = "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";

std::string textShape(size_t id, std::string_view text, std::string_view offset = "0", std::string_view extent = "914400") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"" + std::string(offset) + "\" y=\"" + std::string(offset) + "\"/><a:ext cx=\"" +
         std::string(extent) + "\" cy=\"" + std::string(extent) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>" +
         std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

std::string pptxManySlides(size_t n) {
  std::vector<std::string> slides;
  for (size_t i = 0; i < n; i++) slides.push_back(textShape(2, "slide " + std::to_string(i)));
  return pptx(slides);
}

std::string pptxManyMasters(size_t n) {
  std::vector<std::string> slides;
  for (size_t i = 0; i < n; i++) slides.push_back(textShape(2, "master " + std::to_string(i)));
  return pptx(slides, n);
}

// Groups in groups, with a shape in the innermost.
std::string pptxDeepGroups(size_t depth) {
  std::string open;
  for (size_t i = 0; i < depth; i++)
    open += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(i + 10) + "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/>"
            "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"1\" y=\"1\"/><a:ext cx=\"914400\" cy=\"914400\"/><a:chOff x=\"0\" "
            "y=\"0\"/><a:chExt cx=\"914399\" cy=\"914399\"/></a:xfrm></p:grpSpPr>";
  return pptx({open + textShape(2, "deep") + repeat("</p:grpSp>", depth)});
}

std::string pptxHugeShapes(size_t) {
  return pptx({textShape(2, "far", "9223372036854775807", "9223372036854775807") +
               textShape(3, "negative", "-9223372036854775808", "-1") + textShape(4, "wide", "0", "2147483647")},
              1, "<p:sldSz cx=\"2147483647\" cy=\"2147483647\"/>");
}

// ---- OpenDocument text ---------------------------------------------------------------------------------

std::string odtDeepLists(size_t depth) {
  return odt(repeat("<text:list><text:list-item>", depth) + "<text:p>deep</text:p>" +
             repeat("</text:list-item></text:list>", depth));
}

std::string odtDeepSections(size_t depth) {
  std::string open;
  for (size_t i = 0; i < depth; i++) open += "<text:section text:name=\"S" + std::to_string(i) + "\">";
  return odt(open + "<text:p>deep</text:p>" + repeat("</text:section>", depth));
}

std::string odtNestedTables(size_t depth) {
  return odt(repeat("<table:table><table:table-column/><table:table-row><table:table-cell>", depth) + "<text:p>deep</text:p>" +
             repeat("</table:table-cell></table:table-row></table:table>", depth));
}

std::string odtWideTable(size_t cells) {
  return odt("<table:table><table:table-column table:number-columns-repeated=\"" + std::to_string(cells) +
             "\"/><table:table-row>" + repeat("<table:table-cell><text:p>c</text:p></table:table-cell>", cells) +
             "</table:table-row></table:table>");
}

// Columns and rows repeated past any sheet, and cells spanning past them.
std::string odtHugeSpans(size_t) {
  return odt("<table:table><table:table-column table:number-columns-repeated=\"1000000000\"/>"
             "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
             "table:number-columns-spanned=\"2147483647\" table:number-rows-spanned=\"2147483647\"><text:p>span</text:p>"
             "</table:table-cell><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
             "</table:table>");
}

std::string odtManyStyles(size_t n) {
  std::string styles;
  for (size_t i = 0; i < n; i++)
    styles += "<style:style style:name=\"P" + std::to_string(i) + "\" style:family=\"paragraph\"" +
              (i > 0 ? " style:parent-style-name=\"P" + std::to_string(i - 1) + "\"" : "") +
              "><style:text-properties fo:font-size=\"" + std::to_string(6 + i % 40) + "pt\"/></style:style>";
  return odt(repeat("<text:p text:style-name=\"P" + std::to_string(n - 1) + "\">styled</text:p>", 50), styles);
}

std::string odtHugeSizes(size_t) {
  return odt("<text:p text:style-name=\"Big\">big</text:p><text:p text:style-name=\"Far\">far</text:p>",
             "<style:style style:name=\"Big\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"1e308pt\" "
             "fo:letter-spacing=\"99999999in\"/></style:style><style:style style:name=\"Far\" style:family=\"paragraph\">"
             "<style:paragraph-properties fo:margin-left=\"-99999999in\" fo:text-indent=\"2147483647cm\" "
             "fo:line-height=\"1e300%\"/></style:style>");
}

// ---- Text formats --------------------------------------------------------------------------------------

std::string csvWideRow(size_t fields) {
  std::string out;
  for (size_t i = 0; i < fields; i++) (out += std::to_string(i % 1000)) += ',';
  out.back() = '\n';
  return out + "1,2,3\n";
}

std::string csvManyRows(size_t rows) {
  std::string out;
  for (size_t r = 0; r < rows; r++) out += std::to_string(r) + ",text " + std::to_string(r % 97) + "," + std::to_string(r * 0.5) + "\n";
  return out;
}

std::string csvLongField(size_t letters) {
  std::string out = "a,\"";
  for (size_t i = 0; i < letters; i++) out.push_back(static_cast<char>('a' + i % 26));
  return out + "\",b\n1,2,3\n";
}

// Line ends of every kind, n records of them after a quoted field that holds line ends. A quoted line end is
// read as a no-break space, so the field is one line as wide as its count: it holds a fortieth of them, or its
// column would stretch every one of the n records over as many pages as it is wide.
std::string csvLineEnds(size_t n) {
  return "\"" + std::string(n / 40, '\n') + "\",x\r\r\r" + repeat("a\rb\r", n) + "\n";
}

std::string htmlDeep(std::string_view open, std::string_view close, size_t depth) {
  return "<!DOCTYPE html><html><body>" + repeat(open, depth) + "deep" + repeat(close, depth) + "</body></html>";
}
std::string htmlDeepDivs(size_t depth) { return htmlDeep("<div>", "</div>", depth); }
std::string htmlDeepTables(size_t depth) { return htmlDeep("<table><tr><td>", "</td></tr></table>", depth); }
std::string htmlDeepLists(size_t depth) { return htmlDeep("<ul><li>", "</li></ul>", depth); }
std::string htmlUnclosed(size_t n) { return "<html><body>" + repeat("<p><b><font size=7>x", n) + "</body></html>"; }

std::string htmlHugeSpans(size_t rows) {
  std::string out = "<html><body><table border=\"2147483647\" cellpadding=\"-2147483648\" width=\"99999999999\">";
  for (size_t r = 0; r < rows; r++)
    out += "<tr height=\"2147483647\"><td colspan=\"2147483647\" rowspan=\"65535\">a</td><td colspan=\"0\" "
           "rowspan=\"-1\" width=\"1e308\">b</td></tr>";
  return out + "</table><img width=\"2147483647\" height=\"2147483647\" src=\"none.png\"></body></html>";
}

std::string htmlWideTable(size_t columns) {
  std::string row = "<tr>" + repeat("<td>c</td>", columns) + "</tr>";
  return "<html><body><table>" + repeat(row, 20) + "</table></body></html>";
}

// Paragraphs one after another, with the line ends between them as texts of their own.
std::string htmlManyParagraphs(size_t n) { return "<html><body>" + repeat("<p>paragraph</p>\n", n) + "</body></html>"; }

std::string textLongLine(size_t letters) {
  std::string out;
  out.reserve(letters + 1);
  for (size_t i = 0; i < letters; i++) out.push_back(static_cast<char>('a' + i % 26));
  return out + "\n";
}

std::string textManyLines(size_t n) { return repeat("line\n", n); }

std::string textControls(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out.push_back(static_cast<char>(i % 32));
  return out;
}

// ---- XLS -----------------------------------------------------------------------------------------------

// A FONT record of Arial at the height (in twentieths of a point), upright, of normal weight.
std::string xlsFont(uint32_t height) {
  std::string font;
  put16(font, height);
  put16(font, 0);
  put16(font, 0x7FFF);
  put16(font, 400);
  put16(font, 0);
  font += std::string(4, '\0');
  font += std::string("\x05\x00", 2) + "Arial";
  return biffRecord(0x0031, font);
}

std::string number(uint32_t row, uint32_t col, double value) {
  std::string body;
  put16(body, row);
  put16(body, col);
  put16(body, 16);
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  body.append(bytes, 8);
  return biffRecord(0x0203, body);
}

std::string dimensions(uint32_t rows, uint32_t cols) {
  std::string body;
  put32(body, 0);
  put32(body, rows);
  put16(body, 0);
  put16(body, cols);
  put16(body, 0);
  return biffRecord(0x0200, body);
}

std::string xlsManySheets(size_t n) { return xls(std::vector<std::string>(n, dimensions(1, 1) + number(0, 0, 1))); }

std::string xlsManyRows(size_t n) {
  std::string records = dimensions(static_cast<uint32_t>(n), 2);
  for (size_t r = 0; r < n; r++) records += number(static_cast<uint32_t>(r), static_cast<uint32_t>(r % 2), static_cast<double>(r));
  return xls({records});
}

std::string xlsHugeMerges(size_t n) {
  std::string records = dimensions(65536, 256) + number(0, 0, 1);
  // MERGEDCELLS holds at most 1026 ranges a record.
  for (size_t done = 0; done < n;) {
    size_t count = std::min<size_t>(1026, n - done);
    std::string body;
    put16(body, static_cast<uint32_t>(count));
    for (size_t k = 0; k < count; k++, done++) {
      put16(body, done == 0 ? 0 : static_cast<uint32_t>(done % 65536));
      put16(body, 0xFFFF);
      put16(body, 0);
      put16(body, done == 0 ? 0x00FF : 0xFFFF);
    }
    records += biffRecord(0x00E5, body);
  }
  return xls({records});
}

std::string xlsManyStyles(size_t n) {
  std::string extra;
  for (size_t i = 0; i < n; i++) extra += xlsFont(static_cast<uint32_t>(20 * (6 + i % 60)));
  for (size_t i = 0; i < n; i++) {
    std::string xf;
    put16(xf, static_cast<uint32_t>(5 + i % 4000));
    put16(xf, static_cast<uint32_t>(i % 50));
    put16(xf, 0x0001);
    xf += std::string(14, '\0');
    extra += biffRecord(0x00E0, xf);
  }
  std::string records = dimensions(static_cast<uint32_t>(n), 1);
  for (size_t r = 0; r < n; r++) {
    std::string body;
    put16(body, static_cast<uint32_t>(r));
    put16(body, 0);
    put16(body, static_cast<uint32_t>(17 + r));
    char bytes[8];
    double v = static_cast<double>(r);
    std::memcpy(bytes, &v, 8);
    body.append(bytes, 8);
    records += biffRecord(0x0203, body);
  }
  return xls({records}, extra);
}

std::string xlsHugeSizes(size_t) {
  std::string col;
  put16(col, 0);
  put16(col, 0xFFFF);
  put16(col, 0xFFFF);
  put16(col, 0xFFFF);
  put16(col, 0);
  put16(col, 0);
  std::string row;
  put16(row, 0);
  put16(row, 0);
  put16(row, 0xFFFF);
  put16(row, 0x7FFF);
  put16(row, 0);
  put16(row, 0);
  put16(row, 0x0140);
  put16(row, 0xFFFF);
  std::string width;
  put16(width, 0xFFFF);
  return xls({biffRecord(0x0055, width) + biffRecord(0x007D, col) + dimensions(0xFFFFFFFF, 0xFFFF) +
              biffRecord(0x0208, row) + number(0xFFFF, 0xFF, 1e308)});
}

// ---- Growing templates ---------------------------------------------------------------------------------

// The UTF-16 name of a directory entry, for ordering.
std::u16string rawName(const std::string &raw) {
  std::u16string out;
  size_t bytes = std::min<size_t>(get16(raw, 64), 64);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char16_t c = static_cast<char16_t>(get16(raw, i));
    if (c == 0) break;
    out.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
  }
  return out;
}

// The children of a storage linked again as a balanced tree in the order compound files keep names in
// (shorter first, then by their upper case), all black.
void relinkChildren(Compound &c, size_t storage, std::vector<size_t> children) {
  std::sort(children.begin(), children.end(), [&](size_t a, size_t b) {
    std::u16string x = rawName(c.entries[a].raw), y = rawName(c.entries[b].raw);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  std::function<uint32_t(size_t, size_t)> build = [&](size_t lo, size_t hi) -> uint32_t {
    if (lo >= hi) return 0xFFFFFFFF;
    size_t mid = (lo + hi) / 2;
    std::string &raw = c.entries[children[mid]].raw;
    raw[67] = 1;
    set32(raw, 68, build(lo, mid));
    set32(raw, 72, build(mid + 1, hi));
    return static_cast<uint32_t>(children[mid]);
  };
  set32(c.entries[storage].raw, 76, build(0, children.size()));
}

std::string utf16Name(std::string_view name) {
  std::string raw(kDirectoryEntryBytes, '\0');
  for (size_t i = 0; i < name.size() && i < 31; i++) set16(raw, 2 * i, static_cast<uint8_t>(name[i]));
  set16(raw, 64, static_cast<uint32_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
  return raw;
}

// An HWP file with its first section copied into many: the body text's storage gains the streams and the
// document properties say how many there are.
bool growHwp(std::string_view file, size_t copies, std::string *out) {
  Compound c;
  if (!readCompound(file, &c) || compoundFormat(c) != CompoundFormat::Hwp) return false;
  int section = findEntry(c, "BodyText/Section0");
  int info = findEntry(c, "DocInfo");
  int header = findEntry(c, "FileHeader");
  if (section < 0 || info < 0) return false;
  size_t storage = 0;
  for (size_t i = 0; i < c.entries.size(); i++)
    if (c.entries[i].type == 1 && c.entries[i].path == "BodyText") storage = i;
  if (storage == 0) return false;
  std::vector<size_t> children;
  for (size_t i = 0; i < c.entries.size(); i++)
    if (c.entries[i].path.starts_with("BodyText/")) children.push_back(i);
  size_t first = children.size();
  for (size_t k = first; k < first + copies; k++) {
    CompoundEntry e = c.entries[static_cast<size_t>(section)];
    std::string raw = utf16Name("Section" + std::to_string(k));
    raw.replace(66, 62, e.raw.substr(66, 62));
    e.raw = raw;
    e.path = "BodyText/Section" + std::to_string(k);
    c.entries.push_back(std::move(e));
    children.push_back(c.entries.size() - 1);
  }
  relinkChildren(c, storage, children);
  // The section count of the document properties.
  std::string &fileHeader = c.entries[static_cast<size_t>(header)].data;
  bool compressed = fileHeader.size() >= 40 && (get32(fileHeader, 36) & 1) != 0;
  std::string records;
  std::string &docInfo = c.entries[static_cast<size_t>(info)].data;
  if (compressed ? !inflateRawStream(docInfo, &records, kMostStreamBytes) : (records = docInfo, false)) return false;
  std::vector<BinaryRecord> list = scanHwp(records);
  if (!list.empty() && list[0].type == 0x10 && list[0].bodyBytes >= 2)
    set16(records, list[0].at + list[0].headerBytes, static_cast<uint32_t>(std::min<size_t>(first + copies, 0xFFFF)));
  docInfo = compressed ? deflateRawStream(records) : records;
  *out = writeCompound(c);
  return true;
}

// An HWPX package with its first section copied into many, each listed in the manifest and the spine.
bool growHwpx(std::string_view file, size_t copies, std::string *out) {
  std::vector<Member> members;
  if (!readZip(file, &members)) return false;
  int manifest = -1, section = -1, header = -1;
  for (size_t i = 0; i < members.size(); i++) {
    if (members[i].name == "Contents/content.hpf") manifest = static_cast<int>(i);
    if (members[i].name == "Contents/section0.xml") section = static_cast<int>(i);
    if (members[i].name == "Contents/header.xml") header = static_cast<int>(i);
  }
  if (manifest < 0 || section < 0) return false;
  std::string &hpf = members[static_cast<size_t>(manifest)].data;
  size_t items = hpf.find("</opf:manifest>"), spine = hpf.find("</opf:spine>");
  if (items == std::string::npos || spine == std::string::npos || spine < items) return false;
  std::string more, refs;
  std::vector<Member> sections;
  for (size_t k = 1; k <= copies; k++) {
    std::string n = std::to_string(k);
    more += "<opf:item id=\"section" + n + "\" href=\"Contents/section" + n + ".xml\" media-type=\"application/xml\"/>";
    refs += "<opf:itemref idref=\"section" + n + "\" linear=\"yes\"/>";
    sections.push_back({"Contents/section" + n + ".xml", members[static_cast<size_t>(section)].data});
  }
  hpf.insert(spine, refs);
  hpf.insert(items, more);
  if (header >= 0) {
    std::string &h = members[static_cast<size_t>(header)].data;
    size_t at = h.find("secCnt=\"");
    if (at != std::string::npos) {
      size_t end = h.find('"', at + 8);
      if (end != std::string::npos) h.replace(at + 8, end - at - 8, std::to_string(copies + 1));
    }
  }
  for (Member &m : sections) members.push_back(std::move(m));
  *out = writeZip(members);
  return true;
}

// A PPT with its first slide copied into many: the copies go at the end of the stream, a group of persist
// entries names them, the slide list gains one entry for each and the edit record's seed passes them.
bool growPpt(std::string_view file, size_t copies, std::string *out) {
  Compound c;
  if (!readCompound(file, &c) || compoundFormat(c) != CompoundFormat::Ppt) return false;
  int main = findEntry(c, "PowerPoint Document"), user = findEntry(c, "Current User");
  if (user < 0) return false;
  std::string &s = c.entries[static_cast<size_t>(main)].data;
  std::string &cu = c.entries[static_cast<size_t>(user)].data;
  if (cu.size() < 20 || get32(cu, 16) + 8 > s.size()) return false;
  copies = std::min<size_t>(copies, 4095);
  std::vector<BinaryRecord> records = scanOfficeArt(s);
  size_t editAt = get32(cu, 16);
  if (get16(s, editAt + 2) != 0x0FF5 || get32(s, editAt + 4) < 28) return false;
  uint32_t seed = get32(s, editAt + 8 + 20);
  size_t directoryAt = get32(s, editAt + 8 + 12);
  if (directoryAt + 12 > s.size() || get16(s, directoryAt + 2) != 0x1772) return false;
  // The persist id of the first slide, its offset by the directory, and the slide list that holds it.
  int list = -1, persist = -1;
  for (size_t i = 0; i < records.size(); i++) {
    const BinaryRecord &r = records[i];
    if (r.type == 0x0FF0 && (get16(s, r.at) >> 4) == 0 && list < 0) list = static_cast<int>(i);
    if (r.type == 0x03F3 && list >= 0 && persist < 0 && r.parent == list) persist = static_cast<int>(i);
  }
  if (list < 0 || persist < 0) return false;
  uint32_t slideId = get32(s, records[static_cast<size_t>(persist)].at + 8);
  size_t slideAt = SIZE_MAX;
  size_t dirEnd = directoryAt + 8 + get32(s, directoryAt + 4);
  for (size_t at = directoryAt + 8; at + 4 <= dirEnd && at + 4 <= s.size();) {
    uint32_t head = get32(s, at);
    uint32_t id = head & 0xFFFFF, count = head >> 20;
    at += 4;
    for (uint32_t k = 0; k < count && at + 4 <= dirEnd; k++, at += 4)
      if (id + k == slideId) slideAt = get32(s, at);
  }
  if (slideAt == SIZE_MAX || slideAt + 8 > s.size() || get16(s, slideAt + 2) != 0x03EE) return false;
  std::string slide = s.substr(slideAt, 8 + get32(s, slideAt + 4));
  // The copies at the end; their persist entries in the directory; their list entries after the first.
  std::string entries;
  put32(entries, seed | static_cast<uint32_t>(copies) << 20);
  std::string listEntries;
  const BinaryRecord &first = records[static_cast<size_t>(persist)];
  std::string firstEntry = s.substr(first.at, 8 + first.bodyBytes);
  size_t end = s.size();
  for (size_t k = 0; k < copies; k++) {
    put32(entries, static_cast<uint32_t>(end + k * slide.size()));
    std::string entry = firstEntry;
    set32(entry, 8, seed + static_cast<uint32_t>(k));
    if (entry.size() >= 8 + 16) set32(entry, 8 + 12, 0x1000 + static_cast<uint32_t>(k));
    listEntries += entry;
  }
  s += repeat(slide, copies);
  set32(s, editAt + 8 + 20, seed + static_cast<uint32_t>(copies));
  // Each insertion moves the offsets past it, the new entries' among them.
  std::vector<BinaryRecord> now = scanOfficeArt(s);
  auto find = [&](auto test) {
    for (size_t i = 0; i < now.size(); i++)
      if (test(now[i])) return static_cast<int>(i);
    return -1;
  };
  int dirIndex = find([&](const BinaryRecord &r) { return r.at == directoryAt; });
  if (dirIndex < 0) return false;
  s = pptSplice(s, &cu, dirEnd, dirEnd, entries, now, dirIndex);
  now = scanOfficeArt(s);
  int listIndex = find([&](const BinaryRecord &r) { return r.type == 0x0FF0 && (get16(s, r.at) >> 4) == 0; });
  if (listIndex < 0) return false;
  size_t listEnd = now[static_cast<size_t>(listIndex)].at + 8 + now[static_cast<size_t>(listIndex)].bodyBytes;
  s = pptSplice(s, &cu, listEnd, listEnd, listEntries, now, listIndex);
  *out = writeCompound(c);
  return true;
}

}  // namespace

std::string biffRecord(uint32_t type, std::string_view body) {
  std::string out;
  put16(out, type);
  put16(out, static_cast<uint32_t>(body.size()));
  out.append(body);
  return out;
}

std::string xlsx(const std::vector<XlsxSheet> &sheets, std::string_view stylesXml) {
  std::vector<std::pair<std::string, std::string>> overrides = {{"/xl/workbook.xml", "spreadsheetml.sheet.main+xml"}};
  std::vector<std::array<std::string, 3>> rels;
  std::string list;
  std::vector<Member> parts;
  for (size_t i = 0; i < sheets.size(); i++) {
    std::string n = std::to_string(i + 1);
    overrides.push_back({"/xl/worksheets/sheet" + n + ".xml", "spreadsheetml.worksheet+xml"});
    rels.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
    list += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", std::string(kXmlHead) + "<worksheet " + kS + ">" +
                                                              sheets[i].before + "<sheetData>" + sheets[i].data +
                                                              "</sheetData>" + sheets[i].after + "</worksheet>"});
  }
  if (!stylesXml.empty()) {
    overrides.push_back({"/xl/styles.xml", "spreadsheetml.styles+xml"});
    rels.push_back({"rIdS", "styles", "styles.xml"});
    parts.push_back({"xl/styles.xml", std::string(stylesXml)});
  }
  std::vector<Member> members = {
      {"[Content_Types].xml", contentTypes(overrides)},
      {"_rels/.rels", relationships({{"rId1", "officeDocument", "xl/workbook.xml"}})},
      {"xl/workbook.xml", std::string(kXmlHead) + "<workbook " + kS + "><sheets>" + list + "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", relationships(rels)},
  };
  for (Member &m : parts) members.push_back(std::move(m));
  return writeZip(members);
}

std::string pptx(const std::vector<std::string> &slideTrees, size_t masters, std::string_view slideSize) {
  masters = std::max<size_t>(masters, 1);
  const std::string theme =
      std::string(kXmlHead) +
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
      "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
      "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr "
      "val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr "
      "val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr "
      "val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr "
      "val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>"
      "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
      "</a:majorFont><a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
      "</a:fontScheme></a:themeElements></a:theme>";
  const std::string clrMap =
      "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
      "folHlink=\"folHlink\"/>";
  std::vector<std::pair<std::string, std::string>> overrides = {
      {"/ppt/presentation.xml", "presentationml.presentation.main+xml"}, {"/ppt/theme/theme1.xml", "theme+xml"}};
  std::vector<std::array<std::string, 3>> rels = {{"rIdT", "theme", "theme/theme1.xml"}};
  std::vector<Member> parts = {{"ppt/theme/theme1.xml", theme}};
  std::string masterList, slideList;
  for (size_t m = 1; m <= masters; m++) {
    std::string n = std::to_string(m);
    overrides.push_back({"/ppt/slideMasters/slideMaster" + n + ".xml", "presentationml.slideMaster+xml"});
    overrides.push_back({"/ppt/slideLayouts/slideLayout" + n + ".xml", "presentationml.slideLayout+xml"});
    rels.push_back({"rIdM" + n, "slideMaster", "slideMasters/slideMaster" + n + ".xml"});
    masterList += "<p:sldMasterId id=\"" + std::to_string(2147483647 + m) + "\" r:id=\"rIdM" + n + "\"/>";
    parts.push_back({"ppt/slideMasters/slideMaster" + n + ".xml",
                     std::string(kXmlHead) + "<p:sldMaster " + kP + "><p:cSld><p:spTree>" + kTreeStart +
                         textShape(2, "master " + n) + "</p:spTree></p:cSld>" + clrMap +
                         "<p:sldLayoutIdLst><p:sldLayoutId id=\"" + std::to_string(2147483647 + masters + m) +
                         "\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>"});
    parts.push_back({"ppt/slideMasters/_rels/slideMaster" + n + ".xml.rels",
                     relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout" + n + ".xml"},
                                    {"rId2", "theme", "../theme/theme1.xml"}})});
    parts.push_back({"ppt/slideLayouts/slideLayout" + n + ".xml",
                     std::string(kXmlHead) + "<p:sldLayout " + kP + "><p:cSld><p:spTree>" + kTreeStart +
                         "</p:spTree></p:cSld></p:sldLayout>"});
    parts.push_back({"ppt/slideLayouts/_rels/slideLayout" + n + ".xml.rels",
                     relationships({{"rId1", "slideMaster", "../slideMasters/slideMaster" + n + ".xml"}})});
  }
  for (size_t i = 0; i < slideTrees.size(); i++) {
    std::string n = std::to_string(i + 1);
    std::string layout = std::to_string(i % masters + 1);
    overrides.push_back({"/ppt/slides/slide" + n + ".xml", "presentationml.slide+xml"});
    rels.push_back({"rIdS" + n, "slide", "slides/slide" + n + ".xml"});
    slideList += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
    parts.push_back({"ppt/slides/slide" + n + ".xml", std::string(kXmlHead) + "<p:sld " + kP + "><p:cSld><p:spTree>" +
                                                          kTreeStart + slideTrees[i] + "</p:spTree></p:cSld></p:sld>"});
    parts.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                     relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout" + layout + ".xml"}})});
  }
  std::vector<Member> members = {
      {"[Content_Types].xml", contentTypes(overrides)},
      {"_rels/.rels", relationships({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml",
       std::string(kXmlHead) + "<p:presentation " + kP + "><p:sldMasterIdLst>" + masterList + "</p:sldMasterIdLst>" +
           (slideList.empty() ? "" : "<p:sldIdLst>" + slideList + "</p:sldIdLst>") +
           (slideSize.empty() ? std::string("<p:sldSz cx=\"9144000\" cy=\"6858000\"/>") : std::string(slideSize)) +
           "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels", relationships(rels)},
  };
  for (Member &m : parts) members.push_back(std::move(m));
  return writeZip(members);
}

std::string odt(std::string_view bodyXml, std::string_view automaticStyles) {
  constexpr const char *kO =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\"";
  std::vector<Member> members = {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"META-INF/manifest.xml",
       std::string(kXmlHead) +
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
           "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
      {"content.xml", std::string(kXmlHead) + "<office:document-content " + kO + "><office:automatic-styles>" +
                          std::string(automaticStyles) + "</office:automatic-styles><office:body><office:text>" +
                          std::string(bodyXml) + "</office:text></office:body></office:document-content>"},
  };
  // Stored, as the format wants its mimetype member.
  return writeZip(members, false);
}

std::string xls(const std::vector<std::string> &sheetRecords, std::string_view globalsExtra) {
  auto bof = [](uint32_t kind) {
    std::string body;
    put16(body, 0x0600);
    put16(body, kind);
    put16(body, 0x0DBB);
    put16(body, 0x07CC);
    put32(body, 0);
    put32(body, 6);
    return biffRecord(0x0809, body);
  };
  std::string codepage;
  put16(codepage, 1200);
  std::string globals = bof(0x0005) + biffRecord(0x0042, codepage);
  // Four fonts (the fifth index is never used), sixteen style formats and one cell format.
  for (int i = 0; i < 4; i++) globals += xlsFont(200);
  for (int i = 0; i < 17; i++) {
    std::string xf;
    put16(xf, 0);
    put16(xf, 0);
    put16(xf, i < 16 ? 0xFFF5 : 0x0001);
    xf += std::string(14, '\0');
    globals += biffRecord(0x00E0, xf);
  }
  globals += std::string(globalsExtra);
  // BOUNDSHEET records hold each sheet's offset, known once the globals' size is.
  std::vector<std::string> names;
  size_t sheetsBytes = 0;
  for (size_t i = 0; i < sheetRecords.size(); i++) {
    names.push_back("S" + std::to_string(i + 1));
    sheetsBytes += 4 + 8 + names.back().size();
  }
  std::string eof = biffRecord(0x000A, "");
  size_t at = globals.size() + sheetsBytes + eof.size();
  std::string sheets, bodies;
  for (size_t i = 0; i < sheetRecords.size(); i++) {
    std::string body;
    put32(body, static_cast<uint32_t>(at + bodies.size()));
    body += std::string("\0\0", 2);
    body.push_back(static_cast<char>(names[i].size()));
    body.push_back('\0');
    body += names[i];
    sheets += biffRecord(0x0085, body);
    bodies += bof(0x0010) + sheetRecords[i] + eof;
  }
  Compound c;
  CompoundEntry root, book;
  root.raw = utf16Name("Root Entry");
  root.type = 5;
  root.raw[66] = 5;
  root.raw[67] = 1;
  set32(root.raw, 68, 0xFFFFFFFF);
  set32(root.raw, 72, 0xFFFFFFFF);
  set32(root.raw, 76, 1);
  book.raw = utf16Name("Workbook");
  book.type = 2;
  book.raw[66] = 2;
  book.raw[67] = 1;
  for (size_t k : {68, 72, 76}) set32(book.raw, k, 0xFFFFFFFF);
  book.data = globals + sheets + eof + bodies;
  book.path = "Workbook";
  c.entries = {root, book};
  return writeCompound(c);
}

std::vector<Grown> grow(std::string_view file, std::string_view extension, size_t copies) {
  std::string out;
  if (extension == ".hwp" && growHwp(file, copies, &out)) return {{"sections", out}};
  if (extension == ".hwpx" && growHwpx(file, copies, &out)) return {{"sections", out}};
  if (extension == ".ppt" && growPpt(file, copies, &out)) return {{"slides", out}};
  return {};
}

const std::vector<CraftedFile> &craftedFiles() {
  static const std::vector<CraftedFile> kFiles = {
      {"nested-tables.docx", [](size_t n) { return docx(nestedTablesBody(static_cast<int>(n))); }, 2000},
      {"long-word.docx", [](size_t n) { return docx(longWordBody(n)); }, 1000000},
      {"nested-links.docx", [](size_t n) { return docx(nestedLinksBody(static_cast<int>(n))); }, 5000},
      {"many-sections.docx", docxManySections, 3000},
      {"many-styles.docx", docxManyStyles, 5000},
      {"deep-lists.docx", docxDeepLists, 5000},
      {"huge-page.docx", docxHugePage, 1},
      {"huge-sizes.docx", docxHugeSizes, 1},
      {"huge-spans.docx", docxHugeSpans, 500},
      {"wide-table.docx", docxWideTable, 20000},
      {"many-sheets.xlsx", xlsxManySheets, 1000},
      {"many-rows.xlsx", xlsxManyRows, 100000},
      {"far-cells.xlsx", xlsxFarCells, 1},
      {"huge-merges.xlsx", xlsxHugeMerges, 2000},
      {"huge-sizes.xlsx", xlsxHugeSizes, 1},
      {"many-styles.xlsx", xlsxManyStyles, 20000},
      {"many-slides.pptx", pptxManySlides, 1000},
      {"many-masters.pptx", pptxManyMasters, 200},
      {"deep-groups.pptx", pptxDeepGroups, 2000},
      {"huge-shapes.pptx", pptxHugeShapes, 1},
      {"deep-lists.odt", odtDeepLists, 2000},
      {"deep-sections.odt", odtDeepSections, 2000},
      {"nested-tables.odt", odtNestedTables, 1000},
      {"huge-spans.odt", odtHugeSpans, 1},
      {"wide-table.odt", odtWideTable, 20000},
      {"many-styles.odt", odtManyStyles, 5000},
      {"huge-sizes.odt", odtHugeSizes, 1},
      {"wide-row.csv", csvWideRow, 20000},
      {"many-rows.csv", csvManyRows, 50000},
      {"long-field.csv", csvLongField, 4000000},
      {"line-ends.csv", csvLineEnds, 40000},
      {"deep-divs.html", htmlDeepDivs, 20000},
      {"deep-tables.html", htmlDeepTables, 5000},
      {"deep-lists.html", htmlDeepLists, 10000},
      {"unclosed.html", htmlUnclosed, 20000},
      {"huge-spans.html", htmlHugeSpans, 200},
      {"wide-table.html", htmlWideTable, 2000},
      {"many-paragraphs.html", htmlManyParagraphs, 100000},
      {"long-line.txt", textLongLine, 2000000},
      {"many-lines.txt", textManyLines, 300000},
      {"controls.txt", textControls, 100000},
      {"many-sheets.xls", xlsManySheets, 1000},
      {"many-rows.xls", xlsManyRows, 65536},
      {"huge-merges.xls", xlsHugeMerges, 5000},
      {"many-styles.xls", xlsManyStyles, 4000},
      {"huge-sizes.xls", xlsHugeSizes, 1},
  };
  return kFiles;
}

}  // namespace qz_mutate
