// The pPr parser-table node: one small handler per child of a w:pPr, each writing into the paragraph
// record that the element opening the w:pPr made the target of the parse.
#include "wordml/ppr.h"

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/props_util.h"
#include "wordml/schema.h"
#include "wordml/wordml.h"

#include "ml_util.h"
#include "ooxml/ooxml_context.h"

namespace {

constexpr uint32_t W = Ooxml_Ns_WordMain;

WordmlGlobalUserData *global(Drml_Parser *frame) {
  return static_cast<WordmlGlobalUserData *>(Drml_Parser_globalUserData(frame));
}

// Finds the record the parse is currently filling. Null means there is no global data or no open
// target, and most handlers then ignore their element.
ParagraphPr *target(Drml_Parser *frame) {
  WordmlGlobalUserData *g = global(frame);
  return g != nullptr ? g->targets.paragraphPr : nullptr;
}

const char *attr(const char *name, const char **attributes) { return Document_getAttribute(name, attributes); }

// On unless w:val says off.
bool onUnlessOff(const char **attributes) {
  const char *val = attr("w:val", attributes);
  return val == nullptr || Schema_ParseSt_onOff(val) != 0;
}

// The handlers return nothing, so this is how an error reaches the parser. Zero is ignored, which
// lets callers pass a result straight in.
void record(Drml_Parser *frame, long err) {
  if (err != 0) (void)Drml_Parser_checkError(frame, err);
}

// An on/off element kept in the first toggle word.
void parseToggle(Drml_Parser *frame, const char **attributes, int32_t id) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  // Marked as set even when the value is off, so that an explicit off can be told from an element
  // that was not there.
  ParagraphPr_set(p, id);
  // The low two bits of an id are not part of the flag and are masked away, or they would disturb
  // other bits of the word: an id of 0x21 would stand for bit 0x20.
  uint32_t bit = static_cast<uint32_t>(id) & ~3u;
  if (onUnlessOff(attributes))
    p->toggles |= bit;
  else
    p->toggles &= ~bit;
}

// An element whose w:val is a required number.
void parseRequiredNumber(Drml_Parser *frame, const char **attributes, int32_t id, int32_t ParagraphPr::*field) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  // Without a value the error is reported and the record keeps both its old number and its old
  // flag.
  if (val == nullptr) {
    record(frame, Wordml_Err_Misplaced);
    return;
  }
  p->*field = Wordml_readInt(val);
  ParagraphPr_set(p, id);
}

// An absent attribute leaves the field and its flag alone, so an element changes only what it
// spells out.
void storeIf(ParagraphPr *p, const char *value, int32_t id, int32_t ParagraphPr::*field) {
  if (value == nullptr) return;
  p->*field = Wordml_readInt(value);
  ParagraphPr_set(p, id);
}

// Here the answer is kept as a number in its own field, and the flag is set for an off value too.
// Readers must therefore test both the flag and the value, as spacing() does for the automatic
// margins.
void storeOnOffIf(ParagraphPr *p, const char *value, int32_t id, int32_t ParagraphPr::*field) {
  if (value == nullptr) return;
  p->*field = Schema_ParseSt_onOff(value);
  ParagraphPr_set(p, id);
}

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

// The handlers a w:rPr of this w:pPr goes to, chosen by the element that holds the w:pPr.
const Wordml_ElementHandlers *rPrRoute(Drml_Parser *frame) {
  // The frame is that of the w:rPr, so its parent is the w:pPr and the grandparent is the element
  // that decides the route.
  Drml_Parser *pPr = Drml_Parser_parent(frame);
  Drml_Parser *holder = pPr != nullptr ? Drml_Parser_parent(pPr) : nullptr;
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  if (holder != nullptr) {
    Ooxml_TagId tag = Drml_Parser_tagId(holder);
    // The None test matters because a name the dictionaries do not know also yields None, and two
    // unknown tags would otherwise compare equal.
    if (tag != Ooxml_TagId_None && tag == wordTag(frame, "style")) return &hooks.stylesRPr;
    if (tag != Ooxml_TagId_None && tag == wordTag(frame, "lvl")) return &hooks.numberingRPr;
  }
  // Anything not held by a style or a numbering level counts as document content, but only while a
  // document context exists. Otherwise there is no route and the w:rPr is skipped.
  WordmlGlobalUserData *g = global(frame);
  if (g != nullptr && g->documentContext != nullptr) return &hooks.documentRPr;
  return nullptr;
}

