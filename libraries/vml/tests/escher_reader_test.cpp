// The Office Art reader over made records: creation and the drawing group's table, the blip store with its
// loading, decoding and release, drawings with their groups, anchors and client records, Word inline pictures,
// and the shape type names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "escher_reader_fixture.h"
#include "fs/estream.h"
#include "vml/escher_properties.h"
#include "vml/escher_shapetypes.h"
#include "vml/limits.h"

namespace {

using namespace escher_test;

class EscherReaderTest : public ReaderTest {};

// ---- Creation and the drawing group ----

TEST_F(EscherReaderTest, CreationRefusesMissingStreamsAndOtherFirstRecords) {
  struct Case {
    const char *what;
    std::string bytes;
    long err;
  };
  const Case cases[] = {
      {"a drawing container first", container(0xF002, ""), escher_err::kBadStream},
      {"a drawing group that is no container", record(0, 0, 0xF000, ""), escher_err::kBadStream},
      {"half a header", std::string(4, '\0'), Memory_stream_Err_End},
      {"a drawing group longer than its bytes", record(0xF, 0, 0xF000, record(0, 0, 0xF006, "abc"), 40),
       Memory_stream_Err_End},
  };
  for (const Case &c : cases) {
    ReaderPtr r;
    EXPECT_EQ(fromMemory(c.bytes, &r), c.err) << c.what;
    EXPECT_EQ(r.reader, nullptr) << c.what;
  }
  ReaderPtr r;
  EXPECT_EQ(Escher_createFromMemory(ctx_, doc_, nullptr, 8, r.out(), nullptr, nullptr, nullptr),
            escher_err::kBadStream);
  EXPECT_EQ(Escher_createFromMemory(ctx_, doc_, bytes("x"), 0, r.out(), nullptr, nullptr, nullptr),
            escher_err::kBadStream);
  EXPECT_EQ(Escher_create(ctx_, doc_, nullptr, nullptr, r.out(), nullptr, nullptr, nullptr), escher_err::kBadStream);
  EXPECT_EQ(Escher_createMSWordPicture(ctx_, doc_, nullptr, r.out(), nullptr, nullptr), escher_err::kBadStream);
  EXPECT_EQ(r.reader, nullptr);
}

TEST_F(EscherReaderTest, TheDrawingGroupRecordMakesTheDrawingTable) {
  struct Case {
    const char *what;
    std::string body;
    bool table;
    uint32_t slots;
  };
  const Case cases[] = {
      {"three clusters", dggBody(3074, 4, 9, 2, 3), true, 3},
      {"no clusters", dggBody(1025, 1, 1, 1, 0), true, 0},
      {"an empty body", "", false, 0},
      // A body without its head or without any cluster makes no table, instead of 2^32 − 1 slots.
      {"a body of 12 bytes", dggBody(1, 2, 3, 4, 0).substr(0, 12), false, 0},
      {"cidcl 0", dggBody(1025, 0, 1, 1, 0), false, 0},
      // More clusters announced than the body holds make slots only for those it holds.
      {"cidcl past the body", dggBody(1025, 0x40000000, 1, 1, 2), true, 2},
  };
  for (const Case &c : cases) {
    ReaderPtr r;
    ASSERT_EQ(fromMemory(drawingGroup(record(0, 0, 0xF006, c.body)), &r), 0) << c.what;
    EXPECT_EQ(r->drawingGroupLength, c.body.size()) << c.what;
    if (!c.body.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(r->drawingGroup), c.body.size()), c.body);
    }
    ASSERT_EQ(r->drawings != nullptr, c.table) << c.what;
    if (!c.table) continue;
    EXPECT_EQ(r->drawings->slotCount, c.slots) << c.what;
    for (uint32_t i = 0; i < c.slots; ++i) EXPECT_EQ(Escher_DrawingTable_slots(r->drawings)[i], nullptr);
  }
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(record(0, 0, 0xF006, dggBody(3074, 4, 9, 2, 3))), &r), 0);
  EXPECT_EQ(r->drawings->savedDrawingCount, 2u);
  EXPECT_EQ(r->drawings->savedShapeCount, 9u);
  EXPECT_EQ(r->drawings->maxShapeId, 3074u);
  EXPECT_EQ(r->drawingML, 0);
  // Null callbacks are replaced by ones that do nothing.
  Escher_ClientRecord slot{};
  EXPECT_EQ(r->callbacks.clientData(nullptr, &slot), 0);
  EXPECT_EQ(r->callbacks.shape(nullptr, nullptr, nullptr, nullptr, 0), 0);
  // The drawings stored in the table are the reader's.
  DrawingPtr d;
  ASSERT_EQ(readDrawing(r.reader, dgContainer(1, 1, 1025, ""), &d), 0);
  Escher_DrawingTable_slots(r->drawings)[1] = d.drawing;
  d.drawing = nullptr;
  // The registry is seeded from the raw body.
  ASSERT_EQ(Escher_setEdrDrawingInfo(r.reader, doc_), 0);
  EXPECT_NE(info(), nullptr);
}

