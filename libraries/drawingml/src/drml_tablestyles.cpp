// The table styles part: the parse state and its list of records, the callbacks of the tableStyles node and
// of the spPr node's border rows that fill a record's background, parts and borders, and the packing of a
// record into nested style rules.
#include "drawingml/drml_tablestyles.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/ustr.h"

#include <cstring>

using namespace drml;

namespace {

using T = Drml_Parser_Tables;
using namespace drml::prefix;

// Index passed to setStandardColour when startCollector sets up a colour.
// Drml_tableStyleFillRefEnd appends the collected colour without checking that a colour element
// was read, so this default can reach a cell's fill.
constexpr int kStandardRed = 12;

// The part elements with their slots, as the rows of the tableStyles node name them.
struct PartElement {
  const char *local;
  int32_t slot;
};
// No row may carry slot 0, because Drml_tableStylePartStart uses 0 for a tag that matched nothing.
// The slot also indexes the parts of a record and offsets the property id in
// Drml_TableStyle_apply.
constexpr PartElement kPartElements[] = {
    {"wholeTbl", Drml_TableStyle_WholeTbl}, {"band1H", Drml_TableStyle_Band1H},
    {"band2H", Drml_TableStyle_Band2H},     {"band1V", Drml_TableStyle_Band1V},
    {"band2V", Drml_TableStyle_Band2V},     {"lastCol", Drml_TableStyle_LastCol},
    {"firstCol", Drml_TableStyle_FirstCol}, {"lastRow", Drml_TableStyle_LastRow},
    {"seCell", Drml_TableStyle_SeCell},     {"swCell", Drml_TableStyle_SwCell},
    {"firstRow", Drml_TableStyle_FirstRow}, {"neCell", Drml_TableStyle_NeCell},
    {"nwCell", Drml_TableStyle_NwCell},
};

// The border elements of a:tcBdr by their border rule.
constexpr const char *kBorderElements[Drml_TableStyle_BorderCount] = {"top",   "left",  "right",   "bottom",
                                                                      "tl2br", "tr2bl", "insideH", "insideV"};

// Handlers call this on their own frame and on frames above it, and test the result for null
// before touching the record.
Drml_TableStyleCollector *collectorOf(Drml_Parser *frame) {
  return recordIn<Drml_TableStyleCollector>(frame, {&T::tableStyles});
}

// The record a table-style frame is reading, NULL for any other frame.
Drml_TableStyle *styleOf(const Drml_TableStyleCollector *collector) {
  // An index of -1 marks the list level, where no style is open. The collectors of parts and of
  // a:tcStyle are not given the list either, so this lookup finds a style through the tblStyle
  // frame. The record is looked up by index on each call instead of keeping a pointer to it in the
  // collector.
  if (collector == nullptr || collector->styles == nullptr || collector->styleIndex < 0) return nullptr;
  return static_cast<Drml_TableStyle *>(ArrayListStruct_getPtr(collector->styles, collector->styleIndex, nullptr));
}

// An existing rule is kept, so an element that occurs twice adds to the same rule instead of
// dropping what the first one wrote.
long ensureRule(Edr_StyleRule **rule) { return *rule != nullptr ? 0 : Edr_StyleRule_create(rule); }

// Drml_TableStyle_ensurePart zero-fills a part, so sides without a border element still hold null
// here and Edr_StyleRule_destroy has to accept that.
void destroyPart(Drml_TableStylePart *part) {
  if (part == nullptr) return;
  Edr_StyleRule_destroy(part->cellRule);
  Edr_StyleRule_destroy(part->textRule);
  for (Edr_StyleRule *rule : part->borderRules) Edr_StyleRule_destroy(rule);
  Pal_Mem_free(part);
}

// Adds a property that holds a rule the caller keeps: the target stores its own deep copy.
long addRuleProperty(Edr_StyleRule *target, int32_t id, Edr_StyleRule *rule) {
  // The property just refers to the rule, so it is not destroyed here and the caller still has to
  // destroy its own rule afterwards, as Drml_TableStyle_apply does.
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyRule(&property, id, rule);
  return Edr_StyleRule_addProperty(target, &property);
}

// Fills the frame's properties record with a rule of a table style as the target of its fill or line.
void targetRule(Drml_Parser *frame, const Drml_TableStyleCollector *owner, Edr_StyleRule *rule) {
  // The rule in the target is borrowed from the table style record, which frees it in
  // Drml_TableStyle_finalise. An end handler for such a frame must not destroy it, unlike the
  // scratch rule of a:tcBdr.
  auto *target = recordIn<Drml_PropertiesTarget>(frame, {&T::spPr});
  if (target == nullptr || owner == nullptr) return;
  *target = Drml_PropertiesTarget{owner->document, owner->context, nullptr, rule};
}

// Starts a colour collector in the frame for a property of a table style's rule, red until a colour element
// of it says otherwise.
Drml_ColourCollector *startCollector(Drml_Parser *frame, const Drml_TableStyleCollector *owner, Edr_StyleRule *rule,
                                     int32_t id) {
  auto *collector = recordIn<Drml_ColourCollector>(frame, {&T::clr});
  if (collector == nullptr || owner == nullptr || rule == nullptr) return nullptr;
  // The rule is remembered as the owner's inline rule, which is where endCollector looks for it.
  collector->owner = Drml_PropertiesTarget{owner->document, owner->context, nullptr, rule};
  setStandardColour(&collector->colour, id, kStandardRed);
  // A non-zero id also tells endCollector that the collector was started.
  collector->propertyId = static_cast<uint32_t>(id);
  // Drml_tcTxStyleEnd reads this flag to tell a colour that was read from the red default.
  collector->set = 0;
  return collector;
}

// Appends the collected colour to the rule the collector was started for, when asked to, and frees it.
void endCollector(Drml_Parser *frame, bool append) {
  auto *collector = recordIn<Drml_ColourCollector>(frame, {&T::clr});
  if (collector == nullptr) return;
  Edr_StyleRule *rule = collector->owner.inlineRule;
  // Drml_Parser_checkError with 0 reports no new error and asks whether the parse has already
  // failed. After a failure nothing is appended, but the colour is still released below.
  if (append && rule != nullptr && collector->propertyId != 0 && !Drml_Parser_checkError(frame, 0))
    Drml_Parser_checkError(frame, Edr_StyleRule_addProperty(rule, &collector->colour));
  // The rule has its own copy of the colour by now, so the collector's copy is released on every
  // path. Initialising it again leaves nothing in it for a later destroy to release twice.
  Edr_Style_destroyProperty(&collector->colour);
  Edr_Style_initialiseProperty(&collector->colour);
}

}  // namespace

