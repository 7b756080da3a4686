// Text properties, titles, the legend and markers captured from their chart elements.
#include "chart/errors.h"
#include "chart/records.h"
#include "chart_internal.h"
#include "edr/text.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_internal;

namespace {

// Builds heap records for titles, legends, markers and text settings from chart elements, and
// frees them again. Titles and the legend first go through captureFramed, which reads box, pattern
// and text properties from the element's own rule into a Framed; then they read their children,
// allocate the record and move the Framed pointers into it. Functions that can fail return 0 or an
// error code, and a capture writes its output as the last step, so a failed one leaves the
// caller's pointer or list as it was. Each record owns its strings and sub-records and goes back
// through its matching destroy function.
BoundingBox boundingBox(const Box &b) { return BoundingBox{b.x0, b.y0, b.x1, b.y1}; }

// A copy of the text a Text child holds: NULL with 0 when the object is no Text primitive.
long textOf(Edr *document, Edr_Object *object, char16_t **text) {
  *text = nullptr;
  if (object == nullptr || !Edr_Obj_isText(document, object)) return 0;
  return Edr_Obj_getText(document, object, text);
}

// The box, pattern and text properties that titles and the legend share, each read from the element.
struct Framed {
  BoundingBox box{};
  Edr_Chart_Pattern *patterns = nullptr;
  Edr_Chart_TextProperties *properties = nullptr;
  // Frees whatever the Framed still holds, so a capture can return early on any error. A capture
  // that succeeds must set both pointers to NULL after moving them into its record.
  ~Framed() {
    Edr_Chart_Pattern_destroy(patterns);
    Edr_Chart_TextProperties_destroy(properties);
  }
};

// Stops at the first error. If the pattern is captured and the text properties then fail, the
// pattern stays in framed and is freed by the caller's Framed.
long captureFramed(Edr *document, Edr_Object *element, Framed *framed) {
  OwnRule rule;
  if (long err = rule.load(document, element); err != 0) return err;
  // Box, pattern and text settings all describe the element itself, so a title or legend without a
  // rule of its own fails here with kNoRule.
  if (!rule.has()) return chart_err::kNoRule;
  framed->box = boundingBox(positionOf(rule.get()));
  long err = Edr_Chart_Pattern_captureFromEdr(document, element, &framed->patterns);
  if (err == 0) err = Edr_Chart_TextProperties_captureFromEdr(document, element, &framed->properties);
  return err;
}

}  // namespace

// Merges two sources: font family, font size and direction come from the computed style, the rest
// from the element's own rule. A size given in the rule wins over the computed one.
long Edr_Chart_TextProperties_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_TextProperties **out) {
  if (document == nullptr || element == nullptr || out == nullptr) return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, element); err != 0) return err;
  Computed computed{};
  if (long err = computeText(document, element, &computed); err != 0) return err;
  auto *p = static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
  if (p == nullptr) {
    // computed.fontFamily belongs to this function until it is stored in the record, so this
    // failure path has to free it.
    Pal_Mem_free(computed.fontFamily);
    return chart_err::kNoMemory;
  }
  const TextFormatting f = textFormatting(rule.get());
  p->fontFamily = computed.fontFamily;
  // With the FontSize bit set in f.given the rule's size is stored, whatever the computed style
  // says; with the bit clear the computed size is.
  p->fontSize = (f.given & Edr_Chart_Given_FontSize) != 0 ? f.fontSize : computed.fontSize;
  p->colour = f.colour;
  p->fontWeight = f.fontWeight;
  p->fontStyle = f.fontStyle;
  p->rotation = f.rotation;
  p->textAlign = f.textAlign;
  p->verticalAlign = f.verticalAlign;
  p->rightToLeft = computed.rightToLeft ? 1 : 0;
  // The mask is kept as the rule had it. A size that came from the computed style leaves its bit
  // clear, so fontSize can hold a value that given does not claim.
  p->given = f.given;
  *out = p;
  return 0;
}

// Makes an independent record: all fields are copied as they are, then the font family gets its
// own string, so both records can be destroyed in either order.
long Edr_Chart_TextProperties_duplicate(const Edr_Chart_TextProperties *properties, Edr_Chart_TextProperties **out) {
  if (properties == nullptr || out == nullptr) return chart_err::kNullArgument;
  auto *copy = static_cast<Edr_Chart_TextProperties *>(Pal_Mem_malloc(sizeof(Edr_Chart_TextProperties)));
  if (copy == nullptr) return chart_err::kNoMemory;
  *copy = *properties;
  // After the struct copy both records point to one string. The pointer is replaced before the
  // copy is handed out, and when ustrdup fails only the new struct is freed, as the string still
  // belongs to the source.
  if (properties->fontFamily != nullptr && (copy->fontFamily = ustrdup(properties->fontFamily)) == nullptr) {
    Pal_Mem_free(copy);
    return chart_err::kNoMemory;
  }
  *out = copy;
  return 0;
}

void Edr_Chart_TextProperties_destroy(Edr_Chart_TextProperties *properties) {
  if (properties == nullptr) return;
  Pal_Mem_free(properties->fontFamily);
  Pal_Mem_free(properties);
}

