// Streams: the memory source and cursor, file sources over real files, substreams, tees, bufferable
// streams and the byte queue.
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "estream_test_support.h"
#include "fs/estream.h"
#include "fs/filetype.h"
#include "fs_test_support.h"

namespace {

using estream_test::ChunkStream;
using estream_test::counting;
using estream_test::drain;
using estream_test::positionOf;
using estream_test::take;
using fs_test::FsTest;
using fs_test::UrlPtr;

// ---- memory source and cursor ----

TEST(EStreamMemory, TheWindowIsTheWholeBlock) {
  // The static array outlives the stream, and the size of 5 leaves out the terminating zero.
  static const char kBytes[] = "hello";
  EStream *s = EStream_fromMemory(kBytes, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->end - s->cur, 5);
  EXPECT_EQ(EStream_length(s), 5u);
  s->cur = s->end;
  EXPECT_EQ(EStream_fillBuffer(s, 0), 0);  // nothing more to fill
  // The end itself is a legal position: offsets 0 to 5 are accepted for five bytes, while 6 and -1
  // are refused.
  EXPECT_EQ(EStream_seek(s, 5), 0);
  EXPECT_EQ(s->cur, s->end);
  EXPECT_EQ(EStream_seek(s, 6), EStream_Err_OutOfRange);
  EXPECT_EQ(EStream_seek(s, -1), EStream_Err_OutOfRange);
  // Cut down to 32 bits this offset would become 0, a valid position, so the refusal shows that
  // the range check sees the full 64-bit value.
  EXPECT_EQ(EStream_seek(s, int64_t{1} << 32), EStream_Err_OutOfRange);
  ASSERT_EQ(EStream_seek(s, 1), 0);
  EXPECT_EQ(positionOf(s), 1u);
  EXPECT_EQ(drain(s), "ello");
  int32_t cheap = 0;
  ASSERT_EQ(EStream_meta(s, EStream_Meta_RandomCheap, &cheap), 0);
  EXPECT_EQ(cheap, 1);
  uint64_t length = 0;
  // A memory source answers through EStream_length but not through the Length key, and an unknown
  // key is not recorded as a stream error.
  EXPECT_EQ(EStream_meta(s, EStream_Meta_Length, &length), EStream_Err_UnknownMeta);
  EXPECT_EQ(EStream_lastError(s), 0);
  EStream_destroy(s);
  EStream_destroy(nullptr);
}

TEST(MemoryCursor, SeeksAndReadsStayInsideTheBlock) {
  static const char kBytes[] = "0123456789";
  Memory_stream m;
  Memory_stream_open(&m, kBytes, 10);
  char buf[8] = {};
  // Origin 0 counts from the start, 1 from the current position and 2 from the end. At position 6
  // of 10 four bytes are left, so the read of 5 fails as a whole and moves nothing.
  ASSERT_EQ(Memory_stream_seek(&m, 6, 0), 0);
  EXPECT_EQ(Memory_stream_readGeneric(&m, buf, 5), Memory_stream_Err_End);  // 4 left: nothing copied
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(Memory_stream_tell(&m), 6u);
  ASSERT_EQ(Memory_stream_readGeneric(&m, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "6789");
  // The read of 4 left the cursor at 10, so three back gives 7.
  EXPECT_EQ(Memory_stream_seek(&m, -3, 1), 0);
  EXPECT_EQ(Memory_stream_tell(&m), 7u);
  // From 7, four forward is 11 and eight back is -1, both outside 0 to 10. Adding INT64_MAX to 7
  // would overflow a signed sum, so the cursor has to reject it without wrapping. The position
  // must still be 7 after all of these failures.
  EXPECT_EQ(Memory_stream_seek(&m, 4, 1), Memory_stream_Err_End);
  EXPECT_EQ(Memory_stream_seek(&m, -8, 1), Memory_stream_Err_End);
  EXPECT_EQ(Memory_stream_seek(&m, INT64_MAX, 1), Memory_stream_Err_End);
  EXPECT_EQ(Memory_stream_seek(&m, 11, 0), Memory_stream_Err_End);
  EXPECT_EQ(Memory_stream_tell(&m), 7u);
  ASSERT_EQ(Memory_stream_seek(&m, 12345, 2), 0);  // the offset is not used
  EXPECT_EQ(Memory_stream_tell(&m), 10u);
  // An origin other than 0, 1 or 2 gets an error code of its own, even with a harmless offset.
  EXPECT_EQ(Memory_stream_seek(&m, 0, 3), 16);
  EXPECT_EQ(Memory_stream_size(&m), 10u);
}

// ---- file sources ----

class FileStreamTest : public FsTest {
 protected:
  // Opens a file of the test directory by name. The check is an EXPECT because ASSERT macros
  // cannot be used in a function that returns a value, so a failed open is reported but the test
  // goes on. The caller owns the handle and must close it or pass it to a stream that does.
  File *openDisk(const std::string &name, uint32_t flags) {
    UrlPtr u(fileUrl(name));
    File *f = nullptr;
    uint32_t out = 0;
    EXPECT_EQ(File_open(u.get(), flags, &f, &out, ctx_), 0);
    return f;
  }
};

TEST_F(FileStreamTest, ADirectStreamOverARealFileYieldsItsBytes) {
  std::string bytes = counting(10000);  // three windows of the file system
  fs_test::writeFile(path("data.bin"), bytes);
  File *f = openDisk("data.bin", File_Flag_Read | File_Flag_RandomAccess);
  ASSERT_NE(f, nullptr);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createFromFs(f, &s, 1, 1), 0);  // random access: read in place despite the request
  EXPECT_EQ(EStream_length(s), 10000u);
  EXPECT_EQ(take(s, 5000), bytes.substr(0, 5000));
  EXPECT_EQ(positionOf(s), 5000u);
  // A jump close to the end leaves exactly ten bytes for the drain; the seek to 100 after it shows
  // that reaching the end does not stop a later seek back.
  ASSERT_EQ(EStream_seek(s, 9990), 0);
  EXPECT_EQ(drain(s), bytes.substr(9990));
  ASSERT_EQ(EStream_seek(s, 100), 0);
  EXPECT_EQ(take(s, 10), bytes.substr(100, 10));
  // Giving the window back leaves the file where the reader stopped.
  ASSERT_EQ(EStream_meta(s, EStream_Meta_GiveBack, nullptr), 0);
  uint64_t filePos = 0;
  ASSERT_EQ(File_getPos(f, &filePos), 0);
  // 100 from the seek plus the 10 bytes taken. Bytes that were in the window but not yet read do
  // not count as consumed.
  EXPECT_EQ(filePos, 110u);
  // The stream stays usable after giving its window back and picks up at 110.
  EXPECT_EQ(take(s, 10), bytes.substr(110, 10));

  Url *u = nullptr;
  ASSERT_EQ(EStream_meta(s, EStream_Meta_Url, &u), 0);
  // The returned Url is the caller's to release, which the smart pointer does. The comparison
  // below uses f->url and so has to come before the stream is destroyed, as that closes f.
  UrlPtr copy(u);
  EXPECT_EQ(Url_cmp(u, f->url, Url_Segment_All), 0);
  int32_t type = 0;
  ASSERT_EQ(EStream_meta(s, EStream_Meta_FileType, &type), 0);
  EXPECT_EQ(type, File_Type_Unknown);  // ".bin" is "application/octet-stream"
  uint64_t length = 0;
  ASSERT_EQ(EStream_meta(s, EStream_Meta_Length, &length), 0);
  EXPECT_EQ(length, 10000u);
  EXPECT_EQ(EStream_meta(s, EStream_Meta_Flush, nullptr), EStream_Err_UnknownMeta);  // read only
  // The value starts as a non-null dummy pointer, so finding null afterwards proves that the query
  // wrote to it. A missing header is a success with a null value, not an error.
  EStream_HeaderQuery header{"Content-Type", reinterpret_cast<char *>(1)};
  ASSERT_EQ(EStream_meta(s, EStream_Meta_Header, &header), 0);
  EXPECT_EQ(header.value, nullptr);
  EXPECT_EQ(EStream_meta(s, 99, nullptr), EStream_Err_UnknownMeta);
  EStream_destroy(s);  // closes the file
}

TEST_F(FileStreamTest, CorpusDocumentsReadTheSameThroughEveryKindOfFileStream) {
  std::filesystem::path corpus(qz_test::corpusDir());
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  int checked = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // Files under 5000 bytes or over 2 MiB are passed over: this keeps the run short and leaves
    // out files too small to be of interest.
    if (!entry.is_regular_file() || entry.file_size() < 5000 || entry.file_size() > 2 * 1024 * 1024) continue;
    // The counter goes up before the test, so four files are compared and the fifth match ends the
    // loop.
    if (++checked > 4) break;
    SCOPED_TRACE(entry.path().string());
    const std::string expected = fs_test::readFile(entry.path().string());
    UrlPtr u;
    ASSERT_EQ(Url_fromFilename(entry.path().c_str(), u.out(), 0), 0);
    // Direct (random access) and buffered (sequential) streams.
    for (uint32_t flags : {File_Flag_Read | File_Flag_RandomAccess, File_Flag_Read}) {
      File *f = nullptr;
      ASSERT_EQ(File_open(u.get(), flags, &f, nullptr, ctx_), 0);
      EStream *s = nullptr;
      ASSERT_EQ(EStream_createFromFs(f, &s, 1, 1), 0);
      EXPECT_EQ(EStream_length(s), expected.size());
      // The limit is one byte more than the file holds, so a stream that ran past the end would
      // fail the comparison. EXPECT_TRUE on the comparison is used because EXPECT_EQ would print
      // both whole files on a mismatch.
      EXPECT_TRUE(drain(s, expected.size() + 1) == expected);
      const size_t middle = expected.size() / 2;
      ASSERT_EQ(EStream_seek(s, static_cast<int64_t>(middle)), 0);
      EXPECT_TRUE(take(s, 100) == expected.substr(middle, 100));
      // The last argument of 1 at creation gave the handle to the stream, so this closes f before
      // the next pass opens the file again.
      EStream_destroy(s);
    }
  }
}

