// Pieces of the shape emitter: the adjust getter over a shape's properties, and metafile blips made ready to
// play (the header read, deflated data inflated into its announced size within the picture size limit).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compress/zlib_glue.h"
#include "edr/style.h"
#include "escher_emit_internal.h"
#include "pal/mem.h"
#include "vml/escher_drawing.h"
#include "vml/escher_emit.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/transform.h"

namespace {

using PreparedMetafile = Escher_PreparedMetafile;

// The adjust value at an index is the property that many ids after Escher_Prop_adjustValue. A
// missing property, a negative index, a null shape and a shape without properties all give the
// default passed in. The stored word is unsigned, so -5400 also checks that it is read back as
// signed.
TEST(EscherEmitTest, TheAdjustGetterReadsTheShapesAdjustValues) {
  Escher_Shape shape = {};
  shape.properties = Escher_Properties_allocate(4);
  ASSERT_NE(shape.properties, nullptr);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(shape.properties, Escher_Prop_adjustValue, uint32_t(-5400)), 0);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(shape.properties, Escher_Prop_adjustValue + 2, 30000), 0);
  EXPECT_EQ(Escher_Shape_getAdj(&shape, 0, 1.0), -5400.0);
  EXPECT_EQ(Escher_Shape_getAdj(&shape, 1, 7.0), 7.0);
  EXPECT_EQ(Escher_Shape_getAdj(&shape, 2, 7.0), 30000.0);
  EXPECT_EQ(Escher_Shape_getAdj(&shape, -1, 3.0), 3.0);
  EXPECT_EQ(Escher_Shape_getAdj(nullptr, 0, 4.0), 4.0);
  Escher_Properties_destroy(shape.properties);
  // Cleared after the destroy, which makes the shape one without properties for the last check.
  shape.properties = nullptr;
  EXPECT_EQ(Escher_Shape_getAdj(&shape, 0, 5.0), 5.0);
}

void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  // Least significant byte first, the order of the file format whatever the machine's own. The
  // caller makes sure that four bytes from at lie within the vector.
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A blip: the 34-byte header (announced size, bounds, compression) and the data.
std::vector<uint8_t> blip(uint32_t announced, int32_t right, uint8_t compression, const std::vector<uint8_t> &data) {
  // The size stands at byte 0, followed by left, top, right and bottom from byte 4 on. Bytes that
  // are not written stay zero.
  std::vector<uint8_t> v(Escher_MetafileHeaderBytes + data.size(), 0);
  std::copy(data.begin(), data.end(), v.begin() + Escher_MetafileHeaderBytes);
  put32(v, 0, announced);
  put32(v, 4, 0xABCDFF38u);  // only the low 16 bits count: -200
  put32(v, 8, 0);
  put32(v, 12, uint32_t(right));
  put32(v, 16, 500);
  // The tests use 0 for deflated data; 0xFE and 1 are taken as stored.
  v[32] = compression;
  return v;
}

// An EMF header's first 36 bytes with its bounds and frame widths.
std::vector<uint8_t> emfStart(int32_t boundsRight, int32_t frameRight) {
  // The bounds' right edge is at byte 16 and the frame's at byte 32. Both left edges stay 0, so
  // the right edges are the widths. The last field read ends at byte 36, which is why shorter data
  // cannot be compared.
  std::vector<uint8_t> v(40, 0);
  put32(v, 0, 1);
  put32(v, 16, uint32_t(boundsRight));
  put32(v, 32, uint32_t(frameRight));
  return v;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t> &data) {
  ZLib *z = nullptr;
  EXPECT_EQ(ZLib_deflateInit(&z), 0);
  size_t left = data.size(), produced = 0;
  unsigned char *block = nullptr;
  EXPECT_EQ(ZLib_deflateStep(data.data(), &left, &block, &produced, 1, z), 0);
  EXPECT_EQ(ZLib_deflateFin(z), 0);
  // The deflated bytes are copied out, because the block was allocated for the caller and is
  // released on the next line.
  std::vector<uint8_t> out(block, block + produced);
  Pal_Mem_free(block);
  return out;
}

