// The bidirectional algorithm with explicit embeddings and overrides (no isolates): classes, levels,
// reordering, and the fragments of a line.
#include "layout/bidi.h"

#include <cstddef>
#include <cstring>

#include "pal/debug.h"
#include "pal/mem.h"

namespace {

constexpr char16_t kTab = 0x0009;
constexpr char16_t kSpace = 0x0020;
constexpr char16_t kQuotationMark = 0x0022;
// A line grows by at least this many units at a time while its pieces are joined.
constexpr int32_t kLineGrowth = 100;
// The longest line that is joined; a longer one counts as running out of memory.
constexpr int64_t kMaxLineLength = INT32_MAX / 4;

// Classes that can raise a level above a left-to-right base: without any of them every level stays 0.
constexpr uint32_t kRaisingClasses = 1u << kBidi_R | 1u << kBidi_AL | 1u << kBidi_AN | 1u << kBidi_RLO |
                                     1u << kBidi_RLE | 1u << kBidi_LRO | 1u << kBidi_LRE | 1u << kBidi_PDF;

// Levels are non-negative, and the lowest bit carries the direction: 0 and 2 read left to right, 1
// and 3 right to left.
bool isOdd(int32_t level) { return (level & 1) != 0; }
int32_t embeddingDirection(int32_t level) { return isOdd(level) ? kBidi_R : kBidi_L; }
// ES, ET and CS are absent here because W6 has turned the ones still unresolved into ON by the
// time neutrals are looked at. BN is absent too, so callers have to step over it themselves.
bool isNeutral(int32_t cls) { return cls == kBidi_ON || cls == kBidi_S || cls == kBidi_WS || cls == kBidi_B; }
// Numbers count as right to left beside neutrals.
int32_t strongOf(int32_t cls) { return cls == kBidi_L ? kBidi_L : kBidi_R; }

// One level run: the units from first to last (inclusive) that are not BN, with the directions at its ends.
struct Run {
  // Neither end is a BN, but BN units may lie between them, so a loop over first to last has to
  // leave those as they are.
  int32_t first;
  int32_t last;
  int32_t level;
  // Stands in for a strong character wherever a rule looks back past first, as eor does for one
  // that looks beyond last.
  int32_t sor;
  int32_t eor;
};

// Searches i + 1 to end inclusive, so callers pass a last index and not a count. The result is -1
// when nothing but BN is left, which callers test before using it as an index.
int32_t nextUnit(const int32_t *classes, int32_t i, int32_t end) {
  for (i++; i <= end; i++)
    if (classes[i] != kBidi_BN) return i;
  return -1;
}
// The mirror of nextUnit: searches i - 1 down to begin inclusive and gives -1 when it finds only
// BN. Passing r.first as begin keeps a rule inside its run.
int32_t prevUnit(const int32_t *classes, int32_t i, int32_t begin) {
  for (i--; i >= begin; i--)
    if (classes[i] != kBidi_BN) return i;
  return -1;
}

// Finds the level run starting at or after from; false when none is left.
bool nextRun(int32_t baseLevel, const int32_t *classes, const int32_t *levels, int32_t count, int32_t from, Run *run) {
  int32_t s = from;
  while (s < count && classes[s] == kBidi_BN) s++;
  if (s >= count) return false;
  // Levels are compared between non-BN units only, so levels 1, BN, 1 form one run whatever level
  // the BN holds.
  const int32_t level = levels[s];
  int32_t e = s;
  int32_t n = nextUnit(classes, e, count - 1);
  while (n >= 0 && levels[n] == level) {
    e = n;
    n = nextUnit(classes, e, count - 1);
  }
  // This looks back over the whole text and not just from the caller's start, because the unit
  // before the run belongs to the run before it.
  int32_t p = prevUnit(classes, s, 0);
  int32_t before = p >= 0 ? levels[p] : baseLevel;
  int32_t after = n >= 0 ? levels[n] : baseLevel;
  run->first = s;
  run->last = e;
  run->level = level;
  // The higher of the two levels at a border decides its direction, so both neighbours agree on
  // it. Between a run at level 0 and one at level 1 the first gets eor R and the second gets sor
  // R.
  run->sor = embeddingDirection(before > level ? before : level);
  run->eor = embeddingDirection(after > level ? after : level);
  return true;
}

// Rewrites the classes of one run in place, each pass reading what the one before left, so their
// order matters. W2 needs the AL that W3 removes, W4 needs the AN that W2 makes, and W7 comes last
// because W4 and W5 still look for EN.
void weakRun(int32_t *classes, const Run &r) {
  // W1: a non-spacing mark takes the class of what precedes it.
  int32_t prev = r.sor;
  for (int32_t i = r.first; i <= r.last; i++) {
    if (classes[i] == kBidi_BN) continue;
    // A mark leaves prev alone, so several marks in a row all take the class of the same base
    // unit. Marks at the start of the run take sor.
    if (classes[i] == kBidi_NSM) classes[i] = prev;
    else prev = classes[i];
  }
  // W2: a European number after an Arabic letter is an Arabic number.
  int32_t strong = r.sor;
  // The direction at the start is L or R and never AL, so a number with no strong unit before it
  // in the run stays EN here.
  for (int32_t i = r.first; i <= r.last; i++) {
    int32_t c = classes[i];
    if (c == kBidi_L || c == kBidi_R || c == kBidi_AL) strong = c;
    else if (c == kBidi_EN && strong == kBidi_AL) classes[i] = kBidi_AN;
  }
  // W3.
  for (int32_t i = r.first; i <= r.last; i++)
    if (classes[i] == kBidi_AL) classes[i] = kBidi_R;
  // W4: a single separator between two numbers of one kind joins them.
  for (int32_t i = r.first; i <= r.last; i++) {
    int32_t c = classes[i];
    if (c != kBidi_ES && c != kBidi_CS) continue;
    // The neighbours are sought inside the run and across BN; a separator at either end of the run
    // has only one and is left for W6. In "1,2" the comma becomes EN, while in "1,,2" each comma
    // has another beside it and neither changes.
    int32_t p = prevUnit(classes, i, r.first), n = nextUnit(classes, i, r.last);
    if (p < 0 || n < 0) continue;
    if (classes[p] == kBidi_EN && classes[n] == kBidi_EN) classes[i] = kBidi_EN;
    else if (c == kBidi_CS && classes[p] == kBidi_AN && classes[n] == kBidi_AN) classes[i] = kBidi_AN;
  }
  // W5: terminators next to a European number belong to it.
  for (int32_t i = r.first; i <= r.last; i++) {
    if (classes[i] != kBidi_ET) continue;
    // The whole sequence of terminators is gathered first, so a number at either end claims all of
    // them: in ET ET EN both terminators become EN.
    int32_t end = i;
    for (int32_t n = nextUnit(classes, end, r.last); n >= 0 && classes[n] == kBidi_ET; n = nextUnit(classes, end, r.last))
      end = n;
    int32_t p = prevUnit(classes, i, r.first), n = nextUnit(classes, end, r.last);
    if ((p >= 0 && classes[p] == kBidi_EN) || (n >= 0 && classes[n] == kBidi_EN))
      for (int32_t k = i; k <= end; k++)
        if (classes[k] == kBidi_ET) classes[k] = kBidi_EN;
    // Continues after the sequence just decided. BN units inside it were stepped over and keep
    // their class.
    i = end;
  }
  // W6.
  for (int32_t i = r.first; i <= r.last; i++)
    if (classes[i] == kBidi_ES || classes[i] == kBidi_ET || classes[i] == kBidi_CS) classes[i] = kBidi_ON;
  // W7: a European number after a left-to-right strong character is left to right.
  strong = r.sor;
  // AL no longer occurs after W3, so L and R are the only strong classes to follow. With sor L, a
  // number that opens the run becomes L as well.
  for (int32_t i = r.first; i <= r.last; i++) {
    int32_t c = classes[i];
    if (c == kBidi_L || c == kBidi_R) strong = c;
    else if (c == kBidi_EN && strong == kBidi_L) classes[i] = kBidi_L;
  }
}

// Relies on weakRun having finished with the run, since strongOf reads whatever is not L as R.
// Each stretch of neutrals is resolved as a whole from the units on both sides.
void neutralRun(int32_t *classes, const Run &r) {
  const int32_t embedding = embeddingDirection(r.level);
  for (int32_t i = r.first; i <= r.last; i++) {
    if (classes[i] == kBidi_BN || !isNeutral(classes[i])) continue;
    int32_t end = i;
    for (int32_t n = nextUnit(classes, end, r.last); n >= 0 && isNeutral(classes[n]); n = nextUnit(classes, end, r.last))
      end = n;
    int32_t p = prevUnit(classes, i, r.first), n = nextUnit(classes, end, r.last);
    int32_t leading = p >= 0 ? strongOf(classes[p]) : r.sor;
    int32_t trailing = n >= 0 ? strongOf(classes[n]) : r.eor;
    // At level 0, a space between R and EN becomes R because the number counts as R, while a space
    // between L and R has sides that differ and takes the embedding direction L.
    int32_t resolved = leading == trailing ? leading : embedding;
    for (int32_t k = i; k <= end; k++)
      if (classes[k] != kBidi_BN) classes[k] = resolved;
    i = end;
  }
}

// Numbers do not decide the direction, and a text without any strong unit is left to right. It
// must see the classes before tabs are made strong, or a leading tab would settle the answer.
int32_t firstStrongDirection(const int32_t *classes, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (classes[i] == kBidi_L) return kBidi_LeftToRight;
    if (classes[i] == kBidi_R || classes[i] == kBidi_AL) return kBidi_RightToLeft;
  }
  return kBidi_LeftToRight;
}