// ---- The blip store ----

TEST_F(EscherReaderTest, EachEntrySaysWhereItsBlipLives) {
  std::string jpeg = blip(0x46A, 0xF01D, 1, true, "JPEGDATA");
  std::string store = blipStore(2, fbse(5, uint32_t(jpeg.size()), 0, jpeg) + fbse(6, 0, 0) + fbse(3, 30, 0xFFFFFFFF) +
                                       record(0, 0, 0xF00B, "") + record(2, 2, 0xF007, "short"));
  std::string bytes = drawingGroup(store);
  ReaderPtr r;
  ASSERT_EQ(fromMemory(bytes, &r), 0);
  // One more entry than announced grows the array by one each.
  ASSERT_EQ(r->blipCount, 4);
  EXPECT_EQ(r->blipCapacity, 4);
  const Escher_BStoreEntry *e = r->blips;
  // Without a picture stream the blip follows the entry's 36 bytes.
  EXPECT_EQ(e[0].blipType, 5);
  EXPECT_EQ(e[0].kind, Escher_BlipKind_Jpeg);
  EXPECT_EQ(e[0].size, int64_t(jpeg.size()));
  EXPECT_EQ(e[0].offset, uint64_t(8 + 8 + 8 + 36));
  EXPECT_EQ(e[0].stream.kind, Escher_StreamKind_Memory);
  EXPECT_EQ(e[0].data, nullptr);
  // Size 0, an offset of 0xFFFFFFFF and an entry too short for its fixed part are empty.
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(e[i].blipType, 0) << i;
    EXPECT_EQ(e[i].kind, Escher_BlipKind_Other) << i;
    EXPECT_EQ(e[i].size, 0) << i;
  }
  EXPECT_EQ(e[2].offset, 0xFFFFFFFFu);
  // An empty entry never loads.
  EXPECT_EQ(Escher_readImageData(r.reader, &r->blips[2], 1), 0);
  EXPECT_EQ(r->blips[2].data, nullptr);
  ASSERT_EQ(Escher_readImageData(r.reader, &r->blips[0], 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r->blips[0].data), r->blips[0].dataLength), "JPEGDATA");
  // A store announcing no entries has none.
  ReaderPtr none;
  ASSERT_EQ(fromMemory(drawingGroup(blipStore(0, fbse(5, 10, 0))), &none), 0);
  EXPECT_EQ(none->blipCount, 0);
  EXPECT_EQ(none->blips, nullptr);
}

TEST_F(EscherReaderTest, LoadingABlipChecksItsInstanceAndSize) {
  struct Case {
    const char *what;
    uint8_t type;
    std::string blip;
    int64_t size;  // the entry's size; -1 for the blip's own
    long err;
    std::string data;
  };
  const Case cases[] = {
      {"a JPEG with one id", 5, blip(0x46A, 0xF01D, 1, true, "pixels"), -1, 0, "pixels"},
      {"a JPEG with two ids", 5, blip(0x46B, 0xF01D, 2, true, "pixels"), -1, 0, "pixels"},
      {"a PNG", 6, blip(0x6E0, 0xF01E, 1, true, "png"), -1, 0, "png"},
      {"a DIB", 7, blip(0x7A9, 0xF01F, 2, true, "dib"), -1, 0, "dib"},
      {"an EMF, without tag byte", 2, blip(0x3D4, 0xF01A, 1, false, "emf"), -1, 0, "emf"},
      {"a WMF with two ids", 3, blip(0x217, 0xF01B, 2, false, "wmf"), -1, 0, "wmf"},
      {"a PICT", 4, blip(0x542, 0xF01C, 1, false, "pict"), -1, 0, "pict"},
      {"a CMYK JPEG", 18, blip(0x6E2, 0xF02A, 1, true, "cmyk"), -1, 0, "cmyk"},
      {"a CMYK JPEG with two ids", 18, blip(0x6E3, 0xF02A, 2, true, "cmyk"), -1, 0, "cmyk"},
      {"an unknown type expects instance 0", 9, blip(0, 0xF018, 1, false, "x"), -1, 0, "x"},
      {"an instance of another type", 5, blip(0x6E0, 0xF01D, 1, true, "png"), -1, escher_err::kBlipInstance, ""},
      // A size too small for the header, the ids and the tag is refused rather than wrapped round.
      {"a size shorter than its ids", 5, blip(0x46A, 0xF01D, 1, true, ""), 20, escher_err::kBlipInstance, ""},
      // A size past the stream is no allocation of that size.
      {"a size past the stream", 6, blip(0x6E0, 0xF01E, 1, true, "png"), 0x7FFFFFF0, Memory_stream_Err_End, ""},
  };
  for (const Case &c : cases) {
    uint32_t size = c.size < 0 ? uint32_t(c.blip.size()) : uint32_t(c.size);
    ReaderPtr r;
    ASSERT_EQ(fromMemory(drawingGroup(blipStore(1, fbse(c.type, size, 0, c.blip))), &r), 0) << c.what;
    ASSERT_EQ(r->blipCount, 1) << c.what;
    Escher_BStoreEntry *e = &r->blips[0];
    EXPECT_EQ(Escher_readImageData(r.reader, e, 0), c.err) << c.what;
    if (c.err != 0) {
      EXPECT_EQ(e->data, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(e->data, nullptr) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(e->data), e->dataLength), c.data) << c.what;
    // Loaded once; releasing marks it and loading again brings the same bytes back.
    Escher_BStore_destroyBlip(r.reader, 0);
    EXPECT_EQ(e->data, nullptr);
    EXPECT_EQ(e->released, 1u);
    Escher_BStore_destroyBlip(r.reader, 0);
    ASSERT_EQ(Escher_readImageData(r.reader, e, 0), 0) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(e->data), e->dataLength), c.data) << c.what;
    EXPECT_EQ(e->released, 0u);
  }
}

