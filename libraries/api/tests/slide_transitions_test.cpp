// The slide transitions of the corpus packages that carry p:transition, read from the loaded model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edr/sections.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Loads presentation packages from the test corpus and compares each slide's stored transition
// text with a table of expected strings. The table is run-length coded: a run gives a number of
// consecutive slides and the text they share, with an empty text for no transition. One slide
// index runs on through a package's runs, so its final value must also equal the page count. The
// fixture supplies the started library.
class SlideTransitions : public tavelotest::Library {};

std::string narrow(const char16_t *text) {
  std::string out;
  // A null pointer gives an empty string, so a slide without a transition compares equal to the
  // table's "". The cast keeps one byte of each code unit, which is enough for the ASCII texts
  // expected here.
  for (const char16_t *p = text; p != nullptr && *p != 0; p++) out += static_cast<char>(*p);
  return out;
}

// Each slide stores what its p:transition gives (the p14 choice of an mc:AlternateContent taken), or nothing
// for an empty one.
TEST_F(SlideTransitions, EachCorpusSlideStoresItsTransition) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Run {
    int slides;
    const char *stored;
  };
  struct Package {
    const char *name;
    std::vector<Run> runs;
  } packages[] = {
      {"poi--test-data_integration_stress022.pptx",
       {{45, ""}}},
      {"poi--test-data_slideshow_2411-Performance_Up.pptx",
       {{48, ""}}},
      {"poi--test-data_slideshow_45541_Footer.pptx",
       {{11, "type:zoom; direction:out; speed:slow;"}}},
      {"poi--test-data_slideshow_45541_Header.pptx",
       {{11, "type:zoom; direction:out; speed:slow;"}}},
      {"poi--test-data_slideshow_aascu.org_hbcu_leadershipsummit_cooper_.pptx",
       {{16, "type:wipe; direction:r; speed:medium;"}}},
      {"poi--test-data_slideshow_aascu.org_workarea_downloadasset.aspx_id=5864.pptx",
       {{34, ""}}},
      {"poi--test-data_slideshow_alterman_security.pptx",
       {{23, ""}}},
      {"poi--test-data_slideshow_at.ecodesign.www_downloads_Vertiefungsvortrag_elektronik.pptx",
       {{34, ""}}},
      {"poi--test-data_slideshow_bug60715.pptx",
       {{1, ""}}},
      {"poi--test-data_slideshow_bug64693.pptx",
       {{1, "type:alphafade; direction:any; speed:medium;"}}},
      {"poi--test-data_slideshow_bug68703.pptx",
       {{1, "type:fade; direction:thrublk; speed:fast;"}}},
      {"poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
       {{3, "type:fade; direction:thrublk; speed:fast;"}, {2, "type:alphafade; direction:any; speed:fast;"}, {1, "type:fade; direction:thrublk; speed:fast;"}, {21, "type:alphafade; direction:any; speed:fast;"}, {1, "type:fade; direction:thrublk; speed:fast;"}}},
  };

  int stored = 0;
  for (const Package &package : packages) {
    const std::string file = qz_test::corpusPath(std::string("slides/") + package.name);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    TaveloDoc *doc = nullptr;
    ASSERT_EQ(TaveloLib_loadDocument(lib_, file.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0)
        << package.name;
    ASSERT_NE(doc, nullptr);
    int pages = -1;
    {
      tavelotest::Watchdog watchdog("load");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0) << package.name;
    }
    int n = 0;
    for (const Run &run : package.runs) {
      // n is not reset between runs: in the last package the runs 3, 2, 1, 21 and 1 cover the
      // indexes 0 to 27.
      for (int i = 0; i < run.slides; i++, n++) {
        char16_t *text = nullptr;
        long err = Edr_Section_getTransition(doc->edr, n, &text);
        // An error is tolerated as long as no text came with it. Where the table expects a
        // transition, the next check still fails, because the null text reads as "".
        EXPECT_TRUE(err == 0 || text == nullptr) << package.name << " slide " << n + 1 << ": " << err;
        EXPECT_EQ(narrow(text), run.stored) << package.name << " slide " << n + 1;
        if (*run.stored != 0) stored++;
        Pal_Mem_free(text);
      }
    }
    EXPECT_EQ(pages, n) << package.name;
    TaveloDoc_destroy(doc);
  }
  // The tally of table entries with a text: 11 + 11 + 16 + 1 + 1 + 28 = 68.
  EXPECT_EQ(stored, 68);
}

}  // namespace
