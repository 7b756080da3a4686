// Built fonts: the forge's tables and methods, outline copies with accents and parts drawn in, and whole
// CFF fonts built into forge fonts by CFF_interpret, against the font they come from.
#include <cstring>
#include <filesystem>

#include "cff_builder.h"
#include "font/font_cff.h"
#include "font/font_cidcmap.h"
#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_forge.h"
#include "font/font_outline.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "fs/estream.h"
#include "outline_text.h"

using namespace font_test;

namespace {

Font_Outline *square(int32_t x, int32_t size) {
  Font_Outline *o = nullptr;
  EXPECT_EQ(Font_Outline_create(&o, Font_Outline_Bezier), 0);
  Font_Outline_Bezier_rMoveTo(o, x, 0);
  Font_Outline_Bezier_rLineTo(o, size, 0);
  Font_Outline_Bezier_rLineTo(o, 0, size);
  Font_Outline_Bezier_close(o);
  Font_Outline_createDone(o);
  return o;
}

// An outline of raw Bezier code, for elements that no writer makes.
Font_Outline *rawOutline(const std::string &code) {
  Font_Outline *o = nullptr;
  EXPECT_EQ(Font_Outline_create(&o, Font_Outline_Bezier), 0);
  o->code = static_cast<uint8_t *>(Pal_Mem_malloc(code.size()));
  memcpy(o->code, code.data(), code.size());
  o->capacity = static_cast<int32_t>(code.size());
  o->usedBeforeLast = static_cast<int32_t>(code.size()) - 1;
  o->lastSize = 1;
  return o;
}

std::string copyText(Font_Object *forge, uint16_t glyph, long *err = nullptr) {
  Font_Outline *o = nullptr;
  long e = Font_Forge_getOutline(forge, glyph, &o);
  if (err != nullptr) *err = e;
  std::string text = e == 0 ? outlineText(o) : "error";
  Font_Outline_destroy(o);
  return text;
}

class FontForge : public FontTest {
 protected:
  Font_Object *create(int number, int32_t designSize) {
    Font_Object *f = nullptr;
    EXPECT_EQ(Font_Forge_create(ctx_, "ignored", number, designSize, 0, &f), 0);
    return f;
  }
};

TEST_F(FontForge, TablesGrowTogetherAndGlyphZeroCanBeReplaced) {
  Font_Object *f = create(3, 0);
  ASSERT_NE(f, nullptr);
  auto *forge = static_cast<Font_Forge *>(f->priv[0]);
  EXPECT_STREQ(Font_Forge_getName(f), "vorlixEmbedded:Forge:3");
  EXPECT_EQ(f->unitsPerEm, 1000);
  EXPECT_EQ(f->ascent, 14600);
  EXPECT_EQ(f->descent, -3536);
  EXPECT_EQ(f->underlinePosition, -1784);
  EXPECT_EQ(f->underlineThickness, 800);
  EXPECT_EQ(f->overlinePosition, 14600);
  EXPECT_EQ(forge->count, 1);
  EXPECT_EQ(forge->capacity, 8);
  EXPECT_FALSE(copyText(f, 0).empty());  // the missing-glyph box
  // Code 0 replaces glyph 0; 20 and 10 are appended as glyphs 1 and 2.
  ASSERT_EQ(Font_Forge_addOutline(f, 0, square(0, 10), 5, 250), 0);
  ASSERT_EQ(Font_Forge_addOutline(f, 20, square(20, 30), 50, 500), 0);
  ASSERT_EQ(Font_Forge_addOutline(f, 10, square(10, 40), -20, 1000), 0);
  EXPECT_EQ(forge->count, 3);
  EXPECT_EQ(copyText(f, 0), "M 0 0;L 10 0;L 10 10;Z;");
  for (uint16_t code = 30; code < 37; code++) ASSERT_EQ(Font_Forge_addOutline(f, code, square(0, 1), 0, 1), 0);
  EXPECT_EQ(forge->count, 10);
  EXPECT_EQ(forge->capacity, 16);
  ASSERT_EQ(Font_Forge_complete(f), 0);
  EXPECT_EQ(forge->capacity, 10);
  EXPECT_EQ(Font_Object_getNumberOfGlyphs(f), 10);
  // Mapping by code; a found glyph 0 counts as missing.
  EXPECT_EQ(mapAll(f, std::u16string(u"\x14\x0A\x00\x24\x25", 5)), (std::vector<uint16_t>{1, 2, 0, 9, 0}));
  // Widths in 1/16384 em; glyph 0xFFFF and glyphs past the table give 0.
  uint16_t glyphs[5] = {1, 2, 0, 0xFFFF, 40}, cells[5] = {}, advances[5] = {9, 9, 9, 9, 9};
  int16_t bearings[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(Font_Forge_getWidths(f, glyphs, 5, 0, cells, bearings, advances, nullptr), 0);
  EXPECT_EQ(advances[0], 8192);
  EXPECT_EQ(bearings[0], 819);
  EXPECT_EQ(advances[1], 16384);
  EXPECT_EQ(bearings[1], -327);
  EXPECT_EQ(advances[2], 4096);
  EXPECT_EQ(advances[3], 0);
  EXPECT_EQ(advances[4], 0);
  // The characters it serves, by code.
  ASSERT_EQ(Font_getFontUsedCharsCount(f), 10);
  EXPECT_EQ(Font_getFontUsedChar(f, 0), 0);
  EXPECT_EQ(Font_getFontUsedChar(f, 1), 10);
  EXPECT_EQ(Font_getFontUsedChar(f, 2), 20);
  EXPECT_EQ(Font_getFontUsedChar(f, 10), 0);
  // Default metrics give glyph 0 an empty outline.
  ASSERT_EQ(Font_Forge_setDefaultMetrics(f, 0, 600), 0);
  EXPECT_EQ(copyText(f, 0), "");
  Font_Forge_destroy(f);

  // Without a number the engine's counter names it; a design size is its units per em.
  Font_Object *g = create(0, 2048);
  EXPECT_STREQ(Font_Forge_getName(g), "vorlixEmbedded:Forge:auto1");
  EXPECT_EQ(g->unitsPerEm, 2048);
  ASSERT_EQ(Font_Forge_createDone(ctx_, g), 0);
  EXPECT_EQ(Font_Embedded_Fonts_match(ctx_->font->embedded, "vorlixEmbedded:Forge:auto1", nullptr), g);
  Font_Forge_destroy(g);  // the registry keeps its own reference
  EXPECT_EQ(Font_Embedded_destroy(ctx_, g), 0);
}

TEST_F(FontForge, KernsAreKeyedBySecondThenFirstGlyph) {
  Font_Object *f = create(1, 1000);
  for (uint16_t code = 1; code <= 3; code++) ASSERT_EQ(Font_Forge_addOutline(f, code, square(0, 1), 0, 500), 0);
  auto *forge = static_cast<Font_Forge *>(f->priv[0]);
  forge->kerns = static_cast<Font_Kern_Entry *>(Pal_Mem_malloc(2 * sizeof(Font_Kern_Entry)));
  forge->kerns[0] = {3u << 16 | 1, 40};    // glyph 1 then glyph 3
  forge->kerns[1] = {2u << 16 | 1, -100};  // glyph 1 then glyph 2, sorted by complete
  forge->kernCount = 2;
  ASSERT_EQ(Font_Forge_complete(f), 0);
  EXPECT_EQ(forge->kerns[0].value, -100);
  const uint16_t glyphs[5] = {1, 2, 1, 3, 2};
  const uint16_t cells[5] = {0, 0, 1, 1, 0};  // glyphs 2 and 3 belong to another font
  uint16_t advances[5] = {1000, 1000, 1000, 1000, 1000};
  ASSERT_EQ(Font_Forge_applyKerns(f, glyphs, 5, 0, cells, advances), 0);
  EXPECT_EQ(advances[0], 900);
  EXPECT_EQ(advances[2], 1000);
  const uint16_t others[4] = {1, 3, 2, 1};
  const uint16_t mine[4] = {};
  uint16_t more[4] = {0, 0, 0, 0};
  ASSERT_EQ(Font_Forge_applyKerns(f, others, 4, 0, mine, more), 0);
  EXPECT_EQ(more[0], 40);
  EXPECT_EQ(more[1], 0);  // 3 then 2 has no pair
  EXPECT_EQ(more[2], 0);  // 2 then 1 is not 1 then 2
  Font_Forge_destroy(f);
}

TEST_F(FontForge, OutlinesDrawInTheirAccentsAndParts) {
  Font_Object *f = create(1, 1000);
  ASSERT_EQ(Font_Forge_addOutline(f, u'A', square(10, 100), 10, 500), 0);  // glyph 1
  ASSERT_EQ(Font_Forge_addOutline(f, 0x02C6, square(0, 20), 0, 300), 0);   // glyph 2
  Font_Outline *accented = nullptr;
  ASSERT_EQ(Font_Outline_create(&accented, Font_Outline_Bezier), 0);
  ASSERT_EQ(Font_Outline_Bezier_defineComposite(accented, u'A', 0x02C6, 40, 120), 0);
  Font_Outline_Bezier_rMoveTo(accented, 5, 5);
  Font_Outline_Bezier_rLineTo(accented, 1, 0);
  Font_Outline_Bezier_close(accented);
  Font_Outline_createDone(accented);
  ASSERT_EQ(Font_Forge_addOutline(f, 0x00C2, accented, 10, 500), 0);  // glyph 3
  // A glyph of a move, part 7, then a line of its own, and a part that includes itself.
  const std::string move = std::string{Font_Element_Move, 2, 3};
  const std::string part7 = std::string{Font_Element_Part, 7, 0, 0, 0};
  const std::string part9 = std::string{Font_Element_Part, 9, 0, 0, 0};
  const std::string end(1, Font_Element_End);
  ASSERT_EQ(
      Font_Forge_addOutline(f, u'P', rawOutline(move + part7 + std::string{Font_Element_Line, 1, 1} + end), 0, 500),
      0);                                                                         // glyph 4
  ASSERT_EQ(Font_Forge_addOutline(f, u'Q', rawOutline(part9 + end), 0, 500), 0);  // glyph 5
  // A composite whose base is itself.
  Font_Outline *loop = nullptr;
  ASSERT_EQ(Font_Outline_create(&loop, Font_Outline_Bezier), 0);
  ASSERT_EQ(Font_Outline_Bezier_defineComposite(loop, u'L', u'A', 0, 0), 0);
  Font_Outline_createDone(loop);
  ASSERT_EQ(Font_Forge_addOutline(f, u'L', loop, 0, 500), 0);  // glyph 6
  auto *forge = static_cast<Font_Forge *>(f->priv[0]);
  forge->parts = static_cast<Font_Forge_Part *>(Pal_Mem_calloc(2, sizeof(Font_Forge_Part)));
  forge->parts[0] = {7, square(100, 10)};
  forge->parts[1] = {9, rawOutline(part9 + end)};
  forge->partCount = 2;
  ASSERT_EQ(Font_Forge_complete(f), 0);

  EXPECT_EQ(copyText(f, 1), "M 10 0;L 110 0;L 110 100;Z;");
  // The base, the accent at its offset, then the glyph's own contour from its own origin.
  EXPECT_EQ(copyText(f, 3), "M 10 0;L 110 0;L 110 100;Z;M 40 120;L 60 120;L 60 140;Z;M 5 5;L 6 5;Z;");
  // The part is drawn from the glyph's origin; the glyph's line goes on from its own point.
  EXPECT_EQ(copyText(f, 4), "M 2 3;M 100 0;L 110 0;L 110 10;Z;L 3 4;");
  long err = 0;
  copyText(f, 5, &err);
  EXPECT_EQ(err, Font_Err_CompositeLoop);
  copyText(f, 6, &err);
  EXPECT_EQ(err, Font_Err_CompositeLoop);
  // Glyphs past the table have no outline.
  Font_Outline *none = reinterpret_cast<Font_Outline *>(1);
  EXPECT_EQ(Font_Forge_getOutline(f, 60, &none), 0);
  EXPECT_EQ(none, nullptr);
  Font_Forge_destroy(f);

  // A quadratic outline is copied whole.
  Font_Object *q = create(2, 1000);
  Font_Outline *b = nullptr;
  ASSERT_EQ(Font_Outline_create(&b, Font_Outline_Bspline), 0);
  Font_Outline_Bspline_addPoint(b, Font_Point_OnCurve, 1, 2);
  Font_Outline_Bspline_addPoint(b, Font_Point_OnCurve | Font_Point_EndContour, 300, 4);
  Font_Outline_createDone(b);
  ASSERT_EQ(Font_Forge_addOutline(q, u'B', b, 0, 500), 0);
  Font_Outline *copy = nullptr;
  ASSERT_EQ(Font_Forge_getOutline(q, 1, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, Font_Outline_Bspline);
  ASSERT_EQ(copy->usedBeforeLast + copy->lastSize, b->usedBeforeLast + b->lastSize);
  EXPECT_EQ(memcmp(copy->code, b->code, static_cast<size_t>(b->usedBeforeLast + b->lastSize)), 0);
  Font_Outline_destroy(copy);
  Font_Forge_destroy(q);
}

// --- Forge fonts from CFF fonts.

struct CffOver {
  std::string bytes;
  EStream *stream = nullptr;
  CFF *cff = nullptr;
  long err = 0;
  explicit CffOver(std::string b) : bytes(std::move(b)) {
    stream = EStream_fromMemory(bytes.data(), bytes.size());
    err = CFF_create(stream, &cff);
  }
  ~CffOver() {
    CFF_destroy(cff);
    EStream_destroy(stream);
  }
};

class CffForge : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_EQ(PDF2UnicodeMap_create(&names_), 0);
  }
  void TearDown() override {
    for (Font_Object *f : forges_) {
      Font_Embedded_destroy(ctx_, f);
      Font_Object_destroy(f);
    }
    PDF2UnicodeMap_destroy(names_);
    FontTest::TearDown();
  }
  long build(CFF *cff, Font_Object **forge, char16_t **unicode = nullptr, int useCidCharset = 0,
             bool withNames = true) {
    long err = CFF_interpret(cff, 0, ctx_, 0, withNames ? names_ : nullptr, forge, unicode, useCidCharset);
    if (err == 0) forges_.push_back(*forge);
    return err;
  }
  PDF2UnicodeMap *names_ = nullptr;
  std::vector<Font_Object *> forges_;
};

// A plain font of 36 glyphs with the predefined charset: glyph g is named by standard string g, so glyph 34
// is "A"; glyph 35 is a custom string, and glyph 2 has no charstring.
CffSpec plainSpec() {
  CffSpec spec;
  for (int g = 0; g < 36; g++) spec.charStrings.push_back(cs({g + 300, g, 0}, 21) + cs({10, 0}, 5) + cs({}, 14));
  spec.charStrings[2] = "";
  spec.font.privateOps = cffInt(250) + cffOp(20) + cffInt(100) + cffOp(21);
  return spec;
}

// The font with a charset of format 0 of these SIDs (or CIDs) for glyphs 1 on, placed after everything and
// named by the Top DICT (its integers have a fixed size, so the layout does not move).
std::string withCharset(CffSpec spec, const std::vector<int> &sids) {
  std::string charset(1, '\0');
  for (int sid : sids) charset += std::string{static_cast<char>(sid >> 8), static_cast<char>(sid & 0xFF)};
  CffSpec probe = spec;
  probe.topOps += cffInt(0) + cffOp(15);
  spec.topOps += cffInt(static_cast<int32_t>(buildCff(probe).size())) + cffOp(15);
  return buildCff(spec) + charset;
}

TEST_F(CffForge, PlainFontsTakeTheirCharactersFromGlyphNames) {
  CffOver c(buildCff(plainSpec()));
  ASSERT_EQ(c.err, 0);
  Font_Object *f = nullptr;
  char16_t *unicode = nullptr;
  ASSERT_EQ(build(c.cff, &f, &unicode), 0);
  EXPECT_EQ(f->kind, Font_Kind_Forge);
  EXPECT_EQ(f->unitsPerEm, 1000);
  EXPECT_TRUE(f->flags & Font_Flag_Registered);
  // Glyph 2 was left out, so glyph 34 is the forge's glyph 33.
  EXPECT_EQ(Font_Object_getNumberOfGlyphs(f), 35);
  EXPECT_EQ(mapAll(f, u"A!"), (std::vector<uint16_t>{33, 0}));
  EXPECT_EQ(mapOne(f, u' '), 1);
  CffOver again(buildCff(plainSpec()));
  ASSERT_EQ(CFF_loadTable(again.cff), 0);
  Font_Outline *o = nullptr;
  ASSERT_EQ(CFF_getOutline(again.cff, 34, &o), 0);
  EXPECT_EQ(copyText(f, 33), outlineText(o));
  EXPECT_EQ(copyText(f, 33), "M 34 0;L 44 0;Z;");
  Font_Outline_destroy(o);
  // Widths from the charstrings: nominalWidthX 100 + 334; glyph 0 takes defaultWidthX.
  int32_t m[2] = {0, 0};
  ASSERT_EQ(Font_Object_getGlyphMetrics(f, 33, m), 0);
  EXPECT_EQ(m[0], 434 * 16384 / 1000);
  EXPECT_EQ(m[1], 34 * 16384 / 1000);
  ASSERT_EQ(Font_Object_getGlyphMetrics(f, 0, m), 0);
  EXPECT_EQ(m[0], 250 * 16384 / 1000);
  EXPECT_EQ(copyText(f, 0), "");
  // The Standard encoding's code-to-Unicode array comes back.
  ASSERT_NE(unicode, nullptr);
  EXPECT_EQ(unicode[0x41], u'A');
  EXPECT_EQ(unicode[0x27], 0x2019);
  Pal_Mem_free(unicode);

  // Without the glyph-name map a plain font cannot be built.
  CffOver bare(buildCff(plainSpec()));
  Font_Object *g = nullptr;
  EXPECT_EQ(build(bare.cff, &g, nullptr, 0, false), CFF_Err_NoGlyphNames);
  EXPECT_EQ(g, nullptr);
}

TEST_F(CffForge, CustomGlyphNamesGetPrivateCodes) {
  CffSpec spec = plainSpec();
  spec.strings = {"Adobe", "Identity", "uniXYZ"};
  // Glyphs 1 to 34 named by SIDs 1 to 34, glyph 35 by the custom string 393.
  std::vector<int> sids;
  for (int g = 1; g < 36; g++) sids.push_back(g < 35 ? g : 393);
  CffOver c(withCharset(spec, sids));
  ASSERT_EQ(c.err, 0);
  Font_Object *f = nullptr;
  ASSERT_EQ(build(c.cff, &f), 0);
  EXPECT_EQ(mapOne(f, 0xE000), 34);  // glyph 35, the first name outside the glyph list
  EXPECT_EQ(mapOne(f, u'A'), 33);
  // Standard strings the glyph list knows beyond its names for new fonts: "fi" (SID 109), "onesuperior" (150).
  sids[2] = 109;
  sids[3] = 150;
  CffOver d(withCharset(spec, sids));
  Font_Object *g = nullptr;
  ASSERT_EQ(build(d.cff, &g), 0);
  EXPECT_EQ(mapAll(g, u"\uFB01\u00B9"), (std::vector<uint16_t>{2, 3}));
}

TEST_F(CffForge, CidFontsTakeCidPlusOne) {
  CffSpec spec;
  spec.cid = true;
  spec.ros[0] = 391;
  spec.ros[1] = 392;
  for (int g = 0; g < 40; g++) spec.charStrings.push_back(cs({g, 0}, 21) + cs({}, 14));
  spec.fontDicts.resize(1);
  spec.fdSelect = std::string("\x03\x00\x01\x00\x00\x00\x00\x28", 8);
  CffOver c(buildCff(spec));
  ASSERT_EQ(c.err, 0);
  Font_Object *f = nullptr;
  char16_t *unicode = reinterpret_cast<char16_t *>(1);
  ASSERT_EQ(build(c.cff, &f, &unicode), 0);
  EXPECT_EQ(unicode, nullptr);  // CID fonts have no code-to-Unicode array
  EXPECT_EQ(mapAll(f, u"\x0001\x0023\x0028"), (std::vector<uint16_t>{0, 34, 39}));
  EXPECT_EQ(copyText(f, 34), "M 34 0;Z;");
  // The ordering "Identity" has no charset: with the flag the character is the CID itself, and glyph 5,
  // given CID 0 by the charset, has none and is left out rather than taking glyph 0's place.
  std::vector<int> cids;
  for (int g = 1; g < 40; g++) cids.push_back(g == 5 ? 0 : g);
  CffOver d(withCharset(spec, cids));
  Font_Object *g = nullptr;
  ASSERT_EQ(build(d.cff, &g, nullptr, 1), 0);
  EXPECT_EQ(Font_Object_getNumberOfGlyphs(g), 39);
  EXPECT_EQ(mapAll(g, u"\x0004\x0006\x0027"), (std::vector<uint16_t>{4, 5, 38}));
  EXPECT_EQ(copyText(g, 0), "");
  // A standard string as the ordering cannot name a charset.
  spec.ros[1] = 1;
  CffOver e(buildCff(spec));
  Font_Object *h = nullptr;
  EXPECT_EQ(build(e.cff, &h, nullptr, 1), CFF_Err_StandardString);
}

TEST_F(CffForge, AWholeFontRunsWithinABudgetOfItsSize) {
  // Ten subroutines, each but the last calling the next twice: a glyph of three bytes runs about 3 KB, within
  // its own limit, and 2,000 of them far more than the font's size allows.
  CffSpec spec;
  for (int k = 0; k < 9; k++)
    spec.font.localSubrs.push_back(cs({k + 1 - 107}, 10) + cs({k + 1 - 107}, 10) + cs({}, 11));
  spec.font.localSubrs.push_back(cs({}, 11));
  spec.charStrings.assign(2000, cs({-107}, 10) + cs({}, 14));
  CffOver c(buildCff(spec));
  ASSERT_EQ(c.err, 0);
  Font_Object *f = nullptr;
  EXPECT_EQ(build(c.cff, &f), CFF_Err_Subroutine);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(c.cff->runBudget, nullptr);
  // One glyph alone draws.
  Font_Outline *o = nullptr;
  EXPECT_EQ(CFF_getOutline(c.cff, 5, &o), 0);
  Font_Outline_destroy(o);
  // Forty of them build.
  spec.charStrings.resize(40);
  CffOver small(buildCff(spec));
  ASSERT_EQ(build(small.cff, &f), 0);
  EXPECT_EQ(Font_Object_getNumberOfGlyphs(f), 40);
}

class CffForgeRom : public RomFontTest {};

TEST_F(CffForgeRom, CidCharsetsGiveUnicode) {
  CffSpec spec;
  spec.cid = true;
  spec.strings = {"Adobe", "Japan1"};
  spec.ros[0] = 391;
  spec.ros[1] = 392;
  for (int g = 0; g < 40; g++) spec.charStrings.push_back(cs({g, 0}, 21) + cs({}, 14));
  spec.fontDicts.resize(1);
  spec.fdSelect = std::string("\x03\x00\x01\x00\x00\x00\x00\x28", 8);
  CffOver c(buildCff(spec));
  ASSERT_EQ(c.err, 0);
  Font_Object *f = nullptr;
  ASSERT_EQ(CFF_interpret(c.cff, 0, ctx_, 0, nullptr, &f, nullptr, 1), 0);
  // Japan1 CID 34 is U+0041, CID 1 a space.
  EXPECT_EQ(mapAll(f, u"A "), (std::vector<uint16_t>{34, 1}));
  Font_Embedded_destroy(ctx_, f);
  Font_Object_destroy(f);
}

// The "CFF " table of an OpenType file.
std::string cffTable(const std::string &otf) {
  auto u32 = [&otf](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(otf[at]) << 24 | static_cast<uint8_t>(otf[at + 1]) << 16 |
                                 static_cast<uint8_t>(otf[at + 2]) << 8 | static_cast<uint8_t>(otf[at + 3]));
  };
  if (otf.size() < 12) return {};
  uint32_t tables = u32(4) >> 16;
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= otf.size(); i++) {
    size_t at = 12 + 16 * i;
    if (otf.compare(at, 4, "CFF ") == 0) return otf.substr(u32(at + 8), u32(at + 12));
  }
  return {};
}

