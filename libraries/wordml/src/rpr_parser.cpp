// The rPr parser-table node: one handler per child of a w:rPr, each writing into the run record that the
// element opening the w:rPr made the target of the parse.
#include "wordml/rpr.h"

#include "wordml/colors.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/props_util.h"
#include "wordml/schema.h"
#include "wordml/trackchanges.h"
#include "wordml/wordml.h"

#include "ooxml/ooxml_context.h"
#include "pal/veneers.h"

namespace {

// The namespace that every name in kEffects and in the row list is paired with when its tag id is
// looked up.
constexpr uint32_t W = Ooxml_Ns_WordMain;
// One byte's worth: w:themeShade and w:themeTint are written as two hex digits, so FF is the
// largest value they can mean.
constexpr uint32_t kMaxThemeAdjustment = 255;

// Finds the record to write into. It is NULL when the parse has no global user data or no run
// record is the current target, and each handler then returns without touching anything, so a
// stray child is ignored rather than reported.
RunPr *target(Drml_Parser *frame) {
  auto *g = static_cast<WordmlGlobalUserData *>(Drml_Parser_globalUserData(frame));
  return g != nullptr ? g->targets.runPr : nullptr;
}

const char *attr(const char *name, const char **attributes) { return Document_getAttribute(name, attributes); }

// Passes a non-zero error to the parser and drops the parser's answer, so a handler that must stop
// after an error has to return by itself.
void record(Drml_Parser *frame, long err) {
  if (err != 0) (void)Drml_Parser_checkError(frame, err);
}

// The w:val of an element that must have one; NULL (with the error recorded) when it is missing.
const char *requiredVal(Drml_Parser *frame, const char **attributes) {
  const char *val = attr("w:val", attributes);
  if (val == nullptr) record(frame, Wordml_Err_Misplaced);
  return val;
}

// Reads the text as hexadecimal and clamps it: "BF" gives 191, while "1FF" is 511 and becomes 255.
uint32_t readThemeAdjustment(const char *value) {
  unsigned long v = Pal_strtoul(value, nullptr, 16);
  return v > kMaxThemeAdjustment ? kMaxThemeAdjustment : static_cast<uint32_t>(v);
}

// Pairs an element's local name with the property id that RunPr_Ml_parseFontEffect marks and
// toggles for it.
struct EffectRow {
  const char *local;
  int32_t id;
};

// Must hold a row for each name that the row list below sends to RunPr_Ml_parseFontEffect. A name
// routed there but absent here would be matched by the parser and then fall through the loop
// without effect.
constexpr EffectRow kEffects[] = {
    {"b", RunPr_B},           {"strike", RunPr_Strike},   {"dstrike", RunPr_DStrike}, {"emboss", RunPr_Emboss},
    {"imprint", RunPr_Imprint}, {"outline", RunPr_Outline}, {"shadow", RunPr_Shadow},   {"smallCaps", RunPr_SmallCaps},
    {"caps", RunPr_Caps},     {"vanish", RunPr_Vanish},   {"rtl", RunPr_Rtl},         {"i", RunPr_I},
    {"cs", RunPr_Cs},         {"bCs", RunPr_BCs},         {"iCs", RunPr_ICs},
};

// One row of the table before its tag id is known. The child slot is an index into the caller's
// node array, turned into a pointer when the row is written.
struct RowSpec {
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  int32_t child;  // slot of the children's node; -1 stays in the rPr node
};

}  // namespace

// The pattern shared by the simple value handlers: without a target or a w:val nothing is written,
// and the set mark goes on after the value is in place, so a faulty element leaves the earlier
// value and mark as they were.
void RunPr_Ml_parseHighlight(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  p->highlight.index = Wordml_highlightColorFromString(val);
  RunPr_set(p, RunPr_Highlight);
}

// The shading is parsed straight into the record, so the set mark, and not the content of the
// field, tells whether a valid shading was read.
void RunPr_Ml_parseShd(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  long err = Wordml_Ml_parseShading(attributes, &p->shading);
  if (err == 0)
    RunPr_set(p, RunPr_Shading);
  else
    record(frame, err);
}

