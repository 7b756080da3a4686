// CID CMaps, charsets, PostScript tokens and glyph names.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "font/font_cidcmap.h"
#include "font_test_support.h"
#include "fs/estream.h"

using namespace font_test;

namespace {

// A copy of one token, so that it outlives the object the stream handed out. In the table below
// type 1 is an unsigned number with its value, 2 a name after a slash, 3 a string and 0 whatever
// else was read, which takes in brackets and -12.
struct Tok {
  int32_t type;
  std::string bytes;
  int32_t value;
};

// Every token of a text, and the error that ended it.
std::vector<Tok> tokensOf(const std::string &text, long *error) {
  std::vector<Tok> out;
  EStream *s = EStream_fromMemory(text.data(), text.size());
  PSType1_ObjectStream *tokens = nullptr;
  EXPECT_EQ(PSType1_ObjectStream_createFromEStream(s, &tokens), 0);
  // The stream returns null both at the end of the text and on an error, so the tokens read before
  // an error are kept and lastError has to tell the two endings apart. The caller destroys each
  // object it was given.
  while (PSType1_Object *t = PSType1_ObjectStream_next(tokens)) {
    out.push_back({t->type, std::string(t->bytes, t->length), t->value});
    PSType1_Object_destroy(t);
  }
  *error = PSType1_ObjectStream_lastError(tokens);
  EXPECT_EQ(PSType1_ObjectStream_lastError(tokens), 0) << "the error is cleared as it is handed out";
  PSType1_ObjectStream_destroy(tokens);
  EStream_destroy(s);
  return out;
}

TEST(PsTokens, ReadsEachKindOfToken) {
  // An odd last digit of a hex string is the high half of a byte: <41 4> gives 0x41 0x40, and 4a,
  // 4B and 5 give 0x4A 0x4B 0x50, which is JKP, with the blanks and the comment inside skipped. A
  // string that never closes yields no token, whereas "a >" still yields its a before error 2816.
  const struct {
    const char *text;
    std::vector<Tok> tokens;
    long error;
  } cases[] = {
      {"-12 12 /Name name", {{0, "-12", 0}, {1, "12", 12}, {2, "Name", 0}, {0, "name", 0}}, 0},
      {"(a(b)c)", {{3, "a(b)c", 0}}, 0},
      {"(\\n\\t\\b\\f\\r\\)\\\\\\101)", {{3, "\n\t\b\f\r)\\101", 0}}, 0},
      {"(a\\\r\nb)", {{3, "a\nb", 0}}, 0},
      {"(a\\\nb)", {{3, "ab", 0}}, 0},
      {"<41 4>", {{3, "\x41\x40", 0}}, 0},
      {"<4a4B % note\n 5>", {{3, "JKP", 0}}, 0},
      {"<<>> [ ]{}", {{0, "<<", 0}, {0, ">>", 0}, {0, "[", 0}, {0, "]", 0}, {0, "{", 0}, {0, "}", 0}}, 0},
      {"/a/b(c)d%x\r\ne", {{2, "a", 0}, {2, "b", 0}, {3, "c", 0}, {0, "d", 0}, {0, "e", 0}}, 0},
      {"<41", {}, 2816},
      {"<4G>", {}, 2816},
      {"a >", {{0, "a", 0}}, 2816},
      {"a )", {{0, "a", 0}}, 2816},
      {"(abc", {}, 2816},
      {"% only a comment", {}, 0},
  };
  for (const auto &c : cases) {
    long error = -1;
    std::vector<Tok> got = tokensOf(c.text, &error);
    EXPECT_EQ(error, c.error) << c.text;
    // This check is fatal because the loop below indexes both lists by the size of one of them.
    ASSERT_EQ(got.size(), c.tokens.size()) << c.text;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].type, c.tokens[i].type) << c.text << " #" << i;
      EXPECT_EQ(got[i].bytes, c.tokens[i].bytes) << c.text << " #" << i;
      EXPECT_EQ(got[i].value, c.tokens[i].value) << c.text << " #" << i;
    }
  }
}

// One string and one bare name of 1000 bytes each, so that both ways of collecting bytes have to
// grow their buffer without losing or cutting anything.
TEST(PsTokens, GrowsPastTheFirstBuffer) {
  std::string name(1000, 'x');
  long error = -1;
  std::vector<Tok> got = tokensOf("(" + name + ") " + name, &error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, name);
  EXPECT_EQ(got[1].bytes, name);
}

