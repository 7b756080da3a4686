// Office Art record headers, the three kinds of record stream, the container iterator and the writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escher_fixture.h"
#include "package/ole.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "vml/escher_record.h"
#include "vml/limits.h"

namespace {

using escher_test::bytes;
using escher_test::container;
using escher_test::le16;
using escher_test::le32;
using escher_test::record;

struct HeaderCase {
  const char *what;
  std::string bytes;
  uint8_t version;
  uint16_t instance;
  uint32_t type;
  uint32_t length;
};

TEST(EscherHeaderTest, DecodesTheFieldsAndTheTwoRules) {
  const HeaderCase cases[] = {
      {"container", record(0xF, 0, 0xF004, "", 0x1234), 0xF, 0, 0xF004, 0x1234},
      // The instance's low 4 bits sit in the high nibble of byte 0, its high 8 bits in byte 1.
      {"instance", std::string("\x32\xAB\x0B\xF0\x10\x00\x00\x00", 8), 2, 0xAB3, 0xF00B, 0x10},
      {"largest instance", record(0x3, 0xFFF, 0xF00B, "", 0), 3, 0xFFF, 0xF00B, 0},
      {"long length", record(0, 0, 0xF007, "", 0xFFFFFFF0), 0, 0, 0xF007, 0xFFFFFFF0},
      {"type 0 keeps 16 bits", std::string("\x00\x00\x00\x00\x20\x00\x01\x00", 8), 0, 0, 0, 0x20},
      {"0x0428 is never a container", record(0xF, 5, 0x0428, "", 4), 0, 5, 0x0428, 4},
      {"0x0428 and 16 bits only for type 0", record(0xF, 0, 0x0429, "", 0x10020), 0xF, 0, 0x0429, 0x10020},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.what);
    Escher_RecordHeader h{};
    Escher_translateRecordHeader(bytes(c.bytes), &h);
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.instance, c.instance);
    EXPECT_EQ(h.type, c.type);
    EXPECT_EQ(h.length, c.length);
    // Read from a stream, the same bytes decode the same way.
    Escher_stream s;
    Escher_stream_from_memory(&s, c.bytes.data(), uint32_t(c.bytes.size()));
    Escher_RecordHeader r{};
    ASSERT_EQ(Escher_readRecordHeader(&s, &r), 0);
    EXPECT_EQ(r.version, h.version);
    EXPECT_EQ(r.instance, h.instance);
    EXPECT_EQ(r.type, h.type);
    EXPECT_EQ(r.length, h.length);
    EXPECT_EQ(Escher_stream_tell(&s), 8u);
  }
}

TEST(EscherHeaderTest, AShortHeaderGivesTheStreamsError) {
  std::string seven(7, '\0');
  Escher_stream s;
  Escher_stream_from_memory(&s, seven.data(), 7);
  Escher_RecordHeader h{};
  EXPECT_EQ(Escher_readRecordHeader(&s, &h), Memory_stream_Err_End);
  Escher_stream_none(&s);
  EXPECT_EQ(Escher_readRecordHeader(&s, &h), escher_err::kBadStream);
}

TEST(EscherStreamTest, MemoryStreamsMoveAndReadWithinTheirBuffer) {
  std::string data = "0123456789";
  Escher_stream s;
  Escher_stream_from_memory(&s, data.data(), uint32_t(data.size()));
  EXPECT_EQ(s.kind, Escher_StreamKind_Memory);
  EXPECT_EQ(s.nesting, 0);
  EXPECT_EQ(Escher_stream_size(&s), 10u);
  EXPECT_EQ(Escher_stream_tell(&s), 0u);
  char out[4] = {};
  ASSERT_EQ(Escher_stream_read(&s, out, 3), 0);
  EXPECT_EQ(std::string(out, 3), "012");
  ASSERT_EQ(Escher_stream_skip(&s, 2), 0);
  EXPECT_EQ(Escher_stream_tell(&s), 5u);
  ASSERT_EQ(Escher_stream_seek(&s, 1, 0), 0);
  ASSERT_EQ(Escher_stream_seek(&s, 2, 1), 0);
  ASSERT_EQ(Escher_stream_read(&s, out, 1), 0);
  EXPECT_EQ(out[0], '3');
  ASSERT_EQ(Escher_stream_seek(&s, 0, 2), 0);
  EXPECT_EQ(Escher_stream_tell(&s), 10u);
  // Past the end: the memory stream's own error, the position kept.
  ASSERT_EQ(Escher_stream_seek(&s, 8, 0), 0);
  EXPECT_EQ(Escher_stream_read(&s, out, 3), Memory_stream_Err_End);
  EXPECT_EQ(Escher_stream_tell(&s), 8u);
  EXPECT_EQ(Escher_stream_skip(&s, 3), Memory_stream_Err_End);
  EXPECT_EQ(Escher_stream_read(&s, out, 0), 0);
}

