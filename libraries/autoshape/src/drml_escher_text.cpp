// The text boxes of shapes the drawing builder emits: a child group placed in the shape's box less its
// insets, turned by the text flow, holding the paragraphs of the shape's text body.
#include <cstdlib>
#include <utility>

#include "autoshape/drml_escher.h"
#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_text.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "vml/escher.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "wasp/transform.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

namespace {

constexpr long kBadArgument = 32769;
// Also the error code callers get for a missing builder, shape or rectangle and for a target that
// is not a group.
constexpr int32_t kDocxFileType = 47;
// Angles are 16.16 fixed-point degrees, so a quarter turn is 90 * 65536 = 5898240.
constexpr int32_t kQuarterTurn = 90 << 16;
// The insets without properties: 0.1 inch at the sides, 0.05 inch above and below.
constexpr int32_t kDefaultInsets[4] = {6553, 3276, 6553, 3276};
// A line height of 100 %, the spacing's base.
constexpr int32_t kFullLeading = 6553600;

// The owner of a rule until a group takes it.
struct RuleOwner {
  Edr_StyleRule *rule = nullptr;
  // Runs on every exit path, so a rule that was not released is destroyed even when a later step
  // fails.
  ~RuleOwner() { Edr_StyleRule_destroy(rule); }
  // Leaves nullptr behind, so the destructor has no claim on a rule that has been handed over.
  Edr_StyleRule *release() { return std::exchange(rule, nullptr); }
};

// A claimed handle, released at the end of its scope.
struct Handle {
  Edr *document;
  // Filled in through its address by the calls that claim a handle; while it stays null there is
  // nothing to release.
  Edr_Object *object = nullptr;
  explicit Handle(Edr *d) : document(d) {}
  ~Handle() {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  }
};

// Yields null both when the property is absent and when it is stored as another kind, so callers
// apply their default in either case and may read number without a further check.
const Escher_PropertyEntry *numberOf(const Escher_Shape *shape, uint32_t id) {
  const Escher_PropertyEntry *e = Escher_Properties_findProp(id, shape->properties);
  return e != nullptr && e->kind == Escher_PropKind_Number ? e : nullptr;
}

// Uses up the property: it is destroyed whether or not the rule accepted it, so a caller must not
// touch p afterwards or destroy it again.
long add(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  return err;
}
long addType(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return add(rule, &p);
}
long addLength(Edr_StyleRule *rule, int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, value);
  return add(rule, &p);
}

// The box the text is laid out in, in 16.16 inches.
struct Box {
  int32_t left, top, width, height;
};

// The p:cNvPr "id" of the slide shape that holds the text body, as UTF-16; NULL when it has none.
char16_t *slideShapeId(const NodeMngr_Node *body) {
  // Tag ids are looked up in the presentation namespace, so a body whose parent has no nvSpPr
  // child there ends the walk with null.
  const auto p = [](const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); };
  NodeMngr_Node *shape = body != nullptr ? body->parent : nullptr;
  NodeMngr_Node *nv = shape != nullptr ? NodeMngr_findChildNode(shape, p("nvSpPr")) : nullptr;
  NodeMngr_Node *c = nv != nullptr ? NodeMngr_findChildNode(nv, p("cNvPr")) : nullptr;
  const char *id = c != nullptr ? NodeMngr_findXmlAttrValue("id", c) : nullptr;
  // The result is a fresh copy that the caller frees with Pal_Mem_free.
  return id != nullptr ? ustrdupchar(id) : nullptr;
}

