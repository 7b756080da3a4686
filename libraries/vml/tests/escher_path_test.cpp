// The outline entry: the adjust protocol, the command-table outlines, the types without outline, the
// extra-path list, the arc and inscription helpers, the freeform coordinate mapping and failing paths.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "escher_fixture.h"
#include "escher_path_fixture.h"
#include "escher_path_internal.h"
#include "escher_path_tables.h"
#include "pal/memfault.h"
#include "vml/escher_drawing.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace {

using escher_test::Adjusts;
using escher_test::describe;
using escher_test::Element;
using escher_test::Outline;
using escher_test::PathPtr;

// Each command-table type with its table as written: operation letters and operands in 2^-24 of the box.
struct TableCase {
  // Shape types that share one outline. The test builds the outline once per type and box, so a
  // type that moves to another table has to move to another row here as well.
  std::vector<uint32_t> types;
  // Commands are separated by semicolons; a letter comes first, then x y pairs. 16777216 is the
  // full side and 8388608 its middle. Operands may lie outside 0 to 16777216, as the control
  // points of Heart do with -1572855 and 18979117.
  const char *table;
};
// The list has to be complete for type numbers 0 to 255: the table test also checks that a type
// has a command table exactly when it appears here. A new table therefore needs a row, and a
// removed one must lose its row.
const TableCase kTableCases[] = {
    {{Escher_ShapeType_Rect, Escher_ShapeType_PictureFrame, Escher_ShapeType_FlowChartProcess,
      Escher_ShapeType_HostControl, Escher_ShapeType_TextBox},
     "M 0 0; L 16777216 0; L 16777216 16777216; L 0 16777216; F"},
    {{Escher_ShapeType_Ellipse, Escher_ShapeType_FlowChartConnector},
     "M 0 8388608; B 0 3755707 3755707 0 8388608 0; B 13021509 0 16777216 3755707 16777216 8388608; B 16777216 "
     "13021509 13021509 16777216 8388608 16777216; B 3755707 16777216 0 13021509 0 8388608; E"},
    {{Escher_ShapeType_Diamond, Escher_ShapeType_FlowChartDecision},
     "M 8388608 0; L 16777216 8388608; L 8388608 16777216; L 0 8388608; F"},
    {{Escher_ShapeType_Line, Escher_ShapeType_StraightConnector1}, "M 0 16777216; L 16777216 0; E"},
    {{Escher_ShapeType_RtTriangle}, "M 0 0; L 16777216 0; L 0 16777216; F"},
    {{Escher_ShapeType_Pentagon},
     "M 3355443 0; L 13421772 0; L 16777216 10066329; L 8388608 16777216; L 0 10066329; F"},
    {{Escher_ShapeType_FlowChartPredefinedProcess},
     "M 0 0; L 16777216 0; L 16777216 16777216; L 0 16777216; C; M 2097152 0; L 2097152 16777216; M 14680064 0; L "
     "14680064 16777216; E"},
    {{Escher_ShapeType_FlowChartDocument},
     "M 0 1048576; B 6291456 -2097152 10485760 3145728 16777216 3145728; L 16777216 16777216; L 0 16777216; F"},
    {{Escher_ShapeType_FlowChartManualInput}, "M 0 13631488; L 0 0; L 16777216 0; L 16777216 16777216; F"},
    {{Escher_ShapeType_FlowChartOffpageConnector},
     "M 0 16777216; L 0 3355443; L 8388608 0; L 16777216 3355443; L 16777216 16777216; F"},
    {{Escher_ShapeType_FlowChartSort},
     "M 0 8388608; L 8388608 16777216; L 16777216 8388608; L 8388608 0; L 0 8388608; L 16777216 8388608; E"},
    {{Escher_ShapeType_FlowChartOr},
     "M 0 8388608; B 0 3755707 3755707 0 8388608 0; B 13021509 0 16777216 3755707 16777216 8388608; B 16777216 "
     "13021509 13021509 16777216 8388608 16777216; B 3755707 16777216 0 13021509 0 8388608; M 0 8388608; L 16777216 "
     "8388608; M 8388608 0; L 8388608 16777216; E"},
    {{Escher_ShapeType_Star},
     "M 8388560 16777120; L 10380843 10380843; L 16777120 10380843; L 11534270 6396277; L 13421696 0; L 8388560 "
     "3879709; L 3355424 0; L 5242850 6396277; L 0 10380843; L 6396277 10380843; F"},
    {{Escher_ShapeType_IrregularSeal1},
     "M 0 10066272; L 3565138 10905128; L 314571 14889694; L 5662278 11743984; L 6501134 14994551; L 8388560 12268269; "
     "L 11324556 16777120; L 12058555 12582840; L 14050838 13316839; L 12897411 11009985; L 16357692 10485700; L "
     "13631410 8598274; L 16777120 6501134; L 13107125 6710848; L 14050838 2726282; L 10905128 5452564; L 10275986 "
     "838856; L 8178846 5137993; L 6605991 0; L 5976849 4718565; L 3669995 3145710; L 4403994 5976849; L 104857 "
     "5452564; L 2831139 7654561; F"},
    {{Escher_ShapeType_IrregularSeal2},
     "M 0 6815705; L 3040853 7759418; L 943713 10380843; L 4194280 10695414; L 3565138 13945981; L 6605991 11848841; L "
     "7549704 15309122; L 8912845 13421696; L 11534270 16777120; L 11324556 12268269; L 14050838 14260552; L 12792554 "
     "11639127; L 16777120 11534270; L 13211982 9437130; L 14155695 8073989; L 12687697 7235133; L 14679980 4613708; L "
     "11429413 5662278; L 11639127 3355424; L 9437130 4403994; L 9017702 2097140; L 7654561 3355424; L 6710848 "
     "1467998; L 5871992 2726282; L 3774852 0; L 3669995 2621425; L 943713 2935996; L 2621425 4928279; F"},
    {{Escher_ShapeType_LightningBolt},
     "M 0 13736267; L 6605991 16777120; L 9961415 12058555; L 8598274 11429413; L 12897411 7444847; L 11429413 "
     "6815705; L 16777120 0; L 7759418 5242850; L 9437130 5976849; L 3879709 9227416; L 5871992 10275986; F"},
    {{Escher_ShapeType_Heart},
     "M 8388560 0; L 419428 10905128; B -1572855 15099408 4508851 18979117 8388560 15099408; B 12268269 18979117 "
     "18349975 15099408 16357692 10905128; F"},
    {{Escher_ShapeType_UturnArrow},
     "M 0 0; L 0 10252726; B 0 13856110 3129756 16777216 6990495 16777216; B 11317267 16777216 14447023 13856110 "
     "14447023 10252726; L 16777216 10252726; L 12116858 5592396; L 7456528 10252726; L 9786693 10252726; B 9786693 "
     "11282257 8743441 12116858 7456528 12116858; B 5912232 12116858 4660330 11282257 4660330 10252726; L 4660330 0; "
     "C; E"},
    {{Escher_ShapeType_FlowChartInternalStorage},
     "M 0 0; L 16777216 0; L 16777216 16777216; L 0 16777216; C; M 3355443 0; L 3355443 16777216; M 0 13421772; L "
     "16777216 13421772; E"},
    {{Escher_ShapeType_FlowChartMultidocument},
     "M 0 883011; B 7190235 -1766022 9586980 2796202 14380470 2796202; L 14380470 13981013; L 0 13981013; C; M "
     "14380470 4194304; L 15578843 4194304; L 15578843 15379114; L 1198372 15379114; L 1198372 13981013; M 15578843 "
     "5592405; L 16777216 5592405; L 16777216 16777216; L 2396745 16777216; L 2396745 15379114; E"},
    {{Escher_ShapeType_FlowChartTerminator},
     "M 2796202 0; B 1251902 0 0 3755707 0 8388608; B 0 13021509 1251902 16777216 2796202 16777216; L 13981014 "
     "16777216; B 15525314 16777216 16777216 13021509 16777216 8388608; B 16777216 3755707 15525314 0 13981014 0; F"},
    {{Escher_ShapeType_FlowChartManualOperation}, "M 0 16777216; L 3355443 0; L 13421772 0; L 16777216 16777216; F"},
    {{Escher_ShapeType_FlowChartPunchedCard},
     "M 0 0; L 0 13421772; L 3355443 16777216; L 16777216 16777216; L 16777216 0; F"},
    {{Escher_ShapeType_FlowChartPunchedTape},
     "M 0 15099495; B 2222980 12876515 6165628 12876515 8388608 15099495; B 10611588 17322475 14554236 17322475 "
     "16777216 15099495; L 16777216 1677721; B 14554236 3900701 10611588 3900701 8388608 1677721; B 6165628 -545259 "
     "2222980 -545259 0 1677721; F"},
    {{Escher_ShapeType_FlowChartSummingJunction},
     "M 0 8388608; B 0 3755707 3755707 0 8388608 0; B 13021509 0 16777216 3755707 16777216 8388608; B 16777216 "
     "13021509 13021509 16777216 8388608 16777216; B 3755707 16777216 0 13021509 0 8388608; M 2456966 2456966; L "
     "14320250 14320250; M 14320250 2456966; L 2456966 14320250; E"},
    {{Escher_ShapeType_FlowChartCollate}, "M 0 0; L 16777216 0; L 0 16777216; L 16777216 16777216; F"},
    {{Escher_ShapeType_FlowChartExtract}, "M 8388608 16777216; L 0 0; L 16777216 0; F"},
    {{Escher_ShapeType_FlowChartMerge}, "M 8388608 0; L 0 16777216; L 16777216 16777216; F"},
    {{Escher_ShapeType_FlowChartOnlineStorage},
     "M 2796202 0; B -908765 0 -908765 16777216 2796202 16777216; L 16777216 16777216; B 13072249 16777216 13072249 0 "
     "16777216 0; F"},
    {{Escher_ShapeType_FlowChartDelay},
     "M 0 16777216; L 0 0; L 8388608 0; B 13021509 0 16777216 3755707 16777216 8388608; B 16777216 13021509 13021509 "
     "16777216 8388608 16777216; F"},
    {{Escher_ShapeType_FlowChartMagneticTape},
     "M 16217976 3355443; L 16217976 0; L 8388608 0; B 3755707 0 0 3755707 0 8388608; B 0 13021509 3755707 16777216 "
     "8388608 16777216; B 13021509 16777216 16777216 13021509 16777216 8388608; B 16777216 5592405 16777216 5592405 "
     "15099496 3355443; F"},
    {{Escher_ShapeType_FlowChartMagneticDisk},
     "M 0 13981014; B 0 10276047 16777216 10276047 16777216 13981014; B 16777216 17685981 0 17685981 0 13981014; L 0 "
     "2796202; B 0 -908765 16777216 -908765 16777216 2796202; L 16777216 13981014; E"},
    {{Escher_ShapeType_FlowChartMagneticDrum},
     "M 13981014 0; B 10276047 0 10276047 16777216 13981014 16777216; B 17685981 16777216 17685981 0 13981014 0; L "
     "2796202 0; B -908765 0 -908765 16777216 2796202 16777216; L 13981014 16777216; E"},
    {{Escher_ShapeType_FlowChartDisplay},
     "M 2796202 0; L 0 8388608; L 2796202 16777216; L 13981014 16777216; B 17685981 16777216 17685981 0 13981014 0; F"},
};

