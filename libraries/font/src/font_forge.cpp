// Built fonts: the tables of a font assembled from outlines, its methods, and outline copies with accents and
// parts drawn in.
#include "font/font_forge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

constexpr const char *kEmbeddedPrefix = "vorlixEmbedded";
// The box that stands for a missing glyph is made for this many units.
constexpr int32_t kGlyphZeroUnits = 16384;
// Most accents and parts drawn into one outline, at all depths together: parts that include several others at
// every level would otherwise multiply without bound.
constexpr int32_t kMaxPieces = 4096;

// Gives null both for a null font and for a font of another kind, so callers test one pointer for
// either case.
Font_Forge *forgeOf(const Font_Object *font) {
  return font != nullptr && font->kind == Font_Kind_Forge ? static_cast<Font_Forge *>(font->priv[0]) : nullptr;
}

// The product is taken in 64 bits and the division cuts toward zero. With 1000 units per em, 500
// becomes 8192, half of 16384. A size of 0 gives 0 instead of a division by zero.
int16_t toEm(int32_t v, uint16_t unitsPerEm) {
  return clampI16(unitsPerEm == 0 ? 0 : static_cast<int64_t>(v) * 16384 / unitsPerEm);
}

// Only the first count entries of the outline table are read, as slots beyond it hold no valid
// pointer. It also releases the font object itself, so nothing may use the object after this call.
void destroyForge(Font_Object *font) {
  Font_Forge *f = forgeOf(font);
  if (f != nullptr) {
    for (int32_t i = 0; i < f->count; i++) Font_Outline_destroy(f->outlines[i]);
    for (int32_t i = 0; i < f->partCount; i++) Font_Outline_destroy(f->parts[i].outline);
    Pal_Mem_free(f->chars);
    Pal_Mem_free(f->metrics);
    Pal_Mem_free(f->outlines);
    Pal_Mem_free(f->kerns);
    Pal_Mem_free(f->parts);
    Pal_Mem_free(f);
  }
  Pal_Mem_free(font);
}

// Makes room for one more glyph: the three glyph tables grow together to the next power of two above the
// count, at least 8.
long reserveGlyph(Font_Forge *f) {
  if (f->count < f->capacity) return 0;
  if (f->count >= 0xFFFF) return Font_Err_BadState;  // glyph ids and the glyph count are 16-bit
  // Doubling starts at 8 and stops strictly above the count: a count of 8 gives 16. The first
  // glyph, at count 0 and capacity 0, gets 8 slots.
  int32_t capacity = 8;
  while (capacity <= f->count) capacity *= 2;
  auto *chars = static_cast<Font_Forge_Char *>(Pal_Mem_realloc(f->chars, sizeof(Font_Forge_Char) * capacity));
  if (chars == nullptr) return Font_Err_NoMemory;
  // Each grown block is stored at once, because the old pointer is dead after a successful
  // realloc. The capacity rises only when all three have grown, so a failure halfway leaves every
  // table usable at the old capacity.
  f->chars = chars;
  auto *metrics = static_cast<Font_Forge_Metric *>(Pal_Mem_realloc(f->metrics, sizeof(Font_Forge_Metric) * capacity));
  if (metrics == nullptr) return Font_Err_NoMemory;
  f->metrics = metrics;
  auto *outlines = static_cast<Font_Outline **>(Pal_Mem_realloc(f->outlines, sizeof(Font_Outline *) * capacity));
  if (outlines == nullptr) return Font_Err_NoMemory;
  f->outlines = outlines;
  f->capacity = capacity;
  return 0;
}

// The slot index doubles as the glyph id. The caller must have made room and must have destroyed
// an outline already in the slot, since the pointer is simply overwritten. From here the table
// owns the new outline.
void setGlyph(Font_Object *font, Font_Forge *f, int32_t index, uint16_t code, Font_Outline *outline, int32_t bearing,
              int32_t advance) {
  f->chars[index] = {code, static_cast<uint16_t>(index)};
  f->metrics[index] = {static_cast<uint16_t>(index), toEm(advance, font->unitsPerEm), toEm(bearing, font->unitsPerEm)};
  f->outlines[index] = outline;
}

