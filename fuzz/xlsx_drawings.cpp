// The drawing, legacy drawing, comments and chart-sheet parts of a spreadsheet package: the first byte chooses
// the part, the rest is its XML, imported inside a small package whose worksheet refers to a drawing, a
// legacy drawing and a comments part and whose second sheet is a chart sheet with a drawing of its own; the
// parts not chosen are fixed.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "sheet_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::relationships;
using qz_fuzz::sheetRelationship;

// Wraps the input as one XML part of a spreadsheet package built in memory, then hands the package
// to the spreadsheet importer. The first byte selects which of four parts the input replaces, and
// the constants here fill the other three. The workbook, the worksheet and the relationship parts
// stay the same, so the chosen part is always referred to under the same path. Worksheet and chart
// sheet both point at drawing1.xml, so a drawing taken from the input is referred to from two
// places.
constexpr const char *kDrawing =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor><xdr:from><xdr:col>1"
    "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>"
    "<xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
    "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off "
    "x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></xdr:spPr>"
    "</xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
// Row and Column count from zero, so 0 and 0 mean cell A1, the cell that kComments annotates.
// Change both together, or the note shape and the comment no longer belong to the same cell.
constexpr const char *kVml =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"c1\" type=\"#_x0000_t202\" "
    "style=\"position:absolute;width:108pt;height:59pt;visibility:hidden\" fillcolor=\"#ffffe1\"><v:textbox/>"
    "<x:ClientData ObjectType=\"Note\"><x:Anchor>1, 15, 0, 2, 3, 15, 4, 16</x:Anchor><x:Row>0</x:Row>"
    "<x:Column>0</x:Column></x:ClientData></v:shape></xml>";
// The authorId is a zero-based index into the authors list, so 0 picks its single entry.
constexpr const char *kComments =
    "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>A</author>"
    "</authors><commentList><comment ref=\"A1\" authorId=\"0\"><text><t>n</t></text></comment></commentList>"
    "</comments>";
// The id rD is looked up in the chart sheet's own relationship part, not the worksheet's, although
// both use the same id for the same drawing.
constexpr const char *kChartsheet =
    "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><headerFooter><oddHeader>H"
    "</oddHeader></headerFooter><drawing r:id=\"rD\"/></chartsheet>";


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The selector byte must exist before it is read, and size - 1 would wrap around for an empty
  // input. A one-byte input passes and makes the chosen part empty.
  if (size < 1) return 0;
  WenaxContext *ctx = QzExercise_engine();
  // The remainder must stay in step with the numbers given to part() below. A first byte of 6
  // gives 2, which puts the input in the comments part.
  const int chosen = data[0] % 4;
  std::string xml(reinterpret_cast<const char *>(data + 1), size - 1);
  // Returns the input for the chosen number and the fixed text for the others, so each call yields
  // a complete part either way.
  auto part = [&](int which, const char *fixed) { return chosen == which ? xml : std::string(fixed); };
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::sheetPackageStart();
  // Ids in the XML must match those in the relationship part beside it, such as rD and rV for the
  // worksheet. No worksheet element names rC, so the comments part can be found only through its
  // relationship type.
  members.insert(members.end(), {
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"C\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       relationships(sheetRelationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                     sheetRelationship("rId2", "chartsheet", "chartsheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData><row r=\"1\">"
       "<c r=\"A1\"><v>1</v></c></row></sheetData><drawing r:id=\"rD\"/><legacyDrawing r:id=\"rV\"/></worksheet>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       relationships(sheetRelationship("rD", "drawing", "../drawings/drawing1.xml") +
                     sheetRelationship("rV", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                     sheetRelationship("rC", "comments", "../comments1.xml"))},
      {"xl/drawings/drawing1.xml", part(0, kDrawing)},
      {"xl/drawings/vmlDrawing1.vml", part(1, kVml)},
      {"xl/comments1.xml", part(2, kComments)},
      {"xl/chartsheets/sheet1.xml", part(3, kChartsheet)},
      // The drawing's pictures and charts are looked up among its own relationships, as packages give them.
      {"xl/drawings/_rels/drawing1.xml.rels",
       relationships(sheetRelationship("rId1", "image", "../media/image1.png") +
                     sheetRelationship("rId2", "chart", "../charts/chart1.xml"))},
      {"xl/chartsheets/_rels/sheet1.xml.rels",
       relationships(sheetRelationship("rD", "drawing", "../drawings/drawing1.xml"))},
  });
  // The input becomes the content of a member and is never the archive itself, so changing its
  // bytes changes the XML and not the list of members.
  std::string package = qz_fuzz::storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".xlsx");
  if (input.get() != nullptr) QzExercise_spreadsheetml(ctx, input.release());
  return 0;
}
