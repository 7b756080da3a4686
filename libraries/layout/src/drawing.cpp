// Drawing layout: the walk over a drawing's shapes with the master slide's scheme, background and objects,
// placeholder texts, the shape property table, shape ids and anchor boxes, and inline-scaled drawings.
#include "layout/drawing.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/placeblock.h"
#include "layout/shape.h"
#include "layout/state.h"
#include "layout/texthooks.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/thread.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "sheets.h"
#include "text/ustrdict.h"
#include "wasp/bbox.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Lays out a drawing by walking its shapes, each into a display container of its own.
// Layout_Drawing_process builds a temporary context, processItem settles size and target
// container, and walkDrawing and walkPasses run up to three passes (scheme, background, objects),
// going into the master slide's drawing where the group's style names ask for it. For each shape
// the property table is cleared and refilled from its rules and its master shapes' rules, its
// anchor box is read, and the drawShape hook draws it. The context carries palette, style and
// table between these steps, so the order of passes matters.
constexpr int32_t kDocPptx = 332;
// Nothing could be laid out for an object: drawings take it as success.
constexpr long kNothingLaidOut = 4105;
constexpr int32_t kDocXlsx = 331;
constexpr int32_t kScaleOne = 0x10000;
constexpr char16_t kParagraphSeparator = 0x2029;
inline constexpr const char *kEditableKey = "VorlixConfig_docEditable";
inline constexpr const char *kPromptKey = "Vorlix_PowerpointEmptyPlaceholderText";
constexpr char16_t kDefaultPrompt[] = u"Select this paragraph to edit";

// One set of hooks shared by all documents, empty at start. Callers here test a hook for null
// before the call, so a missing one skips its step without an error.
Layout_DrawingHooks drawingHooks{};

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// Returns 0 when there is no document or no dictionary. hasStyleName and isObjectOfType treat 0 as
// matching nothing, so an unknown word does not match a group that has no type.
uint32_t findAtom(Edr *doc, const char *name) {
  const Ustrdict *dict = doc != nullptr ? Edr_Internal_getStringDictionary(doc) : nullptr;
  return dict != nullptr ? Ustrdict_findCharString(dict, name) : 0;
}

bool hasStyleName(Edr_Object *group, uint32_t atom) {
  if (atom == 0 || !isGroup(group)) return false;
  // The list of names ends with a 0 atom, and a group without names has a null list.
  for (const uint32_t *n = Edr_getGroupData(group)->styleNames; n != nullptr && *n != 0; ++n)
    if (*n == atom) return true;
  return false;
}

// The group's rule sets in order: the attribute rule, the attribute style rule, the inline style rule.
Edr_StyleRule *ruleSet(Edr_Object *group, int which) {
  if (!isGroup(group)) return nullptr;
  const Edr_GroupOptional *x = Edr_getGroupData(group)->extras;
  if (x == nullptr) return nullptr;
  return which == 0 ? x->attributeRule : which == 1 ? x->attributeStyleRule : x->inlineStyleRule;
}

const Edr_Style_Property *ruleProperty(Edr_Object *group, int which, int32_t id) {
  const Edr_StyleRule *rule = ruleSet(group, which);
  return rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
}

int32_t docType(Edr *doc) { return doc != nullptr ? Edr_Internal_docType(doc) : 0; }

// Adds a shape's container below the current one: into a group container's children, else at the end of
// the current chain.
void addContainer(DisplayCont *current, DisplayCont *container) {
  if (current == nullptr) return;
  if (current->kind == display_cont::kGroup) {
    // An empty group takes the container as the head of its children; later ones join that chain,
    // so shapes stay in the order in which they were walked.
    if (current->first.children == nullptr)
      current->first.children = container;
    else
      Layout_Container_add(current->first.children, container);
    return;
  }
  Layout_Container_add(current, container);
}

// The new container takes section, page and box from the base, or the largest box without one.
// drawChild later shrinks that box around what was really drawn.
long makeGroupContainer(Layout_DrawingContext *c, const DisplayCont *base, DisplayCont **out) {
  DisplayCont_Header h{};
  h.document = c->document;
  if (base != nullptr) {
    h.section = base->section;
    h.page = base->page;
    h.box = base->box;
  } else {
    h.box = *BoundingBox_getMax();
  }
  long err = Layout_Container_create(out, &h, nullptr);
  if (err == 0) (*out)->kind = display_cont::kGroup;
  return err;
}

// Marks every object below the container as the background's.
void markBackground(DisplayCont *chain) {
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects) {
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next)
        o->flags |= kLayout_DrawingBackgroundFlag;
    } else if (c->kind == display_cont::kGroup) {
      markBackground(c->first.children);
    } else if (c->kind == display_cont::kAlphaMask || c->kind == display_cont::kLuminosityMask) {
      // A mask container holds two chains, the masked children and the mask's own content, and
      // both need the flag.
      markBackground(c->first.children);
      markBackground(c->maskContent);
    }
  }
}

// Copies the property into its empty slot, or ORs a bit set's bits into a filled one when merging.
long takeProperty(Layout_DrawingProperties *t, const Edr_Style_Property *p, int merge) {
  int32_t id = p->id;
  // An id outside the table is passed over as success, so a rule holding such a property still
  // delivers its other ones.
  if (id < 0 || id >= kLayout_DrawingPropertySlots) return 0;
  // The first value to reach a slot wins, which is why rules are visited from the shape outwards
  // to its masters. Bit sets are the exception when merging: a slot holding 0x3 that meets 0x4
  // becomes 0x7.
  if (t->filled[id]) {
    if (merge && isCollection(id) && t->slots[id].value == V::Edr_Style_PropertyValue_Kind_Number &&
        p->value == V::Edr_Style_PropertyValue_Kind_Number)
      t->slots[id].data.number |= p->data.number;
    return 0;
  }
  if (Edr_Style_copyProperty(&t->slots[id], p) != 0) return layout_err::kNoMemory;
  t->filled[id] = 1;
  // Each id enters this list once, when its slot is filled, so clearDownProperties can empty the
  // table without scanning every slot.
  t->used[t->count++] = static_cast<uint16_t>(id);
  return 0;
}

struct RuleVisit {
  Layout_DrawingProperties *table;
  int merge;
  long err;
  // The default excludes nothing that would otherwise be taken, as takeProperty ignores negative
  // ids anyway.
  int32_t skip = -1;
};