// A DIB blip holds the bitmap without the file header the BMP reader knows it by: it gets one before it is
// decoded, from its information header (12 or 40 bytes) and pixel rows. A CMYK JPEG blip is a JPEG to the
// decoders, which turn its four components into colours.
TEST_F(EscherReaderTest, DibAndCmykJpegBlipsDecodeAsTheBitmapsTheyHold) {
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
    return out;
  };
  // 2 × 1 pixels of 24 bits, each row padded to 4 bytes.
  std::string info = le(40, 4) + le(2, 4) + le(1, 4) + le(1, 2) + le(24, 2) + std::string(24, '\0');
  std::string core = le(12, 4) + le(2, 2) + le(1, 2) + le(1, 2) + le(24, 2);
  std::string pixels = std::string("\x10\x20\x30\x40\x50\x60", 6) + std::string(2, '\0');
  struct Case {
    const char *what;
    uint8_t type;
    std::string blip;
    int32_t kind;
  } cases[] = {
      {"a DIB of 40 header bytes", 7, blip(0x7A8, 0xF01F, 1, true, info + pixels), Escher_BlipKind_Dib},
      {"a DIB of 12 header bytes", 7, blip(0x7A8, 0xF01F, 1, true, core + pixels), Escher_BlipKind_Dib},
      {"a CMYK JPEG", 18, blip(0x6E2, 0xF02A, 1, true, kCmykJpeg2x1), Escher_BlipKind_Jpeg},
  };
  for (const Case &c : cases) {
    ReaderPtr r;
    ASSERT_EQ(fromMemory(drawingGroup(blipStore(1, fbse(c.type, uint32_t(c.blip.size()), 0, c.blip))), &r), 0);
    Escher_BStoreEntry *e = &r->blips[0];
    EXPECT_EQ(e->kind, c.kind) << c.what;
    ASSERT_EQ(Escher_readImageData(r.reader, e, 1), 0) << c.what;
    ASSERT_NE(e->image, nullptr);
    image_test::Decoded d = decode(e->image);
    EXPECT_EQ(d.err, 0) << c.what;
    EXPECT_EQ(d.width, 2u) << c.what;
    EXPECT_EQ(d.height, 1u) << c.what;
  }
}