// One row of the pPr table before its local name has been resolved to a tag id and its slot to a
// node address.
struct RowSpec {
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  int32_t child;  // slot of the children's node; -1 stays in the pPr node
};

}  // namespace

// Fills a local shading and copies it out at the end, so the caller's record changes as a whole or
// not at all. A null shading is the only error; a colour that cannot be read is not reported.
long Wordml_Ml_parseShading(const char **attributes, Wordml_Shading *shading) {
  if (shading == nullptr) return Wordml_Err_Missing;
  // Writers leave the pattern out of a shading that only gives a fill; it is then clear, as in a table
  // cell, rather than a reason to refuse the whole part.
  const char *val = attr("w:val", attributes);
  Wordml_Shading s{};
  s.pattern = val != nullptr ? Schema_ParseSt_shadingPattern(val) : 0;
  // The starting values stand for an absent attribute: automatic, with colour 0.
  int32_t isAuto = 1, colour = 0;
  if (const char *c = attr("w:color", attributes)) (void)Schema_ParseSt_hexColor(c, &isAuto, &colour);
  s.colourAuto = isAuto;
  s.colour = static_cast<uint32_t>(colour);
  // Reset before the fill is read, because the text colour used the same two variables. Without
  // this, a shading with w:color="FF0000" and no w:fill would take red as its fill too.
  isAuto = 1;
  colour = 0;
  if (const char *f = attr("w:fill", attributes)) (void)Schema_ParseSt_hexColor(f, &isAuto, &colour);
  s.fillAuto = isAuto;
  s.fill = static_cast<uint32_t>(colour);
  *shading = s;
  return 0;
}

// Works like parseToggle, but on the second toggle word, which is only eight bits wide.
void ParagraphPr_Ml_pageBreakBefore(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  ParagraphPr_set(p, ParagraphPr_PageBreakBefore);
  // The low two bits are masked off as in parseToggle, and what remains must fit in a byte or the
  // cast would lose it.
  uint8_t bit = static_cast<uint8_t>(ParagraphPr_PageBreakBefore & ~3);
  if (onUnlessOff(attributes))
    p->secondToggles |= bit;
  else
    p->secondToggles &= static_cast<uint8_t>(~bit);
}

void ParagraphPr_Ml_parseIlvl(Drml_Parser *frame, const char **attributes) {
  parseRequiredNumber(frame, attributes, ParagraphPr_Ilvl, &ParagraphPr::ilvl);
}

// ParagraphPr_Edr_updateListSpacing later compares this number to decide whether two paragraphs
// belong to the same list.
void ParagraphPr_Ml_parseNumId(Drml_Parser *frame, const char **attributes) {
  parseRequiredNumber(frame, attributes, ParagraphPr_NumId, &ParagraphPr::numId);
}

void ParagraphPr_Ml_parseJc(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  if (val == nullptr) {
    record(frame, Wordml_Err_Misplaced);
    return;
  }
  p->jc = Schema_ParseSt_jc(val);
  // Setting the flag also matters to parseBidi, which supplies an alignment only when none has
  // been set. A w:jc that comes after w:bidi simply overwrites the one supplied there.
  ParagraphPr_set(p, ParagraphPr_Jc);
}

// Stores the attributes side by side without choosing between them; buildRule picks the character
// or twips form later. With w:left="720" and w:leftChars="0" both are kept, and the rule then uses
// 720 because a zero leftChars gives way.
void ParagraphPr_Ml_parseInd(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  storeIf(p, attr("w:right", attributes), ParagraphPr_Right, &ParagraphPr::right);
  storeIf(p, attr("w:rightChars", attributes), ParagraphPr_RightChars, &ParagraphPr::rightChars);
  storeIf(p, attr("w:left", attributes), ParagraphPr_Left, &ParagraphPr::left);
  storeIf(p, attr("w:leftChars", attributes), ParagraphPr_LeftChars, &ParagraphPr::leftChars);
  storeIf(p, attr("w:firstLine", attributes), ParagraphPr_FirstLine, &ParagraphPr::firstLine);
  storeIf(p, attr("w:hanging", attributes), ParagraphPr_Hanging, &ParagraphPr::hanging);
  storeIf(p, attr("w:hangingChars", attributes), ParagraphPr_HangingChars, &ParagraphPr::hangingChars);
  storeIf(p, attr("w:firstLineChars", attributes), ParagraphPr_FirstLineChars, &ParagraphPr::firstLineChars);
}

