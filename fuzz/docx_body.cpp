// The main part of a word-processing package: the input is its XML, imported inside a small package with a
// fixed styles and numbering part and relationships for a sub-document and a hyperlink, so that paragraphs,
// runs, their content, fields, links, labels, sections and tracked changes are read, with the changes shown
// and not.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "word_package.h"

#include "edr/trackchanges.h"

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
      {"word/document.xml", xml},
      {"word/styles.xml", qz_fuzz::kWordStyles},
      {"word/numbering.xml", qz_fuzz::kWordNumbering},
      {"word/_rels/document.xml.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"") +
           kRelBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelBase +
           "numbering\" Target=\"numbering.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRelBase +
           "subDocument\" Target=\"chapter1.docx\" TargetMode=\"External\"/><Relationship Id=\"rId4\" Type=\"" +
           kRelBase + "hyperlink\" Target=\"http://a.example/\" TargetMode=\"External\"/></Relationships>"},
  });
  std::string package = storedZip(members);
  // Tracked changes build other groups while they are shown: the body is read both ways.
  for (int shown = 0; shown < 2; shown++) {
    TrackChanges_enableFeature(ctx, shown);
    qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".docx");
    if (input.get() != nullptr) QzExercise_wordml(ctx, input.release());
  }
  TrackChanges_enableFeature(ctx, 0);
  return 0;
}
