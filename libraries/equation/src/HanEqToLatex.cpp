// The equation script converter: four passes of PCRE2 substitution over the script's code points.
#define PCRE2_CODE_UNIT_WIDTH 32
#include "equation/HanEqToLatex.h"

#include <pcre2.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace equation {
namespace {

// The working text: one 32-bit code unit per character. The patterns run without UTF mode, so any value is a
// character, none is invalid, and the word characters of \b are the ASCII letters, digits and underscore of
// the compiled-in character tables whatever the locale.
using Units = std::vector<PCRE2_UCHAR32>;

// Copies value by value without decoding, so positions and lengths are the same on both sides and
// toWide reverses it exactly.
Units toUnits(std::wstring_view s) {
  Units u;
  u.reserve(s.size());
  for (wchar_t c : s) u.push_back(static_cast<PCRE2_UCHAR32>(c));
  return u;
}

std::wstring toWide(const Units &u) {
  std::wstring s;
  s.reserve(u.size());
  for (PCRE2_UCHAR32 c : u) s.push_back(static_cast<wchar_t>(c));
  return s;
}

// PCRE2 objects must go back through their own free functions, so each kind gets a deleter for
// unique_ptr. That releases them on every early return in substitute.
struct CodeFree {
  void operator()(pcre2_code *c) const { pcre2_code_free(c); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context *c) const { pcre2_match_context_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data *d) const { pcre2_match_data_free(d); }
};

using Code = std::unique_ptr<pcre2_code, CodeFree>;

// A compiled pattern with its replacement.
struct Rule {
  // Null when the pattern did not compile; substitute checks for that before use.
  Code code;
  Units replacement;
};

// The options are 0, so matching is case-sensitive: "times" and "TIMES" need a table row each, and
// "alpha" and "ALPHA" can have different results.
Rule compile(std::wstring_view pattern, std::wstring_view replacement) {
  Units p = toUnits(pattern);
  int error = 0;
  PCRE2_SIZE offset = 0;
  Rule r;
  r.code.reset(pcre2_compile(p.data(), p.size(), 0, &error, &offset, nullptr));
  r.replacement = toUnits(replacement);
  return r;  // a pattern that did not compile (none of ours) leaves the text as it is
}

// Built on first use and shared by all substitutions, which only read it. The limits bound
// backtracking, so a long hostile-looking row of braces ends in an error code and not in an
// endless search. If creation fails the result is null, and PCRE2 then uses its default limits.
const pcre2_match_context *matchContext() {
  static const std::unique_ptr<pcre2_match_context, MatchContextFree> context = [] {
    pcre2_match_context *c = pcre2_match_context_create(nullptr);
    if (c) {
      pcre2_set_match_limit(c, kPatternMatchLimit);
      pcre2_set_depth_limit(c, kPatternMatchLimit);
      pcre2_set_heap_limit(c, kPatternHeapLimitKiB);
    }
    return std::unique_ptr<pcre2_match_context, MatchContextFree>(c);
  }();
  return context.get();
}

// Every non-overlapping match, left to right, replaced ("$1" inserts a group, a backslash is plain). When the
// pattern cannot run within its limits, the text stays as it was.
void substitute(const Rule &rule, Units &text) {
  // An empty text has nothing to replace, and the data pointer of an empty vector may be null.
  if (!rule.code || text.empty()) return;
  // Made afresh for each call, because match data is written during matching. The compiled rules
  // are only read, so several threads can convert at once; renderEquationInEdrCpp does convert
  // before it takes its lock.
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(rule.code.get(), nullptr));
  if (!data) return;
  // A first guess at half as much again plus 64 units: a text of 100 units gets 214. Most
  // replacements are short, so this usually saves the second attempt.
  Units out(text.size() + text.size() / 2 + 64);
  // Two attempts are enough, since the first failure reports the exact size. A script of 65535 "#"
  // starts with 98366 units but needs 262140, because each "#" becomes four characters, so it
  // takes the second one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Set again on each attempt, because the call overwrites it: the capacity goes in, the length
    // of the result comes out.
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(rule.code.get(), text.data(), text.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, data.get(),
                              const_cast<pcre2_match_context *>(matchContext()), rule.replacement.data(),
                              rule.replacement.size(), out.data(), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.resize(length + 1);  // length is now what the result needs
      continue;
    }
    // The code is the number of replacements. Zero means no match and a negative one an error, and
    // in both cases text keeps its old content.
    if (rc > 0) {
      // On success the length leaves out the closing zero, so this trims that and the unused room.
      out.resize(length);
      text.swap(out);
    }
    return;
  }
}

