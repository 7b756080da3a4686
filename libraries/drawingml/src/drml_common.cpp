// The shared steps of DrawingML callbacks: packed flags, shape contexts, solid, gradient, picture and no
// fills, line attributes, style references, font faces, text runs, paragraph rules, hyperlinks, colour
// schemes, path commands, the box copy between shape records, and the model queries they rest on.
#include "drawingml/drml_common.h"

#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "url/url.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace drml;

namespace {

using namespace drml::prefix;

// The document type, as Edr_getDocType reports it, for which hyperLink builds its target with
// presentationLink, so that a link's action counts; other types use the relationship id alone.
constexpr int32_t kPresentationDocType = 332;
// Indexes handed to setStandardColour as starting or fixed colours: black for run colours, red for
// style references, transparent for the colour of an absent fill or line.
constexpr int kStandardBlack = 1;
constexpr int kStandardRed = 12;
constexpr int kStandardTransparent = 17;
// Starting capacity that addPathCommand passes to roomForOne for a buffer that holds nothing yet.
constexpr uint64_t kFirstPathCommands = 4;

// Text runs and lines, whose fills go into the third field of their record (a rule target); the fills of
// everything else go into the inline rule of shape properties.
const TagSet &textAndLineElements() {
  // Built on the first call and then shared. An element added here must carry a rule-target
  // record, since gradFillStart reads the parent's record as a Drml_RuleTarget whenever this set
  // matches.
  static const TagSet set{{A, "defRPr"}, {A, "endParaRPr"}, {A, "rPr"}, {A, "ln"}};
  return set;
}

// Asked about the parent of a fill, not the fill itself. gradFillStart uses the answer to pick the
// rule and gradient end uses it to pick the properties, so both must ask about the same frame or
// shape properties would land in a text rule.
bool isTextOrLine(Drml_Parser *frame) { return textAndLineElements().hasFrame(frame); }

// The elements whose picture fill goes into the inline rule of their shape-properties record.
const TagSet &shapePropertyElements() {
  // Besides shape and group properties, the set takes in slide backgrounds, table and cell
  // properties and the theme's fill lists. blipFillStart tests it first and then reads the
  // parent's record as a Drml_PropertiesTarget.
  static const TagSet set{{A, "spPr"},      {A, "grpSpPr"}, {P, "spPr"},         {P, "grpSpPr"},       {XDR, "spPr"},
                          {XDR, "grpSpPr"}, {PIC, "spPr"},  {DSP, "spPr"},       {CDR, "spPr"},        {P, "bgPr"},
                          {A, "tblPr"},     {A, "tcPr"},    {A, "fillStyleLst"}, {A, "bgFillStyleLst"}};
  return set;
}

// Here the fill's parent is the picture itself, so blipFillStart takes document, context and
// inline rule from its Drml_ShapeRecord and not from a properties record.
const TagSet &pictureElements() {
  static const TagSet set{{P, "pic"}, {PIC, "pic"}, {CDR, "pic"}, {XDR, "pic"}, {A, "pic"}};
  return set;
}

// Differs from textAndLineElements: the paragraph property levels are in and a:ln is out. A
// picture fill directly under a:ln therefore matches none of the three sets and blipFillStart
// passes it over with a debug message.
const TagSet &textPropertyElements() {
  static const TagSet set{{A, "defRPr"},  {A, "endParaRPr"}, {A, "rPr"},     {A, "pPr"},     {A, "lvl1pPr"},
                          {A, "lvl2pPr"}, {A, "lvl3pPr"},    {A, "lvl4pPr"}, {A, "lvl5pPr"}, {A, "lvl6pPr"},
                          {A, "lvl7pPr"}, {A, "lvl8pPr"},    {A, "lvl9pPr"}, {A, "defPPr"}};
  return set;
}

// The inline rule of the shape-properties record of a frame (its fourth field), NULL when it has none.
Edr_StyleRule *propertiesInlineRule(Drml_Parser *frame) {
  // The returned rule still belongs to the record; callers write into it and must not destroy it.
  Drml_PropertiesTarget *target = propertiesTargetOf(frame);
  return target != nullptr ? target->inlineRule : nullptr;
}

// What a style reference element stores: the reference and the colour property, and where.
struct Reference {
  // The first two members are property ids, not values: where the idx number goes and where the
  // colour goes. The pointers are borrowed from the parent's record, and a NULL target means there
  // is nowhere to write.
  int32_t reference;
  int32_t colour;
  Edr *document;
  WenaxContext *context;
  Edr_StyleRule *target;
};

// Works out the destination from the frame alone, so RefStart and RefEnd can each call it and
// reach the same rule and property ids. Any other element, or a parent without a record, leaves
// target NULL, which both callers test before writing.
Reference referenceOf(Drml_Parser *frame) {
  Reference r{};
  Drml_Parser *parent = parentOf(frame);
  if (frameIsTag(frame, A, "fillRef") || frameIsTag(frame, A, "lnRef")) {
    if (Drml_PropertiesTarget *owner = propertiesTargetOf(parent); owner != nullptr) {
      r.document = owner->document;
      r.context = owner->context;
      r.target = owner->inlineRule;
    }
    bool fill = frameIsTag(frame, A, "fillRef");
    r.reference = fill ? Edr_Style_PropertyType_Drawing_fillRef : Edr_Style_PropertyType_Drawing_lnRef;
    r.colour = fill ? Edr_Style_PropertyType_Drawing_fillColor : Edr_Style_PropertyType_Drawing_lineColor;
  } else if (frameIsTag(frame, P, "bgRef")) {
    // A background reference sits under an element that carries a full shape record, so the rule
    // comes from there. It shares the fill property ids with a:fillRef.
    if (auto *shape = recordOf<Drml_ShapeRecord>(parent); shape != nullptr) {
      r.document = shape->document;
      r.context = shape->context;
      r.target = shape->inlineRule;
    }
    r.reference = Edr_Style_PropertyType_Drawing_fillRef;
    r.colour = Edr_Style_PropertyType_Drawing_fillColor;
  }
  return r;
}

// A number in an attribute, as the standard conversion reads it (0 for text that is not one).
int32_t numberOf(const char *text) { return text != nullptr ? static_cast<int32_t>(std::atoi(text)) : 0; }

// Takes the whole list and accepts NULL. The next pointer is read before its node is freed, and
// each stop is finalised first so that what it still owns goes with it; a transform list already
// handed to a gradient has been set to NULL by then.
void freeStops(Drml_GradientStop *stop) {
  while (stop != nullptr) {
    Drml_GradientStop *next = stop->next;
    Edr_Style_GradientStop_finalise(&stop->stop);
    Pal_Mem_free(stop);
    stop = next;
  }
}

// The path geometry of a rectangle or circle gradient from its fill-to rectangle (1/1000 percent).
void pathGeometry(const Drml_GradientCollector &g, int32_t geometry[4], int32_t *angle) {
  // The rectangle is stored as left, right, top, bottom, so indexes 0 and 1 form the horizontal
  // pair and 2 and 3 the vertical one. The values are widened to 64 bits so that the differences
  // below cannot overflow.
  int64_t l = g.fillRect[0], r = g.fillRect[1], t = g.fillRect[2], b = g.fillRect[3];
  int64_t dx = (l - r) / 6;
  int64_t dy = (t - b) / 6;
  // True when each edge lies strictly within 100 percent either way. One edge at exactly 100000 is
  // enough to choose the larger extent of 0x10000 below.
  bool small = std::llabs(l) < 100000 && std::llabs(r) < 100000 && std::llabs(t) < 100000 && std::llabs(b) < 100000;
  if (g.kind == 1) {
    // Opposite edges that differ by at most 5 count as centred and give 0. For left 100000 and
    // right 0, dx is 16666 and the entry becomes 32768 - 16666 = 16102.
    geometry[0] = std::llabs(l - r) <= 5 ? 0 : static_cast<int32_t>(0x8000 - dx);
    geometry[1] = std::llabs(t - b) <= 5 ? 0 : static_cast<int32_t>(0x8000 - dy);
    geometry[2] = geometry[3] = small ? 0x8000 : 0x10000;
  } else {
    // The other kind adds the offset instead of subtracting it and has no centred case: the same
    // left 100000 and right 0 give 32768 + 16666 = 49434, and a centred rectangle gives 0x8000.
    // This branch also replaces the caller's angle, which kind 1 leaves alone.
    geometry[0] = static_cast<int32_t>(0x8000 + dx);
    geometry[1] = static_cast<int32_t>(0x8000 + dy);
    geometry[2] = small ? 0x9000 : 0x10000;
    geometry[3] = 0x8000;
    *angle = 0x8000;
  }
}

// A gradient of one stop fills with that stop's colour, as a solid fill of it would; the model's gradients
// run between two stops at least.
long addSingleStop(Drml_Parser *frame, Drml_GradientCollector &g) {
  // A reference into the collector's list, so the caller must have checked that the list is not
  // empty, as gradFillEnd does.
  const Edr_Style_GradientStop &stop = g.stops->stop;
  const bool textOrLine = isTextOrLine(parentOf(frame));
  // Text and lines keep their colour in the general colour property; shapes keep it in the drawing
  // fill colour, with opacity and fill type beside it.
  const int32_t id = textOrLine ? Edr_Style_PropertyType_Color : Edr_Style_PropertyType_Drawing_fillColor;
  Edr_Style_Property colour;
  Edr_Style_initialiseProperty(&colour);
  long err = 0;
  if (stop.isIndex != 0) {
    // The rule takes a copy; the stop keeps its transform list and frees it with the collector.
    colour.id = id;
    colour.value = Edr_Style_PropertyValue_Kind_ColorIndex;
    colour.data.colorIndex = stop.c.colorIndex;
  } else {
    // A copy, so that forcing the alpha to 255 below leaves the collected stop as it was.
    Edr_Style_Color rgba = stop.c.color;
    // A shape's fill colour is stored opaque, with its alpha in a separate property where 65536 is
    // full: alpha 128 becomes 128 * 65536 / 255 = 32896. Text and lines keep the alpha inside the
    // colour.
    if (!textOrLine && rgba.a < 255) {
      err = putNumber(g.rule, Edr_Style_PropertyType_Drawing_fillOpacity, static_cast<int32_t>(rgba.a * 65536 / 255),
                      false);
      rgba.a = 255;
    }
    Edr_Style_setPropertyColor(&colour, id, &rgba);
  }
  if (err == 0) err = put(g.rule, colour, false);
  // For text and lines the colour is the whole fill; the fill type and the filled flag below apply
  // to shape properties.
  if (err != 0 || textOrLine) return err;
  // Type 0 is what solidFillEnd writes too, so a gradient reduced to one stop leaves the same fill
  // type as a solid fill.
  err = putNumber(g.rule, Edr_Style_PropertyType_Drawing_fillType, 0, true);
  if (err == 0)
    err = putNumber(g.rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest, static_cast<int32_t>(Drml_FillFlag_Filled),
                    true);
  return err;
}

// Builds the gradient property of the collector into its rule.
long addGradient(Drml_Parser *frame, Drml_GradientCollector &g) {
  // The gradient is created at its final size, so the stops are counted first. The limit check
  // keeps the 32-bit count from overflowing.
  int32_t count = 0;
  for (const Drml_GradientStop *s = g.stops; s != nullptr; s = s->next) {
    if (count == std::numeric_limits<int32_t>::max()) return kErrNoMemory;
    count++;
  }
  if (count == 1) return addSingleStop(frame, g);
  Edr_Style_Gradient *gradient = nullptr;
  long err = Edr_Style_Gradient_create(&gradient, count);
  if (err != 0) return err;
  // Work on copies: pathGeometry may replace the values, while the collector keeps its own line
  // and angle. Kind 0 goes through with them unchanged.
  int32_t geometry[4] = {g.line[0], g.line[1], g.line[2], g.line[3]};
  int32_t angle = g.angle;
  if (g.kind == 1 || g.kind == 2) pathGeometry(g, geometry, &angle);
  // Flags and geometry are stored before the stops are filled in. The fifth geometry entry carries
  // the angle, after the four that come from the line or the fill-to rectangle.
  gradient->words[0] = g.rotateWithShape;
  gradient->words[1] = g.flip;
  gradient->units = 1;
  gradient->shape = g.kind;
  for (int i = 0; i < 4; i++) gradient->geometry[i] = geometry[i];
  gradient->geometry[4] = angle;
  gradient->word = g.scaled;
  // The list runs from the last stop to the first: filling from the highest index restores document order.
  int32_t n = count - 1;
  // With three stops, the list head is the last one in the document and gets index 2, the next
  // gets 1 and the tail gets 0. The first failure ends the loop.
  for (Drml_GradientStop *s = g.stops; s != nullptr && err == 0; s = s->next, n--) {
    err = Edr_Style_GradientStops_fill(gradient, n, &s->stop);
    // The gradient took the transform list over.
    if (err == 0 && s->stop.isIndex != 0) s->stop.c.colorIndex.transforms = nullptr;
  }
  if (err != 0) {
    // Stops already filled in have given their transform lists to the gradient and hold NULL, so
    // destroying the gradient here and freeing the collector's stops later do not release the same
    // list twice.
    Edr_Style_Gradient_destroy(gradient);
    return err;
  }
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  // From here the property holds the gradient. Destroying the property after the put is the only
  // release, whether or not the put succeeded, so the gradient must not be destroyed on its own
  // any more.
  Edr_Style_setPropertyGradient(&property, gradient);
  err = put(g.rule, property, false);
  Edr_Style_destroyProperty(&property);
  if (err != 0) return err;
  // Text and lines mark their colour as gradient filled and are done. Shapes instead set fill type
  // 4, the filled flag and a gradient-filled background colour.
  if (isTextOrLine(parentOf(frame)))
    return putValue(g.rule, Edr_Style_PropertyType_Color, Edr_Style_PropertyValue_GradientFilled, false);
  err = putNumber(g.rule, Edr_Style_PropertyType_Drawing_fillType, 4, true);
  if (err == 0)
    err = putNumber(g.rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest, static_cast<int32_t>(Drml_FillFlag_Filled),
                    true);
  if (err == 0)
    err = putValue(g.rule, Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyValue_GradientFilled, false);
  return err;
}

// The presentation form of a link: the action, and the action's target when its relationship resolves.
long presentationLink(Opc_Rels *rels, const char *id, const char *action, Url **url) {
  *url = nullptr;
  // Without an action the link is just its relationship, so a missing relationship table is an
  // error here. With an action the relationship is optional and its absence leaves the action
  // alone as the link.
  if (action == nullptr || *action == 0) {
    if (rels == nullptr) return kErrNullArgument;
    return Drml_Parser_resolveRel(rels, id, url);
  }
  *url = Url_createFromUtf8(action);
  if (*url == nullptr) return kErrNoMemory;
  if (id == nullptr || *id == 0 || rels == nullptr) return 0;
  Url *target = nullptr;
  long err = Drml_Parser_resolveRel(rels, id, &target);
  // The URL built from the action is left in place even on an error. The caller owns it on every
  // return and has to destroy it, as hyperLink does.
  if (err != 0 || target == nullptr) return err;
  char *text = Url_toUtf8String(target, Url_Segment_All);
  Url_destroy(target);
  if (text == nullptr) return kErrNoMemory;
  if (*text != 0) {
    // An action A whose target reads T becomes A?pplinkactiontarget=T. The new URL replaces the
    // plain one only once it exists, so a failed allocation still leaves a valid URL for the
    // caller to destroy.
    char *joined = Ustring_strconcat(action, "?pplinkactiontarget=", text, nullptr);
    Url *linked = joined != nullptr ? Url_createFromUtf8(joined) : nullptr;
    Pal_Mem_free(joined);
    if (linked == nullptr) err = kErrNoMemory;
    if (linked != nullptr) {
      Url_destroy(*url);
      *url = linked;
    }
  }
  Pal_Mem_free(text);
  return err;
}

// The rule's position pair of that id, when it has one.
bool positionPair(const Edr_StyleRule *rule, int32_t id, int32_t *x, int32_t *y) {
  // Both a missing property and one of another kind count as no pair. The outputs are then left
  // untouched, so callers must set them beforehand or test the result.
  const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins) return false;
  *x = p->data.position[0];
  *y = p->data.position[1];
  return true;
}