long visitProperty(Edr_Style_Property *p, int, void *data, int *stop) {
  auto *v = static_cast<RuleVisit *>(data);
  if (p->id == v->skip) return 0;
  // The error is kept in the visit record because the callers read it from there and do not look
  // at the result of the iteration.
  v->err = takeProperty(v->table, p, v->merge);
  if (v->err != 0) *stop = 1;
  return v->err;
}

// The next shape whose rules a shape takes on: its placeholder's for Inherit, else the shape of the id.
Edr_Object *masterShapeOf(Layout_DrawingContext *c, Edr_Object *shape) {
  // The first rule set that holds the property decides. A value that is neither Inherit nor a
  // number ends the search with no master, even if a later rule set has a usable one.
  for (int which = 0; which < 3; ++which) {
    const Edr_Style_Property *p = ruleProperty(shape, which, P::Edr_Style_PropertyType_Drawing_hspMaster);
    if (p == nullptr) continue;
    if (p->value == V::Edr_Style_PropertyValue_Inherit) {
      Edr_Object *placeholder = nullptr;
      if (Edr_Drawing_Internal_parentPlaceholder(c->document, shape, &placeholder) != 0) return nullptr;
      return placeholder;
    }
    if (p->value == V::Edr_Style_PropertyValue_Kind_Number)
      return Edr_Drawing_findShapeInternal(c->document, static_cast<uint32_t>(p->data.number));
    return nullptr;
  }
  return nullptr;
}

void placeholderPrompt(WenaxContext *ctx, char16_t **owned, const char16_t **text) {
  *owned = nullptr;
  *text = u"";
  // Without a property store the document counts as editable and gets the default prompt. Any
  // setting other than 1 leaves the text empty.
  uint32_t editable = ctx != nullptr && ctx->properties != nullptr
                          ? Pal_Properties_getInt(ctx, ctx->properties, kEditableKey, 1)
                          : 1;
  if (editable != 1) return;
  *text = kDefaultPrompt;
  if (ctx != nullptr && ctx->properties != nullptr) {
    *owned = Pal_Properties_getString(ctx, ctx->properties, kPromptKey, kDefaultPrompt);
    // The text stays valid in every case, while the owned pointer is set only for a string the
    // caller must free. The default stands in when no string comes back.
    if (*owned != nullptr) *text = *owned;
  }
}

long applyString(Edr_Style_Context *style, int32_t id, const char16_t *text) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, id, const_cast<char16_t *>(text), static_cast<int64_t>(ustrlen(text)));
  return Edr_Style_applyProperty(style, &p);
}

// The slide number shown by a master-linked placeholder: the page's number in the document.
int32_t slideNumber(Layout_State *state) {
  // Pages count from 0 within their section: with 12 pages before the section and page 2 in it,
  // the number shown is 12 + 2 + 1 = 15. Without a page description it is 1.
  const Layout_PageDesc *d = state->pageDesc;
  if (d == nullptr) return 1;
  int32_t before = 0;
  if (state->document != nullptr) {
    layout_internal::SheetsUnlocked unlocked(state->document);
    before = Edr_Layout_countPagesToSectionStart(state->document, d->section);
  }
  return before + d->page + 1;
}

// The text of a "Date" property: after a leading "#" as it stands, else a date format number applied to
// the local time now.
char16_t *dateText(const char16_t *property) {
  if (property[0] == u'#') return ustrdup(property + 1);
  int style = 0;
  // Reading stops at the first character that is not a digit, so text without leading digits gives
  // style 0. The bound is tested before each step, so the largest result is 999999 and the
  // multiplication cannot overflow.
  for (const char16_t *p = property; *p >= u'0' && *p <= u'9' && style < 100000; ++p) style = style * 10 + (*p - u'0');
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  struct tm local{};
  if (Pal_localtime(&local, &now) == nullptr) return ustrdup(u"");
  return Time_formatMsDate(&local, style);
}

// The first drawn object below the shape, followed through groups of exactly one child.
Edr_Object *singleLeaf(Edr_Object *shape) {
  Edr_Object *o = shape;
  while (isGroup(o)) {
    Edr_Object *first = Edr_getFirstObjectInGroup(o);
    // An empty group, or one with two or more children, has no single leaf. storePlaceholderText
    // then leaves the shape without a prompt.
    if (first == nullptr || Edr_getNextObjectInGroup(first) != nullptr) return nullptr;
    o = first;
  }
  return o;
}

