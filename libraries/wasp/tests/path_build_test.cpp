// Path building, the element walk, copying, packing, transforming and boxes.
#include "geometry_test_support.h"
#include "pal/mem.h"
#include "path_test_support.h"
#include "wasp/bbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace wasp_test;

// Runs the real path builder on short literal scripts and checks what it stores, then checks the
// operations that read or rewrite a finished path. Scripts go through build(); results come back
// as stored elements from elementsOf() or as handler calls from walk(), while the buffer checks
// read the path's own count, capacity, state and subpathStart. An element is a tag word followed
// by its points, so a move, line or gap takes three words, a quadratic five, a cubic seven and a
// close one. The expected sizes all follow from those lengths.
constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, G = Wasp_Path_Gap, Q = Wasp_Path_Quadratic,
                  C = Wasp_Path_Cubic, Z = Wasp_Path_Close;

TEST(WaspPathBuild, BuilderStatesAndImplicitMoves) {
  struct Case {
    const char *name;
    std::vector<El> script;
    std::vector<El> elements;
    // Expected p->state after the script: 0 with no open subpath, 1 after a move, 3 after a line,
    // 4 after a quadratic, 5 after a cubic.
    int32_t state;
  };
  const Case cases[] = {
      {"a line on a new path starts with a move to (0, 0)", {{L, {5, 6}}}, {{M, {0, 0}}, {L, {5, 6}}}, 3},
      {"two moves leave one at the second point", {{M, {1, 1}}, {M, {2, 3}}}, {{M, {2, 3}}}, 1},
      {"close right after a move removes it", {{M, {1, 1}}, {Z, {}}}, {}, 0},
      {"close on an empty path does nothing", {{Z, {}}}, {}, 0},
      {"a line after close starts where the closed subpath ended",
       {{M, {0, 0}}, {L, {10, 0}}, {L, {10, 10}}, {Z, {}}, {L, {20, 20}}},
       {{M, {0, 0}}, {L, {10, 0}}, {L, {10, 10}}, {Z, {}}, {M, {10, 10}}, {L, {20, 20}}},
       3},
      {"gap, quadratic and cubic set their states",
       {{G, {1, 2}}, {Q, {3, 4, 5, 6}}},
       {{M, {0, 0}}, {G, {1, 2}}, {Q, {3, 4, 5, 6}}},
       4},
      {"cubic", {{C, {1, 2, 3, 4, 5, 6}}}, {{M, {0, 0}}, {C, {1, 2, 3, 4, 5, 6}}}, 5},
  };
  for (const Case &c : cases) {
    PathPtr p = build(c.script);
    EXPECT_EQ(elementsOf(p.get()), c.elements) << c.name;
    // count includes the moves the builder adds itself: a single line on a new path gives 2.
    EXPECT_EQ(p->count, static_cast<int32_t>(c.elements.size())) << c.name;
    EXPECT_EQ(p->state, c.state) << c.name;
    EXPECT_EQ(Wasp_Path_isEmpty(p.get()), c.elements.empty()) << c.name;
  }
}

TEST(WaspPathBuild, BufferGrowsByDoubling) {
  PathPtr p = newPath();
  EXPECT_EQ(p->capacity, 32);
  ASSERT_EQ(Wasp_Path_moveTo(p.get(), 0, 0), 0);
  // One move and nine lines take 10 * 3 = 30 words, so two of the 32 stay free and the next line
  // has to grow the buffer.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Wasp_Path_lineTo(p.get(), i, i), 0);
  EXPECT_EQ(Wasp_Path_getInternalDataSize(p.get()), 30);
  EXPECT_EQ(p->capacity, 32);
  ASSERT_EQ(Wasp_Path_lineTo(p.get(), 100, 100), 0);  // words 31 to 33
  EXPECT_EQ(p->capacity, 64);
  // The subpath start follows the buffer when it moves.
  ASSERT_NE(p->subpathStart, nullptr);
  // subpathStart points into the buffer, one word past the move's tag; if it kept its old value
  // after a reallocation it would dangle.
  EXPECT_EQ(p->subpathStart, p->buffer + 1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Wasp_Path_lineTo(p.get(), i, -i), 0);
  // 1 move + 9 + 1 + 1000 lines. end is one past the last word, so end[-2] is the last x.
  EXPECT_EQ(p->count, 1011);
  EXPECT_EQ(p->end[-2], 999);
}

