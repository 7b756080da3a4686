// Builders of Office Art drawings, drawing groups and blip stores for the reader's tests, and an engine with the
// image decoders and a document with its drawing registry to read them with.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "escher_fixture.h"
#include "package/ole.h"
#include "vml/escher.h"

namespace escher_test {

inline std::string box(int32_t l, int32_t t, int32_t r, int32_t b) {
  return le32(uint32_t(l)) + le32(uint32_t(t)) + le32(uint32_t(r)) + le32(uint32_t(b));
}
// A shape record of the type, spid and flag word.
inline std::string fsp(uint32_t type, uint32_t spid, uint32_t flags) {
  return record(2, type, 0xF00A, le32(spid) + le32(flags));
}
inline std::string spgr(int32_t l, int32_t t, int32_t r, int32_t b) { return record(1, 0, 0xF009, box(l, t, r, b)); }
inline std::string childAnchor(int32_t l, int32_t t, int32_t r, int32_t b) {
  return record(0, 0, 0xF00F, box(l, t, r, b));
}
inline std::string shape(const std::string &records) { return container(0xF004, records); }
inline std::string groupOf(const std::string &children) { return container(0xF003, children); }
// A drawing container with its drawing record first.
inline std::string dgContainer(uint32_t id, uint32_t csp, uint32_t spidCur, const std::string &children) {
  return container(0xF002, record(0, id, 0xF008, le32(csp) + le32(spidCur)) + children);
}
// A drawing-group record body: the head words and the clusters.
inline std::string dggBody(uint32_t spidMax, uint32_t cidcl, uint32_t cspSaved, uint32_t cdgSaved, uint32_t clusters) {
  std::string s = le32(spidMax) + le32(cidcl) + le32(cspSaved) + le32(cdgSaved);
  for (uint32_t i = 0; i < clusters; ++i) s += le32(i + 1) + le32(2);
  return s;
}
// An FBSE of the blip type whose blip record has `size` bytes at `offset`, the blip record (if any) following.
inline std::string fbse(uint8_t type, uint32_t size, uint32_t offset, const std::string &blip = "") {
  std::string body{char(type), char(type)};
  body += std::string(16, 'U') + le16(0xFF) + le32(size) + le32(1) + le32(offset) + std::string(4, '\0');
  return record(2, type, 0xF007, body + blip);
}
// A blip record: the instance, its ids (16 bytes each), a tag byte for bitmaps, then the data.
inline std::string blip(uint32_t instance, uint32_t type, int ids, bool tag, const std::string &data) {
  return record(0, instance, type, std::string(16 * size_t(ids), 'I') + (tag ? std::string(1, '\xFF') : "") + data);
}
inline std::string drawingGroup(const std::string &children) { return container(0xF000, children); }
inline std::string blipStore(uint32_t count, const std::string &entries) { return record(0xF, count, 0xF001, entries); }

// A 3 × 2 RGB PNG.
inline const std::string kPng3x2(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x41\x0c\x70\x16\x00\x41"
    "\xd2\x05\xfb\x87\xf0\xb9\x48\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);
// A 2 × 1 CMYK JPEG, written with the Adobe marker.
inline const std::string kCmykJpeg2x1(
    "\xff\xd8\xff\xee\x00\x0e\x41\x64\x6f\x62\x65\x00\x64\x00\x00\x00\x00\x02\xff\xdb\x00\x43\x00\x10\x0b\x0c\x0e"
    "\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16\x16\x18\x31\x23\x25\x1d\x28\x3a\x33\x3d\x3c\x39"
    "\x33\x38\x37\x40\x48\x5c\x4e\x40\x44\x57\x45\x37\x38\x50\x6d\x51\x57\x5f\x62\x67\x68\x67\x3e\x4d\x71\x79\x70"
    "\x64\x78\x5c\x65\x67\x63\xff\xdb\x00\x43\x01\x11\x12\x12\x18\x15\x18\x2f\x1a\x1a\x2f\x63\x42\x38\x42\x63\x63"
    "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63"
    "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\xff\xc0\x00\x14\x08\x00"
    "\x01\x00\x02\x04\x01\x22\x00\x02\x11\x01\x03\x11\x01\x04\x22\x00\xff\xc4\x00\x16\x00\x01\x01\x01\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x07\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\xff\xc4\x00\x15\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x05\x06\xff\xc4\x00\x14\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff"
    "\xda\x00\x0e\x04\x01\x00\x02\x11\x03\x11\x04\x00\x00\x3f\x00\xb4\x01\x44\x1b\x40\x01\xff\xd9",
    293);

struct ReaderPtr {
  Escher *reader = nullptr;
  ~ReaderPtr() { Escher_destroy(reader); }
  Escher *operator->() const { return reader; }
  Escher **out() { return &reader; }
};
struct DrawingPtr {
  Escher_Drawing *drawing = nullptr;
  ~DrawingPtr() { Escher_Drawing_destroy(drawing); }
  Escher_Drawing *operator->() const { return drawing; }
  Escher_Drawing **out() { return &drawing; }
};

// The reader's engine: image decoders, a document with a drawing registry, and compound files made in its
// temporary directory.
class ReaderTest : public drawing_test::DrawingTest {
 protected:
  void TearDown() override {
    for (Ole_stream *&s : streams_) Ole_stream_close(&s);
    for (Ole_docFile *&d : files_) Ole_docFile_close(&d);
    drawing_test::DrawingTest::TearDown();
  }

  // A reader over a copy of the bytes that lives as long as the test: its blips load from the buffer later.
  long fromMemory(const std::string &bytes, ReaderPtr *reader, Escher_ClientDataCallback clientData = nullptr,
                  void *user = nullptr) {
    const std::string &kept = buffers_.emplace_back(bytes);
    return Escher_createFromMemory(ctx_, doc_, escher_test::bytes(kept), kept.size(), reader->out(), nullptr,
                                   clientData, user);
  }
  // Reads one drawing from a copy of the bytes, as the spreadsheet importer does: the reader's main stream set
  // to them.
  long readDrawing(Escher *reader, const std::string &bytes, DrawingPtr *drawing) {
    const std::string &kept = buffers_.emplace_back(bytes);
    Escher_stream_from_memory(&reader->stream, kept.data(), uint32_t(kept.size()));
    return Escher_readDrawing(reader, drawing->out());
  }
  // A compound file with the named streams, opened again for reading; the streams stay open until the end.
  std::vector<Ole_stream *> compound(const std::string &name,
                                     const std::vector<std::pair<std::u16string, std::string>> &streams) {
    Url *u = urlOf(path(name));
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_create(u, &doc, ctx_), 0);
    for (const auto &[stream, bytes] : streams) {
      Ole_stream *s = nullptr;
      EXPECT_EQ(Ole_stream_createByName(doc, &s, 0, stream.c_str()), 0);
      if (!bytes.empty()) {
        EXPECT_EQ(Ole_stream_writeGeneric(s, bytes.data(), uint32_t(bytes.size())), 0);
      }
      Ole_stream_close(&s);
    }
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    Ole_docFile_close(&doc);
    EXPECT_EQ(Ole_docFile_open(u, &doc, ctx_), 0);
    Url_destroy(u);
    files_.push_back(doc);
    std::vector<Ole_stream *> out;
    for (const auto &entry : streams) {
      Ole_stream *s = nullptr;
      EXPECT_EQ(Ole_stream_openByName(doc, &s, 0, entry.first.c_str()), 0);
      streams_.push_back(s);
      out.push_back(s);
    }
    return out;
  }

  // Runs `write` on new streams of a new compound file, then gives their bytes back as written.
  template <typename Write>
  std::vector<std::string> written(const std::string &name, const std::vector<std::u16string> &streams, Write write) {
    Url *u = urlOf(path(name));
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_create(u, &doc, ctx_), 0);
    std::vector<Ole_stream *> open(streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
      EXPECT_EQ(Ole_stream_createByName(doc, &open[i], 0, streams[i].c_str()), 0);
    write(open);
    for (Ole_stream *&s : open) Ole_stream_close(&s);
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    Ole_docFile_close(&doc);
    std::vector<std::string> out;
    EXPECT_EQ(Ole_docFile_open(u, &doc, ctx_), 0);
    Url_destroy(u);
    for (const std::u16string &name16 : streams) {
      Ole_stream *s = nullptr;
      std::string bytes;
      if (Ole_stream_openByName(doc, &s, 0, name16.c_str()) == 0) {
        bytes.assign(Ole_stream_size(s), '\0');
        EXPECT_EQ(Ole_stream_readGeneric(s, bytes.data(), uint32_t(bytes.size())), 0);
      }
      Ole_stream_close(&s);
      out.push_back(bytes);
    }
    Ole_docFile_close(&doc);
    return out;
  }

  std::vector<Ole_docFile *> files_;
  std::vector<Ole_stream *> streams_;
  std::deque<std::string> buffers_;
};

}  // namespace escher_test
