// Drawing: styles and the pending path, figures, path brackets, clips, raster fills, bitmaps and text.
#include "pal/context.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "wmf_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace wmf_test;

// A player with a pen of the given width selected and a solid brush, in an identity mapping.
struct Drawn : Player {
  explicit Drawn(int32_t penWidth = 4, bool compact = false) : Player(1, 4, compact) {
    if (penWidth >= 0) {
      EXPECT_EQ(WMF_CreatePen(&p, 0, 0, penWidth, 0x0000FF), 0);
      WMF_SelectObject(&p, 0);
    }
    EXPECT_EQ(WMF_CreateBrush(&p, 1, 0, 0x00FF00, 0), 0);
    WMF_SelectObject(&p, 1);
  }
  // Emits what is pending and gives the recorded paths.
  const std::vector<Recorder::Path> &flush() {
    EXPECT_EQ(WMF_makeSurePathEmitted(&p), 0);
    return rec.paths;
  }
};

TEST(WmfFigures, LinesPolygonsAndTheCurrentPosition) {
  // LINETO without MOVETO starts at the logical origin.
  Drawn d;
  ASSERT_EQ(WMF_LineTo(&d.p, 10, 20), 0);
  const auto &paths = d.flush();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].words, (std::vector<int32_t>{9, 0, 0, 5, 10, -20}));
  EXPECT_EQ(paths[0].mode, WMF_StyleMode_Stroke);

  struct Case {
    const char *name;
    std::vector<Wasp_Point> points;
    std::vector<int32_t> tags;
  };
  const Case cases[] = {
      {"a repeated last point is dropped", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {9, 5, 5, 4}},
      {"a two-point polygon is a closed two-point figure", {{0, 0}, {0, 0}}, {9, 5, 4}},
      {"one point draws nothing", {{5, 5}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drawn g;
    ASSERT_EQ(WMF_Polygon(&g.p, static_cast<int32_t>(c.points.size()), c.points.data(), 0), 0);
    const auto &got = g.flush();
    if (c.tags.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(tagsOf(got[0].words), c.tags);
    EXPECT_EQ(got[0].mode, WMF_StyleMode_StrokeAndFill);
  }

  // Poly-polygons skip the figures that have fewer than three distinct corners.
  Drawn pp;
  const Wasp_Point pts[] = {{0, 0}, {5, 5}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 0}, {3, 3}, {4, 4}, {5, 3}};
  const int32_t counts[] = {3, 4, 3};
  ASSERT_EQ(WMF_PolyPolygon(&pp.p, 3, counts, pts), 0);
  EXPECT_EQ(tagsOf(pp.flush().at(0).words), (std::vector<int32_t>{9, 5, 5, 4, 9, 5, 5, 4}));

  // Beziers: the first starts at its own point, the rest from the current one.
  Drawn bz;
  const Wasp_Point b4[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
  ASSERT_EQ(WMF_Bezier(&bz.p, b4), 0);
  ASSERT_EQ(WMF_BezierTo(&bz.p, 4, 4, 5, 5, 6, 0), 0);
  // Each figure starts a style run of its own, which hands the path before it over.
  const auto &curves = bz.flush();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].words, (std::vector<int32_t>{9, 0, 0, 7, 1, -1, 2, -2, 3, 0}));
  EXPECT_EQ(curves[1].words, (std::vector<int32_t>{9, 3, 0, 7, 4, -4, 5, -5, 6, 0}));
  EXPECT_EQ(bz.p.currentPosition.x, 6);
}