// A quotation whose content mixes directions is embedded in the direction of its first strong character.
void resolveQuotations(const char16_t *text, int32_t *classes, int32_t count) {
  // EN counts as left here, and AN as neither side. A text with one direction only is left
  // untouched.
  bool hasLeft = false, hasRight = false;
  for (int32_t i = 0; i < count; i++) {
    int32_t c = classes[i];
    if (c == kBidi_L || c == kBidi_EN) hasLeft = true;
    else if (c == kBidi_R || c == kBidi_AL) hasRight = true;
  }
  if (!hasLeft || !hasRight) return;
  // Quotation marks are taken in turn as opening and closing. closeAsPdf remembers whether the
  // opening one became an embedding, so a closing mark turns into PDF only when there is one to
  // end.
  bool opening = true, closeAsPdf = false;
  for (int32_t i = 0; i < count; i++) {
    if (text[i] != kQuotationMark) continue;
    if (!opening) {
      if (closeAsPdf) classes[i] = kBidi_PDF;
      closeAsPdf = false;
      opening = true;
      continue;
    }
    opening = false;
    // The first L, EN, R or AL before the next mark picks the embedding. An RLE or LRE met earlier
    // ends the search with the marks unchanged, as the content then brings its own embedding.
    // Other classes are passed over.
    for (int32_t j = i + 1; j < count && text[j] != kQuotationMark; j++) {
      int32_t c = classes[j];
      if (c == kBidi_L || c == kBidi_EN) {
        classes[i] = kBidi_LRE;
        closeAsPdf = true;
      } else if (c == kBidi_R || c == kBidi_AL) {
        classes[i] = kBidi_RLE;
        closeAsPdf = true;
      } else if (c != kBidi_RLE && c != kBidi_LRE) {
        continue;
      }
      break;
    }
  }
}

