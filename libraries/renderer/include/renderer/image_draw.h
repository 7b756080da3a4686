// Drawing images: an image display object (decoded bitmaps, or an image handle claimed at the size it needs)
// turned, scaled, cropped and repeated over a tile box onto a screen, each copy plotted by the caller's
// routine; while an image has nothing to show, a placeholder frame with its alternative text. Image objects
// are drawn with Image_display; the backgrounds of boxes with their own routine that paints through the
// box's shape.
#pragma once

#include <cstdint>

#include "display/render_types.h"
#include "display/staticobject.h"
#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Bitmap;

// What Image_draw is asked to do, besides where.
struct Image_DrawOptions {
  uint32_t flags;             // Image_Draw_*
  int32_t quality;            // 0 to 15: the scale quality is capped at quality × 2 / 15
  int32_t previewResolution;  // dots per inch a not yet decoded image may be shown at first; 0: none
};
constexpr uint32_t Image_Draw_CompleteOnly = 0x1;        // draw pixels only of complete images and animations
constexpr uint32_t Image_Draw_FastScale = 0x2;           // scale at quality 0
constexpr uint32_t Image_Draw_RightEye = 0x40;           // claim the right eye of side-by-side stereo images
constexpr uint32_t Image_Draw_DeviceSize = 0x80;         // claim at device size
constexpr uint32_t Image_Draw_DeviceSizeIfAble = 0x100;  // claim at device size images whose decoder can

// 4869: the image does not land on an axis-aligned rectangle (a turn other than quarter turns, or a skew).
constexpr long Image_Err_NotRectangular = 4869;
// An object box at least this wide and high (16.16 inches) may show a placeholder while it has no pixels.
constexpr int32_t Image_PlaceholderMinSide = 5802;
// The grey box and black frame of a placeholder.
constexpr uint32_t Image_PlaceholderGrey = 0xA0;
constexpr uint8_t Image_PlaceholderGreyAlpha = 0x7F;
constexpr int32_t Image_PlaceholderFrameInset = 328;  // 327.68 units, about 0.005 inch
constexpr int32_t Image_PlaceholderFrameWidth = 655;
constexpr int32_t Image_PlaceholderTextMargin = 3276;  // 0.05 inch
// The icon sits this margin in from the box's left and top edges, needs twice the margin to spare in both
// directions, and is drawn at this opacity; the text then starts the doubled margin right of it.
constexpr int32_t Image_PlaceholderIconRoom = 2 * Image_PlaceholderTextMargin;
constexpr uint8_t Image_PlaceholderIconOpacity = 0x7F;
// Merged tiles stay within this many bytes.
constexpr int32_t Image_TileMergeBudget = 0x8000;
// A claim that runs out of memory is retried at most this many times, one decode level smaller each time.
constexpr int32_t Image_MaxLevelRetries = 32;
// Pictures are measured and drawn as at most this many pixels along a side.
constexpr int32_t Image_MaxPictureSide = 32768;
// The most pixels one scaled copy may take: a copy repeated along a direction is not cut to the screen.
constexpr int64_t Image_MaxPlotPixels = int64_t{1} << 26;

// Plots one copy: the colour bitmap (in the best format for the screen), its alpha bitmap or none, the
// opacity, with its bottom-left pixel at screen pixel (x, y) (y up).
typedef long (*Image_PlotFn)(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, uint8_t opacity,
                             Renderer_Target *target, int32_t x, int32_t y, Edr_Layout_StaticObject *object,
                             void *plotData);

// Draws the image object under the page transform (document units to document units; the target's
// resolution and origin give pixels). The visible box (document units before the page transform) bounds the
// placeholder's drawing. With a tile box (screen pixels, y up) and a direction the picture repeats over the
// box along it; reducedOut, when given, becomes 1 when an ImageUrl object was drawn from bitmaps decoded at
// a reduced level. A claim that yields nothing is no error: the placeholder, when allowed, or nothing is
// drawn.
long Image_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, Renderer_Target *target,
                const Wasp_Transform *pageTransform, const BoundingBox *visible, const BoundingBox *tileBox,
                int tileAcross, int tileDown, const Image_DrawOptions *options, int allowPlaceholder, Image_PlotFn plot,
                void *plotData, int *reducedOut);

// The plot routine of image objects: the bitmap over the whole screen (within the target's clip), its alpha
// bitmap tinted by the opacity or the opacity alone, through the object's fill effects.
long Image_display(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, uint8_t opacity, Renderer_Target *target,
                   int32_t x, int32_t y, Edr_Layout_StaticObject *object, void *plotData);

// The drawing options the render options give.
Image_DrawOptions Image_drawOptionsFrom(const Renderer_Options *options);
