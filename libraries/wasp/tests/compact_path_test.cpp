// Compact paths: entry coding against the running attributes, decoding, walks, comparison, coarse boxes,
// and a round trip of many random styled paths.
#include "path_test_support.h"
#include "wasp/bbox.h"
#include "wasp/compact_path.h"
#include "wasp/errors.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace wasp_test;

// Checks the words that compact paths are coded into and that decoding gives back the same
// elements and attributes. List collects entries, stored() puts a header before them, and
// decodeAll walks them with collect as the callback. An entry stores only what differs from the
// running attributes, so a walk has to start at the first entry with the default attributes and
// pass the same record along. Other tests cover truncated words, comparison and the coarse boxes,
// which setBBoxes fills in afterwards.
constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, C = Wasp_Path_Cubic, Z = Wasp_Path_Close;

// A list that finalises itself.
struct List {
  CompactPath list;
  List() { CompactPath_initialise(&list); }
  ~List() { CompactPath_finalise(&list); }
  void add(const std::vector<El> &script, const CompactPath_Attrs &attrs) {
    PathPtr p = build(script);
    // Adding takes the path's contents and leaves it empty, so a caller that still needs the
    // elements must read them first, as the round trip does.
    ASSERT_EQ(CompactPath_addPath(&list, p.get(), &attrs), 0);
    EXPECT_TRUE(Wasp_Path_isEmpty(p.get()));
  }
  // A copy, so a test can change or cut the words without touching the list.
  std::vector<uint32_t> words() const { return {list.words, list.words + list.used}; }
};

// The stored form of a list: the header, then the words.
std::vector<uint32_t> stored(const CompactPath &list, BoundingBox box = BoundingBox_empty) {
  // The header's size is turned into 32-bit words so that header and entries share one vector.
  std::vector<uint32_t> s(sizeof(CompactPath_Stored) / 4 + list.used);
  auto *h = reinterpret_cast<CompactPath_Stored *>(s.data());
  h->box = box;
  h->wordCount = static_cast<uint32_t>(list.used);
  h->flags = 1;
  std::copy(list.words, list.words + list.used, CompactPath_Stored_entries(h));
  return s;
}

// A decoded entry; its dash pattern is copied out, since the decoded attributes point into the words.
struct Decoded {
  // Its dash pointer must not be followed once decodeAll has returned, because the words it points
  // into are gone by then; use dash below.
  CompactPath_Attrs attrs;
  std::vector<El> elements;
  std::vector<int32_t> dash;
};

long collect(const Wasp_Path *path, const CompactPath_Attrs *attrs, void *user) {
  auto *out = static_cast<std::vector<Decoded> *>(user);
  EXPECT_EQ(path->resolution, Wasp_Path_DefaultResolution);
  // The path handed to the callback is in compressed form, so it is expanded into a path of its
  // own before its elements are read.
  PathPtr copy = newPath();
  EXPECT_EQ(Wasp_Path_copyUncompressed(copy.get(), path), 0);
  std::vector<int32_t> dash;
  // Copies up to and including the first negative entry, which ends the pattern: {10, 20, -5}
  // gives three values. Without a pattern the result stays empty.
  for (int k = 0; attrs->stroke.dash != nullptr; ++k) {
    dash.push_back(attrs->stroke.dash[k]);
    if (attrs->stroke.dash[k] < 0) break;
  }
  out->push_back({*attrs, elementsOf(copy.get()), dash});
  return 0;
}

std::vector<Decoded> decodeAll(const CompactPath &list) {
  std::vector<uint32_t> s = stored(list);
  std::vector<Decoded> out;
  EXPECT_EQ(CompactPath_iterate(reinterpret_cast<CompactPath_Stored *>(s.data()), collect, &out), 0);
  return out;
}

// The header word of every entry.
std::vector<uint32_t> headersOf(const CompactPath &list) {
  std::vector<uint32_t> out;
  const uint32_t *p = list.words, *end = list.words + list.used;
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  while (p < end) {
    // The header is read before nextPath moves p to the next entry.
    out.push_back(*p);
    Wasp_Path path;
    // A failed call leaves p where it was, so without the break the loop would not end.
    if (CompactPath_nextPath(&p, end, &path, &a) != 0) break;
  }
  return out;
}

CompactPath_Attrs attrsWith(uint32_t fill, uint32_t stroke) {
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  a.fillColour = fill;
  a.strokeColour = stroke;
  return a;
}

