// The shared-strings part and the item builder of rich texts: items in file order, text from the t elements,
// one run per r element with its first character and its font, phonetic text kept out.
#include "spreadsheetml/sharedstrings.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/translate.h"

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"
#include "text/uconv.h"

#include <cstring>

namespace {

constexpr uint32_t S = Ooxml_Ns_SpreadsheetMain;
// The smallest item ("<si/>"): a uniqueCount preallocates no more items than the part can hold.
constexpr uint32_t kSmallestItem = 5;

uint8_t top(const Ssml_Translate_Context *ctx) { return Ssml_Utils_peekElement(&ctx->elementStack); }
// True only directly under si or is. With kT or kRPh on top it is false, so the functions below
// ignore whatever arrives there.
bool inItem(const Ssml_Translate_Context *ctx) {
  return top(ctx) == ssml_element::kSi || top(ctx) == ssml_element::kIs;
}
void fail(Ssml_Translate_Context *ctx, long err) { Ssml_Translate_setError(ctx, nullptr, err); }

// The item being filled is the last one. Null when no item is open, so callers test it before
// writing. The pointer is good only until the next growItems, which may move the array.
CompactTable_SharedString *openItem(Ssml_Translate_Context *ctx) {
  return ctx->items != nullptr && ctx->itemCount > 0 ? &ctx->items[ctx->itemCount - 1] : nullptr;
}

// Reallocates to exactly capacity entries, for growing and for shrinking. On failure the old array
// and capacity stay with the context. New entries are not initialised: whoever raises itemCount
// has to write the entry.
long growItems(Ssml_Translate_Context *ctx, int32_t capacity) {
  auto *grown = static_cast<CompactTable_SharedString *>(
      Pal_Mem_realloc(ctx->items, static_cast<size_t>(capacity) * sizeof(CompactTable_SharedString)));
  if (grown == nullptr) return Ssml_Err_NoMemory;
  ctx->items = grown;
  ctx->itemCapacity = capacity;
  return 0;
}

// Null for a stopped context as well as for a missing one. Handlers that push or pop the element
// stack do not use it, since the stack has to stay balanced after a stop.
Ssml_Translate_Context *live(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  return ctx != nullptr && ctx->stop == 0 ? ctx : nullptr;
}

// Looks at the stored error, not at the result of the last call, so an earlier failure is passed
// to the parser again by any later handler that ends here.
void report(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr && ctx->error != 0) Drml_Parser_checkError(frame, ctx->error);
}

// Common body of the font setters. It does nothing unless setRichTextProp has opened a run font,
// so a property element outside rPr has no effect. The callee gets the address of runFont and can
// replace the font as well as change it.
void runProperty(Ssml_Translate_Context *ctx, const char **attributes, int32_t kind) {
  if (ctx == nullptr || ctx->stop != 0 || ctx->runFont == nullptr || attributes == nullptr) return;
  long err = Ssml_Stylesheet_setFontProperty(ctx, attributes, &ctx->runFont, kind);
  if (err != 0) fail(ctx, err);
}

}  // namespace

// Opens one empty item with no si element involved. Texts and runs of former items are freed,
// while the array itself is kept and used again from entry 0.
long Ssml_Sst_initialiseRichText(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  for (int32_t i = 0; ctx->items != nullptr && i < ctx->itemCount; i++) {
    Pal_Mem_free(ctx->items[i].text);
    Pal_Mem_free(ctx->items[i].runs);
  }
  ctx->itemCount = 0;
  if (ctx->itemCapacity == 0 && growItems(ctx, 1) != 0) return Ssml_Err_NoMemory;
  ctx->items[0] = CompactTable_SharedString{};
  ctx->itemCount = 1;
  return 0;
}

void Ssml_Sst_addText(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->stop != 0 || !inItem(ctx)) return;
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kT);
}

