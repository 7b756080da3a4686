// The shared DrawingML block: the rows of every node, in the order their fillers lay them out, and the
// block's creation.
#include "drawingml/drml_tables.h"

#include "drawingml/drml_blip.h"
#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_fill.h"
#include "drawingml/drml_geometry.h"
#include "drawingml/drml_inkml.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_smartart.h"
#include "drawingml/drml_sppr.h"
#include "drawingml/drml_table.h"
#include "drawingml/drml_tablestyles.h"
#include "drawingml/drml_text.h"
#include "drawingml/drml_theme_parser.h"
#include "drml_frames.h"

#include "pal/mem.h"
#include "xml/ooxml_tags.h"

#include <iterator>
#include <span>

namespace {

using T = Drml_Parser_Tables;
using Member = Drml_Parser_TableNode T::*;

// One row as written: the element's namespace and local name, its callbacks and the node of its children.
struct RowSpec {
  // Compared with ANY when the row is laid out; any other value goes with the local name to
  // Ooxml_getBuiltInTagId, which turns the pair into the tag stored in the block.
  uint32_t ns;
  // Null in the catch-all rows and nowhere else, since those skip the tag lookup that would read
  // it.
  const char *local;
  // Either callback may be null, and the null is copied into the finished row as it stands.
  // Several elements act only at their start, a few only at their end (a:noFill inside a line),
  // and some at neither, where the row just makes the element known or leads to a child node.
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  // A pointer to member rather than an address, so the arrays below can be constants that exist
  // before any block does and serve every block created. fillNode binds it to a particular block.
  Member child;
};

// The namespaces by their customary prefixes; ANY marks a node's catch-all last row.
using namespace drml::prefix;
// The value has no real namespace behind it, so it can stand for "whatever the element is";
// fillNode gives such a row the tag Ooxml_TagId_None instead of looking one up.
constexpr uint32_t ANY = Ooxml_Ns_None;

// Paragraph properties, for a paragraph's own pPr and for the levels of a list style alike. Line
// spacing, space before and space after have no callbacks and share the spc node, so nothing in
// these rows says which of the three was opened; code behind spc has to learn that from elsewhere.
// Bullet pictures, bullet colours and default run properties reuse the blipFill, clr and rPr nodes
// instead of having their own.
constexpr RowSpec kPPrRows[] = {
    {A, "buAutoNum", Drml_buAutoNumStart, nullptr, nullptr},
    {A, "buChar", Drml_buCharStart, nullptr, nullptr},
    {A, "buBlip", Drml_buBlipStart, nullptr, &T::blipFill},
    {A, "buClr", Drml_buClrStart, Drml_buClrEnd, &T::clr},
    {A, "buFont", Drml_buFontStart, nullptr, nullptr},
    {A, "buNone", Drml_buNoneStart, nullptr, nullptr},
    {A, "buSzPct", Drml_buSzPctStart, nullptr, nullptr},
    {A, "buSzPts", Drml_buSzPtsStart, nullptr, nullptr},
    {A, "defRPr", Drml_defRPrStart, nullptr, &T::rPr},
    {A, "lnSpc", nullptr, nullptr, &T::spc},
    {A, "spcAft", nullptr, nullptr, &T::spc},
    {A, "spcBef", nullptr, nullptr, &T::spc},
    {A, "tabLst", Drml_tabLstStart, Drml_tabLstEnd, &T::tabLst},
};
// Run properties. The four fonts have a callback each, while picture, gradient and solid fills go
// to the same nodes the shape fills use. solidFill has its own callback pair here, unlike the one
// in spPr, because the colour ends up in a run property. grpFill, highlight, noFill and rtl are
// known but run nothing.
constexpr RowSpec kRPrRows[] = {
    {A, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {A, "gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd, &T::gradient},
    {A, "grpFill", nullptr, nullptr, nullptr},
    {A, "highlight", nullptr, nullptr, nullptr},
    {A, "hlinkClick", Drml_hlinkClickStart, nullptr, nullptr},
    {A, "noFill", nullptr, nullptr, nullptr},
    {A, "rtl", nullptr, nullptr, nullptr},
    {A, "solidFill", Drml_rPrColorStart, Drml_rPrSolidFillEnd, &T::clr},
    {A, "latin", Drml_latinStart, nullptr, nullptr},
    {A, "sym", Drml_symStart, nullptr, nullptr},
    {A, "cs", Drml_csStart, nullptr, nullptr},
    {A, "ea", Drml_eaStart, nullptr, nullptr},
};
// The nine levels and defPPr share one start callback and one child node. The callback therefore
// has to work out the level from the element it is given, and a row added or moved here does not
// change which level is meant.
constexpr RowSpec kLvlRows[] = {
    {A, "lvl1pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl2pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl3pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl4pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl5pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl6pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl7pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl8pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "lvl9pPr", Drml_lvlPPrStart, nullptr, &T::pPr},
    {A, "defPPr", Drml_lvlPPrStart, nullptr, &T::pPr},
};
// The six ways DrawingML writes a colour, each with its own start callback because each carries
// its value in different attributes. All six lead to clrTrans, where the modifiers nested in the
// colour are handled. fontRef is the odd one out: it has an end callback and no child node.
constexpr RowSpec kClrRows[] = {
    {A, "hslClr", hslClrStart, nullptr, &T::clrTrans},
    {A, "prstClr", prstClrStart, nullptr, &T::clrTrans},
    {A, "schemeClr", schemeClrStart, nullptr, &T::clrTrans},
    {A, "scrgbClr", scrgbClrStart, nullptr, &T::clrTrans},
    {A, "srgbClr", srgbClrStart, nullptr, &T::clrTrans},
    {A, "sysClr", sysClrStart, nullptr, &T::clrTrans},
    {A, "fontRef", fontRefStart, fontRefEnd, nullptr},
};
// Content of a group, a drawing's shape tree, a graphic frame or a table. A tag is made from
// namespace and name together, so an element used by several vocabularies needs a row for each,
// and those rows can differ: the dsp shape has its own end callback, and p:contentPart alone leads
// to sp. Groups, frames, tbl and tr have no child node, and what nests in them, further groups
// included, is listed in this same node. Shapes, connectors, pictures and the slide background go
// to sp, cells to tc.
constexpr RowSpec kGSpRows[] = {
    {XDR, "grpSp", Drml_grpSpStart, Drml_groupEnd, nullptr},
    {P, "grpSp", Drml_grpSpStart, Drml_groupEnd, nullptr},
    {A, "grpSp", Drml_grpSpStart, Drml_groupEnd, nullptr},
    {XDR, "sp", Drml_spStart, Drml_spEnd, &T::sp},
    {P, "sp", Drml_spStart, Drml_spEnd, &T::sp},
    {A, "sp", Drml_spStart, Drml_spEnd, &T::sp},
    {DSP, "sp", Drml_spStart, Drml_dspSpEnd, &T::sp},
    {XDR, "cxnSp", Drml_leafStart, Drml_groupEnd, &T::sp},
    {P, "cxnSp", Drml_leafStart, Drml_groupEnd, &T::sp},
    {A, "cxnSp", Drml_leafStart, Drml_groupEnd, &T::sp},
    {XDR, "grpSpPr", Drml_spPrStart, nullptr, &T::spPr},
    {P, "grpSpPr", Drml_spPrStart, nullptr, &T::spPr},
    {A, "grpSpPr", Drml_spPrStart, nullptr, &T::spPr},
    {DSP, "grpSpPr", Drml_spPrStart, nullptr, &T::spPr},
    {XDR, "graphicFrame", Drml_graphicFrameStart, Drml_graphicFrameEnd, nullptr},
    {P, "graphicFrame", Drml_graphicFrameStart, Drml_graphicFrameEnd, nullptr},
    {A, "graphicFrame", Drml_graphicFrameStart, Drml_groupEnd, nullptr},
    {XDR, "pic", Drml_leafStart, Drml_groupEnd, &T::sp},
    {A, "pic", Drml_leafStart, Drml_groupEnd, &T::sp},
    {P, "pic", Drml_leafStart, Drml_groupEnd, &T::sp},
    {PIC, "pic", Drml_leafStart, Drml_groupEnd, &T::sp},
    {CDR, "pic", Drml_leafStart, Drml_groupEnd, &T::sp},
    {LC, "lockedCanvas", Drml_grpSpStart, Drml_groupEnd, nullptr},
    {P, "nvSpPr", nullptr, nullptr, &T::nvSpPr},
    {XDR, "nvSpPr", nullptr, nullptr, &T::nvSpPr},
    {XDR, "nvGrpSpPr", nullptr, nullptr, &T::nvGrpSpPr},
    {A, "nvGrpSpPr", nullptr, nullptr, &T::nvGrpSpPr},
    {P, "nvGrpSpPr", nullptr, nullptr, &T::nvGrpSpPr},
    {DSP, "nvGrpSpPr", nullptr, nullptr, &T::nvGrpSpPr},
    {P, "spTree", Drml_spTreeStart, Drml_groupEnd, nullptr},
    {DSP, "spTree", Drml_copyCxtStart, nullptr, nullptr},
    {A, "tblPr", Drml_tblPrStart, nullptr, &T::spPr},
    {A, "tblGrid", nullptr, nullptr, nullptr},
    {A, "gridCol", Drml_gridColStart, nullptr, nullptr},
    {A, "tr", Drml_trStart, Drml_trEnd, nullptr},
    {A, "tc", Drml_tcStart, Drml_tcEnd, &T::tc},
    {P, "bg", Drml_bgStart, Drml_groupEnd, &T::sp},
    {XDR, "nvGraphicFramePr", nullptr, nullptr, &T::nvSpPr},
    {P, "nvGraphicFramePr", Drml_nvGraphicFramePrStart, nullptr, &T::nvSpPr},
    {A, "nvGraphicFramePr", nullptr, nullptr, &T::nvSpPr},
    {XDR, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
    {P, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
    {A, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
    {W14, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
    {XDR14, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
    {A, "extLst", nullptr, nullptr, nullptr},
    {A, "graphic", Drml_graphicStart, nullptr, nullptr},
    {A, "graphicData", Drml_graphicDataStart, nullptr, nullptr},
    {C, "chart", Drml_chartStart, Drml_groupEnd, nullptr},
    {A, "tbl", Drml_tblStart, Drml_tblEnd, nullptr},
    {P, "oleObj", Drml_oleObjStart, Drml_oleObjEnd, nullptr},
    {DGM, "relIds", Drml_relIdsStart, nullptr, nullptr},
    {A, "ext", Drml_Common_extStart, nullptr, nullptr},
    {A, "off", Drml_Common_offStart, nullptr, nullptr},
    {C, "userShapes", nullptr, nullptr, nullptr},
    {CDR, "relSizeAnchor", nullptr, nullptr, nullptr},
    {W14, "contentPart", Drml_Common_contentPartStart, Drml_Common_contentPartEnd, nullptr},
    {XDR, "contentPart", Drml_Common_contentPartStart, Drml_Common_contentPartEnd, nullptr},
    {XDR14, "contentPart", Drml_Common_contentPartStart, Drml_Common_contentPartEnd, nullptr},
    {P, "contentPart", Drml_Common_contentPartStart, Drml_Common_contentPartEnd, &T::sp},
    {W14, "nvContentPartPr", nullptr, nullptr, nullptr},
    {W14, "cNvContentPartPr", nullptr, nullptr, nullptr},
};
// Percentage and point spacing run the same callback, so it must tell the unit from the element.
// This node is reached from lnSpc, spcBef and spcAft of the paragraph properties.
constexpr RowSpec kSpcRows[] = {
    {A, "spcPct", Drml_spcStart, nullptr, nullptr},
    {A, "spcPts", Drml_spcStart, nullptr, nullptr},
};
// A single catch-all row: whichever modifier is nested in a colour, clrTransStart receives it and
// has to decide by the element itself. Supporting another modifier is therefore a change to that
// callback, not to this table.
constexpr RowSpec kClrTransRows[] = {
    {ANY, nullptr, clrTransStart, nullptr, nullptr},
};
// Content of one shape-like element: shape, connector, picture, background or p:contentPart.
// Properties, text, style and picture fill each go on to their own node. The style rows run the
// same start callback as spPr, and the spPr and pStyle nodes both carry a Drml_PropertiesTarget.
// The dsp text body starts with its own callback but ends with the common one. nvPicPr has no
// callback here, as the cNvPr inside it is handled in the nvSpPr node.
constexpr RowSpec kSpRows[] = {
    {XDR, "spPr", Drml_spPrStart, nullptr, &T::spPr},
    {P, "spPr", Drml_spPrStart, nullptr, &T::spPr},
    {A, "spPr", Drml_spPrStart, nullptr, &T::spPr},
    {PIC, "spPr", Drml_spPrStart, nullptr, &T::spPr},
    {DSP, "spPr", Drml_spPrStart, nullptr, &T::spPr},
    {CDR, "spPr", Drml_spPrStart, nullptr, &T::spPr},
    {XDR, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {CDR, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {P, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {PIC, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {A, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {A, "txSp", Drml_copyCxtStart, nullptr, nullptr},
    {XDR, "txBody", Drml_txBodyStart, Drml_txBodyEnd, &T::txBody},
    {P, "txBody", Drml_txBodyStart, Drml_txBodyEnd, &T::txBody},
    {A, "txBody", Drml_txBodyStart, Drml_txBodyEnd, &T::txBody},
    {DSP, "txBody", Drml_dspTxBodyStart, Drml_txBodyEnd, &T::txBody},
    {XDR, "style", Drml_spPrStart, nullptr, &T::pStyle},
    {A, "style", Drml_spPrStart, nullptr, &T::pStyle},
    {P, "style", Drml_spPrStart, nullptr, &T::pStyle},
    {DSP, "style", Drml_spPrStart, nullptr, &T::pStyle},
    {P, "bgPr", Drml_spPrStart, nullptr, &T::spPr},
    {P, "bgRef", Drml_Common_RefStart, Drml_Common_RefEnd, &T::clr},
    {XDR, "nvSpPr", Drml_Common_cNvPrStart, nullptr, &T::nvSpPr},
    {A, "nvSpPr", Drml_Common_cNvPrStart, nullptr, &T::nvSpPr},
    {P, "nvSpPr", Drml_Common_cNvPrStart, nullptr, &T::nvSpPr},
    {DSP, "nvSpPr", Drml_Common_cNvPrStart, nullptr, &T::nvSpPr},
    {P14, "nvContentPartPr", Drml_Common_cNvPrStart, nullptr, &T::nvSpPr},
    {XDR, "nvPicPr", nullptr, nullptr, &T::nvSpPr},
    {A, "nvPicPr", nullptr, nullptr, &T::nvSpPr},
    {PIC, "nvPicPr", nullptr, nullptr, &T::nvSpPr},
    {P, "nvPicPr", nullptr, nullptr, &T::nvSpPr},
    {CDR, "nvPicPr", nullptr, nullptr, &T::nvSpPr},
    {DSP, "txXfrm", Drml_Common_txXfrmStart, nullptr, nullptr},
    {A, "ext", Drml_Common_extStart, nullptr, nullptr},
    {A, "off", Drml_Common_offStart, nullptr, nullptr},
    {P14, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
};
// Adjustment values of a preset shape, reached from prstGeom. In the markup gd sits inside avLst;
// both are listed side by side because the avLst row names no child node.
constexpr RowSpec kAvRows[] = {
    {A, "avLst", nullptr, nullptr, nullptr},
    {A, "gd", Drml_gdStart, nullptr, nullptr},
};
// Line properties. A gradient line does not go to the gradient node as a gradient fill does:
// gradFill and gsLst run nothing, and each stop is read as a colour, starting like solidFill but
// finishing in Drml_lnGsEnd. noFill acts at its end tag, unlike the noFill of spPr, which acts at
// its start.
constexpr RowSpec kLnRows[] = {
    {A, "solidFill", Drml_lnSolidFillStart, Drml_lnSolidFillEnd, &T::clr},
    {A, "gradFill", nullptr, nullptr, nullptr},
    {A, "gsLst", nullptr, nullptr, nullptr},
    {A, "gs", Drml_lnSolidFillStart, Drml_lnGsEnd, &T::clr},
    {A, "round", Drml_lnRoundStart, nullptr, nullptr},
    {A, "bevel", Drml_lnBevelStart, nullptr, nullptr},
    {A, "miter", Drml_lnMiterStart, nullptr, nullptr},
    {A, "noFill", nullptr, Drml_lnNoFillEnd, nullptr},
    {A, "headEnd", Drml_lnHeadEndStart, nullptr, nullptr},
    {A, "tailEnd", Drml_lnTailEndStart, nullptr, nullptr},
    {A, "prstDash", Drml_lnPrstDashStart, nullptr, nullptr},
};
// Used well beyond shapes: group properties, background properties, table properties and the
// borders, fills and background of table styles lead here too, which is why style ids and cell
// borders stand among geometry and fills. The eight border rows share a start callback that has to
// tell the side from the element. pattFill runs the callbacks of solidFill; the clr and pattFill
// nodes below the two both carry a Drml_ColourCollector, so a change of either type affects that
// shared pair.
constexpr RowSpec kSpPrRows[] = {
    {A, "prstGeom", Drml_prstGeomStart, nullptr, &T::av},
    {A, "xfrm", Drml_Common_xfrmStart, nullptr, nullptr},
    {A, "ext", Drml_Common_extStart, nullptr, nullptr},
    {A, "off", Drml_Common_offStart, nullptr, nullptr},
    {A, "chExt", Drml_chExtStart, nullptr, nullptr},
    {A, "chOff", Drml_chOffStart, nullptr, nullptr},
    {A, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {A, "solidFill", Drml_spPrSolidFillStart, Drml_Common_solidFillEnd, &T::clr},
    {A, "gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd, &T::gradient},
    {A, "noFill", Drml_spPrNoFillStart, nullptr, nullptr},
    {A, "pattFill", Drml_spPrSolidFillStart, Drml_Common_solidFillEnd, &T::pattFill},
    {A, "grpFill", Drml_grpFillStart, Drml_grpFillEnd, &T::clr},
    {A, "ln", Drml_spPrLnStart, nullptr, &T::ln},
    {A, "lnRef", Drml_Common_RefStart, Drml_Common_RefEnd, &T::clr},
    {A, "fill", nullptr, nullptr, nullptr},
    {A, "fillRef", Drml_Common_RefStart, Drml_Common_RefEnd, &T::clr},
    {A, "custGeom", Drml_custGeomStart, nullptr, &T::custGeom},
    {A, "tableStyle", Drml_tableStyleStart, nullptr, nullptr},
    {A, "tableStyleId", Drml_tableStyleIdStart, Drml_tableStyleIdEnd, nullptr},
    {A, "left", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "right", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "top", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "bottom", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "insideH", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "insideV", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "tl2br", Drml_tableStyleBorderStart, nullptr, nullptr},
    {A, "tr2bl", Drml_tableStyleBorderStart, nullptr, nullptr},
};
// Content of a table cell. Its text goes through the same callbacks and txBody node as the text of
// a shape, so a change to text handling reaches cells as well.
constexpr RowSpec kTcRows[] = {
    {P, "txBody", Drml_txBodyStart, Drml_txBodyEnd, &T::txBody},
    {A, "txBody", Drml_txBodyStart, Drml_txBodyEnd, &T::txBody},
    {A, "tcPr", Drml_tcPrStart, nullptr, &T::tcPr},
};
// The four edges and two diagonals share one start callback, which must pick the edge from the
// element, and then the ln node used for outlines. The fill rows repeat those of spPr; both nodes
// carry a Drml_PropertiesTarget, so keep the two types the same if either changes.
constexpr RowSpec kTcPrRows[] = {
    {A, "lnL", Drml_tcPrLineStart, nullptr, &T::ln},
    {A, "lnR", Drml_tcPrLineStart, nullptr, &T::ln},
    {A, "lnT", Drml_tcPrLineStart, nullptr, &T::ln},
    {A, "lnB", Drml_tcPrLineStart, nullptr, &T::ln},
    {A, "lnTlToBr", Drml_tcPrLineStart, nullptr, &T::ln},
    {A, "lnBlToTr", Drml_tcPrLineStart, nullptr, &T::ln},
    {A, "blipFill", Drml_Common_blipFillStart, nullptr, &T::blipFill},
    {A, "solidFill", Drml_spPrSolidFillStart, Drml_Common_solidFillEnd, &T::clr},
    {A, "gradFill", Drml_Common_gradFillStart, Drml_Common_gradFillEnd, &T::gradient},
    {A, "noFill", Drml_spPrNoFillStart, nullptr, nullptr},
};
// References into the theme made by a shape's style. fillRef and lnRef run the same pair, so the
// callbacks must tell fill from line by the element; fontRef has a pair of its own. Each leads to
// clr because the reference can hold a colour of its own.
constexpr RowSpec kPStyleRows[] = {
    {A, "fillRef", Drml_Common_RefStart, Drml_Common_RefEnd, &T::clr},
    {A, "lnRef", Drml_Common_RefStart, Drml_Common_RefEnd, &T::clr},
    {A, "fontRef", Drml_pStyleFontRefStart, Drml_pStyleFontRefEnd, &T::clr},
};
// Of a custom geometry, only the path list is acted on. The other rows make their elements known
// without running anything, so guides, handles, connection sites and the text rectangle are not
// picked up through this node.
constexpr RowSpec kCustGeomRows[] = {
    {A, "ahLst", nullptr, nullptr, nullptr},
    {A, "avLst", nullptr, nullptr, nullptr},
    {A, "cxnLst", nullptr, nullptr, nullptr},
    {A, "gdLst", nullptr, nullptr, nullptr},
    {A, "pathLst", Drml_pathLstStart, Drml_pathLstEndCommon, &T::pathLst},
    {A, "rect", nullptr, nullptr, nullptr},
};
// Each path starts and ends separately, while the Drml_PathCollector belongs to this node and so
// spans the whole list.
constexpr RowSpec kPathLstRows[] = {
    {A, "path", Drml_pathStart, Drml_pathEnd, &T::path},
};
// Drawing commands of one path. The points are nested in the commands in the markup, yet pt is a
// row of this node, so Drml_ptStart runs for the points of a move, a line and a curve alike.
// moveTo and quadBezTo also have end callbacks, which run once their points have been seen.
constexpr RowSpec kPathRows[] = {
    {A, "arcTo", Drml_arcToStart, nullptr, nullptr},
    {A, "close", Drml_closeStart, nullptr, nullptr},
    {A, "cubicBezTo", Drml_cubicBezToStart, nullptr, nullptr},
    {A, "lnTo", Drml_lnToStart, nullptr, nullptr},
    {A, "moveTo", Drml_moveToStart, Drml_moveToEnd, nullptr},
    {A, "quadBezTo", Drml_quadBezToStart, Drml_quadBezToEnd, nullptr},
    {A, "pt", Drml_ptStart, nullptr, nullptr},
};
// Text body. normAutofit is nested in bodyPr in the markup but listed beside it, as the bodyPr row
// names no child node. The list style goes to lvl, where its levels are told apart.
constexpr RowSpec kTxBodyRows[] = {
    {A, "p", Drml_pStart, Drml_pEnd, &T::p},
    {A, "bodyPr", Drml_bodyPrStart, nullptr, nullptr},
    {A, "normAutofit", Drml_normAutofitStart, nullptr, nullptr},
    {A, "lstStyle", Drml_lstStyleStart, nullptr, &T::lvl},
};
// Content of a paragraph. A run, a line break and a field all use the r node; a break even shares
// the end callback of a run, so Drml_rEnd has to cope with both. Properties of the paragraph's end
// mark go to the same rPr node as those of a run.
constexpr RowSpec kPRows[] = {
    {A, "pPr", Drml_pPrStart, Drml_pPrEnd, &T::pPr},
    {A, "r", Drml_rStart, Drml_rEnd, &T::r},
    {A, "br", Drml_brStart, Drml_rEnd, &T::r},
    {A, "endParaRPr", Drml_endParaRPrStart, Drml_endParaRPrEnd, &T::rPr},
    {A, "fld", Drml_fldStart, Drml_fldEnd, &T::r},
};
// Content of a run, break or field. The text itself does not come through a callback of the t row
// but through the character data callback of the t node. pPr differs from the row of the same name
// in a paragraph: another start callback, no end and no child node.
constexpr RowSpec kRRows[] = {
    {A, "rPr", Drml_rPrStart, Drml_rPrEnd, &T::rPr},
    {A, "t", Drml_tStart, Drml_tEnd, &T::t},
    {A, "pPr", Drml_runPPrStart, nullptr, nullptr},
};
// Non-visual properties, shared by shapes, pictures and graphic frames, hence the mix of cNvSpPr,
// cNvPicPr and cNvGraphicFramePr. Those wrappers run nothing; the name-bearing cNvPr, the
// placeholder and the locks do. The three kinds of lock share one callback.
constexpr RowSpec kNvSpPrRows[] = {
    {P, "nvPr", nullptr, nullptr, nullptr},
    {P, "ph", Drml_phStart, nullptr, nullptr},
    {XDR, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {A, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {P, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {DSP, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {P14, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {XDR, "cNvSpPr", nullptr, nullptr, nullptr},
    {P, "cNvSpPr", nullptr, nullptr, nullptr},
    {DSP, "cNvSpPr", nullptr, nullptr, nullptr},
    {XDR, "cNvPicPr", nullptr, nullptr, nullptr},
    {P, "cNvPicPr", nullptr, nullptr, nullptr},
    {PIC, "cNvPicPr", nullptr, nullptr, nullptr},
    {CDR, "cNvPicPr", nullptr, nullptr, nullptr},
    {XDR, "cNvGraphicFramePr", nullptr, nullptr, nullptr},
    {P, "cNvGraphicFramePr", nullptr, nullptr, nullptr},
    {A, "spLocks", Drml_spLocksStart, nullptr, nullptr},
    {A, "picLocks", Drml_spLocksStart, nullptr, nullptr},
    {A, "graphicFrameLocks", Drml_spLocksStart, nullptr, nullptr},
};
// The group counterpart of the node above, with its own lock callback. Here cNvGrpSpPr runs the
// same start callback as cNvPr, whereas the matching wrappers for shapes and pictures run none, so
// Drml_Common_cNvPrStart can be called for both elements of one group.
constexpr RowSpec kNvGrpSpPrRows[] = {
    {P, "nvPr", nullptr, nullptr, nullptr},
    {XDR, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {P, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {A, "cNvPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {XDR, "cNvGrpSpPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {P, "cNvGrpSpPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {DSP, "cNvGrpSpPr", Drml_Common_cNvPrStart, nullptr, nullptr},
    {A, "grpSpLocks", Drml_grpSpLocksStart, nullptr, nullptr},
};
// The wrappers theme, themeOverride, themeElements, fmtScheme and extraClrSchemeLst have neither
// callbacks nor child nodes, so the parts nested in them are listed flat in this node. The
// ordinary and the background fill lists share callbacks and child node, which leaves
// Drml_themeStyleListStart to tell the two apart by the element.
constexpr RowSpec kThemeRows[] = {
    {A, "theme", nullptr, nullptr, nullptr},
    {A, "themeOverride", nullptr, nullptr, nullptr},
    {A, "themeElements", nullptr, nullptr, nullptr},
    {A, "clrScheme", Drml_Common_clrSchemeStart, nullptr, &T::clrScheme},
    {A, "fontScheme", Drml_themeFontSchemeStart, nullptr, &T::fontScheme},
    {A, "fmtScheme", nullptr, nullptr, nullptr},
    {A, "fillStyleLst", Drml_themeStyleListStart, Drml_themeStyleListEnd, &T::fillStyleLst},
    {A, "bgFillStyleLst", Drml_themeStyleListStart, Drml_themeStyleListEnd, &T::fillStyleLst},
    {A, "lnStyleLst", nullptr, nullptr, &T::lnStyleLst},
    {A, "extraClrSchemeLst", nullptr, nullptr, nullptr},
    {A, "extraClrScheme", nullptr, nullptr, &T::extraClrScheme},
};
// The thirteen parts of a table style, from the whole table to the corner cells, share one start
// callback that has to find the part from the element. They name no child node, so the text and
// cell styles nested in them are rows here too. Borders, fills and the table background go to
// spPr, whose border rows exist for this use; text colour and fill references go to clr.
constexpr RowSpec kTableStylesRows[] = {
    {A, "tblStyleLst", Drml_tblStyleLstStart, nullptr, nullptr},
    {A, "tblStyle", Drml_tblStyleStart, Drml_tblStyleEnd, nullptr},
    {A, "tblBg", Drml_tblBgStart, nullptr, &T::spPr},
    {A, "wholeTbl", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "band1H", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "band2H", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "band1V", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "band2V", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "lastCol", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "firstCol", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "lastRow", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "firstRow", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "seCell", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "swCell", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "neCell", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "nwCell", Drml_tableStylePartStart, nullptr, nullptr},
    {A, "tcTxStyle", Drml_tcTxStyleStart, Drml_tcTxStyleEnd, &T::clr},
    {A, "tcStyle", Drml_tcStyleStart, Drml_tcStyleEnd, nullptr},
    {A, "tcBdr", Drml_tcBdrStart, Drml_tcBdrEnd, &T::spPr},
    {A, "fill", Drml_tableStyleFillStart, nullptr, &T::spPr},
    {A, "fillRef", Drml_tableStyleFillRefStart, Drml_tableStyleFillRefEnd, &T::clr},
};
// Each slot of a colour scheme is an element of its own, such as dk1 or accent1. One catch-all row
// takes them all, and the start callback has to find the slot from the element; the colour inside
// then goes to clr.
constexpr RowSpec kClrSchemeRows[] = {
    {ANY, nullptr, Drml_clrSchemeColourStart, Drml_clrSchemeColourEnd, &T::clr},
};
// majorFont and minorFont run the same pair and name no child node, so the typefaces nested in
// them are rows of this node. The latin, sym, cs and ea callbacks are the same for both sets;
// which set is open has to be remembered from Drml_fontSchemeFontSetStart. The per-script font
// entries run nothing.
constexpr RowSpec kFontSchemeRows[] = {
    {A, "majorFont", Drml_fontSchemeFontSetStart, Drml_fontSchemeFontSetEnd, nullptr},
    {A, "minorFont", Drml_fontSchemeFontSetStart, Drml_fontSchemeFontSetEnd, nullptr},
    {A, "latin", Drml_fontSchemeLatinStart, nullptr, nullptr},
    {A, "sym", Drml_fontSchemeSymStart, nullptr, nullptr},
    {A, "cs", Drml_fontSchemeCsStart, nullptr, nullptr},
    {A, "ea", Drml_fontSchemeEaStart, nullptr, nullptr},
    {A, "font", nullptr, nullptr, nullptr},
};
// clrScheme runs the same start callback as in the theme node but names no child node, so the
// colours of an extra scheme are not led to the clrScheme node and its slot callbacks.
constexpr RowSpec kExtraClrSchemeRows[] = {
    {A, "clrScheme", Drml_Common_clrSchemeStart, nullptr, nullptr},
    {A, "clrMap", Drml_extraClrSchemeClrMapStart, nullptr, nullptr},
};
// Every entry has a start and an end callback, even noFill, because each element here is one item
// of a list and not just a property being set. blipFill and noFill share the plain transfer at the
// end; solidFill and gradFill have ends of their own, matching the collectors of the clr and
// gradient nodes below them.
constexpr RowSpec kFillStyleLstRows[] = {
    {A, "blipFill", Drml_fillStyleLstBlipFillStart, Drml_fillStyleLstTransferEnd, &T::blipFill},
    {A, "solidFill", Drml_fillStyleLstSolidFillStart, Drml_fillStyleLstSolidFillEnd, &T::clr},
    {A, "noFill", Drml_fillStyleLstNoFillStart, Drml_fillStyleLstTransferEnd, nullptr},
    {A, "gradFill", Drml_fillStyleLstGradFillStart, Drml_fillStyleLstGradFillEnd, &T::gradient},
};
// The theme's line styles, each read through the ordinary ln node. noFill is listed here as well
// as there, with the same end callback; both nodes carry a Drml_RuleTarget, so keep their user
// data types equal.
constexpr RowSpec kLnStyleLstRows[] = {
    {A, "ln", Drml_lnStyleLstLnStart, nullptr, &T::ln},
    {A, "noFill", nullptr, Drml_lnNoFillEnd, nullptr},
};
// gsLst names its own node as its child, so the stops inside the list are matched against these
// same rows. path and lin name no child; fillToRect, which the markup nests in path, is therefore
// a row here and shares its callback with tileRect, leaving the callback to tell the two
// rectangles apart.
constexpr RowSpec kGradientRows[] = {
    {A, "gsLst", nullptr, nullptr, &T::gradient},
    {A, "gs", Drml_gradientGsStart, Drml_gradientGsEnd, &T::clr},
    {A, "lin", Drml_gradientLinStart, nullptr, nullptr},
    {A, "path", Drml_gradientPathStart, nullptr, nullptr},
    {A, "fillToRect", Drml_gradientRectStart, nullptr, nullptr},
    {A, "tileRect", Drml_gradientRectStart, nullptr, nullptr},
};
// Only the picture, its cropping and its tiling run callbacks. stretch and the seventeen picture
// effects after tile are known elements with nothing attached, so an effect takes part only once
// its row is given a callback.
constexpr RowSpec kBlipFillRows[] = {
    {A, "blip", Drml_blipStart, nullptr, nullptr},
    {A, "srcRect", Drml_srcRectStart, nullptr, nullptr},
    {A, "stretch", nullptr, nullptr, nullptr},
    {A, "tile", Drml_tileStart, nullptr, nullptr},
    {A, "alphaBiLevel", nullptr, nullptr, nullptr},
    {A, "alphaCeiling", nullptr, nullptr, nullptr},
    {A, "alphaFloor", nullptr, nullptr, nullptr},
    {A, "alphaInv", nullptr, nullptr, nullptr},
    {A, "alphaMod", nullptr, nullptr, nullptr},
    {A, "alphaModFix", nullptr, nullptr, nullptr},
    {A, "alphaRepl", nullptr, nullptr, nullptr},
    {A, "biLevel", nullptr, nullptr, nullptr},
    {A, "blur", nullptr, nullptr, nullptr},
    {A, "clrChange", nullptr, nullptr, nullptr},
    {A, "clrRepl", nullptr, nullptr, nullptr},
    {A, "duotone", nullptr, nullptr, nullptr},
    {A, "fillOverlay", nullptr, nullptr, nullptr},
    {A, "grayscl", nullptr, nullptr, nullptr},
    {A, "hsl", nullptr, nullptr, nullptr},
    {A, "lum", nullptr, nullptr, nullptr},
    {A, "tint", nullptr, nullptr, nullptr},
};
// Only the background colour of a pattern is led to clr; fgClr has no row. A pattern fill is
// thereby reduced to one colour and can be finished by the solid fill callback that the spPr row
// names.
constexpr RowSpec kPattFillRows[] = {
    {A, "bgClr", nullptr, nullptr, &T::clr},
};
// The tab stops are read one by one into the Drml_TabCollector of this node; the tabLst row of the
// paragraph properties brackets them with a start and an end callback.
constexpr RowSpec kTabLstRows[] = {
    {A, "tab", Drml_tabStart, nullptr, nullptr},
};
// The one row matches whatever comes and leads back to its own node, so the same pair of callbacks
// applies at every depth of the subtree.
constexpr RowSpec kUnprocessedRows[] = {
    {ANY, nullptr, Drml_unprocessedStart, Drml_unprocessedEnd, &T::unprocessed},
};
// SmartArt data, listed flat: ptLst, pt and prSet are nested in the markup, as are extLst, ext and
// dataModelExt, but no row names a child node. Only dataModel, dataModelExt and prSet run
// anything.
constexpr RowSpec kDataModelRows[] = {
    {DGM, "dataModel", Drml_dataModelStart, nullptr, nullptr},
    {DGM, "extLst", nullptr, nullptr, nullptr},
    {A, "ext", nullptr, nullptr, nullptr},
    {DSP, "dataModelExt", Drml_dataModelExtStart, nullptr, nullptr},
    {DGM, "ptLst", nullptr, nullptr, nullptr},
    {DGM, "pt", nullptr, nullptr, nullptr},
    {DGM, "prSet", Drml_prSetStart, nullptr, nullptr},
};
// The root of a SmartArt drawing part. Everything below it is handled by the gSp node, which is
// why that node has rows in the dsp namespace.
constexpr RowSpec kDrawingRows[] = {
    {DSP, "drawing", Drml_drawingStart, nullptr, &T::gSp},
};
// Ink markup, also flat, with no child nodes. The points of a stroke are character data and go to
// Drml_traceContent, which is set on the node and not on the trace row, so this table does not tie
// that callback to trace alone.
constexpr RowSpec kInkMlRows[] = {
    {INK, "ink", Drml_inkStart, Drml_inkEnd, nullptr},
    {INK, "definitions", Drml_inkDefinitionsStart, nullptr, nullptr},
    {INK, "context", Drml_inkContextStart, nullptr, nullptr},
    {INK, "inkSource", nullptr, nullptr, nullptr},
    {INK, "traceFormat", nullptr, nullptr, nullptr},
    {INK, "channel", Drml_inkChannelStart, nullptr, nullptr},
    {INK, "channelProperties", nullptr, nullptr, nullptr},
    {INK, "channelProperty", Drml_inkChannelPropertyStart, nullptr, nullptr},
    {INK, "timestamp", Drml_inkTimestampStart, nullptr, nullptr},
    {INK, "brush", Drml_inkBrushStart, nullptr, nullptr},
    {INK, "brushProperty", Drml_inkBrushPropertyStart, nullptr, nullptr},
    {INK, "trace", Drml_inkTraceStart, Drml_inkTraceEnd, nullptr},
};

// Writing through the cursor has no check at run time, so this sum is what keeps the fillers
// within the block. Adding or removing a row means changing Drml_Parser_Tables_RowCount with it,
// and a new array has to be added to the sum. The t node is absent because it has no rows.
static_assert(std::size(kPPrRows) + std::size(kRPrRows) + std::size(kLvlRows) + std::size(kClrRows) + std::size(kGSpRows) + std::size(kSpcRows) + std::size(kClrTransRows) + std::size(kSpRows) + std::size(kAvRows) + std::size(kLnRows) + std::size(kSpPrRows) + std::size(kTcRows) + std::size(kTcPrRows) + std::size(kPStyleRows) + std::size(kCustGeomRows) + std::size(kPathLstRows) + std::size(kPathRows) + std::size(kTxBodyRows) + std::size(kPRows) + std::size(kRRows) + std::size(kNvSpPrRows) + std::size(kNvGrpSpPrRows) + std::size(kThemeRows) + std::size(kTableStylesRows) + std::size(kClrSchemeRows) + std::size(kFontSchemeRows) + std::size(kExtraClrSchemeRows) + std::size(kFillStyleLstRows) + std::size(kLnStyleLstRows) + std::size(kGradientRows) + std::size(kBlipFillRows) + std::size(kPattFillRows) + std::size(kTabLstRows) + std::size(kUnprocessedRows) + std::size(kDataModelRows) + std::size(kDrawingRows) + std::size(kInkMlRows) == Drml_Parser_Tables_RowCount,
              "the block has room for exactly the rows of its nodes");

// Lays out one node and returns the position after its last row, which the caller passes to the
// next filler. With the cursor at row 0, pPr takes rows 0 to 12 and returns row 13; rPr takes 13
// to 24, and lvl starts at 25. The cursor must have room for all of specs.
Drml_Parser_TableRow *fillNode(T *tables, Member member, int64_t userDataSize, Drml_Parser_CharDataFn charData,
                               std::span<const RowSpec> specs, Drml_Parser_TableRow *cursor) {
  Drml_Parser_TableNode &node = tables->*member;
  // Zero for nodes without user data; otherwise the size of the record type the filler names, so
  // growing such a type needs no change here.
  node.userDataSize = userDataSize;
  node.charData = charData;
  node.rowCount = static_cast<int64_t>(specs.size());
  // Set even when specs is empty. The pointer then equals the start of the next node's rows, so
  // rowCount, not a null check, has to decide whether there is anything to read.
  node.rows = cursor;
  for (const RowSpec &spec : specs) {
    // The test comes first because a catch-all row has a null local name, which must not reach the
    // lookup. The child's address can be taken before that child has been filled, since the nodes
    // sit at fixed places in the block; this is what lets nodes refer to later ones, to each other
    // or to themselves. A member pointer to the first node still differs from nullptr, so the
    // check for a child holds for every node.
    Ooxml_TagId tag = spec.ns == ANY ? Ooxml_TagId_None : Ooxml_getBuiltInTagId(spec.ns, spec.local);
    *cursor++ = Drml_Parser_TableRow{tag, spec.start, spec.end, spec.child != nullptr ? &(tables->*spec.child) : nullptr};
  }
  // Equals the start position plus the number of rows, so an empty node hands on the cursor it was
  // given.
  return cursor;
}

}  // namespace

// The filler of one node, like those that follow: each pairs a member of the block with its row
// array, its user data type and, for two nodes, a character data callback. It writes only its own
// node and rows, and its result has to be passed on, or the next filler would overwrite these
// rows.
Drml_Parser_TableRow *Drml_Parser_Tables_pPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::pPr, sizeof(Drml_RuleTarget), nullptr, kPPrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_rPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::rPr, sizeof(Drml_RuleTarget), nullptr, kRPrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_lvl_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::lvl, sizeof(Drml_LevelCollector), nullptr, kLvlRows, cursor);
}

// The Drml_ColourCollector set here is shared ground for the many rows in other nodes that have
// clr as their child, from run colours to theme slots.
Drml_Parser_TableRow *Drml_Parser_Tables_clr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::clr, sizeof(Drml_ColourCollector), nullptr, kClrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_gSp_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::gSp, sizeof(Drml_ShapeRecord), nullptr, kGSpRows, cursor);
}

// No user data, like the other nodes given size zero: spc only offers callbacks and keeps no
// record of its own.
Drml_Parser_TableRow *Drml_Parser_Tables_spc_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::spc, 0, nullptr, kSpcRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_clrTrans_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::clrTrans, 0, nullptr, kClrTransRows, cursor);
}

// Carries the same record type as gSp, so a shape and the group around it are described by the
// same structure.
Drml_Parser_TableRow *Drml_Parser_Tables_sp_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::sp, sizeof(Drml_ShapeRecord), nullptr, kSpRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_av_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::av, 0, nullptr, kAvRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_ln_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::ln, sizeof(Drml_RuleTarget), nullptr, kLnRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_spPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::spPr, sizeof(Drml_PropertiesTarget), nullptr, kSpPrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_tc_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::tc, sizeof(Drml_CellRecord), nullptr, kTcRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_tcPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::tcPr, sizeof(Drml_PropertiesTarget), nullptr, kTcPrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_pStyle_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::pStyle, sizeof(Drml_PropertiesTarget), nullptr, kPStyleRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_custGeom_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::custGeom, 0, nullptr, kCustGeomRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_pathLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::pathLst, sizeof(Drml_PathCollector), nullptr, kPathLstRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_path_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::path, 0, nullptr, kPathRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_txBody_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::txBody, sizeof(Drml_GroupRecord), nullptr, kTxBodyRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_p_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::p, sizeof(Drml_ParagraphRecord), nullptr, kPRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_r_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::r, sizeof(Drml_RunRecord), nullptr, kRRows, cursor);
}

// The only node with no rows: it exists for its character data callback, which receives the text
// of a run. The empty span gives a row count of zero and leaves the cursor where it was.
Drml_Parser_TableRow *Drml_Parser_Tables_t_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::t, 0, Drml_textCharData, {}, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_nvSpPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::nvSpPr, 0, nullptr, kNvSpPrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_nvGrpSpPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::nvGrpSpPr, 0, nullptr, kNvGrpSpPrRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_theme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::theme, 0, nullptr, kThemeRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_tableStyles_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::tableStyles, sizeof(Drml_TableStyleCollector), nullptr, kTableStylesRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_clrScheme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::clrScheme, 0, nullptr, kClrSchemeRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_fontScheme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::fontScheme, sizeof(Drml_RuleTarget), nullptr, kFontSchemeRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_extraClrScheme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::extraClrScheme, 0, nullptr, kExtraClrSchemeRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_fillStyleLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::fillStyleLst, sizeof(Drml_PropertiesTarget), nullptr, kFillStyleLstRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_lnStyleLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::lnStyleLst, sizeof(Drml_RuleTarget), nullptr, kLnStyleLstRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_gradient_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::gradient, sizeof(Drml_GradientCollector), nullptr, kGradientRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_blipFill_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::blipFill, sizeof(Drml_RuleTarget), nullptr, kBlipFillRows, cursor);
}

// The same collector type as clr, which the callbacks shared by solid and pattern fills in the
// spPr node go together with.
Drml_Parser_TableRow *Drml_Parser_Tables_pattFill_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::pattFill, sizeof(Drml_ColourCollector), nullptr, kPattFillRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_tabLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::tabLst, sizeof(Drml_TabCollector), nullptr, kTabLstRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_unprocessed_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::unprocessed, sizeof(Drml_GroupRecord), nullptr, kUnprocessedRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_dataModel_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::dataModel, 0, nullptr, kDataModelRows, cursor);
}

Drml_Parser_TableRow *Drml_Parser_Tables_drawing_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::drawing, 0, nullptr, kDrawingRows, cursor);
}

// Last in the filling order, so its returned cursor is the end of all rows. It is one of the two
// nodes with a character data callback.
Drml_Parser_TableRow *Drml_Parser_Tables_inkMl_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor) {
  return fillNode(tables, &T::inkMl, 0, Drml_traceContent, kInkMlRows, cursor);
}

// Builds the whole block in one allocation, nodes and rows together, and returns it to the caller,
// who releases it with Drml_Parser_Tables_destroy. The rows hold absolute addresses of nodes in
// the same block, so a finished block must not be copied or moved byte by byte: the copy would
// still point into the original.
Drml_Parser_Tables *Drml_Parser_Tables_create(void) {
  // The order decides where each node's rows lie, as every filler starts where the previous one
  // stopped. It matches the order of kNodes below; a new node needs an entry at the same place in
  // both.
  static constexpr Drml_Parser_Tables_FillFn kFillers[] = {
      Drml_Parser_Tables_pPr_create,          Drml_Parser_Tables_rPr_create,         Drml_Parser_Tables_lvl_create,
      Drml_Parser_Tables_clr_create,          Drml_Parser_Tables_gSp_create,         Drml_Parser_Tables_spc_create,
      Drml_Parser_Tables_clrTrans_create,     Drml_Parser_Tables_sp_create,          Drml_Parser_Tables_av_create,
      Drml_Parser_Tables_ln_create,           Drml_Parser_Tables_spPr_create,        Drml_Parser_Tables_tc_create,
      Drml_Parser_Tables_tcPr_create,         Drml_Parser_Tables_pStyle_create,      Drml_Parser_Tables_custGeom_create,
      Drml_Parser_Tables_pathLst_create,      Drml_Parser_Tables_path_create,        Drml_Parser_Tables_txBody_create,
      Drml_Parser_Tables_p_create,            Drml_Parser_Tables_r_create,           Drml_Parser_Tables_t_create,
      Drml_Parser_Tables_nvSpPr_create,       Drml_Parser_Tables_nvGrpSpPr_create,   Drml_Parser_Tables_theme_create,
      Drml_Parser_Tables_tableStyles_create,  Drml_Parser_Tables_clrScheme_create,   Drml_Parser_Tables_fontScheme_create,
      Drml_Parser_Tables_extraClrScheme_create, Drml_Parser_Tables_fillStyleLst_create,
      Drml_Parser_Tables_lnStyleLst_create,   Drml_Parser_Tables_gradient_create,    Drml_Parser_Tables_blipFill_create,
      Drml_Parser_Tables_pattFill_create,     Drml_Parser_Tables_tabLst_create,      Drml_Parser_Tables_unprocessed_create,
      Drml_Parser_Tables_dataModel_create,    Drml_Parser_Tables_drawing_create,     Drml_Parser_Tables_inkMl_create,
  };
  // Checks the number of entries only; that each filler appears once, and in the intended place,
  // is up to whoever edits the list.
  static_assert(std::size(kFillers) == Drml_Parser_Tables_NodeCount);
  auto *tables = static_cast<Drml_Parser_Tables *>(Pal_Mem_calloc(1, sizeof(Drml_Parser_Tables)));
  // Nothing has been set up yet, so there is nothing to undo; the caller has to be ready for null.
  if (tables == nullptr) return nullptr;
  Drml_Parser_TableRow *cursor = tables->rows;
  // The cursor threads through all 38 fillers. The value left after the last one is dropped, since
  // the sum checked above already fixes where it ends.
  for (Drml_Parser_Tables_FillFn fill : kFillers) cursor = fill(tables, cursor);
  return tables;
}

// One release is enough because nodes and rows share the allocation. Pointers to nodes or rows
// obtained earlier, including those from Drml_Parser_Tables_node, are dangling afterwards.
void Drml_Parser_Tables_destroy(Drml_Parser_Tables *tables) { Pal_Mem_free(tables); }

// Gives access to a node by its number instead of its member name. The result points into the
// block, so it belongs to the block and must not be freed on its own.
Drml_Parser_TableNode *Drml_Parser_Tables_node(Drml_Parser_Tables *tables, int index) {
  // The position in this list is the index callers use: 0 is pPr, 4 is gSp and 37 is inkMl.
  // Inserting a node in the middle shifts the numbers of all nodes after it.
  static constexpr Member kNodes[] = {
      &T::pPr, &T::rPr, &T::lvl, &T::clr, &T::gSp, &T::spc, &T::clrTrans, &T::sp, &T::av, &T::ln, &T::spPr,
      &T::tc, &T::tcPr, &T::pStyle, &T::custGeom, &T::pathLst, &T::path, &T::txBody, &T::p, &T::r, &T::t,
      &T::nvSpPr, &T::nvGrpSpPr, &T::theme, &T::tableStyles, &T::clrScheme, &T::fontScheme,
      &T::extraClrScheme, &T::fillStyleLst, &T::lnStyleLst, &T::gradient, &T::blipFill, &T::pattFill,
      &T::tabLst, &T::unprocessed, &T::dataModel, &T::drawing, &T::inkMl,
  };
  static_assert(std::size(kNodes) == Drml_Parser_Tables_NodeCount);
  // A missing block and an index outside the list both give null, so with 38 nodes, -1 and 38 are
  // refused before kNodes is read.
  if (tables == nullptr || index < 0 || index >= Drml_Parser_Tables_NodeCount) return nullptr;
  return &(tables->*kNodes[index]);
}
