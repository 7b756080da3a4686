// Text objects: the effect passes, the glyph runs with the font entries they need and their text items, and
// the decoration lines.
#include "pdfexport/text.h"

#include <cstring>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "font/font_glyphs.h"
#include "font/font_handle.h"
#include "layout/textattrs.h"
#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/contents.h"
#include "pdfexport/font.h"
#include "pdfexport/traverse.h"
#include "text/utf8.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

using namespace pdfexport;

namespace {

constexpr int kStroke = 1;
constexpr uint16_t kConsumed = 0xFFFF;  // a position whose glyph a ligature took
constexpr uint32_t kExtrasInitial = 4, kExtrasStep = 8;

uint32_t rgba(Edr_Style_Color c) { return c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24; }
uint32_t grey(uint8_t level, uint32_t alpha) {
  return level | uint32_t{level} << 8 | uint32_t{level} << 16 | alpha << 24;
}

// Adds an entry made and filled by the caller; on failure it is destroyed here.
long addOwned(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t *number) {
  long err = PdfExportContext_addEntry(ctx, entry, number);
  if (err != 0) PdfExportContext_destroyEntry(ctx, entry);
  return err;
}

// The glyph ids a subset must hold; positions that a ligature consumed carry none.
long requireGlyphs(PdfExportContext *ctx, PdfExportEntry *fontFile2, const uint16_t *glyphs, int32_t count) {
  if (glyphs == nullptr) return 0;
  for (int32_t i = 0; i < count;) {
    while (i < count && glyphs[i] == kConsumed) ++i;
    int32_t start = i;
    while (i < count && glyphs[i] != kConsumed) ++i;
    if (i > start) {
      if (long err = PdfExportFontFile2_setRequiredGlyphs(ctx, fontFile2, glyphs + start, i - start)) return err;
    }
  }
  return 0;
}

struct Extras {
  PdfExportCMapExtra *items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  ~Extras() {
    for (uint32_t i = 0; i < count; ++i) Pal_Mem_free(items[i].characters);
    Pal_Mem_free(items);
  }
  // Hands the list over.
  PdfExportCMapExtra *take() {
    PdfExportCMapExtra *p = items;
    items = nullptr;
    count = capacity = 0;
    return p;
  }
};

// Inserts in ascending glyph order; a glyph already listed keeps its first characters.
long insertExtra(Extras &list, uint16_t glyph, const char16_t *characters, uint32_t count) {
  uint32_t at = 0;
  while (at < list.count && list.items[at].glyph < glyph) ++at;
  if (at < list.count && list.items[at].glyph == glyph) return 0;
  if (long err = reserveOne(list.items, list.count, list.capacity, kExtrasInitial, kExtrasStep)) return err;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((size_t{count} + 1) * sizeof(char16_t)));
  if (copy == nullptr) return pdf_export::kNoMemory;
  std::memcpy(copy, characters, count * sizeof(char16_t));
  copy[count] = 0;
  std::memmove(list.items + at + 1, list.items + at, (list.count - at) * sizeof(PdfExportCMapExtra));
  list.items[at] = {glyph, static_cast<uint16_t>(count), copy};
  ++list.count;
  return 0;
}

// Combining marks (and other characters that Arabic joining passes over).
bool isMarkCharacter(char16_t c) { return Unicode_getArabicJoinType(c) == Unicode_ArabicJoin_Transparent; }