TEST(WaspPathBuild, BoxEndPointClearAndComplete) {
  // The pending move to (7, 7) has to vanish, because the box starts with a move of its own.
  PathPtr p = build({{M, {7, 7}}});
  BoundingBox r = {10, 20, 30, 40};
  ASSERT_EQ(Wasp_Path_box(p.get(), &r), 0);
  EXPECT_EQ(elementsOf(p.get()),
            (std::vector<El>{{M, {10, 20}}, {L, {30, 20}}, {L, {30, 40}}, {L, {10, 40}}, {Z, {}}}));
  Wasp_Point e;
  EXPECT_EQ(Wasp_Path_endPoint(p.get(), &e), 0) << "no open subpath after the box";
  // The box is closed, so this line brings an implicit move to (10, 40) with it and the count goes
  // from 5 to 7.
  ASSERT_EQ(Wasp_Path_lineTo(p.get(), 1, 2), 0);
  EXPECT_EQ(Wasp_Path_endPoint(p.get(), &e), 1);
  EXPECT_EQ(e, (Wasp_Point{1, 2}));
  EXPECT_EQ(Wasp_Path_endPoint(p.get(), nullptr), 0);
  EXPECT_EQ(Wasp_Path_endPoint(nullptr, &e), 0);
  ASSERT_EQ(Wasp_Path_moveTo(p.get(), 9, 9), 0);
  ASSERT_EQ(Wasp_Path_complete(p.get()), 0);
  EXPECT_EQ(p->state, 0) << "the trailing lone move is dropped";
  EXPECT_EQ(p->count, 7);
  // The buffer is trimmed to the words in use: 13 for the box and 6 for the move and line.
  EXPECT_EQ(p->capacity, Wasp_Path_getInternalDataSize(p.get()));
  Wasp_Path_clear(p.get());
  EXPECT_TRUE(Wasp_Path_isEmpty(p.get()));
  EXPECT_EQ(p->resolution, Wasp_Path_DefaultResolution);
  EXPECT_EQ(p->currentX, 0);
}

TEST(WaspPathWalk, CallsPreviousStartAndTheOpenEnd) {
  PathPtr p = build({{M, {0, 0}}, {L, {10, 0}}, {Z, {}}, {M, {5, 5}}, {G, {6, 6}}, {C, {7, 7, 8, 8, 9, 9}}});
  std::vector<Call> calls = walk(p.get());
  using P = std::pair<int32_t, int32_t>;
  // The fields are slot, points, previous, start and before. A move gets no start, the first move
  // no previous either, and slot 0 reports the open end without points.
  std::vector<Call> expected = {
      {9, {0, 0}, std::nullopt, std::nullopt, std::nullopt},
      {5, {10, 0}, P{0, 0}, P{0, 0}, P{0, 0}},
      {4, {}, P{10, 0}, P{0, 0}, std::nullopt},
      {9, {5, 5}, P{10, 0}, std::nullopt, std::nullopt},
      {1, {6, 6}, P{5, 5}, P{5, 5}, P{5, 5}},
      {7, {7, 7, 8, 8, 9, 9}, P{6, 6}, P{5, 5}, P{6, 6}},
      {0, {}, P{9, 9}, P{5, 5}, std::nullopt},
  };
  EXPECT_EQ(calls, expected);
  PathPtr closed = build({{M, {0, 0}}, {L, {10, 0}}, {Z, {}}});
  EXPECT_EQ(walk(closed.get()).back().slot, 4) << "no open-end call after a closed subpath";
}