// The elements a table stands for in a box of width × height: operands scaled with truncation toward
// zero, C and F closing, F and E ending.
std::vector<Element> expectedOf(const char *table, int32_t width, int32_t height) {
  // Parses the text independently of the code under test, so both sides agree only when the table
  // and the scaling rule agree.
  std::vector<Element> out;
  std::istringstream in(table);
  std::string command;
  // The last command has no semicolon after it; getline still returns it as the final piece.
  while (std::getline(in, command, ';')) {
    std::istringstream words(command);
    char code = 0;
    words >> code;
    std::vector<int64_t> v;
    // Operands are kept in 64 bits because they are multiplied by the box side before the
    // division: 16777216 times 2147483647 is about 2^55.
    for (int64_t n; words >> n;) v.push_back(n);
    std::vector<Wasp_Point> points;
    // Takes the operands two at a time, x scaled by the width and y by the height. Multiplying
    // first and dividing last keeps the precision, and C++ division drops the fraction toward
    // zero: 3755707 in a box of 1000 by -500 gives 223 (from 223.86) as x and -111 (from -111.93)
    // as y.
    for (size_t i = 0; i + 1 < v.size(); i += 2)
      points.push_back({int32_t(v[i] * width / 16777216), int32_t(v[i + 1] * height / 16777216)});
    if (code == 'M') out.push_back({Wasp_Path_Move, points});
    if (code == 'L') out.push_back({Wasp_Path_Line, points});
    if (code == 'B') out.push_back({Wasp_Path_Cubic, points});
    // A close carries no points. C closes and lets the table go on, as in
    // FlowChartPredefinedProcess, where two separate strokes follow the closed frame.
    if (code == 'C' || code == 'F') out.push_back({Wasp_Path_Close, {}});
    // E ends without a close, so an outline such as Line stays open; F has already added its close
    // in the step before.
    if (code == 'F' || code == 'E') break;
  }
  return out;
}

