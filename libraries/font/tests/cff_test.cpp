// CFF fonts: DICT operands and real numbers, the FontMatrix and design size, INDEXes, charsets, encodings
// and FDSelect; the Type 2 interpreter's widths, subroutine bias, hint masks and stack operators; built CID
// fonts; and the outlines of the system's CFF fonts against fontTools.
#include <cstring>
#include <filesystem>
#include <map>

#include "cff_builder.h"
#include "font/font_cff.h"
#include "font/font_cidcmap.h"
#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "outline_text.h"
#include "fs/estream.h"

using namespace font_test;

namespace {

// An EStream over a string that the test keeps alive.
struct MemStream {
  std::string bytes;
  EStream *s = nullptr;
  // The stream is made from the member after the move, not from the parameter: a short string
  // keeps its characters inside the object, so its address changes with the move. The destructor
  // destroys s, so a MemStream has one owner and is not to be copied.
  explicit MemStream(std::string b) : bytes(std::move(b)) { s = EStream_fromMemory(bytes.data(), bytes.size()); }
  ~MemStream() { EStream_destroy(s); }
};

// 64-bit FNV-1a: xor the byte in, then multiply, modulo 2^64. The bytes are taken as unsigned
// char, since a signed one above 0x7F would spread its sign bits over the whole hash. The dump
// that OutlinesMatchFontTools reads must hash the same text in the same way.
uint64_t fnv(const std::string &s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// A captured DICT: the operands of its first operator.
struct Capture {
  // Must stay the first member: captureHandler is handed a pointer to this CFF_Dict and casts it
  // back to the Capture around it.
  CFF_Dict dict;
  std::vector<CFF_Dict_Operand> operands;
  // -1 means nothing captured yet. Zero would not do, as 0 is itself a DICT operator.
  int32_t op = -1;
};
// Keeps the first operator and a copy of its operands, and passes over the later ones. Returning 0
// lets the processing go on, so an error further along in the bytes still reaches the caller.
long captureHandler(CFF_Dict *d) {
  auto *c = reinterpret_cast<Capture *>(d);
  if (c->op < 0) {
    c->op = d->op;
    c->operands.assign(d->operands, d->operands + d->operandCount);
  }
  return 0;
}

// The handler goes in between initialise and process, since process is what calls it. The stream
// ends with this function, so callers read the copied op and operands afterwards and leave c->dict
// alone.
long parseDict(const std::string &bytes, Capture *c) {
  MemStream m(bytes);
  CFF_Dict_initialise(&c->dict, m.s, 0, static_cast<uint32_t>(bytes.size()));
  c->dict.handler = captureHandler;
  return CFF_Dict_process(&c->dict);
}

// One case for each integer form and its limits. F7 00 is (247 - 247) * 256 + 0 + 108 = 108, FE FF
// is -(254 - 251) * 256 - 255 - 108 = -1131, and the one-byte form is the byte less 139, so 20
// gives 32 - 139 = -107. Strings that hold a zero byte give their length, or they would be cut
// there.
TEST(CffDict, OperandEncodings) {
  struct Case {
    std::string bytes;
    int32_t value;
  } cases[] = {{"\x8B", 0},
               {std::string("\xF7\x00", 2), 108},
               {std::string("\xFB\x00", 2), -108},
               {std::string("\x1C\x80\x00", 3), -32768},
               {"\x20", -107},
               {"\xF6", 107},
               {std::string("\x1D\x7F\xFF\xFF\xFF", 5), INT32_MAX},
               {"\xFE\xFF", -1131}};
  for (const Case &c : cases) {
    Capture cap;
    // Operands reach a handler only with the operator that follows them, so operator 13 is added
    // to close each case.
    ASSERT_EQ(parseDict(c.bytes + "\x0D", &cap), 0);
    ASSERT_EQ(cap.operands.size(), 1u);
    EXPECT_FALSE(cap.operands[0].isReal);
    EXPECT_EQ(cap.operands[0].value, c.value);
  }
}

// Each nibble is a digit or a sign: a is the point, b is E, c is E-, e is minus and f ends the
// number. So 1c 3f reads 1E-3 and e2 a2 5f reads -2.25. The refused cases have two points (1.5.3),
// two exponents (1E2E3) and a minus after a digit.
TEST(CffDict, RealNumbers) {
  struct Case {
    std::string nibbles;
    float value;
    long err;
  } cases[] = {{"\x1c\x3f", 0.001f, 0},
               {"\xe2\xa2\x5f", -2.25f, 0},
               {"\x0a\x14\x05\x41\xc3\xff", 0.140541e-3f, 0},
               {"\x1a\x5a\x3f", 0, CFF_Err_Real},
               {"\x1b\x2b\x3f", 0, CFF_Err_Real},
               {"\x1e\xff", 0, CFF_Err_Real},
               {"\x1b\x2f", 100.0f, 0}};
  for (const Case &c : cases) {
    Capture cap;
    long err = parseDict("\x1E" + c.nibbles + "\x0D", &cap);
    EXPECT_EQ(err, c.err) << c.value;
    // A refused number leaves no operand to look at, and an unexpected error has already been
    // reported above.
    if (c.err != 0 || err != 0) continue;
    ASSERT_EQ(cap.operands.size(), 1u);
    EXPECT_TRUE(cap.operands[0].isReal);
    EXPECT_FLOAT_EQ(CFF_Dict_operandValue(cap.operands[0]), c.value);
  }
}

// The operand stack holds 48: the 49th is refused, while exactly 48 pass.
TEST(CffDict, LimitsAndTruncation) {
  Capture cap;
  EXPECT_EQ(parseDict(std::string(49, '\x8B') + "\x0D", &cap), CFF_Err_DictOperands);
  Capture many;
  EXPECT_EQ(parseDict(std::string(48, '\x8B') + "\x0D", &many), 0);
  // Each string stops inside an item: 1C wants two more bytes, 1D four, F7 one, the escape 0C its
  // second byte, and the real 1E 12 never meets its closing f nibble.
  for (std::string cut : {std::string("\x1C\x01", 2), std::string("\x1D\x01\x02", 3), std::string("\xF7"),
                          std::string("\x0C"), std::string("\x1E\x12")}) {
    Capture c;
    EXPECT_EQ(parseDict(cut, &c), CFF_Err_DictEnds);
  }
}

// A Top DICT over bytes, processed.
struct TopResult {
  long err;
  int32_t designSize;
  float matrix[6];
  int hasMatrix;
};
// The values are read even when processing failed, as long as the Top DICT was created; if it was
// not, they stay at the zeros of r{}. All of them are copied out before the Top DICT and its
// stream go.
TopResult processTop(const std::string &bytes) {
  MemStream m(bytes);
  CFF_TopDict *t = nullptr;
  TopResult r{};
  r.err = CFF_TopDict_create(m.s, 0, static_cast<uint32_t>(bytes.size()), &t, 0);
  if (r.err == 0) r.err = CFF_TopDict_process(t);
  if (t != nullptr) {
    r.designSize = CFF_TopDict_getDesignSize(t);
    r.hasMatrix = CFF_TopDict_getTransformationMatrix(t, r.matrix);
  }
  CFF_TopDict_destroy(t);
  return r;
}

// The caller supplies the closing f nibble, and a second one as padding where the count of nibbles
// would be odd.
std::string realOf(const std::string &nibbles) { return "\x1E" + nibbles; }

// The design size is one over the first matrix element, and the matrix is then held multiplied by
// it: 1E-3 gives 1000 and 5E-4 gives 2000, both with a first element of 1. Operator 263 is the
// escaped pair 12 7, FontMatrix, and 8B is the operand 0.
TEST(CffTopDict, FontMatrixSetsTheDesignSize) {
  const std::string thousandth = realOf("\x1c\x3f"), half = realOf("\x5c\x4f");  // 1E-3, 5E-4
  struct Case {
    std::string matrix;
    int32_t designSize;
    float a;
  } cases[] = {{thousandth + "\x8B\x8B" + thousandth + "\x8B\x8B", 1000, 1.0f},
               {half + "\x8B\x8B" + half + "\x8B\x8B", 2000, 1.0f},
               {thousandth + "\x8B\x8B" + half + "\x8B\x8B", 1000, 1.0f}};
  for (const Case &c : cases) {
    TopResult r = processTop(c.matrix + cffOp(263));
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.designSize, c.designSize);
    EXPECT_TRUE(r.hasMatrix);
    EXPECT_FLOAT_EQ(r.matrix[0], c.a);
    EXPECT_FLOAT_EQ(r.matrix[1], 0.0f);
  }
  // Only the first element sets the size: with 1E-3 and 5E-4 it is 1000, so the fourth element
  // becomes 0.0005 * 1000 = 0.5.
  TopResult third = processTop(thousandth + "\x8B\x8B" + half + "\x8B\x8B" + cffOp(263));
  EXPECT_FLOAT_EQ(third.matrix[3], 0.5f);
  // Other operand counts are passed over; without a FontMatrix the design size stays 1000.
  TopResult five = processTop(thousandth + "\x8B\x8B" + thousandth + "\x8B" + cffOp(263));
  EXPECT_EQ(five.err, 0);
  EXPECT_EQ(five.designSize, 1000);
  EXPECT_FALSE(five.hasMatrix);
}

TEST(CffTopDict, HugeRealsInTheFontMatrix) {
  // A thousand digits overflow every float: the matrix holds infinities and NaNs, which must not trap.
  std::string huge = realOf(std::string(1000, '\x11') + "\xff");
  // Each 0x11 byte holds two digits, so every operand is a run of 2000 ones. No usable size comes
  // from an infinite element, and the design size keeps its default of 1000.
  TopResult r = processTop(huge + huge + huge + huge + huge + huge + cffOp(263));
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.designSize, 1000);
  // The same reals in a whole font, so that the matrix is also applied to points when the glyph is
  // drawn. Only success is checked, since no coordinate has a meaningful value here.
  CffSpec spec;
  spec.topOps = huge + "\x8B\x8B" + huge + "\x8B\x8B" + cffOp(263);
  spec.charStrings = {cs({10, 10}, 21) + cs({5, 5}, 5) + cs({}, 14)};
  MemStream m(buildCff(spec));
  CFF *cff = nullptr;
  ASSERT_EQ(CFF_create(m.s, &cff), 0);
  ASSERT_EQ(CFF_loadTable(cff), 0);
  Font_Outline *o = nullptr;
  EXPECT_EQ(CFF_getOutline(cff, 0, &o), 0);
  Font_Outline_destroy(o);
  CFF_destroy(cff);
}

