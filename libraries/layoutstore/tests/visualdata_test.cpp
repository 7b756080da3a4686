// The visual-data block: the highlight settings with their derived defaults, kept up to date; the update id;
// the focus data lock and clearing the focus.
#include "layoutstore/visualdata.h"

#include "edr/edrinternalapi.h"
#include "store_fixture.h"

namespace {

using storetest::StoreTest;

// Checks the visual-data block of the fixture's document: the highlight values first derived from
// the settings, how later changes of settings reach the block, and how the update id and the focus
// lock behave. Tests that read the block fetch it once and keep the pointer across changes, so
// they also show that it is updated in place. Colours are compared as 0xRRGGBBAA.
class VisualData : public StoreTest {
 protected:
  Edr_VisualData *block() {
    Edr_VisualData *v = nullptr;
    EXPECT_EQ(Edr_getVisualData(doc_, &v), 0);
    return v;
  }
  static uint32_t rgba(const Edr_Style_Color &c) { return Edr_Style_Color_getRgba(&c); }
};

TEST_F(VisualData, DefaultsDeriveTheSelectionColoursFromTheActiveFill) {
  Edr_VisualData *v = block();
  ASSERT_NE(v, nullptr);
  const Edr_VisualData_Highlights &h = v->highlights;
  EXPECT_EQ(rgba(h.focusBorder), 0x00FF00FFu);
  EXPECT_EQ(rgba(h.focusFill), 0x007F0040u);
  EXPECT_EQ(rgba(h.activeBorder), 0x00FFFFFFu);
  EXPECT_EQ(rgba(h.activeFill), 0x007F7F40u);
  // Matches four thirds of the active fill, rounded down, with alpha kept: 0x7F is 127, 127 * 4 /
  // 3 = 169 = 0xA9, and 0x40 stays.
  EXPECT_EQ(rgba(h.selectionFill), 0x00A9A940u);
  EXPECT_EQ(rgba(h.selectionFieldFill), 0x00A9A940u);
  EXPECT_EQ(rgba(h.selectionBorder), 0x00A9A940u);
  EXPECT_EQ(rgba(h.caret), rgba(h.selectionBorder));
  EXPECT_EQ(h.selectionBorderWidth, 683);
  EXPECT_EQ(h.caretWidthDivisor, 5);
  EXPECT_EQ(rgba(h.searchFill), 0x00A9A940u);
  EXPECT_EQ(rgba(h.searchBorder), rgba(h.searchFill));
  EXPECT_EQ(rgba(h.searchListFill), 0x80808040u);
  EXPECT_EQ(rgba(h.searchListBorder), rgba(h.searchListFill));
  EXPECT_EQ(v->thumbnailsEnabled, 0);
  EXPECT_EQ(v->thumbnailFirst, -1);
  EXPECT_EQ(v->thumbnailCurrent, -1);
}

class BrightActiveFill : public VisualData {
 protected:
  void beforeDocument() override {
    // Has to be set before Edr_create, so that the test sees it as a starting value and not as a
    // later change.
    Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_ActiveFillColour", 0xFF604040u, 0);
  }
};

TEST_F(BrightActiveFill, GivesSelectionColoursHeldAt255) {
  Edr_VisualData *v = block();
  EXPECT_EQ(rgba(v->highlights.activeFill), 0xFF604040u);
  EXPECT_EQ(rgba(v->highlights.selectionFill), 0xFF805540u) << "255 stays 255; 0x60 becomes 0x80, 0x40 0x55";
  EXPECT_EQ(rgba(v->highlights.selectionBorder), 0xFF805540u);
  EXPECT_EQ(rgba(v->highlights.caret), 0xFF805540u);
}

TEST_F(VisualData, ChangedSettingsReachTheBlock) {
  Edr_VisualData *v = block();
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_FocusBorderColour", 0x11223344u, 0);
  EXPECT_EQ(rgba(v->highlights.focusBorder), 0x11223344u);
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_enableThumbnails", 7, 0);
  // The setting 7 arrives as 1: the block holds a flag, not the number.
  EXPECT_EQ(v->thumbnailsEnabled, 1);
  // Moves the window off -1, so that the reset below can be told from the starting value.
  v->thumbnailFirst = v->thumbnailCurrent = 4;
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_thumbnailsMax", 9, 0);
  EXPECT_EQ(v->thumbnailsMax, 9);
  EXPECT_EQ(v->thumbnailFirst, -1) << "a change resets the thumbnail window";
  EXPECT_EQ(v->thumbnailCurrent, -1);
}

TEST_F(VisualData, EveryVisualDataWriteLockRaisesTheUpdateId) {
  // The checks count from this reading, so they do not depend on how often making the document
  // raised the id.
  int32_t before = Edr_Visual_getUpdateId(doc_);
  ASSERT_EQ(Edr_writeLockVisualData(doc_), 0);
  ASSERT_EQ(Edr_writeUnlockVisualData(doc_), 0);
  EXPECT_EQ(Edr_Visual_getUpdateId(doc_), before + 1);
  Edr_Visual_incrementUpdateId(doc_);
  EXPECT_EQ(Edr_Visual_getUpdateId(doc_), before + 2);
  EXPECT_EQ(Edr_Visual_getUpdateId(nullptr), 0);
}

TEST_F(VisualData, TheFocusLockGuardsTheFocusAndClearingGivesBackItsHandle) {
  Edr_VisualData *v = block();
  Edr_Object *focus = nullptr;
  ASSERT_EQ(Edr_Obj_claimHandle(doc_, root_, &focus), 0);
  Edr_Focus_lockData(doc_);
  // The claimed handle now belongs to the block: clearing the focus gives it back, and the test
  // must not release it as well.
  v->focusObject = focus;
  EXPECT_NE(Pal_Thread_doMutexLock(&v->focusMutex), 0) << "held: the error-checking mutex refuses a second lock";
  Edr_Focus_unlockData(doc_);
  Edr_Visual_internal_clearFocus(doc_, v);
  EXPECT_EQ(v->focusObject, nullptr);
  Edr_Focus_lockData(nullptr);
  Edr_Focus_unlockData(nullptr);
}

}  // namespace