TEST_F(FileStreamTest, ABufferedStreamKeepsEveryByteItRead) {
  std::string bytes = counting(9000);
  fs_test::writeFile(path("data.bin"), bytes);
  // Without the random access flag, and with buffering requested by the third argument below, the
  // stream gathers the bytes in memory instead of reading in place.
  File *f = openDisk("data.bin", File_Flag_Read);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createFromFs(f, &s, 1, 1), 0);
  EXPECT_EQ(EStream_length(s), 9000u);
  EXPECT_EQ(take(s, 5000), bytes.substr(0, 5000));
  // Going back costs nothing: the bytes are held.
  ASSERT_EQ(EStream_seek(s, 10), 0);
  EXPECT_EQ(positionOf(s), 10u);
  EXPECT_EQ(take(s, 10), bytes.substr(10, 10));
  // This jumps past the 5000 bytes read so far. The bytes in between have to be kept as well, as
  // the drain from 0 below expects all 9000.
  ASSERT_EQ(EStream_seek(s, 8000), 0);
  EXPECT_EQ(drain(s), bytes.substr(8000));
  ASSERT_EQ(EStream_seek(s, 0), 0);
  EXPECT_EQ(drain(s), bytes);
  // Outside a package the stream keeps its handle.
  ASSERT_EQ(EStream_meta(s, EStream_Meta_GiveBack, nullptr), 0);
  int32_t cheap = 1;
  ASSERT_EQ(EStream_meta(s, EStream_Meta_RandomCheap, &cheap), 0);
  EStream_destroy(s);
}

