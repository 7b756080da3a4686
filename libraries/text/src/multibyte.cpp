// The multibyte decoder and encoder: Shift-JIS, code page 949, Big5, GBK with the GB18030
// four-byte sequences, ISO-2022-JP and EUC-JP.
#include "text/uconv_tables.h"
#include "text/utf8.h"

#include "pal/context.h"

#include <cstring>

namespace {

constexpr uint16_t kReplacement = 0xFFFD;
constexpr uint8_t kEsc = 0x1B;
// The linear index of U+10000, whose bytes are 0x90 0x30 0x81 0x30: (0x90 - 0x81) * 12600 is
// 189000.
constexpr uint32_t kGbSupplementaryBase = 189000;
// Indexes below this one are looked up in the row table. Those between it and kGbSupplementaryBase
// decode to U+FFFD.
constexpr uint32_t kGbBmpIndexes = 39420;

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool isJapanese(Uconv_Encoding id) { return id == Uconv_ShiftJis || id == Uconv_Iso2022Jp || id == Uconv_EucJp; }

// The three Japanese encodings share one table, keyed by Shift-JIS codes, and reach it through the
// default case; callers have already limited id to the multibyte range. The result is null without
// a state or when that table is not loaded.
const Uconv_MultibyteTable *tableFor(const Uconv_State *st, Uconv_Encoding id) {
  if (st == nullptr) return nullptr;
  switch (id) {
    case Uconv_Windows949:
      return st->korean;
    case Uconv_Big5:
      return st->big5;
    case Uconv_Gb:
      return st->gb;
    default:
      return st->japanese;
  }
}

Uconv_State *stateOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->uconv : nullptr; }

// Writes UTF-16 units into a byte buffer that need not be aligned.
struct UnitWriter {
  uint8_t *dst;
  size_t capacity;  // units
  size_t count = 0;
  size_t room() const { return capacity - count; }
  // Does not check the capacity: the caller must have seen enough room() first.
  void put(uint16_t u) {
    std::memcpy(dst + 2 * count, &u, 2);
    ++count;
  }
};

// The four bytes of a GB18030 linear index.
void gbFourBytes(uint32_t index, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(index / 12600 + 0x81);
  out[1] = static_cast<uint8_t>(index % 12600 / 1260 + 0x30);
  out[2] = static_cast<uint8_t>(index % 1260 / 10 + 0x81);
  out[3] = static_cast<uint8_t>(index % 10 + 0x30);
}

// The bytes a two-byte lookup consumes: an invalid pair whose second byte is ASCII gives U+FFFD for its lead
// alone, so that the ASCII byte (often markup or a line end) is decoded on its own.
size_t pairLength(uint16_t u, uint8_t second) { return u == kReplacement && second < 0x80 ? 1 : 2; }

uint16_t gbFourByteToUnicode(const Uconv_State *st, uint32_t index) {
  // Rows are ascending in firstIndex: the last row starting at or below index holds it.
  const Uconv_FourByteRow *rows = st->gbFourByte;
  // The search compares with rows[mid + 1], so the array needs a closing row after the
  // gbFourByteCount counted ones. An index below the first row ends the loop and gives U+FFFD.
  int32_t lo = 0;
  int32_t hi = st->gbFourByteCount;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (index < rows[mid].firstIndex) {
      hi = mid;
    } else if (index >= rows[mid + 1].firstIndex) {
      lo = mid + 1;
    } else {
      return static_cast<uint16_t>(index + rows[mid].delta);
    }
  }
  return kReplacement;
}

// The four-byte linear index of a BMP character without a two-byte code, or -1.
int64_t gbUnicodeToFourByte(const Uconv_State *st, uint32_t u) {
  const Uconv_FourByteRow *rows = st->gbFourByte;
  int32_t lo = 0;
  int32_t hi = st->gbFourByteCount;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    // The comparison gives 0 when u lies inside the row and otherwise tells on which side to go
    // on. Subtracting delta undoes the addition in gbFourByteToUnicode.
    int c = st->gbFourByteCompare(&u, &rows[mid]);
    if (c == 0) return static_cast<int64_t>(u) - rows[mid].delta;
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

}  // namespace

