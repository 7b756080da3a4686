// The symbol table: each command by its font, TeX code and atom class.
#include "Symbols.h"

#include <algorithm>
#include <array>

namespace tex::detail {
namespace {

using K = SymKind;
using C = Cls;

// Builds a one-glyph entry. The parts b and c keep their default {RM, 0} and count stays 1, and
// the typesetter's Glyph case reads just a and the class. For instance g("alpha", MI, 0x0B,
// C::Ord) sets code 0x0B of the MI font.
constexpr Symbol g(std::string_view n, Family f, std::uint8_t code, Cls cls) {
  return Symbol{n, K::Glyph, cls, {f, code}};
}

// The text size goes into a and the display size into b, both from the EX font.
// Typesetter::symbol() takes b when the style is 0 and a otherwise, so swapping the two arguments
// would set small operators in display formulas: "sum" is 0x58 there and 0x50 in scripts.
constexpr Symbol op(std::string_view n, std::uint8_t text, std::uint8_t display) {
  return Symbol{n, K::BigOp, C::Op, {EX, text}, {EX, display}};
}

// Packs its two sizes as op() does. The number of signs is stored in count, so "iint" and "iiint"
// repeat the glyph of "int" two and three times instead of having codes of their own.
constexpr Symbol integral(std::string_view n, std::uint8_t text, std::uint8_t display, std::uint8_t count) {
  // Aggregate initialisation goes by position, so the unused part c has to be spelled out for
  // count to land in the last field.
  return Symbol{n, K::Integral, C::Op, {EX, text}, {EX, display}, {RM, 0}, count};
}

// The order of a and b matters to the kinds that use it: Over draws b across a, Stacked raises b
// above a, and Row sets a to the left of b. "neq", for example, is an equals sign with the glyph
// SY 0x36 laid over it. count stays 1, which the Row case takes as two parts.
constexpr Symbol two(std::string_view n, SymKind kind, Cls cls, SymPart a, SymPart b) {
  return Symbol{n, kind, cls, a, b};
}

// Repeats one part three times and sets count to 3, the value by which the Row case tells three
// spaced dots from the two touching halves of an arrow.
constexpr Symbol three(std::string_view n, Cls cls, SymPart a) { return Symbol{n, K::Row, cls, a, a, a, 3}; }

// Names are stored without the backslash and may stand in any order, since the lookup uses the
// sorted copy below. Typesetter::command() searches this table before it compares its own command
// names, so an entry called "frac" would take the place of the fraction construction.
constexpr auto kTable = std::to_array<Symbol>({
    // Greek letters: the lower case in math italic, the capitals that differ from Latin ones upright.
    g("alpha", MI, 0x0B, C::Ord),
    g("beta", MI, 0x0C, C::Ord),
    g("gamma", MI, 0x0D, C::Ord),
    g("delta", MI, 0x0E, C::Ord),
    g("epsilon", MI, 0x0F, C::Ord),
    g("zeta", MI, 0x10, C::Ord),
    g("eta", MI, 0x11, C::Ord),
    g("theta", MI, 0x12, C::Ord),
    g("iota", MI, 0x13, C::Ord),
    g("kappa", MI, 0x14, C::Ord),
    g("lambda", MI, 0x15, C::Ord),
    g("mu", MI, 0x16, C::Ord),
    g("nu", MI, 0x17, C::Ord),
    g("xi", MI, 0x18, C::Ord),
    g("omicron", MI, 'o', C::Ord),
    g("pi", MI, 0x19, C::Ord),
    g("rho", MI, 0x1A, C::Ord),
    g("sigma", MI, 0x1B, C::Ord),
    g("tau", MI, 0x1C, C::Ord),
    g("upsilon", MI, 0x1D, C::Ord),
    g("phi", MI, 0x1E, C::Ord),
    g("chi", MI, 0x1F, C::Ord),
    g("psi", MI, 0x20, C::Ord),
    g("omega", MI, 0x21, C::Ord),
    g("Gamma", RM, 0x00, C::Ord),
    g("Delta", RM, 0x01, C::Ord),
    g("Theta", RM, 0x02, C::Ord),
    g("Lambda", RM, 0x03, C::Ord),
    g("Xi", RM, 0x04, C::Ord),
    g("Pi", RM, 0x05, C::Ord),
    g("Sigma", RM, 0x06, C::Ord),
    g("Upsilon", RM, 0x07, C::Ord),
    g("Phi", RM, 0x08, C::Ord),
    g("Psi", RM, 0x09, C::Ord),
    g("Omega", RM, 0x0A, C::Ord),
    // Binary operators.
    g("times", SY, 0x02, C::Bin),
    g("div", SY, 0x04, C::Bin),
    g("pm", SY, 0x06, C::Bin),
    g("mp", SY, 0x07, C::Bin),
    g("ast", SY, 0x03, C::Bin),
    g("diamond", SY, 0x05, C::Bin),
    g("circ", SY, 0x0E, C::Bin),
    g("bullet", SY, 0x0F, C::Bin),
    g("bigcirc", SY, 0x0D, C::Bin),
    g("cap", SY, 0x5C, C::Bin),
    g("cup", SY, 0x5B, C::Bin),
    g("uplus", SY, 0x5D, C::Bin),
    g("land", SY, 0x5E, C::Bin),
    g("lor", SY, 0x5F, C::Bin),
    g("oplus", SY, 0x08, C::Bin),
    g("ominus", SY, 0x09, C::Bin),
    g("otimes", SY, 0x0A, C::Bin),
    g("oslash", SY, 0x0B, C::Bin),
    g("odot", SY, 0x0C, C::Bin),
    g("sqcap", SY, 0x75, C::Bin),
    g("sqcup", SY, 0x74, C::Bin),
    g("dagger", SY, 0x79, C::Bin),
    g("ddagger", SY, 0x7A, C::Bin),
    g("dotplus", AM, 0x75, C::Bin),
    g("veebar", AM, 0x59, C::Bin),
    // Relations.
    g("leq", SY, 0x14, C::Rel),
    g("geq", SY, 0x15, C::Rel),
    g("ll", SY, 0x1C, C::Rel),
    g("gg", SY, 0x1D, C::Rel),
    g("lll", AM, 0x6E, C::Rel),
    g("ggg", AM, 0x6F, C::Rel),
    g("prec", SY, 0x1E, C::Rel),
    g("succ", SY, 0x1F, C::Rel),
    g("subset", SY, 0x1A, C::Rel),
    g("supset", SY, 0x1B, C::Rel),
    g("subseteq", SY, 0x12, C::Rel),
    g("supseteq", SY, 0x13, C::Rel),
    g("sqsubset", AM, 0x40, C::Rel),
    g("sqsupset", AM, 0x41, C::Rel),
    g("sqsubseteq", SY, 0x76, C::Rel),
    g("sqsupseteq", SY, 0x77, C::Rel),
    g("in", SY, 0x32, C::Rel),
    g("owns", SY, 0x33, C::Rel),
    g("sim", SY, 0x18, C::Rel),
    g("approx", SY, 0x19, C::Rel),
    g("simeq", SY, 0x27, C::Rel),
    g("equiv", SY, 0x11, C::Rel),
    g("asymp", SY, 0x10, C::Rel),
    g("propto", SY, 0x2F, C::Rel),
    g("vdash", SY, 0x60, C::Rel),
    g("dashv", SY, 0x61, C::Rel),
    g("therefore", AM, 0x29, C::Rel),
    g("because", AM, 0x2A, C::Rel),
    g("fallingdotseq", AM, 0x3B, C::Rel),
    g("risingdotseq", AM, 0x3A, C::Rel),
    g("Bumpeq", AM, 0x6D, C::Rel),
    two("notin", K::Over, C::Rel, {SY, 0x32}, {SY, 0x36}),
    two("neq", K::Over, C::Rel, {RM, '='}, {SY, 0x36}),
    two("cong", K::Stacked, C::Rel, {RM, '='}, {SY, 0x18}),
    two("doteq", K::Stacked, C::Rel, {RM, '='}, {RM, 0x5F}),
    two("models", K::Row, C::Rel, {SY, 0x6A}, {RM, '='}),
    // Arrows.
    g("leftarrow", SY, 0x20, C::Rel),
    g("rightarrow", SY, 0x21, C::Rel),
    g("uparrow", SY, 0x22, C::Rel),
    g("downarrow", SY, 0x23, C::Rel),
    g("leftrightarrow", SY, 0x24, C::Rel),
    g("updownarrow", SY, 0x6C, C::Rel),
    g("Leftarrow", SY, 0x28, C::Rel),
    g("Rightarrow", SY, 0x29, C::Rel),
    g("Uparrow", SY, 0x2A, C::Rel),
    g("Downarrow", SY, 0x2B, C::Rel),
    g("Leftrightarrow", SY, 0x2C, C::Rel),
    g("Updownarrow", SY, 0x6D, C::Rel),
    g("nearrow", SY, 0x25, C::Rel),
    g("searrow", SY, 0x26, C::Rel),
    g("nwarrow", SY, 0x2D, C::Rel),
    g("swarrow", SY, 0x2E, C::Rel),
    two("mapsto", K::Row, C::Rel, {SY, 0x37}, {SY, 0x21}),
    two("hookleftarrow", K::Row, C::Rel, {SY, 0x20}, {MI, 0x2D}),
    two("hookrightarrow", K::Row, C::Rel, {MI, 0x2C}, {SY, 0x21}),
    // Ordinary symbols.
    g("emptyset", SY, 0x3B, C::Ord),
    g("exists", SY, 0x39, C::Ord),
    g("forall", SY, 0x38, C::Ord),
    g("infty", SY, 0x31, C::Ord),
    g("partial", MI, 0x40, C::Ord),
    g("nabla", SY, 0x72, C::Ord),
    g("triangle", SY, 0x34, C::Ord),
    g("top", SY, 0x3E, C::Ord),
    g("bot", SY, 0x3F, C::Ord),
    g("measuredangle", AM, 0x5D, C::Ord),
    g("sphericalangle", AM, 0x5E, C::Ord),
    g("angle", AM, 0x5C, C::Ord),
    g("bigstar", AM, 0x46, C::Ord),
    g("diagup", BB, 0x1E, C::Ord),
    g("diagdown", BB, 0x1F, C::Ord),
    g("frown", MI, 0x5F, C::Rel),
    g("prime", SY, 0x30, C::Ord),
    g("|", SY, 0x6B, C::Ord),
    g("{", SY, 0x66, C::Open),
    g("}", SY, 0x67, C::Close),
    g("lceil", SY, 0x64, C::Open),
    g("rceil", SY, 0x65, C::Close),
    g("lfloor", SY, 0x62, C::Open),
    g("rfloor", SY, 0x63, C::Close),
    g("langle", SY, 0x68, C::Open),
    g("rangle", SY, 0x69, C::Close),
    three("cdots", C::Ord, {SY, 0x01}),
    three("ldots", C::Ord, {MI, 0x3A}),
    Symbol{"vdots", K::Dots, C::Ord, {MI, 0x3A}, {RM, 'v'}},
    Symbol{"ddots", K::Dots, C::Ord, {MI, 0x3A}, {RM, 'd'}},
    // Big operators.
    op("sum", 0x50, 0x58),
    op("prod", 0x51, 0x59),
    op("coprod", 0x60, 0x61),
    op("bigcap", 0x54, 0x5C),
    op("bigcup", 0x53, 0x5B),
    op("bigsqcup", 0x46, 0x47),
    op("bigoplus", 0x4C, 0x4D),
    op("bigotimes", 0x4E, 0x4F),
    op("bigodot", 0x4A, 0x4B),
    op("biguplus", 0x55, 0x5D),
    integral("int", 0x52, 0x5A, 1),
    integral("iint", 0x52, 0x5A, 2),
    integral("iiint", 0x52, 0x5A, 3),
    integral("oint", 0x48, 0x49, 1),
    Symbol{"lim", K::Word, C::Op, {RM, 0}},
});

// A copy of the table sorted by name during compilation, so the binary search needs no set-up at
// run time and no initialisation order to respect. The lambda sorts a local copy because kTable
// itself is constant.
constexpr auto kSorted = [] {
  auto table = kTable;
  // string_view compares by character code, so capitals come before lower case and "Gamma" and
  // "gamma" are separate entries. findSymbol() must search with this same ordering, or its binary
  // search would miss names.
  std::sort(table.begin(), table.end(), [](const Symbol &x, const Symbol &y) { return x.name < y.name; });
  return table;
}();

// Looking at neighbours is enough because sorting has put equal names next to each other. Without
// this check a repeated name would still compile, and the lookup would return one of the two
// entries with no sign of the other.
static_assert(std::adjacent_find(kSorted.begin(), kSorted.end(),
                                 [](const Symbol &x, const Symbol &y) { return x.name == y.name; }) == kSorted.end(),
              "a command appears twice in the symbol table");

}  // namespace

// The pointer leads into the static sorted table: it stays valid for the whole program and the
// caller must not free it. The match is exact and case-sensitive, and a null result lets the
// caller go on to its built-in constructions.
const Symbol *findSymbol(std::string_view name) {
  // Finds the first entry not less than the name, which need not be equal to it: "al" lands on
  // "alpha".
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), name,
                             [](const Symbol &s, std::string_view n) { return s.name < n; });
  // The end test has to come first, because a name that sorts after the last entry, such as "~"
  // after "}", yields the end iterator, which must not be dereferenced. The comparison then turns
  // near misses like "al" into null.
  return it != kSorted.end() && it->name == name ? &*it : nullptr;
}

}  // namespace tex::detail