// The state is overwritten without releasing what it held, so a state that was already initialised
// must be finalised first. A null document is accepted and gives a null context, and the list is
// still created.
long Drml_TableStyles_Parser_initialise(Drml_TableStyles_Parser *state, Edr *document) {
  if (state == nullptr) return kErrNullArgument;
  *state = Drml_TableStyles_Parser{};
  state->document = document;
  state->context = document != nullptr ? Edr_getWenaxContext(document) : nullptr;
  // The list receives Drml_TableStyle_finalise as its element destructor, so destroying the list
  // also releases the strings and rules of its records.
  return ArrayListStruct_create(Drml_TableStyles_ListCapacity, Drml_TableStyles_ListGrowth,
                                static_cast<int32_t>(sizeof(Drml_TableStyle)), Drml_TableStyle_finalise,
                                &state->styles);
}

// Frames of the tableStyles node hold plain copies of the list pointer, so this must wait until
// their callbacks have finished.
void Drml_TableStyles_Parser_finalise(Drml_TableStyles_Parser *state) {
  if (state == nullptr) return;
  ArrayListStruct_destroy(&state->styles);
}

// Releases what a record holds but not the record's own memory, which belongs to the list or to
// Drml_TableStyle_destroy. The fields are cleared, so a second call finds nothing left to free.
void Drml_TableStyle_finalise(void *element) {
  auto *record = static_cast<Drml_TableStyle *>(element);
  if (record == nullptr) return;
  Pal_Mem_free(record->styleId);
  Pal_Mem_free(record->styleName);
  Edr_StyleRule_destroy(record->backgroundRule);
  // The loop takes each slot by reference so that the null below is written into the record and
  // not into a copy.
  for (Drml_TableStylePart *&part : record->parts) {
    destroyPart(part);
    part = nullptr;
  }
  record->styleId = record->styleName = nullptr;
  record->backgroundRule = nullptr;
}