long Uconv_convertHardCodedToUnicodeInternal(const void *src, size_t n, void *dst, size_t dstBytes, size_t *consumed,
                                             size_t *produced, Uconv_Encoding id, Uconv_FilterState *state,
                                             WenaxContext *ctx) {
  *consumed = 0;
  *produced = 0;
  if (id < Uconv_Windows949 || id > Uconv_Gb) return Uconv_Err_Unsupported;
  const Uconv_State *st = stateOf(ctx);
  const Uconv_MultibyteTable *table = tableFor(st, id);
  // The Japanese encodings go on without a table because ASCII and half-width katakana are
  // computed. They fail later, at the first character that needs the lookup.
  if (table == nullptr && !isJapanese(id)) return Uconv_Err_NoTable;

  const auto *s = static_cast<const uint8_t *>(src);
  UnitWriter out{static_cast<uint8_t *>(dst), dstBytes / 2};
  // In ISO-2022-JP, mode 0 is ASCII, 1 the Roman set in which 0x5C is the yen sign, and 2 the
  // two-byte set.
  int32_t mode = state != nullptr ? state->mode : 0;
  size_t i = 0;
  long status = 0;

  // Looks a Shift-JIS code up in the Japanese table; false when the table is missing.
  auto japanese = [&](uint16_t code, uint16_t &u) {
    if (table == nullptr) return false;
    u = uconv_search(code, table, st);
    return true;
  };

  while (i < n) {
    // From here on one free unit is certain, which the single put at the end of the turn relies
    // on. A break in the loop leaves i on the first byte of the current sequence, so the caller
    // can present it again with more input or room.
    if (out.room() == 0) {
      status = Uconv_Err_OutputFull;
      break;
    }
    uint8_t b = s[i];
    size_t left = n - i;
    uint16_t u = kReplacement;
    size_t used = 1;
    bool emit = true;

    if (id == Uconv_Iso2022Jp) {
      if (b >= 0x80) {
        u = kReplacement;
      } else if (b == '\n' || b == '\r') {
        u = b;
        // A line end returns to ASCII, so a missing escape sequence spoils no more than its own
        // line.
        mode = 0;
      } else if (b == kEsc) {
        if (left < 3) {
          status = Uconv_Err_Incomplete;
          break;
        }
        uint8_t b1 = s[i + 1];
        uint8_t b2 = s[i + 2];
        if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
          mode = 2;
        } else if (b1 == '(' && b2 == 'J') {
          mode = 1;
        } else if (b1 == '(' && b2 == 'B') {
          mode = 0;
        }
        // An escape sequence with other final bytes is consumed as well and leaves the mode
        // unchanged.
        used = 3;
        emit = false;
      } else if (mode == 0) {
        u = b;
      } else if (mode == 1) {
        u = b == 0x5C ? 0x00A5 : b;
      } else {
        if (left < 2) {
          status = Uconv_Err_Incomplete;
          break;
        }
        uint8_t cell = s[i + 1];
        used = 2;
        if (cell < 0x80) {
          // The table knows only Shift-JIS codes, so the two JIS bytes are converted before the
          // lookup.
          if (!japanese(st != nullptr && st->jisToSjis != nullptr ? st->jisToSjis(b, cell) : 0, u)) {
            status = Uconv_Err_NoTable;
            break;
          }
        }
      }
    } else if (b < 0x80) {
      u = b;
    } else if (id == Uconv_ShiftJis) {
      if (b >= 0xA1 && b <= 0xDF) {
        u = static_cast<uint16_t>(0xFF61 + (b - 0xA1));
      } else if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
        emit = false;
      } else {
        if (left < 2) {
          status = Uconv_Err_Incomplete;
          break;
        }
        if (!japanese(static_cast<uint16_t>((b << 8) | s[i + 1]), u)) {
          status = Uconv_Err_NoTable;
          break;
        }
        used = pairLength(u, s[i + 1]);
      }
    } else if (id == Uconv_EucJp) {
      if (left < 2) {
        status = Uconv_Err_Incomplete;
        break;
      }
      uint8_t b2 = s[i + 1];
      if (b == 0x8E) {
        u = b2 >= 0xA1 && b2 <= 0xDF ? static_cast<uint16_t>(0xFF61 + (b2 - 0xA1)) : kReplacement;
        used = 2;
      } else if (b == 0x8F) {
        // JIS X 0212 is not supported: the sequence reads as one replacement character.
        if (b2 >= 0xA1 && b2 <= 0xFE) {
          if (left < 3) {
            status = Uconv_Err_Incomplete;
            break;
          }
          // The third byte is taken only if it can belong to the sequence; otherwise it is decoded
          // on its own.
          used = s[i + 2] >= 0xA1 && s[i + 2] <= 0xFE ? 3 : 2;
        }
      } else if (b >= 0xA1 && b <= 0xFE) {
        if (b2 >= 0xA1 && b2 <= 0xFE) {
          // EUC-JP is JIS with the high bit set in both bytes: 0xB0 0xA1 becomes 0x30 0x21.
          uint16_t code = st != nullptr && st->jisToSjis != nullptr ? st->jisToSjis(b - 0x80, b2 - 0x80) : 0;
          if (!japanese(code, u)) {
            status = Uconv_Err_NoTable;
            break;
          }
          used = 2;
        }
      }
    } else if (id == Uconv_Gb) {
      if (left < 2) {
        status = Uconv_Err_Incomplete;
        break;
      }
      uint8_t b2 = s[i + 1];
      if (b < 0x81 || b > 0xFE) {
        u = kReplacement;
      } else if (isDigit(b2)) {
        // A broken four-byte sequence gives U+FFFD for its lead alone: the digit and the bytes after it
        // are decoded on their own.
        if (left < 3) {
          status = Uconv_Err_Incomplete;
          break;
        }
        uint8_t b3 = s[i + 2];
        bool goodThird = b3 >= 0x81 && b3 <= 0xFE;
        // Only a valid third byte makes it worth waiting for a fourth; any other one already
        // settles that the sequence is broken.
        if (goodThird && left < 4) {
          status = Uconv_Err_Incomplete;
          break;
        }
        if (goodThird && isDigit(s[i + 3])) {
          uint8_t b4 = s[i + 3];
          used = 4;
          // The constant is the same sum for the lowest bytes, 0x81 0x30 0x81 0x30, so that
          // sequence has index 0. The four range checks above keep the unsigned result from
          // wrapping.
          uint32_t index = b * 12600u + b2 * 1260u + b3 * 10u + b4 - 1687218u;
          if (index < kGbBmpIndexes) {
            u = gbFourByteToUnicode(st, index);
          } else if (index >= kGbSupplementaryBase && index <= kGbSupplementaryBase + 0xFFFFF) {
            char16_t pair[2];
            char16_t *cursor = pair;
            Ustring_putUtf32(&cursor, index - kGbSupplementaryBase + 0x10000, nullptr);
            size_t units = static_cast<size_t>(cursor - pair);
            // The check at the top of the loop covered one unit, and a surrogate pair must be
            // written whole or not at all.
            if (out.room() < units) {
              status = Uconv_Err_OutputFull;
              break;
            }
            for (size_t k = 0; k < units; ++k) out.put(static_cast<uint16_t>(pair[k]));
            emit = false;
          }
        }
      } else if (b2 == 0x7F || b2 == 0xFF || b2 < 0x40) {
        used = pairLength(kReplacement, b2);
      } else {
        u = uconv_search(static_cast<uint16_t>((b << 8) | b2), table, st);
        used = pairLength(u, b2);
      }
    } else {
      // Code page 949 and Big5: every byte from 0x80 leads a pair.
      if (left < 2) {
        status = Uconv_Err_Incomplete;
        break;
      }
      u = uconv_search(static_cast<uint16_t>((b << 8) | s[i + 1]), table, st);
      used = pairLength(u, s[i + 1]);
    }

    if (emit) out.put(u);
    i += used;
  }

  // A missing table voids the whole call: the counts go back to 0 and the caller's mode is left as
  // it was, even if units were already written to dst.
  if (status == Uconv_Err_NoTable) {
    *consumed = 0;
    *produced = 0;
    return status;
  }
  if (state != nullptr && id == Uconv_Iso2022Jp) state->mode = mode;
  *consumed = i;
  *produced = out.count * 2;
  return status;
}

