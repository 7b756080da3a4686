// The streamed Office Art reader over memory callbacks: the drawing group with its blip store, single blips,
// drawings into model groups with their rules, the walk's bounds, and the property-id map.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "escher_reader_fixture.h"
#include "testsupport/testsupport.h"
#include "vml/escher_callbacks.h"
#include "vml/escher_shapetypes.h"
#include "vml/limits.h"

namespace {

using namespace escher_test;
using P = Edr_Style_PropertyType;

// A record source over bytes: delivered buffers are copies, freed on release; the depth is followed.
struct Source {
  std::string bytes;
  // This does not go past bytes.size(), since readFn and pictureSeek check before they move it;
  // the subtraction in readFn depends on that.
  size_t at = 0;
  int32_t depth = 0;
  int32_t deepest = 0;
  std::vector<uint32_t> skips;
  std::vector<std::pair<int32_t, int32_t>> shapes;  // kind and position of each shape callback
  // Buffers handed out and not yet released; 0 at the end of a read means that none leaked.
  int live = 0;
};

// A null buffer asks for n bytes to be skipped; otherwise the caller gets a copy that it must hand
// back to releaseFn. A read past the end fails with 0x3A00 and leaves the position as it was.
long readFn(void *user, uint8_t **buffer, uint32_t n) {
  auto *s = static_cast<Source *>(user);
  if (n > s->bytes.size() - s->at) return 0x3A00;
  if (buffer == nullptr) {
    s->skips.push_back(n);
  } else {
    *buffer = new uint8_t[n == 0 ? 1 : n];
    std::memcpy(*buffer, s->bytes.data() + s->at, n);
    ++s->live;
  }
  s->at += n;
  return 0;
}
void releaseFn(void *user, uint8_t *buffer) {
  --static_cast<Source *>(user)->live;
  delete[] buffer;
}
void depthFn(void *user, int32_t delta) {
  auto *s = static_cast<Source *>(user);
  // The reader reports both entering and leaving through delta, so depth is back at 0 after a
  // balanced read; deepest keeps the maximum.
  s->depth += delta;
  if (s->depth > s->deepest) s->deepest = s->depth;
}

// The drawing group's record source and picture source, one user datum for both.
struct Pair {
  Source records;
  Source pictures;
};
// Escher_readDrawingGroup takes one user pointer for all its callbacks, so these small functions
// pick the source that each of them means.
long pairRead(void *user, uint8_t **buffer, uint32_t n) { return readFn(&static_cast<Pair *>(user)->records, buffer, n); }
void pairRelease(void *user, uint8_t *buffer) { releaseFn(&static_cast<Pair *>(user)->records, buffer); }
void pairDepth(void *user, int32_t delta) { depthFn(&static_cast<Pair *>(user)->records, delta); }
long pictureRead(void *user, uint8_t **buffer, uint32_t n) {
  return readFn(&static_cast<Pair *>(user)->pictures, buffer, n);
}
void pictureRelease(void *user, uint8_t *buffer) { releaseFn(&static_cast<Pair *>(user)->pictures, buffer); }
long pictureSeek(void *user, uint64_t offset) {
  auto *s = &static_cast<Pair *>(user)->pictures;
  if (offset > s->bytes.size()) return 0x3A00;
  s->at = size_t(offset);
  return 0;
}

// Builds the fixed 36 bytes of a blip store entry: the two types, sixteen id bytes, a tag, the
// size of the blip, a reference count of 1, the blip's offset in the picture source and four zero
// bytes.
std::string fbseBody(uint8_t win32, uint8_t macOS, uint32_t size, uint32_t offset) {
  return std::string{char(win32), char(macOS)} + std::string(16, 'U') + le16(0xFF) + le32(size) + le32(1) +
         le32(offset) + std::string(4, '\0');
}

class EscherCallbacksTest : public ReaderTest {
 protected:
  long readGroup(Pair *pair) {
    return Escher_readDrawingGroup(pairRead, pairRelease, pairDepth, pictureRead, pictureRelease, pictureSeek, pair,
                                   doc_);
  }
  // Reads one drawing under parent. The callbacks that these tests do not need are null; shape is
  // called with source as its user datum, which recordShape relies on.
  long readDrawing(Source *source, Edr_Object *parent, Escher_ShapeFn shape = nullptr) {
    return Escher_readDrawingToEdr(readFn, releaseFn, depthFn, nullptr, nullptr, nullptr, shape, source, doc_, parent);
  }
  std::string typeName(Edr_Object *group) {
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Obj_getGroupType(doc_, group, &atom), 0);
    char16_t *name = nullptr;
    // A group without a type has atom 0 and gives an empty name, which the corpus test expects for
    // a group's own shape.
    if (atom == 0 || Edr_Dict_getString(doc_, atom, &name) != 0 || name == nullptr) return "";
    std::string out;
    for (const char16_t *c = name; *c != 0; ++c) out += char(*c);
    Pal_Mem_free(name);
    return out;
  }
  std::string styles(Edr_Object *group) {
    char16_t *text = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupStyleString(doc_, group, &text), 0);
    std::string out;
    for (const char16_t *c = text; c != nullptr && *c != 0; ++c) out += char(*c);
    Pal_Mem_free(text);
    return out;
  }
  // Returns the child at index n, or null if there are fewer. The caller must release the returned
  // handle; those passed on the way are released here, after their next sibling has been fetched.
  Edr_Object *child(Edr_Object *parent, int n) {
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, parent, &c), 0);
    for (int i = 0; i < n && c != nullptr; ++i) {
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return c;
  }
  // A drawing group with a blip store of the entries and an empty drawing-group record.
  static std::string dgg(const std::string &entries) {
    return drawingGroup(record(0, 0, 0xF006, dggBody(1025, 1, 0, 0, 0)) + blipStore(2, entries));
  }
};

