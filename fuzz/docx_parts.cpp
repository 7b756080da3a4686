// The styles, numbering, settings and theme parts of a word-processing package: the first byte chooses the
// part, the rest is its XML, imported inside a small package whose other parts are fixed.
#include "fuzz_support.h"

#include "compress/zlib_glue.h"

#include <string>
#include <utility>
#include <vector>

namespace {

void put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A ZIP archive of stored members.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &members) {
  std::string out, central;
  for (const auto &[name, data] : members) {
    auto offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Zlib_crc32(Zlib_crc32(0, nullptr, 0), reinterpret_cast<const unsigned char *>(data.data()),
                              data.size());
    auto size = static_cast<uint32_t>(data.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<uint32_t>(name.size()));
    for (int i = 0; i < 4; i++) put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += name;
  }
  auto centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

constexpr const char *kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char *kParts[] = {"styles", "numbering", "settings", "theme"};

// A fixed styles part that the numbering part's numbering styles can name.
constexpr const char *kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style "
    "w:type=\"numbering\" w:styleId=\"L\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"/></w:styles>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  WenaxContext *ctx = QzExercise_engine();
  int chosen = data[0] % 4;
  std::string xml(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels", std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                  "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                          kRelBase + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                            "<w:body><w:p/></w:body></w:document>"},
  };
  for (int i = 0; i < 4; i++) {
    bool fuzzed = i == chosen;
    if (!fuzzed && i != 0) continue;
    std::string name = std::string(kParts[i]) + ".xml";
    rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRelBase + kParts[i] + "\" Target=\"" +
            name + "\"/>";
    members.emplace_back("word/" + name, fuzzed ? xml : std::string(kStyles));
  }
  rels += "</Relationships>";
  members.emplace_back("word/_rels/document.xml.rels", rels);
  std::string package = storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".docx");
  if (input.get() != nullptr) QzExercise_wordml(ctx, input.get());
  return 0;
}