// A file system whose handles cannot tell their size: the buffered stream reads them whole at once.
struct SizelessFile {
  // The content and the position are static because the callbacks are plain functions that get no
  // object of their own. The state is therefore shared by all handles, and a test must set both
  // before use.
  static std::string content;
  static size_t pos;
  // Lends a window straight into the content and does not move the position, so a second read
  // without readDone gives the same bytes again. The window is the smaller of n and what is left;
  // at the end it is empty and the call still succeeds.
  static long read(File *, size_t n, const uint8_t **w, size_t *got) {
    size_t rest = content.size() - pos;
    *got = n < rest ? n : rest;
    *w = reinterpret_cast<const uint8_t *>(content.data()) + pos;
    return 0;
  }
  // Moves the position by what the reader really used, which may be less than the window it was
  // lent.
  static long readDone(File *, size_t consumed) {
    pos += consumed;
    return 0;
  }
  // Refuses every query, the one for the size included, which is what forces the stream to find
  // the length by reading.
  static long getInfo(File *, uint32_t, void *) { return File_Err_UnknownInfo; }
  static long close(File *) { return 0; }
};
std::string SizelessFile::content;
size_t SizelessFile::pos = 0;

TEST_F(FileStreamTest, ABufferedStreamWithoutASizeReadsTheWholeFileAtCreation) {
  Fss fake{};
  fake.name = "Sizeless";
  fake.read = SizelessFile::read;
  fake.readDone = SizelessFile::readDone;
  fake.getInfo = SizelessFile::getInfo;
  fake.close = SizelessFile::close;
  constexpr int kSlot = 9;
  // The third argument picks the slot and the second switches it on; the same call with 0 at the
  // end of the test switches it off again.
  ASSERT_EQ(Fs_registerSlot(ctx_, 1, kSlot, fake), 0);
  SizelessFile::content = counting(20000);
  SizelessFile::pos = 0;
  File *f = nullptr;
  // The handle is built by hand instead of through File_open. Its slot index is what leads calls
  // on it to the fake callbacks, so context and index must be set before the stream is created.
  ASSERT_EQ(fs_createFcb(nullptr, &f), 0);
  f->context = ctx_;
  f->fssIndex = kSlot;
  f->flags = File_Flag_Read;
  EStream *s = nullptr;
  // The last argument of 0 leaves the handle with the test, which frees it with fs_destroyFcb
  // after the stream is gone.
  ASSERT_EQ(EStream_createFromFs(f, &s, 1, 0), 0);
  // Nothing has been read from the stream yet, so the whole content was consumed during creation,
  // and the length is known from then on.
  EXPECT_EQ(SizelessFile::pos, 20000u);
  EXPECT_EQ(s->length, 20000);
  EXPECT_EQ(drain(s), SizelessFile::content);
  EStream_destroy(s);
  fs_destroyFcb(f);
  Fs_registerSlot(ctx_, 0, kSlot, fake);
  ctx_->fileSystems->slots[kSlot] = Fss{};
}

