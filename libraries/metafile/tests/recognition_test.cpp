// Recognition of EMF and of the WMF header forms, and the frame each form gives the picture.
#include "wmf_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace wmf_test;

// A WMF whose pen draws one line from (0, 0) to (350, 350).
Wmf lineWmf() {
  Wmf w;
  w.rec(0x02FA, {0, 10, 0, 0, 0}).rec(0x012D, {0}).rec(0x0213, {350, 350});
  return w;
}

Bytes placeable(const Bytes &wmf, int16_t l, int16_t t, int16_t r, int16_t b, int checksum) {
  Bytes h;
  put32(h, 0x9AC6CDD7);
  put16(h, 0);
  put16(h, static_cast<uint16_t>(l));
  put16(h, static_cast<uint16_t>(t));
  put16(h, static_cast<uint16_t>(r));
  put16(h, static_cast<uint16_t>(b));
  put16(h, 1440);
  put32(h, 0);
  uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(h[2 * i] | h[2 * i + 1] << 8);
  put16(h, checksum < 0 ? sum : static_cast<uint16_t>(checksum));
  h.insert(h.end(), wmf.begin(), wmf.end());
  return h;
}

Bytes picture16(const Bytes &wmf, int16_t w, int16_t h) {
  Bytes b;
  put16(b, 8);
  put16(b, static_cast<uint16_t>(w));
  put16(b, static_cast<uint16_t>(h));
  put16(b, 0);
  b.insert(b.end(), wmf.begin(), wmf.end());
  return b;
}

Bytes picture32(const Bytes &wmf, int32_t w, int32_t h) {
  Bytes b;
  put32(b, 8);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h));
  put32(b, 0);
  b.insert(b.end(), wmf.begin(), wmf.end());
  return b;
}

TEST(WmfRecognition, FormsAndTheirFrames) {
  Bytes plain = lineWmf().bytes();
  Bytes emfAsPlaceable = Emf().bytes();
  set32(emfAsPlaceable, 0, 0x9AC6CDD7);
  struct Case {
    const char *name;
    Bytes data;
    long result;
    // The end of the drawn line in output units, when one is drawn.
    bool drawn;
    int32_t x, y;
  };
  const Case cases[] = {
      {"seventeen bytes", Bytes(17, 0), WMF_Err_NotMetafile, false, 0, 0},
      {"eighteen bytes of nothing", Bytes(18, 0), WMF_Err_NotMetafile, false, 0, 0},
      {"an EMF that also starts with the placeable key", emfAsPlaceable, 0, false, 0, 0},
      // The default frame {0, 0, 1000, 1000} onto the 1000-unit target: y flips.
      {"a plain WMF", plain, 0, true, 350, -350},
      // The box's corner becomes the window origin and its extent the frame: 500 units onto 1000.
      {"a placeable header with its checksum", placeable(plain, 100, 100, 600, 600, -1), 0, true, 500, -500},
      {"a placeable header with a zero checksum", placeable(plain, 100, 100, 600, 600, 0), 0, true, 500, -500},
      {"a placeable header with a wrong checksum", placeable(plain, 100, 100, 600, 600, 0x1234),
       WMF_Err_NotMetafile, false, 0, 0},
      {"a 16-bit picture prefix", picture16(plain, 700, 700), 0, true, 500, -500},
      {"a 32-bit picture prefix", picture32(plain, 350, 1400), 0, true, 1000, -250},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    EXPECT_EQ(r.play(c.data), c.result);
    EXPECT_EQ(r.count("target"), c.result == 0 ? 1u : 0u);
    ASSERT_EQ(r.paths.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      const std::vector<int32_t> &w = r.paths[0].words;
      ASSERT_EQ(w.size(), 6u);
      EXPECT_EQ(w[4], c.x);
      EXPECT_EQ(w[5], c.y);
    }
  }
}

TEST(WmfRecognition, CallerFrameAndWindowOrigin) {
  // A plain WMF keeps the caller's frame, and its window-origin record shifts the picture.
  Wmf w;
  w.rec(0x020B, {100, 100}).rec(0x02FA, {0, 1, 0, 0, 0}).rec(0x012D, {0}).rec(0x0213, {350, 350});
  const int32_t frame[4] = {0, 0, 500, 500};
  Recorder r;
  ASSERT_EQ(r.play(w.bytes(), frame), 0);
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_EQ(r.paths[0].words[1], -200);  // the line starts at the logical origin, 100 units off
  EXPECT_EQ(r.paths[0].words[4], 500);
  EXPECT_EQ(r.paths[0].words[5], -500);
}

TEST(WmfRecognition, EmfHeaders) {
  // A header record whose size runs past the data plays nothing and is not an error.
  Bytes cut = Emf().rec(54, {10, 10}).bytes();
  set32(cut, 4, 4096);
  Recorder r1;
  EXPECT_EQ(r1.play(cut), 0);
  EXPECT_TRUE(r1.events.empty());
  // One shorter than the header's own fields.
  Bytes shortHeader = Emf().bytes();
  set32(shortHeader, 4, 40);
  Recorder r2;
  EXPECT_EQ(r2.play(shortHeader), WMF_Err_BadRecord);
  // The header's bounds are the frame when the caller gives none.
  Emf e;
  e.bounds[2] = 500;
  e.bounds[3] = 2000;
  e.rec(38, {1, 0, 10, 0, 0}).rec(37, {1}).rec(54, {500, 1000});
  Recorder r3;
  ASSERT_EQ(r3.play(e.bytes()), 0);
  ASSERT_EQ(r3.paths.size(), 1u);
  EXPECT_EQ(r3.paths[0].words[4], 1000);
  EXPECT_EQ(r3.paths[0].words[5], -500);
}

TEST(WmfRecognition, ArgumentsAndNoCallbacks) {
  Bytes b = lineWmf().bytes();
  const int32_t target[4] = {0, 0, 10, 10};
  WMF_Callbacks none = {};
  EXPECT_EQ(WMF_Core_Parse(b.data(), b.size(), nullptr, &none, target, nullptr, 0, 0), WMF_Err_BadArgument);
  EXPECT_EQ(WMF_Core_Parse(b.data(), b.size(), nullptr, nullptr, target, nullptr, 0, 0), WMF_Err_BadArgument);
  // Only the required slot: everything else is skipped.
  WMF_Callbacks only = {};
  only.target = [](void *, WenaxContext **c) -> long {
    *c = nullptr;
    return 0;
  };
  EXPECT_EQ(WMF_Core_Parse(b.data(), b.size(), nullptr, &only, target, nullptr, 0, 0), 0);
  EXPECT_EQ(WMF_Core_initialise(), 0);
  WMF_Core_finalise();
}

}  // namespace