// Counts its calls through user and returns a non-zero value, which must end the walk and come
// back unchanged as its result.
long stopAtLine(const int32_t *, void *user, const int32_t *, const int32_t *) {
  ++*static_cast<int *>(user);
  return 42;
}

TEST(WaspPathWalk, HandlerErrorsAndBadTagsStopTheWalk) {
  PathPtr p = build({{M, {0, 0}}, {L, {1, 1}}, {L, {2, 2}}});
  // The other slots stay null, so the move ahead of the line must be passed over for 42 to be
  // returned.
  Wasp_Path_ElementFns fns = {};
  fns.fns[5] = stopAtLine;
  int calls = 0;
  EXPECT_EQ(Wasp_Path_processElements(p.get(), &fns, &calls), 42);
  EXPECT_EQ(calls, 1);
  // A word with no meaning as a tag reaches the bad-tag slot.
  p->buffer[3] = 2;
  std::vector<Call> seen;
  // Word 3 is the line's tag, right behind the move. Only the move is recorded before the error,
  // and no open-end call follows it.
  EXPECT_EQ(Wasp_Path_processElements(p.get(), &recordingFns(), &seen), 259);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(WaspPathCopy, CopyPackAndEnsureSpace) {
  PathPtr p = build({{M, {1, 2}}, {L, {3, 4}}, {Q, {5, 6, 7, 8}}});
  PathPtr c(Wasp_Path_copy(p.get()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(elementsOf(c.get()), elementsOf(p.get()));
  // Exactly the words in use, 3 + 3 + 5, although the source has room for 32.
  EXPECT_EQ(c->capacity, 11);
  EXPECT_EQ(c->state, p->state);
  EXPECT_EQ(c->subpathStart, c->buffer + 1);
  EXPECT_EQ(c->currentX, 7);
  ASSERT_EQ(Wasp_Path_lineTo(c.get(), 9, 9), 0) << "a copy can be built on";
  EXPECT_EQ(Wasp_Path_copy(nullptr), nullptr);
  PathPtr empty = newPath();
  PathPtr emptyCopy(Wasp_Path_copy(empty.get()));
  ASSERT_NE(emptyCopy, nullptr);
  EXPECT_EQ(emptyCopy->capacity, 0);
  // Growing from a capacity of 0 is its own edge case, since doubling alone would stay at 0.
  ASSERT_EQ(Wasp_Path_lineTo(emptyCopy.get(), 1, 1), 0);

  // 64-bit elements give the block the alignment that the path header at its front needs. The
  // vector owns the memory, so packed must not go into a PathPtr.
  std::vector<uint64_t> block(64);
  void *after = Wasp_Path_pack(block.data(), p.get());
  auto *packed = reinterpret_cast<Wasp_Path *>(block.data());
  EXPECT_EQ(static_cast<char *>(after) - reinterpret_cast<char *>(block.data()),
            static_cast<long>(sizeof(Wasp_Path) + 11 * sizeof(int32_t)));
  EXPECT_EQ(walk(packed), walk(p.get()));
  EXPECT_EQ(packed->capacity, p->capacity);

  PathPtr d = newPath();
  ASSERT_EQ(Wasp_Path_ensureSpaceForCopy(d.get(), p.get()), 0);
  EXPECT_EQ(d->capacity, 32);
  // 40 lines plus the implicit move take 41 * 3 = 123 words, well past the 32 that d has.
  std::vector<El> many(40, El{L, {1, 1}});
  PathPtr big = build(many);
  ASSERT_EQ(Wasp_Path_ensureSpaceForCopy(d.get(), big.get()), 0);
  EXPECT_GE(d->capacity, Wasp_Path_getInternalDataSize(big.get()));
}

TEST(WaspPathTransform, MapsEveryPointAndGrowsASmallDestination) {
  PathPtr src = build({{M, {1, 2}}, {L, {3, 4}}, {C, {5, 6, 7, 8, 9, 10}}, {Z, {}}, {G, {0, 0}}});
  // 16.16 factors with a translation in point units: x becomes 2x + 100 and y stays, so (3, 4)
  // maps to (106, 4).
  const Wasp_Transform t = {0x20000, 0, 0, 0x10000, 100, 0};
  // A destination too small for the source, as one gets when ensureSpaceForCopy was skipped.
  PathPtr dst(Wasp_Path_copy(build({{M, {0, 0}}}).get()));
  ASSERT_LT(dst->capacity, Wasp_Path_getInternalDataSize(src.get()));
  dst->currentX = 77;
  ASSERT_EQ(Wasp_Path_transform(dst.get(), src.get(), &t), 0);
  EXPECT_EQ(elementsOf(dst.get()),
            (std::vector<El>{
                {M, {102, 2}}, {L, {106, 4}}, {C, {110, 6, 114, 8, 118, 10}}, {Z, {}}, {M, {118, 10}}, {G, {100, 0}}}));
  EXPECT_EQ(dst->count, src->count);
  EXPECT_EQ(dst->state, src->state);
  EXPECT_EQ(dst->currentX, 77) << "the current point is left alone";
  // Offsets are compared because the buffers differ; both are 15, just past the tag of the
  // implicit move after the close.
  EXPECT_EQ(dst->subpathStart - dst->buffer, src->subpathStart - src->buffer);
  // In place, and then back by the translation.
  ASSERT_EQ(Wasp_Path_transform(src.get(), src.get(), Wasp_Transform_getId()), 0);
  Wasp_Path_translate(dst.get(), -100, 5);
  EXPECT_EQ(elementsOf(dst.get())[1], (El{L, {6, 9}}));
}

TEST(WaspPathBox, EndPointsThenOutlyingCurves) {
  struct Case {
    const char *name;
    std::vector<El> script;
    BoundingBox raw;
  };
  // The cubic's y is 12000 * t * (1 - t), which peaks at 3000 for t = 1/2; the quadratic's is 8000
  // * t * (1 - t), peaking at 2000. In the first case x0 = -4 comes from the trailing move alone.
  const Case cases[] = {
      {"lines, gaps and moves", {{M, {0, 0}}, {L, {10, -5}}, {G, {3, 20}}, {M, {-4, 4}}}, {-4, -5, 10, 20}},
      {"a cubic bulging outside its end points",
       {{M, {0, 0}}, {C, {0, 4000, 4000, 4000, 4000, 0}}},
       {0, 0, 4000, 3000}},
      {"a quadratic bulging outside", {{M, {0, 0}}, {Q, {2000, 4000, 4000, 0}}}, {0, 0, 4000, 2000}},
      {"a curve whose control points lie inside adds its end only",
       {{M, {0, 0}}, {L, {100, 100}}, {M, {0, 100}}, {C, {10, 10, 20, 20, 100, 0}}},
       {0, 0, 100, 100}},
  };
  for (const Case &c : cases) {
    PathPtr p = build(c.script);
    BoundingBox box;
    ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, p.get(), &box), 0) << c.name;
    EXPECT_NEAR(box.x0, c.raw.x0, 1) << c.name;
    EXPECT_NEAR(box.y0, c.raw.y0, 1) << c.name;
    EXPECT_NEAR(box.x1, c.raw.x1, 1) << c.name;
    EXPECT_NEAR(box.y1, c.raw.y1, 1) << c.name;
  }
  PathPtr p = build({{M, {0, 0}}, {L, {10, 20}}});
  // A quarter turn: x' = -y and y' = x, so (10, 20) lands on (-20, 10).
  const Wasp_Transform t = {0, 0x10000, -0x10000, 0, 0, 0};
  BoundingBox box;
  ASSERT_EQ(Wasp_Path_getBoundingBox(nullptr, p.get(), &t, &box), 0);
  EXPECT_EQ(box, (BoundingBox{-20, 0, 0, 10}));
  PathPtr empty = newPath();
  ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, empty.get(), &box), 0);
  EXPECT_EQ(box, BoundingBox_empty);
}

}  // namespace
