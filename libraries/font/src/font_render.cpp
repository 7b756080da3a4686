// Drawing text runs through the glyph path and clip-mask caches: the shared walk with culling and visual
// order, per-glyph drawing with vertical rotation, slant, emboldening, hollow and shadow modes, decoration
// lines, and the cost estimate.
#include "font/font_render.h"

#include <atomic>
#include <cstring>

#include "font/font_cache.h"
#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_outline.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "pal/mem.h"
#include "wasp/path.h"

namespace {

// Null until a raster is installed. Without one, masks are off and Font_Figure_show returns an
// error.
std::atomic<const Font_RasterOps *> gRaster{nullptr};

constexpr uint32_t kShadowColour = 0xC0C0C0;
constexpr uint32_t kHollowColour = 0x808080;
constexpr int32_t kShadowDivisor = 1728;  // a twenty-fourth of the size, in 16.16 inches
// In 16.16; a lean of about 12 degrees.
constexpr int32_t kSlantC = 13930;        // x gains 0.2126 y
// Angles are 16.16 degrees: 0x5A is 90.
constexpr int32_t kRotatePlus90 = 0x5A0000;
constexpr int32_t kRotateMinus90 = static_cast<int32_t>(0xFFA60000u);
// The stroke that emboldens is the em divided by this: 27 units for an em of 2048.
constexpr int32_t kEmboldenDivisor = 75;
// The most entries Font_Lines_setup writes to y, which must have room for them.
constexpr int32_t kMaxLines = 7;
constexpr long kSkipGlyph = 266;  // a callback's "not drawn, go on"

// Tags that keep differently drawn masks of one glyph apart in the cache. They lie above the 16
// bits of the glyph number: fill modes in bits 30 and 31, with both set for outlines, rotation in
// bits 32 and 33, emboldening in bit 34.
constexpr uint64_t kTagFill2 = 0x40000000ull;
constexpr uint64_t kTagFill4 = 0x80000000ull;
constexpr uint64_t kTagOutline = 0xC0000000ull;
constexpr uint64_t kTagPlus90 = 1ull << 32;
constexpr uint64_t kTagMinus90 = 1ull << 33;
constexpr uint64_t kTagEmbolden = 0x800000ull << 11;
constexpr uint64_t kTagLine = 0x1000000ull;

// In 64 bits: a size near the largest length must not overflow on its way to the scale.
int32_t scaleOf(int32_t size) { return static_cast<int32_t>((int64_t{size} + 9) / 18); }

bool isItalic(const Font_Object *font) { return (font->styleAttributes & 0x300) != 0; }

// Gives the 16.16 factor from inches to design units. With 2048 units to the em and scale 43691
// (12 points) it is 12287, close to the six ems that make an inch. It is held between 1 and
// INT32_MAX because Font_Figure_setup divides by it.
int32_t factorOf(const Font_Object *font, int32_t scale) {
  if (scale <= 0) return 1;
  int64_t f = static_cast<int64_t>(font->unitsPerEm) * 0x40000 / scale;
  return f < 1 ? 1 : f > INT32_MAX ? INT32_MAX : static_cast<int32_t>(f);
}

// 16.16 multiply of a point by the figure's matrix and translation.
Wasp_Point apply(const Wasp_Transform &t, int32_t x, int32_t y) {
  Wasp_Point p{x, y};
  Wasp_Transform_transformPoints(&p, 1, &p, &t);
  return p;
}

bool isVertical(uint32_t flags) { return (flags & Font_Flag_VerticalAny) != 0; }

// Whatever changes the shape of a mask has to change its key, or the cache would return the wrong
// picture. Glyph 0x41 emboldened becomes 0x400000041. The choice between the two rotations must
// stay the same as the one in drawGlyph.
uint64_t maskKey(uint16_t glyph, uint32_t flags) {
  uint64_t key = glyph;
  if (flags & Font_Flag_OutlineDrawing) {
    key += kTagOutline;
  } else if (flags & Font_Flag_FillMode2) {
    key += kTagFill2;
  } else if (flags & Font_Flag_FillMode4) {
    key |= kTagFill4;
  }
  if (isVertical(flags)) key |= (flags & (Font_Flag_Vertical1 | Font_Flag_Vertical3)) ? kTagPlus90 : kTagMinus90;
  if (flags & Font_Flag_Embolden) key |= kTagEmbolden;
  return key;
}

// Bit 0 of the figure's flags is set by Font_Figure_setup unless the caller asked for no masks.
bool masksAllowed(const Font_State *state, const Font_Figure *figure) {
  return state->clipMaskCache != nullptr && (figure->flags & 1) && Font_raster() != nullptr;
}

// The figure matrix without its translation: what a cached mask was rasterised through.
Wasp_Transform matrixOf(const Font_Figure *figure) {
  // Leaving the translation out lets one cached mask serve the same glyph at different places; the
  // place is added when it is shown.
  Wasp_Transform m = figure->transform;
  m.tx = m.ty = 0;
  return m;
}

// Rasterises a path into a mask, caches it and shows it at the position; the path stays the caller's.
long showAsMask(Font_State *state, Font_OpenFont *openFont, Font_Figure *figure, uint64_t key, const Wasp_Path *path,
                int32_t strokeWidth, int32_t alsoFill, int32_t fillMode, const Wasp_Point &position) {
  const Font_RasterOps *ops = Font_raster();
  Font_RasterMaskRequest request{path, matrixOf(figure), strokeWidth, alsoFill};
  void *mask = nullptr;
  long err = ops->clipMaskCreateFromPath(&mask, &request, figure->screen, fillMode);
  if (err != 0) return err;
  // Starts as our own mask, so there is something to show even if the cache does not take it.
  // insertItem may put the cache's mask here instead.
  void *shown = mask;
  bool cached = Font_ClipMaskCache_insertItem(state->clipMaskCache, openFont, key, &request.transform, figure->factor,
                                              figure->resolution, &shown) != 0;
  figure->current = shown;
  figure->flags |= 2;
  err = Font_Figure_show(figure, &position);
  // Our mask may be the one being shown, so it is freed after the display. It is freed even when
  // it was cached, so the cache must not depend on this pointer.
  if (ops->clipMaskDestroy != nullptr) ops->clipMaskDestroy(mask);
  (void)cached;
  return err;
}

// Tries the cheapest source first: a cached mask, then a cached path, then the font's outline,
// which is turned into a path and offered to the cache. Vertical text works on a rotated copy, so
// the cached path stays as it was. Needs the state's lock, since caches and figures are shared.
long drawGlyph(Font_State *state, Font_OpenFont *openFont, Font_Figure *figure, uint16_t glyph, uint32_t flags,
               const Wasp_Point &position) {
  Font_Object *font = openFont->font;
  bool useMasks = masksAllowed(state, figure);
  uint64_t key = maskKey(glyph, flags);
  Wasp_Transform m = matrixOf(figure);
  if (useMasks) {
    void *mask = nullptr;
    if (Font_ClipMaskCache_claimItem(state->clipMaskCache, openFont, key, &m, figure->factor, figure->resolution,
                                     &mask)) {
      figure->current = mask;
      figure->flags |= 2;
      return Font_Figure_show(figure, &position);
    }
  }
  // own is set while this function has a path to free; path may point at it or at the cache's
  // entry.
  Wasp_Path *path = nullptr, *own = nullptr;
  long err = 0;
  if (!Font_PathCache_claimItem(state->pathCache, openFont, glyph, &path)) {
    // A font that cannot give outlines draws nothing, and that is not an error.
    if (font->methods.getOutline == nullptr) return 0;
    Font_Outline *outline = nullptr;
    err = font->methods.getOutline(font, glyph, &outline);
    if (err == 0) err = Font_Outline_toPath(outline, &own);
    // Freed before the error test, so that a failed conversion does not leak it.
    Font_Outline_destroy(outline);
    if (err == 0) err = Wasp_Path_compress(own);
    if (err != 0) {
      Wasp_Path_destroy(own);
      return err;
    }
    path = own;
    // A path too large for the cache is drawn uncached.
    if (Font_PathCache_insertItem(state->pathCache, openFont, glyph, &path)) {
      // insertItem has pointed path at the cache's entry by now, so our copy can go.
      Wasp_Path_destroy(own);
      own = nullptr;
    }
  }
  Wasp_Path *rotated = nullptr;
  // Paths of fewer than two entries have nothing to show and skip both rotation and drawing.
  if (path->count >= 2 && isVertical(flags)) {
    // The rotated copy is uncompressed, so that it can be moved in place.
    err = Wasp_Path_create(&rotated, path->resolution);
    if (err == 0) err = Wasp_Path_ensureSpaceForCopy(rotated, path);
    if (err == 0) {
      Wasp_Transform r;
      Wasp_Transform_setId(&r);
      bool plus = (flags & (Font_Flag_Vertical1 | Font_Flag_Vertical3)) != 0;
      Wasp_Transform_rotate(&r, plus ? kRotatePlus90 : kRotateMinus90);
      err = Wasp_Path_transform(rotated, path, &r);
      if (err == 0) {
        // The turn is about the origin, so the glyph has to be shifted afterwards: by an em in x
        // for the plus turn, otherwise by half the sum of em and average width in y. For 2048 and
        // 1000 that is 1524.
        if (plus) {
          Wasp_Path_translate(rotated, font->unitsPerEm, 0);
        } else {
          Wasp_Path_translate(rotated, 0, (font->unitsPerEm + font->averageWidth) / 2);
        }
      }
    }
    // Set even after a failure, when rotated may be null; the test below looks at err and at the
    // pointer before it uses the path.
    path = rotated;
  }
  if (err == 0 && path != nullptr && path->count >= 2) {
    if (useMasks) {
      int32_t fillMode = flags & Font_Flag_FillMode2 ? 2 : flags & Font_Flag_FillMode4 ? 4 : 0;
      int32_t width = 0, alsoFill = 0;
      if (flags & Font_Flag_OutlineDrawing) {
        // Width 1 without a fill asks the raster for an outline, which it draws as a hairline.
        width = 1;
      } else if (flags & Font_Flag_Embolden) {
        width = font->unitsPerEm / kEmboldenDivisor;
        alsoFill = 1;
      } else if (fillMode == 0) {
        // With no relief mode the value carries the font's fill rule, which the raster reads from
        // bit 0.
        fillMode = figure->fillRule;
      }
      err = showAsMask(state, openFont, figure, key, path, width, alsoFill, fillMode, position);
    } else {
      figure->current = path;
      // Bit 1 tells Font_Figure_show whether current is a mask or a path, so it must be cleared
      // here; the figure may have shown a mask before.
      figure->flags &= static_cast<uint8_t>(~2);
      err = Font_Figure_show(figure, &position);
    }
  }
  // Cleared before the paths are freed, so that the figure does not keep a dangling pointer.
  figure->current = nullptr;
  Wasp_Path_destroy(rotated);
  Wasp_Path_destroy(own);
  return err;
}

// The glyph callback of drawing.
long drawCallback(const Font_GlyphContext *c, void *) {
  // The walk gives positions in 16.16 inches, while the figure's transform starts from design
  // units, so they go through the font's factor. With factor 12287, x = 65536 (one inch) becomes
  // 12287 units.
  uint8_t index = static_cast<uint8_t>(c->fontIndices[c->index]);
  Font_OpenFont *openFont = c->openFonts[index];
  Font_Figure *figure = c->figures[index];
  int32_t factor = c->factors[index];
  Wasp_Point position{static_cast<int32_t>(static_cast<int64_t>(c->x) * factor >> 16),
                      static_cast<int32_t>(static_cast<int64_t>(c->y) * factor >> 16)};
  uint16_t glyph = c->glyphs[c->index];
  long err = drawGlyph(c->state, openFont, figure, glyph, c->glyphFlags, position);
  // Bold is simulated by drawing the glyph a second time, emboldened, over the first. Fonts whose
  // low four style bits are 6 or more count as bold enough and get one pass.
  if (err == 0 && (c->handleFlags & Font_HandleFlag_Bold) && (openFont->font->styleAttributes & 0xF) < 6)
    err = drawGlyph(c->state, openFont, figure, glyph, c->glyphFlags | Font_Flag_Embolden, position);
  return err;
}

// costs[0] is the price of a glyph whose mask is cached, costs[1] that of one still to be made.
struct CostState {
  const int32_t *costs;
  int64_t total;
};

// Draws nothing: it asks the cache with the key and matrix drawGlyph would use for the plain
// glyph, and adds the matching price.
long costCallback(const Font_GlyphContext *c, void *user) {
  auto *s = static_cast<CostState *>(user);
  uint8_t index = static_cast<uint8_t>(c->fontIndices[c->index]);
  const Font_Figure *figure = c->figures[index];
  Wasp_Transform m = matrixOf(figure);
  bool hit = masksAllowed(c->state, figure) && Font_ClipMaskCache_contains(c->state->clipMaskCache, c->openFonts[index],
                                                                           maskKey(c->glyphs[c->index], c->glyphFlags),
                                                                           &m, figure->factor, figure->resolution);
  s->total += hit ? s->costs[0] : s->costs[1];
  return 0;
}

bool isSpace(char16_t c) { return c == 0x20 || c == 0xA0; }

// The advance is in units of 16384 to the em. Under FixedMetrics letter is a percentage of it, so
// an advance of 8000 with letter 10 gives 8800; otherwise letter is an amount in the same units.
// Word spacing is added to spaces.
int64_t stepOf(uint16_t advance, char16_t c, uint32_t flags, int64_t letter, int64_t word) {
  int64_t step =
      flags & Font_Flag_FixedMetrics ? advance + static_cast<int64_t>(advance) * letter / 100 : advance + letter;
  if (isSpace(c)) step += word;
  return step;
}

// The arguments of one call, bundled for walkLocked. The pointers are borrowed and need to last as
// long as the call.
struct Walk {
  Font_Handle *handle;
  int32_t size;
  uint32_t flags;
  const Font_Decoration *decoration;
  int32_t letterSpacing, wordSpacing;
  const Wasp_Transform *transform;
  const Font_Box *clipBox;
  const Font_RenderTarget *target;
  Font_GlyphCallback callback;
  void *user;
};

// The caller must hold the state's lock. The steps build on each other: measure the text, set up a
// figure for each usable font, cull the run as a whole, call back glyph by glyph, then draw the
// lines.
long walkLocked(const Walk &w, const char16_t *text, int32_t length) {
  Font_Handle *h = w.handle;
  Font_State *state = h->state;
  uint16_t *indices = nullptr, *glyphs = nullptr, *advances = nullptr;
  int16_t *bearings = nullptr;
  char16_t *chars = nullptr;
  int32_t count = 0;
  uint32_t used = 0;
  long err = Font_calculateWidths(h, w.flags, text, length, &indices, &glyphs, nullptr, &bearings, &advances, nullptr,
                                  nullptr, &chars, &used, &count);
  if (err != 0 || count == 0) return err;
  // scale turns text units into 16.16 inches as units * scale / 65536. For 12 points, 786432 in
  // 16.16, it is 43691, and an em of 16384 units comes to 10922, a sixth of an inch.
  int32_t scale = scaleOf(w.size);
  // The divisions below need a positive scale. A size of 8 rounds to 0 and draws nothing, while 9
  // gives 1.
  if (scale <= 0) return 0;
  int64_t letter =
      w.flags & Font_Flag_FixedMetrics ? w.letterSpacing : static_cast<int64_t>(w.letterSpacing) * 65536 / scale;
  // Spacing arrives in inches and is turned back into text units, so that it can be added to
  // advances. One point, 910, becomes 1364 at scale 43691.
  int64_t word = static_cast<int64_t>(w.wordSpacing) * 65536 / scale;

  // Text space to target space, then to the screen.
  Wasp_Transform base = h->transform;
  if (w.transform != nullptr) Wasp_Transform_update(&base, w.transform);
  Wasp_Transform toScreen = base;
  if (w.target != nullptr) Wasp_Transform_update(&toScreen, &w.target->transform);
  Wasp_Transform slanted;
  // The slant comes before the other transforms, so letters lean along their own line even when
  // the text is rotated.
  Wasp_Transform_setId(&slanted);
  slanted.c = kSlantC;
  Wasp_Transform slantedScreen = slanted;
  Wasp_Transform_update(&slantedScreen, &toScreen);

  // Slots of fonts that cannot be used keep 0 and null; the glyph loop tests for the null.
  int32_t factors[Font_MaxHandleFonts] = {};
  Font_Figure *figures[Font_MaxHandleFonts] = {};
  for (int32_t k = 0; k < h->count; k++) {
    Font_OpenFont *e = h->fonts[k];
    if (e == nullptr || e->font == nullptr || e->figure == nullptr) continue;
    factors[k] = factorOf(e->font, scale);
    figures[k] = e->figure;
    // A font that is already italic is not slanted again.
    bool slant = (h->flags & Font_HandleFlag_Slope) && !isItalic(e->font);
    err = Font_Figure_setup(e->figure, w.target, slant ? &slantedScreen : &toScreen, scale, factors[k], w.flags);
    if (err != 0) return err;
  }

  // Culling against the clip: the run's box in target space.
  int64_t cullFrom = INT64_MIN, cullTo = INT64_MAX;
  // The whole run is tested first. Its box goes through base and not toScreen, because the clip
  // box is in target space.
  if (w.clipBox != nullptr) {
    int64_t width = 0;
    int32_t ascent = 0, descent = 0;
    for (int32_t i = 0; i < count; i++) width += stepOf(advances[i], chars[i], w.flags, letter, word);
    for (int32_t k = 0; k < h->count; k++) {
      // used has one bit per font slot, so a fallback font that no glyph needs does not make the
      // box taller.
      if (!(used & (1u << k)) || h->fonts[k] == nullptr || h->fonts[k]->font == nullptr) continue;
      if (h->fonts[k]->font->ascent > ascent) ascent = h->fonts[k]->font->ascent;
      if (h->fonts[k]->font->descent < descent) descent = h->fonts[k]->font->descent;
    }
    // A first glyph with neither bearing nor advance, such as a combining mark, may reach left of
    // the origin, so the box starts a quarter of an em earlier.
    int64_t start = bearings[0] == 0 && advances[0] == 0 ? -4096 : bearings[0];
    auto inches = [scale](int64_t units) { return static_cast<int32_t>(units * scale / 65536); };
    Wasp_Point corners[4] = {{inches(start), inches(descent)},
                             {inches(width), inches(descent)},
                             {inches(width), inches(ascent)},
                             {inches(start), inches(ascent)}};
    // The four corners are needed because a rotation can make a different one the extreme.
    Wasp_Transform_transformPoints(corners, 4, corners, &base);
    Font_Box box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Wasp_Point &p : corners) {
      box.x0 = p.x < box.x0 ? p.x : box.x0;
      box.y0 = p.y < box.y0 ? p.y : box.y0;
      box.x1 = p.x > box.x1 ? p.x : box.x1;
      box.y1 = p.y > box.y1 ? p.y : box.y1;
    }
    const Font_Box &c = *w.clipBox;
    if (box.x1 <= c.x0 || box.x0 >= c.x1 || box.y1 <= c.y0 || box.y0 >= c.y1) return 0;
    // A run wholly inside keeps the unlimited cull range, so its glyphs are not tested one by one
    // to any effect.
    bool inside = box.x0 >= c.x0 && box.x1 <= c.x1 && box.y0 >= c.y0 && box.y1 <= c.y1;
    if (!inside) {
      // The clip's x range in text space, widened by an em for glyphs reaching past their advance.
      Wasp_Transform inverse;
      // The clip's corners are taken back into text space, where the glyphs lie along x and one
      // range is enough.
      Wasp_Transform_inverse(&inverse, &base);
      Wasp_Point q[4] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}};
      Wasp_Transform_transformPoints(q, 4, q, &inverse);
      int64_t lo = q[0].x, hi = q[0].x;
      for (const Wasp_Point &p : q) {
        lo = p.x < lo ? p.x : lo;
        hi = p.x > hi ? p.x : hi;
      }
      int64_t em = inches(16384);
      cullFrom = lo - em;
      cullTo = hi + em;
    }
  }

  Font_GlyphContext ctx{state, factors, h->fonts, indices, glyphs, chars, 0, 0, 0, 0, h->flags, figures};
  bool rtl = (w.flags & Font_Flag_RightToLeft) != 0;
  int64_t pen = 0;
  bool drawn = false;
  for (int32_t n = 0; err == 0 && n < count; n++) {
    // Right-to-left text is walked from its last glyph to its first, so the pen still moves from
    // left to right: three glyphs go 2, 1, 0.
    int32_t i = rtl ? count - 1 - n : n;
    int64_t step = stepOf(advances[i], chars[i], w.flags, letter, word);
    // Positions come from the running total and not from rounded steps, so rounding errors do not
    // add up along the line.
    int64_t x = pen * scale / 65536;
    int64_t next = (pen + step) * scale / 65536;
    // Moved before the tests below, so a glyph that is skipped still takes up its space.
    pen += step;
    // 0xFFFF marks a place with no glyph to draw.
    if (glyphs[i] == 0xFFFF) continue;
    uint8_t index = static_cast<uint8_t>(indices[i]);
    if (index >= h->count || h->fonts[index] == nullptr || h->fonts[index]->font == nullptr ||
        figures[index] == nullptr)
      continue;
    Font_Object *font = h->fonts[index]->font;
    bool builtFont = font->kind == Font_Kind_Embedded || font->kind == Font_Kind_Forge;
    // Embedded and Forge fonts are exempt: their spaces and glyph 0 go to the callback like other
    // glyphs.
    if (!builtFont && (isSpace(chars[i]) || ((w.flags & Font_Flag_SkipGlyphZero) && glyphs[i] == 0))) continue;
    if (next < cullFrom || x > cullTo) {
      // Once something has been drawn, the first glyph beyond the range ends the loop; before that
      // it is merely skipped.
      if (drawn && x > cullTo) break;
      continue;
    }
    // Rotation is decided per character: the first two vertical modes turn only what counts as an
    // East Asian ideograph, the other two leave alone what stays in the flow direction.
    uint32_t gf = w.flags;
    if (!Font_rotateAsEastAsianIdeograph(chars[i])) gf &= ~(Font_Flag_Vertical1 | Font_Flag_Vertical2);
    if (Font_glyphAlwaysInFlowDir(chars[i])) gf &= ~(Font_Flag_Vertical3 | Font_Flag_Vertical4);
    ctx.x = static_cast<int32_t>(x);
    ctx.y = 0;
    ctx.index = i;
    ctx.glyphFlags = gf;
    long e = w.callback(&ctx, w.user);
    if (e != 0 && e != kSkipGlyph) err = e;
    drawn = true;
  }

  // Decorations, through the first font's lines.
  if (err == 0 && (w.flags & Font_Flag_Decorations) && w.decoration != nullptr && w.callback == drawCallback &&
      h->count > 0 && h->fonts[0] != nullptr && h->fonts[0]->lines != nullptr && figures[0] != nullptr) {
    // One font's metrics serve the whole run, so the line stays level across fallback fonts. The
    // test for drawCallback above keeps lines out of cost estimates and other callbacks.
    Font_OpenFont *first = h->fonts[0];
    Font_Lines *lines = first->lines;
    err = Font_Lines_setup(lines, w.flags, w.decoration->underlines, w.decoration->thickness);
    int32_t factor = factors[0];
    auto design = [factor](int64_t inchesX) { return static_cast<int32_t>(inchesX * factor >> 16); };
    bool open = false;
    // Starts over, since culling may have ended the glyph loop early.
    pen = 0;
    // The extra round at n == count closes a line still open at the end of the text.
    for (int32_t n = 0; err == 0 && n <= count; n++) {
      int64_t x = pen * scale / 65536;
      if (n == count) {
        if (open) {
          Font_Lines_end(lines, design(x));
          err = Font_Lines_render(state, first, lines, figures[0]);
        }
        break;
      }
      int32_t i = rtl ? count - 1 - n : n;
      // Unless spaces are to be decorated, a space ends the line and the next glyph starts a new
      // one, so "ab cd" gets two pieces.
      bool space = !w.decoration->decorateSpaces &&
                   (isSpace(chars[i]) || ((w.flags & Font_Flag_SkipGlyphZero) && glyphs[i] == 0));
      if (space && open) {
        Font_Lines_end(lines, design(x));
        err = Font_Lines_render(state, first, lines, figures[0]);
        open = false;
      } else if (!space && !open) {
        Font_Lines_start(lines, design(x));
        open = true;
      }
      pen += stepOf(advances[i], chars[i], w.flags, letter, word);
    }
  }
  return err;
}

}  // namespace

