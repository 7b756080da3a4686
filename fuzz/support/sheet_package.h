// The fixed pieces of the small spreadsheet packages that fuzz targets wrap their input in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "word_package.h"

namespace qz_fuzz {

// One relationship of the officeDocument relationship types.
inline std::string sheetRelationship(const char *id, const char *type, const char *target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRelBase + type + "\" Target=\"" + target + "\"/>";
}

// A relationships part holding the given relationships.
inline std::string relationships(const std::string &inside) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inside +
         "</Relationships>";
}

// The content types and the package relationship of a package whose main part is xl/workbook.xml.
inline std::vector<std::pair<std::string, std::string>> sheetPackageStart() {
  return {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
      {"_rels/.rels", relationships(sheetRelationship("rId1", "officeDocument", "xl/workbook.xml"))},
  };
}

}  // namespace qz_fuzz
