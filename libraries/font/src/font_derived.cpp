// Fonts made from other fonts: synthesised base-14 metrics, altered metrics and metric-only aliases, and
// the registration of fonts that do not come from the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_match.h"
#include "font/font_metrics.h"
#include "font/font_object.h"
#include "font/font_openfont.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/veneers.h"
#include "url/url.h"

// Tolerates a null font and a font without a context. Both give nullptr, so a caller such as
// dropBase has one pointer to test instead of three.
Font_State *stateOf(const Font_Object *font) {
  return font != nullptr && font->context != nullptr ? font->context->font : nullptr;
}

// Creates the registry on first need and returns 0 at once when it already exists. It takes no
// lock itself: registerFont and Font_Embedded_TrueType_interpret call it with the state locked, so
// two threads cannot both find it null.
long ensureEmbeddedRegistry(Font_State *state) {
  if (state->embedded != nullptr) return 0;
  return Font_Embedded_Fonts_create(&state->embedded);
}

// ---------------------------------------------------------------------------------------------------------
// Synthesised fonts.
// ---------------------------------------------------------------------------------------------------------

namespace {

// Font_Object_getSynthesisedName cuts the name at the first colon, so this prefix must keep its
// single colon at the very end.
constexpr const char *kSynthesisPrefix = "SynthesisMetrics:";

// Maps through the base, then gives every character this font mapped its own code as glyph id.
long synthMap(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex, uint16_t *glyphs,
              uint16_t *fontIndices, int32_t *remaining) {
  // The immediate base may have no mapper of its own, so the search climbs until a font has one.
  // With none in the chain the call succeeds and leaves the arrays untouched.
  Font_Object *base = font->base;
  while (base != nullptr && base->methods.mapCharsToGlyphs == nullptr) base = base->base;
  if (base == nullptr) return 0;
  long err = base->methods.mapCharsToGlyphs(base, chars, count, fontIndex, glyphs, fontIndices, remaining);
  if (err != 0) return err;
  // The width function comes from the core and is handed these ids, so they have to be character
  // codes. If the base maps 'A' (65) to glyph 36, the entry becomes 65. Entries left at glyph 0,
  // or whose low index byte names another font, keep their values.
  for (int32_t i = 0; i < count; i++)
    if (glyphs[i] != 0 && (fontIndices[i] & 0xFF) == fontIndex) glyphs[i] = chars[i];
  return 0;
}

// Glyph ids of a synthesised font are character codes: the outline is the base's for the code's glyph.
long synthOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline) {
  *outline = nullptr;
  // Undoes the renumbering done by synthMap: id 65 is mapped through the base again to reach, say,
  // glyph 36, and the outline is asked for with 36. A code the base lacks returns 0 with a null
  // outline, so callers must check the pointer as well as the result.
  uint16_t real = 0;
  long err = mapOneCharacter(font->base, static_cast<char16_t>(glyph), 0, &real);
  if (err != 0 || real == 0) return err;
  for (Font_Object *f = font->base; f != nullptr; f = f->base)
    if (f->methods.getOutline != nullptr) return f->methods.getOutline(f, real, outline);
  return 0;
}

// The core entry counts the synthesised fonts using it; the last one lets its unpacked blocks go.
void synthDestroy(Font_Object *font) {
  // The core is shared between fonts and is not freed here. Each synthesised font gives back the
  // one use it took in Font_Synthesis_create, and the count is reset to zero before the metrics
  // are let go so that a later font starts from a clean count.
  auto *core = static_cast<Font_Metrics_Core *>(font->priv[0]);
  if (core != nullptr && --core->useCount <= 0) {
    core->useCount = 0;
    Font_Metrics_delCoreMetrics(core->metrics, core);
  }
  Pal_Mem_free(font);
}

}  // namespace

