// The record loops: every record's size test, records whose contents overrun them, truncated data and
// the ends of playback.
#include "wmf_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace wmf_test;

Bytes zeros(size_t n) { return Bytes(n, 0); }

TEST(EmfRecords, SizeTests) {
  struct Case {
    uint32_t type;
    uint32_t size;  // a size the type accepts
    bool exact;
  };
  const Case cases[] = {
      {3, 28, false},  {4, 28, false},  {6, 28, false},   {86, 28, false}, {87, 28, false}, {89, 28, false},
      {85, 28, false}, {88, 28, false}, {91, 36, false},  {9, 16, true},   {10, 16, true},  {11, 16, true},
      {12, 16, true},  {17, 12, true},  {19, 12, false},  {22, 12, false}, {24, 12, false}, {27, 16, true},
      {30, 24, true},  {31, 24, true},  {34, 12, true},   {35, 32, true},  {36, 36, true},  {37, 12, true},
      {38, 28, true},  {95, 44, false}, {39, 24, true},   {40, 12, true},  {49, 12, false}, {93, 12, false},
      {94, 12, false}, {42, 24, true},  {43, 24, true},   {47, 40, true},  {54, 16, true},  {76, 44, false},
      {81, 80, false}, {114, 108, false}, {82, 104, false}, {83, 76, false}, {84, 76, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint32_t> sizes = {c.size - 4};
    if (c.exact) sizes.push_back(c.size + 4);
    for (uint32_t bad : sizes) {
      Recorder r;
      EXPECT_EQ(r.play(Emf().raw(c.type, zeros(bad - 8)).bytes()), WMF_Err_BadRecord) << bad;
    }
    Recorder r;
    EXPECT_NE(r.play(Emf().raw(c.type, zeros(c.size - 8)).bytes()), WMF_Err_BadRecord);
  }
}

TEST(EmfRecords, ContentsThatOverrunTheRecord) {
  auto poly = [](uint32_t type, uint32_t count, size_t pointBytes) {
    Bytes f = zeros(16);
    put32(f, count);
    Bytes pts = zeros(pointBytes);
    f.insert(f.end(), pts.begin(), pts.end());
    return Emf().raw(type, f).bytes();
  };
  Bytes polyPolygon = zeros(16);
  put32(polyPolygon, 2);
  put32(polyPolygon, 0);
  put32(polyPolygon, 3);
  put32(polyPolygon, 0x80000000u);  // a count no record can hold
  Bytes text = zeros(28);
  put32(text, 5);  // nChars
  put32(text, 200);  // offString beyond the record
  for (int i = 0; i < 6; ++i) put32(text, 0);
  struct Case {
    const char *name;
    Bytes data;
  };
  const Case cases[] = {
      {"POLYLINE points", poly(4, 3, 16)},
      {"POLYGON16 points", poly(86, 3, 8)},
      {"a negative count", poly(3, 0xFFFFFFFFu, 8)},
      {"POLYBEZIER16 points", poly(85, 7, 24)},
      {"POLYPOLYGON16 counts", Emf().raw(91, polyPolygon).bytes()},
      {"EXTTEXTOUTW text", Emf().raw(84, text).bytes()},
      {"EXTTEXTOUTA text", Emf().raw(83, text).bytes()},
  };
  for (const Case &c : cases) {
    Recorder r;
    EXPECT_EQ(r.play(c.data), WMF_Err_BadRecord) << c.name;
  }
}

TEST(EmfRecords, EndsOfPlayback) {
  auto pen = [](Emf &e) -> Emf & { return e.rec(38, {1, 0, 10, 0, 0}).rec(37, {1}); };
  // An end-of-file record does not stop the loop: the byte count does.
  Emf afterEof;
  pen(afterEof).rec(14, {0, 0, 20}).rec(54, {10, 10});
  Recorder r1;
  ASSERT_EQ(r1.play(afterEof.bytes(false)), 0);
  EXPECT_EQ(r1.paths.size(), 1u);

  // A POLYLINE16 of one point draws nothing and is not an error.
  Emf one;
  pen(one).rec(87, {0, 0, 0, 0, 1, 0x00050005});
  Recorder r2;
  EXPECT_EQ(r2.play(one.bytes()), 0);
  EXPECT_TRUE(r2.paths.empty());

  // Data that ends inside a record, or a record that claims more than is left to play, ends playback
  // with what was drawn.
  Emf cut;
  pen(cut).rec(54, {10, 10}).rec(54, {20, 20});
  Bytes b = cut.bytes(false);
  b.resize(b.size() - 3);
  Recorder r3;
  EXPECT_EQ(r3.play(b), 0);
  ASSERT_EQ(r3.paths.size(), 1u);
  EXPECT_EQ(tagsOf(r3.paths[0].words), (std::vector<int32_t>{9, 5}));

  // A record smaller than its head would never move the loop on: it ends playback.
  for (uint32_t size : {0u, 4u}) {
    Emf stuck;
    pen(stuck).rec(54, {10, 10});
    Bytes s = stuck.bytes(false);
    put32(s, 54);
    put32(s, size);
    put32(s, 0);
    set32(s, 48, static_cast<uint32_t>(s.size()));
    Recorder r;
    EXPECT_EQ(r.play(s), 0) << size;
    EXPECT_EQ(r.paths.size(), 1u);
  }

  // An error ends playback without emitting the pending path.
  Emf bad;
  pen(bad).rec(54, {10, 10}).rec(19, {7});
  Recorder r4;
  EXPECT_EQ(r4.play(bad.bytes()), WMF_Err_BadFillMode);
  EXPECT_TRUE(r4.paths.empty());
  // Nor when a saved level with clips is restored on the way out: its clips are popped, nothing drawn.
  Emf saved;
  pen(saved).rec(33, {}).rec(30, {0, 0, 5, 5}).rec(54, {10, 10}).rec(19, {7});
  Recorder r5;
  EXPECT_EQ(r5.play(saved.bytes()), WMF_Err_BadFillMode);
  EXPECT_TRUE(r5.paths.empty());
  EXPECT_EQ(r5.count("path"), 0u);
  EXPECT_EQ(r5.pops, 1);
}

TEST(EmfRecords, ExtTextOutWRuns) {
  // Three characters without the clipping bit: three one-character runs at x, x + dx0, x + dx0 + dx1.
  auto record = [](uint32_t options, uint32_t escapementFontFirst) {
    Emf e;
    if (escapementFontFirst) {
      Bytes font = zeros(96);
      set32(font, 0, 1);   // slot
      set32(font, 4, 12);  // height
      set32(font, 12, 450);
      e.raw(82, font).rec(37, {1});
    }
    Bytes t = zeros(16);
    put32(t, 1);
    put32(t, 0);
    put32(t, 0);
    put32(t, 100);  // reference point
    put32(t, 200);
    put32(t, 3);   // nChars
    put32(t, 76);  // offString
    put32(t, options);
    for (int i = 0; i < 4; ++i) put32(t, 0);
    put32(t, 84);  // offDx
    for (char16_t c : u"ab\0") put16(t, c);  // three characters and the literal's terminator
    for (uint32_t dx : {10u, 20u, 30u}) put32(t, dx);
    e.raw(84, t);
    return e.bytes();
  };
  Recorder r;
  ASSERT_EQ(r.play(record(0, 0)), 0);
  ASSERT_EQ(r.texts.size(), 2u);  // the third character is a zero: nothing to draw
  EXPECT_EQ(r.texts[0].chars, u"a");
  EXPECT_EQ(r.texts[0].x, 100);
  EXPECT_EQ(r.texts[1].chars, u"b");
  EXPECT_EQ(r.texts[1].x, 110);
  EXPECT_EQ(r.texts[1].y, -200);

  // With the clipping bit, or a font escapement, the string goes as one run.
  for (auto [options, font] : {std::pair{4u, 0u}, std::pair{0u, 1u}}) {
    Recorder w;
    ASSERT_EQ(w.play(record(options, font)), 0);
    ASSERT_EQ(w.texts.size(), 1u);
    EXPECT_EQ(w.texts[0].chars, std::u16string(u"ab\0", 3));
    if (font) {
      EXPECT_EQ(w.texts[0].escapement, 450);
      EXPECT_EQ(w.texts[0].face, u"Times");
    }
  }
}

TEST(EmfRecords, TextStretchesWithAnUnevenMappingUnlessItsFontGivesItsWidth) {
  // A world transform, a font of the width given (0: none) and one run of text.
  auto picture = [](int32_t width, float a, float b, float c, float d) {
    Emf e;
    e.rec(35, {floatBits(a), floatBits(b), floatBits(c), floatBits(d), 0, 0});
    Bytes font = zeros(96);
    set32(font, 0, 1);   // slot
    set32(font, 4, 12);  // height
    set32(font, 8, static_cast<uint32_t>(width));
    e.raw(82, font).rec(37, {1});
    Bytes t = zeros(16);
    for (uint32_t v : {1u, 0u, 0u, 100u, 200u, 1u, 76u, 0u, 0u, 0u, 0u, 0u, 78u}) put32(t, v);
    put16(t, 'a');
    put32(t, 10);
    e.raw(84, t);
    return e.bytes();
  };
  struct Case {
    int32_t width;
    float a, b, c, d;
    int32_t stretchX, stretchY;
  } cases[] = {
      {0, 1, 0, 0, 1, 0x10000, 0x10000},  {0, 2, 0, 0, 1, 0x20000, 0x10000},  {0, 1, 0, 0, 3, 0x10000, 0x30000},
      {0, -2, 0, 0, 1, 0x20000, 0x10000}, {0, 0, 1, -1, 0, 0x10000, 0x10000}, {0, 1, 0.5f, 0, 2, 0x10000, 0x10000},
      {5, 2, 0, 0, 1, 0x10000, 0x10000},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << ": " << k.a << " " << k.b << " " << k.c << " " << k.d);
    Recorder r;
    ASSERT_EQ(r.play(picture(k.width, k.a, k.b, k.c, k.d)), 0);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].stretchX, k.stretchX);
    EXPECT_EQ(r.texts[0].stretchY, k.stretchY);
  }
}

