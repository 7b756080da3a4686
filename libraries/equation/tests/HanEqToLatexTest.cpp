// The equation script converter: its passes, their order and the keyword table's word boundaries.
#include "equation/HanEqToLatex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using equation::convertHanEQtoLaTeX;

std::string narrow(const std::wstring &w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

struct Case {
  const wchar_t *script;
  const wchar_t *latex;
};

TEST(HanEqToLatex, ConvertsTheScriptsOfTheLanguage) {
  const Case cases[] = {
      {L"{a+1} over {b}", L"\\frac{a+1}{b}"},
      {L"a over b", L"a over b"},                // only braced operands make a fraction
      {L"{a{b}} over {c}", L"{a{b}} over {c}"},  // a brace inside an operand stops it
      // A row break is one LaTeX row break, two backslashes between spaces.
      {L"matrix{1 & 2#3 & 4}", L"\\begin{matrix}1 & 2 \\\\ 3 & 4\\end{matrix}"},
      {L"matrix{1 & 2 # 3 & 4}", L"\\begin{matrix}1 & 2  \\\\  3 & 4\\end{matrix}"},
      {L"pmatrix{x}", L"\\begin{pmatrix}x\\end{pmatrix}"},
      {L"bmatrix{x}", L"\\begin{bmatrix}x\\end{bmatrix}"},
      {L"dmatrix{x}", L"\\begin{dmatrix}x\\end{dmatrix}"},
      {L"cases{x}", L"\\begin{cases}x\\end{cases}"},
      {L"eqalign{x&&=1}", L"\\begin{eqalign}x & =1\\end{eqalign}"},
      {L"matrix{a}matrix{b}", L"\\begin{matrix}a\\end{matrix}\\begin{matrix}b\\end{matrix}"},  // the shortest body
      {L"xmatrix{a}", L"xmatrix{a}"},  // no word boundary before the name
      {L"x times y", L"x \\times y"},
      {L"xtimesy", L"xtimesy"},
      {L"summary", L"summary"},
      {L"sum x", L"\\sum x"},
      {L"dint", L"\\iint"},  // "int" comes first in the table but does not match inside "dint"
      {L"a-b", L"a-b"},
      {L"a-+b", L"a\\mp b"},  // a space keeps the command apart from the letter after it
      {L"a-+1", L"a\\mp1"},
      {L"a << b", L"a << b"},  // "<<" needs word characters on both sides
      {L"a<<b", L"a\\ll b"},
      {L"a<<<b", L"a\\lll b"},  // no word boundary lies inside "<<<", so only its own row matches
      {L"a!=b", L"a\\neq b"},
      {L"a->b", L"a\\rightarrow b"},
      {L"ALPHA", L"A"},
      {L"GAMMA", L"\\Gamma"},
      {L"alpha+beta", L"\\alpha+\\beta"},
      {L"x DEG", L"x  ^\\circ"},
      {L"UNDEROVER x", L" x"},
      {L"LAPLACE", L"\\mathcal{L}"},
      {L"BIGOMINUS", L"{\\Large\\ominus}"},
      {L"arch AB", L"\\overset{\\frown} AB"},
      {L"odint", L"\\mathop \u222F"},
      {L"a\u00B1b", L"a\\pm b"},
      {L"a \u00B1 b", L"a \u00B1 b"},
      {L"LEFT ( a RIGHT )", L"\\left ( a \\right )"},
      {L"sqrt {x}", L"\\sqrt {x}"},
      {L"x_1", L"x_1"},
      {L"A&&B", L"A & B"},
      {L"", L""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(narrow(c.script));
    EXPECT_EQ(narrow(convertHanEQtoLaTeX(c.script)), narrow(c.latex));
    EXPECT_EQ(convertHanEQtoLaTeX(c.script), c.latex);
  }
}

TEST(HanEqToLatex, PassesRunInOrder) {
  // The delimiters pass turns "&&" into " & " before the structures see the body.
  EXPECT_EQ(equation::replaceHwpDelimitersWithLatex(L"a&&b#c"), L"a & b \\\\ c");
  EXPECT_EQ(equation::convertFractions(L"{x} over {y} + {z} over {w}"), L"\\frac{x}{y} + \\frac{z}{w}");
  EXPECT_EQ(equation::applyBeginEndStructureMappings(L"cases{a}"), L"\\begin{cases}a\\end{cases}");
  EXPECT_EQ(equation::replaceKeywordWithMappings(L"pi"), L"\\pi");
  // Fractions come before keywords: a keyword inside an operand is still converted.
  EXPECT_EQ(convertHanEQtoLaTeX(L"{alpha} over {beta}"), L"\\frac{\\alpha}{\\beta}");
}

TEST(HanEqToLatex, WordCharactersAreAsciiWhateverTheLocale) {
  // Neither a Hangul syllable nor a Latin-1 letter is a word character, so a keyword beside one converts.
  EXPECT_EQ(convertHanEQtoLaTeX(L"\uAC00sum\u00E9"), L"\uAC00\\sum\u00E9");
  EXPECT_EQ(convertHanEQtoLaTeX(L"x_sum"), L"x_sum");  // the underscore is one
  // Characters outside the Basic Multilingual Plane and lone surrogates pass through unchanged.
  std::wstring odd = L"a";
  odd += static_cast<wchar_t>(0x1D465);
  odd += static_cast<wchar_t>(0xD800);
  odd += static_cast<wchar_t>(0x7FFFFFFF);
  EXPECT_EQ(convertHanEQtoLaTeX(odd), odd);
}

TEST(HanEqToLatex, LongScriptsConvertWithinTheLimits) {
  std::wstring many;
  while (many.size() < 65535) many += L"matrix{";
  many.resize(65535);
  EXPECT_EQ(convertHanEQtoLaTeX(many).size(), many.size());  // no closing brace: nothing to rewrite
  std::wstring rows(65535, L'#');
  EXPECT_EQ(convertHanEQtoLaTeX(rows).size(), 4u * 65535);
  std::wstring keywords;
  while (keywords.size() + 6 < 65535) keywords += L"alpha ";
  EXPECT_EQ(convertHanEQtoLaTeX(keywords).size(), keywords.size() + keywords.size() / 6);
}

}  // namespace
