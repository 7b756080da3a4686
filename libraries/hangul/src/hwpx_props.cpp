// The HWPX header's border fills (sides, diagonals, colour and hatch fills, gradations) and paragraph
// properties (alignment, margins, line spacing, heading) with the version switch that gives them twice.
#include <cstring>
#include <iterator>

#include "hangul/docinfo.h"
#include "hangul/hwpx.h"
#include "hwpx_internal.h"
#include "pal/mem.h"

using hwpx_internal::importOf;
using hwpx_internal::recordAt;

namespace {

// This colour and the next are what gradationEnd stores for a gradation that has no colours.
constexpr uint32_t kNoColourStart = 0xFF000000u;
constexpr uint32_t kNoColourEnd = 0xFF00FF00u;
constexpr uint32_t kLastPosition = 65535;

// Pairs an attribute's text with the number stored in the model. Lookups are exact and
// case-sensitive.
struct Keyword {
  const char *name;
  uint32_t value;
};

// The value of a keyword; fallback for anything else, null included.
template <size_t N>
uint32_t keyword(const char *value, const Keyword (&table)[N], uint32_t fallback) {
  if (value == nullptr) return fallback;
  for (const Keyword &k : table) {
    if (std::strcmp(k.name, value) == 0) return k.value;
  }
  return fallback;
}

// A missing attribute counts as off.
int on(const char **attributes, const char *name) {
  const char *v = HwpML_getAttribute(attributes, name);
  return v != nullptr && HwpML_Util_checkOnOff(v);
}

// ---- Border fills ------------------------------------------------------------------------------------------

// The user data of a border fill's frames; the fill's own frame holds the values.
struct FillScratch {
  // Zero, as in a fresh frame, means that no fill has been selected; borderFillStart sets it after
  // checking the range.
  uint32_t id;  // 1-based
  // Colours stored so far, which is also the index in the gradient's array for the next one.
  uint32_t colours;
};

// Frees what a fill owns but not the fill itself, which is an element of the context's array.
void releaseFill(Hangul_BorderFill *f) {
  Pal_Mem_free(f->gradient.positions);
  Pal_Mem_free(f->gradient.colours);
}

// The fill whose frame is n levels up; *err tells why there is none (8 for a fill without id).
Hangul_BorderFill *fillAt(HwpML_ParserFrame *frame, int n, FillScratch **scratch, long *err) {
  *err = 0;
  Hwpx_Context *c = importOf(frame);
  // Each element has its own frame, so the handlers of nested elements must climb to the
  // borderFill frame for the selected id. n is the exact number of levels, and changes with the
  // nesting.
  FillScratch *s = hwpx_internal::recordOfTag<FillScratch>(frame, n, Owpml_tagIdOf(Owpml_Ns_Head, "borderFill"));
  if (c == nullptr || s == nullptr) {
    *err = Hwpx_Err_Structure;
    return nullptr;
  }
  if (s->id < 1 || s->id > c->borderFillCount || c->borderFills == nullptr) {
    *err = Hwpx_Err_BadState;
    return nullptr;
  }
  if (scratch != nullptr) *scratch = s;
  return &c->borderFills[s->id - 1];
}

// The fill of a detail element; null (with the error reported) when there is none or an error stands.
Hangul_BorderFill *detailFill(HwpML_ParserFrame *frame, int n, FillScratch **scratch = nullptr) {
  // Polling first makes handlers do nothing once an error stands, and also covers end handlers
  // called while a failed parse is unwound. A null result needs no further report from the caller.
  if (HwpML_Parser_checkError(frame, 0)) return nullptr;
  long err = 0;
  Hangul_BorderFill *f = fillAt(frame, n, scratch, &err);
  if (f == nullptr) HwpML_Parser_checkError(frame, err);
  return f;
}

}  // namespace

void borderFillStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  auto *s = recordAt<FillScratch>(frame, 0);
  int32_t id = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "id"));
  // The list must have been allocated before its fills are read, since ids are checked against its
  // count. Ids start at 1: id 3 selects borderFills[2].
  if (c == nullptr || s == nullptr || HwpML_getAttribute(attributes, "id") == nullptr || id < 1 ||
      static_cast<uint32_t>(id) > c->borderFillCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  s->id = static_cast<uint32_t>(id);
  Hangul_BorderFill &f = c->borderFills[id - 1];
  if (on(attributes, "threeD")) f.attributes |= 1u << 0;
  // Two attributes share bit 1, and either of them sets it.
  if (on(attributes, "shadow") || on(attributes, "breakCellSeparateLine")) f.attributes |= 1u << 1;
  static constexpr Keyword kCentre[] = {{"VERTICAL", 1}, {"HORIZONTAL", 2}, {"CROSS", 3}};
  // A missing centerLine leaves bits 17 and 18 as they are, while an unknown value clears them.
  // "CROSS" gives 3 << 17, both bits.
  if (HwpML_getAttribute(attributes, "centerLine") != nullptr) {
    uint32_t centre = keyword(HwpML_getAttribute(attributes, "centerLine"), kCentre, 0);
    f.attributes = (f.attributes & ~(3u << 17)) | centre << 17;
  }
  HwpML_Parser_checkError(frame, 0);
}

