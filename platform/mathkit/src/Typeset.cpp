// The typesetter: LaTeX parsed straight into boxes of positioned glyphs, rules and texts, and their drawing.
#include "mathkit/tex.h"

#include "Metrics.h"
#include "Symbols.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tex {

// One drawing operation of a formula, in kit units with y growing downwards.
struct Item {
  // The tag decides how the fields below are read: w and h are a size for rules and frames but
  // scale factors for glyphs and texts.
  enum Kind : std::uint8_t { Glyph, Text, Rule, Frame } kind;
  detail::Family family = detail::RM;
  // Holds the metric's cmapCode, not the TeX code of the symbol table, since it is what draw()
  // hands to drawChar().
  std::uint16_t code = 0;  // a glyph's character-map code
  float x = 0, y = 0;      // a glyph's or text's baseline origin, a rule's or frame's top left
  float w = 0, h = 0;      // a rule's or frame's size; for a glyph or text its em and horizontal stretch
  std::uint32_t text = 0;  // a text's index among the layout's texts
};

// The finished formula that a Render owns. The extents are measured from the baseline, h upwards
// and d downwards, so the total height is h + d.
struct Layout {
  float w = 0, h = 0, d = 0;
  // The size the glyph fonts are created with in draw(); the scale of a single glyph is in its
  // item.
  float size = 0;
  color foreground = 0;
  // Copied from g_root when the formula is parsed, so a later init() does not change where an
  // existing formula looks for its fonts.
  std::string root;
  std::vector<Item> items;
  std::vector<std::shared_ptr<TextLayout>> texts;
};

namespace {

using namespace detail;

// Guards g_root, which init() writes and parse() reads, possibly on different threads.
std::mutex g_rootMutex;
std::string g_root = "res";

// Indexed by Ctx::style: 0 for display, 1 for scripts, 2 for scripts of scripts. A base size of 20
// gives ems of 20, 14 and 10.
constexpr float kStyleScale[3] = {1.0f, 0.7f, 0.5f};
constexpr float kLargeScale = 1.44f;
constexpr float kAxis = 0.25f;         // the math axis above the baseline, in em
constexpr float kRule = 0.04f;         // the default rule thickness, in em
constexpr float kXHeight = 0.4306f;    // in em
constexpr float kNullDelim = 0.12f;    // the space a fraction keeps at each side, in em
constexpr float kTildeSpace = 0.333f;  // "~", in em

// A piece of formula under construction. Its origin is the left end of its baseline, and item
// positions are relative to it with y growing downwards, so ink above the baseline has negative y
// while h is counted as positive. The extents are kept by hand: adding items does not change them.
struct Box {
  float w = 0, h = 0, d = 0;
  Cls cls = Cls::Ord;
  bool limits = false;  // scripts go above and below
  bool sign = false;    // one sign (a glyph, an integral): scripts keep their own minimum shifts
  std::vector<Item> items;
};

// Style and size of the list being set.
struct Ctx {
  // Must stay within 0 to 2, as it indexes kStyleScale. Style 0 also switches on limits,
  // display-size operators and the wider spacing.
  int style = 0;
  float scale = 1.0f;  // \Large
};

// Moves the items only. A caller that moves ink up or down has to correct the box's h and d
// itself.
void shift(std::vector<Item> &items, float dx, float dy) {
  for (Item &it : items) {
    it.x += dx;
    it.y += dy;
  }
}

// Appends src with its origin at (dx, dy) of dst's frame.
void place(Box &dst, Box &&src, float dx, float dy) {
  // Has to happen before the merge, while src's items are still apart from those of dst. The
  // extents of dst are left alone, so callers update w, h and d themselves.
  shift(src.items, dx, dy);
  // Taking over the whole vector spares a copy in the common case of a box placed into an empty
  // one.
  if (dst.items.empty())
    dst.items = std::move(src.items);
  else
    dst.items.insert(dst.items.end(), src.items.begin(), src.items.end());
}

// Zero cannot mark the end of the sizes, because 0x00 is a real code: it is the first larger size
// of "(".
constexpr std::uint8_t kNoSize = 0xFF;

// Describes how one delimiter can grow. delimiter() tries small, then the sizes in order, then a
// stack of the pieces. A piece with code 0 is absent.
struct Delimiter {
  SymPart small;
  std::uint8_t sizes[4];               // cmex10 codes, growing; kNoSize ends the list
  std::uint8_t top, rep, mid, bottom;  // extensible pieces in cmex10; rep 0 when there are none
};

// A recursive-descent parser that builds boxes as it reads: grid() calls list() for a cell, list()
// calls atom() for an element, and commands call argument(), which leads back to atom(). The
// methods share the read position pos_ and return finished boxes by value, so a parent can measure
// a child before placing it. An object is meant for one run().
class Typesetter {
 public:
  Typesetter(const std::wstring &text, float size, float lineSpace, Layout &layout)
      : s_(text), base_(size), lineSpace_(lineSpace), layout_(layout) {}

  Box run() {
    Box top = grid(Ctx{}, GridKind::Top, {});
    if (pos_ < s_.size()) fail("unbalanced braces");
    return top;
  }

 private:
  enum class GridKind { Top, Matrix, Cases, Align };

  // A reference, like layout_, so the source text and the layout must outlive the typesetter.
  const std::wstring &s_;
  std::size_t pos_ = 0;
  float base_;
  float lineSpace_;
  Layout &layout_;
  // Current recursion depth, raised and lowered by DepthGuard so that deeply nested input ends in
  // a ParseError before it can exhaust the stack.
  int depth_ = 0;
  // Running total of drawn items over the whole formula; it never goes down.
  std::size_t itemCount_ = 0;

  struct DepthGuard {
    explicit DepthGuard(Typesetter &t) : t_(t) {
      // Levels are counted per guarded method, not per brace. Inside a list a "{" costs two, for
      // atom() and list(), and "\frac{" costs four, for atom(), argument(), atom() and list().
      if (++t_.depth_ > kMaxNesting) t_.fail("nested too deeply");
    }
    ~DepthGuard() { --t_.depth_; }
    Typesetter &t_;
  };

  // Being marked noreturn lets functions such as command() and symbol() end in a call to it
  // without returning a box.
  [[noreturn]] void fail(const char *what) { throw ParseError(what); }

  // The em of a context in kit units. With a base of 20, a script under \Large gets 20 * 0.7 *
  // 1.44 = 20.16.
  float em(const Ctx &c) const { return base_ * kStyleScale[c.style] * c.scale; }
  // The cap at 2 keeps the index inside kStyleScale: scripts nested any deeper stay at half size.
  // The \Large scale is carried along.
  static Ctx script(Ctx c) { return Ctx{std::min(c.style + 1, 2), c.scale}; }

  // Called by whatever creates an item, so that a short text cannot expand into an unbounded
  // drawing list. Code that builds an Item by hand has to call it too, as \boxed does.
  void count(std::size_t n) {
    itemCount_ += n;
    if (itemCount_ > kMaxDrawItems) fail("too many glyphs");
  }

  // --- Reading ---

  bool atEnd() const { return pos_ >= s_.size(); }
  // Returns 0 at the end so callers can compare without a bounds check. A zero character inside
  // the text looks the same, so tests for the end have to use atEnd().
  wchar_t peek() const { return atEnd() ? 0 : s_[pos_]; }

