// Encoding conversion: the charset names, the conversion steps of the Unicode and 8-bit
// encodings, the one-shot conversions, the streaming filters and the conversion record.
#include "text/uconv.h"

#include "text/uconv_tables.h"
#include "text/utf8.h"
#include "uconv_internal.h"

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <cstring>

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isMultibyte(Uconv_Encoding id) { return id >= Uconv_Windows949 && id <= Uconv_Gb; }
bool is8Bit(Uconv_Encoding id) { return id >= Uconv_Windows437 && id <= Uconv_PdfDoc; }
// The two ids without a converter count as machine-order UTF-16 here, which matters to encodeInto;
// decodable refuses them for decoding.
bool isUtf16(Uconv_Encoding id) {
  return id == Uconv_Utf16 || id == Uconv_Utf16be || id == Uconv_Utf16le || id == Uconv_NoConverter5 ||
         id == Uconv_NoConverter31;
}

// Copying the two bytes allows a source at an odd address, which a char16_t pointer would not.
uint16_t loadUnit(const uint8_t *p) {
  uint16_t u;
  std::memcpy(&u, p, 2);
  return u;
}

void storeUnit(uint8_t *p, uint16_t u) { std::memcpy(p, &u, 2); }

// An ASCII literal as a UTF-16 string with its terminator.
constexpr const char16_t *kNameWindows1252 = u"WINDOWS-1252";

// Decodes UTF-16 in the given byte order; a byte-order mark is skipped only when the input is the start of
// the text, since a U+FEFF further on is a character.
long utf16ToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed, size_t *produced,
                    bool bigEndian, bool atStart) {
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t room = dstBytes / 2;
  size_t i = 0;
  size_t k = 0;
  long status = 0;
  auto unitAt = [&](size_t at) {
    // The unit is put together from its bytes, so the result does not depend on the byte order of
    // the machine.
    return static_cast<uint16_t>(bigEndian ? (s[at] << 8) | s[at + 1] : s[at] | (s[at + 1] << 8));
  };
  // The mark counts as consumed although it produces nothing.
  if (atStart && srcBytes >= 2 && unitAt(0) == 0xFEFF) i = 2;
  // An odd last byte is left unconsumed with status 0; a streaming caller has to present it again
  // with the byte that completes it.
  while (srcBytes - i >= 2) {
    uint16_t u = unitAt(i);
    if (isHigh(u)) {
      // With the second half still to come nothing is consumed, so the pair is decoded whole in
      // the next call.
      if (srcBytes - i < 4) {
        status = Uconv_Err_Incomplete;
        break;
      }
      uint16_t v = unitAt(i + 2);
      if (isLow(v)) {
        // Both halves need room together, so that the output never ends in the middle of a pair.
        if (room - k < 2) {
          status = Uconv_Err_OutputFull;
          break;
        }
        storeUnit(d + 2 * k++, u);
        storeUnit(d + 2 * k++, v);
      } else {
        if (room - k < 1) {
          status = Uconv_Err_OutputFull;
          break;
        }
        storeUnit(d + 2 * k++, kReplacement);
      }
      i += 4;
      continue;
    }
    if (room - k < 1) {
      status = Uconv_Err_OutputFull;
      break;
    }
    // A low surrogate reached here has no high one before it.
    storeUnit(d + 2 * k++, isLow(u) ? kReplacement : u);
    i += 2;
  }
  *consumed = i;
  *produced = 2 * k;
  return status;
}

// Runs a decoding step over all of src into a buffer of 2n + 2 bytes; returns the status and
// the units produced.
long decodeAll(const void *src, size_t n, char16_t *buf, size_t bufUnits, Uconv_Encoding id, WenaxContext *ctx,
               size_t *units) {
  size_t consumed = 0;
  size_t produced = 0;
  long status;
  switch (id) {
    case Uconv_Latin1:
      status = Uconv_convertLatin1ToUnicode(src, n, buf, bufUnits * 2, &consumed, &produced);
      break;
    case Uconv_Utf8:
      status = Uconv_convertUtf8ToUnicode(src, n, buf, bufUnits * 2, &consumed, &produced);
      break;
    case Uconv_Utf16: {
      // Machine-order text is copied as it stands: a byte-order mark and unpaired surrogates stay,
      // an odd last byte is dropped, and text longer than the buffer is cut with status 0.
      size_t count = n / 2 < bufUnits ? n / 2 : bufUnits;
      std::memcpy(buf, src, count * 2);
      produced = count * 2;
      status = 0;
      break;
    }
    case Uconv_Utf16be:
      status = Uconv_convertUtf16beToUnicode(src, n, buf, bufUnits * 2, &consumed, &produced);
      break;
    case Uconv_Utf16le:
      status = Uconv_convertUtf16leToUnicode(src, n, buf, bufUnits * 2, &consumed, &produced);
      break;
    default:
      if (is8Bit(id)) {
        status = Uconv_convert8BitToUnicode(src, n, buf, bufUnits * 2, &consumed, &produced, id);
      } else {
        // Without a state the ISO-2022-JP decoder starts in ASCII and its final mode is not kept,
        // which suits input that is converted in one go.
        status = Uconv_convertHardCodedToUnicode(src, n, buf, bufUnits * 2, &consumed, &produced, id, nullptr, ctx);
      }
      break;
  }
  *units = produced / 2;
  return status;
}

// Admits an id by its number only. An 8-bit id for which no table is found is refused later, by
// Uconv_convert8BitToUnicode.
bool decodable(Uconv_Encoding id) { return id <= Uconv_Gb && id != Uconv_NoConverter5 && id != Uconv_NoConverter31; }

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

