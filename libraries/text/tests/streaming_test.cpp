// Streaming filters over random splits of input and output give the one-shot result.
#include "text/uconv.h"
#include "uconv_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qztest;

namespace {

// Feeds src through filter in chunks of random size into output windows of random size, as a
// reader does: unconsumed input is offered again with the next chunk, a full window is drained.
std::string stream(Uconv_Filter filter, const std::string &src, WenaxContext *ctx, std::mt19937 &rng, bool flushAtEnd) {
  // One state value serves the whole text, so whatever mode the filter keeps in it lasts from
  // chunk to chunk. Creating it inside the loop would start a new text with each chunk.
  Uconv_FilterState state{0, 0};
  std::string out;
  std::string pending;
  size_t pos = 0;
  // Chunks of 1 to 13 bytes cut through multibyte characters, and since a draw is at least 1, pos
  // moves forward on each outer pass until the source is used up.
  std::uniform_int_distribution<size_t> chunk(1, 13);
  // The inner loop retries for as long as the filter reports a full output, so this range has to
  // include windows that fit the longest piece a filter writes in one go.
  std::uniform_int_distribution<size_t> window(6, 17);
  for (;;) {
    // An empty source is already at its end here, yet the filter still runs once, with no input.
    bool last = pos >= src.size();
    if (!last) {
      // The draw is cut to what remains: with 5 bytes left and a draw of 13, n is 5.
      size_t n = std::min(chunk(rng), src.size() - pos);
      pending.append(src, pos, n);
      pos += n;
      last = pos >= src.size();
    }
    // The flush flag goes up only when the final bytes are in pending, and before the filter sees
    // them. It then stays set through the retries after a full window.
    if (last && flushAtEnd) state.flush = 1;
    for (;;) {
      std::vector<char> buf(window(rng));
      size_t consumed = 0;
      size_t produced = 0;
      long status = filter(pending.data(), pending.size(), buf.data(), buf.size(), &consumed, &produced, &state, ctx);
      EXPECT_LE(consumed, pending.size());
      EXPECT_LE(produced, buf.size());
      out.append(buf.data(), produced);
      // The unread tail stays at the front. If a chunk ends after E2 82, those two bytes wait here
      // and the next chunk can complete the character.
      pending.erase(0, consumed);
      // A full window is part of normal flow: its bytes are already in out, so the loop tries
      // again with a new window and takes no new chunk.
      if (status == Uconv_Err_OutputFull) continue;
      // Incomplete is accepted because a chunk may end inside a character. Bytes still unread
      // after the last chunk are dropped, and the caller's comparison has to show whether that
      // matters.
      EXPECT_TRUE(status == 0 || status == Uconv_Err_Incomplete) << status;
      break;
    }
    if (last) return out;
  }
}

// Gives the units as bytes in machine order, the form stream() feeds and collects on the UTF-16
// side. The length comes from size(), so the 0 byte in each ASCII unit is kept.
std::string unitsAsBytes(const std::u16string &text) {
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

const std::u16string kJapanese =
    u"Gruss! \u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\uFF08\u5168\u89D2\uFF09\u3068\uFF8A\uFF9D\uFF76\uFF78 "
    u"\u2460\u2170\u2261 line\r\nnext\u3000\u4E9C\u5516\u5A03 \\~ end";
// U+1F600 is a surrogate pair in UTF-16 and takes four bytes in UTF-8 and GB18030, which gives the
// random splits a long character to cut.
const std::u16string kChinese =
    u"\u4E2D\u6587\u6587\u672C\u3001\u7E41\u9AD4 \u00E9\u00E0 \u20AC \U0001F600\u0080 "
    u"\u554A\u9F3E\uE000 tail";

// U+FEFF inside a text is a character (zero width no-break space), wherever a chunk starts.
const std::u16string kMarks = u"a\uFEFF\uFEFFb\uFEFF" + kChinese + u"\uFEFF\uFEFF\uFEFF\uFEFFz\uFEFF";

// The text must be representable in the encoding, because the decoding test first requires it to
// survive a round trip.
struct StreamCase {
  // Becomes the last part of the test's name through caseName, so it must be unique within a suite
  // and hold only letters, digits and underscores.
  const char *name;
  Uconv_Encoding id;
  std::u16string text;
};

class Streaming : public ::testing::TestWithParam<StreamCase> {};
// A second empty fixture over the same parameter type lets encoding run on a shorter list of cases
// than decoding.
class StreamingEncode : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streaming, DecodingMatchesOneShot) {
  const StreamCase &c = GetParam();
  UconvContext ctx;
  long status = -1;
  std::string bytes;
  if (c.id == Uconv_Utf16be || c.id == Uconv_Utf16le) {
    // These bytes are built by hand because fromUnicode returns a string that ends at the first 0
    // byte, and 'A' in UTF-16BE is 00 41.
    for (char16_t u : c.text) {
      char hi = static_cast<char>(u >> 8);
      char lo = static_cast<char>(u & 0xFF);
      bytes += c.id == Uconv_Utf16be ? std::string{hi, lo} : std::string{lo, hi};
    }
  } else {
    bytes = fromUnicode(ctx.get(), c.id, c.text, &status);
    ASSERT_EQ(status, 0);
  }
  std::u16string once = toUnicode(ctx.get(), c.id, bytes, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(hex(once), hex(c.text)) << "the sample text survives a round trip";
  Uconv_Filter filter = Uconv_getFilter(c.id, Uconv_Utf16, nullptr, nullptr);
  ASSERT_NE(filter, nullptr);
  // A fixed seed makes a failing round repeatable. The generator runs on through the rounds, so
  // each one continues the sequence instead of repeating the first split.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string out = stream(filter, bytes, ctx.get(), rng, false);
    ASSERT_EQ(out, unitsAsBytes(once)) << "round " << round;
  }
}

TEST_P(StreamingEncode, EncodingMatchesOneShot) {
  const StreamCase &c = GetParam();
  Uconv_Filter filter = Uconv_getFilter(Uconv_Utf16, c.id, nullptr, nullptr);
  ASSERT_NE(filter, nullptr);
  UconvContext ctx;
  long status = -1;
  std::string once = fromUnicode(ctx.get(), c.id, c.text, &status);
  ASSERT_EQ(status, 0);
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    // Flushing lets the filter write what belongs after the last character, as the one-shot result
    // it is compared with already contains it.
    std::string out = stream(filter, unitsAsBytes(c.text), ctx.get(), rng, true);
    ASSERT_EQ(hex(out), hex(once)) << "round " << round;
  }
}

