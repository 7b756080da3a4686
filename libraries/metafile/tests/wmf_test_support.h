// Shared by the player's tests: builders of WMF and EMF byte streams, and a callback table that records
// everything the player reports.
#pragma once

#include "metafile/wmf.h"
#include "metafile/wmf_player.h"
#include "pal/mem.h"
#include "wasp/path.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wmf_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void set32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t floatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// A WMF: the 18-byte standard header, then records; the file size is filled in by bytes().
struct Wmf {
  Bytes records;
  uint16_t objects = 8;
  // One record: function and parameter words.
  Wmf &rec(uint16_t function, const std::vector<uint16_t> &params) {
    put32(records, static_cast<uint32_t>(3 + params.size()));
    put16(records, function);
    for (uint16_t v : params) put16(records, v);
    return *this;
  }
  // A record from raw parameter bytes (padded to whole words).
  Wmf &raw(uint16_t function, Bytes params) {
    if (params.size() % 2) params.push_back(0);
    put32(records, static_cast<uint32_t>(3 + params.size() / 2));
    put16(records, function);
    records.insert(records.end(), params.begin(), params.end());
    return *this;
  }
  // A record head with any size in words, and the bytes after it as given.
  Wmf &head(uint32_t words, uint16_t function, const Bytes &rest = {}) {
    put32(records, words);
    put16(records, function);
    records.insert(records.end(), rest.begin(), rest.end());
    return *this;
  }
  Bytes bytes(bool withEof = true) const {
    Bytes body = records;
    if (withEof) {
      put32(body, 3);
      put16(body, 0);
    }
    Bytes b;
    put16(b, 1);
    put16(b, 9);
    put16(b, 0x300);
    put32(b, static_cast<uint32_t>((18 + body.size()) / 2));
    put16(b, objects);
    put32(b, 0);
    put16(b, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }
};

// An EMF: the header record (88 bytes, bounds given), then records; nBytes filled in by bytes().
struct Emf {
  Bytes records;
  int32_t bounds[4] = {0, 0, 1000, 1000};
  uint16_t handles = 8;
  Emf &rec(uint32_t type, const std::vector<uint32_t> &fields) {
    put32(records, type);
    put32(records, static_cast<uint32_t>(8 + 4 * fields.size()));
    for (uint32_t v : fields) put32(records, v);
    return *this;
  }
  Emf &raw(uint32_t type, const Bytes &fields) {
    put32(records, type);
    put32(records, static_cast<uint32_t>(8 + fields.size()));
    records.insert(records.end(), fields.begin(), fields.end());
    return *this;
  }
  Bytes bytes(bool withEof = true) const {
    Bytes body = records;
    if (withEof) {
      put32(body, 14);
      put32(body, 20);
      put32(body, 0);
      put32(body, 0);
      put32(body, 20);
    }
    Bytes b;
    put32(b, 1);
    put32(b, 88);
    for (int v : bounds) put32(b, static_cast<uint32_t>(v));
    for (int v : bounds) put32(b, static_cast<uint32_t>(v));  // the frame, not read
    put32(b, 0x464D4520);
    put32(b, 0x10000);
    put32(b, static_cast<uint32_t>(88 + body.size()));
    put32(b, 0);
    put16(b, handles);
    while (b.size() < 88) b.push_back(0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }
};

// What the player reported, as lines, with the text runs, paths and bitmaps kept.
struct Recorder {
  struct Text {
    std::u16string chars;
    std::u16string face;
    int32_t x, y, escapement;
    int32_t stretchX, stretchY;
  };
  struct Path {
    int mode;
    int32_t penWidth;
    std::vector<int32_t> words;  // the uncompressed elements
  };
  struct Bitmap {
    Bytes file;
    int32_t width, height;
    int32_t corners[4];
  };
  std::vector<std::string> events;
  std::vector<WMF_Style> styles;  // copies: the face pointer is not to be used
  std::vector<Text> texts;
  std::vector<Path> paths;
  std::vector<Bitmap> bitmaps;
  std::vector<std::vector<int32_t>> clipRects;
  int pops = 0;
  WenaxContext *context = nullptr;
  bool compact = false;  // use the compact-path slot instead of setStyle
  long failAt = -1;      // make the n-th callback fail with 77
  long calls = 0;

  long tick() { return ++calls == failAt ? 77 : 0; }

