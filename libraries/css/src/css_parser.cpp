// The CSS parser: style sheets with @charset, @import, @media, @page and @font-face, rulesets with their
// selector groups, declarations and terms, media lists, the style-layer setter of one property, and the
// 8-bit declaration splitter.
#include "css/css_parser.h"

#include <cstring>
#include <new>

#include "css/css_lexer.h"
#include "css/css_tables.h"
#include "css/css_values.h"
#include "css_internal.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

// A nonzero code is kept in p_->error, where it stops the parser's loops and goes back to the
// caller. Malformed syntax is skipped without setting one. After a failed read of an import, only
// kErrNoMemory and kErrStop are passed up to the importing sheet.
constexpr long kErrNoMemory = 1;
constexpr long kErrBadArgument = 8;
constexpr long kErrStop = 51;
constexpr int32_t kSelectorsGrowth = 10;

// The sheets an import passes through, for the nesting limit and cycles.
struct ImportLink {
  // Borrowed: parseFile keeps the link on its stack and destroys the URL when it ends, so the
  // chain holds just the sheets still being read.
  const Url *url;
  const ImportLink *parent;
};

// kNothing and kInvalid on the first selector make parseRuleset give up the ruleset. kDropped is
// readable but unsupported, such as an unknown pseudo-class: its ruleset is still read, without a
// rule for that selector. Only kValid leaves a filled record.
enum SelectorResult { kNothing = 0, kInvalid = 1, kDropped = 2, kValid = 3 };

struct PseudoClass {
  const char *name;
  uint32_t bit;
};
// The order matters, because pseudoBit takes the first row that starts with the given text:
// "first-l" gives 0x2 for first-line, while "first-le" gives 0x4 for first-letter.
constexpr PseudoClass kPseudoClasses[] = {
    {"first-child", 0x1}, {"first-line", 0x2}, {"first-letter", 0x4}, {"link", 0x8},    {"visited", 0x10},
    {"hover", 0x20},      {"active", 0x40},    {"focus", 0x80},       {"lang", 0x100},  {"before", 0x200},
    {"after", 0x400},
};

bool isColourProperty(int32_t index) {
  switch (index) {
    case CssProp_BackgroundColor:
    case CssProp_BorderBottomColor:
    case CssProp_BorderColor:
    case CssProp_BorderLeftColor:
    case CssProp_BorderRightColor:
    case CssProp_BorderTopColor:
    case CssProp_Color:
    case CssProp_OutlineColor:
      return true;
    default:
      return false;
  }
}

// Relies on the numeric kinds lying next to each other in the token enum; a kind inserted between
// these two counts as a number too.
bool isNumberLike(int32_t kind) { return kind >= CssToken_Dimension && kind <= CssToken_Khz; }

// A prefix of a lower-case name, compared ignoring case over the text's length.
bool leadingPartOf(const char16_t *text, size_t n, const char *name) {
  // Without the test for zero, empty text would match every name. "scr" matches "screen", but
  // "screens" is longer than the name and does not.
  return n != 0 && n <= std::strlen(name) && ustrncasecmpchar(text, name, n) == 0;
}

// Recursive descent with one token of lookahead: each method starts on the current token in
// p_->lex and leaves the first token it did not use, so next() must run once before any parse
// method. Declarations collect terms in lex.expr and hand them to Css_processValue with p_->rule;
// selectors collect in p_->selectors; parseRuleset joins the two into rules on p_->sheet. The
// state belongs to the caller and must outlive the parser.
class Parser {
 public:
  explicit Parser(CssParseParams *p) : p_(p) {}

  // ---- tokens ------------------------------------------------------------------------------------------
  int32_t tok() const { return p_->lex.tokenKind; }
  bool failed() const { return p_->error != 0; }
  void next(int skipWhitespace) {
    Css_LexNextToken(&p_->lex, skipWhitespace);
    // The first error wins. Copying the lexer's error here lets every loop test failed() alone.
    if (p_->lex.error != 0 && p_->error == 0) p_->error = p_->lex.error;
    tokens_++;
  }
  void skipWhitespace() {
    if (tok() == CssToken_Whitespace) next(1);
  }
  const CssString &text() const { return p_->lex.token; }

  void skipWsCdoCdc() {
    while (!failed() && (tok() == CssToken_Whitespace || tok() == CssToken_Cdo || tok() == CssToken_Cdc)) next(1);
  }

  // Skips to the end of a declaration (not consuming the "}" of its block) or of a block or statement.
  void skipBlockOrSemicolon(bool blockMode) {
    // Depth counters let a ";" or "}" inside nested brackets pass as plain content. Unmatched
    // closing brackets are ignored, so the counts never go below zero.
    int braces = 0, brackets = 0, parens = 0;
    while (!failed()) {
      int32_t k = tok();
      if (k == CssToken_End || k == CssToken_Cdc) return;
      if (k == u';' && braces == 0 && brackets == 0 && parens == 0) {
        if (blockMode) next(1);
        return;
      }
      if (k == u'}' && brackets == 0 && parens == 0) {
        // This "}" closes a block opened before the skip began. With blockMode false it stays
        // current, so that parseDeclarationBlock can see the end of its block.
        if (braces == 0) {
          if (blockMode) next(1);
          return;
        }
        // In block mode the end of the first complete {...} ends the statement. Otherwise the skip
        // goes on, since a declaration lasts until its ";" or the outer "}".
        if (--braces == 0 && blockMode) {
          next(1);
          return;
        }
      } else if (k == u'{') {
        braces++;
      } else if (k == u'[') {
        brackets++;
      } else if (k == u']') {
        if (brackets > 0) brackets--;
      } else if (k == u'(' || k == CssToken_Function || k == CssToken_Rgb) {
        parens++;
      } else if (k == u')') {
        if (parens > 0) parens--;
      }
      next(0);
    }
  }

