// The DOC save's style sheet: its slots and STD bytes, the modifiers by which a style differs from its
// base, the conversion of model properties into modifiers, borders, and the font list with its table.
#include <cstring>
#include <functional>
#include <string>

#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "msword/model.h"
#include "msword/reader.h"
#include "edr/stylesheet.h"
#include "package/ole.h"
#include "url/url.h"

namespace {

// The list's raw bytes as a string, so that modifiers can be compared whole. The bytes pointer
// isn't read when the length is 0.
std::string bytesOf(const Export_Grpprl *list) {
  return list->length != 0 ? std::string(reinterpret_cast<const char *>(list->bytes), list->length) : std::string();
}

// The low 16 bits, low byte first, so 0x2A42 becomes 42 2A. Negative operands are cast to uint16_t
// by the caller.
std::string le16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// A modifier with a one-byte operand: sprm8(0x2403, 1) is 03 24 01.
std::string sprm8(uint32_t sprm, uint32_t v) { return le16(sprm) + std::string(1, static_cast<char>(v)); }

// Holds an export context over the fixture's document and record. A test makes rules, known by
// their atoms, lays out a source style table with source(), creates sheet_ from it, and then looks
// at the written STSH, at the difference from a base style, or at sheet_ itself. convert() takes a
// shorter way, from one rule straight to modifiers, and needs no sheet.
class ExportStylesheetTest : public doc_test::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    ec_.document = doc_;
    ec_.ctx = ctx_;
    ec_.privData = &record_;
    MSWord_initFIB(&ec_);
    MSWord_initDOP(&ec_);
  }
  void TearDown() override {
    // Lists handed out by list() are owned by lists_, so the tests don't destroy them.
    for (Export_Grpprl *g : lists_) Export_Grpprl_destroy(g);
    Export_Stylesheet_destroy(sheet_);
    // Each font's name is an allocation of its own, so the names go before the array that points
    // to them.
    for (int32_t i = 0; i < record_.fontCount; i++) Pal_Mem_free(record_.fonts[i].name);
    Pal_Mem_free(record_.fonts);
    for (int32_t i = 0; i < record_.styleCount; i++) Pal_Mem_free(record_.styleTable[i].name);
    // source() makes the table with new[] but the names with Pal_Mem_calloc, so the two are
    // released in different ways.
    delete[] record_.styleTable;
    // Cleared before the base class's teardown, so that the record no longer points at the freed
    // fonts.
    record_.fonts = nullptr;
    record_.fontCount = 0;
    DocTest::TearDown();
  }
  // A rule of the document's sheet made by the filler; its atom.
  uint32_t rule(const std::function<void(Edr_StyleRule *)> &fill) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    // The rule is filled before it is added; after that the tests refer to it by its atom.
    fill(r);
    uint32_t atom = 0;
    EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &r, &atom), 0);
    return atom;
  }
  static void keyword(Edr_StyleRule *r, int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  }
  // Lengths are in 65536ths of an inch: 65536 / 72 is one point and 65536 / 2 is 720 twips.
  static void length(Edr_StyleRule *r, int32_t id, int32_t v) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, v);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  }
  static void number(Edr_StyleRule *r, int32_t id, int32_t v) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, id, v);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  }
  static void colour(Edr_StyleRule *r, int32_t id, Edr_Style_Color c) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  }
  // For an absolute height the value is a length in 65536ths of an inch; for a relative one it is
  // a percentage times 65536, so 150 * 65536 is one and a half lines.
  static void lineHeight(Edr_StyleRule *r, int32_t kind, int32_t value) {
    Edr_Style_LineHeight *h = nullptr;
    ASSERT_EQ(Edr_Style_LineHeight_create(&h, kind, value, 100), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLineHeight(&p, Edr_Style_PropertyType_WenaxLineHeight, h);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    // This property refers to a line-height object, so it is destroyed once the rule has been
    // given it. The keyword, length, number and colour helpers hold plain values and have no such
    // step.
    Edr_Style_destroyProperty(&p);
  }
  // The source's style table: (sti, base, name, paragraph rule, character rule) per slot.
  struct Source {
    // The position in the source vector is the style's istd, and base refers to such a position;
    // 4095 means no base. A rule atom of 0 means no rule of that kind.
    int32_t sti, base;
    std::u16string name;
    uint32_t paragraph, character;
  };
  void source(const std::vector<Source> &styles) {
    // The trailing parentheses zero the entries, so fields that aren't set below have a known
    // value.
    record_.styleTable = new Export_Style[styles.size()]();
    record_.styleCount = static_cast<int32_t>(styles.size());
    for (size_t i = 0; i < styles.size(); i++) {
      Export_Style &s = record_.styleTable[i];
      s.sti = styles[i].sti;
      s.istdBase = styles[i].base;
      s.paragraphRule = static_cast<int32_t>(styles[i].paragraph);
      s.textRule = static_cast<int32_t>(styles[i].character);
      // One unit more than the name, left 0 by calloc, is the terminator.
      s.name = static_cast<char16_t *>(Pal_Mem_calloc(styles[i].name.size() + 1, sizeof(char16_t)));
      std::copy(styles[i].name.begin(), styles[i].name.end(), s.name);
    }
  }
  Export_Grpprl *list() {
    Export_Grpprl *g = nullptr;
    EXPECT_EQ(Export_Grpprl_create(&g), 0);
    // Recorded at once, so that TearDown destroys the list even when the test stops early.
    lists_.push_back(g);
    return g;
  }
  // The modifiers the converter makes of the rule for the one modifier code.
  std::string convert(uint32_t atom, uint32_t sprm) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, atom, &r), 0);
    // The list of codes ends with a 0. A code for which the rule has nothing to say leaves the
    // result empty.
    const uint32_t codes[2] = {sprm, 0};
    Export_Grpprl *g = list();
    EXPECT_EQ(Export_Stylesheet_parseSprm(&ec_, r, codes, g), 0);
    // The lookup gives the caller a rule to destroy; the bytes live in the list, not in the rule.
    Edr_StyleRule_destroy(r);
    return bytesOf(g);
  }
  // The bytes of a stream of a compound file written and closed.
  std::string readBack(const std::string &file, const char16_t *name) {
    Url *url = urlOf(file);
    Ole_docFile *ole = nullptr;
    EXPECT_EQ(Ole_docFile_open(url, &ole, ctx_), 0);
    Url_destroy(url);
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_openByName(ole, &s, 0, name), 0);
    // If the stream can't be opened the string is empty and the read below is skipped, so the
    // failure is reported without a null stream being read.
    std::string out(s != nullptr ? Ole_stream_size(s) : 0, '\0');
    uint32_t got = 0;
    if (!out.empty()) Ole_stream_readBlock(s, static_cast<uint32_t>(out.size()), &got, out.data());
    EXPECT_EQ(got, out.size());
    Ole_stream_close(&s);
    Ole_docFile_close(&ole);
    return out;
  }
  // The STSH as written at the start of a table stream.
  std::string written() {
    std::string file = path("stsh.doc");
    Url *url = urlOf(file);
    Ole_docFile *ole = nullptr;
    EXPECT_EQ(Ole_docFile_create(url, &ole, ctx_), 0);
    Url_destroy(url);
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_createByName(ole, &s, 0, u"1Table"), 0);
    // fc starts at 99 so that the check for 0 proves the writer set it.
    uint32_t fc = 99, lcb = 0;
    EXPECT_EQ(Export_Stylesheet_write(sheet_, s, &fc, &lcb), 0);
    EXPECT_EQ(fc, 0u);
    // The stream is closed, the file synced and then closed, before readBack opens it anew; the
    // bytes compared are therefore those in the file.
    Ole_stream_close(&s);
    EXPECT_EQ(Ole_docFile_sync(ole), 0);
    Ole_docFile_close(&ole);
    std::string out = readBack(file, u"1Table");
    // The STSH is all that the stream holds, so its reported length must equal the stream's size.
    EXPECT_EQ(out.size(), lcb);
    return out;
  }

  MSWord_ExportContext ec_{};
  Export_Stylesheet *sheet_ = nullptr;
  std::vector<Export_Grpprl *> lists_;
};

