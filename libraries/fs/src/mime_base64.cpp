// Base64 over whole buffers and the streaming Base64 decoder.
#include <cstring>

#include "fs/mime.h"
#include "pal/mem.h"

namespace {

// Converts bytes to Base64 text and back, either over whole buffers or in pieces sized by the
// caller. A table built at compile time from the alphabet gives each character its 6-bit value or
// a negative mark, and both decoders collect four such values and hand them to putGroup.
// Mime_Base64_decode is strict and fails on a foreign character, while Mime_Base64_filter skips
// it. The filter keeps no state between calls, so the caller must present unconsumed input again.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The marks are all negative, so a test for >= 0 singles out alphabet characters.
constexpr int8_t kPad = -2;
constexpr int8_t kSkip = -3;  // CR and LF
constexpr int8_t kBad = -1;

struct DecodeTable {
  int8_t value[256];
};

constexpr DecodeTable makeTable() {
  DecodeTable t{};
  for (int8_t &v : t.value) v = kBad;
  for (int i = 0; i < 64; ++i) t.value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  t.value[static_cast<uint8_t>('=')] = kPad;
  t.value[static_cast<uint8_t>('\r')] = kSkip;
  t.value[static_cast<uint8_t>('\n')] = kSkip;
  return t;
}

constexpr DecodeTable kTable = makeTable();

int8_t classify(uint8_t c) { return kTable.value[c]; }

// Bytes of one group of four classified characters, or -1 when the padding is misplaced.
int groupBytes(const int8_t v[4]) {
  if (v[0] == kPad) return -1;
  if (v[1] == kPad) return v[2] == kPad && v[3] == kPad ? 1 : -1;
  // "QQ==" gives 1 byte; "QQ=A" gives -1, as a digit may not follow padding.
  if (v[2] == kPad) return v[3] == kPad ? 1 : -1;
  return v[3] == kPad ? 2 : 3;
}

// "QUJD" has the values 16, 20, 9 and 3, which join to 0x414243, the bytes "ABC". Padding is
// negative and must be left out, or its sign bits would spoil the others. v[0] is not tested, so
// callers must reject a group that starts with padding.
void putGroup(const int8_t v[4], int count, uint8_t *out) {
  uint32_t bits = static_cast<uint32_t>(v[0]) << 18;
  if (v[1] >= 0) bits |= static_cast<uint32_t>(v[1]) << 12;
  if (v[2] >= 0) bits |= static_cast<uint32_t>(v[2]) << 6;
  if (v[3] >= 0) bits |= static_cast<uint32_t>(v[3]);
  out[0] = static_cast<uint8_t>(bits >> 16);
  if (count > 1) out[1] = static_cast<uint8_t>(bits >> 8);
  if (count > 2) out[2] = static_cast<uint8_t>(bits);
}

}  // namespace

// Writes exactly four characters and no terminator. The single byte 0x41 splits into 16 and 16 and
// becomes "QQ=="; in[1] and in[2] are read only when count covers them.
void Mime_Base64_encodeblock(const uint8_t *in, char *out, int count) {
  uint32_t bits = static_cast<uint32_t>(in[0]) << 16;
  if (count > 1) bits |= static_cast<uint32_t>(in[1]) << 8;
  if (count > 2) bits |= in[2];
  out[0] = kAlphabet[(bits >> 18) & 0x3F];
  out[1] = kAlphabet[(bits >> 12) & 0x3F];
  out[2] = count > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
  out[3] = count > 2 ? kAlphabet[bits & 0x3F] : '=';
}