  // ---- media lists -------------------------------------------------------------------------------------
  void parseMediaList(int *count, int *match) {
    *count = 0;
    *match = 0;
    skipWhitespace();
    while (!failed() && tok() == CssToken_Ident) {
      (*count)++;
      size_t n = Css_stringLength(&text());
      // One matching name is enough: "print, screen" gives count 2 and match 1. Shortened names
      // such as "scr" match as well.
      if (leadingPartOf(text().start, n, "all") || leadingPartOf(text().start, n, "screen")) *match = 1;
      next(1);
      if (tok() != u',') break;
      next(1);
    }
  }

  // ---- declarations ------------------------------------------------------------------------------------
  int32_t propertyIndex(const CssString &name) {
    size_t n = Css_stringLength(&name);
    // Built-in names come first, so an extra row cannot replace one. Index 0 means unknown; extra
    // row 2 becomes kCssFirstExtraProperty + 2.
    int32_t index = Css_getPropertyIndex(name.start, n);
    if (index == 0 && p_->hasOptions && p_->options.properties != nullptr) {
      int32_t row = cssExtraRow(p_->options.properties, p_->options.propertyCount, name.start, n);
      if (row >= 0) index = kCssFirstExtraProperty + row;
    }
    return index;
  }

  void storeTerm(int32_t op, int32_t negative) {
    CssExprData &e = p_->lex.expr;
    // Terms past the limit are read but not stored, so the parse still reaches the end of the
    // declaration.
    if (e.count >= kCssMaxTerms) return;
    CssExprTerm &t = e.terms[e.count++];
    t.op = op;
    t.negative = negative;
    Css_tokenMove(&p_->lex, &t);
  }

