// The main part of a word-processing package: the input is its XML, imported inside a small package with a
// fixed styles and numbering part, so that paragraphs, runs, their content, labels and sections are read.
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

constexpr const char *kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style "
    "w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"><w:pPr><w:spacing w:after=\"200\"/>"
    "<w:contextualSpacing/></w:pPr></w:style><w:style w:type=\"character\" w:styleId=\"C\"><w:rPr><w:b/></w:rPr>"
    "</w:style></w:styles>";
constexpr const char *kNumbering =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:abstractNum "
    "w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerRoman\"/><w:suff "
    "w:val=\"nothing\"/><w:lvlText w:val=\"%1.%2\"/><w:legacy w:legacy=\"1\" w:legacySpace=\"120\" "
    "w:legacyIndent=\"360\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
    "</w:num></w:numbering>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string xml(reinterpret_cast<const char *>(data), size);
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
      {"word/document.xml", xml},
      {"word/styles.xml", kStyles},
      {"word/numbering.xml", kNumbering},
      {"word/_rels/document.xml.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"") +
           kRelBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelBase +
           "numbering\" Target=\"numbering.xml\"/></Relationships>"},
  };
  std::string package = storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".docx");
  if (input.get() != nullptr) QzExercise_wordml(ctx, input.release());
  return 0;
}
