// The local font library: map files and their edge cases, loading font files of every kind, installing a
// directory, the Unicode fallback election and the library of the compiled-in file system.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_lang.h"
#include "font/font_match.h"
#include "font/font_object.h"
#include "font/font_local.h"
#include "font/font_metrics.h"
#include "font/font_truetype.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class Library : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    dir_ = tempDir("library");
    std::filesystem::copy_file(fixture("weight400.ttf"), dir_ + "/single.ttf");
    std::filesystem::copy_file(fixture("pair.ttc"), dir_ + "/pair.ttc");
  }
  void TearDown() override {
    FontTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  Font_Local *lib() { return ctx_->font->local; }
  long readMap(const std::string &text, const std::string &dir) {
    writeFile(dir + "/map", text);
    UrlPtr url(fileUrl(dir));
    return Font_Local_readLibrary(ctx_, lib(), url.get());
  }
  long readMap(const std::string &text) { return readMap(text, dir_); }
  std::string dir_;
};

TEST_F(Library, ReadsMapLinesIntoFontsAndAliases) {
  const struct {
    const char *map;
    long error;
    int fonts;
    const char *names;  // of the first font
    int32_t attributes;
    int aliases;
  } cases[] = {
      {"[Library]\nFoo:Bar,Italic,,Bold,,,single.ttf\n", 0, 1, "Fixture:Foo:Bar", 0x106, 0},  // repeats go
      {"[library]\nFoo,,,,,,single.ttf\n", 0, 1, "Fixture:Foo", 3, 0},
      {"[Library]\nFoo,OBLIQUE,,black,,,single.ttf\n", 0, 1, "Fixture:Foo", 0x208, 0},
      {"[Library]\nFoo,Slanted,,Heavy,,,single.ttf\n", 0, 1, "Fixture:Foo", 3, 0},
      {"[Other]\nFoo,,,,,,single.ttf\n[Defaults]\nA:B\n", 0, 0, nullptr, 0, 1},
      {"Foo,,,,,,single.ttf\n", 0, 0, nullptr, 0, 0},                       // before any section
      {"[Dump]\nFoo,,,,,,single.ttf\n", 0, 0, nullptr, 0, 0},               // a section read past
      {"[Library]\n# Foo,,,,,,single.ttf\n\n", 0, 0, nullptr, 0, 0},        // a comment
      {"[Library]\n #Foo,,,,,,single.ttf\n", 0, 1, "Fixture:#Foo", 3, 0},  // parsed as a line
      {"[Library]\n # comment\n", Font_Err_BadMapLine, 0, nullptr, 0, 0},
      {"[Library]\nFoo,,,,,single.ttf\n", Font_Err_BadMapLine, 0, nullptr, 0, 0},  // five commas
      {"[Defaults]\nNo colon here\n", Font_Err_BadMapLine, 0, nullptr, 0, 0},
      {"[Library]\nFoo,,,,,,single.ttf", 0, 0, nullptr, 0, 0},              // no line feed: not read
      {"[Library]\r\nFoo,,,,,,single.ttf\r\n", 0, 1, "Fixture:Foo", 3, 0},
      {"[Library]\nFoo,,,,,,missing.ttf\nBar,,,,,,single.ttf\n", 0, 1, "Fixture:Bar", 3, 0},
      {"[Library]\nFoo,,,,,,notes.txt\n", 0, 0, nullptr, 0, 0},             // not a font: skipped
      {"[Defaults]\nMS Mincho:ＭＳ 明朝:Kochi Mincho:j-mincho,lang-ja_jp\n*: sans-serif \n", 0, 0, nullptr, 0, 2},
  };
  for (const auto &c : cases) {
    Font_Local_destroy(ctx_->font->local);
    ASSERT_EQ(Font_Local_create(&ctx_->font->local), 0);
    EXPECT_EQ(readMap(c.map), c.error) << c.map;
    EXPECT_EQ(lib()->fontCount, c.fonts) << c.map;
    EXPECT_EQ(lib()->aliasCount, c.aliases) << c.map;
    if (c.names != nullptr && lib()->fontCount > 0) {
      EXPECT_STREQ(lib()->fonts[0].font->names, c.names) << c.map;
      EXPECT_EQ(lib()->fonts[0].font->styleAttributes, c.attributes) << c.map;
    }
  }
  // The from name ends at the first colon; the to list keeps the rest, trimmed.
  EXPECT_STREQ(lib()->aliases[0].from, "MS Mincho");
  EXPECT_STREQ(lib()->aliases[0].to, "ＭＳ 明朝:Kochi Mincho:j-mincho,lang-ja_jp");
  EXPECT_STREQ(lib()->aliases[1].to, "sans-serif");
}

