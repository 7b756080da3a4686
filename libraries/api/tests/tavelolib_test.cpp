// The library object: its defaults, the resource locations, the locale's date formats, the reference screen,
// the settings functions and the shared conversions.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/engine.h"
#include "api/qzutils.h"
#include "font/font_state.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "tavelo_fixture.h"
#include "tavelo_services.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

using tavelotest::Library;

// Checks the library object from outside: tests start a library, or take the fixture's, call its
// settings functions and read the result back from the properties store of its context through
// this helper. A missing key reads as "(absent)", which keeps it apart from an empty value. The
// locale and the services table are set without a library argument, so they outlast a single
// library: the locale has to be chosen before the library is created, and a test that swaps the
// services puts the engine's own back.
std::string property(TaveloLib *lib, const char *key) {
  char *value = Pal_Properties_getStringChar(lib->context, lib->context->properties, key, nullptr);
  std::string out = value != nullptr ? value : "(absent)";
  Pal_Mem_free(value);
  return out;
}

TEST_F(Library, StoresItsDefaultsBeforeTheEngineStarts) {
  const std::pair<const char *, const char *> expected[] = {
      {"Vorlix_InsertionCaretColour", "4278190271"},
      {"Vorlix_InsertionCaretWidthDivisor", "2"},
      {"Vorlix_SelectionFillColour", "8453913"},
      {"Vorlix_SelectionFieldFillColour", "8453913"},
      {"Vorlix_SelectionBorderColour", "8454079"},
      {"Vorlix_SelectionBorderWidth", "655"},
      {"Vorlix_Image_Cache_Bytes", "8388608"},
      {"EnableImages", "1"},
      {"Vorlix_Image_MaxSize", "0"},
      {"subsample.threshold", "2048"},
      {"PartialImageDecode", "2"},
      {"IncrementalLayout", "1"},
      {"EdrChangesetSupport", "1"},
      {"History.enable", "0"},
      {"Vorlix_useCachedFullDecodeThreshold", "2621440"},
      {"cache.path.size", "128"},
      {"cache.clipmask.size", "128"},
      {"VorlixConfig_docEditable", "1"},
  };
  for (const auto &[key, value] : expected) EXPECT_EQ(property(lib_, key), value) << key;
  EXPECT_EQ(property(lib_, "DefaultCharacterSet"), "WINDOWS-1252");

  // A second library lives beside the fixture's here. Its editable flag is "0" where the table
  // above has "1", so the two keep separate properties.
  TaveloLib *viewer = nullptr;
  ASSERT_EQ(TaveloLib_createForViewer(&viewer, nullptr), 0);
  EXPECT_EQ(property(viewer, "VorlixConfig_docEditable"), "0");
  TaveloLib_destroy(viewer);
}

TEST_F(Library, HasAReferenceScreenWithoutPixels) {
  ASSERT_NE(lib_->screen, nullptr);
  EXPECT_EQ(lib_->screen->width, 600);
  EXPECT_EQ(lib_->screen->height, 800);
  EXPECT_EQ(lib_->screen->pixelFormat, 5);
  EXPECT_EQ(lib_->screen->resolution, 90);
  // A stride of 0 and a pixel pointer to a member of the library itself mean that the screen has a
  // size and a resolution but no pixel storage of its own.
  EXPECT_EQ(lib_->screen->rowStride, 0);
  EXPECT_EQ(lib_->screen->pixels, &lib_->screenPlaceholder);
}

std::string text(const char16_t *s) {
  char *u = Ustring_unicodeToUtf8(s);
  // The converted string belongs to the caller, so it is copied before it is freed; a failed
  // conversion reads as "".
  std::string out = u != nullptr ? u : "";
  Pal_Mem_free(u);
  return out;
}

