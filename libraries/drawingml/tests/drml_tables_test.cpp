// The shared DrawingML block as a table: every node's rows in order with their child nodes, the user data
// of its frames, the order in which the nodes' rows lie, and the callbacks this library gives the block.
#include "drml_harness.h"

#include "drawingml/drawingml.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_geometry.h"
#include "drawingml/drml_inkml.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_smartart.h"
#include "drawingml/drml_sppr.h"
#include "drawingml/drml_table.h"
#include "drawingml/drml_tablestyles.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using T = Drml_Parser_Tables;

// Each entry describes one node as the test expects it. A pointer to member is used instead of an
// address because the same list has to work on the block that a test creates for itself, applied
// as tables->*member.
struct NodeCase {
  const char *name;
  Drml_Parser_TableNode T::*member;
  // Zero is an expected value like the others and is compared too. It does not mean that the size
  // is left unchecked.
  int64_t userDataSize;
  // Each row as prefix:local, followed by >node when its children go through another node; * is a
  // catch-all row.
  const char *rows;
};

// The order of the entries is part of the test. The first entry must be node number 0, and each
// node's rows must start where the rows of the entry before it end. With 13 rows in pPr and 12 in
// rPr, rPr has to start at row 13 of the block and lvl at row 25. A new row or node therefore goes
// in at its exact place. The node t has no rows, so it starts at the same row as nvSpPr after it.
// Literals continued on the next line need a blank between them, or two elements run together into
// one word.
const NodeCase kNodes[] = {
    {"pPr", &T::pPr, sizeof(Drml_RuleTarget),
     "a:buAutoNum a:buChar a:buBlip>blipFill a:buClr>clr a:buFont a:buNone a:buSzPct a:buSzPts "
     "a:defRPr>rPr a:lnSpc>spc a:spcAft>spc a:spcBef>spc a:tabLst>tabLst"},
    {"rPr", &T::rPr, sizeof(Drml_RuleTarget),
     "a:blipFill>blipFill a:gradFill>gradient a:grpFill a:highlight a:hlinkClick a:noFill "
     "a:rtl a:solidFill>clr a:latin a:sym a:cs a:ea"},
    {"lvl", &T::lvl, sizeof(Drml_LevelCollector),
     "a:lvl1pPr>pPr a:lvl2pPr>pPr a:lvl3pPr>pPr a:lvl4pPr>pPr a:lvl5pPr>pPr a:lvl6pPr>pPr "
     "a:lvl7pPr>pPr a:lvl8pPr>pPr a:lvl9pPr>pPr a:defPPr>pPr"},
    {"clr", &T::clr, sizeof(Drml_ColourCollector),
     "a:hslClr>clrTrans a:prstClr>clrTrans a:schemeClr>clrTrans a:scrgbClr>clrTrans "
     "a:srgbClr>clrTrans a:sysClr>clrTrans a:fontRef"},
    {"gSp", &T::gSp, sizeof(Drml_ShapeRecord),
     "xdr:grpSp p:grpSp a:grpSp xdr:sp>sp p:sp>sp a:sp>sp dsp:sp>sp xdr:cxnSp>sp p:cxnSp>sp "
     "a:cxnSp>sp xdr:grpSpPr>spPr p:grpSpPr>spPr a:grpSpPr>spPr dsp:grpSpPr>spPr "
     "xdr:graphicFrame p:graphicFrame a:graphicFrame xdr:pic>sp a:pic>sp p:pic>sp pic:pic>sp "
     "cdr:pic>sp lc:lockedCanvas p:nvSpPr>nvSpPr xdr:nvSpPr>nvSpPr xdr:nvGrpSpPr>nvGrpSpPr "
     "a:nvGrpSpPr>nvGrpSpPr p:nvGrpSpPr>nvGrpSpPr dsp:nvGrpSpPr>nvGrpSpPr p:spTree dsp:spTree "
     "a:tblPr>spPr a:tblGrid a:gridCol a:tr a:tc>tc p:bg>sp xdr:nvGraphicFramePr>nvSpPr "
     "p:nvGraphicFramePr>nvSpPr a:nvGraphicFramePr>nvSpPr xdr:xfrm p:xfrm a:xfrm w14:xfrm "
     "xdr14:xfrm a:extLst a:graphic a:graphicData c:chart a:tbl p:oleObj dgm:relIds a:ext "
     "a:off c:userShapes cdr:relSizeAnchor w14:contentPart xdr:contentPart xdr14:contentPart "
     "p:contentPart>sp w14:nvContentPartPr w14:cNvContentPartPr"},
    {"spc", &T::spc, 0, "a:spcPct a:spcPts"},
    {"clrTrans", &T::clrTrans, 0, "*"},
    {"sp", &T::sp, sizeof(Drml_ShapeRecord),
     "xdr:spPr>spPr p:spPr>spPr a:spPr>spPr pic:spPr>spPr dsp:spPr>spPr cdr:spPr>spPr "
     "xdr:blipFill>blipFill cdr:blipFill>blipFill p:blipFill>blipFill pic:blipFill>blipFill "
     "a:blipFill>blipFill a:txSp xdr:txBody>txBody p:txBody>txBody a:txBody>txBody "
     "dsp:txBody>txBody xdr:style>pStyle a:style>pStyle p:style>pStyle dsp:style>pStyle "
     "p:bgPr>spPr p:bgRef>clr xdr:nvSpPr>nvSpPr a:nvSpPr>nvSpPr p:nvSpPr>nvSpPr "
     "dsp:nvSpPr>nvSpPr p14:nvContentPartPr>nvSpPr xdr:nvPicPr>nvSpPr a:nvPicPr>nvSpPr "
     "pic:nvPicPr>nvSpPr p:nvPicPr>nvSpPr cdr:nvPicPr>nvSpPr dsp:txXfrm a:ext a:off p14:xfrm"},
    {"av", &T::av, 0, "a:avLst a:gd"},
    {"ln", &T::ln, sizeof(Drml_RuleTarget),
     "a:solidFill>clr a:gradFill a:gsLst a:gs>clr a:round a:bevel a:miter a:noFill a:headEnd "
     "a:tailEnd a:prstDash"},
    {"spPr", &T::spPr, sizeof(Drml_PropertiesTarget),
     "a:prstGeom>av a:xfrm a:ext a:off a:chExt a:chOff a:blipFill>blipFill a:solidFill>clr "
     "a:gradFill>gradient a:noFill a:pattFill>pattFill a:grpFill>clr a:ln>ln a:lnRef>clr "
     "a:fill a:fillRef>clr a:custGeom>custGeom a:tableStyle a:tableStyleId a:left a:right "
     "a:top a:bottom a:insideH a:insideV a:tl2br a:tr2bl"},
    {"tc", &T::tc, sizeof(Drml_CellRecord), "p:txBody>txBody a:txBody>txBody a:tcPr>tcPr"},
    {"tcPr", &T::tcPr, sizeof(Drml_PropertiesTarget),
     "a:lnL>ln a:lnR>ln a:lnT>ln a:lnB>ln a:lnTlToBr>ln a:lnBlToTr>ln a:blipFill>blipFill "
     "a:solidFill>clr a:gradFill>gradient a:noFill"},
    {"pStyle", &T::pStyle, sizeof(Drml_PropertiesTarget), "a:fillRef>clr a:lnRef>clr a:fontRef>clr"},
    {"custGeom", &T::custGeom, 0, "a:ahLst a:avLst a:cxnLst a:gdLst a:pathLst>pathLst a:rect"},
    {"pathLst", &T::pathLst, sizeof(Drml_PathCollector), "a:path>path"},
    {"path", &T::path, 0, "a:arcTo a:close a:cubicBezTo a:lnTo a:moveTo a:quadBezTo a:pt"},
    {"txBody", &T::txBody, sizeof(Drml_GroupRecord), "a:p>p a:bodyPr a:normAutofit a:lstStyle>lvl"},
    {"p", &T::p, sizeof(Drml_ParagraphRecord), "a:pPr>pPr a:r>r a:br>r a:endParaRPr>rPr a:fld>r"},
    {"r", &T::r, sizeof(Drml_RunRecord), "a:rPr>rPr a:t>t a:pPr"},
    {"t", &T::t, 0, ""},
    {"nvSpPr", &T::nvSpPr, 0,
     "p:nvPr p:ph xdr:cNvPr a:cNvPr p:cNvPr dsp:cNvPr p14:cNvPr xdr:cNvSpPr p:cNvSpPr "
     "dsp:cNvSpPr xdr:cNvPicPr p:cNvPicPr pic:cNvPicPr cdr:cNvPicPr xdr:cNvGraphicFramePr "
     "p:cNvGraphicFramePr a:spLocks a:picLocks a:graphicFrameLocks"},
    {"nvGrpSpPr", &T::nvGrpSpPr, 0,
     "p:nvPr xdr:cNvPr p:cNvPr a:cNvPr xdr:cNvGrpSpPr p:cNvGrpSpPr dsp:cNvGrpSpPr a:grpSpLocks"},
    {"theme", &T::theme, 0,
     "a:theme a:themeOverride a:themeElements a:clrScheme>clrScheme a:fontScheme>fontScheme "
     "a:fmtScheme a:fillStyleLst>fillStyleLst a:bgFillStyleLst>fillStyleLst "
     "a:lnStyleLst>lnStyleLst a:extraClrSchemeLst a:extraClrScheme>extraClrScheme"},
    {"tableStyles", &T::tableStyles, sizeof(Drml_TableStyleCollector),
     "a:tblStyleLst a:tblStyle a:tblBg>spPr a:wholeTbl a:band1H a:band2H a:band1V a:band2V "
     "a:lastCol a:firstCol a:lastRow a:firstRow a:seCell a:swCell a:neCell a:nwCell "
     "a:tcTxStyle>clr a:tcStyle a:tcBdr>spPr a:fill>spPr a:fillRef>clr"},
    {"clrScheme", &T::clrScheme, 0, "*>clr"},
    {"fontScheme", &T::fontScheme, sizeof(Drml_RuleTarget), "a:majorFont a:minorFont a:latin a:sym a:cs a:ea a:font"},
    {"extraClrScheme", &T::extraClrScheme, 0, "a:clrScheme a:clrMap"},
    {"fillStyleLst", &T::fillStyleLst, sizeof(Drml_PropertiesTarget),
     "a:blipFill>blipFill a:solidFill>clr a:noFill a:gradFill>gradient"},
    {"lnStyleLst", &T::lnStyleLst, sizeof(Drml_RuleTarget), "a:ln>ln a:noFill"},
    {"gradient", &T::gradient, sizeof(Drml_GradientCollector),
     "a:gsLst>gradient a:gs>clr a:lin a:path a:fillToRect a:tileRect"},
    {"blipFill", &T::blipFill, sizeof(Drml_RuleTarget),
     "a:blip a:srcRect a:stretch a:tile a:alphaBiLevel a:alphaCeiling a:alphaFloor a:alphaInv "
     "a:alphaMod a:alphaModFix a:alphaRepl a:biLevel a:blur a:clrChange a:clrRepl a:duotone "
     "a:fillOverlay a:grayscl a:hsl a:lum a:tint"},
    {"pattFill", &T::pattFill, sizeof(Drml_ColourCollector), "a:bgClr>clr"},
    {"tabLst", &T::tabLst, sizeof(Drml_TabCollector), "a:tab"},
    {"unprocessed", &T::unprocessed, sizeof(Drml_GroupRecord), "*>unprocessed"},
    {"dataModel", &T::dataModel, 0, "dgm:dataModel dgm:extLst a:ext dsp:dataModelExt dgm:ptLst dgm:pt dgm:prSet"},
    {"drawing", &T::drawing, 0, "dsp:drawing>gSp"},
    {"inkMl", &T::inkMl, 0,
     "inkml:ink inkml:definitions inkml:context inkml:inkSource inkml:traceFormat "
     "inkml:channel inkml:channelProperties inkml:channelProperty inkml:timestamp inkml:brush "
     "inkml:brushProperty inkml:trace"},
};

