// The typesetter's boxes as the recording graphics sees them: scripts, fractions, roots, delimiters, grids.
#include "mathkit/tex.h"
#include "mathkitrecording/Recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using mathkit_test::Drawn;
using mathkit_test::RecordingGraphics;

// Passed as the text size and used as the unit of the position checks, so a bound such as 0.3f *
// kSize, 6 units here, follows a change of the size.
constexpr float kSize = 20.0f;

// Runs the whole path from source to records: parse, draw at (0, 0), return the recorder by value.
// The parsed render dies here, so tests judge only what was recorded. Exceptions pass through to
// the caller, which the EXPECT_NO_THROW tests need. The fourth argument follows the size; a test
// that needs its own value calls parse directly.
RecordingGraphics typeset(const std::wstring &latex, float size = kSize) {
  auto render = tex::LaTeX::parse(latex, 720, size, size / 3, 0xFF424242);
  RecordingGraphics g;
  render->draw(g, 0, 0);
  return g;
}

// Keeps the order of drawing, which tests rely on when they index the result. Characters drawn
// through text layout are recorded as Text and so do not count here.
std::vector<Drawn> charsOf(const RecordingGraphics &g) {
  std::vector<Drawn> out;
  std::copy_if(g.drawn.begin(), g.drawn.end(), std::back_inserter(out),
               [](const Drawn &d) { return d.kind == Drawn::Char; });
  return out;
}

// Solid rectangles, such as fraction bars and the rule over a root, in the order of drawing. The
// frame of \boxed has a kind of its own and does not appear here.
std::vector<Drawn> fillsOf(const RecordingGraphics &g) {
  std::vector<Drawn> out;
  std::copy_if(g.drawn.begin(), g.drawn.end(), std::back_inserter(out),
               [](const Drawn &d) { return d.kind == Drawn::Fill; });
  return out;
}

TEST(Typeset, SuperscriptIsRaisedAndSmaller) {
  auto g = typeset(L"x^{2}");
  auto chars = charsOf(g);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].text, L"x");
  EXPECT_EQ(chars[0].family, "cmmi10");
  EXPECT_EQ(chars[1].text, L"2");
  EXPECT_EQ(chars[1].family, "cmr10");
  EXPECT_LT(chars[1].y, chars[0].y - 0.3f * kSize);  // y grows downwards
  EXPECT_LT(chars[1].h, chars[0].h);
  EXPECT_GT(chars[1].x, chars[0].x);
  // The recorded h is the font size, not the height of the ink: a lowercase x still reports the
  // full 20.
  EXPECT_FLOAT_EQ(chars[0].h, kSize);
}

TEST(Typeset, SubscriptIsLoweredAndBothScriptsShareAColumn) {
  auto chars = charsOf(typeset(L"x_{i}^{2}"));
  ASSERT_EQ(chars.size(), 3u);
  // Looking the characters up by text leaves the test independent of which script is drawn first.
  auto find = [&](const wchar_t *t) {
    return *std::find_if(chars.begin(), chars.end(), [&](auto &d) { return d.text == t; });
  };
  Drawn x = find(L"x"), i = find(L"i"), two = find(L"2");
  EXPECT_GT(i.y, x.y);
  EXPECT_LT(two.y, x.y);
  EXPECT_FLOAT_EQ(i.x, two.x);
}

TEST(Typeset, FractionStacksNumeratorOverDenominatorWithARule) {
  auto g = typeset(L"\\frac{a}{b}");
  auto chars = charsOf(g);
  auto fills = fillsOf(g);
  ASSERT_EQ(chars.size(), 2u);
  // The bar is the only fill, so a second one would mean that something else had drawn a rule.
  ASSERT_EQ(fills.size(), 1u);
  const Drawn &a = chars[0];
  const Drawn &b = chars[1];
  const Drawn &bar = fills[0];
  EXPECT_EQ(a.text, L"a");
  EXPECT_EQ(b.text, L"b");
  EXPECT_LT(a.y, bar.y);
  // y is a baseline, so the top of b is reckoned as 0.7 of its size above it. At a size of 20 that
  // is 14 units.
  EXPECT_GT(b.y - b.h * 0.7f, bar.y + bar.h);  // the top of b lies below the bar
  EXPECT_LE(bar.x, std::min(a.x, b.x));
  EXPECT_GT(bar.w, 0.4f * kSize);
}

