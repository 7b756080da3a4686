// Font matching: family scores, closest equivalents through the alias table, fallbacks and priming.
#include "font/font_match.h"

#include <cstring>

#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_local.h"
#include "font/font_metrics.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "pal/context.h"
#include "pal/locale.h"
#include "pal/mem.h"

namespace {

// The name terms lie far enough apart that attributes cannot bridge them. Font_Match_scoreAttrs
// gives at most 240 + 15 + 3840 = 4095 and the metric-only penalty adds 15, so a named font scores
// at most 4110, a "lang-" match starts at 491520 and no match at 983040. All stay below
// kStartScore, 1048575.
constexpr int32_t kNoMatch = 0xF0000;
constexpr int32_t kLangMatch = 0x78000;
constexpr int32_t kStartScore = 0xFFFFF;
// Three weight steps of 256 each. Under this limit a font must carry the name with a term of 0 and
// lie close in weight; a "lang-" match, at 0x78000 or more, does not pass on its raw score.
constexpr int32_t kBoldThreshold = 768;
constexpr int32_t kMetricOnlyPenalty = 15;
constexpr int32_t kExactBonus = 0x3C000;
constexpr const char *kEmbeddedPrefix = "vorlixEmbedded";

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged. The index and the
// linear scan must fold alike, or they would pick different fonts for one name.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes lengths because the names compared are often slices of a colon- or comma-separated list,
// with no terminator of their own.
bool equalsNoCase(const char *a, size_t an, const char *b, size_t bn) {
  if (an != bn) return false;
  for (size_t i = 0; i < an; i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Case-sensitive, unlike the name comparison: a request written "LANG-ja_jp" can equal a listed
// "lang-ja_jp" but gets the term 0, not kLangMatch.
bool startsWith(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool isBold(int32_t attributes) { return (attributes & Font_Attr_WeightMask) >= 5; }

bool isMetricOnly(const Font_Object *f) { return f->kind == Font_Kind_Altered || f->kind == Font_Kind_MetricAlias; }

// The family term of a font for a name: 0 exact, 0x78000 a "lang-" family, 0xF0000 none.
int32_t familyTerm(const Font_Object *font, const char *name, size_t n) {
  if (font->names == nullptr || font->names[0] == '\0' || n == 0) return kNoMatch;
  // Walks the colon-separated names: in "Foo:Bar" a request for "bar" fails on the first slice and
  // matches the second. An empty slice cannot match, as n is above 0 here.
  for (const char *p = font->names; p != nullptr && *p != '\0';) {
    const char *end = strchr(p, ':');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    if (equalsNoCase(p, len, name, n)) return startsWith(name, "lang-") ? kLangMatch : 0;
    p = end != nullptr ? end + 1 : nullptr;
  }
  return kNoMatch;
}

// Lower is better. A font that carries the name, is three weight steps off and is metric-only
// scores 0 + 768 + 15 = 783, so the penalty mostly settles near ties in favour of a font of
// another kind.
int32_t scoreOf(const Font_Object *f, int32_t term, int32_t attributes) {
  return term + Font_Match_scoreAttrs(f, attributes) + (isMetricOnly(f) ? kMetricOnlyPenalty : 0);
}

}  // namespace

// One family name of one font: the folded name is arena[offset, offset + length); next is the posting of
// the next font carrying the same name (-1 none), so that each chain runs in library order.
struct Font_Match_Posting {
  // An offset, not a pointer, since the arena may move when it grows.
  uint32_t offset;
  uint32_t length;
  // Kept so that a probe can reject most other names without reading the arena, and so that
  // growing the table needs no rehashing of names.
  uint32_t hash;
  // A position in the library's fonts array, so an indexed font has to keep its place for as long
  // as the index is used.
  int32_t font;
  int32_t next;
};

// Belongs to the library through its matchIndex field and refers to fonts only by position,
// holding no references. Zeroed memory is a valid empty index, which indexOf relies on when it
// allocates one.
struct Font_Match_Index {
  uint32_t renames;   // the library's count of renames when the index was made
  int32_t fontCount;  // the library fonts indexed so far
  char *arena;
  size_t arenaUsed, arenaCapacity;
  Font_Match_Posting *postings;
  int32_t postingCount, postingCapacity;
  // Open-addressed heads and tails of the chains by hash of the folded name (slotCount a power of two;
  // -1 empty).
  int32_t *heads;
  // Meaningful only where the same slot of heads is not -1; the other entries are left unset.
  int32_t *tails;
  // slotsUsed counts distinct folded names, not postings: ten fonts sharing one name use one slot.
  uint32_t slotCount, slotsUsed;
  // The first font of each distinct attribute word and metric-only flag, in library order: a name that no
  // font carries scores every font by its attributes alone, and only these can be the first best.
  int32_t *firstOfKind;
  int32_t kindCount;
  uint8_t *kindSeen;
};

// Frees the index alone. The caller must clear the library's matchIndex itself, as indexOf does.
// It also runs on an index whose extension failed midway.
void Font_Match_Index_destroy(Font_Match_Index *index) {
  if (index == nullptr) return;
  Pal_Mem_free(index->arena);
  Pal_Mem_free(index->postings);
  Pal_Mem_free(index->heads);
  Pal_Mem_free(index->tails);
  Pal_Mem_free(index->firstOfKind);
  Pal_Mem_free(index->kindSeen);
  Pal_Mem_free(index);
}

namespace {

// The attribute bits that scoring reads, with the metric-only flag above them; at most this many kinds.
constexpr int32_t kKindBits = 13;
constexpr int32_t kKinds = 1 << kKindBits;

// Two fonts of one kind get equal scores for any request that neither carries by name. A
// metric-only font with attributes 0x415 is kind 0x1415. The mask must cover every bit
// Font_Match_scoreAttrs reads, or fonts that score differently would share a kind and one would
// never be considered.
int32_t kindOf(const Font_Object *f) { return (f->styleAttributes & 0xFFF) | (isMetricOnly(f) ? 0x1000 : 0); }

// The 32-bit FNV-1a hash, with unsigned wraparound intended. It must be given folded bytes, since
// names differing only in case have to land in one chain.
uint32_t hashOf(const char *folded, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) {
    h ^= static_cast<uint8_t>(folded[i]);
    h *= 16777619u;
  }
  return h;
}

// The slot of the chain for a folded name: its own, or the empty one where it would go.
uint32_t slotFor(const Font_Match_Index *index, const char *folded, size_t n, uint32_t hash) {
  // The mask replaces a modulo only because slotCount is a power of two. With 16 slots a hash of
  // 0x2F starts at slot 15, and the linear probe goes on at slot 0.
  uint32_t mask = index->slotCount - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    int32_t head = index->heads[i];
    // An empty slot ends the search. Slots are never emptied again within one table, so a probe
    // cannot stop short of a name stored further on.
    if (head < 0) return i;
    const Font_Match_Posting &p = index->postings[head];
    if (p.hash == hash && p.length == n && memcmp(index->arena + p.offset, folded, n) == 0) return i;
  }
}

// On failure the array and its capacity are left as they were, so the caller can still free the
// index normally.
template <class T>
bool reserve(T **array, size_t *capacity, size_t wanted) {
  if (wanted <= *capacity) return true;
  // Doubles, or jumps straight to the need when that is larger: from 100, a need of 120 gives 200
  // and a need of 500 gives 500.
  size_t grown = *capacity * 2 > wanted ? *capacity * 2 : wanted;
  auto *bigger = static_cast<T *>(Pal_Mem_realloc(*array, sizeof(T) * grown));
  if (bigger == nullptr) return false;
  *array = bigger;
  *capacity = grown;
  return true;
}

// Room for the chains of names more names: at most half the slots in use keeps the probes short.
bool reserveSlots(Font_Match_Index *index, size_t names) {
  // names may count duplicates, so this can reserve too much but not too little. With 10 slots
  // used and 30 names coming, 80 are wanted and 16 doubles up to 128.
  size_t wanted = 2 * (index->slotsUsed + names);
  if (wanted <= index->slotCount) return true;
  uint32_t count = index->slotCount > 0 ? index->slotCount : 16;
  while (count < wanted) count *= 2;
  // Fresh tables rather than a realloc: a slot depends on the mask, so each chain may have to
  // move. The old tables stay in place until both allocations have succeeded.
  auto *heads = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * count));
  auto *tails = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * count));
  if (heads == nullptr || tails == nullptr) {
    Pal_Mem_free(heads);
    Pal_Mem_free(tails);
    return false;
  }
  for (uint32_t i = 0; i < count; i++) heads[i] = -1;
  // A shallow copy that lets slotFor probe the new heads while reading the same postings and
  // arena. It owns nothing and must not be destroyed.
  Font_Match_Index grown = *index;
  grown.heads = heads;
  grown.slotCount = count;
  for (uint32_t i = 0; i < index->slotCount; i++) {
    int32_t head = index->heads[i];
    if (head < 0) continue;
    const Font_Match_Posting &p = index->postings[head];
    // The names in the old table are distinct, so this yields an empty slot. Only the head and
    // tail move; the links between postings are positions and stay valid.
    uint32_t slot = slotFor(&grown, index->arena + p.offset, p.length, p.hash);
    heads[slot] = head;
    tails[slot] = index->tails[i];
  }
  Pal_Mem_free(index->heads);
  Pal_Mem_free(index->tails);
  index->heads = heads;
  index->tails = tails;
  index->slotCount = count;
  return true;
}