  static bool isSpace(wchar_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
  // ASCII letters only, which is why the casts to char in the name readers lose nothing.
  static bool isLetter(wchar_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  void skipSpace() {
    while (!atEnd() && isSpace(s_[pos_])) ++pos_;
  }

  // The command name at the position (after a backslash), without consuming it: a run of letters, else one
  // character.
  std::string commandAt(std::size_t at, std::size_t *length) const {
    // The position passed in must be that of a backslash. *length counts the backslash too, so
    // adding it to the position steps over the whole command: 6 for "\alpha".
    std::string name;
    std::size_t i = at + 1;
    if (i >= s_.size()) {
      *length = 1;
      // An empty name with length 1 means that the backslash is the last character.
      return name;
    }
    if (isLetter(s_[i])) {
      while (i < s_.size() && isLetter(s_[i]) && name.size() < 64) name += static_cast<char>(s_[i++]);
    } else {
      // A character beyond ASCII becomes "?", which names no command or delimiter, so the caller
      // reports it as unknown instead of matching a truncated code.
      if (s_[i] < 0x80)
        name += static_cast<char>(s_[i]);
      else
        name += '?';
      ++i;
    }
    *length = i - at;
    return name;
  }

  // Consumes the command at pos_, which must be at a backslash. Spaces after the name are left for
  // the next reader to skip.
  std::string readCommand() {
    std::size_t length = 0;
    std::string name = commandAt(pos_, &length);
    if (name.empty()) fail("a backslash ends the text");
    pos_ += length;
    return name;
  }

  // Tells whether a list ends here: at the end of the text, "}", "&", "\\", \right or \end. It
  // consumes leading spaces but leaves the ending token, because the caller decides whether that
  // token is the right one.
  bool atStop() {
    skipSpace();
    if (atEnd()) return true;
    wchar_t c = s_[pos_];
    if (c == '}' || c == '&') return true;
    if (c == '\\') {
      std::size_t length = 0;
      std::string name = commandAt(pos_, &length);
      return name == "\\" || name == "right" || name == "end";
    }
    return false;
  }

  // On a mismatch the message depends on which brace was wanted. At the end of the text peek()
  // gives 0, so running out of input fails here as well.
  void expect(wchar_t c) {
    skipSpace();
    if (peek() != c) fail(c == '}' ? "unbalanced braces" : "missing brace");
    ++pos_;
  }

  // A braced run of letters, as in \begin{name}.
  std::string readName() {
    // Only letters are collected, so a digit or a star in the name makes the closing expect()
    // fail.
    expect('{');
    std::string name;
    while (!atEnd() && isLetter(peek()) && name.size() < 64) name += static_cast<char>(s_[pos_++]);
    expect('}');
    return name;
  }

  // --- Boxes of glyphs ---

  Box glyph(Family family, unsigned code, float size, Cls cls = Cls::Ord, float stretch = 1.0f) {
    const GlyphMetric &m = glyphMetric(family, code);
    // A metric with character-map code 0 marks a glyph that the font does not have. Stopping here
    // keeps such a code out of the item list.
    if (m.cmapCode == 0) fail("the font lacks a glyph");
    count(1);
    Box b;
    // Metrics are in font units, so size / kUnitsPerEm turns them into kit units.
    float k = size / kUnitsPerEm;
    b.w = m.advance * k * stretch;
    // Height and depth are clamped at zero separately. Ink from 0.1 to 0.5 em above the baseline
    // gives h = 0.5 em and d = 0, not a negative depth.
    b.h = std::max(0.0f, m.yMax * k);
    b.d = std::max(0.0f, -m.yMin * k);
    b.cls = cls;
    // Marks the box as one sign, which lets scripted() use its minimum shifts instead of measuring
    // from the height of the box.
    b.sign = true;
    Item it{Item::Glyph};
    it.family = family;
    it.code = m.cmapCode;
    it.w = size;
    it.h = stretch;
    b.items.push_back(it);
    return b;
  }

  // A glyph moved up so that its ink is centred on the math axis.
  Box centredGlyph(Family family, unsigned code, float size, Cls cls) {
    const GlyphMetric &m = glyphMetric(family, code);
    Box b = glyph(family, code, size, cls);
    float k = size / kUnitsPerEm;
    // The distance from the middle of the ink to the axis. Ink from -0.75 to 0.25 em has its
    // middle at -0.25, so it moves up by 0.25 + 0.25 = 0.5 em; the new extents are h = 0.75 and d
    // = 0.25, both 0.5 em away from the axis.
    float up = kAxis * size - (m.yMax + m.yMin) * 0.5f * k;
    shift(b.items, 0, -up);
    // The extents are worked out afresh because shift() does not touch them. They are not clamped
    // as in glyph(): a small sign that lies wholly above the baseline gets a negative depth.
    b.h = m.yMax * k + up;
    b.d = -(m.yMin * k + up);
    // The slanted signs (the integrals) reach past their advance: scripts beside them start after the ink.
    b.w = std::max(b.w, m.xMax * k);
    return b;
  }

  Box text(const std::wstring &run, float size) {
    count(1);
    auto font = Font::_create("Serif", PLAIN, size);
    auto layout = TextLayout::create(run, font);
    // An estimate that stays in use when no layout could be created: one em per character, 0.8 em
    // above the baseline and 0.2 em below.
    Rect r{0, -0.8f * size, size * static_cast<float>(run.size()), size};
    if (layout) layout->getBounds(r);
    Box b;
    b.w = std::max(0.0f, r.w);
    // The bounds are relative to the baseline, with a negative y for the top. A rectangle with y =
    // -8 and height 10 gives h = 8 and d = 2.
    b.h = std::max(0.0f, -r.y);
    b.d = std::max(0.0f, r.h + r.y);
    Item it{Item::Text};
    it.w = size;
    it.h = 1.0f;
    // The index has to be taken before the push below, when the size of the list is still the
    // position of the new entry. A null layout is stored as well, which keeps the indices in step;
    // draw() skips it.
    it.text = static_cast<std::uint32_t>(layout_.texts.size());
    layout_.texts.push_back(std::move(layout));
    b.items.push_back(it);
    return b;
  }

  // The box has no extents of its own, so a rule never enlarges what it is added to. The caller
  // accounts for its space.
  Box rule(float x, float top, float w, float h) {
    count(1);
    Box b;
    Item it{Item::Rule};
    it.x = x;
    it.y = top;
    it.w = w;
    it.h = h;
    b.items.push_back(it);
    return b;
  }

  void addRule(Box &b, float x, float top, float w, float h) { place(b, rule(x, top, w, h), 0, 0); }

  // Boxes side by side, each shifted down by dy (negative raises).
  static void append(Box &row, Box &&b, float dy = 0) {
    // The old width is where the new box starts, so it is saved before the width grows.
    float x = row.w;
    // A negative dy raises the box and so adds to the height: h = 8 with dy = -3 reaches 11 above
    // the baseline.
    row.h = std::max(row.h, b.h - dy);
    row.d = std::max(row.d, b.d + dy);
    row.w += b.w;
    place(row, std::move(b), x, dy);
  }

  // --- Lists ---

  static int clsIndex(Cls c) { return static_cast<int>(c); }

  // TeX's spacing between atom classes, in eighteenths of an em; negative values apply only outside scripts.
  static int spacing(Cls left, Cls right) {
    // Rows and columns follow the order of the enumerators of Cls, so the two must change
    // together. A relation after an ordinary symbol has -5, which list() turns into 5/18 em in
    // display style and into nothing in scripts.
    static constexpr int table[7][7] = {
        // Ord Op Bin Rel Open Close Punct
        {0, 3, -4, -5, 0, 0, 0},      // Ord
        {3, 3, 0, -5, 0, 0, 0},       // Op
        {-4, -4, 0, 0, -4, 0, 0},     // Bin
        {-5, -5, 0, 0, -5, 0, 0},     // Rel
        {0, 0, 0, 0, 0, 0, 0},        // Open
        {0, 3, -4, -5, 0, 0, 0},      // Close
        {-3, -3, 0, -3, -3, -3, -3},  // Punct
    };
    return table[clsIndex(left)][clsIndex(right)];
  }

  // Sets atoms until atStop() and joins them in three steps: collect them all, settle the classes
  // of the binary operators, then space and append. The classes need both neighbours, so nothing
  // can be placed while reading. ctx is a copy, which confines \Large to this list and what is
  // nested in it.
  Box list(Ctx ctx) {
    DepthGuard guard(*this);
    std::vector<Box> atoms;
    while (!atStop()) {
      wchar_t c = peek();
      if (c == '^' || c == '_' || c == '\'') {
        if (atoms.empty()) atoms.push_back(Box{});  // a script with nothing before it scripts an empty box
        // Scripts are bound to the last atom at once, replacing it with a box that includes them,
        // so the spacing below sees a single atom.
        attachScripts(atoms.back(), ctx);
        continue;
      }
      if (c == '\\') {
        std::size_t length = 0;
        if (commandAt(pos_, &length) == "Large") {
          pos_ += length;
          // The scale is assigned, not multiplied, so a second \Large changes nothing. Atoms
          // already set keep their size.
          ctx.scale = kLargeScale;
          continue;
        }
      }
      atoms.push_back(atom(ctx));
    }
    // A binary operator with nothing to combine on one side is an ordinary symbol.
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (atoms[i].cls != Cls::Bin) continue;
      // Atoms are changed in place from left to right, so an earlier decision affects the next. In
      // "a - - b" the first minus stays binary, while the second has a binary operator on its left
      // and becomes ordinary; in "-x" the minus has no left neighbour and gets no operator
      // spacing.
      bool leftOk = i > 0 && (atoms[i - 1].cls == Cls::Ord || atoms[i - 1].cls == Cls::Close);
      bool rightOk = i + 1 < atoms.size() && atoms[i + 1].cls != Cls::Rel && atoms[i + 1].cls != Cls::Close &&
                     atoms[i + 1].cls != Cls::Punct;
      if (!leftOk || !rightOk) atoms[i].cls = Cls::Ord;
    }
    Box row;
    // One mu, an eighteenth of the em. It uses the scale in force at the end of the list, so a
    // \Large in the middle widens the spacing of the whole row.
    float mu = em(ctx) / 18.0f;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (i > 0) {
        int sp = spacing(atoms[i - 1].cls, atoms[i].cls);
        // A negative entry counts by its absolute value in display style and as zero in scripts; a
        // positive one applies in both.
        if (sp < 0) sp = ctx.style == 0 ? -sp : 0;
        row.w += sp * mu;
      }
      // Moving the box empties its items but leaves the class readable, because an enum is merely
      // copied. The next round and the check after the loop rely on that.
      append(row, std::move(atoms[i]));
    }
    row.cls = Cls::Ord;
    // A list made of one atom with one item passes that atom's class on. The limits and sign flags
    // are not passed on, since row is a fresh box.
    if (row.items.size() == 1 && atoms.size() == 1) row.cls = atoms[0].cls;
    return row;
  }