TEST_F(EscherReaderTest, BitmapsDecodeAndTheStoreHandsThemToTheDocument) {
  std::string png = blip(0x6E0, 0xF01E, 1, true, kPng3x2);
  std::string emf = blip(0x3D4, 0xF01A, 1, false, "EMFBYTES");
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(blipStore(3, fbse(6, uint32_t(png.size()), 0, png) +
                                                     fbse(2, uint32_t(emf.size()), 0, emf) + fbse(5, 0, 0))),
                       &r),
            0);
  ASSERT_EQ(r->blipCount, 3);
  Escher_BStoreEntry *e = &r->blips[0];
  ASSERT_EQ(Escher_readImageData(r.reader, e, 1), 0);
  ASSERT_NE(e->image, nullptr);
  image_test::Decoded d = decode(e->image);
  EXPECT_EQ(d.err, 0);
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(d.height, 2u);
  // The data went to the image, whose memory file owns it; released with the image.
  EXPECT_EQ(e->data, nullptr);
  EXPECT_EQ(Escher_readImageData(r.reader, e, 0), 0);
  EXPECT_EQ(e->data, nullptr);
  Escher_BStore_destroyBlip(r.reader, 0);
  EXPECT_EQ(e->image, nullptr);
  EXPECT_EQ(e->released, 1u);
  // An index outside the store is ignored.
  Escher_BStore_destroyBlip(r.reader, 3);
  Escher_BStore_destroyBlip(r.reader, -1);

  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  ASSERT_EQ(Escher_registerBstore(r.reader), 0);
  Image *image = nullptr;
  const uint8_t *data = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(Edr_Drawing_getBlip(doc_, 0, 0, &image, &data, &length), 0);
  EXPECT_NE(image, nullptr);
  ASSERT_EQ(Edr_Drawing_getBlip(doc_, 0, 1, &image, &data, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), length), "EMFBYTES");
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 3u);

  // Bytes that are no picture make an image whose decoding fails, not a failed load.
  std::string bad = blip(0x6E0, 0xF01E, 1, true, "not a png at all");
  ReaderPtr b;
  ASSERT_EQ(fromMemory(drawingGroup(blipStore(1, fbse(6, uint32_t(bad.size()), 0, bad))), &b), 0);
  ASSERT_EQ(Escher_readImageData(b.reader, &b->blips[0], 1), 0);
  ASSERT_NE(b->blips[0].image, nullptr);
  image_test::Decoded broken = decode(b->blips[0].image);
  EXPECT_TRUE(broken.err != 0 || broken.width == 0) << broken.err << " " << broken.kind << " " << broken.width;
  // Without a registry in the document the store has nowhere to go.
  Edr_DrawingInfo_destroy(doc_);
  EXPECT_EQ(Escher_registerBstore(b.reader), drawing_err::kMissing);
}

TEST_F(EscherReaderTest, CompoundFileStreamsKeepTheBlipsInThePictureStream) {
  std::string jpeg = blip(0x46A, 0xF01D, 1, true, "JPEG");
  std::string pictures = std::string(100, 'p') + jpeg;
  std::string art = "lead" +
                    drawingGroup(record(0, 0, 0xF006, dggBody(2049, 2, 2, 1, 1)) +
                                 blipStore(1, fbse(5, uint32_t(jpeg.size()), 100))) +
                    "L" + dgContainer(1, 2, 1026, groupOf(shape(fsp(0, 1024, 5)) + shape(fsp(75, 1026, 0xA00))));
  std::vector<Ole_stream *> s = compound("art.doc", {{u"Table", art}, {u"Pictures", pictures}});
  ASSERT_EQ(Ole_stream_seek(s[0], 4, 0), 0);
  ReaderPtr r;
  ASSERT_EQ(Escher_create(ctx_, doc_, s[0], s[1], r.out(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(r->blipCount, 1);
  EXPECT_EQ(r->blips[0].stream.kind, Escher_StreamKind_Ole);
  EXPECT_EQ(r->blips[0].offset, 100u);
  ASSERT_NE(r->drawings, nullptr);
  EXPECT_EQ(r->drawings->slotCount, 1u);
  // The drawing follows its label.
  ASSERT_EQ(Escher_stream_skip(&r->stream, 1), 0);
  DrawingPtr d;
  ASSERT_EQ(Escher_readDrawing(r.reader, d.out()), 0);
  ASSERT_EQ(d->shapeCount, 2);
  EXPECT_EQ(d->shapes[1].type, 75u);
  ASSERT_EQ(Escher_readImageData(r.reader, &r->blips[0], 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r->blips[0].data), r->blips[0].dataLength), "JPEG");
}

// ---- Drawings ----

TEST_F(EscherReaderTest, TheDrawingRecordSetsTheRoomForShapes) {
  struct Case {
    uint32_t csp;
    uint32_t room;
  };
  for (Case c : {Case{0, 8}, Case{8, 8}, Case{9, 9}, Case{4000, 4000}, Case{4001, 4000}, Case{100000, 4000}}) {
    ReaderPtr r;
    ASSERT_EQ(fromMemory(drawingGroup(""), &r), 0);
    DrawingPtr d;
    ASSERT_EQ(readDrawing(r.reader, dgContainer(7, c.csp, 3000, ""), &d), 0);
    EXPECT_EQ(d->shapeCapacity, c.room) << c.csp;
    EXPECT_EQ(d->id, 7u);
    EXPECT_EQ(d->lastShapeId, 3000u);
    EXPECT_EQ(d->shapeCount, 0);
  }
  // Further shapes grow the array by a quarter of the count plus 8.
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(""), &r), 0);
  DrawingPtr d;
  ASSERT_EQ(readDrawing(r.reader, dgContainer(1, 0, 0, ""), &d), 0);
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 40; ++i) {
    Escher_Shape *s = Escher_Drawing_addShape(d.drawing);
    ASSERT_NE(s, nullptr);
    s->id = uint32_t(i);
    if (capacities.empty() || capacities.back() != d->shapeCapacity) capacities.push_back(d->shapeCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 18, 30, 45}));
  EXPECT_EQ(d->shapes[39].id, 39u);
  EXPECT_EQ(Escher_Drawing_addShape(nullptr), nullptr);
}