  bool isHashTerm() const {
    // The text may come with or without its "#". Exactly 3 or 6 hex digits pass: "fff" and
    // "a1b2c3" do, "abcd" does not.
    const CssString &s = text();
    size_t n = Css_stringLength(&s);
    const char16_t *c = s.start;
    if (n != 0 && c[0] == u'#') {
      c++;
      n--;
    }
    if (n != 3 && n != 6) return false;
    for (size_t i = 0; i < n; i++) {
      char16_t u = c[i];
      if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) return false;
    }
    return true;
  }

  // rgb( three components ): the term keeps its kind and holds 0xRRGGBB; false for a malformed one,
  // skipped to its ")".
  bool parseRgb(int32_t *rgb) {
    // Each channel is clamped to 0..255: rgb(300, -5, 50%) gives 255, 0 and 128, which pack to
    // 0xFF0080. On success the ")" is still the current token.
    int32_t channels[3] = {0, 0, 0};
    next(1);
    for (int i = 0; i < 3; i++) {
      bool negative = false;
      if (tok() == u'-' || tok() == u'+') {
        negative = tok() == u'-';
        next(1);
      }
      int32_t v;
      if (tok() == CssToken_Number)
        v = p_->lex.integer;
      else if (tok() == CssToken_Percentage)
        v = static_cast<int32_t>(static_cast<int64_t>(p_->lex.integer) * 256 / 100);
      else
        return skipToParen();
      if (negative) v = 0;
      channels[i] = v > 255 ? 255 : v;
      next(1);
      if (i < 2) {
        if (tok() != u',') return skipToParen();
        next(1);
      }
    }
    if (tok() != u')') return skipToParen();
    *rgb = channels[0] << 16 | channels[1] << 8 | channels[2];
    return true;
  }

  // Stops on the ")" without consuming it. The constant false lets parseRgb return this call
  // directly as its failure.
  bool skipToParen() {
    while (!failed() && tok() != CssToken_End && tok() != u')') next(0);
    return false;
  }

  // 1 a term was read (the next token read), 0 the token is no term, -1 the declaration is to be skipped,
  // 2 a malformed rgb() was skipped.
  int parseTerm(int32_t op) {
    int32_t negative = 0;
    if (tok() == u'-' || tok() == u'+') {
      negative = tok() == u'-';
      next(0);
      // The token after a sign is read without skipping white space, so the number must follow at
      // once. Any other token with text, or a URI, spoils the declaration; one without text just
      // ends the terms.
      if (!isNumberLike(tok())) return Css_stringLength(&text()) != 0 || tok() == CssToken_Uri ? -1 : 0;
    }
    int32_t k = tok();
    if (k == CssToken_String || k == CssToken_Ident || k == CssToken_Uri || k == CssToken_BareUrl ||
        isNumberLike(k) || (k == CssToken_Hash && isHashTerm())) {
      storeTerm(op, negative);
      next(1);
      return 1;
    }
    if (k == CssToken_Rgb) {
      // Functions and rgb() do not nest: inside a function's arguments either one causes the whole
      // declaration to be skipped.
      if (p_->lex.expr.depth != 0) return -1;
      int32_t rgb = 0;
      if (!parseRgb(&rgb)) {
        // A bad rgb() costs only its own term; stepping over its ")" lets parseTerms carry on with
        // the rest of the value.
        if (tok() == u')') next(1);
        return 2;
      }
      // The current token is the ")" here. It is rewritten as an rgb token holding the packed
      // colour, so that storeTerm moves it like any other, and next() then steps past the ")".
      p_->lex.tokenKind = CssToken_Rgb;
      p_->lex.integer = rgb;
      p_->lex.fraction = 0;
      storeTerm(op, negative);
      next(1);
      return 1;
    }
    if (k == CssToken_Function) {
      if (p_->lex.expr.depth != 0) return -1;
      // The function name and its arguments share one flat list: f(a, b) stores f, then a, then b
      // with the comma operator, three terms towards kCssMaxTerms.
      storeTerm(op, negative);
      p_->lex.expr.depth = 1;
      next(1);
      if (parseTerms() < 0) return -1;
      p_->lex.expr.depth = 0;
      if (tok() != u')') return -1;
      next(1);
      return 1;
    }
    return 0;
  }

  // Terms with their "," and "/" operators up to the first token that is no term; -1 to skip.
  int parseTerms() {
    int32_t op = kCssOp_Space;
    for (;;) {
      if (failed()) return -1;
      int t = parseTerm(op);
      if (t < 0) return -1;
      if (t == 0) return 0;
      // An operator belongs to the term after it, so it falls back to a space unless a "," or "/"
      // follows.
      op = kCssOp_Space;
      if (tok() == u',') {
        op = kCssOp_Comma;
        next(1);
      } else if (tok() == u'/') {
        op = kCssOp_Slash;
        next(1);
      }
    }
  }

  // False when the declaration failed (the error is kept); a skipped declaration counts as read.
  bool parseDeclaration() {
    if (failed()) return false;
    // Also covers an empty declaration: on a ";" or "}" the skip returns at once and the caller
    // handles that token.
    if (tok() != CssToken_Ident) {
      skipBlockOrSemicolon(false);
      return !failed();
    }
    int32_t index = propertyIndex(text());
    next(1);
    while (tok() == CssToken_Ident) next(1);
    // "=" is accepted in place of ":".
    if (tok() != u':' && tok() != u'=') {
      skipBlockOrSemicolon(false);
      return !failed();
    }
    // The mode has to be set before next() reads the first value token, and is cleared straight
    // after, so later tokens of the value are read without it.
    if (isColourProperty(index)) p_->lex.colourHashMode = 1;
    next(1);
    p_->lex.colourHashMode = 0;
    Css_clearExprData(&p_->lex.expr);
    int terms = parseTerms();
    if (terms < 0 || failed()) {
      Css_clearExprData(&p_->lex.expr);
      if (failed()) return false;
      skipBlockOrSemicolon(false);
      return !failed();
    }
    int important = 0;
    if (tok() == CssToken_ImportantSym) {
      important = 1;
      next(1);
    }
    // Anything left after the terms and the important mark discards the whole declaration,
    // including the terms already read.
    if (tok() != CssToken_End && tok() != u';' && tok() != u'}') {
      Css_clearExprData(&p_->lex.expr);
      skipBlockOrSemicolon(false);
      return !failed();
    }
    int produced = 0, changed = 0;
    // An unknown property arrives here as index 0. The flag is only ever raised, so one
    // declaration that produces something is enough for the whole block.
    long err = Css_processValue(p_, p_->lex.context, &p_->lex.expr, index, important, p_->rule, &produced, &changed);
    Css_clearExprData(&p_->lex.expr);
    if (produced) p_->produced = 1;
    if (err != 0) {
      p_->error = err;
      return false;
    }
    return true;
  }

  // Failed means p_->error is set; Broken is a block that met the end of the text or a "-->"
  // before its "}", and parseRuleset adds no rules for it.
  enum class Block { Closed, Broken, Failed };

  // Declarations from "{" into the rule; Closed at its "}" (consumed), Broken when something else ended it.
  Block parseDeclarationBlock(Edr_StyleRule *rule) {
    // The outer target is put back on every way out, because parseDeclaration writes through
    // p_->rule.
    Edr_StyleRule *saved = p_->rule;
    p_->rule = rule;
    p_->produced = 0;
    next(1);
    Block result = Block::Broken;
    for (;;) {
      if (tok() == u'}') {
        next(0);
        result = Block::Closed;
        break;
      }
      if (!parseDeclaration()) {
        result = Block::Failed;
        break;
      }
      if (tok() == u';') {
        next(1);
        continue;
      }
      // The "}" is left for the top of the loop, so a last declaration without ";" closes the
      // block normally.
      if (tok() == u'}') continue;
      skipBlockOrSemicolon(false);
      if (tok() == u'}') next(0);
      break;
    }
    p_->rule = saved;
    return result;
  }

  // ---- selectors ---------------------------------------------------------------------------------------
  uint32_t pseudoBit(const CssString &name) {
    size_t n = Css_stringLength(&name);
    // Shorter text could be the start of several names, and the shortest names in the table have
    // four letters.
    if (n < 4) return 0;
    for (const PseudoClass &pc : kPseudoClasses)
      if (leadingPartOf(name.start, n, pc.name)) return pc.bit;
    return 0;
  }

  long intern(const char16_t *s, size_t n, uint32_t *atom) {
    // Atoms live in the document's dictionary, so selectors cannot be built without a document.
    if (p_->document == nullptr) return kErrBadArgument;
    return Edr_Dict_addStringLen(p_->document, s, n, atom);
  }

  void clearScratch() {
    Css_stringCleanup(&p_->elementName);
    Css_stringCleanup(&p_->identifier);
    // Only counted slots are cleared here; cleanup() goes over all of them when the parse ends.
    for (int i = 0; i < p_->classCount; i++) Css_stringCleanup(&p_->classes[i].text);
    p_->classCount = 0;
  }

  // Keeps a copy of the current token's text in a scratch string.
  bool keep(CssString *into, const char16_t *prefix = nullptr) {
    Css_stringCleanup(into);
    if (prefix != nullptr && Css_stringAddString(into, prefix, 1) != 0) return false;
    if (Css_stringAddString(into, text().start, Css_stringLength(&text())) != 0) return false;
    return true;
  }

  void noMemory() {
    if (p_->error == 0) p_->error = kErrNoMemory;
  }

  // Skips an attribute selector to its "]".
  void skipToBracket() {
    while (!failed() && tok() != CssToken_End && tok() != u']') next(0);
    if (tok() == u']') next(0);
  }

  // Reads one run such as p.a#x:hover without skipping white space inside it, since a space would
  // start a new component. Specificity adds 1 for an element, 10 for a class or pseudo-class and
  // 100 for an id, so that example scores 121. Errors in the run set flags instead of returning,
  // which lets most of it be consumed before the result is chosen.
  int parseSimpleSelector(CssSelectorRecord *rec, int position) {
    clearScratch();
    bool any = false, star = false, invalid = false, dropped = false, twoIds = false, attributeFirst = false;
    int32_t specificity = 0;
    uint32_t pseudo = 0;
    int pseudoCount = 0;
    if (tok() == u'*') {
      star = any = true;
      next(0);
    } else if (tok() == CssToken_Ident) {
      if (!keep(&p_->elementName)) return noMemory(), kInvalid;
      specificity += 1;
      any = true;
      next(0);
    }
    for (;;) {
      if (failed()) return kInvalid;
      if (tok() == u'.') {
        next(0);
        if (tok() != CssToken_Ident) {
          invalid = true;
          break;
        }
        if (p_->classCount < kCssMaxClasses) {
          CssClassSlot &slot = p_->classes[p_->classCount];
          if (!keep(&slot.text, u".")) return noMemory(), kInvalid;
          // The slot is counted only after its atom exists. If interning fails, its text is still
          // released by cleanup().
          long err = intern(slot.text.start, Css_stringLength(&slot.text), &slot.atom);
          if (err != 0) {
            p_->error = err;
            return kInvalid;
          }
          p_->classCount++;
        }
        specificity += 10;
        any = true;
        next(0);
      } else if (tok() == CssToken_Hash) {
        // The scratch state holds one id, so a second one in the same run turns the result into
        // kNothing.
        if (Css_stringLength(&p_->identifier) != 0) {
          twoIds = true;
        } else if (!keep(&p_->identifier)) {
          return noMemory(), kInvalid;
        }
        specificity += 100;
        any = true;
        next(0);
      } else if (tok() == u':') {
        next(0);
        if (tok() == CssToken_Ident) {
          uint32_t bit = pseudoBit(text());
          // An unknown pseudo-class, or a second one on the same component, drops the selector but
          // leaves the ruleset readable.
          if (bit == 0 || pseudoCount > 0) dropped = true;
          pseudo |= bit;
          pseudoCount++;
          specificity += 10;
          any = true;
          next(0);
        } else if (tok() == CssToken_Function) {
          skipToParen();
          if (tok() == u')') next(0);
          dropped = true;
          any = true;
        } else {
          invalid = true;
          break;
        }
      } else if (tok() == u'[') {
        if (!any) attributeFirst = true;
        next(1);
        if (tok() != CssToken_Ident) {
          skipToBracket();
          invalid = true;
          continue;
        }
        bool isClass = Css_stringLength(&text()) == 5 && ustrncasecmpchar(text().start, "class", 5) == 0;
        next(1);
        if (tok() == u']') {
          // A bare [class] adds nothing once a class has been named, as .a[class] matches the same
          // elements as .a. Any other bare attribute test drops the selector.
          if (!(isClass && p_->classCount > 0)) dropped = true;
          next(0);
        } else if (tok() == u'=' || tok() == CssToken_Includes || tok() == CssToken_DashMatch) {
          next(1);
          if (tok() == CssToken_Ident || tok() == CssToken_String) next(1);
          skipToBracket();
          invalid = true;
        } else {
          skipToBracket();
          invalid = true;
        }
      } else {
        break;
      }
    }
    // White space goes only now, so parseSelector sees either a combinator, the start of a
    // descendant component or the end of the selector.
    skipWhitespace();
    // The order sets the priority: a selector that is both malformed and unsupported reports
    // kInvalid, which rejects more than kDropped.
    if ((!any && !attributeFirst) || attributeFirst || twoIds) return kNothing;
    if (invalid) return kInvalid;
    if (dropped) return kDropped;
    return appendComponent(rec, position, star, pseudo, specificity) ? kValid : kInvalid;
  }

  // Interns the canonical text of the simple selector and appends its atom.
  bool appendComponent(CssSelectorRecord *rec, int position, bool, uint32_t pseudo, int32_t specificity) {
    // Classes in ascending atom order, each once.
    CssClassSlot *c = p_->classes;
    // Sorting makes .b.a and .a.b yield the same canonical text and so the same atom. The order is
    // that of the atom numbers, not of the alphabet.
    for (int i = 1; i < p_->classCount; i++)
      for (int j = i; j > 0 && c[j - 1].atom > c[j].atom; j--) {
        CssClassSlot t = c[j - 1];
        c[j - 1] = c[j];
        c[j] = t;
      }
    CssString canonical{};
    bool ok = true;
    size_t element = Css_stringLength(&p_->elementName);
    if (element != 0) ok = Css_stringAddString(&canonical, p_->elementName.start, element) == 0;
    for (int i = 0; ok && i < p_->classCount; i++) {
      // Sorting puts equal classes side by side, so comparing with the previous slot is enough to
      // write .a.a as .a.
      if (i > 0 && c[i].atom == c[i - 1].atom) continue;
      ok = Css_stringAddString(&canonical, c[i].text.start, Css_stringLength(&c[i].text)) == 0;
    }
    size_t id = Css_stringLength(&p_->identifier);
    if (ok && id != 0) ok = Css_stringAddString(&canonical, p_->identifier.start, id) == 0;
    // Reached by "*" and by a lone pseudo-class: ":hover" becomes "*" with the hover bit in its
    // pseudo entry.
    if (ok && Css_stringLength(&canonical) == 0) ok = Css_stringAddChar(&canonical, u'*') == 0;
    if (!ok) {
      Css_stringCleanup(&canonical);
      noMemory();
      return false;
    }
    uint32_t atom = 0;
    long err = intern(canonical.start, Css_stringLength(&canonical), &atom);
    Css_stringCleanup(&canonical);
    if (err != 0) {
      p_->error = err;
      return false;
    }
    if (position < kCssMaxComponents) {
      rec->components[position] = atom;
      rec->pseudo[position] = pseudo;
    }
    rec->specificity += specificity;
    return true;
  }

  // Must list every token that parseSimpleSelector can begin with; it is how a descendant is told
  // from the "," or "{" after a selector.
  bool startsSimpleSelector() const {
    int32_t k = tok();
    return k == CssToken_Ident || k == u'*' || k == u'.' || k == CssToken_Hash || k == u':' || k == u'[';
  }

  // Fills the record left to right, with combinators in slots of their own: "ul > li.a" gives ul,
  // the child combinator and li.a, with specificity 1 + 11 = 12. Descendants sit next to each
  // other without a combinator between them. Slots that stay 0 mark the end for addRules.
  int parseSelector(CssSelectorRecord *rec) {
    *rec = CssSelectorRecord{};
    int position = 0;
    int result = parseSimpleSelector(rec, position);
    if (result == kNothing || result == kInvalid) return result;
    position++;
    while (!failed()) {
      if (tok() == u'>' || tok() == u'+') {
        uint32_t combinator = tok() == u'>' ? kCssChildCombinator : kCssAdjacentCombinator;
        if (position < kCssMaxComponents) rec->components[position] = combinator;
        position++;
        next(1);
      } else if (!startsSimpleSelector()) {
        break;
      }
      int r = parseSimpleSelector(rec, position);
      // A combinator with no selector after it, as in "ul > {", ends up here.
      if (r == kNothing) {
        result = kInvalid;
        break;
      }
      position++;
      if (r == kInvalid || r == kDropped) result = r;
    }
    // An emptied record has 0 in its first slot, which is how addRules recognises a dropped
    // selector.
    if (result == kDropped || result == kInvalid) *rec = CssSelectorRecord{};
    return result;
  }

  // One step of growth is enough because callers ask for at most the index just past the filled
  // records. Growing can move the array, so a record's address must be taken after this call.
  bool ensureSelectorRoom(int32_t n) {
    if (n < p_->selectorCapacity) return true;
    int32_t capacity = p_->selectorCapacity + kSelectorsGrowth;
    auto *grown = static_cast<CssSelectorRecord *>(
        Pal_Mem_realloc(p_->selectors, static_cast<size_t>(capacity) * sizeof(CssSelectorRecord)));
    if (grown == nullptr) return false;
    p_->selectors = grown;
    p_->selectorCapacity = capacity;
    return true;
  }

  // ---- rulesets ----------------------------------------------------------------------------------------
  // False when there is no ruleset here (the caller tries an at-rule).
  bool parseRuleset() {
    p_->selectorCount = 0;
    if (!ensureSelectorRoom(0)) return noMemory(), true;
    int r = parseSelector(&p_->selectors[0]);
    if (r != kValid && r != kDropped) return false;
    p_->selectorCount = 1;
    while (!failed() && tok() == u',') {
      next(1);
      if (!ensureSelectorRoom(p_->selectorCount)) return noMemory(), true;
      int s = parseSelector(&p_->selectors[p_->selectorCount]);
      // A selector that is not valid leaves the count alone, so the next one reuses its slot: "h1,
      // h2:foo, h3" keeps h1 and h3.
      if (s == kValid) p_->selectorCount++;
    }
    if (failed()) return true;
    if (tok() != u'{') {
      skipBlockOrSemicolon(true);
      p_->applies = 1;
      return true;
    }
    // Switched off before the block's first token is read, and on again once the block is done, as
    // selectors are read with it on.
    p_->lex.digitsStartIdents = 0;
    Edr_StyleRule *scratch = nullptr;
    if (Edr_StyleRule_create(&scratch) != 0) {
      noMemory();
      return true;
    }
    Block block = parseDeclarationBlock(scratch);
    if (block == Block::Failed) {
      skipBlockOrSemicolon(false);
      if (tok() == u'}') next(0);
    }
    // A block whose media do not apply has still been read to its end, so the following statement
    // starts in the right place. Only here is it decided whether its declarations count.
    if (block == Block::Closed && p_->applies && p_->produced && p_->sheet != nullptr && !failed()) addRules(scratch);
    p_->applies = 1;
    p_->lex.digitsStartIdents = 1;
    Edr_StyleRule_destroy(scratch);
    return true;
  }

  // Each selector of the group gets its own rule with the shared declarations added, because
  // specificity is set per rule.
  void addRules(const Edr_StyleRule *scratch) {
    for (int32_t i = 0; i < p_->selectorCount && !failed(); i++) {
      const CssSelectorRecord &rec = p_->selectors[i];
      if (rec.components[0] == 0) continue;
      Edr_StyleRule *rule = nullptr;
      long err = Edr_StyleRule_create(&rule);
      if (err == 0) err = Edr_StyleRule_addRule(rule, scratch);
      for (int c = 0; err == 0 && c < kCssMaxComponents && rec.components[c] != 0; c++)
        err = Edr_StyleRule_addSelector(rule, rec.components[c], rec.pseudo[c], 0);
      if (err == 0) {
        Edr_StyleRule_setSpecificity(rule, rec.specificity);
        // The rule is passed by address, so the destroy below acts on whatever pointer this call
        // leaves in it.
        err = Edr_StyleSheet_addRule(p_->sheet, &rule);
      }
      Edr_StyleRule_destroy(rule);
      if (err != 0) p_->error = err;
    }
  }

  // ---- style sheets ------------------------------------------------------------------------------------
  void parseMedia() {
    next(1);
    int count = 0, match = 0;
    parseMediaList(&count, &match);
    if (tok() != u'{') {
      skipBlockOrSemicolon(true);
      return;
    }
    next(1);
    skipWsCdoCdc();
    while (!failed() && tok() != u'}' && tok() != CssToken_End) {
      // Set anew for each ruleset, because parseRuleset puts it back to 1. An empty media list
      // applies everywhere; "print" alone gives count 1 and match 0, so its rulesets are read but
      // not added.
      p_->applies = count == 0 || match ? 1 : 0;
      if (!parseRuleset()) {
        // An unreadable ruleset ends the block.
        p_->applies = 1;
        while (!failed() && tok() != CssToken_End && tok() != u'}') next(0);
        break;
      }
      skipWsCdoCdc();
    }
    p_->applies = 1;
    if (tok() == u'}') next(1);
  }

  // Used for @page and @font-face: the declarations go into a scratch rule that is destroyed
  // without being added to the sheet.
  void parseDiscardedBlock() {
    if (tok() != u'{') {
      skipBlockOrSemicolon(true);
      return;
    }
    Edr_StyleRule *scratch = nullptr;
    if (Edr_StyleRule_create(&scratch) != 0) {
      noMemory();
      return;
    }
    // parseDeclarationBlock resets this flag, so the earlier value is saved and put back.
    int32_t produced = p_->produced;
    Block block = parseDeclarationBlock(scratch);
    if (block == Block::Failed) skipBlockOrSemicolon(true);
    p_->produced = produced;
    Edr_StyleRule_destroy(scratch);
  }

  void parsePage() {
    next(1);
    if (tok() == CssToken_Ident) next(1);
    if (tok() == u':') {
      next(0);
      if (tok() == CssToken_Ident) next(1);
    }
    parseDiscardedBlock();
  }

  void importSheet(const CssString &reference);

  void parseStylesheet() {
    if (tok() == CssToken_CharsetSym) {
      while (!failed() && tok() != CssToken_End && tok() != u';') next(0);
      if (tok() == u';') next(1);
    }
    skipWsCdoCdc();
    while (!failed() && tok() == CssToken_ImportSym) {
      // The mode covers just the token after @import, where the URL stands.
      p_->lex.urlMode = 1;
      next(1);
      p_->lex.urlMode = 0;
      if (tok() != CssToken_String && tok() != CssToken_Uri && tok() != CssToken_BareUrl) {
        // A malformed @import ends the import section. Any later @import then reaches the
        // statement loop below and is skipped there as an unknown statement.
        skipBlockOrSemicolon(true);
        break;
      }
      // The text is copied because reading the media list replaces the current token.
      CssString reference{};
      if (Css_stringAddString(&reference, text().start, Css_stringLength(&text())) != 0) {
        noMemory();
        break;
      }
      next(1);
      int count = 0, match = 0;
      parseMediaList(&count, &match);
      if (tok() != u';') {
        Css_stringCleanup(&reference);
        skipBlockOrSemicolon(true);
        break;
      }
      // The whole statement is consumed before the import runs. The imported sheet is parsed with
      // its own state, and is read before any ruleset of this one.
      next(1);
      bool blank = true;
      for (const char16_t *c = reference.start; c != nullptr && c < reference.end; c++)
        if (!(*c == u' ' || *c == u'\t' || *c == u'\n' || *c == u'\r' || *c == u'\f')) blank = false;
      if (!blank && (count == 0 || match)) importSheet(reference);
      Css_stringCleanup(&reference);
      skipWsCdoCdc();
    }
    while (!failed() && tok() != CssToken_End) {
      // Tested once per statement, so a long sheet can be abandoned; the stop code also ends the
      // sheets that import this one.
      if (Pal_Thread_testShutdown() != 0) {
        p_->error = kErrStop;
        break;
      }
      // Compared at the bottom of the loop: a pass that consumed nothing steps over one token, so
      // the loop cannot stall.
      uint64_t before = tokens_;
      if (!parseRuleset()) {
        if (failed()) break;
        if (tok() == CssToken_PageSym)
          parsePage();
        else if (tok() == CssToken_MediaSym)
          parseMedia();
        else if (tok() == CssToken_FontFaceSym) {
          next(1);
          parseDiscardedBlock();
        } else {
          skipBlockOrSemicolon(true);
        }
      }
      skipWsCdoCdc();
      if (tokens_ == before && !failed() && tok() != CssToken_End) next(0);
    }
  }

 private:
  CssParseParams *p_;
  uint64_t tokens_ = 0;
};