// The glyph of a character through the character table (sorted by code once the font is complete); 0 when
// it has none.
uint16_t glyphOf(const Font_Forge *f, char16_t c) {
  // With no glyphs hi starts at -1 and the loop is skipped. The sum of lo and hi cannot overflow,
  // because the count stays within 16 bits.
  int32_t lo = 0, hi = f->count - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    if (f->chars[mid].code < c) {
      lo = mid + 1;
    } else if (f->chars[mid].code > c) {
      hi = mid - 1;
    } else {
      return f->chars[mid].glyph;
    }
  }
  return 0;
}

// --- Outline copies.

int32_t valueAt(const uint8_t *e, int i) {
  // Wide elements hold 16-bit values, low byte first, and the others signed bytes. The wide bytes
  // FE FF read as -2, and so does the single byte FE.
  if (e[0] & Font_Element_Wide) return static_cast<int16_t>(static_cast<uint16_t>(e[1 + 2 * i] | e[2 + 2 * i] << 8));
  return static_cast<int8_t>(e[1 + i]);
}

uint16_t u16At(const uint8_t *e, int i) { return static_cast<uint16_t>(e[1 + 2 * i] | e[2 + 2 * i] << 8); }

// Writes pieces into one outline, each element placed at its absolute position so that pieces drawn at an
// offset join the outline without resets.
struct Copier {
  const Font_Forge *forge;
  Font_Outline *out;
  // Kept in the coordinates of the output outline and shared by all nested pieces, so a piece can
  // start from wherever the one before it ended.
  int32_t x = 0, y = 0;  // the point written last
  // Never lowered when a piece returns: it counts the whole copy, while the depth argument only
  // follows the current branch.
  int32_t pieces = 0;

