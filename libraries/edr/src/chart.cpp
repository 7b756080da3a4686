// Chart element groups: the twenty element types with their places in the tree, the rule builders that give
// an element its box, stroke, fill, text and marker, the appenders of its value primitives, the chart type
// word's predicates and the save data the workbook writers read back.
#include "edr/chart.h"

#include <atomic>
#include <cstring>

#include "document_internal.h"
#include "edr/edr-locks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/traverse.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "wasp/types.h"

namespace {

constexpr long kNoMemory = edr_err::kNoMemory;
constexpr long kBadState = edr_err::kBadState;
constexpr long kBadArgument = edr_err::kBadArgument;

// The position of a name is its element type, and kPlacements uses the same order, so a new type
// needs an entry at the same index in both tables. An initialiser list that is too short still
// compiles and leaves null names at the end.
constexpr const char16_t *kTypeNames[Edr_Chart_ElementTypeCount] = {
    u"chart",      u"plotarea",   u"title",      u"axistitle",  u"axisconfig", u"typespecific", u"series",
    u"seriesname", u"category",   u"colour",     u"colourlist", u"marker",     u"reference",    u"legend",
    u"pattern",    u"3dspecific", u"startangle", u"explosion",  u"datapoint",  u"datalabels"};

// Where an element may go: the type its parent must have (NotAnElement: any group) and how many one parent
// may hold (0: any number).
struct Placement {
  // Compared with the type of the direct parent only; a matching grandparent does not count.
  int32_t parent;
  // Counted among the parent's direct children, so two charts may each hold a full set.
  int32_t most;
};
// Read by index next to kTypeNames: entry 3, the axis title, must sit directly in a chart, and a
// third one in the same chart is refused. The last entry, the data labels, may go into any group
// but only once in each.
constexpr Placement kPlacements[Edr_Chart_ElementTypeCount] = {
    {Edr_Chart_NotAnElement, 0},       {Edr_Chart_Element_Chart, 1},  {Edr_Chart_Element_Chart, 1},
    {Edr_Chart_Element_Chart, 2},      {Edr_Chart_Element_Chart, 0},  {Edr_Chart_Element_Chart, 0},
    {Edr_Chart_Element_Chart, 0},      {Edr_Chart_Element_Series, 1}, {Edr_Chart_Element_Series, 1},
    {Edr_Chart_Element_ColourList, 0}, {Edr_Chart_Element_Series, 1}, {Edr_Chart_Element_Series, 1},
    {Edr_Chart_NotAnElement, 0},       {Edr_Chart_Element_Chart, 1},  {Edr_Chart_NotAnElement, 0},
    {Edr_Chart_Element_Chart, 1},      {Edr_Chart_Element_Chart, 1},  {Edr_Chart_Element_Chart, 1},
    {Edr_Chart_Element_Chart, 0},      {Edr_Chart_NotAnElement, 1}};

// Shared by the whole process, not kept per document, and atomic because it can be set while
// another thread builds a rule. While it is null, a gradient description is not turned into a
// gradient.
std::atomic<Edr_Chart_GradientMakerFn> gradientMaker{nullptr};

// A failed lookup and a group without a type both come back as 0, so callers must treat 0 as no
// type at all.
uint32_t groupTypeOf(Edr *document, Edr_Object *group) {
  uint32_t atom = 0;
  if (Edr_Obj_getGroupType(document, group, &atom) != 0) return 0;
  return atom;
}

// The atom of a type's name without interning it; 0 when the name is not in the dictionary.
uint32_t findAtom(Edr *document, int32_t type) {
  uint32_t atom = 0;
  if (Edr_Dict_findString(document, kTypeNames[type], &atom) != 0) return 0;
  return atom;
}

// Costs up to twenty dictionary lookups a call, which is what the type cache saves. The atom must
// not be 0: findAtom also gives 0 for a name the dictionary lacks, so 0 would match the first such
// name.
int32_t typeOfAtom(Edr *document, uint32_t atom) {
  for (int32_t n = 0; n < Edr_Chart_ElementTypeCount; n++)
    if (findAtom(document, n) == atom) return n;
  return Edr_Chart_NotAnElement;
}

// Counts parent's children that are groups of the atom, stopping at limit.
int countChildrenOfType(Edr *document, Edr_Object *parent, uint32_t atom, int limit) {
  int found = 0;
  Edr_Object *child = nullptr;
  // A failure to read the children counts as no children.
  if (Edr_Obj_getFirstChild(document, parent, &child) != 0) return 0;
  while (child != nullptr && found < limit) {
    if (Edr_Obj_isGroup(document, child) && groupTypeOf(document, child) == atom) found++;
    Edr_Object *next = nullptr;
    // The sibling is fetched while the child's handle is still held; releasing first would leave
    // the lookup with an object that nothing keeps alive.
    long err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = err == 0 ? next : nullptr;
  }
  // Reaching the limit ends the loop with the next sibling already claimed. With limit 1 and a
  // match on the first child, the second child's handle is given back here.
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  return found;
}

// Whether parent or one of its ancestors is a group of the atom.
bool insideType(Edr *document, Edr_Object *parent, uint32_t atom) {
  Edr_Object *object = nullptr;
  // Claims the starting object a second time, so that the loop can release every object it visits
  // in the same way without using up the caller's own handle.
  if (Edr_Obj_claimHandle(document, parent, &object) != 0) return false;
  while (object != nullptr) {
    bool hit = Edr_Obj_isGroup(document, object) && groupTypeOf(document, object) == atom;
    Edr_Object *up = nullptr;
    // On a hit the parent is not fetched, so the early return has no second handle to give back.
    long err = hit ? 0 : Edr_Obj_getParent(document, object, &up);
    Edr_Obj_releaseHandle(document, object);
    if (hit) return true;
    object = err == 0 ? up : nullptr;
  }
  return false;
}

// Takes over the property: whatever it owns is destroyed here whether or not the rule accepted it,
// which works because the rule keeps its own copy. Callers must not use or destroy the property
// afterwards.
long addProperty(Edr_StyleRule *rule, Edr_Style_Property &property) {
  long err = Edr_StyleRule_addProperty(rule, &property);
  Edr_Style_destroyProperty(&property);
  return err;
}

// Adds the property that set makes.
template <class Set>
long addMade(Edr_StyleRule *rule, Set set) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  set(&p);
  return addProperty(rule, p);
}

