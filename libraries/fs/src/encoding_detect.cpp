// The nine encoding detectors, the detector of detectors, and the preference order that turns what is
// still possible into one conversion id.
#include "fs/encoding_detect.h"

#include <span>

#include "fs/file.h"
#include "pal/mem.h"
#include "text/uconv.h"

namespace {

using Bytes = std::span<const uint8_t>;

// Guesses the encoding of a text by elimination. Nine detectors share one array of flags with an
// entry per candidate; the entries start non-zero, and feeding bytes clears those the bytes
// contradict. The top-level detector gives each detector its own stretch of the array.
// EncodingDetector_bestEncoding then walks a preference table over the surviving candidates,
// guided by the language that the caller's default suggests. The multi-byte detectors other than
// UTF-16 remember their position between calls, so their text may arrive in pieces.
constexpr uint8_t kEscape = 0x1B;

// NUL, ESC and DEL are not text, so they rule out a candidate wherever its detector has no
// separate rule for them.
bool isTextByte(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r'; }
bool inRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }
bool isDigit(uint8_t b) { return inRange(b, '0', '9'); }

// A detector record: the four slots first, so that the record can stand for the slots.
template <class T>
T *allocDetector() {
  // Zeroed memory is the starting state of the machines below, so no detector needs its own set-up
  // code.
  auto *d = static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
  if (d == nullptr) return nullptr;
  // T has to supply these four static functions and keep ops as its first member. The factories
  // cast the record straight to EncodingDetector_Detector, which works only while the slots sit at
  // offset 0.
  d->ops.getNumEncodings = &T::count;
  d->ops.getEncodings = &T::kinds;
  d->ops.feed = &T::feed;
  d->ops.destroy = &T::destroy;
  return d;
}

// Enough for a detector that owns nothing besides its record. The top-level detector owns others
// and brings its own destroy.
void destroyPlain(EncodingDetector_Detector *self) { Pal_Mem_free(self); }

template <class T>
T *self(EncodingDetector_Detector *d) {
  // Reverses the factory's cast: the address of the slots is also the address of the record.
  return reinterpret_cast<T *>(d);
}

// ---- ASCII ---------------------------------------------------------------------------------------

struct AsciiDetector {
  EncodingDetector_Detector ops;

