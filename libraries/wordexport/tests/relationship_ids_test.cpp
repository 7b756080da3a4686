// Relationship ids that a new picture or ink part takes: free in the source set and the target set alike.
#include "writer.h"

#include "fs/file.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ExportRelationshipIds : public qz_test::EngineTest {
 protected:
  ExportRelationshipIds() : qz_test::EngineTest("qzwerelids") {}
};

void addIds(Opc_Rels *rels, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    const std::string id = "rId" + std::to_string(n);
    const std::u16string wide(id.begin(), id.end());
    const std::u16string target = u"media/image" + wide + u".png";
    ASSERT_EQ(Opc_Rels_addRelWithId(rels, wide.c_str(), target.c_str(),
                                    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
                                    Opc_TargetMode_Internal, nullptr, nullptr),
              0);
  }
}

std::u16string agreed(Opc_Rels *a, Opc_Rels *b) {
  char16_t *id = nullptr;
  EXPECT_EQ(findMutualRelId(a, b, &id), 0);
  std::u16string out = id != nullptr ? id : u"<null>";
  Pal_Mem_free(id);
  return out;
}

// The source's next free number is 7 and the target's 9, and the source also holds 9: both settle on 10,
// the first number from 9 on that neither holds.
TEST_F(ExportRelationshipIds, TwoSetsAgreeOnTheFirstIdFreeInBoth) {
  File *out = openFile(path("out.docx"), File_Flag_Truncate);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(Opc_initialise(), 0);
  Opc *package = nullptr;
  ASSERT_EQ(Opc_createFromFile(ctx_, out, Opc_Flag_Write, &package), 0);
  Opc_Rels *source = nullptr;
  Opc_Rels *target = nullptr;
  ASSERT_EQ(Opc_Rels_create(package, u"/word/document.xml", &source), 0);
  ASSERT_EQ(Opc_Rels_create(package, u"/word/header1.xml", &target), 0);
  addIds(source, {1, 2, 3, 4, 5, 6, 9});
  addIds(target, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(agreed(source, target), u"rId10");
  // Asked again, each set has moved on past the agreed number.
  addIds(source, {10});
  addIds(target, {10});
  EXPECT_EQ(agreed(target, source), u"rId11");
  EXPECT_EQ(Opc_Rels_close(source), 0);
  EXPECT_EQ(Opc_Rels_close(target), 0);
  EXPECT_EQ(Opc_destroy(package), 0);
  Opc_finalise();
  File_close(out);
}

}  // namespace
