// Pictures in the document model: a picture group whose last child, the inner group, holds a positioned
// origin, an optional frame and the holder group that the image goes in, with the anchoring, text
// wrapping and size of the picture in a group's attribute style rule; the operations that set and read
// them (a new size rescales the content), find the picture's one image, hand its pixels out as JPEG or
// PNG, and insert a picture from an image URL at the selection or on a slide.
//
// Value words are keywords of the style model, lengths 16.16 inches. Every operation takes the document
// locks itself; the groups handed out are claimed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Url;

namespace drawing_picture {
constexpr long kNoMemory = 1;
constexpr long kUnsupported = 9;  // the selection's operation is not installed, or the document takes none
constexpr long kBadArgument = 16;
constexpr long kNoImage = 1576;     // the picture holds no image-URL object
constexpr long kManyImages = 1577;  // it holds more than one

// The frame drawn around a picture that has a fill or a frame colour: 1/64 inch.
constexpr int32_t kFrameWidth = 1024;
// Pictures inserted from a URL are sized at this many pixels per inch before they are fitted to the page.
constexpr int32_t kInsertPixelsPerInch = 96;
// The display resolution of the image-URL object such a picture holds.
constexpr int32_t kInsertResolution = 96;
}  // namespace drawing_picture

// Builds a picture at the position relative to the parent for the box {x0, y0, x1, y1}: the picture
// group, its inner group with the positioned origin (0, 0), the frame primitives and path when a fill or a
// frame colour is given (either may be null), and the holder group sized to the box, in which the caller
// puts the image. The inner group gets the text wrap (z-index 0), the size and the position (the two
// anchors, position words 0, top y0, left x0). Both groups are handed out claimed when asked for; on
// failure nothing is handed out.
long Edr_Obj_createPicture(Edr *document, Edr_Object *parent, int32_t position, const Edr_Style_Color *fill,
                           const Edr_Style_Color *frame, uint16_t wrapping, uint16_t wrappingType,
                           uint16_t anchorHorizontal, uint16_t anchorVertical, const BoundingBox *box,
                           Edr_Object **picture, Edr_Object **holder);

// The anchors, position words and top and left offset of a picture, recorded in the open change set. The
// reader fills each output given (words 0 and lengths 0 when absent); it needs at least one of them and a
// rule on the group (else 16).
long Edr_Obj_setPicturePosition(Edr *document, Edr_Object *group, uint16_t anchorVertical, uint16_t anchorHorizontal,
                                uint16_t positionVertical, uint16_t positionHorizontal, int32_t top, int32_t left);
long Edr_Obj_getPicturePosition(Edr *document, Edr_Object *group, uint16_t *anchorVertical,
                                uint16_t *anchorHorizontal, uint16_t *positionVertical,
                                uint16_t *positionHorizontal, int32_t *top, int32_t *left);

// The text wrapping, its type and the z-index (0 removes each); a z-index raises the document's highest.
// The reader needs both wrap outputs and a rule (else 16); the z-index output is optional.
long Edr_Obj_setPictureTextWrap(Edr *document, Edr_Object *group, uint16_t wrapping, uint16_t wrappingType,
                                int32_t zIndex);
long Edr_Obj_getPictureTextWrap(Edr *document, Edr_Object *group, uint16_t *wrapping, uint16_t *wrappingType,
                                int32_t *zIndex);

// The picture's width and height, recorded in the open change set; unless the content is kept, the
// positioned origins, paths and group sizes below the group scale by the new size over the old. The reader
// needs every argument and a rule (else 16); an absent size reads 0.
long Edr_Obj_setPictureSize(Edr *document, Edr_Object *group, int32_t width, int32_t height, int keepContent);
long Edr_Obj_getPictureSize(Edr *document, Edr_Object *group, int32_t *width, int32_t *height);

// The natural size of the picture's one image in 16.16 inches, from its pixels and resolution; the
// group's own width and height when it holds no image or several, or its image has no resolution yet.
long Edr_Obj_getPictureOriginalSize(Edr *document, Edr_Object *group, int32_t *width, int32_t *height);
// The picture's one image-URL object, claimed; 1576 for none, 1577 for several.
long Edr_Obj_pictureGetImageHandle(Edr *document, Edr_Object *group, Edr_Object **image);
// The format id of the picture's image source.
long Edr_Obj_getPictureFormat(Edr *document, Edr_Object *group, uint32_t *format);
// The decoded picture as JPEG (quality 90) or as PNG with its alpha, in a new buffer the caller frees with
// Pal_Mem_free.
long Edr_Obj_pictureToJpeg(Edr *document, Edr_Object *group, size_t *length, uint8_t **buffer);
long Edr_Obj_pictureToPng(Edr *document, Edr_Object *group, size_t *length, uint8_t **buffer);

// Inserts the picture at the URL, sized at 96 pixels per inch and fitted to the first page: on the slide
// of that index through the selection, or for a negative index at the selection of a word-processing
// document (9 for other documents). A file that is no picture inserts nothing.
long Edr_Obj_insertPictureFromUrl(Edr *document, const Url *url, int32_t slide);

// The selection's operations that pictures are inserted through, installed by the selection; without
// them insertion answers 9.
struct Drawing_SelectionHooks {
  // Adds the picture at the URL to the slide, height and width in 16.16 inches.
  long (*addImageToSlideFromUrl)(Edr *document, const Url *url, int32_t height, int32_t width, int32_t slide);
  // Inserts the content of the detached section group at the selection in one transaction.
  long (*insertPicture)(Edr *document, Edr_Object *section);
  // Clears the selection and selects the object in the selection unit (3 for a whole shape).
  long (*selectObject)(Edr *document, Edr_Object *object, int32_t unit);
};
// NULL removes them.
void Drawing_installSelectionHooks(const Drawing_SelectionHooks *hooks);