TEST(GlyphNames, EveryListedNameMapsAsTheGlyphListSays) {
  int status = -1;
  // The fontTools glyph list is the reference. The script prints a name and its code per line,
  // with -1 for a name that stands for several characters or for one above 0xFFFF, since the
  // function under test returns a single 16-bit code.
  std::string out = qz_test::runCommand(std::string(kPython) +
                                        " -c \"from fontTools import agl\n"
                                        "for n,v in sorted(agl.LEGACY_AGL2UV.items()):\n"
                                        "  u=agl.toUnicode(n)\n"
                                        "  print(n, ord(u) if len(v)==1 and len(u)==1 and ord(u)<65536 else -1)\"",
                                        &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(out.empty());
  size_t count = 0;
  // The width 127 in the sscanf format leaves room for the terminating zero, so the two numbers
  // must change together.
  char name[128];
  int value = 0;
  // The loop ends at the first line that does not parse as a name and a number, without reporting
  // it. The count after the loop is what catches an output that stopped early.
  for (const char *p = out.c_str(); sscanf(p, "%127s %d", name, &value) == 2;) {
    if (value >= 0) {
      // Preset to a value other than the expected one, so that a call which returns 0 without
      // storing a code shows up as a mismatch.
      uint16_t code = 0xFFFF;
      ASSERT_EQ(PDF2Unicode_nameToUnicode(nullptr, name, 1, &code), 0);
      EXPECT_EQ(code, value) << name;
      count++;
    }
    p = strchr(p, '\n');
    if (p == nullptr) break;
    p++;
  }
  EXPECT_GT(count, 4000u);
}

// Private codes are handed out in order of first request, starting at 0xE000, and the map
// remembers them: uniF8FF gets 0xE000, uniF8FE gets 0xE001, and asking for uniF8FF again gives
// 0xE000. The hex digits in these names are not taken as their code.
TEST(GlyphNames, UnknownNamesGetPrivateCodesOnce) {
  PDF2UnicodeMap *map = nullptr;
  ASSERT_EQ(PDF2UnicodeMap_create(&map), 0);
  uint16_t code = 1;
  EXPECT_EQ(PDF2Unicode_nameToUnicode(map, "uni4E00x", 0, &code), 0);
  EXPECT_EQ(code, 0) << "without assign nothing is handed out";
  // Still gets the first private code, so the request without assign just before did not use one
  // up.
  EXPECT_EQ(PDF2Unicode_nameToUnicode(map, "uniF8FF", 1, &code), 0);
  EXPECT_EQ(code, 0xE000);
  EXPECT_EQ(PDF2Unicode_nameToUnicode(map, "uniF8FE", 1, &code), 0);
  EXPECT_EQ(code, 0xE001);
  EXPECT_EQ(PDF2Unicode_nameToUnicode(map, "uniF8FF", 1, &code), 0);
  EXPECT_EQ(code, 0xE000);
  EXPECT_EQ(PDF2Unicode_nameToUnicode(map, "A", 1, &code), 0);
  EXPECT_EQ(code, 0x41);
  EXPECT_EQ(PDF2Unicode_nameToUnicode(nullptr, "uniF8FD", 1, &code), 0);
  EXPECT_EQ(code, 0) << "without a map nothing is handed out";
  PDF2UnicodeMap_destroy(map);
}

class CidCMap : public FontTest {
 protected:
  // The stream is destroyed before the CMap is used, so the loader has to take what it needs from
  // the text during the call.
  long loadText(const std::string &text, Font_CMap **cmap, const Font_CidInfo *info = nullptr) {
    EStream *s = EStream_fromMemory(text.data(), text.size());
    long err = Font_CMap_loadFromEStream(ctx_, info, s, cmap);
    EStream_destroy(s);
    return err;
  }
  // Returns the converted units as a string and frees the buffer the library allocated. The buffer
  // is read up to its first zero unit, so a zero in the result would cut the string short. Without
  // an err pointer a failing conversion fails the test; with one the caller judges the error.
  std::u16string convert(Font_CMap *cmap, int mode, const std::string &bytes, long *err = nullptr) {
    char16_t *out = nullptr;
    long e = Font_CMap_toCharacterCode(cmap, mode, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                       &out, ctx_);
    if (err != nullptr) *err = e;
    else EXPECT_EQ(e, 0);
    std::u16string r = out != nullptr ? std::u16string(out) : std::u16string();
    Pal_Mem_free(out);
    return r;
  }
};

// The codes are one, two and three bytes long. The two single codes lie inside ranges, 41 in 20 to
// 7e and 8150 in 8140 to 817e, so the CIDs 500 and 700 show that the later single entries replace
// what the ranges gave.
const char kCMapText[] =
    "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Test1) def /Supplement 0 def end def\n"
    "/CMapName /Test-H def\n"
    "3 begincidrange\n<20> <7e> 1\n<8140> <817e> 100\n<a1a1a1> <a1a1ff> 1000\nendcidrange\n"
    "2 begincidchar\n<41> 500\n<8150> 700\nendcidchar\nendcmap\nCMapName currentdict /CMap defineresource pop\n";

TEST_F(CidCMap, ReadsTablesAndRangesOfAText) {
  Font_CMap *cmap = nullptr;
  ASSERT_EQ(loadText(kCMapText, &cmap), 0);
  EXPECT_EQ(cmap->kind, Font_CMap_Tables);
  EXPECT_STREQ(cmap->ordering, "Test1");
  // The text has three ranges and two single codes, but just the three-byte range counts here; the
  // entries with one-byte and two-byte codes do not add to rangeCount.
  EXPECT_EQ(cmap->rangeCount, 1u);
  // Mode 0 gives CID + 1.
  const struct {
    // For "B" the range gives 0x42 - 0x20 + 1 = 35, and mode 0 returns 36. For a1a1ff it gives
    // 1000 + 0x5E = 1094, returned as 1095. The mixed string checks that the code length is chosen
    // anew at each position.
    std::string bytes;
    std::u16string cids;
  } cases[] = {
      {" ", {2}},
      {"A", {501}},
      {"B", {1 + 0x22 + 1}},
      {"\x81\x40", {101}},
      {"\x81\x50", {701}},
      {"\xa1\xa1\xa2", {1001 + 1}},
      {"A\x81\x41\xa1\xa1\xff" "B", {501, 102, 1001 + 0x5E, 36}},
      {"A\xa1", {501}},   // a trailing byte no table covers stops the conversion
      {"\xa1\xa1", {1}},  // a two-byte miss is CID 0 over two bytes
      {"\xa1", {}},        // one byte left for a two-byte table stops it
  };
  for (const auto &c : cases) EXPECT_EQ(convert(cmap, 0, c.bytes), c.cids) << c.bytes;
  // Mode 1 without a charset gives the CID itself.
  EXPECT_EQ(convert(cmap, 1, "A"), std::u16string(1, 500));
  Font_CMap_destroy(cmap);
}

TEST_F(CidCMap, RefusesBadTexts) {
  // A missing begincmap and a text that ends inside a section both give 3072. An ordering that is
  // not a string, or one of 34 characters, gives 3079; range ends of unequal length give 3082, and
  // a code of seven bytes 3080. Error 2816 of the token stream is passed on unchanged. A range
  // running backwards is accepted.
  const struct {
    std::string text;
    long error;
  } cases[] = {
      {"no cmap here", 3072},
      {"begincmap /Ordering /Japan1", 3079},
      {"begincmap /Ordering (0123456789012345678901234567890123)", 3079},
      {"begincmap /Ordering (X) 1 begincidrange <20> <7e> (1) endcidrange endcmap", 3082},
      {"begincmap /Ordering (X) 1 begincidrange <20> <7e7e> 1 endcidrange endcmap", 3082},
      {"begincmap /Ordering (X) 1 begincidchar <20> /x endcidchar endcmap", 3081},
      {"begincmap /Ordering (X) 1 begincidchar <20212223242526> 1 endcidchar endcmap", 3080},
      {"begincmap /Ordering (X) 1 begincidchar <20> 1", 3072},
      {"begincmap /Ordering (X) 1 begincidchar <2", 2816},
      {"begincmap /Ordering (X) 1 begincidrange <7e> <20> 1 endcidrange endcmap", 0},
  };
  for (const auto &c : cases) {
    Font_CMap *cmap = nullptr;
    EXPECT_EQ(loadText(c.text, &cmap), c.error) << c.text;
    // The output must be null exactly when an error is returned, so a caller never holds a
    // half-read CMap.
    EXPECT_EQ(cmap == nullptr, c.error != 0);
    Font_CMap_destroy(cmap);
  }
}

// Under this fixture 90ms-RKSJ-H gives kind 33, whereas under RomCidCMap the same name gives
// Font_CMap_Tables, so the kind depends on which CMaps can be found and not on the name alone.
// Names with a slash, backslash or colon and the empty name fail with 3076, the same error as an
// unknown name.
TEST_F(CidCMap, NamesChooseConvertersOrFail) {
  const struct {
    const char *name;
    long error;
    int32_t kind;
  } cases[] = {
      {"UniJIS-UCS2-H", 0, Font_CMap_Utf16}, {"GBK-EUC-H", 0, 37},      {"ETen-B5-H", 0, 36},
      {"90ms-RKSJ-H", 0, 33},                {"H", 0, 34},              {"EUC-V", 0, 35},
      {"Ext-RKSJ-V", 0, 33},                 {"KSCms-UHC-H", 0, 32},    {"Nothing-H", 3076, 0},
      {"../cmaps/x", 3076, 0},               {"a/b", 3076, 0},          {"c:x", 3076, 0},
      {"a\\b", 3076, 0},                     {"", 3076, 0},
  };
  for (const auto &c : cases) {
    Font_CMap *cmap = nullptr;
    EXPECT_EQ(Font_CMap_load(ctx_, nullptr, c.name, nullptr, &cmap), c.error) << c.name;
    // The expectation above does not stop the test, so the pointer is checked again before kind is
    // read.
    if (c.error == 0 && cmap != nullptr) {
      EXPECT_EQ(cmap->kind, c.kind) << c.name;
    }
    Font_CMap_destroy(cmap);
  }
}

TEST_F(CidCMap, ConvertersDecodeTheirEncodings) {
  Font_CMap *cmap = nullptr;
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "UniJIS-UCS2-H", nullptr, &cmap), 0);
  const char16_t units[] = {0x3042, 0x41};
  // The UCS2 converter gets the units as they lie in memory, in host byte order, unlike the
  // two-byte Identity codes further down, which are big-endian. The extra "x" is half a unit and
  // is dropped without an error.
  EXPECT_EQ(convert(cmap, 1, std::string(reinterpret_cast<const char *>(units), 4) + "x"), u"\u3042A");
  Font_CMap_destroy(cmap);
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Add-RKSJ-H", nullptr, &cmap), 0);
  // The literal is split because a hex escape takes in every hex digit that follows, and the A
  // would become part of \xa0.
  EXPECT_EQ(convert(cmap, 1, "\x82\xa0" "A"), u"\u3042A");
  Font_CMap_destroy(cmap);
}