// Adds the library fonts from the first not yet indexed on; false when memory runs out.
bool extendIndex(Font_Match_Index *index, const Font_Local *lib) {
  // A first pass sizes everything, so that the second pass needs no allocation and cannot fail
  // halfway. The counts are upper bounds: "a:b:c" gives 5 bytes and 3 names, though only 3 bytes
  // get stored.
  size_t bytes = 0, names = 0;
  for (int32_t i = index->fontCount; i < lib->fontCount; i++) {
    const char *n = lib->fonts[i].font->names;
    if (n == nullptr) continue;
    for (const char *p = n; *p != '\0'; p++) names += *p == ':';
    bytes += strlen(n);
    names++;
  }
  size_t arenaCapacity = index->arenaCapacity, postingCapacity = static_cast<size_t>(index->postingCapacity);
  bool room = reserve(&index->arena, &arenaCapacity, index->arenaUsed + bytes + 1) &&
              reserve(&index->postings, &postingCapacity, static_cast<size_t>(index->postingCount) + names + 1) &&
              reserveSlots(index, names);
  // Written back even when a later reservation failed, because the arrays before it have already
  // grown.
  index->arenaCapacity = arenaCapacity;
  index->postingCapacity = static_cast<int32_t>(postingCapacity);
  if (room && index->kindSeen == nullptr) {
    index->kindSeen = static_cast<uint8_t *>(Pal_Mem_calloc(kKinds, 1));
    index->firstOfKind = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * kKinds));
    room = index->kindSeen != nullptr && index->firstOfKind != nullptr;
  }
  if (!room) return false;
  for (int32_t i = index->fontCount; i < lib->fontCount; i++) {
    const Font_Object *f = lib->fonts[i].font;
    // Recorded before the names are looked at, so a font without names can still be chosen by its
    // attributes.
    int32_t kind = kindOf(f);
    if (!index->kindSeen[kind]) {
      index->kindSeen[kind] = 1;
      index->firstOfKind[index->kindCount++] = i;
    }
    if (f->names == nullptr) continue;
    for (const char *p = f->names; *p != '\0';) {
      const char *end = strchr(p, ':');
      size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
      // An empty name matches no request.
      if (len > 0) {
        // The folded name is written into the free end of the arena, but arenaUsed moves on only
        // if a posting is added. A repeated name is simply overwritten by the next one.
        char *folded = index->arena + index->arenaUsed;
        for (size_t k = 0; k < len; k++) folded[k] = lower(p[k]);
        uint32_t hash = hashOf(folded, len);
        uint32_t slot = slotFor(index, folded, len, hash);
        int32_t at = index->postingCount;
        int32_t head = index->heads[slot];
        // A font carrying a name twice counts once, at its first place.
        if (head < 0 || index->postings[index->tails[slot]].font != i) {
          index->postings[index->postingCount++] = {static_cast<uint32_t>(index->arenaUsed),
                                                    static_cast<uint32_t>(len), hash, i, -1};
          index->arenaUsed += len;
          if (head < 0) {
            index->heads[slot] = at;
            index->slotsUsed++;
          } else {
            index->postings[index->tails[slot]].next = at;
          }
          index->tails[slot] = at;
        }
      }
      if (end == nullptr) break;
      p = end + 1;
    }
  }
  index->fontCount = lib->fontCount;
  return true;
}