TEST_F(FileStreamTest, APartOfAFileEndsWhereThePartDoes) {
  std::string bytes = counting(6000);
  fs_test::writeFile(path("data.bin"), bytes);
  File *sequential = openDisk("data.bin", File_Flag_Read);
  // A non-null dummy, so that the null check below proves the failed call cleared the output.
  EStream *s = reinterpret_cast<EStream *>(1);
  // A part needs a handle opened for random access, and a sequential one is refused with 8. The
  // last argument offers ownership, but on failure the handle stays with the caller, who closes it
  // below.
  EXPECT_EQ(EStream_createFromFsPart(sequential, 10, 20, &s, 1), 8);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(readRest(sequential).size(), 6000u);  // the handle is still open and untouched
  File_close(sequential);

  File *f = openDisk("data.bin", File_Flag_Read | File_Flag_RandomAccess);
  // The part covers bytes 4090 to 4189 of the file. Positions in the stream count from its own
  // start, so the seek to 95 below lands on file byte 4185 and leaves five bytes.
  ASSERT_EQ(EStream_createFromFsPart(f, 4090, 100, &s, 0), 0);
  EXPECT_EQ(EStream_length(s), 100u);
  EXPECT_EQ(drain(s), bytes.substr(4090, 100));
  ASSERT_EQ(EStream_seek(s, 95), 0);
  EXPECT_EQ(drain(s), bytes.substr(4185, 5));
  uint64_t length = 0;
  // The Length key reports the part, 100, and not the 6000 bytes of the file.
  ASSERT_EQ(EStream_meta(s, EStream_Meta_Length, &length), 0);
  EXPECT_EQ(length, 100u);
  EStream_destroy(s);
  EXPECT_EQ(File_close(f), 0);  // the stream did not own it
}

TEST_F(FileStreamTest, HandlesCanBeSwappedUnderAFileStream) {
  std::string bytes = counting(300);
  fs_test::writeFile(path("data.bin"), bytes);
  File *f = openDisk("data.bin", File_Flag_Read | File_Flag_RandomAccess);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createFromFs(f, &s, 0, 1), 0);
  EXPECT_EQ(take(s, 3), bytes.substr(0, 3));
  File *second = openDisk("data.bin", File_Flag_Read | File_Flag_RandomAccess);
  ASSERT_EQ(File_setPos(second, 200), 0);
  // The swap returns the previous handle and gives up its ownership, so the test has to close f
  // itself.
  EXPECT_EQ(EStream_changeFileHandle(s, nullptr), f);  // idle: no handle at all
  File_close(f);
  EXPECT_EQ(EStream_changeFileHandle(s, second), nullptr);
  // Reading goes on at the new handle's own position, 200, and not at the 3 bytes taken through
  // the first one.
  EXPECT_EQ(drain(s), bytes.substr(200));
  EStream_destroy(s);  // closes the handle it holds now
  EStream *m = EStream_fromMemory("x", 1);
  // A memory stream has no file handle to exchange, so null comes back.
  EXPECT_EQ(EStream_changeFileHandle(m, second), nullptr);
  EStream_destroy(m);
}

TEST_F(FileStreamTest, AMemoryFileIsReadInOneWindow) {
  std::string bytes = counting(70000);
  File *f = nullptr;
  // The memory file reads from this string directly, so the string must stay alive and unchanged
  // until the stream is destroyed.
  ASSERT_EQ(File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &f, nullptr, ctx_), 0);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createFromFs(f, &s, 1, 1), 0);
  ASSERT_EQ(EStream_fillBuffer(s, 0), 70000);
  EXPECT_EQ(reinterpret_cast<const char *>(s->cur), bytes.data());  // lent, not copied
  EXPECT_EQ(drain(s), bytes);
  EStream_destroy(s);
}

// ---- substreams ----

struct SubCase {
  const char *name;
  std::string source;
  size_t chunk;
  size_t skip;  // bytes read from the source first
  // May be larger than what the source has left; the substream then ends with the source.
  uint32_t length;
  // Nonzero mirrors the bits inside each byte but keeps the order of the bytes: 0x01, 0x80, 0xF0
  // are read as 0x80, 0x01, 0x0F.
  int reverse;
  bool seek;
  int64_t seekTo;
  std::string expected;
  // Counted from the start of the substream, not of the source.
  uint32_t positionAfter;
};