long Uconv_convertHardCodedFromUnicodeInternal(const void *src, size_t srcBytes, void *dst, size_t dstBytes,
                                               size_t *consumed, size_t *produced, Uconv_Encoding id,
                                               Uconv_FilterState *state, WenaxContext *ctx) {
  *consumed = 0;
  *produced = 0;
  if (id < Uconv_Windows949 || id > Uconv_Gb) return Uconv_Err_Unsupported;
  const Uconv_State *st = stateOf(ctx);
  const Uconv_MultibyteTable *table = tableFor(st, id);
  if (table == nullptr) return Uconv_Err_NoTable;

  // The source is read in place when it is aligned, else through one aligned copy per unit.
  const auto *bytes = static_cast<const uint8_t *>(src);
  size_t units = srcBytes / 2;
  auto *d = static_cast<uint8_t *>(dst);
  size_t k = 0;
  size_t i = 0;
  int32_t mode = state != nullptr ? state->mode : 0;
  long status = 0;
  const bool jis = id == Uconv_Iso2022Jp;

  auto unitAt = [&](size_t index) {
    char16_t u;
    std::memcpy(&u, bytes + 2 * index, 2);
    return u;
  };

  while (i < units) {
    // Read one code point: a surrogate pair is one, a lone surrogate U+FFFD.
    char16_t pair[2] = {unitAt(i), i + 1 < units ? unitAt(i + 1) : char16_t{0}};
    const char16_t *cursor = pair;
    uint32_t cp;
    if (Ustring_getUtf32(&cursor, &cp, pair + (units - i >= 2 ? 2 : 1)) != 0) {
      status = Uconv_Err_Incomplete;
      break;
    }
    size_t width = static_cast<size_t>(cursor - pair);

    // One character is built here completely, with its escape sequence, and copied only if all of
    // it fits. The longest case is three escape bytes plus two. Until then newMode stays apart
    // from mode, so a character that did not fit leaves the shift state unchanged.
    uint8_t buf[8];
    size_t len = 0;
    int32_t newMode = mode;
    auto toAscii = [&] {
      if (jis && newMode != 0) {
        buf[len++] = kEsc;
        buf[len++] = '(';
        buf[len++] = 'B';
        newMode = 0;
      }
    };
    auto toJis0208 = [&] {
      if (newMode != 2) {
        buf[len++] = kEsc;
        buf[len++] = '$';
        buf[len++] = 'B';
        newMode = 2;
      }
    };

    if (cp < 0x80) {
      toAscii();
      buf[len++] = static_cast<uint8_t>(cp);
    } else if (isJapanese(id) && cp >= 0xFF61 && cp <= 0xFF9F) {
      uint8_t kana = static_cast<uint8_t>(cp - 0xFEC0);
      if (id == Uconv_EucJp) buf[len++] = 0x8E;
      if (jis) toJis0208();
      buf[len++] = kana;
    } else {
      int64_t fourByte = -1;
      if (id == Uconv_Gb) {
        // Supplementary characters map by arithmetic alone; for the others -1 means that the
        // two-byte table decides.
        if (cp >= 0x10000) {
          fourByte = kGbSupplementaryBase + (cp - 0x10000);
        } else {
          fourByte = gbUnicodeToFourByte(st, cp);
        }
      }
      if (fourByte >= 0) {
        gbFourBytes(static_cast<uint32_t>(fourByte), buf);
        len = 4;
      } else {
        uint16_t code = 0;
        if (cp <= 0xFFFF) {
          // The IBM extension codes from 0xFA40 have no JIS row: EUC-JP and ISO-2022-JP take
          // the NEC duplicates instead.
          code = id == Uconv_EucJp || jis ? uconv_reverseSearchJis(cp, table) : uconv_reverseSearch(cp, table);
        }
        if (code == 0) {
          // An unencodable character is a '?' in ASCII: inside JIS X 0208 a lone byte would
          // pair up with the next one.
          toAscii();
          buf[len++] = '?';
        } else {
          uint8_t hi = static_cast<uint8_t>(code >> 8);
          uint8_t lo = static_cast<uint8_t>(code & 0xFF);
          if (id == Uconv_EucJp) {
            st->sjisToEuc(&hi, &lo);
          } else if (jis) {
            toJis0208();
            st->sjisToJis(&hi, &lo);
          }
          buf[len++] = hi;
          buf[len++] = lo;
        }
      }
    }

    if (len > dstBytes - k) {
      status = Uconv_Err_OutputFull;
      break;
    }
    std::memcpy(d + k, buf, len);
    k += len;
    i += width;
    mode = newMode;
  }

  if (jis && state != nullptr) {
    // Closes the text in ASCII when the caller has set flush. After a full output there are
    // characters still to come, so nothing is closed. If the three bytes do not fit, mode stays
    // nonzero and a later call with no source left can write them.
    if (status != Uconv_Err_OutputFull && mode != 0 && state->flush != 0) {
      if (dstBytes - k < 3) {
        status = Uconv_Err_OutputFull;
      } else {
        d[k++] = kEsc;
        d[k++] = '(';
        d[k++] = 'B';
        mode = 0;
      }
    }
    state->mode = mode;
  }
  *consumed = 2 * i;
  *produced = k;
  return status;
}

