// The bidirectional algorithm (explicit embeddings and overrides, no isolates) over UTF-16 text of the basic
// multilingual plane: the classes and mirror images of units, resolved embedding levels, the fragments of a
// line in logical order for the inline iterator, and plain strings rewritten in display order.
#pragma once

#include <cstdint>

#include "text/bidiclass.h"

// The deepest embedding level; an embedding or override that would go deeper is ignored.
constexpr int32_t kBidi_MaxLevel = 61;

// Base directions.
constexpr int32_t kBidi_LeftToRight = 0;
constexpr int32_t kBidi_RightToLeft = 1;
constexpr int32_t kBidi_FromText = 2;

// Flags of Bidi_processLine and Bidi_fragmentText: keep the S and WS classes while levels are resolved
// (else they count as ON); turn every tab of the line into a space first (Bidi_processLine only).
constexpr uint32_t kBidi_TabsAsSpaces = 1u << 1;

// Gives the next piece of the line: *text and *length, 0 length when the line ends. *directionHint may be
// set to the piece's direction; the line's base direction comes from its own text all the same.
typedef long (*Bidi_GetTextFn)(void *userData, const char16_t **text, int32_t *length, void *getTextArgument,
                               int32_t *directionHint);
// One fragment of the line in logical order: offset into the joined line, length, odd level (0 or 1), the
// mirror image to show for a one-unit right-to-left fragment or 0, and whether it is a run of digits that
// does not start the line. A non-zero result stops the walk and is returned.
typedef long (*Bidi_LineFragmentFn)(int32_t offset, int32_t length, int odd, char16_t mirrored, void *userData,
                                    int numberRun);
// One fragment of a text, as Bidi_LineFragmentFn without the number-run flag.
typedef long (*Bidi_FragmentFn)(int32_t offset, int32_t length, int odd, char16_t mirrored, void *userData);

// Joins the pieces of getText into one line, resolves it with its own base direction and reports each
// fragment. *direction receives the found direction when it held kBidi_FromText and the line holds a unit
// that is not neutral. 0, 1 when memory runs out, or a callback's error.
long Bidi_processLine(Bidi_GetTextFn getText, Bidi_LineFragmentFn onFragment, int32_t *direction, void *userData,
                      uint32_t flags, void *getTextArgument);
// Resolves the levels of the text (no whitespace rule) and calls back once per fragment: a run of one even
// level is one fragment; in an odd run each unit with a mirror image is a fragment of its own.
// *direction kBidi_FromText receives the found base direction. 0, 1 when memory runs out, or the callback's.
long Bidi_fragmentText(const char16_t *text, int32_t count, int32_t *direction, Bidi_FragmentFn callback,
                       void *userData, uint32_t flags);
// Rewrites the text in display order in place (mirror images at odd levels); mode 1 then reverses it all.
// 0, or 1 when memory runs out (the text is then unchanged).
long Bidi_processText(char16_t *text, int32_t base, int32_t mode, int32_t count);

// The phases, over arrays of classes and levels of count units.
// Explicit levels and overrides from base level; every explicit control becomes BN.
void Bidi_resolveExplicit(int32_t baseLevel, int32_t *classes, int32_t *levels, int32_t count);
// Weak types of each level run (BN units stay in place at their neighbours' level).
void Bidi_resolveWeak(int32_t baseLevel, int32_t *classes, int32_t *levels, int32_t count);
// Neutral types of each level run.
void Bidi_resolveNeutrals(int32_t baseLevel, int32_t *classes, const int32_t *levels, int32_t count);
// Implicit levels from the resolved classes.
void Bidi_resolveImplicit(const int32_t *classes, int32_t *levels, int32_t count);
// Segment separators, and white space before them and at the end, go to the base level; classes here are
// the units' own (B as ON, S and WS kept).
void Bidi_resolveWhitespace(int32_t baseLevel, const int32_t *classes, int32_t *levels, int32_t count);
// Reverses the runs of the text at odd levels and inside them, deepest first.
void Bidi_reorder(int32_t baseLevel, char16_t *text, const int32_t *levels, int32_t count);
// One run from level on: its length; deeper runs are processed first; reversed when odd or inside odd.
int32_t reorderLevel(int32_t level, char16_t *text, const int32_t *levels, int32_t count, int reverse);

// The levels of the text, with the whitespace rule when asked; *direction kBidi_FromText receives the found
// direction. 0, or 1 when memory runs out (*levels is then null). The caller frees *levels (Pal_Mem_free).
long createLevels(const char16_t *text, int32_t count, int32_t *direction, int32_t **levels, int whitespaceRule,
                  uint32_t flags);