TEST(EmfRecords, LongTextRunsStayLinear) {
  // A long string of spaces ending in a letter, drawn a character at a time: each run is tested for white
  // space once, not by scanning the rest of the string again (which would take many seconds here).
  const uint32_t n = 100000;
  Bytes t = zeros(16);
  for (uint32_t v : {1u, 0u, 0u, 0u, 0u, n, 76u, 0u, 0u, 0u, 0u, 0u, 76u + 2 * n}) put32(t, v);
  for (uint32_t i = 0; i + 1 < n; ++i) put16(t, ' ');
  put16(t, 'x');
  for (uint32_t i = 0; i < n; ++i) put32(t, 1);
  Recorder r;
  ASSERT_EQ(r.play(Emf().raw(84, t).bytes()), 0);
  ASSERT_EQ(r.texts.size(), n);
  EXPECT_EQ(r.texts.back().chars, u"x");
  EXPECT_EQ(r.texts.back().x, static_cast<int32_t>(n - 1));
}

TEST(WmfRecords, SizeTests) {
  struct Case {
    uint16_t function;
    size_t params;  // parameter bytes the function accepts
    bool exact;
  };
  const Case cases[] = {
      {0x0103, 2, true},  {0x0104, 2, false}, {0x0106, 2, false},  {0x0209, 4, false}, {0x020B, 4, true},
      {0x020C, 4, true},  {0x020D, 4, true},  {0x020E, 4, true},   {0x0412, 8, true},  {0x0213, 4, false},
      {0x0214, 4, false}, {0x0416, 8, false}, {0x0418, 8, false},  {0x041B, 8, false}, {0x081A, 16, false},
      {0x061D, 12, false}, {0x0127, 2, false}, {0x012D, 2, false}, {0x01F0, 2, false}, {0x012E, 2, false},
      {0x0324, 2, false}, {0x0325, 2, false}, {0x0538, 2, false},  {0x0521, 6, false}, {0x0A32, 8, false},
      {0x0626, 4, false}, {0x0940, 16, false}, {0x0B41, 20, false}, {0x0F43, 22, false}, {0x0142, 44, false},
      {0x02FA, 10, false}, {0x02FB, 20, false}, {0x02FC, 8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    std::vector<size_t> bad = {c.params - 2};
    if (c.exact) bad.push_back(c.params + 2);
    for (size_t n : bad) {
      Recorder r;
      EXPECT_EQ(r.play(Wmf().raw(c.function, zeros(n)).bytes()), WMF_Err_BadRecord) << n;
    }
    Recorder r;
    EXPECT_NE(r.play(Wmf().raw(c.function, zeros(c.params)).bytes()), WMF_Err_BadRecord);
  }
}

TEST(WmfRecords, ContentsThatOverrunTheRecord) {
  Bytes negativePolygons;
  put16(negativePolygons, 2);
  put16(negativePolygons, 3);
  put16(negativePolygons, 0xFFFF);  // -1 points
  Bytes manyPolygons;
  put16(manyPolygons, 1);
  put16(manyPolygons, 100);
  Bytes pattern = zeros(44);
  pattern[4 + 14] = 1;  // a 1-bit 8 × 8 pattern whose rows the record lacks
  pattern[4 + 4] = 8;
  pattern[4 + 8] = 8;
  Bytes text;
  put16(text, 0);
  put16(text, 0);
  put16(text, 10);
  put16(text, 6);  // a rectangle precedes the text
  Bytes t8 = zeros(12);
  text.insert(text.end(), t8.begin(), t8.end());
  struct Case {
    const char *name;
    Bytes data;
  };
  const Case cases[] = {
      {"POLYPOLYGON with a negative count", Wmf().raw(0x0538, negativePolygons).bytes()},
      {"POLYPOLYGON points", Wmf().raw(0x0538, manyPolygons).bytes()},
      {"POLYGON points", Wmf().rec(0x0324, {3, 0, 0}).bytes()},
      {"TEXTOUT with a negative length", Wmf().rec(0x0521, {0xFFFF, 0, 0}).bytes()},
      {"EXTTEXTOUT text after its rectangle", Wmf().raw(0x0A32, text).bytes()},
      {"DIBBITBLT of fewer than 22 bytes", Wmf().rec(0x0040, {0x20, 0xCC, 0, 0, 0}).bytes()},
      {"a bitmap-less DIBBITBLT without its fields", Wmf().rec(0x0040, {0x20, 0xCC, 0}).bytes()},
      {"DIBCREATEPATTERNBRUSH rows", Wmf().raw(0x0142, pattern).bytes()},
  };
  for (const Case &c : cases) {
    Recorder r;
    EXPECT_EQ(r.play(c.data), WMF_Err_BadRecord) << c.name;
  }
}

TEST(WmfRecords, EndsOfPlayback) {
  // A record of 0 or 1 words ends playback with success; what follows is not played.
  for (uint32_t words : {0u, 1u}) {
    Wmf w;
    w.rec(0x02FA, {0, 10, 0, 0, 0}).rec(0x012D, {0}).rec(0x0213, {5, 5}).head(words, 0x0103);
    w.rec(0x0213, {9, 9});
    Recorder r;
    EXPECT_EQ(r.play(w.bytes()), 0) << words;
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0].words.size(), 6u);
  }
  // A record that runs past the data ends playback; so does the file size.
  Wmf cut;
  cut.rec(0x02FA, {0, 10, 0, 0, 0}).rec(0x012D, {0}).rec(0x0213, {5, 5}).head(100, 0x0213, {1, 0, 1, 0});
  Recorder r;
  EXPECT_EQ(r.play(cut.bytes(false)), 0);
  EXPECT_EQ(r.paths.size(), 1u);
}

