// CID-keyed text: CMaps that turn multi-byte character codes into CIDs, charsets that turn the CIDs of a
// character collection into Unicode, the PostScript token reader their text files are read with, and the
// map from PostScript glyph names to Unicode (private-use codes for names outside the built-in list).
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct EStream;

constexpr long Font_Err_PsSyntax = 2816;        // unbalanced ")", bad hex digit, lone ">", end inside a string
constexpr long Font_Err_CMapEnd = 3072;         // a CMap or charset text (or a binary section) ends early
constexpr long Font_Err_CMapBfRange = 3073;     // wrong token types in a bfrange block
constexpr long Font_Err_CMapBfChar = 3074;      // wrong token types in a bfchar block
constexpr long Font_Err_CMapUnknown = 3076;     // no file and no converter for a CMap name, or a bad name or chain
constexpr long Font_Err_CMapOrdering = 3079;    // the ordering is no string or is 32 bytes or longer
constexpr long Font_Err_CMapCodeLength = 3080;  // a code longer than 6 bytes (or of length 0)
constexpr long Font_Err_CMapCidChar = 3081;     // wrong token types in a cidchar block
constexpr long Font_Err_CMapCidRange = 3082;    // wrong token types in a cidrange block, or codes of two lengths
constexpr long Font_Err_CMapMagic = 3084;       // a binary CMap with another magic
constexpr long Font_Err_CMapHeader = 3085;      // a binary CMap header string longer than its limit

// ---- PostScript tokens ----

enum : int32_t {
  PSType1_Name = 0,     // a name or keyword
  PSType1_Integer = 1,  // decimal digits only
  PSType1_Literal = 2,  // "/name", held without the slash
  PSType1_String = 3,   // "(...)" or "<hex>"
};

struct PSType1_Object {
  int32_t type;
  char *bytes;  // NUL-terminated copy
  uint32_t length;
  int32_t value;  // integers
};

PSType1_Object *PSType1_Object_createString(const void *bytes, uint32_t length);
PSType1_Object *PSType1_Object_createLiteral(const void *bytes, uint32_t length);
PSType1_Object *PSType1_Object_createNameOrNumber(const void *bytes, uint32_t length);
int PSType1_Object_hasName(const PSType1_Object *token, const char *text);
void PSType1_Object_destroy(PSType1_Object *token);

struct PSType1_ObjectStream;
// The token stream reads from stream, which stays the caller's and must outlive it.
long PSType1_ObjectStream_createFromEStream(EStream *stream, PSType1_ObjectStream **tokens);
// The next token (the caller's), or NULL at the end or after an error (see lastError).
PSType1_Object *PSType1_ObjectStream_next(PSType1_ObjectStream *tokens);
// The error met, cleared as it is handed out.
long PSType1_ObjectStream_lastError(PSType1_ObjectStream *tokens);
void PSType1_ObjectStream_destroy(PSType1_ObjectStream *tokens);

// ---- Glyph names ----

struct PDF2UnicodeMap;
long PDF2UnicodeMap_create(PDF2UnicodeMap **map);
void PDF2UnicodeMap_destroy(PDF2UnicodeMap *map);
// The Unicode value of a glyph name: from the built-in list, else from the map's names, else (with assign)
// the map's next private-use code from U+E000; 0 when there is none.
long PDF2Unicode_nameToUnicode(PDF2UnicodeMap *map, const char *name, int assign, uint16_t *code);

// ---- Charsets and CMaps ----

struct Font_Charset {
  uint16_t unicode[65536];  // per CID
};

// What a CMap load needs of the font: the ordering of its character collection.
struct Font_CidInfo {
  const char *ordering;
};

struct Font_CMap_Range {
  uint8_t low[6];
  uint8_t high[6];
  uint16_t length;
  uint16_t cid;
};

constexpr int32_t Font_CMap_Tables = -1;
constexpr int32_t Font_CMap_Utf16 = 2;

struct Font_CMap {
  int32_t kind;  // Font_CMap_Tables, Font_CMap_Utf16, or a text-converter encoding id
  uint32_t identity;
  char ordering[32];
  Font_Charset *charset;
  uint16_t *oneByte;  // 256 entries
  uint16_t *twoByte;  // 65536 entries
  Font_CMap_Range *ranges;
  uint32_t rangeCount;
  uint32_t rangeCapacity;
  char *useName;
  Font_CMap *used;
};

long Font_CMap_load(WenaxContext *ctx, const Font_CidInfo *info, const char *name, EStream *stream, Font_CMap **cmap);
long Font_CMap_loadFromEStream(WenaxContext *ctx, const Font_CidInfo *info, EStream *stream, Font_CMap **cmap);
void Font_CMap_destroy(Font_CMap *cmap);
Font_Charset *Font_CMap_getCharset(const Font_CMap *cmap);
// Converts bytes: mode 1 gives Unicode (U+FFFD for a CID without a value), any other mode CID + 1. The
// string (NUL-terminated) is the caller's.
long Font_CMap_toCharacterCode(Font_CMap *cmap, int mode, const uint8_t *bytes, size_t length, char16_t **out,
                               WenaxContext *ctx);

// The readers of the binary files ("BINCMAP1" and "BINCMAP3" CMaps; "BINCMAP0" and "BINCMAP2" charsets,
// NULL for any fault).
long Font_CMap_loadFromBinaryEStream(WenaxContext *ctx, const Font_CidInfo *info, EStream *stream, Font_CMap **cmap);
Font_Charset *Font_Charset_loadFromBinaryEStream(EStream *stream);

long Font_Charset_load(WenaxContext *ctx, const char *ordering, Font_Charset **charset);
long Font_Charset_loadFromEStream(EStream *stream, Font_Charset **charset);
uint16_t Font_Charset_toUnicode(const Font_Charset *charset, uint32_t index);
long Font_Charset_copy(Font_Charset **out, const Font_Charset *charset);
void Font_Charset_destroy(Font_Charset *charset);
