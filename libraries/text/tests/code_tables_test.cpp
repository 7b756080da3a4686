// The code tables against what Python's codecs decode (fixtures made by
// tools/gen_test_fixtures.py), the departures the engine makes from them, and the reverse lookup.
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "text/uconv_tables.h"
#include "uconv_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace qztest;

namespace {

// Reads a fixture as a run of 16-bit values, low byte first, so the bytes A0 30 give 0x30A0. A
// file that cannot be opened gives an empty vector instead of an error; the size assertion in each
// test turns that into a failure before anything is indexed. A single byte left over at the end is
// dropped.
std::vector<uint16_t> loadFixture(const char *name) {
  std::string path = qz_test::sourceDir() + "/libraries/text/tests/fixtures/" + name;
  std::vector<uint16_t> values;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return values;
  unsigned char pair[2];
  while (std::fread(pair, 1, 2, f) == 2) values.push_back(static_cast<uint16_t>(pair[0] | (pair[1] << 8)));
  std::fclose(f);
  return values;
}

// The pair fixtures are a grid with one row per lead byte from 0x81 to 0xFE and one column per
// trail byte from 0x40 to 0xFE. That makes kTrails 191, and 126 rows of 191 come to 24066 values.
constexpr int kFirstLead = 0x81;
constexpr int kFirstTrail = 0x40;
constexpr int kTrails = 0xFF - kFirstTrail;

// Finds a pair in the row-by-row grid: lead 0x82 with trail 0xA0 is at 1 * 191 + 96 = 287. Both
// bytes must lie in the grid and the fixture must have its full size, which the calling test
// asserts first.
uint16_t pairAt(const std::vector<uint16_t> &fixture, int lead, int trail) {
  return fixture[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
}

// Decodes one two-byte code on its own and checks that exactly the pair was consumed. An invalid pair
// whose second byte is ASCII reads as U+FFFD followed by that byte, which counts as U+FFFD.
uint16_t decodePair(WenaxContext *ctx, Uconv_Encoding id, int lead, int trail) {
  std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
  Decoded d = decodeStep(ctx, id, bytes);
  // Zero is the answer for a result of the wrong shape, such as an error status or a lead that was
  // consumed without its trail. It is kept apart from 0xFFFD, which means that the pair was read
  // and has no character.
  if (d.status != 0 || d.consumed != 2) return 0;
  if (trail < 0x80 && d.text == std::u16string{0xFFFD, static_cast<char16_t>(trail)}) return 0xFFFD;
  // A bare U+FFFD after an ASCII trail also counts as the wrong shape, because the decoder would
  // then have swallowed the ASCII byte. For a trail of 0x80 or more, a bare U+FFFD is the normal
  // result of an unmapped pair and is returned as it is.
  if (d.text.size() != 1 || (trail < 0x80 && d.text[0] == 0xFFFD)) return 0;
  return d.text[0];
}

struct TwoByteCase {
  const char *name;
  Uconv_Encoding id;
  const char *fixture;
  // Only bytes that start a pair belong here. Shift-JIS needs two ranges because bytes between
  // them, such as 0xB1, are characters on their own and would consume one byte instead of two.
  std::vector<std::pair<int, int>> leads;  // inclusive ranges
};

class TwoByteTables : public ::testing::TestWithParam<TwoByteCase> {};

// The departures from the reference codecs that the engine's tables make on purpose.
uint16_t expectedPair(Uconv_Encoding id, int lead, int trail, uint16_t reference) {
  uint16_t code = static_cast<uint16_t>((lead << 8) | trail);
  switch (id) {
    case Uconv_ShiftJis:
      // The user-defined area and a duplicate of U+2252 are not mapped.
      if ((code >= 0xF040 && code <= 0xF9FC) || code == 0x8790) return 0xFFFD;
      return reference;
    case Uconv_Windows949:
      if (code == 0xA8A5 || code == 0xA8A7) return 0xFFDE;
      return reference;
    case Uconv_Big5: {
      // Static, so the map is built once and not for each of the thousands of pairs. An entry of
      // 0xFFFD says that the engine leaves the code unmapped; a code with no entry must match the
      // reference.
      static const std::map<uint16_t, uint16_t> differences = {
          {0xA145, 0x2022}, {0xA14E, 0xFF64}, {0xA15A, 0xFFFD}, {0xA1C2, 0x203E}, {0xA1C3, 0xFFFD},
          {0xA1C5, 0xFFFD}, {0xA1E3, 0x223C}, {0xA1F2, 0x2641}, {0xA1F3, 0x2609}, {0xA1FE, 0xFFFD},
          {0xA240, 0xFFFD}, {0xA241, 0xFF0F}, {0xA242, 0xFF3C}, {0xA244, 0x00A5}, {0xA246, 0x00A2},
          {0xA247, 0x00A3}, {0xA2CC, 0xFFFD}, {0xA2CE, 0xFFFD}, {0xA3E1, 0xFFFD},
      };
      auto it = differences.find(code);
      return it != differences.end() ? it->second : reference;
    }
    default:
      // Of the encodings instantiated below, only GB gets here. The row maps in a straight run:
      // 0xA380 gives U+2FE0 and 0xA3A0 gives 0x2FE0 + 0x20 = U+3000.
      if (code >= 0xA380 && code <= 0xA3A0) return static_cast<uint16_t>(0x2FE0 + (code - 0xA380));
      return reference;
  }
}

TEST_P(TwoByteTables, EveryPairDecodesAsTheReferenceCodecWithTheListedDepartures) {
  const TwoByteCase &c = GetParam();
  std::vector<uint16_t> fixture = loadFixture(c.fixture);
  // Has to stop the test here, since pairAt indexes without looking at the size.
  ASSERT_EQ(fixture.size(), static_cast<size_t>((0xFF - kFirstLead) * kTrails)) << c.fixture;
  UconvContext ctx;
  ASSERT_EQ(ctx.status(), 0);
  int mismatches = 0;
  for (auto [first, last] : c.leads) {
    for (int lead = first; lead <= last; ++lead) {
      for (int trail = kFirstTrail; trail <= 0xFE; ++trail) {
        uint16_t want = expectedPair(c.id, lead, trail, pairAt(fixture, lead, trail));
        uint16_t got = decodePair(ctx.get(), c.id, lead, trail);
        // Only the first ten mismatches are printed, but all of them are counted, so one shifted
        // table does not flood the log and the final check still shows how far the damage goes.
        if (got != want && ++mismatches <= 10) {
          ADD_FAILURE() << c.name << std::hex << " code " << lead << trail << " gives " << got << ", expected " << want;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Every character that a code decodes to encodes to a code that decodes back to it; where the
// code is the only one for its character, it is that very code.
TEST_P(TwoByteTables, EveryDecodedCharacterEncodesBackToACodeOfIt) {
  const TwoByteCase &c = GetParam();
  UconvContext ctx;
  ASSERT_EQ(ctx.status(), 0);
  // Maps each character to all the codes that decode to it. In Shift-JIS both 81 DF and 87 91 give
  // U+2261, so that entry has two codes and the encoder may choose between them.
  std::map<uint16_t, std::vector<uint16_t>> codesOf;
  for (auto [first, last] : c.leads) {
    for (int lead = first; lead <= last; ++lead) {
      for (int trail = kFirstTrail; trail <= 0xFE; ++trail) {
        // The codes come from the decoder and not from the fixture, so this test sets the engine's
        // two directions against each other and stands apart from the reference.
        uint16_t u = decodePair(ctx.get(), c.id, lead, trail);
        // The GB row A380 to A3A0 is decoded only (see the table departures above).
        if (c.id == Uconv_Gb && lead == 0xA3 && trail >= 0x80 && trail <= 0xA0) continue;
        // Unmapped pairs all share U+FFFD, which stands for no particular code and cannot be
        // expected to encode back to one.
        if (u != 0 && u != 0xFFFD) codesOf[u].push_back(static_cast<uint16_t>((lead << 8) | trail));
      }
    }
  }
  int mismatches = 0;
  for (const auto &[u, codes] : codesOf) {
    Encoded e = encodeStep(ctx.get(), c.id, std::u16string(1, static_cast<char16_t>(u)));
    bool fourByte = c.id == Uconv_Gb && e.bytes.size() == 4;
    bool ok = e.status == 0 && (e.bytes.size() == 2 || fourByte);
    if (ok && e.bytes.size() == 2) {
      // The bytes pass through uint8_t because char may be signed: 0x81 would otherwise widen to a
      // negative number and spoil the code.
      uint16_t code = static_cast<uint16_t>((static_cast<uint8_t>(e.bytes[0]) << 8) | static_cast<uint8_t>(e.bytes[1]));
      ok = decodePair(ctx.get(), c.id, code >> 8, code & 0xFF) == u;
      // With several codes, any one that decodes back will do. With a single code there is no
      // choice to make, so the encoder must return exactly that one.
      if (codes.size() == 1 && code != codes[0]) ok = false;
    }
    // Characters of the two-byte GB codes never take the four-byte form.
    if (fourByte) ok = false;
    if (!ok && ++mismatches <= 10) ADD_FAILURE() << c.name << std::hex << " U+" << u << " encodes as " << hex(e.bytes);
  }
  EXPECT_EQ(mismatches, 0);
}

// The last argument names each instance after its case, so the names must be unique and made of
// characters that GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Tables, TwoByteTables,
    ::testing::Values(TwoByteCase{"ShiftJis", Uconv_ShiftJis, "cp932_pairs.bin", {{0x81, 0x9F}, {0xE0, 0xFC}}},
                      TwoByteCase{"Cp949", Uconv_Windows949, "cp949_pairs.bin", {{0x81, 0xFE}}},
                      TwoByteCase{"Big5", Uconv_Big5, "cp950_pairs.bin", {{0x81, 0xFE}}},
                      TwoByteCase{"Gb18030", Uconv_Gb, "gb18030_pairs.bin", {{0x81, 0xFE}}}),
    [](const ::testing::TestParamInfo<TwoByteCase> &info) { return std::string(info.param.name); });

TEST(Gb18030FourByte, EveryBmpIndexDecodesAsTheReferenceCodecAndEncodesBack) {
  std::vector<uint16_t> fixture = loadFixture("gb18030_four_byte.bin");
  ASSERT_EQ(fixture.size(), 39420u);
  UconvContext ctx;
  int mismatches = 0;
  for (uint32_t index = 0; index < fixture.size(); ++index) {
    // Splits the index into four digits with the bases 10 and 126 for the trailing bytes: the last
    // byte counts 10 values, the third 126, the second 10. The last index, 39419, gives 3, 1, 35
    // and 9, which is 84 31 A4 39, the code of U+FFFF.
    std::string seq{static_cast<char>(index / 12600 + 0x81), static_cast<char>(index % 12600 / 1260 + 0x30),
                    static_cast<char>(index % 1260 / 10 + 0x81), static_cast<char>(index % 10 + 0x30)};
    Decoded d = decodeStep(ctx.get(), Uconv_Gb, seq);
    bool ok = d.status == 0 && d.consumed == 4 && d.text.size() == 1 && d.text[0] == fixture[index];
    // A surrogate on its own is not a character that can be encoded, so these units are checked in
    // the decoding direction only. U+FFFD is not exempt: in GB it has a code of its own.
    if (ok && (fixture[index] < 0xD800 || fixture[index] > 0xDFFF)) {
      ok = encodeStep(ctx.get(), Uconv_Gb, d.text).bytes == seq;
    }
    if (!ok && ++mismatches <= 10) ADD_FAILURE() << "index " << index << " gives " << hex(d.text);
  }
  EXPECT_EQ(mismatches, 0);
}

// Ids 6 to 26 and 29, in the order of the fixture.
constexpr Uconv_Encoding kSingleByteIds[] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 29};

TEST(SingleByteTables, EveryByteDecodesAsTheReferenceCodec) {
  std::vector<uint16_t> fixture = loadFixture("single_byte.bin");
  ASSERT_EQ(fixture.size(), std::size(kSingleByteIds) * 128);
  for (size_t t = 0; t < std::size(kSingleByteIds); ++t) {
    Uconv_Encoding id = kSingleByteIds[t];
    std::string bytes;
    // Byte 0 is left out, so the unit for byte b is found at text[b - 1].
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    std::u16string text = toUnicode(nullptr, id, bytes);
    ASSERT_EQ(text.size(), 255u) << "id " << id;
    for (int b = 1; b < 256; ++b) {
      // The fixture holds only the upper half of each table; below 0x80 every one of these
      // encodings must give the byte value itself.
      uint16_t want = b < 0x80 ? b : fixture[t * 128 + (b - 0x80)];
      EXPECT_EQ(static_cast<uint16_t>(text[b - 1]), want) << "id " << id << " byte " << b;
    }
  }
}

TEST(SingleByteTables, EveryDefinedByteEncodesBackToItself) {
  for (Uconv_Encoding id : kSingleByteIds) {
    for (int b = 0x80; b < 0x100; ++b) {
      std::u16string text = toUnicode(nullptr, id, std::string(1, static_cast<char>(b)));
      if (text == u"\uFFFD") continue;
      std::string back = fromUnicode(nullptr, id, text);
      // A character with two bytes in a table comes back as the first of them.
      ASSERT_EQ(back.size(), 1u);
      std::u16string again = toUnicode(nullptr, id, back);
      EXPECT_EQ(again, text) << "id " << id << " byte " << b;
      // When b is the lowest byte of a character, this limit and the check above leave only b
      // itself as the answer. Higher duplicates then have to come back as that same lowest byte.
      EXPECT_LE(static_cast<uint8_t>(back[0]), b);
    }
  }
}

TEST(SingleByteTables, ByteVectors) {
  struct Case {
    Uconv_Encoding id;
    uint8_t byte;
    char16_t unit;
  } cases[] = {
      {Uconv_Tis620, 0xC0, 0x0E20}, {Uconv_Tis620, 0xE0, 0x0E40},    {Uconv_Tis620, 0x85, 0x0085},
      {Uconv_Tis620, 0xA0, 0x00A0}, {Uconv_Iso2022kr, 0x80, 0xFF80}, {Uconv_Iso2022cn, 0xFF, 0xFFFF},
      {Uconv_PdfDoc, 0x18, 0x02D8}, {Uconv_PdfDoc, 0x1F, 0x02DC},    {Uconv_PdfDoc, 0xA0, 0x20AC},
      {Uconv_PdfDoc, 0xAD, 0xFFFD}, {Uconv_PdfDoc, 0x7F, 0xFFFD},    {Uconv_PdfDoc, 0x9F, 0xFFFD},
      {Uconv_PdfDoc, 0x80, 0x2022}, {Uconv_PdfDoc, 0x9E, 0x017E},    {Uconv_PdfDoc, 0x41, 0x0041},
      {Uconv_PdfDoc, 0xE9, 0x00E9}, {Uconv_Iso88597, 0xA4, 0x20AC},  {Uconv_Windows1252, 0x81, 0xFFFD},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(toUnicode(nullptr, c.id, std::string(1, static_cast<char>(c.byte))), std::u16string(1, c.unit))
        << "id " << c.id << " byte " << int(c.byte);
  }
  // PDFDocEncoding looks every unit up, ASCII included.
  EXPECT_EQ(fromUnicode(nullptr, Uconv_PdfDoc, u"A\u20AC\u02D8"), "A\xA0\x18");
}

}  // namespace