// The text of a line joined from its pieces: on the stack while it is short, as every line of a document is
// joined once.
constexpr int32_t kLocalLine = 256;
// units points into the object itself until append moves the text to the heap. A copy would
// therefore point at the other object's array or free the same block twice, which is why copying
// is deleted.
struct LineJoin {
  char16_t *units = local;
  int32_t count = 0;
  int32_t capacity = kLocalLine;
  char16_t local[kLocalLine];
  LineJoin() = default;
  LineJoin(const LineJoin &) = delete;
  LineJoin &operator=(const LineJoin &) = delete;
  ~LineJoin() {
    if (units != local) Pal_Mem_free(units);
  }
};

// Returns 1 when the line gets too long or memory runs out, and leaves units, count and capacity
// as they were, so the caller can still read what was joined before.
long append(LineJoin &j, const char16_t *text, int32_t length) {
  int64_t need = int64_t{j.count} + length;
  if (need > kMaxLineLength) return 1;
  if (need > j.capacity) {
    // With 250 units in the first 256, adding 10 needs 260 and gives a capacity of 356; adding 300
    // gives 556.
    int64_t capacity = int64_t{j.capacity} + (length > kLineGrowth ? length : kLineGrowth);
    if (capacity < need) capacity = need;
    size_t bytes = static_cast<size_t>(capacity) * sizeof(char16_t);
    char16_t *grown = nullptr;
    // The local array is no heap block and cannot be reallocated, so the first growth allocates
    // and copies by hand.
    if (j.units == j.local) {
      grown = static_cast<char16_t *>(Pal_Mem_malloc(bytes));
      if (grown != nullptr) std::memcpy(grown, j.local, static_cast<size_t>(j.count) * sizeof(char16_t));
    } else {
      grown = static_cast<char16_t *>(Pal_Mem_realloc(j.units, bytes));
    }
    if (grown == nullptr) return 1;
    j.units = grown;
    j.capacity = static_cast<int32_t>(capacity);
  }
  std::memcpy(j.units + j.count, text, static_cast<size_t>(length) * sizeof(char16_t));
  j.count = static_cast<int32_t>(need);
  return 0;
}

