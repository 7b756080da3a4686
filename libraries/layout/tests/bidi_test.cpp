// The bidirectional algorithm: classes and mirrors, resolved levels, fragments of a line, text in display
// order, and the agreement of its tables and results with the Unicode data and an independent resolver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "layout/bidi.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"

namespace {

constexpr char16_t kRle = 0x202B, kPdf = 0x202C;
constexpr char16_t kAlef = 0x05D0, kBet = 0x05D1, kGimel = 0x05D2;  // Hebrew, R
constexpr char16_t kBeh = 0x0628, kTeh = 0x062A;                     // Arabic, AL

std::vector<int32_t> levelsOf(const std::u16string &text, int32_t direction, int whitespaceRule = 0,
                              uint32_t flags = 0, int32_t *found = nullptr) {
  int32_t *levels = nullptr;
  EXPECT_EQ(createLevels(text.data(), static_cast<int32_t>(text.size()), &direction, &levels, whitespaceRule, flags), 0);
  std::vector<int32_t> out(levels, levels + text.size());
  Pal_Mem_free(levels);
  if (found != nullptr) *found = direction;
  return out;
}

std::u16string displayed(std::u16string text, int32_t base = kBidi_FromText, int32_t mode = 0) {
  EXPECT_EQ(Bidi_processText(text.data(), base, mode, static_cast<int32_t>(text.size())), 0);
  return text;
}

TEST(BidiClasses, UnitsTakeTheirClassesAndMirrors) {
  struct Case {
    char16_t unit;
    int32_t cls;      // Bidi_classFromChN
    int32_t kept;     // Bidi_classifyCharacters keeping separators
  } cases[] = {
      {u'a', kBidi_L, kBidi_L},           {kAlef, kBidi_R, kBidi_R},           {kBeh, kBidi_AL, kBidi_AL},
      {u'7', kBidi_EN, kBidi_EN},         {0x0663, kBidi_AN, kBidi_AN},        {0x0301, kBidi_NSM, kBidi_NSM},
      {u',', kBidi_CS, kBidi_CS},         {u'+', kBidi_ES, kBidi_ES},          {u'$', kBidi_ET, kBidi_ET},
      {u' ', kBidi_ON, kBidi_WS},         {u'\t', kBidi_ON, kBidi_S},          {0x2029, kBidi_ON, kBidi_ON},
      {kRle, kBidi_RLE, kBidi_RLE},       {kPdf, kBidi_PDF, kBidi_PDF},        {0x202E, kBidi_RLO, kBidi_RLO},
      {0x2066, kBidi_BN, kBidi_BN},       {0x2069, kBidi_BN, kBidi_BN},        {0x200B, kBidi_BN, kBidi_BN},
      // Unassigned units of right-to-left blocks take the blocks' defaults.
      {0x05C8, kBidi_R, kBidi_R},         {0x07B5, kBidi_AL, kBidi_AL},        {0x20CF, kBidi_ET, kBidi_ET},
      {0xFFFF, kBidi_BN, kBidi_BN},       {0x4E00, kBidi_L, kBidi_L},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Bidi_classFromChN(c.unit), c.cls) << std::hex << int(c.unit);
    int32_t plain = -1, kept = -1;
    Bidi_classifyCharacters(&c.unit, &plain, 1, 0);
    Bidi_classifyCharacters(&c.unit, &kept, 1, kBidi_KeepSeparators);
    EXPECT_EQ(plain, c.cls) << std::hex << int(c.unit);
    EXPECT_EQ(kept, c.kept) << std::hex << int(c.unit);
  }
  struct Mirror {
    char16_t unit, mirror;
  } mirrors[] = {{u'(', u')'}, {u')', u'('}, {u'<', u'>'}, {u'[', u']'}, {0x00AB, 0x00BB}, {0xFF62, 0xFF63},
                 {0xFF63, 0xFF62}, {u'a', 0}, {kAlef, 0}, {0x0590, 0}, {0x07BF, 0}};
  for (const Mirror &m : mirrors) EXPECT_EQ(Bidi_mirrorChar(m.unit), m.mirror) << std::hex << int(m.unit);
}