  // A braced group, a command with its arguments, or a character: one argument of a command or script.
  Box argument(Ctx ctx) {
    // Without braces an argument is a single atom, so "\frac12" is 1 over 2 and in "x^12" only the
    // 1 is raised. A run of characters beyond ASCII counts as one atom and is taken whole.
    DepthGuard guard(*this);
    skipSpace();
    if (atEnd()) fail("missing argument");
    wchar_t c = peek();
    // These characters end a cell or group or begin a script, so none of them can start an
    // argument. A missing operand is reported here instead of being taken from what follows.
    if (c == '}' || c == '&' || c == '^' || c == '_') fail("missing argument");
    return atom(ctx);
  }

  Box group(Ctx ctx) {
    expect('{');
    Box b = list(ctx);
    expect('}');
    return b;
  }

  // Callers make sure that the text has not ended, since character() reads at pos_ without a
  // check.
  Box atom(Ctx ctx) {
    DepthGuard guard(*this);
    skipSpace();
    wchar_t c = peek();
    if (c == '{') {
      Box b = group(ctx);
      // Braces turn their contents into an ordinary symbol for spacing: "a{=}b" gets no relation
      // space around the sign.
      b.cls = Cls::Ord;
      return b;
    }
    if (c == '\\') return command(ctx);
    return character(ctx);
  }

  static bool isOther(wchar_t c) { return c >= 0x80; }

  Box character(Ctx ctx) {
    float size = em(ctx);
    wchar_t c = s_[pos_];
    if (isOther(c)) {
      // Neighbouring characters beyond ASCII go out as one text, so the kit lays them out together
      // and they count as one item. A run longer than 4096 is split: 5000 characters give texts of
      // 4096 and 904.
      std::size_t start = pos_;
      while (pos_ < s_.size() && isOther(s_[pos_]) && pos_ - start < 4096) ++pos_;
      return text(s_.substr(start, pos_ - start), size);
    }
    ++pos_;
    if (isLetter(c)) return glyph(MI, static_cast<unsigned>(c), size);
    if (c >= '0' && c <= '9') return glyph(RM, static_cast<unsigned>(c), size);
    switch (c) {
      case '+':
        return glyph(RM, '+', size, Cls::Bin);
      case '-':
        // The minus is taken from the symbol font, as the "-" of a text font is a hyphen.
        return glyph(SY, 0x00, size, Cls::Bin);
      case '*':
        return glyph(SY, 0x03, size, Cls::Bin);
      case '=':
        return glyph(RM, '=', size, Cls::Rel);
      case ':':
        return glyph(RM, ':', size, Cls::Rel);
      case '<':
        return glyph(MI, '<', size, Cls::Rel);
      case '>':
        return glyph(MI, '>', size, Cls::Rel);
      case '(':
        return glyph(RM, '(', size, Cls::Open);
      case '[':
        return glyph(RM, '[', size, Cls::Open);
      case ')':
        return glyph(RM, ')', size, Cls::Close);
      case ']':
        return glyph(RM, ']', size, Cls::Close);
      case '!':
        return glyph(RM, '!', size, Cls::Close);
      case '?':
        return glyph(RM, '?', size, Cls::Close);
      case ',':
        return glyph(MI, ';', size, Cls::Punct);  // the comma of math italic sits at ';'
      case ';':
        return glyph(RM, ';', size, Cls::Punct);
      case '.':
        return glyph(MI, ':', size);  // the period of math italic sits at ':'
      case '/':
        return glyph(MI, '=', size);  // the slash of math italic sits at '='
      case '|':
        // A bare bar can open or close, which cannot be told here, so it stays ordinary and gets
        // no delimiter spacing.
        return glyph(SY, 0x6A, size);
      case '~': {
        // A box with a width and no items: it takes up space and draws nothing.
        Box b;
        b.w = kTildeSpace * size;
        return b;
      }
      case '"':
      case '@':
      case '`':
      case '#':
      case '$':
      case '%':
        return glyph(RM, static_cast<unsigned>(c), size);
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      Box b;  // a control character sets nothing
      return b;
    }
    // What remains of ASCII ('\'' and the braces are handled by the list) goes out as text.
    return text(std::wstring(1, c), size);
  }

  // --- Scripts ---

  void attachScripts(Box &base, Ctx ctx) {
    // Gathers the scripts in whatever order they come and places them in one call, so "x_1^2" and
    // "x^2_1" look the same and both scripts begin at the same x.
    std::optional<Box> sup, sub;
    while (true) {
      skipSpace();
      wchar_t c = peek();
      if (c == '\'') {
        ++pos_;
        // A prime is a superscript glyph. Further primes are appended to the superscript already
        // there, so "f''" raises two signs side by side and "x^a'" puts the prime after the a.
        Box p = glyph(SY, 0x30, em(script(ctx)));
        if (sup) {
          append(*sup, std::move(p));
        } else {
          sup = std::move(p);
        }
        continue;
      }
      if (c != '^' && c != '_') break;
      ++pos_;
      std::optional<Box> &slot = c == '^' ? sup : sub;
      if (slot) {
        // A second script of the same kind scripts what has been built so far.
        base = scripted(std::move(base), std::move(sup), std::move(sub), ctx);
        // An optional that has been moved from still counts as holding a value, so both need a
        // reset. Otherwise the old scripts would be set a second time, empty.
        sup.reset();
        sub.reset();
      }
      slot = argument(script(ctx));
    }
    if (sup || sub) base = scripted(std::move(base), std::move(sup), std::move(sub), ctx);
  }