// The library's index as it stands, or NULL when memory runs out: fonts added since it was made extend it,
// fonts renamed since make it anew.
const Font_Match_Index *indexOf(Font_Local *lib) {
  Font_Match_Index *index = lib->matchIndex;
  // A rename is noticed only through the library's count, since the index keeps its own folded
  // copies of the names. A shrunken library also forces a rebuild, as postings could point past
  // its end.
  if (index != nullptr && (index->renames != lib->renames || index->fontCount > lib->fontCount)) {
    Font_Match_Index_destroy(index);
    index = lib->matchIndex = nullptr;
  }
  if (index == nullptr) {
    index = static_cast<Font_Match_Index *>(Pal_Mem_calloc(1, sizeof(Font_Match_Index)));
    if (index == nullptr) return nullptr;
    index->renames = lib->renames;
    lib->matchIndex = index;
  }
  // A failed extension discards the whole index, so no caller sees a partial one.
  // closestFontObject then scans instead, and the next call tries to build it again.
  if (index->fontCount < lib->fontCount && !extendIndex(index, lib)) {
    Font_Match_Index_destroy(index);
    lib->matchIndex = nullptr;
    return nullptr;
  }
  return index;
}

// The best font by scanning every library font, for when the index cannot be had.
void scanLibrary(const Font_Local *lib, const char *name, size_t n, int32_t attributes, Font_Object **font,
                 int32_t *score) {
  // Must choose as the indexed path does: the strict comparison keeps the earliest of equally good
  // fonts.
  for (int32_t i = 0; i < lib->fontCount; i++) {
    Font_Object *f = lib->fonts[i].font;
    if ((attributes & Font_Attr_NoMetricOnly) && isMetricOnly(f)) continue;
    int32_t s = scoreOf(f, familyTerm(f, name, n), attributes);
    if (*font == nullptr || s < *score) {
      *font = f;
      *score = s;
    }
  }
}