long addValue(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  return addMade(rule, [&](Edr_Style_Property *p) { Edr_Style_setPropertyType(p, id, value); });
}

long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  return addMade(rule, [&](Edr_Style_Property *p) { Edr_Style_setPropertyLength(p, id, length); });
}

long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  return addMade(rule, [&](Edr_Style_Property *p) { Edr_Style_setPropertyNumber(p, id, number); });
}

long addColour(Edr_StyleRule *rule, int32_t id, const Edr_Style_Color *colour) {
  return addMade(rule, [&](Edr_Style_Property *p) { Edr_Style_setPropertyColor(p, id, colour); });
}

// Adds a copy of the gradient as WenaxGradient.
long addGradient(Edr_StyleRule *rule, const Edr_Style_Gradient *gradient) {
  // The caller keeps its gradient. The copy belongs to the property once it is set, and goes when
  // addProperty destroys that property.
  Edr_Style_Gradient *copy = nullptr;
  // Every failure of the copy is reported as lack of memory, whatever code it gave.
  if (Edr_Style_Gradient_copy(&copy, gradient) != 0 || copy == nullptr) return kNoMemory;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyGradient(&p, copy);
  return addProperty(rule, p);
}

// Uses up the property on success and on failure, like addProperty, but puts it into the tree as a
// style object instead of into a rule. Repeated calls therefore leave the values as children in
// call order.
long appendStyle(Edr *document, Edr_Object *group, Edr_Style_Property &property) {
  long err = Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &property);
  Edr_Style_destroyProperty(&property);
  return err;
}

// Appends the property that set makes as group's last child.
template <class Set>
long appendMade(Edr *document, Edr_Object *group, Set set) {
  // Checked before the setter runs, so on this path nothing has been handed to a property yet and
  // whatever the setter captured still belongs to the caller.
  if (document == nullptr || group == nullptr) return kBadArgument;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  set(&p);
  return appendStyle(document, group, p);
}

