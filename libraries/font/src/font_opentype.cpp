// The OpenType layout tables: the registry, the GDEF, GSUB and GPOS headers, class definitions, coverage
// tables, and the script, feature and lookup lists with the flagging that decides at every run which lookups
// apply, at which joining positions and how far they reach.
#include "font/font_opentype.h"

#include <cstring>
#include <initializer_list>

#include "font/font_cff.h"
#include "font/font_errors.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font_internal.h"
#include "pal/bsearch.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// Packs the four characters with the first in the top byte, so the value equals a tag joined from
// two big-endian uint16 fields of a table: "cv01" gives 0x63763031. The cast through uint8_t keeps
// a character with its high bit set from sign-extending over the others, and the array type takes
// just four letters and their terminator.
constexpr uint32_t tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}

Font_OpenType_LayoutState &layout(Font_TrueType_Info_Table *info) { return info->layout; }

// --- Unregistered stubs: every slot that no layer has filled fails with 2321.
long stubSubTable(Font_Object *, Font_Stream *, Font_OpenType_SubTable *) { return Font_Err_Unregistered; }
long stubExtension(Font_Object *, Font_Stream *, Font_OpenType_Lookup *, Font_OpenType_SubTable *) {
  return Font_Err_Unregistered;
}

// --- Class definitions.
long classZero(Font_Object *, Font_OpenType_ClassDef *, uint16_t, uint16_t *glyphClass) {
  *glyphClass = 0;
  return 0;
}
void freeNothing(Font_OpenType_ClassDef *) {}
// Switching free to freeNothing makes a second call harmless. The find pointer is left alone, so
// the definition must not be queried again until Font_OpenType_Gdef_init has reset it.
void freeClassData(Font_OpenType_ClassDef *c) {
  Pal_Mem_free(c->data);
  c->data = nullptr;
  c->count = 0;
  c->free = freeNothing;
}
// Format 1 data is the first glyph followed by one class per consecutive glyph. With a start of 10
// and a count of 3, glyph 12 reads data[3], while glyphs 9 and 13 fall outside and get class 0.
long findFormat1(Font_Object *, Font_OpenType_ClassDef *c, uint16_t glyph, uint16_t *glyphClass) {
  uint16_t start = c->data[0];
  *glyphClass = glyph < start || glyph - start >= c->count ? 0 : c->data[1 + (glyph - start)];
  return 0;
}
// Serves records that are out of order or overlap, where a binary search could miss the right one.
// The scan runs backwards, so when several records hold the glyph the last of them decides.
long findFormat2(Font_Object *, Font_OpenType_ClassDef *c, uint16_t glyph, uint16_t *glyphClass) {
  for (int32_t i = c->count - 1; i >= 0; i--) {
    const uint16_t *r = c->data + 3 * i;
    if (r[0] <= glyph && glyph <= r[1]) {
      *glyphClass = r[2];
      return 0;
    }
  }
  *glyphClass = 0;
  return 0;
}
// Valid only for records that OpenType_rangesAscendDisjoint accepted. The search looks at starts
// alone, so the end still has to be checked: with records {5,9,1} and {20,29,2}, glyph 12 finds
// the first record but lies past its end and gets class 0.
long findFormat2Ascending(Font_Object *, Font_OpenType_ClassDef *c, uint16_t glyph, uint16_t *glyphClass) {
  const uint16_t *r = OpenType_lastRangeStartingBy(c->data, c->count, glyph);
  *glyphClass = r != nullptr && glyph <= r[1] ? r[2] : 0;
  return 0;
}
// Installs classZero before reading anything, so a position of 0 or a failure on the way leaves a
// definition that answers 0 for each glyph. The lookup function for the format goes in only after
// the data it needs has been read.
long loadClassDef(Font_Object *font, Font_OpenType_ClassDef *c) {
  c->find = classZero;
  if (c->position == 0) return 0;
  uint16_t head[2];
  long err = Font_OpenType_readUint16s(font, c->position, 2, head);
  if (err != 0) return err;
  if (head[0] == 1) {
    uint16_t count = 0;
    err = Font_OpenType_readUint16s(font, c->position + 4, 1, &count);
    if (err != 0) return err;
    if (count == 0) return Font_Err_ClassDefEmpty;
    // The extra element holds the start glyph in front of the classes, which is the layout
    // findFormat1 indexes.
    c->data = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * (1u + count)));
    if (c->data == nullptr) return Font_Err_NoMemory;
    c->data[0] = head[1];
    err = Font_OpenType_readUint16s(font, c->position + 6, count, c->data + 1);
    if (err != 0) {
      Pal_Mem_free(c->data);
      c->data = nullptr;
      return err;
    }
    c->count = count;
    c->find = findFormat1;
  } else if (head[0] == 2) {
    if (head[1] == 0) return Font_Err_ClassDefEmpty;
    err = Font_OpenType_loadUint16s(font, c->position + 4, 3u * head[1], &c->data);
    if (err != 0) return err;
    c->count = head[1];
    c->find = OpenType_rangesAscendDisjoint(c->data, c->count) ? findFormat2Ascending : findFormat2;
  } else {
    return Font_Err_LayoutFormat;
  }
  // Set only on success. On the failing paths data is null, so the freeNothing from initialisation
  // remains correct.
  c->free = freeClassData;
  return 0;
}
// The initial find function. It reads the definition at the first query and then hands over to
// whatever loadClassDef installed, so later queries go straight to the data. After a malformed
// table only this first query reports the error, and the following ones answer class 0.
long loadThenFind(Font_Object *font, Font_OpenType_ClassDef *c, uint16_t glyph, uint16_t *glyphClass) {
  long err = loadClassDef(font, c);
  if (err != 0) {
    *glyphClass = 0;
    // Running out of memory is no fault of the table: it is read again next time.
    if (err == Font_Err_NoMemory) c->find = loadThenFind;
    return err;
  }
  return c->find(font, c, glyph, glyphClass);
}

// --- Coverage.
int32_t coverNothing(const Font_OpenType_Coverage *, uint16_t) { return -1; }
int32_t coverOne(const Font_OpenType_Coverage *c, uint16_t glyph) { return glyph == c->data[0] ? 0 : -1; }
int32_t coverSorted(const Font_OpenType_Coverage *c, uint16_t glyph) {
  return bsearch_ushort_strideless(c->data, c->count, glyph);
}
// Fallback for ranges that failed the ascending test. It scans from the last record and gives up
// at the first range that ends before the glyph, so a matching range placed earlier than such a
// one is not found.
int32_t coverRanges(const Font_OpenType_Coverage *c, uint16_t glyph) {
  for (int32_t i = c->count - 1; i >= 0; i--) {
    const uint16_t *r = c->data + 3 * i;
    if (r[1] < glyph) return -1;
    // The third value is the coverage index of the range's first glyph: for {20, 29, 5}, glyph 23
    // gives 23 - 20 + 5 = 8.
    if (r[0] <= glyph) return glyph - r[0] + r[2];
  }
  return -1;
}
// Gives the same index arithmetic as coverRanges in logarithmic time, but needs the records to
// ascend without overlapping. A glyph that falls between two ranges finds the earlier one and is
// turned away by the end check.
int32_t coverRangesAscending(const Font_OpenType_Coverage *c, uint16_t glyph) {
  const uint16_t *r = OpenType_lastRangeStartingBy(c->data, c->count, glyph);
  return r != nullptr && glyph <= r[1] ? glyph - r[0] + r[2] : -1;
}

// Sets the reach bits of the coverage's glyphs; false when its glyphs cannot be told from its data.
bool markCoverage(const Font_OpenType_Coverage &cov, uint64_t *bits) {
  // Bit g & 63 of word g >> 6 stands for glyph g, so glyph 130 is bit 2 of word 2. The counter is
  // 32 bits wide because a range may end at 65535, where a 16-bit counter would wrap and never
  // finish. Glyphs from Font_OpenType_ReachGlyphs on have no bit and are left out.
  auto mark = [bits](uint32_t first, uint32_t last) {
    for (uint32_t g = first; g <= last && g < Font_OpenType_ReachGlyphs; g++) bits[g >> 6] |= uint64_t{1} << (g & 63);
  };
  if (cov.find == coverNothing) return true;
  if (cov.data == nullptr) return cov.count == 0;
  // The find function tells how data is laid out: single glyphs here, triples of start, end and
  // index below. A new coverage function needs its own case in markCoverage, or lookups that use
  // it lose their reach.
  if (cov.find == coverOne || cov.find == coverSorted) {
    for (uint32_t i = 0; i < cov.count; i++) mark(cov.data[i], cov.data[i]);
    return true;
  }
  if (cov.find == coverRanges || cov.find == coverRangesAscending) {
    // A range that ends before it starts holds nothing.
    for (uint32_t i = 0; i < cov.count; i++) mark(cov.data[3 * i], cov.data[3 * i + 1]);
    return true;
  }
  return false;
}

