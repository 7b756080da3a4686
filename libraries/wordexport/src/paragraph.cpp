// Paragraphs: w:p with its revision ids and w:pPr from the paragraph's round-trip record, the paragraph
// mark's run properties and, in the last paragraph of a section followed by another, that section's
// properties.
#include "writer.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "pal/mem.h"
#include "save_state.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"

namespace {

// Writes the start of a paragraph: the w:p element, its revision ids and its w:pPr.
// WordML_Export_paragraphWriter takes the values from the paragraph's record and hands them to
// Export_ParagraphPr_write, whose helpers write nothing for a property the record does not have
// set. The first error stops further output and is returned. isLastParagraph decides whether the
// pending section's properties go into this paragraph. On success w:p stays open for the content
// that follows, and context->currentParagraph holds the record, which must be null again before
// the next paragraph starts.
uint32_t groupType(Edr *document, Edr_Object *object) {
  uint32_t type = 0;
  if (object == nullptr || !Edr_Obj_isGroup(document, object) || Edr_Obj_getGroupType(document, object, &type) != 0)
    return 0;
  return type;
}

// Tells whether the record holds the property at all; for an on/off property, toggle then tells
// its value.
bool has(const ParagraphPr *p, int32_t id) { return ParagraphPr_isSet(p, id) != 0; }
// The two lowest bits of an id are not part of its flag and are cleared first: an id of 0x41 tests
// bit 0x40. Left in, they would match unrelated toggles.
bool toggle(const ParagraphPr *p, int32_t id) { return (p->toggles & (static_cast<uint32_t>(id) & ~3u)) != 0; }

// Writes a series of attributes and keeps the first error, after which further calls do nothing.
// It is seeded with the result of starting the element, so a failed start suppresses the
// attributes as well, and the caller checks err once at the end.
struct Attr {
  XmlWriter *w;
  long err = 0;
  void number(const char *name, int32_t value) {
    if (err != 0) return;
    // Enough for the longest value, "-2147483648", with its terminator.
    char text[16];
    Export_Schema_MapSt_decimalNumber(value, text, sizeof text);
    err = XmlWriter_attribute(w, name, text);
  }
  // A null value leaves the attribute out and is not an error.
  void text(const char *name, const char *value) {
    if (err == 0 && value != nullptr) err = XmlWriter_attribute(w, name, value);
  }
};

long writeValElement(XmlWriter *w, const char *name, const char *value) {
  return Export_writeElementWithAttrs(w, name, 1, "w:val", value);
}

// Writes one child of w:pBdr per border with a known side. A record that has the property set but
// holds no borders gets no element.
long writeBorders(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_Borders) || p->borderCount <= 0 || p->borders == nullptr) return 0;
  // Indexed by the border's side code, so the order is fixed: side 2 is "w:bottom".
  static const char *const kSides[] = {"w:top", "w:left", "w:bottom", "w:right", "w:between"};
  long err = XmlWriter_startElement(w, "w:pBdr");
  for (int32_t i = 0; err == 0 && i < p->borderCount; ++i) {
    const ParagraphPr_Border &b = p->borders[i];
    // Skipped before its element is started, so that starts and ends stay paired.
    if (b.side < 0 || b.side > 4) continue;
    err = XmlWriter_startElement(w, kSides[b.side]);
    Attr a{w, err};
    a.text("w:val", Export_Schema_MapSt_border(b.style));
    a.number("w:sz", b.width);
    a.number("w:space", b.space);
    char colour[16];
    Export_Schema_MapSt_hexColor(0, b.colour, colour, sizeof colour);
    a.text("w:color", colour);
    // With a frame, the shadow is written in both states. Without one it appears just when it is
    // on, so a plain border gets neither attribute.
    if (b.frame != 0) {
      a.text("w:shadow", b.shadow != 0 ? "1" : "0");
      a.text("w:frame", "1");
    } else if (b.shadow != 0) {
      a.text("w:shadow", "1");
    }
    // Taken back from the helper, because the loop condition and the end elements look at err.
    err = a.err;
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Level and number are independent: either one alone is enough for the element. The level goes
// first, as the schema orders the two.
long writeNumPr(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_NumId) && !has(p, ParagraphPr_Ilvl)) return 0;
  long err = XmlWriter_startElement(w, "w:numPr");
  // Can serve both numbers because the first is written out before the second is converted.
  char text[16];
  if (err == 0 && has(p, ParagraphPr_Ilvl))
    err = writeValElement(w, "w:ilvl", Export_Schema_MapSt_decimalNumber(p->ilvl, text, sizeof text));
  if (err == 0 && has(p, ParagraphPr_NumId))
    err = writeValElement(w, "w:numId", Export_Schema_MapSt_decimalNumber(p->numId, text, sizeof text));
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

}  // namespace

