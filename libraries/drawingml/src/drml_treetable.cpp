// The tree-based table builder: a:tbl nodes built as DTable, DColumn, DRow and DCell groups with class style
// names, spans, margins, alignment, fills and border lines, and the table styles part of the package read
// into node trees and converted once per style sheet into rules whose selectors name those classes.
#include "drawingml/drml_treetable.h"

#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_table.h"
#include "drawingml/drml_text.h"
#include "drawingml/drml_theme.h"
#include "drml_frames.h"
#include "drml_owners.h"
#include "drml_tree.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "ooxml/ooxml_parser.h"
#include "package/opc.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "text/ustrdict.h"
#include "xml/limits.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

using namespace drml;
using drml::tree::child;
using drml::tree::isOn;
using drml::tree::tags;
using drml::tree::value;

namespace {

// Returned by Drawingml_processTable before it touches the document, when a pointer it needs is
// NULL or the node is not an a:tbl.
constexpr long kErrBadArgument = 32769;
constexpr int32_t kEmuPerInch = 914400;
// One level for each of a:lvl1pPr to a:lvl9pPr; textRules makes one rule per level, counting from
// 1.
constexpr int32_t kTextLevels = 9;

// Indexed by the Drawingml_TableClass values, so the order must stay that of the enum. "First",
// "Even", "Odd", "lastCol" and "lastRow" are also written out as literals in partSelectorsOf,
// wholeTable, buildRow and buildCell; a spelling changed in one place only would leave rules that
// select nothing.
constexpr const char *kClassNames[Drawingml_TableClass_None] = {"DCell", "DColumn", "DRow",    "DTable", "Even",
                                                                "First", "lastCol", "lastRow", "Odd"};
// The dictionary a document without one starts from: the class names.
constexpr char kClassSeed[] = "DCell\0DColumn\0DRow\0DTable\0Even\0First\0lastCol\0lastRow\0Odd\0";

// The table flags, whose first six are also attributes of a:tblPr.
constexpr const char *kFlagClasses[] = {"bandCol",         "bandRow",         "firstCol",          "firstRow",
                                        "lastCol",         "lastRow",         "firstCol.firstRow", "firstRow.lastCol",
                                        "lastCol.lastRow", "firstCol.lastRow"};
// tableProperties reads just these six as attributes. The four entries after them join two flags
// and are spelled exactly as the corner cells in partSelectorsOf spell them.
constexpr size_t kFlagAttributes = 6;

// Border sides and their properties {colour, style, width}.
enum Side : int32_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };
// The three properties one border side is written to, so that convertLine and lineReference need
// no branch per side.
struct SideProperties {
  int32_t colour, style, width;
};
// Indexed by Side, so the rows must stay in the order Top, Bottom, Left, Right.
constexpr SideProperties kSides[] = {
    {Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyType_BorderTopStyle,
     Edr_Style_PropertyType_BorderTopWidth},
    {Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderBottomStyle,
     Edr_Style_PropertyType_BorderBottomWidth},
    {Edr_Style_PropertyType_BorderLeftColor, Edr_Style_PropertyType_BorderLeftStyle,
     Edr_Style_PropertyType_BorderLeftWidth},
    {Edr_Style_PropertyType_BorderRightColor, Edr_Style_PropertyType_BorderRightStyle,
     Edr_Style_PropertyType_BorderRightWidth},
};

// The cell margins in the order they are applied: {property, default, attribute}.
struct Margin {
  int32_t property;
  // Used as it stands, without a pass through emuLength, so it has to be in the same 16.16 unit as
  // a converted attribute.
  int32_t fallback;
  const char *attribute;
};
// The top and bottom margins become padding of the text block, the left and right ones its
// margins.
constexpr Margin kMargins[] = {
    {Edr_Style_PropertyType_PaddingBottom, Drawingml_Table_DefaultMarginTopBottom, "marB"},
    {Edr_Style_PropertyType_PaddingTop, Drawingml_Table_DefaultMarginTopBottom, "marT"},
    {Edr_Style_PropertyType_MarginRight, Drawingml_Table_DefaultMarginSides, "marR"},
    {Edr_Style_PropertyType_MarginLeft, Drawingml_Table_DefaultMarginSides, "marL"},
};

// Drops the reference on the sheet.
struct SheetRef {
  // Stays NULL until firstStyleSheet fills it. Copying is deleted because two holders of the same
  // pointer would drop the one reference twice.
  Edr_StyleSheet *sheet = nullptr;
  SheetRef() = default;
  SheetRef(const SheetRef &) = delete;
  SheetRef &operator=(const SheetRef &) = delete;
  ~SheetRef() {
    if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  }
};

// One selector of a rule and what it adds to the rule's specificity.
struct Selector {
  // The dictionary atom of a class name such as "DRow", or of a joined name such as "DRow.First".
  uint32_t atom;
  int32_t weight;
};
// The weights add up over a rule's selectors. The whole-table cell background has 10 + 1 + 1 = 12,
// while a rule of any other part has 10 + 10 + 10 = 30, so a banded row or a header row outranks
// the whole-table background.
constexpr int32_t kTypeWeight = 1;
constexpr int32_t kStyleNameWeight = 10;

// What the builder works with.
struct Builder {
  // Passed to nearly every function here. The theme may be NULL, the sheet is borrowed from the
  // SheetRef in Drawingml_processTable, and the class atoms are unset until enterNames has run, so
  // enterNames has to come before any rule or group is made.
  Ooxml_Context *context;
  const Drawingml_Theme *theme;
  Edr *document;
  Edr_StyleSheet *sheet;
  uint32_t classes[Drawingml_TableClass_None];
};

// The atom of the style name: a dot followed by the text, as UTF-16.
long styleNameAtom(const Builder &b, const char *text, uint32_t *atom) {
  // "firstRow" becomes ".firstRow". Names put on groups carry the leading dot, whereas the
  // selector names of selectorAtom begin with the class name.
  std::string name = std::string(".") + text;
  char16_t *wide = nullptr;
  long err = Uconv_toUnicode(name.c_str(), &wide, Uconv_Utf8, b.context->context);
  // A conversion that reports success but gives no text is treated as out of memory, so the
  // dictionary is not handed a NULL string.
  if (err == 0 && wide == nullptr) err = kErrNoMemory;
  if (err == 0) err = Edr_Dict_addString(b.document, wide, atom);
  // Reached on success and failure alike; wide starts as NULL so that a failed conversion leaves a
  // defined value here.
  Pal_Mem_free(wide);
  return err;
}

// Adds one name per call; a cell may get several, for example "Odd", "First" and "lastRow".
long addStyleName(const Builder &b, Edr_Object *group, const char *text) {
  uint32_t atom = 0;
  long err = styleNameAtom(b, text, &atom);
  return err != 0 ? err : Edr_Obj_setGroupStyle(b.document, group, atom);
}

