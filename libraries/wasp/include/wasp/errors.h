// Error codes of the graphics library. 1 is out of memory and 8 a bad argument, as elsewhere in the engine.
#pragma once

constexpr long Wasp_Err_NoMemory = 1;
constexpr long Wasp_Err_BadArgument = 8;
constexpr long Wasp_Err_NotFound = 19;         // a rectangle test's rejection; never returned to callers
constexpr long Wasp_Err_BadJoin = 257;         // join style 3
constexpr long Wasp_Err_BadTag = 259;          // a path element tag with no meaning
constexpr long Wasp_Err_BadPixelFormat = 264;  // a pixel format the operation cannot handle
constexpr long Wasp_Err_NoCoverage = 266;      // a path that covers no pixel, or one too tall to scan in one piece
constexpr long Wasp_Err_Resolution = 267;      // a clip mask drawn on a screen of another resolution
constexpr long Wasp_Err_ScalerFormats = 270;   // a scaler given a pair of formats it does not handle
constexpr long Wasp_Err_ScalerSizes = 271;     // a scaler given sizes it does not handle
constexpr long Wasp_Err_ConvertFormats = 272;  // a format conversion with no converter
constexpr long Wasp_Err_BitmapSize = 273;      // a block too small, or a size that overflows
constexpr long Wasp_Err_TileBudget = 275;      // a tile budget that holds fewer than two copies