// The pointer is stored, not the table, so the table must outlive its use. Passing null turns
// masks off.
void Font_installRaster(const Font_RasterOps *ops) { gRaster.store(ops); }

const Font_RasterOps *Font_raster(void) { return gRaster.load(); }

long Font_Figure_create(Font_Object *font, Font_Figure **figure) {
  *figure = static_cast<Font_Figure *>(Pal_Mem_calloc(1, sizeof(Font_Figure)));
  if (*figure == nullptr) return Font_Err_NoMemory;
  (*figure)->font = font;
  (*figure)->fillRule = font != nullptr ? font->drawingMode : 0;
  Wasp_Transform_setId(&(*figure)->transform);
  return 0;
}

void Font_Figure_destroy(Font_Figure *figure) { Pal_Mem_free(figure); }

// Prepares the figure for one walk. Screen, clip and effects are borrowed from the target and must
// last until drawing ends. Without a target, as a cost estimate may have it, neutral values are
// used.
long Font_Figure_setup(Font_Figure *figure, const Font_RenderTarget *target, const Wasp_Transform *transform,
                       int32_t scale, int32_t factor, uint32_t flags) {
  (void)scale;
  figure->screen = target != nullptr ? target->screen : nullptr;
  figure->resolution = target != nullptr ? target->resolution : 0;
  figure->colour = target != nullptr ? target->colour : 0;
  figure->clip = target != nullptr ? target->clip : nullptr;
  // An opacity that was not named counts as fully opaque.
  figure->opacity = target != nullptr && target->opacityNamed ? target->opacity : 255;
  figure->effects = target != nullptr ? target->effects : nullptr;
  figure->factor = factor > 0 ? factor : 1;
  figure->fillRule = figure->font != nullptr ? figure->font->drawingMode : 0;
  // Design units to the screen: divide by the factor, then the text's transform.
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  // The reciprocal in 16.16: factor 12287 gives 349553, about 5.33. Factors 1 and 2 would not fit
  // in 32 bits and are held at INT32_MAX.
  int64_t inverse = (static_cast<int64_t>(1) << 32) / figure->factor;
  t.a = t.d = static_cast<int32_t>(inverse > INT32_MAX ? INT32_MAX : inverse);
  Wasp_Transform_update(&t, transform);
  figure->transform = t;
  // This also clears bit 1, which still describes what the last walk showed.
  figure->flags = (flags & Font_Flag_NoMasks) ? 0 : 1;
  figure->current = nullptr;
  return 0;
}