// Builds a font that takes widths and vertical metrics from the core but characters and outlines
// from the base. On failure the error is returned and *font stays null.
long Font_Synthesis_create(Font_Object *base, Font_Metrics_Core *core, Font_Object **font) {
  *font = nullptr;
  Font_Object *f = nullptr;
  long err = Font_Object_create(base->context, Font_Kind_Synthesised, base->drawingMode, base, &f);
  if (err != 0) return err;
  // The core, its use count and the destroy hook are set together, before the next step that can
  // fail. synthDestroy then finds a count to give back if the name allocation fails.
  f->priv[0] = core;
  core->useCount++;
  f->destroy = synthDestroy;
  f->cmapKind = Font_Cmap_Unicode;
  size_t n = strlen(kSynthesisPrefix) + strlen(core->name) + 1;
  f->names = static_cast<char *>(Pal_Mem_malloc(n));
  if (f->names == nullptr) {
    Font_Object_destroy(f);
    return Font_Err_NoMemory;
  }
  snprintf(f->names, n, "%s%s", kSynthesisPrefix, core->name);
  f->underlinePosition = core->underlinePosition;
  f->underlineThickness = core->underlineThickness;
  f->ascent = core->ascent;
  f->descent = core->descent;
  f->bbox = core->bbox;
  f->methods.mapCharsToGlyphs = synthMap;
  // These functions receive character codes as glyph ids, which holds because synthMap is
  // installed beside them. Replacing one without the other would look up widths under the wrong
  // ids.
  f->methods.getWidths = core->getWidths;
  f->methods.applyKerns = core->applyKerns != nullptr ? core->applyKerns : Font_Object_applyKerns;
  f->methods.getOutline = synthOutline;
  // Copied from the immediate base without climbing the chain, so it is null here whenever it is
  // null there.
  f->methods.exportFont = base->methods.exportFont;
  Font_Object_createDone(f);
  *font = f;
  return 0;
}