TEST(Typeset, RootTakesItsSignFromTheSymbolOrExtensionFontAndARuleOverTheBody) {
  // A low body and a tall one, so that both a small sign and a grown one are tried.
  for (const wchar_t *latex : {L"\\sqrt{x}", L"\\sqrt{\\frac{\\frac{a}{b}}{\\frac{c}{d}}}"}) {
    SCOPED_TRACE(std::string(latex, latex + wcslen(latex)));
    auto g = typeset(latex);
    auto chars = charsOf(g);
    ASSERT_FALSE(chars.empty());
    // The sign has to be drawn before the body, as chars[0] is taken for it.
    EXPECT_TRUE(chars[0].family == "cmsy10" || chars[0].family == "cmex10");
    auto fills = fillsOf(g);
    ASSERT_FALSE(fills.empty());
    // The fractions in the second formula fill three bars of their own. The root's rule is taken
    // to be the last fill, so drawing it before the body would break this test.
    const Drawn &over = fills.back();
    EXPECT_LT(over.y, chars.back().y - 0.4f * kSize);
    for (const Drawn &c : chars) {
      // The sign stands to the left of the rule, so only the body's letters are held to its left
      // edge. The 0.01f absorbs float rounding.
      if (c.family != "cmsy10" && c.family != "cmex10") {
        EXPECT_GE(c.x, over.x - 0.01f);
      }
    }
  }
}

TEST(Typeset, LeftAndRightGrowAroundAFraction) {
  auto plain = charsOf(typeset(L"(x)"));
  auto grown = charsOf(typeset(L"\\left( \\frac{a}{b} \\right)"));
  ASSERT_EQ(plain.size(), 3u);
  // Two delimiters plus a and b. A delimiter built from several pieces would raise the count.
  ASSERT_EQ(grown.size(), 4u);
  EXPECT_EQ(grown.front().family, "cmex10");
  EXPECT_EQ(grown.back().family, "cmex10");
  EXPECT_NE(grown.front().text, plain.front().text);
  EXPECT_GT(grown.back().x, grown[1].x);
}

TEST(Typeset, TallDelimitersStackTheirPieces) {
  std::wstring tall = L"\\left( \\begin{matrix}";
  // The loop adds eight rows and the line after it a ninth.
  for (int i = 0; i < 8; ++i) tall += L"a \\\\ ";
  tall += L"a \\end{matrix} \\right)";
  auto chars = charsOf(typeset(tall));
  // Eight rows need more than the largest single parenthesis: a top, extension pieces and a bottom.
  auto cmex = std::count_if(chars.begin(), chars.end(), [](const Drawn &d) { return d.family == "cmex10"; });
  // Counts both sides together. Single glyphs would give 2, and a top and a bottom on each side
  // only 4, so passing takes extension pieces as well.
  EXPECT_GT(cmex, 6);
}

TEST(Typeset, MatrixPlacesFourCellsInTwoRows) {
  auto chars = charsOf(typeset(L"\\begin{pmatrix}1 & 2 \\\\ 3 & 4\\end{pmatrix}"));
  std::vector<Drawn> cells;
  // Picks out the digits and drops the parentheses. The cells stay in reading order, so 0 and 1
  // are the upper row while 0 and 2 share a column.
  for (const Drawn &d : chars)
    if (d.family == "cmr10" && d.text >= L"1" && d.text <= L"4") cells.push_back(d);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_FLOAT_EQ(cells[0].y, cells[1].y);
  EXPECT_FLOAT_EQ(cells[2].y, cells[3].y);
  EXPECT_GT(cells[2].y, cells[0].y);
  EXPECT_FLOAT_EQ(cells[0].x, cells[2].x);
  EXPECT_FLOAT_EQ(cells[1].x, cells[3].x);
  EXPECT_GT(cells[1].x, cells[0].x);
  // The parentheses stand outside the cells.
  EXPECT_LT(chars.front().x, cells[0].x);
  EXPECT_GT(chars.back().x, cells[1].x);
}

TEST(Typeset, EnvironmentsDrawTheirDelimiters) {
  // The counts hold only while each delimiter is a single glyph at this height. cases has a
  // delimiter on one side only, hence 2 + 1 = 3; eqalign has none, and its third character is the
  // equals sign.
  struct Case {
    const wchar_t *latex;
    std::size_t chars;  // cells plus delimiters
  } cases[] = {
      {L"\\begin{matrix}a&b\\end{matrix}", 2},    {L"\\begin{bmatrix}a&b\\end{bmatrix}", 4},
      {L"\\begin{dmatrix}a&b\\end{dmatrix}", 4},  {L"\\begin{cases}a&b\\end{cases}", 3},
      {L"\\begin{eqalign}a&=b\\end{eqalign}", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.latex, c.latex + wcslen(c.latex)));
    EXPECT_EQ(charsOf(typeset(c.latex)).size(), c.chars);
  }
}