// The atom of a selector name: the class name, then a dot and each text that is not empty.
long selectorAtom(const Builder &b, int32_t tableClass, const char *first, const char *second, uint32_t *atom) {
  // With DTable, "firstRow" and a style id S1 the name is "DTable.firstRow.S1"; with DRow and two
  // NULL texts it is just "DRow". Skipping empty texts avoids a trailing dot for a style without
  // an id.
  std::string name = kClassNames[tableClass];
  for (const char *text : {first, second})
    if (text != nullptr && text[0] != 0) name.append(".").append(text);
  return Edr_Dict_addCharString(b.document, name.c_str(), atom);
}

// Callers list the selectors from the outside in: table, row, cell. The first failure ends the
// loop and leaves the rule with the selectors added so far, so a caller must not add that rule to
// the sheet.
long setSelectors(Edr_StyleRule *rule, std::initializer_list<Selector> selectors) {
  for (const Selector &s : selectors)
    if (long err = Edr_StyleRule_addSelector(rule, s.atom, 0, s.weight); err != 0) return err;
  return 0;
}

long putLength(Edr_StyleRule *rule, int32_t id, int32_t length) { return drml::tree::appendLength(rule, id, length); }

// Writes an explicit "none". Leaving the property out instead would say nothing about the
// background, and a rule with no other property would be dropped as empty.
long emptyBackground(Edr_StyleRule *rule) {
  return putValue(rule, Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyValue_None, false);
}

// A line of a cell or a table style (a:lnT ... or a:ln) into the side's width, colour and style.
long convertLine(const Builder &b, const NodeMngr_Node *line, Edr_StyleRule *rule, Side side) {
  // The line must not be NULL. Width and colour go into the rule as they are met, but the style is
  // held back in a local until the children are read, because both the fill and the dash decide
  // it.
  const drml::tree::Tags &t = tags();
  const SideProperties &names = kSides[side];
  long err = 0;
  if (const char *width = value(line, "w"); width != nullptr)
    err = putLength(rule, names.width, drml::tree::emuLength(width));
  // A line with neither a solid fill nor a known dash keeps this value, and then no style property
  // is written at all.
  uint16_t kind = Edr_Style_PropertyValue_None;
  bool noLine = false;
  for (uint32_t i = 0; i < line->childCount && err == 0; i++) {
    const NodeMngr_Node *c = line->children[i];
    if (c == nullptr) continue;
    // Also sets noLine, so that a dash after a:noFill cannot bring the line back.
    if (c->tagId == t.noFill) {
      kind = Edr_Style_PropertyValue_None;
      noLine = true;
    } else if (c->tagId == t.prstDash && !noLine) {
      // An unknown or missing dash name gives 0 and keeps the kind found so far. For a:solidFill
      // followed by a:prstDash the dash kind replaces Solid; in the reverse order Solid would
      // replace the dash.
      if (uint16_t dash = Drawingml_Theme_dashKind(value(c, "val")); dash != 0) kind = dash;
    } else if (c->tagId == t.solidFill) {
      err = drml::tree::appendColour(rule, c, names.colour, b.theme);
      kind = Edr_Style_PropertyValue_Solid;
    }
  }
  if (err == 0 && kind != Edr_Style_PropertyValue_None) err = putValue(rule, names.style, kind, false);
  return err;
}

// A theme style colour as a table style uses it: its RGBA, the colour inside the reference for the
// placeholder colour, else the theme colour index of its scheme name; then its transforms.
long referenceColour(const Builder &b, const Drawingml_RawColor &style, const NodeMngr_Node *reference, int32_t id,
                     Edr_StyleRule *rule) {
  // The property is built up locally and put into the rule only once its colour and all its
  // transforms are known. It is destroyed at the single exit, whether or not it was used.
  Edr_Style_Property colour;
  Edr_Style_initialiseProperty(&colour);
  // Only the placeholder branch can clear this, when the reference has no readable colour inside;
  // the other two branches always yield a colour.
  bool found = true;
  long err = 0;
  // No scheme name means the theme style holds a literal colour.
  if (style.schemeName == nullptr) {
    Edr_Style_setPropertyColor(&colour, id, &style.rgba);
  } else if (Pal_strcasecmp(style.schemeName, "phClr") == 0) {
    // "phClr" stands for whatever colour the referring element supplies, so the colour is read
    // from the children of a:lnRef or a:fillRef.
    err = drml::tree::colourOf(reference, id, b.theme, &colour, &found);
  } else {
    // Stored as an index into the theme colours rather than as RGBA.
    Edr_Style_setPropertyColorIndex(&colour, id, Drawingml_Theme_name2index(b.theme, style.schemeName),
                                    Drml_Color_IndexFlag);
  }
  // The theme style's transforms are added in list order, after the base colour has been set; the
  // base must come first because it is what they modify.
  for (const Edr_Style_ColorTransform *step = style.transforms; err == 0 && found && step != nullptr; step = step->next)
    err = Edr_Style_addColorTransform(&colour, step->kind, step->parameter);
  // Without a colour the rule is left as it was and the result is still success.
  if (err == 0 && found) err = put(rule, colour, false);
  Edr_Style_destroyProperty(&colour);
  return err;
}

// The theme style entry an "idx" names, counted from 1; 0x8000 without one.
long styleIndex(const NodeMngr_Node *reference, uint32_t count, uint32_t *index) {
  const char *idx = value(reference, "idx");
  // A NULL reference ends here too, since value gives NULL for it.
  if (idx == nullptr) return Drml_Err_Malformed;
  int32_t n = leadingDecimal(idx);
  // With a count of 3, "1" gives index 0 and "3" gives index 2, while "0" and "4" are malformed.
  // The test against 1 comes first, so the cast to unsigned sees only positive numbers.
  if (n < 1 || static_cast<uint32_t>(n) > count) return Drml_Err_Malformed;
  *index = static_cast<uint32_t>(n - 1);
  return 0;
}

// a:lnRef: the side takes the theme line style's width, dash kind and colour.
long lineReference(const Builder &b, const NodeMngr_Node *reference, Edr_StyleRule *rule, Side side) {
  uint32_t index = 0;
  // Without a theme the count is 0, so every idx is refused and the lines below can use b.theme
  // without testing it.
  long err = styleIndex(reference, b.theme != nullptr ? b.theme->lineStyleCount : 0, &index);
  if (err != 0) return err;
  const Drawingml_Theme_LineStyle &style = b.theme->lineStyles[index];
  const SideProperties &names = kSides[side];
  // The theme keeps the width in EMU; dividing by the EMU of an inch gives 16.16 inches. A
  // one-point line of 12700 EMU becomes 12700 * 65536 / 914400, rounded to 910.
  err = putLength(rule, names.width, FixedMath_divRounded(style.width, kEmuPerInch));
  if (err == 0) err = putValue(rule, names.style, static_cast<uint16_t>(style.dashKind), false);
  if (err == 0) err = referenceColour(b, style.colour, reference, names.colour, rule);
  return err;
}

