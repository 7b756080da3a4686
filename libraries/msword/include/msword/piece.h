// The piece table of a DOC file and its 8-bit text: the Clx with its property lists and the PlcPcd that
// maps character positions (CP) to file offsets (FC) in the WordDocument stream, every CP and FC question
// of the reader, the properties a piece contributes, and the conversion of 8-bit text to UTF-16 by the
// code page its language implies.
//
// Every lookup takes the reader state last; CPs and FCs are unsigned 32-bit. Only cpToFc and
// getStartOfNextPieceCp accept the CP just past the last piece.
#pragma once

#include <cstdint>

#include "msword/reader.h"

struct WenaxContext;
struct SEP;
struct PAP;
struct CHP;
struct TAP;

// The size of the pieces made for a file without a Clx.
constexpr uint32_t MSWord_PieceSizeWithoutClx = 32768;

// A piece descriptor in the PlcPcd: flags, fc, prm.
constexpr uint32_t MSWord_PcdBytes = 8;

// Reads the Clx, or makes pieces over fcMin to fcMac when the file has none. 0, 1, 3844 (a Pcdt whose
// length is below 4, not 4 + 12n or more than the Clx holds; fcMac below fcMin) or a stream error.
long buildPieceTable(wordDocInfo *info);

// The number of pieces; piece i covers [pieceCp(i), pieceCp(i + 1)).
uint32_t MSWord_pieceCount(const wordDocInfo *info);
uint32_t MSWord_pieceCp(const wordDocInfo *info, uint32_t index);

// The FC of a CP and whether its text is UTF-16: 0 or 3841. Either output may be null.
long cpToFc(uint32_t cp, uint32_t *fc, int *isUnicode, const wordDocInfo *info);
// The CP of an FC: 0 or 3842 (also when there are no pieces).
long fcToCp(uint32_t fc, uint32_t *cp, const wordDocInfo *info);
// The byte offset of a raw PCD fc and whether its text is UTF-16.
uint32_t actualFc(uint32_t fc, int *isUnicode, const wordDocInfo *info);
// The piece holding cp: its start and end CPs and whether it is UTF-16; 0 or 3841.
long getPieceBoundsCp(uint32_t cp, uint32_t *start, uint32_t *end, int *isUnicode, const wordDocInfo *info);
// The CP of fc counted in the piece that holds cp; always 0, result untouched when no piece holds cp.
long getCpFromFc(uint32_t cp, uint32_t fc, uint32_t *result, const wordDocInfo *info);
// Whether the piece that holds cpA also holds cpB; always 0.
long inSamePiece(uint32_t cpA, uint32_t cpB, int *same, const wordDocInfo *info);
// The last CP of the piece holding cp; 0 or 3844.
long getEndOfCurrentPieceCp(uint32_t cp, uint32_t *last, const wordDocInfo *info);
// The first CP after the piece holding cp; 0 or 3844.
long getStartOfNextPieceCp(uint32_t cp, uint32_t *next, const wordDocInfo *info);

// Applies the property modifiers of the piece holding cp (the last piece also accepts its end) to the
// targets as a list of the given kind (3, 8 or 12): the Prc its PRM names, or the one modifier the PRM
// holds itself. 3844 when no piece holds cp; a PRM naming a Prc that does not exist applies nothing.
long MSWord_applyPieceProperties(uint32_t cp, int32_t kind, SEP *sep, PAP *pap, CHP *chp, TAP *tap,
                                 wordDocInfo *info);

// The engine's encoding number of the 8-bit text of a language id.
uint32_t languageIdToCodepage(uint32_t lid);

// A stretch of text as the text reader hands it over: whether it is UTF-16 already, its byte count, its
// bytes.
struct MSWord_TextSpan {
  int32_t isUnicode;
  uint32_t count;
  const uint8_t *bytes;
};

// Converts 8-bit text to a new zero-terminated UTF-16 text (the caller frees it), through Macintosh Roman
// for a Macintosh file in language 1040, else through the code page of the language. Nothing is done (0,
// text untouched) for an empty span, a UTF-16 one or one without bytes. On failure text is null and the
// error returned. units, when given, receives the number of UTF-16 units made.
long convertUint8ToUnicode(const MSWord_TextSpan *span, int isMac, uint32_t lid, char16_t **text, WenaxContext *ctx,
                           uint32_t *units = nullptr);
