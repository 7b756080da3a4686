// Decoders and decode passes: the table every decoder fills, the registry of fifteen slots with the two
// recognisers, one decode pass over an instance's encoded stream, and the services through which a
// decoder reports the picture's size and gets its target bitmap or stripes while it converts.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "wasp/types.h"

struct WenaxContext;
struct EStream;
struct File;
struct Wasp_Bitmap;
struct Image_DecodeContext;

// What convert receives.
struct Image_ConvertParams {
  uint32_t infoFlags;
  uint32_t preferredFormat;
  uint32_t alphaFormat;
  Image_EventFn eventFn;
  void *eventData;
};

// A decoder's table. Slots 2, 7 and 8 are required; the others may stay null.
struct Image_DecoderOps {
  long (*initialise)(WenaxContext *ctx);
  void (*finalise)(Image_DecoderOps *ops);
  // A score from 0 (not this format) to 100 for the first bytes of a file.
  long (*recognise)(int32_t *score, Image_EventFn eventFn, void *eventData, const uint8_t *bytes, size_t length,
                    uint32_t flags);
  long (*initialiseInstance)(WenaxContext *ctx, void **instanceData);
  void (*finaliseInstance)(WenaxContext *ctx, void *instanceData);
  long (*initialiseContext)(WenaxContext *ctx, Image_DecodeContext *dc, uint32_t flags, void **contextData);
  void (*finaliseContext)(Image_DecodeContext *dc, void *contextData);
  long (*getDimensions)(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                        Image_EventFn eventFn, void *eventData);
  long (*convert)(WenaxContext *ctx, void *contextData, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                  Image_ConvertParams *params);
  long (*animCtrl)(WenaxContext *ctx, void *contextData, Image_DecodeContext *dc, uint32_t *command);
  uint32_t (*formatInfo)(void);
  void (*streamClose)(WenaxContext *ctx, void *instanceData, EStream *stream);
};

// Format ids.
constexpr uint32_t Image_Format_Failed = 1;
constexpr uint32_t Image_Format_Bmp = 2;
constexpr uint32_t Image_Format_Gif = 4;
constexpr uint32_t Image_Format_Jpeg = 5;
constexpr uint32_t Image_Format_Png = 9;
constexpr uint32_t Image_Format_Tiff = 12;

constexpr int Image_RegistrySlots = 15;
// The bytes both recognisers look at.
constexpr size_t Image_RecogniseBytes = 12;
// The recogniser flags of the public recogniser.
constexpr uint32_t Image_RecogniseFileFlags = 28;

// One decode pass.
struct Image_DecodeContext {
  Image_Imdec *instance;
  uint32_t decodeWidth;  // what the decoder itself produces after its own halvings
  uint32_t decodeHeight;
  uint32_t decoderLevels;  // halvings the decoder may do itself
  uint32_t postHalvings;   // 0 to 3, applied to each stripe after the decoder
  int32_t finalWidth;      // the target bitmap
  int32_t finalHeight;
  uint32_t resolution;
  uint32_t colourFormat;
  uint32_t alphaFormat;
  uint32_t stripeHeight;  // 0: the decoder writes the whole bitmap
  int32_t updateCounter;
  uint32_t nextUpdate;  // milliseconds
  BoundingBox updateBox;
  Wasp_Bitmap *stripeColour;
  Wasp_Bitmap *stripeAlpha;
  uint32_t stripeRow;
  int32_t totalLevel;
  uint32_t minimumLevel;
  int32_t frameToggle;
  uint32_t requestMode;
  const Image_Request *request;
  // The crop: the decoded image's size after all halvings, with the source area (the part of it the target
  // needs, y-up) as its box; and the source area scaled up by the post halvings, clipped to the decode size.
  Image_Request crop;
  BoundingBox decodeArea;
};

// ---- The registry ----