// Five elements, the close included; the tests below expect this count in the header.
const std::vector<El> kSquare = {{M, {0, 0}}, {L, {100, 0}}, {L, {100, 100}}, {L, {0, 100}}, {Z, {}}};

TEST(CompactPathCoding, HeadersCarryOnlyWhatChanged) {
  static const int32_t dash[] = {10, 20, -5};
  struct Case {
    const char *name;
    CompactPath_Attrs attrs;
    uint32_t headerBits;    // the header without count and size
    size_t attributeWords;  // words between the box word and the path (count and size in the header)
  };
  CompactPath_Attrs wide = CompactPath_defaultAttrs;
  wide.stroke.width = 0x20000;
  CompactPath_Attrs mitre = CompactPath_defaultAttrs;
  mitre.stroke.mitreLimit = 0x40000;
  // Starts from the changed mitre limit, so the missing mitre word is due to the round join and
  // not to an unchanged value.
  CompactPath_Attrs round = mitre;
  // The join is coded from bit 7, the first cap from bit 10 and the second from bit 12, here as 1,
  // 1 and 2.
  round.stroke.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Round, Wasp_Cap_Round, Wasp_Cap_Square);
  CompactPath_Attrs triangle = CompactPath_defaultAttrs;
  triangle.stroke.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Bevel, Wasp_Cap_Butt, Wasp_Cap_Triangle);
  // Only the half width differs from the default, yet the length is stored with it, hence two
  // words.
  triangle.stroke.triangleHalfWidth = 7;
  CompactPath_Attrs dashed = CompactPath_defaultAttrs;
  dashed.stroke.dash = dash;
  // The stroke colour has alpha 0 but differs from the running one, so its word is stored while
  // the dash is left out.
  CompactPath_Attrs unstrokedDash = attrsWith(0xFF000000u, 0x00FFFFFFu);
  unstrokedDash.stroke.dash = dash;
  CompactPath_Attrs evenOdd = attrsWith(0x80112233u, 0x00000000u);
  // Only the lowest bit of the rule is coded, so 3 sets the same header bit as 1.
  evenOdd.fillRule = 3;
  evenOdd.halfAlpha = 1;
  const Case cases[] = {
      {"defaults need no attribute words", CompactPath_defaultAttrs, CompactPath_Stroked, 0},
      {"a new width", wide, CompactPath_Stroked | CompactPath_HasWidth, 1},
      {"a mitre limit under a mitre join", mitre, CompactPath_Stroked | CompactPath_HasMitreLimit, 1},
      {"no mitre word under a round join", round, CompactPath_Stroked | 1u << 7 | 1u << 10 | 2u << 12, 0},
      {"a triangle cap brings both triangle words", triangle,
       CompactPath_Stroked | 2u << 7 | 3u << 12 | CompactPath_HasTriangle, 2},
      {"a dash pattern up to its first negative entry", dashed, CompactPath_Stroked | CompactPath_HasDash, 3},
      {"no stroke bits or dash when the stroke is transparent", unstrokedDash, CompactPath_HasStrokeColour, 1},
      {"a fill with its rule bit and half-alpha", evenOdd,
       CompactPath_HasFillColour | CompactPath_HasStrokeColour | CompactPath_FillRule | CompactPath_HasHalfAlpha,
       3},
  };
  for (const Case &c : cases) {
    List l;
    l.add(kSquare, c.attrs);
    std::vector<uint32_t> w = l.words();
    ASSERT_GE(w.size(), 2u) << c.name;
    // The low 16 bits are flags, the next eight the element count and the top eight the path's
    // size in words.
    EXPECT_EQ(w[0] & 0xFFFF, c.headerBits) << c.name;
    EXPECT_EQ((w[0] >> 16) & 0xFF, 5u) << c.name;
    uint32_t size = w[0] >> 24;
    // Header and box word make the 2. The dashed case, for example, has 2 + 3 words before its
    // path.
    EXPECT_EQ(w.size(), 2 + c.attributeWords + size) << c.name;
    EXPECT_EQ(w[1], 0u) << c.name << ": the box word waits for the boxes";
  }
}