// Scale of a container group: its client size over its group extent, per axis, where both are pairs; a zero
// extent keeps 1.0.
void calcGroupScale(const Drml_ShapeRecord *container, double *sx, double *sy) {
  *sx = *sy = 1.0;
  if (container == nullptr) return;
  // These stay unset when a lookup fails, and the early return keeps them from being read. Either
  // pair missing leaves both axes at 1.0.
  int32_t cw, ch, gw, gh;
  if (!positionPair(container->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorSize, &cw, &ch) ||
      !positionPair(container->attributeRule, Edr_Style_PropertyType_Drawing_GroupExtent, &gw, &gh))
    return;
  // A client width of 200 over a group extent of 400 gives 0.5. Each axis is guarded separately,
  // so a group with zero width still scales its height.
  if (gw != 0) *sx = static_cast<double>(cw) / gw;
  if (gh != 0) *sy = static_cast<double>(ch) / gh;
}

// A scaled coordinate, truncated toward zero and held to 32 bits.
int32_t scaled(double value) {
  // The tests come before the cast because converting an out-of-range double to an integer is
  // undefined. They are written negated so that NaN, which fails every comparison, is caught by
  // this first one and gives the minimum.
  if (!(value > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(value < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

// Keeps up to 16 boolean flags in one number: the low half holds values, the high half marks which
// flags were given at all. On a rule without the property, flag 0x10 with value 1 stores
// 0x00100010 and with value 0 stores 0x00100000, so an explicit false differs from an unset flag.
long Drml_Common_updateFlagsProp(Edr_StyleRule *rule, int32_t property, uint32_t flag, int value) {
  if (rule == nullptr) return kErrNullArgument;
  Edr_Style_Property *existing = Edr_StyleRule_getProperty(rule, property);
  uint32_t bits = 0;
  // A property of another kind contributes no bits and is overwritten below.
  if (existing != nullptr && existing->value == Edr_Style_PropertyValue_Kind_Number)
    bits = static_cast<uint32_t>(existing->data.number);
  bits |= (flag & 0xFFFF) << 16;
  if (value != 0) bits |= flag & 0xFFFF;
  if (existing != nullptr) {
    // The property is rewritten where it sits in the rule, so no second entry is added. Its old
    // content is released first, which matters if it was not a plain number.
    Edr_Style_destroyProperty(existing);
    Edr_Style_setPropertyNumber(existing, property, static_cast<int32_t>(bits));
    return 0;
  }
  return putNumber(rule, property, static_cast<int32_t>(bits), true);
}

// Fills the properties record from the shape context above, looking from the parent because the
// frame's own record is the one being filled. Without a shape above, the record comes back
// unchanged; a NULL return means that the frame has no record.
Drml_PropertiesTarget *Drml_Common_spPrStart(Drml_Parser *frame) {
  auto *target = recordOf<Drml_PropertiesTarget>(frame);
  const Drml_ShapeRecord *shape = shapeContextOf(parentOf(frame));
  if (target != nullptr && shape != nullptr)
    *target = Drml_PropertiesTarget{shape->document, shape->context, shape->attributeRule, shape->inlineRule};
  return target;
}

// Lets a nested element work on the shape above it. The rules and the group are shared, not
// duplicated: what the inner frame writes goes into the same rules as the outer one, and it must
// not free them. The shape id is not carried over.
void Drml_Common_copyParentCxt(Drml_Parser *frame) {
  Drml_ShapeRecord *own = shapeContextOf(frame);
  const Drml_ShapeRecord *above = shapeContextOf(parentOf(frame));
  if (own == nullptr || above == nullptr) return;
  own->document = above->document;
  own->context = above->context;
  own->group = above->group;
  own->attributeRule = above->attributeRule;
  own->inlineRule = above->inlineRule;
  own->placeholderIndex = above->placeholderIndex;
  own->placeholderType = above->placeholderType;
}

// Prepares a colour collector for run properties. The run's rule is stored as the owner's
// attribute rule, and the inline rule is not set here. The starting colour is set even when the
// parent has no rule target.
void Drml_Common_rprColorStart(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  if (Drml_RuleTarget *target = ruleTargetOf(parentOf(frame)); target != nullptr) {
    collector->owner.document = target->document;
    collector->owner.context = target->context;
    collector->owner.attributeRule = target->rule;
  }
  setStandardColour(&collector->colour, Edr_Style_PropertyType_Color, kStandardBlack);
  collector->propertyId = Edr_Style_PropertyType_Color;
}

// Moves the collected colour into the parent's inline rule and marks the shape as solidly filled.
// The collector's colour is destroyed on each path out, so an earlier parse error or a missing
// rule does not leak it.
void Drml_Common_solidFillEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  Edr_Style_Property &colour = collector->colour;
  Edr_StyleRule *target = propertiesInlineRule(parentOf(frame));
  if (Drml_Parser_checkError(frame, 0) || target == nullptr) {
    Edr_Style_destroyProperty(&colour);
    return;
  }
  if (collector->propertyId != 0) colour.id = static_cast<int32_t>(collector->propertyId);
  // Applies to plain colours only; an indexed colour goes in as it is. Alpha 51 is stored as
  // opacity 51 * 65536 / 255 = 13107, and the colour itself is then made opaque.
  if (colour.value == Edr_Style_PropertyValue_Kind_Color && colour.data.color.a < 255) {
    int32_t opacity = static_cast<int32_t>(colour.data.color.a * 65536 / 255);
    if (Drml_Parser_checkError(frame, putNumber(target, Edr_Style_PropertyType_Drawing_fillOpacity, opacity, false))) {
      Edr_Style_destroyProperty(&colour);
      return;
    }
    colour.data.color.a = 255;
    colour.id = Edr_Style_PropertyType_Drawing_fillColor;
  }
  long err = put(target, colour, false);
  // Released before err is looked at, since the collector's copy is finished with either way.
  Edr_Style_destroyProperty(&colour);
  if (err == 0) err = putNumber(target, Edr_Style_PropertyType_Drawing_fillType, 0, true);
  // The filled value without its mask: whatever flags there were give way.
  if (err == 0)
    err = putNumber(target, Edr_Style_PropertyType_Drawing_fNoFillHitTest, static_cast<int32_t>(Drml_FillFlag_Filled),
                    true);
  Drml_Parser_checkError(frame, err);
}

// Finds the rule that gradFillEnd will write to and sets the defaults before reading attributes.
// With no record on the parent nothing is assigned to the rule; gradFillEnd then frees the stops
// without building anything if the rule is NULL.
void Drml_Common_gradFillStart(Drml_Parser *frame, const char **attributes) {
  auto *g = recordOf<Drml_GradientCollector>(frame);
  if (g == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = parentOf(frame);
  if (isTextOrLine(parent)) {
    if (Drml_RuleTarget *target = ruleTargetOf(parent); target != nullptr) {
      g->document = target->document;
      g->context = target->context;
      g->rule = target->rule;
    }
  } else if (Drml_PropertiesTarget *target = propertiesTargetOf(parent); target != nullptr) {
    g->document = target->document;
    g->context = target->context;
    g->rule = target->inlineRule;
  }
  // These defaults hold unless an attribute or a later element changes them. Kind 0 matters most:
  // with it addGradient uses the line and angle as they stand, while kinds 1 and 2 derive the
  // geometry from the fill-to rectangle.
  g->rotateWithShape = 1;
  g->flip = 0;
  g->kind = 0;
  g->line[0] = g->line[1] = g->line[3] = 0;
  g->line[2] = 0xFFFF;
  g->angle = 0;
  g->scaled = 1;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "rotWithShape") == 0) {
      g->rotateWithShape = numberOf(value) != 0 ? 1 : 0;
    } else if (std::strcmp(name, "flip") == 0) {
      // The position in this list is the stored value, so the order must stay: "xy" gives 3. A
      // word that is not listed leaves the default 0.
      static constexpr const char *kFlips[] = {"none", "x", "y", "xy"};
      for (int32_t f = 0; f < 4; f++)
        if (std::strcmp(value, kFlips[f]) == 0) g->flip = f;
    }
  }
}

// Builds the gradient, then releases the stops. In an ODT import a hook may supply another
// collector, whose stops are used instead of the frame's own.
void Drml_Common_gradFillEnd(Drml_Parser *frame) {
  Drml_GradientCollector *own = recordOf<Drml_GradientCollector>(frame);
  Drml_GradientCollector *g = own;
  if (inOdtImport(frame, own != nullptr ? own->document : nullptr) && hooks().odtGradientParser != nullptr)
    g = hooks().odtGradientParser(frame);
  if (g != nullptr && g->stops != nullptr && !Drml_Parser_checkError(frame, 0)) {
    long err = g->rule != nullptr ? addGradient(frame, *g) : 0;
    Drml_Parser_checkError(frame, err);
  }
  // Both collectors are emptied, also after an error or when there was no rule. Without the hook,
  // g and own are the same; resetting stops to NULL makes the second pass harmless instead of a
  // double free.
  for (Drml_GradientCollector *collector : {g, own}) {
    if (collector == nullptr) continue;
    freeStops(collector->stops);
    collector->stops = nullptr;
  }
}

// Writes the filled flag's mask bit without its value bit, which records an explicit "not filled"
// rather than an unset flag, and backs it with the noFill property and a transparent fill colour.
void Drml_Common_noFillStart(Drml_Parser *frame) {
  Edr_StyleRule *rule = propertiesInlineRule(parentOf(frame));
  if (rule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  long err = putNumber(rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest,
                       static_cast<int32_t>(Drml_FillFlag_Filled << 16), true);
  if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_Drawing_noFill, 1, true);
  if (Drml_Parser_checkError(frame, err)) return;
  Drml_Common_addTransparentColorPropToRule(rule, Edr_Style_PropertyType_Drawing_fillColor);
}

// Acts on the line, not on the fill: it marks the line flag as given but off and makes the line
// colour transparent. The caller passes the rule in, as the frame is used only for its error
// state.
void Drml_Common_noFillEnd(Drml_Parser *frame, Edr_StyleRule *rule) {
  if (rule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  long err = putNumber(rule, Edr_Style_PropertyType_Drawing_fNoLineDrawDash,
                       static_cast<int32_t>(Drml_LineFlag_On << 16), true);
  if (err == 0) err = Drml_Common_addTransparentColorPropToRule(rule, Edr_Style_PropertyType_Drawing_lineColor);
  Drml_Parser_checkError(frame, err);
}

// Both callers in this document check the rule for NULL before coming here.
long Drml_Common_addTransparentColorPropToRule(Edr_StyleRule *rule, int32_t property) {
  Edr_Style_Property colour;
  setStandardColour(&colour, property, kStandardTransparent);
  return put(rule, colour, true);
}

// Chooses the rule for a picture fill by the kind of its parent, because each kind keeps its rule
// in a different record, and stores that choice in the frame's own record.
void Drml_Common_blipFillStart(Drml_Parser *frame, const char **attributes) {
  auto *own = recordOf<Drml_RuleTarget>(frame);
  if (own == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = parentOf(frame);
  if (shapePropertyElements().hasFrame(parent)) {
    if (Drml_PropertiesTarget *target = propertiesTargetOf(parent); target != nullptr)
      *own = Drml_RuleTarget{target->document, target->context, target->inlineRule};
  } else if (pictureElements().hasFrame(parent)) {
    if (auto *shape = recordOf<Drml_ShapeRecord>(parent); shape != nullptr)
      *own = Drml_RuleTarget{shape->document, shape->context, shape->inlineRule};
  } else if (textPropertyElements().hasFrame(parent)) {
    if (Drml_RuleTarget *target = ruleTargetOf(parent); target != nullptr) *own = *target;
  } else {
    // The record is left as it was and the attributes are not read. This is reported as a debug
    // message, not as a parse error, so the rest of the part still loads.
    Debug_printf("Ignoring unsupported blipFill in drml-common:Drml_Common_blipFillStart\n");
    return;
  }
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "dpi") == 0) continue;
    if (std::strcmp(name, "rotWithShape") == 0) {
      // Merged into the packed flags, so flags already in the property stay. Without a rule the
      // attribute is dropped quietly.
      if (own->rule != nullptr &&
          Drml_Parser_checkError(frame,
                                 Drml_Common_updateFlagsProp(own->rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest,
                                                             Drml_FillFlag_RotateWithShape, numberOf(value))))
        return;
      continue;
    }
    Debug_printf("blipFill unexpected attribute %s = %s\n", name, value);
  }
}

