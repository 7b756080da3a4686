// The fixed outlines of the Office Art shape types and their interpreter: each table is an operation code
// followed by its operands, in 2^-24 of the box, y counted upwards.
#include "escher_path_tables.h"

#include <span>

#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace escher {
namespace {

// The full width or height in table operands.
constexpr int32_t kTableOne = 1 << 24;

// clang-format off
constexpr int32_t kRectangle[] = {'M', 0, 0, 'L', 16777216, 0, 'L', 16777216, 16777216, 'L', 0, 16777216, 'F'};
// Four quarter arcs that end on the point they start from, (0, 1/2). Control points sit 0.5523 of
// a radius from the ends of an arc, the usual cubic fit of a circle: 13021509 - 8388608 = 4632901,
// and 4632901 / 8388608 = 0.5523. There is no ending code, so the array can only be a leading
// piece; the second piece of the table has to supply the ending.
constexpr int32_t kEllipseArcs[] = {
    'M', 0, 8388608, 'B', 0, 3755707, 3755707, 0, 8388608, 0,
    'B', 13021509, 0, 16777216, 3755707, 16777216, 8388608,
    'B', 16777216, 13021509, 13021509, 16777216, 8388608, 16777216, 'B', 3755707, 16777216, 0, 13021509, 0, 8388608
};
constexpr int32_t kDiamond[] = {
    'M', 8388608, 0, 'L', 16777216, 8388608, 'L', 8388608, 16777216, 'L', 0, 8388608, 'F'
};
// Ends with 'E' and not 'F', because closing would add a stroke back over the line to its start.
constexpr int32_t kDiagonalLine[] = {'M', 0, 16777216, 'L', 16777216, 0, 'E'};
constexpr int32_t kRtTriangle[] = {'M', 0, 0, 'L', 16777216, 0, 'L', 0, 16777216, 'F'};
// The coordinates are fifths of the box cut to whole numbers: 3355443 is 0.2, 10066329 is 0.6 and
// 13421772 is 0.8 of 16777216.
constexpr int32_t kPentagon[] = {
    'M', 3355443, 0, 'L', 13421772, 0, 'L', 16777216, 10066329, 'L', 8388608, 16777216, 'L', 0, 10066329, 'F'
};
// 'C' closes the box and lets the run go on, where 'F' would stop it. The bars at 1/8 and 7/8 of
// the width follow as open figures, so the table ends with 'E'.
constexpr int32_t kFlowChartPredefinedProcess[] = {
    'M', 0, 0, 'L', 16777216, 0, 'L', 16777216, 16777216, 'L', 0, 16777216, 'C', 'M', 2097152, 0,
    'L', 2097152, 16777216, 'M', 14680064, 0, 'L', 14680064, 16777216, 'E'
};
// The wavy edge starts at 1/16 of the height and ends at 3/16. Its first control point lies
// outside the box, at -1/8: operands may be negative or exceed 16777216, and nothing clamps them.
constexpr int32_t kFlowChartDocument[] = {
    'M', 0, 1048576, 'B', 6291456, -2097152, 10485760, 3145728, 16777216, 3145728, 'L', 16777216, 16777216,
    'L', 0, 16777216, 'F'
};
constexpr int32_t kFlowChartManualInput[] = {
    'M', 0, 13631488, 'L', 0, 0, 'L', 16777216, 0, 'L', 16777216, 16777216, 'F'
};
constexpr int32_t kFlowChartOffpageConnector[] = {
    'M', 0, 16777216, 'L', 0, 3355443, 'L', 8388608, 0, 'L', 16777216, 3355443, 'L', 16777216, 16777216, 'F'
};
// The diamond comes back to its first corner with a plain line instead of a close, so the pen
// stands at the left corner and the last line can cross to the right one.
constexpr int32_t kFlowChartSort[] = {
    'M', 0, 8388608, 'L', 8388608, 16777216, 'L', 16777216, 8388608, 'L', 8388608, 0, 'L', 0, 8388608,
    'L', 16777216, 8388608, 'E'
};
// Used as a second piece after kEllipseArcs. It opens with its own 'M' so that its strokes are
// figures apart from the arcs, and its 'E' ends the whole table.
constexpr int32_t kOrCross[] = {
    'M', 0, 8388608, 'L', 16777216, 8388608, 'M', 8388608, 0, 'L', 8388608, 16777216, 'E'
};
// Coordinates here and in the two seals, the bolt and the heart are whole multiples of 104857,
// which is 2^24 / 160 cut to a whole number. The far edge is therefore 160 * 104857 = 16777120, 96
// short of the full extent: on a width of 1000000 it lands at 999994.
constexpr int32_t kStar[] = {
    'M', 8388560, 16777120, 'L', 10380843, 10380843, 'L', 16777120, 10380843, 'L', 11534270, 6396277,
    'L', 13421696, 0, 'L', 8388560, 3879709, 'L', 3355424, 0, 'L', 5242850, 6396277, 'L', 0, 10380843,
    'L', 6396277, 10380843, 'F'
};
constexpr int32_t kIrregularSeal1[] = {
    'M', 0, 10066272, 'L', 3565138, 10905128, 'L', 314571, 14889694, 'L', 5662278, 11743984, 'L', 6501134, 14994551,
    'L', 8388560, 12268269, 'L', 11324556, 16777120, 'L', 12058555, 12582840, 'L', 14050838, 13316839,
    'L', 12897411, 11009985, 'L', 16357692, 10485700, 'L', 13631410, 8598274, 'L', 16777120, 6501134,
    'L', 13107125, 6710848, 'L', 14050838, 2726282, 'L', 10905128, 5452564, 'L', 10275986, 838856,
    'L', 8178846, 5137993, 'L', 6605991, 0, 'L', 5976849, 4718565, 'L', 3669995, 3145710, 'L', 4403994, 5976849,
    'L', 104857, 5452564, 'L', 2831139, 7654561, 'F'
};
constexpr int32_t kIrregularSeal2[] = {
    'M', 0, 6815705, 'L', 3040853, 7759418, 'L', 943713, 10380843, 'L', 4194280, 10695414, 'L', 3565138, 13945981,
    'L', 6605991, 11848841, 'L', 7549704, 15309122, 'L', 8912845, 13421696, 'L', 11534270, 16777120,
    'L', 11324556, 12268269, 'L', 14050838, 14260552, 'L', 12792554, 11639127, 'L', 16777120, 11534270,
    'L', 13211982, 9437130, 'L', 14155695, 8073989, 'L', 12687697, 7235133, 'L', 14679980, 4613708,
    'L', 11429413, 5662278, 'L', 11639127, 3355424, 'L', 9437130, 4403994, 'L', 9017702, 2097140,
    'L', 7654561, 3355424, 'L', 6710848, 1467998, 'L', 5871992, 2726282, 'L', 3774852, 0, 'L', 3669995, 2621425,
    'L', 943713, 2935996, 'L', 2621425, 4928279, 'F'
};
constexpr int32_t kLightningBolt[] = {
    'M', 0, 13736267, 'L', 6605991, 16777120, 'L', 9961415, 12058555, 'L', 8598274, 11429413,
    'L', 12897411, 7444847, 'L', 11429413, 6815705, 'L', 16777120, 0, 'L', 7759418, 5242850, 'L', 9437130, 5976849,
    'L', 3879709, 9227416, 'L', 5871992, 10275986, 'F'
};
// The control points reach well past the box, up to 181/160 of the height, while the curve stays
// near its edge: seven tenths along the first curve, y is about 159/160. A box taken from the
// control points would be larger than the drawn heart.
constexpr int32_t kHeart[] = {
    'M', 8388560, 0, 'L', 419428, 10905128, 'B', -1572855, 15099408, 4508851, 18979117, 8388560, 15099408,
    'B', 12268269, 18979117, 18349975, 15099408, 16357692, 10905128, 'F'
};
// 'C' followed by 'E' has the same effect as a single 'F': the runner closes the figure and then
// stops.
constexpr int32_t kUturnArrow[] = {
    'M', 0, 0, 'L', 0, 10252726, 'B', 0, 13856110, 3129756, 16777216, 6990495, 16777216,
    'B', 11317267, 16777216, 14447023, 13856110, 14447023, 10252726, 'L', 16777216, 10252726,
    'L', 12116858, 5592396, 'L', 7456528, 10252726, 'L', 9786693, 10252726,
    'B', 9786693, 11282257, 8743441, 12116858, 7456528, 12116858,
    'B', 5912232, 12116858, 4660330, 11282257, 4660330, 10252726, 'L', 4660330, 0, 'C', 'E'
};
constexpr int32_t kFlowChartInternalStorage[] = {
    'M', 0, 0, 'L', 16777216, 0, 'L', 16777216, 16777216, 'L', 0, 16777216, 'C', 'M', 3355443, 0,
    'L', 3355443, 16777216, 'M', 0, 13421772, 'L', 16777216, 13421772, 'E'
};
// The front sheet takes 6/7 of the width (14380470) and 5/6 of the height (13981013) and is
// closed. The two sheets behind it are open strokes along their visible edges, starting and ending
// on the edge of the sheet in front, so a closing code at the end would draw a line across the
// sheets.
constexpr int32_t kFlowChartMultidocument[] = {
    'M', 0, 883011, 'B', 7190235, -1766022, 9586980, 2796202, 14380470, 2796202, 'L', 14380470, 13981013,
    'L', 0, 13981013, 'C', 'M', 14380470, 4194304, 'L', 15578843, 4194304, 'L', 15578843, 15379114,
    'L', 1198372, 15379114, 'L', 1198372, 13981013, 'M', 15578843, 5592405, 'L', 16777216, 5592405,
    'L', 16777216, 16777216, 'L', 2396745, 16777216, 'L', 2396745, 15379114, 'E'
};
// The rounded ends are each one sixth of the width: 2796202 / 16777216 = 0.1667. They are fixed
// shares of the box, so they stretch with it and do not stay circular in a wide or narrow one.
constexpr int32_t kFlowChartTerminator[] = {
    'M', 2796202, 0, 'B', 1251902, 0, 0, 3755707, 0, 8388608,
    'B', 0, 13021509, 1251902, 16777216, 2796202, 16777216, 'L', 13981014, 16777216,
    'B', 15525314, 16777216, 16777216, 13021509, 16777216, 8388608,
    'B', 16777216, 3755707, 15525314, 0, 13981014, 0, 'F'
};
constexpr int32_t kFlowChartManualOperation[] = {
    'M', 0, 16777216, 'L', 3355443, 0, 'L', 13421772, 0, 'L', 16777216, 16777216, 'F'
};
constexpr int32_t kFlowChartPunchedCard[] = {
    'M', 0, 0, 'L', 0, 13421772, 'L', 3355443, 16777216, 'L', 16777216, 16777216, 'L', 16777216, 0, 'F'
};
// The control points at 17322475 and -545259 lie outside the box, but the waves do not leave it.
// Halfway along the upper crest y is 15099495 / 4 + 17322475 * 3 / 4 = 16766730, just under
// 16777216.
constexpr int32_t kFlowChartPunchedTape[] = {
    'M', 0, 15099495, 'B', 2222980, 12876515, 6165628, 12876515, 8388608, 15099495,
    'B', 10611588, 17322475, 14554236, 17322475, 16777216, 15099495, 'L', 16777216, 1677721,
    'B', 14554236, 3900701, 10611588, 3900701, 8388608, 1677721,
    'B', 6165628, -545259, 2222980, -545259, 0, 1677721, 'F'
};
// A second piece after kEllipseArcs. The ends of the cross lie on the ellipse, at its 45 degree
// points: 2456966 / 16777216 = 0.14645, which is (1 - sqrt(1/2)) / 2, and 14320250 is the same
// distance from the far side.
constexpr int32_t kSummingJunctionCross[] = {
    'M', 2456966, 2456966, 'L', 14320250, 14320250, 'M', 14320250, 2456966, 'L', 2456966, 14320250, 'E'
};
// The outline crosses itself in the middle of the box: the second line and the closing line are
// its two diagonals, which leaves two triangles that meet at their tips.
constexpr int32_t kFlowChartCollate[] = {
    'M', 0, 0, 'L', 16777216, 0, 'L', 0, 16777216, 'L', 16777216, 16777216, 'F'
};
constexpr int32_t kFlowChartExtract[] = {'M', 8388608, 16777216, 'L', 0, 0, 'L', 16777216, 0, 'F'};
constexpr int32_t kFlowChartMerge[] = {'M', 8388608, 0, 'L', 0, 16777216, 'L', 16777216, 16777216, 'F'};
// The control points at -908765 pull the left curve out to the edge of the box without passing it:
// halfway along, x is 2796202 / 4 - 908765 * 3 / 4 = 17477, about 0.001 of the width.
constexpr int32_t kFlowChartOnlineStorage[] = {
    'M', 2796202, 0, 'B', -908765, 0, -908765, 16777216, 2796202, 16777216, 'L', 16777216, 16777216,
    'B', 13072249, 16777216, 13072249, 0, 16777216, 0, 'F'
};
constexpr int32_t kFlowChartDelay[] = {
    'M', 0, 16777216, 'L', 0, 0, 'L', 8388608, 0, 'B', 13021509, 0, 16777216, 3755707, 16777216, 8388608,
    'B', 16777216, 13021509, 13021509, 16777216, 8388608, 16777216, 'F'
};
// The last curve ends at 0.9 of the width, and 'F' supplies the short line from there to the
// starting point at 16217976, at the same height.
constexpr int32_t kFlowChartMagneticTape[] = {
    'M', 16217976, 3355443, 'L', 16217976, 0, 'L', 8388608, 0, 'B', 3755707, 0, 0, 3755707, 0, 8388608,
    'B', 0, 13021509, 3755707, 16777216, 8388608, 16777216,
    'B', 13021509, 16777216, 16777216, 13021509, 16777216, 8388608,
    'B', 16777216, 5592405, 16777216, 5592405, 15099496, 3355443, 'F'
};
// The first two curves draw the whole lid, then the line and curve run down the left side, round
// the bottom and up the right side. The table must end with 'E': the pen stops at the right end of
// the lid, and a close would draw a line across it to the left end.
constexpr int32_t kFlowChartMagneticDisk[] = {
    'M', 0, 13981014, 'B', 0, 10276047, 16777216, 10276047, 16777216, 13981014,
    'B', 16777216, 17685981, 0, 17685981, 0, 13981014, 'L', 0, 2796202,
    'B', 0, -908765, 16777216, -908765, 16777216, 2796202, 'L', 16777216, 13981014, 'E'
};
// The same construction as the disk turned on its side, with the lid at the right. 'E' again
// avoids a closing line across the lid.
constexpr int32_t kFlowChartMagneticDrum[] = {
    'M', 13981014, 0, 'B', 10276047, 0, 10276047, 16777216, 13981014, 16777216,
    'B', 17685981, 16777216, 17685981, 0, 13981014, 0, 'L', 2796202, 0,
    'B', -908765, 0, -908765, 16777216, 2796202, 16777216, 'L', 13981014, 16777216, 'E'
};
constexpr int32_t kFlowChartDisplay[] = {
    'M', 2796202, 0, 'L', 0, 8388608, 'L', 2796202, 16777216, 'L', 13981014, 16777216,
    'B', 17685981, 16777216, 17685981, 0, 13981014, 0, 'F'
};
// clang-format on
constexpr int32_t kEnd[] = {'E'};

// The operands an operation code takes; codes that end the outline take none.
constexpr int operandCount(int32_t code) {
  // Both wellFormed and runCommandTable step through a table by this count, so a new operation
  // needs its count here as well as a case in each of them.
  switch (code) {
    case 'M':
    case 'L':
      return 2;
    case 'B':
      return 6;
    // This covers 'C', which takes no operands but does not end the outline, as well as 'F', 'E'
    // and unknown codes.
    default:
      return 0;
  }
}

// True when every operation of the table has its operands and the table ends with an ending code or, for a
// leading piece, runs on into the next.
constexpr bool wellFormed(std::span<const int32_t> words, bool leading) {
  // For kDiagonalLine, 7 words long, the index goes 0, 3, 6 and then 7 after reading 'E', which
  // equals the size, so the table passes as a single or last piece.
  size_t i = 0;
  while (i < words.size()) {
    int32_t code = words[i];
    // Operands are stepped over unread, so a coordinate that happens to equal a letter code is not
    // taken for an operation.
    i += 1 + size_t(operandCount(code));
    if (i > words.size()) return false;
    // Any code outside these four counts as an ending, just as in the runner's default case. Words
    // after an ending would not be run, so they make the table malformed.
    if (code != 'M' && code != 'L' && code != 'B' && code != 'C') return i == words.size() && !leading;
  }
  // The words ran out on an operation boundary without an ending code. That is right for a leading
  // piece and wrong for one that stands alone or comes last.
  return leading;
}

// The second span stays empty, which is how allWellFormed tells a single piece from a leading one.
// The table holds views and not copies, so the word arrays must outlive it; the ones here have
// static storage.
constexpr CommandTable table(std::span<const int32_t> words) { return {{words, {}}}; }
constexpr CommandTable table(std::span<const int32_t> leading, std::span<const int32_t> rest) {
  return {{leading, rest}};
}

constexpr CommandTable kRectangleTable = table(kRectangle);
// The arcs come back to their starting point by coordinates alone; kEnd stops the run without a
// close operation on the path.
constexpr CommandTable kEllipseTable = table(kEllipseArcs, kEnd);
constexpr CommandTable kDiamondTable = table(kDiamond);
constexpr CommandTable kDiagonalLineTable = table(kDiagonalLine);
constexpr CommandTable kRtTriangleTable = table(kRtTriangle);
constexpr CommandTable kPentagonTable = table(kPentagon);
constexpr CommandTable kFlowChartPredefinedProcessTable = table(kFlowChartPredefinedProcess);
constexpr CommandTable kFlowChartDocumentTable = table(kFlowChartDocument);
constexpr CommandTable kFlowChartManualInputTable = table(kFlowChartManualInput);
constexpr CommandTable kFlowChartOffpageConnectorTable = table(kFlowChartOffpageConnector);
constexpr CommandTable kFlowChartSortTable = table(kFlowChartSort);
// Shares the words of kEllipseArcs with the ellipse and the summing junction, so a change to the
// arcs changes all three shapes.
constexpr CommandTable kFlowChartOrTable = table(kEllipseArcs, kOrCross);
constexpr CommandTable kStarTable = table(kStar);
constexpr CommandTable kIrregularSeal1Table = table(kIrregularSeal1);
constexpr CommandTable kIrregularSeal2Table = table(kIrregularSeal2);
constexpr CommandTable kLightningBoltTable = table(kLightningBolt);
constexpr CommandTable kHeartTable = table(kHeart);
constexpr CommandTable kUturnArrowTable = table(kUturnArrow);
constexpr CommandTable kFlowChartInternalStorageTable = table(kFlowChartInternalStorage);
constexpr CommandTable kFlowChartMultidocumentTable = table(kFlowChartMultidocument);
constexpr CommandTable kFlowChartTerminatorTable = table(kFlowChartTerminator);
constexpr CommandTable kFlowChartManualOperationTable = table(kFlowChartManualOperation);
constexpr CommandTable kFlowChartPunchedCardTable = table(kFlowChartPunchedCard);
constexpr CommandTable kFlowChartPunchedTapeTable = table(kFlowChartPunchedTape);
constexpr CommandTable kFlowChartSummingJunctionTable = table(kEllipseArcs, kSummingJunctionCross);
constexpr CommandTable kFlowChartCollateTable = table(kFlowChartCollate);
constexpr CommandTable kFlowChartExtractTable = table(kFlowChartExtract);
constexpr CommandTable kFlowChartMergeTable = table(kFlowChartMerge);
constexpr CommandTable kFlowChartOnlineStorageTable = table(kFlowChartOnlineStorage);
constexpr CommandTable kFlowChartDelayTable = table(kFlowChartDelay);
constexpr CommandTable kFlowChartMagneticTapeTable = table(kFlowChartMagneticTape);
constexpr CommandTable kFlowChartMagneticDiskTable = table(kFlowChartMagneticDisk);
constexpr CommandTable kFlowChartMagneticDrumTable = table(kFlowChartMagneticDrum);
constexpr CommandTable kFlowChartDisplayTable = table(kFlowChartDisplay);

// The compile-time check covers just the tables listed here. A new table must be added to this
// list as well as to commandTableOf, or it would be run without its operand counts having been
// checked.
constexpr const CommandTable *kAllTables[] = {
    &kRectangleTable,
    &kEllipseTable,
    &kDiamondTable,
    &kDiagonalLineTable,
    &kRtTriangleTable,
    &kPentagonTable,
    &kFlowChartPredefinedProcessTable,
    &kFlowChartDocumentTable,
    &kFlowChartManualInputTable,
    &kFlowChartOffpageConnectorTable,
    &kFlowChartSortTable,
    &kFlowChartOrTable,
    &kStarTable,
    &kIrregularSeal1Table,
    &kIrregularSeal2Table,
    &kLightningBoltTable,
    &kHeartTable,
    &kUturnArrowTable,
    &kFlowChartInternalStorageTable,
    &kFlowChartMultidocumentTable,
    &kFlowChartTerminatorTable,
    &kFlowChartManualOperationTable,
    &kFlowChartPunchedCardTable,
    &kFlowChartPunchedTapeTable,
    &kFlowChartSummingJunctionTable,
    &kFlowChartCollateTable,
    &kFlowChartExtractTable,
    &kFlowChartMergeTable,
    &kFlowChartOnlineStorageTable,
    &kFlowChartDelayTable,
    &kFlowChartMagneticTapeTable,
    &kFlowChartMagneticDiskTable,
    &kFlowChartMagneticDrumTable,
    &kFlowChartDisplayTable,
};

constexpr bool allWellFormed() {
  // A first piece must run on exactly when a second one exists, and the second must end the
  // outline. An ending code in kEllipseArcs would fail here, since it would cut off the strokes
  // that follow.
  for (const CommandTable *t : kAllTables)
    if (!wellFormed(t->pieces[0], !t->pieces[1].empty()) || (!t->pieces[1].empty() && !wellFormed(t->pieces[1], false)))
      return false;
  return true;
}
// The interpreter trusts every operation to have its operands.
static_assert(allWellFormed());

// An operand as a share of the extent: a 64-bit product divided with truncation toward zero.
int32_t operand(int32_t v, int32_t extent) { return static_cast<int32_t>(int64_t{v} * extent / kTableOne); }

}  // namespace

