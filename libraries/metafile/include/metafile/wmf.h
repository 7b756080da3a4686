// The metafile player: plays a WMF (plain, placeable or with a METAFILEPICT prefix) or an EMF held in
// memory, emulating the part of the device context these pictures use, and reports everything it draws
// through a table of output callbacks. It never rasterises: its output is paths in engine units (16.16
// inches, y up), text runs with their style, BMP files and clip requests.
//
// A playback is one synchronous call on the caller's thread; nothing is shared between calls, so several
// may run at once.
#pragma once

#include "wasp/path.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;

// Error codes of the player.
constexpr long WMF_Err_NoMemory = 1;
constexpr long WMF_Err_BadArgument = 8;
constexpr long WMF_Err_NotMetafile = 0x3403;     // neither an EMF nor a recognisable WMF
constexpr long WMF_Err_BadRecord = 0x3404;       // a record shorter than, or not of, the size its type needs
constexpr long WMF_Err_NoFreeSlot = 0x3405;      // no free object slot
constexpr long WMF_Err_BadObject = 0x3406;       // an index outside the table, or a brush or font into a used slot
constexpr long WMF_Err_BadBrushStyle = 0x3409;   // a brush style above 6
constexpr long WMF_Err_NoSavedState = 0x340A;    // a restore without a saved state
constexpr long WMF_Err_BadFillMode = 0x340B;     // a poly-fill mode other than 1 and 2

// What a path is drawn with.
enum WMF_StyleMode : int32_t {
  WMF_StyleMode_StrokeAndFill = 0,
  WMF_StyleMode_Stroke = 1,
  WMF_StyleMode_Fill = 2,
  WMF_StyleMode_None = 3,
};

// The drawing and text style handed to the callbacks. Colours are four bytes R, G, B, A; lengths are
// output units.
struct WMF_Style {
  uint8_t penColour[4];
  uint8_t fillColour[4];  // before every text output: the text colour
  int32_t mode;           // WMF_StyleMode
  int32_t penWidth;
  int32_t fillRule;   // 1 alternate (even-odd), 0 winding
  int32_t italic;     // 2 italic, 1 upright
  int32_t weight;     // 100..900
  int32_t underline;  // 2 underlined, 1 not
  char16_t *fontFace; // zero-terminated, owned by the player
  int32_t fontHeight;
  int32_t alignH;  // 0 left, 1 centre, 2 right
  int32_t alignV;  // 0 top, 1 baseline, 2 bottom
  int32_t rightToLeft;
  // Before every text output, 16.16: how much wider (X) or taller (Y) than its height the text is drawn,
  // where the picture is stretched more along one axis than along the other; 1.0 for an even mapping.
  int32_t stretchX;
  int32_t stretchY;
};

// The output interface. Every slot returns an engine error code; the player stops at the first non-zero
// one and returns it. `target` is required; every other slot may be null and is then skipped (for
// `bitmap` the player frees the file). A binding fills either `setStyle` (one path per style run) or
// `setCompactPathStyle` (paths collected into one compact path); with the latter set, the former is never
// called.
struct WMF_Callbacks {
  // Gives the engine context: once after the header and again before every 8-bit text output.
  long (*target)(void *user, WenaxContext **context);
  // A drawing record changes what it draws with; the pending path has been handed to `path` first.
  long (*setStyle)(void *user, WMF_Style *style);
  // Instead of the flush and `setStyle`: files the pending path (when not in a bracket) under the previous
  // style and adopts the new one. Taking the path means setting *pending to null.
  long (*setCompactPathStyle)(void *user, Wasp_Path **pending, int32_t inBracket, WMF_Style *style,
                              int32_t rop2Xor);
  // The pending path must be emitted; taking it means setting *pending to null.
  long (*path)(void *user, Wasp_Path **pending, WMF_Style *style);
  // Before each text output while a font is selected.
  long (*setTextStyle)(void *user, WMF_Style *style);
  // One text run: escapement in tenths of a degree, the point with x in the low and y in the high 32 bits
  // (output units), count UTF-16 units.
  long (*text)(void *user, WMF_Style *style, int32_t escapement, uint64_t point, const char16_t *chars,
               int32_t count);
  // One bitmap as a BMP file in *file (length: the DIB without the 14-byte file header); corners are the
  // destination x0, y0, x1, y1 in output units (the callback may reorder them). On success the callback owns
  // the file; on failure the player frees whatever *file then holds.
  long (*bitmap)(void *user, WMF_Style *style, int32_t width, int32_t height, uint8_t **file, int32_t length,
                 int32_t *corners, const Wasp_Transform *transform);
  // Once per clip of the current level when a saved state is restored.
  long (*popClipPath)(void *user);
  // One clip rectangle: two opposite corners x0, y0, x1, y1 in output units.
  long (*intersectClipRect)(void *user, int32_t *corners);
  // One clip to the bracket path.
  long (*selectClipPath)(void *user, Wasp_Path *bracket);
  // Before the first path or clip output after the start or after a text or bitmap output.
  long (*setOrigin)(void *user);
};

// Plays the picture. target is the caller's rectangle in document coordinates {left, top, right, bottom};
// frame is the picture's extent in its own logical units (null: {0, 0, 1000, 1000} for WMF, the header's
// bounds for EMF); keepAspect keeps the picture's proportions, centred in the target; frameFromViewport
// (EMF only) makes viewport records redefine the frame. Truncated data is not an error: playback ends where
// the data does and what was drawn stands.
long WMF_Core_Parse(const uint8_t *data, uint64_t size, void *user, const WMF_Callbacks *callbacks,
                    const int32_t target[4], const int32_t *frame, int32_t keepAspect, int32_t frameFromViewport);

// A BMP file of a device-independent bitmap (an information header of 12, 40 or 108 bytes, the colour table
// and the pixels): the 14-byte file header, then the bitmap. bmiSize is the size of the header and colour
// table when the caller knows it, else 0 (the pixels are then taken to end the bitmap). 0 with a null file for
// another header size; WMF_Err_BadRecord when the header or the pixels do not lie in the bitmap. The file is
// the caller's, to free with Pal_Mem_free.
long WMF_bmpFileFromDib(const uint8_t *dib, int32_t length, uint32_t bmiSize, uint8_t **file);

// Start-up and shut-down hooks; the player keeps no global state.
long WMF_Core_initialise(void);
void WMF_Core_finalise(void);