namespace {

// A diagonal's kind and its crooked and counter flags: the slash in bits 2 to 4 with flags 8 and 9, the
// backslash in bits 5 to 7, where the border builder reads it, with flags 10 and 11.
void diagonal(HwpML_ParserFrame *frame, const char **attributes, bool backslash) {
  Hangul_BorderFill *f = detailFill(frame, 1);
  if (f == nullptr) return;
  static constexpr Keyword kKinds[] = {{"CENTER", 1}, {"CENTER_BELOW", 2}, {"CENTER_ABOVE", 3}, {"ALL", 4}};
  uint32_t kind = keyword(HwpML_getAttribute(attributes, "type"), kKinds, 0);
  uint32_t shift = backslash ? 5 : 2;
  // The three bits of the kind are cleared first, so a repeated element replaces it. A backslash
  // of "CENTER_ABOVE" with Crooked set gives 3 << 5 and 1 << 10, together 0x460.
  uint32_t a = (f->attributes & ~(7u << shift)) | kind << shift;
  // The flags are only ever set here: an attribute that is off or missing does not clear one set
  // before.
  if (on(attributes, "Crooked")) a |= 1u << (backslash ? 10 : 8);
  if (on(attributes, "isCounter")) a |= 1u << (backslash ? 11 : 9);
  f->attributes = a;
  HwpML_Parser_checkError(frame, 0);
}

void slashStart(HwpML_ParserFrame *frame, const char **attributes) { diagonal(frame, attributes, false); }
void backSlashStart(HwpML_ParserFrame *frame, const char **attributes) { diagonal(frame, attributes, true); }

void border(HwpML_ParserFrame *frame, const char **attributes, int side) {
  Hangul_BorderFill *f = detailFill(frame, 1);
  if (f == nullptr) return;
  // "DASH" and "DOT" are the other way round from the line shapes of drawing objects.
  static constexpr Keyword kLines[] = {{"SOLID", 1},        {"DASH", 2},        {"DOT", 3},
                                       {"DASH_DOT", 4},     {"DASH_DOT_DOT", 5}, {"LONG_DASH", 6},
                                       {"CIRCLE", 7},       {"DOUBLE_SLIM", 8},  {"SLIM_THICK", 9},
                                       {"THICK_SLIM", 10},  {"SLIM_THICK_SLIM", 11}};
  // The order fixes the side numbers that the four start handlers pass: 0 left, 1 right, 2 top, 3
  // bottom.
  Hangul_BorderLine *lines[] = {&f->left, &f->right, &f->top, &f->bottom};
  Hangul_BorderLine &line = *lines[side];
  // Each attribute that is missing keeps the line's present value; an unknown type gives kind 0.
  if (const char *type = HwpML_getAttribute(attributes, "type")) line.kind = static_cast<uint8_t>(keyword(type, kLines, 0));
  if (const char *width = HwpML_getAttribute(attributes, "width"))
    line.thickness = static_cast<uint8_t>(HwpML_Util_getBorderLineIndex(width));
  if (const char *colour = HwpML_getAttribute(attributes, "color")) line.colour = HwpML_Util_getColor(colour);
  HwpML_Parser_checkError(frame, 0);
}

void leftBorderStart(HwpML_ParserFrame *frame, const char **attributes) { border(frame, attributes, 0); }
void rightBorderStart(HwpML_ParserFrame *frame, const char **attributes) { border(frame, attributes, 1); }
void topBorderStart(HwpML_ParserFrame *frame, const char **attributes) { border(frame, attributes, 2); }
void bottomBorderStart(HwpML_ParserFrame *frame, const char **attributes) { border(frame, attributes, 3); }

void winBrushStart(HwpML_ParserFrame *frame, const char **attributes) {
  // Two levels up, because fillBrush lies between the fill and the brush. Its row has no handler,
  // yet the element still gets a frame and counts as a level.
  Hangul_BorderFill *f = detailFill(frame, 2);
  if (f == nullptr) return;
  const char *face = HwpML_getAttribute(attributes, "faceColor");
  if (face != nullptr && std::strcmp(face, "none") != 0) {
    f->fillColour = HwpML_Util_getColor(face);
    // Assigned, not combined: if a fill has both a brush with a face colour and a gradation of a
    // known type, the later one decides the kind.
    f->fillKinds = Hangul_Fill_Solid;
  }
  const char *hatch = HwpML_getAttribute(attributes, "hatchColor");
  if (hatch != nullptr && std::strcmp(hatch, "none") != 0) f->patternColour = HwpML_Util_getColor(hatch);
  static constexpr Keyword kHatches[] = {{"HORIZONTAL", 1}, {"VERTICAL", 2}, {"BACK_SLASH", 3},
                                         {"SLASH", 4},      {"CROSS", 5},    {"CROSS_DIAGONAL", 6}};
  // The present pattern is the fallback, so a missing or unknown hatch style changes nothing.
  f->patternKind = keyword(HwpML_getAttribute(attributes, "hatchStyle"), kHatches, f->patternKind);
  HwpML_Parser_checkError(frame, 0);
}

void gradationStart(HwpML_ParserFrame *frame, const char **attributes) {
  FillScratch *s = nullptr;
  Hangul_BorderFill *f = detailFill(frame, 2, &s);
  if (f == nullptr) return;
  Hangul_Gradient &g = f->gradient;
  static constexpr Keyword kKinds[] = {{"LINEAR", 1}, {"RADIAL", 2}, {"CONICAL", 3}, {"SQUARE", 4}};
  uint32_t kind = keyword(HwpML_getAttribute(attributes, "type"), kKinds, 0);
  // An unknown or missing type leaves both kinds untouched, though the angle, centre, step and
  // colours are still read.
  if (kind != 0) {
    g.kind = static_cast<uint8_t>(kind);
    f->fillKinds = Hangul_Fill_Gradient;
  }
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    if (std::strcmp(a[0], "angle") == 0) g.angle = HwpML_Util_normalNumber(a[1]);
    if (std::strcmp(a[0], "centerX") == 0) g.centreX = HwpML_Util_normalNumber(a[1]);
    if (std::strcmp(a[0], "centerY") == 0) g.centreY = HwpML_Util_normalNumber(a[1]);
    if (std::strcmp(a[0], "step") == 0) g.blur = HwpML_Util_normalNumber(a[1]);
  }
  // Prepares the colour array from the announced number before the color children arrive;
  // colorStart then fills it through the same counter.
  HwpML_Parser_checkError(frame, hwpx_internal::startGradationColours(
                                     &g, HwpML_getAttribute(attributes, "colorNum"), &s->colours));
}

void colorStart(HwpML_ParserFrame *frame, const char **attributes) {
  FillScratch *s = nullptr;
  // Three levels up: gradation, fillBrush, borderFill.
  Hangul_BorderFill *f = detailFill(frame, 3, &s);
  if (f == nullptr) return;
  Hangul_Gradient &g = f->gradient;
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    // Colours beyond the announced number are dropped, which keeps the write inside the array.
    if (std::strcmp(a[0], "value") == 0 && g.colours != nullptr && s->colours < g.count)
      g.colours[s->colours++] = HwpML_Util_getColor(a[1]);
  }
  HwpML_Parser_checkError(frame, 0);
}