const Uconv_Charset Uconv_charsets[Uconv_charsetCount] = {
    {"ISO-8859-1", 0},    {"UTF-8", 1},           {"UTF-16", 2},        {"UTF-16BE", 3},      {"UTF-16LE", 4},
    {"windows-437", 6},   {"windows-866", 7},     {"windows-874", 8},   {"windows-1250", 9},  {"windows-1251", 10},
    {"windows-1252", 11}, {"windows-1253", 12},   {"windows-1254", 13}, {"windows-1255", 14}, {"windows-1256", 15},
    {"windows-1257", 16}, {"windows-1258", 17},   {"ISO-8859-2", 18},   {"ISO-8859-5", 19},   {"ISO-8859-6", 20},
    {"ISO-8859-7", 21},   {"ISO-8859-8", 22},     {"ISO-8859-8-I", 22}, {"ISO-8859-9", 23},   {"TIS-620", 24},
    {"KOI8-R", 25},       {"KOI8-U", 26},         {"ISO-2022-kr", 27},  {"ISO-2022-cn", 28},  {"windows-949", 32},
    {"EUC-KR", 32},       {"ks_c_5601-1987", 32}, {"windows-932", 33},  {"Shift_JIS", 33},    {"Shift-JIS", 33},
    {"x-sjis", 33},       {"sjis", 33},           {"ISO-2022-JP", 34},  {"EUC-JP", 35},       {"x-euc-jp", 35},
    {"Big5", 36},         {"windows-950", 36},    {"GBK", 37},          {"windows-936", 37},  {"GB18030", 37},
    {"GB2312-80", 37},    {"GB2312", 37},
};

// Keyed by the names that Uconv_getEncodingName returns; several names can lead to the same
// choice, as windows-949 and EUC-KR do.
const Uconv_EncodingChoice Uconv_encodingChoices[Uconv_encodingChoiceCount] = {
    {"windows-1252", u"WINDOWS-1252"},
    {"ISO-8859-1", u"ISO-8859-1"},
    {"windows-932", u"Shift_JIS"},
    {"Shift_JIS", u"Shift_JIS"},
    {"Shift-JIS", u"Shift_JIS"},
    {"x-sjis", u"Shift_JIS"},
    {"sjis", u"Shift_JIS"},
    {"GBK", u"GBK"},
    {"Big5", u"Big5"},
    {"windows-949", u"WINDOWS-949"},
    {"EUC-KR", u"WINDOWS-949"},
    {"windows-1250", u"WINDOWS-1250"},
    {"windows-1251", u"WINDOWS-1251"},
    {"windows-1253", u"WINDOWS-1253"},
    {"windows-1254", u"WINDOWS-1254"},
    {"windows-1255", u"WINDOWS-1255"},
    {"windows-1256", u"WINDOWS-1256"},
    {"windows-1257", u"WINDOWS-1257"},
    {"windows-1258", u"WINDOWS-1258"},
    {"windows-874", u"WINDOWS-874"},
};

// ---- Conversion steps ---------------------------------------------------------------------------

long Uconv_convertLatin1ToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced) {
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t room = dstBytes / 2;
  // Bytes and units correspond one to one, since a Latin-1 byte is its own code point, so the
  // smaller of the two limits settles the whole step.
  size_t count = srcBytes < room ? srcBytes : room;
  for (size_t i = 0; i < count; ++i) storeUnit(d + 2 * i, s[i]);
  *consumed = count;
  *produced = 2 * count;
  return count < srcBytes ? Uconv_Err_OutputFull : 0;
}

