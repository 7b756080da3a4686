// Shared helpers of the font engine's tests: a context with the file systems and the font state's first
// stage, the fontTools-made fixture fonts and dumps (generated once into the build directory), and the
// list of the system's font files.
#pragma once

#include "testsupport/testsupport.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "font/font_local.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "text/utf8.h"
#include "url/url.h"

namespace font_test {

// Debian's interpreter, which has python3-fonttools; a user's own Python on the path may not.
constexpr const char *kPython = "/usr/bin/python3";
constexpr const char *kSystemFonts = "/usr/share/fonts";

inline std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string testsDir() { return qz_test::sourceDir() + "/libraries/font/tests"; }

// Runs the script into dir unless dir/stamp already holds stamp. Test processes run side by side, so the
// generation is serialised by a lock file and done by whichever process comes first.
inline void ensureGenerated(const std::string &dir, const std::string &script, const std::string &stamp,
                            const std::string &args) {
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
  int fd = open((dir + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  if (readFile(dir + "/stamp") != stamp) {
    std::string command = std::string(kPython) + " '" + script + "' '" + dir + "' '" + stamp + "' " + args + " 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
  }
  flock(fd, LOCK_UN);
  close(fd);
  ASSERT_EQ(readFile(dir + "/stamp"), stamp) << "generation by " << script << " failed";
}

inline std::string scriptStamp(const std::string &script) {
  return std::to_string(std::hash<std::string>{}(readFile(script)));
}

// The directory of the fixture fonts that make_fonts.py builds.
inline const std::string &fixtureDir() {
  static const std::string dir = [] {
    std::string d = std::string(QZ_FONT_WORK_DIR) + "/fixtures";
    std::string script = testsDir() + "/make_fonts.py";
    ensureGenerated(d, script, scriptStamp(script), "");
    return d;
  }();
  return dir;
}

inline std::string fixture(const std::string &name) { return fixtureDir() + "/" + name; }

// Every font file below /usr/share/fonts by the engine's font extensions, sorted.
inline std::vector<std::string> systemFonts() {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(kSystemFonts, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The fontTools dumps of every system font, made once per build directory and font set.
inline const std::string &dumpDir() {
  static const std::string dir = [] {
    std::string d = std::string(QZ_FONT_WORK_DIR) + "/fontdump";
    std::string script = testsDir() + "/fonttools_dump.py";
    std::string stamp = scriptStamp(script);
    std::string list;
    for (const std::string &f : systemFonts()) {
      std::error_code ec;
      stamp += "|" + f + ":" + std::to_string(std::filesystem::file_size(f, ec));
      list += f + "\n";
    }
    std::string listFile = std::string(QZ_FONT_WORK_DIR) + "/fontlist." + std::to_string(getpid());
    std::filesystem::create_directories(QZ_FONT_WORK_DIR);
    writeFile(listFile, list);
    ensureGenerated(d, script, std::to_string(std::hash<std::string>{}(stamp)), "'@" + listFile + "'");
    std::filesystem::remove(listFile);
    return d;
  }();
  return dir;
}

inline std::string dumpOf(const std::string &font) {
  std::string name = font.substr(1);
  std::replace(name.begin(), name.end(), '/', '_');
  return readFile(dumpDir() + "/" + name + ".dump");
}

// A private temporary directory named by the process.
inline std::string tempDir(const char *what) {
  std::string d = (std::filesystem::temp_directory_path() / (std::string("qzfont.") + what + "." +
                                                             std::to_string(getpid())))
                      .string();
  std::filesystem::create_directories(d);
  return d;
}

// Owns a URL.
class UrlPtr {
 public:
  explicit UrlPtr(Url *u = nullptr) : u_(u) {}
  ~UrlPtr() { Url_destroy(u_); }
  UrlPtr(const UrlPtr &) = delete;
  UrlPtr &operator=(const UrlPtr &) = delete;
  Url *get() const { return u_; }

 private:
  Url *u_;
};

inline Url *fileUrl(const std::string &path) {
  Url *u = nullptr;
  EXPECT_EQ(Url_fromFilename(path.c_str(), &u, 0), 0) << path;
  return u;
}

// A context with the file systems, the encodings and the font state's first stage.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    if (withProperties()) {
      ctx_->properties = Pal_Properties_initialise(ctx_, u"QZFontTest");
      ASSERT_NE(ctx_->properties, nullptr);
      ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    }
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
  }
  void TearDown() override {
    for (Font_Object *f : loaded_) Font_Object_destroy(f);
    loaded_.clear();
    Font_finalise(ctx_);
    EXPECT_EQ(ctx_->font, nullptr);
    if (ctx_->properties != nullptr) {
      Pal_Properties_finaliseCbHandlers(ctx_);
      Pal_Properties_finalise(ctx_, ctx_->properties);
    }
    Uconv_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  virtual bool withProperties() const { return false; }

  // Loads every font of a file; the fonts are destroyed with the test.
  long load(const std::string &path, std::vector<Font_Object *> *fonts) {
    fonts->clear();
    UrlPtr url(fileUrl(path));
    Font_Object *out[Font_Local_MaxFontsPerFile];
    int32_t count = 0;
    long err = Font_Object_loadFont(ctx_, url.get(), out, &count);
    for (int32_t i = 0; i < count; i++) {
      fonts->push_back(out[i]);
      loaded_.push_back(out[i]);
    }
    return err;
  }
  Font_Object *loadOne(const std::string &path, long *err = nullptr) {
    std::vector<Font_Object *> fonts;
    long e = load(path, &fonts);
    if (err != nullptr) *err = e;
    return fonts.empty() ? nullptr : fonts[0];
  }

  WenaxContext *ctx_ = nullptr;
  std::vector<Font_Object *> loaded_;
};

// A context whose font engine started on the compiled-in font library.
class RomFontTest : public FontTest {
 protected:
  bool withProperties() const override { return true; }
  void SetUp() override {
    FontTest::SetUp();
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
  }
};

// Maps each character through the font alone (font index 0); 0 is missing.
inline std::vector<uint16_t> mapAll(Font_Object *font, const std::u16string &text, long *err = nullptr) {
  std::vector<uint16_t> glyphs(text.size(), 0), indices(text.size(), 0);
  auto remaining = static_cast<int32_t>(text.size());
  long e = font->methods.mapCharsToGlyphs(font, text.data(), static_cast<int32_t>(text.size()), 0, glyphs.data(),
                                          indices.data(), &remaining);
  if (err != nullptr) *err = e;
  return glyphs;
}

inline uint16_t mapOne(Font_Object *font, char16_t c) { return mapAll(font, std::u16string(1, c))[0]; }

}  // namespace font_test