// Draws one child of a drawing as a shape in a container of its own.
long drawChild(Layout_DrawingContext *c, Edr_Object *child, bool recordId, bool background) {
  DisplayCont *container = nullptr;
  if (long err = makeGroupContainer(c, c->container, &container); err != 0) return err;
  uint32_t idAtom = 0;
  if (recordId) {
    // The container is not linked to anything yet, so a failure here or in the push below can
    // simply destroy it.
    if (long err = recordShapeIdIfAvailable(c->document, child, c->state, &idAtom); err != 0) {
      DisplayCont_destroy(container);
      return err;
    }
    container->shapeId = static_cast<int32_t>(idAtom);
  }
  Layout_ShapeFrame frame{};
  frame.context = c;
  frame.properties = &c->properties;
  frame.shape = child;
  frame.depth = 1;
  frame.recordIds = recordId ? 1 : 0;
  // The shape's stack starts with the outer container and the shape's own one. The stack borrows
  // both.
  Layout_ContainerEntry first = {c->container, nullptr, container, nullptr};
  if (long err = Layout_ContainerStack_push(&frame.stack, &first); err != 0) {
    DisplayCont_destroy(container);
    return err;
  }
  // From here on the container hangs in the tree, so a failure has to take it out of its chain
  // before it is destroyed.
  addContainer(c->container, container);
  long err = Shape_setupStyles(&frame);
  if (err == 0) {
    const BoundingBox &b = c->container != nullptr ? c->container->box : *BoundingBox_getMax();
    // Turned to y down; a box at the ends of the range (numbers set to extremes) is held to it.
    frame.area = {b.x0, pal::saturate32(-int64_t{b.y1}), b.x1, pal::saturate32(-int64_t{b.y0})};
    BoundingBox anchor;
    int client = 0;
    // An anchor box from the shape's properties replaces the whole area taken from the container.
    if (getShapeBox(&c->properties, &anchor, &client)) frame.area = anchor;
    if (c->inlineScale) {
      // The drawing stands on the line as a box of its size; the shape area follows where it went.
      int32_t wanted = c->smartArt;
      Edr_Object *firstChild = Edr_getFirstObjectInGroup(child);
      if (firstChild != nullptr && isObjectOfType(c->document, firstChild, "@SmartArt")) c->smartArt = 1;
      // This box is never displayed. It lends the drawing's size to the inline placement, which
      // works out where the drawing falls, and is destroyed once the result has been copied.
      Edr_Layout_StaticObject *box = Edr_Layout_StaticObject_create(c->state, LayoutObject_Box, c->drawing, nullptr, 0);
      if (box == nullptr) {
        err = layout_err::kNoMemory;
      } else {
        Layout_State *s = c->state;
        box->box = {0, 0, c->width, c->height};
        // Placement works on copies of the line's ends, so this trial does not use up room on the
        // current line.
        int32_t start = s->current.lineStartX, end = s->current.lineEndX;
        Layout_Utils_placeInlineObject(box, s->current.direction == V::Edr_Style_PropertyValue_Rtl, &start, &end, 0, 0);
        BoundingBox *area = nullptr;
        if (s->packer != nullptr) Packer_firstFreeArea(s->packer, &area, 0);
        bool inlineWrap = c->textWrapping == V::Edr_Style_PropertyValue_Inline;
        // With a free area, a drawing that is not wrapped inline, or a chart, is moved vertically
        // by the area's y1 and keeps its horizontal offset. In the remaining cases both offsets
        // are dropped and the box stays at its own coordinates.
        if (area != nullptr && (!inlineWrap || isObjectOfType(c->document, child, "chartStart"))) {
          box->offsetY = -area->y1;
        } else if (area == nullptr || inlineWrap) {
          box->offsetX = 0;
          box->offsetY = 0;
        }
        c->placedBox = {box->box.x0 + box->offsetX, box->box.y0 + box->offsetY, box->box.x1 + box->offsetX,
                        box->box.y1 + box->offsetY};
        // SmartArt outside xlsx keeps its own size and is only moved: an area of {10, 20, 110, 70}
        // with a placed origin of (300, -400) becomes {310, -380, 410, -330}. Other drawings take
        // the placed box itself as their area.
        if (c->smartArt && docType(c->document) != kDocXlsx) {
          frame.area.x0 += c->placedBox.x0;
          frame.area.x1 += c->placedBox.x0;
          frame.area.y0 += c->placedBox.y0;
          frame.area.y1 += c->placedBox.y0;
        } else {
          frame.area = c->placedBox;
        }
        Edr_Layout_StaticObject_destroy(box);
        // In a workbook the root container is widened to the right when the drawing reaches past
        // it; it is not made narrower here.
        if (docType(c->document) == kDocXlsx && s->rootContainer != nullptr && frame.area.x1 > s->rootContainer->box.x1)
          s->rootContainer->box.x1 = frame.area.x1;
      }
      // The flag may have been raised for this child alone, so the earlier value comes back before
      // the next one is drawn.
      c->smartArt = wanted;
    }
  }
  if (err == 0 && drawingHooks.drawShape != nullptr) err = drawingHooks.drawShape(&frame, kScaleOne, kScaleOne);
  // Success tightens the container's box, after marking the objects when this is a background; the
  // marking has to wait until drawing has created them. Running out of memory removes the
  // container again. Any other error is returned with the container still linked.
  if (err == 0) {
    if (background) markBackground(container->first.children);
    BoundingBox shrunk = container->box;
    Layout_Container_shrinkAroundChildren(container, &shrunk);
  } else if (err == layout_err::kNoMemory) {
    // The partial container goes with what it holds.
    if (c->container != nullptr && c->container->kind == display_cont::kGroup && c->container->first.children == container)
      c->container->first.children = container->next;
    else if (c->container != nullptr && c->container->kind == display_cont::kGroup)
      Layout_Container_remove(c->container->first.children, container);
    else
      Layout_Container_remove(c->container, container);
    container->next = nullptr;
    DisplayCont_destroy(container);
  }
  // Reached on success and failure alike. This frees the array of entries and leaves the
  // containers they point to alone.
  Layout_ContainerStack_free(&frame.stack);
  return err;
}

// The master slide's drawing group named by the group's style names, and which of its passes are asked for.
long masterOf(Layout_DrawingContext *c, Edr_Object *group, Edr_Object **master, bool *wantBackground,
              bool *wantObjects, bool *wantScheme) {
  *master = nullptr;
  *wantBackground = *wantObjects = *wantScheme = false;
  Edr_Object *slide = nullptr;
  bool named = false;
  for (const uint32_t *n = isGroup(group) ? Edr_getGroupData(group)->styleNames : nullptr; n != nullptr && *n != 0;
       ++n) {
    // The three known words switch passes on, and the first other name is taken as the master
    // slide's. A word missing from the dictionary has atom 0, which cannot match because the loop
    // ends at 0.
    if (*n == c->masterBackgroundAtom) {
      *wantBackground = true;
    } else if (*n == c->masterObjectsAtom) {
      *wantObjects = true;
    } else if (*n == c->masterSchemeAtom) {
      *wantScheme = true;
    } else if (!named) {
      // Set before the lookup, so later names are ignored even when the first one leads to no
      // slide.
      named = true;
      if (long err = Edr_Drawing_masterSlideFromName(c->document, *n, &slide); err != 0) return err;
    }
  }
  Edr_Object *drawingGroup = nullptr;
  if (slide != nullptr && c->drawingInfo != nullptr) {
    // What gets walked is not the slide but the first group in it that has the document's drawing
    // type.
    for (Edr_Object *k = Edr_getFirstObjectInGroup(slide); k != nullptr; k = Edr_getNextObjectInGroup(k))
      if (isGroup(k) && Edr_getGroupData(k)->groupType == c->drawingInfo->drawingTypeAtom) {
        drawingGroup = k;
        break;
      }
  }
  // A slide that names itself, or a slide whose master is being laid out already, lays out once.
  for (int32_t i = 0; i < c->walkDepth && drawingGroup != nullptr; ++i)
    if (c->walking[i] == drawingGroup) drawingGroup = nullptr;
  if (drawingGroup == group) drawingGroup = nullptr;
  // Without a usable master the requests are withdrawn. walkPasses relies on this: a request that
  // is still set means that the master is not null, and a cleared one makes the group use its own
  // palette and background.
  if (drawingGroup == nullptr) *wantBackground = *wantObjects = *wantScheme = false;
  *master = drawingGroup;
  return 0;
}