// Reads a little-endian u16. The casts through uint8_t keep a byte of 0x80 or more from being
// sign-extended. There is no bounds check: at + 1 must lie inside the string.
uint16_t u16(const std::string &b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

TEST_F(ExportStylesheetTest, ASourceOfThreeStylesGivesFifteenSlotsTwelveOfThemEmpty) {
  const uint32_t normal = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Left); });
  // Normal and the heading share one rule atom, so the heading has no paragraph modifiers of its
  // own to write.
  source({{0, 4095, u"Normal", normal, 0}, {1, 0, u"heading 1", normal, 0}, {65, 4095, u"Default Paragraph Font", 0, 0}});
  ASSERT_EQ(Export_Stylesheet_create(&ec_, &sheet_), 0);
  const std::string b = written();
  // The STSHI: its size, then cstd 15, cbSTDBaseInFile 10, names written, stiMax 156, fixed 15, version 4.
  ASSERT_GE(b.size(), 20u);
  // The size word doesn't count itself: 2 + 18 puts the first STD's size at byte 20.
  EXPECT_EQ(u16(b, 0), 18);
  EXPECT_EQ(u16(b, 2), 15);
  EXPECT_EQ(u16(b, 4), 10);
  EXPECT_EQ(u16(b, 6), 1);
  EXPECT_EQ(u16(b, 8), 156);
  EXPECT_EQ(u16(b, 10), 15);
  EXPECT_EQ(u16(b, 12), 4);
  // Three STDs, then twelve empty slots of a lone u16 0.
  size_t at = 20;
  for (int i = 0; i < 3; i++) {
    // cb leaves out its own two bytes, hence the step of 2 + cb to the next STD. An even cb keeps
    // each STD on an even offset.
    const uint16_t cb = u16(b, at);
    EXPECT_EQ(cb % 2, 0);
    // Inside the STD, past the size word, the fourth u16 repeats the size.
    EXPECT_EQ(u16(b, at + 2 + 6), cb) << "bchUpe";
    EXPECT_EQ(u16(b, at + 2) & 0x4000, 0x4000);
    at += 2 + cb;
  }
  // Twelve empty slots of two bytes are 24 bytes, and nothing follows them.
  ASSERT_EQ(b.size(), at + 24);
  EXPECT_EQ(b.substr(at), std::string(24, '\0'));
  // Heading 1 is Normal's rule: a paragraph UPX of its istd alone, and an empty character UPX.
  size_t heading = 20 + 2 + u16(b, 20);
  const std::string h = b.substr(heading + 2, u16(b, heading));
  EXPECT_EQ(u16(h, 0) & 0x0FFF, 1) << "sti";
  // The low four bits hold sgc and the rest the base's istd, so a base of 0 leaves just 1.
  EXPECT_EQ(u16(h, 2), 1 | 0 << 4) << "sgc 1 on Normal";
  EXPECT_EQ(u16(h, 4), 2 | 1 << 4) << "two UPXs, istdNext itself";
  // Ten bytes of header, two of name length, the name and its terminator. "heading 1" has 9 units,
  // which gives 12 + 18 + 2 = 32, and the whole STD is then 38 bytes.
  const size_t nameEnd = 12 + 2 * u16(h, 10) + 2;
  EXPECT_EQ(nameEnd % 2, 0u);
  EXPECT_EQ(u16(h, nameEnd), 2) << "cbUpx of the istd alone";
  EXPECT_EQ(u16(h, nameEnd + 2), 1);
  EXPECT_EQ(u16(h, nameEnd + 4), 0) << "the empty character UPX";
  EXPECT_EQ(h.size(), nameEnd + 6);
}