// Builds each listed type in three boxes and compares the path read back with the parsed table,
// then checks the list itself against the table lookup.
TEST(EscherPathTest, EveryCommandTableTypeGivesItsTableScaledToTheBox) {
  struct Box {
    int32_t width, height;
  };
  // The second box has a negative height, so the sign has to pass through the scaling. The third
  // has opposite signs and sides at the edge of the 32-bit range, where a product taken in 32 bits
  // would overflow.
  const Box boxes[] = {{21600, 21600}, {1000, -500}, {-2147483647, 2147483647}};
  std::set<uint32_t> covered;
  for (const TableCase &c : kTableCases) {
    for (uint32_t type : c.types) {
      // Remembered for the completeness check after the loops.
      covered.insert(type);
      for (const Box &box : boxes) {
        // A new Outline per box starts from an empty path and frees its path and extra paths at
        // the end of the round.
        Outline o;
        escher_test::build(&o, type, box.width, box.height);
        EXPECT_EQ(o.result, 0);
        // The comparison goes through describe() so that a failure prints both element sequences
        // in readable form instead of raw structures.
        EXPECT_EQ(describe(o.elements()), describe(expectedOf(c.table, box.width, box.height)))
            << Escher_shape_name(int32_t(type)) << " at " << box.width << " x " << box.height;
        // Command-table outlines consist of the main path alone; extra strokes such as the lines
        // of FlowChartInternalStorage are further subpaths of it.
        EXPECT_EQ(o.extras, nullptr);
      }
    }
  }
  // Works in both directions: a table without a row above fails, and so does a row whose type has
  // no table.
  for (uint32_t type = 0; type < 256; ++type)
    EXPECT_EQ(escher::commandTableOf(type) != nullptr, covered.count(type) == 1) << Escher_shape_name(int32_t(type));
}

// The sign of the height is carried by the scaling alone: 16777216 * -500 / 16777216 is -500, and
// the order of the corners stays that of the table, so the outline turns the other way round.
TEST(EscherPathTest, RectangleWithANegativeHeightLiesBelowTheOrigin) {
  Outline o;
  escher_test::build(&o, Escher_ShapeType_Rect, 1000, -500);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(describe(o.elements()), "M 0,0; L 1000,0; L 1000,-500; L 0,-500; Z; ");
}

// A type without outline is no error: the result is 0 with nothing drawn. The single getter call
// shows that adjust 0 is read even for a type that has no use for it, which callers that count or
// log calls will see.
TEST(EscherPathTest, TypesWithoutOutlineAddNothingAfterOneGetterCall) {
  // The last three are plain numbers, up to the largest 32-bit value, so a lookup by type must
  // stay within its bounds for them too.
  const uint32_t types[] = {Escher_ShapeType_ThickArrow,
                            Escher_ShapeType_Balloon,
                            Escher_ShapeType_Star5,
                            Escher_ShapeType_TextSimple,
                            Escher_ShapeType_TextOnRing,
                            Escher_ShapeType_NotchedCircularArrow,
                            Escher_ShapeType_FlowChartOfflineStorage,
                            Escher_ShapeType_TextPlainText,
                            Escher_ShapeType_TextCanDown,
                            203,
                            1000,
                            0xFFFFFFFF};
  for (uint32_t type : types) {
    Adjusts adjusts;
    Outline o;
    // No value is put into the adjusts, so the getter answers with the default it is handed and
    // records it.
    escher_test::build(&o, type, 21600, 21600, Adjusts::get, &adjusts);
    EXPECT_EQ(o.result, 0) << type;
    EXPECT_TRUE(Wasp_Path_isEmpty(o.path.get())) << type;
    EXPECT_EQ(o.extras, nullptr) << type;
    // An assertion rather than an expectation, because the next two lines read asked[0], which
    // exists only after a call.
    ASSERT_EQ(adjusts.calls, 1) << type;
    EXPECT_EQ(adjusts.asked[0].first, 0);
    EXPECT_EQ(adjusts.asked[0].second, 10800.0);
  }
}

// The default is checked along two routes that have to agree: the public lookup, and the value
// makePath hands to the getter for index 0.
TEST(EscherPathTest, TheFirstAdjustIsAskedWithTheDefaultOfItsType) {
  const struct {
    uint32_t type;
    int32_t expected;
  } cases[] = {
      {Escher_ShapeType_NotPrimitive, 10800},
      {Escher_ShapeType_Rect, 10800},
      {Escher_ShapeType_RoundRect, 3600},
      {Escher_ShapeType_Plaque, 3600},
      {Escher_ShapeType_Parallelogram, 5400},
      {Escher_ShapeType_Sun, 5400},
      {Escher_ShapeType_HomePlate, 16200},
      {Escher_ShapeType_NotchedRightArrow, 16200},
      {Escher_ShapeType_NoSmoking, 2700},
      {Escher_ShapeType_BracePair, 2700},
      {Escher_ShapeType_FoldedCorner, 19000},
      {Escher_ShapeType_LeftBracket, 1800},
      {Escher_ShapeType_DoubleWave, 1800},
      {Escher_ShapeType_LeftUpArrow, 9257},
      {Escher_ShapeType_BentUpArrow, 9257},
      {Escher_ShapeType_BentArrow, 15120},
      {Escher_ShapeType_BlockArc, -11796480},
      {Escher_ShapeType_SmileyFace, 17520},
      {Escher_ShapeType_EllipseRibbon, 5505},
      {Escher_ShapeType_EllipseRibbon2, 5505},
      {Escher_ShapeType_LeftRightUpArrow, 6480},
      {Escher_ShapeType_Star4, 8100},
      {Escher_ShapeType_ActionButtonBlank, 1350},
      {Escher_ShapeType_ActionButtonMovie, 1350},
      {Escher_ShapeType_HostControl, 10800},
      {Escher_ShapeType_TextBox, 10800},
      {203, 10800},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Escher_getDefaultAdjust(c.type), c.expected) << c.type;
    Adjusts adjusts;
    Outline o;
    // The box is 100 by 100 on purpose: the defaults are not scaled to it, so a RoundRect still
    // asks with 3600.
    escher_test::build(&o, c.type, 100, 100, Adjusts::get, &adjusts);
    // At least one call, not exactly one, since an outline may read further adjusts after the
    // first; only the first is compared here.
    ASSERT_GE(adjusts.calls, 1);
    EXPECT_EQ(adjusts.asked[0].first, 0);
    EXPECT_EQ(adjusts.asked[0].second, double(c.expected)) << c.type;
  }
}