TEST_F(Library, FindsItsResourcesInTheCompiledInFilesOrUnderARoot) {
  struct Case {
    const char *root;
    const char *font;
    const char *image;
  } cases[] = {
      {nullptr, "rom:/libraries/font/library/", "rom:/libraries/image/resource"},
      {"/opt/qz", "file:///opt/qz/libraries/font/library/", "file:///opt/qz/libraries/image/resource"},
      {"/opt/qz/", "file:///opt/qz//libraries/font/library/", "file:///opt/qz//libraries/image/resource"},
  };
  for (const Case &c : cases) {
    Wenax_Resources r;
    ASSERT_EQ(Wenax_Resources_create(c.root, &r), 0);
    char *font = Url_toUtf8String(r.fontLibrary, Url_Segment_All);
    EXPECT_STREQ(font, c.font) << (c.root ? c.root : "no root");
    Pal_Mem_free(font);
    EXPECT_EQ(text(r.imageResource), c.image);
    Wenax_Resources_destroy(&r);
  }
}

TEST(LibraryLocale, ChoosesTheDateFormatsByThePlatformsExactLocaleName) {
  struct Case {
    const char *locale;
    const char *shortDate, *longDate, *time, *dateAndTime;
    const char *characterSet;  // the locale's encoding replaces the default at the end of start-up
  } cases[] = {
      {"en-us", "m/d/yyyy", "mmmm d yyyy", "hh:mm:ss AM/PM", "m/d/yyyy hh:mm AM/PM", "WINDOWS-1252"},
      {"ja-JP", "yyyy/mm/dd", "yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\";@", "h:mm:ss", "yyyy/mm/dd h:mm", "Shift_JIS"},
      {"ko-KR", "yyyy-mm-dd", "yyyy mmmm dd", "hh:mm:ss", "yyyy-mm-dd hh:mm", "WINDOWS-949"},
      {"en-gb", "dd/mm/yyyy", "dd mmmm yyyy", "hh:mm:ss", "dd/mm/yyyy hh:mm", "WINDOWS-1252"},
  };
  for (const Case &c : cases) {
    // The call must come before the create, since the formats are stored in the library's
    // properties while it starts. Each case therefore needs a library of its own.
    TaveloLib_setLocale(c.locale);
    TaveloLib *lib = nullptr;
    ASSERT_EQ(TaveloLib_create(&lib, nullptr), 0);
    EXPECT_EQ(property(lib, "Vorlix_excelLocaleDateShort"), c.shortDate) << c.locale;
    EXPECT_EQ(property(lib, "Vorlix_excelLocaleDateLong"), c.longDate) << c.locale;
    EXPECT_EQ(property(lib, "Vorlix_excelLocaleTime"), c.time) << c.locale;
    EXPECT_EQ(property(lib, "Vorlix_excelLocaleDateAndTime"), c.dateAndTime) << c.locale;
    EXPECT_EQ(property(lib, "DefaultCharacterSet"), c.characterSet) << c.locale;
    TaveloLib_destroy(lib);
  }
  // The setting outlives this test, so libraries created later in the process start with this
  // locale.
  TaveloLib_setLocale("en-gb");
}

// Reports the requested size through data, which must point to a size_t. The memory comes from
// malloc, so the caller can release it with std::free.
void *countingAlloc(void *data, size_t size) {
  *static_cast<size_t *>(data) = size;
  return std::malloc(size);
}
void *refusingAlloc(void *, size_t) { return nullptr; }