// A property that the base has and the style lacks can't simply be left out, as the style would
// inherit it. It has to be written with its default value.
TEST_F(ExportStylesheetTest, AStyleWrittenAgainstItsBaseResetsWhatTheBaseHasAndItLacks) {
  const uint32_t baseParagraph = rule([](Edr_StyleRule *r) {
    lineHeight(r, Edr_Style_LineHeight_Absolute, 12 * 65536 / 72);
    keyword(r, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Left);
  });
  const uint32_t baseCharacter = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold); });
  // Centred, without the base's line height; a character rule without its bold.
  const uint32_t paragraph = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center); });
  const uint32_t character = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic); });
  source({{0, 4095, u"Normal", baseParagraph, baseCharacter}, {4094, 0, u"Mine", paragraph, character}});
  ASSERT_EQ(Export_Stylesheet_create(&ec_, &sheet_), 0);
  Export_Grpprl *pap = list();
  // The 0 is the base's istd, and the rule to compare with it is given by its atom.
  ASSERT_EQ(Export_Stylesheet_diffPap(sheet_, 0, static_cast<int32_t>(paragraph), pap), 0);
  // 240 with 1 is a single line as a multiple, the default that undoes the base's line height; an
  // exact 12 points would have been -240 with 0. The alignment differs from the base's, so it
  // follows as 1, centred.
  EXPECT_EQ(bytesOf(pap), le16(0x6412) + le16(240) + le16(1) + sprm8(0x2403, 1));
  Export_Grpprl *chp = list();
  ASSERT_EQ(Export_Stylesheet_diffChp(sheet_, 0, 0, static_cast<int32_t>(character), chp), 0);
  // Bold is switched off because only the base has it, and italic is switched on because only the
  // style has it.
  EXPECT_EQ(bytesOf(chp), sprm8(0x0835, 0) + sprm8(0x0836, 1) + sprm8(0x085C, 0) + sprm8(0x085D, 1))
      << "the right-to-left forms follow";
  // The same rule as the base's adds nothing.
  Export_Grpprl *same = list();
  ASSERT_EQ(Export_Stylesheet_diffPap(sheet_, 0, static_cast<int32_t>(baseParagraph), same), 0);
  // With nothing to reset and nothing to change, the list stays empty.
  EXPECT_EQ(same->length, 0u);
}