// The returned pointer refers to a constant table with static storage, so the caller does not free
// it and may keep it.
const CommandTable *commandTableOf(uint32_t type) {
  switch (type) {
    // Types with the same plain outline share one table, so an edit to the rectangle's words
    // reaches all five of these.
    case Escher_ShapeType_Rect:
    case Escher_ShapeType_PictureFrame:
    case Escher_ShapeType_FlowChartProcess:
    case Escher_ShapeType_HostControl:
    case Escher_ShapeType_TextBox:
      return &kRectangleTable;
    case Escher_ShapeType_Ellipse:
    case Escher_ShapeType_FlowChartConnector:
      return &kEllipseTable;
    case Escher_ShapeType_Diamond:
    case Escher_ShapeType_FlowChartDecision:
      return &kDiamondTable;
    case Escher_ShapeType_Line:
    case Escher_ShapeType_StraightConnector1:
      return &kDiagonalLineTable;
    case Escher_ShapeType_RtTriangle:
      return &kRtTriangleTable;
    case Escher_ShapeType_Star:
      return &kStarTable;
    case Escher_ShapeType_Pentagon:
      return &kPentagonTable;
    case Escher_ShapeType_IrregularSeal1:
      return &kIrregularSeal1Table;
    case Escher_ShapeType_IrregularSeal2:
      return &kIrregularSeal2Table;
    case Escher_ShapeType_LightningBolt:
      return &kLightningBoltTable;
    case Escher_ShapeType_Heart:
      return &kHeartTable;
    case Escher_ShapeType_UturnArrow:
      return &kUturnArrowTable;
    case Escher_ShapeType_FlowChartPredefinedProcess:
      return &kFlowChartPredefinedProcessTable;
    case Escher_ShapeType_FlowChartInternalStorage:
      return &kFlowChartInternalStorageTable;
    case Escher_ShapeType_FlowChartDocument:
      return &kFlowChartDocumentTable;
    case Escher_ShapeType_FlowChartMultidocument:
      return &kFlowChartMultidocumentTable;
    case Escher_ShapeType_FlowChartTerminator:
      return &kFlowChartTerminatorTable;
    case Escher_ShapeType_FlowChartManualInput:
      return &kFlowChartManualInputTable;
    case Escher_ShapeType_FlowChartManualOperation:
      return &kFlowChartManualOperationTable;
    case Escher_ShapeType_FlowChartPunchedCard:
      return &kFlowChartPunchedCardTable;
    case Escher_ShapeType_FlowChartPunchedTape:
      return &kFlowChartPunchedTapeTable;
    case Escher_ShapeType_FlowChartSummingJunction:
      return &kFlowChartSummingJunctionTable;
    case Escher_ShapeType_FlowChartOr:
      return &kFlowChartOrTable;
    case Escher_ShapeType_FlowChartCollate:
      return &kFlowChartCollateTable;
    case Escher_ShapeType_FlowChartSort:
      return &kFlowChartSortTable;
    case Escher_ShapeType_FlowChartExtract:
      return &kFlowChartExtractTable;
    case Escher_ShapeType_FlowChartMerge:
      return &kFlowChartMergeTable;
    case Escher_ShapeType_FlowChartOnlineStorage:
      return &kFlowChartOnlineStorageTable;
    case Escher_ShapeType_FlowChartMagneticTape:
      return &kFlowChartMagneticTapeTable;
    case Escher_ShapeType_FlowChartMagneticDisk:
      return &kFlowChartMagneticDiskTable;
    case Escher_ShapeType_FlowChartMagneticDrum:
      return &kFlowChartMagneticDrumTable;
    case Escher_ShapeType_FlowChartDisplay:
      return &kFlowChartDisplayTable;
    case Escher_ShapeType_FlowChartDelay:
      return &kFlowChartDelayTable;
    case Escher_ShapeType_FlowChartOffpageConnector:
      return &kFlowChartOffpageConnectorTable;
    // Null tells the caller that the shape needs another way of drawing. It has to be tested
    // before a call to runCommandTable, which takes the table by reference.
    default:
      return nullptr;
  }
}

