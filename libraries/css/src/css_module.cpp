// The CSS module's start and stop, and the adapters of the table it installs in the engine context.
#include "css/css.h"

#include "css/css_parser.h"
#include "css/css_tables.h"
#include "css/css_values.h"
#include "edr/style_css.h"
#include "edr/stylerule.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Shares the value 1 with kRuleReplace but belongs to Css_getRule's kind, which is separate from
// that of Css_setRule.
constexpr int kRuleAsDeclarations = 1;
constexpr int kRuleReplace = 1;
constexpr int kRuleAdd = 2;

int32_t propToEdrStyle(const char16_t *name) { return Css_propToEdrStyle(name); }

}  // namespace

char16_t *Css_getRule(const Edr_StyleRule *rule, int kind) {
  if (kind != kRuleAsDeclarations) return nullptr;
  return Css_EdrStyleRule_convertAll(const_cast<Edr_StyleRule *>(rule));
}

long Css_setRule(WenaxContext *ctx, Edr_StyleRule *rule, int kind, const char16_t *text) {
  if (kind != kRuleReplace && kind != kRuleAdd) return 0;
  // Clearing comes before parsing, so a parse that fails does not bring the old declarations back.
  // Unknown kinds returned 0 above with the rule untouched.
  if (kind == kRuleReplace) Edr_StyleRule_clear(rule);
  return css_parseline(ctx, text, ustrlen(text), rule);
}

long Css_setProp(Edr_StyleRule *rule, const char16_t *name, const char16_t *value, void *, WenaxContext *ctx,
                 int *changed) {
  // Name and value must be NUL-terminated, as their lengths are measured here.
  return Css_EdrStyleRule_setProperty(ctx, rule, name, ustrlen(name), value, ustrlen(value), changed);
}

char16_t *Css_getProp(Edr_StyleRule *rule, const char16_t *name) {
  return Css_EdrStyleRule_getProperty(rule, name, ustrlen(name));
}

long Css_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return 8;
  // A second call on the same context succeeds without building anything.
  if (ctx->cssData != nullptr) return 0;
  auto *funcs = static_cast<Dom_Style_CssParserFuncs *>(Pal_Mem_calloc(1, sizeof(Dom_Style_CssParserFuncs)));
  Css_State *data = Css_initialiseParserData();
  // Both allocations are tried before either is checked, so this one branch releases whichever
  // succeeded.
  if (funcs == nullptr || data == nullptr) {
    Pal_Mem_free(funcs);
    Css_finaliseParserData(data);
    return 1;
  }
  funcs->getRule = Css_getRule;
  funcs->setRule = Css_setRule;
  funcs->setProp = Css_setProp;
  funcs->getProp = Css_getProp;
  funcs->propToEdrStyle = propToEdrStyle;
  funcs->parseLine = css_parselineEx;
  Dom_Style_registerCssParserFuncs(ctx, funcs);
  // Set last, so a failed start leaves cssData null and can be tried again.
  ctx->cssData = data;
  return 0;
}

void Css_finalise(WenaxContext *ctx) {
  if (ctx == nullptr) return;
  // The table goes first, so that its functions are no longer registered when the maps are freed.
  // Clearing cssData lets Css_initialise run again.
  Dom_Style_deregisterCssParserFuncs(ctx);
  Css_finaliseParserData(ctx->cssData);
  ctx->cssData = nullptr;
}
