// The automatic styles of an OpenDocument save: the registry the scan walk fills, and the replay of the
// source's recorded automatic styles and font declarations that rewrites changed styles, writes derived
// ones beside the style they come from and appends new styles, list styles and fonts.
#include "odt_writer.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "drawing/picture.h"
#include "edr/style.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "save_state.h"
#include "wordexport/schema_maps.h"
#include "wordml/numbering.h"
#include "wordml/odt_styles.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"
#include "wordml/styles.h"
#include "wordml/tablepr.h"
#include "wordml/wordml.h"
#include "xml/xml_writer.h"
#include "xml/xmltree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Gives a pointer to the record in the list, not a copy, which is what lets the writers below mark
// a record as written through it. The result stays null when the list supplies nothing.
template <typename T>
T *at(ArrayListStruct *list, int32_t i) {
  void *r = nullptr;
  ArrayListStruct_getPtr(list, i, &r);
  return static_cast<T *>(r);
}

// A list that was not created counts as empty, so the loops over the registry need no null checks
// of their own.
int32_t sizeOf(const ArrayListStruct *list) { return list != nullptr ? ArrayListStruct_size(list) : 0; }

// Returns the first record with exactly this name, case included. A null name matches nothing, and
// records without a name are passed over, so callers may hand in an attribute that was absent.
template <typename T>
T *findNamed(ArrayListStruct *list, const char *name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < sizeOf(list); ++i) {
    T *r = at<T>(list, i);
    if (r != nullptr && r->name != nullptr && std::strcmp(r->name, name) == 0) return r;
  }
  return nullptr;
}

// Two null names are not the same. The searches for derived styles depend on this: a record
// without a base must not match while no recorded style is current.
bool same(const char *a, const char *b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// The attributes are a flat array of name and value pairs ended by a null. A last name without a
// value ends the loop as the null does, and a null array holds nothing.
const char *attr(const char **attributes, const char *name) {
  const char *found = nullptr;  // the last one wins
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (std::strcmp(attributes[i], name) == 0) found = attributes[i + 1];
  return found;
}

// Copies the pairs in their order, leaving out those for which skip returns true. The writers use
// it to drop what they are about to write themselves, since an attribute given twice makes the XML
// ill-formed. A null skip copies everything, and data is handed to skip untouched.
long writeAttributesExcept(XmlWriter *w, const char **attributes, bool (*skip)(const char *name, const char *value,
                                                                                 const void *data),
                           const void *data) {
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (skip != nullptr && skip(attributes[i], attributes[i + 1], data)) continue;
    long err = XmlWriter_attribute(w, attributes[i], attributes[i + 1]);
    if (err != 0) return err;
  }
  return 0;
}

long writeAll(XmlWriter *w, const char **attributes) { return writeAttributesExcept(w, attributes, nullptr, nullptr); }

// With its low two bits cleared, the property constant leaves the mask of the bit that
// pageBreakBefore tests in secondToggles.
constexpr uint8_t kPageBreakBit = static_cast<uint8_t>(ParagraphPr_PageBreakBefore & ~3);

// Being set is not enough: the property can be set to off, so the toggle bit has to be on as well.
bool pageBreakBefore(const ParagraphPr *p) {
  return ParagraphPr_isSet(p, ParagraphPr_PageBreakBefore) && (p->secondToggles & kPageBreakBit) != 0;
}

// The text is formed in the caller's buffer, so a second call with the same buffer may come only
// after the first result was written.
char *inches(char *buffer, size_t size, double value) {
  return Export_Schema_MapSt_inches(buffer, size, static_cast<float>(value));
}

// A style whose name the save generated (and which therefore names no recorded style).
bool isGenerated(const char *name) {
  static const char *const kPrefixes[] = {"TaveloParaStyle", "TaveloTextStyle", "TaveloColumnStyle",
                                          "TaveloDrawingStyle"};
  if (name == nullptr) return false;
  // Only the beginning is compared: "TaveloParaStyle7" is generated, "MyTaveloParaStyle7" is not.
  // numberStart holds the same four prefixes, and the two lists have to stay alike.
  for (const char *p : kPrefixes)
    if (std::strncmp(name, p, std::strlen(p)) == 0) return true;
  return false;
}

}  // namespace

// ---- Property writers ----------------------------------------------------------------------------------

