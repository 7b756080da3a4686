// The VML reader: its two stacks, the element dispatch that turns drawing elements into object records and
// hands child elements to the object they describe, the text of text boxes, and the drawing of a pending
// group into the document.
#include "vml/vml_info.h"

#include <cstring>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "vml/limits.h"
#include "vml/vml_draw.h"
#include "vml/vml_fill.h"
#include "vml/vml_formula.h"
#include "vml/vml_obj.h"

namespace {

// Runs as two stacks moved by events: one holds the open tags, the other the record that child
// elements and text apply to. Vml_Info_create puts a root group at the bottom, Vml_startObject
// pushes a pending group, start and end events push and pop above it, and Vml_emitShape draws and
// frees the pending group. The object stack only borrows its records: the reader's root, its
// pending list and the lists inside groups own them. A null entry on the object stack stands for a
// dropped element, whose children and text are ignored.
constexpr int32_t kFirstSlots = 5;
constexpr uint32_t kClientData = 0x1F000001;
constexpr uint32_t kWrap = 0x21000001;
// The object stack's root and pending group come before the drawing's own groups.
constexpr int32_t kStackBase = 2;

// Appends to an array whose capacity is count plus free, so the pops must raise free whenever they
// lower count. The array grows to 5, 10, 20 slots: with count 5 and free 0 it is resized to 10,
// free becomes 5, and 4 remain after the append. On failure the old array and its counts are
// untouched.
template <typename T>
long push(int32_t *count, int32_t *free, T **data, T value) {
  if (*free == 0) {
    const int64_t slots = *count == 0 ? kFirstSlots : int64_t(*count) * 2;
    // Keeps the slot count within the 32-bit counters and the byte size within size_t before the
    // multiplication below.
    if (slots > INT32_MAX || size_t(slots) > SIZE_MAX / sizeof(T)) return 1;
    auto *grown = static_cast<T *>(Pal_Mem_realloc(*data, sizeof(T) * size_t(slots)));
    if (grown == nullptr) return 1;
    *data = grown;
    *free = int32_t(slots - *count);
  }
  (*data)[(*count)++] = value;
  --*free;
  return 0;
}

// v:background: its fill colour on the object on top.
void parseBackground(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return;
  if (const char *colour = Vml_getAttribute(attributes, "fillcolor")) parseST_ColorType(colour, &object->fillColour);
}

// The group a new drawing element belongs to: the object on top, or, when that is no group (a shape
// written inside a shape), the nearest group below it.
Vml_Obj *owningGroup(const Vml_StackObj &objects) {
  // Searches from the top down, stepping over null entries and shapes, so a shape inside a shape
  // becomes its sibling in the same group.
  for (int32_t i = objects.count - 1; i >= 0; --i)
    if (objects.data[i] != nullptr && objects.data[i]->kind == Vml_Kind_Group) return objects.data[i];
  return nullptr;
}

// Whether a new drawing element is too deep to be made: inside a dropped one, or below the deepest group.
bool tooDeep(const Vml_StackObj &objects, uint32_t tag) {
  // A null top means the parent was dropped, so everything nested in it is dropped as well.
  if (objects.count > 0 && objects.data[objects.count - 1] == nullptr) return true;
  // With only the root and the pending group open the count is 2, so Vml_MaxGroupDepth further
  // groups fit. Other elements get one more level, so that the deepest group can still hold
  // shapes.
  const int32_t limit = kStackBase + Vml_MaxGroupDepth + (tag == Vml_Kind_Group ? 0 : 1);
  return objects.count >= limit;
}

// Makes a record, gives it to an owning list, then parses its attributes and pushes it. Each path
// tries to push one entry, a record or null, because Vml_endElement pops one entry for each object
// tag.
long startObjectElement(Vml_Info *r, uint32_t tag, const char **attributes) {
  if (tooDeep(r->objects, tag)) return Vml_StackObj_appendData(&r->objects, nullptr);
  Vml_Obj *owner = owningGroup(r->objects);
  if (owner == nullptr) owner = r->root;
  Vml_Obj *object = nullptr;
  long err = Vml_Obj_create(tag, &object);
  if (err == 0) {
    // Shape types go to the root however deep they are written. The root lasts until
    // Vml_Info_destroy, so they outlive the pending group that Vml_emitShape frees.
    err = tag == Vml_Kind_ShapeType ? Vml_Group_addShapeType(&r->root->u.group, object)
                                    : Vml_Group_addChild(&owner->u.group, object);
    // No list took the record, so it is still owned here and has to be freed here.
    if (err != 0) Vml_Obj_cleanup(r->document, object);
  }
  if (err != 0) {
    // Nothing stands for the element, so that its end pops what its start pushed.
    Vml_StackObj_appendData(&r->objects, nullptr);
    return 1;
  }
  // The record now belongs to its list; it is pushed even when its attributes fail, to keep the stacks
  // balanced with the importer's ends.
  err = Vml_Obj_parseAtts(object, owner, r->root, attributes, r->prefixes);
  if (long pushed = Vml_StackObj_appendData(&r->objects, object)) return pushed;
  return err;
}

// Applies a child element to the record on top of the object stack and pushes no record itself.
// Unknown tags are accepted and ignored, as are children of a dropped element.
long startChildElement(Vml_Info *r, uint32_t tag, const char **attributes) {
  Vml_Obj *top = Vml_StackObj_getLastData(&r->objects);
  if (top == nullptr) return 0;
  switch (tag) {
    case Vml_Kind_Background:
      parseBackground(top, attributes);
      return 0;
    case Vml_Kind_F:
      // The element's own tag is pushed only after this dispatch, so the top of the tag stack is
      // still its parent here.
      if (Vml_StackType_getLastData(&r->types) == Vml_Kind_Formulas) Vml_parseSingleFormula(top, attributes);
      return 0;
    case Vml_Kind_Fill:
      return Vml_parseFill(top, attributes, r);
    case Vml_Kind_Formulas:
      return Vml_createFormulas(top);
    case Vml_Kind_ImageData:
      return Vml_parseImageData(top, r->prefixes, attributes);
    case Vml_Kind_Path:
      return Vml_parsePath(top, attributes);
    case Vml_Kind_Stroke:
      Vml_parseStroke(top, attributes);
      return 0;
    case Vml_Kind_TextBox:
      Vml_parseTextBox(top, attributes);
      return 0;
    case kClientData:
      Vml_parseClientData(top, attributes);
      return 0;
    case kWrap:
      Vml_parseTextWrapping(top, attributes);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Decides both whether a start pushes a record and whether an end pops one, so the two stay
// matched for any tag listed here.
bool Vml_isObjectElement(uint32_t tag) {
  switch (tag) {
    case Vml_Kind_Arc:
    case Vml_Kind_Curve:
    case Vml_Kind_Group:
    case Vml_Kind_Image:
    case Vml_Kind_Line:
    case Vml_Kind_Oval:
    case Vml_Kind_Polyline:
    case Vml_Kind_Rect:
    case Vml_Kind_RoundRect:
    case Vml_Kind_Shape:
    case Vml_Kind_ShapeType:
      return true;
    default:
      return false;
  }
}

// Returns 16 for a null stack and 1 when the array cannot grow, the codes used throughout the
// reader.
long Vml_StackType_appendData(Vml_StackType *stack, uint32_t tagId) {
  if (stack == nullptr) return 16;
  return push(&stack->count, &stack->free, &stack->data, tagId);
}
// Keeps the array for reuse by moving one slot from count to free; popping an empty stack does
// nothing.
void Vml_StackType_popData(Vml_StackType *stack) {
  if (stack != nullptr && stack->count > 0) {
    --stack->count;
    ++stack->free;
  }
}
uint32_t Vml_StackType_getLastData(const Vml_StackType *stack) {
  if (stack == nullptr || stack->count == 0) return Vml_NoTag;
  return stack->data[stack->count - 1];
}
void Vml_StackType_cleanup(Vml_StackType *stack) {
  if (stack == nullptr) return;
  Pal_Mem_free(stack->data);
  *stack = Vml_StackType{};
}
// Starts at index 1 to leave out the root's own group tag, which Vml_Info_create puts at index 0.
// The tag on top counts as well as those below it.
bool Vml_StackType_hasParent(const Vml_StackType *stack, uint32_t tagId) {
  if (stack == nullptr) return false;
  for (int32_t i = 1; i < stack->count; ++i)
    if (stack->data[i] == tagId) return true;
  return false;
}

// Null is a valid object here: it records a dropped element.
long Vml_StackObj_appendData(Vml_StackObj *stack, Vml_Obj *object) {
  if (stack == nullptr) return 16;
  return push(&stack->count, &stack->free, &stack->data, object);
}
void Vml_StackObj_popData(Vml_StackObj *stack) {
  if (stack != nullptr && stack->count > 0) {
    --stack->count;
    ++stack->free;
  }
}
// Gives null both for an empty stack and for a dropped element on top, so callers handle the two
// alike.
Vml_Obj *Vml_StackObj_getLastData(const Vml_StackObj *stack) {
  if (stack == nullptr || stack->count == 0) return nullptr;
  return stack->data[stack->count - 1];
}
// Frees only the array; the records belong to other lists.
void Vml_StackObj_cleanup(Vml_StackObj *stack) {
  if (stack == nullptr) return;
  Pal_Mem_free(stack->data);
  *stack = Vml_StackObj{};
}

long Vml_Info_create(WenaxContext *context, Edr *document, char **prefixes, Vml_Info **reader) {
  if (reader == nullptr) return 16;
  *reader = nullptr;
  // The zeroed block gives empty stacks and null pointers, which lets Vml_Info_destroy clean up a
  // reader that is only partly built.
  auto *r = static_cast<Vml_Info *>(Pal_Mem_calloc(1, sizeof(Vml_Info)));
  if (r == nullptr) return 1;
  r->context = context;
  r->document = document;
  r->prefixes = prefixes;
  long err = Vml_Obj_create(Vml_Kind_Group, &r->root);
  if (err == 0) err = Vml_StackObj_appendData(&r->objects, r->root);
  if (err == 0) err = Vml_StackType_appendData(&r->types, Vml_Kind_Group);
  if (err != 0) {
    Vml_Info_destroy(r);
    return 1;
  }
  *reader = r;
  return 0;
}

// Pending groups are not children of the root, so they are freed on their own. The object stack's
// records are not freed through it, as each is already owned by one of these trees.
void Vml_Info_destroy(Vml_Info *reader) {
  if (reader == nullptr) return;
  for (int32_t i = 0; i < reader->pending.count; ++i) Vml_Obj_cleanup(reader->document, reader->pending.data[i]);
  Vml_Obj_cleanup(reader->document, reader->root);
  Vml_StackType_cleanup(&reader->types);
  Vml_StackObj_cleanup(&reader->objects);
  Vml_StackObj_cleanup(&reader->pending);
  Pal_Mem_free(reader);
}

// The style rule lasts for one background: Vml_endElement clears it when a background ends.
void Vml_Info_set(Vml_Info *reader, Opc *package, Opc_Rels *relationships, Edr_StyleRule *styleRule) {
  if (reader == nullptr) return;
  reader->package = package;
  reader->relationships = relationships;
  reader->styleRule = styleRule;
}

// Opens a drawing by putting one new group on the pending and object stacks and its tag on the tag
// stack. If a push fails, the earlier ones are undone and the group is freed, leaving the reader
// as it was.
long Vml_startObject(Vml_Info *reader) {
  if (reader == nullptr) return 16;
  Vml_Obj *group = nullptr;
  if (long err = Vml_Obj_create(Vml_Kind_Group, &group)) return err;
  if (Vml_StackObj_appendData(&reader->pending, group) != 0) {
    Vml_Obj_cleanup(reader->document, group);
    return 1;
  }
  if (Vml_StackObj_appendData(&reader->objects, group) != 0) {
    Vml_StackObj_popData(&reader->pending);
    Vml_Obj_cleanup(reader->document, group);
    return 1;
  }
  if (Vml_StackType_appendData(&reader->types, Vml_Kind_Group) != 0) {
    Vml_StackObj_popData(&reader->objects);
    Vml_StackObj_popData(&reader->pending);
    Vml_Obj_cleanup(reader->document, group);
    return 1;
  }
  return 0;
}

long Vml_startElement(Vml_Info *reader, uint32_t tagId, const char *, const char **attributes) {
  if (reader == nullptr) return 16;
  long err = Vml_isObjectElement(tagId) ? startObjectElement(reader, tagId, attributes)
                                 : startChildElement(reader, tagId, attributes);
  // A child element that fails leaves its tag unpushed. An object element goes on, because its
  // entry is already on the object stack and needs a tag to pop it.
  if (err != 0 && !Vml_isObjectElement(tagId)) return err;
  if (long pushed = Vml_StackType_appendData(&reader->types, tagId)) return pushed;
  if (tagId == Vml_Kind_TextBox) ++reader->openTextboxes;
  return err;
}

// Takes the element to close from the tag stack, not from the caller. The tag is popped even when
// finishing a background fails.
long Vml_endElement(Vml_Info *reader) {
  if (reader == nullptr) return 16;
  if (reader->types.count == 0) return 0;
  const uint32_t tag = Vml_StackType_getLastData(&reader->types);
  long err = 0;
  if (Vml_isObjectElement(tag)) {
    Vml_StackObj_popData(&reader->objects);
  } else if (tag == Vml_Kind_Background) {
    // A background met where no object stands has nothing to finish.
    if (Vml_Obj *top = Vml_StackObj_getLastData(&reader->objects)) err = Vml_endBackground(top, reader);
    reader->styleRule = nullptr;
  } else if (tag == Vml_Kind_TextBox && reader->openTextboxes > 0) {
    --reader->openTextboxes;
  }
  Vml_StackType_popData(&reader->types);
  return err;
}

// Adds a run of text to the record on top, but only while a text box is open. Runs that begin with
// a newline are dropped.
long Vml_characterData(Vml_Info *reader, const char *text, int32_t length) {
  if (reader == nullptr || text == nullptr) return 16;
  if (length <= 0 || reader->openTextboxes == 0 || text[0] == '\n') return 0;
  Vml_Obj *top = Vml_StackObj_getLastData(&reader->objects);
  if (top == nullptr) return 0;
  Edr *doc = reader->document;
  // The group is made with the first run, attached to nothing, and later runs are added to it as
  // last children. Vml_Obj_cleanup releases its handle.
  if (top->textGroup == nullptr) {
    if (long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, 0, &top->textGroup)) {
      top->textGroup = nullptr;
      return err;
    }
  }
  // The text comes with a length and the converter takes none, so it needs a terminated copy.
  char *copy = static_cast<char *>(Pal_Mem_malloc(size_t(length) + 1));
  if (copy == nullptr) return 1;
  std::memcpy(copy, text, size_t(length));
  copy[length] = '\0';
  char16_t *wide = Ustring_utf8ToUnicode(copy);
  Pal_Mem_free(copy);
  if (wide == nullptr) return 1;
  size_t count = 0;
  while (wide[count] != 0) ++count;
  long err = count == 0 ? 0 : Edr_Primitive_text(doc, top->textGroup, Edr_InsertPosition_LastChild, nullptr, wide, count);
  Pal_Mem_free(wide);
  return err;
}

// Claims the new handle before releasing the old one, so a failed claim leaves the record's
// earlier content in place.
long Vml_setTextboxHandle(Vml_Info *reader, Edr_Object *group) {
  if (reader == nullptr) return 16;
  Vml_Obj *top = Vml_StackObj_getLastData(&reader->objects);
  if (top == nullptr) return 0;
  Edr_Object *claimed = nullptr;
  if (long err = Edr_Obj_claimHandle(reader->document, group, &claimed)) return err;
  if (top->textboxContent != nullptr) Edr_Obj_releaseHandle(reader->document, top->textboxContent);
  top->textboxContent = claimed;
  return 0;
}

// Draws the most recently started pending group, then frees it with all its children. If drawing
// fails the group stays pending and on the stacks, still owned by the reader.
long Vml_emitShape(Vml_Info *reader, Edr_Object *targetGroup, Opc *package, Opc_Rels *relationships,
                   const char *name) {
  if (reader == nullptr) return 16;
  Vml_Obj *pending = Vml_StackObj_getLastData(&reader->pending);
  if (pending == nullptr) return 0;
  reader->package = package;
  reader->relationships = relationships;
  if (long err = Vml_Obj_draw(pending, reader, targetGroup, name)) return err;
  Vml_StackObj_popData(&reader->pending);
  if (Vml_StackObj_getLastData(&reader->objects) == pending) {
    Vml_StackObj_popData(&reader->objects);
    Vml_StackType_popData(&reader->types);
  } else {
    // Events that did not balance leave the drawing deeper in the stack: what is still read there is
    // dropped rather than written into the freed group or its children.
    for (int32_t i = 0; i < reader->objects.count; ++i)
      if (reader->objects.data[i] == pending) {
        // The entries become null but are not removed, so ends still to come have something to
        // pop.
        for (int32_t j = i; j < reader->objects.count; ++j) reader->objects.data[j] = nullptr;
        break;
      }
  }
  // Comes last, once neither stack points at the group or its children.
  Vml_Obj_cleanup(reader->document, pending);
  return 0;
}