// Palette entries n to 2n − 1 become copies of the entries the colour map names.
void applyColourMap(Layout_DrawingContext *c, Edr_Object *group) {
  if (c->palette == nullptr) return;
  // A colour map override takes precedence over the plain map.
  const Edr_Style_Property *map = ruleProperty(group, 1, P::Edr_Style_PropertyType_Drawing_clrMapOverride);
  if (map == nullptr) map = ruleProperty(group, 1, P::Edr_Style_PropertyType_Drawing_clrMap);
  if (map == nullptr || map->value != V::Edr_Style_PropertyValue_Kind_Array) return;
  int64_t count = 0, size = 0;
  const void *items = Edr_Style_getPropertyArray(map, &count, &size);
  // The array's item size decides how it is read below: one and two byte items as unsigned, four
  // byte items as signed. Any other size leaves the palette unchanged.
  if (items == nullptr || count <= 0 || (size != 1 && size != 2 && size != 4)) return;
  Edr_Style_Color *colours = Edr_Style_Palette_colors(c->palette);
  int64_t n = count;
  for (int64_t i = 0; i < n; ++i) {
    int64_t index = size == 1   ? static_cast<const uint8_t *>(items)[i]
                    : size == 2 ? static_cast<const uint16_t *>(items)[i]
                                : static_cast<const int32_t *>(items)[i];
    // With 12 items, the first one holding 1 copies entry 1 to entry 12. Pairs whose source or
    // target falls outside the palette are skipped one by one, so a short palette is filled as far
    // as it goes.
    if (n + i >= c->palette->count || index < 0 || index >= c->palette->count) continue;
    colours[n + i] = colours[index];
  }
}

// Takes the group's own palette for the drawing.
long applyPalette(Layout_DrawingContext *c, Edr_Object *group) {
  const Edr_Style_Property *p = ruleProperty(group, 2, P::Edr_Style_PropertyType_WenaxPalette);
  if (p == nullptr || p->value != V::Edr_Style_PropertyValue_Kind_Palette) return 0;
  const Edr_Style_Palette *palette = Edr_Style_getPropertyPalette(p);
  if (palette == nullptr) return 0;
  Edr_Style_Palette *copy = nullptr;
  // The copy is made before the old palette is destroyed, so the context still holds a valid
  // palette if memory runs out.
  if (Edr_Style_Palette_copy(&copy, palette) != 0) return layout_err::kNoMemory;
  Edr_Style_Palette_destroy(c->palette);
  c->palette = copy;
  if (c->style == nullptr) return 0;
  // The style takes the same property, which keeps it in step with the palette held by the
  // context.
  return Edr_Style_applyProperty(c->style, p);
}

// Declared ahead because walkPasses and walkDrawing call each other whenever a master is entered.
long walkDrawing(Layout_DrawingContext *c, Edr_Object *group, int background, int objects, int scheme);

long walkPasses(Layout_DrawingContext *c, Edr_Object *group, int background, int objects, int scheme) {
  Edr_Object *master = nullptr;
  bool wantBackground = false, wantObjects = false, wantScheme = false;
  if (long err = masterOf(c, group, &master, &wantBackground, &wantObjects, &wantScheme); err != 0) return err;
  applyColourMap(c, group);
  // The scheme comes before background and objects so that both are drawn with the palette it
  // sets. It is taken either from the master's walk or from the group itself.
  if (scheme) {
    if (wantScheme) {
      if (long err = walkDrawing(c, master, 0, 0, 1); err != 0) return err;
    } else if (long err = applyPalette(c, group); err != 0) {
      return err;
    }
  }
  if (background) {
    if (wantBackground) {
      long err = walkDrawing(c, master, 1, 0, 0);
      // When the master supplies the background, the group's own background shape is not drawn. A
      // walk for the background alone ends here.
      if (!objects || err != 0) return err;
    } else {
      for (Edr_Object *k = Edr_getFirstObjectInGroup(group); k != nullptr; k = Edr_getNextObjectInGroup(k)) {
        if (!hasStyleName(k, c->backgroundAtom)) continue;
        // The flag is up just while this shape is drawn and is lowered before the error is looked
        // at, so a failure cannot leave it set. Only the first child named as background is used.
        c->drawingBackground = 1;
        long err = drawChild(c, k, true, true);
        c->drawingBackground = 0;
        if (err != 0) return err;
        break;
      }
    }
  }
  if (!objects) return 0;
  if (wantObjects) {
    // The master's objects are walked first, so their containers are added ahead of the group's
    // own shapes.
    if (long err = walkDrawing(c, master, 0, 1, 0); err != 0) return err;
  }
  // Ids of ordinary shapes are recorded only in a full walk. A master is walked one pass at a time
  // and an inline-scaled drawing skips the background pass, so their objects get no recorded id
  // here.
  bool allPasses = background && objects && scheme;
  int32_t n = 0;
  for (Edr_Object *k = Edr_getFirstObjectInGroup(group); k != nullptr; k = Edr_getNextObjectInGroup(k)) {
    // Gives other threads a turn after every 32nd child, which keeps a drawing with many shapes
    // from holding the processor.
    if ((++n & 31) == 0) Pal_Thread_allowYield();
    if (isGroup(k) && Edr_getManagerType(k) == Edr_ManagerType_PptxAnimation && drawingHooks.pptxAnimationPrepare != nullptr) {
      if (long err = drawingHooks.pptxAnimationPrepare(c->state, k); err != 0) return err;
    }
    if (!isGroup(k) || hasStyleName(k, c->backgroundAtom)) continue;
    int skip = 0;
    // Must run before drawChild, because it puts the placeholder's text into the shared style. It
    // also clears the prompt left by the previous shape.
    if (long err = storePlaceholderText(c, k, &skip); err != 0) return err;
    if (skip) continue;
    if (long err = drawChild(c, k, allPasses, false); err != 0) return err;
  }
  return 0;
}

