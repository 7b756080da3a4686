// The library's start-up brings up the spreadsheet engine after the package layer: the function names and
// boolean words in the context, and the engine's number texts in the grid model's table; its tear-down
// frees the names.
#include <gtest/gtest.h>

#include <string>

#include "api/engine.h"
#include "compacttable/services.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/datetime.h"
#include "ssheet/general.h"
#include "ssheet/names.h"
#include "ssheet/recalc.h"
#include "tavelo_fixture.h"

namespace {

TEST(SpreadsheetEngine, FiveLibraryStartsAndStopsLeaveNoNamesOrThreads) {
  // The sanitizer build's leak check sees each start's names freed by its stop.
  for (int round = 0; round < 5; ++round) {
    TaveloLib *lib = nullptr;
    ASSERT_EQ(TaveloLib_create(&lib, nullptr), 0);
    WenaxContext *ctx = lib->context;
    const SSheet_Localisation *names = SSheet_getLocalisation(ctx);
    ASSERT_NE(names, nullptr) << round;
    EXPECT_STREQ(names->functionNames[51], "SUM");
    EXPECT_EQ(qz_test::utf8(names->trueWord), "TRUE");
    const CompactTable_EngineServices *engine = CompactTable_engineServices();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->applyGeneralFormat, &SSheet_applyGeneralFormat);
    EXPECT_EQ(engine->toDecimal, &SSheet_toDecimal);
    EXPECT_EQ(engine->toScientific, &SSheet_toScientific);
    char text[32];
    engine->applyGeneralFormat(text, sizeof text, 0, 0.1 + 0.2);
    EXPECT_STREQ(text, "0.3");
    EXPECT_EQ(engine->recalc3d, &SSheet_recalc3d);
    // The grid's cell entry reads typed dates and times through the table.
    ASSERT_EQ(engine->parseDateTime, &SSheet_parseInputForDateTime);
    double serial = 0;
    int32_t format = 0;
    EXPECT_EQ(engine->parseDateTime(ctx, u"5 Jan 2020 14:30", 0, nullptr, nullptr, &serial, &format), 0);
    EXPECT_DOUBLE_EQ(serial, 43835 + 14.5 / 24);
    EXPECT_EQ(format, 22);
    // Typed cell text reaches the compiler, the boolean words and the format categories through it.
    EXPECT_EQ(engine->formatCategory, &SSheet_getFormatCategory);
    ASSERT_NE(engine->booleanFromText, nullptr);
    int32_t word = -1;
    EXPECT_EQ(engine->booleanFromText(ctx, u"tRuE", &word), 4);
    EXPECT_EQ(word, 1);
    ASSERT_NE(engine->compileFormula, nullptr);
    uint8_t *tokens = nullptr, *trailing = nullptr;
    uint16_t tokenLength = 0, trailingLength = 0;
    int32_t suggested = 0, isVolatile = 0;
    EXPECT_EQ(engine->compileFormula(ctx, nullptr, "NOW()", 5, 0, 0, 16383, 1048575, &tokens, &tokenLength, &trailing,
                                     &trailingLength, &suggested, &isVolatile),
              0);
    EXPECT_GT(tokenLength, 0);
    EXPECT_EQ(isVolatile, 1);
    Pal_Mem_free(tokens);
    Pal_Mem_free(trailing);
    TaveloLib_destroy(lib);
    EXPECT_TRUE(tavelotest::engineThreadsBecome(0)) << round;
  }
}

TEST(SpreadsheetEngine, TheEnginesTearDownFreesTheNames) {
  WenaxContext *ctx = nullptr;
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  EXPECT_EQ(ctx->spreadsheetLanguage, nullptr);
  ASSERT_EQ(Wenax_startEngine(&ctx), 0);
  EXPECT_NE(ctx->spreadsheetLanguage, nullptr);
  EXPECT_EQ(finaliseWenax(ctx), 0);
  EXPECT_EQ(ctx->spreadsheetLanguage, nullptr);
  Pal_Mem_free(ctx);
}

}  // namespace
