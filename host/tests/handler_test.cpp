// Enabling the handler: the record it registers, the font directories it installs, its failures, the
// configuration keys and the engine's start and stop with the host context.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "host_fixture.h"
#include "pal/context.h"
#include "pal/locale.h"
#include "properties/properties.h"
#include "tavelo_internal.h"

namespace {

using hosttest::Host;
using hosttest::installedFonts;

// The environment variable for the scope of a test.
class ScopedEnv {
 public:
  // Overwrites a value the variable already has, since the last argument of setenv is 1.
  ScopedEnv(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
  // Removes the variable instead of restoring an earlier value, so after the scope it is unset
  // even if the process started with it.
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char *name_;
};

// Splits at newlines. A final newline adds no empty entry but an inner blank line does: "a\n\nb\n"
// gives "a", "", "b", and an empty text gives no entries.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's size; start then becomes size + 1, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Reads a key from the properties of the engine context behind the handler. A null result comes
// back as "", so a caller cannot tell a missing key from an empty value.
std::string property(qz_doc_handler *handler, const char *key) {
  WenaxContext *ctx = handler->library->context;
  char *value = Pal_Properties_getStringChar(ctx, ctx->properties, key, nullptr);
  std::string out = value != nullptr ? value : "";
  // The string is the caller's to release, hence the copy into out first.
  Pal_Mem_free(value);
  return out;
}

TEST_F(Host, EnablingRegistersOneHandlerForTheEightExtensionsAndInstallsTheListedDirectories) {
  std::string d1 = tempDir("D1"), d2 = tempDir("D2");
  ScopedEnv verbose("REDODAZOZ_FONT_PATH_VERBOSE", "1");
  // The list reads "D1::D2:", with an empty entry in the middle and one at the end; the two
  // installs expected below show that empty entries are skipped.
  std::string list = d1 + "::" + d2 + ":";
  testing::internal::CaptureStdout();
  qz_doc_handler *handler = qz_doc_handler_enable(ctx_, nullptr, list.c_str(), 0);
  std::fflush(stdout);
  std::string printed = testing::internal::GetCapturedStdout();

  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(Pal_getLocale(), "en-GB") << "no locale starts the library with en-gb";
  ASSERT_EQ(ql_count_document_handlers(ctx_), 1);
  const ql_document_handler *record = ql_get_document_handler(ctx_, 0);
  // The host holds the address of the record embedded in the handler, not a copy of it.
  EXPECT_EQ(record, &handler->super);
  std::vector<std::string> extensions;
  // Both string lists of the record end with a null pointer, not a count.
  for (const char **e = record->extensions; *e != nullptr; e++) extensions.emplace_back(*e);
  EXPECT_EQ(extensions, (std::vector<std::string>{"doc", "ppt", "xls", "hwp", "docx", "pptx", "xlsx", "hwpx"}));
  size_t mimeTypes = 0;
  for (const char **m = record->mimetypes; *m != nullptr; m++) mimeTypes++;
  EXPECT_EQ(mimeTypes, 8u);
  EXPECT_EQ(record->recognize_name, nullptr);
  EXPECT_EQ(record->recognize_content, qz_recognize_doc_content);
  EXPECT_EQ(record->takes_directories, 0);
  EXPECT_EQ(record->needs_file, 1);
  EXPECT_EQ(record->fin, qz_doc_handler_fin);
  EXPECT_EQ(handler->mode, 0);
  EXPECT_EQ(handler->pageLimit, 0);
  EXPECT_EQ(property(handler, "FileTemporaryPath"), "/tmp");

  ASSERT_EQ(installedFonts().size(), 2u);
  // The path made by tempDir ends in "D1" without a slash, so finding "D1/" also shows that the
  // directory reached the engine as a URL with a closing slash.
  EXPECT_NE(installedFonts()[0].find("D1/"), std::string::npos) << installedFonts()[0];
  EXPECT_NE(installedFonts()[1].find("D2/"), std::string::npos) << installedFonts()[1];
  EXPECT_EQ(lines(printed), (std::vector<std::string>{"Adding font with manual path: '" + d1 + "'",
                                                      "Adding font with manual path: '" + d2 + "'"}));
}

TEST_F(Host, AVerboseSettingOtherThanOnePrintsNothingAndARepeatedDirectoryIsInstalledOnce) {
  std::string d1 = tempDir("D1");
  ScopedEnv verbose("REDODAZOZ_FONT_PATH_VERBOSE", "yes");
  std::string list = d1 + ":" + d1 + "/:" + d1;
  testing::internal::CaptureStdout();
  qz_doc_handler_enable(ctx_, "en-us", list.c_str(), 0);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The same text twice is one directory; a spelling with a slash more is another.
  EXPECT_EQ(installedFonts().size(), 2u);
  // The locale is shared by the process; this replaces the en-us set above with the one expected
  // when no locale is given.
  TaveloLib_setLocale("en-gb");
}

TEST_F(Host, WithNoFontDirectoriesNothingIsInstalledAndTheHandlerIsRegistered) {
  qz_doc_handler_enable(ctx_, nullptr, nullptr, 0);
  EXPECT_TRUE(installedFonts().empty());
  EXPECT_EQ(ql_count_document_handlers(ctx_), 1);
}

// The directories of the system's fonts, in the order the font configuration lists them.
std::vector<std::string> systemFontDirectories() {
  // Works out independently what the handler should detect: the empty pattern matches every font,
  // and each file name is cut at its last slash, so "/a/b.ttf" gives "/a" and "/b.ttf" gives "/".
  // A directory keeps the place of its first font.
  std::vector<std::string> out;
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
  FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; i++) {
    // The pattern owns this string, so it is copied into name before the font set is destroyed.
    FcChar8 *file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    std::string name = reinterpret_cast<const char *>(file);
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    std::string dir = slash == 0 ? "/" : name.substr(0, slash);
    if (std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(dir);
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return out;
}

TEST_F(Host, AutomaticDirectoriesComeFirstAndKeepTheirPlaceWhenListedByHand) {
  std::vector<std::string> automatic = systemFontDirectories();
  if (automatic.empty()) GTEST_SKIP() << "the font configuration lists no fonts";
  std::string extra = tempDir("extra");
  // With automatic directories A and B the list is "extra:B". B is already installed by then, so
  // the order is A, B, extra: one more than the automatic ones.
  std::string list = extra + ":" + automatic.back();
  ScopedEnv verbose("REDODAZOZ_FONT_PATH_VERBOSE", "1");
  testing::internal::CaptureStdout();
  qz_doc_handler_enable(ctx_, nullptr, list.c_str(), 1);
  std::fflush(stdout);
  std::vector<std::string> printed = lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(installedFonts().size(), automatic.size() + 1);
  for (size_t i = 0; i < automatic.size(); i++)
    EXPECT_EQ(printed[i], "Adding font with auto-detected path: '" + automatic[i] + "'");
  EXPECT_EQ(printed.back(), "Adding font with manual path: '" + extra + "'");
  EXPECT_NE(installedFonts().back().find("extra/"), std::string::npos) << "the manual one comes last";
}

TEST_F(Host, AFailedEnableLeavesNothingRegisteredOrRunning) {
  std::string d1 = tempDir("D1"), d2 = tempDir("D2");
  // Calls count from 0, so D1 installs and D2 fails: the enable has to undo work that had already
  // begun.
  hosttest::failingInstallAt = 1;
  std::string list = d1 + ":" + d2;
  // A non-null start value, so that the null found afterwards must have been written by the call.
  qz_doc_handler *out = reinterpret_cast<qz_doc_handler *>(1);
  char *message = nullptr;
  EXPECT_EQ(qz_doc_handler_enable_no_throw(ctx_, nullptr, list.c_str(), 0, &out, &message), 2);
  EXPECT_EQ(out, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message), "TaveloLib_installFonts() failed, err=99: '" + d2 + "'");
  // The message belongs to the caller and is released through the same host context.
  ql_free(ctx_, message);
  EXPECT_EQ(ql_count_document_handlers(ctx_), 0);
  EXPECT_TRUE(hosttest::noEngineThreadLeft());

  hosttest::failingInstallAt = 2;
  // The recorder numbers calls by the length of this list, and the failed attempt left two
  // entries. Without clearing, the next install would be number 2 and would fail; now the two are
  // 0 and 1.
  installedFonts().clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(qz_doc_handler_enable_no_throw(ctx_, nullptr, list.c_str(), 0, &out, nullptr), 0)
      << "the third install is never asked for";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(out, nullptr);
}

TEST_F(Host, AFailedEnableWithoutAMessageSlotPrintsTheFailure) {
  std::string d1 = tempDir("D1");
  hosttest::failingInstallAt = 0;
  qz_doc_handler *out = nullptr;
  testing::internal::CaptureStderr();
  // With no slot for the message the same code 2 is returned, and the text goes to stderr with a
  // prefix and a newline.
  EXPECT_EQ(qz_doc_handler_enable_no_throw(ctx_, nullptr, d1.c_str(), 0, &out, nullptr), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "qz_doc_handler_enable() failure: TaveloLib_installFonts() failed, err=99: '" + d1 + "'\n");
}

TEST_F(Host, ConfigurationSetsTheModeAndThePageLimitAndRefusesTheRest) {
  qz_doc_handler *handler = qz_doc_handler_enable(ctx_, nullptr, nullptr, 0);
  struct Case {
    int key, value;
    int code;  // 0: accepted
    const char *message;
    // The rows run in order on one handler, so these carry over: after {0, 1} the mode is 1, the
    // refused 2 and -1 leave it at 1, and the last row sets it back to 0 while the page limit
    // stays -5.
    int mode, pageLimit;  // afterwards
  } cases[] = {
      {0, 1, 0, nullptr, 1, 0},  {0, 2, 4, "Illegal mode", 1, 0},      {0, -1, 4, "Illegal mode", 1, 0},
      {1, -5, 0, nullptr, 1, -5}, {7, 0, 4, "Illegal parameter", 1, -5}, {0, 0, 0, nullptr, 0, -5},
  };
  for (const Case &c : cases) {
    // Starts non-null, so an accepted setting must clear it to pass the null check below.
    char *message = reinterpret_cast<char *>(1);
    EXPECT_EQ(qz_doc_handler_configure_no_throw(ctx_, handler, c.key, c.value, &message), c.code)
        << c.key << "=" << c.value;
    if (c.message != nullptr) {
      ASSERT_NE(message, nullptr);
      EXPECT_STREQ(message, c.message);
      ql_free(ctx_, message);
    } else {
      EXPECT_EQ(message, nullptr);
    }
    EXPECT_EQ(handler->mode, c.mode);
    EXPECT_EQ(handler->pageLimit, c.pageLimit);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(qz_doc_handler_configure_no_throw(ctx_, handler, 0, 2, nullptr), 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "qz_doc_handler_configure() failure: Illegal mode\n");

  volatile int code = 0;
  // The plain form reports by throwing in the host context; had nothing been thrown, code would
  // still be 0.
  ql_try(ctx_) { qz_doc_handler_configure(ctx_, handler, 7, 1); }
  ql_catch(ctx_) { code = ql_caught(ctx_); }
  EXPECT_EQ(code, 4);
}

// Does without the Host fixture because each round needs a context of its own. The null locale
// after ja-JP and after en-us expects the en-gb date, so a round's locale must not leak into the
// next.
TEST(HostLifecycle, EnableAndFinFiveTimesLeaveNoEngineThread) {
  struct Round {
    const char *locale;
    const char *shortDate;
  } rounds[] = {
      {"en-us", "m/d/yyyy"}, {"ja-JP", "yyyy/mm/dd"}, {nullptr, "dd/mm/yyyy"},
      {"en-us", "m/d/yyyy"}, {nullptr, "dd/mm/yyyy"},
  };
  for (const Round &r : rounds) {
    ql_context *ctx = ql_new_context();
    ASSERT_NE(ctx, nullptr);
    qz_doc_handler *handler = qz_doc_handler_enable(ctx, r.locale, nullptr, 0);
    EXPECT_TRUE(hosttest::engineThreadsStarted());
    // Has to come before the context is dropped, as property() reads through the handler.
    EXPECT_EQ(property(handler, "Vorlix_excelLocaleDateShort"), r.shortDate) << (r.locale ? r.locale : "none");
    ql_drop_context(ctx);  // the host lets the handler go, which stops the engine
    // Polls for up to 5,000 waits of a millisecond, since a thread's name may take a moment to
    // disappear.
    EXPECT_TRUE(hosttest::noEngineThreadLeft());
  }
  TaveloLib_setLocale("en-gb");
}

}  // namespace