// Operations are applied to the path as they are read. If one fails, those before it have already
// been carried out and are not undone here.
long runCommandTable(const CommandTable &table, int32_t width, int32_t height, Wasp_Path *path) {
  // The pen position and the open figure carry over from the first piece to the second, since the
  // path is not touched between them. An empty second piece runs no operations.
  for (std::span<const int32_t> words : table.pieces) {
    for (size_t i = 0; i < words.size();) {
      // w[0] is the code and the operands count from w[1], which is why the calls below use the
      // indexes 1 to 6.
      const int32_t *w = &words[i];
      // Horizontal operands scale with the width and vertical ones with the height. With a width
      // of 200, 8388608 becomes 8388608 * 200 / 16777216 = 100. The results start at 0; no box
      // origin is added, and y is not turned over.
      auto x = [&](int k) { return operand(w[k], width); };
      auto y = [&](int k) { return operand(w[k], height); };
      long err = 0;
      switch (w[0]) {
        case 'M':
          err = Wasp_Path_moveTo(path, x(1), y(2));
          break;
        case 'L':
          err = Wasp_Path_lineTo(path, x(1), y(2));
          break;
        case 'B':
          err = Wasp_Path_bezierTo(path, x(1), y(2), x(3), y(4), x(5), y(6));
          break;
        case 'C':
          err = Wasp_Path_close(path);
          break;
        // Returns the result of the close directly, so a failure in this last step reaches the
        // caller too.
        case 'F':
          return Wasp_Path_close(path);
        // 'E' stops with success and leaves the current figure as it is, open unless a 'C' came
        // just before.
        default:
          return 0;
      }
      if (err != 0) return err;
      // Steps over the code and its operands. There is no bounds check on the reads above; they
      // rely on the static_assert over kAllTables.
      i += 1 + size_t(operandCount(w[0]));
    }
  }
  // The tables of this file return from the switch at their ending code; this line serves a table
  // whose words run out without one.
  return 0;
}

}  // namespace escher