// Returns a pointer into the font's own names, not a copy, so it is good only while those names
// stay in place. For "SynthesisMetrics:Foo" it gives "Foo"; a font of another kind gives nullptr.
const char *Font_Object_getSynthesisedName(const Font_Object *font) {
  if (font == nullptr || font->kind != Font_Kind_Synthesised || font->names == nullptr) return nullptr;
  const char *colon = strchr(font->names, ':');
  return colon != nullptr ? colon + 1 : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Altered-metric fonts.
// ---------------------------------------------------------------------------------------------------------

namespace {

// One override. The key is a character code or a glyph id of the base font, depending on which
// setter added the row, so one table should not mix the two.
struct AlterRow {
  uint16_t key;
  int16_t advance;
  int16_t bearing;
};
static_assert(sizeof(AlterRow) == 6, "advance rows are six bytes");

// Header and rows share one allocation. The struct already holds one row, so room for n rows takes
// sizeof(AlterTable) plus n - 1 further rows; the size sums below all follow this.
struct AlterTable {
  int32_t rows;
  int32_t capacity;
  uint16_t defaultKey;
  int16_t defaultAdvance;
  int16_t defaultBearing;
  AlterRow row[1];
};

constexpr int32_t kAlterInitialRows = 256;
constexpr const char *kEmbeddedPrefix = "vorlixEmbedded";

AlterTable *tableOf(Font_Object *font) { return static_cast<AlterTable *>(font->priv[0]); }

// Turns thousandths into units where 1000 becomes 16384: 500 gives 8192, and 333 gives 5455
// because the division truncates. The product is formed in 64 bits so a large input cannot
// overflow before it is clamped.
int16_t perMille(int32_t v) { return clampI16(static_cast<int64_t>(v) * 16384 / 1000); }

// Makes room for one more row by doubling the capacity, so 256 full rows become 512. The block may
// move, so a table pointer fetched before this call must be fetched again. On failure priv[0]
// still holds the old table.
long growTable(Font_Object *font) {
  AlterTable *t = tableOf(font);
  if (t->rows < t->capacity) return 0;
  int32_t capacity = t->capacity * 2;
  auto *grown = static_cast<AlterTable *>(
      Pal_Mem_realloc(t, sizeof(AlterTable) + sizeof(AlterRow) * static_cast<size_t>(capacity - 1)));
  if (grown == nullptr) return Font_Err_NoMemory;
  grown->capacity = capacity;
  font->priv[0] = grown;
  return 0;
}

// Fills in the entries whose low index byte is this font's and leaves the others for the fonts
// that own them. Glyphs without a row get the table's default metrics.
long alterWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                 const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances, const Font_MeasureContext *) {
  const AlterTable *t = tableOf(font);
  for (int32_t i = 0; i < count; i++) {
    if ((fontIndices[i] & 0xFF) != fontIndex) continue;
    if (t == nullptr) {
      bearings[i] = 0;
      advances[i] = 0;
      continue;
    }
    // A binary search, correct only once Font_Alter_complete has sorted the rows. If two rows
    // share a key, the one the search happens to land on is used, so callers should not supply
    // duplicates.
    int32_t lo = 0, hi = t->rows - 1;
    const AlterRow *hit = nullptr;
    while (lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      if (t->row[mid].key < glyphs[i]) {
        lo = mid + 1;
      } else if (t->row[mid].key > glyphs[i]) {
        hi = mid - 1;
      } else {
        hit = &t->row[mid];
        break;
      }
    }
    advances[i] = static_cast<uint16_t>(hit != nullptr ? hit->advance : t->defaultAdvance);
    bearings[i] = hit != nullptr ? hit->bearing : t->defaultBearing;
  }
  return 0;
}

void alterDestroy(Font_Object *font) {
  Pal_Mem_free(font->priv[0]);
  Pal_Mem_free(font);
}

int compareRows(const void *a, const void *b) {
  uint16_t x = static_cast<const AlterRow *>(a)->key, y = static_cast<const AlterRow *>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Appends one unsorted row for each metric with a non-zero advance. A zero advance means no
// override, and that glyph later falls back to the defaults. An error part way through leaves the
// rows already added in the table.
long setMetrics(Font_Object *font, const Font_Alter_Metric *metrics, int n, bool sane) {
  bool any = false;
  for (int i = 0; i < n; i++) any = any || metrics[i].advance != 0;
  if (!any) return 0;
  for (int i = 0; i < n; i++) {
    const Font_Alter_Metric &m = metrics[i];
    if (m.advance == 0) continue;
    // Called before every append, so the write to row[rows] below stays inside the block.
    long err = growTable(font);
    if (err != 0) return err;
    uint16_t baseGlyph = 0;
    err = mapOneCharacter(font->base, m.code, 0, &baseGlyph);
    if (err != 0) return err;
    int16_t bearing = 0;
    if (m.bearing != 0) {
      bearing = sane ? perMille(m.bearing) : clampI16(static_cast<int64_t>(m.bearing) * 16384);
    } else if (baseGlyph != 0) {
      int32_t out[2];
      // A zero bearing in the input asks for the base glyph's own bearing. Failure to read it is
      // not an error: the bearing simply stays 0.
      if (Font_Object_getGlyphMetrics(font->base, baseGlyph, out) == 0) bearing = clampI16(out[1]);
    }
    // Fetched afresh on each pass because growTable may have moved the table.
    AlterTable *t = tableOf(font);
    t->row[t->rows++] = {sane ? baseGlyph : m.code, perMille(m.advance), bearing};
  }
  return 0;
}

}  // namespace

// Makes an altered font with an empty table and zero defaults. It has no width method yet: the
// caller adds metrics and then runs Font_Alter_complete, which installs the methods and sorts the
// rows.
long Font_Alter_createFromFontObject(Font_Object *base, Font_Object **font) {
  *font = nullptr;
  Font_Object *f = nullptr;
  long err = Font_Object_create(base->context, Font_Kind_Altered, base->drawingMode, base, &f);
  if (err != 0) return err;
  auto *t = static_cast<AlterTable *>(
      Pal_Mem_calloc(1, sizeof(AlterTable) + sizeof(AlterRow) * static_cast<size_t>(kAlterInitialRows - 1)));
  if (t == nullptr) {
    Font_Object_destroy(f);
    return Font_Err_NoMemory;
  }
  t->capacity = kAlterInitialRows;
  f->priv[0] = t;
  // Set once the table is in place, because alterDestroy frees both the table and the font.
  f->destroy = alterDestroy;
  *font = f;
  return 0;
}

// Picks the first font that matches the family names and wraps it. It takes no lock;
// Font_Alter_create is the entry that locks the state around it.
long Font_Alter_createLocked(WenaxContext *ctx, const char *const *names, int count, int32_t attributes,
                             Font_Object **font) {
  *font = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  Font_Object *fonts[Font_MaxHandleFonts] = {};
  uint16_t flags[Font_MaxHandleFonts] = {};
  int32_t matched = 0, found = 0;
  Font_Object *extra = nullptr;
  long err = Font_Match_create(ctx, state, names, nullptr, count, attributes | Font_Attr_NoMetricOnly, 0, fonts,
                               flags, &matched, &found, &extra);
  if (err != 0) return err;
  Font_Object *first = matched > 0 ? fonts[0] : nullptr;
  // The match list is released on the next line, so the chosen font needs a reference of its own
  // to last until the altered font has been built on it.
  Font_Object_ref(first);
  Font_Match_destroy(state, fonts, matched, &extra);
  if (first == nullptr) return Font_Err_EmptyLibrary;
  err = Font_Alter_createFromFontObject(first, font);
  Font_Object_destroy(first);
  return err;
}

long Font_Alter_create(WenaxContext *ctx, const char *const *names, int count, int32_t attributes, Font_Object **font) {
  *font = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  err = Font_Alter_createLocked(ctx, names, count, attributes, font);
  Font_State_unlock(state);
  return err;
}

// Sets what alterWidths reports for glyphs without a row. Both values are in thousandths, so an
// advance of 600 is stored as 9830.
long Font_Alter_setDefaultMetrics(Font_Object *font, const Font_Alter_Metric *metric) {
  AlterTable *t = tableOf(font);
  if (t == nullptr) return Font_Err_BadState;
  t->defaultKey = metric->code;
  t->defaultAdvance = perMille(metric->advance);
  t->defaultBearing = perMille(metric->bearing);
  return 0;
}

// Rows added here are keyed by character code exactly as given. They are unsorted until
// Font_Alter_complete runs.
long Font_Alter_setMetrics(Font_Object *font, const Font_Alter_Metric *metrics, int n) {
  if (tableOf(font) == nullptr) return Font_Err_BadState;
  return setMetrics(font, metrics, n, false);
}

// Rows added here are keyed by the base font's glyph id. If code 65 maps to glyph 36, the row's
// key is 36, which suits callers that measure with the base font's glyph ids, as metric aliases
// do.
long Font_Alter_setMetricsSane(Font_Object *font, const Font_Alter_Metric *metrics, int n) {
  if (tableOf(font) == nullptr) return Font_Err_BadState;
  return setMetrics(font, metrics, n, true);
}

// Finishes an altered font: names it, installs its methods, then trims and sorts the table. Names
// that already contain ":Alter" are kept, so a second call does not add another prefix.
long Font_Alter_complete(Font_Object *font, int id) {
  if (font->names == nullptr || strstr(font->names, ":Alter") == nullptr) {
    char generated[64];
    if (id != 0) {
      snprintf(generated, sizeof generated, "%s:Alter:%d", kEmbeddedPrefix, id);
    } else {
      // Without an id the font's address tells it apart from other live fonts. The name therefore
      // differs from run to run and must not be stored as a lasting key.
      snprintf(generated, sizeof generated, "%s:Alter:%p", kEmbeddedPrefix, static_cast<void *>(font));
    }
    size_t g = strlen(generated), old = font->names != nullptr ? strlen(font->names) : 0;
    // The old names follow the generated one when they still fit within the limit.
    bool keep = old > 0 && g + 1 + old <= Font_NamesMax;
    // The size covers the generated name, a colon plus the old names if kept, and the terminator.
    // "vorlixEmbedded:Alter:7" has 22 characters, so with old names "Foo" it takes 22 + 4 + 1 = 27
    // bytes.
    auto *names = static_cast<char *>(Pal_Mem_malloc(g + (keep ? 1 + old : 0) + 1));
    if (names == nullptr) return Font_Err_NoMemory;
    memcpy(names, generated, g + 1);
    if (keep) {
      names[g] = ':';
      memcpy(names + g + 1, font->names, old + 1);
    }
    // Freed only after the old names have been copied into the new block above.
    Pal_Mem_free(font->names);
    font->names = names;
  }
  font->methods.getWidths = alterWidths;
  // Empty slots make a chain walk such as chainWith pass over this font to its base, so characters
  // and outlines come from the base while widths come from the table.
  font->methods.applyKerns = nullptr;
  font->methods.getOutline = nullptr;
  font->methods.mapCharsToGlyphs = nullptr;
  font->destroy = alterDestroy;
  Font_Object_createDone(font);
  AlterTable *t = tableOf(font);
  if (t != nullptr) {
    // Capacity never drops below 1. The struct holds one row anyway, and growTable doubles the
    // capacity, so a value of 0 could never grow again.
    int32_t rows = t->rows > 0 ? t->rows : 1;
    auto *shrunk = static_cast<AlterTable *>(
        Pal_Mem_realloc(t, sizeof(AlterTable) + sizeof(AlterRow) * static_cast<size_t>(rows - 1)));
    // A failed shrink does no harm: the larger table stays in use with its old capacity.
    if (shrunk != nullptr) {
      shrunk->capacity = rows;
      font->priv[0] = t = shrunk;
    }
    // alterWidths searches by halves and needs ascending keys. Rows added after this point break
    // that order until the font is completed again.
    Pal_qsort(t->row, static_cast<size_t>(t->rows), sizeof(AlterRow), compareRows);
  }
  return 0;
}

// Completes the font and then enters it in the embedded registry, unless it is registered or
// installed already. Takes no lock; Font_Alter_createDone does so around it.
long Font_Alter_createDoneLocked(WenaxContext *ctx, Font_Object *font, int id) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_Alter_complete(font, id);
  if (err != 0) return err;
  if ((font->flags & Font_Flag_Registered) || Font_Embedded_Fonts_isInstalled(state->embedded, font)) return 0;
  err = ensureEmbeddedRegistry(state);
  if (err != 0) return err;
  return Font_Embedded_Fonts_add(state->embedded, font);
}