TEST(Typeset, EqalignAlignsTheRelations) {
  // The cells differ in width on both sides of the sign, so centring either column would move the
  // two signs apart.
  auto chars = charsOf(typeset(L"\\begin{eqalign}x & = 1 \\\\ yyy & = 22\\end{eqalign}"));
  std::vector<Drawn> equals;
  for (const Drawn &d : chars)
    if (d.text == L"=") equals.push_back(d);
  ASSERT_EQ(equals.size(), 2u);
  EXPECT_FLOAT_EQ(equals[0].x, equals[1].x);
}

TEST(Typeset, RowBreaksAtTheTopStackLinesLineSpaceApart) {
  // Calls parse directly to fix the line space at 10, which typeset would derive from the size.
  auto render = tex::LaTeX::parse(L"a \\\\ b", 720, kSize, 10.0f, 0);
  RecordingGraphics g;
  render->draw(g, 0, 0);
  auto chars = charsOf(g);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_FLOAT_EQ(chars[0].x, chars[1].x);
  // The baselines lie further apart than the line space alone, because the height of the rows
  // comes on top of it.
  EXPECT_GT(chars[1].y - chars[0].y, 10.0f);
}

TEST(Typeset, BigOperatorsSetTheirLimitsAboveAndBelow) {
  auto chars = charsOf(typeset(L"\\sum_{i}^{n} x"));
  ASSERT_EQ(chars.size(), 4u);
  auto sum = std::find_if(chars.begin(), chars.end(), [](auto &d) { return d.family == "cmex10"; });
  ASSERT_NE(sum, chars.end());
  // The limits are centred on the sign, one above and one below.
  auto top = std::min_element(chars.begin(), chars.end(), [](auto &l, auto &r) { return l.y < r.y; });
  // As y grows downwards, the largest y is the lowest character.
  auto bottom = std::max_element(chars.begin(), chars.end(), [](auto &l, auto &r) { return l.y < r.y; });
  EXPECT_EQ(top->text, L"n");
  EXPECT_EQ(bottom->text, L"i");
  EXPECT_LT(top->x, sum->x + 0.9f * kSize);  // a side script would stand past the sign's width
  auto integral = charsOf(typeset(L"\\int_{0}^{1} x"));
  ASSERT_EQ(integral.size(), 4u);
  // The sign is drawn before its scripts, so integral[1] below is one of the scripts.
  EXPECT_EQ(integral[0].family, "cmex10");
  EXPECT_GT(integral[1].x, integral[0].x + 0.3f * kSize);  // an integral keeps its scripts at its side
}

TEST(Typeset, OtherCharactersGoThroughTextLayout) {
  // The counter runs on across tests, so only the difference from this value is compared.
  int before = mathkit_test::textLayoutsMade();
  auto g = typeset(L"\\mathop \u222F x + \uAC00\uB098");
  std::vector<std::wstring> texts;
  for (const Drawn &d : g.drawn)
    if (d.kind == Drawn::Text) texts.push_back(d.text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], L"\u222F");
  EXPECT_EQ(texts[1], L"\uAC00\uB098");
  // One layout for the operator sign and one for the two Hangul syllables, which stay together as
  // a single run. Making another layout while drawing would raise the count.
  EXPECT_EQ(mathkit_test::textLayoutsMade() - before, 2);
  // Texts are drawn at (0, 0) of a graphics scaled to their em.
  for (const Drawn &d : g.drawn) {
    if (d.kind == Drawn::Text) {
      EXPECT_FLOAT_EQ(d.h, kSize);
    }
  }
}

TEST(Typeset, GlyphsAreDrawnAtTheOriginOfATranslatedAndScaledGraphics) {
  auto g = typeset(L"ab");
  // Every drawChar is preceded by translate and scale and followed by their inverses.
  std::vector<std::string> expected = {"translate", "scale", "drawChar", "scale", "translate"};
  // std::search wants the five calls next to each other and in this order, so a call slipped in
  // between would fail the test.
  auto it = std::search(g.calls.begin(), g.calls.end(), expected.begin(), expected.end());
  EXPECT_NE(it, g.calls.end());
  EXPECT_EQ(std::count(g.calls.begin(), g.calls.end(), "drawChar"), 2);
  EXPECT_EQ(g.getColor(), 0xFF424242u);
}

