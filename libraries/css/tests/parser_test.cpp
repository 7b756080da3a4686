// The CSS parser: sheets, selectors, at-rules and declarations into rules, declaration lists, media lists,
// the 8-bit splitter, and files read in chunks with their imports.
#include "css/css_lexer.h"
#include "css/css_values.h"
#include "css/css_tables.h"
#include "css_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace csstest;

// Adds nothing to the fixture; the empty class gives these tests a suite name of their own.
class CssParser : public CssDocument {};

// Covers recovery as much as plain parsing: most broken rows check how much is thrown away, be it
// one declaration, one selector of a list or the whole rule, and that the text after it is still
// read.
TEST_F(CssParser, Sheets) {
  struct Case {
    std::u16string css;
    // Each rule reads as selector/specificity{properties}. An id adds 100, a class or pseudo-class
    // 10 and an element 1, so h1.x#y:hover is 1 + 10 + 100 + 10 = 121. In .b.a.b the repeated
    // class is listed once but still counted, giving 30. A trailing "!" marks an important
    // property, and an empty string means that no rule was made.
    const char *expected;
  } cases[] = {
      {u"p{color:red}", "p/1{Color=#ff0000}"},
      {u"p { COLOR : RED }", "p/1{Color=#ff0000}"},
      {u"/* a */ p /* b */ { color: red }", "p/1{Color=#ff0000}"},
      {u"p{color:00ff00}", "p/1{Color=#00ff00}"},
      {u"p{color:ff0000}", "p/1{Color=#ff0000}"},
      {u"p{border: 0 solid #000}",
       "p/1{BorderTopWidth=len:0 BorderTopStyle=Solid BorderTopColor=#000000 BorderBottomWidth=len:0 "
       "BorderBottomStyle=Solid BorderBottomColor=#000000 BorderLeftWidth=len:0 BorderLeftStyle=Solid "
       "BorderLeftColor=#000000 BorderRightWidth=len:0 BorderRightStyle=Solid BorderRightColor=#000000}"},
      {u"p{width: 10 px}", ""},
      {u"p{width: 10px}", "p/1{Width=len:6826}"},
      {u"@media print { p { color: red } } p { color: blue }", "p/1{Color=#0000ff}"},
      {u"@media screen, print { p { color: red } }", "p/1{Color=#ff0000}"},
      {u"@media scr { p { color: red } }", "p/1{Color=#ff0000}"},
      {u"a > b { color: red }", "a > b/2{Color=#ff0000}"},
      {u"a>b+c d { color: red }", "a > b + c d/4{Color=#ff0000}"},
      {u"a ~ b { color: red } q { color: blue }", "q/1{Color=#0000ff}"},
      {u"a + b { color: red }", "a + b/2{Color=#ff0000}"},
      {u"a b { color: red }", "a b/2{Color=#ff0000}"},
      {u"h1.x#y:hover, .z { color: red }", "h1.x#y:32/121{Color=#ff0000} .z/10{Color=#ff0000}"},
      {u".b.a.b { color: red }", ".b.a/30{Color=#ff0000}"},
      {u"*.a, * { color: red }", ".a/10{Color=#ff0000} */0{Color=#ff0000}"},
      {u"q, a b[x=y] { color: red }", "q/1{Color=#ff0000}"},
      {u"p:lang(fr), q { color: red }", "q/1{Color=#ff0000}"},
      {u"p:nonsense, q { color: red }", "q/1{Color=#ff0000}"},
      {u"p:hover:focus { color: red }", ""},
      {u"[type=text] { color: red } q { color: blue }", "q/1{Color=#0000ff}"},
      {u"p.x[class] { color: red }", "p.x/11{Color=#ff0000}"},
      {u"p[title] { color: red }", ""},
      {u"p { color: red; color: }", "p/1{}"},
      {u"p { color: red; width: 1px; color: }", "p/1{Width=len:682}"},
      {u"p { color: red", ""},
      {u"p { color: red ) ; width: 2px }", "p/1{Width=len:1365}"},
      {u"p { color: red !important; color: blue }", "p/1{Color=#ff0000!}"},
      {u"p { azimuth: left; cursor: pointer }", "p/1{}"},
      {u"@import url(a.css) print; p{color:red}", "p/1{Color=#ff0000}"},
      {u"p{color:red} @import 'a.css'; q{color:blue}", "p/1{Color=#ff0000} q/1{Color=#0000ff}"},
      {u"@charset \"utf-8\"; p{color:red}", "p/1{Color=#ff0000}"},
      {u"@page :first { margin: 1in } p{color:red}", "p/1{Color=#ff0000}"},
      {u"@font-face { font-family: x } p{color:red}", "p/1{Color=#ff0000}"},
      {u"@unknown foo { p { color: red } } q{color:blue}", "q/1{Color=#0000ff}"},
      {u"<!-- p{color:red} -->", "p/1{Color=#ff0000}"},
      {u"} p{color:red}", "p/1{Color=#ff0000}"},
      {u"p{color:rgb(255, 50%, -3)}", "p/1{Color=#ff8000}"},
      {u"p{color:rgb(1,2)} q{color:red}", "q/1{Color=#ff0000}"},
      {u"p{font-family: \"Times New Roman\", serif}", "p/1{FontFamily='\"Times New Roman\",serif'}"},
      {u"p{background-image: url( 'a b.png' )}", "p/1{BackgroundImage='a b.png'}"},
      {u"p{background-image: url(a.png; color: red}", ""},
      {u"p{background-image: url(a.png; }", "p/1{BackgroundImage='a.png'}"},
      {u"p{margin: -1px}", "p/1{MarginTop=len:-682 MarginRight=len:-682 MarginBottom=len:-682 MarginLeft=len:-682}"},
      {u"p{color: &#x72;ed}", "p/1{Color=#ff0000}"},
      {u"\\70 { color: red }", "p/1{Color=#ff0000}"},
      {u"p{width:1px} \"unclosed", "p/1{Width=len:682}"},
      {u"h1 .5 {color: red}", ""},
  };
  for (const Case &c : cases) {
    // A new sheet for each row, or the rules of earlier rows would show up in rules().
    Edr_StyleSheet_destroy(sheet_);
    ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &sheet_), 0);
    // The answer is 0 for malformed text too, so what was refused can be seen from the resulting
    // rules alone.
    EXPECT_EQ(parse(c.css), 0) << narrow(c.css.c_str());
    // narrow() turns the UTF-16 input into plain text for the failure message.
    EXPECT_EQ(rules(), c.expected) << narrow(c.css.c_str());
  }
}

