// The font engine's state: both start-up stages, tear-down, the cache settings and their change callback,
// the Spaces font, library names and the font-state mutex.
#include "font/font_cache.h"
#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_local.h"
#include "font/font_shaper.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "pal/heap.h"
#include "pal/locale.h"

using namespace font_test;

namespace {

// Runs each test on a font state that has passed both start-up stages, with its own temporary
// directory given to the second. Properties are switched on because the cache tests change their
// settings through them.
class FontState : public FontTest {
 protected:
  bool withProperties() const override { return true; }
  void SetUp() override {
    FontTest::SetUp();
    dir_ = tempDir("state");
    UrlPtr url(fileUrl(dir_));
    ASSERT_EQ(Font_initialise_post(ctx_, url.get()), 0);
  }
  void TearDown() override {
    // The directory is removed last, so it still exists while the base class takes the font state
    // down.
    FontTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  // The change callback runs within this call, so a test can read the new cache size straight
  // afterwards.
  void setSetting(const char *key, uint32_t value) { Pal_Properties_setInt(ctx_, ctx_->properties, key, value, 0); }
  std::string dir_;
};

TEST_F(FontState, StartsWithAnEmptyLibraryAndTheDefaultCaches) {
  Font_State *s = ctx_->font;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Font_Local_checkFonts(s->local), Font_Err_EmptyLibrary);
  char *url = Url_toUtf8String(Font_getLibrary(ctx_), Url_Segment_All);
  ASSERT_NE(url, nullptr);
  // With the final slash, a relative file name resolves inside the library directory instead of
  // replacing its last segment.
  EXPECT_EQ(url[strlen(url) - 1], '/');
  // The string belongs to the caller.
  Pal_Mem_free(url);
  // Index 0 is the path cache and 1 the clip mask cache; an index with no cache, such as 2,
  // answers 0.
  EXPECT_EQ(Font_Cache_getSize(ctx_, 0), 256u * 1024);
  EXPECT_EQ(Font_Cache_getSize(ctx_, 1), 256u * 1024);
  EXPECT_EQ(Font_Cache_getSize(ctx_, 2), 0u);
  EXPECT_NE(s->cmapRegistry, nullptr);
  for (const Font_Cmap_Slot &slot : s->cmapRegistry->slots) EXPECT_NE(slot.map, nullptr);
  EXPECT_NE(s->opentypeRegistry, nullptr);
  ASSERT_NE(s->shaperRegistry, nullptr);
  // The Hebrew and Devanagari shapers, sorted by their first code point; the yen block only in ja-JP.
  ASSERT_EQ(s->shaperRegistry->count, 2);
  EXPECT_EQ(s->shaperRegistry->blocks[0].id, Shaper_Id_Hebrew);
  EXPECT_EQ(s->shaperRegistry->blocks[1].id, Shaper_Id_Devanagari);
  const char *locale = Pal_getLocale();
  // The name is copied before the locale changes, so restoring it does not depend on the returned
  // pointer staying valid.
  std::string previous = locale != nullptr ? locale : "en-GB";
  ASSERT_GE(Pal_setLocale("ja-JP"), 0);
  // The registry follows a new locale through this call: the count goes from 2 to 3 here and back
  // to 2 after the old locale returns.
  EXPECT_EQ(Font_localeChanged(ctx_), 0);
  ASSERT_EQ(s->shaperRegistry->count, 3);
  EXPECT_EQ(s->shaperRegistry->blocks[0].id, Shaper_Id_JaJp);
  Pal_setLocale(previous.c_str());
  EXPECT_EQ(Font_localeChanged(ctx_), 0);
  EXPECT_EQ(s->shaperRegistry->count, 2);
  // Each call answers the value from before it, so the first gives 0 and the second 1.
  EXPECT_EQ(Font_setHostFontsLoaded(ctx_), 0u);
  EXPECT_EQ(Font_setHostFontsLoaded(ctx_), 1u);
}

// The change of unit makes the size drop at the border: 1023 means 1047552 bytes, but 1024 means
// just 1024. A setting of 0 leaves no cache at all, and its pointer is null.
TEST_F(FontState, CacheSettingsAreKiBBelow1024AndBytesFrom1024) {
  const struct {
    uint32_t setting;
    size_t bytes;
  } cases[] = {{128, 131072}, {4096, 4096}, {1023, 1023u * 1024}, {1024, 1024}, {0, 0}, {256, 262144}};
  for (const auto &c : cases) {
    setSetting(Font_Key_PathCacheSize, c.setting);
    EXPECT_EQ(Font_Cache_getSize(ctx_, 0), c.bytes) << c.setting;
    EXPECT_EQ(ctx_->font->pathCache == nullptr, c.bytes == 0);
  }
  // A chain table, an entry pool and an arena fit in the smallest block.
  setSetting(Font_Key_PathCacheSize, 1);
  EXPECT_GE(Font_PathCache_getEntryCount(ctx_->font->pathCache), 1);
  EXPECT_EQ(Font_PathCache_getChainCount(ctx_->font->pathCache), 1);
  setSetting(Font_Key_PathCacheSize, 256);
  // Integer division: 262144 * 154 / 49152 is 821.3, so 821 entries share the 128 chains.
  EXPECT_EQ(Font_PathCache_getEntryCount(ctx_->font->pathCache), 256 * 1024 * 154 / 49152);
  EXPECT_EQ(Font_PathCache_getChainCount(ctx_->font->pathCache), 128);
}

TEST_F(FontState, ChangingOneCacheKeepsTheOther) {
  // An unchanged pointer shows that the path cache was not rebuilt, which an equal size alone
  // would not prove.
  Font_PathCache *path = ctx_->font->pathCache;
  setSetting(Font_Key_ClipMaskCacheSize, 64);
  EXPECT_EQ(Font_Cache_getSize(ctx_, 1), 65536u);
  EXPECT_EQ(ctx_->font->pathCache, path);
  EXPECT_EQ(Font_Cache_getSize(ctx_, 0), 262144u);
  // The state keeps the setting as it was given, 64, while Font_Cache_getSize answers in bytes,
  // 65536.
  EXPECT_EQ(ctx_->font->clipMaskCacheSize, 64);
}

#ifndef QZ_SANITIZE_BUILD
TEST_F(FontState, ACacheThatCannotBeRemadeKeepsItsBlockAndSize) {
  // A block below the heap's large-chunk size, so that growing it must come from the limited heap.
  setSetting(Font_Key_PathCacheSize, 8);
  Font_PathCache *before = ctx_->font->pathCache;
  Heap_setLimit(1);
  setSetting(Font_Key_PathCacheSize, 0x7FFFFFF0);  // 2 GiB cannot be had while the heap may not grow
  // Setting a property returns nothing here, so the rebuild is called directly to see its error.
  // The result is kept and checked only after the heap limit is lifted.
  long direct = Font_cacheReInit(ctx_);
  Heap_setLimit(0);
  EXPECT_EQ(direct, Font_Err_NoMemory);
  EXPECT_EQ(ctx_->font->pathCache, before);
  // The stored setting goes back to 8 along with the block, so that size and block still agree.
  EXPECT_EQ(ctx_->font->pathCacheSize, 8);
  EXPECT_EQ(Font_Cache_getSize(ctx_, 0), 8192u);
  // The change callback stayed registered: the next change is applied.
  setSetting(Font_Key_PathCacheSize, 4);
  EXPECT_EQ(Font_Cache_getSize(ctx_, 0), 4096u);
}
#endif

TEST_F(FontState, TheSpacesFontMapsAndMeasuresItsTable) {
  Font_Object *f = ctx_->font->spaces;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, Font_Kind_Spaces);
  EXPECT_STREQ(f->names, Font_SpacesName);
  EXPECT_EQ(f->unitsPerEm, 16384);
  EXPECT_EQ(f->cmapKind, Font_Cmap_Unicode);
  std::u16string text = u"\u2003 A\u3000\u2007";
  // The zero is appended separately because a string made from a literal ends at its first zero.
  text += u'\0';
  std::vector<uint16_t> glyphs(text.size(), 0), cells(text.size(), 0);
  auto remaining = static_cast<int32_t>(text.size());
  ASSERT_EQ(f->methods.mapCharsToGlyphs(f, text.data(), static_cast<int32_t>(text.size()), 2, glyphs.data(),
                                        cells.data(), &remaining),
            0);
  EXPECT_EQ(glyphs, (std::vector<uint16_t>{6, 2, 0, 18, 11, 0}));
  // The count starts at 6 and drops for each handled character; five are handled, which leaves 1.
  EXPECT_EQ(remaining, 1);  // 'A' only: U+0000 counts as handled though it stays glyph 0
  std::vector<uint16_t> advances(glyphs.size(), 0);
  // The bearings start at 9 so that the zeros expected below must have been written by the call.
  std::vector<int16_t> bearings(glyphs.size(), 9);
  glyphs[2] = 0xFFFF;  // a removed character of this font
  cells[2] = 2;
  ASSERT_EQ(f->methods.getWidths(f, glyphs.data(), static_cast<int32_t>(glyphs.size()), 2, cells.data(),
                                 bearings.data(), advances.data(), nullptr),
            0);
  // At 16384 units per em, U+2003 is a full em wide, the space and U+2007 a quarter, and U+3000
  // two thirds, rounded down to 10922. The removed character gets no width.
  EXPECT_EQ(advances, (std::vector<uint16_t>{16384, 4096, 0, 10922, 4096, 0}));
  EXPECT_EQ(bearings, (std::vector<int16_t>{0, 0, 0, 0, 0, 0}));
  // Starting from a non-null pointer shows that the call itself stores null: a glyph of this font
  // has no outline, and that counts as success.
  Font_Outline *outline = reinterpret_cast<Font_Outline *>(1);
  EXPECT_EQ(f->methods.getOutline(f, 3, &outline), 0);
  EXPECT_EQ(outline, nullptr);
  const char16_t supported[] = {0x2000, 0x3000, 0xFEFF};
  Font_Lang probe{};
  Font_Lang_feed(&probe, supported, 3);
  // The rank starts at 0, so a positive value must come from comparing the probe with the font's
  // language set.
  int rank = 0;
  Font_Lang *sets[1] = {f->language};
  Font_Lang_rank(&probe, sets, 1, &rank);
  EXPECT_GT(rank, 0);
}