long walkDrawing(Layout_DrawingContext *c, Edr_Object *group, int background, int objects, int scheme) {
  // Reaching the depth limit counts as success and adds nothing. It also keeps the index into the
  // walking array within bounds.
  if (group == nullptr || c->walkDepth >= kLayout_DrawingMaxMasterDepth) return 0;
  int32_t kept = c->masterLayer;
  // In a pptx document a walk that lacks any of the three passes is treated as the master layer,
  // where storePlaceholderText skips placeholders. The earlier value returns after the walk, also
  // on error.
  if ((!background || !objects || !scheme) && docType(c->document) == kDocPptx) c->masterLayer = 1;
  // The groups being walked form a stack that masterOf searches, so a master that leads back to
  // one of them is not entered again.
  c->walking[c->walkDepth++] = group;
  long err = walkPasses(c, group, background, objects, scheme);
  c->walkDepth--;
  c->masterLayer = kept;
  return err;
}

// The group n levels above the object.
Edr_Object *ancestor(Edr_Object *o, int n) {
  // Gives null when the object has fewer parents than asked for, which computedValue accepts.
  for (int i = 0; i < n && o != nullptr; ++i) o = Edr_getParentObject(o);
  return o;
}

// A value of the object's computed style; 0 when it cannot be made.
long computedValue(Edr *doc, Edr_Object *object, int32_t id, Edr_Style_Property *out) {
  Edr_Style_initialiseProperty(out);
  // A missing object leaves the property in its initial state, and the callers' tests on its kind
  // then fail as they should.
  if (object == nullptr) return 0;
  Edr_Style_Context *style = nullptr;
  if (long err = Edr_Style_Context_createFromObject(doc, &style, object); err != 0) return err;
  out->id = id;
  out->value = Edr_Style_getProperty(style, id, nullptr, out->data.bytes);
  Edr_Style_Context_destroy(style);
  return 0;
}

long processItem(Layout_State *state, const ObjInfo *item, Layout_DrawingContext *c) {
  Edr *doc = state->document;
  Edr_Object *drawingGroup = item->object;
  uint16_t display = Edr_Style_getProperty(item->style, P::Edr_Style_PropertyType_Display, nullptr, nullptr);
  // Both are needed for a drawing that stands in the line: direct drawing switched on in the state
  // and the inline scale display value.
  bool inlineScaled = state->drawingmlDirect && display == V::Edr_Style_PropertyValue_WenaxInlineScale;
  if (inlineScaled) {
    Edr_Style_Property size;
    if (long err = computedValue(doc, drawingGroup, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize, &size); err != 0)
      return err;
    if (size.value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
      c->width = size.data.position[0];
      c->height = size.data.position[1];
    }
    c->inlineScale = 1;
    // The text wrapping and the z-index are read from the object three levels up, not from the
    // drawing itself.
    Edr_Object *anchor = ancestor(drawingGroup, 3);
    Edr_Style_Property wrap;
    if (long err = computedValue(doc, anchor, P::Edr_Style_PropertyType_WenaxTextWrapping, &wrap); err != 0) return err;
    c->textWrapping = wrap.value;
    Edr_Object *first = Edr_getFirstObjectInGroup(drawingGroup);
    // An empty drawing ends here as success, before containers or flags of the state are touched.
    if (first == nullptr) return 0;
    if (isObjectOfType(doc, first, "@SmartArt")) c->smartArt = 1;
    if (isObjectOfType(doc, first, "contentPart")) {
      Edr_Style_Property z;
      if (long err = computedValue(doc, anchor, P::Edr_Style_PropertyType_Zindex, &z); err != 0) return err;
      // The separate ink container is used only when the z-index is a number other than 0.
      if (z.value == V::Edr_Style_PropertyValue_Kind_Number && z.data.number != 0) c->contentPart = 1;
    }
    if (c->textWrapping == V::Edr_Style_PropertyValue_Front || c->textWrapping == V::Edr_Style_PropertyValue_Inline) {
      if (state->secondContainer != nullptr) c->container = state->secondContainer;
      state->drawingmlDirectCompanion = 1;
    }
    if (c->contentPart) {
      // Ink above the text: its own container, over a display list of its box, folded to its z-order.
      if (long err = applyRules(&c->properties, c, drawingGroup, 0); err != 0) return err;
      BoundingBox box;
      int client = 0;
      if (!getShapeBox(&c->properties, &box, &client)) box = {0, 0, c->width, c->height};
      // The shared table was borrowed to find the ink's box. It is emptied so that nothing from
      // the group stays behind for the shapes.
      clearDownProperties(&c->properties);
      DisplayCont *outer = nullptr;
      if (long err = makeGroupContainer(c, state->rootContainer, &outer); err != 0) return err;
      addContainer(state->rootContainer, outer);
      Edr_Layout_List *list = Edr_Layout_List_create();
      if (list == nullptr) return layout_err::kNoMemory;
      // The shape box counts y downwards and the display list upwards, so a top edge of 50 becomes
      // -50.
      Wasp_Point at = {box.x0, -box.y0};
      long err = Layout_boxForCntr(state, list, drawingGroup, item->style, box.x1 - box.x0, box.y1 - box.y0, &at, outer);
      DisplayCont *inner = nullptr;
      if (err == 0) err = makeGroupContainer(c, outer, &inner);
      if (err == 0) {
        addContainer(outer, inner);
        // The shapes walked later go into this inner container and so land inside the ink's own
        // group.
        c->container = inner;
        Edr_Style_Property z;
        err = computedValue(doc, anchor, P::Edr_Style_PropertyType_Zindex, &z);
        Edr_Layout_List_foldZordering(list, Edr_Layout_ZOrderFromCssZIndex(z.data.number), 0);
      }
      if (err == 0 && state->secondaryList != nullptr) err = Edr_Layout_List_concatenate(state->secondaryList, list);
      Edr_Layout_List_destroyContent(list);
      Edr_Layout_List_destroy(list);
      // Checked after the list has been released, so a failure in any of the steps above does not
      // leak it.
      if (err != 0) return err;
    }
  }
  Edr_Layout_List *flow = inlineScaled ? state->inlineList : state->list;
  // A null result counts as out of memory only when the list has content, since an empty list has
  // nothing to gather.
  if (flow != nullptr && c->container != nullptr && Edr_Layout_List_aggregateZordered(flow, c->container) == nullptr &&
      Edr_Layout_List_hasContent(flow))
    return layout_err::kNoMemory;
  // An inline-scaled drawing leaves out the background pass.
  return inlineScaled ? processDrawing(c, drawingGroup, 0, 1, 1) : processDrawing(c, drawingGroup, 1, 1, 1);
}

}  // namespace

