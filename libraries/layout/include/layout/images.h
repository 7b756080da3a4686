// Images in layout: the model's ImageUrl and Bitmap objects become ImageUrl and Image static objects sized
// by the style, cropped, flipped and rotated, and are put on the current line or made for a positioned
// placement.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_StaticObject;
struct Edr_Object;
struct Edr_Style_Context;
struct Image;
struct Layout_Iter;
struct Layout_State;
struct ObjInfo;
struct Wasp_Bitmap;
struct WenaxContext;
struct WidthsState;

// The result of an image that has nothing to show (no information yet, no image, an empty box): it leaves
// the line without an error.
constexpr long kLayout_ImageNothing = 4105;
// How often an image that does not fit is put back for the next line before it is placed anyway.
constexpr int32_t kLayout_MaxImageRequeues = 49;
// The resolution of a picture that states none, in dots per inch.
constexpr int32_t kLayout_DefaultImageResolution = 96;

// An Image object without layout context at the rectangle's corner, holding its own copy of the image's
// decoded colour bitmap (the FromBitmap form: the caller's bitmaps, not owned), scaled to the rectangle and
// carrying the attribute byte. The claim's, the copy's or the scaling's error, or 1 when memory runs out.
long Layout_createImageObj(WenaxContext *ctx, Image *image, Edr_Object *object, uint32_t attribute,
                           const BoundingBox *rect, Edr_Layout_StaticObject **out);
long Layout_createImageObjFromBitmap(WenaxContext *ctx, Wasp_Bitmap *bitmap, Wasp_Bitmap *alpha, Edr_Object *object,
                                     uint32_t attribute, const BoundingBox *rect, Edr_Layout_StaticObject **out);

// An ImageUrl object for the image (not owned) at its natural size, or an Image object for the bitmaps (not
// owned); style, model object and parent group may be null. 4105 when the image has no information yet or
// the object would be empty, 1 when memory runs out.
long Layout_makeImageUrlObjectFromImage(Layout_State *state, Image *image, Edr_Style_Context *style, Edr_Object *object,
                                        Edr_Object *parent, Edr_Layout_StaticObject **out);
long Layout_makeImageObjectFromBitmap(Layout_State *state, Wasp_Bitmap *bitmap, Wasp_Bitmap *alpha,
                                      Edr_Style_Context *style, Edr_Object *object, Edr_Object *parent,
                                      Edr_Layout_StaticObject **out);
// The same for an item's model object (4105 when it holds no image or bitmap).
long Layout_makeImageUrlObject(Layout_State *state, Edr_Layout_StaticObject **out, const ObjInfo *item);
long Layout_makeImageObject(Layout_State *state, Edr_Layout_StaticObject **out, const ObjInfo *item);

// The same for positioned content: while the state's items are turned (image-fill mode) the picture comes
// as a rectangular Path object filled with it, cropped by the positive crops of the item's style.
long Layout_makePositionedImageUrlObject(Layout_State *state, Edr_Layout_StaticObject **out, const ObjInfo *item);
long Layout_makePositionedImageObject(Layout_State *state, Edr_Layout_StaticObject **out, const ObjInfo *item);

// Scales the object to the target size (a negative size is not given and keeps the aspect ratio). 4105
// when the box comes out empty, 1 when the transform cannot be allocated.
long Layout_StaticObject_transform(WenaxContext *ctx, Edr_Layout_StaticObject *object, int32_t width, int32_t height);
// Applies the style's Width and Height (percentages of the packer's area width, kept without an area),
// then a width limit (0 none) that scales both sides.
long Layout_applyScalingToImage(Layout_State *state, const Edr_Style_Context *style, Edr_Layout_StaticObject *object,
                                int32_t limit, int noArea);
// Composes Drawing_flip and the quarter turns of Drawing_rotation onto the object's transform.
long Layout_Image_applyFlipRotate(WenaxContext *ctx, const Edr_Style_Context *style, Edr_Layout_StaticObject *object);
// Refits the object into the line's remaining room less the extras and within the limit.
long Layout_Image_scaleToFit(Layout_State *state, Edr_Layout_StaticObject *object, const Edr_Style_Context *style,
                             int32_t leftExtra, int32_t rightExtra, int32_t limit);
// Copies ClipLeft, ClipBottom, ClipRight and ClipTop into the ImageUrl object's crop.
void Layout_Image_applyCrop(const Edr_Style_Context *style, Edr_Layout_StaticObject *object);

// Lay an image-URL or bitmap leaf out on the line: 0, 4099 when it goes to the next line (or was placed
// though it does not fit, in paged flows), or an error. placed and width (either may be null) report the
// object stored and its width.
long Layout_processImage(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit, int panorel,
                         int inlinePlacement, Edr_Layout_StaticObject **placed, int32_t *width);
long Layout_processBitmap(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit, int panorel,
                          int inlinePlacement, Edr_Layout_StaticObject **placed, int32_t *width);

// Reports an image-URL leaf's width (its size from the style, with its margins, borders and paddings) to
// content measurement as one unbreakable run; 0 or an error (nothing to show counts as 0).
long Layout_Image_getWidth(WidthsState *widths, const ObjInfo *item);

// Installs the two process operations into the text hooks and the width of images into the layout hooks.
void Layout_installImages(void);