  static uint32_t count(const EncodingDetector_Detector *) { return 1; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) { k[0] = EncodingDetector_Kind_Ascii; }
  // Judges each byte alone and so keeps no state. The first byte outside the list clears the flag,
  // and later calls return at once.
  static void feed(EncodingDetector_Detector *, const uint8_t *p, size_t n, int32_t *flags) {
    if (flags[0] == 0) return;
    for (uint8_t b : Bytes(p, n)) {
      // The typographic quotes, no-break space and the pound, copyright and registered signs are common
      // enough in text that calls itself ASCII.
      if (isTextByte(b) || b == 0x91 || b == 0x92 || b == 0xA0 || b == 0xA3 || b == 0xA9 || b == 0xAE) continue;
      flags[0] = 0;
      return;
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- UTF-8 ---------------------------------------------------------------------------------------

struct Utf8Detector {
  EncodingDetector_Detector ops;
  uint32_t pending;  // continuation bytes still expected

  static uint32_t count(const EncodingDetector_Detector *) { return 1; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) { k[0] = EncodingDetector_Kind_Utf8; }
  // Counts down the continuation bytes that a lead byte promises. For E2 82 AC, pending goes to 2,
  // 1 and 0. It lives in the record, so E2 82 in one call and AC in the next is still one
  // character.
  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    // The test for an empty buffer also protects the look at the last byte below.
    if (flags[0] == 0 || n == 0) return;
    // A buffer handed over with its string terminator still counts as text.
    if (p[n - 1] == 0) --n;
    Utf8Detector *s = self<Utf8Detector>(d);
    for (uint8_t b : Bytes(p, n)) {
      if (s->pending > 0) {
        // Inside a sequence even plain ASCII is an error, since the character would be cut short.
        if (!inRange(b, 0x80, 0xBF)) {
          flags[0] = 0;
          return;
        }
        --s->pending;
      } else if (isTextByte(b)) {
      } else if (inRange(b, 0xC0, 0xDF)) {
        s->pending = 1;
      } else if (inRange(b, 0xE0, 0xEF)) {
        s->pending = 2;
      } else if (inRange(b, 0xF0, 0xF4)) {
        // Characters beyond the Basic Multilingual Plane (emoji, rarer CJK ideographs) take four bytes.
        s->pending = 3;
      } else {
        // Reached by a stray continuation byte, by F5 to FF and by control bytes. ESC is among
        // them, so ISO-2022 text with escapes loses the UTF-8 candidate here.
        flags[0] = 0;
        return;
      }
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- EUC ------------------------------------------------------------------------------------------

// Two machines over the same bytes: one for EUC-JP, one shared by EUC-KR, EUC-TW and EUC-CN. Each keeps
// the lead byte of its own pair, since after a three-byte sequence the two can be out of step.
struct EucDetector {
  EncodingDetector_Detector ops;
  // 0 between characters, 1 after a lead byte, 2 after 8E, 3 after 8F.
  int32_t jpState;
  // Place within a sequence opened by 8F; each byte handled in state 0 sets it back to 1.
  int32_t jpCounter;
  uint8_t jpLead;
  int32_t sharedState;
  int32_t sharedCounter;
  uint8_t sharedLead;

  // Entries of the flag stretch.
  static constexpr int kJp = 0, kKr = 1, kTw = 2, kCn = 3;

  static uint32_t count(const EncodingDetector_Detector *) { return 4; }
  // The order must agree with kJp, kKr, kTw and kCn, because the same index selects the kind here
  // and the flag during feeding.
  static void kinds(const EncodingDetector_Detector *, int32_t *k) {
    k[0] = EncodingDetector_Kind_EucJp;
    k[1] = EncodingDetector_Kind_EucKr;
    k[2] = EncodingDetector_Kind_EucTw;
    k[3] = EncodingDetector_Kind_EucCn;
  }

  // Follows EUC-JP. A lead from A1 to FE takes one more byte, 8E takes one byte from A1 to DF, and
  // 8F takes two from A1 to FE. After a bad byte the flag is zero and feed stops calling this
  // machine.
  void japanese(uint8_t b, int32_t *flags) {
    switch (jpState) {
      case 0:
        if (isTextByte(b) || b == 0xA0) {
        } else if (inRange(b, 0xA1, 0xFE)) {
          jpLead = b;
          jpState = 1;
        } else if (b == 0x8E) {
          jpState = 2;
        } else if (b == 0x8F) {
          jpState = 3;
        } else {
          flags[kJp] = 0;
        }
        jpCounter = 1;
        break;
      case 1:
        // These pairs are unassigned in JIS X 0208 but common in the Korean and Chinese encodings.
        if (!inRange(b, 0xA1, 0xFE) || (b == 0xB0 && (jpLead == 0xAB || jpLead == 0xAC)) ||
            (jpLead == 0xD3 && b == 0xD0))
          flags[kJp] = 0;
        jpState = 0;
        break;
      case 2:
        if (!inRange(b, 0xA1, 0xDF)) flags[kJp] = 0;
        jpState = 0;
        break;
      default:
        if (!inRange(b, 0xA1, 0xFE)) flags[kJp] = 0;
        // The counter comes in as 1, so the two bytes after 8F raise it to 2 and 3. For 8F B0 A1
        // the state runs 3, 3, 0.
        if (++jpCounter >= 3) jpState = 0;
        break;
    }
  }

  // One machine can serve three encodings because they share the pair of two bytes from A1 to FE.
  // The flags are cleared separately, so a byte foreign to one encoding leaves the others in play.
  void shared(uint8_t b, int32_t *flags) {
    switch (sharedState) {
      case 0:
        if (isTextByte(b) || b == 0xA0) {
        } else if (inRange(b, 0xA1, 0xFE)) {
          sharedLead = b;
          sharedState = 1;
        } else if (b == 0x8E) {
          sharedState = 2;
          // Of the three, EUC-TW alone uses 8E, so the other two drop out.
          flags[kKr] = flags[kCn] = 0;
        } else {
          flags[kKr] = flags[kTw] = flags[kCn] = 0;
        }
        sharedCounter = 1;
        break;
      case 1:
        if (!inRange(b, 0xA1, 0xFE)) flags[kKr] = flags[kTw] = flags[kCn] = 0;
        // D3 D0 counts against EUC-KR alone; the two Chinese candidates stay possible.
        if (sharedLead == 0xD3 && b == 0xD0) flags[kKr] = 0;
        sharedState = 0;
        break;
      default:
        if (sharedCounter == 1) {
          if (!inRange(b, 0xA1, 0xB0)) flags[kTw] = 0;
          sharedCounter = 2;
        } else {
          if (!inRange(b, 0xA1, 0xFE)) flags[kTw] = 0;
          if (++sharedCounter >= 3) sharedState = 0;
        }
        break;
    }
  }

  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    EucDetector *s = self<EucDetector>(d);
    for (uint8_t b : Bytes(p, n)) {
      // Both questions are asked again for each byte, so one machine stops when its candidates are
      // gone while the other carries on.
      bool jp = flags[kJp] != 0;
      bool other = flags[kKr] != 0 || flags[kTw] != 0 || flags[kCn] != 0;
      if (!jp && !other) return;
      if (jp) s->japanese(b, flags);
      if (other) s->shared(b, flags);
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- Big5 -----------------------------------------------------------------------------------------

struct Big5Detector {
  EncodingDetector_Detector ops;
  int32_t second;  // 1 while the second byte of a pair is expected
  uint8_t lead;

  static uint32_t count(const EncodingDetector_Detector *) { return 1; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) { k[0] = EncodingDetector_Kind_Big5; }
  // Takes text as single bytes or as pairs. second and lead stay in the record, so a pair may be
  // split between two calls.
  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    if (flags[0] == 0) return;
    Big5Detector *s = self<Big5Detector>(d);
    for (uint8_t b : Bytes(p, n)) {
      if (s->second == 0) {
        if (isTextByte(b) || b == 0xA0) continue;
        if (inRange(b, 0xA1, 0xFE)) {
          s->lead = b;
          s->second = 1;
          continue;
        }
        flags[0] = 0;
        return;
      }
      // Reset before the pair is judged, so that the next byte starts a new character.
      s->second = 0;
      // A4 40 gives 0xA440 and passes. C7 40 gives 0xC740, which lies between C6A1 and C8FE, so it
      // is refused although 40 is a valid second byte.
      uint32_t pair = (uint32_t{s->lead} << 8) | b;
      bool trailOk = inRange(b, 0x40, 0x7E) || inRange(b, 0xA1, 0xFE);
      // The reserved and user-defined rows, and D3D0, which the Korean and Chinese encodings use often.
      bool reserved = (pair >= 0xC6A1 && pair <= 0xC8FE) || (pair >= 0xF9D6 && pair <= 0xFEFE) || pair == 0xD3D0;
      if (!trailOk || reserved) {
        flags[0] = 0;
        return;
      }
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- Shift-JIS ------------------------------------------------------------------------------------

struct ShiftJisDetector {
  EncodingDetector_Detector ops;
  // 1 while the second byte of a pair is expected; kept between calls.
  int32_t second;

  static uint32_t count(const EncodingDetector_Detector *) { return 1; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) { k[0] = EncodingDetector_Kind_ShiftJis; }
  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    if (flags[0] == 0) return;
    ShiftJisDetector *s = self<ShiftJisDetector>(d);
    for (uint8_t b : Bytes(p, n)) {
      if (s->second != 0) {
        s->second = 0;
        // The gap between the two ranges is 7F, which is not a valid second byte in Shift-JIS.
        if (inRange(b, 0x40, 0x7E) || inRange(b, 0x80, 0xFC)) continue;
        flags[0] = 0;
        return;
      }
      // A1 to DF are half-width katakana, complete in one byte. The same values are lead bytes in
      // EUC, so B0 A1 passes in both families and the preference order has to settle it.
      if (isTextByte(b) || b == 0xA0 || inRange(b, 0xA1, 0xDF)) continue;
      if (inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xEF)) {
        s->second = 1;
        continue;
      }
      flags[0] = 0;
      return;
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- ISO-2022 -------------------------------------------------------------------------------------

struct Iso2022Detector {
  EncodingDetector_Detector ops;
  // One of the values below; zeroed memory starts it at kText.
  int32_t state;

  // Places in the flag stretch, which kinds fills in the same order.
  static constexpr int kCn = 0, kJp = 1, kKr = 2;
  enum : int32_t {
    kText = 0,
    kOneByte = 1,      // after a one-byte designation
    kTwoFirst = 2,     // two-byte text, first byte
    kTwoSecond = 3,    // two-byte text, second byte
    kJisFirst = 4,     // JIS X 0208 text, first byte
    kJisSecond = 5,    // JIS X 0208 text, second byte
    kEsc = 6,          // ESC
    kEscParen = 7,     // ESC (
    kEscDollar = 8,    // ESC $
    kEscDot = 9,       // ESC .
    kEscDollarR = 10,  // ESC $ )
    kEscDollarL = 11,  // ESC $ (
    kEscDollarP = 12,  // ESC $ +
    kEscDollarS = 13,  // ESC $ *
  };

  static uint32_t count(const EncodingDetector_Detector *) { return 3; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) {
    k[0] = EncodingDetector_Kind_Iso2022Cn;
    k[1] = EncodingDetector_Kind_Iso2022Jp;
    k[2] = EncodingDetector_Kind_Iso2022Kr;
  }

  // The next state for byte b, or -1 when the byte is not allowed here; out lists the kinds it rules out.
  static int32_t step(int32_t state, uint8_t b, int *outA, int *outB) {
    *outA = *outB = -1;
    // Notes the two candidates that an escape excludes and passes the next state through, so that
    // a case fits in one return. Naming two of the three leaves a single candidate.
    auto rule = [&](int32_t next, int a, int c) {
      *outA = a;
      *outB = c;
      return next;
    };
    // ESC $ B 24 22 ESC ( B runs through kEsc, kEscDollar, kJisFirst, kJisSecond, kJisFirst, kEsc,
    // kEscParen and kText. The first B excludes the Chinese and Korean kinds, so ISO-2022-JP
    // remains.
    switch (state) {
      case kText:
        if (isTextByte(b) || b == 0xA0) return kText;
        if (b == kEscape) return kEsc;
        return -1;
      case kEsc:
        if (b == '$') return kEscDollar;
        if (b == '.') return kEscDot;
        if (b == '(') return kEscParen;
        return -1;
      case kEscParen:
        if (b == 'B') return kText;
        if (b == 'I' || b == 'J') return rule(kText, kCn, kKr);
        return -1;
      case kEscDollar:
        if (b == 0x40 || b == 'B') return rule(kJisFirst, kCn, kKr);
        if (b == 'A') return rule(kTwoFirst, kCn, kKr);
        if (b == '(') return kEscDollarL;
        if (b == ')') return kEscDollarR;
        if (b == '*') return kEscDollarS;
        if (b == '+') return kEscDollarP;
        return -1;
      case kEscDot:
        if (b == 'A' || b == 'F') return rule(kOneByte, kCn, kKr);
        return -1;
      case kEscDollarR:
        if (b == 'A' || b == 'E' || b == 'G') return rule(kTwoFirst, kJp, kKr);
        // The one designation that leaves ISO-2022-KR standing. A, E and G after the same prefix
        // keep ISO-2022-CN instead.
        if (b == 'C') return rule(kTwoFirst, kCn, kJp);
        return -1;
      case kEscDollarL:
        if (b == 'C') return rule(kTwoFirst, kCn, kKr);
        return -1;
      case kEscDollarP:
        if (inRange(b, 'I', 'M')) return rule(kTwoFirst, kJp, kKr);
        return -1;
      case kEscDollarS:
        if (b == 'H') return rule(kTwoFirst, kJp, kKr);
        return -1;
      case kOneByte:
        // Accepts whatever comes until the next ESC, with no check of the byte's range.
        return b == kEscape ? kEsc : kOneByte;
      case kTwoFirst:
        return b == kEscape ? kEsc : kTwoSecond;
      case kTwoSecond:
        // An escape may stand between pairs but not inside one, where it would leave half a
        // character behind.
        return b == kEscape ? -1 : kTwoFirst;
      case kJisFirst:
        if (inRange(b, 0x21, 0x7E)) return kJisSecond;
        if (b == kEscape) return kEsc;
        return -1;
      case kJisSecond:
        // Both JIS X 0208 bytes must lie in 21 to 7E, a stricter rule than in the general two-byte
        // states above.
        if (inRange(b, 0x21, 0x7E)) return kJisFirst;
        return -1;
      default:
        return -1;
    }
  }

  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    Iso2022Detector *s = self<Iso2022Detector>(d);
    for (uint8_t b : Bytes(p, n)) {
      // Looked at before each byte, so the loop ends in the round after a refused byte has cleared
      // the flags.
      if (flags[kCn] == 0 && flags[kJp] == 0 && flags[kKr] == 0) return;
      int a = -1, c = -1;
      int32_t next = step(s->state, b, &a, &c);
      // The three kinds share one state machine, so a byte it refuses ends all of them.
      if (next < 0) {
        flags[kCn] = flags[kJp] = flags[kKr] = 0;
        continue;
      }
      // Clears the flags that the step excluded; -1 means nothing to exclude.
      if (a >= 0) flags[a] = 0;
      if (c >= 0) flags[c] = 0;
      s->state = next;
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- Code page 949 --------------------------------------------------------------------------------

struct CodePage949Detector {
  EncodingDetector_Detector ops;
  // 1 while the second byte of a pair is expected; kept between calls.
  int32_t second;

  static uint32_t count(const EncodingDetector_Detector *) { return 1; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) { k[0] = EncodingDetector_Kind_CodePage949; }
  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    if (flags[0] == 0) return;
    CodePage949Detector *s = self<CodePage949Detector>(d);
    for (uint8_t b : Bytes(p, n)) {
      if (s->second != 0) {
        s->second = 0;
        // The range reaches below A1, where EUC-KR stops. The pair C3 41 therefore clears EUC-KR
        // but keeps this candidate.
        if (inRange(b, 0x41, 0xFE)) continue;
        flags[0] = 0;
        return;
      }
      if (isTextByte(b) || b == 0xA0) continue;
      // C9 and FE are not accepted as lead bytes, so either of them at the start of a character
      // ends the candidate.
      if (inRange(b, 0x81, 0xFD) && b != 0xC9) {
        s->second = 1;
        continue;
      }
      flags[0] = 0;
      return;
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- UTF-16 ---------------------------------------------------------------------------------------

struct Utf16Detector {
  EncodingDetector_Detector ops;

  // Places in the flag stretch, in the order that kinds uses.
  static constexpr int kLe = 0, kBe = 1;

  static uint32_t count(const EncodingDetector_Detector *) { return 2; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) {
    k[0] = EncodingDetector_Kind_Utf16le;
    k[1] = EncodingDetector_Kind_Utf16be;
  }

  static uint16_t unitAt(Bytes b, size_t i, bool bigEndian) {
    // Reads two bytes, so the caller must have checked that both are there. 3C 00 gives 0x003C in
    // little-endian order and 0x3C00 in big-endian order.
    return bigEndian ? static_cast<uint16_t>((b[i] << 8) | b[i + 1]) : static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
  }

  // Requires an even length and properly paired surrogates. In little-endian order, 3D D8 00 DE is
  // D83D followed by DE00 and passes.
  static bool wellFormed(Bytes b, bool bigEndian) {
    if (b.size() % 2 != 0) return false;
    for (size_t i = 0; i < b.size(); i += 2) {
      uint16_t u = unitAt(b, i, bigEndian);
      // A low surrogate met here has no high one before it, since a proper pair is stepped over as
      // a whole by the extra i += 2.
      if (u >= 0xDC00 && u <= 0xDFFF) return false;
      if (u >= 0xD800 && u <= 0xDBFF) {
        // A high surrogate in the last two bytes has no partner. The test also keeps the next read
        // inside the buffer.
        if (i + 4 > b.size()) return false;
        uint16_t next = unitAt(b, i + 2, bigEndian);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        i += 2;
      }
    }
    return true;
  }

  // The byte order is still unknown here, so the zero byte may be on either side. Two zero bytes
  // are not a blank.
  static bool isBlankUnit(uint8_t a, uint8_t b) {
    auto blank = [](uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xA0; };
    return (a == 0 && blank(b)) || (b == 0 && blank(a));
  }

  // Whether the units at the start of b spell word (lower-case ASCII), letters compared without case.
  static bool startsWith(Bytes b, const char *word, size_t units, bool bigEndian) {
    // Keeps unitAt inside the buffer for the whole word.
    if (b.size() < 2 * units) return false;
    for (size_t i = 0; i < units; ++i) {
      uint16_t u = unitAt(b, 2 * i, bigEndian);
      if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + ('a' - 'A'));
      if (u != static_cast<uint8_t>(word[i])) return false;
    }
    return true;
  }

  // With a mark or a recognised start in one byte order: the other order goes, and this one stays only
  // when the text from that point on is well-formed.
  static void decide(Bytes rest, bool bigEndian, int32_t *flags) {
    int keep = bigEndian ? kBe : kLe;
    flags[bigEndian ? kLe : kBe] = 0;
    if (flags[keep] != 0 && !wellFormed(rest, bigEndian)) flags[keep] = 0;
  }

  // Decides from the start of the buffer: a byte order mark, or an opening html or doctype tag
  // after blanks. It keeps no state, so a call with two or more bytes takes its buffer for the
  // beginning of a text and clears both flags when it finds neither sign.
  static void feed(EncodingDetector_Detector *, const uint8_t *p, size_t n, int32_t *flags) {
    if ((flags[kLe] == 0 && flags[kBe] == 0) || n < 2) return;
    Bytes b(p, n);
    if (b[0] == 0xFF && b[1] == 0xFE) {
      flags[kBe] = 0;
      // A mark with nothing after it is enough to keep the candidate. With more bytes the rest
      // must be well-formed, so an odd length fails.
      if (n >= 3 && flags[kLe] != 0 && !wellFormed(b.subspan(2), false)) flags[kLe] = 0;
      return;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) {
      flags[kLe] = 0;
      if (n >= 3 && flags[kBe] != 0 && !wellFormed(b.subspan(2), true)) flags[kBe] = 0;
      return;
    }
    // Moves on in steps of two, so that the code units stay aligned.
    size_t start = 0;
    while (start + 2 <= n && isBlankUnit(b[start], b[start + 1])) start += 2;
    Bytes rest = b.subspan(start);
    // Ten bytes are the five code units of the shorter recognised start; anything less cannot
    // match.
    if (rest.size() < 10) {
      flags[kLe] = flags[kBe] = 0;
      return;
    }
    // ASCII letters read in the wrong order give values such as 0x3C00, which match neither word.
    // Trying little-endian first therefore does not favour it.
    for (bool bigEndian : {false, true}) {
      if (startsWith(rest, "<html", 5, bigEndian) ||
          (rest.size() >= 18 && startsWith(rest, "<!doctype", 9, bigEndian))) {
        decide(rest, bigEndian, flags);
        return;
      }
    }
    flags[kLe] = flags[kBe] = 0;
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- GBK and GB18030 ------------------------------------------------------------------------------

struct GbkDetector {
  EncodingDetector_Detector ops;
  int32_t state;  // 1 after a lead, 2 and 3 inside a four-byte GB18030 sequence

  static uint32_t count(const EncodingDetector_Detector *) { return 1; }
  static void kinds(const EncodingDetector_Detector *, int32_t *k) { k[0] = EncodingDetector_Kind_Gbk; }
  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    if (flags[0] == 0) return;
    GbkDetector *s = self<GbkDetector>(d);
    for (uint8_t b : Bytes(p, n)) {
      // -1 stands for a byte that the current state does not allow, so the refusal is handled in
      // one place after the switch.
      int32_t next = -1;
      switch (s->state) {
        case 0:
          if (isTextByte(b) || b == 0xA0)
            next = 0;
          else if (inRange(b, 0x81, 0xFE))
            next = 1;
          break;
        case 1:
          // The digits 30 to 39 lie below the range for a second byte, so this byte alone tells a
          // pair from a four-byte sequence. D6 D0 takes the state through 1 and 0, and 81 30 81 30
          // through 1, 2, 3 and 0.
          if (inRange(b, 0x40, 0x7E) || inRange(b, 0x80, 0xFE))
            next = 0;
          else if (isDigit(b))
            next = 2;
          break;
        case 2:
          if (inRange(b, 0x81, 0xFE)) next = 3;
          break;
        default:
          if (isDigit(b)) next = 0;
          break;
      }
      if (next < 0) {
        flags[0] = 0;
        return;
      }
      s->state = next;
    }
  }
  static void destroy(EncodingDetector_Detector *d) { destroyPlain(d); }
};

// ---- The detector of detectors --------------------------------------------------------------------

struct TopLevelDetector {
  // The sum is 15: 1, 1, 4, 1, 1, 3, 1, 2 and 1, in the order in which the detectors were created.
  static uint32_t count(const EncodingDetector_Detector *d) {
    const auto *t = reinterpret_cast<const EncodingDetector_TopLevel *>(d);
    uint32_t total = 0;
    for (const EncodingDetector_Detector *c : t->detectors) total += c->getNumEncodings(c);
    return total;
  }
  static void kinds(const EncodingDetector_Detector *d, int32_t *k) {
    const auto *t = reinterpret_cast<const EncodingDetector_TopLevel *>(d);
    for (const EncodingDetector_Detector *c : t->detectors) {
      // A detector fills entries from k[0] on, and k then moves past them. feed advances through
      // the flags by the same counts, so kinds[i] and flags[i] describe the same encoding.
      c->getEncodings(c, k);
      k += c->getNumEncodings(c);
    }
  }
  static void feed(EncodingDetector_Detector *d, const uint8_t *p, size_t n, int32_t *flags) {
    auto *t = reinterpret_cast<EncodingDetector_TopLevel *>(d);
    for (EncodingDetector_Detector *c : t->detectors) {
      // The whole buffer goes to every detector in turn; one whose flags are already zero returns
      // early by itself.
      c->feed(c, p, n, flags);
      flags += c->getNumEncodings(c);
    }
  }
  // Also used on a half-built record, in which the detectors not yet created are null.
  static void destroy(EncodingDetector_Detector *d) {
    auto *t = reinterpret_cast<EncodingDetector_TopLevel *>(d);
    for (EncodingDetector_Detector *c : t->detectors)
      if (c != nullptr) c->destroy(c);
    Pal_Mem_free(t);
  }
};

// ---- The choice -----------------------------------------------------------------------------------

constexpr uint32_t kLangJapanese = 1, kLangKorean = 2, kLangAllChinese = 4, kLangChinese = 8, kLangAll = 15;

// The conversion table that a choice depends on. None marks encodings accepted without asking the
// converter.
enum class Table { None, Japanese, Korean, Big5, Gb };

// A row applies when its kind is still possible, its language bits meet the wanted ones and its
// table is registered.
struct PreferenceRow {
  EncodingDetector_Kind kind;
  uint32_t langBits;  // 0: any language
  Table table;
  Uconv_Encoding result;  // Uconv_Undecided: the caller's default
};

// The order is the policy, since the first row that applies wins. Plain ASCII text leaves most
// candidates standing, so ASCII has to come first, and it yields the caller's default. The
// stricter EUC rows stand before Shift-JIS and code page 949, which accept much of the same text.
// A kind without a row, such as EUC-TW, is not chosen.
constexpr PreferenceRow kPreference[] = {
    {EncodingDetector_Kind_Ascii, 0, Table::None, Uconv_Undecided},
    {EncodingDetector_Kind_Iso2022Jp, kLangJapanese, Table::Japanese, Uconv_Iso2022Jp},
    {EncodingDetector_Kind_Utf8, 0, Table::None, Uconv_Utf8},
    {EncodingDetector_Kind_EucKr, kLangKorean, Table::Korean, Uconv_Windows949},
    {EncodingDetector_Kind_EucJp, kLangJapanese, Table::Japanese, Uconv_EucJp},
    {EncodingDetector_Kind_Big5, kLangAllChinese | kLangChinese, Table::Big5, Uconv_Big5},
    {EncodingDetector_Kind_ShiftJis, kLangJapanese, Table::Japanese, Uconv_ShiftJis},
    {EncodingDetector_Kind_Gbk, kLangChinese, Table::Gb, Uconv_Gb},
    {EncodingDetector_Kind_CodePage949, kLangKorean, Table::Korean, Uconv_Windows949},
    {EncodingDetector_Kind_Utf16le, 0, Table::None, Uconv_Utf16le},
    {EncodingDetector_Kind_Utf16be, 0, Table::None, Uconv_Utf16be},
};

// One encoding answers for its whole group: when Shift-JIS is supported, EUC-JP and ISO-2022-JP
// count as supported too.
bool tableRegistered(Table t, WenaxContext *ctx) {
  switch (t) {
    case Table::None:
      return true;
    case Table::Japanese:
      return Uconv_isEncodingSupported(Uconv_ShiftJis, ctx) != 0;
    case Table::Korean:
      return Uconv_isEncodingSupported(Uconv_Windows949, ctx) != 0;
    case Table::Big5:
      return Uconv_isEncodingSupported(Uconv_Big5, ctx) != 0;
    case Table::Gb:
      return Uconv_isEncodingSupported(Uconv_Gb, ctx) != 0;
  }
  return false;
}

// Reads the caller's default as a hint about the language. Without the matching table the hint is
// of no use, so the search is opened to all languages, as it is for a default outside these
// groups.
uint32_t languageOf(Uconv_Encoding def, WenaxContext *ctx) {
  switch (def) {
    case Uconv_Windows949:
      return tableRegistered(Table::Korean, ctx) ? kLangKorean : kLangAll;
    case Uconv_ShiftJis:
    case Uconv_Iso2022Jp:
    case Uconv_EucJp:
      return tableRegistered(Table::Japanese, ctx) ? kLangJapanese : kLangAll;
    case Uconv_Big5:
      return tableRegistered(Table::Big5, ctx) ? kLangChinese : kLangAll;
    case Uconv_Gb:
      return tableRegistered(Table::Gb, ctx) ? kLangChinese : kLangAll;
    default:
      return kLangAll;
  }
}

// Looks entries up by kind, so callers need not know the layout. A kind that no detector reports
// counts as impossible.
bool stillPossible(const EncodingDetector *d, EncodingDetector_Kind kind) {
  for (uint32_t i = 0; i < d->count; ++i)
    if (d->kinds[i] == kind) return d->flags[i] != 0;
  return false;
}

// The first rule of the preference order that holds under the language bits; false when none does.
bool bestEncoding(const EncodingDetector *d, uint32_t lang, Uconv_Encoding def, Uconv_Encoding *out) {
  // B0 A1 is valid in several encodings. With Windows-949 as the default and its table registered,
  // the EUC-KR row is the first to apply and gives Windows-949. With Shift-JIS as the default, the
  // language bits skip that row and EUC-JP is chosen.
  for (const PreferenceRow &row : kPreference) {
    if (!stillPossible(d, row.kind)) continue;
    if (row.langBits != 0 && (row.langBits & lang) == 0) continue;
    if (!tableRegistered(row.table, d->context)) continue;
    *out = row.result == Uconv_Undecided ? def : row.result;
    return true;
  }
  return false;
}

}  // namespace

// Like the other factories, returns null when memory runs out. The result is released through its
// own destroy slot.
EncodingDetector_Detector *EncodingDetector_Ascii_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<AsciiDetector>());
}
EncodingDetector_Detector *EncodingDetector_Utf8_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<Utf8Detector>());
}
EncodingDetector_Detector *EncodingDetector_Euc_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<EucDetector>());
}
EncodingDetector_Detector *EncodingDetector_Big5_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<Big5Detector>());
}
EncodingDetector_Detector *EncodingDetector_ShiftJis_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<ShiftJisDetector>());
}
EncodingDetector_Detector *EncodingDetector_Iso2022_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<Iso2022Detector>());
}
EncodingDetector_Detector *EncodingDetector_CodePage949_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<CodePage949Detector>());
}
EncodingDetector_Detector *EncodingDetector_Utf16_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<Utf16Detector>());
}
EncodingDetector_Detector *EncodingDetector_GBK_create(void) {
  return reinterpret_cast<EncodingDetector_Detector *>(allocDetector<GbkDetector>());
}