TEST(WmfFigures, RectanglesAndEllipsesInsetByTheirOwnPen) {
  struct Case {
    const char *name;
    int32_t penWidth;  // -1: none selected
    int32_t inset;
  };
  const Case cases[] = {{"a 4-unit pen", 4, 2}, {"a 5-unit pen", 5, 2}, {"no pen", -1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drawn d(c.penWidth);
    ASSERT_EQ(WMF_Rectangle(&d.p, 0, 0, 100, 50), 0);
    const auto &paths = d.flush();
    ASSERT_EQ(paths.size(), 1u);
    const std::vector<int32_t> &w = paths[0].words;
    // (0, 0) and (100, 50) become (0, 0) and (100, -50) in output units, y up.
    EXPECT_EQ(w[1], c.inset);
    EXPECT_EQ(w[2], -c.inset);
    EXPECT_EQ(w[7], 100 - c.inset);
    EXPECT_EQ(w[8], -50 + c.inset);
  }
  // A filled rectangle drawn after a stroked one is not shrunk by the earlier pen.
  Drawn d(8);
  ASSERT_EQ(WMF_Rectangle(&d.p, 0, 0, 10, 10), 0);
  WMF_SelectObject(&d.p, static_cast<int32_t>(0x80000008u - 1));  // the null pen
  ASSERT_EQ(WMF_Rectangle(&d.p, 0, 0, 10, 10), 0);
  const auto &paths = d.flush();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].mode, WMF_StyleMode_Fill);
  EXPECT_EQ(paths[1].words[1], 0);

  // An ellipse whose box is under three units adds nothing; a larger one is a closed arc.
  Drawn e(-1);
  ASSERT_EQ(WMF_Ellipse(&e.p, 0, 0, 100, 2), 0);
  EXPECT_TRUE(e.flush().empty() || e.rec.paths[0].words.empty());
  Drawn f(-1);
  ASSERT_EQ(WMF_Ellipse(&f.p, 0, 0, 100, 50), 0);
  std::vector<int32_t> tags = tagsOf(f.flush().at(0).words);
  EXPECT_EQ(tags.front(), 9);
  EXPECT_EQ(tags.back(), 4);
  EXPECT_GE(tags.size(), 6u);

  // Pies: nothing for an empty box or an end at the centre, else a closed wedge from the centre.
  Drawn g(-1);
  ASSERT_EQ(WMF_Pie(&g.p, 0, 0, 0, 10, 5, 0, 0, 5), 0);
  ASSERT_EQ(WMF_Pie(&g.p, 0, 0, 10, 10, 5, 5, 0, 5), 0);
  EXPECT_TRUE(g.flush().empty());
  ASSERT_EQ(WMF_Pie(&g.p, 0, 0, 100, 100, 100, 50, 50, 0), 0);
  const auto &pie = g.flush();
  ASSERT_EQ(pie.size(), 1u);
  EXPECT_EQ(pie[0].words[1], 50);
  EXPECT_EQ(pie[0].words[2], -50);
  EXPECT_EQ(tagsOf(pie[0].words).back(), 4);
}

TEST(WmfFigures, StylesReachTheBindings) {
  // Without the compact slot, a style change hands the pending path over first.
  Drawn d;
  ASSERT_EQ(WMF_LineTo(&d.p, 10, 10), 0);
  ASSERT_EQ(WMF_Rectangle(&d.p, 0, 0, 5, 5), 0);
  EXPECT_EQ(d.rec.paths.size(), 1u);
  EXPECT_EQ(d.rec.events.front(), "style 1");
  d.flush();
  EXPECT_EQ(d.rec.count("origin"), 1u);

  // With it, the binding files paths itself and the end asks for the path whether one is pending or not.
  Drawn c(4, true);
  ASSERT_EQ(WMF_LineTo(&c.p, 10, 10), 0);
  ASSERT_EQ(WMF_Rectangle(&c.p, 0, 0, 5, 5), 0);
  c.p.currentPosition = {3, 3};
  ASSERT_EQ(WMF_makeSurePathEmitted(&c.p), 0);
  ASSERT_EQ(WMF_makeSurePathEmitted(&c.p), 0);
  EXPECT_EQ(c.rec.count("cstyle 1"), 1u);
  EXPECT_EQ(c.rec.count("cstyle 0"), 1u);
  EXPECT_EQ(c.rec.count("path"), 1u);
  EXPECT_EQ(c.rec.count("path none"), 1u);
  EXPECT_EQ(c.rec.count("style 1"), 0u);
  EXPECT_EQ(c.p.currentPosition.x, 0);

  // Nothing to draw with: the path is dropped at the flush.
  Player none;
  ASSERT_EQ(WMF_LineTo(&none.p, 10, 10), 0);
  ASSERT_EQ(WMF_makeSurePathEmitted(&none.p), 0);
  EXPECT_TRUE(none.rec.paths.empty());
  EXPECT_EQ(none.p.pendingPath, nullptr);
}