TEST_F(CidCMap, IdentityTakesTwoBytesAndItsCharset) {
  Font_CMap *cmap = nullptr;
  const std::string toUnicode =
      "begincmap 1 beginbfchar <0003> <0041> endbfchar 1 beginbfrange <0010> <0012> <3042> endbfrange "
      "1 beginbfrange <0020> <0021> [<0061> <0062>] endbfrange endcmap";
  EStream *s = EStream_fromMemory(toUnicode.data(), toUnicode.size());
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Identity-H", s, &cmap), 0);
  // The stream can go at once, since the character mapping was read during the load.
  EStream_destroy(s);
  // Code 0003 was given 0041, code 0011 is the second of the range from 0010 and so gives 3042 +
  // 1, and 0040 is not named in the text and keeps its own value. The length is passed because the
  // bytes contain zeros.
  EXPECT_EQ(convert(cmap, 1, std::string("\0\3\0\x11\0\x20\0\x40", 8)), u"\u0041\u3043\u0020\u0040");
  // Mode 0 ignores the charset and gives the code plus one: 0003 becomes 4 and 1234 becomes 1235.
  // The fifth byte is half a code and is dropped.
  EXPECT_EQ(convert(cmap, 0, std::string("\0\3\x12\x34\0", 5)), u"\u0004\u1235");
  EXPECT_EQ(convert(cmap, 1, std::string("\0\0", 2)), u"\uFFFD") << "a CID without a character";
  // The argument is in the form mode 0 returns, CID plus one, so 4 looks up CID 3 and finds the
  // 0041 from the text. Without a charset the CID itself, 3, comes back.
  EXPECT_EQ(Font_Charset_toUnicode(Font_CMap_getCharset(cmap), 4), 0x41);
  EXPECT_EQ(Font_Charset_toUnicode(nullptr, 4), 3);
  Font_Charset *copy = nullptr;
  ASSERT_EQ(Font_Charset_copy(&copy, Font_CMap_getCharset(cmap)), 0);
  // The copy has to match byte for byte and is destroyed on its own, before the CMap that owns the
  // original.
  EXPECT_EQ(memcmp(copy, Font_CMap_getCharset(cmap), sizeof(Font_Charset)), 0);
  Font_Charset_destroy(copy);
  Font_CMap_destroy(cmap);
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Identity-V", nullptr, &cmap), 0);
  EXPECT_EQ(convert(cmap, 1, std::string("\x30\x42", 2)), u"\u3042");
  Font_CMap_destroy(cmap);
}