TEST_F(ExportStylesheetTest, AnOddParagraphUpxIsPaddedBeforeTheCharacterUpx) {
  const uint32_t normal = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Right); });
  const uint32_t bold = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyValue_SmallCaps); });
  // "Ab": a 4-unit header, a name of 2 units and its terminator, then a 5-byte paragraph UPX.
  source({{0, 4095, u"Ab", normal, bold}});
  ASSERT_EQ(Export_Stylesheet_create(&ec_, &sheet_), 0);
  const std::string b = written();
  // 22 is the 20 bytes before the first STD plus its size word.
  const std::string h = b.substr(22, u16(b, 20));
  // The first UPX's size word is at 12 + 4 + 2 = 18.
  const size_t upx = 12 + 2 * 2 + 2;
  // The size is 5, two bytes of istd and three of modifier; the pad byte isn't counted in it.
  EXPECT_EQ(u16(h, upx), 5) << "the istd and sprmPJc80";
  EXPECT_EQ(h.substr(upx + 2, 5), le16(0) + sprm8(0x2403, 2));
  EXPECT_EQ(h[upx + 7], '\0') << "the pad byte";
  // Size word at 18, data at 20 to 24 and the pad at 25, so the character UPX starts at 26, which
  // is upx + 8.
  EXPECT_EQ(u16(h, upx + 8), 3);
  EXPECT_EQ(h.substr(upx + 10, 3), sprm8(0x083A, 1));
  // The 3 bytes of the character UPX end at 31, and one pad byte makes the STD 32 long.
  EXPECT_EQ(h.size(), upx + 14) << "a last pad byte keeps cbStd even";
}

