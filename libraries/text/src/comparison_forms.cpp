// Loose comparison forms for text search, line-end normalisation and the Arabic joining types.
#include "text/utf8.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

#include "kana_tables.inc"

constexpr char16_t kCombiningVoiced = 0x3099;
constexpr char16_t kCombiningSemiVoiced = 0x309A;

// Rule 1 of the kana folding: the block base of a kana, half-width katakana first replaced by
// their full-width forms. Returns false for every other unit.
bool kanaBase(char16_t &unit, char16_t &base) {
  if (unit >= 0x3040 && unit <= 0x309F) {
    base = 0x3040;
  } else if (unit >= 0x30A0 && unit <= 0x30FF) {
    base = 0x30A0;
  } else if (unit >= 0xFF65 && unit <= 0xFF9F) {
    // The index runs from 0 to 58. The caller's variable is overwritten through the reference, so
    // its offset is then taken from the full-width form.
    unit = kanaHalfToFull[unit - 0xFF65];
    base = 0x30A0;
  } else {
    return false;
  }
  return true;
}

// Splits a voiced kana into its plain letter and a combining mark, so that the composed letter
// folds to the same units as the plain letter followed by U+3099 or U+309A. Working with the
// offset in the block lets one set of rules serve hiragana and katakana, which are laid out in
// parallel.
char16_t convertKHForComparison(char16_t unit, char16_t *extra, int keepCase) {
  char16_t base;
  if (!kanaBase(unit, base)) return unit;
  // A replaced unit outside the katakana block (the half-width sound marks) has no offset.
  if (unit < base || unit > base + 0x5F) return unit;
  int offset = unit - base;
  // Small kana return here, before the voicing steps. Most stand just before their full-size
  // letter: U+3063 has offset 35 and becomes U+3064.
  if (keepCase == 0) {
    int small = -1;
    switch (offset) {
      case 1:
      case 3:
      case 5:
      case 7:
      case 9:
        small = offset + 1;
        break;
      case 35:
        small = 36;
        break;
      case 67:
        small = 68;
        break;
      case 69:
        small = 70;
        break;
      case 71:
        small = 72;
        break;
      case 78:
        small = 79;
        break;
      // Offsets 85 and 86 lie far from their full-size letters, so the targets are given outright:
      // U+3095 becomes U+304B, offset 11.
      case 85:
        small = 11;
        break;
      case 86:
        small = 17;
        break;
      default:
        break;
    }
    if (small >= 0) return static_cast<char16_t>(base + small);
  }
  // A voiced letter stands directly after its plain one: U+304C has offset 12 and gives U+304B
  // with U+3099. Past the small letter at offset 35 the voiced ones fall on odd offsets (37, 39,
  // 41), hence the separate list.
  if ((offset >= 12 && offset <= 34 && offset % 2 == 0) || offset == 37 || offset == 39 || offset == 41 ||
      offset == 48 || offset == 51 || offset == 54 || offset == 57 || offset == 60) {
    *extra = kCombiningVoiced;
    return static_cast<char16_t>(base + offset - 1);
  }
  // In these rows plain, voiced and semi-voiced letters follow each other, so the plain one is two
  // back: U+3071 gives U+306F and U+309A.
  if (offset == 49 || offset == 52 || offset == 55 || offset == 58 || offset == 61) {
    *extra = kCombiningSemiVoiced;
    return static_cast<char16_t>(base + offset - 2);
  }
  if (offset == 84 || offset == 94) {
    *extra = kCombiningVoiced;
    return static_cast<char16_t>(base + (offset == 84 ? 6 : 93));
  }
  // ヷ to ヺ exist only as katakana; the hiragana offsets 87 to 90 are unassigned code points
  // and the combining marks themselves, which must stay as they are.
  if (offset >= 87 && offset <= 90 && base == 0x30A0) {
    *extra = kCombiningVoiced;
    return static_cast<char16_t>(base + offset - 8);
  }
  return unit;
}

bool startsWithJaJp(const char *locale8) { return locale8 != nullptr && Pal_strncmp(locale8, "ja-jp", 5) == 0; }

}  // namespace

char16_t Ustring_convertForComparison(char16_t unit, char16_t *extra, int keepCase, const char *locale8) {
  *extra = 0;
  // Full-width ASCII is narrowed first so that the case step below folds it too: U+FF41 becomes
  // U+0061 and, with keepCase 0, U+0041.
  if (unit >= 0xFF01 && unit <= 0xFF5E) unit = static_cast<char16_t>(unit - 0xFEE0);
  // This has to precede the next test, which would return U+00A5 as itself.
  if ((unit == 0x00A5 || unit == 0xFFE5) && startsWithJaJp(locale8)) return 0x005C;
  if (unit <= 0x017F) return keepCase != 0 ? unit : static_cast<char16_t>(Pal_toupper(unit));
  if (unit >= 0xFFE0 && unit <= 0xFFE6) {
    static constexpr char16_t kFullWidthSigns[7] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};
    return kFullWidthSigns[unit - 0xFFE0];
  }
  switch (unit) {
    case 0x3000:
      return 0x0020;
    case 0x2018:
    case 0x2019:
      return 0x0027;
    case 0x201C:
    case 0x201D:
      return 0x0022;
    case 0x301C:
      return 0x007E;
    case 0x2212:
      return 0x002D;
    default:
      break;
  }
  if (unit >= 0xFF61 && unit <= 0xFF64) {
    static constexpr char16_t kHalfWidthPunctuation[4] = {0x3002, 0x300C, 0x300D, 0x3001};
    return kHalfWidthPunctuation[unit - 0xFF61];
  }
  return convertKHForComparison(unit, extra, keepCase);
}