TEST(CompactPathCoding, LargeCountsAndSizesTakeWords) {
  std::vector<El> script = {{M, {0, 0}}};
  // With the move this makes 300 elements, more than the 255 a header byte can hold.
  for (int i = 1; i < 300; ++i) script.push_back({L, {i * 1000, (i % 7) * 100000}});
  List l;
  l.add(script, CompactPath_defaultAttrs);
  std::vector<uint32_t> w = l.words();
  // Both bytes are 0 when count and size are stored as words of their own. As the defaults add no
  // attribute words, these follow the box word directly, at w[2] and w[3].
  EXPECT_EQ((w[0] >> 16) & 0xFF, 0u);
  EXPECT_EQ(w[0] >> 24, 0u);
  EXPECT_EQ(w[2], 300u);
  EXPECT_EQ(w.size(), 4 + w[3]);
  std::vector<Decoded> d = decodeAll(l.list);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].elements, script);
}

TEST(CompactPathCoding, AttributesCarryOverBetweenEntries) {
  List l;
  CompactPath_Attrs red = attrsWith(0xFF0000FFu, 0x00000000u);
  red.halfAlpha = 1;
  l.add(kSquare, red);
  // A stroked-only entry: its half-alpha is not coded, so it must not become the running value.
  CompactPath_Attrs line = attrsWith(0x00000000u, 0xFF00FF00u);
  l.add({{M, {0, 0}}, {L, {5, 5}}}, line);
  CompactPath_Attrs plainRed = red;
  plainRed.halfAlpha = 0;
  l.add(kSquare, plainRed);
  CompactPath_Attrs redAgain = red;
  redAgain.strokeColour = 0;
  l.add(kSquare, redAgain);

  std::vector<Decoded> d = decodeAll(l.list);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].attrs.fillColour, 0xFF0000FFu);
  EXPECT_EQ(d[0].attrs.halfAlpha, 1);
  EXPECT_EQ(d[1].attrs.strokeColour, 0xFF00FF00u);
  EXPECT_EQ(d[1].attrs.fillColour, 0u);
  EXPECT_EQ(d[2].attrs.fillColour, 0xFF0000FFu);
  // The running half-alpha is still 1 from the first entry, so the third has to code its 0. Had
  // the second entry's uncoded 0 become the running value, the third would omit it and decode to
  // 1.
  EXPECT_EQ(d[2].attrs.halfAlpha, 0);
  EXPECT_EQ(d[3].attrs.halfAlpha, 1);
  // The last entry repeats the fill colour: it has no fill word and still decodes to it.
  std::vector<uint32_t> headers = headersOf(l.list);
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[3] & CompactPath_HasFillColour, 0u);
  EXPECT_EQ(headers[3] & CompactPath_HasHalfAlpha, CompactPath_HasHalfAlpha);
  EXPECT_EQ(d[3].attrs.fillColour, 0xFF0000FFu);
}

TEST(CompactPathCoding, EmptyAndNullPathsAddNothing) {
  List l;
  EXPECT_EQ(CompactPath_addPath(&l.list, nullptr, &CompactPath_defaultAttrs), 0);
  PathPtr empty = newPath();
  EXPECT_EQ(CompactPath_addPath(&l.list, empty.get(), &CompactPath_defaultAttrs), 0);
  // A lone move compresses to nothing.
  PathPtr move = build({{M, {5, 5}}});
  EXPECT_EQ(CompactPath_addPath(&l.list, move.get(), &CompactPath_defaultAttrs), 0);
  // Nothing was added by the three calls, and words still being null shows that no storage was
  // taken either.
  EXPECT_EQ(l.list.used, 0);
  EXPECT_EQ(l.list.words, nullptr);
}

TEST(CompactPathCoding, GrowsFromItsFirstBlock) {
  List l;
  l.add(kSquare, CompactPath_defaultAttrs);
  EXPECT_EQ(l.list.allocated, CompactPath_InitialWords);
  std::vector<El> big = {{M, {0, 0}}};
  for (int i = 1; i < 12000; ++i) big.push_back({L, {i * 0x10000, (i & 1) * 0x1000000}});
  l.add(big, CompactPath_defaultAttrs);
  EXPECT_GE(l.list.allocated, l.list.used);
  // The storage grows in whole multiples of the first block.
  EXPECT_EQ(l.list.allocated % CompactPath_InitialWords, 0);
  // Both entries still decode, so the first one survived the growth.
  EXPECT_EQ(decodeAll(l.list).size(), 2u);
}