EncodingDetector_Detector *EncodingDetector_TopLevel_create(void) {
  using CreateFn = EncodingDetector_Detector *(*)(void);
  // This order fixes the layout of kinds and flags. Lookups go by kind, so a different order would
  // move the entries without changing the outcome.
  static constexpr CreateFn kCreators[EncodingDetector_DetectorCount] = {
      EncodingDetector_Ascii_create,       EncodingDetector_Utf8_create,     EncodingDetector_Euc_create,
      EncodingDetector_Big5_create,        EncodingDetector_ShiftJis_create, EncodingDetector_Iso2022_create,
      EncodingDetector_CodePage949_create, EncodingDetector_Utf16_create,    EncodingDetector_GBK_create,
  };
  auto *t = static_cast<EncodingDetector_TopLevel *>(Pal_Mem_calloc(1, sizeof(EncodingDetector_TopLevel)));
  if (t == nullptr) return nullptr;
  t->ops = {&TopLevelDetector::count, &TopLevelDetector::kinds, &TopLevelDetector::feed, &TopLevelDetector::destroy};
  for (int i = 0; i < EncodingDetector_DetectorCount; ++i) {
    t->detectors[i] = kCreators[i]();
    if (t->detectors[i] == nullptr) {
      // The record was zeroed, so destroy frees the detectors made so far and passes over the
      // rest.
      TopLevelDetector::destroy(&t->ops);
      return nullptr;
    }
  }
  return &t->ops;
}