// a:fillRef: the background of the theme fill style (a gradient's first stop).
long fillReference(const Builder &b, const NodeMngr_Node *reference, Edr_StyleRule *rule) {
  uint32_t index = 0;
  // As in lineReference, a missing theme counts as zero styles and is refused here, before b.theme
  // is used.
  long err = styleIndex(reference, b.theme != nullptr ? b.theme->fillStyleCount : 0, &index);
  if (err != 0) return err;
  const Drawingml_Theme_FillStyle &style = b.theme->fillStyles[index];
  const Drawingml_RawColor *colour = &style.colour;
  if (style.gradient != nullptr) {
    // A gradient without stops has no colour to offer; the rule stays unchanged and this is not an
    // error.
    if (style.gradient->stopCount == 0 || style.gradient->stops == nullptr) return 0;
    colour = &style.gradient->stops[0].colour;
  }
  return referenceColour(b, *colour, reference, Edr_Style_PropertyType_BackgroundColor, rule);
}

// a:fill: no background, or the colour of its solid fill.
long fillProperties(const Builder &b, const NodeMngr_Node *fill, Edr_StyleRule *rule) {
  // a:noFill is looked for first, so it wins over a:solidFill whatever their order. With neither
  // of the two the rule is left unchanged.
  if (child(fill, tags().noFill) != nullptr) return emptyBackground(rule);
  const NodeMngr_Node *solid = child(fill, tags().solidFill);
  return solid != nullptr ? drml::tree::appendColour(rule, solid, Edr_Style_PropertyType_BackgroundColor, b.theme) : 0;
}

long addRule(const Builder &b, OwnedRule &rule) { return Edr_StyleSheet_addRule(b.sheet, &rule.rule); }

// The typeface of a:font: its own, else its Latin one.
const char *fontFace(const NodeMngr_Node *font) {
  // A typeface attribute on the element itself wins even when it is empty; a:latin is consulted
  // only when the attribute is absent.
  const char *face = value(font, "typeface");
  return face != nullptr ? face : value(child(font, tags().latin), "typeface");
}

// The text rules of a table part: nine copies of the text style of its a:tcTxStyle, one per paragraph level,
// under the part's selectors.
long textRules(const Builder &b, const NodeMngr_Node *part, std::initializer_list<Selector> selectors) {
  const drml::tree::Tags &t = tags();
  const NodeMngr_Node *style = child(part, t.tcTxStyle);
  // A part without text properties adds no text rules.
  if (style == nullptr) return 0;
  // Only a template: it never gets selectors and is never added to the sheet. The copies made at
  // the end are what the sheet receives.
  OwnedRule text;
  long err = text.create();
  const char *italic = value(style, "i"), *bold = value(style, "b");
  // Style and weight are both written every time. Only "on", in any letter case, gives italic or
  // bold; an absent attribute or any other value gives Normal.
  if (err == 0)
    err = putValue(text.rule, Edr_Style_PropertyType_FontStyle,
                   italic != nullptr && Pal_strcasecmp(italic, "on") == 0 ? Edr_Style_PropertyValue_Italic
                                                                          : Edr_Style_PropertyValue_Normal,
                   false);
  if (err == 0)
    err = putValue(text.rule, Edr_Style_PropertyType_FontWeight,
                   bold != nullptr && Pal_strcasecmp(bold, "on") == 0 ? Edr_Style_PropertyValue_Bold
                                                                      : Edr_Style_PropertyValue_Normal,
                   false);
  for (uint32_t i = 0; i < style->childCount && err == 0; i++) {
    const NodeMngr_Node *c = style->children[i];
    if (c == nullptr) continue;
    if (c->tagId == t.fontRef) {
      const char *idx = value(c, "idx");
      // A font reference without idx makes the whole style malformed, unlike an a:font without a
      // typeface, which is simply passed over.
      if (idx == nullptr) return Drml_Err_Malformed;
      const char *face = nullptr;
      err = Drawingml_Theme_getFont(b.theme, idx, &face);
      if (err == 0 && face != nullptr)
        err = drml::tree::appendUtf8String(text.rule, Edr_Style_PropertyType_FontFamily, face, b.context->context);
      // Follows the font name, so the reference's colour is in the rule before the style's own
      // colour is appended after the loop.
      if (err == 0) err = drml::tree::appendColour(text.rule, c, Edr_Style_PropertyType_Color, b.theme);
    } else if (c->tagId == t.font) {
      if (const char *face = fontFace(c); face != nullptr)
        err = drml::tree::appendUtf8String(text.rule, Edr_Style_PropertyType_FontFamily, face, b.context->context);
    }
  }
  if (err == 0) err = drml::tree::appendColour(text.rule, style, Edr_Style_PropertyType_Color, b.theme);
  // The levels run from 1 to 9. Each copy gets the part's selectors and then the atom of its own
  // level, so a part with text properties adds nine rules to the sheet.
  for (int32_t level = 1; level <= kTextLevels && err == 0; level++) {
    OwnedRule copy;
    uint32_t type = 0;
    err = Edr_StyleRule_copy(&copy.rule, text.rule);
    if (err == 0) err = setSelectors(copy.rule, selectors);
    if (err == 0) err = DrawingML_getTxLevelRef(b.document, level, &type);
    if (err == 0) err = Edr_StyleRule_setStyleNameSelector(copy.rule, type);
    if (err == 0) err = addRule(b, copy);
  }
  return err;
}