// ---- The drawing group ----

TEST_F(EscherCallbacksTest, BlipNumbersCountOnlyFullEntriesAndPointIntoThePictureSource) {
  Pair pair;
  std::string wmf = blip(0x0216, 0xF01B, 1, false, std::string(40, 'W'));
  // The ten bytes in front make sure that the entry's offset is used: a reader starting at 0 would
  // find zeros instead of the blip.
  pair.pictures.bytes = std::string(10, '\0') + wmf;
  // Thirty bytes are fewer than the 36 of a full entry, so this one takes no blip number, and
  // neither does the entry of size 0 below.
  std::string shortEntry = record(2, 3, 0xF007, std::string(30, 'x'));
  std::string full = record(2, 3, 0xF007, fbseBody(3, 3, uint32_t(wmf.size()), 10));
  std::string empty = record(2, 3, 0xF007, fbseBody(3, 3, 0, 10));
  pair.records.bytes = dgg(shortEntry + full + empty);
  ASSERT_EQ(readGroup(&pair), 0);
  EXPECT_NE(info(), nullptr);
  Image *image = nullptr;
  const uint8_t *data = nullptr;
  uint64_t length = 0;
  // Blip 0 is the second entry of the store, because the short one ahead of it is not counted.
  ASSERT_EQ(Edr_Drawing_getBlip(doc_, 0, 0, &image, &data, &length), 0);
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 1u);
  EXPECT_EQ(pair.records.depth, 0);
  EXPECT_EQ(pair.records.live, 0);
  EXPECT_EQ(pair.pictures.live, 0);
}