Layout_DrawingHooks *Layout_getDrawingHooks(void) { return &drawingHooks; }

long Layout_ContainerStack_push(Layout_ContainerStack *stack, const Layout_ContainerEntry *entry) {
  if (stack->count == stack->capacity) {
    // Room grows from 4 to 8 to 16 entries and so on. The stack's fields change only after the
    // allocation has succeeded, so a failed push leaves it as it was.
    int32_t room = stack->capacity < 4 ? 4 : stack->capacity * 2;
    auto *grown = static_cast<Layout_ContainerEntry *>(Pal_Mem_realloc(stack->entries, room * sizeof(Layout_ContainerEntry)));
    if (grown == nullptr) return layout_err::kNoMemory;
    stack->entries = grown;
    stack->capacity = room;
  }
  stack->entries[stack->count++] = *entry;
  return 0;
}

void Layout_ContainerStack_pop(Layout_ContainerStack *stack) {
  if (stack->count > 0) --stack->count;
}

void Layout_ContainerStack_free(Layout_ContainerStack *stack) {
  Pal_Mem_free(stack->entries);
  *stack = {};
}

// The result points into the table and holds until clearDownProperties runs, which happens before
// each shape. A null table, an id out of range and an empty slot all give null.
const Edr_Style_Property *Layout_Drawing_getProperty(const Layout_DrawingProperties *t, int32_t id) {
  if (t == nullptr || id < 0 || id >= kLayout_DrawingPropertySlots || !t->filled[id]) return nullptr;
  return &t->slots[id];
}

void clearDownProperties(Layout_DrawingProperties *t) {
  for (int32_t i = 0; i < t->count; ++i) {
    uint16_t id = t->used[i];
    Edr_Style_destroyProperty(&t->slots[id]);
    t->filled[id] = 0;
  }
  t->count = 0;
}

// Lists the properties whose number packs several flags. Where rules are merged, takeProperty
// joins their bits, so a shape can take some flags from itself and others from its master. A
// property missing from the list keeps its first value whole.
int isCollection(int32_t id) {
  switch (id) {
    case P::Edr_Style_PropertyType_Drawing_transformProps:
    case P::Edr_Style_PropertyType_Drawing_fLockAgainstGrouping:
    case P::Edr_Style_PropertyType_Drawing_fFitTextToShape:
    case P::Edr_Style_PropertyType_Drawing_gtextFStrikethrough:
    case P::Edr_Style_PropertyType_Drawing_pictureActive:
    case P::Edr_Style_PropertyType_Drawing_fFillOK:
    case P::Edr_Style_PropertyType_Drawing_fNoFillHitTest:
    case P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash:
    case P::Edr_Style_PropertyType_Drawing_fshadowObscured:
    case P::Edr_Style_PropertyType_Drawing_fPerspective:
    case P::Edr_Style_PropertyType_Drawing_3DObjProps:
    case P::Edr_Style_PropertyType_Drawing_3DStyleProps:
    case P::Edr_Style_PropertyType_Drawing_fBackground:
    case P::Edr_Style_PropertyType_Drawing_fCalloutLengthSpecified:
    case P::Edr_Style_PropertyType_Drawing_groupShapeProps:
    case P::Edr_Style_PropertyType_Drawing_relativeTransformProps:
    case P::Edr_Style_PropertyType_Drawing_unknownHTMLProps:
    case P::Edr_Style_PropertyType_Drawing_diagramProps:
    case P::Edr_Style_PropertyType_Drawing_leftLineProps:
    case P::Edr_Style_PropertyType_Drawing_topLineProps:
    case P::Edr_Style_PropertyType_Drawing_rightLineProps:
    case P::Edr_Style_PropertyType_Drawing_bottomLineProps:
    case P::Edr_Style_PropertyType_Drawing_webComponentProps:
    case P::Edr_Style_PropertyType_Drawing_inkProps:
    case P::Edr_Style_PropertyType_Drawing_signatureLineProps:
      return 1;
    default:
      return 0;
  }
}

long applyRules(Layout_DrawingProperties *t, Layout_DrawingContext *c, Edr_Object *shape, int merge) {
  // Master shapes that name each other (or themselves) are each visited once, and the walk is bounded.
  Edr_Object *visited[kLayout_DrawingMaxMasterSteps];
  int32_t steps = 0;
  Edr_Object *next = shape;
  int mergeNow = merge;
  while (next != nullptr && steps < kLayout_DrawingMaxMasterSteps) {
    for (int32_t i = 0; i < steps; ++i)
      if (visited[i] == next) return 0;
    visited[steps++] = next;
    RuleVisit visit{t, mergeNow, 0};
    // Within one shape the attribute rule goes first, so it wins over the attribute style rule,
    // and that one over the inline style rule.
    for (int which = 0; which < 3; ++which) {
      Edr_StyleRule *rule = ruleSet(next, which);
      if (rule == nullptr) continue;
      Edr_StyleRule_foreachProperty(rule, visitProperty, &visit);
      if (visit.err != 0) return visit.err;
    }
    next = masterShapeOf(c, next);
    // The caller's choice covers just the shape's own rules; bit sets from master shapes are
    // always merged in.
    mergeNow = 1;
  }
  return 0;
}

long Layout_Drawing_mergeRule(Layout_DrawingProperties *table, Edr_StyleRule *rule, int32_t skipId) {
  if (rule == nullptr) return 0;
  // Merges into what the table already holds: filled slots keep their value apart from bit sets,
  // and the property with the skipped id is left out.
  RuleVisit visit{table, 1, 0, skipId};
  Edr_StyleRule_foreachProperty(rule, visitProperty, &visit);
  return visit.err;
}

long Shape_setupStyles(Layout_ShapeFrame *frame) {
  // The table is shared by all shapes of the drawing, so values of the previous shape must go
  // first, as filled slots would otherwise win over this shape's own.
  clearDownProperties(frame->properties);
  return applyRules(frame->properties, frame->context, frame->shape, 1);
}

int isObjectOfType(Edr *doc, Edr_Object *object, const char *name) {
  if (!isGroup(object) || name == nullptr) return 0;
  uint32_t type = Edr_getGroupData(object)->groupType;
  uint32_t atom = findAtom(doc, name);
  // Both atoms must be non-zero, otherwise a group without a type would match a name the
  // dictionary does not know.
  return type != 0 && atom != 0 && type == atom ? 1 : 0;
}

