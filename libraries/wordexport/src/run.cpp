// Runs and their text: w:r with w:rPr from the run's round-trip record, brought up to date from the run's
// style rule, then the text as w:t (w:delText inside a deletion) pieces between the elements of tabs,
// breaks and special hyphens.
#include "writer.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "save_state.h"
#include "text/utf8.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/colors.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"

#include <cstdio>
#include <cstring>
#include <string>

// A w:shd of the shading: its pattern (clear when the code has no name), colour and fill.
long Export_writeShading(const Wordml_Shading &shading, XmlWriter *w) {
  const char *pattern = Export_Schema_MapSt_Shd(shading.pattern);
  char colour[16];
  char fill[16];
  Export_Schema_MapSt_hexColor(shading.colourAuto, shading.colour, colour, sizeof colour);
  Export_Schema_MapSt_hexColor(shading.fillAuto, shading.fill, fill, sizeof fill);
  // The 3 counts the name and value pairs that follow and has to be kept in step with them.
  return Export_writeElementWithAttrs(w, "w:shd", 3, "w:val", pattern != nullptr ? pattern : "clear", "w:color", colour,
                                      "w:fill", fill);
}

namespace {

// Stands for "no number". Lookups start from it, so one that succeeds without finding a value can
// be told from a real id, including 0.
constexpr int32_t kUnsetNumber = static_cast<int32_t>(0x80000000u);

// Gives 0 for null, for an object that is no group and for a failed lookup, so callers can compare
// the result with group types without checking first.
uint32_t groupType(Edr *document, Edr_Object *object) {
  uint32_t type = 0;
  if (object == nullptr || !Edr_Obj_isGroup(document, object) || Edr_Obj_getGroupType(document, object, &type) != 0)
    return 0;
  return type;
}

using U16 = Export_U16;

long writeVal(XmlWriter *w, const char *name, const char *value) {
  return Export_writeElementWithAttrs(w, name, 1, "w:val", value);
}

long writeNumberVal(XmlWriter *w, const char *name, int32_t value) {
  char text[16];
  return writeVal(w, name, Export_Schema_MapSt_decimalNumber(value, text, sizeof text));
}

bool has(const RunPr *p, int32_t id) { return RunPr_isSet(p, id) != 0; }

// A code outside the table gives null, which makes writeRFonts leave the attribute out: 4 is
// "minorAscii", 8 gives null.
const char *themeFontName(int32_t code) {
  static const char *const kNames[] = {"majorAscii", "majorBidi",  "majorEastAsia", "majorHAnsi",
                                       "minorAscii", "minorBidi",  "minorEastAsia", "minorHAnsi"};
  return code >= 0 && code < 8 ? kNames[code] : nullptr;
}

const char *hintName(int32_t code) {
  static const char *const kNames[] = {"cs", "default", "eastAsia"};
  return code >= 0 && code < 3 ? kNames[code] : nullptr;
}

}  // namespace