// Stores the direct colour and the theme reference together under one mark, while shade and tint
// have marks of their own because either may be absent.
void RunPr_Ml_parseColor(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  // The parse result is ignored, so these zeros are what remains if the parser leaves them
  // untouched: a colour that is not automatic, with rgb 000000.
  int32_t isAuto = 0, rgb = 0;
  (void)Schema_ParseSt_hexColor(val, &isAuto, &rgb);
  p->color.isAuto = isAuto;
  p->color.rgb = static_cast<uint32_t>(rgb);
  const char *theme = attr("w:themeColor", attributes);
  // The absence of a theme is stored explicitly, so a theme reference from an earlier colour in
  // the same record cannot outlive the new one.
  p->color.themeColor = theme != nullptr ? Schema_ParseSt_themeColor(theme) : RunPr_NoThemeColor;
  RunPr_set(p, RunPr_Color);
  if (const char *shade = attr("w:themeShade", attributes)) {
    p->color.themeShade = readThemeAdjustment(shade);
    RunPr_set(p, RunPr_ThemeShade);
  }
  if (const char *tint = attr("w:themeTint", attributes)) {
    p->color.themeTint = readThemeAdjustment(tint);
    RunPr_set(p, RunPr_ThemeTint);
  }
}

void RunPr_Ml_parseVertAlign(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  p->vertAlign = Schema_ParseSt_vertAlign(val);
  RunPr_set(p, RunPr_VertAlign);
}

// Reads w:val directly instead of through requiredVal, so a missing value records no error and an
// underline already in the record stays.
void RunPr_Ml_parseUnderline(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  // An underline without a kind says nothing.
  const char *val = attr("w:val", attributes);
  if (val == nullptr) return;
  p->underline = Schema_ParseSt_underline(val);
  RunPr_set(p, RunPr_Underline);
}

// Marking the style as set is left to RunPr_setRStyle; this handler adds no mark and just reports
// the setter's error.
void RunPr_Ml_parseRstyle(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val != nullptr) record(frame, RunPr_setRStyle(p, val));
}

// Walks the four script slots, taking the explicit font name and the theme font of each
// independently, so both can end up in the record. If storing a name fails, the error is recorded
// and the remaining slots and the hint are not read.
void RunPr_Ml_parseRfonts(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  // Describes one script slot: the attribute with its name, the setter for it, the mark for its
  // theme font and the member that holds the theme value.
  struct FontAttr {
    const char *name;
    long (*set)(RunPr *, const char *);
    int32_t themeId;
    int32_t RunPr::*theme;
  };
  static constexpr FontAttr kFonts[] = {
      {"w:ascii", RunPr_setFontAscii, RunPr_AsciiTheme, &RunPr::asciiTheme},
      {"w:eastAsia", RunPr_setFontEastAsia, RunPr_EastAsiaTheme, &RunPr::eastAsiaTheme},
      {"w:hAnsi", RunPr_setFontHAnsi, RunPr_HAnsiTheme, &RunPr::hAnsiTheme},
      {"w:cs", RunPr_setFontCs, RunPr_CsTheme, &RunPr::csTheme},
  };
  // Parallel to kFonts by index: entry 2 pairs w:hAnsi with w:hAnsiTheme. Reordering one array
  // without the other would store theme fonts under the wrong script.
  static constexpr const char *kThemeAttrs[] = {"w:asciiTheme", "w:eastAsiaTheme", "w:hAnsiTheme", "w:csTheme"};
  for (size_t i = 0; i < sizeof kFonts / sizeof kFonts[0]; i++) {
    const FontAttr &f = kFonts[i];
    if (const char *name = attr(f.name, attributes)) {
      long err = f.set(p, name);
      if (err != 0) {
        record(frame, err);
        return;
      }
    }
    if (const char *theme = attr(kThemeAttrs[i], attributes)) {
      // The row's member pointer selects the field, so this one line serves asciiTheme,
      // eastAsiaTheme, hAnsiTheme and csTheme.
      p->*f.theme = Schema_ParseSt_theme(theme);
      RunPr_set(p, f.themeId);
    }
  }
  if (const char *hint = attr("w:hint", attributes)) {
    p->hint = Schema_ParseSt_hint(hint);
    RunPr_set(p, RunPr_Hint);
  }
}

// The size stays in the half-points of the attribute, so a w:val of 24 means 12 pt.
void RunPr_Ml_parseSz(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  p->sz = Wordml_readUnsigned(val);
  RunPr_set(p, RunPr_Sz);
}

void RunPr_Ml_parseSzCs(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  p->szCs = Wordml_readUnsigned(val);
  RunPr_set(p, RunPr_SzCs);
}