TEST(BidiClasses, TheTableIsSortedAndDisjoint) {
  ASSERT_GT(bidiPropListCount, 0);
  for (int32_t i = 0; i < bidiPropListCount; i++) {
    EXPECT_LE(bidiPropList[i].first, bidiPropList[i].last) << i;
    EXPECT_LE(bidiPropList[i].cls, kBidi_PDF) << i;
    if (i > 0) {
      EXPECT_LT(bidiPropList[i - 1].last, bidiPropList[i].first) << i;
    }
  }
  // Every unit of a range classifies as the range says, on both sides of the units looked up in a table.
  for (int32_t i = 0; i < bidiPropListCount; i++)
    for (uint32_t u = bidiPropList[i].first; u <= bidiPropList[i].last; u++) {
      char16_t unit = static_cast<char16_t>(u);
      int32_t kept = -1;
      Bidi_classifyCharacters(&unit, &kept, 1, kBidi_KeepSeparators);
      // Paragraph separators are neutral inside a line.
      if (kept != (bidiPropList[i].cls == kBidi_B ? kBidi_ON : bidiPropList[i].cls)) {
        ADD_FAILURE() << std::hex << u;
        break;
      }
    }
}

TEST(BidiLevels, EmbeddingsStopAtTheDeepestLevel) {
  struct Case {
    int rles, pdfs;
    int32_t level;  // of the Hebrew letter that follows
  } cases[] = {
      {1, 0, 1}, {31, 0, 61}, {32, 0, 61},
      // The ignored embedding's PDF is ignored with it; the next one ends a real embedding.
      {32, 1, 61}, {32, 2, 59}, {31, 1, 59},
      // A PDF without an open embedding changes nothing.
      {0, 1, 1},
  };
  for (const Case &c : cases) {
    std::u16string text(static_cast<size_t>(c.rles), kRle);
    text.append(static_cast<size_t>(c.pdfs), kPdf);
    text.push_back(kAlef);
    std::vector<int32_t> levels = levelsOf(text, kBidi_LeftToRight);
    EXPECT_EQ(levels.back(), c.level) << c.rles << " RLEs, " << c.pdfs << " PDFs";
  }
}

TEST(BidiLevels, OverridesForceTheClassOfTheirContent) {
  // Latin letters inside a right-to-left override are right to left.
  std::u16string text = u"a\u202Ebc\u202Cd";
  std::vector<int32_t> levels = levelsOf(text, kBidi_LeftToRight);
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[2], 1);
  EXPECT_EQ(levels[3], 1);
  EXPECT_EQ(levels[5], 0);
}

TEST(BidiLevels, WeakAndNeutralRules) {
  struct Case {
    std::u16string text;
    int32_t direction;
    std::vector<int32_t> levels;
  } cases[] = {
      // Digits after Arabic letters are an Arabic number; after Hebrew ones a European number; both above R.
      {{kBeh, u' ', u'1', u'2'}, kBidi_FromText, {1, 1, 2, 2}},
      {{kAlef, u' ', u'1', u'2'}, kBidi_FromText, {1, 1, 2, 2}},
      // A European number after Latin letters is left to right.
      {{u'a', u' ', u'1', kAlef}, kBidi_RightToLeft, {2, 2, 2, 1}},
      // A separator between two numbers joins them; a terminator next to a number belongs to it.
      {{kAlef, u'1', u',', u'2', u'$'}, kBidi_FromText, {1, 2, 2, 2, 2}},
      {{kAlef, u'1', u',', u',', u'2'}, kBidi_FromText, {1, 2, 1, 1, 2}},
      // A non-spacing mark follows its base.
      {{kAlef, 0x0301, u'a'}, kBidi_LeftToRight, {1, 1, 0}},
      // Neutrals between two directions take the embedding direction.
      {{u'a', u' ', kAlef}, kBidi_LeftToRight, {0, 0, 1}},
      {{u'a', u' ', kAlef}, kBidi_RightToLeft, {2, 1, 1}},
  };
  for (const Case &c : cases) EXPECT_EQ(levelsOf(c.text, c.direction), c.levels) << qz_test::utf8(c.text.c_str());
}