void ParagraphPr_Ml_parseShd(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  long err = Wordml_Ml_parseShading(attributes, &p->shading);
  // The flag follows only a successful parse, so later stages do not take a failed shading for one
  // the document gave.
  if (err == 0)
    ParagraphPr_set(p, ParagraphPr_Shading);
  else
    record(frame, err);
}

// The flag acts between paragraphs: ParagraphPr_Edr_updateSpacing reads it on the previous and the
// current record.
void ParagraphPr_Ml_parseContextualSpacing(Drml_Parser *frame, const char **attributes) {
  parseToggle(frame, attributes, ParagraphPr_ContextualSpacing);
}

void ParagraphPr_Ml_parseTab(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  const char *pos = attr("w:pos", attributes);
  const char *leader = attr("w:leader", attributes);
  // Seven stands for an alignment that was not given. It is neither a clear (6) nor in the range 0
  // to 5, so ParagraphPr_Edr_addTabs keeps the stop and treats it as left. A missing position or
  // leader becomes 0.
  int32_t alignment = val != nullptr ? Schema_ParseSt_tabJc(val) : 7;
  int32_t position = pos != nullptr ? Wordml_readInt(pos) : 0;
  int32_t lead = leader != nullptr ? Schema_ParseSt_tabTlc(leader) : 0;
  // Clear tabs are stored like the others and are left out only when the style rule is built.
  record(frame, ParagraphPr_addTab(p, position, lead, alignment));
}

void ParagraphPr_Ml_parseCnfStyle(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  // The conditions may come as one w:val string or as separate attributes; without w:val the whole
  // attribute list is handed over to be read.
  int32_t bits = val != nullptr ? Schema_ParseSt_cnfStyle(val) : Document_getCnfStyleValue(attributes);
  p->cnfStyle = static_cast<uint32_t>(bits);
  ParagraphPr_set(p, ParagraphPr_CnfStyle);
}

void ParagraphPr_Ml_parseBidi(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  bool on = val == nullptr || Schema_ParseSt_onOff(val) != 0;
  // The flag is set for an explicit off as well. The alignment below is supplied only when the
  // value is on.
  ParagraphPr_set(p, ParagraphPr_Bidi);
  uint32_t bit = static_cast<uint32_t>(ParagraphPr_Bidi);
  if (on)
    p->toggles |= bit;
  else
    p->toggles &= ~bit;
  // A right-to-left paragraph without its own alignment starts at its leading edge, which the record
  // calls left.
  if (on && !ParagraphPr_isSet(p, ParagraphPr_Jc)) {
    // One is the leading edge, which alignment() turns into Right for a right-to-left paragraph.
    // Because the flag is set too, this alignment reaches the style rule as if the document had
    // given it.
    p->jc = 1;
    ParagraphPr_set(p, ParagraphPr_Jc);
  }
}

void ParagraphPr_Ml_parsePStyle(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  if (val == nullptr) {
    record(frame, Wordml_Err_Misplaced);
    return;
  }
  // The name goes in through a setter that can fail, and its result is passed on to the parser.
  // sameStyle later compares these names to decide on contextual spacing.
  record(frame, ParagraphPr_setPStyle(p, val));
}

void ParagraphPr_Ml_parseSpacing(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  // The line rule is read only together with w:line; on its own, w:lineRule changes nothing.
  if (const char *line = attr("w:line", attributes)) {
    const char *rule = attr("w:lineRule", attributes);
    p->line = Wordml_readInt(line);
    // Without a rule the line is a multiple, code 1, so w:line="360" alone becomes one and a half
    // lines in addLineHeight.
    p->lineRule = rule != nullptr ? Schema_ParseSt_lineSpacingRule(rule) : 1;
    ParagraphPr_set(p, ParagraphPr_Line);
    ParagraphPr_set(p, ParagraphPr_LineRule);
  }
  // The automatic, line and twips forms are all kept, each under its own flag. Which one counts is
  // settled by spacing() and spacingTwips(), so the order of these calls does not matter.
  storeOnOffIf(p, attr("w:afterAutospacing", attributes), ParagraphPr_AfterAutospacing, &ParagraphPr::afterAutospacing);
  storeOnOffIf(p, attr("w:beforeAutospacing", attributes), ParagraphPr_BeforeAutospacing,
               &ParagraphPr::beforeAutospacing);
  storeIf(p, attr("w:afterLines", attributes), ParagraphPr_AfterLines, &ParagraphPr::afterLines);
  storeIf(p, attr("w:beforeLines", attributes), ParagraphPr_BeforeLines, &ParagraphPr::beforeLines);
  storeIf(p, attr("w:after", attributes), ParagraphPr_After, &ParagraphPr::after);
  storeIf(p, attr("w:before", attributes), ParagraphPr_Before, &ParagraphPr::before);
}