// Turns a prefix used in the lists of this test into the namespace number of the OOXML layer. The
// number serves tagOf twice, as an index into the dictionaries and as the top byte of the tag id.
uint32_t namespaceOfPrefix(const std::string &prefix) {
  static const struct {
    const char *prefix;
    uint32_t ns;
  } kPrefixes[] = {{"a", Ooxml_Ns_DrawingMain}, {"p", Ooxml_Ns_PresentationMain}, {"xdr", Ooxml_Ns_SpreadsheetDrawing},
                   {"pic", Ooxml_Ns_Picture},   {"dsp", Ooxml_Ns_Diagram2008},    {"cdr", Ooxml_Ns_ChartDrawing},
                   {"c", Ooxml_Ns_Chart},       {"dgm", Ooxml_Ns_Diagram},        {"lc", Ooxml_Ns_LockedCanvas},
                   {"w14", Ooxml_Ns_Word2010},  {"p14", Ooxml_Ns_PowerPoint2010}, {"xdr14", Ooxml_Ns_ExcelDrawing2010},
                   {"inkml", Ooxml_Ns_InkML}};
  // The comparison is of the whole prefix, so the order of the entries does not matter although
  // xdr is the beginning of xdr14.
  for (const auto &p : kPrefixes)
    if (prefix == p.prefix) return p.ns;
  // ADD_FAILURE marks the test as failed but lets it run on. An ASSERT macro cannot be used in a
  // function that returns a value.
  ADD_FAILURE() << "prefix " << prefix;
  return Ooxml_Ns_None;
}