TEST(EscherEmitTest, AStoredMetafileIsPlayedFromItsHeadersEnd) {
  std::vector<uint8_t> emf = emfStart(1000, 26000);
  std::vector<uint8_t> b = blip(0, 1000, 0xFE, emf);
  PreparedMetafile m;
  ASSERT_EQ(Escher_prepareMetafile(nullptr, b.data(), b.size(), &m), 0);
  // Stored data is not copied: the pointer leads into the blip just behind its 34-byte header, so
  // the blip must live as long as the prepared metafile. With owned null there is nothing to free,
  // and the announced size of 0 has no effect.
  EXPECT_EQ(m.data, b.data() + 34);
  EXPECT_EQ(m.length, emf.size());
  EXPECT_EQ(m.owned, nullptr);
  ASSERT_TRUE(m.hasBounds);
  EXPECT_EQ(m.bounds.x0, -200);
  EXPECT_EQ(m.bounds.x1, 1000);
  EXPECT_EQ(m.bounds.y1, 500);
}

TEST(EscherEmitTest, ADeflatedMetafileIsInflatedIntoItsAnnouncedSize) {
  std::vector<uint8_t> emf = emfStart(1000, 26000);
  std::vector<uint8_t> b = blip(uint32_t(emf.size()), 1000, 0, deflated(emf));
  PreparedMetafile m;
  ASSERT_EQ(Escher_prepareMetafile(nullptr, b.data(), b.size(), &m), 0);
  ASSERT_NE(m.owned, nullptr);
  ASSERT_EQ(m.length, emf.size());
  EXPECT_EQ(std::memcmp(m.data, emf.data(), emf.size()), 0);
  EXPECT_EQ(m.inflateError, 0);
  // An inflated metafile lies in a buffer of its own, which the caller has to free through owned.
  Pal_Mem_free(m.owned);

  // Data that does not inflate is played as stored, and the inflate error kept.
  std::vector<uint8_t> bad = blip(100, 1000, 0, {1, 2, 3, 4, 5});
  ASSERT_EQ(Escher_prepareMetafile(nullptr, bad.data(), bad.size(), &m), 0);
  EXPECT_EQ(m.owned, nullptr);
  EXPECT_EQ(m.data, bad.data() + 34);
  EXPECT_EQ(m.length, 5u);
  EXPECT_NE(m.inflateError, 0);
}

// The announced size once sized the inflate buffer unchecked: 4 GiB - 1 asked for that much memory.
TEST(EscherEmitTest, AMetafileAnnouncingMoreThanThePictureLimitIsSkipped) {
  std::vector<uint8_t> b = blip(0xFFFFFFFFu, 1000, 0, deflated(emfStart(1000, 26000)));
  PreparedMetafile m;
  ASSERT_EQ(Escher_prepareMetafile(nullptr, b.data(), b.size(), &m), 0);
  // Skipping is not an error: the call returns 0, and null data tells the caller that there is
  // nothing to play.
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.owned, nullptr);
  // This is 2^28 + 1 bytes, one more than 256 MiB. It is refused as well, though it is far below
  // the largest 32-bit size.
  b = blip(268435457u, 1000, 0, deflated(emfStart(1000, 26000)));
  ASSERT_EQ(Escher_prepareMetafile(nullptr, b.data(), b.size(), &m), 0);
  EXPECT_EQ(m.data, nullptr);
}

// A blip shorter than its header, or data shorter than the EMF fields compared, is played as it stands
// without reading past its end.
TEST(EscherEmitTest, ShortMetafileBlipsAreDrawnUnchanged) {
  // All three sizes are below the 34 bytes of a header, 33 by a single byte. Such a blip is passed
  // on whole, from its first byte, and without bounds.
  for (size_t n : {size_t{0}, size_t{1}, size_t{33}}) {
    std::vector<uint8_t> *b = new std::vector<uint8_t>(n, 0x11);  // a heap block exactly n long
    PreparedMetafile m;
    ASSERT_EQ(Escher_prepareMetafile(nullptr, b->data(), b->size(), &m), 0);
    EXPECT_EQ(m.data, b->data());
    EXPECT_EQ(m.length, n);
    EXPECT_FALSE(m.hasBounds);
    EXPECT_FALSE(m.useBounds);
    delete b;
  }
  // A full header followed by 35 bytes, one short of the 36 that the width comparison needs, so
  // the container's box is not used.
  std::vector<uint8_t> b = blip(0, 1000, 1, std::vector<uint8_t>(35, 0));
  PreparedMetafile m;
  ASSERT_EQ(Escher_prepareMetafile(nullptr, b.data(), b.size(), &m), 0);
  EXPECT_EQ(m.length, 35u);
  EXPECT_FALSE(m.useBounds);
}