TEST_F(Library, SettingsGoThroughThePropertiesStore) {
  EXPECT_EQ(TaveloLib_setTempPath(lib_, "/tmp"), 0);
  EXPECT_EQ(property(lib_, "FileTemporaryPath"), "/tmp");
  // The bytes C0 AF are a two-byte encoding of the slash, 0x2F, which UTF-8 forbids. The call must
  // fail and leave the earlier path in place, as the next check shows.
  EXPECT_EQ(TaveloLib_setTempPath(lib_, "/tmp/\xc0\xaf"), 1) << "an overlong form is not a path";
  EXPECT_EQ(property(lib_, "FileTemporaryPath"), "/tmp");

  EXPECT_EQ(TaveloLib_isAnimationEnabled(lib_), 0);
  // A non-zero value counts as on and is read back as 1, not as the 5 passed in.
  TaveloLib_setAnimationEnabled(lib_, 5);
  EXPECT_EQ(TaveloLib_isAnimationEnabled(lib_), 1);

  char *placeholder = nullptr;
  // With no allocator given, the text is released with std::free, so it must not go to
  // Pal_Mem_free.
  EXPECT_EQ(TaveloLib_getPowerpointEmptyPlaceholderText(lib_, &placeholder, nullptr, nullptr), 0);
  EXPECT_STREQ(placeholder, "Select this paragraph to edit");
  std::free(placeholder);
  TaveloLib_setPowerpointEmptyPlaceholderText(lib_, "Tippen Sie hier");
  size_t asked = 0;
  EXPECT_EQ(TaveloLib_getPowerpointEmptyPlaceholderText(lib_, &placeholder, countingAlloc, &asked), 0);
  EXPECT_STREQ(placeholder, "Tippen Sie hier");
  // The allocator is asked for the terminator too: 15 characters and one zero byte make 16.
  EXPECT_EQ(asked, std::strlen("Tippen Sie hier") + 1);
  std::free(placeholder);
  // The pointer still holds the address freed just above, so the null found afterwards shows that
  // a failed allocation clears the output.
  EXPECT_EQ(TaveloLib_getPowerpointEmptyPlaceholderText(lib_, &placeholder, refusingAlloc, nullptr), 1);
  EXPECT_EQ(placeholder, nullptr);
  EXPECT_EQ(TaveloLib_getPowerpointEmptyPlaceholderText(nullptr, &placeholder, nullptr, nullptr), 16);
  EXPECT_EQ(TaveloLib_getPowerpointEmptyPlaceholderText(lib_, nullptr, nullptr, nullptr), 16);

  // A lambda without captures converts to a plain function pointer, which can be compared with the
  // one stored in the context. The hook is taken out again before the fixture destroys the
  // library.
  TaveloLib_ThreadTerminationFn hook = [] {};
  TaveloLib_setThreadTerminationCallback(lib_, hook);
  EXPECT_EQ(lib_->context->threadExitHook, hook);
  TaveloLib_setThreadTerminationCallback(lib_, nullptr);
  EXPECT_EQ(TaveloLib_isSecureFsEnabled(lib_), 0);
  EXPECT_EQ(TaveloLib_isTrackChangesEnabled(lib_), 0) << "tracked changes are not shown by default";
  TaveloLib_setTrackChangesEnabled(lib_, 1);
  EXPECT_EQ(TaveloLib_isTrackChangesEnabled(lib_), 1);
  EXPECT_EQ(Pal_Properties_getInt(lib_->context, lib_->context->properties, "VorlixConfig_trackChangesFeature", 0), 1u);
  TaveloLib_setTrackChangesEnabled(lib_, 0);
  EXPECT_EQ(TaveloLib_isTrackChangesEnabled(lib_), 0);
  // There is no result to check here: the call passes by returning with a null library.
  TaveloLib_setTrackChangesEnabled(nullptr, 1);
}

// A font engine that records the directories it is given.
std::vector<std::string> installed;
long recordInstall(WenaxContext *, const Url *directory) {
  char *text = Url_toUtf8String(directory, Url_Segment_All);
  installed.emplace_back(text != nullptr ? text : "");
  Pal_Mem_free(text);
  // The size is taken after the append, so the third call since the last clear returns 99 and the
  // two before it return 0.
  return installed.size() == 3 ? 99 : 0;
}