TEST_F(EscherReaderTest, GroupsBackgroundAndSolverBeforeTheDrawingRecordAreRefused) {
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(""), &r), 0);
  for (uint32_t type : {0xF003u, 0xF004u, 0xF005u}) {
    DrawingPtr d;
    std::string bytes = container(0xF002, container(type, "") + record(0, 1, 0xF008, le32(1) + le32(1025)));
    EXPECT_EQ(readDrawing(r.reader, bytes, &d), escher_err::kBeforeDrawingRecord) << type;
    EXPECT_EQ(d.drawing, nullptr);
  }
  // A drawing without its drawing record is none; a truncated one leaves nothing.
  DrawingPtr d;
  EXPECT_EQ(readDrawing(r.reader, container(0xF002, record(0, 0, 0xF00B, "")), &d), 0);
  EXPECT_EQ(d.drawing, nullptr);
  std::string whole = dgContainer(1, 2, 1025, groupOf(shape(fsp(0, 1024, 5) + record(3, 1, 0xF00B, entry(0x7F, 1)))));
  EXPECT_EQ(readDrawing(r.reader, whole.substr(0, whole.size() - 3), &d), Memory_stream_Err_End);
  EXPECT_EQ(d.drawing, nullptr);
}

TEST_F(EscherReaderTest, ShapesGetTypesFlagsDepthsAndAnchorsAsFractionsOfTheirGroupBox) {
  std::string nested = groupOf(shape(spgr(0, 0, 0, 100) + fsp(0, 1030, 0x201) + childAnchor(500, 1000, 1000, 2000)) +
                               shape(fsp(1, 1031, 0x202) + childAnchor(25, 7, 75, 9)));
  std::string tree = groupOf(shape(spgr(0, 0, 1000, 2000) + fsp(0, 1024, 5) + childAnchor(10, 10, 20, 20)) +
                             shape(fsp(202, 1025, 0xFA02) + childAnchor(100, 200, 600, 1200)) +
                             shape(fsp(3, 1026, 0xA02) + childAnchor(-100, 0, 0, 2000)) + nested);
  std::string bytes =
      dgContainer(2, 5, 1031,
                  shape(fsp(1, 1027, 0xC00)) + tree + groupOf(shape(fsp(1, 1099, 0))) +
                      container(0xF005, record(0, 0, 0xF012, "one")) + container(0xF005, record(0, 0, 0xF012, "two")));
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(""), &r), 0);
  DrawingPtr d;
  ASSERT_EQ(readDrawing(r.reader, bytes, &d), 0);
  // The background shape is held apart; the second top group is not read.
  EXPECT_EQ(d->background.type, 1u);
  EXPECT_EQ(d->background.id, 1027u);
  EXPECT_EQ(d->background.flags, 0xC00);
  ASSERT_EQ(d->shapeCount, 5);
  struct Expected {
    uint32_t type, id;
    uint16_t flags;
    int32_t depth, x, y, width, height;
  };
  const Expected expected[] = {
      // The top group's own shape is measured against the drawing's empty box.
      {0, 1024, 5, -1, 0, 0, 0, 0},
      // Only the low 12 bits of the flag word are kept.
      {202, 1025, 0xA02, 0, 6553, 6553, 32768, 32768},
      {3, 1026, 0xA02, 0, -6553, 0, 6553, 65536},
      // A group's shape stands at its siblings' level, measured against the parent group's box...
      {0, 1030, 0x201, 0, 32768, 32768, 32768, 32768},
      // ...and the box of zero width it sets gives its children x and width 0.
      {1, 1031, 0x202, 1, 0, 4587, 0, 1310},
  };
  for (int i = 0; i < 5; ++i) {
    const Escher_Shape &s = d->shapes[i];
    const Expected &e = expected[i];
    EXPECT_EQ(s.type, e.type) << i;
    EXPECT_EQ(s.id, e.id) << i;
    EXPECT_EQ(s.flags, e.flags) << i;
    EXPECT_EQ(s.depth, e.depth) << i;
    EXPECT_EQ(s.x, e.x) << i;
    EXPECT_EQ(s.y, e.y) << i;
    EXPECT_EQ(s.width, e.width) << i;
    EXPECT_EQ(s.height, e.height) << i;
  }
  EXPECT_EQ(d->shapes[3].groupBottom, 100);
  EXPECT_EQ(d->shapes[3].anchorBottom, 2000);
  EXPECT_EQ(d->shapes[0].groupBottom, 2000);
  // The later solver container replaced the earlier.
  ASSERT_NE(d->solvers, nullptr);
  EXPECT_EQ(d->solvers->next, nullptr);
  EXPECT_EQ(d->solvers->header.type, 0xF005u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(d->solvers->bytes), d->solvers->length), record(0, 0, 0xF012, "two"));
}