TEST(CompactPathWalk, NextPathStopsAtTruncatedEntries) {
  List l;
  static const int32_t dash[] = {3, 4, -1};
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  a.stroke.dash = dash;
  a.stroke.width = 99;
  l.add(kSquare, a);
  std::vector<uint32_t> w = l.words();
  // Every cut from no words at all to one word short must be refused, wherever in the entry it
  // falls.
  for (size_t cut = 0; cut < w.size(); ++cut) {
    const uint32_t *p = w.data();
    CompactPath_Attrs attrs = CompactPath_defaultAttrs;
    Wasp_Path path;
    EXPECT_EQ(CompactPath_nextPath(&p, w.data() + cut, &path, &attrs), Wasp_Err_BadArgument) << cut;
    // p moves only on success, so a caller can tell where the bad entry starts.
    EXPECT_EQ(p, w.data()) << cut;
  }
  const uint32_t *p = w.data();
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  Wasp_Path path;
  ASSERT_EQ(CompactPath_nextPath(&p, w.data() + w.size(), &path, &attrs), 0);
  EXPECT_EQ(p, w.data() + w.size());
  EXPECT_EQ(path.state, Wasp_Path_StateCompressed);
  EXPECT_EQ(path.count, 5);
  EXPECT_EQ(attrs.stroke.width, 99);
  ASSERT_NE(attrs.stroke.dash, nullptr);
  EXPECT_EQ(attrs.stroke.dash[0], 3);
  EXPECT_EQ(attrs.stroke.dash[1], 4);
  // Only the sign of the closing entry is checked; its value does not matter to the pattern.
  EXPECT_LT(attrs.stroke.dash[2], 0);
}

long stopAtSecond(const Wasp_Path *, const CompactPath_Attrs *, void *user) {
  // Returns 77 on the second call, an arbitrary error that iterate has to hand back unchanged.
  return ++*static_cast<int *>(user) == 2 ? 77 : 0;
}

TEST(CompactPathWalk, IterateStopsAtTheFirstError) {
  List l;
  // With three entries, stopping at the second differs from simply reaching the end.
  for (int i = 0; i < 3; ++i) l.add(kSquare, CompactPath_defaultAttrs);
  std::vector<uint32_t> s = stored(l.list);
  int calls = 0;
  EXPECT_EQ(CompactPath_iterate(reinterpret_cast<CompactPath_Stored *>(s.data()), stopAtSecond, &calls), 77);
  EXPECT_EQ(calls, 2);
}

TEST(CompactPathCompare, MatchesWordForWordButTheBoxes) {
  auto make = [](int32_t corner, List &l) {
    l.add({{M, {0, 0}}, {L, {corner, 0}}, {L, {corner, corner}}, {Z, {}}}, CompactPath_defaultAttrs);
    l.add(kSquare, attrsWith(0xFF123456u, 0));
  };
  List a, b, c;
  make(1000, a);
  make(1000, b);
  make(1001, c);
  EXPECT_EQ(CompactPath_cmp(a.list.words, a.list.words, a.list.used), 0);
  std::vector<uint32_t> boxed = b.words();
  BoundingBox box;
  ASSERT_EQ(CompactPath_setBBoxes(nullptr, boxed.data(), static_cast<int64_t>(boxed.size()), &box), 0);
  // Makes sure the box words really changed; otherwise the next comparison would prove nothing.
  EXPECT_NE(boxed, a.words());
  EXPECT_EQ(CompactPath_cmp(a.list.words, boxed.data(), a.list.used), 0);
  EXPECT_EQ(CompactPath_cmp(a.list.words, c.list.words, a.list.used), 1);
}