  // Sets the scripts of a finished base, above and below it for limits in display style and at its
  // right side otherwise. The class of the base is kept, so "=^a" is still spaced as a relation.
  Box scripted(Box base, std::optional<Box> sup, std::optional<Box> sub, Ctx ctx) {
    float size = em(ctx);
    Cls cls = base.cls;
    if (base.limits && ctx.style == 0) {
      // The widest of the three boxes sets the width, and the others are centred in it.
      float w = std::max({base.w, sup ? sup->w : 0.0f, sub ? sub->w : 0.0f});
      Box out;
      out.w = w;
      out.h = base.h;
      out.d = base.d;
      if (sup) {
        // Leaves 0.11 em between the top of the base and the bottom of the superscript. With size
        // 10, base.h = 9 and sup->d = 1, dy is -(9 + 1.1 + 1) = -11.1; a superscript of height 5
        // then brings the total height to 16.1.
        float dy = -(base.h + 0.11f * size + sup->d);
        out.h = -dy + sup->h;
        // Computed in its own statement because the next call moves the box away.
        float x = (w - sup->w) / 2;
        place(out, std::move(*sup), x, dy);
      }
      if (sub) {
        float dy = base.d + 0.17f * size + sub->h;
        out.d = dy + sub->d;
        float x = (w - sub->w) / 2;
        place(out, std::move(*sub), x, dy);
      }
      float bx = (w - base.w) / 2;
      place(out, std::move(base), bx, 0);
      out.cls = cls;
      return out;
    }
    // For a single sign, or a base that draws nothing, the shifts that depend on the base's
    // extents are dropped, so the scripts of "a" and "b" line up.
    bool single = base.sign || base.items.empty();
    float supShift = 0, subShift = 0;
    // The largest of three shifts wins: one that follows the top of a compound base, a fixed
    // minimum, and one that keeps the superscript's lowest point 0.11 em above the baseline. With
    // size 10 a compound base of height 10 gives 10 - 2.702 = 7.298.
    if (sup) supShift = std::max({single ? 0.0f : base.h - 0.386f * size * 0.7f, 0.413f * size, sup->d + 0.11f * size});
    if (sub)
      subShift = std::max({single ? 0.0f : base.d + 0.05f * size, 0.15f * size, sub->h - 0.8f * kXHeight * size});
    if (sup && sub) {
      // The clear space between the two scripts has to be at least four rule thicknesses. With
      // size 10, a superscript shift of 4.13, no superscript depth, sub->h = 5 and subShift =
      // 1.555, the gap is 4.13 - 3.445 = 0.685. That is short of 1.6, so the subscript drops by
      // another 0.915 while the superscript stays.
      float gap = (supShift - sup->d) - (sub->h - subShift);
      if (gap < 4 * kRule * size) subShift += 4 * kRule * size - gap;
    }
    Box out = std::move(base);
    float x = out.w;
    float w = 0;
    if (sup) {
      out.h = std::max(out.h, supShift + sup->h);
      out.d = std::max(out.d, sup->d - supShift);
      w = std::max(w, sup->w);
      place(out, std::move(*sup), x, -supShift);
    }
    if (sub) {
      out.h = std::max(out.h, sub->h - subShift);
      out.d = std::max(out.d, subShift + sub->d);
      w = std::max(w, sub->w);
      place(out, std::move(*sub), x, subShift);
    }
    out.w = x + w + 0.05f * size;
    out.cls = cls;
    // The result is a compound box: a further script on it goes to the side and is measured from
    // its full height.
    out.limits = false;
    out.sign = false;
    return out;
  }

  // --- Commands ---

  Box command(Ctx ctx) {
    std::string name = readCommand();
    float size = em(ctx);
    // The symbol table comes first; the comparisons below handle what takes arguments or needs its
    // own construction.
    if (const Symbol *sym = findSymbol(name)) return symbol(*sym, ctx);
    if (name == "frac") return fraction(ctx);
    if (name == "sqrt") return root(ctx);
    if (name == "left") return leftRight(ctx);
    if (name == "begin") return environment(ctx);
    if (name == "mathop") {
      Box b = argument(ctx);
      b.cls = Cls::Op;
      b.limits = true;
      return b;
    }
    if (name == "mathcal") return calligraphic(ctx);
    if (name == "overset") {
      // The arguments are read in source order, the small upper one first, so these two lines
      // cannot be swapped.
      Box over = argument(script(ctx));
      Box base = argument(ctx);
      Box out;
      out.w = std::max(over.w, base.w);
      out.d = base.d;
      float dy = -(base.h + 0.1f * size + over.d);
      out.h = -dy + over.h;
      float ox = (out.w - over.w) / 2, bx = (out.w - base.w) / 2;
      out.cls = base.cls;
      place(out, std::move(over), ox, dy);
      place(out, std::move(base), bx, 0);
      return out;
    }
    if (name == "boxed") {
      Box body = argument(ctx);
      float pad = 0.3f * size, t = kRule * size;
      Box out;
      out.w = body.w + 2 * pad;
      out.h = body.h + pad;
      out.d = body.d + pad;
      place(out, std::move(body), pad, 0);
      // The frame item is made by hand, so it has to be counted here.
      count(1);
      Item frame{Item::Frame};
      // Insetting the frame by half the thickness on all sides keeps a line of thickness t,
      // centred on the frame's edge, within the box.
      frame.x = t / 2;
      frame.y = -out.h + t / 2;
      frame.w = out.w - t;
      frame.h = out.h + out.d - t;
      out.items.push_back(frame);
      return out;
    }
    if (name == "acute") return accent(ctx, 0x13);
    if (name == "grave") return accent(ctx, 0x12);
    if (name == "check") return accent(ctx, 0x14);
    if (name == "dot") return accent(ctx, 0x5F);
    if (name == "ddot") return accent(ctx, 0x7F);
    if (name == "widehat") return accent(ctx, 0x5E, 0x62);
    if (name == "widetilde") return accent(ctx, 0x7E, 0x65);
    if (name == "overline" || name == "underline") {
      Box body = argument(ctx);
      float t = kRule * size;
      Box out = std::move(body);
      if (name == "overline") {
        // The rule lies 3t above the body and is t thick, and the height grows by 5t, which leaves
        // one more t of space above it. At size 10 that adds 2 units. The rule is placed first
        // because its position uses the old height.
        addRule(out, 0, -(out.h + 3 * t + t), out.w, t);
        out.h += 5 * t;
      } else {
        addRule(out, 0, out.d + 3 * t, out.w, t);
        out.d += 5 * t;
      }
      out.cls = Cls::Ord;
      return out;
    }
    if (name == "overrightarrow" || name == "overleftrightarrow") return overArrow(ctx, name == "overleftrightarrow");
    if (name == "overbrace" || name == "underbrace") return brace(ctx, name == "overbrace");
    if (name == "{") return glyph(SY, 0x66, size, Cls::Open);
    if (name == "}") return glyph(SY, 0x67, size, Cls::Close);
    fail("unknown command");
  }

  Box symbol(const Symbol &sym, Ctx ctx) {
    float size = em(ctx);
    switch (sym.kind) {
      case SymKind::Glyph:
        return glyph(sym.a.family, sym.a.code, size, sym.cls);
      case SymKind::BigOp: {
        // Part b is the display size and part a the one for scripts, matching how op() fills the
        // table.
        Box b = centredGlyph(EX, ctx.style == 0 ? sym.b.code : sym.a.code, size, Cls::Op);
        b.limits = true;
        return b;
      }
      case SymKind::Integral: {
        Box out;
        for (int i = 0; i < sym.count; ++i) {
          Box one = centredGlyph(EX, ctx.style == 0 ? sym.b.code : sym.a.code, size, Cls::Op);
          // Repeated signs overlap by 35 percent of their width: three signs of width 10 take 10 +
          // 6.5 + 6.5 = 23.
          if (i > 0) out.w -= 0.35f * one.w;
          append(out, std::move(one));
        }
        out.cls = Cls::Op;
        // append() does not carry flags over, so the mark is set again. limits stays false, which
        // keeps the scripts at the side.
        out.sign = true;
        return out;
      }
      case SymKind::Over: {
        Box out = glyph(sym.a.family, sym.a.code, size, sym.cls);
        Box slash = glyph(sym.b.family, sym.b.code, size);
        // The negation slash has no width of its own: its ink is centred on the sign.
        const GlyphMetric &m = glyphMetric(sym.b.family, sym.b.code);
        float x = (out.w - (m.xMin + m.xMax) * size / kUnitsPerEm) / 2;
        out.h = std::max(out.h, slash.h);
        out.d = std::max(out.d, slash.d);
        place(out, std::move(slash), x, 0);
        return out;
      }
      case SymKind::Stacked: {
        Box out = glyph(sym.a.family, sym.a.code, size, sym.cls);
        Box top = glyph(sym.b.family, sym.b.code, size);
        float x = (out.w - top.w) / 2;
        // An accent of cmr10 is drawn for the x-height; a symbol's ink is stood just above the base.
        const GlyphMetric &m = glyphMetric(sym.b.family, sym.b.code);
        // An accent rises by the amount the base exceeds the x-height, plus 0.1 em. Another symbol
        // is lifted until its lowest ink is 0.06 em above the base, whatever its own yMin.
        float up = sym.b.family == RM ? std::max(0.0f, out.h - kXHeight * size) + 0.1f * size
                                      : out.h + 0.06f * size - m.yMin * size / kUnitsPerEm;
        out.h = std::max(out.h, top.h + up);
        place(out, std::move(top), x, -up);
        return out;
      }
      case SymKind::Row: {
        Box out;
        const SymPart parts[3] = {sym.a, sym.b, sym.c};
        // count is 3 only for rows of three equal dots. Entries made by two() keep count 1, and
        // their part c is not drawn.
        int n = sym.count == 3 ? 3 : 2;
        for (int i = 0; i < n; ++i) {
          Box part = glyph(parts[i].family, parts[i].code, size);
          if (n == 2 && i == 1) out.w -= 0.15f * size;  // the two halves of an arrow touch
          if (n == 3 && i > 0) out.w += 0.1f * size;
          append(out, std::move(part));
        }
        out.cls = sym.cls;
        return out;
      }
      case SymKind::Dots: {
        Box out;
        float step = 0.4f * size;
        for (int i = 0; i < 3; ++i) {
          Box dot = glyph(sym.a.family, sym.a.code, size);
          // Part b is a switch here and is not drawn. With 'd' the dots stand at x = 0, 0.35 and
          // 0.7 em and 0.8, 0.4 and 0 em above the baseline, falling to the right; with 'v' they
          // rise from the baseline at x = 0.
          float dx = sym.b.code == 'd' ? i * 0.35f * size : 0.0f;
          float dy = sym.b.code == 'd' ? -(2 - i) * step : -i * step;
          out.w = std::max(out.w, dx + dot.w);
          out.h = std::max(out.h, dot.h - dy);
          place(out, std::move(dot), dx, dy);
        }
        out.cls = sym.cls;
        return out;
      }
      case SymKind::Word: {
        Box out;
        // The letters are fixed here and not taken from the symbol's name.
        for (char c : std::string_view("lim")) append(out, glyph(RM, static_cast<unsigned>(c), size));
        out.cls = Cls::Op;
        out.limits = true;
        return out;
      }
    }
    fail("unknown command");
  }

