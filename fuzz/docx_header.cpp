// A header part of a word-processing package: the input is its XML, which the fixed main part's section
// references as its default header and, with a title page, its first-page header, so the part is read twice
// into master pages; styles and numbering are fixed.
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::storedZip;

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
      {"word/document.xml",
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body><w:p><w:r><w:t>b"
       "</w:t></w:r></w:p><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/><w:footerReference "
       "w:type=\"first\" r:id=\"rId3\"/><w:titlePg/></w:sectPr></w:body></w:document>"},
      {"word/header1.xml", xml},
      {"word/styles.xml", kStyles},
      {"word/numbering.xml", kNumbering},
      {"word/_rels/document.xml.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"") +
           kRelBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelBase +
           "numbering\" Target=\"numbering.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRelBase +
           "header\" Target=\"header1.xml\"/></Relationships>"},
  };
  std::string package = storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".docx");
  if (input.get() != nullptr) QzExercise_wordml(ctx, input.release());
  return 0;
}