// --- Script list.
constexpr struct {
  // A script record tagged `dropped` is ignored when the same list also has one tagged `when`. The
  // direction differs by row: "bng2" gives way to "beng", but "gujr" gives way to "gjr2". A font
  // that has just one tag of a pair keeps it.
  uint32_t dropped, when;
} kIndicDuplicates[] = {{tag("bng2"), tag("beng")}, {tag("dev2"), tag("deva")}, {tag("tel2"), tag("telu")},
                        {tag("gujr"), tag("gjr2")}, {tag("guru"), tag("gur2")}, {tag("knda"), tag("knd2")},
                        {tag("mlym"), tag("mlm2")}, {tag("mymr"), tag("mym2")}, {tag("orya"), tag("ory2")},
                        {tag("taml"), tag("tml2")}};

long runLangSys(Font_OpenType_LangSys *l, Font_OpenType_Context *ctx);

// Reads the feature indices at the first run and replaces itself with runLangSys. The record is
// zeroed when it is made and the counts are filled in only after both reads succeed, so a language
// system that failed to load runs over zero features.
long loadThenRunLangSys(Font_OpenType_LangSys *l, Font_OpenType_Context *ctx) {
  uint16_t head[3];
  long err = Font_OpenType_readUint16s(ctx->font, l->position, 3, head);
  if (err == 0) err = Font_OpenType_loadUint16s(ctx->font, l->position + 6, head[2], &l->featureIndices);
  // A language system that cannot be read names no features from now on.
  l->process = runLangSys;
  if (err == Font_Err_NoMemory) l->process = loadThenRunLangSys;
  if (err != 0) return err;
  // The required feature's index is recorded, but runLangSys walks only featureIndices.
  l->reqFeatureIndex = head[1];
  l->featureCount = head[2];
  return runLangSys(l, ctx);
}

// One language system stands for the whole script: the default one, or the first listed when there
// is no default. A script with neither flags nothing and reports success.
long runScript(Font_OpenType_Script *s, Font_OpenType_Context *ctx) {
  Font_OpenType_LangSys *l = s->defaultLangSys != nullptr ? s->defaultLangSys : s->langSysCount > 0 ? &s->langSys[0] : nullptr;
  return l != nullptr ? l->process(l, ctx) : 0;
}

long readScript(Font_OpenType_Script *s, Font_OpenType_Context *ctx);

// The process pointer moves on before the read, so a malformed script reports its error once and
// later runs go on without language systems. Only when memory ran out is everything put back for
// another attempt.
long loadThenRunScript(Font_OpenType_Script *s, Font_OpenType_Context *ctx) {
  s->process = runScript;
  long err = readScript(s, ctx);
  if (err == Font_Err_NoMemory) {
    Pal_Mem_free(s->langSys);
    s->langSys = nullptr;
    s->defaultLangSys = nullptr;
    s->langSysCount = 0;
    s->process = loadThenRunScript;
  }
  return err != 0 ? err : runScript(s, ctx);
}

long readScript(Font_OpenType_Script *s, Font_OpenType_Context *ctx) {
  uint16_t head[2];
  long err = Font_OpenType_readUint16s(ctx->font, s->position, 2, head);
  if (err != 0) return err;
  uint16_t *records = nullptr;
  err = Font_OpenType_loadUint16s(ctx->font, s->position + 4, 3u * head[1], &records);
  if (err != 0) return err;
  // The default language system has no record of its own in the table, only an offset, so it gets
  // one more slot after the listed ones. With three records and a default, four slots are made and
  // the default is langSys[3].
  uint32_t n = head[1] + (head[0] != 0 ? 1u : 0u);
  if (n > 0) {
    s->langSys = static_cast<Font_OpenType_LangSys *>(Pal_Mem_calloc(n, sizeof(Font_OpenType_LangSys)));
    if (s->langSys == nullptr) {
      Pal_Mem_free(records);
      return Font_Err_NoMemory;
    }
  }
  for (uint32_t i = 0; i < head[1]; i++) {
    Font_OpenType_LangSys &l = s->langSys[i];
    l.tag = static_cast<uint32_t>(records[3 * i]) << 16 | records[3 * i + 1];
    // Offsets in a script table count from the start of that script, not from the script list.
    l.position = s->position + records[3 * i + 2];
    l.process = loadThenRunLangSys;
  }
  Pal_Mem_free(records);
  // langSysCount leaves out the default slot; freeScriptList adds it back by looking at
  // defaultLangSys. Change the two together.
  s->langSysCount = head[1];
  if (head[0] != 0) {
    s->defaultLangSys = &s->langSys[head[1]];
    s->defaultLangSys->position = s->position + head[0];
    s->defaultLangSys->process = loadThenRunLangSys;
  }
  return 0;
}

// Clears the flags of an earlier walk, so that lookups no feature names stay off. A list not yet
// loaded has no lookups array to clear, and Font_OpenType_loadLookupList gives fresh lookups the
// same starting values.
void flagLookups(Font_OpenType_LookupList *list) {
  for (uint32_t i = 0; list->loaded == 1 && i < list->count; i++) {
    list->lookups[i].positionMask = 0;
    list->lookups[i].exclusionMask = Font_OpenType_ExclusionStart;
  }
}

// The masks every script's language system gives the lookups follow from the font's tables alone, never
// from the run's text: once a whole pass has read the tables they need, its masks are kept and later runs
// take them instead of walking the scripts again.
bool restoreMasks(Font_OpenType_LookupList *list) {
  if (list->masks == nullptr || list->loaded != 1) return false;
  for (uint32_t i = 0; i < list->count; i++) {
    list->lookups[i].positionMask = list->masks[i].position;
    list->lookups[i].exclusionMask = list->masks[i].exclusion;
  }
  return true;
}

// Must follow a walk in which each script succeeded, since the copy replaces all later walks. A
// list whose lookups were never read has nothing to keep and is walked again.
void keepMasks(Font_OpenType_LookupList *list) {
  if (list->loaded != 1 || list->count == 0) return;
  list->masks =
      static_cast<Font_OpenType_LookupMasks *>(Pal_Mem_malloc(list->count * sizeof(Font_OpenType_LookupMasks)));
  // Without the room the scripts are walked on every run, as before.
  if (list->masks == nullptr) return;
  for (uint32_t i = 0; i < list->count; i++)
    list->masks[i] = {list->lookups[i].positionMask, list->lookups[i].exclusionMask};
}

// Resetting activeReachKnown as well matters: with the flag still set, workOutActiveReach would
// return at once and the union would never be rebuilt.
void forgetActiveReach(Font_OpenType_LookupList *list) {
  Pal_Mem_free(list->activeReach);
  list->activeReach = nullptr;
  list->activeReachKnown = 0;
}

long lookupApplyRules(Font_OpenType_Lookup *lk, Font_OpenType_Context *ctx);
long lookupInert(Font_OpenType_Lookup *, Font_OpenType_Context *);