// In order: an operator a Top DICT does not know, a real where CharStrings needs an integer
// offset, and two operands where it takes one. The last line shows that the count is not checked
// for operators whose values are not used.
TEST(CffTopDict, OperatorChecks) {
  EXPECT_EQ(processTop(cffOp(22)).err, CFF_Err_TopDictOperator);
  EXPECT_EQ(processTop(realOf("\x1f") + cffOp(17)).err, CFF_Err_DictOperand);
  EXPECT_EQ(processTop("\x8B\x8B" + cffOp(17)).err, CFF_Err_DictOperand);
  EXPECT_EQ(processTop("\x8B\x8B\x8B\x8B" + cffOp(0) + cffOp(257)).err, 0);  // ignored operators take anything
}

// The Top DICT is empty, zero bytes long, so every value comes from the calls. Composing with
// 0.001 gives size 1000 and element 1.0. Adjusting to 2000 doubles the element to 2.0, so that
// element over size stays 0.001.
TEST(CffTopDict, ComposeAndAdjust) {
  MemStream m(std::string(1, '\0'));
  CFF_TopDict *t = nullptr;
  ASSERT_EQ(CFF_TopDict_create(m.s, 0, 0, &t, 1), 0);
  const float outer[6] = {0.001f, 0, 0, 0.001f, 0, 0};
  CFF_TopDict_composeTransformationMatrix(t, outer, 1);
  EXPECT_EQ(CFF_TopDict_getDesignSize(t), 1000);
  float m6[6];
  CFF_TopDict_getTransformationMatrix(t, m6);
  EXPECT_FLOAT_EQ(m6[0], 1.0f);
  CFF_TopDict_adjustDesignSize(t, 2000);
  CFF_TopDict_getTransformationMatrix(t, m6);
  EXPECT_EQ(CFF_TopDict_getDesignSize(t), 2000);
  EXPECT_FLOAT_EQ(m6[0], 2.0f);
  EXPECT_FLOAT_EQ(m6[3], 2.0f);
  // A tiny outer matrix gives a design size past every integer: it is held to the 32-bit range.
  const float tiny[6] = {1e-30f, 0, 0, 1e-30f, 0, 0};
  CFF_TopDict_composeTransformationMatrix(t, tiny, 1000);
  EXPECT_EQ(CFF_TopDict_getDesignSize(t), INT32_MAX);
  CFF_TopDict_destroy(t);
}

// The widths are written only on success, so a caller's values stay as they were after an error. A
// caller that passes dflt must pass nominal as well.
long processPrivate(const std::string &bytes, int32_t *dflt = nullptr, int32_t *nominal = nullptr) {
  MemStream m(bytes);
  CFF_PrivateDict *p = nullptr;
  long err = CFF_PrivateDict_create(m.s, 0, static_cast<uint32_t>(bytes.size()), &p);
  if (err == 0) err = CFF_PrivateDict_process(p);
  if (err == 0 && dflt != nullptr) CFF_PrivateDict_getWidths(p, dflt, nominal);
  CFF_PrivateDict_destroy(p);
  return err;
}

// Operators 20 and 21 are the default and nominal widths. A real is refused for a width even when
// its value is whole, as 5 is here, and so is operator 17, which belongs to a Top DICT. The last
// line shows other Private DICT operators accepted with their operands unused.
TEST(CffPrivateDict, WidthsAndRefusals) {
  int32_t d = 0, n = 0;
  ASSERT_EQ(processPrivate(cffInt(500) + cffOp(20) + cffInt(-20) + cffOp(21), &d, &n), 0);
  EXPECT_EQ(d, 500);
  EXPECT_EQ(n, -20);
  EXPECT_EQ(processPrivate(realOf("\x5f") + cffOp(20)), CFF_Err_DictOperand);
  EXPECT_EQ(processPrivate(cffOp(17)), CFF_Err_PrivateOperator);
  EXPECT_EQ(processPrivate("\x8B" + cffOp(272)), CFF_Err_PrivateOperator);
  EXPECT_EQ(processPrivate("\x8B\x8B\x8B\x8B" + cffOp(6) + "\x8B" + cffOp(265)), 0);
}