  // Turns an absolute target into the relative step the output needs and moves the pen there. With
  // the pen at (100, 50), a target of (130, 40) gives (30, -10). Call it once for each point
  // written, in drawing order, or later steps start from the wrong place.
  long to(int32_t ax, int32_t ay, int32_t *dx, int32_t *dy) {
    *dx = ax - x;
    *dy = ay - y;
    x = ax;
    y = ay;
    return 0;
  }
  // Glyph 0 is what glyphOf returns for an unmapped character, so a missing base or accent draws
  // nothing instead of the box. The caller's copy of glyph 0 itself goes straight to piece and is
  // not affected.
  long glyph(uint16_t g, int32_t ox, int32_t oy, int32_t depth) {
    if (g == 0 || g >= forge->count) return 0;
    const Font_Outline *o = forge->outlines[g];
    // Quadratic outlines cannot join a cubic one; nothing builds such a font.
    if (o == nullptr || o->kind != Font_Outline_Bezier) return 0;
    return piece(o, ox, oy, depth);
  }
  // Walks the source elements while sx and sy follow the position in the source's own coordinates.
  // The offset is added only when a point is handed to the pen, so it is never accumulated. Nested
  // pieces recurse with the same Copier, and a loop of parts ends at the depth or piece limit with
  // an error.
  long piece(const Font_Outline *src, int32_t ox, int32_t oy, int32_t depth) {
    if (depth > Font_Forge_MaxNesting || ++pieces > kMaxPieces) return Font_Err_CompositeLoop;
    if (src == nullptr || src->code == nullptr) return 0;
    int32_t total = src->usedBeforeLast + src->lastSize;
    int32_t sx = 0, sy = 0;
    bool moved = false;
    const uint8_t *code = src->code;
    for (int32_t pos = 0; pos < total;) {
      const uint8_t *e = code + pos;
      int32_t size = static_cast<int32_t>(Bezier_Next_Point(e) - e);
      // An element that would run past the used bytes ends the walk without an error, and what was
      // copied so far stays.
      if (pos + size > total) break;
      pos += size;
      uint8_t kind = e[0] & 0x0F;
      long err = 0;
      int32_t d[6];
      // A piece drawn at an offset starts where its own origin lands.
      if ((kind == Font_Element_Line || kind == Font_Element_Curve) && !moved) {
        to(sx + ox, sy + oy, &d[0], &d[1]);
        err = Font_Outline_Bezier_rMoveTo(out, d[0], d[1]);
        moved = true;
      }
      if (err != 0) return err;
      switch (kind) {
        case Font_Element_Move:
          sx += valueAt(e, 0);
          sy += valueAt(e, 1);
          to(sx + ox, sy + oy, &d[0], &d[1]);
          err = Font_Outline_Bezier_rMoveTo(out, d[0], d[1]);
          moved = true;
          break;
        case Font_Element_Line:
          sx += valueAt(e, 0);
          sy += valueAt(e, 1);
          to(sx + ox, sy + oy, &d[0], &d[1]);
          err = Font_Outline_Bezier_rLineTo(out, d[0], d[1]);
          break;
        case Font_Element_Curve:
          // Each of the three points is relative to the one before it, so both the source position
          // and the pen must advance inside the loop.
          for (int i = 0; i < 3; i++) {
            sx += valueAt(e, 2 * i);
            sy += valueAt(e, 2 * i + 1);
            to(sx + ox, sy + oy, &d[2 * i], &d[2 * i + 1]);
          }
          err = Font_Outline_Bezier_rCurveTo(out, d[0], d[1], d[2], d[3], d[4], d[5]);
          break;
        case Font_Element_Close:
          err = Font_Outline_Bezier_close(out);
          break;
        // Writes nothing: the source position returns to its origin, and the cleared mark makes
        // the next line or curve emit its own move there.
        case Font_Element_Reset:
          sx = sy = 0;
          moved = false;
          break;
        case Font_Element_End:
          return 0;
        case Font_Element_Composite: {
          // An accented glyph: the base glyph, and the accent glyph at its offset, by their characters.
          int32_t adx = static_cast<int16_t>(u16At(e, 2)), ady = static_cast<int16_t>(u16At(e, 3));
          // The lookup goes by character and so depends on the table order made by
          // Font_Forge_complete. Both glyphs inherit this piece's offset, and only the accent adds
          // its own.
          err = glyph(glyphOf(forge, u16At(e, 0)), ox, oy, depth + 1);
          if (err == 0) err = glyph(glyphOf(forge, u16At(e, 1)), ox + adx, oy + ady, depth + 1);
          break;
        }
        case Font_Element_Part: {
          auto key = static_cast<int32_t>(static_cast<uint32_t>(e[1]) | static_cast<uint32_t>(e[2]) << 8 |
                                          static_cast<uint32_t>(e[3]) << 16 | static_cast<uint32_t>(e[4]) << 24);
          // The first part with the key is the one drawn. A key that matches none, or a part that
          // is not a Bezier outline, adds nothing and is no error.
          for (int32_t i = 0; i < forge->partCount; i++) {
            if (forge->parts[i].key != key) continue;
            const Font_Outline *part = forge->parts[i].outline;
            if (part != nullptr && part->kind == Font_Outline_Bezier) err = piece(part, ox, oy, depth + 1);
            break;
          }
          break;
        }
        default:
          break;
      }
      if (err != 0) return err;
    }
    return 0;
  }
};

}  // namespace

