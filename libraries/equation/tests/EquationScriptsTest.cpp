// Typical scripts and the scripts of real Hangul documents convert into LaTeX that the kit typesets and, where
// they use only standard LaTeX, that KaTeX accepts too.
#include "equation/HanEqToLatex.h"
#include "mathkit/counting_graphics.h"
#include "mathkit/tex.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using tex::CountingGraphics;

// Rows need no expected LaTeX: ConvertAndTypeset only asks that the kit accepts and draws each
// one. Signs appear both tight, as in "x<<y", and spaced, as in "x -> 0", because the keyword
// patterns treat the two differently.
const wchar_t *const kTypical[] = {
    L"{a+1} over {b}",
    L"x^2 + y^2 = r^2",
    L"sqrt {x^2 + y^2}",
    L"sum _{k=1} ^{n} k = {n(n+1)} over {2}",
    L"int _{0} ^{1} x^2 dx = {1} over {3}",
    L"lim _{x -> 0} {sin x} over {x} = 1",
    L"lim _{n->INF} (1 + {1} over {n})^n = e",
    L"alpha + beta = gamma",
    L"LEFT ( {a} over {b} RIGHT )",
    L"LEFT [ x RIGHT ]",
    L"LEFT | x RIGHT |",
    L"matrix{1 & 2 # 3 & 4}",
    L"pmatrix{a & b # c & d}",
    L"bmatrix{1 & 0 # 0 & 1}",
    L"dmatrix{a & b # c & d}",
    L"cases{x & x>0 # -x & x<0}",
    L"eqalign{y && = x+1 # && = 2}",
    L"a times b",
    L"A SUBSET B",
    L"x IN A",
    L"a LEQ b GEQ c",
    L"THEREFORE x=1",
    L"f prime (x)",
    L"vec {AB}",
    L"bar {x}",
    L"hat {theta}",
    L"dot {x} + ddot {y}",
    L"tilde {a}",
    L"OVERBRACE {a+b+c}",
    L"UNDERBRACE {x+y}",
    L"BOX {E=mc^2}",
    L"sqrt {sqrt {x}}",
    L"{1} over {1 + {1} over {x}}",
    L"x_1 , x_2 , CDOTS , x_n",
    L"a_1 + a_2 + LDOTS + a_n",
    L"DELTA x",
    L"PI r^2",
    L"sigma ^2",
    L"omega t + phi",
    L"e^{i pi} + 1 = 0",
    L"log _{2} 8 = 3",
    L"sin ^2 theta + cos ^2 theta = 1",
    L"x=90 DEG",
    L"100 CENTIGRADE",
    L"A CUP B",
    L"FORALL x EXIST y",
    L"Partial f",
    L"NABLA f",
    L"a-+b",
    L"{a} over {b} + {c} over {d}",
    L"oint _{C} F",
    L"dint _{D} f dA",
    L"LAPLACE",
    L"a LRARROW b",
    L"x<<y",
    L"A ^{T}",
    L"\uAC00 over \uB098",
    L"{\uAC00} over {\uB098}",
    L"x = {-b \u00B1 sqrt {b^2 - 4ac}} over {2a}",
    L"BIGOMINUS x",
    L"odint _{S} F",
    L"y = ax^2 + bx + c # y' = 2ax + b",
};

// Expects well-formed UTF-8 and does not check it; a sequence cut off at the end of the string
// yields the bits read so far.
std::wstring fromUtf8(const std::string &s) {
  std::wstring w;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes, told by the lead byte. The mask on the next line
    // keeps the lead's payload: 1F, 0F or 07 for n of 1, 2 or 3. EA B0 80 gives A, then 2B0, then
    // AC00.
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    w += static_cast<wchar_t>(cp);
    i += n + 1;
  }
  return w;
}

// Picks the shortest form by value: U+00B1 becomes C2 B1. The shifts bind tighter than the |, so
// 0xC0 | c >> 6 needs no brackets.
std::string toUtf8(const std::wstring &w) {
  std::string s;
  for (wchar_t wc : w) {
    std::uint32_t c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | c >> 6);
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | c >> 12);
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | c >> 18);
      s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// The reader prints scripts in hex, so line breaks or quotes inside one cannot upset the
