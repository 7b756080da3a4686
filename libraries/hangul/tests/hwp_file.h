// Whole HWP documents for tests and benchmarks: the paragraph records of a section stream, a small document
// information with the faces, character shapes and one paragraph shape, and the compound file that holds
// them. Nothing here needs the test framework.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fs/filepath.h"
#include "hwp_bytes.h"
#include "package/ole.h"
#include "url/url.h"

namespace hangul_test {

struct HwpParagraph {
  std::u16string text;  // empty: no text record
  std::vector<std::pair<uint32_t, uint32_t>> runs{{0, 0}};
  uint16_t shape = 0;
  uint8_t breaks = 0;
  Bytes after;  // records that follow the runs (line segments, range tags, controls)
};

inline HwpParagraph para(std::u16string text, std::vector<std::pair<uint32_t, uint32_t>> runs = {{0, 0}},
                         Bytes after = {}, uint8_t breaks = 0) {
  HwpParagraph p;
  p.text = std::move(text);
  p.runs = std::move(runs);
  p.after = std::move(after);
  p.breaks = breaks;
  return p;
}

inline Bytes utf16(const std::u16string &s) {
  Bytes b;
  for (char16_t c : s) b += le16(c);
  return b;
}

// The records of one paragraph at level (its children one deeper).
inline Bytes paragraphRecords(const HwpParagraph &p, uint16_t level = 0) {
  Bytes header = le32(static_cast<uint32_t>(p.text.size())) + le32(0) + le16(p.shape) + Bytes(1, '\0') +
                 Bytes(1, static_cast<char>(p.breaks)) + le16(static_cast<uint32_t>(p.runs.size())) + le16(0) +
                 le16(1) + le32(0);
  Bytes out = record(Hangul_Tag_ParaHeader, level, header);
  if (!p.text.empty()) out += record(Hangul_Tag_ParaText, level + 1, utf16(p.text));
  Bytes runs;
  for (const auto &[start, shape] : p.runs) runs += le32(start) + le32(shape);
  if (!p.runs.empty()) out += record(Hangul_Tag_ParaCharShape, level + 1, runs);
  return out + p.after;
}

// A paragraph that opens with a section definition of the ten page values (width, height, margins left,
// right, top, bottom, header, footer, gutter, attributes) and then holds the text.
inline HwpParagraph sectionDefinition(const std::u16string &text, const std::vector<uint32_t> &page) {
  constexpr uint32_t kSecd = 's' << 24 | 'e' << 16 | 'c' << 8 | 'd';
  const std::u16string block{2, static_cast<char16_t>(kSecd & 0xFFFF), static_cast<char16_t>(kSecd >> 16), 0, 0, 0, 0,
                             2};
  Bytes values;
  for (uint32_t v : page) values += le32(v);
  Bytes records =
      record(Hangul_Tag_CtrlHeader, 1, le32(kSecd) + Bytes(16, '\0')) + record(Hangul_Tag_PageDef, 2, values);
  return para(block + text, {{0, 0}}, records);
}

inline Bytes sectionStream(const std::vector<HwpParagraph> &paragraphs) {
  Bytes out;
  for (const HwpParagraph &p : paragraphs) out += paragraphRecords(p);
  return out;
}

// A paragraph shape record: the attributes, zero margins and spacings, a line spacing of 160 per cent and
// zero ids.
inline Bytes paraShape(uint32_t attributes = 0) {
  return record(Hangul_Tag_ParaShape, 0, le32(attributes) + Bytes(20, '\0') + le32(160) + Bytes(26, '\0'));
}

// Document information: one face of each language (the Hangul one and the Latin one given), the character
// shapes and the paragraph shapes.
inline Bytes docInfoStream(const std::vector<ShapeFields> &shapes, const std::u16string &hangulFace = u"함초롬바탕",
                           const std::u16string &latinFace = u"Arial", const std::vector<uint32_t> &paraShapes = {0}) {
  std::vector<uint32_t> counts{0, 1,
                               1, 1,
                               1, 1,
                               1, 1,
                               0, static_cast<uint32_t>(shapes.size()),
                               0, 0,
                               0, static_cast<uint32_t>(paraShapes.size())};
  Bytes out = idMappings(counts);
  out += face(hangulFace) + face(latinFace);
  for (int k = 2; k < 7; k++) out += face(hangulFace);
  for (const ShapeFields &s : shapes) out += charShape(s);
  for (uint32_t a : paraShapes) out += paraShape(a);
  return out;
}

inline Bytes fileHeaderStream(uint32_t flags = 0) {
  Bytes h = "HWP Document File";
  h.resize(32, '\0');
  h += le32(0x05010000) + le32(flags);
  h.resize(256, '\0');
  return h;
}

using Streams = std::vector<std::pair<std::u16string, Bytes>>;

// Writes a compound file: the streams of the root, then a storage (when named) with its streams; 0 or the
// first error.
inline long createCompound(WenaxContext *ctx, const std::string &path, const Streams &root,
                           const char16_t *storage = nullptr, const Streams &inStorage = {}) {
  Url *url = nullptr;
  long err = Url_fromFilename(path.c_str(), &url, 0);
  if (err != 0) return err;
  Ole_docFile *w = nullptr;
  err = Ole_docFile_create(url, &w, ctx);
  Url_destroy(url);
  if (err != 0) return err;
  auto put = [&](int32_t parent, const std::u16string &name, const Bytes &data) {
    Ole_stream *s = nullptr;
    long e = Ole_stream_createByName(w, &s, parent, name.c_str());
    if (e == 0 && !data.empty()) e = Ole_stream_writeGeneric(s, data.data(), static_cast<uint32_t>(data.size()));
    long closed = s != nullptr ? Ole_stream_close(&s) : 0;
    return e != 0 ? e : closed;
  };
  for (size_t i = 0; err == 0 && i < root.size(); i++) err = put(0, root[i].first, root[i].second);
  if (err == 0 && storage != nullptr) {
    int32_t folder = 0;
    err = Ole_entry_createDirectory(w, 0, storage, nullptr, &folder);
    for (size_t i = 0; err == 0 && i < inStorage.size(); i++)
      err = put(folder, inStorage[i].first, inStorage[i].second);
  }
  if (err == 0) err = Ole_docFile_sync(w);
  long closed = Ole_docFile_close(&w);
  return err != 0 ? err : closed;
}

// Writes an HWP file: its header, document information and section streams, uncompressed; 0 or the first
// error.
inline long createHwp(WenaxContext *ctx, const std::string &path, const Bytes &docInfo,
                      const std::vector<Bytes> &sections) {
  Streams body;
  for (size_t i = 0; i < sections.size(); i++) {
    std::string name = "Section" + std::to_string(i);
    body.emplace_back(std::u16string(name.begin(), name.end()), sections[i]);
  }
  return createCompound(ctx, path, {{u"FileHeader", fileHeaderStream()}, {u"DocInfo", docInfo}}, u"BodyText", body);
}

}  // namespace hangul_test
