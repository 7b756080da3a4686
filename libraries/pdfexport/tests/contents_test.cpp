// Content items and their operators, paths with gaps, curves and tall pages, strokes with their dashes and
// joins, the caps the writer draws itself (rendered), and graphics states.
#include <functional>
#include <sstream>

#include "pal/mem.h"
#include "pdf_test_support.h"
#include "pdfexport/contents.h"
#include "pdfexport/font.h"
#include "pdfexport/structure.h"
#include "wasp/path.h"
#include "wasp/stroke.h"

namespace {

using pdftest::PdfTest;

// Coordinates and most lengths are 16.16 fixed-point inches, which the writer turns into points at
// 72 to the inch: kInch / 8 comes out as 9. Font sizes use the same fixed-point form but count
// points, so 12 * kInch is written as 12 Tf.
constexpr int32_t kInch = 0x10000;
constexpr int32_t kPoint = kInch / 72;  // rounded down; values below use whole multiples of 1/8 inch instead

// Owns one Wasp path for a scope. Tests add the same path to several contents entries in turn, so
// the add calls must leave ownership here.
struct PathPtr {
  Wasp_Path *p = nullptr;
  PathPtr() { Wasp_Path_create(&p, Wasp_Path_DefaultResolution); }
  ~PathPtr() { Wasp_Path_destroy(p); }
};

// contentOf builds a one-page document around a single Contents entry and returns its operators as
// text. Expected strings therefore include the outer q and Q that the writer puts around the
// items.
class Contents : public PdfTest {
 protected:
  // A page with one Contents entry filled by the function; the decompressed content data.
  std::string contentOf(const std::function<void(PdfExportEntry *)> &fill, long expectedSave = 0) {
    // The entry is filled before it is added. The page then refers to it by the object number that
    // add returns, and the same number finds the stream in the saved file.
    PdfExportEntry *contents = make(PdfExportKind_Contents);
    fill(contents);
    uint32_t n = add(contents);
    PdfExportEntry *page = make(PdfExportKind_Page);
    EXPECT_EQ(PdfExportPage_setContents(pdf_, page, n), 0);
    add(page);
    std::string file = save("contents.pdf", expectedSave);
    // When the save is meant to fail there is no stream to decode, so the caller gets an empty
    // string and the check rests on the status given to save.
    if (expectedSave != 0) return "";
    bool complete = false;
    std::string data = pdftest::inflate(pdftest::rawStream(file, n), &complete);
    EXPECT_TRUE(complete);
    return data;
  }
  // Added first to a fresh context, the font becomes object 5, which is why the expected text
  // names it /F5.
  uint32_t font() {
    PdfExportEntry *e = make(PdfExportKind_Font);
    EXPECT_EQ(PdfExportFont_setFont(pdf_, e, "Helvetica", PdfExportFont_Type1, nullptr, 0, 0), 0);
    return add(e);
  }
  // Sets the subtype straight in the entry and gives it no pixels; the tests look at the /Im6 name
  // in the page's content, not at the image object.
  uint32_t image() {
    PdfExportEntry *e = make(PdfExportKind_XObject);
    e->data.xobject.subtype = 1;
    return add(e);
  }
};

TEST_F(Contents, APageWithoutMarksHoldsOnlyTheOuterSaveAndRestore) {
  EXPECT_EQ(contentOf([](PdfExportEntry *) {}), "q\nQ\n");
}

// One call or short sequence of calls and the operators it must write, without the outer q and Q,
// which the loop adds. The add function receives the object numbers of a font, an image and a
// graphics state.
struct ItemCase {
  const char *name;
  std::function<void(PdfExportContext *, PdfExportEntry *, uint32_t font, uint32_t image, uint32_t gs)> add;
  const char *text;
};

TEST_F(Contents, EachItemWritesItsOperators) {
  // Colours hold alpha, blue, green and red from the top byte down, so 0xFF0000FF is red. Channels
  // are divided by 255: 0x80 is 128 / 255, written 0.501961. The alpha byte leaves no trace in the
  // colour operator, as the half-transparent green shows.
  const ItemCase cases[] = {
      {"opaque red fill", [](auto c, auto e, auto, auto, auto) { PdfExportContents_addFillColour(c, e, 0xFF0000FF); },
       "1 0 0 rg\n"},
      {"half-transparent green stroke",
       [](auto c, auto e, auto, auto, auto) { PdfExportContents_addStrokeColour(c, e, 0x8000FF00); }, "0 1 0 RG\n"},
      {"grey", [](auto c, auto e, auto, auto, auto) { PdfExportContents_addFillColour(c, e, 0xFF808080); },
       "0.501961 0.501961 0.501961 rg\n"},
      {"pattern", [](auto c, auto e, auto, auto, auto) { PdfExportContents_addFillPattern(c, e, 17); },
       "/Pattern cs\n/P17 scn\n"},
      {"graphics state", [](auto c, auto e, auto, auto, auto gs) { PdfExportContents_addGraphicsState(c, e, gs); },
       "/GS7 gs\n"},
      {"save and restore",
       [](auto c, auto e, auto, auto, auto) {
         PdfExportContents_saveGraphicsState(c, e);
         PdfExportContents_restoreGraphicsState(c, e);
       },
       "q\nQ\n"},
      {"image on a box",
       [](auto c, auto e, auto, auto im, auto) {
         // The two points are opposite corners: 1 to 3 inches across gives a width of 144 points,
         // 0.5 to 2 inches up a height of 108, and the first corner becomes the offset 72 36.
         PdfExportContents_addImage(c, e, {kInch, kInch / 2}, {3 * kInch, 2 * kInch}, im, nullptr);
       },
       "q\n144 0 0 108 72 36 cm\n/Im6 Do\nQ\n"},
      {"image with a transform",
       [](auto c, auto e, auto, auto im, auto) {
         // A given transform replaces the box. Its six numbers are written as plain 16.16
         // fractions, the offset included: 0x8000 becomes 0.5 and is not multiplied by 72.
         Wasp_Transform t = {0x20000, 0, 0, 0x30000, 0x8000, -0x10000};
         PdfExportContents_addImage(c, e, {0, 0}, {0, 0}, im, &t);
       },
       "q\n2 0 0 3 0.5 -1 cm\n/Im6 Do\nQ\n"},
      {"text start and end",
       [](auto c, auto e, auto, auto, auto) {
         // Only the first four numbers of the transform reach Tm. The 99s must not show, because
         // the position comes from the point: 1 and 2 inches give 72 144.
         Wasp_Transform t = {0x10000, 0, 0x4000, 0x10000, 99, 99};
         PdfExportContents_addTextStart(c, e, {kInch, 2 * kInch}, &t);
         PdfExportContents_addTextEnd(c, e);
       },
       "BT\n1 0 0.25 1 72 144 Tm\nET\n"},
      {"escaped Latin-1 text",
       [](auto c, auto e, auto f, auto, auto) {
         // Seven characters: both brackets and the backslash gain a backslash, and the accented
         // letter stays one Latin-1 byte, E9. The word spacing of kInch / 8 comes out as 9 Tw.
         const char16_t text[] = u"a(b)c\\\u00e9";
         PdfExportContents_addText(c, e, f, 12 * kInch, 0, text, 7, 0, kInch / 8, 0);
       },
       "/F5 12 Tf\n0 Tr\n9 Tw\n0 Tc\n(a\\(b\\)c\\\\\xE9) Tj\n"},
      {"outlined text",
       [](auto c, auto e, auto f, auto, auto) { PdfExportContents_addText(c, e, f, kInch, 0x1000, u"x", 1, 0, 0, 0); },
       "/F5 1 Tf\n1 Tr\n0 Tw\n0 Tc\n(x) Tj\n"},
      {"glyph ids with adjustments",
       [](auto c, auto e, auto f, auto, auto) {
         // Tw acts on single-byte codes, so spacing for two-byte glyph ids goes into the TJ array
         // instead. The space, glyph 3, takes the first spacing, -1/2 inch or -36; the other
         // glyphs take the second, 1/4 inch or 18.
         const char16_t chars[] = u"A B";
         const uint16_t glyphs[] = {0x41, 3, 0xABCD};
         PdfExportContents_addTextGids(c, e, f, 10 * kInch, 0, chars, glyphs, 3, 2, -kInch / 2, kInch / 4);
       },
       "/F5 10 Tf\n0 Tr\n0 Tc\n[<0041>18<0003>-36<abcd>18] TJ\n"},
      // Kerning of -1/16 em after a glyph is a shift of 62.5 thousandths, added to the glyph's own adjustment;
      // a shift that cancels the adjustment writes nothing.
      {"kerned glyph ids",
       [](auto c, auto e, auto f, auto, auto) {
         // Kerns count 16384 to the em and change sign in TJ: -1024 gives 62.5. At the space the
         // spacing is -128000 / 65536 * 72 = -140.625 and the kern of -2304 gives +140.625, so the
         // sum is zero and no number is written.
         const char16_t chars[] = u"AV B";
         const uint16_t glyphs[] = {0x41, 0x56, 3, 0x42};
         const int16_t kerns[] = {-1024, 0, -2304, -1024};
         PdfExportContents_addTextGids(c, e, f, 10 * kInch, 0, chars, glyphs, 4, 2, -128000, 0, kerns);
       },
       "/F5 10 Tf\n0 Tr\n0 Tc\n[<0041>62.5<0056><0003><0042>62.5] TJ\n"},
      // A kerned 8-bit run breaks its string after each kerned character but the last, escapes still applied.
      {"kerned Latin-1 text",
       [](auto c, auto e, auto f, auto, auto) {
         // -2048 / 16384 of an em is -125 thousandths, written 125 since TJ subtracts; 512 becomes
         // -31.25. The -1024 on the final W has nothing after it to move and is dropped.
         const int16_t kerns[] = {-2048, 0, 0, 512, -1024};
         PdfExportContents_addText(c, e, f, kInch, 0, u"A(V\\W", 5, 0, 0, 0, kerns);
       },
       "/F5 1 Tf\n0 Tr\n0 Tw\n0 Tc\n[(A)125(\\(V\\\\)-31.25(W)] TJ\n"},
      {"Latin-1 text with no kerning",
       [](auto c, auto e, auto f, auto, auto) {
         // With kerns that are all zero the run falls back to a plain Tj string, just as if no
         // kern array had been given.
         const int16_t kerns[] = {0, 0};
         PdfExportContents_addText(c, e, f, kInch, 0, u"AV", 2, 0, 0, 0, kerns);
       },
       "/F5 1 Tf\n0 Tr\n0 Tw\n0 Tc\n(AV) Tj\n"},
      // The spacing of a Latin-1 run stays in the text state after ET: the glyph run after it clears it.
      {"glyph ids after spaced Latin-1 text",
       [](auto c, auto e, auto f, auto, auto) {
         const uint16_t glyphs[] = {0x41};
         PdfExportContents_addText(c, e, f, kInch, 0, u"x", 1, 0, 0, kInch / 4);
         PdfExportContents_addTextGids(c, e, f, kInch, 0, u"A", glyphs, 1, 2, 0, 0);
       },
       "/F5 1 Tf\n0 Tr\n0 Tw\n18 Tc\n(x) Tj\n/F5 1 Tf\n0 Tr\n0 Tc\n[<0041>] TJ\n"},
      {"glyph ids all consumed by ligatures",
       [](auto c, auto e, auto f, auto, auto) {
         // 0xFFFF marks a character whose glyph was merged into a ligature, so it writes no hex
         // string. With nothing left the array is empty but still well formed. The null transform
         // gives the identity matrix.
         const uint16_t glyphs[] = {0xFFFF, 0xFFFF};
         PdfExportContents_addTextStart(c, e, {0, 0}, nullptr);
         PdfExportContents_addTextGids(c, e, f, kInch, 0, u"ab", glyphs, 2, 2, 0, 0);
         PdfExportContents_addTextEnd(c, e);
       },
       "BT\n1 0 0 1 0 0 Tm\n/F5 1 Tf\n0 Tr\n0 Tc\n[] TJ\nET\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context for each case restarts the object numbers, which the expected names F5, Im6
    // and GS7 depend on. Tearing down first keeps the calls paired with the SetUp and TearDown
    // that the test framework makes around the whole test.
    TearDown();
    SetUp();
    // The order matters: font first, image second and graphics state third give objects 5, 6 and
    // 7. The state's number is passed as a literal below.
    uint32_t f = font(), im = image();
    add(make(PdfExportKind_ExtGState));  // 7
    EXPECT_EQ(contentOf([&](PdfExportEntry *e) { c.add(pdf_, e, f, im, 7); }), std::string("q\n") + c.text + "Q\n");
  }
}

TEST_F(Contents, LongTextIsEscapedAcrossItsPieces) {
  // Escapes that fall on either side of the 1,022-byte pieces.
  std::u16string text(1020, u'a');
  // In escaped bytes, the 1,020 letters and the first bracket's two bytes come to exactly 1,022,
  // so the next escape begins beyond that point. The 2,000 brackets after it add 4,000 bytes and
  // cross several more boundaries.
  text += u"()\\";
  text += std::u16string(2000, u'(');
  std::string escaped(1020, 'a');
  escaped += "\\(\\)\\\\";
  for (int i = 0; i < 2000; ++i) escaped += "\\(";
  uint32_t f = font();
  EXPECT_EQ(contentOf([&](PdfExportEntry *e) {
              PdfExportContents_addText(pdf_, e, f, 0x10000, 0, text.data(), static_cast<uint32_t>(text.size()), 0, 0,
                                        0);
            }),
            "q\n/F5 1 Tf\n0 Tr\n0 Tw\n0 Tc\n(" + escaped + ") Tj\nQ\n");
}

// A gap side is handled by purpose: a fill draws it as a line, since the area must stay closed,
// while a clip writes a move there.
TEST_F(Contents, PathsByItemKind) {
  // A square with a gap side, a quadratic and a cubic, closed.
  PathPtr p;
  Wasp_Path_moveTo(p.p, 0, 0);
  Wasp_Path_lineTo(p.p, kInch, 0);
  Wasp_Path_gapTo(p.p, kInch, kInch);
  // PDF has no quadratic operator, so the curve is raised to a cubic whose controls lie two thirds
  // of the way from each end to the single control. From 72 72 and 0 72 towards 36 144 that gives
  // 48 120 and 24 120.
  Wasp_Path_quadraticTo(p.p, kInch / 2, 2 * kInch, 0, kInch);
  Wasp_Path_bezierTo(p.p, 0, kInch / 2, kInch / 8, kInch / 4, 0, 0);
  Wasp_Path_close(p.p);
  const std::string fillBody = "0 0 m\n72 0 l\n72 72 l\n48 120 24 120 0 72 c\n0 36 9 18 0 0 c\nh\n";
  const std::string clipBody = "0 0 m\n72 0 l\n72 72 m\n48 120 24 120 0 72 c\n0 36 9 18 0 0 c\nh\n";
  // The last argument picks the rule: 1 writes the even-odd operators, while 2 for the fill and 0
  // for the clip write the non-zero ones. The n after W ends the path without painting it.
  const struct {
    const char *name;
    std::function<long(PdfExportContext *, PdfExportEntry *)> add;
    std::string text;
  } cases[] = {
      {"even-odd fill", [&](auto c, auto e) { return PdfExportContents_addFilledPath(c, e, p.p, 1); },
       fillBody + "f*\n"},
      {"non-zero fill", [&](auto c, auto e) { return PdfExportContents_addFilledPath(c, e, p.p, 2); },
       fillBody + "f\n"},
      {"even-odd clip", [&](auto c, auto e) { return PdfExportContents_addClippedPath(c, e, p.p, 1); },
       clipBody + "W* n\n"},
      {"non-zero clip", [&](auto c, auto e) { return PdfExportContents_addClippedPath(c, e, p.p, 0); },
       clipBody + "W n\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    EXPECT_EQ(contentOf([&](PdfExportEntry *e) { EXPECT_EQ(c.add(pdf_, e), 0); }), "q\n" + c.text + "Q\n");
  }
}

TEST_F(Contents, TallPagesKeepSevenDigitsOfY) {
  PathPtr p;
  // 1,500 inches is 108,000 points; 14,000 inches 1,008,000.
  Wasp_Path_moveTo(p.p, kInch / 2, 1500 * kInch + kInch / 8);
  // 1008000 needs seven digits. Printed with six significant digits it would turn into exponent
  // form, which PDF numbers do not allow.
  Wasp_Path_lineTo(p.p, kInch, 14000 * kInch);
  Wasp_Path_lineTo(p.p, 0, 10 * kInch);
  EXPECT_EQ(contentOf([&](PdfExportEntry *e) { PdfExportContents_addFilledPath(pdf_, e, p.p, 0); }),
            "q\n36 108009 m\n72 1008000 l\n0 720 l\nf\nQ\n");
}

TEST_F(Contents, StrokesWriteWidthDashAndJoin) {
  PathPtr p;
  Wasp_Path_moveTo(p.p, 0, 0);
  Wasp_Path_gapTo(p.p, kInch, 0);
  Wasp_Path_lineTo(p.p, kInch, kInch);
  // A negative entry ends the list, so this one holds two lengths, 18 and 9 points. A list that
  // starts with the end mark writes an empty array, which means a solid line, and a null list
  // writes no d operator.
  const int32_t dash[] = {kInch / 4, kInch / 8, -1};
  const int32_t negativeDash[] = {-1};
  const struct {
    const char *name;
    int join;
    const int32_t *dash;
    std::string head;
  } cases[] = {
      {"mitre, solid", Wasp_Join_Mitre, nullptr, "9 w\n0 j\n"},
      {"round, dashed", Wasp_Join_Round, dash, "9 w\n[18 9 ] 0 d\n1 j\n"},
      {"bevel, empty dash list", Wasp_Join_Bevel, negativeDash, "9 w\n[] 0 d\n2 j\n"},
      {"invalid join", Wasp_Join_Invalid, nullptr, "9 w\n0 j\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Wasp_StrokeStyle style = {};
    // The caps differ at the two ends and no J operator is expected for them: PDF has one cap
    // style for a whole stroke, so caps are added separately by
    // PdfExportContents_addStrokedPathCaps.
    style.flags = Wasp_StrokeStyle_makeFlags(c.join, Wasp_Cap_Round, Wasp_Cap_Square);
    style.width = kInch / 8;
    style.dash = c.dash;
    EXPECT_EQ(contentOf([&](PdfExportEntry *e) { PdfExportContents_addStrokedPath(pdf_, e, p.p, &style); }),
              "q\n" + c.head + "0 0 m\n72 0 m\n72 72 l\nS\nQ\n");
  }
}

// The caps call writes filled shapes, one for each end of an open path: 2 are expected for the
// line and the curve, although the end cap here is butt. A closed box has no ends, and a lone move
// has no segment to cap.
TEST_F(Contents, CapsAreFilledAtTheOpenEndsOnly) {
  Wasp_StrokeStyle style = {};
  style.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Mitre, Wasp_Cap_Square, Wasp_Cap_Butt);
  style.width = kInch / 4;
  const struct {
    const char *name;
    std::function<void(Wasp_Path *)> build;
    int fills;
  } cases[] = {
      {"open line", [](Wasp_Path *p) { Wasp_Path_moveTo(p, 0, 0), Wasp_Path_lineTo(p, kInch, 0); }, 2},
      {"closed square",
       [](Wasp_Path *p) {
         BoundingBox b = {0, 0, kInch, kInch};
         Wasp_Path_box(p, &b);
       },
       0},
      {"open curve",
       [](Wasp_Path *p) { Wasp_Path_moveTo(p, 0, 0), Wasp_Path_bezierTo(p, 0, kInch, kInch, kInch, kInch, 0); }, 2},
      {"only a move", [](Wasp_Path *p) { Wasp_Path_moveTo(p, 0, 0); }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    PathPtr p;
    c.build(p.p);
    std::string data =
        contentOf([&](PdfExportEntry *e) { EXPECT_EQ(PdfExportContents_addStrokedPathCaps(pdf_, e, p.p, &style), 0); });
    int fills = 0;
    // Counts the fill operators; stepping one past each match keeps the search from finding the
    // same one again.
    for (size_t at = 0; (at = data.find("f\n", at)) != std::string::npos; ++at) ++fills;
    EXPECT_EQ(fills, c.fills) << data;
    EXPECT_EQ(data.find(" S\n"), std::string::npos);
  }
}

// The failure is expected from the save, with status 19, and not from the add. contentOf then
// returns before it looks for a stream.
TEST_F(Contents, AMissingShorthandNameStopsTheSave) {
  // Object 3 is the Resources dictionary, which has no name to draw with.
  contentOf([&](PdfExportEntry *e) { PdfExportContents_addGraphicsState(pdf_, e, 3); }, 19);
}

// A long list crosses many chunk boundaries (4, 12, 28, ... items); every item comes out once, in the
// order it was added, also from a page whose stream grows past what is kept of a page.
TEST_F(Contents, ManyItemsComeOutInTheOrderAdded) {
  // The second count divides the limit by 10, and the lines average more than 10 bytes, so the
  // stream must pass the limit. The size check at the end of the loop confirms that this round
  // really got there.
  for (uint32_t kItems : {5000u, static_cast<uint32_t>(pdf_export::kKeptStreamMost / 10)}) {
    SCOPED_TRACE(kItems);
    PdfExportContext_destroy(pdf_);
    pdf_ = PdfExportContext_create(ctx_);
    ASSERT_NE(pdf_, nullptr);
    std::string expected = "q\n";
    std::string data = contentOf([&](PdfExportEntry *e) {
      for (uint32_t i = 0; i < kItems; ++i) {
        // Red 0 or 1 and a blue that steps through 256 values: consecutive items differ.
        uint32_t red = i & 1, blue = (i >> 1) & 0xFF;
        // Red fills the low byte and blue the third. At i = 257 red is 1 and blue is 128, so the
        // line is "1 0 0.501961 rg"; a lost, doubled or swapped item would therefore show in the
        // comparison.
        ASSERT_EQ(PdfExportContents_addFillColour(pdf_, e, 0xFF000000 | blue << 16 | red * 0xFF), 0);
        char line[64];
        std::snprintf(line, sizeof line, "%u 0 %g rg\n", red, blue / 255.0);
        expected += line;
      }
      EXPECT_EQ(e->data.contents.count, kItems);
    });
    // Compared as a plain truth value so that a failure does not print two very long strings.
    EXPECT_TRUE(data == expected + "Q\n");
    if (kItems > 5000) EXPECT_GT(data.size(), pdf_export::kKeptStreamMost);
  }
}

TEST_F(Contents, UnknownItemTypesWriteNothing) {
  EXPECT_EQ(contentOf([&](PdfExportEntry *e) {
              PdfExportContents_saveGraphicsState(pdf_, e);
              // The item is added as a valid save and its type is then overwritten in place. If
              // unknown types were not skipped, a second q would appear inside the outer pair.
              PdfExportContents_item(e->data.contents, 0).type = 99;
            }),
            "q\nQ\n");
}

// Missing arguments give 16 and an entry of the wrong kind gives 8. The null context is tried with
// a page, which is also the wrong kind, so the check for missing arguments has to come first.
TEST_F(Contents, AddingRefusesMissingArgumentsAndOtherKinds) {
  PdfExportEntry *page = make(PdfExportKind_Page);
  PathPtr p;
  Wasp_StrokeStyle style = {};
  EXPECT_EQ(PdfExportContents_addFillColour(nullptr, page, 0), 16);
  EXPECT_EQ(PdfExportContents_addFillColour(pdf_, nullptr, 0), 16);
  EXPECT_EQ(PdfExportContents_addFillColour(pdf_, page, 0), 8);
  EXPECT_EQ(PdfExportContents_addFilledPath(pdf_, page, p.p, 0), 8);
  EXPECT_EQ(PdfExportContents_addStrokedPath(pdf_, page, p.p, &style), 8);
  EXPECT_EQ(PdfExportContents_addText(pdf_, page, 5, 0, 0, u"a", 1, 0, 0, 0), 8);
  PdfExportEntry *contents = make(PdfExportKind_Contents);
  EXPECT_EQ(PdfExportContents_addFilledPath(pdf_, contents, nullptr, 0), 16);
  EXPECT_EQ(PdfExportContents_addStrokedPath(pdf_, contents, p.p, nullptr), 16);
  // A refused add must leave no half-made item behind, or the writer would meet it at save time.
  EXPECT_EQ(contents->data.contents.count, 0u);
  // These entries were never added to the context, so the test has to destroy them itself.
  PdfExportContext_destroyEntry(pdf_, contents);
  PdfExportContext_destroyEntry(pdf_, page);
}

TEST_F(Contents, GraphicsStateBodies) {
  // -1 means the setter is not called, and the key must then be missing from the body. An alpha of
  // 0 is a real value and is written as /CA 0. Alphas are divided by 255, so 51 gives 0.2.
  const struct {
    int stroke, fill, blend;
    const char *body;
  } cases[] = {
      {-1, -1, -1, "<<\n/Type /ExtGState\n>>\n"},
      {255, -1, -1, "<<\n/Type /ExtGState\n/CA 1\n>>\n"},
      {-1, 51, -1, "<<\n/Type /ExtGState\n/ca 0.2\n>>\n"},
      {0, 128, 1, "<<\n/Type /ExtGState\n/CA 0\n/ca 0.501961\n/BM/Multiply\n>>\n"},
      {-1, -1, 9, "<<\n/Type /ExtGState\n/BM/Normal\n>>\n"},
      {-1, -1, 11, "<<\n/Type /ExtGState\n/BM/Exclusion\n>>\n"},
      {-1, -1, 12, "<<\n/Type /ExtGState\n/BM/Normal\n>>\n"},
      {-1, -1, 0, "<<\n/Type /ExtGState\n/BM/Normal\n>>\n"},
  };
  std::vector<uint32_t> numbers;
  for (const auto &c : cases) {
    PdfExportEntry *g = make(PdfExportKind_ExtGState);
    if (c.stroke >= 0) PdfExportExtGState_setStrokeAlpha(pdf_, g, c.stroke);
    if (c.fill >= 0) PdfExportExtGState_setFillAlpha(pdf_, g, c.fill);
    if (c.blend >= 0) PdfExportExtGState_setFillBlendMode(pdf_, g, c.blend);
    numbers.push_back(add(g));
  }
  // All the states go into one file and are found again by object number, so the cases need no
  // fresh context.
  std::string file = save("states.pdf");
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(pdftest::objectBody(file, numbers[i]), cases[i].body) << i;
  PdfExportEntry *page = make(PdfExportKind_Page);
  EXPECT_EQ(PdfExportExtGState_setFillAlpha(pdf_, page, 1), 8);
  EXPECT_EQ(PdfExportExtGState_setStrokeAlpha(nullptr, page, 1), 16);
  EXPECT_EQ(PdfExportExtGState_setFillBlendMode(pdf_, nullptr, 1), 16);
  PdfExportContext_destroyEntry(pdf_, page);
}

// A rendered grey image of the first page at 100 dots per inch.
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  // Takes inches from the top left and cuts down to a pixel at 100 to the inch. A point outside
  // the image gives -1, which would pass a test for darkness, so check the image size before
  // trusting a dark reading.
  int at(double xInches, double yInchesFromTop) const {
    int x = static_cast<int>(xInches * 100), y = static_cast<int>(yInchesFromTop * 100);
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    // Without the cast, white (255) could read as -1 where char is signed.
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

// Runs pdftoppm, which writes stem.pgm, and parses that file. If the tool fails, the result keeps
// a width and height of 0, which the caller's size assertions catch.
Grey render(const std::string &pdf, const std::string &stem) {
  Grey g;
  pdftest::Run r = pdftest::run("pdftoppm -r 100 -gray -singlefile '" + pdf + "' '" + stem + "'");
  if (r.status != 0) return g;
  std::string pgm = qz_test::readFile(stem + ".pgm");
  std::istringstream in(pgm);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace freely
  // could swallow dark pixels whose values look like spaces or line ends.
  in.get();
  g.pixels = pgm.substr(static_cast<size_t>(in.tellg()));
  return g;
}

TEST_F(Contents, DashedStrokesShowTheirCapsPastTheLineEnds) {
  PDFTEST_NEED("pdftoppm");
  // A line from 0.5 to 1.5 inches, 0.5 inch from the top of a 2 by 1 inch page, 0.2 inch wide, dashed in
  // quarter inches: its last quarter is a gap, yet the end cap is drawn at the path's end.
  const int32_t dash[] = {kInch / 4, kInch / 4, -1};
  const struct {
    const char *name;
    int cap;
    // The probes stay inside the shapes: round and square caps extend half the width, 0.1 inch,
    // and the triangle is given a length of 0.2.
    double reach;  // inches past each end that the cap covers on the centre line
  } cases[] = {
      {"round", Wasp_Cap_Round, 0.08}, {"square", Wasp_Cap_Square, 0.08}, {"triangle", Wasp_Cap_Triangle, 0.12}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    PathPtr line;
    Wasp_Path_moveTo(line.p, kInch / 2, kInch / 2);
    Wasp_Path_lineTo(line.p, 3 * kInch / 2, kInch / 2);
    Wasp_StrokeStyle style = {};
    style.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Round, c.cap, c.cap);
    style.width = kInch / 5;
    style.triangleHalfWidth = kInch / 10;
    style.triangleLength = kInch / 5;
    style.dash = dash;
    PdfExportEntry *contents = make(PdfExportKind_Contents);
    PdfExportContents_addStrokeColour(pdf_, contents, 0xFF000000);
    PdfExportContents_addStrokedPath(pdf_, contents, line.p, &style);
    // The caps are fills, so they take the fill colour; the stroke colour set above does not reach
    // them.
    PdfExportContents_addFillColour(pdf_, contents, 0xFF000000);
    PdfExportContents_addStrokedPathCaps(pdf_, contents, line.p, &style);
    uint32_t n = add(contents);
    PdfExportEntry *page = make(PdfExportKind_Page);
    PdfExportPage_setDimensions(pdf_, page, 2 * kInch, kInch);
    PdfExportPage_setContents(pdf_, page, n);
    add(page);
    save("caps.pdf");
    PDFTEST_NEED("qpdf");
    pdftest::Run check = pdftest::run("qpdf --check '" + path("caps.pdf") + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    Grey g = render(path("caps.pdf"), path("caps"));
    // 2 by 1 inches at 100 dots per inch. This also stops the test here if rendering failed.
    ASSERT_EQ(g.width, 200);
    ASSERT_EQ(g.height, 100);
    // The limits of 64 and 192 leave room for the softened edges that the renderer makes.
    EXPECT_LT(g.at(0.6, 0.5), 64) << "the first dash";
    EXPECT_GT(g.at(1.4, 0.5), 192) << "the last gap";
    EXPECT_LT(g.at(0.5 - c.reach, 0.5), 64) << "the start cap";
    // One pixel is taken off because columns are counted from their left edge: the column at 1.57
    // reaches to 1.58, mirroring the one at 0.42 on the start side.
    EXPECT_LT(g.at(1.5 + c.reach - 0.01, 0.5), 64) << "the end cap";
    EXPECT_GT(g.at(0.5 - 0.2, 0.5), 192) << "beyond the start cap";
    EXPECT_GT(g.at(1.5 + 0.25, 0.5), 192) << "beyond the end cap";
  }
}

}  // namespace