TEST_F(EscherCallbacksTest, DifferingBlipTypesFollowTheInstance) {
  struct Case {
    uint8_t win32, macOS;
    uint32_t instance;
    uint32_t blipInstance;  // of the stored blip record
    long result;
  } cases[] = {
      {3, 6, 6, 0x06E0, 0},       // the instance is btMacOS: a PNG
      {6, 3, 6, 0x06E0, 0},       // the instance is btWin32
      {3, 6, 2, 0x06E0, 0},       // neither: btMacOS
      {3, 6, 3, 0x06E0, 0x3A03},  // btWin32 (a WMF) meets a PNG record
  };
  for (const Case &c : cases) {
    // Every case needs a new document, since a blip read by an earlier case would otherwise still
    // be there as blip 0.
    TearDown();
    SetUp();
    Pair pair;
    // The stored record is a PNG in all four cases, so the read succeeds when the type chosen for
    // the entry is also PNG and fails when it is WMF.
    std::string png = blip(c.blipInstance, 0xF01E, 1, true, kPng3x2);
    pair.pictures.bytes = png;
    pair.records.bytes = dgg(record(2, c.instance, 0xF007, fbseBody(c.win32, c.macOS, uint32_t(png.size()), 0)));
    EXPECT_EQ(readGroup(&pair), c.result) << int(c.win32) << " " << int(c.macOS) << " " << c.instance;
    if (c.result == 0) {
      Image *image = nullptr;
      const uint8_t *data = nullptr;
      uint64_t length = 0;
      EXPECT_EQ(Edr_Drawing_getBlip(doc_, 0, 0, &image, &data, &length), 0);
      EXPECT_NE(image, nullptr);
    }
  }
}

TEST_F(EscherCallbacksTest, OtherFirstRecordsAndOverrunsAreRefused) {
  struct Case {
    std::string bytes;
    long result;
  } cases[] = {
      {container(0xF002, ""), 0x3A00},
      {record(0xF, 0, 0xF000, std::string(5, '\0')), 0x3A07},  // fewer than 8 bytes for a header
      {record(0xF, 0, 0xF000, record(0, 0, 0xF006, dggBody(1025, 1, 0, 0, 0)).substr(0, 12)), 0x3A07},
  };
  for (const Case &c : cases) {
    Pair pair;
    // The padding keeps the source from running dry, so that 0x3A07 must come from the container's
    // length and not from readFn, whose own error is 0x3A00.
    pair.records.bytes = c.bytes + std::string(64, '\0');
    EXPECT_EQ(readGroup(&pair), c.result);
    EXPECT_EQ(pair.records.depth, 0);
  }
}

// ---- Blips ----

TEST_F(EscherCallbacksTest, ABlipRecordSkipsItsIdsByInstance) {
  // The skipped counts are one or two 16-byte ids, with one more byte for the bitmap types: 17 or
  // 33 against 16 or 32 for the metafile. Result -1 means that the return value is not checked.
  struct Case {
    uint32_t type, instance;
    uint32_t skipped;
    long result;
  } cases[] = {
      {5, 0x046A, 17, -1},    {5, 0x046B, 33, -1},  {3, 0x0216, 16, 0},   {3, 0x0217, 32, 0},
      {5, 0x0216, 0, 0x3A03}, {18, 0x06E2, 17, -1}, {18, 0x06E3, 33, -1}, {18, 0x046A, 0, 0x3A03},
  };
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  for (const Case &c : cases) {
    Source source;
    // These bytes are no picture, so for the bitmap types the test checks what was skipped and not
    // how decoding ends.
    std::string data(24, 'D');
    source.bytes = record(0, c.instance, 0xF01D, std::string(c.skipped, 'I') + data);
    Escher_BlipTarget target{ctx_, doc_, 1, 7};
    long err = Escher_readOfficeArtBlip(c.type, uint32_t(source.bytes.size()), &target, readFn, releaseFn, depthFn,
                                        &source);
    if (c.result >= 0) {
      EXPECT_EQ(err, c.result);
    }
    if (c.result == 0x3A03) continue;
    ASSERT_FALSE(source.skips.empty());
    // The ids must be the first thing that the reader skips; a record header read with a null
    // buffer would show up here instead.
    EXPECT_EQ(source.skips[0], c.skipped) << std::hex << c.instance;
    EXPECT_EQ(source.live, 0);
  }
}

// ---- Drawings ----

