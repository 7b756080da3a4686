// The CSS parser: whole style sheets (text or a file, with their imports), declaration lists into one rule,
// media lists, and the 8-bit declaration splitter of the VML reader and the word-processing export.
#pragma once

#include <cstddef>
#include <cstdint>

#include "css/css_types.h"

struct WenaxContext;
struct Edr;
struct Url;
struct File;
struct Edr_StyleRule;
struct Edr_StyleSheet;

// How deep "@import" nests; deeper imports are skipped.
constexpr int kCssMaxImportDepth = 16;

// Parses a style sheet into the sheet; the document, the base URL and the sheet stay the caller's. 0 or the
// error that ended the parse (1 out of memory, 51 stop request, an error of the style model).
long css_parse(WenaxContext *ctx, Edr *document, const Url *base, const char16_t *text, size_t length,
               Edr_StyleSheet *sheet, void *unused1, void *unused2);
// Reads a linked or imported sheet by URL (the URL is consumed in every case).
long css_readStyleSheet(WenaxContext *ctx, Edr *document, Url *url, Edr_StyleSheet *sheet);
// Parses an opened file as a style sheet; its URL becomes the sheet's source URL and is consumed.
long css_readStyleSheetFh(WenaxContext *ctx, Edr *document, Url *url, File *file, Edr_StyleSheet *sheet,
                          void *unused1, void *unused2);

// Parses a declaration list into the rule: 0 when the list ends, else the failing declaration's error.
long css_parseline(WenaxContext *ctx, const char16_t *text, size_t length, Edr_StyleRule *rule);
long css_parselineEx(WenaxContext *ctx, const char16_t *text, size_t length, const CssParseOptions *options,
                     Edr_StyleRule *rule);

// 1 when the media list names "all" or "screen", else 0.
int css_checkMedia(const char16_t *text, const char16_t *end);

// Splits an 8-bit declaration list (length -1: NUL-terminated); the callback's non-zero answer ends the walk.
// 8 for an empty value, a name that does not start as a name must, or a declaration cut off by the end.
typedef long (*Css_TokeniseLineFn)(const char *name, size_t nameLength, const char *value, size_t valueLength,
                                   void *user);
long Css_tokeniseLine(const char *text, ptrdiff_t length, Css_TokeniseLineFn callback, void *user);