// Looks at one UTF-16 unit at a time. A digit stored as a surrogate pair does not count, as
// neither half falls in these ranges.
bool isDigitLike(char16_t u) {
  return (u >= u'0' && u <= u'9') || u == 0x00B2 || u == 0x00B3 || u == 0x00B9 || (u >= 0x0660 && u <= 0x0669) ||
         (u >= 0x06F0 && u <= 0x06F9) || u == 0x200C || u == 0x2070 || (u >= 0x2074 && u <= 0x2079) ||
         (u >= 0x2080 && u <= 0x2089) || (u >= 0x2460 && u <= 0x249B) || u == 0x24EA || (u >= 0xFF10 && u <= 0xFF19);
}

// Carries the line callback and its data through the single userData of Bidi_fragmentText. The
// line is borrowed and has to outlive the fragment calls.
struct LineFragments {
  const char16_t *line;
  Bidi_LineFragmentFn onFragment;
  void *userData;
};

long lineFragment(int32_t offset, int32_t length, int odd, char16_t mirrored, void *data) {
  auto *f = static_cast<LineFragments *>(data);
  // A fragment at the start of the line is never reported as a number, even when it holds nothing
  // but digits.
  bool numberRun = offset != 0 && length > 0;
  for (int32_t i = 0; numberRun && i < length; i++) numberRun = isDigitLike(f->line[offset + i]);
  return f->onFragment(offset, length, odd, mirrored, f->userData, numberRun ? 1 : 0);
}

// Tests for ON alone, so a class without direction of its own also counts as non-neutral. An empty
// text gives false.
bool holdsNonNeutral(const char16_t *text, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (Bidi_classFromChN(text[i]) != kBidi_ON) return true;
  return false;
}

}  // namespace