long writeTextAttrs(XmlWriter *w, const char **base, const RunPr *r) {
  // Writes the recorded attributes that the run properties do not replace, then the run's own
  // values. With a null base only the run's values are written, which is how finalAdditions uses
  // it. The element must be open and have no content yet.
  if (w == nullptr || r == nullptr) return 16;
  // One property answers for three attributes: all three recorded ones go, so that no old style or
  // width is left beside a new type.
  const bool underline = RunPr_isSet(r, RunPr_Underline) != 0;
  // Single and double strike share one attribute, so either of them replaces the recorded value.
  const bool strike = RunPr_isSet(r, RunPr_Strike) || RunPr_isSet(r, RunPr_DStrike);
  struct Skip {
    const char *name;
    bool set;
  } const skips[] = {
      {"fo:color", RunPr_isSet(r, RunPr_Color) && r->color.isAuto == 0},
      {"fo:background-color", RunPr_isSet(r, RunPr_Highlight) && r->highlight.isRgb != 0},
      {"fo:font-weight", RunPr_isSet(r, RunPr_B) != 0},
      {"fo:font-style", RunPr_isSet(r, RunPr_I) != 0},
      {"style:text-underline-type", underline},
      {"style:text-underline-style", underline},
      {"style:text-underline-width", underline},
      {"style:text-line-through-type", strike},
      {"style:font-name", RunPr_isSet(r, RunPr_FontAscii) && r->fontAscii != nullptr},
      {"style:font-name-complex", RunPr_isSet(r, RunPr_FontCs) && r->fontCs != nullptr},
      {"style:font-name-asian", RunPr_isSet(r, RunPr_FontEastAsia) && r->fontEastAsia != nullptr},
      {"fo:font-size", RunPr_isSet(r, RunPr_Sz) != 0},
  };
  long err = writeAttributesExcept(
      w, base,
      [](const char *name, const char *, const void *data) {
        // The cast repeats the length of skips, so adding an entry means changing the 12 here. The
        // code below also picks entries by position, such as skips[11] for the size, so a new
        // entry belongs at the end.
        for (const Skip &s : *static_cast<const Skip(*)[12]>(data))
          if (s.set && std::strcmp(s.name, name) == 0) return true;
        return false;
      },
      &skips);
  char buffer[48];
  if (err == 0 && skips[0].set) {
    char hex[16];
    Export_Schema_MapSt_hexColor(0, r->color.rgb, hex, sizeof hex);
    std::snprintf(buffer, sizeof buffer, "#%s", hex);
    err = XmlWriter_attribute(w, "fo:color", buffer);
  }
  if (err == 0 && skips[1].set) {
    char hex[16];
    Export_Schema_MapSt_hexColor(0, r->highlight.rgb, hex, sizeof hex);
    std::snprintf(buffer, sizeof buffer, "#%s", hex);
    err = XmlWriter_attribute(w, "fo:background-color", buffer);
  }
  if (err == 0 && skips[11].set) {
    // Half points stay: 21 half points are 10.5pt.
    if (r->sz % 2 != 0)
      std::snprintf(buffer, sizeof buffer, "%u.5pt", r->sz / 2);
    else
      std::snprintf(buffer, sizeof buffer, "%upt", r->sz / 2);
    err = XmlWriter_attribute(w, "fo:font-size", buffer);
  }
  // A toggle that is set but off is written as normal rather than left out, since otherwise bold
  // from a parent style would show through. Italic works the same way.
  if (err == 0 && skips[2].set) err = XmlWriter_attribute(w, "fo:font-weight", RunPr_toggle(r, RunPr_B) ? "bold" : "normal");
  if (err == 0 && skips[3].set)
    err = XmlWriter_attribute(w, "fo:font-style", RunPr_toggle(r, RunPr_I) ? "italic" : "normal");
  // Only the values 0 to 17 go to the mapping. Parts it leaves empty are not written, so an
  // underline gives up to three attributes.
  if (err == 0 && underline && r->underline >= 0 && r->underline <= 17) {
    const char *type = "";
    const char *style = "";
    const char *width = "";
    OdtExport_Schema_MapSt_underline(r->underline, &type, &style, &width);
    if (type != nullptr && type[0] != 0) err = XmlWriter_attribute(w, "style:text-underline-type", type);
    if (err == 0 && style != nullptr && style[0] != 0) err = XmlWriter_attribute(w, "style:text-underline-style", style);
    if (err == 0 && width != nullptr && width[0] != 0) err = XmlWriter_attribute(w, "style:text-underline-width", width);
  }
  if (err == 0 && skips[8].set) err = XmlWriter_attribute(w, "style:font-name", r->fontAscii);
  if (err == 0 && skips[9].set) err = XmlWriter_attribute(w, "style:font-name-complex", r->fontCs);
  if (err == 0 && skips[10].set) err = XmlWriter_attribute(w, "style:font-name-asian", r->fontEastAsia);
  if (err == 0 && strike) {
    // Single strike wins when both toggles are on. When neither is on, an explicit none is written
    // to switch off an inherited line.
    const char *kind = RunPr_isSet(r, RunPr_Strike) && RunPr_toggle(r, RunPr_Strike)     ? "single"
                       : RunPr_isSet(r, RunPr_DStrike) && RunPr_toggle(r, RunPr_DStrike) ? "double"
                                                                                         : "none";
    err = XmlWriter_attribute(w, "style:text-line-through-type", kind);
  }
  return err;
}

long writeParaAttrs(XmlWriter *w, const char **base, const ParagraphPr *p) {
  if (w == nullptr || p == nullptr) return 16;
  // An alignment the mapping does not know counts as not set, so the recorded fo:text-align is
  // kept rather than removed without a replacement.
  const bool jc = ParagraphPr_isSet(p, ParagraphPr_Jc) && OdtExport_Schema_MapSt_jc(p->jc) != nullptr;
  const bool left = ParagraphPr_isSet(p, ParagraphPr_Left) != 0;
  const bool right = ParagraphPr_isSet(p, ParagraphPr_Right) != 0;
  // The filter below reads these by position: alignment, left margin, right margin, page break.
  const bool flags[4] = {jc, left, right, pageBreakBefore(p)};
  long err = writeAttributesExcept(
      w, base,
      [](const char *name, const char *value, const void *data) {
        const bool *f = static_cast<const bool *>(data);
        if (f[3] && std::strcmp(name, "fo:break-before") == 0 && std::strcmp(value, "page") == 0) return true;
        return (f[0] && std::strcmp(name, "fo:text-align") == 0) || (f[1] && std::strcmp(name, "fo:margin-left") == 0) ||
               (f[2] && std::strcmp(name, "fo:margin-right") == 0);
      },
      flags);
  char buffer[48];
  if (err == 0 && jc) err = XmlWriter_attribute(w, "fo:text-align", OdtExport_Schema_MapSt_jc(p->jc));
  // The margins are in twentieths of a point, 1440 to the inch, so 720 becomes half an inch.
  if (err == 0 && left) err = XmlWriter_attribute(w, "fo:margin-left", inches(buffer, sizeof buffer, p->left / 1440.0));
  if (err == 0 && right)
    err = XmlWriter_attribute(w, "fo:margin-right", inches(buffer, sizeof buffer, p->right / 1440.0));
  if (err == 0 && pageBreakBefore(p)) err = XmlWriter_attribute(w, "fo:break-before", "page");
  return err;
}

// ---- The registry --------------------------------------------------------------------------------------

namespace {

// Null without a save state; the callers then register against no initial list at all.
Styles *stylesOf(const OdtExport_Context *c) { return c->base.saveState != nullptr ? c->base.saveState->styles : nullptr; }

long registerFont(OdtExport_Context *c, const char *name) {
  if (name == nullptr || name[0] == 0) return 0;
  // The call takes the address of the name and may replace it, so it gets a local one and the
  // caller's pointer stays as it was. All registrations share nameCounter, whatever the kind of
  // style.
  const char *requested = name;
  return Odt_Styles_addStyleNumbered(&c->fonts, nullptr, OdtStyleKind_FontDecl, &requested, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr, &c->nameCounter);
}

}  // namespace

// The name goes both ways: the caller passes the style the paragraph has, or null, and reads back
// the one to use, with isNew telling whether it was newly made. Only the pointer of listStyleName
// is kept, so that string has to live until the styles are written.
long Odt_Export_Styles_addParagraphStyle(OdtExport_Context *c, const ParagraphPr *paraProps, const char *listStyleName,
                                         const char **name, int32_t *isNew) {
  if (c == nullptr || name == nullptr) return 16;
  Styles *styles = stylesOf(c);
  ArrayListStruct **initial = styles != nullptr ? Styles_OdtDocDefault_getInitialParaStyles(styles) : nullptr;
  // With nothing recorded the list is searched all the same, so that an unnamed paragraph is no recorded one.
  if (initial != nullptr && *initial == nullptr) {
    long err = ArrayListStruct_create(Odt_StyleListStep, Odt_StyleListStep, sizeof(OdtParaStyle),
                                      destroyOdtInitialParaStyle, initial);
    if (err != 0) return err;
  }
  void *record = nullptr;
  long err = Odt_Styles_addStyleNumbered(&c->paragraphs, initial != nullptr ? *initial : nullptr,
                                         OdtStyleKind_Paragraph, name, 0, 0, nullptr, paraProps, &record, isNew,
                                         &c->nameCounter);
  if (err == 0 && record != nullptr) static_cast<OdtParaStyle *>(record)->listStyleName = listStyleName;
  return err;
}

