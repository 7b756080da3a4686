// The worksheet's first sheet view, pane, page margins, protection, header and footer texts and hyperlinks.
#include "worksheet_internal.h"

#include "spreadsheetml/attached.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "pal/mem.h"
#include "text/uconv.h"

#include <cstdlib>
#include <cstring>

namespace ssml_ws {

namespace {

// Turns the parser's callbacks for sheet views, panes, margins, protection, header and footer
// texts and hyperlinks into state on the translate context: fields of the current sheet, its
// optional properties, and the pending pane and hyperlink lists. Attribute-only elements are
// handled whole in their start callback. Header and footer texts span two callbacks: the start
// pushes a code on the element stack, and the end acts only if that code is on top, then claims
// the text from the context's temp buffer. The same stack makes panes and page margins directly
// under customSheetViews be ignored.
uint8_t top(const Ssml_Translate_Context *ctx) { return Ssml_Utils_peekElement(&ctx->elementStack); }

// The page margins before a pageMargins element's attributes: the header and footer margin is the double
// just below 0.1, as files written by the usual producers carry it.
constexpr double kDefaultMargins[6] = {0.2, 0.2, 0.3, 0.3, 0.09999999999999999, 0.09999999999999999};

// Pushes the code when the expected parent is on top.
void pushUnder(Ssml_Translate_Context *ctx, uint8_t parent, uint8_t code) {
  // An element under the wrong parent pushes nothing, so its end callback finds a different code
  // on top and leaves stack and text alone. For example, evenHeader counts only while
  // kHeaderFooter is on top.
  if (ctx != nullptr && ctx->stop == 0 && top(ctx) == parent) Ssml_Utils_pushElement(&ctx->elementStack, code);
}

// Ends a header or footer element: pops its code and hands its UTF-8 text to the properties' slot and, with a
// wide slot, its UTF-16 form to the sheet entry. Failures stop the part only with stopOnFailure.
void endText(Ssml_Translate_Context *ctx, uint8_t code, char16_t **wide, char *Ssml_SheetProperties::*slot,
             bool stopOnFailure) {
  if (ctx == nullptr || top(ctx) != code) return;
  // Popped before anything that can fail, so the stack stays balanced on every later path.
  Ssml_Utils_popElement(&ctx->elementStack);
  char *text = nullptr;
  // The claimed text belongs to this function until a slot takes it. It is claimed even when the
  // context has stopped, and then simply freed below.
  long err = Ssml_Utils_claimTempBuffer(&ctx->tempBuffer, &text);
  if (err == 0 && text != nullptr && ctx->stop == 0) {
    if (wide != nullptr) {
      char16_t *converted = nullptr;
      // Converted before either old text is released: if this fails, both the sheet entry and the
      // properties keep what they had.
      err = Uconv_toUnicode(text, &converted, Uconv_Utf8, ctx->engine);
      if (err == 0) {
        // A repeated element replaces the earlier text, so the old string has to go first.
        Pal_Mem_free(*wide);
        *wide = converted;
      }
    }
    Ssml_SheetProperties *properties = propertiesOf(ctx);
    if (err == 0 && properties != nullptr) {
      Pal_Mem_free(properties->*slot);
      properties->*slot = text;
      // The slot owns the text now; clearing the pointer keeps the free below from releasing it.
      // Without properties the pointer stays set and the text is freed.
      text = nullptr;
    }
  }
  Pal_Mem_free(text);
  if (err == 0) return;
  // The quiet branch records the code only when none is held yet, so an earlier error is not
  // overwritten.
  if (stopOnFailure)
    Ssml_Translate_setError(ctx, nullptr, err);
  else if (ctx->error == 0)
    ctx->error = err;
}

}  // namespace

// The sheet's property data is untyped and the cast checks nothing, so it must hold an
// Ssml_SheetProperties. Null means there is no context, sheet or data, and callers then skip the
// properties' copy.
Ssml_SheetProperties *propertiesOf(Ssml_Translate_Context *ctx) {
  return ctx != nullptr && ctx->sheet != nullptr ? static_cast<Ssml_SheetProperties *>(ctx->sheet->properties.data)
                                                 : nullptr;
}

// Null comes back both for null input and for lack of memory, so callers that read null as out of
// memory must pass a real string. An empty string still gives a one-byte copy, not null. The
// caller releases the copy with Pal_Mem_free.
char *copyText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace ssml_ws

using namespace ssml_ws;

void Ssml_Worksheet_sheetViewStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || ctx->sheet == nullptr) return;
  Ssml_SheetEntry *sheet = ctx->sheet;
  // The mark is set before any attribute is read, so later views are skipped even if reading this
  // one fails partway.
  if ((sheet->viewFlags & kViewFirstSeen) != 0) return;
  sheet->viewFlags |= kViewFirstSeen;
  Ssml_SheetProperties *properties = propertiesOf(ctx);
  // Attributes come as alternating names and values ended by a null, hence the step of two.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    // Boolean attributes are xsd:boolean: "0" and "false" are off, "1" and "true" on.
    bool on = Ssml_Utils_isTrue(value) != 0;
    // Tested separately rather than as the opposite of on: a value that is neither leaves the
    // flags that can only be switched off here unchanged.
    bool off = is(value, "0") || is(value, "false");
    if (is(name, "view")) {
      if (properties == nullptr) continue;
      Pal_Mem_free(properties->view);
      properties->view = copyText(value);
      // The value is known to be non-null, so a null copy can only mean out of memory. Attributes
      // after this one are not applied.
      if (properties->view == nullptr) {
        h.fail(Ssml_Err_NoMemory);
        return;
      }
    } else if (is(name, "colorId") || is(name, "workbookViewId")) {
      int64_t n = 0;
      if (properties != nullptr && parseInteger(value, &n))
        (is(name, "colorId") ? properties->colorId : properties->workbookViewId) = static_cast<int32_t>(n);
    } else if (is(name, "showZeros")) {
      if (!off) continue;
      // This setting is held twice, in the context's sheet flags and in the properties. Both are
      // cleared together, and the first even when the sheet has no properties; showGridLines below
      // works the same way with the sheet entry.
      ctx->sheetFlags &= ~Ssml_SheetFlag_ShowZeros;
      if (properties != nullptr) properties->viewFlags &= static_cast<uint8_t>(~ssml_view::kShowZeros);
    } else if (is(name, "rightToLeft")) {
      if (on) sheet->viewFlags |= kViewRightToLeft;
    } else if (is(name, "showGridLines")) {
      if (!off) continue;
      sheet->viewFlags &= static_cast<uint8_t>(~kViewGridLines);
      if (properties != nullptr) properties->viewFlags &= static_cast<uint8_t>(~ssml_view::kShowGridLines);
    } else if (is(name, "tabSelected") || is(name, "windowProtection")) {
      if (on && properties != nullptr)
        properties->moreFlags |= is(name, "tabSelected") ? ssml_view::kTabSelected : ssml_view::kWindowProtection;
    } else if (properties != nullptr && off) {
      // These flags are only ever cleared here, so their on state must be in place before the view
      // is read. A name not listed gives bit 0.
      uint8_t bit = is(name, "showFormulas")         ? ssml_view::kShowFormulas
                    : is(name, "defaultGridColor")   ? ssml_view::kDefaultGridColor
                    : is(name, "showRowColHeaders")  ? ssml_view::kShowRowColHeaders
                    : is(name, "showOutlineSymbols") ? ssml_view::kShowOutlineSymbols
                    : is(name, "showRuler")          ? ssml_view::kShowRuler
                    : is(name, "showWhiteSpace")     ? ssml_view::kShowWhiteSpace
                                                     : 0;
      // With bit 0 the mask is 0xFF and the flags stay as they are.
      properties->viewFlags &= static_cast<uint8_t>(~bit);
    }
  }
}

