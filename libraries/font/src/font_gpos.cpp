// Glyph positioning: the driver that becomes a font's glyphPosition slot, value records and anchors, and the
// GPOS lookup types. Single adjustment, the three mark attachments, chaining context and extension lookups
// move glyphs; pair adjustment, cursive attachment and context positioning load as subtables that do
// nothing (pair kerning reaches the layout through the font's kern table).
//
// Positions are in 1/16384 em: value-record adjustments are scaled multiplied first, anchors by the whole
// quotient 16384 / unitsPerEm taken first.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_opentype.h"
#include "pal/mem.h"

namespace {

using Ctx = Font_OpenType_Context;
using Sub = Font_OpenType_SubTable;
using Data = Font_OpenType_Gpos_Data;
using Anchor = Font_OpenType_Gpos_Anchor;

Data *dataOf(Sub *s) { return static_cast<Data *>(s->positioning); }

// Frees the nested anchor arrays before the records that point to them, then hands the subtable to
// the general free. The null check lets it run on a subtable whose positioning record was never
// allocated or is already gone.
void freeData(Sub *s) {
  Data *d = dataOf(s);
  if (d != nullptr) {
    Pal_Mem_free(d->values);
    Font_OpenType_freeCoverage(&d->second);
    Font_OpenType_Gpos_freeMarkArray(&d->marks);
    for (uint32_t i = 0; i < d->recordCount; i++) Pal_Mem_free(d->records[i].anchors);
    Pal_Mem_free(d->records);
    Pal_Mem_free(d);
  }
  s->positioning = nullptr;
  Font_OpenType_freeSubTable(s);
}

// Puts itself back into the slot whatever the general free leaves there, so a later load into the
// same subtable that fails is still released through here.
void freePositioning(Sub *s) {
  freeData(s);
  s->free = freePositioning;
}

// The subtable's own record, made before anything is read so that a failed load frees what it got.
long newData(Sub *s, Data **out) {
  s->free = freePositioning;
  // The zeroed memory matters: freeData walks the counts and pointers in this record even when the
  // load stopped before filling them.
  auto *d = static_cast<Data *>(Pal_Mem_calloc(1, sizeof(Data)));
  if (d == nullptr) return Font_Err_NoMemory;
  Font_OpenType_initCoverage(&d->second);
  s->positioning = d;
  *out = d;
  return 0;
}

// A missing or negative unitsPerEm counts as 16384, which makes the scale factor 1 and avoids
// dividing by zero.
int32_t unitsPerEm(const Font_Object *font) { return font->unitsPerEm > 0 ? font->unitsPerEm : 16384; }

// A value in font units as 1/16384 em: multiplied first, then divided toward zero.
int32_t scaleValue(const Font_Object *font, int16_t v) { return static_cast<int32_t>(v) * 16384 / unitsPerEm(font); }

// Adjustments add up, so several lookups that hit the same glyph each contribute to the entry,
// which is held in 16 bits.
void addTo(int16_t *entry, int32_t v) { *entry = static_cast<int16_t>(*entry + v); }

// Whether count u16 values fit in the font's GPOS table: hostile counts must not size allocations.
bool fitsTable(Font_Object *font, uint64_t count) {
  Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  // Each value takes two bytes, so a table of 1000 bytes admits at most 500 values. A font without
  // table information admits none.
  return info != nullptr && 2 * count <= info->length[Font_Tag_GPOS];
}

long readCoverageAt(Font_Object *font, uint64_t position, Font_OpenType_Coverage *coverage) {
  Font_OpenType_initCoverage(coverage);
  coverage->position = position;
  return Font_OpenType_loadCoverage(font, coverage);
}

// Records of classCount anchors at offsets after a count, relative to base; for ligatures each record is a
// LigatureAttach of components.
long readAnchorRecords(Font_Object *font, uint64_t base, Data *d, bool ligatures) {
  uint16_t count = 0;
  long err = Font_OpenType_readUint16s(font, base, 1, &count);
  // An empty array is a successful load with no records; applyMark then finds each index beyond
  // recordCount and leaves the mark alone.
  if (err != 0 || count == 0) return err;
  d->records = static_cast<Font_OpenType_Gpos_AnchorRecord *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_Gpos_AnchorRecord)));
  if (d->records == nullptr) return Font_Err_NoMemory;
  // Set as soon as the zeroed array exists, so that a failure further down still lets freeData
  // release the anchors loaded up to then.
  d->recordCount = count;
  uint16_t *attachOffsets = nullptr;
  if (ligatures) {
    err = Font_OpenType_loadUint16s(font, base + 2, count, &attachOffsets);
    if (err != 0) return err;
  }
  uint16_t *offsets = nullptr;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count && err == 0; i++) {
    Font_OpenType_Gpos_AnchorRecord &r = d->records[i];
    // Records follow the count word back to back, one offset per class. With 3 classes, record 2
    // starts at base + 2 + 2 * 3 * 2 = base + 14.
    uint64_t at = base + 2 + 2ull * d->classCount * i;  // a base or mark-2 record
    uint64_t relative = base;
    uint16_t components = 1;
    if (ligatures) {
      // A ligature without a LigatureAttach table keeps null anchors, which applyMark takes as no
      // match.
      if (attachOffsets[i] == 0) continue;
      relative = base + attachOffsets[i];
      err = Font_OpenType_readUint16s(font, relative, 1, &components);
      at = relative + 2;
    }
    uint64_t n = static_cast<uint64_t>(components) * d->classCount;
    if (err != 0 || n == 0) continue;
    // The limit applies to the sum over the records, not to each alone, because several ligature
    // offsets may point at the same bytes and each would get its own allocation.
    total += n;
    if (!fitsTable(font, total)) {
      err = Font_Err_ReadBeyond;
      break;
    }
    err = Font_OpenType_loadUint16s(font, at, static_cast<uint32_t>(n), &offsets);
    if (err != 0) break;
    r.anchors = static_cast<Anchor *>(Pal_Mem_calloc(n, sizeof(Anchor)));
    if (r.anchors == nullptr) err = Font_Err_NoMemory;
    else r.componentCount = components;
    for (uint64_t k = 0; k < n && err == 0; k++) {
      // Offset 0 means no anchor and must stay position 0. Adding the base would turn it into a
      // read of the enclosing table's own header.
      r.anchors[k].position = offsets[k] != 0 ? relative + offsets[k] : 0;
      err = Font_OpenType_Gpos_loadAnchor(font, &r.anchors[k]);
    }
    Pal_Mem_free(offsets);
    offsets = nullptr;
  }
  Pal_Mem_free(attachOffsets);
  return err;
}