// Gives each test its own filled name dictionaries, so that the expected tag ids are worked out
// from names at run time instead of being written down as numbers.
class DrmlTables : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so the
  // dictionaries are released on that path as well.
  void SetUp() override { ASSERT_EQ(Ooxml_setTagNameDictionaries(dictionaries_), 0); }
  void TearDown() override { Ooxml_freeTagNameDictionaries(dictionaries_); }

  // The tag id of prefix:local from the OOXML layer's own lists.
  Ooxml_TagId tagOf(const std::string &qualified) {
    // The name has to contain a colon. The catch-all mark * has none, and the caller deals with it
    // before it gets here.
    size_t colon = qualified.find(':');
    uint32_t ns = namespaceOfPrefix(qualified.substr(0, colon));
    std::string local = qualified.substr(colon + 1);
    // The namespace number is used directly as the index, so it has to be below
    // Ooxml_NamespaceCount, the length of the array.
    const Ooxml_TagNameList &list = dictionaries_[ns];
    // A tag id holds the namespace in its top byte and the position of the name within that
    // namespace's list below it. The shift binds tighter than the bitwise or, so namespace 3 and
    // position 5 would give 0x03000005. Reordering a dictionary therefore changes the ids, and
    // this lookup follows the change.
    for (uint32_t i = 0; i < list.count; i++)
      if (local == list.names[i]) return ns << 24 | i;
    // The value returned after this failure is the same one that marks a catch-all row, so the
    // recorded failure is what tells an unknown name from a row that matches everything.
    ADD_FAILURE() << qualified << " has no tag id";
    return Ooxml_TagId_None;
  }

  // The empty braces clear the array before SetUp fills it, so TearDown never meets indeterminate
  // pointers, even when filling has failed.
  Ooxml_TagNameList dictionaries_[Ooxml_NamespaceCount] = {};
};