// Each case puts properties into a rule, asks for one modifier code and compares the exact bytes.
// An empty expectation means that the modifier must not be written at all.
TEST_F(ExportStylesheetTest, PropertiesBecomeTheirModifiers) {
  // The first colour is one of the standard ones, with index 6. The second is not, so it has no
  // index and has to be written exactly.
  const Edr_Style_Color red = {255, 0, 0, 255}, odd = {0x12, 0x34, 0x56, 255};
  struct Case {
    const char *what;
    std::function<void(Edr_StyleRule *)> fill;
    uint32_t sprm;
    std::string expected;
  };
  // Most values need scaling, and rounding matters. A rise of 6 half points is 6 * 65536 / 144 =
  // 2730 after integer division; scaled back it is 5.998, which must give 6 and not 5. The 259
  // 240ths lose a fraction in the same way. An exact line of 65536 / 4 is 360 twips and is written
  // negated with 0, while a multiple is written in 240ths with 1, so 150 percent is 360.
  const Case cases[] = {
      {"a standard colour by index", [&](Edr_StyleRule *r) { colour(r, Edr_Style_PropertyType_Color, red); }, 0x2A42,
       sprm8(0x2A42, 6)},
      {"no exact colour for a standard one", [&](Edr_StyleRule *r) { colour(r, Edr_Style_PropertyType_Color, red); },
       0x6870, ""},
      {"another colour's index is 0", [&](Edr_StyleRule *r) { colour(r, Edr_Style_PropertyType_Color, odd); }, 0x2A42,
       sprm8(0x2A42, 0)},
      {"another colour exactly", [&](Edr_StyleRule *r) { colour(r, Edr_Style_PropertyType_Color, odd); }, 0x6870,
       le16(0x6870) + std::string("\x12\x34\x56\0", 4)},
      {"a red shading in two bytes", [&](Edr_StyleRule *r) { colour(r, Edr_Style_PropertyType_BackgroundShadingColor, red); },
       0x4866, le16(0x4866) + le16(6 << 5)},
      {"a red shading exactly",
       [&](Edr_StyleRule *r) { colour(r, Edr_Style_PropertyType_BackgroundShadingColor, red); }, 0xCA71,
       le16(0xCA71) + std::string("\x0A\0\0\0\xFF\xFF\0\0\0\0\0", 11)},
      {"half points away from zero", [&](Edr_StyleRule *r) { length(r, Edr_Style_PropertyType_FontSize, 65536 * 21 / 2 / 72 + 1); },
       0x4A43, le16(0x4A43) + le16(21)},
      {"a decoration among several",
       [&](Edr_StyleRule *r) {
         // The rule gets the same property twice, so the converter has to find the strike-through
         // although another value was added first.
         keyword(r, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Normal);
         keyword(r, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough);
       },
       0x0837, sprm8(0x0837, 1)},
      {"hidden", [&](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None); }, 0x083C,
       sprm8(0x083C, 1)},
      {"a double underline",
       [&](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Double); },
       0x2A3E, sprm8(0x2A3E, 3)},
      {"a raised run", [&](Edr_StyleRule *r) { length(r, Edr_Style_PropertyType_VerticalAlign, 6 * 65536 / 144); }, 0x4845,
       le16(0x4845) + le16(6)},
      {"an exact line", [&](Edr_StyleRule *r) { lineHeight(r, Edr_Style_LineHeight_Absolute, 65536 / 4); }, 0x6412,
       le16(0x6412) + le16(static_cast<uint16_t>(-360)) + le16(0)},
      {"one and a half lines", [&](Edr_StyleRule *r) { lineHeight(r, Edr_Style_LineHeight_Relative, 150 * 65536); }, 0x6412,
       le16(0x6412) + le16(360) + le16(1)},
      {"259 240ths of a line", [&](Edr_StyleRule *r) { lineHeight(r, Edr_Style_LineHeight_Relative, 259 * 100 * 65536 / 240); },
       0x6412, le16(0x6412) + le16(259) + le16(1)},
      {"an indent in twips", [&](Edr_StyleRule *r) { length(r, Edr_Style_PropertyType_MarginLeft, 65536 / 2); }, 0x840F,
       le16(0x840F) + le16(720)},
      {"a right-to-left paragraph's right alignment",
       [&](Edr_StyleRule *r) {
         // The alignment code is relative to the reading direction: right is where such a
         // paragraph starts, so it is written as 0. Through 0x2403 a right alignment is 2.
         keyword(r, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl);
         keyword(r, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Right);
       },
       0x2461, sprm8(0x2461, 0)},
      {"a page break before the paragraph",
       [&](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_WenaxBreak, Edr_Style_PropertyValue_BreakPage); }, 0x2407,
       sprm8(0x2407, 1)},
      {"widow control off", [&](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_WidowControl, Edr_Style_PropertyValue_False); },
       0x2431, sprm8(0x2431, 0)},
      {"a border of width and style alone",
       [&](Edr_StyleRule *r) {
         // One point is 8 eighths, the first byte, and the style is the second. Colour and space
         // are not set and stay 0.
         length(r, Edr_Style_PropertyType_BorderTopWidth, 65536 / 72);
         keyword(r, Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Single);
       },
       0x6424, le16(0x6424) + std::string("\x08\x02\0\0", 4)},
      {"a whole border",
       [&](Edr_StyleRule *r) {
         // The last byte joins the space and the flags: 4 points plus 0x20 for the shadow make
         // 0x24. The frame is off and adds nothing.
         length(r, Edr_Style_PropertyType_BorderLeftWidth, 65536 / 72);
         keyword(r, Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyValue_Double);
         number(r, Edr_Style_PropertyType_BorderLeftColorIndex, 6);
         length(r, Edr_Style_PropertyType_BorderLeftSpace, 4 * 65536 / 72);
         keyword(r, Edr_Style_PropertyType_BorderLeftShadow, Edr_Style_PropertyValue_On);
         keyword(r, Edr_Style_PropertyType_BorderLeftFrame, Edr_Style_PropertyValue_Off);
       },
       0x6425, le16(0x6425) + std::string("\x08\x03\x06\x24", 4)},
      {"an 8-byte border",
       [&](Edr_StyleRule *r) {
         // The operand starts with its own size, 8, then come the colour in four bytes, the width
         // in eighths of a point, the style and two zero bytes.
         colour(r, Edr_Style_PropertyType_BorderBottomColor, odd);
         length(r, Edr_Style_PropertyType_BorderBottomWidth, 65536 / 72);
         keyword(r, Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyValue_Single);
       },
       0xC650, le16(0xC650) + std::string("\x08\x12\x34\x56\0\x08\x02\0\0", 9)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new rule for each case, so that properties of one can't show up in another.
    EXPECT_EQ(convert(rule(c.fill), c.sprm), c.expected);
  }
}