TEST(WmfRecords, TextOutPositionFromTheLastWords) {
  // The length says 2, but the position is the record's last two words whatever lies between.
  Wmf w;
  w.raw(0x0521, {2, 0, 'H', 'i', 0, 0, 0, 0, 30, 0, 40, 0});
  Recorder r;
  ASSERT_EQ(r.play(w.bytes()), 0);
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].chars, u"Hi");
  EXPECT_EQ(r.texts[0].x, 40);
  EXPECT_EQ(r.texts[0].y, -30);
}

TEST(WmfRecords, PatternBrushesBecomeSolid) {
  // A black-and-white 8 × 8 pattern becomes the grey of its set bits; other bitmaps a placeholder.
  auto pattern = [](uint16_t bits, uint32_t c0, uint32_t c1, uint8_t rowByte) {
    Bytes b = zeros(4 + 40 + 8 + 32);
    b[4] = 40;
    b[4 + 4] = 8;
    b[4 + 8] = 8;
    b[4 + 14] = static_cast<uint8_t>(bits);
    set32(b, 44, c0);
    set32(b, 48, c1);
    for (int row = 0; row < 8; ++row) b[52 + 4 * row] = rowByte;
    return b;
  };
  struct Case {
    Bytes params;
    uint32_t kind;
    uint8_t red;
  };
  const Case cases[] = {
      {pattern(1, 0x0000FF, 0, 0), WMF_Object_Brush, 255},
      {pattern(1, 0, 0x00FF00, 0), WMF_Object_Brush, 0},
      {pattern(1, 0, 0x00FFFFFF, 0x0F), WMF_Object_Brush, 4 * 31},
      {pattern(1, 0, 0x00FFFFFF, 0), WMF_Object_Brush, 0},
      {pattern(8, 0x000080, 0, 0), WMF_Object_Brush, 0x80},
      {pattern(24, 0x000080, 0, 0), WMF_Object_Placeholder, 0},
  };
  for (const Case &c : cases) {
    Wmf w;
    w.raw(0x0142, c.params).rec(0x012D, {0}).rec(0x041B, {10, 10, 0, 0});
    Recorder r;
    ASSERT_EQ(r.play(w.bytes()), 0);
    ASSERT_FALSE(r.styles.empty());
    const WMF_Style &s = r.styles.back();
    if (c.kind == WMF_Object_Placeholder) {
      EXPECT_EQ(s.mode, WMF_StyleMode_None);
    } else {
      EXPECT_EQ(s.mode, WMF_StyleMode_Fill);
      EXPECT_EQ(s.fillColour[0], c.red);
    }
  }
}

}  // namespace
