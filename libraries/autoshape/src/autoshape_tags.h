// The tag ids of the DrawingML, PresentationML and spreadsheet-drawing elements the autoshape draw path and
// the shape-property conversion look for, found once.
#pragma once

#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace autoshape_tags {

// Resolves element names to numeric tag ids once, so that tree walks compare integers instead of
// strings. tags() builds the one shared table on its first call, and is, isAny, child and childAny
// test or search nodes against ids taken from it. These helpers accept a null node and match
// nothing for Ooxml_TagId_None, so lookups can be nested without checks in between. rotationOf
// stands apart and converts angles.
struct Tags {
  // Static, like the two below, so that the member initialisers can call it while the table is
  // being built.
  static Ooxml_TagId a(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); }
  static Ooxml_TagId p(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }
  static Ooxml_TagId x(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, local); }

  // The shapes a style applies to, and the elements met in all three namespaces.
  Ooxml_TagId shapes[6] = {a("sp"), a("cxnSp"), x("sp"), x("cxnSp"), p("sp"), p("cxnSp")};
  Ooxml_TagId drawn[9] = {a("sp"), a("pic"), a("cxnSp"), x("sp"), x("pic"), x("cxnSp"), p("sp"), p("pic"), p("cxnSp")};
  Ooxml_TagId style[3] = {a("style"), x("style"), p("style")};
  Ooxml_TagId spPr[3] = {a("spPr"), x("spPr"), p("spPr")};
  Ooxml_TagId grpSpPr[3] = {p("grpSpPr"), a("grpSpPr"), x("grpSpPr")};
  Ooxml_TagId xfrm[3] = {a("xfrm"), p("xfrm"), x("xfrm")};
  Ooxml_TagId blipFill[3] = {a("blipFill"), x("blipFill"), p("blipFill")};
  Ooxml_TagId cNvPr[3] = {a("cNvPr"), x("cNvPr"), p("cNvPr")};
  Ooxml_TagId groups[3] = {a("grpSp"), x("grpSp"), p("grpSp")};
  Ooxml_TagId frames[3] = {a("graphicFrame"), x("graphicFrame"), p("graphicFrame")};

  Ooxml_TagId lnRef = a("lnRef"), fillRef = a("fillRef"), fontRef = a("fontRef");
  Ooxml_TagId prstGeom = a("prstGeom"), custGeom = a("custGeom"), pathLst = a("pathLst"), path = a("path");
  Ooxml_TagId moveTo = a("moveTo"), lnTo = a("lnTo"), cubicBezTo = a("cubicBezTo"), close = a("close"), pt = a("pt");
  Ooxml_TagId blip = a("blip"), buBlip = a("buBlip"), srcRect = a("srcRect");
  Ooxml_TagId off = a("off"), ext = a("ext"), chOff = a("chOff"), chExt = a("chExt");
  Ooxml_TagId solidFill = a("solidFill"), noFill = a("noFill"), gradFill = a("gradFill"), pattFill = a("pattFill");
  Ooxml_TagId grpFill = a("grpFill"), bgClr = a("bgClr"), gsLst = a("gsLst"), gs = a("gs");
  Ooxml_TagId bgRef = p("bgRef"), bgPr = p("bgPr");
  Ooxml_TagId ln = a("ln"), bevel = a("bevel"), miter = a("miter"), prstDash = a("prstDash");
  Ooxml_TagId headEnd = a("headEnd"), tailEnd = a("tailEnd"), gd = a("gd"), avLst = a("avLst");
  Ooxml_TagId bodyPr = a("bodyPr"), normAutofit = a("normAutofit");
  Ooxml_TagId graphic = a("graphic"), graphicData = a("graphicData");
  Ooxml_TagId lockedCanvas = Ooxml_getBuiltInTagId(Ooxml_Ns_LockedCanvas, "lockedCanvas");
  Ooxml_TagId chart = Ooxml_getBuiltInTagId(Ooxml_Ns_Chart, "chart");
  Ooxml_TagId pTxBody = p("txBody"), xTxBody = x("txBody"), txSp = a("txSp"), aTxBody = a("txBody");
  Ooxml_TagId lstStyle = a("lstStyle"), extLst = a("extLst");
  Ooxml_TagId pNvSpPr = p("nvSpPr"), pCNvPr = p("cNvPr"), xNvSpPr = x("nvSpPr"), xCNvPr = x("cNvPr");
};

inline const Tags &tags() {
  // Built on the first call and constant afterwards; the language guarantees a single
  // initialisation even if threads race to it.
  static const Tags t;
  return t;
}

inline bool is(const NodeMngr_Node *node, Ooxml_TagId tag) {
  // None is refused so that a name without an id cannot match nodes that have no id either.
  return node != nullptr && tag != Ooxml_TagId_None && node->tagId == tag;
}
template <size_t N>
inline bool isAny(const NodeMngr_Node *node, const Ooxml_TagId (&set)[N]) {
  for (Ooxml_TagId tag : set)
    if (is(node, tag)) return true;
  return false;
}
inline NodeMngr_Node *child(const NodeMngr_Node *node, Ooxml_TagId tag) {
  // Null in gives null out, which is what lets callers write child(child(node, ...), ...).
  return node != nullptr && tag != Ooxml_TagId_None ? NodeMngr_findChildNode(const_cast<NodeMngr_Node *>(node), tag)
                                                    : nullptr;
}
template <size_t N>
inline NodeMngr_Node *childAny(const NodeMngr_Node *node, const Ooxml_TagId (&set)[N]) {
  // The set's order decides, not the document's: a child with the first tag is returned even if
  // one with a later tag stands before it.
  for (Ooxml_TagId tag : set)
    if (NodeMngr_Node *found = child(node, tag)) return found;
  return nullptr;
}

// 60000ths of a degree as 16.16 degrees, rounded.
inline uint32_t rotationOf(long long rot) {
  // 5400000 is 90 degrees and becomes 5898240, which is 90 times 65536.
  const double turned = std::llround(double(rot) * 65536.0 / 60000.0);
  // Limited before the cast, as angles of 32768 degrees and more do not fit. Negative angles pass
  // through int32_t, so they are stored as their two's complement bits and readers cast them back.
  return uint32_t(int32_t(turned > 2147483647.0 ? 2147483647.0 : turned < -2147483648.0 ? -2147483648.0 : turned));
}

}  // namespace autoshape_tags
