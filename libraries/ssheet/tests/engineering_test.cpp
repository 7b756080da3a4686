// The number-base conversions, DELTA, GESTEP and ROMAN, evaluated from formula text.
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

// Evaluates base conversions, the two comparison functions and ROMAN from formula text and
// compares what a cell would show, with text results in quotes and errors by name. The fixture
// adds nothing to the sheet base, and the formulas carry their own arguments, so no cells are
// filled first.
class EngineeringFunctions : public sstest::Sheets {};

// Negative numbers are written in two's complement: -1 is ten binary digits or eight hexadecimal
// ones, and FFFFFFFF reads back as -1. A places argument pads with zeros and is refused when too
// small. It is checked before the number's range, since DEC2BIN(513) gives #VALUE! but
// DEC2BIN(513,0) gives #NUM!.
TEST_F(EngineeringFunctions, BaseConversions) {
  checkShown({
      {"BIN2DEC(1010)", "10"},
      {"BIN2DEC(12)", "#NUM!"},
      {"BIN2DEC(-1)", "#NUM!"},
      {"BIN2DEC(\"101\")", "5"},
      {"BIN2DEC(\"x\")", "#VALUE!"},
      {"BIN2OCT(111,4)", "\"0007\""},
      {"BIN2OCT(111,0)", "#NUM!"},
      {"BIN2OCT(111,11)", "#NUM!"},
      {"BIN2HEX(11111111)", "\"FF\""},
      {"DEC2BIN(5)", "\"101\""},
      {"DEC2BIN(0)", "\"0\""},
      {"DEC2BIN(-1)", "\"1111111111\""},
      {"DEC2BIN(-512)", "\"1000000000\""},
      {"DEC2BIN(513)", "#VALUE!"},
      {"DEC2BIN(512)", "\"1000000000\""},
      {"DEC2BIN(5,2)", "#NUM!"},
      {"DEC2BIN(513,0)", "#NUM!"},
      {"DEC2BIN(5.9)", "\"101\""},
      {"DEC2OCT(-1)", "\"37777777777\""},
      {"DEC2HEX(-1)", "\"FFFFFFFF\""},
      {"DEC2HEX(255,4)", "\"00FF\""},
      {"DEC2HEX(-1,4)", "#NUM!"},
      {"DEC2HEX(1E+20)", "#NUM!"},
      {"HEX2DEC(\"ff\")", "255"},
      {"HEX2DEC(\"FFFFFFFF\")", "-1"},
      {"HEX2DEC(\"1G\")", "#NUM!"},
      {"HEX2DEC(10)", "16"},
      {"HEX2BIN(\"1FF\")", "\"111111111\""},
      {"HEX2BIN(\"200\")", "\"1000000000\""},
      {"HEX2BIN(\"201\")", "#VALUE!"},
      {"HEX2OCT(\"FF\",5)", "\"00377\""},
      {"OCT2BIN(777)", "\"111111111\""},
      {"OCT2BIN(8)", "#NUM!"},
      {"OCT2DEC(17)", "15"},
      {"OCT2HEX(17)", "\"F\""},
  });
}

TEST_F(EngineeringFunctions, DeltaAndGestep) {
  checkShown({
      {"DELTA(2,2)", "1"},
      {"DELTA(1,2)", "0"},
      {"DELTA(2,1)", "0"},
      {"DELTA(\"2\",2)", "1"},
      {"GESTEP(5,4)", "1"},
      {"GESTEP(4,5)", "0"},
      {"GESTEP(4,4)", "1"},
      {"GESTEP(\"x\",4)", "#VALUE!"},
  });
}

// Higher forms shorten the numeral; FALSE stands for form 4 and TRUE for form 0. Signs and zero
// are checked before fractions are cut off, so 0.5 gives an empty text where 0 is an error, and
// form -0.5 is refused while 2.7 counts as 2.
TEST_F(EngineeringFunctions, Roman) {
  checkShown({
      {"ROMAN(1999)", "\"MCMXCIX\""},
      {"ROMAN(1999,1)", "\"MLMVLIV\""},
      {"ROMAN(1999,2)", "\"MXMIX\""},
      {"ROMAN(1999,3)", "\"MVMIV\""},
      {"ROMAN(1999,4)", "\"MIM\""},
      {"ROMAN(1999,FALSE)", "\"MIM\""},
      {"ROMAN(1999,TRUE)", "\"MCMXCIX\""},
      {"ROMAN(499,2)", "\"XDIX\""},
      {"ROMAN(45,1)", "\"VL\""},
      {"ROMAN(3888)", "\"MMMDCCCLXXXVIII\""},
      {"ROMAN(14.9)", "\"XIV\""},
      {"ROMAN(4000)", "#NUM!"},
      {"ROMAN(0)", "#NUM!"},
      {"ROMAN(-5)", "#NUM!"},
      {"ROMAN(10,5)", "#VALUE!"},
      {"ROMAN(10,-0.5)", "#VALUE!"},
      {"ROMAN(10,2.7)", "\"X\""},
      {"ROMAN(0.5)", "\"\""},
  });
}

}  // namespace