// Returns 1 on failure and leaves the caller's pointer null. The context is kept for the table
// queries in EncodingDetector_bestEncoding, so it must live as long as the detector.
long EncodingDetector_create(WenaxContext *ctx, EncodingDetector **detector) {
  if (detector == nullptr) return 1;
  *detector = nullptr;
  auto *d = static_cast<EncodingDetector *>(Pal_Mem_calloc(1, sizeof(EncodingDetector)));
  if (d == nullptr) return 1;
  d->context = ctx;
  EncodingDetector_Detector *top = EncodingDetector_TopLevel_create();
  if (top == nullptr) {
    Pal_Mem_free(d);
    return 1;
  }
  d->top = reinterpret_cast<EncodingDetector_TopLevel *>(top);
  // The number of entries has to be known before the two arrays can be sized.
  d->count = top->getNumEncodings(top);
  d->kinds = static_cast<int32_t *>(Pal_Mem_calloc(d->count, sizeof(int32_t)));
  d->flags = static_cast<int32_t *>(Pal_Mem_calloc(d->count, sizeof(int32_t)));
  if (d->kinds == nullptr || d->flags == nullptr) {
    EncodingDetector_destroy(d);
    return 1;
  }
  top->getEncodings(top, d->kinds);
  // Any non-zero value means still possible. Feeding only turns entries to zero, so a candidate
  // that is out stays out.
  for (uint32_t i = 0; i < d->count; ++i) d->flags[i] = -1;
  *detector = d;
  return 0;
}

