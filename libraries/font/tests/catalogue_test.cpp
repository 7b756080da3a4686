// The font catalogue: font files installed from what an earlier run learnt of them, files added, changed or
// removed since found, read again or dropped, and catalogue files that are damaged or of another version.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_local.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "font_catalogue.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class Catalogue : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    dir_ = tempDir("catalogue");
    path_ = dir_ + "/cache/qzdochandler/font-catalogue";
    fonts_ = dir_ + "/fonts";
    std::filesystem::create_directories(fonts_);
  }
  void TearDown() override {
    Font_Catalogue_destroy(catalogue_);
    FontTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  // A new run: the catalogue written back and read again.
  void nextRun() {
    if (catalogue_ != nullptr) {
      ASSERT_EQ(Font_Catalogue_save(catalogue_), 0);
      Font_Catalogue_destroy(catalogue_);
      catalogue_ = nullptr;
    }
    ASSERT_EQ(Font_Catalogue_open(path_.c_str(), &catalogue_), 0);
    ASSERT_NE(catalogue_, nullptr);
  }
  // Loads a file through the catalogue; the fonts are destroyed with the test.
  long load(const std::string &name, std::vector<Font_Object *> *fonts) {
    fonts->clear();
    UrlPtr url(fileUrl(fonts_ + "/" + name));
    Font_Object *out[Font_Local_MaxFontsPerFile];
    int32_t count = 0;
    long err = Font_Catalogue_loadFont(ctx_, catalogue_, url.get(), out, &count);
    for (int32_t i = 0; i < count; i++) {
      fonts->push_back(out[i]);
      loaded_.push_back(out[i]);
    }
    return err;
  }
  void engineCounts(uint32_t fromCatalogue, uint32_t fromFiles) {
    uint32_t c = 0, f = 0;
    Font_Catalogue_counts(ctx_->font->catalogue, &c, &f);
    EXPECT_EQ(c, fromCatalogue);
    EXPECT_EQ(f, fromFiles);
  }
  void counts(uint32_t fromCatalogue, uint32_t fromFiles) {
    uint32_t c = 0, f = 0;
    Font_Catalogue_counts(catalogue_, &c, &f);
    EXPECT_EQ(c, fromCatalogue);
    EXPECT_EQ(f, fromFiles);
  }
  // A file of the fixture's bytes whose modification time differs from any copy made before.
  void put(const std::string &fixtureName, const std::string &name, int64_t stamp) {
    std::filesystem::copy_file(fixture(fixtureName), fonts_ + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (fonts_ + "/" + name).c_str(), times, 0), 0);
  }

  std::string dir_, path_, fonts_;
  Font_Catalogue *catalogue_ = nullptr;
};