int getShapeBox(const Layout_DrawingProperties *t, BoundingBox *box, int *fromClientAnchor) {
  auto from = [t](int32_t posId, int32_t sizeId) {
    // Starts from an invalid box, so a missing position is caught by the same test as a negative
    // size.
    BoundingBox b = *BoundingBox_getMinInvalid();
    const Edr_Style_Property *pos = Layout_Drawing_getProperty(t, posId);
    const Edr_Style_Property *size = Layout_Drawing_getProperty(t, sizeId);
    if (pos != nullptr && pos->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
      b.x0 = pos->data.position[0];
      b.y0 = pos->data.position[1];
      if (size != nullptr && size->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
        // A position of (100, 50) with a size of (200, 80) gives the box {100, 50, 300, 130}. The
        // sum is formed in 64 bits to avoid signed overflow.
        b.x1 = static_cast<int32_t>(int64_t{b.x0} + size->data.position[0]);
        b.y1 = static_cast<int32_t>(int64_t{b.y0} + size->data.position[1]);
      }
    }
    return b;
  };
  BoundingBox b = from(P::Edr_Style_PropertyType_Drawing_ChildAnchorPos, P::Edr_Style_PropertyType_Drawing_ChildAnchorSize);
  int client = 0;
  // The child anchor is preferred and the client anchor is the fallback. A box of zero width or
  // height passes the test. When both fail, the outputs are left untouched and the caller keeps
  // its own area.
  if (b.x0 > b.x1 || b.y0 > b.y1) {
    b = from(P::Edr_Style_PropertyType_Drawing_ClientAnchorPos, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize);
    if (b.x0 > b.x1 || b.y0 > b.y1) return 0;
    client = 1;
  }
  *box = b;
  if (fromClientAnchor != nullptr) *fromClientAnchor = client;
  return 1;
}

long recordShapeIdIfAvailable(Edr *doc, Edr_Object *shape, Layout_State *state, uint32_t *atom) {
  *atom = 0;
  if (!isGroup(shape)) return 0;
  const Edr_GroupOptional *x = Edr_getGroupData(shape)->extras;
  uint32_t id = x != nullptr ? x->id : 0;
  if (id == 0) return 0;
  const char16_t *tag = Edr_Internal_getW3CProperty(shape, u"SaveShapeTag");
  // The root of the shape tree is left out, so it reaches neither the hook nor the container's
  // shape id.
  if (tag != nullptr && ustrcmpchar(tag, "spTree") == 0) return 0;
  int group = tag != nullptr && ustrcmpchar(tag, "grpSp") == 0 ? 1 : 0;
  if (drawingHooks.pptxAnimationRecordShapeId != nullptr) {
    char *name = nullptr;
    if (long err = Edr_Internal_Dict_getCharString(doc, id, &name); err != 0) return err;
    long err = name != nullptr ? drawingHooks.pptxAnimationRecordShapeId(state, name, group) : 0;
    // Freed before the error is looked at, so the name is released either way. The atom is handed
    // out only once the hook has succeeded.
    Pal_Mem_free(name);
    if (err != 0) return err;
  }
  *atom = id;
  return 0;
}

long storePlaceholderText(Layout_DrawingContext *c, Edr_Object *shape, int *skip) {
  *skip = 0;
  const char16_t *id = Edr_Drawing_getPlaceholderId(c->document, shape);
  const char16_t *type = Edr_Drawing_getPlaceholderType(c->document, shape);
  if (c->style != nullptr) {
    // Cleared, not emptied: an empty prompt would stand in for the text of every shape that follows.
    Edr_Style_Property none;
    Edr_Style_initialiseProperty(&none);
    Edr_Style_setPropertyType(&none, P::Edr_Style_PropertyType_ClickHerePlaceholder, V::Edr_Style_PropertyValue_None);
    if (long err = Edr_Style_applyProperty(c->style, &none); err != 0) return err;
  }
  // A shape with neither a placeholder id nor a type is an ordinary one and is drawn as it stands.
  if (id == nullptr && type == nullptr) return 0;
  if (c->masterLayer) {
    *skip = 1;
    return 0;
  }
  // Placeholders without the "Master" prefix get the prompt, and only while they are empty,
  // meaning that their single text leaf starts with a paragraph separator.
  if (id == nullptr || ustrncmpchar(id, "Master", 6) != 0) {
    Edr_Object *leaf = singleLeaf(shape);
    if (leaf == nullptr || Edr_getObjectType(leaf) != Edr_ObjectType_Text) return 0;
    const Edr_TextData *text = Edr_getTextData(leaf);
    if (text == nullptr || text->count < 1 || text->characters[0] != kParagraphSeparator) return 0;
    char16_t *owned = nullptr;
    const char16_t *prompt = nullptr;
    placeholderPrompt(Edr_getWenaxContext(c->document), &owned, &prompt);
    long err = c->style != nullptr ? applyString(c->style, P::Edr_Style_PropertyType_ClickHerePlaceholder, prompt) : 0;
    Pal_Mem_free(owned);
    return err;
  }
  // The rest of the id names a property of the drawing, so "MasterSlideNumber" looks up
  // "SlideNumber". If the drawing lacks that property the shape is skipped.
  const char16_t *name = id + 6;
  const char16_t *value = Edr_Internal_getW3CProperty(c->drawing, name);
  if (value == nullptr) {
    *skip = 1;
    return 0;
  }
  char16_t *owned = nullptr;
  const char16_t *text = value;
  // For the slide number the property merely has to exist, as its value is replaced by the
  // computed number. A date is built from the value, and any other name shows the value itself.
  if (ustrcmpchar(name, "SlideNumber") == 0) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(slideNumber(c->state)));
    owned = ustrdupchar(digits);
    text = owned;
  } else if (ustrcmpchar(name, "Date") == 0) {
    owned = dateText(value);
    text = owned;
  }
  // Null here means that making the number or date string failed, since a missing property has
  // already returned above.
  if (text == nullptr) return layout_err::kNoMemory;
  long err = c->style != nullptr ? applyString(c->style, P::Edr_Style_PropertyType_WenaxFooterOdd, text) : 0;
  Pal_Mem_free(owned);
  return err;
}