TEST(EscherStreamTest, AStreamOfNothingReadsNoByte) {
  Escher_stream s;
  Escher_stream_none(&s);
  char out[1];
  EXPECT_EQ(Escher_stream_read(&s, out, 0), 0);
  EXPECT_EQ(Escher_stream_read(&s, out, 1), escher_err::kBadStream);
  EXPECT_EQ(Escher_stream_skip(&s, 1), escher_err::kBadStream);
  EXPECT_EQ(Escher_stream_seek(&s, 0, 0), escher_err::kBadStream);
  EXPECT_EQ(Escher_stream_tell(&s), 0u);
  EXPECT_EQ(Escher_stream_size(&s), 0u);
  // A missing compound-file stream is no stream either.
  Escher_stream_from_ole(&s, nullptr);
  EXPECT_EQ(s.kind, Escher_StreamKind_None);
  EXPECT_EQ(Escher_stream_read(&s, out, 1), escher_err::kBadStream);
}

// What a callback saw of each child, and what it does with it.
struct Visit {
  uint32_t type;
  uint32_t length;
  uint32_t position;  // the stream's position when called
  uint64_t consumed;
};
struct Walk {
  std::vector<Visit> visits;
  uint32_t readBytes = 0;  // the callback reads this much of each body
  int64_t seekBy = 0;      // then moves this far from where it is
  int stopAt = -1;         // stops the iteration on this child
  int failAt = -1;         // fails with 99 on this child
  bool descend = false;    // iterates containers
  long nestedResult = 0;

  static long callback(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
    auto *w = static_cast<Walk *>(user);
    int index = int(w->visits.size());
    w->visits.push_back({h->type, h->length, Escher_stream_tell(it->stream), it->consumed});
    if (w->descend && h->version == 0xF) {
      w->nestedResult = Escher_iteratorStart(it->stream, h->length, callback, user);
      return w->nestedResult;
    }
    if (w->readBytes != 0) {
      std::string body(w->readBytes, '\0');
      Escher_stream_read(it->stream, body.data(), w->readBytes);
    }
    if (w->seekBy != 0) Escher_stream_seek(it->stream, w->seekBy, 1);
    if (index == w->stopAt) Escher_iteratorStop(it);
    return index == w->failAt ? 99 : 0;
  }
};

// A container's header and body with a trailer after it, walked from the body's start.
struct Fixture {
  std::string bytes;
  Escher_stream stream;
  uint32_t length;
  explicit Fixture(const std::string &children, const std::string &trailer = "TAIL", int64_t length = -1) {
    bytes = record(0xF, 0, 0xF003, children, length) + trailer;
    this->length = length < 0 ? uint32_t(children.size()) : uint32_t(length);
    Escher_stream_from_memory(&stream, bytes.data(), uint32_t(bytes.size()));
    Escher_RecordHeader h{};
    EXPECT_EQ(Escher_readRecordHeader(&stream, &h), 0);
  }
  long walk(Walk *w) { return Escher_iteratorStart(&stream, length, Walk::callback, w); }
  uint32_t end() const { return 8 + length; }
};

const std::string kThree = record(0, 0, 0xF00A, "12345678") + record(2, 3, 0xF00B, "abcdef") + record(0, 0, 0xF010, "");

TEST(EscherIteratorTest, AnEmptyContainerCallsNothing) {
  Fixture f("", "");
  Walk w;
  EXPECT_EQ(f.walk(&w), 0);
  EXPECT_TRUE(w.visits.empty());
  EXPECT_EQ(Escher_stream_tell(&f.stream), 8u);
  EXPECT_EQ(f.stream.nesting, 0);
}

