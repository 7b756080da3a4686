// The styles, numbering, settings, theme, footnotes, endnotes and comments parts of a word-processing package:
// the first byte chooses the part, the rest is its XML, imported inside a small package whose other parts are
// fixed. The main part refers to a footnote, an endnote and a comment, and is read with tracked changes shown
// and not, so that the notes' references and the comment marks are built.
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

constexpr const char *kParts[] = {"styles", "numbering", "settings", "theme", "footnotes", "endnotes", "comments"};
constexpr int kPartCount = sizeof kParts / sizeof kParts[0];

// A fixed styles part that the numbering part's numbering styles can name.
constexpr const char *kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style "
    "w:type=\"numbering\" w:styleId=\"L\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"/></w:styles>";

// A paragraph with a comment's range and reference and a reference to a footnote and to an endnote.
constexpr const char *kDocument =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p>"
    "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>a</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
    "<w:r><w:commentReference w:id=\"0\"/></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
    "<w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p></w:body></w:document>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  WenaxContext *ctx = QzExercise_engine();
  int chosen = data[0] % kPartCount;
  std::string xml(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::wordPackageStart();
  members.emplace_back("word/document.xml", kDocument);
  for (int i = 0; i < kPartCount; i++) {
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
  for (int shown = 0; shown < 2; shown++) {
    TrackChanges_enableFeature(ctx, shown);
    qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".docx");
    if (input.get() != nullptr) QzExercise_wordml(ctx, input.release());
  }
  TrackChanges_enableFeature(ctx, 0);
  return 0;
}