// The box's width is compared with the EMF's bounds and frame widths, and the box is used if the
// bounds are at least as near. At 13500 both are 12500 away and the tie goes to the bounds; at
// 13501 the distances are 12501 and 12499, so the frame wins.
TEST(EscherEmitTest, TheContainerBoxIsUsedWhenItsWidthIsNearerTheEmfBounds) {
  struct Case {
    int32_t width, boundsWidth, frameWidth;
    bool use;
  };
  const Case cases[] = {
      {1000, 1000, 26000, true}, {26000, 1000, 26000, false}, {13500, 1000, 26000, true}, {13501, 1000, 26000, false}};
  for (const Case &c : cases) {
    std::vector<uint8_t> emf = emfStart(c.boundsWidth, c.frameWidth);
    BoundingBox box = {0, 0, c.width, 10};
    EXPECT_EQ(Escher_useContainerBBox(&box, emf.data(), emf.size()), c.use) << c.width;
  }
  std::vector<uint8_t> emf = emfStart(1000, 26000);
  BoundingBox box = {0, 0, 1000, 10};
  // The width matches the bounds exactly, but 35 bytes end inside the frame field, so the answer
  // is false without a comparison.
  EXPECT_FALSE(Escher_useContainerBBox(&box, emf.data(), 35));
}

TEST(EscherEmitTest, BooleanPropertiesReplaceOnlyTheBitsTheyMarkAsSet) {
  // Bit 4 marked and clear, bit 3 marked and set, bit 0 unmarked.
  EXPECT_EQ(escher::mergeBooleans(0x11, 0x00180008), 0x09u);
  // A word without marks changes nothing, even though its value bits are all 0.
  EXPECT_EQ(escher::mergeBooleans(0x10, 0), 0x10u);
  // The upper half holds just the marks and does not show up in the result.
  EXPECT_EQ(escher::mergeBooleans(0, 0xFFFFFFFF), 0xFFFFu);
}

// The bands run from 45 up to but not including 135, and from 225 up to but not including 315. A
// full turn is taken off first, so 405 counts as 45. Negative angles are not raised to their
// positive equals: -135 does not swap although 225 does.
TEST(EscherEmitTest, RotationsInTheSideBandsExchangeTheAnchorsWidthAndHeight) {
  struct Case {
    int32_t degrees;
    bool swaps;
  };
  const Case cases[] = {{0, false},  {44, false}, {45, true},   {90, true},  {134, true},   {135, false}, {180, false},
                        {225, true}, {314, true}, {315, false}, {-60, true}, {-135, false}, {405, true}};
  for (const Case &c : cases) EXPECT_EQ(escher::rotationSwapsAnchor(c.degrees * 65536), c.swaps) << c.degrees;
  // One unit of 1/65536 degree below the band is not rounded into it.
  EXPECT_FALSE(escher::rotationSwapsAnchor(45 * 65536 - 1));

  // A 2 x 1 inch anchor: x grows by half an inch, y shrinks by half an inch.
  Escher_Rect r = {65536, 3 * 65536, 2 * 65536, 65536};
  // The centre stays at (2, 3.5) inches: the exchanged anchor is 1 by 2 inches and starts at (1.5,
  // 2.5).
  escher::swapAnchor(&r);
  EXPECT_EQ(r.x, 65536 + 32768);
  EXPECT_EQ(r.y, 3 * 65536 - 32768);
  EXPECT_EQ(r.width, 65536);
  EXPECT_EQ(r.height, 2 * 65536);
}

// Builds a number property as the functions under test take it, without a property table around
// it.
Escher_PropertyEntry number(uint32_t v) {
  Escher_PropertyEntry e = {};
  e.kind = Escher_PropKind_Number;
  e.number = v;
  return e;
}

TEST(EscherEmitTest, LineWidthsAndOpacities) {
  const struct {
    // EMU are converted as emu * 65536 / 914400, truncated: 3182 gives 228, while 3181 gives
    // 227.98 and so 227. The least width is 227 as well. The word 0xFFFFFFFF reads as -1 when
    // signed and is raised like any other width that is too small.
    uint32_t emu;
    int32_t width;
  } widths[] = {{1000, 227}, {12700, 910}, {3182, 228}, {3181, 227}, {0, 227}, {0xFFFFFFFF, 227}};
  for (const auto &c : widths) {
    Escher_PropertyEntry e = number(c.emu);
    EXPECT_EQ(escher::lineWidthOf(&e), c.width) << c.emu;
  }
  // Without a property the default width applies, which is larger than the least one.
  EXPECT_EQ(escher::lineWidthOf(nullptr), 683);
  Escher_PropertyEntry half = number(0x8000), whole = number(0x10000), more = number(0x20000);
  EXPECT_EQ(escher::alphaOf(&half), 0x80);
  // Opacity is a 16.16 fraction brought down to one byte. 0x10000 would give 256, which does not
  // fit, so it is held at 255, as are larger values.
  EXPECT_EQ(escher::alphaOf(&whole), 255);
  EXPECT_EQ(escher::alphaOf(&more), 255);
  EXPECT_EQ(escher::alphaOf(nullptr), 255);
}