struct IndexWalk {
  uint32_t atom;
  Edr_Chart_Index *list;
  // Kept apart from the walk's own result, because the callback ends the walk through its stop
  // flag and returns 0. Edr_Chart_indexGroups reads it afterwards.
  long error;
};

// Works directly on the object records, so the walk has to run under the document's read lock.
long indexPre(Edr *, Edr_Object *object, int *stop, int *, void *data) {
  auto *walk = static_cast<IndexWalk *>(data);
  if (!edrIsGroup(object) || edrGroupData(object)->groupType != walk->atom) return 0;
  auto *entry = static_cast<Edr_Chart_Index *>(Pal_Mem_malloc(sizeof(Edr_Chart_Index)));
  if (entry == nullptr) {
    walk->error = kNoMemory;
    *stop = 1;
    return 0;
  }
  // The entry takes no reference on the group. The list is good only as long as something else
  // keeps its groups alive.
  entry->group = object;
  // Each match goes to the front, so the list runs against the walk: groups met as A, B, C are
  // listed as C, B, A.
  entry->next = walk->list;
  walk->list = entry;
  return 0;
}

}  // namespace

const char16_t *Edr_Chart_getTypeName(int32_t type) {
  // Both ends of the range are tested because the type is signed; a negative value such as a
  // non-element gives null instead of reading before the table.
  return type >= 0 && type < Edr_Chart_ElementTypeCount ? kTypeNames[type] : nullptr;
}

// For kind 1 the record takes over the text and frees it when destroyed. When null comes back
// nothing was taken, and the text is still the caller's.
Edr_Chart_SaveData *Edr_Chart_SaveData_create(int32_t kind, char16_t *text, int32_t value) {
  auto *record = static_cast<Edr_Chart_SaveData *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_SaveData)));
  if (record == nullptr) return nullptr;
  record->kind = kind;
  record->text = text;
  record->value = value;
  return record;
}

char *Edr_Chart_SaveData_dump(void *, Edr_Object *) {
  static constexpr char kName[] = "Edr_Chart_SaveData";
  // The result is an allocated copy of the fixed name, not the static array, so it can be freed
  // like any other block. The size includes the terminator.
  auto *copy = static_cast<char *>(Pal_Mem_malloc(sizeof kName));
  if (copy != nullptr) std::memcpy(copy, kName, sizeof kName);
  return copy;
}

void Edr_Chart_SaveData_destroy(void *data) {
  auto *record = static_cast<Edr_Chart_SaveData *>(data);
  if (record == nullptr) return;
  // Only kind 1 owns its text; for another kind the pointer is left alone and must be released by
  // whoever owns it.
  if (record->kind == 1) Pal_Mem_free(record->text);
  Pal_Mem_free(record);
}

// Adds an element only if three tests pass: no enclosing element of the same type, room left among
// the parent's children, and the right type of parent. Each refusal gives kBadState and leaves the
// tree unchanged.
long Edr_Chart_addObject(Edr *document, Edr_Object *parent, int32_t type, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (document == nullptr || parent == nullptr) return kBadArgument;
  if (type < 0 || type >= Edr_Chart_ElementTypeCount) return kBadState;
  uint32_t atom = 0;
  // Interned before the tests, since they compare atoms. A refused element can therefore still
  // leave its name in the dictionary.
  long err = Edr_Dict_addString(document, kTypeNames[type], &atom);
  if (err != 0) return err;
  // The search starts at the parent itself, so a chart is refused directly inside a chart as well
  // as at any depth below one.
  if (insideType(document, parent, atom)) return kBadState;
  const Placement &place = kPlacements[type];
  // Passing the maximum as the limit ends the count as soon as the answer is known: for a plot
  // area, the first one found is enough to refuse.
  if (place.most != 0 && countChildrenOfType(document, parent, atom, place.most) >= place.most) return kBadState;
  if (place.parent != Edr_Chart_NotAnElement && Edr_Chart_getObjectType(document, parent, nullptr) != place.parent)
    return kBadState;
  return Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, atom, out);
}