// Writes width and cap into the line's rule; other attributes are ignored. An absent attribute
// writes nothing, so whatever the rule already says stays in force. The first failed write ends
// the loop.
void Drml_Common_lnAtts(Drml_Parser *frame, Drml_RuleTarget *line, const char **attributes) {
  if (line == nullptr || line->rule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    long err = 0;
    if (std::strcmp(name, "w") == 0) {
      err = putNumber(line->rule, Edr_Style_PropertyType_Drawing_lineWidth, numberOf(value), false);
    } else if (std::strcmp(name, "cap") == 0) {
      // "rnd" gives 0 and "flat" gives 2; "sq" and any unknown word give 1.
      int32_t cap = std::strcmp(value, "rnd") == 0 ? 0 : std::strcmp(value, "flat") == 0 ? 2 : 1;
      err = putNumber(line->rule, Edr_Style_PropertyType_Drawing_lineEndCapStyle, cap, false);
    }
    if (Drml_Parser_checkError(frame, err)) return;
  }
}

// Stores the style index at once and prepares the collector for the colour, which RefEnd writes
// when the element closes.
void Drml_Common_RefStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  const char *index = attribute(attributes, "idx");
  // A reference without its index names no style: it is passed over with its colour, the part goes on.
  if (index == nullptr) {
    Drml_Parser_setFallback(frame);
    return;
  }
  Reference r = referenceOf(frame);
  if (r.target == nullptr) return;
  // The index goes in before the collector is looked up, so it is kept even for a frame without
  // one.
  if (Drml_Parser_checkError(frame, putNumber(r.target, r.reference, numberOf(index), false))) return;
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  // The target is passed as the inline rule and the attribute rule stays NULL, so the owner has
  // the same layout as a properties record.
  collector->owner = Drml_PropertiesTarget{r.document, r.context, nullptr, r.target};
  setStandardColour(&collector->colour, r.colour, kStandardRed);
  collector->propertyId = static_cast<uint32_t>(r.colour);
}