// May be called repeatedly for successive pieces of one text. The flags are not reset between
// calls, so a new text needs a new detector.
void EncodingDetector_feed(EncodingDetector *detector, const void *bytes, size_t n) {
  if (detector == nullptr || bytes == nullptr || n == 0) return;
  detector->top->ops.feed(&detector->top->ops, static_cast<const uint8_t *>(bytes), n, detector->flags);
}

// Returns the default both for ASCII text and when no row applies; found is 1 in the first case
// and 0 in the second.
Uconv_Encoding EncodingDetector_bestEncoding(const EncodingDetector *detector, Uconv_Encoding defaultId, int *found) {
  if (found != nullptr) *found = 0;
  if (detector == nullptr) return defaultId;
  uint32_t lang = languageOf(defaultId, detector->context);
  Uconv_Encoding result = defaultId;
  bool ok = bestEncoding(detector, lang, defaultId, &result);
  // The language was only a hint. If nothing fits within it, a second pass admits all languages
  // before the default is used.
  if (!ok && lang != kLangAll) ok = bestEncoding(detector, kLangAll, defaultId, &result);
  if (found != nullptr) *found = ok ? 1 : 0;
  return ok ? result : defaultId;
}

// Asks for stronger evidence before settling on a double-byte encoding: two neighbouring bytes of
// 80 or above. In 63 C3 41 the pair C3 41 is valid Big5, but no two high bytes meet, so the
// default is returned.
Uconv_Encoding EncodingDetector_textEncoding(const EncodingDetector *detector, const uint8_t *bytes, size_t n,
                                             Uconv_Encoding defaultId) {
  Uconv_Encoding best = EncodingDetector_bestEncoding(detector, defaultId, nullptr);
  bool doubleByte = best == Uconv_Big5 || best == Uconv_Gb || best == Uconv_ShiftJis || best == Uconv_EucJp ||
                    best == Uconv_Windows949;
  if (!doubleByte || bytes == nullptr) return best;
  // Written as i + 1 < n so that an empty buffer skips the loop; n - 1 would wrap around.
  for (size_t i = 0; i + 1 < n; i++)
    if (bytes[i] >= 0x80 && bytes[i + 1] >= 0x80) return best;
  return defaultId;
}

