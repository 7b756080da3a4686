// What the node-tree readers of text and tables share: the tag ids of the DrawingML elements they look for,
// child look-ups over const nodes, EMU lengths, the document's first style sheet, and the colour and string
// properties they make from nodes and attributes.
#pragma once

#include "drawingml/drml_color.h"

#include "edr/style.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <cstdint>

struct Drawingml_Theme;
struct Edr;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct WenaxContext;

namespace drml::tree {

// The DrawingML main elements the tree readers name, looked up once.
struct Tags {
  static Ooxml_TagId tag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); }
  // Text.
  Ooxml_TagId p = tag("p"), pPr = tag("pPr"), r = tag("r"), br = tag("br"), fld = tag("fld"), t = tag("t");
  Ooxml_TagId rPr = tag("rPr"), endParaRPr = tag("endParaRPr"), defRPr = tag("defRPr");
  Ooxml_TagId buNone = tag("buNone"), buChar = tag("buChar"), buBlip = tag("buBlip"), buAutoNum = tag("buAutoNum");
  Ooxml_TagId buFont = tag("buFont"), buClr = tag("buClr"), buSzPct = tag("buSzPct");
  Ooxml_TagId tabLst = tag("tabLst"), tab = tag("tab");
  Ooxml_TagId lnSpc = tag("lnSpc"), spcBef = tag("spcBef"), spcAft = tag("spcAft");
  Ooxml_TagId spcPts = tag("spcPts"), spcPct = tag("spcPct");
  Ooxml_TagId latin = tag("latin"), solidFill = tag("solidFill"), gradFill = tag("gradFill"), gsLst = tag("gsLst");
  Ooxml_TagId gs = tag("gs"), defPPr = tag("defPPr");
  Ooxml_TagId levels[9] = {tag("lvl1pPr"), tag("lvl2pPr"), tag("lvl3pPr"), tag("lvl4pPr"), tag("lvl5pPr"),
                           tag("lvl6pPr"), tag("lvl7pPr"), tag("lvl8pPr"), tag("lvl9pPr")};
  // Tables.
  Ooxml_TagId tbl = tag("tbl"), tblPr = tag("tblPr"), tableStyleId = tag("tableStyleId"), tblGrid = tag("tblGrid");
  Ooxml_TagId tr = tag("tr"), tc = tag("tc"), tcPr = tag("tcPr"), txBody = tag("txBody");
  Ooxml_TagId blipFill = tag("blipFill"), pattFill = tag("pattFill"), noFill = tag("noFill");
  Ooxml_TagId lnT = tag("lnT"), lnB = tag("lnB"), lnL = tag("lnL"), lnR = tag("lnR"), prstDash = tag("prstDash");
  // Table styles.
  Ooxml_TagId tblStyle = tag("tblStyle"), tblBg = tag("tblBg"), fill = tag("fill"), fillRef = tag("fillRef");
  Ooxml_TagId wholeTbl = tag("wholeTbl"), tcStyle = tag("tcStyle"), tcBdr = tag("tcBdr"), tcTxStyle = tag("tcTxStyle");
  Ooxml_TagId top = tag("top"), bottom = tag("bottom"), left = tag("left"), right = tag("right");
  Ooxml_TagId insideH = tag("insideH"), insideV = tag("insideV"), ln = tag("ln"), lnRef = tag("lnRef");
  Ooxml_TagId fontRef = tag("fontRef"), font = tag("font");
};
const Tags &tags();

// The first direct child with the tag, its index in *index when not NULL; NULL when there is none.
const NodeMngr_Node *child(const NodeMngr_Node *node, Ooxml_TagId tag, uint32_t *index = nullptr);
// The attribute's value by its exact name, NULL when absent or for a NULL node.
inline const char *value(const NodeMngr_Node *node, const char *name) {
  return node != nullptr ? NodeMngr_findXmlAttrValue(name, node) : nullptr;
}

// A DrawingML boolean that is set: a non-zero integer, or "true".
bool isOn(const char *text);

// An EMU attribute value as a 16.16 length, rounded to nearest.
int32_t emuLength(const char *text);

// The document's first style sheet with a new reference the caller drops (Edr_StyleSheet_destroy), made
// with the author origin and attached when the document has none.
long firstStyleSheet(Edr *document, Edr_StyleSheet **sheet);

// The colour of the holder's colour children as the property id. *found tells whether one was read; a colour
// whose value is missing or unknown, or a scheme colour without a theme, is none, as in the streaming
// readers: only running out of memory fails.
long colourOf(const NodeMngr_Node *holder, int32_t id, const Drawingml_Theme *theme, Edr_Style_Property *out,
              bool *found);
// Appends the holder's colour to the rule when it has one.
long appendColour(Edr_StyleRule *rule, const NodeMngr_Node *holder, int32_t id, const Drawingml_Theme *theme);

// Appends a copy of UTF-8 text as a string property.
long appendUtf8String(Edr_StyleRule *rule, int32_t id, const char *text, WenaxContext *context);
long appendLength(Edr_StyleRule *rule, int32_t id, int32_t length);

}  // namespace drml::tree