// Takes the table over, also on failure: 1 for null, 7168 when full, or initialise's error. A second
// table of a registered format id is freed and 0 returned.
long Image_registerDecoder(WenaxContext *ctx, Image_DecoderOps *ops);
// Registers the built-in decoders in their fixed order; stops at the first error.
long Image_Formats_initialise(WenaxContext *ctx);
// The public recogniser over an open file; the file position is left as it was.
long Image_recogniseFile(WenaxContext *ctx, File *file, int32_t *score, int32_t *fileType);
// Binds a decoder to an instance whose stream is open.
long Image_Internal_recogniseFile(Image_Imdec *inst, int32_t *failureKind);
// The file-type code of a format id.
int32_t Image_getMimeType(uint32_t formatId);
uint32_t Image_Internal_getFormat(Image_Imdec *inst);
Image_DecoderOps *Image_Internal_getDecoder(Image_Imdec *inst);

// ---- Passes ----

// Called with the instance mutex not held (a pass over a ready instance runs under the claim that holds
// it). resultKind gets the failure kind; 0 or 51.
long Image_Internal_processFile(WenaxContext *ctx, Image_Imdec *inst, int32_t *resultKind, uint32_t minLevel,
                                uint32_t maxLevel, Image_Bitmaps *entry, int dimensionsOnly,
                                const Image_Request *request, uint32_t requestMode, int ignored, int *outOfMemory);
// Finds the size of a ready instance whose dimensions are not yet known; 0 or 51.
long Image_Internal_getDimensions(Image_Imdec *inst, uint32_t *state, int32_t *failureKind);
void Image_Internal_closeFile(Image_Imdec *inst, int alsoTee);
void Image_Internal_cleanupDecoder(Image_DecodeContext *dc);
void Image_Internal_cleanupBitmaps(Image_Imdec *inst);
void Image_Internal_destroyDecodeData(Image_DecodeContext *dc);
long Image_Internal_duplicateFileHandle(Image_Imdec *inst);
// The target bitmaps of a pass: refused with 7190 above the largest decoded size, filled with the
// background colour the event callback asks for, with stripe bitmaps when the pass uses them.
long Image_Internal_generateBaseBitmap(Image_DecodeContext *dc, Image_Bitmaps *entry, int withAlpha);

// ---- Decoder services ----

long Image_Decoder_setDimensions(Image_DecodeContext *dc, uint32_t width, uint32_t height, uint32_t resolution,
                                 uint32_t stripeHeight, uint32_t decoderLevels, uint32_t *levels,
                                 uint32_t decoderFlags);
long Image_Decoder_getBitmap(Image_DecodeContext *dc, Wasp_Bitmap **colour, uint32_t colourFormat,
                             Wasp_Bitmap **alpha, uint32_t alphaFormat, int transparent);
long Image_Decoder_stripeBitmap(Image_DecodeContext *dc, uint32_t colourFormat, uint32_t alphaFormat, int wantAlpha,
                                int transparent, BoundingBox *decodeArea);
long Image_Decoder_getStripe(Image_DecodeContext *dc, Wasp_Bitmap **colour, Wasp_Bitmap **alpha, uint32_t row,
                             uint32_t *rows);
long Image_Decoder_returnStripe(Image_DecodeContext *dc, Wasp_Bitmap *colourStripe, Wasp_Bitmap *alphaStripe);
// A y-up box of the decoded picture is done; 0 or 51.
long Image_Decoder_moreDecoded(Image_DecodeContext *dc, int32_t x, int32_t y, int32_t width, int32_t height);
void Image_Decoder_removeAlphaBitmap(Image_DecodeContext *dc);
void Image_Decoder_setTransparent(Image_DecodeContext *dc, int on);
void Image_Decoder_addFlags(Image_DecodeContext *dc, uint32_t bits);
void Image_Decoder_setOrientation(Image_DecodeContext *dc, uint8_t orientation);
long Image_Decoder_setColourSpace(Image_DecodeContext *dc, uint32_t colourSpace);
void Image_Decoder_setSubimageCount(Image_DecodeContext *dc, uint32_t count);
uint32_t Image_Decoder_getSubimageCount(Image_DecodeContext *dc);
uint32_t Image_Decoder_getSubimageIndex(Image_DecodeContext *dc);
int Image_Decoder_isThumbnail(Image_DecodeContext *dc);
void Image_Decoder_requestPersistentStream(Image_DecodeContext *dc);
void Image_Decoder_closeStream(Image_DecodeContext *dc);
void Image_Decoder_detach(Image_DecodeContext *dc);
