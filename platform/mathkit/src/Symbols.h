// The commands the typesetter knows: symbols by font and TeX code, and the constructions it builds.
#pragma once

#include "Metrics.h"

#include <string_view>

namespace tex::detail {

// TeX's atom classes, which decide the spacing between neighbours.
enum class Cls : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct };

// How a symbol is drawn.
enum class SymKind : std::uint8_t {
  Glyph,     // one glyph
  BigOp,     // a big operator: a text size and a display size in cmex10, limits above and below in display style
  Integral,  // a big operator whose scripts stay at its side; count is how many signs stand side by side
  Over,      // two glyphs, the second drawn over the first (a negation slash, a bar)
  Stacked,   // the first glyph with the second raised over it (\cong, \doteq, \models)
  Row,       // glyphs side by side (\mapsto, the hooked arrows, dots)
  Word,      // an operator name in roman letters with limits (\lim)
  Dots,      // three dots stacked upwards (b.code 'v') or down to the right ('d')
};

struct SymPart {
  Family family;
  std::uint8_t code;
};

struct Symbol {
  std::string_view name;
  SymKind kind;
  Cls cls;
  SymPart a;
  SymPart b{RM, 0};
  SymPart c{RM, 0};
  std::uint8_t count = 1;
};

// The symbol of a command name (without the backslash), or null.
const Symbol *findSymbol(std::string_view name);

}  // namespace tex::detail