struct ClientCalls {
  std::vector<std::string> filled;
  // Fills each empty slot with engine bytes of its own, as the spreadsheet importer does from its records.
  static long fill(void *user, Escher_ClientRecord *slot) {
    auto *calls = static_cast<ClientCalls *>(user);
    std::string text = "host" + std::to_string(calls->filled.size());
    calls->filled.push_back(text);
    slot->data = static_cast<uint8_t *>(Pal_Mem_malloc(text.size()));
    if (slot->data == nullptr) return 1;
    std::memcpy(slot->data, text.data(), text.size());
    slot->length = uint32_t(text.size());
    return 0;
  }
};

std::string text(const Escher_ClientRecord &r) { return std::string(reinterpret_cast<const char *>(r.data), r.length); }

TEST_F(EscherReaderTest, ClientRecordsAreKeptOrFilledByTheHostAndTertiaryTablesGivePairs) {
  std::string tertiary = entry(0x03BF, 0x00080008) + entry(0x0301, 1025);
  std::string first = shape(fsp(1, 1025, 0xA00) + record(0, 0, 0xF010, "anchor") + record(0, 0, 0xF011, "") +
                            record(0, 0, 0xF00D, "") + record(0, 0, 0xF011, "data") + record(3, 2, 0xF122, tertiary) +
                            record(3, 5, 0xF00B, "") + record(3, 1, 0xF00B, entry(0x0104, 3)));
  std::string second = shape(fsp(1, 1026, 0xA00) + record(3, 1, 0xF122, "seven77") + record(3, 0, 0xF122, ""));
  ReaderPtr r;
  ClientCalls calls;
  ASSERT_EQ(fromMemory(drawingGroup(""), &r, ClientCalls::fill, &calls), 0);
  DrawingPtr d;
  ASSERT_EQ(readDrawing(r.reader, dgContainer(1, 2, 1026, groupOf(first + second)), &d), 0);
  ASSERT_EQ(d->shapeCount, 2);
  const Escher_Shape &a = d->shapes[0];
  EXPECT_EQ(text(a.clientAnchor), "anchor");
  // The empty client data went to the host, then a later one with bytes replaced it.
  EXPECT_EQ(text(a.clientData), "data");
  EXPECT_EQ(text(a.clientTextbox), "host1");
  EXPECT_EQ(calls.filled, (std::vector<std::string>{"host0", "host1", "host2"}));
  EXPECT_EQ(text(a.tertiaryOptions), tertiary);
  EXPECT_EQ(a.tertiaryHeader.instance, 2u);
  EXPECT_EQ(a.tertiaryHeader.length, 12u);
  ASSERT_EQ(a.tertiaryPairCount, 2u);
  EXPECT_EQ(a.tertiaryPairs[0].opid, 0x03BF);
  EXPECT_EQ(a.tertiaryPairs[0].op, 0x00080008);
  EXPECT_EQ(a.tertiaryPairs[1].op, 1025);
  // The last property table replaced the earlier, empty one.
  ASSERT_NE(a.properties, nullptr);
  ASSERT_EQ(a.properties->count, 1u);
  EXPECT_EQ(a.properties->entries[0].id, 0x0104u);
  // A body that is no multiple of 6 gives no pairs; an empty one goes to the host.
  const Escher_Shape &b = d->shapes[1];
  EXPECT_EQ(b.tertiaryPairCount, 0u);
  EXPECT_EQ(text(b.tertiaryOptions), "host2");
  EXPECT_EQ(b.tertiaryHeader.length, 0u);

  // Releasing the blips a drawing's shapes name, then the drawing.
  std::string emf = blip(0x3D4, 0xF01A, 1, false, "E");
  ReaderPtr withBlips;
  std::string entries;
  for (int i = 0; i < 3; ++i) entries += fbse(2, uint32_t(emf.size()), 0, emf);
  ASSERT_EQ(fromMemory(drawingGroup(blipStore(3, entries)), &withBlips), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Escher_readImageData(withBlips.reader, &withBlips->blips[i], 0), 0);
  DrawingPtr e;
  ASSERT_EQ(readDrawing(withBlips.reader, dgContainer(1, 2, 1026, groupOf(first)), &e), 0);
  Escher_OnDemandPage_Drawing_destroy(withBlips.reader, e.drawing);
  e.drawing = nullptr;
  EXPECT_NE(withBlips->blips[0].data, nullptr);
  EXPECT_NE(withBlips->blips[1].data, nullptr);
  EXPECT_EQ(withBlips->blips[2].data, nullptr);
  EXPECT_EQ(withBlips->blips[2].released, 1u);
}