long Font_Alter_createDone(WenaxContext *ctx, Font_Object *font, int id) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  err = Font_Alter_createDoneLocked(ctx, font, id);
  Font_State_unlock(state);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Metric-only aliases.
// ---------------------------------------------------------------------------------------------------------

namespace {

// Size of the fixed header that readHeader decodes. Its last field, at offset 56, is the length of
// the family block that starts right after it.
constexpr uint32_t kAliasHeader = 60;

// What an alias remembers of its file so that it can borrow a font later. The entries of families
// point into familyBlock, so they are never freed one by one and both blocks must go together.
struct AliasRecord {
  char *familyBlock;
  const char **families;
  int32_t familyCount;
  uint32_t rowsOffset;
  Url *location;
};

AliasRecord *aliasOf(Font_Object *font) { return static_cast<AliasRecord *>(font->priv[0]); }

uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A null record is accepted, as on the first load of a font. The record comes from calloc, so one
// abandoned half way through readHeader has null in the fields it never reached.
void freeAlias(AliasRecord *a) {
  if (a == nullptr) return;
  Pal_Mem_free(a->familyBlock);
  Pal_Mem_free(a->families);
  Url_destroy(a->location);
  Pal_Mem_free(a);
}

// Lets go of the borrowed font: the alias's reference and the registry's, so a reload makes a fresh one.
void dropBase(Font_Object *alias) {
  Font_Object *base = alias->base;
  if (base == nullptr) return;
  // ensureLoaded looks at this pointer alone to decide whether the font is loaded, so clearing it
  // is what makes the next use build the font again.
  alias->base = nullptr;
  Font_State *state = stateOf(alias);
  Font_Object_destroy(base);
  if (state != nullptr) Font_Embedded_Fonts_remove(state->embedded, base);
}

// Reads the metric rows from the end of the alias file. The first row sets the default metrics and
// the rest become rows keyed by glyph id; a file with no rows leaves the defaults at zero.
long readRows(Font_Object *alias, Font_Object *altered) {
  AliasRecord *a = aliasOf(alias);
  Font_Stream *s = alias->stream;
  uint64_t size = Font_Stream_getSize(s);
  // Checked before the subtraction, which is unsigned and would wrap to a huge size.
  if (size < a->rowsOffset) return Font_Err_BadAlias;
  // Rounds down to whole six-byte rows: 20 bytes left over give 18, so three rows are read and the
  // last two bytes are ignored.
  uint64_t bytes = (size - a->rowsOffset) / 6 * 6;
  long err = Font_Stream_openFrame(alias->context, s, a->rowsOffset, bytes);
  if (err != 0) return err;
  uint64_t rows = bytes / 6;
  auto *metrics = static_cast<Font_Alter_Metric *>(
      Pal_Mem_malloc(sizeof(Font_Alter_Metric) * (rows > 0 ? static_cast<size_t>(rows) : 1)));
  if (metrics == nullptr) err = Font_Err_NoMemory;
  for (uint64_t i = 0; err == 0 && i < rows; i++) {
    uint8_t row[6];
    err = Font_Stream_getBlock(s, row, 6);
    metrics[i] = {static_cast<uint16_t>(row[0] | row[1] << 8), row[2] | row[3] << 8, row[4] | row[5] << 8};
  }
  Font_Stream_closeFrame(s);
  if (err == 0 && rows > 0) err = Font_Alter_setDefaultMetrics(altered, &metrics[0]);
  if (err == 0 && rows > 1) err = Font_Alter_setMetricsSane(altered, metrics + 1, static_cast<int>(rows - 1));
  Pal_Mem_free(metrics);
  return err;
}

// Borrows a font on first use: matches the family names, alters the match with the file's rows and
// completes it. A non-null base means this is already done. It uses the Locked functions without
// taking the state lock itself.
long ensureLoaded(Font_Object *alias) {
  if (alias->base != nullptr) return 0;
  AliasRecord *a = aliasOf(alias);
  if (a == nullptr) return Font_Err_BadAlias;
  Font_Object *altered = nullptr;
  long err = Font_Alter_createLocked(alias->context, a->families, a->familyCount, alias->styleAttributes, &altered);
  if (err != 0) return err;
  // Attached before the rows are read, so that dropBase can find and release the font if any later
  // step fails.
  alias->base = altered;  // the created reference is the alias's
  err = Font_Stream_open(alias->stream);
  if (err == 0) err = readRows(alias, altered);
  if (err == 0) err = Font_Alter_createDoneLocked(alias->context, altered, 0);
  if (err == 0) {
    // Replaces the value read from the file's header, since glyphs are now drawn from the borrowed
    // font.
    alias->unitsPerEm = altered->unitsPerEm;
    // The alias draws with the borrowed font's glyph ids, so it has that font's glyphs: the file's glyph count
    // is only the number of its metric rows, and a width array cut there would leave most glyphs without
    // an advance.
    alias->glyphCount = altered->glyphCount;
    alias->glyphCountLoaded = altered->glyphCountLoaded;
    bool position = false;
    for (Font_Object *f = altered; f != nullptr; f = f->base) position = position || f->methods.glyphPosition != nullptr;
    // When no font in the chain can position glyphs, the slot is emptied so that later callers see
    // no such method instead of getting Font_Err_BadAlias from aliasPosition. Only
    // Font_AlterFont_loadFont fills it again.
    if (!position) alias->methods.glyphPosition = nullptr;
  }
  Font_Stream_close(alias->stream);
  if (err != 0) dropBase(alias);
  return err;
}

// The first font up the alias's chain that has the slot.
template <class Fn>
Font_Object *chainWith(Font_Object *alias, Fn Font_Object_Methods::*slot) {
  // Starts at the base, not at the alias: the alias has these slots filled with the forwarding
  // functions below, and finding itself would recurse without end.
  for (Font_Object *f = alias->base; f != nullptr; f = f->base)
    if (f->methods.*slot != nullptr) return f;
  return nullptr;
}

// The pattern of all the forwarding methods: load the borrowed font if needed, find the first font
// in the chain with the method, and call it with that font as the object. No such font gives
// Font_Err_BadAlias.
long aliasOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline) {
  *outline = nullptr;
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::getOutline);
  return f != nullptr ? f->methods.getOutline(f, glyph, outline) : Font_Err_BadAlias;
}