TEST(WmfBrackets, ClipPathWithoutABracket) {
  // Nothing to clip to: no clip request, and no clip for a restore to pop.
  Player t;
  ASSERT_EQ(WMF_SelectClipPath(&t.p), 0);
  EXPECT_EQ(t.rec.count("clippath"), 0u);
  EXPECT_EQ(t.p.dc.clipDepth, 0);
}

TEST(WmfBrackets, FillStrokeAndClip) {
  Drawn d;
  ASSERT_EQ(WMF_BeginPath(&d.p), 0);
  ASSERT_EQ(WMF_MoveTo(&d.p, 0, 0), 0);
  ASSERT_EQ(WMF_LineTo(&d.p, 10, 0), 0);
  ASSERT_EQ(WMF_LineTo(&d.p, 10, 10), 0);
  ASSERT_EQ(WMF_CloseFigure(&d.p), 0);
  ASSERT_EQ(WMF_EndPath(&d.p), 0);
  EXPECT_EQ(d.p.inBracket, 0);
  EXPECT_TRUE(d.rec.paths.empty());
  ASSERT_EQ(WMF_FillPath(&d.p), 0);
  ASSERT_EQ(WMF_StrokePath(&d.p), 0);
  ASSERT_EQ(WMF_StrokeAndFillPath(&d.p), 0);
  ASSERT_EQ(WMF_SelectClipPath(&d.p), 0);
  const auto &paths = d.rec.paths;
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].mode, WMF_StyleMode_Fill);  // the pen is set aside while filling
  EXPECT_EQ(paths[1].mode, WMF_StyleMode_Stroke);
  EXPECT_EQ(paths[2].mode, WMF_StyleMode_StrokeAndFill);
  EXPECT_EQ(tagsOf(paths[0].words), (std::vector<int32_t>{9, 5, 5, 4}));
  EXPECT_EQ(d.rec.count("clippath"), 1u);
  EXPECT_EQ(d.p.dc.clipDepth, 1);
  EXPECT_NE(d.p.dc.pen, nullptr);
  // Filling inside an open bracket, then drawing on and closing it: the copy is dropped, not leaked.
  Emf e;
  e.rec(59, {}).rec(54, {10, 10}).rec(62, {}).rec(54, {20, 0}).rec(59, {}).rec(62, {}).rec(60, {}).rec(62, {});
  Recorder r;
  EXPECT_EQ(r.play(e.bytes()), 0);
  // A second bracket starts empty.
  ASSERT_EQ(WMF_BeginPath(&d.p), 0);
  EXPECT_TRUE(Wasp_Path_isEmpty(d.p.bracketPath));
}

TEST(WmfClips, RectanglesAndTheTarget) {
  // The first WMF clip of a level is held to the target, corners swapped; EMF clips and deeper ones are not.
  struct Case {
    int32_t isEmf;
    int clipsBefore;
    std::vector<int32_t> corners;
  };
  const Case cases[] = {
      {0, 0, {1000, 0, 500, -1000}},
      {1, 0, {500, -2000, 3000, 0}},
      {0, 1, {500, -2000, 3000, 0}},
  };
  for (const Case &c : cases) {
    Player t(c.isEmf);
    for (int i = 0; i < c.clipsBefore; ++i) ASSERT_EQ(WMF_IntersectClipRect(&t.p, 0, 0, 1, 1), 0);
    ASSERT_EQ(WMF_IntersectClipRect(&t.p, 500, 2000, 3000, 0), 0);
    EXPECT_EQ(t.rec.clipRects.back(), c.corners) << c.isEmf << c.clipsBefore;
    EXPECT_EQ(t.rec.count("origin"), 1u);
  }
}