  // Takes one character or a flat braced run of them. The run is read character by character and
  // not through list(), so commands, scripts and inner braces are refused.
  Box calligraphic(Ctx ctx) {
    float size = em(ctx);
    skipSpace();
    auto letter = [&](wchar_t c) {
      // The symbol font has its calligraphic capitals at their ASCII codes. Lower case falls back
      // to math italic and digits to roman.
      if (c >= 'A' && c <= 'Z') return glyph(SY, static_cast<unsigned>(c), size);
      if (isLetter(c) || (c >= '0' && c <= '9'))
        return glyph(c >= '0' && c <= '9' ? RM : MI, static_cast<unsigned>(c), size);
      fail("\\mathcal takes letters");
    };
    if (peek() != '{') {
      if (atEnd()) fail("missing argument");
      return letter(s_[pos_++]);
    }
    ++pos_;
    Box out;
    while (true) {
      skipSpace();
      if (atEnd()) fail("unbalanced braces");
      if (peek() == '}') {
        ++pos_;
        break;
      }
      append(out, letter(s_[pos_++]));
    }
    return out;
  }

  Box fraction(Ctx ctx) {
    // In display style the two parts keep the full size, even in fractions within fractions;
    // elsewhere they go one style down.
    Ctx part = ctx.style == 0 ? ctx : script(ctx);
    Box num = argument(part);
    Box den = argument(part);
    float size = em(ctx);
    float t = kRule * size, a = kAxis * size, gap = (ctx.style == 0 ? 3.0f : 1.0f) * t, pad = kNullDelim * size;
    // The lift of the numerator's baseline: enough to clear the rule by gap, and never below half
    // an em. With size 10 in display style and num.d = 2 it is 2.5 + 0.2 + 1.2 + 2 = 5.9, which
    // beats the minimum of 5.
    float up = std::max(a + t / 2 + gap + num.d, 0.5f * size);
    float down = std::max(den.h + gap + t / 2 - a, 0.4f * size);
    float inner = std::max(num.w, den.w);
    Box out;
    out.w = inner + 2 * pad;
    out.h = up + num.h;
    out.d = down + den.d;
    float nx = pad + (inner - num.w) / 2, dx = pad + (inner - den.w) / 2;
    place(out, std::move(num), nx, -up);
    place(out, std::move(den), dx, down);
    // The rule is centred on the axis and as wide as the wider part; the space pad stays free on
    // both sides.
    addRule(out, pad, -(a + t / 2), inner, t);
    return out;
  }

  // The stacked pieces of a delimiter of at least the given total height, centred on the axis.
  Box extensible(std::uint8_t top, std::uint8_t rep, std::uint8_t mid, std::uint8_t bottom, float need, float size,
                 Cls cls) {
    float k = size / kUnitsPerEm;
    auto height = [&](std::uint8_t code) {
      const GlyphMetric &m = glyphMetric(EX, code);
      // Code 0 stands for a missing piece and must count as no height, since a glyph also exists
      // at code 0.
      return code ? (m.yMax - m.yMin) * k : 0.0f;
    };
    float fixed = height(top) + height(bottom) + height(mid);
    // The lower bound keeps the division below from dividing by zero when the repeated piece has
    // no height.
    float repH = std::max(height(rep), 0.01f * size);
    // Rounded up so that the stack reaches the needed height: need = 50, fixed = 30 and repH = 6
    // give four repeats.
    int reps = std::max(0, static_cast<int>(std::ceil((need - fixed) / repH)));
    // With a middle piece the repeats are split evenly above and below it, so an odd number is
    // raised by one.
    if (mid && reps % 2) ++reps;
    if (reps > 4096) fail("delimiter too tall");
    std::vector<std::uint8_t> pieces;  // from the bottom up
    if (bottom) pieces.push_back(bottom);
    for (int i = 0; i < (mid ? reps / 2 : reps); ++i) pieces.push_back(rep);
    if (mid) {
      pieces.push_back(mid);
      for (int i = 0; i < reps / 2; ++i) pieces.push_back(rep);
    }
    if (top) pieces.push_back(top);
    Box out;
    float total = 0;
    for (std::uint8_t code : pieces) total += height(code);
    // Uses the height actually reached, which may exceed the need, so the stack is centred on the
    // axis.
    float bottomY = kAxis * size - total / 2;  // above the baseline
    float y = bottomY;
    for (std::uint8_t code : pieces) {
      const GlyphMetric &m = glyphMetric(EX, code);
      Box piece = glyph(EX, code, size);
      out.w = std::max(out.w, piece.w);
      // Here y is where the ink of the piece should begin. Taking away its yMin gives the
      // baseline: ink that starts 6 below the baseline, placed at y = -10, needs the baseline at
      // -4. As y then grows by the ink height, the pieces meet without a gap.
      float baseline = y - m.yMin * k;  // the piece's baseline above ours
      place(out, std::move(piece), 0, -baseline);
      y += height(code);
    }
    out.h = std::max(0.0f, bottomY + total);
    out.d = std::max(0.0f, -bottomY);
    out.cls = cls;
    return out;
  }

  // Picks the first form tall enough: the ordinary glyph, a larger size, then a stack of pieces.
  // This relies on the sizes being listed from small to large.
  Box delimiter(const Delimiter &del, float need, float size, Cls cls) {
    float k = size / kUnitsPerEm;
    const GlyphMetric &small = glyphMetric(del.small.family, del.small.code);
    if ((small.yMax - small.yMin) * k >= need) return centredGlyph(del.small.family, del.small.code, size, cls);
    std::uint8_t last = kNoSize;
    for (std::uint8_t code : del.sizes) {
      if (code == kNoSize) break;
      last = code;
      const GlyphMetric &m = glyphMetric(EX, code);
      if ((m.yMax - m.yMin) * k >= need) return centredGlyph(EX, code, size, cls);
    }
    if (del.rep) return extensible(del.top, del.rep, del.mid, del.bottom, need, size, cls);
    // Without pieces the largest size is used even when it is too short, as for angle brackets and
    // the slash.
    return last != kNoSize ? centredGlyph(EX, last, size, cls)
                           : centredGlyph(del.small.family, del.small.code, size, cls);
  }