// The getter's answer becomes an integer by truncation toward zero, and outside values stay in range.
TEST(EscherPathTest, AdjustsAreTruncatedAndHeldToTheIntegerRange) {
  // Covers truncation on both sides of zero (2.9 to 2, -2.9 to -2, -0.5 to 0), the clamp at both
  // ends of int32_t, and NaN, which has to be caught before the conversion because converting it
  // to an integer is undefined in C++.
  const struct {
    double given;
    int32_t read;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {NAN, 0}, {-0.5, 0}};
  for (const auto &c : cases) {
    Adjusts adjusts;
    // Index 3 is set while 7 is passed as the default. None of the expected values is 7, so a
    // default that slipped through in place of the given value would show.
    adjusts.put(3, c.given);
    // Zero-initialised, with just the getter and its context filled in; readAdjust needs no other
    // field.
    escher::PathBuild b = {};
    b.getAdjust = Adjusts::get;
    b.adjustContext = &adjusts;
    EXPECT_EQ(escher::readAdjust(b, 3, 7), c.read) << c.given;
  }
  // Without a getter the default comes back unchanged, so an outline can be built with a null
  // getter.
  escher::PathBuild none = {};
  EXPECT_EQ(escher::readAdjust(none, 3, 7), 7) << "no getter: the default";
}

// A min-scaled adjust is measured against the shorter side and used on both axes, which keeps
// corners and insets equally deep. In 43200 by 21600 the value 3600 gives 3600 on x, where scaling
// by its own side would give 7200.
TEST(EscherPathTest, MinScaledAdjustsTakeTheSmallerAxisWithEachAxisSign) {
  const struct {
    int32_t width, height, a;
    escher::Scaled expected;
  } cases[] = {
      {43200, 21600, 3600, {3600, 3600}},     {21600, 43200, 3600, {3600, 3600}},
      {43200, -21600, 3600, {3600, -3600}},   {-43200, 21600, 3600, {-3600, 3600}},
      {-43200, -21600, 3600, {-3600, -3600}}, {21600, 21600, -3600, {-3600, -3600}},
      {21600, -21600, 3600, {3600, -3600}},   {0, 21600, 3600, {0, 0}},
  };
  // The signs come from the box and from the adjust: a negative side turns its own axis, a
  // negative adjust turns both. A side of 0 is the shortest possible and makes both results 0.
  for (const auto &c : cases) {
    escher::PathBuild b = {};
    b.width = c.width;
    b.height = c.height;
    // The build record is filled by hand here, so its sign must be set too: 1 when both sides
    // point the same way, -1 otherwise. Two negative sides therefore count as 1.
    b.sign = (c.width > 0) == (c.height > 0) ? 1 : -1;
    escher::Scaled s = escher::minScaled(b, c.a);
    EXPECT_EQ(s.x, c.expected.x) << c.width << " x " << c.height;
    EXPECT_EQ(s.y, c.expected.y) << c.width << " x " << c.height;
  }
}

// scaleBy multiplies by the side and divides by 21600, so 21600 stands for the full side and 10800
// for half of it. The product has to be formed in a wider type: 21600 times INT32_MAX does not fit
// 32 bits although the result does.
TEST(EscherPathTest, ScalingKeepsTheWholeIntegerRange) {
  EXPECT_EQ(escher::scaleBy(21600, INT32_MAX), INT32_MAX);
  EXPECT_EQ(escher::scaleBy(10800, INT32_MIN), INT32_MIN / 2);
  EXPECT_EQ(escher::scaleBy(-7, 21600), -7);
  EXPECT_EQ(escher::scaleBy(1, 21599), 0) << "truncated toward zero";
  EXPECT_EQ(escher::scaleBy(-1, 21599), 0) << "truncated toward zero";
  // Here the product is near 2^92 and overflows even 64 bits. The expected value is worked out in
  // 128 bits and then cut to its low 32 bits, so scaleBy has to keep the full product up to the
  // division and narrow last.
  EXPECT_EQ(escher::scaleBy(INT64_MAX / 4, INT32_MAX),
            int32_t(static_cast<__int128>(INT64_MAX / 4) * INT32_MAX / 21600));
}