// The flags start out set, so a detector that has been fed nothing also answers 1.
int EncodingDetector_isAscii(const EncodingDetector *detector) {
  return detector != nullptr && stillPossible(detector, EncodingDetector_Kind_Ascii) ? 1 : 0;
}

// Releases the top-level detector, which in turn releases the nine below it, then the two arrays.
// EncodingDetector_create also calls it when an array could not be allocated.
void EncodingDetector_destroy(EncodingDetector *detector) {
  if (detector == nullptr) return;
  if (detector->top != nullptr) detector->top->ops.destroy(&detector->top->ops);
  Pal_Mem_free(detector->kinds);
  Pal_Mem_free(detector->flags);
  Pal_Mem_free(detector);
}

// Runs the whole sequence for a single buffer: create, feed, choose, destroy. id and found may be
// null.
long EncodingDetector_getBestEncoding(WenaxContext *ctx, const void *bytes, size_t n, Uconv_Encoding defaultId,
                                      Uconv_Encoding *id, int *found) {
  // Filled in first, so the caller has usable values even when the function returns 1.
  if (id != nullptr) *id = defaultId;
  if (found != nullptr) *found = 0;
  EncodingDetector *d = nullptr;
  if (EncodingDetector_create(ctx, &d) != 0) return 1;
  EncodingDetector_feed(d, bytes, n);
  Uconv_Encoding best = EncodingDetector_bestEncoding(d, defaultId, found);
  if (id != nullptr) *id = best;
  EncodingDetector_destroy(d);
  return 0;
}

// Picks the filter that converts to UTF-16. A charset declared by the file wins, and the bytes are
// then not examined; if it is missing or not recognised, detection decides.
Uconv_Filter EncodingDetect_getBestFilter(WenaxContext *ctx, File *file, const void *bytes, size_t n,
                                          Uconv_Encoding defaultId) {
  const char16_t *charset = nullptr;
  Uconv_Encoding declared = Uconv_Undecided;
  if (file != nullptr && File_getInfo(file, File_Info_Charset, &charset) == 0 && charset != nullptr &&
      Uconv_checkEncoding(charset, &declared) == 0)
    return Uconv_getFilter(declared, Uconv_Utf16, nullptr, nullptr);
  // Starts as the default, so a failed detection needs no handling of its own.
  Uconv_Encoding id = defaultId;
  EncodingDetector_getBestEncoding(ctx, bytes, n, defaultId, &id, nullptr);
  // Happens when the caller's default is itself undecided and detection offers nothing better, or
  // the text is ASCII. There is then no source encoding to convert from, so the identity filter is
  // returned.
  if (id == Uconv_Undecided) return Uconv_filterIdentity;
  return Uconv_getFilter(id, Uconv_Utf16, nullptr, nullptr);
}