TEST_F(CffForge, NimbusSansBuildsAsTheFontDraws) {
  const std::string path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path;
  Font_Object *font = loadOne(path);
  ASSERT_NE(font, nullptr);
  CffOver c(cffTable(readFile(path)));
  ASSERT_EQ(c.err, 0);
  Font_Object *forge = nullptr;
  ASSERT_EQ(build(c.cff, &forge), 0);
  int32_t glyphs = Font_Object_getNumberOfGlyphs(font);
  ASSERT_EQ(Font_Object_getNumberOfGlyphs(forge), glyphs);  // no glyph lacks a charstring
  EXPECT_EQ(mapOne(forge, u'A'), mapOne(font, u'A'));
  EXPECT_NE(mapOne(forge, u'A'), 0);
  // Every glyph outlines as the font draws it, and has its advance.
  int outlines = 0, advances = 0;
  for (int32_t g = 1; g < glyphs; g++) {
    Font_Outline *mine = nullptr, *theirs = nullptr;
    ASSERT_EQ(Font_Forge_getOutline(forge, static_cast<uint16_t>(g), &mine), 0);
    ASSERT_EQ(font->methods.getOutline(font, static_cast<uint16_t>(g), &theirs), 0);
    if (outlineText(mine) == outlineText(theirs)) {
      outlines++;
    } else if (outlines + 5 > g) {
      ADD_FAILURE() << "glyph " << g << ": " << outlineText(mine) << " / " << outlineText(theirs);
    }
    Font_Outline_destroy(mine);
    Font_Outline_destroy(theirs);
    int32_t a[2], b[2];
    ASSERT_EQ(Font_Object_getGlyphMetrics(forge, static_cast<uint16_t>(g), a), 0);
    ASSERT_EQ(Font_Object_getGlyphMetrics(font, static_cast<uint16_t>(g), b), 0);
    advances += a[0] == b[0];
  }
  EXPECT_EQ(outlines, glyphs - 1);
  EXPECT_EQ(advances, glyphs - 1);
  // The characters of the ASCII range map as the font's cmap maps them.
  int same = 0;
  for (char16_t ch = 0x21; ch < 0x7F; ch++) same += mapOne(forge, ch) == mapOne(font, ch);
  EXPECT_EQ(same, 0x7F - 0x21);
}

}  // namespace