// The whole-table part: a rule per bordered side, the cells' background and the text rules.
long wholeTable(const Builder &b, const NodeMngr_Node *part, uint32_t tableAtom) {
  // Each border side gets a rule of its own, because the sides apply to different cells: an outer
  // edge only to the cells along it, an inner line to every cell.
  const drml::tree::Tags &t = tags();
  struct WholeSide {
    Ooxml_TagId element;
    Side side;
    // Only First is distinguished, giving "DRow.First"; None gives plain "DRow".
    int32_t rowClass;
    int32_t cellClass;
    const char *cellText;
  };
  // The outer edges are narrowed to edge cells: bottom to "DCell.lastRow", left to "DCell.First",
  // right to "DCell.lastCol", and top to all cells of "DRow.First". The inside lines are drawn as
  // the bottom and the right border of every cell.
  const WholeSide kWholeSides[] = {
      {t.bottom, Bottom, Drawingml_TableClass_None, Drawingml_TableClass_DCell, "lastRow"},
      {t.insideH, Bottom, Drawingml_TableClass_None, Drawingml_TableClass_DCell, nullptr},
      {t.insideV, Right, Drawingml_TableClass_None, Drawingml_TableClass_DCell, nullptr},
      {t.left, Left, Drawingml_TableClass_None, Drawingml_TableClass_DCell, "First"},
      {t.right, Right, Drawingml_TableClass_None, Drawingml_TableClass_DCell, "lastCol"},
      {t.top, Top, Drawingml_TableClass_First, Drawingml_TableClass_DCell, nullptr},
  };
  const NodeMngr_Node *cellStyle = child(part, t.tcStyle);
  const NodeMngr_Node *borders = child(cellStyle, t.tcBdr);
  long err = 0;
  for (uint32_t i = 0; borders != nullptr && i < borders->childCount && err == 0; i++) {
    const NodeMngr_Node *sideNode = borders->children[i];
    const WholeSide *side = nullptr;
    // The elements in the table are all different, so at most one entry matches and the loop needs
    // no early exit.
    for (const WholeSide &s : kWholeSides)
      if (sideNode != nullptr && sideNode->tagId == s.element) side = &s;
    if (side == nullptr) continue;
    const NodeMngr_Node *line = nullptr;
    // When a side holds several lines, the last a:ln or a:lnRef is the one used.
    for (uint32_t k = 0; k < sideNode->childCount; k++) {
      const NodeMngr_Node *c = sideNode->children[k];
      if (c != nullptr && (c->tagId == t.ln || c->tagId == t.lnRef)) line = c;
    }
    if (line == nullptr) continue;
    OwnedRule rule;
    uint32_t rowAtom = 0, cellAtom = 0;
    err = rule.create();
    if (err == 0)
      err = line->tagId == t.ln ? convertLine(b, line, rule.rule, side->side)
                                : lineReference(b, line, rule.rule, side->side);
    // The atoms are made after the line is converted, so a line that fails enters no selector
    // names in the dictionary.
    if (err == 0)
      err = side->rowClass == Drawingml_TableClass_First
                ? selectorAtom(b, Drawingml_TableClass_DRow, "First", nullptr, &rowAtom)
                : selectorAtom(b, Drawingml_TableClass_DRow, nullptr, nullptr, &rowAtom);
    if (err == 0) err = selectorAtom(b, side->cellClass, side->cellText, nullptr, &cellAtom);
    if (err == 0)
      err = setSelectors(rule.rule,
                         {{tableAtom, kStyleNameWeight}, {rowAtom, kStyleNameWeight}, {cellAtom, kStyleNameWeight}});
    if (err == 0 && !Edr_StyleRule_isEmpty(rule.rule)) err = addRule(b, rule);
  }
  if (err != 0) return err;
  // Here the row is selected by its bare class with weight 1, not 10, which keeps the whole-table
  // background below the rules of the other parts.
  const Selector table{tableAtom, kStyleNameWeight}, row{b.classes[Drawingml_TableClass_DRow], kTypeWeight};
  // Only a solid fill gives the cells a background here; a colour that cannot be read leaves the
  // rule empty, and it is then not added.
  if (const NodeMngr_Node *solid = child(child(cellStyle, t.fill), t.solidFill); solid != nullptr) {
    OwnedRule background;
    err = background.create();
    if (err == 0)
      err = drml::tree::appendColour(background.rule, solid, Edr_Style_PropertyType_BackgroundColor, b.theme);
    if (err == 0 && !Edr_StyleRule_isEmpty(background.rule)) {
      err = setSelectors(background.rule, {table, row, {b.classes[Drawingml_TableClass_DCell], kTypeWeight}});
      if (err == 0) err = addRule(b, background);
    }
    if (err != 0) return err;
  }
  // The cell selector weighs 0 here, so these three selectors add up to 11, against 30 for the
  // text rules of another part.
  return textRules(b, part, {table, row, {b.classes[Drawingml_TableClass_DCell], 0}});
}

// The parts other than the whole table, each with the names its rules select: the table flag, the row class
// and the cell classes (NULL for none).
struct PartSelectors {
  // How one part element turns into three selector names. A NULL field adds nothing to its name.
  Ooxml_TagId element;
  const char *tableFlag;
  const char *rowClass;
  const char *cellFirst;
  const char *cellSecond;
};

// Gives NULL for an element that is not in the table, which convertStyle takes as a child to pass
// over. The table is static, so the pointer stays valid after the call.
const PartSelectors *partSelectorsOf(Ooxml_TagId element) {
  // "Odd" and "Even" must agree with the parity in buildRow and buildCell, where the first band
  // after a header is "Odd". First rows are marked on the row group but last rows on the cells,
  // because a cell that spans rows can reach the bottom from an earlier row.
  static const PartSelectors kParts[] = {
      {drml::tree::Tags::tag("band1H"), "bandRow", "Odd", nullptr, nullptr},
      {drml::tree::Tags::tag("band2H"), "bandRow", "Even", nullptr, nullptr},
      {drml::tree::Tags::tag("band1V"), "bandCol", nullptr, "Odd", nullptr},
      {drml::tree::Tags::tag("band2V"), "bandCol", nullptr, "Even", nullptr},
      {drml::tree::Tags::tag("firstCol"), "firstCol", nullptr, "First", nullptr},
      {drml::tree::Tags::tag("firstRow"), "firstRow", "First", nullptr, nullptr},
      {drml::tree::Tags::tag("lastCol"), "lastCol", nullptr, "lastCol", nullptr},
      {drml::tree::Tags::tag("lastRow"), "lastRow", nullptr, "lastRow", nullptr},
      {drml::tree::Tags::tag("neCell"), "firstRow.lastCol", "First", "lastCol", nullptr},
      {drml::tree::Tags::tag("nwCell"), "firstCol.firstRow", "First", "First", nullptr},
      {drml::tree::Tags::tag("seCell"), "lastCol.lastRow", nullptr, "lastCol", "lastRow"},
      {drml::tree::Tags::tag("swCell"), "firstCol.lastRow", nullptr, "lastRow", "First"},
  };
  for (const PartSelectors &p : kParts)
    if (p.element == element) return &p;
  return nullptr;
}

