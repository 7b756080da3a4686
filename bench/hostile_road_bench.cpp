// The whole conversion road (load, layout, PDF export through the library API) over hostile documents: 30,000
// tables nested in cells, one word of 2,000,000 letters, 20,000 nested hyperlinks. Each takes time linear in
// its size; the targets are under 5 s, 2 s and 1 s a conversion in the release build.
// Then one of every other kind the sweep met: a PPTX whose presentation lists one master 5,000 times, a PPT of
// 10,000 slides on one persist object, HTML of 100,000 nested tables, of 100,000 unclosed tags and of 100,000
// nested divisions, a CSV line of 100,000 fields and 2 MB of CSV rows of 1 and of 10,000 fields by turns. Each
// ends, converted or refused, within 10 s in the release build.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exercise/exercise.h"
#include "mutate/mutate.h"

namespace {

// Writes the document to a temporary file of the extension and converts it once per iteration; the pages go to
// a counter. A refusal counts as an answer when refusals are allowed (a document past a limit).
void convert(benchmark::State &state, const std::string &bytes, const char *extension = "docx",
             bool refusalAllowed = false) {
  TaveloLib *lib = QzExercise_library("");
  const char *base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qz-hostile-bench-" +
                     std::to_string(getpid()) + "." + extension;
  std::ofstream(path, std::ios::binary) << bytes;
  if (lib == nullptr) state.SkipWithError("the library did not start");
  int pages = 0, refused = 0;
  for (auto _ : state) {
    QzExercise_Conversion report;
    if (QzExercise_convert(lib, path.c_str(), {}, &report) != 0) {
      state.SkipWithError("the road could not be run");
      break;
    }
    refused = report.loadError != 0 || report.exportError != 0;
    if (refused && !refusalAllowed) {
      state.SkipWithError("the document did not convert");
      break;
    }
    pages = report.pages;
  }
  std::remove(path.c_str());
  state.counters["pages"] = pages;
  state.counters["refused"] = refused;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; i++) out += piece;
  return out;
}

// ---- Presentations --------------------------------------------------------------------------------------

constexpr const char *kPresentationNs = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                                        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string relationships(std::initializer_list<std::array<const char *, 3>> list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += std::string("<Relationship Id=\"") + r[0] +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + r[1] + "\" Target=\"" +
           r[2] + "\"/>";
  return out + "</Relationships>";
}