// Builds a font that already holds glyph 0, the box, so later glyphs start at id 1. The unnamed
// parameters have no effect. The caller gets the object only on success; on each error path *forge
// stays null.
long Font_Forge_create(WenaxContext *ctx, const char *, int number, int32_t designSize, uint32_t, Font_Object **forge) {
  *forge = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  Font_Object *font = nullptr;
  long err = Font_Object_create(ctx, Font_Kind_Forge, 0, nullptr, &font);
  if (err != 0) return err;
  // Zeroed memory matters: the count is 0 and the table pointers are null, so destroyForge can
  // handle a font whose tables were not made yet.
  auto *f = static_cast<Font_Forge *>(Pal_Mem_calloc(1, sizeof(Font_Forge)));
  if (f == nullptr) {
    Font_Object_destroy(font);
    return Font_Err_NoMemory;
  }
  font->priv[0] = f;
  font->destroy = destroyForge;
  // Sizes from 1 to 65535 are kept, as the field has 16 bits; anything else becomes 1000.
  font->unitsPerEm = static_cast<uint16_t>(designSize > 0 && designSize <= 0xFFFF ? designSize : 1000);
  font->ascent = Font_Default_Ascent;
  font->descent = Font_Default_Descent;
  font->lineGap = 0;
  font->underlinePosition = Font_Default_UnderlinePosition;
  font->underlineThickness = Font_Default_UnderlineThickness;
  font->overlinePosition = Font_Default_OverlinePosition;
  font->methods.mapCharsToGlyphs = Font_Forge_mapCharsToGlyphs;
  font->methods.getWidths = Font_Forge_getWidths;
  font->methods.applyKerns = Font_Forge_applyKerns;
  font->methods.getOutline = Font_Forge_getOutline;
  char name[64];
  // A nonzero number such as 12 gives "vorlixEmbedded:Forge:12". Zero draws on the counter of the
  // font state instead, raised before use so that unnamed fonts get differing names.
  if (number != 0) {
    snprintf(name, sizeof name, "%s:Forge:%d", kEmbeddedPrefix, number);
  } else {
    snprintf(name, sizeof name, "%s:Forge:auto%u", kEmbeddedPrefix, ++state->embeddedNameCounter);
  }
  err = setNames(font, name);
  Font_Outline *zero = nullptr;
  if (err == 0) err = Font_Outline_createGlyphZero(kGlyphZeroUnits, &zero);
  if (err == 0) err = reserveGlyph(f);
  // The box is not in the table yet and the count is still 0, so destroying the font would not
  // release it.
  if (err != 0) {
    Font_Outline_destroy(zero);
    Font_Object_destroy(font);
    return err;
  }
  f->chars[0] = {0, 0};
  // The width skips toEm because the box is made for 16384 units, the scale the metrics are stored
  // in.
  f->metrics[0] = {0, clampI16(Font_Outline_glyphZeroMetrics(kGlyphZeroUnits)), 0};
  f->outlines[0] = zero;
  f->count = 1;
  font->glyphCount = 1;
  font->glyphCountLoaded = 1;
  *forge = font;
  return 0;
}

// Takes over the outline whatever the result: it is stored in the table or destroyed here, so the
// caller must not touch it after an error either. Bearing and advance come in design units.
long Font_Forge_addOutline(Font_Object *forge, uint16_t code, Font_Outline *outline, int32_t bearing, int32_t advance) {
  Font_Forge *f = forgeOf(forge);
  Font_State *state = stateOf(forge);
  if (f == nullptr || state == nullptr) {
    Font_Outline_destroy(outline);
    return Font_Err_BadState;
  }
  long err = Font_State_lock(state);
  if (err != 0) {
    Font_Outline_destroy(outline);
    return err;
  }
  // Code 0 replaces the default glyph in place instead of adding one. The old outline goes first,
  // since setGlyph overwrites its pointer.
  if (code == 0 && f->count > 0) {
    Font_Outline_destroy(f->outlines[0]);
    setGlyph(forge, f, 0, 0, outline, bearing, advance);
  } else {
    err = reserveGlyph(f);
    if (err == 0) {
      // The count rises after the slot is filled. Codes are not compared with earlier ones, so
      // adding the same code twice makes two glyphs.
      setGlyph(forge, f, f->count, code, outline, bearing, advance);
      f->count++;
    } else {
      Font_Outline_destroy(outline);
    }
  }
  Font_State_unlock(state);
  return err;
}