TEST_F(ExportStylesheetTest, TabStopsAreWrittenWithTheirAlignmentAndLeader) {
  Edr_Style_Tabstops *tabs = nullptr;
  ASSERT_EQ(Edr_Style_Tabstops_create(&tabs, 2), 0);
  // The second field packs the alignment in the low three bits and the leader above them: 5 | 1 <<
  // 3 is 13. Replacing 5 by 6 and keeping the leader gives 6 | 8 = 0x0E.
  const Edr_Style_Tabstop list{65536, 5 | 1 << 3}, right{2 * 65536, 2};
  Edr_Style_Tabstops_fill(tabs, 0, &list);
  Edr_Style_Tabstops_fill(tabs, 1, &right);
  const uint32_t atom = rule([&](Edr_StyleRule *r) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyTabstops(&p, tabs);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    Edr_Style_destroyProperty(&p);
  });
  // The 8 counts what follows it: one byte for no deleted tabs, one for two added, four of
  // positions and two of descriptors. The positions are in twips, so 65536 becomes 1440.
  EXPECT_EQ(convert(atom, 0xC60D), le16(0xC60D) + std::string("\x08\x00\x02", 3) + le16(1440) + le16(2880) +
                                       std::string("\x0E\x02", 2))
      << "a list tab (5) is written as 6, its dotted leader kept";
}

