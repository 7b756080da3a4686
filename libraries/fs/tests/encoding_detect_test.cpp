// Encoding detection: each detector's machine, the preference order with its language bias, samples of
// every kind made with iconv, real text files, and the choice of a decoding filter.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fs/encoding_detect.h"
#include "fs_test_support.h"
#include "text/uconv.h"

namespace {

using fs_test::FsTest;
using fs_test::readFile;

// Reads one fixture by its bare file name. Some callers assert that the result is not empty,
// because empty input is itself a valid case for the detector and would give a misleading answer
// instead of a clear failure.
std::string sample(const char *name) {
  return readFile(qz_test::sourceDir() + "/libraries/fs/tests/fixtures/encoding/" + name);
}

// A context with every two-byte table registered.
class Detect : public ::testing::Test {
 protected:
  // The context has to exist before the conversion tables can be registered in it. Tests that want
  // detection without those tables use plain TEST and pass a null context.
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
  }
  // Runs in the reverse order of SetUp: the conversion record is released while the context that
  // holds it is still allocated.
  void TearDown() override {
    Uconv_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // The outcome of one detection. The id alone is ambiguous, since it may merely repeat the
  // caller's default; found tells the two apart.
  struct Choice {
    Uconv_Encoding id;
    int found;
  };

  // Detection over an exactly sized heap copy, so that a read past the input shows under the sanitizers.
  Choice detect(const std::string &bytes, Uconv_Encoding def) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // Both results start at values that the tables below do not expect, so a call that returns 0
    // without writing its outputs fails the comparison.
    Choice c{Uconv_Undecided, -1};
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. Empty input is passed as a null pointer with size 0, so that form is covered as well.
    EXPECT_EQ(
        EncodingDetector_getBestEncoding(ctx_, copy.empty() ? nullptr : copy.data(), copy.size(), def, &c.id, &c.found),
        0);
    return c;
  }

  WenaxContext *ctx_ = nullptr;
};

// The flags one detector leaves after the bytes, fed as one block.
std::vector<int32_t> flagsAfter(EncodingDetector_Detector *(*create)(void), const std::string &bytes) {
  EncodingDetector_Detector *d = create();
  EXPECT_NE(d, nullptr);
  if (d == nullptr) return {};
  // One slot for each encoding the detector judges, for example four for EUC and three for
  // ISO-2022. The slots start at -1, the same value a new EncodingDetector gives its flags.
  std::vector<int32_t> flags(d->getNumEncodings(d), -1);
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  d->feed(d, copy.data(), copy.size(), flags.data());
  d->destroy(d);
  // Nonzero means the encoding is still possible, whatever the value. Folding -1 to 1 lets the
  // expected lists be written with plain 0 and 1.
  for (int32_t &f : flags) f = f != 0 ? 1 : 0;
  return flags;
}

// --- The detectors ---------------------------------------------------------------------------------

TEST(EncodingDetectors, ReportTheirKindsInTheTopLevelOrder) {
  EncodingDetector *d = nullptr;
  // Creating a detector works without a context; the context matters later, when an encoding that
  // needs a registered table is to be chosen.
  ASSERT_EQ(EncodingDetector_create(nullptr, &d), 0);
  ASSERT_EQ(d->count, EncodingDetector_KindCount);
  // The position in this list is also the index into d->flags, so a changed order changes which
  // flag belongs to which kind. Kind 7 comes last, out of numeric order.
  const std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 7};
  EXPECT_EQ(std::vector<int32_t>(d->kinds, d->kinds + d->count), expected);
  // Before any byte is fed nothing has been ruled out, so each flag must be nonzero.
  for (uint32_t i = 0; i < d->count; ++i) EXPECT_EQ(d->flags[i], -1);
  EncodingDetector_destroy(d);
  // Destroying a null detector must be harmless.
  EncodingDetector_destroy(nullptr);
}

// One detector, one input and the flags expected afterwards. The vectors are compared whole, so a
// detector that reports a different number of encodings fails too.
struct MachineCase {
  const char *name;
  EncodingDetector_Detector *(*create)(void);
  std::string bytes;
  std::vector<int32_t> flags;
};