// After a whole run with kept masks every lookup they name has been read: the union of their reaches
// tells the runs none of whose glyphs any of them can act at.
void workOutActiveReach(Font_OpenType_LookupList *list) {
  if (list->activeReachKnown != 0 || list->masks == nullptr || list->loaded != 1) return;
  constexpr size_t kWords = Font_OpenType_ReachGlyphs / 64;
  auto *bits = static_cast<uint64_t *>(Pal_Mem_calloc(kWords, sizeof(uint64_t)));
  // Without the room it is tried again after the next run.
  if (bits == nullptr) return;
  for (uint32_t i = 0; i < list->count; i++) {
    const Font_OpenType_Lookup &lk = list->lookups[i];
    // A lookup whose tables are bad does nothing anywhere.
    if (list->masks[i].position == 0 || lk.applyRules == lookupInert) continue;
    // This lookup is flagged but still has its loader in place, so its reach is not known yet. The
    // work is dropped without setting activeReachKnown, and a later run tries again.
    if (lk.applyRules != lookupApplyRules) {
      Pal_Mem_free(bits);
      return;
    }
    // A null reach means the lookup may act at any glyph, so no union can rule a run out. Setting
    // the known flag without storing bits settles the matter and spares later runs the loop, while
    // Font_OpenType_reachesNone keeps answering false.
    if (lk.reach == nullptr) {
      Pal_Mem_free(bits);
      list->activeReachKnown = 1;
      return;
    }
    for (size_t w = 0; w < kWords; w++) bits[w] |= lk.reach[w];
  }
  list->activeReach = bits;
  list->activeReachKnown = 1;
}

// One run has two stages: the scripts flag the lookups, or the kept masks restore the flags, and
// then Font_OpenType_processLookups acts on them. A failing script ends the run before keepMasks,
// so a partial set of flags is never kept.
long runScriptList(Font_OpenType_ScriptList *list, Font_OpenType_Context *ctx) {
  Font_OpenType_LookupList *lookups = ctx->lookupList;
  if (!restoreMasks(lookups)) {
    flagLookups(lookups);
    for (uint32_t i = 0; i < list->count; i++) {
      long err = list->scripts[i].process(&list->scripts[i], ctx);
      if (err != 0) return err;
    }
    keepMasks(lookups);
  }
  long err = Font_OpenType_processLookups(lookups, ctx);
  if (err == 0) workOutActiveReach(lookups);
  return err;
}

// The language systems of a script, the default one included, share one array, so the default must
// not be freed by itself. Scripts that were never read have zero counts and null pointers and pass
// through without effect.
void freeScriptList(Font_OpenType_ScriptList *list) {
  for (uint32_t i = 0; i < list->count; i++) {
    Font_OpenType_Script &s = list->scripts[i];
    uint32_t n = s.langSysCount + (s.defaultLangSys != nullptr ? 1u : 0u);
    for (uint32_t k = 0; k < n; k++) Pal_Mem_free(s.langSys[k].featureIndices);
    Pal_Mem_free(s.langSys);
  }
  Pal_Mem_free(list->scripts);
  list->scripts = nullptr;
  list->count = 0;
}

long readScriptList(Font_OpenType_ScriptList *list, Font_OpenType_Context *ctx);

// Reads the list at the first run. An unreadable list reports its error once and then counts as
// empty; running out of memory restores this loader so that the next run reads the list again.
long loadThenRunScriptList(Font_OpenType_ScriptList *list, Font_OpenType_Context *ctx) {
  list->process = runScriptList;
  long err = readScriptList(list, ctx);
  if (err == Font_Err_NoMemory) {
    freeScriptList(list);
    list->process = loadThenRunScriptList;
  }
  return err != 0 ? err : runScriptList(list, ctx);
}

long readScriptList(Font_OpenType_ScriptList *list, Font_OpenType_Context *ctx) {
  if (list->position != 0) {
    uint16_t count = 0;
    long err = Font_OpenType_readUint16s(ctx->font, list->position, 1, &count);
    uint16_t *records = nullptr;
    if (err == 0) err = Font_OpenType_loadUint16s(ctx->font, list->position + 2, 3u * count, &records);
    if (err != 0) return err;
    if (count > 0) {
      list->scripts = static_cast<Font_OpenType_Script *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_Script)));
      if (list->scripts == nullptr) {
        Pal_Mem_free(records);
        return Font_Err_NoMemory;
      }
    }
    // Kept scripts are packed to the front of an array sized for all records. Dropped ones leave
    // unused slots at the end, which is why the stored count is `kept` and not the table's count.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t t = static_cast<uint32_t>(records[3 * i]) << 16 | records[3 * i + 1];
      bool drop = false;
      for (const auto &d : kIndicDuplicates) {
        if (t != d.dropped) continue;
        // Searches all records, not just those already passed, because the preferred tag may come
        // later in the list.
        for (uint32_t k = 0; k < count && !drop; k++)
          drop = (static_cast<uint32_t>(records[3 * k]) << 16 | records[3 * k + 1]) == d.when;
      }
      if (drop) continue;
      Font_OpenType_Script &s = list->scripts[kept++];
      s.tag = t;
      s.position = list->position + records[3 * i + 2];
      s.process = loadThenRunScript;
    }
    Pal_Mem_free(records);
    list->count = static_cast<uint16_t>(kept);
  }
  return 0;
}

// --- Feature list.
void freeFeatureList(Font_OpenType_FeatureList *list);
long answerFeatures(Font_Object *, Font_OpenType_FeatureList *list, int *has) {
  *has = list->count != 0;
  return 0;
}

long readFeatures(Font_Object *font, Font_OpenType_FeatureList *list);

// The first query reads the list; later ones only look at the count. The result starts at 0, so a
// caller that ignores the error sees a font without features.
long loadThenAnswerFeatures(Font_Object *font, Font_OpenType_FeatureList *list, int *has) {
  *has = 0;
  list->query = answerFeatures;
  long err = readFeatures(font, list);
  if (err == Font_Err_NoMemory) {
    freeFeatureList(list);
    list->query = loadThenAnswerFeatures;
  }
  return err != 0 ? err : answerFeatures(font, list, has);
}

// Features are read here as tags and positions only. The lookup indices of each one wait for
// Font_OpenType_loadFeature, so a feature no language system names costs no further reading.
long readFeatures(Font_Object *font, Font_OpenType_FeatureList *list) {
  if (list->position == 0) return 0;
  uint16_t count = 0;
  long err = Font_OpenType_readUint16s(font, list->position, 1, &count);
  uint16_t *records = nullptr;
  if (err == 0) err = Font_OpenType_loadUint16s(font, list->position + 2, 3u * count, &records);
  if (err != 0) return err;
  if (count > 0) {
    list->features = static_cast<Font_OpenType_Feature *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_Feature)));
    if (list->features == nullptr) {
      Pal_Mem_free(records);
      return Font_Err_NoMemory;
    }
  }
  // Found in a pass of its own, because a "vert" record may come before the "vrt2" that replaces
  // it.
  bool hasVrt2 = false;
  for (uint32_t i = 0; i < count; i++) {
    Font_OpenType_Feature &f = list->features[i];
    f.tag = static_cast<uint32_t>(records[3 * i]) << 16 | records[3 * i + 1];
    f.position = list->position + records[3 * i + 2];
    hasVrt2 = hasVrt2 || f.tag == tag("vrt2");
  }
  Pal_Mem_free(records);
  // The range test compares tags as numbers and would also let in tags such as "ss1a", which lies
  // between "ss01" and "ss20". The digit tests on the last two characters keep those out.
  for (uint32_t i = 0; i < count; i++) {
    Font_OpenType_Feature &f = list->features[i];
    // Stylistic sets are choices the document makes, and "vert" duplicates "vrt2".
    bool stylisticSet = f.tag >= tag("ss01") && f.tag <= tag("ss20") && (f.tag & 0xFF) >= '0' && (f.tag & 0xFF) <= '9' &&
                        ((f.tag >> 8) & 0xFF) >= '0' && ((f.tag >> 8) & 0xFF) <= '2';
    // The entry is blanked rather than removed, because language systems refer to features by
    // their index in this list and removal would shift the ones behind it.
    if (stylisticSet || (hasVrt2 && f.tag == tag("vert"))) f.tag = Font_OpenType_TagOff;
  }
  list->count = count;
  return 0;
}

void freeFeatureList(Font_OpenType_FeatureList *list) {
  for (uint32_t i = 0; i < list->count; i++) Pal_Mem_free(list->features[i].lookupIndices);
  Pal_Mem_free(list->features);
  list->features = nullptr;
  list->count = 0;
}

