// XLSX workbooks through the library API. Text-mode loads (the grid built, each cell formatted and exported
// as text) of a generated 100,000 × 10 sheet with a height on every row, of its 50,000-row half and of the
// corpus's many-merges workbook, beside expat parsing the same worksheet parts with empty handlers: the
// counters give the load over expat and the 100,000-row load over the 50,000-row one. Then whole PDF
// conversions of the many-merges and stress workbooks and of a generated 100,000-cell sheet beside the office
// suite's conversion of the same files, when it is installed.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert_road.h"

namespace {

namespace fs = std::filesystem;

std::string gDirectory;
TaveloLib *gLib = nullptr;
double gLoad50k = 0, gLoad100k = 0;

std::string corpus(const char *name) { return std::string(QZ_CORPUS_DIR) + "/sheet/" + name; }

// A workbook of one sheet with rows × columns numbers, every row with a custom height, zipped by the zip
// tool; its worksheet part is kept beside it for expat.
bool makeWorkbook(const std::string &path, int rows, int columns) {
  std::string root = path + ".d";
  fs::create_directories(root + "/_rels");
  fs::create_directories(root + "/xl/_rels");
  fs::create_directories(root + "/xl/worksheets");
  std::ofstream(root + "/[Content_Types].xml")
      << "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
         "PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
         "PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
  const char *rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::ofstream(root + "/_rels/.rels")
      << "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"" << rel << "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  std::ofstream(root + "/xl/_rels/workbook.xml.rels")
      << "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"" << rel << "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  std::ofstream(root + "/xl/workbook.xml")
      << "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
         "name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  {
    std::ofstream sheet(root + "/xl/worksheets/sheet1.xml");
    sheet << "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; r++) {
      sheet << "<row r=\"" << r << "\" ht=\"" << 12 + r % 7 << "\" customHeight=\"1\">";
      for (int c = 0; c < columns; c++)
        sheet << "<c r=\"" << static_cast<char>('A' + c % 26) << r << "\"><v>" << r * 10 + c << "</v></c>";
      sheet << "</row>";
    }
    sheet << "</sheetData></worksheet>";
  }
  std::string command = "cd '" + root + "' && zip -qr '" + path + "' . >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The worksheet parts of a package, extracted by the unzip tool into one file each.
std::vector<std::string> worksheetParts(const std::string &package) {
  std::string out = package + ".parts";
  fs::create_directories(out);
  std::string command = "unzip -qo '" + package + "' 'xl/worksheets/*.xml' -d '" + out + "' >/dev/null 2>&1";
  std::vector<std::string> parts;
  if (std::system(command.c_str()) != 0) return parts;
  for (const auto &e : fs::directory_iterator(out + "/xl/worksheets"))
    if (e.path().extension() == ".xml") parts.push_back(e.path().string());
  return parts;
}

void XMLCALL noStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL noEnd(void *, const XML_Char *) {}
void XMLCALL noText(void *, const XML_Char *, int) {}

double expatSeconds(const std::vector<std::string> &parts) {
  double start = bench_road::wallSeconds();
  for (const std::string &part : parts) {
    std::ifstream in(part, std::ios::binary);
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetElementHandler(parser, noStart, noEnd);
    XML_SetCharacterDataHandler(parser, noText);
    std::vector<char> buffer(1 << 16);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (XML_Parse(parser, buffer.data(), static_cast<int>(in.gcount()), 0) == XML_STATUS_ERROR) break;
    }
    XML_Parse(parser, nullptr, 0, 1);
    XML_ParserFree(parser);
  }
  return bench_road::wallSeconds() - start;
}

void textLoad(benchmark::State &state, const std::string &path) {
  std::vector<std::string> parts = worksheetParts(path);
  double ours = 0, cpu = 0, floor = 0;
  for (auto _ : state) {
    if (!bench_road::timeTextLoad(state, gLib, path, &ours, &cpu)) return;
    floor += expatSeconds(parts);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["load_s"] = ours / n;
  // The load's threads wait for each other and for the machine's other work: its CPU time shows the work.
  state.counters["load_cpu_s"] = cpu / n;
  state.counters["expat_s"] = floor / n;
  if (floor > 0) state.counters["over_expat"] = ours / floor;
  if (path.find("rows50000") != std::string::npos) gLoad50k = ours / n;
  if (path.find("rows100000") != std::string::npos) {
    gLoad100k = ours / n;
    if (gLoad50k > 0) state.counters["over_50000_rows"] = gLoad100k / gLoad50k;
  }
}

void convert(benchmark::State &state, const std::string &path) {
  bench_road::convertBesidePeer(state, gLib, gDirectory, path);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!bench_road::startLibrary("xlsx", &gDirectory, &gLib)) return 1;
  std::string half = gDirectory + "/rows50000.xlsx", whole = gDirectory + "/rows100000.xlsx",
              cells = gDirectory + "/cells100000.xlsx";
  if (!makeWorkbook(half, 50000, 10) || !makeWorkbook(whole, 100000, 10) || !makeWorkbook(cells, 10000, 10)) {
    std::fprintf(stderr, "xlsx_bench: the generated workbooks could not be zipped\n");
    return 1;
  }
  const std::string merges = corpus("poi--test-data_spreadsheet_57893-many-merges.xlsx");
  const std::string stress = corpus("poi--test-data_integration_stress002.xlsx");
  bench_road::registerConversion("TextLoad/rows50000", textLoad, half);
  bench_road::registerConversion("TextLoad/rows100000", textLoad, whole);
  bench_road::registerConversion("TextLoad/many-merges", textLoad, merges);
  bench_road::registerConversion("ToPdf/many-merges", convert, merges);
  bench_road::registerConversion("ToPdf/stress002", convert, stress);
  bench_road::registerConversion("ToPdf/cells100000", convert, cells);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_road::stopLibrary(gDirectory, gLib);
  return 0;
}