// Declarations without braces around them, as in a style attribute. A bad declaration is lost up
// to its semicolon: "color: red width: 2px; height: 1px" keeps just the height. A closing brace
// ends the list, so what follows it is not read, and this still counts as success.
TEST_F(CssParser, DeclarationLists) {
  struct Case {
    std::u16string css;
    long answer;
    const char *expected;
  } cases[] = {
      {u"color: red; width: 2px", 0, "Color=#ff0000 Width=len:1365"},
      {u"  color: red", 0, "Color=#ff0000"},
      {u"color: red width: 2px; height: 1px", 0, "Height=len:682"},
      {u"color: red } width: 2px", 0, "Color=#ff0000"},
      {u"1px: red; color: blue", 0, "Color=#0000ff"},
      {u"color red; width: 1px", 0, "Width=len:682"},
      {u"", 0, ""},
  };
  for (const Case &c : cases) {
    Edr_StyleRule *rule = nullptr;
    // A new rule per row, since parsing adds to the rule it is given.
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    EXPECT_EQ(css_parseline(ctx_, c.css.data(), c.css.size(), rule), c.answer) << narrow(c.css.c_str());
    EXPECT_EQ(describe(rule), c.expected) << narrow(c.css.c_str());
    Edr_StyleRule_destroy(rule);
  }
  CssParseOptions strict{};
  // In strict mode an unusable value ends the call with an error instead of being skipped. The
  // colour before it has already been added and stays; the width after it is not reached. A caller
  // that sees the error therefore holds a partly filled rule.
  strict.strict = 1;
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  std::u16string css = u"color: red; font-size: 1rem; width: 1px";
  EXPECT_EQ(css_parselineEx(ctx_, css.data(), css.size(), &strict, rule), kCssErr_Unusable);
  EXPECT_EQ(describe(rule), "Color=#ff0000");
  Edr_StyleRule_destroy(rule);
}