TEST(CffIndex, EmptyAndOrdered) {
  // An empty INDEX is its two count bytes alone, with no offSize and no offsets, so it ends at 2
  // and the second INDEX starts there.
  std::string bytes = cffIndex({}) + cffIndex({"ab", "c"});
  MemStream m(bytes);
  CFF_Index a, b;
  ASSERT_EQ(CFF_Index_initialise(&a, m.s, 0, static_cast<int64_t>(bytes.size())), 0);
  ASSERT_EQ(CFF_Index_process(&a), 0);
  EXPECT_EQ(CFF_Index_count(&a), 0);
  EXPECT_EQ(CFF_Index_end(&a), 2u);
  EXPECT_EQ(a.offSize, -1);
  ASSERT_EQ(CFF_Index_initialise(&b, m.s, CFF_Index_end(&a), static_cast<int64_t>(bytes.size())), 0);
  ASSERT_EQ(CFF_Index_process(&b), 0);
  uint32_t s = 0, e = 0;
  // The range is in stream positions. The second INDEX starts at 2 and has three bytes of header
  // and three four-byte offsets (1, 3, 4), so its data begins at 17; element 1 is the byte from 19
  // to 20. Offsets count from the byte before the data, which is why the first is 1.
  ASSERT_EQ(CFF_Index_index(&b, 1, &s, &e), 0);
  EXPECT_EQ(e - s, 1u);
  EXPECT_EQ(bytes[s], 'c');
  EXPECT_EQ(CFF_Index_index(&b, 2, &s, &e), CFF_Err_IndexElement);
  EXPECT_EQ(CFF_Index_index(&b, -1, &s, &e), CFF_Err_IndexElement);
  EXPECT_EQ(CFF_Index_end(&b), bytes.size());

  // A count cut after one byte; an offSize of 5, where 1 to 4 are allowed; and a last offset of 9,
  // which claims eight bytes of data where none follow.
  struct Bad {
    std::string bytes;
    long err;
  } bad[] = {{std::string("\x00", 1), CFF_Err_IndexLimit},
             {std::string("\x00\x01\x05\x00", 4), CFF_Err_IndexOffSize},
             {std::string("\x00\x01\x01\x01\x09", 5), CFF_Err_IndexLimit}};
  for (const Bad &c : bad) {
    MemStream mm(c.bytes);
    CFF_Index i;
    ASSERT_EQ(CFF_Index_initialise(&i, mm.s, 0, static_cast<int64_t>(c.bytes.size())), 0);
    EXPECT_EQ(CFF_Index_process(&i), c.err);
  }
  // Offsets running backwards.
  std::string back("\x00\x02\x01\x01\x03\x02xy", 8);
  MemStream mb(back);
  CFF_Index i;
  ASSERT_EQ(CFF_Index_initialise(&i, mb.s, 0, static_cast<int64_t>(back.size())), 0);
  // Processing accepts the offsets 1, 3, 2, as the last one lies within the stream. The order is
  // checked when an element is asked for: element 1 would run from 3 to 2.
  ASSERT_EQ(CFF_Index_process(&i), 0);
  EXPECT_EQ(CFF_Index_index(&i, 1, &s, &e), CFF_Err_IndexOrder);
}

// Glyph 0 is SID 0 and is not stored, so the data starts with glyph 1. Format 1 has a first SID
// and a one-byte count of those after it: 00 64 02 gives 100, 101, 102. Format 2 has a two-byte
// count: 01 00 00 01 gives 256, 257.
TEST(CffCharset, FormatsAndPredefined) {
  struct Case {
    std::string bytes;  // at offset 4
    int32_t glyphs;
    std::vector<uint16_t> sids;
    long err;
  } cases[] = {
      {std::string("\x01\x00\x64\x02", 4), 4, {0, 100, 101, 102}, 0},
      {std::string("\x00\x00\x05\x00\x07", 5), 3, {0, 5, 7}, 0},
      {std::string("\x02\x01\x00\x00\x01", 5), 3, {0, 256, 257}, 0},
      {std::string("\x00\x00\x05", 3), 3, {}, CFF_Err_CharsetEnds},
      {std::string("\x03", 1), 3, {}, CFF_Err_CharsetFormat},
  };
  for (const Case &c : cases) {
    // Four bytes of padding move the charset to offset 4, because the offsets 0, 1 and 2 name the
    // predefined charsets and would never be read as data.
    MemStream m(std::string(4, '\0') + c.bytes);
    CFF_Charset cs;
    CFF_Charset_initialise(&cs, m.s, 4);
    EXPECT_EQ(CFF_Charset_process(&cs, c.glyphs), c.err);
    for (size_t g = 0; c.err == 0 && g < c.sids.size(); g++) {
      uint16_t sid = 0;
      ASSERT_EQ(CFF_Charset_index(&cs, static_cast<int32_t>(g), &sid), 0);
      EXPECT_EQ(sid, c.sids[g]) << g;
    }
    uint16_t sid = 0;
    if (c.err == 0) {
      EXPECT_EQ(CFF_Charset_index(&cs, c.glyphs, &sid), CFF_Err_CharsetGlyph);
    }
    CFF_Charset_finalise(&cs);
  }
  MemStream m(std::string(1, '\0'));
  for (uint32_t offset : {0u, 1u, 2u}) {
    CFF_Charset cs;
    CFF_Charset_initialise(&cs, m.s, offset);
    ASSERT_EQ(CFF_Charset_process(&cs, 200), 0);
    uint16_t sid = 0;
    CFF_Charset_index(&cs, 1, &sid);
    EXPECT_EQ(sid, 1);  // space in all three
    CFF_Charset_index(&cs, 199, &sid);
    // In ISOAdobe, offset 0, the SID equals the glyph number up to 228. The two Expert charsets
    // hold fewer than 200 glyphs, and a glyph past their end gets SID 0.
    EXPECT_EQ(sid, offset == 0 ? 199 : 0);
    CFF_Charset_finalise(&cs);
  }
}

// Encoding offsets 0 and 1 name the Standard and Expert encodings. These need no charset, strings
// or name map, hence the null arguments.
TEST(CffEncoding, FormatsAndUnicode) {
  MemStream none(std::string(1, '\0'));
  CFF_Encoding standard;
  CFF_Encoding_initialise(&standard, none.s, 0);
  ASSERT_EQ(CFF_Encoding_process(&standard, nullptr, 10), 0);
  char16_t u[256];
  CFF_Encoding_fillArray(&standard, nullptr, nullptr, u);
  EXPECT_EQ(u[0x27], 0x2019);
  EXPECT_EQ(u[0x41], u'A');
  // Names of the whole glyph list that its list for new fonts leaves out.
  EXPECT_EQ(u[0xAE], 0xFB01);  // fi
  EXPECT_EQ(u[0xAF], 0xFB02);  // fl
  CFF_Encoding expert;
  CFF_Encoding_initialise(&expert, none.s, 1);
  CFF_Encoding_fillArray(&expert, nullptr, nullptr, u);
  EXPECT_EQ(u[0x2C], u',');
  EXPECT_EQ(u[0x56], 0xFB00);  // ff
  EXPECT_EQ(u[0xC9], 0x00B9);  // onesuperior

  // Glyph 0 takes no code, so three glyphs allow two codes at most. Format 1 counts the codes
  // after the first: 41 01 covers 41 and 42, while 41 02 would cover three and is refused. The
  // high bit of the format, 0x80, announces supplements, here none.
  struct Case {
    std::string bytes;
    int32_t glyphs;
    long err;
  } cases[] = {{std::string("\x00\x02\x41\x42", 4), 3, 0},
               {std::string("\x80\x02\x41\x42\x00", 5), 3, 0},
               {std::string("\x01\x01\x41\x01", 4), 3, 0},
               {std::string("\x00\x03\x41\x42\x43", 5), 3, CFF_Err_EncodingCount},
               {std::string("\x01\x01\x41\x02", 4), 3, CFF_Err_EncodingCount},
               {std::string("\x02", 1), 3, CFF_Err_EncodingFormat},
               {std::string("\x00\x02\x41", 3), 3, CFF_Err_EncodingEnds}};
  for (const Case &c : cases) {
    // The padding serves twice: offset 4 is clear of the predefined encodings, and the charset
    // below uses offset 0, ISOAdobe, which gives glyph n the SID n.
    MemStream m(std::string(4, '\0') + c.bytes);
    CFF_Charset cs;
    CFF_Charset_initialise(&cs, m.s, 0);
    ASSERT_EQ(CFF_Charset_process(&cs, c.glyphs), 0);
    CFF_Encoding e;
    CFF_Encoding_initialise(&e, m.s, 4);
    EXPECT_EQ(CFF_Encoding_process(&e, &cs, c.glyphs), c.err);
    if (c.err == 0) {
      // ISOAdobe SIDs 1 and 2 are space and exclam.
      CFF_Encoding_fillArray(&e, nullptr, nullptr, u);
      EXPECT_EQ(u[0x41], u' ');
      EXPECT_EQ(u[0x42], u'!');
      EXPECT_EQ(u[0x43], 0);
    }
    CFF_Encoding_finalise(&e);
    CFF_Charset_finalise(&cs);
  }
}