// The first library font with the lowest score for the name: a font carrying the name beats every font that
// does not, so the fonts carrying it decide when there are any, and the attributes alone otherwise.
long closestFontObject(Font_State *state, const char *name, size_t n, int32_t attributes, Font_Object **font,
                       int32_t *score) {
  *font = nullptr;
  *score = kStartScore;
  // Names with this prefix are looked up among the embedded fonts alone, without regard to the
  // attributes. A miss leaves the font null and still returns 0, with no fall back to the library.
  if (n >= strlen(kEmbeddedPrefix) && strncmp(name, kEmbeddedPrefix, strlen(kEmbeddedPrefix)) == 0) {
    // The name may be a slice of a longer list, so it is copied to get a terminator, cut at
    // Font_NamesMax bytes.
    char key[Font_NamesMax + 1];
    size_t k = n < Font_NamesMax ? n : Font_NamesMax;
    memcpy(key, name, k);
    key[k] = '\0';
    int32_t s = kStartScore;
    Font_Object *f = Font_Embedded_Fonts_match(state->embedded, key, &s);
    if (f != nullptr) {
      *font = f;
      *score = s;
    }
    return 0;
  }
  Font_Local *lib = state->local;
  // An error rather than a miss: it ends the whole of Font_Match_create instead of moving on to
  // the next step.
  if (lib == nullptr || lib->fontCount == 0) return Font_Err_EmptyLibrary;
  // A name longer than any the index folds is looked for the slow way.
  const Font_Match_Index *index = n <= Font_NamesMax ? indexOf(lib) : nullptr;
  if (index == nullptr) {
    scanLibrary(lib, name, n, attributes, font, score);
    return 0;
  }
  bool skipMetricOnly = (attributes & Font_Attr_NoMetricOnly) != 0;
  if (n > 0) {
    // Fits without a check, because longer names have already gone to scanLibrary.
    char folded[Font_NamesMax];
    for (size_t k = 0; k < n; k++) folded[k] = lower(name[k]);
    int32_t term = startsWith(name, "lang-") ? kLangMatch : 0;
    for (int32_t at = index->heads[slotFor(index, folded, n, hashOf(folded, n))]; at >= 0; at = index->postings[at].next) {
      Font_Object *f = lib->fonts[index->postings[at].font].font;
      if (skipMetricOnly && isMetricOnly(f)) continue;
      int32_t s = scoreOf(f, term, attributes);
      if (*font == nullptr || s < *score) {
        *font = f;
        *score = s;
      }
    }
    // When every font carrying the name was skipped as metric-only, the search goes on by
    // attributes, just as the scan would.
    if (*font != nullptr) return 0;
  }
  for (int32_t k = 0; k < index->kindCount; k++) {
    Font_Object *f = lib->fonts[index->firstOfKind[k]].font;
    if (skipMetricOnly && isMetricOnly(f)) continue;
    // Scored with kNoMatch, so the result is 0xF0000 or more and callers can tell that no name
    // matched.
    int32_t s = scoreOf(f, kNoMatch, attributes);
    if (*font == nullptr || s < *score) {
      *font = f;
      *score = s;
    }
  }
  return 0;
}