TEST_F(Library, RefusesLinesOfMoreThan512Bytes) {
  std::string names(500, 'n');
  EXPECT_EQ(readMap("[Library]\n" + names + ",,,,,,single.ttf\n"), Font_Err_LineTooLong);
  std::string fits(511 - std::string(",,,,,,single.ttf").size(), 'n');
  EXPECT_EQ(readMap("[Library]\n" + fits + ",,,,,,single.ttf\n"), 0);  // 512 bytes with the line feed
}

TEST_F(Library, SetsCoverageFromThirtyTwoDigitsOrClearsIt) {
  ASSERT_EQ(readMap("[Library]\nFoo,,,,,00000000000000001000000281000003,single.ttf\n"), 0);
  Font_Object *f = lib()->fonts[0].font;
  EXPECT_EQ(f->language->words[0], 0x81000003u);
  EXPECT_EQ(f->language->words[1], 0x10000002u);
  // The same location again: names are added to the font already there, and a short coverage clears it.
  std::string other = tempDir("library2");
  std::filesystem::create_directories(other);
  ASSERT_EQ(readMap("[Library]\nFixture:Baz,,,Bold,,f," + dir_ + "/single.ttf\n", other), 0);
  EXPECT_EQ(lib()->fontCount, 1);
  EXPECT_STREQ(f->names, "Fixture:Foo:Baz");  // repeats removed as names are added
  EXPECT_EQ(f->styleAttributes, 6);
  EXPECT_TRUE(Font_Lang_empty(f->language));
  std::filesystem::remove_all(other);
}

TEST_F(Library, GivesACollectionLineToTheMemberItNames) {
  ASSERT_EQ(readMap("[Library]\nFixture Two:Second,Italic,,,,,pair.ttc\n"), 0);
  ASSERT_EQ(lib()->fontCount, 2);
  EXPECT_EQ(lib()->fonts[0].font->kind, Font_Kind_Collection);
  EXPECT_STREQ(lib()->fonts[0].font->names, "Fixture One:Fixture One");
  EXPECT_EQ(lib()->fonts[0].font->styleAttributes, 3);
  EXPECT_STREQ(lib()->fonts[1].font->names, "Fixture Two:Second");
  EXPECT_EQ(lib()->fonts[1].font->styleAttributes, 0x103);
}

TEST_F(Library, SetsCharacteristicsWithoutRepeatsWithinTheLimit) {
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_TrueType, 0, nullptr, &f), 0);
  const struct {
    const char *add;
    const char *names;
  } steps[] = {{"A:B", "A:B"}, {"B:C:A", "A:B:C"}, {"", "A:B:C"}, {"a", "A:B:C:a"}};
  for (const auto &s : steps) {
    ASSERT_EQ(Font_Object_setCharacteristics(f, s.add, 0x106), 0);
    EXPECT_STREQ(f->names, s.names) << s.add;
    EXPECT_EQ(f->styleAttributes, 0x106);
  }
  std::string longName(250, 'x');
  ASSERT_EQ(Font_Object_setCharacteristics(f, longName.c_str(), 3), 0);
  EXPECT_STREQ(f->names, "A:B:C:a");  // no room: the names stay, the attributes change
  EXPECT_EQ(f->styleAttributes, 3);
  Font_Object_destroy(f);
}