long readSheet(WenaxContext *ctx, Edr *doc, Url *url, Edr_StyleSheet *sheet, const ImportLink *chain, int depth);

void Parser::importSheet(const CssString &reference) {
  // Without a base URL there is nothing to resolve against, so the import is ignored and is not an
  // error.
  if (p_->document == nullptr || p_->baseUrl == nullptr) return;
  int depth = p_->importDepth + 1;
  if (depth > kCssMaxImportDepth) return;
  char16_t *text = nullptr;
  {
    // The buffer outlives this scope: copy is not cleaned up, and its text is freed after the URL
    // is resolved.
    CssString copy{};
    if (Css_stringAddString(&copy, reference.start, Css_stringLength(&reference)) != 0) return noMemory();
    text = copy.start;
    if (text == nullptr) return;
  }
  Url *url = Url_resolveDependent(p_->lex.context, text, p_->baseUrl);
  Pal_Mem_free(text);
  if (url == nullptr) return;
  // A sheet is read once per chain: importing one already being read would never end.
  for (auto *link = static_cast<const ImportLink *>(p_->importChain); link != nullptr; link = link->parent) {
    // Fragments are left out of the comparison, so a.css#x counts as a.css. Two separate imports
    // of one sheet are still allowed, as the first has left the chain by the time the second
    // starts.
    if (Url_cmp(link->url, url, static_cast<Url_SegmentMask>(Url_Segment_All & ~Url_Segment_Fragment)) == 0) {
      Url_destroy(url);
      return;
    }
  }
  if (Edr_checkDependentUrl(p_->document, url) != 0) {
    Url_destroy(url);
    return;
  }
  Edr_StyleSheet *imported = nullptr;
  // An imported sheet takes the origin of the sheet that imports it.
  int32_t origin = p_->sheet != nullptr ? Edr_StyleSheet_getOrigin(p_->sheet) : 2;
  long err = Edr_StyleSheet_create(p_->document, origin, &imported);
  if (err != 0) {
    Url_destroy(url);
    p_->error = err;
    return;
  }
  // readSheet takes over the URL and destroys it whether or not it succeeds, so it must not be
  // used after this call.
  err = readSheet(p_->lex.context, p_->document, url, imported,
                  static_cast<const ImportLink *>(p_->importChain), depth);
  // Any other failure, such as a file that cannot be opened, still adds the sheet with the rules
  // read so far, and the importing sheet goes on. Sheets nested inside it have been added to the
  // document before it.
  if (err == kErrNoMemory || err == kErrStop) {
    Edr_StyleSheet_destroy(imported);
    p_->error = err;
    return;
  }
  err = Edr_addStyleSheet(p_->document, imported);
  if (err == kErrNoMemory || err == kErrStop) p_->error = err;
}