// --- Apply operations.
long applySingle(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  if (!Font_OpenType_findGlyph(c, 0, &g)) return 0;
  // The coverage index also selects the value record in format 2, while format 1 gives the same
  // record to each covered glyph. An index past the loaded values counts as no match.
  int32_t index = s->coverage.find(&s->coverage, g);
  if (index < 0) return 0;
  Data *d = dataOf(s);
  const Font_OpenType_Gpos_ValueRecord *v = &d->value;
  if (s->format == 2) {
    if (index >= d->valueCount) return 0;
    v = &d->values[index];
  }
  int64_t at = c->current;
  // At 1000 units per em a placement of 100 becomes 100 * 16384 / 1000 = 1638. Of the record's
  // fields only the placements and the horizontal advance are applied.
  addTo(&c->xOffsets[at], scaleValue(c->font, v->xPlacement));
  addTo(&c->yOffsets[at], scaleValue(c->font, v->yPlacement));
  addTo(&c->advances[at], scaleValue(c->font, v->xAdvance));
  // The current position moves on only when something was applied; the early returns leave both it
  // and the applied flag as they were.
  c->current++;
  *applied = 1;
  return 0;
}

// Mark-to-base, mark-to-ligature and mark-to-mark: the current mark moves onto the anchor of the glyph
// before it.
long applyMark(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  if (!Font_OpenType_findGlyph(c, 0, &g)) return 0;
  int32_t markIndex = s->coverage.find(&s->coverage, g);
  if (markIndex < 0) return 0;
  int64_t before = 0;
  if (!Font_OpenType_findPosition(c, -1, &before)) return 0;
  Data *d = dataOf(s);
  // The second coverage turns the preceding glyph into a record index, as the first one turned the
  // mark into an index into the mark array. Both come from font data independently of the arrays'
  // sizes, hence the range checks that follow.
  int32_t index = d->second.find(&d->second, c->glyphs[before]);
  if (index < 0 || markIndex >= d->marks.count || index >= d->recordCount) return 0;
  const Font_OpenType_Gpos_MarkRecord &mark = d->marks.records[markIndex];
  const Font_OpenType_Gpos_AnchorRecord &record = d->records[index];
  // A ligature's marks go on its first component.
  if (mark.markClass >= d->classCount || record.anchors == nullptr) return 0;
  // Anchors are stored component by component, so the class alone indexes the first component.
  // With 3 classes the second component would begin at anchor 3.
  const Anchor &attach = record.anchors[mark.markClass];
  // These must start at zero, since getCoordinates writes nothing for an absent anchor, which then
  // counts as the glyph's origin.
  int32_t mx = 0, my = 0, ax = 0, ay = 0;
  Font_OpenType_Gpos_Anchor_getCoordinates(&mark.anchor, &mx, &my);
  Font_OpenType_Gpos_Anchor_getCoordinates(&attach, &ax, &ay);
  int64_t at = c->current;
  addTo(&c->xOffsets[at], ax - mx);
  addTo(&c->yOffsets[at], ay - my);
  // The mark is drawn after the pen has moved on, so the width in between is taken back. An
  // attachment anchor at x 500, a mark anchor at x 100 and a width of 600 give 500 - 100 - 600 =
  // -200.
  int32_t between = 0;
  if (Font_OpenType_getInterveningWidth(c, -1, &between)) addTo(&c->xOffsets[at], -between);
  c->current++;
  *applied = 1;
  return 0;
}

