// Draw files written in the tests: the 40-byte header and the objects (font tables, texts, transformed
// texts, paths with their components, groups, tagged objects, options, JPEG pictures and raw objects of any
// type and size), little-endian, coordinates in Draw units (1/640 point, y up).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qz_test::draw {

// Draw units per point and per inch.
constexpr int32_t kPoint = 640;
constexpr int32_t kInch = 46080;

constexpr uint32_t kTransparent = 0xFFFFFFFFu;
// 0xBBGGRR00.
constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{b} << 24 | uint32_t{g} << 16 | uint32_t{r} << 8;
}

inline void put(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::string words(std::initializer_list<uint32_t> values) {
  std::string out;
  for (uint32_t v : values) put(out, v);
  return out;
}
inline std::string padded(std::string s) {
  s.resize((s.size() + 3) & ~size_t{3}, '\0');
  return s;
}

struct Box {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An object of the type with the box and body; the size word is the object's length unless one is given.
inline std::string object(uint32_t type, const Box &box, const std::string &body, int64_t size = -1) {
  std::string out;
  const std::string b = padded(body);
  put(out, type);
  put(out, size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(24 + b.size()));
  put(out, static_cast<uint32_t>(box.x0));
  put(out, static_cast<uint32_t>(box.y0));
  put(out, static_cast<uint32_t>(box.x1));
  put(out, static_cast<uint32_t>(box.y1));
  return out + b;
}

// The whole file: header, then the objects.
inline std::string file(const std::string &objects, uint32_t version = 201, const char *magic = "Draw",
                        const Box &box = {0, 0, 595 * kPoint, 842 * kPoint}) {
  std::string out(magic, 4);
  put(out, version);
  put(out, 0);
  out += "qztest      ";
  put(out, static_cast<uint32_t>(box.x0));
  put(out, static_cast<uint32_t>(box.y0));
  put(out, static_cast<uint32_t>(box.x1));
  put(out, static_cast<uint32_t>(box.y1));
  return out + objects;
}

// Font table (0): no box; entries of number and name, ended by the object's end.
inline std::string fontTable(const std::vector<std::pair<uint8_t, std::string>> &fonts) {
  std::string body;
  for (const auto &[number, name] : fonts) {
    body.push_back(static_cast<char>(number));
    body += name;
    body.push_back('\0');
  }
  body = padded(body);
  std::string out;
  put(out, 0);
  put(out, static_cast<uint32_t>(8 + body.size()));
  return out + body;
}

struct Text {
  std::string chars;
  int32_t x = 0, y = 0;  // the base line's start
  uint32_t font = 0;
  int32_t size = 12 * kPoint;
  uint32_t colour = rgb(0, 0, 0);
  uint32_t background = rgb(255, 255, 255);
};

inline std::string textHeader(const Text &t) {
  return words({t.colour, t.background, t.font, static_cast<uint32_t>(t.size), static_cast<uint32_t>(t.size),
                static_cast<uint32_t>(t.x), static_cast<uint32_t>(t.y)});
}
inline Box textBox(const Text &t) {
  return {t.x, t.y - t.size / 4, t.x + static_cast<int32_t>(t.chars.size()) * t.size / 2, t.y + t.size};
}

// Text (1).
inline std::string text(const Text &t) { return object(1, textBox(t), textHeader(t) + t.chars + '\0'); }

// Transformed text (12): {a, b, c, d} in 16.16, {e, f} in Draw units.
inline std::string transformedText(const int32_t (&m)[6], const Text &t) {
  std::string body;
  for (int32_t v : m) put(body, static_cast<uint32_t>(v));
  put(body, 0);  // font flags
  return object(12, textBox(t), body + textHeader(t) + t.chars + '\0');
}

// Path components.
struct Components {
  std::vector<int32_t> w;
  std::vector<std::pair<int32_t, int32_t>> points;
  Components &move(int32_t x, int32_t y) { return tag(2, {{x, y}}); }
  Components &line(int32_t x, int32_t y) { return tag(8, {{x, y}}); }
  Components &close() { return tag(5, {}); }
  Components &cubic(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
    return tag(6, {{x1, y1}, {x2, y2}, {x, y}});
  }
  Components &end() { return tag(0, {}); }
  Components &tag(int32_t t, std::initializer_list<std::pair<int32_t, int32_t>> pts) {
    w.push_back(t);
    for (auto p : pts) {
      w.push_back(p.first);
      w.push_back(p.second);
      points.push_back(p);
    }
    return *this;
  }
  Box box() const {
    if (points.empty()) return {};
    Box b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (auto [x, y] : points) {
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
    return b;
  }
};

// Path style bits.
constexpr uint32_t kJoinRound = 1, kJoinBevel = 2;
constexpr uint32_t endCap(uint32_t cap) { return cap << 2; }
constexpr uint32_t startCap(uint32_t cap) { return cap << 4; }
constexpr uint32_t kEvenOdd = 0x40, kDashed = 0x80;
constexpr uint32_t kCapTriangle = 3;
constexpr uint32_t triangle(uint32_t width, uint32_t length) { return width << 16 | length << 24; }

struct Path {
  uint32_t fill = kTransparent;
  uint32_t outline = rgb(0, 0, 0);
  uint32_t width = 0;
  uint32_t style = 0;
  std::vector<uint32_t> dashes;  // with kDashed: the offset, then the elements
  Components components;
};

// Path (2).
inline std::string path(const Path &p) {
  std::string body = words({p.fill, p.outline, p.width, p.style});
  if (p.style & kDashed) {
    put(body, p.dashes.empty() ? 0 : p.dashes[0]);
    put(body, p.dashes.empty() ? 0 : static_cast<uint32_t>(p.dashes.size() - 1));
    for (size_t i = 1; i < p.dashes.size(); ++i) put(body, p.dashes[i]);
  }
  for (int32_t v : p.components.w) put(body, static_cast<uint32_t>(v));
  return object(2, p.components.box(), body);
}

// Group (6): a 12-byte name and the members.
inline std::string group(const std::string &members, const std::string &name = "group", const Box &box = {}) {
  std::string n = name.substr(0, 12);
  n.resize(12, ' ');
  return object(6, box, n + members);
}

// Tagged object (7): the tag, one object, then what follows it up to the end.
inline std::string tagged(uint32_t tag, const std::string &inner, const std::string &trailing = "",
                          const Box &box = {}) {
  return object(7, box, words({tag}) + inner + trailing);
}

// Options (11): the paper (n + 1) × 256 for An, the paper flags (bit 4 landscape), then the rest, zero.
constexpr uint32_t paperA(uint32_t n) { return (n + 1) * 256; }
constexpr uint32_t kLandscape = 0x10;
inline std::string options(uint32_t paper, uint32_t flags) {
  return object(11, {}, words({paper, flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

struct Jpeg {
  std::string data;
  int32_t x = 0, y = 0;           // the bottom left corner
  int32_t width = 0, height = 0;  // Draw units
  int32_t xDpi = 90, yDpi = 90;
  int32_t a = 0x10000, d = 0x10000;
  int64_t length = -1;  // the length word, when not the data's
};

// JPEG picture (16).
inline std::string jpeg(const Jpeg &j) {
  std::string body = words({static_cast<uint32_t>(j.width), static_cast<uint32_t>(j.height),
                            static_cast<uint32_t>(j.xDpi), static_cast<uint32_t>(j.yDpi), static_cast<uint32_t>(j.a), 0,
                            0, static_cast<uint32_t>(j.d), static_cast<uint32_t>(j.x), static_cast<uint32_t>(j.y),
                            static_cast<uint32_t>(j.length >= 0 ? j.length : static_cast<int64_t>(j.data.size()))});
  return object(16, {j.x, j.y, j.x + j.width, j.y + j.height}, body + j.data);
}

}  // namespace qz_test::draw