// Each substituted glyph maps to the characters of its cluster, in logical order: its own and those of the
// positions it consumed after it. A ligature that was matched over marks consumed letters past them: a
// letter's cluster passes over the marks that kept glyphs of their own (and the positions a ligature of
// those marks consumed), while a mark's cluster ends at the first position that kept a glyph. A
// right-to-left run comes in visual order and is walked from its end.
long collectExtras(Extras &list, const char16_t *characters, const uint16_t *glyphs, const uint16_t *original,
                   int32_t count, bool rightToLeft = false) {
  if (original == nullptr) return 0;
  auto at = [&](int32_t k) { return rightToLeft ? count - 1 - k : k; };
  char16_t cluster[4];
  for (int32_t k = 0; k < count; k++) {
    int32_t i = at(k);
    if (glyphs[i] == original[i] || glyphs[i] == kConsumed) continue;
    bool markOwner = isMarkCharacter(characters[i]);
    uint32_t n = 0;
    cluster[n++] = characters[i];
    bool passedMark = false;
    for (int32_t m = k + 1; m < count && n < 4; m++) {
      int32_t a = at(m);
      bool mark = isMarkCharacter(characters[a]);
      if (glyphs[a] == kConsumed) {
        if (markOwner && !mark) break;
        if (!markOwner && mark && passedMark) continue;  // consumed by a ligature of the marks passed over
        cluster[n++] = characters[a];
      } else if (!markOwner && mark) {
        passedMark = true;
      } else {
        break;
      }
    }
    if (long err = insertExtra(list, glyphs[i], cluster, n)) return err;
  }
  return 0;
}

int64_t adjustment(int32_t spacing, int32_t size) {
  if (size == 0) return 0;
  return -(static_cast<int64_t>(spacing) * 65536000 / size);
}

int32_t clampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The entries a run of an embedded font would merge into equal ones only when their kinds are this library's
// own, whose comparisons look at the font object, the subtype and the attributes alone.
bool ownFontKinds(const PdfExportContext *ctx) {
  return ctx->kinds[PdfExportKind_Font].compareEntry == PdfExportFont_kind()->compareEntry &&
         ctx->kinds[PdfExportKind_FontFile2].compareEntry == PdfExportFontFile2_kind()->compareEntry &&
         ctx->kinds[PdfExportKind_FontDescriptor].compareEntry == PdfExportFontDescriptor_kind()->compareEntry &&
         ctx->kinds[PdfExportKind_CMap].compareEntry == PdfExportCMap_kind()->compareEntry;
}

PdfExportRunFonts *findRunFonts(PdfExportContext *ctx, Font_Object *font, const char *subtype, uint32_t attributes) {
  for (PdfExportRunFonts &r : ctx->runFonts)
    if (r.font == font && r.subtype == subtype && r.attributes == attributes) return &r;
  return nullptr;
}

void keepRunFonts(PdfExportContext *ctx, const PdfExportRunFonts &fonts) {
  ctx->runFonts[ctx->nextRunFontSlot] = fonts;
  ctx->nextRunFontSlot = (ctx->nextRunFontSlot + 1) % kPdfExportRunFontSlots;
}

// A position of a white-space run that measuring collapsed into the run's first space.
bool isCollapsedSpace(char16_t c, uint16_t glyph) {
  return glyph == kConsumed && (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r');
}

// The run's text item in the font the entries give it.
long addRunText(PdfExportTextRun *run, uint32_t textFont, uint32_t mode, int substituted, const char16_t *characters,
                const uint16_t *glyphs, const int16_t *kerns, int32_t count) {
  PdfExportTraversalState *s = run->state;
  PdfExportContext *ctx = s->context;
  const Layout_TextAttrs *attrs = run->object->u.text.attrs;
  long err = PdfExportContents_addFillColour(ctx, s->contents, run->colour);
  if (err != 0) return err;
  if (mode == pdf_font::kModeGlyphs) {
    int32_t wordAdjustment = clampToInt32(adjustment(attrs->wordSpacing, attrs->size));
    int32_t charAdjustment = clampToInt32(adjustment(attrs->letterSpacing, attrs->size));
    return PdfExportContents_addTextGids(ctx, s->contents, textFont, attrs->size, attrs->textFlags, characters, glyphs,
                                         static_cast<uint32_t>(count), static_cast<int32_t>(mode), wordAdjustment,
                                         charAdjustment, kerns);
  }
  // A run of white space that layout collapsed to one space was measured as that space alone: the rest of the
  // run keeps its characters but lost its glyphs, and a simple font would draw them all. The standard font's
  // encoding has no characters outside Latin-1; each becomes a question mark rather than failing the whole
  // export.
  bool collapsed = false;
  for (int32_t i = 0; i < count && !collapsed; ++i) collapsed = isCollapsedSpace(characters[i], glyphs[i]);
  pal::MemPtr<char16_t> copy;
  pal::MemPtr<int16_t> keptKerns;
  const char16_t *text = characters;
  int32_t kept = count;
  if (substituted || collapsed) {
    copy.reset(static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t))));
    if (!copy) return pdf_export::kNoMemory;
    if (kerns != nullptr) {
      keptKerns.reset(static_cast<int16_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(int16_t))));
      if (!keptKerns) return pdf_export::kNoMemory;
    }
    kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (isCollapsedSpace(characters[i], glyphs[i])) continue;
      char16_t c = characters[i];
      if (keptKerns) keptKerns.get()[kept] = kerns[i];
      copy.get()[kept++] = !substituted || c < 0x100 ? c : pdf_text::kMissingCharacter;
    }
    text = copy.get();
    kerns = keptKerns.get();
  }
  return PdfExportContents_addText(ctx, s->contents, textFont, attrs->size, attrs->textFlags, text,
                                   static_cast<uint32_t>(kept), static_cast<int32_t>(mode), attrs->wordSpacing,
                                   attrs->letterSpacing, kerns);
}