// Each new extra path becomes the head and points to the former head, so a walk over the list
// meets the newest first. Code that needs creation order has to reverse it.
TEST(EscherPathTest, ExtraPathsGoToTheHeadOfTheList) {
  Escher_ExtraPath *list = nullptr;
  Escher_ExtraPath *first = Escher_addExtraPath(&list, Escher_ExtraPath_Shaded, 72089);
  Escher_ExtraPath *second = Escher_addExtraPath(&list, Escher_ExtraPath_Line, -1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The call changes the caller's list pointer as well as returning the new element; the two are
  // the same after a push.
  EXPECT_EQ(list, second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(first->next, nullptr);
  // Checked as plain numbers, so that a reordering of the enumerators Escher_ExtraPath_Shaded (0)
  // and Escher_ExtraPath_Line (1) is noticed.
  EXPECT_EQ(first->kind, 0);
  EXPECT_EQ(first->shade, 72089);
  EXPECT_EQ(second->kind, 1);
  EXPECT_EQ(second->shade, -1);
  EXPECT_TRUE(Wasp_Path_isEmpty(first->path));
  EXPECT_EQ(first->path->resolution, 0x10000);
  // One call on the head releases both elements, since the second links to the first. Neither
  // pointer may be used afterwards.
  Escher_destroyExtraPaths(list);
  // An empty list is a null pointer, so destroying it has to be a harmless no-op; the destructor
  // of Outline relies on that for outlines without extra paths.
  Escher_destroyExtraPaths(nullptr);
  EXPECT_EQ(Escher_addExtraPath(nullptr, 0, 0), nullptr) << "no list to push onto";
}

// The shade is an integer cut off, not rounded: 65536 * 0.8 is 52428.8 and gives 52428, 65536 *
// 1.1 is 72089.6 and gives 72089. Products beyond int32_t stay at its limit instead of wrapping.
TEST(EscherPathTest, ShadesAreTheUnitTimesTheFactorTruncated) {
  const struct {
    int32_t unit;
    double factor;
    int32_t shade;
  } cases[] = {{65536, 0.8, 52428},  {65536, 1.1, 72089},         {100000, 1.2, 120000},
               {100000, 0.9, 90000}, {INT32_MAX, 1.2, INT32_MAX}, {INT32_MIN, 1.1, INT32_MIN}};
  for (const auto &c : cases) {
    Escher_ExtraPath *list = nullptr;
    escher::PathBuild b = {};
    b.unit = c.unit;
    // The record holds the address of the list head, so the new element lands in the local list,
    // which this test then has to destroy.
    b.extraPaths = &list;
    Escher_ExtraPath *e = escher::addShadedPath(b, c.factor);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, 0);
    EXPECT_EQ(e->shade, c.shade) << c.unit << " x " << c.factor;
    Escher_destroyExtraPaths(list);
  }
}

// Lets the first, second and third allocation of one call fail in turn. Whatever was made before
// the failure must be released again and the list head left alone.
TEST(EscherPathTest, AnExtraPathThatCannotBeMadeLeavesTheListAsItWas) {
  for (uint64_t failAt = 1; failAt <= 3; ++failAt) {
    // Read before the fault is armed, so that the comparison after the call covers just what the
    // call itself allocated.
    uint64_t before = Pal_MemFault_liveBytes();
    Escher_ExtraPath *list = nullptr;
    Pal_MemFault_arm(failAt);
    Escher_ExtraPath *e = Escher_addExtraPath(&list, 0, 0);
    // Disarmed straight after the call, so that the cleanup and the checks run without a pending
    // fault. The returned count tells whether the chosen allocation was reached at all.
    uint64_t asked = Pal_MemFault_disarm();
    // Fewer requests than failAt means the fault never struck: the call must have succeeded, and
    // higher numbers would show nothing new.
    if (asked < failAt) {
      ASSERT_NE(e, nullptr) << "every allocation succeeded";
      Escher_destroyExtraPaths(list);
      break;
    }
    EXPECT_EQ(e, nullptr) << failAt;
    EXPECT_EQ(list, nullptr) << failAt;
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << failAt;
  }
}

// A command-table outline whose path cannot grow stops with 1 at the failing operation, keeping what it
// built.
TEST(EscherPathTest, AFailingPathOperationEndsTheOutlineWithItsError) {
  // An undisturbed build of the same outline gives the length to compare with: 28 points and a
  // close, 29 elements.
  PathPtr reference;
  ASSERT_EQ(Escher_makePath(nullptr, Escher_ShapeType_IrregularSeal2, 21600, 21600, nullptr, nullptr, 65536,
                            reference.get(), nullptr),
            0);
  size_t full = escher_test::elementsOf(reference.get()).size();
  bool failed = false;
  // Moves the failure along the allocations until a build gets through without meeting it; eight
  // is just an upper bound for the search.
  for (uint64_t failAt = 1; failAt <= 8; ++failAt) {
    // Created before the fault is armed, so the allocations of the path object itself are not
    // counted.
    PathPtr path;
    Pal_MemFault_arm(failAt);
    long err = Escher_makePath(nullptr, Escher_ShapeType_IrregularSeal2, 21600, 21600, nullptr, nullptr, 65536,
                               path.get(), nullptr);
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < failAt) break;
    failed = true;
    EXPECT_EQ(err, 1) << failAt;
    size_t built = escher_test::elementsOf(path.get()).size();
    // The path is left partly built, not rolled back: there are elements, but fewer than in the
    // full outline. A caller that sees the error must not take the path for a complete shape.
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, full);
  }
  // Without this check the test would pass silently if the first round already broke out of the
  // loop.
  EXPECT_TRUE(failed) << "the path never had to grow";
}

// The sweep of a path's cubic arc pieces about a centre, in degrees, counter-clockwise positive.
double sweepOf(const std::vector<Element> &elements, double cx, double cy) {
  // Adds up the signed turn from the end of one element to the end of the next, so a sweep beyond
  // 180 degrees is seen as such, which the two end points alone could not tell.
  double total = 0;
  Wasp_Point last = {0, 0};
  bool have = false;
  for (const Element &e : elements) {
    // A close has no points; skipping it keeps the last end point and avoids back() on an empty
    // vector.
    if (e.points.empty()) continue;
    Wasp_Point end = e.points.back();
    // Moves and lines only set the starting point of the next piece, so a line that leads to the
    // arc adds nothing to the sweep.
    if (have && e.tag == Wasp_Path_Cubic) {
      double a = std::atan2(last.y - cy, last.x - cx), b = std::atan2(end.y - cy, end.x - cx);
      double d = (b - a) * 180 / M_PI;
      // atan2 jumps at 180 degrees, so the difference is brought back into -180 to 180: from 170
      // to -170 is -340, which becomes 20. This holds as long as no single cubic turns by more
      // than half a circle.
      if (d > 180) d -= 360;
      if (d < -180) d += 360;
      total += d;
    }
    last = end;
    have = true;
  }
  return total;
}

// The two rays are the same for both arcs and the last argument alone picks the direction: false
// takes the short way of 90 degrees counter-clockwise, true the remaining 270 clockwise. Together
// they make the full ellipse, hence the difference of 360.
TEST(EscherPathTest, ClockwiseAndCounterClockwiseArcsOverTheSameRaysAreComplementary) {
  const BoundingBox box = {0, 0, 21600, 21600};
  PathPtr ccw, cw;
  // From the ray to the right to the ray upwards.
  ASSERT_EQ(escher::arc(ccw.get(), &box, 21600, 10800, 10800, 21600, false), 0);
  ASSERT_EQ(escher::arc(cw.get(), &box, 21600, 10800, 10800, 21600, true), 0);
  auto a = escher_test::elementsOf(ccw.get()), b = escher_test::elementsOf(cw.get());
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  double sa = sweepOf(a, 10800, 10800), sb = sweepOf(b, 10800, 10800);
  EXPECT_NEAR(sa, 90, 1);
  EXPECT_NEAR(sb, -270, 1);
  EXPECT_NEAR(sa - sb, 360, 1);
  // Both start at the right end and finish at the top.
  for (const auto *e : {&a, &b}) {
    // On an empty path the arc opens with a move to its start; compare the next test, where a
    // current point exists.
    EXPECT_EQ(e->front().tag, Wasp_Path_Move);
    EXPECT_NEAR(e->front().points[0].x, 21600, 1);
    EXPECT_NEAR(e->front().points[0].y, 10800, 1);
    EXPECT_NEAR(e->back().points.back().x, 10800, 1);
    EXPECT_NEAR(e->back().points.back().y, 21600, 1);
  }
  // The clockwise one passes through the bottom; the counter-clockwise one stays in the upper right.
  bool bottom = false;
  // y grows upwards here, so the bottom of the ellipse is (10800, 0). It must turn up among the
  // points within one unit, since the arc's ends are rounded to integers.
  for (const Element &e : b)
    for (const Wasp_Point &p : e.points) bottom |= std::abs(p.x - 10800) <= 1 && std::abs(p.y) <= 1;
  EXPECT_TRUE(bottom) << describe(b);
  // Control points are tested as well as end points, and a cubic lies within the hull of its four
  // points, so the whole curve stays in that quarter.
  for (const Element &e : a)
    for (const Wasp_Point &p : e.points) EXPECT_TRUE(p.x >= 10799 && p.y >= 10799) << describe(a);
}