// Shows current, a mask or a path, at a position in design units. Having nothing to show is a
// success, but having no raster is an error.
long Font_Figure_show(Font_Figure *figure, const Wasp_Point *position) {
  const Font_RasterOps *ops = Font_raster();
  if (ops == nullptr || ops->figureDisplay == nullptr) return Font_Err_BadState;
  if (figure->current == nullptr) return 0;
  // The position goes through the full transform, and its result then stands in for the
  // translation. A mask needs just that place, as the matrix is already in its pixels; a path gets
  // the matrix as well.
  Wasp_Point at = apply(figure->transform, position->x, position->y);
  Font_RasterFigure f{};
  f.fillRule = figure->fillRule;
  f.opacity = figure->opacity;
  f.effects = figure->effects;
  if (figure->flags & 2) {
    f.kind = 0;
    f.mask = figure->current;
    f.x = at.x;
    f.y = at.y;
  } else {
    f.kind = 1;
    f.path = static_cast<const Wasp_Path *>(figure->current);
    f.transform = matrixOf(figure);
    f.transform.tx = at.x;
    f.transform.ty = at.y;
  }
  return ops->figureDisplay(&f, figure->colour, figure->clip, figure->screen);
}

long Font_Lines_create(Font_Object *font, Font_Lines **lines) {
  *lines = static_cast<Font_Lines *>(Pal_Mem_calloc(1, sizeof(Font_Lines)));
  if (*lines == nullptr) return Font_Err_NoMemory;
  (*lines)->font = font;
  return 0;
}

