// Binary record pack and unpack driven by a format text.
#include "pal/pack.h"

#include <cstdint>
#include <cstring>

namespace {

// One parsed item of a format: a run of fields of one width, or a counted array.
struct Item {
  unsigned width;  // 1, 2 or 4
  bool counted;
  uint64_t repeat;
};

// Separates the regular end of the format from an unknown letter, which makes the callers return
// -1.
enum class Step { kItem, kEnd, kBad };

// Reads an optional '*' or decimal repeat and then one width letter, advancing the caller's format
// pointer. "2sl" yields two 2-byte fields, then one 4-byte field, 8 bytes in all.
Step nextItem(const char *&format, Item *item) {
  if (*format == '\0') return Step::kEnd;
  item->counted = false;
  item->repeat = 1;
  if (*format == '*') {
    item->counted = true;
    ++format;
  } else if (*format >= '0' && *format <= '9') {
    uint64_t n = 0;
    while (*format >= '0' && *format <= '9') {
      // Saturate: a repeat this large can only mean a broken format, and the count must not wrap.
      if (n < (uint64_t{1} << 40)) n = n * 10 + static_cast<uint64_t>(*format - '0');
      ++format;
    }
    // A written 0 is kept, so "0c" takes no arguments and no bytes.
    item->repeat = n;
  }
  switch (*format) {
    case 'c':
      item->width = 1;
      break;
    case 's':
      item->width = 2;
      break;
    case 'l':
      item->width = 4;
      break;
    default:
      return Step::kBad;
  }
  ++format;
  return Step::kItem;
}

// A negative array count names no items.
uint64_t arrayCount(int count) { return count < 0 ? 0 : static_cast<uint64_t>(count); }

// Writes in the machine's own byte order. memcpy lets out be unaligned, as it is after an odd
// number of bytes.
void storeField(unsigned char *out, unsigned width, unsigned value) {
  switch (width) {
    case 1: {
      uint8_t v = static_cast<uint8_t>(value);
      std::memcpy(out, &v, 1);
      break;
    }
    case 2: {
      // Only the low bits are kept: 0x12345 is stored as 0x2345.
      uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(out, &v, 2);
      break;
    }
    default: {
      uint32_t v = static_cast<uint32_t>(value);
      std::memcpy(out, &v, 4);
      break;
    }
  }
}

// Copies one field into the caller's variable, reversing its bytes for big-endian data.
void readField(const unsigned char *in, unsigned width, bool reverse, unsigned char *out) {
  if (!reverse || width == 1) {
    std::memcpy(out, in, width);
    return;
  }
  for (unsigned i = 0; i < width; ++i) out[i] = in[width - 1 - i];
}

// Returns the bytes consumed, or -1 at a bad format item; variables filled before that item keep
// their new values. The length of data is not known here, so the caller must supply enough for the
// format.
int vunpack(const void *data, const char *format, va_list args, bool reverse) {
  const unsigned char *in = static_cast<const unsigned char *>(data);
  int64_t consumed = 0;
  Item item;
  for (;;) {
    Step step = nextItem(format, &item);
    if (step == Step::kEnd) break;
    if (step == Step::kBad) return -1;
    if (item.counted) {
      // A counted item takes two arguments, the count first and then one pointer to the whole
      // array.
      uint64_t count = arrayCount(va_arg(args, int));
      unsigned char *out = static_cast<unsigned char *>(va_arg(args, void *));
      // Without reversal the array is one block copy; otherwise each element is reversed on its
      // own, keeping the element order.
      if (item.width == 1 || !reverse) {
        std::memcpy(out, in + consumed, count * item.width);
      } else {
        for (uint64_t i = 0; i < count; ++i)
          readField(in + consumed + i * item.width, item.width, true, out + i * item.width);
      }
      consumed += static_cast<int64_t>(count * item.width);
    } else {
      // A repeat takes a separate pointer for each field, unlike a counted array.
      for (uint64_t i = 0; i < item.repeat; ++i) {
        unsigned char *out = static_cast<unsigned char *>(va_arg(args, void *));
        readField(in + consumed, item.width, reverse, out);
        consumed += item.width;
      }
    }
  }
  return static_cast<int>(consumed);
}

}  // namespace

// Returns the bytes written, or -1 at a bad item, with the earlier fields already in the buffer.
int pack(void *buffer, const char *format, ...) {
  unsigned char *out = static_cast<unsigned char *>(buffer);
  int64_t written = 0;
  va_list args;
  va_start(args, format);
  Item item;
  for (;;) {
    Step step = nextItem(format, &item);
    if (step == Step::kEnd) break;
    if (step == Step::kBad) {
      va_end(args);
      return -1;
    }
    if (item.counted) {
      uint64_t count = arrayCount(va_arg(args, int));
      const void *array = va_arg(args, const void *);
      std::memcpy(out + written, array, count * item.width);
      written += static_cast<int64_t>(count * item.width);
    } else {
      for (uint64_t i = 0; i < item.repeat; ++i) {
        // Smaller integers arrive promoted to int in a variable argument list, so each field is
        // read as int whatever its width.
        storeField(out + written, item.width, static_cast<unsigned>(va_arg(args, int)));
        written += item.width;
      }
    }
  }
  va_end(args);
  return static_cast<int>(written);
}

int vunpack_le(const void *data, const char *format, va_list args) { return vunpack(data, format, args, false); }

int vunpack_be(const void *data, const char *format, va_list args) { return vunpack(data, format, args, true); }

int unpack(const void *data, const char *format, ...) {
  // An optional first character selects the byte order: '>' is big-endian, while '<', '=' or none
  // is little-endian.
  const char *items = format;
  bool bigEndian = false;
  if (*items == '<' || *items == '=') {
    ++items;
  } else if (*items == '>') {
    bigEndian = true;
    ++items;
  }
  va_list args;
  // va_start must name the last declared parameter, format, although items is what gets parsed.
  va_start(args, format);
  int result = bigEndian ? vunpack_be(data, items, args) : vunpack_le(data, items, args);
  va_end(args);
  return result;
}