bool coveredOrUnread(const Font_OpenType_Coverage &cov, uint16_t glyph) { return Font_OpenType_chainCovered(&cov, glyph); }

// Chaining context format 3 with glyph navigation throughout.
long applyChain3(Ctx *c, Sub *s, int *applied) {
  uint16_t nb = s->coverageCount[Font_OpenType_Backtrack], ni = s->coverageCount[Font_OpenType_Input],
           nl = s->coverageCount[Font_OpenType_Lookahead];
  // Brings the glyph counts up to date before they are compared. One backtrack, two input and one
  // lookahead coverage need one glyph before the current one and three from it onward, the current
  // one included.
  Font_OpenType_updateFit(c);
  if (c->glyphsBefore < nb || c->glyphsFromHere < ni + nl) return 0;
  uint16_t g = 0;
  for (uint32_t i = 0; i < ni; i++)
    if (!Font_OpenType_findGlyph(c, i, &g) || !coveredOrUnread(s->coverages[Font_OpenType_Input][i], g)) return 0;
  // Backtrack coverages run outward from the current glyph: entry 0 is tested against the glyph at
  // -1, entry 1 against the one at -2. Lookahead starts right after the input, at offset ni.
  for (uint32_t k = 0; k < nb; k++)
    if (!Font_OpenType_findGlyph(c, -static_cast<int64_t>(k) - 1, &g) ||
        !coveredOrUnread(s->coverages[Font_OpenType_Backtrack][k], g))
      return 0;
  for (uint32_t k = 0; k < nl; k++)
    if (!Font_OpenType_findGlyph(c, ni + k, &g) || !coveredOrUnread(s->coverages[Font_OpenType_Lookahead][k], g)) return 0;
  *applied = 1;
  return Font_OpenType_performPositioningLookupRecord(c, s->records, s->substCount, ni);
}

// --- Loaders.
long loadMarkAttachment(Font_Object *font, Sub *s, bool ligatures) {
  Data *d = nullptr;
  // Comes before the format check so that even a refused subtable has its free slot set.
  long err = newData(s, &d);
  if (err != 0) return err;
  if (s->format != 1) return Font_Err_LayoutFormat;
  uint16_t h[5];  // first coverage, second coverage, class count, mark array, base/ligature/mark-2 array
  err = Font_OpenType_readUint16s(font, s->position + 2, 5, h);
  if (err != 0) return err;
  // Must be set before readAnchorRecords, which uses it to size and locate the records. The
  // offsets in the header all count from the start of the subtable.
  d->classCount = h[2];
  err = readCoverageAt(font, s->position + h[0], &s->coverage);
  if (err == 0) err = readCoverageAt(font, s->position + h[1], &d->second);
  d->marks.position = s->position + h[3];
  if (err == 0) err = Font_OpenType_Gpos_loadMarkArray(font, &d->marks);
  if (err == 0) err = readAnchorRecords(font, s->position + h[4], d, ligatures);
  // The apply operation is installed only after every part has loaded, so a half-read subtable
  // never gets applyMark from here.
  if (err == 0) {
    s->apply = applyMark;
    s->entry = Font_OpenType_EntryCoverage;
  }
  return err;
}