void Font_Lines_destroy(Font_Lines *lines) { Pal_Mem_free(lines); }

// Works out the lower edge of each line in design units, for Font_Lines_render to draw upwards
// from. A thickness of 0 or less means the font's own.
long Font_Lines_setup(Font_Lines *lines, uint32_t flags, int32_t count, int32_t thickness) {
  const Font_Object *font = lines->font;
  lines->count = 0;
  if (font == nullptr) return 0;
  // For certain flag combinations underline and overline trade places.
  bool swapped = (flags & 0xC0000) == 0x40000 || (flags & 0xA0000) == 0xA0000 || (flags & 0x88000) == 0x88000;
  bool under = swapped ? (flags & Font_Flag_Overline) != 0 : (flags & Font_Flag_Underline) != 0;
  bool over = swapped ? (flags & Font_Flag_Underline) != 0 : (flags & Font_Flag_Overline) != 0;
  // Font metrics here have 16384 units to the em: 1638 becomes 204 in a font of 2048.
  auto design = [font](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * font->unitsPerEm / 16384); };
  int32_t t = thickness > 0 ? thickness : design(font->underlineThickness);
  lines->thickness = t;
  int32_t overline = design(font->overlinePosition), underline = design(font->underlinePosition);
  if (flags & Font_Flag_Strike) {
    // The line hangs from a third of the overline height: with overline 12000 and thickness 100 it
    // covers 3900 to 4000.
    lines->y[lines->count++] = overline / 3 - t;
  } else if (flags & Font_Flag_DoubleStrike) {
    // Two lines with a gap of one thickness: with the same numbers, 4000 to 4100 and 3800 to 3900.
    lines->y[lines->count++] = overline / 3;
    lines->y[lines->count++] = overline / 3 - 2 * t;
  }
  if (over && lines->count < kMaxLines) lines->y[lines->count++] = overline - t;
  // At least one underline is drawn, and further ones follow at steps of two thicknesses. Position
  // -1000 and thickness 100 give -1100, -1300 and -1500. Lines that find no room in y are dropped.
  for (int32_t k = 0; under && k < (count > 0 ? count : 1) && lines->count < kMaxLines; k++)
    lines->y[lines->count++] = underline - t - 2 * t * k;
  return 0;
}