// The element is left out for an empty list, since w:tabs must hold at least one w:tab.
long Export_ParagraphPr_writeTabs(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_Tabs) || p->tabCount <= 0 || p->tabs == nullptr) return 0;
  long err = XmlWriter_startElement(w, "w:tabs");
  for (int32_t i = 0; err == 0 && i < p->tabCount; ++i) {
    const ParagraphPr_Tab &t = p->tabs[i];
    // Code 7 is given its name here instead of by the map, as is leader code 6 below. A code the
    // map has no name for ends up as "left" or "none", so both attributes are present on each tab.
    const char *val = t.alignment == 7 ? "left" : Export_Schema_MapSt_tabJc(t.alignment);
    const char *leader = t.leader == 6 ? "none" : Export_Schema_MapSt_tabTlc(t.leader);
    err = XmlWriter_startElement(w, "w:tab");
    Attr a{w, err};
    a.text("w:val", val != nullptr ? val : "left");
    a.text("w:leader", leader != nullptr ? leader : "none");
    a.number("w:pos", t.position);
    err = a.err;
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Presence decides, not the value: a set spacing of 0 is written as "0". The two autospacing flags
// differ, as they are written just when on. If a switched-off one is the sole property set,
// w:spacing comes out without attributes.
long Export_ParagraphPr_writeSpacing(const ParagraphPr *p, XmlWriter *w) {
  constexpr int32_t kAny = ParagraphPr_Before | ParagraphPr_After | ParagraphPr_Line | ParagraphPr_LineRule |
                           ParagraphPr_BeforeLines | ParagraphPr_AfterLines | ParagraphPr_BeforeAutospacing |
                           ParagraphPr_AfterAutospacing;
  // Looks at the first mask word alone, so a flag added to kAny has to live in that word.
  if ((p->mask[0] & static_cast<uint32_t>(kAny)) == 0) return 0;
  long err = XmlWriter_startElement(w, "w:spacing");
  Attr a{w, err};
  if (has(p, ParagraphPr_Before)) a.number("w:before", p->before);
  if (has(p, ParagraphPr_BeforeAutospacing) && p->beforeAutospacing != 0) a.text("w:beforeAutospacing", "1");
  if (has(p, ParagraphPr_After)) a.number("w:after", p->after);
  if (has(p, ParagraphPr_AfterAutospacing) && p->afterAutospacing != 0) a.text("w:afterAutospacing", "1");
  if (has(p, ParagraphPr_Line)) a.number("w:line", p->line);
  if (has(p, ParagraphPr_LineRule)) {
    const char *rule = Export_Schema_MapSt_lineSpacingRule(p->lineRule);
    // A rule without a name is left out, not replaced by a default.
    if (rule != nullptr) a.text("w:lineRule", rule);
  }
  if (has(p, ParagraphPr_BeforeLines)) a.number("w:beforeLines", p->beforeLines);
  if (has(p, ParagraphPr_AfterLines)) a.number("w:afterLines", p->afterLines);
  err = a.err;
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// An indent of 0 is written when it is set, because it can override one inherited from the style.
// First-line and hanging values are passed on as the record holds them, with no choice made
// between them.
long Export_ParagraphPr_writeInd(const ParagraphPr *p, XmlWriter *w) {
  if ((p->mask[0] & static_cast<uint32_t>(ParagraphPr_AnyIndent)) == 0) return 0;
  long err = XmlWriter_startElement(w, "w:ind");
  Attr a{w, err};
  if (has(p, ParagraphPr_LeftChars)) a.number("w:leftChars", p->leftChars);
  if (has(p, ParagraphPr_Left)) a.number("w:left", p->left);
  if (has(p, ParagraphPr_RightChars)) a.number("w:rightChars", p->rightChars);
  if (has(p, ParagraphPr_Right)) a.number("w:right", p->right);
  if (has(p, ParagraphPr_FirstLineChars)) a.number("w:firstLineChars", p->firstLineChars);
  if (has(p, ParagraphPr_FirstLine)) a.number("w:firstLine", p->firstLine);
  if (has(p, ParagraphPr_HangingChars)) a.number("w:hangingChars", p->hangingChars);
  if (has(p, ParagraphPr_Hanging)) a.number("w:hanging", p->hanging);
  err = a.err;
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The off state is written too, so that it can override a style that switches it on. Unlike the
// two functions below, the on state carries an explicit "1".
long Export_ParagraphPr_writeContextualSpacing(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_ContextualSpacing)) return 0;
  return writeValElement(w, "w:contextualSpacing", toggle(p, ParagraphPr_ContextualSpacing) ? "1" : "0");
}

// Three outcomes: not set writes nothing, on writes the bare element, which the format reads as
// true, and off writes "0".
long Export_ParagraphPr_writeBidi(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_Bidi)) return 0;
  if (toggle(p, ParagraphPr_Bidi)) return Export_writeElementWithAttrs(w, "w:bidi", 0);
  return writeValElement(w, "w:bidi", "0");
}