// Takes ints so that values such as 0x80 can be listed without a narrowing error where char is
// signed.
std::string bytesOf(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(EStreamSubstream, Cases) {
  const std::string text = "abcdefghijklmnop";
  const SubCase cases[] = {
      {"a range inside one window", text, 16, 2, 5, 0, false, 0, "cdefg", 5},
      {"a range across windows", text, 3, 1, 9, 0, false, 0, "bcdefghij", 9},
      {"a range longer than the source", text, 4, 12, 10, 0, false, 0, "mnop", 4},
      {"an empty range", text, 4, 3, 0, 0, false, 0, "", 0},
      {"a seek inside the range", text, 5, 2, 6, 0, true, 4, "gh", 6},
      {"a seek before the start counts as the start", text, 5, 2, 4, 0, true, -7, "cdef", 4},
      {"a seek past the end stops at the end", text, 5, 2, 4, 0, true, 1000, "", 4},
      {"bit-reversed", bytesOf({0x01, 0x80, 0xF0, 0x0F}), 2, 0, 3, 1, false, 0, bytesOf({0x80, 0x01, 0x0F}), 3},
      {"bit-reversed after a seek", bytesOf({0x01, 0x02, 0x04, 0x08}), 1, 0, 4, 1, true, 2, bytesOf({0x20, 0x10}), 4},
      {"bit-reversed with nothing left", bytesOf({0x01}), 1, 0, 0, 1, false, 0, "", 0},
  };
  for (const SubCase &c : cases) {
    SCOPED_TRACE(c.name);
    ChunkStream source(c.source, c.chunk);
    // The substream starts wherever the source stands when it is created. With 12 of 16 letters
    // skipped and a length of 10, it yields just "mnop" and stops at position 4.
    take(source.stream(), c.skip);
    EStream *sub = nullptr;
    ASSERT_EQ(EStream_createSubstream(source.stream(), c.length, c.reverse, &sub), 0);
    EXPECT_EQ(positionOf(sub), 0u);
    if (c.seek) {
      ASSERT_EQ(EStream_seek(sub, c.seekTo), 0);
    }
    EXPECT_EQ(drain(sub), c.expected);
    EXPECT_EQ(positionOf(sub), c.positionAfter);
    EXPECT_EQ(EStream_getByte(sub), EStream_End);  // and again
    EStream_destroy(sub);
  }
}

TEST(EStreamSubstream, APositionPastTheEndNeverTurnsTheRemainingCountNegative) {
  const std::string text = counting(64);
  ChunkStream source(text, 8);
  EStream *sub = nullptr;
  ASSERT_EQ(EStream_createSubstream(source.stream(), 10, 0, &sub), 0);
  // One past a range of 10. If 11 were stored, the remaining count would be 10 - 11, so the
  // position has to be held at 10.
  ASSERT_EQ(EStream_seek(sub, 11), 0);
  EXPECT_EQ(positionOf(sub), 10u);
  EXPECT_EQ(drain(sub), "");
  // The source was not sent beyond the range either.
  EXPECT_EQ(positionOf(source.stream()), 10u);
  ASSERT_EQ(EStream_seek(sub, 7), 0);
  EXPECT_EQ(drain(sub), text.substr(7, 3));
  EStream_destroy(sub);
}

TEST(EStreamSubstream, OtherKeysGoToTheSource) {
  ChunkStream source("abcdef", 2);
  source.withMeta = false;
  EStream *sub = reinterpret_cast<EStream *>(1);
  // With its meta queries switched off the source cannot support a substream: creation passes on
  // the source's error and clears the output.
  EXPECT_EQ(EStream_createSubstream(source.stream(), 3, 0, &sub), EStream_Err_UnknownMeta);
  EXPECT_EQ(sub, nullptr);
  source.withMeta = true;
  ASSERT_EQ(EStream_createSubstream(source.stream(), 3, 0, &sub), 0);
  uint64_t length = 0;
  ASSERT_EQ(EStream_meta(sub, EStream_Meta_Length, &length), 0);
  // The Length key is passed to the source and gives its 6 bytes, not the 3 of the range. The
  // range is not shown in the length field either, which stays 0.
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(sub->length, 0);
  EStream_destroy(sub);
}

// ---- tees ----

struct TeeStep {
  int reader;
  char op;  // 'r' read n bytes, 's' seek to n, 'd' destroy the tee handle
  int n;
};

struct TeeCase {
  const char *name;
  size_t chunk;
  bool seekable;
  int multiThreaded;
  std::vector<TeeStep> steps;
};

TEST(EStreamTee, Cases) {
  const std::string text = counting(1000);
  // Each reader has its own position. In the first case reader 0 takes 10 bytes, reader 1 takes
  // 300 from the start, and reader 0 then goes on from 10 with the remaining 990.
  const TeeCase cases[] = {
      {"alternating readers see the source from the start", 64, true, 0, {{0, 'r', 10}, {1, 'r', 300}, {0, 'r', 990}}},
      {"readers bigger than the tee buffer", 1000, true, 1, {{0, 'r', 700}, {1, 'r', 700}, {1, 'r', 300}}},
      {"a reader's seek does not move the other", 7, true, 0, {{0, 'r', 20}, {1, 's', 500}, {0, 'r', 5}, {1, 'r', 9}}},
      {"the tee handle can go first", 16, true, 1, {{0, 'r', 3}, {0, 'd', 0}, {1, 'r', 40}, {0, 'r', 40}}},
      {"an unseekable source serves one reader in order", 33, false, 0, {{0, 'r', 500}, {0, 'r', 600}}},
  };
  for (const TeeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The tee owns its source: a heap copy whose destroy frees it.
    struct OwnedChunk : ChunkStream {
      using ChunkStream::ChunkStream;
      // The cast is valid only while the stream base sits at the very start of the object, so no
      // field or virtual function may be put before it.
      static void destroyOwned(EStream *s) { delete reinterpret_cast<OwnedChunk *>(s); }
    };
    auto *source = new OwnedChunk(text, c.chunk, c.seekable);
    source->base.destroy = &OwnedChunk::destroyOwned;
    EStream_Tee *tee = nullptr;
    ASSERT_EQ(EStream_createTee(nullptr, source->stream(), c.multiThreaded, &tee), 0);
    EStream *readers[2] = {};
    ASSERT_EQ(EStream_createEStreamFromTee(tee, &readers[0]), 0);
    ASSERT_EQ(EStream_createEStreamFromTee(tee, &readers[1]), 0);
    EXPECT_EQ(readers[0]->length, 1000);
    // The model the readers are checked against: one expected position per reader, changed by that
    // reader's own steps alone.
    size_t expectedPos[2] = {0, 0};
    for (const TeeStep &step : c.steps) {
      EStream *r = readers[step.reader];
      if (step.op == 'd') {
        EStream_destroyTee(tee);
        // Cleared so that the destroy at the end of the case gets null, which it must accept,
        // instead of freeing the handle twice.
        tee = nullptr;
      } else if (step.op == 's') {
        ASSERT_EQ(EStream_seek(r, step.n), 0);
        expectedPos[step.reader] = static_cast<size_t>(step.n);
      } else {
        size_t at = expectedPos[step.reader];
        // substr clips at the end of the text, so a step may ask for too much: at 500 a read of
        // 600 expects 500 bytes. The position therefore advances by the size of this string and
        // not by the count in the step.
        std::string want = text.substr(at, static_cast<size_t>(step.n));
        EXPECT_EQ(take(r, static_cast<size_t>(step.n)), want) << "reader " << step.reader;
        expectedPos[step.reader] = at + want.size();
        EXPECT_EQ(positionOf(r), expectedPos[step.reader]);
      }
    }
    EStream_destroy(readers[0]);
    EStream_destroy(readers[1]);
    EStream_destroyTee(tee);
  }
}

TEST(EStreamTee, ReadersOnSeveralThreads) {
  const std::string text = counting(50000);
  EStream *source = EStream_fromMemory(text.data(), text.size());
  EStream_Tee *tee = nullptr;
  ASSERT_EQ(EStream_createTee(nullptr, source, 1, &tee), 0);
  // Sized before the threads start, so the vector does not reallocate and each thread writes to an
  // element of its own without a lock.
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    EStream *r = nullptr;
    // Readers are created on this thread, because the tee handle is destroyed right after the
    // loop, when a new thread might not have run yet.
    ASSERT_EQ(EStream_createEStreamFromTee(tee, &r), 0);
    // r and i are captured by value as they change or vanish with each pass of the loop.
    threads.emplace_back([r, &seen, i] {
      seen[i] = drain(r);
      EStream_destroy(r);
    });
  }
  // The threads may still be reading here. The readers keep the shared source alive, so the handle
  // need not wait for them.
  EStream_destroyTee(tee);
  for (auto &t : threads) t.join();
  for (const std::string &s : seen) EXPECT_TRUE(s == text);
}