// Each rule runs over the whole output of the one before it, not over the original text. Later
// rules therefore also see what earlier ones inserted, and the order of the rules is part of the
// result.
std::wstring applyAll(const std::vector<Rule> &rules, const std::wstring &text) {
  Units u = toUnits(text);
  for (const Rule &r : rules) substitute(r, u);
  return toWide(u);
}

// The views point at string literals, which live as long as the program, so the table can be
// constexpr and owns nothing.
struct Keyword {
  std::wstring_view keyword;
  std::wstring_view latex;
};

// The keyword table, in the order the rows apply.
constexpr Keyword kKeywords[] = {
    {L"times", L"\\times"},
    {L"TIMES", L"\\times"},
    {L"LEFT", L"\\left"},
    {L"RIGHT", L"\\right"},
    {L"under", L"\\underline"},
    {L"SMALLSUM", L"\\sum"},
    {L"sum", L"\\sum"},
    {L"SMALLPROD", L"\\prod"},
    {L"prod", L"\\prod"},
    {L"SMALLINTER", L"\\cap"},
    {L"CUP", L"\\cup"},
    {L"OPLUS", L"\\oplus"},
    {L"OMINUS", L"\\ominus"},
    {L"OTIMES", L"\\otimes"},
    {L"ODIV", L"\\oslash"},
    {L"ODOT", L"\\odot"},
    {L"LOR", L"\\lor"},
    {L"LAND", L"\\land"},
    {L"SUBSET", L"\\subset"},
    {L"SUPERSET", L"\\supset"},
    {L"SUBSETEQ", L"\\subseteq"},
    {L"SUPSETEQ", L"\\supseteq"},
    {L"IN", L"\\in"},
    {L"OWNS", L"\\owns"},
    {L"NOTIN", L"\\notin"},
    {L"LEQ", L"\\leq"},
    {L"GEQ", L"\\geq"},
    {L"<<", L"\\ll"},
    {L">>", L"\\gg"},
    {L"<<<", L"\\lll"},
    {L">>>", L"\\ggg"},
    {L"PREC", L"\\prec"},
    {L"SUCC", L"\\succ"},
    {L"UPLUS", L"\\uplus"},
    {L"\u00B1", L"\\pm"},
    {L"-+", L"\\mp"},
    {L"\u00F7", L"\\div"},
    {L"CIRC", L"\\circ"},
    {L"BULLET", L"\\bullet"},
    {L"DEG", L" ^\\circ"},
    {L"AST", L"\\ast"},
    {L"STAR", L"\\bigstar"},
    {L"BIGCIRC", L"\\bigcirc"},
    {L"EMPTYSET", L"\\emptyset"},
    {L"THEREFORE", L"\\therefore"},
    {L"BECAUSE", L"\\because"},
    {L"EXIST", L"\\exists"},
    {L"!=", L"\\neq"},
    {L"SMCOPROD", L"\\coprod"},
    {L"coprod", L"\\coprod"},
    {L"SQCAP", L"\\sqcap"},
    {L"SQCUP", L"\\sqcup"},
    {L"SQSUBSET", L"\\sqsubset"},
    {L"SQSUBSETEQ", L"\\sqsubseteq"},
    {L"BIGSQCUP", L"\\bigsqcup"},
    {L"BIGOPLUS", L"\\bigoplus"},
    {L"BIGOTIMES", L"\\bigotimes"},
    {L"BIGODOT", L"\\bigodot"},
    {L"BIGUPLUS", L"\\biguplus"},
    {L"inter", L"\\bigcap"},
    {L"union", L"\\bigcup"},
    {L"BIGOMINUS", L"{\\Large\\ominus}"},
    {L"BIGODIV", L"{\\Large\\oslash}"},
    {L"UNDEROVER", L""},
    {L"SIM", L"\\sim"},
    {L"APPROX", L"\\approx"},
    {L"SIMEQ", L"\\simeq"},
    {L"CONG", L"\\cong"},
    {L"==", L"\\equiv"},
    {L"DIAMOND", L"\\diamond"},
    {L"FORALL", L"\\forall"},
    {L"prime", L"'"},
    {L"Partial", L"\\partial"},
    {L"INF", L"\\infty"},
    {L"PROPTO", L"\\propto"},
    {L"lim", L"\\lim"},
    {L"Lim", L"\\lim"},
    {L"larrow", L"\\leftarrow"},
    {L"->", L"\\rightarrow"},
    {L"uparrow", L"\\uparrow"},
    {L"downarrow", L"\\downarrow"},
    {L"LARROW", L"\\Leftarrow"},
    {L"RARROW", L"\\Rightarrow"},
    {L"UPARROW", L"\\Uparrow"},
    {L"DOWNARROW", L"\\Downarrow"},
    {L"udarrow", L"\\updownarrow"},
    {L"<->", L"\\leftrightarrow"},
    {L"UDARROW", L"\\Updownarrow"},
    {L"LRARROW", L"\\Leftrightarrow"},
    {L"NWARROW", L"\\nwarrow"},
    {L"SEARROW", L"\\searrow"},
    {L"NEARROW", L"\\nearrow"},
    {L"SWARROW", L"\\swarrow"},
    {L"HOOKLEFT", L"\\hookleftarrow"},
    {L"HOOKRIGHT", L"\\hookrightarrow"},
    {L"PVER", L"\\|"},
    {L"MAPSTO", L"\\mapsto"},
    {L"CDOTS", L"\\cdots"},
    {L"LDOTS", L"\\ldots"},
    {L"VDOTS", L"\\vdots"},
    {L"DDOTS", L"\\ddots"},
    {L"DAGGER", L"\\dagger"},
    {L"DDAGGER", L"\\ddagger"},
    {L"DOTEQ", L"\\doteq"},
    {L"image", L"\\fallingdotseq"},
    {L"REIMAGE", L"\\risingdotseq"},
    {L"ASYMP", L"\\asymp"},
    {L"ISO", L"\\Bumpeq"},
    {L"DSUM", L"\\dotplus"},
    {L"XOR", L"\\veebar"},
    {L"TRIANGLE", L"\\triangle"},
    {L"NABLA", L"\\nabla"},
    {L"ANGLE", L"\\angle"},
    {L"MSANGLE", L"\\measuredangle"},
    {L"SANGLE", L"\\sphericalangle"},
    {L"VDASH", L"\\vdash"},
    {L"DASHV", L"\\dashv"},
    {L"BOT", L"\\bot"},
    {L"TOP", L"\\top"},
    {L"MODELS", L"\\models"},
    {L"LAPLACE", L"\\mathcal{L}"},
    {L"CENTIGRADE", L"^{\\circ}C"},
    {L"FAHRENHEIT", L"^{\\circ}F"},
    {L"LSLANT", L"\\diagup"},
    {L"RSLANT", L"\\diagdown"},
    {L"sqrt", L"\\sqrt"},
    {L"int", L"\\int"},
    {L"dint", L"\\iint"},
    {L"tint", L"\\iiint"},
    {L"oint", L"\\oint"},
    {L"alpha", L"\\alpha"},
    {L"beta", L"\\beta"},
    {L"gamma", L"\\gamma"},
    {L"delta", L"\\delta"},
    {L"epsilon", L"\\epsilon"},
    {L"zeta", L"\\zeta"},
    {L"eta", L"\\eta"},
    {L"theta", L"\\theta"},
    {L"iota", L"\\iota"},
    {L"kappa", L"\\kappa"},
    {L"lambda", L"\\lambda"},
    {L"mu", L"\\mu"},
    {L"nu", L"\\nu"},
    {L"xi", L"\\xi"},
    {L"omicron", L"\\omicron"},
    {L"pi", L"\\pi"},
    {L"rho", L"\\rho"},
    {L"sigma", L"\\sigma"},
    {L"tau", L"\\tau"},
    {L"upsilon", L"\\upsilon"},
    {L"phi", L"\\phi"},
    {L"chi", L"\\chi"},
    {L"psi", L"\\psi"},
    {L"omega", L"\\omega"},
    {L"ALPHA", L"A"},
    {L"BETA", L"B"},
    {L"GAMMA", L"\\Gamma"},
    {L"DELTA", L"\\Delta"},
    {L"EPSILON", L"E"},
    {L"ZETA", L"Z"},
    {L"ETA", L"H"},
    {L"THETA", L"\\Theta"},
    {L"IOTA", L"I"},
    {L"KAPPA", L"K"},
    {L"LAMBDA", L"\\Lambda"},
    {L"MU", L"M"},
    {L"NU", L"N"},
    {L"XI", L"\\Xi"},
    {L"OMICRON", L"O"},
    {L"PI", L"\\Pi"},
    {L"RHO", L"P"},
    {L"SIGMA", L"\\Sigma"},
    {L"TAU", L"T"},
    {L"UPSILON", L"\\Upsilon"},
    {L"PHI", L"\\Phi"},
    {L"CHI", L"X"},
    {L"PSI", L"\\Psi"},
    {L"OMEGA", L"\\Omega"},
    {L"\u2308", L"\\lceil"},
    {L"\u2309", L"\\rceil"},
    {L"\u230A", L"\\lfloor"},
    {L"\u230B", L"\\rfloor"},
    {L"\u2225", L"\\|"},
    {L"\u2290", L"\\sqsupset"},
    {L"\u2292", L"\\sqsupseteq"},
    {L"odint", L"\\mathop \u222F"},
    {L"otint", L"\\mathop \u2230"},
    {L"BIGSQCAP", L"\\mathop \u2A05"},
    {L"ATT", L"\\mathop \u203B"},
    {L"HUND", L"\\mathop \u2030"},
    {L"THOU", L"\\mathop \u2031"},
    {L"IDENTICAL", L"\\mathop \u2237"},
    {L"RTANGLE", L"\\mathop \u22BE"},
    {L"BASE", L"\\mathop \u2302"},
    {L"BENZENE", L"\\mathop \u232C"},
    {L"vec", L"\\overrightarrow"},
    {L"dyad", L"\\overleftrightarrow"},
    {L"acute", L"\\acute"},
    {L"grave", L"\\grave"},
    {L"dot", L"\\dot"},
    {L"ddot", L"\\ddot"},
    {L"bar", L"\\overline"},
    {L"hat", L"\\widehat"},
    {L"check", L"\\check"},
    {L"arch", L"\\overset{\\frown}"},
    {L"tilde", L"\\widetilde"},
    {L"BOX", L"\\boxed"},
    {L"OVERBRACE", L"\\overbrace"},
    {L"UNDERBRACE", L"\\underbrace"},
};
// Catches a row lost or doubled by accident; adding a keyword means raising this number as well.
static_assert(std::size(kKeywords) == 209);

