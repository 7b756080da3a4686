// The font files of the system against fontTools: what the loader reads per font and member, the mapping of
// every BMP code unit, every glyph's advance and bearing, and the kern pairs.
#include <cstring>
#include <map>

#include "font/font_errors.h"
#include "font/font_truetype.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

// One font of the dump. parse starts one at each "member" line, and the test compares it with the
// loaded font at the same index.
struct Member {
  // The scalar lines by key, kept as text, so numbers are compared through std::to_string. The
  // test reads them with at(), which throws when the dump lacks a key.
  std::map<std::string, std::string> values;
  std::vector<uint16_t> cmap;  // per BMP code unit
  // Advance and left bearing; the index is the glyph id.
  std::vector<std::pair<uint16_t, int16_t>> widths;
  // Left glyph, right glyph and the signed adjustment between them.
  std::vector<std::tuple<uint16_t, uint16_t, int16_t>> kerns;
};

struct Dump {
  // Stays -1 when the text has no status line, which the test takes as no dump; otherwise the code
  // load must return.
  long status = -1;
  std::vector<Member> members;
};

// Empty pieces are dropped, so "1,,2" gives two pieces and the 2 moves to index 1.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep))
    if (!cur.empty()) out.push_back(cur);
  return out;
}

// Reads one "key rest" record per line. A member line must come before any cmap, hmtx or kern
// line, because these write to members.back(); scalar keys before the first member are dropped.
Dump parse(const std::string &text) {
  Dump d;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    // Without a space the whole line is the key and rest is empty, so a bare "kern" adds no pairs.
    std::string key = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "status") {
      d.status = std::stol(rest);
    } else if (key == "member") {
      d.members.emplace_back();
      // Code units that no run covers keep glyph 0 and are expected to map to it.
      d.members.back().cmap.assign(0x10000, 0);
      d.members.back().values[key] = rest;
    } else if (key == "cmap") {
      // A run is first code unit, first glyph, length: "65,36,3" expects 65, 66 and 67 to map to
      // glyphs 36, 37 and 38.
      for (const std::string &run : split(rest, ' ')) {
        auto v = split(run, ',');
        for (long k = 0; k < std::stol(v[2]); k++)
          d.members.back().cmap[std::stol(v[0]) + k] = static_cast<uint16_t>(std::stol(v[1]) + k);
      }
    } else if (key == "hmtx") {
      for (const std::string &w : split(rest, ' ')) {
        auto v = split(w, ',');
        d.members.back().widths.emplace_back(std::stol(v[0]), std::stol(v[1]));
      }
    } else if (key == "kern") {
      for (const std::string &k : split(rest, ' ')) {
        auto v = split(k, ',');
        d.members.back().kerns.emplace_back(std::stol(v[0]), std::stol(v[1]), std::stol(v[2]));
      }
    } else if (!d.members.empty()) {
      d.members.back().values[key] = rest;
    }
  }
  return d;
}

