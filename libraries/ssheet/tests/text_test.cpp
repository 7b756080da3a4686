// The text functions, evaluated from formula text over a small grid.
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

// Evaluates text formulas and compares each shown result with an expected string. A text result is
// shown inside quotes, which keeps the number 12 apart from the text "12". SetUp writes A1 to A5
// after the base set-up; B9 is left unwritten and serves as a missing cell beside the empty A4.
// Argument rules differ by function, so each table mixes accepted and refused kinds: LEFT takes a
// number where MID gives #VALUE!.
class TextFunctions : public sstest::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // A1 65 and A2 2.5 are doubles, as cell numbers are; A3 a text; A4 an empty cell; A5 an error.
    number("A1", 65);
    number("A2", 2.5);
    text("A3", "abc");
    blank("A4");
    error("A5", "#N/A");
  }
};

// LEN of a number counts the characters of its text, so 12.5 gives 4. PROPER starts a new word
// after a digit or a straight apostrophe, hence "2Nd" and "O'Neil", but not after the curly
// apostrophe in "It’s".
TEST_F(TextFunctions, LengthsAndCase) {
  checkShown({
      {"LEN(12.5)", "4"},
      {"LEN(1E+21)", "5"},
      {"LEN(-12)", "3"},
      {"LEN(A4)", "0"},
      {"LEN(TRUE)", "0"},
      {"LEN(\"abc\")", "3"},
      {"LOWER(\"AbC\")", "\"abc\""},
      {"UPPER(\"\xC3\xA9t\xC3\xA9\")", "\"\xC3\x89T\xC3\x89\""},
      {"UPPER(12)", "12"},
      {"UPPER(TRUE)", "TRUE"},
      {"UPPER(A4)", "#VALUE!"},
      {"PROPER(\"hello wORLD 2nd\")", "\"Hello World 2Nd\""},
      {"PROPER(\"it\xE2\x80\x99s o'neil\")", "\"It\xE2\x80\x99s O'Neil\""},
      {"PROPER(5)", "#VALUE!"},
      {"EXACT(\"a\",\"A\")", "FALSE"},
      {"EXACT(\"a\",\"a\")", "TRUE"},
      {"EXACT(1,\"1\")", "#VALUE!"},
      {"T(\"x\")", "\"x\""},
      {"T(1)", "\"\""},
      {"CODE(\"A\")", "65"},
      {"CODE(\"\")", "0"},
      {"CODE(1)", "#VALUE!"},
  });
}

// MID may start one past the end and then gives an empty text, while start 0 is an error. LEFT and
// RIGHT cut a fractional count, so 2.5 takes two characters, but REPT refuses it. The count is
// checked even when the text is missing, as LEFT(B9,-1) shows.
TEST_F(TextFunctions, PiecesOfTexts) {
  // RIGHT reads TRUE as "1", whereas REPLACE inserts it as "TRUE". An omitted length in REPLACE is
  // 0, so the new text is inserted and nothing is removed.
  checkShown({
      {"MID(\"abcdef\",3,2)", "\"cd\""},
      {"MID(\"abcdef\",7,1)", "\"\""},
      {"MID(\"abcdef\",5,4)", "\"ef\""},
      {"MID(\"abcdef\",0,1)", "#VALUE!"},
      {"MID(\"abcdef\",1,-1)", "#VALUE!"},
      {"MID(123,1,1)", "#VALUE!"},
      {"LEFT(\"abc\",5)", "\"abc\""},
      {"LEFT(\"abc\")", "\"a\""},
      {"LEFT(1234,2)", "\"12\""},
      {"LEFT(\"abc\",-1)", "#VALUE!"},
      {"LEFT(A1,1)", "\"6\""},
      {"RIGHT(TRUE)", "\"1\""},
      {"RIGHT(\"abc\",2)", "\"bc\""},
      {"RIGHT(2.5,A2)", "\".5\""},
      {"LEFT(A4,3)", "\"\""},
      {"RIGHT(B9)", "\"\""},
      {"LEFT(B9,-1)", "#VALUE!"},
      {"\"x\"&LEFT(A4,100)&\"y\"", "\"xy\""},
      {"REPT(\"ab\",3)", "\"ababab\""},
      {"REPT(\"ab\",0)", "\"\""},
      {"REPT(\"ab\",-1)", "#VALUE!"},
      {"REPT(\"ab\",2.5)", "#VALUE!"},
      {"REPT(7,2)", "\"77\""},
      {"REPT(A4,3)", "\"\""},
      {"REPT(B9,-1)", "#VALUE!"},
      {"REPLACE(A4,1,1,B9)", "\"\""},
      {"REPT(\"a\",40000)", "#VALUE!"},
      {"REPLACE(\"abcdef\",3,2,\"X\")", "\"abXef\""},
      {"REPLACE(\"abcdef\",10,2,\"X\")", "\"abcdefX\""},
      {"REPLACE(\"abcdef\",\"2\",1,1.5)", "\"a1.5cdef\""},
      {"REPLACE(\"abcdef\",0,1,\"X\")", "#VALUE!"},
      {"REPLACE(\"abcdef\",1,-1,\"X\")", "#VALUE!"},
      {"REPLACE(\"abc\",2,,\"X\")", "\"aXbc\""},
      {"REPLACE(123,1,1,TRUE)", "\"TRUE23\""},
  });
}