long Export_ParagraphPr_writeWordWrap(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_WordWrap)) return 0;
  if (toggle(p, ParagraphPr_WordWrap)) return Export_writeElementWithAttrs(w, "w:wordWrap", 0);
  return writeValElement(w, "w:wordWrap", "0");
}

// An alignment code without a name becomes "left", so w:jc does not lack its value.
long Export_ParagraphPr_writeJc(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_Jc)) return 0;
  const char *value = Export_Schema_MapSt_jc(p->jc);
  return writeValElement(w, "w:jc", value != nullptr ? value : "left");
}

// The off state alone is written; a set, nonzero value adds no element. The value comes from a
// field of its own, not from the toggles.
long Export_ParagraphPr_writeSnapToSnapToGrid(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_SnapToGrid) || p->snapToGrid != 0) return 0;
  return writeValElement(w, "w:snapToGrid", "0");
}

// A page break before the paragraph, as the record holds it: on without attributes, off with "w:val" "0".
long writePageBreakBefore(const ParagraphPr *p, XmlWriter *w) {
  if (!has(p, ParagraphPr_PageBreakBefore)) return 0;
  // Cleared of its two lowest bits as in toggle, then narrowed to eight bits because this flag is
  // looked up in secondToggles.
  const auto bit = static_cast<uint8_t>(ParagraphPr_PageBreakBefore & ~3);
  if ((p->secondToggles & bit) != 0) return Export_writeElementWithAttrs(w, "w:pageBreakBefore", 0);
  return writeValElement(w, "w:pageBreakBefore", "0");
}

// The paragraph's shading.
long writeShading(const ParagraphPr *p, XmlWriter *w) {
  return has(p, ParagraphPr_Shading) ? Export_writeShading(p->shading, w) : 0;
}