// The child group's type, private data, style name and id from the text record.
long makeGroup(Edr *document, Edr_Object *group, const Drawingml_Escher_Text *text, Edr_Object **out) {
  // styles[0] is the group's type, styles[1] its style name and styles[2] its id; a zero in either
  // of the last two means that step is skipped. Once the group is created, *out holds a handle
  // that the caller must release even if a later step here returns an error.
  long err = Edr_Primitive_group(document, group, Edr_InsertPosition_LastChild, text->styles[0], out);
  if (err != 0) return err;
  const Drawingml_Hooks *hooks = Drawingml_getHooks();
  if (text->styles[2] != 0 && !Edr_getOnDemandLoading(document) && hooks->attachSpPrivData != nullptr) {
    // May be null when the body does not sit in a slide shape; the hook is still called, with that
    // null.
    char16_t *id = slideShapeId(text->body);
    err = hooks->attachSpPrivData(document, *out, id);
    Pal_Mem_free(id);
    if (err != 0) return err;
  }
  if (text->styles[1] != 0 && (err = Edr_Obj_setGroupStyle(document, *out, text->styles[1])) != 0) return err;
  if (text->styles[2] != 0) err = Edr_Obj_setGroupId(document, *out, text->styles[2]);
  return err;
}

// The inline rule of the text group: alignment, display, the counter-turn, wrapping, size, scale and line
// height.
long boxRule(const Drawingml_Escher *builder, const Escher_Shape *shape, int32_t rotation, int32_t d, int32_t width,
             int32_t height, Edr_StyleRule *rule) {
  // Text without a colour of its own is black: the box would otherwise take the colour of the shape's
  // fill, which the emitter sets on the shape's group before the box.
  Edr_Style_Property black;
  Edr_Style_initialiseProperty(&black);
  const Edr_Style_Color colour{0, 0, 0, 255};
  Edr_Style_setPropertyColor(&black, Edr_Style_PropertyType_Color, &colour);
  long err = add(rule, &black);
  if (err != 0) return err;
  // For this file type the anchor property is not consulted and the text is placed at the top. For
  // others, 1 gives bottom, 2 gives middle, and a missing or different value gives top.
  if (builder->info->mimeCode == kDocxFileType) {
    err = addType(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
  } else {
    const Escher_PropertyEntry *anchor = numberOf(shape, Drawingml_Escher_Prop_textAnchor);
    const uint32_t a = anchor != nullptr ? anchor->number : 0;
    err = addType(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment,
                  a == 1   ? Edr_Style_PropertyValue_Bottom
                  : a == 2 ? Edr_Style_PropertyValue_Middle
                           : Edr_Style_PropertyValue_Top);
  }
  if (err == 0) err = addType(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  // The d quarter turns are already expressed by the layout of the box, so only the rest of the
  // rotation needs a transform. With a rotation of 90 degrees and d = 1 nothing remains and no
  // transform is added; with no rotation and d = 3 the remainder is -270 degrees and the matrix
  // turns by +270. The subtraction is done in 64 bits so that it cannot overflow midway.
  const int32_t remaining = int32_t(int64_t(rotation) - int64_t(d) * kQuarterTurn);
  if (err == 0 && remaining != 0) {
    Wasp_Transform t;
    Wasp_Transform_setId(&t);
    Wasp_Transform_rotate(&t, -remaining);
    auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    // The value 1 reports the failed allocation; no property has been initialised yet, so there is
    // nothing to clean up.
    if (m == nullptr) return 1;
    *m = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // From here the matrix belongs to the property, and add() disposes of that property, so it is
    // not freed separately.
    Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, m);
    err = add(rule, &p);
  }
  // Only the presence of wrapText as a number counts here; its value is not read.
  if (err == 0)
    err = addType(rule, Edr_Style_PropertyType_WhiteSpace,
                  numberOf(shape, Drawingml_Escher_Prop_wrapText) != nullptr ? Edr_Style_PropertyValue_Pre
                                                                             : Edr_Style_PropertyValue_Wrap);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Width, width);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Height, height);
  // The lookup sits in the if's initialiser and runs even after an error, but the body runs only
  // while err is still 0, so the first error is the one returned.
  if (const Escher_PropertyEntry *scale = numberOf(shape, Drawingml_Escher_Prop_fontScale); err == 0 && scale) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyRelLen(&p, Edr_Style_PropertyType_WenaxFontScale, Edr_Style_PropertyValue_Kind_Percent,
                                int32_t(scale->number));
    err = add(rule, &p);
  }
  if (const Escher_PropertyEntry *line = numberOf(shape, Drawingml_Escher_Prop_lineHeight); err == 0 && line) {
    Edr_Style_LineHeight *lh = nullptr;
    // The early return is fine because the property that would hold the line height does not exist
    // yet.
    if ((err = Edr_Style_LineHeight_create(&lh, 1, int32_t(line->number), kFullLeading)) != 0) return err;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLineHeight(&p, Edr_Style_PropertyType_WenaxLineHeight, lh);
    err = add(rule, &p);
  }
  return err;
}