// Runs a language system: each feature it names flags the lookups the feature names.
long runLangSys(Font_OpenType_LangSys *l, Font_OpenType_Context *ctx) {
  Font_OpenType_LookupList *lookups = ctx->lookupList;
  Font_OpenType_FeatureList *features = ctx->featureList;
  // Reads only the number of lookups and marks the list with 2, meaning that the count is known
  // but the lookups are not. Font_OpenType_loadLookupList treats 2 like 0 and reads the whole list
  // once a feature is actually used.
  if (lookups->loaded == 0 && l->featureCount > 0 && lookups->position != 0) {
    long err = Font_OpenType_readUint16s(ctx->font, lookups->position, 1, &lookups->count);
    if (err != 0) return err;
    lookups->loaded = 2;
  }
  for (uint32_t i = 0; i < l->featureCount; i++) {
    uint16_t index = l->featureIndices[i];
    // The feature list must have been queried before the scripts run: until then its count is 0
    // and each index is skipped here. Indices beyond the list are ignored without an error.
    if (index >= features->count || features->features[index].tag == Font_OpenType_TagOff) continue;
    Font_OpenType_Feature &f = features->features[index];
    long err = Font_OpenType_loadFeature(&f, ctx);
    // The lookups must be in memory before the loop below writes flags into them. This is done
    // only after a feature has passed the checks above, so a font whose features are all switched
    // off never reads its lookup list here.
    if (err == 0 && lookups->loaded != 1) err = Font_OpenType_loadLookupList(lookups, ctx);
    if (err != 0) return err;
    for (uint32_t k = 0; k < f.lookupCount; k++) {
      uint16_t li = f.lookupIndices[k];
      if (li >= lookups->count) continue;
      Font_OpenType_Lookup &lk = lookups->lookups[li];
      lk.positionMask = f.positionMask;
      // When several features name one lookup, the smallest exclusion mask stays: with "rphf"
      // (0x1E00) and "half" (0x1800) the lookup ends at 0x1800, in whichever order they come. A
      // feature with mask 0 outweighs them all.
      if (f.exclusionMask < lk.exclusionMask) lk.exclusionMask = f.exclusionMask;
    }
  }
  return 0;
}

// --- Lookups.
long applyNothing(Font_OpenType_Context *, Font_OpenType_SubTable *, int *) { return 0; }
void freeCoverageOnly(Font_OpenType_SubTable *s) { Font_OpenType_freeCoverage(&s->coverage); }

// Adds the glyphs the subtable can act at; false when that may be any glyph.
bool markEntry(const Font_OpenType_SubTable &s, uint64_t *bits) {
  // Such a subtable contributes no glyphs, which is different from one whose entry is unknown: the
  // latter must return false and make the whole lookup reach everything.
  if (s.apply == applyNothing || s.entry == Font_OpenType_EntryNone) return true;
  const Font_OpenType_Coverage *cov = nullptr;
  if (s.entry == Font_OpenType_EntryCoverage) {
    cov = &s.coverage;
  } else if (s.entry == Font_OpenType_EntryFirstInput && s.coverageCount[Font_OpenType_Input] > 0 &&
             s.coverages[Font_OpenType_Input] != nullptr) {
    cov = &s.coverages[Font_OpenType_Input][0];
  }
  // A coverage that was never read may stand for every glyph.
  if (cov == nullptr || cov->position == 0) return false;
  return markCoverage(*cov, bits);
}

// The reach of a lookup whose subtables are all read; it stays null (every glyph tried) when one subtable
// may act at any glyph or memory runs short.
void buildReach(Font_OpenType_Lookup *lk) {
  constexpr size_t kWords = Font_OpenType_ReachGlyphs / 64;
  auto *bits = static_cast<uint64_t *>(Pal_Mem_calloc(kWords, sizeof(uint64_t)));
  if (bits == nullptr) return;
  for (uint32_t i = 0; i < lk->subtableCount; i++) {
    if (!markEntry(lk->subtables[i], bits)) {
      Pal_Mem_free(bits);
      return;
    }
  }
  lk->reach = bits;
}

long lookupApplyRules(Font_OpenType_Lookup *lk, Font_OpenType_Context *ctx) {
  uint32_t ignore = (lk->flag & Font_OpenType_IgnoreMarks) != 0 ? 1u : 0u;
  // The glyph counts follow the ignore-marks setting they were made with.
  if (ignore != ctx->ignoreMarks) ctx->countedTo = -1;
  ctx->ignoreMarks = ignore;
  return 0;
}

// Tries the subtables in table order and stops at the first that reports it applied, so their
// order decides when several cover the same glyph. An error ends the lookup at once.
long lookupSubstitute(Font_OpenType_Lookup *lk, Font_OpenType_Context *ctx) {
  for (uint32_t i = 0; i < lk->subtableCount; i++) {
    int applied = 0;
    Font_OpenType_SubTable *s = &lk->subtables[i];
    long err = s->apply(ctx, s, &applied);
    if (err != 0) return err;
    if (applied) break;
  }
  return 0;
}

// Reads the format and passes the subtable to the loader registered for its type. The lookup's
// kind has to be checked with the type, since the same number means different things in GSUB and
// GPOS.
long loadSubTable(Font_Object *font, const Font_Opentype_Registry *reg, Font_OpenType_Lookup *lk, uint16_t type,
                  Font_OpenType_SubTable *s) {
  uint16_t format = 0;
  long err = Font_OpenType_readUint16s(font, s->position, 1, &format);
  if (err != 0) return err;
  s->format = format;
  bool gsub = lk->kind == Font_OpenType_KindGsub;
  Font_OpenType_SubTableLoadFn loader = nullptr;
  if (gsub && type == 7) {
    // An extension subtable wraps another type, and one extension may not wrap another. The
    // loadingExtension flag rejects that case, which would otherwise let a table lead the loader
    // from extension to extension.
    if (lk->loadingExtension) return Font_Err_LayoutFormat;
    return reg->extendGsub(font, font->stream, lk, s);
  }
  if (!gsub && type == 9) {
    if (lk->loadingExtension) return Font_Err_LayoutFormat;
    return reg->extendGpos(font, font->stream, lk, s);
  }
  if (gsub && type >= 1 && type <= 6) loader = reg->gsub[type - 1];
  // Type 7 is the extension and has no slot of its own, so type 8 takes the seventh one, gsub[6].
  if (gsub && type == 8) loader = reg->gsub[6];
  if (!gsub && type >= 1 && type <= 8) loader = reg->gpos[type - 1];
  if (loader == nullptr) return 0;  // an unknown type leaves the subtable inert
  return loader(font, font->stream, s);
}

// Reads the lookup header and all its subtables, then works out the reach. The run functions are
// installed first, and lookupFailed relies on that to recognise a lookup whose reading had begun.
long loadLookup(Font_OpenType_Lookup *lk, Font_OpenType_Context *ctx) {
  lk->applyRules = lookupApplyRules;
  lk->substitute = lookupSubstitute;
  const Font_Opentype_Registry *reg = Font_OpenType_registry(ctx->font);
  if (reg == nullptr) return Font_Err_Unregistered;
  uint16_t head[3];
  long err = Font_OpenType_readUint16s(ctx->font, lk->position, 3, head);
  uint16_t *offsets = nullptr;
  if (err == 0) err = Font_OpenType_loadUint16s(ctx->font, lk->position + 6, head[2], &offsets);
  if (err != 0) return err;
  lk->type = head[0];
  lk->flag = head[1];
  if (head[2] > 0) {
    lk->subtables = static_cast<Font_OpenType_SubTable *>(Pal_Mem_calloc(head[2], sizeof(Font_OpenType_SubTable)));
    if (lk->subtables == nullptr) {
      Pal_Mem_free(offsets);
      return Font_Err_NoMemory;
    }
  }
  lk->subtableCount = head[2];
  // Each subtable gets an empty coverage, an apply that does nothing and a free function before
  // any of them is loaded. If loading stops half way, freeSubTables can then call free on the
  // untouched ones too.
  for (uint32_t i = 0; i < head[2]; i++) {
    Font_OpenType_SubTable &s = lk->subtables[i];
    s.position = lk->position + offsets[i];
    Font_OpenType_initCoverage(&s.coverage);
    s.apply = applyNothing;
    s.free = freeCoverageOnly;
  }
  Pal_Mem_free(offsets);
  for (uint32_t i = 0; i < lk->subtableCount; i++) {
    err = loadSubTable(ctx->font, reg, lk, lk->type, &lk->subtables[i]);
    if (err != 0) return err;
  }
  bool extension = (lk->kind == Font_OpenType_KindGsub && lk->type == 7) || (lk->kind == Font_OpenType_KindGpos && lk->type == 9);
  // From here on the lookup goes by the wrapped type, so later code need not know about
  // extensions. An extensionType still at 0 after the subtables are read names no wrapped type,
  // and the lookup is rejected.
  if (extension) {
    if (lk->extensionType == 0) return Font_Err_LayoutFormat;
    lk->type = lk->extensionType;
  }
  // Comes last because the reach is taken from the coverages and entry kinds that the subtable
  // loaders fill in.
  buildReach(lk);
  return 0;
}

