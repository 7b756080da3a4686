// The styles, numbering, settings and theme parts of a word-processing package: the first byte chooses the
// part, the rest is its XML, imported inside a small package whose other parts are fixed.
#include "fuzz_support.h"
#include "stored_zip.h"
#include "word_package.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qz_fuzz::kRelBase;
using qz_fuzz::storedZip;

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
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::wordPackageStart();
  members.emplace_back("word/document.xml",
                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                       "<w:body><w:p/></w:body></w:document>");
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
  if (input.get() != nullptr) QzExercise_wordml(ctx, input.release());
  return 0;
}