long loadInert(Font_Object *, Font_Stream *, Sub *) { return 0; }

Font_Opentype_Registry *table(Font_Opentype_Registry **registry) { return registry != nullptr ? *registry : nullptr; }

// Slots are numbered from zero, one below the GPOS lookup type: single adjustment, type 1, goes to
// slot 0 and chaining context, type 8, to slot 7. Returns 0 when there is no registry to write to.
int put(Font_Opentype_Registry **registry, int slot, Font_OpenType_SubTableLoadFn loader) {
  if (table(registry) == nullptr) return 0;
  (*registry)->gpos[slot] = loader;
  return 1;
}

}  // namespace

long Font_OpenType_Gpos_loadValueRecord(Font_Object *font, uint64_t *position, uint16_t valueFormat,
                                        Font_OpenType_Gpos_ValueRecord *record) {
  // Fields whose bit is clear are not stored in the font, so they must read as zero afterwards.
  memset(record, 0, sizeof(*record));
  uint16_t fields[8] = {};
  uint32_t n = 0;
  // Each set bit among the low eight stands for one 16-bit value, stored in bit order. Format
  // 0x0005 has bits 0 and 2, so n is 2, the values are xPlacement and xAdvance, and the position
  // moves on by 4 bytes.
  for (int bit = 0; bit < 8; bit++) n += (valueFormat >> bit) & 1;
  long err = Font_OpenType_readUint16s(font, *position, n, fields);
  if (err != 0) return err;
  *position += 2ull * n;
  uint16_t *out[8] = {reinterpret_cast<uint16_t *>(&record->xPlacement), reinterpret_cast<uint16_t *>(&record->yPlacement),
                      reinterpret_cast<uint16_t *>(&record->xAdvance),   reinterpret_cast<uint16_t *>(&record->yAdvance),
                      &record->xPlaDevice, &record->yPlaDevice, &record->xAdvDevice, &record->yAdvDevice};
  // The stored values are packed, so k advances only on a set bit while bit picks the destination.
  for (int bit = 0, k = 0; bit < 8; bit++)
    if ((valueFormat >> bit) & 1) *out[bit] = fields[k++];
  return 0;
}

long Font_OpenType_Gpos_loadAnchor(Font_Object *font, Font_OpenType_Gpos_Anchor *anchor) {
  // Position 0 marks an absent anchor and is a success; the anchor keeps its zeroed fields.
  if (anchor->position == 0) return 0;
  uint16_t h[3];
  long err = Font_OpenType_readUint16s(font, anchor->position, 3, h);
  if (err != 0) return err;
  anchor->format = h[0];
  // The formats share their first three words, format and two coordinates, so the additional
  // fields of formats 2 and 3 begin 6 bytes in.
  if (h[0] == 2) err = Font_OpenType_readUint16s(font, anchor->position + 6, 1, &anchor->anchorPoint);
  else if (h[0] == 3) {
    uint16_t devices[2];
    err = Font_OpenType_readUint16s(font, anchor->position + 6, 2, devices);
    anchor->xDevice = devices[0];
    anchor->yDevice = devices[1];
  } else if (h[0] != 1) {
    return Font_Err_Unsupported;
  }
  // At 1000 units per em the quotient is 16, so an anchor at 100 becomes 1600, where scaleValue
  // would give 1638. At 2048 units per em it is exactly 8 and both ways agree.
  auto quotient = static_cast<int16_t>(16384 / unitsPerEm(font));
  anchor->x = static_cast<int16_t>(static_cast<int16_t>(h[1]) * quotient);
  anchor->y = static_cast<int16_t>(static_cast<int16_t>(h[2]) * quotient);
  return err;
}

void Font_OpenType_Gpos_Anchor_getCoordinates(const Font_OpenType_Gpos_Anchor *anchor, int32_t *x, int32_t *y) {
  // Leaves x and y untouched when there is no usable anchor, so callers have to initialise them.
  if (anchor->position == 0 || anchor->format < 1 || anchor->format > 3) return;
  *x = anchor->x;
  *y = anchor->y;
}