// Meant for a record allocated on its own. A record inside the list must not be passed here,
// because its memory is part of the list.
void Drml_TableStyle_destroy(Drml_TableStyle *record) {
  Drml_TableStyle_finalise(record);
  Pal_Mem_free(record);
}

// Null stands for a bad argument as well as for a failed allocation. The two callers in the parser
// check the record and slot first, so they can report null as out of memory.
Drml_TableStylePart *Drml_TableStyle_ensurePart(Drml_TableStyle *record, int32_t slot) {
  if (record == nullptr || slot < Drml_TableStyle_WholeTbl || slot >= Drml_TableStyle_SlotCount) return nullptr;
  if (record->parts[slot] == nullptr)
    record->parts[slot] = static_cast<Drml_TableStylePart *>(Pal_Mem_calloc(1, sizeof(Drml_TableStylePart)));
  return record->parts[slot];
}

// Builds one rule that holds the background and a nested rule for each part, then adds it to the
// target as a single property. The target is touched by the last step alone, so an earlier failure
// leaves it as it was. A record with no content still adds an empty table style.
long Drml_TableStyle_apply(Edr_StyleRule *rule, const Drml_TableStyle *record) {
  if (rule == nullptr || record == nullptr) return kErrNullArgument;
  Edr_StyleRule *packed = nullptr;
  long err = Edr_StyleRule_create(&packed);
  // The background rule is null when the style had no a:tblBg, and Edr_StyleRule_isEmpty is relied
  // on to treat that as empty.
  if (err == 0 && !Edr_StyleRule_isEmpty(record->backgroundRule))
    err = addRuleProperty(packed, Edr_Style_PropertyType_Drawing_tableBgStyle, record->backgroundRule);
  for (int32_t slot = Drml_TableStyle_WholeTbl; slot < Drml_TableStyle_SlotCount && err == 0; slot++) {
    const Drml_TableStylePart *part = record->parts[slot];
    if (part == nullptr) continue;
    Edr_StyleRule *packedPart = nullptr;
    err = Edr_StyleRule_create(&packedPart);
    if (err == 0 && !Edr_StyleRule_isEmpty(part->cellRule))
      err = addRuleProperty(packedPart, Edr_Style_PropertyType_Drawing_tableCellTc, part->cellRule);
    if (err == 0 && !Edr_StyleRule_isEmpty(part->textRule))
      err = addRuleProperty(packedPart, Edr_Style_PropertyType_Drawing_tableCellTcTx, part->textRule);
    // The border property ids must follow each other in the order of kBorderElements. For example,
    // "right" is entry 2 and is stored under tableBdrLineT + 2.
    for (int32_t j = 0; j < Drml_TableStyle_BorderCount && err == 0; j++)
      if (!Edr_StyleRule_isEmpty(part->borderRules[j]))
        err = addRuleProperty(packedPart, Edr_Style_PropertyType_Drawing_tableBdrLineT + j, part->borderRules[j]);
    // A part's slot is its distance from the background's id, so slot 3 is stored under
    // tableBgStyle + 3. The slot constants and these property ids have to keep the same order, and
    // slot 0 would collide with the background.
    if (err == 0 && !Edr_StyleRule_isEmpty(packedPart))
      err = addRuleProperty(packed, Edr_Style_PropertyType_Drawing_tableBgStyle + slot, packedPart);
    // The part was copied into the packed rule, so the temporary goes in each round, including the
    // round that failed.
    Edr_StyleRule_destroy(packedPart);
  }
  // Nesting is by copy, so this step has to come after the parts were added. Anything put into the
  // packed rule later would not reach the target.
  if (err == 0) err = addRuleProperty(rule, Edr_Style_PropertyType_WenaxTableStyle, packed);
  Edr_StyleRule_destroy(packed);
  return err;
}