long emitRun(PdfExportTextRun *run, Font_Object *font, const char16_t *characters, const uint16_t *glyphs,
             const uint16_t *original, const int16_t *kerns, int32_t count) {
  PdfExportTraversalState *s = run->state;
  PdfExportContext *ctx = s->context;
  const Layout_TextAttrs *attrs = run->object->u.text.attrs;
  uint32_t attributes = attrs->fontAttributes;
  const char *subtype = nullptr;
  int substituted = 0;
  uint32_t mode = 0;
  PdfExportContext_chooseFontSubtype(characters, count, font, &subtype, &substituted, &mode);
  bool reusable = !substituted && ownFontKinds(ctx);
  if (reusable) {
    // A run that needs no extra characters in the font's CMap adds its glyphs to the subset and nothing else.
    const PdfExportRunFonts *known = findRunFonts(ctx, font, subtype, attributes);
    Extras extras;
    long err = 0;
    if (known != nullptr && subtype == PdfExportFont_CIDFontType2)
      err =
          collectExtras(extras, characters, glyphs, original, count, (attrs->textFlags & pdf_text::kRightToLeft) != 0);
    if (err != 0) return err;
    if (known != nullptr && extras.count == 0) {
      PdfExportEntry *stored = PdfExportContext_getEntry(ctx, known->fontFile2);
      err = requireGlyphs(ctx, stored, glyphs, count);
      if (err == 0) err = requireGlyphs(ctx, stored, original, count);
      if (err == 0) err = addRunText(run, known->textFont, mode, substituted, characters, glyphs, kerns, count);
      return err;
    }
  }
  char *rawName = nullptr;
  long err =
      PdfExportContext_createUniqueFontName(ctx, characters, count, font, &subtype, &rawName, &substituted, &mode);
  pal::MemPtr<char> name(rawName);
  if (err != 0) return err;
  uint32_t descriptor = 0;
  uint32_t fontFile2 = 0;
  PdfExportEntry *e = nullptr;
  if (!substituted) {
    err = PdfExportContext_createEntry(ctx, PdfExportKind_FontFile2, &e);
    if (err == 0) err = PdfExportFontFile2_setFont(ctx, e, font);
    if (err == 0)
      err = addOwned(ctx, e, &fontFile2);
    else
      PdfExportContext_destroyEntry(ctx, e);
    if (err != 0) return err;
    // The glyphs go to the stored entry, which gathers those of every run of the font.
    PdfExportEntry *stored = PdfExportContext_getEntry(ctx, fontFile2);
    err = requireGlyphs(ctx, stored, glyphs, count);
    if (err == 0) err = requireGlyphs(ctx, stored, original, count);
    if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_FontDescriptor, &e);
    if (err != 0) return err;
    err = PdfExportFontDescriptor_setFont(ctx, e, name.get(), font, attributes, fontFile2, mode);
    if (err == 0)
      err = addOwned(ctx, e, &descriptor);
    else
      PdfExportContext_destroyEntry(ctx, e);
    if (err != 0) return err;
  }
  uint32_t fontNumber = 0;
  err = PdfExportContext_createEntry(ctx, PdfExportKind_Font, &e);
  if (err != 0) return err;
  err = PdfExportFont_setFont(ctx, e, name.get(), subtype, font, attributes, mode);
  if (err == 0) err = PdfExportFont_setFontDescriptor(ctx, e, descriptor);
  if (err == 0)
    err = addOwned(ctx, e, &fontNumber);
  else
    PdfExportContext_destroyEntry(ctx, e);
  if (err != 0) return err;
  uint32_t textFont = fontNumber;
  if (subtype == PdfExportFont_CIDFontType2) {
    Extras extras;
    err = collectExtras(extras, characters, glyphs, original, count, (attrs->textFlags & pdf_text::kRightToLeft) != 0);
    uint32_t cmap = 0;
    if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_CMap, &e);
    if (err != 0) return err;
    uint32_t extraCount = extras.count;
    err = PdfExportCMap_setFont(ctx, e, font, extras.items, extraCount);
    if (err == 0) {
      extras.take();
      err = addOwned(ctx, e, &cmap);
    } else {
      PdfExportContext_destroyEntry(ctx, e);
    }
    if (err != 0) return err;
    err = PdfExportContext_createEntry(ctx, PdfExportKind_Font, &e);
    if (err != 0) return err;
    err = PdfExportFont_setFont(ctx, e, name.get(), PdfExportFont_Type0, font, attributes, mode);
    if (err == 0) err = PdfExportFont_setFontDescendant(ctx, e, fontNumber);
    if (err == 0) err = PdfExportFont_setFontCMap(ctx, e, cmap);
    if (err == 0)
      err = addOwned(ctx, e, &textFont);
    else
      PdfExportContext_destroyEntry(ctx, e);
    if (err != 0) return err;
  }
  if (reusable && findRunFonts(ctx, font, subtype, attributes) == nullptr)
    keepRunFonts(ctx, {font, subtype, attributes, fontFile2, textFont});
  return addRunText(run, textFont, mode, substituted, characters, glyphs, kerns, count);
}