// The names serve both as script words and as LaTeX environment names. Their order is free,
// because the \b in front keeps "matrix" from matching inside "pmatrix".
constexpr std::wstring_view kStructures[] = {L"matrix", L"pmatrix", L"bmatrix", L"dmatrix", L"eqalign", L"cases"};

// ASCII only, to agree with the [A-Za-z] lookahead in keywordRules. A locale-aware test could
// count Hangul syllables as letters.
bool isAsciiLetter(wchar_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The same set that \b uses in the patterns; the two must stay alike, or the test in keywordRules
// would judge a keyword's end differently from the matcher.
bool isWordChar(wchar_t c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A pattern that matches s literally.
std::wstring literal(std::wstring_view s) {
  std::wstring p;
  for (wchar_t c : s) {
    // Only ASCII signs get a backslash, so "->" becomes "\-\>". Before a letter or digit a
    // backslash would give it a special meaning, and characters beyond ASCII have none to remove.
    if (!isWordChar(c) && c < 0x80) p += L'\\';
    p += c;
  }
  return p;
}

const std::vector<Rule> &delimiterRules() {
  // A function-local static compiles the rules once, on the first call, and C++ makes that
  // initialisation thread-safe. The other three rule lists work the same way.
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> r;
    // A single "&" already is LaTeX's column mark and stays; only the doubled one is reduced.
    r.push_back(compile(L"&&", L" & "));
    r.push_back(compile(L"#", L" \\\\ "));
    return r;
  }();
  return rules;
}

const std::vector<Rule> &fractionRules() {
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> r;
    // Needs exactly one space on each side of "over". Both operands end at the first closing
    // brace, yet a nested group at the end of the denominator comes out balanced: in "{a} over {b
    // {c}}" the second group is "b {c", the replacement adds one brace, and the one left in the
    // text closes the fraction.
    r.push_back(compile(L"\\{([^}]*)\\} over \\{([^}]*)\\}", L"\\frac{$1}{$2}"));
    return r;
  }();
  return rules;
}