  // The delimiter after \left or \right; nullopt for ".".
  std::optional<Delimiter> readDelimiter() {
    skipSpace();
    if (atEnd()) fail("missing delimiter");
    wchar_t c = s_[pos_];
    std::string name;
    if (c == '\\') {
      name = readCommand();
    } else {
      ++pos_;
      // Checked before the cast to char, which would cut a wide character down to some unrelated
      // code.
      if (c >= 0x80) fail("unknown delimiter");
      name = std::string(1, static_cast<char>(c));
    }
    static constexpr struct {
      std::string_view name;
      Delimiter del;
    } kDelims[] = {
        {"(", {{RM, '('}, {0x00, 0x10, 0x12, 0x20}, 0x30, 0x42, 0, 0x40}},
        {")", {{RM, ')'}, {0x01, 0x11, 0x13, 0x21}, 0x31, 0x43, 0, 0x41}},
        {"[", {{RM, '['}, {0x02, 0x68, 0x14, 0x22}, 0x32, 0x36, 0, 0x34}},
        {"]", {{RM, ']'}, {0x03, 0x69, 0x15, 0x23}, 0x33, 0x37, 0, 0x35}},
        {"{", {{SY, 0x66}, {0x08, 0x6E, 0x1A, 0x28}, 0x38, 0x3E, 0x3C, 0x3A}},
        {"}", {{SY, 0x67}, {0x09, 0x6F, 0x1B, 0x29}, 0x39, 0x3E, 0x3D, 0x3B}},
        {"|", {{SY, 0x6A}, {kNoSize, kNoSize, kNoSize, kNoSize}, 0, 0x0C, 0, 0}},
        {"vert", {{SY, 0x6A}, {kNoSize, kNoSize, kNoSize, kNoSize}, 0, 0x0C, 0, 0}},
        {"Vert", {{SY, 0x6B}, {kNoSize, kNoSize, kNoSize, kNoSize}, 0, 0x0D, 0, 0}},
        {"lfloor", {{SY, 0x62}, {0x04, 0x6A, 0x16, 0x24}, 0, 0x36, 0, 0x34}},
        {"rfloor", {{SY, 0x63}, {0x05, 0x6B, 0x17, 0x25}, 0, 0x37, 0, 0x35}},
        {"lceil", {{SY, 0x64}, {0x06, 0x6C, 0x18, 0x26}, 0x32, 0x36, 0, 0}},
        {"rceil", {{SY, 0x65}, {0x07, 0x6D, 0x19, 0x27}, 0x33, 0x37, 0, 0}},
        {"<", {{SY, 0x68}, {0x0A, 0x44, 0x1C, 0x2A}, 0, 0, 0, 0}},
        {">", {{SY, 0x69}, {0x0B, 0x45, 0x1D, 0x2B}, 0, 0, 0, 0}},
        {"langle", {{SY, 0x68}, {0x0A, 0x44, 0x1C, 0x2A}, 0, 0, 0, 0}},
        {"rangle", {{SY, 0x69}, {0x0B, 0x45, 0x1D, 0x2B}, 0, 0, 0, 0}},
        {"/", {{RM, '/'}, {0x0E, 0x2E, 0x1E, 0x2C}, 0, 0, 0, 0}},
    };
    if (name == ".") return std::nullopt;
    // The names have lost their backslash, so the first character read, still in c, is what tells
    // "\|" from "|".
    if (name == "|" && c == '\\') name = "Vert";  // "\|" is the double bar
    for (const auto &d : kDelims)
      if (d.name == name) return d.del;
    fail("unknown delimiter");
  }

  // The height a delimiter around a box must reach, as TeX's \left and \right ask.
  float delimiterNeed(float h, float d, float size) const {
    // Delimiters are centred on the axis, so the side that reaches further from it decides. With
    // size 10, h = 12 and d = 3, half is max(9.5, 5.5) = 9.5 and the need is max(17.119, 14) =
    // 17.119. For tall contents the second term wins, so the delimiter may fall short of them by
    // at most half an em in total.
    float a = kAxis * size;
    float half = std::max(h - a, d + a);
    return std::max(2 * half * 0.901f, 2 * half - 0.5f * size);
  }

  // Puts the delimiters around a finished box. An absent one leaves a small blank, as at the sides
  // of a fraction. The caller passes the needed height because \left and the environments compute
  // it differently.
  Box fenced(Box inner, const std::optional<Delimiter> &left, const std::optional<Delimiter> &right, float size,
             float need) {
    Box out;
    float nullSpace = kNullDelim * size;
    if (left)
      append(out, delimiter(*left, need, size, Cls::Open));
    else
      out.w += nullSpace;
    append(out, std::move(inner));
    if (right)
      append(out, delimiter(*right, need, size, Cls::Close));
    else
      out.w += nullSpace;
    out.cls = Cls::Ord;
    return out;
  }

  Box leftRight(Ctx ctx) {
    std::optional<Delimiter> left = readDelimiter();
    // The list also stops at "&", "\\", "}" and \end. Anything but \right then fails below, so a
    // \left pair cannot span cells or rows.
    Box inner = list(ctx);
    skipSpace();
    std::size_t length = 0;
    if (atEnd() || peek() != '\\' || commandAt(pos_, &length) != "right") fail("\\left without \\right");
    pos_ += length;
    std::optional<Delimiter> right = readDelimiter();
    // Uses the context outside the pair: a \Large between the delimiters ends with the inner list
    // and affects their height just through the contents.
    float size = em(ctx);
    float need = delimiterNeed(inner.h, inner.d, size);
    return fenced(std::move(inner), left, right, size, need);
  }

  Box root(Ctx ctx) {
    Box body = argument(ctx);
    float size = em(ctx);
    float k = size / kUnitsPerEm;
    float t = kRule * size;
    float clearance = t + kXHeight * size / 4;
    // The height the sign has to cover: the body, the clearance above it and the rule. With size
    // 10, h = 7 and d = 2 it is 9 + 1.4765 + 0.4 = 10.8765.
    float need = body.h + body.d + clearance + t;
    struct Candidate {
      Family family;
      std::uint8_t code;
    };
    // Ordered by growing height, so the first sign that is tall enough is also the tightest.
    static constexpr Candidate kSigns[] = {{SY, 0x70}, {EX, 0x70}, {EX, 0x71}, {EX, 0x72}, {EX, 0x73}};
    Box sign;
    float signTop = 0, signH = 0;
    bool found = false;
    for (const Candidate &cand : kSigns) {
      const GlyphMetric &m = glyphMetric(cand.family, cand.code);
      float h = (m.yMax - m.yMin) * k;
      if (h >= need) {
        sign = glyph(cand.family, cand.code, size);
        signTop = m.yMax * k;
        signH = h;
        found = true;
        break;
      }
    }
    float top = body.h + clearance + t;
    if (found) {
      // Half of the sign's surplus height goes above the body and the rest below. With signH = 12
      // in the example above, the clearance grows by 0.56 to 2.04, the rule's top is at 9.44 and
      // the sign reaches 2.56 below the baseline.
      clearance += (signH - need) / 2;
      top = body.h + clearance + t;
      // Moves the sign so that its ink ends at the top of the rule, where the two have to join.
      shift(sign.items, 0, -(top - signTop));
      sign.h = top;
      sign.d = std::max(0.0f, signH - top);
    } else {
      // The stack comes back centred on the axis, so it is moved and its extents corrected by the
      // same amount.
      sign = extensible(0x76, 0x75, 0, 0x74, need, size, Cls::Ord);
      // Stand the stack with its top at the rule.
      float up = top - sign.h;
      shift(sign.items, 0, -up);
      sign.d = std::max(0.0f, sign.d - up);
      sign.h = top;
    }
    Box out = std::move(sign);
    float x = out.w;
    out.w += body.w;
    out.d = std::max(out.d, body.d);
    place(out, std::move(body), x, 0);
    addRule(out, x, -top, out.w - x, t);
    out.h = std::max(out.h, top);
    out.cls = Cls::Ord;
    // The box began as the sign's glyph and still carries its mark. Clearing it makes scripts
    // start from the height of the whole root.
    out.sign = false;
    return out;
  }