// Shared by the handlers of all border sides. Unlike the other handlers it reports a missing
// target as an error. An element without attributes is passed over silently.
void ParagraphPr_Ml_parse_PBdr(Drml_Parser *frame, const char **attributes, int32_t side) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) {
    record(frame, Wordml_Err_Missing);
    return;
  }
  if (attributes == nullptr || attributes[0] == nullptr) return;
  const char *val = attr("w:val", attributes);
  if (val == nullptr) {
    record(frame, Wordml_Err_Missing);
    return;
  }
  int32_t style = Schema_ParseSt_borderStyle(val);
  const char *sz = attr("w:sz", attributes);
  // An unknown style or a border without a width is no border at all.
  if (style == Schema_BorderStyle_Unset || sz == nullptr) return;
  const char *space = attr("w:space", attributes);
  const char *color = attr("w:color", attributes);
  // Checked after the style and width, so a border already dismissed as none is not reported for
  // lacking a colour as well.
  if (color == nullptr) {
    record(frame, Wordml_Err_Misplaced);
    return;
  }
  const char *shadow = attr("w:shadow", attributes);
  const char *frameAttr = attr("w:frame", attributes);
  // The width is in eighths of a point and the spacing in whole points, as
  // ParagraphPr_Edr_addBorder converts them: w:sz="8" is a line of one point.
  auto width = static_cast<int32_t>(Wordml_readUnsigned(sz));
  auto spacing = static_cast<int32_t>(space != nullptr ? Wordml_readUnsigned(space) : 0);
  auto colour = static_cast<uint32_t>(Schema_ParseSt_hexColorRGB(color));
  record(frame, ParagraphPr_addBorder(p, side, style, width, spacing, colour,
                                      shadow != nullptr ? Schema_ParseSt_onOff(shadow) : 0,
                                      frameAttr != nullptr ? Schema_ParseSt_onOff(frameAttr) : 0));
}

// The parser's start function has no argument for the side, so each side needs its own small
// handler that supplies it.
void ParagraphPr_Ml_parseTop(Drml_Parser *frame, const char **attributes) {
  ParagraphPr_Ml_parse_PBdr(frame, attributes, ParagraphPr_Side_Top);
}
void ParagraphPr_Ml_parseLeft(Drml_Parser *frame, const char **attributes) {
  ParagraphPr_Ml_parse_PBdr(frame, attributes, ParagraphPr_Side_Left);
}
void ParagraphPr_Ml_parseBottom(Drml_Parser *frame, const char **attributes) {
  ParagraphPr_Ml_parse_PBdr(frame, attributes, ParagraphPr_Side_Bottom);
}
void ParagraphPr_Ml_parseRight(Drml_Parser *frame, const char **attributes) {
  ParagraphPr_Ml_parse_PBdr(frame, attributes, ParagraphPr_Side_Right);
}
void ParagraphPr_Ml_parseBetween(Drml_Parser *frame, const char **attributes) {
  ParagraphPr_Ml_parse_PBdr(frame, attributes, ParagraphPr_Side_Between);
}

void ParagraphPr_Ml_parseWordWrap(Drml_Parser *frame, const char **attributes) {
  parseToggle(frame, attributes, ParagraphPr_WordWrap);
}

void ParagraphPr_Ml_parseSnapToGrid(Drml_Parser *frame, const char **attributes) {
  ParagraphPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = attr("w:val", attributes);
  if (val == nullptr) return;
  // Kept as a number in its own field and not as a toggle bit. ParagraphPr_Edr_addSnapToGrid reads
  // the field directly, without looking at the flag.
  p->snapToGrid = Schema_ParseSt_onOff(val);
  ParagraphPr_set(p, ParagraphPr_SnapToGrid);
}

// Passes the element on to the part that owns run properties in this place. A route whose start
// hook was not filled in is skipped.
void ParagraphPr_Ml_parseRpr(Drml_Parser *frame, const char **attributes) {
  const Wordml_ElementHandlers *route = rPrRoute(frame);
  if (route != nullptr && route->start != nullptr) route->start(frame, attributes);
}