// A part's border side elements, visited from the last to the first, with each side's lines likewise.
long partBorders(const Builder &b, const NodeMngr_Node *borders, Edr_StyleRule *rule) {
  const drml::tree::Tags &t = tags();
  long err = 0;
  // Testing before the decrement lets the unsigned index run down to 0 without wrapping, and a
  // count of 0 gives no pass. For an a:bottom followed by an a:insideH, both of which write the
  // bottom border, the insideH properties go into the rule first and those of a:bottom after them.
  for (uint32_t i = borders->childCount; i-- > 0 && err == 0;) {
    const NodeMngr_Node *sideNode = borders->children[i];
    if (sideNode == nullptr) continue;
    Ooxml_TagId tag = sideNode->tagId;
    Side side = tag == t.bottom || tag == t.insideH  ? Bottom
                : tag == t.right || tag == t.insideV ? Right
                : tag == t.left                      ? Left
                                                     : Top;
    // Top is also what an unrecognised tag falls through to above, so only a real a:top may go on
    // as Top.
    if (side == Top && tag != t.top) continue;
    for (uint32_t k = sideNode->childCount; k-- > 0 && err == 0;) {
      const NodeMngr_Node *line = sideNode->children[k];
      if (line == nullptr) continue;
      if (line->tagId == t.ln)
        err = convertLine(b, line, rule, side);
      else if (line->tagId == t.lnRef)
        err = lineReference(b, line, rule, side);
    }
  }
  return err;
}

// Borders and background share one rule here, unlike in wholeTable, because all of them apply to
// the same cells.
long otherPart(const Builder &b, const NodeMngr_Node *part, const PartSelectors &names, const char *styleId) {
  const drml::tree::Tags &t = tags();
  OwnedRule rule;
  long err = rule.create();
  const NodeMngr_Node *cellStyle = child(part, t.tcStyle);
  // Counts down from 0 when the part has no a:tcStyle, so the loop is skipped and cellStyle is not
  // used.
  for (uint32_t i = cellStyle != nullptr ? cellStyle->childCount : 0; i-- > 0 && err == 0;) {
    const NodeMngr_Node *c = cellStyle->children[i];
    if (c == nullptr) continue;
    if (c->tagId == t.tcBdr)
      err = partBorders(b, c, rule.rule);
    else if (c->tagId == t.fillRef)
      err = fillReference(b, c, rule.rule);
    else if (c->tagId == t.fill)
      err = fillProperties(b, c, rule.rule);
  }
  uint32_t tableAtom = 0, rowAtom = 0, cellAtom = 0;
  // For a:firstRow in a style S1 the three names are "DTable.firstRow.S1", "DRow.First" and
  // "DCell".
  if (err == 0) err = selectorAtom(b, Drawingml_TableClass_DTable, names.tableFlag, styleId, &tableAtom);
  if (err == 0) err = selectorAtom(b, Drawingml_TableClass_DRow, names.rowClass, nullptr, &rowAtom);
  if (err == 0) err = selectorAtom(b, Drawingml_TableClass_DCell, names.cellFirst, names.cellSecond, &cellAtom);
  if (err != 0) return err;
  // All three weigh 10 even where a name is the bare class, so every part rule reaches 30.
  const Selector table{tableAtom, kStyleNameWeight}, row{rowAtom, kStyleNameWeight}, cell{cellAtom, kStyleNameWeight};
  err = setSelectors(rule.rule, {table, row, cell});
  // The text rules are added before the part's own rule, and also when that rule turns out empty
  // and is dropped.
  if (err == 0) err = textRules(b, part, {table, row, cell});
  if (err == 0 && !Edr_StyleRule_isEmpty(rule.rule)) err = addRule(b, rule);
  return err;
}

long convertStyle(const Builder &b, const NodeMngr_Node *style) {
  const drml::tree::Tags &t = tags();
  // A missing id is replaced by an empty text, which selectorAtom leaves out of the names.
  const char *id = value(style, "styleId");
  const char *styleId = id != nullptr ? id : "";
  uint32_t tableAtom = 0;
  // Shared by a:tblBg and a:wholeTbl, for example "DTable.S1". The other parts make their own
  // atom, because theirs also contains the table flag.
  long err = selectorAtom(b, Drawingml_TableClass_DTable, styleId, nullptr, &tableAtom);
  for (uint32_t i = 0; i < style->childCount && err == 0; i++) {
    const NodeMngr_Node *part = style->children[i];
    if (part == nullptr) continue;
    if (part->tagId == t.tblBg) {
      // Without an id the atom would be the bare "DTable" name, so the background of such a style
      // is not converted.
      if (styleId[0] == 0) continue;
      OwnedRule background;
      err = background.create();
      for (uint32_t k = 0; k < part->childCount && err == 0; k++) {
        const NodeMngr_Node *c = part->children[k];
        if (c != nullptr && c->tagId == t.fill)
          err = fillProperties(b, c, background.rule);
        else if (c != nullptr && c->tagId == t.fillRef)
          err = fillReference(b, c, background.rule);
      }
      if (err == 0 && !Edr_StyleRule_isEmpty(background.rule)) {
        // The only selector is the table's own name, so this background belongs to the table group
        // and not to its cells.
        err = Edr_StyleRule_setStyleNameSelector(background.rule, tableAtom);
        if (err == 0) err = addRule(b, background);
      }
    } else if (part->tagId == t.wholeTbl) {
      err = wholeTable(b, part, tableAtom);
    } else if (const PartSelectors *names = partSelectorsOf(part->tagId); names != nullptr) {
      err = otherPart(b, part, *names, styleId);
    }
  }
  return err;
}

// Lets the package parser see an error the tree handlers have stored in the parser data.
long treeError(void *data) { return static_cast<XMLParserData *>(data)->error; }

// The table styles part of the package read into node trees of its styles, each converted into rules. A
// package without the part has no table styles to give.
long convertTableStyles(const Builder &b) {
  // Zero-initialised, and destroyed even when its creation fails, so every exit goes through the
  // destroy call.
  XMLParserData data{};
  if (!XmlParser_createParserData(&data, b.context->dictionaries)) {
    XmlParser_destroyXMLParserData(&data);
    return kErrNoMemory;
  }
  // Set before parsing, so that the limit already holds while the tree is being built.
  NodeMngr_setByteLimit(&data.nodeManager, Xml_getMaxTreeBytes(b.context->context));
  // Watching a:tblStyle is what makes the parser gather those nodes in collectedNodes, which the
  // loop below converts.
  long err = AutoArray_add(&data.watchedTagIds, tags().tblStyle) ? 0 : kErrNoMemory;
  XML_Parser parser = nullptr;
  if (err == 0) err = Ooxml_Parser_create(&data, nullptr, &parser);
  if (err == 0) {
    XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
    err = Ooxml_Parser_parse(b.context->package, parser, Drawingml_Table_stylesPartName, treeError);
    Ooxml_Parser_destroy(parser);
    // The parse call may succeed although a handler recorded an error, so the stored one is looked
    // at as well.
    if (err == 0) err = data.error;
    // A missing part becomes success with nothing collected, so the loop below makes no pass. The
    // malformed code of the theme reader is turned into the general one that the rest of this
    // builder returns.
    if (err == Opc_Err_NoSuchPart)
      err = 0;
    else if (err == Drml_Err_ThemeMalformed)
      err = Drml_Err_Malformed;
  }
  // The entries are node addresses kept as integers, hence the cast back to a pointer.
  const AutoArray &styles = data.collectedNodes;
  for (uint32_t i = 0; err == 0 && i < styles.count; i++)
    err = convertStyle(b, reinterpret_cast<const NodeMngr_Node *>(static_cast<uintptr_t>(styles.storage[i])));
  // Must come after the loop, since the collected nodes are used until the last style has been
  // converted.
  XmlParser_destroyXMLParserData(&data);
  return err;
}