long Odt_Export_Styles_addTextStyle(OdtExport_Context *c, const RunPr *runProps, const char **name, int32_t *isNew) {
  if (c == nullptr || name == nullptr) return 16;
  Styles *styles = stylesOf(c);
  ArrayListStruct **initial = styles != nullptr ? Styles_OdtDocDefault_getInitialTextStyles(styles) : nullptr;
  // As for paragraphs, an empty list is made where nothing was recorded, so that the search has a
  // list to look in.
  if (initial != nullptr && *initial == nullptr) {
    long err = ArrayListStruct_create(Odt_StyleListStep, Odt_StyleListStep, sizeof(OdtTextStyle),
                                      destroyOdtInitialTextStyle, initial);
    if (err != 0) return err;
  }
  void *record = nullptr;
  long err = Odt_Styles_addStyleNumbered(&c->texts, initial != nullptr ? *initial : nullptr, OdtStyleKind_Text, name,
                                         0, 0, runProps, nullptr, &record, isNew, &c->nameCounter);
  if (err != 0 || record == nullptr || runProps == nullptr) return err;
  // Fonts are registered with the style that uses them, so that missingFonts can later declare
  // those the source did not. The first failure ends the chain and is returned.
  if (RunPr_isSet(runProps, RunPr_FontAscii)) err = registerFont(c, runProps->fontAscii);
  if (err == 0 && RunPr_isSet(runProps, RunPr_FontCs)) err = registerFont(c, runProps->fontCs);
  if (err == 0 && RunPr_isSet(runProps, RunPr_FontEastAsia)) err = registerFont(c, runProps->fontEastAsia);
  return err;
}

long Odt_Export_Styles_addColumnStyle(OdtExport_Context *c, const char **name, int32_t width, int32_t *isNew) {
  if (c == nullptr || name == nullptr) return 16;
  // A name met again with another width is a column style of its own: the first width stays the name's.
  if (auto *kept = findNamed<OdtColumnStyle>(c->columns, *name); kept != nullptr) {
    // Returns with isNew untouched, so the caller has to set it to 0 beforehand, as
    // OdtML_Export_scanTableStyles does.
    if (kept->width == width) return 0;
    *name = nullptr;
  }
  void *record = nullptr;
  long err = Odt_Styles_addStyleNumbered(&c->columns, nullptr, OdtStyleKind_Column, name, 0, 0, nullptr, nullptr,
                                         &record, isNew, &c->nameCounter);
  if (err == 0 && record != nullptr) static_cast<OdtColumnStyle *>(record)->width = width;
  return err;
}

long Odt_Export_Styles_addDrawingStyle(OdtExport_Context *c, const char **name, int32_t hAnchor, int32_t vAnchor,
                                       int32_t hPos, int32_t vPos, int32_t *isNew) {
  if (c == nullptr || name == nullptr) return 16;
  // Unset positions become left and top before the keys are made, so that a frame without a
  // position and one placed explicitly at left and top compare as equal.
  if (hPos == 0) hPos = Edr_Style_PropertyValue_Left;
  if (vPos == 0) vPos = Edr_Style_PropertyValue_Top;
  // Anchor and position share one key, the anchor in the low 16 bits and the position in the high
  // 16: anchor 3 with position 5 gives 0x00050003. The mask keeps a wider or negative anchor from
  // spilling into the position.
  const uint32_t compare1 = (static_cast<uint32_t>(hAnchor) & 0xFFFFu) | (static_cast<uint32_t>(hPos) << 16);
  const uint32_t compare2 = (static_cast<uint32_t>(vAnchor) & 0xFFFFu) | (static_cast<uint32_t>(vPos) << 16);
  void *record = nullptr;
  long err = Odt_Styles_addStyleNumbered(&c->drawings, nullptr, OdtStyleKind_Drawing, name, compare1, compare2, nullptr,
                                         nullptr, &record, isNew, &c->nameCounter);
  if (err == 0 && record != nullptr) {
    auto *r = static_cast<OdtDrawingStyle *>(record);
    r->hAnchor = hAnchor;
    r->vAnchor = vAnchor;
    r->hPos = hPos;
    r->vPos = vPos;
  }
  return err;
}

long Odt_Export_Styles_addListStyle(OdtExport_Context *c, int32_t numbered, const char *name) {
  if (c == nullptr) return 16;
  // Unlike the other add functions this one does not hand a changed name back; the replacement
  // would stay in this local.
  const char *requested = name;
  void *record = nullptr;
  long err = Odt_Styles_addStyleNumbered(&c->lists, nullptr, OdtStyleKind_List, &requested, 0, 0, nullptr, nullptr,
                                         &record, nullptr, &c->nameCounter);
  if (err == 0 && record != nullptr) static_cast<OdtListStyle *>(record)->numbered = numbered;
  // A generated bullet list names these fonts; one the source already declares is not declared again.
  for (const char *font : {"Symbol", "Courier New", "Wingdings"})
    if (err == 0 && record != nullptr && numbered == 0) err = registerFont(c, font);
  return err;
}

// Returns 1 for a name in the registry even if its style has no base, in which case basedOn is set
// to null. For an unknown name it returns 0 and leaves basedOn alone.
int Odt_Export_Styles_getBasedOnParagraphStyle(const OdtExport_Context *c, const char *name, const char **basedOn) {
  auto *r = c != nullptr ? findNamed<OdtParaStyle>(c->paragraphs, name) : nullptr;
  if (r == nullptr) return 0;
  if (basedOn != nullptr) *basedOn = r->basedOn;
  return 1;
}

int Odt_Export_Styles_getBasedOnTextStyle(const OdtExport_Context *c, const char *name, const char **basedOn) {
  auto *r = c != nullptr ? findNamed<OdtTextStyle>(c->texts, name) : nullptr;
  if (r == nullptr) return 0;
  if (basedOn != nullptr) *basedOn = r->basedOn;
  return 1;
}

// ---- Scans ---------------------------------------------------------------------------------------------

long OdtML_Export_scanTableStyles(OdtExport_Context *c, Edr_Object *rowGroup) {
  if (c == nullptr || c->base.saveState == nullptr) return 16;
  Wordml_Table *record = Opaque_Edr_getTable(c->base.saveState->document, rowGroup);
  if (record == nullptr) return 0;
  for (int32_t i = 0; i < record->grid.count; ++i) {
    const char *name = TableGrid_getColStyleNameByIndex(&record->grid, i);
    int32_t isNew = 0;
    // A column that cannot be registered is passed over, and the rest of the grid is still
    // scanned.
    if (Odt_Export_Styles_addColumnStyle(c, &name, record->grid.widths[i], &isNew) != 0) continue;
    // A newly made name goes back into the grid, so that the table's columns and the registry
    // refer to the same style.
    if (isNew != 0 && name != nullptr) TableGrid_setColStyleNameByIndex(&record->grid, i, name);
  }
  return 0;
}

