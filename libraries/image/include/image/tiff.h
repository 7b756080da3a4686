// The TIFF decoder: stripped, interleaved images of every directory of a file (one subimage each),
// uncompressed or coded as fax, LZW (both forms), Deflate or PackBits, into the framework's stripes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoder.h"

struct WenaxContext;
struct EStream;

// Error codes.
constexpr long Tiff_Err_Unsupported = 39936;  // tiles, the log compressions, an unsupported depth
constexpr long Tiff_Err_Bad = 39937;          // not a TIFF, or a damaged or unusable structure

// A new table (owned by the registry once registered); null when memory runs out.
Image_DecoderOps *Image_Tiff_getDecoder(void);
long Image_Tiff_initialise(WenaxContext *ctx);
void Image_Tiff_finalise(Image_DecoderOps *ops);
// 100 for "II*\0" or "MM\0*" when the creation flags ask for the built-in recognisers, else 0.
long Image_Tiff_recognise(int32_t *score, Image_EventFn eventFn, void *eventData, const uint8_t *bytes, size_t length,
                          uint32_t flags);
long Image_Tiff_getDimensions(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                              Image_EventFn eventFn, void *eventData);
long Image_Tiff_convert(WenaxContext *ctx, void *contextData, void *instanceData, EStream *stream,
                        Image_DecodeContext *dc, Image_ConvertParams *params);
uint32_t Image_Tiff_formatInfo(void);
