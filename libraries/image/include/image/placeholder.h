// Placeholder pictures: the five small pictures shown in place of an image that is still loading, corrupt,
// unreachable or of an unsupported format, and a background picture; loaded once per engine context at
// start-up, handed out by index, and a list of MIME-type patterns naming a placeholder per content type.
#pragma once

#include <cstdint>

#include "image/image.h"

struct WenaxContext;
struct Wasp_Bitmap;
struct Wasp_Screen;

// The indices are the failure kinds a claim reports (Image_Failure_*), plus the background.
constexpr int32_t ImagePlaceholder_Unloaded = 0;
constexpr int32_t ImagePlaceholder_Corrupt = 1;
constexpr int32_t ImagePlaceholder_Missing = 2;
constexpr int32_t ImagePlaceholder_Unsupported = 3;
constexpr int32_t ImagePlaceholder_Background = 4;
constexpr int32_t ImagePlaceholder_Count = 5;

// The settings that replace the built-in pictures, by index: a memory-file name or a file path.
inline constexpr const char *ImagePlaceholder_SettingKeys[ImagePlaceholder_Count] = {
    "Vorlix_unloadedImagePlaceholder", "Vorlix_corruptImagePlaceholder", "Vorlix_missingImagePlaceholder",
    "Vorlix_unsupportedImagePlaceholder", "Vorlix_backgroundImagePlaceholder"};
// The built-in pictures, below the image resource URL given at start-up.
inline constexpr const char *ImagePlaceholder_BuiltInPaths[ImagePlaceholder_Count] = {
    "/image/placeholder.png", "/image/broken.png", "/image/unreachable.png", "/image/unknown.png",
    "/image/background.png"};

// One MIME pattern: the pattern and the placeholder's name follow the node, each ending in a zero byte;
// the name starts nameOffset (the pattern's length + 1) bytes after the pattern.
struct ImagePlaceholder_MimeNode {
  ImagePlaceholder_MimeNode *next;
  uint32_t nameOffset;
};

// One per engine context (ctx->imagePlaceholders); every member is owned, and any may be null.
struct ImagePlaceholder_State {
  Wasp_Bitmap *colour[ImagePlaceholder_Count];
  Wasp_Bitmap *alpha[ImagePlaceholder_Count];
  Image *images[ImagePlaceholder_Count];         // made on demand; each takes its placeholder's bitmaps over
  Wasp_Bitmap *rotated[ImagePlaceholder_Count];  // the colour bitmap turned to a screen's rotation
  ImagePlaceholder_MimeNode *mimeHead;           // newest first
};
using ImagePlaceholder = ImagePlaceholder_State;

// Loads the five pictures: each setting's picture when it has a value, else resourceUrl (a UTF-16 prefix,
// empty when null) joined with the built-in path. A picture that fails to load stays absent; only running
// out of memory fails (1, with nothing left allocated). 16 for a null context.
long ImagePlaceholder_initialise(WenaxContext *ctx, const char16_t *resourceUrl);
// Frees everything and clears the context's pointer; a null context or none started does nothing.
void ImagePlaceholder_finalise(WenaxContext *ctx);

// The colour or alpha bitmap of a placeholder, still owned by the placeholders; null for an index outside 0
// to 4, no placeholders, an absent picture, or one whose image has taken its bitmaps over.
Wasp_Bitmap *ImagePlaceholder_retrieve(WenaxContext *ctx, int32_t index);
Wasp_Bitmap *ImagePlaceholder_retrieveAlpha(WenaxContext *ctx, int32_t index);
// The colour bitmap turned to the screen's rotation: the bitmap itself for an unturned screen, else a copy
// kept until the screen's rotation changes (null when it cannot be made).
Wasp_Bitmap *ImagePlaceholder_retrieveRot(WenaxContext *ctx, int32_t index, const Wasp_Screen *screen);
// An image of the placeholder, made on the first call from its bitmaps (a non-zero resolution is written into
// them first), which it takes over; null for a bad index or when it cannot be made.
Image *ImagePlaceholder_retrieveImage(WenaxContext *ctx, int32_t index, int32_t resolution, Image_EventFn callback,
                                      void *data);

// Names the placeholder of the MIME types a pattern matches: a pattern with a star matches the types that
// start with its characters before its last one, any other only the whole type. 16 for a missing argument or
// placeholders, 1 out of memory.
long ImagePlaceholder_registerPlaceholderForMime(WenaxContext *ctx, const char *pattern, const char *name);
// The name of the newest pattern matching the type, or null (the text stays owned by the list).
const char *ImagePlaceholder_getPlaceholderForMime(WenaxContext *ctx, const char16_t *mimeType);
// Enumerates the distinct names: a negative index gives the first node's name at position 0; otherwise the
// next node after position index whose name no earlier node has, with its position, or null at the end.
const char *ImagePlaceholder_getNextMimePlaceholder(WenaxContext *ctx, int32_t index, int32_t *indexOut);
