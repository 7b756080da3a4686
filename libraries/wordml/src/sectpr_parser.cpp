// The section-properties node: the elements of a w:sectPr read into the section-properties target.
#include "wordml/sectpr.h"

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/schema.h"
#include "wordml/wordml.h"

#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/veneers.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Turns the children of a section-properties element into fields of the SectionPr that the global
// user data points to. The table function at the end resolves each element name to a tag id and
// binds it to a start handler; during the parse that handler fetches the target, reads its
// attributes and stores them. Several handlers also set a bit in flags, so that a value the part
// gave can be told from one it left out. Handlers keep nothing between elements, and without a
// target they store nothing.
constexpr uint32_t W = Ooxml_Ns_WordMain;

// Null when the frame has no global user data or no section is the current target, so callers test
// the result before they write.
SectionPr *target(Drml_Parser *frame) {
  auto *g = static_cast<WordmlGlobalUserData *>(Drml_Parser_globalUserData(frame));
  return g != nullptr ? g->targets.sectionPr : nullptr;
}

const char *attr(const char *name, const char **attributes) { return Document_getAttribute(name, attributes); }

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

// A decimal number held to the 32-bit range; 0 when absent.
int32_t number(const char *value) {
  if (value == nullptr) return 0;
  // strtoll stops at the first character that is not part of the number, so "720.5" reads as 720
  // and text without digits as 0. Past 64 bits it saturates, so the two limits below hold for such
  // input too.
  long long v = std::strtoll(value, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// 22 inches: the largest page side, margin and column measure the format allows, in twips. Larger values
// are held to it, so that sums of page sides and margins stay far inside the integers of layout.
constexpr int32_t kMostPageTwips = 31680;

// The caller picks the lower bound: 0 for sizes and distances, -kMostPageTwips for margins. With
// least 0, "40000" gives 31680, "-5" gives 0 and a missing attribute gives 0. least must not
// exceed kMostPageTwips, or std::clamp has no defined result.
int32_t pageMeasure(const char *value, int32_t least) { return std::clamp(number(value), least, kMostPageTwips); }

// A switch element without w:val counts as on, so a bare w:titlePg turns the title page on.
bool switchOn(const char **attributes) {
  const char *v = attr("w:val", attributes);
  return v == nullptr || Schema_ParseSt_onOff(v) != 0;
}

// The same bit is used in two words: flags says the element was present, switches holds its value.
// An explicit "off" therefore stays distinct from an element that never came.
void setSwitch(SectionPr *s, uint32_t bit, bool on) {
  s->flags |= bit;
  if (on)
    s->switches |= bit;
  else
    s->switches &= ~bit;
}

}  // namespace

// The two attributes are independent: one that is absent leaves both its field and its flag as
// they were.
void SectionPr_Ml_parsePgNumType(Drml_Parser *frame, const char **attributes) {
  SectionPr *s = target(frame);
  if (s == nullptr || attributes == nullptr) return;
  if (const char *fmt = attr("w:fmt", attributes)) {
    s->pageNumberFormat = Schema_ParseSt_numberFormat(fmt);
    s->flags |= SectionPr_PageNumberFormat;
  }
  if (const char *start = attr("w:start", attributes)) {
    s->pageNumberStart = number(start);
    s->flags |= SectionPr_PageNumberStart;
  }
}

void SectionPr_Ml_parseBidi(Drml_Parser *frame, const char **attributes) {
  if (SectionPr *s = target(frame)) setSwitch(s, SectionPr_RightToLeft, switchOn(attributes));
}

void SectionPr_Ml_parseTitlePg(Drml_Parser *frame, const char **attributes) {
  if (SectionPr *s = target(frame)) setSwitch(s, SectionPr_TitlePage, switchOn(attributes));
}

void SectionPr_Ml_parseCol(Drml_Parser *frame, const char **attributes) {
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  // The record keeps twips; the section rule turns them into lengths.
  int32_t space = pageMeasure(attr("w:space", attributes), 0);
  int32_t width = pageMeasure(attr("w:w", attributes), 0);
  // A start handler returns nothing, so a failure to add the column reaches the parser through
  // checkError.
  long err = SectionPr_Cols_addCol(s, space, width);
  if (err != 0) Drml_Parser_checkError(frame, err);
}

void SectionPr_Ml_parseCols(Drml_Parser *frame, const char **attributes) {
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  const char *equal = attr("w:equalWidth", attributes);
  // The two switches have opposite defaults: a missing w:equalWidth means 1, a missing w:sep means
  // 0. An element with only w:num="2" thus gives equalWidth 1, colsNum 2, separator 0 and
  // colsSpace 0.
  s->equalWidth = equal == nullptr || Schema_ParseSt_onOff(equal) != 0 ? 1 : 0;
  s->colsNum = number(attr("w:num", attributes));
  const char *sep = attr("w:sep", attributes);
  s->separator = sep != nullptr && Schema_ParseSt_onOff(sep) != 0 ? 1 : 0;
  s->colsSpace = pageMeasure(attr("w:space", attributes), 0);
  // Set whatever attributes were given, so it records the element itself and not a particular
  // value.
  s->flags |= SectionPr_Columns;
}

void SectionPr_Ml_parseDocGrid(Drml_Parser *frame, const char **attributes) {
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  const char *type = attr("w:type", attributes);
  // Stays 0 when w:type is absent or is none of the three names below.
  int32_t t = 0;
  if (type != nullptr) {
    if (Pal_strcmp(type, "lines") == 0)
      t = 1;
    else if (Pal_strcmp(type, "linesAndChars") == 0)
      t = 2;
    else if (Pal_strcmp(type, "snapToChars") == 0)
      t = 3;
  }
  s->gridType = t;
  s->gridLinePitch = pageMeasure(attr("w:linePitch", attributes), 0);
  // Read with number and not pageMeasure, so a negative character space is kept.
  s->gridCharSpace = number(attr("w:charSpace", attributes));
  // Indexed by t, so the order must follow the codes assigned above. Entry 0 is no bit: a grid
  // without a known type stores its pitch and spacing but sets no grid flag.
  static constexpr uint32_t kBits[] = {0, SectionPr_GridLines, SectionPr_GridLinesAndChars, SectionPr_GridSnapToChars};
  s->flags |= kBits[t];
}

namespace {

// Serves headers and footers alike; the caller supplies the three relationship indices for its
// kind. A missing w:type is reported as an error, while a missing r:id just ends the handler with
// nothing stored.
void parseReference(Drml_Parser *frame, const char **attributes, int32_t even, int32_t byDefault, int32_t other) {
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  const char *type = attr("w:type", attributes);
  if (type == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Any type other than "even" and "default" takes the third index, which both callers fill with
  // the first-page one.
  int32_t index = Pal_strcmp(type, "even") == 0 ? even : Pal_strcmp(type, "default") == 0 ? byDefault : other;
  const char *id = attr("r:id", attributes);
  if (id == nullptr) return;
  long err = SectionPr_setHeaderFooterRelIds(s, id, index);
  if (err != 0) Drml_Parser_checkError(frame, err);
}

}  // namespace

void SectionPr_Ml_parseFooterReference(Drml_Parser *frame, const char **attributes) {
  parseReference(frame, attributes, SectionPr_EvenFooter, SectionPr_DefaultFooter, SectionPr_FirstFooter);
}

void SectionPr_Ml_parseHeaderReference(Drml_Parser *frame, const char **attributes) {
  parseReference(frame, attributes, SectionPr_EvenHeader, SectionPr_DefaultHeader, SectionPr_FirstHeader);
}

// The four sides are required and are read in table order. If w:bottom is missing, top and right
// are already stored and flagged, the error is reported, and left, header and footer are not read.
void SectionPr_Ml_parsePgMar(Drml_Parser *frame, const char **attributes) {
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  struct Side {
    const char *name;
    // The member pointer lets one loop write four different fields, each paired with its own flag
    // bit.
    int32_t SectionPr::*field;
    uint32_t bit;
  };
  static constexpr Side kSides[] = {{"w:top", &SectionPr::marginTop, SectionPr_MarginTop},
                                    {"w:right", &SectionPr::marginRight, SectionPr_MarginRight},
                                    {"w:bottom", &SectionPr::marginBottom, SectionPr_MarginBottom},
                                    {"w:left", &SectionPr::marginLeft, SectionPr_MarginLeft}};
  for (const Side &side : kSides) {
    const char *v = attr(side.name, attributes);
    if (v == nullptr) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
    // Margins may be negative: "-720" is kept, and "-40000" is held to -31680.
    s->*side.field = pageMeasure(v, -kMostPageTwips);
    s->flags |= side.bit;
  }
  // Unlike the sides, these two are optional. An absent one becomes 0 and is still flagged as
  // given.
  s->headerDistance = pageMeasure(attr("w:header", attributes), 0);
  s->footerDistance = pageMeasure(attr("w:footer", attributes), 0);
  s->flags |= SectionPr_HeaderDistance | SectionPr_FooterDistance;
}

// Width and height are taken separately; a missing one keeps its earlier value and sets no flag.
void SectionPr_Ml_parsePgSz(Drml_Parser *frame, const char **attributes) {
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  if (const char *w = attr("w:w", attributes)) {
    s->pageWidth = pageMeasure(w, 0);
    s->flags |= SectionPr_PageWidth;
  }
  if (const char *h = attr("w:h", attributes)) {
    s->pageHeight = pageMeasure(h, 0);
    s->flags |= SectionPr_PageHeight;
  }
}

// One handler serves four elements under two parents: the parent's tag chooses footnotes or
// endnotes, the element's own tag chooses the property. Placement and w:val are checked before the
// target, so a misplaced element is reported even when no section is being read.
void SectionPr_Ml_NotePr_childElem(Drml_Parser *frame, const char **attributes) {
  Drml_Parser *parent = Drml_Parser_parent(frame);
  Ooxml_TagId holder = parent != nullptr ? Drml_Parser_tagId(parent) : Ooxml_TagId_None;
  // The test against None keeps a frame without a parent from matching a name that itself resolved
  // to None.
  bool endnote = holder != Ooxml_TagId_None && holder == wordTag(frame, "endnotePr");
  bool footnote = holder != Ooxml_TagId_None && holder == wordTag(frame, "footnotePr");
  const char *v = attr("w:val", attributes);
  if ((!endnote && !footnote) || v == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  SectionPr *s = target(frame);
  if (s == nullptr) return;
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  if (tag == wordTag(frame, "numFmt")) {
    int32_t code = Schema_ParseSt_numberFormat(v);
    // 11 is the parser's code for a number format it does not know; the format set earlier then
    // stands. The codes 3, 2 and 4 below play the same part for restart, endnote position and
    // footnote position.
    if (code == 11) return;
    endnote ? SectionPr_setEndnoteNumFmt(s, code) : SectionPr_setFootnoteNumFmt(s, code);
  } else if (tag == wordTag(frame, "numRestart")) {
    int32_t code = Schema_ParseSt_restartNumber(v);
    if (code == 3) return;
    endnote ? SectionPr_setEndnoteNumberRestart(s, code) : SectionPr_setFootnoteNumberRestart(s, code);
  } else if (tag == wordTag(frame, "numStart")) {
    endnote ? SectionPr_setEndnoteStartNumber(s, number(v)) : SectionPr_setFootnoteStartNumber(s, number(v));
  } else if (tag == wordTag(frame, "pos")) {
    if (endnote) {
      int32_t code = Schema_ParseSt_endnotePos(v);
      if (code != 2) SectionPr_setEndnotePosition(s, code);
    } else {
      int32_t code = Schema_ParseSt_footnotePos(v);
      if (code != 4) SectionPr_setFootnotePosition(s, code);
    }
  }
}

// nodes is indexed by slot, and rows are taken from storage shared through rowCursor. The caller
// must have room for Wpml_SectPrRowCount rows there; on success the cursor is left just after the
// last row written, on a bad argument it is not moved.
long Wpml_Parser_Tables_sectPr_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                      WordmlGlobalUserData *global) {
  if (nodes == nullptr || rowCursor == nullptr || *rowCursor == nullptr || global == nullptr ||
      global->ooxmlContext == nullptr)
    return Wordml_Err_BadArgument;
  const Ooxml_TagNameList *dictionaries = global->ooxmlContext->dictionaries;
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  struct RowSpec {
    const char *local;
    Drml_Parser_StartFn start;
    Drml_Parser_EndFn end;
    int32_t child;
  };
  // Built on each call because the sectPrChange handlers come from the hooks at run time. sectPr,
  // endnotePr and footnotePr have no handler, but need rows so that the parser knows them on the
  // way to their children.
  const RowSpec kRows[] = {
      {"pgNumType", SectionPr_Ml_parsePgNumType, nullptr, -1},
      {"bidi", SectionPr_Ml_parseBidi, nullptr, -1},
      {"col", SectionPr_Ml_parseCol, nullptr, -1},
      {"cols", SectionPr_Ml_parseCols, nullptr, -1},
      {"docGrid", SectionPr_Ml_parseDocGrid, nullptr, -1},
      {"footerReference", SectionPr_Ml_parseFooterReference, nullptr, -1},
      {"headerReference", SectionPr_Ml_parseHeaderReference, nullptr, -1},
      {"pgMar", SectionPr_Ml_parsePgMar, nullptr, -1},
      {"pgSz", SectionPr_Ml_parsePgSz, nullptr, -1},
      {"titlePg", SectionPr_Ml_parseTitlePg, nullptr, -1},
      {"sectPr", nullptr, nullptr, -1},
      {"endnotePr", nullptr, nullptr, -1},
      {"footnotePr", nullptr, nullptr, -1},
      {"numFmt", SectionPr_Ml_NotePr_childElem, nullptr, -1},
      {"numRestart", SectionPr_Ml_NotePr_childElem, nullptr, -1},
      {"numStart", SectionPr_Ml_NotePr_childElem, nullptr, -1},
      {"pos", SectionPr_Ml_NotePr_childElem, nullptr, -1},
      {"sectPrChange", hooks.sectPrChange.start, hooks.sectPrChange.end, Wordml_Slot_Document},
  };
  // Ties the list to the row count: adding or removing a row without changing the constant stops
  // the build.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == Wpml_SectPrRowCount);
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const RowSpec &spec : kRows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, W, spec.local);
    // A name the dictionary lacks takes no row and leaves no gap, which is why the row count is
    // measured from the pointers afterwards.
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, spec.start, spec.end, spec.child >= 0 ? &nodes[spec.child] : nullptr};
  }
  Drml_Parser_TableNode &node = nodes[Wordml_Slot_SectionPr];
  node.userDataSize = hooks.documentScratchSize;
  node.charData = nullptr;
  node.rowCount = row - first;
  node.rows = first;
  *rowCursor = row;
  return 0;
}