TEST(CompactPathBoxes, BoxWordsInTheListsBox) {
  List l;
  CompactPath_Attrs fill = attrsWith(0xFF000000u, 0);
  l.add({{M, {0, 0}}, {L, {1000, 0}}, {L, {1000, 1000}}, {L, {0, 1000}}, {Z, {}}}, fill);
  l.add({{M, {3000, 3000}}, {L, {4000, 3000}}, {L, {4000, 4000}}, {Z, {}}}, fill);
  CompactPath_Attrs line = attrsWith(0, 0xFF000000u);
  line.stroke.width = 200;
  l.add({{M, {2000, 2000}}, {L, {3000, 2000}}}, line);
  std::vector<uint32_t> w = l.words();
  BoundingBox box;
  ASSERT_EQ(CompactPath_setBBoxes(nullptr, w.data(), static_cast<int64_t>(w.size()), &box), 0);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.x1, 4000);
  EXPECT_EQ(box.y1, 4000);
  // Each byte is the coordinate's share of the box in 256ths.
  auto byteOf = [&](int32_t v) { return static_cast<uint32_t>(((uint64_t(v) * (0x80000000u / 4001)) >> 23)); };
  std::vector<uint32_t> boxWords;
  const uint32_t *p = w.data();
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  while (p < w.data() + w.size()) {
    // The box word comes straight after the header and has to be read before nextPath moves on.
    boxWords.push_back(p[1]);
    Wasp_Path path;
    ASSERT_EQ(CompactPath_nextPath(&p, w.data() + w.size(), &path, &a), 0);
  }
  ASSERT_EQ(boxWords.size(), 3u);
  // From the low byte up the order is x0, x1, y0, y1. The box is divided by 4001, one more than
  // its width, so 4000 becomes 255 and still fits a byte; 1000 becomes 63.
  EXPECT_EQ(boxWords[0], 0u | byteOf(1000) << 8 | 0u << 16 | byteOf(1000) << 24);
  EXPECT_EQ(boxWords[1], byteOf(3000) | byteOf(4000) << 8 | byteOf(3000) << 16 | byteOf(4000) << 24);
  // The stroke reaches half its width beyond the line on either side.
  EXPECT_EQ(boxWords[2] & 0xFF, byteOf(2000));
  // A width of 200 around y = 2000 reaches from 1900 to 2100, bytes 121 and 134.
  EXPECT_EQ((boxWords[2] >> 16) & 0xFF, byteOf(1900));
  EXPECT_EQ(boxWords[2] >> 24, byteOf(2100));

  std::vector<uint32_t> s = stored(l.list, box);
  BoundingBox got;
  EXPECT_EQ(CompactPath_getPathBBox(nullptr, reinterpret_cast<CompactPath_Stored *>(s.data()), &got), 0);
  EXPECT_TRUE(BoundingBox_eq(&got, &box));
}

TEST(CompactPathBoxes, EmptyBoxesAndFailures) {
  // A list of degenerate paths has an empty box and all-zero box words.
  List flat;
  flat.add({{M, {5, 5}}, {L, {5, 5}}}, attrsWith(0xFF000000u, 0));
  std::vector<uint32_t> w = flat.words();
  // A leftover value, so that the 0 found afterwards must have been written by setBBoxes.
  w[1] = 0xDEADBEEF;
  BoundingBox box;
  ASSERT_EQ(CompactPath_setBBoxes(nullptr, w.data(), static_cast<int64_t>(w.size()), &box), 0);
  EXPECT_EQ(w[1], 0u);
  // An empty box is one whose left edge is not below its right edge.
  EXPECT_GE(box.x0, box.x1);

  // A stroke with join style 3 fails to measure: the entry before it keeps its box, the list's box is
  // what was found up to then, the failing entry keeps its word.
  List l;
  l.add(kSquare, attrsWith(0xFF000000u, 0));
  CompactPath_Attrs bad = attrsWith(0, 0xFF000000u);
  bad.stroke.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Invalid, 0, 0);
  l.add(kSquare, bad);
  std::vector<uint32_t> v = l.words();
  EXPECT_EQ(CompactPath_setBBoxes(nullptr, v.data(), static_cast<int64_t>(v.size()), &box), Wasp_Err_BadJoin);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, 100);
  // 100 of the box's 101 units is byte 253.
  EXPECT_EQ(v[1], 0xFD00FD00u);

  // Words that end inside an entry.
  std::vector<uint32_t> cut = flat.words();
  cut.pop_back();
  EXPECT_EQ(CompactPath_setBBoxes(nullptr, cut.data(), static_cast<int64_t>(cut.size()), &box),
            Wasp_Err_BadArgument);
}

