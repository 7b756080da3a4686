// Presentation animation over real slide packages laid out through the library with animation on: each
// package whose slides hold an entrance, exit or motion effect has a command list on at least one page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "layoutstore/pagestore.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

std::string slidesOf(const std::string &package) {
  // unzip -p writes the matching slides one after another, so the result is one text for the whole
  // package. The status is not looked at: a package that yields no slides gives an empty text and
  // is not selected below.
  int status = 0;
  return qz_test::runCommand("unzip -p '" + package + "' 'ppt/slides/slide*.xml' 2>/dev/null", &status);
}

bool holdsMovingEffect(const std::string &slides) {
  for (const char *c : {"presetClass=\"entr\"", "presetClass=\"exit\"", "presetClass=\"path\""})
    if (slides.find(c) != std::string::npos) return true;
  return false;
}

class AnimationCorpus : public tavelotest::Library {};

TEST_F(AnimationCorpus, PackagesWithMovingEffectsGetCommandListsOnTheirPages) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("unzip")) GTEST_SKIP() << "no unzip";
  TaveloLib_setAnimationEnabled(lib_, 1);
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(fs::path(qz_test::corpusDir()) / "slides")) {
    std::string ext = e.path().extension().string();
    // Lowered so that .PPTX counts as well.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != ".pptx") continue;
    std::string slides = slidesOf(e.path().string());
    if (slides.find("<p:timing") != std::string::npos && holdsMovingEffect(slides)) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  int withList = 0, commands = 0;
  std::string misses;
  for (const fs::path &file : files) {
    TaveloDoc *doc = nullptr;
    if (TaveloLib_loadDocument(lib_, file.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0) {
      misses += "\n  " + file.filename().string() + " (not loaded)";
      continue;
    }
    int pages = 0;
    {
      // The block ends the watchdog's life with the page count, so the animation checks below run
      // outside it.
      tavelotest::Watchdog watchdog("layout");
      TaveloDoc_getNumPages(doc, &pages);
    }
    int listed = 0;
    for (int p = 0; p < pages; p++) {
      Edr_Layout_AnimationCommands *list = nullptr;
      // Pages count from 0 here. A null or empty list is no failure for a single page, since a
      // package needs just one page with commands.
      EXPECT_EQ(Edr_Layout_getAnimations(doc->edr, nullptr, p, &list), 0);
      if (list != nullptr && list->count > 0) {
        listed++;
        commands += list->count;
        for (int32_t i = 0; i < list->count; i++) {
          int32_t kind = list->commands[i].kind;
          // The kinds that pass are 0, 3 to 6, 8 and 10 to 14; 1, 2, 7 and 9, for example, fail
          // the test.
          EXPECT_TRUE(kind == 0 || kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 8 ||
                      (kind >= 10 && kind <= 14))
              << file.filename() << " page " << p << " kind " << kind;
        }
      }
      Edr_Layout_destroyAnimations(list);
    }
    TaveloDoc_destroy(doc);
    // A package counts once however many of its pages have lists; one with none is named in the
    // failure message.
    if (listed > 0)
      withList++;
    else
      misses += "\n  " + file.filename().string();
  }
  RecordProperty("packages", static_cast<int>(files.size()));
  RecordProperty("commands", commands);
  // A fixed number, because with no package selected the comparison below would be 0 with 0 and
  // pass.
  EXPECT_EQ(files.size(), 9u);
  EXPECT_EQ(withList, static_cast<int>(files.size())) << misses;
}

}  // namespace