// The bytes up to the NUL as lowercase hex; NULL gives the same empty string as "".
std::string hex(const char *s) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (const char *p = s != nullptr ? s : ""; *p != '\0'; p++) {
    // Unsigned, since a negative char shifted right would index before the digits.
    auto b = static_cast<unsigned char>(*p);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class SystemFont : public FontTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SystemFont, ReadsWhatFontToolsReads) {
  const std::string &path = GetParam();
  Dump expected = parse(dumpOf(path));
  ASSERT_GE(expected.status, 0) << "no dump for " << path;
  std::vector<Font_Object *> fonts;
  long err = load(path, &fonts);
  ASSERT_EQ(err, expected.status) << path;
  // Both sides agree on the refusal, so there is no font to compare.
  if (err != 0) return;
  ASSERT_EQ(fonts.size(), expected.members.size());
  for (size_t m = 0; m < fonts.size(); m++) {
    Font_Object *f = fonts[m];
    const Member &e = expected.members[m];
    SCOPED_TRACE(path + " member " + e.values.at("member"));
    EXPECT_EQ(std::to_string(f->unitsPerEm), e.values.at("upem"));
    EXPECT_EQ(std::to_string(f->glyphCount), e.values.at("glyphs"));
    EXPECT_EQ(std::to_string(f->styleAttributes), e.values.at("attrs"));
    EXPECT_EQ(hex(f->names), e.values.at("names")) << (f->names != nullptr ? f->names : "");
    EXPECT_EQ(std::to_string(f->ascent), e.values.at("ascent"));
    EXPECT_EQ(std::to_string(f->descent), e.values.at("descent"));
    EXPECT_EQ(std::to_string(f->cmapKind), e.values.at("cmapkind"));

    std::u16string all(0x10000, u'\0');
    // Position c holds code unit c, surrogates included, so glyphs[c] is compared with cmap[c]
    // directly.
    for (uint32_t c = 0; c < 0x10000; c++) all[c] = static_cast<char16_t>(c);
    long mapErr = 0;
    std::vector<uint16_t> glyphs = mapAll(f, all, &mapErr);
    ASSERT_EQ(mapErr, 0);
    int shown = 0;
    // Stops after eight mismatches, so one wrong table does not flood the log.
    for (uint32_t c = 0; c < 0x10000 && shown < 8; c++) {
      if (glyphs[c] == e.cmap[c]) continue;
      ADD_FAILURE() << "U+" << std::hex << c << std::dec << " maps to " << glyphs[c] << ", fontTools " << e.cmap[c];
      shown++;
    }

    size_t n = e.widths.size();
    ASSERT_EQ(n, f->glyphCount);
    // A slot that getWidths leaves unwritten keeps its filler and shows up as a mismatch unless
    // the dump holds that very number.
    std::vector<uint16_t> ids(n), indices(n, 0), advances(n, 0xEEEE);
    std::vector<int16_t> bearings(n, 0x7EEE);
    for (size_t g = 0; g < n; g++) ids[g] = static_cast<uint16_t>(g);
    ASSERT_EQ(f->methods.getWidths(f, ids.data(), static_cast<int32_t>(n), 0, indices.data(), bearings.data(),
                                   advances.data(), nullptr),
              0);
    shown = 0;
    for (size_t g = 0; g < n && shown < 8; g++) {
      if (advances[g] == e.widths[g].first && bearings[g] == e.widths[g].second) continue;
      ADD_FAILURE() << "glyph " << g << ": " << advances[g] << "," << bearings[g] << ", fontTools "
                    << e.widths[g].first << "," << e.widths[g].second;
      shown++;
    }

    shown = 0;
    for (const auto &[left, right, value] : e.kerns) {
      // Zeroed for each pair, so adjust ends up holding the kerning alone.
      uint16_t pair[2] = {left, right}, cells[2] = {0, 0}, adjust[2] = {0, 0};
      ASSERT_EQ(f->methods.applyKerns(f, pair, 2, 0, cells, adjust), 0);
      // A negative kern wraps in the unsigned slot: -100 is stored as 65436 and the cast restores
      // it. All of it belongs to the left glyph, so the right one must stay 0.
      if (static_cast<int16_t>(adjust[0]) == value && adjust[1] == 0) continue;
      // Only the messages stop at eight; the loop still runs applyKerns on the remaining pairs.
      if (shown++ < 8)
        ADD_FAILURE() << "kern " << left << "," << right << ": " << static_cast<int16_t>(adjust[0]) << ", fontTools "
                      << value;
    }
  }
}

// GoogleTest wants unique names of letters, digits and underscores. "A-B.ttf" at index 3 becomes
// "A_B_ttf_3"; the index keeps equal file names from different directories apart.
std::string testName(const ::testing::TestParamInfo<std::string> &info) {
  std::string name = std::filesystem::path(info.param).filename().string();
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

// The release build compares every font. The sanitizer build, many times slower per font, compares every
// font outside the Noto family and every tenth Noto font: each reader path is still taken under its checks.
std::vector<std::string> fontsUnderTest() {
  std::vector<std::string> all = systemFonts();
#ifdef QZ_SANITIZE_BUILD
  // The counter moves only for Noto paths, because || skips it for the others; Noto fonts 0, 10,
  // 20 and so on are kept.
  std::vector<std::string> some;
  size_t noto = 0;
  for (const std::string &f : all)
    if (f.find("/noto/") == std::string::npos || noto++ % 10 == 0) some.push_back(f);
  return some;
#else
  return all;
#endif
}

INSTANTIATE_TEST_SUITE_P(All, SystemFont, ::testing::ValuesIn(fontsUnderTest()), testName);
// An empty font list yields no tests, which GoogleTest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SystemFont);

}  // namespace
