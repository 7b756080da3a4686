// The table of CSS operations that the CSS module installs in the engine context, through which the style
// model and the other subsystems reach the CSS parser without depending on it, with the options of its
// declaration-list parser.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Edr_StyleRule;

// One row of an extension table: a NUL-padded 8-bit name, its length, and a property id or a value word.
// Readers that take the name as a 40-byte field see the same name and id.
struct CssParseOptionsRow {
  char name[36];
  int32_t length;
  int32_t id;
};
static_assert(sizeof(CssParseOptionsRow) == 44, "rows are 44 bytes with the id last");

// Called for every parsed property before it joins the rule; it may change the id, the value word and the
// payload, and a keep of 0 drops the value. A non-zero answer ends the parse with that error.
typedef long (*CssValueHook)(int32_t *id, uint16_t *value, void *payload, void *userData, int *keep);

struct CssParseOptions {
  int32_t strict;  // an unusable value is an error instead of being ignored
  CssValueHook valueHook;
  const CssParseOptionsRow *properties;
  int32_t propertyCount;
  const CssParseOptionsRow *values;
  int32_t valueCount;
  void *userData;
};

struct Dom_Style_CssParserFuncs {
  // Kind 1: the rule's declarations as a new UTF-16 text; other kinds NULL.
  char16_t *(*getRule)(const Edr_StyleRule *rule, int kind);
  // Kind 1 clears the rule, then parses the declarations into it; kind 2 adds to what it holds.
  long (*setRule)(WenaxContext *ctx, Edr_StyleRule *rule, int kind, const char16_t *text);
  long (*setProp)(Edr_StyleRule *rule, const char16_t *name, const char16_t *value, void *reserved, WenaxContext *ctx,
                  int *changed);
  char16_t *(*getProp)(Edr_StyleRule *rule, const char16_t *name);
  // The model property of a CSS property name, 0 when there is none.
  int32_t (*propToEdrStyle)(const char16_t *name);
  // Parses length units of CSS declarations into the rule.
  long (*parseLine)(WenaxContext *ctx, const char16_t *text, size_t length, const CssParseOptions *options,
                    Edr_StyleRule *rule);
};

// Installs the table in the engine context, freeing the one installed before (the context owns it from
// then on); NULL only frees.
void Dom_Style_registerCssParserFuncs(WenaxContext *ctx, Dom_Style_CssParserFuncs *funcs);
// Frees the installed table and clears it.
void Dom_Style_deregisterCssParserFuncs(WenaxContext *ctx);
