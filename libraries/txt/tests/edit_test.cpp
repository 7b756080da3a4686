// Editing an imported text document: it installs no edit callbacks, so the generic fallbacks apply.
#include <gtest/gtest.h>

#include <atomic>

#include "edr/editcallbacks.h"
#include "edr/events.h"
#include "pal/event.h"
#include "pal/shutdown.h"
#include "txt_fixture.h"

namespace {

using txt_test::Section;
using txt_test::TxtTest;

// Adds an event queue to the text fixture and counts the two kinds of information event that the
// edit test looks at.
class TxtEdit : public TxtTest {
 protected:
  // The shutdown callbacks are set up before the queue and, in TearDown, finalised after it.
  void SetUp() override {
    TxtTest::SetUp();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, record, this), 0);
  }
  // The document goes first, while the queue it may send events to still exists; the rest is
  // undone in the reverse order of SetUp.
  void TearDown() override {
    dropDocument();
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
    TxtTest::TearDown();
  }
  // A static function, because the handler is registered as a plain function pointer; the fixture
  // comes back through the user argument. The cast of the data holds because the handler is
  // registered for information events alone.
  static void record(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    auto *self = static_cast<TxtEdit *>(user);
    if (info->code == edr_edit::kInfoEdited) self->edited_++;
    if (info->code == edr_edit::kInfoEditable) self->editable_++;
  }
  // Atomic, so that the handler may count on another thread than the one that reads.
  std::atomic<int> edited_{0};
  std::atomic<int> editable_{0};
};

TEST_F(TxtEdit, DeletingAnObjectRemovesItAndSendsEdited) {
  ASSERT_EQ(import("first line\nsecond line"), 0);
  EXPECT_EQ(Edr_isEditable(doc_), 0);  // a text document offers no editing operations
  std::vector<Section> before = sections();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_FALSE(before[0].text.empty());

  Edr_Object *section = Edr_getSectionGroup(doc_, 0);
  ASSERT_NE(section, nullptr);
  Edr_Object *first = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, section, &first), 0);
  Edr_Obj_releaseHandle(doc_, section);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, first), 0);
  Edr_Obj_releaseHandle(doc_, first);

  EXPECT_NE(sections()[0].text, before[0].text);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 1);
  // The counters are read only after the queue has drained; an event still waiting would otherwise
  // be missed.
  Event_waitQueueEmpty(ctx_->eventQueue);
  EXPECT_EQ(edited_.load(), 1);
  EXPECT_EQ(editable_.load(), 0);

  // The format-specific operations have nothing to forward to.
  EXPECT_EQ(Edr_Document_Edit_addSection(doc_, 1), edr_edit::kNoEditOperation);
  EXPECT_EQ(Edr_Document_Edit_setHyperlink(doc_, u"x"), edr_edit::kNoEditOperation);
}

}  // namespace