// ----- The tableStyles node.

void Drml_tblStyleLstStart(Drml_Parser *frame, const char **) {
  // Copies the parse state into the list's frame, where child frames find it through parentOf. The
  // index -1 lets Drml_tblStyleStart recognise this frame as the list itself.
  Drml_TableStyleCollector *own = collectorOf(frame);
  auto *state = static_cast<Drml_TableStyles_Parser *>(Drml_Parser_globalUserData(frame));
  if (own == nullptr || state == nullptr || Drml_Parser_checkError(frame, 0)) return;
  own->document = state->document;
  own->context = state->context;
  own->styles = state->styles;
  own->styleIndex = -1;
}

void Drml_tblStyleStart(Drml_Parser *frame, const char **attributes) {
  Drml_TableStyleCollector *own = collectorOf(frame);
  const Drml_TableStyleCollector *list = collectorOf(parentOf(frame));
  // Only a style directly in the list is read: one inside another style or part belongs to none.
  if (own == nullptr || list == nullptr || list->styles == nullptr || list->styleIndex >= 0 ||
      Drml_Parser_checkError(frame, 0))
    return;
  void *slot = nullptr;
  // The new element belongs to the list from here on and will be finalised with it, so the slot is
  // reset before its fields are filled.
  if (Drml_Parser_checkError(frame, ArrayListStruct_allocate(list->styles, &slot))) return;
  auto *record = static_cast<Drml_TableStyle *>(slot);
  *record = Drml_TableStyle{};
  // A copy that fails leaves its field empty.
  record->styleId = Ustring_strdup(attribute(attributes, "styleId"));
  record->styleName = Ustring_strdup(attribute(attributes, "styleName"));
  own->document = list->document;
  own->context = list->context;
  own->styles = list->styles;
  // The new record is the last element, so the first style gets index 0 and the third gets 2.
  own->styleIndex = ArrayListStruct_size(list->styles) - 1;
}

// The record stays in the list. Just the frame's link to it is cut, so styleOf on this frame gives
// null from now on.
void Drml_tblStyleEnd(Drml_Parser *frame) {
  if (Drml_TableStyleCollector *own = collectorOf(frame); own != nullptr) {
    own->styles = nullptr;
    own->styleIndex = -1;
  }
}

