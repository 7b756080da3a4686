// What the translate context offers every part reader: tag ids under the part's prefixes with the root check,
// relationship ids, the relationships a worksheet stores, unique style names and the UTF-8 form of a string.
#include "ssml_fixture.h"

#include "edr/edr.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

namespace {

// Builds a translate context over an Ooxml_Context that borrows the library context and document
// of the base fixture, so tests can call the reader helpers directly without opening a package.
class Context : public ssml_test::SsmlTest {
 protected:
  void SetUp() override {
    SsmlTest::SetUp();
    // The dictionaries and the two pointers are in place before the translate context is created,
    // because creation receives ooxml_ as its only source.
    ASSERT_EQ(Ooxml_setTagNameDictionaries(ooxml_.dictionaries), 0);
    ooxml_.context = ctx_;
    ooxml_.document = doc_;
    ctx = Ssml_Translate_contextCreate(&ooxml_);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the translate context goes first, while the
    // dictionaries and the document it was created over still exist.
    Ssml_Translate_contextDestroy(ctx);
    Ooxml_freeTagNameDictionaries(ooxml_.dictionaries);
    SsmlTest::TearDown();
  }
  Ooxml_Context ooxml_{};
  Ssml_Translate_Context *ctx = nullptr;
};

TEST_F(Context, StartTagsTakeOnlyTheExpectedRoot) {
  Ooxml_TagId workbook = Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetMain, "workbook");
  Ooxml_TagId sheet = Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetMain, "sheet");
  ctx->expectedRoot = workbook;
  const char *declarations[] = {"xmlns:x", "http://schemas.openxmlformats.org/spreadsheetml/2006/main", nullptr};
  // A tag other than the expected root gives no id and leaves rootSeen at 0, so the workbook tag
  // that follows can still be accepted as the root.
  EXPECT_EQ(Ssml_Utils_getStartTagId(ctx, "x:sheet", declarations), Ooxml_TagId_None);
  EXPECT_EQ(ctx->rootSeen, 0);
  EXPECT_EQ(Ssml_Utils_getStartTagId(ctx, "x:workbook", declarations), workbook);
  EXPECT_EQ(ctx->rootSeen, 1);
  // No declarations are passed here, so the id depends on the prefix x still being bound from the
  // earlier calls.
  EXPECT_EQ(Ssml_Utils_getStartTagId(ctx, "x:sheet", nullptr), sheet);
  EXPECT_EQ(Ssml_Utils_getEndTagId(ctx, "x:sheet"), sheet);
  // Once stop is set, the same tag that just resolved gives None for both start and end.
  ctx->stop = 1;
  EXPECT_EQ(Ssml_Utils_getEndTagId(ctx, "x:sheet"), Ooxml_TagId_None);
  EXPECT_EQ(Ssml_Utils_getStartTagId(ctx, "x:sheet", nullptr), Ooxml_TagId_None);
  EXPECT_EQ(Ssml_Utils_getEndTagId(nullptr, "x:sheet"), Ooxml_TagId_None);
}

TEST_F(Context, RelationshipIdsAreStored) {
  const char *declarations[] = {"xmlns:r", "http://purl.oclc.org/ooxml/officeDocument/relationships", nullptr};
  ASSERT_EQ(Ooxml_processXmlns(nullptr, ctx->prefixes, declarations, 0), 1);
  EXPECT_TRUE(Ssml_Utils_isRelId(ctx, "r:id"));
  // The prefix and the local name must both match: "id" lacks the relationships prefix, and
  // "r:embed" has it with another local name.
  EXPECT_FALSE(Ssml_Utils_isRelId(ctx, "id"));
  EXPECT_FALSE(Ssml_Utils_isRelId(ctx, "r:embed"));
  const char *drawing[] = {"r:id", "rId7", "other", "x", nullptr};
  Ssml_Utils_storeRel(ctx, drawing, Ssml_Rel_Drawing);
  const char *table[] = {"r:id", "rId9", nullptr};
  Ssml_Utils_storeRel(ctx, table, Ssml_Rel_Table);
  ASSERT_NE(ctx->partRels, nullptr);
  ASSERT_EQ(ctx->partRels->count, 2u);
  EXPECT_EQ(qz_test::utf8(ctx->partRels->entries[0].id), "rId7");
  EXPECT_EQ(ctx->partRels->entries[1].type, Ssml_Rel_Table);
}

TEST_F(Context, UniqueStyleNamesCountUp) {
  ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  uint32_t first = 0, second = 0, found = 0;
  ASSERT_EQ(Ssml_Utils_getUniqueStyleRef(ctx, &first), 0);
  ASSERT_EQ(Ssml_Utils_getUniqueStyleRef(ctx, &second), 0);
  EXPECT_NE(first, second);
  // The second name is "xlsx1" while the counter ends at 2, so a name takes the counter's value
  // before it is raised.
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "xlsx1", &found), 0);
  EXPECT_EQ(found, second);
  EXPECT_EQ(ctx->styleRefCounter, 2);
  EXPECT_EQ(Ssml_Utils_getUniqueStyleRef(ctx, nullptr), Ssml_Err_BadArgument);
}

TEST_F(Context, TheBufferTakesAStringsUtf8Form) {
  EXPECT_EQ(Ssml_Utils_setTempBufferString(&ctx->tempBuffer, u"Gr\u00fc\u00dfe", ctx_), 0);
  // U+00FC becomes C3 BC and U+00DF becomes C3 9F. The literal is split before "e" because "e" is
  // a hex digit and would be read into the escape.
  EXPECT_STREQ(ctx->tempBuffer.text, "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("!", -1, &ctx->tempBuffer), 0);
  EXPECT_STREQ(ctx->tempBuffer.text, "Gr\xc3\xbc\xc3\x9f" "e!");
}

TEST_F(Context, SmartArtRecordsHaveOneMarkPerFrame) {
  Ooxml_SmartArtInfo *info = Ssml_Translate_createSmartArtInfo(3);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frameCount, 3u);
  EXPECT_EQ(info->nextFrame, 0u);
  EXPECT_EQ(info->frames[2], 0);
  // The marks are a separate allocation reached through the record, so they are freed before it.
  Pal_Mem_free(info->frames);
  Pal_Mem_free(info);
}

}  // namespace
