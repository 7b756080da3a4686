// The Hangul equation script rewritten into LaTeX by four ordered passes of pattern replacement.
#pragma once

#include <string>

namespace equation {

// The LaTeX text of a script. Purely textual: it never fails and rejects nothing; what the typesetter cannot
// read, the typesetter reports.
std::wstring convertHanEQtoLaTeX(const std::wstring &script);

// The four passes, in the order convertHanEQtoLaTeX runs them.
// "&&" becomes " & " and "#" a row break " \\ ".
std::wstring replaceHwpDelimitersWithLatex(const std::wstring &text);
// {a} over {b} becomes \frac{a}{b}; only braced operands without inner closing braces match.
std::wstring convertFractions(const std::wstring &text);
// matrix{...}, pmatrix, bmatrix, dmatrix, eqalign and cases become \begin{name}...\end{name}.
std::wstring applyBeginEndStructureMappings(const std::wstring &text);
// The keyword table, row by row, each keyword as literal text between two word boundaries.
std::wstring replaceKeywordWithMappings(const std::wstring &text);

// How much work one pattern may do on one text before its pass leaves that text as it is.
inline constexpr unsigned kPatternMatchLimit = 50'000'000;
inline constexpr unsigned kPatternHeapLimitKiB = 64 * 1024;

}  // namespace equation
