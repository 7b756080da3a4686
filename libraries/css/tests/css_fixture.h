// A context with threads, file systems and the CSS module, a document with a dictionary and a sheet, and
// the sheet's rules written as "selector{properties}" for comparison; files in a directory of the process.
#pragma once

#include "css/css.h"
#include "css/css_parser.h"
#include "css_test_util.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/stylesheet.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace csstest {

class CssDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZCssTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Css_initialise(ctx_), 0);
    // The style data of a document comes from the loader's engine defaults.
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    ASSERT_NE(loader_, nullptr);
    ASSERT_NE(defaults_, nullptr);
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &sheet_), 0);
    dir_ = (std::filesystem::temp_directory_path() / ("qzcss." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    Edr_StyleSheet_destroy(sheet_);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Css_finalise(ctx_);
    Edr_Style_finalise(ctx_, defaults_);
    ctx_->loader = nullptr;
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string atomText(uint32_t atom) {
    if (atom == kCssChildCombinator) return ">";
    if (atom == kCssAdjacentCombinator) return "+";
    char16_t *s = nullptr;
    if (Edr_Dict_getString(doc_, atom, &s) != 0) return "?";
    return take(s);
  }

  std::string rules(Edr_StyleSheet *sheet) {
    std::string out;
    for (Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) {
      if (!out.empty()) out += " ";
      std::string sel;
      for (Edr_StyleSelector *s = r->selectors; s != nullptr; s = s->next) {
        if (!sel.empty()) sel += " ";
        sel += atomText(s->atom);
        if (s->pseudo != 0) sel += ":" + std::to_string(s->pseudo);
      }
      out += sel + "/" + std::to_string(r->specificity) + "{" + describe(r) + "}";
    }
    return out;
  }
  std::string rules() { return rules(sheet_); }

  long parse(const std::u16string &css) {
    return css_parse(ctx_, doc_, nullptr, css.data(), css.size(), sheet_, nullptr, nullptr);
  }

  std::string write(const std::string &name, const std::string &bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  Url *urlOf(const std::string &path) {
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(path.c_str(), &url, 0), 0);
    return url;
  }

  WenaxContext *ctx_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Edr_StyleSheet *sheet_ = nullptr;
  std::string dir_;
};

}  // namespace csstest