TEST_F(Library, InstallsFontsFromADirectoryUrlEndingInASlash) {
  // The engine's table is kept so that it can be put back. The checks up to that point are
  // EXPECTs, which do not leave the test early, so a failure cannot leave the local table
  // installed.
  const Tavelo_Services *engine = Tavelo_Services_get();
  Tavelo_Services_install(nullptr);
  EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts"), 0) << "nowhere to install is no failure";
  Tavelo_Services services{};
  services.installFonts = recordInstall;
  Tavelo_Services_install(&services);
  installed.clear();
  EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts"), 0);
  EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts/"), 0);
  EXPECT_EQ(TaveloLib_installFonts(lib_, "/opt/fonts"), 99) << "the font engine's error is returned";
  Tavelo_Services_install(engine);
  ASSERT_EQ(installed.size(), 3u);
  // The path given without a final slash must reach the font engine as the same URL as the one
  // given with it.
  EXPECT_EQ(installed[0], installed[1]);
  EXPECT_EQ(installed[0].back(), '/') << installed[0];
  EXPECT_NE(installed[0].find("/usr/share/fonts/"), std::string::npos) << installed[0];
}

// The engine's own services hand a host font directory to the font engine: its families can be matched by
// name afterwards, and a directory that cannot be read is reported.
TEST_F(Library, InstalledFontDirectoriesReachTheFontEngine) {
  const std::string directory = "/usr/share/fonts/truetype/liberation2";
  if (!std::filesystem::exists(directory + "/LiberationSerif-Regular.ttf")) GTEST_SKIP() << "no " << directory;
  WenaxContext *ctx = lib_->context;
  // The family must be unknown beforehand, or finding it after the install would prove nothing.
  EXPECT_EQ(Font_haveFontname(ctx, "Liberation Serif"), 0) << "the packaged fonts carry other names";
  EXPECT_EQ(TaveloLib_installFonts(lib_, directory.c_str()), 0);
  EXPECT_EQ(Font_haveFontname(ctx, "Liberation Serif"), 1);
  EXPECT_EQ(Font_haveFontname(ctx, "Liberation Sans"), 1);
  // A regular file stands where a directory is expected, so the install must return an error. The
  // fixture removes the file.
  EXPECT_NE(TaveloLib_installFonts(lib_, tempFile("not-a-directory", "x").c_str()), 0);
}

TEST(LibraryLifecycle, DestroyingNothingOrAStartFailureIsHarmless) {
  TaveloLib_destroy(nullptr);
  TaveloLib *lib = nullptr;
  ASSERT_EQ(TaveloLib_internalCreate(&lib), 0);
  EXPECT_EQ(TaveloLib_initialise(nullptr, nullptr, 1), 16);
  TaveloLib_destroy(lib);  // a minimal library goes down as a whole one does
  // Engine threads may take a moment to vanish from the task list, so this polls for about five
  // seconds before it gives up.
  EXPECT_TRUE(tavelotest::engineThreadsBecome(0));
  EXPECT_EQ(TaveloLib_create(nullptr, nullptr), 16);
}

TEST(QZUtils, ConvertsEngineBoxesToApiBoxes) {
  struct Case {
    int32_t box[4];
    TaveloBox expected;
  } cases[] = {
      {{0, 0, 65536, 131072}, {0, -180, 90, 180}},
      {{-65536, 32768, 0, 65536}, {-90, -90, 90, 45}},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {-2949120.0f, -2949120.0f, 5898240.0f, 5898240.0f}},
  };
  for (const Case &c : cases) {
    TaveloBox got;
    // An engine box holds two corners with y pointing up, and 65536 units make 90 API units. For
    // {-65536, 32768, 0, 65536} x is -90, y is the negated top edge, -90, the width is 90 and the
    // height is 32768 units, or 45.
    QZUtils_convertBboxtoQZBox(&got, c.box);
    EXPECT_NEAR(got.x, c.expected.x, 0.5);
    EXPECT_NEAR(got.y, c.expected.y, 0.5);
    // In the last case the width is 2^32 - 1 units, too large for int32_t, so the subtraction
    // needs a wider type. The tolerance of 0.5 absorbs float rounding at that size.
    EXPECT_NEAR(got.width, c.expected.width, 0.5) << "the width is taken without overflow";
    EXPECT_NEAR(got.height, c.expected.height, 0.5);
  }
  EXPECT_EQ(QZUtils_convertWenaxError(0x4321), 0x4321);
}

}  // namespace