TEST(EStreamTee, ASourceErrorReachesTheReader) {
  auto *source = new ChunkStream("abcdef", 2);
  source->base.destroy = [](EStream *s) { delete reinterpret_cast<ChunkStream *>(s); };
  EStream_Tee *tee = nullptr;
  ASSERT_EQ(EStream_createTee(nullptr, source->stream(), 0, &tee), 0);
  EStream *r = nullptr;
  ASSERT_EQ(EStream_createEStreamFromTee(tee, &r), 0);
  EXPECT_EQ(take(r, 2), "ab");
  // Just the first chunk has come through so far, so the next fill meets this error. The drain
  // then looks like a plain end of data, and the code can be told apart only through
  // EStream_lastError.
  source->failWith = 785;
  EXPECT_EQ(drain(r), "");
  EXPECT_EQ(EStream_lastError(r), 785);
  EStream_destroyTee(tee);
  EStream_destroy(r);
}

// ---- bufferable streams ----

struct BufStep {
  size_t request;  // 0: read `consume` bytes one by one instead
  // For a request, how many of the offered bytes are then used up; fewer than requested leaves
  // unread bytes for the next step.
  size_t consume;
};

struct BufCase {
  const char *name;
  size_t size;
  size_t chunk;
  std::vector<BufStep> steps;
};