int32_t Edr_Chart_getObjectType(Edr *document, Edr_Object *group, Edr_Chart_TypeCache **cache) {
  if (document == nullptr || group == nullptr || !Edr_Obj_isGroup(document, group)) return Edr_Chart_NotAnElement;
  uint32_t atom = groupTypeOf(document, group);
  // An atom of 0 must stop here, because it would match any name the dictionary lacks, in the
  // direct search and in the cache alike.
  if (atom == 0 || !Edr_hasStringDictionary(document)) return Edr_Chart_NotAnElement;
  if (cache == nullptr) return typeOfAtom(document, atom);
  // Built on the first call and then reused, so one cache serves one document. It holds the atoms
  // as they were at that moment; a name not yet interned is stored as 0.
  if (*cache == nullptr) {
    auto *made = static_cast<Edr_Chart_TypeCache *>(Pal_Mem_malloc(sizeof(Edr_Chart_TypeCache)));
    // Without memory for the cache the answer is still found by the direct search, and the next
    // call tries again to build one.
    if (made == nullptr) return typeOfAtom(document, atom);
    for (int32_t n = 0; n < Edr_Chart_ElementTypeCount; n++) made->atoms[n] = findAtom(document, n);
    *cache = made;
  }
  for (int32_t n = 0; n < Edr_Chart_ElementTypeCount; n++)
    if ((*cache)->atoms[n] == atom) return n;
  return Edr_Chart_NotAnElement;
}

// The caller owns the cache that Edr_Chart_getObjectType left in its pointer. That pointer is not
// cleared here and must not be passed on again.
void Edr_Chart_destroyTypeCache(Edr_Chart_TypeCache *cache) { Pal_Mem_free(cache); }

long Edr_Chart_indexGroups(Edr *document, Edr_Chart_Index **list, int32_t type) {
  if (document == nullptr || list == nullptr) return kBadArgument;
  if (type < 0 || type >= Edr_Chart_ElementTypeCount) return kBadState;
  // Frees what the caller's list held before, so the pointer must be null or come from an earlier
  // call; an uninitialised one would be followed.
  Edr_Chart_destroyIndex(list);
  uint32_t atom = findAtom(document, type);
  // A name that was never interned cannot be the type of a group, so the result is success with an
  // empty list and no walk.
  if (atom == 0) return 0;
  IndexWalk walk{atom, nullptr, 0};
  long err = 0;
  {
    DocReadLock lock(document);
    err = Edr_traverse(document, indexPre, nullptr, &walk, 1, document->root);
  }
  // The walk's own failure comes first; the callback's lack of memory counts only when the walk
  // itself reports none.
  if (err == 0) err = walk.error;
  if (err != 0) {
    // A partial list is never handed out: the caller's list stays null after a failure.
    Edr_Chart_destroyIndex(&walk.list);
    return err;
  }
  *list = walk.list;
  return 0;
}

// Leaves the caller's head null, so calling it again on the same list does nothing.
void Edr_Chart_destroyIndex(Edr_Chart_Index **list) {
  if (list == nullptr) return;
  while (*list != nullptr) {
    Edr_Chart_Index *next = (*list)->next;
    Pal_Mem_free(*list);
    *list = next;
  }
}

Edr_Object *Edr_Chart_findSheetAtIndex(Edr *document, int32_t section) {
  Edr_Object *sheet = Edr_getSectionGroup(document, section);
  if (sheet == nullptr) return nullptr;
  Edr_Object *found = nullptr;
  {
    DocReadLock lock(document);
    // Accepts one exact shape: the sheet's first child is a style, its second child a group, and
    // that group's first child the chart. Anything else gives null, even when a chart lies
    // elsewhere in the sheet.
    Edr_Object *first = edrIsGroup(sheet) ? edrGroupData(sheet)->firstChild : nullptr;
    Edr_Object *second = first != nullptr ? first->next : nullptr;
    if (first != nullptr && edrTypeOf(first) == Edr_ObjectType_Style && edrIsGroup(second)) {
      Edr_Object *chart = edrGroupData(second)->firstChild;
      uint32_t atom = findAtom(document, Edr_Chart_Element_Chart);
      if (edrIsGroup(chart) && atom != 0 && edrGroupData(chart)->groupType == atom) found = chart;
    }
  }
  // Only the sheet's handle was claimed. The chart is returned without a claim, so the caller must
  // not release it and can use it only while the tree keeps it.
  Edr_Obj_releaseHandle(document, sheet);
  return found;
}

