// HWP streams and records: a compound-file stream read through a 4,096-byte buffer (raw-inflated when the
// document is compressed), the record reader that hands out one whole record at a time, and the
// section-stream reader that gathers the records of one top-level paragraph into memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ole_docFile;
struct Ole_stream;
struct WenaxContext;
struct ZLib;

constexpr long Hangul_Err_NoMemory = 1;
constexpr long Hangul_Err_Malformed = 0x6D00;       // 27904: zero-size, cut, missing or misplaced record
constexpr long Hangul_Err_EmptyName = 27905;        // an empty stream name
constexpr long Hangul_Err_Version = 27906;          // a file-header version that is not known
constexpr long Hangul_Err_BadArgument = 27908;      // a null argument, or a reader in the wrong state
constexpr long Hangul_Err_Encrypted = 27909;        // a password-protected document

// Record tags.
enum : uint16_t {
  Hangul_Tag_IdMappings = 17,
  Hangul_Tag_BinData = 18,
  Hangul_Tag_FaceName = 19,
  Hangul_Tag_BorderFill = 20,
  Hangul_Tag_CharShape = 21,
  Hangul_Tag_TabDef = 22,
  Hangul_Tag_Numbering = 23,
  Hangul_Tag_Bullet = 24,
  Hangul_Tag_ParaShape = 25,
  Hangul_Tag_ParaHeader = 66,
  Hangul_Tag_ParaText = 67,
  Hangul_Tag_ParaCharShape = 68,
  Hangul_Tag_ParaLineSeg = 69,
  Hangul_Tag_ParaRangeTag = 70,
  Hangul_Tag_CtrlHeader = 71,
  Hangul_Tag_ListHeader = 72,
  Hangul_Tag_PageDef = 73,
  Hangul_Tag_PageBorderFill = 75,
  Hangul_Tag_ShapeComponent = 76,
  Hangul_Tag_Table = 77,
  Hangul_Tag_ShapeLine = 78,
  Hangul_Tag_ShapeRectangle = 79,
  Hangul_Tag_ShapeEllipse = 80,
  Hangul_Tag_ShapeArc = 81,
  Hangul_Tag_ShapePolygon = 82,
  Hangul_Tag_ShapeCurve = 83,
  Hangul_Tag_ShapeOle = 84,
  Hangul_Tag_ShapePicture = 85,
  Hangul_Tag_Equation = 88,
};

// The record header's size field that says a u32 with the size follows.
constexpr uint32_t Hangul_Record_ExtendedSize = 0xFFF;
// The stream's read block and the first sizes of the record and content buffers.
constexpr uint32_t Hangul_Hwpstream_BufferSize = 4096;
// Inflated bytes are taken this many at a time and handed out from there, so that reading many small
// records does not run the inflater for each of them; larger reads inflate straight into the caller's bytes.
constexpr uint32_t Hangul_Hwpstream_InflatedSize = 16384;
constexpr uint32_t Hangul_Blockread_InitialSize = 8192;
constexpr uint32_t Hangul_Veneer_InitialSize = 8192;
// Raw deflate data inflates at most this many times its own size; a compressed record body that could not
// come out of the compressed bytes left is refused before it is allocated.
constexpr uint64_t Hangul_Hwpstream_MaxInflateRatio = 1032;

// A record header decoded: tag, level, body size and the body.
struct Hangul_BlockInfo {
  uint16_t tag;
  uint16_t level;
  uint32_t size;
  const uint8_t *body;
};

struct Hangul_Hwpstream {
  Ole_stream *stream;
  uint64_t size;
  ZLib *inflater;
  uint32_t ended;
  uint32_t position;
  uint8_t buffer[Hangul_Hwpstream_BufferSize];
  const uint8_t *next;
  uint32_t lastRead;
  uint32_t left;
  uint32_t compressed;
  uint8_t *inflated;  // compressed streams: inflated bytes not handed out yet
  const uint8_t *inflatedNext;
  uint32_t inflatedLeft;
};

struct Hangul_Blockread {
  uint32_t length;
  uint32_t size;
  uint8_t *buffer;
  uint32_t capacity;
  Hangul_Hwpstream *stream;
};

struct Hangul_Veneer {
  uint8_t flags;  // bit 0: the record in the record reader was pushed back
  uint8_t *content;
  uint32_t capacity;
  uint32_t used;
  Ole_docFile *file;
  Hangul_Blockread *reader;
  uint32_t compressed;
};

constexpr uint8_t Hangul_Veneer_PushedBack = 1;

// One paragraph and every record below it, as whole records in memory; offsets are from the first record
// and point at record headers (0 meaning absent, except the paragraph header's, which is -1 when absent).
struct Hangul_SectionContent {
  const uint8_t *data;
  uint32_t length;
  int32_t header;
  uint32_t text;
  uint32_t charShapes;
  uint32_t lineSegments;
  uint32_t rangeTags;
  uint32_t pageDef;
  uint32_t *controls;
  uint32_t controlCount;
};

long Hangul_Hwpstream_open(const char16_t *name, Ole_docFile *file, int32_t storage, Hangul_Hwpstream **stream,
                           uint32_t compressed);
long Hangul_Hwpstream_read(void *destination, uint32_t length, uint32_t *bytesRead, Hangul_Hwpstream *stream);
long Hangul_Hwpstream_rewind(Hangul_Hwpstream *stream);
void Hangul_Hwpstream_close(Hangul_Hwpstream **stream);

long Hangul_Blockread_getFirstBlock(uint32_t *hasRecord, Hangul_Blockread **reader, const char16_t *name,
                                    Ole_docFile *file, int32_t storage, uint32_t compressed);
long Hangul_Blockread_getNextBlock(uint32_t *hasRecord, Hangul_Blockread *reader);
void Hangul_Blockread_closeHandle(Hangul_Blockread **reader);

// Decodes the record header at record; its body and size, and the tag in the low and the level in the
// high 16 bits of tagAndLevel.
long Hangul_Veneer_getBlockInfo(const uint8_t **body, uint32_t *size, uint32_t *tagAndLevel, const uint8_t *record);
// Like the above, but also refuses a record that does not fit the length bytes it lies in.
long Hangul_Veneer_getBlockInfoIn(Hangul_BlockInfo *info, const uint8_t *record, uint32_t length);
long Hangul_Veneer_findBlockId(const uint8_t **record, uint16_t tag, uint16_t level, const uint8_t *start,
                               uint32_t length);

long Hangul_Veneer_init(Hangul_Veneer **reader, Ole_docFile *file, uint32_t compressed);
long Hangul_Veneer_startReadBlock(uint32_t *hasRecord, Hangul_Veneer *reader, const char16_t *name, int32_t storage);
long Hangul_Veneer_SectionStream_getFirstContent(Hangul_Veneer **reader, Hangul_SectionContent *content,
                                                 Ole_docFile *file, const char16_t *name, int32_t storage,
                                                 uint32_t compressed);
long Hangul_Veneer_SectionStream_getNextContent(Hangul_Veneer *reader, Hangul_SectionContent *content,
                                                const char16_t *name, int32_t storage);
void Hangul_Veneer_resetSection0Content(Hangul_SectionContent *content);
void Hangul_Veneer_close(Hangul_Veneer **reader);

// Frees each name and the list, nulls the list and sets the count to 0.
void Hangul_Veneer_DocInfo_closeFontNames(char16_t ***names, uint32_t *count);

long Hangul_Util_getStreamName(WenaxContext *ctx, uint32_t section, char16_t **name);