TEST(WmfRaster, PatternOperations) {
  struct Case {
    const char *name;
    uint32_t rop;
    bool brush;
    bool drawn;
    uint8_t green;
  };
  const Case cases[] = {
      {"BLACKNESS", WMF_Rop_Blackness, true, true, 0},   {"WHITENESS", WMF_Rop_Whiteness, true, true, 255},
      {"PATCOPY", WMF_Rop_PatCopy, true, true, 255},      {"PATCOPY without a brush", WMF_Rop_PatCopy, false, true, 0},
      {"SRCCOPY", WMF_Rop_SrcCopy, true, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drawn d;
    if (!c.brush) WMF_DeleteObject(&d.p, 1);
    ASSERT_EQ(WMF_PatBlt(&d.p, 0, 0, 10, 10, c.rop), 0);
    const auto &paths = d.flush();
    ASSERT_EQ(paths.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    EXPECT_EQ(paths[0].mode, WMF_StyleMode_Fill);
    EXPECT_EQ(d.rec.styles.back().fillColour[1], c.green);
    EXPECT_EQ(d.p.dc.pen, &d.p.objects[0]);  // the pen and brush come back
  }
}

Bytes dib(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0, uint32_t image = 0) {
  Bytes b;
  put32(b, headerSize);
  if (headerSize == 12) {
    put16(b, static_cast<uint16_t>(w));
    put16(b, static_cast<uint16_t>(h));
    put16(b, 1);
    put16(b, bits);
  } else {
    put32(b, static_cast<uint32_t>(w));
    put32(b, static_cast<uint32_t>(h));
    put16(b, 1);
    put16(b, bits);
    put32(b, compression);
    put32(b, image);
    while (b.size() < headerSize) b.push_back(0);
  }
  return b;
}

TEST(WmfBitmaps, FileHeaders) {
  struct Case {
    const char *name;
    Bytes data;
    uint32_t bmiSize;
    long result;
    bool drawn;
    uint32_t pixelOffset;
  };
  auto withPixels = [](Bytes b, size_t n) {
    b.resize(b.size() + n, 0x5A);
    return b;
  };
  const Case cases[] = {
      {"a core header", withPixels(dib(12, 3, 2, 8), 32), 0, 0, true, 14 + 44 - 8},
      {"an info header with a palette", withPixels(dib(40, 3, -2, 8), 1024 + 8), 0, 0, true, 14 + 40 + 1024},
      {"an info header given its size", withPixels(dib(40, 3, 2, 24), 24), 40, 0, true, 54},
      {"compressed data takes its stated size", withPixels(dib(40, 3, 2, 8, 1, 6), 6), 0, 0, true, 54},
      {"a 124-byte header draws nothing", withPixels(dib(124, 3, 2, 24), 24), 0, 0, false, 0},
      {"pixels beyond the bitmap", dib(40, 300, 2, 24), 0, WMF_Err_BadRecord, false, 0},
      {"a header beyond the bitmap", Bytes{40, 0, 0, 0, 1, 0}, 0, WMF_Err_BadRecord, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Player t;
    EXPECT_EQ(WMF_StretchDib(&t.p, 10, 20, 30, 40, 0, 0, c.bmiSize, c.data.data(),
                             static_cast<int32_t>(c.data.size()), WMF_Rop_SrcCopy),
              c.result);
    ASSERT_EQ(t.rec.bitmaps.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    const Recorder::Bitmap &b = t.rec.bitmaps[0];
    EXPECT_EQ(b.file[0], 'B');
    EXPECT_EQ(b.file[1], 'M');
    uint32_t size = b.file[2] | b.file[3] << 8 | b.file[4] << 16;
    uint32_t offset = b.file[10] | b.file[11] << 8;
    EXPECT_EQ(size, c.data.size() + 14);
    EXPECT_EQ(offset, c.pixelOffset);
    EXPECT_EQ(b.corners[0], 10);
    EXPECT_EQ(b.corners[1], -20);
    EXPECT_EQ(b.corners[2], 40);
    EXPECT_EQ(b.corners[3], -60);
    EXPECT_EQ(t.p.originSent, 0);
  }

  // Without a bitmap, the pattern operations fill and the others do nothing.
  Player t;
  EXPECT_EQ(WMF_StretchDib(&t.p, 0, 0, 5, 5, 0, 0, 0, nullptr, 0, WMF_Rop_Blackness), 0);
  EXPECT_EQ(t.p.style.mode, WMF_StyleMode_Fill);
  EXPECT_EQ(WMF_DibBitBlt(&t.p, 0, 0, 5, 5, nullptr, 0, WMF_Rop_SrcCopy), 0);
  EXPECT_TRUE(t.rec.bitmaps.empty());

  // A failing callback's file is freed by the player (the sanitizer build sees a leak otherwise).
  Player f;
  f.rec.failAt = 1;
  Bytes ok = withPixels(dib(40, 1, 1, 24), 4);
  EXPECT_EQ(WMF_DibStretchBlt(&f.p, 0, 0, 1, 1, 0, 0, ok.data(), static_cast<int32_t>(ok.size()), WMF_Rop_SrcCopy),
            77);
}

class WmfText : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    if (ctx_->properties == nullptr) {
      ctx_->properties = Pal_Properties_initialise(ctx_, u"WmfTextTest");
      ownProperties_ = true;
    }
    ASSERT_NE(ctx_->properties, nullptr);
  }
  void TearDown() override {
    if (ownProperties_) Pal_Properties_finalise(ctx_, ctx_->properties);
    Uconv_finalise(ctx_);
    EngineTest::TearDown();
  }
  bool ownProperties_ = false;
};

TEST_F(WmfText, RunsFacesAndSpaces) {
  Player t(0, 4, false, ctx_);
  WMF_Player *p = &t.p;
  ASSERT_EQ(WMF_CreateFont(p, 0, u"Arial", 20, 700, 1, 0, 0, 0, 0), 0);
  WMF_SelectObject(p, 0);
  WMF_SetTextColor(p, 0x00112233);
  // A space followed by a letter in the same buffer is drawn; spaces alone are not.
  char16_t spaced[] = u" A";
  ASSERT_EQ(WMF_TextOut(p, 5, 6, spaced, 1, 0), 0);
  char16_t blank[] = u"  \t";
  ASSERT_EQ(WMF_TextOut(p, 5, 6, blank, 3, 0), 0);
  ASSERT_EQ(t.rec.texts.size(), 1u);
  EXPECT_EQ(t.rec.texts[0].chars, u" ");
  EXPECT_EQ(t.rec.texts[0].face, u"Arial");
  EXPECT_EQ(t.rec.texts[0].x, 5);
  EXPECT_EQ(t.rec.texts[0].y, -6);
  EXPECT_EQ(t.rec.count("textstyle"), 1u);
  EXPECT_EQ(p->style.fillColour[0], 0x33);
  EXPECT_EQ(p->style.weight, 700);
  EXPECT_EQ(p->style.italic, 2);
  EXPECT_EQ(p->style.fontHeight, 20);

  // The Symbol face maps its characters into U+F0xx.
  ASSERT_EQ(WMF_CreateFont(p, 1, u"Symbol", 20, 400, 0, 0, 0, 2, 0), 0);
  WMF_SelectObject(p, 1);
  char16_t a[] = u"A\u0100";
  ASSERT_EQ(WMF_TextOut(p, 0, 0, a, 2, 0), 0);
  EXPECT_EQ(t.rec.texts.back().chars, u"\uF041\u0100");

  // A font slot that became something else draws nothing.
  ASSERT_EQ(WMF_CreatePen(p, 1, 0, 1, 0), 0);
  char16_t b[] = u"B";
  ASSERT_EQ(WMF_TextOut(p, 0, 0, b, 1, 0), 0);
  EXPECT_EQ(t.rec.texts.size(), 2u);
}

TEST_F(WmfText, EightBitTextByCharacterSet) {
  struct Case {
    const char *name;
    int32_t charset;
    Bytes bytes;
    std::vector<int16_t> advances;  // empty: none
    std::vector<std::u16string> runs;
    std::vector<int32_t> xs;
  };
  const Case cases[] = {
      {"windows-1252", 0, {'a', 0x80}, {}, {u"a\u20AC"}, {100}},
      {"windows-1251", 204, {0xC0}, {}, {u"\u0410"}, {100}},
      {"symbol", 2, {'a'}, {}, {u"\uF061"}, {100}},
      // Shift_JIS with advances: each character alone, the double-byte one taking two advances.
      {"Shift_JIS", 128, {'a', 0x82, 0xA0, 'b'}, {10, 20, 30, 40}, {u"a", u"\u3042", u"b"}, {100, 110, 160}},
      {"single-byte advances", 0, {'x', 'y', 'z'}, {7, 8, 9}, {u"x", u"y", u"z"}, {100, 107, 115}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Player t(0, 4, false, ctx_);
    WMF_Player *p = &t.p;
    ASSERT_EQ(WMF_CreateFont(p, 0, u"F", 20, 400, 0, 0, 0, c.charset, 0), 0);
    WMF_SelectObject(p, 0);
    ASSERT_EQ(WMF_TextOutA(p, 100, 50, c.advances.empty() ? nullptr : c.advances.data(), c.bytes.data(),
                           static_cast<int32_t>(c.bytes.size())),
              0);
    ASSERT_EQ(t.rec.texts.size(), c.runs.size());
    for (size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(t.rec.texts[i].chars, c.runs[i]) << i;
      EXPECT_EQ(t.rec.texts[i].x, c.xs[i]) << i;
    }
    if (!c.advances.empty()) {
      int32_t sum = 0;
      for (int16_t a : c.advances) sum += a;
      EXPECT_EQ(p->currentPosition.x, sum);
    }
  }
}

TEST_F(WmfText, DefaultCharacterSetAndFaces) {
  // Character set 1 asks the configuration; without a usable value it is windows-1252.
  EXPECT_EQ(WMF_charsetEncoding(nullptr, 1), Uconv_Windows1252);
  EXPECT_EQ(WMF_charsetEncoding(ctx_, 1), Uconv_Windows1252);
  Pal_Properties_setStringChar(ctx_, ctx_->properties, "DefaultCharacterSet", "Shift_JIS", 0);
  EXPECT_EQ(WMF_charsetEncoding(ctx_, 1), Uconv_ShiftJis);
  Pal_Properties_setStringChar(ctx_, ctx_->properties, "DefaultCharacterSet", "no-such-set", 0);
  EXPECT_EQ(WMF_charsetEncoding(ctx_, 1), Uconv_Windows1252);
  EXPECT_EQ(WMF_charsetEncoding(ctx_, 77), Uconv_Windows1252);

  // A WMF face is read in its font's character set, as its text is; an empty face is "Times".
  struct Case {
    Bytes face;
    uint8_t charset;
    std::u16string want;
  };
  const Case cases[] = {
      {{0x82, 0x6C, 0x82, 0x72, 0}, 128, u"\uFF2D\uFF33"},
      {{'A', 'r', 'i', 'a', 'l', 0}, 0, u"Arial"},
      {{0}, 0, u"Times"},
  };
  for (const Case &c : cases) {
    Bytes params(18, 0);
    params[0] = 20;
    params[13] = c.charset;
    params.insert(params.end(), c.face.begin(), c.face.end());
    Wmf w;
    w.raw(0x02FB, params).rec(0x012D, {0}).raw(0x0521, {1, 0, 'x', 0, 0, 0, 0, 0});
    Recorder r;
    r.context = ctx_;
    ASSERT_EQ(r.play(w.bytes()), 0);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].face, c.want);
  }
}

}  // namespace