// Resets the whole state, so it must run before the lexer is initialised. The options are copied,
// but the property table they point to is not and has to stay valid during the parse.
void initialiseCommon(CssParseParams *p, WenaxContext *ctx, Edr *doc, const Url *base,
                      const CssParseOptions *options) {
  *p = CssParseParams{};
  p->document = doc;
  p->baseUrl = base;
  p->applies = 1;
  if (options != nullptr) {
    p->options = *options;
    p->hasOptions = 1;
  }
  p->lex.context = ctx;
}

// The parse state over a copy of the text; 1 when out of memory.
long initialiseBuffer(CssParseParams *p, WenaxContext *ctx, const char16_t *text, size_t length) {
  long err = Css_lexInitialiseMemory(&p->lex, ctx, text, length);
  // These point into the state itself, so the state must not be copied or moved from here on.
  p->lex.scratch[0] = &p->elementName;
  p->lex.scratch[1] = &p->identifier;
  return err;
}

void cleanup(CssParseParams *p) {
  Css_lexFinalise(&p->lex);
  Css_stringCleanup(&p->elementName);
  Css_stringCleanup(&p->identifier);
  for (CssClassSlot &c : p->classes) Css_stringCleanup(&c.text);
  Pal_Mem_free(p->selectors);
  p->selectors = nullptr;
}