// Replacing all goes on after each match, so "aaa" becomes "b" plus the last "a". A numbered match
// is counted with overlaps: the second "aa" starts at the second letter, which gives "ab". FIND
// and SEARCH return positions from the start of the text, not from the start argument.
TEST_F(TextFunctions, SubstituteAndSearch) {
  checkShown({
      {"SUBSTITUTE(\"aaa\",\"aa\",\"b\")", "\"ba\""},
      {"SUBSTITUTE(\"aaa\",\"aa\",\"b\",2)", "\"ab\""},
      {"SUBSTITUTE(\"aaa\",\"aa\",\"b\",3)", "\"aaa\""},
      {"SUBSTITUTE(\"abc\",\"x\",\"y\")", "\"abc\""},
      {"SUBSTITUTE(\"abc\",\"\",\"y\")", "\"abc\""},
      {"SUBSTITUTE(\"abc\",\"b\",\"y\",0)", "#VALUE!"},
      {"SUBSTITUTE(1,\"1\",\"2\")", "#VALUE!"},
      {"SEARCH(\"B\",\"abc\")", "2"},
      {"FIND(\"B\",\"abc\")", "#VALUE!"},
      {"FIND(\"b\",\"abcb\",3)", "4"},
      {"SEARCH(\"b\",\"abc\",0)", "#VALUE!"},
      {"SEARCH(\"b\",\"abc\",4)", "#VALUE!"},
      {"SEARCH(\"c\",\"abc\",3)", "3"},
      {"SEARCH(\"b\",\"abc\",\"x\")", "2"},
      {"FIND(\"\"\"\"\"\",\"a\"\"b\")", "2"},
      {"SEARCH(\"*\",\"abc\")", "#VALUE!"},
      {"SEARCH(1,\"a1\")", "#VALUE!"},
  });
}

TEST_F(TextFunctions, CleaningAndCharacters) {
  // The literals are split after the UTF-8 bytes because a hex escape would otherwise take the
  // following "a" or "c" as another digit. CHAR keeps the low 16 bits: 65601 - 65536 = 65, which
  // is "A".
  checkShown({
      {"TRIM(\"  a   b \")", "\"a b\""},
      {"TRIM(\"\xC2\xA0" "a\")", "\"\xC2\xA0" "a\""},
      {"CLEAN(\"a\tb\xC3\xA9" "c\")", "\"abc\""},
      {"CHAR(65)", "\"A\""},
      {"CHAR(A1)", "\"A\""},
      {"CHAR(A2)", "#VALUE!"},
      {"CHAR(65601)", "\"A\""},
  });
}

// A negative number of decimals rounds left of the point, so 1234.567 with -2 gives 1200. An exact
// half goes to the even digit: 2.5 becomes 2. An error argument becomes the result of the whole
// call, while empty and missing cells add nothing.
TEST_F(TextFunctions, ConcatenationAndNumberTexts) {
  checkShown({
      {"CONCATENATE(1.5,TRUE)", "\"1.5TRUE\""},
      {"\"a\"&1/3", "\"a0.333333333333333\""},
      {"CONCATENATE(\"a\",A4)", "\"a\""},
      {"\"a\"&B9", "\"a\""},
      {"A4&B9", "\"\""},
      {"CONCATENATE(\"a\",,\"b\")", "\"ab\""},
      {"CONCATENATE(\"a\",A5)", "#N/A"},
      {"DOLLAR(-1234.567)", "\"-$1234.57\""},
      {"DOLLAR(1234.567,0)", "\"$1235\""},
      {"DOLLAR(1234.567,-2)", "\"$1200\""},
      {"DOLLAR(-0.001)", "\"-$0.00\""},
      {"FIXED(1234.567,-2)", "\"1200\""},
      {"FIXED(1/3)", "\"0.33\""},
      {"FIXED(1E+20)", "\"100000000000000000000.00\""},
      {"DOLLAR(1E+20,1)", "\"$100000000000000000000.0\""},
      {"FIXED(2.5,0,TRUE)", "\"2\""},
      {"FIXED(2.6,0)", "\"3\""},
      {"FIXED(1,200)", "#VALUE!"},
      {"FIXED(A4)", "#VALUE!"},
  });
}

}  // namespace