// Resolves the name behind > in a row description. The caller applies the result to the block at
// once, so every such name has to be the name of an entry in kNodes, and a renamed node has to be
// renamed in the rows that lead to it as well.
Drml_Parser_TableNode T::*memberNamed(const std::string &name) {
  for (const NodeCase &n : kNodes)
    if (name == n.name) return n.member;
  ADD_FAILURE() << "node " << name;
  return nullptr;
}

// Walks kNodes and the block side by side and checks the same layout in three ways: by member, by
// node number and by the running row pointer. A node that has been moved, left out or filled twice
// breaks at least one of them.
TEST_F(DrmlTables, EveryNodeHoldsItsRowsInOrderWithTheirChildNodes) {
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  // This comes before the loop because a missing entry in kNodes would otherwise leave the nodes
  // at the end of the block unchecked.
  ASSERT_EQ(std::size(kNodes), static_cast<size_t>(Drml_Parser_Tables_NodeCount));
  // Holds the address at which the next node's rows must begin. It moves on by each node's own row
  // count, so the nodes may have neither gaps nor overlaps between them.
  const Drml_Parser_TableRow *next = tables->rows;
  int64_t total = 0;
  int index = 0;
  for (const NodeCase &n : kNodes) {
    SCOPED_TRACE(n.name);
    const Drml_Parser_TableNode &node = tables->*n.member;
    // The macro evaluates its arguments once, so the index goes up by exactly one for each entry.
    // Comparing addresses shows that the accessor returns the node inside the block and not a
    // copy.
    EXPECT_EQ(Drml_Parser_Tables_node(tables, index++), &node);
    EXPECT_EQ(node.userDataSize, n.userDataSize);
    // The fillers lay the nodes' rows out one after the other, in the order of the table.
    EXPECT_EQ(node.rows, next);
    // Reading with >> splits at any run of blanks and skips leading ones, so an empty description
    // gives no words and hence an expected row count of 0.
    std::istringstream words(n.rows);
    std::vector<std::string> rows;
    for (std::string word; words >> word;) rows.push_back(word);
    // The loop below reads node.rows as far as the expected list goes, so a different count has to
    // stop the test before rows beyond the node are read.
    ASSERT_EQ(node.rowCount, static_cast<int64_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++) {
      SCOPED_TRACE(rows[i]);
      // Without an arrow, find gives npos and substr(0, npos) is the whole word. The word
      // a:buClr>clr splits into the element a:buClr and the child clr, while a:buFont stays as it
      // is.
      size_t arrow = rows[i].find('>');
      std::string element = rows[i].substr(0, arrow);
      const Drml_Parser_TableRow &row = node.rows[i];
      EXPECT_EQ(row.tagId, element == "*" ? Ooxml_TagId_None : tagOf(element));
      // A row without an arrow must have a null child. Otherwise the child is compared by address
      // with a node of this same block, so a pointer into another block would fail even if that
      // node had equal contents. Nodes may refer to themselves, as gradient does through a:gsLst.
      EXPECT_EQ(row.child, arrow == std::string::npos ? nullptr : &(tables->*memberNamed(rows[i].substr(arrow + 1))));
    }
    next = node.rows + node.rowCount;
    total += node.rowCount;
  }
  // The sum of the row counts and the final position of the pointer must both agree with the
  // declared number of rows, so no unused rows may remain behind the last node.
  EXPECT_EQ(total, Drml_Parser_Tables_RowCount);
  EXPECT_EQ(next, tables->rows + Drml_Parser_Tables_RowCount);
  // Both ends of the range are tried: the first number past the last node and the first one below
  // zero must give null instead of an address outside the nodes.
  EXPECT_EQ(Drml_Parser_Tables_node(tables, Drml_Parser_Tables_NodeCount), nullptr);
  EXPECT_EQ(Drml_Parser_Tables_node(tables, -1), nullptr);
  Drml_Parser_Tables_destroy(tables);
}