// The stops: {0, 65535} under three colours, else spread evenly; no colour at all gives the two defaults.
void gradationEnd(HwpML_ParserFrame *frame) {
  // After an error this returns null and the gradient stays as it is; its arrays are left to
  // releaseFill.
  Hangul_BorderFill *f = detailFill(frame, 2);
  if (f == nullptr) return;
  Hangul_Gradient &g = f->gradient;
  // The count is raised to 2 along with the two colours, so colours and positions match again.
  if (g.count == 0) {
    Pal_Mem_free(g.colours);
    g.colours = static_cast<uint32_t *>(Pal_Mem_calloc(2, sizeof(uint32_t)));
    if (g.colours == nullptr) {
      HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
      return;
    }
    g.colours[0] = kNoColourStart;
    g.colours[1] = kNoColourEnd;
    g.count = 2;
  }
  // The same fill may have been given positions by an earlier gradation.
  Pal_Mem_free(g.positions);
  // At least two entries, since the branch for fewer than three colours writes two even when there
  // is one colour.
  g.positions = static_cast<uint32_t *>(Pal_Mem_calloc(g.count < 2 ? 2 : g.count, sizeof(uint32_t)));
  if (g.positions == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
    return;
  }
  if (g.count < 3) {
    g.positions[0] = 0;
    g.positions[1] = kLastPosition;
  } else {
    // Five colours give 0, 16383, 32767, 49151 and 65535; the last stop is always exactly 65535.
    // The product is formed in 64 bits because 65535 * i no longer fits 32 bits from i = 65538.
    for (uint32_t i = 0; i < g.count; ++i)
      g.positions[i] = static_cast<uint32_t>(static_cast<uint64_t>(kLastPosition) * i / (g.count - 1));
  }
  HwpML_Parser_checkError(frame, 0);
}

// ---- Paragraph properties ----------------------------------------------------------------------------------

struct ParaScratch {
  // The paragraph property being read. This record sits in the list's frame and serves one paraPr
  // after another, so paraPrStart has to reset it.
  uint32_t index;
  // A copy owned by this record and freed by dropNamespace.
  char *requiredNamespace;
  // While set, margins and line spacing are ignored; the next switch or paraPr clears it.
  uint32_t switched;  // set once a default branch has ended
};

// Depths of the scratch (the paraProperties frame) from an element: paraPr 1, its children 2, margins 3;
// inside switch and case or default, two more.
constexpr int kSwitchDepth = 2;

// The scratch in the frame of the paragraph-property list n levels up.
ParaScratch *scratchOf(HwpML_ParserFrame *frame, int n) {
  return hwpx_internal::recordOfTag<ParaScratch>(frame, n, Owpml_tagIdOf(Owpml_Ns_Head, "paraProperties"));
}

// The property that the scratch selects and the scratch; null with 40960 reported when either is missing.
Hangul_ParaShape *shapeAt(HwpML_ParserFrame *frame, int depth, ParaScratch **scratch) {
  Hwpx_Context *c = importOf(frame);
  auto *s = scratchOf(frame, depth);
  // The index is checked on each access, so a detail element never writes outside the array.
  if (c == nullptr || s == nullptr || c->docInfo.tables.paraShapes == nullptr ||
      s->index >= c->docInfo.tables.paraShapeCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return nullptr;
  }
  *scratch = s;
  return &c->docInfo.tables.paraShapes[s->index];
}

void paraPrStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  auto *s = scratchOf(frame, 1);
  const char *id = HwpML_getAttribute(attributes, "id");
  int32_t index = HwpML_Util_normalSignedNumber(id);
  // Unlike border fills, paragraph properties are numbered from 0, so an id equal to the count is
  // already refused.
  if (c == nullptr || s == nullptr || c->docInfo.tables.paraShapes == nullptr || id == nullptr || index < 0 ||
      static_cast<uint32_t>(index) >= c->docInfo.tables.paraShapeCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  s->index = static_cast<uint32_t>(index);
  // Without this reset, a default branch in one paraPr would suppress the margins of the next.
  s->switched = 0;
  HwpML_Parser_checkError(frame, 0);
}

