// The fixed pieces of the small word-processing packages that fuzz targets and benches wrap their input in.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qz_fuzz {

inline constexpr const char *kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A paragraph style with spacing and a character style.
inline constexpr const char *kWordStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style "
    "w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"><w:pPr><w:spacing w:after=\"200\"/>"
    "<w:contextualSpacing/></w:pPr></w:style><w:style w:type=\"character\" w:styleId=\"C\"><w:rPr><w:b/></w:rPr>"
    "</w:style></w:styles>";

// One list of two levels, the second with a legacy indent.
inline constexpr const char *kWordNumbering =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:abstractNum "
    "w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerRoman\"/><w:suff "
    "w:val=\"nothing\"/><w:lvlText w:val=\"%1.%2\"/><w:legacy w:legacy=\"1\" w:legacySpace=\"120\" "
    "w:legacyIndent=\"360\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
    "</w:num></w:numbering>";

// The content types and the package relationship of a package whose main part is word/document.xml.
inline std::vector<std::pair<std::string, std::string>> wordPackageStart() {
  return {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels", std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                  "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                          kRelBase + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
  };
}

}  // namespace qz_fuzz