// The first alias whose source equals the name without regard to case wins; later duplicates are
// not reached.
const Font_Local_Alias *findAlias(const Font_Local *lib, const char *name, size_t n) {
  for (int32_t i = 0; i < lib->aliasCount; i++) {
    const char *from = lib->aliases[i].from;
    if (equalsNoCase(from, strlen(from), name, n)) return &lib->aliases[i];
  }
  return nullptr;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Calls fn(name, length) for each comma-separated alternative of a to list, trimmed; stops when fn says so.
template <class Fn>
long eachAlternative(const char *list, Fn fn) {
  // "Foo , Bar" yields "Foo" and then "Bar". An empty alternative is still passed on, with length
  // 0. An error from fn ends the walk and is returned.
  for (const char *p = list; p != nullptr;) {
    const char *end = strchr(p, ',');
    const char *e = end != nullptr ? end : p + strlen(p);
    const char *b = p;
    while (b < e && isSpace(*b)) b++;
    while (e > b && isSpace(e[-1])) e--;
    bool more = true;
    long err = fn(b, static_cast<size_t>(e - b), &more);
    if (err != 0 || !more) return err;
    p = end != nullptr ? end + 1 : nullptr;
  }
  return 0;
}

long closestEquivalent(Font_State *state, const char *name, size_t n, int32_t attributes, Font_Object **font,
                       int32_t *score) {
  *font = nullptr;
  *score = kStartScore;
  int32_t limit = kNoMatch;
  // For the heavier weights the name itself competes first, because Font_Match_create may have
  // turned its font down for the weight alone. For the others the name's own font would already
  // have been accepted, so only the alias counts.
  if ((attributes & Font_Attr_WeightMask) > 4) {
    long err = closestFontObject(state, name, n, attributes, font, score);
    if (err != 0) return err;
    limit = kBoldThreshold;
  }
  const Font_Local_Alias *alias = state->local != nullptr ? findAlias(state->local, name, n) : nullptr;
  if (alias != nullptr) {
    long err = eachAlternative(alias->to, [&](const char *alt, size_t len, bool *more) -> long {
      // Alternatives are tried in order until one is good enough: any name match for the lighter
      // weights, a score below 768 for the heavier ones.
      if (*font != nullptr && *score < limit) {
        *more = false;
        return 0;
      }
      Font_Object *f = nullptr;
      int32_t s = kStartScore;
      long e = closestFontObject(state, alt, len, attributes, &f, &s);
      if (e != 0) return e;
      // The new score is raised for the comparison, but the raw one is stored. With 1024 in hand,
      // a later exact alternative scoring 0 compares as 245760 and loses, so the earlier
      // alternative stands. Against a "lang-" font at 491520 it wins.
      int32_t compared = s < 0x10000 ? s + kExactBonus : s;
      if (f != nullptr && (*font == nullptr || compared < *score)) {
        *font = f;
        *score = s;
      }
      return 0;
    });
    if (err != 0) return err;
  }
  // Any font found by name, even a "lang-" one or one far off in weight, becomes a perfect score
  // and passes both thresholds of Font_Match_create. Scores from 0xF0000 up stay and are rejected
  // there.
  if (*font != nullptr && *score <= 0xEFFFF) *score = 0;
  return 0;
}

// The last resort: the preferred language set by Font_Match_prime, else the "*" alias, else
// "sans-serif". The score is forced to 0, so the caller accepts whatever font comes back, even one
// matched by attributes alone.
long anyFontObject(Font_State *state, int32_t attributes, Font_Object **font, int32_t *score) {
  const Font_Local *lib = state->local;
  const char *name = "sans-serif";
  if (lib != nullptr && lib->preferredLanguage != nullptr) {
    name = lib->preferredLanguage;
  } else if (lib != nullptr) {
    const Font_Local_Alias *star = findAlias(lib, "*", 1);
    if (star != nullptr) name = star->to;
  }
  // A to list of several alternatives stands for its first.
  const char *comma = strchr(name, ',');
  size_t n = comma != nullptr ? static_cast<size_t>(comma - name) : strlen(name);
  long err = closestFontObject(state, name, n, attributes, font, score);
  *score = 0;
  return err;
}

// Class 0 suits every request; any other class must equal the allowed one. It is no bit test:
// allowing 2 admits classes 0 and 2 but not 1.
bool isFallbackOf(const Font_Object *f, uint32_t allowedSymbol) {
  return f->symbolClass == 0 || static_cast<uint32_t>(f->symbolClass) == allowedSymbol;
}

int indexOf(Font_Object *const *fonts, int32_t count, const Font_Object *f) {
  for (int32_t i = 0; i < count; i++)
    if (fonts[i] == f) return i;
  return -1;
}

// Appends a font with a reference of the list's own, or adds the flags to its entry.
void addFont(Font_Object **fonts, uint16_t *flags, int32_t *count, Font_Object *f, uint16_t mask) {
  int at = indexOf(fonts, *count, f);
  if (at >= 0) {
    flags[at] |= mask;
    return;
  }
  // A full list drops the font silently. The check comes before the reference is taken, so the
  // references held always agree with the count.
  if (*count >= Font_MaxHandleFonts) return;
  Font_Object_ref(f);
  fonts[*count] = f;
  flags[*count] = mask;
  ++*count;
}

// The fallback families primed into the state, with their symbol classes.
struct Fallback {
  const char *name;
  int32_t symbolClass;
};
// The order here is the order of the primed lists, and so the order in which fallbacks are
// appended to a match.
constexpr Fallback kFallbacks[] = {
    {"lang-latn", 0},      {"lang-vi_vn", 0},     {"lang-th_th", 0},      {"lang-ar_ar", 0},     {"lang-bn_in", 0},
    {"lang-gu_in", 0},     {"lang-he_il", 0},     {"lang-hi_in", 0},      {"lang-ja_jp", 0},     {"lang-kn_in", 0},
    {"lang-ko_kr", 0},     {"lang-pa_in", 0},     {"lang-ta_in", 0},      {"lang-te_in", 0},     {"lang-zh_cn", 0},
    {"lang-zh_tw", 0},     {"lang-ka_ge", 0},     {"unicode", 0},         {"wenax-addition", 0}, {"wenax-dingbats", 1},
    {"wenax-symbol", 2},   {"wenax-wingdings", 4}, {"wenax-wingdings2", 8}, {"wenax-wingdings3", 16},
    {"wenax-mtsorts", 0x20},
};

long primeList(Font_State *state, int32_t attributes, Font_Object **list, int32_t *count) {
  *count = 0;
  for (const Fallback &fb : kFallbacks) {
    Font_Object *f = nullptr;
    int32_t score = kStartScore;
    long err = closestFontObject(state, fb.name, strlen(fb.name), attributes, &f, &score);
    if (err != 0) return err;
    // Drops fonts picked by attributes alone; a fallback has to carry the family name.
    if (f == nullptr || score >= kNoMatch) continue;
    // Set on the shared font object even when it is already listed, so for a font reached through
    // several rows the last one decides its class.
    f->symbolClass = fb.symbolClass;
    // The list borrows the font without taking a reference; addFont takes one when a fallback
    // enters a match.
    if (indexOf(list, *count, f) < 0 && *count < Font_MaxFallbacks) list[(*count)++] = f;
  }
  return 0;
}

}  // namespace