void Font_Lines_start(Font_Lines *lines, int32_t x) { lines->startX = x; }

void Font_Lines_end(Font_Lines *lines, int32_t x) { lines->endX = x; }

// Draws one rectangle at the height of each line. It starts at the origin and the place is given
// separately, so lines of equal size can share a mask. The ends may come in either order.
long Font_Lines_render(Font_State *state, Font_OpenFont *openFont, Font_Lines *lines, Font_Figure *figure) {
  int32_t x0 = lines->startX < lines->endX ? lines->startX : lines->endX;
  int32_t width = lines->startX < lines->endX ? lines->endX - lines->startX : lines->startX - lines->endX;
  if (width == 0 || lines->thickness <= 0) return 0;
  Wasp_Path *rect = nullptr;
  long err = Wasp_Path_create(&rect, Wasp_Path_DefaultResolution);
  if (err == 0) err = Wasp_Path_moveTo(rect, 0, 0);
  if (err == 0) err = Wasp_Path_lineTo(rect, width, 0);
  if (err == 0) err = Wasp_Path_lineTo(rect, width, lines->thickness);
  if (err == 0) err = Wasp_Path_lineTo(rect, 0, lines->thickness);
  if (err == 0) err = Wasp_Path_close(rect);
  // Width fills the low bits and thickness starts at bit 16: 1000 by 100 gives 0x16403E8 with the
  // line tag. The size must be in the key, because the mask depends on it.
  uint64_t key =
      static_cast<uint32_t>(width) | static_cast<uint64_t>(static_cast<uint32_t>(lines->thickness)) << 16 | kTagLine;
  bool useMasks = masksAllowed(state, figure);
  Wasp_Transform m = matrixOf(figure);
  for (int32_t k = 0; err == 0 && k < lines->count; k++) {
    Wasp_Point at{x0, lines->y[k]};
    void *mask = nullptr;
    if (useMasks && Font_ClipMaskCache_claimItem(state->clipMaskCache, openFont, key, &m, figure->factor,
                                                 figure->resolution, &mask)) {
      figure->current = mask;
      figure->flags |= 2;
      err = Font_Figure_show(figure, &at);
    } else if (useMasks) {
      // The first line makes the mask; if the cache takes it, the next lines find it there.
      err = showAsMask(state, openFont, figure, key, rect, 0, 0, 0, at);
    } else {
      figure->current = rect;
      figure->flags &= static_cast<uint8_t>(~2);
      err = Font_Figure_show(figure, &at);
    }
  }
  figure->current = nullptr;
  Wasp_Path_destroy(rect);
  return err;
}