TEST_F(EscherCallbacksTest, APlainRectangleIsAStyledDrawingGroupWithItsId) {
  Source source;
  source.bytes = dgContainer(1, 2, 1026, shape(fsp(1, 1025, 0)));
  Edr_Object *parent = group(root_, "Drawing");
  // No drawing group is read in this test, so the document is given a drawing info directly before
  // the drawing is read.
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  ASSERT_EQ(readDrawing(&source, parent), 0);
  Edr_Object *rect = child(parent, 0);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(typeName(rect), "Rect");
  EXPECT_EQ(styles(rect), "Shape");
  uint32_t kind = 0;
  void *data = nullptr;
  EXPECT_EQ(Edr_Obj_getGroupManager(doc_, rect, &kind, &data), 0);
  EXPECT_EQ(kind, 10u);
  uint32_t id = 0;
  EXPECT_EQ(Edr_Drawing_getShapeId(doc_, rect, &id), 0);
  EXPECT_EQ(id, 1025u);
  Edr_StyleRule *attributes = nullptr;
  EXPECT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, rect, &attributes), 0);
  // With no anchor and no flags in the shape record there is nothing to put into an attribute
  // rule, so none exists.
  EXPECT_EQ(attributes, nullptr);
  Edr_StyleRule_destroy(attributes);
  Edr_Obj_releaseHandle(doc_, rect);
  EXPECT_EQ(source.depth, 0);
  EXPECT_EQ(source.live, 0);
}

TEST_F(EscherCallbacksTest, PropertiesBecomeDrawingPropertiesAndUnknownOnesGenericRecords) {
  Source source;
  // 0x0004 is the rotation with 0x5A0000, 90 degrees in 16.16; 0x0181 is the fill colour; 0x0010
  // has no drawing property and must survive as a generic record.
  std::string table = entry(0x0004, 0x5A0000) + entry(0x0010, 77) + entry(0x0181, 0x0000FF);
  // The flags 0x240 set the horizontal flip and the anchor bit, which come back below as the flip
  // and fHaveAnchor properties. The property record's instance, 3, is the number of entries in the
  // table.
  std::string sp = fsp(1, 1025, 0x240) + record(3, 3, 0xF00B, table) + childAnchor(10, 20, 110, 70);
  source.bytes = dgContainer(1, 2, 1026, shape(sp));
  Edr_Object *parent = group(root_, "Drawing");
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  ASSERT_EQ(readDrawing(&source, parent), 0);
  Edr_Object *rect = child(parent, 0);
  ASSERT_NE(rect, nullptr);
  Edr_StyleRule *inlineRule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, rect, &inlineRule), 0);
  ASSERT_NE(inlineRule, nullptr);
  Edr_Style_Property *rotation = Edr_StyleRule_getProperty(inlineRule, P::Edr_Style_PropertyType_Drawing_rotation);
  ASSERT_NE(rotation, nullptr);
  EXPECT_EQ(Edr_Style_getPropertyNumber(rotation), 0x5A0000);
  EXPECT_NE(Edr_StyleRule_getProperty(inlineRule, P::Edr_Style_PropertyType_Drawing_fillColor), nullptr);
  Edr_Style_Property *unknown = Edr_StyleRule_getProperty(inlineRule, P::Edr_Style_PropertyType_Drawing_Unknown);
  ASSERT_NE(unknown, nullptr);
  int64_t count = 0, size = 0;
  auto *bytes = static_cast<const uint8_t *>(Edr_Style_getPropertyArray(unknown, &count, &size));
  ASSERT_EQ(count * size, 8);
  // A generic record is eight bytes: the id in 16 bits, 16 zero bits, then the 32-bit value.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), 8), le16(0x10) + le16(0) + le32(77));
  Edr_StyleRule_destroy(inlineRule);
  Edr_StyleRule *attributes = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, rect, &attributes), 0);
  ASSERT_NE(attributes, nullptr);
  Edr_Style_Property *size2 = Edr_StyleRule_getProperty(attributes, P::Edr_Style_PropertyType_Drawing_ChildAnchorSize);
  ASSERT_NE(size2, nullptr);
  EXPECT_EQ(size2->data.position[0], 100);
  EXPECT_EQ(size2->data.position[1], 50);
  EXPECT_NE(Edr_StyleRule_getProperty(attributes, P::Edr_Style_PropertyType_Drawing_flip), nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(attributes, P::Edr_Style_PropertyType_Drawing_fHaveAnchor), nullptr);
  Edr_StyleRule_destroy(attributes);
  Edr_Obj_releaseHandle(doc_, rect);
}

