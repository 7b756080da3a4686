// The keyboard focus of a document family: setting, removing, re-applying and querying it (followed into
// the documents its frames show), its strength and the events it sends; the laid-out box and link class of
// any object; the walk over the focusable laid-out areas; which objects may take the focus, stepping it in
// document order, tab indexes and tabbing, and focus and blur requests.
//
// Lock order as the visual data's: the tree lock, the visual-data lock, then the focus mutex, which is
// never held while events go out or another document is locked.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_DomEvent;
struct Edr_Layout_StaticObject;
struct Edr_VisualServices;
struct Edr_FocusServices;
struct Edr_DomServices;
struct Url;

namespace edr_focus {
constexpr long kNoArea = 4105;             // the object has nothing laid out to show the focus
constexpr long kNoTabTarget = 1547;        // tabbing found no target, or the object is not focusable
constexpr long kNoObject = 1537;           // a look-up without a document or an object
constexpr int32_t kHighlightInset = 1820;  // the highlight box lies this far outside the item boxes

// Direction codes: bits 8 to 11 the direction, bits 0 to 7 a count of links, bit 12 no wrapping.
constexpr uint32_t kDown = 0x100;
constexpr uint32_t kRight = 0x200;
constexpr uint32_t kUp = 0x400;
constexpr uint32_t kLeft = 0x800;
constexpr uint32_t kDirectionMask = 0xF00;
constexpr uint32_t kCountMask = 0xFF;
constexpr uint32_t kNoWrap = 0x1000;

// Result codes of a step.
constexpr int32_t kStepAccepted = 0;
constexpr int32_t kStepPassedOver = 1;
constexpr int32_t kStepNone = 2;

// Flag bits of a focusable area handed to an area callback.
constexpr uint32_t kAreaFocused = 1;       // the area belongs to the focused item
constexpr uint32_t kAreaAfterFocused = 4;  // an area of the focused item came before it in the walk
}  // namespace edr_focus

// ---- Setting and querying the focus ----

// Moves the focus to the object (none: only removes it), shown by the area when given, with the strength
// (0 normal, 1 and 2 strong). A root document takes no focus (0). A nested document's frame takes the focus
// in the parent first.
long Edr_Focus_set(Edr *document, Edr_Object *object, Edr_Layout_StaticObject *area, int32_t strength);
long Edr_Focus_remove(Edr *document);
// Sets the current focus again after a layout run, with its area and strength, sending no events.
long Edr_Focus_reapply(Edr *document);
// This document's own focus: the object claimed (or none), its area and strength; each output optional.
long Edr_Focus_get(Edr *document, Edr_Object **object, Edr_Layout_StaticObject **area, int32_t *strength);
// The focus followed into the documents that focused frames show: the innermost document (a strong
// reference), its page, the box moved into this document's page coordinates, the object claimed, area and
// strength. Nothing focused leaves document and object none. Each output optional.
long Edr_Focus_getEdr(Edr *document, int32_t *page, BoundingBox *box, Edr **focusDocument, Edr_Object **object,
                      Edr_Layout_StaticObject **area, int32_t *strength);
// As Edr_Focus_getEdr with the box of the laid-out items inside the highlight (the highlight box moved in
// by 1820 on every side).
long Edr_Focus_getEdrNoHighlight(Edr *document, int32_t *page, BoundingBox *box, Edr **focusDocument,
                                 Edr_Object **object, Edr_Layout_StaticObject **area, int32_t *strength);
// Edr_Focus_getEdr for the box only; nothing without a document, a place for the document or the box.
void Edr_Focus_currentBoundingBox(Edr *document, Edr **focusDocument, int32_t *page, BoundingBox *box);
// 1 when the document or one nested in it has a focused object.
int Edr_Focus_anyActive(Edr *document);
// 1 when the object is the document's focus object and, when both the area and a stored area exist, the
// area is the stored one, or is marked as an item of the focused object, or the object is a widget.
int Edr_Focus_isFocus(Edr *document, Edr_Object *object, Edr_Layout_StaticObject *area);
// The strength of the innermost focus, 0 for none.
int32_t Edr_Focus_getStrength(Edr *document);
// The focused object's active link (a copy for the caller), none when nothing is focused.
long Edr_Focus_getUrl(Edr *document, Url **url);
// Edr_Layout_getItemInfo of the innermost focus, with bit 0 of the flags set for strength 2; without a
// focus class 0, no link and ordinal -1.
long Edr_Focus_getInfo(Edr *document, int32_t *linkClass, Url **url, int32_t *ordinal, uint32_t *flags);
// The link class of an object (2 a link or a note reference, 1 a form control, 0 anything else), its active
// link, its place among the focusable objects and the widget flags; 1537 for no document or object.
long Edr_Layout_getItemInfo(Edr *document, Edr_Object *object, int32_t *linkClass, Url **url, int32_t *ordinal,
                            uint32_t *flags);
