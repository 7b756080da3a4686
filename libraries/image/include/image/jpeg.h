// The JPEG decoder: baseline, extended and progressive files in any colour space the JPEG library reads,
// decoded into the framework's stripes of 16-bit pixels at a scale of 1/2^k and only for the rows and
// columns a claim needs; the resolution, the EXIF orientation and an embedded thumbnail come from the
// metadata reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoder.h"

struct WenaxContext;
struct EStream;

// Error codes.
constexpr long Jpeg_Err_Library = 8962;  // the library raised an error and no engine code was recorded

// Settings.
inline constexpr const char *Jpeg_PartialDecodeKey = "PartialImageDecode";
inline constexpr const char *Jpeg_RestorePointSpacingKey = "JpegRestorePointSpacing";
constexpr uint32_t Jpeg_DefaultRestorePointSpacing = 2048;
constexpr int32_t Jpeg_SmallestRestorePointSpacing = 8;

// The memory the library may give the coefficients of a multi-scan picture, in bytes (it keeps them for the
// whole picture); beyond it the decode fails instead of allocating. A setting of 0 leaves the library's own
// limit.
inline constexpr const char *Jpeg_MaxMemoryKey = "Vorlix_Jpeg_MaxMemory";
constexpr uint32_t Jpeg_DefaultMaxMemory = 1u << 30;

// The bytes handed to the library at a time; the rows of a stripe.
constexpr size_t Jpeg_FeedBytes = 4096;
constexpr uint32_t Jpeg_StripeRows = 8;
constexpr uint32_t Jpeg_DecoderLevels = 3;
// Halvings the decoder offers: 3 by the library's scales, any number with partial decoding on.
constexpr int32_t Jpeg_OfferedHalvings = 3;
constexpr int32_t Jpeg_OfferedHalvingsPartial = 2147483647;
constexpr uint32_t Jpeg_MostHalvingsOneScan = 29;
constexpr uint32_t Jpeg_MostHalvingsScans = 3;
// The whole-picture window.
constexpr uint32_t Jpeg_WindowWhole = 65500;
// Progressive pictures of at least this many pixels (sides rounded up to 8, each capped) are large.
constexpr uint64_t Jpeg_LargeProgressivePixels = 102400;
constexpr uint32_t Jpeg_LargeProgressiveSideCap = 32768;

// Event codes of the external alpha plane, and the kind that announces one.
constexpr int32_t Jpeg_Event_AlphaPlane = 19;
constexpr int32_t Jpeg_Event_AlphaBits = 29;
constexpr int32_t Jpeg_Event_AlphaShift = 30;
constexpr int32_t Jpeg_AlphaKind_External = 8;

// A new table (owned by the registry once registered); null when memory runs out.
Image_DecoderOps *Image_Jpeg_getDecoder(void);
long Image_Jpeg_initialise(WenaxContext *ctx);
void Image_Jpeg_finalise(Image_DecoderOps *ops);
// 100 for more than 10 bytes starting 0xFF 0xD8 0xFF when the creation flags ask for the built-in
// recognisers, else 0.
long Image_Jpeg_recognise(int32_t *score, Image_EventFn eventFn, void *eventData, const uint8_t *bytes,
                          size_t length, uint32_t flags);
long Image_Jpeg_initialiseInstance(WenaxContext *ctx, void **instanceData);
void Image_Jpeg_finaliseInstance(WenaxContext *ctx, void *instanceData);
long Image_Jpeg_getDimensions(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                              Image_EventFn eventFn, void *eventData);
// A file that ends early decodes as far as its data go; rows without data are what the library leaves.
long Image_Jpeg_convert(WenaxContext *ctx, void *contextData, void *instanceData, EStream *stream,
                        Image_DecodeContext *dc, Image_ConvertParams *params);
uint32_t Image_Jpeg_formatInfo(void);
void Image_Jpeg_streamClose(WenaxContext *ctx, void *instanceData, EStream *stream);

// The rules the decoder applies, for the tests.
// Dots per inch: 72 unless both values were found and are non-zero and the unit is 1 (per inch) or 2 (per
// centimetre, scaled by 254 / 100 and truncated).
int32_t Image_Jpeg_resolution(int found, uint32_t x, uint32_t y, uint32_t unit);
// The engine orientation of an EXIF orientation value.
uint8_t Image_Jpeg_orientation(uint32_t exifOrientation);
// The restore-point spacing of a setting: below 9 (negative included) becomes 8.
int32_t Image_Jpeg_spacing(int32_t setting);
// The restore points wanted for a one-scan picture of the width, height and largest vertical sampling
// factor at the spacing.
uint32_t Image_Jpeg_restorePoints(uint32_t width, uint32_t height, uint32_t verticalSampling, uint32_t spacing);