TEST_F(Library, InstallsEveryFontOfADirectoryOnceAndElectsTheUnicodeFallback) {
  std::filesystem::copy_file(fixture("kern_wrapped.ttf"), dir_ + "/big.TTF");
  writeFile(dir_ + "/broken.ttf", "not a font at all");
  writeFile(dir_ + "/notes.txt", "text");
  UrlPtr url(fileUrl(dir_));
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), url.get(), 1), 0);
  EXPECT_EQ(lib()->fontCount, 4);  // single, both members, big; the broken file is skipped
  int unicode = 0;
  for (int32_t i = 0; i < lib()->fontCount; i++) {
    const char *names = lib()->fonts[i].font->names;
    if (strstr(names, "unicode") == nullptr) continue;
    unicode++;
    EXPECT_EQ(lib()->fonts[i].font->glyphCount, 300);  // the most glyphs
    EXPECT_STREQ(names + strlen(names) - 8, ":unicode");
  }
  EXPECT_EQ(unicode, 1);
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), url.get(), 1), 0);
  EXPECT_EQ(lib()->fontCount, 4);
  unicode = 0;
  for (int32_t i = 0; i < lib()->fontCount; i++) unicode += strstr(lib()->fonts[i].font->names, "unicode") != nullptr;
  EXPECT_EQ(unicode, 1);  // elected again, not twice
  UrlPtr missing(fileUrl(dir_ + "/absent"));
  EXPECT_NE(Font_Local_installFonts(ctx_, lib(), missing.get(), 1), 0);
  EXPECT_EQ(Font_Internal_getFormat(u"a.EF2"), Font_Kind_MetricAlias);
  EXPECT_EQ(Font_Internal_getFormat(u"a.ttff"), Font_Kind_NotAFont);
  EXPECT_EQ(Font_Internal_getFormat(u"ttf"), Font_Kind_NotAFont);
}

// Installing over the directory's listing installs what a walk of the directory does, in the same order,
// including a name with a colon, and skips the files installed already.
TEST_F(Library, InstallingOverAListingMatchesAWalkOfTheDirectory) {
  std::filesystem::copy_file(fixture("kern_wrapped.ttf"), dir_ + "/big.TTF");
  std::filesystem::copy_file(fixture("weight700.ttf"), dir_ + "/with:colon.ttf");
  writeFile(dir_ + "/broken.ttf", "not a font at all");
  writeFile(dir_ + "/notes.txt", "text");
  UrlPtr url(fileUrl(dir_));
  auto installed = [this] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < lib()->fontCount; i++) {
      const Font_Local_Entry &entry = lib()->fonts[i];
      char16_t *where = Url_toString(entry.location, Url_Segment_All);
      std::string line;
      for (const char16_t *c = where; c != nullptr && *c != 0; c++) line += static_cast<char>(*c);
      Pal_Mem_free(where);
      out.push_back(line + " " + entry.font->names + " " + std::to_string(entry.font->styleAttributes) + " " +
                    std::to_string(entry.font->glyphCount));
    }
    return out;
  };
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), url.get(), 1), 0);
  std::vector<std::string> walked = installed();
  ASSERT_EQ(walked.size(), 5u);
  Font_finalise(ctx_);
  ASSERT_EQ(Font_initialise_pre(ctx_), 0);
  Font_Local_Listing *listing = nullptr;
  ASSERT_EQ(Font_Local_listDirectory(ctx_, url.get(), &listing), 0);
  for (int round = 0; round < 2; round++) ASSERT_EQ(Font_Local_installListed(ctx_, lib(), url.get(), listing, 1), 0);
  Font_Local_Listing_destroy(listing);
  EXPECT_EQ(lib()->electionPending, 1u);  // the election waits for the names to be read
  ASSERT_EQ(Font_Local_electPending(lib()), 0);
  EXPECT_EQ(installed(), walked);
  ASSERT_EQ(Font_Local_installListed(ctx_, lib(), url.get(), nullptr, 1), 0);  // no listing: a walk
  EXPECT_EQ(installed(), walked);
}

// The location index finds every entry of a file in entry order, however many fonts the library holds.
TEST_F(Library, FindsEveryEntryOfAnInstalledLocationInOrder) {
  std::string many = tempDir("many");
  for (int i = 0; i < 150; i++)
    std::filesystem::copy_file(fixture("weight400.ttf"), many + "/copy" + std::to_string(i) + ".ttf");
  UrlPtr manyUrl(fileUrl(many)), url(fileUrl(dir_));
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), manyUrl.get(), 1), 0);
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), url.get(), 1), 0);
  ASSERT_EQ(lib()->fontCount, 153);
  UrlPtr pair(fileUrl(dir_ + "/pair.ttc"));
  int32_t first = Font_Local_findLocation(lib(), pair.get(), 0);
  ASSERT_GE(first, 150);
  EXPECT_EQ(Font_Local_findLocation(lib(), pair.get(), first + 1), first + 1);  // the second member
  EXPECT_EQ(Font_Local_findLocation(lib(), pair.get(), first + 2), -1);
  for (int i = 0; i < 150; i++) {
    UrlPtr copy(fileUrl(many + "/copy" + std::to_string(i) + ".ttf"));
    int32_t at = Font_Local_findLocation(lib(), copy.get(), 0);
    ASSERT_GE(at, 0) << i;
    EXPECT_EQ(Url_cmp(lib()->fonts[at].location, copy.get(), Url_Segment_All), 0);
  }
  UrlPtr absent(fileUrl(dir_ + "/absent.ttf"));
  EXPECT_EQ(Font_Local_findLocation(lib(), absent.get(), 0), -1);
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), manyUrl.get(), 1), 0);
  EXPECT_EQ(lib()->fontCount, 153);  // nothing installed twice
  std::filesystem::remove_all(many);
}

