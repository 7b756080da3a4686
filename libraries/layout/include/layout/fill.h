// Fills in layout: the fill a computed style gives a Box or Path object (a solid colour or a gradient), the
// renderable gradient made from a document-model gradient, and background images laid into a rectangle of
// a display list, either as one scaled picture or as a Box whose fill repeats the picture as tiles.
#pragma once

#include <cstdint>

#include "display/staticobject.h"
#include "edr/style.h"
#include "wasp/types.h"

struct Edr_Layout_List;
struct Edr_Object;
struct Edr_Style_Context;
struct Image;
struct Layout_State;

// Where the picture of a background comes from.
namespace layout_fill_source {
constexpr int32_t kFillId = 0;  // the image of the document's fill group of that id
constexpr int32_t kImage = 1;   // an image handle, not owned by the parameters
}  // namespace layout_fill_source

// Bit 10 of an ImageUrl primitive's creation flags: its image is still to be asked for, once.
constexpr int32_t kLayout_ImageUpdateRequest = 0x400;

// The area a background is given when its creator names none: empty, so that it stores nothing.
constexpr BoundingBox kLayout_FillNoArea = {1, 1, 0, 0};

// The parameters of a background image, owned by whoever creates them.
struct Layout_Fill_Params {
  int32_t kind;  // layout_fill_source
  union {
    int32_t fillId;
    Image *image;
  } source;
  BoundingBox area;   // the rectangle to fill, 16.16 inches, y up
  int32_t xIsLength;  // 1: x is a length from the area's left edge; 0: a percentage (100% = 0x640000)
  int32_t x;
  int32_t yIsLength;  // likewise down from the area's top edge
  int32_t y;
  int32_t repeat;  // the "BackgroundRepeat" value word (Repeat, RepeatX, RepeatY, NoRepeat), or 0 for none
  int32_t reserved[2];
  uint8_t opacity;  // 0 transparent to 255 opaque
};

// Parameters for the fill group of the id over the area (none: the empty area), positioned, repeated and
// made transparent by the style's "BackgroundPositionX", "BackgroundPositionY", "BackgroundRepeat" and
// "WenaxOpacity". 1 (and a null out pointer) when memory runs out.
long Layout_Fill_Params_create(const Edr_Style_Context *style, int32_t fillId, const BoundingBox *area,
                               Layout_Fill_Params **out);
// Parameters for an image handle over the area, anchored at its top-left corner, repeated both ways when
// repeat is non-zero and otherwise drawn once, scaled to the area.
long Layout_Fill_Params_createFromImage(Layout_State *state, Image *image, const BoundingBox *area, int repeat,
                                        Layout_Fill_Params **out);
// Frees the parameters, not the image handle; null is ignored.
void Layout_Fill_Params_destroy(Layout_Fill_Params *params);

// Lays the background into the current layer of the list, at its front: at most one object, for the model
// object. Nothing stored is no error (no decoded image, an empty area, an empty picture).
long Layout_Fill_addBackground(Layout_State *state, Edr_Layout_List *list, const Layout_Fill_Params *params,
                               Edr_Object *object);
// An ImageUrl object for the decoded image of the fill group of the id (its model object the given one when
// there is one), or *out null when there is none; a picture not decoded yet is asked for once, and comes in
// with a later layout.
long Layout_Fill_getImage(Layout_State *state, int32_t fillId, Edr_Object *object, Edr_Layout_StaticObject **out);
// Where the picture of the tile box is anchored in the parameters' area: the offset its box is drawn at.
void Layout_Fill_positionTile(const Layout_Fill_Params *params, const BoundingBox *tile, Wasp_Point *origin);

// Sets the fill (its old value freed) from the style for the box: the style's gradient unless its "Color"
// says the gradient belongs to the text, else a solid colour: transparent when transparent or
// forcedTransparent is set, otherwise "BackgroundColor" ("BackgroundShadingColor" when that is
// "Transparent"), and white instead of clear when whiteWhenClear is set without forcedTransparent. drawn,
// when given, is set to 1 when the fill shows something (or is forced transparent) and otherwise kept.
long Layout_Fill_setFromStyle(Edr_Layout_Fill *fill, const Edr_Style_Context *style, const BoundingBox *box,
                              int transparent, int whiteWhenClear, int forcedTransparent, int usePalette, int *drawn);
// Makes the fill (its old value freed) a gradient fill of the model gradient for the box; palette stops
// take their colours from the palette. 8 for a stop count outside 2 to 20 or a palette index beyond the
// palette (the fill is then a gradient fill without a gradient); a palette stop without a palette makes the
// fill a solid fill of colour value 0 and succeeds.
long Layout_addGradientFill(Edr_Layout_Fill *fill, const Edr_Style_Gradient *gradient, const BoundingBox *box,
                            const Edr_Style_Palette *palette);

// Installs the fills of table and cell boxes (their colour or gradient, and the parameters of their
// background picture) into the layout hooks.
void Layout_installFills(void);