struct Pass {
  int32_t dx, dy;
  uint32_t colour;
};

}  // namespace

long pdf_text::glyphCallback(void *user, Font_Object *font, const char16_t *characters, const uint16_t *glyphs,
                             const uint16_t *originalGlyphs, const int16_t *kerns, int32_t count) {
  auto *run = static_cast<PdfExportTextRun *>(user);
  if (run == nullptr || run->state == nullptr || run->object == nullptr || run->object->u.text.attrs == nullptr)
    return pdf_export::kNullArgument;
  if (count <= 0) return 0;
  if (characters == nullptr || glyphs == nullptr) return pdf_export::kNullArgument;
  return emitRun(run, font, characters, glyphs, originalGlyphs, kerns, count);
}

long pdf_text::underlineCallback(void *user, int32_t y, int32_t thickness, int32_t x0, int32_t x1) {
  auto *run = static_cast<PdfExportTextRun *>(user);
  if (run == nullptr || run->state == nullptr) return pdf_export::kNullArgument;
  PdfExportTraversalState *s = run->state;
  long err = 0;
  if ((run->colour >> 24) < 255) err = PdfExport_createAndAddAlpha(s, kStroke, run->colour >> 24);
  if (err == 0) err = PdfExportContents_addStrokeColour(s->context, s->contents, run->colour);
  if (err != 0) return err;
  Wasp_Point ends[2] = {{x0, y}, {x1, y}};
  Wasp_Transform_transformPoints(ends, 2, ends, &run->transform);
  Wasp_Path *line = nullptr;
  err = Wasp_Path_create(&line, Wasp_Path_DefaultResolution);
  if (err != 0) return pdf_export::kNoMemory;
  for (int i = 0; i < 2 && err == 0; ++i) {
    int32_t x = static_cast<int32_t>(static_cast<uint32_t>(ends[i].x) + static_cast<uint32_t>(run->origin.x));
    int32_t yy = static_cast<int32_t>(static_cast<uint32_t>(ends[i].y) + static_cast<uint32_t>(run->origin.y));
    err = i == 0 ? Wasp_Path_moveTo(line, x, yy) : Wasp_Path_lineTo(line, x, yy);
  }
  Wasp_StrokeStyle style = {};
  style.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Bevel, Wasp_Cap_Butt, Wasp_Cap_Butt);
  style.width = thickness;
  if (err == 0) err = PdfExportContents_addStrokedPath(s->context, s->contents, line, &style);
  Wasp_Path_destroy(line);
  return err;
}

