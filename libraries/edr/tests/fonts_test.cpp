// The font families a document declares.
#include <string>

#include "edr/docprops.h"
#include "edr_record.h"
#include "engine_fixture.h"

namespace {

using edrtest::EngineTest;

class DeclaredFontsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
  }
  void TearDown() override {
    Edr_destroy(doc_);
    EngineTest::TearDown();
  }
  std::u16string list() const { return doc_->fontList.text != nullptr ? doc_->fontList.text : u""; }
  Edr *doc_ = nullptr;
};

TEST_F(DeclaredFontsTest, EachNameIsKeptOnceExactly) {
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"Times New Roman", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"arial", nullptr), 0) << "names differing in case are two";
  ASSERT_EQ(Edr_declareFont(doc_, u"Aria", nullptr), 0) << "a prefix of a name is another name";
  ASSERT_EQ(Edr_declareFont(doc_, nullptr, "Symbol"), 0) << "the UTF-8 name when there is no UTF-16 one";
  ASSERT_EQ(Edr_declareFont(doc_, nullptr, "Symbol"), 0);
  EXPECT_EQ(list(), u"Arial,Times New Roman,arial,Aria,Symbol,");
  EXPECT_EQ(Edr_declareFont(doc_, nullptr, nullptr), 16);
  EXPECT_EQ(Edr_declareFont(nullptr, u"Arial", nullptr), 16);
}

}  // namespace