// Adds one title at the end of the list. The list head must be NULL or point to a valid list,
// because it is walked to its end. The first two children supply the texts.
long Edr_Chart_Text_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Text **list) {
  if (document == nullptr || element == nullptr || list == nullptr) return chart_err::kNullArgument;
  Framed framed;
  long err = captureFramed(document, element, &framed);
  char16_t *first = nullptr, *second = nullptr;
  if (err == 0) {
    Children children(document, element);
    err = children.error();
    if (err == 0) err = textOf(document, children.current(), &first);
    // The second child is read only when the first gave a text. A title whose first child is
    // missing or is no Text primitive still succeeds, with both texts NULL.
    if (err == 0 && first != nullptr) {
      children.next();
      err = children.error();
      if (err == 0) err = textOf(document, children.current(), &second);
    }
  }
  // The cleared memory leaves next as NULL, which ends the list once the record is linked in.
  auto *text = err == 0 ? static_cast<Edr_Chart_Text *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Text))) : nullptr;
  if (err == 0 && text == nullptr) err = chart_err::kNoMemory;
  // The two texts are freed by hand here; the pattern and text properties are released by framed
  // when the function returns.
  if (err != 0) {
    Pal_Mem_free(first);
    Pal_Mem_free(second);
    return err;
  }
  text->box = framed.box;
  text->patterns = framed.patterns;
  text->properties = framed.properties;
  // The record owns both parts from here on; without these resets the destructor of framed would
  // free them under it.
  framed.patterns = nullptr;
  framed.properties = nullptr;
  text->text = first;
  text->secondText = second;
  // end is the address of the link to fill, so an empty list needs no case of its own: the loop
  // does not run and the head itself is set.
  Edr_Chart_Text **end = list;
  while (*end != nullptr) end = &(*end)->next;
  *end = text;
  return 0;
}

void Edr_Chart_Text_destroy(Edr_Chart_Text *list) {
  while (list != nullptr) {
    // The link is read before its record is freed.
    Edr_Chart_Text *next = list->next;
    Edr_Chart_Pattern_destroy(list->patterns);
    Edr_Chart_TextProperties_destroy(list->properties);
    Pal_Mem_free(list->text);
    Pal_Mem_free(list->secondText);
    Pal_Mem_free(list);
    list = next;
  }
}

// Reads the shared parts like a title, then the arrangement from the first child alone; later
// children are not looked at.
long Edr_Chart_Legend_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Legend **out) {
  if (document == nullptr || element == nullptr || out == nullptr) return chart_err::kNullArgument;
  // The output must be NULL on entry, so a second legend for the same slot is refused and the
  // first is not overwritten.
  if (*out != nullptr) return chart_err::kRefused;
  Framed framed;
  long err = captureFramed(document, element, &framed);
  // Holds for a legend without children.
  int32_t arrangement = Edr_Chart_Legend_Row;
  if (err == 0) {
    Children children(document, element);
    err = children.error();
    if (err == 0 && children.current() != nullptr) {
      Edr_Style_Property p;
      err = styleProperty(document, children.current(), &p);
      // The arrangement counts only when the child stores it as a length; any other kind of value
      // fails the capture.
      if (err == 0 && p.value != Edr_Style_PropertyValue_Kind_Length) err = chart_err::kRefused;
      if (err == 0) arrangement = p.data.number;
      Edr_Style_destroyProperty(&p);
    }
  }
  auto *legend = err == 0 ? static_cast<Edr_Chart_Legend *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Legend))) : nullptr;
  if (err == 0 && legend == nullptr) err = chart_err::kNoMemory;
  if (err != 0) return err;
  legend->arrangement = arrangement;
  legend->box = framed.box;
  legend->patterns = framed.patterns;
  legend->properties = framed.properties;
  framed.patterns = nullptr;
  framed.properties = nullptr;
  *out = legend;
  return 0;
}

void Edr_Chart_Legend_destroy(Edr_Chart_Legend *legend) {
  if (legend == nullptr) return;
  Edr_Chart_Pattern_destroy(legend->patterns);
  Edr_Chart_TextProperties_destroy(legend->properties);
  Pal_Mem_free(legend);
}

// Unlike the other captures, this one checks the element's type first and takes style and colour
// straight from the marker property. An earlier pointer in out is overwritten, not freed.
long Edr_Chart_Marker_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Marker **out,
                                     Edr_Chart_TypeCache **cache) {
  if (document == nullptr || element == nullptr || out == nullptr) return chart_err::kNullArgument;
  if (Edr_Chart_getObjectType(document, element, cache) != Edr_Chart_Element_Marker) return chart_err::kRefused;
  auto *marker = static_cast<Edr_Chart_Marker *>(Pal_Mem_malloc(sizeof(Edr_Chart_Marker)));
  if (marker == nullptr) return chart_err::kNoMemory;
  long err = Edr_Chart_getPropertyMarker(document, element, &marker->style, &marker->colour);
  if (err != 0) {
    Pal_Mem_free(marker);
    return err;
  }
  *out = marker;
  return 0;
}

void Edr_Chart_Marker_destroy(Edr_Chart_Marker *marker) { Pal_Mem_free(marker); }