// Checks only that parsing and drawing do not throw, not which glyphs come out. A failure names
// the whole string, so the command at fault has to be narrowed down by hand.
TEST(Typeset, TheKeywordCommandsAllTypeset) {
  const wchar_t *latex[] = {
      L"\\times\\left(\\right)\\underline{x}\\sum\\prod\\cap\\cup\\oplus\\ominus\\otimes\\oslash\\odot\\lor\\land",
      L"\\subset\\supset\\subseteq\\supseteq\\in\\owns\\notin\\leq\\geq\\ll\\gg\\lll\\ggg\\prec\\succ\\uplus\\pm\\mp",
      L"\\div\\circ\\bullet x ^\\circ\\ast\\bigstar\\bigcirc\\emptyset\\therefore\\because\\exists\\neq\\coprod",
      L"\\sqcap\\sqcup\\sqsubset\\sqsubseteq\\bigsqcup\\bigoplus\\bigotimes\\bigodot\\biguplus\\bigcap\\bigcup",
      L"{\\Large\\ominus}{\\Large\\oslash}\\sim\\approx\\simeq\\cong\\equiv\\diamond\\forall '\\partial\\infty",
      L"\\propto\\lim\\leftarrow\\rightarrow\\uparrow\\downarrow\\Leftarrow\\Rightarrow\\Uparrow\\Downarrow",
      L"\\updownarrow\\leftrightarrow\\Updownarrow\\Leftrightarrow\\nwarrow\\searrow\\nearrow\\swarrow",
      L"\\hookleftarrow\\hookrightarrow\\|\\mapsto\\cdots\\ldots\\vdots\\ddots\\dagger\\ddagger\\doteq",
      L"\\fallingdotseq\\risingdotseq\\asymp\\Bumpeq\\dotplus\\veebar\\triangle\\nabla\\angle\\measuredangle",
      L"\\sphericalangle\\vdash\\dashv\\bot\\top\\models\\mathcal{L}^{\\circ}C\\diagup\\diagdown\\sqrt{x}",
      L"\\int\\iint\\iiint\\oint\\alpha\\beta\\gamma\\delta\\epsilon\\zeta\\eta\\theta\\iota\\kappa\\lambda",
      L"\\mu\\nu\\xi\\omicron\\pi\\rho\\sigma\\tau\\upsilon\\phi\\chi\\psi\\omega\\Gamma\\Delta\\Theta\\Lambda",
      L"\\Xi\\Pi\\Sigma\\Upsilon\\Phi\\Psi\\Omega\\lceil\\rceil\\lfloor\\rfloor\\sqsupset\\sqsupseteq",
      L"\\mathop \u222F\\mathop \u2230\\mathop \u2A05\\mathop \u203B\\mathop \u2030\\mathop \u2031",
      L"\\mathop \u2237\\mathop \u22BE\\mathop \u2302\\mathop \u232C",
      L"\\overrightarrow{AB}\\overleftrightarrow{AB}\\acute{a}\\grave{a}\\dot{a}\\ddot{a}\\overline{ab}",
      L"\\widehat{abc}\\check{a}\\overset{\\frown}{AB}\\widetilde{abc}\\boxed{x}\\overbrace{a+b}\\underbrace{c}",
      L"\\{ x \\} \\left\\{ x \\right. \\left| x \\right\\| \\left[ x \\right] \\left\\lfloor x \\right\\rceil",
  };
  for (const wchar_t *l : latex) {
    // The copy narrows each wchar_t to a char, so characters outside ASCII do not survive. It
    // serves only the failure message.
    SCOPED_TRACE(std::string(l, l + wcslen(l)));
    EXPECT_NO_THROW(typeset(l));
  }
}

TEST(Typeset, BadInputThrows) {
  const wchar_t *bad[] = {
      L"\\mpb",                             // unknown command
      L"{a",                                // unbalanced braces
      L"a}",                                //
      L"\\frac{a}",                         // missing argument
      L"\\left( a",                         // \left without \right
      L"a \\right)",                        // \right without \left
      L"\\begin{matrix} a",                 // missing \end
      L"\\begin{matrix} a \\end{pmatrix}",  // mismatched \end
      L"\\begin{array} a \\end{array}",     // unknown environment
      L"\\end{matrix}",                     //
      L"a^",                                //
      L"\\",                                // a backslash at the end
      L"\\left\\alpha x \\right)",          // not a delimiter
  };
  for (const wchar_t *b : bad) {
    SCOPED_TRACE(std::string(b, b + wcslen(b)));
    // Only parse is called, so the error has to come before anything is drawn.
    EXPECT_THROW(tex::LaTeX::parse(b, 720, kSize, 3, 0), tex::ParseError);
  }
  // The source is valid here, which leaves the zero size as the only cause.
  EXPECT_THROW(tex::LaTeX::parse(L"x", 720, 0.0f, 3, 0), tex::ParseError);
}