// Read as a signed number, since condensed text has negative spacing; the unit is the twip of the
// attribute.
void RunPr_Ml_parseSpacing(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  p->spacing = Wordml_readInt(val);
  RunPr_set(p, RunPr_Spacing);
}

void RunPr_Ml_parseScaleWidth(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  const char *val = requiredVal(frame, attributes);
  if (val == nullptr) return;
  p->scale = Wordml_readInt(val);
  RunPr_set(p, RunPr_Scale);
}

// Serves the on/off elements. The parser calls it without saying which element matched, so it
// compares the frame's tag id with the id of each kEffects name in turn and stops at the first
// match.
void RunPr_Ml_parseFontEffect(Drml_Parser *frame, const char **attributes) {
  RunPr *p = target(frame);
  if (p == nullptr) return;
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  if (ooxml == nullptr) return;
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  for (const EffectRow &e : kEffects) {
    if (Wordml_tagId(ooxml->dictionaries, W, e.local) != tag) continue;
    const char *val = attr("w:val", attributes);
    RunPr_set(p, e.id);
    // A bare w:b means on, and w:val="0" means off. Both are marked as given, so an explicit off
    // remains distinguishable from an element that was not there.
    RunPr_setToggle(p, e.id, val == nullptr || Schema_ParseSt_onOff(val) != 0);
    return;
  }
}

// Appends the rows at *rowCursor, points the run-properties node at them and advances the cursor
// for the next table. The caller must have room for Wpml_RPrRowCount rows, and the row array has
// to live as long as the node, which keeps a pointer into it.
long Wpml_Parser_Tables_rPr_create(Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                   const Ooxml_TagNameList *dictionaries) {
  if (nodes == nullptr || rowCursor == nullptr || *rowCursor == nullptr || dictionaries == nullptr)
    return Wordml_Err_Missing;
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  // Built on each call because the rPrChange handlers are read from the hooks, so hooks must be
  // registered before the tables are created. The rPr row has no handlers and no child node: a
  // nested rPr is accepted and its children are handled by these same rows.
  const RowSpec kRows[] = {
      {"highlight", RunPr_Ml_parseHighlight, nullptr, -1},
      {"shd", RunPr_Ml_parseShd, nullptr, -1},
      {"color", RunPr_Ml_parseColor, nullptr, -1},
      {"vertAlign", RunPr_Ml_parseVertAlign, nullptr, -1},
      {"u", RunPr_Ml_parseUnderline, nullptr, -1},
      {"rStyle", RunPr_Ml_parseRstyle, nullptr, -1},
      {"rFonts", RunPr_Ml_parseRfonts, nullptr, -1},
      {"sz", RunPr_Ml_parseSz, nullptr, -1},
      {"szCs", RunPr_Ml_parseSzCs, nullptr, -1},
      {"spacing", RunPr_Ml_parseSpacing, nullptr, -1},
      {"w", RunPr_Ml_parseScaleWidth, nullptr, -1},
      {"b", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"strike", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"dstrike", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"emboss", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"imprint", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"outline", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"shadow", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"smallCaps", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"caps", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"vanish", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"rtl", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"i", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"cs", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"bCs", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"iCs", RunPr_Ml_parseFontEffect, nullptr, -1},
      {"rPr", nullptr, nullptr, -1},
      {"rPrChange", hooks.documentRPrChange.start, hooks.documentRPrChange.end, Wordml_Slot_Document},
      // A paragraph mark's properties record its own insertion, deletion or move.
      {"ins", Document_ins, Document_insEnd, Wordml_Slot_Document},
      {"del", Document_del, Document_delEnd, Wordml_Slot_Document},
      {"moveFrom", Document_moveFrom, Document_moveFromEnd, Wordml_Slot_Document},
      {"moveTo", Document_moveTo, Document_moveToEnd, Wordml_Slot_Document},
  };
  // Ties the list to the constant that callers can size their array with: a row added here does
  // not compile until the count is changed too.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == Wpml_RPrRowCount);
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const RowSpec &spec : kRows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, W, spec.local);
    // A name the dictionaries do not know takes no row, so fewer rows than the list holds may be
    // written; that is why the count below comes from the pointers.
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, spec.start, spec.end, spec.child >= 0 ? &nodes[spec.child] : nullptr};
  }
  Drml_Parser_TableNode &node = nodes[Wordml_Slot_RunPr];
  node.userDataSize = sizeof(WordmlGlobalUserData);
  node.charData = nullptr;
  node.rowCount = row - first;
  node.rows = first;
  *rowCursor = row;
  return 0;
}