TEST(EscherIteratorTest, EveryChildIsFoundWhateverTheCallbackReads) {
  struct Case {
    const char *what;
    uint32_t readBytes;
    int64_t seekBy;
  };
  const Case cases[] = {
      {"reads nothing", 0, 0},
      {"reads part of a body", 2, 0},
      {"reads beyond its body", 0, 7},
      {"moves back before its body", 0, -4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(kThree);
    Walk w;
    w.readBytes = c.readBytes;
    w.seekBy = c.seekBy;
    ASSERT_EQ(f.walk(&w), 0);
    ASSERT_EQ(w.visits.size(), 3u);
    EXPECT_EQ(w.visits[0].type, 0xF00Au);
    EXPECT_EQ(w.visits[0].position, 16u);
    EXPECT_EQ(w.visits[0].consumed, 16u);  // raised before the callback runs
    EXPECT_EQ(w.visits[1].type, 0xF00Bu);
    EXPECT_EQ(w.visits[1].position, 32u);
    EXPECT_EQ(w.visits[1].consumed, 30u);
    EXPECT_EQ(w.visits[2].type, 0xF010u);
    EXPECT_EQ(w.visits[2].length, 0u);
    EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
    EXPECT_EQ(f.stream.nesting, 0);
  }
}

TEST(EscherIteratorTest, AChildRunningPastTheContainerEndsAtTheContainersEnd) {
  // The second child claims more than the container holds: once inside the stream, once beyond its end.
  for (uint32_t claim : {20u, 4000u}) {
    SCOPED_TRACE(claim);
    std::string children = record(0, 0, 0xF00A, "12345678") + record(0, 0, 0xF00B, "abc", claim);
    Fixture f(children, std::string(64, 'x'));
    Walk w;
    ASSERT_EQ(f.walk(&w), 0);
    ASSERT_EQ(w.visits.size(), 2u);
    EXPECT_EQ(w.visits[1].consumed, 24u + claim);
    EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
  }
}

TEST(EscherIteratorTest, AChildLengthNear4GiBCannotWrapTheCount) {
  // 8 + 0xFFFFFFF8 is 2^32: a 32-bit count would wrap to 0 and read the same child for ever.
  std::string children = record(0, 0, 0xF00A, "", 0xFFFFFFF8) + record(0, 0, 0xF00B, "");
  Fixture f(children);
  Walk w;
  ASSERT_EQ(f.walk(&w), 0);
  ASSERT_EQ(w.visits.size(), 1u);
  EXPECT_EQ(w.visits[0].consumed, uint64_t{1} << 32);
  EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
}

TEST(EscherIteratorTest, AStopOrAnErrorLeavesTheStreamAtTheContainersEnd) {
  {
    Fixture f(kThree);
    Walk w;
    w.stopAt = 0;
    EXPECT_EQ(f.walk(&w), 0);
    EXPECT_EQ(w.visits.size(), 1u);
    EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
  }
  {
    Fixture f(kThree);
    Walk w;
    w.failAt = 1;
    EXPECT_EQ(f.walk(&w), 99);
    EXPECT_EQ(w.visits.size(), 2u);
    EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
    EXPECT_EQ(f.stream.nesting, 0);
  }
  // A failure in the middle of the last child's body still leaves the stream at the container's end.
  {
    Fixture f(record(0, 0, 0xF00A, "12345678"));
    Walk w;
    w.readBytes = 2;
    w.failAt = 0;
    EXPECT_EQ(f.walk(&w), 99);
    EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
  }
  // A stop on the last child ends where the children end anyway.
  {
    Fixture f(kThree);
    Walk w;
    w.stopAt = 2;
    EXPECT_EQ(f.walk(&w), 0);
    EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
  }
  Escher_iteratorStop(nullptr);
}

TEST(EscherIteratorTest, AHeaderThatCannotBeReadEndsTheIterationWithItsError) {
  // The container claims 12 bytes more than the stream holds after its first child.
  Fixture f(record(0, 0, 0xF00A, "1234"), "", 24);
  Walk w;
  EXPECT_EQ(f.walk(&w), Memory_stream_Err_End);
  EXPECT_EQ(w.visits.size(), 1u);
  EXPECT_EQ(f.stream.nesting, 0);
  Escher_stream none;
  Escher_stream_none(&none);
  EXPECT_EQ(Escher_iteratorStart(&none, 8, Walk::callback, &w), escher_err::kBadStream);
  EXPECT_EQ(none.nesting, 0);
}

TEST(EscherIteratorTest, NestedContainersAreWalkedOnTheSameStream) {
  std::string inner = container(0xF004, record(0, 0, 0xF00A, "12345678") + record(0, 0, 0xF00B, ""));
  Fixture f(inner + record(0, 0, 0xF011, "zz"));
  Walk w;
  w.descend = true;
  ASSERT_EQ(f.walk(&w), 0);
  ASSERT_EQ(w.visits.size(), 4u);
  EXPECT_EQ(w.visits[0].type, 0xF004u);
  EXPECT_EQ(w.visits[1].type, 0xF00Au);
  EXPECT_EQ(w.visits[2].type, 0xF00Bu);
  EXPECT_EQ(w.visits[3].type, 0xF011u);
  EXPECT_EQ(w.visits[3].position, f.end() - 2);
  EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
  EXPECT_EQ(f.stream.nesting, 0);
}

TEST(EscherIteratorTest, NestingBeyondTheLimitIsRefused) {
  // Containers inside containers, one level more than the limit allows, around one atom.
  std::string tree = record(0, 0, 0xF00A, "");
  for (int i = 0; i < Escher_MaxIteratorNesting; ++i) tree = container(0xF003, tree);
  Fixture f(tree);
  Walk w;
  w.descend = true;
  EXPECT_EQ(f.walk(&w), escher_err::kBadStream);
  EXPECT_EQ(w.visits.size(), size_t(Escher_MaxIteratorNesting));
  EXPECT_EQ(f.stream.nesting, 0);
  EXPECT_EQ(Escher_stream_tell(&f.stream), f.end());
  // At the limit exactly, the atom is reached.
  Fixture g(tree.substr(8));
  Walk v;
  v.descend = true;
  EXPECT_EQ(g.walk(&v), 0);
  EXPECT_EQ(v.visits.back().type, 0xF00Au);
}

class EscherOleTest : public qz_test::EngineTest {
 protected:
  EscherOleTest() : qz_test::EngineTest("qzvml") {}
  void TearDown() override {
    Ole_stream_close(&stream_);
    Ole_docFile_close(&doc_);
    qz_test::EngineTest::TearDown();
  }
  // A new compound file with one stream, open for writing.
  void create() {
    Url *u = urlOf(path("art.bin"));
    ASSERT_EQ(Ole_docFile_create(u, &doc_, ctx_), 0);
    Url_destroy(u);
    ASSERT_EQ(Ole_stream_createByName(doc_, &stream_, 0, u"Art"), 0);
  }
  // Finishes the file and opens its stream again for reading.
  void reopen() {
    ASSERT_EQ(Ole_stream_close(&stream_), 0);
    ASSERT_EQ(Ole_docFile_sync(doc_), 0);
    ASSERT_EQ(Ole_docFile_close(&doc_), 0);
    Url *u = urlOf(path("art.bin"));
    ASSERT_EQ(Ole_docFile_open(u, &doc_, ctx_), 0);
    Url_destroy(u);
    ASSERT_EQ(Ole_stream_openByName(doc_, &stream_, 0, u"Art"), 0);
  }
  Ole_docFile *doc_ = nullptr;
  Ole_stream *stream_ = nullptr;
};

TEST_F(EscherOleTest, WrittenRecordsAreReadBackThroughACompoundFileStream) {
  create();
  Escher_RecordHeader outer{0xF, 0, 0xF004, 16 + 8 + 11};
  Escher_RecordHeader sp{2, 0xABC, 0xF00A, 8};
  Escher_RecordHeader empty{0, 0, 0xF010, 0};
  Escher_RecordHeader data{0, 1, 0xF011, 3};
  ASSERT_EQ(Escher_writeRecordHeader(stream_, &outer), 0);
  ASSERT_EQ(Escher_writeRecord(stream_, &sp, "spidflag"), 0);
  ASSERT_EQ(Escher_writeRecord(stream_, &empty, nullptr), 0);
  ASSERT_EQ(Escher_writeRecord(stream_, &data, "xyz"), 0);
  EXPECT_EQ(Escher_writeRecordHeader(nullptr, &outer), escher_err::kBadStream);
  reopen();

  // The bytes as packed: version | instance << 4, type, length.
  std::string raw(Ole_stream_size(stream_), '\0');
  ASSERT_EQ(Ole_stream_readGeneric(stream_, raw.data(), uint32_t(raw.size())), 0);
  EXPECT_EQ(raw.substr(0, 16), record(0xF, 0, 0xF004, "", 35) + le16(0xABC2) + le16(0xF00A) + le32(8));
  ASSERT_EQ(Ole_stream_seek(stream_, 0, 0), 0);

  Escher_stream s;
  Escher_stream_from_ole(&s, stream_);
  EXPECT_EQ(s.kind, Escher_StreamKind_Ole);
  EXPECT_EQ(Escher_stream_size(&s), 43u);
  Escher_RecordHeader h{};
  ASSERT_EQ(Escher_readRecordHeader(&s, &h), 0);
  EXPECT_EQ(h.type, 0xF004u);
  Walk w;
  ASSERT_EQ(Escher_iteratorStart(&s, h.length, Walk::callback, &w), 0);
  ASSERT_EQ(w.visits.size(), 3u);
  EXPECT_EQ(w.visits[0].type, 0xF00Au);
  EXPECT_EQ(w.visits[2].type, 0xF011u);
  EXPECT_EQ(w.visits[2].position, 40u);
  EXPECT_EQ(Escher_stream_tell(&s), 43u);
  // Past the end: the compound-file stream's own error.
  char byte;
  long err = Escher_stream_read(&s, &byte, 1);
  EXPECT_NE(err, 0);
  EXPECT_EQ(err, Ole_stream_readGeneric(stream_, &byte, 1));
  EXPECT_EQ(Escher_stream_seek(&s, 44, 0), Ole_Err_SeekBeyondEnd);
  ASSERT_EQ(Escher_stream_seek(&s, -3, 1), 0);
  ASSERT_EQ(Escher_stream_skip(&s, 1), 0);
  ASSERT_EQ(Escher_stream_read(&s, &byte, 1), 0);
  EXPECT_EQ(byte, 'y');
}

}  // namespace