long OdtML_Export_scanDrawingStyles(OdtExport_Context *c, Edr_Object *drawing) {
  if (c == nullptr || c->base.saveState == nullptr) return 16;
  if (drawing == nullptr) return 8;
  Edr *document = c->base.saveState->document;
  Edr_Object *picture = nullptr;
  // A drawing without a child is allowed: the positions then stay 0, which the registry reads as
  // left and top.
  if (Edr_Obj_getFirstChild(document, drawing, &picture) != 0) picture = nullptr;
  // The frame's style name is the drawing's, or, as imported, its picture's.
  Edr_Object *holder = drawing;
  char *styleName = nullptr;
  if (Edr_Obj_getGroupNameStringChar(document, drawing, &styleName) != 0 || styleName == nullptr) {
    styleName = nullptr;
    holder = picture;
    if (picture != nullptr && Edr_Obj_isGroup(document, picture) &&
        Edr_Obj_getGroupNameStringChar(document, picture, &styleName) != 0)
      styleName = nullptr;
  }
  long err = 0;
  if (styleName != nullptr) {
    uint16_t vAnchor = 0, hAnchor = 0, vPos = 0, hPos = 0;
    int32_t top = 0, left = 0;
    // This call takes the vertical values first, while addDrawingStyle takes the horizontal ones
    // first. All are 16-bit numbers, so the compiler would not notice a swap.
    if (picture != nullptr) Edr_Obj_getPicturePosition(document, picture, &vAnchor, &hAnchor, &vPos, &hPos, &top, &left);
    const char *name = styleName;
    int32_t isNew = 0;
    err = Odt_Export_Styles_addDrawingStyle(c, &name, hAnchor, vAnchor, hPos, vPos, &isNew);
    if (err == 0 && isNew != 0 && name != styleName) {
      // The walk holds no lock of the document here: the dictionary and the group take their own.
      uint32_t atom = 0;
      // The group refers to its name by dictionary atom, so the new text has to enter the
      // dictionary first. The name is set on holder, the object the old one was read from, so that
      // the next reader finds the new name in the same place.
      err = Edr_Dict_addCharString(document, name, &atom);
      if (err == 0) err = Edr_Obj_setGroupNameRef(document, holder, atom);
    }
  }
  if (picture != nullptr) Edr_Obj_releaseHandle(document, picture);
  Pal_Mem_free(styleName);
  return err;
}

// ---- Replay of the recorded automatic styles ----------------------------------------------------------