// The fill elements inside a:tblBg write to the frame's target, which points straight at the
// record's background rule, so there is nothing left to copy at the end.
void Drml_tblBgStart(Drml_Parser *frame, const char **) {
  const Drml_TableStyleCollector *style = collectorOf(parentOf(frame));
  Drml_TableStyle *record = styleOf(style);
  if (record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  if (Drml_Parser_checkError(frame, ensureRule(&record->backgroundRule))) return;
  targetRule(frame, style, record->backgroundRule);
}

// Handles all the part elements and works out from the tag which one it has. It stores the part's
// two rules in its own frame, where a:tcTxStyle and a:tcStyle pick them up.
void Drml_tableStylePartStart(Drml_Parser *frame, const char **) {
  Drml_TableStyleCollector *own = collectorOf(frame);
  Drml_TableStyleCollector *style = collectorOf(parentOf(frame));
  Drml_TableStyle *record = styleOf(style);
  if (own == nullptr || record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  int32_t slot = 0;
  for (const PartElement &part : kPartElements)
    if (frameIsTag(frame, A, part.local)) slot = part.slot;
  if (slot == 0) return;
  Drml_TableStylePart *part = Drml_TableStyle_ensurePart(record, slot);
  if (part == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  // The slot is kept on the style's collector, not on the part's, because
  // Drml_tableStyleBorderStart looks there. Parts do not overlap, so the value is right until the
  // next part starts.
  style->partSlot = slot;
  // Both rules are created before the frame's fields are set. If either fails, the frame carries
  // no rules and the handlers below it do nothing.
  if (Drml_Parser_checkError(frame, ensureRule(&part->cellRule))) return;
  if (Drml_Parser_checkError(frame, ensureRule(&part->textRule))) return;
  own->document = style->document;
  own->context = style->context;
  own->textRule = part->textRule;
  own->cellRule = part->cellRule;
}

void Drml_tcTxStyleStart(Drml_Parser *frame, const char **attributes) {
  const Drml_TableStyleCollector *part = collectorOf(parentOf(frame));
  if (part == nullptr || part->textRule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    // The exact word "on" switches the property on. Any other value, such as "off", writes Normal
    // explicitly instead of leaving the property out.
    bool on = std::strcmp(attributes[i + 1], "on") == 0;
    long err = 0;
    if (std::strcmp(attributes[i], "b") == 0)
      err = putValue(part->textRule, Edr_Style_PropertyType_FontWeight,
                     on ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal, false);
    else if (std::strcmp(attributes[i], "i") == 0)
      err = putValue(part->textRule, Edr_Style_PropertyType_FontStyle,
                     on ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal, false);
    if (Drml_Parser_checkError(frame, err)) return;
  }
  // The attributes went straight into the rule, while the colour waits in the collector until
  // Drml_tcTxStyleEnd.
  startCollector(frame, part, part->textRule, Edr_Style_PropertyType_Color);
}

void Drml_tcTxStyleEnd(Drml_Parser *frame) {
  auto *collector = recordIn<Drml_ColourCollector>(frame, {&T::clr});
  // The text keeps the colour of its theme font reference, or of nothing, unless a colour element was read.
  endCollector(frame, collector != nullptr && collector->set != 0);
}

// Passes the part's rules one level down, because the fill, fill reference and border handlers
// look for them in their direct parent.
void Drml_tcStyleStart(Drml_Parser *frame, const char **) {
  Drml_TableStyleCollector *own = collectorOf(frame);
  const Drml_TableStyleCollector *part = collectorOf(parentOf(frame));
  if (own == nullptr || part == nullptr || Drml_Parser_checkError(frame, 0)) return;
  own->document = part->document;
  own->context = part->context;
  own->textRule = part->textRule;
  own->cellRule = part->cellRule;
}

void Drml_tcStyleEnd(Drml_Parser *frame) {
  const Drml_TableStyleCollector *own = collectorOf(frame);
  Edr_StyleRule *rule = own != nullptr ? own->cellRule : nullptr;
  // From a:tcStyle one step up is the part and two steps up is the table style.
  if (rule == nullptr || styleOf(collectorOf(ancestor(frame, 2))) == nullptr || Drml_Parser_checkError(frame, 0))
    return;
  // A cell's fill is its background; a second fill (a reference's colour and then its own) gives way.
  if (Edr_Style_Property *fill = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_fillColor);
      fill != nullptr) {
    // The fill is renamed in place, and this has to come before the removal below. Removing first
    // would delete the fill that should become the background.
    fill->id = Edr_Style_PropertyType_BackgroundColor;
    Edr_StyleRule_removeProperty(rule, Edr_Style_PropertyType_Drawing_fillColor, nullptr);
  }
  // A cell is placed by its table, not by an anchor of its own.
  Edr_StyleRule_removeProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize, nullptr);
  Edr_StyleRule_removeProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, nullptr);
}