// On success loadLookup has already replaced lk->applyRules, so this call reaches lookupApplyRules
// and not the loader again. loadThenSubstitute works the same way.
long loadThenApplyRules(Font_OpenType_Lookup *lk, Font_OpenType_Context *ctx) {
  long err = loadLookup(lk, ctx);
  return err != 0 ? err : lk->applyRules(lk, ctx);
}
long loadThenSubstitute(Font_OpenType_Lookup *lk, Font_OpenType_Context *ctx) {
  long err = loadLookup(lk, ctx);
  return err != 0 ? err : lk->substitute(lk, ctx);
}
// A lookup whose tables are bad does nothing from then on.
long lookupInert(Font_OpenType_Lookup *, Font_OpenType_Context *) { return 0; }

// The coverage is released both here and in freeCoverageOnly; that is harmless because
// Font_OpenType_freeCoverage nulls the pointer. The reach goes too, since it describes the
// subtables being freed.
void freeSubTables(Font_OpenType_Lookup *lk) {
  Pal_Mem_free(lk->reach);
  lk->reach = nullptr;
  for (int32_t k = static_cast<int32_t>(lk->subtableCount) - 1; k >= 0; k--) {
    Font_OpenType_freeCoverage(&lk->subtables[k].coverage);
    lk->subtables[k].free(&lk->subtables[k]);
  }
  Pal_Mem_free(lk->subtables);
  lk->subtables = nullptr;
  lk->subtableCount = 0;
}

// After a failed run a lookup is read again when memory ran out, and does nothing when its tables are bad.
long lookupFailed(Font_OpenType_Lookup *lk, long err) {
  // The test holds whether memory ran out while reading the lookup or in a later run. The
  // subtables are freed before the loaders are put back, because loadLookup stores a new array
  // over the old pointer. The type fields are cleared so that an extension is recognised afresh.
  if (err == Font_Err_NoMemory && lk->applyRules == lookupApplyRules) {
    freeSubTables(lk);
    lk->type = 0;
    lk->extensionType = 0;
    lk->loadingExtension = 0;
    lk->applyRules = loadThenApplyRules;
    lk->substitute = loadThenSubstitute;
  } else if (err != Font_Err_NoMemory) {
    // The subtables are not freed at this point; they stay with the lookup until freeLookupList
    // releases them.
    lk->applyRules = lk->substitute = lookupInert;
  }
  return err;
}

// A failed lookup may be read again, so the union of the reaches is worked out anew.
long listLookupFailed(Font_OpenType_LookupList *list, Font_OpenType_Lookup *lk, long err) {
  forgetActiveReach(list);
  return lookupFailed(lk, err);
}
long listApplyRules(Font_OpenType_LookupList *list, uint16_t index, Font_OpenType_Context *ctx) {
  // An index beyond the list counts as a lookup that does nothing, not as an error, so references
  // from bad font data end quietly here.
  if (list->loaded != 1 || index >= list->count) return 0;
  Font_OpenType_Lookup *lk = &list->lookups[index];
  long err = lk->applyRules(lk, ctx);
  return err != 0 ? listLookupFailed(list, lk, err) : 0;
}
long listSubstitute(Font_OpenType_LookupList *list, uint16_t index, Font_OpenType_Context *ctx) {
  if (list->loaded != 1 || index >= list->count) return 0;
  Font_OpenType_Lookup *lk = &list->lookups[index];
  long err = lk->substitute(lk, ctx);
  return err != 0 ? listLookupFailed(list, lk, err) : 0;
}
// Font_OpenType_loadLookupList puts listApplyRules in place before it reads, so the call through
// list->applyRules does not come back to this function.
long listLoadThenApplyRules(Font_OpenType_LookupList *list, uint16_t index, Font_OpenType_Context *ctx) {
  long err = Font_OpenType_loadLookupList(list, ctx);
  return err != 0 ? err : list->applyRules(list, index, ctx);
}
long listLoadThenSubstitute(Font_OpenType_LookupList *list, uint16_t index, Font_OpenType_Context *ctx) {
  long err = Font_OpenType_loadLookupList(list, ctx);
  return err != 0 ? err : list->substitute(list, index, ctx);
}

void freeLookupList(Font_OpenType_LookupList *list) {
  // Only state 1 has a lookups array. In state 2 count is already set while lookups is still null,
  // so looping up to count would follow a null pointer.
  for (int32_t i = static_cast<int32_t>(list->loaded == 1 ? list->count : 0) - 1; i >= 0; i--) {
    freeSubTables(&list->lookups[i]);
  }
  Pal_Mem_free(list->lookups);
  list->lookups = nullptr;
  Pal_Mem_free(list->masks);
  list->masks = nullptr;
  forgetActiveReach(list);
  list->count = 0;
  list->loaded = 0;
}

void freeScriptListOp(Font_OpenType_ScriptList *list) { freeScriptList(list); }

// Yields absolute stream positions of the script, feature and lookup lists, with 0 where the
// header gives no offset. Zero must stay zero: adding the table position would turn an absent list
// into one that starts at the header. The minor version in h[1] is not checked.
long readHeader(Font_Object *font, uint64_t position, uint64_t lists[3]) {
  uint16_t h[5];
  long err = Font_OpenType_readUint16s(font, position, 5, h);
  if (err != 0) return err;
  if (h[0] != 1) return Font_Err_LayoutFormat;
  for (int i = 0; i < 3; i++) lists[i] = h[2 + i] != 0 ? position + h[2 + i] : 0;
  return 0;
}

// Only records where the lists lie; their contents are read at first use. A font without the table
// keeps the positions of 0 set at initialisation, which the list readers take as empty.
long loadTableHeader(Font_Object *font, Font_TrueType_Info_Table *info, int table, void *scripts, void *features,
                     void *lookups) {
  if (info->offset[table] == 0 || scripts == nullptr) return 0;
  uint64_t lists[3];
  long err = readHeader(font, info->offset[table], lists);
  if (err != 0) return err;
  static_cast<Font_OpenType_ScriptList *>(scripts)->position = lists[0];
  static_cast<Font_OpenType_FeatureList *>(features)->position = lists[1];
  static_cast<Font_OpenType_LookupList *>(lookups)->position = lists[2];
  return 0;
}

// Saves just the positions, because everything else is read again from them on demand. The order
// of the seven entries is shared with restoreLayout, and a change in one needs the same change in
// the other.
void saveLayout(const Font_TrueType_Info_Table *info, uint64_t positions[Font_Snapshot_LayoutPositions]) {
  const Font_OpenType_LayoutState &l = info->layout;
  void *const lists[Font_Snapshot_LayoutPositions] = {l.gdef,        l.gsubScripts,  l.gsubFeatures, l.gsubLookups,
                                                      l.gposScripts, l.gposFeatures, l.gposLookups};
  positions[0] = lists[0] != nullptr ? static_cast<Font_OpenType_ClassDef *>(lists[0])->position : 0;
  positions[1] = lists[1] != nullptr ? static_cast<Font_OpenType_ScriptList *>(lists[1])->position : 0;
  positions[2] = lists[2] != nullptr ? static_cast<Font_OpenType_FeatureList *>(lists[2])->position : 0;
  positions[3] = lists[3] != nullptr ? static_cast<Font_OpenType_LookupList *>(lists[3])->position : 0;
  positions[4] = lists[4] != nullptr ? static_cast<Font_OpenType_ScriptList *>(lists[4])->position : 0;
  positions[5] = lists[5] != nullptr ? static_cast<Font_OpenType_FeatureList *>(lists[5])->position : 0;
  positions[6] = lists[6] != nullptr ? static_cast<Font_OpenType_LookupList *>(lists[6])->position : 0;
}