TEST(EscherEmitTest, ColourWordsNameSchemeSystemAndPlainColours) {
  // The top byte names the kind of colour. A fill takes its scheme index from the low 16 bits,
  // 0x1234, but a line takes it from the low byte, 0x34.
  escher::ColourWord c = escher::fillColourOf(0x08001234);
  EXPECT_EQ(c.kind, escher::kColourScheme);
  EXPECT_EQ(c.index, 0x1234u);
  c = escher::lineColourOf(0x08001234);
  EXPECT_EQ(c.kind, escher::kColourScheme);
  EXPECT_EQ(c.index, 0x34u);
  c = escher::fillColourOf(0x10000001);
  EXPECT_EQ(c.kind, escher::kColourSystem);
  EXPECT_EQ(c.red, 0);
  c = escher::fillColourOf(0x10000007);
  EXPECT_EQ(c.red, 255);
  // Lines have no system colours: the word that names one for a fill is read as a plain colour
  // here.
  c = escher::lineColourOf(0x10000001);
  EXPECT_EQ(c.kind, escher::kColourRgb);
  // In a plain colour red is the lowest byte, so 0x00336699 has red 0x99 and blue 0x33.
  c = escher::fillColourOf(0x00336699);
  EXPECT_EQ(c.kind, escher::kColourRgb);
  EXPECT_EQ(c.red, 0x99);
  EXPECT_EQ(c.green, 0x66);
  EXPECT_EQ(c.blue, 0x33);
}

TEST(EscherEmitTest, ArrowheadsByTypeWidthAndLength) {
  Escher_PropertyEntry triangle = number(1), diamond = number(3), open = number(5), beyond = number(6);
  Escher_PropertyEntry small = number(0), large = number(2), odd = number(7);
  // Length and width grow with the line: (910 + 1365) = 2275 times the size factor, halved for the
  // width. Missing sizes use the factor 3, giving a length of 6825 and a width of 3412 after
  // truncation.
  escher::Arrowhead a = escher::arrowheadOf(&triangle, nullptr, nullptr, 910);
  EXPECT_TRUE(a.drawn);
  EXPECT_EQ(a.cap, escher::kCapTriangle);
  EXPECT_EQ(a.capLength, 3 * (910 + 1365));
  EXPECT_EQ(a.capWidth, 3 * (910 + 1365) / 2);
  // The line is shortened by the full length of the head, so that it ends at the head's base and
  // not at its tip.
  EXPECT_EQ(a.lineShortening, a.capLength);
  // The base never falls below the default width's.
  a = escher::arrowheadOf(&open, &small, &large, 227);
  EXPECT_EQ(a.capLength, 5 * (683 + 1365));
  EXPECT_EQ(a.capWidth, 2 * (683 + 1365) / 2);
  // A size outside the known ones counts as the middle size, factor 3, the same as a missing
  // property.
  a = escher::arrowheadOf(&triangle, &odd, &odd, 683);
  EXPECT_EQ(a.capLength, 3 * (683 + 1365));
  const Escher_PropertyEntry *undrawn[] = {&diamond, &beyond, nullptr};
  for (const Escher_PropertyEntry *none : undrawn) {
    // Without a drawn head the line must keep its full length, even though large sizes are given.
    a = escher::arrowheadOf(none, &large, &large, 910);
    EXPECT_FALSE(a.drawn);
    EXPECT_EQ(a.lineShortening, 0);
  }
}

constexpr int32_t kInch = 0x10000;
// Angles are 16.16 degrees; they share the number 0x10000 with an inch but not its meaning.
constexpr int32_t kDeg = 0x10000;