// Gives every child of the text group the colour in its inline rule, unless the rule names a colour.
long colourChildren(Edr *document, Edr_Object *group, const Edr_Style_Property *colour) {
  // Walks the direct children only, holding one claimed handle at a time; deeper groups are not
  // visited.
  Handle child(document);
  long err = Edr_Obj_getFirstChild(document, group, &child.object);
  while (err == 0 && child.object != nullptr) {
    if (Edr_Obj_isGroup(document, child.object)) {
      RuleOwner rule;
      err = Edr_Obj_getGroupInlineStyleRule(document, child.object, &rule.rule);
      // A child without an inline rule gets a new, empty one, so the colour has somewhere to go.
      if (err == 0 && rule.rule == nullptr) err = Edr_StyleRule_create(&rule.rule);
      // If the child already names a colour, its rule is left as it was and the fetched one is
      // destroyed by RuleOwner at the end of the block.
      if (err == 0 && Edr_StyleRule_getProperty(rule.rule, Edr_Style_PropertyType_Color) == nullptr) {
        Edr_Style_Property p;
        Edr_Style_initialiseProperty(&p);
        err = Edr_Style_copyProperty(&p, colour);
        // The copy carries the id of the source property, so it is relabelled as the text colour
        // before it joins the rule.
        p.id = Edr_Style_PropertyType_Color;
        if (err == 0)
          err = add(rule.rule, &p);
        else
          Edr_Style_destroyProperty(&p);
        if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(document, child.object, rule.release());
      }
    }
    // The sibling is fetched before the current handle is released, because the lookup needs that
    // handle. After an error next stays null, so the loop ends and the Handle destructor finds
    // nothing to release twice.
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(document, child.object, &next);
    Edr_Obj_releaseHandle(document, child.object);
    child.object = next;
  }
  return err;
}

}  // namespace