// Finds the destination again through referenceOf rather than from the collector. The colour is
// destroyed whether or not it was written, including after an earlier error.
void Drml_Common_RefEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  Reference r = referenceOf(frame);
  if (r.target != nullptr && collector->colour.value != Edr_Style_PropertyValue_None &&
      !Drml_Parser_checkError(frame, 0)) {
    // Sets the id again before the put, so that the colour ends up under the fill or line property
    // of this reference whatever id it carries by now.
    collector->colour.id = r.colour;
    Drml_Parser_checkError(frame, put(r.target, collector->colour, false));
  }
  Edr_Style_destroyProperty(&collector->colour);
}

// Stores a typeface under the property id the caller chooses, in the rule of the enclosing text
// properties. A missing typeface or rule is not an error and writes nothing.
void Drml_Common_fontHelper(Drml_Parser *frame, int32_t property, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_RuleTarget *target = ruleTargetOf(parentOf(frame));
  const char *face = attribute(attributes, "typeface");
  if (target == nullptr || target->rule == nullptr || face == nullptr) return;
  char16_t *wide = nullptr;
  if (Drml_Parser_checkError(frame, Uconv_toUnicode(face, &wide, Uconv_Utf8, target->context))) return;
  Edr_Style_Property string;
  Edr_Style_initialiseProperty(&string);
  // The converted text is released through the property from here on; there is no separate free of
  // it below.
  Edr_Style_setPropertyString(&string, property, wide, static_cast<int64_t>(ustrlen(wide)));
  long err = put(target->rule, string, true);
  Edr_Style_destroyProperty(&string);
  Drml_Parser_checkError(frame, err);
}