// Selects by the group's type atom, not by a style name, so it applies to every group that
// newGroup makes with that class.
long typedRule(const Builder &b, int32_t tableClass, std::initializer_list<std::pair<int32_t, uint16_t>> values) {
  OwnedRule rule;
  long err = rule.create();
  for (auto [id, word] : values)
    if (err == 0) err = putValue(rule.rule, id, word, false);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule.rule, b.classes[tableClass]);
  if (err == 0) err = addRule(b, rule);
  return err;
}

long hasTableRule(Edr_StyleRule *rule, int *stop, void *data) {
  auto *wanted = static_cast<uint32_t *>(data);
  // Matches a rule whose only selector is the DTable class, the form in which prepareStyleSheet
  // leaves its own table rule. Zeroing *wanted tells the caller it was found, and *stop ends the
  // traversal.
  if (rule->selectors != nullptr && rule->selectors->next == nullptr && rule->selectors->atom == *wanted) {
    *wanted = 0;
    *stop = 1;
  }
  return 0;
}

// The display rules of the four group types, and the table styles converted into rules, once per sheet.
long prepareStyleSheet(const Builder &b) {
  // The DTable display rule doubles as the mark that the sheet is prepared. A second table on the
  // same sheet finds it, sees wanted turned to 0 and returns without converting the styles again.
  // Giving that rule another selector would break this test.
  uint32_t wanted = b.classes[Drawingml_TableClass_DTable];
  long err = Edr_StyleSheet_traverse(b.document, hasTableRule, &wanted, b.sheet);
  if (err != 0 || wanted == 0) return err;
  err = typedRule(b, Drawingml_TableClass_DCell, {{Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell}});
  if (err == 0)
    err = typedRule(b, Drawingml_TableClass_DColumn,
                    {{Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableColumn}});
  if (err == 0)
    err = typedRule(b, Drawingml_TableClass_DRow, {{Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableRow}});
  if (err == 0)
    err = typedRule(b, Drawingml_TableClass_DTable,
                    {{Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Table},
                     {Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap},
                     {Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Absolute},
                     {Edr_Style_PropertyType_BorderCollapse, Edr_Style_PropertyValue_Collapse}});
  return err != 0 ? err : convertTableStyles(b);
}

// The class names in the document's dictionary (made from them when the document has none), and the flag
// classes as style names.
long enterNames(Builder &b) {
  if (!Edr_hasStringDictionary(b.document)) {
    Ustrdict *names = Ustrdict_create(kClassSeed);
    if (names == nullptr) return kErrNoMemory;
    // Once this succeeds the document has the dictionary; only on failure must it be destroyed
    // here.
    if (long err = Edr_setStringDictionary(b.document, names); err != 0) {
      Ustrdict_destroy(names);
      return err;
    }
  }
  // Fills the atoms that newGroup, typedRule and wholeTable use.
  for (int32_t i = 0; i < Drawingml_TableClass_None; i++)
    if (long err = Edr_Dict_addCharString(b.document, kClassNames[i], &b.classes[i]); err != 0) return err;
  // The atoms are not kept; the point is that the dotted names are in the dictionary.
  for (const char *flag : kFlagClasses) {
    uint32_t atom = 0;
    if (long err = styleNameAtom(b, flag, &atom); err != 0) return err;
  }
  return 0;
}

long appendStyle(Edr *document, Edr_Object *parent, const Edr_Style_Property &property) {
  return Edr_Primitive_style(document, parent, Edr_InsertPosition_LastChild, nullptr, &property);
}

// The table's position in its parent: absolute, at the origin.
long placeTable(Edr *document, Edr_Object *parent, const int32_t origin[2]) {
  // One property object is filled three times and appended after each filling. The styles go on
  // the parent group, not on the table group, with origin[0] as left and origin[1] as top.
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyType(&property, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Absolute);
  long err = appendStyle(document, parent, property);
  Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_Left, origin[0]);
  if (err == 0) err = appendStyle(document, parent, property);
  Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_Top, origin[1]);
  if (err == 0) err = appendStyle(document, parent, property);
  return err;
}

// The group goes in as the last child at once, before its content exists, so the order of calls is
// the order in the document. The class None gives type 0, which no typed rule of this builder
// selects.
long newGroup(const Builder &b, Edr_Object *parent, int32_t tableClass, Claimed &group) {
  uint32_t type = tableClass == Drawingml_TableClass_None ? 0 : b.classes[tableClass];
  return Edr_Primitive_group(b.document, parent, Edr_InsertPosition_LastChild, type, &group.object);
}

// Gives the group the rule as its inline (or attribute) rule when the rule holds anything.
long setRule(const Builder &b, Edr_Object *group, OwnedRule &rule, bool inlineRule) {
  // An empty rule is not attached and stays with its owner, which disposes of it.
  if (Edr_StyleRule_isEmpty(rule.rule)) return 0;
  // Ownership is given up before the call, so the OwnedRule will not destroy a rule that the group
  // now refers to.
  Edr_StyleRule *handed = rule.release();
  return inlineRule ? Edr_Obj_setGroupInlineStyleRule(b.document, group, handed)
                    : Edr_Obj_setGroupAttrStyleRule(b.document, group, handed);
}

// What a table's rows and cells need to know of the table.
struct TableShape {
  // firstRow and firstCol are 0 or 1 and shift the banding by one; rows and columns tell buildCell
  // which cells touch the last row and the last column.
  int32_t firstRow;
  int32_t firstCol;
  int64_t rows;
  int64_t columns;
};