// What a font made from the catalogue holds is what its load from the file gave, tables still unread.
TEST_F(Catalogue, AFileKnownAsItStandsIsInstalledWithoutBeingRead) {
  put("weight400.ttf", "single.ttf", 1000);
  put("pair.ttc", "pair.ttc", 1000);
  put("cmap4.ttf", "broken.otf", 1000);  // an OpenType file the loader refuses: refused again, unread
  nextRun();
  std::vector<Font_Object *> single, pair, broken;
  ASSERT_EQ(load("single.ttf", &single), 0);
  ASSERT_EQ(load("pair.ttc", &pair), 0);
  long refusal = load("broken.otf", &broken);
  counts(0, 3);
  nextRun();
  std::vector<Font_Object *> single2, pair2, broken2;
  ASSERT_EQ(load("single.ttf", &single2), 0);
  ASSERT_EQ(load("pair.ttc", &pair2), 0);
  EXPECT_EQ(load("broken.otf", &broken2), refusal);
  counts(3, 0);
  ASSERT_EQ(single2.size(), 1u);
  ASSERT_EQ(pair2.size(), pair.size());
  std::vector<std::pair<Font_Object *, Font_Object *>> both = {{single[0], single2[0]}};
  for (size_t i = 0; i < pair.size(); i++) both.emplace_back(pair[i], pair2[i]);
  for (auto [a, b] : both) {
    EXPECT_STREQ(a->names, b->names);
    EXPECT_EQ(a->styleAttributes, b->styleAttributes);
    EXPECT_EQ(a->glyphCount, b->glyphCount);
    EXPECT_EQ(a->ascent, b->ascent);
    EXPECT_EQ(a->descent, b->descent);
    EXPECT_EQ(a->cmapKind, b->cmapKind);
    EXPECT_EQ(Font_Lang_equal(a->language, b->language), 1);
    EXPECT_EQ(a->methods.getWidths, b->methods.getWidths);
    EXPECT_EQ(a->methods.getOutline, b->methods.getOutline);
    // The character map is read on first use, and maps as the font read from its file does.
    char16_t text[] = u"AB";
    uint16_t glyphsA[2] = {}, glyphsB[2] = {}, indexA[2] = {}, indexB[2] = {};
    int32_t remainingA = 2, remainingB = 2;
    ASSERT_EQ(a->methods.mapCharsToGlyphs(a, text, 2, 0, glyphsA, indexA, &remainingA), 0);
    ASSERT_EQ(b->methods.mapCharsToGlyphs(b, text, 2, 0, glyphsB, indexB, &remainingB), 0);
    EXPECT_EQ(glyphsA[0], glyphsB[0]);
    EXPECT_EQ(glyphsA[1], glyphsB[1]);
  }
}

TEST_F(Catalogue, FilesAddedChangedOrRemovedBetweenRunsAreFoundReadAgainOrDropped) {
  put("weight400.ttf", "a.ttf", 1000);
  put("style_book.ttf", "b.ttf", 1000);
  nextRun();
  std::vector<Font_Object *> fonts;
  ASSERT_EQ(load("a.ttf", &fonts), 0);
  ASSERT_EQ(load("b.ttf", &fonts), 0);
  std::string before = fonts[0]->names;
  nextRun();
  EXPECT_EQ(Font_Catalogue_entryCount(catalogue_), 2u);
  // b.ttf changes (another font under its name), c.ttc is new, a.ttf goes.
  put("style_bold_italic.ttf", "b.ttf", 2000);
  put("pair.ttc", "c.ttc", 2000);
  std::filesystem::remove(fonts_ + "/a.ttf");
  ASSERT_EQ(load("b.ttf", &fonts), 0);
  std::string changed = fonts[0]->names;
  ASSERT_EQ(load("c.ttc", &fonts), 0);
  EXPECT_EQ(load("a.ttf", &fonts), File_Err_NotFound);
  counts(0, 2);
  nextRun();
  EXPECT_EQ(Font_Catalogue_entryCount(catalogue_), 2u);  // b and c; a was dropped
  ASSERT_EQ(load("b.ttf", &fonts), 0);
  EXPECT_EQ(std::string(fonts[0]->names), changed);
  ASSERT_EQ(load("c.ttc", &fonts), 0);
  counts(2, 0);
  // A file touched without a change of content is read again: its time is part of the key.
  put("style_bold_italic.ttf", "b.ttf", 3000);
  ASSERT_EQ(load("b.ttf", &fonts), 0);
  counts(2, 1);
}