// The answer is 1 when one name in the comma list is "screen" or "all", whatever its case and the
// blanks around it. Names are compared whole, so "screens" fails, and an empty list does not
// match.
TEST_F(CssParser, MediaLists) {
  struct Case {
    std::u16string media;
    int answer;
  } cases[] = {{u"screen", 1}, {u"print, all", 1}, {u"print", 0}, {u"", 0}, {u" ALL ", 1}, {u"screens", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(css_checkMedia(c.media.data(), c.media.data() + c.media.size()), c.answer) << narrow(c.media.c_str());
}

// The splitter works on 8-bit text without an engine context, hence no fixture.
TEST(CssTokeniseLine, Splits) {
  std::vector<std::string> seen;
  // Name and value arrive as pointer and length, so the strings are built from both and not from a
  // terminator. The lambda captures nothing, which lets it pass as a plain function pointer; the
  // vector comes in through the user argument.
  auto record = [](const char *n, size_t nl, const char *v, size_t vl, void *user) -> long {
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(n, nl) + "=" + std::string(v, vl));
    return 0;
  };
  // A length of -1 means that the text runs to its terminating zero.
  EXPECT_EQ(Css_tokeniseLine("position:absolute;left:10pt", -1, record, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"position=absolute", "left=10pt"}));
  seen.clear();
  // Just the first word of a value is handed on: "solid" is dropped without an error.
  EXPECT_EQ(Css_tokeniseLine("border: 1px solid", -1, record, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"border=1px"}));
  seen.clear();
  // Blanks before the name and around the colon and semicolon are not part of what the callback
  // gets.
  EXPECT_EQ(Css_tokeniseLine(" -mso-x : 1 ; y:2", -1, record, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"-mso-x=1", "y=2"}));
  // A missing value is answered with 8, and so is the capital letter in the name on the next line.
  EXPECT_EQ(Css_tokeniseLine("left:", -1, record, &seen), 8);
  EXPECT_EQ(Css_tokeniseLine("Left:1", -1, record, &seen), 8);
  // Six bytes cover "left:1" exactly, so the cut falls just before the semicolon.
  EXPECT_EQ(Css_tokeniseLine("left:1;top:2", 6, record, &seen), 0);
  // A non-zero answer from the callback becomes the answer of the whole call. The callback ignores
  // its user argument, so null will do for it.
  auto fail = [](const char *, size_t, const char *, size_t, void *) -> long { return 99; };
  EXPECT_EQ(Css_tokeniseLine("a:1;b:2", -1, fail, nullptr), 99);
}

// The lexer on its own: kinds, texts and numbers.
struct Lexed {
  int32_t kind;
  // A copy of the token's text, so it can still be read after the lexer has been finalised.
  std::string text;
  int32_t integer;
  int32_t fraction;
};