long Font_OpenType_Gpos_loadMarkArray(Font_Object *font, Font_OpenType_Gpos_MarkArray *marks) {
  uint16_t count = 0;
  long err = Font_OpenType_readUint16s(font, marks->position, 1, &count);
  uint16_t *pairs = nullptr;
  // Each mark has two words, its class and its anchor's offset from the start of the mark array,
  // so the records are in mark coverage order.
  if (err == 0) err = Font_OpenType_loadUint16s(font, marks->position + 2, 2u * count, &pairs);
  if (err != 0 || count == 0) return err;
  marks->records = static_cast<Font_OpenType_Gpos_MarkRecord *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_Gpos_MarkRecord)));
  if (marks->records == nullptr) err = Font_Err_NoMemory;
  else marks->count = count;
  // The bound is the stored count, which is raised only once the records exist.
  for (uint32_t i = 0; i < marks->count && err == 0; i++) {
    marks->records[i].markClass = pairs[2 * i];
    marks->records[i].anchor.position = pairs[2 * i + 1] != 0 ? marks->position + pairs[2 * i + 1] : 0;
    err = Font_OpenType_Gpos_loadAnchor(font, &marks->records[i].anchor);
  }
  Pal_Mem_free(pairs);
  return err;
}

// Clears the pointer and the count together, so that no index passes the range check against
// records that are gone.
void Font_OpenType_Gpos_freeMarkArray(Font_OpenType_Gpos_MarkArray *marks) {
  Pal_Mem_free(marks->records);
  marks->records = nullptr;
  marks->count = 0;
}

long loadSingleAdjustmentFormat(Font_Object *font, Font_Stream *, Font_OpenType_SubTable *s) {
  Data *d = nullptr;
  long err = newData(s, &d);
  if (err != 0) return err;
  if (s->format != 1 && s->format != 2) return Font_Err_LayoutFormat;
  uint16_t h[3];
  // Format 1 has a coverage offset and a value format; format 2 adds a count, so h[2] holds
  // something only there. With the format word in front, the value records start at byte 6 or 8.
  err = Font_OpenType_readUint16s(font, s->position + 2, s->format == 1 ? 2 : 3, h);
  if (err != 0) return err;
  d->valueFormat = h[1];
  uint64_t at = s->position + (s->format == 1 ? 6 : 8);
  if (s->format == 1) {
    err = Font_OpenType_Gpos_loadValueRecord(font, &at, d->valueFormat, &d->value);
  } else if (h[2] > 0) {
    d->values = static_cast<Font_OpenType_Gpos_ValueRecord *>(Pal_Mem_calloc(h[2], sizeof(Font_OpenType_Gpos_ValueRecord)));
    if (d->values == nullptr) return Font_Err_NoMemory;
    d->valueCount = h[2];
    // The loader moves the position past each record, whose size depends on the value format. With
    // two fields per record they are read at offsets 8, 12, 16 and so on.
    for (uint32_t i = 0; i < h[2] && err == 0; i++)
      err = Font_OpenType_Gpos_loadValueRecord(font, &at, d->valueFormat, &d->values[i]);
  }
  if (err == 0) err = readCoverageAt(font, s->position + h[0], &s->coverage);
  if (err == 0) {
    s->apply = applySingle;
    s->entry = Font_OpenType_EntryCoverage;
  }
  return err;
}

// Pair adjustment, cursive attachment and context positioning are taken as subtables that do nothing: the
// layout kerns with the font's kern table, and fonts that carry these lookups still position their marks.
long loadPairAdjustmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *s) {
  return loadInert(font, stream, s);
}
long loadCursiveAttachmentFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *s) {
  return loadInert(font, stream, s);
}
long loadContextFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *s) {
  return loadInert(font, stream, s);
}

long loadMarkToBaseAttachmentFormat(Font_Object *font, Font_Stream *, Font_OpenType_SubTable *s) {
  return loadMarkAttachment(font, s, false);
}
// Ligatures need their own flag because their array holds offsets to per-ligature tables with a
// component count, while base and mark-2 arrays hold the anchor offsets directly.
long loadMarkToLigatureAttachmentFormat(Font_Object *font, Font_Stream *, Font_OpenType_SubTable *s) {
  return loadMarkAttachment(font, s, true);
}
long loadMarkToMarkAttachmentFormat(Font_Object *font, Font_Stream *, Font_OpenType_SubTable *s) {
  return loadMarkAttachment(font, s, false);
}

long loadChainContextFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *s) {
  // Formats 1 and 2 match as the substitution's; format 3 walks with glyph navigation.
  long err = loadChainContextSubstFormat(font, stream, s);
  // Replaces what the substitution loader installed, so it has to come after that call. No
  // positioning record is made, as applyChain3 works from the coverages and lookup records already
  // loaded.
  if (err == 0 && s->format == 3) {
    s->apply = applyChain3;
    s->entry = Font_OpenType_EntryFirstInput;
  }
  return err;
}

long extendPositioningTable(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                            Font_OpenType_SubTable *subtable) {
  return Font_OpenType_extendTable(font, stream, lookup, subtable);
}

long Font_OpenType_performPositioningLookupRecord(Font_OpenType_Context *c, const Font_OpenType_SubstLookupRecord *records,
                                                  uint16_t recordCount, uint16_t inputCount) {
  // The same walk as substitution's, over the run's lookup list, which is the positioning one here.
  return Font_OpenType_performSubstLookupRecord(c, records, recordCount, inputCount);
}

int Font_Opentype_GposSingle_register(Font_Opentype_Registry **r) { return put(r, 0, loadSingleAdjustmentFormat); }
int Font_Opentype_GposPair_register(Font_Opentype_Registry **r) { return put(r, 1, loadPairAdjustmentFormat); }
int Font_Opentype_GposCursive_register(Font_Opentype_Registry **r) { return put(r, 2, loadCursiveAttachmentFormat); }
int Font_Opentype_GposMarkToBase_register(Font_Opentype_Registry **r) { return put(r, 3, loadMarkToBaseAttachmentFormat); }
int Font_Opentype_GposMarkToLigature_register(Font_Opentype_Registry **r) {
  return put(r, 4, loadMarkToLigatureAttachmentFormat);
}
int Font_Opentype_GposMarkToMark_register(Font_Opentype_Registry **r) { return put(r, 5, loadMarkToMarkAttachmentFormat); }
int Font_Opentype_GposContext_register(Font_Opentype_Registry **r) { return put(r, 6, loadContextFormat); }
int Font_Opentype_GposChainContext_register(Font_Opentype_Registry **r) { return put(r, 7, loadChainContextFormat); }
// The extension type has a field of its own instead of a slot, since it is given the lookup as
// well as the subtable.
int Font_Opentype_GposExtend_register(Font_Opentype_Registry **r) {
  if (table(r) == nullptr) return 0;
  (*r)->extendGpos = extendPositioningTable;
  return 1;
}

long Font_OpenType_Gpos_glyphPosition(Font_Object *font, uint16_t fontIndex, int rightToLeft, const char16_t *chars,
                                      uint16_t *glyphs, const uint16_t *fontIndices, uint16_t *advances,
                                      int16_t *xOffsets, int16_t *yOffsets, int32_t count) {
  if (count <= 0) return 0;
  Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  // A font without GPOS features succeeds with advances and offsets unchanged.
  if (info == nullptr || info->layout.gposFeatures == nullptr) return 0;
  auto *features = static_cast<Font_OpenType_FeatureList *>(info->layout.gposFeatures);
  int has = 0;
  long err = features->query(font, features, &has);
  auto *lookups = static_cast<Font_OpenType_LookupList *>(info->layout.gposLookups);
  // Most runs (digits, plain words) meet no lookup at all: nothing is set up for them.
  if (err == 0 && has && !Font_OpenType_reachesNone(lookups, glyphs, count)) {
    Font_OpenType_Context c{};
    // The positioning lookups never write the font-index words.
    Font_OpenType_setUpContext(&c, font, info, fontIndex, features, lookups, chars, glyphs,
                               const_cast<uint16_t *>(fontIndices), count);
    c.rightToLeft = rightToLeft != 0;
    // The advances are viewed as signed so that addTo can apply negative adjustments in the
    // caller's array. Like the offsets, they are added to in place and must hold valid values on
    // entry.
    c.advances = reinterpret_cast<int16_t *>(advances);
    c.xOffsets = xOffsets;
    c.yOffsets = yOffsets;
    err = Font_OpenType_runScripts(&c, static_cast<Font_OpenType_ScriptList *>(info->layout.gposScripts));
  }
  // Running out of memory fails the run and leaves positioning on; the font's own bad tables switch it off
  // for that font, whose glyphs keep what was adjusted before.
  if (err == Font_Err_NoMemory) return err;
  // Clearing the slot lasts beyond this run, which is why running out of memory is sorted out
  // first: that can pass, while a malformed table would fail again each time.
  if (err != 0) font->methods.glyphPosition = nullptr;
  return 0;
}