TEST_F(CidCMap, RefusesBadCharsetTexts) {
  // A value that is not a string gives 3074 in a bfchar section, a range end that is not a string
  // gives 3073, and a text that ends before endbfchar gives 3072. A code of three bytes is no
  // error.
  const struct {
    std::string text;
    long error;
  } cases[] = {
      {"begincmap 1 beginbfchar <01> /x endbfchar endcmap", 3074},
      {"begincmap 1 beginbfrange <01> 2 <41> endbfrange endcmap", 3073},
      {"begincmap 1 beginbfchar <01> <41>", 3072},
      {"begincmap 1 beginbfchar <010203> <41> endbfchar endcmap", 0},
  };
  for (const auto &c : cases) {
    EStream *s = EStream_fromMemory(c.text.data(), c.text.size());
    Font_Charset *cs = nullptr;
    EXPECT_EQ(Font_Charset_loadFromEStream(s, &cs), c.error) << c.text;
    Font_Charset_destroy(cs);
    EStream_destroy(s);
  }
}

}  // namespace

namespace {

class RomCidCMap : public RomFontTest {
 protected:
  std::u16string convert(Font_CMap *cmap, int mode, const std::string &bytes) {
    char16_t *out = nullptr;
    EXPECT_EQ(Font_CMap_toCharacterCode(cmap, mode, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                        &out, ctx_),
              0);
    std::u16string r = out != nullptr ? std::u16string(out) : std::u16string();
    Pal_Mem_free(out);
    return r;
  }
};

TEST_F(RomCidCMap, CompiledInShiftJisCMapGivesItsCids) {
  Font_CMap *cmap = nullptr;
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "90ms-RKSJ-H", nullptr, &cmap), 0);
  EXPECT_EQ(cmap->kind, Font_CMap_Tables);
  EXPECT_STREQ(cmap->ordering, "Japan1");
  // CID 264 plus one, as mode 0 returns it.
  EXPECT_EQ(convert(cmap, 0, "A"), std::u16string(1, 264 + 1));
  std::string kana;
  std::u16string cids;
  // The 64 bytes from A0 to DF are codes of one byte with consecutive CIDs, so B1 gives 326 + 17 +
  // 1 = 344. Converting them as one string also shows that none is taken as the first half of a
  // two-byte code.
  for (int b = 0xA0; b <= 0xDF; b++) {
    kana.push_back(static_cast<char>(b));
    cids.push_back(static_cast<char16_t>(326 + (b - 0xA0) + 1));
  }
  EXPECT_EQ(convert(cmap, 0, kana), cids);
  Font_CMap_destroy(cmap);
}