// Runs the lexer over the whole text and returns its tokens. The end token is not recorded, so
// text that holds nothing but a comment gives an empty list.
std::vector<Lexed> lex(const std::u16string &s, bool colourHash = false) {
  CssLexState l;
  EXPECT_EQ(Css_lexInitialiseMemory(&l, nullptr, s.data(), s.size()), 0);
  // Set once the state is initialised and before the first token is read. It makes bare digits and
  // letters such as 00ff00 one hash token, which is how colours without "#" are accepted.
  l.colourHashMode = colourHash ? 1 : 0;
  std::vector<Lexed> out;
  // The limit lets the test fail instead of hanging should the end token not come. Inputs have to
  // stay below 100 tokens.
  for (int i = 0; i < 100; i++) {
    Css_LexNextToken(&l, 0);
    if (l.tokenKind == CssToken_End) break;
    out.push_back({l.tokenKind, narrow(l.token.start, Css_stringLength(&l.token)), l.integer, l.fraction});
  }
  Css_lexFinalise(&l);
  return out;
}

TEST(CssLexer, Tokens) {
  // Writes the tokens as one line, so that a row can state kinds and texts together.
  auto k = [](const std::u16string &s, bool hash = false) {
    std::string out;
    for (const Lexed &t : lex(s, hash)) {
      if (!out.empty()) out += " ";
      // Keeps the two ranges apart: "35c" is the character "#", whose code is 35, while "35" is
      // the token of kind 0x10000 + 35 that "! important" gives.
      out += std::to_string(t.kind - (t.kind >= 0x10000 ? 0x10000 : 0)) + (t.kind >= 0x10000 ? "" : "c");
      if (!t.text.empty()) out += "'" + t.text + "'";
    }
    return out;
  };
  // Kinds are written relative to 0x10000; single characters with a "c".
  struct Case {
    std::u16string in;
    bool hash;
    // Some edge cases among the rows: an unclosed string falls back to its quote character, 39c,
    // followed by the word. An escape above the last code point, \110000, becomes U+FFFD. A
    // leading byte order mark reads as a blank, 34.
    const char *expected;
  } cases[] = {
      {u"\\41 BC", false, "1'A' 34 1'BC'"},
      {u"12pt", false, "15"},
      {u"10 px", false, "7 1'px'"},
      {u"1rem", false, "6'rem'"},
      {u"url( 'a b.png' )", false, "3'a b.png'"},
      {u"url(a.png;x", false, "3'a.png' 1'x'"},
      {u"url()", false, "3"},
      {u"00ff00", true, "2'00ff00'"},
      {u"#abc", false, "2'#abc'"},
      {u"# x", false, "35c 34 1'x'"},
      {u"rgb(", false, "24"},
      {u"RGB(", false, "24"},
      {u"f(", false, "5'f'"},
      {u"! \n important", false, "35"},
      {u"! x", false, "33c 34 1'x'"},
      {u"'a\\\nb\\41'", false, "0'abA'"},
      {u"'open", false, "39c 1'open'"},
      {u"<!-- -->", false, "25 34 26"},
      {u"~= |=", false, "27 34 28"},
      {u"@import @page @media @font-face @charset", false, "29 34 30 34 31 34 32 34 33"},
      {u"-x -5", false, "1'-x' 34 45c 7"},
      {u"\\\n", false, ""},
      {u"\\1F600 ", false, "1'\\ud83d\\ude00' 34"},
      {u"\\110000x", false, "1'\\ufffdx'"},
      {u"/* unclosed", false, ""},
      {u"\xfeff" "a", false, "34 1'a'"},
      {u"5%", false, "10"},
  };
  for (const Case &c : cases) EXPECT_EQ(k(c.in, c.hash), c.expected) << narrow(c.in.c_str());
}

