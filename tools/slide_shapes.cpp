// qz_slide_shapes PACKAGE OUT.pdf [SLIDE_PART ...]: feeds the shapes of the presentation's slides (the given
// slide parts in their order, else every slide) to autoshape contexts, each slide onto a page of the slide's
// size, and writes the pages as a PDF; prints the counts and exits 1 when a slide or the export failed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exercise/exercise.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "url/url.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qz_slide_shapes PACKAGE OUT.pdf [SLIDE_PART ...]\n");
    return 2;
  }
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 2;
  std::vector<std::u16string> slides;
  for (int i = 3; i < argc; i++) slides.emplace_back(argv[i], argv[i] + std::char_traits<char>::length(argv[i]));
  Url *url = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  const std::string path = std::filesystem::absolute(argv[1]).string();
  long err = Url_fromFilename(path.c_str(), &url, 0);
  if (err == 0) err = File_open(url, File_Flag_Read, &file, &granted, ctx);
  QzExercise_SlideShapes report;
  if (err == 0) err = QzExercise_slideShapesPdf(ctx, file, slides, std::filesystem::absolute(argv[2]).string().c_str(), &report);
  if (file != nullptr) File_close(file);
  Url_destroy(url);
  for (const std::string &failure : report.failures) std::printf("failed: %s\n", failure.c_str());
  std::printf("%d slides, %d shapes, %d slides failed, export %ld, result %ld\n", report.slides, report.shapes,
              report.failedSlides, report.exportError, err);
  return err == 0 && report.failedSlides == 0 ? 0 : 1;
}
