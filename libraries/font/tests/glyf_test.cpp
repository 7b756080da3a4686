// Glyph locations and TrueType outlines: the packed loca table, simple and composite glyphs, the bearing
// correction, hostile glyph data, and every glyph of three system fonts against fontTools.
#include <filesystem>

#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "sfnt_builder.h"

using namespace font_test;

namespace {

// One decoded outline: points holds absolute positions, flags runs parallel to it, and ends holds
// indices into points, not byte offsets.
struct Decoded {
  std::vector<Pt> points;
  std::vector<int32_t> ends;
  std::vector<uint8_t> flags;  // the outline's own flag bytes
};

// Walks a B-spline outline's points, accumulating the steps.
Decoded walk(const Font_Outline *o) {
  Decoded d;
  Font_Outline_Info info{};
  // A null outline and one without code both give an empty result, so a test that must tell them
  // apart has to look at the outline itself.
  if (o == nullptr || o->code == nullptr) return d;
  Font_Outline_Bspline_getInfo(o, &info);
  int32_t x = 0, y = 0, pos = 0;
  for (int32_t i = 0; i < info.count; i++) {
    // A record is one flag byte and two signed values: 16-bit little-endian in the wide form,
    // 8-bit otherwise. The narrowing casts restore the sign: wide bytes FB FF join to 0xFFFB,
    // which becomes -5.
    const uint8_t *p = o->code + pos;
    bool wide = p[0] & Font_Point_Wide;
    int32_t vx = wide ? static_cast<int16_t>(p[1] | p[2] << 8) : static_cast<int8_t>(p[1]);
    int32_t vy = wide ? static_cast<int16_t>(p[3] | p[4] << 8) : static_cast<int8_t>(p[2]);
    // An absolute point replaces the pen position and any other moves it. The pen is not reset at
    // a contour end, so the next contour's first step starts from the previous contour's last
    // point.
    if (p[0] & Font_Point_Absolute) {
      x = vx;
      y = vy;
    } else {
      x += vx;
      y += vy;
    }
    d.points.push_back({x, y, (p[0] & Font_Point_OnCurve) != 0});
    d.flags.push_back(p[0]);
    if (p[0] & Font_Point_EndContour) d.ends.push_back(i);
    // The step follows the form just read, 5 bytes for wide and 3 for narrow; a wrong step would
    // take coordinate bytes for flags.
    pos += wide ? 5 : 3;
  }
  return d;
}

// 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^64. Reading
// the bytes as unsigned char keeps those from 0x80 up from being sign-extended. The values are
// compared with hashes in the generated dump, so both sides must use the same function.
uint64_t fnv(const std::string &s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

class GlyfTest : public FontTest {
 protected:
  // Builds the font's bytes from the spec and loads them. A font that loads is kept in embedded_
  // and released by TearDown, so tests must not destroy it themselves.
  Font_Object *font(const SfntSpec &spec, long *err = nullptr) {
    long e = 0;
    Font_Object *f = loadBytes(ctx_, buildSfnt(spec), &e);
    if (err != nullptr) *err = e;
    if (f != nullptr) embedded_.push_back(f);
    return f;
  }
  void TearDown() override {
    // Releasing the fonts takes ctx_, so it comes before the base class's tear-down.
    for (Font_Object *f : embedded_) Font_Embedded_destroy(ctx_, f);
    FontTest::TearDown();
  }
  // Writes d only on success: after an error d still holds what an earlier call left there. walk
  // copies the points out, so the outline can be released before returning.
  long outline(Font_Object *f, uint16_t glyph, Decoded *d) {
    Font_Outline *o = nullptr;
    long err = f->methods.getOutline(f, glyph, &o);
    if (err == 0) *d = walk(o);
    Font_Outline_destroy(o);
    return err;
  }
  std::vector<Font_Object *> embedded_;
};

const std::vector<Pt> kSquare = {{0, 0, true}, {0, 100, true}, {100, 100, true}, {100, 0, true}};

TEST_F(GlyfTest, LocaFormsPackAndDecodeEveryEntry) {
  // The entries to pack and the form expected for them: entries per block as a shift, bytes per
  // delta, the shift dividing each delta, and the number of deltas too large for that width.
  struct Case {
    const char *name;
    std::vector<uint32_t> loca;
    uint32_t blockShift, width, scale, exceptions;
  };
  std::vector<Case> cases;
  {
    Case c{"multiples of 4 below 1024", {}, 5, 1, 2, 0};
    uint32_t v = 0;
    // i is raised before v, so the deltas are 4, 8, up to 276. Shifted right by 2 they are 1 to
    // 69, which fit one byte without exceptions.
    for (int i = 0; i < 70; i++, v += 4 * (i % 200)) c.loca.push_back(v);
    cases.push_back(c);
  }
  {
    Case c{"one delta of 1024", {}, 5, 1, 2, 1};
    uint32_t v = 0;
    for (int i = 0; i < 70; i++) {
      c.loca.push_back(v);
      // 1024 >> 2 is 256, one more than a byte holds, so the step from entry 40 to 41 is the
      // single exception.
      v += i == 40 ? 1024 : 4;
    }
    cases.push_back(c);
  }
  {
    Case c{"more than 256 deltas of 1024", {}, 5, 2, 2, 0};
    uint32_t v = 0;
    for (int i = 0; i < 300; i++) {
      c.loca.push_back(v);
      // Of the 299 deltas 37 are 4 and 262 are 1024. With that many too large for a byte, two-byte
      // deltas are expected instead of exceptions.
      v += i % 8 == 7 ? 4 : 1024;
    }
    cases.push_back(c);
  }
  {
    Case c{"17-bit deltas", {}, 0, Font_Loca_AnchorBytes, 0, 0};
    uint32_t v = 0;
    for (int i = 0; i < 40; i++) {
      c.loca.push_back(v);
      // 0x20001 needs 17 bits and is odd, so neither a two-byte delta nor a scale can hold it. The
      // expected form has blocks of one entry, each as wide as an anchor.
      v += i == 5 ? 0x20001 : 3;
    }
    cases.push_back(c);
  }
  {
    // Large CJK fonts pass 24 bits of offset; the anchors keep all 32.
    Case c{"offsets past 24 bits", {}, 5, 1, 1, 38};
    uint32_t v = 0x3000000;
    for (int i = 0; i < 40; i++) {
      c.loca.push_back(v);
      // The deltas start at 600 and grow by 2, so only a shift of 1 divides them all, and 600 >> 1
      // is 300, too large for a byte. Entries 0 and 32 begin blocks and need no delta, which
      // leaves 38 exceptions among 40 entries.
      v += 2 * (i + 300);
    }
    cases.push_back(c);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SfntSpec spec;
    spec.loca = c.loca;
    // loca has one entry more than there are glyphs: a glyph's length is the next entry minus its
    // own.
    spec.glyphCount = static_cast<uint32_t>(c.loca.size() - 1);
    Font_Object *f = font(spec);
    ASSERT_NE(f, nullptr);
    uint32_t offset = 0, length = 0;
    // The packed table is made by the first lookup, so this call has to come before the table is
    // fetched.
    ASSERT_EQ(f->getGlyphOffset(f, 0, &offset, &length), 0);
    const Font_TrueType_Loca_Table *t = Font_TrueType_getLocaTable(f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->blockShift, c.blockShift);
    EXPECT_EQ(t->deltaWidth, c.width);
    EXPECT_EQ(t->scaleShift, c.scale);
    EXPECT_EQ(t->exceptionCount, c.exceptions);
    for (uint32_t i = 0; i < c.loca.size(); i++) {
      uint32_t v = 0;
      ASSERT_EQ(gidToOffset(f, i, &v), 0);
      ASSERT_EQ(v, c.loca[i]) << "entry " << i;
    }
    // Starts at 1 so that the 0 expected below can only have been written by the call.
    uint32_t beyond = 1;
    gidToOffset(f, static_cast<uint32_t>(c.loca.size()), &beyond);
    EXPECT_EQ(beyond, 0u);
    // Minimising drops the table and puts the lazy method back.
    Font_TrueType_Loca_Table_destroy(f);
    EXPECT_EQ(f->getGlyphOffset, &Font_TrueType_getGlyphOffset);
    // Entry 33 lies past the first block of 32, so the table read again must serve a later block
    // too. In the first case the entries are 2244 and 2380, giving a length of 136.
    ASSERT_EQ(f->getGlyphOffset(f, 33, &offset, &length), 0);
    EXPECT_EQ(offset, c.loca[33]);
    EXPECT_EQ(length, c.loca[34] - c.loca[33]);
  }
}

// With six equal entries no glyph has data: an outline request still succeeds, but the font is
// flagged and no packed table is kept.
TEST_F(GlyfTest, EqualEntriesMeanNoGlyphData) {
  SfntSpec spec;
  spec.loca = std::vector<uint32_t>(6, 0);
  spec.glyphCount = 5;
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  Decoded d;
  ASSERT_EQ(outline(f, 3, &d), 0);
  EXPECT_TRUE(d.points.empty());
  EXPECT_TRUE(f->flags & Font_Flag_NoGlyphData);
  EXPECT_EQ(Font_TrueType_getLocaTable(f), nullptr);
}

TEST_F(GlyfTest, SimpleGlyphMarksContourEnds) {
  SfntSpec spec;
  // The last point lies 270 to the right of the one before it, more than a signed byte can hold.
  // The contour's first point is a step of (-90, 10) from the square's last corner.
  std::vector<Pt> second = {{10, 10, true}, {20, 40, false}, {30, 10, true}, {300, -5, false}};
  spec.glyphs = {"", simpleGlyph({kSquare, second})};
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  Font_Outline *o = nullptr;
  ASSERT_EQ(f->methods.getOutline(f, 1, &o), 0);
  Decoded d = walk(o);
  ASSERT_EQ(d.points.size(), 8u);
  EXPECT_EQ(d.ends, (std::vector<int32_t>{3, 7}));
  EXPECT_TRUE(d.flags[7] & Font_Point_EndOutline);
  for (size_t i = 0; i < 8; i++) {
    EXPECT_TRUE(d.flags[i] & Font_Point_Wide);
    EXPECT_FALSE(d.flags[i] & Font_Point_Absolute);
    EXPECT_EQ((d.flags[i] & Font_Point_EndOutline) != 0, i == 7);
  }
  EXPECT_EQ(d.points[5].x, 20);
  EXPECT_EQ(d.points[5].y, 40);
  EXPECT_FALSE(d.points[5].on);
  EXPECT_EQ(d.points[7].x, 300);
  EXPECT_EQ(d.points[7].y, -5);
  Font_Outline_destroy(o);
  // An empty glyph gets an empty outline.
  ASSERT_EQ(f->methods.getOutline(f, 0, &o), 0);
  // Checked on the outline itself, because walk would give the same empty result for no outline at
  // all.
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->code, nullptr);
  Font_Outline_destroy(o);
}

TEST_F(GlyfTest, CompositesJoinTheirComponents) {
  SfntSpec spec;
  // In the components below, flag 0x0002 makes the two arguments an x and y offset. Without it
  // they are point numbers, the first in the outline joined so far and the second in the component
  // being added.
  std::vector<Pt> tri = {{0, 0, true}, {50, 80, true}, {100, 0, true}};
  spec.glyphs = {"", simpleGlyph({kSquare}), simpleGlyph({tri}),
                 compositeGlyph({{1, 0x0002, 0, 0}, {2, 0x0002, 500, -20}}),
                 // Point matching: point 2 of the triangle lands on point 0 of the square.
                 compositeGlyph({{1, 0x0002, 0, 0}, {2, 0, 0, 2}}), compositeGlyph({{3, 0x0002, 7, 0}})};
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  Decoded d;
  ASSERT_EQ(outline(f, 3, &d), 0);
  ASSERT_EQ(d.points.size(), 7u);
  EXPECT_EQ(d.ends, (std::vector<int32_t>{3, 6}));
  // The triangle's points follow the square's four, so index 5 is its second point: (50, 80) moved
  // by (500, -20) is (550, 60).
  EXPECT_EQ(d.points[5].x, 550);
  EXPECT_EQ(d.points[5].y, 60);
  ASSERT_EQ(outline(f, 4, &d), 0);
  ASSERT_EQ(d.points.size(), 7u);
  // Bringing the triangle's (100, 0) onto the square's (0, 0) moves the whole triangle by -100, so
  // its x values 0, 50 and 100 become -100, -50 and 0.
  EXPECT_EQ(d.points[6].x, 0);
  EXPECT_EQ(d.points[6].y, 0);
  EXPECT_EQ(d.points[4].x, -100);
  EXPECT_EQ(d.points[5].x, -50);
  ASSERT_EQ(outline(f, 5, &d), 0);
  ASSERT_EQ(d.points.size(), 7u);
  // Offsets add up through nesting: 550 from glyph 3 and 7 more from the composite around it.
  EXPECT_EQ(d.points[5].x, 557);
}

TEST_F(GlyfTest, BearingCorrectionMovesToTheMetricBearing) {
  std::vector<Pt> shifted = {{40, 0, true}, {40, 100, true}, {140, 100, true}, {140, 0, true}};
  // With head flag bit 1 clear, the outline moves so that its left edge, 40, meets the metric
  // bearing 10: a shift of -30 takes 140 to 110. With the bit set the points stay as stored.
  for (uint16_t headFlags : {uint16_t{0}, uint16_t{2}}) {
    SfntSpec spec;
    spec.headFlags = headFlags;
    spec.glyphs = {"", simpleGlyph({shifted})};
    spec.metrics = {{500, 0}, {600, 10}};
    Font_Object *f = font(spec);
    ASSERT_NE(f, nullptr);
    Decoded d;
    ASSERT_EQ(outline(f, 1, &d), 0);
    ASSERT_EQ(d.points.size(), 4u);
    EXPECT_EQ(d.points[0].x, headFlags == 0 ? 10 : 40) << headFlags;
    EXPECT_EQ(d.points[2].x, headFlags == 0 ? 110 : 140) << headFlags;
  }
}

TEST_F(GlyfTest, HostileGlyphsGiveErrors) {
  std::string good = simpleGlyph({kSquare});
  // Overwrites bytes in a copy of the glyph without changing its length, so later fields keep
  // their places.
  auto withBytes = [](std::string g, size_t at, std::string bytes) { return g.replace(at, bytes.size(), bytes); };
  Bytes overrun;  // one contour of 2 points with a flag repeated 5 times
  for (int v : {1, 0, 0, 0, 0, 1}) overrun.i16(v);
  overrun.u16(0);
  // 0x09 is on-curve plus repeat, so with the count of 5 it stands for six flags where the contour
  // end of 1 allows two points.
  overrun.u8(0x09);
  overrun.u8(5);
  Bytes falling;  // contour ends 3 then 1
  for (int v : {2, 0, 0, 0, 0, 3, 1, 0}) falling.i16(v);
  // The padding leaves data after the header, so the falling ends are what is refused and not a
  // shortage of bytes.
  falling.b += std::string(16, '\0');
  Bytes instructions;  // an instruction length past the data
  // The contour end of 0 declares one point, then 200 instruction bytes are announced and none
  // follow.
  for (int v : {1, 0, 0, 0, 0, 0, 200}) instructions.i16(v);
  struct Case {
    const char *name;
    std::vector<std::string> glyphs;
    uint16_t glyph;
    long error;
  };
  // Each glyph is damaged in one way so that its error code shows which check refused it. A glyph
  // header is 10 bytes, so the first case is one byte short, and offset 10 in the last case is the
  // first contour end.
  const std::vector<Case> cases = {
      {"header cut short", {"", good.substr(0, 9)}, 1, Font_Err_GlyphShort},
      {"flags for more points than the contours have", {"", overrun.b}, 1, Font_Err_BadPoints},
      {"falling contour ends", {"", falling.b}, 1, Font_Err_BadPoints},
      {"instructions past the data", {"", instructions.b}, 1, Font_Err_GlyphShort},
      {"a component of its own composite", {"", compositeGlyph({{1, 2, 0, 0}})}, 1, Font_Err_CompositeLoop},
      {"a composite cycle",
       {"", compositeGlyph({{2, 2, 0, 0}}), compositeGlyph({{1, 2, 0, 0}})},
       1,
       Font_Err_CompositeLoop},
      {"point matching on an empty outline", {"", good, compositeGlyph({{1, 0, 0, 0}})}, 2, Font_Err_PointMatch},
      {"a point number past the points",
       {"", good, compositeGlyph({{1, 2, 0, 0}, {1, 0, 9, 0}})},
       2,
       Font_Err_BadPoints},
      {"a contour end of 0xFFFF gives an empty glyph", {"", withBytes(good, 10, "\xFF\xFF")}, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SfntSpec spec;
    spec.glyphs = c.glyphs;
    Font_Object *f = font(spec);
    ASSERT_NE(f, nullptr);
    Decoded d;
    EXPECT_EQ(outline(f, c.glyph, &d), c.error);
  }
  // Every truncation of a composite and of a simple glyph fails cleanly or decodes.
  std::string composite = compositeGlyph({{1, 2, 0, 0}, {1, 2, 200, 0}});
  for (const std::string &g : {good, composite}) {
    // Starts at 1 because a glyph of no bytes is a valid empty one; each longer cut must give an
    // error.
    for (size_t n = 1; n < g.size(); n++) {
      SfntSpec spec;
      // Glyph 1 stays whole, so the cut composite's components can be found and the error comes
      // from the cut.
      spec.glyphs = {"", good, g.substr(0, n)};
      Font_Object *f = font(spec);
      ASSERT_NE(f, nullptr);
      Decoded d;
      EXPECT_NE(outline(f, 2, &d), 0) << n;
    }
  }
}

TEST_F(GlyfTest, DeepCompositeNestingIsRefused) {
  // Glyph i + 1 uses glyph i, from a square at glyph 1: 16 levels decode, 17 do not.
  SfntSpec spec;
  spec.glyphs = {"", simpleGlyph({kSquare})};
  for (uint16_t i = 1; i <= 18; i++) spec.glyphs.push_back(compositeGlyph({{i, 2, 1, 0}}));
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  Decoded d;
  ASSERT_EQ(outline(f, 17, &d), 0);
  EXPECT_EQ(d.points.size(), 4u);
  // Each of the 16 levels moves the square by 1, so x = 16 shows that each offset was applied
  // once.
  EXPECT_EQ(d.points[0].x, 16);
  EXPECT_EQ(outline(f, 18, &d), Font_Err_CompositeLoop);
}

TEST_F(GlyfTest, CompositesThatFanOutAreStopped) {
  // Every level uses the one below it 40 times: 40^6 components if nothing stopped it.
  SfntSpec spec;
  spec.glyphs = {"", simpleGlyph({kSquare})};
  for (uint16_t level = 1; level <= 6; level++)
    spec.glyphs.push_back(compositeGlyph(std::vector<Component>(40, Component{level, 2, 0, 0})));
  // The nesting here is only 6 levels deep, well within the 16 that decode, so the refusal of
  // glyph 7 comes from the amount of work and not from depth, although the error code is the same.
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  Decoded d;
  ASSERT_EQ(outline(f, 2, &d), 0);
  EXPECT_EQ(d.points.size(), 160u);
  EXPECT_EQ(outline(f, 7, &d), Font_Err_CompositeLoop);
  // Points past what an outline may hold are refused as well: 40 x 40 x 50 points.
  std::vector<Pt> fifty;
  for (int i = 0; i < 50; i++) fifty.push_back({i, i % 7, true});
  SfntSpec big;
  big.glyphs = {"", simpleGlyph({fifty}), compositeGlyph(std::vector<Component>(40, Component{1, 2, 0, 0})),
                compositeGlyph(std::vector<Component>(40, Component{2, 2, 0, 0}))};
  Font_Object *g = font(big);
  ASSERT_NE(g, nullptr);
  // Glyph 2 has 2,000 points and glyph 3 would have 80,000. The different error code shows that
  // the point limit, not the component limit, was reached.
  EXPECT_EQ(outline(g, 3, &d), Font_Err_BadPoints);
}

TEST_F(GlyfTest, LocationsOutsideGlyfAreRefused) {
  SfntSpec spec;
  std::string g = simpleGlyph({kSquare});
  spec.glyphs = {g};
  auto size = static_cast<uint32_t>(g.size());
  // Glyph 1 runs past glyf, glyph 2 starts beyond it, glyph 3 runs backwards.
  spec.loca = {0, 0, size + 8, size + 16, 4, 4};
  spec.glyphCount = 5;
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  Decoded d;
  EXPECT_EQ(outline(f, 1, &d), Font_Err_GlyphRange);
  EXPECT_EQ(outline(f, 2, &d), Font_Err_GlyphRange);
  EXPECT_EQ(outline(f, 3, &d), Font_Err_GlyphRange);
  // Glyph 4 starts and ends at 4: equal entries mean an empty glyph, which succeeds beside the
  // refused ones.
  EXPECT_EQ(outline(f, 4, &d), 0);
}

// Every glyph of three system fonts: loca ranges and contours equal fontTools'.
TEST_F(GlyfTest, SystemFontsAgreeWithFontTools) {
  const std::vector<std::string> fonts = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                          "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"};
  std::string list;
  for (const std::string &f : fonts) {
    // One absent font skips the whole test, because the dump is generated for the three together.
    if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " is not installed";
    list += " '" + f + "'";
  }
  std::string dir = std::string(QZ_FONT_WORK_DIR) + "/glyfdump";
  std::string script = testsDir() + "/glyf_dump.py";
  ensureGenerated(dir, script, scriptStamp(script), list);
  for (const std::string &path : fonts) {
    SCOPED_TRACE(path);
    Font_Object *f = loadOne(path);
    ASSERT_NE(f, nullptr);
    std::istringstream in(readFile(dir + "/" + std::filesystem::path(path).filename().string() + ".glyf"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string kind;
      uint32_t gid = 0, off = 0, next = 0;
      // A dump line holds a kind, the glyph id and its two loca entries; what follows depends on
      // the kind, a hash for "g" and separate points otherwise.
      l >> kind >> gid >> off >> next;
      uint32_t offset = 0, length = 0;
      ASSERT_EQ(f->getGlyphOffset(f, static_cast<uint16_t>(gid), &offset, &length), 0);
      ASSERT_EQ(offset, off) << gid;
      ASSERT_EQ(length, next - off) << gid;
      Font_Outline *o = nullptr;
      ASSERT_EQ(Font_TrueType_getOutlineFromOffset(f, offset, length, &o, 0), 0) << gid;
      Decoded d = walk(o);
      Font_Outline_destroy(o);
      if (kind == "g") {
        // The text hashed is the point count, the contour ends, then x, y and on-curve for each
        // point, and must match the dump's form exactly. A lone 100-unit square gives
        // "4,3,0,0,1,0,100,1,100,100,1,100,0,1".
        std::string text = std::to_string(d.points.size());
        for (int32_t e : d.ends) text += "," + std::to_string(e);
        for (const Pt &p : d.points)
          text += "," + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.on ? 1 : 0);
        uint64_t hash = 0;
        l >> hash;
        ASSERT_EQ(fnv(text), hash) << "glyph " << gid << ": " << text.substr(0, 200);
      } else {
        // Scaled components: fontTools keeps fractions, the engine 16.16 steps.
        std::vector<std::string> fields;
        std::string field;
        while (l >> field) fields.push_back(field);
        // Keeps the subtraction below from wrapping around. The last field is not a point, so it
        // is left out of the count.
        ASSERT_FALSE(fields.empty());
        ASSERT_EQ(d.points.size(), fields.size() - 1) << gid;
        for (size_t i = 0; i < d.points.size(); i++) {
          int x = 0, y = 0, on = 0;
          sscanf(fields[i].c_str(), "%d,%d,%d", &x, &y, &on);
          // Only the coordinates get a tolerance, of one unit; the number of points, their order
          // and their on-curve flags must agree exactly.
          EXPECT_NEAR(d.points[i].x, x, 1) << gid;
          EXPECT_NEAR(d.points[i].y, y, 1) << gid;
          EXPECT_EQ(d.points[i].on, on != 0) << gid;
        }
      }
      checked++;
    }
    // A dump that stops early would otherwise pass, since only the lines present are compared.
    EXPECT_EQ(checked, Font_Object_getNumberOfGlyphs(f));
  }
}

}  // namespace