// Ties cleanup() to scope, so each early return after a failed initialisation also releases what
// the lexer and the scratch strings hold.
struct ParseParams {
  CssParseParams p;
  ~ParseParams() { cleanup(&p); }
};

// Owns the URL and destroys it on every path, but never closes the file: that is left to the
// caller.
long parseFile(WenaxContext *ctx, Edr *doc, Url *url, File *file, Edr_StyleSheet *sheet, const ImportLink *chain,
               int depth) {
  long err = Edr_StyleSheet_setSourceUrl(sheet, url);
  if (err != 0) {
    Url_destroy(url);
    return err;
  }
  ImportLink link{url, chain};
  // An import re-enters this function while the outer call is still running, so several states can
  // exist at once; they are kept on the heap rather than the stack.
  auto *state = static_cast<ParseParams *>(Pal_Mem_calloc(1, sizeof(ParseParams)));
  if (state == nullptr) {
    Url_destroy(url);
    return kErrNoMemory;
  }
  new (state) ParseParams();
  CssParseParams *p = &state->p;
  initialiseCommon(p, ctx, doc, url, nullptr);
  Css_lexInitialiseFile(&p->lex, ctx, file);
  p->lex.scratch[0] = &p->elementName;
  p->lex.scratch[1] = &p->identifier;
  p->lex.digitsStartIdents = 1;
  p->sheet = sheet;
  p->importChain = &link;
  p->importDepth = depth;
  Parser parser(p);
  parser.next(1);
  parser.parseStylesheet();
  // The code has to be read before the state is destroyed on the next line.
  err = p->error != 0 ? p->error : p->lex.error;
  state->~ParseParams();
  Pal_Mem_free(state);
  Url_destroy(url);
  return err;
}