TEST_F(RomCidCMap, CompiledInJapan1CharsetGivesUnicode) {
  Font_Charset *cs = nullptr;
  ASSERT_EQ(Font_Charset_load(ctx_, "Japan1", &cs), 0);
  ASSERT_NE(cs, nullptr);
  // The unicode array is indexed by the CID itself, without the plus one of mode 0: CID 34 is the
  // letter A.
  EXPECT_EQ(cs->unicode[0], 0xFFFD);
  EXPECT_EQ(cs->unicode[1], 0x20);
  EXPECT_EQ(cs->unicode[34], 0x41);
  EXPECT_EQ(cs->unicode[633], 0x3000);
  Font_Charset_destroy(cs);
  // cs still holds the address of the charset destroyed above, so the null check proves that the
  // load stores null for an ordering it has no charset for. That case is not an error.
  ASSERT_EQ(Font_Charset_load(ctx_, "Identity", &cs), 0);
  EXPECT_EQ(cs, nullptr) << "another ordering has no charset";
}

TEST_F(RomCidCMap, ShiftJisTextThroughTheCMapMatchesIconv) {
  // No spaces: the CMap's proportional space is a CID whose character is U+2002.
  const std::string text = "ABCxyz0123456789\xa6\xb1\xdd" "\x82\xa0\x82\xa2\x83\x41\x83\x4e"
                           "\x93\xfa\x96\x7b\x8c\xea\x8a\xbf\x8e\x9a\x88\x9f\x98\x9f\x9f\xfc\xe0\x40\xea\xa4"
                           "\x82\x60\x82\x81\x82\x4f";
  const std::string dir = tempDir("sjis");
  writeFile(dir + "/in.txt", text);
  int status = -1;
  std::string utf8 = qz_test::runCommand("iconv -f SHIFT_JIS -t UTF-16LE " + dir + "/in.txt", &status);
  ASSERT_EQ(status, 0);
  // Despite its name, utf8 holds UTF-16LE bytes. Reading them as char16_t gives the right units on
  // a little-endian host.
  std::u16string expected(reinterpret_cast<const char16_t *>(utf8.data()), utf8.size() / 2);
  Font_CMap *cmap = nullptr;
  // The ordering given here goes with the request for a charset, which mode 1 needs to turn CIDs
  // into characters.
  Font_CidInfo info{"Japan1"};
  ASSERT_EQ(Font_CMap_load(ctx_, &info, "90ms-RKSJ-H", nullptr, &cmap), 0);
  // Fatal, because without a charset mode 1 would return plain CIDs and the comparison below would
  // fail for a misleading reason.
  ASSERT_NE(Font_CMap_getCharset(cmap), nullptr);
  EXPECT_EQ(convert(cmap, 1, text), expected);
  Font_CMap_destroy(cmap);
}