// line-by-line reading. "2b" gives "+"; an odd last digit is dropped, and a pair that does not
// start with a hex digit makes stoi throw.
std::string fromHex(const std::string &hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Returns the first interpreter that can import olefile, not merely the first that exists, and an
// empty string when neither can.
std::string python() {
  for (const char *candidate : {"/usr/bin/python3", "python3"}) {
    int status = 0;
    qz_test::runCommand(std::string(candidate) + " -c 'import olefile' 2>/dev/null", &status);
    if (status == 0) return candidate;
  }
  return "";
}

// The scripts of the two sample documents of the corpus, read by an independent reader.
std::vector<std::wstring> corpusScripts() {
  std::vector<std::wstring> scripts;
  // A missing corpus or interpreter gives an empty list and no failure, so ConvertAndTypeset still
  // runs on the typical scripts alone.
  if (qz_test::corpusDir().empty()) return scripts;
  std::string py = python();
  if (py.empty()) return scripts;
  std::string command = py + " '" + qz_test::sourceDir() + "/libraries/equation/tests/equation_scripts.py' '" +
                        qz_test::corpusPath("hangul/hwplib--sample_hwp_basic_수식.hwp") + "' '" +
                        qz_test::corpusPath("hangul/hwpxlib--testFile_reader_writer_SimpleEquation.hwpx") + "'";
  int status = 0;
  std::istringstream lines(qz_test::runCommand(command, &status));
  // A failed run drops whatever it printed, so a partial list is not mistaken for the full one.
  if (status != 0) return scripts;
  for (std::string line; std::getline(lines, line);) scripts.push_back(fromUtf8(fromHex(line)));
  return scripts;
}

// Escapes byte by byte, which is sound in UTF-8 because the bytes of a multi-byte character are
// never a quote or backslash. Control characters are not escaped, so the texts must hold none.
std::string json(const std::vector<std::wstring> &texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ",";
    out += "\"";
    for (char c : toUtf8(texts[i])) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"";
  }
  return out + "]";
}

TEST(EquationScripts, CorpusScriptsAreRead) {
  // These are the conditions under which corpusScripts gives up early. With both present, an empty
  // list means the reader failed, and the count below reports it.
  if (qz_test::corpusDir().empty() || python().empty()) GTEST_SKIP() << "no corpus or no Python with olefile";
  auto scripts = corpusScripts();
  // An ASSERT, so that a short list ends the test before the indexing below.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(equation::convertHanEQtoLaTeX(scripts[0]), L"(a+b) ^{2} =a ^{2} +2ab+b ^{2}");
  EXPECT_EQ(equation::convertHanEQtoLaTeX(scripts[1]), L"\\frac{\"123\"}{123 \\sqrt {3466}} \\sum _{34} ^{12}");
}