// Only sets positions and does not discard anything already read, so it belongs before the first
// use of the lists. Lists that were never allocated are skipped.
void restoreLayout(Font_TrueType_Info_Table *info, const uint64_t positions[Font_Snapshot_LayoutPositions]) {
  Font_OpenType_LayoutState &l = info->layout;
  if (l.gdef != nullptr) static_cast<Font_OpenType_ClassDef *>(l.gdef)->position = positions[0];
  if (l.gsubScripts != nullptr) static_cast<Font_OpenType_ScriptList *>(l.gsubScripts)->position = positions[1];
  if (l.gsubFeatures != nullptr) static_cast<Font_OpenType_FeatureList *>(l.gsubFeatures)->position = positions[2];
  if (l.gsubLookups != nullptr) static_cast<Font_OpenType_LookupList *>(l.gsubLookups)->position = positions[3];
  if (l.gposScripts != nullptr) static_cast<Font_OpenType_ScriptList *>(l.gposScripts)->position = positions[4];
  if (l.gposFeatures != nullptr) static_cast<Font_OpenType_FeatureList *>(l.gposFeatures)->position = positions[5];
  if (l.gposLookups != nullptr) static_cast<Font_OpenType_LookupList *>(l.gposLookups)->position = positions[6];
}

// The entries are matched to the members of Font_TrueType_Layers by position, so their order must
// follow that struct.
const Font_TrueType_Layers kLayers = {
    Font_OpenType_layoutInitialise,
    Font_OpenType_layoutFinalise,
    Font_OpenType_loadGdef,
    Font_OpenType_loadGsub,
    Font_OpenType_loadGpos,
    Font_OpenType_loadCff,
    Font_OpenType_destroyCff,
    Font_OpenType_Cff_getOutline,
    Font_OpenType_Gsub_glyphSubst,
    Font_OpenType_Gdef_glyphClassDef,
    Font_OpenType_Gpos_glyphPosition,
    saveLayout,
    restoreLayout,
};

}  // namespace

// Whether the {start, end, value} records run in ascending order without overlapping, each start at most
// its end. Then the only record that can hold a glyph is the last one starting at or before it, which a
// binary search finds: the backward scan's answer in logarithmic time. Measuring every cell of a large
// sheet asks the kerning classes and coverages of a font for each glyph.
bool OpenType_rangesAscendDisjoint(const uint16_t *records, uint16_t count) {
  for (uint32_t i = 0; i < count; i++) {
    const uint16_t *r = records + 3 * i;
    // r[-2] is the end of the previous record, since records are three values long. Equality also
    // fails: {5,9} followed by {9,12} share glyph 9 and are not disjoint. Counts of 0 and 1 need
    // no neighbour check.
    if (r[0] > r[1] || (i > 0 && r[-2] >= r[0])) return false;
  }
  return true;
}

// The last of the ascending, disjoint records whose start is at or before the glyph, or nullptr.
const uint16_t *OpenType_lastRangeStartingBy(const uint16_t *records, uint16_t count, uint16_t glyph) {
  uint32_t low = 0, high = count;  // records below low start at or before the glyph; from high on, after it
  while (low < high) {
    // For starts 5, 20, 40 and glyph 25: middle 1 has 20 <= 25, so low becomes 2; middle 2 has 40
    // > 25, so high becomes 2. The loop ends and the record before low, the one starting at 20, is
    // returned.
    uint32_t middle = (low + high) / 2;
    if (records[3 * middle] <= glyph) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Low is still 0 when the glyph comes before the first start or there are no records, and then
  // no record precedes it. The caller must still compare the glyph with the record's end.
  return low == 0 ? nullptr : records + 3 * (low - 1);
}

// --- Reading helpers.
long Font_OpenType_readUint16s(Font_Object *font, uint64_t position, uint32_t n, uint16_t *out) {
  if (n == 0) return 0;
  long err = Font_Stream_openFrame(font->context, font->stream, position, 2ull * n);
  if (err == 0) err = Font_Stream_getBlock(font->stream, out, 2ull * n);
  Font_Stream_closeFrame(font->stream);
  if (err != 0) return err;
  auto *b = reinterpret_cast<uint8_t *>(out);
  // Converts in place: both bytes of an element are read before the element is written, and no
  // later element's bytes are touched.
  for (uint32_t i = 0; i < n; i++) out[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  return 0;
}

// Allocates an array the caller owns and releases with Pal_Mem_free. A count of 0 succeeds with a
// null pointer, so callers must go by their count and not take null for a failure; after an error
// the pointer is null as well.
long Font_OpenType_loadUint16s(Font_Object *font, uint64_t position, uint32_t n, uint16_t **out) {
  *out = nullptr;
  if (n == 0) return 0;
  auto *a = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * n));
  if (a == nullptr) return Font_Err_NoMemory;
  long err = Font_OpenType_readUint16s(font, position, n, a);
  if (err != 0) {
    Pal_Mem_free(a);
    return err;
  }
  *out = a;
  return 0;
}

// --- Registry.
int Font_Opentype_register(Font_Opentype_Registry **registry) {
  if (registry == nullptr) return 0;
  if (*registry != nullptr) return 1;
  auto *r = static_cast<Font_Opentype_Registry *>(Pal_Mem_calloc(1, sizeof(Font_Opentype_Registry)));
  if (r == nullptr) return 0;
  r->glyphSubst = Font_OpenType_Gsub_glyphSubst;
  r->glyphPosition = Font_OpenType_Gpos_glyphPosition;
  r->glyphClassDef = Font_OpenType_Gdef_glyphClassDef;
  r->loadGpos = Font_OpenType_loadGpos;
  r->loadGsub = Font_OpenType_loadGsub;
  r->loadGdef = Font_OpenType_loadGdef;
  r->initClassDef = Font_OpenType_Gdef_init;
  r->initScriptList = Font_OpenType_initScriptList;
  r->initFeatureList = Font_OpenType_initFeatureList;
  r->initLookupList = Font_OpenType_initLookupList;
  r->extendGsub = stubExtension;
  r->extendGpos = stubExtension;
  r->loadCff = Font_OpenType_loadCff;
  r->cffGetOutline = Font_OpenType_Cff_getOutline;
  r->destroyCff = Font_OpenType_destroyCff;
  // Null would mean something else: loadSubTable treats a null loader as an unknown type and
  // leaves the subtable inert, while the stub makes a known but unfilled type fail.
  for (auto &s : r->gsub) s = stubSubTable;
  for (auto &s : r->gpos) s = stubSubTable;
  *registry = r;
  return 1;
}

void Font_Opentype_Registry_destroy(Font_Opentype_Registry **registry) {
  if (registry == nullptr) return;
  Pal_Mem_free(*registry);
  *registry = nullptr;
}

// Font_Opentype_register stands first because it creates the registry that the later entries
// receive. The first entry to fail stops the sequence, is reported as out of memory, and keeps the
// layers from being installed.
long Font_OpenType_startUp(Font_Opentype_Registry **registry) {
  int (*const registrations[])(Font_Opentype_Registry **) = {
      Font_Opentype_register,
      Font_Opentype_GsubSingle_register,
      Font_Opentype_GsubMultiple_register,
      Font_Opentype_GsubAlternate_register,
      Font_Opentype_GsubLigature_register,
      Font_Opentype_GsubContext_register,
      Font_Opentype_GsubChainContext_register,
      Font_Opentype_GsubExtend_register,
      Font_Opentype_GsubReverseChainSingle_register,
      Font_Opentype_GposSingle_register,
      Font_Opentype_GposPair_register,
      Font_Opentype_GposCursive_register,
      Font_Opentype_GposMarkToBase_register,
      Font_Opentype_GposMarkToLigature_register,
      Font_Opentype_GposMarkToMark_register,
      Font_Opentype_GposContext_register,
      Font_Opentype_GposChainContext_register,
      Font_Opentype_GposExtend_register,
  };
  for (auto reg : registrations)
    if (!reg(registry)) return Font_Err_NoMemory;
  Font_TrueType_installLayers(&kLayers);
  return 0;
}

// Returns null when any link from the font to its context's font state is missing; loadLookup
// turns that into an unregistered error.
const Font_Opentype_Registry *Font_OpenType_registry(const Font_Object *font) {
  if (font == nullptr || font->context == nullptr || font->context->font == nullptr) return nullptr;
  return font->context->font->opentypeRegistry;
}

