// Error codes of the image framework and of the BMP decoder. 1 is out of memory, 8 and 16 bad arguments and
// 51 a thread asked to stop, as elsewhere in the engine.
#pragma once

constexpr long Image_Err_NoMemory = 1;
constexpr long Image_Err_BadState = 8;
constexpr long Image_Err_BadArgument = 16;
constexpr long Image_Err_StopRequested = 51;

constexpr long Image_Err_RegistryFull = 7168;     // all fifteen decoder slots are taken
constexpr long Image_Err_Unrecognised = 7169;     // no registered decoder recognises the bytes
constexpr long Image_Err_SizeChanged = 7172;      // a decoder reported a size other than the one published
constexpr long Image_Err_ZeroSize = 7173;         // a decoder reported a zero width or height
constexpr long Image_Err_NoColourBitmap = 7174;   // a decode succeeded without a colour bitmap
constexpr long Image_Err_NothingNow = 7175;       // a detached decoder has nothing to do now
constexpr long Image_Err_MoreNow = 7176;          // a detached decoder wants to be called again at once
constexpr long Image_Err_NeedsStripes = 7182;     // a whole-bitmap target asked for while the pass needs stripes
constexpr long Image_Err_NoInstance = 7184;       // the handle has no decoder instance
constexpr long Image_Err_CachedOnly = 7185;       // a cached-only claim would have to decode
constexpr long Image_Err_FrameReady = 7188;       // an animation frame is ready
constexpr long Image_Err_NoBytes = 7189;          // the source delivered no bytes
constexpr long Image_Err_TooLarge = 7190;         // the decoded bitmaps would pass the largest decoded size

constexpr long Bmp_Err_Delta = 7680;        // an RLE delta escape
constexpr long Bmp_Err_Signature = 7681;    // not "BM", or RLE data without its end-of-bitmap escape
constexpr long Bmp_Err_Layout = 7682;       // no converter for the pixel format, or a data offset inside the headers
constexpr long Bmp_Err_Compression = 7684;  // a compression above 3, or one that does not match the depth
constexpr long Bmp_Err_HeaderSize = 7685;   // an information header size, width or height that is refused
constexpr long Bmp_Err_Depth = 7686;        // a depth that is refused
constexpr long Bmp_Err_Truncated = 7687;    // the data end early, or an RLE line is incomplete