TEST(EStreamBufferable, Cases) {
  // In the last case the first request joins bytes 0 to 14 out of chunks of 10 and uses 5. The
  // next one wants 25 from position 5, so the leftover bytes have to be kept and joined with new
  // ones.
  const BufCase cases[] = {
      {"a request the window already holds", 100, 32, {{8, 8}, {8, 8}}},
      {"ten bytes at four before a window's end", 100, 16, {{0, 12}, {10, 10}, {0, 20}}},
      {"requests that cross several windows", 200, 5, {{23, 3}, {40, 40}, {6, 6}}},
      {"a request near the end gets what remains", 30, 7, {{0, 22}, {20, 8}, {1, 0}}},
      {"a request on an empty window shares the source's", 64, 32, {{0, 32}, {16, 16}}},
      {"unread own bytes move to the start", 90, 10, {{15, 5}, {25, 25}, {0, 10}, {30, 30}}},
  };
  for (const BufCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = counting(c.size);
    ChunkStream source(text, c.chunk);
    EStream *s = EStream_createBufferable(source.stream(), 0);
    ASSERT_NE(s, nullptr);
    size_t pos = 0;
    for (const BufStep &step : c.steps) {
      if (step.request == 0) {
        EXPECT_EQ(take(s, step.consume), text.substr(pos, step.consume));
        pos += step.consume;
      } else {
        size_t got = EStream_Bufferable_requestInternal(s, step.request);
        size_t rest = text.size() - pos;
        // A request may offer more than was asked for, but it may offer less only when the source
        // runs out: at 22 of 30 bytes, a request for 20 gets 8.
        EXPECT_GE(got, std::min(step.request, rest));
        ASSERT_LE(got, rest);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->cur), got), text.substr(pos, got));
        // A request only makes the bytes available in one piece; the caller consumes them by
        // moving cur.
        s->cur += step.consume;
        pos += step.consume;
      }
      EXPECT_EQ(positionOf(s), pos);
    }
    EXPECT_EQ(drain(s), text.substr(pos));
    EStream_destroy(s);
    // The source learnt how far the reader went.
    EXPECT_EQ(positionOf(source.stream()), text.size());
  }
}

TEST(EStreamBufferable, SeeksErrorsAndOwnership) {
  ChunkStream source(counting(50), 6);
  EStream *s = EStream_createBufferable(source.stream(), 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(EStream_Bufferable_requestInternal(s, 20), 20u);
  ASSERT_EQ(EStream_seek(s, 3), 0);
  EXPECT_EQ(take(s, 4), counting(50).substr(3, 4));
  source.failWith = 786;
  // Emptying the window forces the next request to go to the source, where it meets the error and
  // returns 0 bytes.
  s->cur = s->end;
  EXPECT_EQ(EStream_Bufferable_requestInternal(s, 30), 0u);
  EXPECT_EQ(EStream_lastError(s), 786);
  EStream_destroy(s);

  ChunkStream unseekable("abc", 1, false);
  s = EStream_createBufferable(unseekable.stream(), 0);
  // Refused even though 0 is where the stream already stands.
  EXPECT_EQ(EStream_seek(s, 0), EStream_Err_CannotSeek);
  EStream_destroy(s);

  // With destroySource the source goes with the stream.
  std::string text = "xyz";
  s = EStream_createBufferable(EStream_fromMemory(text.data(), text.size()), 1);
  EXPECT_EQ(drain(s), "xyz");
  EStream_destroy(s);
}

// ---- byte queue ----

TEST(EStreamByteQueue, SyncPointsAnswerAgainOnce) {
  EStream *q = nullptr;
  ASSERT_EQ(EStream_createByteQueue(nullptr, &q), 0);
  // The last argument of 1 makes the queue copy the bytes. With 0, as below, it keeps the pointer,
  // so that array must outlive its use in the queue.
  ASSERT_EQ(ByteQueue_queueBytes(q, "abc", 3, 1), 0);
  ASSERT_EQ(ByteQueue_queueSyncPoint(q), 0);
  static const char kBorrowed[] = "de";
  ASSERT_EQ(ByteQueue_queueBytes(q, kBorrowed, 2, 0), 0);
  EStream_QueueCounters counters{};
  ASSERT_EQ(EStream_meta(q, EStream_Meta_Counters, &counters), 0);
  // Both counters cover the 3 + 2 queued bytes, although a sync point lies between them.
  EXPECT_EQ(counters.sinceSync, 5u);
  EXPECT_EQ(counters.unread, 5u);
  EXPECT_EQ(take(q, 3), "abc");
  // The sync point is reported once and uses up no byte, so the next call delivers 'd'. Passing it
  // sets sinceSync back to 0, while unread keeps the 2 bytes still queued.
  EXPECT_EQ(EStream_getByte(q), EStream_Again);
  ASSERT_EQ(EStream_meta(q, EStream_Meta_Counters, &counters), 0);
  EXPECT_EQ(counters.sinceSync, 0u);
  EXPECT_EQ(counters.unread, 2u);
  EXPECT_EQ(EStream_getByte(q), 'd');
  EXPECT_EQ(reinterpret_cast<const char *>(q->cur), kBorrowed + 1);  // borrowed, not copied
  EXPECT_EQ(EStream_getByte(q), 'e');
  EXPECT_EQ(EStream_getByte(q), EStream_End);
  EXPECT_EQ(EStream_seek(q, 0), EStream_Err_OutOfRange);
  EXPECT_EQ(q->length, 0);
  EXPECT_EQ(EStream_meta(q, EStream_Meta_Position, nullptr), EStream_Err_UnknownMeta);
  EStream_destroy(q);
}

TEST(EStreamByteQueue, ABlockingFillPassesOverSyncPoints) {
  EStream *q = nullptr;
  ASSERT_EQ(EStream_createByteQueue(nullptr, &q), 0);
  ASSERT_EQ(ByteQueue_queueSyncPoint(q), 0);
  ASSERT_EQ(ByteQueue_queueSyncPoint(q), 0);
  ASSERT_EQ(ByteQueue_queueBytes(q, "xy", 2, 1), 0);
  // A nonblocking fill stops at the first sync point. The blocking one below skips the second and
  // returns the two bytes behind it.
  EXPECT_EQ(EStream_fillBuffer(q, 1), EStream_Again);
  EXPECT_EQ(EStream_fillBuffer(q, 0), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(q->cur), 2), "xy");
  q->cur = q->end;
  // On an empty queue even the blocking fill returns 0 at once instead of waiting for a producer.
  EXPECT_EQ(EStream_fillBuffer(q, 0), 0);
  EStream_destroy(q);
}