void Ssml_Worksheet_paneStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) == ssml_element::kCustomSheetViews) return;
  // Zeroed memory makes the string fields null, so absent attributes stay null and the first free
  // in the loop has nothing to release.
  auto *pane = static_cast<Ssml_PaneData *>(Pal_Mem_calloc(1, sizeof(Ssml_PaneData)));
  if (pane == nullptr) {
    h.fail(Ssml_Err_NoMemory);
    return;
  }
  // Stands when the state attribute is missing or holds a value not matched below.
  pane->state = Ssml_Pane_Split;
  long err = 0;
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    char **copy = is(name, "xSplit") ? &pane->xSplit : is(name, "ySplit") ? &pane->ySplit
                  : is(name, "activePane")                              ? &pane->activePane
                                                                         : nullptr;
    if (copy != nullptr) {
      Pal_Mem_free(*copy);
      *copy = copyText(value);
      // Setting err ends the loop through its condition; the half-filled pane is then released
      // below.
      if (*copy == nullptr) err = Ssml_Err_NoMemory;
    } else if (is(name, "state")) {
      if (is(value, "frozen")) pane->state = Ssml_Pane_Frozen;
      if (is(value, "frozenSplit")) pane->state = Ssml_Pane_FrozenSplit;
    } else if (is(name, "topLeftCell")) {
      uint32_t column = 0, row = 0;
      if (Ssml_Utils_resolveRefs(value, &column, &row, nullptr, nullptr, nullptr) != 0) {
        err = Ssml_Err_BadReference;
      } else {
        pane->topLeftRow = static_cast<int32_t>(row);
        pane->topLeftColumn = static_cast<int32_t>(column);
      }
    }
  }
  Ssml_CellRef first{}, last{};
  Ssml_AttachedObj_paneRange(pane, &first, &last);
  if (err != 0) {
    // The pane has not reached the list, so a temporary object carrying its kind lets the shared
    // destroy routine dispose of it.
    Ssml_PendingObject orphan{ssml_attached::kPane, pane, {}, {}, nullptr};
    Ssml_AttachedObj_destroyObjData(&orphan);
  } else {
    err = Ssml_AttachedObj_append(&ctx->panes, ssml_attached::kPane, pane, first, last);
  }
  if (err != 0) h.fail(err);
}