// Runs each script through conversion, parsing and drawing, and collects the LaTeX that KaTeX
// should also know. KaTeX then checks that collection in a single run at the end.
TEST(EquationScripts, ConvertAndTypeset) {
  std::vector<std::wstring> scripts(std::begin(kTypical), std::end(kTypical));
  for (auto &s : corpusScripts()) scripts.push_back(s);
  std::vector<std::wstring> standard;
  for (const std::wstring &script : scripts) {
    std::wstring latex = equation::convertHanEQtoLaTeX(script);
    // Names the script and its LaTeX in any failure below, as all rows share the same checks.
    SCOPED_TRACE(toUtf8(script) + " -> " + toUtf8(latex));
    // New for each script, so the count of drawn items belongs to this one alone.
    CountingGraphics g;
    try {
      auto render = tex::LaTeX::parse(latex, 720, 10.0f, 10.0f / 3, 0xFF424242);
      render->draw(g, 0, 0);
      EXPECT_GT(render->getWidth(), 0.0f);
    } catch (const tex::ParseError &e) {
      // Recorded without stopping, so one refused script does not hide the results of the others.
      ADD_FAILURE() << "the kit refused it: " << e.what();
    }
    EXPECT_GT(g.drawn, 0);
    // Left out of the KaTeX check: the kit's own environments, and \mathop over a bare contour-integral
    // character, which the distribution's KaTeX takes for a command that wants braces.
    bool bareContour = latex.find(L"\\mathop \u222F") != std::wstring::npos ||
                       latex.find(L"\\mathop \u2230") != std::wstring::npos ||
                       latex.find(L"\\mathop \u222E") != std::wstring::npos;
    if (latex.find(L"dmatrix") == std::wstring::npos && latex.find(L"eqalign") == std::wstring::npos && !bareContour)
      standard.push_back(latex);
  }

  // KaTeX, where it is installed, accepts all that is standard LaTeX.
  std::string katex;
  // The loop does not stop at a hit, so when several folders have KaTeX the last one is used.
  for (const char *dir : {"/usr/share/nodejs", "/usr/local/lib/node_modules", "/usr/lib/node_modules"}) {
    int status = 0;
    qz_test::runCommand(std::string("test -f ") + dir + "/katex/package.json", &status);
    if (status == 0) katex = dir;
  }
  // Placed after the loop, so the kit's checks have run even where KaTeX is absent.
  if (katex.empty() || !qz_test::haveCommand("node")) GTEST_SKIP() << "no node with katex";
  qz_test::TempDir dir("qzequation");
  std::string list = dir.path() + "/latex.json";
  // Passed as a file, which keeps the backslashes and quotes of the LaTeX away from the shell.
  qz_test::writeFile(list, json(standard));
  int status = 0;
  std::string refused = qz_test::runCommand("NODE_PATH='" + katex + "' node '" + qz_test::sourceDir() +
                                                "/libraries/equation/tests/katex_check.js' '" + list + "'",
                                            &status);
  EXPECT_EQ(status, 0);
  // Compared with an empty string, not just tested, so a failure prints what the checker wrote.
  EXPECT_EQ(refused, "");
}

}  // namespace

namespace {

TEST(EquationScripts, LongScriptsConvertAndParseWithinTheirLimits) {
  struct Case {
    const char *name;
    std::wstring script;
    // Whether the kit is expected to take the script. Only a ParseError counts as a refusal; any
    // other exception escapes and fails the test.
    bool parses;
  };
  // Each piece has 15 characters, so the loop ends at 4368 fractions and 65520 characters, just
  // below the limit.
  std::wstring fractions;
  while (fractions.size() + 16 < 65535) fractions += L"{a+1} over {b} ";
  // Here a piece has 18 characters, which gives 3640 matrices and again 65520 characters.
  std::wstring rows;
  while (rows.size() + 20 < 65535) rows += L"matrix{1&2#3&4} # ";
  // The refused scripts are extreme nestings, with or without their closing braces; the accepted
  // ones are just as long but flat. The row breaks also outgrow the first buffer in substitute and
  // so exercise its second attempt.
  const Case cases[] = {
      {"open braces", std::wstring(65535, L'{'), false},
      {"nested groups", std::wstring(32767, L'{') + L"x" + std::wstring(32767, L'}'), false},
      {"nested roots",
       [] {
         // "sqrt {" has 6 characters, so this makes 10922 roots, none of them closed.
         std::wstring s;
         while (s.size() + 7 < 65535) s += L"sqrt {";
         return s;
       }(),
       false},
      {"row breaks", std::wstring(65535, L'#'), true},
      {"fractions", fractions, true},
      {"matrices on rows", rows, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the building of the cases: a script over the limit would test something else.
    ASSERT_LE(c.script.size(), 65535u);
    std::wstring latex = equation::convertHanEQtoLaTeX(c.script);
    CountingGraphics g;
    bool parsed = false;
    try {
      auto render = tex::LaTeX::parse(latex, 720, 10.0f, 10.0f / 3, 0xFF424242);
      render->draw(g, 0, 0);
      // Set only after drawing as well, so a ParseError from either step counts as a refusal.
      parsed = true;
    } catch (const tex::ParseError &) {
    }
    EXPECT_EQ(parsed, c.parses);
  }
}

}  // namespace