namespace {

enum Family { kNone = 0, kColumn = 1, kGraphic = 2, kText = 3, kParagraph = 4, kListStyle = 5 };

// State carried between the callbacks of one replay. depth counts the open recorded elements, and
// paragraphDepth is the depth at which the current paragraph style opened, or -1. name is the
// recorded style whose derived styles are still to be written, and is cleared once that is done.
// The attribute pointers belong to the recorded tree and are used after the callback that received
// them has returned, so the tree must outlive the replay.
struct StylesIter {
  OdtExport_Context *c;
  XmlWriter *w;
  int32_t depth = 0;
  int32_t paragraphDepth = -1;
  int32_t family = kNone;
  const char *name = nullptr;
  const char **paragraphAttrs = nullptr;
  const char **textAttrs = nullptr;
  const char **styleAttrs = nullptr;
  bool rootClosedByFinal = false;
};

// Leaves the style element open for its properties. Unlike beginStyle it writes neither a parent
// nor a list style.
long startStyle(StylesIter *s, const char *name, const char *family) {
  long err = XmlWriter_startElement(s->w, "style:style");
  if (err == 0) err = XmlWriter_attribute(s->w, "style:name", name);
  if (err == 0 && family != nullptr) err = XmlWriter_attribute(s->w, "style:family", family);
  return err;
}

// Closes the open properties element and its style, and opens a style of the new name with the recorded
// style's other attributes and a properties element of the given name.
long endStyleStartNew(StylesIter *s, const char *newName, const char *elementName) {
  // Two elements are closed and two opened, so the nesting is the same as before and s->depth
  // needs no change. The end events of the recorded style later close whichever derived style was
  // opened last.
  long err = XmlWriter_endElement(s->w);
  if (err == 0) err = XmlWriter_endElement(s->w);
  if (err == 0) err = XmlWriter_startElement(s->w, "style:style");
  if (err == 0)
    err = writeAttributesExcept(
        s->w, s->styleAttrs, [](const char *n, const char *, const void *) { return std::strcmp(n, "style:name") == 0; },
        nullptr);
  if (err == 0) err = XmlWriter_attribute(s->w, "style:name", newName);
  if (err == 0) err = XmlWriter_startElement(s->w, elementName);
  return err;
}

// The recorded placement is reduced to two reference areas: an anchor other than the one tested
// here is written as page.
const char *horizontalRel(int32_t anchor) { return anchor == Edr_Style_PropertyValue_Column ? "paragraph" : "page"; }
const char *verticalRel(int32_t anchor) { return anchor == Edr_Style_PropertyValue_Paragraph ? "paragraph" : "page"; }
const char *horizontalPos(int32_t pos) {
  return pos == Edr_Style_PropertyValue_Center ? "center" : pos == Edr_Style_PropertyValue_Right ? "right" : "from-left";
}
const char *verticalPos(int32_t pos) {
  return pos == Edr_Style_PropertyValue_Bottom ? "bottom" : pos == Edr_Style_PropertyValue_Center ? "middle" : "from-top";
}

long writeGraphicPlacement(XmlWriter *w, const OdtDrawingStyle *r) {
  long err = XmlWriter_attribute(w, "style:horizontal-rel", horizontalRel(r->hAnchor));
  if (err == 0) err = XmlWriter_attribute(w, "style:vertical-rel", verticalRel(r->vAnchor));
  if (err == 0) err = XmlWriter_attribute(w, "style:horizontal-pos", horizontalPos(r->hPos));
  if (err == 0) err = XmlWriter_attribute(w, "style:vertical-pos", verticalPos(r->vPos));
  return err;
}

long graphicProperties(StylesIter *s, const char **attributes) {
  // A frame style no drawing registered is copied as it was recorded. A registered one is written
  // with the registry's placement, and the loop then goes on with each style derived from it.
  auto *record = findNamed<OdtDrawingStyle>(s->c->drawings, s->name);
  if (s->name == nullptr || record == nullptr) return writeAll(s->w, attributes);
  for (;;) {
    long err = writeAttributesExcept(
        s->w, attributes,
        [](const char *n, const char *, const void *) {
          return std::strcmp(n, "style:horizontal-rel") == 0 || std::strcmp(n, "style:vertical-rel") == 0 ||
                 std::strcmp(n, "style:horizontal-pos") == 0 || std::strcmp(n, "style:vertical-pos") == 0 ||
                 std::strcmp(n, "style:name") == 0;
        },
        nullptr);
    if (err == 0) err = writeGraphicPlacement(s->w, record);
    if (err != 0) return err;
    // Marked before the search below, which takes only unwritten records; this is what brings the
    // loop to its end.
    record->written = 1;
    OdtDrawingStyle *derived = nullptr;
    for (int32_t i = 0; i < sizeOf(s->c->drawings) && derived == nullptr; ++i) {
      auto *r = at<OdtDrawingStyle>(s->c->drawings, i);
      // The base is compared with the recorded name, not with that of the style written last, so
      // all the styles found here stem directly from the recorded one.
      if (r->written == 0 && same(r->basedOn, s->name)) derived = r;
    }
    if (derived == nullptr) {
      // Cleared so that a further properties element in the same style does not write the derived
      // styles again.
      s->name = nullptr;
      return 0;
    }
    err = endStyleStartNew(s, derived->name, "style:graphic-properties");
    if (err != 0) return err;
    record = derived;
  }
}

long textProperties(StylesIter *s, const char **attributes) {
  if (s->family == kListStyle) return writeAll(s->w, attributes);
  if (s->family == kParagraph) {
    // The styles derived from a paragraph style can be written only after it has closed, so its
    // text attributes are kept here for derivedOfParagraphStyle.
    s->textAttrs = attributes;
    return writeAll(s->w, attributes);
  }
  if (attributes == nullptr || attributes[0] == nullptr || s->name == nullptr) return writeAll(s->w, attributes);
  long err = writeAll(s->w, attributes);
  while (err == 0) {
    OdtTextStyle *derived = nullptr;
    for (int32_t i = 0; i < sizeOf(s->c->texts) && derived == nullptr; ++i) {
      auto *r = at<OdtTextStyle>(s->c->texts, i);
      // For text styles flag does what written does for the other kinds. A derived style without
      // run properties is left for finalAdditions.
      if (r->flag == 0 && r->runPr != nullptr && same(r->basedOn, s->name)) derived = r;
    }
    if (derived == nullptr) break;
    err = endStyleStartNew(s, derived->name, "style:text-properties");
    // Each derived style starts from the recorded attributes again and replaces only what its own
    // run properties set, so nothing passes from one derived style to the next.
    if (err == 0) err = writeTextAttrs(s->w, attributes, derived->runPr);
    derived->flag = 1;
  }
  s->name = nullptr;
  return err;
}

// Opens the recorded element at once, then chooses its attributes by element name. depth is raised
// at the end, so while the attributes are handled it still counts only the ancestors: 0 for the
// root and 1 for a style directly inside it.
int64_t stylesStart(void *data, const char *, const char *name, const char **attributes) {
  auto *s = static_cast<StylesIter *>(data);
  long err = XmlWriter_startElement(s->w, name);
  if (err != 0) return err;
  const bool hasAttributes = attributes != nullptr && attributes[0] != nullptr;
  if (std::strcmp(name, "text:list-style") == 0) {
    const char *styleName = attr(attributes, "style:name");
    // Marked as written because the replay itself writes it; finalAdditions would otherwise add a
    // second list style of that name.
    if (auto *list = findNamed<OdtListStyle>(s->c->lists, styleName)) list->written = 1;
    s->family = kListStyle;
    s->name = styleName;
    s->paragraphAttrs = s->textAttrs = nullptr;
    err = writeAll(s->w, attributes);
  } else if (std::strcmp(name, "style:style") == 0) {
    if (hasAttributes) {
      int32_t family = kNone;
      const char *familyText = attr(attributes, "style:family");
      if (familyText != nullptr) {
        // Only these four families can have registered changes. Styles of other families, such as
        // table cells, are copied and leave no current style behind.
        if (std::strcmp(familyText, "table-column") == 0) family = kColumn;
        else if (std::strcmp(familyText, "graphic") == 0) family = kGraphic;
        else if (std::strcmp(familyText, "text") == 0) family = kText;
        else if (std::strcmp(familyText, "paragraph") == 0) family = kParagraph;
      }
      const char *styleName = attr(attributes, "style:name");
      if (styleName != nullptr && family != kNone) {
        s->family = family;
        s->name = styleName;
        s->styleAttrs = attributes;
        // A paragraph style keeps its master page: the sections import made name none of their own, so
        // the style that starts a page style's pages is the only one that says so.
        if (family == kParagraph) s->paragraphDepth = s->depth;
        err = writeAll(s->w, attributes);
      } else {
        s->family = kNone;
        s->name = nullptr;
        s->styleAttrs = nullptr;
        err = writeAll(s->w, attributes);
      }
      // A new style begins without properties; leftovers would otherwise pass from the previous
      // style to this one's derived styles.
      s->paragraphAttrs = s->textAttrs = nullptr;
    }
  } else if (std::strcmp(name, "style:table-column-properties") == 0 && hasAttributes) {
    auto *column = findNamed<OdtColumnStyle>(s->c->columns, s->name);
    if (s->name != nullptr && column != nullptr) {
      err = writeAttributesExcept(
          s->w, attributes,
          [](const char *n, const char *, const void *) { return std::strcmp(n, "style:column-width") == 0; }, nullptr);
      char buffer[48];
      if (err == 0)
        err = XmlWriter_attribute(s->w, "style:column-width",
                                  inches(buffer, sizeof buffer, static_cast<float>(column->width) / 65536.0f));
      column->written = 1;
      s->name = nullptr;
    } else {
      err = writeAll(s->w, attributes);
    }
  } else if (std::strcmp(name, "style:graphic-properties") == 0 && hasAttributes) {
    err = graphicProperties(s, attributes);
  } else if (std::strcmp(name, "style:text-properties") == 0 && hasAttributes) {
    err = textProperties(s, attributes);
  } else if (std::strcmp(name, "style:paragraph-properties") == 0) {
    // Its page break stays for the same reason.
    s->paragraphAttrs = attributes;
    err = writeAll(s->w, attributes);
  } else {
    // In the other families a different element ends the wait for properties. A paragraph style
    // keeps its name through children such as tab stops, because stylesEnd needs it to find the
    // derived styles.
    if (s->family != kParagraph) s->name = nullptr;
    err = writeAll(s->w, attributes);
  }
  s->depth++;
  return err;
}

// The derived paragraph and text styles of the paragraph style that just closed.
long derivedOfParagraphStyle(StylesIter *s) {
  long err = 0;
  for (;;) {
    OdtParaStyle *derived = nullptr;
    for (int32_t i = 0; i < sizeOf(s->c->paragraphs) && derived == nullptr; ++i) {
      auto *r = at<OdtParaStyle>(s->c->paragraphs, i);
      if (r->written == 0 && same(r->basedOn, s->name)) derived = r;
    }
    if (derived == nullptr || derived->paraPr == nullptr) break;
    err = XmlWriter_startElement(s->w, "style:style");
    if (err == 0) err = XmlWriter_attribute(s->w, "style:name", derived->name);
    if (err == 0 && derived->listStyleName != nullptr)
      err = XmlWriter_attribute(s->w, "style:list-style-name", derived->listStyleName);
    const bool ownMaster =
        ParagraphPr_isSet(derived->paraPr, ParagraphPr_MasterPageName) && derived->paraPr->masterPageName != nullptr;
    if (err == 0 && ownMaster)
      err = XmlWriter_attribute(s->w, "style:master-page-name", derived->paraPr->masterPageName);
    // Without a master page of its own it keeps the recorded style's.
    if (err == 0)
      err = writeAttributesExcept(
          s->w, s->styleAttrs,
          [](const char *n, const char *, const void *data) {
            // The name and list style were decided above and are not copied; a derived style
            // without a list style gets none. The recorded master page is left out only if the
            // derived style brings its own, which data tells.
            return std::strcmp(n, "style:name") == 0 || std::strcmp(n, "style:list-style-name") == 0 ||
                   (*static_cast<const bool *>(data) && std::strcmp(n, "style:master-page-name") == 0);
          },
          &ownMaster);
    if (err == 0) err = XmlWriter_startElement(s->w, "style:paragraph-properties");
    if (err == 0) err = writeParaAttrs(s->w, s->paragraphAttrs, derived->paraPr);
    if (err == 0) err = XmlWriter_endElement(s->w);
    // The recorded text properties are repeated because nothing links this copy to the recorded
    // style; without them its text would lose that formatting.
    if (err == 0 && s->textAttrs != nullptr) {
      err = XmlWriter_startElement(s->w, "style:text-properties");
      if (err == 0) err = writeAll(s->w, s->textAttrs);
      if (err == 0) err = XmlWriter_endElement(s->w);
    }
    if (err == 0) err = XmlWriter_endElement(s->w);
    // Marked even after a failure, so that the search cannot return the same record again.
    derived->written = 1;
    if (err != 0) return err;
  }
  for (;;) {
    OdtTextStyle *derived = nullptr;
    for (int32_t i = 0; i < sizeOf(s->c->texts) && derived == nullptr; ++i) {
      auto *r = at<OdtTextStyle>(s->c->texts, i);
      if (r->flag == 0 && same(r->basedOn, s->name)) derived = r;
    }
    if (derived == nullptr || derived->runPr == nullptr) break;
    err = startStyle(s, derived->name, "text");
    if (err == 0) err = XmlWriter_startElement(s->w, "style:text-properties");
    // The recorded paragraph style's text attributes are the base here. They may be null, and then
    // only the run's own values are written.
    if (err == 0) err = writeTextAttrs(s->w, s->textAttrs, derived->runPr);
    if (err == 0) err = XmlWriter_endElement(s->w);
    if (err == 0) err = XmlWriter_endElement(s->w);
    derived->flag = 1;
    if (err != 0) return err;
  }
  return 0;
}

// Writes nine levels, each indented half an inch further than the one before. Number formats and
// bullets repeat after every third level: level 4 has i = 3 and k = 0, and so looks like level 1.
long writeListStyle(XmlWriter *w, const OdtListStyle *list) {
  long err = XmlWriter_startElement(w, "text:list-style");
  if (err == 0) err = XmlWriter_attribute(w, "style:name", list->name);
  static const char *const kFormats[] = {"1", "a", "i"};
  static const char *const kBullets[] = {"\xEF\x82\xB7", "o", "\xEF\x82\xA7"};
  // The same three fonts that Odt_Export_Styles_addListStyle registers for bullet lists; a change
  // here without one there would name a font that may not be declared.
  static const char *const kFonts[] = {"Symbol", "Courier New", "Wingdings"};
  for (int32_t i = 0; err == 0 && i < 9; ++i) {
    const int k = i % 3;
    char level[4];
    std::snprintf(level, sizeof level, "%d", i + 1);
    err = XmlWriter_startElement(w, list->numbered ? "text:list-level-style-number" : "text:list-level-style-bullet");
    if (err == 0) err = XmlWriter_attribute(w, "text:level", level);
    if (err == 0 && list->numbered) {
      err = XmlWriter_attribute(w, "style:num-suffix", ".");
      if (err == 0) err = XmlWriter_attribute(w, "style:num-format", kFormats[k]);
    } else if (err == 0) {
      err = XmlWriter_attribute(w, "text:bullet-char", kBullets[k]);
    }
    char buffer[48];
    if (err == 0) err = XmlWriter_startElement(w, "style:list-level-properties");
    // The label starts a quarter inch before the text: at level 3, i is 2, which gives 1.25 inches
    // here and a left margin of 1.5 inches below. The negative text indent is that same quarter
    // inch.
    if (err == 0) err = XmlWriter_attribute(w, "text:space-before", inches(buffer, sizeof buffer, 0.25 + 0.5 * i));
    if (err == 0) err = XmlWriter_attribute(w, "text:min-label-width", "0.25in");
    if (err == 0) err = XmlWriter_attribute(w, "text:list-level-position-and-space-mode", "label-alignment");
    if (err == 0) err = XmlWriter_startElement(w, "style:list-level-label-alignment");
    if (err == 0) err = XmlWriter_attribute(w, "text:label-followed-by", "listtab");
    if (err == 0) err = XmlWriter_attribute(w, "fo:margin-left", inches(buffer, sizeof buffer, 0.5 + 0.5 * i));
    if (err == 0) err = XmlWriter_attribute(w, "fo:text-indent", "-0.25in");
    if (err == 0) err = XmlWriter_endElement(w);
    if (err == 0) err = XmlWriter_endElement(w);
    // Only bullets need a font of their own, since their characters are chosen for it; numbers
    // keep the font of the text.
    if (err == 0 && !list->numbered) {
      err = XmlWriter_startElement(w, "style:text-properties");
      if (err == 0) err = XmlWriter_attribute(w, "style:font-name", kFonts[k]);
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Parent and list style are left out when null. The element stays open for further attributes and
// the properties, and the caller closes it.
long beginStyle(XmlWriter *w, const char *name, const char *parent, const char *list, const char *family) {
  long err = XmlWriter_startElement(w, "style:style");
  if (err == 0) err = XmlWriter_attribute(w, "style:name", name);
  if (err == 0 && parent != nullptr) err = XmlWriter_attribute(w, "style:parent-style-name", parent);
  if (err == 0 && list != nullptr) err = XmlWriter_attribute(w, "style:list-style-name", list);
  if (err == 0) err = XmlWriter_attribute(w, "style:family", family);
  return err;
}

// What the recorded automatic styles did not hold, inside their root. Besides the derived styles whose
// base was not recorded, the styles generated for unnamed paragraphs and runs and for frames whose style
// was not recorded are written too, so that no name in the content part names nothing.
long finalAdditions(OdtExport_Context *c, XmlWriter *w) {
  long err = 0;
  char buffer[48];
  for (int32_t i = 0; err == 0 && i < sizeOf(c->drawings); ++i) {
    auto *r = at<OdtDrawingStyle>(c->drawings, i);
    // A record with neither a base nor a generated name carries a name taken from the document,
    // and nothing is written for it. Paragraph and text records are filtered in the same way
    // below.
    if (r->written != 0 || r->name == nullptr || (r->basedOn == nullptr && !isGenerated(r->name))) continue;
    err = beginStyle(w, r->name, nullptr, nullptr, "graphic");
    if (err == 0) err = XmlWriter_startElement(w, "style:graphic-properties");
    if (err == 0) err = writeGraphicPlacement(w, r);
    if (err == 0) err = XmlWriter_endElement(w);
    if (err == 0) err = XmlWriter_endElement(w);
    r->written = 1;
  }
  // The drawing and column records go as soon as their loops end, even after an error; the other
  // lists stay until OdtExport_Context_release.
  ArrayListStruct_destroy(&c->drawings);
  for (int32_t i = 0; err == 0 && i < sizeOf(c->columns); ++i) {
    auto *r = at<OdtColumnStyle>(c->columns, i);
    // No test of the base or the name here: each named column style still unwritten is added, as
    // its width is all it takes to define it.
    if (r->written != 0 || r->name == nullptr) continue;
    err = beginStyle(w, r->name, nullptr, nullptr, "table-column");
    if (err == 0) err = XmlWriter_startElement(w, "style:table-column-properties");
    if (err == 0)
      err = XmlWriter_attribute(w, "style:column-width",
                                inches(buffer, sizeof buffer, static_cast<float>(r->width) / 65536.0f));
    if (err == 0) err = XmlWriter_endElement(w);
    if (err == 0) err = XmlWriter_endElement(w);
    r->written = 1;
  }
  ArrayListStruct_destroy(&c->columns);
  for (int32_t i = 0; err == 0 && i < sizeOf(c->paragraphs); ++i) {
    auto *r = at<OdtParaStyle>(c->paragraphs, i);
    if (r->written != 0 || r->name == nullptr || (r->basedOn == nullptr && !isGenerated(r->name))) continue;
    err = beginStyle(w, r->name, r->basedOn, r->listStyleName, "paragraph");
    // An attribute of the style element itself, so it has to be written before the properties
    // element is opened.
    if (err == 0 && r->paraPr != nullptr && ParagraphPr_isSet(r->paraPr, ParagraphPr_MasterPageName) &&
        r->paraPr->masterPageName != nullptr)
      err = XmlWriter_attribute(w, "style:master-page-name", r->paraPr->masterPageName);
    if (err == 0 && r->paraPr != nullptr) {
      err = XmlWriter_startElement(w, "style:paragraph-properties");
      if (err == 0) err = writeParaAttrs(w, nullptr, r->paraPr);
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
    // The list outlives this call, so the mark keeps a later section from writing the style again.
    r->written = 1;
  }
  for (int32_t i = 0; err == 0 && i < sizeOf(c->texts); ++i) {
    auto *r = at<OdtTextStyle>(c->texts, i);
    if (r->flag != 0 || r->name == nullptr || (r->basedOn == nullptr && !isGenerated(r->name))) continue;
    err = beginStyle(w, r->name, r->basedOn, nullptr, "text");
    if (err == 0 && r->runPr != nullptr) {
      err = XmlWriter_startElement(w, "style:text-properties");
      if (err == 0) err = writeTextAttrs(w, nullptr, r->runPr);
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
    r->flag = 1;
  }
  for (int32_t i = 0; err == 0 && i < sizeOf(c->lists); ++i) {
    auto *r = at<OdtListStyle>(c->lists, i);
    if (r->written != 0 || r->name == nullptr) continue;
    err = writeListStyle(w, r);
    r->written = 1;
  }
  return err;
}

// Three cases: the end of the current paragraph style, which also brings out its derived styles;
// the end of another nested element, which is just closed; and the end of the root, which first
// takes in what is still missing.
int64_t stylesEnd(void *data) {
  auto *s = static_cast<StylesIter *>(data);
  if (s->depth < 1) return 0;
  s->depth--;
  long err = 0;
  // depth has just been lowered, so it equals the value stylesStart stored when this style opened:
  // 1 for a style directly in the root. Children of the style end at greater depths and do not
  // match.
  if (s->family == kParagraph && s->name != nullptr && s->depth == s->paragraphDepth) {
    err = XmlWriter_endElement(s->w);
    if (err == 0) err = derivedOfParagraphStyle(s);
    s->name = nullptr;
    s->paragraphDepth = -1;
    s->family = kNone;
    s->paragraphAttrs = s->textAttrs = s->styleAttrs = nullptr;
    if (err == 0 && s->depth == 0) {
      err = finalAdditions(s->c, s->w);
      s->rootClosedByFinal = true;
    }
    return err;
  }
  if (s->depth > 0) return XmlWriter_endElement(s->w);
  // The additions come before the closing tag, so that they stand inside the recorded root.
  err = finalAdditions(s->c, s->w);
  if (err == 0) err = XmlWriter_endElement(s->w);
  return err;
}

int64_t stylesCharData(void *data, const char *bytes, int32_t length) {
  auto *s = static_cast<StylesIter *>(data);
  return XmlWriter_characters(s->w, bytes, static_cast<size_t>(length));
}

// depth counts the open recorded elements, so that fontsEnd can tell the root's end from the end
// of a font face.
struct FontsIter {
  OdtExport_Context *c;
  XmlWriter *w;
  int32_t depth = 0;
};

int64_t fontsStart(void *data, const char *, const char *name, const char **attributes) {
  auto *s = static_cast<FontsIter *>(data);
  long err = XmlWriter_startElement(s->w, name);
  if (err == 0 && std::strcmp(name, "style:font-face") == 0) {
    // A font the source declares itself is marked as present, so that missingFonts does not
    // declare it twice. Names are compared with style:name, not with the font family.
    if (auto *font = findNamed<OdtFontDecl>(s->c->fonts, attr(attributes, "style:name"))) font->present = 1;
  }
  if (err == 0) err = writeAll(s->w, attributes);
  s->depth++;
  return err;
}

// Serves both within the recorded declarations, just before their root closes, and inside an
// element the section writer opens itself. The registered name becomes both the style name and the
// font family.
long missingFonts(OdtExport_Context *c, XmlWriter *w) {
  long err = 0;
  for (int32_t i = 0; err == 0 && i < sizeOf(c->fonts); ++i) {
    auto *r = at<OdtFontDecl>(c->fonts, i);
    if (r->present != 0 || r->name == nullptr) continue;
    err = XmlWriter_startElement(w, "style:font-face");
    if (err == 0) err = XmlWriter_attribute(w, "style:name", r->name);
    if (err == 0) err = XmlWriter_attribute(w, "svg:font-family", r->name);
    if (err == 0) err = XmlWriter_endElement(w);
    r->present = 1;
  }
  return err;
}

int64_t fontsEnd(void *data) {
  auto *s = static_cast<FontsIter *>(data);
  if (s->depth < 1) return 0;
  s->depth--;
  long err = 0;
  if (s->depth == 0) err = missingFonts(s->c, s->w);
  if (err == 0) err = XmlWriter_endElement(s->w);
  return err;
}

// Goes by the sizes of the lists, not by the marks on their records. Fonts are left out, since
// they have an element and a check of their own.
bool anyUnwritten(OdtExport_Context *c) {
  return sizeOf(c->drawings) > 0 || sizeOf(c->columns) > 0 || sizeOf(c->paragraphs) > 0 || sizeOf(c->texts) > 0 ||
         sizeOf(c->lists) > 0;
}

bool anyFontMissing(OdtExport_Context *c) {
  for (int32_t i = 0; i < sizeOf(c->fonts); ++i)
    if (at<OdtFontDecl>(c->fonts, i)->present == 0) return true;
  return false;
}

}  // namespace

// Writes the font declarations and then the automatic styles, the order OpenDocument requires.
// Each is replayed from the section's recorded tree if there is one; otherwise an element is
// opened only if the registry has something for it. The scans have to run first, as a style
// registered later would be missing here.
long OdtML_Export_sectionWriter(OdtExport_Context *c, Edr_Object *section) {
  if (c == nullptr || c->base.saveState == nullptr) return 16;
  Edr *document = c->base.saveState->document;
  void *data = nullptr;
  // Without a section (content before the first one) only what the save itself adds is written.
  uint32_t type = 0;
  if (section != nullptr && Edr_Obj_isGroup(document, section) && Edr_Obj_getGroupType(document, section, &type) == 0 &&
      (type == Wordml_Group_section || type == Wordml_Group_columnSection) &&
      Edr_Obj_getPrivData(document, section, &data) != 0)
    data = nullptr;
  // The private data is read as a Wordml_Section below, so it is dropped for other group types.
  // type stays 0 when the section is null or not a group, which leads here as well.
  if (type != Wordml_Group_section && type != Wordml_Group_columnSection) data = nullptr;
  auto *record = static_cast<Wordml_Section *>(data);
  // Set before anything is written, and null when there is no section, so that no earlier section
  // remains as the current one.
  c->base.currentSection = record;
  XmlWriter *w = c->base.writer;
  long err = 0;
  XmlTree *fonts = record != nullptr ? record->fontsXml : nullptr;
  XmlTree *styles = record != nullptr ? record->sectionXml : nullptr;
  if (fonts != nullptr) {
    FontsIter it{c, w};
    err = static_cast<long>(XmlTree_iterate(fonts, fontsStart, fontsEnd, nullptr, &it));
  } else if (anyFontMissing(c)) {
    err = XmlWriter_startElement(w, "office:font-face-decls");
    if (err == 0) err = missingFonts(c, w);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err != 0) return err;
  if (styles != nullptr) {
    StylesIter it{c, w};
    err = static_cast<long>(XmlTree_iterate(styles, stylesStart, stylesEnd, stylesCharData, &it));
  } else if (anyUnwritten(c)) {
    err = XmlWriter_startElement(w, "office:automatic-styles");
    if (err == 0) err = finalAdditions(c, w);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  return err;
}

namespace {

// Despite its name, highest holds one more than the largest number found, and 0 while there is
// none.
struct NumberScan {
  uint32_t highest = 0;
};

int64_t numberStart(void *data, const char *, const char *, const char **attributes) {
  auto *scan = static_cast<NumberScan *>(data);
  static const char *const kPrefixes[] = {"TaveloParaStyle", "TaveloTextStyle", "TaveloColumnStyle",
                                          "TaveloDrawingStyle"};
  const char *name = attr(attributes, "style:name");
  if (name == nullptr) return 0;
  for (const char *prefix : kPrefixes) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) continue;
    const char *digits = name + n;
    // strtoull would accept leading spaces and a sign, so the first character has to be a digit.
    if (*digits < '0' || *digits > '9') continue;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    // The number must reach the end of the name: "TaveloParaStyle12" raises highest to 13, while
    // "TaveloParaStyle12a" does not count. The upper limit keeps the added 1 from overflowing 32
    // bits, and it also turns away the maximum that strtoull returns for numbers too long to hold.
    if (end != nullptr && *end == 0 && value < 0xFFFFFFFFull && value >= scan->highest)
      scan->highest = static_cast<uint32_t>(value) + 1;
  }
  return 0;
}

int64_t numberEnd(void *) { return 0; }

}  // namespace

// Gives a number above all those in the recorded generated names, whichever prefix they have, so
// that names counted up from it meet none of them. Without a tree or such names it is 1.
uint32_t OdtExport_firstFreeNumber(XmlTree *autoStyles) {
  NumberScan scan;
  if (autoStyles != nullptr) XmlTree_iterate(autoStyles, numberStart, numberEnd, nullptr, &scan);
  return scan.highest > 0 ? scan.highest : 1;
}

void OdtExport_Context_release(OdtExport_Context *c) {
  if (c == nullptr) return;
  ArrayListStruct_destroy(&c->columns);
  ArrayListStruct_destroy(&c->drawings);
  ArrayListStruct_destroy(&c->texts);
  ArrayListStruct_destroy(&c->paragraphs);
  ArrayListStruct_destroy(&c->lists);
  ArrayListStruct_destroy(&c->fonts);
  for (ParagraphPr *p : c->ownedParaPr) {
    // The context owns these properties: finalising releases what each one holds, and the block
    // itself is freed separately.
    ParagraphPr_finalise(p);
    Pal_Mem_free(p);
  }
  c->ownedParaPr.clear();
  Pal_Mem_free(c->runTextStyleName);
  Pal_Mem_free(c->paragraphStyleName);
  // Cleared together with the freed strings, so that the context keeps no pointers to released
  // memory.
  c->runTextStyleName = c->paragraphStyleName = nullptr;
  Export_WriterContext_release(&c->base);
}
