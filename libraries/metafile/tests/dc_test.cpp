// The device context: objects and stock objects, saved states with their clips, map modes, windows,
// viewports and world transforms.
#include "wasp/transform.h"
#include "wmf_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace wmf_test;

TEST(WmfObjects, SlotsAndKinds) {
  Player t;
  WMF_Player *p = &t.p;
  ASSERT_EQ(WMF_CreateFont(p, 0, u"Arial", 12, 400, 0, 0, 0, 0, 0), 0);
  // A pen replaces a font without error (and frees its name); a brush or font into a used slot fails.
  EXPECT_EQ(WMF_CreatePen(p, 0, 0, 4, 0x0000FF), 0);
  EXPECT_EQ(p->objects[0].kind, WMF_Object_Pen);
  EXPECT_EQ(p->objects[0].pen.colour[0], 255);
  EXPECT_EQ(WMF_CreateBrush(p, 0, 0, 0, 0), WMF_Err_BadObject);
  EXPECT_EQ(WMF_CreateFont(p, 0, u"x", 1, 0, 0, 0, 0, 0, 0), WMF_Err_BadObject);
  ASSERT_EQ(WMF_CreateFont(p, 1, u"Arial", 12, 400, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(WMF_CreateDumbObject(p, 1), 0);  // a placeholder over a font frees the name too
  EXPECT_EQ(p->objects[1].kind, WMF_Object_Placeholder);
  // Slot -1 takes the first free slot; an index outside the table fails.
  EXPECT_EQ(WMF_CreateBrush(p, -1, 7, 0, 0), WMF_Err_BadBrushStyle);
  EXPECT_EQ(WMF_CreateBrush(p, -1, 2, 0x00FF00, 3), 0);
  EXPECT_EQ(p->objects[2].kind, WMF_Object_Brush);
  EXPECT_EQ(WMF_CreateDumbRegion(p, -1), 0);
  EXPECT_EQ(p->objects[3].kind, WMF_Object_Region);
  EXPECT_EQ(WMF_CreatePen(p, -1, 0, 1, 0), WMF_Err_NoFreeSlot);
  EXPECT_EQ(WMF_CreatePen(p, 4, 0, 1, 0), WMF_Err_BadObject);
  EXPECT_EQ(WMF_DeleteObject(p, 4), WMF_Err_BadObject);
  // Selecting follows the kind; deleting deselects.
  EXPECT_EQ(WMF_SelectObject(p, 2), 0);
  EXPECT_EQ(p->dc.brush, &p->objects[2]);
  EXPECT_EQ(WMF_SelectObject(p, 3), 0);  // a region selects nothing
  EXPECT_EQ(p->dc.brush, &p->objects[2]);
  EXPECT_EQ(WMF_SelectObject(p, 99), 0);
  EXPECT_EQ(WMF_DeleteObject(p, 2), 0);
  EXPECT_EQ(p->dc.brush, nullptr);
  EXPECT_EQ(p->objects[2].kind, WMF_Object_Free);
  EXPECT_EQ(WMF_DeleteObject(p, 2), 0);

  Player none(1, 0);
  EXPECT_EQ(WMF_CreatePen(&none.p, -1, 0, 1, 0), WMF_Err_NoFreeSlot);
}

TEST(WmfObjects, FirstFreeSlotInAFullTable) {
  // A table of 65535 slots filled, then slots freed and taken again at both ends: the first free slot is
  // found without walking the table (a walk per record would take minutes here), and a full table refuses.
  Wmf w;
  w.objects = 65535;
  for (int i = 0; i < 65535; ++i) w.rec(0x06FF, {});
  for (int i = 0; i < 20000; ++i) w.rec(0x01F0, {0}).rec(0x06FF, {}).rec(0x01F0, {65534}).rec(0x06FF, {});
  w.rec(0x01F0, {70}).rec(0x02FA, {0, 1, 0, 0, 0}).rec(0x012D, {70}).rec(0x0213, {5, 5});
  w.rec(0x02FA, {0, 1, 0, 0, 0});
  Recorder r;
  EXPECT_EQ(r.play(w.bytes()), WMF_Err_NoFreeSlot);
}

TEST(WmfObjects, PenWidthsAndStyles) {
  Player t;
  WMF_Player *p = &t.p;
  // A scale of one half: widths are halved, a zero width is half a point whatever the scale.
  const int32_t frame[4] = {0, 0, 2000, 2000};
  for (int i = 0; i < 4; ++i) p->dc.frame[i] = frame[i];
  EXPECT_EQ(WMF_initScaling(p), 32768);
  EXPECT_EQ(WMF_CreatePen(p, 0, 9, 7, 0), 0);
  EXPECT_EQ(p->objects[0].pen.width, 3);
  EXPECT_EQ(p->objects[0].pen.style, WMF_PenStyle_Solid);  // unknown styles are solid
  EXPECT_EQ(WMF_CreatePen(p, 1, 5, 0, 0), 0);
  EXPECT_EQ(p->objects[1].pen.width, WMF_ZeroPenWidth);
  EXPECT_EQ(p->objects[1].pen.style, WMF_PenStyle_Null);
  // A stock pen takes the scale's whole units: none below 65536, so it strokes nothing.
  EXPECT_EQ(WMF_SelectObject(p, static_cast<int32_t>(0x80000007u - 1)), 0);
  ASSERT_EQ(p->dc.pen, &p->dc.stockPen);
  EXPECT_EQ(p->dc.stockPen.pen.width, 0);
  ASSERT_EQ(WMF_Rectangle(p, 0, 0, 10, 10), 0);
  EXPECT_EQ(p->style.mode, WMF_StyleMode_None);
}

TEST(WmfObjects, StockObjects) {
  struct Case {
    uint32_t n;
    bool brush;  // else a pen
    bool selected;
    uint8_t grey;
  };
  const Case cases[] = {{0, true, true, 255},  {1, true, true, 0xB9}, {2, true, true, 0xAF},
                        {3, true, true, 0xAA}, {4, true, true, 0},    {5, true, false, 0},
                        {6, false, true, 255}, {7, false, true, 0},   {8, false, false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    Player t;
    WMF_Player *p = &t.p;
    ASSERT_EQ(WMF_CreatePen(p, 0, 0, 1, 0), 0);
    ASSERT_EQ(WMF_CreateBrush(p, 1, 0, 0, 0), 0);
    WMF_SelectObject(p, 0);
    WMF_SelectObject(p, 1);
    ASSERT_EQ(WMF_SelectObject(p, static_cast<int32_t>(0x80000000u + c.n - 1)), 0);
    WMF_Object *o = c.brush ? p->dc.brush : p->dc.pen;
    if (!c.selected) {
      EXPECT_EQ(o, nullptr);
      continue;
    }
    ASSERT_EQ(o, c.brush ? &p->dc.stockBrush : &p->dc.stockPen);
    const uint8_t *colour = c.brush ? o->brush.colour : o->pen.colour;
    EXPECT_EQ(colour[0], c.grey);
    EXPECT_EQ(colour[2], c.grey);
    EXPECT_EQ(colour[3], 255);
    if (!c.brush) {
      EXPECT_EQ(o->pen.width, 1);
    }
  }
  // Stock numbers above 8 do nothing.
  Player t;
  WMF_SelectObject(&t.p, static_cast<int32_t>(0x80000000u + 13 - 1));
  EXPECT_EQ(t.p.dc.pen, nullptr);
  EXPECT_EQ(t.p.dc.brush, nullptr);
}

TEST(WmfSavedStates, RestoresPopTheirClips) {
  // SAVEDC, two clips, RESTOREDC: two pops and the outer level's depth is back.
  Emf e;
  e.rec(30, {0, 0, 10, 10})
      .rec(33, {})
      .rec(30, {0, 0, 100, 100})
      .rec(30, {10, 10, 50, 50})
      .rec(34, {static_cast<uint32_t>(-1)})
      .rec(30, {0, 0, 5, 5});
  Recorder r;
  ASSERT_EQ(r.play(e.bytes()), 0);
  EXPECT_EQ(r.pops, 2);
  EXPECT_EQ(r.count("cliprect"), 4u);

  Player t;
  WMF_Player *p = &t.p;
  EXPECT_EQ(WMF_RestoreDC(p), WMF_Err_NoSavedState);
  ASSERT_EQ(WMF_IntersectClipRect(p, 0, 0, 1, 1), 0);
  ASSERT_EQ(WMF_SaveDC(p), 0);
  EXPECT_EQ(p->dc.clipDepth, 0);
  p->dc.fillRule = 0;
  ASSERT_EQ(WMF_IntersectClipRect(p, 0, 0, 1, 1), 0);
  ASSERT_EQ(WMF_IntersectClipRect(p, 0, 0, 1, 1), 0);
  ASSERT_EQ(WMF_RestoreDC(p), 0);
  EXPECT_EQ(p->dc.clipDepth, 1);
  EXPECT_EQ(p->dc.fillRule, 1);
  EXPECT_EQ(t.rec.pops, 2);
  // Cleanup pops the clips of every saved level, but not the outermost.
  ASSERT_EQ(WMF_SaveDC(p), 0);
  ASSERT_EQ(WMF_IntersectClipRect(p, 0, 0, 1, 1), 0);
  WMF_cleanup(p);
  EXPECT_EQ(t.rec.pops, 3);

  // A pop that fails still restores the state and its error ends the playback.
  Recorder failing;
  failing.failAt = 5;  // target, origin, cliprect, cliprect, pop
  Emf f;
  f.rec(33, {}).rec(30, {0, 0, 1, 1}).rec(30, {0, 0, 1, 1}).rec(34, {1});
  EXPECT_EQ(failing.play(f.bytes()), 77);
  EXPECT_EQ(failing.pops, 1);
}

TEST(WmfSavedStates, DepthIsLimited) {
  Player t;
  t.p.maxSavedStates = 3;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WMF_SaveDC(&t.p), 0);
  EXPECT_EQ(WMF_SaveDC(&t.p), WMF_Err_NoMemory);
}

TEST(WmfMapping, ModesWindowsAndViewports) {
  // SETMAPMODE 8 then SETWINDOWEXT: a WMF sizes the frame, an EMF sets the window extent.
  for (int32_t emf : {0, 1}) {
    SCOPED_TRACE(emf);
    Player t(emf);
    WMF_Player *p = &t.p;
    ASSERT_EQ(WMF_SetMapMode(p, 8), 0);
    ASSERT_EQ(WMF_SetWindowExt(p, 200, 400), 0);
    if (emf) {
      EXPECT_EQ(p->dc.windowExtent.x, 200);
      EXPECT_EQ(p->dc.frame[2], 1000);
    } else {
      EXPECT_EQ(p->dc.windowExtent.x, 1);
      EXPECT_EQ(p->dc.frame[2], 200);
      EXPECT_EQ(p->dc.frame[3], 400);
    }
  }

  // Isotropic ratios 2.0 and -0.5 become 0.5 and -0.5.
  Player t;
  WMF_Player *p = &t.p;
  ASSERT_EQ(WMF_SetMapMode(p, 7), 0);
  p->dc.windowExtent = {1, -2};
  p->dc.viewportExtent = {64, 32};
  p->dc.frame[2] = p->dc.frame[3] = 1000;
  WMF_initScaling(p);
  EXPECT_EQ(p->dc.transform.a, 32768);
  EXPECT_EQ(p->dc.transform.d, 32768);  // -0.5, then the output's y flip
  EXPECT_EQ(p->dc.scale, 32768);
  // Anisotropic keeps both.
  WMF_SetMapMode(p, 8);
  WMF_initScaling(p);
  EXPECT_EQ(p->dc.transform.a, 131072);
  EXPECT_EQ(p->dc.transform.d, 32768);

  // Viewport records act only in the scalable modes; a zero denominator changes nothing.
  Player v;
  WMF_Player *q = &v.p;
  ASSERT_EQ(WMF_SetViewportExt(q, 10, 10), 0);
  EXPECT_EQ(q->dc.viewportExtent.x, 32);
  WMF_SetMapMode(q, 8);
  ASSERT_EQ(WMF_SetViewportExt(q, 10, 20), 0);
  EXPECT_EQ(q->dc.viewportExtent.x, 320);
  ASSERT_EQ(WMF_ScaleViewportExt(q, 1, 2, 3, 1), 0);
  EXPECT_EQ(q->dc.viewportExtent.x, 960);
  EXPECT_EQ(q->dc.viewportExtent.y, 320);
  ASSERT_EQ(WMF_ScaleViewportExt(q, 1, 0, 1, 1), 0);
  EXPECT_EQ(q->dc.viewportExtent.y, 320);
  // A viewport origin becomes the matching window origin, truncated.
  q->dc.windowExtent = {7, 7};
  ASSERT_EQ(WMF_SetViewportOrg(q, 5, 4), 0);
  EXPECT_EQ(q->dc.windowOrigin.x, -5 * 7 / 30);
  EXPECT_EQ(q->dc.windowOrigin.y, -4 * 7 / 10);
  ASSERT_EQ(WMF_SetViewportOrg(q, 0, 0), 0);
  EXPECT_EQ(q->dc.windowOrigin.x, 0);
  // With the frame following the viewport.
  q->frameFromViewport = 1;
  ASSERT_EQ(WMF_SetViewportExt(q, -64, 48), 0);
  EXPECT_EQ(q->dc.frame[2], -64);
  EXPECT_EQ(q->dc.frame[3], 48);
}

TEST(WmfMapping, AViewportThatMissesTheDrawingLeavesTheFrameToTheHeaderBounds) {
  struct Case {
    const char *name;
    int32_t bounds[4];
    int32_t viewport[2];
    int32_t frame[4];
  } cases[] = {
      {"the drawing inside the viewport", {10, 10, 90, 90}, {100, 100}, {0, 0, 100, 100}},
      {"the drawing above the viewport", {300, -616, 490, -501}, {572, 346}, {300, -616, 490, -501}},
      {"the drawing partly outside", {50, 50, 150, 90}, {100, 100}, {50, 50, 150, 90}},
      {"empty bounds", {0, 0, -1, -1}, {100, 100}, {0, 0, 100, 100}},
      {"a viewport turned over", {-90, 10, -10, 90}, {-100, 100}, {0, 0, -100, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Player t;
    WMF_Player *p = &t.p;
    p->frameFromViewport = 1;
    std::memcpy(p->headerBounds, c.bounds, sizeof c.bounds);
    std::memcpy(p->dc.frame, c.bounds, sizeof c.bounds);
    WMF_SetMapMode(p, 8);
    ASSERT_EQ(WMF_SetViewportExt(p, c.viewport[0], c.viewport[1]), 0);
    EXPECT_EQ(std::vector<int32_t>(p->dc.frame, p->dc.frame + 4), std::vector<int32_t>(c.frame, c.frame + 4));
  }
}

TEST(WmfMapping, KeepAspectCentres) {
  Recorder rec;
  WMF_Callbacks cb = rec.table();
  const int32_t target[4] = {0, 0, 1000, 500};
  const int32_t frame[4] = {0, 0, 100, 100};
  WMF_Player p;
  ASSERT_EQ(WMF_Player_initialise(&p, &rec, &cb, target, frame, 1, 1, 0), 0);
  WMF_initScaling(&p);
  EXPECT_EQ(p.dc.transform.a, 5 * 65536);
  EXPECT_EQ(p.dc.transform.d, -5 * 65536);
  EXPECT_EQ(p.dc.transform.tx, 250);
  WMF_cleanup(&p);
}

TEST(WmfMapping, WorldTransforms) {
  struct Case {
    float v;
    int32_t matrix;
    int32_t translation;
  };
  const Case cases[] = {
      {70000.0f, 0, 70000}, {1.0f, 65536, 1},    {-0.5f, -32768, 0}, {0.75f, 49152, 0},
      {1e-6f, 0, 0},        {-3.25f, -212992, -3}, {0.0f, 0, 0},       {-0.0f, 0, 0},
      {3e9f, 0, INT32_MAX},  // held to the range rather than wrapped
      {1e10f, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.v);
    uint32_t v[6];
    for (uint32_t &x : v) x = floatBits(c.v);
    Wasp_Transform t;
    WMF_convertTransform(&t, v);
    EXPECT_EQ(t.a, c.matrix);
    EXPECT_EQ(t.d, c.matrix);
    EXPECT_EQ(t.tx, c.translation);
    EXPECT_EQ(t.ty, c.translation);
  }
  uint32_t inf[6] = {0x7F800000, 0x7FC00000, 0xFF800000, 0, 0x7F800000, 0x7FC00000};
  Wasp_Transform t;
  WMF_convertTransform(&t, inf);
  EXPECT_EQ(t.a | t.b | t.c | t.tx | t.ty, 0);

  Player pl;
  WMF_Player *p = &pl.p;
  uint32_t scale2[6] = {floatBits(2), 0, 0, floatBits(2), floatBits(10), 0};
  ASSERT_EQ(WMF_SetWorldTransform(p, scale2), 0);
  EXPECT_EQ(p->dc.worldTransform.a, 131072);
  EXPECT_EQ(p->dc.scale, 131072);
  Wasp_Transform before = p->dc.worldTransform;
  ASSERT_EQ(WMF_ModifyWorldTransform(p, 4, scale2), 0);
  EXPECT_TRUE(Wasp_Transform_eq(&before, &p->dc.worldTransform));
  // Left-multiplying applies the new transform first: its translation is scaled by the old one.
  ASSERT_EQ(WMF_ModifyWorldTransform(p, 2, scale2), 0);
  EXPECT_EQ(p->dc.worldTransform.a, 4 * 65536);
  EXPECT_EQ(p->dc.worldTransform.tx, 30);
  ASSERT_EQ(WMF_ModifyWorldTransform(p, 3, scale2), 0);
  EXPECT_EQ(p->dc.worldTransform.tx, 70);
  ASSERT_EQ(WMF_ModifyWorldTransform(p, 1, scale2), 0);
  EXPECT_TRUE(Wasp_Transform_isId(&p->dc.worldTransform));

  // The font angle of the world transform: 30 degrees, and 0 without a first column.
  p->dc.worldTransform = {56756, 32768, -32768, 56756, 0, 0};
  EXPECT_EQ(WMF_worldAngle(p), 290);
  p->dc.worldTransform = {0, 65536, 0, 65536, 0, 0};
  EXPECT_EQ(WMF_worldAngle(p), 0);
}

TEST(WmfModes, FillModesAlignmentAndColours) {
  Player t;
  WMF_Player *p = &t.p;
  EXPECT_EQ(WMF_SetPolyFillMode(p, 2), 0);
  EXPECT_EQ(p->dc.fillRule, 0);
  EXPECT_EQ(WMF_SetPolyFillMode(p, 1), 0);
  EXPECT_EQ(p->dc.fillRule, 1);
  EXPECT_EQ(WMF_SetPolyFillMode(p, 3), WMF_Err_BadFillMode);
  struct Align {
    uint32_t v;
    int32_t h, vert, update, rtl;
  };
  const Align aligns[] = {{0, 0, 0, 0, 0}, {2, 2, 0, 0, 0}, {6, 1, 0, 0, 0}, {8, 0, 2, 0, 0},
                          {24, 0, 1, 0, 0}, {0x101, 0, 0, 1, 1}};
  for (const Align &a : aligns) {
    WMF_SetTextAlign(p, a.v);
    EXPECT_EQ(p->dc.alignH, a.h) << a.v;
    EXPECT_EQ(p->dc.alignV, a.vert) << a.v;
    EXPECT_EQ(p->dc.updatePosition, a.update) << a.v;
    EXPECT_EQ(p->dc.rightToLeft, a.rtl) << a.v;
  }
  WMF_SetTextColor(p, 0x00332211);
  EXPECT_EQ(p->dc.textColour[0], 0x11);
  EXPECT_EQ(p->dc.textColour[2], 0x33);
  EXPECT_EQ(p->dc.textColour[3], 255);
}

}  // namespace
