// Static layout objects: the laid-out items of a page (text runs, paths, images, bordered and filled boxes,
// clips holding a sub-list, form widgets, worksheet grids and compact paths), their kinds, their creation
// from a style, their destruction with what each kind owns, their moves and their bounding boxes.
//
// Every object is a common header followed by the part of its kind and optional zero-filled trailing bytes
// of its creator. The kind is a pointer to a constant table of three operations, and kinds are told apart
// by comparing that pointer. An object is owned by the chain that holds it (a display-list layer, a
// sub-list, a container or a decoration list); taking it out of the chain without destroying it passes it
// to the taker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"
#include "wasp/stroke.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr_Object;
struct Edr_Style_Context;
struct Image;
struct Gradient_Fill;
struct CompactTable;
struct Layout_State;
struct Layout_TextAttrs;
struct Layout_CompactTable_Background;
struct Layout_CompactTable_Borders;
struct Layout_CompactTable_Rulers;
struct ObjInfo;
struct Renderer_Target;
struct Renderer_Options;
struct Wasp_Bitmap;
struct Wasp_Path;
struct DisplayCont;
struct Edr_Layout_SubList;
struct Edr_Layout_StaticObject;

// The three operations of a kind. draw paints the object into the target within the visible box (document
// units) under the view transform; cost gives the work units drawing would take; getBBox gives the object's
// extent in document units under its own transform (not the view's), given the box to start from.
typedef long (*LayoutObject_DrawFn)(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                                    const Wasp_Transform *transform, Renderer_Target *target,
                                    const Renderer_Options *options, uint64_t *report);
typedef long (*LayoutObject_CostFn)(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                                    const Wasp_Transform *transform, Renderer_Target *target,
                                    const Renderer_Options *options, int32_t *cost);
