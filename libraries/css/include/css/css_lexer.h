// The CSS lexer: UTF-16 text from memory or from a file read in chunks becomes tokens; token texts slice the
// input until something needs them to outlive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "css/css_types.h"

struct WenaxContext;
struct File;

// A lexer over a copy of the text, with HTML character references decoded; 1 when out of memory.
long Css_lexInitialiseMemory(CssLexState *lex, WenaxContext *ctx, const char16_t *text, size_t length);
// A lexer over a file read in 2,048-byte chunks (the file stays the caller's).
void Css_lexInitialiseFile(CssLexState *lex, WenaxContext *ctx, File *file);
// Frees the buffer, the token text and the terms' texts.
void Css_lexFinalise(CssLexState *lex);

// Reads the next token (skipping Whitespace tokens when asked); non-zero when a multi-character token was
// recognised.
int Css_LexNextToken(CssLexState *lex, int skipWhitespace);
// True at the end of the input (file input is refilled first).
int Css_endOfData(CssLexState *lex);

// Growable texts: an owned copy is made of a slice before it may outlive the input.
void Css_stringInitialise(CssString *s);
void Css_stringCleanup(CssString *s);
// 0, or 1 when out of memory.
long Css_stringAllocate(CssString *s);
long Css_stringAddChar(CssString *s, char16_t c);
long Css_stringAddString(CssString *s, const char16_t *text, size_t length);
inline size_t Css_stringLength(const CssString *s) {
  return s->start != nullptr && s->end > s->start ? static_cast<size_t>(s->end - s->start) : 0;
}

// Moves the current token with its text into the term.
void Css_tokenMove(CssLexState *lex, CssExprTerm *term);
// Frees the owned texts of the terms and empties the list.
void Css_clearExprData(CssExprData *expr);