// The chain starts with the altered font, so the search stops at alterWidths and the file's rows
// decide the widths.
long aliasWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                 const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances,
                 const Font_MeasureContext *measure) {
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::getWidths);
  return f != nullptr ? f->methods.getWidths(f, glyphs, count, fontIndex, fontIndices, bearings, advances, measure)
                      : Font_Err_BadAlias;
}

long aliasExport(Font_Object *font, const void *options, Font_WriteFn write, void *userData) {
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::exportFont);
  return f != nullptr ? f->methods.exportFont(f, options, write, userData) : Font_Err_BadAlias;
}

// The altered font has no mapper, so the ids come from the font beneath it. They match the rows,
// which readRows keyed by that font's glyph ids.
long aliasMap(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex, uint16_t *glyphs,
              uint16_t *fontIndices, int32_t *remaining) {
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::mapCharsToGlyphs);
  return f != nullptr ? f->methods.mapCharsToGlyphs(f, chars, count, fontIndex, glyphs, fontIndices, remaining)
                      : Font_Err_BadAlias;
}

long aliasGlyphClass(Font_Object *font, uint16_t glyph, int32_t *glyphClass) {
  *glyphClass = 0;
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::findGlyphClass);
  return f != nullptr ? f->methods.findGlyphClass(f, glyph, glyphClass) : Font_Err_BadAlias;
}