long Drml_Common_text(void *, Edr *document, Edr_Object *group, const char16_t *text, int32_t length) {
  // Checked before the cast to size_t, where a negative length would turn into a huge one.
  if (length < 0) return kErrNullArgument;
  // The text is added first and stays in the group if one of the later steps fails; the caller
  // then gets the error but no font rule.
  long err =
      Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, nullptr, text, static_cast<size_t>(length));
  if (err != 0) return err;
  char16_t *family = ustrdupchar("-lt");
  if (family == nullptr) return kErrNoMemory;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  // The 3 is the length of "-lt" in characters and must change along with it.
  Edr_Style_setPropertyString(&property, Edr_Style_PropertyType_FontFamily, family, 3);
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &property);
  Edr_Style_destroyProperty(&property);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // Updates the group's inline rule instead of replacing it, so properties the group already has
  // are kept.
  return Edr_Obj_updateGroupInlineStyleRule(document, group, &rule);
}

// Hands the collected rule to the document group of the paragraph or run, or destroys it when it
// is empty, has no group to go to, or parsing has failed.
void Drml_Common_pPrEnd(Drml_Parser *frame) {
  auto *own = recordOf<Drml_RuleTarget>(frame);
  if (own == nullptr) return;
  // The rule is taken out of the record first, so the record no longer refers to something that is
  // about to be handed over or destroyed.
  Edr_StyleRule *rule = own->rule;
  own->rule = nullptr;
  // The paragraph of a:pPr, or the run, line break or field of a:rPr.
  static const TagSet kHolders{{A, "p"}, {A, "r"}, {A, "br"}, {A, "fld"}};
  Drml_Parser *parent = parentOf(frame);
  auto *holder = kHolders.hasFrame(parent) ? recordOf<Drml_GroupRecord>(parent) : nullptr;
  if (rule == nullptr || Edr_StyleRule_isEmpty(rule) || holder == nullptr || holder->group == nullptr ||
      Drml_Parser_checkError(frame, 0)) {
    Edr_StyleRule_destroy(rule);
    return;
  }
  // A run's group may hold its field's number or its text's font already, which its properties keep.
  if (frameIsTag(parent, A, "p"))
    Drml_Parser_checkError(frame, Edr_Obj_setGroupInlineStyleRule(holder->document, holder->group, rule));
  else
    Drml_Parser_checkError(frame, Edr_Obj_updateGroupInlineStyleRule(holder->document, holder->group, &rule));
}