TEST_F(RomCidCMap, UsedCMapsFillTheGaps) {
  // Hojo-V uses Hojo-H for everything but its vertical forms.
  Font_CMap *v = nullptr, *h = nullptr;
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Hojo-V", nullptr, &v), 0);
  ASSERT_NE(v->used, nullptr);
  EXPECT_STREQ(v->useName, "Hojo-H");
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Hojo-H", nullptr, &h), 0);
  EXPECT_EQ(convert(v, 0, "\x30\x21\x30\x22"), convert(h, 0, "\x30\x21\x30\x22"));
  // A result of 1 means CID 0, a code that was not found. Without this check the comparison above
  // would also hold if both CMaps missed the codes.
  EXPECT_NE(convert(h, 0, "\x30\x21"), std::u16string(1, 1));
  Font_CMap_destroy(v);
  Font_CMap_destroy(h);
}

}  // namespace

#include <zlib.h>

namespace {

// CMaps from files in directories named by the properties.
class DirCidCMap : public FontTest {
 protected:
  bool withProperties() const override { return true; }
  void SetUp() override {
    FontTest::SetUp();
    // A library on the host file system, so that the directories below are host paths.
    UrlPtr library(fileUrl(qz_test::sourceDir() + "/libraries/font/library/"));
    ASSERT_EQ(Font_initialise_post(ctx_, library.get()), 0);
    dir_ = tempDir("cidcmap");
    std::filesystem::create_directories(dir_ + "/bin");
    std::filesystem::create_directories(dir_ + "/text");
    // Binary and text CMaps have separate directories. The tests write lower-case file names
    // ending in .dat, so a request for Delta-H is answered by delta-h.dat.
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Fonts_Bincmaps", (dir_ + "/bin").c_str(), 0);
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Fonts_Cmaps", (dir_ + "/text").c_str(), 0);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    FontTest::TearDown();
  }
  // Builds a binary CMap: the magic, the ordering and the name of the used CMap, both ending in a
  // zero, and then the sections. The two zero bytes after the sections stand where a further
  // section would have its entry count. With BINCMAP3 the body alone is compressed and the header
  // stays plain.
  static std::string binary(const char *magic, const std::string &ordering, const std::string &use,
                            const std::string &sections) {
    std::string body = sections + std::string(2, '\0');
    std::string out = std::string(magic) + ordering + '\0' + use + '\0';
    if (strcmp(magic, "BINCMAP3") == 0) {
      uLongf n = compressBound(body.size());
      std::string z(n, '\0');
      compress(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(body.data()), body.size());
      z.resize(n);
      return out + z;
    }
    return out + body;
  }
  std::u16string convert(Font_CMap *cmap, const std::string &bytes) {
    char16_t *out = nullptr;
    EXPECT_EQ(Font_CMap_toCharacterCode(cmap, 0, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out,
                                        ctx_),
              0);
    std::u16string r = out != nullptr ? std::u16string(out) : std::u16string();
    Pal_Mem_free(out);
    return r;
  }
  std::string dir_;
};

// Builds a string from byte values; unlike a plain literal it can hold zeros.
std::string s(std::initializer_list<int> bytes) {
  std::string r;
  for (int b : bytes) r.push_back(static_cast<char>(b));
  return r;
}

TEST_F(DirCidCMap, DeltaCodedRangesFollowOnFromTheLastOne) {
  // Two range entries of two-byte codes, as the writer codes them.
  writeFile(dir_ + "/bin/delta-h.dat",
            binary("BINCMAP3", "Japan1", "",
                   s({0, 2, 0x82, 0x02, 0x79, 0x21, 0x21, 0x00, 0x5C, 0x00, 0x01, 0x00, 0xA2, 0x00, 0x0C}) +
                       s({0, 2, 0x01, 0, 5, 0x20, 0, 2, 0x10})));
  Font_CMap *cmap = nullptr;
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Delta-H", nullptr, &cmap), 0);
  EXPECT_STREQ(cmap->ordering, "Japan1");
  // The first range starts at 2121 with CID 633, and its coded length 5C means 5D further codes,
  // so it ends at 217E with CID 726. The next start is 217E + A2 + 1 = 2221, with CID 727. In the
  // one-byte section the second code is 20 + 10 + 1 = 31.
  const struct {
    std::string bytes;
    uint32_t cid;
  } cases[] = {{"\x21\x21", 633}, {"\x21\x7E", 726}, {"\x22\x21", 727}, {"\x22\x2E", 740},
               {"\x20", 5},       {"\x31", 5 + 1 + 2}};
  for (const auto &c : cases) EXPECT_EQ(convert(cmap, c.bytes), std::u16string(1, c.cid + 1)) << c.cid;
  EXPECT_EQ(convert(cmap, "\x21\x7F"), std::u16string(1, 1)) << "between the ranges";
  Font_CMap_destroy(cmap);
}

TEST_F(DirCidCMap, PlainBinaryCMapsHoldLongCodes) {
  writeFile(dir_ + "/bin/long-h.dat",
            binary("BINCMAP1", "X", "", s({0, 1, 0x83, 0, 9, 1, 2, 3, 1, 2, 9}) + s({0, 1, 0x83, 0, 20, 1, 2, 9, 1, 2, 3})));
  Font_CMap *cmap = nullptr;
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Long-H", nullptr, &cmap), 0);
  EXPECT_EQ(cmap->rangeCount, 1u) << "a range running backwards adds nothing";
  EXPECT_EQ(convert(cmap, s({1, 2, 5})), std::u16string(1, 9 + 2 + 1));
  Font_CMap_destroy(cmap);
}

TEST_F(DirCidCMap, RefusesBadBinaryCMaps) {
  // An unknown or cut magic gives 3084, and an ordering of 32 characters or a used name of 65
  // gives 3085. Code lengths 0 and 7 give 3080 while 6 loads. The cut at 17 bytes leaves one entry
  // where the count promises two, hence 3072.
  const struct {
    std::string file;
    long error;
  } cases[] = {
      {"BINCMAPX" + std::string(8, '\0'), 3084},
      {"BINCM", 3084},
      {"BINCMAP1" + std::string(32, 'x') + std::string(2, '\0'), 3085},
      {"BINCMAP1X" + std::string(1, '\0') + std::string(65, 'x'), 3085},
      {binary("BINCMAP1", "X", "", s({0, 1, 0x00, 0, 1, 0x41})), 3080},
      {binary("BINCMAP1", "X", "", s({0, 1, 0x07, 0, 1, 1, 2, 3, 4, 5, 6, 7})), 3080},
      {binary("BINCMAP1", "X", "", s({0, 2, 0x01, 0, 1, 0x41})).substr(0, 17), 3072},
      {binary("BINCMAP3", "X", "", s({0, 1, 0x06, 0, 1, 1, 2, 3, 4, 5, 6})), 0},
  };
  for (const auto &c : cases) {
    // The same file is overwritten for each case, so every load has to read it again.
    writeFile(dir_ + "/bin/bad-h.dat", c.file);
    Font_CMap *cmap = nullptr;
    EXPECT_EQ(Font_CMap_load(ctx_, nullptr, "Bad-H", nullptr, &cmap), c.error) << c.file;
    EXPECT_EQ(cmap == nullptr, c.error != 0);
    Font_CMap_destroy(cmap);
  }
}

TEST_F(DirCidCMap, UsecmapChainsEndAtLoopsAndDepth) {
  auto text = [](const std::string &use, const char *ranges) {
    return "begincmap " + (use.empty() ? std::string() : "/" + use + " usecmap ") + "/Ordering (X) " + ranges +
           " endcmap";
  };
  writeFile(dir_ + "/text/base-h.dat", text("", "1 begincidchar <41> 7 endcidchar"));
  writeFile(dir_ + "/text/top-h.dat", text("Base-H", "1 begincidchar <42> 8 endcidchar"));
  Font_CMap *cmap = nullptr;
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "Top-H", nullptr, &cmap), 0);
  // A comes from the used Base-H, CID 7, and B from Top-H itself, CID 8, each returned plus one.
  EXPECT_EQ(convert(cmap, "AB"), (std::u16string{8, 9}));
  Font_CMap_destroy(cmap);

  writeFile(dir_ + "/text/loop-a.dat", text("Loop-B", ""));
  writeFile(dir_ + "/text/loop-b.dat", text("Loop-A", ""));
  writeFile(dir_ + "/text/self.dat", text("Self", ""));
  EXPECT_EQ(Font_CMap_load(ctx_, nullptr, "Loop-A", nullptr, &cmap), 3076);
  EXPECT_EQ(Font_CMap_load(ctx_, nullptr, "Self", nullptr, &cmap), 3076);
  // A chain of eight used CMaps loads; one more is refused.
  for (int i = 0; i <= 9; i++)
    writeFile(dir_ + "/text/c" + std::to_string(i) + ".dat",
              text(i == 0 ? "" : "C" + std::to_string(i - 1), "1 begincidchar <41> 7 endcidchar"));
  // C0 uses nothing and each later file uses the one before it, so C8 has the eight CMaps C7 to C0
  // behind it and C9 has nine.
  ASSERT_EQ(Font_CMap_load(ctx_, nullptr, "C8", nullptr, &cmap), 0);
  Font_CMap_destroy(cmap);
  EXPECT_EQ(Font_CMap_load(ctx_, nullptr, "C9", nullptr, &cmap), 3076);
  // cmap held the address of the destroyed C8 before this load, so null here shows that a refused
  // load resets the output.
  EXPECT_EQ(cmap, nullptr);
}

