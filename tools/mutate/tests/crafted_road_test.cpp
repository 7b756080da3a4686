// The crafted documents at small sizes go the whole conversion road (recognition, load, layout, PDF
// export): each is taken for the format its name says and converts, so that at the sweep's sizes they push
// the importers and not only the recognition; the grown templates of the corpus too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "exercise/exercise.h"
#include "mutate/crafted.h"

namespace {

std::string temporaryPath(const std::string &name) {
  const char *base = std::getenv("TMPDIR");
  return std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qz-crafted-" + std::to_string(getpid()) +
         "-" + name;
}

QzExercise_Conversion convert(const std::string &name, const std::string &bytes) {
  std::string path = temporaryPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  QzExercise_Conversion report;
  EXPECT_EQ(QzExercise_convert(QzExercise_library(""), path.c_str(), {}, &report), 0) << name;
  std::remove(path.c_str());
  return report;
}

// The library's type name for a file name's extension; CSV goes the text road, as content recognition
// takes it.
std::string typeFor(const std::string &name) {
  static const std::map<std::string, std::string> kTypes = {
      {"docx", "DOCX"}, {"xlsx", "XLSX"}, {"pptx", "PPTX"}, {"odt", "ODT"}, {"xls", "XLS"}, {"ppt", "PPT"},
      {"hwp", "HWP"},   {"hwpx", "HWPX"}, {"csv", "TXT"},   {"txt", "TXT"}, {"html", "HTML"}};
  auto found = kTypes.find(name.substr(name.rfind('.') + 1));
  return found == kTypes.end() ? "" : found->second;
}

TEST(CraftedRoad, EachCraftedDocumentConvertsAsItsFormat) {
  for (const qz_mutate::CraftedFile &f : qz_mutate::craftedFiles()) {
    std::string name = f.name;
    QzExercise_Conversion c = convert(name, f.build(std::min<size_t>(f.n, 8)));
    // Control characters alone are no text any reader takes.
    if (name == "controls.txt") {
      EXPECT_EQ(c.type, "Unknown");
      continue;
    }
    EXPECT_EQ(c.type, typeFor(name)) << name;
    EXPECT_EQ(c.startError, 0) << name;
    EXPECT_EQ(c.loadError, 0) << name << " engine code " << c.engineCode;
    EXPECT_EQ(c.exportError, 0) << name;
    EXPECT_GT(c.pdfBytes, 0) << name;
  }
}

TEST(CraftedRoad, GrownTemplatesConvert) {
  const std::filesystem::path corpus = QZ_CORPUS_DIR;
  const std::vector<std::string> templates = {"hangul/hwplib--sample_hwp_basic_blank.hwp",
                                              "hangul/hwpxlib--testFile_tool_blank.hwpx",
                                              "slides/poi--test-data_slideshow_SampleShow.ppt"};
  for (const std::string &relative : templates) {
    std::filesystem::path path = corpus / relative;
    if (corpus.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << corpus;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<qz_mutate::Grown> grown = qz_mutate::grow(bytes, path.extension().string(), 3);
    ASSERT_EQ(grown.size(), 1u) << relative;
    QzExercise_Conversion before = convert("template" + path.extension().string(), bytes);
    QzExercise_Conversion after = convert("grown" + path.extension().string(), grown[0].bytes);
    EXPECT_EQ(after.loadError, 0) << relative;
    EXPECT_GT(after.pages, before.pages) << relative;
  }
}

}  // namespace
