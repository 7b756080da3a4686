// Office Art freeform commands: lines and curves opening with a move, moves, closes, ends, escapes handed to
// the installed handler, client escapes shown to the callback only, and vertices that run out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "escher_fixture.h"
#include "pal/mem.h"
#include "vml/escher_freeform.h"
#include "wasp/path.h"

namespace {

using escher_test::le16;
using escher_test::le32;

// Keeps one path for the length of a test. The path is released when the owner goes out of scope,
// so a test that leaves early through an ASSERT still frees it.
struct PathPtr {
  Wasp_Path *path = nullptr;
  PathPtr() { EXPECT_EQ(Wasp_Path_create(&path, 0x10000), 0); }
  ~PathPtr() { Wasp_Path_destroy(path); }
};

// The elements as "M x,y", "L x,y", "C ... x,y" and "Z" words.
std::string elements(const Wasp_Path *path) {
  std::string out;
  // The path is a run of 32-bit words: a tag word, then x and y for each of its points. The low
  // two bits of the tag give the point count, so the walk steps 3 words for a line, 7 for a curve
  // and 1 for a close. A wrong step would read a coordinate as a tag.
  for (const int32_t *w = Wasp_Path_getInternalData(path); w < path->end;) {
    int32_t tag = *w & 15;
    const char *name = tag == Wasp_Path_Move ? "M" : tag == Wasp_Path_Line ? "L" : tag == Wasp_Path_Cubic ? "C" : "Z";
    out += (out.empty() ? "" : " ") + std::string(name);
    for (int32_t i = 0; i < (tag & 3); ++i)
      out += (i ? ";" : "") + std::string(" ") + std::to_string(w[1 + 2 * i]) + "," + std::to_string(w[2 + 2 * i]);
    w += 1 + 2 * (tag & 3);
  }
  return out;
}

// le16 keeps the low 16 bits, so 0xFFFF goes in as the bytes FF FF; whether that means 65535 or -1
// is up to the reader under test.
std::string points16(const std::vector<std::pair<int, int>> &points) {
  std::string s;
  for (auto [x, y] : points) s += le16(uint32_t(x)) + le16(uint32_t(y));
  return s;
}
// Negative coordinates go in as two's complement: -5 becomes FB FF FF FF.
std::string points32(const std::vector<std::pair<int, int>> &points) {
  std::string s;
  for (auto [x, y] : points) s += le32(uint32_t(x)) + le32(uint32_t(y));
  return s;
}

// What the callback saw: each call's point count and flag.
struct Seen {
  std::string calls;
};
void record(int32_t *points, int32_t count, void *user, int32_t flag) {
  static_cast<Seen *>(user)->calls += std::to_string(count) + "/" + std::to_string(flag) + " ";
  // Just the x of the first point in a call moves, so a curve's points 1,1 2,2 3,3 arrive as 2,1
  // 2,2 3,3.
  points[0] += 1;  // the callback may change the points before they are used
}

// Runs segments (segment words) over the vertex bytes.
struct Segments {
  std::string vertices;
  int is32 = 0;
  Seen seen;
  PathPtr path;
  // The flag and the path outlive a call of go, so a second go on the same object adds to what the
  // first one built.
  int32_t endFlag = 0;
  size_t used = 0;
  bool withCallback = false;
  long go(const std::vector<uint16_t> &segments) {
    const uint8_t *cursor = escher_test::bytes(vertices), *end = cursor + vertices.size();
    // The vertices are copied so that a read past them shows in the sanitizer build.
    uint8_t *copy = static_cast<uint8_t *>(Pal_Mem_malloc(vertices.size() + 1));
    std::memcpy(copy, cursor, vertices.size());
    cursor = copy;
    end = copy + vertices.size();
    long err = 0;
    for (uint16_t s : segments) {
      // The cursor goes in by address, so a segment starts at the vertex where the one before
      // stopped. The high byte of the word is passed as the command and the whole word beside it;
      // `this` is the context an escape handler gets back.
      err = Escher_Direct_processFreeformCommand(uint8_t(s >> 8), this, path.path, is32, s, &cursor, end, &endFlag,
                                                 withCallback ? record : nullptr, &seen);
      if (err != 0) break;
    }
    // Taken before the copy is freed, because the cursor points into it.
    used = size_t(cursor - copy);
    Pal_Mem_free(copy);
    return err;
  }
};

// The top three bits of a segment word hold its kind and the rest its count, so curve(1) is
// 0x2001. A count above 0x1FFF would spill into the kind.
constexpr uint16_t line(uint16_t n) { return uint16_t(0x0000 | n); }
constexpr uint16_t curve(uint16_t n) { return uint16_t(0x2000 | n); }
constexpr uint16_t kMove = 0x4000;
constexpr uint16_t kClose = 0x6001;
constexpr uint16_t kEnd = 0x8000;
// An escape splits the low 13 bits again: the code sits from bit 8 up and the count in the low
// byte, so escape(3, 1) is 0xA301.
constexpr uint16_t escape(uint16_t code, uint16_t n) { return uint16_t(0xA000 | code << 8 | n); }
constexpr uint16_t clientEscape(uint16_t n) { return uint16_t(0xC000 | n); }
constexpr uint16_t kIgnored = 0xE005;

TEST(EscherFreeformTest, SegmentsOnAPath) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> points;
    std::vector<uint16_t> segments;
    const char *want;
    // Counted in points, while Segments::used counts bytes; a 16-bit point takes 4. A curve that
    // lacks its three points consumes none of them, hence 1 in that case.
    size_t pointsUsed;
  } cases[] = {
      {"a line of count 2 on an empty path: a move and two lines",
       {{1, 2}, {3, 4}, {5, 6}},
       {line(2)},
       "M 1,2 L 3,4 L 5,6",
       3},
      {"move, three lines, close",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {kMove, line(3), kClose},
       "M 0,0 L 10,0 L 10,10 L 0,10 Z",
       4},
      {"a curve opens with a move", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {curve(1)}, "M 0,0 C 1,1; 2,2; 3,3", 4},
      {"a curve with only two points left adds nothing", {{0, 0}, {1, 1}, {2, 2}}, {kMove, curve(1)}, "M 0,0", 1},
      {"a line after a close moves again",
       {{0, 0}, {5, 0}, {7, 7}, {8, 8}},
       {line(1), kClose, line(1)},
       "M 0,0 L 5,0 Z M 7,7 L 8,8",
       4},
      {"count 0 draws no line", {{0, 0}, {1, 1}}, {kMove, line(0)}, "M 0,0", 1},
      {"vertices run out: what was built stays", {{0, 0}, {1, 1}}, {line(5)}, "M 0,0 L 1,1", 2},
      {"client escapes and ignored segments add nothing",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
       {kMove, clientEscape(1), kIgnored, line(1)},
       "M 0,0 L 4,4",
       5},
      {"an escape without a handler adds nothing and reads nothing",
       {{0, 0}, {1, 1}},
       {escape(4, 4), line(1)},
       "M 0,0 L 1,1",
       2},
      {"16-bit coordinates are unsigned", {{0xFFFF, 0x8000}}, {kMove}, "M 65535,32768", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Segments r;
    r.vertices = points16(c.points);
    // Running out of vertices is not an error: the call still gives 0 and keeps what was drawn.
    EXPECT_EQ(r.go(c.segments), 0);
    EXPECT_EQ(elements(r.path.path), c.want);
    EXPECT_EQ(r.used, c.pointsUsed * 4);
  }
}