// A listing answers for the bare names of the directory's own files: lines of absent ones are skipped, and
// every other line is read as it would be without a listing.
TEST_F(Library, AListingSkipsOnlyTheLinesOfFilesTheDirectoryLacks) {
  std::string outside = tempDir("outside");
  std::filesystem::copy_file(fixture("weight700.ttf"), outside + "/far.ttf");
  writeFile(dir_ + "/map", "[Library]\nFoo,,,,,,single.ttf\nGone,,,,,,gone.ttf\nFar,,,,,," + outside +
                               "/far.ttf\nSub,,,,,,sub/x.ttf\n");
  UrlPtr url(fileUrl(dir_));
  Font_Local_Listing *listing = nullptr;
  ASSERT_EQ(Font_Local_listDirectory(ctx_, url.get(), &listing), 0);
  EXPECT_EQ(listing->count, 3);  // single.ttf, pair.ttc and map
  ASSERT_EQ(Font_Local_readLibraryListed(ctx_, lib(), url.get(), listing), 0);
  Font_Local_Listing_destroy(listing);
  ASSERT_EQ(lib()->fontCount, 2);
  EXPECT_STREQ(lib()->fonts[0].font->names, "Fixture:Foo");
  EXPECT_TRUE(Font_Match_matchFamilies(lib()->fonts[1].font->names, "Far"));
  UrlPtr absent(fileUrl(dir_ + "/absent"));
  EXPECT_NE(Font_Local_listDirectory(ctx_, absent.get(), &listing), 0);
  EXPECT_EQ(listing, nullptr);
  std::filesystem::remove_all(outside);
}

// Directories without a map of their own are described by the library's map, read from its file once: each
// directory installs the lines of the files it holds under the map's names, and the map's [Defaults] stand
// in the aliases once however many directories it describes.
TEST_F(Library, TheLibrarysMapDescribesEveryDirectoryWithoutOneAndAddsItsAliasesOnce) {
  std::string library = tempDir("maplibrary");
  std::string other = tempDir("mapother");
  std::filesystem::copy_file(fixture("weight700.ttf"), other + "/far.ttf");
  std::filesystem::remove(dir_ + "/pair.ttc");
  UrlPtr libraryUrl(fileUrl(library + "/"));
  Url_destroy(ctx_->font->libraryUrl);
  ctx_->font->libraryUrl = Url_copy(libraryUrl.get());
  ASSERT_EQ(readMap("[Library]\nFoo,,,,,,single.ttf\nFar,,,Bold,,,far.ttf\n[Defaults]\nA:B\n", library), 0);
  EXPECT_EQ(lib()->fontCount, 0);  // the library holds neither file
  EXPECT_EQ(lib()->aliasCount, 1);
  // The file may change or go: what was read stands for the rest of the run.
  std::filesystem::remove(library + "/map");
  for (const std::string &directory : {dir_, other}) {
    UrlPtr url(fileUrl(directory));
    Font_Local_Listing *listing = nullptr;
    ASSERT_EQ(Font_Local_listDirectory(ctx_, url.get(), &listing), 0);
    EXPECT_EQ(Font_Local_readLibraryListed(ctx_, lib(), url.get(), listing), 0);
    Font_Local_Listing_destroy(listing);
  }
  ASSERT_EQ(lib()->fontCount, 2);
  EXPECT_STREQ(lib()->fonts[0].font->names, "Fixture:Foo");
  EXPECT_TRUE(Font_Match_matchFamilies(lib()->fonts[1].font->names, "Far"));
  EXPECT_EQ(lib()->fonts[1].font->styleAttributes, 6) << "the map's weight";
  EXPECT_EQ(lib()->aliasCount, 1);
  std::filesystem::remove_all(library);
  std::filesystem::remove_all(other);
}