// Accepts a null p: w:pPr is then written just to carry the mark's run properties or the section.
// Those two follow the paragraph's own properties, with w:rPr before the section's element as the
// format requires.
long Export_ParagraphPr_write(const ParagraphPr *p, const RunPr *markRPr, const Wordml_Section *section,
                              XmlWriter *w, Export_WriterContext *context) {
  if (w == nullptr) return 16;
  long err = XmlWriter_startElement(w, "w:pPr");
  if (p != nullptr) {
    if (err == 0 && has(p, ParagraphPr_PStyle) && p->styleId != nullptr)
      err = writeValElement(w, "w:pStyle", p->styleId);
    if (err == 0) err = writePageBreakBefore(p, w);
    if (err == 0) err = writeBorders(p, w);
    if (err == 0) err = writeNumPr(p, w);
    if (err == 0) err = writeShading(p, w);
    if (err == 0) err = Export_ParagraphPr_writeTabs(p, w);
    if (err == 0) err = Export_ParagraphPr_writeSpacing(p, w);
    if (err == 0) err = Export_ParagraphPr_writeInd(p, w);
    if (err == 0) err = Export_ParagraphPr_writeContextualSpacing(p, w);
    if (err == 0) err = Export_ParagraphPr_writeBidi(p, w);
    if (err == 0) err = Export_ParagraphPr_writeWordWrap(p, w);
    if (err == 0) err = Export_ParagraphPr_writeJc(p, w);
    if (err == 0) err = Export_ParagraphPr_writeSnapToSnapToGrid(p, w);
  }
  // An inserted paragraph mark needs a w:rPr even if it has no properties of its own. In that case
  // markRPr may be null, which Export_RunPr_write accepts while an insertion is pending; that call
  // also takes the insertion out of the context.
  const bool insertion = context != nullptr && context->pendingInsertion != nullptr;
  if (err == 0 && (insertion || (markRPr != nullptr && RunPr_isSet(markRPr, RunPr_Any))))
    err = Export_RunPr_write(markRPr, w, context);
  if (err == 0 && section != nullptr) err = Export_SectionPr_write(&section->sectionPr, section->sectionXml, w);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Finds the last child of the enclosing section and tests by handle identity whether it stands for
// this paragraph. Null arguments, a paragraph outside any section and failed lookups answer 0.
int isLastParagraph(Edr *document, Edr_Object *paragraph) {
  if (document == nullptr || paragraph == nullptr) return 0;
  Edr_Object *section = nullptr;
  Edr_Obj_getAncestorOfType(document, paragraph, Wordml_Group_section, &section);
  // Tried just when no ordinary section encloses the paragraph.
  if (section == nullptr) Edr_Obj_getAncestorOfType(document, paragraph, Wordml_Group_columnSection, &section);
  if (section == nullptr) return 0;
  Edr_Object *last = nullptr;
  long err = Edr_Obj_getLastChild(document, section, &last);
  Edr_Obj_releaseHandle(document, section);
  if (err != 0 || last == nullptr) return 0;
  int answer = 0;
  const uint32_t type = groupType(document, last);
  if (type == Wordml_Group_paragraph) {
    answer = last == paragraph;
  } else if (type == Wordml_Group_tableOfContents) {
    // When a table of contents ends the section, the last paragraph is the last child inside it.
    Edr_Object *inner = nullptr;
    if (Edr_Obj_getLastChild(document, last, &inner) == 0 && inner != nullptr) {
      answer = inner == paragraph;
      Edr_Obj_releaseHandle(document, inner);
    }
  } else {
    // Otherwise the last child itself is passed over and the walk goes back to the nearest sibling
    // that is not an anchor group. With the children P1, P2, an anchor group and some other object
    // at the end, P2 is the last paragraph.
    Edr_Object *at = last;
    // The walk releases this handle itself, so it is cleared to keep the release at the end from
    // doing it again.
    last = nullptr;
    while (at != nullptr) {
      Edr_Object *previous = nullptr;
      err = Edr_Obj_getPreviousSibling(document, at, &previous);
      Edr_Obj_releaseHandle(document, at);
      // A failed lookup ends the walk, leaving the answer at 0.
      at = err == 0 ? previous : nullptr;
      if (at != nullptr && groupType(document, at) != Wordml_Group_anchorGroup) {
        answer = at == paragraph;
        Edr_Obj_releaseHandle(document, at);
        at = nullptr;
      }
    }
  }
  if (last != nullptr) Edr_Obj_releaseHandle(document, last);
  return answer;
}

// Leaves w:p open on success. A paragraph started while currentParagraph is still set is refused
// with 8, so paragraphs with records cannot nest.
long WordML_Export_paragraphWriter(Export_WriterContext *context, Edr_Object *paragraph) {
  if (context == nullptr || context->writer == nullptr || context->saveState == nullptr) return 16;
  if (paragraph == nullptr || context->currentParagraph != nullptr) return 8;
  Edr *document = context->saveState->document;
  XmlWriter *w = context->writer;
  long err = XmlWriter_startElement(w, "w:p");
  if (err != 0) return err;
  void *data = nullptr;
  Edr_Obj_getPrivData(document, paragraph, &data);
  auto *record = static_cast<Wordml_Paragraph *>(data);
  context->currentParagraph = record;
  if (record != nullptr) {
    const ParagraphPr *p = &record->paragraphPr;
    const struct {
      int32_t id;
      uint32_t atom;
      const char *name;
    } kRsids[] = {{ParagraphPr_RsidR, p->rsidR, "w:rsidR"},
                  {ParagraphPr_RsidRPr, p->rsidRPr, "w:rsidRPr"},
                  {ParagraphPr_RsidRDefault, p->rsidRDefault, "w:rsidRDefault"},
                  {ParagraphPr_RsidP, p->rsidP, "w:rsidP"}};
    // The ids are attributes of w:p and must go out before w:pPr, since no attribute can follow a
    // child. They are stored as dictionary atoms, and each looked-up string is freed after use.
    for (const auto &r : kRsids) {
      if (err != 0 || !has(p, r.id)) continue;
      char *text = nullptr;
      err = Edr_Dict_getCharString(document, r.atom, &text);
      if (err == 0 && text != nullptr) err = XmlWriter_attribute(w, r.name, text);
      Pal_Mem_free(text);
    }
  }
  if (err != 0) return err;
  // The position is worked out just while a section is waiting. The paragraph may lack a record,
  // and then w:pPr carries the section alone.
  if (context->pendingSection != nullptr && isLastParagraph(document, paragraph)) {
    const ParagraphPr *p = record != nullptr ? &record->paragraphPr : nullptr;
    const RunPr *mark = record != nullptr ? &record->markRunPr : nullptr;
    return Export_ParagraphPr_write(p, mark, context->pendingSection, w, context);
  }
  if (record != nullptr) return Export_ParagraphPr_write(&record->paragraphPr, &record->markRunPr, nullptr, w, context);
  // Without a record, w:pPr is still needed to hold the tracked insertion of the paragraph mark.
  if (context->pendingInsertion != nullptr) return Export_ParagraphPr_write(nullptr, nullptr, nullptr, w, context);
  return 0;
}