TEST(CompactPathRoundTrip, ThousandRandomStyledPaths) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937 rng(20240601);
  auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  // The patterns end at different negative values, and the third is empty without being null.
  static const int32_t dashes[3][4] = {{5, 5, -1, 0}, {100, 20, 30, -7}, {-1, 0, 0, 0}};
  // These sit on both sides of the visibility limit: 0x00FFFFFF has alpha 0 and 0x01000000 the
  // smallest alpha above it.
  const uint32_t colours[] = {0xFF000000u, 0x00000000u, 0x80FF8040u, 0x00FFFFFFu, 0x01000000u};
  std::vector<std::pair<CompactPath_Attrs, std::vector<El>>> want;
  List l;
  for (int i = 0; i < 1000; ++i) {
    CompactPath_Attrs a = CompactPath_defaultAttrs;
    a.fillColour = colours[pick(5)];
    a.strokeColour = colours[pick(5)];
    a.fillRule = pick(2);
    a.halfAlpha = pick(3) == 0;
    // The join is picked from 0 to 2 because join style 3 cannot be measured.
    a.stroke.flags = static_cast<uint8_t>(pick(2) | Wasp_StrokeStyle_makeFlags(pick(3), pick(4), pick(4)));
    a.stroke.width = pick(4) == 0 ? 0x10000 : pick(1 << 20);
    a.stroke.mitreLimit = pick(2) * 0x30000;
    a.stroke.triangleHalfWidth = pick(3) * 100;
    a.stroke.triangleLength = pick(3) * 150;
    int d = pick(4);
    a.stroke.dash = d < 3 ? dashes[d] : nullptr;
    std::vector<El> script;
    int n = 1 + pick(400);
    int32_t x = pick(1 << 24) - (1 << 23), y = pick(1 << 24) - (1 << 23);
    script.push_back({M, {x, y}});
    for (int k = 0; k < n; ++k) {
      int kind = pick(10);
      // Step sizes range from single units to nearly 1 << 24 and may be negative, so short and
      // long moves are mixed.
      auto step = [&]() { return pick(1 << (1 + pick(24))) - (1 << pick(20)); };
      if (kind < 6) {
        script.push_back({L, {x += step(), y += step()}});
      } else if (kind < 8) {
        // Braced values are evaluated from left to right, so both control points are relative to
        // the old point and only the last pair moves x and y.
        script.push_back({C, {x + step(), y + step(), x + step(), y + step(), x += step(), y += step()}});
      } else if (kind == 8) {
        script.push_back({Z, {}});
        script.push_back({M, {x += step(), y += step()}});
      } else {
        // A line of no length, which has to survive the coding as an element of its own.
        script.push_back({L, {x, y}});
      }
    }
    PathPtr p = build(script);
    // Compression drops a trailing lone move.
    std::vector<El> elements = elementsOf(p.get());
    if (elements.back().tag == M) elements.pop_back();
    // Saved before addPath empties the path.
    want.push_back({a, elements});
    ASSERT_EQ(CompactPath_addPath(&l.list, p.get(), &a), 0);
  }
  std::vector<Decoded> got = decodeAll(l.list);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const CompactPath_Attrs &a = want[i].first, &g = got[i].attrs;
    ASSERT_EQ(got[i].elements, want[i].second) << i;
    ASSERT_EQ(g.fillColour, a.fillColour) << i;
    ASSERT_EQ(g.strokeColour, a.strokeColour) << i;
    // The rule and half-alpha are coded only for a visible fill. Otherwise the decoded values are
    // those of an earlier entry and are not compared.
    if (a.fillColour > 0xFFFFFF) {
      ASSERT_EQ(g.fillRule, a.fillRule & 1) << i;
      ASSERT_EQ(g.halfAlpha, a.halfAlpha) << i;
    }
    if (a.strokeColour > 0xFFFFFF) {
      ASSERT_EQ(g.stroke.flags, a.stroke.flags) << i;
      ASSERT_EQ(g.stroke.width, a.stroke.width) << i;
      // The mitre limit is stored only under a mitre join, and the triangle sizes below only if at
      // least one cap is a triangle.
      if (Wasp_StrokeStyle_join(&a.stroke) == Wasp_Join_Mitre) {
        ASSERT_EQ(g.stroke.mitreLimit, a.stroke.mitreLimit) << i;
      }
      if (Wasp_StrokeStyle_startCap(&a.stroke) == Wasp_Cap_Triangle ||
          Wasp_StrokeStyle_endCap(&a.stroke) == Wasp_Cap_Triangle) {
        ASSERT_EQ(g.stroke.triangleHalfWidth, a.stroke.triangleHalfWidth) << i;
        ASSERT_EQ(g.stroke.triangleLength, a.stroke.triangleLength) << i;
      }
      ASSERT_EQ(g.stroke.dash == nullptr, a.stroke.dash == nullptr) << i;
      const std::vector<int32_t> &gd = got[i].dash;
      for (size_t k = 0; a.stroke.dash != nullptr; ++k) {
        // Checked before gd[k] is read, in case the decoded pattern ended too early.
        ASSERT_LT(k, gd.size()) << i;
        ASSERT_EQ(gd[k] < 0, a.stroke.dash[k] < 0) << i;
        // The loop has no other normal end: each pattern has a negative entry, and what lies
        // behind it is not compared.
        if (a.stroke.dash[k] < 0) break;
        ASSERT_EQ(gd[k], a.stroke.dash[k]) << i;
      }
    }
  }
}

}  // namespace