// One mirror turns an angle into its opposite, 90 into 270, and two cancel out. The inherited
// angle is added afterwards unmirrored, which the last case shows with 30 staying 30. The sum is
// reduced by a signed remainder: 400 becomes 40, but -60 stays -60.
TEST(EscherEmitTest, TurnsTakeTheFlipsAndOppositeSignsAsMirrorsOfTheAngle) {
  struct Case {
    const char *name;
    bool flipH, flipV, opposite;
    int32_t f, inherited, rotation;
  };
  const Case cases[] = {
      {"plain", false, false, false, 90 * kDeg, 0, 90 * kDeg},
      {"flipped in x", true, false, false, 90 * kDeg, 0, 270 * kDeg},
      {"flipped both ways", true, true, false, 90 * kDeg, 0, 90 * kDeg},
      {"opposite signs", false, false, true, 90 * kDeg, 0, 270 * kDeg},
      {"inherited, past a full turn", false, false, false, 300 * kDeg, 100 * kDeg, 40 * kDeg},
      {"negative, a signed remainder", false, false, false, -60 * kDeg, 0, -60 * kDeg},
      {"only inherited, flipped", true, false, false, 0, 30 * kDeg, 30 * kDeg},
  };
  for (const Case &c : cases) {
    escher::Turn t = escher::turnAbout({kInch, kInch / 2}, c.flipH, c.flipV, c.opposite, c.f, c.inherited, false);
    EXPECT_EQ(t.rotation, c.rotation) << c.name;
  }
  // The centre stays where it is; a flip mirrors a point through it.
  escher::Turn mirror = escher::turnAbout({kInch, kInch / 2}, true, false, false, 0, 0, false);
  Wasp_Point p = {kInch / 4, kInch / 2};
  Wasp_Transform_transformPoint(&p, &mirror.transform);
  // Mirrored through the centre at 1 inch: 2 * 1 - 1/4 = 7/4. The point already lies at the
  // centre's height, so y does not change either way.
  EXPECT_EQ(p.x, 7 * kInch / 4);
  EXPECT_EQ(p.y, kInch / 2);
}

TEST(EscherEmitTest, ChildrenTakeTheirFractionsOfTheGroupAndItsTurn) {
  Escher_Shape child = {};
  child.x = 0;
  child.y = 0;
  child.width = 0x8000;
  child.height = 0x10000;
  const Escher_Rect group = {0, 0, 2 * kInch, kInch};
  Escher_Rect r = escher::childRect(group, child, nullptr, false, false);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, kInch);
  EXPECT_EQ(r.height, kInch);

  // Turned by 90 degrees about the group's centre (1, 0.5): the child's centre (0.5, 0.5) goes to (1, 0).
  escher::Turn turn = escher::turnAbout({kInch, kInch / 2}, false, false, false, 90 * kDeg, 0, false);
  r = escher::childRect(group, child, &turn, false, false);
  EXPECT_EQ(r.x, kInch / 2);
  EXPECT_EQ(r.y, -kInch / 2);
  // The turn moves the child's centre but does not exchange its sides; its rotation is handed on
  // separately.
  EXPECT_EQ(r.width, kInch);
  EXPECT_EQ(r.height, kInch);

  // A flipped group gives its children flipped extents about their mapped centres.
  escher::Turn flipped = escher::turnAbout({kInch, kInch / 2}, true, false, false, 0, 30 * kDeg, false);
  r = escher::childRect(group, child, &flipped, true, false);
  EXPECT_EQ(r.width, -kInch);

  // Quotients truncate toward zero for a negative extent.
  child.x = 1;
  r = escher::childRect({0, 0, -3, kInch}, child, nullptr, false, false);
  // The exact values are -3/65536 for x and -1.5 for the width. Rounding down, as a shift would,
  // gives -1 and -2 instead.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, -1);
}

// The start moves to the far edge and the extent turns negative, so the same area is covered in
// the other direction: 1 + 3 = 4 inches with a width of -3. The second call flips y alone and
// keeps the x already flipped.
TEST(EscherEmitTest, AGroupFlippedWithoutATurnRunsBackFromItsFarSide) {
  Escher_Rect r = {kInch, 2 * kInch, 3 * kInch, kInch};
  escher::flipPlacement(&r, true, false);
  EXPECT_EQ(r.x, 4 * kInch);
  EXPECT_EQ(r.width, -3 * kInch);
  EXPECT_EQ(r.y, 2 * kInch);
  escher::flipPlacement(&r, false, true);
  EXPECT_EQ(r.y, 3 * kInch);
  EXPECT_EQ(r.height, -kInch);
}