// Fills levels and turns the embedding codes into BN, so the later steps pass over them. The
// original classes are lost, and a step that needs them has to classify the text again.
void Bidi_resolveExplicit(int32_t baseLevel, int32_t *classes, int32_t *levels, int32_t count) {
  struct Entry {
    int32_t level;
    int32_t override;
  };
  // A push needs depth below kBidi_MaxLevel + 1, so the array cannot overrun.
  Entry stack[kBidi_MaxLevel + 2];
  int32_t depth = 0, overflow = 0;
  int32_t level = baseLevel, override = kBidi_ON;
  for (int32_t i = 0; i < count; i++) {
    int32_t c = classes[i];
    switch (c) {
      case kBidi_RLE:
      case kBidi_RLO:
      case kBidi_LRE:
      case kBidi_LRO: {
        bool rightToLeft = c == kBidi_RLE || c == kBidi_RLO;
        // Takes the next higher level of the wanted direction: from level 0 an RLE leads to 1 and
        // an LRE to 2, from level 1 an RLE leads to 3 and an LRE to 2.
        int32_t next = rightToLeft ? (level + 1) | 1 : (level + 2) & ~1;
        // After one code has not fitted, the ones nested in it are counted too, even if their
        // level would fit. Otherwise their PDFs would close the wrong embedding.
        if (next <= kBidi_MaxLevel && overflow == 0 && depth < kBidi_MaxLevel + 1) {
          stack[depth++] = {level, override};
          level = next;
          override = c == kBidi_RLO ? kBidi_R : c == kBidi_LRO ? kBidi_L : kBidi_ON;
        } else {
          overflow++;
        }
        classes[i] = kBidi_BN;
        // The code takes the level it opens, and a PDF below takes the level it closes, so both
        // belong to the embedded text.
        levels[i] = level;
        break;
      }
      case kBidi_PDF:
        classes[i] = kBidi_BN;
        levels[i] = level;
        // The innermost open code is closed first, and those that did not fit lie innermost. A PDF
        // with nothing open changes no level.
        if (overflow > 0) {
          overflow--;
        } else if (depth > 0) {
          depth--;
          level = stack[depth].level;
          override = stack[depth].override;
        }
        break;
      default:
        if (override != kBidi_ON && c != kBidi_BN) classes[i] = override;
        levels[i] = level;
        break;
    }
  }
}

void Bidi_resolveWeak(int32_t baseLevel, int32_t *classes, int32_t *levels, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (classes[i] > kBidi_BN) Debug_printf("error: pcls[%d] > BN (%d)\n", i, classes[i]);
  Run r{};
  // Runs are found from the levels and the places of BN, neither of which weakRun changes, so
  // rewriting one run does not shift the borders of the next.
  for (int32_t from = 0; nextRun(baseLevel, classes, levels, count, from, &r); from = r.last + 1) weakRun(classes, r);
}

void Bidi_resolveNeutrals(int32_t baseLevel, int32_t *classes, const int32_t *levels, int32_t count) {
  Run r{};
  // The levels are still the explicit ones, so this pass meets the same runs as the weak pass did.
  for (int32_t from = 0; nextRun(baseLevel, classes, levels, count, from, &r); from = r.last + 1) neutralRun(classes, r);
}

// Raises the explicit levels according to the resolved classes, so it must follow the steps that
// look for runs. At level 0, R goes to 1 and numbers to 2; at level 1, L and numbers go to 2 and R
// stays.
void Bidi_resolveImplicit(const int32_t *classes, int32_t *levels, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    int32_t c = classes[i];
    if (c == kBidi_BN) continue;
    if (!isOdd(levels[i])) {
      if (c == kBidi_R) levels[i] += 1;
      else if (c == kBidi_AN || c == kBidi_EN) levels[i] += 2;
    } else if (c == kBidi_L || c == kBidi_EN || c == kBidi_AN) {
      levels[i] += 1;
    }
  }
  // Boundary neutrals stay where they are at the level of what precedes them (what follows at the start).
  int32_t previous = -1;
  // A previous of -1 means that no unit with a real class has been met yet, which cannot be
  // mistaken for a level.
  for (int32_t i = 0; i < count; i++) {
    if (classes[i] != kBidi_BN) {
      previous = levels[i];
      continue;
    }
    if (previous < 0) {
      int32_t n = nextUnit(classes, i, count - 1);
      if (n < 0) break;  // only boundary neutrals: they keep their explicit levels
      previous = levels[n];
    }
    levels[i] = previous;
  }
}