TEST_F(Catalogue, ADamagedOrForeignCatalogueIsIgnoredAndWrittenAnew) {
  put("weight400.ttf", "a.ttf", 1000);
  nextRun();
  std::vector<Font_Object *> fonts;
  ASSERT_EQ(load("a.ttf", &fonts), 0);
  nextRun();
  std::string good = readFile(path_);
  struct Damage {
    const char *what;
    size_t at;  // a byte changed, or the file cut here when cut is set
    bool cut;
  };
  const Damage damages[] = {
      {"the version", 8, false},
      {"a byte of an entry", good.size() - 40, false},
      {"cut short", good.size() / 2, true},
      {"empty", 0, true},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = d.cut ? good.substr(0, d.at) : good;
    if (!d.cut) bytes[d.at] = static_cast<char>(bytes[d.at] ^ 0x5A);
    writeFile(path_, bytes);
    Font_Catalogue_destroy(catalogue_);
    catalogue_ = nullptr;
    ASSERT_EQ(Font_Catalogue_open(path_.c_str(), &catalogue_), 0);
    EXPECT_EQ(Font_Catalogue_entryCount(catalogue_), 0u);
    ASSERT_EQ(load("a.ttf", &fonts), 0);
    counts(0, 1);
    ASSERT_EQ(Font_Catalogue_save(catalogue_), 0);
    EXPECT_EQ(readFile(path_), good);  // written anew, whole
  }
}

// The engine keeps the catalogue in the user's cache folder: a second engine installs the same directory
// from it, and --no-system-fonts (no directory installed) neither opens nor writes one.
TEST_F(Catalogue, TheEngineInstallsDirectoriesThroughTheCatalogueInTheCacheFolder) {
  put("weight400.ttf", "a.ttf", 1000);
  put("pair.ttc", "b.ttc", 1000);
  const char *saved = std::getenv("XDG_CACHE_HOME");
  std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
  UrlPtr folder(fileUrl(fonts_));
  ASSERT_EQ(Font_installFonts(ctx_, folder.get()), 0);
  int32_t installed = ctx_->font->local->fontCount;
  engineCounts(0, 2);
  Font_finalise(ctx_);
  EXPECT_TRUE(std::filesystem::exists(path_));
  ASSERT_EQ(Font_initialise_pre(ctx_), 0);
  ASSERT_EQ(Font_installFonts(ctx_, folder.get()), 0);
  EXPECT_EQ(ctx_->font->local->fontCount, installed);
  engineCounts(2, 0);
  // The fonts made from the catalogue stand at their files' locations: every member of the collection is
  // found there, and installing the folder again adds none.
  for (const char *name : {"a.ttf", "b.ttc"}) {
    UrlPtr file(fileUrl(fonts_ + "/" + name));
    int32_t at = Font_Local_findLocation(ctx_->font->local, file.get(), 0);
    EXPECT_GE(at, 0) << name;
    if (std::strcmp(name, "b.ttc") == 0)
      EXPECT_EQ(Font_Local_findLocation(ctx_->font->local, file.get(), at + 1), at + 1);
  }
  ASSERT_EQ(Font_installFonts(ctx_, folder.get()), 0);
  EXPECT_EQ(ctx_->font->local->fontCount, installed);
  Font_finalise(ctx_);
  std::filesystem::remove(path_);
  ASSERT_EQ(Font_initialise_pre(ctx_), 0);  // no directory installed: nothing written
  Font_finalise(ctx_);
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_EQ(Font_initialise_pre(ctx_), 0);
  if (saved != nullptr) {
    setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

// A test process's engines write the catalogue into the process's own temporary cache folder, not into the
// user's.
TEST_F(Catalogue, TestEnginesKeepTheCatalogueInTheProcessesOwnCacheFolder) {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(cache, nullptr);
  std::string folder = std::filesystem::canonical(cache).string();
  std::string temp = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
  EXPECT_EQ(folder.rfind(temp + "/qzcache." + std::to_string(getpid()) + ".", 0), 0u) << folder;
  put("weight400.ttf", "a.ttf", 1000);
  UrlPtr fonts(fileUrl(fonts_));
  ASSERT_EQ(Font_installFonts(ctx_, fonts.get()), 0);
  Font_finalise(ctx_);
  EXPECT_TRUE(std::filesystem::exists(folder + "/qzdochandler/font-catalogue"));
  ASSERT_EQ(Font_initialise_pre(ctx_), 0);
}

}  // namespace