long Uconv_convertUtf8ToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                size_t *produced) {
  // The smallest value that needs each number of trailing bytes, indexed by that number. A smaller
  // value is an overlong form: 0xC0 0x80 gives 0, which is below 0x80 and becomes U+FFFD.
  static constexpr uint32_t kMinimum[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t room = dstBytes / 2;
  size_t i = 0;
  size_t k = 0;
  long status = 0;
  while (i < srcBytes) {
    // Guarantees one unit for this turn; a character above U+FFFF is checked again for its second
    // one.
    if (k >= room) {
      status = Uconv_Err_OutputFull;
      break;
    }
    uint8_t lead = s[i];
    if (lead < 0x80) {
      storeUnit(d + 2 * k++, lead);
      ++i;
      continue;
    }
    int trail;
    uint32_t value;
    // A continuation byte without a lead, and 0xFE or 0xFF, gives one U+FFFD per byte.
    if (lead < 0xC0 || lead >= 0xFE) {
      storeUnit(d + 2 * k++, kReplacement);
      ++i;
      continue;
    } else if (lead < 0xE0) {
      trail = 1;
      value = lead & 0x1F;
    } else if (lead < 0xF0) {
      trail = 2;
      value = lead & 0x0F;
    } else if (lead < 0xF8) {
      trail = 3;
      value = lead & 0x07;
    } else if (lead < 0xFC) {
      // The five- and six-byte forms are still read as units, so that a whole sequence gives one
      // U+FFFD. Every value they can validly hold lies above U+10FFFF and is replaced below.
      trail = 4;
      value = lead & 0x03;
    } else {
      trail = 5;
      value = lead & 0x01;
    }
    // A byte that breaks the sequence ends it at once, even when more input is to come.
    int have = 0;
    bool broken = false;
    // Stops at the end of the input too; have then tells a sequence that was cut off from a
    // complete one.
    while (have < trail && i + 1 + have < srcBytes) {
      uint8_t b = s[i + 1 + have];
      if ((b & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      value = (value << 6) | (b & 0x3F);
      ++have;
    }
    if (broken) {
      storeUnit(d + 2 * k++, kReplacement);
      // The byte that broke the sequence is not consumed and starts the next turn: 0xE2 0x82 0x41
      // gives U+FFFD and then the letter A.
      i += 1 + have;
      continue;
    }
    // The sequence was sound as far as it went, so its lead byte stays unconsumed and the caller
    // can supply the rest.
    if (have < trail) {
      status = Uconv_Err_Incomplete;
      break;
    }
    if (value < kMinimum[trail] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = kReplacement;
    if (value > 0xFFFF) {
      // Nothing is written or consumed unless both surrogates fit.
      if (room - k < 2) {
        status = Uconv_Err_OutputFull;
        break;
      }
      // U+1F600 leaves 0xF600: the upper ten bits are 0x3D and give 0xD83D, the lower ten are
      // 0x200 and give 0xDE00.
      value -= 0x10000;
      storeUnit(d + 2 * k++, static_cast<uint16_t>(0xD800 | (value >> 10)));
      storeUnit(d + 2 * k++, static_cast<uint16_t>(0xDC00 | (value & 0x3FF)));
    } else {
      storeUnit(d + 2 * k++, static_cast<uint16_t>(value));
    }
    i += 1 + trail;
  }
  *consumed = i;
  *produced = 2 * k;
  return status;
}

long Uconv_convertUtf16beToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                   size_t *produced) {
  // The input is taken as the start of a text, so a mark is skipped on every call. For text that
  // arrives in pieces use Uconv_filterUtf16beToUnicode, which remembers whether the text has
  // begun.
  return utf16ToUnicode(src, srcBytes, dst, dstBytes, consumed, produced, true, true);
}

long Uconv_convertUtf16leToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                   size_t *produced) {
  return utf16ToUnicode(src, srcBytes, dst, dstBytes, consumed, produced, false, true);
}

long Uconv_convert8BitToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                size_t *produced, Uconv_Encoding id) {
  *consumed = 0;
  *produced = 0;
  int entries = 0;
  const uint16_t *table = Uconv_get8BitTable(id, &entries);
  if (table == nullptr) return Uconv_Err_Unsupported;
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t room = dstBytes / 2;
  size_t count = srcBytes < room ? srcBytes : room;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = s[i];
    // A table has either 256 entries or only the 128 for the upper half; in the second case ASCII
    // stands for itself and byte 0x80 is entry 0.
    uint16_t u = entries == 256 ? table[b] : b < 0x80 ? b : table[b - 0x80];
    storeUnit(d + 2 * i, u);
  }
  *consumed = count;
  *produced = 2 * count;
  return count < srcBytes ? Uconv_Err_OutputFull : 0;
}

long Uconv_convertUnicodeToLatin1(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced) {
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t units = srcBytes / 2;
  size_t i = 0;
  size_t k = 0;
  long status = 0;
  while (i < units) {
    if (k >= dstBytes) {
      status = Uconv_Err_OutputFull;
      break;
    }
    uint16_t u = loadUnit(s + 2 * i);
    if (isHigh(u)) {
      // Whether this is half of a pair cannot be told yet, so the unit is left for the next call.
      if (i + 1 >= units) {
        status = Uconv_Err_Incomplete;
        break;
      }
      d[k++] = '?';
      // A pair counts as one character and gives one question mark. After an unpaired high
      // surrogate only that unit is skipped, so the next one is converted normally.
      i += isLow(loadUnit(s + 2 * (i + 1))) ? 2 : 1;
      continue;
    }
    d[k++] = u < 0x100 && !isLow(u) ? static_cast<uint8_t>(u) : '?';
    ++i;
  }
  *consumed = 2 * i;
  *produced = k;
  return status;
}

