// The declared font list: names kept once, and the list gathered from the rules when nobody declared any.
#include <string>

#include "edr/docprops.h"
#include "pal/heap.h"
#include "style_fixture.h"

namespace {

// Adds two helpers to the style fixture: one builds text properties for rules, the other reads the
// list back as a string.
class FontListTest : public StyleDocTest {
 protected:
  static Edr_Style_Property string(int32_t id, const char16_t *text) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // The length is in char16_t units without the terminator, so u"Symbol" passes 6.
    Edr_Style_setPropertyString(&p, id, const_cast<char16_t *>(text),
                                static_cast<int64_t>(std::u16string(text).size()));
    return p;
  }
  std::u16string list() {
    char16_t *text = nullptr;
    EXPECT_EQ(Edr_getFontList(doc_, &text), 0);
    // A missing list becomes "(null)", so it cannot be mistaken for an empty one. The copy is made
    // before the text is freed.
    std::u16string out = text != nullptr ? text : u"(null)";
    Pal_Mem_free(text);
    return out;
  }
};

TEST_F(FontListTest, NoSourcesGiveNoList) {
  // Starts as a non-null dummy, so the null below proves that the call wrote its output.
  char16_t *text = reinterpret_cast<char16_t *>(1);
  EXPECT_EQ(Edr_getFontList(doc_, &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Edr_getFontList(nullptr, &text), 16);
  EXPECT_EQ(Edr_getFontList(doc_, nullptr), 16);
  EXPECT_EQ(Edr_discoverFonts(nullptr), 16);
}

TEST_F(FontListTest, DeclaredNamesAreKeptOnceAndAsWritten) {
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"ARIAL", nullptr), 0);
  // Names are compared with their case, so ARIAL is a second entry. Each name is followed by a
  // comma, the last one included.
  EXPECT_EQ(list(), u"Arial,ARIAL,");
}

TEST_F(FontListTest, TheListIsGatheredFromSheetsGroupRulesAndTheThemeScheme) {
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Author);
  Edr_StyleRule *scheme =
      rule({string(Edr_Style_PropertyType_WenaxFontScheme, u"+mj-lt:Cambria,+mn-lt:Calibri,+mj-ea:")});
  Edr_Style_Property theme;
  Edr_Style_initialiseProperty(&theme);
  // The theme property refers to the scheme rule, so the test gives up its own claim on the scheme
  // only after the property has gone into a sheet rule.
  Edr_Style_setPropertyRule(&theme, Edr_Style_PropertyType_WenaxDrawingTheme, scheme);
  // "+mn-lt" is a reference into the scheme, not a font name, and does not show up in the list.
  // Calibri gets there through the scheme itself.
  addSheetRule(sheet, {"p"}, 1, {string(Edr_Style_PropertyType_FontFamily, u"+mn-lt"), theme});
  Edr_StyleRule_destroy(scheme);
  addSheetRule(
      sheet, {"h1"}, 1,
      {string(Edr_Style_PropertyType_FontFamily, u"Georgia"), string(Edr_Style_PropertyType_WenaxEastAsianFont, u"-ea"),
       string(Edr_Style_PropertyType_WenaxSymbolFont, u"Symbol")});
  Edr_StyleSheet *disabled = attachSheet(Edr_StyleSheet_Origin_Author);
  addSheetRule(disabled, {"p"}, 1, {string(Edr_Style_PropertyType_WenaxLatinFont, u"Verdana")});
  // Disabling the sheet does not keep its fonts out: Verdana is still expected below.
  Edr_StyleSheet_setDisabled(disabled, 1);
  Edr_Object *g = group(root_, "p");
  setGroupRule(g, rule({string(Edr_Style_PropertyType_WenaxComplexScriptFont, u"Tahoma")}));

  ASSERT_EQ(Edr_discoverFonts(doc_), 0);
  // Georgia and Symbol come from the h1 rule, Verdana from the disabled sheet and Tahoma from the
  // group's rule. The scheme's fonts come last, although the theme sits in the first rule. "-ea"
  // and the empty "+mj-ea:" add nothing.
  EXPECT_EQ(list(), u"Georgia,Symbol,Verdana,Tahoma,Cambria,Calibri,");
  // A list that is there is not gathered again.
  ASSERT_EQ(Edr_discoverFonts(doc_), 0);
  EXPECT_EQ(list(), u"Georgia,Symbol,Verdana,Tahoma,Cambria,Calibri,");
}

#ifndef QZ_SANITIZE_BUILD
TEST_F(FontListTest, AFailedDeclarationKeepsTheNamesBeforeIt) {
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"Times", nullptr), 0);
  // Far more than the heap may take from the host while its limit holds.
  std::u16string huge(8u << 20, u'x');
  // The text, 8388608 units or 16 MiB, is built before the limit is set. The limit covers just the
  // one call and is lifted before list(), which needs memory for its result.
  Heap_setLimit(1);
  long err = Edr_declareFont(doc_, huge.c_str(), nullptr);
  Heap_setLimit(0);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(list(), u"Arial,Times,");
}
#endif

}  // namespace