long Edr_Chart_emitContainer(Edr_Object **out, Edr *document, Edr_Object *parent, const BoundingBox *box,
                             int positioned) {
  if (out == nullptr || document == nullptr || box == nullptr) return kBadArgument;
  *out = nullptr;
  if (parent == nullptr) return kBadState;
  if (positioned) {
    // Goes into the parent as a style object ahead of the new group. Only the box's top left
    // corner is used; its size plays no part here.
    long err = appendMade(document, parent, [&](Edr_Style_Property *p) {
      Edr_Style_setPropertyPosition(p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                    box->x0, box->y0);
    });
    if (err != 0) return err;
  }
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  err = addValue(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  if (err == 0) err = addValue(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
  Edr_Object *group = nullptr;
  // Type 0 makes a plain group, which Edr_Chart_getObjectType reports as not an element.
  if (err == 0) err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &group);
  if (err != 0) {
    // Up to this point the rule belongs to this method. Once passed to
    // Edr_Obj_setGroupInlineStyleRule it is no longer destroyed here.
    Edr_StyleRule_destroy(rule);
    return err;
  }
  err = Edr_Obj_setGroupInlineStyleRule(document, group, rule);
  if (err != 0) {
    Edr_Obj_releaseHandle(document, group);
    return err;
  }
  *out = group;
  return 0;
}

// Null is accepted and turns the conversion of descriptions off again.
void Edr_Chart_setGradientMaker(Edr_Chart_GradientMakerFn maker) { gradientMaker.store(maker); }

long Edr_Chart_configureObjectVisibility(Edr_StyleRule *rule, int visible) {
  if (rule == nullptr) return kBadArgument;
  return addValue(rule, Edr_Style_PropertyType_Display,
                  visible ? Edr_Style_PropertyValue_Block : Edr_Style_PropertyValue_None);
}

long Edr_Chart_configureObjectWidthAndHeight(Edr_StyleRule *rule, const BoundingBox *box) {
  if (rule == nullptr || box == nullptr) return kBadArgument;
  // Takes the difference of the edges as it stands: x0 of 100 and x1 of 350 give a width of 250,
  // while swapped edges give a negative one.
  long err = addLength(rule, Edr_Style_PropertyType_Width, box->x1 - box->x0);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Height, box->y1 - box->y0);
  return err;
}

long Edr_Chart_configureObjectAsBox(Edr_StyleRule *rule, const BoundingBox *box, const Edr_Style_Color *stroke,
                                    const Edr_Style_Color *fill, const Escher_GradientDesc *description,
                                    const uint32_t *palette) {
  if (rule == nullptr || box == nullptr) return kBadArgument;
  // Each step runs only if the one before succeeded, but properties already added stay in the rule
  // after a failure. A caller that gets an error should drop the rule.
  long err = addLength(rule, Edr_Style_PropertyType_Left, box->x0);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Top, box->y0);
  if (err == 0) err = Edr_Chart_configureObjectWidthAndHeight(rule, box);
  if (err == 0) err = Edr_Chart_configureObjectStrokeAndFill(rule, stroke, fill, description, nullptr, palette);
  return err;
}