TEST_F(DirCidCMap, ReadsPlainAndFaultyCharsets) {
  // After the magic come a big-endian count of 3 and one two-byte character for each of the CIDs
  // 0, 1 and 2.
  writeFile(dir_ + "/bin/adobe-gb1-ucs2.dat", "BINCMAP0" + s({0, 3, 0, 0, 0x30, 0x42, 0, 0x41}));
  Font_Charset *cs = nullptr;
  ASSERT_EQ(Font_Charset_load(ctx_, "GB1", &cs), 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->unicode[1], 0x3042);
  EXPECT_EQ(cs->unicode[2], 0x41);
  EXPECT_EQ(cs->unicode[3], 0) << "CIDs beyond the count map to 0";
  Font_Charset_destroy(cs);
  for (const std::string &bad : {std::string("BINCMAPQ") + s({0, 1, 0, 1}), "BINCMAP0" + s({0, 3, 0, 0})}) {
    writeFile(dir_ + "/bin/adobe-gb1-ucs2.dat", bad);
    // An address that is neither null nor usable, so that the check below proves the load stored
    // null. A faulty binary charset returns 0 with no charset, and callers must test the pointer
    // as well as the error.
    cs = reinterpret_cast<Font_Charset *>(1);
    EXPECT_EQ(Font_Charset_load(ctx_, "GB1", &cs), 0);
    EXPECT_EQ(cs, nullptr);
  }
  // Without a binary file the text file is read; without either the error of opening it is returned.
  std::filesystem::remove(dir_ + "/bin/adobe-gb1-ucs2.dat");
  writeFile(dir_ + "/text/adobe-gb1-ucs2.dat", "begincmap 1 beginbfchar <0005> <4E00> endbfchar endcmap");
  ASSERT_EQ(Font_Charset_load(ctx_, "GB1", &cs), 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->unicode[5], 0x4E00);
  // A CID that the text does not name keeps its own number, unlike the binary form above, where
  // CIDs beyond the count give 0.
  EXPECT_EQ(cs->unicode[6], 6);
  Font_Charset_destroy(cs);
  std::filesystem::remove(dir_ + "/text/adobe-gb1-ucs2.dat");
  EXPECT_NE(Font_Charset_load(ctx_, "GB1", &cs), 0);
}

}  // namespace
