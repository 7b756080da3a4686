// The VML reader: what one part's reader holds (the document, the namespace prefixes, the package and
// relationships of the part, the root group and the three stacks of open elements), and the operations an
// importer forwards its VML element events through.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_StyleRule;
struct Opc;
struct Opc_Rels;
struct Vml_Obj;
struct Edr_Object;

// Tag ids of the open elements.
struct Vml_StackType {
  int32_t count;
  int32_t free;
  uint32_t *data;
};

// Objects of the open drawing elements, or the pending drawings.
struct Vml_StackObj {
  int32_t count;
  int32_t free;
  Vml_Obj **data;
};

struct Vml_Info {
  WenaxContext *context;
  Edr *document;
  Edr_StyleRule *styleRule;  // receives the page background; cleared at the end of every v:background
  char **prefixes;           // the part's 35 namespace prefixes, owned by the caller
  Opc *package;
  Opc_Rels *relationships;
  Vml_Obj *root;
  Vml_StackType types;
  Vml_StackObj objects;
  Vml_StackObj pending;
  int32_t openTextboxes;  // v:textbox elements on the element-type stack, so that text needs no stack walk
};

// The tag id an empty element-type stack reads.
constexpr uint32_t Vml_NoTag = 0x23000000;

// Whether the tag is a drawing element that makes an object (arc, curve, group, image, line, oval, polyline,
// rect, roundrect, shape, shapetype).
bool Vml_isObjectElement(uint32_t tagId);

// The stacks: they start with 5 slots and double when full; pop only lowers the count. Pushes give 1 when
// out of memory; pops of an empty stack do nothing; the top of an empty stack reads Vml_NoTag or NULL.
long Vml_StackType_appendData(Vml_StackType *stack, uint32_t tagId);
void Vml_StackType_popData(Vml_StackType *stack);
uint32_t Vml_StackType_getLastData(const Vml_StackType *stack);
void Vml_StackType_cleanup(Vml_StackType *stack);
// True when tagId is one of the entries above the bottom one.
bool Vml_StackType_hasParent(const Vml_StackType *stack, uint32_t tagId);
long Vml_StackObj_appendData(Vml_StackObj *stack, Vml_Obj *object);
void Vml_StackObj_popData(Vml_StackObj *stack);
Vml_Obj *Vml_StackObj_getLastData(const Vml_StackObj *stack);
void Vml_StackObj_cleanup(Vml_StackObj *stack);

// A reader for one part: its root group on the object stack; 1 when out of memory (nothing is left).
long Vml_Info_create(WenaxContext *context, Edr *document, char **prefixes, Vml_Info **reader);
// Frees the pending objects, the root group with everything it owns, the stacks and the reader; NULL is
// ignored.
void Vml_Info_destroy(Vml_Info *reader);
// The package, relationships and section style rule of what follows; NULL is ignored.
void Vml_Info_set(Vml_Info *reader, Opc *package, Opc_Rels *relationships, Edr_StyleRule *styleRule);
// Opens a pending drawing: a group on the pending-object and object stacks; 1 when out of memory.
long Vml_startObject(Vml_Info *reader);
// One element start: drawing elements become objects, child elements change the object on top; 0 or the
// error of object creation or of an element parser.
long Vml_startElement(Vml_Info *reader, uint32_t tagId, const char *name, const char **attributes);
// One element end; 0 or the error of finishing a background.
long Vml_endElement(Vml_Info *reader);
// Character data in UTF-8, kept only inside v:textbox; 16 for a NULL reader or text.
long Vml_characterData(Vml_Info *reader, const char *text, int32_t length);
// Gives the object on top a document-model group the importer fills with the text box's paragraphs; the
// object holds its own claim on it. 0 when there is no object.
long Vml_setTextboxHandle(Vml_Info *reader, Edr_Object *group);
// Draws the newest pending drawing into the target group (only the shapes whose id or spid equals name
// when it is given) and frees it; 0 when there is none; on failure the stacks stay as they were.
long Vml_emitShape(Vml_Info *reader, Edr_Object *targetGroup, Opc *package, Opc_Rels *relationships,
                   const char *name);