// Only a mark at the very start of the text is skipped: one that begins a later step is a character.
TEST(StreamingUtf16, OnlyTheMarkAtTheStartOfTheTextIsSkipped) {
  for (Uconv_Encoding id : {Uconv_Utf16be, Uconv_Utf16le}) {
    bool be = id == Uconv_Utf16be;
    std::string mark = be ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    std::string a = be ? std::string("\x00\x41", 2) : std::string("\x41\x00", 2);
    Uconv_FilterState state{0, 0};
    Uconv_Filter filter = Uconv_getFilter(id, Uconv_Utf16, &state, nullptr);
    ASSERT_NE(filter, nullptr);
    // Each call is one more chunk of the same text, because the lambda shares the state by
    // reference. The room and the produced count are in bytes, hence the division by 2.
    auto step = [&](const std::string &in, size_t *consumed) {
      char16_t out[8];
      size_t produced = 0;
      EXPECT_EQ(filter(in.data(), in.size(), out, sizeof out, consumed, &produced, &state, nullptr), 0);
      return std::u16string(out, produced / 2);
    };
    size_t consumed = 0;
    // A lone first byte consumes nothing, so the text has not started yet.
    EXPECT_EQ(step(mark.substr(0, 1), &consumed), u"");
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(step(mark + a, &consumed), u"A");
    // The skipped mark still counts as consumed: 2 bytes of mark and 2 of 'A'.
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(step(mark + a, &consumed), u"\uFEFFA");
    EXPECT_EQ(step(mark, &consumed), u"\uFEFF");

    // Starting over makes the next mark the start of a new text again.
    Uconv_resetFilter(&state, filter);
    EXPECT_EQ(step(mark + mark + a, &consumed), u"\uFEFFA");
    // The one-shot conversion follows the same rule: of two leading marks the first goes and the
    // second stays as U+FEFF.
    EXPECT_EQ(hex(toUnicode(nullptr, id, mark + mark + a, nullptr)), hex(std::u16string(u"\uFEFFA")));
  }
}

std::string caseName(const ::testing::TestParamInfo<StreamCase> &info) { return info.param.name; }

// The text ends in hiragana, so the encoder is still in its two-byte mode at the end and the flush
// has to write the return to ASCII.
const StreamCase kIso2022Jp{"Iso2022Jp", Uconv_Iso2022Jp,
                            u"ASCII \u65E5\u672C\u8A9E\u3068 text\r\n\u4E9C\u5516 end\u3042"};

INSTANTIATE_TEST_SUITE_P(Encodings, Streaming,
                         ::testing::Values(StreamCase{"Utf8", Uconv_Utf8, kJapanese + kChinese},
                                           StreamCase{"Utf16be", Uconv_Utf16be, kJapanese + kChinese},
                                           StreamCase{"Utf16le", Uconv_Utf16le, kChinese + kJapanese},
                                           StreamCase{"Utf16beMarks", Uconv_Utf16be, kMarks},
                                           StreamCase{"Utf16leMarks", Uconv_Utf16le, kMarks},
                                           StreamCase{"ShiftJis", Uconv_ShiftJis, kJapanese},
                                           StreamCase{"EucJp", Uconv_EucJp, kJapanese}, kIso2022Jp,
                                           StreamCase{"Gb18030", Uconv_Gb, kChinese}),
                         caseName);

// There are no encoding filters towards UTF-16BE and UTF-16LE.
INSTANTIATE_TEST_SUITE_P(Encodings, StreamingEncode,
                         ::testing::Values(StreamCase{"Utf8", Uconv_Utf8, kJapanese + kChinese},
                                           StreamCase{"ShiftJis", Uconv_ShiftJis, kJapanese},
                                           StreamCase{"EucJp", Uconv_EucJp, kJapanese}, kIso2022Jp,
                                           StreamCase{"Gb18030", Uconv_Gb, kChinese}),
                         caseName);

}  // namespace