// Converts the bytes gathered since the start tag and adds them to the open item. This waits for
// the end tag because character data may come in pieces, and a piece can end inside a multi-byte
// UTF-8 character.
void Ssml_Sst_endText(Ssml_Translate_Context *ctx) {
  // A t whose start was ignored, as under rPh, put no kT on the stack; popping for it would remove
  // its parent's entry.
  if (ctx == nullptr || top(ctx) != ssml_element::kT) return;
  Ssml_Utils_popElement(&ctx->elementStack);
  char *text = nullptr;
  // Claimed even after a stop, so that the pending bytes are taken out of the buffer and freed
  // here.
  long err = Ssml_Utils_claimTempBuffer(&ctx->tempBuffer, &text);
  if (err != 0 || text == nullptr || ctx->stop != 0) {
    Pal_Mem_free(text);
    if (err != 0) fail(ctx, err);
    return;
  }
  char16_t *wide = nullptr;
  err = Uconv_toUnicode(text, &wide, Uconv_Utf8, ctx->engine);
  Pal_Mem_free(text);
  CompactTable_SharedString *item = openItem(ctx);
  if (err != 0 || item == nullptr) {
    Pal_Mem_free(wide);
    if (err != 0) fail(ctx, err);
    return;
  }
  // The first t gives the item its buffer outright; the t of each later run is joined to it.
  if (item->text == nullptr) {
    item->text = wide;
    return;
  }
  // With "ab" held and "cde" new, room is made for 2 + 3 + 1 = 6 units, and 4 are copied to offset
  // 2, the terminator among them.
  size_t have = ustrlen(item->text), more = ustrlen(wide);
  auto *joined = static_cast<char16_t *>(Pal_Mem_realloc(item->text, (have + more + 1) * sizeof(char16_t)));
  // After a failed realloc the item still owns its old text; only the new piece is dropped.
  if (joined == nullptr) {
    Pal_Mem_free(wide);
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  std::memcpy(joined + have, wide, (more + 1) * sizeof(char16_t));
  item->text = joined;
  Pal_Mem_free(wide);
}

// Adds a run at the present end of the item: with "Hello " already stored it starts at 6. Its font
// is 0 until the end of rPr sets one.
void Ssml_Sst_addRichText(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->stop != 0 || !inItem(ctx)) return;
  CompactTable_SharedString *item = openItem(ctx);
  if (item == nullptr) return;
  // runCount is 16 bits wide, and one more than 65535 would wrap it to 0, so no further run is
  // added. The text itself goes on growing.
  if (item->runCount == UINT16_MAX) return;
  auto *runs = static_cast<CompactTable_TextRun *>(
      Pal_Mem_realloc(item->runs, (size_t{item->runCount} + 1) * sizeof(CompactTable_TextRun)));
  if (runs == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  // A run holds its first character, as the grid reads runs: the item's length when the run opens.
  size_t length = item->text != nullptr ? ustrlen(item->text) : 0;
  runs[item->runCount] = CompactTable_TextRun{static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length), 0};
  item->runs = runs;
  item->runCount++;
}

// The start of r records the position and the end of rPr the font, so the end of r has nothing
// left to do.
void Ssml_Sst_endRichText(Ssml_Translate_Context *) {}

// Opens the font that the setters fill until rPr ends. A new one comes zeroed from calloc; the
// assignments below give what holds when rPr says nothing about weight, underline or colour.
void Ssml_Sst_setRichTextProp(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->stop != 0 || !inItem(ctx)) return;
  if (ctx->runFont == nullptr) {
    ctx->runFont = static_cast<Excel_Font *>(Pal_Mem_calloc(1, sizeof(Excel_Font)));
    if (ctx->runFont == nullptr) {
      fail(ctx, Ssml_Err_NoMemory);
      return;
    }
  }
  Excel_Font *f = ctx->runFont;
  // A run takes its size only from its own sz: the height stays 0 until one is given.
  f->weight = ssml_font::kWeightNormal;
  f->underline = 0;
  f->options = 0;
  f->colourIndex = SSheet_Icv_Direct;
  f->directColour = SSheet_Palette_getDefaultColour(0);
}

// Detaches the font from the context first, so that no way out leaves runFont pointing at a font
// already freed or passed on.
void Ssml_Sst_endRichTextProp(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || !inItem(ctx)) return;
  Excel_Font *font = ctx->runFont;
  ctx->runFont = nullptr;
  CompactTable_SharedString *item = openItem(ctx);
  if (font == nullptr) return;
  // A font with no run to carry it or no workbook to list it is dropped.
  if (item == nullptr || item->runCount == 0 || ctx->stop != 0 || ctx->workbook == nullptr) {
    Pal_Mem_free(font);
    return;
  }
  uint16_t index = 0;
  long err = Ssml_Stylesheet_getFontIndex(ctx, font, &index);
  if (err != 0) {
    fail(ctx, err);
    return;
  }
  // Stored one higher because 0 stands for a run without a font of its own: index 4 is held as 5.
  item->runs[item->runCount - 1].font = static_cast<uint16_t>(index + 1);
}