long recordShape(void *user, Edr *, Edr_Object *, int32_t kind, int32_t position) {
  static_cast<Source *>(user)->shapes.emplace_back(kind, position);
  return 0;
}

TEST_F(EscherCallbacksTest, AGroupsOwnShapeParentsTheShapesThatFollowIt) {
  Source source;
  std::string groupShape = shape(spgr(0, 0, 100, 100) + fsp(0, 1024, 0x005));
  std::string inner = shape(fsp(1, 1025, 0x00A) + childAnchor(0, 0, 10, 10));
  source.bytes = dgContainer(1, 3, 1026, groupOf(groupShape + inner + inner));
  Edr_Object *parent = group(root_, "Drawing");
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  ASSERT_EQ(readDrawing(&source, parent, recordShape), 0);
  // One child, not three: the two inner shapes hang under the group's own shape.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, parent), 1);
  Edr_Object *groupShapeObject = child(parent, 0);
  ASSERT_NE(groupShapeObject, nullptr);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, groupShapeObject), 2);
  Edr_Obj_releaseHandle(doc_, groupShapeObject);
  // The group's own shape reports the group container's position (24: after the drawing's header and its
  // drawing record), the others -1; each reports its shape container's position.
  ASSERT_EQ(source.shapes.size(), 3u);
  // Position 32 is 24 plus the eight bytes of the group container's header.
  EXPECT_EQ(source.shapes[0], std::make_pair(24, 32));
  EXPECT_EQ(source.shapes[1].first, -1);
  EXPECT_EQ(source.shapes[1].second, int32_t(32 + groupShape.size()));
}

TEST_F(EscherCallbacksTest, DeepGroupsAndBadChildrenEndWithinBounds) {
  std::string nested = shape(fsp(1, 1025, 0));
  // Wraps one shape in twenty more groups than the reader's limit. The expected result is 0, so
  // nesting past the limit must not fail the whole drawing.
  for (int i = 0; i < Escher_MaxGroupDepth + 20; ++i) nested = groupOf(shape(fsp(0, 1024, 1)) + nested);
  // result -1: any error of the source.
  struct Case {
    std::string bytes;
    long result;
  } cases[] = {
      {dgContainer(1, 2, 1026, nested), 0},
      {dgContainer(1, 2, 1026, groupOf(record(0, 0, 0xF00B, "ab"))), 0x3A07},
      {container(0xF000, ""), 0x3A00},
      {dgContainer(1, 2, 1026, shape(fsp(1, 1025, 0))).substr(0, 30), -1},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    Source source;
    source.bytes = c.bytes;
    Edr_Object *parent = group(root_, "Drawing");
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    long err = readDrawing(&source, parent);
    if (c.result < 0)
      EXPECT_NE(err, 0);
    else
      EXPECT_EQ(err, c.result);
    EXPECT_EQ(source.depth, 0);
    EXPECT_EQ(source.live, 0);
    EXPECT_LT(source.deepest, 2 * Escher_MaxGroupDepth + 64);
  }
}

// ---- The corpus ----

