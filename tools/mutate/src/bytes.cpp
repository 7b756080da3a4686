// Little-endian fields, and the byte mutations of pictures and other binary files.
#include <zlib.h>

#include "internal.h"
#include "mutate/binary.h"

namespace qz_mutate {

// The caller must make sure that at + 1 is inside b. The casts to uint8_t stop a byte such as 0xFF
// from being sign-extended over the other one; bytes 34 12 give 0x1234.
uint32_t get16(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t get32(std::string_view b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

// The put functions append to b, while the set functions overwrite bytes that must already exist.
void put16(std::string &b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void set16(std::string &b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void set32(std::string &b, size_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

namespace {

// PNG stores its numbers with the high byte first, unlike the little-endian helpers above.
uint32_t getBig32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}
void setBig32(std::string &b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; k++) b[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// A PNG's chunks: where each starts and how long its data is.
struct Chunk {
  // Offset of the chunk's length field: the type is at +4, the data at +8 and the checksum at +8 +
  // length.
  size_t at;
  size_t length;
};
// Twelve bytes are the length, type and checksum around the data. The loop condition keeps the
// subtraction from wrapping, and a length that runs past the end stops the walk, keeping the
// chunks found so far.
std::vector<Chunk> pngChunks(std::string_view b) {
  std::vector<Chunk> out;
  for (size_t at = kPngSignature.size(); at + 12 <= b.size();) {
    size_t length = getBig32(b, at);
    if (length > b.size() - at - 12) break;
    out.push_back({at, length});
    at += 12 + length;
  }
  return out;
}

// A PNG checksum covers the type and the data but not the length field, hence the start at +4 and
// the four extra bytes. It must run after the data has changed.
void fixCrc(std::string &b, const Chunk &c) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(b.data() + c.at + 4),
                                             static_cast<uInt>(c.length + 4)));
  setBig32(b, c.at + 8 + c.length, crc);
}

// A chunk's numbers at their extremes (an IHDR's size and depth most of all), its length wrong, or the chunk
// repeated; the checksums are made right again.
bool mutatePng(std::string &b, std::mt19937_64 &random, std::string *what) {
  std::vector<Chunk> chunks = pngChunks(b);
  if (chunks.empty()) return false;
  // Half the draws go straight to the first chunk, which is IHDR in a well-formed PNG.
  size_t i = pick(random, 2) == 0 ? 0 : pick(random, chunks.size());
  Chunk c = chunks[i];
  std::string type = b.substr(c.at + 4, 4);
  switch (pick(random, 3)) {
    case 0: {
      // A chunk without data, such as IEND, has no numbers to change. b is still untouched here,
      // so mutateBytes can go on to a plain byte mutation.
      if (c.length == 0) return false;
      size_t count = 1 + pick(random, 3);
      std::string detail;
      for (size_t n = 0; n < count; n++) {
        // Four bytes are taken only when the chunk has them, so the offset range below cannot
        // wrap. In a 13-byte IHDR a 4-byte value starts at 0 to 9.
        size_t width = c.length >= 4 && pick(random, 2) == 0 ? 4 : 1;
        size_t at = c.at + 8 + pick(random, c.length - width + 1);
        uint32_t v = extremeOfWidth(random, width);
        if (width == 4) setBig32(b, at, v);
        else b[at] = static_cast<char>(v);
        detail += " +" + std::to_string(at - c.at - 8) + "=" + std::to_string(v);
      }
      fixCrc(b, c);
      *what = "png " + type + " numbers" + detail;
      return true;
    }
    case 1: {
      // The second value is one more than the real length. The stored checksum stays as it is,
      // since it does not cover this field.
      uint32_t values[] = {0, static_cast<uint32_t>(c.length) + 1, 0x7FFFFFFF, 0xFFFFFFFF};
      uint32_t v = values[pick(random, std::size(values))];
      setBig32(b, c.at, v);
      *what = "png " + type + " length " + std::to_string(c.length) + " -> " + std::to_string(v);
      return true;
    }
    default: {
      // The copy takes in the chunk's own checksum, so the repeats need no new one.
      std::string one = b.substr(c.at, 12 + c.length);
      size_t times = repeatsWithin(b.size(), one.size(), kRepeatCounts[pick(random, std::size(kRepeatCounts))],
                                   kMostStreamBytes);
      std::string copies;
      for (size_t n = 0; n < times; n++) copies += one;
      b.insert(c.at + one.size(), copies);
      *what = "png " + type + " x" + std::to_string(times + 1);
      return true;
    }
  }
}

}  // namespace

std::string mutateBytes(std::string_view file, std::mt19937_64 &random, std::string *what) {
  std::string b(file);
  if (b.empty()) {
    *what = "bytes (empty)";
    return b;
  }
  // mutatePng returns false only before it changes b, so the cases below then start from the
  // original bytes.
  if (b.starts_with(kPngSignature) && pick(random, 2) == 0 && mutatePng(b, random, what)) return b;
  switch (pick(random, 4)) {
    case 0: {
      // The cut is always short of the full size and can leave nothing.
      size_t at = pick(random, b.size());
      *what = "bytes cut at " + std::to_string(at) + " of " + std::to_string(b.size());
      b.resize(at);
      break;
    }
    case 1: {
      size_t count = 1 + pick(random, 8);
      // The XOR value is never 0, so each step changes its byte, though a later step on the same
      // byte can undo it.
      for (size_t n = 0; n < count; n++) b[pick(random, b.size())] ^= static_cast<char>(1 + pick(random, 255));
      *what = "bytes: " + std::to_string(count) + " flipped";
      break;
    }
    case 2: {
      // The sizes, counts and offsets of a header lie in its first bytes.
      size_t head = std::min<size_t>(b.size(), 64);
      size_t count = 1 + pick(random, 3);
      std::string detail;
      for (size_t n = 0; n < count; n++) {
        size_t width = pick(random, 2) == 0 ? 2 : 4;
        // A file of one to three bytes may be too small for the chosen width; the loop then ends
        // with the changes made so far.
        if (head < width) break;
        size_t at = pick(random, head - width + 1);
        uint32_t v;
        setExtreme(b, at, width, random, &v);
        detail += " +" + std::to_string(at) + "=" + std::to_string(v);
      }
      *what = "bytes: header" + detail;
      break;
    }
    default: {
      size_t at = pick(random, b.size());
      // The block is clipped at the end of the file and holds at least one byte, because at lies
      // inside b.
      size_t length = std::min<size_t>(b.size() - at, 1 + pick(random, 4096));
      std::string one = b.substr(at, length);
      size_t times = repeatsWithin(b.size(), length, kRepeatCounts[pick(random, std::size(kRepeatCounts))],
                                   kMostStreamBytes);
      std::string copies;
      for (size_t n = 0; n < times; n++) copies += one;
      // The copies go right after the original block, so it stands times + 1 times in a row.
      b.insert(at + length, copies);
      *what = "bytes: " + std::to_string(length) + " at " + std::to_string(at) + " x" + std::to_string(times + 1);
      break;
    }
  }
  return b;
}

}  // namespace qz_mutate
