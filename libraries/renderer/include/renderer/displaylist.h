// Display lists: a small list head over a chain of display objects, the generic operations on objects
// (hide and show, moves, transforms, effects, destruction by kind), the build operations that make an object
// of each kind and append it, and the alternative text that the image kind draws when a picture cannot be
// shown, with the routine that fits text into a box line by line.
#pragma once

#include <cstdint>

#include "display/render_types.h"
#include "display/staticobject.h"
#include "wasp/types.h"

struct WenaxContext;
struct Image;
struct Wasp_Bitmap;
struct Wasp_Path;
struct CompactPath;
struct Font_Handle;
struct Layout_TextAttrs;
struct LayoutPathAttrs;

// The list owns the objects from first to last until they are detached or moved into a container.
struct DisplayList {
  Edr_Layout_StaticObject *first;
  Edr_Layout_StaticObject *last;
};

// The word boundaries that fitting text breaks lines at, provided by the layout engine. Each moves the
// position (a UTF-16 index into the text) to the start of the word it falls in, or past the end of the
// current word, and answers 1 when it moved. Until a table is installed, words are the runs between white
// space.
struct Renderer_TextServices {
  int (*findPrevious)(const char16_t *text, int32_t length, int32_t *position);
  int (*findNext)(const char16_t *text, int32_t length, int32_t *position);
};
void Renderer_installTextServices(const Renderer_TextServices *table);

// Object operations.
void DisplayObject_hide(Edr_Layout_StaticObject *object);
void DisplayObject_expose(Edr_Layout_StaticObject *object);
void DisplayObject_setPos(Edr_Layout_StaticObject *object, int32_t x, int32_t y);
void DisplayObject_getPos(const Edr_Layout_StaticObject *object, int32_t *x, int32_t *y);
// The object takes the transform over and frees its old one.
void DisplayObject_setTransform(Edr_Layout_StaticObject *object, Wasp_Transform *transform);
void DisplayObject_twiddleEffects(Edr_Layout_StaticObject *object, uint32_t clearMask, uint32_t toggleMask);
// (DisplayObject_destroy is the display records' own, in display/staticobject.h.)
void DisplayList_moveObj(Edr_Layout_StaticObject *object, const int32_t *x, const int32_t *y, const int32_t *a,
                         const int32_t *d);
int32_t DisplayList_getObjHeight(const Edr_Layout_StaticObject *object);
void DisplayList_getObjBox(const Edr_Layout_StaticObject *object, BoundingBox *box);

// List operations.
DisplayList *DisplayList_create(void);
void DisplayList_destroy(DisplayList *list);
Edr_Layout_StaticObject *DisplayList_getFirstObject(const DisplayList *list);
void DisplayList_detach(DisplayList *list);
void DisplayList_appendObject(DisplayList *list, Edr_Layout_StaticObject *object);
void DisplayList_concatenate(DisplayList *a, DisplayList *b);
void DisplayList_removeObject(DisplayList *list, Edr_Layout_StaticObject *object);
void DisplayList_unhookRange(DisplayList *list, Edr_Layout_StaticObject *first, Edr_Layout_StaticObject *last);
long DisplayList_draw(WenaxContext *ctx, const DisplayList *list, const BoundingBox *clip,
                      const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options);

// Build operations: the new object is appended to the list when one is given and returned through out when
// it is given. 1 when memory runs out (nothing appended); the kind's box error is returned with the object
// made and appended.
long DisplayList_addPath(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                         Wasp_Transform *transform, Wasp_Path *path, LayoutPathAttrs *style, uint32_t value);
long DisplayList_addCompactPath(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out,
                                CompactPath *paths);
long DisplayList_addText(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                         Wasp_Transform *transform, char16_t *text, Layout_TextAttrs *attrs, uint32_t value,
                         uint32_t ownsText);
long DisplayList_addImage(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                          Wasp_Transform *transform, Image *image, uint32_t value);
long DisplayList_addImageFromBitmap(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x,
                                    int32_t y, Wasp_Transform *transform, Wasp_Bitmap *bitmap, Wasp_Bitmap *alpha,
                                    uint32_t value, int32_t resolution);
long DisplayList_addBox(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                        int32_t width, int32_t height, Wasp_Transform *transform, uint32_t fillColour,
                        uint32_t borderColour, int32_t borderWidth);

// Alternative text: the text of an ImageUrl object (none for other kinds), its box in the fixed font at
// 8 points, and its drawing into an area, line by line.
const char16_t *DisplayList_getAltText(const Edr_Layout_StaticObject *object);
void DisplayList_measureAltText(WenaxContext *ctx, const char16_t *text, BoundingBox *box);
void DisplayList_drawAltText(WenaxContext *ctx, const char16_t *text, const BoundingBox *clip, Renderer_Target *target,
                             const Wasp_Transform *transform, const BoundingBox *area);

// Called for each fitted line with the count of units from text and the line's baseline position.
typedef long (*DisplayList_LineFn)(const char16_t *text, Font_Handle *font, int32_t size, int32_t count, int32_t x,
                                   int32_t y, void *user);
long DisplayList_fitText(const char16_t *text, Font_Handle *font, int32_t size, const BoundingBox *area,
                         DisplayList_LineFn callback, void *user);

// The fixed font and size of the alternative text.
constexpr const char *DisplayList_AltTextFont = "verdana";
constexpr int32_t DisplayList_AltTextSize = 0x80000;  // 8 points