TEST(BidiLevels, TheBaseDirectionComesFromTheFirstStrongUnit) {
  struct Case {
    std::u16string text;
    int32_t found;
  } cases[] = {
      {u"12 abc", kBidi_LeftToRight}, {{u'1', u' ', kAlef, u'a'}, kBidi_RightToLeft}, {{kBeh}, kBidi_RightToLeft},
      {u"(...)", kBidi_LeftToRight},
  };
  for (const Case &c : cases) {
    int32_t found = -1;
    levelsOf(c.text, kBidi_FromText, 0, 0, &found);
    EXPECT_EQ(found, c.found) << qz_test::utf8(c.text.c_str());
  }
}

TEST(BidiLevels, AMixedQuotationIsEmbeddedInItsFirstStrongDirection) {
  // The "!" closing the Latin quotation stays with the Latin text instead of joining the Arabic around it.
  std::u16string text = {kBeh, u' ', u'"', u'a', u'b', u' ', u'!', u'"', u' ', kTeh};
  std::vector<int32_t> levels = levelsOf(text, kBidi_FromText);
  EXPECT_EQ(levels[3], 2);
  EXPECT_EQ(levels[6], 2) << "inside the left-to-right quotation";
  EXPECT_EQ(levels[9], 1);
  // Without Latin text beside the Arabic the marks are plain neutrals.
  std::u16string plain = {kBeh, u' ', u'"', u'!', u'"', u' ', kTeh};
  EXPECT_EQ(levelsOf(plain, kBidi_FromText), std::vector<int32_t>(7, 1));
}

TEST(BidiLevels, ATabTakesTheParagraphDirection) {
  std::u16string text = u"a\tb";
  EXPECT_EQ(levelsOf(text, kBidi_RightToLeft), (std::vector<int32_t>{2, 1, 2}));
  EXPECT_EQ(levelsOf(text, kBidi_LeftToRight), (std::vector<int32_t>{0, 0, 0}));
}

