// The JPEG metadata reader: while the library reads a header it collects, from the APP0, APP1 and APP13
// segments, the resolution (EXIF, Photoshop or JFIF), an embedded thumbnail and where the EXIF tags are;
// queries by group and item and an enumeration answer afterwards. It reads through the decompressor's
// source manager (a Jpeg_SourceMgr, with tell and seek), always coming back to where it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/jpeg_lib.h"

// Status codes besides 0.
constexpr long Jpeg_MetaData_Err_NoMemory = 1;
constexpr long Jpeg_MetaData_Err_NotFound = 3;
constexpr long Jpeg_MetaData_Err_BadArgument = 16;

// Groups of a query.
enum : int32_t {
  Jpeg_MetaData_Group_Summary = 0,  // items 0 x resolution, 1 y resolution, 2 unit, 3/4 thumbnail size, 5 its position, 6 its kind
  Jpeg_MetaData_Group_Jfif = 1,     // items 0 x density, 1 y density, 2 unit
  Jpeg_MetaData_Group_Exif = 2,     // the item is the tag number
  Jpeg_MetaData_Group_Photoshop = 3,  // items 0 x resolution, 1 y resolution, 2 unit
};

constexpr uint32_t Jpeg_MetaData_NoUnit = 0x10000;
constexpr int32_t Jpeg_MetaData_Thumbnail_Rgb = 1;
constexpr int32_t Jpeg_MetaData_Thumbnail_Bgr = 2;
constexpr uint32_t Jpeg_MetaData_ByteOrder_Big = 0x4D4D;
constexpr uint32_t Jpeg_MetaData_ByteOrder_Little = 0x4949;
// A Photoshop resource larger than this ends the resource loop.
constexpr uint32_t Jpeg_MetaData_MaxPhotoshopResource = 16777216;
// IFDs one tag search reads at most (each once): a chain that revisits one ends the search.
constexpr int Jpeg_MetaData_MaxIfdDepth = 8;

constexpr uint32_t Jpeg_Exif_Orientation = 274;

struct Jpeg_MetaData_Info {
  uint32_t exifBase;  // stream position of the TIFF header; 0 none
  uint32_t photoshopPosition;
  uint32_t jfifPosition;
  uint32_t thumbnailPosition;  // of the thumbnail's SOI marker; 0 none
  uint32_t thumbnailKind;
  uint32_t ifd0Offset;  // relative to the EXIF base; 0 absent
  uint32_t exifIfdOffset;
  uint32_t ifd1Offset;
  uint32_t ifd0Entries;
  uint32_t exifIfdEntries;
  uint32_t ifd1Entries;
  uint32_t byteOrder;
  uint32_t exifXResolution;
  uint32_t exifYResolution;
  uint32_t exifUnit;
  uint32_t jfifXDensity;
  uint32_t jfifYDensity;
  uint32_t jfifUnit;
  uint32_t photoshopXResolution;
  uint32_t photoshopYResolution;
  uint32_t photoshopUnit;
  uint32_t thumbnailWidth;
  uint32_t thumbnailHeight;
  // Enumeration.
  uint32_t enumSequence;  // 0 to 7, 7 finished
  uint32_t enumStep;
  uint32_t enumSavedPosition;
  uint32_t enumDataPosition;
  uint32_t enumEntriesRead;
  uint32_t enumEntries;
  uint32_t enumSummaryCounter;
  uint32_t enumPhotoshopCounter;
  uint32_t enumJfifCounter;
  void *userData;
  // The end of the APP1 segment holding the EXIF data: no EXIF offset reaches past it.
  uint32_t exifEnd;
};

struct Jpeg_MetaData_Query {
  int32_t group;
  int32_t item;
  uint64_t size;  // in: the value buffer's capacity in bytes; out: the size found, 0 not found
  void *value;
};

long Jpeg_MetaData_installHandler(j_decompress_ptr cinfo);
long Jpeg_MetaData_removeHandler(j_decompress_ptr cinfo);
long Jpeg_MetaData_setUserData(j_decompress_ptr cinfo, void *userData);
void *Jpeg_MetaData_getUserData(j_decompress_ptr cinfo);
// 0 when at least one query was found, 3 when none was.
long Jpeg_MetaData_get(j_decompress_ptr cinfo, Jpeg_MetaData_Query *queries, size_t count);

struct Jpeg_MetaData_Enumerator;
long Jpeg_MetaData_Enum_start(j_decompress_ptr cinfo, Jpeg_MetaData_Enumerator **enumerator);
long Jpeg_MetaData_Enum_getNext(j_decompress_ptr cinfo, Jpeg_MetaData_Query *query);
long Jpeg_MetaData_Enum_end(j_decompress_ptr cinfo, Jpeg_MetaData_Enumerator *enumerator);

// The readers, through the source manager. n is at most 4.
uint32_t Jpeg_MetaData_I_readBytesBe(j_decompress_ptr cinfo, int n);
uint32_t Jpeg_MetaData_I_readBytes(j_decompress_ptr cinfo, int n, uint32_t byteOrder);
struct Jpeg_IfdEntry {
  uint32_t tag;
  uint32_t type;
  uint32_t count;
};
void Jpeg_MetaData_I_readIfdEntry(j_decompress_ptr cinfo, uint32_t byteOrder, Jpeg_IfdEntry *entry);
// Reads until n bytes were read or a 0 byte stored; buffer[n - 1] is always 0.
void Jpeg_MetaData_I_readString(j_decompress_ptr cinfo, int n, char *buffer);
void Jpeg_MetaData_I_readExifTagValue(j_decompress_ptr cinfo, uint32_t count, Jpeg_MetaData_Query *query,
                                      uint32_t base, uint32_t byteOrder, uint32_t type);

// The byte size of one value by EXIF type.
extern const uint8_t exifTagSizes[12];