long aliasSubst(Font_Object *font, uint16_t fontIndex, char16_t *chars, uint16_t *glyphs, uint16_t *fontIndices,
                int32_t count) {
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::glyphSubst);
  return f != nullptr ? f->methods.glyphSubst(f, fontIndex, chars, glyphs, fontIndices, count) : Font_Err_BadAlias;
}

long aliasPosition(Font_Object *font, uint16_t fontIndex, int marksZero, const char16_t *chars, uint16_t *glyphs,
                   const uint16_t *fontIndices, uint16_t *advances, int16_t *offsetsA, int16_t *offsetsB,
                   int32_t count) {
  long err = ensureLoaded(font);
  if (err != 0) return err;
  Font_Object *f = chainWith(font, &Font_Object_Methods::glyphPosition);
  return f != nullptr ? f->methods.glyphPosition(f, fontIndex, marksZero, chars, glyphs, fontIndices, advances,
                                                 offsetsA, offsetsB, count)
                      : Font_Err_BadAlias;
}

// Reads everything before the rows: 60 fixed bytes, n bytes of family names, a four-byte length l,
// then l bytes of names. Numbers are little-endian. Fields already stored in the font are not
// rolled back on error.
long readHeader(Font_Object *font, AliasRecord *a) {
  Font_Stream *s = font->stream;
  uint8_t h[kAliasHeader];
  long err = Font_Stream_openFrame(font->context, s, 0, kAliasHeader);
  if (err == 0) err = Font_Stream_getBlock(s, h, kAliasHeader);
  Font_Stream_closeFrame(s);
  // A file that ends too early is a malformed alias, not a read failure; other errors are passed
  // on as they are.
  if (err == Font_Err_FrameBeyond || err == Font_Err_ReadBeyond) return Font_Err_BadAlias;
  if (err != 0) return err;
  if (memcmp(h, "EF2\0", 4) != 0) return Font_Err_BadAlias;
  font->styleAttributes = static_cast<int32_t>(le32(h + 4));
  font->lineGap = static_cast<int32_t>(le32(h + 8));
  font->underlinePosition = static_cast<int32_t>(le32(h + 12));
  font->underlineThickness = static_cast<int32_t>(le32(h + 16));
  font->overlinePosition = static_cast<int32_t>(le32(h + 20));
  font->ascent = static_cast<int32_t>(le32(h + 24));
  font->descent = static_cast<int32_t>(le32(h + 28));
  font->averageWidth = static_cast<int32_t>(le32(h + 32));
  font->firstChar = le32(h + 36) & 0xFFFF;
  font->lastChar = le32(h + 40) & 0xFFFF;
  // Two values in one word: 0x00E00800 gives 2048 units per em from the low half and 224 glyphs
  // from the high half.
  uint32_t sizes = le32(h + 44);
  font->unitsPerEm = static_cast<uint16_t>(sizes & 0xFFFF);
  font->glyphCount = font->glyphCountLoaded = static_cast<uint16_t>(sizes >> 16);
  font->codePageRanges[0] = le32(h + 48);
  font->codePageRanges[1] = le32(h + 52);
  uint32_t n = le32(h + 56);
  uint64_t size = Font_Stream_getSize(s);
  // The subtraction cannot wrap, as the 60 header bytes have already been read. An empty family
  // block is refused because there would be no name to match.
  if (n == 0 || n > size - kAliasHeader) return Font_Err_BadAlias;
  a->familyBlock = static_cast<char *>(Pal_Mem_malloc(n));
  if (a->familyBlock == nullptr) return Font_Err_NoMemory;
  uint8_t lengthBytes[4];
  // The block and the length that follows it are read in one frame. The sum is made in 64 bits so
  // that a large n cannot wrap it.
  err = Font_Stream_openFrame(font->context, s, kAliasHeader, static_cast<uint64_t>(n) + 4);
  if (err == 0) err = Font_Stream_getBlock(s, a->familyBlock, n);
  if (err == 0) err = Font_Stream_getBlock(s, lengthBytes, 4);
  Font_Stream_closeFrame(s);
  if (err == Font_Err_FrameBeyond || err == Font_Err_ReadBeyond) return Font_Err_BadAlias;
  if (err != 0) return err;
  // The block holds NUL-terminated names; a block whose last name is not terminated is refused.
  if (a->familyBlock[n - 1] != '\0') return Font_Err_BadAlias;
  int32_t count = 0;
  // Each NUL ends one name. "Sans" and "Serif" with their terminators fill 11 bytes and give two
  // names, starting at 0 and 5. Two NULs in a row count as an empty name.
  for (uint32_t i = 0; i < n; i++) count += a->familyBlock[i] == '\0';
  a->families = static_cast<const char **>(Pal_Mem_malloc(sizeof(char *) * static_cast<size_t>(count)));
  if (a->families == nullptr) return Font_Err_NoMemory;
  for (uint32_t i = 0, start = 0; i < n; i++) {
    if (a->familyBlock[i] != '\0') continue;
    a->families[a->familyCount++] = a->familyBlock + start;
    start = i + 1;
  }
  uint32_t l = le32(lengthBytes);
  uint64_t namesAt = static_cast<uint64_t>(kAliasHeader) + n + 4;
  // The first test keeps the names within the stack buffer below, which has one extra byte for the
  // terminator; the second keeps them within the file.
  if (l > Font_NamesMax || l > size - namesAt) return Font_Err_BadAlias;
  char names[Font_NamesMax + 1];
  err = Font_Stream_openFrame(font->context, s, namesAt, l);
  if (err == 0) err = Font_Stream_getBlock(s, names, l);
  Font_Stream_closeFrame(s);
  if (err != 0) return err;
  names[l] = '\0';
  err = setNames(font, names);
  if (err != 0) return err;
  // The rows start right after the names. With n = 11 and l = 20 the names begin at 60 + 11 + 4 =
  // 75 and the rows at 95.
  a->rowsOffset = static_cast<uint32_t>(namesAt + l);
  return 0;
}

}  // namespace