typedef long (*LayoutObject_GetBBoxFn)(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
// Whether the object as drawn under the transform onto the target covers target pixel (x, y), with the
// queried point in the object's own coordinates (pointX, pointY) for kinds that test a point instead.
typedef long (*LayoutObject_CheckPointFn)(WenaxContext *ctx, Edr_Layout_StaticObject *object,
                                          const Wasp_Transform *transform, Renderer_Target *target, int32_t x,
                                          int32_t y, int32_t pointX, int32_t pointY, int32_t *hit);

// A kind: its operations in slot order. A slot is null where the subsystem that provides the operation is
// not part of this build (the widgets' draw and cost, and the worksheet grids' operations). The draw and cost
// slots of Text, Path, Image, ImageUrl and Box forward to the renderer's table (display/services.h). Only
// Path and UI objects test points themselves (checkPoint); hit testing takes any other kind's box.
struct LayoutObject {
  LayoutObject_DrawFn draw;
  LayoutObject_CostFn cost;
  LayoutObject_GetBBoxFn getBBox;
  LayoutObject_CheckPointFn checkPoint;
};

// The nine kinds.
extern const LayoutObject *const LayoutObject_Text;
extern const LayoutObject *const LayoutObject_Path;
extern const LayoutObject *const LayoutObject_Image;
extern const LayoutObject *const LayoutObject_ImageUrl;
extern const LayoutObject *const LayoutObject_Box;
extern const LayoutObject *const LayoutObject_Clip;
extern const LayoutObject *const LayoutObject_UI;
extern const LayoutObject *const LayoutObject_CompactTable;
extern const LayoutObject *const LayoutObject_CompactPath;

// Flag bits of an object; the others stay as the creator leaves them.
namespace edr_layout_flag {
constexpr uint32_t kOwnsCharacters = 1u << 0;  // Text: the character buffer is freed with the object
constexpr uint32_t kEmphasis = 1u << 1;        // a focus-box decoration drawn with emphasis
constexpr int kFocusShift = 2;                 // focusability: 0 no, 1 undecided, 2 focusable, 3 focused
constexpr uint32_t kFocusMask = 3u << kFocusShift;
constexpr int kVAlignShift = 4;  // vertical alignment of an inline object: 0 baseline, 1 top, 2 bottom, 3 centre,
constexpr uint32_t kVAlignMask = 7u << kVAlignShift;  // 4 by its bounding box
constexpr uint32_t kHidden = 1u << 7;  // laid out but neither drawn nor counted in extents
constexpr uint32_t kFixedX = 1u << 8;  // horizontal moves are ignored
constexpr uint32_t kFixedY = 1u << 9;  // vertical moves are ignored
constexpr uint32_t kBlink = 1u << 11;  // Text: blinking text
constexpr int kImageAttributeShift = 12;
constexpr uint32_t kImageAttributeMask = 0xFFu << kImageAttributeShift;
constexpr uint32_t kFormattingGlyph = 1u << 20;    // Text: a replacement glyph for a formatting character
constexpr uint32_t kNotRepresenting = 1u << 21;    // does not stand for its model object
constexpr uint32_t kItemFlag10 = 1u << 22;         // bit 10 of the inline item's flags
constexpr uint32_t kBreakGlyph = 1u << 23;         // Text: the glyph of a page or column break (with bit 20)
constexpr uint32_t kWholeClipFill = 1u << 24;      // Path: a solid fill covers the whole clip area
constexpr uint32_t kItemFlag9 = 1u << 25;          // bit 9 of the inline item's flags
constexpr uint32_t kInitial = 1u << kFocusShift;   // focusability undecided
}  // namespace edr_layout_flag

// Effects bit: draw in grey.
constexpr uint32_t Edr_Layout_Effect_Greyscale = 1u;

// Kind parts.
struct Edr_Layout_TextPart {
  uint32_t count;            // UTF-16 units
  Layout_TextAttrs *attrs;   // one use of interned attributes, given back with the object
  Edr_Style_Color colour;    // from the style's "Color"
  char16_t *characters;      // owned with flag bit 0, else in the trailing bytes or the model's text
  int32_t firstIndex;        // index of the first character within the model text object
};

// Drawing attributes of a Path object (owned by it): a stroke style or a fill rule.
struct LayoutPathAttrs {
  int32_t fillMode;  // 0 plain, 1 normal, 2 lighten, 3 lightenLess, 4 darken, 5 darkenLess
  int32_t stroked;   // 1 stroked, 0 filled
  union {
    Wasp_StrokeStyle stroke;  // its dash pattern (ended by -1) is owned by the attributes
    struct {
      int32_t evenOdd;  // 1 even-odd rule, 0 non-zero winding
      int32_t reserved;
    } fill;
  } paint;
};

// The Image kind part: a decoded bitmap and an optional alpha bitmap.
struct Edr_Layout_ImagePart {
  Wasp_Bitmap *bitmap;
  Wasp_Bitmap *alpha;
  int32_t resolution;      // dots per inch; 0: the bitmap's own
  Edr_Style_Color colour;  // its alpha carries "WenaxOpacity"
  int32_t ownsBitmaps;     // both bitmaps, each with its pixels when it owns them, are freed with the object
};

// The ImageUrl kind part: an image handle that decodes on demand.
struct Edr_Layout_ImageUrlPart {
  Image *image;
  Edr_Style_Color colour;  // its alpha carries "WenaxOpacity"
  int32_t width;           // natural size in pixels
  int32_t height;
  int32_t resolution;  // display resolution in dots per inch
  const char16_t *altText;  // the alternative text of the image's group, not owned, or none
  int32_t ownsImage;
  int32_t crop[4];  // 16.16 fractions cut away at the left, bottom, right and top sides
};

// An image as a fill carries it: the kind part of an ImageUrl or an Image object.
union Edr_Layout_ImageSource {
  Edr_Layout_ImageUrlPart url;
  Edr_Layout_ImagePart bitmap;
};

// The picture of a Path fill of kind 3. Copies of box attributes share the record: it is counted (the count
// changes atomically; a new record starts at 1) and freed with the last of them, its image with it when the
// source owns it.
struct Edr_Layout_ImageFill {
  int32_t references;
  Edr_Layout_ImageSource source;
  int32_t crop[4];  // 16.16 fractions at the x0, y0, x1 and y1 sides, each 0 or positive
  int32_t tile;
  int32_t sourceIsImage;  // 1: source.url holds an image handle; 0: source.bitmap holds bitmaps
  int32_t tileScaleX;
  int32_t tileScaleY;
  int32_t tileOffsetX;
  int32_t tileOffsetY;
};

// The tile record of a background image (a Box fill of kind 4 for an ImageUrl image, 5 for an Image).
// Copies of box attributes share it, counted as the image fill is. The tile origin is kept relative to the
// Box's offset, so that moving one Box never moves the tiles of another that shares the record.
struct Edr_Layout_FillTile {
  int32_t references;
  BoundingBox tileBox;  // the image object's box
  int32_t originX;      // where one tile is anchored, relative to the Box's offset
  int32_t originY;
  int64_t reserved;
  int32_t repeat;  // the "BackgroundRepeat" value word: repeat both ways, along x, along y, or once
  int32_t reserved2[2];
  int32_t ownsImage;  // the last release destroys the image (kind 4) or frees the bitmaps (kind 5)
  Edr_Layout_ImageSource image;
  uint32_t extra;  // the ImageUrl kind's extra word
};

// Fill kinds.
namespace edr_layout_fill {
constexpr int32_t kNone = 0;
constexpr int32_t kSolid = 1;
constexpr int32_t kGradient = 2;
constexpr int32_t kImage = 3;         // Path objects
constexpr int32_t kTileImageUrl = 4;  // Box objects
constexpr int32_t kTileImage = 5;     // Box objects
}  // namespace edr_layout_fill

// The fill of a Box or Path object; the kind decides which value is live. Other kinds draw nothing.
struct Edr_Layout_Fill {
  int32_t kind;
  union {
    Edr_Style_Color colour;   // kind 1; alpha 0 draws nothing
    Gradient_Fill *gradient;  // kind 2, owned
    Edr_Layout_ImageFill *image;  // kind 3, one reference
    Edr_Layout_FillTile *tile;    // kinds 4 and 5, one reference
  } value;
};

// The Path kind part.
struct Edr_Layout_PathPart {
  Wasp_Path *path;
  LayoutPathAttrs *attrs;  // owned
  Edr_Layout_Fill fill;    // owned
  int32_t ownsPath;
};

// One border line of a Box.
struct Layout_BorderSide {
  int32_t style;  // 0 no line, 2 dotted, 3 dashed, 4 solid, 5 double, 6 groove, 7 ridge, 8 inset, 9 outset
  Edr_Style_Color colour;
  int32_t width;   // 16.16 inches
  int32_t expand;  // 0 none, 1 inward, 2 both ways
};

// The Box kind part: eight border lines, a fill and a container of the content drawn inside the box.
struct Edr_Layout_BoxAttrs {
  Layout_BorderSide left;
  Layout_BorderSide top;
  Layout_BorderSide bottom;
  Layout_BorderSide right;
  Layout_BorderSide diagonal1;    // top-right to bottom-left
  Layout_BorderSide diagonal2;    // top-left to bottom-right
  Layout_BorderSide innerTop;     // a table cell's top line below the first row
  Layout_BorderSide innerBottom;  // a table cell's bottom line above the last row
  Edr_Layout_Fill fill;
  DisplayCont *subContainer;  // moved with the box; not owned (it lies in the page's container chain)
};

// The Clip kind part: the objects drawn under the clip, in a sub-list of their own (owned).
struct Edr_Layout_ClipPart {
  Edr_Layout_SubList *subList;
};

// The UI kind part: what the widget renderer reads of a form control.
struct Edr_Layout_UiPart {
  Layout_TextAttrs *attrs;  // one use, given back with the object
  Edr_Style_Color textColour;
  Edr_Style_Color backColour;
  int32_t evenOdd;
  Edr_Style_Color outlineColour;
  Wasp_StrokeStyle stroke;  // not owned
};

// The CompactTable kind part: a laid-out worksheet grid.
struct Edr_Layout_CompactTablePart {
  Layout_CompactTable_Background *background;  // owned
  Layout_CompactTable_Borders *borders;        // owned
  Layout_CompactTable_Rulers *rulers;          // owned
  CompactTable *grid;                          // not owned
};

// The CompactPath kind part: a stored compact path list, freed with the object when it owns it.
struct Edr_Layout_CompactPathPart {
  void *data;
  int32_t ownsData;
};

// A static object: the header, then the part of its kind. Only the kind's own member of the union is
// allocated (see Edr_Layout_StaticObject_getBaseSize).
struct Edr_Layout_StaticObject {
  const LayoutObject *kind;
  BoundingBox box;  // relative to the offset; empty unless x0 < x1 and y0 < y1
  int32_t offsetX;  // the page position is box + offset
  int32_t offsetY;
  Wasp_Transform *transform;  // owned; none for the identity
  Edr_Object *object;         // the model object shown, not owned; may be none
  Edr_Layout_StaticObject *next;
  uint32_t flags;    // edr_layout_flag
  uint32_t effects;  // Edr_Layout_Effect_*
  int32_t brightness;
  int32_t contrast;
  union {
    Edr_Layout_TextPart text;
    Edr_Layout_PathPart path;
    Edr_Layout_ImagePart image;
    Edr_Layout_ImageUrlPart imageUrl;
    Edr_Layout_BoxAttrs box;
    Edr_Layout_ClipPart clip;
    Edr_Layout_UiPart ui;
    Edr_Layout_CompactTablePart compactTable;
    Edr_Layout_CompactPathPart compactPath;
  } u;
};

// A new object of the kind for the model object, with extra zero-filled trailing bytes: flags 4, no box,
// offset, transform or next, and a cleared kind part; null when memory runs out or the kind is none. With a
// layout state and a style it also reads the hidden flag, greyscale, brightness and contrast of the style.
Edr_Layout_StaticObject *Edr_Layout_StaticObject_create(Layout_State *state, const LayoutObject *kind,
                                                        Edr_Object *object, Edr_Style_Context *style,
                                                        size_t extraBytes);
// The same for an inline item's model object and style, then copies the item's flag bits 9 and 10 to the
// object's bits 25 and 22.
Edr_Layout_StaticObject *Edr_Layout_StaticObject_createEx(Layout_State *state, const ObjInfo *item,
                                                          const LayoutObject *kind, size_t extraBytes);
// Sets up a caller's record as creation does, without allocating and without a style; such an object is
// never destroyed.
void Edr_Layout_StaticObject_initialise(Edr_Layout_StaticObject *object, const LayoutObject *kind);
// Frees what the kind part owns, then the transform, then the object; null is ignored.
void Edr_Layout_StaticObject_destroy(Edr_Layout_StaticObject *object);
// The same operation under the name the display lists and containers use.
void DisplayObject_destroy(Edr_Layout_StaticObject *object);
// The size of the kind's part; -1 for a pointer that is no kind.
int32_t Edr_Layout_StaticObject_getStructureSize(const LayoutObject *kind);
// The size of the header and kind part (the Box size for a pointer that is no kind): where the trailing
// bytes start and how much a shallow copy takes.
size_t Edr_Layout_StaticObject_getBaseSize(const Edr_Layout_StaticObject *object);
// Moves the object by (dx, dy), except along a fixed axis; a Box's sub-container moves with it.
void Edr_Layout_StaticObject_moveByOffset(Edr_Layout_StaticObject *object, int32_t dx, int32_t dy);
// Copies the whole record; the destination gets its own copy of a gradient (whose error is returned) and a
// further reference on an image fill or tile record.
long Edr_Layout_BoxAttrs_copy(Edr_Layout_BoxAttrs *destination, const Edr_Layout_BoxAttrs *source);
// Frees the fill's value (a gradient, or one reference on an image fill or tile record) and clears it.
void Edr_Layout_Fill_destroy(Edr_Layout_Fill *fill);

// The kinds' bounding-box operations, and the Clip kind's draw and cost, which do nothing.
long Edr_Renderer_Text_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
long Edr_Renderer_Path_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
long Edr_Renderer_Image_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
long Edr_Renderer_Box_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
long Edr_Renderer_Clip_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
long Edr_Renderer_Widget_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);
// Whether the widget of a UI object is hit at the point (the object's own coordinates): 0 unless the model
// object is a widget group whose widget layer answers; the hit item and position go to object and position
// when given.
long Edr_Renderer_UI_checkPoint(Edr_Layout_StaticObject *object, Wasp_Point point, Edr_Object **hitObject,
                                int32_t *position, int32_t *hit);
long Edr_Renderer_Clip_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target,
                            const Renderer_Options *options, uint64_t *report);
long Edr_Renderer_Clip_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target,
                            const Renderer_Options *options, int32_t *cost);

// Errors of the kinds.
namespace edr_layout_err {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;
constexpr long kBadPathAttrs = 4868;  // a path's attributes are neither filled nor stroked
}  // namespace edr_layout_err