// The weights make one step of a stronger field outdo all weaker ones: the low nibble costs 256 a
// step, bits 8 to 11 cost 16, bits 4 to 7 cost 1. For 0x415 against 0x437 the sum is 0 + 2 + 512 =
// 514.
int32_t Font_Match_scoreAttrs(const Font_Object *font, int32_t attributes) {
  int32_t a = font->styleAttributes;
  auto diff = [](int32_t x, int32_t y) { return x > y ? x - y : y - x; };
  return diff(a & 0xF00, attributes & 0xF00) / 16 + diff(a & 0xF0, attributes & 0xF0) / 16 +
         diff(a & 0xF, attributes & 0xF) * 256;
}

int Font_Match_matchFamilies(const char *names, const char *name) {
  if (names == nullptr || name == nullptr) return 0;
  size_t n = strlen(name);
  // A "lang-" name is refused even if the font lists it, so a 1 means an ordinary family name
  // matched.
  if (startsWith(name, "lang-")) return 0;
  for (const char *p = names; p != nullptr && *p != '\0';) {
    const char *end = strchr(p, ':');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    if (equalsNoCase(p, len, name, n)) return 1;
    p = end != nullptr ? end + 1 : nullptr;
  }
  return 0;
}

// Each entry of fonts, and extra when set, carries a reference that the caller gives back through
// Font_Match_destroy. Both output arrays need room for Font_MaxHandleFonts entries. On an error
// the counts are 0 and nothing is left to release.
long Font_Match_create(WenaxContext *ctx, Font_State *state, const char *const *names, const uint8_t *classes,
                       int nameCount, int32_t attributes, uint32_t symbolClass, Font_Object **fonts,
                       uint16_t *fontFlags, int32_t *count, int32_t *foundCount, Font_Object **extra) {
  *count = 0;
  *foundCount = 0;
  *extra = nullptr;
  bool bold = isBold(attributes);
  int32_t threshold = bold ? kBoldThreshold : kNoMatch;
  uint32_t allowedSymbol = symbolClass != 0 ? symbolClass : Font_Symbol_Symbol;
  long err = 0;
  if (state->primePending != 0) {
    err = Font_Match_prime(state);
    if (err != 0) return err;
  }
  for (int start = 0; start < nameCount && err == 0;) {
    // Names are handled in runs of equal class: classes 1, 1, 2 make the runs [0, 2) and [2, 3).
    // Without classes all names form one run with flag 0.
    uint8_t mask = classes != nullptr ? classes[start] : 0;
    int end = start + 1;
    while (classes != nullptr && end < nameCount && classes[end] == mask) end++;
    if (classes == nullptr) end = nameCount;
    // Tries the names themselves, then their aliases, then any font at all. A later step runs only
    // if no name of the run was accepted, so one hit spares the whole run the substitutes.
    for (int step = 0; step < 3 && err == 0; step++) {
      bool accepted = false;
      for (int i = start; i < end && err == 0; i++) {
        const char *name = names[i] != nullptr ? names[i] : "";
        Font_Object *f = nullptr;
        int32_t score = kStartScore;
        if (step == 0) {
          err = closestFontObject(state, name, strlen(name), attributes, &f, &score);
        } else if (step == 1) {
          err = closestEquivalent(state, name, strlen(name), attributes, &f, &score);
        } else {
          err = anyFontObject(state, attributes, &f, &score);
        }
        if (err != 0 || f == nullptr || score >= threshold) continue;
        accepted = true;
        // An altered font is replaced in the list by its base, while the first such font is handed
        // back in extra with a reference of its own.
        if (f->kind == Font_Kind_Altered && f->base != nullptr) {
          if (*extra == nullptr) {
            Font_Object_ref(f);
            *extra = f;
          }
          f = f->base;
        }
        addFont(fonts, fontFlags, count, f, mask);
      }
      if (accepted) break;
    }
    start = end;
  }
  if (err != 0) {
    Font_Match_destroy(state, fonts, *count, extra);
    *count = 0;
    return err;
  }
  *foundCount = *count;
  // foundCount is already fixed, so the caller can tell matched fonts from those appended here. A
  // list led by a Font_Kind_Forge font gets no fallbacks.
  if (*count == 0 || fonts[0]->kind != Font_Kind_Forge) {
    Font_Object *const *list = bold ? state->boldFallbacks : state->regularFallbacks;
    int32_t n = bold ? state->boldFallbackCount : state->regularFallbackCount;
    for (int32_t i = 0; i < n; i++) {
      if (!isFallbackOf(list[i], allowedSymbol)) continue;
      addFont(fonts, fontFlags, count, list[i], Font_FontFlag_Fallback);
    }
  }
  // Only the first font is adapted, and to the metrics of the first requested name, even if that
  // font was found for a later name.
  if ((attributes & Font_Attr_CoreMetrics) && *count > 0 && nameCount > 0 && names[0] != nullptr &&
      state->metrics != nullptr) {
    Font_Metrics_Core *core = nullptr;
    err = Font_Metrics_getCoreMetrics(ctx, state->metrics, state->libraryUrl, names[0], &core);
    if (err == 0 && core != nullptr && core->getWidths != nullptr) {
      Font_Object *synthesised = nullptr;
      err = Font_Synthesis_create(fonts[0], core, &synthesised);
      if (err == 0) {
        // Released only after the synthesis that reads it has succeeded. The new font takes over
        // slot 0, so the count and flags stay as they are.
        Font_Object_destroy(fonts[0]);
        fonts[0] = synthesised;
      }
    }
    if (err != 0) {
      Font_Match_destroy(state, fonts, *count, extra);
      *count = 0;
      *foundCount = 0;
      return err;
    }
  }
  // Comes last so that the spaces font ends the list; if it is already there, it keeps its place
  // and just gains the fallback flag.
  if ((attributes & Font_Attr_AddSpaces) && state->spaces != nullptr) {
    int at = indexOf(fonts, *count, state->spaces);
    if (at >= 0) {
      fontFlags[at] |= Font_FontFlag_Fallback;
    } else {
      addFont(fonts, fontFlags, count, state->spaces, Font_FontFlag_Fallback);
    }
  }
  return 0;
}