  Box accent(Ctx ctx, std::uint8_t code, std::uint8_t wide = 0) {
    Box body = argument(ctx);
    float size = em(ctx);
    float k = size / kUnitsPerEm;
    Family family = RM;
    if (wide) {
      // The widest variant that does not outgrow the body.
      for (std::uint8_t c = wide; c < wide + 3; ++c) {
        // Three codes in a row are tried, up to 10 percent wider than the body. For a body of
        // width 10, advances of 6, 10 and 14 select the second. If even the first is too wide, the
        // roman accent passed in code stays.
        if (glyphMetric(EX, c).advance * k > body.w * 1.1f) break;
        family = EX;
        code = c;
      }
    }
    const GlyphMetric &m = glyphMetric(family, code);
    Box mark = glyph(family, code, size);
    // Roman accents are drawn to sit above the x-height, so they rise only by what the body
    // exceeds it. At size 10 a body of height 7 lifts the accent by 2.694.
    float up = std::max(0.0f, body.h - kXHeight * size);
    if (family == EX) up = body.h + 0.08f * size - m.yMin * k;
    float x = (body.w - (m.xMax + m.xMin) * k) / 2;
    // The body's sign mark is kept, so scripts on an accented letter sit where they would on the
    // bare letter.
    Box out = std::move(body);
    out.h = std::max(out.h, m.yMax * k + up);
    place(out, std::move(mark), x, -up);
    out.cls = Cls::Ord;
    return out;
  }

  Box overArrow(Ctx ctx, bool both) {
    Box body = argument(ctx);
    float size = em(ctx);
    float k = size / kUnitsPerEm;
    const GlyphMetric &m = glyphMetric(SY, 0x21);
    float adv = m.advance * k;
    // The box is at least as wide as the arrow glyph, and a narrower body is centred beneath it.
    float w = std::max(body.w, adv);
    float up = body.h + 0.1f * size - m.yMin * k;  // the arrow's baseline above ours
    // The middle of the arrow's ink, where the rule that lengthens its shaft has to lie.
    float axis = up + (m.yMax + m.yMin) * 0.5f * k;
    float t = kRule * size;
    Box out = std::move(body);
    shift(out.items, (w - out.w) / 2, 0);
    out.w = w;
    out.h = std::max(out.h, up + m.yMax * k);
    place(out, glyph(SY, 0x21, size), w - adv, -up);
    float from = 0;
    if (both) {
      place(out, glyph(SY, 0x20, size), 0, -up);
      from = adv / 2;
    }
    // The rule ends in the middle of the right arrow so that it overlaps the shaft and not the
    // tip. With w = 30 and adv = 10 it runs from 0 to 25, or from 5 to 25 with two heads. When the
    // glyphs already cover the width, no rule is drawn.
    if (w - adv / 2 > from) addRule(out, from, -(axis + t / 2), w - adv / 2 - from, t);
    out.cls = Cls::Ord;
    out.sign = false;
    return out;
  }

  Box brace(Ctx ctx, bool over) {
    Box body = argument(ctx);
    float size = em(ctx);
    float k = size / kUnitsPerEm;
    // Over: tip down left, bar, tip up right + tip up left (the middle), bar, tip down right.
    const std::uint8_t pieces[4] = {
        static_cast<std::uint8_t>(over ? 0x7A : 0x7C), static_cast<std::uint8_t>(over ? 0x7D : 0x7B),
        static_cast<std::uint8_t>(over ? 0x7C : 0x7A), static_cast<std::uint8_t>(over ? 0x7B : 0x7D)};
    float adv = glyphMetric(EX, 0x7A).advance * k;
    // Four pieces side by side are the narrowest brace; the minimum keeps the bars between them
    // from getting a negative length.
    float w = std::max(body.w, 4 * adv);
    float barTop = glyphMetric(EX, 0x7A).yMax * k;  // the bar lies from the pieces' baseline to here
    float inkLow = std::min(glyphMetric(EX, 0x7A).yMin, glyphMetric(EX, 0x7C).yMin) * k;
    float inkHigh = std::max(glyphMetric(EX, 0x7A).yMax, glyphMetric(EX, 0x7C).yMax) * k;
    // The height of the pieces' baseline above ours. Above the body it leaves 0.1 em under the
    // lowest ink; below the body it is negative and leaves 0.1 em over the highest ink.
    float base = over ? body.h + 0.1f * size - inkLow : -(body.d + 0.1f * size + inkHigh);
    Box out = std::move(body);
    float bx = (w - out.w) / 2;
    shift(out.items, bx, 0);
    out.w = w;
    // The end pieces stand at the edges and the middle two meet at the centre. With w = 60 and adv
    // = 5 they start at 0, 25, 30 and 55, and the bars fill 5 to 25 and 35 to 55.
    const float xs[4] = {0, w / 2 - adv, w / 2, w - adv};
    for (int i = 0; i < 4; ++i) place(out, glyph(EX, pieces[i], size), xs[i], -base);
    addRule(out, adv, -(base + barTop), w / 2 - 2 * adv, barTop);
    addRule(out, w / 2 + adv, -(base + barTop), w / 2 - 2 * adv, barTop);
    if (over)
      out.h = std::max(out.h, base + inkHigh);
    else
      out.d = std::max(out.d, -(base + inkLow));
    out.cls = Cls::Ord;
    out.sign = false;
    return out;
  }

  // --- Rows and columns ---

  Box environment(Ctx ctx) {
    std::string name = readName();
    GridKind kind;
    if (name == "matrix" || name == "pmatrix" || name == "bmatrix" || name == "dmatrix")
      kind = GridKind::Matrix;
    else if (name == "cases")
      kind = GridKind::Cases;
    else if (name == "eqalign")
      kind = GridKind::Align;
    else
      fail("unknown environment");
    Box body = grid(ctx, kind, name);
    float size = em(ctx);
    // grid() returns an environment centred on the axis, so its full height is the height the
    // delimiters have to cover.
    float need = body.h + body.d;
    static constexpr Delimiter kParen[2] = {{{RM, '('}, {0x00, 0x10, 0x12, 0x20}, 0x30, 0x42, 0, 0x40},
                                            {{RM, ')'}, {0x01, 0x11, 0x13, 0x21}, 0x31, 0x43, 0, 0x41}};
    static constexpr Delimiter kBracket[2] = {{{RM, '['}, {0x02, 0x68, 0x14, 0x22}, 0x32, 0x36, 0, 0x34},
                                              {{RM, ']'}, {0x03, 0x69, 0x15, 0x23}, 0x33, 0x37, 0, 0x35}};
    static constexpr Delimiter kBar{{SY, 0x6A}, {kNoSize, kNoSize, kNoSize, kNoSize}, 0, 0x0C, 0, 0};
    static constexpr Delimiter kBrace{{SY, 0x66}, {0x08, 0x6E, 0x1A, 0x28}, 0x38, 0x3E, 0x3C, 0x3A};
    if (name == "pmatrix") return fenced(std::move(body), kParen[0], kParen[1], size, need);
    if (name == "bmatrix") return fenced(std::move(body), kBracket[0], kBracket[1], size, need);
    if (name == "dmatrix") return fenced(std::move(body), kBar, kBar, size, need);
    if (name == "cases") return fenced(std::move(body), kBrace, std::nullopt, size, need);
    return body;
  }

  // Cells split by "&" and rows by "\\" up to the end of the text (the top) or the environment's \end.
  Box grid(Ctx ctx, GridKind kind, const std::string &name) {
    DepthGuard guard(*this);
    std::vector<std::vector<Box>> rows(1);
    while (true) {
      rows.back().push_back(list(ctx));
      skipSpace();
      if (atEnd()) {
        if (kind != GridKind::Top) fail("missing \\end");
        break;
      }
      wchar_t c = peek();
      if (c == '&') {
        ++pos_;
        continue;
      }
      if (c == '}') {
        fail("unbalanced braces");
      }
      std::size_t length = 0;
      // After the end, "&" and "}" have been ruled out, a list can only have stopped at a
      // backslash, which commandAt() requires.
      std::string cmd = commandAt(pos_, &length);
      pos_ += length;
      if (cmd == "\\") {
        rows.emplace_back();
        continue;
      }
      if (cmd == "end") {
        // The name after \end has to repeat that of the \begin, so environments close in the order
        // they were opened. At the top level there is nothing to close.
        if (kind == GridKind::Top || readName() != name) fail("mismatched \\end");
        break;
      }
      fail(cmd == "right" ? "\\right without \\left" : "unexpected command");
    }
    // A row break at the very end makes no empty row.
    if (rows.size() > 1 && rows.back().size() == 1 && rows.back()[0].items.empty() && rows.back()[0].w == 0)
      rows.pop_back();
    return arrange(std::move(rows), ctx, kind);
  }

