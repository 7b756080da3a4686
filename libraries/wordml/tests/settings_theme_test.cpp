// The settings and theme parts read into their models: defaults, switches, note properties and separator
// ids, compatibility options, the theme's font collections and colour scheme, and the typeface and colour
// look-ups.
#include "part_fixture.h"

#include "edr/docprops.h"
#include "wordml/schema.h"

#include <cstring>

namespace {

using wordml_test::kDrawingNs;
using wordml_test::kWordNs;

// Tests of the settings part. Each one starts with an empty Settings model and the parser tables
// of that part, so a value that differs from the default can only come from the body handed to
// read().
class SettingsPart : public wordml_test::PartTest {
 protected:
  // The model is made here and put in info_ before any parse. A test that calls dropModels() loses
  // it and has to create another one before its next read().
  void SetUp() override {
    PartTest::SetUp();
    Settings *made = nullptr;
    ASSERT_EQ(Settings_create(&made), 0);
    info_.settings = made;
    build(Wpml_Parser_Tables_settings_create);
  }
  // Wraps the child elements in a w:settings root that declares the w: prefix and returns the
  // parser's code, 0 when the whole part was accepted.
  long read(const std::string &body) {
    return parse(Wordml_Slot_Settings, std::string("<w:settings ") + kWordNs + ">" + body + "</w:settings>");
  }
};

TEST_F(SettingsPart, DefaultsStayWhereThePartSaysNothing) {
  ASSERT_EQ(read(""), 0);
  const Settings *s = settings();
  EXPECT_EQ(Settings_getDefaultTabStop(s), 720);
  EXPECT_EQ(Settings_getEvenAndOddHeaders(s), 0);
  EXPECT_EQ(Settings_getDisplayBackgroundShape(s), 0);
  EXPECT_EQ(s->footnotePr.numberFormat, 2);
  EXPECT_EQ(s->footnotePr.position, 2);
  EXPECT_EQ(s->endnotePr.numberFormat, 5);
  EXPECT_EQ(s->endnotePr.start, 1);
  // An unused slot needs a marker of its own, since 0 and -1 are both ids that a part can hold.
  for (int i = 0; i < Settings_NoteIdSlots; i++) EXPECT_EQ(s->footnoteIds[i], Settings_NoNoteId);
  // Starts as a non-null text, so the null checked afterwards must have been written by the
  // getter. The two null out-pointers show that a caller may ask for one language alone.
  const char *val = "x";
  Settings_getThemeFontLang(s, &val, nullptr, nullptr);
  EXPECT_EQ(val, nullptr);
  // A missing model answers the neutral values.
  EXPECT_EQ(Settings_getDefaultTabStop(nullptr), 0);
  EXPECT_EQ(Settings_Compat_get(nullptr, 0xF), 0);
}

TEST_F(SettingsPart, SwitchesTabStopAndCompatibilityOptions) {
  // The tab stop is written in hexadecimal: 0x2D0 is 2 * 256 + 13 * 16 = 720.
  ASSERT_EQ(read("<w:defaultTabStop w:val=\"0x2D0\"/><w:evenAndOddHeaders w:val=\"0\"/>"
                 "<w:compat><w:footnoteLayoutLikeWW8 w:val=\"0\"/>"
                 "<w:doNotUseHTMLParagraphAutoSpacing/></w:compat><w:adjustLineHeightInTable/>"),
            0);
  const Settings *s = settings();
  EXPECT_EQ(Settings_getDefaultTabStop(s), 720);
  EXPECT_EQ(Settings_getEvenAndOddHeaders(s), 0);
  // The options do not read w:val.
  EXPECT_EQ(Settings_Compat_get(s, Settings_Compat_FootnoteLayoutLikeWW8), 1);
  EXPECT_EQ(Settings_Compat_get(s, Settings_Compat_DoNotUseHTMLParagraphAutoSpacing), 1);
  // This option stood beside w:compat and not inside it, and it still lands among the
  // compatibility options.
  EXPECT_EQ(Settings_Compat_get(s, Settings_Compat_AdjustLineHeightInTable), 1);
  EXPECT_EQ(Settings_Compat_get(s, Settings_Compat_DoNotUseIndentAsNumberingTabStop), 0);
}

TEST_F(SettingsPart, ASwitchWithoutValueIsOn) {
  // The first element has an attribute, but not w:val. That counts as on, just like an explicit
  // "true".
  ASSERT_EQ(read("<w:evenAndOddHeaders w:other=\"1\"/><w:displayBackgroundShape w:val=\"true\"/>"), 0);
  EXPECT_EQ(Settings_getEvenAndOddHeaders(settings()), 1);
  EXPECT_EQ(Settings_getDisplayBackgroundShape(settings()), 1);
  // Written without any attribute, as many files have them: on, and not an error.
  dropModels();
  // A second model with both switches off again, so the two checks at the end cannot pass on what
  // the first read left behind.
  Settings *made = nullptr;
  ASSERT_EQ(Settings_create(&made), 0);
  info_.settings = made;
  ASSERT_EQ(read("<w:evenAndOddHeaders/><w:displayBackgroundShape/><w:themeFontLang/>"), 0);
  EXPECT_EQ(Settings_getEvenAndOddHeaders(settings()), 1);
  EXPECT_EQ(Settings_getDisplayBackgroundShape(settings()), 1);
}

TEST_F(SettingsPart, NotePropertiesAndSeparatorIds) {
  // Four footnote ids come in for three slots, and the endnotes name a format that the reader does
  // not know. The two groups are kept apart: each has its own properties and its own id array.
  ASSERT_EQ(read("<w:footnotePr><w:numFmt w:val=\"upperRoman\"/><w:pos w:val=\"beneathText\"/>"
                 "<w:numStart w:val=\"3\"/><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/><w:footnote w:id=\"5\"/>"
                 "<w:footnote w:id=\"7\"/></w:footnotePr><w:endnotePr><w:numFmt w:val=\"ordinalText\"/>"
                 "<w:numRestart w:val=\"eachSect\"/><w:pos w:val=\"nowhere\"/><w:endnote w:id=\"2\"/></w:endnotePr>"),
            0);
  const Settings *s = settings();
  EXPECT_EQ(s->footnotePr.numberFormat, 6);
  EXPECT_EQ(s->footnotePr.position, 0);
  EXPECT_EQ(s->footnotePr.start, 3);
  // Ids are stored in the order in which the part lists them: -1, 0 and 5 fill slots 0 to 2, and 7
  // finds no room.
  EXPECT_EQ(s->footnoteIds[0], -1);
  EXPECT_EQ(s->footnoteIds[1], 0);
  EXPECT_EQ(s->footnoteIds[2], 5) << "a fourth id is dropped";
  EXPECT_EQ(s->endnotePr.numberFormat, 5) << "an unknown format keeps the default";
  EXPECT_EQ(s->endnotePr.restart, 2);
  EXPECT_EQ(s->endnotePr.position, 0);
  EXPECT_EQ(s->endnoteIds[0], 2);
  EXPECT_EQ(s->endnoteIds[1], Settings_NoNoteId);
}

TEST_F(SettingsPart, ThemeFontLanguages) {
  ASSERT_EQ(read("<w:themeFontLang w:val=\"en-US\" w:eastAsia=\"ja-JP\"/>"), 0);
  // Only bidi starts non-null: the part leaves that language out, and the getter has to overwrite
  // the pointer with null.
  const char *val = nullptr, *eastAsia = nullptr, *bidi = "x";
  Settings_getThemeFontLang(settings(), &val, &eastAsia, &bidi);
  EXPECT_STREQ(val, "en-US");
  EXPECT_STREQ(eastAsia, "ja-JP");
  EXPECT_EQ(bidi, nullptr);
}

// The code depends on the element. A w:defaultTabStop with a foreign attribute gives
// Wordml_Err_Misplaced and one with no attributes at all gives Wordml_Err_BadArgument, while a
// bare w:numFmt or w:footnote gives Wordml_Err_Misplaced, as does an element under the wrong
// parent.
TEST_F(SettingsPart, MisplacedAndIncompleteElementsStopThePart) {
  struct Case {
    const char *body;
    long error;
  } cases[] = {
      {"<w:compat><w:defaultTabStop w:val=\"100\"/></w:compat>", Wordml_Err_Misplaced},
      {"<w:defaultTabStop w:other=\"1\"/>", Wordml_Err_Misplaced},
      {"<w:defaultTabStop/>", Wordml_Err_BadArgument},
      {"<w:footnotePr><w:numFmt/></w:footnotePr>", Wordml_Err_Misplaced},
      {"<w:numFmt w:val=\"decimal\"/>", Wordml_Err_Misplaced},
      {"<w:footnotePr><w:footnote/></w:footnotePr>", Wordml_Err_Misplaced},
  };
  // The cases share one model, which is enough here because only the returned code is compared.
  for (const Case &c : cases) EXPECT_EQ(read(c.body), c.error) << c.body;
}

TEST_F(SettingsPart, TrackRevisionsFollowsTheFeatureSwitch) {
  for (int feature : {0, 1}) {
    // Static, so that the lambda below can use it without a capture; a lambda that captures does
    // not convert to a plain function pointer. It is assigned in each round, as an initialiser
    // would run only once.
    static int enabled;
    enabled = feature;
    Wordml_Hooks hooks{};
    hooks.trackChangesEnabled = [](WenaxContext *) { return enabled; };
    Wordml_installHooks(&hooks);
    // The element has no w:val and so asks for tracking; the hook alone decides whether the
    // document takes it. The result is read from the document and not from the Settings model.
    ASSERT_EQ(read("<w:trackRevisions w:x=\"1\"/>"), 0);
    EXPECT_EQ(Edr_getTrackingRevisions(doc_), feature) << feature;
    // Takes the hook out again before the local table goes out of scope at the end of this round.
    Wordml_installHooks(nullptr);
  }
}

TEST_F(SettingsPart, ColourSchemeMappingCopiesSchemeEntries) {
  // Every entry holds 100 plus its own index, so a copied value tells where it came from. Targets
  // are checked from index 16 on, sources are expected from index 4 on: bg1 is entry 22 and takes
  // entry 5, which is 105; accent2 is entry 17 and takes entry 15, which is 115.
  static uint32_t map[32];
  for (uint32_t i = 0; i < 32; i++) map[i] = 100 + i;
  Wordml_Hooks hooks{};
  hooks.drmlColorMap = [](WordmlInfo *) { return map; };
  Wordml_installHooks(&hooks);
  ASSERT_EQ(read("<w:clrSchemeMapping w:bg1=\"light1\" w:accent2=\"followedHyperlink\" w:t1=\"dark1\" "
                 "w:bg2=\"purple\"/>"),
            0);
  EXPECT_EQ(map[16 + 6], 100u + 4 + 1);   // bg1 takes light1
  EXPECT_EQ(map[16 + 1], 100u + 4 + 11);  // accent2 takes followedHyperlink
  EXPECT_EQ(map[16 + 7], 100u + 16 + 7) << "an unknown source changes nothing";
  // None of the four attributes touches this entry, so it keeps 116.
  EXPECT_EQ(map[16 + 0], 100u + 16);
}

// Tests of the theme part. They need a Settings model too, because the theme's typefaces are
// chosen by the font languages held there.
class ThemePart : public wordml_test::PartTest {
 protected:
  void SetUp() override {
    PartTest::SetUp();
    Settings *made = nullptr;
    ASSERT_EQ(Settings_create(&made), 0);
    info_.settings = made;
    build(Wpml_Parser_Tables_theme_create);
  }
  long read(const std::string &elements) {
    return parse(Wordml_Slot_Theme, std::string("<a:theme ") + kDrawingNs + "><a:themeElements>" + elements +
                                        "</a:themeElements></a:theme>");
  }
  // Stands in for a parsed w:themeFontLang; the tests call it before read(). The copies become the
  // model's and are not freed in this class. The fields are assigned without releasing an earlier
  // value, so call it once for each model. Null leaves a language unset.
  void setLanguages(const char *val, const char *eastAsia) {
    Settings *s = settings();
    s->themeFontLangVal = copyText(val);
    s->themeFontLangEastAsia = copyText(eastAsia);
  }
  static char *copyText(const char *text) {
    if (text == nullptr) return nullptr;
    auto *copy = static_cast<char *>(Pal_Mem_malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
  }
  // Also expects the look-up itself to succeed, so a code that must fail has to call
  // Theme_Font_getTypeface directly. A null face becomes "(null)" to be comparable with a text.
  std::string typeface(int32_t code) {
    const char *face = nullptr;
    EXPECT_EQ(Theme_Font_getTypeface(theme(), code, &face), 0);
    return face != nullptr ? face : "(null)";
  }
};

// The two collections differ on purpose: only the minor one has a Japanese entry, its script
// written in lower case, and only the major one has an Arabic entry.
constexpr const char *kFontScheme =
    "<a:fontScheme name=\"x\"><a:majorFont><a:latin typeface=\"Major Latin\"/><a:ea typeface=\"\"/>"
    "<a:font script=\"Arab\" typeface=\"Major Arabic\"/></a:majorFont><a:minorFont>"
    "<a:latin typeface=\"Minor Latin\"/><a:font script=\"jpan\" typeface=\"Minor Japanese\"/>"
    "<a:font script=\"Thai\" typeface=\"Minor Thai\"/></a:minorFont></a:fontScheme>";

TEST_F(ThemePart, WithoutThemeFontLanguagesEveryThemeFontIsNull) {
  ASSERT_EQ(read(kFontScheme), 0);
  ASSERT_NE(theme(), nullptr);
  // Codes for both collections: in the next test 11 reads the major fonts, and 129, 131 and 132
  // the minor ones. With no language set, even the Latin typefaces are not given out, and the
  // look-up still returns 0.
  for (int32_t code : {9, 10, 11, 12, 129, 130, 131, 132}) EXPECT_EQ(typeface(code), "(null)") << code;
}

TEST_F(ThemePart, TypefacesByLanguageAndCollection) {
  setLanguages("en-US", "ja-JP");
  ASSERT_EQ(read(kFontScheme), 0);
  // The East Asian language ja-JP leads to the entry with script "jpan", so letter case does not
  // matter in the script.
  EXPECT_EQ(typeface(131), "Minor Japanese");
  EXPECT_EQ(typeface(129), "Minor Latin");
  EXPECT_EQ(typeface(132), "Minor Latin");
  EXPECT_EQ(typeface(11), "Major Latin") << "the major collection has no Japanese entry";
  EXPECT_EQ(typeface(10), "(null)") << "no bidi language";
  const char *face = nullptr;
  EXPECT_EQ(Theme_Font_getTypeface(theme(), 0, &face), Wordml_Err_BadArgument);
  // Uses the valid code 9, so the error can only be about the missing theme.
  EXPECT_EQ(Theme_Font_getTypeface(nullptr, 9, &face), Wordml_Err_Missing);
  EXPECT_STREQ(theme()->minor.entries[1].language, nullptr);
}

TEST_F(ThemePart, ACollectionWithoutLatinFallsBackToTimes) {
  setLanguages("en-US", nullptr);
  // The major collection has a script entry but no a:latin, and the minor collection is absent
  // altogether; both end at the same fallback.
  ASSERT_EQ(read("<a:fontScheme><a:majorFont><a:font script=\"Hang\" typeface=\"K\"/></a:majorFont></a:fontScheme>"),
            0);
  EXPECT_EQ(typeface(9), "Times New Roman");
  EXPECT_EQ(typeface(129), "Times New Roman");
}

TEST_F(ThemePart, ColourSchemeSlotsAndGrowth) {
  // Of the twelve colours only dk1 is an a:sysClr, and that one is not stored: lt1, dk2, six
  // accents, two link colours and lt2 make eleven. lt2 comes last to show that a slot follows from
  // the element's name and not from its position.
  std::string scheme = "<a:clrScheme name=\"c\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
                       "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>";
  // Accent i gets the colour value i, so accent1 is 1 at index 0 and accent6 is 6 at index 5.
  for (int i = 1; i <= 6; i++)
    scheme += "<a:accent" + std::to_string(i) + "><a:srgbClr val=\"00000" + std::to_string(i) + "\"/></a:accent" +
              std::to_string(i) + ">";
  scheme += "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
            "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2></a:clrScheme>";
  ASSERT_EQ(read(scheme), 0);
  EXPECT_EQ(theme()->colorCount, 11) << "the eleventh colour grew the array";
  uint32_t rgb = 0;
  // The look-up returns 1 for a colour it has and 0 for one it has not; it is no error code.
  EXPECT_EQ(Theme_Color_getRgb(theme(), 8, &rgb), 0) << "dk1 was a system colour";
  struct {
    int32_t index;
    uint32_t rgb;
  } expected[] = {{12, 0xFFFFFF}, {9, 0x1F497D}, {13, 0xEEECE1}, {0, 1}, {5, 6}, {11, 0xFF}, {10, 0x800080}};
  for (auto &e : expected) {
    EXPECT_EQ(Theme_Color_getRgb(theme(), e.index, &rgb), 1) << e.index;
    EXPECT_EQ(rgb, e.rgb) << e.index;
  }
  for (int32_t never : {6, 7, 15, 16, 17}) EXPECT_EQ(Theme_Color_getRgb(theme(), never, &rgb), 0) << never;
}

// Elements under a wrong parent or without their needed attribute end the read. An a:latin outside
// a font collection gives Wordml_Err_BadArgument, an a:majorFont outside a:fontScheme gives
// Wordml_Err_Misplaced.
TEST_F(ThemePart, BadElementsStopThePart) {
  struct Case {
    const char *elements;
    long error;
  } cases[] = {
      {"<a:majorFont/>", Wordml_Err_Misplaced},
      {"<a:fontScheme><a:majorFont><a:latin panose=\"1\"/></a:majorFont></a:fontScheme>", Wordml_Err_Misplaced},
      {"<a:fontScheme><a:minorFont><a:font typeface=\"x\"/></a:minorFont></a:fontScheme>", Wordml_Err_Misplaced},
      {"<a:latin typeface=\"x\"/>", Wordml_Err_BadArgument},
      {"<a:clrScheme><a:dk1><a:srgbClr lastClr=\"1\"/></a:dk1></a:clrScheme>", Wordml_Err_Misplaced},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(read(c.elements), c.error) << c.elements;
    // Each case starts with new models, so nothing from a half-read theme reaches the next one.
    // Settings goes with the rest and is made again.
    dropModels();
    Settings *made = nullptr;
    ASSERT_EQ(Settings_create(&made), 0);
    info_.settings = made;
  }
}

}  // namespace