long Font_Forge_setDefaultMetrics(Font_Object *forge, int32_t bearing, int32_t advance) {
  Font_Forge *f = forgeOf(forge);
  if (f == nullptr || f->count == 0) return Font_Err_BadState;
  // The empty outline is made before the old one is destroyed, so a failure leaves glyph 0 as it
  // was.
  Font_Outline *empty = nullptr;
  long err = Font_Outline_create(&empty, Font_Outline_Bezier);
  if (err != 0) return err;
  Font_Outline_destroy(f->outlines[0]);
  setGlyph(forge, f, 0, 0, empty, bearing, advance);
  return 0;
}

// Ends the adding of glyphs: puts the tables in the order the binary searches need and publishes
// the count. Lookups made before this may miss characters that are present.
long Font_Forge_complete(Font_Object *forge) {
  Font_Forge *f = forgeOf(forge);
  if (f == nullptr) return Font_Err_BadState;
  if (f->count > 0 && f->count < f->capacity) {
    // Shrinking cannot fail in a way that matters: the larger blocks are kept.
    if (auto *c = static_cast<Font_Forge_Char *>(Pal_Mem_realloc(f->chars, sizeof(Font_Forge_Char) * f->count)))
      f->chars = c;
    if (auto *m = static_cast<Font_Forge_Metric *>(Pal_Mem_realloc(f->metrics, sizeof(Font_Forge_Metric) * f->count)))
      f->metrics = m;
    if (auto *o = static_cast<Font_Outline **>(Pal_Mem_realloc(f->outlines, sizeof(Font_Outline *) * f->count)))
      f->outlines = o;
    f->capacity = f->count;
  }
  // Only the character records move. The outline table stays indexed by glyph id, which each
  // record carries along. Equal codes are ordered by glyph, so the result does not depend on the
  // sort.
  std::sort(f->chars, f->chars + f->count, [](const Font_Forge_Char &a, const Font_Forge_Char &b) {
    return a.code != b.code ? a.code < b.code : a.glyph < b.glyph;
  });
  std::sort(f->metrics, f->metrics + f->count,
            [](const Font_Forge_Metric &a, const Font_Forge_Metric &b) { return a.glyph < b.glyph; });
  if (f->kerns != nullptr)
    std::sort(f->kerns, f->kerns + f->kernCount,
              [](const Font_Kern_Entry &a, const Font_Kern_Entry &b) { return a.key < b.key; });
  forge->glyphCount = static_cast<uint16_t>(f->count);
  forge->glyphCountLoaded = forge->glyphCount;
  Font_Object_createDone(forge);
  return 0;
}

long Font_Forge_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                 uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const Font_Forge *f = forgeOf(font);
  if (f == nullptr) return Font_Err_BadState;
  // Positions that already have a glyph are passed over, so several fonts can be tried in turn on
  // the same text. The loop ends early once nothing remains to be mapped.
  for (int32_t i = 0; i < count && (*remaining) > 0; i++) {
    if (glyphs[i] != 0) continue;
    uint16_t g = glyphOf(f, chars[i]);
    if (g == 0) continue;
    glyphs[i] = g;
    // Only the low byte names the font and the high byte is kept: 0x0300 with font 2 becomes
    // 0x0302.
    fontIndices[i] = static_cast<uint16_t>((fontIndices[i] & 0xFF00) | (fontIndex & 0xFF));
    --*remaining;
  }
  return 0;
}

