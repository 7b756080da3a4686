// VML shape formulas: the tokens of an equation, each operation over its arguments, references between
// formulas (cycles read 0), the table's limit, and number lists that read formula results.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "vml/vml_formula.h"
#include "vml/vml_obj.h"

namespace {

struct Shape {
  Vml_Obj *o = nullptr;
  explicit Shape(std::initializer_list<const char *> eqns, int64_t adjust = 21600) {
    EXPECT_EQ(Vml_Obj_create(Vml_Kind_Shape, &o), 0);
    o->u.shape.adjust = static_cast<int64_t *>(Pal_Mem_malloc(sizeof(int64_t)));
    o->u.shape.adjust[0] = adjust;
    o->u.shape.adjustCount = 1;
    EXPECT_EQ(Vml_createFormulas(o), 0);
    for (const char *eqn : eqns) {
      const char *atts[] = {"eqn", eqn, nullptr};
      Vml_parseSingleFormula(o, atts);
    }
  }
  ~Shape() { Vml_Obj_cleanup(nullptr, o); }
  int32_t at(int32_t i) const { return Vml_getFormulaResult(o, i); }
};

TEST(VmlFormula, Operations) {
  struct Case {
    const char *eqn;
    int32_t result;
  } cases[] = {
      {"sum #0 0 10800", 10800},
      {"val 7", 7},
      {"prod 21600 1 2", 10800},
      {"prod 7 8 0", 0},
      {"prod 2000000000 3 4", 1500000000},  // the product is 64-bit
      {"if -1 5 7", 7},
      {"if 1 5 7", 5},
      {"mid 1 2", 1},
      {"mid -3 0", -1},
      {"abs -5", 5},
      {"min 3 -4", -4},
      {"max 3 -4", 3},
      {"mod 3 4 0", 5},
      {"sqrt 10", 3},
      {"sumangle 0 90 0", 90 * 65536},
      {"sumangle 10 1 2", 10 - 65536},
      {"atan2 1 1", 45 * 65536},
      {"sin 1000 5898240", 1000},  // 90 degrees
      {"cos 1000 0", 1000},
      {"cos 1000 11796480", -1000},  // cos 180
      {"sin 1000 32768", 17},        // bit 15 rounds up to 1 degree: sin 1 = 0.01745
      {"cosatan2 1000 1 0", 1000},
      {"sinatan2 1000 0 1", 1000},
      {"tan 1000 2949120", 1000},  // 45 degrees
      {"ellipse 0 10 100", 100},
      {"ellipse 6 10 100", 80},
      {"ellipse 20 10 100", 0},
      {"ellipse 1 0 100", 0},
      {"sum 2147483647 1 0", -2147483647 - 1},  // 32-bit wrapping
      {"width", 0},                             // an operation name unknown: 0
      {"", 0},
      {"val width", 21600},
      {"val height", 21600},
      {"val xcenter", 10800 + 5},
      {"val ycenter", 10800 - 5},
      {"val lineDrawn", 1},
      {"val pixelLineWidth", 683 * 96},
      {"val pixelWidth", 96 * 0x10000},
      {"val nonsense", 0},
      {"val #9", 0},
  };
  for (const Case &c : cases) {
    Shape s({c.eqn});
    s.o->coordWidth = s.o->coordHeight = 21600;
    s.o->coordOriginX = 5;
    s.o->coordOriginY = -5;
    s.o->width = 0x10000;
    EXPECT_EQ(s.at(0), c.result) << c.eqn;
  }
}

TEST(VmlFormula, ReferencesAndCycles) {
  Shape s({"sum #0 0 10800", "prod @0 1 2", "@0", "val @3", "sum @4 @3 0", "val @5", "sum 1 @6 0"});
  EXPECT_EQ(s.at(1), 5400);
  EXPECT_EQ(s.at(0), 10800);
  EXPECT_EQ(s.at(2), 0);  // "@0" is no operation
  // Formula 3 names itself; 4, 5 and 6 reach back to one being worked out: a reference back reads 0.
  EXPECT_EQ(s.at(3), 0);
  EXPECT_EQ(s.at(6), 1);
  EXPECT_EQ(s.at(128), 0);
  EXPECT_EQ(s.at(-1), 0);
  Shape loop({"val @1", "sum @0 1 0"});
  EXPECT_EQ(loop.at(0), 1);
  EXPECT_EQ(loop.at(1), 1);
}

TEST(VmlFormula, TokensAndTableLimit) {
  // A run of more than 15 characters is cut; its rest is the next token.
  Shape s({"sum 1234567890123456 5", "  val\t\t3  ", "max"});
  EXPECT_EQ(s.o->formulas[0].argValue[0], INT32_MAX);  // "123456789012345", saturated
  EXPECT_EQ(s.o->formulas[0].argKind[1], Vml_FormulaArg_Literal);
  EXPECT_EQ(s.o->formulas[0].argValue[1], 6);
  EXPECT_EQ(s.o->formulas[0].argValue[2], 5);
  EXPECT_EQ(s.at(1), 3);
  EXPECT_EQ(s.o->formulas[2].operation, Vml_FormulaOp_Max);

  Shape full({});
  const char *atts[] = {"eqn", "val 1", nullptr};
  for (int i = 0; i < 129; ++i) Vml_parseSingleFormula(full.o, atts);
  EXPECT_EQ(full.o->formulaCount, 128);
  const char *none[] = {nullptr};
  Shape missing({});
  Vml_parseSingleFormula(missing.o, none);
  EXPECT_EQ(missing.o->formulaCount, 1);
  EXPECT_EQ(missing.at(0), 0);

  // Without a table nothing is appended; a new table replaces the inherited one.
  Vml_Obj *bare = nullptr;
  ASSERT_EQ(Vml_Obj_create(Vml_Kind_Shape, &bare), 0);
  Vml_parseSingleFormula(bare, atts);
  EXPECT_EQ(bare->formulaCount, 0);
  ASSERT_EQ(Vml_createFormulas(bare), 0);
  Vml_parseSingleFormula(bare, atts);
  ASSERT_EQ(Vml_createFormulas(bare), 0);
  EXPECT_EQ(bare->formulaCount, 0);
  Vml_Obj_cleanup(nullptr, bare);
}

TEST(VmlFormula, NumberListsReadResults) {
  Shape s({"val 7", "val 9"});
  int64_t *list = nullptr;
  int32_t count = 0;
  ASSERT_EQ(Vml_parseNumbersList(s.o, "@1,,5,@0", nullptr, &list, &count), 0);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(list[0], 9);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[2], 5);
  EXPECT_EQ(list[3], 7);
  Pal_Mem_free(list);
  // Coordinates given by formulas.
  ASSERT_EQ(Vml_Obj_parseAtts(s.o, nullptr, nullptr, std::vector<const char *>{"coordsize", "@0,@1", nullptr}.data(),
                              nullptr),
            0);
  EXPECT_EQ(s.o->coordWidth, 7);
  EXPECT_EQ(s.o->coordHeight, 9);
}

}  // namespace
