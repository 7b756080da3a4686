// The bin tables and formatted disk pages (FKP) of a DOC file and the property lookups over them: which
// 512-byte page covers a file offset, the character modifiers (CHPX) of a run, the paragraph modifiers
// (PAPX) and height of a paragraph, the properties of a CP including its piece's own modifiers, and where a
// run of equal formatting and a paragraph end.
//
// All pages are read once by buildBte; the lookups do not change the tables beyond remembering the page they
// found last.
#pragma once

#include <cstdint>

#include "msword/reader.h"

struct PAP;
struct CHP;
struct TAP;

// A formatted disk page.
constexpr uint32_t MSWord_FkpBytes = 512;

// Reads both bin tables and every page they name, CHPX first. 0, 1, 3844 (a PAPX table the stream cannot
// hold) or a stream error.
long buildBte(wordDocInfo *info);

// The page whose bin-table range holds fc (the last entry also accepts its end), remembered as the current
// page; 0 or 3844.
long getChpxFKPPage(uint32_t fc, wordDocInfo *info);
long getPapxFKPPage(uint32_t fc, wordDocInfo *info);

// The CHPX {u8 cb, modifiers} of the run holding cp, null when the run has none; 0, 3841 or 3844.
long getCharacterRunsChpxData(uint32_t cp, const uint8_t **chpx, wordDocInfo *info);
// The CHPX of the paragraph mark of the paragraph holding cp.
long getParagraphEndChpxData(uint32_t cp, const uint8_t **chpx, wordDocInfo *info);
// The PAPX and the height (twips; null to skip it) of the paragraph whose mark is at cp; the PAPX is null
// when the paragraph has none. 0, 3841 or 3844.
long getParagraphsPapxData(uint32_t cp, int32_t *height, const uint8_t **papx, wordDocInfo *info);

// Applies the modifiers of the run at cp, or of its paragraph mark, to chp; in a fast-saved file the
// piece's own modifiers follow.
long getCharacterProperties(uint32_t cp, CHP *chp, wordDocInfo *info, int atParagraphEnd);
// Fills pap (and tap) for the paragraph holding cp: the default paragraph style, then its PAPX with its
// style, then in a fast-saved file the modifiers of the piece holding its mark.
long getParagraphProperties(uint32_t cp, PAP *pap, TAP *tap, wordDocInfo *info);

// The CP where the formatting of the run at cp ends, at most maxCp and the end of the current sub-document.
long getCharacterRunLimitCp(uint32_t cp, uint32_t *limit, uint32_t maxCp, wordDocInfo *info);
// The CP just after the mark of the paragraph holding cp; 0, 3843 or another lookup's error.
long getParagraphLimitCp(uint32_t cp, uint32_t *limit, wordDocInfo *info);