TEST(CssLexer, Numbers) {
  struct Case {
    std::u16string in;
    // The fraction is in 65536ths and taken from the first four decimals: 1.23456 gives 0.2345 *
    // 65536 = 15368, where all five digits would give 15372. A whole part that is too large stays
    // at INT32_MAX with no fraction.
    int32_t kind, integer, fraction;
  } cases[] = {
      {u"12pt", CssToken_Pt, 12, 0},          {u"1.25", CssToken_Number, 1, 16384},
      {u".5", CssToken_Number, 0, 32768},     {u"1.23456", CssToken_Number, 1, 15368},
      {u"99999999999999", CssToken_Number, INT32_MAX, 0}, {u"3.", CssToken_Number, 3, 0},
  };
  for (const Case &c : cases) {
    std::vector<Lexed> t = lex(c.in);
    // Fatal, because the first token is read next.
    ASSERT_FALSE(t.empty()) << narrow(c.in.c_str());
    EXPECT_EQ(t[0].kind, c.kind) << narrow(c.in.c_str());
    EXPECT_EQ(t[0].integer, c.integer) << narrow(c.in.c_str());
    EXPECT_EQ(t[0].fraction, c.fraction) << narrow(c.in.c_str());
  }
}

// A sheet read from a file (in 2,048-byte chunks) gives the rules of the same text in memory.
TEST_F(CssParser, FileModeMatchesMemoryMode) {
  std::string sheet;
  sheet += "@charset 'utf-8';\n";
  // The rules fill well over a dozen chunks. The remainders vary the length of margins, blanks and
  // comments from one rule to the next, so chunk ends fall in many different places.
  for (int i = 0; i < 300; i++) {
    sheet += ".c" + std::to_string(i) + " , h" + std::to_string(i % 6 + 1) + ":hover { color: #" +
             std::string(i % 2 ? "f00" : "00ff00") + "; margin: " + std::to_string(i % 7) + "px 2px;";
    sheet += " font-family: 'Family " + std::to_string(i) + "', serif !" + std::string(i % 50, ' ') + "important }\n";
    sheet += "/* a comment that runs on " + std::string(i % 40, '*') + " */\n";
  }
  // Widening byte by byte is correct because the sheet is pure ASCII.
  std::u16string wide(sheet.begin(), sheet.end());
  ASSERT_EQ(parse(wide), 0);
  std::string memory = rules();
  // Without this, two empty results would count as a match.
  ASSERT_FALSE(memory.empty());

  std::string utf8 = write("sheet.css", sheet);
  std::string utf16 = dir_ + "/sheet16.css";
  // Needs a shell with the iconv command. The converted copy still opens with @charset 'utf-8', so
  // it can give the same rules only if that name does not override the real encoding.
  ASSERT_EQ(std::system(("iconv -f UTF-8 -t UTF-16 " + utf8 + " > " + utf16).c_str()), 0);
  for (const std::string &path : {utf8, utf16}) {
    Edr_StyleSheet *fileSheet = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &fileSheet), 0);
    EXPECT_EQ(css_readStyleSheet(ctx_, doc_, urlOf(path), fileSheet), 0) << path;
    EXPECT_EQ(rules(fileSheet), memory) << path;
    // Reading from a file also records where the sheet came from.
    EXPECT_NE(Edr_StyleSheet_getSourceUrl(fileSheet), nullptr);
    Edr_StyleSheet_destroy(fileSheet);
  }
  Edr_StyleSheet *missing = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &missing), 0);
  // A file that cannot be opened is an error, but the sheet still belongs to the caller and is
  // destroyed as usual.
  EXPECT_NE(css_readStyleSheet(ctx_, doc_, urlOf(dir_ + "/none.css"), missing), 0);
  Edr_StyleSheet_destroy(missing);
}

