// Fixtures shared by the compression tests: reference compressors built straight on zlib, gzip members with
// every header field, and owning handles for streams.
#pragma once

#include "compress/zlib_glue.h"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace compress_test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Text that compresses but not to nothing: a repeated sentence with a counter in it.
inline Bytes sampleText(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "line " + std::to_string(i) + " of the sample text\n";
  s.resize(size);
  return bytesOf(s);
}

// Deflates with zlib directly: window bits 15 for zlib-wrapped data, -15 for raw, 31 for gzip.
inline Bytes reference(const Bytes &data, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 32);
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.erase(out.begin() + static_cast<long>(z.total_out), out.end());
  deflateEnd(&z);
  return out;
}

inline void putLe32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A gzip member with the given flag byte: FEXTRA, FNAME, FCOMMENT and FHCRC fields are filled in when
// their bits are set. The magic bytes are taken as given.
inline Bytes gzipMember(const Bytes &data, uint8_t flags, unsigned char magic0 = 0x1F, unsigned char magic1 = 0x8B) {
  Bytes b = {magic0, magic1, 8, flags, 1, 2, 3, 4, 0, 3};
  if (flags & 0x04) {
    const std::string extra = "AB\x04\x00wxyz";
    b.push_back(static_cast<unsigned char>(extra.size()));
    b.push_back(0);
    b.insert(b.end(), extra.begin(), extra.end());
  }
  if (flags & 0x08) {
    const char name[] = "name.txt";
    b.insert(b.end(), name, name + sizeof name);
  }
  if (flags & 0x10) {
    const char comment[] = "a comment";
    b.insert(b.end(), comment, comment + sizeof comment);
  }
  if (flags & 0x02) {
    uint32_t crc = static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
    b.push_back(static_cast<unsigned char>(crc));
    b.push_back(static_cast<unsigned char>(crc >> 8));
  }
  Bytes body = reference(data, -15);
  b.insert(b.end(), body.begin(), body.end());
  putLe32(b, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  putLe32(b, static_cast<uint32_t>(data.size()));
  return b;
}

struct InflateDeleter {
  void operator()(ZLib *s) const { ZLib_inflateFin(s); }
};
using InflatePtr = std::unique_ptr<ZLib, InflateDeleter>;

struct DeflateDeleter {
  void operator()(ZLib *s) const { ZLib_deflateFin(s); }
};
using DeflatePtr = std::unique_ptr<ZLib, DeflateDeleter>;

// The outcome of inflating input handed over in pieces of at most `piece` bytes into output room of at
// most `room` bytes per step.
struct Inflated {
  long err = 0;
  bool finished = false;
  Bytes data;
  size_t leftOver = 0;  // input bytes after the end of the stream, not consumed
};

inline Inflated inflateInPieces(ZLib *s, const Bytes &input, size_t piece, size_t room = 4096) {
  Inflated r;
  size_t pos = 0;
  Bytes out(room);
  int idle = 0;
  while (!r.finished && idle < 3) {
    size_t give = std::min(piece, input.size() - pos);
    size_t inLeft = give, outLeft = room;
    int finished = 0;
    r.err = ZLib_inflateStep(input.data() + pos, &inLeft, out.data(), &outLeft, &finished, s);
    size_t took = give - inLeft, gave = room - outLeft;
    pos += took;
    r.data.insert(r.data.end(), out.begin(), out.begin() + static_cast<long>(gave));
    r.finished = finished != 0;
    if (r.err != 0) break;
    idle = (took == 0 && gave == 0) ? idle + 1 : 0;
  }
  r.leftOver = input.size() - pos;
  return r;
}

}  // namespace compress_test