TEST(CffEncoding, CustomStringsGoThroughTheGlyphNameMap) {
  // Glyphs 1 to 4 named by custom strings and one standard string, coded 0x41 to 0x44.
  auto u16 = [](uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  const std::string good = cffIndex({"Aring", "notaglyph", "odd.name"});
  // The second string's end offset (the third of four, each four bytes after count and offSize) set
  // before its start.
  std::string backwards = good;
  // This is the low byte of the third offset. The offsets are 1, 6, 15 and 23, so the 15 becomes 2
  // and the second string would run from 6 back to 2.
  backwards[3 + 2 * 4 + 3] = 2;
  struct Case {
    // Custom strings start at SID 391, so three of them reach 393, and 394 is one too far. SID 2
    // is the standard string exclam.
    std::vector<uint32_t> sids;
    const std::string &strings;
    long err;
  } cases[] = {
      {{391, 392, 393, 2}, good, 0},
      {{391, 394, 393, 2}, good, CFF_Err_StringIndex},
      {{391, 392, 393, 2}, backwards, CFF_Err_StringEnds},
  };
  for (const Case &c : cases) {
    const std::string &strings = c.strings;
    std::string charset = std::string(1, '\0');
    for (uint32_t sid : c.sids) charset += u16(sid);
    std::string encoding = std::string("\x00\x04\x41\x42\x43\x44", 6);
    // The three parts lie one after another, and each offset below is the total size of the parts
    // before it. A change in their order must be made in those sums too.
    MemStream m(strings + charset + encoding);
    CFF_Index index;
    ASSERT_EQ(CFF_Index_initialise(&index, m.s, 0, static_cast<int64_t>(strings.size())), 0);
    ASSERT_EQ(CFF_Index_process(&index), 0);
    CFF_Charset cs;
    CFF_Charset_initialise(&cs, m.s, static_cast<uint32_t>(strings.size()));
    ASSERT_EQ(CFF_Charset_process(&cs, 5), 0);
    CFF_Encoding e;
    CFF_Encoding_initialise(&e, m.s, static_cast<uint32_t>(strings.size() + charset.size()));
    ASSERT_EQ(CFF_Encoding_process(&e, &cs, 5), 0);
    PDF2UnicodeMap *names = nullptr;
    ASSERT_EQ(PDF2UnicodeMap_create(&names), 0);
    char16_t u[256];
    // A name in the glyph list gives its own character, Aring being 0xC5. The map hands the other
    // names private-use characters in the order they are met, 0xE000 and then 0xE001.
    EXPECT_EQ(CFF_Encoding_fillArray(&e, &index, names, u), c.err);
    if (c.err == 0) {
      EXPECT_EQ(u[0x41], 0xC5);
      EXPECT_EQ(u[0x42], 0xE000);
      EXPECT_EQ(u[0x43], 0xE001);
      EXPECT_EQ(u[0x44], u'!');
      // Without a map the names outside the glyph list have no character.
      EXPECT_EQ(CFF_Encoding_fillArray(&e, &index, nullptr, u), 0);
      EXPECT_EQ(u[0x41], 0xC5);
      EXPECT_EQ(u[0x42], 0);
    }
    PDF2UnicodeMap_destroy(names);
    CFF_Encoding_finalise(&e);
    CFF_Charset_finalise(&cs);
  }
}

// Format 0 is one byte for each glyph. Format 3 lists ranges by first glyph and closes with a
// sentinel equal to the glyph count: 0 to 1 use 0, 2 to 3 use 5, sentinel 4. In the fourth refused
// case both ranges start at glyph 0, so they do not rise.
TEST(CffFDSelect, Formats) {
  struct Case {
    std::string bytes;
    int32_t glyphs;
    std::vector<int32_t> fds;
    long err;
  } cases[] = {
      {std::string("\x00\x01\x02\x00", 4), 3, {1, 2, 0}, 0},
      {std::string("\x03\x00\x02\x00\x00\x00\x00\x02\x05\x00\x04", 11), 4, {0, 0, 5, 5}, 0},
      {std::string("\x03\x00\x01\x00\x01\x00\x00\x04", 8), 4, {}, CFF_Err_FDSelectRanges},  // starts at glyph 1
      {std::string("\x03\x00\x01\x00\x00\x00\x00\x05", 8), 4, {}, CFF_Err_FDSelectRanges},  // sentinel past the end
      {std::string("\x03\x00\x01\x00\x00\x00\x00\x03", 8), 4, {}, CFF_Err_FDSelectRanges},  // sentinel short
      {std::string("\x03\x00\x02\x00\x00\x00\x00\x00\x01\x00\x04", 11), 4, {}, CFF_Err_FDSelectRanges},
      {std::string("\x01", 1), 4, {}, CFF_Err_FDSelectFormat},
      {std::string("\x00\x01", 2), 4, {}, CFF_Err_FDSelectEnds},
  };
  for (const Case &c : cases) {
    MemStream m(std::string(2, '\0') + c.bytes);
    CFF_FDSelect f;
    CFF_FDSelect_initialise(&f, m.s, 2);
    EXPECT_EQ(CFF_FDSelect_process(&f, c.glyphs), c.err) << c.bytes.size();
    for (size_t g = 0; c.err == 0 && g < c.fds.size(); g++) {
      int32_t fd = -1;
      ASSERT_EQ(CFF_FDSelect_index(&f, static_cast<int32_t>(g), &fd), 0);
      EXPECT_EQ(fd, c.fds[g]);
    }
    int32_t fd = 0;
    // Asked in every case: one past the last glyph is refused whether or not the processing
    // succeeded.
    EXPECT_EQ(CFF_FDSelect_index(&f, c.glyphs, &fd), CFF_Err_FDSelectGlyph);
    CFF_FDSelect_finalise(&f);
  }
}

// --- The interpreter over hand-made font DICT records.

struct Subrs {
  // The entries point into these strings and set points into entries, so the vectors must not
  // change after the constructor, and the object must stay in place while a charstring runs. A
  // copy's set would still point into the original.
  std::vector<std::string> bodies;
  CFF_Subrs set{};
  explicit Subrs(std::vector<std::string> b = {}) : bodies(std::move(b)) {
    entries.resize(bodies.size());
    for (size_t i = 0; i < bodies.size(); i++)
      entries[i] = {reinterpret_cast<const uint8_t *>(bodies[i].data()), static_cast<int32_t>(bodies[i].size())};
    set.entries = entries.empty() ? nullptr : entries.data();
    set.count = static_cast<int32_t>(entries.size());
  }
  std::vector<CFF_Subr> entries;
};

// The text is filled in only when err is 0.
struct CsRun {
  long err;
  std::string text;
  int32_t smallestX, advance;
};

// Runs a charstring without a font around it. The zeroed record has no subroutines unless they are
// passed in, and the identity matrix keeps the outline in the charstring's own units. The outline
// is closed with createDone only after a success, before it is turned into text.
CsRun interpret(const std::string &charstring, int32_t dflt = 0, int32_t nominal = 0, const Subrs *local = nullptr,
                const Subrs *global = nullptr) {
  CFF_FontDict fd{};
  fd.defaultWidthX = dflt;
  fd.nominalWidthX = nominal;
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  memcpy(fd.matrix, identity, sizeof identity);
  if (local != nullptr) fd.local = local->set;
  if (global != nullptr) fd.global = global->set;
  Font_Outline *o = nullptr;
  CsRun r{};
  if (Font_Outline_create(&o, Font_Outline_Bezier) != 0) return {1, "", 0, 0};
  r.err = CFF_Charstring_interpret(o, reinterpret_cast<const uint8_t *>(charstring.data()),
                                   static_cast<uint32_t>(charstring.size()), &fd, &r.smallestX, &r.advance);
  if (r.err == 0) Font_Outline_createDone(o);
  if (r.err == 0) r.text = outlineText(o);
  Font_Outline_destroy(o);
  return r;
}

TEST(CffCharstring, WidthIsTakenOnceFromTheFirstClearingOperator) {
  // hmoveto takes one operand, so a single one leaves no width and the default of 500 holds. With
  // two, as in the next run, the first is the width, added to the nominal 0.
  CsRun a = interpret(cs({100}, 22) + cs({50, 0}, 5) + cs({}, 14), 500, 0);
  ASSERT_EQ(a.err, 0);
  EXPECT_EQ(a.advance, 500);
  EXPECT_EQ(a.text, "M 100 0;L 150 0;Z;");
  EXPECT_EQ(a.smallestX, 100);
  CsRun b = interpret(cs({400, 100}, 22) + cs({50, 0}, 5) + cs({}, 14), 500, 0);
  ASSERT_EQ(b.err, 0);
  EXPECT_EQ(b.advance, 400);
  EXPECT_EQ(b.text, "M 100 0;L 150 0;Z;");
  // Default and nominal are both 50, so a width operand of 30 gives 80 and none gives 50. In the
  // fourth case hstem has an even count and settles that there is no width; the extra operand of
  // the later hmoveto is then an error, and that case's advance is not compared.
  struct Case {
    std::string charstring;
    int32_t advance;
  } cases[] = {{cs({30, 10, 20}, 1) + cs({0, 0}, 21) + cs({}, 14), 80},  // odd stem count
               {cs({30, 10, 20}, 21) + cs({}, 14), 80},                  // rmoveto with three
               {cs({30}, 14), 80},                                       // endchar with one
               {cs({10, 20}, 1) + cs({30, 5}, 22) + cs({}, 14), 50},     // only the first clearing operator
               {cs({}, 14), 50}};
  for (const Case &c : cases) {
    CsRun r = interpret(c.charstring, 50, 50);
    EXPECT_EQ(r.err, c.charstring == cases[3].charstring ? CFF_Err_Operands : 0);
    if (r.err == 0) {
      EXPECT_EQ(r.advance, c.advance);
    }
  }
}

TEST(CffCharstring, SubroutineBiasAndNesting) {
  // The bias added to a subroutine number depends on the count: 107 below 1240 subroutines and
  // 1131 from 1240 on. With exactly 1240, the call of -1131 reaches subroutine 0.
  std::vector<std::string> many(1240, cs({}, 11));
  many[0] = cs({7, 0}, 21) + cs({}, 11);
  Subrs local(many);
  CsRun r = interpret(cs({-1131}, 10) + cs({}, 14), 0, 0, &local);
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.text, "M 7 0;Z;");
  // With one subroutine the bias is 107: -107 is subroutine 0, and -106 would be subroutine 1,
  // which is not there. Operator 29 looks in the global set and 10 in the local one, so the same
  // number fails with 10 when only the global set is given.
  Subrs few({cs({3, 0}, 21) + cs({}, 11)});
  EXPECT_EQ(interpret(cs({-107}, 29) + cs({}, 14), 0, 0, nullptr, &few).text, "M 3 0;Z;");
  EXPECT_EQ(interpret(cs({-106}, 29) + cs({}, 14), 0, 0, nullptr, &few).err, CFF_Err_Subroutine);
  EXPECT_EQ(interpret(cs({-107}, 10) + cs({}, 14), 0, 0, nullptr, &few).err, CFF_Err_Subroutine);
  // A subroutine that calls itself stops at the nesting limit.
  Subrs self({cs({-107}, 10)});
  EXPECT_EQ(interpret(cs({-107}, 10) + cs({}, 14), 0, 0, &self).err, CFF_Err_Subroutine);
  Subrs empty({""});
  EXPECT_EQ(interpret(cs({-107}, 10) + cs({}, 14), 0, 0, &empty).err, CFF_Err_Subroutine);
  EXPECT_EQ(interpret(cs({}, 11)).err, CFF_Err_Return);
  // endchar inside a subroutine ends the glyph.
  Subrs ender({cs({5, 5}, 21) + cs({}, 14)});
  EXPECT_EQ(interpret(cs({-107}, 10) + cs({1, 1}, 5), 0, 0, &ender).text, "M 5 5;Z;");
  // Ten levels are allowed: subroutine k calls k + 1, the last draws.
  std::vector<std::string> chain;
  // Subroutine k pushes k + 1 - 107, which the bias turns into k + 1. Nine callers and the one
  // that draws make ten levels.
  for (int k = 0; k < 9; k++) chain.push_back(cs({k + 1 - 107}, 10) + cs({}, 11));
  chain.push_back(cs({1, 2}, 21) + cs({}, 11));
  Subrs deep(chain);
  EXPECT_EQ(interpret(cs({-107}, 10) + cs({}, 14), 0, 0, &deep).text, "M 1 2;Z;");
  // Calls that multiply stop at the byte budget.
  std::vector<std::string> fan;
  // The nesting here is ten levels, which is allowed, but each level calls the next 20 times. The
  // innermost would run 20^9, about 5 * 10^11 times, so the depth check alone could not stop it.
  for (int k = 0; k < 9; k++) {
    std::string body;
    for (int j = 0; j < 20; j++) body += cs({k + 1 - 107}, 10);
    fan.push_back(body + cs({}, 11));
  }
  fan.push_back(cs({}, 11));
  Subrs bomb(fan);
  EXPECT_EQ(interpret(cs({-107}, 10) + cs({}, 14), 0, 0, &bomb).err, CFF_Err_Subroutine);
}

