// The JPEG metadata reader over hand-made APP segments (read through a memory source with tell and seek),
// and through the decoder: orientation as exiftool writes it, resolutions, and thumbnails.
#include <unistd.h>

#include "image/jpeg.h"
#include "image/jpeg_meta.h"
#include "jpeg_test_support.h"

namespace {

using jpeg_test::compress;
using jpeg_test::haveTool;
using jpeg_test::Options;
using jpeg_test::pattern;
using jpeg_test::run;

// ---- Hand-made segments ----

// Big-endian writers.
void be16(std::string &s, uint32_t v) {
  // The cast keeps only the low eight bits of each half, so a value above 0xFFFF silently loses
  // its upper part; be32 therefore masks and shifts before calling here.
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void be32(std::string &s, uint32_t v) {
  be16(s, v >> 16);
  be16(s, v & 0xFFFF);
}

// Each entry takes 12 bytes in the file: two 16-bit fields, then two 32-bit ones. The tests
// compute their offsets from that size, so an IFD of n entries is 2 + 12n + 4 bytes long.
struct Entry {
  uint32_t tag, type, count, value;  // a SHORT value sits in the field's first two bytes
};

// An IFD at the offset: its entries, then the next-IFD offset.
std::string ifd(const std::vector<Entry> &entries, uint32_t next = 0) {
  std::string s;
  be16(s, static_cast<uint32_t>(entries.size()));
  for (const Entry &e : entries) {
    be16(s, e.tag);
    be16(s, e.type);
    be32(s, e.count);
    // Only a single SHORT is left-aligned in the field. Everything else goes out as one 32-bit
    // number, which is either a LONG itself or the offset of data stored elsewhere.
    if (e.type == 3 && e.count == 1) {
      be16(s, e.value);
      be16(s, 0);
    } else {
      be32(s, e.value);
    }
  }
  be32(s, next);
  return s;
}

// An APP1 payload: "Exif\0\0", a big-endian TIFF header whose IFD0 sits at 8, then the IFD0 and more data
// placed at the offsets the entries name.
std::string exif(const std::string &tiffAfterHeader) {
  // The explicit length keeps the two NUL bytes; built from the bare literal, the string would end
  // after "Exif".
  std::string s("Exif\0\0", 6);
  s += "MM";
  be16(s, 42);
  // Offsets count from the "MM", not from the start of the payload. The header is 2 + 2 + 4 bytes,
  // so whatever is passed in lands at offset 8.
  be32(s, 8);
  return s + tiffAfterHeader;
}

// A memory source with tell and seek, as the decoder's.
struct MemorySource {
  // Must stay the first member: memoryOf casts cinfo->src, which points at mgr.pub, straight back
  // to the whole MemorySource.
  Jpeg_SourceMgr mgr;
  // Borrowed, not copied: the string has to outlive every read and query made through this source.
  const std::string *bytes;
  size_t position;  // of the byte after the piece handed out
};

// A made-up end-of-image marker, handed out once the bytes are used up. Its address also serves as
// a sign: skip and tellOf compare against it to know that the buffer is not part of the file.
const JOCTET kEoi[2] = {0xFF, JPEG_EOI};

MemorySource *memoryOf(j_decompress_ptr cinfo) { return reinterpret_cast<MemorySource *>(cinfo->src); }

void initSource(j_decompress_ptr) {}
// Hands out everything from position to the end in one piece. A further call finds position at the
// end, or beyond it after a far seek, and supplies the end marker instead of failing.
boolean fill(j_decompress_ptr cinfo) {
  MemorySource *m = memoryOf(cinfo);
  if (m->position >= m->bytes->size()) {
    m->mgr.pub.next_input_byte = kEoi;
    m->mgr.pub.bytes_in_buffer = 2;
    return TRUE;
  }
  m->mgr.pub.next_input_byte = reinterpret_cast<const JOCTET *>(m->bytes->data()) + m->position;
  m->mgr.pub.bytes_in_buffer = m->bytes->size() - m->position;
  m->position = m->bytes->size();
  return TRUE;
}
// A skip may start with an empty buffer, since tellOf and seekTo both clear it. The loop then
// subtracts nothing, refills from position and carries on from there.
void skip(j_decompress_ptr cinfo, long n) {
  jpeg_source_mgr *src = cinfo->src;
  while (n > static_cast<long>(src->bytes_in_buffer)) {
    n -= static_cast<long>(src->bytes_in_buffer);
    src->bytes_in_buffer = 0;
    fill(cinfo);
    // At the end of the data the rest of the skip is dropped and the end marker stays unread, so
    // the library meets it next. Without this return, a long skip would eat the marker again and
    // again.
    if (src->next_input_byte == kEoi) return;
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= static_cast<size_t>(n);
}
void term(j_decompress_ptr) {}
uint32_t tellOf(j_decompress_ptr cinfo) {
  MemorySource *m = memoryOf(cinfo);
  // The bytes of the made-up end marker are not in the file, so they must not be subtracted from
  // position.
  const size_t left = m->mgr.pub.next_input_byte == kEoi ? 0 : m->mgr.pub.bytes_in_buffer;
  // position lies after the piece handed out, so the unread part is taken off: with 100 bytes
  // handed out and 30 unread, the answer is 70. Emptying the buffer makes the next read refill
  // from 70, which keeps position and buffer in step.
  m->position -= left;
  m->mgr.pub.bytes_in_buffer = 0;
  return static_cast<uint32_t>(m->position);
}
void seekTo(j_decompress_ptr cinfo, uint32_t p) {
  MemorySource *m = memoryOf(cinfo);
  // No range check is needed here, because fill treats a position past the end as the end of data.
  // Clearing the buffer forces that refill; otherwise the old bytes would still be read.
  m->position = p;
  m->mgr.pub.bytes_in_buffer = 0;
}
uint32_t lengthOf(j_decompress_ptr cinfo) { return static_cast<uint32_t>(memoryOf(cinfo)->bytes->size()); }

// After readHeader, cinfo.src points into this same object, so a Reader must not be copied or
// moved before finish.
struct Reader {
  Jpeg_ErrorMgr err;
  jpeg_decompress_struct cinfo;
  MemorySource source;
};

// Reads the header with the reader installed; false when the library jumped out.
bool readHeader(Reader *r, const std::string &bytes) {
  // Armed before the first library call, because library errors come back here by longjmp. The
  // jump point is valid only until this function returns, which is why query sets its own.
  if (setjmp(r->err.jump) != 0) return false;
  Jpeg_createDecompress(&r->cinfo, &r->err);
  r->source = MemorySource{{{nullptr, 0, initSource, fill, skip, jpeg_resync_to_restart, term}, tellOf, seekTo,
                            lengthOf},
                           &bytes,
                           0};
  r->cinfo.src = &r->source.mgr.pub;
  // Installed before the header is read, since the library comes across the APP markers during
  // jpeg_read_header.
  if (Jpeg_MetaData_installHandler(&r->cinfo) != 0) return false;
  jpeg_read_header(&r->cinfo, TRUE);
  return true;
}

// Queries under a jump point too: they read through the source.
bool query(Reader *r, Jpeg_MetaData_Query *q, size_t n, long *result) {
  // After a jump *result is left as the caller set it, so it means something only when this
  // returns true.
  if (setjmp(r->err.jump) != 0) return false;
  *result = Jpeg_MetaData_get(&r->cinfo, q, n);
  return true;
}

// The handler goes first because its removal still needs a live cinfo.
void finish(Reader *r) {
  Jpeg_MetaData_removeHandler(&r->cinfo);
  jpeg_destroy_decompress(&r->cinfo);
}

// Makes a 16 x 16 picture carrying the given markers. The defaults write a JFIF header with unit
// 0, which states an aspect ratio and no real resolution.
std::string withMarkers(std::vector<std::pair<int, std::string>> markers, bool jfif = true, int unit = 0,
                        int density = 1) {
  Options o;
  o.writeJfif = jfif;
  o.densityUnit = unit;
  o.density = density;
  o.markers = std::move(markers);
  return compress(pattern(16, 16), o);
}

// One summary or EXIF query of a file: found and the 32-bit value (or the size for arrays).
struct Answer {
  bool found;
  int32_t value;
};

// Every call parses the file afresh, so answers cannot depend on earlier queries.
Answer ask(const std::string &bytes, int32_t group, int32_t item) {
  Reader r{};
  Answer a{false, 0};
  if (!readHeader(&r, bytes)) {
    ADD_FAILURE() << "header";
    jpeg_destroy_decompress(&r.cinfo);
    return a;
  }
  // Zeroed so that an item that isn't there compares equal to the {false, 0} the tables expect.
  uint32_t value[4] = {0, 0, 0, 0};
  Jpeg_MetaData_Query q{group, item, sizeof value, value};
  long result = 0;
  EXPECT_TRUE(query(&r, &q, 1, &result));
  // A missing item is not an error: the call still returns 0, and only the size set to 0 tells
  // that nothing was found.
  a.found = result == 0 && q.size != 0;
  // EXIF answers are taken as 16 bits, which fits the SHORT orientation tag asked for here. A LONG
  // tag would be cut, so such tags are queried directly instead.
  if (group == Jpeg_MetaData_Group_Exif) {
    uint16_t shortValue;
    std::memcpy(&shortValue, value, 2);
    a.value = static_cast<int32_t>(shortValue);
  } else {
    std::memcpy(&a.value, value, 4);
  }
  finish(&r);
  return a;
}

TEST(JpegMetaData, ResolutionsComeFromExifThenPhotoshopThenJfif) {
  auto exifResolution = [](uint32_t unit) {
    // IFD0 at 8 with three entries (2 + 36 + 4 bytes), the rational right after it at 50.
    std::string t = ifd({{282, 5, 1, 50}, {283, 5, 1, 50}, {296, 3, 1, unit}});
    // One rational, 72/1, serves both the horizontal and the vertical entry, as both name offset
    // 50.
    be32(t, 72);
    be32(t, 1);
    return exif(t);
  };
  // Item 0 is the resolution and item 2 its unit. The summary has its own numbering for units:
  // EXIF's 2, 3 and 1 come out as 1, 2 and 3.
  struct Case {
    const char *name;
    std::string bytes;
    int32_t item;
    Answer want;
  } cases[] = {
      {"JFIF 300 per inch", withMarkers({}, true, 1, 300), 0, {true, 300}},
      {"JFIF unit", withMarkers({}, true, 1, 300), 2, {true, 1}},
      {"JFIF aspect ratio only", withMarkers({}, true, 0, 1), 2, {true, 0}},
      {"EXIF before JFIF", withMarkers({{JPEG_APP0 + 1, exifResolution(2)}}, true, 1, 300), 0, {true, 72}},
      {"EXIF inch is unit 1", withMarkers({{JPEG_APP0 + 1, exifResolution(2)}}), 2, {true, 1}},
      {"EXIF centimetre is unit 2", withMarkers({{JPEG_APP0 + 1, exifResolution(3)}}), 2, {true, 2}},
      {"EXIF no unit is unit 3", withMarkers({{JPEG_APP0 + 1, exifResolution(1)}}), 2, {true, 3}},
      {"nothing at all", withMarkers({}, false), 0, {false, 0}},
  };
  for (const Case &c : cases) {
    const Answer a = ask(c.bytes, Jpeg_MetaData_Group_Summary, c.item);
    EXPECT_EQ(a.found, c.want.found) << c.name;
    EXPECT_EQ(a.value, c.want.value) << c.name;
  }
}

TEST(JpegMetaData, TagsAreFoundThroughTheExifIfdAndChainsEnd) {
  // Tag 34665 is the pointer to the Exif IFD. An IFD with one entry is 18 bytes, so IFDs laid end
  // to end start at 8, 26 and 44.
  const uint32_t orientation = Jpeg_Exif_Orientation;
  // IFD0 at 8: one entry pointing at an Exif IFD at 26 (8 + 2 + 12 + 4).
  const std::string inExifIfd = exif(ifd({{34665, 4, 1, 26}}) + ifd({{orientation, 3, 1, 6}}));
  // The Exif IFD pointer names IFD0 itself.
  const std::string selfLoop = exif(ifd({{34665, 4, 1, 8}}));
  // IFD0 → IFD A at 26 → IFD B at 44 → back to A.
  const std::string longLoop = exif(ifd({{34665, 4, 1, 26}}) + ifd({{34665, 4, 1, 44}}) + ifd({{34665, 4, 1, 26}}));
  // An offset past the data leaves the IFD absent.
  const std::string pastEnd = exif(ifd({{34665, 4, 1, 60000}}));
  struct Case {
    const char *name;
    std::string app1;
    Answer want;
  } cases[] = {
      {"in the Exif IFD", inExifIfd, {true, 6}},
      {"in IFD0", exif(ifd({{orientation, 3, 1, 3}})), {true, 3}},
      {"pointer to IFD0 itself", selfLoop, {false, 0}},
      {"a longer chain back", longLoop, {false, 0}},
      {"pointer past the data", pastEnd, {false, 0}},
      {"IFD0 past the data", std::string("Exif\0\0MM\0\x2A\0\0\xFF\xF0", 14) + std::string(8, '\0'), {false, 0}},
  };
  // For the two loops the test is also that ask returns at all: a reader that followed the
  // pointers without a limit would hang here.
  for (const Case &c : cases) {
    const Answer a = ask(withMarkers({{JPEG_APP0 + 1, c.app1}}), Jpeg_MetaData_Group_Exif, orientation);
    EXPECT_EQ(a.found, c.want.found) << c.name;
    EXPECT_EQ(a.value, c.want.value) << c.name;
  }
}

TEST(JpegMetaData, ValuesAreReadFromTheEntryOrThroughTheirOffset) {
  // A LONG tag of 10 values at 26 (after IFD0's two entries... placed past them), and a 3-character ASCII tag
  // held in the entry itself.
  std::string t = ifd({{700, 4, 10, 8 + 2 + 24 + 4}, {701, 2, 4, 0}});
  // The ten values start at 38, counted from the TIFF header: 8 for the header, 2 for the count,
  // 24 for two entries and 4 for the next-IFD offset.
  for (uint32_t i = 0; i < 10; ++i) be32(t, 100 + i);
  const std::string file = withMarkers({{JPEG_APP0 + 1, exif(t)}});
  // "abc\0" sits in the field's four bytes: patch them in.
  std::string bytes = file;
  // Looks for the entry by its first eight bytes: tag 701 (0x02BD), type 2, count 4. The value
  // field follows directly, and replacing four bytes with four leaves the segment length correct.
  const size_t field = bytes.find(std::string("\x02\xBD\x00\x02\x00\x00\x00\x04", 8));
  ASSERT_NE(field, std::string::npos);
  bytes.replace(field + 8, 4, std::string("abc\0", 4));

  Reader r{};
  ASSERT_TRUE(readHeader(&r, bytes));
  uint32_t values[4] = {};
  char text[8] = {};
  // size goes in as the buffer's room in bytes and comes back as a number of values: 16 bytes hold
  // 4 of the ten LONGs, so 4 returns and the rest is left out.
  Jpeg_MetaData_Query q[] = {{Jpeg_MetaData_Group_Exif, 700, sizeof values, values},
                             {Jpeg_MetaData_Group_Exif, 701, sizeof text, text},
                             {Jpeg_MetaData_Group_Exif, 702, 4, values}};
  long result = -1;
  ASSERT_TRUE(query(&r, q, 3, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(q[0].size, 4u);
  EXPECT_EQ(values[0], 100u);
  EXPECT_EQ(values[3], 103u);
  EXPECT_STREQ(text, "abc");
  // The absent tag 702 shares the buffer of the first query, so the checks on values also show
  // that it wrote nothing there.
  EXPECT_EQ(q[2].size, 0u);
  // Without a buffer the count comes back.
  Jpeg_MetaData_Query sizeOnly{Jpeg_MetaData_Group_Exif, 700, 0, nullptr};
  ASSERT_TRUE(query(&r, &sizeOnly, 1, &result));
  // Ten values, not 40 bytes: a caller has to multiply by the size of the type to allocate a
  // buffer.
  EXPECT_EQ(sizeOnly.size, 10u);
  finish(&r);
}

TEST(JpegMetaData, ShortExifSegmentsAndForeignHeadersAreSkipped) {
  // "18 bytes" counts the segment's own two length bytes along with the 16 of payload. In the
  // byte-order case a valid orientation entry follows, so only the "XX" can be the reason it isn't
  // found.
  struct Case {
    const char *name;
    std::string app1;
  } cases[] = {
      {"18 bytes", std::string("Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0", 16)},
      {"not Exif", std::string("http://ns.example/\0", 19) + std::string(40, 'x')},
      {"bad byte order", std::string("Exif\0\0XX\0\x2A\0\0\0\x08", 14) + ifd({{274, 3, 1, 6}})},
  };
  for (const Case &c : cases) {
    const std::string bytes = withMarkers({{JPEG_APP0 + 1, c.app1}});
    EXPECT_FALSE(ask(bytes, Jpeg_MetaData_Group_Exif, 274).found) << c.name;
    // The picture behind still reads.
    Reader r{};
    EXPECT_TRUE(readHeader(&r, bytes)) << c.name;
    EXPECT_EQ(r.cinfo.image_width, 16u) << c.name;
    finish(&r);
  }
}

TEST(JpegMetaData, PhotoshopResolutionAndThumbnails) {
  // Resource 1005: 150 dpi in 16.16, unit 1, then the vertical one.
  std::string ps("Photoshop 3.0\0", 14);
  ps += "8BIM";
  be16(ps, 1005);
  // Two zero bytes: the name's length byte, and the pad that makes the name field even.
  be16(ps, 0);  // empty name, padded
  // The 16 bytes are two halves of 4 + 2 + 2: a fixed-point resolution, its unit and a display
  // unit.
  be32(ps, 16);
  be32(ps, 150u << 16);
  be16(ps, 1);
  be16(ps, 1);
  be32(ps, 150u << 16);
  be16(ps, 1);
  be16(ps, 1);
  // A JFXX thumbnail of 8 x 6.
  const std::string thumb = compress(pattern(8, 6));
  // Extension code 0x10 says that the thumbnail is stored as a JPEG stream of its own.
  std::string jfxx("JFXX\0\x10", 6);
  jfxx += thumb;
  // JFIF is switched off so that the 150 can only come from the Photoshop resource.
  const std::string bytes = withMarkers({{JPEG_APP0 + 13, ps}, {JPEG_APP0, jfxx}}, false);
  EXPECT_EQ(ask(bytes, Jpeg_MetaData_Group_Summary, 0).value, 150);
  EXPECT_EQ(ask(bytes, Jpeg_MetaData_Group_Photoshop, 2).value, 1);
  EXPECT_EQ(ask(bytes, Jpeg_MetaData_Group_Summary, 3).value, 8);
  EXPECT_EQ(ask(bytes, Jpeg_MetaData_Group_Summary, 4).value, 6);
  EXPECT_EQ(ask(bytes, Jpeg_MetaData_Group_Summary, 6).value, Jpeg_MetaData_Thumbnail_Rgb);
  const Answer position = ask(bytes, Jpeg_MetaData_Group_Summary, 5);
  ASSERT_TRUE(position.found);
  // The position counts from the start of the file, not of the segment: the whole thumbnail has to
  // be found there byte for byte.
  EXPECT_EQ(bytes.compare(static_cast<size_t>(position.value), thumb.size(), thumb), 0);

  // The enumeration visits the summary, Photoshop and JFIF groups in turn.
  Reader r{};
  ASSERT_TRUE(readHeader(&r, bytes));
  Jpeg_MetaData_Enumerator *e = nullptr;
  ASSERT_EQ(Jpeg_MetaData_Enum_start(&r.cinfo, &e), 0);
  std::vector<int32_t> groups;
  Jpeg_MetaData_Query q{};
  // The limit of 40 keeps an enumeration that never ends from hanging the test. The position is
  // kept with cinfo, as getNext isn't given the enumerator.
  for (int i = 0; i < 40 && Jpeg_MetaData_Enum_getNext(&r.cinfo, &q) == 0; ++i) groups.push_back(q.group);
  EXPECT_EQ(Jpeg_MetaData_Enum_end(&r.cinfo, e), 0);
  EXPECT_EQ(groups, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 3, 3, 3, 1, 1, 1}));
  finish(&r);
}

TEST(JpegMetaData, BadArgumentsAndMissingRecords) {
  EXPECT_EQ(Jpeg_MetaData_installHandler(nullptr), 16);
  EXPECT_EQ(Jpeg_MetaData_removeHandler(nullptr), 16);
  // Zeroed and with no handler installed, so the calls below have no record to work on and must
  // report that rather than crash.
  jpeg_decompress_struct bare{};
  EXPECT_EQ(Jpeg_MetaData_setUserData(&bare, nullptr), 16);
  EXPECT_EQ(Jpeg_MetaData_getUserData(&bare), nullptr);
  Jpeg_MetaData_Query q{};
  EXPECT_EQ(Jpeg_MetaData_get(&bare, &q, 1), 16);
}

// ---- Through the decoder ----

class JpegMetaImageTest : public image_test::ImageTest {
 protected:
  // The process id keeps test processes running at the same time from writing each other's files.
  std::string temp(const std::string &name) { return path(std::to_string(getpid()) + "-" + name); }
  Image_Info infoOf(const std::string &file, uint32_t flags = 0, uint32_t *decoderFlags = nullptr,
                    int32_t *width = nullptr, int32_t *height = nullptr) {
    Image_Info info{};
    Image *image = imageOfFile(file, Image_Flag_Synchronous | Image_Flag_Recognise | flags);
    // A file that gives no image returns an all-zero info, which then fails the caller's
    // comparisons.
    if (image == nullptr) return info;
    EXPECT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    if (decoderFlags != nullptr) *decoderFlags = instanceOf(image)->decoderFlags;
    // Pixels are decoded only when a size is asked for, so the other callers check what the header
    // alone provides.
    if (width != nullptr || height != nullptr) {
      image_test::Decoded d = decode(image);
      EXPECT_EQ(d.err, 0);
      if (width != nullptr) *width = static_cast<int32_t>(d.width);
      if (height != nullptr) *height = static_cast<int32_t>(d.height);
    }
    Image_destroy(image);
    return info;
  }
};

TEST_F(JpegMetaImageTest, ExifOrientationsMapToEngineCodes) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "no exiftool";
  const std::string base = temp("orient.jpg");
  qz_test::writeFile(base, compress(pattern(24, 16)));
  // Indexed by the EXIF value less one: orientation 6, for example, must give want[5], which is 1.
  const uint8_t want[] = {0, 4, 2, 6, 5, 1, 7, 3};
  // One exiftool run writes all eight files.
  std::string args;
  for (int n = 1; n <= 8; ++n) {
    if (n > 1) args += "-execute\n";
    // An exiftool argument file holds one argument a line, and -execute separates the runs. The #
    // after the tag name makes exiftool take the raw number instead of a description.
    args += "-q\n-o\n" + temp("orient" + std::to_string(n) + ".jpg") + "\n-Orientation#=" + std::to_string(n) +
            "\n" + base + "\n";
  }
  const std::string argFile = temp("orient.args");
  qz_test::writeFile(argFile, args);
  ASSERT_TRUE(run("exiftool -@ '" + argFile + "'"));
  for (int n = 1; n <= 8; ++n)
    EXPECT_EQ(infoOf(temp("orient" + std::to_string(n) + ".jpg")).orientation, want[n - 1]) << n;
  // A file without the tag reads the same as one with orientation 1.
  EXPECT_EQ(infoOf(base).orientation, 0u);
}

TEST_F(JpegMetaImageTest, ResolutionsOfFiles) {
  Options jfif300;
  jfif300.densityUnit = 1;
  jfif300.density = 300;
  const std::string made300 = temp("jfif300.jpg");
  qz_test::writeFile(made300, compress(pattern(24, 16), jfif300));
  EXPECT_EQ(infoOf(made300).resolution, 300u);
  const std::string abstract = qz_test::corpusPath("image/poi--test-data_document_abstract1.jpg");
  if (access(abstract.c_str(), R_OK) == 0) {
    EXPECT_EQ(infoOf(abstract).resolution, 72u);
  }
  if (haveTool("exiftool")) {
    const std::string perCm = temp("percm.jpg");
    ASSERT_TRUE(run("exiftool -q -o '" + perCm + "' -XResolution=118 -YResolution=118 -ResolutionUnit=cm '" +
                    made300 + "'"));
    // 118 per centimetre times 2.54 is 299.72, and the fraction is dropped, not rounded.
    EXPECT_EQ(infoOf(perCm).resolution, 299u);
  }
}

TEST_F(JpegMetaImageTest, AnExifThumbnailIsDecodedWhenAThumbnailIsAsked) {
  const std::string file = qz_test::corpusPath("image/python-docx--tests_test_files_exif-420-dpi.jpg");
  if (access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
  uint32_t flags = 0;
  Image_Info info = infoOf(file, 0, &flags);
  EXPECT_EQ(info.width, 2048u);
  EXPECT_EQ(info.height, 1536u);
  EXPECT_EQ(info.resolution, 72u);
  EXPECT_NE(flags & Image_DecoderFlag_Decoder19, 0u);
  EXPECT_NE(flags & Image_DecoderFlag_Decoder17, 0u);
  // The checks above need only the corpus file; from here on the tools provide the reference.
  if (!haveTool("exiftool") || !haveTool("djpeg")) GTEST_SKIP() << "no exiftool or djpeg";
  std::string thumb, pnm;
  ASSERT_TRUE(run("exiftool -b -ThumbnailImage '" + file + "'", &thumb));
  const std::string thumbFile = temp("thumb.jpg");
  qz_test::writeFile(thumbFile, thumb);
  ASSERT_TRUE(run("djpeg '" + thumbFile + "'", &pnm));
  jpeg_test::Samples ref;
  ASSERT_TRUE(jpeg_test::parsePnm(pnm, &ref));
  int32_t w = 0, h = 0;
  uint32_t thumbFlags = 0;
  // Asking for width and height makes infoOf decode as well, so the reported size and the decoded
  // size are both held against djpeg's reading of the extracted thumbnail. Pixels are not
  // compared.
  Image_Info t = infoOf(file, Image_Flag_Thumbnail, &thumbFlags, &w, &h);
  EXPECT_EQ(t.width, ref.width);
  EXPECT_EQ(uint32_t(w), ref.width);
  EXPECT_EQ(uint32_t(h), ref.height);
  EXPECT_EQ(thumbFlags & Image_DecoderFlag_Decoder19, 0u);
}

TEST(JpegRules, SpacingRestorePointsAndResolution) {
  // Spacing has a floor of 8, which also catches negative values. Above it any number is kept, as
  // 9 shows: nothing is rounded to a multiple of 8.
  EXPECT_EQ(Image_Jpeg_spacing(5), 8);
  EXPECT_EQ(Image_Jpeg_spacing(-1), 8);
  EXPECT_EQ(Image_Jpeg_spacing(9), 9);
  EXPECT_EQ(Image_Jpeg_spacing(2048), 2048);
  // 6000 wide at spacing 2048: 3 per MCU row of 16; 1000 wide: a fraction of a row each.
  EXPECT_EQ(Image_Jpeg_restorePoints(6000, 4000, 2, 2048), 3u * 250u);
  // 800 lines make 50 MCU rows of 16, so 1000 x 50 = 50000 is divided by 2048 and rounded up to
  // 25.
  EXPECT_EQ(Image_Jpeg_restorePoints(1000, 800, 2, 2048), (1000u * 50u + 2047u) / 2048u);
  EXPECT_EQ(Image_Jpeg_resolution(1, 118, 118, 2), 299);
  EXPECT_EQ(Image_Jpeg_resolution(1, 300, 300, 1), 300);
  // A zero in either direction, a unit other than 1 or 2, or a first argument of 0 gives the
  // default of 72.
  EXPECT_EQ(Image_Jpeg_resolution(1, 300, 0, 1), 72);
  EXPECT_EQ(Image_Jpeg_resolution(1, 300, 300, 3), 72);
  EXPECT_EQ(Image_Jpeg_resolution(0, 300, 300, 1), 72);
}

}  // namespace
