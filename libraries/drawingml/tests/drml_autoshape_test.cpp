// The autoshape drawing context: what it refuses, its own copy of the prefixes, the watched transforms, the
// group it draws into (claimed, replaced) and its bounding box.
#include "drml_harness.h"

#include "drawingml/drml_autoshape.h"

#include "edr/edr.h"
#include "edr/primitives.h"
#include "pal/autoarray.h"
#include "pal/ustr.h"

#include <cstring>

namespace {

using drml_test::DrmlPartTest;

// The fixture stands in for the parser that hands an autoshape over: source_ is a second set of
// parser data, built against the dictionaries the base class has put in ooxml_, with one prefix,
// "a", for the main drawing namespace. That order is why the base set-up runs first and the base
// tear-down last.
class AutoShape : public DrmlPartTest {
 protected:
  void SetUp() override {
    DrmlPartTest::SetUp();
    ASSERT_EQ(XmlParser_createParserData(&source_, ooxml_.dictionaries), 1);
    source_.prefixTable[Ooxml_Ns_DrawingMain] = Ustring_strdup("a");
  }
  void TearDown() override {
    XmlParser_destroyXMLParserData(&source_);
    DrmlPartTest::TearDown();
  }
  // The caller owns the handle it gets and releases it with Edr_Obj_releaseHandle; the group
  // itself stays in the document as the last child of the root.
  Edr_Object *group() {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    return g;
  }
  XMLParserData source_{};
};

TEST_F(AutoShape, ARefusedContextLeavesNothing) {
  // The pointer starts as 1, not null, so the null check after the first refusal proves that the
  // refusing call cleared it.
  Drawingml_AutoShape *context = reinterpret_cast<Drawingml_AutoShape *>(1);
  Edr_Object *g = group();
  EXPECT_EQ(Drawingml_AutoShape_createContext(&context, nullptr, &source_, nullptr, g, nullptr), 0);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(Drawingml_AutoShape_createContext(&context, &ooxml_, nullptr, nullptr, g, nullptr), 0);
  EXPECT_EQ(Drawingml_AutoShape_createContext(&context, &ooxml_, &source_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Drawingml_AutoShape_createContext(nullptr, &ooxml_, &source_, nullptr, g, nullptr), 0);
  EXPECT_EQ(Drawingml_AutoShape_setEdrGroup(nullptr, g), Drawingml_AutoShape_Err_BadArgument);
  BoundingBox box{};
  EXPECT_EQ(Drawingml_AutoShape_setBoundingBox(nullptr, &box), 16);
  Drawingml_AutoShape_destroyContext(nullptr);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(AutoShape, TheContextKeepsItsOwnPrefixesGroupAndBox) {
  Edr_Object *first = group(), *second = group();
  Drawingml_AutoShape *context = nullptr;
  ASSERT_EQ(Drawingml_AutoShape_createContext(&context, &ooxml_, &source_, nullptr, first, nullptr), 1);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->parserData.prefixTable[Ooxml_Ns_DrawingMain], nullptr);
  EXPECT_STREQ(context->parserData.prefixTable[Ooxml_Ns_DrawingMain], "a");
  // Equal text at a different address shows that the prefix was duplicated, so the context and
  // source_ can each be destroyed without touching the other's string.
  EXPECT_NE(context->parserData.prefixTable[Ooxml_Ns_DrawingMain], source_.prefixTable[Ooxml_Ns_DrawingMain]);
  EXPECT_EQ(context->parserData.watchedTagIds.count, 2u);
  EXPECT_EQ(context->group, first);
  EXPECT_EQ(Drawingml_AutoShape_setEdrGroup(context, nullptr), Drawingml_AutoShape_Err_BadArgument);
  EXPECT_EQ(Drawingml_AutoShape_setEdrGroup(context, second), 0);
  EXPECT_EQ(context->group, second);
  EXPECT_EQ(Drawingml_AutoShape_setBoundingBox(context, nullptr), 16);
  BoundingBox box{0, 0, 65536, 32768};
  ASSERT_EQ(Drawingml_AutoShape_setBoundingBox(context, &box), 0);
  // The second call replaces the first box: x1 goes from 0 to 1 while y1 stays 32768, so the whole
  // box is taken over again.
  box.x1 = 1;
  ASSERT_EQ(Drawingml_AutoShape_setBoundingBox(context, &box), 0);
  ASSERT_NE(context->box, nullptr);
  EXPECT_EQ(context->box->x1, 1);
  EXPECT_EQ(context->box->y1, 32768);
  // The context goes first. The test still holds its own two handles and releases them afterwards,
  // also the one for the group that was replaced.
  Drawingml_AutoShape_destroyContext(context);
  Edr_Obj_releaseHandle(doc_, first);
  Edr_Obj_releaseHandle(doc_, second);
}

}  // namespace
