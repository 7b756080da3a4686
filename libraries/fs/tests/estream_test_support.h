// A test source for the stream tests: the bytes of a string served in windows of a chosen size, with
// seeking, the position key, counted fills and an error that can be switched on.
#pragma once

#include <algorithm>
#include <string>

#include "fs/estream.h"

namespace estream_test {

struct ChunkStream {
  EStream base;
  std::string data;
  size_t chunk;
  size_t next = 0;  // where the next window starts
  int fills = 0;
  long failWith = 0;  // when set, fills record it and answer the end
  bool withMeta = true;

  ChunkStream(std::string bytes, size_t chunkSize, bool seekable = true) : data(std::move(bytes)), chunk(chunkSize) {
    base = EStream{};
    base.fill = &ChunkStream::fill;
    base.seek = seekable ? &ChunkStream::seek : nullptr;
    base.length = static_cast<int64_t>(data.size());
    base.destroy = &ChunkStream::destroy;
    base.meta = &ChunkStream::meta;
  }
  EStream *stream() { return &base; }

  static ChunkStream *of(EStream *s) { return reinterpret_cast<ChunkStream *>(s); }
  static int fill(EStream *s) {
    ChunkStream *c = of(s);
    ++c->fills;
    if (c->failWith != 0) {
      s->lastError = c->failWith;
      return EStream_End;
    }
    if (c->next >= c->data.size()) return EStream_End;
    size_t n = std::min(c->chunk, c->data.size() - c->next);
    const auto *p = reinterpret_cast<const uint8_t *>(c->data.data()) + c->next;
    s->cur = p + 1;
    s->end = p + n;
    c->next += n;
    return p[0];
  }
  static long seek(EStream *s, int64_t position) {
    ChunkStream *c = of(s);
    if (position < 0 || static_cast<size_t>(position) > c->data.size()) return EStream_Err_OutOfRange;
    c->next = static_cast<size_t>(position);
    s->cur = s->end = nullptr;
    return 0;
  }
  static long meta(EStream *s, int key, void *value) {
    ChunkStream *c = of(s);
    if (key == EStream_Meta_Position && c->withMeta) {
      size_t inWindow = s->cur != nullptr ? static_cast<size_t>(s->end - s->cur) : 0;
      *static_cast<uint32_t *>(value) = static_cast<uint32_t>(c->next - inWindow);
      return 0;
    }
    if (key == EStream_Meta_Length && c->withMeta) {
      *static_cast<uint64_t *>(value) = c->data.size();
      return 0;
    }
    return EStream_Err_UnknownMeta;
  }
  // Owned by the test, never freed through the stream.
  static void destroy(EStream *) {}
};

// Every byte the stream still yields, through its window and its fills (sync points passed over).
inline std::string drain(EStream *s, size_t limit = 1 << 20) {
  std::string out;
  while (out.size() < limit) {
    int c = EStream_getByte(s);
    if (c == EStream_Again) continue;
    if (c < 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

inline std::string take(EStream *s, size_t n) {
  std::string out;
  while (out.size() < n) {
    int c = EStream_getByte(s);
    if (c < 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

inline uint32_t positionOf(EStream *s) {
  uint32_t p = 0xFFFFFFFFu;
  EStream_meta(s, EStream_Meta_Position, &p);
  return p;
}

// Bytes 0, 1, 2, ... as a string of n characters.
inline std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 7);
  return s;
}

}  // namespace estream_test
