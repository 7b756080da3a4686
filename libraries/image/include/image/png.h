// The PNG decoder: every colour type and depth, interlaced or not, decoded progressively in small pieces
// into stripes of the preferred pixel format with a separate 8-bit alpha plane for pictures that have
// transparency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoder.h"

struct WenaxContext;
struct EStream;

// Error codes.
constexpr long Png_Err_Header = 9985;       // fewer than 8 bytes, a wrong signature, an unreadable header, or a zero size
constexpr long Png_Err_ReadStruct = 9986;   // the library's read structure could not be made
constexpr long Png_Err_Library = 9987;      // the library raised an error and no engine code was recorded
constexpr long Png_Err_InfoStruct = 9988;   // the library's information structure could not be made
constexpr long Png_Err_Converter = 9989;    // no RGBA row converter for the preferred and alpha pixel formats

// The piece of input handed to the library at a time, and the rows of a stripe.
constexpr size_t Png_FeedBytes = 1024;
constexpr uint32_t Png_StripeRows = 8;
// The largest whole-image buffer of an interlaced picture, in bytes.
constexpr uint64_t Png_MaxInterlacedBuffer = 2147483647;

// A new table (owned by the registry once registered); null when memory runs out.
Image_DecoderOps *Image_Png_getDecoder(void);
long Image_Png_initialise(WenaxContext *ctx);
void Image_Png_finalise(Image_DecoderOps *ops);
// 100 for a PNG signature when the creation flags ask for the built-in recognisers, else 0.
long Image_Png_recognise(int32_t *score, Image_EventFn eventFn, void *eventData, const uint8_t *bytes, size_t length,
                         uint32_t flags);
long Image_Png_getDimensions(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                             Image_EventFn eventFn, void *eventData);
// A file that ends early is not an error: the rows read stay, the rest keep the target's initial content.
long Image_Png_convert(WenaxContext *ctx, void *contextData, void *instanceData, EStream *stream,
                       Image_DecodeContext *dc, Image_ConvertParams *params);
uint32_t Image_Png_formatInfo(void);
// The dots per inch of a pHYs chunk's horizontal pixels per metre: 72 unless the unit is the metre and the
// value, read as a signed number, is at least 10; truncated.
int32_t Image_Png_resolution(int hasPhys, uint32_t pixelsPerUnit, int unit);