  Box arrange(std::vector<std::vector<Box>> rows, Ctx ctx, GridKind kind) {
    float size = em(ctx);
    std::size_t columns = 0;
    for (const auto &row : rows) columns = std::max(columns, row.size());
    // A plain one-cell formula is returned as it is, without any alignment or row spacing.
    if (kind == GridKind::Top && rows.size() == 1 && columns == 1) return std::move(rows[0][0]);
    std::vector<float> colW(columns, 0.0f);
    // Rows may have different numbers of cells; a short row simply leaves its last columns empty.
    for (const auto &row : rows)
      for (std::size_t i = 0; i < row.size(); ++i) colW[i] = std::max(colW[i], row[i].w);
    auto align = [&](std::size_t col) {  // 0 left, 1 centre, 2 right
      if (kind == GridKind::Matrix) return 1;
      if (kind == GridKind::Cases) return 0;
      if (kind == GridKind::Top && columns == 1) return 0;
      // Columns work in pairs, the first flush right and the second flush left, so the two meet at
      // the "&", as around an equals sign.
      return col % 2 == 0 ? 2 : 0;
    };
    auto gapAfter = [&](std::size_t col) {
      // No gap within a pair and one em between pairs: four columns have gaps of 0, size and 0.
      if (kind == GridKind::Align || kind == GridKind::Top) return col % 2 == 0 ? 0.0f : size;
      return size;
    };
    std::vector<float> colX(columns, 0.0f);
    float x = 0;
    for (std::size_t i = 0; i < columns; ++i) {
      colX[i] = x;
      x += colW[i] + (i + 1 < columns ? gapAfter(i) : 0.0f);
    }
    // In environments a row is at least 0.7 em high and 0.3 em deep, so rows of low symbols keep
    // an even distance. The top level takes its distance from the line space instead.
    bool strut = kind != GridKind::Top;
    float rowGap = kind == GridKind::Top ? lineSpace_ : 0.0f;
    Box out;
    out.w = x;
    // Runs from baseline to row bottom and on to the next baseline. Two rows with h = 7 and d = 3
    // and no gap give 0, 3, 10 and 13.
    float y = 0;  // the baseline of the row being placed, below the first
    float firstH = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      float h = strut ? 0.7f * size : 0.0f, d = strut ? 0.3f * size : 0.0f;
      for (const Box &cell : rows[r]) {
        h = std::max(h, cell.h);
        d = std::max(d, cell.d);
      }
      if (r == 0)
        firstH = h;
      else
        y += h + rowGap;
      for (std::size_t i = 0; i < rows[r].size(); ++i) {
        Box &cell = rows[r][i];
        float cx = colX[i];
        int a = align(i);
        if (a == 1)
          cx += (colW[i] - cell.w) / 2;
        else if (a == 2)
          cx += colW[i] - cell.w;
        place(out, std::move(cell), cx, y);
      }
      y += d;
    }
    // y is now the bottom of the last row, measured from the first baseline.
    if (kind == GridKind::Top) {
      // At the top level the first row's baseline serves as that of the whole formula; everything
      // further down counts as depth.
      out.h = firstH;
      out.d = y;
      return out;
    }
    // An environment is centred on the axis.
    float total = firstH + y;
    // With size 10, firstH = 7 and y = 13 the total is 20 and the rise is 10 + 2.5 - 7 = 5.5. The
    // box then has h = 12.5 and d = 7.5, which is 10 on either side of the axis.
    float up = total / 2 + kAxis * size - firstH;  // how far the first baseline rises above ours
    shift(out.items, 0, -up);
    out.h = total / 2 + kAxis * size;
    out.d = total - out.h;
    out.cls = Cls::Ord;
    return out;
  }
};

// Draws a glyph or a text of em size at (x, y), the graphics translated and scaled there and back.
template <typename F>
void atPoint(Graphics2D &g, float x, float y, float sx, float sy, F &&draw) {
  // The calls after draw() undo these in reverse order, so the graphics end up as they were. The
  // scales must not be zero, because their reciprocals are used.
  g.translate(x, y);
  g.scale(sx, sy);
  draw();
  g.scale(1.0f / sx, 1.0f / sy);
  g.translate(-x, -y);
}

}  // namespace

Render::Render(std::unique_ptr<Layout> layout) : layout_(std::move(layout)) {}
// Defined here because destroying the unique_ptr needs the complete Layout type.
Render::~Render() = default;

float Render::getWidth() const { return layout_->w; }
// The height above the baseline alone; the part below it is returned by getDepth().
float Render::getHeight() const { return layout_->h; }
float Render::getDepth() const { return layout_->d; }

void Render::draw(Graphics2D &g, int x, int y) {
  const Layout &l = *layout_;
  g.setColor(l.foreground);
  // Fonts are created when a family first occurs and kept for this one call.
  std::shared_ptr<Font> fonts[detail::kFamilyCount];
  const Font *current = nullptr;
  // The point (x, y) is the top left corner, while items are relative to the baseline, so h is
  // added: y = 100 and h = 16 put the baseline at 116.
  float ox = static_cast<float>(x), oy = static_cast<float>(y) + l.h;
  for (const Item &it : l.items) {
    float ix = ox + it.x, iy = oy + it.y;
    switch (it.kind) {
      case Item::Glyph: {
        auto &font = fonts[it.family];
        if (!font) font = Font::create(l.root + "/fonts/" + detail::familyName(it.family) + ".ttf", l.size);
        // The font is set only when it changes, as neighbouring glyphs often share a family.
        if (font.get() != current) {
          current = font.get();
          g.setFont(current);
        }
        // A zero scale would make atPoint() divide by zero on the way back.
        if (it.w <= 0 || it.h <= 0) break;
        atPoint(g, ix, iy, it.w * it.h, it.w, [&] { g.drawChar(static_cast<wchar_t>(it.code), 0, 0); });
        break;
      }
      case Item::Text:
        if (it.text < l.texts.size() && l.texts[it.text] && it.w > 0) {
          const auto &text = l.texts[it.text];
          atPoint(g, ix, iy, it.w, it.w, [&] { text->draw(g, 0, 0); });
          current = nullptr;  // the text may have set a font of its own
        }
        break;
      case Item::Rule:
        g.fillRect(ix, iy, it.w, it.h);
        break;
      case Item::Frame:
        g.drawRect(ix, iy, it.w, it.h);
        break;
    }
  }
}

// Takes effect for formulas parsed afterwards; those already parsed keep the root they copied.
void LaTeX::init(const std::string &root) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_root = root;
}

std::unique_ptr<Render> LaTeX::parse(const std::wstring &latex, int width, float textSize, float lineSpace, color fg) {
  (void)width;
  if (latex.size() > kMaxLatexLength) throw ParseError("text too long");
  // Written as a negated comparison so that a NaN, for which every comparison is false, is
  // rejected too.
  if (!(textSize > 0) || !std::isfinite(textSize) || textSize > 1e6f) throw ParseError("bad text size");
  // An unusable line space falls back to 0 instead of failing, unlike a bad text size.
  if (!std::isfinite(lineSpace) || lineSpace < 0 || lineSpace > 1e6f) lineSpace = 0;
  auto layout = std::make_unique<Layout>();
  {
    // The lock covers just the copy, so formulas can be typeset in parallel.
    std::lock_guard<std::mutex> lock(g_rootMutex);
    layout->root = g_root;
  }
  layout->size = textSize;
  layout->foreground = fg;
  // The typesetter adds texts to the layout while it runs, whereas the items travel in the
  // returned box and are moved over afterwards. If it throws, the unique_ptr frees the unfinished
  // layout.
  Typesetter typesetter(latex, textSize, lineSpace, *layout);
  Box box = typesetter.run();
  layout->w = box.w;
  layout->h = box.h;
  layout->d = box.d;
  layout->items = std::move(box.items);
  return std::make_unique<Render>(std::move(layout));
}

}  // namespace tex
