// Language coverage sets over the OS/2 Unicode-range bits.
#include "font/font_lang.h"

#include <cstring>

#include "pal/mem.h"

// Keeps sets of OS/2 Unicode-range bits as four 32-bit words and compares them. A set is filled
// from raw words, from a hex string or by feeding text, which looks each character up in this
// table and sets its range's bit. Font_Lang_rank then scores candidate sets against a wanted one.
const Font_LangRange Font_Lang_ranges[] = {
#include "../data/lang_ranges.inc"
};
const int Font_Lang_rangeCount = static_cast<int>(sizeof(Font_Lang_ranges) / sizeof(Font_Lang_ranges[0]));

namespace {

// Binary search, so the ranges must ascend without overlapping; null means that no range holds the
// character.
const Font_LangRange *findRange(char16_t c) {
  int lo = 0, hi = Font_Lang_rangeCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const Font_LangRange &r = Font_Lang_ranges[mid];
    if (c < r.first) {
      hi = mid - 1;
    } else if (c > r.last) {
      lo = mid + 1;
    } else {
      return &r;
    }
  }
  return nullptr;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Font_Lang *Font_Lang_create(void) { return static_cast<Font_Lang *>(Pal_Mem_calloc(1, sizeof(Font_Lang))); }

void Font_Lang_destroy(Font_Lang *lang) { Pal_Mem_free(lang); }

void Font_Lang_reset(Font_Lang *lang) {
  if (lang == nullptr) return;
  memset(lang->words, 0, sizeof lang->words);
}

void Font_Lang_fromOs2(Font_Lang *lang, const uint32_t words[4]) {
  if (lang == nullptr) return;
  memcpy(lang->words, words, sizeof lang->words);
}

// Accepts exactly 32 hex digits. Any other length, a null text or one bad digit leaves the set
// empty, never half filled.
void Font_Lang_fromOs2String(Font_Lang *lang, const char *text) {
  if (lang == nullptr) return;
  uint32_t words[4] = {0, 0, 0, 0};
  if (text != nullptr && strlen(text) == 32) {
    bool good = true;
    for (int group = 0; group < 4 && good; group++) {
      uint32_t v = 0;
      for (int i = 0; i < 8; i++) {
        int d = hexDigit(text[group * 8 + i]);
        if (d < 0) {
          good = false;
          break;
        }
        v = v << 4 | static_cast<uint32_t>(d);
      }
      // The string starts with the highest word, so its last eight digits land in words[0].
      words[3 - group] = v;
    }
    if (!good) memset(words, 0, sizeof words);
  }
  memcpy(lang->words, words, sizeof words);
}

void Font_Lang_feed(Font_Lang *lang, const char16_t *chars, size_t n) {
  if (lang == nullptr || chars == nullptr) return;
  for (size_t i = 0; i < n; i++) {
    char16_t c = chars[i];
    const Font_LangRange *r = lang->last;
    // Neighbouring characters often share a range, so the last hit is tried before searching
    // again.
    if (r == nullptr || c < r->first || c > r->last) r = findRange(c);
    lang->last = r;
    if (r != nullptr) lang->words[r->bit / 32] |= 1u << (r->bit % 32);
  }
}

int Font_Lang_supports(const Font_Lang *lang, int ignored, int any) {
  (void)ignored;
  if (lang == nullptr) return 0;
  static const int kBits[] = {35, 53, 55, 59, 61};
  int set = 0;
  // Bit 35, for instance, is bit 3 of words[1].
  for (int bit : kBits) set += (lang->words[bit / 32] >> (bit % 32)) & 1;
  return any ? set > 0 : set == 5;
}

// Compares the words alone; the range remembered while feeding plays no part.
int Font_Lang_equal(const Font_Lang *a, const Font_Lang *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return memcmp(a->words, b->words, sizeof a->words) == 0;
}

int Font_Lang_empty(const Font_Lang *lang) {
  if (lang == nullptr) return 1;
  return (lang->words[0] | lang->words[1] | lang->words[2] | lang->words[3]) == 0;
}

// A set that lacks any wanted bit ranks 0. One that holds them all ranks by its total number of
// bits, so broader coverage scores higher: wanting two bits, a set with those and three more ranks
// 5.
void Font_Lang_rank(const Font_Lang *lang, Font_Lang *const *sets, int n, int *ranks) {
  for (int i = 0; i < n; i++) {
    const Font_Lang *s = sets[i];
    int rank = 0;
    if (s != nullptr && lang != nullptr) {
      bool holds = true;
      for (int w = 0; w < 4; w++) holds = holds && (s->words[w] & lang->words[w]) == lang->words[w];
      if (holds) {
        for (int w = 0; w < 4; w++) rank += __builtin_popcount(s->words[w]);
      }
    }
    ranks[i] = rank;
  }
}