TEST_F(ExportStylesheetTest, FindAndAddKeepUserStylesApartByName) {
  const uint32_t a = rule([](Edr_StyleRule *r) { keyword(r, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Left); });
  source({{0, 4095, u"Normal", a, 0}, {4094, 0, u"Mine", a, 0}});
  ASSERT_EQ(Export_Stylesheet_create(&ec_, &sheet_), 0);
  // A built-in sti identifies the style by itself, so the name doesn't matter.
  EXPECT_EQ(Export_Stylesheet_find(sheet_, 0, u"whatever", 0, 0), 0);
  EXPECT_EQ(Export_Stylesheet_find(sheet_, 4094, u"Mine", 0, 0), 1);
  // 4095 is the answer for no match.
  EXPECT_EQ(Export_Stylesheet_find(sheet_, 4094, u"Yours", 0, 0), 4095);
  // Without a name, a user style is recognised by its pair of rule atoms instead.
  EXPECT_EQ(Export_Stylesheet_find(sheet_, 4094, nullptr, static_cast<int32_t>(a), 0), 1);
  int32_t istd = 0;
  // A style that is added goes behind the fixed slots, even though slots 2 to 14 are empty.
  ASSERT_EQ(Export_Stylesheet_add(sheet_, 4094, u"Yours", static_cast<int32_t>(a), 0, &istd), 0);
  EXPECT_EQ(istd, 15) << "after the fifteen slots";
  EXPECT_EQ(Export_Stylesheet_find(sheet_, 4094, u"Yours", 0, 0), 15);
  ASSERT_EQ(Export_Stylesheet_add(sheet_, 4094, u"Chars", 0, static_cast<int32_t>(a), &istd), 0);
  EXPECT_EQ(istd, 16);
  EXPECT_EQ(sheet_->entries[15].sgc, 1);
  EXPECT_EQ(sheet_->entries[15].istdBase, 0);
  // With a character rule and no paragraph rule the entry becomes a character style, and its base
  // is slot 10 rather than Normal.
  EXPECT_EQ(sheet_->entries[16].sgc, 2);
  EXPECT_EQ(sheet_->entries[16].istdBase, 10);
  // The count in the header has to follow the additions: 15 + 2.
  EXPECT_EQ(Export_Stshi_getCstd(sheet_->stshi), 17);
}

TEST_F(ExportStylesheetTest, TheDefaultParagraphRuleGivesTheDefaultFontsAndTabWidth) {
  Edr_StyleRule *r = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&r), 0);
  // The rule is chosen by the paragraph type and not by an atom, so it applies to paragraphs as
  // their default.
  ASSERT_EQ(Edr_StyleRule_setTypeSelector(r, msword_model::kParagraph), 0);
  char16_t *name = static_cast<char16_t *>(Pal_Mem_calloc(6, sizeof(char16_t)));
  // 10 bytes are the five letters; the sixth unit is the terminator left by calloc.
  std::memcpy(name, u"Arial", 10);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, name, 5);
  ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  Edr_Style_destroyProperty(&p);
  length(r, Edr_Style_PropertyType_WenaxTabstopWidth, 65536);
  ASSERT_EQ(Edr_StyleSheet_addRule(record_.styles->sheet, &r), 0);
  int32_t ftc = 0;
  // Another font takes index 0 first, so that the 1 expected below can't be mistaken for a field
  // that was never set.
  ASSERT_EQ(MSWord_Export_appendFontList(&ec_, u"Times", &ftc), 0);
  ASSERT_EQ(Export_Stylesheet_create(&ec_, &sheet_), 0);
  EXPECT_EQ(sheet_->stshi->rgftcStandardChpStsh[0], 1);
  EXPECT_EQ(sheet_->stshi->rgftcStandardChpStsh[1], 1);
  // Arial is the default in both places checked above but enters the list once.
  ASSERT_EQ(record_.fontCount, 2);
  EXPECT_EQ(std::u16string(record_.fonts[1].name), u"Arial");
  EXPECT_EQ(ec_.dop.dxaTab, 1440);
}

