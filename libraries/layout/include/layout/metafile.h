// Metafile output into layout: a WMF or EMF picture or fill of a shape played by the metafile player, whose
// paths, texts, bitmaps and clips become Path, Text and Image objects and clipping containers in the shape's
// container stack.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct DisplayCont;
struct Layout_ShapeFrame;
struct WenaxContext;
struct WMF_Callbacks;
struct WMF_Style;
struct Wasp_Path;

// The header of a picture as binary documents store it: the uncompressed size at 0, the bounds (signed low
// 16 bits of four 32-bit fields) at 4, the compression byte at 32 (0 deflate), the metafile from 34.
constexpr uint64_t kLayout_StoredMetafileHeaderBytes = 34;

// The metafile of a stored picture, inflated into owned memory or lying in the caller's bytes.
struct Layout_StoredMetafile {
  const uint8_t *data;  // null: nothing to draw
  uint64_t length;
  int32_t bounds[4];  // left, top, right, bottom
  uint8_t *owned;
};
// Opens a stored picture: data shorter than its header, a deflated picture claiming 0 bytes or more than
// Layout_StoredMetafileLimit, and one whose data inflate to nothing give nothing to draw; inflation stops at
// the claimed size and what it made is drawn. 0, or 1 out of memory.
long Layout_openStoredMetafile(WenaxContext *ctx, const uint8_t *data, uint64_t length, Layout_StoredMetafile *out);
void Layout_closeStoredMetafile(Layout_StoredMetafile *metafile);

// Plays the metafile into the frame's containers over the picture box (16.16, y up): an OOXML document's
// bytes are a whole metafile file, another's a stored picture whose header bounds are the source rectangle
// (the player's 0x3403 and 51 then count as success). With a rotation, the clip container (when given)
// takes a copy of it. 0, 1 out of memory, or the player's or a callback's error.
long addWmf(Layout_ShapeFrame *frame, const BoundingBox *box, const uint8_t *data, uint64_t length, DisplayCont *clip,
            const Wasp_Transform *rotation);

// One playback: the shape frame, and the depth of its container stack when the playback began, below which
// the picture's clip pops never reach.
struct Layout_MetafilePlay {
  Layout_ShapeFrame *frame;
  int32_t baseDepth;
};

// The player's output bound to layout objects; the user data is a Layout_MetafilePlay. Without a
// compact-path slot, every path comes through wmfPath.
const WMF_Callbacks *Layout_metafileCallbacks(void);
long wmfWenax(void *play, WenaxContext **context);
long wmfSetStyle(void *play, WMF_Style *style);
// Mode 0 or 2 makes a fill object, mode 0 or 1 a stroke object on the same path (owning it only when no
// fill object was made); other modes draw nothing. The path is taken in every case.
long wmfPath(void *play, Wasp_Path **path, WMF_Style *style);
long wmfSetupTextStyle(void *play, WMF_Style *style);
// A Text object at the point (x in the low, y in the high 32 bits), turned by the escapement (tenths of a
// degree) about its anchor.
long wmfText(void *play, WMF_Style *style, int32_t escapement, uint64_t point, const char16_t *chars, int32_t count);
// An Image object from the BMP file (taken over) over the destination corners, cut to the shape area.
long wmfBitmap(void *play, WMF_Style *style, int32_t width, int32_t height, uint8_t **file, int32_t length,
               int32_t *corners, const Wasp_Transform *transform);
// Drawing goes on in a new container with the clip of the entry below.
long wmfPopClipPath(void *play);
// A clipping container for the rectangle within the current clip, pushed.
long wmfIntersectClipRect(void *play, int32_t *corners);
// A clipping container for the path within the current clip, pushed.
long wmfSelectClipPath(void *play, Wasp_Path *path);
long wmfSetOrigin(void *play);

// Installs metafile output into the drawing hooks.
void Layout_installMetafiles(void);