TEST_F(FontState, FindsLibraryNamesExactlyUnderTheMutex) {
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_TrueType, 0, nullptr, &f), 0);
  // One font can carry several names, separated by colons. A lookup must match one whole name with
  // the same case, so "Beta" and the joined "Alpha:Beta Sans" both fail.
  f->names = Ustring_strdup("Alpha:Beta Sans:Gamma");
  ASSERT_EQ(Font_Local_addLibraryFont(ctx_->font->local, Url_create(u"file:///x.ttf"), f), 0);
  const std::pair<const char *, int> cases[] = {
      {"Alpha", 1}, {"Beta Sans", 1}, {"Gamma", 1}, {"beta sans", 0}, {"Beta", 0}, {"Alpha:Beta Sans", 0}, {"", 0}};
  for (const auto &[name, found] : cases) EXPECT_EQ(Font_haveFontname(ctx_, name), found) << name;
  // A nested lock is an error for the caller, never a deadlock or an unlocked walk.
  ASSERT_EQ(Font_State_lock(ctx_->font), 0);
  // This function has no way to report an error, so a failed lock looks like a name that is not
  // there. The two calls below return the lock error instead.
  EXPECT_EQ(Font_haveFontname(ctx_, "Alpha"), 0);
  UrlPtr dir(fileUrl(dir_));
  EXPECT_EQ(Font_installFonts(ctx_, dir.get()), Font_Err_Lock);
  EXPECT_EQ(Font_closeStreams(ctx_), Font_Err_Lock);
  Font_State_unlock(ctx_->font);
  EXPECT_EQ(Font_haveFontname(ctx_, "Alpha"), 1);
}

