// Base64 and quoted-printable: the whole-buffer codecs, the streaming decoders, and both held against
// Python's base64, binascii and quopri modules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fs/mime.h"
#include "fs_test_support.h"
#include "pal/mem.h"
#include "python_support.h"

namespace {

using fs_test::FsTest;

// Returns the text, or "<null>" when the encoder gives none, which no Base64 text can equal
// because '<' is outside the alphabet. n starts at 99 so that a length left unwritten is noticed.
// It must equal the length up to the terminator, without counting the terminator. The buffer
// belongs to the caller and goes back through Pal_Mem_free.
std::string encode(const std::string &data, bool lines) {
  size_t n = 99;
  char *text = Mime_Base64_encode(reinterpret_cast<const uint8_t *>(data.data()), data.size(), &n, lines);
  if (text == nullptr) return "<null>";
  std::string out(text);
  EXPECT_EQ(n, out.size());
  Pal_Mem_free(text);
  return out;
}

// Keeps refusal apart from an empty result: null data becomes nullopt, while text that decodes to
// nothing must still come back as a buffer, with n at 0.
std::optional<std::string> decode64(const std::string &text) {
  size_t n = 99;
  uint8_t *data = Mime_Base64_decode(text.data(), text.size(), &n);
  if (data == nullptr) return std::nullopt;
  // Built from the length, because decoded data may contain zero bytes.
  std::string out(reinterpret_cast<char *>(data), n);
  Pal_Mem_free(data);
  return out;
}

// Malformed quoted-printable is never expected to fail, so null counts as a test failure here,
// unlike in decode64.
std::string decodeQp(const std::string &text) {
  size_t n = 99;
  uint8_t *data = Mime_QuotedPrintable_decode(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &n);
  EXPECT_NE(data, nullptr);
  if (data == nullptr) return "<null>";
  std::string out(reinterpret_cast<char *>(data), n);
  // The decoder puts a zero after the counted bytes, so the buffer has to be one byte longer than
  // n.
  EXPECT_EQ(data[n], 0);
  Pal_Mem_free(data);
  return out;
}

using Filter = long (*)(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *);

// Feeds the text through a streaming decoder in pieces of the given sizes and output rooms, keeping what a
// call leaves unconsumed in front of the next piece.
std::string stream(Filter filter, const std::string &text, size_t piece, size_t room) {
  std::string out, pending;
  size_t next = 0;
  // The bound ends the loop even if a decoder never finishes.
  for (int guard = 0; guard < 1000000; ++guard) {
    // Every call but the last sees at least `piece` bytes it has not seen before.
    size_t take = std::min(piece, text.size() - next);
    // Once the text is used up, take is 0 and this adds nothing. The remaining rounds just drain
    // what is pending.
    pending.append(text, next, take);
    next += take;
    if (pending.empty()) break;
    // Exactly as large as the room announced, so a decoder that writes more leaves the vector's
    // bounds.
    std::vector<uint8_t> buffer(room);
    size_t consumed = 0, produced = 0;
    EXPECT_EQ(filter(reinterpret_cast<const uint8_t *>(pending.data()), pending.size(), buffer.data(), room, &consumed,
                     &produced),
              0);
    EXPECT_LE(consumed, pending.size());
    EXPECT_LE(produced, room);
    out.append(reinterpret_cast<char *>(buffer.data()), produced);
    // What was not consumed stays in front. With pieces of 7, a first call that takes one group of
    // 4 leaves 3 characters to be completed by the next piece.
    pending.erase(0, consumed);
    // With no input left to add, a call without progress would repeat for ever. This happens when
    // the text ends in something the decoder holds back, such as an unfinished group.
    if (next == text.size() && consumed == 0 && produced == 0) break;
  }
  return out;
}

TEST(Base64Test, EncodesGroupsWithPadding) {
  struct Case {
    // The last case needs an explicit length because it starts with a zero byte. Its bits split
    // into 0, 15, 63 and 62, which reaches the last two characters of the alphabet, '+' and '/'.
    std::string in, out;
  } cases[] = {{"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""}, {std::string("\0\xFF\xFE", 3), "AP/+"}};
  for (const Case &c : cases) {
    EXPECT_EQ(encode(c.in, false), c.out) << c.in;
    // With line breaks on, a short last line is ended too, but empty input yields no line and so
    // no break.
    EXPECT_EQ(encode(c.in, true), c.out.empty() ? "" : c.out + "\r\n") << c.in;
  }
  char block[4];
  // Three bytes are there but the length passed is 2: the 'n' must be ignored and padding put in
  // its place. The block gets no terminator, hence the explicit 4 below.
  const uint8_t two[] = {'M', 'a', 'n'};
  Mime_Base64_encodeblock(two, block, 2);
  EXPECT_EQ(std::string(block, 4), "TWE=");
}

TEST(Base64Test, BreaksLinesAfterSeventySixCharacters) {
  // 57 bytes make 19 groups of 4 characters, a full line of 76. With CR LF that is 78. The 58th
  // byte starts a second line, "eA==" and its break, 6 more.
  std::string line57(57, 'x'), line58(58, 'x'), line114(114, 'x');
  std::string first = encode(line57, true);
  ASSERT_EQ(first.size(), 78u);
  EXPECT_EQ(first.substr(76), "\r\n");
  std::string second = encode(line58, true);
  ASSERT_EQ(second.size(), 78u + 6u);
  EXPECT_EQ(second.substr(0, 78), first);
  EXPECT_EQ(second.substr(78), "eA==\r\n");
  // A last line that is full ends with one line break, not two.
  EXPECT_EQ(encode(line114, true), first + first);
  EXPECT_EQ(encode(line114, false).find('\r'), std::string::npos);
}

// Line breaks may stand anywhere, even inside a group, but a blank may not. The first padded group
// ends the data and what follows is ignored. A group left incomplete refuses the whole text,
// without returning the part before it, as "TWFuT" shows.
TEST(Base64Test, DecodesAndRefusesMalformedText) {
  struct Case {
    const char *text;
    // nullopt means refused. "T===" is accepted: the 6 bits of 'T', 010011, are filled up with
    // zeros to the byte 0x4C.
    std::optional<std::string> out;
  } cases[] = {
      {"TWFu\r\nTWE=", std::string("ManMa")},
      {"TW\nFu", std::string("Man")},
      {"TQ==anything at all", std::string("M")},
      {"TQ==", std::string("M")},
      {"T===", std::string(1, '\x4C')},
      {"", std::string()},
      {"\r\n", std::string()},
      {"TWF", std::nullopt},
      {"TWFuT", std::nullopt},
      {"=WFu", std::nullopt},
      {"TW=u", std::nullopt},
      {"T=F=", std::nullopt},
      {"T=Fu", std::nullopt},
      {"TW u", std::nullopt},
      {"TW\xC3\xA9", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(decode64(c.text), c.out) << c.text;
}

TEST(Base64Test, RoundTripsRandomData) {
  // A fixed seed makes the generator run the same way each time, so a failing length can be
  // reproduced.
  std::mt19937 rng(1234);
  // Lengths 0 to 299 take in each remainder modulo 3 and several line ends, at multiples of 57.
  for (size_t n = 0; n < 300; ++n) {
    std::string data = fs_test::randomBytes(rng, n);
    EXPECT_EQ(decode64(encode(data, true)), data) << n;
    EXPECT_EQ(decode64(encode(data, false)), data) << n;
  }
  std::string big = fs_test::randomBytes(rng, 100000);
  EXPECT_EQ(decode64(encode(big, true)), big);
}

TEST(Base64Test, StreamingDecoderKeepsIncompleteGroups) {
  const uint8_t in[] = {'T', 'W', 'F', 'u'};
  uint8_t out[8];
  // Starts at 9 so that the zeros expected below must have been written by the call.
  size_t consumed = 9, produced = 9;
  // The group is complete, but its 3 bytes do not fit in a room of 2, so nothing is taken and
  // nothing is written.
  EXPECT_EQ(Mime_Base64_filter(in, 4, out, 2, &consumed, &produced), 0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(produced, 0u);
  // Here there is room enough, but three characters are no group yet.
  EXPECT_EQ(Mime_Base64_filter(in, 3, out, 8, &consumed, &produced), 0);
  EXPECT_EQ(consumed, 0u);
  const char text[] = "TWFu\r\nTW";
  EXPECT_EQ(Mime_Base64_filter(reinterpret_cast<const uint8_t *>(text), 8, out, 8, &consumed, &produced), 0);
  EXPECT_EQ(consumed, 6u);  // the line break after the group goes with it
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), produced), "Man");
  // Padding does not end the stream: both groups are decoded. The whole-buffer decoder stops after
  // the first padded one.
  const char padded[] = "TQ==TWE=";
  EXPECT_EQ(Mime_Base64_filter(reinterpret_cast<const uint8_t *>(padded), 8, out, 8, &consumed, &produced), 0);
  EXPECT_EQ(consumed, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), produced), "MMa");
  // A malformed group is no error for the filter. It returns 0 and stops in front of "=AAA", so a
  // caller learns of it only from the bytes left unconsumed.
  const char bad[] = "TWFu=AAA";
  EXPECT_EQ(Mime_Base64_filter(reinterpret_cast<const uint8_t *>(bad), 8, out, 8, &consumed, &produced), 0);
  EXPECT_EQ(consumed, 4u);
  EXPECT_EQ(produced, 3u);
}

TEST(Base64Test, StreamingDecoderMatchesTheWholeBufferDecoder) {
  std::mt19937 rng(99);
  std::string data = fs_test::randomBytes(rng, 5000);
  std::string text = encode(data, true);
  for (size_t piece : {4, 7, 64, 1000, 5000}) {
    // A piece of 4 and a room of 3 are the smallest sizes that let one group through. The others
    // cut groups apart or leave room that is no multiple of 3.
    for (size_t room : {3, 5, 100, 8000}) EXPECT_EQ(stream(Mime_Base64_filter, text, piece, room), data) << piece;
  }
}

TEST(QuotedPrintableTest, DecodesTheCases) {
  struct Case {
    // Escapes need two upper-case hex digits: otherwise the '=' is dropped and the rest kept, so
    // "a=3d" gives "a3d". Blanks before a line end go, along with its CR, while "x\r\ny" without
    // blanks keeps CR LF. Two dots after a soft break become one, a single dot stays. Control
    // bytes and bytes from 0x7F up are dropped.
    std::string in, out;
  } cases[] = {
      {"a=3Db", "a=b"},     {"a  \r\nb", "a\nb"},
      {"a \t\nb", "a\nb"},  {"a  b", "a  b"},
      {"a  \rb", "a  b"},   {"a=\r\nb", "ab"},
      {"a=\r\n..b", "a.b"}, {"a=\r\n.b", "a.b"},
      {"a=\rb", "ab"},  // a bare CR after '=' keeps the next line's first byte
      {"a=", "a"},          {"a=4", "a4"},
      {"a=3d", "a3d"},      {"a=G1b", "aG1b"},
      {"x\r\ny", "x\r\ny"}, {"\x01\x7F\x80\xFFok", "ok"},
      {"  ", "  "},         {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(decodeQp(c.in), c.out) << c.in;
}

TEST(QuotedPrintableTest, ShrinksAMuchShorterResult) {
  std::string text;
  // 1200 bytes of input shrink to 400. decodeQp also checks the length and the terminating zero of
  // the result.
  for (int i = 0; i < 400; ++i) text += "=41";
  EXPECT_EQ(decodeQp(text), std::string(400, 'A'));
}

TEST(QuotedPrintableTest, StreamingDecoderFollowsItsStates) {
  struct Case {
    std::string in;
    size_t room;
    std::string out;
    // The caller must offer the bytes beyond this count again, with more text behind them: "a=3"
    // yields "a" and consumes 1, so "=3" waits for its second digit.
    size_t consumed;
  } cases[] = {
      {"a=3Db", 8, "a=b", 5},     {"a=3", 8, "a", 1},  // an unfinished escape stays
      {"ab  ", 8, "ab", 2},                            // so does a run of blanks at the end
      {"a  \nb", 8, "a\nb", 5},                        // blanks before a line end are dropped
      {"a  \r\nb", 8, "a\nb", 6}, {"a  b", 8, "a  b", 4}, {"a=\nb", 8, "ab", 4},
      {"a=\r\nb", 8, "ab", 5},    {"a=G", 8, "aG", 3},    {"a=4G", 8, "a=4G", 4},
      {"a=4\nb", 8, "ab", 5},     {"a=4G", 2, "a", 1},  // the literal '=' and digit need two bytes of room
      {"abc", 2, "ab", 2},        {"=", 8, "", 1},      // nothing can be made of it alone: all of it goes
      {"\x01\x80z", 8, "z", 3},
  };
  // Each case is a single call on the whole input, so out and consumed show where the decoder
  // halts and not what a repeated feed would add up to.
  for (const Case &c : cases) {
    std::vector<uint8_t> out(c.room);
    size_t consumed = 99, produced = 99;
    EXPECT_EQ(Mime_QuotedPrintable_filter(reinterpret_cast<const uint8_t *>(c.in.data()), c.in.size(), out.data(),
                                          c.room, &consumed, &produced),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), produced), c.out) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
}

class MimePythonTest : public FsTest {
 protected:
  // The base set-up has to come first, as the tests use its temporary directory. Skipping here
  // keeps the test body from running.
  void SetUp() override {
    FsTest::SetUp();
    if (!fs_test::havePython()) GTEST_SKIP() << "python3 is not available";
  }
};

// Python's lines end in LF; ours in CR LF.
std::string toCrLf(const std::string &s) {
  std::string out;
  for (char c : s) {
    // A CR already present is not noticed, so the input must have bare LF line ends.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(MimePythonTest, Base64MatchesPythonLineForLine) {
  std::mt19937 rng(7);
  // The lengths lie around full lines: 57 bytes fill one and 114 fill two, with a neighbour on
  // either side. Length 0 must give empty text from both encoders.
  std::vector<size_t> lengths = {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 1000, 4097};
  for (size_t i = 0; i < lengths.size(); ++i) {
    fs_test::writeFile(path("data" + std::to_string(i)), fs_test::randomBytes(rng, lengths[i]));
  }
  auto out = fs_test::runPython(dir_,
                                "import base64, sys\n"
                                "for name in sys.argv[1:]:\n"
                                "    data = open(name, 'rb').read()\n"
                                "    open(name + '.b64', 'wb').write(base64.encodebytes(data))\n",
                                [&] {
                                  // Joins the paths with blanks so that the script finds each file
                                  // as an entry of its own in sys.argv.
                                  std::string args;
                                  for (size_t i = 0; i < lengths.size(); ++i)
                                    args += path("data" + std::to_string(i)) + " ";
                                  return args;
                                }());
  ASSERT_TRUE(out.has_value());
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string data = fs_test::readFile(path("data" + std::to_string(i)));
    // encodebytes also breaks after 76 characters and ends the last line, so once LF is widened to
    // CR LF the two texts must be identical.
    std::string python = toCrLf(fs_test::readFile(path("data" + std::to_string(i) + ".b64")));
    EXPECT_EQ(encode(data, true), python) << lengths[i];
    EXPECT_EQ(decode64(python), data) << lengths[i];
  }
}

TEST_F(MimePythonTest, QuotedPrintableDecodesWhatPythonEncodes) {
  std::mt19937 rng(11);
  std::string binary = fs_test::randomBytes(rng, 6000);
  // Text with blanks, tabs, line ends, '=' signs and trailing white space that the encoder must protect.
  std::string text;
  const char *words[] = {"alpha", "be=ta", "gam\tma", "d\xC3\xA9lta ", "  ", "x", "\xE2\x82\xAC"};
  for (int line = 0; line < 200; ++line) {
    // Zero to 29 words: some lines come out empty, others are long enough to need soft breaks from
    // the encoder.
    int n = static_cast<int>(rng() % 30);
    for (int w = 0; w < n; ++w) text += std::string(words[rng() % 7]) + (rng() % 3 == 0 ? "" : " ");
    text += "\n";
  }
  fs_test::writeFile(path("binary"), binary);
  fs_test::writeFile(path("text"), text);
  // The dot is escaped because the decoder turns two dots after a soft break into one, which would
  // lose a byte of data that really has two there.
  auto out = fs_test::runPython(
      dir_,
      "import binascii, quopri, re, sys\n"
      "def canonical(qp):\n"
      "    # MIME lines end in CR LF; a dot opening a line after a soft break is escaped.\n"
      "    qp = qp.replace(b'\\n', b'\\r\\n')\n"
      "    return re.sub(rb'=\\r\\n\\.', b'=\\r\\n=2E', qp)\n"
      "d = sys.argv[1]\n"
      "binary = open(d + '/binary', 'rb').read()\n"
      "open(d + '/binary.qp', 'wb').write(canonical(binascii.b2a_qp(binary, quotetabs=True, istext=False)))\n"
      "text = open(d + '/text', 'rb').read()\n"
      "open(d + '/text.qp', 'wb').write(canonical(quopri.encodestring(text)))\n",
      dir_);
  ASSERT_TRUE(out.has_value());
  std::string binaryQp = fs_test::readFile(path("binary.qp"));
  std::string textQp = fs_test::readFile(path("text.qp"));
  // With istext=False the line ends in the data are escaped as well, so the bytes come back
  // exactly.
  EXPECT_EQ(decodeQp(binaryQp), binary);
  // In the text, line ends stay real line breaks, which canonical turned into CR LF, so the result
  // has CR LF where the source had LF.
  EXPECT_EQ(decodeQp(textQp), toCrLf(text));
  for (size_t piece : {16, 100, 4096}) {
    // A room of 1 is enough because quotetabs=True leaves no literal blanks and the escapes are
    // well formed. An '=' kept as text, as in "a=4G", would need two bytes of room.
    for (size_t room : {1, 7, 5000}) EXPECT_EQ(stream(Mime_QuotedPrintable_filter, binaryQp, piece, room), binary);
  }
}

}  // namespace
