// Guessing the character encoding of unlabelled text: nine detectors watch the same bytes side by side,
// each ruling its encodings out at the first byte they forbid, and a fixed order of preference, biased
// towards the language of the caller's default encoding, picks the first encoding still possible.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/uconv.h"

struct WenaxContext;
struct File;

// What a detector can tell apart; several kinds map to one conversion id, some to none.
typedef int32_t EncodingDetector_Kind;
enum : EncodingDetector_Kind {
  EncodingDetector_Kind_Ascii = 0,
  EncodingDetector_Kind_Utf8 = 1,
  EncodingDetector_Kind_EucJp = 2,
  EncodingDetector_Kind_EucKr = 3,
  EncodingDetector_Kind_EucTw = 4,
  EncodingDetector_Kind_EucCn = 5,
  EncodingDetector_Kind_Big5 = 6,
  EncodingDetector_Kind_Gbk = 7,
  EncodingDetector_Kind_ShiftJis = 8,
  EncodingDetector_Kind_Iso2022Cn = 9,
  EncodingDetector_Kind_Iso2022Jp = 10,
  EncodingDetector_Kind_Iso2022Kr = 11,
  EncodingDetector_Kind_CodePage949 = 12,
  EncodingDetector_Kind_Utf16le = 13,
  EncodingDetector_Kind_Utf16be = 14,
};
constexpr uint32_t EncodingDetector_KindCount = 15;

// Every detector record begins with these four slots. A flag is nonzero while its kind is still possible;
// feed only ever clears flags, and looks no further for kinds already ruled out.
struct EncodingDetector_Detector {
  uint32_t (*getNumEncodings)(const EncodingDetector_Detector *self);
  // Writes the detector's kinds into consecutive entries of kinds.
  void (*getEncodings)(const EncodingDetector_Detector *self, int32_t *kinds);
  // Examines n bytes; flags holds one entry per kind, in the order getEncodings gives them.
  void (*feed)(EncodingDetector_Detector *self, const uint8_t *bytes, size_t n, int32_t *flags);
  void (*destroy)(EncodingDetector_Detector *self);
};

constexpr int EncodingDetector_DetectorCount = 9;

// The detector of detectors: the same four slots, then the nine in the order Ascii, Utf8, Euc, Big5,
// ShiftJis, Iso2022, code page 949, Utf16, GBK; each gets the next stretch of the kind and flag arrays.
struct EncodingDetector_TopLevel {
  EncodingDetector_Detector ops;
  EncodingDetector_Detector *detectors[EncodingDetector_DetectorCount];
};

struct EncodingDetector {
  WenaxContext *context;
  EncodingDetector_TopLevel *top;
  uint32_t count;
  int32_t *kinds;  // count entries, as the detectors report them
  int32_t *flags;  // count entries, all -1 at creation
};

// Each returns NULL when memory runs out. The top-level one is made whole or not at all.
EncodingDetector_Detector *EncodingDetector_Ascii_create(void);
EncodingDetector_Detector *EncodingDetector_Utf8_create(void);
EncodingDetector_Detector *EncodingDetector_Euc_create(void);
EncodingDetector_Detector *EncodingDetector_Big5_create(void);
EncodingDetector_Detector *EncodingDetector_ShiftJis_create(void);
EncodingDetector_Detector *EncodingDetector_Iso2022_create(void);
EncodingDetector_Detector *EncodingDetector_CodePage949_create(void);
EncodingDetector_Detector *EncodingDetector_Utf16_create(void);
EncodingDetector_Detector *EncodingDetector_GBK_create(void);
EncodingDetector_Detector *EncodingDetector_TopLevel_create(void);

// 0, or 1 when memory runs out (then *detector is NULL and nothing stays allocated).
long EncodingDetector_create(WenaxContext *ctx, EncodingDetector **detector);
// May be called for consecutive blocks of one text.
void EncodingDetector_feed(EncodingDetector *detector, const void *bytes, size_t n);
// The conversion id of the first encoding still possible in the order of preference, or defaultId when
// none is; found (when non-NULL) says which. The detector is not changed.
Uconv_Encoding EncodingDetector_bestEncoding(const EncodingDetector *detector, Uconv_Encoding defaultId, int *found);
// The encoding of unlabelled plain text, of which bytes are the block just fed: the best encoding, except that
// a double-byte East Asian one gives defaultId when no byte from 0x80 up in the block is followed by another.
// That is Latin text in an 8-bit code page, which the double-byte reading would turn into ideographs with
// ASCII trail bytes, as rare in real text as they are there.
Uconv_Encoding EncodingDetector_textEncoding(const EncodingDetector *detector, const uint8_t *bytes, size_t n,
                                             Uconv_Encoding defaultId);
void EncodingDetector_destroy(EncodingDetector *detector);
// Whether the bytes fed so far could all be ASCII text, which every encoding of the choice reads alike.
int EncodingDetector_isAscii(const EncodingDetector *detector);
// One detector over one block: *id is defaultId first; 1 when the detector cannot be made.
long EncodingDetector_getBestEncoding(WenaxContext *ctx, const void *bytes, size_t n, Uconv_Encoding defaultId,
                                      Uconv_Encoding *id, int *found);
// The decoding filter to UTF-16 for a file: the character set the file declares when the conversion layer
// knows it, else the one detected from the bytes (identity when nothing was decided).
Uconv_Filter EncodingDetect_getBestFilter(WenaxContext *ctx, File *file, const void *bytes, size_t n,
                                          Uconv_Encoding defaultId);
