// Numbering definitions made into tokens per level, the text of a numbering prefix from the counters, and
// the symbols that bullet characters stand for.
#include <cstring>

#include "edr/style.h"
#include "hangul/docinfo.h"
#include "hangul/records.h"
#include "layout/number.h"
#include "pal/mem.h"

namespace {

// Reads a numbering definition into one token list per level, and later turns such a list into the
// text of a prefix. A token either names a level, whose counter is then written in that level's
// own shape, or stands for a punctuation mark. The text is made by walking the same tokens twice,
// first to measure and then to write, so both walks must see the same levels and counters. Bullets
// take a separate path that maps one character to one symbol and keeps no state.
constexpr uint32_t kLevelHeaderBytes = 14;
constexpr char16_t kDefaultBullet = 0x25CF;

// A digit becomes a zero-based level index, so "^1." gives 7, 0, 8. Characters outside the set get
// Hangul_Token_None, for which writeLevel writes nothing.
uint8_t tokenOf(char16_t ch) {
  if (ch >= u'1' && ch <= u'7') return static_cast<uint8_t>(ch - u'1');
  switch (ch) {
    case u'^': return 7;
    case u'.': return 8;
    case u'(': return 9;
    case u')': return 10;
    case u',': return 11;
    case u'-': return 12;
    default: return Hangul_Token_None;
  }
}

// The order must follow the codes of tokenOf, because writeLevel indexes this list by the token's
// distance from Hangul_Token_FullStop.
constexpr char16_t kPunctuation[] = {u'.', u'(', u')', u',', u'-'};  // tokens 8 to 12

// The symbol lists of the number shapes that cycle through a fixed list.
constexpr char16_t kSyllables[] = u"가나다라마바사아자차카타파하";
// These code points have gaps between them, so they need a list instead of a first character.
constexpr char16_t kJamo[] = {0x3131, 0x3134, 0x3137, 0x3139, 0x3141, 0x3142, 0x3145,
                              0x3147, 0x3148, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
constexpr char16_t kKoreanDigits[] = u"일이삼사오육칠팔구십";
constexpr char16_t kIdeographs[] = {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0xF9D1, 0x4E03, 0x516B, 0x4E5D, 0x5341};
constexpr char16_t kStems[] = u"갑을병정무기경신임계";
constexpr char16_t kStemIdeographs[] = {0x7532, 0x4E59, 0x4E19, 0x4E01, 0x620A,
                                        0x5DF1, 0x5E9A, 0x8F9B, 0x58EC, 0x7678};

// The period bounds the index and so keeps it off the terminator of the lists written as string
// literals.
struct Cycle {
  char16_t first;          // the first of a run of consecutive characters, or 0
  const char16_t *list;    // else the list
  uint32_t period;
};

// Shapes 1 and 4 to 16; 0, 2 and 3 are written as numbers.
constexpr Cycle kCycles[17] = {
    {0, nullptr, 0},       {0x2460, nullptr, 20}, {0, nullptr, 0},        {0, nullptr, 0},
    {u'A', nullptr, 26},   {u'a', nullptr, 26},   {0x24B6, nullptr, 26},  {0x24D0, nullptr, 26},
    {0, kSyllables, 14},   {0x326E, nullptr, 14}, {0, kJamo, 14},         {0x3260, nullptr, 14},
    {0, kKoreanDigits, 10}, {0, kIdeographs, 10}, {0x3280, nullptr, 14},  {0, kStems, 10},
    {0, kStemIdeographs, 10},
};

// Writes counter c in the shape to out (null only counts); the number of units.
uint32_t writeNumber(uint32_t shape, uint16_t c, char16_t *out) {
  // The shape comes from a five-bit field and can reach 31, while kCycles has 17 entries.
  if (shape > 16) return 0;
  if (shape == 0 || shape == 2 || shape == 3) {
    uint16_t format = shape == 0   ? Edr_Style_PropertyValue_Decimal
                      : shape == 2 ? Edr_Style_PropertyValue_UpperRoman
                                   : Edr_Style_PropertyValue_LowerRoman;
    // Roman numerals have no zero, so a counter of 0 is written as 1 there; decimal keeps the 0.
    int32_t number = shape == 0 || c != 0 ? c : 1;
    int32_t n = Number_num2string(number, format, out);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  const Cycle &cycle = kCycles[shape];
  // Counters 0 and 1 both give the first symbol, and the list starts again after its period: in
  // shape 4, counter 27 gives 26 % 26 = 0, again 'A'. The shapes with period 0 have returned
  // above, so the remainder is defined.
  uint32_t index = c == 0 ? 0 : (c - 1u) % cycle.period;
  if (out != nullptr) *out = cycle.list != nullptr ? cycle.list[index] : static_cast<char16_t>(cycle.first + index);
  return 1;
}

// Walks the level's tokens, writing to out when it is not null; the number of units.
uint32_t writeLevel(const Hangul_NumberingLevel *levels, const uint16_t *counters, uint32_t level, char16_t *out,
                    uint32_t limit) {
  uint32_t n = 0;
  char16_t piece[kNumber_MaxTextLength + 1];
  const Hangul_NumberingLevel &l = levels[level];
  for (uint32_t i = 0; i < l.tokenCount; i++) {
    uint8_t token = l.tokens[i];
    uint32_t len = 0;
    if (token < Hangul_NumberingLevels) {
      // The shape and the counter are those of the level the token names, not of the level being
      // written, so a second-level prefix can show the first level's number.
      len = writeNumber(levels[token].shape, counters[token], piece);
    } else if (token >= Hangul_Token_FullStop && token < Hangul_Token_None) {
      piece[0] = kPunctuation[token - Hangul_Token_FullStop];
      len = 1;
    }
    if (out != nullptr) {
      // Clipping keeps n at or below limit, so limit - n cannot wrap. The measuring walk skips
      // this and returns the full length.
      if (len > limit - n) len = limit - n;
      std::memcpy(out + n, piece, len * sizeof(char16_t));
    }
    n += len;
  }
  return n;
}

}  // namespace

// A body that ends early is not an error: the levels read so far are kept and 0 is returned. The
// levels of d should hold no tokens on entry, since their pointers are overwritten without being
// freed.
long Hangul_TabStop_registerRule(const uint8_t *body, uint32_t size, Hangul_NumberingBlock *d) {
  if (body == nullptr || d == nullptr) return Hangul_Err_BadArgument;
  uint32_t pos = 0;
  for (uint32_t level = 0; level < Hangul_NumberingLevels; level++) {
    if (size - pos < kLevelHeaderBytes) return 0;  // the levels beyond the body stay empty
    uint32_t attributes = body[pos] | body[pos + 1] << 8;
    uint32_t length = body[pos + 12] | body[pos + 13] << 8;
    pos += kLevelHeaderBytes;
    // Checked before pos moves on, which keeps pos within size and the subtraction above from
    // wrapping.
    if (length > (size - pos) / 2) return 0;
    Hangul_NumberingLevel &l = d->levels[level];
    // Bits 5 to 9: attributes of 0x00A0 give shape 5.
    l.shape = (attributes >> 5) & 0x1F;
    const uint8_t *chars = body + pos;
    pos += length * 2;
    // The shape is stored even for a level without text, since another level's tokens may refer to
    // it.
    if (length == 0) continue;
    l.tokens = static_cast<uint8_t *>(Pal_Mem_malloc(length < 2 ? 2 : length));
    if (l.tokens == nullptr) return Hangul_Err_NoMemory;
    auto at = [chars](uint32_t i) { return static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8); };
    // tokenOf has no code for the N, so this pair is stored as the first level's number and a full
    // stop: counter 3 in shape 0 reads "3.".
    if (length == 2 && at(0) == u'^' && at(1) == u'N') {
      l.tokens[0] = 0;
      l.tokens[1] = Hangul_Token_FullStop;
      l.tokenCount = 2;
      continue;
    }
    for (uint32_t i = 0; i < length; i++) l.tokens[i] = tokenOf(at(i));
    l.tokenCount = length;
  }
  if (size - pos >= 2) {
    d->start = static_cast<uint16_t>(body[pos] | body[pos + 1] << 8);
    // The counter is left one short of the start, 4 for a start of 5; starts of 0 and 1 leave it
    // alone.
    if (d->start > 1) d->counters[0] = static_cast<uint16_t>(d->start - 1);
  }
  return 0;
}

// Reads bytes 12 and 13, so the caller must make sure of 14 bytes. The symbol is set in both
// cases; the result only tells whether the character was in the map.
int Hangul_Util_getTabStopSymbol(const uint8_t *body, char16_t *symbol) {
  // Rows that map a character to itself make it count as found. The 0xF0xx codes lie in Unicode's
  // private use area and are replaced by standard symbols.
  static constexpr char16_t kMap[][2] = {
      {0x25B6, 0x25B6}, {0x25B7, 0x25B7}, {0x25C7, 0x25C7}, {0x25CF, 0x25CF}, {0xF046, 0x261E}, {0xF06C, 0x25CF},
      {0xF06E, 0x25A0}, {0xF06F, 0x25A1}, {0xF075, 0x25C6}, {0xF076, 0x2724}, {0xF077, 0x2666}, {0xF09F, 0x25AA},
      {0xF0A1, 0x25CB}, {0xF0A4, 0x2299}, {0xF0A7, 0x25AA}, {0xF0AB, 0x2605}, {0xF0FC, 0x2713}, {0xF0FE, 0x25A8},
  };
  char16_t ch = static_cast<char16_t>(body[12] | body[13] << 8);
  for (const auto &row : kMap)
    if (row[0] == ch) {
      *symbol = row[1];
      return 1;
    }
  *symbol = kDefaultBullet;
  return 0;
}

long Hangul_TabStop_getSymbol(const uint8_t *body, uint32_t size, char16_t *symbol) {
  if (body == nullptr || symbol == nullptr) return Hangul_Err_BadArgument;
  if (size < 14)
    *symbol = kDefaultBullet;
  else
    (void)Hangul_Util_getTabStopSymbol(body, symbol);
  return 0;
}

// The caller owns the returned text. Null means bad arguments, no memory or simply an empty
// prefix, and the length is 0 in each of these cases.
char16_t *Hangul_TabStop_getString(const Hangul_NumberingLevel *levels, const uint16_t *counters, uint32_t level,
                                   uint32_t *length) {
  if (length != nullptr) *length = 0;
  if (levels == nullptr || counters == nullptr || length == nullptr || level >= Hangul_NumberingLevels) return nullptr;
  uint32_t n = writeLevel(levels, counters, level, nullptr, 0);
  if (n == 0) return nullptr;
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((n + 1u) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  // Passing the measured n as the limit leaves the last unit of the buffer for the terminator.
  uint32_t written = writeLevel(levels, counters, level, text, n);
  text[written] = 0;
  *length = written;
  return text;
}