// Writes the plain colour first and the theme reference, if any, beside it, so w:val is present
// even when a theme colour is used.
long writeColor(const RunPr *p, XmlWriter *w) {
  if (!has(p, RunPr_Color)) return 0;
  char colour[16];
  Export_Schema_MapSt_hexColor(p->color.isAuto, p->color.rgb, colour, sizeof colour);
  long err = XmlWriter_startElement(w, "w:color");
  if (err == 0) err = XmlWriter_attribute(w, "w:val", colour);
  // Codes outside 0 to 16 mean that no theme colour is named, and the attribute is left out.
  if (err == 0 && p->color.themeColor >= 0 && p->color.themeColor <= 16)
    err = XmlWriter_attribute(w, "w:themeColor", Export_Schema_MapSt_themeColor(p->color.themeColor));
  char hex[8];
  // Shade takes precedence: with both set, w:themeTint is not written.
  if (err == 0 && has(p, RunPr_ThemeShade)) {
    err = XmlWriter_attribute(w, "w:themeShade", Export_Schema_MapSt_uCharHexNumber(p->color.themeShade, hex, sizeof hex));
  } else if (err == 0 && has(p, RunPr_ThemeTint)) {
    err = XmlWriter_attribute(w, "w:themeTint", Export_Schema_MapSt_uCharHexNumber(p->color.themeTint, hex, sizeof hex));
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// An index out of range or without a name drops the element altogether, with no fallback as for
// underlines.
long writeHighlight(const RunPr *p, XmlWriter *w) {
  if (!has(p, RunPr_Highlight) || p->highlight.index < 0 || p->highlight.index > 16) return 0;
  const char *name = Wordml_stringFromHighlightColor(p->highlight.index);
  return name != nullptr ? writeVal(w, "w:highlight", name) : 0;
}

long writeRFonts(const RunPr *p, XmlWriter *w) {
  // The flags that call for w:rFonts. They are tested together in the first mask word, so that a
  // run without font settings gets no element.
  constexpr uint32_t kFonts = RunPr_FontHAnsi | RunPr_HAnsiTheme | RunPr_FontAscii | RunPr_AsciiTheme |
                              RunPr_FontEastAsia | RunPr_EastAsiaTheme | RunPr_FontCs | RunPr_CsTheme | RunPr_Hint;
  if ((p->mask[0] & kFonts) == 0) return 0;
  long err = XmlWriter_startElement(w, "w:rFonts");
  // Shares err by reference, so after the first failure the remaining calls do nothing. An
  // attribute needs both its flag and a value; a theme code without a name is thus skipped.
  auto text = [&](int32_t id, const char *name, const char *value) {
    if (err == 0 && has(p, id) && value != nullptr) err = XmlWriter_attribute(w, name, value);
  };
  text(RunPr_FontHAnsi, "w:hAnsi", p->fontHAnsi);
  text(RunPr_HAnsiTheme, "w:hAnsiTheme", themeFontName(p->hAnsiTheme));
  text(RunPr_FontAscii, "w:ascii", p->fontAscii);
  text(RunPr_AsciiTheme, "w:asciiTheme", themeFontName(p->asciiTheme));
  text(RunPr_FontEastAsia, "w:eastAsia", p->fontEastAsia);
  text(RunPr_EastAsiaTheme, "w:eastAsiaTheme", themeFontName(p->eastAsiaTheme));
  text(RunPr_FontCs, "w:cs", p->fontCs);
  text(RunPr_CsTheme, "w:cstheme", themeFontName(p->csTheme));
  text(RunPr_Hint, "w:hint", hintName(p->hint));
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Keeps three states apart for each effect: not set writes nothing and leaves the style in force,
// on writes the bare element, and off writes "0" to override the style. Bold switched off, for
// instance, becomes w:b with "w:val" "0".
long writeFontEffect(const RunPr *p, XmlWriter *w) {
  static const struct {
    int32_t id;
    const char *name;
  } kToggles[] = {{RunPr_B, "w:b"},           {RunPr_BCs, "w:bCs"},         {RunPr_I, "w:i"},
                  {RunPr_ICs, "w:iCs"},       {RunPr_Cs, "w:cs"},           {RunPr_Rtl, "w:rtl"},
                  {RunPr_Caps, "w:caps"},     {RunPr_SmallCaps, "w:smallCaps"}, {RunPr_Strike, "w:strike"},
                  {RunPr_DStrike, "w:dstrike"}, {RunPr_Vanish, "w:vanish"}, {RunPr_Emboss, "w:emboss"},
                  {RunPr_Imprint, "w:imprint"}, {RunPr_Outline, "w:outline"}, {RunPr_Shadow, "w:shadow"}};
  long err = 0;
  for (const auto &t : kToggles) {
    if (err != 0 || !has(p, t.id)) continue;
    err = RunPr_toggle(p, t.id) ? Export_writeElementWithAttrs(w, t.name, 0) : writeVal(w, t.name, "0");
  }
  return err;
}

// The number goes out unconverted, so the record must hold the half-points that w:sz counts: 24 is
// 12 pt.
long writeSize(const RunPr *p, XmlWriter *w) {
  return has(p, RunPr_Sz) ? writeNumberVal(w, "w:sz", static_cast<int32_t>(p->sz)) : 0;
}
long writeSizeCs(const RunPr *p, XmlWriter *w) {
  return has(p, RunPr_SzCs) ? writeNumberVal(w, "w:szCs", static_cast<int32_t>(p->szCs)) : 0;
}
// Signed, in twentieths of a point as the format counts it: -20 draws the characters closer by 1
// pt.
long writeSpacing(const RunPr *p, XmlWriter *w) {
  return has(p, RunPr_Spacing) ? writeNumberVal(w, "w:spacing", p->spacing) : 0;
}
long writeScaleWidth(const RunPr *p, XmlWriter *w) {
  return has(p, RunPr_Scale) ? writeNumberVal(w, "w:w", p->scale) : 0;
}
// An underline code without a name is written as "none", unlike the line rule of paragraphs, which
// is dropped.
long writeUnderline(const RunPr *p, XmlWriter *w) {
  if (!has(p, RunPr_Underline)) return 0;
  const char *name = Export_Schema_MapSt_underline(p->underline);
  return writeVal(w, "w:u", name != nullptr ? name : "none");
}
// The range is checked first because the name goes to the writer without a test for null.
long writeVertAlign(const RunPr *p, XmlWriter *w) {
  if (!has(p, RunPr_VertAlign) || p->vertAlign < 0 || p->vertAlign > 2) return 0;
  return writeVal(w, "w:vertAlign", Export_Schema_MapSt_verticalAlign(p->vertAlign));
}
long writeShading(const RunPr *p, XmlWriter *w) { return has(p, RunPr_Shading) ? Export_writeShading(p->shading, w) : 0; }

// Writes pending tracked changes ahead of the run's own properties. Both marks are taken out of
// the context and their handles released here, so they appear in one w:rPr and not in the next. A
// null p is accepted just while one of them is pending.
long Export_RunPr_write(const RunPr *p, XmlWriter *w, Export_WriterContext *context) {
  const bool insertion = context != nullptr && context->pendingInsertion != nullptr;
  const bool change = context != nullptr && context->pendingPropertyChange != nullptr;
  if (w == nullptr || (p == nullptr && !insertion && !change)) return 16;
  // With nothing to record, no w:rPr is written at all, and the caller's element stays without
  // one.
  if (!insertion && !change && !RunPr_isSet(p, RunPr_Any)) return 0;
  long err = XmlWriter_startElement(w, "w:rPr");
  if (err != 0) return err;
  if (insertion) {
    Edr_Object *group = context->pendingInsertion;
    // Cleared before anything can fail, so the released handle does not stay behind in the
    // context.
    context->pendingInsertion = nullptr;
    // Leaves w:ins open; the next line ends it.
    err = Export_writeTrackChangeTag(w, context->saveState, group, "w:ins");
    if (err == 0) err = XmlWriter_endElement(w);
    Edr_Obj_releaseHandle(context->saveState->document, group);
    if (err != 0) return err;
  }
  if (change) {
    Edr *document = context->saveState->document;
    Edr_Object *group = context->pendingPropertyChange;
    context->pendingPropertyChange = nullptr;
    // Leaves w:rPrChange open so that the former properties can be nested in it below.
    err = Export_writeTrackChangeTag(w, context->saveState, group, "w:rPrChange");
    void *data = nullptr;
    if (err == 0) Edr_Obj_getPrivData(document, group, &data);
    auto *former = static_cast<Wordml_Run *>(data);
    if (err == 0 && former != nullptr && RunPr_isSet(&former->runPr, RunPr_Any)) {
      Edr_StyleRule *rule = nullptr;
      if (Edr_Obj_getStyleRule(document, group, &rule) == 0 && rule != nullptr) {
        // Brings the stored record itself up to date before it is written, as the run writer does
        // for the current properties.
        err = Opaque_Edr_updateRunFromStyleRule(rule, &former->runPr);
        Edr_StyleRule_destroy(rule);
      }
      // Calls itself without a context, so that the nested w:rPr holds the former properties alone
      // and takes no pending mark.
      if (err == 0) err = Export_RunPr_write(&former->runPr, w, nullptr);
    }
    if (err == 0) err = XmlWriter_endElement(w);
    Edr_Obj_releaseHandle(document, group);
    if (err != 0) return err;
  }
  // There was just a tracked change to write, and the element ends here.
  if (p == nullptr) return XmlWriter_endElement(w);
  if (has(p, RunPr_RStyle) && p->rStyle != nullptr) err = writeVal(w, "w:rStyle", p->rStyle);
  if (err == 0) err = writeColor(p, w);
  if (err == 0) err = writeHighlight(p, w);
  if (err == 0) err = writeRFonts(p, w);
  if (err == 0) err = writeFontEffect(p, w);
  if (err == 0) err = writeSize(p, w);
  if (err == 0) err = writeSizeCs(p, w);
  if (err == 0) err = writeSpacing(p, w);
  if (err == 0) err = writeScaleWidth(p, w);
  if (err == 0) err = writeUnderline(p, w);
  if (err == 0) err = writeVertAlign(p, w);
  if (err == 0) err = writeShading(p, w);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The marker is a text group whose first child is text made up of U+2029 alone. Such a group
// stands for the paragraph mark and gets no w:r. If other characters follow U+2029, it counts as
// an ordinary run.
int isParagraphMarker(Edr *document, Edr_Object *run) {
  if (groupType(document, run) != Wordml_Group_textGroup) return 0;
  Edr_Object *first = nullptr;
  if (Edr_Obj_getFirstChild(document, run, &first) != 0 || first == nullptr) return 0;
  int answer = 0;
  if (Edr_Obj_isText(document, first)) {
    U16 text;
    if (Edr_Obj_getText(document, first, &text.text) == 0 && text.text != nullptr)
      answer = text.text[0] == 0x2029 && text.text[1] == 0;
  }
  Edr_Obj_releaseHandle(document, first);
  return answer;
}

namespace {

// Finds the note id by trying the endnote property first and the footnote one second. If the
// endnote lookup leaves the number unset and the footnote lookup gives 3, the result is
// w:footnoteReference with "w:id" "3". With neither, nothing is written and 0 is returned.
long writeNoteReferenceTag(Export_WriterContext *c, Edr_Object *run, uint32_t flags) {
  Edr *document = c->saveState->document;
  int32_t number = kUnsetNumber;
  const char *name = "w:endnoteReference";
  if (Edr_Obj_getStyleNumber(document, run, Edr_Style_PropertyType_WenaxEndnoteReferenceId, &number) != 0 ||
      number == kUnsetNumber) {
    // Set again because a failed lookup gives no promise about what it left in the variable.
    number = kUnsetNumber;
    name = "w:footnoteReference";
    if (Edr_Obj_getStyleNumber(document, run, Edr_Style_PropertyType_WenaxFootnoteReferenceId, &number) != 0)
      number = kUnsetNumber;
  }
  if (number == kUnsetNumber) return 0;
  char id[16];
  Export_Schema_MapSt_decimalNumber(number, id, sizeof id);
  // Tells the reader that the run's own text is the note mark, in place of an automatic number.
  if ((flags & Wordml_Run_CustomMarkFollows) != 0)
    return Export_writeElementWithAttrs(c->writer, name, 2, "w:id", id, "w:customMarkFollows", "1");
  return Export_writeElementWithAttrs(c->writer, name, 1, "w:id", id);
}

// Looks for the names anywhere in the family, with letter case respected: "Wingdings 2" counts,
// "wingdings" does not.
bool isSymbolFamily(const char16_t *family) {
  static const char16_t *const kFonts[] = {u"Symbol", u"Wingdings", u"Monotype Sorts"};
  if (family == nullptr) return false;
  const std::u16string text(family);
  for (const char16_t *f : kFonts)
    if (text.find(f) != std::u16string::npos) return true;
  return false;
}

// The run's text as w:sym elements when one of its named styles sets a symbol font; false otherwise, and
// when writing them fails (the text is then written as text).
bool hasSymbolCharacter(XmlWriter *w, Edr *document, Edr_Object *run) {
  Edr_Object *first = nullptr;
  if (Edr_Obj_getFirstChild(document, run, &first) != 0 || first == nullptr) return false;
  U16 text;
  if (Edr_Obj_isText(document, first)) Edr_Obj_getText(document, first, &text.text);
  Edr_Obj_releaseHandle(document, first);
  // Empty text, and text that starts with a control character such as a tab, is left to the text
  // writer, which has elements for tabs and breaks. Just the first character is tested.
  if (text.text == nullptr || text.text[0] < 0x20) return false;
  uint32_t *atoms = nullptr;
  if (Edr_Obj_getGroupStyles(document, run, &atoms) != 0 || atoms == nullptr) return false;
  U16 family;
  // Goes through the list up to its zero atom and stops at the first style that names a symbol
  // font. A style whose rule cannot be found is passed over.
  for (uint32_t *a = atoms; *a != 0 && family.text == nullptr; ++a) {
    Edr_StyleRule *rule = nullptr;
    if (Edr_StyleSheet_findRuleBySelector(document, *a, &rule) != 0 || rule == nullptr) continue;
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_FontFamily);
    if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_String) {
      char16_t *name = Edr_Style_getPropertyString(p);
      // A matching name is kept for use after the loop; others are freed at once.
      if (isSymbolFamily(name))
        family.text = name;
      else
        Pal_Mem_free(name);
    }
    Edr_StyleRule_destroy(rule);
  }
  Pal_Mem_free(atoms);
  if (family.text == nullptr) return false;
  char *font = nullptr;
  if (Export_getUtf8FromUnicode(family.text, &font) != 0) return false;
  long err = 0;
  for (const char16_t *ch = text.text; err == 0 && *ch != 0; ++ch) {
    char code[16];
    // The code is the UTF-16 unit in upper-case hexadecimal without padding: 0xF0B7 becomes
    // "F0B7", 0x41 becomes "41".
    snprintf(code, sizeof code, "%X", static_cast<unsigned>(*ch));
    err = Export_writeElementWithAttrs(w, "w:sym", 2, "w:font", font, "w:char", code);
  }
  Pal_Mem_free(font);
  return err == 0;
}

}  // namespace

// Opens w:r with its properties and leaves it open; Wordml_Export_closeTextRunWriter ends it.
// skipChildren is set to 1 when the children must not be written, but it is not reset here, so the
// caller has to start it at 0.
long WordML_Export_textRunWriter(Export_WriterContext *context, Edr_Object *run, int *skipChildren) {
  if (context == nullptr || context->writer == nullptr || skipChildren == nullptr || context->saveState == nullptr)
    return 16;
  Edr *document = context->saveState->document;
  const uint32_t type = groupType(document, run);
  if (run == nullptr ||
      (type != Wordml_Group_textGroup && type != Wordml_Group_columnBreak && type != Wordml_Group_pageBreak))
    return 8;
  // Reset per run, so that a clearing break in one run does not affect line breaks in the next.
  // The text writer reads it when it meets a 0x0B.
  context->lineBreakClearAll = 0;
  if (isParagraphMarker(document, run)) {
    *skipChildren = 1;
    // Returns before w:r is started. The closing function makes the same test, which keeps starts
    // and ends paired.
    return 0;
  }
  XmlWriter *w = context->writer;
  long err = XmlWriter_startElement(w, "w:r");
  if (err != 0) return err;
  Edr_StyleRule *rule = nullptr;
  Edr_Obj_getStyleRule(document, run, &rule);
  void *data = nullptr;
  Edr_Obj_getPrivData(document, run, &data);
  auto *record = static_cast<Wordml_Run *>(data);
  Wordml_Run *temporary = nullptr;
  // A run without a record gets a temporary one, so that formatting held just in its style rule is
  // still written.
  if (record == nullptr) {
    err = Wordml_Run_create(&temporary);
    record = temporary;
  }
  // Changes the run's stored record in place when there is one, so the properties written are the
  // current ones.
  if (err == 0 && rule != nullptr) err = Opaque_Edr_updateRunFromStyleRule(rule, &record->runPr);
  if (err == 0) {
    if ((record->runFlags & Wordml_Run_ClearAllBreak) != 0) context->lineBreakClearAll = 1;
    // Goes before any content, since w:rPr must be the first child of w:r. It also takes up
    // pending tracked changes.
    err = Export_RunPr_write(&record->runPr, w, context);
  }
  if (err == 0) {
    // The reference element is written just when the run sits directly in a note reference group,
    // whose handle is released as soon as its type is known.
    Edr_Object *parent = nullptr;
    if (Edr_Obj_getParent(document, run, &parent) == 0 && parent != nullptr) {
      const uint32_t parentType = groupType(document, parent);
      Edr_Obj_releaseHandle(document, parent);
      if (parentType == Wordml_Group_footnoteReference || parentType == Wordml_Group_endnoteReference)
        err = writeNoteReferenceTag(context, run, record->runFlags);
    }
  }
  if (err == 0) {
    uint16_t display = 0;
    // A failed lookup counts as no display value, so the run is treated as ordinary text.
    if (Edr_Obj_getStyleValue(document, run, Edr_Style_PropertyType_Display, &display) != 0) display = 0;
    if (display == Edr_Style_PropertyValue_WenaxEndnoteNumber ||
        display == Edr_Style_PropertyValue_WenaxFootnoteNumber) {
      // This run shows the note's own number inside the note. The reader generates it from the
      // element, so the children are skipped to keep the number from appearing twice.
      err = Export_writeElementWithAttrs(
          w, display == Edr_Style_PropertyValue_WenaxEndnoteNumber ? "w:endnoteRef" : "w:footnoteRef", 0);
      *skipChildren = 1;
    } else if (type == Wordml_Group_textGroup && hasSymbolCharacter(w, document, run)) {
      *skipChildren = 1;
    } else if ((record->runFlags & Wordml_Run_LastRenderedPageBreak) != 0) {
      // Reached just when the run was neither a note number nor written as symbols. The element
      // comes before the text, which the children add later.
      err = Export_writeElementWithAttrs(w, "w:lastRenderedPageBreak", 0);
    }
  }
  // Failures after w:r was started also arrive here, since nothing returns in between, so the rule
  // and the temporary record are given back on those paths too.
  Wordml_Run_destroy(temporary);
  Edr_StyleRule_destroy(rule);
  return err;
}

// Ends the w:r of the run writer. The marker test has to match the one made there, or the end
// would close the surrounding element.
long Wordml_Export_closeTextRunWriter(Export_WriterContext *context, Edr_Object *run) {
  if (context == nullptr || context->writer == nullptr || context->saveState == nullptr) return 16;
  if (run == nullptr) return 8;
  if (isParagraphMarker(context->saveState->document, run)) return 0;
  return XmlWriter_endElement(context->writer);
}

namespace {

// Writes one stretch of text as an element of its own. With close false the element stays open,
// which the text writer uses for its last piece.
long writePiece(XmlWriter *w, const char *element, const char16_t *start, size_t length, bool close) {
  // Copied to get a terminator, because the conversion is given no length and the stretch ends in
  // the middle of a longer text.
  std::u16string piece(start, length);
  char *utf8 = nullptr;
  long err = Export_getUtf8FromUnicode(piece.c_str(), &utf8);
  if (err != 0) return err;
  err = XmlWriter_startElement(w, element);
  // Without it a reader may drop spaces at the ends of the piece, and splitting at tabs and breaks
  // often leaves some there.
  if (err == 0) err = XmlWriter_attribute(w, "xml:space", "preserve");
  if (err == 0) err = XmlWriter_characters(w, utf8, strlen(utf8));
  Pal_Mem_free(utf8);
  if (err == 0 && close) err = XmlWriter_endElement(w);
  return err;
}

}  // namespace

// Splits the text at special characters and on success leaves the last element open for the caller
// to end. For "a", tab, "b" it writes a closed piece "a", a closed w:tab and an open piece "b".
// For "a", tab the w:tab itself stays open and no empty piece follows.
long WordML_Export_textWriter(Export_SaveState *state, Edr_Object *object, XmlWriter *w,
                              Export_WriterContext *context) {
  if (state == nullptr || w == nullptr) return 16;
  Edr *document = state->document;
  if (object == nullptr || !Edr_Obj_isText(document, object)) return 8;
  // Deleted text needs an element name of its own, and the depth counts the deletions around it.
  const char *element = context != nullptr && context->deletionDepth > 0 ? "w:delText" : "w:t";
  U16 text;
  long err = Edr_Obj_getText(document, object, &text.text);
  if (err != 0) return err;
  // A text without a buffer is treated like an empty one.
  const char16_t *chars = text.text != nullptr ? text.text : u"";
  const size_t length = ustrlen(chars);
  // Soft hyphens are hyphens only where the run's style says so.
  Edr_Object *parent = nullptr;
  bool softHyphens = false;
  if (Edr_Obj_getParent(document, object, &parent) == 0 && parent != nullptr) {
    uint16_t value = 0;
    softHyphens = Edr_Obj_getStyleValue(document, parent, Edr_Style_PropertyType_WenaxSoftHyphen, &value) == 0 &&
                  value == Edr_Style_PropertyValue_On;
  }
  size_t pieceStart = 0;
  bool lastOpen = false;
  for (size_t i = 0; err == 0 && i < length; ++i) {
    const char16_t ch = chars[i];
    // U+2011 is a hyphen in any run. U+00AD becomes one where the style says so and otherwise
    // stays in the text as a character.
    const bool hyphen = ch == 0x2011 || (ch == 0x00AD && softHyphens);
    if (ch != 0x09 && ch != 0x0A && ch != 0x0B && ch != 0x0C && !hyphen) continue;
    // Two special characters in a row have nothing between them, and no empty piece is written.
    if (i > pieceStart) err = writePiece(w, element, chars + pieceStart, i - pieceStart, true);
    // Moved past the special character, which is expressed by an element and must not appear in
    // the next piece.
    pieceStart = i + 1;
    if (err != 0) break;
    if (ch == 0x09) {
      err = XmlWriter_startElement(w, "w:tab");
    } else if (ch == 0x0A) {
      err = XmlWriter_startElement(w, "w:cr");
    } else if (ch == 0x0B) {
      err = XmlWriter_startElement(w, "w:br");
      // The flag comes from the run writer, which set it from the record of the run this text
      // belongs to.
      if (err == 0 && context != nullptr && context->lineBreakClearAll != 0)
        err = XmlWriter_attribute(w, "w:clear", "all");
    } else if (ch == 0x0C) {
      err = XmlWriter_startElement(w, "w:br");
      if (err == 0) err = XmlWriter_attribute(w, "w:type", "page");
    } else {
      // The run ends and a new one with the same properties carries the hyphen.
      err = XmlWriter_endElement(w);
      int skip = 0;
      // Starts the new w:r through the run writer, which repeats the properties and sets
      // lineBreakClearAll afresh. This is why the parent's handle is kept until the end of the
      // function.
      if (err == 0 && context != nullptr && parent != nullptr) err = WordML_Export_textRunWriter(context, parent, &skip);
      if (err == 0) err = XmlWriter_startElement(w, ch == 0x2011 ? "w:noBreakHyphen" : "w:softHyphen");
    }
    lastOpen = true;
    // Ended just when more text follows. After the last character the element stays open, as the
    // caller expects.
    if (err == 0 && i + 1 < length) {
      err = XmlWriter_endElement(w);
      lastOpen = false;
    }
  }
  // True for text left after the last special character, and for an empty text, which still needs
  // an open element for the caller to end.
  if (err == 0 && (pieceStart < length || !lastOpen))
    err = writePiece(w, element, chars + pieceStart, length - pieceStart, false);
  // Errors in the loop leave through here as well, so the parent's handle is not lost.
  if (parent != nullptr) Edr_Obj_releaseHandle(document, parent);
  return err;
}