TEST_F(EscherReaderTest, GroupsNestedPastTheLimitAreSkippedWithTheirShapes) {
  // Each group holds one shape and the next group.
  const int levels = 300;
  std::string tree;
  for (int i = levels; i >= 0; --i) tree = groupOf(shape(fsp(1, 1024 + uint32_t(i), 0xA00)) + tree);
  ReaderPtr r;
  ASSERT_EQ(fromMemory(drawingGroup(""), &r), 0);
  DrawingPtr d;
  ASSERT_EQ(readDrawing(r.reader, dgContainer(1, 0, 0, tree), &d), 0);
  ASSERT_EQ(d->shapeCount, Escher_MaxGroupDepth + 1);
  EXPECT_EQ(d->shapes[Escher_MaxGroupDepth].depth, Escher_MaxGroupDepth);
  EXPECT_EQ(d->shapes[Escher_MaxGroupDepth].id, 1024u + Escher_MaxGroupDepth);
  // The stream is past the whole drawing.
  EXPECT_EQ(Escher_stream_tell(&r->stream), Escher_stream_size(&r->stream));
}

// ---- Word inline pictures ----

TEST_F(EscherReaderTest, AWordPictureIsOneShapeWithTheBlipThatFollowsIt) {
  std::string png = blip(0x6E0, 0xF01E, 1, true, kPng3x2);
  std::string picture = shape(fsp(75, 1025, 0xA00) + record(3, 1, 0xF00B, entry(0x4104, 1)));
  struct Case {
    const char *what;
    std::string bytes;
    int blips;
  };
  const Case cases[] = {
      {"followed by its entry", picture + fbse(6, uint32_t(png.size()), 0, png) + "next", 1},
      {"at the end of its stream", picture, 0},
      {"followed by another record", picture + record(0, 0, 0xF00D, "text"), 0},
      {"in a group", groupOf(shape(fsp(0, 1024, 5)) + picture) + fbse(6, uint32_t(png.size()), 0, png), 1},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::vector<Ole_stream *> s = compound("picture" + std::to_string(n++) + ".doc", {{u"Data", "PICF" + c.bytes}});
    ASSERT_EQ(Ole_stream_seek(s[0], 4, 0), 0);
    ReaderPtr r;
    ASSERT_EQ(Escher_createMSWordPicture(ctx_, doc_, s[0], r.out(), nullptr, nullptr), 0) << c.what;
    EXPECT_EQ(r->pictureStream.kind, Escher_StreamKind_None);
    EXPECT_EQ(r->drawings, nullptr);
    Escher_Drawing *d = r->wordPicture;
    ASSERT_NE(d, nullptr) << c.what;
    const Escher_Shape &last = d->shapes[d->shapeCount - 1];
    EXPECT_EQ(last.type, 75u) << c.what;
    EXPECT_EQ(last.depth, 0) << c.what;
    ASSERT_EQ(r->blipCount, c.blips) << c.what;
    if (c.blips == 1) {
      ASSERT_EQ(Escher_readImageData(r.reader, &r->blips[0], 1), 0) << c.what;
      EXPECT_EQ(decode(r->blips[0].image).width, 3u);
    }
    Escher_Drawing_destroy(d);
  }
  // A picture whose bytes stop short leaves no reader.
  std::vector<Ole_stream *> s = compound("short.doc", {{u"Data", picture.substr(0, picture.size() - 2)}});
  ReaderPtr r;
  EXPECT_NE(Escher_createMSWordPicture(ctx_, doc_, s[0], r.out(), nullptr, nullptr), 0);
  EXPECT_EQ(r.reader, nullptr);
}

// ---- Copying a DOC file's Office Art ----