void Ssml_Sst_setFontName(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kName);
}
// In spite of its name this sets kBold; the b element leads here.
void Ssml_Sst_setFontFace(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kBold);
}
void Ssml_Sst_setFontSize(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kSize);
}
void Ssml_Sst_setFontColour(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kColour);
}
void Ssml_Sst_setFontItalic(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kItalic);
}
void Ssml_Sst_setFontStrike(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kStrike);
}
void Ssml_Sst_setFontOutline(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kOutline);
}
void Ssml_Sst_setFontShadow(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kShadow);
}
void Ssml_Sst_setFontUnderline(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kUnderline);
}
void Ssml_Sst_setFontSupSub(Ssml_Translate_Context *ctx, const char **attributes) {
  runProperty(ctx, attributes, ssml_run::kVertAlign);
}

// Ends the context's ownership of the items. The fields are cleared afterwards so that nothing
// fills or frees the array a second time.
void Ssml_Sst_handOver(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->items == nullptr) return;
  // Gives back the room left over from doubling or from uniqueCount. A failed shrink is ignored
  // because the larger array is still valid.
  if (ctx->itemCount > 0 && ctx->itemCount < ctx->itemCapacity) (void)growItems(ctx, ctx->itemCount);
  if (ctx->itemCount > 0) {
    // The workbook takes the entries over, with or without a workbook to hold them.
    CompactTable_Workbook_setSst(ctx->workbook, ctx->items, static_cast<uint32_t>(ctx->itemCount));
  } else {
    // Reached when uniqueCount reserved room but no si followed.
    Pal_Mem_free(ctx->items);
  }
  ctx->items = nullptr;
  ctx->itemCount = ctx->itemCapacity = 0;
}

// ---- Handlers -----------------------------------------------------------------------------------------------

void Ssml_Sst_charData(Drml_Parser *frame, const char *text, int32_t length) {
  Ssml_Translate_Context *ctx = live(frame);
  // Whitespace between elements also arrives as character data; only what lies directly in a t is
  // kept.
  if (ctx == nullptr || top(ctx) != ssml_element::kT || text == nullptr) return;
  long err = Ssml_Utils_createOrAppendChar(text, length, &ctx->tempBuffer);
  if (err != 0) fail(ctx, err);
  report(frame);
}

void Ssml_Sst_tStart(Drml_Parser *frame, const char **) {
  Ssml_Sst_addText(Ssml_Translate_contextOf(frame));
  report(frame);
}
void Ssml_Sst_tEnd(Drml_Parser *frame) {
  Ssml_Sst_endText(Ssml_Translate_contextOf(frame));
  report(frame);
}
void Ssml_Sst_rStart(Drml_Parser *frame, const char **) {
  Ssml_Sst_addRichText(Ssml_Translate_contextOf(frame));
  report(frame);
}
void Ssml_Sst_rEnd(Drml_Parser *frame) {
  Ssml_Sst_endRichText(Ssml_Translate_contextOf(frame));
  report(frame);
}
void Ssml_Sst_rPrStart(Drml_Parser *frame, const char **) {
  Ssml_Sst_setRichTextProp(Ssml_Translate_contextOf(frame));
  report(frame);
}
void Ssml_Sst_rPrEnd(Drml_Parser *frame) {
  Ssml_Sst_endRichTextProp(Ssml_Translate_contextOf(frame));
  report(frame);
}

void Ssml_Sst_siStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  // The end pops what the start pushed, whatever happens between them.
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kSi);
  if (ctx->stop != 0) return;
  // Asked once per item, so a long table can be abandoned between two strings.
  long err = Pal_Thread_testShutdown();
  if (err == 0 && ctx->itemCount == ctx->itemCapacity) {
    // Capacity doubles, 1, 2, 4, 8, so a part without a usable count needs few reallocations. The
    // limit keeps the doubling inside int32_t.
    if (ctx->itemCapacity >= INT32_MAX / 2)
      err = Ssml_Err_NoMemory;
    else
      err = growItems(ctx, ctx->itemCapacity == 0 ? 1 : ctx->itemCapacity * 2);
  }
  if (err != 0) {
    fail(ctx, err);
    report(frame);
    return;
  }
  // An si without text gets its entry too: cells name strings by position, and a missing entry
  // would shift all later ones.
  ctx->items[ctx->itemCount++] = CompactTable_SharedString{};
}