// A presentation of one slide on one layout of one master, whose presentation part lists that master the
// given number of times.
std::string pptxMasterListed(int times) {
  std::string ns = kPresentationNs;
  std::string masters;
  for (int i = 0; i < times; i++) masters += "<p:sldMasterId id=\"" + std::to_string(2147483648u + i) + "\" r:id=\"rIdM\"/>";
  std::string tree = "<p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"T\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
                     "<p:spPr><a:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"4572000\" cy=\"914400\"/></a:xfrm>"
                     "</p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>A slide</a:t></a:r></a:p></p:txBody></p:sp>"
                     "</p:spTree></p:cSld>";
  std::vector<qz_mutate::Member> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/ppt/presentation.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>"},
      {"_rels/.rels", relationships({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", "<p:presentation " + ns + "><p:sldMasterIdLst>" + masters +
                                   "</p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS\"/></p:sldIdLst>"
                                   "<p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels",
       relationships({{"rIdM", "slideMaster", "slideMasters/slideMaster1.xml"},
                      {"rIdT", "theme", "theme/theme1.xml"},
                      {"rIdS", "slide", "slides/slide1.xml"}})},
      {"ppt/theme/theme1.xml",
       "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
       "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
       "</a:clrScheme></a:themeElements></a:theme>"},
      {"ppt/slideMasters/slideMaster1.xml",
       "<p:sldMaster " + ns + ">" + tree +
           "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rIdL\"/></p:sldLayoutIdLst></p:sldMaster>"},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
       relationships({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}, {"rIdT", "theme", "../theme/theme1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml", "<p:sldLayout " + ns + ">" + tree + "</p:sldLayout>"},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
       relationships({{"rIdM", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
      {"ppt/slides/slide1.xml", "<p:sld " + ns + ">" + tree + "</p:sld>"},
      {"ppt/slides/_rels/slide1.xml.rels", relationships({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}})},
  };
  return qz_mutate::writeZip(members);
}

std::string le16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }
std::string record(uint32_t version, uint32_t instance, uint32_t type, const std::string &body) {
  return le16(version | instance << 4) + le16(type) + le32(static_cast<uint32_t>(body.size())) + body;
}

// A compound file of streams in the root storage, each of at least 4,096 bytes so that none goes to the
// short-stream container: 512-byte sectors, the allocation table after the data, a directory sector last.
std::string compoundFile(const std::vector<std::pair<std::u16string, std::string>> &streams) {
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  std::string data;
  std::vector<uint32_t> fat, starts;
  for (const auto &s : streams) {
    uint32_t first = static_cast<uint32_t>(fat.size()), count = static_cast<uint32_t>((s.second.size() + 511) / 512);
    starts.push_back(first);
    for (uint32_t k = 0; k < count; k++) fat.push_back(k + 1 < count ? first + k + 1 : kEnd);
    data += s.second + std::string(count * 512 - s.second.size(), '\0');
  }
  uint32_t directory = static_cast<uint32_t>(fat.size());
  fat.push_back(kEnd);
  uint32_t fatSectors = 1;
  while ((fat.size() + fatSectors) * 4 > fatSectors * 512) fatSectors++;
  uint32_t fatStart = static_cast<uint32_t>(fat.size());
  for (uint32_t k = 0; k < fatSectors; k++) fat.push_back(kFatSector);
  fat.resize(fatSectors * 128, kFree);
  auto entry = [](const std::u16string &name, uint8_t type, uint32_t right, uint32_t child, uint32_t start,
                  uint32_t size) {
    std::string e;
    for (char16_t c : name) e += le16(c);
    e += le16(0);
    e.resize(64, '\0');
    e += le16(static_cast<uint32_t>((name.size() + 1) * 2)) + std::string{static_cast<char>(type), 1};
    e += le32(0xFFFFFFFF) + le32(right) + le32(child) + std::string(36, '\0') + le32(start) + le32(size) + le32(0);
    return e;
  };
  // The streams hang from the root as a chain of right siblings, in the directory's name order (shorter first).
  std::string dir = entry(u"Root Entry", 5, 0xFFFFFFFF, 1, kEnd, 0);
  for (size_t i = 0; i < streams.size(); i++)
    dir += entry(streams[i].first, 2, i + 1 < streams.size() ? static_cast<uint32_t>(i + 2) : 0xFFFFFFFF, 0xFFFFFFFF,
                 starts[i], static_cast<uint32_t>(streams[i].second.size()));
  dir.resize(512, '\0');
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le16(0x3E) + le16(3) +
                       le16(0xFFFE) + le16(9) + le16(6) + std::string(6, '\0') + le32(0) + le32(fatSectors) +
                       le32(directory) + le32(0) + le32(4096) + le32(kEnd) + le32(0) + le32(kEnd) + le32(0);
  for (uint32_t k = 0; k < 109; k++) header += le32(k < fatSectors ? fatStart + k : kFree);
  std::string table;
  for (uint32_t v : fat) table += le32(v);
  return header + data + dir + table;
}

// A presentation whose slide list names one slide's persist object the given number of times (persist ids: 1
// the document, 2 the master, 3 the slide).
std::string pptSlidesOnOnePersist(int slides) {
  std::string documentAtom = record(1, 0, 0x03E9, le32(5760) + le32(4320) + le32(4320) + le32(5760) + le32(1) + le32(2) +
                                                      le32(0) + le32(0) + le16(1) + le16(0) + std::string(4, '\0'));
  std::string masterList =
      record(0xF, 1, 0x0FF0, record(0, 0, 0x03F3, le32(2) + le32(0) + le32(0) + le32(0x80000000u) + le32(0)));
  std::string entries;
  for (int i = 0; i < slides; i++) entries += record(0, 0, 0x03F3, le32(3) + le32(0) + le32(0) + le32(256 + i) + le32(0));
  std::string document = record(0xF, 0, 0x03E8, documentAtom + masterList + record(0xF, 0, 0x0FF0, entries));
  std::string master = record(0xF, 0, 0x03F8, record(2, 0, 0x03EF, le32(3) + std::string(16, '\0') + le32(0)));
  std::string slide =
      record(0xF, 0, 0x03EE, record(2, 0, 0x03EF, le32(16) + std::string(8, '\0') + le32(0x80000000u) + le32(0) +
                                                      le16(0x0007) + le16(0)));
  std::string stream = document;
  uint32_t masterAt = static_cast<uint32_t>(stream.size());
  stream += master;
  uint32_t slideAt = static_cast<uint32_t>(stream.size());
  stream += slide;
  uint32_t directoryAt = static_cast<uint32_t>(stream.size());
  stream += record(0, 0, 0x1772, le32(1 | 3u << 20) + le32(0) + le32(masterAt) + le32(slideAt));
  uint32_t editAt = static_cast<uint32_t>(stream.size());
  stream += record(0, 0, 0x0FF5, le32(256) + le16(0) + std::string{0, 3} + le32(0) + le32(directoryAt) + le32(1) +
                                     le32(3) + le16(1) + le16(0));
  stream.resize(std::max<size_t>(stream.size(), 4096), '\0');
  std::string user = record(0, 0, 0x0FF6, le32(20) + le32(0xE391C05F) + le32(editAt) + le16(4) + le16(0x03F4) +
                                              std::string{3, 0} + le16(0) + "test" + le32(8));
  user.resize(4096, '\0');
  return compoundFile({{u"Current User", user}, {u"PowerPoint Document", stream}});
}

void BM_PptxMasterListedMany(benchmark::State &state) {
  convert(state, pptxMasterListed(static_cast<int>(state.range(0))), "pptx");
}
BENCHMARK(BM_PptxMasterListedMany)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PptSlidesOnOnePersist(benchmark::State &state) {
  convert(state, pptSlidesOnOnePersist(static_cast<int>(state.range(0))), "ppt");
}
BENCHMARK(BM_PptSlidesOnOnePersist)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Web pages and comma-separated text -----------------------------------------------------------------

std::string page(const std::string &body) { return "<html><body>" + body + "</body></html>"; }

void BM_HtmlNestedTables(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  convert(state, page(repeated("<table><tr><td>", n) + "x" + repeated("</td></tr></table>", n)), "html");
}
BENCHMARK(BM_HtmlNestedTables)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlUnclosedTags(benchmark::State &state) {
  convert(state, page(repeated("<b>x", static_cast<size_t>(state.range(0)))), "html");
}
BENCHMARK(BM_HtmlUnclosedTags)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlNestedDivisions(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  convert(state, page(repeated("<div>", n) + "x" + repeated("</div>", n)), "html");
}
BENCHMARK(BM_HtmlNestedDivisions)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvWideLine(benchmark::State &state) {
  std::string line;
  for (int64_t i = 0; i < state.range(0); i++) line += (i == 0 ? "" : ",") + std::to_string(i);
  convert(state, line + "\n", "csv", true);
}
BENCHMARK(BM_CsvWideLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows of 1 and of 10,000 fields by turns up to the given number of bytes.
void BM_CsvAlternatingRows(benchmark::State &state) {
  std::string wide = repeated("1,", 9999) + "1\n", text;
  for (size_t k = 0; text.size() < static_cast<size_t>(state.range(0)); k++) text += k % 2 == 0 ? "a\n" : wide;
  convert(state, text, "csv", true);
}
BENCHMARK(BM_CsvAlternatingRows)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nesting past the DOCX road's limit is refused, which is an answer too.
void BM_NestedTables(benchmark::State &state) {
  convert(state, qz_mutate::docx(qz_mutate::nestedTablesBody(static_cast<int>(state.range(0)))), "docx", true);
}
BENCHMARK(BM_NestedTables)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongWord(benchmark::State &state) {
  convert(state, qz_mutate::docx(qz_mutate::longWordBody(static_cast<size_t>(state.range(0)))));
}
BENCHMARK(BM_LongWord)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NestedHyperlinks(benchmark::State &state) {
  convert(state, qz_mutate::docx(qz_mutate::nestedLinksBody(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_NestedHyperlinks)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