// Attaches a link to the run or paragraph two levels up, past the run properties. All the returns
// before the resolving step happen while url is still NULL, so they have nothing to free.
void Drml_Common_hyperLink(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *properties = parentOf(frame);
  bool inDefaults = frameIsTag(properties, A, "defRPr");
  // The run (or, for a paragraph's end, the paragraph) holding the properties; list defaults have none.
  Drml_Parser *run = parentOf(properties);
  static const TagSet kRuns{{A, "r"}, {A, "fld"}, {A, "br"}, {A, "p"}};
  auto *record = kRuns.hasFrame(run) ? recordOf<Drml_GroupRecord>(run) : nullptr;
  if (record == nullptr || record->document == nullptr || record->group == nullptr) return;
  Edr *document = record->document;
  Opc_Rels *rels = Drml_Parser_rels(frame);
  int32_t type = 0;
  Edr_getDocType(document, &type);
  const char *id = attribute(attributes, "r:id");
  Url *url = nullptr;
  long err = 0;
  if (type == kPresentationDocType) {
    err = presentationLink(rels, id, attribute(attributes, "action"), &url);
  } else {
    // Outside presentations a link without a relationship id is skipped without an error, and its
    // action attribute is not read.
    if (id == nullptr) return;
    err = rels != nullptr ? Drml_Parser_resolveRel(rels, id, &url) : kErrNullArgument;
  }
  if (err == 0 && url != nullptr) {
    Url *previous = nullptr;
    int32_t flags = 0;
    // The lookup hands over a URL that has to be destroyed here. The old flags are not carried
    // over; the new link is set with 0.
    Edr_Obj_getHyperlink(document, record->group, &previous, &flags);
    Url_destroy(previous);
    err = Edr_Obj_setHyperlink(document, record->group, url, 0);
  }
  // Setting the link does not take the URL over, so it is released on success and on failure
  // alike, including the plain action URL that presentationLink can leave behind.
  Url_destroy(url);
  // A failure below a:defRPr is dropped and does not stop the part.
  if (!inDefaults) Drml_Parser_checkError(frame, err);
}