const std::vector<Rule> &structureRules() {
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> r;
    for (std::wstring_view name : kStructures) {
      // A string copy, because a string_view cannot be joined with +.
      std::wstring n(name);
      // ECMAScript's "." stops at every line terminator, not only at a line feed.
      r.push_back(
          compile(L"\\b" + n + L"\\{([^\\n\\r\\x{2028}\\x{2029}]+?)\\}", L"\\begin{" + n + L"}$1\\end{" + n + L"}"));
    }
    return r;
  }();
  return rules;
}

const std::vector<Rule> &keywordRules() {
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> r;
    for (const Keyword &k : kKeywords) {
      // With a keyword made of signs, \b asks for a word character right against each end, so
      // "x->0" matches and "x -> 0" does not. It also keeps "<<" from matching within "a<<<b",
      // which is left for the "<<<" row further down.
      std::wstring pattern = L"\\b" + literal(k.keyword) + L"\\b";
      // A replacement ending in a letter would run into a letter after it and make another command name
      // ("a-+b" would give the unknown "\mpb"): there a space keeps them apart.
      if (!k.latex.empty() && isAsciiLetter(k.latex.back()) && !isWordChar(k.keyword.back()))
        r.push_back(compile(pattern + L"(?=[A-Za-z])", std::wstring(k.latex) + L" "));
      // Comes after the spaced rule and takes what its lookahead passed over: "a-+b" has already
      // become "a\mp b", while "a-+1" becomes "a\mp1" here. A keyword ending in a word character
      // needs only this rule, since its closing \b rules out a letter behind it.
      r.push_back(compile(pattern, k.latex));
    }
    return r;
  }();
  return rules;
}

}  // namespace

std::wstring replaceHwpDelimitersWithLatex(const std::wstring &text) { return applyAll(delimiterRules(), text); }

std::wstring convertFractions(const std::wstring &text) { return applyAll(fractionRules(), text); }

std::wstring applyBeginEndStructureMappings(const std::wstring &text) { return applyAll(structureRules(), text); }

std::wstring replaceKeywordWithMappings(const std::wstring &text) { return applyAll(keywordRules(), text); }

std::wstring convertHanEQtoLaTeX(const std::wstring &script) {
  std::wstring s = replaceHwpDelimitersWithLatex(script);
  // "sum _{k=1} ^{n} k = {n(n+1)} over {2}" leaves this step ending in "\frac{n(n+1)}{2}"; its
  // "sum" waits for the keyword pass.
  s = convertFractions(s);
  s = applyBeginEndStructureMappings(s);
  return replaceKeywordWithMappings(s);
}

}  // namespace equation