long Uconv_convertHardCodedToUnicode(const void *src, size_t n, void *dst, size_t dstBytes, size_t *consumed,
                                     size_t *produced, Uconv_Encoding id, Uconv_FilterState *state, WenaxContext *ctx) {
  Uconv_State *st = stateOf(ctx);
  if (st == nullptr) {
    return Uconv_convertHardCodedToUnicodeInternal(src, n, dst, dstBytes, consumed, produced, id, state, ctx);
  }
  // The step is installed on first use, so a function already present in the state is called
  // instead.
  if (st->toUnicode == nullptr) st->toUnicode = Uconv_convertHardCodedToUnicodeInternal;
  return st->toUnicode(src, n, dst, dstBytes, consumed, produced, id, state, ctx);
}

long Uconv_convertHardCodedFromUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                       size_t *produced, Uconv_Encoding id, Uconv_FilterState *state,
                                       WenaxContext *ctx) {
  Uconv_State *st = stateOf(ctx);
  if (st == nullptr) {
    return Uconv_convertHardCodedFromUnicodeInternal(src, srcBytes, dst, dstBytes, consumed, produced, id, state, ctx);
  }
  // Installed on first use in the same way as the decoder.
  if (st->fromUnicode == nullptr) st->fromUnicode = Uconv_convertHardCodedFromUnicodeInternal;
  return st->fromUnicode(src, srcBytes, dst, dstBytes, consumed, produced, id, state, ctx);
}
