// A DOCX of one table of 1,000 rows and 10 columns, written here, converted to PDF through the library API
// as a host converts it (load, layout, export), and in the same run by the office suite that scripts/
// install-peers installs, converting the same file headless. The counters give both times and their ratio
// (the engine's time over the peer's); without the peer only the engine's time is reported.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"

namespace {

namespace fs = std::filesystem;

// Writes a DOCX holding one large table and registers a single benchmark that converts it.
// tableDocument assembles the XML parts and packs them with StoredZip, which appends members to a
// string and closes it with a central directory. main starts the library first, since that fills
// in gDirectory, where the input is written; the conversion callback later reads the same globals.
// The library is stopped only after the benchmarks have shut down.
constexpr int kRows = 1000;
constexpr int kColumns = 10;

std::string gDirectory;
TaveloLib *gLibrary = nullptr;

// A ZIP archive of stored members, enough for a package the engine and the peer both read.
class StoredZip {
 public:
  void add(const std::string &name, const std::string &data) {
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), data.size()));
    // Taken before the header is appended, because the central directory must point at the start
    // of the member's local header.
    uint32_t offset = static_cast<uint32_t>(out_.size());
    header(0x04034b50, name, data.size(), crc, false, 0);
    out_ += data;
    directory_.push_back({name, crc, static_cast<uint32_t>(data.size()), offset});
  }
  // Appends the central directory and the 22-byte end record to out_ itself, so it is to be called
  // once, after the last add(). The entry count is written twice: for this disk and for the whole
  // archive.
  std::string finish() {
    uint32_t start = static_cast<uint32_t>(out_.size());
    for (const Entry &e : directory_) header(0x02014b50, e.name, e.size, e.crc, true, e.offset);
    uint32_t size = static_cast<uint32_t>(out_.size()) - start;
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(static_cast<uint16_t>(directory_.size()));
    put16(static_cast<uint16_t>(directory_.size()));
    put32(size);
    put32(start);
    put16(0);
    return out_;
  }

 private:
  // add() fills this by position, so the field order matters: three fields share a type and a swap
  // would still compile.
  struct Entry {
    std::string name;
    uint32_t crc, size, offset;
  };
  // ZIP numbers are little-endian. The signature 0x04034b50 goes out low half first as 50 4B 03
  // 04, which begins with the letters PK.
  void put16(uint16_t v) { out_.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}); }
  void put32(uint32_t v) {
    put16(static_cast<uint16_t>(v & 0xFFFF));
    put16(static_cast<uint16_t>(v >> 16));
  }
  // Writes both kinds of header, as their middle fields agree. The central one has an extra
  // version field in front and, before the name, the comment length, disk number, attributes and
  // member offset. Without the name, a local header takes 30 bytes and a central one 46.
  void header(uint32_t signature, const std::string &name, size_t size, uint32_t crc, bool central, uint32_t offset) {
    put32(signature);
    if (central) put16(20);
    put16(20);
    put16(0);
    put16(0);  // stored
    put16(0);
    // A DOS date of 1 January 1980 (month 1 << 5, plus day 1), fixed so that the archive's bytes
    // do not depend on when it is written.
    put16(0x21);
    put32(crc);
    // Compressed and uncompressed size are equal because members are stored.
    put32(static_cast<uint32_t>(size));
    put32(static_cast<uint32_t>(size));
    put16(static_cast<uint16_t>(name.size()));
    put16(0);
    if (central) {
      put16(0);
      put16(0);
      put16(0);
      put32(0);
      put32(offset);
    }
    out_ += name;
  }
  std::string out_;
  std::vector<Entry> directory_;
};

// The table document: a grid of single-line cells with borders, on Letter pages with one-inch margins.
std::string tableDocument() {
  // In twentieths of a point: a 12240 wide page less two 1440 margins leaves 9360, so ten columns
  // get 936 each.
  const int width = 9360 / kColumns;
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:tbl><w:tblPr>"
      "<w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (const char *side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    body += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
  body += "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (int c = 0; c < kColumns; c++) body += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
  body += "</w:tblGrid>";
  // Cells are numbered row by row: row 12, column 3 holds 12 * 10 + 3 = 123, and the last cell
  // holds 9999.
  for (int r = 0; r < kRows; r++) {
    body += "<w:tr>";
    for (int c = 0; c < kColumns; c++)
      body += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" +
              std::to_string(r * kColumns + c) + "</w:t></w:r></w:p></w:tc>";
    body += "</w:tr>";
  }
  body +=
      "</w:tbl><w:p/><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body>"
      "</w:document>";
  StoredZip zip;
  zip.add("[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
  // The target here, the override in the content types and the member name below must agree, or a
  // reader cannot find the main part.
  zip.add("_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>");
  zip.add("word/document.xml", body);
  return zip.finish();
}

// Narrows the shared conversion to the state and input that registration passes, supplying the two
// globals when the benchmark runs.
void tableConversion(benchmark::State &state, const std::string &input) {
  bench_road::convertBesidePeer(state, gLibrary, gDirectory, input);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench_road::startLibrary("table-bench", &gDirectory, &gLibrary)) return 1;
  std::string input = gDirectory + "/table-1000x10.docx";
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before a conversion opens it.
  std::ofstream(input, std::ios::binary) << tableDocument();
  bench_road::registerConversion("table/1000x10", tableConversion, input);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_road::stopLibrary(gDirectory, gLibrary);
  return 0;
}