long PdfExport_drawText(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  if (s == nullptr || o == nullptr) return pdf_export::kNullArgument;
  const Edr_Layout_TextPart &part = o->u.text;
  const Layout_TextAttrs *attrs = part.attrs;
  if (attrs == nullptr || attrs->font == nullptr || part.characters == nullptr || part.count == 0) return 0;
  if (part.count > static_cast<uint32_t>(INT32_MAX)) return pdf_export::kWrongKind;
  const auto count = static_cast<int32_t>(part.count);
  PdfExportContext *ctx = s->context;
  const int32_t height = s->shiftY;
  Wasp_Transform own = o->transform != nullptr ? *o->transform : *Wasp_Transform_getId();
  // The transform's translation moves the text after its offset, as on screen: an equation places each of
  // its glyphs by it. Sums wrap as the renderer's do.
  Wasp_Point origin = {static_cast<int32_t>(static_cast<uint32_t>(o->offsetX) + static_cast<uint32_t>(own.tx) +
                                            static_cast<uint32_t>(s->shiftX)),
                       static_cast<int32_t>(static_cast<uint32_t>(o->offsetY) + static_cast<uint32_t>(own.ty) +
                                            static_cast<uint32_t>(height))};
  own.tx = own.ty = 0;
  Wasp_Transform runTransform;
  Font_getTransform(attrs->font, &runTransform);
  Wasp_Transform_update(&runTransform, &own);

  const uint32_t flags = attrs->textFlags;
  pal::MemPtr<char16_t> reversed;
  const char16_t *characters = part.characters;
  if (flags & pdf_text::kRightToLeft) {
    reversed.reset(static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(char16_t))));
    if (!reversed) return pdf_export::kNoMemory;
    for (int32_t i = 0; i < count; ++i) reversed.get()[i] = part.characters[count - 1 - i];
    characters = reversed.get();
  }

  const uint32_t colour = rgba(part.colour);
  Pass passes[2];
  int passCount = 0;
  if (flags & pdf_text::kShadow) {
    int32_t d = attrs->size / pdf_text::kShadowDivisor;
    passes[passCount++] = {d, -d, grey(pdf_text::kShadowGrey, colour >> 24)};
  } else if (flags & pdf_text::kOutset) {
    int32_t d = attrs->size / pdf_text::kEmbossDivisor;
    passes[passCount++] = {d, -d, grey(pdf_text::kEmbossGrey, colour >> 24)};
  } else if (flags & pdf_text::kInset) {
    int32_t d = attrs->size / pdf_text::kEmbossDivisor;
    passes[passCount++] = {-d, d, grey(pdf_text::kEmbossGrey, colour >> 24)};
  }
  passes[passCount++] = {0, 0, colour};

  const Font_Decoration decoration = {attrs->underlineCount, attrs->underlineThickness, attrs->underlineSpaces};
  long err = 0;
  for (int p = 0; p < passCount && err == 0; ++p) {
    PdfExportTextRun run = {
        s,
        o,
        passes[p].colour,
        {static_cast<int32_t>(static_cast<uint32_t>(origin.x) + static_cast<uint32_t>(passes[p].dx)),
         static_cast<int32_t>(static_cast<uint32_t>(origin.y) + static_cast<uint32_t>(passes[p].dy))},
        runTransform};
    err = PdfExportContents_addTextStart(ctx, s->contents, run.origin, &run.transform);
    if (err == 0) err = Font_convertToGlyphs(attrs->font, flags, characters, count, pdf_text::glyphCallback, &run);
    if (err == 0) err = PdfExportContents_addTextEnd(ctx, s->contents);
    if (err == 0 && (flags & pdf_text::kDecorations))
      err = Font_convertToUnderlines(attrs->font, flags, &decoration, attrs->size, attrs->letterSpacing,
                                     attrs->wordSpacing, characters, count, pdf_text::underlineCallback, &run);
  }
  return err;
}