TEST(EncodingDetectors, EachMachineRulesOutWhatItsEncodingsForbid) {
  // Inputs holding a zero byte are built with an explicit length, as a plain literal would stop
  // there. For "iso2022 jp", ESC $ B selects a two-byte set, 46 7C is one character and ESC ( B
  // returns to ASCII. That first escape belongs to the Japanese form alone, hence {0, 1, 0}. Plain
  // text has no escape to decide by and leaves all three flags set.
  const MachineCase cases[] = {
      {"ascii text", EncodingDetector_Ascii_create, "Tab\tand\r\n", {1}},
      {"ascii typographic bytes", EncodingDetector_Ascii_create, "\x91q\x92 \xA0\xA3\xA9\xAE", {1}},
      {"ascii high byte", EncodingDetector_Ascii_create, "caf\xE9", {0}},
      {"ascii control byte", EncodingDetector_Ascii_create, std::string("a\x01", 2), {0}},
      {"utf8 two and three bytes", EncodingDetector_Utf8_create, "\xC3\xA9\xE2\x82\xAC", {1}},
      {"utf8 four bytes", EncodingDetector_Utf8_create, "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", {1}},
      {"utf8 four bytes cut short", EncodingDetector_Utf8_create, "\xF0\x9F\x98x", {0}},
      {"utf8 F5 lead", EncodingDetector_Utf8_create, "\xF5\x80\x80\x80", {0}},
      {"utf8 stray continuation", EncodingDetector_Utf8_create, "\x80", {0}},
      {"utf8 broken sequence", EncodingDetector_Utf8_create, "\xE2\x82x", {0}},
      {"utf8 DEL", EncodingDetector_Utf8_create, "\x7F", {0}},
      {"utf8 trailing NUL", EncodingDetector_Utf8_create, std::string("ok\0", 3), {1}},
      {"utf8 inner NUL", EncodingDetector_Utf8_create, std::string("o\0k", 3), {0}},
      // EUC: JP, KR, TW, CN.
      {"euc pairs", EncodingDetector_Euc_create, "\xB0\xA1\xC7\xD1", {1, 1, 1, 1}},
      {"euc D3D0", EncodingDetector_Euc_create, "\xD3\xD0", {0, 0, 1, 1}},
      {"euc AB B0", EncodingDetector_Euc_create, "\xAB\xB0", {0, 1, 1, 1}},
      {"euc half-width kana", EncodingDetector_Euc_create, "\x8E\xA1", {1, 0, 1, 0}},
      {"euc half-width kana outside EUC-TW", EncodingDetector_Euc_create, "\x8E\xB1", {1, 0, 0, 0}},
      {"euc 8E bad kana", EncodingDetector_Euc_create, "\x8E\xE1\xA1", {0, 0, 0, 0}},
      {"euc three-byte JIS X 0212", EncodingDetector_Euc_create, "\x8F\xB0\xA1", {1, 0, 0, 0}},
      {"euc low trail", EncodingDetector_Euc_create, "\xB0\x41", {0, 0, 0, 0}},
      {"big5 pair", EncodingDetector_Big5_create, "\xA4\xA4\xA4\x40", {1}},
      {"big5 reserved row", EncodingDetector_Big5_create, "\xC7\xA1", {0}},
      {"big5 user-defined", EncodingDetector_Big5_create, "\xFA\x40", {0}},
      {"big5 D3D0", EncodingDetector_Big5_create, "\xD3\xD0", {0}},
      {"big5 bad trail", EncodingDetector_Big5_create, "\xA4\x80", {0}},
      {"big5 bad lead", EncodingDetector_Big5_create, "\x81\x40", {0}},
      {"sjis kana and pairs", EncodingDetector_ShiftJis_create, "\xB1\x82\xA0\xE0\x40", {1}},
      {"sjis bad trail", EncodingDetector_ShiftJis_create, "\x82\x20", {0}},
      {"sjis F0 lead", EncodingDetector_ShiftJis_create, "\xF0\x40", {0}},
      // ISO-2022: CN, JP, KR.
      {"iso2022 jp", EncodingDetector_Iso2022_create, "\x1B$B\x46\x7C\x1B(B.", {0, 1, 0}},
      {"iso2022 jp roman", EncodingDetector_Iso2022_create, "\x1B(Jabc", {0, 1, 0}},
      {"iso2022 kr", EncodingDetector_Iso2022_create, "\x1B$)C\x0E", {0, 0, 1}},
      {"iso2022 cn", EncodingDetector_Iso2022_create, "\x1B$)A\x0E\x21", {1, 0, 0}},
      {"iso2022 cn plane", EncodingDetector_Iso2022_create, "\x1B$*H", {1, 0, 0}},
      {"iso2022 unknown escape", EncodingDetector_Iso2022_create, "\x1B$Z", {0, 0, 0}},
      {"iso2022 high byte", EncodingDetector_Iso2022_create, "\xA4", {0, 0, 0}},
      {"iso2022 jis text line feed", EncodingDetector_Iso2022_create, "\x1B$B\n", {0, 0, 0}},
      {"iso2022 plain text", EncodingDetector_Iso2022_create, "plain\n", {1, 1, 1}},
      {"cp949 extended", EncodingDetector_CodePage949_create, "\x81\x41\xC7\xD1", {1}},
      {"cp949 C9 lead", EncodingDetector_CodePage949_create, "\xC9\xA1", {0}},
      {"cp949 low trail", EncodingDetector_CodePage949_create, "\x81\x40", {0}},
      {"gbk pair", EncodingDetector_GBK_create, "\x81\x40\xD6\xD0", {1}},
      {"gbk four bytes", EncodingDetector_GBK_create, "\x81\x30\x81\x30", {1}},
      {"gbk broken four bytes", EncodingDetector_GBK_create, "\x81\x30\x81\x41", {0}},
      {"gbk FF", EncodingDetector_GBK_create, "\xFF", {0}},
  };
  for (const MachineCase &c : cases) EXPECT_EQ(flagsAfter(c.create, c.bytes), c.flags) << c.name;
}