// Empty or missing input is a success with nothing done. The lock is held for the whole walk,
// callbacks included, because the walk changes figures and caches that belong to the shared state.
long Font_renderCore(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                     const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                     const Wasp_Transform *transform, const Font_Box *clipBox, const Font_RenderTarget *target,
                     Font_GlyphCallback glyphCallback, void *userData) {
  if (handle == nullptr || text == nullptr || length <= 0 || glyphCallback == nullptr) return 0;
  long err = Font_State_lock(handle->state);
  if (err != 0) return err;
  Walk w{handle,    size,    flags,  decoration,    letterSpacing, wordSpacing,
         transform, clipBox, target, glyphCallback, userData};
  err = walkLocked(w, text, length);
  Font_State_unlock(handle->state);
  return err;
}

// Draws the shadow first and the text over it, as two complete runs. Unlike Font_renderCore, it
// insists on a target.
long Font_renderText(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                     const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                     const Wasp_Transform *transform, const Font_Box *clipBox, const Font_RenderTarget *target) {
  if (handle == nullptr || text == nullptr || length <= 0) return 0;
  if (target == nullptr) return Font_Err_MissingArgument;
  // A copy, so that a default colour does not reach the caller's target.
  Font_RenderTarget t = *target;
  Wasp_Transform given;
  if (transform != nullptr) {
    given = *transform;
  } else {
    Wasp_Transform_setId(&given);
  }
  if ((flags & (Font_Flag_FillMode2 | Font_Flag_FillMode4)) && !t.colourNamed) t.colour = kHollowColour;
  if (flags & Font_Flag_Shadow) {
    // Copied from the caller's target and not from t, so the hollow grey chosen above does not
    // become the shadow's colour.
    Font_RenderTarget shadow = *target;
    if (!shadow.colourNamed) shadow.colour = kShadowColour;
    // Right and down by a twenty-fourth of the size, in text space (whose y points up).
    int32_t d = size / kShadowDivisor;
    Wasp_Transform moved;
    Wasp_Transform_setId(&moved);
    moved.tx = d;
    moved.ty = -d;
    // The offset is applied before the caller's transform, so the shadow turns and scales with the
    // text.
    Wasp_Transform_update(&moved, &given);
    long err = Font_renderCore(handle, size, flags & ~Font_Flag_Shadow, decoration, text, length, letterSpacing,
                               wordSpacing, &moved, clipBox, &shadow, drawCallback, nullptr);
    if (err != 0) return err;
  }
  return Font_renderCore(handle, size, flags & ~Font_Flag_Shadow, decoration, text, length, letterSpacing, wordSpacing,
                         &given, clipBox, &t, drawCallback, nullptr);
}

// Walks the text as drawing would, but adds up prices instead. Decoration lines are left out of
// the estimate. After an error the total holds what was counted so far.
long Font_getRenderTextCost(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                            const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                            const Wasp_Transform *transform, const Font_Box *clipBox, const Font_RenderTarget *target,
                            const int32_t costs[2], int64_t *total) {
  (void)decoration;
  *total = 0;
  CostState s{costs, 0};
  long err = Font_renderCore(handle, size, flags & ~Font_Flag_Decorations, nullptr, text, length, letterSpacing,
                             wordSpacing, transform, clipBox, target, costCallback, &s);
  *total = s.total;
  return err;
}