TEST(Typeset, LimitsHoldOnDeepAndLongInput) {
  // The braces balance, so the error cannot come from a missing one.
  std::wstring deep(40000, L'{');
  deep += std::wstring(40000, L'}');
  EXPECT_THROW(tex::LaTeX::parse(deep, 720, kSize, 3, 0), tex::ParseError);
  std::wstring scripts;
  // Gives 5000 nested scripts in 20001 characters. That is far shorter than the flat input
  // accepted below, so the depth and not the length must cause the error.
  for (int i = 0; i < 5000; ++i) scripts += L"x^{";
  scripts += L"x" + std::wstring(5000, L'}');
  EXPECT_THROW(tex::LaTeX::parse(scripts, 720, kSize, 3, 0), tex::ParseError);
  // Scripts in a row are no nesting: each one scripts what stands before it.
  std::wstring chain;
  for (int i = 0; i < 5000; ++i) chain += L"x^2";
  EXPECT_NO_THROW(typeset(chain));
  // Grows by 9 characters a turn and stops at 65538, all on one level: long input without nesting
  // has to pass.
  std::wstring flat;
  while (flat.size() < 65535) flat += L"x+\\alpha ";
  EXPECT_NO_THROW(typeset(flat));
  // One character past the limit is already refused.
  EXPECT_THROW(tex::LaTeX::parse(std::wstring(tex::kMaxLatexLength + 1, L'x'), 720, kSize, 3, 0), tex::ParseError);
}

}  // namespace

namespace {

TEST(Typeset, LargeOversetAndBoxedShapeTheirBodies) {
  auto large = charsOf(typeset(L"x {\\Large\\ominus} x"));
  ASSERT_EQ(large.size(), 3u);
  // 1.44 times 20 is 28.8. The x after the group shows whether the larger size leaks out.
  EXPECT_FLOAT_EQ(large[1].h, 1.44f * kSize);
  EXPECT_FLOAT_EQ(large[2].h, kSize);  // \Large ends with its group

  auto over = charsOf(typeset(L"\\overset{\\frown}{AB}"));
  ASSERT_EQ(over.size(), 3u);
  // The arch is drawn before the letters it stands over, so it comes first although the eye reads
  // it as an addition.
  EXPECT_EQ(over[0].family, "cmmi10");
  EXPECT_LT(over[0].y, over[1].y - 0.5f * kSize);  // the arch above the letters
  EXPECT_LT(over[0].h, kSize);

  auto g = typeset(L"\\boxed{x}");
  std::vector<Drawn> frames;
  for (const Drawn &d : g.drawn)
    if (d.kind == Drawn::Frame) frames.push_back(d);
  ASSERT_EQ(frames.size(), 1u);
  auto x = charsOf(g);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_LT(frames[0].x, x[0].x);
  EXPECT_LT(frames[0].y, x[0].y - 0.4f * kSize);
  // x[0].y is the baseline, so the frame has to reach below it as well as at least 8 units above
  // it.
  EXPECT_GT(frames[0].y + frames[0].h, x[0].y);
}

TEST(Typeset, MathopTakesLimitsAndPrimesAreSuperscripts) {
  auto g = typeset(L"\\mathop \u222F _{S} F");
  std::vector<Drawn> texts;
  for (const Drawn &d : g.drawn)
    if (d.kind == Drawn::Text) texts.push_back(d);
  ASSERT_EQ(texts.size(), 1u);
  auto chars = charsOf(g);
  // Just S and F: the sign itself goes through text layout and is found in texts.
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].text, L"S");
  EXPECT_GT(chars[0].y, texts[0].y + 0.3f * kSize);  // below the sign, not at its side
  auto prime = charsOf(typeset(L"f'"));
  ASSERT_EQ(prime.size(), 2u);
  // The apostrophe becomes a glyph of the symbol font, set higher than the f as a superscript
  // would be.
  EXPECT_EQ(prime[1].family, "cmsy10");
  EXPECT_LT(prime[1].y, prime[0].y);
}

}  // namespace