// Matching sees fonts added after it last ran, names that a map line gives an installed font, and an
// election that moves to a font with more glyphs, among its fallbacks too.
TEST_F(Library, MatchingFollowsAddedFontsRenamesAndTheElection) {
  auto isFallback = [this](const Font_Object *f) {
    const Font_State *state = ctx_->font;
    for (int32_t i = 0; i < state->regularFallbackCount; i++)
      if (state->regularFallbacks[i] == f) return true;
    return false;
  };
  auto first = [this](const char *name, int32_t attributes = 3) {
    Font_Handle *h = nullptr;
    const char *names[] = {name};
    EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, attributes, nullptr, &h), 0);
    const Font_Object *f = h != nullptr && h->count > 0 ? h->fonts[0]->font : nullptr;
    Font_close(h);
    return f;
  };
  UrlPtr url(fileUrl(dir_));
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), url.get(), 1), 0);
  const Font_Object *two = first("FIXTURE TWO");
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(Font_Match_matchFamilies(two->names, "Fixture Two"));
  const Font_Object *elected = first("unicode");
  ASSERT_NE(elected, nullptr);
  EXPECT_TRUE(strstr(elected->names, "unicode") != nullptr);
  EXPECT_TRUE(isFallback(elected));
  ASSERT_EQ(readMap("[Library]\nFixture Two:Renamed,,,,,,pair.ttc\n"), 0);
  EXPECT_EQ(first("renamed"), two);
  std::string more = tempDir("more");
  std::filesystem::copy_file(fixture("kern_wrapped.ttf"), more + "/big.ttf");
  UrlPtr moreUrl(fileUrl(more));
  ASSERT_EQ(Font_Local_installFonts(ctx_, lib(), moreUrl.get(), 1), 0);
  const Font_Object *big = first("unicode");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->glyphCount, 300);
  EXPECT_TRUE(isFallback(big));
  int carriers = 0;
  for (int32_t i = 0; i < lib()->fontCount; i++) carriers += strstr(lib()->fonts[i].font->names, "unicode") != nullptr;
  EXPECT_EQ(carriers, 1);
  std::filesystem::remove_all(more);
}

TEST_F(Library, LeavesPackagedFontsToTheMapUnlessAsked) {
  std::string bytes = readFile(fixture("weight700.ttf"));
  memcpy(bytes.data(), ".EF1", 4);
  writeFile(dir_ + "/pack.ef1", bytes);
  UrlPtr url(fileUrl(dir_));
  Url **urls = nullptr;
  int32_t count = 0;
  ASSERT_EQ(Font_Internal_getFontList(ctx_, url.get(), &urls, &count, 0), 0);
  EXPECT_EQ(count, 2);
  for (int32_t i = 0; i < count; i++) Url_destroy(urls[i]);
  Pal_Mem_free(urls);
  ASSERT_EQ(Font_Internal_getFontList(ctx_, url.get(), &urls, &count, 1), 0);
  EXPECT_EQ(count, 3);
  for (int32_t i = 0; i < count; i++) Url_destroy(urls[i]);
  Pal_Mem_free(urls);
  ASSERT_EQ(readMap("[Library]\nPacked,,,Bold,,,pack.ef1\n"), 0);
  ASSERT_EQ(lib()->fontCount, 1);
  EXPECT_STREQ(lib()->fonts[0].font->names, "Packed");  // a packaged font has no names of its own
  EXPECT_EQ(lib()->fonts[0].font->styleAttributes, 6);
}

using RomLibrary = RomFontTest;

TEST_F(RomLibrary, StartUpInstallsThePackagedFontsAndAliases) {
  const Font_Local *lib = ctx_->font->local;
  int packaged = 0, aliases = 0;
  for (int32_t i = 0; i < lib->fontCount; i++) {
    packaged += lib->fonts[i].font->kind == Font_Kind_Packaged;
    aliases += lib->fonts[i].font->kind == Font_Kind_MetricAlias;
  }
  EXPECT_EQ(packaged, 28);
  EXPECT_EQ(aliases, 2);
  EXPECT_EQ(lib->fontCount, 30);
  EXPECT_GE(lib->aliasCount, 100);
  EXPECT_TRUE(Font_haveFontname(ctx_, "LiberationSans-Bold"));
  EXPECT_TRUE(Font_haveFontname(ctx_, "한양중고딕"));
  EXPECT_FALSE(Font_haveFontname(ctx_, "Nimbus Sans No2 Black"));  // its file is not there
  EXPECT_GT(ctx_->font->regularFallbackCount, 0);
  EXPECT_NE(ctx_->font->metrics, nullptr);
  EXPECT_EQ(ctx_->font->metrics->available, 1u);
}

}  // namespace