// What an independent walker of the corpus's PPT files (tools/ppt_officeart_census.py) found in each "PowerPoint
// Document" stream: per drawing group its stored blips, whether one of its blips must be refused for its record
// instance, and its offset; per drawing its offset, whether the reader must give it up part way, and one word per
// shape container ("nesting:type", G for a group's own shape, - for a shape without a shape record).
struct PptGroup {
  uint32_t blips;
  bool refused;
  uint32_t offset;
};
struct PptCensus {
  std::string path;
  std::vector<PptGroup> groups;
  struct Drawing {
    uint32_t offset;
    bool refused;
    std::vector<std::string> shapes;
  };
  std::vector<Drawing> drawings;
};

// Parses the census, one file per line with tab-separated path, groups and drawings. If the data
// file is missing the result is empty, which the corpus test refuses.
std::vector<PptCensus> pptCensus() {
  std::vector<PptCensus> out;
  std::ifstream in(qz_test::sourceDir() + "/libraries/vml/tests/data/ppt_officeart_census.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    PptCensus c;
    std::string groups, drawings;
    std::getline(fields, c.path, '\t');
    std::getline(fields, groups, '\t');
    std::getline(fields, drawings);
    std::istringstream g(groups);
    // A group is written as its count, "!" if it must be refused, "@" and its offset: "12!@345" is
    // twelve blips, refused, at 345. std::stoul stops at the first character that is no digit, so
    // the "!" does not disturb the count.
    for (std::string word; g >> word;) {
      size_t at = word.find('@');
      if (at != std::string::npos)
        c.groups.push_back({uint32_t(std::stoul(word)), word[at - 1] == '!', uint32_t(std::stoul(word.substr(at + 1)))});
    }
    std::istringstream d(drawings);
    // Drawings are separated by ";" and start with their offset, which may end in "!": "400! 0:G
    // 1:75" is a refused drawing at 400 with two shapes. A single "-" stands for none.
    for (std::string one; std::getline(d, one, ';');) {
      std::istringstream words(one);
      std::string offset;
      if (!(words >> offset) || offset == "-") continue;
      std::vector<std::string> shapes;
      for (std::string w; words >> w;)
        if (w != "-") shapes.push_back(w);
      c.drawings.push_back({uint32_t(std::stoul(offset)), offset.back() == '!', std::move(shapes)});
    }
    out.push_back(std::move(c));
  }
  return out;
}