TEST(CffCharstring, HintMasksSkipTheirBytes) {
  // Two hstem pairs and one implicit vstem pair: three stems, one mask byte (0x8B would draw if read as a number).
  CsRun one = interpret(cs({0, 10, 20, 10}, 18) + cs({0, 10}, 19) + "\xFF" + cs({5, 5}, 21) + cs({}, 14));
  ASSERT_EQ(one.err, 0);
  EXPECT_EQ(one.text, "M 5 5;Z;");
  // Nine stems: two mask bytes.
  std::vector<int32_t> stems(18, 1);
  // Nine stems need nine mask bits, hence two bytes. Were only one skipped, the second 8B would be
  // pushed as a zero and the rmoveto would have an operand too many.
  CsRun two = interpret(cs(stems, 1) + cs({}, 19) + "\x8B\x8B" + cs({5, 5}, 21) + cs({}, 14));
  ASSERT_EQ(two.err, 0);
  EXPECT_EQ(two.text, "M 5 5;Z;");
  EXPECT_EQ(interpret(cs(stems, 1) + cs({}, 20) + "\x8B").err, CFF_Err_Charstring);
}

// Runs arithmetic then draws the stack as an hlineto of that many values.
std::string stackAfter(const std::string &ops) {
  // The rmoveto sets the start point and also settles the width, so an odd count left on the stack
  // is not taken for one. hlineto alternates between horizontal and vertical, so the values 3 1 2
  // draw to 3 0, 3 1 and 5 1.
  CsRun r = interpret(cs({0, 0}, 21) + ops + cs({}, 6) + cs({}, 14));
  if (r.err != 0) return "err " + std::to_string(r.err);
  return r.text;
}

