// The XML writer's throughput on a worksheet-shaped part (rows of cells with attributes and text, some
// of it needing escapes), and the markup writer on a relationships part.
#include "xml/ml_writer.h"
#include "xml/xml_writer.h"

#include <benchmark/benchmark.h>

#include <string>

// The benchmark's part: bytes are counted and dropped.
struct Opc_Part {
  size_t bytes;
};

namespace {

// Adds each block's length to the part it is given, so the part pointer carries the count and no
// global is needed.
long countingWrite(Opc_Part *part, const void *, size_t length) {
  part->bytes += length;
  return 0;
}

constexpr const char *kSheet = "http://schemas.example.org/spreadsheetml";

void worksheet(benchmark::State &state) {
  XmlWriter_installPartWriter(countingWrite);
  const int rows = static_cast<int>(state.range(0));
  std::string refs[8];
  // Column letters "A" to "H"; joined with the row number below, c = 2 in row 12 gives "C12".
  for (int c = 0; c < 8; ++c) refs[c] = std::string(1, static_cast<char>('A' + c));
  const std::string plain = "Quarterly total 12345.67";
  const std::string escaped = "R&D <draft> \"final\"";
  size_t total = 0;
  for (auto _ : state) {
    // A new part and writer for each pass put creation and teardown inside the timed loop and
    // start the count at zero.
    Opc_Part part{0};
    XmlWriter *w = nullptr;
    XmlWriter_createFromOpcPart(nullptr, &part, &w);
    XmlWriter_startDocument(w, nullptr, nullptr, "yes");
    XmlWriter_defaultNamespace(w, kSheet);
    XmlWriter_startElementNS(w, kSheet, "worksheet");
    XmlWriter_startElementNS(w, kSheet, "sheetData");
    for (int r = 1; r <= rows; ++r) {
      std::string row = std::to_string(r);
      XmlWriter_startElementNS(w, kSheet, "row");
      XmlWriter_attribute(w, "r", row.c_str());
      for (int c = 0; c < 8; ++c) {
        std::string ref = refs[c] + row;
        XmlWriter_startElementNS(w, kSheet, "c");
        XmlWriter_attribute(w, "r", ref.c_str());
        XmlWriter_attribute(w, "t", "inlineStr");
        XmlWriter_startElementNS(w, kSheet, "is");
        XmlWriter_startElementNS(w, kSheet, "t");
        // True for c = 0 and c = 4, so two of the eight cells in a row carry text with characters
        // to escape.
        const std::string &text = (c & 3) == 0 ? escaped : plain;
        XmlWriter_characters(w, text.data(), text.size());
        XmlWriter_endElement(w);
        XmlWriter_endElement(w);
        XmlWriter_endElement(w);
      }
      XmlWriter_endElement(w);
    }
    // The row loop closes only what it opened: sheetData and worksheet are still open at this
    // call.
    XmlWriter_endDocument(w);
    XmlWriter_destroy(w);
    // Read after the writer is destroyed, so output handed over as late as that is counted too.
    total += part.bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
// The argument is the row count: 1000 rows of 8 cells make 8000 cells a pass.
BENCHMARK(worksheet)->Arg(1000);

// `data` is the benchmark's own total, which therefore grows across passes without a per-pass sum.
int64_t countTag(Ml_Writer *, const char *, size_t length, void *data) {
  *static_cast<size_t *>(data) += length;
  return 0;
}

void relationships(benchmark::State &state) {
  size_t total = 0;
  for (auto _ : state) {
    Ml_Writer *w = nullptr;
    Ml_Writer_create(&total, countTag, &w);
    // Names and values alternate, and a null pointer ends the list.
    const char *root[] = {"xmlns", "http://schemas.example.org/package/relationships", nullptr};
    Ml_Writer_startElement(w, "Relationships", root);
    for (int i = 0; i < 200; ++i) {
      // The attribute array only borrows these strings' characters, so both must outlive the
      // startElement call.
      std::string id = "rId" + std::to_string(i);
      std::string target = "media/image" + std::to_string(i) + ".png";
      const char *attrs[] = {"Id",     id.c_str(),     "Type", "http://schemas.example.org/relationships/image",
                             "Target", target.c_str(), nullptr};
      Ml_Writer_startElement(w, "Relationship", attrs);
      Ml_Writer_endElement(w);
    }
    Ml_Writer_endElement(w);
    Ml_Writer_destroy(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(relationships);

}  // namespace

BENCHMARK_MAIN();