void Ssml_Worksheet_pageMarginsStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || ctx->sheet == nullptr || top(ctx) == ssml_element::kCustomSheetViews) return;
  double *margins = ctx->sheet->margins;
  // All six are reset first, so an absent attribute gets its default and not a value from an
  // earlier element. With only left="0.7" the result starts 0.7, 0.2, 0.3, 0.3.
  std::memcpy(margins, kDefaultMargins, sizeof kDefaultMargins);
  // Must stay in the order of kDefaultMargins, since the index k picks both the name and the
  // margin.
  static constexpr const char *kNames[6] = {"left", "right", "top", "bottom", "header", "footer"};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    for (int k = 0; k < 6; k++)
      if (is(attributes[i], kNames[k])) margins[k] = std::strtod(attributes[i + 1], nullptr);
  Ssml_SheetProperties *properties = propertiesOf(ctx);
  if (properties != nullptr) std::memcpy(properties->margins, margins, sizeof properties->margins);
}

void Ssml_Worksheet_sheetProtectionStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  if (h.ctx != nullptr && is(attr(attributes, "sheet"), "1")) h.ctx->sheetProtected = 1;
}

void Ssml_Worksheet_headerFooterStart(Drml_Parser *frame, const char **) {
  pushUnder(Ssml_Translate_contextOf(frame), ssml_element::kWorksheet, ssml_element::kHeaderFooter);
}
void Ssml_Worksheet_headerFooterEnd(Drml_Parser *frame) { Ssml_Worksheet_endHeaderFooter(Ssml_Translate_contextOf(frame)); }
void Ssml_Worksheet_oddHeaderStart(Drml_Parser *frame, const char **) { Ssml_Worksheet_setHeader(Ssml_Translate_contextOf(frame)); }
void Ssml_Worksheet_oddHeaderEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Worksheet_endHeader(Ssml_Translate_contextOf(frame));
}
void Ssml_Worksheet_oddFooterStart(Drml_Parser *frame, const char **) { Ssml_Worksheet_setFooter(Ssml_Translate_contextOf(frame)); }
void Ssml_Worksheet_oddFooterEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Worksheet_endFooter(Ssml_Translate_contextOf(frame));
}
void Ssml_Worksheet_evenHeaderStart(Drml_Parser *frame, const char **) {
  pushUnder(Ssml_Translate_contextOf(frame), ssml_element::kHeaderFooter, ssml_element::kEvenHeader);
}
void Ssml_Worksheet_evenHeaderEnd(Drml_Parser *frame) {
  // The even and first texts pass no wide slot: they are kept only as UTF-8 in the properties, and
  // a failure is noted without stopping the part.
  endText(Ssml_Translate_contextOf(frame), ssml_element::kEvenHeader, nullptr, &Ssml_SheetProperties::evenHeader, false);
}
void Ssml_Worksheet_evenFooterStart(Drml_Parser *frame, const char **) {
  pushUnder(Ssml_Translate_contextOf(frame), ssml_element::kHeaderFooter, ssml_element::kEvenFooter);
}
void Ssml_Worksheet_evenFooterEnd(Drml_Parser *frame) {
  endText(Ssml_Translate_contextOf(frame), ssml_element::kEvenFooter, nullptr, &Ssml_SheetProperties::evenFooter, false);
}
void Ssml_Worksheet_firstHeaderStart(Drml_Parser *frame, const char **) {
  pushUnder(Ssml_Translate_contextOf(frame), ssml_element::kHeaderFooter, ssml_element::kFirstHeader);
}
void Ssml_Worksheet_firstHeaderEnd(Drml_Parser *frame) {
  endText(Ssml_Translate_contextOf(frame), ssml_element::kFirstHeader, nullptr, &Ssml_SheetProperties::firstHeader,
          false);
}
void Ssml_Worksheet_firstFooterStart(Drml_Parser *frame, const char **) {
  pushUnder(Ssml_Translate_contextOf(frame), ssml_element::kHeaderFooter, ssml_element::kFirstFooter);
}
void Ssml_Worksheet_firstFooterEnd(Drml_Parser *frame) {
  endText(Ssml_Translate_contextOf(frame), ssml_element::kFirstFooter, nullptr, &Ssml_SheetProperties::firstFooter,
          false);
}
void Ssml_Worksheet_customSheetViewsStart(Drml_Parser *frame, const char **) {
  Ssml_Worksheet_addCustomSheetViews(Ssml_Translate_contextOf(frame));
}
void Ssml_Worksheet_customSheetViewsEnd(Drml_Parser *frame) { Ssml_Worksheet_endCustomSheetViews(Ssml_Translate_contextOf(frame)); }

