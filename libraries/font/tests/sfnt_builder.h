// Builds small sfnt fonts in memory for the glyph outline and export tests: head, maxp, hhea, hmtx, loca,
// glyf and optionally a format 4 cmap, from raw glyph entries or raw loca values.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "font/font_object.h"
#include "font/font_truetype.h"
#include "pal/mem.h"

namespace font_test {

struct Bytes {
  std::string b;
  void u8(uint32_t v) { b.push_back(static_cast<char>(v & 0xFF)); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void i16(int32_t v) { u16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
};

struct SfntSpec {
  uint16_t unitsPerEm = 1000;
  uint16_t headFlags = 0x0002;      // left side bearing at x = 0
  std::vector<std::string> glyphs;  // raw glyf entries, one per glyph (may be empty)
  std::vector<uint32_t> loca;       // raw loca values; when empty they follow the glyphs
  int16_t locaFormat = 1;
  std::vector<std::pair<uint16_t, int16_t>> metrics;  // advance, lsb per glyph; 500, 0 when missing
  std::map<uint16_t, uint16_t> cmap;                  // code -> glyph
  std::string cmapSubtable;                           // a raw (3, 1) subtable, written instead of cmap's
  uint32_t glyphCount = 0;                            // 0: glyphs.size()
};

// A simple glyph: contours of points {x, y, on}, absolute; written with full words.
struct Pt {
  int32_t x, y;
  bool on;
};
inline std::string simpleGlyph(const std::vector<std::vector<Pt>> &contours) {
  Bytes g;
  int32_t xMin = 0x7FFF, yMin = 0x7FFF, xMax = -0x8000, yMax = -0x8000;
  for (const auto &c : contours)
    for (const Pt &p : c) {
      xMin = std::min(xMin, p.x);
      yMin = std::min(yMin, p.y);
      xMax = std::max(xMax, p.x);
      yMax = std::max(yMax, p.y);
    }
  g.i16(static_cast<int32_t>(contours.size()));
  g.i16(xMin);
  g.i16(yMin);
  g.i16(xMax);
  g.i16(yMax);
  int32_t n = 0;
  for (const auto &c : contours) {
    n += static_cast<int32_t>(c.size());
    g.u16(static_cast<uint32_t>(n - 1));
  }
  g.u16(0);
  for (const auto &c : contours)
    for (const Pt &p : c) g.u8(p.on ? 1 : 0);
  int32_t last = 0;
  for (const auto &c : contours)
    for (const Pt &p : c) {
      g.i16(p.x - last);
      last = p.x;
    }
  last = 0;
  for (const auto &c : contours)
    for (const Pt &p : c) {
      g.i16(p.y - last);
      last = p.y;
    }
  return g.b;
}

// A composite of components {glyph, flags, arg1, arg2} (args as words).
struct Component {
  uint16_t glyph;
  uint16_t flags;  // 0x0002 for x/y offsets; 0x0001 and 0x0020 are added
  int32_t arg1, arg2;
};
inline std::string compositeGlyph(const std::vector<Component> &parts) {
  Bytes g;
  g.i16(-1);
  for (int i = 0; i < 4; i++) g.i16(0);
  for (size_t i = 0; i < parts.size(); i++) {
    g.u16(parts[i].flags | 0x0001 | (i + 1 < parts.size() ? 0x0020 : 0));
    g.u16(parts[i].glyph);
    g.i16(parts[i].arg1);
    g.i16(parts[i].arg2);
  }
  return g.b;
}

inline std::string pad4(std::string s) {
  while (s.size() % 4) s.push_back('\0');
  return s;
}

inline std::string buildSfnt(const SfntSpec &spec) {
  uint32_t n = spec.glyphCount != 0 ? spec.glyphCount : static_cast<uint32_t>(spec.glyphs.size());
  std::string glyf;
  std::vector<uint32_t> loca = spec.loca;
  if (loca.empty()) {
    for (uint32_t i = 0; i < n; i++) {
      loca.push_back(static_cast<uint32_t>(glyf.size()));
      if (i < spec.glyphs.size()) glyf += spec.locaFormat == 0 ? pad4(spec.glyphs[i]) : spec.glyphs[i];
    }
    loca.push_back(static_cast<uint32_t>(glyf.size()));
  } else {
    for (const std::string &g : spec.glyphs) glyf += g;
  }
  if (glyf.empty()) glyf = std::string(4, '\0');
  Bytes locaT;
  for (uint32_t v : loca) {
    if (spec.locaFormat == 1) {
      locaT.u32(v);
    } else {
      locaT.u16(v / 2);
    }
  }
  Bytes head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(spec.headFlags);
  head.u16(spec.unitsPerEm);
  for (int i = 0; i < 4; i++) head.u32(0);
  head.i16(0);
  head.i16(-200);
  head.i16(1000);
  head.i16(800);
  head.u16(0);
  head.u16(8);
  head.i16(2);
  head.i16(spec.locaFormat);
  head.i16(0);
  Bytes maxp;
  maxp.u32(0x00010000);
  maxp.u16(n);
  for (int i = 0; i < 13; i++) maxp.u16(0);
  Bytes hhea;
  hhea.u32(0x00010000);
  hhea.i16(800);
  hhea.i16(-200);
  hhea.i16(0);
  hhea.u16(1000);
  hhea.i16(0);
  hhea.i16(0);
  hhea.i16(1000);
  for (int i = 0; i < 8; i++) hhea.i16(i == 0 ? 1 : 0);
  hhea.u16(n);
  Bytes hmtx;
  for (uint32_t i = 0; i < n; i++) {
    auto m = i < spec.metrics.size() ? spec.metrics[i] : std::pair<uint16_t, int16_t>{500, 0};
    hmtx.u16(m.first);
    hmtx.i16(m.second);
  }
  std::vector<std::pair<std::string, std::string>> tables = {{"glyf", glyf},   {"head", head.b},  {"hhea", hhea.b},
                                                             {"hmtx", hmtx.b}, {"loca", locaT.b}, {"maxp", maxp.b}};
  if (!spec.cmap.empty() || !spec.cmapSubtable.empty()) {
    // One segment per mapping plus the final one.
    Bytes sub;
    uint32_t segs = static_cast<uint32_t>(spec.cmap.size()) + 1;
    sub.u16(4);
    sub.u16(16 + 8 * segs);
    sub.u16(0);
    sub.u16(2 * segs);
    uint32_t p = 1;
    while (p * 2 <= segs) p *= 2;
    sub.u16(2 * p);
    uint32_t e = 0;
    while ((1u << (e + 1)) <= p) e++;
    sub.u16(e);
    sub.u16(2 * segs - 2 * p);
    for (auto &[c, g] : spec.cmap) sub.u16(c);
    sub.u16(0xFFFF);
    sub.u16(0);
    for (auto &[c, g] : spec.cmap) sub.u16(c);
    sub.u16(0xFFFF);
    for (auto &[c, g] : spec.cmap) sub.u16(static_cast<uint16_t>(g - c));
    sub.u16(1);
    for (uint32_t i = 0; i < segs; i++) sub.u16(0);
    if (!spec.cmapSubtable.empty()) sub.b = spec.cmapSubtable;
    Bytes cmap;
    cmap.u16(0);
    cmap.u16(1);
    cmap.u16(3);
    cmap.u16(1);
    cmap.u32(12);
    cmap.b += sub.b;
    tables.insert(tables.begin(), {"cmap", cmap.b});
  }
  Bytes font;
  auto count = static_cast<uint32_t>(tables.size());
  font.u32(0x00010000);
  font.u16(count);
  font.u16(64);
  font.u16(2);
  font.u16(count * 16 - 64);
  uint32_t at = 12 + 16 * count;
  std::string data;
  for (auto &[t, d] : tables) {
    font.b += t;
    font.u32(0);
    font.u32(at + static_cast<uint32_t>(data.size()));
    font.u32(static_cast<uint32_t>(d.size()));
    data += pad4(d);
  }
  return font.b + data;
}

// Loads bytes as a document-embedded font; NULL on failure with *err set.
inline Font_Object *loadBytes(WenaxContext *ctx, const std::string &bytes, long *err) {
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
  memcpy(copy, bytes.data(), bytes.size());
  Font_Object *font = nullptr;
  *err = Font_Embedded_TrueType_interpret(copy, bytes.size(), ctx, 0, &font, 0, Font_Prefer_Unicode);
  return font;
}

}  // namespace font_test