void alignStart(HwpML_ParserFrame *frame, const char **attributes) {
  ParaScratch *s = nullptr;
  Hangul_ParaShape *p = shapeAt(frame, 2, &s);
  if (p == nullptr) return;
  static constexpr Keyword kHorizontal[] = {{"LEFT", 1}, {"RIGHT", 2}, {"CENTER", 3}};
  const char *horizontal = HwpML_getAttribute(attributes, "horizontal");
  // Justified text has a flag of its own in bit 7 and leaves the field from bit 2 at 0, since
  // "JUSTIFY" is not in the table.
  if (horizontal != nullptr && std::strcmp(horizontal, "JUSTIFY") == 0) p->attributes |= 1u << 7;
  p->attributes |= keyword(horizontal, kHorizontal, 0) << 2;
  static constexpr Keyword kVertical[] = {{"TOP", 1}, {"CENTER", 2}, {"BOTTOM", 3}};
  // The values are merged into the attributes without clearing old bits. "CENTER" with "BOTTOM"
  // sets 3 << 2 and 3 << 20, together 0x30000C.
  p->attributes |= keyword(HwpML_getAttribute(attributes, "vertical"), kVertical, 0) << 20;
  HwpML_Parser_checkError(frame, 0);
}

void switchStart(HwpML_ParserFrame *frame, const char **) {
  ParaScratch *s = nullptr;
  if (shapeAt(frame, 2, &s) == nullptr) return;
  // A new switch is read afresh, even if a default branch ended in an earlier one of the same
  // paraPr.
  s->switched = 0;
  HwpML_Parser_checkError(frame, 0);
}

// The flag is deliberately not cleared here: margins and line spacing that follow the switch
// directly in the paraPr stay ignored if a default branch has ended.
void switchEnd(HwpML_ParserFrame *frame) { HwpML_Parser_checkError(frame, 0); }

// Clearing the pointer lets the case, the default and the end of the list each call this without
// freeing twice.
void dropNamespace(ParaScratch *s) {
  Pal_Mem_free(s->requiredNamespace);
  s->requiredNamespace = nullptr;
}

void caseStart(HwpML_ParserFrame *frame, const char **attributes) {
  ParaScratch *s = nullptr;
  if (shapeAt(frame, 3, &s) == nullptr) return;
  dropNamespace(s);
  // The name is compared as text, so the attribute is found under the prefix hp alone.
  const char *required = HwpML_getAttribute(attributes, "hp:required-namespace");
  if (required != nullptr) {
    size_t n = std::strlen(required);
    // Expat's attribute text does not outlive the start handler, so it is copied, with its
    // terminating null.
    s->requiredNamespace = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (s->requiredNamespace == nullptr) {
      HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
      return;
    }
    std::memcpy(s->requiredNamespace, required, n + 1);
  }
  HwpML_Parser_checkError(frame, 0);
}

void caseEnd(HwpML_ParserFrame *frame) {
  // The scratch is fetched without reporting, and the text is freed even when an error stands.
  if (auto *s = scratchOf(frame, 3)) dropNamespace(s);
  HwpML_Parser_checkError(frame, 0);
}

void defaultStart(HwpML_ParserFrame *frame, const char **) {
  ParaScratch *s = nullptr;
  if (shapeAt(frame, 3, &s) == nullptr) return;
  dropNamespace(s);
  HwpML_Parser_checkError(frame, 0);
}

// Until a default branch ends, every branch writes to the same property. A default after a case
// therefore overwrites the values that both give, and a case after a default is ignored: the
// default wins in either order.
void defaultEnd(HwpML_ParserFrame *frame) {
  if (HwpML_Parser_checkError(frame, 0)) return;
  ParaScratch *s = nullptr;
  if (shapeAt(frame, 3, &s) == nullptr) return;
  s->switched = 1;
}