// Tokens cut at every chunk end, including a long blank run after "!".
TEST_F(CssParser, TokensAcrossChunkEnds) {
  // The comment takes pad + 4 bytes, so the rule starts between bytes 2034 and 2053 and the first
  // chunk end at 2048 moves through its opening tokens. At 2042, for example, the chunk ends right
  // after "p{"; at the largest values it falls inside the comment. The 3,000 blanks are longer
  // than a chunk, so another end lands among them.
  for (size_t pad = 2030; pad < 2050; pad++) {
    std::string sheet = "/*" + std::string(pad, 'x') + "*/p{color:red !" + std::string(3000, ' ') +
                        "important; font-family: 'A long family name'; background: url(a.png)}";
    Edr_StyleSheet *fileSheet = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &fileSheet), 0);
    EXPECT_EQ(css_readStyleSheet(ctx_, doc_, urlOf(write("chunk.css", sheet)), fileSheet), 0);
    // The family shows two quotes at each end: one pair is kept from the CSS text, the other is
    // added by describe(). The background shorthand also sets the parts it does not name, to
    // Default or to 0 percent.
    EXPECT_EQ(rules(fileSheet),
              "p/1{Color=#ff0000! FontFamily=''A long family name'' BackgroundColor=Default BackgroundImage='a.png' "
              "BackgroundRepeat=Default BackgroundAttachment=Default BackgroundPositionX=pc:0 "
              "BackgroundPositionY=pc:0}")
        << pad;
    Edr_StyleSheet_destroy(fileSheet);
  }
}

// Null asks for the document's first sheet, and a sheet asks for the one after it. Sheets that
// were there already are counted too, so callers compare the number before and after.
int countSheets(Edr *doc) {
  // Each sheet handed out carries a reference of its own, given back once the next one is taken.
  int n = 0;
  Edr_StyleSheet *s = nullptr;
  for (;;) {
    Edr_StyleSheet *next = nullptr;
    long err = Edr_getStyleSheet(doc, s, &next);
    Edr_StyleSheet_destroy(s);
    s = next;
    if (err != 0 || s == nullptr) return n;
    n++;
  }
}

// Import loops and long import chains must come to an end without an error and without losing the
// rules of the importing sheet.
TEST_F(CssParser, ImportsEndCleanly) {
  // Three shapes follow: a sheet that imports itself, two that import each other, and a chain of
  // 30. The chain has to be longer than kCssMaxImportDepth, or its last file and not the limit
  // would end it.
  write("self.css", "@import 'self.css'; p{color:red}");
  write("a.css", "@import url(b.css); a{color:red}");
  write("b.css", "@import \"a.css\"; b{color:blue}");
  std::string deep;
  for (int i = 0; i < 30; i++)
    write("d" + std::to_string(i) + ".css", "@import 'd" + std::to_string(i + 1) + ".css'; d" + std::to_string(i) + "{color:red}");
  Url *source = urlOf(dir_ + "/doc.html");
  // The document needs its address before sheets are read, as imports are checked against its
  // directory.
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  struct Case {
    const char *sheet;
    // Imported sheets alone; the top sheet is made by the test and not counted. a.css adds b.css,
    // whose import of a.css is refused, so the number is 1.
    int sheetsAdded;
  } cases[] = {{"self.css", 0}, {"a.css", 1}, {"d0.css", kCssMaxImportDepth}};
  for (const Case &c : cases) {
    // Taken anew for each row, because imported sheets stay with the document.
    int before = countSheets(doc_);
    Edr_StyleSheet *top = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(doc_, 0, &top), 0);
    EXPECT_EQ(css_readStyleSheet(ctx_, doc_, urlOf(dir_ + "/" + c.sheet), top), 0) << c.sheet;
    EXPECT_EQ(countSheets(doc_) - before, c.sheetsAdded) << c.sheet;
    // The rule after the @import must be there even when the import was refused.
    EXPECT_EQ(top->firstRule != nullptr, true);
    Edr_StyleSheet_destroy(top);
  }
  // An inline sheet imports relative to its base; a reference out of the document's directory is refused.
  std::u16string css = u"@import 'a.css'; @import '../outside.css'; q{color:red}";
  // b.css has been loaded by the loop above, yet it is counted again here, since each importing
  // sheet gets its own copies.
  int before = countSheets(doc_);
  EXPECT_EQ(css_parse(ctx_, doc_, source, css.data(), css.size(), sheet_, nullptr, nullptr), 0);
  EXPECT_EQ(countSheets(doc_) - before, 2);  // a.css and the b.css it imports
  Url_destroy(source);
}

}  // namespace