// Type 1 shows that the shape's own geometry matters: with vertices and segments it draws as a
// freeform, with vertices alone by its type. Several rows stand at changes between types, such as
// 31 and 32, 40 and 41, or 175 and 176, so a range that is off by one fails here.
TEST(EscherEmitTest, TypeDefaultsSayWhatEachTypeDraws) {
  struct Case {
    uint32_t type;
    bool vertices, segments;
    escher::TypeDefault expected;
  };
  const Case cases[] = {
      {0, false, false, escher::kDrawFreeform},     {1, true, true, escher::kDrawFreeform},
      {1, true, false, escher::kDrawFillAndLine},   {14, false, false, escher::kDrawNothing},
      {17, false, false, escher::kDrawNothing},     {18, false, false, escher::kDrawNothing},
      {24, false, false, escher::kDrawNothing},     {31, false, false, escher::kDrawNothing},
      {32, false, false, escher::kDrawLineOnly},    {40, false, false, escher::kDrawLineOnly},
      {41, false, false, escher::kDrawFillAndLine}, {75, false, false, escher::kDrawNeither},
      {129, false, false, escher::kDrawNothing},    {136, false, false, escher::kDrawNothing},
      {175, false, false, escher::kDrawNothing},    {176, false, false, escher::kDrawFillAndLine},
      {201, false, false, escher::kDrawNeither},    {202, false, false, escher::kDrawFillAndLine},
      {203, false, false, escher::kDrawNothing},
  };
  for (const Case &c : cases) EXPECT_EQ(escher::typeDefaultOf(c.type, c.vertices, c.segments), c.expected) << c.type;
}

TEST(EscherEmitTest, HiddenArrowheadAndWindingRules) {
  Escher_PropertyEntry e = {};
  e.kind = Escher_PropKind_Number;
  // Hiding needs both the value bit 0x2 and its mark 0x20000. The two words below each leave one
  // of them out.
  e.number = 0x00020002;
  EXPECT_TRUE(escher::hidesParent(&e));
  e.number = 0x00000002;  // the value without its mark
  EXPECT_FALSE(escher::hidesParent(&e));
  e.number = 0x00020000;  // marked, but not hidden
  EXPECT_FALSE(escher::hidesParent(&e));
  EXPECT_FALSE(escher::hidesParent(nullptr));
  // Types on both sides of a change are listed, such as 20 and 21, 52 and 53, or 181 and 182, to
  // pin down where the ranges end.
  for (uint32_t t : {0u, 19u, 20u, 32u, 52u, 178u, 181u}) EXPECT_TRUE(escher::takesArrowheads(t)) << t;
  for (uint32_t t : {1u, 21u, 31u, 53u, 177u, 182u}) EXPECT_FALSE(escher::takesArrowheads(t)) << t;
  for (uint32_t t : {23u, 57u, 99u}) EXPECT_TRUE(escher::fillsEvenOdd(t)) << t;
  EXPECT_FALSE(escher::fillsEvenOdd(1));
}

// The dashed form is the same style without its stroke, because the dashes are drawn as a separate
// stroked path. A stroke-only outline has nothing left and becomes None. A gradient does not count
// unless the shape is filled, as the last case shows.
TEST(EscherEmitTest, PathStylesAndTheirDashedForms) {
  struct Case {
    bool filled, gradient, stroked;
    int32_t style, dashed;
  };
  const Case cases[] = {
      {true, true, true, Edr_Style_PropertyValue_GradientFilledAndStroked, Edr_Style_PropertyValue_GradientFilled},
      {true, false, true, Edr_Style_PropertyValue_FilledAndStroked, Edr_Style_PropertyValue_Filled},
      {true, true, false, Edr_Style_PropertyValue_GradientFilled, Edr_Style_PropertyValue_GradientFilled},
      {true, false, false, Edr_Style_PropertyValue_Filled, Edr_Style_PropertyValue_Filled},
      {false, false, true, Edr_Style_PropertyValue_Stroked, Edr_Style_PropertyValue_None},
      {false, true, false, Edr_Style_PropertyValue_None, Edr_Style_PropertyValue_None},
  };
  for (const Case &c : cases) {
    int32_t style = escher::pathStyleOf(c.filled, c.gradient, c.stroked);
    EXPECT_EQ(style, c.style);
    EXPECT_EQ(escher::dashedOutlineStyleOf(style), c.dashed);
  }
}

}  // namespace