// Needs the classes as first given and not the resolved ones, in which white space has already
// become L or R. With base 0, two spaces at level 1 before a tab classed S go back to 0 together
// with the tab.
void Bidi_resolveWhitespace(int32_t baseLevel, const int32_t *classes, int32_t *levels, int32_t count) {
  int32_t trailing = 0;  // white space (and explicit controls) just before i
  for (int32_t i = 0; i < count; i++) {
    switch (classes[i]) {
      case kBidi_WS:
      case kBidi_BN:
      case kBidi_RLE:
      case kBidi_RLO:
      case kBidi_LRE:
      case kBidi_LRO:
      case kBidi_PDF:
        trailing++;
        break;
      case kBidi_S:
      case kBidi_B:
        for (int32_t k = i - trailing; k <= i; k++) levels[k] = baseLevel;
        trailing = 0;
        break;
      default:
        trailing = 0;
        break;
    }
  }
  // White space at the end of the text gets the same treatment as if a separator followed it.
  for (int32_t k = count - trailing; k < count; k++) levels[k] = baseLevel;
}

// Handles the leading units at this level or above and returns how many there were. Once a level
// is odd, each deeper call reverses too: "ab12" with levels 1 1 2 2 first becomes "ab21" and then
// "12ba", so the number reads forward again.
int32_t reorderLevel(int32_t level, char16_t *text, const int32_t *levels, int32_t count, int reverse) {
  reverse = reverse || isOdd(level);
  int32_t i = 0;
  while (i < count) {
    if (levels[i] < level) break;
    // The inner call moves only units that i then steps over, so text and levels still match for
    // everything not yet looked at.
    if (levels[i] > level) i += reorderLevel(level + 1, text + i, levels + i, count - i, reverse);
    else i++;
  }
  if (reverse)
    for (int32_t a = 0, b = i - 1; a < b; a++, b--) {
      char16_t t = text[a];
      text[a] = text[b];
      text[b] = t;
    }
  return i;
}

// Only the text is moved. The levels stay in logical order and no longer match the text
// afterwards.
void Bidi_reorder(int32_t baseLevel, char16_t *text, const int32_t *levels, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    int32_t n = reorderLevel(baseLevel, text + i, levels + i, count - i, 0);
    i += n > 0 ? n : 1;  // a unit below the base level stays where it is
  }
}