TEST(EscherFreeformTest, TheEndFlagFollowsANonEmptyPath) {
  Segments r;
  r.vertices = points16({{0, 0}, {1, 1}});
  ASSERT_EQ(r.go({kEnd}), 0);
  EXPECT_EQ(r.endFlag, 0);
  // The same path is now given a line before the end, which is what turns the flag from 0 to 1.
  ASSERT_EQ(r.go({line(1), kEnd}), 0);
  EXPECT_EQ(r.endFlag, 1);
}

TEST(EscherFreeformTest, TheCallbackSeesPointsWithTheirFlags) {
  Segments r;
  r.withCallback = true;
  r.vertices = points16({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}});
  // Ten of the eleven points are used: 1 and 3 for the curve with its opening move, 1 for the
  // line, 1 for the move, 3 for the client escape and 1 for the last line. The flag is 0 for the
  // first two calls and 1 afterwards.
  ASSERT_EQ(r.go({curve(1), line(1), kMove, clientEscape(1), line(1)}), 0);
  EXPECT_EQ(r.seen.calls, "1/0 3/0 1/1 1/1 3/1 1/1 ");
  // Each x moved by one before it was used; client-escape points were only shown.
  EXPECT_EQ(elements(r.path.path), "M 1,0 C 2,1; 2,2; 3,3 L 5,4 M 6,5 L 10,9");
}