// Escaped operators are given as 256 plus their second byte. Fractions are cut when drawn, so 7 /
// 2 appears as 3. The storage of put and get has the indexes 0 to 31, so -1 and 32 are refused. An
// index past the bottom of the stack copies the bottom value: 9 8 7 becomes 9 8 7 9.
TEST(CffCharstring, ArithmeticAndStackOperators) {
  struct Case {
    std::string ops;
    std::string text;
  } cases[] = {
      {cs({1, 2, 3, 3, 1}, 256 + 30), "M 0 0;L 3 0;L 3 1;L 5 1;Z;"},        // roll: 3 1 2
      {cs({5, 6, 7, 1}, 256 + 29), "M 0 0;L 5 0;L 5 6;L 12 6;L 12 12;Z;"},  // index: 5 6 7 6
      {cs({2, 2}, 256 + 15), "M 0 0;L 1 0;Z;"},                             // eq
      {cs({7, 2}, 256 + 12), "M 0 0;L 3 0;Z;"},                             // div
      {cs({7, 0}, 256 + 12), "M 0 0;L 0 0;Z;"},                             // div by 0 gives 0
      {cs({-4}, 256 + 9) + cs({3}, 256 + 24), "M 0 0;L 12 0;Z;"},           // abs, mul
      {cs({9}, 256 + 26) + cs({}, 256 + 14), "M 0 0;L -3 0;Z;"},            // sqrt, neg
      {cs({4, 9}, 256 + 28) + cs({}, 256 + 18), "M 0 0;L 9 0;Z;"},          // exch, drop
      {cs({4}, 256 + 27) + cs({}, 256 + 10), "M 0 0;L 8 0;Z;"},             // dup, add
      {cs({1, 0}, 256 + 3) + cs({1}, 256 + 4), "M 0 0;L 1 0;Z;"},           // and, or
      {cs({0}, 256 + 5), "M 0 0;L 1 0;Z;"},                                 // not
      {cs({10, 20, 3, 2}, 256 + 22), "M 0 0;L 20 0;Z;"},                    // ifelse: third > fourth
      {cs({10, 20, 2, 3}, 256 + 22), "M 0 0;L 10 0;Z;"},
      {cs({42, 3}, 256 + 20) + cs({3}, 256 + 21), "M 0 0;L 42 0;Z;"},  // put, get
      {cs({}, 256 + 23), "M 0 0;L 1 0;Z;"},                            // random
      {cs({1, 2, 3, 3, -1}, 256 + 30), "M 0 0;L 2 0;L 2 3;L 3 3;Z;"},  // roll -1: 2 3 1
      {cs({1, 2, -1, 1}, 256 + 30), "err 3348"},
      {cs({1, -1}, 256 + 20), "err 3346"},
      {cs({1, 32}, 256 + 20), "err 3346"},
      {cs({-1}, 256 + 21), "err 3346"},
      {cs({9, 8, 7, 5}, 256 + 29), "M 0 0;L 9 0;L 9 8;L 16 8;L 16 17;Z;"},  // index past the bottom
  };
  for (const Case &c : cases) EXPECT_EQ(stackAfter(c.ops), c.text);
  // A full stack of 48: dup and random each push one more and fail with the stack error. The 49
  // numbers below overflow while the numbers are read, which is reported as a charstring error
  // instead.
  std::vector<int32_t> full(48, 1);
  EXPECT_EQ(interpret(cs(full, 256 + 27)).err, CFF_Err_StackOverflow);
  EXPECT_EQ(interpret(cs(full, 256 + 23)).err, CFF_Err_StackOverflow);
  std::vector<int32_t> over(49, 1);
  EXPECT_EQ(interpret(cs(over, 5)).err, CFF_Err_Charstring);
}

// Operands are relative to the point before, while the text shows absolute points: in the
// rcurveline case, 1 2 3 4 5 6 7 8 gives the curve 1 2, 4 6, 9 12 and the line to 16 20. Drawing
// without a moveto starts at 0 0. Flexes come out as their two curves, whatever the flex depth
// operand (the 50) says.
TEST(CffCharstring, PathOperators) {
  struct Case {
    std::string charstring;
    std::string text;
    long err;
  } cases[] = {
      {cs({10, 20, 30}, 7) + cs({}, 14), "M 0 0;L 0 10;L 20 10;L 20 40;Z;", 0},
      {cs({1, 2, 3, 4, 5, 6, 7, 8}, 24) + cs({}, 14), "M 0 0;C 1 2 4 6 9 12;L 16 20;Z;", 0},
      {cs({1, 2, 3, 4, 5, 6, 7, 8}, 25) + cs({}, 14), "M 0 0;L 1 2;C 4 6 9 12 16 20;Z;", 0},
      {cs({9, 1, 2, 3, 4}, 26) + cs({}, 14), "M 0 0;C 9 1 11 4 11 8;Z;", 0},
      {cs({9, 1, 2, 3, 4}, 27) + cs({}, 14), "M 0 0;C 1 9 3 12 7 12;Z;", 0},
      {cs({1, 2, 3, 4, 5, 6, 7, 8, 9}, 31) + cs({}, 14), "M 0 0;C 1 0 3 3 3 7;C 3 12 9 19 17 28;Z;", 0},
      {cs({1, 2, 3, 4}, 30) + cs({}, 14), "M 0 0;C 0 1 2 4 6 4;Z;", 0},
      {cs({10, 0, 10, 5, 10, 0, 10, 0, 10, -5, 10, 0, 50}, 256 + 35) + cs({}, 14),
       "M 0 0;C 10 0 20 5 30 5;C 40 5 50 0 60 0;Z;", 0},
      {cs({10, 10, 5, 10, 10, 10, 10}, 256 + 34) + cs({}, 14), "M 0 0;C 10 0 20 5 30 5;C 40 5 50 0 60 0;Z;", 0},
      {cs({10, 1, 10, 2, 10, 10, 10, -1, 10}, 256 + 36) + cs({}, 14), "M 0 0;C 10 1 20 3 30 3;C 40 3 50 2 60 0;Z;", 0},
      // flex1 with a larger summed dx ends on the start's y; with a larger dy, on its x.
      {cs({10, 1, 10, 1, 10, 1, 10, -1, 10, -1, 7}, 256 + 37) + cs({}, 14),
       "M 0 0;C 10 1 20 2 30 3;C 40 2 50 1 57 0;Z;", 0},
      {cs({1, 10, 1, 10, 1, 10, -1, 10, -1, 10, 7}, 256 + 37) + cs({}, 14),
       "M 0 0;C 1 10 2 20 3 30;C 2 40 1 50 0 57;Z;", 0},
      {cs({5, 5}, 21) + cs({6, 6}, 21) + cs({}, 14), "M 5 5;Z;M 11 11;Z;", 0},
      {cs({1, 2, 3}, 5), "", CFF_Err_Operands},
      {cs({1, 2, 3, 4, 5}, 8), "", CFF_Err_Operands},
      {cs({1, 2, 3, 4, 5, 6}, 26), "", CFF_Err_Operands},
      {cs({1, 2, 3}, 256 + 35), "", CFF_Err_Operands},
      {std::string("\x00", 1), "", CFF_Err_Charstring},
      {cffOp(256 + 40), "", CFF_Err_Charstring},
      {std::string("\x1C\x01", 2), "", CFF_Err_Charstring},
      {std::string("\xFF\x00\x01", 3), "", CFF_Err_Charstring},
  };
  for (const Case &c : cases) {
    CsRun r = interpret(c.charstring);
    EXPECT_EQ(r.err, c.err) << c.text;
    if (c.err == 0) {
      EXPECT_EQ(r.text, c.text);
    }
  }
  // A 16.16 number keeps its integer part, truncated toward zero.
  EXPECT_EQ(interpret(std::string("\xFF\x00\x0A\x80\x00", 5) + std::string("\xFF\xFF\xF5\x80\x00", 5) + cffOp(21) +
                      cs({}, 14))
                .text,
            "M 10 -10;Z;");
}