void Font_AlterFont_destroyObject(Font_Object *font) {
  freeAlias(aliasOf(font));
  Pal_Mem_free(font);
}

// Reads the header and installs forwarding methods, but borrows no font yet; that waits for the
// first call that needs one.
long Font_AlterFont_loadFont(Font_Object *font) {
  if (font->stream == nullptr) return Font_Err_BadState;
  auto *a = static_cast<AliasRecord *>(Pal_Mem_calloc(1, sizeof(AliasRecord)));
  if (a == nullptr) return Font_Err_NoMemory;
  // Loading again replaces the earlier record. The new one is allocated first, so running out of
  // memory leaves the old one in place.
  freeAlias(aliasOf(font));
  font->priv[0] = a;
  // Hook and record are set before the header is read, so after a failure the half-filled record
  // is freed along with the font.
  font->destroy = Font_AlterFont_destroyObject;
  long err = readHeader(font, a);
  if (err != 0) return err;
  if (Font_Stream_getUrl(font->stream) != nullptr) {
    a->location = Url_copy(Font_Stream_getUrl(font->stream));
    if (a->location == nullptr) return Font_Err_NoMemory;
  }
  font->methods.getOutline = aliasOutline;
  font->methods.getWidths = aliasWidths;
  font->methods.exportFont = aliasExport;
  font->methods.mapCharsToGlyphs = aliasMap;
  font->methods.findGlyphClass = aliasGlyphClass;
  font->methods.glyphSubst = aliasSubst;
  font->methods.glyphPosition = aliasPosition;
  font->methods.applyKerns = Font_Object_applyKerns;
  Font_Object_createDone(font);
  return 0;
}