// The arc is appended: elements already in the path keep their places and values, which matters
// for outlines that join arcs and lines into one subpath.
TEST(EscherPathTest, AClockwiseArcLeavesThePathBeforeItAsItWas) {
  // Centred on the origin, so the angles can be measured about (0, 0).
  const BoundingBox box = {-10800, -10800, 10800, 10800};
  PathPtr path;
  ASSERT_EQ(Wasp_Path_moveTo(path.get(), 0, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path.get(), 500, 700), 0);
  ASSERT_EQ(escher::arc(path.get(), &box, 0, 10800, 10800, 0, true), 0);
  auto e = escher_test::elementsOf(path.get());
  // Two elements from before, the joining line and at least one cubic; the checks below index the
  // first three.
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(describe({e[0], e[1]}), "M 0,0; L 500,700; ");
  EXPECT_EQ(describe({e[2]}), "L 0,10800; ") << "a line from the current point to the arc's start";
  EXPECT_NEAR(sweepOf(e, 0, 0), -90, 1);
}

// Inscribing maps a source box onto 0 to width and 0 to height. The mode picks the source: the
// path's own bounds, -10800 to 10800, or 0 to 21600. Mode 7 is a number outside the three named
// ones and behaves like the standard box.
TEST(EscherPathTest, InscribingFillsTheBoxFromEachSourceBox) {
  const struct {
    int32_t mode;
    std::vector<Wasp_Point> shape;  // a polygon whose bounds are the mode's source box
  } cases[] = {
      {escher::kInscribeBounds, {{-300, 50}, {900, 50}, {900, 2050}, {-300, 2050}}},
      {escher::kInscribePolar, {{-10800, -10800}, {10800, -10800}, {10800, 10800}, {-10800, 10800}}},
      {escher::kInscribeStandard, {{0, 0}, {21600, 0}, {21600, 21600}, {0, 21600}}},
      {7, {{0, 0}, {21600, 0}, {21600, 21600}, {0, 21600}}},
  };
  // The negative height checks that the result follows the sign of the box. The last one is
  // 4572000 wide, where a coordinate of 21600 times the side no longer fits 32 bits.
  const struct {
    int32_t width, height;
  } boxes[] = {{21600, 21600}, {1000, 500}, {1000, -500}, {914400 * 5, 914400 * 2}};
  for (const auto &c : cases) {
    for (const auto &box : boxes) {
      for (bool flip : {false, true}) {
        PathPtr path;
        ASSERT_EQ(Wasp_Path_moveTo(path.get(), c.shape[0].x, c.shape[0].y), 0);
        for (size_t i = 1; i < c.shape.size(); ++i)
          ASSERT_EQ(Wasp_Path_lineTo(path.get(), c.shape[i].x, c.shape[i].y), 0);
        ASSERT_EQ(Wasp_Path_close(path.get()), 0);
        // Rewrites the points of the path in place. With the bounds mode in a box of 1000 by 500,
        // the corner (900, 50) goes to (1000, 0), or to (1000, 500) when flipped.
        escher::inscribe_shape(nullptr, path.get(), box.width, box.height, c.mode, flip);
        auto points = escher_test::pointsOf(escher_test::elementsOf(path.get()));
        // One move and three lines; the close adds no point. The count is asserted because the
        // loop below indexes four points.
        ASSERT_EQ(points.size(), 4u);
        // The first corner is the source box's minimum x and y; flipped, its y goes to the far edge.
        const Wasp_Point expected[] = {{0, flip ? box.height : 0},
                                       {box.width, flip ? box.height : 0},
                                       {box.width, flip ? 0 : box.height},
                                       {0, flip ? 0 : box.height}};
        for (int i = 0; i < 4; ++i) {
          EXPECT_NEAR(points[i].x, expected[i].x, 1) << c.mode << " corner " << i << " box " << box.width;
          EXPECT_NEAR(points[i].y, expected[i].y, 1) << c.mode << " corner " << i << " box " << box.height;
        }
      }
    }
  }
}

// An empty path has no bounds to take a source box from, so this mode has to stop before it
// divides by their size.
TEST(EscherPathTest, InscribingAnEmptyPathLeavesItEmpty) {
  PathPtr path;
  escher::inscribe_shape(nullptr, path.get(), 1000, 1000, escher::kInscribeBounds, false);
  EXPECT_TRUE(Wasp_Path_isEmpty(path.get()));
}

// A shape record whose property set holds the given numbers.
struct ShapeWith {
  // Owns the property set that the record points to, so the object has to outlive each use of its
  // shape.
  Escher_Shape shape = {};
  explicit ShapeWith(std::vector<std::pair<uint32_t, uint32_t>> numbers) {
    shape.properties = Escher_Properties_allocate(8);
    // Values are stored as unsigned 32-bit numbers; a negative adjust is passed as its bit
    // pattern, as in uint32_t(-500).
    for (auto [id, value] : numbers) EXPECT_EQ(Escher_Properties_addPropertyNumber(shape.properties, id, value), 0);
  }
  ~ShapeWith() { Escher_Properties_destroy(shape.properties); }
};

// The coordinate range the vertices are written in, with y growing downwards from top to bottom.
struct Geometry {
  int32_t left, top, right, bottom;
};
// The range that also applies to a freeform whose properties name no geometry box, as the freeform
// drawing test below shows.
constexpr Geometry kDefaultGeometry = {0, 0, 21600, 21600};