// intent, left, right, prev and next: the value as given, unless a default branch has ended.
void readMargin(HwpML_ParserFrame *frame, const char **attributes, int depth) {
  ParaScratch *s = nullptr;
  Hangul_ParaShape *p = shapeAt(frame, depth, &s);
  if (p == nullptr) return;
  if (!s->switched) {
    int32_t v = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "value"));
    (void)HwpML_getAttribute(attributes, "unit");
    // One handler serves five elements, told apart by the tag of the frame. "next" is the one left
    // for the final branch, so a new row using this handler needs a test of its own.
    uint32_t tag = HwpML_Parser_tagId(frame);
    if (tag == Owpml_tagIdOf(Owpml_Ns_Core, "intent"))
      p->indent = v;
    else if (tag == Owpml_tagIdOf(Owpml_Ns_Core, "left"))
      p->marginLeft = v;
    else if (tag == Owpml_tagIdOf(Owpml_Ns_Core, "right"))
      p->marginRight = v;
    else if (tag == Owpml_tagIdOf(Owpml_Ns_Core, "prev"))
      p->spaceAbove = v;
    else
      p->spaceBelow = v;
  }
  HwpML_Parser_checkError(frame, 0);
}

void marginStart(HwpML_ParserFrame *frame, const char **attributes) { readMargin(frame, attributes, 3); }
void swMarginStart(HwpML_ParserFrame *frame, const char **attributes) {
  // Five levels: margin, the branch, switch, paraPr and paraProperties.
  readMargin(frame, attributes, 3 + kSwitchDepth);
}

void readLineSpacing(HwpML_ParserFrame *frame, const char **attributes, int depth) {
  ParaScratch *s = nullptr;
  Hangul_ParaShape *p = shapeAt(frame, depth, &s);
  if (p == nullptr) return;
  if (!s->switched) {
    static constexpr Keyword kKinds[] = {{"PERCENT", 0}, {"FIXED", 1}, {"BETWEEN_LINES", 2}, {"AT_LEAST", 3}};
    // Replaces bits 0 and 1. "PERCENT" and an unknown or missing type both give 0.
    p->attributes = (p->attributes & ~3u) | keyword(HwpML_getAttribute(attributes, "type"), kKinds, 0);
    p->lineSpacing = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "value"));
  }
  HwpML_Parser_checkError(frame, 0);
}

void lineSpacingStart(HwpML_ParserFrame *frame, const char **attributes) { readLineSpacing(frame, attributes, 2); }
void swLineSpacingStart(HwpML_ParserFrame *frame, const char **attributes) {
  // Four levels: the branch, switch, paraPr and paraProperties.
  readLineSpacing(frame, attributes, 2 + kSwitchDepth);
}

// Unlike margins and line spacing, a heading is read whether or not a default branch has ended.
void paraHeading(HwpML_ParserFrame *frame, const char **attributes, int depth) {
  ParaScratch *s = nullptr;
  Hangul_ParaShape *p = shapeAt(frame, depth, &s);
  if (p == nullptr) return;
  static constexpr Keyword kKinds[] = {{"OUTLINE", 1}, {"NUMBER", 2}, {"BULLET", 3}};
  // The type goes to bits 23 and 24 and the level to bits 25 to 27, merged with what is there.
  // "NUMBER" at level 2 gives 2 << 23 and 2 << 25, together 0x5000000.
  p->attributes |= keyword(HwpML_getAttribute(attributes, "type"), kKinds, 0) << 23;
  if (const char *id = HwpML_getAttribute(attributes, "idRef"))
    p->numbering = static_cast<uint16_t>(HwpML_Util_normalNumber(id));
  if (const char *level = HwpML_getAttribute(attributes, "level"))
    p->attributes |= (HwpML_Util_normalNumber(level) & 7u) << 25;
  HwpML_Parser_checkError(frame, 0);
}

void headingStart(HwpML_ParserFrame *frame, const char **attributes) { paraHeading(frame, attributes, 2); }
void swHeadingStart(HwpML_ParserFrame *frame, const char **attributes) {
  paraHeading(frame, attributes, 2 + kSwitchDepth);
}

}  // namespace

void borderFillsStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Has to run before the borderFill children, whose ids are checked against the count.
  // releaseFill is handed over because fills own two arrays each.
  hwpx_internal::allocateList(frame, attributes, &c->borderFills, &c->borderFillCount, releaseFill);
}

void paraPropertiesStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Hangul_DocInfoTables &t = c->docInfo.tables;
  // The release function is empty because the handlers here store plain numbers in a paragraph
  // shape, nothing that needs freeing.
  hwpx_internal::allocateList(frame, attributes, &t.paraShapes, &t.paraShapeCount, [](Hangul_ParaShape *) {});
}

// The kept text of an open case goes with the list, also when an error unwinds it.
void paraPropertiesEnd(HwpML_ParserFrame *frame) {
  // Level 0 is the list's own frame, where the shared scratch lies.
  if (auto *s = recordAt<ParaScratch>(frame, 0)) dropNamespace(s);
  HwpML_Parser_checkError(frame, 0);
}

// One flat table for all levels of a fill: with no child nodes in the rows, nested elements are
// looked up here as well. diagonal and fillBrush have no handlers, but their rows are needed, as
// an element without one is skipped with everything inside it.
HwpML_Parser_TableRow *HwpML_Parser_Tables_borderFill_create(HwpML_Parser_Tables *tables,
                                                            HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow rows[] = {
      {Owpml_tagIdOf(Owpml_Ns_Head, "slash"), slashStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "backSlash"), backSlashStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "leftBorder"), leftBorderStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "rightBorder"), rightBorderStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "topBorder"), topBorderStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "bottomBorder"), bottomBorderStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "diagonal"), nullptr, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "fillBrush"), nullptr, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "winBrush"), winBrushStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "gradation"), gradationStart, gradationEnd, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "color"), colorStart, nullptr, nullptr},
  };
  // Every frame under this node gets a FillScratch, but the handlers use the one in the borderFill
  // frame.
  return hwpx_internal::fillNode(tables, HwpML_Node_BorderFill, sizeof(FillScratch), nullptr, rows, next);
}

// switch is the one row with a child node. Inside it the table of
// HwpML_Parser_Tables_paraPropSwitch_create applies, whose handlers climb two levels more; the
// elements directly in a paraPr use the handlers here.
HwpML_Parser_TableRow *HwpML_Parser_Tables_paraProperties_create(HwpML_Parser_Tables *tables,
                                                                HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow rows[] = {
      {Owpml_tagIdOf(Owpml_Ns_Head, "paraPr"), paraPrStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "align"), alignStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Paragraph, "switch"), switchStart, switchEnd, &tables->nodes[HwpML_Node_ParaPrSwitch]},
      {Owpml_tagIdOf(Owpml_Ns_Head, "margin"), nullptr, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "intent"), marginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "left"), marginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "right"), marginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "prev"), marginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "next"), marginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "lineSpacing"), lineSpacingStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "heading"), headingStart, nullptr, nullptr},
  };
  return hwpx_internal::fillNode(tables, HwpML_Node_ParaPr, sizeof(ParaScratch), nullptr, rows, next);
}

// Repeats the margin, line spacing and heading rows with the deeper handlers. A new property that
// may occur in a branch needs a row here as well as in the paraPr table; align, for one, has none.
HwpML_Parser_TableRow *HwpML_Parser_Tables_paraPropSwitch_create(HwpML_Parser_Tables *tables,
                                                                HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow rows[] = {
      {Owpml_tagIdOf(Owpml_Ns_Paragraph, "case"), caseStart, caseEnd, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Paragraph, "default"), defaultStart, defaultEnd, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "margin"), nullptr, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "intent"), swMarginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "left"), swMarginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "right"), swMarginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "prev"), swMarginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Core, "next"), swMarginStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "lineSpacing"), swLineSpacingStart, nullptr, nullptr},
      {Owpml_tagIdOf(Owpml_Ns_Head, "heading"), swHeadingStart, nullptr, nullptr},
  };
  // The record size is 0 because the branches keep their state in the paraProperties frame.
  return hwpx_internal::fillNode(tables, HwpML_Node_ParaPrSwitch, 0, nullptr, rows, next);
}