char16_t *Ustring_convertStringForComparison(const char16_t *s, int keepCase, const char *locale8) {
  size_t n = ustrlen(s);
  // One unit yields at most two, so 2n + 1 units hold any result with its terminator. A null s has
  // length 0 and gives an empty string.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((2 * n + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t extra;
    out[k++] = Ustring_convertForComparison(s[i], &extra, keepCase, locale8);
    if (extra != 0) out[k++] = extra;
  }
  out[k++] = 0;
  auto *shrunk = static_cast<char16_t *>(Pal_Mem_realloc(out, k * sizeof(char16_t)));
  return shrunk != nullptr ? shrunk : out;
}

int Ustring_isAccent(char16_t unit) {
  return unit == 0x3099 || unit == 0x309A || unit == 0xFF9E || unit == 0xFF9F ? 1 : 0;
}

// The offsets accepted here are exactly the plain letters that convertKHForComparison produces
// when it splits off a mark; a change to one set needs the same change in the other.
int Ustring_accentMayFollow(char16_t unit) {
  char16_t base;
  if (!kanaBase(unit, base)) return 0;
  if (unit < base || unit > base + 0x5F) return 0;
  int offset = unit - base;
  if (offset == 6 || (offset >= 11 && offset <= 33 && offset % 2 == 1)) return 1;
  switch (offset) {
    case 36:
    case 38:
    case 40:
    case 47:
    case 50:
    case 53:
    case 56:
    case 59:
    case 79:
    case 80:
    case 81:
    case 82:
    case 93:
      return 1;
    default:
      return 0;
  }
}

size_t Ustring_normalise(char16_t *dst, const char16_t *src, size_t n) {
  size_t k = 0;
  // A CR writes its LF at once and the flag suppresses an LF right after it. Output never
  // overtakes input, so dst may be src if it has n + 1 units.
  bool afterCr = false;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = src[i];
    if (u == 0) {
      dst[k++] = 0xFFFD;
      afterCr = false;
    } else if (u == '\r') {
      dst[k++] = '\n';
      afterCr = true;
    } else if (u == '\n') {
      if (!afterCr) dst[k++] = '\n';
      afterCr = false;
    } else {
      dst[k++] = u;
      afterCr = false;
    }
  }
  dst[k] = 0;
  return k;
}

size_t Ustring_normaliseChar(char *dst8, const char *src8) {
  size_t k = 0;
  bool afterCr = false;
  for (; *src8 != 0; ++src8) {
    char c = *src8;
    if (c == '\r') {
      dst8[k++] = '\n';
      afterCr = true;
    } else if (c == '\n') {
      if (!afterCr) dst8[k++] = '\n';
      afterCr = false;
    } else {
      dst8[k++] = c;
      afterCr = false;
    }
  }
  dst8[k] = 0;
  return k;
}

namespace {

struct JoinRange {
  uint16_t first;
  uint16_t last;
  uint8_t type;
};

// Joining types of U+0620 to U+06FF; code points not listed are non-joining.
constexpr JoinRange kArabicJoining[] = {
    {0x0622, 0x0625, 1}, {0x0626, 0x0626, 2}, {0x0627, 0x0627, 1}, {0x0628, 0x0628, 2}, {0x0629, 0x0629, 1},
    {0x062A, 0x062E, 2}, {0x062F, 0x0632, 1}, {0x0633, 0x063A, 2}, {0x0640, 0x0647, 2}, {0x0648, 0x0648, 1},
    {0x0649, 0x064A, 2}, {0x064B, 0x0658, 3}, {0x066A, 0x066D, 3}, {0x0670, 0x0670, 3}, {0x0671, 0x0673, 1},
    {0x0675, 0x0677, 1}, {0x0678, 0x0687, 2}, {0x0688, 0x0699, 1}, {0x069A, 0x06BF, 2}, {0x06C0, 0x06C0, 1},
    {0x06C1, 0x06C1, 2}, {0x06C2, 0x06CB, 1}, {0x06CC, 0x06CC, 2}, {0x06CD, 0x06CD, 1}, {0x06CE, 0x06CE, 2},
    {0x06CF, 0x06CF, 1}, {0x06D0, 0x06D1, 2}, {0x06D2, 0x06D3, 1}, {0x06D4, 0x06D4, 3}, {0x06D6, 0x06ED, 3},
    {0x06FA, 0x06FC, 2},
};

struct PackedJoining {
  uint32_t words[14];
};

// 2-bit types of 16 consecutive code points per word, the lowest bits first.
constexpr PackedJoining packJoining() {
  PackedJoining packed{};
  for (const JoinRange &r : kArabicJoining) {
    for (uint32_t cp = r.first; cp <= r.last; ++cp) {
      // The shift may use cp itself because 0x620 is a multiple of 16: U+0628 goes to word 0 at
      // bit 16. The OR relies on ranges that do not overlap.
      packed.words[(cp - 0x620) >> 4] |= static_cast<uint32_t>(r.type) << ((cp * 2) % 32);
    }
  }
  return packed;
}

constexpr PackedJoining kJoiningWords = packJoining();

}  // namespace

int Unicode_getArabicJoinType(uint32_t cp) {
  // Answered apart from the table, since the value 4 does not fit in two bits.
  if (cp == 0x200D) return Unicode_ArabicJoin_Causing;
  if (cp < 0x0620 || cp > 0x06FF) return Unicode_ArabicJoin_None;
  return static_cast<int>((kJoiningWords.words[(cp - 0x620) >> 4] >> ((cp * 2) % 32)) & 3);
}
