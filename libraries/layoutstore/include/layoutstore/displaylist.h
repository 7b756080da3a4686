// Display lists: while layout places content it collects static objects in z-ordered layers, each with a
// group alpha, a soft-mask state and a clip list; lists are moved, cropped, justified and joined, and a
// page's list finally becomes a tree of display containers. None of these operations takes a lock: a list
// belongs to the one layout run that builds it.
//
// Once a list has been folded for a push (a clip, a group alpha, a soft mask) its layers stay in push
// order instead of z-order and the z-order operations leave it alone.
#pragma once

#include <cstdint>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/staticobject.h"

struct WenaxContext;
struct Layout_State;
struct Layout_TextAttrsCache;

// Layers used by layout, and the z-order of normal flow.
namespace edr_zorder {
constexpr int32_t kBase = INT32_MIN;                 // at most one, always the first layer
constexpr int32_t kBackground = INT32_MIN + 1;       // block backgrounds, borders behind an inline box
constexpr int32_t kBehindText = INT32_MIN + 2;       // content placed behind the text
constexpr int32_t kFlow = 3;
constexpr int32_t kFirstCss = 4;  // a CSS z-index n >= 0 becomes n + 4
}  // namespace edr_zorder

// A display list: its layers (never fewer than one) and the layer where new objects go.
struct Edr_Layout_List {
  Edr_Layout_SubList *first;
  Edr_Layout_SubList *last;
  Edr_Layout_SubList *current;
  int32_t pushed;
};

// Kind bits that Edr_Layout_List_getMinMaxExtent reports.
namespace edr_layout_kindbit {
constexpr uint32_t kBox = 1;
constexpr uint32_t kCompactPath = 2;
constexpr uint32_t kCompactTable = 4;
constexpr uint32_t kImage = 16;
constexpr uint32_t kImageUrl = 32;
constexpr uint32_t kPath = 64;
constexpr uint32_t kText = 128;
constexpr uint32_t kUi = 256;
}  // namespace edr_layout_kindbit

// A list with one new layer (no objects, alpha 255, no soft mask, no clip list, z-order 3) as first, last
// and current layer; null when memory runs out.
Edr_Layout_List *Edr_Layout_List_create(void);
// Frees the layers with their clip lists and the head; the objects are not destroyed. Null is ignored.
void Edr_Layout_List_destroy(Edr_Layout_List *list);
// Destroys every object and clip list of every layer; the layers stay, empty.
void Edr_Layout_List_destroyContent(Edr_Layout_List *list);
// Frees every layer but the last and every clip list; the last layer is emptied without destroying its
// objects (mobility 0, no pushed-from) and becomes first, last and current, keeping its alpha, soft mask and
// z-order; the list's pushed flag stays.
void Edr_Layout_List_clear(Edr_Layout_List *list);
// Append or prepend the object in the current layer, which is returned.
Edr_Layout_SubList *Edr_Layout_List_addToEnd(Edr_Layout_List *list, Edr_Layout_StaticObject *object);
Edr_Layout_SubList *Edr_Layout_List_addToBeginning(Edr_Layout_List *list, Edr_Layout_StaticObject *object);
// Puts the object at the front of the current layer when bit 1 of the flags is set, else at its end.
void Edr_Layout_storeObject(Layout_State *state, Edr_Layout_List *list, Edr_Layout_StaticObject *object,
                            uint32_t flags);