TEST(EStreamByteQueue, TheWaitingConsumerIsToldOfNewBytes) {
  EStream *q = nullptr;
  ASSERT_EQ(EStream_createByteQueue(nullptr, &q), 0);
  int calls = 0;
  EStream_Notify notify{[](EStream *, void *user) { ++*static_cast<int *>(user); }, &calls};
  ASSERT_EQ(EStream_meta(q, EStream_Meta_SetNotify, &notify), 0);
  ASSERT_EQ(ByteQueue_queueBytes(q, "a", 1, 1), 0);  // the consumer starts out waiting
  // No second call is made here, since the first push already ended the waiting state and nothing
  // has been read to the end since.
  ASSERT_EQ(ByteQueue_queueBytes(q, "b", 1, 1), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(take(q, 2), "ab");
  EXPECT_EQ(EStream_getByte(q), EStream_End);  // empty: waiting again
  ASSERT_EQ(ByteQueue_queueBytes(q, "c", 1, 1), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ByteQueue_queueBytes(q, "", 0, 1), 0);
  EXPECT_EQ(calls, 2);
  EStream_destroy(q);
}

TEST(EStreamByteQueue, DroppingAndGrowing) {
  EStream *q = nullptr;
  ASSERT_EQ(EStream_createByteQueue(nullptr, &q), 0);
  std::string expected;
  for (int i = 0; i < 40; ++i) {  // the ring grows from 4 items several times
    std::string piece = std::to_string(i) + ",";
    // The bytes must be copied, as piece is gone after each pass.
    ASSERT_EQ(ByteQueue_queueBytes(q, piece.data(), piece.size(), 1), 0);
    // The sync point falls after "9,", so the expected remainder begins with "10,".
    if (i == 9) {
      ASSERT_EQ(ByteQueue_queueSyncPoint(q), 0);
    }
    if (i >= 10) expected += piece;
  }
  // Stops in the middle of the first item, so the drop has to discard a partly read item along
  // with the whole ones after it.
  EXPECT_EQ(take(q, 1), "0");
  ASSERT_EQ(EStream_meta(q, EStream_Meta_DropToSync, nullptr), 0);
  EXPECT_EQ(drain(q), expected);
  ASSERT_EQ(ByteQueue_queueBytes(q, "zz", 2, 1), 0);
  ASSERT_EQ(EStream_meta(q, EStream_Meta_DropAll, nullptr), 0);
  EStream_QueueCounters counters{};
  ASSERT_EQ(EStream_meta(q, EStream_Meta_Counters, &counters), 0);
  EXPECT_EQ(counters.unread, 0u);
  EXPECT_EQ(EStream_getByte(q), EStream_End);
  EStream_destroy(q);
}

TEST(EStreamByteQueue, AProducerThreadFeedsTheConsumer) {
  EStream *q = nullptr;
  ASSERT_EQ(EStream_createByteQueue(nullptr, &q), 0);
  const std::string text = counting(20000);
  std::thread producer([&] {
    // 20000 divides evenly by 500, so the fixed length in the 40 pushes does not run past the
    // text.
    for (size_t at = 0; at < text.size(); at += 500) {
      ByteQueue_queueBytes(q, text.data() + at, 500, 1);
      ByteQueue_queueSyncPoint(q);
    }
  });
  std::string got;
  // The loop counts bytes because EStream_End may just mean that the queue is empty for now.
  // EStream_Again from the sync points falls through both branches and the read is tried again.
  while (got.size() < text.size()) {
    int c = EStream_getByte(q);
    if (c >= 0) {
      got.push_back(static_cast<char>(c));
    } else if (c == EStream_End) {
      std::this_thread::yield();  // the producer has not caught up
    }
  }
  // The last byte can arrive before the producer has queued its final sync point, so the queue may
  // be destroyed only after the join.
  producer.join();
  EXPECT_TRUE(got == text);
  EStream_destroy(q);
}

}  // namespace