namespace {

// The levels of count units (at least one slot) into out, with classes as the scratch of as many.
void resolveLevels(const char16_t *text, int32_t count, int32_t *direction, int32_t *classes, int32_t *out,
                   int whitespaceRule, uint32_t flags) {
  // An empty text still gets one slot cleared, which is why out must have room for at least one.
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  Bidi_classifyCharacters(text, classes, count, flags);
  if (*direction == kBidi_FromText) *direction = firstStrongDirection(classes, count);
  const int32_t base = *direction == kBidi_RightToLeft ? 1 : 0;
  if (base == 0) {
    // Left to right with no right-to-left, Arabic-number or explicit class: numbers resolve to L after the
    // left-to-right start of the run, neutrals between L and L are L, so every level is the base level.
    uint32_t seen = 0;
    for (int32_t i = 0; i < count; i++) seen |= 1u << classes[i];
    if ((seen & kRaisingClasses) == 0) {
      // The white-space rule can be left out here, as it could only set levels to the base that
      // they already have.
      std::memset(out, 0, n * sizeof(int32_t));
      return;
    }
  }
  // As a strong character of the base direction, a tab separates the text on its two sides:
  // neutrals next to it are resolved against it and not across it.
  for (int32_t i = 0; i < count; i++)
    if (text[i] == kTab) classes[i] = base ? kBidi_R : kBidi_L;
  // Has to come before the explicit step, which consumes the embedding codes set here.
  resolveQuotations(text, classes, count);
  Bidi_resolveExplicit(base, classes, out, count);
  Bidi_resolveWeak(base, classes, out, count);
  Bidi_resolveNeutrals(base, classes, out, count);
  Bidi_resolveImplicit(classes, out, count);
  if (whitespaceRule) {
    // The steps above have overwritten the classes, so the text is classified anew, this time with
    // kBidi_KeepSeparators whatever the caller's flags.
    Bidi_classifyCharacters(text, classes, count, kBidi_KeepSeparators);
    Bidi_resolveWhitespace(base, classes, out, count);
  }
}

// The classes and levels of a text: on the stack when it is short, as a line's text mostly is.
class LevelScratch {
 public:
  LevelScratch() = default;
  LevelScratch(const LevelScratch &) = delete;
  LevelScratch &operator=(const LevelScratch &) = delete;
  ~LevelScratch() { Pal_Mem_free(heap_); }
  // Meant to be called once per object, since a second heap request would lose the first block.
  // When it returns false, classes and levels are still null.
  bool make(int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    if (n <= kLocal) {
      classes = local_;
      levels = local_ + kLocal;
      return true;
    }
    // One block holds both arrays, classes first: a count of 300 takes 600 slots, with the levels
    // starting at slot 300.
    heap_ = static_cast<int32_t *>(Pal_Mem_malloc(2 * n * sizeof(int32_t)));
    if (heap_ == nullptr) return false;
    classes = heap_;
    levels = heap_ + n;
    return true;
  }
  int32_t *classes = nullptr;
  int32_t *levels = nullptr;

 private:
  static constexpr size_t kLocal = 256;
  int32_t local_[2 * kLocal];
  int32_t *heap_ = nullptr;
};

}  // namespace

// On success the caller owns the array and releases it with Pal_Mem_free; on failure *levels is
// null. A direction of kBidi_FromText is replaced by the one found. An empty text also gets an
// array, of one slot.
long createLevels(const char16_t *text, int32_t count, int32_t *direction, int32_t **levels, int whitespaceRule,
                  uint32_t flags) {
  *levels = nullptr;
  if (count < 0) count = 0;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  auto *classes = static_cast<int32_t *>(Pal_Mem_malloc(n * sizeof(int32_t)));
  auto *out = static_cast<int32_t *>(Pal_Mem_malloc(n * sizeof(int32_t)));
  if (classes == nullptr || out == nullptr) {
    Pal_Mem_free(classes);
    Pal_Mem_free(out);
    return 1;
  }
  resolveLevels(text, count, direction, classes, out, whitespaceRule, flags);
  Pal_Mem_free(classes);
  *levels = out;
  return 0;
}

// Reports the pieces in the order of the text, not in visual order. Each has one level, passed on
// only as odd or even, and the first non-zero result of the callback ends the walk and is
// returned.
long Bidi_fragmentText(const char16_t *text, int32_t count, int32_t *direction, Bidi_FragmentFn callback,
                       void *userData, uint32_t flags) {
  if (text == nullptr || count <= 0 || callback == nullptr) return 0;
  LevelScratch scratch;
  if (!scratch.make(count)) return 1;
  resolveLevels(text, count, direction, scratch.classes, scratch.levels, 0, flags);
  const int32_t *levels = scratch.levels;
  long err = 0;
  int32_t i = 0;
  while (err == 0 && i < count) {
    int32_t end = i + 1;
    while (end < count && levels[end] == levels[i]) end++;
    if (!isOdd(levels[i])) {
      err = callback(i, end - i, 0, 0, userData);
    } else {
      // pending is the first unit not yet reported. In a right-to-left run of three units whose
      // middle one has a mirror image, the callback gets the first alone, then the middle with its
      // mirror character, then the last.
      int32_t pending = i;
      for (int32_t k = i; err == 0 && k < end; k++) {
        char16_t m = Bidi_mirrorChar(text[k]);
        if (m == 0) continue;
        if (k > pending) err = callback(pending, k - pending, 1, 0, userData);
        if (err == 0) err = callback(k, 1, 1, m, userData);
        pending = k + 1;
      }
      if (err == 0 && end > pending) err = callback(pending, end - pending, 1, 0, userData);
    }
    i = end;
  }
  return err;
}