// The current layer's first object for a pushed list, else the first object of the first non-empty layer.
Edr_Layout_StaticObject *Edr_Layout_List_getStart(const Edr_Layout_List *list);
// 1 when some layer holds an object.
int Edr_Layout_List_hasContent(const Edr_Layout_List *list);
// 1 when some object would show: text other than white space, an image or image fill at least 3 points
// wide, a gradient fill, a drawn side of a box, or an object of any other kind.
int Edr_Layout_List_hasRelevantContent(const Edr_Layout_List *list);
// 1 when the list is pushed or some layer has a group alpha or soft mask, so it needs containers.
int Edr_Layout_List_hasContainers(const Edr_Layout_List *list);
// Makes the layer of that z-order current, inserting it in order when needed; out of memory leaves the list
// as it was.
void Edr_Layout_List_setZorder(Edr_Layout_List *list, int32_t z);
// Makes the base layer current, putting one in front when there is none; null when memory runs out.
Edr_Layout_SubList *Edr_Layout_List_useBase(Edr_Layout_List *list);
// Folds the list and pushes a layer clipped by a copy of the entry besides the current clips; 1 out of
// memory, 16 for a clip entry without a path.
long Edr_Layout_List_push(Edr_Layout_List *list, const Edr_Layout_Clip *entry);
// Ends the innermost push; nothing when nothing is pushed.
long Edr_Layout_List_pop(Edr_Layout_List *list);
// Pushes a layer whose alpha is the current one times alpha (0 to 255).
long Edr_Layout_List_pushGroupAlpha(Edr_Layout_List *list, int32_t alpha);
// Pushes a layer with the soft-mask code changed for kind 1 (alpha-mask definition starts), 2 (luminosity
// mask definition starts), 3 (the masked content starts) or any other (the masked content ends).
long Edr_Layout_List_pushSoftMask(Edr_Layout_List *list, int32_t kind);
// Moves every object and every clip entry.
void Edr_Layout_List_moveByOffset(Edr_Layout_List *list, int32_t dx, int32_t dy);
// Sets the objects' fixed-x (mobility bit 0) and fixed-y (bit 1) flags, into plain sub-containers too.
void Edr_Layout_List_setMobility(Edr_Layout_List *list, int32_t mobility);
// Maps the positions of the objects that may move about the origin and gives them (and the first clip entry
// of each layer) the transform; the first error stops the walk.
long Edr_Layout_List_transform(WenaxContext *ctx, Edr_Layout_List *list, Wasp_Point origin,
                               const Wasp_Transform *transform);
// Crops the list to the box: what lies outside goes, boxes are cut, text is trimmed to whole characters
// (removed when strict horizontally or cut vertically), and layers with other objects sticking out are put
// under a new Clip object. A box carrying a sub-container stays whole and clips its container to the box
// instead. An empty box empties every layer. *cut (when given) tells whether anything was cut. 0 or the
// first error.
long Edr_Layout_List_cropToBox(Edr_Layout_List *list, const BoundingBox *box, int strictHorizontal,
                               int strictVertical, int *cut);
// Moves the second list's objects into the first, by z-order when neither is pushed, else in push order;
// the second list keeps at least one layer and no objects. 1 when memory runs out (the objects not yet
// moved are then destroyed).
long Edr_Layout_List_concatenate(Edr_Layout_List *list, Edr_Layout_List *second);
// Justifies a one-layer line: the extra width is shared out over the spaces between words. 0 for a list of
// several layers, else 1.
int Edr_Layout_List_widen(Edr_Layout_List **list, int32_t extraWidth, uint16_t direction,
                          Layout_TextAttrsCache *cache);
// The ascent (A) and descent (D) of a line's layers, placing the objects aligned to the top, bottom or
// centre; returns the edr_layout_kindbit bits of the kinds met.
uint32_t Edr_Layout_List_getMinMaxExtent(Edr_Layout_SubList **firstLayer, WenaxContext *ctx, int32_t *ascent,
                                         int32_t *descent);
// The width of the first shown object before its decimal point (or first space, unless spaces are allowed).
int32_t Edr_Layout_List_decimalCharacteristicWidth(Edr_Layout_SubList **firstLayer, int spacesAllowed);
// The union of the page boxes of the objects that have a box and may move; the all-INT_MIN invalid box when
// there is none.
void Edr_Layout_List_getBoundingBox(const Edr_Layout_List *list, BoundingBox *box);
// The rightmost object (right edge) or the leftmost (left edge); the first found on a tie.
Edr_Layout_StaticObject *Edr_Layout_List_getExtreme(const Edr_Layout_List *list, int right);
// Dissolves every Clip object into layers of its own; the list is then pushed. 1 when memory runs out.
long Edr_Layout_List_splitClipObjects(Edr_Layout_List *list);
// Hands every object to the container, in layer order; returns the first layer, left empty.
Edr_Layout_SubList *Edr_Layout_List_aggregateZordered(Edr_Layout_List *list, DisplayCont *container);
// Merges every layer above the base layer into one of z-order z (with keepOthers, layers outside 0 to 3
// other than z stay apart).
void Edr_Layout_List_foldZordering(Edr_Layout_List *list, int32_t z, int keepOthers);
// Renumbers the layers above z to lie just above it, merging layers that meet.
void Edr_Layout_List_moveBehind(Edr_Layout_List *list, int32_t z);
// Turns a pushed list's layers into display containers chained behind the container, with soft masks as
// containers of kind 3 and 4; the list is no longer pushed. 1 when memory runs out.
long Edr_Layout_List_associateWithContainers(WenaxContext *ctx, Edr_Layout_List *list, DisplayCont *container);
// The z-order of a CSS z-index: n + 4 for n >= 0 (at most INT_MAX), INT_MIN + 1 for INT_MIN (auto), else n.
int32_t Edr_Layout_ZOrderFromCssZIndex(int32_t zIndex);