TEST_F(DrmlTables, KeptElementsAndTheDrawingRootHaveTheirCallbacks) {
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  // Row 0 is the only row of this node. It is a catch-all row, so it stands for every element that
  // is met there.
  const Drml_Parser_TableRow &kept = tables->unprocessed.rows[0];
  EXPECT_EQ(kept.start, Drml_unprocessedStart);
  EXPECT_EQ(kept.end, Drml_unprocessedEnd);
  // Since the row leads back to its own node, elements nested to any depth meet the same row and
  // get the same two callbacks.
  EXPECT_EQ(kept.child, &tables->unprocessed);
  EXPECT_EQ(tables->unprocessed.charData, nullptr);  // the text of kept elements is dropped
  EXPECT_EQ(tables->drawing.rows[0].start, Drml_drawingStart);
  // The null end callback is expected here: the root of the drawing has work to do when it opens
  // but none when it closes.
  EXPECT_EQ(tables->drawing.rows[0].end, nullptr);
  Drml_Parser_Tables_destroy(tables);
}

// The callbacks of the shape, shape-property and geometry rows, by node; every other row of these nodes has
// none yet.
struct CallbackCase {
  // The same element can stand in several nodes with different callbacks, so a case is identified
  // by node and element together. For instance, a:blipFill appears under both sp and spPr.
  Drml_Parser_TableNode T::*node;
  // Elements separated by blanks that share exactly this pair of callbacks. One that differs in
  // only one of them needs an entry of its own, as dsp:sp does, which starts like p:sp but ends
  // with Drml_dspSpEnd.
  const char *elements;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
};
// Unlike in kNodes, the order of the entries is free, because each row is looked up by its tag id.
// A null callback is an expectation as well: the row must not have one.
const CallbackCase kShapeCallbacks[] = {
    {&T::gSp, "xdr:grpSp p:grpSp a:grpSp lc:lockedCanvas", Drml_grpSpStart, Drml_groupEnd},
    {&T::gSp, "xdr:sp p:sp a:sp", Drml_spStart, Drml_spEnd},
    {&T::gSp, "dsp:sp", Drml_spStart, Drml_dspSpEnd},
    {&T::gSp, "xdr:cxnSp p:cxnSp a:cxnSp xdr:pic a:pic p:pic pic:pic cdr:pic", Drml_leafStart, Drml_groupEnd},
    {&T::gSp, "p:spTree", Drml_spTreeStart, Drml_groupEnd},
    {&T::gSp, "dsp:spTree", Drml_copyCxtStart, nullptr},
    {&T::gSp, "p:bg", Drml_bgStart, Drml_groupEnd},
    {&T::gSp, "xdr:graphicFrame p:graphicFrame", Drml_graphicFrameStart, Drml_graphicFrameEnd},
    {&T::gSp, "a:graphicFrame", Drml_graphicFrameStart, Drml_groupEnd},
    {&T::gSp, "p:nvGraphicFramePr", Drml_nvGraphicFramePrStart, nullptr},
    {&T::gSp, "a:graphic", Drml_graphicStart, nullptr},
    {&T::gSp, "a:graphicData", Drml_graphicDataStart, nullptr},
    {&T::gSp, "p:oleObj", Drml_oleObjStart, Drml_oleObjEnd},
    {&T::gSp, "c:chart", Drml_chartStart, Drml_groupEnd},
    {&T::gSp, "dgm:relIds", Drml_relIdsStart, nullptr},
    {&T::gSp, "w14:contentPart xdr:contentPart xdr14:contentPart p:contentPart", Drml_Common_contentPartStart,
     Drml_Common_contentPartEnd},
    {&T::dataModel, "dgm:dataModel", Drml_dataModelStart, nullptr},
    {&T::dataModel, "dsp:dataModelExt", Drml_dataModelExtStart, nullptr},
    {&T::dataModel, "dgm:prSet", Drml_prSetStart, nullptr},
    {&T::inkMl, "inkml:ink", Drml_inkStart, Drml_inkEnd},
    {&T::inkMl, "inkml:definitions", Drml_inkDefinitionsStart, nullptr},
    {&T::inkMl, "inkml:context", Drml_inkContextStart, nullptr},
    {&T::inkMl, "inkml:channel", Drml_inkChannelStart, nullptr},
    {&T::inkMl, "inkml:channelProperty", Drml_inkChannelPropertyStart, nullptr},
    {&T::inkMl, "inkml:timestamp", Drml_inkTimestampStart, nullptr},
    {&T::inkMl, "inkml:brush", Drml_inkBrushStart, nullptr},
    {&T::inkMl, "inkml:brushProperty", Drml_inkBrushPropertyStart, nullptr},
    {&T::inkMl, "inkml:trace", Drml_inkTraceStart, Drml_inkTraceEnd},
    {&T::sp, "xdr:spPr p:spPr a:spPr pic:spPr dsp:spPr cdr:spPr xdr:style a:style p:style dsp:style p:bgPr",
     Drml_spPrStart, nullptr},
    {&T::sp, "xdr:blipFill cdr:blipFill p:blipFill pic:blipFill a:blipFill", Drml_Common_blipFillStart, nullptr},
    {&T::sp, "a:txSp", Drml_copyCxtStart, nullptr},
    {&T::sp, "xdr:txBody p:txBody a:txBody", Drml_txBodyStart, Drml_txBodyEnd},
    {&T::sp, "dsp:txBody", Drml_dspTxBodyStart, Drml_txBodyEnd},
    {&T::sp, "p:bgRef", Drml_Common_RefStart, Drml_Common_RefEnd},
    {&T::sp, "xdr:nvSpPr a:nvSpPr p:nvSpPr dsp:nvSpPr p14:nvContentPartPr", Drml_Common_cNvPrStart, nullptr},
    {&T::nvSpPr, "p:ph", Drml_phStart, nullptr},
    {&T::nvSpPr, "xdr:cNvPr a:cNvPr p:cNvPr dsp:cNvPr p14:cNvPr", Drml_Common_cNvPrStart, nullptr},
    {&T::nvSpPr, "a:spLocks a:picLocks a:graphicFrameLocks", Drml_spLocksStart, nullptr},
    {&T::nvGrpSpPr, "xdr:cNvPr p:cNvPr a:cNvPr xdr:cNvGrpSpPr p:cNvGrpSpPr dsp:cNvGrpSpPr", Drml_Common_cNvPrStart,
     nullptr},
    {&T::nvGrpSpPr, "a:grpSpLocks", Drml_grpSpLocksStart, nullptr},
    {&T::gSp, "xdr:grpSpPr p:grpSpPr a:grpSpPr dsp:grpSpPr", Drml_spPrStart, nullptr},
    {&T::gSp, "xdr:xfrm p:xfrm a:xfrm w14:xfrm xdr14:xfrm", Drml_Common_xfrmStart, nullptr},
    {&T::gSp, "a:off", Drml_Common_offStart, nullptr},
    {&T::gSp, "a:ext", Drml_Common_extStart, nullptr},
    {&T::sp, "p14:xfrm", Drml_Common_xfrmStart, nullptr},
    {&T::sp, "a:off", Drml_Common_offStart, nullptr},
    {&T::sp, "a:ext", Drml_Common_extStart, nullptr},
    {&T::sp, "dsp:txXfrm", Drml_Common_txXfrmStart, nullptr},
    {&T::spPr, "a:prstGeom", Drml_prstGeomStart, nullptr},
    {&T::spPr, "a:top a:left a:right a:bottom a:tl2br a:tr2bl a:insideH a:insideV", Drml_tableStyleBorderStart,
     nullptr},
    {&T::spPr, "a:tableStyle", Drml_tableStyleStart, nullptr},
    {&T::spPr, "a:tableStyleId", Drml_tableStyleIdStart, Drml_tableStyleIdEnd},
    {&T::gSp, "a:tbl", Drml_tblStart, Drml_tblEnd},
    {&T::gSp, "a:tblPr", Drml_tblPrStart, nullptr},
    {&T::gSp, "a:gridCol", Drml_gridColStart, nullptr},
    {&T::gSp, "a:tr", Drml_trStart, Drml_trEnd},
    {&T::gSp, "a:tc", Drml_tcStart, Drml_tcEnd},
    {&T::spPr, "a:custGeom", Drml_custGeomStart, nullptr},
    {&T::spPr, "a:xfrm", Drml_Common_xfrmStart, nullptr},
    {&T::spPr, "a:off", Drml_Common_offStart, nullptr},
    {&T::spPr, "a:ext", Drml_Common_extStart, nullptr},
    {&T::spPr, "a:chOff", Drml_chOffStart, nullptr},
    {&T::spPr, "a:chExt", Drml_chExtStart, nullptr},
    {&T::spPr, "a:solidFill a:pattFill", Drml_spPrSolidFillStart, Drml_Common_solidFillEnd},
    {&T::spPr, "a:gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd},
    {&T::spPr, "a:noFill", Drml_spPrNoFillStart, nullptr},
    {&T::spPr, "a:blipFill", Drml_Common_blipFillStart, nullptr},
    {&T::spPr, "a:grpFill", Drml_grpFillStart, Drml_grpFillEnd},
    {&T::spPr, "a:ln", Drml_spPrLnStart, nullptr},
    {&T::spPr, "a:lnRef a:fillRef", Drml_Common_RefStart, Drml_Common_RefEnd},
    {&T::av, "a:gd", Drml_gdStart, nullptr},
    {&T::custGeom, "a:pathLst", Drml_pathLstStart, Drml_pathLstEndCommon},
    {&T::pathLst, "a:path", Drml_pathStart, Drml_pathEnd},
    {&T::path, "a:moveTo", Drml_moveToStart, Drml_moveToEnd},
    {&T::path, "a:lnTo", Drml_lnToStart, nullptr},
    {&T::path, "a:cubicBezTo", Drml_cubicBezToStart, nullptr},
    {&T::path, "a:quadBezTo", Drml_quadBezToStart, Drml_quadBezToEnd},
    {&T::path, "a:arcTo", Drml_arcToStart, nullptr},
    {&T::path, "a:close", Drml_closeStart, nullptr},
    {&T::path, "a:pt", Drml_ptStart, nullptr},
};

// Works in two passes. The first finds each listed row and checks its callbacks, and the second
// makes sure that the rows not listed have none. A callback added to one of these nodes therefore
// fails here until it has an entry in kShapeCallbacks.
TEST_F(DrmlTables, ShapeRowsHaveTheirCallbacks) {
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  // Collects the addresses of the rows seen in the first pass. Addresses rather than tag ids are
  // needed because one tag id, such as that of a:ext, occurs in several nodes.
  std::set<const Drml_Parser_TableRow *> named;
  for (const CallbackCase &c : kShapeCallbacks) {
    std::istringstream words(c.elements);
    for (std::string element; words >> element;) {
      SCOPED_TRACE(element);
      const Drml_Parser_TableNode &node = tables->*c.node;
      const Drml_Parser_TableRow *row = nullptr;
      // The search ends at the first row with the tag id, as the second half of the condition
      // turns false once a row has been found.
      for (int64_t i = 0; i < node.rowCount && row == nullptr; i++)
        if (node.rows[i].tagId == tagOf(element)) row = &node.rows[i];
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->start, c.start);
      EXPECT_EQ(row->end, c.end);
      named.insert(row);
    }
  }
  // These are the nodes that occur in kShapeCallbacks. When a case for another node is added
  // there, that node has to be added here too, or its remaining rows go unchecked.
  for (Drml_Parser_TableNode T::*member :
       {&T::gSp, &T::sp, &T::nvSpPr, &T::nvGrpSpPr, &T::spPr, &T::av, &T::custGeom, &T::pathLst, &T::path,
        &T::dataModel, &T::inkMl}) {
    const Drml_Parser_TableNode &node = tables->*member;
    for (int64_t i = 0; i < node.rowCount; i++) {
      // In the node av, for example, a:gd was named in the first pass and is passed over here, so
      // a:avLst is the row that must have neither callback.
      if (named.count(&node.rows[i]) != 0) continue;
      // The id is printed in hexadecimal because the namespace can then be read from the top byte
      // and the position in its list from the rest.
      EXPECT_EQ(node.rows[i].start, nullptr) << std::hex << node.rows[i].tagId;
      EXPECT_EQ(node.rows[i].end, nullptr) << std::hex << node.rows[i].tagId;
    }
  }
  // Trace text reaches the ink reader.
  EXPECT_EQ(tables->inkMl.charData, Drml_traceContent);
  Drml_Parser_Tables_destroy(tables);
}

// Starting must report success before the library is shut down again, and destroying a null block
// must be harmless, so that clean-up code can call it without a check.
TEST_F(DrmlTables, ConverterStartsAndEnds) {
  EXPECT_EQ(Drawingml_initialise(), 0);
  Drawingml_finalise();
  Drml_Parser_Tables_destroy(nullptr);
}

}  // namespace