TEST_F(ExportStylesheetTest, FontsAreFoundByTheirExactNameAndWrittenAsTheirRecords) {
  int32_t ftc = -1;
  ASSERT_EQ(MSWord_Export_appendFontList(&ec_, u"Arial", &ftc), 0);
  EXPECT_EQ(ftc, 0);
  ASSERT_EQ(MSWord_Export_appendFontList(&ec_, u"arial", &ftc), 0);
  EXPECT_EQ(ftc, 1) << "names are matched exactly";
  ASSERT_EQ(MSWord_Export_appendFontList(&ec_, u"Arial", &ftc), 0);
  EXPECT_EQ(ftc, 0);
  ASSERT_EQ(MSWord_Export_appendFontList(&ec_, u"Main,Alt", &ftc), 0);
  // A name too long for a one-byte record length is cut rather than wrapped.
  ASSERT_EQ(MSWord_Export_appendFontList(&ec_, std::u16string(300, u'x').c_str(), &ftc), 0);
  EXPECT_EQ(record_.fonts[0].fTrueType, 1);
  EXPECT_EQ(record_.fonts[0].wWeight, 400);
  std::string file = path("fonts.doc");
  Url *url = urlOf(file);
  // The font writer takes its file and table stream from the context, so they are opened there
  // instead of in locals.
  ASSERT_EQ(Ole_docFile_create(url, &ec_.output, ctx_), 0);
  Url_destroy(url);
  ASSERT_EQ(Ole_stream_createByName(ec_.output, &ec_.outTable, 0, u"1Table"), 0);
  ASSERT_EQ(MSWord_exportFontInfo(&ec_), 0);
  // The constants for the pairs count from 1, hence the - 1; the second number of a pair is the
  // length.
  const uint32_t lcb = ec_.fib.pairs[msword_export_fib::kSttbfFfn - 1][1];
  Ole_stream_close(&ec_.outTable);
  ASSERT_EQ(Ole_docFile_sync(ec_.output), 0);
  Ole_docFile_close(&ec_.output);
  const std::string b = readBack(file, u"1Table");
  ASSERT_EQ(b.size(), lcb);
  EXPECT_EQ(u16(b, 0), 4);
  EXPECT_EQ(u16(b, 2), 0);
  size_t at = 4;
  // The length byte doesn't count itself. Forty fixed bytes and "Arial" with its terminator, 12
  // bytes, make 52.
  EXPECT_EQ(static_cast<uint8_t>(b[at]) + 1, 52) << "Arial alone";
  EXPECT_EQ(b[at + 1], 4) << "TrueType";
  EXPECT_EQ(u16(b, at + 2), 400);
  EXPECT_EQ(b[at + 5], 0) << "no alternative name";
  at += 52;
  // Steps over the record of "arial", the second font.
  at += static_cast<uint8_t>(b[at]) + 1;
  // The comma splits the name in two, each with a terminator: 40 + 10 + 8 = 58.
  EXPECT_EQ(static_cast<uint8_t>(b[at]) + 1, 44 + 2 * (4 + 3)) << "a main and an alternative name";
  // The alternative name's index in units from the start of the names: four letters and a
  // terminator come before it.
  EXPECT_EQ(b[at + 5], 5);
  EXPECT_EQ(u16(b, at + 40 + 8), 0) << "the main name's terminator";
  at += static_cast<uint8_t>(b[at]) + 1;
  EXPECT_EQ(static_cast<uint8_t>(b[at]), 255) << "cut to 256 bytes";
  // The cut leaves room for the terminator, which takes the record's last two bytes: 107 letters
  // and a 0 fill the 216 bytes after the fixed part.
  EXPECT_EQ(u16(b, at + 254), 0);
  EXPECT_EQ(at + 256, b.size());
}

}  // namespace