void ParagraphPr_Ml_parseRprEnd(Drml_Parser *frame) {
  // The route is worked out again rather than remembered. Start and end reach the same owner only
  // as long as the parent frames, the hooks and the document context are unchanged in between.
  const Wordml_ElementHandlers *route = rPrRoute(frame);
  if (route != nullptr && route->end != nullptr) route->end(frame);
}

// Writes the rows at *rowCursor and moves the cursor past them, so several tables can be laid one
// after another in a single array. The caller must leave room for Wpml_PPrRowCount rows, and both
// the nodes and the rows have to outlive the table's use.
long Wpml_Parser_Tables_pPr_create(Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                   const Ooxml_TagNameList *dictionaries) {
  if (nodes == nullptr || rowCursor == nullptr || *rowCursor == nullptr || dictionaries == nullptr)
    return Wordml_Err_Missing;
  // The hooks for rPrDefault, sectPr and pPrChange are copied into the rows here, so they must be
  // registered before the table is built. rPrRoute, by contrast, looks the hooks up at each w:rPr.
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  // The table is flat: numPr, tabs and pBdr have no handlers and stay in this node, so their
  // children, such as ilvl, tab and top, are found as rows of the same table.
  const RowSpec kRows[] = {
      {"numPr", nullptr, nullptr, -1},
      {"pageBreakBefore", ParagraphPr_Ml_pageBreakBefore, nullptr, -1},
      {"ilvl", ParagraphPr_Ml_parseIlvl, nullptr, -1},
      {"numId", ParagraphPr_Ml_parseNumId, nullptr, -1},
      {"jc", ParagraphPr_Ml_parseJc, nullptr, -1},
      {"ind", ParagraphPr_Ml_parseInd, nullptr, -1},
      {"shd", ParagraphPr_Ml_parseShd, nullptr, -1},
      {"contextualSpacing", ParagraphPr_Ml_parseContextualSpacing, nullptr, -1},
      {"tabs", nullptr, nullptr, -1},
      {"tab", ParagraphPr_Ml_parseTab, nullptr, -1},
      {"cnfStyle", ParagraphPr_Ml_parseCnfStyle, nullptr, -1},
      {"bidi", ParagraphPr_Ml_parseBidi, nullptr, -1},
      {"pStyle", ParagraphPr_Ml_parsePStyle, nullptr, -1},
      {"spacing", ParagraphPr_Ml_parseSpacing, nullptr, -1},
      {"pBdr", nullptr, nullptr, -1},
      {"top", ParagraphPr_Ml_parseTop, nullptr, -1},
      {"left", ParagraphPr_Ml_parseLeft, nullptr, -1},
      {"bottom", ParagraphPr_Ml_parseBottom, nullptr, -1},
      {"right", ParagraphPr_Ml_parseRight, nullptr, -1},
      {"between", ParagraphPr_Ml_parseBetween, nullptr, -1},
      {"wordWrap", ParagraphPr_Ml_parseWordWrap, nullptr, -1},
      {"snapToGrid", ParagraphPr_Ml_parseSnapToGrid, nullptr, -1},
      {"pPr", nullptr, nullptr, -1},
      {"rPr", ParagraphPr_Ml_parseRpr, ParagraphPr_Ml_parseRprEnd, Wordml_Slot_RunPr},
      {"rPrDefault", hooks.stylesRPrDefault.start, hooks.stylesRPrDefault.end, Wordml_Slot_RunPr},
      {"sectPr", hooks.documentSectPr.start, hooks.documentSectPr.end, Wordml_Slot_SectionPr},
      {"pPrChange", hooks.documentPPrChange.start, hooks.documentPPrChange.end, Wordml_Slot_Document},
  };
  // Keeps the constant in step with the list; a new row needs both changed. It is an upper limit,
  // since names without a tag are left out.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == Wpml_PPrRowCount);
  // The start is kept because row moves on, and both the node's row pointer and its count are
  // taken from it.
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const RowSpec &spec : kRows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, W, spec.local);
    // A name without a tag id would take every element no other row takes.
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, spec.start, spec.end, spec.child >= 0 ? &nodes[spec.child] : nullptr};
  }
  Drml_Parser_TableNode &node = nodes[Wordml_Slot_ParagraphPr];
  node.userDataSize = sizeof(WordmlGlobalUserData);
  node.charData = nullptr;
  // Counts the rows really written: of the 27 listed, two unresolved names would leave 25.
  node.rowCount = row - first;
  node.rows = first;
  *rowCursor = row;
  return 0;
}