// The points arrive by value, are changed in place and returned, so the caller's list stays as it
// was.
std::vector<int32_t> mapFreeform(const Escher_Shape *shape, Geometry g, int32_t width, int32_t height,
                                 std::vector<int32_t> points, int32_t resolve = 1) {
  // Filled by position: the shape, the target size, then left, top, right, bottom. A change in the
  // field order of FreeformContext has to be followed here.
  escher::FreeformContext f = {shape, width, height, g.left, g.top, g.right, g.bottom};
  escher::adjustFreeformCoords(points.data(), int32_t(points.size() / 2), &f, resolve);
  return points;
}

TEST(EscherPathTest, FreeformCoordinatesMapFromTheGeometryBoxWithYTurnedUp) {
  const struct {
    Geometry geometry;
    int32_t width, height;
    std::vector<int32_t> given, mapped;
  } cases[] = {
      {kDefaultGeometry, 100, 50, {0, 0, 21600, 21600, 10800, 5400}, {0, 50, 100, 0, 50, 37}},
      {{100, 200, 300, 600}, -1000, 400, {100, 200, 300, 600, 200, 400}, {0, 400, -1000, 0, -500, 200}},
      // An empty range on an axis makes every coordinate on it 0.
      {{0, 0, 0, 21600}, 100, 50, {0, 0, 21600, 10800}, {0, 50, 0, 25}},
      {{0, 21600, 21600, 21600}, 100, 50, {21600, 0, 10800, 21600}, {100, 0, 50, 0}},
      // The products are taken in 64 bits before the division.
      {kDefaultGeometry, 2147483647, -2147483647, {21600, 0}, {2147483647, -2147483647}},
      {{-2147483647, -2147483647, 2147483647, 2147483647}, 1000, 1000, {2147483647, 2147483647}, {1000, 0}},
  };
  // x is measured from the left edge and y from the bottom edge, and the truncation comes after
  // that subtraction. For y 5400 in a height of 50 this is (21600 - 5400) * 50 / 21600 = 37.5, cut
  // to 37; scaling first and subtracting from 50 would give 38.
  for (const auto &c : cases) EXPECT_EQ(mapFreeform(nullptr, c.geometry, c.width, c.height, c.given), c.mapped);
}

// With resolving on, a negative coordinate is not a position but a reference: its low byte is the
// index of an adjust value. The value found replaces it, is held to the geometry box and is then
// mapped like a plain coordinate. An absent adjust, or no shape at all, counts as 10800.
TEST(EscherPathTest, NegativeFreeformCoordinatesNameAdjustValues) {
  ShapeWith noAdjusts({});
  // Adjust 2 lies above a 21600 box and adjust 0 below it, so the two reach the upper and the
  // lower clamp.
  ShapeWith adjust2({{Escher_Prop_adjustValue + 2, 30000}, {Escher_Prop_adjustValue, uint32_t(-500)}});
  ShapeWith inRange({{Escher_Prop_adjustValue + 2, 7000}});
  const int32_t named2 = -2147483646;  // sign bit set, low byte 2
  const struct {
    const Escher_Shape *shape;
    Geometry geometry;
    std::vector<int32_t> given, mapped;
  } cases[] = {
      // In a 21600 box the mapping keeps shape units, so the resolved value shows as it is (y turned up).
      {&noAdjusts.shape, kDefaultGeometry, {named2, named2}, {10800, 10800}},
      {nullptr, kDefaultGeometry, {named2, 0}, {10800, 21600}},
      {&adjust2.shape, kDefaultGeometry, {named2, 0}, {21600, 21600}},
      {&adjust2.shape, kDefaultGeometry, {0, named2}, {0, 0}},
      {&inRange.shape, kDefaultGeometry, {named2, named2}, {7000, 14600}},
      // Adjust 0 of -500 is held to the lower bound.
      {&adjust2.shape, kDefaultGeometry, {int32_t(0x80000000), 0}, {0, 21600}},
      // Held to the geometry box: upper bound first, then lower, so an inverted box ends at its lower bound.
      {&adjust2.shape, {0, 0, 21600, 21600 * 2}, {0, named2}, {0, 6600}},
      {&inRange.shape, {10000, 0, 5000, 21600}, {named2, 0}, {0, 21600}},
  };
  // In the box twice as high, 30000 is within range and maps to (43200 - 30000) * 21600 / 43200 =
  // 6600. In the inverted box from 10000 to 5000, the value 7000 is first lowered to 5000 and then
  // raised to 10000, the left edge, which maps to 0.
  for (const auto &c : cases)
    EXPECT_EQ(mapFreeform(c.shape, c.geometry, 21600, 21600, c.given), c.mapped) << c.given[0] << ", " << c.given[1];
  // Without resolving, a negative coordinate is only mapped.
  EXPECT_EQ(mapFreeform(&adjust2.shape, kDefaultGeometry, 21600, 21600, {-100, -100}, 0),
            (std::vector<int32_t>{-100, 21700}));
}

// Covers a property set without the two arrays and a missing shape. Both give result 0 and an
// empty path, so a caller cannot tell them from an error by the result, only by the empty path.
TEST(EscherPathTest, AFreeformWithoutVerticesOrSegmentsDrawsNothing) {
  ShapeWith none({});
  const Escher_Shape *shapes[] = {&none.shape, nullptr};
  for (const Escher_Shape *shape : shapes) {
    Outline o;
    // For a freeform the context argument carries the shape record and the getter stays null. The
    // cast is needed because the context is a plain void pointer.
    o.result = Escher_makePath(nullptr, Escher_ShapeType_NotPrimitive, 1000, 1000, nullptr,
                               const_cast<Escher_Shape *>(shape), 65536, o.path.get(), &o.extras);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(Wasp_Path_isEmpty(o.path.get()));
  }
}