// Handles two places where a colour scheme occurs. Under the theme's elements it creates and names
// the palette; under an extra scheme it compares names with that palette, so the main scheme has
// to be read first for a match to be possible.
void Drml_Common_clrSchemeStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *state = static_cast<Drml_Theme_Parser *>(Drml_Parser_globalUserData(frame));
  if (state == nullptr) return;
  Drml_Parser *parent = parentOf(frame);
  if (frameIsTag(parent, A, "themeElements")) {
    // An existing palette is kept and only renamed, so a second scheme does not leak the first.
    // The new one gets 25 entries.
    if (state->palette == nullptr && Drml_Parser_checkError(frame, Edr_Style_Palette_create(&state->palette, 25)))
      return;
    for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
      if (std::strcmp(attributes[i], "name") == 0 &&
          Drml_Parser_checkError(frame, Edr_Style_Palette_SetName(state->palette, attributes[i + 1])))
        return;
  } else if (frameIsTag(parent, A, "extraClrScheme")) {
    // Without a named palette there is nothing to compare, and remap stays as it was.
    if (state->palette == nullptr || state->palette->name == nullptr) return;
    for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
      if (std::strcmp(attributes[i], "name") == 0 && ustrcmpchar(state->palette->name, attributes[i + 1]) == 0)
        state->remap = 1;
  }
}

// Searches the direct children only and returns the first match in sibling order, so a DefaultText
// group placed before the body wins. Finding none is a success with a NULL result. The caller must
// release the handle it receives.
long Drml_Common_findTxBodySubGroup(Edr *document, Edr_Object *group, int flag, Edr_Object **out) {
  if (out == nullptr) return kErrNullArgument;
  *out = nullptr;
  if (document == nullptr || group == nullptr) return kErrNullArgument;
  // Both ids start at 0, the same value a child's type starts with below, which is why an untyped
  // child can match while a name has no id.
  uint32_t body = 0, fallback = 0;
  Edr_Dict_findCharString(document, flag != 0 ? "TxBody" : "TxOther", &body);
  Edr_Dict_findCharString(document, "DefaultText", &fallback);
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(document, group, &child);
  while (err == 0 && child != nullptr) {
    uint32_t type = 0, manager = 0;
    void *data = nullptr;
    // A shape is never its container's text body, also when it is untyped while a name is not interned.
    bool shape = Edr_Obj_getGroupManager(document, child, &manager, &data) == 0 && manager == Edr_ManagerType_Drawing;
    if (Edr_Obj_isGroup(document, child) && !shape && Edr_Obj_getGroupType(document, child, &type) == 0 &&
        (type == body || type == fallback)) {
      *out = child;
      // Returns without releasing the child, because that handle now belongs to the caller.
      return 0;
    }
    // The next sibling is fetched before the current handle is released, since the lookup needs
    // the current one. If it fails, next is still NULL and the error ends the loop.
    Edr_Object *next = nullptr;
    err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  Edr_Obj_releaseHandle(document, child);
  return err;
}

// A plain substring test: "slideMaster" matches a part such as /ppt/slideMasters/slideMaster1.xml.
// A missing hook, a failed lookup and a missing name all answer 0, so the caller cannot tell them
// from a real mismatch.
int Drml_Common_groupHasPartName(Edr *document, Edr_Object *object, const char *name) {
  if (object == nullptr || name == nullptr || hooks().getPartName == nullptr) return 0;
  char16_t *part = nullptr;
  if (hooks().getPartName(document, object, &part) != 0) part = nullptr;
  int has = part != nullptr && ustrstrchar(part, name) != nullptr ? 1 : 0;
  Pal_Mem_free(part);
  return has;
}

// A failed lookup counts as "not a master". The part name decides, not the mere presence of an
// ancestor, and the ancestor's handle is released on both paths.
int Drml_Common_ancestorIsMaster(Edr *document, Edr_Object *drawing) {
  Edr_Object *master = nullptr;
  if (masterSlideFromDrawing(document, drawing, &master) != 0 || master == nullptr) {
    Edr_Obj_releaseHandle(document, master);
    return 0;
  }
  int isMaster = Drml_Common_groupHasPartName(document, master, "slideMaster");
  Edr_Obj_releaseHandle(document, master);
  return isMaster;
}

// Records a command together with its number of points; the coordinates are not stored here. The
// length grows only after room is certain, so a failed allocation reports an error and adds no
// entry.
void Drml_Common_addPathCommand(Drml_Parser *frame, Drml_PathCommandBuffer *buffer, uint8_t command, uint8_t points) {
  if (buffer == nullptr) return;
  if (!roomForOne(buffer->entries, buffer->length, buffer->capacity, kFirstPathCommands, UINT64_MAX)) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  buffer->entries[buffer->length++] = Drml_PathCommand{command, points};
}

// Copies a shape's name and id from its non-visual properties into the shape record two levels up.
// The attributes are handled in document order, so a failure on the name leaves a later id unread.
void Drml_Common_cNvPrStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Two levels up through a non-visual properties element: cNvPr, nvSpPr (or its picture, frame, group,
  // connector and content-part twins), the shape.
  Drml_Parser *nonVisual = parentOf(frame);
  if (!frameIs(nonVisual, {"nvSpPr", "nvPicPr", "nvGraphicFramePr", "nvGrpSpPr", "nvCxnSpPr", "nvContentPartPr"}))
    return;
  Drml_ShapeRecord *shape = recordOf<Drml_ShapeRecord>(parentOf(nonVisual));
  if (shape == nullptr) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "name") == 0 && shape->inlineRule != nullptr) {
      char16_t *wide = nullptr;
      if (Drml_Parser_checkError(frame, Uconv_toUnicode(value, &wide, Uconv_Utf8, shape->context))) return;
      if (wide == nullptr || *wide == 0) {
        // No property has been made for an empty name, so the text is freed by hand. Skipping it
        // keeps any name the rule already has.
        Pal_Mem_free(wide);
        continue;
      }
      Edr_Style_Property string;
      Edr_Style_initialiseProperty(&string);
      Edr_Style_setPropertyString(&string, Edr_Style_PropertyType_Drawing_wzName, wide,
                                  static_cast<int64_t>(ustrlen(wide)));
      long err = put(shape->inlineRule, string, false);
      Edr_Style_destroyProperty(&string);
      if (Drml_Parser_checkError(frame, err)) return;
    } else if (std::strcmp(name, "id") == 0) {
      int32_t id = 0;
      // An empty id counts as 0. Text that is not a number leaves the former id in place and is
      // only logged.
      if (*value == 0)
        shape->shapeId = 0;
      else if (parseDecimal(value, &id))
        shape->shapeId = id;
      else
        Debug_printf("Warning: cNvPr::id gives a non-numeric value '%s' - it will be ignored\n", value);
    }
  }
}