long Uconv_convertUnicodeToUtf8(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                size_t *produced) {
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t units = srcBytes / 2;
  size_t i = 0;
  size_t k = 0;
  long status = 0;
  while (i < units) {
    uint32_t cp = loadUnit(s + 2 * i);
    size_t width = 1;
    if (isHigh(cp)) {
      if (i + 1 >= units) {
        status = Uconv_Err_Incomplete;
        break;
      }
      uint16_t v = loadUnit(s + 2 * (i + 1));
      if (isLow(v)) {
        // For 0xD83D 0xDE00 this is 0x10000 + 0xF400 + 0x200, which is U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (v - 0xDC00);
        width = 2;
      } else {
        cp = kReplacement;
      }
    } else if (isLow(cp)) {
      cp = kReplacement;
    }
    // The length is known before the first byte is written, so a character goes out whole or not
    // at all.
    size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (len > dstBytes - k) {
      status = Uconv_Err_OutputFull;
      break;
    }
    switch (len) {
      case 1:
        d[k++] = static_cast<uint8_t>(cp);
        break;
      case 2:
        d[k++] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        d[k++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        break;
      case 3:
        // U+20AC gives 0xE2 0x82 0xAC: its top four bits, then two groups of six.
        d[k++] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        d[k++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        d[k++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        break;
      default:
        d[k++] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        d[k++] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        d[k++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        d[k++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        break;
    }
    i += width;
  }
  *consumed = 2 * i;
  *produced = k;
  return status;
}

long Uconv_convert8BitFromUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced, Uconv_Encoding id) {
  *consumed = 0;
  *produced = 0;
  int entries = 0;
  if (Uconv_get8BitTable(id, &entries) == nullptr) return Uconv_Err_Unsupported;
  const auto *s = static_cast<const uint8_t *>(src);
  auto *d = static_cast<uint8_t *>(dst);
  size_t units = srcBytes / 2;
  // Each unit becomes exactly one byte, so the two halves of a surrogate pair are looked up
  // separately.
  size_t count = units < dstBytes ? units : dstBytes;
  for (size_t i = 0; i < count; ++i) {
    uint16_t u = loadUnit(s + 2 * i);
    // The shortcut holds only for tables that cover the upper half. A 256-entry table may assign
    // the lower half differently, so its characters go through the search.
    if (u < 0x80 && entries == 128) {
      d[i] = static_cast<uint8_t>(u);
      continue;
    }
    int b = Uconv_find8BitByte(id, u);
    d[i] = b >= 0 ? static_cast<uint8_t>(b) : '?';
  }
  *consumed = 2 * count;
  *produced = count;
  return count < units ? Uconv_Err_OutputFull : 0;
}

// ---- Whole-string conversions -------------------------------------------------------------

long Uconv_toUnicodeN(const void *src, size_t n, char16_t **out, Uconv_Encoding id, WenaxContext *ctx) {
  *out = nullptr;
  if (!decodable(id)) return Uconv_Err_Unsupported;
  // A null source is an empty text: the result is a new string with only a terminator.
  if (src == nullptr) n = 0;
  // One unit per source byte is enough for every encoding, since none yields more units than it
  // consumes bytes; four bytes of UTF-8, for instance, give two units. The extra one is for the
  // terminator.
  size_t bufUnits = n + 1;
  auto *buf = static_cast<char16_t *>(Pal_Mem_malloc(bufUnits * sizeof(char16_t)));
  if (buf == nullptr) return Uconv_Err_NoMemory;
  size_t units = 0;
  long status = n == 0 ? 0 : decodeAll(src, n, buf, bufUnits - 1, id, ctx, &units);
  // Callers see a table that is not loaded as an unsupported encoding. The buffer is freed here
  // because *out is still null and nobody else could free it.
  if (status == Uconv_Err_NoTable || status == Uconv_Err_Unsupported) {
    Pal_Mem_free(buf);
    return Uconv_Err_Unsupported;
  }
  // A sequence cut off by the end of the input is dropped.
  buf[units] = 0;
  *out = buf;
  return 0;
}

long Uconv_toUnicode(const char *src8, char16_t **out, Uconv_Encoding id, WenaxContext *ctx) {
  // The length runs to the first zero byte, which in UTF-16 is already part of any ASCII letter.
  // Such text needs Uconv_toUnicodeN with an explicit length.
  return Uconv_toUnicodeN(src8, src8 != nullptr ? Pal_strlen(src8) : 0, out, id, ctx);
}

long Uconv_toUnicodeNBuf(const void *src, size_t n, char16_t *buf, size_t bufBytes, Uconv_Encoding id,
                         WenaxContext *ctx) {
  if (!decodable(id)) return Uconv_Err_Unsupported;
  size_t bufUnits = bufBytes / 2;
  // Without room for the terminator there is no valid result, not even an empty string.
  if (bufUnits == 0) return Uconv_Err_OutputFull;
  if (n == 0 || src == nullptr) {
    buf[0] = 0;
    return 0;
  }
  size_t units = 0;
  // UTF-16 in machine order keeps the terminator's slot; every other step may fill the buffer.
  long status = decodeAll(src, n, buf, id == Uconv_Utf16 ? bufUnits - 1 : bufUnits, id, ctx, &units);
  // Only the multibyte encodings report a buffer that is too small. With the others the text is
  // cut to fit and the call still returns 0.
  if (isMultibyte(id)) {
    if (status == Uconv_Err_NoTable || status == Uconv_Err_Unsupported) return Uconv_Err_Unsupported;
    if (status == Uconv_Err_OutputFull) return Uconv_Err_OutputFull;
  }
  // A step that filled the buffer left no slot, so the terminator then takes the place of the last
  // unit.
  buf[units < bufUnits ? units : bufUnits - 1] = 0;
  return 0;
}

namespace {

// The bytes the encoding of n units takes at most, its terminator included.
size_t encodedSize(const char16_t *s, size_t n, Uconv_Encoding id) {
  if (id == Uconv_Utf8) return Ustring_calculateUtf8Size(s, n);
  if (id == Uconv_Latin1) return n + 1;
  // A character can take five bytes, an escape sequence of three and a code of two. The spare five
  // hold the closing escape sequence and the terminator.
  if (id == Uconv_Iso2022Jp) return (n + 1) * 5;
  // The longest code for one unit has four bytes. A surrogate pair also takes four, though it is
  // two units.
  if (id == Uconv_Gb) return (n + 1) * 4;
  return (n + 1) * 2;
}

// Encodes into buf, which holds encodedSize bytes.
long encodeInto(const char16_t *s, size_t n, char *buf, size_t size, Uconv_Encoding id, WenaxContext *ctx) {
  auto *d = reinterpret_cast<uint8_t *>(buf);
  size_t k = 0;
  if (id == Uconv_Latin1) {
    const char16_t *cursor = s;
    const char16_t *end = s + n;
    while (cursor < end) {
      uint32_t cp;
      if (Ustring_getUtf32(&cursor, &cp, end) != 0) {
        // The read fails only on a high surrogate in last place and does not advance the cursor.
        // Without this step the loop would not end.
        ++cursor;
        cp = '?';
      }
      // An unpaired surrogate has been read as U+FFFD, so it ends up as a question mark too.
      d[k++] = cp < 0x100 ? static_cast<uint8_t>(cp) : '?';
    }
    d[k] = 0;
  } else if (id == Uconv_Utf8) {
    const char16_t *cursor = s;
    Ustring_copyUnicodeToUtf8N(buf, static_cast<int32_t>(size), &cursor, s + n);
  } else if (isUtf16(id)) {
    for (size_t i = 0; i < n; ++i) {
      uint16_t u = s[i];
      if (id == Uconv_Utf16be) {
        d[k++] = static_cast<uint8_t>(u >> 8);
        d[k++] = static_cast<uint8_t>(u);
      } else if (id == Uconv_Utf16le) {
        d[k++] = static_cast<uint8_t>(u);
        d[k++] = static_cast<uint8_t>(u >> 8);
      } else {
        // Machine order, which also serves the two ids that have no converter.
        storeUnit(d + k, u);
        k += 2;
      }
    }
    // UTF-16 needs a terminator of two bytes, and encodedSize has counted both.
    d[k] = 0;
    d[k + 1] = 0;
  } else if (is8Bit(id)) {
    size_t consumed = 0;
    // One byte is held back for the terminator, which the conversion step does not write.
    Uconv_convert8BitFromUnicode(s, 2 * n, d, size - 1, &consumed, &k, id);
    d[k] = 0;
  } else {
    // Starts in ASCII with flush set, so that ISO-2022-JP text is switched back to ASCII before
    // the terminator.
    Uconv_FilterState state{0, 1};
    size_t consumed = 0;
    long status = Uconv_convertHardCodedFromUnicode(s, 2 * n, d, size - 1, &consumed, &k, id, &state, ctx);
    // Other statuses count as success: a high surrogate at the very end is left out, and what was
    // converted before it is returned.
    if (status == Uconv_Err_Unsupported || status == Uconv_Err_NoTable) return Uconv_Err_Unsupported;
    d[k] = 0;
  }
  return 0;
}

}  // namespace

long Uconv_fromUnicodeN(const char16_t *s, size_t n, char **out, Uconv_Encoding id, WenaxContext *ctx) {
  *out = nullptr;
  if (s == nullptr) return Uconv_Err_NullUnicode;
  if (id > Uconv_Gb) return Uconv_Err_Unsupported;
  // This size must come from the same s, n and id as the call to encodeInto, which writes without
  // further checks in several branches.
  size_t size = encodedSize(s, n, id);
  auto *buf = static_cast<char *>(Pal_Mem_malloc(size));
  if (buf == nullptr) return Uconv_Err_NoMemory;
  long err = encodeInto(s, n, buf, size, id, ctx);
  if (err != 0) {
    // On failure the buffer is released here and *out remains null, so the caller owns something
    // only when 0 is returned.
    Pal_Mem_free(buf);
    return err;
  }
  *out = buf;
  return 0;
}

long Uconv_fromUnicodeNBuf(const char16_t *s, size_t n, char *buf, size_t bufBytes, Uconv_Encoding id,
                           WenaxContext *ctx) {
  if (s == nullptr) return Uconv_Err_NullUnicode;
  if (id > Uconv_Gb) return Uconv_Err_Unsupported;
  size_t size = encodedSize(s, n, id);
  // The worst case is compared, not the real length, so a buffer can be refused that would have
  // been large enough: ten ASCII letters in Shift-JIS ask for 22 bytes, though 11 are written.
  if (size > bufBytes) return Uconv_Err_OutputFull;
  return encodeInto(s, n, buf, size, id, ctx);
}

long Uconv_fromUnicode(const char16_t *s, char **out, Uconv_Encoding id, WenaxContext *ctx) {
  if (s == nullptr) {
    *out = nullptr;
    return Uconv_Err_NullUnicode;
  }
  return Uconv_fromUnicodeN(s, ustrlen(s), out, id, ctx);
}

long Uconv_changeEncodingN(const void *src, size_t n, Uconv_Encoding fromId, char **out, Uconv_Encoding toId,
                           WenaxContext *ctx) {
  *out = nullptr;
  char16_t *text = nullptr;
  // The conversion goes through UTF-16, so any decodable encoding can be combined with any that
  // can be written.
  long err = Uconv_toUnicodeN(src, n, &text, fromId, ctx);
  if (err != 0) return err;
  // The decoded text is measured up to its first zero unit, so whatever follows an embedded zero
  // is not converted.
  err = Uconv_fromUnicodeN(text, ustrlen(text), out, toId, ctx);
  // The intermediate string is released whether or not the encoding succeeded.
  Pal_Mem_free(text);
  return err;
}

long Uconv_changeEncoding(const void *src, Uconv_Encoding fromId, char **out, Uconv_Encoding toId, WenaxContext *ctx) {
  if (src == nullptr) {
    *out = nullptr;
    return Uconv_Err_NullSource;
  }
  // UTF-16 ends at a zero unit and the rest at a zero byte. Zero looks the same in both byte
  // orders, so counting machine-order units works for each of the three.
  size_t n = fromId == Uconv_Utf16 || fromId == Uconv_Utf16be || fromId == Uconv_Utf16le
                 ? 2 * ustrlen(static_cast<const char16_t *>(src))
                 : Pal_strlen(static_cast<const char *>(src));
  return Uconv_changeEncodingN(src, n, fromId, out, toId, ctx);
}

// ---- Names and capabilities ---------------------------------------------------------------

long Uconv_checkEncoding(const char16_t *name, Uconv_Encoding *id) {
  if (name == nullptr) return Uconv_Err_Unsupported;
  for (const Uconv_Charset &row : Uconv_charsets) {
    // Letter case is ignored. When no row matches, *id keeps its old value, so the return code has
    // to be checked first.
    if (ustrcasecmpchar(name, row.name) == 0) {
      *id = row.id;
      return 0;
    }
  }
  return Uconv_Err_Unsupported;
}

long Uconv_checkEncodingChar(const char *name8, Uconv_Encoding *id) {
  if (name8 == nullptr) return Uconv_Err_Unsupported;
  for (const Uconv_Charset &row : Uconv_charsets) {
    if (Pal_strcasecmp(name8, row.name) == 0) {
      *id = row.id;
      return 0;
    }
  }
  return Uconv_Err_Unsupported;
}

const char *Uconv_getEncodingName(Uconv_Encoding id) {
  for (const Uconv_Charset &row : Uconv_charsets) {
    // Several names can share an id and the first row wins, so the order of the rows fixes the
    // result: id 33 gives windows-932, not Shift_JIS.
    if (row.id == id) return row.name;
  }
  return "unknown";
}

const char16_t *Uconv_convertLocaleEncodingToString(Uconv_Encoding id) {
  const char *name = Uconv_getEncodingName(id);
  for (const Uconv_EncodingChoice &choice : Uconv_encodingChoices) {
    // The comparison is exact because both strings come from the tables above. Id 33 goes by way
    // of windows-932 to Shift_JIS; a name without a row falls back to WINDOWS-1252.
    if (Pal_strcmp(choice.name8, name) == 0) return choice.name;
  }
  return kNameWindows1252;
}

int Uconv_isEncodingSupported(Uconv_Encoding id, WenaxContext *ctx) {
  // Only the multibyte encodings depend on tables held by the context, so the others are answered
  // without looking at it.
  if (!isMultibyte(id)) return 1;
  const Uconv_State *st = ctx != nullptr ? ctx->uconv : nullptr;
  if (st == nullptr) return 0;
  switch (id) {
    case Uconv_Windows949:
      return st->korean != nullptr;
    case Uconv_Big5:
      return st->big5 != nullptr;
    case Uconv_Gb:
      return st->gb != nullptr;
    default:
      return st->japanese != nullptr;
  }
}

// ---- Lifecycle ------------------------------------------------------------------------------

long Uconv_initialise(WenaxContext *ctx) {
  // A second call does nothing and returns 0, even if the first one reported that a table had
  // failed. The context itself must not be null.
  if (ctx->uconv != nullptr) return 0;
  // The zeroed block matters: a null table marks its encodings as unsupported, and a null
  // conversion function is filled in on first use.
  auto *st = static_cast<Uconv_State *>(Pal_Mem_calloc(1, sizeof(Uconv_State)));
  if (st == nullptr) return Uconv_Err_NoMemory;
  // The state is attached before the tables are registered, so it remains usable after a partial
  // failure and Uconv_finalise can release it.
  ctx->uconv = st;
  // Every table is tried: one that fails leaves its encodings unsupported, the others work.
  long err = Uconv_registerShiftJis(st);
  long next = Uconv_registerCp949(st);
  // The first error is the one reported; later ones do not replace it.
  if (err == 0) err = next;
  next = Uconv_registerBig5(st);
  if (err == 0) err = next;
  next = Uconv_registerGb18030(st);
  if (err == 0) err = next;
  return err;
}

void Uconv_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->uconv == nullptr) return;
  Uconv_State *st = ctx->uconv;
  Uconv_freeMultibyteTable(st->japanese);
  Uconv_freeMultibyteTable(st->korean);
  Uconv_freeMultibyteTable(st->big5);
  Uconv_freeMultibyteTable(st->gb);
  Pal_Mem_free(st);
  // Clearing the pointer makes a second call do nothing and lets Uconv_initialise start afresh.
  ctx->uconv = nullptr;
}

// ---- Streaming filters ----------------------------------------------------------------------

long Uconv_filterIdentity(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                          size_t *produced, Uconv_FilterState *, WenaxContext *) {
  size_t count = srcBytes < dstBytes ? srcBytes : dstBytes;
  std::memcpy(dst, src, count);
  *consumed = count;
  *produced = count;
  return srcBytes < dstBytes ? 0 : Uconv_Err_OutputFull;
}

// Gives a conversion step the common filter signature. These steps keep nothing between calls, so
// the state and the context are ignored.
#define QZ_FILTER_STEP(name, step)                                                                            \
  long name(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed, size_t *produced, \
            Uconv_FilterState *, WenaxContext *) {                                                            \
    return step(src, srcBytes, dst, dstBytes, consumed, produced);                                            \
  }
QZ_FILTER_STEP(Uconv_filterLatin1ToUnicode, Uconv_convertLatin1ToUnicode)
QZ_FILTER_STEP(Uconv_filterUtf8ToUnicode, Uconv_convertUtf8ToUnicode)
QZ_FILTER_STEP(Uconv_filterUnicodeToLatin1, Uconv_convertUnicodeToLatin1)
QZ_FILTER_STEP(Uconv_filterUnicodeToUtf8, Uconv_convertUnicodeToUtf8)
#undef QZ_FILTER_STEP

namespace {

// The UTF-16 decoding filters keep in the state's mode whether the text has started: a mark is skipped only
// before the first unit, not at the start of every step.
long utf16Filter(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed, size_t *produced,
                 Uconv_FilterState *state, bool bigEndian) {
  // Without a state every call counts as the start of the text.
  bool atStart = state == nullptr || state->mode == 0;
  long status = utf16ToUnicode(src, srcBytes, dst, dstBytes, consumed, produced, bigEndian, atStart);
  // As long as nothing was consumed, for example when only one byte had arrived, the mark may
  // still come, so the text does not count as started.
  if (state != nullptr && *consumed != 0) state->mode = 1;
  return status;
}

}  // namespace

long Uconv_filterUtf16beToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced, Uconv_FilterState *state, WenaxContext *) {
  return utf16Filter(src, srcBytes, dst, dstBytes, consumed, produced, state, true);
}

long Uconv_filterUtf16leToUnicode(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed,
                                  size_t *produced, Uconv_FilterState *state, WenaxContext *) {
  return utf16Filter(src, srcBytes, dst, dstBytes, consumed, produced, state, false);
}

// Binds one encoding id per filter, because the filter signature has no parameter for it.
#define QZ_FILTER_8BIT(name, id)                                                                              \
  long name(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed, size_t *produced, \
            Uconv_FilterState *, WenaxContext *) {                                                            \
    return Uconv_convert8BitToUnicode(src, srcBytes, dst, dstBytes, consumed, produced, id);                  \
  }
QZ_FILTER_8BIT(Uconv_filterWindows437ToUnicode, Uconv_Windows437)
QZ_FILTER_8BIT(Uconv_filterWindows866ToUnicode, Uconv_Windows866)
QZ_FILTER_8BIT(Uconv_filterWindows874ToUnicode, Uconv_Windows874)
QZ_FILTER_8BIT(Uconv_filterWindows1250ToUnicode, Uconv_Windows1250)
QZ_FILTER_8BIT(Uconv_filterWindows1251ToUnicode, Uconv_Windows1251)
QZ_FILTER_8BIT(Uconv_filterWindows1252ToUnicode, Uconv_Windows1252)
QZ_FILTER_8BIT(Uconv_filterWindows1253ToUnicode, Uconv_Windows1253)
QZ_FILTER_8BIT(Uconv_filterWindows1254ToUnicode, Uconv_Windows1254)
QZ_FILTER_8BIT(Uconv_filterWindows1255ToUnicode, Uconv_Windows1255)
QZ_FILTER_8BIT(Uconv_filterWindows1256ToUnicode, Uconv_Windows1256)
QZ_FILTER_8BIT(Uconv_filterWindows1257ToUnicode, Uconv_Windows1257)
QZ_FILTER_8BIT(Uconv_filterWindows1258ToUnicode, Uconv_Windows1258)
QZ_FILTER_8BIT(Uconv_filterMacintoshToUnicode, Uconv_Macintosh)
QZ_FILTER_8BIT(Uconv_filterIso88592ToUnicode, Uconv_Iso88592)
QZ_FILTER_8BIT(Uconv_filterIso88595ToUnicode, Uconv_Iso88595)
QZ_FILTER_8BIT(Uconv_filterIso88596ToUnicode, Uconv_Iso88596)
QZ_FILTER_8BIT(Uconv_filterIso88597ToUnicode, Uconv_Iso88597)
QZ_FILTER_8BIT(Uconv_filterIso88598ToUnicode, Uconv_Iso88598)
QZ_FILTER_8BIT(Uconv_filterIso88599ToUnicode, Uconv_Iso88599)
QZ_FILTER_8BIT(Uconv_filterTis620ToUnicode, Uconv_Tis620)
QZ_FILTER_8BIT(Uconv_filterKoi8rToUnicode, Uconv_Koi8r)
QZ_FILTER_8BIT(Uconv_filterKoi8uToUnicode, Uconv_Koi8u)
QZ_FILTER_8BIT(Uconv_filterIso2022krToUnicode, Uconv_Iso2022kr)
QZ_FILTER_8BIT(Uconv_filterIso2022cnToUnicode, Uconv_Iso2022cn)
#undef QZ_FILTER_8BIT

// Only the ISO-2022-JP filters carry a shift state from one step to the next.
#define QZ_FILTER_MB(name, step, id, pass)                                                                    \
  long name(const void *src, size_t srcBytes, void *dst, size_t dstBytes, size_t *consumed, size_t *produced, \
            Uconv_FilterState *state, WenaxContext *ctx) {                                                    \
    return step(src, srcBytes, dst, dstBytes, consumed, produced, id, (pass) ? state : nullptr, ctx);         \
  }
QZ_FILTER_MB(Uconv_filterWindows949ToUnicode, Uconv_convertHardCodedToUnicode, Uconv_Windows949, false)
QZ_FILTER_MB(Uconv_filterShiftJisToUnicode, Uconv_convertHardCodedToUnicode, Uconv_ShiftJis, false)
QZ_FILTER_MB(Uconv_filterIso2022JpToUnicode, Uconv_convertHardCodedToUnicode, Uconv_Iso2022Jp, true)
QZ_FILTER_MB(Uconv_filterEucJpToUnicode, Uconv_convertHardCodedToUnicode, Uconv_EucJp, false)
QZ_FILTER_MB(Uconv_filterBig5ToUnicode, Uconv_convertHardCodedToUnicode, Uconv_Big5, false)
QZ_FILTER_MB(Uconv_filterGbToUnicode, Uconv_convertHardCodedToUnicode, Uconv_Gb, false)
QZ_FILTER_MB(Uconv_filterUnicodeToWindows949, Uconv_convertHardCodedFromUnicode, Uconv_Windows949, false)
QZ_FILTER_MB(Uconv_filterUnicodeToShiftJis, Uconv_convertHardCodedFromUnicode, Uconv_ShiftJis, false)
QZ_FILTER_MB(Uconv_filterUnicodeToIso2022Jp, Uconv_convertHardCodedFromUnicode, Uconv_Iso2022Jp, true)
QZ_FILTER_MB(Uconv_filterUnicodeToEucJp, Uconv_convertHardCodedFromUnicode, Uconv_EucJp, false)
QZ_FILTER_MB(Uconv_filterUnicodeToBig5, Uconv_convertHardCodedFromUnicode, Uconv_Big5, false)
QZ_FILTER_MB(Uconv_filterUnicodeToGb, Uconv_convertHardCodedFromUnicode, Uconv_Gb, false)
#undef QZ_FILTER_MB

const Uconv_FilterRow Uconv_filters[Uconv_filterCount] = {
    {0, 2, Uconv_filterLatin1ToUnicode},       {1, 2, Uconv_filterUtf8ToUnicode},
    {3, 2, Uconv_filterUtf16beToUnicode},      {4, 2, Uconv_filterUtf16leToUnicode},
    {6, 2, Uconv_filterWindows437ToUnicode},   {7, 2, Uconv_filterWindows866ToUnicode},
    {8, 2, Uconv_filterWindows874ToUnicode},   {9, 2, Uconv_filterWindows1250ToUnicode},
    {10, 2, Uconv_filterWindows1251ToUnicode}, {11, 2, Uconv_filterWindows1252ToUnicode},
    {12, 2, Uconv_filterWindows1253ToUnicode}, {13, 2, Uconv_filterWindows1254ToUnicode},
    {14, 2, Uconv_filterWindows1255ToUnicode}, {15, 2, Uconv_filterWindows1256ToUnicode},
    {16, 2, Uconv_filterWindows1257ToUnicode}, {17, 2, Uconv_filterWindows1258ToUnicode},
    {29, 2, Uconv_filterMacintoshToUnicode},   {18, 2, Uconv_filterIso88592ToUnicode},
    {19, 2, Uconv_filterIso88595ToUnicode},    {20, 2, Uconv_filterIso88596ToUnicode},
    {21, 2, Uconv_filterIso88597ToUnicode},    {22, 2, Uconv_filterIso88598ToUnicode},
    {23, 2, Uconv_filterIso88599ToUnicode},    {24, 2, Uconv_filterTis620ToUnicode},
    {25, 2, Uconv_filterKoi8rToUnicode},       {26, 2, Uconv_filterKoi8uToUnicode},
    {27, 2, Uconv_filterIso2022krToUnicode},   {28, 2, Uconv_filterIso2022cnToUnicode},
    {32, 2, Uconv_filterWindows949ToUnicode},  {33, 2, Uconv_filterShiftJisToUnicode},
    {33, 2, Uconv_filterShiftJisToUnicode},    {34, 2, Uconv_filterIso2022JpToUnicode},
    {35, 2, Uconv_filterEucJpToUnicode},       {36, 2, Uconv_filterBig5ToUnicode},
    {36, 2, Uconv_filterBig5ToUnicode},        {37, 2, Uconv_filterGbToUnicode},
    {37, 2, Uconv_filterGbToUnicode},          {2, 0, Uconv_filterUnicodeToLatin1},
    {2, 1, Uconv_filterUnicodeToUtf8},         {2, 32, Uconv_filterUnicodeToWindows949},
    {2, 33, Uconv_filterUnicodeToShiftJis},    {2, 33, Uconv_filterUnicodeToShiftJis},
    {2, 34, Uconv_filterUnicodeToIso2022Jp},   {2, 35, Uconv_filterUnicodeToEucJp},
    {2, 36, Uconv_filterUnicodeToBig5},        {2, 36, Uconv_filterUnicodeToBig5},
    {2, 37, Uconv_filterUnicodeToGb},          {2, 37, Uconv_filterUnicodeToGb},
    {2, 37, Uconv_filterUnicodeToGb},
};

Uconv_Filter Uconv_getFilter(Uconv_Encoding fromId, Uconv_Encoding toId, Uconv_FilterState *state,
                             Uconv_Filter current) {
  // Equal ids need no table row. The state is left untouched on this path.
  if (fromId == toId) return Uconv_filterIdentity;
  Uconv_Filter found = nullptr;
  for (const Uconv_FilterRow &row : Uconv_filters) {
    // The first matching row wins. Since the rows go either to or from UTF-16, two other encodings
    // have no direct filter and the result is null; such a conversion takes two filters in a row.
    if (row.from == fromId && row.to == toId) {
      found = row.filter;
      break;
    }
  }
  // Keeping the same filter means that the stream goes on, so its shift state must survive.
  // Changing to another one starts anew, as the old mode would have a different meaning there.
  if (state != nullptr && current != found) *state = Uconv_FilterState{0, 0};
  return found;
}

void Uconv_resetFilter(Uconv_FilterState *state, Uconv_Filter) {
  // Clears flush along with the mode, so a caller that wants the closing escape sequence has to
  // set it again. The filter argument is not used.
  if (state != nullptr) *state = Uconv_FilterState{0, 0};
}