  static Recorder *of(void *u) { return static_cast<Recorder *>(u); }
  static long target(void *u, WenaxContext **c) {
    *c = of(u)->context;
    of(u)->events.push_back("target");
    return of(u)->tick();
  }
  static long setStyle(void *u, WMF_Style *s) {
    of(u)->events.push_back("style " + std::to_string(s->mode));
    of(u)->styles.push_back(*s);
    return of(u)->tick();
  }
  static void take(Recorder *r, Wasp_Path **pending, WMF_Style *s) {
    if (*pending == nullptr) return;
    Path p{s->mode, s->penWidth, {}};
    p.words.assign((*pending)->buffer, (*pending)->end);
    r->paths.push_back(p);
    Wasp_Path_destroy(*pending);
    *pending = nullptr;
  }
  static long compactStyle(void *u, Wasp_Path **pending, int32_t inBracket, WMF_Style *s, int32_t) {
    of(u)->events.push_back("cstyle " + std::to_string(s->mode));
    of(u)->styles.push_back(*s);
    if (!inBracket) take(of(u), pending, s);
    return of(u)->tick();
  }
  static long path(void *u, Wasp_Path **pending, WMF_Style *s) {
    of(u)->events.push_back(*pending != nullptr ? "path" : "path none");
    take(of(u), pending, s);
    return of(u)->tick();
  }
  static long textStyle(void *u, WMF_Style *) {
    of(u)->events.push_back("textstyle");
    return of(u)->tick();
  }
  static long text(void *u, WMF_Style *s, int32_t esc, uint64_t point, const char16_t *chars, int32_t count) {
    of(u)->events.push_back("text");
    of(u)->texts.push_back({std::u16string(chars, static_cast<size_t>(count)),
                            s->fontFace != nullptr ? std::u16string(s->fontFace) : std::u16string(),
                            static_cast<int32_t>(point), static_cast<int32_t>(point >> 32), esc, s->stretchX,
                            s->stretchY});
    return of(u)->tick();
  }
  static long bitmap(void *u, WMF_Style *, int32_t w, int32_t h, uint8_t **file, int32_t length, int32_t *corners,
                     const Wasp_Transform *) {
    of(u)->events.push_back("bitmap");
    Bitmap b{Bytes(*file, *file + length + 14), w, h, {corners[0], corners[1], corners[2], corners[3]}};
    of(u)->bitmaps.push_back(b);
    long err = of(u)->tick();
    if (err == 0) {
      Pal_Mem_free(*file);
      *file = nullptr;
    }
    return err;
  }
  static long pop(void *u) {
    of(u)->events.push_back("pop");
    ++of(u)->pops;
    return of(u)->tick();
  }
  static long clipRect(void *u, int32_t *c) {
    of(u)->events.push_back("cliprect");
    of(u)->clipRects.push_back({c[0], c[1], c[2], c[3]});
    return of(u)->tick();
  }
  static long clipPath(void *u, Wasp_Path *) {
    of(u)->events.push_back("clippath");
    return of(u)->tick();
  }
  static long origin(void *u) {
    of(u)->events.push_back("origin");
    return of(u)->tick();
  }

  WMF_Callbacks table() const {
    WMF_Callbacks cb = {target, setStyle, nullptr, path, textStyle, text, bitmap, pop, clipRect, clipPath, origin};
    if (compact) {
      cb.setStyle = nullptr;
      cb.setCompactPathStyle = compactStyle;
    }
    return cb;
  }

  // Plays the bytes onto a target of 1000 × 1000 output units at (0, 0).
  long play(const Bytes &b, const int32_t *frame = nullptr, int32_t keepAspect = 0, int32_t fromViewport = 0) {
    WMF_Callbacks cb = table();
    static const int32_t target[4] = {0, 0, 1000, 1000};
    return WMF_Core_Parse(b.data(), b.size(), this, &cb, target, frame, keepAspect, fromViewport);
  }

  size_t count(const std::string &e) const {
    size_t n = 0;
    for (const std::string &s : events) n += s == e;
    return n;
  }
};

// A player driven directly through its operations, on a 1000-unit target.
struct Player {
  Recorder rec;
  WMF_Callbacks cb;
  WMF_Player p;
  explicit Player(int32_t isEmf = 1, int32_t objects = 4, bool compact = false, WenaxContext *ctx = nullptr) {
    rec.compact = compact;
    rec.context = ctx;
    cb = rec.table();
    static const int32_t target[4] = {0, 0, 1000, 1000};
    init = WMF_Player_initialise(&p, &rec, &cb, target, nullptr, 0, isEmf, objects);
    p.engineContext = ctx;
  }
  ~Player() { WMF_cleanup(&p); }
  long init;
};

// The tag words of a recorded path, in order.
inline std::vector<int32_t> tagsOf(const std::vector<int32_t> &words) {
  std::vector<int32_t> tags;
  for (size_t i = 0; i < words.size();) {
    int32_t n = words[i] & 3;
    tags.push_back(words[i] & 15);
    i += 1 + 2 * static_cast<size_t>(n);
  }
  return tags;
}

}  // namespace wmf_test
