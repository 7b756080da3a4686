// Hostile copies of text documents (CSV, HTML, plain text, XML documents): deep nesting, unclosed tags,
// very long lines, very wide rows, NUL bytes, invalid UTF-8, byte-order marks of the wrong kind, numbers at
// their extremes, lines and elements repeated, text cut short. Each copy is the same for the same seed.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qz_mutate {

enum class TextFormat { Csv, Html, Plain, Xml };

enum class TextKind {
  Nesting,        // elements nested thousands deep (HTML, XML)
  Unclosed,       // end tags dropped, or start tags that never end (HTML, XML)
  LongLine,       // a line or a word of megabytes
  WideRows,       // rows of thousands of fields (CSV)
  Quotes,         // a quote that never ends, quotes inside fields (CSV)
  Nul,            // NUL bytes among the text
  InvalidUtf8,    // bytes no UTF-8 decoder takes: lone continuations, overlong forms, surrogates, cut sequences
  ByteOrderMark,  // a mark of another encoding, twice, cut, or in the middle
  Numbers,        // numbers at their extremes (cells, attributes)
  Repeat,         // a line or an element repeated thousands of times
  Entities,       // character references out of range or unended (HTML, XML)
  Truncate,
};

// The kinds that apply to a format, in the order the mutants take them.
const std::vector<TextKind> &textKinds(TextFormat format);
const char *textKindName(TextKind kind);

// One mutation of a text; *what says what it did.
std::string mutateText(std::string_view text, TextFormat format, TextKind kind, std::mt19937_64 &random,
                       std::string *what);

}  // namespace qz_mutate