// Writes code units as they stand, without checking surrogates, so that the cases below can hold
// lone or cut-off ones.
std::string utf16(const std::u16string &s, bool bigEndian) {
  std::string out;
  for (char16_t u : s) {
    // For '<', which is 0x003C, hi is 00 and lo is 3C: little-endian output is 3C 00 and
    // big-endian output is 00 3C.
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// Without a byte order mark, UTF-16 is accepted only when the text opens with markup, possibly
// after blanks; "hello there" is refused in both orders. With a mark, the rest must still be whole
// code units with paired surrogates.
TEST(EncodingDetectors, Utf16JudgesMarksAndMarkupStarts) {
  struct Case {
    const char *name;
    std::string bytes;
    std::vector<int32_t> flags;  // LE, BE
  };
  // The mark and "abc" are separate literals because a hex escape takes in all the hex digits that
  // follow, and a, b and c are such digits. That case has 2 + 3 = 5 bytes, so half a code unit is
  // left over. "<!doctype" has 9 units, which gives the 18 bytes its row names.
  const Case cases[] = {
      {"LE mark", "\xFF\xFE" + utf16(u"text", false), {1, 0}},
      {"BE mark", "\xFE\xFF" + utf16(u"text", true), {0, 1}},
      {"LE mark alone", "\xFF\xFE", {1, 0}},
      {"LE mark and odd rest",
       "\xFF\xFE"
       "abc",
       {0, 0}},
      {"BE mark and odd rest",
       "\xFE\xFF"
       "a",
       {0, 0}},
      {"LE lone low surrogate", "\xFF\xFE" + utf16(u"a\xDC00", false), {0, 0}},
      {"LE pair", "\xFF\xFE" + utf16(u"a\xD83D\xDE00", false), {1, 0}},
      {"LE high surrogate at end", "\xFF\xFE" + utf16(u"a\xD83D", false), {0, 0}},
      {"LE html", utf16(u"<HTML><body>", false), {1, 0}},
      {"BE doctype after blanks", utf16(u"  <!DOCTYPE html>", true), {0, 1}},
      {"LE no-break space before html", utf16(u"\x00A0\t<html>", false), {1, 0}},
      {"doctype in exactly 18 bytes", utf16(u"<!doctype", false), {1, 0}},
      {"LE plain text", utf16(u"hello there", false), {0, 0}},
      {"too short", utf16(u"<htm", false), {0, 0}},
      {"one byte", "<", {1, 1}},
      {"LE html then odd byte", utf16(u"<html>", false) + "x", {0, 0}},
  };
  for (const Case &c : cases) EXPECT_EQ(flagsAfter(EncodingDetector_Utf16_create, c.bytes), c.flags) << c.name;
}

TEST(EncodingDetectors, StatefulMachinesCarryAcrossBlocks) {
  // Feeding byte by byte must end as feeding at once, for every detector except UTF-16, which judges
  // each block by itself.
  const std::string texts[] = {sample("ja-shift_jis.txt"), sample("ja-euc_jp.txt"), sample("ja-iso2022_jp.txt"),
                               sample("zh-big5.txt"),      sample("zh-gbk.txt"),    sample("utf8-cafe.txt"),
                               sample("utf8-emoji.txt")};
  for (const std::string &t : texts) {
    EncodingDetector *whole = nullptr, *bytewise = nullptr;
    ASSERT_EQ(EncodingDetector_create(nullptr, &whole), 0);
    ASSERT_EQ(EncodingDetector_create(nullptr, &bytewise), 0);
    EncodingDetector_feed(whole, t.data(), t.size());
    // Each byte is a block of its own, so every multi-byte character and escape sequence is split
    // between calls and the machine must remember where it was.
    for (char c : t) EncodingDetector_feed(bytewise, &c, 1);
    for (uint32_t i = 0; i < whole->count; ++i) {
      // A lone byte leaves both UTF-16 flags set, as the "one byte" row above shows, so the two
      // ways of feeding may differ here without an error.
      if (whole->kinds[i] == EncodingDetector_Kind_Utf16le || whole->kinds[i] == EncodingDetector_Kind_Utf16be)
        continue;
      // Only possible or ruled out is compared, because the exact nonzero value is not part of
      // what the test demands.
      EXPECT_EQ(whole->flags[i] != 0, bytewise->flags[i] != 0) << "kind " << whole->kinds[i];
    }
    EncodingDetector_destroy(whole);
    EncodingDetector_destroy(bytewise);
  }
}

// --- The choice ------------------------------------------------------------------------------------

struct ChoiceCase {
  const char *name;
  std::string bytes;
  // The default plays two parts: it steers the order towards its language, and it is the answer
  // when nothing fits.
  Uconv_Encoding def;
  Uconv_Encoding id;
  int found;
};

TEST_F(Detect, ThePreferenceOrderPicksTheFirstPossibleEncoding) {
  // Found is 1 when the default is kept because the bytes agree with it, as for ASCII under 33,
  // and 0 when it is only a fallback, as for the Latin-1 sample. In "caf\xE9" the last byte opens
  // a three-byte UTF-8 sequence that the input never finishes; nothing contradicts it, so UTF-8
  // (1) is chosen.
  const ChoiceCase cases[] = {
      {"empty", "", 11, 11, 1},
      {"ascii", "Just ASCII.\r\n", 0, 0, 1},
      {"ascii keeps the default", "Just ASCII.", 33, 33, 1},
      {"Latin-1 e acute waits for continuations", "caf\xE9", 0, 1, 1},
      {"deja vu in Latin-1", sample("latin1-deja-vu.txt"), 11, 11, 0},
      {"UTF-16LE mark and odd rest",
       "\xFF\xFE"
       "abc",
       0, 0, 0},
      {"Big5 beyond the Shift-JIS leads falls back from Japanese", "\xF9\x40", 33, 36, 1},
  };
  for (const ChoiceCase &c : cases) {
    Choice got = detect(c.bytes, c.def);
    EXPECT_EQ(got.id, c.id) << c.name;
    EXPECT_EQ(got.found, c.found) << c.name;
  }
}

// What each sample still allows, and so what the order gives under each default: no language (0),
// Korean (32), Japanese (33 to 35), Chinese (36, 37) and undecided (38). 0 in a cell: the default with
// found 0.
TEST_F(Detect, IconvSamplesGiveWhatTheOrderPredictsForEachDefault) {
  // The order here fixes the meaning of the columns in the rows below. A new default needs a new
  // column at the same position in each row, since a missing one would be filled with 0 and read
  // as "not found".
  constexpr Uconv_Encoding kDefaults[] = {0, 32, 33, 34, 35, 36, 37, 38};
  struct Row {
    const char *file;
    Uconv_Encoding ids[std::size(kDefaults)];
  };
  // Reading a cell: for ja-euc_jp.txt the default 33 stands at index 2, which gives 35, while the
  // default 36 at index 5 gives 37 from the very same bytes.
  const Row rows[] = {
      // Shift-JIS, code page 949 and GBK remain.
      {"ja-shift_jis.txt", {33, 32, 33, 33, 33, 37, 37, 33}},
      // Only ISO-2022-JP remains, so even other languages fall back to it.
      {"ja-iso2022_jp.txt", {34, 34, 34, 34, 34, 34, 34, 34}},
      // EUC-KR comes before EUC-JP, which only a Japanese default reaches; GBK serves Chinese.
      {"ja-euc_jp.txt", {32, 32, 35, 35, 35, 37, 37, 32}},
      {"ko-euc_kr.txt", {32, 32, 35, 35, 35, 37, 37, 32}},
      // Big5, Shift-JIS, code page 949 and GBK remain.
      {"zh-big5.txt", {36, 32, 33, 33, 33, 36, 36, 36}},
      // Every EUC form, Big5, code page 949 and GBK remain; Big5 comes before GBK.
      {"zh-gbk.txt", {32, 32, 35, 35, 35, 36, 36, 32}},
      {"ja-utf8.txt", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"utf8-cafe.txt", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"utf8-emoji.txt", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"utf16le-bom.txt", {4, 4, 4, 4, 4, 4, 4, 4}},
      {"utf16be-bom.txt", {3, 3, 3, 3, 3, 3, 3, 3}},
      {"utf16le-html.txt", {4, 4, 4, 4, 4, 4, 4, 4}},
      {"utf16be-doctype.txt", {3, 3, 3, 3, 3, 3, 3, 3}},
      {"utf16le-plain.txt", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"latin1-deja-vu.txt", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row &r : rows) {
    std::string bytes = sample(r.file);
    // Empty input counts as found with the default kept, so without this check an empty sample
    // would show up as a series of puzzling mismatches.
    ASSERT_FALSE(bytes.empty()) << r.file;
    for (size_t i = 0; i < std::size(kDefaults); ++i) {
      Choice got = detect(bytes, kDefaults[i]);
      // For utf16le-plain.txt under default 36 the cell is 0, so the wanted id is 36 itself and
      // found must be 0.
      Uconv_Encoding want = r.ids[i] != 0 ? r.ids[i] : kDefaults[i];
      EXPECT_EQ(got.id, want) << r.file << " default " << kDefaults[i];
      EXPECT_EQ(got.found, r.ids[i] != 0 ? 1 : 0) << r.file << " default " << kDefaults[i];
    }
  }
}

TEST_F(Detect, TheFinalZeroByteIsNotJudgedAsUtf8) {
  // The zero byte is added by count, because appending the literal "\0" would add nothing. Only a
  // final zero is tolerated: the "utf8 inner NUL" case above is refused.
  std::string withNul = sample("utf8-cafe.txt") + std::string(1, '\0');
  EXPECT_EQ(detect(withNul, 0).id, 1u);
}

TEST_F(Detect, ChoosingDoesNotChangeTheDetector) {
  EncodingDetector *d = nullptr;
  ASSERT_EQ(EncodingDetector_create(ctx_, &d), 0);
  // This sample suits the test because its answer depends on the default: 32 under 0, but 35 under
  // 35.
  std::string t = sample("ja-euc_jp.txt");
  EncodingDetector_feed(d, t.data(), t.size());
  std::vector<int32_t> before(d->flags, d->flags + d->count);
  int found = -1;
  EXPECT_EQ(EncodingDetector_bestEncoding(d, 0, &found), 32u);
  // A call with another default stands between two equal ones, so any state it left behind would
  // change the third answer. It also shows that found may be null.
  EXPECT_EQ(EncodingDetector_bestEncoding(d, 35, nullptr), 35u);
  EXPECT_EQ(EncodingDetector_bestEncoding(d, 0, &found), 32u);
  EXPECT_EQ(found, 1);
  // The raw flags are compared, not just zero against nonzero, so even a change from one nonzero
  // value to another is caught.
  EXPECT_EQ(std::vector<int32_t>(d->flags, d->flags + d->count), before);
  EncodingDetector_destroy(d);
}

TEST(EncodingDetectorTables, EncodingsWithoutTheirTableAreNotChosen) {
  // No conversion record: none of the East Asian tables is registered.
  Uconv_Encoding id = 0;
  int found = -1;
  std::string sjis = sample("ja-shift_jis.txt");
  ASSERT_EQ(EncodingDetector_getBestEncoding(nullptr, sjis.data(), sjis.size(), 33, &id, &found), 0);
  // With the tables registered, the same bytes and default also give 33, but with found 1. Here 33
  // is only the default handed back, and found is what proves it.
  EXPECT_EQ(id, 33u);
  EXPECT_EQ(found, 0);
  std::string utf8 = sample("utf8-cafe.txt");
  ASSERT_EQ(EncodingDetector_getBestEncoding(nullptr, utf8.data(), utf8.size(), 33, &id, &found), 0);
  // UTF-8 needs no registered table, so it is still chosen. The default is 33, so an id of 1
  // cannot be the fallback.
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(found, 1);
}

TEST_F(Detect, NoPrefixOfASampleIsReadPastItsEnd) {
  const char *names[] = {"ja-shift_jis.txt", "ja-iso2022_jp.txt", "ja-euc_jp.txt",   "ko-euc_kr.txt",
                         "zh-big5.txt",      "zh-gbk.txt",        "utf16le-bom.txt", "utf16be-doctype.txt",
                         "utf16le-html.txt", "utf8-emoji.txt",    "ja-utf8.txt"};
  for (const char *name : names) {
    std::string t = sample(name);
    ASSERT_FALSE(t.empty()) << name;
    // Covers each length from 0 to the whole sample, so the input also ends inside characters,
    // escape sequences and code units. The choice itself is ignored; the exactly sized copy in
    // detect() is what makes an overrun visible. The work grows with the square of the sample's
    // size, so samples should stay small.
    for (size_t n = 0; n <= t.size(); ++n) detect(t.substr(0, n), 0);
  }
}

TEST_F(Detect, RealTextFilesAreUtf8OrAscii) {
  const std::string dir = qz_test::corpusDir();
  if (dir.empty() || !std::filesystem::exists(dir + "/other")) GTEST_SKIP() << "no corpus";
  struct Case {
    const char *name;
    Uconv_Encoding id;
  };
  // Files expected to give 11 are pure ASCII and keep the default passed below; those with 1 hold
  // UTF-8 sequences and must override it.
  const Case cases[] = {
      {"poi--test-data_document_SampleDoc.txt", 1},
      {"poi--test-data_slideshow_SampleShow.txt", 1},
      {"poi--test-data_document_Bug47742-text.txt", 1},
      {"python-pptx--tests_test_files_snippets_default-theme.txt", 1},
      {"poi--test-data_spreadsheet_54686_fraction_formats.txt", 11},
      {"python-docx--requirements.txt", 11},
      {"html/poi--test-data_document_52420.html", 1},
  };
  for (const Case &c : cases) {
    std::string bytes = readFile(dir + "/other/" + c.name);
    // Files that read as empty are passed over, so a partial corpus does not fail the test.
    if (bytes.empty()) continue;
    EXPECT_EQ(detect(bytes, 11).id, c.id) << c.name;
  }
}

// --- The filter ------------------------------------------------------------------------------------

const char16_t *declaredCharset = nullptr;

// Stands in for a file system's info call and answers only the charset key. It hands out the
// pointer without copying the text, so declaredCharset must point to something that outlives the
// call, such as a literal. A null pointer with result 0 means that no charset is declared.
long charsetInfo(File *, uint32_t key, void *value) {
  if (key != File_Info_Charset) return File_Err_UnknownInfo;
  *static_cast<const char16_t **>(value) = declaredCharset;
  return 0;
}

class DetectFilter : public FsTest {
 protected:
  // The slot registered in SetUp, stored in file_ and cleared in TearDown must be the same one, or
  // the charset query would not reach charsetInfo.
  static constexpr int kSlot = 10;
  void SetUp() override {
    // The base class goes first, because ctx_ is inherited from it and is used by each step that
    // follows.
    FsTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    Fss record{};
    record.name = "charset";
    record.getInfo = charsetInfo;
    ASSERT_EQ(Fs_registerSlot(ctx_, 1, kSlot, record), 0);
    // The file is never opened: the context and slot index are set by hand so that its charset can
    // be asked for, while the bytes come from memory.
    file_.context = ctx_;
    file_.fssIndex = kSlot;
  }
  void TearDown() override {
    // An empty record replaces the test's own before the context is taken down by the base class,
    // so charsetInfo does not stay registered.
    Fss record{};
    Fs_registerSlot(ctx_, 0, kSlot, record);
    Uconv_finalise(ctx_);
    FsTest::TearDown();
  }
  File file_{};
};

TEST_F(DetectFilter, ADeclaredCharsetWinsOverTheBytes) {
  // The bytes are UTF-8, which detection alone would recognise, so the Shift-JIS filter can only
  // come from the declared name. The variable is global and keeps its value after the test, so
  // each test sets it before its first call.
  declaredCharset = u"Shift_JIS";
  std::string utf8 = sample("utf8-cafe.txt");
  EXPECT_EQ(EncodingDetect_getBestFilter(ctx_, &file_, utf8.data(), utf8.size(), 0), &Uconv_filterShiftJisToUnicode);
}

TEST_F(DetectFilter, AnUnknownCharsetFallsBackToDetection) {
  declaredCharset = u"x-unheard-of";
  const std::string ascii = "plain";
  // ASCII keeps the default, so the default picks the filter: undecided gives the identity filter
  // here, while the last check below gets the Latin-1 filter for the same bytes with default 0.
  EXPECT_EQ(EncodingDetect_getBestFilter(ctx_, &file_, ascii.data(), ascii.size(), Uconv_Undecided),
            &Uconv_filterIdentity);
  std::string big5 = sample("zh-big5.txt");
  EXPECT_EQ(EncodingDetect_getBestFilter(ctx_, &file_, big5.data(), big5.size(), 0), &Uconv_filterBig5ToUnicode);
  // From here on the query succeeds but names no charset, which must lead to detection just as an
  // unknown name does.
  declaredCharset = nullptr;
  std::string le = sample("utf16le-bom.txt");
  EXPECT_EQ(EncodingDetect_getBestFilter(ctx_, &file_, le.data(), le.size(), 0), &Uconv_filterUtf16leToUnicode);
  // Without a file there is nothing to ask for a charset, and the bytes alone decide.
  EXPECT_EQ(EncodingDetect_getBestFilter(ctx_, nullptr, ascii.data(), ascii.size(), 0), &Uconv_filterLatin1ToUnicode);
}

}  // namespace