TEST_F(FontState, TextTranslatorsAreFreedWhenReplacedAndWithTheFont) {
  // The counter is static so that the lambda can use it without a capture, which it needs to
  // convert to a plain function pointer. It is reset for repeated runs in one process.
  static int freed = 0;
  freed = 0;
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_Embedded, 0, nullptr, &f), 0);
  auto release = [](void *data) { freed += *static_cast<int *>(data); };
  // The values 1 and 10 make the sum show which data was released: 1 after the replacement, 11
  // after the font goes. A second release of either would give a different total.
  int one = 1, ten = 10;
  ASSERT_EQ(Font_setTextTranslator(ctx_, f, &one, 5, release), 0);
  ASSERT_EQ(Font_setTextTranslator(ctx_, f, &ten, 6, release), 0);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(f->translatorValue, 6u);
  Font_Object_destroy(f);
  EXPECT_EQ(freed, 11);
}

// Uses no fixture, because it has to stop between the start-up stages and so makes and frees its
// own context.
TEST(FontStateLifecycle, TearsDownWhateverStageWasReached) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(Pal_Thread_initialise(ctx), 0);
  Font_finalise(ctx);  // no font state yet
  ASSERT_EQ(Font_initialise_pre(ctx), 0);
  Font_finalise(ctx);  // first stage only
  EXPECT_EQ(ctx->font, nullptr);
  // The second stage needs the state made by the first, which has just been torn down, so it
  // reports an error instead of creating one.
  EXPECT_EQ(Font_initialise_post(ctx, nullptr), Font_Err_BadState);
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
}

}  // namespace