void Drml_tcBdrStart(Drml_Parser *frame, const char **) {
  auto *target = recordIn<Drml_PropertiesTarget>(frame, {&T::spPr});
  const Drml_TableStyleCollector *cell = collectorOf(parentOf(frame));
  if (target == nullptr || cell == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // What lies directly in a:tcBdr has a target that nobody reads.
  Edr_StyleRule *scratch = nullptr;
  // This frame owns the scratch rule, and Drml_tcBdrEnd destroys it. The border elements inside
  // set up targets in their own frames.
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&scratch))) return;
  *target = Drml_PropertiesTarget{cell->document, cell->context, nullptr, scratch};
}

void Drml_tcBdrEnd(Drml_Parser *frame) {
  auto *target = recordIn<Drml_PropertiesTarget>(frame, {&T::spPr});
  if (target == nullptr) return;
  Edr_StyleRule_destroy(target->inlineRule);
  // Cleared so that the frame keeps no pointer to the destroyed rule.
  target->inlineRule = nullptr;
}

// The fill is written to the cell's rule as a drawing fill, and Drml_tcStyleEnd later turns it
// into the background colour.
void Drml_tableStyleFillStart(Drml_Parser *frame, const char **) {
  const Drml_TableStyleCollector *cell = collectorOf(parentOf(frame));
  if (cell == nullptr || cell->cellRule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  targetRule(frame, cell, cell->cellRule);
}

void Drml_tableStyleFillRefStart(Drml_Parser *frame, const char **attributes) {
  const Drml_TableStyleCollector *cell = collectorOf(parentOf(frame));
  if (cell == nullptr || cell->cellRule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  int32_t index = 0;
  const char *text = attribute(attributes, "idx");
  // A reference without idx fails the whole parse as malformed, unlike the checks above, which
  // just skip the element.
  if (text == nullptr) {
    Drml_Parser_checkError(frame, Drml_Err_Malformed);
    return;
  }
  index = leadingDecimal(text);
  if (Drml_Parser_checkError(frame, putNumber(cell->cellRule, Edr_Style_PropertyType_Drawing_fillRef, index, false)))
    return;
  // The reference's own colour is collected as a fill colour next to the stored index. It is
  // appended at the element's end, so a later a:fill adds a second fill that Drml_tcStyleEnd
  // drops.
  startCollector(frame, cell, cell->cellRule, Edr_Style_PropertyType_Drawing_fillColor);
}

// Appends whether or not a colour element was read, unlike Drml_tcTxStyleEnd.
void Drml_tableStyleFillRefEnd(Drml_Parser *frame) { endCollector(frame, true); }

// ----- The spPr node's rows for table styles.

void Drml_tableStyleBorderStart(Drml_Parser *frame, const char **) {
  // The border, a:tcBdr, a:tcStyle, the part, the table style.
  Drml_TableStyleCollector *style = collectorOf(ancestor(frame, 4));
  Drml_TableStyle *record = styleOf(style);
  if (record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  int32_t side = -1;
  for (int32_t j = 0; j < Drml_TableStyle_BorderCount; j++)
    if (frameIsTag(frame, A, kBorderElements[j])) side = j;
  // Stops on a tag that is no border and on a slot outside the part range, so that neither can
  // index past the record's arrays.
  if (side < 0 || style->partSlot < Drml_TableStyle_WholeTbl || style->partSlot >= Drml_TableStyle_SlotCount) return;
  Drml_TableStylePart *part = Drml_TableStyle_ensurePart(record, style->partSlot);
  if (part == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  // A border rule is created when its element appears, so sides that are not mentioned stay null
  // and Drml_TableStyle_apply skips them.
  if (Drml_Parser_checkError(frame, ensureRule(&part->borderRules[side]))) return;
  targetRule(frame, style, part->borderRules[side]);
}

// Writes the style's id and name to the debug output and changes nothing in the parse.
void Drml_tableStyleStart(Drml_Parser *, const char **attributes) {
  if (const char *id = attribute(attributes, "styleId"); id != nullptr) Debug_printf("      - found styleId=%s\n", id);
  if (const char *name = attribute(attributes, "styleName"); name != nullptr)
    Debug_printf("      - found styleName=%s\n", name);
}