long DrawingML_AutoShape_text(void *user, Edr_Object *group, Escher_Shape *shape, const Escher_Rect *rectangle,
                              int32_t rotation) {
  auto *builder = static_cast<Drawingml_Escher *>(user);
  if (builder == nullptr || shape == nullptr || rectangle == nullptr) return kBadArgument;
  // The reader's document takes precedence; the one in info is the fallback.
  Edr *document = builder->reader->document != nullptr ? builder->reader->document : builder->info->document;
  if (group == nullptr || !Edr_Obj_isGroup(document, group)) return kBadArgument;
  const auto *text = reinterpret_cast<const Drawingml_Escher_Text *>(shape->clientTextbox.data);
  // A shape without a text record is not an error: it returns 0 and gets no text group. The length
  // is tested before kind is read, so a short buffer is never read past its end.
  if (text == nullptr || shape->clientTextbox.length < sizeof(Drawingml_Escher_Text) ||
      text->kind != Drawingml_Escher_TextKind)
    return 0;

  // Releases the text group's handle on every return below.
  Handle child(document);
  if (long err = makeGroup(document, group, text, &child.object); err != 0) return err;

  // The box, its sides made positive, turned by a quarter for an odd text direction.
  Box box{rectangle->width < 0 ? rectangle->x + rectangle->width : rectangle->x,
          rectangle->height < 0 ? rectangle->y + rectangle->height : rectangle->y, std::abs(rectangle->width),
          std::abs(rectangle->height)};
  // d counts quarter turns from 0 to 3. A vertical flip starts it at 2; flow 1 or 4 goes one
  // quarter back, and flow 2 makes it odd. For example, a flipped shape with flow 1 gives (2 + 3)
  // % 4 = 1.
  int32_t d = (shape->flags & Escher_ShapeFlag_FlipV) != 0 ? 2 : 0;
  if (const Escher_PropertyEntry *flow = numberOf(shape, Drawingml_Escher_Prop_textFlow)) {
    if (flow->number == 1 || flow->number == 4) d = (d + 3) % 4;
    if (flow->number == 2) d |= 1;
  }
  if ((d & 1) != 0) {
    // Swapping the sides must keep the centre in place. A 400 by 200 box at (0, 0) has shift 100
    // and becomes 200 by 400 at (100, -100), still centred on (200, 100).
    const int32_t shift = (box.width - box.height) / 2;
    box.left += shift;
    box.top -= shift;
    std::swap(box.width, box.height);
  }

  // The insets {left, top, right, bottom} follow the text round by its direction.
  int32_t given[4];
  for (uint32_t i = 0; i < 4; ++i) {
    // Relies on the four inset property ids being consecutive, in the order left, top, right,
    // bottom.
    const Escher_PropertyEntry *e = numberOf(shape, Drawingml_Escher_Prop_textLeft + i);
    given[i] = e != nullptr ? int32_t(e->number) : kDefaultInsets[i];
  }
  int32_t inset[4];
  // With d = 1 the left inset comes from given[3], the bottom one, and the top inset from
  // given[0], the left one. Adding 4 keeps the index from going negative.
  for (int32_t i = 0; i < 4; ++i) inset[i] = given[(i + 4 - d) % 4];
  int32_t left = box.left, top = box.top, width = box.width, height = box.height;
  // Each axis takes its insets only if some room is left, otherwise both are dropped for that
  // axis. A width of 65536 with the defaults becomes 52430, while a width of 10000 is less than
  // 13106 and stays whole. The sum is made in 64 bits so that large insets cannot wrap.
  if (int64_t(inset[0]) + inset[2] < box.width) {
    left += inset[0];
    width -= inset[0] + inset[2];
  }
  if (int64_t(inset[1]) + inset[3] < box.height) {
    top += inset[1];
    height -= inset[1] + inset[3];
  }

  RuleOwner rule;
  long err = Edr_StyleRule_create(&rule.rule);
  if (err == 0) err = boxRule(builder, shape, rotation, d, width, height, rule.rule);
  // The rule is released only when this call is made; after an earlier error RuleOwner still
  // destroys it.
  if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(document, child.object, rule.release());
  if (err != 0) return err;
  Edr_Style_Property position;
  Edr_Style_initialiseProperty(&position);
  Edr_Style_setPropertyPosition(&position, Edr_Style_PropertyType_Position,
                                Edr_Style_PropertyValue_Kind_PositionedOrigins, left, top);
  if ((err = Edr_Primitive_style(document, child.object, Edr_InsertPosition_Before, nullptr, &position)) != 0)
    return err;

  if (text->body != nullptr) {
    const Ooxml_TagId p = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "p");
    // Only the body's direct paragraph children are processed, in document order and into the text
    // group, and the first failure stops the loop.
    for (uint32_t i = 0; i < text->body->childCount && err == 0; ++i)
      if (text->body->children[i]->tagId == p)
        err =
            DrawingML_processText(builder->info, text->theme, text->pageNumber, text->body->children[i], child.object);
    if (err != 0) return err;
  }
  // Looked up directly because numberOf would reject a property of the style kind. This step has
  // to follow the paragraphs, since it colours the groups already present under the text group;
  // those without a colour of their own then no longer fall back to the box's black.
  const Escher_PropertyEntry *colour =
      Escher_Properties_findProp(Drawingml_Escher_Prop_fontRefColor, shape->properties);
  if (colour != nullptr && colour->kind == Escher_PropKind_Style && colour->style != nullptr)
    err = colourChildren(document, child.object, colour->style);
  return err;
}