long Edr_Chart_configureObjectStrokeAndFill(Edr_StyleRule *rule, const Edr_Style_Color *stroke,
                                            const Edr_Style_Color *fill, const Escher_GradientDesc *description,
                                            const Edr_Style_Gradient *gradient, const uint32_t *palette) {
  if (rule == nullptr) return kBadArgument;
  // Shading outranks a plain fill when the style is chosen. Stroke with fill gives
  // FilledAndStroked; stroke, fill and a description give GradientFilledAndStroked; no stroke,
  // fill or shading gives None.
  const bool shaded = description != nullptr || gradient != nullptr;
  const bool filled = fill != nullptr || shaded;
  uint16_t style = Edr_Style_PropertyValue_None;
  long err = 0;
  if (stroke != nullptr) {
    err = addColour(rule, Edr_Style_PropertyType_WenaxStrokeColor, stroke);
    style = shaded   ? Edr_Style_PropertyValue_GradientFilledAndStroked
            : filled ? Edr_Style_PropertyValue_FilledAndStroked
                     : Edr_Style_PropertyValue_Stroked;
  } else {
    style = shaded   ? Edr_Style_PropertyValue_GradientFilled
            : filled ? Edr_Style_PropertyValue_Filled
                     : Edr_Style_PropertyValue_None;
  }
  if (err == 0) err = addValue(rule, Edr_Style_PropertyType_WenaxPathStyle, style);
  // The plain colour is added even when a gradient chose the style, so the rule can carry both.
  if (err == 0 && fill != nullptr) err = addColour(rule, Edr_Style_PropertyType_BackgroundColor, fill);
  Edr_Chart_GradientMakerFn maker = gradientMaker.load();
  if (err == 0 && description != nullptr && maker != nullptr) {
    Edr_Style_Gradient *made = nullptr;
    err = maker(description, palette, &made);
    if (err == 0 && made != nullptr) err = addGradient(rule, made);
    // addGradient stored a copy, so the maker's gradient is released here in every case, including
    // when none was made.
    Edr_Style_Gradient_destroy(made);
  }
  if (err == 0 && gradient != nullptr) err = addGradient(rule, gradient);
  return err;
}

// Fills the rule and gives the group its text, but does not attach the rule to the group; that is
// left to the caller.
long Edr_Chart_configureObjectAsText(Edr *document, Edr_Object *group, Edr_StyleRule *rule, const BoundingBox *box,
                                     const Edr_Style_Color *stroke, const Edr_Style_Color *fill,
                                     const Escher_GradientDesc *description, const uint32_t *palette,
                                     uint16_t textAlign, uint16_t verticalAlign, int32_t fontSize, int32_t rotation,
                                     const Edr_Style_Color *colour, const char16_t *text) {
  if (document == nullptr || group == nullptr || rule == nullptr || box == nullptr || colour == nullptr ||
      text == nullptr)
    return kBadArgument;
  long err = Edr_Chart_configureObjectAsBox(rule, box, stroke, fill, description, palette);
  if (err == 0) err = addValue(rule, Edr_Style_PropertyType_TextAlign, textAlign);
  if (err == 0) err = addValue(rule, Edr_Style_PropertyType_VerticalAlign, verticalAlign);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_FontSize, fontSize);
  if (err == 0) err = addNumber(rule, Edr_Style_PropertyType_WenaxCellRotation, rotation);
  if (err == 0) err = addColour(rule, Edr_Style_PropertyType_Color, colour);
  // Done last, so that a failure while building the rule leaves the group without a new text
  // child.
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, nullptr, text, ustrlen(text));
  return err;
}

long Edr_Chart_configureObjectAsMarker(Edr_StyleRule *rule, int32_t style, const Edr_Style_Color *colour) {
  if (rule == nullptr || colour == nullptr) return kBadArgument;
  // The property holds sixteen bits, so a style outside that range would lose its upper part.
  long err = addValue(rule, Edr_Style_PropertyType_Marks, static_cast<uint16_t>(style));
  if (err == 0) err = addColour(rule, Edr_Style_PropertyType_Color, colour);
  return err;
}

long Edr_Chart_configureObjectAsPattern(Edr_StyleRule *rule, int32_t index, const Edr_Style_Color *fill,
                                        const Escher_GradientDesc *description, const Edr_Style_Color *stroke,
                                        const uint32_t *palette) {
  if (rule == nullptr) return kBadArgument;
  // The pattern's index travels as a number in the Content property; the paint then follows the
  // same path as for a box.
  long err = addNumber(rule, Edr_Style_PropertyType_Content, index);
  if (err == 0) err = Edr_Chart_configureObjectStrokeAndFill(rule, stroke, fill, description, nullptr, palette);
  return err;
}