TEST_F(EscherReaderTest, TheCopyMovesBlipsAndClearsTheSourcesOwnMarks) {
  std::string jpeg = blip(0x46A, 0xF01D, 1, true, "JPEG");
  std::string data = std::string(10, 'd') + jpeg;
  std::string store = blipStore(3, fbse(5, uint32_t(jpeg.size()), 10) + fbse(6, 20, 0xFFFFFFFF) + fbse(2, 50, 5000));
  std::string group = drawingGroup(record(0, 0, 0xF006, dggBody(2049, 2, 2, 1, 1)) + store);
  // pib, pictureId, lTxid, pictureActive, fOleIcon, id 0, and a complex name with its bytes.
  std::string opt = record(3, 7, 0xF00B,
                           entry(0x4104, 1) + entry(0x010B, 77) + entry(0x0080, 0x00050003) + entry(0x013F, 0x10001) +
                               entry(0x033A, 1) + entry(0x0000, 9) + entry(0x8380, 4) + "N\0\0\0");
  std::string art = group + "A" +
                    dgContainer(1, 2, 1025, groupOf(shape(fsp(0, 1024, 5)) + shape(fsp(75, 1025, 0xA10) + opt))) + "B" +
                    dgContainer(2, 1, 2048, "");
  std::vector<Ole_stream *> source = compound("source.doc", {{u"Data", data}, {u"Table", "head" + art}});
  std::vector<std::string> out = written("copy.doc", {u"Data", u"Table"}, [&](std::vector<Ole_stream *> &target) {
    ASSERT_EQ(Ole_stream_writeGeneric(target[0], "abc", 3), 0);
    EXPECT_EQ(Escher_saveMSWordPicture(source[0], source[1], target[0], target[1], 4, uint32_t(art.size())), 0);
  });
  // The blip is appended to the data the new file had, and its entry points there.
  EXPECT_EQ(out[0], "abc" + jpeg);
  std::string copiedStore =
      blipStore(3, fbse(5, uint32_t(jpeg.size()), 3) + fbse(6, 20, 0xFFFFFFFF) + fbse(2, 50, 5000));
  std::string copiedOpt =
      record(3, 7, 0xF00B,
             std::string(24, '\0') + entry(0x4104, 1) + entry(0x0080, 0x00050000) + entry(0x8380, 4) + "N\0\0\0");
  std::string expected =
      drawingGroup(record(0, 0, 0xF006, dggBody(2049, 2, 2, 1, 1)) + copiedStore) + "A" +
      dgContainer(1, 2, 1025, groupOf(shape(fsp(0, 1024, 5)) + shape(fsp(75, 1025, 0xA00) + copiedOpt))) + "B" +
      dgContainer(2, 1, 2048, "");
  EXPECT_EQ(out[1], expected);

  // A range that ends inside a record is copied as it stands; nothing beyond it is read.
  out = written("short.doc", {u"Data", u"Table"}, [&](std::vector<Ole_stream *> &target) {
    EXPECT_EQ(Escher_saveMSWordPicture(source[0], source[1], target[0], target[1], 4, uint32_t(group.size() - 1)), 0);
    EXPECT_EQ(Escher_saveMSWordPicture(nullptr, source[1], target[0], target[1], 4, 8), escher_err::kBadStream);
  });
  EXPECT_EQ(out[0], "");
  EXPECT_EQ(out[1], group.substr(0, group.size() - 1));
}

// ---- Shape type names ----

TEST(EscherShapeNamesTest, TypesNamesAndChecks) {
  struct Case {
    int32_t type;
    const char *name;
  };
  for (Case c : {Case{0, "NotPrimitive"}, Case{1, "Rect"}, Case{75, "PictureFrame"}, Case{136, "TextPlainText"},
                 Case{201, "HostControl"}, Case{202, "TextBox"}}) {
    EXPECT_STREQ(Escher_shape_name(c.type), c.name);
    EXPECT_EQ(Escher_Shape_validateType(c.name), 0) << c.name;
    int32_t type = -5;
    EXPECT_EQ(Escher_Shape_convertNameToType(c.name, &type), 0) << c.name;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(Escher_validateAutoshapeType(c.name, 0), 0) << c.name;
  }
  for (int32_t type : {203, 4095, -1}) EXPECT_STREQ(Escher_shape_name(type), "Unknown shape type");
  for (const char *name : {"Unknown shape type", "rect", "", static_cast<const char *>(nullptr)}) {
    EXPECT_EQ(Escher_Shape_validateType(name), escher_err::kNotFound);
    int32_t type = 0;
    EXPECT_EQ(Escher_Shape_convertNameToType(name, &type), escher_err::kNotFound);
    EXPECT_EQ(type, -1);
  }
  // Office Art type names are compared exactly, preset names without case.
  EXPECT_EQ(Escher_validateAutoshapeType("rect", 0), escher_err::kNotFound);
  EXPECT_EQ(Escher_validateAutoshapeType("rect", 1), 0);
}

}  // namespace
