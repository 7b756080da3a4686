// DOM references and queries: naming a frame of a document so that the name survives the document, and
// finding elements by name or id, link targets, frame references, the next link, all elements of a type and
// the box of an anchor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/events.h"
#include "edr/nodelist.h"

struct WenaxContext;

namespace edr_domref {
constexpr int32_t kInvalid = 0;
constexpr int32_t kTopLevel = 1;
constexpr int32_t kFrame = 2;
// Indexes of the two constant references.
constexpr int32_t kConstInvalid = 0;
constexpr int32_t kConstNewRoot = 1;
// Direction values of Edr_Dom_nextLink (bits 8 to 11 of its direction-and-count word) that step back.
constexpr uint32_t kBackwards4 = 4;
constexpr uint32_t kBackwards8 = 8;
}  // namespace edr_domref

void Edr_setInvalidDomRef(Edr_DomRef *reference);
void Edr_setNewRootDomRef(Edr_DomRef *reference);
// Kind 1 for a root document, 2 otherwise, with a new weak reference; the caller's claim on the object passes
// to the reference. 1 when the weak reference cannot be made (the reference is then invalid).
long Edr_setDomRef(Edr_DomRef *reference, Edr *document, Edr_Object *object);
// Index 0 the invalid reference, 1 the new-root reference; any other index the invalid one.
const Edr_DomRef *Edr_getDomRef(int32_t index);

int Edr_areDomRefsEqual(const Edr_DomRef *a, const Edr_DomRef *b);
int Edr_isDomRef(const Edr_DomRef *reference, int32_t kind);
// A strong reference on the document and a claimed handle (none when the reference names none); 1537 when
// the document is gone or the reference names none.
long Edr_Dom_getDocHandle(const Edr_DomRef *reference, Edr **document, Edr_Object **object);
Edr_WeakRef *Edr_Dom_getWeakRef(const Edr_DomRef *reference);

// The first group in document order, then in the endnotes and the footnotes, whose name is the string or
// whose id is "#" and the string, of the type when an atom is given; a claimed handle or none. A length of 0
// takes the whole (zero-terminated) string.
long Edr_Dom_searchByString(Edr *document, Edr_Object **object, uint32_t typeAtom, const char16_t *string,
                            size_t length);
// The same over every open document in list order; the reference is invalid when nothing is found.
long Edr_Dom_searchGlobally(WenaxContext *ctx, Edr_DomRef *reference, uint32_t typeAtom, const char16_t *string,
                            size_t length);
// The frame group that shows the document in its parent; the new-root reference for a document without
// parent, 1537 when the parent no longer shows it.
long Edr_Dom_getFrameRef(Edr *document, Edr_DomRef *reference);
// "_top", "_self", "_blank", "_parent" (any case) or the name or id of a FRAME, then an IFRAME.
long Edr_Dom_getDomRefFromTarget(WenaxContext *ctx, Edr *document, const char16_t *target, Edr_DomRef *reference);
// The frame a link navigates: its own target, else the document's base target ("_blank" counting as
// "_self"); the new-root reference when the name finds nothing.
long Edr_Dom_getTransitionDomRef(WenaxContext *ctx, Edr *document, Edr_Object *link, Edr_DomRef *reference);
// The focusable group the given number of steps (bits 0 to 7, 0 counting as 1) from the current object, in
// the direction of bits 8 to 11; claimed, with found 1, or none with found 0.
long Edr_Dom_nextLink(Edr *document, Edr_Object *current, Edr_Object **next, uint32_t directionAndCount, int *found);
// Every group of the type in document order, claimed in the array (which it initialises).
long Edr_Dom_returnAllElements(Edr *document, uint32_t typeAtom, Edr_HandleArray *array);
long Edr_Dom_allElementsCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
// The laid-out box {x0, y0, x1, y1} of the named anchor and its page; page 0's box for an empty name or
// "top". 16 for a missing argument.
long Edr_Dom_getAnchorBox(Edr *document, const char16_t *name, int32_t box[4], int32_t *page);