TEST(BidiLevels, TheWhitespaceRuleSendsTrailingSpacesAndSeparatorsToTheBase) {
  // Inside a right-to-left embedding of a left-to-right paragraph.
  std::u16string trailing = {kRle, kAlef, u' '};
  EXPECT_EQ(levelsOf(trailing, kBidi_LeftToRight, 0), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(levelsOf(trailing, kBidi_LeftToRight, 1), (std::vector<int32_t>{1, 1, 0}));
  std::u16string separator = {kRle, kAlef, u' ', u'\t', kBet};
  EXPECT_EQ(levelsOf(separator, kBidi_LeftToRight, 0), (std::vector<int32_t>{1, 1, 1, 2, 1}));
  EXPECT_EQ(levelsOf(separator, kBidi_LeftToRight, 1), (std::vector<int32_t>{1, 1, 0, 0, 1}));
}

TEST(BidiText, ProcessTextWritesDisplayOrder) {
  struct Case {
    std::u16string logical;
    int32_t base, mode;
    std::u16string visual;
  } cases[] = {
      {u"abc", kBidi_FromText, 0, u"abc"},
      {u"abc", kBidi_FromText, 1, u"cba"},
      {{u'a', u' ', kAlef, kBet, kGimel}, kBidi_FromText, 0, {u'a', u' ', kGimel, kBet, kAlef}},
      {{kAlef, kBet, u' ', u'1', u'2'}, kBidi_FromText, 0, {u'1', u'2', u' ', kBet, kAlef}},
      // Brackets at odd levels show their mirror images.
      {{kAlef, u'(', kBet, u')'}, kBidi_FromText, 0, {u'(', kBet, u')', kAlef}},
      {{}, kBidi_FromText, 0, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qz_test::utf8(displayed(c.logical, c.base, c.mode).c_str()), qz_test::utf8(c.visual.c_str()))
        << qz_test::utf8(c.logical.c_str());
}

// --- lines and fragments ------------------------------------------------------------------------------------

struct Fragment {
  int32_t offset, length;
  int odd;
  char16_t mirrored;
  int numberRun;
  bool operator==(const Fragment &o) const {
    return offset == o.offset && length == o.length && odd == o.odd && mirrored == o.mirrored && numberRun == o.numberRun;
  }
};
std::ostream &operator<<(std::ostream &os, const Fragment &f) {
  return os << "{" << f.offset << "," << f.length << "," << f.odd << "," << int(f.mirrored) << "," << f.numberRun << "}";
}

struct Line {
  std::vector<std::u16string> pieces;
  size_t next = 0;
  std::vector<Fragment> fragments;
  long failGetText = 0;
  long failFragment = 0;
  int calls = 0;
};

long getText(void *data, const char16_t **text, int32_t *length, void *argument, int32_t *hint) {
  auto *l = static_cast<Line *>(data);
  EXPECT_EQ(argument, &l->calls);
  *hint = kBidi_LeftToRight;
  if (l->failGetText != 0) return l->failGetText;
  if (l->next >= l->pieces.size()) {
    *text = nullptr;
    *length = 0;
    return 0;
  }
  const std::u16string &p = l->pieces[l->next++];
  *text = p.data();
  *length = static_cast<int32_t>(p.size());
  return 0;
}

long onFragment(int32_t offset, int32_t length, int odd, char16_t mirrored, void *data, int numberRun) {
  auto *l = static_cast<Line *>(data);
  l->fragments.push_back({offset, length, odd, mirrored, numberRun});
  return ++l->calls == l->failFragment ? 77 : 0;
}

std::vector<Fragment> fragmentsOf(std::vector<std::u16string> pieces, int32_t *direction, uint32_t flags = 0) {
  Line l;
  l.pieces = std::move(pieces);
  EXPECT_EQ(Bidi_processLine(getText, onFragment, direction, &l, flags, &l.calls), 0);
  return l.fragments;
}

TEST(BidiLine, FragmentsOfALine) {
  struct Case {
    const char *name;
    std::vector<std::u16string> pieces;
    std::vector<Fragment> fragments;
  } cases[] = {
      {"a left-to-right line", {u"abc def"}, {{0, 7, 0, 0, 0}}},
      {"pieces are joined", {u"ab", {kAlef, kBet}}, {{0, 2, 0, 0, 0}, {2, 2, 1, 0, 0}}},
      {"a bracket in a right-to-left line is a fragment showing its mirror",
       {{kAlef, u'(', kBet}},
       {{0, 1, 1, 0, 0}, {1, 1, 1, u')', 0}, {2, 1, 1, 0, 0}}},
      {"digits after Arabic letters are a number run", {{kBeh, kTeh, u' ', u'1', u'2', u'3'}},
       {{0, 3, 1, 0, 0}, {3, 3, 0, 0, 1}}},
      {"digits starting the line are none", {{u'1', u'2', u'3', u' ', kBeh, kTeh}},
       {{0, 3, 0, 0, 0}, {3, 3, 1, 0, 0}}},
      {"Arabic-Indic digits after Latin text", {{u'a', u' ', 0x0661, 0x0662}}, {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 1}}},
      {"an empty line", {}, {}},
  };
  for (const Case &c : cases) {
    int32_t direction = kBidi_LeftToRight;
    EXPECT_EQ(fragmentsOf(c.pieces, &direction), c.fragments) << c.name;
  }
  // A line longer than most, joined from many pieces, with right-to-left text and a bracket at its end.
  std::vector<std::u16string> pieces(100, u"abc ");
  pieces.push_back({kAlef, u'(', kBet});
  int32_t direction = kBidi_LeftToRight;
  EXPECT_EQ(fragmentsOf(pieces, &direction),
            (std::vector<Fragment>{{0, 400, 0, 0, 0}, {400, 1, 1, 0, 0}, {401, 1, 1, u')', 0}, {402, 1, 1, 0, 0}}));
}

TEST(BidiLine, TheLineFindsItsOwnDirection) {
  struct Case {
    std::u16string text;
    int32_t given, after;
  } cases[] = {
      {{kAlef, u' ', u'a'}, kBidi_FromText, kBidi_RightToLeft},
      {{u'a', u' ', kAlef}, kBidi_FromText, kBidi_LeftToRight},
      {u"123", kBidi_FromText, kBidi_LeftToRight},
      // Spaces and punctuation alone report no direction.
      {u" (!) ", kBidi_FromText, kBidi_FromText},
      // A given direction is left alone, and does not steer the line.
      {{kAlef, u' ', u'a'}, kBidi_LeftToRight, kBidi_LeftToRight},
  };
  for (const Case &c : cases) {
    int32_t direction = c.given;
    fragmentsOf({c.text}, &direction);
    EXPECT_EQ(direction, c.after) << qz_test::utf8(c.text.c_str());
  }
  // A right-to-left paragraph whose line starts with a Latin word orders the line left to right.
  int32_t direction = kBidi_RightToLeft;
  EXPECT_EQ(fragmentsOf({{u'a', u' ', kAlef}}, &direction), (std::vector<Fragment>{{0, 2, 0, 0, 0}, {2, 1, 1, 0, 0}}));
}

TEST(BidiLine, ErrorsOfTheCallbacksStopTheLine) {
  Line l;
  l.pieces = {{kAlef, u'(', kBet}};
  l.failFragment = 2;
  int32_t direction = kBidi_FromText;
  EXPECT_EQ(Bidi_processLine(getText, onFragment, &direction, &l, 0, &l.calls), 77);
  EXPECT_EQ(l.fragments.size(), 2u);
  Line g;
  g.failGetText = 5;
  EXPECT_EQ(Bidi_processLine(getText, onFragment, &direction, &g, 0, &g.calls), 5);
  EXPECT_TRUE(g.fragments.empty());
}

TEST(BidiLine, FragmentTextWithoutACallbackDoesNothing) {
  const char16_t text[] = {kAlef, u'a'};
  int32_t direction = kBidi_FromText;
  EXPECT_EQ(Bidi_fragmentText(text, 2, &direction, nullptr, nullptr, 0), 0);
  EXPECT_EQ(Bidi_fragmentText(text, 0, &direction, [](int32_t, int32_t, int, char16_t, void *) -> long { return 9; },
                              nullptr, 0),
            0);
  EXPECT_EQ(direction, kBidi_FromText);
}

// --- cross-checks ----------------------------------------------------------------------------------------

std::string run(const std::string &command) {
  int status = 0;
  return qz_test::runCommand(command, &status);
}

// Ten thousand strings of 1 to longest characters of the alphabet, drawn from the seed.
std::vector<std::u16string> randomStrings(const std::u16string &alphabet, uint32_t seed, int longest) {
  std::mt19937 random(seed);
  std::vector<std::u16string> strings;
  for (int i = 0; i < 10000; i++) {
    std::u16string s;
    int length = 1 + static_cast<int>(random() % longest);
    for (int k = 0; k < length; k++) s.push_back(alphabet[random() % alphabet.size()]);
    strings.push_back(s);
  }
  return strings;
}

// Gives fribidi the strings, one a line, with the options, and compares each line of its answer with ours.
void expectAsFribidi(const std::vector<std::u16string> &strings, const std::string &options,
                     const std::function<std::string(const std::u16string &)> &ours) {
  std::string input;
  for (const std::u16string &s : strings) input += qz_test::utf8(s.c_str()) + "\n";
  std::string path = testing::TempDir() + "bidi_cross_" + std::to_string(getpid()) + ".txt";
  qz_test::writeFile(path, input);
  std::string output = run("fribidi " + options + " < " + path);
  std::remove(path.c_str());
  std::istringstream lines(output);
  std::string expected;
  int differences = 0;
  for (const std::u16string &s : strings) {
    ASSERT_TRUE(std::getline(lines, expected)) << "fribidi gave fewer lines";
    std::string mine = ours(s);
    if (mine != expected && ++differences <= 5)
      ADD_FAILURE() << "logical \"" << qz_test::utf8(s.c_str()) << "\": ours \"" << mine << "\", fribidi \""
                    << expected << "\"";
  }
  EXPECT_EQ(differences, 0);
}

TEST(BidiCrossCheck, RandomStringsOrderAsAnIndependentResolverOrdersThem) {
  if (std::system("command -v fribidi > /dev/null 2>&1") != 0) GTEST_SKIP() << "fribidi is not installed";
  // Latin letters, Hebrew letters, European and Arabic-Indic digits and spaces.
  const std::u16string alphabet = {u'a', u'b', u'c', kAlef, kBet, kGimel, u'1', u'2', 0x0661, 0x0662, u' ', u' '};
  expectAsFribidi(randomStrings(alphabet, 48, 12), "--nopad --nobreak",
                  [](const std::u16string &s) { return qz_test::utf8(displayed(s).c_str()); });
}

TEST(BidiCrossCheck, LevelsOfRandomStringsWithWeakTypesAgreeWithAnIndependentResolver) {
  if (std::system("command -v fribidi > /dev/null 2>&1") != 0) GTEST_SKIP() << "fribidi is not installed";
  // Strong letters of all three kinds, both kinds of digits, a non-spacing mark, separators, terminators,
  // other neutrals and spaces; no quotation marks, brackets or controls, which the two treat differently.
  const std::u16string alphabet = {u'a', u'b', kAlef, kBet, kBeh, kTeh, u'1', u'2', 0x0661, 0x0662, 0x064E,
                                   u',', u'.', u'+', u'-', u'$', u'%', u'!', u'*', u' ', u' '};
  expectAsFribidi(randomStrings(alphabet, 4848, 14), "--levels --novisual --nopad --nobreak",
                  [](const std::u16string &s) {
                    std::string levels;
                    for (int32_t level : levelsOf(s, kBidi_FromText, 1)) levels += std::to_string(level) + " ";
                    return levels;
                  });
}

TEST(BidiCrossCheck, LeftToRightTextWithoutRightToLeftClassesAgreesWithAnIndependentResolver) {
  if (std::system("command -v fribidi > /dev/null 2>&1") != 0) GTEST_SKIP() << "fribidi is not installed";
  // Latin, Greek and Cyrillic letters, digits, a leading-capable non-spacing mark, separators, terminators,
  // neutrals and spaces: the classes whose levels all resolve to the base without the full resolution.
  const std::u16string alphabet = {u'a', 0x03B1, 0x0436, u'1', u'9', 0x0301, u',', u'.', u'+', u'-',
                                   u'$', u'%', u'!', u'*', u'(', u')', u' ', u' ', 0x00B2, 0x00A0};
  expectAsFribidi(randomStrings(alphabet, 4849, 14), "--levels --novisual --nopad --nobreak --ltr",
                  [](const std::u16string &s) {
                    std::string levels;
                    for (int32_t level : levelsOf(s, kBidi_LeftToRight, 1)) levels += std::to_string(level) + " ";
                    return levels;
                  });
}

TEST(BidiCrossCheck, TheGeneratorReproducesTheCommittedTables) {
  if (std::system("test -r /usr/share/unicode/extracted/DerivedBidiClass.txt && command -v python3 > /dev/null") != 0)
    GTEST_SKIP() << "the Unicode data or python3 is missing";
  const std::string dir = qz_test::sourceDir() + "/libraries/text/";
  std::string generated = run("python3 " + dir + "tools/gen_bidi_tables.py");
  EXPECT_EQ(generated, qz_test::readFile(dir + "data/bidi_tables.inc"));
}

}  // namespace