void Ssml_Worksheet_hyperlinkStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  const char *ref = attr(attributes, "ref");
  // A hyperlink without a range has nowhere to go.
  if (ref == nullptr) return;
  Ssml_CellRef first{}, last{};
  if (Ssml_Utils_resolveRefs(ref, &first.column, &first.row, &last.column, &last.row, nullptr) != 0) {
    h.fail(Ssml_Err_BadReference);
    return;
  }
  auto *link = static_cast<Ssml_HyperlinkData *>(Pal_Mem_calloc(1, sizeof(Ssml_HyperlinkData)));
  if (link == nullptr) {
    h.fail(Ssml_Err_NoMemory);
    return;
  }
  bool failed = false;
  // Finding ref above already shows that the attribute list is not null.
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i];
    char **copy = is(name, "r:id")         ? &link->relId
                  : is(name, "location")   ? &link->location
                  : is(name, "tooltip")    ? &link->tooltip
                  : is(name, "display")    ? &link->display
                                           : nullptr;
    if (copy == nullptr) continue;
    Pal_Mem_free(*copy);
    *copy = copyText(attributes[i + 1]);
    // The loop runs on after a failed copy and only remembers it, so the link is released in one
    // place afterwards.
    failed = failed || *copy == nullptr;
  }
  if (failed) {
    Ssml_PendingObject orphan{ssml_attached::kHyperlink, link, {}, {}, nullptr};
    Ssml_AttachedObj_destroyObjData(&orphan);
    h.fail(Ssml_Err_NoMemory);
    return;
  }
  long err = Ssml_AttachedObj_append(&ctx->hyperlinks, ssml_attached::kHyperlink, link, first, last);
  if (err != 0) h.fail(err);
}


void Ssml_Worksheet_setHeader(Ssml_Translate_Context *ctx) {
  ssml_ws::pushUnder(ctx, ssml_element::kHeaderFooter, ssml_element::kOddHeader);
}
void Ssml_Worksheet_setFooter(Ssml_Translate_Context *ctx) {
  ssml_ws::pushUnder(ctx, ssml_element::kHeaderFooter, ssml_element::kOddFooter);
}
void Ssml_Worksheet_endHeader(Ssml_Translate_Context *ctx) {
  // Without a sheet the wide slot is null, which skips the UTF-16 conversion; the properties are
  // missing too, so the text is just freed.
  ssml_ws::endText(ctx, ssml_element::kOddHeader, ctx != nullptr && ctx->sheet != nullptr ? &ctx->sheet->headerText : nullptr,
                   &Ssml_SheetProperties::oddHeader, true);
}
void Ssml_Worksheet_endFooter(Ssml_Translate_Context *ctx) {
  ssml_ws::endText(ctx, ssml_element::kOddFooter, ctx != nullptr && ctx->sheet != nullptr ? &ctx->sheet->footerText : nullptr,
                   &Ssml_SheetProperties::oddFooter, true);
}
void Ssml_Worksheet_endHeaderFooter(Ssml_Translate_Context *ctx) {
  // Pops only its own code, so an end without an accepted start cannot remove another element's
  // entry.
  if (ctx != nullptr && top(ctx) == ssml_element::kHeaderFooter) Ssml_Utils_popElement(&ctx->elementStack);
}
void Ssml_Worksheet_addCustomSheetViews(Ssml_Translate_Context *ctx) {
  // Pushed under any parent, and even after a stop, unlike the header and footer codes.
  if (ctx != nullptr) Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kCustomSheetViews);
}
void Ssml_Worksheet_endCustomSheetViews(Ssml_Translate_Context *ctx) {
  if (ctx != nullptr && top(ctx) == ssml_element::kCustomSheetViews) Ssml_Utils_popElement(&ctx->elementStack);
}
