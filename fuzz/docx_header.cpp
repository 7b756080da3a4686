// A header part of a word-processing package: the input is its XML, which the fixed main part's section
// references as its default header and, with a title page, its first-page header, so the part is read twice
// into master pages; styles and numbering are fixed.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "word_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::kRelBase;
using qz_fuzz::storedZip;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string xml(reinterpret_cast<const char *>(data), size);
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::wordPackageStart();
  members.insert(members.end(), {
      {"word/document.xml",
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body><w:p><w:r><w:t>b"
       "</w:t></w:r></w:p><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/><w:footerReference "
       "w:type=\"first\" r:id=\"rId3\"/><w:titlePg/></w:sectPr></w:body></w:document>"},
      {"word/header1.xml", xml},
      {"word/styles.xml", qz_fuzz::kWordStyles},
      {"word/numbering.xml", qz_fuzz::kWordNumbering},
      {"word/_rels/document.xml.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"") +
           kRelBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelBase +
           "numbering\" Target=\"numbering.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRelBase +
           "header\" Target=\"header1.xml\"/></Relationships>"},
  });
  std::string package = storedZip(members);
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".docx");
  if (input.get() != nullptr) QzExercise_wordml(ctx, input.release());
  return 0;
}
