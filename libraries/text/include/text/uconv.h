// Conversion between the engine's UTF-16 and byte strings in every supported encoding:
// one-shot conversions, conversion steps and the streaming filters built on them.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;

// The id of an encoding; names map to it through Uconv_charsets.
typedef uint32_t Uconv_Encoding;

enum : Uconv_Encoding {
  Uconv_Latin1 = 0,
  Uconv_Utf8 = 1,
  Uconv_Utf16 = 2,  // machine byte order
  Uconv_Utf16be = 3,
  Uconv_Utf16le = 4,
  Uconv_NoConverter5 = 5,
  Uconv_Windows437 = 6,
  Uconv_Windows866 = 7,
  Uconv_Windows874 = 8,
  Uconv_Windows1250 = 9,
  Uconv_Windows1251 = 10,
  Uconv_Windows1252 = 11,
  Uconv_Windows1253 = 12,
  Uconv_Windows1254 = 13,
  Uconv_Windows1255 = 14,
  Uconv_Windows1256 = 15,
  Uconv_Windows1257 = 16,
  Uconv_Windows1258 = 17,
  Uconv_Iso88592 = 18,
  Uconv_Iso88595 = 19,
  Uconv_Iso88596 = 20,
  Uconv_Iso88597 = 21,
  Uconv_Iso88598 = 22,
  Uconv_Iso88599 = 23,
  Uconv_Tis620 = 24,
  Uconv_Koi8r = 25,
  Uconv_Koi8u = 26,
  Uconv_Iso2022kr = 27,
  Uconv_Iso2022cn = 28,
  Uconv_Macintosh = 29,
  Uconv_PdfDoc = 30,
  Uconv_NoConverter31 = 31,
  Uconv_Windows949 = 32,
  Uconv_ShiftJis = 33,
  Uconv_Iso2022Jp = 34,
  Uconv_EucJp = 35,
  Uconv_Big5 = 36,
  Uconv_Gb = 37,
  Uconv_Undecided = 38,  // no encoding decided; no conversion accepts it
};

// Status codes of the conversions.
constexpr long Uconv_Err_NoMemory = 1;
constexpr long Uconv_Err_NullUnicode = 8;
constexpr long Uconv_Err_NullSource = 16;
constexpr long Uconv_Err_Unsupported = 0x400;  // unrecognised or unsupported encoding
constexpr long Uconv_Err_Incomplete = 0x401;   // input ends inside a sequence: offer the rest again
constexpr long Uconv_Err_OutputFull = 0x402;   // the destination has no room for the next output
constexpr long Uconv_Err_NoTable = 0x403;      // the multibyte table of the encoding is not registered

struct Uconv_Charset {
  char name[16];
  uint32_t id;
};
constexpr int Uconv_charsetCount = 47;
extern const Uconv_Charset Uconv_charsets[Uconv_charsetCount];

// An 8-bit encoding name and the UTF-16 name the library publishes for it.
struct Uconv_EncodingChoice {
  const char *name8;
  const char16_t *name;
};
constexpr int Uconv_encodingChoiceCount = 20;
extern const Uconv_EncodingChoice Uconv_encodingChoices[Uconv_encodingChoiceCount];

// A streaming filter's state, kept by the caller: the ISO-2022-JP shift state (0 ASCII,
// 1 JIS-Roman, 2 JIS X 0208), or for the UTF-16BE and UTF-16LE decoding filters 1 once the
// text has started (a byte-order mark is skipped only before that), and the flag that makes
// an encoding step end in ASCII.
struct Uconv_FilterState {
  int32_t mode;
  int32_t flush;
};

// One conversion step: converts what fits, reports exactly the bytes consumed and produced,
// writes no terminator; returns 0 (input used up), 0x401 or 0x402 (or 0x400, 0x403).
typedef long (*Uconv_Filter)(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                             size_t *produced, Uconv_FilterState *state, WenaxContext *ctx);