char *Mime_Base64_encode(const uint8_t *data, size_t length, size_t *outLength, int lineBreaks) {
  if (outLength != nullptr) *outLength = 0;
  if (data == nullptr && length != 0) return nullptr;
  // Room for 76-character lines with CR LF: 26 bytes of text per 19 bytes of input, and one line more.
  if (length > (SIZE_MAX - 78) / 26) return nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(length * 26 / 19 + 78));
  if (text == nullptr) return nullptr;
  char *p = text;
  size_t groups = 0;
  for (size_t i = 0; i < length; i += 3) {
    size_t left = length - i;
    Mime_Base64_encodeblock(data + i, p, left >= 3 ? 3 : static_cast<int>(left));
    p += 4;
    ++groups;
    // The last group ends its line too, and one condition covers both cases, so a last group that
    // also fills a line gets a single CR LF. Empty input gets none.
    if (lineBreaks && (groups % Mime_Base64_GroupsPerLine == 0 || left <= 3)) {
      *p++ = '\r';
      *p++ = '\n';
    }
  }
  *p = 0;
  if (outLength != nullptr) *outLength = static_cast<size_t>(p - text);
  return text;
}

uint8_t *Mime_Base64_decode(const char *text, size_t length, size_t *outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (text == nullptr && length != 0) return nullptr;
  if (length > SIZE_MAX - 2) return nullptr;
  // Four characters give at most three bytes, so the text length is ample; the extra keeps the
  // request above zero for empty input.
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(length + 2));
  if (out == nullptr) return nullptr;
  size_t produced = 0;
  int8_t v[4];
  int gathered = 0;
  for (size_t i = 0; i < length; ++i) {
    int8_t c = classify(static_cast<uint8_t>(text[i]));
    if (c == kSkip) continue;
    if (c == kBad) {
      Pal_Mem_free(out);
      return nullptr;
    }
    v[gathered++] = c;
    if (gathered < 4) continue;
    gathered = 0;
    int count = groupBytes(v);
    if (count < 0) {
      Pal_Mem_free(out);
      return nullptr;
    }
    putGroup(v, count, out + produced);
    produced += static_cast<size_t>(count);
    // A padded group ends the data; whatever follows it is not part of it.
    if (count < 3) break;
  }
  // One to three characters left over are an error. After a padded group the count is back at 0,
  // so ignored trailing text cannot trigger this.
  if (gathered != 0) {
    Pal_Mem_free(out);
    return nullptr;
  }
  if (outLength != nullptr) *outLength = produced;
  return out;
}

long Mime_Base64_filter(const uint8_t *in, size_t inLength, uint8_t *out, size_t outRoom, size_t *consumed,
                        size_t *produced) {
  *consumed = 0;
  *produced = 0;
  if (in == nullptr || (out == nullptr && outRoom != 0)) return 0;
  size_t i = 0, written = 0, done = 0;
  for (;;) {
    // Characters outside the alphabet are skipped; those before the next group count as consumed.
    while (i < inLength && classify(in[i]) < 0 && in[i] != '=') ++i;
    // Consumption stops at the start of a group until that group has been written, so a break
    // below leaves it whole for the next call.
    done = i;
    int8_t v[4];
    int gathered = 0;
    size_t j = i;
    for (; j < inLength && gathered < 4; ++j) {
      int8_t c = classify(in[j]);
      if (c >= 0 || c == kPad) v[gathered++] = c;
    }
    // From "QUJDRA" the first four characters are consumed and give three bytes; "RA" waits for
    // more input.
    if (gathered < 4) break;
    // Undecodable groups stay unconsumed; padding in the third place gives one byte, in the fourth two.
    if (v[0] == kPad || v[1] == kPad) break;
    int count = v[2] == kPad ? 1 : v[3] == kPad ? 2 : 3;
    // Groups are never split: with room for 4 bytes, the first full group takes 3 and the second
    // stays unconsumed.
    if (outRoom - written < static_cast<size_t>(count)) break;
    putGroup(v, count, out + written);
    written += static_cast<size_t>(count);
    // Decoding goes on even after a padded group, unlike in Mime_Base64_decode.
    i = j;
  }
  *consumed = done;
  *produced = written;
  return 0;
}