void Font_Match_destroy(Font_State *state, Font_Object **fonts, int32_t count, Font_Object **extra) {
  auto giveBack = [state](Font_Object *f) {
    if (f == nullptr) return;
    // Worked out before the reference is dropped, because the font's fields may not be readable
    // afterwards.
    bool registered = (f->kind == Font_Kind_Forge || f->kind == Font_Kind_Altered) && (f->flags & Font_Flag_Registered);
    Font_Object_destroy(f);
    if (registered && state != nullptr) Font_Embedded_Fonts_remove(state->embedded, f);
  };
  // Entries are set to null and giveBack skips null, so a second call on the same arrays releases
  // nothing twice.
  for (int32_t i = 0; i < count; i++) {
    giveBack(fonts[i]);
    fonts[i] = nullptr;
  }
  if (extra != nullptr) {
    giveBack(*extra);
    *extra = nullptr;
  }
}

long Font_Match_prime(Font_State *state) {
  // The fallbacks are primed by the names as the election leaves them.
  long elected = Font_Local_electPending(state->local);
  if (elected != 0) return elected;
  // Without this, the first lookup in primeList would return Font_Err_EmptyLibrary. The flag is
  // cleared, so it must be raised again before fonts added later get primed.
  if (state->local == nullptr || state->local->fontCount == 0) {
    state->primePending = 0;
    return 0;
  }
  long err = primeList(state, Font_Attr_Regular, state->regularFallbacks, &state->regularFallbackCount);
  if (err == 0) err = primeList(state, Font_Attr_Bold, state->boldFallbacks, &state->boldFallbackCount);
  if (err != 0) return err;  // still pending: the next match tries again
  state->primePending = 0;
  static const struct {
    const char *locale;
    const char *family;
  } kPreferred[] = {{"ja-jp", "lang-ja_jp"}, {"ko-kr", "lang-ko_kr"}, {"zh-cn", "lang-zh_cn"}, {"zh-tw", "lang-zh_tw"}};
  const char *locale = Pal_getLocale();
  // Reset first, so that a locale outside the table leaves no earlier choice behind. The whole
  // locale must match, ignoring case: "JA-JP" selects "lang-ja_jp", a bare "ja" selects nothing.
  // The stored pointer is a string literal and is never freed.
  state->local->preferredLanguage = nullptr;
  for (const auto &p : kPreferred)
    if (locale != nullptr && equalsNoCase(locale, strlen(locale), p.locale, strlen(p.locale)))
      state->local->preferredLanguage = p.family;
  return 0;
}