// Reads the source's box in whichever anchor form it has, converts it to the container's outer
// coordinates and stores it as the child anchor of the destination. The optional box receives
// left, top, right and bottom and starts as zeros.
long Drml_Common_copyBoundingBox(Drml_ShapeRecord *destination, const Drml_ShapeRecord *source,
                                 const Drml_ShapeRecord *container, int32_t *box) {
  if (destination == nullptr || source == nullptr) return kErrNullArgument;
  if (box != nullptr) box[0] = box[1] = box[2] = box[3] = 0;
  const Edr_StyleRule *from = source->attributeRule;
  double sx = 1.0, sy = 1.0;
  calcGroupScale(container, &sx, &sy);
  int32_t x = 0, y = 0;
  // A client position is used as it is, without scaling. The child position is tried only when
  // this is missing and a container is given.
  bool position = positionPair(from, Edr_Style_PropertyType_Drawing_ClientAnchorPos, &x, &y);
  int32_t cx, cy;
  if (!position && container != nullptr &&
      positionPair(from, Edr_Style_PropertyType_Drawing_ChildAnchorPos, &cx, &cy)) {
    int32_t gx, gy, kx, ky;
    // Without a group origin there is nothing to map from, so the child position is taken
    // unchanged. With an origin but no client position for the container, no position is written
    // at all.
    if (!positionPair(container->attributeRule, Edr_Style_PropertyType_Drawing_GroupPos, &gx, &gy)) {
      x = cx;
      y = cy;
      position = true;
    } else if (positionPair(container->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, &kx, &ky)) {
      // The child's offset from the group origin is scaled and added to the container's position:
      // origin 10, child 50, scale 0.5 and container 100 give 100 + 20 = 120. The offset is
      // truncated before the addition, so base 10 with offset -1.5 gives 9 and not 8.
      x = scaled(static_cast<double>(kx) + std::trunc((static_cast<double>(cx) - gx) * sx));
      y = scaled(static_cast<double>(ky) + std::trunc((static_cast<double>(cy) - gy) * sy));
      position = true;
    }
  }
  long err = 0;
  if (position) {
    err = putPosition(destination->attributeRule, Edr_Style_PropertyType_Drawing_ChildAnchorPos, x, y, true);
    if (err != 0) return err;
    if (box != nullptr) {
      box[0] = x;
      box[1] = y;
    }
  }
  int32_t w = 0, h = 0;
  const Edr_Style_Property *size =
      from != nullptr ? Edr_StyleRule_getProperty(from, Edr_Style_PropertyType_Drawing_ClientAnchorSize) : nullptr;
  // The presence of the client size decides, not its kind: one that is not a pair still wins over
  // the child size and leaves 0 by 0.
  if (size != nullptr) {
    positionPair(from, Edr_Style_PropertyType_Drawing_ClientAnchorSize, &w, &h);
  } else if ((size = from != nullptr ? Edr_StyleRule_getProperty(from, Edr_Style_PropertyType_Drawing_ChildAnchorSize)
                                     : nullptr) != nullptr) {
    if (positionPair(from, Edr_Style_PropertyType_Drawing_ChildAnchorSize, &w, &h)) {
      // A child size is in group units and needs the scale, which the client size above does not:
      // width 101 at 0.5 is 50.5 and is stored as 50.
      w = scaled(std::trunc(w * sx));
      h = scaled(std::trunc(h * sy));
    }
  } else {
    // With neither size the position written above stands, and right and bottom in the box remain
    // 0.
    return 0;
  }
  err = putPosition(destination->attributeRule, Edr_Style_PropertyType_Drawing_ChildAnchorSize, w, h, true);
  if (err == 0 && box != nullptr) {
    // Added as doubles and then clamped, because left plus width can exceed 32 bits. Without a
    // position the box starts at 0, so these equal the width and height.
    box[2] = scaled(static_cast<double>(box[0]) + w);
    box[3] = scaled(static_cast<double>(box[1]) + h);
  }
  return err;
}