// The style id's text without the blanks around it; NULL when there is none.
std::string trimmedText(const NodeMngr_Node *node) {
  // A missing text or one made only of blanks gives an empty string, which tableProperties reports
  // as malformed.
  std::string text = node->text != nullptr ? node->text : "";
  size_t start = text.find_first_not_of(" \t\r\n"), end = text.find_last_not_of(" \t\r\n");
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// a:tblPr: the flags and the style id as style names of the table, when the table names a style.
long tableProperties(const Builder &b, const NodeMngr_Node *properties, Edr_Object *table, TableShape &shape) {
  const NodeMngr_Node *styleId = child(properties, tags().tableStyleId);
  // Without a style id no flag is added either, and firstRow and firstCol stay 0.
  if (styleId == nullptr) return 0;
  for (size_t i = 0; i < kFlagAttributes; i++) {
    if (!isOn(value(properties, kFlagClasses[i]))) continue;
    if (long err = addStyleName(b, table, kFlagClasses[i]); err != 0) return err;
    // Besides naming the table, these two flags move the banding, so that the header row or column
    // is not counted as the first band.
    if (std::strcmp(kFlagClasses[i], "firstRow") == 0) shape.firstRow = 1;
    if (std::strcmp(kFlagClasses[i], "firstCol") == 0) shape.firstCol = 1;
  }
  std::string id = trimmedText(styleId);
  if (id.empty()) return Drml_Err_Malformed;
  return addStyleName(b, table, id.c_str());
}

// a:tblGrid: a column group per child with its width; the table is as wide as its columns.
long tableGrid(const Builder &b, const NodeMngr_Node *grid, Edr_Object *table) {
  // Summed in 64 bits and clamped to 32 only at the end, so many wide columns cannot overflow. Two
  // columns of 914400 EMU give 65536 + 65536 = 131072, or two inches.
  int64_t width = 0;
  long err = 0;
  // Every child makes a column group, whatever its tag, in step with buildTable, which takes the
  // child count as the number of columns.
  for (uint32_t i = 0; i < grid->childCount && err == 0; i++) {
    Claimed column(b.document);
    err = newGroup(b, table, Drawingml_TableClass_DColumn, column);
    const char *w = value(grid->children[i], "w");
    // A column without a width keeps its group but adds nothing to the table's width. On an error,
    // the continue leads to the loop condition, which ends the loop.
    if (err != 0 || w == nullptr) continue;
    int32_t length = drml::tree::emuLength(w);
    width += length;
    OwnedRule rule;
    err = rule.create();
    if (err == 0) err = putLength(rule.rule, Edr_Style_PropertyType_Width, length);
    if (err == 0) err = setRule(b, column.object, rule, true);
  }
  if (err != 0) return err;
  OwnedRule rule;
  err = rule.create();
  if (err == 0) err = putLength(rule.rule, Edr_Style_PropertyType_Width, pal::saturate32(width));
  if (err == 0) err = setRule(b, table, rule, true);
  return err;
}

// a:tcPr's cell properties into the cell's inline rule: alignment, overflow, fills and border lines.
long cellProperties(const Builder &b, const NodeMngr_Node *properties, Edr_StyleRule *rule) {
  const drml::tree::Tags &t = tags();
  // The properties may be NULL, since value accepts that; such a cell is aligned to the top, as is
  // one with an anchor other than "ctr" or "b".
  const char *anchor = value(properties, "anchor");
  uint16_t align = anchor != nullptr && std::strcmp(anchor, "ctr") == 0 ? Edr_Style_PropertyValue_Middle
                   : anchor != nullptr && std::strcmp(anchor, "b") == 0 ? Edr_Style_PropertyValue_Bottom
                                                                        : Edr_Style_PropertyValue_Top;
  long err = putValue(rule, Edr_Style_PropertyType_VerticalAlign, align, false);
  // Everything below can rely on properties being present. A cell without a:tcPr, or with one that
  // has no children, gets its alignment and nothing more.
  if (err != 0 || properties == nullptr || properties->childCount == 0) return err;
  if (const char *overflow = value(properties, "horzOverflow"); overflow != nullptr) {
    if (std::strcmp(overflow, "clip") == 0)
      err = putValue(rule, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden, false);
    else if (std::strcmp(overflow, "overflow") == 0)
      err = putValue(rule, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Visible, false);
  }
  for (uint32_t i = 0; i < properties->childCount && err == 0; i++) {
    const NodeMngr_Node *c = properties->children[i];
    if (c == nullptr) continue;
    Ooxml_TagId tag = c->tagId;
    // Picture and pattern fills are reduced to a colour found among their children; when there is
    // none, no background is written.
    if (tag == t.solidFill || tag == t.blipFill || tag == t.pattFill)
      err = drml::tree::appendColour(rule, c, Edr_Style_PropertyType_BackgroundColor, b.theme);
    else if (tag == t.noFill)
      err = emptyBackground(rule);
    else if (tag == t.lnT || tag == t.lnB || tag == t.lnL || tag == t.lnR)
      err = convertLine(b, c, rule, tag == t.lnT ? Top : tag == t.lnB ? Bottom : tag == t.lnL ? Left : Right);
  }
  return err;
}

// The cell's content: a block with the cell's margins holding the paragraphs of its text body.
long cellText(const Builder &b, const NodeMngr_Node *cell, const NodeMngr_Node *properties, Edr_Object *group) {
  // The type is None, so the block takes no rule from the table classes and gets its display value
  // and margins inline.
  Claimed text(b.document);
  long err = newGroup(b, group, Drawingml_TableClass_None, text);
  OwnedRule rule;
  if (err == 0) err = rule.create();
  if (err == 0) err = putValue(rule.rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block, false);
  for (const Margin &m : kMargins) {
    // Each margin falls back to its default on its own, so a cell that gives only marL still gets
    // the other three defaults.
    const char *given = value(properties, m.attribute);
    if (err == 0) err = putLength(rule.rule, m.property, given != nullptr ? drml::tree::emuLength(given) : m.fallback);
  }
  if (err == 0) err = setRule(b, text.object, rule, true);
  const NodeMngr_Node *body = child(cell, tags().txBody);
  for (uint32_t i = 0; body != nullptr && i < body->childCount && err == 0; i++) {
    const NodeMngr_Node *paragraph = body->children[i];
    // Children of the text body other than a:p are passed over.
    if (paragraph != nullptr && paragraph->tagId == tags().p)
      err = DrawingML_processText(b.context, b.theme, 0, paragraph, text.object);
  }
  return err;
}

// The span of a cell: the attribute's number when 2 or more, else 1.
int32_t spanOf(const char *text, int32_t most) {
  // "3" gives 3, "1" and "0" give 1, and a number above the limit is cut to the limit.
  int32_t span = leadingDecimal(text);
  return span < 2 ? 1 : span > most ? most : span;
}

long buildCell(const Builder &b, const NodeMngr_Node *cell, Edr_Object *row, int64_t r, int64_t c,
               const TableShape &shape) {
  // Here c is the cell's place in the grid, with covered cells counted, not its number among the
  // cells that are built.
  Claimed group(b.document);
  long err = newGroup(b, row, Drawingml_TableClass_DCell, group);
  // Without the firstCol flag column 0 is "Odd". With it, column 0 gives (0 + 1) % 2 = 1 and is
  // "Even", so column 1 starts the bands as "Odd".
  if (err == 0) err = addStyleName(b, group.object, (c + shape.firstCol) % 2 == 0 ? "Odd" : "Even");
  if (err == 0 && c == 0) err = addStyleName(b, group.object, "First");
  int32_t rowSpan = spanOf(value(cell, "rowSpan"), Drml_Table_MaxRowSpan);
  int32_t gridSpan = spanOf(value(cell, "gridSpan"), INT32_MAX);
  // Holds only spans of 2 or more; for an ordinary cell it stays empty and setRule attaches
  // nothing.
  OwnedRule attributes;
  if (err == 0) err = attributes.create();
  if (err == 0 && rowSpan >= 2)
    err = putNumber(attributes.rule, Edr_Style_PropertyType_WenaxTableRowSpan, rowSpan, false);
  if (err == 0 && gridSpan >= 2)
    err = putNumber(attributes.rule, Edr_Style_PropertyType_WenaxTableColSpan, gridSpan, false);
  // Compares the row just past the cell with the row count: in a table of 4 rows, a cell in row 2
  // that spans 2 gives 2 + 2 == 4 and is marked. The indexes are 64-bit, so adding even the
  // largest gridSpan cannot overflow.
  if (err == 0 && rowSpan + r == shape.rows) err = addStyleName(b, group.object, "lastRow");
  if (err == 0 && gridSpan + c == shape.columns) err = addStyleName(b, group.object, "lastCol");
  if (err == 0) err = setRule(b, group.object, attributes, false);
  const NodeMngr_Node *properties = child(cell, tags().tcPr);
  if (err == 0) err = cellText(b, cell, properties, group.object);
  OwnedRule own;
  if (err == 0) err = own.create();
  if (err == 0) err = cellProperties(b, properties, own.rule);
  if (err == 0) err = setRule(b, group.object, own, true);
  return err;
}

long buildRow(const Builder &b, const NodeMngr_Node *row, Edr_Object *table, int64_t r, const TableShape &shape) {
  const char *height = value(row, "h");
  // Tested before the group is made, so a row without a height adds no group of its own.
  if (height == nullptr) return Drml_Err_Malformed;
  Claimed group(b.document);
  long err = newGroup(b, table, Drawingml_TableClass_DRow, group);
  OwnedRule rule;
  if (err == 0) err = rule.create();
  if (err == 0) err = putLength(rule.rule, Edr_Style_PropertyType_Height, drml::tree::emuLength(height));
  if (err == 0) err = setRule(b, group.object, rule, true);
  // The same shift as for columns: with the firstRow flag row 0 is "Even" and row 1 is "Odd", the
  // first band.
  if (err == 0) err = addStyleName(b, group.object, (r + shape.firstRow) % 2 == 0 ? "Odd" : "Even");
  if (err == 0 && r == 0) err = addStyleName(b, group.object, "First");
  int64_t c = 0;
  for (uint32_t i = 0; i < row->childCount && err == 0; i++) {
    const NodeMngr_Node *cell = row->children[i];
    if (cell == nullptr || cell->tagId != tags().tc) continue;
    // A cell that continues a merge is covered by the one it continues, yet keeps its place in the grid.
    if (leadingDecimal(value(cell, "hMerge")) == 0 && leadingDecimal(value(cell, "vMerge")) == 0)
      err = buildCell(b, cell, group.object, r, c, shape);
    // Counts covered cells too. After a cell at 0 with gridSpan 2 and its continuation at 1, the
    // next cell is at 2, which keeps its banding and the test for the last column right.
    c++;
  }
  return err;
}

long buildTable(const Builder &b, const NodeMngr_Node *node, Edr_Object *parent) {
  const drml::tree::Tags &t = tags();
  Claimed table(b.document);
  long err = newGroup(b, parent, Drawingml_TableClass_DTable, table);
  if (err != 0) return err;
  const NodeMngr_Node *properties = child(node, t.tblPr);
  // a:tblPr and a:tblGrid are both required; a table that lacks either is malformed.
  if (properties == nullptr) return Drml_Err_Malformed;
  TableShape shape{};
  // Has to run before the rows are built, because it sets the firstRow and firstCol shifts they
  // use.
  if ((err = tableProperties(b, properties, table.object, shape)) != 0) return err;
  const NodeMngr_Node *grid = child(node, t.tblGrid);
  if (grid == nullptr) return Drml_Err_Malformed;
  if ((err = tableGrid(b, grid, table.object)) != 0) return err;
  shape.columns = grid->childCount;
  // Counted ahead of building, since a cell needs the total to know whether it reaches the last
  // row.
  for (uint32_t i = 0; i < node->childCount; i++)
    if (node->children[i] != nullptr && node->children[i]->tagId == t.tr) shape.rows++;
  int64_t r = 0;
  for (uint32_t i = 0; i < node->childCount && err == 0; i++) {
    const NodeMngr_Node *row = node->children[i];
    if (row == nullptr || row->tagId != t.tr) continue;
    // The row number advances only for a:tr children, so it agrees with the count made above.
    err = buildRow(b, row, table.object, r++, shape);
  }
  return err;
}

}  // namespace