// Gathers pieces until getText hands out a null text or no length, and copies them, so a piece
// need only last until the next call. The caller's direction is changed only if it was
// kBidi_FromText.
long Bidi_processLine(Bidi_GetTextFn getText, Bidi_LineFragmentFn onFragment, int32_t *direction, void *userData,
                      uint32_t flags, void *getTextArgument) {
  if (getText == nullptr) return 0;
  LineJoin j;
  for (;;) {
    const char16_t *text = nullptr;
    int32_t length = 0, hint = kBidi_FromText;
    if (long err = getText(userData, &text, &length, getTextArgument, &hint); err != 0) return err;
    if (text == nullptr || length <= 0) break;
    if (append(j, text, length) != 0) {
      // A line that could not be joined completely still yields a direction from the part that
      // was, although the call fails.
      if (direction != nullptr && *direction == kBidi_FromText && j.count > 0 && holdsNonNeutral(j.units, j.count)) {
        auto *classes = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(j.count) * sizeof(int32_t)));
        if (classes != nullptr) {
          Bidi_classifyCharacters(j.units, classes, j.count, 0);
          *direction = firstStrongDirection(classes, j.count);
          Pal_Mem_free(classes);
        }
      }
      return 1;
    }
  }
  // Done before classifying, so that such a tab is resolved as a space and not as a strong
  // character. One unit replaces one, which keeps the offsets.
  if (flags & kBidi_TabsAsSpaces)
    for (int32_t i = 0; i < j.count; i++)
      if (j.units[i] == kTab) j.units[i] = kSpace;
  long err = 0;
  if (j.count > 0) {
    // The fragments are resolved from the line's own text even when the caller already gave a
    // direction; that direction is neither used for the levels nor overwritten.
    int32_t found = kBidi_FromText;
    LineFragments f{j.units, onFragment, userData};
    if (onFragment != nullptr) err = Bidi_fragmentText(j.units, j.count, &found, lineFragment, &f, flags & kBidi_KeepSeparators);
    if (err == 0 && direction != nullptr && *direction == kBidi_FromText && holdsNonNeutral(j.units, j.count)) {
      if (found == kBidi_FromText) {
        // Without a fragment callback the levels were not resolved: the first strong unit decides.
        auto *classes = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(j.count) * sizeof(int32_t)));
        if (classes == nullptr) err = 1;
        else {
          Bidi_classifyCharacters(j.units, classes, j.count, 0);
          found = firstStrongDirection(classes, j.count);
          Pal_Mem_free(classes);
        }
      }
      if (err == 0) *direction = found;
    }
  }
  return err;
}

// Turns the text from logical into visual order in place. When the levels cannot be made, it
// returns before changing anything.
long Bidi_processText(char16_t *text, int32_t base, int32_t mode, int32_t count) {
  if (text == nullptr || count <= 0) return 0;
  int32_t direction = base;
  int32_t *levels = nullptr;
  if (long err = createLevels(text, count, &direction, &levels, 1, 0); err != 0) return err;
  // Mirroring comes before reordering, because the levels match the text only while it is in
  // logical order.
  for (int32_t i = 0; i < count; i++)
    if (isOdd(levels[i]))
      if (char16_t m = Bidi_mirrorChar(text[i]); m != 0) text[i] = m;
  Bidi_reorder(direction == kBidi_RightToLeft ? 1 : 0, text, levels, count);
  Pal_Mem_free(levels);
  // Mode 1 turns the finished visual order round as a whole, so it starts from the right end.
  if (mode == 1)
    for (int32_t a = 0, b = count - 1; a < b; a++, b--) {
      char16_t t = text[a];
      text[a] = text[b];
      text[b] = t;
    }
  return 0;
}