// Takes over a non-null URL on every path: it is destroyed here if opening fails, and by parseFile
// otherwise. The file opened here is closed here.
long readSheet(WenaxContext *ctx, Edr *doc, Url *url, Edr_StyleSheet *sheet, const ImportLink *chain, int depth) {
  if (url == nullptr) return kErrBadArgument;
  if (doc != nullptr) {
    Url *source = nullptr;
    if (Edr_getSourceUrl(doc, &source) == 0 && source != nullptr) {
      if (Edr_checkSendHttpReferrer(doc, url, source)) Url_setRefererFromUrl(url, source, ctx);
      Url_destroy(source);
    }
  }
  File *file = nullptr;
  uint32_t outFlags = 0;
  long err = File_openCached(url, File_Flag_Read, &file, &outFlags, ctx, reinterpret_cast<void *>(Edr_progressCallback),
                             doc != nullptr ? Edr_getId(doc) : 0, 0);
  if (err != 0) {
    Url_destroy(url);
    return err;
  }
  err = parseFile(ctx, doc, url, file, sheet, chain, depth);
  File_close(file);
  return err;
}

// Runs a declaration-list parse over text into the rule with the options.
long parseLine(WenaxContext *ctx, const char16_t *text, size_t length, const CssParseOptions *options,
               Edr_StyleRule *rule) {
  // Null text is accepted with length 0 and parses as an empty list, which leaves the rule without
  // new declarations.
  if (rule == nullptr || (text == nullptr && length != 0)) return kErrBadArgument;
  ParseParams state;
  CssParseParams *p = &state.p;
  initialiseCommon(p, ctx, nullptr, nullptr, options);
  long err = initialiseBuffer(p, ctx, text, length);
  if (err != 0) return err;
  // Declarations go straight into the caller's rule, so those read before an error stay in it.
  p->rule = rule;
  Parser parser(p);
  parser.next(0);
  parser.skipWhitespace();
  while (parser.parseDeclaration() && parser.tok() == u';') parser.next(1);
  return p->error != 0 ? p->error : p->lex.error;
}

}  // namespace