long Layout_Drawing_getFillData(Edr *doc, const Layout_DrawingProperties *t, const uint8_t **metafile, Image **image,
                                uint64_t *metafileLength, int *shapeAnchored, const Edr_Style_Gradient **gradient,
                                int *tileEnabled, int32_t *tileSx, int32_t *tileSy, int32_t *tileTx, int32_t *tileTy) {
  auto number = [t](int32_t id, int32_t fallback) {
    const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
    return p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Number ? p->data.number : fallback;
  };
  // These outputs are cleared at the start, but the anchoring and tile outputs are written only
  // when they apply, so the caller has to set their defaults beforehand.
  if (metafile != nullptr) *metafile = nullptr;
  if (image != nullptr) *image = nullptr;
  if (metafileLength != nullptr) *metafileLength = 0;
  if (gradient != nullptr) *gradient = nullptr;
  // A shape without a fill type is handled as type 9, which takes the picture branch.
  int32_t type = number(P::Edr_Style_PropertyType_Drawing_fillType, 9);
  if (type == 2 || type == 3 || type == 9) {
    const Edr_Style_Property *blip = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_fillBlip);
    if (blip != nullptr && blip->value == V::Edr_Style_PropertyValue_Kind_Number && blip->data.number >= 1) {
      Image *found = nullptr;
      const uint8_t *data = nullptr;
      uint64_t length = 0;
      // The property counts pictures from 1 and the lookup from 0, so 3 asks for index 2. A value
      // below 1 means no picture.
      if (long err = Edr_Drawing_getBlip(doc, 0, blip->data.number - 1, &found, &data, &length); err != 0) return err;
      if (image != nullptr) *image = found;
      if (metafile != nullptr) *metafile = data;
      if (metafileLength != nullptr) *metafileLength = length;
      if ((found != nullptr || data != nullptr) && shapeAnchored != nullptr) {
        // Bit 5 says whether the fill turns with the shape, when its use bit 21 says it is set.
        int32_t hit = number(P::Edr_Style_PropertyType_Drawing_fNoFillHitTest, 0);
        int32_t tertiary = number(P::Edr_Style_PropertyType_Drawing_TertiaryOptions, 0);
        // A value of 0x200020 has bits 21 and 5 set and gives 1, while 0x200000 gives 0. If bit 21
        // is clear the tertiary options are asked in the same way, and if neither sets it the fill
        // turns with the shape.
        if (hit & (1 << 21))
          *shapeAnchored = (hit >> 5) & 1;
        else if (tertiary & (1 << 21))
          *shapeAnchored = (tertiary >> 5) & 1;
        else
          *shapeAnchored = 1;
      }
    }
  }
  // Types 2, 3 and 9 were handled as pictures above. Type 0 and negative types get neither a
  // picture nor a gradient.
  if (gradient != nullptr && (type == 1 || (type >= 4 && type <= 8) || type > 9)) {
    const Edr_Style_Property *g = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_WenaxGradient);
    if (g != nullptr) *gradient = Edr_Style_getPropertyGradient(g);
  }
  if (tileEnabled != nullptr && number(P::Edr_Style_PropertyType_Drawing_fillTileEnable, 0) != 0) {
    *tileEnabled = 1;
    if (tileSx != nullptr) *tileSx = number(P::Edr_Style_PropertyType_Drawing_fillTileSx, 0);
    if (tileSy != nullptr) *tileSy = number(P::Edr_Style_PropertyType_Drawing_fillTileSy, 0);
    if (tileTx != nullptr) *tileTx = number(P::Edr_Style_PropertyType_Drawing_fillTileTx, 0);
    if (tileTy != nullptr) *tileTy = number(P::Edr_Style_PropertyType_Drawing_fillTileTy, 0);
  }
  return 0;
}

long processDrawing(Layout_DrawingContext *c, Edr_Object *group, int background, int objects, int scheme) {
  return walkDrawing(c, group, background, objects, scheme);
}

long Layout_Drawing_process(Layout_State *state, const ObjInfo *item) {
  if (state == nullptr || item == nullptr || item->object == nullptr) return 0;
  // Zeroed memory matters: the property table starts with no filled slots, the walk at depth 0 and
  // the mode flags switched off.
  auto *c = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
  if (c == nullptr) return layout_err::kNoMemory;
  Edr *doc = state->document;
  c->render = state->engine;
  c->document = doc;
  c->drawingInfo = Edr_DrawingInfo_get(doc);
  c->state = state;
  c->style = item->style;
  c->drawing = item->object;
  c->container = state->rootContainer;
  // The atoms are looked up once per drawing, so the walk compares numbers instead of strings.
  c->shapeAtom = findAtom(doc, "Shape");
  c->backgroundAtom = findAtom(doc, "Background");
  c->masterBackgroundAtom = findAtom(doc, "MasterBackground");
  c->masterObjectsAtom = findAtom(doc, "MasterObjects");
  c->masterSchemeAtom = findAtom(doc, "MasterScheme");
  long err = 0;
  Edr_Style_Property palette;
  Edr_Style_initialiseProperty(&palette);
  palette.value = Edr_Style_getProperty(item->style, P::Edr_Style_PropertyType_WenaxPalette, nullptr, palette.data.bytes);
  // The context needs a copy of its own, because applyPalette destroys the palette it replaces and
  // the colour map writes into it.
  if (palette.value == V::Edr_Style_PropertyValue_Kind_Palette && palette.data.pointer != nullptr &&
      Edr_Style_Palette_copy(&c->palette, static_cast<const Edr_Style_Palette *>(palette.data.pointer)) != 0)
    err = layout_err::kNoMemory;
  if (err == 0) err = processItem(state, item, c);
  // Reached after success and failure alike, so the property table, the palette and the context
  // are released on both ways out.
  clearDownProperties(&c->properties);
  Edr_Style_Palette_destroy(c->palette);
  Pal_Mem_free(c);
  // Nothing laid out for a drawing is no failure of the flow.
  return err == kNothingLaidOut ? 0 : err;
}

namespace {

// Adapts the entry point to the block hook's signature; the margin is not used, and the state is
// passed on but not replaced.
long processBlockDrawing(Layout_State **state, const ObjInfo *item, Margin *) {
  return Layout_Drawing_process(*state, item);
}

}  // namespace

void Layout_installDrawing(void) {
  // Installs the shape hooks as well, then enters drawing layout for both block flow and text, so
  // a drawing takes the same path from either.
  Layout_installShapes();
  Layout_getHooks()->processDrawing = processBlockDrawing;
  Layout_getTextHooks()->processDrawing = Layout_Drawing_process;
}