TEST(CffCharstring, AccentedGlyphAndMatrix) {
  // endchar with adx ady bchar achar: A (65) and acute (194) of the Standard encoding.
  CsRun r = interpret(cs({0, 0}, 21) + cs({100, 200, 65, 194}, 14) + cs({}, 14));
  ASSERT_EQ(r.err, 0);
  // The outline refers to the two parts by character and holds no path of its own. The accent's
  // Standard code 194 appears as 180, U+00B4, followed by its offset; A is 65 in both.
  EXPECT_EQ(r.text, "A 65 180 100 200;");
  CFF_FontDict fd{};
  const float scaled[6] = {0.5f, 0, 0, 2.0f, 10, 0};
  memcpy(fd.matrix, scaled, sizeof scaled);
  Font_Outline *o = nullptr;
  ASSERT_EQ(Font_Outline_create(&o, Font_Outline_Bezier), 0);
  std::string c = cs({3, 3}, 21) + cs({3, 0}, 5) + cs({}, 14);
  int32_t lsb = 0, adv = 0;
  ASSERT_EQ(CFF_Charstring_interpret(o, reinterpret_cast<const uint8_t *>(c.data()), static_cast<uint32_t>(c.size()),
                                     &fd, &lsb, &adv),
            0);
  Font_Outline_createDone(o);
  // 1.5 and 3 truncated to 11 and 13 after the offset of 10.
  EXPECT_EQ(outlineText(o), "M 11 6;L 13 6;Z;");
  // The smallest x is measured on the points after the matrix, so it is 11 and not the 3 of the
  // charstring.
  EXPECT_EQ(lsb, 11);
  Font_Outline_destroy(o);
}

// --- Built fonts through the font record.

struct Loaded {
  // The CFF reads from this stream, so the stream must outlive it: the destructor's body destroys
  // the CFF first, and the member goes after that.
  MemStream m;
  CFF *cff = nullptr;
  long err = 0;
  explicit Loaded(const std::string &bytes) : m(bytes) {
    err = CFF_create(m.s, &cff);
    if (err == 0) err = CFF_loadTable(cff);
  }
  ~Loaded() { CFF_destroy(cff); }
  // Draws through the font, so the glyph's own Private DICT, subroutines and matrix apply, unlike
  // interpret with its hand-made record.
  CsRun outline(uint16_t glyph) {
    Font_Outline *o = nullptr;
    CsRun r{};
    r.err = CFF_getOutlineMetrics(cff, glyph, &o, &r.smallestX, &r.advance);
    if (r.err == 0) r.text = outlineText(o);
    Font_Outline_destroy(o);
    return r;
  }
};