const char *Drawingml_TableClass_name(int32_t tableClass) {
  // Also NULL for Drawingml_TableClass_None. The text is a constant that the caller must not free.
  return tableClass >= 0 && tableClass < Drawingml_TableClass_None ? kClassNames[tableClass] : nullptr;
}

long Drawingml_processTable(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *table,
                            Edr_Object *parentGroup, const int32_t origin[2]) {
  if (context == nullptr || context->document == nullptr || table == nullptr || parentGroup == nullptr ||
      origin == nullptr || table->tagId != tags().tbl)
    return kErrBadArgument;
  // The sheet and the class atoms start empty and are filled by the steps below, whose order
  // matters: names first, then the sheet, then its rules, and only then the groups. The first
  // error skips the remaining steps and is returned.
  Builder b{context, theme, context->document, nullptr, {}};
  long err = placeTable(b.document, parentGroup, origin);
  if (err == 0) err = enterNames(b);
  // Declared in the function's own scope so that the reference outlives every use of b.sheet and
  // is dropped on return.
  SheetRef sheet;
  if (err == 0) err = drml::tree::firstStyleSheet(b.document, &sheet.sheet);
  b.sheet = sheet.sheet;
  if (err == 0) err = prepareStyleSheet(b);
  if (err == 0) err = buildTable(b, table, parentGroup);
  return err;
}