class EscherCallbacksCorpusTest : public EscherCallbacksTest {
 protected:
  bool readStream(Ole_docFile *file, const char16_t *name, std::string *out) {
    Ole_stream *s = nullptr;
    if (Ole_stream_openByName(file, &s, 0, name) != 0) return false;
    out->assign(Ole_stream_size(s), '\0');
    bool ok = Ole_stream_readGeneric(s, out->data(), uint32_t(out->size())) == 0;
    Ole_stream_close(&s);
    return ok;
  }
  // The walker's words of the groups under the parent, in document order: a group's type name by its shape
  // type, nothing for a group without one (a group's own shape, a shape without its record).
  void words(Edr_Object *parent, int nesting, std::vector<std::string> *out) {
    Edr_Object *c = nullptr;
    ASSERT_EQ(Edr_Obj_getFirstChild(doc_, parent, &c), 0);
    while (c != nullptr) {
      // The group's own word is written before the recursion, which gives the document order that
      // the census uses.
      out->push_back(std::to_string(nesting) + ":" + typeName(c));
      words(c, nesting + 1, out);
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
  }
  // Turns a census word into the form that words() produces: "2:G" becomes "2:" and a numeric type
  // becomes the shape's name.
  static std::string expectedWord(const std::string &word) {
    size_t colon = word.find(':');
    std::string type = word.substr(colon + 1);
    if (type == "G" || type == "-") return word.substr(0, colon + 1);
    const char *name = Escher_shape_name(std::stoi(type));
    return word.substr(0, colon + 1) + (name != nullptr ? name : "");
  }
};

TEST_F(EscherCallbacksCorpusTest, PresentationDrawingsBuildOneGroupPerShapeContainer) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  std::vector<PptCensus> census = pptCensus();
  ASSERT_FALSE(census.empty());
  size_t drawings = 0;
  for (const PptCensus &file : census) {
    SCOPED_TRACE(file.path);
    Url *u = urlOf(qz_test::corpusDir() + "/" + file.path);
    Ole_docFile *ole = nullptr;
    long opened = Ole_docFile_open(u, &ole, ctx_);
    // The URL is destroyed before the result is asserted, because a failed ASSERT leaves the test
    // at once.
    Url_destroy(u);
    ASSERT_EQ(opened, 0);
    std::string records, pictures;
    ASSERT_TRUE(readStream(ole, u"PowerPoint Document", &records));
    // The result is ignored: a presentation without pictures may have no such stream, and pictures
    // then stays empty.
    readStream(ole, u"Pictures", &pictures);
    Ole_docFile_close(&ole);

    // Each drawing group on its own document: its blips are the entries with a size.
    const PptGroup *accepted = nullptr;
    for (const PptGroup &g : file.groups) {
      TearDown();
      SetUp();
      Pair pair;
      // The bytes run on to the end of the stream, so the reader must stop at the end of the group
      // by its own lengths.
      pair.records.bytes = records.substr(g.offset);
      pair.pictures.bytes = pictures;
      EXPECT_EQ(readGroup(&pair), g.refused ? escher_err::kBlipInstance : 0) << "group at " << g.offset;
      if (!g.refused) {
        EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), g.blips) << "group at " << g.offset;
        if (accepted == nullptr) accepted = &g;
      }
      EXPECT_EQ(pair.records.depth, 0);
      EXPECT_EQ(pair.records.live + pair.pictures.live, 0);
    }

    // The drawings after the first drawing group read whole, each into a group of its own.
    TearDown();
    SetUp();
    if (accepted != nullptr) {
      Pair pair;
      pair.records.bytes = records.substr(accepted->offset);
      pair.pictures.bytes = pictures;
      ASSERT_EQ(readGroup(&pair), 0);
    } else {
      ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    }
    // The names bind to the fields of PptCensus::Drawing in the order of their declaration, so
    // reordering the fields would change their meaning here.
    for (const auto &[offset, refused, shapes] : file.drawings) {
      Source source;
      source.bytes = records.substr(offset);
      Edr_Object *parent = group(root_, "Drawing");
      // A refused drawing gives an error part way, but the shapes read up to that point stay in
      // the model and are compared below.
      EXPECT_EQ(readDrawing(&source, parent), refused ? escher_err::kPastContainer : 0) << "drawing at " << offset;
      EXPECT_EQ(source.depth, 0);
      EXPECT_EQ(source.live, 0);
      std::vector<std::string> expected, got;
      for (const std::string &w : shapes) expected.push_back(expectedWord(w));
      words(parent, 0, &got);
      EXPECT_EQ(got, expected) << "drawing at " << offset;
      ++drawings;
    }
  }
  // Guards against a census that lists files but no drawings, with which the loop would pass
  // without a check.
  EXPECT_GT(drawings, 0u);
}

// ---- The map ----

TEST(EscherPropertyMap, ModelIdsMapBackToOfficeArtIds) {
  // Model ids without an Office Art counterpart, here GroupPos and 100, map to -1. Zero cannot
  // serve for that, because it is the valid id of the left property.
  struct Case {
    int32_t model;
    int32_t escher;
  } cases[] = {
      {P::Edr_Style_PropertyType_Drawing_left, 0x0000},     {P::Edr_Style_PropertyType_Drawing_rotation, 0x0004},
      {P::Edr_Style_PropertyType_Drawing_pib, 0x0104},      {P::Edr_Style_PropertyType_Drawing_fillColor, 0x0181},
      {P::Edr_Style_PropertyType_Drawing_fontColor, 0x07CF}, {P::Edr_Style_PropertyType_Drawing_GroupPos, -1},
      {100, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(Escher_convertPropTypeEdrToEscher(c.model), c.escher) << c.model;
}

}  // namespace