// A freeform shape: its vertices as 16-bit or 32-bit pairs, its segment words and further numbers.
struct Freeform {
  // Owns its property set like ShapeWith, but with the vertex and segment arrays that a freeform
  // is drawn from.
  Escher_Shape shape = {};
  Freeform(const std::vector<int32_t> &vertices, bool wide, const std::vector<uint16_t> &segments,
           std::vector<std::pair<uint32_t, uint32_t>> numbers = {}) {
    shape.properties = Escher_Properties_allocate(8);
    std::string bytes;
    for (int32_t v : vertices) bytes += wide ? escher_test::le32(uint32_t(v)) : escher_test::le16(uint32_t(v));
    // One array element is a whole x y pair, 8 bytes wide or 4, which is why the count passed
    // below is half the number of values.
    uint32_t size = wide ? 8 : 4;
    EXPECT_EQ(Escher_Properties_addPropertyArray(shape.properties, Escher_Prop_pVertices, uint32_t(vertices.size() / 2),
                                                 size, bytes.data()),
              0);
    EXPECT_EQ(Escher_Properties_addPropertyArray(shape.properties, Escher_Prop_pSegmentInfo, uint32_t(segments.size()),
                                                 2, segments.data()),
              0);
    // Optional extras such as the geometry box or adjust values.
    for (auto [id, value] : numbers) EXPECT_EQ(Escher_Properties_addPropertyNumber(shape.properties, id, value), 0);
  }
  ~Freeform() { Escher_Properties_destroy(shape.properties); }
  // Builds the outline anew on each call and returns it as text. A freeform makes no extra paths,
  // which is checked here for each caller; the result code is handed out only when asked for.
  std::string outline(int32_t width, int32_t height, long *result = nullptr) {
    Outline o;
    o.result = Escher_makePath(nullptr, Escher_ShapeType_NotPrimitive, width, height, nullptr, &shape, 65536,
                               o.path.get(), &o.extras);
    if (result != nullptr) *result = o.result;
    EXPECT_EQ(o.extras, nullptr);
    return describe(o.elements());
  }
};

// Segment words: the command in bits 13 to 15, the count below it.
constexpr uint16_t kMove = 0x4000, kClose = 0x6001, kEndSegment = 0x8000;
// The line command is 0, so the word equals its count, and each line takes one vertex. kMove takes
// one vertex although its count is 0, while kClose takes none although its count is 1.
constexpr uint16_t line(uint16_t n) { return n; }
// The count is in curves, not points: each one takes three vertices, two controls and the end, so
// a move and curve(1) use up four.
constexpr uint16_t curve(uint16_t n) { return uint16_t(0x2000 | n); }

// In a box of 100 by 50 the default range maps y 0 to 50 and y 21600 to 0. In the adjust case,
// 5400 gives x 25, 30000 is held to 21600 and gives y 0, and the absent adjust 3 counts as 10800
// and gives y 25.
TEST(EscherPathTest, AFreeformDrawsItsSegmentsInTheUpwardFrame) {
  const struct {
    const char *what;
    std::vector<int32_t> vertices;
    bool wide;
    std::vector<uint16_t> segments;
    std::vector<std::pair<uint32_t, uint32_t>> numbers;
    const char *expected;
  } cases[] = {
      {"16-bit vertices",
       {0, 0, 21600, 0, 21600, 21600},
       false,
       {kMove, line(2), kClose, kEndSegment},
       {},
       "M 0,50; L 100,50; L 100,0; Z; "},
      {"a line opens its own subpath", {0, 0, 21600, 21600}, false, {line(1), kEndSegment}, {}, "M 0,50; L 100,0; "},
      {"a geometry box of its own",
       {10, 10, 30, 10, 30, 20},
       true,
       {kMove, line(2), kClose},
       {{Escher_Prop_geoLeft, 10}, {Escher_Prop_geoTop, 10}, {Escher_Prop_geoRight, 30}, {Escher_Prop_geoBottom, 20}},
       "M 0,50; L 100,50; L 100,0; Z; "},
      {"32-bit vertices naming adjusts, the missing one the middle",
       {int32_t(0x80000000), int32_t(0x80000001), 21600, int32_t(0x80000003)},
       true,
       {kMove, line(1)},
       {{Escher_Prop_adjustValue, 5400}, {Escher_Prop_adjustValue + 1, 30000}},
       "M 25,0; L 100,25; "},
      {"curves, their points mapped",
       {0, 0, 0, 21600, 21600, 21600, 21600, 0},
       false,
       {kMove, curve(1), kEndSegment},
       {},
       "M 0,50; B 0,0 100,0 100,50; "},
      {"segments past the vertices stop quietly",
       {0, 0, 21600, 0},
       false,
       {kMove, line(5), line(3), kClose},
       {},
       "M 0,50; L 100,50; Z; "},
      {"an end with nothing drawn goes on",
       {0, 0, 21600, 0},
       false,
       {kEndSegment, kMove, line(1)},
       {},
       "M 0,50; L 100,50; "},
      {"the end stops the walk",
       {0, 0, 21600, 0, 0, 21600},
       false,
       {kMove, line(1), kEndSegment, line(1)},
       {},
       "M 0,50; L 100,50; "},
  };
  for (const auto &c : cases) {
    Freeform f(c.vertices, c.wide, c.segments, c.numbers);
    // Starts at -1 so that a result that was never written does not pass for success.
    long result = -1;
    EXPECT_EQ(f.outline(100, 50, &result), c.expected) << c.what;
    EXPECT_EQ(result, 0) << c.what;
  }
}

// The freeform counterpart of the failing table outline: the error 1 comes back and the part
// already drawn stays in the path.
TEST(EscherPathTest, AFreeformWhosePathCannotGrowStopsWithItsError) {
  std::vector<int32_t> vertices;
  // The largest coordinates are 9900 and 4950, so they fit the 16-bit vertices. The point of the
  // hundred vertices is their number, which forces the path to grow.
  for (int i = 0; i < 100; ++i) vertices.insert(vertices.end(), {i * 100, i * 50});
  // One move and 99 lines use up the hundred vertices exactly.
  Freeform f(vertices, false, {kMove, line(99)});
  bool failed = false;
  for (uint64_t failAt = 1; failAt <= 4; ++failAt) {
    PathPtr path;
    Pal_MemFault_arm(failAt);
    long result = Escher_makePath(nullptr, Escher_ShapeType_NotPrimitive, 1000, 1000, nullptr, &f.shape, 65536,
                                  path.get(), nullptr);
    // The fault was not reached, so this build and later ones would succeed; the search ends here.
    if (Pal_MemFault_disarm() < failAt) break;
    failed = true;
    EXPECT_EQ(result, 1) << failAt;
    EXPECT_FALSE(Wasp_Path_isEmpty(path.get())) << "what was built stays";
  }
  // Makes sure that at least one round really failed, so the expectations in the loop were put to
  // use.
  EXPECT_TRUE(failed);
}

}  // namespace
