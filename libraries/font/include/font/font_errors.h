// Error codes of the font engine; 1 is out of memory as elsewhere in the engine, and file errors pass through.
#pragma once

constexpr long Font_Err_NoMemory = 1;
constexpr long Font_Err_BadState = 8;          // a call the state does not allow (no array to build a table from)
constexpr long Font_Err_NoExport = 9;          // the font has no export method
constexpr long Font_Err_CmapTooLarge = 8;      // an exported cmap subtable that cannot fit 64 KB
constexpr long Font_Err_LineTooLong = 14;
constexpr long Font_Err_MissingArgument = 16;  // no font or no write function given to an export
constexpr long Font_Err_Stopped = 51;          // the thread was asked to stop      // a map line of more than 512 bytes
constexpr long Font_Err_Lock = 39;             // the font-state mutex could not be taken (a nested lock)
constexpr long Font_Err_BadMapLine = 2304;     // a [Library] line with too few fields, a [Defaults] line without ':'
constexpr long Font_Err_BadHead = 2305;        // units per em, bounding box or indexToLocFormat out of range
constexpr long Font_Err_EmptyLibrary = 2307;   // the library holds no font
constexpr long Font_Err_NoCmap = 2308;         // no usable cmap encoding record
constexpr long Font_Err_Unsupported = 2309;    // sfnt version, "ffst" table, CFF without the OpenType layer, cmap format
constexpr long Font_Err_FrameJump = 2311;      // a jump beyond the frame
constexpr long Font_Err_FrameBeyond = 2312;    // a frame beyond the end of the file
constexpr long Font_Err_ReadBeyond = 2313;     // a read beyond the end of the frame
constexpr long Font_Err_PointMatch = 2314;     // point matching against a composite outline without points
constexpr long Font_Err_BadPoints = 2315;      // more flags than points, contour ends past the points, a point number too large
constexpr long Font_Err_CompositeLoop = 2316;  // a component of its own composite, or composites nested too deep
constexpr long Font_Err_MissingTable = 2317;   // a required table is missing
constexpr long Font_Err_KernCount = 2318;      // a kern subtable whose pair count disagrees with its length
constexpr long Font_Err_TableAbsent = 2320;    // an OpenType layout table is absent (accepted by the loader)
constexpr long Font_Err_Shaper = 2322;         // a script shaper could not be registered
constexpr long Font_Err_GlyphRange = 2323;     // a glyph's location falls outside glyf, or loca runs backwards
constexpr long Font_Err_TooManyMembers = 2325; // a collection of more than 40 fonts
constexpr long Font_Err_BadAlias = 2327;       // a bad alias file, or a method no font of an alias chain has
constexpr long Font_Err_GlyphShort = 15361;   // a glyph's data ends before a field