// Whole-string conversions; every result is new and freed with Pal_Mem_free. ctx may be NULL
// except for ids 32 to 37.
long Uconv_toUnicode(const char *src8, char16_t **out, Uconv_Encoding id, WenaxContext *ctx);
long Uconv_toUnicodeN(const void *src, size_t n, char16_t **out, Uconv_Encoding id, WenaxContext *ctx);
long Uconv_toUnicodeNBuf(const void *src, size_t n, char16_t *buf, size_t bufBytes, Uconv_Encoding id,
                         WenaxContext *ctx);
long Uconv_fromUnicode(const char16_t *s, char **out, Uconv_Encoding id, WenaxContext *ctx);
long Uconv_fromUnicodeN(const char16_t *s, size_t n, char **out, Uconv_Encoding id, WenaxContext *ctx);
// The same text into the caller's buffer; Uconv_Err_OutputFull, with nothing written, when the buffer is smaller
// than the most the text can take.
long Uconv_fromUnicodeNBuf(const char16_t *s, size_t n, char *buf, size_t bufBytes, Uconv_Encoding id,
                           WenaxContext *ctx);
long Uconv_changeEncodingN(const void *src, size_t n, Uconv_Encoding fromId, char **out, Uconv_Encoding toId,
                           WenaxContext *ctx);
long Uconv_changeEncoding(const void *src, Uconv_Encoding fromId, char **out, Uconv_Encoding toId, WenaxContext *ctx);

// Names and capabilities.
long Uconv_checkEncoding(const char16_t *name, Uconv_Encoding *id);
long Uconv_checkEncodingChar(const char *name8, Uconv_Encoding *id);
const char *Uconv_getEncodingName(Uconv_Encoding id);
const char16_t *Uconv_convertLocaleEncodingToString(Uconv_Encoding id);
int Uconv_isEncodingSupported(Uconv_Encoding id, WenaxContext *ctx);

// The conversion record of an engine context.
long Uconv_initialise(WenaxContext *ctx);
void Uconv_finalise(WenaxContext *ctx);

// Streaming filters.
Uconv_Filter Uconv_getFilter(Uconv_Encoding fromId, Uconv_Encoding toId, Uconv_FilterState *state,
                             Uconv_Filter current);
void Uconv_resetFilter(Uconv_FilterState *state, Uconv_Filter filter);

struct Uconv_FilterRow {
  uint32_t from;
  uint32_t to;
  Uconv_Filter filter;
};
constexpr int Uconv_filterCount = 49;
extern const Uconv_FilterRow Uconv_filters[Uconv_filterCount];

// The conversion steps. Decoders write UTF-16 in machine order; encoders read it.
long Uconv_convertLatin1ToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced);
long Uconv_convertUtf8ToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                size_t *produced);
// The UTF-16BE and UTF-16LE steps take their input as the whole text and skip a leading byte-order mark;
// their filters skip it only at the start of the stream.
long Uconv_convertUtf16beToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                   size_t *produced);
long Uconv_convertUtf16leToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                   size_t *produced);
long Uconv_convert8BitToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                size_t *produced, Uconv_Encoding id);
long Uconv_convertUnicodeToLatin1(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced);
long Uconv_convertUnicodeToUtf8(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                size_t *produced);
long Uconv_convert8BitFromUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced, Uconv_Encoding id);

#define UCONV_DECLARE_FILTER(name)                                                                            \
  long name(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed, size_t *produced, \
            Uconv_FilterState *state, WenaxContext *ctx)
UCONV_DECLARE_FILTER(Uconv_filterIdentity);
UCONV_DECLARE_FILTER(Uconv_filterLatin1ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterUtf8ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterUtf16beToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterUtf16leToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows437ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows866ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows874ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1250ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1251ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1252ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1253ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1254ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1255ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1256ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1257ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows1258ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterMacintoshToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso88592ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso88595ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso88596ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso88597ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso88598ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso88599ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterTis620ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterKoi8rToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterKoi8uToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso2022krToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso2022cnToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterWindows949ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterShiftJisToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterIso2022JpToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterEucJpToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterBig5ToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterGbToUnicode);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToLatin1);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToUtf8);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToWindows949);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToShiftJis);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToIso2022Jp);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToEucJp);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToBig5);
UCONV_DECLARE_FILTER(Uconv_filterUnicodeToGb);
#undef UCONV_DECLARE_FILTER