long Edr_Chart_configureLength(Edr_StyleRule *rule, int32_t property, int32_t length) {
  if (rule == nullptr) return kBadArgument;
  return addLength(rule, property, length);
}

long Edr_Chart_appendObjectNumber(Edr *document, Edr_Object *group, int32_t property, int32_t value) {
  return appendMade(document, group, [&](Edr_Style_Property *p) { Edr_Style_setPropertyNumber(p, property, value); });
}

long Edr_Chart_appendObjectLength(Edr *document, Edr_Object *group, int32_t property, int32_t value) {
  return appendMade(document, group, [&](Edr_Style_Property *p) { Edr_Style_setPropertyLength(p, property, value); });
}

long Edr_Chart_appendObjectDouble(Edr *document, Edr_Object *group, int32_t property, double value) {
  // Tested here although appendMade tests it too: its early return would come after the allocation
  // and leave the number with no owner.
  if (document == nullptr || group == nullptr) return kBadArgument;
  auto *held = static_cast<double *>(Pal_Mem_malloc(sizeof(double)));
  if (held == nullptr) return kNoMemory;
  *held = value;
  // The property holds a pointer to the number, not the number itself, hence the allocated copy.
  // It belongs to the property from here on and goes with it in appendStyle.
  return appendMade(document, group, [&](Edr_Style_Property *p) { Edr_Style_setPropertyDouble(p, property, held); });
}

long Edr_Chart_appendObjectEnum(Edr *document, Edr_Object *group, int32_t property, uint16_t value) {
  return appendMade(document, group, [&](Edr_Style_Property *p) { Edr_Style_setPropertyType(p, property, value); });
}

long Edr_Chart_appendObjectString(Edr *document, Edr_Object *group, int32_t property, const char16_t *text) {
  if (document == nullptr || group == nullptr) return kBadState;
  // A null text is stored as an empty string, so the property is present either way. The caller
  // keeps its own text.
  char16_t *copy = ustrdup(text != nullptr ? text : u"");
  if (copy == nullptr) return kNoMemory;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, property, copy, static_cast<int64_t>(ustrlen(copy)));
  return appendStyle(document, group, p);
}

// Both low bits must be set: a word ending in binary 11 is a bar chart, one ending in 10 or 01 is
// not.
int Edr_Chart_isBarChart(uint32_t word) { return (word & 3) == 3 ? 1 : 0; }
int Edr_Chart_isStacked(uint32_t word) { return (word & Edr_Chart_Flag_Stacked) != 0 ? 1 : 0; }
int Edr_Chart_isPercentStacked(uint32_t word) {
  // Compared with the whole flag and not with zero, so a word that has only some of the flag's
  // bits does not count.
  return (word & Edr_Chart_Flag_PercentStacked) == Edr_Chart_Flag_PercentStacked ? 1 : 0;
}
int Edr_Chart_hasSmoothLines(uint32_t word) { return (word & Edr_Chart_Flag_Smooth) != 0 ? 1 : 0; }
int Edr_Chart_hasStraightLines(uint32_t word) { return (word & Edr_Chart_Flag_Straight) != 0 ? 1 : 0; }
// Tests the same bit as Edr_Chart_hasSmoothLines, as the pyramid test does with the straight-line
// bit. The word alone cannot tell the two readings apart, so callers must first know which kind of
// chart they have.
int Edr_Chart_isConeChart(uint32_t word) { return (word & Edr_Chart_Flag_Smooth) != 0 ? 1 : 0; }
int Edr_Chart_isPyramidChart(uint32_t word) { return (word & Edr_Chart_Flag_Straight) != 0 ? 1 : 0; }
int Edr_Chart_hasHiLowLines(uint32_t word) { return (word & Edr_Chart_Flag_HiLowLines) != 0 ? 1 : 0; }
int Edr_Chart_hasUpDownBars(uint32_t word) { return (word & Edr_Chart_Flag_UpDownBars) != 0 ? 1 : 0; }