// Glyph 1 gives a width of 300, which is added to the nominal 100; glyph 0 gives none and gets the
// default of 500. Glyph 3 draws only through local subroutine 0. Glyph 4 is one past the last and
// fails like the empty glyph 2.
TEST(CffFont, PlainFontGlyphsAndNames) {
  CffSpec spec;
  spec.charStrings = {cs({}, 14), cs({300, 10, 0}, 21) + cs({}, 14), "", cs({-107}, 10) + cs({}, 14)};
  spec.font.privateOps = cffInt(500) + cffOp(20) + cffInt(100) + cffOp(21);
  spec.font.localSubrs = {cs({1, 1}, 21) + cs({}, 11)};
  Loaded f(buildCff(spec));
  ASSERT_EQ(f.err, 0);
  CsRun g1 = f.outline(1);
  ASSERT_EQ(g1.err, 0);
  EXPECT_EQ(g1.advance, 400);
  EXPECT_EQ(g1.text, "M 10 0;Z;");
  EXPECT_EQ(f.outline(0).advance, 500);
  EXPECT_EQ(f.outline(2).err, CFF_Err_NoCharstring);  // an empty CharStrings element
  EXPECT_EQ(f.outline(4).err, CFF_Err_NoCharstring);
  EXPECT_EQ(f.outline(3).text, "M 1 1;Z;");
  const char *const *names = nullptr;
  int32_t count = 0;
  ASSERT_EQ(CFF_fontList(f.cff, &names, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "Test");
  // The custom strings are Adobe (391) and Identity (392). SID 390 is the last standard string,
  // which sid2string refuses with an error of its own, and 393 is past the custom ones. The caller
  // frees the text.
  char *text = nullptr;
  ASSERT_EQ(sid2string(f.cff, 392, &text), 0);
  EXPECT_STREQ(text, "Identity");
  Pal_Mem_free(text);
  EXPECT_EQ(sid2string(f.cff, 390, &text), CFF_Err_StandardString);
  EXPECT_EQ(sid2string(f.cff, 393, &text), CFF_Err_StringIndex);
}

TEST(CffFont, TruncatedAtEveryLength) {
  CffSpec spec;
  spec.charStrings = {cs({}, 14), cs({10, 10}, 21) + cs({-107}, 10) + cs({}, 14)};
  spec.font.localSubrs = {cs({5, 5}, 5) + cs({}, 11)};
  std::string bytes = buildCff(spec);
  Loaded whole(bytes);
  ASSERT_EQ(whole.err, 0);
  EXPECT_EQ(whole.outline(1).text, "M 10 10;L 15 15;Z;");
  // buildCff writes the local subroutines last, and glyph 1 calls one whose return is the very
  // last byte. Every cut therefore takes something this glyph needs: a short file may still load,
  // but the glyph must fail.
  for (size_t n = 0; n < bytes.size(); n++) {
    Loaded f(bytes.substr(0, n));
    if (f.err == 0) {
      EXPECT_NE(f.outline(1).err, 0) << n;
    }
  }
}

TEST(CffFont, CidGlyphUsesItsFontDict) {
  CffSpec spec;
  spec.cid = true;
  // All twelve charstrings are the same call of local subroutine 0, so what a glyph draws shows
  // which font DICT it was given.
  for (int g = 0; g < 12; g++) spec.charStrings.push_back(cs({-107}, 10) + cs({}, 14));
  // Glyphs 0-4 use font DICT 0, 5-9 font DICT 1, 10-11 font DICT 2.
  spec.fdSelect = std::string("\x03\x00\x03\x00\x00\x00\x00\x05\x01\x00\x0A\x02\x00\x0C", 14);
  const std::string thousandth = realOf("\x1c\x3f"), half = realOf("\x5c\x4f");
  // Font DICT k has the default width 100 * (k + 1) and a subroutine that moves to k + 1, so both
  // the advance and the text tell the three apart.
  for (int k = 0; k < 3; k++) {
    CffFontDictSpec fd;
    fd.privateOps = cffInt(100 * (k + 1)) + cffOp(20);
    fd.localSubrs = {cs({k + 1, 0}, 21) + cs({}, 11)};
    if (k == 2) fd.topOps = half + "\x8B\x8B" + half + "\x8B\x8B" + cffOp(263);  // twice the size of the others
    spec.fontDicts.push_back(fd);
  }
  Loaded f(buildCff(spec));
  ASSERT_EQ(f.err, 0);
  ASSERT_EQ(f.cff->fontDictCount, 3);
  CsRun g10 = f.outline(10);
  ASSERT_EQ(g10.err, 0);
  // The advance is the Private DICT's 300 as it stands; only the outline is halved by the font
  // DICT's matrix.
  EXPECT_EQ(g10.advance, 300);
  EXPECT_EQ(g10.text, "M 1 0;Z;");  // subroutine of font DICT 2 (3, 0) at half the scale, truncated
  EXPECT_EQ(f.outline(5).text, "M 2 0;Z;");
  EXPECT_EQ(f.outline(0).text, "M 1 0;Z;");
  EXPECT_EQ(f.outline(0).advance, 100);

  // A FDSelect entry beyond the FDArray fails instead of reading past the records.
  spec.fdSelect = std::string("\x03\x00\x01\x00\x00\x07\x00\x0C", 8);
  Loaded bad(buildCff(spec));
  // The font still loads with the bad entry, and the error comes when a glyph that uses it is
  // drawn.
  ASSERT_EQ(bad.err, 0);
  EXPECT_EQ(bad.outline(3).err, CFF_Err_FDSelectGlyph);
}

TEST(CffFont, FontDictsNamingOneSubrsShareThem) {
  CffSpec spec;
  spec.cid = true;
  // With two subroutines the bias is 107, so glyph 0 calls the first and glyph 1 the second.
  spec.charStrings = {cs({-107}, 10) + cs({}, 14), cs({-106}, 10) + cs({}, 14)};
  // 300 font DICTs over one Private DICT whose subroutines hold 2 KB: unpacked 300 times they would pass
  // the table's size.
  spec.fontDicts.resize(300);
  spec.fontDicts[0].localSubrs = {cs({4, 4}, 21) + cs({}, 11), std::string(2048, '\x8B') + cs({}, 11)};
  spec.sharedPrivate = true;
  spec.fdSelect = std::string("\x03\x00\x02\x00\x00\x00\x00\x01\xFF\x00\x02", 11);  // glyph 1: font DICT 255
  Loaded f(buildCff(spec));
  ASSERT_EQ(f.err, 0);
  ASSERT_EQ(f.cff->fontDictCount, 300);
  // The same pointer, not just equal contents, shows that the subroutines were unpacked once. DICT
  // 299 has to be looked at directly, since FDSelect's one-byte numbers reach no further than 255.
  EXPECT_EQ(f.cff->fontDicts[299].local.entries, f.cff->fontDicts[0].local.entries);
  EXPECT_EQ(f.outline(0).text, "M 4 4;Z;");
  EXPECT_EQ(f.outline(1).err, CFF_Err_Charstring);  // the second subroutine pushes past the stack
}

// --- System fonts against fontTools.

constexpr int kSample = 2000;

// Every .otf is taken, but a .ttc only when its path contains CJK.
std::vector<std::string> cffFonts() {
  std::vector<std::string> out;
  for (const std::string &f : systemFonts()) {
    std::string ext = std::filesystem::path(f).extension().string();
    if (ext == ".otf" || (ext == ".ttc" && f.find("CJK") != std::string::npos)) out.push_back(f);
  }
  return out;
}

// The dumps are made at most once in a process, on the first call. The stamp takes in the script
// and each font's path and size, so that a font added, removed or changed in size gives a new one.
// The error code keeps file_size from throwing on a file that cannot be read.
const std::string &cffDumpDir() {
  static const std::string dir = [] {
    std::string d = std::string(QZ_FONT_WORK_DIR) + "/cffdump";
    std::string script = testsDir() + "/cff_dump.py";
    std::string stamp = scriptStamp(script), args = std::to_string(kSample);
    for (const std::string &f : cffFonts()) {
      std::error_code ec;
      stamp += "|" + f + ":" + std::to_string(std::filesystem::file_size(f, ec));
      args += " '" + f + "'";
    }
    ensureGenerated(d, script, std::to_string(std::hash<std::string>{}(stamp)), args);
    return d;
  }();
  return dir;
}

class CffSystemFonts : public FontTest {};

TEST_F(CffSystemFonts, OutlinesMatchFontTools) {
  std::vector<std::string> fonts = cffFonts();
  if (fonts.empty()) GTEST_SKIP() << "no CFF fonts installed";
  const std::string &dir = cffDumpDir();
  int64_t compared = 0, files = 0, members = 0;
  for (const std::string &path : fonts) {
    std::istringstream dump(readFile(dir + "/" + std::filesystem::path(path).filename().string() + ".cff"));
    std::vector<Font_Object *> loaded;
    ASSERT_EQ(load(path, &loaded), 0) << path;
    files++;
    std::string word;
    Font_Object *font = nullptr;
    int mismatches = 0;
    // The dump is a run of words: "member", an index and a glyph count, then pairs of glyph number
    // and hash for that member. A member line must come before the first pair, as it sets the font
    // the glyphs are drawn from.
    while (dump >> word) {
      if (word == "member") {
        int index = 0, glyphs = 0;
        dump >> index >> glyphs;
        ASSERT_LT(static_cast<size_t>(index), loaded.size()) << path;
        font = loaded[index];
        EXPECT_EQ(Font_Object_getNumberOfGlyphs(font), glyphs) << path;
        members++;
        continue;
      }
      int gid = 0;
      std::string hash;
      dump >> gid >> std::hex;
      dump >> hash >> std::dec;
      Font_Outline *o = nullptr;
      long err = font->methods.getOutline(font, static_cast<uint16_t>(gid), &o);
      // An error becomes text and is hashed like an outline, so a glyph that fails here shows up
      // as a mismatch and the loop goes on.
      std::string text = err == 0 ? outlineText(o) : "error " + std::to_string(err);
      Font_Outline_destroy(o);
      char mine[32];
      // Compared as text: lower-case hex without leading zeros, which is the form the dump has to
      // use.
      snprintf(mine, sizeof mine, "%llx", static_cast<unsigned long long>(fnv(text)));
      // Only the first three mismatches of a file are printed; the rest are counted and reported
      // by the check after the loop.
      if (hash != mine && ++mismatches <= 3) ADD_FAILURE() << path << " glyph " << gid << ": " << text.substr(0, 300);
      compared++;
    }
    EXPECT_EQ(mismatches, 0) << path;
  }
  RecordProperty("glyphs", static_cast<int>(compared));
  std::printf("compared %lld glyphs of %lld members in %lld files\n", static_cast<long long>(compared),
              static_cast<long long>(members), static_cast<long long>(files));
}

TEST_F(CffSystemFonts, StateSurvivesMinimiseAndMapsText) {
  std::string path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  Font_Object *f = loadOne(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->outlineFlag, 1u);
  EXPECT_EQ(f->priv[Font_Slot_Cff], nullptr);  // made on the first outline request
  uint16_t g = mapOne(f, u'A');
  // Glyph 0 stands for a missing character, so getting it would mean that the map did not find A.
  ASSERT_NE(g, 0);
  Font_Outline *o = nullptr;
  ASSERT_EQ(f->methods.getOutline(f, g, &o), 0);
  std::string first = outlineText(o);
  Font_Outline_destroy(o);
  void *state = f->priv[Font_Slot_Cff];
  EXPECT_NE(state, nullptr);
  // Minimising must leave the CFF state in place: the slot still holds the same pointer, and the
  // glyph drawn again gives the same text.
  Font_TrueType_minimise(f);
  EXPECT_EQ(f->priv[Font_Slot_Cff], state);
  ASSERT_EQ(f->methods.getOutline(f, g, &o), 0);
  EXPECT_EQ(outlineText(o), first);
  EXPECT_FALSE(first.empty());
  Font_Outline_destroy(o);
}

}  // namespace