// With a null base the rulesets are parsed as usual but @import statements load nothing.
long css_parse(WenaxContext *ctx, Edr *document, const Url *base, const char16_t *text, size_t length,
               Edr_StyleSheet *sheet, void *, void *) {
  if (document == nullptr || sheet == nullptr || (text == nullptr && length != 0)) return kErrBadArgument;
  ParseParams state;
  CssParseParams *p = &state.p;
  initialiseCommon(p, ctx, document, base, nullptr);
  long err = initialiseBuffer(p, ctx, text, length);
  if (err != 0) return err;
  p->lex.digitsStartIdents = 1;
  p->sheet = sheet;
  Parser parser(p);
  parser.next(0);
  parser.parseStylesheet();
  return p->error != 0 ? p->error : p->lex.error;
}

// The URL is consumed even when the arguments are rejected, so the caller must not destroy it
// again.
long css_readStyleSheet(WenaxContext *ctx, Edr *document, Url *url, Edr_StyleSheet *sheet) {
  if (sheet == nullptr) {
    Url_destroy(url);
    return kErrBadArgument;
  }
  return readSheet(ctx, document, url, sheet, nullptr, 0);
}

// The URL is consumed on every path, while the open file remains the caller's to close.
long css_readStyleSheetFh(WenaxContext *ctx, Edr *document, Url *url, File *file, Edr_StyleSheet *sheet, void *,
                          void *) {
  if (url == nullptr || file == nullptr || sheet == nullptr) {
    Url_destroy(url);
    return kErrBadArgument;
  }
  return parseFile(ctx, document, url, file, sheet, nullptr, 0);
}

long css_parseline(WenaxContext *ctx, const char16_t *text, size_t length, Edr_StyleRule *rule) {
  return parseLine(ctx, text, length, nullptr, rule);
}

long css_parselineEx(WenaxContext *ctx, const char16_t *text, size_t length, const CssParseOptions *options,
                     Edr_StyleRule *rule) {
  return parseLine(ctx, text, length, options, rule);
}

int css_checkMedia(const char16_t *text, const char16_t *end) {
  if (text == nullptr || end < text) return 0;
  ParseParams state;
  CssParseParams *p = &state.p;
  initialiseCommon(p, nullptr, nullptr, nullptr, nullptr);
  if (initialiseBuffer(p, nullptr, text, static_cast<size_t>(end - text)) != 0) return 0;
  p->lex.digitsStartIdents = 1;
  Parser parser(p);
  parser.next(0);
  int count = 0, match = 0;
  parser.parseMediaList(&count, &match);
  // Unlike an @media rule, an empty list does not match here: it returns 0.
  return count != 0 && match ? 1 : 0;
}

long Css_EdrStyleRule_setProperty(WenaxContext *ctx, Edr_StyleRule *rule, const char16_t *name, size_t nameLength,
                                  const char16_t *value, size_t valueLength, int *changed) {
  if (changed != nullptr) *changed = 0;
  if (rule == nullptr || name == nullptr) return kErrBadArgument;
  // Only built-in property names work here; without options there are no extra rows to search.
  int32_t index = Css_getPropertyIndex(name, nameLength);
  if (index == 0) return kErrBadArgument;
  ParseParams state;
  CssParseParams *p = &state.p;
  initialiseCommon(p, ctx, nullptr, nullptr, nullptr);
  // A null value is read as empty text whatever its length, so Css_updateValue gets no terms,
  // which removes the property.
  long err = initialiseBuffer(p, ctx, value, value != nullptr ? valueLength : 0);
  if (err != 0) return err;
  Parser parser(p);
  if (isColourProperty(index)) p->lex.colourHashMode = 1;
  // Leading white space is skipped, so that " red" sets the colour rather than removing it.
  parser.next(1);
  p->lex.colourHashMode = 0;
  parser.parseTerms();
  if (p->error != 0) return p->error;
  err = Css_updateValue(p, ctx, &p->lex.expr, index, rule, changed);
  Css_clearExprData(&p->lex.expr);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// The 8-bit declaration splitter.

long Css_tokeniseLine(const char *text, ptrdiff_t length, Css_TokeniseLineFn callback, void *user) {
  if (text == nullptr || callback == nullptr) return kErrBadArgument;
  // A negative length means that the text is zero-terminated.
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  auto lowerOr_ = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  auto nameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  size_t i = 0;
  while (i < n && space(text[i])) i++;
  while (i < n) {
    size_t name = i;
    // A name may start with one "-", followed by a lower-case letter or "_". So "-x" passes, while
    // "Color" and a lone "-" are rejected.
    if (text[i] == '-') i++;
    if (i >= n || !lowerOr_(text[i])) return kErrBadArgument;
    while (i < n && nameChar(text[i])) i++;
    size_t nameEnd = i;
    while (i < n && space(text[i])) i++;
    // A name without ":" ends the split quietly; callbacks made for earlier declarations stand.
    if (i >= n || text[i] != ':') return 0;
    i++;
    while (i < n && space(text[i])) i++;
    // The value is a single word: it runs up to a space, ":" or ";", and an empty one is an error.
    size_t value = i;
    while (i < n && text[i] != ' ' && text[i] != ':' && text[i] != ';') i++;
    if (i == value) return kErrBadArgument;
    size_t valueEnd = i;
    while (i < n && space(text[i])) i++;
    // Both pointers lead into the caller's text and are not zero-terminated, so the callback must
    // go by the lengths. A nonzero result stops the split and is returned.
    long err = callback(text + name, nameEnd - name, text + value, valueEnd - value, user);
    if (err != 0) return err;
    // Only ";" leads on to another declaration. In "a:b c; d:e" the callback gets a and b, then
    // the split ends with 0 at the c.
    if (i >= n || text[i] != ';') return 0;
    i++;
    while (i < n && space(text[i])) i++;
  }
  return 0;
}