// --- Per-font state.
namespace {

// The layout lists of one font, made in one block.
struct LayoutLists {
  // Must stay the first member: Font_OpenType_layoutFinalise frees the whole block through the
  // pointer to it.
  Font_OpenType_ClassDef gdef;
  Font_OpenType_ScriptList gsubScripts;
  Font_OpenType_FeatureList gsubFeatures;
  Font_OpenType_LookupList gsubLookups;
  Font_OpenType_ScriptList gposScripts;
  Font_OpenType_FeatureList gposFeatures;
  Font_OpenType_LookupList gposLookups;
};

}  // namespace

// Points the layout state at the members of one zeroed block and initialises each of them. Nothing
// is read from the font yet; the header loaders later fill in the positions.
long Font_OpenType_layoutInitialise(Font_TrueType_Info_Table *info) {
  Font_OpenType_LayoutState &l = layout(info);
  auto *lists = static_cast<LayoutLists *>(Pal_Mem_calloc(1, sizeof(LayoutLists)));
  if (lists == nullptr) {
    // Clearing the state leaves null pointers, which the header loaders, queries and finaliser
    // here all test for, so a font without layout lists can still be used and destroyed.
    l = Font_OpenType_LayoutState{};
    return Font_Err_NoMemory;
  }
  l.gdef = &lists->gdef;
  l.gdefMarks = nullptr;
  l.gsubScripts = &lists->gsubScripts;
  l.gsubFeatures = &lists->gsubFeatures;
  l.gsubLookups = &lists->gsubLookups;
  l.gposScripts = &lists->gposScripts;
  l.gposFeatures = &lists->gposFeatures;
  l.gposLookups = &lists->gposLookups;
  Font_OpenType_Gdef_init(&lists->gdef);
  Font_OpenType_initScriptList(&lists->gsubScripts);
  Font_OpenType_initFeatureList(&lists->gsubFeatures);
  Font_OpenType_initLookupList(&lists->gsubLookups, Font_OpenType_KindGsub);
  Font_OpenType_initScriptList(&lists->gposScripts);
  Font_OpenType_initFeatureList(&lists->gposFeatures);
  Font_OpenType_initLookupList(&lists->gposLookups, Font_OpenType_KindGpos);
  return 0;
}

// Each list first releases what it owns through its own free function, and only then does the
// block holding them go. The state is cleared at the end, so a second call finds null pointers and
// does nothing.
void Font_OpenType_layoutFinalise(Font_TrueType_Info_Table *info) {
  Font_OpenType_LayoutState &l = layout(info);
  if (auto *c = static_cast<Font_OpenType_ClassDef *>(l.gdef)) c->free(c);
  Pal_Mem_free(l.gdefMarks);
  for (void *p : {l.gsubScripts, l.gposScripts})
    if (auto *s = static_cast<Font_OpenType_ScriptList *>(p)) s->free(s);
  for (void *p : {l.gsubFeatures, l.gposFeatures})
    if (auto *f = static_cast<Font_OpenType_FeatureList *>(p)) f->free(f);
  for (void *p : {l.gsubLookups, l.gposLookups})
    if (auto *k = static_cast<Font_OpenType_LookupList *>(p)) k->free(k);
  // The lists are members of one block, which starts with the glyph classes.
  Pal_Mem_free(l.gdef);
  l = Font_OpenType_LayoutState{};
}

// --- Headers.
long Font_OpenType_loadGsub(Font_Object *font, Font_TrueType_Info_Table *info) {
  Font_OpenType_LayoutState &l = layout(info);
  return loadTableHeader(font, info, Font_Tag_GSUB, l.gsubScripts, l.gsubFeatures, l.gsubLookups);
}

long Font_OpenType_loadGpos(Font_Object *font, Font_TrueType_Info_Table *info) {
  Font_OpenType_LayoutState &l = layout(info);
  return loadTableHeader(font, info, Font_Tag_GPOS, l.gposScripts, l.gposFeatures, l.gposLookups);
}

long Font_OpenType_loadGdef(Font_Object *font, Font_TrueType_Info_Table *info) {
  auto *c = static_cast<Font_OpenType_ClassDef *>(layout(info).gdef);
  if (info->offset[Font_Tag_GDEF] == 0 || c == nullptr) return 0;
  // Two version fields, then four offsets, of which h[2] leads to the glyph classes. The offset
  // counts from the start of the table and is turned into an absolute position.
  uint16_t h[6];
  long err = Font_OpenType_readUint16s(font, info->offset[Font_Tag_GDEF], 6, h);
  if (err != 0) return err;
  if (h[0] != 1) return Font_Err_LayoutFormat;
  // Of AttachList, LigCaretList and MarkAttachClassDef nothing is used.
  c->position = h[2] != 0 ? info->offset[Font_Tag_GDEF] + h[2] : 0;
  return 0;
}

long Font_OpenType_Gdef_glyphClassDef(Font_Object *font, uint16_t glyph, int32_t *glyphClass) {
  *glyphClass = 0;
  Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  auto *c = info != nullptr ? static_cast<Font_OpenType_ClassDef *>(info->layout.gdef) : nullptr;
  if (c == nullptr) return 0;
  uint16_t v = 0;
  // The class is stored even when find fails; loadThenFind sets it to 0 in that case, so the
  // caller gets class 0 along with the error.
  long err = c->find(font, c, glyph, &v);
  *glyphClass = v;
  return err;
}

// Returns one bit per glyph below Font_OpenType_ReachGlyphs, set for marks, or null when the
// caller must ask glyph by glyph. The array is built once and belongs to the layout state, which
// frees it in Font_OpenType_layoutFinalise, so callers must not free it.
const uint64_t *Font_OpenType_Gdef_markBits(Font_Object *font) {
  Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  auto *c = info != nullptr ? static_cast<Font_OpenType_ClassDef *>(info->layout.gdef) : nullptr;
  if (c == nullptr) return nullptr;
  if (info->layout.gdefMarks != nullptr) return info->layout.gdefMarks;
  // Until the first query reads the classes (which may fail), each glyph is asked on its own.
  if (c->find == loadThenFind) return nullptr;
  constexpr size_t kWords = Font_OpenType_ReachGlyphs / 64;
  auto *bits = static_cast<uint64_t *>(Pal_Mem_calloc(kWords, sizeof(uint64_t)));
  if (bits == nullptr) return nullptr;
  for (uint32_t g = 0; g < Font_OpenType_ReachGlyphs; g++) {
    uint16_t v = 0;
    // A class definition once read answers every glyph.
    if (c->find(font, c, static_cast<uint16_t>(g), &v) == 0 && v == Font_OpenType_ClassMark)
      bits[g >> 6] |= uint64_t{1} << (g & 63);
  }
  info->layout.gdefMarks = bits;
  return bits;
}

void Font_OpenType_Gdef_init(Font_OpenType_ClassDef *classDef) {
  classDef->position = 0;
  classDef->count = 0;
  classDef->data = nullptr;
  classDef->find = loadThenFind;
  classDef->free = freeNothing;
}

// --- Coverage.
void Font_OpenType_initCoverage(Font_OpenType_Coverage *coverage) {
  coverage->count = 0;
  coverage->data = nullptr;
  coverage->find = coverNothing;
}

// Drops earlier data first, so loading twice does not leak. Until the new data is in place find
// stays coverNothing, so a failed or empty coverage covers no glyph.
long Font_OpenType_loadCoverage(Font_Object *font, Font_OpenType_Coverage *coverage) {
  Font_OpenType_freeCoverage(coverage);
  uint16_t h[2];
  long err = Font_OpenType_readUint16s(font, coverage->position, 2, h);
  if (err != 0) return err;
  if (h[0] != 1 && h[0] != 2) return Font_Err_LayoutFormat;
  if (h[1] == 0) return 0;
  // Format 1 stores one value per glyph and format 2 three per range, while count holds glyphs or
  // ranges accordingly. Both layouts start 4 bytes in, after the format and the count.
  err = Font_OpenType_loadUint16s(font, coverage->position + 4, h[0] == 1 ? h[1] : 3u * h[1], &coverage->data);
  if (err != 0) return err;
  coverage->count = h[1];
  if (h[0] == 2) {
    coverage->find =
        OpenType_rangesAscendDisjoint(coverage->data, coverage->count) ? coverRangesAscending : coverRanges;
  } else {
    coverage->find = h[1] == 1 ? coverOne : coverSorted;
  }
  return 0;
}

