// The model tests' context with the CSS module, a document with a dictionary and a sheet, and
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
#include "modeltest/modeltest.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace csstest {

// Each test gets a fresh document and sheet: parse() fills sheet_, and rules() flattens it into
// one string to compare.
class CssDocument : public qz_test::ModelTest {
 protected:
  CssDocument()
      : ModelTest("qzcss", {.propertiesName = u"QZCssTest", .callbackHandlers = false, .document = true}) {}
  // A failed ASSERT_EQ returns at once, so the later steps and the test body are skipped, but
  // TearDown still runs.
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(Css_initialise(ctx_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &sheet_), 0);
  }
  // Undoes SetUp in reverse: the sheet goes before its document, and the module is finalised
  // before the base class tears down.
  void TearDown() override {
    Edr_StyleSheet_destroy(sheet_);
    dropDocument();
    Css_finalise(ctx_);
    ModelTest::TearDown();
  }

  // Combinators are matched first and become symbols without a dictionary lookup; a failed lookup
  // yields "?".
  std::string atomText(uint32_t atom) {
    if (atom == kCssChildCombinator) return ">";
    if (atom == kCssAdjacentCombinator) return "+";
    char16_t *s = nullptr;
    if (Edr_Dict_getString(doc_, atom, &s) != 0) return "?";
    return take(s);
  }

  // Combinators are entries in the selector chain, so div, child combinator, p with specificity 2
  // gives "div > p/2{...}"; a nonzero pseudo adds its number, as in "p:3". An empty sheet gives
  // "".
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

  // The temporary stream closes at the end of its statement, so the bytes are flushed before the
  // path is returned; binary mode prevents newline translation.
  std::string write(const std::string &name, const std::string &bytes) {
    std::string full = path(name);
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }

  Edr_StyleSheet *sheet_ = nullptr;
};

}  // namespace csstest
