// The document manager's update timer on the engine's own timers (not the test doubles): when it fires, the
// document it was armed for hears of it.
#include "edr/docmanager.h"
#include "edr/edr.h"
#include "engine_fixture.h"

namespace {

class ManagerTimerTest : public edrtest::EngineTest {
 protected:
  void SetUp() override {
    edrtest::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Event_startTimer(ctx_, ctx_->eventQueue), 0);
  }
  void TearDown() override {
    EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
    edrtest::EngineTest::TearDown();
  }
};

TEST_F(ManagerTimerTest, TheFiredTimerNamesItsDocument) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  uint32_t id = Edr_getId(doc);
  ASSERT_EQ(Edr_notifyDocManager(doc), 0);
  // The timer's function used to take its timer record for the document.
  EXPECT_TRUE(edrtest::eventually([&] {
    for (int32_t code : infoCodesFor(id))
      if (code == edr_manager::kInfoTimerFired) return true;
    return false;
  }));
  Edr_Obj_releaseHandle(doc, root);
  EXPECT_EQ(Edr_destroy(doc), 0);
}

}  // namespace