// The laid-out box of an object and its page position, under the tree and visual-data read locks; a zero
// box and page -1 when it is laid out nowhere. A View takes the box of the container that shows it.
long Edr_Layout_getObjBox(Edr *document, Edr_Object *object, BoundingBox *box, int32_t *page);
// Hands the event to the innermost focused object; 0 when nothing is focused.
long Edr_Focus_sendEvent(Edr *document, const Edr_DomEvent *event);
// Makes the innermost focus strong (non-zero) or normal. Only a widget that accepts input takes a strong
// focus; a refused one sends "onhardfocusgn" and the Tab key's three events to the focused object.
long Edr_Focus_setStrength(Edr *document, int32_t strength);

// ---- Focusable areas ----

// One focusable laid-out area: its document and model object (claimed for the call), the static object,
// its box in the walked document's page coordinates, the edr_focus area flags; setting *stop ends the walk.
typedef long (*Edr_Layout_FocusAreaFn)(Edr *document, Edr_Object *object, Edr_Layout_StaticObject *area,
                                       const BoundingBox *box, void *user, uint32_t flags, int *stop);
// Every focusable area of the document and of the documents its pages show through views (their boxes
// moved by the view's corner), deciding the focusability of items still undecided. With a page position
// other than -1 only that page of the document itself is walked. Each document is walked under its read
// locks.
long Edr_Layout_traverseFocusableAreas(Edr *document, Edr_Layout_FocusAreaFn callback, int32_t page, void *user);

// ---- Focusability, stepping and tabbing ----

// Whether the object may take the focus; the first form takes the read lock, the second leaves it to the
// caller.
int Edr_Focus_mayReceiveFocus(Edr *document, Edr_Object *object);
int Edr_Object_mayReceiveFocus(Edr *document, Edr_Object *object);

// Asked of each candidate of a checked step: 0 takes it, 1 passes over it and goes on from it, any other
// value stops the step with that value as its result code. The box is in the starting document's page
// coordinates.
typedef long (*Edr_Focus_CheckFn)(Edr *document, Edr *candidateDocument, Edr_Object *candidate, const BoundingBox *box,
                                  uint32_t direction, void *user);
// Moves the focus by the direction code: to the nearest item in that direction when the engine's
// navigation setting has bit 0, else in document order. The limit box (optional) bounds the geometric move.
long Edr_Focus_step(Edr *document, uint32_t direction, const BoundingBox *limit);
long Edr_Focus_stepWithCheck(Edr *document, uint32_t direction, const BoundingBox *limit, Edr_Focus_CheckFn check,
                             void *user, int32_t *result);
// Focuses the focusable object with that place in document order (none for -1 or no such object).
long Edr_Focus_focusById(Edr *document, int32_t ordinal);
// Queue a request to focus the object (claimed for the request), and one to blur the focus.
long Edr_Focus_on(Edr *document, Edr_Object *object);
long Edr_Focus_blur(Edr *document);
// Tabbing from the object: the next object in tab order, forwards (1) or backwards (0), gets a focus
// request; 1547 when there is none or the object is not focusable.
long Edr_Focus_tabForward(Edr *document, Edr_Object *object);
long Edr_Focus_tabBack(Edr *document, Edr_Object *object);
long Edr_Focus_tabDirection(Edr *document, Edr_Object *object, int forward);

// ---- Start-up ----

// Fills the visual services' focus entries (re-applying after a layout run, may receive focus).
void Edr_Focus_fillVisualServices(Edr_VisualServices *table);
// The model's focus table (tab indexes).
const Edr_FocusServices *Edr_Focus_services(void);
// The model's DOM services as far as the laid-out pages and the focus answer them: object boxes, the
// focusable areas, the focused document and object, and events for the focus. The widget and script slots
// are left empty.
const Edr_DomServices *Edr_Focus_domServices(void);