void Font_OpenType_freeCoverage(Font_OpenType_Coverage *coverage) {
  if (coverage == nullptr) return;
  Pal_Mem_free(coverage->data);
  coverage->data = nullptr;
  coverage->count = 0;
  coverage->find = coverNothing;
}

// --- Lists.
void Font_OpenType_initScriptList(Font_OpenType_ScriptList *list) {
  list->position = 0;
  list->count = 0;
  list->scripts = nullptr;
  list->process = loadThenRunScriptList;
  list->free = freeScriptListOp;
}

void Font_OpenType_initFeatureList(Font_OpenType_FeatureList *list) {
  list->position = 0;
  list->count = 0;
  list->features = nullptr;
  list->query = loadThenAnswerFeatures;
  list->free = freeFeatureList;
}

// Sets each field that the loading and freeing code tests, and installs the loaders that read the
// list at first use. It releases nothing, so calling it on a list that still owns arrays would
// lose them.
void Font_OpenType_initLookupList(Font_OpenType_LookupList *list, int32_t kind) {
  list->position = 0;
  list->kind = kind;
  list->count = 0;
  list->loaded = 0;
  list->lookups = nullptr;
  list->applyRules = listLoadThenApplyRules;
  list->substitute = listLoadThenSubstitute;
  list->free = freeLookupList;
  list->masks = nullptr;
  list->activeReach = nullptr;
  list->activeReachKnown = 0;
}

// Lets a caller skip a run that no flagged lookup can act at. False is the cautious answer, given
// whenever the union is missing or a glyph has no bit in it; true for an empty run. Glyph 130 is
// tested at bit 2 of word 2.
bool Font_OpenType_reachesNone(const Font_OpenType_LookupList *list, const uint16_t *glyphs, int64_t count) {
  if (list == nullptr || list->activeReach == nullptr || list->masks == nullptr || list->loaded != 1) return false;
  for (int64_t i = 0; i < count; i++) {
    uint16_t g = glyphs[i];
    if (g >= Font_OpenType_ReachGlyphs || (list->activeReach[g >> 6] >> (g & 63) & 1) != 0) return false;
  }
  return true;
}

long Font_OpenType_loadLookupList(Font_OpenType_LookupList *list, Font_OpenType_Context *context) {
  // Only state 1 means that the list has been read. State 2, set by runLangSys, falls through, and
  // the count it stored is cleared and read again.
  if (list->loaded == 1) return 0;
  list->applyRules = listApplyRules;
  list->substitute = listSubstitute;
  list->count = 0;
  // Marked as loaded before the read, with a count of 0, so a malformed list fails once and from
  // then on behaves as a list without lookups.
  list->loaded = 1;
  if (list->position == 0) return 0;
  uint16_t count = 0;
  long err = Font_OpenType_readUint16s(context->font, list->position, 1, &count);
  uint16_t *offsets = nullptr;
  if (err == 0) err = Font_OpenType_loadUint16s(context->font, list->position + 2, count, &offsets);
  if (err == 0 && count > 0) {
    list->lookups = static_cast<Font_OpenType_Lookup *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_Lookup)));
    if (list->lookups == nullptr) err = Font_Err_NoMemory;
  }
  if (err != 0) {
    Pal_Mem_free(offsets);
    // Out of memory leaves the list to be read again.
    if (err == Font_Err_NoMemory) Font_OpenType_initLookupList(list, list->kind);
    return err;
  }
  // Only position and kind are known at this stage. Each lookup gets its loaders and is read when
  // it is first applied, so lookups no feature selects cost no reading.
  for (uint32_t i = 0; i < count; i++) {
    Font_OpenType_Lookup &lk = list->lookups[i];
    lk.position = list->position + offsets[i];
    lk.kind = list->kind;
    lk.exclusionMask = Font_OpenType_ExclusionStart;
    lk.applyRules = loadThenApplyRules;
    lk.substitute = loadThenSubstitute;
  }
  Pal_Mem_free(offsets);
  list->count = count;
  return 0;
}

// The masks follow from the tag alone, which never changes once the list is read: they are decided at the first
// call and kept (`loaded` 2 when there are no lookup indices to read), so the language systems of every run
// do not search the tag tables again.
long Font_OpenType_loadFeature(Font_OpenType_Feature *feature, Font_OpenType_Context *context) {
  if (feature->loaded != 0) return 0;
  feature->positionMask = Font_OpenType_featurePositionMask(feature->tag);
  feature->exclusionMask = Font_OpenType_featureTagMask(feature->tag);
  // A feature that applies at no joining position never needs its indices. lookupCount stays 0, so
  // runLangSys finds nothing to flag for it.
  if (feature->positionMask == 0 || feature->position == 0) {
    feature->loaded = 2;
    return 0;
  }
  feature->loaded = 1;
  uint16_t h[2];
  long err = Font_OpenType_readUint16s(context->font, feature->position, 2, h);
  if (err == 0) err = Font_OpenType_loadUint16s(context->font, feature->position + 4, h[1], &feature->lookupIndices);
  // Back to 0 so that the next run tries again. After any other error loaded stays 1 with a
  // lookupCount of 0: the error is reported once and the feature names no lookups afterwards.
  if (err == Font_Err_NoMemory) feature->loaded = 0;
  if (err != 0) return err;
  feature->lookupCount = h[1];
  return 0;
}

// Gives the exclusion mask for a feature tag. Tags not listed get 0, which is the smallest value
// and therefore wins in runLangSys over any other feature naming the same lookup.
uint32_t Font_OpenType_featureTagMask(uint32_t t) {
  if (t == tag("rphf")) return 0x1E00;
  if (t == tag("blwf")) return 0x1C00;
  if (t == tag("half")) return 0x1800;
  if (t == tag("pstf")) return 0x1000;
  if (t == tag("init") || t == tag("dist") || t == tag("junk")) return 0x1F00;
  return 0;
}

// Gives the joining positions at which a feature applies, one bit each: 1 for "init", 2 for
// "medi", 4 for "fina" and 8 for "isol". Zero switches the feature off, and
// Font_OpenType_loadFeature then does not even read its lookups.
uint8_t Font_OpenType_featurePositionMask(uint32_t t) {
  static constexpr uint32_t kNever[] = {
      tag("aalt"), tag("afrc"), tag("c2pc"), tag("c2sc"), tag("calt"), tag("case"), tag("cpct"), tag("cpsp"),
      tag("cswh"), tag("curs"), tag("dist"), tag("dlig"), tag("dnom"), tag("expt"), tag("falt"), tag("frac"),
      tag("fwid"), tag("halt"), tag("hist"), tag("hkna"), tag("hlig"), tag("hngl"), tag("hojo"), tag("hwid"),
      tag("jalt"), tag("jp04"), tag("jp78"), tag("jp83"), tag("jp90"), tag("kern"), tag("lnum"), tag("mgrk"),
      tag("nalt"), tag("nlck"), tag("numr"), tag("onum"), tag("ordn"), tag("ornm"), tag("palt"), tag("pcap"),
      tag("pkna"), tag("pnum"), tag("pwid"), tag("qwid"), tag("ruby"), tag("salt"), tag("sinf"), tag("smcp"),
      tag("smpl"), tag("subs"), tag("sups"), tag("swsh"), tag("titl"), tag("tnam"), tag("tnum"), tag("trad"),
      tag("twid"), tag("unic"), tag("valt"), tag("vert"), tag("vhal"), tag("vkna"), tag("vkrn"), tag("vpal"),
      tag("vrt2"), tag("zero")};
  if (t >= 0x63763031 && t <= 0x63763939) return 0;  // cv01 to cv99
  for (uint32_t n : kNever)
    if (t == n) return 0;
  if (t == tag("init")) return 1;
  if (t == tag("medi")) return 2;
  if (t == tag("fina")) return 4;
  if (t == tag("isol")) return 8;
  // 15 is 1 + 2 + 4 + 8, all four positions, so a tag found in none of the lists above, such as
  // "liga", applies everywhere. A new feature that should stay off therefore has to be added to
  // kNever.
  return 15;
}