// Gives up the borrowed font but keeps the alias record and the stream, so the next call through a
// method loads it again. Fonts of other kinds are left alone.
void Font_AlterFont_minimise(Font_Object *font) {
  if (font == nullptr || font->kind != Font_Kind_MetricAlias) return;
  dropBase(font);
}

// ---------------------------------------------------------------------------------------------------------
// Fonts outside the library.
// ---------------------------------------------------------------------------------------------------------

namespace {

long registerFont(WenaxContext *ctx, Font_Object *font, bool unlessInstalled) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr || font == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  // Tested under the same lock as the add below, so no other thread can install the font in
  // between.
  if (unlessInstalled && ((font->flags & Font_Flag_Registered) || Font_Embedded_Fonts_isInstalled(state->embedded, font))) {
    Font_State_unlock(state);
    return 0;
  }
  err = ensureEmbeddedRegistry(state);
  if (err == 0) err = Font_Embedded_Fonts_add(state->embedded, font);
  Font_State_unlock(state);
  return err;
}

}  // namespace

// Adds the font without checking whether it is installed already.
long Font_Forge_createDone(WenaxContext *ctx, Font_Object *font) { return registerFont(ctx, font, false); }

// Safe to call more than once: a font that is registered or installed already returns 0 with
// nothing added.
long Font_Forge_earlyInstall(WenaxContext *ctx, Font_Object *font) { return registerFont(ctx, font, true); }

// Takes over data: the early exits free it, so the caller must not. Once
// Font_Embedded_TrueType_getFont has been called, this function no longer frees it, even on error.
// The font handed back is borrowed from the registry.
long Font_Embedded_TrueType_interpret(uint8_t *data, size_t length, WenaxContext *ctx, uint32_t flags,
                                      Font_Object **font, int number, int32_t preferredEncoding) {
  *font = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr || data == nullptr) {
    Pal_Mem_free(data);
    return Font_Err_BadState;
  }
  long err = Font_State_lock(state);
  if (err != 0) {
    Pal_Mem_free(data);
    return err;
  }
  Font_Object *f = nullptr;
  err = Font_Embedded_TrueType_getFont(ctx, data, length, number, &f, preferredEncoding, flags);
  if (err == 0) err = ensureEmbeddedRegistry(state);
  if (err == 0) err = Font_Embedded_Fonts_add(state->embedded, f);
  if (err != 0) {
    // Drops the local reference on failure; *font is still null, so the caller has nothing to
    // release.
    Font_Object_destroy(f);
    Font_State_unlock(state);
    return err;
  }
  // The registry's reference is the font's only one: it lives until Font_Embedded_destroy.
  Font_Object_destroy(f);
  Font_State_unlock(state);
  *font = f;
  return 0;
}

long Font_Embedded_destroy(WenaxContext *ctx, Font_Object *font) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr || font == nullptr) return 0;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  int found = 0;
  // Taken out of the open fonts while the registry still holds its reference; removing it from the
  // registry first could free the font this call needs. The found result is not used, as a font
  // that was never opened is no error.
  Font_OpenFonts_exciseObject(state, font, &found);
  Font_Embedded_Fonts_remove(state->embedded, font);
  Font_State_unlock(state);
  return 0;
}