void Ssml_Sst_siEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) Ssml_Utils_popElement(&ctx->elementStack);
}

// With kRPh on top inItem is false, so a t below it pushes nothing and its characters are ignored.
void Ssml_Sst_rPhStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kRPh);
}

void Ssml_Sst_rPhEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) Ssml_Utils_popElement(&ctx->elementStack);
}

// Only reserves room; itemCount is not changed. A context that already has an item array keeps it
// as it is.
void Ssml_Sst_sstStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = live(frame);
  if (ctx == nullptr || ctx->items != nullptr) return;
  uint64_t unique = 0;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "uniqueCount") != 0) continue;
    // Reading ends at the first non-digit or once the value passes INT32_MAX, so a long row of
    // digits cannot overflow the 64-bit sum.
    for (const char *p = attributes[i + 1]; *p >= '0' && *p <= '9' && unique <= INT32_MAX; p++)
      unique = unique * 10 + static_cast<uint64_t>(*p - '0');
  }
  // A count the part's bytes cannot hold preallocates only what they can; the rest grows as items come.
  uint64_t most = ctx->partSize / kSmallestItem + 1;
  // For a part of 1000 bytes most is 1000 / 5 + 1 = 201, so a uniqueCount of 5000000 reserves 201
  // entries.
  if (unique > most) unique = most;
  // Without a count siStart makes the first allocation.
  if (unique == 0) return;
  if (growItems(ctx, static_cast<int32_t>(unique)) != 0) {
    fail(ctx, Ssml_Err_NoMemory);
    report(frame);
  }
}

// After a stop the items stay with the context and do not reach the workbook.
void Ssml_Sst_sstEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = live(frame);
  if (ctx != nullptr) Ssml_Sst_handOver(ctx);
}

void Ssml_Sst_rFontStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontName(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_szStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontSize(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_colorStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontColour(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_bStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontFace(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_iStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontItalic(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_strikeStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontStrike(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_outlineStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontOutline(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_shadowStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontShadow(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_uStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontUnderline(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}
void Ssml_Sst_vertAlignStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Sst_setFontSupSub(Ssml_Translate_contextOf(frame), attributes);
  report(frame);
}

// Elements without an end handler say everything in their attributes. One character handler serves
// the whole node, which is why charData has to ask the stack whether it is inside a t.
long Ssml_Parser_Tables_sst_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                   Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return Ssml_Err_BadArgument;
  static constexpr Ssml_NodeRow kRows[] = {
      {"t", Ssml_Sst_tStart, Ssml_Sst_tEnd},
      {"r", Ssml_Sst_rStart, Ssml_Sst_rEnd},
      {"rPr", Ssml_Sst_rPrStart, Ssml_Sst_rPrEnd},
      {"si", Ssml_Sst_siStart, Ssml_Sst_siEnd},
      {"rPh", Ssml_Sst_rPhStart, Ssml_Sst_rPhEnd},
      {"sst", Ssml_Sst_sstStart, Ssml_Sst_sstEnd},
      {"rFont", Ssml_Sst_rFontStart, nullptr},
      {"sz", Ssml_Sst_szStart, nullptr},
      {"color", Ssml_Sst_colorStart, nullptr},
      {"b", Ssml_Sst_bStart, nullptr},
      {"i", Ssml_Sst_iStart, nullptr},
      {"strike", Ssml_Sst_strikeStart, nullptr},
      {"outline", Ssml_Sst_outlineStart, nullptr},
      {"shadow", Ssml_Sst_shadowStart, nullptr},
      {"u", Ssml_Sst_uStart, nullptr},
      {"vertAlign", Ssml_Sst_vertAlignStart, nullptr},
  };
  // Ssml_Sst_RowCount is one more than the rows listed; adding or removing a row without adjusting
  // it stops the build.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 == Ssml_Sst_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, Ssml_Sst_charData);
}