TEST(EscherFreeformTest, ThirtyTwoBitVerticesWithACutLastPoint) {
  Segments r;
  r.is32 = 1;
  r.vertices = points32({{-5, 70000}, {100, -100}});
  r.vertices += le32(7);  // half a point
  ASSERT_EQ(r.go({line(4)}), 0);
  EXPECT_EQ(elements(r.path.path), "M -5,70000 L 100,-100");
  // Two whole points of 8 bytes are taken; the 4 bytes left over stay unread, though the segment
  // asked for more.
  EXPECT_EQ(r.used, 16u);
}

// An escape handler that records what it was given and draws a line to its first vertex.
struct EscapeSeen {
  void *context = nullptr;
  uint32_t segment = 0;
};
// Held outside the test because the handler is installed as a bare function; drawEscape fills it
// and the test reads it afterwards.
EscapeSeen escapeSeen;
long drawEscape(void *context, Wasp_Path *path, const uint8_t **cursor, const uint8_t *end, int is32, uint32_t segment,
                Escher_FreeformPointFn, void *) {
  escapeSeen = {context, segment};
  int32_t p[2];
  // Too few vertices give a nonzero result; the handler then reports success and leaves the path
  // as it was.
  if (Escher_Direct_getFreeFormCoords(cursor, end, p, 1, is32, nullptr, nullptr, 0) != 0) return 0;
  return Wasp_Path_lineTo(path, p[0], p[1]);
}

TEST(EscherFreeformTest, EscapesGoToTheInstalledHandler) {
  Escher_Direct_installFreeformEscape(drawEscape);
  Segments r;
  r.vertices = points16({{0, 0}, {9, 9}});
  ASSERT_EQ(r.go({kMove, escape(3, 1)}), 0);
  // The handler stays installed across tests until it is replaced. The case of an escape without a
  // handler needs none to be there, so it is taken out again.
  Escher_Direct_installFreeformEscape(nullptr);
  EXPECT_EQ(elements(r.path.path), "M 0,0 L 9,9");
  EXPECT_EQ(escapeSeen.context, &r);
  // The mask drops the three kind bits and compares the code and count alone, here 0x301.
  EXPECT_EQ(escapeSeen.segment & 0x1FFF, uint32_t(3 << 8 | 1));
}

TEST(EscherFreeformTest, GetFreeFormCoords) {
  std::string v = points16({{1, 2}, {3, 4}});
  const uint8_t *cursor = escher_test::bytes(v), *end = cursor + v.size();
  int32_t p[6] = {};
  Seen seen;
  // Three points are asked for and two are there: the result is 1, the cursor stays and the
  // callback is not called. It is all or nothing, so the next call can still take both points.
  EXPECT_EQ(Escher_Direct_getFreeFormCoords(&cursor, end, p, 3, 0, record, &seen, 7), 1);
  EXPECT_EQ(cursor, escher_test::bytes(v));
  EXPECT_EQ(seen.calls, "");
  EXPECT_EQ(Escher_Direct_getFreeFormCoords(&cursor, end, p, 2, 0, record, &seen, 7), 0);
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(seen.calls, "2/7 ");
  // The callback added 1 to the first x, so 1 became 2; p[3] is the second point's y and is
  // untouched.
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[3], 4);
}

}  // namespace