long Font_Forge_getWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                          const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances,
                          const Font_MeasureContext *) {
  const Font_Forge *f = forgeOf(font);
  for (int32_t i = 0; i < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF)) continue;
    // Zeros go in first, so a glyph that is not found, 0xFFFF, or a missing table leaves a defined
    // width. Positions of other fonts are left untouched.
    bearings[i] = 0;
    advances[i] = 0;
    if (f == nullptr || f->metrics == nullptr || glyphs[i] == 0xFFFF) continue;
    int32_t lo = 0, hi = f->count - 1;
    while (lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      if (f->metrics[mid].glyph < glyphs[i]) {
        lo = mid + 1;
      } else if (f->metrics[mid].glyph > glyphs[i]) {
        hi = mid - 1;
      } else {
        bearings[i] = f->metrics[mid].bearing;
        advances[i] = static_cast<uint16_t>(f->metrics[mid].advance);
        break;
      }
    }
  }
  return 0;
}

// Adjusts the advance of the left glyph of each pair and leaves the last glyph alone, as it has no
// right neighbour. A font without kerns is a success with nothing changed.
long Font_Forge_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                           const uint16_t *fontIndices, uint16_t *advances) {
  const Font_Forge *f = forgeOf(font);
  if (f == nullptr || f->kerns == nullptr || f->kernCount == 0) return 0;
  for (int32_t i = 0; i + 1 < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF) || (fontIndices[i + 1] & 0xFF) != (fontIndex & 0xFF)) continue;
    // The right glyph fills the high half: left 5 and right 7 give 0x00070005. Entries in the kern
    // table must use the same layout, or the search misses them.
    uint32_t key = static_cast<uint32_t>(glyphs[i + 1]) << 16 | glyphs[i];
    int32_t lo = 0, hi = f->kernCount - 1;
    while (lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      if (f->kerns[mid].key < key) {
        lo = mid + 1;
      } else if (f->kerns[mid].key > key) {
        hi = mid - 1;
      } else {
        advances[i] = static_cast<uint16_t>(advances[i] + f->kerns[mid].value);
        break;
      }
    }
  }
  return 0;
}

// Hands out a new outline that the caller owns, with accents and parts already drawn in. A glyph
// out of range or without an outline returns 0 and leaves *outline null, so success alone does not
// promise an outline.
long Font_Forge_getOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline) {
  *outline = nullptr;
  const Font_Forge *f = forgeOf(font);
  if (f == nullptr) return Font_Err_BadState;
  if (glyph >= f->count || f->outlines[glyph] == nullptr) return 0;
  const Font_Outline *src = f->outlines[glyph];
  if (src->kind == Font_Outline_Bspline) return Font_Outline_Bspline_dump(src, outline);
  if (src->kind != Font_Outline_Bezier) return 0;
  Font_Outline *o = nullptr;
  long err = Font_Outline_create(&o, Font_Outline_Bezier);
  if (err != 0) return err;
  // The pen starts at (0, 0), matching the fresh outline, and the glyph itself counts as the first
  // piece at depth 0.
  Copier copier{f, o};
  err = copier.piece(src, 0, 0, 0);
  if (err == 0) err = Font_Outline_createDone(o);
  if (err != 0) {
    Font_Outline_destroy(o);
    return err;
  }
  *outline = o;
  return 0;
}

const char *Font_Forge_getName(const Font_Object *forge) {
  return forge != nullptr && forge->names != nullptr ? forge->names : "";
}

// The count includes glyph 0. For anything that is not such a font the result is -1, which sets it
// apart from an empty one.
int32_t Font_Forge_getFontUsedCharsCount(const Font_Object *forge) {
  const Font_Forge *f = forgeOf(forge);
  return f != nullptr && f->chars != nullptr ? f->count : -1;
}

// The index is a position in the character table, not a glyph id: after Font_Forge_complete the
// codes come out in rising order. A bad index gives 0, the same as the code of glyph 0.
uint16_t Font_Forge_getFontUsedChar(const Font_Object *forge, int32_t i) {
  const Font_Forge *f = forgeOf(forge);
  if (f == nullptr || f->chars == nullptr || i < 0 || i >= f->count) return 0;
  return f->chars[i].code;
}

void Font_Forge_destroy(Font_Object *forge) { Font_Object_destroy(forge); }
